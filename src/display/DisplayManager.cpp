/*
 * The display-list actor: every public coroutine hops onto the "displays" strand before it touches
 * displays_ or the generation maps. refreshDisplays builds a fresh list through buildList and
 * buildRecord, which ask the display server and the brightness controller about each display in
 * turn. It installs that list only if no newer refresh began meanwhile; a superseded refresh parks
 * its handle in refreshWaiters_ until the newest one ends. Brightness writes go through
 * writeToController and reach a record only when the display's write generation is unchanged after
 * the await. Anchor and floor edits change both the record and the settings store.
 */
#include "display/DisplayManager.hpp"

#include <algorithm>
#include <exception>
#include <utility>

namespace halvane::display {

namespace {

// Every level and floor entering the list passes through here, e.g. 130 becomes 100 and -5 becomes
// 0.
int clampPercent(int value) {
    return std::clamp(value, 0, 100);
}

}  // namespace

DisplayManager::DisplayManager(rt::Runtime& runtime, BrightnessController& controller,
                               const platform::DisplayServer& server, settings::SettingsStore& settings)
    : strand_(runtime.makeStrand("displays")),
      controller_(controller),
      server_(server),
      settings_(settings) {}

// ---------------------------------------------------------------------------------------------------
// The list

rt::Task<std::vector<DisplayState>> DisplayManager::getDisplays() {
    co_await strand_->hop();
    // An empty list triggers a refresh, so a desk with no active displays rebuilds on every call.
    if (displays_.empty()) co_await refreshDisplays();
    co_return displays_;
}

rt::Task<std::vector<DisplayState>> DisplayManager::forceRefreshDisplays() {
    co_await strand_->hop();
    co_await refreshDisplays();
    co_return displays_;
}

rt::Task<std::vector<DisplayState>> DisplayManager::displays() {
    co_await strand_->hop();
    co_return displays_;
}

rt::Task<void> DisplayManager::refreshDisplays() {
    co_await strand_->hop();
    // The generation is taken before the first await, so any refresh that starts while this one
    // builds its records gets a higher number.
    const std::uint64_t generation = ++refreshGeneration_;

    std::vector<DisplayState> list;
    std::exception_ptr failure;
    // The failure is kept rather than thrown at once, so the generation bookkeeping and the waiter
    // wake-up below still run; it is rethrown at the end.
    try {
        list = co_await buildList();
    } catch (...) {
        failure = std::current_exception();
    }

    if (generation == refreshGeneration_) {
        // The newest refresh: its list is the desk as it is now.
        if (!failure) displays_ = std::move(list);
        finishedRefreshGeneration_ = generation;
        wakeRefreshWaiters();
    } else {
        // A newer refresh started while this one built its records, so this list may still hold a
        // display that has gone since. Leave the list to the newer refresh and return once it is in
        // (at once when it already is).
        co_await NewestRefreshAwaiter{*this};
    }
    if (failure) std::rethrow_exception(failure);
}

void DisplayManager::wakeRefreshWaiters() {
    // Taking the vector empties it first, so only refreshes parked before this call are woken;
    // each resumes through a post on the strand rather than inside this call.
    std::vector<std::coroutine_handle<>> waiters = std::exchange(refreshWaiters_, {});
    for (std::coroutine_handle<> waiter : waiters) {
        strand_->post([waiter] { waiter.resume(); });
    }
}

rt::Task<std::vector<DisplayState>> DisplayManager::buildList() {
    std::vector<DisplayID> ids = server_.activeDisplays();
    // With more than kMaxDisplays active, the first eight in the server's order are kept and the
    // rest are dropped.
    if (ids.size() > kMaxDisplays) ids.resize(kMaxDisplays);

    std::vector<DisplayState> list;
    list.reserve(ids.size());
    for (DisplayID id : ids) {
        // Records are built one after another; a display that returns no record is left out of the
        // list.
        std::optional<DisplayState> record = co_await buildRecord(id);
        if (record) list.push_back(std::move(*record));
    }
    co_return list;
}

rt::Task<std::optional<DisplayState>> DisplayManager::buildRecord(DisplayID id) {
    const std::optional<platform::DisplayInfo> info = server_.display(id);
    // Unplugged between the enumeration and now: the reconfiguration that follows refreshes again.
    if (!info) co_return std::nullopt;

    DisplayState record;
    record.id = id;
    record.name = DisplayState::displayName(id, info->vendorNumber, info->modelNumber, info->connector);
    record.dimFloor = settings_.dimFloor(id);
    record.isAnchor = settings_.isAnchor(id);

    const bool softwareDimming = settings_.softwareDimmingEnabled();
    // Only an external display whose vendor number is at least kVirtualVendorNumberMin counts as
    // virtual; a built-in panel never does.
    const bool isVirtual = !info->isBuiltin && info->vendorNumber >= platform::kVirtualVendorNumberMin;

    if (softwareDimming && (isVirtual || settings_.forceSoftwareDimming(id))) {
        // Rules 1 and 2: the overlay (virtual) or the forced gamma path. The list shows 100 whatever
        // level the controller keeps on that path.
        co_await controller_.beginSoftwarePath(id, false);
        record.brightness = 100;
        record.support = BrightnessSupport::software;
        co_return record;
    }

    std::optional<int> level;
    try {
        // A DDCError leaves `level` empty, which selects one of rules 4 to 6 below.
        level = co_await controller_.readBrightness(id);
    } catch (const DDCError&) {
        // Dropped: the support case below says what the failure means.
    }

    if (level) {
        // Rule 3: the controller answered with a level, which is clamped before it is listed.
        const bool onFallback = co_await controller_.isOnFallbackPath(id);
        record.brightness = clampPercent(*level);
        record.support = onFallback ? BrightnessSupport::software : BrightnessSupport::supported;
    } else if (info->isBuiltin) {
        record.brightness = 100;
        record.support = BrightnessSupport::supported;
    } else if (!softwareDimming) {
        record.brightness = kUnsupportedBrightness;
        record.support = BrightnessSupport::unsupported;
        // Rule 5: the controller is asked why the display cannot be driven, and that reason is
        // stored on the record.
        record.unsupportedReason = co_await controller_.unsupportedReason(id);
    } else {
        // Provisionally the gamma path; the controller keeps probing DDC/CI.
        co_await controller_.beginSoftwarePath(id, true);
        record.brightness = 100;
        record.support = BrightnessSupport::software;
    }
    co_return record;
}

DisplayState* DisplayManager::find(DisplayID display) {
    // A linear search by ID; the pointer it returns dangles once displays_ is replaced, so every
    // caller uses it before its next co_await.
    auto it = std::find_if(displays_.begin(), displays_.end(),
                           [display](const DisplayState& state) { return state.id == display; });
    return it == displays_.end() ? nullptr : &*it;
}

// ---------------------------------------------------------------------------------------------------
// Brightness

std::int64_t DisplayManager::bumpGeneration(DisplayID display) {
    // A display's first write gets generation 1, since the map value starts at 0; entries are
    // never erased.
    return ++brightnessWriteGenerations_[display];
}

rt::Task<bool> DisplayManager::writeToController(int level, DisplayID display) {
    try {
        co_await controller_.writeBrightness(level, display);
    } catch (const DDCError&) {
        co_return false;
    }
    co_return true;
}

rt::Task<void> DisplayManager::updateBrightness(int level, DisplayID display) {
    co_await strand_->hop();
    const int value = clampPercent(level);
    const std::int64_t generation = bumpGeneration(display);

    // A failed write returns before the generation check, leaving the record's level untouched.
    if (!co_await writeToController(value, display)) co_return;

    // E.g. write A takes generation 5, then write B takes 6 and completes; when A finally
    // completes, 6 != 5, so A's level is dropped.
    if (brightnessWriteGenerations_[display] != generation) co_return;  // a newer write owns the record
    if (DisplayState* record = find(display)) record->brightness = value;
}

rt::Task<void> DisplayManager::updateBrightness(int level, std::vector<DisplayID> displays) {
    co_await strand_->hop();
    const int value = clampPercent(level);

    std::map<DisplayID, std::int64_t> generations;
    // All generations are bumped before any write; a duplicate ID keeps its later generation here,
    // so both of its writes still pass the checks below.
    for (DisplayID display : displays) generations[display] = bumpGeneration(display);

    for (DisplayID display : displays) {
        // Checked before the write, to skip a display that a newer write overtook while earlier
        // displays were being written, and again after it, because the write itself awaits.
        if (brightnessWriteGenerations_[display] != generations[display]) continue;
        if (!co_await writeToController(value, display)) continue;
        if (brightnessWriteGenerations_[display] != generations[display]) continue;
        if (DisplayState* record = find(display)) record->brightness = value;
    }
}

rt::Task<void> DisplayManager::refreshBrightnessFromCache(DisplayID display, int level) {
    co_await strand_->hop();
    // The generation is left alone, so a write still in flight can overwrite this level when it
    // completes.
    if (DisplayState* record = find(display)) record->brightness = clampPercent(level);
}

// ---------------------------------------------------------------------------------------------------
// Anchor, floor, probe

rt::Task<void> DisplayManager::updateAnchor(bool anchor, DisplayID display) {
    co_await strand_->hop();
    DisplayState* record = find(display);
    if (!record) co_return;
    record->isAnchor = anchor;
    // The floor is stored under the display's stable key, but the anchor flag is stored by display
    // ID.
    settings_.setAnchor(anchor, display);
}

rt::Task<void> DisplayManager::rereadStoredDisplaySettings() {
    co_await strand_->hop();
    for (DisplayState& record : displays_) {
        record.isAnchor = settings_.isAnchor(record.id);
        record.dimFloor = settings_.dimFloor(record.id);
    }
}

rt::Task<void> DisplayManager::updateDimFloor(int floor, DisplayID display) {
    co_await strand_->hop();
    DisplayState* record = find(display);
    if (!record) co_return;
    const int value = clampPercent(floor);
    record->dimFloor = value;
    settings_.writeDimFloor(value, settings_.stableKey(display));
}

rt::Task<void> DisplayManager::probeBrightnessPaths() {
    co_await strand_->hop();
    std::vector<DisplayID> ids;
    ids.reserve(displays_.size());
    // The IDs are copied out first because probe awaits, and displays_ may be replaced while it
    // runs.
    for (const DisplayState& state : displays_) ids.push_back(state.id);
    co_await controller_.probe(std::move(ids));
}

}  // namespace halvane::display
