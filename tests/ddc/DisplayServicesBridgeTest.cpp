// The built-in panel functions over the simulated panel: the one-time set-up and its line, capabilities,
// clamping and the results passed through.

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "platform/sim/SimPanel.hpp"
#include "runtime/Log.hpp"

using namespace halvane;
using platform::sim::SimPanel;

namespace {

constexpr std::uint32_t kPanelDisplay = 1;
constexpr std::uint32_t kExternal = 2;

// Resetting Hardware before and after each test keeps an installed panel, and whatever was learnt
// from it, out of the next test.
class DisplayServicesBridgeTest : public ::testing::Test {
protected:
    void SetUp() override { ddc::Hardware::reset(); }
    void TearDown() override { ddc::Hardware::reset(); }
    // Installs a simulated panel for display 1 at level 0.5 and returns it, so a test can inspect
    // the calls it received.
    std::shared_ptr<SimPanel> install() {
        auto panel = std::make_shared<SimPanel>(kPanelDisplay, 0.5f);
        ddc::Hardware::setPanel(panel);
        return panel;
    }
    // Collects log lines so that a test can check exactly which set-up line was written.
    rt::LogCapture capture;
};

}  // namespace

// Three calls with no panel installed must produce one log line, not three.
TEST_F(DisplayServicesBridgeTest, WithoutAServiceEverythingIsUnavailableAndOneLineIsWritten) {
    float level = -1;
    EXPECT_FALSE(DSCanChangeBrightness(kPanelDisplay));
    EXPECT_EQ(DSGetBrightness(kPanelDisplay, &level), -1);
    EXPECT_EQ(DSSetBrightness(kPanelDisplay, 0.5f), -1);
    EXPECT_EQ(level, -1);
    EXPECT_EQ(capture.messages("process"),
              std::vector<std::string>{"[Halvane/DS] dlopen failed: no panel brightness service installed"});

    auto panel = std::make_shared<SimPanel>(kPanelDisplay);
    // The reason given by an unavailable service is the text that ends up after "dlopen failed:"
    // in the log.
    panel->setService({false, "no backlight device under /sys/class/backlight/"});
    ddc::Hardware::setPanel(panel);
    capture.clear();
    EXPECT_FALSE(DSCanChangeBrightness(kPanelDisplay));
    EXPECT_EQ(DSSetBrightness(kPanelDisplay, 0.5f), -1);
    EXPECT_TRUE(panel->setCalls().empty());
    EXPECT_EQ(capture.messages("process"),
              std::vector<std::string>{"[Halvane/DS] dlopen failed: no backlight device under /sys/class/backlight/"});
}

TEST_F(DisplayServicesBridgeTest, TheServiceIsAskedOnceAndItsCapabilitiesLogged) {
    auto panel = install();
    float level = -1;
    EXPECT_TRUE(DSCanChangeBrightness(kPanelDisplay));
    EXPECT_FALSE(DSCanChangeBrightness(kExternal));
    EXPECT_EQ(DSGetBrightness(kPanelDisplay, &level), 0);
    EXPECT_FLOAT_EQ(level, 0.5f);
    EXPECT_EQ(DSSetBrightness(kPanelDisplay, 0.25f), 0);
    EXPECT_FLOAT_EQ(panel->level(), 0.25f);
    // The service is opened once for all the calls above, and its capabilities are logged once.
    EXPECT_EQ(panel->openCalls(), 1);
    EXPECT_EQ(capture.messages("process"),
              std::vector<std::string>{"[Halvane/DS] loaded DisplayServices: canChange=yes get=yes set=yes"});

    // A newly installed service is asked again.
    capture.clear();
    // Installing a new panel discards the earlier set-up, so the capability line is logged again.
    install();
    EXPECT_TRUE(DSCanChangeBrightness(kPanelDisplay));
    EXPECT_EQ(capture.count("[Halvane/DS] loaded DisplayServices: canChange=yes get=yes set=yes"), 1u);
}

TEST_F(DisplayServicesBridgeTest, AMissingCapabilityIsNeverCalled) {
    auto panel = std::make_shared<SimPanel>(kPanelDisplay, 0.5f);
    // These flags make the service report canChange=no, get=yes, set=no. Get still succeeds while
    // set fails without reaching the panel.
    panel->setService({true, {}, false, true, false});
    ddc::Hardware::setPanel(panel);
    float level = -1;
    EXPECT_FALSE(DSCanChangeBrightness(kPanelDisplay));
    EXPECT_EQ(DSGetBrightness(kPanelDisplay, &level), 0);
    EXPECT_EQ(DSSetBrightness(kPanelDisplay, 0.2f), -1);
    EXPECT_TRUE(panel->setCalls().empty());
    EXPECT_TRUE(capture.contains("[Halvane/DS] loaded DisplayServices: canChange=no get=yes set=no"));
}

TEST_F(DisplayServicesBridgeTest, SetClampsTheLevelAndRefusesNaN) {
    auto panel = install();
    // Levels are clamped to the range 0 to 1 before they are passed on: 1.7 becomes 1.0 and -0.2
    // becomes 0.0.
    for (float level : {1.7f, -0.2f, 0.6f}) EXPECT_EQ(DSSetBrightness(kPanelDisplay, level), 0);
    EXPECT_EQ(panel->setCalls(), (std::vector<float>{1.0f, 0.0f, 0.6f}));

    // NaN is refused with EINVAL before any set call, so the panel still has only the three
    // earlier calls.
    EXPECT_EQ(DSSetBrightness(kPanelDisplay, std::nanf("")), EINVAL);
    EXPECT_EQ(panel->setCalls().size(), 3u);
}

TEST_F(DisplayServicesBridgeTest, ServiceResultsPassThrough) {
    auto panel = install();
    // A null output pointer fails with -1 without asking the service.
    EXPECT_EQ(DSGetBrightness(kPanelDisplay, nullptr), -1);
    EXPECT_EQ(panel->getCalls(), 0);

    float level = -1;
    // A display other than the panel gets ENODEV. The errno from a failing panel is returned
    // unchanged, and the output is left as it was.
    EXPECT_EQ(DSGetBrightness(kExternal, &level), ENODEV);
    panel->failSets(EACCES);
    EXPECT_EQ(DSSetBrightness(kPanelDisplay, 0.3f), EACCES);
    panel->failGets(EIO);
    EXPECT_EQ(DSGetBrightness(kPanelDisplay, &level), EIO);
    EXPECT_EQ(level, -1);
}
