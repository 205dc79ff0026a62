#pragma once
// The Presets tab: which presets the popover's menu offers, each preset's idle time-out and whether the
// cursor's display may dim too, and the per-application rules (ui/models/PresetsTabModel has the rules).
//
// The tab keeps the visible set and the rules as its own copies (seeded when built; the rules read again
// at each appear refresh); the time-out rows keep nothing and read the stored values whenever the display
// view model announces a change. Rules name applications by the window server's identity; "Add app rule"
// asks the services' AppChooser (a modal picker; the tab is held weakly across it). Without a chooser the
// button is disabled.

#include <QPointer>

#include <map>
#include <string>
#include <vector>

#include "runtime/Subscription.hpp"
#include "settings/DimmingPreset.hpp"
#include "ui/models/PresetsTabModel.hpp"
#include "ui/settings/SettingsServices.hpp"
#include "ui/settings/SettingsTab.hpp"

class QCheckBox;
class QPushButton;

namespace halvane::ui {

class PrefSection;
class PrefSwitch;
class PrefSlider;
class KitText;
class AppRuleRow;

class PresetsTab final : public SettingsTab {
public:
    explicit PresetsTab(const SettingsServices& services);
    ~PresetsTab() override;

    void appearRefresh() override;
    PrefGroup* content() const override { return group_; }

    // "Add app rule" (the button's action).
    void addRule();

private:
    struct TimeoutRow {
        settings::DimmingPreset preset;
        KitText* value = nullptr;
        PrefSlider* slider = nullptr;
        QCheckBox* dimActive = nullptr;
    };
    void buildVisibility();
    void buildTimeouts();
    void buildRules();
    void refreshTimeouts();
    void refreshRules();

    SettingsServices services_;
    PrefGroup* group_ = nullptr;
    settings::DimmingPresetSet visible_;
    AppRules rules_;
    std::map<settings::DimmingPreset, PrefSwitch*> switches_;
    std::vector<TimeoutRow> timeouts_;
    PrefSection* rulesSection_ = nullptr;
    std::vector<QWidget*> ruleWidgets_;  // the empty line or the rows, with their dividers
    std::map<std::string, AppRuleRow*> ruleRows_;
    QPushButton* addButton_ = nullptr;
    rt::Subscription viewModelChanges_;
    bool refreshing_ = false;
};

}  // namespace halvane::ui
