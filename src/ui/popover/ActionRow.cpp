#include "ui/popover/ActionRow.hpp"

#include <QHBoxLayout>
#include <QShortcut>

#include "ui/popover/PopoverParts.hpp"

namespace halvane::ui {

ActionRow::ActionRow(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    settings_ = new CapsuleButton("gearshape.fill", "Settings");
    rescan_ = new CapsuleButton("arrow.clockwise", "Rescan");
    rescan_->setToolTip("Re-detect connected displays");
    rescan_->setAccessibleDescription("Re-detect connected displays");
    quit_ = new CapsuleButton("power", "Quit");
    row->addWidget(settings_);
    row->addWidget(rescan_);
    row->addStretch();
    row->addWidget(quit_);
    // Each runs after the click's own handling is over: opening the settings window hides the popover and
    // quitting ends the loop.
    auto later = [this](std::function<void()> Actions::*member) {
        return [this, member] {
            if (const auto& f = actions_.*member) QMetaObject::invokeMethod(this, [f] { f(); }, Qt::QueuedConnection);
        };
    };
    QObject::connect(settings_, &QAbstractButton::clicked, this, later(&Actions::openSettings));
    QObject::connect(rescan_, &QAbstractButton::clicked, this, [this] {
        if (actions_.rescan) actions_.rescan();
    });
    QObject::connect(quit_, &QAbstractButton::clicked, this, later(&Actions::quit));
    // The shortcuts run the same actions at once (a button's own shortcut would animate a click first).
    auto* settingsKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    QObject::connect(settingsKey, &QShortcut::activated, this, later(&Actions::openSettings));
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    QObject::connect(quitKey, &QShortcut::activated, this, later(&Actions::quit));
    settings_->setAccessibleDescription("Ctrl+,");
    quit_->setAccessibleDescription("Ctrl+Q");
}

}  // namespace halvane::ui
