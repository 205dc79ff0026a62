/*
 * Runs the shortcut field's state machine and builds its note texts. clickField, keyPressed,
 * clickClear and hidden move the field between idle and recording. refuse leaves the stored
 * combination untouched and records why, while Rules supply combination labels and the lookup of
 * our other shortcuts that already hold a combination.
 */
#include "ui/models/HotkeyCaptureModel.hpp"

#include "settings/RawEnum.hpp"

namespace halvane::ui {

std::string shortcutTitle(settings::HotkeyAction action) {
    switch (action) {
        case settings::HotkeyAction::togglePresetManual: return "Toggle Manual";
        case settings::HotkeyAction::gazeSummon: return "Gaze summon";
    }
    // The switch has no default, so any action without its own title reaches this line and falls
    // back to the enum's stored name.
    return std::string(settings::toString(action));
}

std::string needsModifierNote(const std::string& keys) {
    return keys + " would be taken from every program: add Ctrl, Alt or Super.";
}

std::string heldByOursNote(const std::string& keys, settings::HotkeyAction holder) {
    return keys + " is already the " + shortcutTitle(holder) + " shortcut.";
}

std::string unsupportedKeyNote(const std::string& keyName) {
    // A key with no known name reads "This key can't be used in a shortcut."
    return (keyName.empty() ? std::string("This key") : keyName) + " can't be used in a shortcut.";
}

std::string storedHeldByOursNote(settings::HotkeyAction holder) {
    return shortcutTitle(holder) + " has the same shortcut, so this one is not active. Record another.";
}

std::optional<settings::HotkeyAction> otherShortcutWith(
    settings::HotkeyAction action, const settings::KeyCombo& combo,
    const std::function<std::optional<settings::KeyCombo>(settings::HotkeyAction)>& storedOf) {
    // Without a lookup, no other shortcut can be found, so nothing is reported as a clash.
    if (!storedOf) return std::nullopt;
    for (const settings::HotkeyAction other : settings::allCases<settings::HotkeyAction>()) {
        // An action with nothing stored yields nullopt, which never equals a combo. When several
        // actions match, the first one in allCases order is returned.
        if (other != action && storedOf(other) == combo) return other;
    }
    return std::nullopt;
}

void HotkeyCaptureModel::clickField() {
    recording_ = !recording_;
    note_.clear();
}

void HotkeyCaptureModel::hidden() {
    recording_ = false;
    note_.clear();
}

HotkeyCaptureModel::Outcome HotkeyCaptureModel::clickClear() {
    // Clearing works only while idle with a stored shortcut. Otherwise the all-false Outcome
    // leaves the click unswallowed and changes nothing.
    if (recording_ || !combo_) return {};
    combo_.reset();
    return {.swallowed = false, .changed = true};
}

HotkeyCaptureModel::Outcome HotkeyCaptureModel::refuse(std::string note) {
    note_ = std::move(note);
    return {.swallowed = true, .changed = false};
}

std::string HotkeyCaptureModel::labelOf(const settings::KeyCombo& combo) const {
    // Without a label function, every note names the keys as "That combination".
    return rules_.label ? rules_.label(combo) : std::string("That combination");
}

HotkeyCaptureModel::Outcome HotkeyCaptureModel::keyPressed(const Key& key) {
    // While idle, no key press is swallowed and none is reported as a change.
    if (!recording_) return {};
    switch (key.kind) {
        case Key::Kind::escape:
            recording_ = false;
            note_.clear();
            return {.swallowed = true, .changed = false};
        case Key::Kind::backspace:
            // This reports changed even when no shortcut was stored, so the owner is told to store
            // none.
            combo_.reset();
            recording_ = false;
            note_.clear();
            return {.swallowed = true, .changed = true};
        case Key::Kind::modifierOnly: return {.swallowed = true, .changed = false};
        case Key::Kind::unsupported: return refuse(unsupportedKeyNote(key.name));
        case Key::Kind::other:
            // A missing combo means no modifier at all was held, so the note uses the bare key's
            // name, or "That key" when the name is empty.
            if (!key.combo) return refuse(needsModifierNote(key.name.empty() ? std::string("That key") : key.name));
            // For example, Shift+A does carry a combo, but it is not a global shortcut, so its
            // label goes into the note.
            if (!key.combo->isGlobalShortcut()) return refuse(needsModifierNote(labelOf(*key.combo)));
            // Clashes with our own shortcuts are checked only after the modifier test passes. A
            // refusal here keeps recording running.
            if (rules_.heldBy) {
                if (const auto holder = rules_.heldBy(*key.combo)) return refuse(heldByOursNote(labelOf(*key.combo), *holder));
            }
            combo_ = key.combo;
            recording_ = false;
            note_.clear();
            return {.swallowed = true, .changed = true};
    }
    // Reached only for a Kind value outside the five listed ones; the press is swallowed without
    // any change.
    return {.swallowed = true, .changed = false};
}

std::string HotkeyCaptureModel::label(const std::string& comboLabel) const {
    if (recording_) return kRecordingLabel;
    if (!combo_) return kEmptyShortcutLabel;
    return comboLabel;
}

}  // namespace halvane::ui
