// Renders of the Sensors tab's "Rich Pose Interaction" card for a person to look at
// (<build>/tests/renders/settings/; docs/ keeps copies): rich pose on with gaze summon, two captured zones
// and focus dimming, scrolled to the card, in dark and light.

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QScrollBar>

#include <chrono>

#include "attention/HeadMotionTracker.hpp"
#include "platform/sim/SimDesk.hpp"
#include "platform/sim/SimHeadMotion.hpp"
#include "support/SettingsFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/models/SensorsGazeModel.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimDesk;

// The fixture restores the dark appearance at teardown, so a light pass does not leak into later
// tests.
class SensorsGazeRender : public SettingsFixture {
protected:
    void TearDown() override {
        setAppearance(Appearance::dark);
        SettingsFixture::TearDown();
    }
    // Processes events so pending paints land before capture. The name gets "-dark" or "-light"
    // from the current appearance.
    static void save(QWidget& widget, const QString& name) {
        QCoreApplication::processEvents();
        const QString file = name + (isDark() ? "-dark" : "-light");
        ASSERT_TRUE(fakes::saveRender(widget, "settings", file)) << file.toStdString();
    }
};

TEST_F(SensorsGazeRender, RichPoseOnWithZones) {
    defaults_->set(settings::keys::richPoseEnabled, true);
    defaults_->set(settings::keys::gazeSummonEnabled, true);
    defaults_->set(settings::keys::zoneTargetingEnabled, true);
    defaults_->set(settings::keys::focusDimEnabled, true);
    // Records calibrations for the left and right simulated displays. The Capture buttons need
    // these before they are enabled.
    settings_.setHeadPoseCalibrations({{SimDesk::kLeft, {0.0, 0.0, 0.0}}, {SimDesk::kRight, {0.6, 0.0, 0.0}}});
    const auto b = sim_.desk->server->display(SimDesk::kLeft)->bounds;
    // Puts the pointer at the centre of the left display and posts a move, so the app sees it on
    // that display.
    sim_.desk->server->setPointerLocation({b.x + b.width / 2, b.y + b.height / 2});
    sim_.input->post(platform::InputEventKind::pointerMoved);
    app_->headMotionTracker().startTracking();
    // Starts head tracking and feeds one pose step, so the card has live data to show.
    sim_.headMotion->step({0.1, 0.02, 0.0});
    settle();
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        // The window is rebuilt for each appearance, so it is drawn in the new theme.
        window_.reset();
        SettingsWindow& window = open();
        window.select(SettingsTabID::sensors);
        SettingsTab* tab = window.currentTab();
        // Zones are captured only in the dark pass. They stay in the store, so the light pass must
        // still find two zones on the left display.
        if (a == Appearance::dark) {
            for (const char* label : {richpose::kCaptureLeft, richpose::kCaptureRight}) {
                auto* button = named<QAbstractButton>(tab, label);
                ASSERT_NE(button, nullptr);
                ASSERT_TRUE(button->isEnabled());
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        ASSERT_EQ(settings_.zones(SimDesk::kLeft).size(), 2u);
        PrefSection* card = nullptr;
        for (PrefSection* s : all<PrefSection>(tab)) {
            if (s->title() == richpose::kCardTitle) card = s;
        }
        ASSERT_NE(card, nullptr);
        // Clears focus so the last clicked button shows no focus ring in the render.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        QCoreApplication::processEvents();
        QScrollBar* bar = tab->content()->verticalScrollBar();
        // Scrolls so the card's top edge sits 18 px below the top of the scroll area.
        bar->setValue(card->mapTo(tab->content()->widget(), QPoint(0, 0)).y() - 18);
        save(window, "settings-sensors-richpose");
        // A second render 420 px further down shows the lower part of the card.
        bar->setValue(bar->value() + 420);
        save(window, "settings-sensors-richpose-lower");
    }
}

}  // namespace
}  // namespace halvane::ui::testing
