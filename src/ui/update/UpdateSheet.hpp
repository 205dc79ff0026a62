#pragma once
// The update sheet: a window-modal dialog, fixed at 540 × 480, over the settings window. It shows the
// installed and the offered version, the release notes, the progress of preparing the update or its
// failure, and the controls that install, defer or skip it (ui/models/UpdateSheetModel says what, by
// phase and installation kind). It keeps no state of its own beyond the one click guard: everything is
// read again from the coordinator, its checker and the downloader whenever one of them publishes.
//
// - Header: the sun glyph; the title; the version chips (the installed one, an arrow, the offered one) or
//   the line "Halvane <installed>".
// - Content: the release-notes card (scrolling; the empty state when there are none), the preparing
//   view (headline, percentage while downloading, progress bar, four phase chips) or the error view
//   ("Couldn't prepare the update" and the coordinator's message, wrapped).
// - Footer: "Skip This Version", then the secondary controls and the primary button.
// - Keys: Return and Enter press the focused button ("Later", "On Quit", "Skip This Version", a link of the
//   notes); with no button focused they press the primary button when it is enabled (ui/ReturnKeys).
//   The sheet opens with the focus on the primary button (on "Later" or "Close" when it is disabled).
//   Escape runs "Later" or "Close" where the phase offers one, else dismisses the sheet. Tab walks the
//   notes' links, then the footer.
// - "Install and Relaunch", "On Quit" and "Try Again" start the coordinator's task and are disabled from
//   the click until the phase changes (or the task ends without a change), so a double click starts one.
// - "Copy Command & Open Terminal" (package installations) puts the upgrade command on the clipboard,
//   starts the desktop's terminal without any command, and closes the sheet, also when no terminal
//   starts. Nothing is ever run for the user.
// - Any dismissal (a control, Escape, the window manager's close) sets the coordinator's
//   isSheetPresented to false. Hiding the sheet because its window was closed is no dismissal.
//
// Main thread only (the Qt main thread carries the main strand).

#include <QDialog>
#include <QPointer>

#include <array>
#include <memory>

#include "runtime/Subscription.hpp"
#include "ui/models/UpdateSheetModel.hpp"
#include "ui/update/UpdateSheetServices.hpp"

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace halvane::ui {

class SheetCapsuleButton;
class GradientProgressBar;
class SheetLinkButton;
class PhaseChip;
class SheetLabel;
class ReleaseNotesView;
class VersionChip;

class UpdateSheet : public QDialog {
public:
    static constexpr int kWidth = 540;
    static constexpr int kHeight = 480;

    UpdateSheet(UpdateSheetServices services, QWidget* parent);
    ~UpdateSheet() override;

    // Reads everything again and shows it (called on every published change).
    void refresh();
    const UpdateSheetView& view() const { return view_; }

    // Pieces for tests and renders.
    GradientProgressBar* progressBar() const { return bar_; }
    ReleaseNotesView* notesView() const { return notes_; }
    SheetCapsuleButton* primaryButton() const { return primary_; }
    // Closes the sheet without dismissing it (its window is going away).
    void hideWithWindow();

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    struct ClickGuard {
        bool waiting = false;
    };
    void buildHeader(QVBoxLayout* column);
    void buildContent(QVBoxLayout* column);
    void buildFooter(QVBoxLayout* column);
    void run(SheetControl control);
    void startInstall(bool now);
    void dismiss();
    void updateTabOrder();

    UpdateSheetServices services_;
    rt::SubscriptionBag subscriptions_;
    std::shared_ptr<ClickGuard> guard_ = std::make_shared<ClickGuard>();
    update::UpdatePhase::Kind lastPhase_ = update::UpdatePhase::Kind::idle;
    UpdateSheetView view_;
    bool dismissing_ = false;
    bool hidingWithWindow_ = false;
    std::optional<std::string> notesShown_;

    SheetLabel* title_ = nullptr;
    QWidget* chipsRow_ = nullptr;
    VersionChip* fromChip_ = nullptr;
    VersionChip* toChip_ = nullptr;
    SheetLabel* installedLine_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QWidget* notesCard_ = nullptr;
    QScrollArea* notesScroll_ = nullptr;
    ReleaseNotesView* notes_ = nullptr;
    QWidget* emptyNotes_ = nullptr;
    QWidget* preparing_ = nullptr;
    SheetLabel* headline_ = nullptr;
    SheetLabel* percent_ = nullptr;
    GradientProgressBar* bar_ = nullptr;
    std::array<PhaseChip*, 4> chips_{};
    QWidget* error_ = nullptr;
    QLabel* errorMessage_ = nullptr;
    SheetLinkButton* skip_ = nullptr;
    std::array<SheetCapsuleButton*, 2> secondary_{};
    SheetCapsuleButton* primary_ = nullptr;
};

}  // namespace halvane::ui
