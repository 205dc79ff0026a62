// The brightness controller on the production runtime (also run under ThreadSanitizer): transfers of two
// monitors run at once on their bus workers' threads, each bus carries one transfer at a time, and each
// monitor gets its levels in the order they were asked for. No test sleeps: overlap is shown by two
// transfers meeting, not by timing.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ddc/Hardware.hpp"
#include "display/DDCController.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimGammaTables.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/RealRuntime.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsKeys.hpp"

namespace halvane::display {
namespace {

using namespace std::chrono_literals;

// Two monitors, each on a bus of its own. A transfer that starts while no other bus is busy waits (at most
// kMeetWait, once) for one to start on the other bus: serialised transfers never meet.
class TwoBuses final : public platform::I2CChannelLookup {
public:
    static constexpr rt::Duration kMeetWait = 5s;

    struct Bus {
        std::atomic<int> inFlight{0};
        std::atomic<int> mostAtOnce{0};
        std::mutex mutex;
        std::vector<int> values;  // luminance values of the Set messages, in wire order
    };

    std::vector<Display> onlineDisplays() override { return {{1, "card0-DP-1", 1, 1}, {2, "card0-DP-2", 1, 2}}; }
    std::unique_ptr<platform::I2CChannel> channelFor(const Display& display) override {
        return std::make_unique<Channel>(*this, buses[display.displayID - 1]);
    }

    std::array<Bus, 2> buses;
    std::atomic<bool> met{false};

private:
    class Channel final : public platform::I2CChannel {
    public:
        Channel(TwoBuses& owner, Bus& bus) : owner_(owner), bus_(bus) {}
        platform::I2CStatus write(std::uint8_t, std::span<const std::uint8_t> message) override {
            enter();
            if (message.size() >= 5 && message[1] == 0x03) {
                std::lock_guard lock(bus_.mutex);
                bus_.values.push_back((message[3] << 8) | message[4]);
            }
            leave();
            return platform::kI2COk;
        }
        platform::I2CStatus read(std::span<std::uint8_t>) override { return 5; }  // EIO: reads are not used

    private:
        void enter() {
            const int now = ++bus_.inFlight;
            int most = bus_.mostAtOnce.load();
            while (now > most && !bus_.mostAtOnce.compare_exchange_weak(most, now)) {
            }
            std::unique_lock lock(owner_.mutex_);
            if (++owner_.busy_ >= 2) {
                owner_.met = true;
                owner_.changed_.notify_all();
            } else if (!owner_.met && !owner_.gaveUp_) {
                owner_.gaveUp_ = !owner_.changed_.wait_for(lock, kMeetWait, [&] { return owner_.met.load(); });
            }
        }
        void leave() {
            {
                std::lock_guard lock(owner_.mutex_);
                --owner_.busy_;
            }
            --bus_.inFlight;
        }
        TwoBuses& owner_;
        Bus& bus_;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    int busy_ = 0;
    bool gaveUp_ = false;
};

TEST(DDCControllerThreaded, TwoMonitorsTransferAtOnceEachBusOneTransferAtATimeInOrder) {
    rt::RealRuntime runtime;
    auto buses = std::make_shared<TwoBuses>();
    ddc::Hardware::setChannelLookup(buses);
    auto server = std::make_shared<platform::sim::SimDisplayServer>(runtime.mainStrand());
    server->addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(1, {0, 0, 1920, 1080}, 0xA0A0, 1, "DP-1"));
    server->addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(2, {1920, 0, 1920, 1080}, 0xA0A1, 2, "DP-2"));
    platform::sim::SimGammaTables gamma;
    GammaBaselineStore baselines;
    auto defaults = rt::DefaultsStore::inMemory();
    defaults->set(settings::keys::softwareDimmingEnabled, false);  // no read-back checks
    settings::SettingsStore settings(*defaults, server);
    settings::TelemetryHealth telemetry(*defaults);
    rt::NotificationCenter notifications;
    auto controller = DDCController::create(runtime, {.displays = *server,
                                                      .gamma = gamma,
                                                      .overlays = nullptr,
                                                      .baselines = baselines,
                                                      .settings = settings,
                                                      .telemetry = telemetry,
                                                      .notifications = notifications});

    const std::vector<int> levels{50, 45, 40, 35, 30, 25, 20};
    auto writeAll = [&](DisplayID display) -> rt::Task<void> {
        for (int level : levels) co_await controller->writeBrightness(level, display);
    };
    auto driver = [&]() -> rt::Task<void> {
        rt::TaskHandle first = rt::spawn(runtime.mainStrand(), writeAll(1));
        rt::TaskHandle second = rt::spawn(runtime.mainStrand(), writeAll(2));
        co_await first.join();
        co_await second.join();
        runtime.quit();
    };
    rt::spawn(runtime.mainStrand(), driver());
    runtime.run();

    EXPECT_TRUE(buses->met) << "the two buses never carried a transfer at the same time";
    std::vector<int> twice;  // every Set message goes out twice
    for (int level : levels) twice.insert(twice.end(), {level, level});
    for (auto& bus : buses->buses) {
        EXPECT_EQ(bus.mostAtOnce.load(), 1);
        std::lock_guard lock(bus.mutex);
        EXPECT_EQ(bus.values, twice);
    }
    controller.reset();
    ddc::Hardware::reset();
}

}  // namespace
}  // namespace halvane::display
