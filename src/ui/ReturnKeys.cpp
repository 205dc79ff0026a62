#include "ui/ReturnKeys.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include "ui/models/ReturnKey.hpp"

namespace halvane::ui {

namespace {

class ReturnKeyFilter final : public QObject {
public:
    ReturnKeyFilter(QWidget* scope, std::function<QAbstractButton*()> defaultButton)
        : QObject(scope), scope_(scope), defaultButton_(std::move(defaultButton)) {
        scope->installEventFilter(this);
        watchWindow();
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { followFocus(now); });
        followFocus(QApplication::focusWidget());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::ParentChange:
                if (watched == scope_) watchWindow();
                return false;
            case QEvent::Hide:
            case QEvent::HideToParent:
            case QEvent::EnabledChange:
                if (watched == focus_) handOnFocus();
                return false;
            case QEvent::KeyPress: break;
            default: return false;
        }
        if (watched != scope_ && watched != watchedWindow_) return false;  // the focused control's own keys
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        QWidget* focus = scope_->window()->focusWidget();
        auto* button = qobject_cast<QAbstractButton*>(focus);
        QAbstractButton* fallback = defaultButton_ ? defaultButton_() : nullptr;
        ReturnKeyPress press;
        press.hasModifiers = (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier;
        press.autoRepeat = key->isAutoRepeat();
        press.focus = !focus ? ReturnKeyFocus::nothing
                      : button && !button->isCheckable() ? ReturnKeyFocus::pushButton
                                                         : ReturnKeyFocus::other;
        press.focusedPressable = focus && focus->isVisible() && focus->isEnabled();
        press.defaultEnabled = fallback && fallback->isVisible() && fallback->isEnabled();
        switch (returnKeyAction(press)) {
            case ReturnKeyAction::passOn: return false;
            case ReturnKeyAction::swallow: break;
            case ReturnKeyAction::pressFocused: button->click(); break;
            case ReturnKeyAction::pressDefault: fallback->click(); break;
        }
        key->accept();
        return true;
    }

private:
    // Key presses with no focus in the window go to the window itself, not through the scope.
    void watchWindow() {
        QWidget* window = scope_->window();
        if (window == scope_ || window == watchedWindow_) return;
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window;
        window->installEventFilter(this);
    }

    // The control that holds the window's focus is watched, so that the focus never stays on it once it
    // is hidden or disabled (keys, Space included, go to the focused control whether it shows or not).
    void followFocus(QWidget* now) {
        if (!now || now == focus_ || now->window() != scope_->window()) return;
        if (focus_ && focus_ != scope_ && focus_ != watchedWindow_) focus_->removeEventFilter(this);
        focus_ = now;
        if (now != scope_ && now != watchedWindow_) now->installEventFilter(this);
    }

    // Qt moves the focus off a control that is hidden only when another one can take it, and leaves it on
    // the hidden control otherwise. Here it goes to the next shown, enabled control of the window in the
    // focus chain, else to the window itself.
    void handOnFocus() {
        QWidget* window = scope_->window();
        QWidget* focus = focus_;
        if (!focus || !window->isVisible() || window->focusWidget() != focus) return;
        if (focus->isVisible() && focus->isEnabled()) return;
        for (QWidget* w = focus->nextInFocusChain(); w && w != focus; w = w->nextInFocusChain()) {
            if (w != window && w->window() == window && w->isVisible() && w->isEnabled() && !w->focusProxy() &&
                (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
                w->setFocus(Qt::OtherFocusReason);
                return;
            }
        }
        window->setFocus(Qt::OtherFocusReason);
    }

    QWidget* scope_;
    QPointer<QWidget> watchedWindow_;
    QPointer<QWidget> focus_;
    std::function<QAbstractButton*()> defaultButton_;
};

}  // namespace

void installReturnKeys(QWidget* scope, std::function<QAbstractButton*()> defaultButton) {
    new ReturnKeyFilter(scope, std::move(defaultButton));
}

}  // namespace halvane::ui
