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
// Motion (ui/models/DisplayCardModel): the options panel opens and closes in 0.16 s (the chevron turns, the
// panel fades and slides in from the top edge, the card grows and shrinks with it) and the dim caption
// fades in and out in 0.18 s, on the ease-in-out curve, in frames of the runtime's clock on its main
// strand; once nothing moves the frames stop and nothing more is drawn. A card without a clock changes at
// once. The first view of a card shows its caption as it stands, without a fade.
//
// A display that leaves the list: the popover calls detach(), which ends a drag in progress without
// further reports, drops the callback and disconnects the options, then deletes the card later (never
// inside its own handler); its panel goes with it.

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "display/DisplayState.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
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
class PanelReveal;
class PercentReadout;
class SectionDimOptions;
class SectionOptionsModel;
class SymbolIcon;
class TextLine;
class WrappedText;

class DisplayCard : public QWidget {
public:
    using OnBrightnessChange = std::function<void(display::DisplayID, int level)>;

    // One frame of the card's motion.
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    // Without `options` the card has neither options panel nor section options; without `clock` it does
    // not move (every change shows at once).
    DisplayCard(display::DisplayID id, OnBrightnessChange onBrightnessChange, CardOptionsHost* options = nullptr,
                rt::Runtime* clock = nullptr, QWidget* parent = nullptr);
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
    // How the caption stands now: 0 (invisible) to 1.
    double captionOpacity() const { return captionOpacity_; }
    // How far the options panel stands open: 0 to 1 (the panel is on screen above 0).
    double panelOpening() const;
    // Whether the card draws frames of its motion now.
    bool isMoving() const { return frames_.isActive(); }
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
    void startFrames();
    // Draws the motion as it stands now; stops the frames once nothing moves.
    void frame();
    void showOptions();
    void refreshSections();

    display::DisplayID id_;
    OnBrightnessChange onBrightnessChange_;
    std::function<void()> onHeightChange_;
    DisplayCardView view_;
    bool firstView_ = true;
    bool captionVisible_ = false;
    double captionOpacity_ = 0;
    rt::Runtime* clock_ = nullptr;
    EasedFlag captionMotion_{kCaptionFade, false};
    EasedFlag expandMotion_{kExpandDuration, false};
    rt::Timer frames_;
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
    PanelReveal* reveal_ = nullptr;  // the panel's room in the card, as far as it stands open
};

}  // namespace halvane::ui
