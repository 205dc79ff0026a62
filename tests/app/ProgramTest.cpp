// The command line, the single-instance lock, the termination signals and the program itself.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/InstanceLock.hpp"
#include "bundle/InstanceLock.hpp"
#include "app/Options.hpp"
#include "app/TerminationSignals.hpp"
#include "support/ChildProcess.hpp"
#include "support/TempFolder.hpp"

extern char** environ;

namespace halvane::app {
namespace {

using namespace std::chrono_literals;

std::optional<Options> parse(std::vector<const char*> args, std::string& error) {
    args.insert(args.begin(), "halvane");
    return parseOptions(static_cast<int>(args.size()), args.data(), error);
}

TEST(OptionsTest, ReadsEveryFlag) {
    std::string error;
    auto o = parse({"--sim", "--seconds", "2.5", "--preset", "spotlight", "--idle", "4"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->sim);
    EXPECT_EQ(o->seconds, 2.5);
    EXPECT_EQ(o->preset, "spotlight");
    EXPECT_EQ(o->idleTimeout, 4.0);
    auto plain = parse({}, error);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->sim);
    EXPECT_FALSE(plain->seconds);
    EXPECT_TRUE(parse({"--demo"}, error)->sim);
    EXPECT_TRUE(parse({"--help"}, error)->help);
}

TEST(OptionsTest, RefusesBadArgumentsWithAReason) {
    struct Case {
        std::vector<const char*> args;
        const char* reason;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown argument: --frobnicate"},
        {{"--seconds"}, "missing value after --seconds"},
        {{"--seconds", "ten"}, "--seconds takes a number of seconds from 0 to 31536000 (a year)"},
        {{"--seconds", "-1"}, "--seconds takes a number of seconds from 0 to 31536000 (a year)"},
        {{"--seconds", "nan"}, "--seconds takes a number of seconds from 0 to 31536000 (a year)"},
        {{"--seconds", "5s"}, "--seconds takes a number of seconds from 0 to 31536000 (a year)"},
        {{"--seconds", "1e9"}, "--seconds takes a number of seconds from 0 to 31536000 (a year)"},
        {{"--idle", "3601"}, "--idle takes a number of seconds from 0 to 3600"},
        {{"--idle", ""}, "--idle takes a number of seconds from 0 to 3600"},
        {{"--preset", "dazzle"}, "unknown preset: dazzle"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(parse(c.args, error)) << c.reason;
        EXPECT_EQ(error, c.reason);
    }
}

TEST(InstanceLockTest, ASecondHolderIsRefusedUntilTheFirstIsGone) {
    halvane::testing::TempFolder folder;
    const auto file = folder.path() / "halvane.lock";
    std::string error;
    auto first = InstanceLock::acquire(file, error);
    ASSERT_TRUE(first) << error;
    bool held = false;
    EXPECT_FALSE(InstanceLock::acquire(file, error, &held));
    EXPECT_TRUE(held);
    EXPECT_NE(error.find("already running"), std::string::npos) << error;
    first.reset();
    EXPECT_TRUE(InstanceLock::acquire(file, error, &held)) << error;
}

TEST(InstanceLockTest, ALinkInPlaceOfTheLockFileIsNotFollowed) {
    halvane::testing::TempFolder folder;
    const auto target = folder.path() / "elsewhere";
    const auto file = folder.path() / "halvane.lock";
    std::filesystem::create_symlink(target, file);
    std::string error;
    bool held = true;
    EXPECT_FALSE(InstanceLock::acquire(file, error, &held));
    EXPECT_FALSE(held);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(InstanceLockTest, TheStandardPlaceIsTheOneTheUpdateHelperAsksAbout) {
    halvane::testing::TempFolder folder;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    std::string error;
    const auto path = InstanceLock::standardPath(error);
    if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(path) << error;
    EXPECT_EQ(*path, folder.path() / "halvane" / "instance.lock");
    auto lock = InstanceLock::acquire(*path, error);
    ASSERT_TRUE(lock) << error;
    EXPECT_TRUE(bundle::isInstanceLockHeld(*path));
}

TEST(TerminationSignalsTest, EachSignalReachesTheHandlerOnItsThread) {
    TerminationSignals::block();
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int> seen;
    {
        TerminationSignals signals([&](int signal) {
            std::lock_guard lock(mutex);
            seen.push_back(signal);
            arrived.notify_all();
        });
        for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            std::unique_lock lock(mutex);
            ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !seen.empty() && seen.back() == signal; }));
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{SIGHUP, SIGINT, SIGTERM}));
}

// The built program on the simulated desk: SIGTERM quits in order with status 0.
TEST(ProgramTest, SigtermEndsTheSimulatedDeskWithStatusZero) {
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const char* argv[] = {HALVANE_BINARY, "--sim", "--seconds", "600", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, HALVANE_BINARY, &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    ASSERT_TRUE(fakes::readLine(out[0], 30s, &line));
    EXPECT_NE(line.find("simulated desk"), std::string::npos) << line;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(out[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProgramTest, ABadArgumentIsAUsageError) {
    EXPECT_EQ(fakes::runChild(HALVANE_BINARY, {HALVANE_BINARY, "--bogus"}), 64);
    EXPECT_EQ(fakes::runChild(HALVANE_BINARY, {HALVANE_BINARY, "--help"}), 0);
}

// A Wayland session without X11 access: the program says what it cannot do there and runs the simulated
// desk instead (--seconds 0 ends it at once).
TEST(ProgramTest, AWaylandSessionWithoutX11SaysWhatIsMissingAndFallsBack) {
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0) continue;
        env.push_back(entry);
    }
    env.push_back("WAYLAND_DISPLAY=wayland-test");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {HALVANE_BINARY, "--seconds", "0", nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, HALVANE_BINARY, &actions, nullptr, const_cast<char**>(argv), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    std::string text;
    std::string line;
    while (fakes::readLine(err[0], 30s, &line)) text += line + "\n";
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find("Wayland session without X11 access"), std::string::npos) << text;
    EXPECT_NE(text.find("running on the simulated desk instead"), std::string::npos) << text;
}

}  // namespace
}  // namespace halvane::app
