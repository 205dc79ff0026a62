// The X11 gamma backend: the conversions between 16-bit CRTC ramps and the port's tables, and the ramps of
// a private Xvfb (whose one CRTC has a 256-entry ramp) read, written and refused.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11DisplayServer.hpp"
#include "platform/linux/X11GammaTables.hpp"
#include "support/XvfbServer.hpp"
#include "runtime/VirtualRuntime.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

using namespace halvane;
using platform::DisplayID;
using platform::GammaError;
using platform::GammaTable;
using platform::X11GammaTables;

namespace {

constexpr double kStep = 1.0 / 65535.0;

void expectNear(const std::vector<float>& actual, const std::vector<float>& expected, double tolerance,
                const char* what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " " << i;
}

}  // namespace

TEST(X11GammaConversion, RampsAndTablesConvertBothWays) {
    // Same length: entry by entry.
    EXPECT_EQ(X11GammaTables::toHardware(std::vector<float>{0.0f, 0.5f, 1.0f}, 3),
              (std::vector<std::uint16_t>{0, 32768, 65535}));
    const std::vector<std::uint16_t> ramp{0, 257, 65535};
    EXPECT_EQ(X11GammaTables::fromHardware(ramp, 3), (std::vector<float>{0.0f, 257.0f / 65535.0f, 1.0f}));
    // Out-of-range entries cannot reach the hardware as anything but 0 or full scale.
    EXPECT_EQ(X11GammaTables::toHardware(std::vector<float>{-1.0f, 2.0f}, 2), (std::vector<std::uint16_t>{0, 65535}));

    // A two-entry ramp spread over 256 hardware entries is the identity ramp.
    const auto spread = X11GammaTables::toHardware(std::vector<float>{0.0f, 1.0f}, 256);
    ASSERT_EQ(spread.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(spread[i], i * 257) << i;

    // A long hardware ramp read into fewer entries keeps its ends and its shape.
    std::vector<std::uint16_t> linear1024(1024);
    for (std::size_t i = 0; i < linear1024.size(); ++i) linear1024[i] = static_cast<std::uint16_t>(i * 64);
    const auto shrunk = X11GammaTables::fromHardware(linear1024, 256);
    ASSERT_EQ(shrunk.size(), 256u);
    EXPECT_EQ(shrunk.front(), 0.0f);
    EXPECT_FLOAT_EQ(shrunk.back(), 1023.0f * 64.0f / 65535.0f);
    EXPECT_NEAR(shrunk[128], 128.0 * 1023.0 / 255.0 * 64.0 / 65535.0, 1e-6);
}

TEST(X11GammaConversion, WhatWasReadWritesBackUnchanged) {
    // The identity ramp survives a trip through 16 bits exactly, and so does any table read from hardware.
    const GammaTable identity = GammaTable::identity(256);
    const auto hardware = X11GammaTables::toHardware(identity.red, 256);
    EXPECT_EQ(X11GammaTables::fromHardware(hardware, 256), identity.red);
    std::vector<std::uint16_t> odd(256);
    for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = static_cast<std::uint16_t>((i * 7919) % 65536);
    EXPECT_EQ(X11GammaTables::toHardware(X11GammaTables::fromHardware(odd, 256), 256), odd);
}

namespace {

class X11GammaTablesXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error);
        ASSERT_TRUE(xvfb_) << error;
        displays = platform::X11DisplayServer::open(runtime.mainStrand(), xvfb_->displayName(), &error);
        ASSERT_TRUE(displays) << error;
        gamma = X11GammaTables::open(displays, &error);
        ASSERT_TRUE(gamma) << error;
        ASSERT_EQ(displays->activeDisplays().size(), 1u);
        screen = displays->activeDisplays().front();
    }
    void TearDown() override {
        gamma.reset();
        displays.reset();
        xvfb_.reset();
    }

    GammaTable read(std::size_t capacity = GammaTable::kMaxEntries) {
        auto result = gamma->read(screen, capacity);
        EXPECT_EQ(result.error, GammaError::none);
        return result.table;
    }

    rt::VirtualRuntime runtime;
    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::shared_ptr<platform::X11DisplayServer> displays;
    std::unique_ptr<X11GammaTables> gamma;
    DisplayID screen = 0;
};

GammaTable scaled(std::size_t n, float factor) {
    GammaTable table = GammaTable::identity(n);
    for (auto* channel : {&table.red, &table.green, &table.blue}) {
        for (float& x : *channel) x *= factor;
    }
    table.blue[n - 1] = 0.25f;  // channels need not agree
    return table;
}

}  // namespace

TEST_F(X11GammaTablesXvfb, WritesAndReadsTheCrtcRamp) {
    EXPECT_EQ(read().size(), 256u) << "Xvfb's CRTC has a ramp of 256 entries";

    EXPECT_EQ(gamma->write(screen, GammaTable::identity(256)), GammaError::none);
    EXPECT_EQ(read(), GammaTable::identity(256));

    const GammaTable dimmed = scaled(256, 0.4f);
    EXPECT_EQ(gamma->write(screen, dimmed), GammaError::none);
    const GammaTable back = read();
    expectNear(back.red, dimmed.red, kStep, "red");
    expectNear(back.blue, dimmed.blue, kStep, "blue");
    EXPECT_EQ(gamma->write(screen, back), GammaError::none);
    EXPECT_EQ(read(), back) << "what was read writes back exactly";
}

TEST_F(X11GammaTablesXvfb, TablesOfOtherLengthsAreResampled) {
    EXPECT_EQ(gamma->write(screen, GammaTable::identity(16)), GammaError::none);
    const GammaTable full = read();
    expectNear(full.green, GammaTable::identity(256).green, kStep, "spread to 256");
    const GammaTable small = read(16);
    expectNear(small.green, GammaTable::identity(16).green, kStep, "read into 16");
    EXPECT_EQ(gamma->read(screen, 1000).table.size(), 256u) << "never more than the ramp has";
}

TEST_F(X11GammaTablesXvfb, RefusesWhatItCannotDo) {
    EXPECT_EQ(gamma->write(screen, GammaTable::identity(256)), GammaError::none);

    EXPECT_EQ(gamma->read(screen + 1, 256).error, GammaError::unknownDisplay);
    EXPECT_EQ(gamma->write(screen + 1, GammaTable::identity(256)), GammaError::unknownDisplay);
    EXPECT_EQ(gamma->read(screen, 1).error, GammaError::illegalArgument);
    EXPECT_TRUE(gamma->read(screen, 1).table.red.empty());

    GammaTable nan = GammaTable::identity(8);
    nan.red[3] = std::numeric_limits<float>::quiet_NaN();
    GammaTable ragged = GammaTable::identity(8);
    ragged.blue.pop_back();
    GammaTable bright = GammaTable::identity(8);
    bright.green[7] = 1.5f;
    for (const GammaTable& bad : {nan, ragged, bright, GammaTable{}}) {
        EXPECT_EQ(gamma->write(screen, bad), GammaError::illegalArgument);
    }
    EXPECT_EQ(read(), GammaTable::identity(256)) << "nothing was written";

    // A monitor no CRTC shows has no ramp.
    auto control = platform::X11Connection::open(xvfb_->displayName());
    ASSERT_TRUE(control);
    XRRMonitorInfo* monitor = XRRAllocateMonitor(control->display(), 0);
    monitor->name = XInternAtom(control->display(), "SIDE", False);
    monitor->x = 100;
    monitor->width = 400;
    monitor->height = 300;
    const std::uint64_t seen = displays->refreshCount();
    XRRSetMonitor(control->display(), control->rootWindow(), monitor);
    XFree(monitor);
    XSync(control->display(), False);
    const DisplayID side = platform::X11DisplayServer::displayIdFor("monitor:SIDE");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::uint64_t count = seen;
    while (!displays->display(side) && std::chrono::steady_clock::now() < deadline) {
        displays->waitForRefreshAfter(count, std::chrono::seconds(10));
        count = displays->refreshCount();
    }
    ASSERT_TRUE(displays->display(side));
    EXPECT_EQ(gamma->read(side, 256).error, GammaError::unsupported);
    EXPECT_EQ(gamma->write(side, GammaTable::identity(256)), GammaError::unsupported);
}
