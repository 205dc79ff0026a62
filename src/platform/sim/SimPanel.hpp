#pragma once
// SimPanel: the simulated built-in panel's brightness service. One display ID is the built-in panel;
// every other display is refused with ENODEV. open() reports the configured service (default: available
// with every capability). Levels are stored as set (0.0...1.0). Failure codes, once set, are returned by
// every get or set until cleared with 0. Thread-safe.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/PanelBrightness.hpp"

namespace halvane::platform::sim {

class SimPanel final : public PanelBrightness {
public:
    explicit SimPanel(std::uint32_t builtInDisplayID, float level = 0.75f);

    void setService(Service service);
    void setLevel(float level);
    float level() const;
    void failGets(int code);
    void failSets(int code);

    int openCalls() const;
    int getCalls() const;
    std::vector<float> setCalls() const;  // every level passed to setBrightness, in order

    Service open() override;
    bool canChangeBrightness(std::uint32_t displayID) override;
    int getBrightness(std::uint32_t displayID, float& level) override;
    int setBrightness(std::uint32_t displayID, float level) override;

private:
    mutable std::mutex mutex_;
    std::uint32_t builtIn_;
    float level_;
    Service service_{true, {}, true, true, true};
    int getFailure_ = 0;
    int setFailure_ = 0;
    int openCalls_ = 0;
    int getCalls_ = 0;
    std::vector<float> setCalls_;
};

}  // namespace halvane::platform::sim
