#pragma once
// AwayRestoreMode: how displays come back when the user returns. The coordinator chooses it from the
// away signal that changed last.

#include <string_view>

namespace halvane::orchestration {

enum class AwayRestoreMode {
    cursorAware,  // presence came back last (an unlock): lift the built-in panel, then reconcile
    wakeAll,      // attention came back last: every display is lit at once
};

constexpr std::string_view toString(AwayRestoreMode mode) {
    return mode == AwayRestoreMode::wakeAll ? "wakeAll" : "cursorAware";
}

}  // namespace halvane::orchestration
