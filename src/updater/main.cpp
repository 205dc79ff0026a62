// HalvaneUpdater: installs a prepared update after the program has quit. Started by the program with the
// command line described in UpdaterArgs.hpp; see UpdaterFlow.hpp for what it does and docs/bundle.md for the
// bundle it works on.
#include <string>
#include <vector>

#include "updater/UpdaterFlow.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    halvane::updater::UpdaterEnvironment env;
    env.tools.imageTool = halvane::updater::imageToolBesideSelf();
    return halvane::updater::runUpdater(args, env);
}
