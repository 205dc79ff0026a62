#pragma once
// The running application behind a process ID, as far as the process itself tells: its identity by the
// window-server port's rule 3 (the executable's file name, lower-cased; see applicationIdentity()) and
// its short command name. nullopt when no such process runs or it is not ours to read (/proc/<pid> of
// another user's or a sandboxed process).

#include <optional>

#include "platform/WindowServer.hpp"

namespace halvane::platform {

std::optional<ApplicationRecord> runningApplication(ProcessID pid);

}  // namespace halvane::platform
