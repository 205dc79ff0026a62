#pragma once
// The shortcut field's rules, without a toolkit: idle or recording, what a click, a key press, the clear
// button and hiding do, and the field's texts.
//
//   From       Event                                   To         Effect
//   idle       click on the field                      recording  (the widget starts swallowing keys)
//   idle       clear button (shown with a shortcut)    idle       shortcut cleared, onChange(none)
//   recording  click on the field                      idle       shortcut unchanged
//   recording  Escape (with or without modifiers)      idle       shortcut unchanged, no onChange
//   recording  Backspace (with or without modifiers)   idle       shortcut cleared, onChange(none), also
//                                                                 when none was set
//   recording  key with Ctrl, Alt, Shift or Super      idle       shortcut set, onChange(it)
//   recording  key without them, or a modifier alone   recording  nothing (the press is swallowed)
//   recording  the field is hidden or goes             idle       shortcut unchanged
// Escape and Backspace are tested before the modifiers. Every key press while recording is swallowed.

#include <optional>
#include <string>

#include "settings/KeyCombo.hpp"

namespace halvane::ui {

inline constexpr const char* kRecordingLabel = "Press keys…";
inline constexpr const char* kEmptyShortcutLabel = "Click to record";
inline constexpr const char* kRecordingTooltip = "Press a key combination. Esc to cancel, Backspace to clear.";
inline constexpr const char* kIdleTooltip = "Click to record a shortcut. Must include at least one modifier.";
inline constexpr const char* kClearTooltip = "Clear shortcut";
inline constexpr const char* kShortcutInUse = "This shortcut is in use by another program.";

class HotkeyCaptureModel {
public:
    struct Key {
        enum class Kind { escape, backspace, modifierOnly, other };
        Kind kind = Kind::other;
        // The combination of the press (KeyCombo::fromEvent): nothing without Ctrl, Alt, Shift or Super.
        std::optional<settings::KeyCombo> combo;
    };
    // What an event asks of the field's owner.
    struct Outcome {
        bool swallowed = false;  // the press goes no further
        bool changed = false;    // the shortcut was written and onChange is to be called with combo()
    };

    explicit HotkeyCaptureModel(std::optional<settings::KeyCombo> combo = std::nullopt) : combo_(combo) {}

    bool recording() const { return recording_; }
    const std::optional<settings::KeyCombo>& combo() const { return combo_; }
    // The owner's value from outside (calls nothing).
    void setCombo(std::optional<settings::KeyCombo> combo) { combo_ = combo; }

    void clickField() { recording_ = !recording_; }
    Outcome clickClear();
    Outcome keyPressed(const Key& key);
    void hidden() { recording_ = false; }

    bool clearVisible() const { return combo_.has_value() && !recording_; }
    // "Press keys…", "Click to record", or the shortcut's label (given).
    std::string label(const std::string& comboLabel) const;
    std::string tooltip() const { return recording_ ? kRecordingTooltip : kIdleTooltip; }

private:
    std::optional<settings::KeyCombo> combo_;
    bool recording_ = false;
};

}  // namespace halvane::ui
