#include "ui/settings/PresetsTab.hpp"

#include <QVBoxLayout>

#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

PresetsTab::PresetsTab(const SettingsServices&) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    group_ = new PrefGroup(this);
    layout->addWidget(group_);
}

void PresetsTab::appearRefresh() {}

}  // namespace halvane::ui
