/*
 * Registers global hot keys by grabbing key combinations on the X root window, and turns the
 * KeyPress and KeyRelease events those grabs bring into press reports. A stored key code goes
 * through the kKeys table to a keysym, then through the server's current keyboard mapping to an X
 * key code; the stored modifier flags become the X bits read from the modifier mapping.
 * Registering, unregistering and naming keys run under the connection's lock and end by draining
 * the events their round trips queued, while the event reader drains the rest through drainEvents.
 * Presses are collected under the connection's lock and handed to the handler only after it is
 * released.
 */
#include "platform/linux/X11HotkeyRegistrar.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/linux/X11Client.hpp"
#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {

// Pairs a stored key code with a keysym; both lookups scan kKeys linearly and take the first
// matching row.
struct KeyRow {
    std::uint32_t keyCode;
    std::uint32_t keysym;
};

// The stored key codes: the place of each key on a US keyboard, with the keysym it types there.
constexpr KeyRow kKeys[] = {
    {0, XK_a},          {1, XK_s},          {2, XK_d},           {3, XK_f},          {4, XK_h},
    {5, XK_g},          {6, XK_z},          {7, XK_x},           {8, XK_c},          {9, XK_v},
    {10, XK_less},      {11, XK_b},         {12, XK_q},          {13, XK_w},         {14, XK_e},
    {15, XK_r},         {16, XK_y},         {17, XK_t},          {18, XK_1},         {19, XK_2},
    {20, XK_3},         {21, XK_4},         {22, XK_6},          {23, XK_5},         {24, XK_equal},
    {25, XK_9},         {26, XK_7},         {27, XK_minus},      {28, XK_8},         {29, XK_0},
    {30, XK_bracketright}, {31, XK_o},      {32, XK_u},          {33, XK_bracketleft}, {34, XK_i},
    {35, XK_p},         {36, XK_Return},    {37, XK_l},          {38, XK_j},         {39, XK_apostrophe},
    {40, XK_k},         {41, XK_semicolon}, {42, XK_backslash},  {43, XK_comma},     {44, XK_slash},
    {45, XK_n},         {46, XK_m},         {47, XK_period},     {48, XK_Tab},       {49, XK_space},
    {50, XK_grave},     {51, XK_BackSpace}, {53, XK_Escape},     {64, XK_F17},       {65, XK_KP_Decimal},
    {67, XK_KP_Multiply}, {69, XK_KP_Add},  {71, XK_Num_Lock},   {75, XK_KP_Divide}, {76, XK_KP_Enter},
    {78, XK_KP_Subtract}, {79, XK_F18},     {80, XK_F19},        {81, XK_KP_Equal},  {82, XK_KP_0},
    {83, XK_KP_1},      {84, XK_KP_2},      {85, XK_KP_3},       {86, XK_KP_4},      {87, XK_KP_5},
    {88, XK_KP_6},      {89, XK_KP_7},      {90, XK_F20},        {91, XK_KP_8},      {92, XK_KP_9},
    {96, XK_F5},        {97, XK_F6},        {98, XK_F7},         {99, XK_F3},        {100, XK_F8},
    {101, XK_F9},       {103, XK_F11},      {105, XK_F13},       {106, XK_F16},      {107, XK_F14},
    {109, XK_F10},      {111, XK_F12},      {113, XK_F15},       {114, XK_Insert},   {115, XK_Home},
    {116, XK_Prior},    {117, XK_Delete},   {118, XK_F4},        {119, XK_End},      {120, XK_F2},
    {121, XK_Next},     {122, XK_F1},       {123, XK_Left},      {124, XK_Right},    {125, XK_Down},
    {126, XK_Up},
};

// The modifier bit (Mod1Mask ... Mod5Mask) whose keys include one of `keysyms`; 0 when none does.
unsigned modifierBitOf(Display* display, XModifierKeymap* map, std::initializer_list<KeySym> keysyms) {
    // Only Mod1 to Mod5 are searched. The map holds max_keypermod key codes per modifier, row
    // after row, so Mod1 (index 3) starts at 3 * max_keypermod, and 1u << 3 is Mod1Mask (8).
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier) {
        for (int i = 0; i < map->max_keypermod; ++i) {
            const KeyCode code = map->modifiermap[modifier * map->max_keypermod + i];
            // Zero marks an unused slot in a modifier's row.
            if (code == 0) continue;
            for (KeySym wanted : keysyms) {
                // Compares the keysym of group 0, level 0 of the key; the first modifier with a
                // match wins, so a keysym found under two modifiers gives the lower bit.
                if (XkbKeycodeToKeysym(display, code, 0, 0) == wanted) return 1u << modifier;
            }
        }
    }
    return 0;
}

// False for empty text and for text holding any C0 control byte or DEL; bytes of 0x80 and above
// (UTF-8 sequences) count as printable.
bool isPrintable(const std::string& text) {
    if (text.empty()) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// Also true for empty text; keyCharacter uses it to prefer a layout whose key gives plain ASCII.
bool isAscii(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

namespace x11 {

// Codes missing from kKeys (52, 54 to 63 and the other gaps) give nullopt.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode) {
    const auto it = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const KeyRow& row) { return row.keyCode == keyCode; });
    if (it == std::end(kKeys)) return std::nullopt;
    return it->keysym;
}

// Returns the code of the first row holding the keysym.
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym) {
    const auto it = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const KeyRow& row) { return row.keysym == keysym; });
    if (it == std::end(kKeys)) return std::nullopt;
    return it->keyCode;
}

std::vector<std::uint32_t> applyKeyEvent(std::map<std::uint32_t, HotkeyGrab>& grabs, bool press, unsigned keycode,
                                         unsigned state, unsigned ignored) {
    // Only Shift, Control and Mod1 to Mod5 count; Lock and the pointer-button bits in the state
    // are dropped.
    constexpr unsigned kModifierBits = ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
    // Example: a state of Control|Mod2 with ignored Lock|Mod2 gives mods == ControlMask, which
    // matches a grab registered with Control alone.
    const unsigned mods = state & ~ignored & kModifierBits;
    std::vector<std::uint32_t> pressed;
    for (auto& [id, grab] : grabs) {
        if (grab.keycode != keycode) continue;
        // A release clears down on every grab of the key whatever its modifiers, so letting go of
        // a modifier before the key still ends the hold.
        if (!press) {
            grab.down = false;
        } else if (grab.modifiers == mods && !grab.down) {
            grab.down = true;
            pressed.push_back(id);
        }
    }
    return pressed;
}

}  // namespace x11

std::unique_ptr<X11HotkeyRegistrar> X11HotkeyRegistrar::connect(const std::string& displayName,
                                                                 EventReading reading) {
    // On failure no reader is started and nothing is grabbed.
    auto client = X11Client::open(displayName);
    if (!client) return nullptr;  // the reason is logged by X11Client
    return std::unique_ptr<X11HotkeyRegistrar>(new X11HotkeyRegistrar(std::move(client), reading));
}

X11HotkeyRegistrar::X11HotkeyRegistrar(std::unique_ptr<X11Client> client, EventReading reading)
    : client_(std::move(client)) {
    {
        const auto lock = client_->lock();
        Display* display = client_->display();
        // Held keys repeat as presses alone, so that a release means the key went up.
        Bool supported = False;
        // The returned support flag is not checked. Without detectable auto-repeat the server
        // sends release and press pairs while a key is held, and applyKeyEvent then counts each
        // repeat as a new press.
        XkbSetDetectableAutoRepeat(display, True, &supported);
        const ModifierBits bits = readModifierBits();
        // Caps Lock is always ignored in presses; Num Lock's bit comes from the modifier mapping
        // and is 0 when no modifier carries it.
        lockBits_.store(LockMask | bits.numLock, std::memory_order_release);
        xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        // hasXkb_ gates keyCharacter: without a context or the XKB extension, no key is named.
        hasXkb_ = xkb_ && xkb_x11_setup_xkb_extension(client_->xcb(), XKB_X11_MIN_MAJOR_XKB_VERSION,
                                                      XKB_X11_MIN_MINOR_XKB_VERSION,
                                                      XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                                      nullptr, nullptr) == 1;
        client_->checkXcb();
    }
    // The reader is made last, once lockBits_, xkb_ and hasXkb_ are set, because drainEvents may
    // then run on its thread.
    reader_ = std::make_unique<X11EventReader>(client_->fd(), [this] { return drainEvents(); }, reading);
}

X11HotkeyRegistrar::~X11HotkeyRegistrar() {
    reader_.reset();  // joins the reader before the connection goes
    if (xkb_) xkb_context_unref(xkb_);
}

void X11HotkeyRegistrar::setPressHandler(PressHandler handler) {
    PressHandler previous;  // released outside the lock: its captures may call back
    std::lock_guard lock(handlerMutex_);
    previous = std::exchange(handler_, std::move(handler));
}

// Runs under the connection's lock. On a dead connection all three bits stay 0, so Super and Alt
// do not get their defaults either.
X11HotkeyRegistrar::ModifierBits X11HotkeyRegistrar::readModifierBits() {
    ModifierBits bits;
    Display* display = client_->display();
    if (!client_->alive()) return bits;
    if (XModifierKeymap* map = XGetModifierMapping(display)) {
        bits.super = modifierBitOf(display, map, {XK_Super_L, XK_Super_R});
        bits.alt = modifierBitOf(display, map, {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R});
        bits.numLock = modifierBitOf(display, map, {XK_Num_Lock});
        XFreeModifiermap(map);
    }
    // The usual places, when the mapping does not say.
    if (bits.super == 0) bits.super = Mod4Mask;
    if (bits.alt == 0) bits.alt = Mod1Mask;
    return bits;
}

// Any flag outside kHotkeyModifiers gives nullopt, and registration then fails. Example: command
// with shift gives bits.super | ShiftMask, which is Mod4Mask | ShiftMask when the mapping does not
// place Super elsewhere.
std::optional<unsigned> X11HotkeyRegistrar::xModifiers(std::uint32_t modifiers, const ModifierBits& bits) const {
    if ((modifiers & ~kHotkeyModifiers) != 0) return std::nullopt;
    unsigned out = 0;
    if (modifiers & kCommandModifier) out |= bits.super;
    if (modifiers & kShiftModifier) out |= ShiftMask;
    if (modifiers & kOptionModifier) out |= bits.alt;
    if (modifiers & kControlModifier) out |= ControlMask;
    return out;
}

// Returns false, with nothing grabbed, for a key code missing from kKeys, a bare typing key, a
// dead connection, an ID already in use, a keysym the current keyboard cannot type, or a
// combination this registrar already holds.
bool X11HotkeyRegistrar::registerHotkey(std::uint32_t keyCode, std::uint32_t modifiers, HotkeyID id) {
    const auto keysym = x11::keysymForKeyCode(keyCode);
    if (!keysym) return false;
    // A bare key (or Shift with it) grabbed on the root window could no longer be typed anywhere; a function
    // key is granted with Shift or alone (a stored shortcut: the field records none without a modifier).
    if ((modifiers & kNonTypingModifiers) == 0 && !(*keysym >= XK_F1 && *keysym <= XK_F35)) return false;
    auto lock = client_->lock();
    if (!client_->alive() || grabs_.count(id) != 0) return false;
    Display* display = client_->display();
    const ModifierBits bits = readModifierBits();
    // Refreshed at each registration because the mapping may have moved Num Lock; takePresses
    // reads the value without the lock.
    lockBits_.store(LockMask | bits.numLock, std::memory_order_release);
    const auto mods = xModifiers(modifiers, bits);
    const KeyCode keycode = XKeysymToKeycode(display, *keysym);
    // A keycode of 0 means no key of the current mapping types the keysym.
    if (!mods || keycode == 0) return false;
    // Two IDs on one X combination would both fire on each press, so the second one is refused.
    const bool taken = std::any_of(grabs_.begin(), grabs_.end(), [&](const auto& entry) {
        return entry.second.keycode == keycode && entry.second.modifiers == *mods;
    });
    if (taken) return false;

    Grab grab{keycode, *mods, false};
    // When Num Lock has no bit, the third and fourth variants equal 0 and LockMask; the duplicate
    // check skips them, so two grabs are made instead of four.
    const std::array<unsigned, 4> variants{0u, static_cast<unsigned>(LockMask), bits.numLock,
                                           LockMask | bits.numLock};
    std::vector<unsigned> granted;
    for (unsigned variant : variants) {
        if (std::find(granted.begin(), granted.end(), variant) != granted.end()) continue;  // no Num Lock
        XGrabKey(display, keycode, *mods | variant, client_->root(), False, GrabModeAsync, GrabModeAsync);
        // Syncing after each grab ties a BadAccess to the variant that caused it, so exactly the
        // granted variants are given back.
        if (!client_->sync()) {
            // Held by another client (BadAccess), or the server went away: give back what was granted.
            for (unsigned done : granted) XUngrabKey(display, keycode, *mods | done, client_->root());
            client_->sync();
            return false;
        }
        granted.push_back(variant);
    }
    // The grab enters the map only after all of its variants succeeded, so takePresses never
    // matches a partly made grab.
    grabs_.emplace(id, grab);
    // The lock is handed over; reportQueuedPresses releases it before any handler runs.
    reportQueuedPresses(std::move(lock));
    return true;
}

// Runs under the connection's lock and sends the four ungrabs with one sync after them.
void X11HotkeyRegistrar::ungrab(const Grab& grab, unsigned numLock) {
    Display* display = client_->display();
    for (unsigned variant : {0u, static_cast<unsigned>(LockMask), numLock, LockMask | numLock}) {
        XUngrabKey(display, grab.keycode, grab.modifiers | variant, client_->root());
    }
    client_->sync();
}

void X11HotkeyRegistrar::unregisterHotkey(HotkeyID id) {
    auto lock = client_->lock();
    const auto it = grabs_.find(id);
    if (it == grabs_.end()) return;
    // Copied before the erase, because the map entry is gone afterwards.
    const Grab grab = it->second;
    grabs_.erase(it);
    // On a lost connection only the map entry is removed.
    if (client_->alive()) ungrab(grab, readModifierBits().numLock);
    reportQueuedPresses(std::move(lock));
}

// Builds a fresh keymap and state from the server on each call, so a layout switch is seen. The
// key is found by the keysym of its US place and then named by what the current layout types there
// at level 0.
std::optional<std::string> X11HotkeyRegistrar::keyCharacter(std::uint32_t keyCode) const {
    const auto keysym = x11::keysymForKeyCode(keyCode);
    if (!keysym || !hasXkb_) return std::nullopt;
    auto lock = client_->lock();
    if (!client_->alive()) return std::nullopt;
    const KeyCode keycode = XKeysymToKeycode(client_->display(), *keysym);
    if (keycode == 0) return std::nullopt;
    xcb_connection_t* connection = client_->xcb();
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    if (device < 0) return std::nullopt;
    xkb_keymap* keymap = xkb_x11_keymap_new_from_device(xkb_, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) return std::nullopt;
    xkb_state* state = xkb_x11_state_new_from_device(keymap, connection, device);
    // Without a state, layout 0 stands in for the current layout.
    const xkb_layout_index_t current = state ? xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    if (state) xkb_state_unref(state);

    // The text of the key at level 0 (no modifiers) of a layout, upper-cased.
    const auto textIn = [&](xkb_layout_index_t layout) -> std::string {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms);
        if (count < 1 || !syms) return {};
        std::array<char, 16> buffer{};
        const int length = xkb_keysym_to_utf8(xkb_keysym_to_upper(syms[0]), buffer.data(), buffer.size());
        // The length counts the terminating NUL, so 1 or less means no text: 0 for a keysym
        // without a character, -1 when the buffer is too small.
        if (length <= 1) return {};
        std::string text(buffer.data());
        return isPrintable(text) ? text : std::string();
    };
    std::string chosen = textIn(current);
    // An empty or non-ASCII name in the current layout (a Cyrillic letter, say) falls back to the
    // first other layout of the key that gives printable ASCII; when none does, the current
    // layout's name is kept.
    if (chosen.empty() || !isAscii(chosen)) {
        const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keycode);
        for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
            if (layout == current) continue;
            const std::string text = textIn(layout);
            if (!text.empty() && isAscii(text)) {
                chosen = text;
                break;
            }
        }
    }
    xkb_keymap_unref(keymap);
    client_->checkXcb();
    // As in registration, the events these round trips queued are drained before returning.
    reportQueuedPresses(std::move(lock));
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

bool X11HotkeyRegistrar::readEvents(std::chrono::milliseconds timeout) {
    // False when no reader was made.
    return reader_ && reader_->readFor(timeout);
}

// Runs under the connection's lock. XPending reads what the socket holds, then every queued event
// is taken; any reports that some event arrived, whether or not it was a key event.
std::vector<HotkeyRegistrar::HotkeyID> X11HotkeyRegistrar::takePresses(bool* any) const {
    std::vector<HotkeyID> pressed;
    Display* display = client_->display();
    const unsigned ignored = lockBits_.load(std::memory_order_acquire);
    while (client_->alive() && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (any) *any = true;
        if (event.type == MappingNotify) {
            // Keeps Xlib's key code and keysym tables current for XKeysymToKeycode in later
            // registrations.
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        const auto ids = x11::applyKeyEvent(grabs_, event.type == KeyPress, event.xkey.keycode, event.xkey.state, ignored);
        pressed.insert(pressed.end(), ids.begin(), ids.end());
    }
    return pressed;
}

// Calls the handler once per ID, in order, under handlerMutex_, so setPressHandler waits for a
// delivery that is running.
void X11HotkeyRegistrar::report(const std::vector<HotkeyID>& pressed) const {
    if (pressed.empty()) return;
    std::lock_guard lock(handlerMutex_);
    for (HotkeyID id : pressed) {
        if (handler_) handler_(id);
    }
}

void X11HotkeyRegistrar::reportQueuedPresses(std::unique_lock<std::mutex> lock) const {
    // A round trip made here may have read key events into the connection's queue, where the reader,
    // which waits on the socket, would not see them until the next event.
    const auto pressed = takePresses(nullptr);
    // Released before report, so a handler may call back into the registrar.
    lock.unlock();
    report(pressed);
}

// Runs on the reader. alive is read before unlocking, so the result matches what this drain saw; a
// lost connection is reported even when events arrived.
X11EventReader::Drained X11HotkeyRegistrar::drainEvents() {
    bool any = false;
    auto lock = client_->lock();
    const auto pressed = takePresses(&any);
    // Read before unlocking so the result below matches the state the drain saw.
    const bool alive = client_->alive();
    lock.unlock();
    report(pressed);
    if (!alive) return X11EventReader::Drained::connectionLost;
    return any ? X11EventReader::Drained::events : X11EventReader::Drained::nothing;
}

}  // namespace halvane::platform
