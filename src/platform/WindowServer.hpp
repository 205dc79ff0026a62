#pragma once
// WindowServer: the port to the desktop's windows and applications: the on-screen window list, the
// frontmost application and its focused window, raising a window, whether the desktop's overview (the
// view of all windows and workspaces) is showing, and the workspace events that announce changes.
//
// Coordinates and units
// ---------------------
// Every rectangle (window bounds, focused-window frame, application-window frame) is in global display
// coordinates, the space of DisplayServer: origin at the top-left corner of the primary display, x to the
// right, y downwards, in points (pixels of the X screen on Linux). A window left of or above the primary
// display has negative coordinates. Bounds may hold any double; callers ignore non-finite ones.
//
// The window list
// ---------------
// onScreenWindows() lists the windows that are mapped and visible now, front to back (the first entry is
// the topmost), without desktop elements (the desktop background and its icons). nullopt means the list
// could not be read at all (which is not the same as an empty desktop), as when no window manager runs.
// Callers say how much they need (WindowListDetail): the polls that only place windows on displays ask
// for the layout, which spares the backend the names. Each entry carries:
// - windowNumber: the window server's 32-bit window number (the X window ID on Linux);
// - ownerPID: the owning process, or nullopt when it cannot be known (a remote client on X11);
// - ownerName / title: the owning application's name and the window's title, nullopt when unknown, and
//   always nullopt in a WindowListDetail::layout list;
// - layer: 0 (kNormalWindowLayer) for ordinary application windows, which are the only ones the attention
//   rules count; any other value for everything stacked apart from them: docks and panels, menus,
//   tooltips, notifications, always-on-top utility windows, overlays. On X11 a backend maps windows of
//   type _NET_WM_WINDOW_TYPE_NORMAL or _DIALOG without the "above" state, and untyped managed windows, to 0.
//
// Application identity on Linux (what stands for a bundle identifier)
// --------------------------------------------------------------------
// Per-application preset rules and the media allow-list key on ApplicationRecord::bundleIdentifier
// (frontmostApplication() and runningApplication() give it), so every backend derives it by one rule, applicationIdentity() below, from the identity window of the
// application's window: its client leader (WM_CLIENT_LEADER) when that carries a WM_CLASS, else its group
// leader (WM_HINTS) when that does, else the window itself. A program's secondary windows may carry a
// class of their own (Tk's are "Toplevel"); their leader carries the program's. Then:
//   1. the class part of the identity window's WM_CLASS, lower-cased;
//   2. when that is empty: the instance part of WM_CLASS, lower-cased;
//   3. when WM_CLASS gives nothing: the file name of the process's executable (/proc/<pid>/exe),
//      lower-cased;
//   4. otherwise none.
// Why this order: the WM_CLASS class is the application's own, stable name: the one desktop entries
// match with StartupWMClass, the same for every window of the application and across installs
// (sandboxed applications set it to their application ID, e.g. "org.gnome.nautilus"). The instance part
// can differ per window, so it is only the fallback. The executable comes last because interpreters and
// runtimes (python3, java, electron) run many different applications, and because /proc of a sandboxed
// or remote client may not be ours to read. Lower-casing makes rules typed by hand match applications
// that change the capitalisation of their class between versions ("Firefox" / "firefox").
// Each candidate is trimmed of surrounding white space; a candidate that is then empty, longer than
// kMaxApplicationIdentityLength bytes, or holds a control character is skipped. Only ASCII letters are
// lower-cased; other bytes (UTF-8 names) are kept as they are.
//
// Threads and events
// ------------------
// Queries and commands are called on the main strand and answer synchronously (at most a few round trips
// to the window server; a backend may answer the queries from state it keeps current by the window
// server's events, so that the polls of an unchanged desk cost nothing). Workspace observers are called on the strand the backend was given at construction
// (the main strand), never inside addWorkspaceObserver; after removeObserver returns (called on that
// strand) the observer is not called again, even for events already queued. kInvalidObserver (0) means
// the registration failed; removeObserver of an unknown token does nothing.
//
// Unsupported backends (no window manager hints, a desktop that hides other clients' windows): the window
// list reads as nullopt, no frontmost application, no focused-window frame, the overview never showing,
// activation and raising returning false, application windows nullopt, registrations that succeed but
// never fire.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Geometry.hpp"

namespace halvane::platform {

using ProcessID = std::int32_t;
using WindowNumber = std::uint32_t;

inline constexpr int kNormalWindowLayer = 0;

// How much of each window-list entry a caller needs.
enum class WindowListDetail {
    layout,  // number, owner process, layer and bounds (no names: ownerName and title are nullopt)
    full,    // everything
};
inline constexpr std::size_t kMaxApplicationIdentityLength = 255;

// One entry of the on-screen window list.
struct WindowListEntry {
    WindowNumber windowNumber = 0;
    std::optional<ProcessID> ownerPID;
    std::optional<std::string> ownerName;
    std::optional<std::string> title;
    int layer = kNormalWindowLayer;
    Rect bounds;  // global display coordinates

    bool operator==(const WindowListEntry&) const = default;
};

// A running application.
struct ApplicationRecord {
    ProcessID pid = 0;
    // The application's identity by the rule above; nullopt when the rule gives none.
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> name;

    bool operator==(const ApplicationRecord&) const = default;
};

// One window of an application as the application itself exposes it (the accessibility view). Its
// handle is only meaningful to raiseWindow() of the same backend; it need not equal the window number of
// the window list, which is why callers match the two by geometry.
struct ApplicationWindow {
    std::uint64_t handle = 0;
    std::optional<Rect> frame;  // nullopt when the window's position or size cannot be read

    bool operator==(const ApplicationWindow&) const = default;
};

// Events that announce a change of the frontmost application or of the visible workspace.
enum class WorkspaceEvent {
    applicationActivated,    // an application became frontmost
    applicationDeactivated,  // the frontmost application gave up the focus
    activeSpaceChanged,      // another workspace (virtual desktop) is shown
};
const char* toString(WorkspaceEvent event);

class WindowServer {
public:
    using ObserverToken = std::uint64_t;
    static constexpr ObserverToken kInvalidObserver = 0;
    using WorkspaceObserver = std::function<void(WorkspaceEvent event)>;

    virtual ~WindowServer() = default;

    // On-screen windows, front to back; nullopt when the list cannot be read.
    virtual std::optional<std::vector<WindowListEntry>> onScreenWindows(WindowListDetail detail) const = 0;

    // The application whose window has the keyboard focus; nullopt when none (the desktop has it).
    virtual std::optional<ApplicationRecord> frontmostApplication() const = 0;

    // The running application with that process ID, named by the same rule as frontmostApplication()
    // names it: from the identity window of its topmost window while it has one, else from its
    // executable alone. So an allow-list entry written as the rules name a program matches it, also when
    // its class differs from its executable (sandboxed players, browsers). nullopt when no such process
    // runs or nothing about it can be read.
    virtual std::optional<ApplicationRecord> runningApplication(ProcessID pid) const = 0;

    // The frame of the focused window of the application with that process ID. nullopt when the
    // application has no focused window or its position or size cannot be read. Callers ask only while
    // Accessibility reports the process as trusted.
    virtual std::optional<Rect> focusedWindowFrame(ProcessID pid) const = 0;

    // Whether the desktop's overview of all windows and workspaces is showing now.
    virtual bool isOverviewShowing() const = 0;

    // Brings the running application with that process ID to the front, ahead of the others. False when
    // no such application runs or the desktop refused.
    virtual bool activateApplication(ProcessID pid) = 0;

    // The windows of the application with that process ID, in the application's own order. nullopt when
    // they cannot be read. Callers ask only while Accessibility reports the process as trusted.
    virtual std::optional<std::vector<ApplicationWindow>> applicationWindows(ProcessID pid) const = 0;

    // Raises one window of applicationWindows(pid). False when the window is gone or the desktop refused.
    virtual bool raiseWindow(ProcessID pid, std::uint64_t handle) = 0;

    virtual ObserverToken addWorkspaceObserver(WorkspaceObserver observer) = 0;
    virtual void removeObserver(ObserverToken token) = 0;
};

// The identity rule of the header comment, from the parts of the window's WM_CLASS and the path of the
// owning process's executable (any of them may be empty).
std::optional<std::string> applicationIdentity(std::string_view wmClassClass,
                                               std::string_view wmClassInstance,
                                               std::string_view executablePath);
// The file name of an executable's path (as /proc/<pid>/exe reads), without the kernel's " (deleted)" mark.
std::string_view executableFileName(std::string_view path);

}  // namespace halvane::platform
