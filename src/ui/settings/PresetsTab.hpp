#pragma once
// The Presets tab of the settings window (see SettingsTab for what the shell asks of it).

#include "ui/settings/SettingsServices.hpp"
#include "ui/settings/SettingsTab.hpp"

namespace halvane::ui {

class PresetsTab final : public SettingsTab {
public:
    explicit PresetsTab(const SettingsServices& services);
    void appearRefresh() override;
    PrefGroup* content() const override { return group_; }

private:
    PrefGroup* group_;
};

}  // namespace halvane::ui
