// Finding the kernel connector of a display whose X output name is the X driver's own, against fake sysfs
// trees: by EDID first, by name translation only where that is unambiguous and cannot be another monitor.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/DrmConnectors.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "platform/support/FakeSysfs.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;
using platform::DisplayInfo;
using platform::DrmConnectors;
using platform::sim::SimDisplayServer;

namespace {

// The monitors' EDIDs for the sysfs tree and the rows below. kDell and kTwin share vendor number
// 0x10AC but differ in product code, so only comparing the whole identity separates them.
const std::vector<std::uint8_t> kDell = SimDisplayServer::makeEdid(0x10AC, 0xA0A0, 1111);
const std::vector<std::uint8_t> kLg = SimDisplayServer::makeEdid(0x1E6D, 0x5B0A, 2222);
// With serial 0, two monitors of this model give identical EDIDs. The tree shows it on both DP-2
// and DP-3, so the EDID alone cannot say which connector X means.
const std::vector<std::uint8_t> kTwin = SimDisplayServer::makeEdid(0x10AC, 0xB0B0, 0);  // no serial
const std::vector<std::uint8_t> kPanel = SimDisplayServer::makeEdid(0x09E5, 0x0747, 0);

// FakeSysfs takes file contents as strings. The iterator-range constructor keeps every byte, zero
// bytes included, so the EDID reaches the reader unchanged.
std::string text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The EDID with a second (extension) block, as the kernel reports most monitors.
std::vector<std::uint8_t> withExtension(std::vector<std::uint8_t> edid) {
    // Zero-fills bytes 128 to 255. The rows expect a 256-byte EDID to match its 128-byte base
    // block, whether the longer one is on the kernel's side (HDMI-A-1) or on X's side
    // (edidWithExtensionFromX).
    edid.resize(256, 0x00);
    return edid;
}

// One case: X's output name and EDID go into a DisplayInfo, and connector is the expected match,
// nullopt where no connector may be chosen.
struct MatchRow {
    const char* name;
    const char* output;                // the X output name
    std::vector<std::uint8_t> edid;  // what X reports
    std::optional<std::string> connector;
};
// Lets gtest label each case by its row name instead of printing the EDID bytes.
void PrintTo(const MatchRow& row, std::ostream* os) {
    *os << row.name;
}

class DrmConnectorsMatch : public ::testing::TestWithParam<MatchRow> {
protected:
    void SetUp() override {
        // The tree holds each situation the rows need: twins on DP-2 and DP-3; empty EDIDs on
        // DP-4, DVI-D-1 and Unknown-1; DP-5 on two cards; and a 10-byte non-EDID on HDMI-A-2,
        // where the explicit length keeps the leading zero byte. card0, renderD128 and version are
        // entries that are not connectors.
        tree.file("/sys/class/drm/card0-HDMI-A-1/edid", text(withExtension(kDell)))
            .file("/sys/class/drm/card0-DP-1/edid", text(kLg))
            .file("/sys/class/drm/card0-DP-2/edid", text(kTwin))
            .file("/sys/class/drm/card0-DP-3/edid", text(withExtension(kTwin)))
            .file("/sys/class/drm/card0-DP-4/edid", "")  // nothing plugged in
            .file("/sys/class/drm/card0-eDP-1/edid", text(kPanel))
            .file("/sys/class/drm/card0-DVI-D-1/edid", "")
            .file("/sys/class/drm/card0-Unknown-1/edid", "")
            .file("/sys/class/drm/card0-DP-5/edid", "")
            .file("/sys/class/drm/card1-DP-5/edid", "")
            .file("/sys/class/drm/card0-HDMI-A-2/edid", std::string("\x00\xff garbage", 10))
            .dir("/sys/class/drm/card0")
            .dir("/sys/class/drm/renderD128")
            .file("/sys/class/drm/version", "drm 1.1.0 20060810");
    }
    // Built anew for each case, since gtest constructs a fresh fixture per parameter.
    fakes::FakeSysfs tree;
};

}  // namespace

TEST_P(DrmConnectorsMatch, FindsTheConnectorShowingTheDisplay) {
    const auto& row = GetParam();
    // No display server is given, so connectors() comes from the sysfs tree alone, and the static
    // match compares the row's display against that list.
    DrmConnectors connectors(nullptr, tree.sysfs());
    DisplayInfo info;
    info.connector = row.output;
    info.edid = row.edid;
    EXPECT_EQ(DrmConnectors::match(info, connectors.connectors()), row.connector);
}

// A matching EDID outranks the output name (edidWinsOverTheName). A name is used only when it
// yields one connector, so sameNameOnTwoCards fails on card0 and card1. That connector must also
// show no other readable monitor: DP-1 shows the LG, so a different EDID under the name DP-1
// fails. An empty or garbled kernel EDID counts as none, so DP-4 and HDMI-A-2 are taken by name.
// DisplayPort-1 has no kernel translation, so the twins on DP-2 and DP-3 stay unresolved.
INSTANTIATE_TEST_SUITE_P(
    DrmConnectors, DrmConnectorsMatch,
    ::testing::Values(
        MatchRow{"modesettingName", "HDMI-1", kDell, "card0-HDMI-A-1"},
        MatchRow{"edidWinsOverTheName", "HDMI-1", kLg, "card0-DP-1"},
        MatchRow{"zeroBasedDriverName", "DisplayPort-0", kLg, "card0-DP-1"},
        MatchRow{"edidWithExtensionFromX", "DP-7", withExtension(kLg), "card0-DP-1"},
        MatchRow{"twinsToldApartByName", "DP-3", kTwin, "card0-DP-3"},
        MatchRow{"twinsNotToldApart", "DisplayPort-1", kTwin, std::nullopt},
        MatchRow{"noEdidFromXByName", "eDP-1", {}, "card0-eDP-1"},
        MatchRow{"intelDriverName", "HDMI1", {}, "card0-HDMI-A-1"},
        MatchRow{"dviTypeGuessed", "DVI1", {}, "card0-DVI-D-1"},
        MatchRow{"unknownType", "None-1", {}, "card0-Unknown-1"},
        MatchRow{"sameNameOnTwoCards", "DP-5", {}, std::nullopt},
        MatchRow{"nameOfAConnectorShowingAnotherMonitor", "DP-1", SimDisplayServer::makeEdid(0x10AC, 0xC0C0, 5),
                 std::nullopt},
        MatchRow{"unknownMonitorOnAnEmptyConnector", "DP-4", SimDisplayServer::makeEdid(1, 2, 3), "card0-DP-4"},
        MatchRow{"garbledKernelEdidIsNoEdid", "HDMI-2", SimDisplayServer::makeEdid(7, 8, 9), "card0-HDMI-A-2"},
        MatchRow{"noSuchConnector", "DP-9", {}, std::nullopt},
        MatchRow{"virtualMonitor", "", {}, std::nullopt},
        MatchRow{"cardEntryIsNoConnector", "card0", {}, std::nullopt}));

// kernelNames gives the candidate kernel names of an X output name, the name itself first. A dash
// goes before the number (DP3 to DP-3), HDMI becomes HDMI-A, and DVI fans out to three DVI types.
// None becomes Unknown and VIRTUAL becomes Virtual. Names without a known form pass unchanged, and
// an empty name gives no candidates.
TEST(DrmConnectorsNames, KernelNamesOfXOutputNames) {
    struct Row {
        const char* output;
        std::vector<std::string> names;
    };
    const std::vector<Row> rows = {
        {"HDMI-1", {"HDMI-1", "HDMI-A-1"}},
        {"HDMI1", {"HDMI1", "HDMI-A-1"}},
        {"HDMI-A-2", {"HDMI-A-2"}},
        {"DP-3", {"DP-3"}},
        {"DP3", {"DP3", "DP-3"}},
        {"eDP1", {"eDP1", "eDP-1"}},
        {"DVI1", {"DVI1", "DVI-I-1", "DVI-D-1", "DVI-A-1"}},
        {"None-1", {"None-1", "Unknown-1"}},
        {"VIRTUAL1", {"VIRTUAL1", "Virtual-1"}},
        {"DisplayPort-0", {"DisplayPort-0"}},
        {"DP-1-8", {"DP-1-8"}},
        {"screen", {"screen"}},
        {"42", {"42"}},
        {"", {}},
    };
    // Streams the output name so a failure shows which row broke.
    for (const auto& row : rows) EXPECT_EQ(DrmConnectors::kernelNames(row.output), row.names) << row.output;
}

// Three displays are added in the order panel, Dell, virtual, and each online one is listed in
// that order. The physical ones come with their connector and the vendor and product codes of
// their EDIDs. The virtual one has an empty connector and vendor number kVirtualVendorNumberMin
// plus its ID 3.
TEST(DrmConnectorsDisplays, EveryOnlineDisplayInListOrderWithItsConnector) {
    fakes::FakeSysfs tree;
    tree.file("/sys/class/drm/card0-HDMI-A-1/edid", text(withExtension(kDell)))
        .file("/sys/class/drm/card0-eDP-1/edid", text(kPanel));
    rt::VirtualRuntime runtime;
    auto server = std::make_shared<SimDisplayServer>(runtime.mainStrand());
    DisplayInfo panel = SimDisplayServer::builtinPanel(1, {0, 0, 1440, 900});
    panel.edid = kPanel;
    DisplayInfo dell = SimDisplayServer::externalMonitor(2, {1440, 0, 2560, 1440}, 0xA0A0, 1111, "HDMI-1");
    dell.edid = kDell;
    server->addDisplaySilently(panel);
    server->addDisplaySilently(dell);
    server->addDisplaySilently(SimDisplayServer::virtualDisplay(3, {4000, 0, 800, 600}));
    server->setEnabled(2, false);  // still online
    // Lets the strand finish pending server work before the displays are read.
    runtime.runUntilIdle();

    const DrmConnectors connectors(server, tree.sysfs());
    const std::vector<platform::DisplayConnector> expected = {
        {1, "card0-eDP-1", 0x09E5, 0x0747},
        {2, "card0-HDMI-A-1", 0x10AC, 0xA0A0},
        {3, "", platform::kVirtualVendorNumberMin + 3, 0},
    };
    EXPECT_EQ(connectors.onlineDisplayConnectors(), expected);
    // Without a server there are no displays to list, even though the tree has connectors.
    EXPECT_TRUE(DrmConnectors(nullptr, tree.sysfs()).onlineDisplayConnectors().empty());
}

TEST(DrmConnectorsDisplays, AConnectorGoesToOneDisplayAtMost) {
    fakes::FakeSysfs tree;
    tree.file("/sys/class/drm/card0-DP-1/edid", text(kTwin))
        .file("/sys/class/drm/card0-DP-2/edid", "")  // the other twin's connector, its EDID unreadable
        .file("/sys/class/drm/card0-HDMI-A-1/edid", text(withExtension(kDell)));
    rt::VirtualRuntime runtime;
    auto server = std::make_shared<SimDisplayServer>(runtime.mainStrand());
    // Lays each monitor out 2000 units apart by its ID and gives it the output name and EDID under
    // test.
    auto monitor = [](platform::DisplayID id, const char* output, std::vector<std::uint8_t> edid) {
        DisplayInfo info = SimDisplayServer::externalMonitor(id, {id * 2000.0, 0, 1920, 1080}, 0, 0, output);
        info.edid = std::move(edid);
        return info;
    };
    // Twins on outputs whose names say nothing of the kernel's (a driver counting from 0): both find
    // card0-DP-1 by its EDID, and either may be the one it shows.
    server->addDisplaySilently(monitor(1, "DisplayPort-0", kTwin));
    server->addDisplaySilently(monitor(2, "DisplayPort-1", kTwin));
    // The Dell by its EDID; a display without one whose output name stands for the Dell's connector.
    server->addDisplaySilently(monitor(3, "DisplayPort-2", kDell));
    server->addDisplaySilently(monitor(4, "HDMI-1", {}));
    runtime.runUntilIdle();

    const std::vector<platform::DisplayConnector> connectors =
        DrmConnectors(server, tree.sysfs()).onlineDisplayConnectors();
    ASSERT_EQ(connectors.size(), 4u);
    // Both twins match card0-DP-1 by EDID, so neither is given it: a connector goes to one display
    // at most.
    EXPECT_EQ(connectors[0].connector, "") << "twin";
    EXPECT_EQ(connectors[1].connector, "") << "twin";
    EXPECT_EQ(connectors[2].connector, "card0-HDMI-A-1") << "the EDID says which monitor the connector shows";
    EXPECT_EQ(connectors[3].connector, "") << "a name match loses to an EDID match";
    // Each of them alone on the desk gets the connector.
    for (platform::DisplayID id : {1u, 2u}) {
        EXPECT_EQ(DrmConnectors::match(*server->display(id), DrmConnectors(nullptr, tree.sysfs()).connectors()),
                  "card0-DP-1");
    }
    EXPECT_EQ(DrmConnectors::match(*server->display(4), DrmConnectors(nullptr, tree.sysfs()).connectors()),
              "card0-HDMI-A-1");
}
