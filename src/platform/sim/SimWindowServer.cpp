/*
 * Simulates a window server whose whole model sits in one shared State guarded by a single mutex.
 * Queries copy from that model, and the test setters replace parts of it. activateApplication and
 * raiseWindow also append to the activation and raise logs that tests read back. Workspace events
 * go through postEvent. It posts a job on the delivery strand that holds only a weak reference to
 * State, so a job that runs after the server is gone does nothing. Observers live in a token-keyed
 * map of shared pointers, so removing one during delivery cannot destroy a callback that is still
 * running.
 */
#include "platform/sim/SimWindowServer.hpp"

#include <algorithm>

namespace halvane::platform::sim {

// Held by shared_ptr so that queued event jobs can keep a weak_ptr to it instead of a pointer to
// the server.
struct SimWindowServer::State {
    mutable std::mutex mutex;
    std::vector<WindowListEntry> windows;
    bool windowListReadable = true;
    // Mutable because the const onScreenWindows() counts itself.
    mutable std::size_t windowListReads = 0;
    std::map<ProcessID, ApplicationRecord> applications;
    std::optional<ApplicationRecord> frontmost;
    std::map<ProcessID, std::optional<Rect>> focusedFrames;
    std::map<ProcessID, std::optional<std::vector<ApplicationWindow>>> applicationWindows;
    bool overviewShowing = false;
    std::vector<ProcessID> activations;
    std::vector<std::pair<ProcessID, std::uint64_t>> raises;
    // Decremented by each refused registration until it reaches zero.
    int failRegistrations = 0;
    // Starts at 1 and only grows, so a token is never handed out twice.
    ObserverToken nextToken = 1;
    // Shared pointers let a delivery job keep an observer alive while calling it, even if it is
    // removed meanwhile.
    std::map<ObserverToken, std::shared_ptr<WorkspaceObserver>> observers;
};

SimWindowServer::SimWindowServer(rt::Strand& deliveryStrand)
    : state_(std::make_shared<State>()), strand_(deliveryStrand.weak_from_this()) {}

SimWindowServer::~SimWindowServer() = default;

std::optional<std::vector<WindowListEntry>> SimWindowServer::onScreenWindows(WindowListDetail detail) const {
    std::lock_guard lock(state_->mutex);
    // Counted before the readable check, so failed polls are counted too.
    ++state_->windowListReads;
    if (!state_->windowListReadable) return std::nullopt;
    std::vector<WindowListEntry> windows = state_->windows;
    // The layout detail copies the list and strips only ownerName and title. Window numbers,
    // owners, layers and bounds stay.
    if (detail == WindowListDetail::layout) {
        for (WindowListEntry& entry : windows) {
            entry.ownerName.reset();
            entry.title.reset();
        }
    }
    return windows;
}

std::optional<ApplicationRecord> SimWindowServer::frontmostApplication() const {
    std::lock_guard lock(state_->mutex);
    return state_->frontmost;
}

std::optional<ApplicationRecord> SimWindowServer::runningApplication(ProcessID pid) const {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->applications.find(pid);
    if (it == state_->applications.end()) return std::nullopt;
    return it->second;
}

std::optional<Rect> SimWindowServer::focusedWindowFrame(ProcessID pid) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->focusedFrames.find(pid);
    return it == state_->focusedFrames.end() ? std::nullopt : it->second;
}

bool SimWindowServer::isOverviewShowing() const {
    std::lock_guard lock(state_->mutex);
    return state_->overviewShowing;
}

bool SimWindowServer::activateApplication(ProcessID pid) {
    {
        std::lock_guard lock(state_->mutex);
        // Logged before the lookup, so an attempt on an application that is not running still
        // appears in activations().
        state_->activations.push_back(pid);
        auto it = state_->applications.find(pid);
        if (it == state_->applications.end()) return false;
        state_->frontmost = it->second;
    }
    // Posted after the lock is released. The job itself runs later on the strand.
    postEvent(WorkspaceEvent::applicationActivated);
    return true;
}

std::optional<std::vector<ApplicationWindow>> SimWindowServer::applicationWindows(ProcessID pid) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->applicationWindows.find(pid);
    // An application never set answers an empty list. Only one set explicitly to nullopt answers
    // nullopt.
    if (it == state_->applicationWindows.end()) return std::vector<ApplicationWindow>{};
    return it->second;
}

bool SimWindowServer::raiseWindow(ProcessID pid, std::uint64_t handle) {
    std::lock_guard lock(state_->mutex);
    // Every attempt is logged, including those that then fail.
    state_->raises.emplace_back(pid, handle);
    auto it = state_->applicationWindows.find(pid);
    // Succeeds only if the handle is among the windows last set for that application. Unknown and
    // unreadable lists both fail.
    if (it == state_->applicationWindows.end() || !it->second) return false;
    return std::any_of(it->second->begin(), it->second->end(),
                       [handle](const ApplicationWindow& w) { return w.handle == handle; });
}

WindowServer::ObserverToken SimWindowServer::addWorkspaceObserver(WorkspaceObserver observer) {
    std::lock_guard lock(state_->mutex);
    // While refusals are pending, the observer is discarded and no token is used up.
    if (state_->failRegistrations > 0) {
        --state_->failRegistrations;
        return kInvalidObserver;
    }
    const ObserverToken token = state_->nextToken++;
    state_->observers.emplace(token, std::make_shared<WorkspaceObserver>(std::move(observer)));
    return token;
}

void SimWindowServer::removeObserver(ObserverToken token) {
    std::shared_ptr<WorkspaceObserver> doomed;  // destroyed without the lock: its captures may call back
    std::lock_guard lock(state_->mutex);
    auto it = state_->observers.find(token);
    if (it == state_->observers.end()) return;
    doomed = std::move(it->second);
    state_->observers.erase(it);
}

void SimWindowServer::setWindows(std::vector<WindowListEntry> windows) {
    std::lock_guard lock(state_->mutex);
    state_->windows = std::move(windows);
}

void SimWindowServer::setWindowListReadable(bool readable) {
    std::lock_guard lock(state_->mutex);
    state_->windowListReadable = readable;
}

void SimWindowServer::addApplication(ApplicationRecord app) {
    std::lock_guard lock(state_->mutex);
    const ProcessID pid = app.pid;
    // The pid is read before the move empties the record.
    state_->applications[pid] = std::move(app);
}

void SimWindowServer::removeApplication(ProcessID pid) {
    std::lock_guard lock(state_->mutex);
    state_->applications.erase(pid);
    // Removing the frontmost application leaves the desktop focused (nullopt).
    if (state_->frontmost && state_->frontmost->pid == pid) state_->frontmost.reset();
}

void SimWindowServer::setFrontmostApplication(std::optional<ApplicationRecord> app) {
    std::lock_guard lock(state_->mutex);
    state_->frontmost = std::move(app);
}

void SimWindowServer::switchToApplication(ApplicationRecord app) {
    {
        std::lock_guard lock(state_->mutex);
        // A copy goes into the running list, then the original is moved into frontmost.
        state_->applications[app.pid] = app;
        state_->frontmost = std::move(app);
    }
    postEvent(WorkspaceEvent::applicationActivated);
}

void SimWindowServer::setFocusedWindowFrame(ProcessID pid, std::optional<Rect> frame) {
    std::lock_guard lock(state_->mutex);
    state_->focusedFrames[pid] = frame;
}

void SimWindowServer::setApplicationWindows(ProcessID pid,
                                            std::optional<std::vector<ApplicationWindow>> windows) {
    std::lock_guard lock(state_->mutex);
    state_->applicationWindows[pid] = std::move(windows);
}

void SimWindowServer::setOverviewShowing(bool showing) {
    std::lock_guard lock(state_->mutex);
    state_->overviewShowing = showing;
}

void SimWindowServer::emitWorkspaceEvent(WorkspaceEvent event) {
    postEvent(event);
}

std::vector<ProcessID> SimWindowServer::activations() const {
    std::lock_guard lock(state_->mutex);
    return state_->activations;
}

std::vector<std::pair<ProcessID, std::uint64_t>> SimWindowServer::raises() const {
    std::lock_guard lock(state_->mutex);
    return state_->raises;
}

std::size_t SimWindowServer::windowListReads() const {
    std::lock_guard lock(state_->mutex);
    return state_->windowListReads;
}

void SimWindowServer::failNextRegistrations(int count) {
    std::lock_guard lock(state_->mutex);
    // A negative count is stored as 0, so no registration fails.
    state_->failRegistrations = std::max(0, count);
}

std::size_t SimWindowServer::workspaceObserverCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->observers.size();
}

// For example, window(7, 42, r) gives ownerName "App 42" and title "Window 7" at the normal layer
// unless one is given.
WindowListEntry SimWindowServer::window(WindowNumber number, ProcessID pid, Rect bounds, int layer) {
    WindowListEntry entry;
    entry.windowNumber = number;
    entry.ownerPID = pid;
    entry.ownerName = "App " + std::to_string(pid);
    entry.title = "Window " + std::to_string(number);
    entry.layer = layer;
    entry.bounds = bounds;
    return entry;
}

void SimWindowServer::postEvent(WorkspaceEvent event) {
    auto strand = strand_.lock();
    // If the strand is already gone, the event is dropped.
    if (!strand) return;
    strand->post([weakState = std::weak_ptr<State>(state_), event] {
        auto state = weakState.lock();
        if (!state) return;
        // Tokens are snapshotted under the lock, and the lock is released before any observer
        // runs, so observers may add or remove observers.
        std::vector<ObserverToken> tokens;
        {
            std::lock_guard lock(state->mutex);
            for (const auto& [token, observer] : state->observers) tokens.push_back(token);
        }
        // Looked up again before each call: an observer removed by an earlier one is not called.
        for (ObserverToken token : tokens) {
            std::shared_ptr<WorkspaceObserver> observer;
            {
                std::lock_guard lock(state->mutex);
                auto it = state->observers.find(token);
                if (it == state->observers.end()) continue;
                observer = it->second;
            }
            // A registered but empty std::function is skipped.
            if (*observer) (*observer)(event);
        }
    });
}

}  // namespace halvane::platform::sim
