// The popover's real widgets, driven as a user drives them (clicks, drags, keys) on the offscreen platform,
// over the application's services on the simulated desk: a built-in panel, a DDC/CI monitor and a monitor
// that does not answer DDC/CI (software dimming off, so it has no brightness path). The checks read the
// desk, the display manager's list and the orchestrator's published snapshots, not the widgets.
#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include <memory>

#include "app/OrlinApp.hpp"
#include "app/SimBackends.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/VirtualRuntime.hpp"
#include "settings/SettingsKeys.hpp"
#include "support/TempFolder.hpp"
#include "support/qt/QtTestApp.hpp"
#include "ui/Theme.hpp"
#include "ui/BrightnessSlider.hpp"
#include "ui/models/BrightnessSliderModel.hpp"
#include "ui/popover/ActionRow.hpp"
#include "ui/popover/DisplayCard.hpp"
#include "ui/popover/MasterBrightnessCard.hpp"
#include "ui/popover/OptionsPanel.hpp"
#include "ui/popover/Popover.hpp"
#include "ui/popover/PopoverParts.hpp"
#include "ui/popover/support/PopoverDesk.hpp"

namespace halvane::ui {
namespace {

using platform::sim::SimDesk;
using namespace std::chrono_literals;

// The knob's centre travels from half a knob in from the left edge to half a knob in from the
// right edge, so the usable track is the width less one diameter.
constexpr double K = BrightnessSliderModel::kKnobDiameter;

// Where the slider's pointer must be for `value` (0...100).
QPoint at(const BrightnessSlider* s, double value) {
    // The value is mapped onto that track and rounded to a whole pixel, so 0 and 100 land on the
    // track's ends; y is the vertical middle. If the width less K were 200 pixels, value 30 would
    // land 60 pixels past K/2.
    return QPoint(int(std::lround(K / 2 + value / 100.0 * (s->width() - K))), s->height() / 2);
}

// Each test gets a started app on the simulated desk with a popover built over its services. The
// popover's settings and quit actions only count their calls, so the key tests can check them
// without opening a window or ending the process.
class PopoverTest : public testing::PopoverDesk {
protected:
    PopoverTest() : PopoverDesk("halvane-popover-updates") {}

    // The defaults and the right monitor's lack of luminance support are set before startApp, so
    // the app's first scan and its first settings read already see them.
    void SetUp() override {
        defaults_->set(settings::keys::softwareDimmingEnabled, false);
        defaults_->set(settings::keys::activePreset, std::string("manual"));
        sim_.desk->right->setLuminanceSupported(false);  // answers nothing useful: no brightness path
        startApp();
        // Stops here if starting the app failed, so no popover is built over an app that is not
        // running.
        if (HasFatalFailure()) return;
        popover_ = makePopover(services(), PopoverActions{.openSettings = [this] { ++settingsOpened_; },
                                                          .quit = [this] { ++quits_; }});
    }
    // Stops the app that SetUp started.
    void TearDown() override { stopApp(); }

    // Reads the orchestrator's published dim states and returns -1 when the display has none,
    // which no level from 0 to 100 can be.
    int preferred(display::DisplayID id) {
        const auto& s = vm().dimStates.value();
        auto it = s.find(id);
        return it == s.end() ? -1 : it->second.preferredBrightness;
    }
    // Reads the display manager's published list and returns -1 when the display is not in it.
    int listed(display::DisplayID id) {
        for (const auto& d : vm().displays.value()) {
            if (d.id == id) return d.brightness;
        }
        return -1;
    }
    // One move at the midpoint comes between the press and the end, so the slider also sees an
    // intermediate position: dragging 70 to 30 passes through 50.
    static void drag(BrightnessSlider* s, double from, double to) {
        QTest::mousePress(s, Qt::LeftButton, {}, at(s, from));
        QTest::mouseMove(s, at(s, (from + to) / 2));
        QTest::mouseMove(s, at(s, to));
        QTest::mouseRelease(s, Qt::LeftButton, {}, at(s, to));
    }
    // Counts only the monitor's recorded writes. The size check keeps short writes from being
    // indexed past their end, and reads are never counted.
    int setCommandsTo(const platform::sim::SimMonitor& m) {
        int n = 0;
        for (const auto& t : m.transactions()) {
            // A Set VCP feature request: source, length, opcode 0x03.
            if (t.kind == platform::sim::SimMonitor::Transaction::Kind::write && t.bytes.size() > 2 && t.bytes[2] == 0x03) ++n;
        }
        return n;
    }

    // Counters raised by the popover's actions in SetUp.
    int settingsOpened_ = 0;
    int quits_ = 0;
};

// Cards follow the desk's order of panel, left and right. Only the panel and the left monitor can
// be set, which is why the master card counts two displays and notes one unsupported.
TEST_F(PopoverTest, OpensWithOneCardPerDisplayAndTheMasterCard) {
    open();
    const auto cards = popover_->cards();
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0]->displayID(), SimDesk::kPanel);
    EXPECT_EQ(cards[1]->displayID(), SimDesk::kLeft);
    EXPECT_EQ(cards[2]->displayID(), SimDesk::kRight);
    EXPECT_TRUE(popover_->masterCard()->isVisibleTo(popover_.get()));
    EXPECT_EQ(popover_->masterCard()->subtitle(), "Set 2 displays together");
    EXPECT_EQ(popover_->masterCard()->note(), "1 unsupported display stays unchanged.");
    EXPECT_EQ(cards[2]->noticeText(), "This monitor doesn't accept brightness commands over DDC.");
    EXPECT_EQ(cards[2]->pillTexts(), QStringList{"No DDC"});
    // The unsupported monitor's card shows its notice in place of a slider.
    EXPECT_FALSE(cards[2]->slider()->isVisibleTo(popover_.get()));
    EXPECT_EQ(popover_->width(), 380);
}

// A monitor whose bus this process may not open says so, not that it does not answer.
class PopoverWithoutBusAccess : public PopoverTest {
protected:
    // Bus access is denied before the base SetUp starts the app, so the first scan already meets
    // the refusal.
    void SetUp() override {
        sim_.desk->lookup->setAccessDenied(SimDesk::kRight, true);
        PopoverTest::SetUp();
    }
};

TEST_F(PopoverWithoutBusAccess, TheNoticeSaysTheBusCannotBeOpened) {
    open();
    EXPECT_EQ(popover_->card(SimDesk::kRight)->noticeText(),
              "No access to this monitor's I2C bus: join the i2c group or load the i2c-dev module.");
    EXPECT_EQ(popover_->card(SimDesk::kRight)->pillTexts(), QStringList{"No DDC"});
}

// Dragging from 70 to 30 must reach the monitor, the manager's list, the orchestrator and the
// card's own readout.
TEST_F(PopoverTest, DraggingACardsSliderWritesTheMonitorAndTellsTheOrchestrator) {
    open();
    BrightnessSlider* s = popover_->card(SimDesk::kLeft)->slider();
    drag(s, 70, 30);
    settle();
    EXPECT_EQ(sim_.desk->level(SimDesk::kLeft), 30);
    EXPECT_EQ(listed(SimDesk::kLeft), 30) << "the display manager's list";
    EXPECT_EQ(preferred(SimDesk::kLeft), 30) << "recorded by the orchestrator";
    EXPECT_EQ(popover_->card(SimDesk::kLeft)->percentText(), "30%");
}

// The drag starts at the master slider's current value so the press lands on the knob. Clearing
// the right monitor's transactions first means any Set VCP write counted afterwards comes from
// this drag.
TEST_F(PopoverTest, TheMasterSliderSetsEveryControllableDisplayAndLeavesTheUnsupportedOneAlone) {
    open();
    const int rightBefore = sim_.desk->right->luminance();
    sim_.desk->right->clearTransactions();
    BrightnessSlider* s = popover_->masterCard()->slider();
    drag(s, s->model().value(), 40);
    settle();
    EXPECT_EQ(sim_.desk->level(SimDesk::kPanel), 40);
    EXPECT_EQ(sim_.desk->level(SimDesk::kLeft), 40);
    EXPECT_EQ(preferred(SimDesk::kPanel), 40);
    EXPECT_EQ(preferred(SimDesk::kLeft), 40);
    EXPECT_EQ(sim_.desk->right->luminance(), rightBefore);
    EXPECT_EQ(setCommandsTo(*sim_.desk->right), 0);
    EXPECT_EQ(listed(SimDesk::kRight), display::DisplayManager::kUnsupportedBrightness);
    EXPECT_EQ(popover_->masterCard()->readout(), "40%");
}

// The fourth display only reaches the list and the cards through the rescan button. Only the first
// nine characters of its name are compared.
TEST_F(PopoverTest, RescanReachesTheCoordinator) {
    open();
    sim_.desk->server->addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(7, {4480, 0, 1920, 1080}, 0xA0A7, 7, "HDMI-A-1"));
    QTest::mouseClick(popover_->actionRow()->rescanButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(vm().displays.value().size(), 4u);
    EXPECT_EQ(popover_->cards().size(), 4u);
    EXPECT_EQ(popover_->cards().back()->nameShown().toStdString().substr(0, 9), "Display 7");
}

// Adds ids 4 to 8, each 1920 pixels to the right of the previous one: id 4 starts at x 4480 and id
// 8 at 12160. Each gets its own connector name, DP-4 to DP-8.
TEST_F(PopoverTest, EightDisplaysScrollInsideTheScreensHeight) {
    for (platform::DisplayID id = 4; id <= 8; ++id) {
        sim_.desk->server->addDisplaySilently(platform::sim::SimDisplayServer::externalMonitor(
            id, {4480.0 + 1920 * (id - 4), 0, 1920, 1080}, std::uint16_t(0xA0A0 + id), id, "DP-" + std::to_string(id)));
    }
    open();
    QTest::mouseClick(popover_->actionRow()->rescanButton(), Qt::LeftButton);
    settle();
    ASSERT_EQ(popover_->cards().size(), 8u);
    // The column of eight cards is taller than the screen's available area, so the window is
    // capped at that height and has to fit inside it.
    const QRect available = popover_->screen()->availableGeometry();
    EXPECT_GT(popover_->contentHeight(), available.height()) << "the column is taller than the screen";
    EXPECT_EQ(popover_->height(), available.height()) << "capped: the column scrolls";
    EXPECT_TRUE(available.contains(popover_->geometry())) << "inside the screen it opens on";
    // The cards do not overlap.
    const auto cards = popover_->cards();
    for (std::size_t i = 1; i < cards.size(); ++i) {
        EXPECT_GE(cards[i]->geometry().top(), cards[i - 1]->geometry().bottom()) << i;
    }
}

// Counts only the monitor's recorded reads.
int readsOf(const platform::sim::SimMonitor& m) {
    int n = 0;
    for (const auto& t : m.transactions()) {
        if (t.kind == platform::sim::SimMonitor::Transaction::Kind::read) ++n;
    }
    return n;
}

// Startup traffic is settled and cleared first, so oneAudit holds the reads of a single showing.
// The five show-and-hide pairs happen with no time passing, so all of them overlap that first
// audit.
TEST_F(PopoverTest, EveryShowingAuditsDriftButQuickShowingsDoNotPileAuditsUp) {
    settle();
    sim_.desk->left->clearTransactions();
    open();
    settle();
    const int oneAudit = readsOf(*sim_.desk->left);
    ASSERT_GT(oneAudit, 0) << "the showing read the monitor";
    popover_->hide();
    settle();
    sim_.desk->left->clearTransactions();
    // Through the comma operator each iteration calls toggle twice, showing and then hiding.
    for (int i = 0; i < 5; ++i) popover_->toggle(std::nullopt), popover_->toggle(std::nullopt);  // no time passes
    settle();
    EXPECT_EQ(readsOf(*sim_.desk->left), oneAudit) << "five showings while the first audit ran: one audit";
}

// Counts the notifications posted under that name. Opening with no change posts nothing, a switch
// turned on while the popover is closed posts once at the next showing, and opening again without
// a further change posts nothing.
TEST_F(PopoverTest, ASwitchChangedElsewhereWhileClosedRunsItsHandlerAtTheNextShowing) {
    int posted = 0;
    auto observer = notifications_.observe("richPoseConfigChanged", nullptr, [&](const auto&) { ++posted; });
    open();
    EXPECT_EQ(posted, 0);
    popover_->hide();
    defaults_->set(settings::keys::focusDimEnabled, true);  // the settings window turned it on
    open();
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(popover_->controller().viewState().focusDimEnabled);
    popover_->hide();
    open();
    EXPECT_EQ(posted, 1) << "unchanged: nothing runs";
    popover_->hide();
    defaults_->set(settings::keys::attentionDimEnabled, true);
    open();
    EXPECT_TRUE(popover_->controller().viewState().attentionDimVisible);
    // Turning on attention dimming also has to start the head-motion tracker's watchdog.
    EXPECT_TRUE(app_->headMotionTracker().isWatchdogRunning()) << "head tracking started for attention dimming";
}

// processEvents delivers anything the shortcut queued. Ctrl+Q calls quit and leaves the popover
// open. Ctrl+comma hides the popover before it calls openSettings.
TEST_F(PopoverTest, CtrlQAsksForTheOrderlyQuitAndCtrlCommaForTheSettings) {
    open();
    QTest::keyClick(popover_.get(), Qt::Key_Q, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(quits_, 1);
    EXPECT_TRUE(popover_->isShown()) << "the popover is not closed as a user would close it";
    QTest::keyClick(popover_.get(), Qt::Key_Comma, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(settingsOpened_, 1);
    EXPECT_FALSE(popover_->isShown()) << "closed before the settings window opens";
}

// Escape closes the popover, and so does a click on a separate top-level window. Two toggles then
// open and close it again, as two activations of the tray icon would.
TEST_F(PopoverTest, EscapeAndAClickOutsideCloseIt) {
    open();
    QTest::keyClick(popover_.get(), Qt::Key_Escape);
    EXPECT_FALSE(popover_->isShown());
    open();
    QWidget elsewhere;
    elsewhere.setGeometry(0, 600, 200, 100);
    elsewhere.show();
    QTest::mouseClick(&elsewhere, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(popover_->isShown());
    popover_->toggle(std::nullopt);
    EXPECT_TRUE(popover_->isShown());
    popover_->toggle(std::nullopt);
    EXPECT_FALSE(popover_->isShown()) << "a second activation of the tray icon closes it";
}

// Presses delivered to other programs come through the input monitor's global monitor, held only while the
// popover is shown. The tray icon's click may arrive as one of them and as the icon's activation.
TEST_F(PopoverTest, APressOnAnotherProgramClosesItButNeverTheTrayIconsOwnClick) {
    using platform::InputEventKind;
    // The global monitors installed before opening belong to the attention signals. Showing the
    // popover adds exactly one and closing it removes that one.
    const std::size_t others = sim_.input->globalMonitorCount();  // the attention signals' own
    open();
    EXPECT_EQ(sim_.input->globalMonitorCount(), others + 1) << "watched while it is shown";
    // A press that arrives right after opening is taken as the click that opened it, so the
    // popover stays shown.
    sim_.input->post(InputEventKind::leftMouseDown);  // the press of the click that opened it
    runtime_.runUntilIdle();
    EXPECT_TRUE(popover_->isShown());
    // A second passes, so the next press counts as a press on another program and closes the
    // popover.
    runtime_.advance(1s);
    sim_.input->post(InputEventKind::rightMouseDown);  // another program, a while later
    runtime_.runUntilIdle();
    EXPECT_FALSE(popover_->isShown());
    EXPECT_EQ(sim_.input->globalMonitorCount(), others) << "and no longer once it is closed";
    // This activation comes with no time passed since the closing press, so it counts as the same
    // click and the popover stays closed. One second later a toggle opens it.
    popover_->toggle(std::nullopt);
    EXPECT_FALSE(popover_->isShown()) << "the panel's press and the icon's activation are one click";
    runtime_.advance(1s);
    popover_->toggle(std::nullopt);
    EXPECT_TRUE(popover_->isShown()) << "a later click on the icon opens it";
}

// The drag is left open at 50 when the display goes. Advancing one second lets the hot-plug
// monitor rebuild the list. The QPointers show whether the card and its slider still exist.
TEST_F(PopoverTest, AnUnpluggedDisplaysCardGoesAndItsDragReportsNothingMore) {
    open();
    QPointer<DisplayCard> card = popover_->card(SimDesk::kLeft);
    QPointer<BrightnessSlider> s = card->slider();
    QTest::mousePress(s, Qt::LeftButton, {}, at(s, 70));
    QTest::mouseMove(s, at(s, 50));
    settle();
    ASSERT_EQ(sim_.desk->level(SimDesk::kLeft), 50);
    // Unplugged mid-drag: the hot-plug monitor refreshes the list.
    sim_.desk->lookup->remove(SimDesk::kLeft);
    sim_.desk->server->removeDisplay(SimDesk::kLeft);
    runtime_.advance(1s);
    ASSERT_EQ(vm().displays.value().size(), 2u);
    sim_.desk->left->clearTransactions();
    // The slider must outlive the refresh so the rest of the drag can be delivered to it. After
    // the release, settle lets its deferred deletion run.
    ASSERT_TRUE(s) << "deleted later, not inside the refresh";
    QTest::mouseMove(s, at(s, 20));
    QTest::mouseRelease(s, Qt::LeftButton, {}, at(s, 20));
    settle();
    EXPECT_EQ(setCommandsTo(*sim_.desk->left), 0) << "no write reached the manager";
    EXPECT_EQ(vm().dimStates.value().count(SimDesk::kLeft), 0u) << "nothing reached the orchestrator";
    EXPECT_FALSE(card) << "the card is gone";
    EXPECT_EQ(popover_->cards().size(), 2u);
    EXPECT_EQ(popover_->card(SimDesk::kLeft), nullptr);
    // Only the panel is left to control, so the master card is hidden.
    EXPECT_FALSE(popover_->masterCard()->isVisibleTo(popover_.get())) << "one controllable display is left";
}

// The left monitor starts at 70. Right and Left step by 1 and PageUp and PageDown by 10, while End
// and Home jump to 100 and 0. A further Right at 100 and PageDown at 0 stay clamped.
TEST_F(PopoverTest, SlidersTakeTheKeysOneReportedValueEach) {
    open();
    BrightnessSlider* s = popover_->card(SimDesk::kLeft)->slider();
    s->setFocus();
    const struct {
        Qt::Key key;
        int expected;
    } keys[] = {{Qt::Key_Right, 71}, {Qt::Key_Left, 70}, {Qt::Key_Left, 69}, {Qt::Key_PageUp, 79}, {Qt::Key_PageDown, 69},
                {Qt::Key_End, 100}, {Qt::Key_Right, 100}, {Qt::Key_Home, 0}, {Qt::Key_PageDown, 0}};
    // Each key clears the transactions and settles before its check, so every key must bring both
    // the monitor and the orchestrator's preferred value to its own expected level.
    for (const auto& k : keys) {
        sim_.desk->left->clearTransactions();
        QTest::keyClick(s, k.key);
        settle();
        EXPECT_EQ(sim_.desk->level(SimDesk::kLeft), k.expected) << QKeySequence(k.key).toString().toStdString();
        EXPECT_EQ(preferred(SimDesk::kLeft), k.expected);
    }
}

// Tab starting at the master slider must visit exactly this sequence. Each control and each card
// must also carry an accessible name.
TEST_F(PopoverTest, TabReachesEveryControlInVisualOrderAndEachHasAnAccessibleName) {
    open();
    const auto cards = popover_->cards();
    const std::vector<QWidget*> expected{popover_->masterCard()->slider(),
                                         cards[0]->slider(), cards[0]->disclosure(),
                                         cards[1]->slider(), cards[1]->disclosure(),
                                         cards[2]->disclosure(),  // no slider: the notice stands there
                                         popover_->actionRow()->settingsButton(), popover_->actionRow()->rescanButton(),
                                         popover_->actionRow()->quitButton()};
    EXPECT_EQ(tabFrom(expected.front(), expected.size()), expected);
    for (QWidget* w : expected) EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
    for (DisplayCard* c : cards) EXPECT_FALSE(c->accessibleName().isEmpty());
}

// The slider must report the Slider role, a value text made from the card's shown name and its
// level, and a numeric current value of 70.
TEST_F(PopoverTest, TheSlidersAccessibleValueNamesTheDisplayAndItsLevel) {
    open();
    DisplayCard* c = popover_->card(SimDesk::kLeft);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c->slider());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Slider);
    EXPECT_EQ(a->text(QAccessible::Value), c->nameShown() + ", brightness 70 %");
    ASSERT_NE(a->valueInterface(), nullptr);
    EXPECT_EQ(a->valueInterface()->currentValue().toDouble(), 70.0);
}

// Dragging the panel's slider republishes the display list. The left card must be the same object
// afterwards and still expanded. Space on the disclosure row collapses it again.
TEST_F(PopoverTest, ADisclosureRowOpensAndClosesItsPanelAndTheCardKeepsItAcrossRedraws) {
    open();
    DisplayCard* c = popover_->card(SimDesk::kLeft);
    QTest::mouseClick(c->disclosure(), Qt::LeftButton);
    EXPECT_TRUE(c->isExpanded());
    EXPECT_EQ(c->disclosure()->accessibleName(), "Hide options");
    drag(popover_->card(SimDesk::kPanel)->slider(), 80, 60);  // the list is published again
    settle();
    EXPECT_EQ(popover_->card(SimDesk::kLeft), c) << "the same card";
    EXPECT_TRUE(c->isExpanded());
    QTest::keyClick(c->disclosure(), Qt::Key_Space);
    EXPECT_FALSE(c->isExpanded());
}

// Counts the paint events of a widget and everything in it.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* w : root->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A dim snapshot for the left display is published directly into the orchestrator's state, so the
// caption fades in without any real dimming.
TEST_F(PopoverTest, TheDimCaptionFadesInAndOutInItsTimeThenNothingMoreIsDrawn) {
    open();
    DisplayCard* c = popover_->card(SimDesk::kLeft);
    ASSERT_EQ(c->captionOpacity(), 0.0);
    auto states = vm().dimStates.value();
    states[SimDesk::kLeft] = display::DimSnapshot{true, 70, 20};
    vm().dimStates.set(states);
    ASSERT_TRUE(c->captionShown());
    EXPECT_EQ(c->captionOpacity(), 0.0) << "it fades in; it does not switch on at once";
    EXPECT_TRUE(c->isMoving());
    runtime_.advance(90ms);
    EXPECT_GT(c->captionOpacity(), 0.2) << "half way through its 0.18 s";
    EXPECT_LT(c->captionOpacity(), 0.8);
    // One extra frame interval past the fade's end makes sure the last frame has run, so the
    // opacity is exactly 1 and the frames stop.
    runtime_.advance(kCaptionFade - 90ms + DisplayCard::kFrameInterval);
    EXPECT_EQ(c->captionOpacity(), 1.0);
    EXPECT_FALSE(c->isMoving()) << "the frames stop at the fade's end";

    // Pending paints are flushed before counting starts, so the two idle seconds must produce no
    // paint at all.
    QCoreApplication::processEvents();
    PaintCounter counter(popover_.get());
    runtime_.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0) << "nothing is drawn while nothing moves";

    // Fading out starts from full opacity. After 90 ms a further kCaptionFade takes it well past
    // the end, down to 0.
    states[SimDesk::kLeft] = display::DimSnapshot{false, 70, 70};  // awake again
    vm().dimStates.set(states);
    EXPECT_FALSE(c->captionShown());
    EXPECT_EQ(c->captionOpacity(), 1.0) << "it fades out";
    runtime_.advance(90ms);
    EXPECT_GT(c->captionOpacity(), 0.2);
    EXPECT_LT(c->captionOpacity(), 0.8);
    runtime_.advance(kCaptionFade);
    EXPECT_EQ(c->captionOpacity(), 0.0);
    EXPECT_FALSE(c->isMoving());
}

// The expanded flag changes at once, while the panel's opening runs over kExpandDuration. The
// chevron and the popover's height track it frame by frame.
TEST_F(PopoverTest, TheOptionsPanelOpensAndClosesInItsTimeAndTheWindowFollows) {
    open();
    DisplayCard* c = popover_->card(SimDesk::kLeft);
    const int closed = popover_->contentHeight();
    QTest::mouseClick(c->disclosure(), Qt::LeftButton);
    EXPECT_TRUE(c->isExpanded()) << "the state and its text change at once";
    EXPECT_EQ(c->panelOpening(), 0.0) << "the panel does not jump open";
    EXPECT_TRUE(c->isMoving());
    runtime_.advance(80ms);
    const double halfway = c->panelOpening();
    EXPECT_GT(halfway, 0.2) << "half way through its 0.16 s";
    EXPECT_LT(halfway, 0.8);
    EXPECT_NEAR(c->disclosure()->chevronTurn(), halfway, 1e-9) << "the chevron turns with it";
    EXPECT_TRUE(c->optionsPanel()->isVisibleTo(popover_.get()));
    const int opening = popover_->contentHeight();
    EXPECT_GT(opening, closed);
    EXPECT_EQ(popover_->height(), opening) << "the window follows the growing card";
    runtime_.advance(kExpandDuration - 80ms + DisplayCard::kFrameInterval);
    EXPECT_EQ(c->panelOpening(), 1.0);
    EXPECT_FALSE(c->isMoving());
    const int open = popover_->contentHeight();
    EXPECT_GT(open, opening);

    // Closing runs the same animation backwards. The panel stays visible until its opening reaches
    // 0, and then the content height is back to its value before expanding.
    QTest::keyClick(c->disclosure(), Qt::Key_Space);
    EXPECT_FALSE(c->isExpanded());
    runtime_.advance(80ms);
    EXPECT_GT(c->panelOpening(), 0.2);
    EXPECT_LT(c->panelOpening(), 0.8);
    EXPECT_TRUE(c->optionsPanel()->isVisibleTo(popover_.get())) << "it leaves in its time";
    runtime_.advance(kExpandDuration);
    EXPECT_EQ(c->panelOpening(), 0.0);
    EXPECT_FALSE(c->optionsPanel()->isVisibleTo(popover_.get()));
    EXPECT_EQ(popover_->contentHeight(), closed);
    EXPECT_FALSE(c->isMoving());
}

// The names are changed in the published list before opening. The markup must be shown literally
// and the long name cut off with an ellipsis. A name of three spaces falls back to the connector
// name.
TEST_F(PopoverTest, OutsideTextIsShownPlainOnOneLineAndElided) {
    // A name that looks like markup and is far too long for the card.
    vm().displays.set([&] {
        auto list = vm().displays.value();
        list[1].name = "<b>Bold</b> " + std::string(200, 'W');
        list[0].name = "   ";
        return list;
    }());
    open();
    DisplayCard* c = popover_->card(SimDesk::kLeft);
    EXPECT_TRUE(c->nameShown().startsWith("<b>Bold</b> WWW"));
    EXPECT_TRUE(c->nameShown().endsWith(QChar(0x2026))) << "elided";
    EXPECT_EQ(popover_->card(SimDesk::kPanel)->nameShown(), "eDP-1") << "a blank name shows the connector";
}

// ---- Renders for a person to look at (<build>/tests/renders/popover/; the README shows copies from docs/) --

class PopoverRender : public PopoverTest {
protected:
    // save leaves the light appearance set, so dark is put back before the app stops.
    void TearDown() override {
        setAppearance(Appearance::dark);
        PopoverTest::TearDown();
    }
    // Renders the whole column (also where the screen would make it scroll) in both appearances.
    void save(const QString& name) {
        for (Appearance a : {Appearance::dark, Appearance::light}) {
            setAppearance(a);
            popover_->refresh();
            popover_->setFixedHeight(popover_->contentHeight());
            QCoreApplication::processEvents();
            const QString file = "popover-" + name + (a == Appearance::dark ? "-dark" : "-light");
            ASSERT_TRUE(fakes::saveRender(*popover_, "popover", file)) << file.toStdString();
        }
    }
    // Moves the simulated pointer to the display's centre and posts a pointer move so the app
    // notices. A display at x 4480 that is 1920 by 1080 puts the pointer at (5440, 540).
    void pointerTo(platform::DisplayID id) {
        const auto b = sim_.desk->server->display(id)->bounds;
        sim_.desk->server->setPointerLocation({b.x + b.width / 2, b.y + b.height / 2});
        sim_.input->post(platform::InputEventKind::pointerMoved);
        settle();
    }
};

// The focus preset is set in both the defaults and the view model. The caption is given one frame
// past its fade, so the render shows it fully opaque.
TEST_F(PopoverRender, ThreeDisplaysOneDimmedOneUnsupported) {
    defaults_->set(settings::keys::activePreset, std::string("focus"));
    vm().setActivePreset(settings::DimmingPreset::focus);
    pointerTo(SimDesk::kPanel);
    open();
    auto states = vm().dimStates.value();
    states[SimDesk::kLeft] = display::DimSnapshot{true, 70, 20};
    vm().dimStates.set(states);
    ASSERT_TRUE(popover_->card(SimDesk::kLeft)->captionShown());
    runtime_.advance(kCaptionFade + DisplayCard::kFrameInterval);  // the caption has faded in
    ASSERT_EQ(popover_->card(SimDesk::kLeft)->captionOpacity(), 1.0);
    save("3");
}

// Keeps only the first display in the published list before opening.
TEST_F(PopoverRender, OneDisplay) {
    auto list = vm().displays.value();
    list.resize(1);
    vm().displays.set(list);
    open();
    save("1");
}

// Publishes an empty display list, so the render shows the popover with no display cards.
TEST_F(PopoverRender, NoDisplay) {
    vm().displays.set({});
    open();
    save("0");
}

}  // namespace
}  // namespace halvane::ui
