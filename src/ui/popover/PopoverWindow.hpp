#pragma once
// The popover: a frameless, always-on-top tool window 380 wide that never shows in the task bar or pager.
// One column of cards over the backdrop, inset 14, 12 apart: the header, the display list (the master card
// when two or more displays are controllable, then one card per listed display) and the action row. Its
// height follows the column up to the available height of its screen; above that the column scrolls.
//
// The widget tree is built once and kept between showings; display cards live in a map by display ID and
// are created, reused, reordered and deleted (later, never inside their own handlers) to follow the list.
// It redraws from the view model's published values (displays, dim snapshots, preset) and the pointer's
// display. Each showing runs the appearance action (PopoverController::appeared).
//
// It closes on Escape, on a click outside it, when it loses activation, and before the settings window
// opens.
//
// Main thread only (the Qt main thread carries the main strand).

#include <QWidget>

#include <map>
#include <memory>
#include <optional>

#include "runtime/Subscription.hpp"
#include "ui/PopoverPresenter.hpp"
#include "ui/popover/PopoverController.hpp"
#include "ui/popover/PopoverServices.hpp"

class QScrollArea;
class QVBoxLayout;

namespace halvane::ui {

class ActionRow;
class CardOptionsHost;
class DisplayCard;
class HeroHeader;
class MasterBrightnessCard;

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

    PopoverController controller_;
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
    std::map<display::DisplayID, DisplayCard*> cards_;
    std::vector<display::DisplayID> order_;
};

}  // namespace halvane::ui
