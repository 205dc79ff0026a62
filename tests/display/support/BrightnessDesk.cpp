/*
 * Builds the simulated desk a DDCController is tested on, and tears it down in the right order.
 * The constructor registers five displays with the display server and attaches simulated monitors
 * and a panel to the I2C lookup. It installs both in ddc::Hardware, creates the in-memory
 * settings, telemetry and overlay services, and only then starts a controller through
 * restartController, which tests call again to simulate a program restart. Before replacing or
 * releasing what the controller was given, the destructor and restartController both drop it and
 * wait on virtual time until its last reference is gone. wireWrites turns a monitor's raw
 * transaction log into logical luminance writes, timed from origin.
 */
#include "display/support/BrightnessDesk.hpp"

#include "settings/SettingsKeys.hpp"

namespace halvane::display::testing {

using platform::Rect;
using platform::sim::SimI2CLookup;
using platform::sim::SimMonitor;
using platform::sim::SimDisplayServer;

BrightnessDesk::BrightnessDesk(std::filesystem::path baselineFile) : baselineFile_(std::move(baselineFile)) {
    server = std::make_shared<SimDisplayServer>(rt.mainStrand());
    server->addDisplaySilently(SimDisplayServer::externalMonitor(kMonitor, Rect{0, 0, 2560, 1440}, 0xA0A0, 1, "DP-1"));
    server->addDisplaySilently(
        SimDisplayServer::externalMonitor(kSecondMonitor, Rect{2560, 0, 1920, 1080}, 0xA0A1, 2, "DP-2"));
    server->addDisplaySilently(SimDisplayServer::builtinPanel(kPanel, Rect{-1512, 0, 1512, 982}));
    server->addDisplaySilently(SimDisplayServer::virtualDisplay(kVirtual, Rect{0, 1440, 1920, 1080}));
    server->addDisplaySilently(SimDisplayServer::externalMonitor(kNoDDC, Rect{4480, 0, 1920, 1080}, 0xA0A2, 3, "HDMI-A-1"));

    monitor = std::make_shared<SimMonitor>(rt.clock(), 80, 100);
    secondMonitor = std::make_shared<SimMonitor>(rt.clock(), 60, 100);
    lookup = std::make_shared<SimI2CLookup>();
    // kVirtual has no channel entry and no gamma tables below; kPanel and kNoDDC have channel
    // entries with no SimMonitor behind them.
    lookup->add({kMonitor, "card0-DP-1", 0x10AC, 0xA0A0, monitor});
    lookup->add({kSecondMonitor, "card0-DP-2", 0x10AC, 0xA0A1, secondMonitor});
    lookup->add({kPanel, "card0-eDP-1", 0x09E5, 0x0747, nullptr});
    lookup->add({kNoDDC, "card0-HDMI-A-1", 0x10AC, 0xA0A2, nullptr});
    panel = std::make_shared<platform::sim::SimPanel>(kPanel, 0.75f);
    // These backends are installed before restartController creates the first controller, so it
    // already sees them; they stay until ddc::Hardware::reset in the destructor.
    ddc::Hardware::setChannelLookup(lookup);
    ddc::Hardware::setPanel(panel);

    for (DisplayID id : {kMonitor, kSecondMonitor, kPanel, kNoDDC}) gamma.addDisplay(id);

    overlays = OverlayDimController::create(rt.mainStrand(), *server, surfaces);
    defaults = rt::DefaultsStore::inMemory();
    settings = std::make_unique<settings::SettingsStore>(*defaults, server);
    telemetry = std::make_unique<settings::TelemetryHealth>(*defaults);
    // The lambda holds its own copy of the shared counter map, so counting never goes through the
    // desk's this pointer. Notifications without an integer display ID are ignored.
    reclassifiedObserver_ = notifications.observe(
        DDCController::kPathReclassifiedNotification, nullptr, [counts = reclassified_](const rt::Notification& n) {
            if (auto id = n.intValue(DDCController::kDisplayIDKey)) ++(*counts)[static_cast<DisplayID>(*id)];
        });
    restartController();
}

BrightnessDesk::~BrightnessDesk() {
    // The controller lives until its operations on the buses end; it must be gone before the services it
    // was given.
    std::weak_ptr<DDCController> gone = controller;
    controller.reset();
    // Pending operations may still hold the controller. Waiting on the weak pointer lets them
    // finish on virtual time (up to ten seconds) before the remaining queued work is drained and
    // the backends are removed.
    rt.runUntil([&] { return gone.expired(); }, std::chrono::seconds(10));
    rt.runUntilIdle();
    ddc::Hardware::reset();
}

void BrightnessDesk::restartController() {
    std::weak_ptr<DDCController> gone = controller;
    controller.reset();
    rt.runUntil([&] { return gone.expired(); }, std::chrono::seconds(10));
    // The old controller referenced *baselines, so the store is replaced only after it has
    // expired. With a file path, the new store reads what the previous controller left; otherwise
    // baselines start empty.
    baselines = baselineFile_.empty() ? std::make_unique<GammaBaselineStore>()
                                      : std::make_unique<GammaBaselineStore>(baselineFile_);
    controller = DDCController::create(rt, DDCController::Services{
                                               .displays = *server,
                                               .gamma = gamma,
                                               .overlays = overlays,
                                               .baselines = *baselines,
                                               .settings = *settings,
                                               .telemetry = *telemetry,
                                               .notifications = notifications,
                                           });
}

void BrightnessDesk::setSoftwareDimming(bool on) { defaults->set(settings::keys::softwareDimmingEnabled, on); }

void BrightnessDesk::setForced(DisplayID display, bool forced) { settings->setForceSoftwareDimming(forced, display); }

// Virtual time since the desk was built, in milliseconds; for example, 1.5 s elapsed gives 1500.0.
double BrightnessDesk::nowMs() const { return rt::toSeconds(rt.now() - origin) * 1000.0; }

std::vector<BrightnessDesk::WireWrite> BrightnessDesk::wireWrites(const SimMonitor& monitor, rt::TimePoint origin) {
    // A Set VCP luminance message as the monitor sees it: data address, length, opcode, feature, value.
    auto isSet = [](const SimMonitor::Transaction& t) {
        return t.kind == SimMonitor::Transaction::Kind::write && t.status == platform::kI2COk && t.bytes.size() >= 6 &&
               t.bytes[0] == 0x51 && t.bytes[1] == 0x84 && t.bytes[2] == 0x03 && t.bytes[3] == 0x10;
    };
    std::vector<WireWrite> out;
    const auto transactions = monitor.transactions();
    std::size_t run = 0;  // position within a run of identical Set messages
    for (std::size_t i = 0; i < transactions.size(); ++i) {
        const auto& t = transactions[i];
        if (!isSet(t)) {
            run = 0;
            continue;
        }
        // A Set message that differs from the one before starts a new run, so two different values
        // sent back to back are both counted.
        if (run > 0 && transactions[i - 1].bytes != t.bytes) run = 0;
        // Only even positions in a run are kept: four identical Sets in a row yield two writes and
        // two yield one. A non-Set transaction between them resets the run.
        if (run % 2 == 0) {
            // The value is the last two bytes read big-endian; for example, 0x00 0x50 gives 80.
            out.push_back({rt::toSeconds(t.time - origin) * 1000.0, (t.bytes[4] << 8) | t.bytes[5]});
        }
        ++run;
    }
    return out;
}

std::vector<BrightnessDesk::WireWrite> BrightnessDesk::wireWrites(const SimMonitor& monitor) const {
    return wireWrites(monitor, origin);
}

std::vector<int> BrightnessDesk::wireValues(const SimMonitor& monitor) const {
    std::vector<int> out;
    for (const auto& write : wireWrites(monitor)) out.push_back(write.value);
    return out;
}

int BrightnessDesk::reclassified(DisplayID display) const {
    auto it = reclassified_->find(display);
    // Zero for a display that never received a notification.
    return it == reclassified_->end() ? 0 : it->second;
}

}  // namespace halvane::display::testing
