#pragma once
// The application picker's list, without a toolkit: the applications running now (from the window list,
// each with the identity the window server gives it) and the installed ones (desktop entries), merged by
// identity, in the order and with the names the picker shows, and which of them can be added.
//
// - One entry per identity: a running application with an installed entry of the same identity shows
//   the entry's name and icon and counts as running.
// - Running applications first, then the installed ones, each part by name (case folded, then as
//   written), then identity. Installed entries that ask not to be listed (NoDisplay) are left out unless
//   they run.
// - An application without a usable identity (none from the window server, or one the identity rule
//   refuses: empty after trimming, too long, a control character) is listed but cannot be added: nothing
//   could match a rule made from it.
// - The filter keeps entries whose name or identity holds the typed text, ignoring ASCII case and the
//   text's surrounding blanks.

#include <optional>
#include <string>
#include <vector>

namespace halvane::ui {

struct PickerApplication {
    std::optional<std::string> identity;
    std::string name;
    std::optional<std::string> icon;  // a theme name or an absolute path, as the desktop entry says
    bool running = false;
    bool noDisplay = false;

    bool operator==(const PickerApplication&) const = default;
};

struct PickerEntry {
    std::optional<std::string> identity;  // nothing: cannot be added
    std::string name;
    std::optional<std::string> icon;
    bool running = false;

    bool canAdd() const { return identity.has_value(); }
    bool operator==(const PickerEntry&) const = default;
};

std::vector<PickerEntry> pickerEntries(const std::vector<PickerApplication>& running,
                                       const std::vector<PickerApplication>& installed);
std::vector<PickerEntry> filteredPickerEntries(const std::vector<PickerEntry>& entries, const std::string& text);

// The identity a picked application is stored under, by the window server's rule; nothing when unusable.
std::optional<std::string> pickerIdentity(const std::string& identity);

// The stored identities of a list (rules, media applications) in the order they are shown: code-point
// order, upper case before lower case ("Z", "a", "b").
std::vector<std::string> identitiesInDisplayOrder(std::vector<std::string> identities);

}  // namespace halvane::ui
