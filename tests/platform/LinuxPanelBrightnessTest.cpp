// The backlight backend against fake sysfs trees: which device it picks, which display it serves, and
// the logind write with its sysfs fallback.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/linux/LinuxPanelBrightness.hpp"
#include "platform/support/FakeI2CDevice.hpp"
#include "platform/support/FakeSysfs.hpp"

using namespace halvane;
using platform::LinuxPanelBrightness;

namespace {

// These ids match the fixture's connector list: kPanel sits on eDP-1 and kExternal on DP-1.
constexpr std::uint32_t kPanel = 1;
constexpr std::uint32_t kExternal = 2;

// Writes the three files a kernel backlight directory exposes, each value with the trailing
// newline sysfs gives. A max of 0 makes a device the backend treats as unusable.
void backlight(fakes::FakeSysfs& tree, const std::string& name, const char* type, int max, int value) {
    const std::string dir = "/sys/class/backlight/" + name;
    tree.file(dir + "/type", std::string(type) + "\n")
        .file(dir + "/max_brightness", std::to_string(max) + "\n")
        .file(dir + "/brightness", std::to_string(value) + "\n");
}

class LinuxPanelBrightnessTest : public ::testing::Test {
protected:
    // Each call builds a fresh backend. The logind writer is replaced by a recorder that stores
    // (subsystem, device, value) and returns logindResult, so a test can inspect what would be
    // sent and make it fail.
    LinuxPanelBrightness make() {
        return LinuxPanelBrightness(connectors, tree.sysfs(), [this](auto& subsystem, auto& device, auto value) {
            logindCalls.emplace_back(subsystem, device, value);
            return logindResult;
        });
    }

    fakes::FakeSysfs tree;
    std::shared_ptr<fakes::FakeDisplayConnectors> connectors = std::make_shared<fakes::FakeDisplayConnectors>(
        std::vector<platform::DisplayConnector>{{kPanel, "eDP-1", 0, 0}, {kExternal, "DP-1", 0, 0}});
    std::vector<std::tuple<std::string, std::string, std::uint32_t>> logindCalls;
    int logindResult = 0;
};

}  // namespace

// First, firmware acpi_video0 wins over raw amdgpu_bl0, which is tied to no panel, and "broken"
// (max 0) is skipped. Then a raw backlight under the panel's connector beats the firmware one.
TEST_F(LinuxPanelBrightnessTest, PrefersThePanelConnectorsOwnBacklightThenTheBestType) {
    backlight(tree, "acpi_video0", "firmware", 15, 7);
    backlight(tree, "amdgpu_bl0", "raw", 255, 100);
    backlight(tree, "broken", "firmware", 0, 0);
    // open() reports availability only; the chosen device is read through device() afterwards.
    EXPECT_EQ(make().open().available, true);
    {
        auto panel = make();
        panel.open();
        EXPECT_EQ(panel.device(), "acpi_video0");
    }
    backlight(tree, "intel_backlight", "raw", 1000, 500);
    // A directory named after the backlight under card0-eDP-1 is what ties it to the panel
    // connector.
    tree.dir("/sys/class/drm/card0-eDP-1/intel_backlight");
    auto panel = make();
    auto service = panel.open();
    EXPECT_TRUE(service.available && service.canChange && service.get && service.set);
    EXPECT_EQ(panel.device(), "intel_backlight");
}

// The ddcci driver makes "raw" backlights for external monitors; they are never the panel's, whatever their
// name order, and neither is a raw backlight that does not hang off the panel's connector.
TEST_F(LinuxPanelBrightnessTest, NeverTakesAnExternalMonitorsBacklightForThePanel) {
    // An empty `device` means no backlight is chosen and open() must report unavailable.
    struct Row {
        const char* name;
        std::function<void(fakes::FakeSysfs&)> setUp;
        std::string device;
    };
    // Rows in order: two raw backlights, neither under the connector, so none; a firmware-typed
    // device whose device's driver link is ddcci-backlight is skipped, and acpi_video0 is taken
    // although it sorts later; a platform backlight whose device is an i2c client device is
    // skipped even without a driver link; the connector's own backlight wins over ddcci0; a
    // platform backlight wins over raw ddcci0.
    const std::vector<Row> rows = {
        {"ddcci raw before the panel's raw elsewhere",
         [](auto& t) {
             backlight(t, "amdgpu_bl1", "raw", 255, 100);
             backlight(t, "ddcci5", "raw", 100, 50);
         },
         ""},
        {"ddcci named otherwise, typed firmware, with the ddcci driver",
         [](auto& t) {
             backlight(t, "aaa_monitor", "firmware", 100, 50);
             t.dir("/sys/bus/i2c/drivers/ddcci-backlight");
             t.dir("/sys/bus/i2c/devices/5-0037");
             t.link("/sys/class/backlight/aaa_monitor/device", "../../../bus/i2c/devices/5-0037");
             t.link("/sys/bus/i2c/devices/5-0037/driver", "../../drivers/ddcci-backlight");
             backlight(t, "acpi_video0", "firmware", 15, 7);
         },
         "acpi_video0"},
        {"a DDC/CI client device", [](auto& t) {
             backlight(t, "aaa", "platform", 100, 50);
             t.dir("/sys/bus/i2c/devices/7-0037");
             t.link("/sys/class/backlight/aaa/device", "../../../bus/i2c/devices/7-0037");
         },
         ""},
        {"ddcci beside the panel connector's own", [](auto& t) {
             backlight(t, "ddcci0", "raw", 100, 50);
             backlight(t, "intel_backlight", "raw", 1000, 500);
             t.dir("/sys/class/drm/card0-eDP-1/intel_backlight");
         },
         "intel_backlight"},
        {"platform backlight", [](auto& t) {
             backlight(t, "ddcci0", "raw", 100, 50);
             backlight(t, "thinkpad_screen", "platform", 100, 50);
         },
         "thinkpad_screen"},
    };
    for (const Row& row : rows) {
        // A fresh tree per row keeps one row's devices out of the next; the fixture's connectors
        // are shared.
        fakes::FakeSysfs fresh;
        row.setUp(fresh);
        // The writer is never reached here, so it just returns success.
        LinuxPanelBrightness panel(connectors, fresh.sysfs(), [](auto&, auto&, auto) { return 0; });
        EXPECT_EQ(panel.open().available, !row.device.empty()) << row.name;
        EXPECT_EQ(panel.device(), row.device) << row.name;
    }
}

// Some GPU drivers (the proprietary NVIDIA one's "nvidia_0", some "amdgpu_bl*") register the panel's raw
// backlight on the GPU itself, not under the panel's connector. Such a backlight is the panel's when its
// device is the GPU of a built-in connector; firmware and platform backlights still come first, and a
// ddcci backlight never counts.
TEST_F(LinuxPanelBrightnessTest, ARawBacklightOfTheBuiltInPanelsGpuIsThePanels) {
    // sysfs device paths of two GPUs that both cards and backlights link to.
    const std::string kIntel = "/sys/devices/pci0000:00/0000:00:02.0";
    const std::string kNvidia = "/sys/devices/pci0000:00/0000:00:01.0/0000:01:00.0";
    // A card driven by `gpu` with the given connectors; links are relative, as the kernel makes them.
    auto card = [](fakes::FakeSysfs& t, const std::string& name, const std::string& gpu,
                   std::vector<std::string> connectors) {
        t.dir(gpu);
        // The link lives in /sys/class/drm/<card>/, so "../../../.." climbs to the fake root; e.g.
        // "../../../../sys/devices/pci0000:00/0000:00:02.0" resolves to kIntel.
        t.link("/sys/class/drm/" + name + "/device", "../../../.." + gpu);
        // Connectors are made connected and without a bus.
        for (const auto& c : connectors) t.connector(name + "-" + c, "connected");
    };
    // A raw backlight whose device link points at the given GPU, the way these drivers register
    // it.
    auto rawOf = [](fakes::FakeSysfs& t, const std::string& name, const std::string& gpu) {
        backlight(t, name, "raw", 100, 40);
        t.link("/sys/class/backlight/" + name + "/device", "../../../.." + gpu);
    };
    struct Row {
        const char* name;
        std::function<void(fakes::FakeSysfs&)> setUp;
        std::string device;
    };
    // Rows in order: a raw backlight on the GPU that drives eDP-1 is taken; the same on a GPU
    // driving only DP-1 is not; firmware and platform backlights still win despite sorting later
    // by name; a ddcci name is refused even on the panel's GPU; and a raw backlight with no device
    // link is refused.
    const std::vector<Row> rows = {
        {"the panel's GPU", [&](auto& t) {
             card(t, "card1", kNvidia, {"eDP-1", "HDMI-A-1"});
             rawOf(t, "nvidia_0", kNvidia);
         },
         "nvidia_0"},
        {"a GPU that drives only external connectors", [&](auto& t) {
             card(t, "card0", kIntel, {"eDP-1"});
             card(t, "card1", kNvidia, {"DP-1"});
             rawOf(t, "amdgpu_bl1", kNvidia);
         },
         ""},
        {"firmware keeps precedence", [&](auto& t) {
             card(t, "card1", kNvidia, {"eDP-1"});
             rawOf(t, "nvidia_0", kNvidia);
             backlight(t, "zz_acpi", "firmware", 15, 7);
         },
         "zz_acpi"},
        {"platform keeps precedence", [&](auto& t) {
             card(t, "card1", kNvidia, {"eDP-1"});
             rawOf(t, "aaa_gpu", kNvidia);
             backlight(t, "zz_vendor", "platform", 15, 7);
         },
         "zz_vendor"},
        {"a ddcci backlight never, whatever its device", [&](auto& t) {
             card(t, "card1", kNvidia, {"eDP-1"});
             rawOf(t, "ddcci4", kNvidia);
         },
         ""},
        {"no device link", [&](auto& t) {
             card(t, "card1", kNvidia, {"eDP-1"});
             backlight(t, "nvidia_0", "raw", 100, 40);
         },
         ""},
    };
    for (const Row& row : rows) {
        // Labels every failure in the loop with the row's name.
        SCOPED_TRACE(row.name);
        fakes::FakeSysfs fresh;
        row.setUp(fresh);
        LinuxPanelBrightness panel(connectors, fresh.sysfs(), [](auto&, auto&, auto) { return 0; });
        EXPECT_EQ(panel.open().available, !row.device.empty());
        EXPECT_EQ(panel.device(), row.device);
    }
}

// max_brightness 0 leaves no usable device. The reason quotes the backlight class directory as
// resolved inside the fake root.
TEST_F(LinuxPanelBrightnessTest, UnavailableWithoutABacklight) {
    backlight(tree, "broken", "raw", 0, 0);
    auto panel = make();
    auto service = panel.open();
    EXPECT_FALSE(service.available);
    EXPECT_EQ(service.unavailableReason,
              "no backlight device under " + tree.sysfs().path("/sys/class/backlight/").string());
    float level = -1;
    EXPECT_FALSE(panel.canChangeBrightness(kPanel));
    // Without a device, reads answer ENODEV instead of a level.
    EXPECT_EQ(panel.getBrightness(kPanel, level), ENODEV);
}

// 250 of 1000 reads as 0.25. Only kPanel is served: kExternal and the unknown id 99 get false or
// ENODEV, and nothing is sent to logind for them.
TEST_F(LinuxPanelBrightnessTest, ReadsAndServesOnlyTheBuiltInPanel) {
    backlight(tree, "intel_backlight", "raw", 1000, 250);
    tree.dir("/sys/class/drm/card0-eDP-1/intel_backlight");
    auto panel = make();
    panel.open();
    EXPECT_TRUE(panel.canChangeBrightness(kPanel));
    EXPECT_FALSE(panel.canChangeBrightness(kExternal));
    EXPECT_FALSE(panel.canChangeBrightness(99));

    float level = -1;
    EXPECT_EQ(panel.getBrightness(kPanel, level), 0);
    EXPECT_FLOAT_EQ(level, 0.25f);
    EXPECT_EQ(panel.getBrightness(kExternal, level), ENODEV);
    EXPECT_EQ(panel.setBrightness(kExternal, 0.5f), ENODEV);
    EXPECT_TRUE(logindCalls.empty());

    // The read fails after the garbage is written, so the file is read again on each call rather
    // than cached at open.
    tree.file("/sys/class/backlight/intel_backlight/brightness", "garbage\n");
    EXPECT_EQ(panel.getBrightness(kPanel, level), EIO);
}

// 0.4 of max 1000 goes to logind as 400, and the file is untouched because the recorder writes
// nothing. After logind fails with EACCES, the file is written directly: 0.6666 × 1000 = 666.6 is
// written as 667, and 2.0 is clamped to 1000, both without a newline. NaN is rejected with EINVAL.
TEST_F(LinuxPanelBrightnessTest, WritesThroughLogindElseTheBrightnessFile) {
    backlight(tree, "intel_backlight", "raw", 1000, 250);
    tree.dir("/sys/class/drm/card0-eDP-1/intel_backlight");
    auto panel = make();
    panel.open();
    const std::string file = "/sys/class/backlight/intel_backlight/brightness";

    EXPECT_EQ(panel.setBrightness(kPanel, 0.4f), 0);
    ASSERT_EQ(logindCalls.size(), 1u);
    EXPECT_EQ(logindCalls[0], std::make_tuple(std::string("backlight"), std::string("intel_backlight"), 400u));
    EXPECT_EQ(tree.read(file), "250\n");  // logind did it

    logindResult = EACCES;
    EXPECT_EQ(panel.setBrightness(kPanel, 0.6666f), 0);
    EXPECT_EQ(tree.read(file), "667");

    EXPECT_EQ(panel.setBrightness(kPanel, 2.0f), 0);
    EXPECT_EQ(tree.read(file), "1000");
    EXPECT_EQ(panel.setBrightness(kPanel, std::nanf("")), EINVAL);

    // Not permitted either way: the file write's error comes back.
    std::filesystem::remove(tree.at(file));
    // A directory in the file's place makes the direct write fail as well, and that failure is
    // returned.
    tree.dir(file);
    EXPECT_NE(panel.setBrightness(kPanel, 0.5f), 0);
}
