// The desktop under Qt: one QApplication on the xcb platform, whose event loop carries the main strand.
#include <QApplication>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/HostLoop.hpp"
#include "app/qt/QtApplicationLoop.hpp"
#include "platform/linux/X11Connection.hpp"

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

// Qt's xcb side ends the process with exit() when it finds its connection broken, on the main thread,
// right after saying so through its message handler: the program's end comes first, from that handler.
class QtConnectionWatch {
public:
    QtConnectionWatch(QApplication& application, const std::string& displayName, DisplayLoss& loss) : loss_(loss) {
        // Ours back in force over the Xlib handlers Qt installed (its I/O error handler ends the process
        // from whichever thread met the broken socket).
        platform::X11Connection::takeOverProcessHandlers();
        if (auto* x11 = application.nativeInterface<QNativeInterface::QX11Application>()) {
            display_ = x11->display();
            connection_ = x11->connection();
            platform::X11Connection::adoptDisplay(display_, displayName);
        }
        current_.store(this);
        previous_ = qInstallMessageHandler(&onMessage);
    }
    ~QtConnectionWatch() {
        qInstallMessageHandler(previous_);
        current_.store(nullptr);
        platform::X11Connection::forgetDisplay(display_);
    }
    QtConnectionWatch(const QtConnectionWatch&) = delete;
    QtConnectionWatch& operator=(const QtConnectionWatch&) = delete;

private:
    static void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QtConnectionWatch* self = current_.load();
        if (!self) return;
        if (self->previous_) self->previous_(type, context, message);
        if (!self->connection_ || xcb_connection_has_error(self->connection_) == 0) return;
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            self->loss_.end();
        } else {
            self->loss_.report();
        }
    }

    static inline std::atomic<QtConnectionWatch*> current_{nullptr};
    DisplayLoss& loss_;
    _XDisplay* display_ = nullptr;
    xcb_connection_t* connection_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

class QtHostLoop final : public HostLoop {
public:
    QtHostLoop(rt::RealRuntime& runtime, const std::string& displayName, DisplayLoss& loss)
        : arguments_(displayName),
          application_(arguments_.count(), arguments_.values()),
          watch_(application_, displayName, loss),
          loop_(runtime) {}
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
    QtConnectionWatch watch_;
    QtApplicationLoop loop_;  // goes before the application
};

}  // namespace

std::unique_ptr<HostLoop> desktopHostLoop(rt::RealRuntime& runtime, const std::string& displayName,
                                          DisplayLoss& loss) {
    return std::make_unique<QtHostLoop>(runtime, displayName, loss);
}

}  // namespace halvane::app
