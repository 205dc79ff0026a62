#include "ui/update/ReleaseNotesView.hpp"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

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
constexpr double kTabStop = 80;  // QTextOption's default distance between tab stops

// Qt spends some microseconds on each layout and on each styled stretch within one, far more than on a
// character (measured: about 2.5 us for either, against 0.1 us a character); ordinary notes spend one such
// unit per 25 to 30 bytes. Exact layouts may spend kExactUnitsAtStart units, and one more for every
// kBytesPerExactUnit bytes of the notes read so far; the blocks beyond are flowed. So Qt's share of the
// work stays within about twice what ordinary notes of the same size give it, whatever their shape.
constexpr std::size_t kExactUnitsAtStart = 256;
constexpr std::size_t kBytesPerExactUnit = 16;
// A font measures each distinct character once; past this many distinct characters outside the Basic
// Multilingual Plane (each measured by shaping it alone), the widest one measured stands in for the rest.
constexpr int kMeasuredAstralChars = 4096;

// The style of a stretch of text, as bits; the first three choose the font.
enum : std::uint8_t { kStrong = 1, kEmphasis = 2, kCode = 4, kLinkStyle = 8 };
constexpr std::uint8_t kFontBits = kStrong | kEmphasis | kCode;

// What each character of a flowed block allows, as bits: a line may break before it, a line must break
// before it, it is white space (it may hang past the line's end), it belongs to the character before it
// (a low surrogate or a combining mark).
enum : std::uint8_t { kBreakBefore = 1, kMandatoryBefore = 2, kSpace = 4, kJoinsBefore = 8 };

const QStringList& monoFamilies() {
    static const QStringList families{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")};
    return families;
}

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

QTextCharFormat formatFor(std::uint8_t style) {
    QTextCharFormat format;
    if (style & kStrong) format.setFontWeight(QFont::Bold);
    if (style & kEmphasis) format.setFontItalic(true);
    if (style & kCode) format.setFontFamilies(monoFamilies());
    if (style & kLinkStyle) {
        format.setForeground(linkColor());
        format.setFontUnderline(true);
    }
    return format;
}

// The font a format of `style` gives text laid out in `font` (what QTextLayout resolves it to).
QFont styledFont(QFont font, std::uint8_t style) {
    if (style & kStrong) font.setWeight(QFont::Bold);
    if (style & kEmphasis) font.setItalic(true);
    if (style & kCode) font.setFamilies(monoFamilies());
    return font;
}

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

struct ReleaseNotesView::FlowLine {
    int start = 0;  // in the block's text
    int end = 0;
    double y = 0;  // from the block's top
    double ascent = 0;
    double height = 0;
};

struct ReleaseNotesView::Block {
    NotesBlockKind kind = NotesBlockKind::blank;
    QString text;
    struct Run {
        int start = 0;
        int length = 0;
        std::uint8_t style = 0;
    };
    std::vector<Run> runs;  // cover the text in order; style 0 is plain
    int styledRuns = 0;     // the format ranges the block's text needs
    struct Link {
        int start = 0;
        int length = 0;
        int index = -1;  // the link's index in its line
        std::string address;
        bool clickable = false;
        NotesLinkButton* button = nullptr;
    };
    std::vector<Link> links;
    bool flowed = false;
    std::unique_ptr<QTextLayout> layout;  // exact blocks
    std::vector<float> advances;          // flowed blocks: per UTF-16 unit, in its run's font
    std::vector<std::uint8_t> breaks;     // flowed blocks: per UTF-16 unit, what it allows
    double naturalWidth = 0;              // flowed blocks: the sum of the advances
    bool plainFlow = true;                // flowed blocks: no tab and no character that ends a line
    bool breaksFound = false;             // flowed blocks: the break opportunities are in `breaks`
    std::vector<FlowLine> lines;          // flowed blocks, at the width laid out
    double top = 0;
    double height = 0;
    double textX = 0;
    double lineWidth = 0;

    // The run holding text position `at` (runs cover the text).
    std::size_t runAt(int at) const {
        const auto it = std::upper_bound(runs.begin(), runs.end(), at, [](int p, const Run& r) { return p < r.start + r.length; });
        return std::min(std::size_t(it - runs.begin()), runs.size() - 1);
    }
    // The flowed line holding text position `at`.
    const FlowLine& lineAt(int at) const {
        const auto it = std::upper_bound(lines.begin(), lines.end(), at, [](int p, const FlowLine& l) { return p < l.end; });
        return it == lines.end() ? lines.back() : *it;
    }
};

// One font of flowed text: its line metrics and the advance of each character, measured once.
class ReleaseNotesView::FlowFont {
public:
    explicit FlowFont(const QFont& font) : metrics_(font) { ascii_.fill(-1.0F); }
    double ascent() const { return metrics_.ascent(); }
    double descent() const { return metrics_.descent(); }
    // The advance of the code point at `at`, `units` UTF-16 units long. Marks that combine with the
    // character before them have none (Qt draws them over it).
    float advance(const QChar* at, int units) {
        const char16_t first = at->unicode();
        if (units == 1 && first < 128) {
            float& cached = ascii_[first];
            if (cached < 0) cached = float(metrics_.horizontalAdvance(*at));
            return cached;
        }
        const char32_t cp = units == 2 ? QChar::surrogateToUcs4(at[0], at[1]) : char32_t(first);
        if (const auto it = others_.constFind(cp); it != others_.constEnd()) return *it;
        const QChar::Category category = QChar::category(cp);
        float value = 0;
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing) {
            if (units == 1) {
                value = float(metrics_.horizontalAdvance(*at));
            } else if (astralMeasured_ < kMeasuredAstralChars) {
                ++astralMeasured_;
                value = float(metrics_.horizontalAdvance(QString(at, 2)));
                widestAstral_ = std::max(widestAstral_, value);
            } else {
                value = widestAstral_;
            }
        }
        others_.insert(cp, value);
        return value;
    }

private:
    QFontMetricsF metrics_;
    std::array<float, 128> ascii_{};
    QHash<char32_t, float> others_;
    int astralMeasured_ = 0;
    float widestAstral_ = 0;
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
    counts_ = {};
    const PreparedNotes prepared = preparedNotesText(bytes);
    const std::vector<NotesBlock> notes = parseNotes(prepared.text);
    blocks_.reserve(notes.size());
    std::size_t offered = 0;     // links made openable so far
    std::size_t bytesRead = 0;   // of the notes' text, for the exact layouts' budget
    std::size_t unitsSpent = 0;  // by the exact layouts so far
    for (const NotesBlock& nb : notes) {
        Block* block = &blocks_.emplace_back();
        block->kind = nb.kind;
        bytesRead += nb.text.size() + 1;
        if (nb.kind != NotesBlockKind::blank) {
            const InlineLine line = parseInline(nb.text);
            block->runs.reserve(line.runs.size());
            for (const InlineRun& run : line.runs) {
                const std::string_view bytes = line.textOf(run);
                const QString text = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
                if (text.isEmpty()) continue;
                const int start = int(block->text.size());
                block->text += text;
                const InlineLink* link = run.link >= 0 ? &line.links[std::size_t(run.link)] : nullptr;
                // Neighbouring runs of one link (styled parts of its text) make one link.
                const bool continues = !block->links.empty() && block->links.back().index == run.link &&
                                       block->links.back().start + block->links.back().length == start;
                const bool opens = link && link->clickable && (continues || offered < kMaxLinks);
                const std::uint8_t style = (run.strong ? kStrong : 0) | (run.emphasis ? kEmphasis : 0) |
                                           (run.code ? kCode : 0) | (opens ? kLinkStyle : 0);
                block->runs.push_back({start, int(text.size()), style});
                if (style != 0) ++block->styledRuns;
                if (opens) {
                    if (continues) {
                        block->links.back().length += int(text.size());
                    } else {
                        block->links.push_back({start, int(text.size()), run.link, link->address, true, nullptr});
                        ++offered;
                    }
                }
            }
            // Exact while within the bounds and the budget; flowed otherwise.
            const std::size_t units = 1 + std::size_t(block->styledRuns);
            block->flowed = block->styledRuns > kMaxFormatRanges || block->text.size() > kMaxLayoutChars ||
                            unitsSpent + units > kExactUnitsAtStart + bytesRead / kBytesPerExactUnit;
            if (block->flowed) {
                ++counts_.flowedBlocks;
            } else {
                unitsSpent += units;
                ++counts_.exactBlocks;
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
    }
    setAccessibleDescription(plain_.left(4000));
    laidOutWidth_ = -1;
    heights_.clear();
    updateGeometry();
    // A hidden view is laid out when it shows, at the width it then has.
    if (isVisible()) {
        layoutBlocks(width());
        placeLinks();
    }
    update();
}

void ReleaseNotesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    layoutBlocks(width());
    placeLinks();
}

std::vector<QWidget*> ReleaseNotesView::links() const { return {linkButtons_.begin(), linkButtons_.end()}; }

ReleaseNotesView::LayoutCounts ReleaseNotesView::layoutCounts() const { return counts_; }

std::unique_ptr<QTextLayout> ReleaseNotesView::makeLayout(const Block& b, int from, int length, bool wrap) const {
    auto layout = std::make_unique<QTextLayout>(b.text.mid(from, length), blockFont(b.kind));
    QTextOption option;
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    const int to = from + length;
    for (std::size_t r = b.runs.empty() ? 0 : b.runAt(from); r < b.runs.size() && b.runs[r].start < to; ++r) {
        const Block::Run& run = b.runs[r];
        if (run.style == 0) continue;
        const int start = std::max(run.start, from);
        const int end = std::min(run.start + run.length, to);
        formats.push_back({start - from, end - start, formatFor(run.style)});
    }
    layout->setFormats(formats);
    counts_.mostFormatRanges = std::max(counts_.mostFormatRanges, int(formats.size()));
    counts_.mostChars = std::max(counts_.mostChars, length);
    return layout;
}

// A flowed line as one unwrapped layout, its line as wide as the block's lines (so a right-to-left line
// aligns as it would in an exact block).
std::unique_ptr<QTextLayout> ReleaseNotesView::lineLayout(const Block& b, const FlowLine& line) const {
    auto layout = makeLayout(b, line.start, line.end - line.start, false);
    layout->beginLayout();
    QTextLine only = layout->createLine();
    if (only.isValid()) {
        only.setLineWidth(b.lineWidth);
        only.setPosition(QPointF(0, 0));
    }
    layout->endLayout();
    return layout;
}

ReleaseNotesView::FlowFont& ReleaseNotesView::flowFont(const Block& b, unsigned style) const {
    auto& font = flowFonts_.at(std::size_t(b.kind) * 8 + (style & kFontBits));
    if (!font) font = std::make_unique<FlowFont>(styledFont(blockFont(b.kind), std::uint8_t(style)));
    return *font;
}

// Each character's advance in its run's font, once per block and font.
void ReleaseNotesView::measureFlow(Block& b) const {
    const int n = int(b.text.size());
    if (int(b.advances.size()) == n) return;
    b.advances.assign(std::size_t(n), 0.0F);
    b.breaks.assign(std::size_t(n), 0);
    b.naturalWidth = 0;
    b.plainFlow = true;
    b.breaksFound = false;
    const QChar* text = b.text.constData();
    std::size_t run = 0;
    FlowFont* font = &flowFont(b, b.runs[0].style);
    for (int i = 0; i < n;) {
        if (run + 1 < b.runs.size() && b.runs[run].start + b.runs[run].length <= i) {
            while (run + 1 < b.runs.size() && b.runs[run].start + b.runs[run].length <= i) ++run;
            font = &flowFont(b, b.runs[run].style);
        }
        const int units = text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate() ? 2 : 1;
        const float advance = font->advance(text + i, units);
        b.advances[std::size_t(i)] = advance;
        b.naturalWidth += advance;
        if (units == 2) {
            b.breaks[std::size_t(i) + 1] |= kJoinsBefore;
        } else {
            const char16_t c = text[i].unicode();
            const QChar::Category category = text[i].category();
            if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
                category == QChar::Mark_Enclosing || text[i].isLowSurrogate()) {
                b.breaks[std::size_t(i)] |= kJoinsBefore;
            }
            if (text[i].isSpace()) b.breaks[std::size_t(i)] |= kSpace;
            // Tabs stop at columns, and these end a line wherever they stand.
            if (c == u'\t' || c == u'\v' || c == u'\f' || c == u'\r' || c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029) {
                b.plainFlow = false;
            }
        }
        i += units;
    }
}

// Where lines may and must break, by the Unicode line-breaking rules; only for blocks that need more than
// one line (or have a character that ends one).
void ReleaseNotesView::findBreaks(Block& b) {
    if (b.breaksFound) return;
    b.breaksFound = true;
    const qsizetype n = b.text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, b.text);
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < n; at = finder.toNextBoundary()) {
        b.breaks[std::size_t(at)] |= kBreakBefore;
        if (finder.boundaryReasons() & QTextBoundaryFinder::MandatoryBreak) b.breaks[std::size_t(at)] |= kMandatoryBefore;
    }
}

namespace {

// Where to cut a line before `at` when it has no break opportunity: moved back off characters that
// belong to the one before them (a few at most: a long cluster is cut), never inside a surrogate pair.
int cutBefore(const QString& text, const std::vector<std::uint8_t>& breaks, int start, int at) {
    for (int k = 0; k < 32 && at - 1 > start && (breaks[std::size_t(at)] & kJoinsBefore); ++k) --at;
    if (at < int(text.size()) && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate()) at += at - 1 > start ? -1 : 1;
    return at;
}

}  // namespace

// The end of the flowed line that starts at `start` (in run `run`): greedy, at the last break opportunity
// before the first visible character that passes the line's width, or before that character when there
// is none; white space may hang past the end, as in Qt's own layout. A line also ends where a line must
// break, and before it would hold more than kMaxLayoutChars characters or kMaxFormatRanges runs. Each
// character is looked at here at most twice over all the lines of a block.
int ReleaseNotesView::flowLineEnd(const Block& b, int start, std::size_t run, double lineWidth) const {
    const int n = int(b.text.size());
    const std::size_t firstRun = run;
    int lastBreak = -1;
    double x = 0;
    for (int i = start; i < n; ++i) {
        const std::uint8_t flags = b.breaks[std::size_t(i)];
        if (i > start) {
            if (flags & kMandatoryBefore) return i;
            if (flags & kBreakBefore) lastBreak = i;
            while (run + 1 < b.runs.size() && b.runs[run].start + b.runs[run].length <= i) ++run;
            if (i - start >= kMaxLayoutChars || run - firstRun >= std::size_t(kMaxFormatRanges)) {
                return lastBreak > start ? lastBreak : cutBefore(b.text, b.breaks, start, i);
            }
        }
        x = b.text[i] == QLatin1Char('\t') ? (std::floor(x / kTabStop) + 1) * kTabStop : x + b.advances[std::size_t(i)];
        if (x > lineWidth && i > start && !(flags & kSpace)) {
            return lastBreak > start ? lastBreak : cutBefore(b.text, b.breaks, start, i);
        }
    }
    return n;
}

void ReleaseNotesView::flowBlock(Block& b, double lineWidth) const {
    measureFlow(b);
    b.lines.clear();
    const int n = int(b.text.size());
    // A block that fits on one line whole needs no break analysis.
    const bool oneLine = b.plainFlow && b.naturalWidth <= lineWidth && n <= kMaxLayoutChars &&
                         b.runs.size() <= std::size_t(kMaxFormatRanges);
    if (!oneLine && n > 0) findBreaks(b);
    std::size_t run = 0;
    double y = 0;
    for (int start = 0; start < n;) {
        while (run + 1 < b.runs.size() && b.runs[run].start + b.runs[run].length <= start) ++run;
        const int end = oneLine ? n : flowLineEnd(b, start, run, lineWidth);
        // The line is as high as the fonts of its runs make it, rounded up as Qt rounds its lines.
        double ascent = 0;
        double descent = 0;
        for (std::size_t r = run; r < b.runs.size() && b.runs[r].start < end; ++r) {
            const FlowFont& font = flowFont(b, b.runs[r].style);
            ascent = std::max(ascent, font.ascent());
            descent = std::max(descent, font.descent());
        }
        const double height = std::ceil(ascent + descent);
        b.lines.push_back(FlowLine{start, end, y, ascent, height});
        y += height;
        start = end;
    }
    const FlowFont& plain = flowFont(b, 0);
    b.height = n == 0 ? plain.ascent() + plain.descent() : y;
}

void ReleaseNotesView::layoutBlocks(int width) const {
    if (width == laidOutWidth_) return;
    laidOutWidth_ = width;
    double y = 0;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        Block& b = blocks_[i];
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
        b.lineWidth = std::max(10.0, width - b.textX);
        b.top = y;
        if (b.flowed) {
            flowBlock(b, b.lineWidth);
            y += b.height;
            continue;
        }
        if (!b.layout) {
            b.layout = makeLayout(b, 0, int(b.text.size()), true);
        } else {
            b.layout->clearLayout();
        }
        double h = 0;
        b.layout->beginLayout();
        for (QTextLine line = b.layout->createLine(); line.isValid(); line = b.layout->createLine()) {
            line.setLineWidth(b.lineWidth);
            line.setPosition(QPointF(0, h));
            h += line.height();
        }
        b.layout->endLayout();
        if (b.text.isEmpty()) h = QFontMetricsF(blockFont(b.kind)).height();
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
        for (Block& b : blocks_) {
            b.layout.reset();
            b.advances.clear();
            b.breaks.clear();
            b.breaksFound = false;
        }
        for (auto& font : flowFonts_) font.reset();
        laidOutWidth_ = -1;
        heights_.clear();
        updateGeometry();
    }
}

void ReleaseNotesView::placeLinks() {
    for (const Block& b : blocks_) {
        if (b.links.empty()) continue;
        if (!b.flowed) {
            for (const auto& link : b.links) {
                if (!b.layout || !link.button) continue;
                const QTextLine line = b.layout->lineForTextPosition(link.start);
                if (!line.isValid()) continue;
                const double x1 = line.cursorToX(link.start);
                const int end = link.start + link.length;
                const double x2 = end <= line.textStart() + line.textLength() ? line.cursorToX(end) : line.naturalTextWidth();
                link.button->setGeometry(QRectF(b.textX + x1 - 1, b.top + line.y(), std::max(4.0, x2 - x1 + 2), line.height()).toAlignedRect());
            }
            continue;
        }
        // A flowed block: the line of each link's start, made once for the links that start on it.
        const FlowLine* shown = nullptr;
        std::unique_ptr<QTextLayout> layout;
        for (const auto& link : b.links) {
            if (!link.button || b.lines.empty()) continue;
            const FlowLine& fl = b.lineAt(link.start);
            if (&fl != shown) {
                layout = lineLayout(b, fl);
                shown = &fl;
            }
            const QTextLine line = layout->lineAt(0);
            const double x1 = line.cursorToX(link.start - fl.start);
            const int end = link.start + link.length;
            const double x2 = end <= fl.end ? line.cursorToX(end - fl.start) : line.naturalTextWidth();
            const QRectF over(b.textX + x1 - 1, b.top + fl.y, std::max(4.0, x2 - x1 + 2), fl.height);
            link.button->setGeometry(over.toAlignedRect());
        }
    }
}

// The block whose height holds `y`, if any.
const ReleaseNotesView::Block* ReleaseNotesView::blockAt(double y) const {
    const auto it = std::lower_bound(blocks_.begin(), blocks_.end(), y,
                                     [](const Block& b, double at) { return b.top + b.height < at; });
    if (it == blocks_.end() || y < it->top) return nullptr;
    return &*it;
}

void ReleaseNotesView::paintEvent(QPaintEvent* event) {
    layoutBlocks(width());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect exposed = event->rect();
    // The first block that can be exposed (blocks are in order of their top).
    auto first = std::lower_bound(blocks_.begin(), blocks_.end(), double(exposed.top()),
                                  [](const Block& b, double y) { return b.top + b.height < y; });
    for (auto it = first; it != blocks_.end(); ++it) {
        const Block& b = *it;
        if (b.top > exposed.bottom()) break;
        if (b.kind == NotesBlockKind::blank || (!b.flowed && !b.layout)) continue;
        double firstAscent = -1;
        if (b.flowed && !b.lines.empty()) {
            firstAscent = b.lines.front().ascent;
        } else if (!b.flowed && b.layout->lineCount() > 0) {
            firstAscent = b.layout->lineAt(0).ascent();
        }
        const double firstCenter =
            b.top + (firstAscent >= 0 ? firstAscent - QFontMetricsF(blockFont(b.kind)).xHeight() / 2 : b.height / 2);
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
        if (!b.flowed) {
            b.layout->draw(&p, QPointF(b.textX, b.top), {}, QRectF(exposed));
            continue;
        }
        // Only the flowed lines exposed are made into layouts.
        auto line = std::lower_bound(b.lines.begin(), b.lines.end(), double(exposed.top()) - b.top,
                                     [](const FlowLine& l, double y) { return l.y + l.height < y; });
        for (; line != b.lines.end() && b.top + line->y <= exposed.bottom(); ++line) {
            const auto layout = lineLayout(b, *line);
            const QTextLine drawn = layout->lineAt(0);
            // Baselines where the flow put them, whatever fallback fonts the line turned out to need.
            layout->draw(&p, QPointF(b.textX, b.top + line->y + line->ascent - drawn.ascent()));
        }
    }
}

QTextCharFormat ReleaseNotesView::paintedFormatAt(int position) const {
    layoutBlocks(width());
    int at = 0;  // where the block starts in plainText()
    for (const Block& b : blocks_) {
        if (at > 0) ++at;  // the line break between blocks
        if (position >= at && position < at + int(b.text.size())) {
            int offset = position - at;
            std::unique_ptr<QTextLayout> own;
            const QTextLayout* layout = b.layout.get();
            if (b.flowed && !b.lines.empty()) {
                const FlowLine& line = b.lineAt(offset);
                own = lineLayout(b, line);
                layout = own.get();
                offset -= line.start;
            }
            if (!layout) return {};
            for (const auto& range : layout->formats()) {
                if (offset >= range.start && offset < range.start + range.length) return range.format;
            }
            return {};
        }
        at += int(b.text.size());
    }
    return {};
}

void ReleaseNotesView::mouseReleaseEvent(QMouseEvent* event) {
    // A click on a wrapped part of a link (the button covers its first part).
    const QPointF at = event->position();
    const Block* found = blockAt(at.y());
    if (!found || found->links.empty()) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const Block& b = *found;
    int pos = -1;
    if (!b.flowed) {
        if (!b.layout) return;
        for (int i = 0; i < b.layout->lineCount(); ++i) {
            const QTextLine line = b.layout->lineAt(i);
            if (at.y() < b.top + line.y() || at.y() > b.top + line.y() + line.height()) continue;
            if (at.x() - b.textX > line.naturalTextWidth()) return;
            pos = line.xToCursor(at.x() - b.textX, QTextLine::CursorOnCharacter);
            break;
        }
    } else {
        const auto line = std::lower_bound(b.lines.begin(), b.lines.end(), at.y() - b.top,
                                           [](const FlowLine& l, double y) { return l.y + l.height < y; });
        if (line == b.lines.end() || at.y() < b.top + line->y) return;
        const auto layout = lineLayout(b, *line);
        const QTextLine drawn = layout->lineAt(0);
        if (at.x() - b.textX > drawn.naturalTextWidth()) return;
        pos = line->start + drawn.xToCursor(at.x() - b.textX, QTextLine::CursorOnCharacter);
    }
    if (pos < 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    for (const auto& link : b.links) {
        if (pos >= link.start && pos < link.start + link.length && urls_ && isOpenableLink(link.address)) {
            urls_->open(link.address);
        }
    }
}

}  // namespace halvane::ui
