#pragma once
// What the desktop access and displays pages' tests share: the application started over the simulated desk
// on the virtual runtime with an in-memory store, the page's services over it with a coordinator that
// records what the page asks and passes a display rescan on to the application's coordinator, and a
// page shown on its own at the window's content size.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <QWidget>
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
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/onboarding/OnboardingChrome.hpp"
#include "ui/onboarding/OnboardingServices.hpp"
#include "ui/onboarding/OnboardingView.hpp"

namespace halvane::ui::testing {

class RecordingStepCoordinator final : public OnboardingCoordinator {
public:
    explicit RecordingStepCoordinator(std::function<void()> rescan) : rescan_(std::move(rescan)) {}
    void notifyFloorsChanged() override { calls.push_back("floors"); }
    void notifyDisplayConfigChanged() override { calls.push_back("displayConfig"); }
    void forceAllActive() override { calls.push_back("forceAllActive"); }
    void notifyDisplaysReconfigured() override {
        calls.push_back("displaysReconfigured");
        if (rescan_) rescan_();
    }
    std::vector<std::string> calls;

private:
    std::function<void()> rescan_;
};

class StepDesk : public ::testing::Test {
protected:
    void SetUp() override {
        tmpdir_.emplace(updates_.path());
        defaults_->set(settings::keys::softwareDimmingEnabled, false);
        defaults_->set(settings::keys::activePreset, std::string("manual"));
        // The first-run window is not what these tests look at.
        defaults_->set("hasCompletedOnboarding", true);
    }
    void startApp() {
        app_ = std::make_unique<app::OrlinApp>(
            runtime_, sim_.backends(),
            app::OrlinApp::Environment{.settings = settings_,
                                       .telemetry = telemetry_,
                                       .baselines = baselines_,
                                       .notifications = notifications_,
                                       .identity = identity_,
                                       .getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; },
                                       .trace = {}});
        ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, std::chrono::seconds(10)));
        ASSERT_TRUE(runtime_.runUntil([&] { return vm().displays.value().size() == 3; }, std::chrono::seconds(10)));
    }
    void TearDown() override {
        page_.reset();
        runtime_.shutdown();
        app_.reset();
        tmpdir_.reset();
    }

    display::DisplayManagerViewModel& vm() { return app_->displayManagerViewModel(); }

    OnboardingServices services() {
        return OnboardingServices{.runtime = runtime_,
                                  .settings = settings_,
                                  .notifications = notifications_,
                                  .displayManager = vm().shared_from_this(),
                                  .coordinator = coordinator_,
                                  .windowFocusTracker = &app_->windowFocusTracker(),
                                  .headMotionTracker = &app_->headMotionTracker(),
                                  .accessibility = sim_.accessibility.get(),
                                  .displayServer = sim_.desk->server.get(),
                                  .desktopAccess = sim_.desktopAccess.get(),
                                  .overlays = sim_.overlays.get()};
    }

    // Shows `page` at the window's content size above the footer, as the active window.
    void show(std::unique_ptr<OnboardingStepView> page) {
        page_ = std::move(page);
        page_->resize(540, 490);
        page_->show();
        page_->activateWindow();
        QApplication::processEvents();
        page_->stepAppeared();
    }

    // The whole first-run window's content walked to its `presses`-th step with "Continue", past the
    // cross-fade, saved at twice its size as <renders>/onboarding/<name>-<dark|light>.png.
    void render(int presses, const QString& name, const std::function<void()>& before = {}) {
        for (Appearance a : {Appearance::dark, Appearance::light}) {
            setAppearance(a);
            OnboardingView view(services(), [] {});
            view.resize(OnboardingView::kWidth, OnboardingView::kHeight);
            view.show();
            for (int i = 0; i < presses; ++i) {
                QTest::mouseClick(view.primaryButton(), Qt::LeftButton);
                runtime_.advance(std::chrono::seconds(1));
                QApplication::processEvents();
            }
            if (before) before();
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            QApplication::processEvents();
            const QString file = name + (isDark() ? "-dark" : "-light");
            ASSERT_TRUE(fakes::saveRender(view, "onboarding", file)) << file.toStdString();
        }
        setAppearance(Appearance::dark);
    }

    // Lets the tasks started meanwhile run and the page see what they published.
    void settle() {
        runtime_.runUntilIdle();
        QApplication::processEvents();
    }

    // The page's widgets of type W that show, in creation order.
    template <class W>
    std::vector<W*> visible() const {
        std::vector<W*> out;
        // The kit's widgets carry no meta-object of their own: findChildren<W> would match any widget.
        for (QWidget* child : page_->findChildren<QWidget*>()) {
            auto* w = dynamic_cast<W*>(child);
            if (w && w->isVisibleTo(page_.get())) out.push_back(w);
        }
        return out;
    }

    // Gives `first` the keyboard, then presses Tab until `count` widgets have had it.
    static std::vector<QWidget*> tabFrom(QWidget* first, std::size_t count) {
        std::vector<QWidget*> order;
        first->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        while (order.size() < count) {
            order.push_back(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QApplication::processEvents();
        }
        return order;
    }

    rt::VirtualRuntime runtime_;
    app::SimBackends sim_{runtime_};
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    settings::TelemetryHealth telemetry_{*defaults_};
    display::GammaBaselineStore baselines_;
    rt::NotificationCenter notifications_;
    diagnostics::DeviceIdentity identity_{*defaults_, {}};
    halvane::testing::TempFolder updates_;
    std::optional<halvane::testing::ScopedTmpdir> tmpdir_;
    std::unique_ptr<app::OrlinApp> app_;
    RecordingStepCoordinator coordinator_{[this] {
        app_->coordinator().notifyDisplaysReconfigured(vm().shared_from_this());
    }};
    std::unique_ptr<OnboardingStepView> page_;
};

}  // namespace halvane::ui::testing
