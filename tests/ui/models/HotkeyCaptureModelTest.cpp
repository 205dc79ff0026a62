// The shortcut field's transition table.

#include "ui/models/HotkeyCaptureModel.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "platform/sim/SimHotkeyRegistrar.hpp"

namespace halvane::ui {
namespace {

using settings::KeyCombo;
using Kind = HotkeyCaptureModel::Key::Kind;

constexpr KeyCombo kOld{40, 0x300};           // Shift-Super-K
// A row that ends with kCtrlAltM stored shows that a full combination was taken; kOld still stored
// shows that nothing was.
constexpr KeyCombo kCtrlAltM{46, 0x1800};     // Ctrl-Alt-M

// escapeWithCtrl and ctrlBackspace carry a combo, which proves that Escape and Backspace act by
// key kind even when modifiers come with them.
enum class Ev { click, clear, escape, escapeWithCtrl, backspace, ctrlBackspace, letterAlone, modifierAlone, ctrlAltM, hide };

// Maps one scripted event to one model call and returns its Outcome. click and hide return a
// default Outcome, which the rows count as neither a change nor a swallow.
HotkeyCaptureModel::Outcome feed(HotkeyCaptureModel& m, Ev ev) {
    switch (ev) {
        case Ev::click: m.clickField(); return {};
        case Ev::clear: return m.clickClear();
        case Ev::escape: return m.keyPressed({Kind::escape, std::nullopt});
        case Ev::escapeWithCtrl: return m.keyPressed({Kind::escape, KeyCombo{53, 0x1000}});
        case Ev::backspace: return m.keyPressed({Kind::backspace, std::nullopt});
        case Ev::ctrlBackspace: return m.keyPressed({Kind::backspace, KeyCombo{51, 0x1000}});
        case Ev::letterAlone: return m.keyPressed({Kind::other, std::nullopt});
        case Ev::modifierAlone: return m.keyPressed({Kind::modifierOnly, std::nullopt});
        case Ev::ctrlAltM: return m.keyPressed({Kind::other, kCtrlAltM});
        case Ev::hide: m.hidden(); return {};
    }
    // Reached only for a value outside the enumerators; it keeps every path returning.
    return {};
}

TEST(HotkeyCaptureModel, TransitionTable) {
    // start seeds the model and events are replayed in order. The remaining fields are the
    // expected end state and the totals summed over every event.
    struct Row {
        const char* name;
        std::optional<KeyCombo> start;
        std::vector<Ev> events;
        bool recording;
        std::optional<KeyCombo> combo;
        int changes;    // onChange calls
        int swallowed;  // key presses kept from the rest of the program
    };
    // Trace of "Ctrl+Alt+M is recorded": click swallows nothing, letterAlone is swallowed (1), and
    // ctrlAltM is swallowed (2) and stored (1 change), which ends recording. In "keys while idle",
    // the same keys are neither swallowed nor stored.
    const Row rows[] = {
        {"a click starts recording", kOld, {Ev::click}, true, kOld, 0, 0},
        {"a second click stops, shortcut kept", kOld, {Ev::click, Ev::click}, false, kOld, 0, 0},
        {"Escape cancels without onChange", kOld, {Ev::click, Ev::escape}, false, kOld, 0, 1},
        {"Escape with modifiers cancels too", kOld, {Ev::click, Ev::escapeWithCtrl}, false, kOld, 0, 1},
        {"Backspace clears", kOld, {Ev::click, Ev::backspace}, false, std::nullopt, 1, 1},
        {"Ctrl+Backspace clears instead of recording", kOld, {Ev::click, Ev::ctrlBackspace}, false, std::nullopt, 1, 1},
        {"Backspace reports none even with nothing set", std::nullopt, {Ev::click, Ev::backspace}, false, std::nullopt, 1, 1},
        {"a letter alone is swallowed, recording goes on", kOld, {Ev::click, Ev::letterAlone}, true, kOld, 0, 1},
        {"a modifier alone is swallowed, recording goes on", kOld, {Ev::click, Ev::modifierAlone}, true, kOld, 0, 1},
        {"Ctrl+Alt+M is recorded", kOld, {Ev::click, Ev::letterAlone, Ev::ctrlAltM}, false, kCtrlAltM, 1, 2},
        {"hiding ends recording, shortcut kept", kOld, {Ev::click, Ev::hide}, false, kOld, 0, 0},
        {"keys while idle are not the field's", kOld, {Ev::ctrlAltM, Ev::escape, Ev::backspace}, false, kOld, 0, 0},
        {"the clear button clears while idle", kOld, {Ev::clear}, false, std::nullopt, 1, 0},
        {"the clear button does nothing while recording", kOld, {Ev::click, Ev::clear}, true, kOld, 0, 0},
        {"the clear button does nothing without a shortcut", std::nullopt, {Ev::clear}, false, std::nullopt, 0, 0},
    };
    for (const Row& row : rows) {
        // A fresh model per row keeps recording state and notes from leaking between rows.
        HotkeyCaptureModel m(row.start);
        int changes = 0, swallowed = 0;
        for (Ev ev : row.events) {
            const auto out = feed(m, ev);
            changes += out.changed ? 1 : 0;
            swallowed += out.swallowed ? 1 : 0;
        }
        // Each message carries the row's name, so a failure names the scripted case.
        EXPECT_EQ(m.recording(), row.recording) << row.name;
        EXPECT_EQ(m.combo(), row.combo) << row.name;
        EXPECT_EQ(changes, row.changes) << row.name;
        EXPECT_EQ(swallowed, row.swallowed) << row.name;
    }
}

// The label's argument is the stored combo's display text. It is shown only while idle with a
// combo set; otherwise the label is a fixed prompt. The clear button shows only while idle with a
// combo.
TEST(HotkeyCaptureModel, TextsAndTheClearButton) {
    HotkeyCaptureModel m;
    EXPECT_EQ(m.label("x"), "Click to record");
    EXPECT_FALSE(m.clearVisible());
    m.setCombo(kCtrlAltM);
    EXPECT_EQ(m.label("Ctrl+Alt+M"), "Ctrl+Alt+M");
    EXPECT_TRUE(m.clearVisible());
    EXPECT_EQ(m.tooltip(), kIdleTooltip);
    m.clickField();
    EXPECT_EQ(m.label("Ctrl+Alt+M"), "Press keys…");
    EXPECT_FALSE(m.clearVisible()) << "hidden while recording";
    EXPECT_EQ(m.tooltip(), kRecordingTooltip);
}

// Keys the field refuses while recording: it goes on recording, stores nothing and says why; the note
// goes when a shortcut is taken or recording ends.
TEST(HotkeyCaptureModel, RefusedKeysKeepRecordingWithANote) {
    using settings::HotkeyAction;
    // Gives displayString the key names that appear inside the notes.
    platform::sim::SimHotkeyRegistrar keys;
    static constexpr KeyCombo kSummons{40, 0x1200};  // Ctrl+Shift+K, the gaze summon shortcut
    // The first callable turns a combo into text for notes. The second names the action that
    // already owns a combo; here only kSummons is owned.
    const HotkeyCaptureModel::Rules rules{
        [&keys](const KeyCombo& c) { return c.displayString(keys); },
        [](const KeyCombo& c) -> std::optional<HotkeyAction> {
            if (c == kSummons) return HotkeyAction::gazeSummon;
            return std::nullopt;
        }};
    struct Row {
        const char* name;
        HotkeyCaptureModel::Key key;
        // An empty note means the key must be accepted and stored.
        std::string note;  // empty: taken
    };
    // The refused rows cover combinations the rows name Shift-only, a bare key with no combo, a
    // combination already held by gazeSummon, and unsupported keys with and without a name. The
    // nameless unsupported key falls back to "This key". Shift+F5 and Ctrl+Shift+A are accepted.
    const Row rows[] = {
        {"Shift+A", {Kind::other, KeyCombo{0, 0x200}, "A"},
         "Shift+A would be taken from every program: add Ctrl, Alt or Super."},
        {"Shift+Left", {Kind::other, KeyCombo{123, 0x200}, "Left"},
         "Shift+Left would be taken from every program: add Ctrl, Alt or Super."},
        {"a bare letter", {Kind::other, std::nullopt, "M"},
         "M would be taken from every program: add Ctrl, Alt or Super."},
        {"our other shortcut's combination", {Kind::other, kSummons, "K"},
         "Ctrl+Shift+K is already the Gaze summon shortcut."},
        {"a key without a code, named", {Kind::unsupported, std::nullopt, "Print"}, "Print can't be used in a shortcut."},
        {"a key without a code or a name", {Kind::unsupported, std::nullopt, ""},
         "This key can't be used in a shortcut."},
        {"Shift+F5", {Kind::other, KeyCombo{96, 0x200}, "F5"}, ""},
        {"Ctrl+Shift+A", {Kind::other, KeyCombo{0, 0x1200}, "A"}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts recording on a fresh model, so a refusal is judged against kOld still
        // being stored.
        HotkeyCaptureModel m(kOld, rules);
        m.clickField();
        const auto out = m.keyPressed(row.key);
        // Every key pressed while recording is swallowed, whether it is taken or refused.
        EXPECT_TRUE(out.swallowed);
        if (row.note.empty()) {
            EXPECT_TRUE(out.changed);
            EXPECT_FALSE(m.recording());
            EXPECT_EQ(m.combo(), row.key.combo);
            EXPECT_EQ(m.note(), "");
            continue;
        }
        EXPECT_FALSE(out.changed) << "nothing is stored";
        EXPECT_TRUE(m.recording()) << "another combination may follow";
        EXPECT_EQ(m.combo(), kOld);
        EXPECT_EQ(m.note(), row.note);
        // The note stays for a modifier alone, and goes with the next shortcut taken.
        m.keyPressed({Kind::modifierOnly, std::nullopt, ""});
        EXPECT_EQ(m.note(), row.note);
        // The next accepted combination stores itself, ends recording and clears the note.
        EXPECT_TRUE(m.keyPressed({Kind::other, kCtrlAltM, "M"}).changed);
        EXPECT_EQ(m.note(), "");
    }
}

TEST(HotkeyCaptureModel, ANoteGoesWhenRecordingEnds) {
    // The four ways recording ends: Escape, Backspace, a second click and hiding. Each must clear
    // a pending note.
    for (int way = 0; way < 4; ++way) {
        SCOPED_TRACE(way);
        HotkeyCaptureModel m(kOld);
        m.clickField();
        // Shift+A is refused, as the rows above show, so a note exists. ASSERT stops this pass if
        // it does not.
        m.keyPressed({Kind::other, KeyCombo{0, 0x200}, "A"});
        ASSERT_FALSE(m.note().empty());
        switch (way) {
            case 0: m.keyPressed({Kind::escape, std::nullopt, ""}); break;
            case 1: m.keyPressed({Kind::backspace, std::nullopt, ""}); break;
            case 2: m.clickField(); break;
            case 3: m.hidden(); break;
        }
        EXPECT_FALSE(m.recording());
        EXPECT_EQ(m.note(), "");
    }
}

// Our other shortcut among the stored ones; the action's own combination does not count.
TEST(HotkeyCaptureModel, OtherShortcutWithTheCombination) {
    using settings::HotkeyAction;
    // gazeSummon holds kOld, and every other action holds kCtrlAltM.
    const auto stored = [](HotkeyAction a) -> std::optional<KeyCombo> {
        if (a == HotkeyAction::gazeSummon) return kOld;
        return kCtrlAltM;
    };
    // togglePresetManual asking about kOld finds gazeSummon holding it. The third line gives
    // nullopt because the action's own combination is skipped. The fourth gives nullopt because no
    // action holds that combo.
    EXPECT_EQ(otherShortcutWith(HotkeyAction::togglePresetManual, kOld, stored), HotkeyAction::gazeSummon);
    EXPECT_EQ(otherShortcutWith(HotkeyAction::gazeSummon, kCtrlAltM, stored), HotkeyAction::togglePresetManual);
    EXPECT_EQ(otherShortcutWith(HotkeyAction::togglePresetManual, kCtrlAltM, stored), std::nullopt);
    EXPECT_EQ(otherShortcutWith(HotkeyAction::gazeSummon, KeyCombo{1, 0x100}, stored), std::nullopt);
}

}  // namespace
}  // namespace halvane::ui
