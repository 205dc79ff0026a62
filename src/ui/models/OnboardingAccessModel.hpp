#pragma once
// The "Desktop access" setup step, without a toolkit: one card per thing the program needs from the
// desktop (DDC/CI for external monitors, the built-in panel's backlight, overlay dimming, reading the
// focused window), each from a probe that runs when the step appears and again on "Check again".
//
// A card is granted, pending, unknown or not needed (DesktopAccess). Its title names the thing and its
// state; its detail says why and, when pending, what fixes it. A pending card whose fix is a command shows
// the command below it and offers "Copy command": the exact command goes to the clipboard and nothing is run (the program runs no
// privileged command). A probe that cannot tell shows "Unknown" with its reason, never granted.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopAccess.hpp"

namespace halvane::ui {

inline constexpr const char* kModprobeCommand = "sudo modprobe i2c-dev";
inline constexpr const char* kJoinI2cGroupCommand = "sudo usermod -aG i2c \"$USER\"";

struct AccessCard {
    platform::AccessProbe probe = platform::AccessProbe::ddc;
    platform::AccessState state = platform::AccessState::unknown;
    std::string title;
    std::string detail;
    std::string command;  // non-empty: "Copy command" is offered and copies exactly this

    bool granted() const { return state == platform::AccessState::granted; }
    bool offersCopy() const { return !command.empty(); }
    bool operator==(const AccessCard&) const = default;
};

// The card of one answer.
AccessCard accessCard(platform::AccessProbe probe, const platform::AccessAnswer& answer);
// The four cards in the order shown: DDC/CI, backlight, overlays, focused window.
std::vector<AccessCard> accessCards(const platform::DesktopAccessReport& report);

class OnboardingAccessModel {
public:
    static constexpr const char* kSymbol = "hand.raised.fill";
    static constexpr const char* kTitle = "Desktop access";
    static constexpr const char* kSubtitle = "What this desktop lets Halvane do. None of it is required.";
    static constexpr const char* kCheckAgain = "Check again";
    static constexpr const char* kCopyCommand = "Copy command";
    static constexpr const char* kNote = "Halvane never runs these commands itself.";

    using Probe = std::function<platform::DesktopAccessReport()>;
    using Clipboard = std::function<void(const std::string&)>;

    // Probes at once (the step appears).
    OnboardingAccessModel(Probe probe, Clipboard clipboard);

    const std::vector<AccessCard>& cards() const { return cards_; }
    // Runs every probe again.
    void checkAgain();
    // Puts the card's command on the clipboard; false (nothing copied) for a card without one.
    bool copyCommand(std::size_t card);
    // Whether any card offers a command (the note is shown then).
    bool showsNote() const;
    int probeCount() const { return probes_; }

private:
    Probe probe_;
    Clipboard clipboard_;
    std::vector<AccessCard> cards_;
    int probes_ = 0;
};

}  // namespace halvane::ui
