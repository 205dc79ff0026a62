#include "update/OffStrand.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/Sha256.hpp"
#include "support/TempFolder.hpp"
#include "update/ImageDigest.hpp"
#include "update/support/RealLoop.hpp"

namespace halvane::update {
namespace {

namespace fs = std::filesystem;

rt::Task<std::pair<bool, bool>> work(rt::Strand& main) {
    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id jobThread;
    int value = co_await runOffStrand<int>([&jobThread] {
        jobThread = std::this_thread::get_id();
        return 42;
    });
    co_return std::pair{value == 42 && jobThread != caller, main.isCurrent()};
}

TEST(OffStrand, RunsTheJobElsewhereAndResumesOnTheStrand) {
    rt::RealRuntime runtime;
    auto [ranElsewhere, backOnStrand] = testing::runOnLoop(runtime, work(runtime.mainStrand()));
    EXPECT_TRUE(ranElsewhere);
    EXPECT_TRUE(backOnStrand);
}

// The job asks for its task to be cancelled, then waits until it is told to stop.
rt::Task<void> cancelledMeanwhile(rt::RealRuntime& runtime, rt::TaskHandle* self, std::optional<bool>& stopped) {
    rt::Strand& main = runtime.mainStrand();
    std::function<bool(const std::atomic<bool>&)> job = [&main, self](const std::atomic<bool>& stop) {
        main.post([self] { self->cancel(); });
        stop.wait(false);
        return stop.load();
    };
    stopped = co_await runStoppableOffStrand(std::move(job));
    runtime.quit();
}

TEST(OffStrand, CancellingTheTaskStopsAStoppableJob) {
    rt::RealRuntime runtime;
    rt::TaskHandle handle;
    std::optional<bool> stopped;
    handle = rt::spawn(runtime.mainStrand(), cancelledMeanwhile(runtime, &handle, stopped));
    runtime.run();
    EXPECT_EQ(stopped, true);
}

// The job lets the loop end (the program quits) and runs until it is told to stop.
rt::Task<void> runsUntilStopped(rt::RealRuntime& runtime, std::atomic<bool>* ended, bool* resumed) {
    rt::Strand& main = runtime.mainStrand();
    std::function<int(const std::atomic<bool>&)> job = [&main, &runtime, ended](const std::atomic<bool>& stop) {
        main.post([&runtime] { runtime.quit(); });
        stop.wait(false);
        ended->store(true);
        return 0;
    };
    co_await runStoppableOffStrand(std::move(job));
    *resumed = true;
}

TEST(OffStrand, QuittingStopsAStoppableJobAndWaitsForIt) {
    std::atomic<bool> ended{false};
    bool resumed = false;
    {
        rt::RealRuntime runtime;
        rt::spawn(runtime.mainStrand(), runsUntilStopped(runtime, &ended, &resumed));
        runtime.run();
        EXPECT_FALSE(ended.load()) << "the job runs until the task goes away";
        runtime.shutdown();  // what the program does as it quits: suspended tasks are destroyed
        EXPECT_TRUE(ended.load()) << "the job was stopped and waited for";
    }
    EXPECT_FALSE(resumed) << "nothing resumed the destroyed task";
}

// An unstoppable job (a clean-up that must finish) lets the loop end and then runs on for a while.
rt::Task<void> runsOnAfterQuit(rt::RealRuntime& runtime, std::atomic<bool>* gate, std::atomic<bool>* ended, bool* resumed,
                               std::optional<int>* dropped) {
    rt::Strand& main = runtime.mainStrand();
    std::function<int()> job = [&main, &runtime, gate, ended] {
        main.post([&runtime] { runtime.quit(); });
        gate->wait(false);
        ended->store(true);
        return 7;
    };
    std::function<void(int)> drop = [dropped](int value) { *dropped = value; };
    co_await runOffStrand(std::move(job), std::move(drop));
    *resumed = true;
}

TEST(OffStrand, QuittingWaitsForAnUnstoppableJobAndDropsItsAnswer) {
    std::atomic<bool> gate{false};
    std::atomic<bool> ended{false};
    bool resumed = false;
    std::optional<int> dropped;
    rt::RealRuntime runtime;
    rt::spawn(runtime.mainStrand(), runsOnAfterQuit(runtime, &gate, &ended, &resumed, &dropped));
    runtime.run();
    // The job ends on its own once let go, whenever that is: here while the runtime shuts down.
    std::thread letGo([&gate] {
        gate.store(true);
        gate.notify_all();
    });
    runtime.shutdown();
    EXPECT_TRUE(ended.load()) << "the runtime went on without waiting for the job";
    EXPECT_EQ(dropped, 7) << "the answer nobody took";
    EXPECT_FALSE(resumed);
    letGo.join();
}

rt::Task<void> keepAnswer(std::function<int()> job, std::function<void(int)> drop, std::optional<int>* answer) {
    *answer = co_await runOffStrand(std::move(job), std::move(drop));
}

// The job's answer is posted to the main strand, but the runtime shuts down before the loop takes it (the
// program quits right then): it is handed to `dropped`, which releases what it stands for.
TEST(OffStrand, AnAnswerTheQuittingRuntimeNeverDeliversGoesToDropped) {
    rt::RealRuntime runtime;
    std::optional<int> answer;
    std::optional<int> dropped;
    rt::spawn(runtime.mainStrand(), keepAnswer([] { return 42; }, [&dropped](int value) { dropped = value; }, &answer));
    std::atomic<int> posts{0};
    runtime.setWakeHandler([&posts] {
        posts.fetch_add(1);
        posts.notify_all();
    });
    runtime.runReady();  // the task starts and hands the job to its thread
    posts.wait(0);       // the job's answer is queued on the main strand
    runtime.setWakeHandler({});
    runtime.shutdown();
    EXPECT_FALSE(answer);
    EXPECT_EQ(dropped, 42);
}

rt::Task<void> digestThenQuit(rt::RealRuntime& runtime, fs::path file, std::optional<ImageDigest>& out, std::thread::id& jobThread) {
    out = co_await digestOffStrand(file);
    jobThread = std::this_thread::get_id();
    runtime.quit();
}

TEST(ImageDigest, HashesInPiecesOffTheStrandAndStopsWhenCancelled) {
    halvane::testing::TempFolder folder;
    const fs::path file = folder.path() / "image.dmg";
    std::string bytes;
    for (int i = 0; bytes.size() < 2 * kDigestPieceBytes + 12345; ++i) bytes += std::to_string(i) + ",";
    std::ofstream(file, std::ios::binary) << bytes;

    rt::RealRuntime runtime;
    std::optional<ImageDigest> digest;
    std::thread::id resumedOn;
    rt::spawn(runtime.mainStrand(), digestThenQuit(runtime, file, digest, resumedOn));
    runtime.run();
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->kind, ImageDigest::Kind::done);
    EXPECT_EQ(digest->hex, platform::Sha256::hex(bytes));
    EXPECT_EQ(resumedOn, std::this_thread::get_id()) << "resumed on the main strand";

    // A task cancelled before the digest starts: stopped before the first piece.
    digest.reset();
    rt::TaskHandle handle = rt::spawn(runtime.mainStrand(), digestThenQuit(runtime, file, digest, resumedOn));
    handle.cancel();
    runtime.run();
    ASSERT_TRUE(digest);
    EXPECT_EQ(digest->kind, ImageDigest::Kind::stopped);

    const std::atomic<bool> never{false};
    EXPECT_EQ(sha256OfImage(folder.path() / "missing.dmg", never).kind, ImageDigest::Kind::unreadable);
}

}  // namespace
}  // namespace halvane::update
