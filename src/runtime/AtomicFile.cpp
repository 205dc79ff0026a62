/*
 * Writes, reads and renames aside the files of on-disk stores using POSIX calls. Every step of an
 * atomic write goes through a FileCalls object, so tests can watch or fail each call. The write
 * makes missing folders, fills a mkostemp file next to the target, syncs and closes it, and
 * renames it over the target. It then syncs the folder, and on any failure after the temporary
 * file exists it unlinks that file. Stale temporary files are found again by the same name
 * pattern.
 */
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

constexpr std::string_view kTemporaryInfix = ".tmp-";
// removeStaleTemporaryFiles uses this to match exactly the names mkostemp produces.
constexpr std::size_t kTemporarySuffixLength = 6;  // mkostemp's XXXXXX

// fsync of a folder, so that an entry made or renamed in it survives a power cut. Best effort: some file
// systems refuse fsync on folders.
void syncFolder(const fs::path& folder, FileCalls& calls) {
    // A folder that cannot be opened is skipped silently.
    const int fd = calls.openFolder(folder.c_str());
    if (fd < 0) return;
    (void)calls.fsync(fd);
    (void)calls.close(fd);
}

// Creates the folder and any missing parents with mode 0700; existing folders are left as they are.
bool makeFolders(const fs::path& folder, std::string& error, FileCalls& calls) {
    // An empty path means the current folder, which exists.
    if (folder.empty()) return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        error = folder.string() + " is no folder";
        return false;
    }
    // Recursion stops at the root, whose parent is itself, and at a relative name with no parent.
    const bool hasParent = folder.has_parent_path() && folder.parent_path() != folder;
    if (hasParent && !makeFolders(folder.parent_path(), error, calls)) return false;
    if (calls.mkdir(folder.c_str(), kPrivateFolderMode) != 0) {
        // Another process may have created it between stat and mkdir. That counts as success.
        if (errno == EEXIST) return true;
        error = "mkdir " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    // Syncs the parent that received the new entry. A relative one-component folder syncs ".".
    syncFolder(hasParent ? folder.parent_path() : fs::path("."), calls);
    return true;
}

bool writeAll(int fd, std::string_view bytes, FileCalls& calls) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        // write may store fewer bytes than asked. The loop advances by what was written and
        // retries on EINTR.
        const ssize_t n = calls.write(fd, p, left);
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

int FileCalls::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int FileCalls::makeTemporary(std::string& pathTemplate) { return ::mkostemp(pathTemplate.data(), O_CLOEXEC); }
int FileCalls::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
ssize_t FileCalls::write(int fd, const void* bytes, std::size_t count) { return ::write(fd, bytes, count); }
int FileCalls::fsync(int fd) { return ::fsync(fd); }
int FileCalls::close(int fd) { return ::close(fd); }
int FileCalls::rename(const char* from, const char* to) { return ::rename(from, to); }
int FileCalls::openFolder(const char* path) { return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
int FileCalls::unlink(const char* path) { return ::unlink(path); }

FileCalls& FileCalls::system() {
    // Never destroyed: the preferences are flushed at exit, after function-local statics may be gone.
    static FileCalls* const calls = new FileCalls;
    return *calls;
}

bool writeFileAtomically(const fs::path& file, std::string_view bytes, mode_t mode, std::string& error,
                         FileCalls& calls) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!makeFolders(folder, error, calls)) return false;
    // For "prefs.json" this makes "prefs.json.tmp-XXXXXX" in the same folder, so the later rename
    // stays on one file system.
    std::string temp = (folder / (file.filename().string() + std::string(kTemporaryInfix) + "XXXXXX")).string();
    const int fd = calls.makeTemporary(temp);
    if (fd < 0) {
        error = "create temporary file in " + folder.string() + ": " + errnoText(errno);
        return false;
    }
    auto fail = [&](const char* what) {
        error = std::string(what) + " " + temp + ": " + errnoText(errno);
        (void)calls.unlink(temp.c_str());
        return false;
    };
    // The data reaches the disk before the rename makes it the file: otherwise a power cut could leave
    // the new name on an empty file.
    if (calls.fchmod(fd, mode) != 0 || !writeAll(fd, bytes, calls) || calls.fsync(fd) != 0) {
        // close may change errno, so the write error is restored before fail() formats it.
        const int saved = errno;
        (void)calls.close(fd);
        errno = saved;
        return fail("write");
    }
    // A failed close can report a write error that was deferred, so the file is not renamed into
    // place.
    if (calls.close(fd) != 0) return fail("close");
    if (calls.rename(temp.c_str(), file.c_str()) != 0) return fail("rename");
    // Makes the rename itself durable. This is best effort and does not affect the result.
    syncFolder(folder, calls);
    return true;
}

std::size_t removeStaleTemporaryFiles(const fs::path& file) {
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    const std::string prefix = file.filename().string() + std::string(kTemporaryInfix);
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    std::size_t removed = 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        // Only names of exactly prefix plus six characters match, so "prefs.json.tmp-abc" or a
        // longer name is left alone.
        if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix)) continue;
        struct stat st {};
        // lstat does not follow links, so only regular files owned by the effective user are
        // removed.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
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
            // Partial data is discarded so a failed read never leaves half a file in contents.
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
        // RENAME_NOREPLACE fails with EEXIST instead of overwriting a taken name.
        if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
        if (errno == EEXIST) continue;
        if (errno == EINVAL || errno == ENOSYS) {  // file system without RENAME_NOREPLACE
            std::error_code ec;
            // Without the flag, existence is checked first and the plain rename is used.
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
