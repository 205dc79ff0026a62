#pragma once
// UpdateDownloader: turns an offered update into a prepared one. Main strand only.
//
// prepare(manifest): progress 0, error none, phase downloading; then, stopping at the first failure:
// an address that is not an absolute URL: invalidURL; a declared size above kMaxImageBytes: tooLarge (no
// request); the download (GET, 60 s idle time-out) into "OrlinUpdate-<UUID>.dmg" in the private
// temporary folder, created exclusively, with the bytes actually received capped by the manifest's declared
// size (by kMaxImageBytes when it declares none, zero or less): a length announced above it is refused
// before the body, a body that grows past it is aborted as soon as it does (tooLarge); a status
// outside 2xx: badStatus; the SHA-256, computed off the main strand while the phase is verifyingChecksum
// (lower-case hex compared with the manifest's text lower-cased, nothing trimmed): checksumMismatch; a
// preparation cancelled, or dropped as the program quits, during the digest stops it at the next 1 MiB; attach: mountFailed; the first "*.app" entry at the top of the image
// (by name; extension case-sensitive): noAppInDMG; the seal check: signatureUnreadable, teamIDMismatch or
// codesignFailed; the version the sealed bundle's Info.plist names must be the manifest's version (neither
// newer than the other by VersionCompare) and newer than the running bundle's, else codesignFailed (the
// manifest's version is only a claim: a genuine older bundle served as a newer one is a rollback).
// On success phase ready, progress 1, and a PreparedUpdate. On failure everything made
// is released (the image detached and waited for, the file deleted), then error and phase failed are
// published; progress keeps its value. A preparation cancelled at the mount or the seal check stops there too
// (the tool, or the check between two files). A preparation whose task goes away before it is over (the
// runtime shuts down as the program quits) leaves nothing: the step under way is stopped and waited for
// (a download cancelled, the digest, the attach tool or the seal check stopped), and what was made is
// released there and then (the mount detached, blocking at most the tool's time-out, the file deleted).
//
// Progress: the fraction received / declared length, capped at 1, published only when it grew by at least
// 0.005 since the last published value; nothing in between without a declared length.
//
// cleanup(p): detaches p's mount point and deletes its image file; failures are ignored. The file goes also
// when the task goes away during the detach. releaseNow(p) does the same on the calling thread, blocking it
// (for the program's end, when no strand runs any more).
// sweepLeftovers(folder, now): deletes our update images, helper logs and the helper's image-tool folders
// older than kLeftoverAge from the private temporary folder (those of finished, failed or killed updates
// that nobody else deletes), and the attach folders older than that (their age is the time their name
// carries; one without is an earlier release's, old). An attach folder that is mounted is not deleted but
// returned: deleting its files would never end the mount; the image tool's detach does. It never stats,
// lists or opens an entry the mount table names, so a hung FUSE server cannot hold its caller.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Http.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "update/ImageDigest.hpp"
#include "update/PreparedUpdate.hpp"
#include "update/UpdateImageTools.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::update {

struct DownloaderError {
    enum class Kind {
        tooLarge, badStatus, checksumMismatch, mountFailed, teamIDMismatch, codesignFailed, signatureUnreadable,
        invalidURL, noAppInDMG, transport, other
    };
    Kind kind = Kind::other;
    std::int64_t size = 0;   // tooLarge
    int status = 0;          // badStatus
    std::string expected;    // checksumMismatch, teamIDMismatch
    std::string actual;      // checksumMismatch, teamIDMismatch
    std::string detail;      // mountFailed, codesignFailed, signatureUnreadable, transport, other

    std::string message() const;
};

// What the coordinator needs of a downloader (the real one below; tests use fakes).
class UpdatePreparer {
public:
    virtual ~UpdatePreparer() = default;
    virtual rt::Task<std::optional<PreparedUpdate>> prepare(UpdateManifest manifest) = 0;
    virtual std::optional<std::string> lastError() const = 0;
    virtual rt::Task<void> cleanup(std::optional<PreparedUpdate> prepared) = 0;
};

class UpdateDownloader final : public UpdatePreparer {
public:
    enum class Phase { idle, downloading, verifyingChecksum, mounting, verifyingSignature, ready, failed };
    static constexpr std::int64_t kMaxImageBytes = 209'715'200;
    static constexpr std::chrono::seconds kDownloadTimeout{60};
    static constexpr double kProgressStep = 0.005;
    static constexpr std::chrono::hours kLeftoverAge{1};
    static constexpr const char* kImagePrefix = "OrlinUpdate-";
    static constexpr const char* kLogPrefix = "OrlinUpdater-";

    struct Dependencies {
        platform::Http& http;
        UpdateImageTools& tools;
        // The private temporary folder (made and checked on each call); nothing with a reason.
        std::function<std::optional<std::filesystem::path>(std::string& error)> privateFolder;
        std::int64_t maxImageBytes = kMaxImageBytes;  // smaller in tests
        rt::Duration downloadTimeout = kDownloadTimeout;
        // The running bundle's short version: the sealed bundle must be newer.
        std::function<std::string()> installedVersion = [] { return InstalledVersion::shortVersion(); };
        // The image's SHA-256, off the main strand (tests on the virtual runtime compute it in place).
        std::function<rt::Task<ImageDigest>(std::filesystem::path)> digest = &digestOffStrand;
    };

    explicit UpdateDownloader(Dependencies deps);

    rt::Published<double> progress{0.0, rt::PublishMode::everyAssignment};
    rt::Published<Phase> phase{Phase::idle, rt::PublishMode::everyAssignment};
    rt::Published<std::optional<std::string>> error{std::nullopt, rt::PublishMode::everyAssignment};

    rt::Task<std::optional<PreparedUpdate>> prepare(UpdateManifest manifest) override;
    std::optional<std::string> lastError() const override { return error.get(); }
    rt::Task<void> cleanup(std::optional<PreparedUpdate> prepared) override;
    void releaseNow(const PreparedUpdate& prepared);

    static std::vector<std::filesystem::path> sweepLeftovers(const std::filesystem::path& folder,
                                                             std::filesystem::file_time_type now);

private:
    rt::Task<std::optional<PreparedUpdate>> run(const UpdateManifest& manifest, std::optional<std::filesystem::path>& image,
                                                std::optional<std::filesystem::path>& mountPoint, DownloaderError& failure);

    Dependencies deps_;
};

}  // namespace halvane::update
