/*
 * Builds the world the update sheet tests run in: a sealed 1.0 bundle whose helper script appends
 * its arguments to a report file, TMPDIR and XDG_RUNTIME_DIR pointed into the desk's temporary
 * folder, the update system wired to the loopback release server, and a plain window with a sheet
 * binding over it. Tests publish a release, ask for an offer and show the window, while flush and
 * waitFor run the Qt loop that carries the main strand. The destructor first detaches every mount
 * the recording helper was handed, then tears the rest down in order.
 */
#include "ui/update/support/SheetDesk.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "bundle/BundleSeal.hpp"
#include "runtime/Task.hpp"

namespace halvane::ui::testing {

namespace fs = std::filesystem;
namespace ht = halvane::testing;

namespace {

// A sealed bundle of `version`: the real image tool, and an update helper that records its start.
void makeBundle(const fs::path& bundle, const std::string& version, const fs::path& key, const fs::path& report) {
    ht::writeInfoPlist(bundle, version);
    ht::writeText(bundle / "Contents/MacOS/Halvane", "#!/bin/sh\nexit 0\n", 0755);
    // Each start appends its argument line to the report, inside single quotes, which helperStarts
    // reads back and the destructor parses for mount points.
    ht::writeText(bundle / "Contents/Helpers/HalvaneUpdater", "#!/bin/sh\necho \"$@\" >> '" + report.string() + "'\n", 0755);
    // The real image tool goes inside the bundle so that attach and detach run through it.
    ht::copyExecutable(HALVANE_IMAGE_TOOL, bundle / "Contents/Helpers/halvane-image");
    // Sealing comes last so the seal covers every file written above.
    ht::seal(bundle, key, "TEAMTEST");
}

// The flag is shared rather than borrowed so it outlives a destructor wait that times out while
// the detach is still running.
rt::Task<void> detachTask(update::UpdateImageTools& tools, fs::path mountPoint, std::shared_ptr<bool> done) {
    co_await tools.detach(std::move(mountPoint));
    *done = true;
}

}  // namespace

// Default setup: TMPDIR inside the desk's own folder and no changes to the options.
SheetDesk::SheetDesk() : SheetDesk(Setup{}) {}

SheetDesk::SheetDesk(Setup setup) {
    // The runtime folder is made owner-only, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    fs::create_directories(runFolder_);
    ::chmod(runFolder_.c_str(), 0700);
    // TMPDIR is set before the update system is made, so the private folder of updates is created
    // under it.
    tmpdirEnv_ = std::make_unique<ht::ScopedEnv>("TMPDIR", setup.tmpdir.value_or(tmp_.path()).string());
    runtimeEnv_ = std::make_unique<ht::ScopedEnv>("XDG_RUNTIME_DIR", runFolder_.string());
    // One key seals the installed bundle and every published release, so releases pass the seal
    // check against the installed bundle.
    key_ = ht::makeKey(tmp_.path());
    makeBundle(installed_, "1.0", key_, helperReport_);
    loop_ = std::make_unique<platform::QtMainLoop>(runtime_);
    update::UpdateSystem::Options options{.runtime = runtime_, .http = http_, .settings = settings_, .bundlePath = installed_};
    options.installedVersion = [] { return std::string("1.0"); };
    options.manifestURL = [url = server_.manifestUrl()] { return url; };
    // Closing windows and exiting are only counted, so tests can assert that they were asked for
    // without the process ending.
    options.closeVisibleWindows = [this] { ++windowCloses_; };
    options.exitProcess = [this](int) { ++exits_; };
    // The adjust hook runs last, so it can replace any option set above.
    if (setup.adjust) setup.adjust(options);
    updates_ = update::UpdateSystem::make(std::move(options));
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(QStringLiteral("Halvane Settings"));
    window_->resize(720, 560);
    rebind(update::InstallationKind::appBundle);
}

SheetDesk::~SheetDesk() {
    // An update handed to the (recording) helper stays attached: detach it as the helper would.
    for (const std::string& line : helperStarts()) {
        std::istringstream words(line);
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);
        // A line such as "--mount-point /p/image-1 --x" yields a detach of /p/image-1, and every
        // "--mount-point" followed by a value is taken.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] != "--mount-point") continue;
            auto done = std::make_shared<bool>(false);
            rt::spawn(runtime_.mainStrand(), detachTask(updates_->imageTools(), args[i + 1], done));
            waitFor([&] { return *done; }, 30000);
        }
    }
    window_.reset();
    // Widgets scheduled with deleteLater are deleted now, while the runtime they may post to still
    // runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    runtime_.shutdown();
    updates_.reset();
    loop_.reset();
}

void SheetDesk::rebind(update::InstallationKind kind) {
    // Deleting a null pointer does nothing, so the first call from the constructor is fine.
    delete binding_;
    binding_ = new UpdateSheetBinding(window_.get(), UpdateSheetServices{
                                                         .runtime = runtime_,
                                                         .coordinator = updates_->sharedCoordinator(),
                                                         .downloader = updates_->downloader(),
                                                         .installationKind = kind,
                                                         .installedVersion = [] { return std::string("1.0"); },
                                                         .terminal = &terminal_,
                                                         .urls = &urls_,
                                                     });
}

void SheetDesk::publish(std::optional<std::string> notes, bool badDigest, std::string version) {
    // Hashing the version gives each version its own folder and image, and an existing one is
    // reused, so publishing the same version again builds nothing.
    const std::string name = std::to_string(std::hash<std::string>{}(version));
    const fs::path release = tmp_.path() / ("release-" + name);
    // The release bundle's helper reports to a separate file, so its starts never mix with the
    // installed helper's report.
    if (!fs::exists(release)) makeBundle(release / "Halvane.app", version, key_, tmp_.path() / "unused.txt");
    const fs::path image = tmp_.path() / ("Halvane-" + name + ".sqfs");
    if (!fs::exists(image)) ht::makeImage(release, image);
    ht::ReleaseServer::Release r{.version = version, .image = ht::fileBytes(image), .notes = std::move(notes)};
    // A digest of the right length (64 hex characters) replaces the image's own digest.
    if (badDigest) r.sha256 = std::string(64, '0');
    server_.publish(r);
}

void SheetDesk::stallTheImage() {
    // Uses the same name as publish for kOffered, so publish must have built that image before
    // this reads it.
    const std::string name = std::to_string(std::hash<std::string>{}(std::string(kOffered)));
    ht::HttpsServer::Route route;
    route.body = ht::fileBytes(tmp_.path() / ("Halvane-" + name + ".sqfs"));
    route.fault = ht::HttpsServer::Fault::stallAfterHeaders;
    route.stallAfterBytes = 1024;
    server_.https().setRoute(ht::ReleaseServer::imagePath(kOffered), route);
}

void SheetDesk::offer() {
    // A manual check spawned on the main strand, then a wait of up to the default 60 seconds for
    // the coordinator to reach available.
    rt::spawn(runtime_.mainStrand(), updates_->checker().checkNow(true));
    ASSERT_TRUE(waitFor([&] { return phase() == update::UpdatePhase::Kind::available; })) << "no offer";
}

void SheetDesk::showWindow() {
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QApplication::setActiveWindow(window_.get());
    // Stops waiting either when the sheet exists or when the coordinator is not presenting it, so
    // an unpresented sheet costs no 5-second wait.
    waitFor([&] { return sheet() != nullptr || !coordinator().isSheetPresented.get(); }, 5000);
    if (sheet()) {
        QApplication::setActiveWindow(sheet());
        sheet()->setFocus();
    }
}

void SheetDesk::flush() {
    // Once the marker posted after them has run, the deliveries already queued on the main strand
    // have had their turn.
    auto ran = std::make_shared<bool>(false);
    runtime_.mainStrand().post([ran] { *ran = true; });
    waitFor([&] { return *ran; }, 5000);
}

// qWaitFor processes events while it polls, which is what lets the main strand run during the
// wait; it returns false on timeout.
bool SheetDesk::waitFor(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

std::vector<std::string> SheetDesk::helperStarts() const {
    std::vector<std::string> out;
    std::ifstream in(helperReport_);
    // Empty lines are skipped, and a report that does not exist yet yields no starts.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

}  // namespace halvane::ui::testing
