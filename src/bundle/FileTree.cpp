/*
 * Removes a folder tree, or makes one read-only, working through directory descriptors below the
 * top rather than through paths. removeTree lstats the path, opens a folder with O_NOFOLLOW and
 * compares its device and inode with what lstat saw. It then hands the descriptor to emptyFolder,
 * which treats each subfolder the same way and removes entries bottom-up before rmdir removes the
 * top. makeTreeReadOnly hands its descriptor to readOnly, which clears write bits on the contents
 * before the folder itself. Both walkers list entries through listNames and put the first failure,
 * prefixed with its path, in `error`.
 */
#include "bundle/FileTree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace halvane::bundle {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> listNames(int dirFd) {
    std::vector<std::string> names;
    // fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is
    // listed and the caller's `dirFd` stays open. On any failure the list comes back empty.
    const int dup = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return names;
    DIR* d = ::fdopendir(dup);
    if (d == nullptr) {
        ::close(dup);
        return names;
    }
    while (dirent* e = ::readdir(d)) {
        // Skipping these two keeps the walkers from recursing into the folder itself or into its
        // parent.
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
    return names;
}

// Empties the folder open as `dirFd` (on device `dev`); the caller removes the folder itself.
bool emptyFolder(int dirFd, dev_t dev, const std::string& where, std::string& error) {
    struct stat self {};
    // Entries can only be unlinked from a folder the owner may write. A folder without the owner's
    // write bit therefore gets owner rwx first, with its other bits kept: 0555 becomes 0755.
    if (::fstat(dirFd, &self) == 0 && (self.st_mode & S_IWUSR) == 0) ::fchmod(dirFd, (self.st_mode & 07777) | S_IRWXU);
    for (const auto& name : listNames(dirFd)) {
        struct stat st {};
        // An entry that vanished after the listing is skipped.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = where + "/" + name;
        // With AT_SYMLINK_NOFOLLOW a link to a folder is not a folder here, so it is unlinked as a
        // link and never entered.
        if (S_ISDIR(st.st_mode)) {
            if (st.st_dev != dev) {
                error = path + " is a mount point";
                return false;
            }
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
            // The folder opened must be the one looked at: one renamed into its place meanwhile is not ours
            // to empty.
            struct stat opened {};
            if (::fstat(sub, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
                ::close(sub);
                error = path + " changed while being removed";
                return false;
            }
            // Each level of recursion keeps one descriptor open, so the number of descriptors in
            // use grows with the depth of the tree.
            const bool ok = emptyFolder(sub, dev, path, error);
            ::close(sub);
            if (!ok) return false;
            if (::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR) != 0) {
                error = path + ": " + std::strerror(errno);
                return false;
            }
        } else if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

bool readOnly(int dirFd, const std::string& where, std::string& error) {
    for (const auto& name : listNames(dirFd)) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // A subfolder that cannot be opened is not walked, but its own write bits are still
            // cleared below.
            if (sub < 0) continue;
            const bool ok = readOnly(sub, where + "/" + name, error);
            ::close(sub);
            if (!ok) return false;
        }
        // The mask 07555 drops every write bit and keeps the rest: 0644 becomes 0444 and 0775
        // becomes 0555. Links were skipped above, so this call never follows one.
        if (::fchmodat(dirFd, name.c_str(), st.st_mode & 07555, 0) != 0) {
            error = where + "/" + name + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat self {};
    if (::fstat(dirFd, &self) == 0) ::fchmod(dirFd, self.st_mode & 07555);
    return true;
}

}  // namespace

bool pathExists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool removeTree(const fs::path& path, std::string& error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) != 0) {
            error = path.string() + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        error = path.string() + " changed while being removed";
        return false;
    }
    const bool ok = emptyFolder(fd, st.st_dev, path.string(), error);
    ::close(fd);
    if (!ok) return false;
    if (::rmdir(path.c_str()) != 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool makeTreeReadOnly(const fs::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = readOnly(fd, path.string(), error);
    ::close(fd);
    return ok;
}

}  // namespace halvane::bundle
