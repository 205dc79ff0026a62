#include "runtime/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace halvane::rt {

namespace fs = std::filesystem;

namespace {

std::string errnoText(int error) { return std::strerror(error); }

// Creates the folder and any missing parents with mode 0700; existing folders are left as they are.
bool makeFolders(const fs::path& folder, std::string& error) {
    if (folder.empty()) return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        error = folder.string() + " is no folder";
        return false;
    }
    if (folder.has_parent_path() && folder.parent_path() != folder && !makeFolders(folder.parent_path(), error))
        return false;
    if (::mkdir(folder.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
        error = "mkdir " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool writeFileAtomically(const fs::path& file, std::string_view bytes, mode_t mode, std::string& error) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!makeFolders(folder, error)) return false;
    std::string temp = (folder / (file.filename().string() + ".tmp-XXXXXX")).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "create temporary file in " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    auto fail = [&](const char* what) {
        error = std::string(what) + " " + temp + ": " + errnoText(errno);
        ::unlink(temp.c_str());
        return false;
    };
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return fail("write");
    }
    if (::close(fd) != 0) return fail("close");
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail("rename");
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);  // best effort: some file systems refuse fsync on folders
        ::close(dirFd);
    }
    return true;
}

FileRead readFileContents(const fs::path& file, std::string& contents, std::string& error) {
    contents.clear();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // No such file, or a part of its path is not a folder: either way there is no file to lose.
        if (errno == ENOENT || errno == ENOTDIR) return FileRead::missing;
        error = errnoText(errno);
        return FileRead::failed;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errnoText(errno);
            ::close(fd);
            contents.clear();
            return FileRead::failed;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return FileRead::ok;
}

std::optional<fs::path> moveFileAside(const fs::path& file, std::string& error) {
    const std::string base = file.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    for (int n = 0; n < 1000; ++n) {
        const std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {  // file system without RENAME_NOREPLACE
            std::error_code ec;
            if (fs::exists(candidate, ec)) continue;
            if (::rename(file.c_str(), candidate.c_str()) == 0) return candidate;
        }
        error = errnoText(errno);
        return std::nullopt;
    }
    error = "no free name";
    return std::nullopt;
}

}  // namespace halvane::rt
