// The rules of the X11 display server without X: which displays a RandR layout gives, in which order, with
// which identity and ID, and which change flags the difference between two layouts makes.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "platform/DisplayIdentity.hpp"
#include "platform/linux/X11DisplayServer.hpp"
#include "platform/sim/SimDisplayServer.hpp"

using namespace halvane::platform;
using Server = X11DisplayServer;
using sim::SimDisplayServer;

namespace {

// A RandR layout built the way the X server reports it: each lit output on a CRTC of its own with an
// automatic monitor of its name.
struct Desk {
    // The RandR state under construction; outputs, CRTCs and monitors refer to each other by ID.
    Server::Layout layout;
    // Output and CRTC IDs are handed out upward from here; dark and unplugged outputs use CRTC 0
    // to mean none, so generated IDs never take it.
    std::uint64_t nextId = 100;

    Desk& lit(const std::string& name, Rect bounds, bool primary = false, std::vector<std::uint8_t> edid = {},
              std::uint64_t mode = 1, int rotation = 1) {
        // Each lit output takes two consecutive IDs: its own and its CRTC's.
        const std::uint64_t output = nextId++;
        const std::uint64_t crtc = nextId++;
        // Every output gets a physical size of 600x340 mm, whatever its EDID says.
        layout.outputs.push_back({output, name, true, crtc, std::move(edid), {}, false, {600, 340}});
        layout.crtcs.push_back({crtc, bounds, mode, rotation});
        // The automatic monitor takes the output's name and bounds and lists that one output.
        layout.monitors.push_back({name, primary, bounds, {600, 340}, {output}});
        return *this;
    }
    // Connected, but no CRTC lights it.
    Desk& dark(const std::string& name, std::vector<std::uint8_t> edid = {}) {
        layout.outputs.push_back({nextId++, name, true, 0, std::move(edid), {}, false, {600, 340}});
        return *this;
    }
    Desk& unplugged(const std::string& name) {
        layout.outputs.push_back({nextId++, name, false, 0, {}, {}, false, {}});
        return *this;
    }
    // A user-defined monitor; with no output name it shows no output at all.
    Desk& monitor(const std::string& name, Rect bounds, bool primary = false, const std::string& outputName = {}) {
        // User monitors get 300x200 mm and list every output whose name matches; an empty name
        // matches none, since no output here is unnamed.
        Server::MonitorState monitor{name, primary, bounds, {300, 200}, {}};
        for (const auto& output : layout.outputs) {
            if (output.name == outputName) monitor.outputs.push_back(output.id);
        }
        layout.monitors.push_back(monitor);
        return *this;
    }
    Server::OutputState& output(const std::string& name) {
        for (auto& output : layout.outputs) {
            if (output.name == name) return output;
        }
        // A missing name is a mistake in the test itself, so this throws rather than returning a
        // reference to nothing.
        throw std::logic_error("no output " + name);
    }

    Server::Snapshot snapshot(const Server::Snapshot& previous = {}) const {
        // previous lets buildSnapshot keep IDs from an earlier snapshot; left empty, IDs are
        // assigned as after a restart.
        return Server::buildSnapshot(layout, previous);
    }
};

DisplayID idOf(const std::string& outputName) {
    // The ID of a display known only by its connector, because it has no EDID UUID.
    return Server::displayIdFor("output:" + outputName);
}

// Collects IDs in snapshot order, optionally only those of active displays.
std::vector<DisplayID> ids(const Server::Snapshot& snapshot, bool activeOnly) {
    std::vector<DisplayID> out;
    for (const auto& entry : snapshot.displays) {
        if (!activeOnly || entry.active) out.push_back(entry.info.id);
    }
    return out;
}

const Rect kLeft{0, 0, 1920, 1080};
// Placed side by side: kRight starts at x = 1920, where kLeft ends.
const Rect kRight{1920, 0, 2560, 1440};

}  // namespace

TEST(X11DisplayServerRules, ListsMonitorsMainFirstThenDisabledOutputsWithTheirIdentity) {
    const auto panelEdid = SimDisplayServer::makeEdid(0x09E5, 0x0747, 0, {300, 190});
    const auto externalEdid = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 4242, {600, 340});
    Desk desk;
    // Two lit outputs (HDMI-1 at the origin, eDP-1 primary on the right), one connected but dark,
    // and one unplugged.
    desk.lit("HDMI-1", kLeft).lit("eDP-1", kRight, true, panelEdid).dark("DP-1", externalEdid).unplugged("DP-2");
    const Server::Snapshot snapshot = desk.snapshot();

    const std::string panelUuid = *DisplayIdentity::uuidFromEdid(panelEdid);
    const std::string externalUuid = *DisplayIdentity::uuidFromEdid(externalEdid);
    const DisplayID panel = Server::displayIdFor("uuid:" + panelUuid);
    const DisplayID external = Server::displayIdFor("uuid:" + externalUuid);
    // The primary eDP-1 comes first, although HDMI-1 was added first and sits at the origin. The
    // dark DP-1 follows the active displays, and the unplugged DP-2 is not listed. Displays with
    // an EDID are keyed by UUID; HDMI-1, which has none, is keyed by its connector.
    EXPECT_EQ(ids(snapshot, false), (std::vector<DisplayID>{panel, idOf("HDMI-1"), external}));
    EXPECT_EQ(ids(snapshot, true), (std::vector<DisplayID>{panel, idOf("HDMI-1")}));

    const auto& main = snapshot.displays[0];
    EXPECT_TRUE(main.active);
    EXPECT_EQ(main.info.bounds, kRight) << "root-window coordinates, as X gives them";
    // The 600x340 comes from the RandR data, not from the 300x190 written into the panel EDID.
    EXPECT_EQ(main.info.physicalSizeMm, (Size{600, 340}));
    // Builtin because of its eDP connector name.
    EXPECT_TRUE(main.info.isBuiltin);
    EXPECT_FALSE(main.info.isVirtual);
    EXPECT_EQ(main.info.vendorNumber, 0x09E5u);
    EXPECT_EQ(main.info.modelNumber, 0x0747u);
    EXPECT_EQ(main.info.uuid, panelUuid);
    EXPECT_EQ(main.info.connector, "eDP-1");
    EXPECT_EQ(main.info.edid, panelEdid);
    EXPECT_EQ(main.crtcs.size(), 1u);

    const auto& hdmi = snapshot.displays[1];
    EXPECT_EQ(hdmi.info.bounds, kLeft);
    EXPECT_FALSE(hdmi.info.uuid) << "no EDID, no UUID";
    EXPECT_EQ(hdmi.info.vendorNumber, 0u);
    EXPECT_FALSE(hdmi.info.isBuiltin);

    const auto& disabled = snapshot.displays[2];
    // A disabled display has empty bounds and no CRTCs, but keeps the identity from its EDID,
    // serial 4242 included.
    EXPECT_FALSE(disabled.active);
    EXPECT_EQ(disabled.info.bounds, Rect{});
    EXPECT_TRUE(disabled.crtcs.empty());
    EXPECT_EQ(disabled.info.serialNumber, 4242u);
    EXPECT_EQ(disabled.info.uuid, externalUuid);
}

TEST(X11DisplayServerRules, MainMonitorIsThePrimaryElseTheOneAtTheOriginElseTheFirst) {
    struct Row {
        const char* name;
        std::vector<Server::MonitorPlacement> monitors;
        std::size_t main;
    };
    // Each placement is x, y and whether that monitor is primary.
    const std::vector<Row> rows = {
        {"primary wins over the origin", {{0, 0, false}, {1920, 0, true}}, 1},
        {"no primary: the one at the origin", {{1920, 0, false}, {0, 0, false}}, 1},
        {"none at the origin: the first", {{100, 0, false}, {-1920, 0, false}}, 0},
        {"empty", {}, 0},
    };
    // In the third row, the first in list order wins even though the second lies further left; an
    // empty list still gives index 0.
    for (const auto& row : rows) EXPECT_EQ(Server::mainMonitorIndex(row.monitors), row.main) << row.name;
}

TEST(X11DisplayServerRules, ConnectorKinds) {
    struct Row {
        const char* name;
        bool builtin;
        bool isVirtual;
    };
    const std::vector<Row> rows = {
        {"eDP-1", true, false},     {"eDP1", true, false},      {"eDP", true, false},
        {"LVDS-1", true, false},    {"LVDS1", true, false},     {"DSI-1", true, false},
        {"DP-1", false, false},     {"HDMI-1", false, false},   {"eDPX", false, false},
        {"edp-1", false, false},    {"VIRTUAL1", false, true},  {"Virtual-1", false, true},
        {"VirtualBox", false, false}, {"screen", false, false}, {"", false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Server::isBuiltinConnector(row.name), row.builtin) << row.name;
        EXPECT_EQ(Server::isVirtualConnector(row.name), row.isVirtual) << row.name;
    }
}

TEST(X11DisplayServerRules, VirtualPanelAndHeadMountedOutputs) {
    Desk desk;
    // Four lit outputs plus one user monitor with no outputs make five candidates.
    desk.lit("DP-1", kLeft).lit("Virtual-1", kRight).lit("HMD-1", {0, 0, 2160, 1200}).lit("LVDS", {5000, 0, 1024, 768});
    // Marked non-desktop, HMD-1 is left out, which leaves four displays.
    desk.output("HMD-1").nonDesktop = true;
    desk.output("LVDS").connectorType = "Panel";
    desk.monitor("SIDECAR", {-800, 0, 800, 600});
    const Server::Snapshot snapshot = desk.snapshot();

    ASSERT_EQ(snapshot.displays.size(), 4u) << "a head-mounted display is no desktop display";
    const auto* vm = snapshot.find(idOf("Virtual-1"));
    ASSERT_TRUE(vm);
    EXPECT_TRUE(vm->info.isVirtual);
    // A virtual display's vendor number is derived from its ID: the minimum plus the ID's low 16
    // bits.
    EXPECT_EQ(vm->info.vendorNumber, kVirtualVendorNumberMin + (vm->info.id & 0xFFFF));

    const DisplayID sidecarId = Server::displayIdFor("monitor:SIDECAR");
    const auto* sidecar = snapshot.find(sidecarId);
    ASSERT_TRUE(sidecar) << "a monitor without outputs is a display of its own";
    EXPECT_TRUE(sidecar->active);
    EXPECT_TRUE(sidecar->info.isVirtual);
    EXPECT_GE(sidecar->info.vendorNumber, kVirtualVendorNumberMin);
    EXPECT_TRUE(sidecar->info.connector.empty());
    EXPECT_TRUE(sidecar->crtcs.empty());
    EXPECT_EQ(sidecar->info.bounds, (Rect{-800, 0, 800, 600}));

    const auto* panel = snapshot.find(idOf("LVDS"));
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->info.isBuiltin) << "ConnectorType Panel";
    EXPECT_FALSE(panel->info.isVirtual);
    EXPECT_NE(DisplayIdentity::stableKey(vm->info), DisplayIdentity::stableKey(sidecar->info))
        << "each virtual display keeps a key of its own";
}

TEST(X11DisplayServerRules, ClonesAreMirrorsOfTheFirstDisplayShowingThePicture) {
    Desk desk;
    desk.lit("DP-1", kLeft, true).lit("HDMI-1", kLeft);  // xrandr --same-as: two CRTCs, one picture
    // Two outputs on one CRTC: one monitor listing both.
    desk.lit("DP-2", kRight);
    // DP-3 takes the fixed ID 900, away from the generated ones, and shares DP-2's CRTC; the last
    // monitor, DP-2's, is then made to list it too.
    desk.layout.outputs.push_back({900, "DP-3", true, desk.output("DP-2").crtc, {}, {}, false, {500, 300}});
    desk.layout.monitors.back().outputs.push_back(900);
    const Server::Snapshot snapshot = desk.snapshot();

    // Only DP-1 and DP-2 are active; the two clones are listed but inactive, four displays in all.
    EXPECT_EQ(ids(snapshot, true), (std::vector<DisplayID>{idOf("DP-1"), idOf("DP-2")}));
    EXPECT_EQ(ids(snapshot, false).size(), 4u);
    // HDMI-1 shows the same picture as DP-1, which comes first, so HDMI-1 is DP-1's mirror.
    EXPECT_EQ(snapshot.find(idOf("HDMI-1"))->mirrorOf, idOf("DP-1"));
    EXPECT_FALSE(snapshot.find(idOf("HDMI-1"))->active);
    const auto* shared = snapshot.find(idOf("DP-3"));
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->mirrorOf, idOf("DP-2"));
    EXPECT_EQ(shared->info.bounds, kRight);
    // mirrorOf 0 marks a display that mirrors nothing, which is why every real ID must be nonzero.
    EXPECT_EQ(snapshot.find(idOf("DP-2"))->mirrorOf, 0u);
}

TEST(X11DisplayServerRules, IdsAreDerivedUniqueAndKeptWhileOnline) {
    // Two monitors of one model without serial numbers: their UUIDs differ by connector, so do their IDs.
    const auto edid = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 0);
    Desk twins;
    twins.lit("DP-1", kLeft, false, edid).lit("DP-2", kRight, false, edid);
    const auto pair = twins.snapshot();
    EXPECT_NE(pair.displays[0].info.id, pair.displays[1].info.id);
    // With no serial, the connector is folded into the UUID.
    EXPECT_EQ(pair.displays[0].info.uuid, DisplayIdentity::uuidFromEdid(edid, "DP-1"));
    EXPECT_EQ(pair.displays[1].info.uuid, DisplayIdentity::uuidFromEdid(edid, "DP-2"));
    EXPECT_EQ(twins.snapshot(), pair) << "the same layout gives the same IDs, run after run";

    // One output split into two user monitors: the same identity twice.
    Desk split;
    // A dark DP-1, split by two user monitors that both list it.
    split.dark("DP-1").monitor("LEFT", {0, 0, 1720, 1440}, true, "DP-1").monitor("RIGHT", {1720, 0, 1720, 1440}, false, "DP-1");
    const auto halves = split.snapshot();
    ASSERT_EQ(halves.displays.size(), 2u);
    EXPECT_EQ(halves.displays[0].info.id, idOf("DP-1"));
    // The second display with the identity output:DP-1 gets occurrence 1 of that identity.
    EXPECT_EQ(halves.displays[1].info.id, Server::displayIdFor("output:DP-1", 1));
    EXPECT_EQ(halves.displays[0].info.connector, "DP-1");

    // The left half goes: the right one keeps the ID it has, although its plain one is free now.
    Desk rightOnly;
    rightOnly.dark("DP-1").monitor("RIGHT", {1720, 0, 1720, 1440}, true, "DP-1");
    // Built against halves, so the surviving right half keeps the ID it already had.
    const auto after = rightOnly.snapshot(halves);
    ASSERT_EQ(after.displays.size(), 1u);
    EXPECT_EQ(after.displays[0].info.id, Server::displayIdFor("output:DP-1", 1));
    EXPECT_EQ(rightOnly.snapshot().displays[0].info.id, idOf("DP-1")) << "after a restart: the plain ID";

    // These edge strings must also map to a nonzero ID, since 0 means no display in mirrorOf.
    for (const char* identity : {"", "output:DP-1", "uuid:00000000-0000-0000-0000-000000000000"}) {
        EXPECT_NE(Server::displayIdFor(identity), 0u) << identity;
    }
}

namespace {

// One case of the change table: two desks, and the changes expected between their snapshots, in
// order.
struct ChangeRow {
    const char* name;
    Desk before;
    Desk after;
    std::vector<Server::Change> expected;
};
// gtest finds this by argument lookup, so a failing case prints its name instead of the raw bytes
// of the row.
void PrintTo(const ChangeRow& row, std::ostream* os) {
    *os << row.name;
}

// Shorthand for the flag that nearly every row expects alongside its own.
constexpr std::uint32_t kShape = DisplayChange::desktopShapeChanged;

std::vector<ChangeRow> changeRows() {
    const auto edid = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 77);
    // Once this EDID appears, HDMI-1 is keyed by its UUID, so this is the ID it gets then.
    const DisplayID identified = Server::displayIdFor("uuid:" + *DisplayIdentity::uuidFromEdid(edid));
    const DisplayID dp = idOf("DP-1");
    const DisplayID hdmi = idOf("HDMI-1");
    // DP-1 primary on the left, and HDMI-1 at the given bounds, mode and rotation; the defaults
    // give the base layout.
    auto two = [](Rect right = kRight, std::uint64_t mode = 1, int rotation = 1) {
        return Desk().lit("DP-1", kLeft, true).lit("HDMI-1", right, false, {}, mode, rotation);
    };
    // In main unplugged, DP-1 is gone and HDMI-1 is neither primary nor at the origin, but it is
    // the first display, so it becomes main and gets only setMain. A primary change alone carries
    // no shape flag. A new EDID changes HDMI-1's ID, so it shows as a removal plus an addition
    // rather than one change.
    return {
        {"nothing changed", two(), two(), {}},
        {"plugged in", Desk().lit("DP-1", kLeft, true), two(), {{hdmi, DisplayChange::added | kShape}}},
        {"unplugged", two(), Desk().lit("DP-1", kLeft, true).unplugged("HDMI-1"),
         {{hdmi, DisplayChange::removed | kShape}}},
        {"turned off", two(), Desk().lit("DP-1", kLeft, true).dark("HDMI-1"), {{hdmi, DisplayChange::disabled | kShape}}},
        {"turned on", Desk().lit("DP-1", kLeft, true).dark("HDMI-1"), two(), {{hdmi, DisplayChange::enabled | kShape}}},
        {"moved", two(), two({0, 1080, 2560, 1440}), {{hdmi, DisplayChange::moved | kShape}}},
        {"other size", two(), two({1920, 0, 1920, 1080}, 2), {{hdmi, DisplayChange::setMode | kShape}}},
        {"other rate, same size", two(), two(kRight, 7), {{hdmi, DisplayChange::setMode | kShape}}},
        {"rotated", two(), two({1920, 0, 1440, 2560}, 1, 2), {{hdmi, DisplayChange::setMode | kShape}}},
        {"primary changed", two(), Desk().lit("DP-1", kLeft).lit("HDMI-1", kRight, true),
         {{hdmi, DisplayChange::setMain}}},
        {"main unplugged", two(), Desk().unplugged("DP-1").lit("HDMI-1", kRight),
         {{dp, DisplayChange::removed | kShape}, {hdmi, DisplayChange::setMain}}},
        {"cloned", two(), two(kLeft), {{hdmi, DisplayChange::disabled | DisplayChange::mirror | kShape}}},
        {"uncloned", two(kLeft), two(), {{hdmi, DisplayChange::enabled | DisplayChange::unMirror | kShape}}},
        {"identified by a new EDID", two(), Desk().lit("DP-1", kLeft, true).lit("HDMI-1", kRight, false, edid),
         {{hdmi, DisplayChange::removed | kShape}, {identified, DisplayChange::added | kShape}}},
    };
}

class X11DisplayServerChanges : public ::testing::TestWithParam<ChangeRow> {};

}  // namespace

TEST_P(X11DisplayServerChanges, FlagsFollowTheDifference) {
    const auto& row = GetParam();
    const Server::Snapshot before = row.before.snapshot();
    // The after snapshot is built on before, so IDs carry over as they would while the displays
    // stay online.
    const Server::Snapshot after = row.after.snapshot(before);
    const auto changes = Server::changes(before, after);
    ASSERT_EQ(changes.size(), row.expected.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].display, row.expected[i].display) << i;
        // Flags are printed in hex on failure, so the set bits can be read off.
        EXPECT_EQ(changes[i].flags, row.expected[i].flags) << i << std::hex << ": 0x" << changes[i].flags;
    }
}

INSTANTIATE_TEST_SUITE_P(X11, X11DisplayServerChanges, ::testing::ValuesIn(changeRows()),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes '_'; "plugged in" is named plugged_in.
                             for (char& c : name) {
                                 // isalnum needs a value representable as unsigned char, hence the
                                 // cast for bytes above 127.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });
