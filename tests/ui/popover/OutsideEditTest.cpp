// An edit of the preferences file made while the program runs, taken in as the file watch takes it in (the
// store holds the file's new values, then the application hears which keys changed, on the main strand),
// reaches the open popover as the same change made in the popover would: the preset card, the time-out
// card and the dimming switches show it at once, and the time-out card then writes the key of the preset
// it shows.
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/OrlinApp.hpp"
#include "display/DisplayManagerViewModel.hpp"
#include "runtime/DefaultsStore.hpp"
#include "settings/SettingsKeys.hpp"
#include "ui/popover/DimmingSections.hpp"
#include "ui/popover/DisplayCard.hpp"
#include "ui/popover/OptionsPanel.hpp"
#include "ui/popover/PanelControls.hpp"
#include "ui/popover/Popover.hpp"
#include "ui/popover/PopoverParts.hpp"
#include "ui/popover/PresetCard.hpp"
#include "ui/popover/PresetTimeoutCard.hpp"
#include "ui/popover/support/PopoverDesk.hpp"

namespace halvane::ui {
namespace {

using platform::sim::SimDesk;
using settings::DimmingPreset;

class OutsideEditTest : public testing::PopoverDesk {
protected:
    OutsideEditTest() : PopoverDesk("halvane-popover-outside-edit") {}

    void SetUp() override {
        defaults_->set(settings::keys::activePreset, std::string("focus"));
        defaults_->set(settings::keys::brightnessKeysControlExternals, true);
        startApp();
        if (HasFatalFailure()) return;
        popover_ = makePopover(services(), PopoverActions{});
    }
    void TearDown() override { stopApp(); }

    // What the file watch does once the store took the file's new values in.
    void editedOutside(std::vector<std::string> keys) {
        runtime_.mainStrand().post([this, keys] { app_->preferencesChangedOutside(keys); });
        settle();
        QCoreApplication::processEvents();
    }

    std::string timeoutKey(DimmingPreset preset) const {
        return std::string(settings::keys::idleTimeoutPrefix) + std::string(settings::toString(preset));
    }
};

TEST_F(OutsideEditTest, ThePopoverShowsTheEditAndItsTimeoutCardWritesTheShownPresetsKey) {
    open();
    ASSERT_EQ(popover_->presetCard()->title(), "Focus");
    PresetTimeoutCard* card = popover_->presetTimeoutCard();
    ASSERT_TRUE(card->isVisibleTo(popover_.get()));
    ASSERT_EQ(card->readout(), "8s");
    ASSERT_FALSE(popover_->focusDimSection()->toggle()->isChecked());

    // The user switches to theater in the file, with a time-out of its own, keeps other presets in the
    // menu and turns focus dimming on.
    defaults_->set(settings::keys::activePreset, std::string("theater"));
    defaults_->set(timeoutKey(DimmingPreset::theater), 45.0);
    settings_.setVisiblePresets({DimmingPreset::manual, DimmingPreset::focus, DimmingPreset::productivity});
    defaults_->set(settings::keys::focusDimEnabled, true);
    editedOutside({settings::keys::activePreset, timeoutKey(DimmingPreset::theater), settings::keys::visiblePresets,
                   settings::keys::focusDimEnabled});

    EXPECT_EQ(vm().activePresetID.value(), DimmingPreset::theater);
    EXPECT_EQ(popover_->presetCard()->title(), "Theater");
    EXPECT_EQ(popover_->presetCard()->menuTexts(),
              (QStringList{"Manual", "Focus", "Theater", "Productivity", "-", "More modes…"}));
    ASSERT_TRUE(card->isVisibleTo(popover_.get()));
    EXPECT_EQ(card->readout(), "45s");
    EXPECT_TRUE(popover_->focusDimSection()->toggle()->isChecked());
    EXPECT_TRUE(popover_->focusDimSection()->spreadShown());

    // One step of the time-out slider writes theater's key, the preset on screen, and no other.
    card->slider()->setFocus();
    QTest::keyClick(card->slider(), Qt::Key_Right);
    settle();
    EXPECT_EQ(defaults_->doubleValue(timeoutKey(DimmingPreset::theater)), 46.0);
    EXPECT_FALSE(defaults_->contains(timeoutKey(DimmingPreset::focus)));
    EXPECT_EQ(card->readout(), "46s");

    // Back to manual in the file: the card goes, as it does for a preset chosen in the popover.
    defaults_->set(settings::keys::activePreset, std::string("manual"));
    editedOutside({settings::keys::activePreset});
    EXPECT_EQ(popover_->presetCard()->title(), "Manual");
    EXPECT_FALSE(card->isVisibleTo(popover_.get()));
}

TEST_F(OutsideEditTest, AnOpenOptionsPanelShowsTheEditAndTheForcedPathIsTaken) {
    open();
    DisplayCard* card = popover_->card(SimDesk::kLeft);
    QTest::mouseClick(card->disclosure(), Qt::LeftButton);
    QCoreApplication::processEvents();
    OptionsPanel* panel = card->optionsPanel();
    ASSERT_TRUE(panel->isVisibleTo(popover_.get()));
    ASSERT_FALSE(panel->anchorSwitch()->isChecked());
    ASSERT_FALSE(panel->forceSwitch()->isChecked());
    ASSERT_TRUE(panel->keysCheck()->isChecked());

    const std::string id = std::to_string(SimDesk::kLeft);
    settings_.setAnchor(true, SimDesk::kLeft);
    settings_.writeDimFloor(25, settings_.stableKey(SimDesk::kLeft));
    settings_.setIdleTimeoutOverride(90.0, SimDesk::kLeft);
    settings_.setForceSoftwareDimming(true, SimDesk::kLeft);
    settings_.setBrightnessKeysFollow(false, SimDesk::kLeft);
    editedOutside({settings::keys::anchorPrefix + id, settings::keys::dimFloorByDisplay,
                   settings::keys::idleTimeoutOverridePrefix + id, settings::keys::forceSoftwareByDisplay,
                   settings::keys::brightnessKeysFollowByDisplay});

    EXPECT_TRUE(panel->anchorSwitch()->isChecked());
    EXPECT_EQ(panel->floorText(), "25%");
    EXPECT_EQ(panel->timeoutText(), "1m 30s");
    EXPECT_TRUE(panel->forceSwitch()->isChecked());
    EXPECT_FALSE(panel->keysCheck()->isChecked());
    // The forced path reached the display, as the panel's own switch would have taken it there; the other
    // monitor stays on its hardware path.
    for (const auto& d : vm().displays.value()) {
        if (d.id == SimDesk::kLeft) {
            EXPECT_EQ(d.support, display::BrightnessSupport::software);
        } else if (d.id == SimDesk::kRight) {
            EXPECT_EQ(d.support, display::BrightnessSupport::supported);
        }
    }
}

}  // namespace
}  // namespace halvane::ui
