/*
 * Builds the preset card from a gradient tile, a title, a two-line summary and a round button that
 * pops up a menu of presets. setPreset is the one way state gets in: after the first call it skips
 * repeats, then pushes the preset into the tile, title and summary, refreshes the accessible names
 * and rebuilds the menu from presetMenuEntries and hasHiddenPresets. Each menu action captures its
 * preset by value and goes through later(), so the Actions callbacks run from a queued call on
 * this widget rather than inside the menu's trigger handling. The constructor ends with setPreset
 * for the manual preset and the default visible set, so the card is filled before any caller sets
 * it.
 */
#include "ui/popover/PresetCard.hpp"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

#include "ui/GlassCardModifier.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/models/PresetCardModel.hpp"
#include "ui/popover/PopoverParts.hpp"

namespace halvane::ui {

using settings::DimmingPreset;

namespace {

// Turns an Rgb triple from presetGradient into a QColor through srgb, with an optional opacity
// that the tile's shadow uses.
QColor rgb(const Rgb& c, double opacity = 1.0) { return srgb(c.r, c.g, c.b, opacity); }

// Plain text on at most `lines` lines, the last one elided; always as tall as `lines` lines.
class LimitedText : public QWidget {
public:
    // The height is fixed at lines times the line spacing, rounded up, so the same space is
    // reserved whether the text fills one line, two or none; a spacing of 13.4 px over 2 lines
    // gives 27 px.
    LimitedText(QFont font, int lines) : font_(std::move(font)), lines_(lines) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(int(std::ceil(QFontMetricsF(font_).lineSpacing() * lines_)));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(const QString& text) {
        // Equal text skips the repaint.
        if (text == text_) return;
        text_ = text;
        update();
    }
    QString text() const { return text_; }
    // The widths are only hints: the Expanding policy gives the widget the row's spare width,
    // while its height stays the fixed one.
    QSize sizeHint() const override { return {160, height()}; }
    QSize minimumSizeHint() const override { return {40, height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font_);
        p.setPen(labelColor(1));
        const QFontMetricsF fm(font_);
        // QTextLayout is used only to find where the lines break at the widget's width; each line
        // is then drawn with drawText, one ascent below that line's top.
        QTextLayout layout(text_, font_);
        layout.beginLayout();
        double y = 0;
        for (int i = 0; i < lines_; ++i) {
            QTextLine line = layout.createLine();
            // Stops when the text runs out, so short or empty text draws fewer lines while the
            // reserved height stays.
            if (!line.isValid()) break;
            line.setLineWidth(width());
            // On the last allowed line, if that line ends before the text does, everything from
            // the line's start is elided to the width; with 2 lines and text needing 3, the second
            // line shows the rest ending in an ellipsis.
            if (i == lines_ - 1 && line.textStart() + line.textLength() < text_.size()) {
                // The last line takes the rest, elided.
                const QString rest = text_.mid(line.textStart());
                p.drawText(QPointF(0, y + fm.ascent()), fm.elidedText(rest, Qt::ElideRight, width()));
                break;
            }
            // Trimming drops the space that ends a wrapped line.
            p.drawText(QPointF(0, y + fm.ascent()), text_.mid(line.textStart(), line.textLength()).trimmed());
            y += fm.lineSpacing();
        }
        layout.endLayout();
    }

private:
    QFont font_;
    int lines_;
    QString text_;
};

// The round menu button: "chevron.up.chevron.down" on a faint disc.
class MenuButton : public QAbstractButton {
public:
    MenuButton() {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The square's side is the symbol's extent at 10 pt plus 6 px on each side.
        const int side = int(std::ceil(Symbols::extent(10) + 12));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        QPainterPath disc;
        disc.addEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
        // The disc gets darker while pressed: 0.9 instead of 0.6 opacity of the tertiary label
        // colour.
        p.fillPath(disc, withOpacity(labelColor(3), isDown() ? 0.9 : 0.6));
        const double s = Symbols::extent(10);
        Symbols::draw(p, "chevron.up.chevron.down", QRectF((width() - s) / 2, (height() - s) / 2, s, s), 10, labelColor(1),
                      QFont::DemiBold);
        // The button takes keyboard focus, so the focus ring in the accent colour is drawn just
        // inside the disc's edge.
        if (hasFocus()) {
            p.setPen(QPen(system::accent(), 1.5));
            p.drawEllipse(r.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
};

}  // namespace

// ---- PresetIcon -----------------------------------------------------------------------------------------------

PresetIcon::PresetIcon(DimmingPreset preset, QWidget* parent) : QWidget(parent), preset_(preset) {
    // Clicks pass through to the card beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PresetIcon::setPreset(DimmingPreset preset) {
    if (preset == preset_) return;
    preset_ = preset;
    update();
}

void PresetIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto colours = presetGradient(preset_);
    // The tile sits inside the widget with room for its shadow (5 blur, 2 down).
    const QRectF tile = QRectF(rect()).adjusted(3, 2, -3, -4);
    // The corner radius and shadow blur scale with the tile width against 36 px; in the card's 42
    // px widget the tile is 36 px wide, so the radius is 9 and the blur is 5.
    const QPainterPath shape = continuousRoundedRect(tile, 9 * tile.width() / 36.0);
    ui::paintShadow(p, shape, rgb(colours[0], 0.35), 5 * tile.width() / 36.0, QPointF(0, 2));
    QLinearGradient gradient(tile.topLeft(), tile.bottomRight());
    gradient.setColorAt(0, rgb(colours[0]));
    gradient.setColorAt(1, rgb(colours[1]));
    p.fillPath(shape, gradient);
    // The white edge is stroked on a path inset by a quarter pixel, with the radius reduced to
    // match, so the 0.5 px line stays inside the filled shape.
    p.strokePath(continuousRoundedRect(tile.adjusted(0.25, 0.25, -0.25, -0.25), 9 * tile.width() / 36.0 - 0.25),
                 QPen(QColor::fromRgbF(1, 1, 1, 0.15f), 0.5));
    // The symbol's point size is 16/36 of the tile width, which is 16 pt at 36 px, and it is
    // centred in the tile.
    const double pt = 16 * tile.width() / 36.0;
    const double s = Symbols::extent(pt);
    const QString name = QString::fromStdString(presetSymbolName(preset_));
    const QRectF box(tile.center().x() - s / 2, tile.center().y() - s / 2, s, s);
    // A faint black copy half a pixel lower is drawn first, under the white symbol, as its shadow.
    Symbols::draw(p, name, box.translated(0, 0.5), pt, QColor::fromRgbF(0, 0, 0, 0.25f), QFont::DemiBold);
    Symbols::draw(p, name, box, pt, QColor(255, 255, 255), QFont::DemiBold);
}

// ---- PresetCard -----------------------------------------------------------------------------------------------

PresetCard::PresetCard(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12 - 3, 10 - 2, 12, 10 - 4);  // the tile's widget carries its shadow's room
    row->setSpacing(12 - 3);
    icon_ = new PresetIcon(DimmingPreset::manual);
    // The 36 px tile plus 6 px of shadow room, which matches the insets in PresetIcon::paintEvent.
    icon_->setFixedSize(36 + 6, 36 + 6);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setContentsMargins(0, 2, 0, 4);
    titles->setSpacing(2);
    title_ = new TextLine(QString(), uiFont(13, QFont::DemiBold), [] { return labelColor(0); });
    titles->addWidget(title_);
    // Two lines at most, the height of two lines always taken.
    summaryText_ = new LimitedText(uiFont(10.5), 2);
    titles->addWidget(summaryText_);
    row->addLayout(titles, 1);
    row->addSpacing(4);
    button_ = new MenuButton;
    button_->setAccessibleName("Dimming preset");
    row->addWidget(button_, 0, Qt::AlignVCenter);

    // The menu is parented to the card, so it is deleted with it; only the button's clicked
    // handler pops it up.
    menu_ = new QMenu(this);
    menu_->setAccessibleName("Dimming presets");
    QObject::connect(button_, &QAbstractButton::clicked, this, [this] {
        // The popup opens at the button's horizontal centre, 4 px below its bottom edge, in global
        // coordinates.
        const QPoint below = button_->mapToGlobal(QPoint(button_->width() / 2, button_->height() + 4));
        menu_->popup(below);
    });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new GlassCard(content));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setPreset(DimmingPreset::manual, settings::defaultVisiblePresets());
}

void PresetCard::setPreset(DimmingPreset active, const settings::DimmingPresetSet& visible) {
    // built_ lets the first call through even when the values match the member defaults; after
    // that, an unchanged active preset and visible set leave the widgets and the menu alone.
    if (built_ && active == active_ && visible == visible_) return;
    built_ = true;
    active_ = active;
    visible_ = visible;
    icon_->setPreset(active);
    title_->setText(QString::fromStdString(presetLabel(active)));
    const std::string_view summary = settings::summary(active);
    // summaryText_ is stored as a QWidget, so this cast relies on the constructor having put a
    // LimitedText there.
    static_cast<LimitedText*>(summaryText_)->setText(QString::fromUtf8(summary.data(), qsizetype(summary.size())));
    setAccessibleName("Preset: " + title_->text());
    button_->setAccessibleDescription(title_->text());
    rebuildMenu();
}

void PresetCard::rebuildMenu() {
    // Clearing and refilling on each change keeps the checkmarks and the optional "More modes"
    // entry in step with active_ and visible_.
    menu_->clear();
    for (const PresetMenuEntry& e : presetMenuEntries(active_, visible_)) {
        QAction* a = menu_->addAction(QString::fromStdString(e.text));
        a->setCheckable(true);
        a->setChecked(e.checked);
        // The preset is copied out of the entry, so the lambda holds its own value after the loop
        // moves on.
        const DimmingPreset preset = e.preset;
        QObject::connect(a, &QAction::triggered, this, [this, preset] {
            later([this, preset] {
                // An Actions without select makes picking an entry do nothing.
                if (actions_.select) actions_.select(preset);
            });
        });
    }
    // The separator and the extra entry are added only when hasHiddenPresets reports that some
    // preset is left out of the menu.
    if (hasHiddenPresets(active_, visible_)) {
        menu_->addSeparator();
        QAction* more = menu_->addAction(QString::fromUtf8(kMoreModes));
        QObject::connect(more, &QAction::triggered, this, [this] {
            later([this] {
                if (actions_.moreModes) actions_.moreModes();
            });
        });
    }
}

void PresetCard::later(std::function<void()> job) {
    // A queued call on this object runs the job from the event loop after the current event, here
    // the menu's trigger, has returned; if the card is deleted first, the pending call is dropped
    // with it.
    QMetaObject::invokeMethod(this, std::move(job), Qt::QueuedConnection);
}

QString PresetCard::title() const { return title_->text(); }
QString PresetCard::summary() const { return static_cast<LimitedText*>(summaryText_)->text(); }

QStringList PresetCard::menuTexts() const {
    QStringList out;
    // A separator is written as "-" so the menu can be compared as a plain string list.
    for (QAction* a : menu_->actions()) out << (a->isSeparator() ? QString("-") : a->text());
    return out;
}

}  // namespace halvane::ui
