/*
 * Drives the kit's widgets with real Qt events and reads their state back. Covered are the
 * slider's drag reporting, the glass card's sizing, the header's subtitle wording and the symbol
 * registry's coverage.
 */
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

#include "ui/BrightnessSlider.hpp"
#include "ui/GlassCardModifier.hpp"
#include "ui/HeroHeader.hpp"
#include "ui/Symbols.hpp"

namespace halvane::ui {
namespace {

TEST(BrightnessSliderWidget, ADragReportsWholeValuesAndNothingAtItsEnd) {
    std::vector<double> reported;
    BrightnessSlider slider(30, [&](double v) { reported.push_back(v); });
    // 218 minus the 18 px knob leaves 200 px for 0..100, so each whole value is 2 px. xFor(v) = 9
    // + 2v places the pointer on the knob centre for v: 30 gives 69, 45 gives 99 and 80 gives 169.
    slider.resize(218, 22);  // usable length 200: 2 px per step
    slider.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));
    const int y = 11;
    auto xFor = [](double v) { return int(9 + v * 2); };
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(xFor(30), y));  // on the knob: nothing
    QTest::mouseMove(&slider, QPoint(xFor(45), y));
    // A second move to the same x must not add a second 45 to `reported`.
    QTest::mouseMove(&slider, QPoint(xFor(45), y));  // the same whole value: not reported twice
    QTest::mouseMove(&slider, QPoint(xFor(80), y));
    // During the drag the model holds the value under the pointer.
    EXPECT_EQ(slider.model().dragValue(), 80.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(xFor(80), y));
    EXPECT_EQ(reported, (std::vector<double>{45, 80}));
    // Releasing ends the drag, so dragValue becomes empty again.
    EXPECT_FALSE(slider.model().dragValue());
    // A press elsewhere on the track reports at once.
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(xFor(10), y));
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(xFor(10), y));
    EXPECT_EQ(reported.back(), 10.0);
}

TEST(GlassCardWidget, TheFrameIsExactlyAsLargeAsItsContent) {
    for (bool accent : {false, true}) {
        auto* content = new QWidget;
        content->setFixedSize(300, 60);
        GlassCard card(content, accent ? std::optional<QColor>(QColor(10, 132, 255)) : std::nullopt);
        // The card's size hint equals its content's size exactly, so the card adds no margin or
        // border width.
        EXPECT_EQ(card.sizeHint(), QSize(300, 60));
        card.setAttribute(Qt::WA_DontShowOnScreen);
        card.show();
        card.adjustSize();
        EXPECT_EQ(card.size(), QSize(300, 60));
        EXPECT_EQ(content->geometry(), QRect(0, 0, 300, 60));
        // The modifier keeps an accent only when the card was given one.
        EXPECT_EQ(card.modifier().accent().has_value(), accent);
    }
}

TEST(HeroHeaderWidget, SubtitleFollowsTheDisplayCount) {
    HeroHeader header(0);
    EXPECT_EQ(header.subtitle(), "No external displays");
    header.setDisplayCount(1);
    EXPECT_EQ(header.subtitle(), "1 display connected");
    header.setDisplayCount(3);
    // One display takes the singular form; zero has its own wording.
    EXPECT_EQ(header.subtitle(), "3 displays connected");
}

TEST(SymbolRegistry, EveryNameTheKitUsesHasADrawingAndUnknownNamesDrawNothing) {
    for (const char* name : {"sun.max.fill", "moon.fill", "cursorarrow", "exclamationmark.triangle.fill", "pin.fill",
                             "rectangle.split.3x1.fill", "slider.horizontal.below.square.filled.and.square", "info.circle",
                             "arrow.up.circle.fill", "chevron.right", "timer", "rays", "circle.dotted", "eye.slash",
                             // the preset tiles
                             "slider.horizontal.3", "scope", "cursorarrow.rays", "bolt.fill", "theatermasks.fill",
                             "sun.haze.fill", "sun.dust.fill", "sun.and.horizon.fill", "rectangle.on.rectangle.angled.fill",
                             "brain.head.profile",
                             // the preset menu, the banner and the hints
                             "checkmark", "chevron.up.chevron.down", "hand.raised.slash.fill",
                             "sun.max.trianglebadge.exclamationmark", "display.trianglebadge.exclamationmark"}) {
        auto p = Symbols::path(name);
        ASSERT_TRUE(p) << name;
        EXPECT_FALSE(p->isEmpty()) << name;
        // Every path must fit the 24 by 24 drawing box, spilling at most 1 unit past each side.
        EXPECT_TRUE(QRectF(0, 0, 24, 24).adjusted(-1, -1, 1, 1).contains(p->boundingRect())) << name;
    }
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // For an unregistered name, draw returns false.
    EXPECT_FALSE(Symbols::draw(painter, "no.such.symbol", QRectF(0, 0, 10, 10), 8, Qt::white));
}

}  // namespace
}  // namespace halvane::ui
