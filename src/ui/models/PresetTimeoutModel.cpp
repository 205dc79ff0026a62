/*
 * Reads and writes the active preset's idle time-out through the settings store. view formats the
 * stored value and places the slider with helpers from the card and options-panel models.
 * userMoved stores the clamped value before sending the change notice.
 */
#include "ui/models/PresetTimeoutModel.hpp"

#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "ui/models/DisplayCardModel.hpp"
#include "ui/models/OptionsPanelModel.hpp"

namespace halvane::ui {

PresetTimeoutView PresetTimeoutModel::view() const {
    const double stored = ports_.store->idleTimeout(ports_.store->activePreset());
    return {timeoutLabelForSeconds(stored), sliderPositionFor(stored, kPresetTimeoutRange)};
}

void PresetTimeoutModel::userMoved(double reported) {
    // The preset is read at call time, so after a preset switch the move is stored under the new
    // preset.
    const auto preset = ports_.store->activePreset();
    const double value = userSliderValue(reported, kPresetTimeoutRange);
    ports_.store->defaults().set(std::string(settings::keys::idleTimeoutPrefix) + std::string(settings::toString(preset)), value);
    if (ports_.viewModelChanged) ports_.viewModelChanged();
}

}  // namespace halvane::ui
