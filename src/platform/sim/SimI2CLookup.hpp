#pragma once
// SimI2CLookup: the channel lookup of the simulated desk, a table of online displays. A display with a
// monitor gets a SimI2CChannel to it; one without (a built-in panel, a monitor without DDC/CI) gets none.
// A display with an empty location is online but cannot be described (the lookup leaves it out).
// Thread-safe; displays are listed in the order they were added.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/I2CChannelLookup.hpp"
#include "platform/sim/SimMonitor.hpp"

namespace halvane::platform::sim {

class SimI2CLookup final : public I2CChannelLookup {
public:
    struct Entry {
        std::uint32_t displayID = 0;
        std::string location;
        std::uint32_t vendorNumber = 0;
        std::uint32_t modelNumber = 0;
        std::shared_ptr<SimMonitor> monitor;  // null: no external DDC/CI channel
        bool accessDenied = false;            // its bus exists but this process may not open it
    };

    void add(Entry entry);
    void remove(std::uint32_t displayID);
    void clear();
    // How many channels have been handed out.
    int channelsOpened() const;

    std::vector<Display> onlineDisplays() override;
    std::unique_ptr<I2CChannel> channelFor(const Display& display) override;
    bool accessDenied(const Display& display) override;
    // Denies (or grants again) access to a display's bus; a denied bus hands out no channel.
    void setAccessDenied(std::uint32_t displayID, bool denied);

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    int channelsOpened_ = 0;
};

}  // namespace halvane::platform::sim
