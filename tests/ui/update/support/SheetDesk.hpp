#pragma once
// The update sheet's tests run against the release server on loopback (HTTPS, its throw-away authority
// trusted only by this client) with the program's real update pipeline: a sealed 1.0 bundle in a
// temporary folder (its update helper a small script that records how it was started), a sealed 99.0
// bundle served as a SquashFS image, the real download, checksum, attach and seal check. The runtime's
// main strand runs on the Qt loop; a plain window stands in for the settings window the sheet is bound
// over. Waits are bounded and real-time only where the network or the image tool is involved.
//
// The destructor is the program going away, in the program's order: the windows go, the runtime shuts down
// (every task still suspended ends: a preparation under way stops and releases what it made), then the
// update system (it releases a prepared update nobody handed over), the HTTP backend and the loop.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bundle/support/StubBundle.hpp"
#include "platform/linux/CurlHttp.hpp"
#include "platform/linux/QtMainLoop.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/RealRuntime.hpp"
#include "settings/SettingsStore.hpp"
#include "support/TempFolder.hpp"
#include "ui/update/UpdateSheet.hpp"
#include "ui/update/UpdateSheetBinding.hpp"
#include "update/UpdateSystem.hpp"
#include "update/support/RealBundles.hpp"
#include "update/support/ReleaseServer.hpp"

namespace halvane::ui::testing {

class RecordingTerminal final : public TerminalLauncher {
public:
    bool startTerminal() override {
        ++started;
        return available;
    }
    int started = 0;
    bool available = true;
};

class RecordingUrls final : public UrlOpener {
public:
    bool open(const std::string& address) override {
        opened.push_back(address);
        return true;
    }
    std::vector<std::string> opened;
};

class SheetDesk : public ::testing::Test {
public:
    struct Setup {
        // The machine's temporary folder ($TMPDIR, which holds the private folder of updates); by default
        // one inside the desk's own folder. A test that looks at what the program left behind once the desk
        // is gone gives one that outlives it.
        std::optional<std::filesystem::path> tmpdir;
        // Changes the update system's options before it is made (hooks that hold a step open).
        std::function<void(update::UpdateSystem::Options&)> adjust;
    };

protected:
    static constexpr const char* kOffered = "99.0";

    SheetDesk();
    explicit SheetDesk(Setup setup);
    ~SheetDesk() override;

    // Publishes the 99.0 release (with `notes`; a wrong digest when `badDigest`).
    void publish(std::optional<std::string> notes = std::string("# Halvane 99\n- faster\n"), bool badDigest = false,
                 std::string version = kOffered);
    // From now on the image is served up to its first kilobyte, then the server waits: a preparation
    // stays in its download.
    void stallTheImage();
    // A manual check that finds the offer; the coordinator is then available and the sheet presented.
    void offer();
    // Shows the stand-in settings window (the sheet follows when presented).
    void showWindow();
    UpdateSheet* sheet() const { return binding_->sheet(); }
    // Waits (bounded, real time) until `done` holds, running the loop.
    static bool waitFor(const std::function<bool()>& done, int ms = 60000);
    // Runs what the main strand holds now (deliveries the coordinator receives on it).
    void flush();
    // The helper's starts so far, one argument line each.
    std::vector<std::string> helperStarts() const;
    // Makes a binding over the window with another installation kind (the first one goes).
    void rebind(update::InstallationKind kind);
    // The widget under the sheet whose accessible name is `name` and that is visible.
    template <class W = QWidget>
    W* named(const QString& name) const {
        if (!sheet()) return nullptr;
        for (QWidget* child : sheet()->findChildren<QWidget*>()) {
            W* w = dynamic_cast<W*>(child);
            if (w && w->accessibleName() == name && w->isVisibleTo(sheet())) return w;
        }
        return nullptr;
    }
    // The sheet's widgets of class W, in creation order (the kit's classes carry no meta-object: cast each).
    template <class W>
    std::vector<W*> all() const {
        std::vector<W*> out;
        if (!sheet()) return out;
        for (QWidget* child : sheet()->findChildren<QWidget*>()) {
            if (W* w = dynamic_cast<W*>(child)) out.push_back(w);
        }
        return out;
    }
    update::UpdateCoordinator& coordinator() { return updates_->coordinator(); }
    update::UpdatePhase::Kind phase() { return coordinator().phase.get().kind; }

    halvane::testing::TempFolder tmp_{"halvane-sheet"};
    std::filesystem::path runFolder_ = tmp_.path() / "run";
    std::unique_ptr<halvane::testing::ScopedEnv> tmpdirEnv_;
    std::unique_ptr<halvane::testing::ScopedEnv> runtimeEnv_;
    std::filesystem::path key_;
    std::filesystem::path installed_ = tmp_.path() / "Applications/Halvane.app";
    std::filesystem::path helperReport_ = tmp_.path() / "helper-starts.txt";
    halvane::testing::ReleaseServer server_;
    rt::RealRuntime runtime_;
    std::unique_ptr<platform::QtMainLoop> loop_;
    platform::CurlHttp http_{platform::CurlHttp::Options{server_.https().caFile(), "Halvane-test"}};
    std::unique_ptr<rt::DefaultsStore> defaults_ = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings_{*defaults_};
    std::unique_ptr<update::UpdateSystem> updates_;
    int exits_ = 0;
    int windowCloses_ = 0;
    RecordingTerminal terminal_;
    RecordingUrls urls_;
    std::unique_ptr<QWidget> window_;
    UpdateSheetBinding* binding_ = nullptr;
};

}  // namespace halvane::ui::testing
