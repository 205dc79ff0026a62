#pragma once
// X11InputMonitor: the InputMonitor of an X11 desktop, from XInput2 raw events.
//
// Raw events (XI_RawMotion, XI_RawButtonPress/Release, XI_RawKeyPress/Release) are selected on the root
// window for the master devices, so every pointer and keyboard event of the desk arrives once, whichever
// client it goes to, without grabbing anything. X11InputTranslator turns each into one InputEventKind or
// none; the key code and button number are looked at to choose the kind and then dropped: nothing that
// tells what was typed or where the pointer is leaves the translator, is kept or is logged.
//
// Global or local: an event belongs to this program's own windows when the window it goes to carries
// our process ID in _NET_WM_PID (and WM_CLIENT_MACHINE, when set, names this host): for pointer events the
// window under the pointer (the deepest such window along XQueryPointer's path from the root), for key
// events the window with the input focus (or, with focus "pointer root", the one under the pointer). The
// target is asked once per batch of events read together, only when a monitor wants the batch's kinds;
// a batch that straddles a move into or out of one of our windows is classed by where the pointer is
// when it is read. Whether a top-level window (a child of the root window) is ours is remembered until
// the root window's children change (created, destroyed, reparented), so a pointer move costs one
// pointer query, not a walk down the window tree.
//
// Reading: one X connection, used only by the event reader (X11EventReader: a thread in production), which
// reads, translates and classifies, and hands each batch to the delivery strand; there every handler
// whose mask holds an event's kind is called, one call per event, in order. At most one delivery job is
// queued on the strand at a time: events read while one waits join it, so a device reporting at 1,000 Hz
// costs the main loop one job per turn rather than one per event. add/remove only touch the monitor
// table, so they never wait for the server. The raw events stay selected for the monitor's whole life:
// kinds that no monitor wants are dropped right after translation, before any question to the server.
// Once the monitor is destroyed (a handler may do it during a delivery) no handler is called again.
//
// Unsupported (no XInput 2 on the server, or the connection lost): registrations return kInvalidMonitor
// (those made before the loss stay registered and never fire).

#include <bitset>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/InputMonitor.hpp"
#include "platform/WindowServer.hpp"
#include "platform/linux/X11EventReader.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform {

class X11Client;

// One raw event as far as choosing its kind needs it.
struct X11RawInput {
    enum class Type { motion, buttonPress, buttonRelease, keyPress, keyRelease };
    Type type = Type::motion;
    int detail = 0;                // button number, or key code (only compared, never kept)
    bool pointerEmulated = false;  // a wheel click the server made from smooth scrolling
    int sourceDevice = 0;          // the physical (slave) device
    std::uint64_t valuators = 0;   // bit n: axis n changed (axes 0..63)
};

// Raw events to event kinds. Buttons: 1 left, 3 right, 2 and 8 and up "other", 4 to 7 the wheel (one
// scrollWheel per press; releases say nothing). A smooth-scrolling device reports the wheel as motion on
// its scroll axes (scrollWheel) and adds emulated wheel clicks, which are dropped so that one turn is not
// counted twice. Motion on other axes is pointerMoved, or …Dragged while a button is held (left before
// right before other). Keys: modifier keys (the server's modifier map) give modifiersChanged on press and
// release, other keys keyDown and keyUp. The display-brightness keys (the key codes the keyboard map gives
// XF86MonBrightnessUp / XF86MonBrightnessDown) give brightnessUp / brightnessDown on press (auto-repeat
// included) and nothing on release; they are only observed, never grabbed, so the desktop still steps
// the built-in panel.
class X11InputTranslator {
  public:
    std::optional<InputEventKind> translate(const X11RawInput& event);

    // Key codes (0..255) that the server maps to a modifier.
    void setModifierKeys(const std::bitset<256>& keys) { modifierKeys_ = keys; }
    // Key codes of the brightness keys.
    void setBrightnessKeys(const std::bitset<256>& up, const std::bitset<256>& down) {
        brightnessUpKeys_ = up;
        brightnessDownKeys_ = down;
    }
    // For each device, its scroll axes (bit n: axis n).
    void setScrollAxes(std::map<int, std::uint64_t> axesByDevice) { scrollAxes_ = std::move(axesByDevice); }

    static bool isKeyKind(InputEventKind kind);

  private:
    std::uint64_t scrollAxesOf(int device) const;

    std::bitset<256> modifierKeys_;
    std::bitset<256> brightnessUpKeys_;
    std::bitset<256> brightnessDownKeys_;
    std::map<int, std::uint64_t> scrollAxes_;
    std::uint32_t heldButtons_ = 0;  // bit n: button n held (n < 32)
};

class X11InputMonitor final : public InputMonitor {
  public:
    using EventReading = X11EventReader::Mode;

    // Connects to the X display `displayName` (":1"; production passes
    // X11Connection::displayNameFromEnvironment()). nullptr when the name is empty or the server cannot be
    // reached; a monitor whose registrations fail when it has no XInput 2.
    // `ownPID` is the process whose windows count as this program's own.
    static std::unique_ptr<X11InputMonitor> connect(rt::Strand& deliveryStrand,
                                                    const std::string& displayName,
                                                    EventReading reading = EventReading::ownThread,
                                                    ProcessID ownPID = currentPID());
    ~X11InputMonitor() override;
    X11InputMonitor(const X11InputMonitor&) = delete;
    X11InputMonitor& operator=(const X11InputMonitor&) = delete;

    // --- InputMonitor ---
    MonitorToken addGlobalMonitor(InputEventMask mask, Handler handler) override;
    MonitorToken addLocalMonitor(InputEventMask mask, Handler handler) override;
    void removeMonitor(MonitorToken token) override;

    // Whether raw input events can be read (XInput 2 present and the connection up).
    bool isSupported() const;

    // EventReading::manual only (tests): waits at most `timeout` for input, reads it and posts it to the
    // delivery strand. Returns whether anything arrived.
    bool readEvents(std::chrono::milliseconds timeout);

    static ProcessID currentPID();

  private:
    struct State;
    struct Delivered {
        InputEventKind kind;
        bool global;
    };

    X11InputMonitor(rt::Strand& deliveryStrand, std::unique_ptr<X11Client> client, EventReading reading,
                    ProcessID ownPID);
    MonitorToken add(bool global, InputEventMask mask, Handler handler);
    bool setUpInput();
    X11EventReader::Drained drainEvents();
    void refreshModifierKeys();
    void refreshDevices();
    void queueDelivery(std::vector<Delivered> batch);
    std::optional<bool> carriesOwnPID(unsigned long window);
    bool remember(unsigned long topLevel, bool own);
    bool pointerTargetIsOwn();
    bool focusTargetIsOwn();

    std::shared_ptr<State> state_;
    std::weak_ptr<rt::Strand> strand_;
    std::unique_ptr<X11Client> client_;  // the reader's alone once the reader runs
    ProcessID ownPID_;
    bool supported_ = false;
    int xiOpcode_ = 0;
    X11InputTranslator translator_;  // reader only
    std::map<unsigned long, bool> ownTopLevels_;  // reader only: top-level window -> ours
    std::unique_ptr<X11EventReader> reader_;
};

}  // namespace halvane::platform
