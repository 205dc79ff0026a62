// The orderly quit: once, however it is asked for, and also when the host loop ends by itself.
#include "app/Quitter.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "runtime/VirtualRuntime.hpp"
#include "support/RowName.hpp"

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

// However the quit comes, the will-terminate handler runs once, to its end, before run() returns.
struct QuitRow {
    const char* name;
    int endsByItself;  // host loop runs that end by themselves
    int requests;      // quits asked for before run()
    int runs;          // host loop runs expected
};
void PrintTo(const QuitRow& row, std::ostream* os) { *os << row.name; }

class QuitterRows : public QuitterTest, public ::testing::WithParamInterface<QuitRow> {};

TEST_P(QuitterRows, QuitsInOrderOnce) {
    const QuitRow& row = GetParam();
    host_.endsByItself = row.endsByItself;
    for (int i = 0; i < row.requests; ++i) quitter_.request();
    quitter_.run();
    EXPECT_EQ(events_, (std::vector<std::string>{"willTerminate begins", "willTerminate ends"}));
    EXPECT_EQ(host_.runs, row.runs);
    EXPECT_EQ(host_.quits, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, QuitterRows,
    ::testing::Values(
        QuitRow{"manyRequests", 0, 3, 1},
        // Logging out under a session manager: Qt quits its loop without being asked.
        QuitRow{"loopEndsByItself", 1, 0, 2},
        // A signal came first, and the loop ended by itself while the handler was still waiting.
        QuitRow{"loopEndsDuringTheQuit", 1, 1, 2}),
    halvane::testing::rowName);

}  // namespace
}  // namespace halvane::app
