#pragma once
// ImmersionLevel: a one-step choice of how deeply the displays without the user's attention dim (the
// onboarding's slider). Applying a level writes a preset, per-display floors and a few switches; current()
// derives the level back from those settings (the two directions are not one-to-one).
//
//   level      raw  preset     floor  "dimOthersDuringFullscreen"  "focusDimEnabled"  "sectionDim_"
//   off        0    manual     -      false                        false              false
//   gentle     1    focus      40     false                        false              false
//   focused    2    spotlight  20     false                        false              false
//   cinematic  3    theater    5      true                         false              false
//   immersive  4    theater    5      true                         true               large-display test
//
// apply(), in this order: the two switches; for each controllable display of the view model's list (support
// not unsupported), in list order, its "sectionDim_" key (written in every case) and, unless the level is
// off, its floor in "dimFloorByDisplay" under its stable key (the dictionary is written only when that entry
// is missing or differs; the view model's and the manager's dimFloor fields are left alone); the level's
// preset through the view model (also when it is already active); then the coordinator's
// notifyFloorsChanged() and notifyDisplayConfigChanged(), which return at once.
//
// current(): manual is off; spotlight is focused; theater is immersive when "focusDimEnabled" is on or any
// listed display (unsupported ones too) has section dimming on, else cinematic; every other preset is
// gentle. Main strand only; neither waits for hardware.

#include <array>
#include <cstdint>
#include <optional>

#include "display/DisplayManagerViewModel.hpp"
#include "orchestration/CoordinatorNotifications.hpp"
#include "settings/DimmingPreset.hpp"

namespace halvane::orchestration {

enum class ImmersionLevel : int { off = 0, gentle = 1, focused = 2, cinematic = 3, immersive = 4 };

inline constexpr std::array<ImmersionLevel, 5> kAllImmersionLevels{
    ImmersionLevel::off, ImmersionLevel::gentle, ImmersionLevel::focused, ImmersionLevel::cinematic,
    ImmersionLevel::immersive};

// The level of a raw value 0...4; nullopt for any other integer.
std::optional<ImmersionLevel> immersionLevelFromRaw(std::int64_t raw);
constexpr int rawValue(ImmersionLevel level) { return static_cast<int>(level); }

// What a level writes.
settings::DimmingPreset presetOf(ImmersionLevel level);
std::optional<int> floorOf(ImmersionLevel level);  // nullopt: floors untouched

void apply(ImmersionLevel level, display::DisplayManagerViewModel& displayManager,
           CoordinatorNotifications& coordinator);
ImmersionLevel currentImmersionLevel(const display::DisplayManagerViewModel& displayManager);

}  // namespace halvane::orchestration
