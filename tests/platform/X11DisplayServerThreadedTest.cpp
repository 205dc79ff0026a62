// The X11 display and gamma backends used from several threads at once, as the program does (main strand,
// DDC controller thread, the reader thread), while the layout changes under them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/X11Connection.hpp"
#include "platform/linux/X11DisplayServer.hpp"
#include "platform/linux/X11GammaTables.hpp"
#include "support/XvfbServer.hpp"
#include "runtime/VirtualRuntime.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

using namespace halvane;
using platform::GammaError;
using platform::GammaTable;

// Starts a private Xvfb and opens the display server on the runtime's main strand, a gamma backend
// over that server, and a separate control connection. Three threads loop over the display queries
// and one thread loops reading and writing gamma tables, while the main thread switches the
// output's mode six times. After each switch it runs posted work and waits until the first active
// display reports the new width. The workers stop on `done` and are joined, and any unexpected
// gamma read error fails the test.
TEST(X11DisplayServerThreaded, QueriesAndGammaCallsFromManyThreadsWhileTheLayoutChanges) {
    std::string error;
    auto xvfb = fakes::XvfbServer::start(&error);
    ASSERT_TRUE(xvfb) << error;
    rt::VirtualRuntime runtime;
    auto server = platform::X11DisplayServer::open(runtime.mainStrand(), xvfb->displayName(), &error);
    ASSERT_TRUE(server) << error;
    auto gamma = platform::X11GammaTables::open(server, &error);
    ASSERT_TRUE(gamma) << error;
    auto control = platform::X11Connection::open(xvfb->displayName());
    ASSERT_TRUE(control);

    // `done` is the stop flag polled by every worker loop; `gammaFailures` is bumped by the gamma
    // thread and read on the main thread once the workers are joined.
    std::atomic<bool> done{false};
    std::atomic<int> gammaFailures{0};
    std::vector<std::thread> threads;
    // Stops and joins the threads however the test ends: a failed assertion returns early.
    struct Joiner {
        std::atomic<bool>& done;
        std::vector<std::thread>& threads;
        ~Joiner() {
            done = true;
            for (auto& thread : threads) {
                if (thread.joinable()) thread.join();
            }
        }
    } joiner{done, threads};
    // Three query threads share one server object and throw every answer away, so only a crash or
    // a fault in the server's own locking can fail this part.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            while (!done.load()) {
                for (auto id : server->onlineDisplays()) {
                    (void)server->display(id);
                    (void)server->crtcsOf(id);
                }
                (void)server->mainDisplay();
                (void)server->pointerLocation();
            }
        });
    }
    // Reads 256-entry tables and writes an identity table back for every active display, so the
    // ramps never drift whatever order the reads and writes land in.
    threads.emplace_back([&] {
        while (!done.load()) {
            for (auto id : server->activeDisplays()) {
                const auto read = gamma->read(id, 256);
                // A display may go while it is being read; anything but those answers is a fault.
                if (read.error != GammaError::none && read.error != GammaError::unknownDisplay &&
                    read.error != GammaError::unsupported) {
                    // Counted rather than asserted in this thread; the single check is made after
                    // the join.
                    ++gammaFailures;
                }
                (void)gamma->write(id, GammaTable::identity(256));
            }
        }
    });

    // Switch between two sizes a few times, each time until the display list shows it.
    Display* x = control->display();
    for (int round = 0; round < 6; ++round) {
        // Even rounds use 1280x720 and odd rounds use 1920x1080, so consecutive rounds always
        // differ in width and each wait below needs a real change to end.
        const unsigned width = round % 2 == 0 ? 1280 : 1920;
        const unsigned height = round % 2 == 0 ? 720 : 1080;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, control->rootWindow());
        RROutput output = resources->outputs[0];
        // The round number makes each created mode name distinct: "1280x720-0", "1920x1080-1",
        // "1280x720-2", and so on.
        std::string name = std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(round);
        XRRModeInfo info{};
        info.width = width;
        info.height = height;
        info.dotClock = 74250000;
        // Totals add blanking to the visible size, for example 1280x720 gives hTotal 1380 and
        // vTotal 750.
        info.hTotal = width + 100;
        info.vTotal = height + 30;
        info.name = name.data();
        info.nameLength = static_cast<unsigned>(name.size());
        const RRMode mode = XRRCreateMode(x, control->rootWindow(), &info);
        XRRAddOutputMode(x, output, mode);
        const Status status =
            XRRSetCrtcConfig(x, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1);
        // Freed before the assertion, so a failed set returns early without holding the resources.
        XRRFreeScreenResources(resources);
        ASSERT_EQ(status, RRSetConfigSuccess);
        // Waits until Xvfb has processed the requests, so the new mode exists before the wait loop
        // starts.
        XSync(x, False);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // Read before running posted work, so a refresh that arrives between the check and the
            // wait still ends the wait at once.
            const std::uint64_t seen = server->refreshCount();
            runtime.runUntilIdle();
            const auto ids = server->activeDisplays();
            if (!ids.empty() && server->display(ids.front())->bounds.width == width) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "round " << round;
            server->waitForRefreshAfter(seen, std::chrono::seconds(10));
        }
    }
    // Joined here so the count is final; the Joiner then finds no joinable thread.
    done = true;
    for (auto& thread : threads) thread.join();
    // Delivers what the reader posted during the last round on the main strand before the final
    // check.
    runtime.runUntilIdle();
    EXPECT_EQ(gammaFailures.load(), 0);
}
