// The desktop under Qt: one QApplication on the xcb platform, whose event loop carries the main strand.
#include <QApplication>

#include <string>
#include <vector>

#include "app/HostLoop.hpp"
#include "app/qt/QtApplicationLoop.hpp"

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
        : arguments_(displayName), application_(arguments_.count(), arguments_.values()), loop_(runtime) {}
    void run() override { loop_.run(); }
    void quit() override { loop_.quit(); }
    std::shared_ptr<platform::OverlaySurface::Factory> overlays() const override { return loop_.overlays(); }
    std::shared_ptr<platform::Alerts> alerts() const override { return loop_.alerts(); }
    std::unique_ptr<Interface> makeInterface(const InterfaceContext& context) override {
        return loop_.makeInterface(context);
    }

private:
    QtArguments arguments_;
    QApplication application_;
    QtApplicationLoop loop_;  // goes before the application
};

}  // namespace

std::unique_ptr<HostLoop> desktopHostLoop(rt::RealRuntime& runtime, const std::string& displayName) {
    return std::make_unique<QtHostLoop>(runtime, displayName);
}

}  // namespace halvane::app
