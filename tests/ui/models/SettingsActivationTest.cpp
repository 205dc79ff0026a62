/*
 * Checks SettingsActivation against FakeDesk. FakeDesk hands the model a Port of lambdas that
 * record raises and observer changes and queue scheduled jobs on a virtual clock. Each test builds
 * the desk first, builds the model from desk.port(), calls prepareSettingsOpen or windowWillClose,
 * then moves the clock with advance so queued raise steps and deferred policy changes run. The
 * tests pin the title rule, the raises at +80 ms and +250 ms, a single close observer per open,
 * the return to the accessory policy one turn after a settings close, and steps that outlive the
 * model.
 */
#include "ui/models/SettingsActivation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace halvane::ui {
namespace {

using std::chrono::milliseconds;

// A window list and a main loop of the test's own: scheduled jobs wait in a list ordered by their due
// time (jobs due at the same time in the order scheduled) and run when the clock is advanced.
class FakeDesk {
public:
    // A queued job: due is absolute virtual time, and order is the scheduling sequence number that
    // breaks ties between equal due times.
    struct Job {
        milliseconds due;
        int order;
        std::function<void()> run;
    };

    // Every lambda captures this, so the desk must outlive any model built from this port and must
    // not be moved or copied after the call; each test declares the desk before the model for that
    // reason. windows returns the list by value as it stands at call time, so a test may change
    // desk.windows between steps.
    SettingsActivation::Port port() {
        return SettingsActivation::Port{
            .windows = [this] { return windows; },
            .raise = [this](std::uintptr_t id) { raised.push_back(id); },
            .schedule = [this](milliseconds delay, std::function<void()> job) {
                // Since advanceTo sets now to a job's due time before running it, a job scheduled
                // from inside another is timed from that job's due time; for example, a 170 ms
                // delay queued by a job due at 80 ms lands at 250 ms.
                jobs.push_back(Job{now + delay, next++, std::move(job)});
            },
            .addCloseObserver = [this] { ++observersAdded; },
            .removeCloseObserver = [this] { ++observersRemoved; },
        };
    }
    // Runs every job due up to `to`, in due order.
    void advanceTo(milliseconds to) {
        // One job is picked per pass instead of iterating, because a running job may push new
        // ones; a zero-delay job queued while running is due at now and still runs in this call,
        // which is how advance(milliseconds(0)) drains next-turn work.
        for (;;) {
            auto it = std::min_element(jobs.begin(), jobs.end(), [](const Job& a, const Job& b) {
                return a.due != b.due ? a.due < b.due : a.order < b.order;
            });
            if (it == jobs.end() || it->due > to) break;
            // Moved out and erased before running, because run may push_back into jobs and
            // invalidate the iterator and the element.
            Job job = std::move(*it);
            jobs.erase(it);
            now = job.due;
            job.run();
        }
        // Leaves the clock at to even when nothing was due, so the next advance counts from here.
        now = to;
    }
    void advance(milliseconds by) { advanceTo(now + by); }
    // Net number of observers the model holds; a removal with no prior add would show as negative.
    int observers() const { return observersAdded - observersRemoved; }

    std::vector<SettingsActivation::Window> windows;
    std::vector<std::uintptr_t> raised;
    std::vector<Job> jobs;
    milliseconds now{0};
    // Sequence number for the next scheduled job, keeping equal due times in scheduling order.
    int next = 0;
    int observersAdded = 0;
    int observersRemoved = 0;
};

// The table pins the rule: a title counts when it is exactly Settings or ends in one space
// followed by Settings, matched case-sensitively with nothing after; a tab, trailing text or an
// ellipsis fails.
TEST(SettingsActivation, TitleRule) {
    const struct {
        const char* name;
        const char* title;
        bool settings;
    } rows[] = {
        {"exactly Settings", "Settings", true},
        {"the program's own settings window", "Halvane Settings", true},
        {"any title ending in a space and Settings", "Display Settings", true},
        {"a lone space before Settings", " Settings", true},
        {"lower case", "settings", false},
        {"upper case", "SETTINGS", false},
        {"other case after a space", "Halvane settings", false},
        {"an ellipsis after it", "Settings…", false},
        {"anything after it", "Halvane Settings ", false},
        {"no space before it", "HalvaneSettings", false},
        {"a tab before it", "Halvane\tSettings", false},
        {"empty", "", false},
        {"the popover", "Halvane", false},
    };
    for (const auto& row : rows) {
        // row.name tells which row failed, since all rows share one test.
        EXPECT_EQ(SettingsActivation::isSettingsTitle(row.title), row.settings) << row.name;
    }
}

TEST(SettingsActivation, OpeningMakesTheProgramRegularAndRaisesAtBothSteps) {
    FakeDesk desk;
    // Window 1 fails the title rule and windows 2 and 3 both pass, so the expected raise of 2
    // shows the first match in list order wins.
    desk.windows = {{1, "Halvane"}, {2, "Halvane Settings"}, {3, "Settings"}};
    SettingsActivation activation(desk.port());
    // A fresh model starts as an accessory with no close observer.
    EXPECT_EQ(activation.policy(), ActivationPolicy::accessory);
    EXPECT_FALSE(activation.hasCloseObserver());

    // Opening switches the policy and counts the activation at once, but leaves both raises to
    // scheduled jobs.
    activation.prepareSettingsOpen();
    EXPECT_EQ(activation.policy(), ActivationPolicy::regular);
    EXPECT_EQ(activation.activations(), 1);
    EXPECT_TRUE(activation.hasCloseObserver());
    EXPECT_TRUE(desk.raised.empty()) << "nothing is raised before the first step";

    // The paired advances pin exact due times: nothing at 79 ms, window 2 at 80 ms, still one
    // raise at 249 ms, the second at 250 ms.
    desk.advance(milliseconds(79));
    EXPECT_TRUE(desk.raised.empty());
    desk.advance(milliseconds(1));
    EXPECT_EQ(desk.raised, (std::vector<std::uintptr_t>{2})) << "the first match in list order, at +80 ms";
    desk.advance(milliseconds(169));
    EXPECT_EQ(desk.raised.size(), 1u);
    desk.advance(milliseconds(1));
    EXPECT_EQ(desk.raised, (std::vector<std::uintptr_t>{2, 2})) << "again at +250 ms";
}

TEST(SettingsActivation, AWindowCreatedAfterTheFirstRaiseIsFoundByTheSecond) {
    FakeDesk desk;
    desk.windows = {{1, "Halvane"}};
    SettingsActivation activation(desk.port());
    activation.prepareSettingsOpen();
    desk.advance(milliseconds(100));
    EXPECT_TRUE(desk.raised.empty()) << "no settings window yet: the first step raises nothing";
    // Added after the 80 ms step; because each step reads the list afresh, only the 250 ms step
    // finds window 7.
    desk.windows.push_back({7, "Halvane Settings"});
    desk.advance(milliseconds(150));
    EXPECT_EQ(desk.raised, (std::vector<std::uintptr_t>{7}));
}

TEST(SettingsActivation, NoSettingsWindowAtEitherStepLeavesTheProgramRegular) {
    FakeDesk desk;
    desk.windows = {{1, "Halvane"}, {2, "settings"}};
    SettingsActivation activation(desk.port());
    activation.prepareSettingsOpen();
    // Well past both steps, yet with no matching title the model keeps the regular policy and its
    // observer; only a matching close is expected to undo them.
    desk.advance(milliseconds(1000));
    EXPECT_TRUE(desk.raised.empty());
    EXPECT_EQ(activation.policy(), ActivationPolicy::regular);
    EXPECT_TRUE(activation.hasCloseObserver());
}

TEST(SettingsActivation, CloseObserverRules) {
    struct Row {
        const char* name;
        int opens;
        std::vector<const char*> closes;
        int observersAfter;
        int observersEverAdded;
        ActivationPolicy policyAfter;
    };
    // Two opens with one observer ever added means an open while the observer exists adds none; a
    // count of 0 rather than -1 after extra or unmatched closes means the model removes only an
    // observer it holds.
    const Row rows[] = {
        {"two opens and one close give one observer, gone after the close", 2, {"Halvane Settings"}, 0, 1,
         ActivationPolicy::accessory},
        {"another title leaves the observer and the regular policy", 1, {"Halvane"}, 1, 1,
         ActivationPolicy::regular},
        {"another case is not the settings window", 1, {"halvane settings"}, 1, 1, ActivationPolicy::regular},
        {"an ellipsis after Settings is not the settings window", 1, {"Settings…"}, 1, 1,
         ActivationPolicy::regular},
        {"exactly Settings closes it", 1, {"Settings"}, 0, 1, ActivationPolicy::accessory},
        {"other windows first, then the settings window", 1, {"Halvane", "Settings…", "Halvane Settings"}, 0, 1,
         ActivationPolicy::accessory},
        {"a second settings close after the observer went changes nothing", 1,
         {"Halvane Settings", "Halvane Settings"}, 0, 1, ActivationPolicy::accessory},
        {"a close with no observer ever installed changes nothing", 0, {"Halvane Settings"}, 0, 0,
         ActivationPolicy::accessory},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh desk and model per row, so no queued job or count leaks between rows.
        FakeDesk desk;
        SettingsActivation activation(desk.port());
        for (int i = 0; i < row.opens; ++i) activation.prepareSettingsOpen();
        desk.advance(milliseconds(300));
        for (const char* title : row.closes) activation.windowWillClose(title);
        // A zero advance runs the policy change the close queued for the next turn.
        desk.advance(milliseconds(0));
        EXPECT_EQ(desk.observers(), row.observersAfter);
        EXPECT_EQ(desk.observersAdded, row.observersEverAdded);
        // The model's own flag must agree with the desk's net count.
        EXPECT_EQ(activation.hasCloseObserver(), row.observersAfter == 1);
        EXPECT_EQ(activation.policy(), row.policyAfter);
    }
}

TEST(SettingsActivation, TheBackgroundPolicyReturnsOnTheNextTurnNotInsideTheClose) {
    FakeDesk desk;
    SettingsActivation activation(desk.port());
    activation.prepareSettingsOpen();
    desk.advance(milliseconds(300));
    activation.windowWillClose("Halvane Settings");
    EXPECT_FALSE(activation.hasCloseObserver()) << "the observer goes at once";
    EXPECT_EQ(activation.policy(), ActivationPolicy::regular) << "the policy changes one turn later";
    desk.advance(milliseconds(0));
    EXPECT_EQ(activation.policy(), ActivationPolicy::accessory);
}

TEST(SettingsActivation, OpeningAgainAfterACloseInstallsAFreshObserver) {
    FakeDesk desk;
    SettingsActivation activation(desk.port());
    activation.prepareSettingsOpen();
    // Closing before the 300 ms advance still removes the observer; the raise steps then run
    // against an empty window list.
    activation.windowWillClose("Halvane Settings");
    desk.advance(milliseconds(300));
    // Reopening installs a second observer, bringing the net count back to one.
    activation.prepareSettingsOpen();
    EXPECT_EQ(desk.observersAdded, 2);
    EXPECT_EQ(desk.observers(), 1);
    EXPECT_EQ(activation.policy(), ActivationPolicy::regular);
}

TEST(SettingsActivation, StepsScheduledBeforeTheModelWentDoNothing) {
    FakeDesk desk;
    desk.windows = {{2, "Halvane Settings"}};
    {
        // The model is destroyed at the end of this block while its two raise steps stay queued in
        // the desk.
        SettingsActivation activation(desk.port());
        activation.prepareSettingsOpen();
    }
    // The queued jobs do run here, and the test expects them to raise nothing even though a
    // matching window exists.
    desk.advance(milliseconds(300));
    EXPECT_TRUE(desk.raised.empty());
}

}  // namespace
}  // namespace halvane::ui
