#include "ui/SettingsWindowHost.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include <vector>

#include "ui/OrlinBackdrop.hpp"
#include "ui/Style.hpp"
#include "ui/Theme.hpp"

namespace halvane::ui {

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 260;
constexpr int kMargin = 24;

// The window: the backdrop behind its content, on the window material.
class SettingsWindow final : public QWidget {
public:
    // Title, then a note naming the preferences file, then stretch. The backdrop is a child
    // outside the layout, lowered beneath both and sized by resizeEvent.
    explicit SettingsWindow(const QString& preferencesFile) {
        setWindowTitle(QString::fromUtf8(SettingsWindowHost::kTitle));
        setAccessibleName(QString::fromUtf8(SettingsWindowHost::kTitle));
        resize(kWidth, kHeight);
        backdrop_ = new OrlinBackdrop(this);
        backdrop_->lower();
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        auto* title = new QLabel(QStringLiteral("Settings"), this);
        title->setTextFormat(Qt::PlainText);
        title->setFont(uiFont(15, QFont::DemiBold));
        auto* note = new QLabel(this);
        note->setTextFormat(Qt::PlainText);  // the path is outside text
        note->setWordWrap(true);
        note->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // StrongFocus lets keyboard users reach the note and, with the keyboard selection flag
        // above, select the path.
        note->setFocusPolicy(Qt::StrongFocus);
        QString text = QStringLiteral("Settings are still edited in the preferences file");
        // An empty path ends the sentence with a period; otherwise a colon and a line break come
        // before the path.
        text += preferencesFile.isEmpty() ? QStringLiteral(".") : QStringLiteral(":\n") + preferencesFile;
        note->setText(text);
        note->setAccessibleName(text);
        note->setFont(uiFont(12));
        layout->addWidget(title);
        layout->addWidget(note);
        layout->addStretch(1);
    }

protected:
    // The backdrop is not managed by the layout, so it is made to cover the whole window again on
    // every resize.
    void resizeEvent(QResizeEvent*) override { backdrop_->setGeometry(rect()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The opaque window material, painted under the backdrop child.
        painter.fillRect(rect(), windowMaterial(false));
    }
    // Closed by the user or the window manager: hidden, kept for the next open.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        hide();
    }

private:
    OrlinBackdrop* backdrop_;
};

}  // namespace

// Every close event to a top-level widget, told to the activation model before the widget sees it.
class SettingsWindowHost::CloseFilter final : public QObject {
public:
    explicit CloseFilter(std::function<void(const QString&)> onClose) : onClose_(std::move(onClose)) {}
    // Repeated states and a missing application object are ignored, so each install is matched by
    // exactly one removal.
    void setActive(bool active) {
        if (active == active_ || !qApp) return;
        active_ = active;
        if (active) {
            qApp->installEventFilter(this);
        } else {
            qApp->removeEventFilter(this);
        }
    }
    // The application is left without a filter that points at this object once it is gone.
    ~CloseFilter() override { setActive(false); }

protected:
    // While installed, this sees every event of the application. Only close events of window
    // widgets are reported, by title, before the target handles them.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) onClose_(widget->windowTitle());
        }
        // Returns false so the close still reaches the widget; the filter only observes.
        return false;
    }

private:
    std::function<void(const QString&)> onClose_;
    bool active_ = false;
};

SettingsWindowHost::SettingsWindowHost(Schedule schedule, QString preferencesFile, WindowFactory makeWindow)
    : preferencesFile_(std::move(preferencesFile)), factory_(std::move(makeWindow)) {
    // The callback uses activation_, which is set below. It can only fire after setActive(true),
    // and that call comes through the activation's own port.
    filter_ = std::make_unique<CloseFilter>([this](const QString& title) {
        activation_->windowWillClose(title.toStdString());
    });
    SettingsActivation::Port port{
        .windows =
            [] {
                // Each top-level window is given as its address, as an integer, plus its title.
                // The raise lambda only compares these ids and never turns them back into
                // pointers.
                std::vector<SettingsActivation::Window> windows;
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (!widget->isWindow()) continue;
                    windows.push_back({reinterpret_cast<std::uintptr_t>(widget), widget->windowTitle().toStdString()});
                }
                return windows;
            },
        .raise =
            [](std::uintptr_t id) {
                // Only a widget that is still a top-level widget now (the handle may be stale).
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (reinterpret_cast<std::uintptr_t>(widget) != id) continue;
                    // Raising alone does not show a hidden widget, so a hidden window is shown
                    // first.
                    if (!widget->isVisible()) widget->show();
                    widget->raise();
                    widget->activateWindow();
                    return;
                }
            },
        .schedule = std::move(schedule),
        .addCloseObserver = [this] { filter_->setActive(true); },
        .removeCloseObserver = [this] { filter_->setActive(false); },
    };
    activation_ = std::make_unique<SettingsActivation>(std::move(port));
}

SettingsWindowHost::~SettingsWindowHost() {
    // Observing stops before teardown. The callback dereferences activation_, which as the last
    // declared member is destroyed before filter_.
    filter_->setActive(false);
    // The window is destroyed while the filter is already off.
    window_.reset();
}

void SettingsWindowHost::makeWindow() {
    if (window_) return;
    if (factory_) window_ = factory_();
    if (!window_) window_ = std::make_unique<SettingsWindow>(preferencesFile_);
}

void SettingsWindowHost::open() {
    // The activation's steps run before the window is made or shown.
    activation_->prepareSettingsOpen();
    makeWindow();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SettingsWindowHost::close() {
    // Before the first open there is nothing to close. After it, the close passes through the
    // filter if it is active, and through the window's own closeEvent.
    if (window_) window_->close();
}

QWidget* SettingsWindowHost::window() const { return window_.get(); }

bool SettingsWindowHost::isShown() const { return window_ && window_->isVisible(); }

}  // namespace halvane::ui
