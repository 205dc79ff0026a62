#pragma once
// QtApplicationLoop: the host loop on a QApplication that already exists: Qt's event loop carries the
// runtime's main strand (platform::QtMainLoop), with overlay windows, alert boxes and the program's windows
// (UiHost with the minimal popover). The desktop's host loop makes the application and then this; tests
// make it on their own application.
//
// quit() ends Qt's loop as it stands: it never closes windows the way a user would (Qt's own quit() does,
// running every close handler first).
//
// Threads: the Qt main thread; make it after the QApplication, destroy it before.

#include <memory>

#include "app/HostLoop.hpp"
#include "platform/linux/QtMainLoop.hpp"

namespace halvane::app {

class QtApplicationLoop final : public HostLoop {
public:
    explicit QtApplicationLoop(rt::RealRuntime& runtime);
    ~QtApplicationLoop() override;

    void run() override;
    void quit() override;
    std::shared_ptr<platform::OverlaySurface::Factory> overlays() const override { return overlays_; }
    std::shared_ptr<platform::Alerts> alerts() const override { return alerts_; }
    std::unique_ptr<Interface> makeInterface(const InterfaceContext& context) override;

private:
    platform::QtMainLoop loop_;
    std::shared_ptr<platform::OverlaySurface::Factory> overlays_;
    std::shared_ptr<platform::Alerts> alerts_;
};

}  // namespace halvane::app
