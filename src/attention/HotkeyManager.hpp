#pragma once
// HotkeyManager: binds global shortcuts to actions of the program (toggle the manual preset, summon the
// gazed window) and runs the bound handler on the main strand when one is pressed.
//
// setBinding(action, combo, handler):
//   1. when the action is bound, its shortcut is given back (unregistered) and its handler dropped;
//   2. without a combination that is all (the action is unbound);
//   3. a combination that another action of ours holds is not registered (the desktop would refuse it,
//      or worse, the second action would be shown as set while the keys run the first): the action
//      waits for it, heldBy(action) names the holder, and the refusal is logged once per action and
//      combination;
//   4. otherwise the next ID is taken (IDs start at 1 and are never reused, also after a refused
//      registration) and the combination registered under it; when the registrar refuses it (another
//      program holds it), nothing is stored and the action stays unbound, waiting for the combination;
//      registrationFailed(action) then answers true (and is logged), until the action's next setBinding
//      or unregister.
//   A combination without Ctrl, Alt or Super (command), other than a function key (with Shift, or alone
//   when stored so: the shortcut field records no key pressed without a modifier), is never registered:
//   it would take that key (Shift+A: that character) from every program. The action stays unbound, no
//   ID is taken, the stored combination is left as it is, and the refusal is logged once per action and
//   combination.
// Waiting actions: when an action of ours gives a combination back (it is unbound, or bound to another
// one), an action waiting for that combination is bound to it at once, with the handler it was given:
// two actions set to one combination (in files written before the settings window refused that) end
// with both working as soon as the user moves one of them, without a restart.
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
    // The action of ours that holds the combination this action waits for, when it waits for one.
    std::optional<settings::HotkeyAction> heldBy(settings::HotkeyAction action) const;

  private:
    struct Entry {
        HotkeyID id = 0;
        settings::KeyCombo combo;
        std::shared_ptr<Handler> handler;
    };
    // An action whose combination could not be had, with what to bind when it comes free.
    struct Waiting {
        settings::KeyCombo combo;
        Handler handler;
    };
    using Refusal = std::pair<settings::HotkeyAction, std::pair<std::uint32_t, std::uint32_t>>;
    // The part the deliveries reach: outlives the manager while a delivery is queued.
    struct State {
        std::map<settings::HotkeyAction, Entry> entries;
        std::map<HotkeyID, settings::HotkeyAction> byID;
    };

    rt::Runtime& runtime_;
    platform::HotkeyRegistrar& registrar_;
    std::shared_ptr<State> state_;
    HotkeyID nextID_ = 1;
    // Drops the action's binding and wait; answers the combination it gave back.
    std::optional<settings::KeyCombo> release(settings::HotkeyAction action);
    void bind(settings::HotkeyAction action, const settings::KeyCombo& combo, Handler handler);
    // Binds the actions that wait for `freed`.
    void bindWaiting(const settings::KeyCombo& freed);
    std::optional<settings::HotkeyAction> holderOf(const settings::KeyCombo& combo) const;

    // Combinations without Ctrl, Alt or Super, and combinations another action holds, already refused
    // (and logged) per action.
    std::set<Refusal> refused_;
    std::set<Refusal> heldRefused_;
    std::map<settings::HotkeyAction, Waiting> waiting_;
    // Actions whose last registration the desktop refused.
    std::set<settings::HotkeyAction> failed_;
};

}  // namespace halvane::attention
