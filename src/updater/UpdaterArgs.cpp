/*
 * Turns the helper's argument list into an UpdaterArgs. parseArgs pairs each "--name" with the
 * argument after it in a map, then requires all six names. It hands the pid text to parsePid,
 * which accepts only an optional sign and decimal digits within the int32 range.
 */
#include "updater/UpdaterArgs.hpp"

#include <limits>
#include <map>

namespace halvane::updater {

std::optional<std::int32_t> parsePid(const std::string& text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // An empty string or a lone sign has no digits, so it gives nothing.
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // The limit is max+1 (2147483648) so that "-2147483648" survives the loop; stopping here
        // also keeps long digit strings from overflowing the 64-bit value.
        if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    // For example, "+2147483648" passes the loop but is rejected here, while "-2147483648" becomes
    // the int32 minimum and is kept.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<UpdaterArgs> parseArgs(const std::vector<std::string>& argv) {
    if (argv.size() < 2) return std::nullopt;
    std::map<std::string, std::string> options;
    // Pairs start at index 1, after the program path; an odd number of remaining arguments leaves
    // a name without a value and fails below.
    for (std::size_t i = 1; i < argv.size(); i += 2) {
        const std::string& name = argv[i];
        if (name.rfind("--", 0) != 0) return std::nullopt;
        if (i + 1 >= argv.size()) return std::nullopt;
        // substr(2) drops the "--"; a repeated name overwrites, so its last value wins.
        options[name.substr(2)] = argv[i + 1];
    }
    UpdaterArgs args;
    const char* required[] = {"parent-pid", "mounted-app", "install-path", "dmg", "mount-point", "log"};
    for (const char* key : required) {
        if (!options.count(key)) return std::nullopt;
    }
    const auto pid = parsePid(options["parent-pid"]);
    if (!pid) return std::nullopt;
    args.parentPid = *pid;
    args.mountedApp = options["mounted-app"];
    args.installPath = options["install-path"];
    args.dmgPath = options["dmg"];
    args.mountPoint = options["mount-point"];
    args.logPath = options["log"];
    return args;
}

}  // namespace halvane::updater
