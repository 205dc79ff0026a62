/*
 * Keeps the user interface's view of the displays and the active dimming preset on the main
 * strand. create() builds the model and starts a start-up task that refreshes the manager, copies
 * its list into `displays` and probes brightness paths. The task holds its own shared pointer, so
 * the model lives until it ends. The preset setters write the settings store first and then
 * publish. takeStoredPreset() only reads the store. syncDisplaysFromManager() publishes a list
 * only when it differs from the one shown.
 */
#include "display/DisplayManagerViewModel.hpp"

#include <string>
#include <utility>

#include "settings/SettingsKeys.hpp"

namespace halvane::display {

using settings::DimmingPreset;

std::shared_ptr<DisplayManagerViewModel> DisplayManagerViewModel::create(rt::Strand& mainStrand,
                                                                         DisplayManager& manager,
                                                                         settings::SettingsStore& settings) {
    // The Private{} key can only be made inside the class, so every model comes from create() and
    // gets its start-up task.
    auto model = std::make_shared<DisplayManagerViewModel>(Private{}, mainStrand, manager, settings);
    // startUp takes its own copy of `model`, which keeps the model alive until the task ends even
    // if the caller drops its pointer.
    model->startup_ = rt::spawn(mainStrand, startUp(model));
    return model;
}

DisplayManagerViewModel::DisplayManagerViewModel(Private, rt::Strand& mainStrand, DisplayManager& manager,
                                                 settings::SettingsStore& settings)
    : activePresetID(settings.activePreset(), rt::PublishMode::everyAssignment),
      mainStrand_(mainStrand),
      manager_(manager),
      settings_(settings) {}

rt::Task<void> DisplayManagerViewModel::startUp(std::shared_ptr<DisplayManagerViewModel> self) {
    co_await self->mainStrand_.hop();
    co_await self->manager_.refreshDisplays();
    // Published before the probe, so the list shows without waiting for brightness paths to be
    // found.
    self->displays.set(co_await self->manager_.displays());
    co_await self->manager_.probeBrightnessPaths();
}

void DisplayManagerViewModel::setActivePreset(DimmingPreset preset) {
    // Written before publishing, so an observer that reads the store on the notice sees the new
    // preset.
    settings_.defaults().set(settings::keys::activePreset, std::string(settings::toString(preset)));
    activePresetID.set(preset);
}

void DisplayManagerViewModel::takeStoredPreset() {
    const DimmingPreset stored = settings_.activePreset();
    // Returns early because everyAssignment would otherwise send a notice even for an equal value.
    if (stored == activePresetID.get()) return;
    activePresetID.set(stored);
}

void DisplayManagerViewModel::noteOutsideEdit() {
    ++outsideEdits_;
    objectWillChange.send(std::monostate{});
}

void DisplayManagerViewModel::toggleManualPreset() {
    const DimmingPreset current = activePresetID.get();
    if (current != DimmingPreset::manual) {
        settings_.setLastNonManualPreset(current);
        setActivePreset(DimmingPreset::manual);
        return;
    }
    // For example, focus toggles to manual and remembers focus; the next toggle returns to focus,
    // or to focus by default when nothing was remembered.
    setActivePreset(settings_.lastNonManualPreset().value_or(DimmingPreset::focus));
}

void DisplayManagerViewModel::setDimActiveDisplay(bool enabled, DimmingPreset preset) {
    // Stored first: views redraw on the notice and read the stored value.
    settings_.defaults().set(
        std::string(settings::keys::dimActiveDisplayPrefix) + std::string(settings::toString(preset)),
        enabled);
    objectWillChange.send(std::monostate{});
}

rt::Task<void> DisplayManagerViewModel::syncDisplaysFromManager() {
    co_await mainStrand_.hop();
    std::vector<DisplayState> list = co_await manager_.getDisplays();
    // Comparing first avoids a notice for an identical list, since `displays` publishes on every
    // assignment.
    if (list == displays.get()) co_return;
    displays.set(std::move(list));
}

}  // namespace halvane::display
