#include "app/qt/support/MinimalPopover.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include "ui/OrlinBackdrop.hpp"
#include "ui/Style.hpp"

namespace halvane::app {

namespace {

// Used both ways: below the icon the window starts kGap pixels under the anchor's bottom edge,
// above it it ends kGap pixels over the anchor's top.
constexpr int kGap = 6;  // between the tray icon and the window

class PopoverWindow final : public QWidget {
public:
    explicit PopoverWindow(const ui::PopoverActions& actions)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
        setWindowTitle(QStringLiteral("Halvane"));
        setAccessibleName(QStringLiteral("Halvane"));
        setFixedWidth(MinimalPopover::kWidth);
        backdrop_ = new ui::OrlinBackdrop(this);
        // Lowered so that the title and the buttons, made after it, paint over the backdrop.
        backdrop_->lower();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(12);
        auto* title = new QLabel(QStringLiteral("Halvane"), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(ui::uiFont(15, QFont::DemiBold));
        column->addWidget(title);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* settings = new QPushButton(QStringLiteral("Settings"), this);
        settings->setAccessibleName(QStringLiteral("Settings"));
        auto* quit = new QPushButton(QStringLiteral("Quit"), this);
        quit->setAccessibleName(QStringLiteral("Quit"));
        row->addWidget(settings);
        row->addStretch(1);
        row->addWidget(quit);
        column->addLayout(row);
        // Each lambda holds its own copy of the callback, so the actions passed in need not
        // outlive the window; an empty callback makes the click do nothing.
        QObject::connect(settings, &QPushButton::clicked, this, [open = actions.openSettings] {
            if (open) open();
        });
        QObject::connect(quit, &QPushButton::clicked, this, [quit = actions.quit] {
            if (quit) quit();
        });
        // Shortcuts on this widget fire only while it is the active window, which is why showAt
        // activates it.
        auto* settingsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
        QObject::connect(settingsKey, &QShortcut::activated, this, [open = actions.openSettings] {
            if (open) open();
        });
        auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
        QObject::connect(quitKey, &QShortcut::activated, this, [quit = actions.quit] {
            if (quit) quit();
        });
        adjustSize();
    }

protected:
    // The backdrop covers the whole window again after each resize, since it is a child widget
    // that no layout manages.
    void resizeEvent(QResizeEvent*) override { backdrop_->setGeometry(rect()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), ui::windowMaterial(false));
    }
    // Escape only hides the window, so it is kept and can open again. Every other key goes to
    // QWidget's handling.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            hide();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    ui::OrlinBackdrop* backdrop_;
};

}  // namespace

// Qt's right() and bottom() are one pixel inside the edge, hence the +1s. For an anchor (1000, 2,
// 24×24) the centre x is (1000+1023)/2 = 1011, so left = 1011 − 190 = 821. Its bottom is 25, and
// 25 + 6 + 200 ≤ 1079 + 1, so the window fits below at y = 25 + 1 + 6 = 32.
QRect popoverFrame(QSize size, std::optional<QRect> anchor, QPoint pointer, QRect available) {
    QPoint topLeft = pointer;
    if (anchor && anchor->isValid()) {
        const int left = anchor->center().x() - size.width() / 2;
        const bool fitsBelow = anchor->bottom() + kGap + size.height() <= available.bottom() + 1;
        topLeft = QPoint(left, fitsBelow ? anchor->bottom() + 1 + kGap : anchor->top() - kGap - size.height());
    }
    // An invalid area, for example when no screen is found, leaves the position unclamped.
    if (available.isValid()) {
        // The std::max keeps the upper bound at or above the lower one when the window is wider
        // than the area, so std::clamp stays valid and the left edge wins.
        topLeft.setX(std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() + 1 - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.bottom() + 1 - size.height())));
    }
    return QRect(topLeft, size);
}

MinimalPopover::MinimalPopover(ui::PopoverActions actions) : actions_(std::move(actions)) {
    window_ = std::make_unique<PopoverWindow>(actions_);
}

MinimalPopover::~MinimalPopover() = default;

// A shown popover is hidden, never moved. Only a hidden one is placed again from the anchor.
void MinimalPopover::toggle(std::optional<QRect> anchor) {
    if (isShown()) {
        hide();
        return;
    }
    showAt(anchor);
}

// When already shown, the window keeps its place and is only brought forward and given the focus.
void MinimalPopover::showAtPointer() {
    if (isShown()) {
        window_->raise();
        window_->activateWindow();
        return;
    }
    showAt(std::nullopt);
}

void MinimalPopover::hide() { window_->hide(); }

bool MinimalPopover::isShown() const { return window_->isVisible(); }

QWidget* MinimalPopover::window() const { return window_.get(); }

void MinimalPopover::showAt(std::optional<QRect> anchor) {
    const QPoint pointer = QCursor::pos();
    // The anchor's centre picks the screen when there is an anchor, even if the pointer is on
    // another screen.
    QScreen* screen = anchor ? QGuiApplication::screenAt(anchor->center()) : QGuiApplication::screenAt(pointer);
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The layout's size is settled before popoverFrame uses it, so the window is placed at its
    // current height.
    window_->adjustSize();
    window_->setGeometry(popoverFrame(window_->size(), anchor, pointer, available));
    window_->show();
    window_->raise();
    window_->activateWindow();
}

}  // namespace halvane::app
