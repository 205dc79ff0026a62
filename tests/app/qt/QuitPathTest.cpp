// The program's quit on Qt's loop: the orderly quit runs and the loop ends with the windows as they are.
// Qt's own quit() would close every window first, running close handlers as if the user had closed them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include "app/Quitter.hpp"
#include "app/qt/support/MinimalPopover.hpp"
#include "app/qt/QtApplicationLoop.hpp"
#include "runtime/RealRuntime.hpp"
#include "ui/SettingsWindowHost.hpp"

namespace halvane::app {
namespace {

// Counts the close events that reach any widget.
class CloseCounter final : public QObject {
public:
    CloseCounter() { qApp->installEventFilter(this); }
    ~CloseCounter() override { qApp->removeEventFilter(this); }
    int closes = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && watched->isWidgetType()) ++closes;
        return false;
    }
};

TEST(QuitPath, QuittingWithThePopoverAndTheSettingsWindowOpenClosesNoWindow) {
    rt::RealRuntime runtime;
    {
        QtApplicationLoop loop(runtime);
        int willTerminate = 0;
        Quitter quitter(runtime, loop, [&willTerminate]() -> rt::Task<void> {
            ++willTerminate;
            co_return;
        });
        MinimalPopover popover({.openSettings = {}, .quit = [&quitter] { quitter.request(); }});
        ui::SettingsWindowHost settings([](std::chrono::milliseconds, std::function<void()>) {}, QString());
        popover.showAtPointer();
        settings.open();
        ASSERT_TRUE(popover.isShown());
        ASSERT_TRUE(settings.isShown());

        CloseCounter counter;
        // The popover's Quit, once the loop runs.
        runtime.mainStrand().post([&popover] {
            for (QObject* child : popover.window()->children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (widget && widget->accessibleName() == QStringLiteral("Quit")) {
                    QMetaObject::invokeMethod(widget, "click");
                }
            }
        });
        quitter.run();
        EXPECT_EQ(willTerminate, 1) << "the orderly quit ran";
        EXPECT_EQ(counter.closes, 0) << "no close handler ran on the way out";
        EXPECT_TRUE(popover.isShown());
        EXPECT_TRUE(settings.isShown());
        EXPECT_FALSE(QApplication::quitOnLastWindowClosed()) << "closing a window never ends the program";
        popover.hide();
        settings.close();
    }
    runtime.shutdown();
}

}  // namespace
}  // namespace halvane::app
