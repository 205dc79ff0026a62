/*
 * Drives the onboarding access screen. Its four cards, in the fixed order ddc, backlight, overlays
 * and focused window, start as "checking" placeholders and are replaced by cards built from probe
 * answers. Each round bumps a generation counter. The two slow probes run on the worker strand, or
 * on main when there is none, and post their answers back to main; the two quick probes answer at
 * once. answer drops stale results, rewrites only cards that changed and calls onChange. appeared
 * starts the first round and the repeating recheck, and disappearing, also run by the destructor,
 * stops everything for good.
 */
#include "ui/models/OnboardingAccessModel.hpp"

#include <iterator>

namespace halvane::ui {

namespace {

using platform::AccessAnswer;
using platform::AccessProbe;
using platform::AccessReason;
using platform::AccessState;

constexpr AccessProbe kCardOrder[] = {AccessProbe::ddc, AccessProbe::backlight, AccessProbe::overlays,
                                     AccessProbe::focusedWindow};

// A linear search over the four-entry order; a probe not found falls back to card 0.
std::size_t cardIndex(AccessProbe probe) {
    for (std::size_t i = 0; i < std::size(kCardOrder); ++i) {
        if (kCardOrder[i] == probe) return i;
    }
    return 0;
}

// What a card's title names.
const char* subject(AccessProbe probe) {
    switch (probe) {
        case AccessProbe::ddc: return "External monitors";
        case AccessProbe::backlight: return "Built-in display";
        case AccessProbe::overlays: return "Overlay dimming";
        case AccessProbe::focusedWindow: return "Focused window";
    }
    // Reached only for a probe value outside the four listed ones.
    return "";
}

// For example, {"a", "b"} gives "a, b", and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& devices) {
    std::string out;
    for (const auto& d : devices) {
        if (!out.empty()) out += ", ";
        out += d;
    }
    return out;
}

// The default branch covers every reason without a text of its own.
std::string unknownDetail(AccessReason reason) {
    switch (reason) {
        case AccessReason::noDrm:
            return "No connectors under /sys/class/drm: this cannot be checked.";
        case AccessReason::noExternalBus:
            return "No monitor with a DDC/CI bus is connected to check.";
        case AccessReason::noSystemBus:
            return "The system bus cannot be reached: this cannot be checked.";
        case AccessReason::noLogind:
            return "logind does not answer: this cannot be checked.";
        case AccessReason::noOverlayWindows:
            return "This desktop offers no overlay windows to check.";
        default:
            return "This desktop offers no way to check this.";
    }
}

AccessCard ddcCard(const AccessAnswer& a) {
    AccessCard c;
    switch (a.state) {
        case AccessState::granted:
            c.title = "External monitors: DDC/CI ready";
            c.detail = "Halvane can open " + joined(a.devices) + " for brightness.";
            break;
        case AccessState::pending:
            // Only the two pending branches of the ddc card set a command: one loads the module,
            // the other joins the group.
            if (a.reason == AccessReason::i2cModuleMissing) {
                c.title = "External monitors: i2c-dev not loaded";
                c.detail = "Load the kernel module for monitors' I2C buses:";
                c.command = kModprobeCommand;
            } else {
                c.title = "External monitors: no permission";
                c.detail = "Join the i2c group to open " + joined(a.devices) + ", then log out and in:";
                c.command = kJoinI2cGroupCommand;
            }
            break;
        case AccessState::unknown:
            c.title = "External monitors: Unknown";
            // Here the device list names the missing nodes.
            c.detail = a.reason == AccessReason::i2cNodeMissing
                           ? joined(a.devices) + " is missing although i2c-dev is loaded."
                           : unknownDetail(a.reason);
            break;
        case AccessState::notNeeded:
            c.title = "External monitors: nothing to allow";
            c.detail = "No monitor here is controlled over DDC/CI.";
            break;
    }
    return c;
}

AccessCard backlightCard(const AccessAnswer& a) {
    AccessCard c;
    switch (a.state) {
        case AccessState::granted:
            c.title = "Built-in display: backlight ready";
            c.detail = "This session is active and local: Halvane may set it.";
            break;
        case AccessState::pending:
            c.title = "Built-in display: backlight not allowed";
            if (a.reason == AccessReason::sessionRemote) {
                c.detail = "A remote session may not set it; only a local one may.";
            } else if (a.reason == AccessReason::noSession) {
                c.detail = "Halvane runs outside your login session; start it from there.";
            } else {
                c.detail = "Only the active session may set it. Switch to this one.";
            }
            break;
        case AccessState::unknown:
            c.title = "Built-in display: Unknown";
            c.detail = unknownDetail(a.reason);
            break;
        case AccessState::notNeeded:
            c.title = "Built-in display: no backlight";
            c.detail = "This computer has no built-in panel backlight.";
            break;
    }
    return c;
}

AccessCard overlayCard(const AccessAnswer& a) {
    AccessCard c;
    switch (a.state) {
        case AccessState::granted:
            c.title = "Overlay dimming ready";
            c.detail = "A compositor runs, so dimming overlays can be drawn.";
            break;
        case AccessState::pending:
            c.title = "Overlay dimming needs a compositor";
            c.detail = "Focus and section dimming are off. Turn on compositing.";
            break;
        // The overlay card shows notNeeded the same way as unknown, using the reason's detail
        // text.
        case AccessState::unknown:
        case AccessState::notNeeded:
            c.title = "Overlay dimming: Unknown";
            c.detail = unknownDetail(a.reason);
            break;
    }
    return c;
}

AccessCard focusCard(const AccessAnswer& a) {
    AccessCard c;
    switch (a.state) {
        case AccessState::granted:
            c.title = "Focused window: readable";
            c.detail = "Halvane sees the focused window and keeps its display lit.";
            break;
        case AccessState::pending:
            c.title = "Focused window: not readable";
            c.detail = "This desktop hides the focused window; the cursor leads.";
            break;
        case AccessState::unknown:
        case AccessState::notNeeded:
            c.title = "Focused window: Unknown";
            c.detail = unknownDetail(a.reason);
            break;
    }
    return c;
}

}  // namespace

// Whatever the builder returns, probe and state are then stamped from the arguments.
AccessCard accessCard(AccessProbe probe, const AccessAnswer& answer) {
    AccessCard card;
    switch (probe) {
        case AccessProbe::ddc:
            card = ddcCard(answer);
            break;
        case AccessProbe::backlight:
            card = backlightCard(answer);
            break;
        case AccessProbe::overlays:
            card = overlayCard(answer);
            break;
        case AccessProbe::focusedWindow:
            card = focusCard(answer);
            break;
    }
    card.probe = probe;
    card.state = answer.state;
    return card;
}

// A placeholder card with state unknown and the checking flag set, titled with the subject
// followed by kChecking.
AccessCard checkingCard(AccessProbe probe) {
    AccessCard card;
    card.probe = probe;
    card.state = AccessState::unknown;
    card.title = std::string(subject(probe)) + ": " + OnboardingAccessModel::kChecking;
    card.detail = OnboardingAccessModel::kCheckingDetail;
    card.checking = true;
    return card;
}


OnboardingAccessModel::OnboardingAccessModel(rt::Strand& main, std::shared_ptr<rt::Strand> worker, Probes probes,
                                             Clipboard clipboard)
    : main_(main), worker_(std::move(worker)), probes_(std::move(probes)), clipboard_(std::move(clipboard)) {
    // One card for each entry of kCardOrder, so the positions in cards_ match cardIndex.
    for (AccessProbe p : kCardOrder) cards_.push_back(checkingCard(p));
}

// Bumping the generation and cancelling the recheck here keeps answers that arrive later from
// being applied.
OnboardingAccessModel::~OnboardingAccessModel() { disappearing(); }

void OnboardingAccessModel::appeared() {
    // One-shot: a second call while shown, or any call after disappearing, does nothing.
    if (shown_ || gone_) return;
    shown_ = true;
    probe();
    // If the window was hidden before appearing, rechecks wait until windowShown starts them.
    if (!resting_) startRechecks();
}

void OnboardingAccessModel::startRechecks() {
    // The repeating task runs on main and captures this; windowHidden and disappearing cancel it.
    recheck_ = rt::Scheduler::repeating(
        main_, kRecheckInterval,
        [this] {
            if (!inFlight_) probe();  // a round still on its way finishes first
        },
        kRecheckTolerance);
}

void OnboardingAccessModel::windowHidden() {
    resting_ = true;
    recheck_.cancel();
}

void OnboardingAccessModel::windowShown() {
    if (!resting_) return;
    resting_ = false;
    // resting_ is cleared even before appeared, so a later appeared starts the rechecks itself.
    if (!shown_ || gone_) return;
    if (!inFlight_) probe();
    startRechecks();
}

// A manual check starts a new round even while one is in flight; the older round's answers then
// fail the generation test.
void OnboardingAccessModel::checkAgain() { probe(); }

void OnboardingAccessModel::disappearing() {
    gone_ = true;
    shown_ = false;
    recheck_.cancel();
    ++generation_;  // whatever is still on its way is stale now
    // Clearing this lets a later round start without waiting for answers that will now be dropped.
    inFlight_ = false;
}

void OnboardingAccessModel::probe() {
    if (gone_) return;
    // Answers carry this generation; any later probe or disappearing makes them stale.
    const std::uint64_t generation = ++generation_;
    ++rounds_;
    inFlight_ = true;
    // The slow ones on the worker, each answer posted back as soon as it is known.
    std::weak_ptr<bool> alive = alive_;
    // Without a worker, the slow probes run later on the main strand instead of inline.
    rt::Strand& lane = worker_ ? *worker_ : main_;
    lane.post([this, alive, generation, main = main_.shared_from_this(), ddc = probes_.ddc,
               backlight = probes_.backlight] {
        // A missing probe function yields a default AccessAnswer.
        const AccessAnswer d = ddc ? ddc() : AccessAnswer{};
        main->post([this, alive, generation, d] {
            if (alive.lock()) answer(generation, AccessProbe::ddc, d, false);
        });
        const AccessAnswer b = backlight ? backlight() : AccessAnswer{};
        main->post([this, alive, generation, b] {
            // Backlight is computed after ddc, so its answer is the one passed with last set,
            // which ends the round.
            if (alive.lock()) answer(generation, AccessProbe::backlight, b, true);
        });
    });
    // The quick ones here and now.
    answer(generation, AccessProbe::overlays, probes_.overlays ? probes_.overlays() : AccessAnswer{}, false);
    answer(generation, AccessProbe::focusedWindow, probes_.focusedWindow ? probes_.focusedWindow() : AccessAnswer{},
           false);
}

void OnboardingAccessModel::answer(std::uint64_t generation, AccessProbe probe, const AccessAnswer& a, bool last) {
    // Results from a round that a newer probe or disappearing has superseded are ignored.
    if (gone_ || generation != generation_) return;
    // The round counts as finished even when the card turns out unchanged.
    if (last) inFlight_ = false;
    AccessCard card = accessCard(probe, a);
    AccessCard& shown = cards_[cardIndex(probe)];
    // Rechecks that find the same result do not call onChange.
    if (shown == card) return;
    shown = std::move(card);
    if (onChange) onChange();
}

bool OnboardingAccessModel::copyCommand(std::size_t card) {
    // Returns false for an index out of range or a card without a copyable command. Without a
    // clipboard function it still returns true.
    if (card >= cards_.size() || !cards_[card].offersCopy()) return false;
    if (clipboard_) clipboard_(cards_[card].command);
    return true;
}

bool OnboardingAccessModel::showsNote() const {
    for (const auto& c : cards_) {
        // Stops at the first card that offers a command to copy.
        if (c.offersCopy()) return true;
    }
    return false;
}

}  // namespace halvane::ui
