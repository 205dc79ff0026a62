/*
 * Formats each message as "[UTC time] message" and writes it to an optional log file, then to an
 * error descriptor; each write loops until the whole line is out.
 */
#include "updater/Logger.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "bundle/PrivateTemp.hpp"

namespace halvane::updater {

namespace {
// Retries after EINTR and after partial writes; any other error, or a write of zero bytes, drops
// the rest of the line without a report.
void writeAll(int fd, const std::string& text) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}
}  // namespace

std::string iso8601Now() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

Logger::Logger(const std::string& path, int errorFd) : errorFd_(errorFd) {
    std::string ignored;
    // An empty path or a failed open leaves fd_ at -1, so log() writes only to errorFd_.
    if (!path.empty()) fd_ = bundle::openOwnFileTruncated(path, 0600, ignored);
}

Logger::~Logger() {
    if (fd_ >= 0) ::close(fd_);
}

void Logger::log(const std::string& message) {
    // Appended piece by piece: GCC 12 at -O3 reports a false overlap (-Wrestrict) in a chain of `+`.
    const std::string time = iso8601Now();
    std::string line;
    line.reserve(time.size() + message.size() + 4);
    line.append("[").append(time).append("] ").append(message).append("\n");
    if (fd_ >= 0) writeAll(fd_, line);
    writeAll(errorFd_, line);
}

}  // namespace halvane::updater
