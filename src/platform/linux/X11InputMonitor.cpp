/*
 * Watches all pointer and key input on an X11 desktop through XInput 2 raw events selected on the
 * root window, and delivers the kinds that monitors asked for on a strand. The reader drains the
 * connection and translates each raw event with X11InputTranslator, which tracks held buttons,
 * modifier and brightness key codes, and each device's scroll axes. It drops kinds no monitor
 * wants, then marks each batch global or local by asking whether the pointer's window or the focus
 * window carries this process's _NET_WM_PID. Batches gather in State::pending, and one strand job
 * at a time hands them to the matching monitors.
 */
#include "platform/linux/X11InputMonitor.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/linux/X11Client.hpp"
#include "platform/linux/X11WindowServer.hpp"
#include "runtime/Log.hpp"

namespace halvane::platform {

namespace {
// XF86MonBrightnessUp and XF86MonBrightnessDown (X11/XF86keysym.h).
constexpr KeySym kBrightnessUpKeySym = 0x1008FF02;
constexpr KeySym kBrightnessDownKeySym = 0x1008FF03;
}  // namespace

namespace {

// One logger for the file, made on first use.
const rt::Log& inputLog() {
    static const rt::Log instance("x11.input");
    return instance;
}

// X reports the wheel as buttons 4 to 7.
constexpr int kWheelFirstButton = 4;
constexpr int kWheelLastButton = 7;
constexpr int kLeftButton = 1;
constexpr int kRightButton = 3;
// How far the own-window searches walk the window tree.
constexpr int kMaxTreeDepth = 16;
// Bound of the top-level owner cache (a desk has far fewer top-level windows).
constexpr std::size_t kMaxRememberedTopLevels = 1024;

bool isWheel(int button) {
    return button >= kWheelFirstButton && button <= kWheelLastButton;
}

// The bit of a held button in heldButtons_; buttons outside 1 to 31 get no bit, so they are never
// tracked as held.
std::uint32_t buttonBit(int button) {
    return button > 0 && button < 32 ? std::uint32_t{1} << button : 0;
}

}  // namespace

// --- translation ---

std::uint64_t X11InputTranslator::scrollAxesOf(int device) const {
    // A device's scroll valuators as a bit mask; 0 for a device without scroll axes or one not
    // listed.
    const auto it = scrollAxes_.find(device);
    return it == scrollAxes_.end() ? 0 : it->second;
}

// Key kinds are marked by the focus window, all other kinds by the window under the pointer.
bool X11InputTranslator::isKeyKind(InputEventKind kind) {
    return kind == InputEventKind::keyDown || kind == InputEventKind::keyUp ||
           kind == InputEventKind::modifiersChanged || kind == InputEventKind::brightnessUp ||
           kind == InputEventKind::brightnessDown;
}

std::optional<InputEventKind> X11InputTranslator::translate(const X11RawInput& event) {
    using Type = X11RawInput::Type;
    switch (event.type) {
        case Type::buttonPress: {
            const int button = event.detail;
            if (isWheel(button)) {
                // A device with scroll valuators reports smooth scrolling as motion on those axes
                // and also sends emulated wheel presses; dropping the emulated presses counts each
                // scroll once.
                const bool smooth = scrollAxesOf(event.sourceDevice) != 0;
                if (event.pointerEmulated && smooth) return std::nullopt;  // counted as scroll-axis motion
                return InputEventKind::scrollWheel;
            }
            // Only non-wheel buttons enter heldButtons_, so a wheel press never turns motion into
            // a drag.
            heldButtons_ |= buttonBit(button);
            if (button == kLeftButton) return InputEventKind::leftMouseDown;
            if (button == kRightButton) return InputEventKind::rightMouseDown;
            return InputEventKind::otherMouseDown;
        }
        case Type::buttonRelease: {
            const int button = event.detail;
            // Wheel releases give no kind, because the press was already counted.
            if (isWheel(button)) return std::nullopt;
            heldButtons_ &= ~buttonBit(button);
            if (button == kLeftButton) return InputEventKind::leftMouseUp;
            if (button == kRightButton) return InputEventKind::rightMouseUp;
            return InputEventKind::otherMouseUp;
        }
        case Type::motion: {
            const std::uint64_t scroll = scrollAxesOf(event.sourceDevice);
            // Motion counts as scrolling only when every valuator it moves is a scroll axis of its
            // device. Example: with axes 0b1100, valuators 0b0100 is scrolling, while 0b0101 (x
            // moved too) is pointer motion.
            if (scroll != 0 && event.valuators != 0 && (event.valuators & ~scroll) == 0) {
                return InputEventKind::scrollWheel;
            }
            // When several buttons are held, left wins over right, and right over the others.
            if (heldButtons_ & buttonBit(kLeftButton)) return InputEventKind::leftMouseDragged;
            if (heldButtons_ & buttonBit(kRightButton)) return InputEventKind::rightMouseDragged;
            if (heldButtons_ != 0) return InputEventKind::otherMouseDragged;
            return InputEventKind::pointerMoved;
        }
        case Type::keyPress:
        case Type::keyRelease: {
            // Key codes outside 0 to 255 fit no bitset and count as plain keys.
            const bool known = event.detail >= 0 && event.detail < 256;
            const std::size_t code = known ? static_cast<std::size_t>(event.detail) : 0;
            if (known && (brightnessUpKeys_.test(code) || brightnessDownKeys_.test(code))) {
                // A brightness key gives one event per press; its release is dropped.
                if (event.type == Type::keyRelease) return std::nullopt;
                return brightnessUpKeys_.test(code) ? InputEventKind::brightnessUp : InputEventKind::brightnessDown;
            }
            const bool modifier = known && modifierKeys_.test(code);
            if (modifier) return InputEventKind::modifiersChanged;
            return event.type == Type::keyPress ? InputEventKind::keyDown : InputEventKind::keyUp;
        }
    }
    return std::nullopt;
}

// --- monitor ---

struct X11InputMonitor::State {
    // global selects which events the monitor receives: those aimed at other processes' windows
    // (true) or at this process's own windows (false).
    struct Monitor {
        bool global = true;
        InputEventMask mask = 0;
        // Shared, so a delivery can call a handler it copied out of the map after releasing the
        // lock.
        std::shared_ptr<Handler> handler;
    };
    std::mutex mutex;
    std::map<MonitorToken, Monitor> monitors;
    // Tokens start at 1 and only grow.
    MonitorToken nextToken = 1;
    // The kinds any monitor wants: the reader skips the rest before asking the server about targets.
    std::atomic<InputEventMask> wanted{0};
    // Events read but not delivered yet, and whether a delivery job for them is queued on the strand:
    // while one is queued, newly read events join it instead of queueing another.
    std::mutex pendingMutex;
    std::vector<Delivered> pending;
    bool deliveryQueued = false;

    // Called under mutex after each change to monitors.
    void updateWanted() {
        InputEventMask mask = 0;
        for (const auto& [token, monitor] : monitors) mask |= monitor.mask;
        wanted.store(mask, std::memory_order_release);
    }
};

ProcessID X11InputMonitor::currentPID() {
    return static_cast<ProcessID>(::getpid());
}

std::unique_ptr<X11InputMonitor> X11InputMonitor::connect(rt::Strand& deliveryStrand,
                                                          const std::string& displayName,
                                                          EventReading reading, ProcessID ownPID) {
    auto client = X11Client::open(displayName);
    if (!client) return nullptr;  // the reason is logged by X11Client
    return std::unique_ptr<X11InputMonitor>(
        new X11InputMonitor(deliveryStrand, std::move(client), reading, ownPID));
}

X11InputMonitor::X11InputMonitor(rt::Strand& deliveryStrand, std::unique_ptr<X11Client> client,
                                 EventReading reading, ProcessID ownPID)
    : state_(std::make_shared<State>()),
      strand_(deliveryStrand.weak_from_this()),
      client_(std::move(client)),
      ownPID_(ownPID) {
    // Without XInput 2 raw events no reader is made, and isSupported stays false, so add refuses
    // every monitor.
    supported_ = setUpInput();
    if (!supported_) {
        inputLog().notice("XInput 2 raw events are not available: no input monitoring");
        return;
    }
    reader_ = std::make_unique<X11EventReader>(
        client_->fd(), [this] { return drainEvents(); }, reading);
}

X11InputMonitor::~X11InputMonitor() {
    reader_.reset();  // joins the reader before the connection and the translator go
    // A delivery that is running (a handler destroying the monitor) calls no further handler; the
    // handlers' captures are released outside the lock.
    std::map<MonitorToken, State::Monitor> monitors;
    // monitors is declared before the lock, so the handlers it took are destroyed after the lock
    // is released.
    std::lock_guard lock(state_->mutex);
    monitors.swap(state_->monitors);
    // wanted drops to 0.
    state_->updateWanted();
}

bool X11InputMonitor::setUpInput() {
    Display* display = client_->display();
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display, "XInputExtension", &xiOpcode_, &event, &error)) return false;
    int major = 2;
    int minor = 2;
    // Version 2.2 is asked for; a server below version 2 counts as unsupported.
    if (XIQueryVersion(display, &major, &minor) != Success || major < 2 || !client_->alive()) return false;

    unsigned char rawBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(rawBits, XI_RawMotion);
    XISetMask(rawBits, XI_RawButtonPress);
    XISetMask(rawBits, XI_RawButtonRelease);
    XISetMask(rawBits, XI_RawKeyPress);
    XISetMask(rawBits, XI_RawKeyRelease);
    unsigned char deviceBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(deviceBits, XI_HierarchyChanged);
    XISetMask(deviceBits, XI_DeviceChanged);
    // Raw input is selected for the master devices, hierarchy and device changes for all devices,
    // so that the scroll axes refreshDevices reads stay current.
    XIEventMask masks[2] = {
        {XIAllMasterDevices, static_cast<int>(sizeof rawBits), rawBits},
        {XIAllDevices, static_cast<int>(sizeof deviceBits), deviceBits},
    };
    XISelectEvents(display, client_->root(), masks, 2);
    // The root window's children coming and going, for the cache of top-level windows' owners.
    XSelectInput(display, client_->root(), SubstructureNotifyMask);
    refreshModifierKeys();
    refreshDevices();
    // A failing sync makes the setup count as unsupported.
    return client_->sync();
}

// Marks every key code that the modifier mapping holds under any of the 8 modifiers; those keys
// translate to modifiersChanged.
void X11InputMonitor::refreshModifierKeys() {
    std::bitset<256> keys;
    if (XModifierKeymap* map = XGetModifierMapping(client_->display())) {
        const int count = 8 * map->max_keypermod;
        for (int i = 0; i < count; ++i) {
            const KeyCode code = map->modifiermap[i];
            if (code != 0) keys.set(code);
        }
        XFreeModifiermap(map);
    }
    translator_.setModifierKeys(keys);

    // The brightness keys by their symbols in the keyboard map (any column).
    std::bitset<256> up, down;
    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(client_->display(), &minCode, &maxCode);
    // Only a key code range within 1 to 255 is read, to fit the 256-entry bitsets.
    if (minCode > 0 && maxCode >= minCode && maxCode < 256) {
        if (KeySym* map = XGetKeyboardMapping(client_->display(), static_cast<KeyCode>(minCode),
                                              maxCode - minCode + 1, &perCode)) {
            for (int code = minCode; code <= maxCode; ++code) {
                for (int column = 0; column < perCode; ++column) {
                    // The keyboard map holds perCode keysyms per key code, one key after another,
                    // so a symbol sits at (code - minCode) * perCode + column.
                    const KeySym symbol = map[(code - minCode) * perCode + column];
                    if (symbol == kBrightnessUpKeySym) up.set(static_cast<std::size_t>(code));
                    if (symbol == kBrightnessDownKeySym) down.set(static_cast<std::size_t>(code));
                }
            }
            XFree(map);
        }
    }
    translator_.setBrightnessKeys(up, down);
}

void X11InputMonitor::refreshDevices() {
    std::map<int, std::uint64_t> scrollAxes;
    int count = 0;
    if (XIDeviceInfo* devices = XIQueryDevice(client_->display(), XIAllDevices, &count)) {
        for (int i = 0; i < count; ++i) {
            std::uint64_t axes = 0;
            for (int c = 0; c < devices[i].num_classes; ++c) {
                const XIAnyClassInfo* info = devices[i].classes[c];
                if (info->type != XIScrollClass) continue;
                const int number = reinterpret_cast<const XIScrollClassInfo*>(info)->number;
                // Scroll classes numbered 64 or more do not fit the 64-bit valuator mask and are
                // left out.
                if (number >= 0 && number < 64) axes |= std::uint64_t{1} << number;
            }
            // Devices without scroll axes get no entry, so scrollAxesOf gives 0 for them.
            if (axes != 0) scrollAxes[devices[i].deviceid] = axes;
        }
        XIFreeDeviceInfo(devices);
    }
    translator_.setScrollAxes(std::move(scrollAxes));
}

bool X11InputMonitor::isSupported() const {
    return supported_ && client_->alive();
}

InputMonitor::MonitorToken X11InputMonitor::addGlobalMonitor(InputEventMask mask, Handler handler) {
    return add(true, mask, std::move(handler));
}

InputMonitor::MonitorToken X11InputMonitor::addLocalMonitor(InputEventMask mask, Handler handler) {
    return add(false, mask, std::move(handler));
}

InputMonitor::MonitorToken X11InputMonitor::add(bool global, InputEventMask mask, Handler handler) {
    // Returns kInvalidMonitor when unsupported. The handler is wrapped in a shared_ptr so a
    // running delivery can keep it after the monitor is removed.
    if (!isSupported()) return kInvalidMonitor;
    std::lock_guard lock(state_->mutex);
    const MonitorToken token = state_->nextToken++;
    state_->monitors.emplace(token,
                             State::Monitor{global, mask, std::make_shared<Handler>(std::move(handler))});
    state_->updateWanted();
    return token;
}

void X11InputMonitor::removeMonitor(MonitorToken token) {
    std::shared_ptr<Handler> doomed;  // released after the lock: its captures may call back
    std::lock_guard lock(state_->mutex);
    const auto it = state_->monitors.find(token);
    if (it == state_->monitors.end()) return;
    doomed = std::move(it->second.handler);
    state_->monitors.erase(it);
    state_->updateWanted();
}

bool X11InputMonitor::readEvents(std::chrono::milliseconds timeout) {
    return reader_ && reader_->readFor(timeout);
}

X11EventReader::Drained X11InputMonitor::drainEvents() {
    // On the reader: the connection and the translator are its alone.
    Display* display = client_->display();
    bool any = false;
    // One batch per pass; the condition at the end repeats the pass while Xlib's queue still holds
    // events.
    do {
        std::vector<InputEventKind> kinds;
        while (client_->alive() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            any = true;
            if (event.type == CreateNotify || event.type == DestroyNotify || event.type == ReparentNotify) {
                ownTopLevels_.clear();  // a top-level window came, went or changed hands
                continue;
            }
            if (event.type == MappingNotify) {
                XRefreshKeyboardMapping(&event.xmapping);
                // Only modifier or keyboard remappings change the key code sets; pointer
                // remappings are only passed to Xlib.
                if (event.xmapping.request == MappingModifier || event.xmapping.request == MappingKeyboard) {
                    refreshModifierKeys();
                }
                continue;
            }
            XGenericEventCookie* cookie = &event.xcookie;
            // XGetEventData fetches the XInput payload. Events of other extensions, and cookies
            // whose fetch fails, are skipped before XFreeEventData.
            if (cookie->type != GenericEvent || cookie->extension != xiOpcode_ ||
                !XGetEventData(display, cookie)) {
                continue;
            }
            std::optional<X11RawInput::Type> type;
            switch (cookie->evtype) {
                case XI_RawMotion:
                    type = X11RawInput::Type::motion;
                    break;
                case XI_RawButtonPress:
                    type = X11RawInput::Type::buttonPress;
                    break;
                case XI_RawButtonRelease:
                    type = X11RawInput::Type::buttonRelease;
                    break;
                case XI_RawKeyPress:
                    type = X11RawInput::Type::keyPress;
                    break;
                case XI_RawKeyRelease:
                    type = X11RawInput::Type::keyRelease;
                    break;
                case XI_HierarchyChanged:
                case XI_DeviceChanged:
                    // An added, removed or changed device may change its scroll axes, so all
                    // devices are read again.
                    refreshDevices();
                    break;
                default:
                    break;
            }
            if (type) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                X11RawInput input;
                input.type = *type;
                input.detail = raw->detail;
                input.pointerEmulated = (raw->flags & XIPointerEmulated) != 0;
                input.sourceDevice = raw->sourceid;
                // At most 8 mask bytes are read, the 64 valuators the translator tracks. Example:
                // bytes {0x04, 0x01} give bits 2 and 8.
                const int maskBytes = std::min(raw->valuators.mask_len, 8);
                for (int i = 0; i < maskBytes; ++i) {
                    input.valuators |= std::uint64_t{raw->valuators.mask[i]} << (8 * i);
                }
                if (const auto kind = translator_.translate(input)) kinds.push_back(*kind);
            }
            // Frees the fetched payload of every XInput event, translated or not.
            XFreeEventData(display, cookie);
        }

        // Kinds no monitor wants are dropped here, before any round trip to find their targets.
        const InputEventMask wanted = state_->wanted.load(std::memory_order_acquire);
        std::vector<Delivered> batch;
        bool anyPointer = false;
        bool anyKey = false;
        for (InputEventKind kind : kinds) {
            if (!maskContains(wanted, kind)) continue;
            batch.push_back({kind, true});
            (X11InputTranslator::isKeyKind(kind) ? anyKey : anyPointer) = true;
        }
        // In a do-while, continue goes to the condition, so a pass with an empty batch still
        // checks for queued events.
        if (batch.empty()) continue;
        // The targets' questions may read further events into Xlib's queue: the loop takes them next.
        const bool pointerOwn = anyPointer && pointerTargetIsOwn();
        const bool keyOwn = anyKey && focusTargetIsOwn();
        for (Delivered& event : batch) {
            // An event aimed at a window of this process is local, that is, global is false.
            event.global = !(X11InputTranslator::isKeyKind(event.kind) ? keyOwn : pointerOwn);
        }
        queueDelivery(std::move(batch));
    } while (client_->alive() && XEventsQueued(display, QueuedAlready) > 0);
    if (!client_->alive()) return X11EventReader::Drained::connectionLost;
    return any ? X11EventReader::Drained::events : X11EventReader::Drained::nothing;
}

void X11InputMonitor::queueDelivery(std::vector<Delivered> batch) {
    {
        std::lock_guard lock(state_->pendingMutex);
        state_->pending.insert(state_->pending.end(), batch.begin(), batch.end());
        if (state_->deliveryQueued) return;  // the queued job takes these too
        state_->deliveryQueued = true;
    }
    const auto strand = strand_.lock();
    if (!strand) return;
    // The job holds State weakly: once the monitor is destroyed, the job does nothing.
    strand->post([weak = std::weak_ptr<State>(state_)] {
        const auto state = weak.lock();
        if (!state) return;
        std::vector<Delivered> events;
        {
            std::lock_guard lock(state->pendingMutex);
            // All pending events are taken and deliveryQueued is cleared in one locked step, so
            // events the reader queues later get a job of their own.
            events.swap(state->pending);
            state->deliveryQueued = false;
        }
        for (const Delivered& event : events) {
            std::vector<std::pair<MonitorToken, State::Monitor>> matching;
            {
                std::lock_guard lock(state->mutex);
                for (const auto& [token, monitor] : state->monitors) {
                    if (monitor.global == event.global && maskContains(monitor.mask, event.kind)) {
                        // Monitors are copied out so that the handlers run without the lock and
                        // may add or remove monitors.
                        matching.emplace_back(token, monitor);
                    }
                }
            }
            for (const auto& [token, monitor] : matching) {
                {
                    // Removed by an earlier handler: not called.
                    std::lock_guard lock(state->mutex);
                    if (state->monitors.find(token) == state->monitors.end()) continue;
                }
                // An empty handler is skipped.
                if (*monitor.handler) (*monitor.handler)(InputEvent{event.kind});
            }
        }
    });
}

// nullopt when the window has no _NET_WM_PID, so the search moves on to its child or parent;
// otherwise whether the process ID x11::localProcessID gives for the window equals ownPID_.
std::optional<bool> X11InputMonitor::carriesOwnPID(unsigned long window) {
    X11ClientProperties properties(*client_);
    if (!properties.numbers(static_cast<WindowNumber>(window), "_NET_WM_PID", 1)) return std::nullopt;
    return x11::localProcessID(properties, static_cast<WindowNumber>(window)) == ownPID_;
}

// Descends from the root with one XQueryPointer per level, down to the first window carrying
// _NET_WM_PID or the deepest window under the pointer, for at most kMaxTreeDepth levels; false
// when no level decides.
bool X11InputMonitor::pointerTargetIsOwn() {
    Display* display = client_->display();
    ::Window window = client_->root();
    ::Window topLevel = None;
    for (int depth = 0; depth < kMaxTreeDepth && client_->alive(); ++depth) {
        ::Window root = None;
        ::Window child = None;
        int rootX, rootY, x, y;
        unsigned int buttons;
        if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &buttons)) return false;
        // With no child, the pointer is over the root or over a window whose path carries no PID;
        // that counts as foreign and is remembered for the top-level window.
        if (child == None) return remember(topLevel, false);
        if (depth == 0) {
            // Whose a top-level window is does not change while it lives: asked once, until the root
            // window's children change.
            topLevel = child;
            if (const auto it = ownTopLevels_.find(topLevel); it != ownTopLevels_.end()) return it->second;
        }
        if (const auto own = carriesOwnPID(child)) return remember(topLevel, *own);
        window = child;
    }
    return false;
}

// When the cache is full it is cleared whole rather than losing one entry; a None top level (the
// pointer over the root) is never stored.
bool X11InputMonitor::remember(unsigned long topLevel, bool own) {
    if (topLevel == None || !client_->alive()) return own;
    if (ownTopLevels_.size() >= kMaxRememberedTopLevels) ownTopLevels_.clear();
    ownTopLevels_[topLevel] = own;
    return own;
}

bool X11InputMonitor::focusTargetIsOwn() {
    Display* display = client_->display();
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (!client_->alive() || focus == None) return false;
    // PointerRoot focus sends keys to the window under the pointer.
    if (focus == PointerRoot) return pointerTargetIsOwn();
    ::Window window = focus;
    // Walks up from the focus window to the first ancestor carrying _NET_WM_PID, stopping at the
    // root or after kMaxTreeDepth levels.
    for (int depth = 0; depth < kMaxTreeDepth && window != None && window != client_->root(); ++depth) {
        if (const auto own = carriesOwnPID(window)) return *own;
        ::Window root = None;
        ::Window parent = None;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
        // Only the parent is needed; the child list XQueryTree returns is freed at once.
        if (children) XFree(children);
        window = parent;
    }
    return false;
}

}  // namespace halvane::platform
