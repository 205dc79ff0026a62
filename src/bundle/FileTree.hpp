#pragma once
// Removing a folder tree that may be read-only (an extracted image, a bundle copied from one) without
// following links and without crossing into another file system (a mount below it is an error, never a
// reason to delete someone else's files). Every folder is emptied through the descriptor it was opened with,
// after checking that it is the very folder that was looked at (device and inode), so a folder renamed into
// its place meanwhile is never entered. Removing a path that does not exist succeeds.
//
// Thread-safe (no state); blocking. Nothing throws.

#include <filesystem>
#include <string>

namespace halvane::bundle {

bool removeTree(const std::filesystem::path& path, std::string& error);

// Takes the write bits off every folder and file below and including `path` (links untouched).
bool makeTreeReadOnly(const std::filesystem::path& path, std::string& error);

// Whether anything (a link included) exists at `path`.
bool pathExists(const std::filesystem::path& path);

}  // namespace halvane::bundle
