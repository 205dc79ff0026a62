/*
 * Turns access states and reasons into their enumerator names, picks one answer out of a report by
 * probe, and builds the full report. The backend supplies the ddc and backlight answers. The
 * overlay factory and the Accessibility port supply the other two through overlayAccess and
 * focusedWindowAccess. probeDesktopAccess calls the backend's two probes, which may block, before
 * it asks the two ports.
 */
#include "platform/DesktopAccess.hpp"

namespace halvane::platform {

std::string_view toString(AccessState state) {
    switch (state) {
        case AccessState::granted:
            return "granted";
        case AccessState::pending:
            return "pending";
        case AccessState::unknown:
            return "unknown";
        case AccessState::notNeeded:
            return "notNeeded";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer;
    // it answers with the unknown state's name.
    return "unknown";
}

std::string_view toString(AccessReason reason) {
    switch (reason) {
        case AccessReason::none: return "none";
        case AccessReason::i2cModuleMissing: return "i2cModuleMissing";
        case AccessReason::i2cNodeDenied: return "i2cNodeDenied";
        case AccessReason::i2cNodeMissing: return "i2cNodeMissing";
        case AccessReason::noDrm: return "noDrm";
        case AccessReason::noExternalBus: return "noExternalBus";
        case AccessReason::noBacklight: return "noBacklight";
        case AccessReason::noSystemBus: return "noSystemBus";
        case AccessReason::noLogind: return "noLogind";
        case AccessReason::noSession: return "noSession";
        case AccessReason::sessionInactive: return "sessionInactive";
        case AccessReason::sessionRemote: return "sessionRemote";
        case AccessReason::noCompositor: return "noCompositor";
        case AccessReason::noOverlayWindows: return "noOverlayWindows";
        case AccessReason::untrusted: return "untrusted";
        case AccessReason::noAccessibility: return "noAccessibility";
        case AccessReason::noProbe: return "noProbe";
    }
    // As above, a value outside the enumerators falls back to noProbe's name.
    return "noProbe";
}

const AccessAnswer& DesktopAccessReport::answer(AccessProbe probe) const {
    switch (probe) {
        case AccessProbe::ddc:
            return ddc;
        case AccessProbe::backlight:
            return backlight;
        case AccessProbe::overlays:
            return overlays;
        case AccessProbe::focusedWindow:
            return focusedWindow;
    }
    // Only a probe value outside the four enumerators lands here; it gets the ddc answer so that
    // every path returns a reference.
    return ddc;
}

AccessAnswer overlayAccess(const OverlaySurface::Factory* overlays) {
    // Without a factory there is nothing to ask, so the state is unknown rather than pending;
    // devices stay empty for every non-ddc answer.
    if (!overlays) return {AccessState::unknown, AccessReason::noOverlayWindows, {}};
    if (overlays->canShow()) return {AccessState::granted, AccessReason::none, {}};
    return {AccessState::pending, AccessReason::noCompositor, {}};
}

AccessAnswer focusedWindowAccess(const Accessibility* accessibility) {
    if (!accessibility) return {AccessState::unknown, AccessReason::noAccessibility, {}};
    if (accessibility->isTrusted()) return {AccessState::granted, AccessReason::none, {}};
    return {AccessState::pending, AccessReason::untrusted, {}};
}

DesktopAccessReport probeDesktopAccess(DesktopAccess* access, const OverlaySurface::Factory* overlays,
                                       const Accessibility* accessibility) {
    // Default-constructed answers are unknown with noProbe, so a null backend leaves ddc and
    // backlight at exactly that.
    DesktopAccessReport report;
    if (access) {
        // These two probes may read files and wait on logind, so this call can block for about a
        // second.
        report.ddc = access->ddcAccess();
        report.backlight = access->backlightAccess();
    }
    report.overlays = overlayAccess(overlays);
    report.focusedWindow = focusedWindowAccess(accessibility);
    return report;
}

}  // namespace halvane::platform
