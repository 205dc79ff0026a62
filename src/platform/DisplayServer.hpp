#pragma once
// DisplayServer: the port to the system's display list, display identity, reconfiguration events and the
// pointer. Everything the system knows about a display that is not its brightness comes from here.
//
// Coordinates and units
// ---------------------
// - Display bounds and the pointer are in global display coordinates: origin at the top-left corner of
//   the primary (main) display, x to the right, y downwards, in points (on Linux: pixels of the X screen).
//   A display left of or above the primary one has negative coordinates. The X11 backends use the root
//   window's coordinates instead (origin at the top-left of the whole X screen), which are what windows,
//   the pointer and input arrive in there: one space for all of them, equal to the above whenever the
//   primary monitor is the top-left one.
// - Physical size in millimetres; 0 x 0 when the system does not know it.
//
// Display IDs
// -----------
// A DisplayID is the system's 32-bit display identifier; 0 is never a valid display. An ID names a
// display while it stays connected; after a reconnection the system may hand out another ID, which is
// why persisted per-display settings use the stable key (DisplayIdentity::stableKey) instead.
//
// Identity fields (DisplayInfo)
// -----------------------------
// - vendorNumber: the EDID manufacturer ID as the 16-bit big-endian number of bytes 8-9 ("DEL" is
//   0x10AC); modelNumber: the EDID product code (bytes 10-11, little-endian); serialNumber: the EDID
//   32-bit serial number (bytes 12-15, little-endian). All 0 when unknown.
// - A virtual display (not backed by a physical monitor: a virtual or headless output) has isVirtual set
//   and a vendorNumber of at least kVirtualVendorNumberMin, so that the rule "vendor number above 0xFFFF
//   means virtual" that the display rules use holds on every backend.
// - isBuiltin: the display is the machine's built-in panel (eDP/LVDS/DSI connector on Linux).
// - uuid: the display's UUID in the standard upper-case 36-character form (8-4-4-4-12 hexadecimal digits),
//   or nullopt when the system has none for it.
// - connector: the connector name ("DP-1", "HDMI-A-2", "eDP-1") when known, else empty.
// - edid: the raw EDID bytes (128 or more) when known, else empty.
//
// Display UUIDs on Linux
// ---------------------
// Linux gives displays no UUID, so the Linux backend derives one (DisplayIdentity::assignUuids):
// - a name-based UUID, RFC 4122 version 5 (SHA-1), in Halvane's own namespace
//   (DisplayIdentity::kDisplayNamespace), over the EDID fields that name the unit (vendor, product,
//   serial number and text unless they are filler values, manufacture week and year). Neither the rest of
//   the EDID (an input-type byte that changes with the input, extension blocks) nor the output's name
//   counts, so one unit keeps its UUID across inputs, drivers and connector renumbering (eDP-1 to eDP-2);
// - two connected displays whose unit names agree (twin monitors without usable serial numbers) are each
//   named with their connector name as well, so no two connected displays share a UUID;
// - no EDID, or an EDID whose header or base-block checksum is wrong: no UUID (the stable key then falls
//   back to "builtin" or to the vendor, model and serial numbers).
//
// Reconfiguration events
// ----------------------
// Observers registered with addReconfigurationObserver are called with a display ID and the change flags
// of DisplayChange (the platform's summary-flag values). A real display server announces a change with a
// call carrying beginConfiguration, then calls again with the flags of what happened (for example added),
// and afterwards sends one screen-parameters-changed event to the observers registered with
// addScreenParametersObserver. Calls are delivered on the strand the backend was given at construction
// (the main strand), never on the caller's thread and never inside addReconfigurationObserver. After
// removeObserver returns (called on that strand) the observer is not called again, even for events
// already queued.
//
// Registration returns a token; kInvalidObserver (0) means the registration failed (the caller may try
// again later). removeObserver of an unknown or already removed token does nothing.
//
// Threads: every query (activeDisplays, onlineDisplays, display, mainDisplay, displayAt, pointerLocation)
// and warpPointer may be called from any thread; they neither block for long nor call back.
//
// Unsupported backends: an empty display list, nullopt for every display, pointer at (0, 0), warpPointer
// returning false, and registrations that succeed but never fire.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.hpp"

namespace halvane::platform {

using DisplayID = std::uint32_t;

// Vendor numbers from this value up name virtual displays (no EDID manufacturer ID is that large).
inline constexpr std::uint32_t kVirtualVendorNumberMin = 0x10000;

// Change flags of a reconfiguration event (bit values of the platform's summary flags).
struct DisplayChange {
    static constexpr std::uint32_t beginConfiguration = 0x1;
    static constexpr std::uint32_t moved = 0x2;
    static constexpr std::uint32_t setMain = 0x4;
    static constexpr std::uint32_t setMode = 0x8;
    static constexpr std::uint32_t added = 0x10;
    static constexpr std::uint32_t removed = 0x20;
    static constexpr std::uint32_t enabled = 0x100;
    static constexpr std::uint32_t disabled = 0x200;
    static constexpr std::uint32_t mirror = 0x400;
    static constexpr std::uint32_t unMirror = 0x800;
    static constexpr std::uint32_t desktopShapeChanged = 0x1000;
};

struct DisplayInfo {
    DisplayID id = 0;
    Rect bounds;          // global display coordinates
    Size physicalSizeMm;  // 0 x 0 when unknown
    std::uint32_t vendorNumber = 0;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
    bool isBuiltin = false;
    bool isVirtual = false;
    std::optional<std::string> uuid;  // upper-case standard form, or none
    std::string connector;            // "DP-1", or empty
    std::vector<std::uint8_t> edid;   // raw EDID, or empty

    bool operator==(const DisplayInfo&) const = default;
};

class DisplayServer {
  public:
    using ObserverToken = std::uint64_t;
    static constexpr ObserverToken kInvalidObserver = 0;
    using ReconfigurationObserver = std::function<void(DisplayID display, std::uint32_t changeFlags)>;
    using ScreenParametersObserver = std::function<void()>;

    virtual ~DisplayServer() = default;

    // The active displays (those that can be drawn on), in the order the system lists them; the main
    // display comes first.
    virtual std::vector<DisplayID> activeDisplays() const = 0;
    // Every connected display, including those that are disabled, asleep or mirrored; same order rule.
    virtual std::vector<DisplayID> onlineDisplays() const = 0;
    // What the system reports about one online display, or nullopt for an ID it does not know.
    virtual std::optional<DisplayInfo> display(DisplayID id) const = 0;
    // The main (primary) display: the one whose bounds start at (0, 0); nullopt without displays.
    virtual std::optional<DisplayID> mainDisplay() const = 0;

    // The first active display, in list order, whose bounds contain the point (half-open, see Rect).
    virtual std::optional<DisplayID> displayAt(Point globalPoint) const;

    // The pointer position in global display coordinates.
    virtual Point pointerLocation() const = 0;
    // Moves the pointer to the point without generating pointer-move events for it. Returns false when
    // the system refused.
    virtual bool warpPointer(Point globalPoint) = 0;

    virtual ObserverToken addReconfigurationObserver(ReconfigurationObserver observer) = 0;
    virtual ObserverToken addScreenParametersObserver(ScreenParametersObserver observer) = 0;
    virtual void removeObserver(ObserverToken token) = 0;
};

}  // namespace halvane::platform
