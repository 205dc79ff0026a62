#pragma once
// HotkeyBinder: what a client of the global hot keys needs - bind a stored combination of an action to a
// handler, and unbind it. The hot-key manager implements it; gaze summoning binds `gazeSummon` through it.
//
// Contract: setBinding first removes any earlier binding of the action; with no combination it only
// unbinds. A combination the desktop refuses (another program holds it) leaves the action unbound, and
// nothing is reported; a combination another of our actions holds leaves it unbound until that action
// lets the combination go, and then binds it. Handlers run on the main strand, never inside setBinding. unregister of an unbound
// action does nothing. Called on the main strand.

#include <functional>
#include <optional>

#include "settings/HotkeyAction.hpp"
#include "settings/KeyCombo.hpp"

namespace halvane::attention {

class HotkeyBinder {
public:
    using Handler = std::function<void()>;

    virtual ~HotkeyBinder() = default;
    virtual void setBinding(settings::HotkeyAction action, const std::optional<settings::KeyCombo>& combo,
                            Handler handler) = 0;
    virtual void unregister(settings::HotkeyAction action) = 0;
};

}  // namespace halvane::attention
