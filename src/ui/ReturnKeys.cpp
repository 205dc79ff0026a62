#include "ui/ReturnKeys.hpp"

#include <QAbstractButton>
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
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) {
            if (watched == scope_) watchWindow();
            return false;
        }
        if (event->type() != QEvent::KeyPress) return false;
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
        press.focusedEnabled = focus && focus->isEnabled();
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

    QWidget* scope_;
    QPointer<QWidget> watchedWindow_;
    std::function<QAbstractButton*()> defaultButton_;
};

}  // namespace

void installReturnKeys(QWidget* scope, std::function<QAbstractButton*()> defaultButton) {
    new ReturnKeyFilter(scope, std::move(defaultButton));
}

}  // namespace halvane::ui
