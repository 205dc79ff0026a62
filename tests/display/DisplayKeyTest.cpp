/*
 * Checks that `DisplayKey::stable` asks the display server afresh on each call, and which key it
 * builds for a panel with a UUID, a panel without one, an external monitor without one, and an
 * unknown display ID.
 */
#include <gtest/gtest.h>

#include "display/DisplayKey.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/VirtualRuntime.hpp"

using halvane::display::DisplayKey;
using halvane::platform::DisplayInfo;
using halvane::platform::sim::SimDisplayServer;

TEST(DisplayKey, AsksThePortOnEveryCall) {
    halvane::rt::VirtualRuntime runtime;
    SimDisplayServer server(runtime.mainStrand());

    DisplayInfo panel = SimDisplayServer::builtinPanel(1, {0, 0, 1440, 900});
    const std::string panelUuid = *panel.uuid;
    server.addDisplaySilently(panel);
    EXPECT_EQ(DisplayKey::stable(server, 1), panelUuid)
        << "a built-in panel with a UUID is keyed by the UUID";

    panel.uuid.reset();
    // Re-adding under the same ID replaces the report; the next key follows it at once.
    server.addDisplaySilently(panel);  // same ID, now without UUID
    EXPECT_EQ(DisplayKey::stable(server, 1), "builtin") << "no cache: the new report counts";

    DisplayInfo monitor = SimDisplayServer::externalMonitor(2, {1440, 0, 2560, 1440}, 41120, 0);
    monitor.uuid.reset();
    server.addDisplaySilently(monitor);
    // The numbers given to `externalMonitor` (41120 and 0) end the key. The server overload and
    // the `DisplayInfo` overload give the same text.
    EXPECT_EQ(DisplayKey::stable(server, 2), "vms-4268-41120-0");
    EXPECT_EQ(DisplayKey::stable(monitor), "vms-4268-41120-0");

    // An ID the server does not know still yields a key, with zero in every number field.
    EXPECT_EQ(DisplayKey::stable(server, 99), "vms-0-0-0") << "a display the port does not know";
}
