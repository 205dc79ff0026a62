// The tool runner and the property-list reader of the bundle support.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "bundle/ProcessRunner.hpp"
#include "bundle/PropertyList.hpp"
#include "support/FileWait.hpp"
#include "support/TempFolder.hpp"

namespace halvane::bundle {
namespace {

TEST(ProcessRunner, OneStreamForOutputAndErrorsAndTheExitStatus) {
    const auto r = runProcess("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "out\nerr\n");
    const auto quiet = runProcess("/bin/true", {});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.output, "");
}

TEST(ProcessRunner, MoreOutputThanAPipeHoldsDoesNotBlock) {
    const auto r = runProcess("/bin/sh", {"-c", "head -c 300000 /dev/zero | tr '\\0' a"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output.size(), 300000u);
}

TEST(ProcessRunner, AMissingToolIsAResultNotACrash) {
    const auto r = runProcess("/nonexistent/tool", {"x"});
    EXPECT_EQ(r.status, -1);
    EXPECT_FALSE(r.startError.empty());
}

// A caller killed outright (SIGKILL, nothing of its own runs) takes its tool with it.
TEST(ProcessRunner, AToolDiesWithItsCaller) {
    halvane::testing::TempFolder tmp;
    const auto pidFile = tmp.path() / "tool.pid";
    const pid_t caller = ::fork();
    if (caller == 0) {
        runProcess("/bin/sh", {"-c", "echo $$ > '" + pidFile.string() + ".part' && mv '" + pidFile.string() + ".part' '" +
                                         pidFile.string() + "' && exec sleep 60"});
        ::_exit(0);
    }
    ASSERT_TRUE(halvane::testing::waitForFileChange(pidFile, [&] { return std::filesystem::exists(pidFile); },
                                                    std::chrono::seconds(10)));
    std::ifstream in(pidFile);
    pid_t tool = 0;
    in >> tool;
    ASSERT_GT(tool, 0);
    const int toolFd = static_cast<int>(::syscall(SYS_pidfd_open, tool, 0));
    ASSERT_GE(toolFd, 0);
    ::kill(caller, SIGKILL);
    int status = 0;
    ::waitpid(caller, &status, 0);
    pollfd p{toolFd, POLLIN, 0};
    const bool ended = ::poll(&p, 1, 10000) > 0;
    ::close(toolFd);
    if (!ended) ::kill(tool, SIGKILL);
    EXPECT_TRUE(ended) << "the tool outlived its caller";
}

TEST(ProcessRunner, InvalidUtf8CountsAsNoOutput) {
    const auto r = runProcess("/usr/bin/printf", {"\\377\\376"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "");
}

TEST(ProcessRunner, AToolStillRunningAtItsTimeOutIsStopped) {
    // The tool would run for a minute; the bound ends it (and what it started) after a few milliseconds.
    const auto r = runProcess("/bin/sh", {"-c", "sleep 60 & wait"}, std::chrono::milliseconds(20));
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.status, -1);
}

// Told to stop, a running tool gets SIGTERM and the time to clean up after itself; its status and output
// are those it ended with. A stop that comes first starts nothing.
TEST(ProcessRunner, AToolToldToStopIsAskedToEndAndThenWaitedFor) {
    halvane::testing::TempFolder tmp;
    const auto ready = tmp.path() / "ready";
    const auto fifo = tmp.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        EXPECT_TRUE(halvane::testing::waitForFileChange(ready, [&] { return std::filesystem::exists(ready); },
                                                        std::chrono::seconds(10)));
        stop = true;
    });
    // The tool cleans up on SIGTERM; without it, it would wait on the fifo for good (bounded here by the time-out).
    const auto r = runProcess("/bin/sh",
                              {"-c", "trap 'echo cleaned up; exit 3' TERM; touch '" + ready.string() + "'; read x < '" +
                                         fifo.string() + "' & wait"},
                              std::chrono::seconds(30), &stop);
    stopper.join();
    EXPECT_TRUE(r.stopped);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "cleaned up\n");
    if (const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);  // lets a reader left over go

    const auto before = runProcess("/bin/sh", {"-c", "touch '" + (tmp.path() / "ran").string() + "'"}, std::nullopt, &stop);
    EXPECT_TRUE(before.stopped);
    EXPECT_EQ(before.status, -1);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "ran"));
}

// A tool that closes its output and goes on running is still held to its time-out and to its stop: the end
// of the output is not the end of the tool.
TEST(ProcessRunner, ItsBoundsHoldAfterTheToolClosesItsOutput) {
    struct Row {
        const char* name;
        const char* script;  // runs after the tool has said it is ready
        std::optional<std::chrono::milliseconds> timeout;
        bool stopWhenReady;
    };
    const Row rows[] = {
        {"time-out", "exec >/dev/null 2>&1; exec sleep 20", std::chrono::milliseconds(500), false},
        {"stop, SIGTERM ignored", "trap '' TERM; exec >/dev/null 2>&1; exec sleep 40", std::nullopt, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        halvane::testing::TempFolder tmp;
        const auto ready = tmp.path() / "ready";
        std::atomic<bool> stop{false};
        std::thread stopper([&] {
            if (!row.stopWhenReady) return;
            EXPECT_TRUE(halvane::testing::waitForFileChange(ready, [&] { return std::filesystem::exists(ready); },
                                                            std::chrono::seconds(10)));
            stop = true;
        });
        const auto started = std::chrono::steady_clock::now();
        const auto r = runProcess("/bin/sh", {"-c", "touch '" + ready.string() + "'; " + row.script}, row.timeout, &stop,
                                  std::chrono::milliseconds(300));
        const auto took = std::chrono::steady_clock::now() - started;
        stopper.join();
        EXPECT_EQ(r.timedOut, !row.stopWhenReady);
        EXPECT_EQ(r.stopped, row.stopWhenReady);
        EXPECT_EQ(r.status, -1) << "killed at its bound";
        EXPECT_LT(took, std::chrono::seconds(10)) << "waited for the tool past its bound";
    }
}

TEST(PropertyList, ReadsTheXmlFormAndRefusesAnythingElse) {
    std::string error;
    auto v = parsePropertyList(
        "<?xml version=\"1.0\"?>\n<!-- c -->\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleExecutable</key><string>Hal &amp; vane &#x263C;</string>"
        "<key>n</key><integer>-42</integer><key>r</key><real>1.5</real><key>t</key><true/>"
        "<key>a</key><array><string/><false/></array><key>e</key><dict/></dict></plist>",
        error);
    ASSERT_TRUE(v) << error;
    const auto& d = *v->dict();
    EXPECT_EQ(*d.at("CFBundleExecutable").string(), "Hal & vane \u263C");
    EXPECT_EQ(std::get<std::int64_t>(d.at("n").value), -42);
    EXPECT_EQ(std::get<double>(d.at("r").value), 1.5);
    EXPECT_TRUE(std::get<bool>(d.at("t").value));
    EXPECT_EQ(d.at("a").array()->size(), 2u);
    EXPECT_TRUE(d.at("e").dict()->empty());

    for (const char* bad : {"", "bplist00", "<plist><string>x</plist>", "<plist><dict><string>x</string></dict></plist>",
                            "<plist><string>&bogus;</string></plist>", "<plist><foo/></plist>"}) {
        EXPECT_FALSE(parsePropertyList(bad, error)) << bad;
    }
}

// Nesting is bounded before the library's reader (which recurses per level) sees the text, also when closing
// tags hide in a comment.
TEST(PropertyList, DeepNestingIsRefused) {
    auto nested = [](int levels, const std::string& between) {
        std::string text = "<plist>";
        for (int i = 0; i < levels; ++i) text += "<array>" + between;
        for (int i = 0; i < levels; ++i) text += "</array>";
        return text + "</plist>";
    };
    std::string error;
    EXPECT_TRUE(parsePropertyList(nested(64, ""), error)) << error;
    EXPECT_FALSE(parsePropertyList(nested(65, ""), error));
    EXPECT_FALSE(parsePropertyList(nested(100000, ""), error));
    EXPECT_FALSE(parsePropertyList(nested(100000, "<!-- </array> -->"), error));
    EXPECT_FALSE(parsePropertyList(std::string(2u << 20, ' ') + "<plist><true/></plist>", error));
}

TEST(PropertyList, WhatIsWrittenReadsBack) {
    PlistDict d{{"k<&>", PlistValue::ofString("v\"'")}, {"list", PlistValue::ofArray({PlistValue{true}, PlistValue{std::int64_t{7}}})}};
    std::string error;
    auto back = parsePropertyList(writePropertyList(PlistValue::ofDict(d)), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back->dict()->at("k<&>").string(), "v\"'");
    EXPECT_EQ(std::get<std::int64_t>(back->dict()->at("list").array()->at(1).value), 7);
}

}  // namespace
}  // namespace halvane::bundle
