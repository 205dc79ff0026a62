#pragma once
// AtomicFile: the few file operations of the stores that keep state on disk (the preferences, the saved
// gamma tables), so that each store writes, reads and sets damaged files aside the same careful way.
//
// - writeFileAtomically: a temporary file "<file>.tmp-XXXXXX" in the same folder, written, fsync'ed,
//   closed, renamed over the file, then an fsync of the folder. A reader (or the next start after a crash)
//   sees either the old file or the new one, never part of one. Missing folders are created with mode 0700
//   (existing ones are left as their owner set them), and the folder holding each new one is fsync'ed so
//   that the new folder survives a power cut too; the file gets `mode`. A failed write removes its
//   temporary file; one left by a process killed while writing is removed by
//   removeStaleTemporaryFiles, which the stores call when they open their file.
// - readFileContents: the whole file, telling a missing file (nothing saved yet; also when a part of its
//   path is not a folder) from one that exists but cannot be read (which a store must then neither trust
//   nor overwrite).
// - moveFileAside: renames a damaged file to "<file>.corrupt-<unix seconds>" (or "...-<n>" when that name
//   is taken), never replacing an existing file, so nothing of it is lost.
//
// Every failure comes back as false / nullopt with a short text for the log in `error`; nothing throws.
// Thread-safe (no state); two writers of one file must serialise themselves.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::rt {

// Mode of the folders the helpers create.
inline constexpr mode_t kPrivateFolderMode = 0700;

// The system calls of writeFileAtomically, each returning what the call returns (errno set on failure).
// Tests override some to record the order of the steps or to make one fail; the base class makes the
// real calls.
class FileCalls {
public:
    virtual ~FileCalls() = default;
    virtual int mkdir(const char* path, mode_t mode);
    virtual int makeTemporary(std::string& pathTemplate);  // mkostemp with O_CLOEXEC
    virtual int fchmod(int fd, mode_t mode);
    virtual ssize_t write(int fd, const void* bytes, std::size_t count);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int openFolder(const char* path);  // O_RDONLY | O_DIRECTORY | O_CLOEXEC
    virtual int unlink(const char* path);

    static FileCalls& system();
};

bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode, std::string& error,
                         FileCalls& calls = FileCalls::system());

// Removes the temporary files of writeFileAtomically for `file` that a killed process left behind:
// regular files of this user named "<file name>.tmp-" and six characters. Returns how many it removed.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& file);

enum class FileRead { ok, missing, failed };
FileRead readFileContents(const std::filesystem::path& file, std::string& contents, std::string& error);

std::optional<std::filesystem::path> moveFileAside(const std::filesystem::path& file, std::string& error);

}  // namespace halvane::rt
