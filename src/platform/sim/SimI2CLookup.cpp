/*
 * Keeps the simulated table of displays behind one mutex and answers the channel lookup from it.
 * onlineDisplays lists the entries that have a location. channelFor opens a SimI2CChannel onto an
 * entry's monitor, and the access-denied flag read and set here blocks that.
 */
#include "platform/sim/SimI2CLookup.hpp"

#include <algorithm>

#include "platform/sim/SimI2CChannel.hpp"

namespace halvane::platform::sim {

void SimI2CLookup::add(Entry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

void SimI2CLookup::remove(std::uint32_t displayID) {
    std::lock_guard lock(mutex_);
    // Removes every entry with that ID, in case several were added.
    std::erase_if(entries_, [&](const Entry& e) { return e.displayID == displayID; });
}

void SimI2CLookup::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

int SimI2CLookup::channelsOpened() const {
    std::lock_guard lock(mutex_);
    return channelsOpened_;
}

std::vector<I2CChannelLookup::Display> SimI2CLookup::onlineDisplays() {
    std::lock_guard lock(mutex_);
    std::vector<Display> out;
    for (const auto& e : entries_) {
        // An empty location cannot describe the display, so it is left out of the list but stays
        // in the table.
        if (e.location.empty()) continue;
        out.push_back({e.displayID, e.location, e.vendorNumber, e.modelNumber});
    }
    return out;
}

std::unique_ptr<I2CChannel> SimI2CLookup::channelFor(const Display& display) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        // Both ID and location must match, so a description taken before the location changed
        // finds nothing.
        return e.displayID == display.displayID && e.location == display.location;
    });
    // Only a channel actually handed out is counted; a missing, monitorless or denied entry gives
    // nullptr.
    if (it == entries_.end() || !it->monitor || it->accessDenied) return nullptr;
    ++channelsOpened_;
    return std::make_unique<SimI2CChannel>(it->monitor);
}

bool SimI2CLookup::accessDenied(const Display& display) {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.displayID == display.displayID && e.location == display.location;
    });
    return it != entries_.end() && it->accessDenied;
}

void SimI2CLookup::setAccessDenied(std::uint32_t displayID, bool denied) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_) {
        if (e.displayID == displayID) e.accessDenied = denied;
    }
}

}  // namespace halvane::platform::sim
