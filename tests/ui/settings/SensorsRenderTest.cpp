// Renders of the Sensors tab and the calibration step window for a person to look at
// (<build>/tests/renders/settings/; docs/ keeps copies): the tab at its top, the tab with the live readout
// on, and a step window in each of its three status states, in dark and light.

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>

#include "support/SettingsFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/CalibrationStepWindow.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

class SensorsRender : public SettingsFixture {
  protected:
    void TearDown() override {
        setAppearance(Appearance::dark);
        SettingsFixture::TearDown();
    }
    static void save(QWidget& widget, const QString& name) {
        QCoreApplication::processEvents();
        const double scale = 2;
        QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::transparent);
        widget.render(&image);
        const QString dir = QString::fromStdString((fakes::qtTestOutputFolder() / "settings").string());
        QDir().mkpath(dir);
        const QString file = dir + "/" + name + (isDark() ? "-dark" : "-light") + ".png";
        ASSERT_TRUE(image.save(file)) << file.toStdString();
    }
    SettingsWindow& openSensors() {
        window_.reset();
        SettingsWindow& window = open();
        window.select(SettingsTabID::sensors);
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();  // no focus ring in the picture
        return window;
    }
};

TEST_F(SensorsRender, SensorsTabTop) {
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        SettingsWindow& window = openSensors();
        save(window, "settings-sensors");
    }
}

}  // namespace
}  // namespace halvane::ui::testing
