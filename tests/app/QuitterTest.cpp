// The orderly quit: once, however it is asked for, and also when the host loop ends by itself.
#include "app/Quitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/VirtualRuntime.hpp"

namespace halvane::app {
namespace {

using namespace std::chrono_literals;

// A host loop on virtual time. Its first `endsByItself` runs stop by themselves once nothing is left to do
// now (as Qt's loop does on the session manager's "die"); the others run until quit().
class FakeHostLoop final : public HostLoop {
public:
    explicit FakeHostLoop(rt::VirtualRuntime& runtime) : runtime_(runtime) {}
    void run() override {
        ++runs;
        if (endsByItself > 0) {
            --endsByItself;
            runtime_.runUntilIdle();
            return;
        }
        quitAsked_ = false;
        runtime_.runUntil([this] { return quitAsked_; });
    }
    void quit() override {
        ++quits;
        quitAsked_ = true;
    }
    int endsByItself = 0;
    int runs = 0;
    int quits = 0;

private:
    rt::VirtualRuntime& runtime_;
    bool quitAsked_ = false;
};

class QuitterTest : public ::testing::Test {
protected:
    void TearDown() override { runtime_.shutdown(); }

    // The will-terminate handler waits a while (the gamma tables are written back on another strand).
    rt::Task<void> willTerminate() {
        events_.push_back("willTerminate begins");
        co_await rt::sleepFor(100ms);
        events_.push_back("willTerminate ends");
    }

    rt::VirtualRuntime runtime_;
    FakeHostLoop host_{runtime_};
    std::vector<std::string> events_;
    Quitter quitter_{runtime_, host_, [this] { return willTerminate(); }};
};

TEST_F(QuitterTest, ManyRequestsQuitInOrderOnce) {
    quitter_.request();
    quitter_.request();
    quitter_.request();
    quitter_.run();
    EXPECT_EQ(events_, (std::vector<std::string>{"willTerminate begins", "willTerminate ends"}));
    EXPECT_EQ(host_.runs, 1);
    EXPECT_EQ(host_.quits, 1);
}

// Logging out under a session manager: Qt quits its loop without being asked; the orderly quit still runs,
// to its end, before run() returns.
TEST_F(QuitterTest, ALoopThatEndsByItselfStillQuitsInOrder) {
    host_.endsByItself = 1;
    quitter_.run();
    EXPECT_EQ(events_, (std::vector<std::string>{"willTerminate begins", "willTerminate ends"}));
    EXPECT_EQ(host_.runs, 2);
    EXPECT_EQ(host_.quits, 1);
}

// A signal came first, and the loop ended by itself while the handler was still waiting: run() goes on
// until the handler has finished, and the handler runs once.
TEST_F(QuitterTest, ALoopThatEndsDuringTheQuitRunsUntilItIsDone) {
    host_.endsByItself = 1;
    quitter_.request();
    quitter_.run();
    EXPECT_EQ(events_, (std::vector<std::string>{"willTerminate begins", "willTerminate ends"}));
    EXPECT_EQ(host_.runs, 2);
    EXPECT_EQ(host_.quits, 1);
}

}  // namespace
}  // namespace halvane::app
