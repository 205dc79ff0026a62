#pragma once
// HotkeyManager: binds global shortcuts to actions of the program (toggle the manual preset, summon the
// gazed window) and runs the bound handler on the main strand when one is pressed.
//
// setBinding(action, combo, handler):
//   1. when the action is bound, its shortcut is given back (unregistered) and its handler dropped;
//   2. without a combination that is all (the action is unbound);
//   3. otherwise the next ID is taken (IDs start at 1 and are never reused, also after a refused
//      registration) and the combination registered under it; when the registrar refuses it (another
//      program holds it), nothing is stored and the action stays unbound; registrationFailed(action)
//      then answers true (and is logged), until the action's next setBinding or unregister.
//   A combination without command (Super), shift, option (Alt) or control, other than a lone function
//   key, is never registered: it would take that key from every program. The action stays unbound, no
//   ID is taken, the stored combination is left as it is, and the refusal is logged once per action and
//   combination.
// unregister(action) is step 1 alone.
//
// Presses: the registrar reports the pressed ID from its event thread; the manager hands the ID to the main
// strand and returns at once, and there looks up the action bound under that ID and calls its handler,
// so a handler runs after the main strand's current work. An ID that is no longer bound (unbound or
// rebound since) does nothing.
//
// One shared instance serves the program (shared(), installed once by the application object with
// installShared()); tests build their own. Bindings are changed on the main strand. The registrar and the
// runtime must outlive the manager; destroying it stops the deliveries (nothing is unregistered: the
// desktop gives the grabs back with the connection).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "attention/HotkeyBinder.hpp"
#include "platform/HotkeyRegistrar.hpp"
#include "runtime/Runtime.hpp"
#include "settings/HotkeyAction.hpp"
#include "settings/KeyCombo.hpp"

namespace halvane::attention {

class HotkeyManager final : public HotkeyBinder {
  public:
    using HotkeyID = platform::HotkeyRegistrar::HotkeyID;

    HotkeyManager(rt::Runtime& runtime, platform::HotkeyRegistrar& registrar);
    ~HotkeyManager() override;
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // The program's instance; throws std::logic_error before installShared().
    static HotkeyManager& shared();
    // Creates the program's instance (once; a second call changes nothing and returns the first).
    static HotkeyManager& installShared(rt::Runtime& runtime, platform::HotkeyRegistrar& registrar);

    void setBinding(settings::HotkeyAction action, const std::optional<settings::KeyCombo>& combo,
                    Handler handler) override;
    void unregister(settings::HotkeyAction action) override;

    // The ID the action is bound under, when it is bound.
    std::optional<HotkeyID> boundID(settings::HotkeyAction action) const;
    // The ID the next registration takes.
    HotkeyID nextID() const { return nextID_; }
    // Whether the action's last combination was refused by the desktop (another program holds it).
    bool registrationFailed(settings::HotkeyAction action) const { return failed_.count(action) != 0; }

  private:
    struct Entry {
        HotkeyID id = 0;
        std::shared_ptr<Handler> handler;
    };
    // The part the deliveries reach: outlives the manager while a delivery is queued.
    struct State {
        std::map<settings::HotkeyAction, Entry> entries;
        std::map<HotkeyID, settings::HotkeyAction> byID;
    };

    rt::Runtime& runtime_;
    platform::HotkeyRegistrar& registrar_;
    std::shared_ptr<State> state_;
    HotkeyID nextID_ = 1;
    // Bare combinations already refused (and logged) per action.
    std::set<std::pair<settings::HotkeyAction, std::pair<std::uint32_t, std::uint32_t>>> refused_;
    // Actions whose last registration the desktop refused.
    std::set<settings::HotkeyAction> failed_;
};

}  // namespace halvane::attention
