#pragma once
// LaunchAtLogin: registers the program as a login item, or removes it, and says whether the resulting
// state is the one asked for. An item that waits for the user's approval counts as enabled. A failed
// register or unregister is logged once at error level ("SMAppService register failed: <why>", the
// message the rest of the system greps for) and returns false; nothing is retried. The status is read
// from the port every time; nothing is cached.

#include "platform/LoginItem.hpp"

namespace halvane::diagnostics {

class LaunchAtLogin {
public:
    explicit LaunchAtLogin(platform::LoginItem& item) : item_(item) {}

    bool setEnabled(bool on);
    bool isEnabled() const;

private:
    platform::LoginItem& item_;
};

}  // namespace halvane::diagnostics
