#pragma once
// SignalFeed: the coordinator's signals as plain published values and subjects that a test sets by hand,
// in place of the real monitors. What the coordinator does to the gaze classifier and the recency tracker
// is written to `gazeCalls`.

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "orchestration/DimOrchestratorCoordinator.hpp"
#include "runtime/Published.hpp"
#include "runtime/Subject.hpp"

namespace halvane::orchestration::testing {

struct SignalFeed {
    using DisplayID = platform::DisplayID;
    using Displays = std::set<DisplayID>;

    rt::Published<std::optional<DisplayID>> cursorDisplay{std::nullopt};
    rt::Subject<DisplayID> cursorActivity;
    rt::Subject<std::monostate> keyActivity;
    rt::Published<std::optional<DisplayID>> focusedDisplay{std::nullopt};
    rt::Published<settings::DimmingPreset> preset{settings::DimmingPreset::manual, rt::PublishMode::everyAssignment};
    rt::Published<std::optional<double>> lux{std::nullopt, rt::PublishMode::everyAssignment};
    rt::Published<std::optional<int>> circadian{std::nullopt, rt::PublishMode::everyAssignment};
    rt::Published<bool> night{false};
    rt::Published<bool> overview{false};
    rt::Published<Displays> fullscreen{Displays{}};
    rt::Published<Displays> media{Displays{}};
    rt::Published<bool> present{true};
    rt::Published<bool> inattentive{false};
    rt::Published<std::optional<DisplayID>> gazed{std::nullopt};
    rt::Published<bool> headActive{false};
    rt::Published<attention::DisplayRecencyTable> recency{attention::DisplayRecencyTable{}};
    rt::Published<Displays> coGazed{Displays{}};

    std::vector<std::string> gazeCalls;

    // The signals over these values. The feed must outlive the coordinator built from them.
    DimOrchestratorCoordinator::Signals signals();
};

}  // namespace halvane::orchestration::testing
