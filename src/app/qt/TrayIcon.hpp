#pragma once
// TrayIcon: the program's status item, a QSystemTrayIcon (a StatusNotifierItem where the desktop hosts
// them, the XEmbed tray elsewhere) drawn with the kit's sun symbol, tooltip "Halvane". A left click
// toggles the popover (under the icon when the tray reports its geometry); the context menu offers
// "Open Halvane", "Settings…" and "Quit".
//
// The QSystemTrayIcon is made by create(), not before: the toolkit decides once, on the first icon, how to
// show it (see ui/models/TrayHostGate), so the owner calls create() when a host is there.
//
// The icon spins when Bluetooth audio starts (ui/models/IconSpin): while a spring moves, the pixmap is
// drawn again at most 30 times a second on the main strand's timer; a still icon keeps no timer.
//
// Threads: the Qt main thread, which carries the main strand.

#include <QIcon>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

#include "runtime/Runtime.hpp"
#include "runtime/Scheduler.hpp"
#include "ui/models/IconSpin.hpp"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace halvane::app {

class TrayIcon {
public:
    static constexpr int kPixmapSize = 64;  // drawn large; the tray scales it to its slot

    struct Handlers {
        std::function<void(std::optional<QRect> anchor)> toggle;  // left click
        std::function<void()> open;                               // "Open Halvane"
        std::function<void()> settings;                           // "Settings…"
        std::function<void()> quit;                               // "Quit"
    };

    TrayIcon(rt::Strand& mainStrand, Handlers handlers);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // Makes and shows the icon (once). Returns false when no tray can be hosted now (the icon is made all
    // the same: Qt shows it if a tray appears later).
    bool create();
    bool isCreated() const { return icon_ != nullptr; }
    QSystemTrayIcon* icon() const { return icon_.get(); }
    QMenu* menu() const { return menu_.get(); }

    // A value of the presence monitor's Bluetooth audio flag (may start a spin).
    void bluetoothAudioChanged(bool active);
    const ui::IconSpin& spin() const { return spin_; }
    bool isAnimating() const { return frames_.isActive(); }
    // How many times the pixmap was drawn (one per frame while spinning).
    int drawnFrames() const { return drawnFrames_; }

    // The sun, turned by `rotation` degrees clockwise and scaled by `scale` about its centre.
    static QIcon render(double rotation, double scale);

private:
    void frame();
    void redraw();

    rt::Strand& mainStrand_;
    Handlers handlers_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    ui::IconSpin spin_;
    rt::Timer frames_;
    rt::TimePoint lastFrame_{};
    int drawnFrames_ = 0;
};

}  // namespace halvane::app
