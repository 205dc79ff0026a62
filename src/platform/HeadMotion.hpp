#pragma once
// HeadMotion: the port to a head-attitude sensor, the source of the gaze and attention features.
//
// What the program relies on
// --------------------------
// - Availability: whether head motion can be read at all right now. Asked at every start of tracking.
// - Updates: startUpdates(handler) begins delivering samples to `handler`, one call per sample, each with
//   either a sample or an error text (never both). A sample may lack an attitude (the sensor reports a
//   reading without orientation). stopUpdates() ends the deliveries; after it returns (on the delivery
//   strand) the handler is not called again, even for samples already queued. isActive() tells whether
//   updates are running; a second startUpdates while active replaces the handler.
// - Connection events: a head-tracking device came into use (connected) or went away (disconnected).
//   They are independent of updates: they are reported while updates are stopped too.
//
// Units and sign convention (the whole system's): radians; yaw positive when the head turns to the
// right, pitch positive when it tilts up, roll positive when it tilts to the right. Angles are passed as
// the source reports them (a yaw near +pi and one near -pi face the same way); no wrapping is applied.
//
// Threads: availability, start, stop and isActive are called on the strand the backend was given at
// construction (the main strand), and samples are delivered there, never inside startUpdates. The
// connection handlers may be called on any thread (a backend's reader thread), so their receivers hop
// to their own strand; setConnectionHandlers may be called from any thread; a call of a previous
// handler that was already under way may still finish after it returns, none starts afterwards.
//
// Backends: a simulated source (platform::sim::SimHeadMotion) and, on Linux, a listener for the
// head-tracker network format on loopback (platform::UdpHeadMotion). Linux has no motion interface for
// earbuds or headphones, so head attitude reaches the program only from a desktop head tracker (fed by
// a webcam or a phone) that sends that format. An unsupported backend reports unavailable, starts
// nothing and reports no connection.

#include <functional>
#include <optional>
#include <string>

namespace halvane::platform {

// One head orientation, radians, in the sign convention above.
struct HeadMotionAttitude {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
    bool operator==(const HeadMotionAttitude&) const = default;
};

// One reading of the sensor; the attitude is missing when the reading carried none.
struct HeadMotionSample {
    std::optional<HeadMotionAttitude> attitude;
    bool operator==(const HeadMotionSample&) const = default;
};

class HeadMotion {
public:
    // Called once per reading: a sample and no error, or no sample and the error's text.
    using SampleHandler =
        std::function<void(const std::optional<HeadMotionSample>& sample, const std::optional<std::string>& error)>;
    using ConnectionHandler = std::function<void()>;

    virtual ~HeadMotion() = default;

    virtual bool isAvailable() const = 0;
    virtual bool isActive() const = 0;
    virtual void startUpdates(SampleHandler handler) = 0;
    virtual void stopUpdates() = 0;

    // Replaces both connection handlers (empty functions: no handler).
    virtual void setConnectionHandlers(ConnectionHandler onConnect, ConnectionHandler onDisconnect) = 0;
};

}  // namespace halvane::platform
