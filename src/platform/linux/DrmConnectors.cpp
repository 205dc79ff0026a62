/*
 * Ties each online display of the display server to at most one kernel DRM connector under
 * /sys/class/drm. connectors() lists the "cardN-<name>" entries with their edid files.
 * kernelNames() turns an X output name into the kernel names it may stand for. matchWithEvidence()
 * compares EDID base blocks first and falls back to those names. onlineDisplayConnectors() matches
 * every display against one shared listing, then settles connectors that several displays claim.
 * Nothing is kept between calls.
 */
#include "platform/linux/DrmConnectors.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <utility>

#include "platform/Edid.hpp"

namespace halvane::platform {

namespace {

constexpr std::string_view kDrmClass = "/sys/class/drm/";
// A file longer than 256 EDID blocks is taken as no EDID at all: readBinary() returns it empty.
constexpr std::size_t kMaxEdidBytes = 256 * Edid::kBlockSize;

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "card0-HDMI-A-1" -> "HDMI-A-1"; nullopt for other entries ("card0", "renderD128", "version").
std::optional<std::string> connectorName(std::string_view entry) {
    if (!entry.starts_with("card")) return std::nullopt;
    const auto dash = entry.find('-');
    // The text between "card" and the first dash must be the card number, and something must
    // follow the dash: "card0-DP-1" gives "DP-1", while "card0", "card0-" and "cardX-DP-1" give
    // nothing.
    if (dash == std::string_view::npos || dash + 1 >= entry.size() || !isDigits(entry.substr(4, dash - 4))) {
        return std::nullopt;
    }
    return std::string(entry.substr(dash + 1));
}

// The whole binary file (EDIDs are binary: no trimming), at most kMaxEdidBytes; empty when unreadable.
std::vector<std::uint8_t> readBinary(const std::filesystem::path& path) {
    std::vector<std::uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return bytes;
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        // An interrupted read is retried. End of file or any other error ends the loop and keeps
        // what was read.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + n);
        // An oversized file is emptied instead of cut short, so a partial EDID is never compared.
        if (bytes.size() > kMaxEdidBytes) {
            bytes.clear();  // not an EDID
            break;
        }
    }
    ::close(fd);
    return bytes;
}

// The 128-byte base block of a valid EDID, or nullopt.
std::optional<std::vector<std::uint8_t>> baseBlock(const std::vector<std::uint8_t>& edid) {
    if (!Edid::parse(edid)) return std::nullopt;
    // Only the base block is kept, so two connectors showing one monitor still compare equal when
    // their extension blocks differ.
    return std::vector<std::uint8_t>(edid.begin(), edid.begin() + Edid::kBlockSize);
}

// X driver connector type names and the kernel's names for the same connectors.
struct TypeAlias {
    std::string_view x;
    // Unused slots stay empty string_views, which kernelNames() skips.
    std::array<std::string_view, 3> kernel;
};
// Keyed by the X driver's type name. Plain "DVI" stands for all three kernel DVI kinds.
constexpr std::array<TypeAlias, 20> kTypeAliases{{
    {"HDMI", {"HDMI-A"}},  {"HDMI-A", {"HDMI-A"}},
    {"HDMI-B", {"HDMI-B"}}, {"DP", {"DP"}},
    {"eDP", {"eDP"}},      {"VGA", {"VGA"}},
    {"LVDS", {"LVDS"}},    {"DSI", {"DSI"}},
    {"DPI", {"DPI"}},      {"DVI", {"DVI-I", "DVI-D", "DVI-A"}},
    {"DVI-I", {"DVI-I"}},  {"DVI-D", {"DVI-D"}},
    {"DVI-A", {"DVI-A"}},  {"None", {"Unknown"}},
    {"Virtual", {"Virtual"}}, {"VIRTUAL", {"Virtual"}},
    {"TV", {"TV"}},        {"Composite", {"Composite"}},
    {"SVIDEO", {"SVIDEO"}}, {"Component", {"Component"}},
}};

}  // namespace

DrmConnectors::DrmConnectors(std::shared_ptr<const DisplayServer> displays, SysfsRoot root)
    : displays_(std::move(displays)), root_(std::move(root)) {}

std::vector<std::string> DrmConnectors::kernelNames(std::string_view outputName) {
    std::vector<std::string> names;
    if (outputName.empty()) return names;
    // The name itself always comes first, so a driver that already uses kernel names matches
    // directly.
    names.emplace_back(outputName);

    // "<type>-<n>" or "<type><n>"
    std::size_t digits = outputName.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(outputName[digits - 1]))) --digits;
    // A name with no trailing number ("eDP") or only digits has no type to translate: only the
    // name itself is returned.
    if (digits == outputName.size() || digits == 0) return names;
    const std::string_view number = outputName.substr(digits);
    std::string_view type = outputName.substr(0, digits);
    // Both "HDMI-1" and "HDMI1" give the type "HDMI" with number "1", so both yield "HDMI-A-1".
    if (type.ends_with('-')) type.remove_suffix(1);
    for (const TypeAlias& alias : kTypeAliases) {
        if (alias.x != type) continue;
        for (std::string_view kernel : alias.kernel) {
            if (kernel.empty()) continue;
            std::string name = std::string(kernel) + "-" + std::string(number);
            // The duplicate check keeps "HDMI-A-1" from appearing twice: it is both the input name
            // and its own translation.
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    }
    return names;
}

std::vector<DrmConnectors::Connector> DrmConnectors::connectors() const {
    std::vector<Connector> out;
    for (const std::string& entry : root_.list(kDrmClass)) {
        std::optional<std::string> name = connectorName(entry);
        if (!name) continue;
        Connector connector;
        connector.entry = entry;
        connector.name = std::move(*name);
        // A connector without a readable edid file is still listed, with an empty EDID.
        connector.edid = readBinary(root_.path(std::string(kDrmClass) + entry + "/edid"));
        out.push_back(std::move(connector));
    }
    return out;
}

DrmConnectors::Match DrmConnectors::matchWithEvidence(const DisplayInfo& info,
                                                     const std::vector<Connector>& connectors) {
    const std::vector<std::string> names = kernelNames(info.connector);
    auto named = [&](const Connector& c) { return std::find(names.begin(), names.end(), c.name) != names.end(); };
    // Anything other than exactly one candidate gives a Match with no entry.
    auto unique = [](const std::vector<const Connector*>& found, bool byEdid) -> Match {
        if (found.size() != 1) return {};
        return {found.front()->entry, byEdid};
    };

    const std::optional<std::vector<std::uint8_t>> edid = baseBlock(info.edid);
    if (edid) {
        std::vector<const Connector*> sameEdid;
        for (const Connector& c : connectors) {
            // An invalid connector EDID gives nullopt, which never equals the display's engaged
            // base block.
            if (baseBlock(c.edid) == edid) sameEdid.push_back(&c);
        }
        if (sameEdid.size() == 1) return {sameEdid.front()->entry, true};
        if (sameEdid.size() > 1) {
            std::vector<const Connector*> sameName;
            for (const Connector* c : sameEdid) {
                if (named(*c)) sameName.push_back(c);
            }
            // Twins not singled out by name give no match, and the name-only rule below is not
            // tried for them.
            return unique(sameName, true);
        }
    }

    // Reached when the display has no valid EDID, or when no connector carries it.
    std::vector<const Connector*> byName;
    for (const Connector& c : connectors) {
        if (!named(c)) continue;
        // A connector with no valid EDID stays a candidate, because it could still show this
        // display.
        if (edid && baseBlock(c.edid)) continue;  // it shows another monitor
        byName.push_back(&c);
    }
    return unique(byName, false);
}

std::optional<std::string> DrmConnectors::match(const DisplayInfo& info, const std::vector<Connector>& connectors) {
    return matchWithEvidence(info, connectors).entry;
}

std::vector<DisplayConnector> DrmConnectors::onlineDisplayConnectors() const {
    std::vector<DisplayConnector> out;
    // Without a display server there is nothing to match.
    if (!displays_) return out;
    // One sysfs listing serves every display, so all matches see the same state.
    const std::vector<Connector> all = connectors();
    std::vector<Match> matches;
    for (DisplayID id : displays_->onlineDisplays()) {
        const std::optional<DisplayInfo> info = displays_->display(id);
        if (!info) continue;  // gone meanwhile
        DisplayConnector entry;
        entry.displayID = id;
        entry.vendorNumber = info->vendorNumber;
        entry.modelNumber = info->modelNumber;
        // out and matches are pushed together, so index i of one belongs to index i of the other.
        out.push_back(std::move(entry));
        matches.push_back(matchWithEvidence(*info, all));
    }

    // One connector, one display: a connector that two displays claim would carry the DDC/CI commands of
    // both to one monitor. The claim by EDID wins over claims by name (the connector's own EDID says which
    // monitor it shows); claims of equal weight leave the connector to none of them.
    struct Claims {
        int byEdid = 0;
        int byName = 0;
    };
    // Claims are counted per connector entry and per kind of evidence.
    std::map<std::string, Claims> claims;
    for (const Match& m : matches) {
        if (m.entry) ++(m.byEdid ? claims[*m.entry].byEdid : claims[*m.entry].byName);
    }
    for (std::size_t i = 0; i < out.size(); ++i) {
        const Match& m = matches[i];
        if (!m.entry) continue;
        const Claims& c = claims[*m.entry];
        // An EDID claim wins only when it is the sole EDID claim, whatever name claims exist. A
        // name claim wins only when nothing else claims the connector. Example: display A by EDID
        // and display B by name on "card0-DP-1" gives byEdid 1 and byName 1, so A gets it and B
        // gets none.
        if (m.byEdid ? c.byEdid == 1 : c.byEdid == 0 && c.byName == 1) out[i].connector = *m.entry;
    }
    return out;
}

}  // namespace halvane::platform
