/*
 * Shared fixture for the focus and section dimming tests. Members are built in declaration order:
 * the display server and the window server take the runtime's main strand, and the settings store
 * reads the defaults store and display server declared above it. The helpers keep the display
 * server and the published displayList in step when a display is added. They give every scripted
 * window to the same foreign process, and they change dimStates by copying, editing and
 * republishing the whole map.
 */
#pragma once
// The simulated desk of the focus and section dimming tests: a virtual runtime, displays, windows, an
// in-memory settings store, a private notification centre, simulated overlay surfaces, and the published
// values the controllers read (dim states, media, night, the frontmost application, pointer, preset).

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "display/DimSnapshot.hpp"
#include "display/DisplayState.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/sim/SimOverlaySurface.hpp"
#include "platform/sim/SimWindowServer.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/NotificationCenter.hpp"
#include "runtime/Published.hpp"
#include "runtime/Subject.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/DimmingPreset.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::display::testing {

using platform::DisplayID;
using platform::Rect;
using platform::sim::SimOverlaySurface;

inline constexpr platform::ProcessID kOwnPID = 4242;
// Owner of every window that setWindows lists.
inline constexpr platform::ProcessID kAppPID = 100;

struct OverlayDesk {
    rt::VirtualRuntime rt;
    std::shared_ptr<platform::sim::SimDisplayServer> displays =
        std::make_shared<platform::sim::SimDisplayServer>(rt.mainStrand());
    platform::sim::SimWindowServer windows{rt.mainStrand()};
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults, displays};
    rt::NotificationCenter notifications;
    SimOverlaySurface::Factory surfaces;

    // dimStates and displayList are the two values built with PublishMode::everyAssignment; the
    // rest use the default mode.
    rt::Published<DimSnapshotMap> dimStates{{}, rt::PublishMode::everyAssignment};
    rt::Published<std::set<DisplayID>> mediaActive{{}};
    rt::Published<bool> isNight{false};
    rt::Published<std::optional<std::string>> frontmostBundleID{std::nullopt};
    rt::Published<std::vector<DisplayState>> displayList{{}, rt::PublishMode::everyAssignment};
    rt::Published<settings::DimmingPreset> preset{settings::DimmingPreset::focus};
    rt::Published<std::optional<DisplayID>> pointerDisplay{std::nullopt};
    rt::Subject<platform::Point> pointerPositions;

    // An external monitor; physical width in millimetres (0: unknown).
    void addDisplay(DisplayID id, Rect bounds, double widthMm = 600, double heightMm = 340) {
        // The id doubles as the vendor number (truncated to 16 bits) and names the connector: id 7
        // gives "DP-7".
        auto info = platform::sim::SimDisplayServer::externalMonitor(id, bounds, static_cast<std::uint16_t>(id), id,
                                                                      "DP-" + std::to_string(id));
        info.physicalSizeMm = {widthMm, heightMm};
        displays->addDisplaySilently(info);
        auto list = displayList.get();
        DisplayState state;
        state.id = id;
        // The new state carries only its id.
        list.push_back(state);
        displayList.set(list);
    }

    void removeDisplay(DisplayID id) {
        auto list = displayList.get();
        // Only the published list changes; the display server keeps the display.
        std::erase_if(list, [id](const DisplayState& s) { return s.id == id; });
        displayList.set(list);
    }

    // Another application's window list, front to back.
    void setWindows(std::vector<std::pair<platform::WindowNumber, Rect>> frontToBack) {
        std::vector<platform::WindowListEntry> entries;
        for (const auto& [number, bounds] : frontToBack) {
            platform::WindowListEntry entry;
            entry.windowNumber = number;
            entry.ownerPID = kAppPID;
            entry.ownerName = "Editor";
            entry.bounds = bounds;
            entries.push_back(entry);
        }
        windows.setWindows(entries);
    }

    void setDimmed(DisplayID id, bool dimmed) {
        auto states = dimStates.get();
        // operator[] adds a default snapshot for an id not yet in the map.
        states[id].isDimmed = dimmed;
        dimStates.set(states);
    }

    void set(const std::string& key, rt::Value value) { defaults->set(key, std::move(value)); }

    // The only surface made so far (null when none or several).
    std::shared_ptr<const SimOverlaySurface::Record> onlySurface() const {
        auto records = surfaces.records();
        // Two or more surfaces give null just as none does, so a test cannot mistake the first of
        // several for the only one.
        return records.size() == 1 ? records[0] : nullptr;
    }
};

}  // namespace halvane::display::testing
