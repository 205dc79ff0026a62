// The libpulse sound-output backend against a private PulseAudio server with null sinks that carry the
// properties real devices carry; and the transport rules on their own.

#include "platform/linux/PulseAudioOutput.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

#include "platform/support/PulseServer.hpp"
#include "platform/support/RealLoop.hpp"
#include "runtime/RealRuntime.hpp"

namespace halvane::platform {
namespace {

using namespace std::chrono_literals;
using fakes::runUntil;

// Bluetooth is recognised from device.bus "bluetooth" or device.api "bluez"/"bluez5", and a
// bap-sink profile makes it Low Energy. USB comes from the bus. A pci device is split by profile
// name: hdmi versus analog. An abstract class or an empty map is virtual, and anything else is
// other.
TEST(AudioTransportTest, FromSinkProperties) {
    struct Row {
        const char* name;
        std::map<std::string, std::string> properties;
        AudioTransport expected;
    };
    const std::vector<Row> rows = {
        {"PulseAudio Bluetooth", {{"device.bus", "bluetooth"}, {"device.api", "bluez"}}, AudioTransport::bluetooth},
        {"PipeWire Bluetooth", {{"device.api", "bluez5"}, {"api.bluez5.profile", "a2dp-sink"}}, AudioTransport::bluetooth},
        {"LE Audio", {{"device.api", "bluez5"}, {"api.bluez5.profile", "bap-sink"}}, AudioTransport::bluetoothLowEnergy},
        {"USB headset", {{"device.bus", "usb"}, {"device.api", "alsa"}}, AudioTransport::usb},
        {"HDMI of a monitor", {{"device.bus", "pci"}, {"device.profile.name", "hdmi-stereo"}}, AudioTransport::hdmi},
        {"built-in speakers", {{"device.bus", "pci"}, {"device.profile.name", "analog-stereo"}}, AudioTransport::builtIn},
        {"null sink", {{"device.class", "abstract"}}, AudioTransport::virtualDevice},
        {"no properties", {}, AudioTransport::virtualDevice},
        {"something else", {{"device.bus", "network"}, {"device.class", "sound"}}, AudioTransport::other},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(transportFromProperties(row.properties), row.expected);
    }
}


// Two null sinks carry the properties real devices have, and "speakers" is set as the default
// before connecting. The listener fires once when the backend becomes ready and again on each
// default change; transport answers for any known sink and is nullopt for unknown names.
TEST(PulseAudioOutputThreadedTest, DefaultSinkAndItsTransportFollowTheServer) {
    std::string error;
    auto server = fakes::PulseServer::start(&error, {{"speakers", "device.bus=pci device.class=sound"},
                                                     {"headphones", "device.bus=bluetooth device.api=bluez5"}});
    ASSERT_TRUE(server) << error;
    ASSERT_TRUE(server->pactl({"set-default-sink", "speakers"}));

    rt::RealRuntime runtime;
    auto output = PulseAudioOutput::connect(runtime.mainStrand(), server->address());
    ASSERT_TRUE(output);
    int told = 0;
    output->addDefaultOutputListener([&] { ++told; });
    ASSERT_TRUE(runUntil(runtime, [&] { return output->isReady() && told == 1; }));
    EXPECT_EQ(output->defaultOutputDevice(), "speakers");
    EXPECT_EQ(output->transport("speakers"), AudioTransport::builtIn);
    EXPECT_EQ(output->transport("headphones"), AudioTransport::bluetooth);
    EXPECT_EQ(output->transport("nothing"), std::nullopt);

    ASSERT_TRUE(server->pactl({"set-default-sink", "headphones"}));
    ASSERT_TRUE(runUntil(runtime, [&] { return told == 2; }));
    EXPECT_EQ(output->defaultOutputDevice(), "headphones");

    // A sink that comes and goes while it is not the default changes nothing for the listeners.
    const int refreshes = output->refreshCount();
    // Loads one more null sink; nullSinkArguments turns the name and property string into the
    // module's arguments.
    ASSERT_TRUE(server->pactl({"load-module", "module-null-sink",
                               fakes::PulseServer::nullSinkArguments({"earbuds", "device.api=bluez5 api.bluez5.profile=bap-sink"})}));
    ASSERT_TRUE(runUntil(runtime, [&] { return output->transport("earbuds").has_value(); }));
    EXPECT_GT(output->refreshCount(), refreshes);
    EXPECT_EQ(output->transport("earbuds"), AudioTransport::bluetoothLowEnergy);
    EXPECT_EQ(told, 2);

    // Losing the server counts as a default change, the third, with no default device left.
    server->stop();  // the server goes: no default output
    ASSERT_TRUE(runUntil(runtime, [&] { return told == 3; }));
    EXPECT_EQ(output->defaultOutputDevice(), std::nullopt);
}

// Without a sound server the attempts to connect thin out: 2 s, then twice as long each time, at most a
// minute apart.
TEST(PulseAudioOutputRetry, WaitsTwiceAsLongAfterEachFailureUpToAMinute) {
    // A failure count and the wait expected before the next attempt.
    struct Row {
        int failedAttempts;
        std::chrono::seconds delay;
    };
    using std::chrono::seconds;
    // The delay is 2 s × 2^(n−1), capped at 60 s. So 5 failures give 32 s, 6 would give 64 s and
    // are capped to 60, and 1000 stays at 60 without overflowing.
    const std::vector<Row> rows{{1, seconds(2)},  {2, seconds(4)},  {3, seconds(8)},   {5, seconds(32)},
                                {6, seconds(60)}, {7, seconds(60)}, {1000, seconds(60)}};
    for (const Row& row : rows) {
        EXPECT_EQ(PulseAudioOutput::retryDelay(row.failedAttempts), row.delay) << row.failedAttempts << " failed";
    }
}

}  // namespace
}  // namespace halvane::platform
