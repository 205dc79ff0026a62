#include "platform/linux/X11WindowServer.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>

#include "platform/linux/X11Client.hpp"

namespace halvane::platform {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// Host names match when equal, or when one is the other's first label ("box" and "box.example.org").
bool sameHost(std::string_view a, std::string_view b) {
    if (equalsIgnoringCase(a, b)) return true;
    const auto prefixOf = [](std::string_view shortName, std::string_view longName) {
        return longName.size() > shortName.size() && longName[shortName.size()] == '.' &&
               equalsIgnoringCase(shortName, longName.substr(0, shortName.size()));
    };
    return prefixOf(a, b) || prefixOf(b, a);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}


void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::size_t utf8Length(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

// Decodes one UTF-8 sequence at the start of `in`; returns the code point and the bytes used, or
// U+FFFD and 1 byte for an invalid, overlong, surrogate or out-of-range sequence.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view in) {
    constexpr std::pair<char32_t, std::size_t> invalid{0xFFFD, 1};
    const auto b0 = static_cast<unsigned char>(in[0]);
    if (b0 < 0x80) return {b0, 1};
    std::size_t length;
    char32_t cp;
    char32_t minimum;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, minimum = 0x10000;
    } else {
        return invalid;
    }
    if (in.size() < length) return invalid;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if ((b & 0xC0) != 0x80) return invalid;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return invalid;
    return {cp, length};
}

bool isControl(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

// A name for the window list: sanitised and trimmed, nullopt when nothing is left.
std::optional<std::string> nameCandidate(std::string_view raw, X11WindowProperties::TextType type) {
    const std::string text = x11::sanitizeText(raw, type, x11::kMaxNameBytes);
    const std::string_view kept = trimmed(text);
    if (kept.empty()) return std::nullopt;
    return std::string(kept);
}

}  // namespace

// --- pure rules ---

namespace x11 {

int windowLayer(const std::vector<std::string>& types, const std::vector<std::string>& states,
                bool overrideRedirect) {
    if (overrideRedirect) return kOverrideRedirectLayer;
    struct TypeLayer {
        std::string_view type;
        int layer;
    };
    static constexpr std::array<TypeLayer, 14> kTable{{
        {"_NET_WM_WINDOW_TYPE_DESKTOP", kDesktopLayer},
        {"_NET_WM_WINDOW_TYPE_DOCK", kDockLayer},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", kNotificationLayer},
        {"_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", kPopupLayer},
        {"_NET_WM_WINDOW_TYPE_POPUP_MENU", kPopupLayer},
        {"_NET_WM_WINDOW_TYPE_COMBO", kPopupLayer},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", kTooltipLayer},
        {"_NET_WM_WINDOW_TYPE_DND", kDragLayer},
        {"_NET_WM_WINDOW_TYPE_UTILITY", kFloatingLayer},
        {"_NET_WM_WINDOW_TYPE_TOOLBAR", kFloatingLayer},
        {"_NET_WM_WINDOW_TYPE_MENU", kFloatingLayer},
        {"_NET_WM_WINDOW_TYPE_SPLASH", kFloatingLayer},
        {"_NET_WM_WINDOW_TYPE_NORMAL", kNormalWindowLayer},
        {"_NET_WM_WINDOW_TYPE_DIALOG", kNormalWindowLayer},
    }};
    int layer = kNormalWindowLayer;
    for (const std::string& type : types) {
        const auto it = std::find_if(kTable.begin(), kTable.end(),
                                     [&](const TypeLayer& row) { return row.type == type; });
        if (it != kTable.end()) {
            layer = it->layer;
            break;
        }
    }
    if (layer == kNormalWindowLayer && contains(states, "_NET_WM_STATE_ABOVE")) return kFloatingLayer;
    return layer;
}

std::string sanitizeText(std::string_view bytes, X11WindowProperties::TextType type, std::size_t maxBytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    std::string out;
    out.reserve(std::min(bytes.size(), maxBytes));
    while (!bytes.empty()) {
        char32_t cp;
        std::size_t used;
        if (type == X11WindowProperties::TextType::utf8) {
            std::tie(cp, used) = decodeUtf8(bytes);
        } else {
            cp = static_cast<unsigned char>(bytes.front());
            used = 1;
        }
        bytes.remove_prefix(used);
        if (isControl(cp)) cp = U' ';
        if (out.size() + utf8Length(cp) > maxBytes) break;
        appendUtf8(out, cp);
    }
    return out;
}

std::optional<ProcessID> localProcessID(const X11WindowProperties& properties, WindowNumber window) {
    const auto pid = properties.numbers(window, "_NET_WM_PID", 1);
    if (!pid || pid->empty()) return std::nullopt;
    const std::uint32_t value = pid->front();
    if (value == 0 || value > static_cast<std::uint32_t>(std::numeric_limits<ProcessID>::max())) {
        return std::nullopt;
    }
    if (const auto machine = properties.text(window, "WM_CLIENT_MACHINE", kMaxNameBytes)) {
        const std::string host = sanitizeText(machine->bytes, machine->type, kMaxNameBytes);
        const std::string_view name = trimmed(host);
        if (!name.empty() && !sameHost(name, properties.localHostName())) return std::nullopt;
    }
    return static_cast<ProcessID>(value);
}

std::optional<ClientWindow> readClientWindow(const X11WindowProperties& properties, WindowNumber window,
                                             bool withOwner) {
    auto geometry = properties.geometry(window);
    if (!geometry) return std::nullopt;
    ClientWindow out;
    out.window = window;
    out.geometry = *geometry;
    out.types = properties.atomNames(window, "_NET_WM_WINDOW_TYPE", 16).value_or(std::vector<std::string>{});
    out.states = properties.atomNames(window, "_NET_WM_STATE", 32).value_or(std::vector<std::string>{});
    if (const auto desktop = properties.numbers(window, "_NET_WM_DESKTOP", 1); desktop && !desktop->empty()) {
        out.desktop = desktop->front();
    }
    out.layer = windowLayer(out.types, out.states, geometry->overrideRedirect);

    // The frame the window manager draws around the window, when it says; a frame wider than any screen
    // is a garbled value and ignored.
    constexpr std::uint32_t kMaxFrameExtent = 1u << 15;
    const Rect inner = geometry->bounds;
    const auto extents = properties.numbers(window, "_NET_FRAME_EXTENTS", 4);
    if (extents && extents->size() == 4 &&
        std::all_of(extents->begin(), extents->end(), [](std::uint32_t v) { return v <= kMaxFrameExtent; })) {
        const double left = (*extents)[0], right = (*extents)[1], top = (*extents)[2], bottom = (*extents)[3];
        out.bounds = {inner.x - left, inner.y - top, inner.width + left + right, inner.height + top + bottom};
    } else {
        const double border = std::isfinite(geometry->borderWidth) ? geometry->borderWidth : 0.0;
        out.bounds = {inner.x - border, inner.y - border, inner.width + 2 * border,
                      inner.height + 2 * border};
    }
    if (!withOwner) return out;

    out.pid = localProcessID(properties, window);
    if (const auto wmClass = properties.text(window, "WM_CLASS", kMaxWmClassBytes)) {
        // "instance\0class\0"
        std::string_view parts = wmClass->bytes;
        const std::size_t first = parts.find('\0');
        out.wmClassInstance = std::string(parts.substr(0, first));
        if (first != std::string_view::npos) {
            parts.remove_prefix(first + 1);
            out.wmClassClass = std::string(parts.substr(0, parts.find('\0')));
        }
    }
    auto title = properties.text(window, "_NET_WM_NAME", kMaxTitleBytes);
    if (!title) title = properties.text(window, "WM_NAME", kMaxTitleBytes);
    if (title) out.title = sanitizeText(title->bytes, title->type, kMaxTitleBytes);
    return out;
}

std::optional<std::string> ownerName(const X11WindowProperties& properties, const ClientWindow& window) {
    using TextType = X11WindowProperties::TextType;
    // WM_CLASS is Latin-1 by the conventions; ASCII in practice.
    if (auto name = nameCandidate(window.wmClassClass, TextType::latin1)) return name;
    if (auto name = nameCandidate(window.wmClassInstance, TextType::latin1)) return name;
    if (!window.pid) return std::nullopt;
    const std::string path = properties.executablePath(*window.pid);
    return nameCandidate(executableFileName(path), TextType::utf8);
}

ApplicationRecord applicationOf(const X11WindowProperties& properties, const ClientWindow& window) {
    ApplicationRecord record;
    record.pid = window.pid.value_or(0);
    record.name = ownerName(properties, window);
    record.bundleIdentifier = applicationIdentity(window.wmClassClass, window.wmClassInstance, {});
    if (!record.bundleIdentifier && window.pid) {
        record.bundleIdentifier = applicationIdentity({}, {}, properties.executablePath(*window.pid));
    }
    return record;
}

bool isListed(const ClientWindow& window, std::optional<std::uint32_t> currentDesktop) {
    if (!window.geometry.viewable) return false;
    if (window.layer == kDesktopLayer) return false;
    if (contains(window.states, "_NET_WM_STATE_HIDDEN")) return false;
    if (window.desktop && currentDesktop && *window.desktop != kAllDesktops &&
        *window.desktop != *currentDesktop) {
        return false;
    }
    return true;
}

std::optional<std::vector<WindowListEntry>> readOnScreenWindows(const X11WindowProperties& properties) {
    const WindowNumber root = properties.rootWindow();
    const auto stacking = properties.numbers(root, "_NET_CLIENT_LIST_STACKING", kMaxClientWindows);
    if (!stacking) return std::nullopt;
    std::optional<std::uint32_t> currentDesktop;
    if (const auto current = properties.numbers(root, "_NET_CURRENT_DESKTOP", 1);
        current && !current->empty()) {
        currentDesktop = current->front();
    }
    std::vector<WindowListEntry> list;
    std::set<WindowNumber> seen;
    for (auto it = stacking->rbegin(); it != stacking->rend(); ++it) {
        const WindowNumber number = *it;
        if (number == 0 || !seen.insert(number).second) continue;
        auto window = readClientWindow(properties, number, false);
        if (!window || !isListed(*window, currentDesktop)) continue;
        window = readClientWindow(properties, number, true);  // owner and title only for listed windows
        if (!window) continue;
        WindowListEntry entry;
        entry.windowNumber = number;
        entry.ownerPID = window->pid;
        entry.ownerName = ownerName(properties, *window);
        entry.title = window->title;
        entry.layer = window->layer;
        entry.bounds = window->bounds;
        list.push_back(std::move(entry));
    }
    return list;
}

std::vector<WorkspaceEvent> activationEvents(const std::optional<FocusOwner>& before,
                                             const std::optional<FocusOwner>& after) {
    const auto same = [](const FocusOwner& a, const FocusOwner& b) {
        if (a.pid && b.pid) return *a.pid == *b.pid;
        return !a.pid && !b.pid && a.window == b.window;
    };
    if (!before && !after) return {};
    if (before && after && same(*before, *after)) return {};
    std::vector<WorkspaceEvent> events;
    if (before) events.push_back(WorkspaceEvent::applicationDeactivated);
    if (after) events.push_back(WorkspaceEvent::applicationActivated);
    return events;
}

}  // namespace x11

// --- the property seam over a real connection ---

WindowNumber X11ClientProperties::rootWindow() const {
    return static_cast<WindowNumber>(client_.root());
}

std::optional<std::vector<std::uint32_t>> X11ClientProperties::numbers(WindowNumber window,
                                                                       std::string_view property,
                                                                       std::size_t maxItems) const {
    return client_.numbers(window, client_.atom(property), {XA_CARDINAL, XA_WINDOW}, maxItems);
}

std::optional<std::vector<std::string>> X11ClientProperties::atomNames(WindowNumber window,
                                                                       std::string_view property,
                                                                       std::size_t maxItems) const {
    const auto atoms = client_.atoms(window, client_.atom(property), maxItems);
    if (!atoms) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(atoms->size());
    for (Atom atom : *atoms) names.push_back(client_.atomName(atom));
    return names;
}

std::optional<X11WindowProperties::Text> X11ClientProperties::text(WindowNumber window,
                                                                   std::string_view property,
                                                                   std::size_t maxBytes) const {
    auto value = client_.text(window, client_.atom(property), maxBytes);
    if (!value) return std::nullopt;
    Text out;
    out.bytes = std::move(value->bytes);
    if (value->type == client_.atom("UTF8_STRING")) {
        out.type = TextType::utf8;
    } else if (value->type == XA_STRING) {
        out.type = TextType::latin1;
    }
    return out;
}

std::optional<X11WindowProperties::Geometry> X11ClientProperties::geometry(WindowNumber window) const {
    if (!client_.alive() || window == 0) return std::nullopt;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(client_.display(), window, &attributes) || !client_.alive())
        return std::nullopt;
    int rootX = 0;
    int rootY = 0;
    ::Window child = None;
    if (!XTranslateCoordinates(client_.display(), window, client_.root(), 0, 0, &rootX, &rootY, &child) ||
        !client_.alive()) {
        return std::nullopt;
    }
    Geometry out;
    out.bounds = {static_cast<double>(rootX), static_cast<double>(rootY),
                  static_cast<double>(attributes.width), static_cast<double>(attributes.height)};
    out.borderWidth = attributes.border_width;
    out.viewable = attributes.map_state == IsViewable;
    out.overrideRedirect = attributes.override_redirect != False;
    return out;
}

std::string X11ClientProperties::executablePath(ProcessID pid) const {
    if (pid <= 0) return {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string X11ClientProperties::localHostName() const {
    if (!hostName_) {
        std::array<char, HOST_NAME_MAX + 1> buffer{};
        hostName_ =
            ::gethostname(buffer.data(), buffer.size() - 1) == 0 ? std::string(buffer.data()) : std::string();
    }
    return *hostName_;
}

// --- the server ---

struct X11WindowServer::State {
    X11WindowServer* owner = nullptr;  // cleared by the destructor; used on the delivery strand only
    ObserverToken nextToken = 1;
    std::map<ObserverToken, std::shared_ptr<WorkspaceObserver>> observers;
    std::optional<x11::FocusOwner> lastFocus;
    std::optional<std::uint32_t> lastDesktop;
};

std::unique_ptr<X11WindowServer> X11WindowServer::connect(rt::Strand& deliveryStrand,
                                                          const std::string& displayName,
                                                          EventReading reading) {
    auto queries = X11Client::open(displayName);
    auto events = queries ? X11Client::open(displayName) : nullptr;
    if (!queries || !events) return nullptr;  // the reason is logged by X11Client
    return std::unique_ptr<X11WindowServer>(
        new X11WindowServer(deliveryStrand, std::move(queries), std::move(events), reading));
}

X11WindowServer::X11WindowServer(rt::Strand& deliveryStrand, std::unique_ptr<X11Client> queries,
                                 std::unique_ptr<X11Client> events, EventReading reading)
    : state_(std::make_shared<State>()),
      strand_(deliveryStrand.weak_from_this()),
      queries_(std::move(queries)),
      properties_(std::make_unique<X11ClientProperties>(*queries_)),
      events_(std::move(events)) {
    state_->owner = this;
    // The values the first change is compared with.
    state_->lastFocus = focusOwner();
    if (const auto desktop = properties_->numbers(properties_->rootWindow(), "_NET_CURRENT_DESKTOP", 1);
        desktop && !desktop->empty()) {
        state_->lastDesktop = desktop->front();
    }
    activeWindowAtom_ = events_->atom("_NET_ACTIVE_WINDOW");
    currentDesktopAtom_ = events_->atom("_NET_CURRENT_DESKTOP");
    XSelectInput(events_->display(), events_->root(), PropertyChangeMask);
    events_->sync();  // selected before connect() returns: no change after it is missed
    reader_ = std::make_unique<X11EventReader>(
        events_->fd(), [this] { return drainEvents(); }, reading);
}

X11WindowServer::~X11WindowServer() {
    reader_.reset();  // joins the reader thread before its connection goes
    state_->owner = nullptr;
}

std::optional<std::vector<WindowListEntry>> X11WindowServer::onScreenWindows() const {
    return x11::readOnScreenWindows(*properties_);
}

std::optional<x11::ClientWindow> X11WindowServer::activeWindow() const {
    const auto active = properties_->numbers(properties_->rootWindow(), "_NET_ACTIVE_WINDOW", 1);
    if (!active || active->empty() || active->front() == 0) return std::nullopt;
    auto window = x11::readClientWindow(*properties_, active->front(), true);
    if (!window || window->layer == x11::kDesktopLayer) return std::nullopt;  // the desktop has the focus
    return window;
}

std::optional<x11::FocusOwner> X11WindowServer::focusOwner() const {
    const auto window = activeWindow();
    if (!window) return std::nullopt;
    return x11::FocusOwner{window->pid, window->window};
}

std::optional<ApplicationRecord> X11WindowServer::frontmostApplication() const {
    const auto window = activeWindow();
    if (!window) return std::nullopt;
    return x11::applicationOf(*properties_, *window);
}

std::optional<Rect> X11WindowServer::focusedWindowFrame(ProcessID pid) const {
    const auto window = activeWindow();
    if (!window || window->pid.value_or(0) != pid) return std::nullopt;
    return window->bounds;
}

bool X11WindowServer::isOverviewShowing() const {
    return overviewSource_ && overviewSource_();  // X11 itself never says; see the header comment
}

bool X11WindowServer::activateApplication(ProcessID pid) {
    if (pid <= 0) return false;
    const WindowNumber root = properties_->rootWindow();
    auto order = properties_->numbers(root, "_NET_CLIENT_LIST_STACKING", x11::kMaxClientWindows);
    if (!order) order = properties_->numbers(root, "_NET_CLIENT_LIST", x11::kMaxClientWindows);
    if (!order) return false;
    std::optional<WindowNumber> anyWindow;
    for (auto it = order->rbegin(); it != order->rend(); ++it) {
        if (*it == 0 || x11::localProcessID(*properties_, *it) != pid) continue;
        const auto window = x11::readClientWindow(*properties_, *it, false);
        if (!window) continue;
        if (window->geometry.viewable) return requestActivation(*it);
        if (!anyWindow) anyWindow = *it;
    }
    return anyWindow ? requestActivation(*anyWindow) : false;
}

std::optional<std::vector<ApplicationWindow>> X11WindowServer::applicationWindows(ProcessID pid) const {
    const auto clients =
        properties_->numbers(properties_->rootWindow(), "_NET_CLIENT_LIST", x11::kMaxClientWindows);
    if (!clients) return std::nullopt;
    std::vector<ApplicationWindow> windows;
    for (WindowNumber number : *clients) {
        if (number == 0 || pid <= 0 || x11::localProcessID(*properties_, number) != pid) continue;
        ApplicationWindow window;
        window.handle = number;
        if (const auto client = x11::readClientWindow(*properties_, number, false))
            window.frame = client->bounds;
        windows.push_back(window);
    }
    return windows;
}

bool X11WindowServer::raiseWindow(ProcessID pid, std::uint64_t handle) {
    if (pid <= 0 || handle == 0 || handle > std::numeric_limits<WindowNumber>::max()) return false;
    const auto window = static_cast<WindowNumber>(handle);
    const auto clients =
        properties_->numbers(properties_->rootWindow(), "_NET_CLIENT_LIST", x11::kMaxClientWindows);
    if (!clients || std::find(clients->begin(), clients->end(), window) == clients->end()) return false;
    if (x11::localProcessID(*properties_, window) != pid) return false;
    return requestActivation(window);
}

bool X11WindowServer::requestActivation(WindowNumber window) {
    if (!queries_->alive()) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = queries_->atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source indication: a pager, which window managers obey
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(queries_->display(), queries_->root(), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(queries_->display(), window);
    return queries_->sync();
}

WindowServer::ObserverToken X11WindowServer::addWorkspaceObserver(WorkspaceObserver observer) {
    const ObserverToken token = state_->nextToken++;
    state_->observers.emplace(token, std::make_shared<WorkspaceObserver>(std::move(observer)));
    return token;
}

void X11WindowServer::removeObserver(ObserverToken token) {
    state_->observers.erase(token);
}

bool X11WindowServer::readEvents(std::chrono::milliseconds timeout) {
    return reader_ && reader_->readFor(timeout);
}

X11EventReader::Drained X11WindowServer::drainEvents() {
    // On the reader: touches the event connection and the two atoms only.
    X11Client& client = *events_;
    bool activeChanged = false;
    bool desktopChanged = false;
    bool any = false;
    while (client.alive() && XPending(client.display()) > 0) {
        XEvent event;
        XNextEvent(client.display(), &event);
        any = true;
        if (event.type != PropertyNotify || event.xproperty.window != client.root()) continue;
        activeChanged |= event.xproperty.atom == activeWindowAtom_;
        desktopChanged |= event.xproperty.atom == currentDesktopAtom_;
    }
    if (activeChanged || desktopChanged) {
        if (auto strand = strand_.lock()) {
            strand->post([weak = std::weak_ptr<State>(state_), activeChanged, desktopChanged] {
                const auto state = weak.lock();
                if (state && state->owner) state->owner->rootPropertyChanged(activeChanged, desktopChanged);
            });
        }
    }
    if (!client.alive()) return X11EventReader::Drained::connectionLost;
    return any ? X11EventReader::Drained::events : X11EventReader::Drained::nothing;
}

void X11WindowServer::rootPropertyChanged(bool activeWindow, bool currentDesktop) {
    // An observer may destroy the server: `state` outlives it and tells, after each notification, whether
    // this object may still be touched.
    const std::shared_ptr<State> state = state_;
    if (currentDesktop) {
        std::optional<std::uint32_t> desktop;
        if (const auto value = properties_->numbers(properties_->rootWindow(), "_NET_CURRENT_DESKTOP", 1);
            value && !value->empty()) {
            desktop = value->front();
        }
        if (desktop != state->lastDesktop) {
            state->lastDesktop = desktop;
            notify(WorkspaceEvent::activeSpaceChanged);
            if (!state->owner) return;
        }
    }
    if (activeWindow) {
        const auto owner = focusOwner();
        const auto events = x11::activationEvents(state->lastFocus, owner);
        state->lastFocus = owner;
        for (WorkspaceEvent event : events) {
            if (!state->owner) return;
            notify(event);
        }
    }
}

void X11WindowServer::notify(WorkspaceEvent event) {
    const std::shared_ptr<State> state = state_;  // an observer may destroy the server
    std::vector<ObserverToken> tokens;
    for (const auto& [token, observer] : state->observers) tokens.push_back(token);
    for (ObserverToken token : tokens) {
        if (!state->owner) return;
        const auto it = state->observers.find(token);  // removed by an earlier observer: not called
        if (it == state->observers.end()) continue;
        const std::shared_ptr<WorkspaceObserver> observer = it->second;
        if (*observer) (*observer)(event);
    }
}

}  // namespace halvane::platform
