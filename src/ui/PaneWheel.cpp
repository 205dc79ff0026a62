#include "ui/PaneWheel.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QWheelEvent>

#include "ui/models/WheelRouting.hpp"

namespace halvane::ui {

namespace {

WheelControl kindOf(const QWidget* w) {
    if (qobject_cast<const QAbstractSlider*>(w)) return WheelControl::slider;
    if (qobject_cast<const QComboBox*>(w)) return WheelControl::menu;
    if (qobject_cast<const QAbstractSpinBox*>(w)) return WheelControl::stepField;
    return WheelControl::none;
}

// The value control `widget` is or lies inside, below `stop` (exclusive); null when there is none.
QWidget* valueControlOf(QWidget* widget, const QWidget* stop) {
    for (QWidget* w = widget; w && w != stop; w = w->parentWidget()) {
        if (kindOf(w) != WheelControl::none) return w;
        if (w->isWindow()) break;
    }
    return nullptr;
}

bool holdsFocus(const QWidget* control) {
    const QWidget* focus = control->window()->focusWidget();
    return focus && (focus == control || control->isAncestorOf(focus));
}

// The innermost scroll area whose viewport holds `widget`.
const QAbstractScrollArea* innermostPane(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w->parentWidget())) {
            if (area->viewport() == w) return area;
        }
        if (w->isWindow()) break;
    }
    return nullptr;
}

// A wheel notch must not give a control the focus (the toolkit does that, before delivering the notch, for
// a widget whose policy includes wheel focus, as time fields' does): the keyboard focus stays the user's.
void keepWheelFromFocusing(QWidget* widget) {
    if ((widget->focusPolicy() & Qt::WheelFocus) == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
}

class PaneWheelFilter final : public QObject {
public:
    explicit PaneWheelFilter(QAbstractScrollArea* pane) : QObject(pane), pane_(pane) {
        if (QWidget* viewport = pane_->viewport()) {
            for (QWidget* w : viewport->findChildren<QWidget*>()) keepWheelFromFocusing(w);
        }
        qApp->installEventFilter(this);
    }
    ~PaneWheelFilter() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Wheel && type != QEvent::Polish) || !watched->isWidgetType()) return false;
        auto* target = static_cast<QWidget*>(watched);
        QWidget* viewport = pane_->viewport();
        if (!viewport || target == viewport || !viewport->isAncestorOf(target)) return false;
        if (type == QEvent::Polish) {
            // Every widget is polished before it is first shown, also those added to the pane later.
            keepWheelFromFocusing(target);
            return false;
        }
        if (innermostPane(target) != pane_) return false;
        QWidget* control = valueControlOf(target, viewport);
        if (!control) return false;
        if (wheelTarget(kindOf(control), holdsFocus(control)) == WheelTarget::control) return false;
        auto* wheel = static_cast<QWheelEvent*>(event);
        QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(viewport, &forwarded);
        // Handled here: the control, and the widgets around it, see nothing of it.
        wheel->accept();
        return true;
    }

private:
    QAbstractScrollArea* pane_;
};

}  // namespace

void installPaneWheel(QAbstractScrollArea* pane) {
    static const char* const kInstalled = "halvanePaneWheel";
    if (!pane || pane->property(kInstalled).toBool()) return;
    pane->setProperty(kInstalled, true);
    new PaneWheelFilter(pane);
}

}  // namespace halvane::ui
