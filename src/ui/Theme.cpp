/*
 * Keeps the kit's appearance in a file-scope value that starts dark; AppearanceFollower sets it
 * from the platform source when built and on each observer call, and deregisters when destroyed.
 */
#include "ui/Theme.hpp"

#include <QApplication>
#include <QWidget>

#include "platform/Appearance.hpp"

namespace halvane::ui {

namespace {
Appearance current = Appearance::dark;
}

Appearance appearance() { return current; }

void setAppearance(Appearance a) {
    if (a == current) return;
    current = a;
    // With no QApplication there are no widgets to repaint, but the new value still stands.
    if (qApp == nullptr) return;
    for (QWidget* w : QApplication::topLevelWidgets()) w->update();
}

AppearanceFollower::AppearanceFollower(platform::Appearance& source) : source_(source) {
    setAppearance(source_.isDark() ? Appearance::dark : Appearance::light);
    token_ = source_.addObserver([this] { setAppearance(source_.isDark() ? Appearance::dark : Appearance::light); });
}

AppearanceFollower::~AppearanceFollower() { source_.removeObserver(token_); }

}  // namespace halvane::ui
