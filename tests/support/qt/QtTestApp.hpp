#pragma once
// What the main of a Qt test program (QtTestMain.cpp) sets up before the tests run: one QApplication,
// on the offscreen platform, or (programs built with QT_XVFB) on xcb connected to a private Xvfb.

#include <filesystem>
#include <string>

namespace halvane::fakes {

// ":N" of the private Xvfb the application is connected to; empty on the offscreen platform.
const std::string& qtTestDisplayName();

// The folder for images the tests save for a person to look at (<build>/tests/renders); created on use.
std::filesystem::path qtTestOutputFolder();

}  // namespace halvane::fakes
