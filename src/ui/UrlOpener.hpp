#pragma once
// Opening an address with the desktop's handler for its scheme (the default browser, the mail program).
// Callers decide which addresses may be opened (the release notes' http and https links, the About tab's
// own addresses) and open them only on a click; tests put a recorder in its place.

#include <string>

namespace halvane::ui {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the address is not a valid URL or no handler took it.
    virtual bool open(const std::string& address) = 0;
};

// The desktop's handlers (QDesktopServices).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& address) override;
};

}  // namespace halvane::ui
