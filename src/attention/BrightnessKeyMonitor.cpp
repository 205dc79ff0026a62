/*
 * Steps external displays when a brightness key is pressed. Global and local monitors feed handle,
 * which checks the switch and calls step. step picks the eligible displays, derives each base
 * level through baseLevel, and records the asked level in asked_. It then posts the user
 * notification and spawns the hardware write. asked_ is shared by step and baseLevel and keeps
 * quick successive presses from stepping off a stale list.
 */
#include "attention/BrightnessKeyMonitor.hpp"

#include <algorithm>

#include "runtime/Log.hpp"
#include "runtime/Task.hpp"
#include "attention/MonitorLifetime.hpp"

namespace halvane::attention {

namespace {

const rt::Log& keyLog() {
    static const rt::Log log("BrightnessKeys");
    return log;
}

constexpr platform::InputEventMask kBrightnessKeys =
    platform::maskOf({platform::InputEventKind::brightnessUp, platform::InputEventKind::brightnessDown});

// The hardware write and the copy of the manager's list back into the view model.
rt::Task<void> writeLevel(std::weak_ptr<display::DisplayManagerViewModel> weakModel, int level,
                          platform::DisplayID display) {
    // If the view model is gone, the task ends without writing. The sync starts only after
    // updateBrightness has completed.
    auto model = weakModel.lock();
    if (!model) co_return;
    co_await model->manager().updateBrightness(level, display);
    co_await model->syncDisplaysFromManager();
}

}  // namespace

BrightnessKeyMonitor::BrightnessKeyMonitor(rt::Runtime& runtime, display::DisplayManagerViewModel& displayManager,
                                           UserBrightnessSink& coordinator, platform::InputMonitor& input,
                                           const platform::DisplayServer& displays)
    : runtime_(runtime), displayManager_(displayManager), coordinator_(coordinator), input_(input), displays_(displays) {}

BrightnessKeyMonitor::~BrightnessKeyMonitor() {
    // Tokens stay invalid until startMonitoring, so only monitors that were actually installed are
    // removed.
    for (auto token : {globalMonitor_, localMonitor_}) {
        if (token != platform::InputMonitor::kInvalidMonitor) input_.removeMonitor(token);
    }
}

int BrightnessKeyMonitor::stepSize(std::int64_t stored) {
    // Example: 40 becomes 25, -3 becomes 1, 0 gives the default 6.
    if (stored == 0) return kDefaultStep;
    return static_cast<int>(std::clamp<std::int64_t>(stored, kMinimumStep, kMaximumStep));
}

void BrightnessKeyMonitor::startMonitoring() {
    // Called before the started_ check, so even a repeated call on an unowned monitor throws.
    std::weak_ptr<BrightnessKeyMonitor> weak = weakOwner(*this, "BrightnessKeyMonitor");
    if (started_) return;
    started_ = true;
    auto handler = [weak](const platform::InputEvent& event) {
        if (auto self = weak.lock()) self->handle(event);
    };
    globalMonitor_ = input_.addGlobalMonitor(kBrightnessKeys, handler);
    localMonitor_ = input_.addLocalMonitor(kBrightnessKeys, handler);
}

void BrightnessKeyMonitor::handle(const platform::InputEvent& event) {
    int direction = 0;
    if (event.kind == platform::InputEventKind::brightnessUp) direction = +1;
    if (event.kind == platform::InputEventKind::brightnessDown) direction = -1;
    if (direction == 0) return;
    // Read on every press, so turning the switch on or off takes effect without a restart.
    if (!displayManager_.settings().brightnessKeysEnabled()) return;
    step(direction);
}

int BrightnessKeyMonitor::baseLevel(const display::DisplayState& state) {
    const auto& snapshots = displayManager_.dimStates.get();
    const auto snapshot = snapshots.find(state.id);
    const int listed = snapshot != snapshots.end() ? snapshot->second.preferredBrightness : state.brightness;
    auto it = asked_.find(state.id);
    if (it == asked_.end()) return listed;
    const Asked& asked = it->second;
    const int latest = asked.levels.back();
    // Example: list 50, then asked 56 and 62 (listLevelBefore 50, levels [56, 62]). A list showing
    // 50 or 56 is behind, so the step starts from 62. Showing 62 means it caught up, and showing
    // 40 means another source set it: either way the entry is erased and the list level is used.
    const bool listIsBehind =
        listed != latest && (listed == asked.listLevelBefore ||
                             std::find(asked.levels.begin(), asked.levels.end() - 1, listed) != asked.levels.end() - 1);
    if (listIsBehind) return latest;
    asked_.erase(it);  // the list caught up, or someone else set a level since
    return listed;
}

void BrightnessKeyMonitor::step(int direction) {
    settings::SettingsStore& settings = displayManager_.settings();
    const int delta = direction * stepSize(settings.brightnessKeysStep());

    std::vector<display::DisplayState> targets;
    for (const display::DisplayState& state : displayManager_.displays.get()) {
        if (state.support == display::BrightnessSupport::unsupported) continue;
        const auto info = displays_.display(state.id);
        // A display the server does not know is kept as external.
        if (info && info->isBuiltin) continue;
        if (!settings.brightnessKeysFollow(state.id)) continue;
        targets.push_back(state);
    }

    std::weak_ptr<BrightnessKeyMonitor> weak = weak_from_this();
    for (const display::DisplayState& state : targets) {
        const int base = baseLevel(state);
        const int level = std::clamp(base + delta, 0, 100);
        // A display already at 0 or 100 gets no asked_ entry, so its list level keeps ruling.
        if (level == base) continue;
        keyLog().debug("Brightness key: display %u %d -> %d", state.id, base, level);

        // An existing entry keeps its original listLevelBefore; a fresh one records base, which
        // then equals the listed level.
        auto [it, fresh] = asked_.try_emplace(state.id, Asked{base, {}});
        it->second.levels.push_back(level);

        const platform::DisplayID id = state.id;
        // Posted, so the sink hears of the change only after this handler returns. The write task
        // below does not wait for it.
        runtime_.mainStrand().post([weak, level, id] {
            if (auto self = weak.lock()) self->coordinator_.notifyUserSetBrightness(level, id);
        });
        rt::spawn(runtime_.mainStrand(), writeLevel(displayManager_.weak_from_this(), level, id));
    }
}

}  // namespace halvane::attention
