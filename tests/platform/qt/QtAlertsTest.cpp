// The Qt message-box alert: what the box shows, which answer each way of closing it gives, and that the
// main loop goes on while the user has not answered.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <optional>

#include "platform/linux/QtAlerts.hpp"
#include "platform/linux/QtMainLoop.hpp"
#include "runtime/RealRuntime.hpp"
#include "runtime/Scheduler.hpp"
#include "runtime/Task.hpp"

namespace halvane::platform {
namespace {

// The tests rely on the button order: "Share" answers 0, "Not Now" 1 and "Never" 2.
Alert threeButtons() {
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.message = "Share anonymous usage data?";
    alert.informativeText = "A small snapshot, once a day.";
    alert.buttons = {"Share", "Not Now", "Never"};
    return alert;
}

// Both events are delivered synchronously, with no modifiers, so the box has handled the key
// before this returns.
void pressKey(QWidget& widget, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &release);
}

// Runs one alert on the Qt loop; `answerIt` is called (from the loop, after the box is shown) to answer.
// Returns the answer, or nothing when the loop ended without one.
std::optional<std::size_t> runAlert(Alert alert, std::function<void(QMessageBox&)> answerIt,
                                    std::function<void(QMessageBox&)> inspect = {}) {
    // The loop takes the runtime by reference and is declared after it, so it is destroyed first.
    rt::RealRuntime runtime;
    QtMainLoop loop(runtime);
    QtAlerts alerts;
    // The checks run before the answer is scheduled, so they see the box as first shown. The
    // answer waits for a zero-time timer, so it runs from the Qt loop after onShown returns. If
    // the box is gone by then, the QPointer is null and nothing answers.
    alerts.onShown = [&](QMessageBox& box) {
        if (inspect) inspect(box);
        QPointer<QMessageBox> shown(&box);
        QTimer::singleShot(0, [shown, answerIt] {
            if (shown) answerIt(*shown);
        });
    };
    std::optional<std::size_t> answer;
    auto task = [&]() -> rt::Task<void> {
        // The answer is assigned only when runModal completes, and quit then makes exec return 0.
        answer = co_await alerts.runModal(std::move(alert));
        QCoreApplication::quit();
    };
    rt::spawn(runtime.mainStrand(), task());
    // If no answer ever comes, this ends exec with 1 after 10 s, and runAlert returns an empty
    // optional instead of hanging.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    QCoreApplication::exec();
    return answer;
}

TEST(QtAlerts, TheBoxShowsTheAlertWithItsButtonsInOrderAndTheFirstAsDefault) {
    bool inspected = false;
    auto answer = runAlert(
        threeButtons(), [](QMessageBox& box) { box.buttons().front()->click(); },
        [&](QMessageBox& box) {
            inspected = true;
            EXPECT_EQ(box.text().toStdString(), "Share anonymous usage data?");
            EXPECT_EQ(box.informativeText().toStdString(), "A small snapshot, once a day.");
            EXPECT_EQ(box.icon(), QMessageBox::Warning);
            EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
            EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_TRUE(box.isVisible());
            ASSERT_NE(box.defaultButton(), nullptr);
            EXPECT_EQ(box.defaultButton()->text().toStdString(), "Share");
            EXPECT_EQ(box.escapeButton()->text().toStdString(), "Never");
        });
    // Fails if onShown never ran, which would otherwise leave every check above unrun.
    EXPECT_TRUE(inspected);
    EXPECT_EQ(answer, 0u);
}

TEST(QtAlerts, EachWayOfAnsweringGivesItsButton) {
    // Clicks each button whose text matches; with the fixture's distinct texts that is exactly
    // one.
    auto clickText = [](const char* text) {
        return [text](QMessageBox& box) {
            for (QAbstractButton* b : box.buttons()) {
                if (b->text() == QString(text)) b->click();
            }
        };
    };
    struct Row {
        const char* how;
        std::function<void(QMessageBox&)> answerIt;
        std::size_t expected;
    };
    // Escape and closing the window both expect 2, the last button, which agrees with the escape
    // button "Never" checked above.
    const std::vector<Row> rows = {
        {"click the second", clickText("Not Now"), 1},
        {"click the third", clickText("Never"), 2},
        {"Return takes the default", [](QMessageBox& box) { pressKey(box, Qt::Key_Return); }, 0},
        {"Escape answers the last", [](QMessageBox& box) { pressKey(box, Qt::Key_Escape); }, 2},
        {"closing the window answers the last", [](QMessageBox& box) { box.close(); }, 2},
    };
    // Each row builds a fresh runtime, loop and box. A run that timed out returns an empty
    // optional, which never equals the expected index.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.how);
        EXPECT_EQ(runAlert(threeButtons(), row.answerIt), row.expected);
    }
}

TEST(QtAlerts, TheMainLoopGoesOnWhileTheAlertWaits) {
    rt::RealRuntime runtime;
    QtMainLoop loop(runtime);
    QtAlerts alerts;
    QPointer<QMessageBox> shown;
    // A QPointer, so the timer below never clicks a box that has already been deleted.
    alerts.onShown = [&](QMessageBox& box) { shown = &box; };
    int ticks = 0;
    // A repeating timer of ours keeps firing while the box is up; after a few ticks the user answers.
    rt::Timer timer = rt::Scheduler::repeating(runtime.mainStrand(), std::chrono::milliseconds(5), [&] {
        // Only the third tick can answer. If the box is not yet shown then, nothing answers and
        // the 10 s timer ends exec with 1.
        if (++ticks == 3 && shown) shown->buttons().front()->click();
    });
    std::optional<std::size_t> answer;
    auto task = [&]() -> rt::Task<void> {
        Alert alert;
        alert.message = "Restart now?";
        alert.buttons = {"Restart", "Later"};
        answer = co_await alerts.runModal(std::move(alert));
        QCoreApplication::quit();
    };
    rt::spawn(runtime.mainStrand(), task());
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    // 0 means the task's quit ended the loop, not the timeout.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    // At least three ticks prove the strand's timer kept firing while runModal was awaiting.
    EXPECT_GE(ticks, 3);
    ASSERT_TRUE(answer);
    // The front button, "Restart", answers 0.
    EXPECT_EQ(*answer, 0u);
}

}  // namespace
}  // namespace halvane::platform
