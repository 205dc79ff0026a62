#pragma once
// The General tab of the settings window (see SettingsTab for what the shell asks of it).

#include <memory>

#include "ui/settings/SettingsServices.hpp"
#include "ui/settings/SettingsTab.hpp"

namespace halvane::ui {

std::unique_ptr<SettingsTab> makeGeneralTab(const SettingsServices& services);

}  // namespace halvane::ui
