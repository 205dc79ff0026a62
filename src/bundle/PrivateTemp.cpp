/*
 * Makes and checks the per-user private temporary folder, and opens files inside it without
 * following links. privateTempFolder builds "<base>/halvane-<uid>", creates it with mkdir 0700 and
 * always passes it through checkPrivateFolder, whether it was just made or already there. The file
 * openers then create or reuse names inside it with O_NOFOLLOW and exclusive creation. isInside
 * compares resolved paths component by component.
 */
#include "bundle/PrivateTemp.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace halvane::bundle {

namespace fs = std::filesystem;

namespace {
// Formats "what: reason" from an errno value passed in, so callers can save errno before making
// other calls.
std::string errnoText(const std::string& what, int error) { return what + ": " + std::strerror(error); }
}  // namespace

fs::path temporaryBase() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/') return fs::path(tmp);
    return fs::path("/tmp");
}

bool checkPrivateFolder(const fs::path& folder, std::string& error) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        error = errnoText(folder.string(), errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = folder.string() + " is not a folder (a link or a file stands in its place)";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        error = folder.string() + " belongs to another user";
        return false;
    }
    // Any bit outside 0700 counts, set-id and sticky included, so both 02700 and 0750 are
    // tightened.
    if ((st.st_mode & 07777) != 0700) {
        // Ours but too open (or set-id): tighten it through a descriptor that cannot be a link.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = errnoText(folder.string(), errno);
            return false;
        }
        const int rc = ::fchmod(fd, 0700);
        // errno is saved before close, which may overwrite it.
        const int saved = errno;
        ::close(fd);
        if (rc != 0) {
            error = errnoText("chmod " + folder.string(), saved);
            return false;
        }
    }
    return true;
}

std::optional<fs::path> privateTempFolder(const fs::path& base, std::string& error) {
    const fs::path folder = base / ("halvane-" + std::to_string(::geteuid()));
    // EEXIST is not an error here: an existing entry, link or not, is judged by
    // checkPrivateFolder.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errnoText("mkdir " + folder.string(), errno);
        return std::nullopt;
    }
    if (!checkPrivateFolder(folder, error)) return std::nullopt;
    return folder;
}

std::optional<fs::path> privateTempFolder(std::string& error) { return privateTempFolder(temporaryBase(), error); }

std::optional<fs::path> makeFreshFolder(const fs::path& parent, const std::string& prefix, std::string& error) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    // mkdtemp rewrites the six X characters inside the buffer, so `pattern` holds the created name
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = errnoText("mkdtemp in " + parent.string(), errno);
        return std::nullopt;
    }
    return fs::path(pattern);
}

int createExclusive(const fs::path& file, mode_t mode, std::string& error) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) error = errnoText(file.string(), errno);
    return fd;
}

int openOwnFileTruncated(const fs::path& file, mode_t mode, std::string& error) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    if (errno != EEXIST) {
        error = errnoText(file.string(), errno);
        return -1;
    }
    // O_NONBLOCK so that a planted pipe cannot hold us; checked through the descriptor before truncating.
    fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errnoText(file.string(), errno);
        return -1;
    }
    struct stat st {};
    // Only one link is allowed, because a hard link to another of the user's files would otherwise
    // be truncated through this name.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        error = file.string() + " exists and is not a plain file of ours";
        return -1;
    }
    if (::ftruncate(fd, 0) != 0) {
        error = errnoText("truncate " + file.string(), errno);
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK was needed only for the open, so it is cleared and later writes block as usual.
    // If F_GETFL fails, the flag stays set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path p = fs::canonical(path, ec);
    if (ec) return false;
    const fs::path f = fs::canonical(folder, ec);
    if (ec) return false;
    auto fi = f.begin();
    auto pi = p.begin();
    // Components are compared, not characters: /a/bc is not inside /a/b, and a path equal to the
    // folder counts as inside.
    for (; fi != f.end(); ++fi, ++pi) {
        if (pi == p.end() || *pi != *fi) return false;
    }
    return true;
}

}  // namespace halvane::bundle
