#pragma once
// The first-run window's tests run over the application's services on the simulated desk (software dimming
// off, Manual active, an empty preferences store), with the window controller wired to the application's
// start-up as the program wires it. The coordinator the steps call records each call and forwards it to the
// program's coordinator. Checks read the settings store, the recording coordinator, the notification
// centre and the simulated head tracker.

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/TempFolder.hpp"
#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/onboarding/OnboardingWindowController.hpp"
#include "ui/settings/SensorsCalibration.hpp"

namespace halvane::ui::testing {

class RecordingOnboardingCoordinator final : public OnboardingCoordinator {
public:
    void notifyFloorsChanged() override {
        calls.push_back("floors");
        if (forward) forward->notifyFloorsChanged();
    }
    void notifyDisplayConfigChanged() override {
        calls.push_back("displayConfig");
        if (forward) forward->notifyDisplayConfigChanged();
    }
    void forceAllActive() override {
        calls.push_back("forceAllActive");
        if (forward) forward->forceAllActive();
    }
    void notifyDisplaysReconfigured() override {
        calls.push_back("displaysReconfigured");
        if (forward) forward->notifyDisplaysReconfigured();
    }
    std::vector<std::string> calls;
    OnboardingCoordinator* forward = nullptr;
};

// Every display is shown on the offscreen platform's one screen, so calibration windows open for each.
class EveryDisplayOnThePrimaryScreen final : public CalibrationScreens {
public:
    std::optional<std::string> screenOf(platform::DisplayID) const override {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return std::nullopt;
        return screen->name().toStdString();
    }
};

class OnboardingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        tmpdir_.emplace(updates_.path());
        defaults_->set(settings::keys::softwareDimmingEnabled, false);
        defaults_->set(settings::keys::activePreset, std::string("manual"));
    }
    void TearDown() override {
        stop();
        tmpdir_.reset();
    }

    // A start of the program: the application and the window controller, the start-up run to its end
    // (unless `wait` is false). `alerts`: the desk's alert boxes in place of the simulated ones.
    void start(bool wait = true, std::shared_ptr<platform::Alerts> alerts = nullptr) {
        runtime_ = std::make_unique<rt::VirtualRuntime>();
        sim_ = std::make_unique<app::SimBackends>(*runtime_);
        app::Backends backends = sim_->backends();
        if (alerts) backends.alerts = std::move(alerts);
        app_ = std::make_unique<app::OrlinApp>(
            *runtime_, std::move(backends),
            app::OrlinApp::Environment{.settings = settings_,
                                       .telemetry = telemetry_,
                                       .baselines = baselines_,
                                       .notifications = notifications_,
                                       .identity = identity_,
                                       .getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; },
                                       .trace = {}});
        adapter_ = std::make_unique<OnboardingCoordinatorAdapter>(app_->coordinator(),
                                                                  app_->displayManagerViewModel().shared_from_this());
        coordinator_.forward = adapter_.get();
        calibration_ = std::make_unique<ProgramCalibration>(app_->displayManagerViewModel().shared_from_this(),
                                                            &app_->headMotionTracker(), settings_,
                                                            sim_->backends().displays.get(),
                                                            std::make_unique<EveryDisplayOnThePrimaryScreen>());
        controller_ = std::make_unique<OnboardingWindowController>(
            services(), OnboardingWindowController::Activation{
                            .policy = [this] { return policy_; },
                            .setPolicy = [this](ActivationPolicy policy) { policy_ = policy; },
                        });
        app_->setOnboardingPresenter([this] { controller_->present(); });
        if (!wait) return;
        ASSERT_TRUE(runtime_->runUntil([&] { return app_->isStarted(); }, std::chrono::seconds(10)));
        settle();
    }
    // The program ends: the windows go with it (no close), then the services and the run's runtime.
    void stop() {
        if (!app_) return;
        controller_.reset();
        calibration_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runtime_->shutdown();
        app_.reset();
        adapter_.reset();
        coordinator_.forward = nullptr;
        sim_.reset();
        runtime_.reset();
    }

    OnboardingServices services() {
        return OnboardingServices{.runtime = *runtime_,
                                  .settings = settings_,
                                  .notifications = notifications_,
                                  .displayManager = app_->displayManagerViewModel().shared_from_this(),
                                  .coordinator = coordinator_,
                                  .windowFocusTracker = &app_->windowFocusTracker(),
                                  .headMotionTracker = &app_->headMotionTracker(),
                                  .accessibility = sim_->backends().accessibility.get(),
                                  .displayServer = sim_->backends().displays.get(),
                                  .calibration = &calibration_->service(),
                                  .desktopAccess = sim_->desktopAccess.get(),
                                  .overlays = sim_->overlays.get()};
    }

    QWidget* window() const { return controller_ ? controller_->window() : nullptr; }
    OnboardingView* view() const { return controller_ ? controller_->view() : nullptr; }
    bool completed() const { return settings_.hasCompletedOnboarding(); }

    // The window on screen, active, with the keyboard.
    void focusWindow() {
        ASSERT_NE(window(), nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        window()->activateWindow();
        QApplication::setActiveWindow(window());
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window();
        QTest::keyClick(target, key, modifiers);
        settle();
    }
    // Lets posted tasks, the cross-fade and deferred deletions run.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            runtime_->advance(std::chrono::milliseconds(400));
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    display::DisplayManagerViewModel& vm() { return app_->displayManagerViewModel(); }

    template <typename W>
    static std::vector<W*> all(QWidget* root) {
        std::vector<W*> out;
        if (!root) return out;
        for (QWidget* child : root->findChildren<QWidget*>()) {
            if (W* w = dynamic_cast<W*>(child); w && w->isVisibleTo(root)) out.push_back(w);
        }
        return out;
    }
    // The visible widget under `root` whose accessible name is `name` (as a screen reader finds it).
    template <typename W = QWidget>
    static W* named(QWidget* root, const QString& name) {
        if (!root) return nullptr;
        for (QWidget* child : root->findChildren<QWidget*>()) {
            W* w = dynamic_cast<W*>(child);
            if (w && w->accessibleName() == name && w->isVisibleTo(root)) return w;
        }
        return nullptr;
    }
    // The accessible names of the window's Tab chain from the focus widget, once round.
    std::vector<QString> tabChain() {
        std::vector<QString> names;
        QWidget* first = QApplication::focusWidget();
        if (!first) return names;
        QWidget* current = first;
        for (int i = 0; i < 40; ++i) {
            names.push_back(current->accessibleName());
            QTest::keyClick(current, Qt::Key_Tab);
            QCoreApplication::processEvents();
            current = QApplication::focusWidget();
            if (!current || current == first) break;
        }
        return names;
    }

    // Made anew by each start (a program's run).
    std::unique_ptr<rt::VirtualRuntime> runtime_;
    std::unique_ptr<app::SimBackends> sim_;
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    settings::TelemetryHealth telemetry_{*defaults_};
    display::GammaBaselineStore baselines_;
    rt::NotificationCenter notifications_;
    diagnostics::DeviceIdentity identity_{*defaults_, {}};
    halvane::testing::TempFolder updates_{"halvane-onboarding-updates"};
    std::optional<halvane::testing::ScopedTmpdir> tmpdir_;
    std::unique_ptr<app::OrlinApp> app_;
    std::unique_ptr<OnboardingCoordinatorAdapter> adapter_;
    RecordingOnboardingCoordinator coordinator_;
    ActivationPolicy policy_ = ActivationPolicy::accessory;
    std::unique_ptr<ProgramCalibration> calibration_;
    std::unique_ptr<OnboardingWindowController> controller_;
};

}  // namespace halvane::ui::testing
