#pragma once
// A display card's options panel and what it is built over.
//
// CardOptionsHost: one per popover. It holds the options' actions (CardOptionsActions) over the popover's
// services: the anchor and dim-floor chains (store through the display manager, sync the list, then tell
// the coordinator that the display configuration changed; dim-floor values coalesced per display while a
// chain runs, so a drag gives a bounded number of reconciles and its last value lands), the time-out
// override (stored, then the view model's change notice), the forced software path (stored, then the
// coordinator told) and the brightness-key follow flag (stored). An action for a display that has left
// the list is dropped. It also answers what the cards read while they are drawn: the stored time-outs
// and switches, the built-in test of the display server, and whether overlay windows can show now.
//
// OptionsPanel: the panel under a card's disclosure row. A divider, then by the active preset, the
// display's path and two preferences (OptionsPanelModel): the anchor switch, the dim floor with its slider
// (and the software path's note at 14 % and below), the idle time-out with "Use preset default (…)" and,
// while an override is stored, its slider; the section-dimming options after a second divider (when the
// card does not show them itself); the forced software path with its help text; the brightness-key follow
// checkbox. Stored values are shown with the controls' signals blocked: readouts show them as stored,
// sliders at their nearest end when outside their range, and nothing is written until the user moves a
// control. Main thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "display/DisplayState.hpp"
#include "settings/DimmingPreset.hpp"
#include "ui/models/CardOptionsActions.hpp"
#include "ui/models/DimFloorCoalescer.hpp"
#include "ui/models/OptionsPanelModel.hpp"
#include "ui/popover/PopoverServices.hpp"

namespace halvane::ui {

class CheckControl;
class KitSlider;
class SectionDimOptions;
class SymbolIcon;
class TextLine;
class SwitchToggle;
class WrappedText;

// What the panel shows, read afresh each time the card is drawn.
struct PanelInputs {
    display::DisplayState display;
    settings::DimmingPreset preset = settings::DimmingPreset::manual;
    double effectiveTimeout = 0;
    double presetDefaultTimeout = 0;
    std::optional<double> timeoutOverride;
    bool builtIn = false;
    bool brightnessKeysEnabled = false;
    bool softwareDimmingEnabled = true;
    bool cardSurfacesSectionOptions = false;
};

class CardOptionsHost {
public:
    explicit CardOptionsHost(const PopoverServices& services);
    ~CardOptionsHost();
    CardOptionsHost(const CardOptionsHost&) = delete;
    CardOptionsHost& operator=(const CardOptionsHost&) = delete;

    CardOptionsActions& actions() { return *actions_; }
    settings::SettingsStore& store() const;
    // Edits of the preferences file made outside the program taken in so far (the view model's count).
    std::uint64_t outsideEdits() const;
    bool listed(display::DisplayID display) const;
    bool isBuiltin(display::DisplayID display) const;
    // Whether overlay windows can show now (a compositing manager runs).
    bool overlaysShow() const;
    void postSectionChanged();
    // The panel's inputs for a display as listed now, under `preset`.
    PanelInputs inputs(const display::DisplayState& display, settings::DimmingPreset preset, bool cardSurfacesSectionOptions) const;

private:
    PopoverServices services_;
    std::unique_ptr<DimFloorCoalescer> floors_;
    std::unique_ptr<CardOptionsActions> actions_;
};

class OptionsPanel : public QWidget {
public:
    // `sections` is the card's section block for the panel (the panel lays it out after its divider).
    OptionsPanel(display::DisplayID id, CardOptionsHost& host, SectionDimOptions* sections, QWidget* parent = nullptr);

    // Shows `in` (signals blocked). `open`: whether the panel is on screen (its switches load as their rows
    // come on screen).
    void setInputs(const PanelInputs& in, bool open);
    // The card is going: its controls report nothing more.
    void detach();

    // The controls in visual order, hidden ones included (Tab skips those).
    std::vector<QWidget*> focusChain() const;
    SwitchToggle* anchorSwitch() const { return anchor_; }
    KitSlider* floorSlider() const { return floor_; }
    CheckControl* useDefaultCheck() const { return useDefault_; }
    KitSlider* timeoutSlider() const { return timeout_; }
    SwitchToggle* forceSwitch() const { return force_; }
    CheckControl* keysCheck() const { return keys_; }
    // What the panel shows, as a person reads it (tests).
    std::vector<PanelRow> rows() const { return rows_; }
    QString floorText() const;
    QString floorNote() const;
    QString timeoutText() const;
    QString forceHelp() const;

private:
    void apply(const PanelInputs& in);

    display::DisplayID id_;
    CardOptionsHost* host_;
    PanelInputs in_;
    std::vector<PanelRow> rows_;
    PanelSwitchState switches_;
    // The floor the user moved to, until the list shows it (the stored floor lags while chains coalesce).
    std::optional<int> floorPending_;

    QWidget* anchorRow_ = nullptr;
    SymbolIcon* anchorIcon_ = nullptr;
    SwitchToggle* anchor_ = nullptr;
    QWidget* floorRow_ = nullptr;
    TextLine* floorText_ = nullptr;
    KitSlider* floor_ = nullptr;
    WrappedText* floorNote_ = nullptr;
    QWidget* timeoutRow_ = nullptr;
    TextLine* timeoutText_ = nullptr;
    CheckControl* useDefault_ = nullptr;
    KitSlider* timeout_ = nullptr;
    QWidget* sectionsRow_ = nullptr;
    SectionDimOptions* sections_ = nullptr;
    QWidget* forceRow_ = nullptr;
    SymbolIcon* forceIcon_ = nullptr;
    SwitchToggle* force_ = nullptr;
    WrappedText* forceHelp_ = nullptr;
    QWidget* keysRow_ = nullptr;
    SymbolIcon* keysIcon_ = nullptr;
    CheckControl* keys_ = nullptr;
};

}  // namespace halvane::ui
