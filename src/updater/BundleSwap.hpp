#pragma once
// Replacing the installed bundle so that a complete, sealed program stays at the install path whatever
// moment the helper dies at (a logout kills it, and install-on-quit runs at logout):
//
//  1. Recover from an interrupted earlier run: a missing install path is restored from "<target>.old";
//     an "<target>.old" beside a complete (sealed) install is deleted, never otherwise.
//  2. Copy the new bundle into the staging folder "<target>.new" beside the target (what a half-done copy
//     left there before is deleted first), then check its seal there, anchored to the key given (the
//     installed bundle's; without one nothing is installed), and that it holds its executable program
//     and its image tool as executable files.
//  3. Exchange staging and target in one step (renameat2 RENAME_EXCHANGE); where the file system cannot,
//     move the target to "<target>.old" and the staging folder into its place, moving it back if that fails.
//  4. Delete the old copy.
//
// Every failure is logged; a failed swap leaves the installed bundle as it was. The caller holds the swap
// lock (SwapLock.hpp): the staging and backup folders are shared by every helper of the target.

#include <functional>
#include <optional>
#include <string>

#include "updater/ToolRunner.hpp"

namespace halvane::updater {

class Logger;

// The moments a test can stop the swap at (to kill the process there).
enum class SwapStep { locked, copyStarting, copied, movedAside, exchanged, oldDeleting };

struct SwapOptions {
    UpdaterTools tools;
    // The seal key (hex) the staged copy must carry; empty: nothing is installed.
    std::string anchorKey;
    // Use the two-rename fallback even where the exchange works.
    bool forceTwoRenames = false;
    std::function<void(SwapStep)> onStep;
};

bool swapBundle(const std::string& source, const std::string& target, Logger& logger, const SwapOptions& options);

// Step 1 alone: restores a missing target from "<target>.old", deletes "<target>.old" beside a complete one.
void recoverInterruptedSwap(const std::string& target, Logger& logger);

// The first part a runnable bundle lacks: its executable (Contents/MacOS/<CFBundleExecutable>) or its image
// tool, each a regular file (not a link) executable by its owner; empty when it has both.
std::string missingRunnablePart(const std::string& bundle);

std::string backupPath(const std::string& target);
std::string stagingPath(const std::string& target);

}  // namespace halvane::updater
