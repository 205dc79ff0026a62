// The desktop under Qt: one QApplication on the xcb platform, whose event loop carries the main strand.
#include <QApplication>

#include <string>
#include <vector>

#include "app/HostLoop.hpp"
#include "platform/linux/QtAlerts.hpp"
#include "platform/linux/QtMainLoop.hpp"
#include "platform/linux/QtOverlaySurface.hpp"

namespace halvane::app {

namespace {

// The command line Qt is given (it keeps references to it for the life of the application). The overlay
// windows are X11 windows (override-redirect, with an input shape): Qt must speak X11 to the display the
// other backends use, whatever platform the session would give it.
class QtArguments {
public:
    explicit QtArguments(const std::string& displayName)
        : strings_{"halvane", "-platform", "xcb", "-display", displayName} {
        for (std::string& s : strings_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
        count_ = static_cast<int>(strings_.size());
    }
    int& count() { return count_; }
    char** values() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
    int count_ = 0;
};

class QtHostLoop final : public HostLoop {
public:
    QtHostLoop(rt::RealRuntime& runtime, const std::string& displayName)
        : arguments_(displayName), application_(arguments_.count(), arguments_.values()), loop_(runtime) {
        // The program lives in the background: closing its last window (an alert box) does not end it.
        QApplication::setQuitOnLastWindowClosed(false);
        overlays_ = std::make_shared<platform::QtOverlaySurfaceFactory>();
        alerts_ = std::make_shared<platform::QtAlerts>();
    }
    void run() override { QApplication::exec(); }
    void quit() override { QCoreApplication::quit(); }
    std::shared_ptr<platform::OverlaySurface::Factory> overlays() const override { return overlays_; }
    std::shared_ptr<platform::Alerts> alerts() const override { return alerts_; }

private:
    QtArguments arguments_;
    QApplication application_;
    platform::QtMainLoop loop_;  // goes before the application
    std::shared_ptr<platform::OverlaySurface::Factory> overlays_;
    std::shared_ptr<platform::Alerts> alerts_;
};

}  // namespace

std::unique_ptr<HostLoop> desktopHostLoop(rt::RealRuntime& runtime, const std::string& displayName) {
    return std::make_unique<QtHostLoop>(runtime, displayName);
}

}  // namespace halvane::app
