/*
 * Brings a listed window forward by activating its owning application and, with accessibility
 * trust, raising the application window whose frame centre lies nearest the listed window's
 * centre.
 */
#include "attention/WindowActivator.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "attention/DesktopQueries.hpp"

namespace halvane::attention {

WindowActivator::WindowActivator(platform::WindowServer& windows,
                                 const platform::Accessibility& accessibility)
    : windowServer_(windows), accessibility_(accessibility) {}

void WindowActivator::activate(const WindowInfo& window) {
    windowServer_.activateApplication(window.ownerPID);
    if (accessibility_.isTrusted()) raiseMatchingWindow(window);
}

void WindowActivator::raiseMatchingWindow(const WindowInfo& window) {
    const auto candidates = windowServer_.applicationWindows(window.ownerPID);
    // A missing or empty window list leaves only the activation that activate() already did.
    if (!candidates || candidates->empty()) return;
    const double targetX = window.bounds.midX();
    const double targetY = window.bounds.midY();
    std::optional<std::uint64_t> nearest;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (const platform::ApplicationWindow& candidate : *candidates) {
        // Windows without a usable frame are skipped rather than measured.
        if (!candidate.frame || !isFinite(*candidate.frame)) continue;
        // Example: a listed centre of (500, 300) and a candidate centre of (540, 330) are 50
        // points apart, under 80, so that window is raised.
        const double d = std::hypot(candidate.frame->midX() - targetX, candidate.frame->midY() - targetY);
        if (d < nearestDistance) {  // strictly smaller: the first of equally near windows stays
            nearestDistance = d;
            nearest = candidate.handle;
        }
    }
    if (nearest && nearestDistance < kRaiseMatchDistance)
        windowServer_.raiseWindow(window.ownerPID, *nearest);
}

}  // namespace halvane::attention
