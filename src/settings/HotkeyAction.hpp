#pragma once
// HotkeyAction: what a global hot key does; its raw value names the stored shortcut ("hotkey_" + raw).

#include <array>
#include <string_view>

#include "settings/RawEnum.hpp"

namespace halvane::settings {

enum class HotkeyAction { togglePresetManual, gazeSummon };

template <>
struct RawValues<HotkeyAction> {
    static constexpr std::array<std::string_view, 2> names{"togglePresetManual", "gazeSummon"};
};

}  // namespace halvane::settings
