#pragma once
// PowerAssertions: which processes currently keep the display awake (video players, presentation tools),
// as the power-management service lists them.
//
// assertionsByProcess() answers, per process ID, the assertions that process holds, in the service's
// order; nullopt when the list cannot be read (not the same as "nobody holds one"). An assertion is a
// type and an optional level: type kPreventUserIdleDisplaySleep keeps the display from idling; level 0
// means switched off; no level means on.
//
// What Linux desktops give (the Linux backend):
// - logind, on every systemd desktop: ListInhibitors entries whose "what" holds "idle" and whose mode is
//   "block" are reported as kPreventUserIdleDisplaySleep with level 1, under the inhibiting process ID.
//   Other entries (sleep, shutdown, handle-* keys, delay locks) are reported with the type
//   "logind:<what>" so that callers can see and skip them.
// - GNOME's session manager (org.gnome.SessionManager, where running): its inhibitors with the idle
//   flag (8) are what GNOME applications and the idle-inhibit portal create. Each is reported under the
//   process ID of its top-level window (_NET_WM_PID of GetToplevelXid, read through the window list),
//   when it names one; an inhibitor without a window has no process to attribute and is left out.
// - KDE Plasma and others keep their inhibitors in the screensaver service, which names no process; they
//   are not reported. Players there usually take a logind idle lock as well.
//
// Threads: called on the main strand; answers synchronously (a few bus round trips, each bounded).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/WindowServer.hpp"

namespace halvane::platform {

inline constexpr const char* kPreventUserIdleDisplaySleep = "PreventUserIdleDisplaySleep";

struct PowerAssertion {
    std::string type;
    std::optional<std::int64_t> level;  // nullopt: the service gave no level (counts as on)

    bool operator==(const PowerAssertion&) const = default;
};

using PowerAssertionsByProcess = std::map<ProcessID, std::vector<PowerAssertion>>;

class PowerAssertions {
public:
    virtual ~PowerAssertions() = default;
    virtual std::optional<PowerAssertionsByProcess> assertionsByProcess() const = 0;
};

}  // namespace halvane::platform
