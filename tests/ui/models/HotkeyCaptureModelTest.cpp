// The shortcut field's transition table.

#include "ui/models/HotkeyCaptureModel.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace halvane::ui {
namespace {

using settings::KeyCombo;
using Kind = HotkeyCaptureModel::Key::Kind;

constexpr KeyCombo kOld{40, 0x300};           // Shift-Super-K
constexpr KeyCombo kCtrlAltM{46, 0x1800};     // Ctrl-Alt-M

enum class Ev { click, clear, escape, escapeWithCtrl, backspace, ctrlBackspace, letterAlone, modifierAlone, ctrlAltM, hide };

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
    return {};
}

TEST(HotkeyCaptureModel, TransitionTable) {
    struct Row {
        const char* name;
        std::optional<KeyCombo> start;
        std::vector<Ev> events;
        bool recording;
        std::optional<KeyCombo> combo;
        int changes;    // onChange calls
        int swallowed;  // key presses kept from the rest of the program
    };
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
        HotkeyCaptureModel m(row.start);
        int changes = 0, swallowed = 0;
        for (Ev ev : row.events) {
            const auto out = feed(m, ev);
            changes += out.changed ? 1 : 0;
            swallowed += out.swallowed ? 1 : 0;
        }
        EXPECT_EQ(m.recording(), row.recording) << row.name;
        EXPECT_EQ(m.combo(), row.combo) << row.name;
        EXPECT_EQ(changes, row.changes) << row.name;
        EXPECT_EQ(swallowed, row.swallowed) << row.name;
    }
}

TEST(HotkeyCaptureModel, TextsAndTheClearButton) {
    HotkeyCaptureModel m;
    EXPECT_EQ(m.label("x"), "Click to record");
    EXPECT_FALSE(m.clearVisible());
    m.setCombo(kCtrlAltM);
    EXPECT_EQ(m.label("⌃⌥M"), "⌃⌥M");
    EXPECT_TRUE(m.clearVisible());
    EXPECT_EQ(m.tooltip(), kIdleTooltip);
    m.clickField();
    EXPECT_EQ(m.label("⌃⌥M"), "Press keys…");
    EXPECT_FALSE(m.clearVisible()) << "hidden while recording";
    EXPECT_EQ(m.tooltip(), kRecordingTooltip);
}

}  // namespace
}  // namespace halvane::ui
