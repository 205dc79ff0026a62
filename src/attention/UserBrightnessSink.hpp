#pragma once
// UserBrightnessSink: where a user's own brightness choice is reported so that the orchestrator takes it
// as the display's preferred level and keeps the display lit. The orchestration coordinator implements
// it (its notify operation for user-set brightness); components outside orchestration that change a
// level for the user (the brightness keys) depend only on this.
//
// Called on the main strand; returns at once (the implementation starts its own task), reports nothing
// back and cannot fail for its caller. It writes no hardware: the caller writes through the display
// manager itself.

#include "platform/DisplayServer.hpp"

namespace halvane::attention {

class UserBrightnessSink {
public:
    virtual ~UserBrightnessSink() = default;
    virtual void notifyUserSetBrightness(int level, platform::DisplayID display) = 0;
};

}  // namespace halvane::attention
