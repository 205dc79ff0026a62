#include "ui/settings/GeneralTab.hpp"

#include <QVBoxLayout>

#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

namespace {

// Its cards come in a later change; until then the tab is an empty pane.
class GeneralTab final : public SettingsTab {
public:
    explicit GeneralTab(const SettingsServices&) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        group_ = new PrefGroup(this);
        layout->addWidget(group_);
    }
    void appearRefresh() override {}
    PrefGroup* content() const override { return group_; }

private:
    PrefGroup* group_;
};

}  // namespace

std::unique_ptr<SettingsTab> makeGeneralTab(const SettingsServices& services) {
    return std::make_unique<GeneralTab>(services);
}

}  // namespace halvane::ui
