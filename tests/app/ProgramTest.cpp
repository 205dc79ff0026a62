// The command line, the single-instance lock, the termination signals and the program itself.
#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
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

namespace halvane::app {
namespace {

using namespace std::chrono_literals;

// Puts a program name in front of the given arguments, because parseOptions reads them as argv
// with the name first; `args` is taken by value, so the caller's vector is left unchanged.
std::optional<Options> parse(std::vector<const char*> args, std::string& error) {
    args.insert(args.begin(), "halvane");
    return parseOptions(static_cast<int>(args.size()), args.data(), error);
}

// `--demo` turns on `sim` just as `--sim` does; an empty command line leaves `seconds` unset and
// every flag off.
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
    EXPECT_FALSE(plain->settings);
    EXPECT_TRUE(parse({"--settings"}, error)->settings);
    EXPECT_TRUE(parse({"--demo"}, error)->sim);
    EXPECT_TRUE(parse({"--help"}, error)->help);
    EXPECT_TRUE(parse({"--version"}, error)->version);
    EXPECT_FALSE(plain->version);
}

TEST(OptionsTest, RefusesBadArgumentsWithAReason) {
    struct Case {
        std::vector<const char*> args;
        const char* reason;
    };
    // Each reason is the exact error text expected. `--seconds` accepts 0 to 31536000, so "1e9" is
    // out of range. "5s" is refused for its trailing letters and "nan" for not being a number. For
    // `--idle`, 3601 is just past its 3600 limit and an empty value is refused.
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
        // The reason is streamed into the message so that a failing row says which case it was.
        EXPECT_FALSE(parse(c.args, error)) << c.reason;
        EXPECT_EQ(error, c.reason);
    }
}

// While the first lock object is alive, a second acquire on the same file fails with `held` set
// and an "already running" message; once `first.reset()` releases it, the file can be taken again.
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

// `held` starts as true, so its false afterwards shows that acquire itself cleared it. This case
// is a refusal for the link, not a lock found held, and the missing target shows that the link was
// not followed to create a file.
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

// XDG_RUNTIME_DIR points at the temporary folder only while the standard path is computed. It is
// put back before any ASSERT can return early, so the process environment is never left changed.
TEST(InstanceLockTest, TheStandardPlaceIsTheOneTheUpdateHelperAsksAbout) {
    halvane::testing::TempFolder folder;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    std::string error;
    const auto path = InstanceLock::standardPath(error);
    if (saved) ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1); else ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(path) << error;
    // The standard path is `<runtime dir>/halvane/instance.lock`, and bundle's check must report a
    // lock taken there as held.
    EXPECT_EQ(*path, folder.path() / "halvane" / "instance.lock");
    auto lock = InstanceLock::acquire(*path, error);
    ASSERT_TRUE(lock) << error;
    EXPECT_TRUE(bundle::isInstanceLockHeld(*path));
}

// Keeps the calling thread's signal mask and puts it back when it goes: a test that blocks the termination
// signals leaves the rest of the test program (and the children it starts) as it found them.
class SignalMaskGuard {
public:
    // A null new set makes pthread_sigmask only read the current mask into `saved_`; the
    // destructor writes it back.
    SignalMaskGuard() { ::pthread_sigmask(SIG_SETMASK, nullptr, &saved_); }
    ~SignalMaskGuard() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalMaskGuard(const SignalMaskGuard&) = delete;
    SignalMaskGuard& operator=(const SignalMaskGuard&) = delete;

private:
    sigset_t saved_;
};

// The termination signals are blocked first, so a signal sent to the process reaches the
// TerminationSignals handler instead of its default action, which would end the test program.
TEST(TerminationSignalsTest, EachSignalReachesTheHandlerOnItsThread) {
    const SignalMaskGuard mask;
    TerminationSignals::block();
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<int> seen;
    {
        // The handler runs on another thread, so `seen` is only touched under `mutex`.
        TerminationSignals signals([&](int signal) {
            std::lock_guard lock(mutex);
            seen.push_back(signal);
            arrived.notify_all();
        });
        // Signals are sent one at a time, and each one is waited for before the next is sent, so
        // `seen` must come out in sending order.
        for (int signal : {SIGHUP, SIGINT, SIGTERM}) {
            ASSERT_EQ(::kill(::getpid(), signal), 0);
            std::unique_lock lock(mutex);
            // The predicate asks for the newest entry to be this signal, and the wait gives up
            // after 10 s rather than hanging.
            ASSERT_TRUE(arrived.wait_for(lock, 10s, [&] { return !seen.empty() && seen.back() == signal; }));
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{SIGHUP, SIGINT, SIGTERM}));
}

// The children the tests start see the overrides they are given, once each, whatever this process has.
TEST(ChildProcessTest, AnOverriddenNameAppearsOnceWithItsOverrideAndARemovedOneNotAtAll) {
    // DISPLAY is forced to ":99" and a variable to remove is set, so the merge has a value of its
    // own to replace and one to drop; both are restored before the checks.
    const char* saved = std::getenv("DISPLAY");
    const std::string keep = saved ? saved : "";
    ::setenv("DISPLAY", ":99", 1);
    ::setenv("HALVANE_TEST_GONE", "1", 1);
    const std::vector<std::string> env = fakes::mergedEnvironment({"DISPLAY=:5"}, {"HALVANE_TEST_GONE"});
    if (saved) ::setenv("DISPLAY", keep.c_str(), 1); else ::unsetenv("DISPLAY");
    ::unsetenv("HALVANE_TEST_GONE");
    std::vector<std::string> displays;
    for (const std::string& entry : env) {
        // `rfind(prefix, 0) == 0` is a prefix test, matching only entries that start with the
        // name.
        if (entry.rfind("DISPLAY=", 0) == 0) displays.push_back(entry);
        EXPECT_NE(entry.rfind("HALVANE_TEST_GONE=", 0), 0u) << entry;
    }
    EXPECT_EQ(displays, std::vector<std::string>{"DISPLAY=:5"});
}

// The built program on the simulated desk: SIGTERM quits in order with status 0.
TEST(ProgramTest, SigtermEndsTheSimulatedDeskWithStatusZero) {
    // The write end becomes the child's descriptor 1. The parent closes its own copy right after
    // the start, so the read end sees end-of-file once the child has gone.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = fakes::startChild(HALVANE_BINARY, {HALVANE_BINARY, "--sim", "--seconds", "600"}, out[1], 1);
    ::close(out[1]);
    ASSERT_GT(pid, 0);
    std::string line;
    const bool said = fakes::readLine(out[0], 30s, &line);
    // If the first line never comes, the pipe is closed and the child stopped before the ASSERT
    // returns, so no child is left running.
    if (!said) {
        ::close(out[0]);
        fakes::stopChild(pid);
    }
    ASSERT_TRUE(said);
    EXPECT_NE(line.find("simulated desk"), std::string::npos) << line;
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // The program goes on printing levels until it ends: its output stays open until then (a pipe closed
    // under it would end it by SIGPIPE instead).
    const bool ended = fakes::waitForExit(pid, 30s, &status);
    ::close(out[0]);
    // A child that has not ended is stopped before the test fails.
    if (!ended) {
        fakes::stopChild(pid);
        FAIL() << "SIGTERM did not end the program within 30 s";
    }
    // If the child was ended by a signal, the message carries that signal's number.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProgramTest, ABadArgumentIsAUsageError) {
    // 64 is the sysexits usage-error status; `--help` and `--version` are not errors and end with
    // 0.
    EXPECT_EQ(fakes::runChild(HALVANE_BINARY, {HALVANE_BINARY, "--bogus"}), 64);
    EXPECT_EQ(fakes::runChild(HALVANE_BINARY, {HALVANE_BINARY, "--help"}), 0);
    EXPECT_EQ(fakes::runChild(HALVANE_BINARY, {HALVANE_BINARY, "--version"}), 0);
}

// A Wayland session without X11 access: the program says what it cannot do there and runs the simulated
// desk instead (--seconds 0 ends it at once).
TEST(ProgramTest, AWaylandSessionWithoutX11SaysWhatIsMissingAndFallsBack) {
    int err[2];
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    // The child's standard error goes to the pipe. WAYLAND_DISPLAY is set and DISPLAY is removed,
    // which makes a Wayland session without X11 access.
    const pid_t pid = fakes::startChild(HALVANE_BINARY, {HALVANE_BINARY, "--seconds", "0"}, err[1], 2,
                                        {"WAYLAND_DISPLAY=wayland-test"}, {"DISPLAY"});
    ::close(err[1]);
    ASSERT_GT(pid, 0);
    // Lines are gathered until readLine fails, at end-of-file or after 30 s without a line, so
    // `text` holds everything the child printed on standard error.
    std::string text;
    std::string line;
    while (fakes::readLine(err[0], 30s, &line)) text += line + "\n";
    ::close(err[0]);
    int status = 0;
    if (!fakes::waitForExit(pid, 30s, &status)) {
        fakes::stopChild(pid);
        FAIL() << "the program did not end within 30 s";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(text.find("Wayland session without X11 access"), std::string::npos) << text;
    EXPECT_NE(text.find("running on the simulated desk instead"), std::string::npos) << text;
}

}  // namespace
}  // namespace halvane::app
