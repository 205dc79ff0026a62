#pragma once
// Binds the update sheet to a window (the settings window) and to the coordinator's isSheetPresented:
// the sheet is on screen while the flag is true and the window is shown. A flag raised while the window
// is hidden shows the sheet when the window next shows; hiding the window hides the sheet but leaves the
// flag, so reopening the window shows the sheet again in the phase reached meanwhile (a preparation goes
// on while the window is closed). Any dismissal of the sheet itself sets the flag false (UpdateSheet).
//
// The sheet is made each time it comes on screen and destroyed (later, never inside its own handlers)
// when it goes.
//
// Main thread only.

#include <QObject>
#include <QPointer>

#include "runtime/Subscription.hpp"
#include "ui/update/UpdateSheetServices.hpp"

class QWidget;

namespace halvane::ui {

class UpdateSheet;

class UpdateSheetBinding : public QObject {
public:
    // Lives as long as `window` (its child).
    UpdateSheetBinding(QWidget* window, UpdateSheetServices services);
    ~UpdateSheetBinding() override;

    // The sheet on screen, or null.
    UpdateSheet* sheet() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync();

    QWidget* window_;
    UpdateSheetServices services_;
    QPointer<UpdateSheet> sheet_;
    rt::Subscription flag_;
};

}  // namespace halvane::ui
