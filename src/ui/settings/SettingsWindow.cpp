/*
 * Builds the settings window: a fixed-width sidebar with one row per entry of settingsTabs(),
 * beside a pane that holds a header and the current tab. Clicking a row, or pressing Up or Down on
 * the focused row, calls the sidebar's onSelect callback, which the window wires to select().
 * select() rebuilds the tab through build() and makeTab(), and the header and the row highlight
 * follow the same id. The window keeps only a QPointer to the tab, which is owned by the pane. It
 * asks the tab to appearRefresh on a non-spontaneous show, on a tab switch while visible, and on
 * the outside-edit notification.
 */
#include "ui/settings/SettingsWindow.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QVBoxLayout>

#include "runtime/NotificationCenter.hpp"
#include "runtime/Runtime.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/SettingsWindowHost.hpp"
#include "ui/Style.hpp"
#include "ui/Symbols.hpp"
#include "ui/Theme.hpp"
#include "ui/settings/AboutTab.hpp"
#include "ui/settings/GeneralTab.hpp"
#include "ui/settings/PrefKit.hpp"
#include "ui/settings/PresetsTab.hpp"
#include "ui/settings/SensorsTab.hpp"

namespace halvane::ui {

namespace {

// Turns one gradient stop of a tab's meta (three sRGB components) into a colour.
QColor tileColor(const std::array<double, 3>& c) { return srgb(c[0], c[1], c[2]); }

// Draws an icon tile. When colored, it is a diagonal gradient in the tab's two colours with a soft
// shadow under it; otherwise it is a translucent grey with no shadow. The tab's symbol is then
// drawn in white over the box. The sidebar passes colored only for the selected row.
void paintTile(QPainter& p, const QRectF& box, double radius, const SettingsTabMeta& meta, bool colored,
               double symbolSize) {
    QLinearGradient fill(box.topLeft(), box.bottomRight());
    if (colored) {
        fill.setColorAt(0, tileColor(meta.gradient[0]));
        fill.setColorAt(1, tileColor(meta.gradient[1]));
    } else {
        fill.setColorAt(0, srgb(0.45, 0.45, 0.45, 0.35));
        fill.setColorAt(1, srgb(0.3, 0.3, 0.3, 0.35));
    }
    const QPainterPath shape = continuousRoundedRect(box, radius);
    if (colored) paintShadow(p, shape, withOpacity(tileColor(meta.gradient[0]), 0.4), 4, {0, 1});
    p.fillPath(shape, fill);
    Symbols::draw(p, QString::fromStdString(meta.symbol), box, symbolSize, QColor(255, 255, 255), QFont::DemiBold);
}

}  // namespace

// ---- Sidebar --------------------------------------------------------------------------------------------------

class SettingsSidebarRow : public QAbstractButton {
public:
    // Holds its own copy of the meta, so painting does not depend on the settingsTabs() entry it
    // was built from.
    SettingsSidebarRow(const SettingsTabMeta& meta, QWidget* parent) : QAbstractButton(parent), meta_(meta) {
        setText(QString::fromStdString(meta.title));
        setAccessibleName(QString::fromStdString(meta.title));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(36);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    SettingsTabID id() const { return meta_.id; }
    // The sidebar calls this for every row on each selection, so the previously selected row loses
    // its look and its Tab-chain place in the same pass.
    void setSelected(bool selected) {
        selected_ = selected;
        // Only the selected row is in the Tab chain; Up and Down move between rows.
        setFocusPolicy(selected ? Qt::StrongFocus : Qt::ClickFocus);
        // Assistive tools hear "selected" only on the selected row; every other row gets an empty
        // description.
        setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
        update();
    }
    // Set by the sidebar; it receives -1 for Up and +1 for Down. While it is unset, those keys go
    // to QAbstractButton as usual.
    std::function<void(int direction)> onStep;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect());
        // The selected look is a faint fill and a hairline, inset by half the pen width so the
        // stroke is not clipped at the widget edge.
        if (selected_) {
            const QPainterPath shape = continuousRoundedRect(box, 8);
            p.fillPath(shape, withOpacity(labelColor(0), 0.08 / 0.88));
            p.setPen(QPen(withOpacity(labelColor(0), 0.10 / 0.88), 0.5));
            p.drawPath(continuousRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), 8));
        }
        // The focus ring is drawn apart from the selected look, so it shows on any row that holds
        // focus.
        if (hasFocus()) {
            p.setPen(QPen(withOpacity(system::accent(), 0.8), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawPath(continuousRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8));
        }
        // A 22 px tile, vertically centred, 10 px from the left. The text starts after the tile
        // and a 10 px gap (x = 42), and width() − 52 leaves a 10 px right margin.
        paintTile(p, QRectF(10, (height() - 22) / 2.0, 22, 22), 6, meta_, selected_, 11);
        p.setPen(labelColor(0));
        p.setFont(uiFont(12.5, selected_ ? QFont::DemiBold : QFont::Medium));
        p.drawText(QRectF(10 + 22 + 10, 0, width() - 52, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    void keyPressEvent(QKeyEvent* event) override {
        // Up and Down are consumed here only when onStep is set; every other key, and the arrows
        // without a handler, reach the base class.
        if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && onStep) {
            onStep(event->key() == Qt::Key_Up ? -1 : +1);
            return;
        }
        QAbstractButton::keyPressEvent(event);
    }

private:
    SettingsTabMeta meta_;
    bool selected_ = false;
};

class SettingsSidebar : public QWidget {
public:
    // onSelect receives the clicked or stepped-to tab id; the window passes a call to select().
    SettingsSidebar(std::function<void(SettingsTabID)> onSelect, QWidget* parent)
        : QWidget(parent), onSelect_(std::move(onSelect)) {
        setFixedWidth(SettingsWindow::kSidebarWidth);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* header = new QWidget(this);
        auto* headerColumn = new QVBoxLayout(header);
        headerColumn->setContentsMargins(14, 18, 14, 12);
        headerColumn->setSpacing(2);
        headerColumn->addWidget(new KitText(QStringLiteral("Halvane"), uiFont(14, QFont::DemiBold),
                                            [] { return labelColor(0); }, false, header));
        headerColumn->addWidget(new KitText(QStringLiteral("Preferences"), uiFont(11), [] { return labelColor(1); },
                                            false, header));
        column->addWidget(header);
        // One row per entry, in settingsTabs() order. Each row sits in an 8 px horizontal inset so
        // its selected fill stays clear of the sidebar's edges.
        for (const SettingsTabMeta& meta : settingsTabs()) {
            auto* row = new SettingsSidebarRow(meta, this);
            auto* inset = new QHBoxLayout;
            inset->setContentsMargins(8, 0, 8, 0);
            inset->addWidget(row);
            column->addLayout(inset);
            QObject::connect(row, &QAbstractButton::clicked, this, [this, id = meta.id] { onSelect_(id); });
            // settingsTabStep gives the neighbouring id. Selecting it first rebuilds the tab, then
            // focus is put on the new row explicitly so keyboard stepping keeps going from there.
            row->onStep = [this, id = meta.id](int direction) {
                const SettingsTabID next = settingsTabStep(id, direction);
                onSelect_(next);
                if (auto* target = this->row(next)) target->setFocus(Qt::TabFocusReason);
            };
            rows_.push_back(row);
        }
        // The stretch keeps the header and rows packed at the top.
        column->addStretch(1);
    }
    void setSelection(SettingsTabID id) {
        for (auto* row : rows_) row->setSelected(row->id() == id);
    }
    // Linear search over the rows; returns nullptr when no row carries that id.
    SettingsSidebarRow* row(SettingsTabID id) const {
        for (auto* row : rows_) {
            if (row->id() == id) return row;
        }
        return nullptr;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), thinMaterial(false));
        // The divider at the sidebar's trailing edge, 40 %.
        p.fillRect(QRectF(width() - 1, 0, 1, height()), withOpacity(labelColor(3), 0.4 / 0.12 * 0.6));
    }

private:
    std::function<void(SettingsTabID)> onSelect_;
    std::vector<SettingsSidebarRow*> rows_;
};

// ---- Pane header ----------------------------------------------------------------------------------------------

class SettingsTabHeader : public QWidget {
public:
    // Height 63: a 14 px top margin, the 34 px tile, a 14 px bottom margin and the 1 px divider.
    explicit SettingsTabHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(14 + 34 + 14 + 1); }
    void setMeta(const SettingsTabMeta& meta) {
        meta_ = meta;
        setAccessibleName(QString::fromStdString(meta.title));
        setAccessibleDescription(QString::fromStdString(meta.subtitle));
        update();
    }
    const SettingsTabMeta& meta() const { return meta_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(18, 14, 34, 34);
        // The shadow is painted before the fill so the fill covers its inner part.
        paintShadow(p, continuousRoundedRect(tile, 9), withOpacity(tileColor(meta_.gradient[0]), 0.35), 5, {0, 2});
        QLinearGradient fill(tile.topLeft(), tile.bottomRight());
        fill.setColorAt(0, tileColor(meta_.gradient[0]));
        fill.setColorAt(1, tileColor(meta_.gradient[1]));
        p.fillPath(continuousRoundedRect(tile, 9), fill);
        p.setPen(QPen(QColor(255, 255, 255, 38), 0.5));
        p.drawPath(continuousRoundedRect(tile.adjusted(0.25, 0.25, -0.25, -0.25), 9));
        // The symbol is drawn twice: a dark copy 0.5 px lower as a drop shadow, then the white
        // symbol on top.
        Symbols::draw(p, QString::fromStdString(meta_.symbol), tile.translated(0, 0.5), 16, QColor(0, 0, 0, 64),
                      QFont::DemiBold);
        Symbols::draw(p, QString::fromStdString(meta_.symbol), tile, 16, QColor(255, 255, 255), QFont::DemiBold);
        const double x = tile.right() + 12;
        const QFont titleFont = uiFont(16, QFont::DemiBold);
        const QFont subtitleFont = uiFont(11.5);
        const double th = QFontMetricsF(titleFont).height();
        const double sh = QFontMetricsF(subtitleFont).height();
        // Title and subtitle are stacked with a 2 px gap and centred as a pair on the tile's
        // centre (y = 31). For example, th 20 and sh 14 give top = 31 − (20 + 2 + 14) / 2 = 13.
        const double top = tile.center().y() - (th + 2 + sh) / 2;
        p.setFont(titleFont);
        p.setPen(labelColor(0));
        // The text width ends 18 px short of the right edge, mirroring the tile's 18 px left
        // inset.
        p.drawText(QRectF(x, top, width() - x - 18, th), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(meta_.title));
        p.setFont(subtitleFont);
        p.setPen(labelColor(1));
        p.drawText(QRectF(x, top + th + 2, width() - x - 18, sh), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(meta_.subtitle));
        // The divider under the header, 30 %.
        p.fillRect(QRectF(0, height() - 1, width(), 1), withOpacity(labelColor(3), 0.3 / 0.12 * 0.6));
    }

private:
    // Shows the first entry of settingsTabs() until setMeta runs, so that list must not be empty.
    SettingsTabMeta meta_ = settingsTabs().front();
};

// ---- Window ---------------------------------------------------------------------------------------------------

SettingsWindow::SettingsWindow(SettingsServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
    setWindowTitle(QString::fromUtf8(SettingsWindowHost::kTitle));
    setAccessibleName(QString::fromUtf8(SettingsWindowHost::kTitle));
    setFixedSize(kWidth, kHeight);
    // Records the appearance the palette was made for; paintEvent compares it with the current
    // one.
    darkPalette_ = isDark();
    applyKitPalette(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Row clicks go through select(), which ignores the tab already built and shown.
    sidebar_ = new SettingsSidebar([this](SettingsTabID tab) { select(tab); }, this);
    row->addWidget(sidebar_);
    auto* pane = new QWidget(this);
    pane_ = new QVBoxLayout(pane);
    pane_->setContentsMargins(0, 0, 0, 0);
    pane_->setSpacing(0);
    header_ = new SettingsTabHeader(pane);
    pane_->addWidget(header_);
    row->addWidget(pane, 1);
    // Builds the first tab (selection_ starts at general) without refreshing it; the first
    // showEvent runs appearRefresh.
    build(selection_);
    // Edits of the preferences file made outside the program show in the tab on screen.
    QPointer<SettingsWindow> self(this);
    outsideEdits_ = services_.notifications.observe(settings::kPreferencesChangedOutside,
                                                    &services_.runtime.mainStrand(), [self](const rt::Notification&) {
                                                        if (self && self->isVisible() && self->tab_) {
                                                            self->tab_->appearRefresh();
                                                        }
                                                    });
}

// Stops the outside-edit observation before the members it reaches are destroyed.
SettingsWindow::~SettingsWindow() { outsideEdits_.cancel(); }

void SettingsWindow::select(SettingsTabID tab) {
    // Returns early only when the same tab is selected and still built; if tab_ has gone null, the
    // same id is rebuilt.
    if (tab == selection_ && tab_) return;
    selection_ = tab;
    build(tab);
    // A tab built while the window is hidden is not refreshed here; the next showEvent refreshes
    // it.
    if (isVisible() && tab_) tab_->appearRefresh();
}

QWidget* SettingsWindow::sidebarRow(SettingsTabID tab) const { return sidebar_->row(tab); }

// Returns a new tab owned by the caller until build() hands it to the pane.
std::unique_ptr<SettingsTab> SettingsWindow::makeTab(SettingsTabID tab) {
    switch (tab) {
        case SettingsTabID::general: return makeGeneralTab(services_);
        case SettingsTabID::presets: return std::make_unique<PresetsTab>(services_);
        case SettingsTabID::sensors: return makeSensorsTab(services_);
        case SettingsTabID::about: return makeAboutTab(services_);
    }
    // Reached only for a value outside the four enumerators; it builds General.
    return makeGeneralTab(services_);
}

void SettingsWindow::build(SettingsTabID tab) {
    // The previous tab and all of its state go first; the new one reads the stored values afresh.
    delete tab_.data();
    // Read before the selection changes, because the sidebar's focus state decides whether focus
    // moves to the new row.
    const bool sidebarFocused = sidebar_->isAncestorOf(QApplication::focusWidget());
    sidebar_->setSelection(tab);
    // Focus stays with the selected row (the one row of the sidebar in the Tab chain).
    if (sidebarFocused) sidebar_->row(tab)->setFocus(Qt::OtherFocusReason);
    header_->setMeta(settingsTabMeta(tab));
    std::unique_ptr<SettingsTab> made = makeTab(tab);
    // The unique_ptr gives up ownership. addWidget reparents the tab into the pane, which deletes
    // it with the window; tab_ only observes it.
    tab_ = made.release();
    tab_->setAccessibleName(QString::fromStdString(settingsTabMeta(tab).title));
    // Stretch 1 gives the tab all the height below the header.
    pane_->addWidget(tab_, 1);
    tab_->show();
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shows that come from the window system are skipped. Only shows the program causes, such as
    // show() after a close hid the window, refresh the tab.
    if (event->spontaneous()) return;
    if (tab_) tab_->appearRefresh();
}

void SettingsWindow::closeEvent(QCloseEvent* event) {
    // Accepting and then hiding keeps the window and its tab alive, so reopening shows the same
    // selection.
    event->accept();
    hide();
}

void SettingsWindow::paintEvent(QPaintEvent*) {
    // The palette is checked on every paint, so a switch between light and dark is picked up on
    // the next repaint.
    if (darkPalette_ != isDark()) {
        // The appearance changed since the palette was made: the standard controls follow.
        darkPalette_ = isDark();
        applyKitPalette(this);
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), windowMaterial(false));
    // Two faint radial washes of radius 520 over the window material: a warm one from the top-left
    // corner and a cool one from the bottom-right.
    QRadialGradient warm(QPointF(0, 0), 520);
    warm.setColorAt(0, srgb(1.0, 0.84, 0.55, 0.06));
    warm.setColorAt(1, srgb(1.0, 0.84, 0.55, 0.0));
    p.fillRect(rect(), warm);
    QRadialGradient cool(QPointF(width(), height()), 520);
    cool.setColorAt(0, srgb(0.45, 0.55, 1.0, 0.05));
    cool.setColorAt(1, srgb(0.45, 0.55, 1.0, 0.0));
    p.fillRect(rect(), cool);
}

}  // namespace halvane::ui
