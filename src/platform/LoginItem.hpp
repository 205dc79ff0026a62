#pragma once
// LoginItem: whether the program starts when the user logs in, read from the system each time (nothing
// is cached).
//
// Status:
// - notRegistered: the program is not started at login.
// - enabled: it is.
// - requiresApproval: registered, but the user must still approve it in the system's settings. Linux
//   has no such approval step: the XDG backend never reports it.
// - notFound: an entry exists but names a program that is not there (left behind by a moved or removed
//   installation); registering replaces it.
//
// registerItem() / unregisterItem() return nothing on success, else a short description of what failed.
// Thread: the main strand; calls touch a few small files.

#include <optional>
#include <string>

namespace halvane::platform {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };
const char* toString(LoginItemStatus status);

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    virtual std::optional<std::string> registerItem() = 0;
    virtual std::optional<std::string> unregisterItem() = 0;
};

}  // namespace halvane::platform
