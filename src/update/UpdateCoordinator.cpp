/*
 * Drives the update flow as a phase machine. It follows the checker's published offer and checking
 * flag, prepares the download through the preparer, and launches the helper either at once or when
 * the program terminates. It tracks each prepared image until it is handed to the helper or
 * cleaned up. offerEpoch_ marks preparations that finish after their offer was dismissed, and
 * preparation_ lets a dismissal cancel one that is still running. handedOver_, preparedForOnQuit_
 * and cleaningUp_ together let unreleasedUpdates name the images still attached.
 */
#include "update/UpdateCoordinator.hpp"

#include <cstdlib>
#include <utility>

#include "settings/SettingsKeys.hpp"

namespace halvane::update {

using Kind = UpdatePhase::Kind;

// Only the fields that matter for the kind are compared; idle, checking and installing are equal
// by kind alone.
bool UpdatePhase::operator==(const UpdatePhase& other) const {
    if (kind != other.kind) return false;
    switch (kind) {
        case Kind::available:
        case Kind::preparing:
        case Kind::ready: return update == other.update;
        case Kind::failed: return message == other.message && update == other.update;
        default: return true;
    }
}

const char* toString(UpdatePhase::Kind kind) {
    switch (kind) {
        case Kind::idle: return "idle";
        case Kind::checking: return "checking";
        case Kind::available: return "available";
        case Kind::preparing: return "preparing";
        case Kind::ready: return "ready";
        case Kind::failed: return "failed";
        case Kind::installing: return "installing";
    }
    // Reached only for a value outside the enumerators.
    return "idle";
}

std::shared_ptr<UpdateCoordinator> UpdateCoordinator::make(Dependencies deps) {
    // wire() runs after the shared_ptr owns the object, because weak_from_this is empty inside the
    // constructor.
    auto coordinator = std::shared_ptr<UpdateCoordinator>(new UpdateCoordinator(std::move(deps)));
    coordinator->wire();
    return coordinator;
}

UpdateCoordinator::UpdateCoordinator(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.exitProcess) {
        settings::SettingsStore& settings = deps_.settings;
        deps_.exitProcess = [&settings](int status) {
            settings.defaults().flush();  // the process ends without its usual exit path
            std::_Exit(status);
        };
    }
}

void UpdateCoordinator::wire() {
    std::weak_ptr<UpdateCoordinator> weak = weak_from_this();
    rt::Strand& main = deps_.runtime.mainStrand();
    availableSubscription_ =
        deps_.checker->available.stream().receiveOn(main).sink([weak](const std::optional<AvailableUpdate>& offer) {
            auto self = weak.lock();
            if (!self) return;
            const Kind k = self->phase.get().kind;
            // A withdrawn offer resets only the available phase; preparing, ready and failed stay
            // as they are.
            if (!offer) {
                if (k == Kind::available) self->phase.set(UpdatePhase::idle());
                return;
            }
            // A new offer replaces only idle, checking or failed, so a preparation, ready image or
            // install is never disturbed.
            if (k == Kind::idle || k == Kind::checking || k == Kind::failed) {
                self->phase.set(UpdatePhase::available(*offer));
                self->isSheetPresented.set(true);
            }
        });
    checkingSubscription_ = deps_.checker->isChecking.stream().receiveOn(main).sink([weak](bool checking) {
        auto self = weak.lock();
        if (self && checking && self->phase.get().kind == Kind::idle) self->phase.set(UpdatePhase::checking());
    });
}

std::optional<AvailableUpdate> UpdateCoordinator::activeUpdate() const {
    const UpdatePhase& p = phase.get();
    switch (p.kind) {
        case Kind::available:
        case Kind::preparing:
        case Kind::ready:
        case Kind::failed: return p.update;
        default: return std::nullopt;
    }
}

std::optional<AvailableUpdate> UpdateCoordinator::currentAvailableUpdate() const {
    const Kind k = phase.get().kind;
    // These phases carry no update, so the checker's current offer is used instead.
    if (k == Kind::idle || k == Kind::checking || k == Kind::installing) return deps_.checker->available.get();
    return activeUpdate();
}

void UpdateCoordinator::presentSheet() {
    if (currentAvailableUpdate()) isSheetPresented.set(true);
}

bool UpdateCoordinator::busy() const {
    const Kind k = phase.get().kind;
    return k == Kind::preparing || k == Kind::installing;
}

rt::Task<std::optional<PreparedUpdate>> UpdateCoordinator::ensurePrepared(AvailableUpdate update) {
    {
        const UpdatePhase& current = phase.get();
        // Already prepared for this same update: the ready image is reused without downloading
        // again.
        if (current.kind == Kind::ready && current.update == update) co_return current.prepared;
    }
    // Captured before the await; dismissCurrentOffer increments it, so a different value
    // afterwards means the result is stale.
    const int epoch = offerEpoch_;
    phase.set(UpdatePhase::preparing(update));
    const rt::CancelToken token = rt::currentCancelToken();
    preparation_ = token;
    std::optional<PreparedUpdate> prepared = co_await deps_.preparer.prepare(update.manifest);
    // Reset only if still ours, because a later ensurePrepared may have replaced the token.
    if (preparation_ == token) preparation_.reset();
    if (!prepared) {
        // Dismissed meanwhile: the phase is already idle, so no failure is shown.
        if (offerEpoch_ != epoch) co_return std::nullopt;
        phase.set(UpdatePhase::failed(deps_.preparer.lastError().value_or("Download failed."), update));
        co_return std::nullopt;
    }
    if (offerEpoch_ != epoch) {
        // A result that arrived after dismissal is detached and deleted in the background.
        cleanUpLater(*prepared);
        co_return std::nullopt;
    }
    phase.set(UpdatePhase::ready(*prepared, update));
    co_return prepared;
}

rt::Task<void> UpdateCoordinator::installNow() {
    if (busy()) co_return;
    auto update = currentAvailableUpdate();
    if (!update) co_return;
    if (deps_.installationKind == InstallationKind::homebrewCask) {
        phase.set(UpdatePhase::failed(kHomebrewMessage, update));
        co_return;
    }
    if (deps_.installationKind == InstallationKind::unbundled) {
        phase.set(UpdatePhase::failed(kUnbundledMessage, update));
        co_return;
    }
    auto self = shared_from_this();  // the process may drop every other owner meanwhile
    std::optional<PreparedUpdate> prepared = co_await ensurePrepared(*update);
    if (!prepared) co_return;
    phase.set(UpdatePhase::installing());
    // Set before launching, so handleWillTerminate during the coming exit does nothing. The
    // on-quit copy is dropped because this install replaces it.
    didInstallOnQuit_ = true;
    preparedForOnQuit_.reset();
    if (auto error = deps_.launcher.launchHelper(*prepared)) {
        didInstallOnQuit_ = false;
        // (A task that goes away during this clean-up still releases the image: the detach is waited for.)
        phase.set(UpdatePhase::failed(error->message(), update));
        // The helper did not start, so nobody else will release the image; it is released here.
        co_await deps_.preparer.cleanup(*prepared);
        co_return;
    }
    // The helper now owns the image, so unreleasedUpdates leaves it out.
    handedOver_ = prepared;
    isSheetPresented.set(false);
    deps_.closeVisibleWindows();
    auto exit = deps_.exitProcess;
    // The exit runs kExitDelay later on the main strand; the function is copied into the timer.
    exitTimer_ = rt::Scheduler::oneShot(deps_.runtime.mainStrand(), kExitDelay, [exit] { exit(0); });
}

rt::Task<void> UpdateCoordinator::installOnQuit() {
    if (busy()) co_return;
    auto update = currentAvailableUpdate();
    if (!update) co_return;
    // Other installation kinds quietly do nothing here, whereas installNow reports a failure.
    if (deps_.installationKind != InstallationKind::appBundle) co_return;
    auto self = shared_from_this();
    std::optional<PreparedUpdate> prepared = co_await ensurePrepared(*update);
    if (!prepared) co_return;
    // Kept until handleWillTerminate launches it, or a dismissal cleans it up.
    preparedForOnQuit_ = prepared;
    isSheetPresented.set(false);
}

void UpdateCoordinator::remindLater() {
    deps_.settings.setUpdaterRemindAfterDate(deps_.runtime.clock().wallSeconds() + kRemindLaterSeconds);
    dismissCurrentOffer();
}

void UpdateCoordinator::skipCurrentVersion() {
    auto update = currentAvailableUpdate();
    if (!update) return;
    deps_.settings.defaults().set(settings::keys::updaterSkippedVersion, update->manifest.version);
    dismissCurrentOffer();
}

void UpdateCoordinator::dismissCurrentOffer() {
    ++offerEpoch_;
    // Cancelling the running preparation, together with the epoch bump, makes any result it still
    // produces get cleaned up instead of shown.
    if (auto token = std::exchange(preparation_, nullptr)) token->cancel();
    const UpdatePhase& current = phase.get();
    if (current.kind == Kind::ready && current.prepared) {
        cleanUpLater(*current.prepared);
        // installOnQuit stores the ready image itself, so the on-quit copy is usually the same
        // download; sameDownload keeps it from being cleaned up twice.
        if (preparedForOnQuit_ && !preparedForOnQuit_->sameDownload(*current.prepared)) cleanUpLater(*preparedForOnQuit_);
    } else if (preparedForOnQuit_) {
        cleanUpLater(*preparedForOnQuit_);
    }
    preparedForOnQuit_.reset();
    phase.set(UpdatePhase::idle());
    isSheetPresented.set(false);
}

void UpdateCoordinator::handleWillTerminate() {
    // installNow already launched the helper, or termination was handled once before.
    if (didInstallOnQuit_) return;
    if (!preparedForOnQuit_) return;
    didInstallOnQuit_ = true;
    // A returned error means the helper did not start, so the image is cleaned up; otherwise the
    // helper owns it.
    if (deps_.launcher.launchHelper(*preparedForOnQuit_)) {
        cleanUpLater(*preparedForOnQuit_);
    } else {
        handedOver_ = preparedForOnQuit_;
    }
}

std::vector<PreparedUpdate> UpdateCoordinator::unreleasedUpdates() const {
    std::vector<PreparedUpdate> out;
    auto add = [&](const PreparedUpdate& p) {
        // An image handed to the helper, or one already listed under the same file or mount point,
        // is skipped.
        if (handedOver_ && handedOver_->sameDownload(p)) return;
        for (const auto& listed : out) {
            if (listed.sameDownload(p)) return;
        }
        out.push_back(p);
    };
    const UpdatePhase& current = phase.get();
    if (current.kind == Kind::ready && current.prepared) add(*current.prepared);
    if (preparedForOnQuit_) add(*preparedForOnQuit_);
    for (const auto& [id, p] : cleaningUp_) add(p);
    return out;
}

void UpdateCoordinator::cleanUpLater(PreparedUpdate prepared) {
    // Ids start at 1 and each entry stays until its cleanup ends, so images still being detached
    // are reported as unreleased.
    const std::uint64_t id = ++lastCleanUp_;
    cleaningUp_.emplace_back(id, prepared);
    // The task holds the coordinator strongly, so it lives until the cleanup finishes.
    rt::spawn(deps_.runtime.mainStrand(), cleanUpTask(shared_from_this(), id, std::move(prepared)));
}

rt::Task<void> UpdateCoordinator::cleanUpTask(std::shared_ptr<UpdateCoordinator> self, std::uint64_t id, PreparedUpdate prepared) {
    co_await self->deps_.preparer.cleanup(std::move(prepared));
    std::erase_if(self->cleaningUp_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace halvane::update
