#pragma once
// X11DisplayServer: the DisplayServer of an X11 desktop, from XRandR 1.5 and the monitors' EDIDs.
//
// Which displays
// --------------
// - Active displays are the RandR monitors (XRRGetMonitors, active ones): normally one per lit output,
//   but also a user-defined monitor (xrandr --setmonitor), which may split one output or have none. A
//   monitor's identity is that of its first output. A later monitor with exactly the bounds of an earlier
//   one (an output cloned with --same-as) is not active but a mirror of the earlier one; so are the
//   further outputs of one monitor.
// - Online displays are the active ones, those mirrors, and every other connected output (no CRTC:
//   disabled), whose bounds are then empty. Outputs marked "non-desktop" (head-mounted displays) are not
//   displays at all. Order: the main display, the other active ones in the server's order, then the rest.
// - The main display is the RandR primary monitor, else the first monitor at the root-window origin, else
//   the first one (mainMonitorIndex).
// - Bounds are in X root-window coordinates (pixels, origin at the top-left corner of the X screen, y
//   downwards): the one space that the window list, the pointer, input events and the toolkit's screens
//   share on X11. It is the global display space of the port whenever the main display is the top-left
//   one, as desktops normally arrange it; X knows no rule that puts the primary monitor at (0, 0).
// - Physical size: the monitor's size in millimetres (what the output reports, 0 x 0 when unknown).
// - EDID: the output's "EDID" property; vendor, model and serial numbers from it (Edid::parse), and the
//   UUID by DisplayIdentity::assignUuids over all displays (the output name counts only for twins that
//   the EDID cannot tell apart). connector is the X output name
//   ("DP-1", "HDMI-1" with the modesetting driver, "HDMI1" with some others; DrmConnectors finds the
//   kernel's name for it).
// - Built-in: the output name is of an eDP, LVDS or DSI connector, or its "ConnectorType" property says
//   "Panel".
// - Virtual: a monitor with no output, or an output of a virtual connector ("VIRTUAL1", "Virtual-1": the
//   heads of virtual machines and of drivers' virtual outputs). A virtual display's vendor number is
//   kVirtualVendorNumberMin plus the low 16 bits of its ID, so each one keeps a stable key of its own.
//
// Display IDs
// -----------
// A display's ID is derived from what identifies it, so that it is the same after a restart of the
// program or of the X server, and stays with a monitor moved to another port when its EDID carries a
// serial: the 32-bit FNV-1a hash of its identity text,
//     "uuid:" + UUID            when it has a UUID (from its EDID),
//     "output:" + output name   otherwise,
//     "monitor:" + monitor name for a monitor without an output;
// 0 is skipped. Should two displays of one list hash to the same ID (two monitors splitting one output
// share an identity), the later one in list order hashes its identity followed by "#1", "#2", ... until
// the ID is free. A display keeps its ID while it stays online, whatever appears next to it (displays of
// one identity are told apart by their monitor's name).
//
// Events
// ------
// A reader thread owns an X connection of its own, on which it receives RandR's screen, CRTC, output and
// EDID-property events and the root window's ConfigureNotify (the only sign of monitors set by clients);
// it does nothing else, so nothing on the main strand ever waits for X. After each burst of events it reads
// the layout again, swaps the display list the queries answer from, and posts to the delivery strand, in
// one job: (display, beginConfiguration) for every display that changed, then (display, flags) for each of
// them, then one screen-parameters call; nothing at all when the list did not change in any respect. The
// flags come from comparing the display lists before and after (changes()):
//     came online                       added (plus mirror when it is a mirror)
//     went offline                      removed
//     became / stopped being active     enabled / disabled
//     origin changed (active)           moved
//     size, mode or rotation changed    setMode
//     became the main display           setMain
//     became / stopped being a mirror   mirror / unMirror
// and desktopShapeChanged with each of added, removed, enabled, disabled, moved and setMode. When the X
// server goes away every display is reported removed and the lists stay empty. Once the server is
// destroyed (an observer may do it during a delivery) no observer is called again.
//
// Threads: every query answers from the last display list without talking to X; pointerLocation and
// warpPointer make one round trip on a connection of their own, under its lock. Callable from any thread.

#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/DisplayServer.hpp"
#include "platform/linux/X11Connection.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform {

class X11DisplayServer final : public DisplayServer {
public:
    // --- what is read from X, as plain values, so the rules can be tested without X ---
    struct OutputState {
        std::uint64_t id = 0;
        std::string name;
        bool connected = false;
        std::uint64_t crtc = 0;  // 0: none
        std::vector<std::uint8_t> edid;
        std::string connectorType;  // the "ConnectorType" property, or empty
        bool nonDesktop = false;
        Size physicalSizeMm;
    };
    struct CrtcState {
        std::uint64_t id = 0;
        Rect bounds;
        std::uint64_t mode = 0;  // 0: off
        int rotation = 1;
    };
    struct MonitorState {
        std::string name;
        bool primary = false;
        Rect bounds;
        Size physicalSizeMm;
        std::vector<std::uint64_t> outputs;
    };
    struct Layout {
        std::vector<MonitorState> monitors;
        std::vector<OutputState> outputs;
        std::vector<CrtcState> crtcs;
    };

    // --- the display list built from a layout ---
    struct Entry {
        DisplayInfo info;  // bounds in global display coordinates
        bool active = false;
        std::string identity;              // the text the ID is derived from
        std::string monitor;               // the RandR monitor's name, empty for none
        std::vector<std::uint64_t> crtcs;  // the CRTCs that show it (empty for none)
        std::uint64_t mode = 0;
        int rotation = 0;
        DisplayID mirrorOf = 0;  // the active display it mirrors, or 0

        bool operator==(const Entry&) const = default;
    };
    struct Snapshot {
        std::vector<Entry> displays;  // online displays, in list order (main first)

        const Entry* find(DisplayID id) const;
        bool operator==(const Snapshot&) const = default;
    };
    struct Change {
        DisplayID display = 0;
        std::uint32_t flags = 0;
        bool operator==(const Change&) const = default;
    };

    // The display list of a layout; IDs of displays that were in `previous` are kept.
    static Snapshot buildSnapshot(const Layout& layout, const Snapshot& previous);
    // What changed between two lists, per display: displays gone first (in the old order), then the
    // others in the new order.
    static std::vector<Change> changes(const Snapshot& before, const Snapshot& after);
    // The ID of an identity text at a given collision attempt (0: the plain text).
    static DisplayID displayIdFor(std::string_view identity, unsigned attempt = 0);
    static bool isBuiltinConnector(std::string_view outputName);
    // Index of the main monitor (see above) among monitors given as (x, y, primary); 0 for none.
    struct MonitorPlacement {
        double x = 0;
        double y = 0;
        bool primary = false;
    };
    static std::size_t mainMonitorIndex(const std::vector<MonitorPlacement>& monitors);
    static bool isVirtualConnector(std::string_view outputName);

    // --- opening ---
    // Connects to the X display `displayName` (":0"; see X11Connection::displayNameFromEnvironment for
    // $DISPLAY) and starts the reader thread. nullptr, with the reason in *error, when the name is empty,
    // the server cannot be reached, or it lacks RandR 1.2. Events go to `deliveryStrand`, whose runtime
    // must outlive the server.
    static std::shared_ptr<X11DisplayServer> open(rt::Strand& deliveryStrand, const std::string& displayName,
                                                  std::string* error = nullptr);
    ~X11DisplayServer() override;
    X11DisplayServer(const X11DisplayServer&) = delete;
    X11DisplayServer& operator=(const X11DisplayServer&) = delete;

    // --- DisplayServer ---
    std::vector<DisplayID> activeDisplays() const override;
    std::vector<DisplayID> onlineDisplays() const override;
    std::optional<DisplayInfo> display(DisplayID id) const override;
    std::optional<DisplayID> mainDisplay() const override;
    Point pointerLocation() const override;
    // X reports no raw pointer motion for a warp, so pointer monitors built on raw events do not see it.
    bool warpPointer(Point globalPoint) override;
    ObserverToken addReconfigurationObserver(ReconfigurationObserver observer) override;
    ObserverToken addScreenParametersObserver(ScreenParametersObserver observer) override;
    void removeObserver(ObserverToken token) override;

    // --- for the other X11 backends ---
    const std::string& displayName() const { return displayName_; }
    // The CRTCs that show a display (empty when none does); nullopt for an unknown display.
    std::optional<std::vector<std::uint64_t>> crtcsOf(DisplayID id) const;
    // The current display list.
    std::shared_ptr<const Snapshot> snapshot() const;

    // How many bursts of RandR events the reader has handled, and a wait (at most `timeout`) until it has
    // handled more than `count`; true when it has. Lets a caller that changed the layout itself know that
    // the change reached the display list, without sleeping.
    std::uint64_t refreshCount() const;
    bool waitForRefreshAfter(std::uint64_t count, std::chrono::milliseconds timeout) const;

private:
    struct Observers;
    X11DisplayServer(rt::Strand& deliveryStrand, std::unique_ptr<X11Connection> events,
                     std::unique_ptr<X11Connection> requests);

    static Layout readLayout(X11Connection& connection);
    void readerLoop();
    void refresh(bool lost);
    void deliver(const std::vector<Change>& changes);

    std::string displayName_;
    std::weak_ptr<rt::Strand> strand_;
    std::unique_ptr<X11Connection> events_;    // the reader thread's
    std::unique_ptr<X11Connection> requests_;  // pointer queries and warps
    std::shared_ptr<Observers> observers_;

    mutable std::mutex mutex_;
    mutable std::condition_variable refreshed_;
    std::shared_ptr<const Snapshot> snapshot_;
    std::uint64_t refreshCount_ = 0;

    int wakeFd_ = -1;  // eventfd that stops the reader
    std::thread reader_;
};

}  // namespace halvane::platform
