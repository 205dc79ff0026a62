#pragma once
// LinuxPowerAssertions: the PowerAssertions port from logind and, where it runs, GNOME's session manager
// (what each desktop gives is listed in platform/PowerAssertions.hpp).
//
// - logind (system bus) ListInhibitors: a(ssssuu) = what, who, why, mode, uid, pid. An entry whose
//   colon-separated "what" holds "idle" in mode "block" is a kPreventUserIdleDisplaySleep assertion of
//   level 1 under its pid; every other entry is reported as "logind:<what>" (so callers skip it).
// - GNOME's session manager (session bus) GetInhibitors: each inhibitor whose GetFlags has the idle bit (8)
//   and whose GetToplevelXid names a window of the window list is reported under that window's process.
// Each answer comes from the name's current owner (the calls are addressed to its unique name). The list
// reads as nullopt only when logind cannot be asked; a missing session manager adds nothing.
//
// Threads: called on the main strand; each call is one job on the bus thread, bounded by the connection's
// call time-out.

#include <memory>

#include "platform/PowerAssertions.hpp"
#include "platform/WindowServer.hpp"
#include "platform/linux/DbusConnection.hpp"

namespace halvane::platform {

class LinuxPowerAssertions final : public PowerAssertions {
public:
    static constexpr std::uint32_t kSessionManagerIdleFlag = 8;

    // `windows` (may be null) maps the session manager's top-level windows to processes; it must outlive
    // this object and is used on the calling (main) strand only.
    static std::unique_ptr<LinuxPowerAssertions> open(const WindowServer* windows);
    LinuxPowerAssertions(std::unique_ptr<DbusConnection> systemBus, std::unique_ptr<DbusConnection> sessionBus,
                         const WindowServer* windows);

    std::optional<PowerAssertionsByProcess> assertionsByProcess() const override;

private:
    std::unique_ptr<DbusConnection> systemBus_;
    std::unique_ptr<DbusConnection> sessionBus_;
    const WindowServer* windows_;
};

}  // namespace halvane::platform
