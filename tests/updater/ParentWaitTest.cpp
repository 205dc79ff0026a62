/*
 * Tests waitForParentExit, which logs, then probes a process id with pauses between probes until
 * the probe reports the process gone or 60 seconds pass. It also tests Logger, which writes
 * time-stamped lines to a file and to a second descriptor. VirtualClock supplies the clock and
 * sleep functions, so no test really waits: each sleep only advances `now` and counts itself. The
 * probe is either the system one or a stub that counts its calls.
 */
#include "updater/ParentWait.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bundle/support/StubBundle.hpp"
#include "support/TempFolder.hpp"
#include "updater/Logger.hpp"

namespace halvane::updater {
namespace {

using namespace std::chrono_literals;

struct VirtualClock {
    std::chrono::steady_clock::time_point now{};
    int sleeps = 0;
    // The deps are, in order, the clock, the sleep and the probe.
    ParentWaitDeps deps(std::function<int(pid_t)> probe) {
        return {[this] { return now; }, [this](std::chrono::milliseconds d) {
                    ++sleeps;
                    now += d;
                },
                std::move(probe)};
    }
};

class ParentWaitTest : public ::testing::Test {
protected:
    ~ParentWaitTest() override { ::close(quiet); }
    std::string log() { return testing::readText(path); }
    // Sending the second log sink to /dev/null keeps the helper's lines out of the test output.
    int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    halvane::testing::TempFolder tmp;
    std::string path = (tmp.path() / "w.log").string();
};

TEST_F(ParentWaitTest, ARealChildIsWaitedForUntilItExits) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    // The child blocks on the pipe until the parent closes the write end, so it lives exactly
    // until the first pause.
    const pid_t child = ::fork();
    if (child == 0) {
        char c;
        ::close(gate[1]);
        [[maybe_unused]] auto n = ::read(gate[0], &c, 1);
        ::_exit(0);
    }
    ::close(gate[0]);
    VirtualClock clock;
    auto deps = clock.deps(systemParentWaitDeps().probe);
    // The child ends during the first pause (and is reaped, as its real parent would do).
    deps.sleep = [&](std::chrono::milliseconds d) {
        if (clock.sleeps++ == 0) {
            ::close(gate[1]);
            // An unreaped child stays a zombie that still has its process id, so reaping it makes
            // it truly gone before the next probe.
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        clock.now += d;
    };
    Logger logger(path, quiet);
    EXPECT_TRUE(waitForParentExit(child, logger, deps));
    // One pause: the probe found the child alive before it and gone after it.
    EXPECT_EQ(clock.sleeps, 1);
    EXPECT_NE(log().find("] Waiting for parent PID " + std::to_string(child) + " to exit (max 60s)...\n"), std::string::npos);
    EXPECT_NE(log().find("] Parent exited.\n"), std::string::npos);
}

TEST_F(ParentWaitTest, AProcessThatIsGoneIsSeenAtOnce) {
    VirtualClock clock;
    Logger logger(path, quiet);
    // No process has this id, so the first probe sees it gone and no pause happens.
    EXPECT_TRUE(waitForParentExit(testing::deadPid(), logger, clock.deps(systemParentWaitDeps().probe)));
    EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(ParentWaitTest, AParentThatNeverExitsIsWaitedForSixtySecondsThenTheUpdateGoesOn) {
    // EPERM means a process exists but may not be signalled, so it counts as alive, just like a
    // successful probe.
    for (int probeResult : {0, EPERM}) {
        VirtualClock clock;
        int probes = 0;
        Logger logger(path, quiet);
        EXPECT_FALSE(waitForParentExit(1234, logger, clock.deps([&](pid_t) {
            ++probes;
            return probeResult;
        })));
        // 300 probes in 60 virtual seconds, that is one probe for each 200 ms pause.
        EXPECT_EQ(probes, 300);
        EXPECT_EQ(clock.now.time_since_epoch(), 60s);
        EXPECT_NE(log().find("] WARNING: parent still alive after 60s \u2014 proceeding anyway.\n"), std::string::npos);
    }
}

TEST_F(ParentWaitTest, ProcessGroupIdentifiersNeverLookExited) {
    // 0 names our own process group: the probe succeeds, so the wait runs its full length.
    VirtualClock clock;
    Logger logger(path, quiet);
    // false means the full wait ran without ever seeing an exit.
    EXPECT_FALSE(waitForParentExit(0, logger, clock.deps(systemParentWaitDeps().probe)));
}

TEST_F(ParentWaitTest, LogLinesCarryAnIsoTimeAndReachBothSinks) {
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    {
        Logger logger(path, err[1]);
        logger.log("hello \u2192 there");
    }
    ::close(err[1]);
    char buf[256];
    const auto n = ::read(err[0], buf, sizeof buf);
    ::close(err[0]);
    const std::string line = log();
    // Both sinks get the same bytes.
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), line);
    // The prefix is 23 bytes: '[', a 19-character date and time with 'T' at index 11, then "Z] "
    // at index 20.
    ASSERT_EQ(line.size(), 23u + std::string("hello \u2192 there\n").size());
    EXPECT_EQ(line[0], '[');
    EXPECT_EQ(line.substr(20, 3), "Z] ");
    EXPECT_EQ(line[11], 'T');
}

TEST_F(ParentWaitTest, ALogInAMissingFolderStillReachesStandardError) {
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    {
        // The folders do not exist, so the file cannot be opened, yet the logger is still built
        // and keeps writing to its other sink.
        Logger logger((tmp.path() / "no/such/folder/x.log").string(), err[1]);
        EXPECT_FALSE(logger.hasFile());
        logger.log("still here");
    }
    ::close(err[1]);
    char buf[128];
    const auto n = ::read(err[0], buf, sizeof buf);
    ::close(err[0]);
    EXPECT_NE(std::string(buf, static_cast<std::size_t>(n)).find("still here"), std::string::npos);
}

}  // namespace
}  // namespace halvane::updater
