#include "platform/linux/QtMainLoop.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <chrono>

namespace halvane::platform {

namespace {
// Longest single wait: Qt's timers stop while the machine sleeps, deadlines count suspend time, so a
// deadline that passed during a suspend fires at most this long after resume.
constexpr std::chrono::milliseconds kLongestWait{1000};
}  // namespace

QtMainLoop::QtMainLoop(rt::RealRuntime& runtime) : runtime_(runtime) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { drain(); });
    // Called under the runtime's lock, from any thread: only queue an event.
    runtime_.setWakeHandler([this] { requestDrain(); });
    requestDrain();  // work queued before the loop was installed
}

QtMainLoop::~QtMainLoop() {
    // Once this returns no thread is inside the handler; queued drains die with context_.
    runtime_.setWakeHandler({});
}

void QtMainLoop::requestDrain() {
    if (drainQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(&context_, [this] { drain(); }, Qt::QueuedConnection);
}

void QtMainLoop::drain() {
    drainQueued_ = false;
    const rt::RealRuntime::Ready ready = runtime_.runReady();
    if (ready.morePending) {
        requestDrain();
        return;
    }
    if (!ready.nextDeadline) {
        timer_.stop();
        return;
    }
    const rt::Duration left = *ready.nextDeadline - runtime_.now();
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(left, rt::Duration::zero()));
    timer_.start(std::min(wait, kLongestWait));
}

}  // namespace halvane::platform
