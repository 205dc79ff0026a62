/*
 * Builds the application over simulated backends and in-memory defaults, then gives
 * settings-window tests the pieces they check and the services the window needs. SetUp seeds the
 * defaults, builds the app, waits on virtual time until it has started, and only then builds the
 * calibration over the app's display view model and head-motion tracker. services() bundles these,
 * with the recording coordinator and the scripted chooser, into the struct the window is built
 * from. open() makes the window lazily and reuses it, and TearDown takes everything down in the
 * reverse order.
 */
#pragma once
// The settings window's tests run over the application's services on the simulated desk (software dimming
// off, Manual active), with a coordinator that records what the tabs tell it. The checks read the
// settings store, the notification centre, the hot-key manager and the recording coordinator.

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/TempFolder.hpp"
#include "ui/settings/AppChooser.hpp"
#include "ui/settings/SensorsCalibration.hpp"
#include "ui/settings/SettingsServices.hpp"
#include "ui/settings/SettingsWindow.hpp"

namespace halvane::ui::testing {

// Each notification appends a fixed tag in call order, so a test can compare the whole vector,
// repeats included.
class RecordingCoordinator final : public SettingsCoordinator {
public:
    void notifyFloorsChanged() override { calls.push_back("floors"); }
    void notifyDisplayConfigChanged() override { calls.push_back("displayConfig"); }
    void forceAllActive() override { calls.push_back("forceAllActive"); }
    void notifySoftwareDimmingChanged() override { calls.push_back("softwareDimming"); }
    std::vector<std::string> calls;
};

// Answers the identities a test queues, one per choice; runs `during` inside the choice (as a nested loop
// would run other events).
class ScriptedAppChooser final : public AppChooser {
public:
    std::optional<std::string> chooseApplication(QWidget*) override {
        // The count grows on every call, even when no answer is left, and `during` runs before the
        // answer is taken.
        ++asked;
        if (during) during();
        if (answers.empty()) return std::nullopt;
        auto answer = answers.front();
        // Answers are used first in, first out, each once; a queued nullopt and an empty queue
        // both give nullopt.
        answers.erase(answers.begin());
        return answer;
    }
    AppLabel label(const std::string& identity) const override {
        // Only this identity gets a readable name; any other is labelled with its identity string,
        // and no label has an icon.
        if (identity == "org.example.editor") return {QStringLiteral("Editor"), {}};
        return {QString::fromStdString(identity), {}};
    }
    std::vector<std::optional<std::string>> answers;
    std::function<void()> during;
    int asked = 0;
};

// Every display (but those a test leaves screenless) is shown on the offscreen platform's one screen, so
// calibration windows open for each.
class PrimaryScreenForEveryDisplay final : public CalibrationScreens {
public:
    std::optional<std::string> screenOf(platform::DisplayID display) const override {
        QScreen* screen = QGuiApplication::primaryScreen();
        // No screen when the platform has no primary screen or the test put the display in
        // `screenless`; otherwise every display maps to the same screen name.
        if (!screen || screenless.contains(display)) return std::nullopt;
        return screen->name().toStdString();
    }
    std::set<platform::DisplayID> screenless;
};

class SettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The scoped override is made over the updates_ folder first and reset last in TearDown,
        // after the app is gone.
        tmpdir_.emplace(updates_.path());
        // Written before the app is built, so they are already in the store when it starts.
        defaults_->set(settings::keys::softwareDimmingEnabled, false);
        defaults_->set(settings::keys::activePreset, std::string("manual"));
        app_ = std::make_unique<app::OrlinApp>(
            runtime_, sim_.backends(),
            app::OrlinApp::Environment{.settings = settings_,
                                       .telemetry = telemetry_,
                                       .baselines = baselines_,
                                       .notifications = notifications_,
                                       .identity = identity_,
                                       .getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; },
                                       .trace = {}});
        // Waits up to 10 seconds of virtual time; if the app never starts, SetUp stops here,
        // calibration_ stays null and services() hands the window no calibration.
        ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, std::chrono::seconds(10)));
        auto screens = std::make_unique<PrimaryScreenForEveryDisplay>();
        // The non-owning pointer is taken before ownership moves into the calibration, so it is
        // valid only while calibration_ lives.
        screens_ = screens.get();
        calibration_ = std::make_unique<ProgramCalibration>(app_->displayManagerViewModel().shared_from_this(),
                                                            &app_->headMotionTracker(), settings_,
                                                            sim_.backends().displays.get(), std::move(screens));
    }
    void TearDown() override {
        // Reverse of construction: the window, which was built from services pointing into the app
        // and calibration, goes first, and runtime jobs stop before the app is destroyed.
        window_.reset();
        calibration_.reset();
        runtime_.shutdown();
        app_.reset();
        tmpdir_.reset();
    }

    SettingsServices services() {
        // A fresh struct on every call, so a test may change a field (such as the update
        // coordinator) before building its own window.
        return SettingsServices{.runtime = runtime_,
                                .settings = settings_,
                                .notifications = notifications_,
                                .displayManager = app_->displayManagerViewModel().shared_from_this(),
                                .coordinator = coordinator_,
                                .hotkeys = app_->hotkeyManager(),
                                .keyNames = *sim_.hotkeys,
                                .windowFocusTracker = &app_->windowFocusTracker(),
                                .dayNightMonitor = &app_->dayNightMonitor(),
                                .launchAtLogin = &app_->launchAtLogin(),
                                .appearance = nullptr,
                                .apps = &chooser_,
                                .headMotionTracker = &app_->headMotionTracker(),
                                .alsSensor = &app_->alsSensor(),
                                .cursorTracker = &app_->cursorTracker(),
                                .gazeClassifier = &app_->gazeClassifier(),
                                .gazeZoneClassifier = &app_->gazeZoneClassifier(),
                                .attentionMonitor = &app_->attentionMonitor(),
                                .calibration = calibration_ ? &calibration_->service() : nullptr};
    }
    SettingsWindow& open() {
        // The window is made only once; a window a test already put in window_ is shown as it is.
        if (!window_) window_ = std::make_unique<SettingsWindow>(services());
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        window_->activateWindow();
        QApplication::setActiveWindow(window_.get());
        return *window_;
    }
    // Lets posted tasks and deferred deletions run.
    void settle() {
        // Runtime jobs run first because they may post Qt events; objects passed to deleteLater
        // are destroyed only by the explicit DeferredDelete send, not by processEvents outside an
        // event loop.
        runtime_.advance(std::chrono::seconds(2));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    display::DisplayManagerViewModel& vm() { return app_->displayManagerViewModel(); }
    // The widget under `root` whose accessible name is `name` (as a screen reader finds it).
    template <typename W>
    static std::vector<W*> all(QWidget* root) {
        // Every descendant of type W, in findChildren order, whether visible or not.
        std::vector<W*> out;
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if (W* w = dynamic_cast<W*>(child)) out.push_back(w);
        }
        return out;
    }
    template <typename W = QWidget>
    static W* named(QWidget* root, const QString& name) {
        // The kit's classes carry no meta-object of their own: cast each widget.
        for (QWidget* child : root->findChildren<QWidget*>()) {
            W* w = dynamic_cast<W*>(child);
            // The first match visible to root wins; hidden widgets with the name are skipped, and
            // nullptr means none matched.
            if (w && w->accessibleName() == name && w->isVisibleTo(root)) return w;
        }
        return nullptr;
    }

    // Members are built in declaration order: the runtime before sim_, and defaults_ before
    // settings_, telemetry_ and identity_, which all take *defaults_.
    rt::VirtualRuntime runtime_;
    app::SimBackends sim_{runtime_};
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    settings::TelemetryHealth telemetry_{*defaults_};
    display::GammaBaselineStore baselines_;
    rt::NotificationCenter notifications_;
    diagnostics::DeviceIdentity identity_{*defaults_, {}};
    // Declared before tmpdir_, so the folder is made before the override is emplaced over its path
    // and outlives it.
    halvane::testing::TempFolder updates_{"halvane-settings-updates"};
    std::optional<halvane::testing::ScopedTmpdir> tmpdir_;
    std::unique_ptr<app::OrlinApp> app_;
    // The program's calibration over the desk (the step windows open on the one offscreen screen).
    std::unique_ptr<ProgramCalibration> calibration_;
    PrimaryScreenForEveryDisplay* screens_ = nullptr;
    // Passed by reference in services(), so any window made from them reports into this one
    // vector.
    RecordingCoordinator coordinator_;
    ScriptedAppChooser chooser_;
    std::unique_ptr<SettingsWindow> window_;
};

}  // namespace halvane::ui::testing
