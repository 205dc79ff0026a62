#pragma once
// The Updates card, the first card of the General tab: the installed version and any offer, "Check Now" /
// "Show Update", the automatic-check switch (or the note of an installation that cannot update itself),
// "Last checked", the last manual check's result and the checker's error. Its texts and rules are
// ui/models/UpdatesCardModel; this view builds its rows once and updates them in place whenever the
// coordinator or its checker publishes, and after each change of its own.
//
// - "Check Now" starts a manual check (the checker's checkNow(true)) and returns at once; the button reads
//   "Checking…" with a spinner and stays disabled until the check ends, then the result note or the
//   checker's warning shows. The check holds the card weakly: when the card is gone by the time the check
//   ends (the tab switched, the window closed) nothing is written.
// - "Show Update" asks the coordinator to present the update sheet.
// - The switch writes "updaterAutoCheckEnabled", then starts or stops the checker's schedule.
//
// Main thread only (the main strand is the Qt event loop).

#include <QPushButton>

#include <memory>
#include <string>

#include "runtime/Subscription.hpp"
#include "ui/models/UpdatesCardModel.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::rt {
class Runtime;
}
namespace halvane::settings {
class SettingsStore;
}
namespace halvane::update {
class UpdateCoordinator;
}

namespace halvane::ui {

class UpdatesButton;

struct UpdatesCardServices {
    rt::Runtime& runtime;  // its clock dates "Last checked"
    settings::SettingsStore& settings;
    std::shared_ptr<update::UpdateCoordinator> coordinator;
    std::string installedVersion;
    std::string build;
};

class UpdatesCard final : public PrefSection {
public:
    explicit UpdatesCard(UpdatesCardServices services, QWidget* parent = nullptr);
    ~UpdatesCard() override;

    // Reads the coordinator's and the checker's values again and shows them.
    void refresh();
    const UpdatesCardView& view() const { return view_; }
    QPushButton* button() const;
    PrefSwitch* autoCheckSwitch() const { return autoCheck_; }

protected:
    // Each showing reads the values again ("Last checked" says how long ago as of now).
    void showEvent(QShowEvent* event) override;

private:
    void startManualCheck();
    void manualCheckEnded();
    void buttonClicked();
    void refitTab();

    UpdatesCardServices services_;
    bool manualCheckInFlight_ = false;
    std::optional<std::string> manualCheckResult_;
    UpdatesCardView view_;

    KitText* headline_ = nullptr;
    KitText* detail_ = nullptr;
    UpdatesButton* button_ = nullptr;
    PrefSwitch* autoCheck_ = nullptr;
    PrefInlineNote* installNote_ = nullptr;
    PrefStaticRow* lastChecked_ = nullptr;
    PrefInlineNote* resultNote_ = nullptr;
    PrefInlineNote* warning_ = nullptr;
    rt::SubscriptionBag subscriptions_;
};

}  // namespace halvane::ui
