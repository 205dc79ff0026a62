#pragma once
// The popover's card for one display: thumbnail, name, status pills and percent; the brightness slider with
// the dim caption, or the notice of a display without a brightness path; the section-dimming options where
// the card offers them itself (a single display, a very wide one); and the disclosure row with its options
// panel (OptionsPanel), which holds the section options of the other displays.
//
// The card draws a DisplayCardView (ui/models/DisplayCardModel.hpp) and changes nothing itself: the
// slider's whole values go out through the callback, the options' changes through the popover's
// CardOptionsHost. The card keeps its own `expanded` state, its options' working copies and its section
// options' state for as long as its display stays listed (the popover reuses the card).
//
// A display that leaves the list: the popover calls detach(), which ends a drag in progress without
// further reports, drops the callback and disconnects the options, then deletes the card later (never
// inside its own handler); its panel goes with it.

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "display/DisplayState.hpp"
#include "ui/Theme.hpp"
#include "ui/models/DisplayCardModel.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace halvane::ui {

class BrightnessSlider;
class CardOptionsHost;
class DisclosureRow;
class DisplayThumbnail;
class GlassCard;
class OptionsPanel;
class PercentReadout;
class SectionDimOptions;
class SectionOptionsModel;
class SymbolIcon;
class TextLine;
class WrappedText;

class DisplayCard : public QWidget {
public:
    using OnBrightnessChange = std::function<void(display::DisplayID, int level)>;

    // Without `options` the card has neither options panel nor section options.
    DisplayCard(display::DisplayID id, OnBrightnessChange onBrightnessChange, CardOptionsHost* options = nullptr,
                QWidget* parent = nullptr);
    ~DisplayCard() override;

    display::DisplayID displayID() const { return id_; }
    // Draws the display as listed now: the card's view, and its options from the host's stored values.
    void setInput(const DisplayCardInput& input);
    void setView(const DisplayCardView& view);
    const DisplayCardView& view() const { return view_; }
    void detach();
    bool isExpanded() const;

    BrightnessSlider* slider() const { return slider_; }
    DisclosureRow* disclosure() const { return disclosure_; }
    QString nameShown() const;
    QStringList pillTexts() const;
    QString percentText() const;
    bool captionShown() const { return captionVisible_; }
    QString noticeText() const;

    // Called after the card's height changed by its own controls (its panel opened or closed, its
    // section rows shown or hidden), for the window to fit it.
    void setOnHeightChange(std::function<void()> onHeightChange) { onHeightChange_ = std::move(onHeightChange); }

    // The options (null without a host).
    OptionsPanel* optionsPanel() const { return panel_; }
    // The section options shown in the card itself, and those in its panel.
    SectionDimOptions* cardSections() const { return cardSections_; }
    SectionDimOptions* panelSections() const { return panelSections_; }
    bool showsSectionsInCard() const;
    // The card's controls in visual order, hidden ones included (Tab skips those).
    std::vector<QWidget*> focusChain() const;

private:
    void rebuildPills();
    void setCaptionVisible(bool visible);
    void setExpanded(bool expanded);
    void showOptions();
    void refreshSections();

    display::DisplayID id_;
    OnBrightnessChange onBrightnessChange_;
    std::function<void()> onHeightChange_;
    DisplayCardView view_;
    bool firstView_ = true;
    bool captionVisible_ = false;
    Appearance pillsAppearance_ = Appearance::dark;
    CardOptionsHost* options_ = nullptr;
    std::optional<DisplayCardInput> input_;
    std::unique_ptr<SectionOptionsModel> sections_;

    GlassCard* card_ = nullptr;
    DisplayThumbnail* thumbnail_ = nullptr;
    TextLine* name_ = nullptr;
    QHBoxLayout* pillRow_ = nullptr;
    QWidget* pillHolder_ = nullptr;
    PercentReadout* percent_ = nullptr;
    BrightnessSlider* slider_ = nullptr;
    QWidget* caption_ = nullptr;
    TextLine* captionText_ = nullptr;
    SymbolIcon* captionIcon_ = nullptr;
    QWidget* notice_ = nullptr;
    WrappedText* noticeText_ = nullptr;
    QWidget* cardSectionsHolder_ = nullptr;
    SectionDimOptions* cardSections_ = nullptr;
    SectionDimOptions* panelSections_ = nullptr;
    DisclosureRow* disclosure_ = nullptr;
    OptionsPanel* panel_ = nullptr;
};

}  // namespace halvane::ui
