#include "attention/HotkeyManager.hpp"

#include <stdexcept>

#include "runtime/Log.hpp"

namespace halvane::attention {

namespace {

const rt::Log& hotkeyLog() {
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
    registrar_.setPressHandler([strand, weak = std::weak_ptr<State>(state_)](HotkeyID id) {
        const auto main = strand.lock();
        if (!main) return;
        main->post([weak, id] {
            const auto state = weak.lock();
            if (!state) return;
            const auto action = state->byID.find(id);
            if (action == state->byID.end()) return;
            const auto entry = state->entries.find(action->second);
            if (entry == state->entries.end() || entry->second.id != id) return;
            const std::shared_ptr<Handler> handler = entry->second.handler;  // may rebind while it runs
            if (handler && *handler) (*handler)();
        });
    });
}

HotkeyManager::~HotkeyManager() {
    registrar_.setPressHandler(nullptr);
}

HotkeyManager& HotkeyManager::shared() {
    if (!sharedInstance()) throw std::logic_error("HotkeyManager::shared() before installShared()");
    return *sharedInstance();
}

HotkeyManager& HotkeyManager::installShared(rt::Runtime& runtime, platform::HotkeyRegistrar& registrar) {
    if (!sharedInstance()) sharedInstance() = std::make_unique<HotkeyManager>(runtime, registrar);
    return *sharedInstance();
}

void HotkeyManager::setBinding(settings::HotkeyAction action, const std::optional<settings::KeyCombo>& combo,
                               Handler handler) {
    unregister(action);
    if (!combo) return;
    if (!combo->isGlobalShortcut()) {
        if (refused_.insert({action, {combo->keyCode, combo->modifiers}}).second) {
            hotkeyLog().notice("shortcut for %s not registered: key %u has no Ctrl, Alt, Super or Shift",
                               std::string(settings::toString(action)).c_str(), combo->keyCode);
        }
        return;
    }
    const HotkeyID id = nextID_++;
    if (!registrar_.registerHotkey(combo->keyCode, combo->modifiers, id)) {
        failed_.insert(action);
        hotkeyLog().notice("shortcut for %s not registered: another program holds it",
                           std::string(settings::toString(action)).c_str());
        return;
    }
    state_->entries[action] = Entry{id, std::make_shared<Handler>(std::move(handler))};
    state_->byID[id] = action;
}

void HotkeyManager::unregister(settings::HotkeyAction action) {
    failed_.erase(action);
    const auto it = state_->entries.find(action);
    if (it == state_->entries.end()) return;
    const HotkeyID id = it->second.id;
    state_->entries.erase(it);
    state_->byID.erase(id);
    registrar_.unregisterHotkey(id);
}

std::optional<HotkeyManager::HotkeyID> HotkeyManager::boundID(settings::HotkeyAction action) const {
    const auto it = state_->entries.find(action);
    if (it == state_->entries.end()) return std::nullopt;
    return it->second.id;
}

}  // namespace halvane::attention
