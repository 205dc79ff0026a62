// Renders every piece of the kit offscreen at scale 1 and 2 into <build>/tests/renders/ui/ for a person to look
// at, plus one combined picture (gallery@1x.png, gallery@2x.png). They must render on a machine without a
// GPU or a desktop: the offscreen platform and the raster engine are all they need.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

#include "support/qt/QtTestApp.hpp"
#include "ui/BrightnessSlider.hpp"
#include "ui/DisplayThumbnail.hpp"
#include "ui/GlassCardModifier.hpp"
#include "ui/HeroHeader.hpp"
#include "ui/OrlinBackdrop.hpp"
#include "ui/StatusPill.hpp"
#include "ui/Style.hpp"
#include "ui/SunGlyph.hpp"
#include "ui/SunTickRing.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"

namespace halvane::ui {
namespace {

// The popover's surface with its backdrop, around whatever is laid on it.
class Stage : public QWidget {
public:
    // Puts a single piece inside an even margin. The layout is created with this stage as its
    // parent, so the piece becomes a child of the stage and is deleted with it.
    explicit Stage(QWidget* piece, int margin = 16) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(margin, margin, margin, margin);
        l->addWidget(piece);
    }
    // Takes a layout that is already built, as popoverGallery does. The inset then comes from that
    // layout's own margins.
    explicit Stage(QLayout* layout) { setLayout(layout); }

protected:
    // Fills the whole rect with the window material first and then paints the backdrop over it.
    // Each piece is therefore judged against the surface it will sit on.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), windowMaterial(false));
        OrlinBackdrop::paint(p, QRectF(rect()));
    }
};

// Returns an unparented label whose caller must add it to a layout. Plain-text format makes a name
// that holds markup characters show as typed. The colour goes into the palette's WindowText role,
// which QLabel draws its text with.
QLabel* text(const QString& s, double size, QFont::Weight weight, const QColor& color) {
    auto* l = new QLabel(s);
    l->setTextFormat(Qt::PlainText);
    l->setFont(uiFont(size, weight));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

// A display card laid out from the kit's pieces, the way the popover's display card will stand.
QWidget* displayCard(const QString& name, int level, bool dimmed, bool cursorHere, std::vector<StatusPill*> pills, int restoresTo = -1) {
    // The card's content is built top to bottom: a header row, then the slider, then the optional
    // caption. The finished content is wrapped in a GlassCard on return.
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(12, 11, 12, 11);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new DisplayThumbnail(level, dimmed, cursorHere));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addWidget(text(name, 12.5, QFont::DemiBold, labelColor(0)));
    auto* pillRow = new QHBoxLayout;
    pillRow->setSpacing(4);
    // The pills arrive as unparented pointers and are reparented to `content` through this row.
    // The trailing stretch keeps them packed at the leading side.
    for (auto* p : pills) pillRow->addWidget(p);
    pillRow->addStretch();
    names->addLayout(pillRow);
    // A stretch factor of 1 gives the name column all spare width, which pushes the percentage to
    // the trailing edge.
    header->addLayout(names, 1);
    // A dimmed display shows its level in orange, the colour its Dimmed pill and restore caption
    // also use.
    auto* percent = text(QString::number(level) + "%", 17, QFont::DemiBold, dimmed ? system::orange() : labelColor(0));
    header->addWidget(percent, 0, Qt::AlignVCenter);
    column->addLayout(header);
    // Passing nullptr as the callback means this rendered slider reports to no one.
    column->addWidget(new BrightnessSlider(level, nullptr));
    // restoresTo defaults to -1, so only a caller passing 0 or more gets the caption. In the
    // gallery only the built-in panel passes one, with the value 70.
    if (restoresTo >= 0) {
        auto* caption = new QHBoxLayout;
        caption->setSpacing(5);
        auto* icon = new QLabel;
        icon->setFixedSize(11, 11);
        // The pixmap is 22 px with a device pixel ratio of 2, which is 11 logical px, the label's
        // fixed size. The painter works in that 11 by 11 logical rect, so the symbol stays sharp
        // in the 2x render.
        QPixmap pm(22, 22);
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            Symbols::draw(p, "arrow.up.circle.fill", QRectF(0, 0, 11, 11), 9, withOpacity(system::orange(), 0.85));
        }
        icon->setPixmap(pm);
        caption->addWidget(icon);
        caption->addWidget(text(QString("Restores to %1% when active").arg(restoresTo), 10.5, QFont::Normal, withOpacity(system::orange(), 0.85)));
        caption->addStretch();
        column->addLayout(caption);
    }
    // Only the card under the pointer gets an accent edge, the system accent at 35% opacity. The
    // others pass nullopt and stay plain.
    return new GlassCard(content, cursorHere ? std::optional<QColor>(withOpacity(system::accent(), 0.35)) : std::nullopt);
}

// Builds the whole popover as one picture: a hero header for three displays, then three cards
// covering the active, dimmed-with-restore and no-DDC cases, then a card of tick rings and a sun
// glyph. Everything sits on a stage fixed at 380 px wide.
QWidget* popoverGallery() {
    // The column's inset is 14 on every side; the header stands kHaloBleed further out for its glyph's halo.
    auto* outer = new QVBoxLayout;
    // `column` first names the outer layout and is later switched to the inner `cards` layout.
    // Every card added after the switch therefore lands inside `cards`.
    auto* column = outer;
    const int bleed = int(SunGlyph::kHaloBleed);
    // Only the left and top insets are reduced by the bleed, so the header can reach outward
    // there. The right and bottom insets keep the full 14.
    column->setContentsMargins(14 - bleed, 14 - bleed, 14, 14);
    column->setSpacing(0);  // the header's bleed below its glyph stands in for the column's spacing
    column->addWidget(new HeroHeader(3));
    auto* cards = new QVBoxLayout;
    // The cards layout adds the bleed back on its left. The cards then line up at the 14 px inset
    // while the header alone stands further out.
    cards->setContentsMargins(bleed, 0, 0, 0);
    cards->setSpacing(12);
    column->addLayout(cards);
    column = cards;
    column->addWidget(displayCard("Left monitor", 82, false, true,
                                  {new StatusPill("Active", "cursorarrow", system::accent()),
                                   new StatusPill("Anchor", "pin.fill", system::blue())}));
    column->addWidget(displayCard("Built-in panel", 24, true, false,
                                  {new StatusPill("Software", "slider.horizontal.below.square.filled.and.square", system::teal()),
                                   new StatusPill("Dimmed", "moon.fill", system::orange())},
                                  70));
    column->addWidget(displayCard("Projector", 37, false, false,
                                  {new StatusPill("No DDC", "exclamationmark.triangle.fill", system::yellow()),
                                   new StatusPill("Sections", "rectangle.split.3x1.fill", system::indigo())}));
    // The shared tick ring at the sizes the other windows use.
    auto* rings = new QWidget;
    auto* ringRow = new QHBoxLayout(rings);
    ringRow->setContentsMargins(12, 10, 12, 10);
    ringRow->setSpacing(14);
    // Each row fills SunTickRingStyle in its member order, so the fields' meaning is the one that
    // type declares.
    const SunTickRingStyle styles[] = {
        {24, 1.0, 0.22, 0.9, 0, srgb(1.0, 0.78, 0.35)},
        {48, 1.0, 0.12, 0.6, 3.75, srgb(1.0, 0.85, 0.55)},
        {60, 1.5, 0.3, 0.5, 0, srgb(0.6, 0.7, 1.0)},
        {12, 2.0, 0.0, 0.9, 0, srgb(1.0, 0.72, 0.3)},
    };
    for (const auto& s : styles) {
        auto* ring = new SunTickRing(s);
        // A fixed 52 by 52 cell for every ring keeps rings of different sizes evenly spaced in the
        // row.
        ring->setFixedSize(52, 52);
        ringRow->addWidget(ring);
    }
    auto* glyph = new SunGlyph(1.0, 28);
    ringRow->addWidget(glyph);
    ringRow->addStretch();
    column->addWidget(new GlassCard(rings));
    auto* stage = new Stage(outer);
    // The fixed width of 380 is what TheCombinedPicture relies on: at scale 2 the saved image is
    // 760 px wide.
    stage->setFixedWidth(380);
    return stage;
}

class RenderTest : public ::testing::Test {
protected:
    // Calls mkpath every time; it also succeeds when the folder already exists, so save can call
    // this for each file.
    static QString folder() {
        const QString dir = QString::fromStdString((fakes::qtTestOutputFolder() / "ui").string());
        QDir().mkpath(dir);
        return dir;
    }
    // Lays out and renders `widget` at `scale`; returns the picture.
    static QImage render(QWidget* widget, double scale) {
        // WA_DontShowOnScreen lets show() run layout and polish without a window on any screen.
        // adjustSize then sets the widget to its size hint, and the image is sized from that.
        widget->setAttribute(Qt::WA_DontShowOnScreen);
        widget->show();
        widget->adjustSize();
        // The image is allocated in device pixels, size times scale. setDevicePixelRatio makes the
        // widget paint in logical coordinates, so a 380-wide widget at scale 2 fills a 760 px
        // image.
        QImage image(widget->size() * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // Starts the image transparent, so any area the widget does not paint stays empty.
        image.fill(Qt::transparent);
        widget->render(&image);
        return image;
    }
    static void save(const QString& name, const std::function<QWidget*()>& make) {
        for (int scale : {1, 2}) {
            std::unique_ptr<QWidget> w(make());
            const QImage image = render(w.get(), scale);
            const QString file = folder() + "/" + name + "@" + QString::number(scale) + "x.png";
            // ASSERT_TRUE ends this save call at the first file that cannot be written, and the
            // message carries that file's path.
            ASSERT_TRUE(image.save(file)) << file.toStdString();
            EXPECT_GT(image.width(), 0);
        }
    }
};

// Each lambda captures its loop value by copy, so it still holds that value when save calls it,
// once per scale.
TEST_F(RenderTest, EveryPieceInItsStates) {
    for (int v : {0, 37, 100}) {
        save(QString("slider-%1").arg(v), [v] {
            auto* s = new BrightnessSlider(v, nullptr);
            s->setFixedWidth(240);
            return new Stage(s);
        });
    }
    for (bool accent : {false, true}) {
        save(accent ? "card-accent" : "card-plain", [accent] {
            auto* content = new QWidget;
            content->setFixedSize(300, 60);
            return new Stage(new GlassCard(content, accent ? std::optional<QColor>(withOpacity(system::accent(), 0.35)) : std::nullopt));
        });
    }
    // 0, 1 and 3 displays cover the "No external displays", singular and plural subtitles.
    for (int n : {0, 1, 3}) {
        save(QString("header-%1").arg(n), [n] {
            auto* h = new HeroHeader(n);
            h->setFixedWidth(300);
            return new Stage(h, 4);
        });
    }
    const struct {
        const char* name;
        int level;
        bool dimmed;
        bool cursor;
    } thumbs[] = {{"thumbnail-lit", 90, false, false}, {"thumbnail-dimmed", 90, true, false}, {"thumbnail-pointer", 60, false, true},
                  {"thumbnail-zero", 0, false, false}};
    for (const auto& t : thumbs) save(t.name, [t] { return new Stage(new DisplayThumbnail(t.level, t.dimmed, t.cursor)); });
    save("pills", [] {
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(4);
        l->addWidget(new StatusPill("No DDC", "exclamationmark.triangle.fill", system::yellow()));
        l->addWidget(new StatusPill("Active", "cursorarrow", system::accent()));
        l->addWidget(new StatusPill("Software", "slider.horizontal.below.square.filled.and.square", system::teal()));
        l->addWidget(new StatusPill("Anchor", "pin.fill", system::blue()));
        l->addWidget(new StatusPill("Sections", "rectangle.split.3x1.fill", system::indigo()));
        l->addWidget(new StatusPill("Dimmed", "moon.fill", system::orange()));
        return new Stage(row);
    });
    save("sun-glyph", [] { return new Stage(new SunGlyph(0.85), 4); });
    save("symbols", [] {
        auto* row = new QWidget;
        auto* l = new QHBoxLayout(row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(10);
        // Draws every registered symbol at 24 logical px into a 96 px pixmap with a ratio of 4, so
        // each stays sharp at both scales. Each icon's tooltip carries its symbol name.
        for (const QString& name : Symbols::names()) {
            auto* icon = new QLabel;
            icon->setFixedSize(24, 24);
            QPixmap pm(96, 96);
            pm.setDevicePixelRatio(4);
            pm.fill(Qt::transparent);
            {
                QPainter p(&pm);
                Symbols::draw(p, name, QRectF(0, 0, 24, 24), 18, labelColor(0));
            }
            icon->setPixmap(pm);
            icon->setToolTip(name);
            l->addWidget(icon);
        }
        return new Stage(row);
    });
}

// Saves the gallery in the current appearance, then a light copy, then sets the appearance to dark
// so later tests do not start in light. Finally it reads back the 2x file just written: 380 × 2 =
// 760.
TEST_F(RenderTest, TheCombinedPicture) {
    save("gallery", [] { return popoverGallery(); });
    setAppearance(Appearance::light);
    save("gallery-light", [] { return popoverGallery(); });
    setAppearance(Appearance::dark);
    const QImage image(folder() + "/gallery@2x.png");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 760);
}

TEST_F(RenderTest, ASliderAtFullLevelIsLitToItsTrailingEnd) {
    auto* s = new BrightnessSlider(100, nullptr);
    s->setFixedWidth(200);
    // A margin of 0 puts the slider's left edge at x 0 of the image, so a logical x times 2 is the
    // device pixel.
    std::unique_ptr<QWidget> stage(new Stage(s, 0));
    // Converting to ARGB32 makes pixelColor return unpremultiplied channel values.
    const QImage image = render(stage.get(), 2).convertToFormat(QImage::Format_ARGB32);
    // Just before the knob's leading edge the fill is the bright end of the warm gradient.
    const QColor c = image.pixelColor(int((200 - 18 - 2) * 2), 11 * 2);
    EXPECT_GT(c.red(), 200);
    EXPECT_GT(c.green(), 150);
}

}  // namespace
}  // namespace halvane::ui
