// The first-run window over the simulated desk: shown by the first start, walked with the keyboard,
// finished, skipped, closed by the user or by the program's end, and shown again by "Re-run setup".

#include <QCloseEvent>
#include <QScreen>
#include <QTimer>

#include <typeinfo>
#include <QtTest/qtestspontaneevent.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QPushButton>

#include "platform/linux/QtAlerts.hpp"
#include "support/OnboardingFixture.hpp"
#include "ui/models/OnboardingFlowModel.hpp"

namespace halvane::ui::testing {
namespace {

// A close the window system delivers, as the window manager's close button does.
void closeByWindowManager(QWidget* window) {
    // Marking the event spontaneous makes it look like a close from the window system.
    QCloseEvent event;
    QSpontaneKeyEvent::setSpontaneous(&event);
    // notify is called directly because sendEvent would clear the spontaneous flag.
    QCoreApplication::instance()->notify(window, &event);  // sendEvent would clear the flag
}

using OnboardingWindowTest = OnboardingFixture;

TEST_F(OnboardingWindowTest, AFirstStartWithAnEmptyStoreShowsTheWindowAtWelcome) {
    // The store starts empty: no completion key at all.
    ASSERT_FALSE(defaults_->contains(settings::keys::hasCompletedOnboarding));
    start();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->windowTitle(), QStringLiteral("Welcome to Halvane"));
    EXPECT_EQ(window()->size(), QSize(540, 560));
    EXPECT_EQ(window()->minimumSize(), window()->maximumSize()) << "it cannot be resized";
    EXPECT_FALSE(window()->windowFlags() & Qt::FramelessWindowHint) << "the window manager's decoration stays";
    EXPECT_FALSE(window()->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(view()->step(), OnboardingStep::welcome);
    // A regular policy while the window is open; it becomes accessory once setup ends.
    EXPECT_EQ(policy_, ActivationPolicy::regular);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Centred within 2 pixels of the primary screen's available area, measured as a Manhattan
    // distance.
    EXPECT_LE((window()->geometry().center() - area.center()).manhattanLength(), 2) << "centred";
    EXPECT_FALSE(completed()) << "showing the window records nothing";
}

TEST_F(OnboardingWindowTest, ACompletedSetupShowsNoWindowAtStart) {
    defaults_->set(settings::keys::hasCompletedOnboarding, true);
    start();
    EXPECT_EQ(window(), nullptr);
}

TEST_F(OnboardingWindowTest, PresentingAgainKeepsTheOneWindowAndItsStep) {
    start();
    focusWindow();
    QWidget* first = window();
    key(Qt::Key_Return);
    ASSERT_EQ(view()->step(), OnboardingStep::accessibility);
    // Presenting again reuses the open window and keeps its step; only one window is ever made.
    controller_->present();
    settle();
    EXPECT_EQ(window(), first);
    EXPECT_EQ(view()->step(), OnboardingStep::accessibility);
    EXPECT_EQ(controller_->model().windowsMade(), 1);
}

TEST_F(OnboardingWindowTest, ReturnWalksEveryStepBackReturnsAndDoneFinishes) {
    start();
    focusWindow();
    // The four steps after welcome, in order.
    const OnboardingStep forward[] = {OnboardingStep::accessibility, OnboardingStep::displays,
                                      OnboardingStep::immersion, OnboardingStep::motion};
    EXPECT_FALSE(view()->backButton()->isVisible()) << "no Back on the welcome step";
    for (OnboardingStep step : forward) {
        key(Qt::Key_Return);
        EXPECT_EQ(view()->step(), step);
        EXPECT_TRUE(view()->backButton()->isVisible());
    }
    // On the last step the primary button reads Done.
    EXPECT_EQ(view()->primaryButton()->text(), QStringLiteral("Done"));
    EXPECT_EQ(view()->primaryButton()->accessibleName(), QStringLiteral("Done"));
    // The comma runs settle after each click; four Backs return from motion to welcome.
    for (int i = 0; i < 4; ++i) QTest::mouseClick(view()->backButton(), Qt::LeftButton), settle();
    EXPECT_EQ(view()->step(), OnboardingStep::welcome);
    EXPECT_EQ(view()->primaryButton()->text(), QStringLiteral("Continue"));
    // Enter advances just like Return.
    for (int i = 0; i < 4; ++i) key(Qt::Key_Enter);
    ASSERT_EQ(view()->step(), OnboardingStep::motion);
    EXPECT_FALSE(completed());
    // Return on the last step presses Done.
    key(Qt::Key_Return);
    EXPECT_TRUE(completed()) << "Done records completion";
    EXPECT_EQ(window(), nullptr) << "and closes the window";
    EXPECT_EQ(policy_, ActivationPolicy::accessory);
}

TEST_F(OnboardingWindowTest, ReturnPressesTheFocusedButtonAndContinueOnlyWhenNoButtonHasTheFocus) {
    start();
    focusWindow();
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    ASSERT_EQ(view()->step(), OnboardingStep::displays);
    // A step's own button: Rescan asks once, the walk stays where it is.
    auto* rescan = named<QAbstractButton>(window(), QStringLiteral("Rescan displays"));
    ASSERT_NE(rescan, nullptr);
    coordinator_.calls.clear();
    rescan->setFocus();
    // Return presses the focused button: one "displaysReconfigured" call and no step change.
    key(Qt::Key_Return);
    EXPECT_EQ(coordinator_.calls, std::vector<std::string>{"displaysReconfigured"});
    EXPECT_EQ(view()->step(), OnboardingStep::displays);
    // Back, focused, goes back; Enter on the keypad as well.
    view()->backButton()->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(view()->step(), OnboardingStep::accessibility);
    view()->backButton()->setFocus();
    // Keypad Enter behaves like Return on the focused button.
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(view()->step(), OnboardingStep::welcome);
    // With the focus on no button, Continue.
    window()->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(view()->step(), OnboardingStep::accessibility);
    EXPECT_FALSE(completed());
    // Skip setup, focused, finishes.
    view()->skipButton()->setFocus();
    // Skip setup, pressed with Return, records completion and closes the window.
    key(Qt::Key_Return);
    EXPECT_TRUE(completed());
    EXPECT_EQ(window(), nullptr);
}

TEST_F(OnboardingWindowTest, EscapeDoesNothing) {
    start();
    focusWindow();
    key(Qt::Key_Return);
    // Escape neither closes the window nor changes the step.
    key(Qt::Key_Escape);
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(view()->step(), OnboardingStep::accessibility);
    EXPECT_FALSE(completed());
}

TEST_F(OnboardingWindowTest, SkipSetupOnWelcomeFinishesAtOnce) {
    start();
    focusWindow();
    QTest::mouseClick(view()->skipButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(completed());
    EXPECT_EQ(window(), nullptr);
    // Skipping from welcome calls nothing on the coordinator.
    EXPECT_TRUE(coordinator_.calls.empty()) << "no other step was visited";
}

TEST_F(OnboardingWindowTest, TheCloseButtonCountsAsDone) {
    start();
    focusWindow();
    // A close from the window manager counts as the user finishing.
    closeByWindowManager(window());
    settle();
    EXPECT_TRUE(completed());
    EXPECT_EQ(window(), nullptr);
    EXPECT_EQ(policy_, ActivationPolicy::accessory);
}

TEST_F(OnboardingWindowTest, QtsQuitWithTheWindowOpenRecordsNothingAndTheWindowIsBackAtTheNextStart) {
    start();
    focusWindow();
    ASSERT_EQ(view()->step(), OnboardingStep::welcome);
    // Qt's own quit() closes every window before its loop ends.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    settle();
    EXPECT_FALSE(completed());
    EXPECT_FALSE(defaults_->contains(settings::keys::hasCompletedOnboarding));
    // Stopped and then started again on the same preferences, as a next launch.
    stop();

    // The next start on the same preferences.
    start();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(view()->step(), OnboardingStep::welcome);
}

TEST_F(OnboardingWindowTest, ClosesThatAreNotTheUsersRecordNothing) {
    start();
    focusWindow();
    // A close from the code, not spontaneous, is not the user's close.
    QApplication::closeAllWindows();  // as the session manager does when the session ends
    settle();
    EXPECT_FALSE(completed());
    EXPECT_EQ(window(), nullptr);
    stop();  // the program ends with no window: nothing recorded either
    EXPECT_FALSE(completed());
}

TEST_F(OnboardingWindowTest, TheProgramEndingWithTheWindowOpenRecordsNothing) {
    start();
    focusWindow();
    key(Qt::Key_Return);
    // Once the program announces its end, the window manager's close that follows records nothing.
    controller_->applicationWillTerminate();
    closeByWindowManager(window());
    settle();
    stop();
    EXPECT_FALSE(completed());
}

TEST_F(OnboardingWindowTest, RerunSetupOpensAFreshWindowAtWelcome) {
    defaults_->set(settings::keys::hasCompletedOnboarding, true);
    start();
    ASSERT_EQ(window(), nullptr);
    // The run-onboarding notification opens a window even though setup was completed.
    notifications_.post(app::OrlinApp::kRunOnboarding);
    settle();
    ASSERT_NE(window(), nullptr);
    focusWindow();
    EXPECT_EQ(view()->step(), OnboardingStep::welcome);
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    ASSERT_EQ(view()->step(), OnboardingStep::displays);
    // Closing by the window manager at the displays step; the next notification builds a new
    // window at welcome.
    closeByWindowManager(window());
    settle();
    notifications_.post(app::OrlinApp::kRunOnboarding);
    settle();
    ASSERT_NE(window(), nullptr);
    EXPECT_EQ(view()->step(), OnboardingStep::welcome) << "a new window starts over";
    // Two windows made: one per notification.
    EXPECT_EQ(controller_->model().windowsMade(), 2);
}

TEST_F(OnboardingWindowTest, TheStepCrossFadesOnTheRuntimesClock) {
    start();
    focusWindow();
    // Return starts the cross-fade to the next step.
    QTest::keyClick(window(), Qt::Key_Return);
    EXPECT_TRUE(view()->isFading());
    // Still fading at 100 ms of runtime time, done at 200 ms; the fade runs on the runtime's
    // clock, not the wall clock.
    runtime_->advance(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view()->isFading());
    runtime_->advance(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    EXPECT_FALSE(view()->isFading()) << "over after 0.18 s";
}

TEST_F(OnboardingWindowTest, TabWalksTheWelcomeStepsFooterAndEveryControlHasAName) {
    start();
    focusWindow();
    view()->skipButton()->setFocus();
    // On welcome there is no Back, so Tab goes Skip setup then Continue.
    const std::vector<QString> expected = {QStringLiteral("Skip setup"), QStringLiteral("Continue")};
    EXPECT_EQ(tabChain(), expected);
    for (QWidget* widget : window()->findChildren<QWidget*>()) {
        // Only visible widgets that Tab can reach must carry a name.
        if (!widget->isVisibleTo(window()) || !(widget->focusPolicy() & Qt::TabFocus)) continue;
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
    }
}

TEST_F(OnboardingWindowTest, EveryControlAndStatusCardOnEveryStepHasAName) {
    start();
    focusWindow();
    // Five steps; Return advances after each but the last, where it would press Done.
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        for (QWidget* widget : window()->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window())) continue;
            if (widget->focusPolicy() & Qt::TabFocus) {
                EXPECT_FALSE(widget->accessibleName().isEmpty()) << typeid(*widget).name();
            }
            // A status card's accessible name and description match its title and detail.
            if (auto* card = dynamic_cast<StatusCard*>(widget)) {
                EXPECT_EQ(card->accessibleName(), card->title());
                EXPECT_EQ(card->accessibleDescription(), card->detail());
            }
        }
        if (step < 4) key(Qt::Key_Return);
    }
}

// Every text a step shows speaks of this desktop: a tray icon and the program's own Settings, never the
// menu bar, Dock or system settings app of another platform, nor its earbuds or computers by name.
TEST_F(OnboardingWindowTest, NoStepNamesAnotherPlatformsDesktop) {
    start();
    focusWindow();
    // Terms of another platform's desktop, matched as whole words where a short word could occur
    // inside another.
    const QRegularExpression foreign(QStringLiteral(
        "menu[ -]bar|\\bDock\\b|System Settings|System Preferences|AirPods|\\bMac\\b|macOS|\\bFinder\\b|"
        "Control Center|Touch ID|\u2318"));
    int texts = 0;
    for (int step = 0; step < 5; ++step) {
        SCOPED_TRACE(step);
        for (QWidget* widget : window()->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(window())) continue;
            // The accessible name, description and tooltip are checked on every widget; label and
            // button texts too.
            QStringList shown{widget->accessibleName(), widget->accessibleDescription(), widget->toolTip()};
            if (auto* label = dynamic_cast<QLabel*>(widget)) shown << label->text();
            if (auto* button = dynamic_cast<QAbstractButton*>(widget)) shown << button->text();
            for (const QString& text : shown) {
                if (text.isEmpty()) continue;
                ++texts;
                EXPECT_FALSE(foreign.match(text).hasMatch()) << text.toStdString();
            }
        }
        if (step < 4) key(Qt::Key_Return);
    }
    // More than 40 non-empty texts checked, so the walk really covered the steps' content.
    EXPECT_GT(texts, 40);
}

TEST_F(OnboardingWindowTest, OnAFirstStartTheDisclosureStaysAboveTheWindowUntilAnswered) {
    auto alerts = std::make_shared<platform::QtAlerts>();
    QPointer<QMessageBox> box;
    bool windowBeforeBox = false;
    // The hook records the box and whether the window was already visible when the box appeared.
    alerts->onShown = [&](QMessageBox& shown) {
        box = &shown;
        windowBeforeBox = window() != nullptr && window()->isVisible();
    };
    start(false, alerts);
    // Waits up to 10 s of runtime time for the disclosure to show.
    ASSERT_TRUE(runtime_->runUntil([&] { return !box.isNull(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(windowBeforeBox) << "the window first, then the disclosure";
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint) << "the box is never hidden behind the window";
    EXPECT_FALSE(window()->windowFlags() & Qt::WindowStaysOnTopHint);
    // The box is application-modal and stays on top; the window does not.
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), box.data()) << "the window waits for the answer";
    // Start-up waits for the answer.
    EXPECT_FALSE(app_->isStarted());
    // The answer: the box goes, the start-up goes on, the window takes input again.
    QPushButton* first = qobject_cast<QPushButton*>(box->buttons().value(0));
    ASSERT_NE(first, nullptr);
    first->click();
    // Once answered, start-up finishes; the box is gone and no modal widget remains.
    ASSERT_TRUE(runtime_->runUntil([&] { return app_->isStarted(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    focusWindow();
    // The window takes input again: Return moves to accessibility without recording completion.
    key(Qt::Key_Return);
    EXPECT_EQ(view()->step(), OnboardingStep::accessibility);
    EXPECT_FALSE(completed());
}

}  // namespace
}  // namespace halvane::ui::testing
