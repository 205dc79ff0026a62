/*
 * Implements the setup window's open and close bookkeeping. present() makes or raises the window
 * and may promote the activation policy. finish() and windowWillClose() record completion and go
 * through forget(), which queues the demotion check through post. demotionPending_ links a close
 * to the next present(), and alive_ lets the queued job notice that the model is gone.
 */
#include "ui/models/OnboardingWindowModel.hpp"

#include <utility>

namespace halvane::ui {

OnboardingWindowModel::OnboardingWindowModel(Port port) : port_(std::move(port)) {}

void OnboardingWindowModel::present() {
    // An open window is only raised; made_ and the policy stay as they are.
    if (open_) {
        if (port_.bringForward) port_.bringForward();
        return;
    }
    if (port_.makeWindow) port_.makeWindow();
    open_ = true;
    ++made_;
    // If a close has queued a demotion and a window is made again before it runs, clearing the
    // flag makes the queued job return, and promoted_ makes the next close queue a new check.
    if (demotionPending_) {
        // The previous window's demotion has not run yet: this window takes the promotion over.
        demotionPending_ = false;
        promoted_ = true;
    } else if (port_.policy && port_.policy() != ActivationPolicy::regular) {
        if (port_.setPolicy) port_.setPolicy(ActivationPolicy::regular);
        promoted_ = true;
    }
    if (port_.bringForward) port_.bringForward();
}

void OnboardingWindowModel::finish() {
    // Completion is recorded even when no window is open, unless the program is terminating.
    if (!terminating_ && port_.recordCompleted) port_.recordCompleted();
    if (!open_) return;
    forget();
    if (port_.closeWindow) port_.closeWindow();
}

void OnboardingWindowModel::windowWillClose(Closer closer) {
    if (!open_) return;
    // A close brought by the program records nothing.
    if (closer == Closer::user && !terminating_ && port_.recordCompleted) port_.recordCompleted();
    forget();
}

void OnboardingWindowModel::applicationWillTerminate() { terminating_ = true; }

void OnboardingWindowModel::forget() {
    open_ = false;
    if (!promoted_) return;
    promoted_ = false;
    demotionPending_ = true;
    auto demote = [this, alive = std::weak_ptr<bool>(alive_)] {
        // An expired lock means the model is gone; a cleared flag means a later present() took the
        // promotion over.
        if (!alive.lock() || !demotionPending_) return;
        demotionPending_ = false;
        if (port_.windows) {
            for (const Window& window : port_.windows()) {
                if (window.visible && SettingsActivation::isSettingsTitle(window.title)) return;
            }
        }
        if (port_.setPolicy) port_.setPolicy(ActivationPolicy::accessory);
    };
    if (port_.post) {
        port_.post(std::move(demote));
    } else {
        demote();
    }
}

}  // namespace halvane::ui
