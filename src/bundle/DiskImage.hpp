#pragma once
// Update disk images: SquashFS images (made with mksquashfs) that carry the new bundle.
//
// attachImage makes a fresh folder "image-<seconds since 1970>-XXXXXX" inside the private temporary folder
// and either mounts the image there read-only with squashfuse (when /dev/fuse can be used), or, without
// FUSE, extracts it there with unsquashfs and takes the write bits off everything. Attaching is atomic: when
// any step fails, nothing stays mounted and the folder is gone. With `stop`, an attach asked to stop (the
// image tool's SIGTERM) ends the extraction under way, or lets a mount finish, and then undoes its work the
// same way and fails with "stopped". detachImage unmounts (lazily) and removes the folder; it acts only on
// such folders directly inside the private temporary folder, so a wrong argument can never make it delete
// anything else. The system tools are run by absolute path through runProcess, each with a time-out.
//
// The folder's name carries the time it was made because a mounted folder cannot tell it otherwise: its
// times are those of the image's root. The start-up sweep judges a leftover's age by it.
//
// The program does not call these directly: it runs the image tool of its bundle (Contents/Helpers/
// halvane-image, see docs/bundle.md), which prints the property list that attachPropertyList() makes and
// that parseAttachOutput() reads back.
//
// Thread-safe (no state); blocking. Nothing throws.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace halvane::bundle {

inline constexpr const char* kImageToolName = "halvane-image";
inline constexpr const char* kSquashfuse = "/usr/bin/squashfuse";
inline constexpr const char* kFusermount = "/usr/bin/fusermount3";
inline constexpr const char* kUnsquashfs = "/usr/bin/unsquashfs";
inline constexpr const char* kImageFolderPrefix = "image-";
// Bound of every unmount: a hung FUSE server must not hold the caller forever.
inline constexpr std::chrono::seconds kUnmountTimeout{10};
inline constexpr std::chrono::seconds kMountTimeout{30};
inline constexpr std::chrono::minutes kExtractTimeout{10};

enum class AttachMode { automatic, extractOnly };

// Whether this process can mount with FUSE (the device is usable and the tools are installed).
bool fuseAvailable();

// The mount points of this process's mount namespace, as /proc/self/mountinfo lists them (unescaped).
std::vector<std::filesystem::path> mountPoints();

// Whether `folder` is a mount point in this process's mount namespace.
bool isMountPoint(const std::filesystem::path& folder);

std::optional<std::filesystem::path> attachImage(const std::filesystem::path& image, const std::filesystem::path& privateFolder,
                                                 AttachMode mode, std::string& error,
                                                 const std::atomic<bool>* stop = nullptr);

// When the attach folder named `name` was made, read from its name; nothing for a name of another form
// (an earlier release's folder, or not an attach folder at all).
std::optional<std::chrono::system_clock::time_point> attachFolderTime(const std::string& name);

bool detachImage(const std::filesystem::path& mountPoint, const std::filesystem::path& privateFolder, std::string& error);

// The answer of a successful attach: a dictionary whose "system-entities" array holds one dictionary with
// the "mount-point".
std::string attachPropertyList(const std::filesystem::path& mountPoint);

enum class AttachOutput { ok, unparseable, noMountPoint };
// Reads an attach answer: the first entity with a non-empty string "mount-point" wins; entities without one
// are passed over.
AttachOutput parseAttachOutput(const std::string& output, std::filesystem::path& mountPoint);

// The bundles ("*.app", case-sensitive) at the top of a mounted image, sorted by name.
std::vector<std::filesystem::path> bundlesInImage(const std::filesystem::path& mountPoint, std::string& error);

}  // namespace halvane::bundle
