#pragma once
// The "Desktop access" setup step, without a toolkit: one card per thing the program needs from the
// desktop (DDC/CI for external monitors, the built-in panel's backlight, overlay dimming, reading the
// focused window), each from a probe.
//
// A card is granted, pending, unknown or not needed (DesktopAccess). Its title names the thing and its
// state; its detail says why and, when pending, what fixes it. A pending card whose fix is a command shows
// the command below it and offers "Copy command": the exact command goes to the clipboard and nothing is run (the program runs no
// privileged command). A probe that cannot tell shows "Unknown" with its reason, never granted.
//
// When the probes run: when the step appears, on "Check again", and every kRecheckInterval while the step
// shows, so a card the user fixes elsewhere (a group joined, a module loaded, a compositor started) turns
// on its own within about a second. While the setup window is hidden or minimised the re-checks rest; when
// it shows again a round starts at once and the re-checks go on. A round still on its way when the next tick comes is left to finish
// (a hung logind never piles up rounds); "Check again" starts a new round at once.
//
// Threads: the model lives on the main strand. The DDC/CI and backlight probes read files and may ask
// logind over the system bus (up to about a second when it hangs): they run on the worker strand, one
// round at a time, and each answer is posted back and shown when it comes; until a card's first answer it
// shows "checking". The overlay and focused-window probes are quick questions to ports that live on the
// main strand (the overlay factory, the Accessibility trust) and are answered there. Every round carries
// a generation: an answer of a round that a newer one replaced, or that arrives after the step went
// (disappearing(), or the model's end), is dropped. disappearing() also stops the re-checks.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopAccess.hpp"
#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"

namespace halvane::ui {

inline constexpr const char* kModprobeCommand = "sudo modprobe i2c-dev";
inline constexpr const char* kJoinI2cGroupCommand = "sudo usermod -aG i2c \"$USER\"";

struct AccessCard {
    platform::AccessProbe probe = platform::AccessProbe::ddc;
    platform::AccessState state = platform::AccessState::unknown;
    std::string title;
    std::string detail;
    std::string command;  // non-empty: "Copy command" is offered and copies exactly this
    bool checking = false;  // no answer yet: the probe is on its way

    bool granted() const { return state == platform::AccessState::granted; }
    bool offersCopy() const { return !command.empty(); }
    bool operator==(const AccessCard&) const = default;
};

// The card of one answer.
AccessCard accessCard(platform::AccessProbe probe, const platform::AccessAnswer& answer);
// The card of a probe whose answer has not come yet.
AccessCard checkingCard(platform::AccessProbe probe);

class OnboardingAccessModel {
public:
    static constexpr const char* kSymbol = "hand.raised.fill";
    static constexpr const char* kTitle = "Desktop access";
    static constexpr const char* kSubtitle = "What this desktop lets Halvane do. None of it is required.";
    static constexpr const char* kCheckAgain = "Check again";
    static constexpr const char* kCopyCommand = "Copy command";
    static constexpr const char* kNote = "Halvane never runs these commands itself.";
    static constexpr const char* kChecking = "checking\u2026";
    static constexpr const char* kCheckingDetail = "Asking this desktop\u2026";
    // How often the probes run again while the step shows (a change is seen within about a second).
    static constexpr rt::Duration kRecheckInterval = std::chrono::seconds(1);
    static constexpr rt::Duration kRecheckTolerance = std::chrono::milliseconds(100);

    struct Probes {
        // On the worker strand; they may block. Null: unknown (noProbe).
        std::function<platform::AccessAnswer()> ddc;
        std::function<platform::AccessAnswer()> backlight;
        // On the main strand; quick. Null: unknown (noProbe).
        std::function<platform::AccessAnswer()> overlays;
        std::function<platform::AccessAnswer()> focusedWindow;
    };
    using Clipboard = std::function<void(const std::string&)>;

    // `main` is the strand the model lives on; `worker` a strand of its own thread for the slow probes.
    // Nothing is probed until appeared(); until then every card shows "checking".
    OnboardingAccessModel(rt::Strand& main, std::shared_ptr<rt::Strand> worker, Probes probes, Clipboard clipboard);
    ~OnboardingAccessModel();
    OnboardingAccessModel(const OnboardingAccessModel&) = delete;
    OnboardingAccessModel& operator=(const OnboardingAccessModel&) = delete;

    // The step shows: probes at once, then every kRecheckInterval until disappearing().
    void appeared();
    // Runs every probe again now (a new round; the answers of one still on its way are dropped).
    void checkAgain();
    // The step goes: no more probes, and answers still on their way are dropped.
    void disappearing();
    // The window was hidden or minimised: the re-checks rest (a round on its way still shows its answers).
    void windowHidden();
    // The window shows again: a round at once (unless one is on its way), then a re-check every interval.
    void windowShown();
    // Whether the re-checks run (the step shows in a window on screen).
    bool rechecking() const { return recheck_.isActive(); }

    const std::vector<AccessCard>& cards() const { return cards_; }
    // Whether a round of the slow probes is on its way.
    bool checking() const { return inFlight_; }
    // Puts the card's command on the clipboard; false (nothing copied) for a card without one.
    bool copyCommand(std::size_t card);
    // Whether any card offers a command (the note is shown then).
    bool showsNote() const;
    // Rounds started (each asks every probe once).
    int probeCount() const { return rounds_; }

    // Called on the main strand after every change of the cards.
    std::function<void()> onChange;

private:
    void probe();
    void startRechecks();
    // Shows one answer of round `generation`; `last`: the round's last answer. Dropped when stale.
    void answer(std::uint64_t generation, platform::AccessProbe probe, const platform::AccessAnswer& answer,
                bool last);

    rt::Strand& main_;
    std::shared_ptr<rt::Strand> worker_;
    Probes probes_;
    Clipboard clipboard_;
    std::vector<AccessCard> cards_;
    rt::Timer recheck_;
    std::uint64_t generation_ = 0;
    bool shown_ = false;
    bool resting_ = false;  // the window is hidden or minimised
    bool inFlight_ = false;
    bool gone_ = false;
    int rounds_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvane::ui
