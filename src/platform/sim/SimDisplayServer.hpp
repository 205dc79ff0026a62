#pragma once
// SimDisplayServer: the simulated display server of the simulated desk. Tests add, remove, enable,
// disable and move displays and move the pointer; the server answers the DisplayServer queries from that
// model and sends the events a real display server sends for each change.
//
// Events: every change calls the reconfiguration observers first with (display, beginConfiguration),
// then with (display, flags of the change), then calls the screen-parameters observers once. Each call
// is a job posted on the strand given at construction (in that order), so tests see them after
// runUntilIdle() on the virtual runtime. Changes and the flags they send:
//   addDisplay      added        (the display becomes online and active)
//   removeDisplay   removed
//   setEnabled      enabled / disabled (a disabled display stays online but is not active)
//   setBounds       moved
// emitReconfiguration / emitScreenParametersChanged send single raw events for tests of event handling.
//
// The main display is the first active display in the order displays were added. Pointer warps are
// recorded (warps()) and move the pointer unless the server is told to refuse them.
//
// Thread-safe: every method may be called from any thread; observers are called without the server's
// lock held, so they may call back into it. The strand's runtime must outlive the server's queued events;
// events still queued when the server is destroyed are dropped.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform::sim {

class SimDisplayServer final : public DisplayServer {
  public:
    explicit SimDisplayServer(rt::Strand& deliveryStrand);
    ~SimDisplayServer() override;
    SimDisplayServer(const SimDisplayServer&) = delete;
    SimDisplayServer& operator=(const SimDisplayServer&) = delete;

    // --- DisplayServer ---
    std::vector<DisplayID> activeDisplays() const override;
    std::vector<DisplayID> onlineDisplays() const override;
    std::optional<DisplayInfo> display(DisplayID id) const override;
    std::optional<DisplayID> mainDisplay() const override;
    Point pointerLocation() const override;
    bool warpPointer(Point globalPoint) override;
    ObserverToken addReconfigurationObserver(ReconfigurationObserver observer) override;
    ObserverToken addScreenParametersObserver(ScreenParametersObserver observer) override;
    void removeObserver(ObserverToken token) override;

    // --- scripting from tests ---
    // Adds (or replaces, same ID) an active display and sends the add events. The ID must not be 0.
    void addDisplay(DisplayInfo info);
    // Adds displays without sending events (the desk as it is when the program starts).
    void addDisplaySilently(DisplayInfo info);
    void removeDisplay(DisplayID id);
    void setEnabled(DisplayID id, bool enabled);
    void setBounds(DisplayID id, Rect bounds);
    void emitReconfiguration(DisplayID id, std::uint32_t flags);
    void emitScreenParametersChanged();

    void setPointerLocation(Point globalPoint);
    // Number of pointerLocation() calls so far.
    std::size_t pointerReads() const;
    void setRefuseWarps(bool refuse);
    std::vector<Point> warps() const;
    // The next `count` observer registrations fail (return kInvalidObserver).
    void failNextRegistrations(int count);
    std::size_t reconfigurationObserverCount() const;
    std::size_t screenParametersObserverCount() const;

    // Ready-made displays as the Linux backend reports them: an external monitor and a built-in panel,
    // each with a valid EDID and the UUID derived from it, and a virtual display (no EDID, no UUID,
    // vendor number kVirtualVendorNumberMin + id).
    static DisplayInfo externalMonitor(DisplayID id, Rect bounds, std::uint16_t productCode = 0xA0A0,
                                       std::uint32_t serial = 0, std::string connector = "DP-1");
    static DisplayInfo builtinPanel(DisplayID id, Rect bounds);
    static DisplayInfo virtualDisplay(DisplayID id, Rect bounds);
    // A valid 128-byte EDID with the given identity fields (checksum set).
    static std::vector<std::uint8_t> makeEdid(std::uint16_t vendorNumber, std::uint16_t productCode,
                                              std::uint32_t serialNumber, Size physicalSizeMm = {});

  private:
    struct State;
    void sendChange(DisplayID id, std::uint32_t flags);
    void postReconfiguration(DisplayID id, std::uint32_t flags);
    void postScreenParameters();

    std::shared_ptr<State> state_;
    std::weak_ptr<rt::Strand> strand_;
};

}  // namespace halvane::platform::sim
