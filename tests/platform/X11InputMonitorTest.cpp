// The X11 input monitor: raw events to event kinds, and the real backend on a private Xvfb whose input
// the test makes with the XTEST extension.

#include "platform/linux/X11InputMonitor.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "platform/support/XTest.hpp"
#include "support/XvfbServer.hpp"
#include "platform/support/XvfbServer2Desk.hpp"
#include "runtime/VirtualRuntime.hpp"

namespace halvane::platform {
namespace {

using namespace std::chrono_literals;
using K = InputEventKind;
using T = X11RawInput::Type;

// --- translation ---

X11RawInput raw(T type, int detail = 0, int device = 2, std::uint64_t valuators = 0b11,
                bool emulated = false) {
    X11RawInput input;
    input.type = type;
    input.detail = detail;
    input.sourceDevice = device;
    input.valuators = valuators;
    input.pointerEmulated = emulated;
    return input;
}

TEST(X11InputMonitorTranslation, PointerSequences) {
    constexpr int kMouse = 6;
    constexpr int kTouchpad = 7;  // smooth scrolling on axes 2 and 3
    struct Row {
        const char* name;
        std::vector<X11RawInput> events;
        std::vector<std::optional<K>> kinds;
    };
    const std::vector<Row> rows = {
        {"move", {raw(T::motion)}, {K::pointerMoved}},
        {"left click and drag",
         {raw(T::buttonPress, 1), raw(T::motion), raw(T::buttonRelease, 1), raw(T::motion)},
         {K::leftMouseDown, K::leftMouseDragged, K::leftMouseUp, K::pointerMoved}},
        {"right drag",
         {raw(T::buttonPress, 3), raw(T::motion), raw(T::buttonRelease, 3)},
         {K::rightMouseDown, K::rightMouseDragged, K::rightMouseUp}},
        {"middle and side buttons are other",
         {raw(T::buttonPress, 2), raw(T::motion), raw(T::buttonRelease, 2), raw(T::buttonPress, 9),
          raw(T::buttonRelease, 9)},
         {K::otherMouseDown, K::otherMouseDragged, K::otherMouseUp, K::otherMouseDown, K::otherMouseUp}},
        {"left wins over right while both held",
         {raw(T::buttonPress, 3), raw(T::buttonPress, 1), raw(T::motion), raw(T::buttonRelease, 1),
          raw(T::motion)},
         {K::rightMouseDown, K::leftMouseDown, K::leftMouseDragged, K::leftMouseUp, K::rightMouseDragged}},
        {"wheel clicks: one scroll per press",
         {raw(T::buttonPress, 4, kMouse), raw(T::buttonRelease, 4, kMouse), raw(T::buttonPress, 7, kMouse)},
         {K::scrollWheel, std::nullopt, K::scrollWheel}},
        {"a wheel does not hold a button",
         {raw(T::buttonPress, 5, kMouse), raw(T::motion, 0, kMouse)},
         {K::scrollWheel, K::pointerMoved}},
        {"smooth scrolling counted once",
         {raw(T::motion, 0, kTouchpad, 0b1000), raw(T::buttonPress, 5, kTouchpad, 0, true),
          raw(T::buttonRelease, 5, kTouchpad, 0, true)},
         {K::scrollWheel, std::nullopt, std::nullopt}},
        {"touchpad pointer motion is a move",
         {raw(T::motion, 0, kTouchpad, 0b11), raw(T::motion, 0, kTouchpad, 0b101)},
         {K::pointerMoved, K::pointerMoved}},
        {"scroll axes of another device mean nothing here",
         {raw(T::motion, 0, kMouse, 0b1000)},
         {K::pointerMoved}},
        {"emulated click of a device without scroll axes counts",
         {raw(T::buttonPress, 4, kMouse, 0, true)},
         {K::scrollWheel}},
        {"release of a button never pressed",
         {raw(T::buttonRelease, 1), raw(T::motion)},
         {K::leftMouseUp, K::pointerMoved}},
        {"odd button numbers",
         {raw(T::buttonPress, 0), raw(T::buttonPress, 40), raw(T::motion)},
         {K::otherMouseDown, K::otherMouseDown, K::pointerMoved}},
    };
    for (const Row& row : rows) {
        X11InputTranslator translator;
        translator.setScrollAxes({{kTouchpad, 0b1100}});
        std::vector<std::optional<K>> kinds;
        for (const auto& event : row.events) kinds.push_back(translator.translate(event));
        EXPECT_EQ(kinds, row.kinds) << row.name;
    }
}

TEST(X11InputMonitorTranslation, KeysAndModifiers) {
    X11InputTranslator translator;
    std::bitset<256> modifiers;
    modifiers.set(50);   // a shift key
    modifiers.set(255);  // the last key code
    translator.setModifierKeys(modifiers);
    struct Row {
        X11RawInput event;
        K kind;
    };
    const std::vector<Row> rows = {
        {raw(T::keyPress, 38), K::keyDown},           {raw(T::keyRelease, 38), K::keyUp},
        {raw(T::keyPress, 50), K::modifiersChanged},  {raw(T::keyRelease, 50), K::modifiersChanged},
        {raw(T::keyPress, 255), K::modifiersChanged}, {raw(T::keyPress, 300), K::keyDown},
        {raw(T::keyPress, -1), K::keyDown},
    };
    for (const Row& row : rows) EXPECT_EQ(translator.translate(row.event), row.kind) << row.event.detail;
    EXPECT_TRUE(X11InputTranslator::isKeyKind(K::modifiersChanged));
    EXPECT_TRUE(X11InputTranslator::isKeyKind(K::brightnessUp));
    EXPECT_FALSE(X11InputTranslator::isKeyKind(K::scrollWheel));
}

TEST(X11InputMonitorTranslation, BrightnessKeysStepOnPressOnly) {
    X11InputTranslator translator;
    std::bitset<256> up, down;
    up.set(232);
    down.set(233);
    translator.setBrightnessKeys(up, down);
    EXPECT_EQ(translator.translate(raw(T::keyPress, 232)), K::brightnessUp);
    EXPECT_EQ(translator.translate(raw(T::keyPress, 232)), K::brightnessUp);  // auto-repeat steps again
    EXPECT_EQ(translator.translate(raw(T::keyRelease, 232)), std::nullopt);
    EXPECT_EQ(translator.translate(raw(T::keyPress, 233)), K::brightnessDown);
    EXPECT_EQ(translator.translate(raw(T::keyRelease, 233)), std::nullopt);
    EXPECT_EQ(translator.translate(raw(T::keyPress, 234)), K::keyDown);
}

// --- the real backend ---

using fakes::XTest;

class X11InputMonitorXvfb : public ::testing::Test {
  protected:
    static constexpr ProcessID kOwnPID = 5150;
    static constexpr ProcessID kOtherPID = 5151;

    void SetUp() override {
        std::string error;
        xvfb_ = fakes::XvfbServer::start(&error, "1280x1024x24");
        if (!xvfb_) FAIL() << "no Xvfb (scripts/setup.sh installs it): " << error;
        desk_ = fakes::XvfbServer2Desk::open(xvfb_->displayName());
        ASSERT_TRUE(desk_);
        xtest_ = XTest::load(desk_->display());
        if (!xtest_) FAIL() << "no XTEST (scripts/setup.sh installs libxtst6; Xvfb has the extension): cannot make input";
        // Our own window on the left half, another application's on the right half.
        ownWindow_ = desk_->createWindow({0, 0, 640, 1024});
        desk_->setCardinals(ownWindow_, "_NET_WM_PID", {kOwnPID});
        otherWindow_ = desk_->createWindow({640, 0, 640, 1024});
        desk_->setCardinals(otherWindow_, "_NET_WM_PID", {kOtherPID});
        desk_->sync();
        monitor_ = X11InputMonitor::connect(rt_.mainStrand(), xvfb_->displayName(),
                                            X11InputMonitor::EventReading::manual, kOwnPID);
        ASSERT_TRUE(monitor_);
        ASSERT_TRUE(monitor_->isSupported());
    }

    void TearDown() override { monitor_.reset(); }

    // Reads input (bounded waits on the monitor's socket) until `done` holds.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        for (;;) {
            rt_.runUntilIdle();
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            monitor_->readEvents(left);
        }
    }

    void moveTo(int x, int y) {
        xtest_->moveTo(desk_->display(), x, y);
        desk_->sync();
    }
    void click(unsigned button, bool press) {
        xtest_->button(desk_->display(), button, press);
        desk_->sync();
    }
    void key(KeySym symbol, bool press) {
        xtest_->key(desk_->display(), XKeysymToKeycode(desk_->display(), symbol), press);
        desk_->sync();
    }
    void focus(::Window window) {
        XSetInputFocus(desk_->display(), window, RevertToPointerRoot, CurrentTime);
        desk_->sync();
    }

    rt::VirtualRuntime rt_;
    std::unique_ptr<fakes::XvfbServer> xvfb_;
    std::unique_ptr<fakes::XvfbServer2Desk> desk_;
    std::unique_ptr<XTest> xtest_;
    std::unique_ptr<X11InputMonitor> monitor_;
    ::Window ownWindow_ = 0, otherWindow_ = 0;
};

constexpr InputEventMask kEverything =
    maskOf({K::leftMouseDown, K::leftMouseUp, K::rightMouseDown, K::rightMouseUp, K::pointerMoved,
            K::leftMouseDragged, K::rightMouseDragged, K::keyDown, K::keyUp, K::modifiersChanged,
            K::scrollWheel, K::otherMouseDown, K::otherMouseUp, K::otherMouseDragged});

TEST_F(X11InputMonitorXvfb, PointerInOtherApplicationsReachesGlobalMonitors) {
    std::vector<K> global, local;
    monitor_->addGlobalMonitor(kEverything, [&](const InputEvent& e) { global.push_back(e.kind); });
    monitor_->addLocalMonitor(kEverything, [&](const InputEvent& e) { local.push_back(e.kind); });

    moveTo(900, 500);
    click(1, true);
    moveTo(950, 520);
    click(1, false);
    click(4, true);
    click(4, false);
    moveTo(960, 530);
    ASSERT_TRUE(pumpUntil([&] { return global.size() >= 6; }));
    EXPECT_EQ(global, (std::vector<K>{K::pointerMoved, K::leftMouseDown, K::leftMouseDragged, K::leftMouseUp,
                                      K::scrollWheel, K::pointerMoved}));
    EXPECT_TRUE(local.empty());
}

TEST_F(X11InputMonitorXvfb, PointerInOwnWindowReachesLocalMonitorsOnly) {
    std::vector<K> global, local;
    monitor_->addGlobalMonitor(maskOf(K::pointerMoved),
                               [&](const InputEvent& e) { global.push_back(e.kind); });
    monitor_->addLocalMonitor(maskOf(K::pointerMoved), [&](const InputEvent& e) { local.push_back(e.kind); });

    moveTo(100, 100);
    ASSERT_TRUE(pumpUntil([&] { return !local.empty(); }));
    EXPECT_TRUE(global.empty());

    // Into the other application's window: global again.
    moveTo(1000, 100);
    ASSERT_TRUE(pumpUntil([&] { return !global.empty(); }));
}

TEST_F(X11InputMonitorXvfb, KeysFollowTheFocusAndMasksFilter) {
    std::vector<K> globalKeys, localKeys, clicks;
    monitor_->addGlobalMonitor(maskOf({K::keyDown, K::modifiersChanged}),
                               [&](const InputEvent& e) { globalKeys.push_back(e.kind); });
    monitor_->addLocalMonitor(maskOf({K::keyDown, K::keyUp}),
                              [&](const InputEvent& e) { localKeys.push_back(e.kind); });
    monitor_->addGlobalMonitor(maskOf(K::leftMouseDown),
                               [&](const InputEvent& e) { clicks.push_back(e.kind); });

    moveTo(100, 100);  // over our own window, but the focus decides for keys
    focus(otherWindow_);
    key(XK_Shift_L, true);
    key(XK_a, true);
    key(XK_a, false);
    key(XK_Shift_L, false);
    ASSERT_TRUE(pumpUntil([&] { return globalKeys.size() >= 3; }));
    EXPECT_EQ(globalKeys, (std::vector<K>{K::modifiersChanged, K::keyDown, K::modifiersChanged}))
        << "keyUp is not in the global mask";

    focus(ownWindow_);
    key(XK_b, true);
    key(XK_b, false);
    ASSERT_TRUE(pumpUntil([&] { return localKeys.size() >= 2; }));
    EXPECT_EQ(localKeys, (std::vector<K>{K::keyDown, K::keyUp}));
    EXPECT_EQ(globalKeys.size(), 3u);
    EXPECT_TRUE(clicks.empty());
}

TEST_F(X11InputMonitorXvfb, BrightnessKeysFromTheKeyboardMap) {
    // The key codes the keyboard map gives the brightness symbols (a laptop's map has them); where the
    // map lacks one, an unused key code gets it, as the mapping tools do.
    auto codeFor = [&](KeySym symbol, KeyCode spare) {
        KeyCode code = XKeysymToKeycode(desk_->display(), symbol);
        if (code == 0) {
            XChangeKeyboardMapping(desk_->display(), spare, 1, &symbol, 1);
            desk_->sync();
            code = spare;
        }
        return code;
    };
    const KeyCode kUp = codeFor(0x1008FF02, 250);    // XF86MonBrightnessUp
    const KeyCode kDown = codeFor(0x1008FF03, 251);  // XF86MonBrightnessDown
    std::vector<K> global, keys;
    monitor_->addGlobalMonitor(maskOf({K::brightnessUp, K::brightnessDown}),
                               [&](const InputEvent& e) { global.push_back(e.kind); });
    monitor_->addGlobalMonitor(maskOf({K::keyDown, K::keyUp}), [&](const InputEvent& e) { keys.push_back(e.kind); });
    focus(otherWindow_);
    // The mapping change reaches the monitor before the keys (one connection, in order).
    for (KeyCode code : {kUp, kDown}) {
        xtest_->key(desk_->display(), code, true);
        xtest_->key(desk_->display(), code, false);
    }
    key(XK_a, true);
    desk_->sync();
    ASSERT_TRUE(pumpUntil([&] { return !keys.empty(); }));
    EXPECT_EQ(global, (std::vector<K>{K::brightnessUp, K::brightnessDown}));
    EXPECT_EQ(keys, (std::vector<K>{K::keyDown}));  // the brightness keys are not typing
}

TEST_F(X11InputMonitorXvfb, RemovedMonitorIsNotCalledForQueuedEvents) {
    int removedCalls = 0;
    int keptCalls = 0;
    const auto removed =
        monitor_->addGlobalMonitor(maskOf(K::pointerMoved), [&](const InputEvent&) { ++removedCalls; });
    const auto kept =
        monitor_->addGlobalMonitor(maskOf(K::pointerMoved), [&](const InputEvent&) { ++keptCalls; });
    ASSERT_NE(removed, InputMonitor::kInvalidMonitor);
    ASSERT_NE(kept, removed);

    moveTo(1000, 600);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (rt_.pendingJobs() == 0 && std::chrono::steady_clock::now() < deadline) monitor_->readEvents(1s);
    ASSERT_GT(rt_.pendingJobs(), 0u);
    monitor_->removeMonitor(removed);
    monitor_->removeMonitor(kept + 100);  // unknown: nothing happens
    rt_.runUntilIdle();
    EXPECT_EQ(removedCalls, 0);
    EXPECT_EQ(keptCalls, 1);
}

TEST_F(X11InputMonitorXvfb, AHandlerMayDestroyTheMonitorWhileEventsAreDelivered) {
    int laterCalls = 0;
    monitor_->addGlobalMonitor(maskOf(K::pointerMoved), [&](const InputEvent&) { monitor_.reset(); });
    monitor_->addGlobalMonitor(maskOf(K::pointerMoved), [&](const InputEvent&) { ++laterCalls; });

    moveTo(1000, 600);
    moveTo(1010, 610);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (rt_.pendingJobs() == 0 && std::chrono::steady_clock::now() < deadline) monitor_->readEvents(1s);
    ASSERT_GT(rt_.pendingJobs(), 0u);
    rt_.runUntilIdle();
    EXPECT_FALSE(monitor_);
    EXPECT_EQ(laterCalls, 0) << "no handler is called by a monitor that is gone";
}

TEST_F(X11InputMonitorXvfb, EventsReadWhileADeliveryWaitsJoinIt) {
    std::vector<K> seen;
    monitor_->addGlobalMonitor(maskOf({K::pointerMoved, K::leftMouseDown}),
                               [&](const InputEvent& e) { seen.push_back(e.kind); });
    moveTo(1000, 600);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (rt_.pendingJobs() == 0 && std::chrono::steady_clock::now() < deadline) monitor_->readEvents(1s);
    ASSERT_EQ(rt_.pendingJobs(), 1u);

    // Read before the main strand ran: no second job, the waiting one takes them, in order.
    click(1, true);
    moveTo(1010, 610);
    click(1, false);
    monitor_->readEvents(1s);
    EXPECT_EQ(rt_.pendingJobs(), 1u);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }));
    EXPECT_EQ(seen, (std::vector<K>{K::pointerMoved, K::leftMouseDown}));

    // Once it ran, the next event queues a job of its own.
    moveTo(1020, 620);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 3; }));
    EXPECT_EQ(seen.back(), K::pointerMoved);
}

TEST_F(X11InputMonitorXvfb, OwnershipOfATopLevelWindowIsAskedAgainWhenTopLevelsChange) {
    // A window manager's frame (no process of its own) around another application's window.
    const ::Window frame = desk_->createWindow({640, 0, 640, 1024});
    const ::Window client = XCreateSimpleWindow(desk_->display(), frame, 0, 20, 640, 1004, 0, 0, 0);
    desk_->setCardinals(client, "_NET_WM_PID", {kOtherPID});
    XMapWindow(desk_->display(), client);
    desk_->sync();
    std::vector<K> global, local;
    monitor_->addGlobalMonitor(maskOf(K::pointerMoved), [&](const InputEvent& e) { global.push_back(e.kind); });
    monitor_->addLocalMonitor(maskOf(K::pointerMoved), [&](const InputEvent& e) { local.push_back(e.kind); });
    moveTo(1000, 100);
    ASSERT_TRUE(pumpUntil([&] { return global.size() == 1; }));

    // The same frame now holds one of our windows (made at the top level, then taken into the frame).
    XDestroyWindow(desk_->display(), client);
    const ::Window ours = desk_->createWindow({0, 0, 640, 1004}, /*map=*/false);
    desk_->setCardinals(ours, "_NET_WM_PID", {kOwnPID});
    XReparentWindow(desk_->display(), ours, frame, 0, 20);
    XMapWindow(desk_->display(), ours);
    desk_->sync();
    moveTo(1002, 102);
    ASSERT_TRUE(pumpUntil([&] { return !local.empty(); }));
    EXPECT_EQ(global.size(), 1u);
}

TEST_F(X11InputMonitorXvfb, LostServerRefusesNewMonitors) {
    desk_.reset();
    xvfb_->stop();
    EXPECT_FALSE(monitor_->readEvents(100ms));
    EXPECT_FALSE(monitor_->isSupported());
    EXPECT_EQ(monitor_->addGlobalMonitor(kEverything, [](const InputEvent&) {}),
              InputMonitor::kInvalidMonitor);
}

TEST(X11InputMonitorConnect, RefusesAnEmptyOrUnreachableDisplay) {
    rt::VirtualRuntime rt;
    EXPECT_EQ(X11InputMonitor::connect(rt.mainStrand(), ""), nullptr);
    EXPECT_EQ(X11InputMonitor::connect(rt.mainStrand(), ":65001"), nullptr);
}

}  // namespace
}  // namespace halvane::platform
