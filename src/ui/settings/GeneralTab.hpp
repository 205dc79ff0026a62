#pragma once
// The General tab of the settings window (see SettingsTab for what the shell asks of it): twelve cards,
// Startup, Transitions, Behavior, Shortcuts, Attention signal, Group dim, Smart dim, Media-aware dimming,
// Manual brightness, Brightness keys, Compatibility and Day & night. Its rules (the copies of the
// preferences, what each control writes and whom it tells, the appear refresh, the texts) are
// ui/models/GeneralTabModel; this view builds the rows once and updates them in place after each change.
//
// - The "Active mode" row follows the display view model's active preset; the Accessibility note follows
//   the focused-window tracker's trust; the day/night state line follows the monitor's night flag.
// - "Add app" asks the application picker (a nested dialog loop): the tab checks it still exists before it
//   goes on, so closing the window or switching tabs meanwhile is safe.
// - Services the desk lacks leave their parts out: no day/night monitor, no recompute; no login-item
//   service, launch at login unsupported; no picker, "Add app" does nothing.

#include <memory>

#include "ui/settings/SettingsServices.hpp"
#include "ui/settings/SettingsTab.hpp"

namespace halvane::ui {

std::unique_ptr<SettingsTab> makeGeneralTab(const SettingsServices& services);

}  // namespace halvane::ui
