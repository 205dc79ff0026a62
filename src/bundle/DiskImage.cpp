/*
 * Works out what is mounted by reading /proc/self/mountinfo instead of asking the folder itself,
 * so a hung FUSE server cannot block a check. attachImage builds a time-stamped folder, tries
 * squashfuse when FUSE is usable and otherwise falls back to unsquashfs. Every failure and every
 * stop goes through one undo step that unmounts the folder and then removes it. detachImage checks
 * where the folder is and what it is called before it unmounts and deletes anything. The
 * property-list helpers write the attach answer and read it back.
 */
#include "bundle/DiskImage.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <fstream>
#include <sstream>

#include "bundle/FileTree.hpp"
#include "bundle/PrivateTemp.hpp"
#include "bundle/ProcessRunner.hpp"
#include "bundle/PropertyList.hpp"

namespace halvane::bundle {

namespace fs = std::filesystem;

namespace {

// Mount points in /proc/self/mountinfo escape space, tab, newline and backslash as \ooo.
std::string unescapeMountinfo(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // An escape needs three octal digits after the backslash; for example "a\040b" becomes "a
        // b", because octal 040 is 32, a space. A backslash without three digits after it is
        // copied as it is.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// The unmount is lazy and its result is ignored; callers check isMountPoint again when the outcome
// matters.
void unmountQuietly(const fs::path& folder) {
    if (isMountPoint(folder)) runProcess(kFusermount, {"-u", "-z", folder.string()}, kUnmountTimeout);
}

}  // namespace

bool fuseAvailable() {
    return ::access("/dev/fuse", R_OK | W_OK) == 0 && ::access(kSquashfuse, X_OK) == 0 && ::access(kFusermount, X_OK) == 0;
}

std::vector<fs::path> mountPoints() {
    std::vector<fs::path> out;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, devno, root, mountPoint;
        // The fifth field is the mount point. Lines with fewer fields are skipped, and a mountinfo
        // that cannot be opened gives an empty list.
        if (fields >> id >> parent >> devno >> root >> mountPoint) out.emplace_back(unescapeMountinfo(mountPoint));
    }
    return out;
}

bool isMountPoint(const fs::path& folder) {
    // Only the parent is resolved: a stat of the folder itself would ask the file system mounted there,
    // and a FUSE server that hangs would hold the caller.
    std::error_code ec;
    // Resolving the parent makes the path absolute and free of links, so it can equal mountinfo's
    // entry; if resolving fails, the folder counts as not mounted.
    const fs::path target = fs::weakly_canonical(folder.parent_path(), ec) / folder.filename();
    if (ec) return false;
    const std::vector<fs::path> mounted = mountPoints();
    return std::find(mounted.begin(), mounted.end(), target) != mounted.end();
}

std::optional<std::chrono::system_clock::time_point> attachFolderTime(const std::string& name) {
    const std::size_t prefix = std::strlen(kImageFolderPrefix);
    if (name.rfind(kImageFolderPrefix, 0) != 0) return std::nullopt;
    const std::size_t dash = name.find('-', prefix);
    // The name must be the prefix, 1 to 18 digits, then a dash. Eighteen digits stay below 10^18,
    // so the sum cannot overflow int64. For example "image-120-Ab3xYz" gives 120 seconds after
    // 1970.
    if (dash == std::string::npos || dash == prefix || dash - prefix > 18) return std::nullopt;
    std::int64_t seconds = 0;
    for (std::size_t i = prefix; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return std::nullopt;
        seconds = seconds * 10 + (name[i] - '0');
    }
    return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

std::optional<fs::path> attachImage(const fs::path& image, const fs::path& privateFolder, AttachMode mode, std::string& error,
                                    const std::atomic<bool>* stop) {
    auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_acquire); };
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted as the image.
    if (::stat(image.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = image.string() + " is not an image file";
        return std::nullopt;
    }
    if (!checkPrivateFolder(privateFolder, error)) return std::nullopt;
    const auto made = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    // The trailing dash marks where the seconds end for attachFolderTime.
    auto folder = makeFreshFolder(privateFolder, kImageFolderPrefix + std::to_string(made.count()) + "-", error);
    if (!folder) return std::nullopt;
    // The tree is removed only once the folder is no longer a mount point, so removal never walks
    // into a mounted image. A folder that stays mounted is left in place.
    auto giveUp = [&](const std::string& why) -> std::optional<fs::path> {
        unmountQuietly(*folder);
        std::string ignored;
        if (!isMountPoint(*folder)) removeTree(*folder, ignored);
        error = why;
        return std::nullopt;
    };

    if (stopped()) return giveUp("stopped");

    std::string fuseProblem;
    if (mode == AttachMode::automatic && fuseAvailable()) {
        // Not stopped midway: a mount that comes into being after the tool was stopped would stay.
        const auto r = runProcess(kSquashfuse, {"-o", "ro", image.string(), folder->string()}, kMountTimeout);
        if (stopped()) return giveUp("stopped");
        // Success needs both exit status 0 and the folder appearing in mountinfo.
        if (r.status == 0 && isMountPoint(*folder)) return folder;
        // This reason is kept so it can be put in front of the error if extraction fails too.
        fuseProblem = r.startError.empty() ? r.output : r.startError;
        unmountQuietly(*folder);
        // Extraction into a folder that is still mounted would write into the image's mount, so
        // the attach gives up instead.
        if (isMountPoint(*folder)) return giveUp("squashfuse left " + folder->string() + " mounted");
    }
    // Unlike the mount, this step is given `stop`, because ending an extraction midway leaves
    // nothing mounted.
    const auto r = runProcess(kUnsquashfs, {"-no-progress", "-quiet", "-no-xattrs", "-f", "-d", folder->string(), image.string()},
                              kExtractTimeout, stop);
    if (r.stopped || stopped()) return giveUp("stopped");
    if (r.status != 0) {
        // Error precedence: the output, or else the launch failure. A time-out overrides both, any
        // FUSE reason goes first, and an empty result falls back to the exit status.
        std::string why = r.startError.empty() ? r.output : "Failed to launch " + std::string(kUnsquashfs) + ": " + r.startError;
        if (r.timedOut) why = "unsquashfs timed out";
        if (!fuseProblem.empty()) why = fuseProblem + "\n" + why;
        return giveUp(why.empty() ? "unsquashfs failed with status " + std::to_string(r.status) : why);
    }
    std::string why;
    // The extracted copy loses its write bits, so it is as read-only as a mount.
    if (!makeTreeReadOnly(*folder, why)) return giveUp(why);
    if (stopped()) return giveUp("stopped");
    return folder;
}

bool detachImage(const fs::path& mountPoint, const fs::path& privateFolder, std::string& error) {
    // The folder is told to be ours by its place and name, and looked at only once nothing is mounted there.
    std::error_code ec;
    const fs::path folder = fs::canonical(privateFolder, ec);
    const fs::path parent = fs::canonical(mountPoint.parent_path(), ec);
    // The folder is accepted only when its canonical parent is the canonical private folder and
    // its name has the image prefix.
    if (ec || parent != folder || mountPoint.filename().string().rfind(kImageFolderPrefix, 0) != 0) {
        error = mountPoint.string() + " is not an attached image of ours";
        return false;
    }
    // The path is built from the resolved parent, so the unmount, lstat and removal all act on the
    // same place.
    const fs::path target = parent / mountPoint.filename();
    if (isMountPoint(target)) {
        // Whether the unmount worked is judged by mountinfo, not by fusermount's exit status.
        const auto r = runProcess(kFusermount, {"-u", "-z", target.string()}, kUnmountTimeout);
        if (isMountPoint(target)) {
            error = "cannot unmount " + mountPoint.string() + (r.output.empty() ? "" : ": " + r.output);
            return false;
        }
    }
    struct stat st {};
    // lstat does not follow a link, so a link at that place fails the folder test below and is
    // never followed.
    if (::lstat(target.c_str(), &st) != 0) {
        error = mountPoint.string() + " is not attached";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = mountPoint.string() + " is not an attached image of ours";
        return false;
    }
    return removeTree(target, error);
}

std::string attachPropertyList(const fs::path& mountPoint) {
    PlistDict entity{{"mount-point", PlistValue::ofString(mountPoint.string())}};
    PlistDict root{{"system-entities", PlistValue::ofArray({PlistValue::ofDict(std::move(entity))})}};
    return writePropertyList(PlistValue::ofDict(std::move(root)));
}

AttachOutput parseAttachOutput(const std::string& output, fs::path& mountPoint) {
    std::string error;
    auto root = parsePropertyList(output, error);
    // Any shape error is unparseable, including an entity that is not a dictionary. Only a
    // well-formed answer without a usable mount point is noMountPoint.
    if (!root || root->dict() == nullptr) return AttachOutput::unparseable;
    auto it = root->dict()->find("system-entities");
    if (it == root->dict()->end() || it->second.array() == nullptr) return AttachOutput::unparseable;
    const auto& entities = *it->second.array();
    if (!std::all_of(entities.begin(), entities.end(), [](const PlistValue& v) { return v.dict() != nullptr; }))
        return AttachOutput::unparseable;
    for (const auto& e : entities) {
        auto mp = e.dict()->find("mount-point");
        if (mp == e.dict()->end()) continue;
        const std::string* s = mp->second.string();
        if (s == nullptr || s->empty()) continue;
        mountPoint = *s;
        return AttachOutput::ok;
    }
    return AttachOutput::noMountPoint;
}

std::vector<fs::path> bundlesInImage(const fs::path& mountPoint, std::string& error) {
    std::vector<fs::path> found;
    std::error_code ec;
    // Only the top level is listed. The error_code form does not throw, and a name of exactly
    // ".app" is excluded by the length test.
    for (const auto& e : fs::directory_iterator(mountPoint, ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) found.push_back(e.path());
    }
    if (ec) error = mountPoint.string() + ": " + ec.message();
    // Sorting makes the order independent of the directory's listing order.
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace halvane::bundle
