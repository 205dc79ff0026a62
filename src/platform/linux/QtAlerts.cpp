#include "platform/linux/QtAlerts.hpp"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QString>

#include <coroutine>
#include <memory>
#include <optional>
#include <stdexcept>

#include "runtime/Runtime.hpp"

namespace halvane::platform {

namespace {

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
        case AlertStyle::informational: return QMessageBox::Information;
        case AlertStyle::warning: return QMessageBox::Warning;
        case AlertStyle::critical: return QMessageBox::Critical;
    }
    return QMessageBox::Information;
}

struct ModalState {
    std::optional<std::size_t> answer;
    std::coroutine_handle<> waiter;
    QPointer<QMessageBox> box;
};

// Suspends the task until the box is answered; the answer resumes it through a job on its strand. When the
// task's frame goes away first (its runtime is destroyed), the box is closed and the waiter forgotten.
struct ModalAwaiter {
    std::shared_ptr<ModalState> state;
    Alert alert;
    rt::Strand& strand;
    const std::function<void(QMessageBox&)>& onShown;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        state->waiter = handle;
        auto* box = new QMessageBox(iconFor(alert.style), QString(), QString::fromStdString(alert.message));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
        box->setInformativeText(QString::fromStdString(alert.informativeText));
        std::vector<QAbstractButton*> buttons;
        for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
            // Roles only order the buttons the platform's way less than ours: keep ours by using one role.
            buttons.push_back(box->addButton(QString::fromStdString(alert.buttons[i]), QMessageBox::ActionRole));
        }
        if (auto* first = qobject_cast<QPushButton*>(buttons.front())) box->setDefaultButton(first);
        box->setEscapeButton(buttons.back());
        state->box = box;
        QObject::connect(box, &QMessageBox::finished, box,
                         [box, buttons, weak = std::weak_ptr<ModalState>(state), &strand = strand](int) {
                             std::size_t index = buttons.size() - 1;  // closed without a choice
                             for (std::size_t i = 0; i < buttons.size(); ++i) {
                                 if (box->clickedButton() == buttons[i]) index = i;
                             }
                             strand.post([weak, index] {
                                 auto state = weak.lock();
                                 if (!state || state->answer) return;
                                 state->answer = index;
                                 if (auto waiter = std::exchange(state->waiter, {})) waiter.resume();
                             });
                         });
        box->show();
        box->raise();
        box->activateWindow();
        if (onShown) onShown(*box);
    }
    std::size_t await_resume() const { return *state->answer; }
    ~ModalAwaiter() {
        if (state && state->waiter) {
            state->waiter = {};
            if (state->box) state->box->close();
        }
    }
};

}  // namespace

rt::Task<std::size_t> QtAlerts::runModal(Alert alert) {
    if (alert.buttons.empty()) throw std::invalid_argument("an alert needs at least one button");
    rt::Strand* strand = rt::Strand::current();
    if (strand == nullptr) throw std::logic_error("QtAlerts::runModal must be awaited on a strand");
    // A named awaiter, not a temporary in the co_await operand (see platform::perform).
    ModalAwaiter awaiter{std::make_shared<ModalState>(), std::move(alert), *strand, onShown};
    std::size_t answer = co_await awaiter;
    co_return answer;
}

}  // namespace halvane::platform
