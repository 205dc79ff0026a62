#pragma once
// The preset time-out card, without a toolkit: the readout and slider position of the active preset's
// stored time-out, and the write of a user's move (stored first, then the change notice, so whoever
// redraws reads the new value).

#include <functional>
#include <string>

#include "settings/SettingsStore.hpp"

namespace halvane::ui {

inline constexpr const char* kPresetTimeoutTitle = "Default idle timeout";
inline constexpr const char* kPresetTimeoutFootnote = "Applies to displays without an override.";

struct PresetTimeoutView {
    std::string readout;  // of the stored value, truncated; "—" when it cannot be shown
    int sliderPosition = 0;
    bool operator==(const PresetTimeoutView&) const = default;
};

class PresetTimeoutModel {
public:
    struct Ports {
        settings::SettingsStore* store = nullptr;
        std::function<void()> viewModelChanged;
    };
    explicit PresetTimeoutModel(Ports ports) : ports_(std::move(ports)) {}

    PresetTimeoutView view() const;
    // The slider's report; written under the preset active at this moment, within 0...300.
    void userMoved(double reported);

private:
    Ports ports_;
};

}  // namespace halvane::ui
