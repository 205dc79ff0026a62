#pragma once
// AtomicFile: the few file operations of the stores that keep state on disk (the preferences, the saved
// gamma tables), so that each store writes, reads and sets damaged files aside the same careful way.
//
// - writeFileAtomically: a temporary file in the same folder, written, fsync'ed, renamed over the file,
//   then an fsync of the folder. A reader (or the next start after a crash) sees either the old file or the
//   new one, never part of one. Missing folders are created with mode 0700 (existing ones are left as
//   their owner set them); the file gets `mode`. The temporary file never stays behind.
// - readFileContents: the whole file, telling a missing file (nothing saved yet; also when a part of its
//   path is not a folder) from one that exists but cannot be read (which a store must then neither trust
//   nor overwrite).
// - moveFileAside: renames a damaged file to "<file>.corrupt-<unix seconds>" (or "...-<n>" when that name
//   is taken), never replacing an existing file, so nothing of it is lost.
//
// Every failure comes back as false / nullopt with a short text for the log in `error`; nothing throws.
// Thread-safe (no state); two writers of one file must serialise themselves.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::rt {

// Mode of the folders the helpers create.
inline constexpr mode_t kPrivateFolderMode = 0700;

bool writeFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode, std::string& error);

enum class FileRead { ok, missing, failed };
FileRead readFileContents(const std::filesystem::path& file, std::string& contents, std::string& error);

std::optional<std::filesystem::path> moveFileAside(const std::filesystem::path& file, std::string& error);

}  // namespace halvane::rt
