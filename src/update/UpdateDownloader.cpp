#include "update/UpdateDownloader.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <system_error>
#include <vector>

#include "bundle/DiskImage.hpp"
#include "bundle/FileTree.hpp"
#include "bundle/PrivateTemp.hpp"
#include "platform/Uuid.hpp"
#include "update/UpdaterConfig.hpp"
#include "runtime/Utf8.hpp"
#include "update/VersionCompare.hpp"

namespace halvane::update {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMountDetailLength = 140;
constexpr const char* kCancelledMessage = "Preparing the update was cancelled.";

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

DownloaderError make(DownloaderError::Kind kind) {
    DownloaderError e;
    e.kind = kind;
    return e;
}

}  // namespace

std::string DownloaderError::message() const {
    switch (kind) {
        case Kind::tooLarge: return "Update is unexpectedly large (" + std::to_string(size) + " bytes). Refusing to download.";
        case Kind::badStatus: return "Download failed with HTTP " + std::to_string(status) + ".";
        case Kind::checksumMismatch:
            return "Downloaded file didn't match the expected checksum. The update may be corrupted.";
        case Kind::mountFailed:
            if (detail.empty()) return "Couldn't mount the update disk image. ";
            return "Couldn't mount the update disk image. (" + rt::utf8::firstCharacters(detail, kMountDetailLength) + ")";
        case Kind::teamIDMismatch:
            return "Update signature didn't match this build (expected " + expected + ", got " + actual + ").";
        case Kind::codesignFailed: return "Update signature verification failed.";
        case Kind::signatureUnreadable: return "Couldn't read code signature: " + detail;
        case Kind::invalidURL: return "Update manifest contained an invalid download URL.";
        case Kind::noAppInDMG: return "Update disk image didn't contain the Halvane app.";
        case Kind::transport: return "Download interrupted: " + detail;
        case Kind::other: return detail;
    }
    return detail;
}

UpdateDownloader::UpdateDownloader(Dependencies deps) : deps_(std::move(deps)) {}

namespace {

// What a preparation has made so far. When its task goes away before the preparation is over (the program
// quits), whatever a step under way made is released by that step as it is stopped (a tool stopped, a
// download cancelled and its file removed), and this releases the rest on the spot: the mount is detached
// (blocking, bounded by the tool's time-out: no strand runs any more) and the image file deleted.
struct Made {
    UpdateImageTools& tools;
    std::optional<fs::path> image;
    std::optional<fs::path> mountPoint;

    ~Made() {
        if (mountPoint) tools.detachNow(*mountPoint);
        if (image) {
            std::error_code ec;
            fs::remove(*image, ec);
        }
    }
};

}  // namespace

rt::Task<std::optional<PreparedUpdate>> UpdateDownloader::prepare(UpdateManifest manifest) {
    progress.set(0.0);
    error.set(std::nullopt);
    phase.set(Phase::downloading);
    Made made{deps_.tools, std::nullopt, std::nullopt};
    DownloaderError failure;
    std::optional<PreparedUpdate> prepared = co_await run(manifest, made.image, made.mountPoint, failure);
    if (prepared) {
        made.image.reset();  // they are the prepared update's now
        made.mountPoint.reset();
        phase.set(Phase::ready);
        co_return prepared;
    }
    // Release what was made, then tell. A detach under way when the task goes away is waited for.
    if (auto mountPoint = std::exchange(made.mountPoint, std::nullopt)) co_await deps_.tools.detach(*mountPoint);
    if (auto image = std::exchange(made.image, std::nullopt)) {
        std::error_code ec;
        fs::remove(*image, ec);
    }
    error.set(failure.message());
    phase.set(Phase::failed);
    co_return std::nullopt;
}

rt::Task<std::optional<PreparedUpdate>> UpdateDownloader::run(const UpdateManifest& manifest,
                                                              std::optional<fs::path>& image,
                                                              std::optional<fs::path>& mountPoint,
                                                              DownloaderError& failure) {
    if (!isAbsoluteUrl(manifest.dmg.versionedUrl)) {
        failure = make(DownloaderError::Kind::invalidURL);
        co_return std::nullopt;
    }
    if (manifest.dmg.sizeBytes > deps_.maxImageBytes) {
        failure = make(DownloaderError::Kind::tooLarge);
        failure.size = manifest.dmg.sizeBytes;
        co_return std::nullopt;
    }
    std::string folderError;
    auto folder = deps_.privateFolder ? deps_.privateFolder(folderError) : std::nullopt;
    if (!folder) {
        failure = make(DownloaderError::Kind::mountFailed);
        failure.detail = "couldn't prepare the temporary folder: " + folderError;
        co_return std::nullopt;
    }

    // Download straight into the final file, created exclusively in the private folder.
    const fs::path target = *folder / (std::string(kImagePrefix) + platform::Uuid::random().toString() + ".dmg");
    platform::HttpRequest request;
    request.url = manifest.dmg.versionedUrl;
    request.timeout = deps_.downloadTimeout;
    // The image is downloaded within its declared size: a body longer than declared is cut off there.
    const std::int64_t bodyLimit = manifest.dmg.sizeBytes > 0 ? manifest.dmg.sizeBytes : deps_.maxImageBytes;
    request.maxBodyBytes = static_cast<std::uint64_t>(bodyLimit);
    request.bodyFile = target;
    image = target;  // a download cut short by the program's end may have left it
    double lastReported = 0.0;
    auto onProgress = [this, &lastReported](const platform::HttpProgress& p) {
        if (!p.expectedBytes || *p.expectedBytes == 0) return;
        const double fraction =
            std::min(1.0, static_cast<double>(p.receivedBytes) / static_cast<double>(*p.expectedBytes));
        if (fraction - lastReported >= kProgressStep) {
            lastReported = fraction;
            progress.set(fraction);
        }
    };
    platform::HttpResult result = co_await platform::perform(deps_.http, std::move(request), onProgress);
    if (!result.ok()) {
        if (result.error == platform::HttpError::tooLarge) {
            failure = make(DownloaderError::Kind::tooLarge);
            failure.size = static_cast<std::int64_t>(
                std::min<std::uint64_t>(result.tooLargeBytes.value_or(static_cast<std::uint64_t>(bodyLimit) + 1), INT64_MAX));
        } else {
            failure = make(DownloaderError::Kind::transport);
            failure.detail = result.message;
        }
        co_return std::nullopt;  // the backend removed what it had written
    }
    if (!result.response->isSuccess()) {
        failure = make(DownloaderError::Kind::badStatus);
        failure.status = result.response->status;
        co_return std::nullopt;
    }
    progress.set(1.0);

    phase.set(Phase::verifyingChecksum);
    const ImageDigest digest = co_await deps_.digest(target);
    if (digest.kind != ImageDigest::Kind::done) {
        failure = make(DownloaderError::Kind::other);
        failure.detail = digest.kind == ImageDigest::Kind::stopped ? kCancelledMessage : "The downloaded file couldn't be read.";
        co_return std::nullopt;
    }
    if (digest.hex != lower(manifest.dmg.sha256)) {
        failure = make(DownloaderError::Kind::checksumMismatch);
        failure.expected = manifest.dmg.sha256;
        failure.actual = digest.hex;
        co_return std::nullopt;
    }

    phase.set(Phase::mounting);
    std::variant<fs::path, std::string> attached = co_await deps_.tools.attach(target);
    if (auto* detail = std::get_if<std::string>(&attached)) {
        failure = make(DownloaderError::Kind::mountFailed);
        failure.detail = *detail;
        co_return std::nullopt;
    }
    mountPoint = std::get<fs::path>(attached);
    const AppLookup found = co_await deps_.tools.findApp(*mountPoint);
    if (!found.app) {
        failure = make(found.error.empty() ? DownloaderError::Kind::noAppInDMG : DownloaderError::Kind::other);
        failure.detail = found.error;
        co_return std::nullopt;
    }
    const fs::path app = *found.app;

    phase.set(Phase::verifyingSignature);
    SealVerdict verdict = co_await deps_.tools.checkSeal(app);
    switch (verdict.kind) {
        case SealVerdict::Kind::accepted: break;
        case SealVerdict::Kind::unreadable:
            failure = make(DownloaderError::Kind::signatureUnreadable);
            failure.detail = verdict.detail;
            co_return std::nullopt;
        case SealVerdict::Kind::teamMismatch:
            failure = make(DownloaderError::Kind::teamIDMismatch);
            failure.expected = verdict.expected;
            failure.actual = verdict.actual;
            co_return std::nullopt;
        case SealVerdict::Kind::rejected:
            failure = make(DownloaderError::Kind::codesignFailed);
            failure.detail = verdict.detail;
            co_return std::nullopt;
        case SealVerdict::Kind::stopped:
            failure = make(DownloaderError::Kind::other);
            failure.detail = kCancelledMessage;
            co_return std::nullopt;
    }
    const std::string installed = deps_.installedVersion ? deps_.installedVersion() : InstalledVersion::shortVersion();
    if (VersionCompare::isNewer(verdict.version, manifest.version) || VersionCompare::isNewer(manifest.version, verdict.version) ||
        !VersionCompare::isNewer(verdict.version, installed)) {
        failure = make(DownloaderError::Kind::codesignFailed);
        failure.detail = "the sealed bundle is version \"" + verdict.version + "\", the manifest offers \"" + manifest.version +
                         "\" and " + installed + " is installed";
        co_return std::nullopt;
    }
    co_return PreparedUpdate{target, *mountPoint, app, manifest};
}

rt::Task<void> UpdateDownloader::cleanup(std::optional<PreparedUpdate> prepared) {
    if (!prepared) co_return;
    // Deleted after the detach, also when the task goes away during it (the detach is waited for).
    struct RemoveImage {
        fs::path file;
        ~RemoveImage() {
            std::error_code ec;
            fs::remove(file, ec);
        }
    } removeImage{prepared->dmgPath};
    co_await deps_.tools.detach(prepared->mountPoint);
}

void UpdateDownloader::releaseNow(const PreparedUpdate& prepared) {
    deps_.tools.detachNow(prepared.mountPoint);
    std::error_code ec;
    fs::remove(prepared.dmgPath, ec);
}

std::vector<fs::path> UpdateDownloader::sweepLeftovers(const fs::path& folder, fs::file_time_type now) {
    std::vector<fs::path> stillMounted;
    // Entries are told apart by name, by the type the folder's listing gives and by the mount table, and a
    // mounted one is never looked into (no stat, no listing): it shows its image's root, and a FUSE server
    // that hangs would hold whoever looks, here the program's start.
    std::error_code ec;
    const fs::path here = fs::canonical(folder, ec);
    if (ec) return stillMounted;
    const std::vector<fs::path> mounted = bundle::mountPoints();
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(here.c_str()), &::closedir);
    if (!dir) return stillMounted;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        const fs::path path = folder / name;
        const bool image = name.rfind(kImagePrefix, 0) == 0 && path.extension() == ".dmg";
        const bool log = name.rfind(kLogPrefix, 0) == 0 && path.extension() == ".log";
        const bool helperTool = name.rfind(bundle::kHelperToolFolderPrefix, 0) == 0;
        const bool attachFolder = name.rfind(bundle::kImageFolderPrefix, 0) == 0;
        if (!image && !log && !helperTool && !attachFolder) continue;
        // Made by an earlier release when its name carries no time: old.
        const auto made = attachFolder ? bundle::attachFolderTime(name) : std::nullopt;
        if (made && now - fs::file_time_type::clock::from_sys(*made) < kLeftoverAge) continue;
        if (std::find(mounted.begin(), mounted.end(), here / name) != mounted.end()) {
            // Deleting its files would never end the mount: the image tool's detach does.
            if (attachFolder) stillMounted.push_back(path);
            continue;
        }
        // Nothing is mounted here: the entry may be looked at (only when the listing gives no type).
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_LNK;
        }
        const bool isFolder = type == DT_DIR;
        if (attachFolder || helperTool ? !isFolder : type != DT_REG) continue;
        if (!attachFolder) {
            std::error_code entryError;
            const auto modified = fs::last_write_time(path, entryError);
            if (entryError || now - modified < kLeftoverAge) continue;
        }
        std::string ignored;
        if (isFolder) {
            bundle::removeTree(path, ignored);
        } else {
            ::unlinkat(::dirfd(dir.get()), entry->d_name, 0);
        }
    }
    return stillMounted;
}

}  // namespace halvane::update
