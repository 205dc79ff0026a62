#include "platform/linux/X11WindowServer.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#include <xcb/res.h>
#include <xcb/xcb.h>

#include "platform/linux/X11Client.hpp"
#include "runtime/Utf8.hpp"

namespace halvane::platform {

namespace {

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Only the ASCII letters A to Z are folded; every other byte, including each byte of a UTF-8
// sequence, is compared as it is.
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
    // Example: shortName "box" and longName "box.example.org": the long name is longer, its byte
    // at index 3 is '.', and its first 3 bytes equal "box", so they match; "boxer" fails because
    // its byte at index 3 is 'e'.
    const auto prefixOf = [](std::string_view shortName, std::string_view longName) {
        return longName.size() > shortName.size() && longName[shortName.size()] == '.' &&
               equalsIgnoringCase(shortName, longName.substr(0, shortName.size()));
    };
    return prefixOf(a, b) || prefixOf(b, a);
}

// Trims only ASCII spaces; callers sanitise first, and sanitizeText turns every control character,
// tabs and newlines included, into a space, so this trims those as well.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}


// Tested on decoded code points, so in Latin-1 text the bytes 0x80 to 0x9F are caught too, as the
// C1 controls they map to.
bool isControl(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
}

// A name for the window list: sanitised and trimmed, nullopt when nothing is left.
std::optional<std::string> nameCandidate(std::string_view raw, X11WindowProperties::TextType type) {
    // Sanitised before trimming: a name made only of control characters becomes spaces, then
    // empty, and so gives nullopt.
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
    // Override-redirect windows are placed without the window manager, so their type and state
    // hints are not looked at.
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
    // A client lists its types in order of preference: the first type found in the table wins and
    // unknown names are skipped. Example: {"X", "_NET_WM_WINDOW_TYPE_UTILITY",
    // "_NET_WM_WINDOW_TYPE_DOCK"} gives kFloatingLayer.
    int layer = kNormalWindowLayer;
    for (const std::string& type : types) {
        const auto it = std::find_if(kTable.begin(), kTable.end(),
                                     [&](const TypeLayer& row) { return row.type == type; });
        if (it != kTable.end()) {
            layer = it->layer;
            break;
        }
    }
    // Only a window still on the normal layer (typed normal, dialog, or with no known type) is
    // lifted by _NET_WM_STATE_ABOVE; a dock or a tooltip keeps its own layer.
    if (layer == kNormalWindowLayer && contains(states, "_NET_WM_STATE_ABOVE")) return kFloatingLayer;
    return layer;
}

std::optional<WindowNumber> groupLeaderOf(const std::optional<std::vector<std::uint32_t>>& hints) {
    // Bit 6 of the WM_HINTS flags word says that item 8, window_group, is filled in.
    constexpr std::uint32_t kWindowGroupHint = 1u << 6;
    // A property shorter than kWmHintsItems, or one without the group flag, names no leader.
    if (!hints || hints->size() < kWmHintsItems || !((*hints)[0] & kWindowGroupHint)) return std::nullopt;
    const std::uint32_t group = (*hints)[8];
    // A group of 0 is None, no window.
    if (group == 0) return std::nullopt;
    return group;
}

// Trailing NULs are dropped first; any NUL left inside the text is a control character and becomes
// a space.
std::string sanitizeText(std::string_view bytes, X11WindowProperties::TextType type, std::size_t maxBytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    std::string out;
    out.reserve(std::min(bytes.size(), maxBytes));
    while (!bytes.empty()) {
        char32_t cp;
        std::size_t used = 0;
        // UTF-8 text is decoded a code point at a time, with `used` set to the number of bytes
        // taken; Latin-1 and any other type take each byte as its own code point, which for
        // Latin-1 is exactly the character.
        if (type == X11WindowProperties::TextType::utf8) {
            cp = rt::utf8::decode(bytes, used);
        } else {
            cp = static_cast<unsigned char>(bytes.front());
            used = 1;
        }
        bytes.remove_prefix(used);
        if (isControl(cp)) cp = U' ';
        // Stops before the first character that would pass maxBytes, so a multibyte character is
        // never cut. Example: maxBytes 5, "abcd" then "é" (2 bytes): 4 + 2 > 5, so the result is
        // "abcd".
        if (out.size() + rt::utf8::encodedLength(cp) > maxBytes) break;
        rt::utf8::append(out, cp);
    }
    return out;
}

namespace {

// Whether WM_CLIENT_MACHINE names this host (an empty name says nothing, so it counts as local).
bool isLocalMachine(const X11WindowProperties::Text& machine, std::string_view localHost) {
    // Sanitised and trimmed the same way as names, so " box " still matches a host named "box".
    const std::string host = sanitizeText(machine.bytes, machine.type, kMaxNameBytes);
    const std::string_view name = trimmed(host);
    return name.empty() || sameHost(name, localHost);
}

// The instance and class parts of raw WM_CLASS bytes ("instance\0class\0").
std::pair<std::string_view, std::string_view> wmClassParts(std::string_view bytes) {
    // Example: "xterm\0XTerm\0" gives {"xterm", "XTerm"}; bytes with no NUL give them all as the
    // instance and an empty class.
    const std::size_t first = bytes.find('\0');
    const std::string_view instance = bytes.substr(0, first);
    if (first == std::string_view::npos) return {instance, {}};
    bytes.remove_prefix(first + 1);
    return {instance, bytes.substr(0, bytes.find('\0'))};
}

}  // namespace

// Asks one property at a time through `properties`. Returns the PID only when _NET_WM_PID is
// non-zero, fits ProcessID, and the window is local.
std::optional<ProcessID> localProcessID(const X11WindowProperties& properties, WindowNumber window) {
    const auto pid = properties.numbers(window, "_NET_WM_PID", 1);
    if (!pid || pid->empty()) return std::nullopt;
    const std::uint32_t value = pid->front();
    if (value == 0 || value > static_cast<std::uint32_t>(std::numeric_limits<ProcessID>::max())) {
        return std::nullopt;
    }
    // A window without WM_CLIENT_MACHINE counts as local; one naming another host gives nullopt
    // even when its PID happens to be set.
    if (const auto machine = properties.text(window, "WM_CLIENT_MACHINE", kMaxNameBytes)) {
        if (!isLocalMachine(*machine, properties.localHostName())) return std::nullopt;
    }
    return static_cast<ProcessID>(value);
}

// --- owner facts ---

void OwnerCache::load(const X11WindowProperties& properties, const std::vector<WindowNumber>& windows,
                      bool withTitles) {
    std::vector<WindowNumber> missing;
    for (WindowNumber window : windows) {
        const auto it = entries_.find(window);
        // An entry read without titles is not enough when titles are wanted, so that window is
        // read again with them; a window listed twice is asked once.
        const bool known = it != entries_.end() && (!withTitles || it->second.titlesRead);
        if (!known && std::find(missing.begin(), missing.end(), window) == missing.end())
            missing.push_back(window);
    }
    if (!missing.empty()) {
        auto read = properties.owners(missing, withTitles);
        // Windows that are gone (nullopt) are not stored, so a later load asks for them again.
        for (std::size_t i = 0; i < missing.size() && i < read.size(); ++i) {
            if (read[i]) entries_[missing[i]] = std::move(*read[i]);
        }
    }
    // The leaders, for the identity: a second batch, only for leaders not met before.
    std::vector<WindowNumber> leaders;
    for (WindowNumber window : windows) {
        const X11WindowProperties::Owner* owner = find(window);
        if (!owner) continue;
        for (const auto& leader : {owner->clientLeader, owner->groupLeader}) {
            // Leader 0, a window that is its own leader, and leaders already in the cache
            // (including those kept as empty) are skipped.
            if (!leader || *leader == 0 || *leader == window || entries_.count(*leader) != 0) continue;
            if (std::find(leaders.begin(), leaders.end(), *leader) == leaders.end()) leaders.push_back(*leader);
        }
    }
    if (leaders.empty()) return;
    auto read = properties.owners(leaders, false);
    for (std::size_t i = 0; i < leaders.size(); ++i) {
        // A leader that does not exist says nothing; remembered as such so that it is not asked again.
        entries_[leaders[i]] = i < read.size() && read[i] ? std::move(*read[i]) : X11WindowProperties::Owner{};
    }
}

// The pointer points into the map and stays valid until that entry is erased by keepOnly or
// forget.
const X11WindowProperties::Owner* OwnerCache::find(WindowNumber window) const {
    const auto it = entries_.find(window);
    return it == entries_.end() ? nullptr : &it->second;
}

// Leaders of the kept windows are kept as well, so that resolving identities does not ask for them
// again.
void OwnerCache::keepOnly(const std::vector<WindowNumber>& windows) {
    std::set<WindowNumber> keep(windows.begin(), windows.end());
    for (WindowNumber window : windows) {
        if (const auto* owner = find(window)) {
            if (owner->clientLeader) keep.insert(*owner->clientLeader);
            if (owner->groupLeader) keep.insert(*owner->groupLeader);
        }
    }
    std::erase_if(entries_, [&](const auto& entry) { return keep.count(entry.first) == 0; });
}

X11WindowProperties::RootState DeskCache::rootState() const {
    // root_ is kept until it is forgotten (forgetRoot, forgetAll), so the first call after that
    // reads the root state again.
    if (root_) return *root_;
    root_ = source_.rootState();
    // Layouts of windows that left the stack are not asked for again.
    std::set<WindowNumber> keep;
    // Entries are pruned only when the root is read again; a window that is neither stacked nor
    // active has its layout dropped.
    if (root_->stacking) keep.insert(root_->stacking->begin(), root_->stacking->end());
    if (root_->activeWindow) keep.insert(*root_->activeWindow);
    std::erase_if(layouts_, [&](const auto& entry) { return keep.count(entry.first) == 0; });
    return *root_;
}

// Gone windows are kept as nullopt, so they are not asked again until their layout is forgotten.
std::vector<std::optional<X11WindowProperties::Layout>> DeskCache::layouts(
    const std::vector<WindowNumber>& windows) const {
    std::vector<WindowNumber> missing;
    for (WindowNumber window : windows) {
        if (layouts_.count(window) == 0 && std::find(missing.begin(), missing.end(), window) == missing.end())
            missing.push_back(window);
    }
    if (!missing.empty()) {
        // Only the missing windows go to source_, in one batch; a shorter answer leaves the rest
        // as nullopt.
        auto read = source_.layouts(missing);
        for (std::size_t i = 0; i < missing.size(); ++i)
            layouts_[missing[i]] = i < read.size() ? std::move(read[i]) : std::nullopt;
    }
    std::vector<std::optional<Layout>> out;
    out.reserve(windows.size());
    // at() cannot fail here: every window was put in the map above.
    for (WindowNumber window : windows) out.push_back(layouts_.at(window));
    return out;
}

// Fills pid, WM_CLASS parts and title from the owner cache, which the caller must have loaded; a
// window with no cache entry is left untouched.
void resolveOwner(const X11WindowProperties& properties, const OwnerCache& owners, ClientWindow& window) {
    const X11WindowProperties::Owner* own = owners.find(window.window);
    if (!own) return;

    window.pid.reset();
    // A PID is taken only for a local window: _NET_WM_PID first, then the PID the X-Resource
    // extension gives for the client. Example: WM_CLIENT_MACHINE naming another host leaves pid
    // empty even when both are known.
    const bool local = !own->clientMachine || isLocalMachine(*own->clientMachine, properties.localHostName());
    if (local) {
        if (own->netWmPid && *own->netWmPid != 0 &&
            *own->netWmPid <= static_cast<std::uint32_t>(std::numeric_limits<ProcessID>::max())) {
            window.pid = static_cast<ProcessID>(*own->netWmPid);
        } else if (own->clientProcess && *own->clientProcess > 0) {
            window.pid = own->clientProcess;
        }
    }

    // The identity window: the client leader, else the group leader, else the window itself; a leader
    // counts only when its WM_CLASS gives an identity.
    const X11WindowProperties::Owner* identity = own;
    // The client leader is tried before the group leader; a leader that is not cached or has no
    // WM_CLASS is passed over.
    for (const auto& leader : {own->clientLeader, own->groupLeader}) {
        if (!leader || *leader == 0) continue;
        const X11WindowProperties::Owner* candidate = owners.find(*leader);
        if (!candidate || !candidate->wmClass) continue;
        const auto [instance, className] = wmClassParts(candidate->wmClass->bytes);
        if (applicationIdentity(className, instance, {})) {
            identity = candidate;
            break;
        }
    }
    window.wmClassInstance.clear();
    window.wmClassClass.clear();
    // The class and instance come from the identity window, so a dialog whose leader has a usable
    // WM_CLASS reports the leader's class, not its own.
    if (identity->wmClass) {
        const auto [instance, className] = wmClassParts(identity->wmClass->bytes);
        window.wmClassInstance = std::string(instance);
        window.wmClassClass = std::string(className);
    }

    window.title.reset();
    // _NET_WM_NAME is preferred over WM_NAME whenever it is present, even when it is empty.
    const auto& title = own->netWmName ? own->netWmName : own->wmName;
    if (title) window.title = sanitizeText(title->bytes, title->type, kMaxTitleBytes);
}

// Builds a window from its layout alone: pid, class and title stay empty until resolveOwner fills
// them.
ClientWindow clientWindowOf(WindowNumber number, const X11WindowProperties::Layout& layout) {
    ClientWindow out;
    out.window = number;
    out.geometry = layout.geometry;
    out.types = layout.types;
    out.states = layout.states;
    out.desktop = layout.desktop;
    out.layer = windowLayer(out.types, out.states, layout.geometry.overrideRedirect);

    // The frame the window manager draws around the window, when it says; a frame wider than any screen
    // is a garbled value and ignored.
    constexpr std::uint32_t kMaxFrameExtent = 1u << 15;
    const Rect inner = layout.geometry.bounds;
    const auto& extents = layout.frameExtents;
    if (extents && extents->size() == 4 &&
        std::all_of(extents->begin(), extents->end(), [](std::uint32_t v) { return v <= kMaxFrameExtent; })) {
        // _NET_FRAME_EXTENTS lists left, right, top, bottom. Example: inner {100, 50, 800, 600}
        // with extents {2, 2, 30, 2} gives bounds {98, 20, 804, 632}.
        const double left = (*extents)[0], right = (*extents)[1], top = (*extents)[2], bottom = (*extents)[3];
        out.bounds = {inner.x - left, inner.y - top, inner.width + left + right, inner.height + top + bottom};
    } else {
        // Without usable extents, the X border is added all round. Example: inner {100, 50, 800,
        // 600} with border 1 gives {99, 49, 802, 602}.
        const double border = std::isfinite(layout.geometry.borderWidth) ? layout.geometry.borderWidth : 0.0;
        out.bounds = {inner.x - border, inner.y - border, inner.width + 2 * border,
                      inner.height + 2 * border};
    }
    return out;
}

std::optional<ClientWindow> readClientWindow(const X11WindowProperties& properties, OwnerCache& owners,
                                             WindowNumber window) {
    // The layout is read first: a window that is gone gives nullopt before any owner request is
    // sent.
    const auto layouts = properties.layouts({window});
    if (layouts.empty() || !layouts.front()) return std::nullopt;
    ClientWindow out = clientWindowOf(window, *layouts.front());
    // Titles are loaded too, so resolveOwner can fill the title.
    owners.load(properties, {window}, true);
    resolveOwner(properties, owners, out);
    return out;
}

// With a fresh cache, every fact is read anew on each call.
std::optional<ClientWindow> readClientWindow(const X11WindowProperties& properties, WindowNumber window) {
    OwnerCache owners;
    return readClientWindow(properties, owners, window);
}

// Tries, in order, the WM_CLASS class, then its instance, then the file name executableFileName
// takes from the executable's path; a window without a known PID stops after the first two.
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
    // An unknown owner gives pid 0.
    record.pid = window.pid.value_or(0);
    record.name = ownerName(properties, window);
    // The identity comes from WM_CLASS first; the executable path is asked only when WM_CLASS
    // gives none and a PID is known.
    record.bundleIdentifier = applicationIdentity(window.wmClassClass, window.wmClassInstance, {});
    if (!record.bundleIdentifier && window.pid) {
        record.bundleIdentifier = applicationIdentity({}, {}, properties.executablePath(*window.pid));
    }
    return record;
}

std::optional<ApplicationRecord> applicationOfProcess(const X11WindowProperties& properties, OwnerCache& owners,
                                                      const std::vector<WindowNumber>& frontToBack,
                                                      ProcessID pid) {
    // Owners are loaded without titles for the whole list in one batch; each window is then
    // resolved from the cache.
    if (pid <= 0) return std::nullopt;
    owners.load(properties, frontToBack, false);
    // The first window in front-to-back order owned by `pid` supplies the record, so the frontmost
    // window's WM_CLASS names the application.
    for (WindowNumber number : frontToBack) {
        if (number == 0) continue;
        ClientWindow window;
        window.window = number;
        resolveOwner(properties, owners, window);
        if (window.pid == pid) return applicationOf(properties, window);
    }
    // With no window of its own, the record comes from /proc alone; an empty path (process gone or
    // not readable) gives nullopt.
    const std::string path = properties.executablePath(pid);
    if (path.empty()) return std::nullopt;
    ApplicationRecord record;
    record.pid = pid;
    record.bundleIdentifier = applicationIdentity({}, {}, path);
    record.name = nameCandidate(executableFileName(path), X11WindowProperties::TextType::utf8);
    return record;
}

// Hidden means unmapped, on the desktop layer, marked _NET_WM_STATE_HIDDEN, or on another desktop.
bool isListed(const ClientWindow& window, std::optional<std::uint32_t> currentDesktop) {
    if (!window.geometry.viewable) return false;
    if (window.layer == kDesktopLayer) return false;
    if (contains(window.states, "_NET_WM_STATE_HIDDEN")) return false;
    // Example: current desktop 1 and window desktop 2 is left out; a window without
    // _NET_WM_DESKTOP, or any window when the current desktop is unknown, passes this test.
    if (window.desktop && currentDesktop && *window.desktop != kAllDesktops &&
        *window.desktop != *currentDesktop) {
        return false;
    }
    return true;
}

std::optional<std::vector<WindowListEntry>> readOnScreenWindows(const X11WindowProperties& properties,
                                                                const X11WindowProperties::RootState& root,
                                                                OwnerCache& owners, WindowListDetail detail) {
    // Without a running window manager or its stacking list there is no order to report, so the
    // answer is nullopt rather than an empty list.
    if (!root.windowManagerRuns || !root.stacking) return std::nullopt;
    std::vector<WindowNumber> order;  // front to back, each window once
    order.reserve(root.stacking->size());
    std::set<WindowNumber> seen;
    // _NET_CLIENT_LIST_STACKING runs from bottom to top, so walking it backwards gives front to
    // back; 0 and repeats are skipped.
    for (auto it = root.stacking->rbegin(); it != root.stacking->rend(); ++it) {
        if (*it != 0 && seen.insert(*it).second) order.push_back(*it);
    }

    const auto layouts = properties.layouts(order);
    std::vector<ClientWindow> listed;
    for (std::size_t i = 0; i < order.size() && i < layouts.size(); ++i) {
        if (!layouts[i]) continue;  // destroyed since the window manager listed it
        ClientWindow window = clientWindowOf(order[i], *layouts[i]);
        if (isListed(window, root.currentDesktop)) listed.push_back(std::move(window));
    }

    // Owners only for listed windows; names only when asked for.
    std::vector<WindowNumber> numbers;
    numbers.reserve(listed.size());
    for (const ClientWindow& window : listed) numbers.push_back(window.window);
    const bool full = detail == WindowListDetail::full;
    owners.load(properties, numbers, full);
    // Pruned against the whole stack rather than the listed windows: hidden windows that are still
    // stacked keep their owner entries.
    owners.keepOnly(order);

    std::vector<WindowListEntry> list;
    list.reserve(listed.size());
    for (ClientWindow& window : listed) {
        resolveOwner(properties, owners, window);
        WindowListEntry entry;
        entry.windowNumber = window.window;
        entry.ownerPID = window.pid;
        // A summary list leaves out names and titles even when they are already cached.
        if (full) {
            entry.ownerName = ownerName(properties, window);
            entry.title = window.title;
        }
        entry.layer = window.layer;
        entry.bounds = window.bounds;
        list.push_back(std::move(entry));
    }
    return list;
}

std::optional<std::vector<WindowListEntry>> readOnScreenWindows(const X11WindowProperties& properties,
                                                                WindowListDetail detail) {
    OwnerCache owners;
    // A fresh cache and a root state read now: nothing from earlier calls is reused.
    return readOnScreenWindows(properties, properties.rootState(), owners, detail);
}

std::vector<WorkspaceEvent> activationEvents(const std::optional<FocusOwner>& before,
                                             const std::optional<FocusOwner>& after) {
    // Same owner when both PIDs are known and equal; with neither PID known, the windows are
    // compared; one known and one unknown are different owners.
    const auto same = [](const FocusOwner& a, const FocusOwner& b) {
        if (a.pid && b.pid) return *a.pid == *b.pid;
        return !a.pid && !b.pid && a.window == b.window;
    };
    if (!before && !after) return {};
    // Example: {pid 10, window 5} then {pid 10, window 7} gives no event; {no pid, window 5} then
    // {no pid, window 7} gives deactivated, then activated.
    if (before && after && same(*before, *after)) return {};
    std::vector<WorkspaceEvent> events;
    // Deactivation comes before activation, and each event appears only when its side exists.
    if (before) events.push_back(WorkspaceEvent::applicationDeactivated);
    if (after) events.push_back(WorkspaceEvent::applicationActivated);
    return events;
}

}  // namespace x11

// --- the batches, one read after the other (made-up property sets) ---

std::optional<ProcessID> X11WindowProperties::clientProcess(WindowNumber) const {
    // This property set knows no client process, so for it the PID comes only from _NET_WM_PID.
    return std::nullopt;
}

// Asks each property in its own request, one after the other.
X11WindowProperties::RootState X11WindowProperties::rootState() const {
    RootState state;
    const WindowNumber root = rootWindow();
    state.stacking = numbers(root, "_NET_CLIENT_LIST_STACKING", x11::kMaxClientWindows);
    if (const auto desktop = numbers(root, "_NET_CURRENT_DESKTOP", 1); desktop && !desktop->empty())
        state.currentDesktop = desktop->front();
    if (const auto active = numbers(root, "_NET_ACTIVE_WINDOW", 1); active && !active->empty())
        state.activeWindow = active->front();
    // A window manager runs only when the root names a check window and that window names itself
    // under the same property.
    if (const auto check = numbers(root, "_NET_SUPPORTING_WM_CHECK", 1); check && !check->empty() &&
                                                                          check->front() != 0) {
        const auto self = numbers(check->front(), "_NET_SUPPORTING_WM_CHECK", 1);
        state.windowManagerRuns = self && !self->empty() && self->front() == check->front();
    }
    return state;
}

std::vector<std::optional<X11WindowProperties::Layout>> X11WindowProperties::layouts(
    const std::vector<WindowNumber>& windows) const {
    std::vector<std::optional<Layout>> out;
    out.reserve(windows.size());
    for (WindowNumber window : windows) {
        auto geometry = this->geometry(window);
        // The geometry request is the existence test: a gone window gives nullopt and none of its
        // properties are asked.
        if (!geometry) {
            out.emplace_back();
            continue;
        }
        Layout layout;
        layout.geometry = *geometry;
        // A missing type or state list reads as empty, which windowLayer takes as a normal window.
        layout.types = atomNames(window, "_NET_WM_WINDOW_TYPE", x11::kMaxWindowTypes)
                           .value_or(std::vector<std::string>{});
        layout.states =
            atomNames(window, "_NET_WM_STATE", x11::kMaxWindowStates).value_or(std::vector<std::string>{});
        if (const auto desktop = numbers(window, "_NET_WM_DESKTOP", 1); desktop && !desktop->empty())
            layout.desktop = desktop->front();
        layout.frameExtents = numbers(window, "_NET_FRAME_EXTENTS", 4);
        out.emplace_back(std::move(layout));
    }
    return out;
}

std::vector<std::optional<X11WindowProperties::Owner>> X11WindowProperties::owners(
    const std::vector<WindowNumber>& windows, bool withTitles) const {
    std::vector<std::optional<Owner>> out;
    out.reserve(windows.size());
    for (WindowNumber window : windows) {
        // The geometry request is again the existence test before the owner properties are read.
        if (!geometry(window)) {
            out.emplace_back();
            continue;
        }
        Owner owner;
        if (const auto pid = numbers(window, "_NET_WM_PID", 1); pid && !pid->empty())
            owner.netWmPid = pid->front();
        owner.clientMachine = text(window, "WM_CLIENT_MACHINE", x11::kMaxNameBytes);
        owner.wmClass = text(window, "WM_CLASS", x11::kMaxWmClassBytes);
        if (const auto leader = numbers(window, "WM_CLIENT_LEADER", 1); leader && !leader->empty())
            owner.clientLeader = leader->front();
        owner.groupLeader = x11::groupLeaderOf(numbers(window, "WM_HINTS", x11::kWmHintsItems));
        owner.clientProcess = clientProcess(window);
        if (withTitles) {
            owner.titlesRead = true;
            owner.netWmName = text(window, "_NET_WM_NAME", x11::kMaxTitleBytes);
            owner.wmName = text(window, "WM_NAME", x11::kMaxTitleBytes);
        }
        out.emplace_back(std::move(owner));
    }
    return out;
}

// --- the property seam over a real connection ---

WindowNumber X11ClientProperties::rootWindow() const {
    return static_cast<WindowNumber>(client_.root());
}

std::optional<std::vector<std::uint32_t>> X11ClientProperties::numbers(WindowNumber window,
                                                                       std::string_view property,
                                                                       std::size_t maxItems) const {
    // waits_ counts round trips; here each property costs one.
    ++waits_;
    // WM_HINTS has its own property type; every other number property is accepted as CARDINAL or
    // WINDOW.
    if (property == "WM_HINTS") return client_.numbers(window, XA_WM_HINTS, {XA_WM_HINTS}, maxItems);
    return client_.numbers(window, client_.atom(property), {XA_CARDINAL, XA_WINDOW}, maxItems);
}

std::optional<std::vector<std::string>> X11ClientProperties::atomNames(WindowNumber window,
                                                                       std::string_view property,
                                                                       std::size_t maxItems) const {
    ++waits_;
    const auto atoms = client_.atoms(window, client_.atom(property), maxItems);
    if (!atoms) return std::nullopt;
    std::vector<std::string> names;
    names.reserve(atoms->size());
    for (Atom atom : *atoms) names.push_back(client_.atomName(atom));
    return names;
}

// UTF8_STRING gives utf8 and STRING gives latin1; any other type leaves out.type at its default.
std::optional<X11WindowProperties::Text> X11ClientProperties::text(WindowNumber window,
                                                                   std::string_view property,
                                                                   std::size_t maxBytes) const {
    ++waits_;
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
    // Two requests, so two waits; the connection is checked again after each, and a lost
    // connection gives nullopt.
    if (!client_.alive() || window == 0) return std::nullopt;
    waits_ += 2;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(client_.display(), window, &attributes) || !client_.alive())
        return std::nullopt;
    int rootX = 0;
    int rootY = 0;
    ::Window child = None;
    // Translating the point (0, 0) gives the top-left of the window's inside in root coordinates;
    // width and height leave out the border, which is kept apart.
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

namespace {

// Replies and errors of XCB are malloc'ed.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Waits for the reply; on an error the reply is null and the error is freed. Only a caller that
// passes noSuchWindow learns whether it was BadWindow.
XcbReply<xcb_get_property_reply_t> propertyReply(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                                                 bool* noSuchWindow = nullptr) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    if (error && noSuchWindow) *noSuchWindow = error->error_code == BadWindow;
    std::free(error);
    return reply;
}

// A format-32 value of one of `types`, at most maxItems values.
std::optional<std::vector<std::uint32_t>> numbersOf(const xcb_get_property_reply_t* reply,
                                                    std::initializer_list<xcb_atom_t> types,
                                                    std::size_t maxItems) {
    if (!reply || reply->type == XCB_NONE || reply->format != 32) return std::nullopt;
    if (std::find(types.begin(), types.end(), reply->type) == types.end()) return std::nullopt;
    const auto* items = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    const auto count = std::min<std::size_t>(static_cast<std::size_t>(reply->value_len), maxItems);
    return std::vector<std::uint32_t>(items, items + count);
}

std::optional<std::uint32_t> firstNumberOf(const xcb_get_property_reply_t* reply,
                                           std::initializer_list<xcb_atom_t> types) {
    const auto values = numbersOf(reply, types, 1);
    if (!values || values->empty()) return std::nullopt;
    return values->front();
}

// The length is in 32-bit units, and delete is 0, so the property is left as it is.
xcb_get_property_cookie_t askProperty(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                      std::size_t longs) {
    return xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                            static_cast<std::uint32_t>(longs));
}

// Bytes are rounded up to whole 32-bit units. Example: maxBytes 255 asks 64 units (256 bytes);
// textOf then cuts the value to 255.
xcb_get_property_cookie_t askText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property,
                                  std::size_t maxBytes) {
    return askProperty(c, window, property, (maxBytes + 3) / 4);
}

}  // namespace

// The answer is worked out once and kept, including false when the connection was already lost at
// the first call.
bool X11ClientProperties::hasResourceExtension() const {
    if (!resourceExtension_) {
        resourceExtension_ = false;
        if (client_.alive()) {
            xcb_connection_t* c = client_.xcb();
            const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, &xcb_res_id);
            if (extension && extension->present) {
                XcbReply<xcb_res_query_version_reply_t> version(
                    xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
                // Needs X-Resource 1.2 or later, the version that has QueryClientIds.
                resourceExtension_ = version && (version->server_major > 1 ||
                                                 (version->server_major == 1 && version->server_minor >= 2));
            }
            client_.checkXcb();
        }
    }
    return *resourceExtension_;
}

namespace {

std::optional<xcb_res_query_client_ids_cookie_t> askClientProcess(xcb_connection_t* c, xcb_window_t window) {
    // Asks only for the local PID of the client that made `window`.
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(c, 1, &spec);
}

std::optional<ProcessID> clientProcessReply(xcb_connection_t* c, xcb_res_query_client_ids_cookie_t cookie) {
    xcb_generic_error_t* error = nullptr;
    XcbReply<xcb_res_query_client_ids_reply_t> reply(xcb_res_query_client_ids_reply(c, cookie, &error));
    std::free(error);
    if (!reply) return std::nullopt;
    // The first value that carries the PID mask, has at least one item and holds a non-zero PID
    // that fits ProcessID is taken; errors and other values give nothing.
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        const std::uint32_t pid = xcb_res_client_id_value_value(it.data)[0];
        if (pid == 0 || pid > static_cast<std::uint32_t>(std::numeric_limits<ProcessID>::max())) continue;
        return static_cast<ProcessID>(pid);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ProcessID> X11ClientProperties::clientProcess(WindowNumber window) const {
    // One request and one wait per window; windows in batches go through owners() instead.
    if (window == 0 || !hasResourceExtension() || !client_.alive()) return std::nullopt;
    xcb_connection_t* c = client_.xcb();
    ++waits_;
    const auto cookie = askClientProcess(c, window);
    auto pid = clientProcessReply(c, *cookie);
    client_.checkXcb();
    return pid;
}

X11WindowProperties::RootState X11ClientProperties::rootState() const {
    RootState state;
    if (!client_.alive()) return state;
    xcb_connection_t* c = client_.xcb();
    const auto root = static_cast<xcb_window_t>(client_.root());
    // The four requests are all sent before any reply is awaited, so they cost one round trip.
    const auto stacking =
        askProperty(c, root, client_.atom("_NET_CLIENT_LIST_STACKING"), x11::kMaxClientWindows);
    const auto desktop = askProperty(c, root, client_.atom("_NET_CURRENT_DESKTOP"), 1);
    const auto active = askProperty(c, root, client_.atom("_NET_ACTIVE_WINDOW"), 1);
    const xcb_atom_t checkAtom = client_.atom("_NET_SUPPORTING_WM_CHECK");
    const auto check = askProperty(c, root, checkAtom, 1);
    ++waits_;

    state.stacking = numbersOf(propertyReply(c, stacking).get(), {XCB_ATOM_WINDOW, XCB_ATOM_CARDINAL},
                               x11::kMaxClientWindows);
    state.currentDesktop = firstNumberOf(propertyReply(c, desktop).get(), {XCB_ATOM_CARDINAL});
    state.activeWindow = firstNumberOf(propertyReply(c, active).get(), {XCB_ATOM_WINDOW});
    const auto checkWindow = firstNumberOf(propertyReply(c, check).get(), {XCB_ATOM_WINDOW});
    if (checkWindow && *checkWindow != 0) {
        // The window manager's own window names itself; once the manager is gone it does not exist. Its
        // destruction and a change of its property are watched (the events go to the query connection).
        if (*checkWindow != root) {
            const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_discard_reply(
                c, xcb_change_window_attributes_checked(c, *checkWindow, XCB_CW_EVENT_MASK, &watch).sequence);
        }
        ++waits_;
        // The check window's own property needs a second round trip, since its number is known
        // only from the first reply.
        const auto self = firstNumberOf(propertyReply(c, askProperty(c, *checkWindow, checkAtom, 1)).get(),
                                        {XCB_ATOM_WINDOW});
        // Both sides are optionals: a check window that is gone or names another window leaves
        // windowManagerRuns false.
        state.windowManagerRuns = self == checkWindow;
    }
    // A connection that failed during the batch gives an empty state, never a partial one.
    if (!client_.checkXcb()) return RootState{};
    return state;
}

std::vector<std::optional<X11WindowProperties::Layout>> X11ClientProperties::layouts(
    const std::vector<WindowNumber>& windows) const {
    // Every slot starts as nullopt, so a dead connection or an empty list gives no layouts.
    std::vector<std::optional<Layout>> out(windows.size());
    if (!client_.alive() || windows.empty()) return out;
    xcb_connection_t* c = client_.xcb();
    const auto root = static_cast<xcb_window_t>(client_.root());
    const xcb_atom_t typeAtom = client_.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t stateAtom = client_.atom("_NET_WM_STATE");
    const xcb_atom_t desktopAtom = client_.atom("_NET_WM_DESKTOP");
    const xcb_atom_t extentsAtom = client_.atom("_NET_FRAME_EXTENTS");
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
        xcb_get_property_cookie_t types, states, desktop, extents;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // The whole batch, seven requests a window, counts as one wait, since replies are collected
    // only after every request is sent.
    ++waits_;
    for (WindowNumber window : windows) {
        // Watch first, as owners() does: a change after this request is reported, so a kept layout never
        // goes stale unnoticed.
        if (window != root) {
            xcb_discard_reply(
                c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &watch).sequence);
        }
        cookies.push_back({xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                           xcb_translate_coordinates(c, window, root, 0, 0),
                           askProperty(c, window, typeAtom, x11::kMaxWindowTypes),
                           askProperty(c, window, stateAtom, x11::kMaxWindowStates),
                           askProperty(c, window, desktopAtom, 1), askProperty(c, window, extentsAtom, 4)});
    }
    const auto atomNamesOf = [&](const xcb_get_property_reply_t* reply, std::size_t maxItems) {
        std::vector<std::string> names;
        if (const auto atoms = numbersOf(reply, {XCB_ATOM_ATOM}, maxItems)) {
            names.reserve(atoms->size());
            for (std::uint32_t atom : *atoms) names.push_back(client_.atomName(atom));
        }
        return names;
    };
    // Every reply is collected, even once one is missing, so that each cookie is consumed and no
    // reply is left waiting in XCB.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Cookies& ask = cookies[i];
        xcb_generic_error_t* error = nullptr;
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, ask.attributes, &error));
        std::free(error);
        error = nullptr;
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, ask.geometry, &error));
        std::free(error);
        error = nullptr;
        XcbReply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(c, ask.position, &error));
        std::free(error);
        auto types = propertyReply(c, ask.types);
        auto states = propertyReply(c, ask.states);
        auto desktop = propertyReply(c, ask.desktop);
        auto extents = propertyReply(c, ask.extents);
        // A missing attribute, geometry or position reply means the window is gone; a missing
        // property reply only leaves that field empty.
        if (!attributes || !geometry || !position) continue;  // the window is gone
        Layout layout;
        layout.geometry.bounds = {static_cast<double>(position->dst_x), static_cast<double>(position->dst_y),
                                  static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
        layout.geometry.borderWidth = geometry->border_width;
        layout.geometry.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        layout.geometry.overrideRedirect = attributes->override_redirect != 0;
        layout.types = atomNamesOf(types.get(), x11::kMaxWindowTypes);
        layout.states = atomNamesOf(states.get(), x11::kMaxWindowStates);
        layout.desktop = firstNumberOf(desktop.get(), {XCB_ATOM_CARDINAL});
        layout.frameExtents = numbersOf(extents.get(), {XCB_ATOM_CARDINAL}, 4);
        out[i] = std::move(layout);
    }
    // A failure anywhere in the batch drops all of it.
    if (!client_.checkXcb()) return std::vector<std::optional<Layout>>(windows.size());
    return out;
}

std::vector<std::optional<X11WindowProperties::Owner>> X11ClientProperties::owners(
    const std::vector<WindowNumber>& windows, bool withTitles) const {
    std::vector<std::optional<Owner>> out(windows.size());
    if (!client_.alive() || windows.empty()) return out;
    xcb_connection_t* c = client_.xcb();
    const xcb_atom_t pidAtom = client_.atom("_NET_WM_PID");
    const xcb_atom_t machineAtom = client_.atom("WM_CLIENT_MACHINE");
    const xcb_atom_t leaderAtom = client_.atom("WM_CLIENT_LEADER");
    const xcb_atom_t netNameAtom = client_.atom("_NET_WM_NAME");
    const xcb_atom_t utf8Atom = client_.atom("UTF8_STRING");
    // Checked before the batch, since the first check may itself wait for the server.
    const bool resources = hasResourceExtension();
    struct Cookies {
        xcb_get_property_cookie_t pid, machine, wmClass, leader, hints, netName, name;
        std::optional<xcb_res_query_client_ids_cookie_t> process;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(windows.size());
    const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    const auto root = static_cast<WindowNumber>(client_.root());
    ++waits_;
    for (WindowNumber window : windows) {
        // Watch first: a change after this request is reported, so the facts read next never go stale
        // unnoticed. A window that is already gone makes the request fail; that error is not wanted. The
        // root window keeps the mask the server gave it.
        if (window != root) {
            xcb_discard_reply(
                c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &watch).sequence);
        }
        Cookies ask{};
        ask.pid = askProperty(c, window, pidAtom, 1);
        ask.machine = askText(c, window, machineAtom, x11::kMaxNameBytes);
        ask.wmClass = askText(c, window, XCB_ATOM_WM_CLASS, x11::kMaxWmClassBytes);
        ask.leader = askProperty(c, window, leaderAtom, 1);
        ask.hints = askProperty(c, window, XCB_ATOM_WM_HINTS, x11::kWmHintsItems);
        if (withTitles) {
            ask.netName = askText(c, window, netNameAtom, x11::kMaxTitleBytes);
            ask.name = askText(c, window, XCB_ATOM_WM_NAME, x11::kMaxTitleBytes);
        }
        if (resources) ask.process = askClientProcess(c, window);
        cookies.push_back(ask);
    }
    // Only format-8 values count as text; the type is kept as utf8, latin1 or other, and the bytes
    // are cut to maxBytes.
    const auto textOf = [&](const xcb_get_property_reply_t* reply,
                            std::size_t maxBytes) -> std::optional<Text> {
        if (!reply || reply->type == XCB_NONE || reply->format != 8) return std::nullopt;
        Text text;
        text.type = reply->type == utf8Atom          ? TextType::utf8
                    : reply->type == XCB_ATOM_STRING ? TextType::latin1
                                                     : TextType::other;
        const auto length = std::min<std::size_t>(static_cast<std::size_t>(xcb_get_property_value_length(reply)),
                                                  maxBytes);
        text.bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)), length);
        return text;
    };
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Cookies& ask = cookies[i];
        bool gone = false;
        // Only the _NET_WM_PID request reports BadWindow; one request is enough, since a window
        // that is gone fails all of them.
        auto pid = propertyReply(c, ask.pid, &gone);
        auto machine = propertyReply(c, ask.machine);
        auto wmClass = propertyReply(c, ask.wmClass);
        auto leader = propertyReply(c, ask.leader);
        auto hints = propertyReply(c, ask.hints);
        XcbReply<xcb_get_property_reply_t> netName, name;
        if (withTitles) {
            netName = propertyReply(c, ask.netName);
            name = propertyReply(c, ask.name);
        }
        std::optional<ProcessID> process;
        if (ask.process) process = clientProcessReply(c, *ask.process);
        // Checked only after all the window's replies are collected, so its cookies are all
        // consumed.
        if (gone) continue;
        Owner owner;
        owner.netWmPid = firstNumberOf(pid.get(), {XCB_ATOM_CARDINAL});
        owner.clientMachine = textOf(machine.get(), x11::kMaxNameBytes);
        owner.wmClass = textOf(wmClass.get(), x11::kMaxWmClassBytes);
        owner.clientLeader = firstNumberOf(leader.get(), {XCB_ATOM_WINDOW});
        owner.groupLeader = x11::groupLeaderOf(numbersOf(hints.get(), {XCB_ATOM_WM_HINTS}, x11::kWmHintsItems));
        owner.clientProcess = process;
        if (withTitles) {
            owner.titlesRead = true;
            owner.netWmName = textOf(netName.get(), x11::kMaxTitleBytes);
            owner.wmName = textOf(name.get(), x11::kMaxTitleBytes);
        }
        out[i] = std::move(owner);
    }
    // As in layouts(), a failed batch gives nothing at all.
    if (!client_.checkXcb()) return std::vector<std::optional<Owner>>(windows.size());
    return out;
}

// /proc/PID/exe links to the process's executable; a missing process or one not readable gives an
// empty path.
std::string X11ClientProperties::executablePath(ProcessID pid) const {
    if (pid <= 0) return {};
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::array<char, PATH_MAX> buffer{};
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    // readlink adds no NUL, and a length that fills the buffer may be cut short, so that case also
    // gives an empty path.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

std::string X11ClientProperties::localHostName() const {
    if (!hostName_) {
        // The buffer starts as zeros and one byte is held back, so the name ends in a NUL even
        // when gethostname cuts it; a failure keeps an empty name.
        std::array<char, HOST_NAME_MAX + 1> buffer{};
        hostName_ =
            ::gethostname(buffer.data(), buffer.size() - 1) == 0 ? std::string(buffer.data()) : std::string();
    }
    return *hostName_;
}

// --- the server ---

struct X11WindowServer::State {
    // Read by posted jobs and observer loops to tell whether the server still exists.
    X11WindowServer* owner = nullptr;  // cleared by the destructor; used on the delivery strand only
    // Tokens start at 1 and only grow, so a removed token is never handed out again.
    ObserverToken nextToken = 1;
    // Held by shared_ptr so that notify() keeps an observer alive while calling it, even if it is
    // removed meanwhile.
    std::map<ObserverToken, std::shared_ptr<WorkspaceObserver>> observers;
    // The last focus owner and desktop told to observers; a change is reported only against these.
    std::optional<x11::FocusOwner> lastFocus;
    std::optional<std::uint32_t> lastDesktop;
};

std::unique_ptr<X11WindowServer> X11WindowServer::connect(rt::Strand& deliveryStrand,
                                                          const std::string& displayName,
                                                          EventReading reading) {
    // Two connections: queries and their change events on one, the reader's root watch on the
    // other. The second is opened only when the first succeeds.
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
      desk_(std::make_unique<x11::DeskCache>(*properties_)),
      events_(std::move(events)) {
    state_->owner = this;
    // Atoms whose change makes a window's owner facts stale.
    for (const char* name : {"_NET_WM_PID", "WM_CLIENT_MACHINE", "WM_CLASS", "WM_CLIENT_LEADER", "WM_HINTS",
                             "_NET_WM_NAME", "WM_NAME"}) {
        ownerAtoms_.push_back(queries_->atom(name));
    }
    // Atoms whose change makes a window's layout stale.
    for (const char* name : {"_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_DESKTOP", "_NET_FRAME_EXTENTS"})
        layoutAtoms_.push_back(queries_->atom(name));
    // Root atoms whose change makes the root state stale.
    for (const char* name : {"_NET_CLIENT_LIST_STACKING", "_NET_CURRENT_DESKTOP", "_NET_ACTIVE_WINDOW",
                             "_NET_SUPPORTING_WM_CHECK"}) {
        rootAtoms_.push_back(queries_->atom(name));
    }
    checkAtom_ = queries_->atom("_NET_SUPPORTING_WM_CHECK");
    // Told of every change of the root state and of every top-level window (frames included) before the
    // first read, so that nothing read is believed past its change.
    if (queries_->alive()) {
        // SubstructureNotify on the root reports the creation, destruction, mapping, moves and
        // restacking of every top-level window.
        XSelectInput(queries_->display(), queries_->root(),
                     PropertyChangeMask | StructureNotifyMask | SubstructureNotifyMask);
        queries_->sync();
    }
    // The values the first change is compared with.
    state_->lastFocus = focusOwner();
    state_->lastDesktop = desk_->rootState().currentDesktop;
    activeWindowAtom_ = events_->atom("_NET_ACTIVE_WINDOW");
    currentDesktopAtom_ = events_->atom("_NET_CURRENT_DESKTOP");
    // The reader's connection watches only root properties; drainEvents looks only at the two
    // atoms above.
    XSelectInput(events_->display(), events_->root(), PropertyChangeMask);
    events_->sync();  // selected before connect() returns: no change after it is missed
    // Made last, once everything drainEvents touches is ready; in ownThread mode it may read at
    // once.
    reader_ = std::make_unique<X11EventReader>(
        events_->fd(), [this] { return drainEvents(); }, reading);
}

X11WindowServer::~X11WindowServer() {
    // The thread is stopped first, since it uses events_ and this object.
    reader_.reset();  // joins the reader thread before its connection goes
    // Jobs still queued on the strand, and notify loops still running, see this and stop.
    state_->owner = nullptr;
}

std::optional<std::vector<WindowListEntry>> X11WindowServer::onScreenWindows(WindowListDetail detail) const {
    // Pending change events are applied first, so cached entries that changed since the last call
    // are read again.
    applyQueryEvents();
    return x11::readOnScreenWindows(*desk_, desk_->rootState(), owners_, detail);
}

void X11WindowServer::catchUp() const {
    if (!queries_->alive()) return;
    ++syncs_;
    // After the round trip, applyQueryEvents sees every change event that was due.
    queries_->sync();  // a round trip: every change made before it has its event queued now
    applyQueryEvents();
}

X11WindowProperties::RootState X11WindowServer::freshRootState() const {
    catchUp();
    return desk_->rootState();
}

// Empties the query connection's event queue and forgets the cached facts each event makes stale;
// it never waits for the server.
void X11WindowServer::applyQueryEvents() const {
    Display* display = queries_->display();
    const auto root = static_cast<WindowNumber>(queries_->root());
    const auto among = [](const std::vector<unsigned long>& atoms, unsigned long atom) {
        return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
    };
    while (queries_->alive() && XEventsQueued(display, QueuedAfterReading) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        switch (event.type) {
            case PropertyNotify: {
                const auto window = static_cast<WindowNumber>(event.xproperty.window);
                const unsigned long atom = event.xproperty.atom;
                // On the root, only the root state atoms matter; the rest of the loop is for other
                // windows.
                if (window == root) {
                    if (among(rootAtoms_, atom)) desk_->forgetRoot();
                    break;
                }
                // The check atom on any other window is the window manager's own window changing
                // its claim.
                if (atom == checkAtom_) desk_->forgetRoot();  // the window manager's own window
                if (among(layoutAtoms_, atom)) desk_->forgetLayout(window);
                if (among(ownerAtoms_, atom)) owners_.forget(window);
                break;
            }
            // A window's destruction also changes the stack, so all layouts go along with the root
            // and the window's owner facts.
            case DestroyNotify:
                owners_.forget(static_cast<WindowNumber>(event.xdestroywindow.window));
                desk_->forgetRoot();  // it may have been the window manager's own window
                desk_->forgetLayouts();
                break;
            // A new window affects no other window's layout, so only its own entry is dropped.
            case CreateNotify:
                desk_->forgetLayout(static_cast<WindowNumber>(event.xcreatewindow.window));
                break;
            // A move, map, unmap or restack of one window can change what is read for others, so
            // all layouts are dropped.
            case ConfigureNotify:
            case MapNotify:
            case UnmapNotify:
            case ReparentNotify:
            case GravityNotify:
            case CirculateNotify:
                desk_->forgetLayouts();
                break;
            default:
                break;
        }
    }
    // A lost connection tells nothing any more: nothing kept is believed.
    if (!queries_->alive()) {
        desk_->forgetAll();
        return;
    }
    // Whatever was not announced is read again now and then.
    if (const auto strand = strand_.lock()) {
        const rt::TimePoint now = strand->runtime().now();
        // Everything is read anew once kLongestTrust has passed since the last full reset, and
        // also when the clock reads earlier than that reset; with the strand gone, nothing expires
        // this way.
        if (!trustedSince_ || now - *trustedSince_ >= kLongestTrust || now < *trustedSince_) {
            desk_->forgetAll();
            trustedSince_ = now;
        }
    }
}

// Answers from the owner cache only, so the caller loads the window first; an unknown window gives
// no PID.
std::optional<ProcessID> X11WindowServer::ownerProcess(WindowNumber window) const {
    x11::ClientWindow client;
    client.window = window;
    x11::resolveOwner(*desk_, owners_, client);
    return client.pid;
}

std::optional<x11::ClientWindow> X11WindowServer::activeWindow() const {
    applyQueryEvents();
    const auto root = desk_->rootState();
    // No window manager, no active window, or active window 0 means nothing has the focus.
    if (!root.windowManagerRuns || !root.activeWindow || *root.activeWindow == 0) return std::nullopt;
    auto window = x11::readClientWindow(*desk_, owners_, *root.activeWindow);
    if (!window || window->layer == x11::kDesktopLayer) return std::nullopt;  // the desktop has the focus
    return window;
}

std::optional<x11::FocusOwner> X11WindowServer::focusOwner() const {
    // Reads the active window with its title, so any change event is applied first.
    const auto window = activeWindow();
    if (!window) return std::nullopt;
    return x11::FocusOwner{window->pid, window->window};
}

std::optional<ApplicationRecord> X11WindowServer::frontmostApplication() const {
    const auto window = activeWindow();
    if (!window) return std::nullopt;
    return x11::applicationOf(*desk_, *window);
}

std::optional<ApplicationRecord> X11WindowServer::runningApplication(ProcessID pid) const {
    if (pid <= 0) return std::nullopt;
    applyQueryEvents();
    const auto root = desk_->rootState();
    std::vector<WindowNumber> frontToBack;
    // Without a running window manager the list stays empty and the record comes from the
    // executable path alone.
    if (root.windowManagerRuns && root.stacking) frontToBack.assign(root.stacking->rbegin(), root.stacking->rend());
    return x11::applicationOfProcess(*desk_, owners_, frontToBack, pid);
}

std::optional<Rect> X11WindowServer::focusedWindowFrame(ProcessID pid) const {
    const auto window = activeWindow();
    // The bounds include the window manager's frame when it reports one.
    if (!window || window->pid.value_or(0) != pid) return std::nullopt;
    return window->bounds;
}

bool X11WindowServer::isOverviewShowing() const {
    return overviewSource_ && overviewSource_();  // X11 itself never says; see the header comment
}

bool X11WindowServer::activateApplication(ProcessID pid) {
    if (pid <= 0) return false;
    // Caught up with a round trip first, since this acts on the server.
    const auto root = freshRootState();
    if (!root.windowManagerRuns) return false;
    auto order = root.stacking;
    // Without the stacking list, _NET_CLIENT_LIST is used, taken as front to back in the same way.
    if (!order) order = desk_->numbers(desk_->rootWindow(), "_NET_CLIENT_LIST", x11::kMaxClientWindows);
    if (!order) return false;
    std::vector<WindowNumber> frontToBack;
    for (auto it = order->rbegin(); it != order->rend(); ++it) {
        if (*it != 0) frontToBack.push_back(*it);
    }
    owners_.load(*desk_, frontToBack, false);
    std::vector<WindowNumber> mine;
    for (WindowNumber window : frontToBack) {
        if (ownerProcess(window) == pid) mine.push_back(window);
    }
    const auto layouts = desk_->layouts(mine);
    std::optional<WindowNumber> anyWindow;
    // The frontmost viewable window of the process is activated; failing that, the frontmost
    // unmapped one (for example one that is minimised); with neither, the answer is false.
    for (std::size_t i = 0; i < mine.size() && i < layouts.size(); ++i) {
        if (!layouts[i]) continue;
        if (layouts[i]->geometry.viewable) return requestActivation(mine[i]);
        if (!anyWindow) anyWindow = mine[i];
    }
    return anyWindow ? requestActivation(*anyWindow) : false;
}

std::optional<std::vector<ApplicationWindow>> X11WindowServer::applicationWindows(ProcessID pid) const {
    // _NET_CLIENT_LIST is read directly, so the windows come in that property's order, not the
    // stacking order.
    const auto root = freshRootState();
    if (!root.windowManagerRuns) return std::nullopt;
    const auto clients =
        desk_->numbers(desk_->rootWindow(), "_NET_CLIENT_LIST", x11::kMaxClientWindows);
    if (!clients) return std::nullopt;
    std::vector<WindowNumber> mine;
    // A PID of 0 or less gives an empty list, not nullopt.
    if (pid > 0) {
        owners_.load(*desk_, *clients, false);
        for (WindowNumber number : *clients) {
            if (number != 0 && ownerProcess(number) == pid) mine.push_back(number);
        }
    }
    const auto layouts = desk_->layouts(mine);
    std::vector<ApplicationWindow> windows;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        ApplicationWindow window;
        window.handle = mine[i];
        // A window whose layout is gone keeps its handle but gets no frame.
        if (i < layouts.size() && layouts[i]) window.frame = x11::clientWindowOf(mine[i], *layouts[i]).bounds;
        windows.push_back(window);
    }
    return windows;
}

bool X11WindowServer::raiseWindow(ProcessID pid, std::uint64_t handle) {
    // The handle must fit WindowNumber, be a listed client window, and belong to `pid`; anything
    // else is refused without asking for activation.
    if (pid <= 0 || handle == 0 || handle > std::numeric_limits<WindowNumber>::max()) return false;
    const auto window = static_cast<WindowNumber>(handle);
    const auto root = freshRootState();
    if (!root.windowManagerRuns) return false;
    const auto clients =
        desk_->numbers(desk_->rootWindow(), "_NET_CLIENT_LIST", x11::kMaxClientWindows);
    if (!clients || std::find(clients->begin(), clients->end(), window) == clients->end()) return false;
    owners_.load(*desk_, {window}, false);
    if (ownerProcess(window) != pid) return false;
    return requestActivation(window);
}

bool X11WindowServer::requestActivation(WindowNumber window) {
    if (!queries_->alive()) return false;
    XEvent event{};
    // The _NET_ACTIVE_WINDOW client message goes to the root with the substructure masks, which is
    // how the window manager receives it.
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = queries_->atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // source indication: a pager, which window managers obey
    // No user timestamp is given; data.l[2], the requester's active window, is 0 for none.
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 0;
    XSendEvent(queries_->display(), queries_->root(), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(queries_->display(), window);
    ++syncs_;
    // The round trip sends the request; the result is what sync() reports.
    return queries_->sync();
}

// Observers are called only from notify() on the delivery strand, in token order.
WindowServer::ObserverToken X11WindowServer::addWorkspaceObserver(WorkspaceObserver observer) {
    const ObserverToken token = state_->nextToken++;
    state_->observers.emplace(token, std::make_shared<WorkspaceObserver>(std::move(observer)));
    return token;
}

void X11WindowServer::removeObserver(ObserverToken token) {
    state_->observers.erase(token);
}

bool X11WindowServer::readEvents(std::chrono::milliseconds timeout) {
    // Without a reader the answer is false.
    return reader_ && reader_->readFor(timeout);
}

X11EventReader::Drained X11WindowServer::drainEvents() {
    // On the reader: touches the event connection and the two atoms only.
    X11Client& client = *events_;
    bool activeChanged = false;
    bool desktopChanged = false;
    bool any = false;
    // Any event read counts for Drained::events, even one that is ignored.
    while (client.alive() && XPending(client.display()) > 0) {
        XEvent event;
        XNextEvent(client.display(), &event);
        any = true;
        if (event.type != PropertyNotify || event.xproperty.window != client.root()) continue;
        activeChanged |= event.xproperty.atom == activeWindowAtom_;
        desktopChanged |= event.xproperty.atom == currentDesktopAtom_;
    }
    // However many changes one drain finds, at most one job is posted, with both flags joined.
    if (activeChanged || desktopChanged) {
        if (auto strand = strand_.lock()) {
            // The job holds only a weak State: it may run after the server is destroyed, and then
            // does nothing.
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
    // The change was told on the other connection: the query connection may not have read it yet.
    catchUp();
    // The desktop is reported before the activation, each only when it differs from the last value
    // told.
    if (currentDesktop) {
        const std::optional<std::uint32_t> desktop = desk_->rootState().currentDesktop;
        if (desktop != state->lastDesktop) {
            state->lastDesktop = desktop;
            notify(WorkspaceEvent::activeSpaceChanged);
            // The observer may have destroyed the server; nothing is touched after that.
            if (!state->owner) return;
        }
    }
    if (activeWindow) {
        // The new owner is stored before any observer runs, so a call back into the server sees
        // it.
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
    // The tokens are copied first: an observer added during this call is not told of this event,
    // and one removed by an earlier observer is skipped.
    for (const auto& [token, observer] : state->observers) tokens.push_back(token);
    for (ObserverToken token : tokens) {
        if (!state->owner) return;
        const auto it = state->observers.find(token);  // removed by an earlier observer: not called
        if (it == state->observers.end()) continue;
        const std::shared_ptr<WorkspaceObserver> observer = it->second;
        // An empty observer function is kept but not called.
        if (*observer) (*observer)(event);
    }
}

}  // namespace halvane::platform
