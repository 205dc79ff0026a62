#pragma once
// UpdateChecker: finds out whether a newer version is published. Main strand only.
//
// start(): stop(), then, for an application-bundle installation with "updaterAutoCheckEnabled" on, a first
// automatic check 30 s later and an automatic check every 24 hours after start() (the 24-hour timer is
// independent of the first check). stop() cancels both; a running check goes on.
//
// checkNow(manual): returns at once while a check runs. Otherwise sets isChecking, clears lastCheckError,
// fetches the manifest (GET, 15 s, with a query item "_" = the current whole seconds since 1970 appended),
// and on failure publishes the message and ends. On success it stores the check time
// ("updaterLastCheckTimestamp", lastCheckedAt), then publishes no offer when the version is not newer than
// the installed one or, for an automatic check, when it is the skipped version (exact string) or a
// remind-later time lies ahead; else it fetches the release notes (GET, 10 s; any failure, a non-2xx status
// or text that is not UTF-8 gives none) and publishes the offer. isChecking goes false last.
//
// A manifest or notes body above kMaxDocumentBytes is refused (a manifest then counts as malformed) so a
// misbehaving server cannot make the program hold an unbounded body.
//
// The published values notify on every assignment. The checker must be held by a shared_ptr (make()):
// its timers and first-check task hold it weakly.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/Http.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"
#include "update/UpdateManifest.hpp"
#include "update/UpdaterConfig.hpp"

namespace halvane::update {

class UpdateChecker : public std::enable_shared_from_this<UpdateChecker> {
public:
    static constexpr std::chrono::seconds kFirstCheckDelay{30};
    static constexpr std::chrono::hours kCheckInterval{24};
    static constexpr std::chrono::seconds kManifestTimeout{15};
    static constexpr std::chrono::seconds kNotesTimeout{10};
    static constexpr std::uint64_t kMaxDocumentBytes = 4 * 1024 * 1024;

    struct Dependencies {
        rt::Runtime& runtime;
        platform::Http& http;
        settings::SettingsStore& settings;
        std::function<InstallationKind()> installationKind = [] { return InstallationKinds::current(); };
        std::function<std::string()> installedVersion = [] { return InstalledVersion::shortVersion(); };
        std::function<std::string()> manifestURL = [] { return UpdaterConfig::manifestURL(); };
    };

    static std::shared_ptr<UpdateChecker> make(Dependencies deps);

    rt::Published<std::optional<AvailableUpdate>> available{std::nullopt, rt::PublishMode::everyAssignment};
    rt::Published<bool> isChecking{false, rt::PublishMode::everyAssignment};
    rt::Published<std::optional<std::string>> lastCheckError{std::nullopt, rt::PublishMode::everyAssignment};
    rt::Published<std::optional<double>> lastCheckedAt{std::nullopt, rt::PublishMode::everyAssignment};

    void start();
    void stop();
    rt::Task<void> checkNow(bool manualTrigger);

    bool isArmed() const { return firstCheck_.valid() || autoCheckTimer_.isActive(); }

private:
    explicit UpdateChecker(Dependencies deps);
    using ManifestOrMessage = std::variant<UpdateManifest, std::string>;
    rt::Task<ManifestOrMessage> fetchManifest();
    rt::Task<std::optional<std::string>> fetchReleaseNotes(const UpdateManifest& manifest);
    static rt::Task<void> firstCheck(std::weak_ptr<UpdateChecker> weak);
    static rt::Task<void> timedCheck(std::shared_ptr<UpdateChecker> self);

    Dependencies deps_;
    rt::TaskHandle firstCheck_;
    rt::Timer autoCheckTimer_;
};

}  // namespace halvane::update
