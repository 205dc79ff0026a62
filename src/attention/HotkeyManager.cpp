/*
 * Keeps each bound action's registered ID, combination and handler, plus the reverse map from ID
 * to action, in a State that press deliveries reach only weakly. setBinding and unregister first
 * release the action's current binding. bind then registers the new combination, or parks it in
 * waiting_ when another of our actions holds it or the registrar refuses it. A combination that
 * release gives back goes to bindWaiting, so one waiting action can take it.
 */
#include "attention/HotkeyManager.hpp"

#include <stdexcept>

#include "runtime/Log.hpp"

namespace halvane::attention {

namespace {

const rt::Log& hotkeyLog() {
    // A function-local static is built on first use, so logging works whenever the first binding
    // happens.
    static const rt::Log log("hotkeys");
    return log;
}

std::unique_ptr<HotkeyManager>& sharedInstance() {
    static std::unique_ptr<HotkeyManager> instance;
    return instance;
}

}  // namespace

HotkeyManager::HotkeyManager(rt::Runtime& runtime, platform::HotkeyRegistrar& registrar)
    : runtime_(runtime), registrar_(registrar), state_(std::make_shared<State>()) {
    // Called on the registrar's event thread: only the ID crosses to the main strand.
    std::weak_ptr<rt::Strand> strand = runtime_.mainStrand().weak_from_this();
    // The strand and the State are held weakly, so a press reported after either is gone is
    // dropped, not run on freed memory.
    registrar_.setPressHandler([strand, weak = std::weak_ptr<State>(state_)](HotkeyID id) {
        const auto main = strand.lock();
        if (!main) return;
        main->post([weak, id] {
            const auto state = weak.lock();
            if (!state) return;
            const auto action = state->byID.find(id);
            if (action == state->byID.end()) return;
            const auto entry = state->entries.find(action->second);
            // After a rebind the action's entry carries a new ID, so a press queued under the old
            // ID is ignored.
            if (entry == state->entries.end() || entry->second.id != id) return;
            const std::shared_ptr<Handler> handler = entry->second.handler;  // may rebind while it runs
            if (handler && *handler) (*handler)();
        });
    });
}

HotkeyManager::~HotkeyManager() {
    // Without this the registrar would keep a handler that posts presses for a manager that no
    // longer exists.
    registrar_.setPressHandler(nullptr);
}

HotkeyManager& HotkeyManager::shared() {
    if (!sharedInstance()) throw std::logic_error("HotkeyManager::shared() before installShared()");
    return *sharedInstance();
}

HotkeyManager& HotkeyManager::installShared(rt::Runtime& runtime, platform::HotkeyRegistrar& registrar) {
    // A second call ignores its arguments and keeps the first instance, registrar included.
    if (!sharedInstance()) sharedInstance() = std::make_unique<HotkeyManager>(runtime, registrar);
    return *sharedInstance();
}

void HotkeyManager::setBinding(settings::HotkeyAction action, const std::optional<settings::KeyCombo>& combo,
                               Handler handler) {
    // Releasing first unregisters the old ID and removes the action's own entry, so the action
    // does not count as the holder of the combination it is rebinding to.
    const std::optional<settings::KeyCombo> freed = release(action);
    if (combo) bind(action, *combo, std::move(handler));
    // After the new binding: an action that rebinds its own combination keeps it.
    if (freed) bindWaiting(*freed);
}

void HotkeyManager::unregister(settings::HotkeyAction action) {
    if (const std::optional<settings::KeyCombo> freed = release(action)) bindWaiting(*freed);
}

std::optional<settings::KeyCombo> HotkeyManager::release(settings::HotkeyAction action) {
    // These are cleared even for an unbound action, because a waiting or failed action has no
    // entry.
    failed_.erase(action);
    waiting_.erase(action);
    const auto it = state_->entries.find(action);
    if (it == state_->entries.end()) return std::nullopt;
    const HotkeyID id = it->second.id;
    const settings::KeyCombo combo = it->second.combo;
    state_->entries.erase(it);
    state_->byID.erase(id);
    // The maps are emptied before unregistering, so a press already queued under this ID finds no
    // action.
    registrar_.unregisterHotkey(id);
    return combo;
}

void HotkeyManager::bind(settings::HotkeyAction action, const settings::KeyCombo& combo, Handler handler) {
    const std::string name(settings::toString(action));
    // The key is the action with its key code and modifiers, so each distinct combination is
    // logged once per action.
    const Refusal refusal{action, {combo.keyCode, combo.modifiers}};
    if (!combo.isGlobalShortcut()) {
        // insert reports true only the first time, which limits logging to one line.
        if (refused_.insert(refusal).second) {
            hotkeyLog().notice("shortcut for %s not registered: key %u with modifiers 0x%x has no Ctrl, Alt or Super",
                               name.c_str(), combo.keyCode, combo.modifiers);
        }
        return;
    }
    // For example, when action A holds Ctrl+K and B asks for it, the holder is A: B waits, and
    // heldBy(B) answers A.
    if (const auto holder = holderOf(combo); holder && *holder != action) {
        if (heldRefused_.insert(refusal).second) {
            hotkeyLog().notice("shortcut for %s not registered: %s holds it", name.c_str(),
                               std::string(settings::toString(*holder)).c_str());
        }
        waiting_[action] = Waiting{combo, std::move(handler)};
        return;
    }
    // The ID is taken before registering, so a refused registration uses it up: with nextID_ at 3
    // and a refusal, the next registration gets 4.
    const HotkeyID id = nextID_++;
    if (!registrar_.registerHotkey(combo.keyCode, combo.modifiers, id)) {
        failed_.insert(action);
        hotkeyLog().notice("shortcut for %s not registered: another program holds it", name.c_str());
        waiting_[action] = Waiting{combo, std::move(handler)};
        return;
    }
    // The handler sits in a shared_ptr so a running press can keep its own copy.
    state_->entries[action] = Entry{id, combo, std::make_shared<Handler>(std::move(handler))};
    state_->byID[id] = action;
}

void HotkeyManager::bindWaiting(const settings::KeyCombo& freed) {
    // The scan follows waiting_'s key order, so among several actions waiting for one combination,
    // the lowest action takes it.
    for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
        if (it->second.combo != freed) continue;
        const settings::HotkeyAction action = it->first;
        Waiting waiting = std::move(it->second);
        waiting_.erase(it);
        failed_.erase(action);
        bind(action, waiting.combo, std::move(waiting.handler));
        // bind can still fail here (for example, the registrar refuses), so "registered" is logged
        // only when an entry now exists.
        if (boundID(action)) {
            hotkeyLog().info("shortcut for %s registered: its combination came free",
                             std::string(settings::toString(action)).c_str());
        }
        return;  // one action takes it; another waiting for it now waits for that one
    }
}

std::optional<settings::HotkeyAction> HotkeyManager::holderOf(const settings::KeyCombo& combo) const {
    // This is a linear scan over the bound actions.
    for (const auto& [action, entry] : state_->entries) {
        if (entry.combo == combo) return action;
    }
    return std::nullopt;
}

std::optional<settings::HotkeyAction> HotkeyManager::heldBy(settings::HotkeyAction action) const {
    const auto it = waiting_.find(action);
    if (it == waiting_.end()) return std::nullopt;
    const auto holder = holderOf(it->second.combo);
    // An action never counts as held by itself.
    if (holder == action) return std::nullopt;
    return holder;
}

std::optional<HotkeyManager::HotkeyID> HotkeyManager::boundID(settings::HotkeyAction action) const {
    const auto it = state_->entries.find(action);
    if (it == state_->entries.end()) return std::nullopt;
    return it->second.id;
}

}  // namespace halvane::attention
