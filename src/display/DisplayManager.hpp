#pragma once
// DisplayManager: the actor that owns the program's list of active displays (DisplayState records, at
// most kMaxDisplays, in the order the display server lists them). It decides each display's starting
// brightness and BrightnessSupport when it builds the list, applies the user's edits (brightness of one
// or several displays, anchor flag, dim floor) and mirrors the levels the orchestrator wrote on its own.
// Every hardware read, path change and write goes through the brightness controller; the manager itself
// logs nothing.
//
// Starting level and support of a display, first rule that applies:
//   1. software dimming on, not built in, vendor number >= 0x10000 (virtual): overlay path
//      (beginSoftwarePath, not provisional)                                              -> 100, software
//   2. software dimming on, forced-software setting on: beginSoftwarePath, not provisional -> 100, software
//   3. readBrightness answers a level: the level; software when the display is on a fallback path
//      (isOnFallbackPath), else supported
//   4. the read failed, built-in panel                                                    -> 100, supported
//   5. the read failed, external display, software dimming off                           -> 50, unsupported
//      (with the controller's reason: the bus cannot be opened, or the monitor does not answer)
//   6. the read failed, external display, software dimming on: beginSoftwarePath, provisional
//                                                                                         -> 100, software
//
// Concurrency: all state lives on the manager's strand ("displays"); every public operation hops onto it
// first. The manager is reentrant at each wait on the brightness controller, so:
//  - every brightness write bumps the display's write generation before it is sent; when it completes,
//    the record takes its level only if no newer write to that display started meanwhile (the newest
//    write wins, whatever order the writes complete in);
//  - every refresh takes a refresh generation when it starts; a refresh that finishes after a newer one
//    began installs nothing (its view of the desk may be older: a display unplugged meanwhile must not
//    come back), waits for the newest refresh to finish and returns with that one's list installed.
//    Edits that reach the list while a refresh builds its records are overwritten by the new list (what
//    they stored in the settings stays).
// Records are copied out by value.
//
// Levels and floors are percents, clamped to 0...100 wherever they enter the list.

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "display/BrightnessController.hpp"
#include "display/DisplayState.hpp"
#include "platform/DisplayServer.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Task.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display {

class DisplayManager {
public:
    static constexpr std::size_t kMaxDisplays = 8;
    // Listed level of an external display with no brightness path.
    static constexpr int kUnsupportedBrightness = 50;

    // `server` and `controller` must outlive the manager; `settings` is the process's store unless a test
    // gives its own.
    DisplayManager(rt::Runtime& runtime, BrightnessController& controller,
                   const platform::DisplayServer& server,
                   settings::SettingsStore& settings = settings::SettingsStore::shared());
    DisplayManager(const DisplayManager&) = delete;
    DisplayManager& operator=(const DisplayManager&) = delete;

    // The list, refreshed first when it is empty.
    rt::Task<std::vector<DisplayState>> getDisplays();
    // Refreshes, then returns the list.
    rt::Task<std::vector<DisplayState>> forceRefreshDisplays();
    // Rebuilds the list from the display server (see the rules above).
    rt::Task<void> refreshDisplays();
    // The list as it is now, without refreshing.
    rt::Task<std::vector<DisplayState>> displays();

    // Writes one display directly (no ramp) and records the level unless a newer write to that display
    // started meanwhile. A failed write is dropped: the record keeps its level. A display that is not
    // listed is still written; only the record update is skipped.
    rt::Task<void> updateBrightness(int level, DisplayID display);
    // Writes the same level to several displays, strictly one after the other. All their generations are
    // bumped first; a display whose generation moved on before its turn is skipped. An ID given twice is
    // written twice.
    rt::Task<void> updateBrightness(int level, std::vector<DisplayID> displays);
    // Sets the record's anchor flag and stores it ("anchor_" + ID); nothing for a display not listed.
    rt::Task<void> updateAnchor(bool anchor, DisplayID display);
    // Sets the record's dim floor and stores it under the display's stable key; nothing for a display not
    // listed.
    rt::Task<void> updateDimFloor(int floor, DisplayID display);
    // Reads every listed record's anchor flag and dim floor again from the settings (after an edit of the
    // preferences file made outside the program); writes nothing.
    rt::Task<void> rereadStoredDisplaySettings();
    // Sets the record's brightness to a level the orchestrator wrote itself; no hardware access and no
    // generation change; nothing for a display not listed.
    rt::Task<void> refreshBrightnessFromCache(DisplayID display, int level);
    // The brightness controller's diagnostic probe over the listed displays, in list order.
    rt::Task<void> probeBrightnessPaths();

    // Strand of this actor (for tests and callers that need to order work behind it).
    rt::Strand& strand() const { return *strand_; }

private:
    rt::Task<std::optional<DisplayState>> buildRecord(DisplayID display);
    rt::Task<std::vector<DisplayState>> buildList();
    DisplayState* find(DisplayID display);
    std::int64_t bumpGeneration(DisplayID display);
    // One display's write on the controller; false when it failed.
    rt::Task<bool> writeToController(int level, DisplayID display);

    // Suspends until the newest refresh has finished.
    struct NewestRefreshAwaiter {
        DisplayManager& manager;
        bool await_ready() const noexcept {
            return manager.finishedRefreshGeneration_ == manager.refreshGeneration_;
        }
        void await_suspend(std::coroutine_handle<> handle) { manager.refreshWaiters_.push_back(handle); }
        void await_resume() const noexcept {}
    };
    void wakeRefreshWaiters();

    std::shared_ptr<rt::Strand> strand_;
    BrightnessController& controller_;
    const platform::DisplayServer& server_;
    settings::SettingsStore& settings_;

    std::vector<DisplayState> displays_;
    std::map<DisplayID, std::int64_t> brightnessWriteGenerations_;  // entries are never removed
    std::uint64_t refreshGeneration_ = 0;                           // refreshes started so far
    std::uint64_t finishedRefreshGeneration_ = 0;  // the last refresh that was the newest when it ended
    std::vector<std::coroutine_handle<>> refreshWaiters_;  // superseded refreshes
};

}  // namespace halvane::display
