#pragma once
// The shortcut field's rules, without a toolkit: idle or recording, what a click, a key press, the clear
// button and hiding do, which combinations it refuses, and the field's texts.
//
//   From       Event                                   To         Effect
//   idle       click on the field                      recording  (the widget starts swallowing keys)
//   idle       clear button (shown with a shortcut)    idle       shortcut cleared, onChange(none)
//   recording  click on the field                      idle       shortcut unchanged
//   recording  Escape (with or without modifiers)      idle       shortcut unchanged, no onChange
//   recording  Backspace (with or without modifiers)   idle       shortcut cleared, onChange(none), also
//                                                                 when none was set
//   recording  key with Ctrl, Alt or Super, or a       idle       shortcut set, onChange(it)
//              function key with Shift
//   recording  a modifier alone                        recording  nothing (the press is swallowed)
//   recording  a refused key (below)                   recording  nothing stored; note() says why
//   recording  the field is hidden or goes             idle       shortcut unchanged
// Escape and Backspace are tested before the modifiers. Every key press while recording is swallowed.
//
// Refused while recording, each with a note that stays until recording ends or a shortcut is taken:
// - a key without Ctrl, Alt or Super (a bare key, or Shift with a key: Shift+A would take "A" from every
//   program; KeyCombo::isGlobalShortcut), function keys with Shift aside;
// - a combination that another shortcut of ours holds (Rules::heldBy): one combination cannot run two
//   actions, so it is refused with a note naming the other shortcut, and nothing is stored;
// - a key the stored vocabulary has no code for (Print, F21 and up, media keys): refused with its name,
//   never swallowed without a word.

#include <functional>
#include <optional>
#include <string>

#include "settings/HotkeyAction.hpp"
#include "settings/KeyCombo.hpp"

namespace halvane::ui {

inline constexpr const char* kRecordingLabel = "Press keys…";
inline constexpr const char* kEmptyShortcutLabel = "Click to record";
inline constexpr const char* kRecordingTooltip = "Press a key combination. Esc to cancel, Backspace to clear.";
inline constexpr const char* kIdleTooltip = "Click to record a shortcut. Must include Ctrl, Alt or Super.";
inline constexpr const char* kClearTooltip = "Clear shortcut";
inline constexpr const char* kShortcutInUse = "This shortcut is in use by another program.";
inline constexpr const char* kStoredNeedsModifier =
    "This shortcut has no Ctrl, Alt or Super, so it is not active. Record another.";

// The name of our shortcut for `action` in messages: "Toggle Manual", "Gaze summon".
std::string shortcutTitle(settings::HotkeyAction action);
// "Shift+A would be taken from every program: add Ctrl, Alt or Super."
std::string needsModifierNote(const std::string& keys);
// "Ctrl+Alt+M is already the Gaze summon shortcut."
std::string heldByOursNote(const std::string& keys, settings::HotkeyAction holder);
// "Print can't be used in a shortcut." ("This key ..." without a name.)
std::string unsupportedKeyNote(const std::string& keyName);
// Under a stored shortcut that another of ours holds: "Gaze summon has the same shortcut, so this one is
// not active. Record another."
std::string storedHeldByOursNote(settings::HotkeyAction holder);

// Our other shortcut, among the stored ones (`storedOf`), whose combination is `combo`; `action`'s own
// does not count.
std::optional<settings::HotkeyAction> otherShortcutWith(
    settings::HotkeyAction action, const settings::KeyCombo& combo,
    const std::function<std::optional<settings::KeyCombo>(settings::HotkeyAction)>& storedOf);

class HotkeyCaptureModel {
public:
    struct Key {
        enum class Kind { escape, backspace, modifierOnly, other, unsupported };
        Kind kind = Kind::other;
        // The combination of the press (KeyCombo::fromEvent): nothing without Ctrl, Alt, Shift or Super.
        std::optional<settings::KeyCombo> combo;
        // The key's own name: for a bare key (the note says which), or for a key without a code ("Print";
        // empty when not even that is known).
        std::string name;
    };
    // What an event asks of the field's owner.
    struct Outcome {
        bool swallowed = false;  // the press goes no further
        bool changed = false;    // the shortcut was written and onChange is to be called with combo()
    };
    struct Rules {
        // The label of a combination (KeyCombo::displayString); without it, notes name no keys.
        std::function<std::string(const settings::KeyCombo&)> label;
        // Our other shortcut that holds the combination, if any.
        std::function<std::optional<settings::HotkeyAction>(const settings::KeyCombo&)> heldBy;
    };

    explicit HotkeyCaptureModel(std::optional<settings::KeyCombo> combo = std::nullopt, Rules rules = {})
        : combo_(combo), rules_(std::move(rules)) {}

    bool recording() const { return recording_; }
    const std::optional<settings::KeyCombo>& combo() const { return combo_; }
    // The owner's value from outside (calls nothing).
    void setCombo(std::optional<settings::KeyCombo> combo) { combo_ = combo; }
    void setRules(Rules rules) { rules_ = std::move(rules); }

    void clickField();
    Outcome clickClear();
    Outcome keyPressed(const Key& key);
    void hidden();

    bool clearVisible() const { return combo_.has_value() && !recording_; }
    // "Press keys…", "Click to record", or the shortcut's label (given).
    std::string label(const std::string& comboLabel) const;
    std::string tooltip() const { return recording_ ? kRecordingTooltip : kIdleTooltip; }
    // Why the last key pressed while recording was refused; empty when none was (or recording ended).
    const std::string& note() const { return note_; }

private:
    Outcome refuse(std::string note);
    std::string labelOf(const settings::KeyCombo& combo) const;

    std::optional<settings::KeyCombo> combo_;
    Rules rules_;
    bool recording_ = false;
    std::string note_;
};

}  // namespace halvane::ui
