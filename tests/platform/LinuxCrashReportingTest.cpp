// The crash reporting client: a child process that crashes leaves a report, the next start sends it.

#include "platform/linux/LinuxCrashReporting.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/sim/SimHttp.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "support/TempFolder.hpp"

namespace halvane::platform {
namespace {

namespace fs = std::filesystem;
// start refuses http and empty destinations, so the default must be https.
constexpr const char* kDestination = "https://crash.example.test/report";

// Every document sent is expected to carry this release and environment.
CrashReportingOptions options(std::string destination = kDestination) {
    CrashReportingOptions o;
    o.destination = std::move(destination);
    o.release = "orlin@1.4.2";
    o.environment = "production";
    return o;
}

// The files of a kind (".crash" reports, ".session" files) in a folder.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& suffix) {
    std::vector<fs::path> out;
    // Taking an error_code means a folder that does not exist yet gives an empty list instead of
    // an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        if (e.path().extension() == suffix) out.push_back(e.path());
    }
    return out;
}
std::vector<fs::path> reportsIn(const fs::path& folder) { return filesIn(folder, ".crash"); }
std::vector<fs::path> sessionsIn(const fs::path& folder) { return filesIn(folder, ".session"); }

// Reads the whole file; a file that cannot be opened gives an empty string.
std::string readText(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Death tests run the crashing statement in a fresh copy of this program that re-runs the test from its
// start: the child must write into the parent's folder, which it learns from this variable.
constexpr const char* kFolderVariable = "HALVANE_TEST_CRASH_FOLDER";

class LinuxCrashReportingTest : public ::testing::Test {
protected:
    // The parent and the death-test child must share one crash folder. The parent makes a
    // temporary folder and exports the path of its crashes subfolder, and the child, rerunning
    // SetUp, finds the variable and reuses it.
    void SetUp() override {
        if (const char* inherited = std::getenv(kFolderVariable)) {
            crashes_ = inherited;  // inside a death-test child
            return;
        }
        folder_.emplace();
        // Only the path is chosen here; the folder appears once a client writes into it.
        crashes_ = folder_->path() / "crashes";
        ::setenv(kFolderVariable, crashes_.c_str(), 1);
    }
    void TearDown() override {
        // Only the parent, which owns folder_, removes the variable.
        if (folder_) ::unsetenv(kFolderVariable);
    }
    fs::path crashes() const { return crashes_; }

    // What a crashing run of the program does: start the client, then die of `signal`.
    void crashWith(int signal) {
        rt::VirtualRuntime runtime;
        sim::SimHttp http(runtime);
        LinuxCrashReporting client(http, runtime.mainStrand(), crashes());
        if (!client.start(options())) std::_Exit(3);
        ::raise(signal);
        std::_Exit(4);  // not reached
    }

    std::optional<testing::TempFolder> folder_;
    fs::path crashes_;
    rt::VirtualRuntime runtime_;
    sim::SimHttp http_{runtime_};
};

TEST_F(LinuxCrashReportingTest, ACrashLeavesAReportThatTheNextStartSends) {
    // The threadsafe style reruns this test binary from its start in the child, which is why SetUp
    // passes the folder through the environment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crashWith(SIGSEGV), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EXIT(crashWith(SIGABRT), ::testing::KilledBySignal(SIGABRT), "");
    // One report per crash, two in all.
    ASSERT_EQ(reportsIn(crashes()).size(), 2u);
    // The crash folder is readable, writable and searchable by its owner only.
    EXPECT_EQ(fs::status(crashes()).permissions() & fs::perms::all, fs::perms::owner_all);

    http_.setRoute(kDestination, {200});
    LinuxCrashReporting next(http_, runtime_.mainStrand(), crashes());
    ASSERT_TRUE(next.start(options()));
    // The runtime is driven until the upload begun by start reports done.
    ASSERT_TRUE(runtime_.runUntil([&] { return next.upload().isDone(); }));

    auto requests = http_.requests();
    // Two crash reports plus the two crashed sessions; the new client's own session is not among
    // them.
    ASSERT_EQ(requests.size(), 4u);
    std::set<int> signals;
    int crashedSessions = 0;
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(findHeader(r.headers, "Content-Type"), "application/json");
        auto doc = nlohmann::json::parse(r.body);
        EXPECT_EQ(doc["release"], "orlin@1.4.2");
        EXPECT_EQ(doc["environment"], "production");
        // Session documents carry a type field. Crash reports do not, and carry frames and a
        // signal instead.
        if (doc.contains("type")) {
            EXPECT_EQ(doc["type"], "session");
            crashedSessions += doc["status"] == "crashed";
            continue;
        }
        EXPECT_FALSE(doc["frames"].empty());
        signals.insert(doc["signal"].get<int>());
        EXPECT_EQ(doc["signalName"], doc["signal"] == SIGSEGV ? "SIGSEGV" : "SIGABRT");
    }
    EXPECT_EQ(signals, (std::set<int>{SIGSEGV, SIGABRT}));
    EXPECT_EQ(crashedSessions, 2);
    // Reports the destination accepted are deleted.
    EXPECT_TRUE(reportsIn(crashes()).empty());
    EXPECT_EQ(sessionsIn(crashes()), std::vector<fs::path>{*next.sessionFile()}) << "only the running session is left";
}

// A run that ends without quitting in order or crashing (killed, power lost).
void endAbruptly(const fs::path& folder) {
    rt::VirtualRuntime runtime;
    sim::SimHttp http(runtime);
    // The client is leaked and _Exit skips destructors, so no end is written to the session file.
    // The next start sends that session as abnormal.
    auto* client = new LinuxCrashReporting(http, runtime.mainStrand(), folder);  // never destroyed
    if (!client->start(options())) std::_Exit(3);
    std::_Exit(0);
}

TEST_F(LinuxCrashReportingTest, EachRunIsASessionThatEndsExitedOrAbnormalAndIsSentAtTheNextStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // First, before anything the child would repeat: a run that ends abruptly.
    EXPECT_EXIT(endAbruptly(crashes()), ::testing::ExitedWithCode(0), "");
    ASSERT_EQ(sessionsIn(crashes()).size(), 1u);
    {
        // The block ends run's life before next starts, because a second live client in one
        // process cannot start.
        LinuxCrashReporting run(http_, runtime_.mainStrand(), crashes());
        ASSERT_TRUE(run.start(options()));
        ASSERT_TRUE(run.sessionFile());
        run.endSession();
        EXPECT_FALSE(run.sessionFile());
        run.endSession();  // once only
    }
    // The abrupt session's file and this run's: ending a session leaves its file behind to be
    // sent.
    ASSERT_EQ(sessionsIn(crashes()).size(), 2u);
    int exitedEnds = 0;
    for (const auto& file : sessionsIn(crashes())) {
        const std::string text = readText(file);
        // Counts the status= lines across all session files; the abrupt run's file has none.
        for (auto at = text.find("status="); at != std::string::npos; at = text.find("status=", at + 1)) ++exitedEnds;
    }
    EXPECT_EQ(exitedEnds, 1) << "one end, written by endSession and not again by the destructor";

    http_.setRoute(kDestination, {200});
    LinuxCrashReporting next(http_, runtime_.mainStrand(), crashes());
    ASSERT_TRUE(next.start(options()));
    ASSERT_TRUE(runtime_.runUntil([&] { return next.upload().isDone(); }));
    std::multiset<std::string> statuses;
    for (const auto& r : http_.requests()) {
        auto doc = nlohmann::json::parse(r.body);
        statuses.insert(doc["status"].get<std::string>());
        // Only an exited session carries its end time.
        EXPECT_EQ(doc.contains("ended"), doc["status"] == "exited");
    }
    EXPECT_EQ(statuses, (std::multiset<std::string>{"abnormal", "exited"}));
    // Both earlier sessions were sent and removed; only next's own file remains.
    EXPECT_EQ(sessionsIn(crashes()).size(), 1u);
}

TEST_F(LinuxCrashReportingTest, WithoutSessionTrackingNoSessionIsKept) {
    auto o = options();
    o.autoSessionTracking = false;
    LinuxCrashReporting client(http_, runtime_.mainStrand(), crashes());
    ASSERT_TRUE(client.start(o));
    // With tracking off, no session file is opened or written.
    EXPECT_FALSE(client.sessionFile());
    EXPECT_TRUE(sessionsIn(crashes()).empty());
}

TEST_F(LinuxCrashReportingTest, AReportStaysUntilTheDestinationAcceptsIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(crashWith(SIGBUS), ::testing::KilledBySignal(SIGBUS), "");
    // A 500 reply leaves the report in place.
    http_.setRoute(kDestination, {500});
    {
        // The block destroys next before later starts, since only one live client per process can
        // start.
        LinuxCrashReporting next(http_, runtime_.mainStrand(), crashes());
        ASSERT_TRUE(next.start(options()));
        ASSERT_TRUE(runtime_.runUntil([&] { return next.upload().isDone(); }));
    }
    EXPECT_EQ(reportsIn(crashes()).size(), 1u);
    // 202 counts as accepted, as 200 does.
    http_.setRoute(kDestination, {202});
    LinuxCrashReporting later(http_, runtime_.mainStrand(), crashes());
    ASSERT_TRUE(later.start(options()));
    ASSERT_TRUE(runtime_.runUntil([&] { return later.upload().isDone(); }));
    EXPECT_TRUE(reportsIn(crashes()).empty());
}

TEST_F(LinuxCrashReportingTest, FilesThatAreNotReportsAndOldReportsBeyondTheLimitAreDeleted) {
    fs::create_directories(crashes());
    // A .crash file without the report header is deleted.
    std::ofstream(crashes() / "0000-1-11.crash") << "not a report\n";
    // Writes kMaxKeptReports + 3 valid reports named from 1100 upward, with rising time. A 503
    // reply keeps them all unsent, so it is the limit, not sending, that removes the surplus, and
    // the oldest, 1100, is among it.
    for (std::size_t i = 0; i < LinuxCrashReporting::kMaxKeptReports + 3; ++i) {
        std::ofstream(crashes() / ("1" + std::to_string(100 + i) + "-2-6.crash"))
            << "halvane crash report 1\nrelease=r\nenvironment=e\nsignal=6\ncode=0\ntime=" << i << "\n";
    }
    http_.setRoute(kDestination, {503});
    LinuxCrashReporting client(http_, runtime_.mainStrand(), crashes());
    ASSERT_TRUE(client.start(options()));
    ASSERT_TRUE(runtime_.runUntil([&] { return client.upload().isDone(); }));
    auto left = reportsIn(crashes());
    EXPECT_EQ(left.size(), LinuxCrashReporting::kMaxKeptReports);
    EXPECT_FALSE(fs::exists(crashes() / "0000-1-11.crash"));
    EXPECT_FALSE(fs::exists(crashes() / "1100-2-6.crash"));  // the oldest went first
    EXPECT_TRUE(fs::exists(crashes() / "1122-2-6.crash"));
}

TEST_F(LinuxCrashReportingTest, StartsOnceAndOnlyWithAnHttpsDestination) {
    LinuxCrashReporting client(http_, runtime_.mainStrand(), crashes());
    // http and empty destinations are refused and leave the client unstarted. A started client
    // refuses a second start, and so does a second client while the first holds the process's
    // handlers.
    EXPECT_FALSE(client.start(options("http://crash.example.test/report")));
    EXPECT_FALSE(client.start(options("")));
    EXPECT_FALSE(client.isStarted());
    EXPECT_TRUE(client.start(options()));
    EXPECT_TRUE(client.isStarted());
    EXPECT_FALSE(client.start(options()));
    LinuxCrashReporting second(http_, runtime_.mainStrand(), crashes());
    EXPECT_FALSE(second.start(options()));  // one set of handlers per process
}

TEST(CrashReportDocument, ReadsOnlyReports) {
    // The lines after the header become JSON: numbers stay numbers, signal 11 gains signalName
    // SIGSEGV, and repeated frame lines form an array. Rejected: a different header, a report with
    // no signal, and a signal that is not a number.
    auto doc = LinuxCrashReporting::reportDocument(
        "halvane crash report 1\nrelease=orlin@2\nenvironment=production\nsignal=11\ncode=1\n"
        "address=0x0\ntime=1700000000\nframe=0x1234\nframe=0x5678\n");
    ASSERT_TRUE(doc);
    EXPECT_EQ(*doc,
              R"({"release":"orlin@2","environment":"production","signal":11,"signalName":"SIGSEGV","code":1,)"
              R"("address":"0x0","time":1700000000,"frames":["0x1234","0x5678"]})");
    EXPECT_FALSE(LinuxCrashReporting::reportDocument("something else\nsignal=11\n"));
    EXPECT_FALSE(LinuxCrashReporting::reportDocument("halvane crash report 1\nrelease=x\n"));
    EXPECT_FALSE(LinuxCrashReporting::reportDocument("halvane crash report 1\nsignal=eleven\n"));
}

TEST(CrashSessionDocument, ReadsEachEndAndRejectsWhatIsNotASession) {
    const std::string head = "halvane session 1\nrelease=orlin@2\nenvironment=production\nstarted=100\n";
    struct Row {
        std::string text;
        std::optional<std::string> document;
    };
    // The duration is ended minus started: 160 - 100 = 60, and 9223372036854775807 - 100 =
    // 9223372036854775707 still fits. A session with no end is sent as abnormal. An unknown
    // status, a header followed only by a release, a non-numeric start, or a crash-report header
    // gives no document.
    const std::vector<Row> rows = {
        {head + "status=exited\nended=160\n",
         R"({"type":"session","release":"orlin@2","environment":"production","started":100,"status":"exited",)"
         R"("ended":160,"duration":60})"},
        // Ends that cannot be trusted (before the start, before 1970, past a 64-bit time): no duration,
        // and the session is still sent, as one whose end is unknown.
        {head + "status=crashed\nended=90\n",
         R"({"type":"session","release":"orlin@2","environment":"production","started":100,"status":"abnormal"})"},
        {"halvane session 1\nrelease=r\nenvironment=e\nstarted=-5\nstatus=exited\nended=9223372036854775807\n",
         R"({"type":"session","release":"r","environment":"e","started":-5,"status":"abnormal"})"},
        {head + "status=exited\nended=99999999999999999999\n",
         R"({"type":"session","release":"orlin@2","environment":"production","started":100,"status":"abnormal"})"},
        {head + "status=exited\nended=9223372036854775807\n",
         R"({"type":"session","release":"orlin@2","environment":"production","started":100,"status":"exited",)"
         R"("ended":9223372036854775807,"duration":9223372036854775707})"},
        {head + "status=crashed\nended=120\nstatus=exited\nended=130\n",  // the first end counts
         R"({"type":"session","release":"orlin@2","environment":"production","started":100,"status":"crashed",)"
         R"("ended":120,"duration":20})"},
        {head, R"({"type":"session","release":"orlin@2","environment":"production","started":100,"status":"abnormal"})"},
        {head + "status=paused\n", std::nullopt},
        {"halvane session 1\nrelease=x\n", std::nullopt},
        {"halvane session 1\nstarted=soon\n", std::nullopt},
        {"halvane crash report 1\nstarted=1\n", std::nullopt},
    };
    for (const Row& row : rows) {
        // SCOPED_TRACE adds the row's text to any failure inside the loop.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(LinuxCrashReporting::sessionDocument(row.text), row.document);
    }
}

}  // namespace
}  // namespace halvane::platform
