// The row kit's widgets on the offscreen platform: the slider row's value text and its commits (one per
// ended interaction: drag, click, each key step, each wheel notch), the switch, the note's action and the
// section's title and footer.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {
namespace {

// Each test gets one top-level widget; every row and switch is parented to it and goes with it at
// teardown.
class PrefKitTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(420, 200);
    }
    // Builds a slider row over 0 to 3 in steps of 0.05 with unit "s". Every live value goes to
    // changes_ and every commit to commits_. The window is shown and exposed first, so mouse
    // positions fall on laid-out geometry.
    PrefSliderRow* fadeRow(double value) {
        auto* row = new PrefSliderRow(
            QStringLiteral("Fade out (dim)"), std::nullopt, value, {.lower = 0, .upper = 3, .step = 0.05},
            QStringLiteral("s"), {}, [this](double v) { changes_.push_back(v); }, [this](double v) { commits_.push_back(v); },
            window_.get());
        row->setGeometry(0, 0, 420, 60);
        window_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return row;
    }
    // Maps a fraction of the range to a point on the track, taking the knob's centre to run from 7
    // px to width minus 7 px. For example, a 300 px slider at 0.5 gives 7 + 0.5 × 286 = 150.
    static QPoint at(PrefSlider* s, double fraction) {
        const double knob = 14;
        return QPoint(int(knob / 2 + fraction * (s->width() - knob)), s->height() / 2);
    }
    std::unique_ptr<QWidget> window_;
    std::vector<double> changes_;
    std::vector<double> commits_;
};

TEST_F(PrefKitTest, ADragWritesEveryValueAndCommitsOnceAtTheRelease) {
    PrefSliderRow* row = fadeRow(1.5);
    // The value is shown with two decimals and the unit: 1.5 becomes "1.50s".
    EXPECT_EQ(row->valueText(), QStringLiteral("1.50s"));
    PrefSlider* s = row->slider();
    QTest::mousePress(s, Qt::LeftButton, {}, at(s, 0.5));
    QTest::mouseMove(s, at(s, 0.6));
    // Two thirds of the 0 to 3 range is 2.0, the value the release must commit.
    QTest::mouseMove(s, at(s, 2.0 / 3.0));
    EXPECT_TRUE(commits_.empty()) << "nothing while dragging";
    row->setValue(0.2);  // an outside redraw during the drag does not move the knob
    QTest::mouseRelease(s, Qt::LeftButton, {}, at(s, 2.0 / 3.0));
    // At least the two moves wrote live values, while the commit list stays at one.
    EXPECT_GE(changes_.size(), 2u);
    ASSERT_EQ(commits_.size(), 1u);
    EXPECT_NEAR(commits_[0], 2.0, 1e-9);
    EXPECT_EQ(row->valueText(), QStringLiteral("2.00s"));
}

TEST_F(PrefKitTest, EachKeyStepAndWheelNotchCommitsOnce) {
    PrefSliderRow* row = fadeRow(1.5);
    PrefSlider* s = row->slider();
    s->setFocus();
    // Each arrow press is one 0.05 step and one commit: 1.5 → 1.55 → 1.6 → 1.55.
    QTest::keyClick(s, Qt::Key_Right);
    QTest::keyClick(s, Qt::Key_Right);
    QTest::keyClick(s, Qt::Key_Left);
    ASSERT_EQ(commits_.size(), 3u);
    EXPECT_NEAR(commits_[0], 1.55, 1e-9);
    EXPECT_NEAR(commits_[1], 1.6, 1e-9);
    EXPECT_NEAR(commits_[2], 1.55, 1e-9);
    // Home jumps to the lower bound 0, which is shown as "Instant" instead of "0.00s".
    QTest::keyClick(s, Qt::Key_Home);
    EXPECT_EQ(row->valueText(), QStringLiteral("Instant"));
    QTest::keyClick(s, Qt::Key_Home);
    EXPECT_EQ(commits_.size(), 4u) << "a key that changes nothing commits nothing";
    // An angle delta of 120 on the y axis is one standard wheel notch, so exactly one more commit
    // is expected.
    QWheelEvent wheel(QPointF(10, 5), s->mapToGlobal(QPointF(10, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s, &wheel);
    EXPECT_EQ(commits_.size(), 5u);
    row->setValue(2.5);
    EXPECT_EQ(commits_.size(), 5u) << "a value set from outside commits nothing";
    EXPECT_EQ(row->valueText(), QStringLiteral("2.50s"));
}

// A click only reports the state asked for; the switch keeps showing the old one until its owner
// calls setOn. After setOn(true), Space asks for false.
TEST_F(PrefKitTest, ASwitchAsksAndItsOwnerDecides) {
    std::vector<bool> asked;
    auto* sw = new PrefSwitch(false, [&](bool on) { asked.push_back(on); }, window_.get());
    window_->show();
    QTest::mouseClick(sw, Qt::LeftButton);
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_FALSE(sw->isOn()) << "the owner did not set it";
    sw->setOn(true);
    sw->setFocus();
    QTest::keyClick(sw, Qt::Key_Space);
    EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

// The action's button is found by its accessible name, "Fix". A note built without an action must
// contain no button at all.
TEST_F(PrefKitTest, ANotesActionRunsOncePerClick) {
    int runs = 0;
    auto* note = new PrefInlineNote(PrefInlineNote::Kind::warning, QStringLiteral("Something to fix."),
                                    PrefInlineNote::Action{QStringLiteral("Fix"), [&] { ++runs; }}, window_.get());
    note->setGeometry(0, 0, 400, 40);
    window_->show();
    QAbstractButton* button = nullptr;
    for (auto* b : note->findChildren<QAbstractButton*>()) {
        if (b->accessibleName() == QStringLiteral("Fix")) button = b;
    }
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    auto* plain = new PrefInlineNote(PrefInlineNote::Kind::info, QStringLiteral("Just so you know."), std::nullopt,
                                     window_.get());
    EXPECT_TRUE(plain->findChildren<QAbstractButton*>().isEmpty());
}

// The title label shows the title upper-cased. A footer given as an empty QString is not the same
// as std::nullopt: it still adds a label.
TEST_F(PrefKitTest, SectionTitlesAreUpperCasedAndAnEmptyFooterStillCounts) {
    PrefSection without(QStringLiteral("Updates"), std::nullopt);
    PrefSection withEmpty(QStringLiteral("Updates"), QString());
    QStringList texts;
    for (auto* l : without.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("UPDATES")));
    EXPECT_EQ(withEmpty.findChildren<QLabel*>().size(), without.findChildren<QLabel*>().size() + 1);
}

TEST_F(PrefKitTest, AHelpTextOnOneLineKeepsTheRowAtOneLinesHeightAndItsWholeText) {
    const QString longHelp = QStringLiteral(
        "Displays dim the instant the cursor leaves them, and anchor displays stay bright whatever happens.");
    auto* layout = new QVBoxLayout(window_.get());
    auto rowWith = [&](const QString& help, bool oneLine) {
        // The switch is created without a parent and handed to the row as its trailing widget.
        auto* row = new PrefRow(QStringLiteral("Instant"), help, std::nullopt, new PrefSwitch(false, {}), window_.get());
        if (oneLine) row->setHelpOnOneLine();
        layout->addWidget(row);
        return row;
    };
    PrefRow* shortHelp = rowWith(QStringLiteral("Short."), false);
    PrefRow* cut = rowWith(longHelp, true);
    PrefRow* wrapped = rowWith(longHelp, false);
    layout->addStretch(1);
    // At 300 px the long help cannot fit on one line, so the default row must wrap and the
    // one-line row must not grow.
    window_->resize(300, 400);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_EQ(cut->height(), shortHelp->height()) << "one line, however long the text";
    EXPECT_GT(wrapped->height(), shortHelp->height()) << "the default wraps";
    EXPECT_LE(cut->sizeHint().width(), 300) << "a long text does not widen the row";
    QStringList texts;
    for (auto* l : cut->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(longHelp)) << "the label keeps the whole text for assistive technology";
}

}  // namespace
}  // namespace halvane::ui
