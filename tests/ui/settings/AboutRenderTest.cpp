// Renders of the About tab for a person to look at (<build>/tests/renders/settings/; docs/ keeps copies), in
// dark and light.

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QScrollBar>

#include <map>
#include <string>

#include "support/SettingsFixture.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/AboutTab.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui::testing {
namespace {

class AboutRender : public SettingsFixture {
protected:
    void TearDown() override {
        setAppearance(Appearance::dark);
        SettingsFixture::TearDown();
    }
    static void save(QWidget& widget, const QString& name) {
        QCoreApplication::processEvents();
        const QString file = name + (isDark() ? "-dark" : "-light");
        ASSERT_TRUE(fakes::saveRender(widget, "settings", file)) << file.toStdString();
    }
};

TEST_F(AboutRender, AboutTab) {
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        setAppearance(a);
        window_.reset();
        SettingsWindow& window = open();
        window.select(SettingsTabID::about);
        // A released build's values, as the bundle's property list gives them.
        std::map<std::string, std::string> plist{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "57"}};
        AboutTab::Sources sources;
        sources.info = [plist](const std::string& key) -> std::optional<std::string> {
            const auto it = plist.find(key);
            return it == plist.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        auto* tab = dynamic_cast<AboutTab*>(window.currentTab());
        ASSERT_NE(tab, nullptr);
        // The pane's tab, swapped for one over those values.
        auto* shown = new AboutTab(services(), sources);
        delete tab->parentWidget()->layout()->replaceWidget(tab, shown);
        tab->hide();
        shown->show();
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
        save(window, "settings-about");
        QScrollBar* bar = shown->content()->verticalScrollBar();
        bar->setValue(bar->maximum());
        save(window, "settings-about-scrolled");
        delete shown;
    }
}

}  // namespace
}  // namespace halvane::ui::testing
