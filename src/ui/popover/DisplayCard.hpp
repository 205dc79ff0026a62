#pragma once
// The popover's card for one display: thumbnail, name, status pills and percent; the brightness slider with
// the dim caption, or the notice of a display without a brightness path; and the disclosure row (its
// options panel comes with a later view and is empty until then).
//
// The card draws a DisplayCardView (ui/models/DisplayCardModel.hpp) and changes nothing itself: the
// slider's whole values go out through the callback. The card keeps its own `expanded` state for as long
// as its display stays listed (the popover reuses the card).
//
// A display that leaves the list: the popover calls detach(), which ends a drag in progress without
// further reports and drops the callback, then deletes the card later (never inside its own handler).

#include <QWidget>

#include <functional>

#include "display/DisplayState.hpp"
#include "ui/models/DisplayCardModel.hpp"

class QHBoxLayout;
class QVBoxLayout;

namespace halvane::ui {

class BrightnessSlider;
class DisclosureRow;
class DisplayThumbnail;
class GlassCard;
class PercentReadout;
class SymbolIcon;
class TextLine;
class WrappedText;

class DisplayCard : public QWidget {
public:
    using OnBrightnessChange = std::function<void(display::DisplayID, int level)>;

    DisplayCard(display::DisplayID id, OnBrightnessChange onBrightnessChange, QWidget* parent = nullptr);

    display::DisplayID displayID() const { return id_; }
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

private:
    void rebuildPills();
    void setCaptionVisible(bool visible);

    display::DisplayID id_;
    OnBrightnessChange onBrightnessChange_;
    DisplayCardView view_;
    bool firstView_ = true;
    bool captionVisible_ = false;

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
    DisclosureRow* disclosure_ = nullptr;
    QWidget* panel_ = nullptr;
};

}  // namespace halvane::ui
