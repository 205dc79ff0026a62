// Quitting while an update is prepared: the sheet's desk (the real download, checksum, image tool and seal
// check against the release server) goes away while the preparation is held in one of its steps, the way
// the program goes away when it quits. Nothing may crash or wait for good, and nothing may stay behind in
// the machine's temporary folder: no mount, no attach folder, no image file. Each step is held open by a
// real part with a hook: the server stalls the body, the digest and the seal check wait on their stop flag,
// the image tool is a script that waits on a pipe before it runs the real one.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>

#include "bundle/DiskImage.hpp"
#include "bundle/PrivateTemp.hpp"
#include "ui/update/support/SheetDesk.hpp"
#include "update/OffStrand.hpp"

namespace halvane::ui::testing {
namespace {

namespace fs = std::filesystem;
namespace ht = halvane::testing;
using Kind = update::UpdatePhase::Kind;
using DP = update::UpdateDownloader::Phase;

// The desk as one program run that a test ends where it likes.
class QuitDesk final : public SheetDesk {
public:
    explicit QuitDesk(Setup setup) : SheetDesk(std::move(setup)) {}

    void offerRelease() {
        publish();
        offer();
    }
    using SheetDesk::stallTheImage;
    // The bundle's image tool becomes a script that, asked to attach, writes its process id to `pidFile`
    // and waits until `fifo` is opened for writing before it runs the real tool.
    void holdTheAttach(const fs::path& pidFile, const fs::path& fifo) {
        const fs::path tool = installed_ / "Contents/Helpers/halvane-image";
        const fs::path real = tmp_.path() / "halvane-image.real";
        fs::rename(tool, real);
        ht::writeText(tool,
                      "#!/bin/sh\n"
                      "if [ \"$1\" = attach ]; then\n"
                      "  echo $$ > '" + pidFile.string() + ".part' && mv '" + pidFile.string() + ".part' '" + pidFile.string() + "'\n"
                      "  read line < '" + fifo.string() + "'\n"
                      "fi\n"
                      "exec '" + real.string() + "' \"$@\"\n",
                      0755);
    }
    void removeTheHelper() { fs::remove(installed_ / "Contents/Helpers/HalvaneUpdater"); }
    void installNow() { rt::spawn(runtime_.mainStrand(), coordinator().installNow()); }
    void installOnQuit() { rt::spawn(runtime_.mainStrand(), coordinator().installOnQuit()); }
    void quitHandler() { coordinator().handleWillTerminate(); }
    void later() { coordinator().remindLater(); }
    bool wait(const std::function<bool()>& done, int ms = 60000) { return waitFor(done, ms); }
    Kind phaseNow() { return phase(); }
    DP step() { return updates_->downloader().phase.get(); }
    bool preparedForQuit() { return coordinator().hasUpdatePreparedForQuit(); }
    bool helperStarted() { return !helperStarts().empty(); }
    std::size_t imageRequests() { return server_.https().requestCount(ht::ReleaseServer::imagePath(kOffered)); }

private:
    void TestBody() override {}
};

class UpdateQuit : public ::testing::Test {
protected:
    UpdateQuit() {
        std::string error;
        privateFolder_ = bundle::privateTempFolder(machine_.path(), error).value();
    }
    ~UpdateQuit() override {
        desk_.reset();
        // A test that failed may have left a mount: end it, so the folder can go.
        for (const std::string& name : ht::entriesOf(privateFolder_)) {
            std::string ignored;
            if (name.rfind(bundle::kImageFolderPrefix, 0) == 0) bundle::detachImage(privateFolder_ / name, privateFolder_, ignored);
        }
    }

    QuitDesk& start(SheetDesk::Setup setup = {}) {
        setup.tmpdir = machine_.path();
        desk_.emplace(std::move(setup));
        desk_->offerRelease();
        return *desk_;
    }
    // The program goes away.
    void quit() { desk_.reset(); }

    std::vector<std::string> named(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& name : ht::entriesOf(privateFolder_)) {
            if (name.rfind(prefix, 0) == 0) out.push_back(name);
        }
        return out;
    }
    std::vector<std::string> images() const { return named(update::UpdateDownloader::kImagePrefix); }
    std::vector<std::string> attachFolders() const { return named(bundle::kImageFolderPrefix); }
    std::vector<std::string> mounts() const { return ht::mountsUnder(machine_.path()); }
    void expectNothingLeft() const {
        EXPECT_EQ(mounts(), std::vector<std::string>{});
        EXPECT_EQ(attachFolders(), std::vector<std::string>{});
        EXPECT_EQ(images(), std::vector<std::string>{});
    }

    ht::TempFolder machine_{"halvane-machine"};  // the machine's temporary folder: outlives the program
    fs::path privateFolder_;
    std::optional<QuitDesk> desk_;
};

TEST_F(UpdateQuit, WhileDownloading) {
    QuitDesk& desk = start();
    desk.stallTheImage();
    desk.installNow();
    ASSERT_TRUE(desk.wait([&] { return desk.imageRequests() == 1 && !images().empty(); })) << "the download began";
    EXPECT_EQ(desk.step(), DP::downloading);
    quit();
    expectNothingLeft();
}

rt::Task<update::ImageDigest> heldDigest(std::shared_ptr<std::atomic<bool>> entered, fs::path file) {
    std::function<bool(const std::atomic<bool>&)> hold = [entered](const std::atomic<bool>& stop) {
        entered->store(true);
        stop.wait(false);
        return true;
    };
    co_await update::runStoppableOffStrand(std::move(hold));
    update::ImageDigest digest = co_await update::digestOffStrand(std::move(file));
    co_return digest;
}

TEST_F(UpdateQuit, WhileTheChecksumIsComputed) {
    auto entered = std::make_shared<std::atomic<bool>>(false);
    QuitDesk& desk = start({.adjust = [entered](update::UpdateSystem::Options& o) {
        o.digest = [entered](fs::path file) { return heldDigest(entered, std::move(file)); };
    }});
    desk.installNow();
    ASSERT_TRUE(desk.wait([&] { return entered->load(); }));
    EXPECT_EQ(desk.step(), DP::verifyingChecksum);
    EXPECT_EQ(images().size(), 1u);
    quit();
    expectNothingLeft();
}

TEST_F(UpdateQuit, WhileTheImageToolAttaches) {
    const fs::path pidFile = machine_.path() / "tool.pid";
    const fs::path fifo = machine_.path() / "attach.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QuitDesk& desk = start();
    desk.holdTheAttach(pidFile, fifo);
    desk.installNow();
    ASSERT_TRUE(desk.wait([&] { return fs::exists(pidFile); }));
    EXPECT_EQ(desk.step(), DP::mounting);
    pid_t tool = 0;
    std::ifstream(pidFile) >> tool;
    ASSERT_GT(tool, 0);
    quit();
    errno = 0;
    EXPECT_EQ(::kill(tool, 0), -1) << "the image tool still runs";
    EXPECT_EQ(errno, ESRCH);
    expectNothingLeft();
    if (const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);  // lets a tool left over go
}

// Not a quit, but the same stop: a dismissal during the mount ends the tool instead of waiting for it.
TEST_F(UpdateQuit, LaterWhileTheImageToolAttachesStopsIt) {
    const fs::path pidFile = machine_.path() / "tool.pid";
    const fs::path fifo = machine_.path() / "attach.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    QuitDesk& desk = start();
    desk.holdTheAttach(pidFile, fifo);
    desk.installNow();
    ASSERT_TRUE(desk.wait([&] { return fs::exists(pidFile); }));
    desk.later();
    EXPECT_EQ(desk.phaseNow(), Kind::idle);
    ASSERT_TRUE(desk.wait([&] { return desk.step() == DP::failed; }, 30000)) << "the preparation ended";
    expectNothingLeft();
    if (const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); w >= 0) ::close(w);
}

TEST_F(UpdateQuit, WhileTheSealIsChecked) {
    auto entered = std::make_shared<std::atomic<bool>>(false);
    QuitDesk& desk = start({.adjust = [entered](update::UpdateSystem::Options& o) {
        o.sealCheck = [entered](const fs::path& running, const fs::path& bundle, const std::atomic<bool>& stop) {
            entered->store(true);
            stop.wait(false);
            return update::BundleImageTools::checkSealBlocking(running, bundle, stop);
        };
    }});
    desk.installNow();
    ASSERT_TRUE(desk.wait([&] { return entered->load(); }));
    EXPECT_EQ(desk.step(), DP::verifyingSignature);
    EXPECT_EQ(attachFolders().size(), 1u) << "the image is attached";
    EXPECT_EQ(mounts().size(), bundle::fuseAvailable() ? 1u : 0u);
    quit();
    expectNothingLeft();
}

// Prepared for the quit, but the program goes away without its quit handler (killed by the session, the
// loop ended by itself): nobody hands the update over, so it is released.
TEST_F(UpdateQuit, PreparedButNeverHandedOver) {
    QuitDesk& desk = start();
    desk.installOnQuit();
    ASSERT_TRUE(desk.wait([&] { return desk.preparedForQuit(); }));
    EXPECT_EQ(attachFolders().size(), 1u);
    quit();
    expectNothingLeft();
}

// Handed over at the quit: the mount and the image are the helper's (the desk detaches as the helper would;
// the image file stays, as the helper leaves it).
TEST_F(UpdateQuit, HandedOverAtTheQuitIsLeftToTheHelper) {
    QuitDesk& desk = start();
    desk.installOnQuit();
    ASSERT_TRUE(desk.wait([&] { return desk.preparedForQuit(); }));
    desk.quitHandler();
    ASSERT_TRUE(desk.wait([&] { return desk.helperStarted(); }, 10000));
    quit();
    EXPECT_EQ(images().size(), 1u) << "the program released what it had handed over";
}

// The quit handler cannot start the helper: its clean-up task has no chance to run before the program ends.
TEST_F(UpdateQuit, PreparedAndTheHelperCannotStart) {
    QuitDesk& desk = start();
    desk.removeTheHelper();
    desk.installOnQuit();
    ASSERT_TRUE(desk.wait([&] { return desk.preparedForQuit(); }));
    desk.quitHandler();
    quit();
    expectNothingLeft();
}

// Later on a prepared update, and the program quits before its clean-up task has run.
TEST_F(UpdateQuit, QuittingRightAfterLaterOnAPreparedUpdate) {
    QuitDesk& desk = start();
    desk.installOnQuit();
    ASSERT_TRUE(desk.wait([&] { return desk.preparedForQuit(); }));
    desk.later();
    quit();
    expectNothingLeft();
}

}  // namespace
}  // namespace halvane::ui::testing
