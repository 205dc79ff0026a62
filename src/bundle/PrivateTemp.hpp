#pragma once
// The private temporary folder of updates: one 0700 folder per user, "halvane-<uid>" inside $TMPDIR
// (or /tmp), where the program downloads disk images, attaches them, and where the update helper writes its
// log. Other users can neither read nor plant anything there, so names inside it are safe to reuse; even
// so every file is created exclusively and never opened through a link.
//
// privateTempFolder() makes the folder when it is missing and checks it every time: a real folder (not a
// link), owned by this user, with no access for group or others. A folder of ours with looser rights is
// tightened to 0700; one owned by someone else, or a link, is refused (someone is squatting the name).
//
// All functions are thread-safe (no state) and report failures as nullopt / -1 with a text in `error`.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace halvane::bundle {

// The prefix of the folders the update helper copies its image tool into (see updater/ToolRunner.hpp).
inline constexpr const char* kHelperToolFolderPrefix = "helper-";

// The base folder: $TMPDIR when it is an absolute path, else /tmp.
std::filesystem::path temporaryBase();

// "<base>/halvane-<uid>", made and checked as described above.
std::optional<std::filesystem::path> privateTempFolder(std::string& error);
std::optional<std::filesystem::path> privateTempFolder(const std::filesystem::path& base, std::string& error);

// Checks an existing folder the way privateTempFolder() checks its own (no link, ours, 0700 after
// tightening).
bool checkPrivateFolder(const std::filesystem::path& folder, std::string& error);

// A new folder "<parent>/<prefix>XXXXXX" with mode 0700 (mkdtemp).
std::optional<std::filesystem::path> makeFreshFolder(const std::filesystem::path& parent, const std::string& prefix,
                                                     std::string& error);

// Creates `file` exclusively (O_CREAT|O_EXCL|O_NOFOLLOW) for writing with `mode`; returns the descriptor
// (close-on-exec) or -1.
int createExclusive(const std::filesystem::path& file, mode_t mode, std::string& error);

// Opens `file` for writing as an empty file of ours: created exclusively when missing; when it exists it must
// be a regular file owned by this user with one link (never a link, a device or someone else's file), and
// is then truncated. Returns the descriptor or -1.
int openOwnFileTruncated(const std::filesystem::path& file, mode_t mode, std::string& error);

// Whether `path` lies inside `folder` after both are resolved (links followed); false when either does not
// exist.
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace halvane::bundle
