/*
 * Mounts a disk image by running an image tool as a child process, finds the app bundle inside it,
 * and checks that bundle's seal against the running bundle's identity. Static blocking helpers do
 * the work. The coroutine methods hand them to runOffStrand or runStoppableOffStrand, so the
 * awaiting strand isn't held while the tool runs, and each job captures its own copy of the
 * options. An attach that was stopped or whose task went away still detaches any mount it
 * reported. Failures come back as text in the variant or in the verdict.
 */
#include "update/BundleImageTools.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "bundle/BundleSeal.hpp"
#include "bundle/DiskImage.hpp"
#include "bundle/ProcessRunner.hpp"
#include "bundle/PropertyList.hpp"
#include "update/OffStrand.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::update {

namespace fs = std::filesystem;

namespace {

BundleImageTools::Options withDefaults(BundleImageTools::Options options) {
    // Without an explicit tool, it defaults to Contents/Helpers/<kImageToolName> inside the
    // running bundle.
    if (options.imageTool.empty()) options.imageTool = options.runningBundle / "Contents" / "Helpers" / bundle::kImageToolName;
    return options;
}

// Rounds up to whole seconds: 1500 ms gives "2", 1000 gives "1", 0 gives "0".
std::string seconds(std::chrono::milliseconds d) { return std::to_string((d.count() + 999) / 1000); }

}  // namespace

AppLookup locateApp(const fs::path& mountPoint) {
    AppLookup found;
    std::error_code ec;
    std::vector<fs::path> entries;
    // Listing stops at the first error; the partial listing is then dropped and only the error
    // message is returned.
    for (fs::directory_iterator it(mountPoint, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) {
        found.error = ec.message();
        return found;
    }
    // Sorting makes the first .app in path order win when several exist; when none exists the
    // lookup returns with no app set.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (entry.extension() == ".app") {
            found.app = entry;
            break;
        }
    }
    return found;
}

BundleImageTools::BundleImageTools(Options options) : options_(withDefaults(std::move(options))) {}

std::unique_ptr<BundleImageTools> BundleImageTools::forRunningBundle() {
    return std::make_unique<BundleImageTools>(Options{InstallationKinds::mainBundlePath()});
}

std::variant<fs::path, std::string> BundleImageTools::attachBlocking(const Options& options, const fs::path& image,
                                                                    const std::atomic<bool>* stop) {
    const std::string tool = options.imageTool.string();
    const bundle::ToolResult r = bundle::runProcess(tool, {"attach", image.string()}, options.attachTimeout, stop);
    if (r.stopped) {
        // A stopped tool undoes its mount; one it reported all the same exists and is the caller's to release.
        fs::path mountPoint;
        if (r.status == 0 && bundle::parseAttachOutput(r.output, mountPoint) == bundle::AttachOutput::ok) return mountPoint;
        return std::string("attaching the image was stopped");
    }
    if (r.timedOut) return tool + " did not finish within " + seconds(options.attachTimeout) + " s";
    if (!r.startError.empty()) return "Failed to launch " + tool + ": " + r.startError;
    // A nonzero exit status makes the tool's output the error text.
    if (r.status != 0) return r.output;
    fs::path mountPoint;
    switch (bundle::parseAttachOutput(r.output, mountPoint)) {
        case bundle::AttachOutput::ok: return mountPoint;
        case bundle::AttachOutput::unparseable: return std::string("hdiutil produced unparseable plist");
        case bundle::AttachOutput::noMountPoint: return std::string("hdiutil plist contained no mount-point");
    }
    // Reached only for a parse result outside the three cases above.
    return std::string("hdiutil produced unparseable plist");
}

void BundleImageTools::detachBlocking(const Options& options, const fs::path& mountPoint) {
    // The result is ignored, so a failed detach is not reported.
    bundle::runProcess(options.imageTool.string(), {"detach", mountPoint.string()}, options.detachTimeout);
}

SealVerdict BundleImageTools::checkSealBlocking(const fs::path& runningBundle, const fs::path& newBundle,
                                                const std::atomic<bool>& stop) {
    using Kind = SealVerdict::Kind;
    std::string error;
    const auto anchor = bundle::readSealIdentity(runningBundle, error);
    // The running bundle's identity is the anchor: its team identifier and public key judge the
    // new bundle.
    if (!anchor) return {Kind::unreadable, "the running program: " + error, {}, {}};
    const auto claimed = bundle::readSealIdentity(newBundle, error);
    if (!claimed) return {Kind::unreadable, "the update: " + error, {}, {}};
    // A team mismatch is returned with both identifiers, before any signature check is run.
    if (claimed->teamIdentifier != anchor->teamIdentifier) {
        return {Kind::teamMismatch, {}, anchor->teamIdentifier, claimed->teamIdentifier};
    }
    const bundle::SealCheck check = bundle::verifySeal(newBundle, anchor->publicKeyHex, &stop);
    if (check.problem == bundle::SealProblem::stopped) return {Kind::stopped, "the check was stopped", {}, {}};
    if (check.ok()) {
        SealVerdict accepted;
        // Accepted bundles carry their short version string from the Info plist, or an empty one
        // if it is absent.
        accepted.version = bundle::bundleInfoString(newBundle, "CFBundleShortVersionString").value_or("");
        return accepted;
    }
    if (check.problem == bundle::SealProblem::unreadable) return {Kind::unreadable, "the update: " + check.detail, {}, {}};
    return {Kind::rejected, check.detail, {}, {}};
}

// The jobs are named locals: a temporary in the awaited expression would be destroyed twice (GCC 12).
rt::Task<std::variant<fs::path, std::string>> BundleImageTools::attach(fs::path image) {
    using Attached = std::variant<fs::path, std::string>;
    std::function<Attached(const std::atomic<bool>&)> job = [options = options_, image](const std::atomic<bool>& stop) {
        return attachBlocking(options, image, &stop);
    };
    // The answer of an attach whose task went away: a mount nobody will detach otherwise.
    std::function<void(Attached)> dropped = [options = options_](Attached attached) {
        // Only a reported mount point is detached; an error text is simply dropped.
        if (const auto* mountPoint = std::get_if<fs::path>(&attached)) detachBlocking(options, *mountPoint);
    };
    Attached result = co_await runStoppableOffStrand(std::move(job), std::move(dropped));
    co_return result;
}

rt::Task<void> BundleImageTools::detach(fs::path mountPoint) {
    // The true result is discarded; the co_await only waits for the detach to finish.
    std::function<bool()> job = [options = options_, mountPoint] {
        detachBlocking(options, mountPoint);
        return true;
    };
    co_await runOffStrand(std::move(job));
}

// Runs on the calling thread and blocks until the tool exits or detachTimeout passes.
void BundleImageTools::detachNow(const fs::path& mountPoint) { detachBlocking(options_, mountPoint); }

rt::Task<AppLookup> BundleImageTools::findApp(fs::path mountPoint) {
    // The directory listing ignores the stop flag.
    std::function<AppLookup(const std::atomic<bool>&)> job = [mountPoint](const std::atomic<bool>&) { return locateApp(mountPoint); };
    AppLookup found = co_await runStoppableOffStrand(std::move(job));
    co_return found;
}

rt::Task<SealVerdict> BundleImageTools::checkSeal(fs::path newBundle) {
    // The configured seal check and the running path are captured by value, so the job doesn't
    // reach back into this object.
    std::function<SealVerdict(const std::atomic<bool>&)> job = [check = options_.sealCheck, running = options_.runningBundle,
                                                                newBundle](const std::atomic<bool>& stop) {
        return check(running, newBundle, stop);
    };
    SealVerdict verdict = co_await runStoppableOffStrand(std::move(job));
    co_return verdict;
}

}  // namespace halvane::update
