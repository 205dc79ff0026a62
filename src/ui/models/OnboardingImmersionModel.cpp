/*
 * Maps slider values to immersion levels, applies the user's changes and builds the per-display
 * readout. levelOf rounds and range-checks a raw value; change stores every value but applies only
 * non-seed ones through orchestration::apply, counting them; appeared seeds once from the level
 * the display manager's settings correspond to. readout joins the display list with the dim
 * snapshots by display id.
 */
#include "ui/models/OnboardingImmersionModel.hpp"

#include <cmath>
#include <limits>

#include "display/DisplayManagerViewModel.hpp"
#include "ui/models/DisplayCardModel.hpp"

namespace halvane::ui {

namespace {

using orchestration::ImmersionLevel;

// text() indexes this array by the level's raw value, so its order must follow the raw values
// 0...4.
constexpr std::array<ImmersionLevelText, 5> kTexts{{
    {"Off", "circle", "Nothing dims on its own. Brightness stays exactly where you set it."},
    {"Gentle", "circle.lefthalf.filled",
     "Idle displays ease down to a soft floor. The one you're working on — and any anchors — stay bright."},
    {"Focused", "cursorarrow.rays", "Only the display your cursor is on stays lit. The rest dim out of the way."},
    {"Cinematic", "rectangle.on.rectangle.slash",
     "Everything but your active display fades deep, and fullscreen apps black out the others."},
    {"Immersive", "sparkles.tv",
     "Cinematic, plus the active display itself focuses inward — ultrawides dim around your cursor's zone and the "
     "rest of the screen dims around your focused window."},
}};

}  // namespace

OnboardingImmersionModel::OnboardingImmersionModel(display::DisplayManagerViewModel& displayManager,
                                                   orchestration::CoordinatorNotifications& coordinator,
                                                   ConnectorOf connectorOf)
    : displayManager_(displayManager), coordinator_(coordinator), connectorOf_(std::move(connectorOf)) {}

ImmersionLevel OnboardingImmersionModel::levelOf(double raw) {
    // NaN and infinities read as off before any rounding or cast.
    if (!std::isfinite(raw)) return ImmersionLevel::off;
    const double rounded = std::round(raw);  // halves away from zero
    // For example 2.5 rounds to 3 (Cinematic) and 1e12 reads as off without a cast; an in-range
    // value outside 0...4 reaches immersionLevelFromRaw, which yields nothing, so it also reads as
    // off.
    if (rounded < double(std::numeric_limits<int>::min()) || rounded > double(std::numeric_limits<int>::max())) {
        return ImmersionLevel::off;
    }
    return orchestration::immersionLevelFromRaw(static_cast<std::int64_t>(rounded)).value_or(ImmersionLevel::off);
}

const ImmersionLevelText& OnboardingImmersionModel::text(ImmersionLevel level) {
    return kTexts[static_cast<std::size_t>(orchestration::rawValue(level))];
}

int OnboardingImmersionModel::appeared() {
    // seeded_ stops a second appeared() in the same visit from reseeding, which would overwrite a
    // position the user chose.
    if (!seeded_) {
        seeded_ = true;
        // Seeding goes through change with the seed source, so raw_ is set while nothing is
        // applied and applied_ stays unchanged.
        change(orchestration::rawValue(orchestration::currentImmersionLevel(displayManager_)), SliderChangeSource::seed);
    }
    // The level of raw_, so after a user change this returns the user's position rather than the
    // seeded one.
    return orchestration::rawValue(level());
}

void OnboardingImmersionModel::change(double raw, SliderChangeSource source) {
    raw_ = raw;
    // Returning before apply is what keeps showing the page from writing any settings.
    if (source == SliderChangeSource::seed) return;
    orchestration::apply(levelOf(raw), displayManager_, coordinator_);
    // Counts each user report, a repeat of the position already shown included.
    ++applied_;
}

std::vector<ImmersionReadoutRow> OnboardingImmersionModel::readout() const {
    return readout(displayManager_.displays.get(), displayManager_.dimStates.get(), connectorOf_);
}

std::vector<ImmersionReadoutRow> OnboardingImmersionModel::readout(
    const std::vector<display::DisplayState>& displays, const std::map<platform::DisplayID, display::DimSnapshot>& dimStates,
    const ConnectorOf& connectorOf) {
    std::vector<ImmersionReadoutRow> rows;
    rows.reserve(displays.size());
    for (const display::DisplayState& d : displays) {
        ImmersionReadoutRow row;
        row.id = d.id;
        // Without a connectorOf callback the connector is empty, so a blank name falls back to
        // "Display".
        row.name = displayLabel(d.name, connectorOf ? connectorOf(d.id) : std::string());
        const auto snapshot = dimStates.find(d.id);
        const bool hasSnapshot = snapshot != dimStates.end();
        // A display with no snapshot reads as not dimmed and shows its own brightness.
        row.dimmed = hasSnapshot && snapshot->second.isDimmed;
        row.symbol = row.dimmed ? "moon.fill" : "sun.max.fill";
        if (d.support == display::BrightnessSupport::unsupported) {
            row.value = "no control";
        } else {
            // For example a snapshot with current brightness 30 on a display whose own brightness
            // is 80 shows "30%"; a snapshot without a current brightness shows "80%".
            const int level = hasSnapshot && snapshot->second.currentBrightness ? *snapshot->second.currentBrightness
                                                                                 : d.brightness;
            row.value = std::to_string(level) + "%";
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace halvane::ui
