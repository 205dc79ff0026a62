// Main of the Qt test programs: makes the QApplication every test shares, then runs the tests. Listing the
// tests (CTest's discovery) needs no application and no X server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTextDocument>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "support/XvfbServer.hpp"
#include "support/qt/QtTestApp.hpp"

namespace halvane::fakes {
namespace {
std::string& displayNameStorage() {
    static std::string name;
    return name;
}
}  // namespace

const std::string& qtTestDisplayName() { return displayNameStorage(); }

std::filesystem::path qtTestOutputFolder() {
    const std::filesystem::path folder(HALVANE_TEST_RENDERS);
    std::filesystem::create_directories(folder);
    return folder;
}

bool saveRender(QWidget& widget, const QString& folder, const QString& name) {
    const double scale = 2;
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    widget.render(&image);
    const QString dir = QString::fromStdString(qtTestOutputFolder().string()) + "/" + folder;
    QDir().mkpath(dir);
    return image.save(dir + "/" + name + ".png");
}

QString shownToolTip(const QWidget& widget) {
    const QString tip = widget.toolTip();
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

}  // namespace halvane::fakes

// Allocations the system libraries that Qt's xcb platform loads keep for the process's life (the D-Bus
// client library, fontconfig): not ours, reported by LeakSanitizer at exit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    std::unique_ptr<halvane::fakes::XvfbServer> xvfb;
#ifdef HALVANE_QT_TEST_XVFB
    std::string error;
    xvfb = halvane::fakes::XvfbServer::start(&error);
    if (!xvfb) {
        std::fprintf(stderr, "cannot start Xvfb: %s\n", error.c_str());
        return 1;
    }
    halvane::fakes::displayNameStorage() = xvfb->displayName();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("DISPLAY", xvfb->displayName().c_str(), 1);
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 1);  // never the desktop of the person running the tests
#endif
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
