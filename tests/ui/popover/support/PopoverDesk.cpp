/*
 * Shared steps of the popover widget tests. startApp points $TMPDIR at the test's folder, builds
 * the application over the simulated backends and the in-memory store, then drives the virtual
 * runtime until the application has started and the view model lists three displays. services()
 * wires a popover to that application, so it and open() need startApp() to have run first.
 * settle() moves virtual time on and drains Qt's queues, and stopApp() takes everything down in
 * the reverse order.
 */
#include "ui/popover/support/PopoverDesk.hpp"

#include <QApplication>
#include <QTest>

namespace halvane::testing {

using namespace std::chrono_literals;

PopoverDesk::PopoverDesk(const char* updatesFolder) : updates_(updatesFolder) {}

void PopoverDesk::startApp() {
    // Set before the application is built so that it already sees $TMPDIR pointing at the private
    // folder; stopApp() resets it only after the application is gone.
    tmpdir_.emplace(updates_.path());
    app_ = std::make_unique<app::OrlinApp>(
        runtime_, sim_.backends(),
        app::OrlinApp::Environment{.settings = settings_,
                                   .telemetry = telemetry_,
                                   .baselines = baselines_,
                                   .notifications = notifications_,
                                   .identity = identity_,
                                   .getenv = [](const char*) -> std::optional<std::string> { return std::nullopt; },
                                   .trace = {}});
    // An ASSERT in a void helper returns only from this helper, so callers must check
    // HasFatalFailure() before going on.
    ASSERT_TRUE(runtime_.runUntil([&] { return app_->isStarted(); }, 10s));
    ASSERT_TRUE(runtime_.runUntil([&] { return vm().displays.value().size() == 3; }, 10s));
}

ui::PopoverServices PopoverDesk::services() { return services(app_->coordinator()); }

ui::PopoverServices PopoverDesk::services(orchestration::DimOrchestratorCoordinator& coordinator) {
    // shared_from_this() requires the view model to be owned by a shared_ptr already.
    return ui::PopoverServices{.runtime = runtime_,
                           .displayManager = vm().shared_from_this(),
                           .coordinator = coordinator,
                           .cursorTracker = app_->cursorTracker(),
                           .displayServer = *sim_.desk->server,
                           .notifications = notifications_,
                           .headMotionTracker = &app_->headMotionTracker(),
                           .input = sim_.input.get()};
}

// The popover goes first because it is built over references into the application and runtime; the
// runtime is shut down before the application is destroyed.
void PopoverDesk::stopApp() {
    popover_.reset();
    runtime_.shutdown();
    app_.reset();
    tmpdir_.reset();
}

void PopoverDesk::settle() {
    runtime_.advance(2s);
    QCoreApplication::processEvents();
    // processEvents() does not deliver deleteLater() requests; this flushes them so widgets the
    // popover dropped are really destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void PopoverDesk::open() {
    // A 24×24 icon rectangle at x 800 on the desk's top edge; the popover is placed under it.
    popover_->toggle(QRect(800, 0, 24, 24));
    ASSERT_TRUE(popover_->isShown());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popover_.get()));
    popover_->activateWindow();
    // Makes the popover the active window explicitly, so that key clicks reach its focus widget.
    QApplication::setActiveWindow(popover_.get());
}

// The first entry is whatever took focus, which may differ from `first`; a count of 0 or 1 still
// returns that one entry.
std::vector<QWidget*> PopoverDesk::tabFrom(QWidget* first, std::size_t count) {
    first->setFocus();
    std::vector<QWidget*> reached{QApplication::focusWidget()};
    while (reached.size() < count) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.push_back(QApplication::focusWidget());
    }
    return reached;
}

}  // namespace halvane::testing
