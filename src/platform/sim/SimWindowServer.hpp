#pragma once
// SimWindowServer: the simulated desk's windows and applications. Tests set the on-screen window list,
// the running applications, the frontmost one and its focused window, the windows each application
// exposes and whether the overview shows; the server answers the WindowServer queries from that model
// and records what the program asked it to do (activations, raises).
//
// Events: a workspace event is a job posted on the strand given at construction; tests see it after
// runUntilIdle() on the virtual runtime. switchToApplication() and a successful activateApplication()
// make the application frontmost at once and post applicationActivated; emitWorkspaceEvent() posts a
// single raw event. The plain setters change the model silently, as a desktop does when a window moves
// or the focus changes between windows of one application.
//
// Thread-safe: every method may be called from any thread; observers are called without the server's
// lock held, so they may call back into it. Events still queued when the server is destroyed are dropped.

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/WindowServer.hpp"
#include "runtime/Runtime.hpp"

namespace halvane::platform::sim {

class SimWindowServer final : public WindowServer {
public:
    explicit SimWindowServer(rt::Strand& deliveryStrand);
    ~SimWindowServer() override;
    SimWindowServer(const SimWindowServer&) = delete;
    SimWindowServer& operator=(const SimWindowServer&) = delete;

    // --- WindowServer ---
    // A layout list leaves ownerName and title out, as a real backend may.
    std::optional<std::vector<WindowListEntry>> onScreenWindows(WindowListDetail detail) const override;
    std::optional<ApplicationRecord> frontmostApplication() const override;
    // One of the running applications (addApplication).
    std::optional<ApplicationRecord> runningApplication(ProcessID pid) const override;
    std::optional<Rect> focusedWindowFrame(ProcessID pid) const override;
    bool isOverviewShowing() const override;
    bool activateApplication(ProcessID pid) override;
    std::optional<std::vector<ApplicationWindow>> applicationWindows(ProcessID pid) const override;
    bool raiseWindow(ProcessID pid, std::uint64_t handle) override;
    ObserverToken addWorkspaceObserver(WorkspaceObserver observer) override;
    void removeObserver(ObserverToken token) override;

    // --- scripting from tests ---
    // The on-screen list, front to back.
    void setWindows(std::vector<WindowListEntry> windows);
    // While unreadable, onScreenWindows() answers nullopt.
    void setWindowListReadable(bool readable);

    // A running application (replaces one with the same process ID). Only running applications can be
    // activated.
    void addApplication(ApplicationRecord app);
    void removeApplication(ProcessID pid);
    // Sets the frontmost application silently (nullopt: the desktop has the focus).
    void setFrontmostApplication(std::optional<ApplicationRecord> app);
    // Makes the application frontmost (adding it to the running ones) and posts applicationActivated.
    void switchToApplication(ApplicationRecord app);
    // The focused window's frame of an application; nullopt: it has none or it cannot be read.
    void setFocusedWindowFrame(ProcessID pid, std::optional<Rect> frame);
    // The windows the application exposes; nullopt: they cannot be read.
    void setApplicationWindows(ProcessID pid, std::optional<std::vector<ApplicationWindow>> windows);
    void setOverviewShowing(bool showing);
    void emitWorkspaceEvent(WorkspaceEvent event);

    // What the program asked for, in order.
    std::vector<ProcessID> activations() const;
    std::vector<std::pair<ProcessID, std::uint64_t>> raises() const;
    // Number of calls to the window-list query (each poll reads it once).
    std::size_t windowListReads() const;
    // The next `count` observer registrations fail (return kInvalidObserver).
    void failNextRegistrations(int count);
    std::size_t workspaceObserverCount() const;

    // An ordinary application window for test tables.
    static WindowListEntry window(WindowNumber number, ProcessID pid, Rect bounds,
                                  int layer = kNormalWindowLayer);

private:
    struct State;
    void postEvent(WorkspaceEvent event);

    std::shared_ptr<State> state_;
    std::weak_ptr<rt::Strand> strand_;
};

}  // namespace halvane::platform::sim
