#pragma once
// UpdateCoordinator: the main-strand model of the update on offer. It folds what the checker publishes into
// one phase and carries out the user's decisions: install now, install when the program next quits, or
// drop the offer (later, skip).
//
// Phases: idle, checking, available(u), preparing(u), ready(p, u), failed(message, u?), installing. Offers
// from the checker move idle, checking and failed to available (and show the sheet); no offer moves
// available to idle; a check starting in idle makes it checking. Offers are ignored while available,
// preparing, ready or installing.
//
// installNow(): a package-managed or unbundled installation fails with its message; otherwise the update is
// prepared (or the ready one reused), the helper is started, the sheet hidden, visible windows closed,
// the preferences flushed, and the process ends with status 0 after 0.3 s, without the termination
// handlers. A helper that cannot start fails with the error's message, cleans the prepared update up and
// lets a later install on quit hand over.
// installOnQuit(): prepares (or reuses) and keeps the update for handleWillTerminate(), which starts the
// helper once; a failure there only cleans up.
// remindLater() / skipCurrentVersion(): store the remind-after date (now + 1 day) or the skipped version,
// then drop the offer: epoch + 1, everything prepared cleaned up (a download shared by ready and
// install-on-quit only once), phase idle, sheet hidden. A preparation that ends after a dismissal is
// discarded (its result cleaned up).
//
// An install request while the phase is preparing or installing returns at once (two quick requests would
// otherwise download twice and start two helpers).
//
// The program's end: unreleasedUpdates() lists the prepared updates the coordinator still answers for (the
// ready one, the one kept for the quit, those whose clean-up has not ended), except the one handed over to
// the helper; the UpdateSystem releases them once the runtime has shut down. A prepared update that was
// neither installed nor handed over is therefore never left attached when the program quits.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Subscription.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"
#include "update/UpdateChecker.hpp"
#include "update/UpdateDownloader.hpp"
#include "update/UpdateInstaller.hpp"

namespace halvane::update {

struct UpdatePhase {
    enum class Kind { idle, checking, available, preparing, ready, failed, installing };
    Kind kind = Kind::idle;
    std::optional<AvailableUpdate> update;    // available, preparing, ready, failed (optional there)
    std::optional<PreparedUpdate> prepared;   // ready
    std::string message;                      // failed

    static UpdatePhase idle() { return {}; }
    static UpdatePhase checking() { return {Kind::checking, {}, {}, {}}; }
    static UpdatePhase available(AvailableUpdate u) { return {Kind::available, std::move(u), {}, {}}; }
    static UpdatePhase preparing(AvailableUpdate u) { return {Kind::preparing, std::move(u), {}, {}}; }
    static UpdatePhase ready(PreparedUpdate p, AvailableUpdate u) { return {Kind::ready, std::move(u), std::move(p), {}}; }
    static UpdatePhase failed(std::string m, std::optional<AvailableUpdate> u) {
        return {Kind::failed, std::move(u), {}, std::move(m)};
    }
    static UpdatePhase installing() { return {Kind::installing, {}, {}, {}}; }

    // Same case, then: available/preparing/ready compare the updates (ready ignores the prepared update);
    // failed compares message and update; idle, checking, installing are always equal.
    bool operator==(const UpdatePhase& other) const;
};
const char* toString(UpdatePhase::Kind kind);

class UpdateCoordinator : public std::enable_shared_from_this<UpdateCoordinator> {
public:
    static constexpr std::chrono::milliseconds kExitDelay{300};
    static constexpr double kRemindLaterSeconds = 86400;
    // The refusal for a copy the system's package manager installed (InstallationKind::homebrewCask: the
    // Debian package's marker stands beside the bundle).
    static constexpr const char* kHomebrewMessage =
        "Use `sudo apt install --only-upgrade halvane` \u2014 this Halvane install is managed by the system's "
        "package manager.";
    static constexpr const char* kUnbundledMessage = "In-app updates require a packaged build of Halvane.";

    struct Dependencies {
        rt::Runtime& runtime;
        settings::SettingsStore& settings;
        std::shared_ptr<UpdateChecker> checker;
        UpdatePreparer& preparer;
        HelperLauncher& launcher;
        InstallationKind installationKind;
        std::function<void()> closeVisibleWindows = [] {};
        std::function<void(int status)> exitProcess;  // default: flush the preferences, then _Exit
    };

    static std::shared_ptr<UpdateCoordinator> make(Dependencies deps);

    rt::Published<UpdatePhase> phase{UpdatePhase::idle()};
    rt::Published<bool> isSheetPresented{false};

    void presentSheet();
    std::optional<AvailableUpdate> activeUpdate() const;
    rt::Task<void> installNow();
    rt::Task<void> installOnQuit();
    void remindLater();
    void skipCurrentVersion();
    void handleWillTerminate();

    UpdateChecker& checker() const { return *deps_.checker; }
    InstallationKind installationKind() const { return deps_.installationKind; }
    bool hasUpdatePreparedForQuit() const { return preparedForOnQuit_.has_value(); }
    std::vector<PreparedUpdate> unreleasedUpdates() const;

private:
    explicit UpdateCoordinator(Dependencies deps);
    void wire();
    std::optional<AvailableUpdate> currentAvailableUpdate() const;
    rt::Task<std::optional<PreparedUpdate>> ensurePrepared(AvailableUpdate update);
    void dismissCurrentOffer();
    void cleanUpLater(PreparedUpdate prepared);
    static rt::Task<void> cleanUpTask(std::shared_ptr<UpdateCoordinator> self, std::uint64_t id, PreparedUpdate prepared);
    bool busy() const;

    Dependencies deps_;
    std::optional<PreparedUpdate> preparedForOnQuit_;
    std::optional<PreparedUpdate> handedOver_;  // started the helper with it: the helper detaches it
    std::vector<std::pair<std::uint64_t, PreparedUpdate>> cleaningUp_;  // clean-ups started, not ended
    std::uint64_t lastCleanUp_ = 0;
    bool didInstallOnQuit_ = false;
    int offerEpoch_ = 0;
    // The cancellation token of the preparation under way, if any: dismissing the offer cancels it, so a
    // download or checksum the user no longer wants stops instead of running to its end.
    rt::CancelToken preparation_;
    rt::Subscription availableSubscription_;
    rt::Subscription checkingSubscription_;
    rt::Timer exitTimer_;
};

}  // namespace halvane::update
