/*
 * Computes the SHA-256 of a downloaded image by streaming it through one fixed heap buffer and
 * checking the stop flag before each read. digestOffStrand wraps that blocking loop as a stoppable
 * job for runStoppableOffStrand, so cancelling or destroying the awaiting task sets the flag the
 * loop checks.
 */
#include "update/ImageDigest.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/Sha256.hpp"
#include "update/OffStrand.hpp"

namespace halvane::update {

namespace {

// Closes the descriptor when the scope ends, so each early return from the loop releases it; a
// failed open (negative value) is left alone.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

ImageDigest sha256OfImage(const std::filesystem::path& file, const std::atomic<bool>& stop) {
    const Fd in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return {ImageDigest::Kind::unreadable, {}};
    platform::Sha256 sha;
    const auto buffer = std::make_unique<char[]>(kDigestPieceBytes);
    while (true) {
        if (stop.load(std::memory_order_acquire)) return {ImageDigest::Kind::stopped, {}};
        const ssize_t n = ::read(in.fd, buffer.get(), kDigestPieceBytes);
        // A read cut short by a signal is retried, and the loop checks the stop flag again first,
        // instead of counting as unreadable.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {ImageDigest::Kind::unreadable, {}};
        // End of file. An empty file leaves the loop at once and yields the digest of empty input.
        if (n == 0) break;
        sha.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
    }
    return {ImageDigest::Kind::done, platform::Sha256::toHex(sha.finish())};
}

// The job is a named local: a temporary in the awaited expression would be destroyed twice (GCC 12).
rt::Task<ImageDigest> digestOffStrand(std::filesystem::path file) {
    std::function<ImageDigest(const std::atomic<bool>&)> job = [file](const std::atomic<bool>& stop) {
        return sha256OfImage(file, stop);
    };
    ImageDigest digest = co_await runStoppableOffStrand(std::move(job));
    co_return digest;
}

}  // namespace halvane::update
