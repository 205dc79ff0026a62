#pragma once
// QtMainLoop: the Qt event loop of the application carries the real runtime's main loop. Jobs posted to
// the main strand (and to every strand without a thread of its own) and timers then run on the Qt main
// thread between Qt's own events, in the same order and with the same rules as under RealRuntime::run():
// a program with Qt widgets (overlay windows, the user interface) runs its system code and its widgets on
// one thread. Programs and tests without Qt keep RealRuntime::run().
//
//   QApplication app(argc, argv);
//   rt::RealRuntime runtime;
//   platform::QtMainLoop loop(runtime);
//   ... build and start the services ...
//   return app.exec();                 // end it with QCoreApplication::exit(), not runtime.quit()
//
// Make it on the Qt main thread once the QCoreApplication exists; destroy it there, before the runtime.
// While it lives it is the runtime's only host loop (do not call run() meanwhile).

#include <QObject>
#include <QTimer>

#include <atomic>

#include "runtime/RealRuntime.hpp"

namespace halvane::platform {

class QtMainLoop {
public:
    explicit QtMainLoop(rt::RealRuntime& runtime);
    ~QtMainLoop();
    QtMainLoop(const QtMainLoop&) = delete;
    QtMainLoop& operator=(const QtMainLoop&) = delete;

private:
    void requestDrain();  // any thread
    void drain();         // Qt main thread

    rt::RealRuntime& runtime_;
    QObject context_;  // receives the queued drains; pending ones are dropped with it
    QTimer timer_;     // the next timer deadline
    std::atomic<bool> drainQueued_{false};
};

}  // namespace halvane::platform
