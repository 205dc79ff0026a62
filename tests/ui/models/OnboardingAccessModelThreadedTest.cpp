// The desktop access model on the real runtime: the slow probes run on the worker strand's own thread
// while the main loop keeps running, and their answers reach the cards on the main loop's thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "runtime/RealRuntime.hpp"
#include "runtime/Scheduler.hpp"
#include "ui/models/OnboardingAccessModel.hpp"

namespace halvane::ui {
namespace {

using platform::AccessAnswer;
using platform::AccessProbe;
using platform::AccessReason;
using platform::AccessState;

TEST(OnboardingAccessModelThreaded, TheMainLoopRunsWhileAProbeBlocksAndTheAnswerComesBackToIt) {
    rt::RealRuntime runtime;
    std::shared_ptr<rt::Strand> worker = runtime.makeStrand("desktop-access", /*ownThread=*/true);
    const std::thread::id mainThread = std::this_thread::get_id();

    // The backlight probe blocks until the test lets it go, as a logind that answers late.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool releasedOnce = false;
    auto letGo = [&] {
        if (releasedOnce) return;
        releasedOnce = true;
        release.set_value();
    };
    std::atomic<bool> blocking{false};
    std::thread::id probeThread;

    std::unique_ptr<OnboardingAccessModel> model;
    int ticksWhileBlocked = 0;
    bool answeredOnMain = false;
    rt::Timer ticker;
    rt::Timer deadline;
    const AccessAnswer granted{AccessState::granted, AccessReason::none, {}};

    runtime.mainStrand().post([&] {
        model = std::make_unique<OnboardingAccessModel>(
            runtime.mainStrand(), worker,
            OnboardingAccessModel::Probes{
                .ddc = [&] { return AccessAnswer{AccessState::granted, AccessReason::none, {"/dev/i2c-5"}}; },
                .backlight =
                    [&] {
                        probeThread = std::this_thread::get_id();
                        blocking = true;
                        released.wait();
                        return granted;
                    },
                .overlays = [&] { return granted; },
                .focusedWindow = [&] { return granted; },
            },
            OnboardingAccessModel::Clipboard{});
        model->onChange = [&] {
            if (model->checking()) return;
            answeredOnMain = std::this_thread::get_id() == mainThread;
            runtime.quit();
        };
        model->appeared();
        // The interface's own work goes on while the probe blocks: its timers fire and it reads the cards.
        ticker = rt::Scheduler::repeating(runtime.mainStrand(), std::chrono::milliseconds(5), [&] {
            if (!blocking) return;
            EXPECT_TRUE(model->cards()[static_cast<std::size_t>(AccessProbe::backlight)].checking);
            if (++ticksWhileBlocked == 3) letGo();
        });
        deadline = rt::Scheduler::oneShot(runtime.mainStrand(), std::chrono::seconds(20), [&] {
            ADD_FAILURE() << "no answer came back";
            letGo();
            runtime.quit();
        });
    });
    runtime.run();

    EXPECT_GE(ticksWhileBlocked, 3);
    EXPECT_TRUE(answeredOnMain);
    EXPECT_NE(probeThread, mainThread);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->cards()[static_cast<std::size_t>(AccessProbe::backlight)].title,
              "Built-in display: backlight ready");
    EXPECT_TRUE(model->cards()[static_cast<std::size_t>(AccessProbe::ddc)].granted());

    letGo();
    ticker.cancel();
    deadline.cancel();
    model.reset();
    runtime.shutdown();
}

}  // namespace
}  // namespace halvane::ui
