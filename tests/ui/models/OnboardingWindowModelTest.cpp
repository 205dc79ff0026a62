/*
 * Checks OnboardingWindowModel, which shows the setup window once, decides from who closed it
 * whether setup counts as completed, and temporarily raises the program's activation policy to
 * regular while the window is up. A fake platform stands in for the toolkit: counters record
 * window calls, and posted jobs wait in a queue until the test runs them, like the next main-loop
 * turn. Demotion back to accessory happens only in such a posted job. So tests close the window,
 * run the jobs, then check the policy. The job must also be harmless once the model is gone.
 */
#include "ui/models/OnboardingWindowModel.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace halvane::ui {
namespace {

using Closer = OnboardingWindowModel::Closer;

// The toolkit and the program as the model sees them: a window list, the policy, a main loop whose posted
// jobs wait until the test runs them, and the stored flag.
class FakePlatform {
public:
    // Each port entry writes into this fake's counters, so the fake must outlive any model given
    // the port.
    OnboardingWindowModel::Port port() {
        return OnboardingWindowModel::Port{
            .makeWindow = [this] { ++made; },
            .bringForward = [this] { ++broughtForward; },
            .closeWindow = [this] { ++closed; },
            .windows = [this] { return windows; },
            .policy = [this] { return policy; },
            .setPolicy = [this](ActivationPolicy p) { policy = p; },
            .post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); },
            .recordCompleted = [this] { ++recorded; },
        };
    }
    void runJobs() {
        // Moving the queue out first means jobs posted while these run wait for the next runJobs
        // call, like a later loop turn.
        auto pending = std::move(jobs);
        jobs.clear();
        for (auto& job : pending) job();
    }

    int made = 0;
    int broughtForward = 0;
    int closed = 0;
    int recorded = 0;
    // Starts as accessory, so present has a policy to promote from.
    ActivationPolicy policy = ActivationPolicy::accessory;
    std::vector<OnboardingWindowModel::Window> windows;
    std::vector<std::function<void()>> jobs;
};

TEST(OnboardingWindowModel, PresentTwiceMakesOneWindowAndBringsItForward) {
    FakePlatform desk;
    OnboardingWindowModel model(desk.port());
    model.present();
    model.present();
    EXPECT_EQ(desk.made, 1);
    EXPECT_EQ(model.windowsMade(), 1);
    // A second present makes no new window but brings the existing one forward again, so two calls
    // give two brings.
    EXPECT_EQ(desk.broughtForward, 2);
    EXPECT_TRUE(model.isOpen());
    EXPECT_EQ(desk.policy, ActivationPolicy::regular);
    EXPECT_TRUE(model.didPromoteActivationPolicy());
    EXPECT_EQ(desk.recorded, 0) << "showing the window records nothing";
}

TEST(OnboardingWindowModel, WhoClosesTheWindowDecidesWhetherSetupIsDone) {
    struct Row {
        const char* name;
        std::function<void(OnboardingWindowModel&)> close;
        int recorded;
        int closedByModel;
    };
    // Finish records completion and closes the window itself. The user's close records, a program
    // close does not, and after termination has begun nothing records, though Done still closes
    // the window.
    const Row rows[] = {
        {"Skip setup or Done", [](OnboardingWindowModel& m) { m.finish(); }, 1, 1},
        {"the close button", [](OnboardingWindowModel& m) { m.windowWillClose(Closer::user); }, 1, 0},
        {"Qt's quit closing every window", [](OnboardingWindowModel& m) { m.windowWillClose(Closer::program); }, 0, 0},
        {"the close button after the program began to end",
         [](OnboardingWindowModel& m) {
             m.applicationWillTerminate();
             m.windowWillClose(Closer::user);
         },
         0, 0},
        {"Done after the program began to end",
         [](OnboardingWindowModel& m) {
             m.applicationWillTerminate();
             m.finish();
         },
         0, 1},
    };
    for (const Row& row : rows) {
        FakePlatform desk;
        OnboardingWindowModel model(desk.port());
        model.present();
        row.close(model);
        EXPECT_EQ(desk.recorded, row.recorded) << row.name;
        EXPECT_EQ(desk.closed, row.closedByModel) << row.name;
        EXPECT_FALSE(model.isOpen()) << row.name;
        // The demotion happens only when the posted job runs.
        desk.runJobs();
        EXPECT_EQ(desk.policy, ActivationPolicy::accessory) << row.name << ": the promotion is undone in every case";
        // The close that follows the model's own close reports nothing new.
        model.windowWillClose(Closer::user);
        EXPECT_EQ(desk.recorded, row.recorded) << row.name;
    }
}

TEST(OnboardingWindowModel, AfterAQuitThatRecordedNothingTheNextStartShowsTheWindowAgain) {
    // The flag the start-up reads: absent, then whatever the run recorded.
    bool completed = false;
    // Two launches share only the completed flag. Each one quits with a program close, which
    // records nothing, so the second launch presents again.
    for (int run = 0; run < 2; ++run) {
        FakePlatform desk;
        OnboardingWindowModel model(desk.port());
        if (!completed) model.present();
        EXPECT_TRUE(model.isOpen()) << "run " << run;
        model.applicationWillTerminate();
        model.windowWillClose(Closer::program);
        completed = completed || desk.recorded > 0;
    }
    EXPECT_FALSE(completed);
}

TEST(OnboardingWindowModel, DemotionOnlyAfterAPromotionAndOnTheNextTurn) {
    FakePlatform desk;
    // Already regular, so present has nothing to promote.
    desk.policy = ActivationPolicy::regular;  // the settings window is open
    OnboardingWindowModel model(desk.port());
    model.present();
    EXPECT_FALSE(model.didPromoteActivationPolicy());
    model.finish();
    // Without a promotion, finishing posts no job at all, and the policy stays regular.
    EXPECT_TRUE(desk.jobs.empty()) << "no check without a promotion";
    desk.runJobs();
    EXPECT_EQ(desk.policy, ActivationPolicy::regular);

    FakePlatform other;
    OnboardingWindowModel promoted(other.port());
    promoted.present();
    promoted.windowWillClose(Closer::user);
    // Right after the close the policy is unchanged. Only the posted job demotes.
    EXPECT_EQ(other.policy, ActivationPolicy::regular) << "the check waits for the next turn";
    other.runJobs();
    EXPECT_EQ(other.policy, ActivationPolicy::accessory);
}

TEST(OnboardingWindowModel, AVisibleSettingsWindowKeepsTheProgramRegular) {
    struct Row {
        const char* name;
        std::vector<OnboardingWindowModel::Window> windows;
        ActivationPolicy after;
    };
    // Only a visible window titled exactly "Settings" or "Halvane Settings" keeps the program
    // regular. Case changes, trailing characters and hidden windows do not count, and a hidden
    // match is skipped in favour of a later visible one.
    const Row rows[] = {
        {"no window", {}, ActivationPolicy::accessory},
        {"Settings", {{"Settings", true}}, ActivationPolicy::regular},
        {"Halvane Settings", {{"Halvane Settings", true}}, ActivationPolicy::regular},
        {"lower case", {{"settings", true}}, ActivationPolicy::accessory},
        {"the word and more", {{"Settings…", true}}, ActivationPolicy::accessory},
        {"the word going on", {{"Settings window", true}}, ActivationPolicy::accessory},
        {"a hidden settings window", {{"Halvane Settings", false}}, ActivationPolicy::accessory},
        {"a hidden one before a visible one", {{"Settings", false}, {"Halvane Settings", true}}, ActivationPolicy::regular},
        {"other windows", {{"Calibrate Left", true}, {"Welcome to Halvane", true}}, ActivationPolicy::accessory},
    };
    for (const Row& row : rows) {
        FakePlatform desk;
        OnboardingWindowModel model(desk.port());
        model.present();
        // The window list is set before finish posts its check, so the check sees these windows.
        desk.windows = row.windows;
        model.finish();
        desk.runJobs();
        EXPECT_EQ(desk.policy, row.after) << row.name;
    }
}

TEST(OnboardingWindowModel, AWindowMadeAgainBeforeTheCheckKeepsThePromotion) {
    FakePlatform desk;
    OnboardingWindowModel model(desk.port());
    model.present();
    model.windowWillClose(Closer::user);
    // The window is open again when the queued check runs. The check skips demotion, and the
    // promotion flag stays set for the later close.
    model.present();  // "Re-run setup" before the loop turned
    desk.runJobs();
    EXPECT_EQ(desk.policy, ActivationPolicy::regular) << "not demoted while a window is open";
    EXPECT_TRUE(model.didPromoteActivationPolicy());
    model.finish();
    desk.runJobs();
    EXPECT_EQ(desk.policy, ActivationPolicy::accessory) << "demoted once that window closes";
    // Two windows were made: one per present with no window open.
    EXPECT_EQ(desk.made, 2);
}

TEST(OnboardingWindowModel, NothingRunsOnceTheModelIsGone) {
    FakePlatform desk;
    {
        // The model is destroyed before its queued job runs. The job then leaves the policy as it
        // is, so it must not reach into the dead model.
        OnboardingWindowModel model(desk.port());
        model.present();
        model.finish();
    }
    desk.runJobs();
    EXPECT_EQ(desk.policy, ActivationPolicy::regular);
}

}  // namespace
}  // namespace halvane::ui
