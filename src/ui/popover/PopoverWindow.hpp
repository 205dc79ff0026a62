#pragma once
// The popover: a frameless, always-on-top tool window 380 wide that never shows in the task bar or pager.
// One column of cards over the backdrop, inset 14, 12 apart, each child present only while its condition
// holds (ui/models/HintsModel columnChildren): the header; the accessibility banner; the update banner
// (while the update coordinator's phase carries an update; a click opens the settings window and presents
// the update sheet); the preset card; the
// ambient hint; the display list (the empty-displays card when there is no display, else the master card
// when two or more displays are controllable, then one card per listed display); the preset time-out card;
// the lux chip; the focus-dimming and attention-dimming sections; the action row. Its height follows the
// column up to the available height of its screen; above that the column scrolls.
//
// The widget tree is built once and kept between showings; display cards live in a map by display ID and
// are created, reused, reordered and deleted (later, never inside their own handlers) to follow the list.
// It redraws from the view model's published values (displays, dim snapshots, preset), the pointer's
// display, the ambient-light sensor and the focused-window tracker's permission. Each showing runs the
// appearance action (PopoverController::appeared) before the column is laid out. Every value shown in a
// control is set with the control's signals blocked: only the user's input reaches an action.
//
// It closes on Escape, before the settings window opens, and by itself when the user works elsewhere
// (ui/models/PopoverDismissal): when another window, of this program or another, takes the focus, and on
// a button press outside it, its menus and the tray icon (presses on the program's own windows through
// Qt, presses delivered to other programs through the input monitor's global monitor, held only while
// it is shown). A click on the tray icon toggles it, never closing and reopening it.
//
// Main thread only (the Qt main thread carries the main strand).

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

#include "platform/InputMonitor.hpp"
#include "runtime/Subscription.hpp"
#include "ui/PopoverPresenter.hpp"
#include "ui/models/HintsModel.hpp"
#include "ui/models/PopoverDismissal.hpp"
#include "ui/popover/PopoverController.hpp"
#include "ui/popover/PopoverServices.hpp"

class QScrollArea;
class QVBoxLayout;

namespace halvane::ui {

class AccessibilityBanner;
class ActionRow;
class AmbientHint;
class AttentionDimSection;
class CardOptionsHost;
class DisplayCard;
class EmptyDisplaysCard;
class FocusDimSection;
class HeroHeader;
class MasterBrightnessCard;
class PresetCard;
class PresetTimeoutCard;
class StatusBar;
class UpdateBanner;

class PopoverWindow : public QWidget, public PopoverPresenter {
public:
    PopoverWindow(PopoverServices services, PopoverActions actions);
    ~PopoverWindow() override;

    // PopoverPresenter
    void toggle(std::optional<QRect> anchor) override;
    void showAtPointer() override;
    void hide() override;
    bool isShown() const override;

    // Shows it where `anchor` or the pointer says (also used by toggle and showAtPointer).
    void present(std::optional<QRect> anchor);

    // The cards in column order, for tests and renders.
    std::vector<DisplayCard*> cards() const;
    DisplayCard* card(display::DisplayID id) const;
    MasterBrightnessCard* masterCard() const { return master_; }
    ActionRow* actionRow() const { return actionRow_; }
    HeroHeader* header() const { return header_; }
    AccessibilityBanner* accessibilityBanner() const { return banner_; }
    UpdateBanner* updateBanner() const { return updateBanner_; }
    PresetCard* presetCard() const { return presetCard_; }
    AmbientHint* ambientHint() const { return ambientHint_; }
    EmptyDisplaysCard* emptyDisplaysCard() const { return emptyCard_; }
    PresetTimeoutCard* presetTimeoutCard() const { return timeoutCard_; }
    StatusBar* statusBar() const { return statusBar_; }
    FocusDimSection* focusDimSection() const { return focusSection_; }
    AttentionDimSection* attentionDimSection() const { return attentionSection_; }
    // The column's children shown now, top to bottom.
    std::vector<ColumnChild> shownChildren() const { return shown_; }
    const PopoverController& controller() const { return controller_; }

    // Reads everything again and lays the column out (called on every published change).
    void refresh();
    // The height the column wants (before the screen's cap).
    int contentHeight() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void subscribe();
    void fitToScreen();
    void updateTabOrder();
    void openSettings();
    // Closed by the user working in another program (maybe on the panel that holds the tray icon).
    void closeForAnotherProgram();
    // Where a press at `global` (screen coordinates) landed.
    PopoverPress pressAt(QPoint global, QWidget* receiver) const;
    void outsidePressReported();
    void closeOwnMenus();

    PopoverController controller_;
    PopoverDismissal dismissal_;
    platform::InputMonitor::MonitorToken outsidePresses_ = platform::InputMonitor::kInvalidMonitor;
    std::unique_ptr<CardOptionsHost> options_;  // the display cards' options
    PopoverActions actions_;
    rt::SubscriptionBag subscriptions_;
    std::optional<QRect> anchor_;

    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    HeroHeader* header_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    MasterBrightnessCard* master_ = nullptr;
    ActionRow* actionRow_ = nullptr;
    AccessibilityBanner* banner_ = nullptr;
    UpdateBanner* updateBanner_ = nullptr;
    PresetCard* presetCard_ = nullptr;
    AmbientHint* ambientHint_ = nullptr;
    EmptyDisplaysCard* emptyCard_ = nullptr;
    PresetTimeoutCard* timeoutCard_ = nullptr;
    StatusBar* statusBar_ = nullptr;
    FocusDimSection* focusSection_ = nullptr;
    AttentionDimSection* attentionSection_ = nullptr;
    std::vector<ColumnChild> shown_;
    std::map<display::DisplayID, DisplayCard*> cards_;
    std::vector<display::DisplayID> order_;
};

}  // namespace halvane::ui
