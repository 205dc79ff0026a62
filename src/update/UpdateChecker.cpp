/*
 * Runs update checks on the main strand. start() arms a delayed first check and a repeating timer,
 * and both end in checkNow. checkNow fetches the manifest, decides whether to offer it, fetches
 * release notes and publishes each stage through the checker's published values. Transport, status
 * and decoding failures become messages in lastCheckError. The timer and the first check hold the
 * checker weakly, while timedCheck holds it strongly for one check.
 */
#include "update/UpdateChecker.hpp"

#include <cmath>

#include "settings/SettingsKeys.hpp"
#include "runtime/Utf8.hpp"
#include "update/VersionCompare.hpp"

namespace halvane::update {

namespace {

// Time-outs and connection failures get fixed texts; any other transport error carries the HTTP
// layer's own message. tooLarge is handled by the caller before this.
std::string transportMessage(const platform::HttpResult& result) {
    switch (result.error) {
        case platform::HttpError::timedOut: return "Update server timed out.";
        case platform::HttpError::cannotConnect: return "Couldn't reach the update server.";
        default: return "Network error: " + result.message;
    }
}

}  // namespace

// Constructed with new because the constructor is private and make_shared cannot reach it; shared
// ownership is required since start() uses weak_from_this.
std::shared_ptr<UpdateChecker> UpdateChecker::make(Dependencies deps) {
    return std::shared_ptr<UpdateChecker>(new UpdateChecker(std::move(deps)));
}

UpdateChecker::UpdateChecker(Dependencies deps) : deps_(std::move(deps)) {
    // Seeds the published time from the stored timestamp, so the last check shows before any new
    // one runs.
    lastCheckedAt.set(deps_.settings.updaterLastCheckTimestamp());
}

void UpdateChecker::start() {
    // Cancels any earlier first check and timer, so calling start() twice never arms two of each.
    stop();
    if (deps_.installationKind() != InstallationKind::appBundle) return;
    if (!deps_.settings.updaterAutoCheckEnabled()) return;
    firstCheck_ = rt::spawn(deps_.runtime.mainStrand(), firstCheck(weak_from_this()));
    std::weak_ptr<UpdateChecker> weak = weak_from_this();
    rt::Runtime& runtime = deps_.runtime;
    autoCheckTimer_ = rt::Scheduler::repeating(runtime.mainStrand(), kCheckInterval, [weak, &runtime] {
        if (auto self = weak.lock()) rt::spawn(runtime.mainStrand(), timedCheck(self));
    });
}

void UpdateChecker::stop() {
    firstCheck_.cancel();
    firstCheck_ = {};
    autoCheckTimer_.cancel();
}

rt::Task<void> UpdateChecker::firstCheck(std::weak_ptr<UpdateChecker> weak) {
    const bool slept = co_await rt::sleepFor(kFirstCheckDelay);
    // An unfinished sleep, or a task cancelled by stop(), ends without checking.
    if (!slept || rt::isCancelled()) co_return;
    // Locked only after the 30 s wait, so the wait never keeps the checker alive.
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->checkNow(false);
}

rt::Task<void> UpdateChecker::timedCheck(std::shared_ptr<UpdateChecker> self) { co_await self->checkNow(false); }

rt::Task<void> UpdateChecker::checkNow(bool manualTrigger) {
    // On the main strand this guard is enough: a timer tick or manual trigger during a check
    // returns at once.
    if (isChecking.get()) co_return;
    isChecking.set(true);
    lastCheckError.set(std::nullopt);

    ManifestOrMessage fetched = co_await fetchManifest();
    if (auto* message = std::get_if<std::string>(&fetched)) {
        lastCheckError.set(*message);
        isChecking.set(false);
        co_return;
    }
    const UpdateManifest manifest = std::get<UpdateManifest>(std::move(fetched));
    const double now = deps_.runtime.clock().wallSeconds();
    // Stored only after a successful fetch; a failed check keeps the previous time.
    lastCheckedAt.set(now);
    deps_.settings.defaults().set(settings::keys::updaterLastCheckTimestamp, now);

    bool offer = VersionCompare::isNewer(manifest.version, deps_.installedVersion());
    // A manual check ignores the skip and remind-later settings. With "2.1" skipped and a manifest
    // of "2.1", an automatic check offers nothing and a manual one offers it.
    if (offer && !manualTrigger) {
        const auto skipped = deps_.settings.defaults().object(settings::keys::updaterSkippedVersion);
        const std::string* skippedText = skipped ? skipped->getIf<std::string>() : nullptr;
        if (skippedText && *skippedText == manifest.version) offer = false;
        const auto remindAfter = deps_.settings.updaterRemindAfterDate();
        if (remindAfter && now < *remindAfter) offer = false;
    }
    if (!offer) {
        // Clearing withdraws any earlier offer, which the coordinator follows.
        available.set(std::nullopt);
        isChecking.set(false);
        co_return;
    }
    std::optional<std::string> notes = co_await fetchReleaseNotes(manifest);
    available.set(AvailableUpdate{manifest, std::move(notes), deps_.installedVersion()});
    isChecking.set(false);
}

rt::Task<UpdateChecker::ManifestOrMessage> UpdateChecker::fetchManifest() {
    const std::string base = deps_.manifestURL();
    // Whole seconds, floored: a clock of 1234.9 gives "_=1234". If the item cannot be appended,
    // the base address is used unchanged.
    const auto seconds = static_cast<long long>(std::floor(deps_.runtime.clock().wallSeconds()));
    platform::HttpRequest request;
    request.url = appendingQueryItem(base, "_", std::to_string(seconds)).value_or(base);
    request.timeout = kManifestTimeout;
    request.maxBodyBytes = kMaxDocumentBytes;
    platform::HttpResult result = co_await platform::perform(deps_.http, std::move(request));
    if (!result.ok()) {
        // An oversized body counts as malformed rather than as a network error.
        if (result.error == platform::HttpError::tooLarge) co_return std::string("Update manifest was malformed.");
        co_return transportMessage(result);
    }
    if (!result.response->isSuccess()) {
        co_return "Update server returned HTTP " + std::to_string(result.response->status) + ".";
    }
    std::string why;
    auto manifest = UpdateManifest::decode(result.response->body, why);
    // The decoder's reason in why is not shown; every decoding failure gives the same text.
    if (!manifest) co_return std::string("Update manifest was malformed.");
    co_return std::move(*manifest);
}

rt::Task<std::optional<std::string>> UpdateChecker::fetchReleaseNotes(const UpdateManifest& manifest) {
    // Without an absolute address no request is made.
    if (!manifest.releaseNotes || !isAbsoluteUrl(manifest.releaseNotes->url)) co_return std::nullopt;
    platform::HttpRequest request;
    request.url = manifest.releaseNotes->url;
    request.timeout = kNotesTimeout;
    request.maxBodyBytes = kMaxDocumentBytes;
    platform::HttpResult result = co_await platform::perform(deps_.http, std::move(request));
    if (!result.ok() || !result.response->isSuccess()) co_return std::nullopt;
    if (!rt::utf8::isValid(result.response->body)) co_return std::nullopt;
    co_return std::move(result.response->body);
}

}  // namespace halvane::update
