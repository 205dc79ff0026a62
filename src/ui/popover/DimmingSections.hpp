#pragma once
// The popover's own dimming sections, each a glass card without accent:
//  - FocusDimSection: "rays", "Focus dimming" and its switch; while the switch is on, a second row with
//    "circle.dotted", the "Spread" slider (0 to 0.6 in steps of 0.02) and its label.
//  - AttentionDimSection: "eye.slash", "Attention dimming" and its switch.
//
// The user's input goes out through the actions; the popover's view state comes in through setState(),
// with every control's signals blocked, so a shown value is never taken for the user's. The spread slider
// reports a drag's start, each position and the drag's end; a key or wheel step is a position outside a
// drag.
//
// Main thread only.

#include <QWidget>

#include <functional>

namespace halvane::ui {

class KitSlider;
class SwitchToggle;

class FocusDimSection : public QWidget {
public:
    struct Actions {
        std::function<void(bool on)> switched;
        std::function<void()> spreadPressed;
        std::function<void(double spread)> spreadMoved;
        std::function<void()> spreadReleased;
    };
    explicit FocusDimSection(Actions actions, QWidget* parent = nullptr);

    void setState(bool focusDimEnabled, double spread);

    SwitchToggle* toggle() const { return toggle_; }
    KitSlider* spreadSlider() const { return spread_; }
    bool spreadShown() const;

private:
    Actions actions_;
    SwitchToggle* toggle_ = nullptr;
    QWidget* spreadRow_ = nullptr;
    KitSlider* spread_ = nullptr;
};

class AttentionDimSection : public QWidget {
public:
    explicit AttentionDimSection(std::function<void(bool on)> switched, QWidget* parent = nullptr);

    void setState(bool attentionDimEnabled);
    SwitchToggle* toggle() const { return toggle_; }

private:
    std::function<void(bool)> switched_;
    SwitchToggle* toggle_ = nullptr;
};

}  // namespace halvane::ui
