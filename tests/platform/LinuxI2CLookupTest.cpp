// The Linux channel lookup against fake sysfs trees: which connector names which bus, and everything it
// refuses (built-in panels, disconnected connectors, connectors without a bus, unsafe or ambiguous names).

#include <gtest/gtest.h>

#include <cerrno>

#include <optional>
#include <ostream>
#include <string>

#include "platform/linux/LinuxI2CChannel.hpp"
#include "platform/linux/LinuxI2CLookup.hpp"
#include "platform/support/FakeI2CDevice.hpp"
#include "platform/support/FakeSysfs.hpp"
#include "support/RowName.hpp"

using namespace halvane;
using platform::LinuxI2CLookup;

namespace {

// One busFor case: `name` names the gtest instance and failure output, `connector` is the exact
// string handed to busFor, and `bus` is the expected device under the tree's /dev, with nullopt
// meaning busFor must return nothing.
struct BusRow {
    const char* name;
    const char* connector;
    std::optional<std::string> bus;  // "i2c-N" under the tree's /dev, or none
};
// Found by argument-dependent lookup from this namespace, so a failing row prints its case name
// instead of gtest's byte dump of the struct.
void PrintTo(const BusRow& row, std::ostream* os) { *os << row.name; }

class LinuxI2CLookupBus : public ::testing::TestWithParam<BusRow> {
protected:
    // One tree serves every row, so rows differ only in the name they ask for. It holds these
    // traps: DP-2 has no third argument but an i2c-9 directory of its own, DP-5 exists on both
    // card0 and card1, DVI-D-1's ddc link leads to a platform node that is not an i2c adapter, and
    // i2c-0 exists without any connector pointing at it.
    void SetUp() override {
        tree.connector("card0-DP-1", "connected", "i2c-4")
            .connector("card0-HDMI-A-1", "connected", "i2c-5")
            .connector("card0-DP-2", "connected")
            .dir("/sys/class/drm/card0-DP-2/i2c-9")  // a DisplayPort AUX channel of its own
            .connector("card0-DP-3", "disconnected", "i2c-6")
            .connector("card0-DP-4", "connected")  // no bus at all
            .connector("card0-eDP-1", "connected", "i2c-1")
            .connector("card0-eDP-1-2", "connected", "i2c-10")  // a panel connector with a two-part number
            .connector("card0-LVDS-1", "connected", "i2c-2")
            .connector("card0-DSI-1", "connected", "i2c-3")
            .connector("card0-DP-5", "connected", "i2c-7")
            .connector("card1-DP-5", "connected", "i2c-8")
            .connector("card0-DVI-D-1", "connected")
            .link("/sys/class/drm/card0-DVI-D-1/ddc", "../../../../platform/not-a-bus")
            .dir("/sys/bus/i2c/devices/i2c-0");  // an SMBus adapter no connector names
    }
    // Paths such as /sys/... and /dev/... are resolved inside this fake root; `at` turns them into
    // the real path on disk, which is what the lookup reports.
    fakes::FakeSysfs tree;
};

}  // namespace

// No connector source is given (nullptr) because busFor works from the sysfs tree alone.
TEST_P(LinuxI2CLookupBus, FindsOnlyTheBusAConnectedExternalConnectorNames) {
    LinuxI2CLookup lookup(nullptr, tree.sysfs());
    const auto& row = GetParam();
    std::optional<std::string> expected;
    // busFor returns the full device path inside the fake root, so the expectation is built
    // through `at` rather than from the bare "i2c-N" name.
    if (row.bus) expected = tree.at("/dev/" + *row.bus).string();
    EXPECT_EQ(lookup.busFor(row.connector), expected);
}

// A short name such as "DP-1" resolves to "card0-DP-1", but only when one card has it: "DP-5"
// matches two cards and is refused, while "card1-DP-5" picks i2c-8. Names containing ".." or "/"
// are refused even though card0-DP-1 exists, and so is the empty string.
INSTANTIATE_TEST_SUITE_P(
    Rows, LinuxI2CLookupBus,
    ::testing::Values(BusRow{"ddcLink", "DP-1", "i2c-4"}, BusRow{"fullName", "card0-HDMI-A-1", "i2c-5"},
                      BusRow{"ownAuxChild", "DP-2", "i2c-9"}, BusRow{"disconnected", "DP-3", std::nullopt},
                      BusRow{"noBus", "DP-4", std::nullopt}, BusRow{"eDP", "eDP-1", std::nullopt},
                      BusRow{"eDPFullName", "card0-eDP-1", std::nullopt}, BusRow{"LVDS", "LVDS-1", std::nullopt},
                      BusRow{"eDPTwoDashes", "card0-eDP-1-2", std::nullopt},
                      BusRow{"eDPTwoDashesShort", "eDP-1-2", std::nullopt},
                      BusRow{"DSI", "DSI-1", std::nullopt}, BusRow{"sameNameOnTwoCards", "DP-5", std::nullopt},
                      BusRow{"exactCard", "card1-DP-5", "i2c-8"},
                      BusRow{"linkToSomethingElse", "DVI-D-1", std::nullopt},
                      BusRow{"unknownConnector", "HDMI-A-9", std::nullopt},
                      BusRow{"pathEscape", "../card0-DP-1", std::nullopt},
                      BusRow{"pathInside", "card0-DP-1/ddc", std::nullopt}, BusRow{"empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The type is the whole word after an optional "cardN-" prefix. So "card12-LVDS-1" counts with a
// two-digit card, "eDP-1-2" still counts with a two-part number, and "card0-DPI-1" counts while
// plain DP does not. "eDPX-1" shows that a name merely starting with eDP is not enough.
TEST(LinuxI2CLookup, ConnectorTypeIsTheWordAfterTheCardPrefix) {
    for (const char* internal : {"card0-eDP-1", "card0-eDP-1-2", "eDP-1-2", "card12-LVDS-1", "DSI-1", "card0-DPI-1"}) {
        EXPECT_TRUE(LinuxI2CLookup::isInternalConnector(internal)) << internal;
    }
    for (const char* external : {"card0-DP-1", "card0-DP-1-2", "card0-HDMI-A-1", "card0-DVI-D-1", "eDPX-1"}) {
        EXPECT_FALSE(LinuxI2CLookup::isInternalConnector(external)) << external;
    }
}

// onlineDisplays keeps the source's entries that have a connector name, in their order: id 2 with
// "" is dropped, and the internal eDP-1 is still listed. channelFor then gives nullptr for the
// panel and a LinuxI2CChannel on /dev/i2c-4 for DP-1.
TEST(LinuxI2CLookup, ListsDisplaysWithAConnectorAndOpensTheirBus) {
    fakes::FakeSysfs tree;
    tree.connector("card0-DP-1", "connected", "i2c-4").connector("card0-eDP-1", "connected", "i2c-1");
    auto connectors = std::make_shared<fakes::FakeDisplayConnectors>(std::vector<platform::DisplayConnector>{
        {1, "eDP-1", 0x0DAE, 10}, {2, "", 0x10AC, 20}, {3, "DP-1", 0x10AC, 30}});
    // With fake syscalls, channelFor opens nothing real.
    LinuxI2CLookup lookup(connectors, tree.sysfs(), std::make_shared<fakes::FakeI2CSyscalls>());

    auto displays = lookup.onlineDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0], (platform::I2CChannelLookup::Display{1, "eDP-1", 0x0DAE, 10}));
    EXPECT_EQ(displays[1], (platform::I2CChannelLookup::Display{3, "DP-1", 0x10AC, 30}));

    EXPECT_EQ(lookup.channelFor(displays[0]), nullptr);
    auto channel = lookup.channelFor(displays[1]);
    auto* i2c = dynamic_cast<platform::LinuxI2CChannel*>(channel.get());
    ASSERT_NE(i2c, nullptr);
    EXPECT_EQ(i2c->devicePath(), tree.at("/dev/i2c-4").string());

    // Without a connector source there is nothing to list.
    EXPECT_TRUE(LinuxI2CLookup(nullptr, tree.sysfs()).onlineDisplays().empty());
}

namespace halvane::platform {
namespace {

// `openError` is the errno the fake syscalls give for the open, and `denied` is the accessDenied
// result expected for DP-1.
struct AccessRow {
    const char* name;
    int openError;  // errno of the open; 0: it opens
    bool denied;
};

class LinuxI2CLookupAccess : public ::testing::TestWithParam<AccessRow> {};

// DP-2 is disconnected, so it has no bus to open and accessDenied stays false whatever openError
// is. Only DP-1's answer follows the row.
TEST_P(LinuxI2CLookupAccess, TellsABusItMayNotOpenFromOneThatOpens) {
    fakes::FakeSysfs tree;
    tree.connector("card0-DP-1", "connected", "i2c-4").connector("card0-DP-2", "disconnected", "i2c-5");
    auto connectors = std::make_shared<fakes::FakeDisplayConnectors>(
        std::vector<platform::DisplayConnector>{{3, "DP-1", 0x10AC, 30}, {4, "DP-2", 0x10AC, 31}});
    auto sys = std::make_shared<fakes::FakeI2CSyscalls>();
    // Registering i2c-4 makes the open succeed when openError is 0.
    sys->addDevice(tree.at("/dev/i2c-4").string(), nullptr);
    sys->openError = GetParam().openError;
    LinuxI2CLookup lookup(connectors, tree.sysfs(), sys);
    const auto displays = lookup.onlineDisplays();
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(lookup.accessDenied(displays[0]), GetParam().denied);
    EXPECT_FALSE(lookup.accessDenied(displays[1])) << "no bus at all is not a question of access";
}

// EACCES, EPERM and ENOENT count as access problems. EBUSY does not: the bus exists and may be
// opened, it is only in use.
INSTANTIATE_TEST_SUITE_P(Rows, LinuxI2CLookupAccess,
                         ::testing::Values(AccessRow{"opens", 0, false},
                                           AccessRow{"notInTheI2cGroup", EACCES, true},
                                           AccessRow{"notPermitted", EPERM, true},
                                           AccessRow{"i2cDevNotLoaded", ENOENT, true},
                                           AccessRow{"busyIsNoAccessProblem", EBUSY, false}),
                         halvane::testing::rowName);

}  // namespace
}  // namespace halvane::platform
