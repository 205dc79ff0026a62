#pragma once
// MinimalPopover: a plain stand-in for the popover, for the tests of the tray icon, the instance channel
// and the quit path, which need a presenter and none of the popover's services. A frameless, always-on-top tool window (no
// task-bar entry) with the kit's backdrop, the title and two controls: "Settings" (Ctrl+,) and "Quit"
// (Ctrl+Q). Escape hides it. It is placed under or above the tray icon when its geometry is known, else at
// the pointer, inside the available geometry of that screen.
//
// Threads: the Qt main thread.

#include <memory>

#include "ui/PopoverPresenter.hpp"

class QWidget;

namespace halvane::app {

class MinimalPopover final : public ui::PopoverPresenter {
public:
    static constexpr int kWidth = 380;

    explicit MinimalPopover(ui::PopoverActions actions);
    ~MinimalPopover() override;

    void toggle(std::optional<QRect> anchor) override;
    void showAtPointer() override;
    void hide() override;
    bool isShown() const override;

    // The window (built once, kept between showings).
    QWidget* window() const;

private:
    void showAt(std::optional<QRect> anchor);

    ui::PopoverActions actions_;
    std::unique_ptr<QWidget> window_;
};

// Where a window of `size` goes: centred under `anchor` when it fits below it, else above it; without an
// anchor, its top-left corner at `pointer`; then moved inside `available`.
QRect popoverFrame(QSize size, std::optional<QRect> anchor, QPoint pointer, QRect available);

}  // namespace halvane::app
