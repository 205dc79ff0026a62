#pragma once
// What the main of a Qt test program (QtTestMain.cpp) sets up before the tests run: one QApplication,
// on the offscreen platform, or (programs built with QT_XVFB) on xcb connected to a private Xvfb.

#include <filesystem>
#include <string>

class QString;
class QWidget;

namespace halvane::fakes {

// ":N" of the private Xvfb the application is connected to; empty on the offscreen platform.
const std::string& qtTestDisplayName();

// The folder for images the tests save for a person to look at (<build>/tests/renders); created on use.
std::filesystem::path qtTestOutputFolder();

// Renders `widget` at twice its size on a transparent image and saves it as <renders>/<folder>/<name>.png;
// false when the file could not be written.
bool saveRender(QWidget& widget, const QString& folder, const QString& name);

// The text `widget`'s tool tip shows: Qt reads a tool tip as rich text when it looks like markup.
QString shownToolTip(const QWidget& widget);

}  // namespace halvane::fakes
