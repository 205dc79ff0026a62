/*
 * Feeds TrayHostGate sequences of TrayHostEvent values and checks at which event observe first
 * returns true, which event openedBy records, and the waiting and watcher-missing flags. The gate
 * opens at most once. hostRegistered or noSessionBus open it at once, while noHost or
 * watcherMissing start a wait that waitOver ends with a fallback. An XEmbed tray opens it only
 * while the watcher is reported missing.
 */
#include "ui/models/TrayHostGate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace halvane::ui {
namespace {

using E = TrayHostEvent;

// Per these rows, waitOver opens nothing unless a wait began, xembedTray counts only while the
// latest watcher report is watcherMissing, in either order, and noXEmbedTray withdraws an earlier
// xembedTray.
TEST(TrayHostGate, WhenTheIconIsMade) {
    const struct {
        const char* name;
        std::vector<E> events;
        int openedAt;  // index of the event that makes the icon; -1: none
        // The event openedBy should report, or nullopt when the gate stays shut.
        std::optional<E> by;
    } rows[] = {
        {"a host already registered at start: at once", {E::hostRegistered}, 0, E::hostRegistered},
        {"no session bus: at once", {E::noSessionBus}, 0, E::noSessionBus},
        {"a watcher without a host waits", {E::noHost}, -1, std::nullopt},
        {"no watcher waits", {E::watcherMissing}, -1, std::nullopt},
        {"a host registering later makes it", {E::noHost, E::hostRegistered}, 1, E::hostRegistered},
        {"a watcher appearing later with a host", {E::watcherMissing, E::noHost, E::hostRegistered}, 2,
         E::hostRegistered},
        {"the wait ending falls back", {E::watcherMissing, E::waitOver}, 1, E::waitOver},
        {"only once: a host after the fallback changes nothing", {E::noHost, E::waitOver, E::hostRegistered}, 1,
         E::waitOver},
        {"only once: a second host changes nothing", {E::hostRegistered, E::hostRegistered}, 0, E::hostRegistered},
        {"the watcher going away after the icon changes nothing", {E::hostRegistered, E::watcherMissing}, 0,
         E::hostRegistered},
        {"a wait's end with no wait begun opens nothing", {E::waitOver}, -1, std::nullopt},
        {"the watcher leaving mid-wait keeps waiting", {E::noHost, E::watcherMissing}, -1, std::nullopt},
        // An XEmbed tray and no watcher: no panel of the other kind is coming.
        {"no watcher and an XEmbed tray: at once", {E::xembedTray, E::watcherMissing}, 1, E::xembedTray},
        {"an XEmbed tray found during the wait without a watcher", {E::noXEmbedTray, E::watcherMissing, E::xembedTray},
         2, E::xembedTray},
        {"an XEmbed tray alone waits for what the bus says", {E::xembedTray}, -1, std::nullopt},
        {"a watcher without a host waits, XEmbed tray or not", {E::xembedTray, E::noHost}, -1, std::nullopt},
        {"a watcher appearing mid-wait takes the XEmbed tray out of play",
         {E::noXEmbedTray, E::watcherMissing, E::noHost, E::xembedTray}, -1, std::nullopt},
        {"the watcher leaving while an XEmbed tray is there", {E::xembedTray, E::noHost, E::watcherMissing}, 2,
         E::xembedTray},
        {"an XEmbed tray that went before the watcher was found missing",
         {E::xembedTray, E::noXEmbedTray, E::watcherMissing}, -1, std::nullopt},
        {"no watcher, no XEmbed tray: the wait's end falls back", {E::noXEmbedTray, E::watcherMissing, E::waitOver}, 2,
         E::waitOver},
        {"a host still wins over a later XEmbed tray", {E::hostRegistered, E::xembedTray, E::watcherMissing}, 0,
         E::hostRegistered},
    };
    for (const auto& row : rows) {
        // A fresh gate per row, since the gate keeps state across observe calls.
        TrayHostGate gate;
        int openedAt = -1;
        for (std::size_t i = 0; i < row.events.size(); ++i) {
            if (gate.observe(row.events[i])) {
                // A second true from one gate fails the row, enforcing open-once.
                EXPECT_EQ(openedAt, -1) << row.name << ": opened twice";
                openedAt = static_cast<int>(i);
            }
        }
        EXPECT_EQ(openedAt, row.openedAt) << row.name;
        EXPECT_EQ(gate.openedBy(), row.by) << row.name;
        // isOpen must agree with openedBy having a value.
        EXPECT_EQ(gate.isOpen(), row.by.has_value()) << row.name;
    }
}

TEST(TrayHostGate, WaitsOnlyUntilItOpens) {
    TrayHostGate gate;
    EXPECT_FALSE(gate.isWaiting());
    // noHost starts the wait; the opening event ends it.
    gate.observe(E::noHost);
    EXPECT_TRUE(gate.isWaiting());
    gate.observe(E::hostRegistered);
    EXPECT_FALSE(gate.isWaiting());
}

TEST(TrayHostGate, SaysWhileTheBusHasNoWatcher) {
    TrayHostGate gate;
    EXPECT_FALSE(gate.watcherMissing());
    gate.observe(E::watcherMissing);
    EXPECT_TRUE(gate.watcherMissing()) << "the owner looks for an XEmbed tray now";
    // noHost reports a watcher without a host, which clears the missing flag.
    gate.observe(E::noHost);
    EXPECT_FALSE(gate.watcherMissing());
}

}  // namespace
}  // namespace halvane::ui
