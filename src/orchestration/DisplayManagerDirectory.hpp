#pragma once
// DisplayManagerDirectory: the orchestrator's DisplayDirectory over the program's display manager. Each
// call is forwarded as it is; the manager hops onto its own strand and the orchestrator resumes on its
// own afterwards.

#include "display/DisplayManager.hpp"
#include "orchestration/OrchestratorPorts.hpp"

namespace halvane::orchestration {

class DisplayManagerDirectory final : public DisplayDirectory {
public:
    // `manager` must outlive the directory.
    explicit DisplayManagerDirectory(display::DisplayManager& manager) : manager_(manager) {}

    rt::Task<std::vector<display::DisplayState>> getDisplays() override;
    rt::Task<void> refreshBrightnessFromCache(DisplayID display, int level) override;

private:
    display::DisplayManager& manager_;
};

}  // namespace halvane::orchestration
