#pragma once
// X11WindowServer: the WindowServer of an X11 desktop, read from the window manager's EWMH properties.
//
// The window list
// ---------------
// Only while a window manager runs: its _NET_SUPPORTING_WM_CHECK window (named on the root window) must
// exist and name itself in the same property. A window manager that died leaves its last client list and
// frame sizes on the root window; without that check they would still be believed. Without a running
// window manager, or without _NET_CLIENT_LIST_STACKING, the list reads as nullopt.
//
// The managed client windows of _NET_CLIENT_LIST_STACKING on the root window, which the window manager
// keeps bottom to top, reversed to front to back. A window is listed when it is viewable (mapped, and so
// is every ancestor: a minimised or withdrawn window is not), not _NET_WM_STATE_HIDDEN, on the current
// desktop (_NET_WM_DESKTOP equal to _NET_CURRENT_DESKTOP, or 0xFFFFFFFF "on all desktops", or either
// property missing) and not of type _NET_WM_WINDOW_TYPE_DESKTOP (the desktop background and its icons).
// Windows the window manager does not manage (override-redirect menus, tooltips, our own overlays) are
// not in that property and so never listed.
//
// Each entry:
// - windowNumber: the client window's X ID;
// - bounds: the window in root coordinates (the X screen's pixels, top-left origin, which is the global
//   display space of DisplayServer), grown by _NET_FRAME_EXTENTS (left, right, top, bottom) when the
//   window manager sets them, else by the window's own border;
// - ownerPID, by x11::resolveOwner(): nothing when WM_CLIENT_MACHINE names another host (the process ID
//   of a remote client names some unrelated local process); else _NET_WM_PID when it is a valid process
//   ID; else the process of the X client that created the window, which the server's resource extension
//   (X-Resource 1.2 client IDs) knows for local clients: plain Tk programs and classic X tools set no
//   _NET_WM_PID;
// - ownerName (WindowListDetail::full only): the application's name by the identity rule of
//   WindowServer.hpp, read from the identity window (below) without lower-casing; title (full only):
//   _NET_WM_NAME (UTF-8), else WM_NAME (Latin-1);
// - layer, by x11::windowLayer(): see the table there.
// Texts come from other clients and are sanitised by x11::sanitizeText(): at most a bounded number of
// bytes, valid UTF-8, no control characters.
//
// The identity window: the window whose WM_CLASS names the application. A program's secondary windows
// may carry a class of their own (Tk's are "Toplevel"), so the identity comes from the window's client
// leader (WM_CLIENT_LEADER) when that carries a WM_CLASS, else from its group leader (the window group of
// WM_HINTS) when that does, else from the window itself.
//
// Cost: what the polls read is kept, and a poll of an unchanged desk asks the X server nothing. The
// query connection is told of every change that matters and reads those events (without waiting) before
// each use of what it keeps:
// - the root window's state (stacking, active window, current desktop, the window manager's check) is
//   kept until one of those root properties changes, the check window's own property changes, or a
//   window is destroyed (it may have been the check window);
// - the layout of each stacked window (attributes, geometry, position, type, state, desktop, frame) is
//   kept until one of its layout properties changes; every structure change (a window created, mapped,
//   unmapped, moved, resized, restacked, reparented or destroyed, the root window resized) makes every
//   layout stale, since moving a frame moves the window inside it and unmapping a frame hides it. The
//   query connection selects property and structure changes on the root window (and substructure
//   changes, which cover the frames a reparenting window manager puts around clients), on every window
//   whose layout or owner it keeps and on the check window;
// - the facts about owners (process, machine, class, leaders, titles) are kept per window until one of
//   those properties changes or the window is destroyed.
// What is stale is read again at the next use, in a few batches of pipelined requests, each one round
// trip whatever the number of windows. Whatever a window manager fails to announce is read again at the
// latest kLongestTrust after the last full read. A change is seen by the first use after its event
// reached the query connection; catchUp() makes sure of every change made before it (one round trip),
// which the workspace events and the commands (activation, raising, an application's windows) do.
//
// Applications
// ------------
// An application is a process ID: its windows are the managed windows whose owner process (the ownerPID
// rule above) is that ID. The frontmost application is the owner of _NET_ACTIVE_WINDOW; none when no
// window manager runs, no window is active or the active window is the desktop. Its bundleIdentifier
// follows applicationIdentity() from the identity window's WM_CLASS and /proc/<pid>/exe; so does that of
// runningApplication(pid), from the process's topmost window in the stacking order. A frontmost
// window without a local process ID yields an application
// with pid 0 (unknown process) that still carries its identity; focusedWindowFrame(0) then answers that
// window's frame, and activateApplication(0) fails. applicationWindows(pid) lists the application's
// managed windows in _NET_CLIENT_LIST order (the order they were mapped); a handle is the window's X ID.
//
// activateApplication(pid) activates the topmost of the application's windows (a viewable one when it
// has one) and raiseWindow(pid, handle) that window: a _NET_ACTIVE_WINDOW client message to the root
// window with source indication 2 (a pager: the window manager honours it without a user timestamp),
// plus XRaiseWindow for window managers that ignore the message. Both return true when the requests
// were accepted by the server, which is all X can tell: the window manager decides what happens.
//
// The overview: X11 has no standard property that says a window overview (an "expo" or "activities"
// view) is showing. Where the desktop says it elsewhere (GNOME Shell's OverviewActive on the session bus,
// ShellOverview), the application hands that flag in with setOverviewSource(); without one
// isOverviewShowing() is always false.
//
// Events
// ------
// A second connection selects PropertyChangeMask on the root window; its reader (X11EventReader, a
// thread in production) posts each change of _NET_ACTIVE_WINDOW or _NET_CURRENT_DESKTOP to the delivery
// strand, where the new value is read: a change of the active window's application posts
// applicationDeactivated for the previous one (when there was one) and then applicationActivated for the
// new one (when there is one); focus moving between windows of one application posts nothing; a change of
// the current desktop posts activeSpaceChanged.
//
// Threads: every WindowServer call on the delivery strand (the main strand), which owns the query
// connection; the event connection belongs to the reader. The server is destroyed on that strand too (an
// observer may do it while it is being called: nothing is delivered after that).

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WindowServer.hpp"
#include "platform/linux/X11EventReader.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform {

class X11Client;

// The reads the window list is made of. A seam so that the list rules can be tested with property sets
// made up by a test. The single reads are one X request each on a real server; the batches ask for many
// windows at once, and a real server answers a batch in one round trip (the defaults here make the single
// reads one after the other, which is what a made-up property set needs).
class X11WindowProperties {
  public:
    enum class TextType { utf8, latin1, other };
    struct Text {
        std::string bytes;
        TextType type = TextType::other;
        bool operator==(const Text&) const = default;
    };
    struct Geometry {
        Rect bounds;               // inside the border, root coordinates
        double borderWidth = 0.0;  // X border of the window
        bool viewable = false;     // mapped with all its ancestors
        bool overrideRedirect = false;
    };
    // What the root window says about the desk.
    struct RootState {
        std::optional<std::vector<std::uint32_t>> stacking;  // _NET_CLIENT_LIST_STACKING
        std::optional<std::uint32_t> currentDesktop;
        std::optional<std::uint32_t> activeWindow;  // _NET_ACTIVE_WINDOW (0: none)
        bool windowManagerRuns = false;              // the _NET_SUPPORTING_WM_CHECK handshake holds
    };
    // What changes while a window lives: read at every poll.
    struct Layout {
        Geometry geometry;
        std::vector<std::string> types;   // _NET_WM_WINDOW_TYPE
        std::vector<std::string> states;  // _NET_WM_STATE
        std::optional<std::uint32_t> desktop;
        std::optional<std::vector<std::uint32_t>> frameExtents;  // _NET_FRAME_EXTENTS, as stored
    };
    // What a window says about its owner: kept until one of these properties changes.
    struct Owner {
        std::optional<std::uint32_t> netWmPid;      // _NET_WM_PID, as stored
        std::optional<Text> clientMachine;          // WM_CLIENT_MACHINE
        std::optional<Text> wmClass;                // "instance\0class\0"
        std::optional<WindowNumber> clientLeader;   // WM_CLIENT_LEADER
        std::optional<WindowNumber> groupLeader;    // WM_HINTS window group, when its flag is set
        std::optional<ProcessID> clientProcess;     // the creating client's process (X-Resource)
        bool titlesRead = false;                    // the two below were asked for
        std::optional<Text> netWmName;
        std::optional<Text> wmName;
    };

    virtual ~X11WindowProperties() = default;

    virtual WindowNumber rootWindow() const = 0;
    // A format-32 CARDINAL or WINDOW property (WM_HINTS: of its own type), at most maxItems values;
    // nullopt when absent or unreadable.
    virtual std::optional<std::vector<std::uint32_t>> numbers(WindowNumber window, std::string_view property,
                                                              std::size_t maxItems) const = 0;
    // An ATOM list property as atom names, at most maxItems.
    virtual std::optional<std::vector<std::string>> atomNames(WindowNumber window, std::string_view property,
                                                              std::size_t maxItems) const = 0;
    // A format-8 text property, at most maxBytes bytes.
    virtual std::optional<Text> text(WindowNumber window, std::string_view property,
                                     std::size_t maxBytes) const = 0;
    // nullopt when the window does not exist (any more).
    virtual std::optional<Geometry> geometry(WindowNumber window) const = 0;
    // The process of the X client that created the window, from the server; nullopt when the server
    // cannot tell (no X-Resource 1.2, a remote client, no such window).
    virtual std::optional<ProcessID> clientProcess(WindowNumber window) const;
    // The target of /proc/<pid>/exe; empty when it cannot be read.
    virtual std::string executablePath(ProcessID pid) const = 0;
    // This machine's host name, to tell local clients from remote ones.
    virtual std::string localHostName() const = 0;

    // --- batches ---
    virtual RootState rootState() const;
    // One entry per window, in order; nullopt for a window that does not exist.
    virtual std::vector<std::optional<Layout>> layouts(const std::vector<WindowNumber>& windows) const;
    // One entry per window, in order; nullopt for a window that does not exist. A real server also starts
    // watching each window's property and structure changes here (see X11WindowServer).
    virtual std::vector<std::optional<Owner>> owners(const std::vector<WindowNumber>& windows,
                                                     bool withTitles) const;
};

// The reads over a real connection (used on the connection's own thread). The batches go through the
// connection's XCB side: every request of a batch is sent before the first reply is awaited.
class X11ClientProperties final : public X11WindowProperties {
  public:
    explicit X11ClientProperties(X11Client& client) : client_(client) {}

    WindowNumber rootWindow() const override;
    std::optional<std::vector<std::uint32_t>> numbers(WindowNumber window, std::string_view property,
                                                      std::size_t maxItems) const override;
    std::optional<std::vector<std::string>> atomNames(WindowNumber window, std::string_view property,
                                                      std::size_t maxItems) const override;
    std::optional<Text> text(WindowNumber window, std::string_view property,
                             std::size_t maxBytes) const override;
    std::optional<Geometry> geometry(WindowNumber window) const override;
    std::optional<ProcessID> clientProcess(WindowNumber window) const override;
    std::string executablePath(ProcessID pid) const override;
    std::string localHostName() const override;

    RootState rootState() const override;
    std::vector<std::optional<Layout>> layouts(const std::vector<WindowNumber>& windows) const override;
    std::vector<std::optional<Owner>> owners(const std::vector<WindowNumber>& windows,
                                             bool withTitles) const override;

    // Whether the server answers X-Resource client-ID queries (version 1.2); asked once.
    bool hasResourceExtension() const;

    // Times a read waited for the server's answer (a batch counts once per wait; atom names, looked up
    // once each, do not count).
    std::size_t serverWaits() const { return waits_; }

  private:
    X11Client& client_;
    mutable std::size_t waits_ = 0;
    mutable std::optional<std::string> hostName_;
    mutable std::optional<bool> resourceExtension_;
};

namespace x11 {

// Layers of the window list. Only kNormalWindowLayer windows are application windows to the attention
// rules; the others only need to differ from it, and are ordered as the window manager stacks them.
inline constexpr int kDesktopLayer = -1000;    // _NET_WM_WINDOW_TYPE_DESKTOP (never listed)
inline constexpr int kFloatingLayer = 3;       // UTILITY, TOOLBAR, MENU, SPLASH; NORMAL/DIALOG with ABOVE
inline constexpr int kDockLayer = 20;          // DOCK (panels, task bars)
inline constexpr int kNotificationLayer = 25;  // NOTIFICATION
inline constexpr int kPopupLayer = 101;        // DROPDOWN_MENU, POPUP_MENU, COMBO
inline constexpr int kTooltipLayer = 102;      // TOOLTIP
inline constexpr int kDragLayer = 103;         // DND
inline constexpr int kOverrideRedirectLayer = 1000;  // not managed at all (overlays, override-redirect)

// Bounds on what is read from other clients.
inline constexpr std::size_t kMaxClientWindows = 4096;
inline constexpr std::size_t kMaxTitleBytes = 1024;
inline constexpr std::size_t kMaxNameBytes = 255;
inline constexpr std::size_t kMaxWmClassBytes = 2 * kMaxApplicationIdentityLength + 2;
inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFF;
inline constexpr std::size_t kMaxWindowTypes = 16;
inline constexpr std::size_t kMaxWindowStates = 32;
inline constexpr std::size_t kWmHintsItems = 9;  // flags ... window_group

// The window group of a WM_HINTS value, when its flag says it is set (and names a window).
std::optional<WindowNumber> groupLeaderOf(const std::optional<std::vector<std::uint32_t>>& hints);

// The layer of a window from its _NET_WM_WINDOW_TYPE atom names (in the client's order of preference:
// the first one known here counts; none known means NORMAL), its _NET_WM_STATE atom names and whether it
// is override-redirect:
//   override-redirect                                   kOverrideRedirectLayer
//   DESKTOP                                             kDesktopLayer
//   DOCK                                                kDockLayer
//   NOTIFICATION                                        kNotificationLayer
//   DROPDOWN_MENU, POPUP_MENU, COMBO                    kPopupLayer
//   TOOLTIP                                             kTooltipLayer
//   DND                                                 kDragLayer
//   UTILITY, TOOLBAR, MENU, SPLASH                      kFloatingLayer
//   NORMAL, DIALOG, untyped; with _NET_WM_STATE_ABOVE   kFloatingLayer
//   NORMAL, DIALOG, untyped otherwise (fullscreen too)  kNormalWindowLayer (0)
int windowLayer(const std::vector<std::string>& types, const std::vector<std::string>& states,
                bool overrideRedirect);

// Text from another client made safe to keep and show: decoded (Latin-1 and other types byte by byte as
// Latin-1, UTF-8 with each invalid sequence replaced by U+FFFD), trailing NULs dropped, every control
// character (C0, DEL, C1) replaced by a space, cut at a character boundary to at most maxBytes bytes.
std::string sanitizeText(std::string_view bytes, X11WindowProperties::TextType type, std::size_t maxBytes);

// What one managed window says about itself and its owner.
struct ClientWindow {
    WindowNumber window = 0;
    X11WindowProperties::Geometry geometry;
    Rect bounds;  // with frame extents or border
    std::vector<std::string> types;
    std::vector<std::string> states;
    std::optional<std::uint32_t> desktop;
    std::optional<ProcessID> pid;  // local process only
    std::string wmClassInstance;   // raw, bounded: of the identity window
    std::string wmClassClass;      // raw, bounded: of the identity window
    std::optional<std::string> title;
    int layer = kNormalWindowLayer;
};

// The window's owner process when it runs on this machine, from _NET_WM_PID alone (see the header
// comment); nullopt otherwise.
std::optional<ProcessID> localProcessID(const X11WindowProperties& properties, WindowNumber window);

// The owner facts of windows, read once and kept until forget() (a property of the window changed, or it
// was destroyed). Used on one thread.
class OwnerCache {
  public:
    // Makes sure the facts of `windows` and of their leaders are known (with titles when asked), reading
    // the missing ones in at most two batches. Windows that do not exist get no entry.
    void load(const X11WindowProperties& properties, const std::vector<WindowNumber>& windows,
              bool withTitles);
    const X11WindowProperties::Owner* find(WindowNumber window) const;
    void forget(WindowNumber window) { entries_.erase(window); }
    // Drops every entry that is neither one of `windows` nor a leader of one of them.
    void keepOnly(const std::vector<WindowNumber>& windows);
    std::size_t size() const { return entries_.size(); }

  private:
    std::map<WindowNumber, X11WindowProperties::Owner> entries_;
};

// The root window's state and the layouts of windows as last read, kept until told they changed: a
// property seam over another one (the real reads) that answers rootState() and layouts() from what it
// keeps and reads only what is missing, in one batch (a window that does not exist is kept as such until
// told otherwise). Every other read passes through. Used on one thread.
class DeskCache final : public X11WindowProperties {
  public:
    explicit DeskCache(const X11WindowProperties& source) : source_(source) {}

    WindowNumber rootWindow() const override { return source_.rootWindow(); }
    std::optional<std::vector<std::uint32_t>> numbers(WindowNumber window, std::string_view property,
                                                      std::size_t maxItems) const override {
        return source_.numbers(window, property, maxItems);
    }
    std::optional<std::vector<std::string>> atomNames(WindowNumber window, std::string_view property,
                                                      std::size_t maxItems) const override {
        return source_.atomNames(window, property, maxItems);
    }
    std::optional<Text> text(WindowNumber window, std::string_view property,
                             std::size_t maxBytes) const override {
        return source_.text(window, property, maxBytes);
    }
    std::optional<Geometry> geometry(WindowNumber window) const override { return source_.geometry(window); }
    std::optional<ProcessID> clientProcess(WindowNumber window) const override {
        return source_.clientProcess(window);
    }
    std::string executablePath(ProcessID pid) const override { return source_.executablePath(pid); }
    std::string localHostName() const override { return source_.localHostName(); }
    std::vector<std::optional<Owner>> owners(const std::vector<WindowNumber>& windows,
                                             bool withTitles) const override {
        return source_.owners(windows, withTitles);
    }

    // Kept, or read once. A new read drops the layouts of windows that are neither stacked nor active.
    RootState rootState() const override;
    std::vector<std::optional<Layout>> layouts(const std::vector<WindowNumber>& windows) const override;

    // A property of the root state changed (or the window manager may have gone).
    void forgetRoot() { root_.reset(); }
    // A layout property of that window changed, or it was created.
    void forgetLayout(WindowNumber window) { layouts_.erase(window); }
    // The structure of the desk changed: any window may have moved, appeared or disappeared.
    void forgetLayouts() { layouts_.clear(); }
    void forgetAll() {
        forgetRoot();
        forgetLayouts();
    }

    bool knowsRoot() const { return root_.has_value(); }
    std::size_t layoutCount() const { return layouts_.size(); }

  private:
    const X11WindowProperties& source_;
    mutable std::optional<RootState> root_;
    mutable std::map<WindowNumber, std::optional<Layout>> layouts_;
};

// The owner part of a client window from the cached facts (which must be loaded): process ID, the
// identity window's WM_CLASS, and the title.
void resolveOwner(const X11WindowProperties& properties, const OwnerCache& owners, ClientWindow& window);

// A client window from its layout (owner fields empty).
ClientWindow clientWindowOf(WindowNumber window, const X11WindowProperties::Layout& layout);

// Reads one window in full: layout, owner and title. nullopt when the window does not exist.
std::optional<ClientWindow> readClientWindow(const X11WindowProperties& properties, OwnerCache& owners,
                                             WindowNumber window);
// The same without a cache to keep (tests of the rules).
std::optional<ClientWindow> readClientWindow(const X11WindowProperties& properties, WindowNumber window);

// The owner's name for the window list: WM_CLASS class, else instance, else the executable's file name.
std::optional<std::string> ownerName(const X11WindowProperties& properties, const ClientWindow& window);
// The application record of the window's owner (pid 0 when the window has no local process ID).
ApplicationRecord applicationOf(const X11WindowProperties& properties, const ClientWindow& window);

// The application of a local process: applicationOf() its first window in `frontToBack` that it owns
// (the ownerPID rule), else a record named from its executable alone; nullopt for pid <= 0 and for a
// process without such a window whose executable cannot be read.
std::optional<ApplicationRecord> applicationOfProcess(const X11WindowProperties& properties, OwnerCache& owners,
                                                      const std::vector<WindowNumber>& frontToBack,
                                                      ProcessID pid);

// Whether the window belongs in the on-screen list (see the header comment).
bool isListed(const ClientWindow& window, std::optional<std::uint32_t> currentDesktop);

// The on-screen list, front to back, from a root state read just before; nullopt without a running
// window manager or without _NET_CLIENT_LIST_STACKING. Keeps in `owners` only the facts of stacked windows.
std::optional<std::vector<WindowListEntry>> readOnScreenWindows(const X11WindowProperties& properties,
                                                                const X11WindowProperties::RootState& root,
                                                                OwnerCache& owners, WindowListDetail detail);
// The same with a fresh root state and a cache of its own (tests of the rules).
std::optional<std::vector<WindowListEntry>> readOnScreenWindows(
    const X11WindowProperties& properties, WindowListDetail detail = WindowListDetail::full);

// Who has the focus, as far as workspace events care: the application's process ID, or for a window
// without one the window itself.
struct FocusOwner {
    std::optional<ProcessID> pid;
    WindowNumber window = 0;
};
// The events a change of the focus owner posts, in order.
std::vector<WorkspaceEvent> activationEvents(const std::optional<FocusOwner>& before,
                                             const std::optional<FocusOwner>& after);

}  // namespace x11

class X11WindowServer final : public WindowServer {
  public:
    using EventReading = X11EventReader::Mode;

    // Connects to the X display `displayName` (":1"; production passes
    // X11Connection::displayNameFromEnvironment()). nullptr when the name is empty or the server cannot be
    // reached. Events go to `deliveryStrand`.
    static std::unique_ptr<X11WindowServer> connect(rt::Strand& deliveryStrand,
                                                    const std::string& displayName,
                                                    EventReading reading = EventReading::ownThread);
    ~X11WindowServer() override;
    X11WindowServer(const X11WindowServer&) = delete;
    X11WindowServer& operator=(const X11WindowServer&) = delete;

    // --- WindowServer ---
    std::optional<std::vector<WindowListEntry>> onScreenWindows(WindowListDetail detail) const override;
    std::optional<ApplicationRecord> frontmostApplication() const override;
    std::optional<ApplicationRecord> runningApplication(ProcessID pid) const override;
    std::optional<Rect> focusedWindowFrame(ProcessID pid) const override;
    bool isOverviewShowing() const override;
    bool activateApplication(ProcessID pid) override;
    std::optional<std::vector<ApplicationWindow>> applicationWindows(ProcessID pid) const override;
    bool raiseWindow(ProcessID pid, std::uint64_t handle) override;
    ObserverToken addWorkspaceObserver(WorkspaceObserver observer) override;
    void removeObserver(ObserverToken token) override;

    // EventReading::manual only (tests): waits at most `timeout` for root property changes, reads them
    // and posts them to the delivery strand. Returns whether anything arrived.
    bool readEvents(std::chrono::milliseconds timeout);

    // Where isOverviewShowing() asks (called on the main strand; must answer at once). Set it before the
    // monitors start.
    void setOverviewSource(std::function<bool()> source) { overviewSource_ = std::move(source); }

    // Makes sure every change the X server made before this call is known: one round trip, then the
    // events it brought. The polls do without it.
    void catchUp() const;

    // Longest time a kept root state or layout is believed without a full read, for window managers that
    // do not announce every change.
    static constexpr rt::Duration kLongestTrust = std::chrono::seconds(10);

    // Windows whose owner facts are kept (tests and benchmarks).
    std::size_t cachedOwnerCount() const { return owners_.size(); }
    // Times the query connection waited for the X server's answer (tests and benchmarks).
    std::size_t serverWaits() const { return properties_->serverWaits() + syncs_; }

  private:
    struct State;

    X11WindowServer(rt::Strand& deliveryStrand, std::unique_ptr<X11Client> queries,
                    std::unique_ptr<X11Client> events, EventReading reading);
    X11EventReader::Drained drainEvents();
    // The root state after catchUp().
    X11WindowProperties::RootState freshRootState() const;
    // Reads the query connection's events that have arrived (without waiting) and forgets what they
    // make stale; forgets everything once kLongestTrust has passed since the last full read.
    void applyQueryEvents() const;
    std::optional<x11::ClientWindow> clientWindow(WindowNumber window) const;
    std::optional<ProcessID> ownerProcess(WindowNumber window) const;
    std::optional<x11::ClientWindow> activeWindow() const;
    std::optional<x11::FocusOwner> focusOwner() const;
    void rootPropertyChanged(bool activeWindow, bool currentDesktop);
    bool requestActivation(WindowNumber window);
    void notify(WorkspaceEvent event);

    std::shared_ptr<State> state_;
    std::weak_ptr<rt::Strand> strand_;
    std::unique_ptr<X11Client> queries_;
    std::unique_ptr<X11ClientProperties> properties_;
    std::unique_ptr<x11::DeskCache> desk_;  // over properties_: every read goes through it
    mutable x11::OwnerCache owners_;
    mutable std::optional<rt::TimePoint> trustedSince_;  // the last full read
    mutable std::size_t syncs_ = 0;
    // Atoms of the query connection whose change makes kept facts stale.
    std::vector<unsigned long> ownerAtoms_;
    std::vector<unsigned long> layoutAtoms_;
    std::vector<unsigned long> rootAtoms_;
    unsigned long checkAtom_ = 0;
    std::unique_ptr<X11Client> events_;
    std::unique_ptr<X11EventReader> reader_;
    std::function<bool()> overviewSource_;
    // Atoms of the event connection, set before the reader starts.
    unsigned long activeWindowAtom_ = 0;
    unsigned long currentDesktopAtom_ = 0;
};

}  // namespace halvane::platform
