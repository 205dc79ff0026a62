#pragma once
// X11HotkeyRegistrar: global hot keys on an X11 desktop, by passive key grabs on the root window.
//
// A combination is grabbed (XGrabKey, asynchronous pointer and keyboard) once for each state of the lock
// keys: none, Caps Lock, Num Lock, both, so that it fires whatever they are. The server refuses a grab that
// another client holds with BadAccess: the registration then fails and the variants already grabbed are
// given back. Unregistering ungrabs the four variants.
//
// Key codes: the stored vocabulary (HotkeyRegistrar.hpp) names a key by its place on a US keyboard; the
// table x11::keysymForKeyCode() gives the keysym of that key on a US layout, and the X server's keyboard
// mapping the key code that types it now. Modifiers: command is Super, option is Alt; the modifier bits
// (Mod1..Mod5) that carry Super, Alt and Num Lock are read from the server's modifier mapping at each
// registration.
//
// Presses: the grab makes the server send KeyPress and KeyRelease of the combination to this client. One
// X connection serves the grabs (main strand) and the event reader (X11EventReader: a thread in
// production), taking turns under the connection's lock. With detectable auto-repeat, a held key sends
// repeated KeyPress without releases in between; only the first press of each hold reaches the handler.
//
// Key names: libxkbcommon reads the keyboard's keymap and the current layout from the server (XKB) at
// each question, so a layout switched meanwhile is followed.

#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/HotkeyRegistrar.hpp"
#include "platform/linux/X11EventReader.hpp"

namespace halvane::platform {

class X11Client;

namespace x11 {

// The keysym a virtual key code stands for (the key at that place on a US layout); nullopt for codes
// without a key (modifier keys and gaps in the table).
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode);
// The other way, for a keysym a US layout types without modifiers (letters in lower case).
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym);

// One grabbed combination as the event reader follows it.
struct HotkeyGrab {
    unsigned keycode = 0;
    unsigned modifiers = 0;  // X modifier bits, without lock keys
    bool down = false;       // held: further presses are the key repeating
};
// Applies one KeyPress (press) or KeyRelease of `keycode` with the X modifier `state` to the grabs and
// returns the IDs of the combinations pressed by it: a press matches a grab of that key whose modifiers
// equal the state without the `ignored` lock bits and the pointer buttons; a held grab is not pressed
// again until a release of its key.
std::vector<std::uint32_t> applyKeyEvent(std::map<std::uint32_t, HotkeyGrab>& grabs, bool press, unsigned keycode,
                                         unsigned state, unsigned ignored);

}  // namespace x11

class X11HotkeyRegistrar final : public HotkeyRegistrar {
  public:
    using EventReading = X11EventReader::Mode;

    // Connects to the X display `displayName`; nullptr when the name is empty or the server cannot be
    // reached.
    static std::unique_ptr<X11HotkeyRegistrar> connect(const std::string& displayName,
                                                       EventReading reading = EventReading::ownThread);
    ~X11HotkeyRegistrar() override;
    X11HotkeyRegistrar(const X11HotkeyRegistrar&) = delete;
    X11HotkeyRegistrar& operator=(const X11HotkeyRegistrar&) = delete;

    // --- HotkeyRegistrar ---
    void setPressHandler(PressHandler handler) override;
    bool registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) override;
    void unregisterHotkey(HotkeyID id) override;
    std::optional<std::string> keyCharacter(std::uint32_t keyCode) const override;

    // EventReading::manual only (tests): waits at most `timeout` for key events and handles them on the
    // calling thread. Returns whether anything arrived.
    bool readEvents(std::chrono::milliseconds timeout);

  private:
    using Grab = x11::HotkeyGrab;
    struct ModifierBits {
        unsigned super = 0, alt = 0, numLock = 0;
    };

    X11HotkeyRegistrar(std::unique_ptr<X11Client> client, EventReading reading);
    X11EventReader::Drained drainEvents();
    // Handles the events queued on the connection (under its lock) and returns the presses among them.
    std::vector<HotkeyID> takePresses(bool* any) const;
    void report(const std::vector<HotkeyID>& pressed) const;  // outside the connection's lock
    void reportQueuedPresses(std::unique_lock<std::mutex> lock) const;
    ModifierBits readModifierBits();  // under the lock
    std::optional<unsigned> xModifiers(std::uint32_t modifiers, const ModifierBits& bits) const;
    void ungrab(const Grab& grab, unsigned numLock);  // under the lock

    std::unique_ptr<X11Client> client_;
    mutable std::map<HotkeyID, Grab> grabs_;  // under the connection's lock
    std::atomic<unsigned> lockBits_{0};  // Caps Lock and Num Lock bits, ignored in presses
    mutable std::mutex handlerMutex_;    // held while the handler is called or replaced
    PressHandler handler_;
    xkb_context* xkb_ = nullptr;
    bool hasXkb_ = false;
    std::unique_ptr<X11EventReader> reader_;
};

}  // namespace halvane::platform
