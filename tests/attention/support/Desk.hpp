#pragma once
// The simulated desk the attention tests run on: a virtual runtime and the simulated display server,
// window server, input and accessibility, all delivering on the main strand.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Geometry.hpp"
#include "platform/sim/SimAccessibility.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimInputMonitor.hpp"
#include "platform/sim/SimWindowServer.hpp"
#include "runtime/Stream.hpp"
#include "runtime/Subscription.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::attention::testing {

using platform::DisplayID;
using platform::Point;
using platform::ProcessID;
using platform::Rect;

// The process ID the monitors under test take as their own.
inline constexpr ProcessID kOwnPID = 4242;
// Another application's process ID.
inline constexpr ProcessID kAppPID = 100;

struct Desk {
    rt::VirtualRuntime rt;
    platform::sim::SimDisplayServer displays{rt.mainStrand()};
    platform::sim::SimWindowServer windows{rt.mainStrand()};
    platform::sim::SimInputMonitor input{rt.mainStrand()};
    platform::sim::SimAccessibility accessibility{true};

    // An active display (the first one added is the main display).
    void addDisplay(DisplayID id, Rect bounds) {
        displays.addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(
            id, bounds, static_cast<std::uint16_t>(id), id, "DP-" + std::to_string(id)));
    }

    // The usual two displays: 1 at the origin (1920 x 1080), 2 to its right (2560 x 1440).
    void addTwoDisplays() {
        addDisplay(1, {0, 0, 1920, 1080});
        addDisplay(2, {1920, 0, 2560, 1440});
    }

    // The user moves the pointer to `p` (in another application's window unless said otherwise).
    void movePointer(Point p, platform::sim::SimInputMonitor::Target target =
                                  platform::sim::SimInputMonitor::Target::otherApplication) {
        displays.setPointerLocation(p);
        input.post(platform::InputEventKind::pointerMoved, target);
        rt.runUntilIdle();
    }

    void press(platform::InputEventKind kind, platform::sim::SimInputMonitor::Target target =
                                                  platform::sim::SimInputMonitor::Target::otherApplication) {
        input.post(kind, target);
        rt.runUntilIdle();
    }
};

// Records every value a stream delivers while it lives.
template <class T>
struct Recorder {
    std::vector<T> values;
    rt::Subscription subscription;

    explicit Recorder(const rt::Stream<T>& stream)
        : subscription(stream.sink([this](const T& value) { values.push_back(value); })) {}
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
};

}  // namespace halvane::attention::testing
