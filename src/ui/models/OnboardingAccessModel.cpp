#include "ui/models/OnboardingAccessModel.hpp"

namespace halvane::ui {

namespace {

using platform::AccessAnswer;
using platform::AccessProbe;
using platform::AccessReason;
using platform::AccessState;

std::string joined(const std::vector<std::string>& devices) {
    std::string out;
    for (const auto& d : devices) {
        if (!out.empty()) out += ", ";
        out += d;
    }
    return out;
}

std::string unknownDetail(AccessReason reason) {
    switch (reason) {
        case AccessReason::noDrm:
            return "The kernel lists no display connectors (/sys/class/drm is missing), so Halvane cannot tell "
                   "whether it may reach your monitors.";
        case AccessReason::noExternalBus:
            return "No connected external monitor offers a DDC/CI bus, so there is nothing to check yet. "
                   "Connect a monitor, then check again.";
        case AccessReason::noSystemBus:
            return "The system bus cannot be reached, so Halvane cannot ask whether this session may set the "
                   "backlight.";
        case AccessReason::noLogind:
            return "The login manager (logind) does not answer on the system bus, so Halvane cannot tell "
                   "whether this session may set the backlight.";
        case AccessReason::noOverlayWindows:
            return "This desktop offers no overlay windows, so Halvane cannot tell whether it can dim with them.";
        case AccessReason::noAccessibility:
            return "This desktop offers no way to ask whether other windows can be read.";
        default:
            return "This desktop offers no way to check this.";
    }
}

AccessCard ddcCard(const AccessAnswer& a) {
    AccessCard c;
    switch (a.state) {
        case AccessState::granted:
            c.title = "External monitors: DDC/CI ready";
            c.detail = "Halvane can reach your monitors' I2C buses (" + joined(a.devices) +
                       ") to set their brightness.";
            break;
        case AccessState::pending:
            if (a.reason == AccessReason::i2cModuleMissing) {
                c.title = "External monitors: i2c-dev not loaded";
                c.detail = "The kernel module that makes monitors' I2C buses available is not loaded. Load it "
                           "with " + std::string(kModprobeCommand) + ", then check again.";
                c.command = kModprobeCommand;
            } else {
                c.title = "External monitors: no permission";
                c.detail = "You may not open " + joined(a.devices) + ". Join the i2c group with " +
                           std::string(kJoinI2cGroupCommand) + ", then log out and in.";
                c.command = kJoinI2cGroupCommand;
            }
            break;
        case AccessState::unknown:
            c.title = "External monitors: Unknown";
            c.detail = a.reason == AccessReason::i2cNodeMissing
                           ? joined(a.devices) + " does not exist although i2c-dev is loaded, so Halvane cannot "
                                                 "tell whether it may reach your monitors."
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
            c.detail = "This session is active and local, so the system lets Halvane set the panel's backlight.";
            break;
        case AccessState::pending:
            c.title = "Built-in display: backlight not allowed";
            if (a.reason == AccessReason::sessionRemote) {
                c.detail = "This is a remote session; the system lets only a local session set the backlight.";
            } else if (a.reason == AccessReason::noSession) {
                c.detail = "Halvane runs outside a login session, so the system does not let it set the "
                           "backlight. Start Halvane from your desktop session.";
            } else {
                c.detail = "This session is not the active one; the system lets only the active session set "
                           "the backlight. Switch to it, then check again.";
            }
            break;
        case AccessState::unknown:
            c.title = "Built-in display: Unknown";
            c.detail = unknownDetail(a.reason);
            break;
        case AccessState::notNeeded:
            c.title = "Built-in display: no backlight";
            c.detail = "This computer has no built-in panel backlight, so there is nothing to allow.";
            break;
    }
    return c;
}

AccessCard overlayCard(const AccessAnswer& a) {
    AccessCard c;
    switch (a.state) {
        case AccessState::granted:
            c.title = "Overlay dimming ready";
            c.detail = "A compositing manager runs, so focus dimming, section dimming and software dimming "
                       "can draw their overlays.";
            break;
        case AccessState::pending:
            c.title = "Overlay dimming needs a compositor";
            c.detail = "No compositing manager runs, so focus dimming, section dimming and software dimming "
                       "without gamma are off. Turn on your desktop's compositing, then check again.";
            break;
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
            c.detail = "Halvane can see which window has focus and keep its display lit, even when the cursor "
                       "is elsewhere.";
            break;
        case AccessState::pending:
            c.title = "Focused window: not readable";
            c.detail = "This desktop does not let Halvane see the focused window, so it follows the cursor only.";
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

std::vector<AccessCard> accessCards(const platform::DesktopAccessReport& report) {
    std::vector<AccessCard> cards;
    for (AccessProbe p : {AccessProbe::ddc, AccessProbe::backlight, AccessProbe::overlays, AccessProbe::focusedWindow}) {
        cards.push_back(accessCard(p, report.answer(p)));
    }
    return cards;
}

OnboardingAccessModel::OnboardingAccessModel(Probe probe, Clipboard clipboard)
    : probe_(std::move(probe)), clipboard_(std::move(clipboard)) {
    checkAgain();
}

void OnboardingAccessModel::checkAgain() {
    ++probes_;
    cards_ = accessCards(probe_ ? probe_() : platform::DesktopAccessReport{});
}

bool OnboardingAccessModel::copyCommand(std::size_t card) {
    if (card >= cards_.size() || !cards_[card].offersCopy()) return false;
    if (clipboard_) clipboard_(cards_[card].command);
    return true;
}

bool OnboardingAccessModel::showsNote() const {
    for (const auto& c : cards_) {
        if (c.offersCopy()) return true;
    }
    return false;
}

}  // namespace halvane::ui
