#pragma once
// QtAlerts: the Alerts port as a Qt message box. The box is application-modal but shown without a nested
// event loop: the awaiting task is suspended and resumed on its strand once the user answers, while the
// main loop (timers, other tasks, the overlays) goes on. The box stays above other windows and is raised
// and activated when shown. The first button is the default (Return); Escape and the window's close
// button answer the last one.
//
// Threads: await runModal() on the main strand, which the Qt event loop carries (QtMainLoop).

#include <QPointer>

#include <functional>

#include "platform/Alerts.hpp"

class QMessageBox;

namespace halvane::platform {

class QtAlerts final : public Alerts {
public:
    rt::Task<std::size_t> runModal(Alert alert) override;

    // Called with each box right after it is shown (tests answer it through this).
    std::function<void(QMessageBox&)> onShown;
};

}  // namespace halvane::platform
