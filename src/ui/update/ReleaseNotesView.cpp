#include "ui/update/ReleaseNotesView.hpp"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

#include "ui/PlainToolTip.hpp"
#include "ui/Style.hpp"
#include "ui/Theme.hpp"
#include "ui/models/ReleaseNotes.hpp"
#include "ui/update/UpdateSheetServices.hpp"

namespace halvane::ui {

namespace {

constexpr double kBlockSpacing = 6;
constexpr double kBlankHeight = 4;
constexpr double kAccentWidth = 2.5;
constexpr double kBulletDot = 4;
constexpr double kRowSpacing = 8;

QFont blockFont(NotesBlockKind kind) {
    switch (kind) {
        case NotesBlockKind::heading1: return uiFont(14, QFont::DemiBold);
        case NotesBlockKind::heading2: return uiFont(12, QFont::DemiBold);
        default: return uiFont(12);
    }
}

QColor blockColor(NotesBlockKind kind) {
    switch (kind) {
        case NotesBlockKind::heading1: return labelColor(0);
        case NotesBlockKind::heading2: return labelColor(1);
        default: return withOpacity(labelColor(0), 0.92 / 0.88);
    }
}

QColor linkColor() { return textTint(system::accent()); }

}  // namespace

class NotesLinkButton : public QAbstractButton {
public:
    NotesLinkButton(const QString& text, std::string address, QWidget* parent)
        : QAbstractButton(parent), address_(std::move(address)) {
        setText(text);
        setAccessibleName(text);
        setAccessibleDescription(QString::fromStdString(address_));
        setToolTip(plainToolTip(QString::fromStdString(address_)));
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
    }
    const std::string& address() const { return address_; }

protected:
    // Return and Enter open the link as Space does, and go no further: the sheet's own Return is its
    // primary button, which a key meant for the focused link must never press.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            if (!event->isAutoRepeat()) click();
            event->accept();
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }
    void keyReleaseEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            return;
        }
        QAbstractButton::keyReleaseEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;  // the view draws the link's text
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withOpacity(system::accent(), 0.85), 1.5));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
    }

private:
    std::string address_;
};

struct ReleaseNotesView::Block {
    NotesBlockKind kind = NotesBlockKind::blank;
    QString text;
    QList<QTextLayout::FormatRange> formats;
    struct Link {
        int start = 0;
        int length = 0;
        int index = -1;  // the link's index in its line
        std::string address;
        bool clickable = false;
        NotesLinkButton* button = nullptr;
    };
    std::vector<Link> links;
    std::unique_ptr<QTextLayout> layout;
    double top = 0;
    double height = 0;
    double textX = 0;
};

ReleaseNotesView::ReleaseNotesView(UrlOpener* urls, QWidget* parent) : QWidget(parent), urls_(urls) {
    setAccessibleName(QStringLiteral("Release Notes"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ReleaseNotesView::~ReleaseNotesView() = default;

void ReleaseNotesView::setNotes(const std::string& bytes) {
    for (auto* b : linkButtons_) delete b;
    linkButtons_.clear();
    blocks_.clear();
    plain_.clear();
    const PreparedNotes prepared = preparedNotesText(bytes);
    std::size_t offered = 0;  // links made openable so far
    for (const NotesBlock& nb : parseNotes(prepared.text)) {
        auto block = std::make_unique<Block>();
        block->kind = nb.kind;
        if (nb.kind != NotesBlockKind::blank) {
            const InlineLine line = parseInline(nb.text);
            for (const InlineRun& run : line.runs) {
                const std::string_view bytes = line.textOf(run);
                const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
                const int start = int(block->text.size());
                block->text += text;
                const InlineLink* link = run.link >= 0 ? &line.links[std::size_t(run.link)] : nullptr;
                // Neighbouring runs of one link (styled parts of its text) make one link.
                const bool continues = !block->links.empty() && block->links.back().index == run.link &&
                                       block->links.back().start + block->links.back().length == start;
                const bool opens = link && link->clickable && (continues || offered < kMaxLinks);
                QTextCharFormat format;
                bool styled = false;
                if (run.strong) {
                    format.setFontWeight(QFont::Bold);
                    styled = true;
                }
                if (run.emphasis) {
                    format.setFontItalic(true);
                    styled = true;
                }
                if (run.code) {
                    format.setFontFamilies(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
                    styled = true;
                }
                if (opens) {
                    format.setForeground(linkColor());
                    format.setFontUnderline(true);
                    styled = true;
                }
                if (styled && !text.isEmpty()) block->formats.push_back({start, int(text.size()), format});
                if (opens && !text.isEmpty()) {
                    if (continues) {
                        block->links.back().length += int(text.size());
                    } else {
                        block->links.push_back({start, int(text.size()), run.link, link->address, true, nullptr});
                        ++offered;
                    }
                }
            }
        }
        if (!plain_.isEmpty()) plain_ += QLatin1Char('\n');
        plain_ += block->text;
        for (auto& link : block->links) {
            link.button = new NotesLinkButton(block->text.mid(link.start, link.length), link.address, this);
            QObject::connect(link.button, &QAbstractButton::clicked, this, [this, address = link.address] {
                if (urls_ && isOpenableLink(address)) urls_->open(address);
            });
            linkButtons_.push_back(link.button);
        }
        blocks_.push_back(std::move(block));
    }
    setAccessibleDescription(plain_.left(4000));
    laidOutWidth_ = -1;
    heights_.clear();
    updateGeometry();
    if (width() > 0) {
        layoutBlocks(width());
        placeLinks();
    }
    update();
}

std::vector<QWidget*> ReleaseNotesView::links() const { return {linkButtons_.begin(), linkButtons_.end()}; }

void ReleaseNotesView::layoutBlocks(int width) const {
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    double y = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& b = *blocks_[i];
        if (i > 0) y += kBlockSpacing;
        if (b.kind == NotesBlockKind::blank) {
            b.top = y;
            b.height = kBlankHeight;
            y += b.height;
            continue;
        }
        if (b.kind == NotesBlockKind::heading1) y += 8;
        if (b.kind == NotesBlockKind::heading2) y += 6;
        b.textX = b.kind == NotesBlockKind::heading1 ? kAccentWidth + kRowSpacing
                  : b.kind == NotesBlockKind::bullet ? kBulletDot + kRowSpacing
                                                      : 0;
        if (!b.layout) {
            b.layout = std::make_unique<QTextLayout>(b.text, blockFont(b.kind));
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            b.layout->setTextOption(option);
            b.layout->setFormats(b.formats);
        } else {
            b.layout->clearLayout();
        }
        const double lineWidth = std::max(10.0, width - b.textX);
        double h = 0;
        b.layout->beginLayout();
        for (QTextLine line = b.layout->createLine(); line.isValid(); line = b.layout->createLine()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, h));
            h += line.height();
        }
        b.layout->endLayout();
        if (b.text.isEmpty()) h = QFontMetricsF(blockFont(b.kind)).height();
        b.top = y;
        b.height = h;
        y += h;
    }
    height_ = int(std::ceil(y));
}

int ReleaseNotesView::estimatedHeight() const { return int(blocks_.size()) * 24; }

int ReleaseNotesView::heightForWidth(int width) const {
    if (width == laidOutWidth_) return height_;
    if (auto it = heights_.find(width); it != heights_.end()) return it->second;
    // Layouts probe their minimum size with narrow widths the card never has; long notes are not laid out
    // for those (a full layout of 256 KiB is the cost of opening the sheet).
    if (width < kNarrowestLayout) return laidOutWidth_ > 0 ? height_ : estimatedHeight();
    layoutBlocks(width);
    heights_[width] = height_;
    return height_;
}

QSize ReleaseNotesView::sizeHint() const {
    return QSize(laidOutWidth_ > 0 ? laidOutWidth_ : 440, laidOutWidth_ > 0 ? height_ : estimatedHeight());
}

void ReleaseNotesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBlocks(width());
    placeLinks();
}

void ReleaseNotesView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        for (auto& b : blocks_) b->layout.reset();
        laidOutWidth_ = -1;
        heights_.clear();
        updateGeometry();
    }
}

void ReleaseNotesView::placeLinks() {
    for (const auto& bp : blocks_) {
        const Block& b = *bp;
        for (const auto& link : b.links) {
            if (!b.layout || !link.button) continue;
            const QTextLine line = b.layout->lineForTextPosition(link.start);
            if (!line.isValid()) continue;
            const double x1 = line.cursorToX(link.start);
            const int end = link.start + link.length;
            const double x2 = end <= line.textStart() + line.textLength() ? line.cursorToX(end) : line.naturalTextWidth();
            link.button->setGeometry(QRectF(b.textX + x1 - 1, b.top + line.y(), std::max(4.0, x2 - x1 + 2), line.height()).toAlignedRect());
        }
    }
}

void ReleaseNotesView::paintEvent(QPaintEvent* event) {
    layoutBlocks(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect exposed = event->rect();
    // The first block that can be exposed (blocks are in order of their top).
    auto first = std::lower_bound(blocks_.begin(), blocks_.end(), double(exposed.top()),
                                  [](const std::unique_ptr<Block>& b, double y) { return b->top + b->height < y; });
    for (auto it = first; it != blocks_.end(); ++it) {
        const Block& b = **it;
        if (b.top > exposed.bottom()) break;
        if (b.kind == NotesBlockKind::blank || !b.layout) continue;
        const QTextLine firstLine = b.layout->lineCount() > 0 ? b.layout->lineAt(0) : QTextLine();
        const double firstCenter = b.top + (firstLine.isValid() ? firstLine.ascent() - QFontMetricsF(blockFont(b.kind)).xHeight() / 2
                                                              : b.height / 2);
        if (b.kind == NotesBlockKind::heading1) {
            const QRectF bar(0, firstCenter - 7, kAccentWidth, 14);
            QLinearGradient fill(bar.topLeft(), bar.bottomLeft());
            fill.setColorAt(0, srgb(1.0, 0.72, 0.30));
            fill.setColorAt(1, srgb(0.95, 0.45, 0.20));
            p.fillPath(capsule(bar), fill);
        } else if (b.kind == NotesBlockKind::bullet) {
            QPainterPath dot;
            dot.addEllipse(QPointF(kBulletDot / 2, firstCenter), kBulletDot / 2, kBulletDot / 2);
            p.fillPath(dot, withOpacity(system::orange(), 0.9));
        }
        p.setPen(blockColor(b.kind));
        b.layout->draw(&p, QPointF(b.textX, b.top));
    }
}

void ReleaseNotesView::mouseReleaseEvent(QMouseEvent* event) {
    // A click on a wrapped part of a link (the button covers its first part).
    const QPointF at = event->position();
    for (const auto& bp : blocks_) {
        const Block& b = *bp;
        if (at.y() < b.top || at.y() > b.top + b.height || !b.layout || b.links.empty()) continue;
        for (int i = 0; i < b.layout->lineCount(); ++i) {
            const QTextLine line = b.layout->lineAt(i);
            if (at.y() < b.top + line.y() || at.y() > b.top + line.y() + line.height()) continue;
            if (at.x() - b.textX > line.naturalTextWidth()) return;
            const int pos = line.xToCursor(at.x() - b.textX, QTextLine::CursorOnCharacter);
            for (const auto& link : b.links) {
                if (pos >= link.start && pos < link.start + link.length && urls_ && isOpenableLink(link.address)) {
                    urls_->open(link.address);
                }
            }
            return;
        }
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace halvane::ui
