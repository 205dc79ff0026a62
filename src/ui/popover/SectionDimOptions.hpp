#pragma once
// The section-dimming block of one display: a header with the symbol, "Section dimming", the ultra-wide
// subtitle and the switch; under the switch, while no compositing manager runs, a line saying that section
// dimming needs one (the switch stays usable: the setting is kept for when one runs); and, while the switch
// is on, the layout and follow choices, the level of the dimmed sections with its slider, and a footnote.
//
// The rules are SectionOptionsModel's: the widget fills its view state from the store the first time it
// comes on screen, shows the model's view with the controls' signals blocked, and hands only the user's
// changes to the model (state, then store, then one notice each). The model may be shared by two blocks of
// one card (in the card, or in its options panel); `changed` tells the owner to show the change in both
// (`byUser`: the user's change, which may change the block's height). The owner loads the model (appear())
// as it puts a block on screen, so the block's height is known before the window is fitted.

#include <QWidget>

#include <functional>
#include <vector>

namespace halvane::ui {

class ChoiceMenu;
class KitSlider;
class SectionOptionsModel;
class SymbolIcon;
class TextLine;
class SwitchToggle;
class WrappedText;

class SectionDimOptions : public QWidget {
public:
    SectionDimOptions(SectionOptionsModel& model, std::function<bool()> compositorRunning,
                      std::function<void(bool byUser)> changed, QWidget* parent = nullptr);

    // Shows the model's state (signals blocked).
    void refresh();

    SwitchToggle* enabledSwitch() const { return switch_; }
    ChoiceMenu* layoutMenu() const { return layout_; }
    ChoiceMenu* followMenu() const { return follow_; }
    KitSlider* levelSlider() const { return level_; }
    // What the block shows, as a person reads it (tests).
    QString subtitle() const;
    QString levelText() const;
    QString compositorNotice() const;
    // Its controls in visual order.
    std::vector<QWidget*> focusChain() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void userChanged();

    SectionOptionsModel& model_;
    std::function<bool()> compositorRunning_;
    std::function<void(bool byUser)> changed_;

    SymbolIcon* icon_ = nullptr;
    TextLine* subtitle_ = nullptr;
    SwitchToggle* switch_ = nullptr;
    WrappedText* notice_ = nullptr;
    QWidget* rows_ = nullptr;
    ChoiceMenu* layout_ = nullptr;
    ChoiceMenu* follow_ = nullptr;
    TextLine* levelText_ = nullptr;
    KitSlider* level_ = nullptr;
};

}  // namespace halvane::ui
