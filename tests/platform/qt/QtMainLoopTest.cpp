// The Qt event loop carrying the real runtime's main loop: posted jobs, strands, timers and tasks run on
// the Qt main thread, in order, interleaved with Qt's own events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/linux/QtMainLoop.hpp"
#include "runtime/RealRuntime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Task.hpp"

using namespace halvane;

TEST(QtMainLoop, JobsStrandsAndTimersRunOnTheQtThreadInOrder) {
    rt::RealRuntime runtime;
    auto orchestrator = runtime.makeStrand("orchestrator");
    auto worker = runtime.makeStrand("worker", /*ownThread=*/true);
    std::vector<int> order;
    runtime.mainStrand().post([&] { order.push_back(1); });  // queued before the loop exists
    platform::QtMainLoop loop(runtime);
    const auto qtThread = std::this_thread::get_id();
    std::atomic<bool> allOnQtThread{true};
    auto note = [&](int step) {
        if (std::this_thread::get_id() != qtThread) allOnQtThread = false;
        order.push_back(step);
    };

    std::thread poster([&] { runtime.mainStrand().post([&] { note(2); }); });
    poster.join();
    orchestrator->post([&] { note(3); });
    // A task hopping to a thread of its own and back, then a timer already due, then the end.
    auto task = [&]() -> rt::Task<void> {
        co_await worker->hop();
        co_await runtime.mainStrand().hop();
        note(4);
        runtime.scheduleAt(runtime.mainStrand(), runtime.now(), {}, [&] {
            note(5);
            QCoreApplication::quit();
        });
    };
    rt::spawn(runtime.mainStrand(), task());
    // Safety net: a broken loop ends the test instead of hanging it.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(allOnQtThread);
}

TEST(QtMainLoop, QtEventsRunBetweenJobsThatKeepPosting) {
    rt::RealRuntime runtime;
    platform::QtMainLoop loop(runtime);
    int jobs = 0;
    bool qtEventSeen = false;
    // A job that re-posts itself forever must not starve Qt: the zero-time Qt timer still fires.
    std::function<void()> again = [&] {
        ++jobs;
        if (qtEventSeen && jobs > 10) {
            QCoreApplication::quit();
            return;
        }
        runtime.mainStrand().post(again);
    };
    runtime.mainStrand().post(again);
    QTimer::singleShot(0, [&] { qtEventSeen = true; });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(qtEventSeen);
}

TEST(QtMainLoop, ATimerInTheFutureWakesTheLoop) {
    rt::RealRuntime runtime;
    platform::QtMainLoop loop(runtime);
    const rt::TimePoint start = runtime.now();
    rt::TimePoint fired{};
    rt::Timer timer = rt::Scheduler::oneShot(runtime.mainStrand(), std::chrono::milliseconds(5), [&] {
        fired = runtime.now();
        QCoreApplication::quit();
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_GE(fired - start, std::chrono::milliseconds(5));
}
