#pragma once
// Dark or light: the appearance every piece of the kit paints in. It follows the desktop's preference
// through the Appearance port (AppearanceFollower); without one it stays dark.
//
// Main thread only (the main strand is the Qt event loop).

namespace halvane::platform {
class Appearance;
}

namespace halvane::ui {

enum class Appearance { dark, light };

Appearance appearance();
// Sets the appearance and repaints every top-level widget when it changed.
void setAppearance(Appearance appearance);
inline bool isDark() { return appearance() == Appearance::dark; }

// Keeps the kit's appearance in step with the desktop's while it lives.
class AppearanceFollower {
public:
    explicit AppearanceFollower(platform::Appearance& source);
    ~AppearanceFollower();
    AppearanceFollower(const AppearanceFollower&) = delete;
    AppearanceFollower& operator=(const AppearanceFollower&) = delete;

private:
    platform::Appearance& source_;
    unsigned long long token_ = 0;
};

}  // namespace halvane::ui
