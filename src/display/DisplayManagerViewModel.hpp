#pragma once
// DisplayManagerViewModel: the main-strand model of the displays that the user interface observes. It
// publishes the display list copied from the display manager, the active dimming preset and the
// orchestrator's per-display dim snapshots. It is the one place that switches the active preset and the
// only writer of the "activePreset" and "dimActiveDisplay_" + preset keys within the program; an edit of
// the preferences file made outside it reaches `activePresetID` through takeStoredPreset().
//
// Published values (all notify on every assignment, also with an equal value):
//  - displays: the display list as last copied from the manager; empty until the start-up task's refresh
//    returns. The coordinator also assigns it after a reconfiguration. syncDisplaysFromManager() assigns
//    only when the list differs.
//  - activePresetID: the active preset; at creation the stored "activePreset" (manual when absent or no
//    preset's name).
//  - dimStates: the orchestrator's latest snapshot per display; replaced by the coordinator's sink.
// objectWillChange is sent after a stored setting that views show changes without a published value
// (setDimActiveDisplay), so a view that redraws on it reads the new value.
//
// Every edit made through the display manager (brightness, anchor, dim floor) is followed by
// syncDisplaysFromManager() in the same task, after the manager's operation returned.
//
// Threads: main strand only. Create it with create(): the start-up task (refresh the manager, copy its
// list into `displays`, probe the brightness paths) keeps the model alive until it ends. The manager must
// outlive the model.

#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "display/DimSnapshot.hpp"
#include "display/DisplayManager.hpp"
#include "display/DisplayState.hpp"
#include "runtime/Published.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Subject.hpp"
#include "runtime/Task.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display {

class DisplayManagerViewModel : public std::enable_shared_from_this<DisplayManagerViewModel> {
public:
    static std::shared_ptr<DisplayManagerViewModel> create(
        rt::Strand& mainStrand, DisplayManager& manager,
        settings::SettingsStore& settings = settings::SettingsStore::shared());
    DisplayManagerViewModel(const DisplayManagerViewModel&) = delete;
    DisplayManagerViewModel& operator=(const DisplayManagerViewModel&) = delete;

    DisplayManager& manager() const { return manager_; }
    settings::SettingsStore& settings() const { return settings_; }

    rt::Published<std::vector<DisplayState>> displays{{}, rt::PublishMode::everyAssignment};
    rt::Published<settings::DimmingPreset> activePresetID{settings::DimmingPreset::manual,
                                                          rt::PublishMode::everyAssignment};
    rt::Published<DimSnapshotMap> dimStates{{}, rt::PublishMode::everyAssignment};
    rt::Subject<std::monostate> objectWillChange;

    // Stores the preset's raw string under "activePreset", then publishes it (also when unchanged).
    void setActivePreset(settings::DimmingPreset preset);
    // "activePreset" was changed outside the program (an edit of the preferences file): publishes the
    // stored preset (manual when it names none) as setActivePreset would have, when it differs from the
    // published one. Writes nothing: the file's text stays as the user left it.
    void takeStoredPreset();
    // An edit of the preferences file was taken in: counted, then objectWillChange is sent, so views
    // redraw and working copies of stored values (a panel's switches) load them again.
    void noteOutsideEdit();
    std::uint64_t outsideEditCount() const { return outsideEdits_; }
    // From a preset other than manual: remembers it as the last non-manual preset and switches to manual.
    // From manual: switches to the remembered preset, focus when none is remembered.
    void toggleManualPreset();
    // Stores, for one preset, whether the attended display itself idle-dims ("dimActiveDisplay_" + raw).
    void setDimActiveDisplay(bool enabled, settings::DimmingPreset preset);
    // Takes the manager's list (refreshing it first when it is empty) and publishes it when it differs
    // from `displays`.
    rt::Task<void> syncDisplaysFromManager();

    // The start-up task started by create().
    const rt::TaskHandle& startupTask() const { return startup_; }

private:
    struct Private {};

public:
    DisplayManagerViewModel(Private, rt::Strand& mainStrand, DisplayManager& manager,
                            settings::SettingsStore& settings);

private:
    static rt::Task<void> startUp(std::shared_ptr<DisplayManagerViewModel> self);

    rt::Strand& mainStrand_;
    DisplayManager& manager_;
    settings::SettingsStore& settings_;
    rt::TaskHandle startup_;
    std::uint64_t outsideEdits_ = 0;
};

}  // namespace halvane::display
