/*
 * Builds the picker list in two passes: installed entries are indexed by normalised identity,
 * running applications become entries first, and installed ones not yet listed follow. A shared
 * "listed" map keeps each identity once across both parts; each part is sorted on its own before
 * they are joined, and the filter works on the joined list.
 */
#include "ui/models/AppPickerModel.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/WindowServer.hpp"

namespace halvane::ui {

namespace {

// Only ASCII letters are lowered; every other byte, including UTF-8 sequences, stays as it is.
std::string folded(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string trimmed(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

bool before(const PickerEntry& a, const PickerEntry& b) {
    const std::string ka = folded(a.name), kb = folded(b.name);
    const std::string ia = a.identity.value_or(""), ib = b.identity.value_or("");
    // Ties on the folded name fall back to the name as written ("Zed" before "zed"), then to the
    // identity, where no identity compares as empty.
    return std::tie(ka, a.name, ia) < std::tie(kb, b.name, ib);
}

}  // namespace

std::optional<std::string> pickerIdentity(const std::string& identity) {
    return platform::applicationIdentity(identity, {}, {});
}

std::vector<PickerEntry> pickerEntries(const std::vector<PickerApplication>& running,
                                       const std::vector<PickerApplication>& installed) {
    // The installed entry of each identity (the first one wins, as the desktop entries list them).
    std::map<std::string, const PickerApplication*> byIdentity;
    for (const auto& app : installed) {
        if (!app.identity) continue;
        if (auto id = pickerIdentity(*app.identity)) byIdentity.try_emplace(*id, &app);
    }

    std::vector<PickerEntry> runningEntries, installedEntries;
    std::map<std::string, bool> listed;
    for (const auto& app : running) {
        PickerEntry e;
        e.running = true;
        e.name = app.name;
        e.icon = app.icon;
        if (app.identity) e.identity = pickerIdentity(*app.identity);
        if (e.identity) {
            // A second running application with the same identity is dropped; the first in the
            // running list wins.
            if (listed.count(*e.identity)) continue;
            listed[*e.identity] = true;
            if (auto it = byIdentity.find(*e.identity); it != byIdentity.end()) {
                e.name = it->second->name;
                e.icon = it->second->icon;
            }
        }
        // A blank name falls back to the identity, or to "Unknown application" when there is none.
        if (trimmed(e.name).empty()) e.name = e.identity.value_or("Unknown application");
        runningEntries.push_back(std::move(e));
    }
    for (const auto& app : installed) {
        // NoDisplay is checked only here, so an application that runs was already listed with its
        // installed name and icon.
        if (app.noDisplay || !app.identity) continue;
        const auto id = pickerIdentity(*app.identity);
        if (!id || listed.count(*id)) continue;
        listed[*id] = true;
        PickerEntry e{id, trimmed(app.name).empty() ? *id : app.name, app.icon, false};
        installedEntries.push_back(std::move(e));
    }
    // stable_sort keeps input order among entries equal on every key, such as two running
    // applications with the same name and no identity.
    std::stable_sort(runningEntries.begin(), runningEntries.end(), before);
    std::stable_sort(installedEntries.begin(), installedEntries.end(), before);
    runningEntries.insert(runningEntries.end(), installedEntries.begin(), installedEntries.end());
    return runningEntries;
}

std::vector<PickerEntry> filteredPickerEntries(const std::vector<PickerEntry>& entries, const std::string& text) {
    const std::string needle = folded(trimmed(text));
    // A filter that is empty or all blanks returns the whole list unchanged.
    if (needle.empty()) return entries;
    std::vector<PickerEntry> out;
    for (const auto& e : entries) {
        if (folded(e.name).find(needle) != std::string::npos ||
            (e.identity && e.identity->find(needle) != std::string::npos)) {
            out.push_back(e);
        }
    }
    return out;
}

std::vector<std::string> identitiesInDisplayOrder(std::vector<std::string> identities) {
    // UTF-8 byte order is code-point order.
    std::sort(identities.begin(), identities.end());
    return identities;
}

}  // namespace halvane::ui
