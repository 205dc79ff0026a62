// Renders of the update sheet for a person to look at (<build>/tests/renders/update/; docs/ keeps copies):
// each phase in dark and light. The phases are set on the coordinator's and the downloader's published
// values as the pipeline would publish them.

#include <QDir>
#include <QImage>

#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/update/UpdateSheetParts.hpp"
#include "ui/update/support/SheetDesk.hpp"

namespace halvane::ui::testing {
namespace {

using update::UpdatePhase;
using DP = update::UpdateDownloader::Phase;

// Drives the sheet straight into each phase by setting the coordinator's and downloader's
// published values, with no download, and saves one render per phase and appearance.
class UpdateSheetRender : public SheetDesk {
protected:
    // Sets dark again after each test, so the next test starts dark whatever appearance the loop
    // ended on.
    void TearDown() override { setAppearance(Appearance::dark); }

    // An offer of 1.5.0 over an installed 1.4.2; nullopt notes give the layout without release
    // notes.
    static update::AvailableUpdate offerOf(std::optional<std::string> notes) {
        update::AvailableUpdate u;
        u.manifest.version = "1.5.0";
        u.installedVersion = "1.4.2";
        u.releaseNotesMarkdown = std::move(notes);
        return u;
    }
    static std::string notes() {
        // Covers headings, bold, both '-' and '*' list items, a link and inline code.
        return "# What's new in 1.5\n"
               "Halvane now keeps **every** display in step after the machine wakes.\n"
               "\n"
               "## Improvements\n"
               "- Faster DDC/CI writes on monitors that answer slowly\n"
               "- The popover remembers its scroll position\n"
               "* Read the [release announcement](https://example.org/halvane/1.5) for details\n"
               "\n"
               "## Fixes\n"
               "- A display unplugged while dimming no longer stays dark when it comes back\n"
               "- `halvane --sim` starts without a session bus\n";
    }
    void present(UpdatePhase phase, std::optional<update::AvailableUpdate> checkerOffer, DP downloaderPhase = DP::idle,
                 double progress = 0) {
        // The checker's offer is set first and flushed, so the coordinator has received it before
        // its phase is set below.
        updates_->checker().available.set(checkerOffer);
        flush();  // the coordinator has taken the offer in
        coordinator().phase.set(std::move(phase));
        updates_->downloader().progress.set(progress);
        updates_->downloader().phase.set(downloaderPhase);
        coordinator().isSheetPresented.set(true);
        if (!window_->isVisible()) showWindow();
        // The wait's result is ignored; save's assertion catches a sheet that never appeared.
        waitFor([&] { return sheet() != nullptr; }, 5000);
    }
    void save(const QString& name) {
        ASSERT_NE(sheet(), nullptr);
        // Moves the progress bar's animation to its end, so each render shows the bar's final
        // state rather than a frame taken mid-animation.
        sheet()->progressBar()->animation().setCurrentTime(GradientProgressBar::kAnimationMs);
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        // Lets the cleared focus and the animation's last frame be painted before the sheet is
        // grabbed.
        QCoreApplication::processEvents();
        // For example, "available" in light is saved as "update-sheet-available-light".
        const QString file = "update-sheet-" + name + (isDark() ? "-dark" : "-light");
        ASSERT_TRUE(fakes::saveRender(*sheet(), "update", file)) << file.toStdString();
    }
};

TEST_F(UpdateSheetRender, EveryPhaseInDarkAndLight) {
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        const auto withNotes = offerOf(notes());
        present(UpdatePhase::available(withNotes), withNotes);
        save("available");
        present(UpdatePhase::available(offerOf(std::nullopt)), offerOf(std::nullopt));
        save("available-nonotes");
        present(UpdatePhase::preparing(withNotes), withNotes, DP::downloading, 0.4567);
        // 0.4567 is shown as "45%", so the percentage is truncated rather than rounded up to 46.
        EXPECT_EQ(sheet()->view().percentage, std::optional<std::string>("45%"));
        save("downloading");
        present(UpdatePhase::preparing(withNotes), withNotes, DP::mounting, 1);
        save("mounting");
        present(UpdatePhase::failed("Downloaded file didn't match the expected checksum. The update may be corrupted.", withNotes),
                withNotes, DP::failed, 1);
        save("failed");
        present(UpdatePhase::installing(), withNotes, DP::ready, 1);
        save("installing");
        // Idle with no offer from the checker renders the up-to-date state.
        present(UpdatePhase::idle(), std::nullopt);
        save("uptodate");
        // Withdraws the sheet, so the next appearance's first present sets isSheetPresented from
        // false to true again.
        coordinator().isSheetPresented.set(false);
    }
}

}  // namespace
}  // namespace halvane::ui::testing
