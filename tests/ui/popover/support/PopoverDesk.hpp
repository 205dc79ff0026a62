#pragma once
// What the popover's widget tests share: the application started over the simulated desk (a built-in panel
// and two monitors) on the virtual runtime, with an in-memory store, and a popover window built over its
// services. A test's fixture derives from PopoverDesk, sets the store or the desk before startApp(), makes
// its popover over services() and, in TearDown, lets its popover go before stopApp().

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/TempFolder.hpp"
#include "ui/popover/Popover.hpp"

namespace halvane::testing {

class PopoverDesk : public ::testing::Test {
protected:
    // `updatesFolder`: the name of the test's private temporary folder (update leftovers are swept from
    // below $TMPDIR, which points there while the application runs).
    explicit PopoverDesk(const char* updatesFolder);

    // Starts the application and waits until it has started and lists the desk's three displays.
    void startApp();
    // The services the popover is built over, with the application's coordinator or the test's own.
    ui::PopoverServices services();
    ui::PopoverServices services(orchestration::DimOrchestratorCoordinator& coordinator);
    // Stops the runtime, then lets the application and the temporary folder go (the popover first).
    void stopApp();

    display::DisplayManagerViewModel& vm() { return app_->displayManagerViewModel(); }
    // Lets the tasks the popover started run (writes, syncs, the orchestrator's records and snapshots).
    void settle();
    // Shows the popover under an icon at the top of the desk and makes it the active window.
    void open();
    // Gives `first` the keyboard, then presses Tab until `count` widgets have had it: the widgets in the
    // order they took it.
    static std::vector<QWidget*> tabFrom(QWidget* first, std::size_t count);

    rt::VirtualRuntime runtime_;
    app::SimBackends sim_{runtime_};
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    settings::TelemetryHealth telemetry_{*defaults_};
    display::GammaBaselineStore baselines_;
    rt::NotificationCenter notifications_;
    diagnostics::DeviceIdentity identity_{*defaults_, {}};
    TempFolder updates_;
    std::optional<ScopedTmpdir> tmpdir_;
    std::unique_ptr<app::OrlinApp> app_;
    std::unique_ptr<ui::PopoverWindow> popover_;
};

}  // namespace halvane::testing
