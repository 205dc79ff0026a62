/*
 * Owns the OnboardingWindowModel and serves as its port: the model decides when to make, raise or
 * close the window, and this code performs those on Qt widgets. It also lists the top-level
 * windows, posts jobs on the main strand and records completion in the defaults. Window's
 * closeEvent reports whether the close came from the window system, and windowClosing() turns that
 * into a Closer for the model, then disposes the window once the model is no longer open. The
 * shared alive_ flag keeps posted jobs and the window's callbacks from reaching a destroyed
 * controller. QuitWatch tells the model about Qt's quit before the windows close.
 */
#include "ui/onboarding/OnboardingWindowController.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "runtime/DefaultsStore.hpp"
#include "runtime/Runtime.hpp"
#include "settings/SettingsKeys.hpp"
#include "settings/SettingsStore.hpp"
#include "ui/onboarding/OnboardingView.hpp"
#include "ui/settings/PrefKit.hpp"

namespace halvane::ui {

// The setup window: the walkthrough as its only content, at a fixed size, with the window manager's title
// bar (close button only).
class OnboardingWindowController::Window final : public QWidget {
public:
    // CustomizeWindowHint with only the title and close hints leaves the decoration with a close
    // button and no minimise or maximise button.
    Window(OnboardingServices services, std::function<void()> onFinish, std::function<void(bool)> onClose)
        : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
          onClose_(std::move(onClose)) {
        setWindowTitle(QString::fromUtf8(OnboardingWindowModel::kTitle));
        setAccessibleName(windowTitle());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        view_ = new OnboardingView(std::move(services), std::move(onFinish), this);
        layout->addWidget(view_);
        setFixedSize(OnboardingView::kWidth, OnboardingView::kHeight);
        applyKitPalette(this);
    }
    OnboardingView* view() const { return view_; }

protected:
    // Every close is accepted. closed_ makes a second close a no-op, for example closeWindow()
    // closing a window whose close was already handled. spontaneous() is true only for closes the
    // window system delivers, such as the close button.
    void closeEvent(QCloseEvent* event) override {
        event->accept();
        if (closed_) return;
        closed_ = true;
        view_->leave();
        if (onClose_) onClose_(event->spontaneous());
    }

private:
    OnboardingView* view_ = nullptr;
    std::function<void(bool)> onClose_;
    bool closed_ = false;
};

// Qt's quit() closes every window before the loop ends: its quit event tells the model first.
class OnboardingWindowController::QuitWatch final : public QObject {
public:
    explicit QuitWatch(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {
        // Filtering on the application sees its Quit event. Returning false lets the quit go on.
        if (qApp) qApp->installEventFilter(this);
    }
    ~QuitWatch() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == qApp && event->type() == QEvent::Quit && onQuit_) onQuit_();
        return false;
    }

private:
    std::function<void()> onQuit_;
};

OnboardingWindowController::OnboardingWindowController(OnboardingServices services, Activation activation)
    : services_(std::move(services)), activation_(std::move(activation)) {
    // Callbacks hold a weak reference; lock() yields null once the controller, and with it alive_,
    // is gone.
    std::weak_ptr<bool> alive = alive_;
    model_ = std::make_unique<OnboardingWindowModel>(OnboardingWindowModel::Port{
        .makeWindow = [this] { makeWindow(); },
        .bringForward = [this] { bringForward(); },
        .closeWindow = [this] { closeWindow(); },
        .windows =
            [] {
                std::vector<OnboardingWindowModel::Window> windows;
                // Every top-level window is listed, with its title and whether it is shown and not
                // minimised.
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (!widget->isWindow()) continue;
                    windows.push_back({widget->windowTitle().toStdString(),
                                       widget->isVisible() && !widget->isMinimized()});
                }
                return windows;
            },
        .policy = activation_.policy,
        .setPolicy = activation_.setPolicy,
        .post = [this, alive](std::function<void()> job) {
            // The job runs on the main strand later, and only if the controller still exists then.
            services_.runtime.mainStrand().post([alive, job = std::move(job)] {
                if (alive.lock()) job();
            });
        },
        .recordCompleted = [this] { services_.settings.defaults().set(settings::keys::hasCompletedOnboarding, true); },
    });
    quitWatch_ = std::make_unique<QuitWatch>([this] { model_->applicationWillTerminate(); });
}

// The quit filter goes first. Resetting window_ deletes the widget without a closeEvent, so
// onClose is never called and nothing is recorded.
OnboardingWindowController::~OnboardingWindowController() {
    *alive_ = false;
    quitWatch_.reset();
    // The window goes with the program without a close: nothing is recorded.
    window_.reset();
}

void OnboardingWindowController::present() { model_->present(); }

void OnboardingWindowController::applicationWillTerminate() { model_->applicationWillTerminate(); }

QWidget* OnboardingWindowController::window() const { return window_.get(); }

OnboardingView* OnboardingWindowController::view() const { return window_ ? window_->view() : nullptr; }

void OnboardingWindowController::makeWindow() {
    // Any earlier window is disposed before a new one is made.
    dispose();
    // One worker for the desktop access probes of every showing of the window, not one per visit, made when
    // the window first shows: a program whose setup never shows keeps no thread for it.
    if (!services_.accessProbes) services_.accessProbes = services_.runtime.makeStrand("desktop-access", true);
    std::weak_ptr<bool> alive = alive_;
    // The window receives a copy of services_, taken after accessProbes is set, so the window's
    // steps share the one strand.
    window_ = std::make_unique<Window>(
        services_,
        [this, alive] {
            if (alive.lock()) model_->finish();
        },
        [this, alive](bool byWindowSystem) {
            if (alive.lock()) windowClosing(byWindowSystem);
        });
    // Centred on the primary screen's available area. Without a primary screen, the window keeps
    // Qt's default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window_->move(area.center() - QPoint(window_->width() / 2, window_->height() / 2));
    }
}

void OnboardingWindowController::bringForward() {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

// close() runs closeEvent as a program close, which reaches windowClosing() and may dispose the
// window already. The dispose() call then finds window_ null and returns.
void OnboardingWindowController::closeWindow() {
    if (window_) window_->close();
    dispose();
}

// A spontaneous close is the user's; any other close is the program's. The model decides what each
// one means.
void OnboardingWindowController::windowClosing(bool byWindowSystem) {
    model_->windowWillClose(byWindowSystem ? OnboardingWindowModel::Closer::user
                                           : OnboardingWindowModel::Closer::program);
    if (!model_->isOpen()) dispose();
}

// The closed window is deleted once the event that closed it has been handled.
void OnboardingWindowController::dispose() {
    // Calls while no window exists do nothing.
    if (!window_) return;
    window_->hide();
    // Ownership goes to Qt's deferred deletion, because dispose() can run inside the window's own
    // closeEvent.
    window_.release()->deleteLater();
}

}  // namespace halvane::ui
