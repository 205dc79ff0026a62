/*
 * Reconciles the sheet with two inputs: the window's show and hide events, and the coordinator's
 * isSheetPresented flag. sync() creates and shows the sheet when the flag is set and the window is
 * visible; otherwise it hides the sheet and schedules its deletion.
 */
#include "ui/update/UpdateSheetBinding.hpp"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "ui/update/UpdateSheet.hpp"

namespace halvane::ui {

UpdateSheetBinding::UpdateSheetBinding(QWidget* window, UpdateSheetServices services)
    : QObject(window), window_(window), services_(std::move(services)) {
    window_->installEventFilter(this);
    flag_ = services_.coordinator->isSheetPresented.sink([this](bool) { sync(); });
}

UpdateSheetBinding::~UpdateSheetBinding() {
    flag_.cancel();
    if (sheet_) delete sheet_.data();
}

UpdateSheet* UpdateSheetBinding::sheet() const { return sheet_ && sheet_->isVisible() ? sheet_.data() : nullptr; }

bool UpdateSheetBinding::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        if (event->type() == QEvent::Show) {
            // After the window is on screen: the sheet stands over it.
            QPointer<UpdateSheetBinding> self(this);
            // Runs on a later turn of the event loop, once the window is shown; the QPointer skips
            // sync() if the binding was destroyed in the meantime.
            QTimer::singleShot(0, this, [self] {
                if (self) self->sync();
            });
        } else {
            sync();
        }
    }
    return QObject::eventFilter(watched, event);
}

void UpdateSheetBinding::sync() {
    const bool wanted = services_.coordinator->isSheetPresented.get() && window_->isVisible();
    if (wanted) {
        if (!sheet_) sheet_ = new UpdateSheet(services_, window_);
        if (!sheet_->isVisible()) {
            sheet_->show();
            sheet_->raise();
            sheet_->activateWindow();
        }
        return;
    }
    if (sheet_) {
        UpdateSheet* going = sheet_.data();
        // Clears sheet_ before hiding, so sheet() returns null and a re-entrant sync() makes a new
        // sheet. deleteLater() is used because this can run inside the sheet's own dismiss().
        sheet_.clear();
        if (going->isVisible()) going->hideWithWindow();
        going->deleteLater();
    }
}

}  // namespace halvane::ui
