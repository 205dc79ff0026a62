#pragma once
// The immersion step's rules, without a toolkit: a five-position slider over ImmersionLevel whose every
// change made by the user applies that level at once, a card naming and describing the level, and a live
// readout per display of whether it is dimmed and at what brightness.
//
// Every change of the slider carries its source:
//   - seed: the step was shown and the slider is put at the level the settings in force correspond to
//     (orchestration::currentImmersionLevel). A seeded position is never applied: showing the page writes
//     nothing, whatever level the settings correspond to.
//   - user: the user moved the slider. Each position reported is applied in turn
//     (orchestration::apply: the level's switches, floors and preset, then the coordinator's floors and
//     display-configuration notifications), so a drag across several positions applies each one in
//     order and the last stays in force; a report of the position already shown applies it again.
// The page seeds once per visit (appeared() again does nothing); a new visit is a new model.
//
// A slider value is rounded to the nearest whole number, halves away from zero; a value that names no
// level (outside 0...4, not finite) reads as off.
//
// Readout rows follow the display list and the dim snapshots in list order, one per listed display (a
// display unplugged drops its row at the next publication): the moon symbol, the name in the secondary
// style and the snapshot's brightness when the display is dimmed; else the sun and the primary style; "no
// control" for a display without a brightness path; otherwise the snapshot's current brightness, else the
// display's own, as "NN%". Names are shown as the display cards show them (an empty or blank name shows
// the connector, else "Display").
//
// Threads: the main strand only.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "display/DimSnapshot.hpp"
#include "display/DisplayState.hpp"
#include "orchestration/CoordinatorNotifications.hpp"
#include "orchestration/ImmersionLevel.hpp"

namespace halvane::display {
class DisplayManagerViewModel;
}

namespace halvane::ui {

enum class SliderChangeSource { user, seed };

struct ImmersionLevelText {
    const char* title;
    const char* symbol;
    const char* description;
};

struct ImmersionReadoutRow {
    platform::DisplayID id = 0;
    std::string name;
    bool dimmed = false;
    std::string symbol;  // "moon.fill" or "sun.max.fill"
    std::string value;   // "42%" or "no control"
    bool operator==(const ImmersionReadoutRow&) const = default;
};

class OnboardingImmersionModel {
public:
    // The connector name of a display ("DP-1"), or empty.
    using ConnectorOf = std::function<std::string(platform::DisplayID)>;

    OnboardingImmersionModel(display::DisplayManagerViewModel& displayManager,
                             orchestration::CoordinatorNotifications& coordinator, ConnectorOf connectorOf = {});

    static orchestration::ImmersionLevel levelOf(double raw);
    static const ImmersionLevelText& text(orchestration::ImmersionLevel level);

    // The page appeared: seeds the slider once. Returns the position to show.
    int appeared();
    // The slider reports `raw` (from the user or from seeding).
    void change(double raw, SliderChangeSource source);

    double position() const { return raw_; }
    orchestration::ImmersionLevel level() const { return levelOf(raw_); }
    // How many levels the user's changes applied (for the tests: each report applies once).
    int applied() const { return applied_; }

    std::vector<ImmersionReadoutRow> readout() const;
    static std::vector<ImmersionReadoutRow> readout(const std::vector<display::DisplayState>& displays,
                                                    const std::map<platform::DisplayID, display::DimSnapshot>& dimStates,
                                                    const ConnectorOf& connectorOf);

private:
    display::DisplayManagerViewModel& displayManager_;
    orchestration::CoordinatorNotifications& coordinator_;
    ConnectorOf connectorOf_;
    double raw_ = 0;
    bool seeded_ = false;
    int applied_ = 0;
};

}  // namespace halvane::ui
