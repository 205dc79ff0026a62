#pragma once
// BrightnessDesk: the simulated desk a DDCController works on in tests, on the virtual runtime.
//
//   kMonitor        external monitor with DDC/CI (SimMonitor, luminance 80), gamma tables
//   kSecondMonitor  external monitor with DDC/CI (luminance 60), gamma tables
//   kPanel          built-in panel (SimPanel, level 0.75); it has gamma tables too, which must stay untouched
//   kVirtual        virtual display (vendor number above 0xFFFF): overlay path only
//   kNoDDC          external monitor whose connector names no DDC/CI channel, gamma tables
//
// The DDC/CI and panel backends are installed in ddc::Hardware for the desk's lifetime. Settings, error
// counters, baselines and notifications are private to the desk (in memory).

#include <memory>
#include <string>
#include <vector>

#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "display/GammaBaselineStore.hpp"
#include "display/OverlayDimController.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimGammaTables.hpp"
#include "platform/sim/SimI2CLookup.hpp"
#include "platform/sim/SimMonitor.hpp"
#include "platform/sim/SimOverlaySurface.hpp"
#include "platform/sim/SimPanel.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/Log.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsStore.hpp"
#include "settings/TelemetryHealth.hpp"

namespace halvane::display::testing {

class BrightnessDesk {
public:
    static constexpr DisplayID kMonitor = 1;
    static constexpr DisplayID kSecondMonitor = 2;
    static constexpr DisplayID kPanel = 3;
    static constexpr DisplayID kVirtual = 4;
    static constexpr DisplayID kNoDDC = 5;

    // A logical DDC/CI luminance write seen on a monitor's wire: when it started (ms since the desk was
    // built) and the value.
    struct WireWrite {
        double atMs = 0.0;
        int value = 0;
        bool operator==(const WireWrite&) const = default;
    };

    // `baselineFile`: back the gamma baselines with this state file (in memory when empty).
    explicit BrightnessDesk(std::filesystem::path baselineFile = {});
    ~BrightnessDesk();
    BrightnessDesk(const BrightnessDesk&) = delete;
    BrightnessDesk& operator=(const BrightnessDesk&) = delete;

    // Runs a controller operation to completion on virtual time.
    template <class T>
    T run(rt::Task<T> task) {
        return rt.run(std::move(task));
    }
    DDCController::DisplayControlState state(DisplayID display) { return run(controller->state(display)); }
    std::optional<BrightnessPath> path(DisplayID display) { return state(display).path; }
    std::optional<int> cached(DisplayID display) { return state(display).cachedLevel; }

    void setSoftwareDimming(bool on);
    void setForced(DisplayID display, bool forced);
    // A fresh controller on the same desk (a restart of the program).
    void restartController();

    double nowMs() const;
    // Logical DDC/CI luminance writes on a monitor's wire (each write goes out twice; counted once).
    static std::vector<WireWrite> wireWrites(const platform::sim::SimMonitor& monitor, rt::TimePoint origin);
    std::vector<WireWrite> wireWrites(const platform::sim::SimMonitor& monitor) const;
    std::vector<int> wireValues(const platform::sim::SimMonitor& monitor) const;
    // Lines of the controller's log ("brightness" category).
    std::vector<std::string> brightnessLog() const { return logs.messages("brightness"); }
    // "OrlinDDCPathReclassified" notifications received for a display.
    int reclassified(DisplayID display) const;
    settings::TelemetryHealth::Counts counters() { return telemetry->drain(); }

    rt::VirtualRuntime rt;
    rt::LogCapture logs{&rt.clock()};
    rt::TimePoint origin = rt.now();
    std::shared_ptr<platform::sim::SimDisplayServer> server;
    std::shared_ptr<platform::sim::SimMonitor> monitor;
    std::shared_ptr<platform::sim::SimMonitor> secondMonitor;
    std::shared_ptr<platform::sim::SimI2CLookup> lookup;
    std::shared_ptr<platform::sim::SimPanel> panel;
    platform::sim::SimGammaTables gamma;
    platform::sim::SimOverlaySurface::Factory surfaces;
    std::shared_ptr<OverlayDimController> overlays;
    std::unique_ptr<GammaBaselineStore> baselines;
    std::unique_ptr<rt::DefaultsStore> defaults;
    std::unique_ptr<settings::SettingsStore> settings;
    std::unique_ptr<settings::TelemetryHealth> telemetry;
    rt::NotificationCenter notifications;
    std::shared_ptr<DDCController> controller;

private:
    std::filesystem::path baselineFile_;
    std::shared_ptr<std::map<DisplayID, int>> reclassified_ = std::make_shared<std::map<DisplayID, int>>();
    rt::Subscription reclassifiedObserver_;
};

}  // namespace halvane::display::testing
