/*
 * Tests how pickerEntries merges running and installed applications into one list. The list is
 * keyed by a normalised identity: running applications come first, then installed ones, each group
 * sorted by name. An installed entry's name and icon replace a running window's. Hidden entries
 * appear only while they run. Entries without a usable identity are listed but cannot be added.
 * Filtering and ordering of stored identities are checked separately.
 */
#include "ui/models/AppPickerModel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halvane::ui {
namespace {

// Builds the installed form of PickerApplication. The default of a null icon becomes nullopt, and
// noDisplay marks an entry hidden.
PickerApplication installed(const char* id, const char* name, const char* icon = nullptr, bool noDisplay = false) {
    return {std::string(id), name, icon ? std::optional<std::string>(icon) : std::nullopt, false, noDisplay};
}
// Builds the running form, with no icon. The identity stays optional, so a window without one can
// be tested.
PickerApplication running(std::optional<std::string> id, const char* name) { return {std::move(id), name, std::nullopt, true, false}; }

std::vector<std::string> names(const std::vector<PickerEntry>& entries) {
    std::vector<std::string> out;
    // Folds the running and canAdd flags into each name string, so one vector comparison checks
    // order and flags together.
    for (const auto& e : entries) out.push_back(e.name + (e.running ? " (running)" : "") + (e.canAdd() ? "" : " (no identity)"));
    return out;
}

TEST(AppPickerList, RunningFirstThenInstalledEachByName) {
    const auto entries = pickerEntries({running("mpv", "mpv"), running("firefox", "Navigator")},
                                       {installed("vlc", "VLC media player"), installed("firefox", "Firefox", "firefox"),
                                        installed("org.gnome.nautilus", "Files"), installed("celluloid", "celluloid")});
    // "celluloid" before "Files" shows the name order ignores case. The running entry that matches
    // an installed one is shown under that installed name, not the window's.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"Firefox (running)", "mpv (running)", "celluloid", "Files",
                                                        "VLC media player"}));
    EXPECT_EQ(entries[0].icon, "firefox") << "the running application takes its desktop entry's name and icon";
    EXPECT_EQ(entries[0].identity, "firefox");
}

TEST(AppPickerList, OneEntryPerIdentity) {
    const auto entries = pickerEntries({running("mpv", "mpv"), running("mpv", "mpv")},
                                       {installed("mpv", "mpv Media Player"), installed("mpv", "Other mpv")});
    EXPECT_EQ(names(entries), std::vector<std::string>{"mpv Media Player (running)"});
}

TEST(AppPickerList, AnApplicationWithoutAUsableIdentityIsListedButCannotBeAdded) {
    const auto entries =
        pickerEntries({running(std::nullopt, "remote-xterm"), running(std::string("  \t"), ""), running("bad\x01", "Bad")}, {});
    EXPECT_EQ(names(entries), (std::vector<std::string>{"Bad (running) (no identity)", "remote-xterm (running) (no identity)",
                                                        "Unknown application (running) (no identity)"}));
    for (const auto& e : entries) EXPECT_FALSE(e.canAdd());
}

TEST(AppPickerList, HiddenEntriesAreLeftOutUnlessTheyRun) {
    const auto entries =
        pickerEntries({running("daemon-ui", "x")}, {installed("daemon-ui", "Daemon UI", nullptr, true), installed("helper", "Helper", nullptr, true)});
    EXPECT_EQ(names(entries), std::vector<std::string>{"Daemon UI (running)"});
}

TEST(AppPickerList, IdentitiesAreNormalisedByTheWindowServersRule) {
    // Surrounding spaces are trimmed and the identity lower-cased, so it matches the installed
    // entry and takes that entry's name.
    const auto entries = pickerEntries({running(std::string(" Gimp-2.10 "), "GIMP")}, {installed("gimp-2.10", "GNU Image")});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].identity, "gimp-2.10");
    EXPECT_EQ(entries[0].name, "GNU Image");
    EXPECT_EQ(pickerIdentity("  Firefox "), "firefox");
    EXPECT_EQ(pickerIdentity(""), std::nullopt);
    // An identity of 256 characters is rejected, and so is an empty one.
    EXPECT_EQ(pickerIdentity(std::string(256, 'a')), std::nullopt);
}

TEST(AppPickerList, TheFilterMatchesNameOrIdentityIgnoringCase) {
    const auto all = pickerEntries({}, {installed("org.gnome.nautilus", "Files"), installed("vlc", "VLC media player"),
                                        installed("firefox", "Firefox")});
    // The filter text is trimmed and compared without case. An empty filter keeps every entry.
    EXPECT_EQ(names(filteredPickerEntries(all, " FIRE ")), std::vector<std::string>{"Firefox"});
    EXPECT_EQ(names(filteredPickerEntries(all, "nautilus")), std::vector<std::string>{"Files"});
    EXPECT_EQ(filteredPickerEntries(all, "").size(), 3u);
    EXPECT_TRUE(filteredPickerEntries(all, "zzz").empty());
}

TEST(AppPickerList, StoredIdentitiesShowInCodePointOrder) {
    // Code point order puts uppercase "Z" (0x5A) before lowercase "a" (0x61).
    EXPECT_EQ(identitiesInDisplayOrder({"b", "Z", "a"}), (std::vector<std::string>{"Z", "a", "b"}));
}

}  // namespace
}  // namespace halvane::ui
