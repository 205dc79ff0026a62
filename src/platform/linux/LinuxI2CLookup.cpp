/*
 * Finds the I2C device for a display's DRM connector by reading sysfs below root_, and opens
 * channels through the injected Syscalls. onlineDisplays() gets the display list from
 * DisplayConnectors. channelFor() and accessDenied() turn a display's location into a device path
 * with busFor(). busFor() checks the name with drmConnectorName(), refuses built-in panels with
 * isInternalConnector(), then reads the connector's status, its ddc link and its children. The
 * display list and each location's answer, including "none", stay cached under cacheMutex_ until
 * invalidate() clears both.
 */
#include "platform/linux/LinuxI2CLookup.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <array>
#include <cctype>

#include "platform/linux/LinuxI2CChannel.hpp"

namespace halvane::platform {

namespace {

constexpr std::string_view kDrmClass = "/sys/class/drm/";
constexpr std::size_t kMaxConnectorName = 64;

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Only letters, digits and '-' pass, up to 64 characters, so a connector name cannot add a '/' or
// '..' to the sysfs path it is joined into.
bool isSafeName(std::string_view name) {
    return !name.empty() && name.size() <= kMaxConnectorName &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
}

// "card0-DP-1" -> "DP-1"; nullopt when there is no "cardN-" prefix.
std::optional<std::string_view> withoutCard(std::string_view name) {
    if (!name.starts_with("card")) return std::nullopt;
    const auto dash = name.find('-');
    // The name starts with "card", so any dash is at index 4 or later. "card-DP-1" leaves an empty
    // card number and "cardX-DP-1" a non-digit one, and both count as having no prefix.
    if (dash == std::string_view::npos || !isDigits(name.substr(4, dash - 4))) return std::nullopt;
    return name.substr(dash + 1);
}

// "i2c-5"
bool isBusName(std::string_view name) {
    // At most four digits may follow "i2c-" (8 characters in all): "i2c-12" passes, while "i2c-"
    // and "i2c-5a" do not.
    return name.starts_with("i2c-") && name.size() <= 8 && isDigits(name.substr(4));
}

}  // namespace

LinuxI2CLookup::LinuxI2CLookup(std::shared_ptr<const DisplayConnectors> connectors, SysfsRoot root,
                               std::shared_ptr<Syscalls> syscalls)
    : connectors_(std::move(connectors)), root_(std::move(root)), syscalls_(std::move(syscalls)) {}

bool LinuxI2CLookup::isInternalConnector(std::string_view connector) {
    // The kernel names connectors "card<N>-<type>-<n>[-<n>...]": the type comes right after the card
    // prefix, and the numbers after it may hold dashes of their own ("card0-eDP-1-2").
    if (auto bare = withoutCard(connector)) connector = *bare;
    const auto dash = connector.find('-');
    const std::string_view type = dash == std::string_view::npos ? connector : connector.substr(0, dash);
    // Only the type is compared, case-sensitively. "card0-eDP-1-2" gives "eDP" and is internal,
    // "HDMI-A-1" gives "HDMI" and is not, and a name with no dash is compared whole.
    constexpr std::array<std::string_view, 4> kInternal{"eDP", "LVDS", "DSI", "DPI"};
    return std::find(kInternal.begin(), kInternal.end(), type) != kInternal.end();
}

std::optional<std::string> LinuxI2CLookup::drmConnectorName(const SysfsRoot& root, std::string_view connector) {
    if (!isSafeName(connector)) return std::nullopt;
    const auto entries = root.list(kDrmClass);
    if (withoutCard(connector)) {
        if (std::find(entries.begin(), entries.end(), connector) == entries.end()) return std::nullopt;
        return std::string(connector);
    }
    std::optional<std::string> found;
    for (const auto& entry : entries) {
        auto bare = withoutCard(entry);
        if (!bare || *bare != connector) continue;
        // For example, "DP-1" with both card0-DP-1 and card1-DP-1 listed yields nullopt rather
        // than either card.
        if (found) return std::nullopt;  // the same name on two cards: ambiguous
        found = entry;
    }
    return found;
}

std::optional<std::string> LinuxI2CLookup::busFor(std::string_view connector) const {
    auto name = drmConnectorName(root_, connector);
    if (!name || isInternalConnector(*name)) return std::nullopt;
    const std::string dir = std::string(kDrmClass) + *name;
    if (root_.readText(dir + "/status") != "connected") return std::nullopt;

    // The ddc link's target is used only if it looks like "i2c-N". Otherwise the first child
    // directory named "i2c-N", in list order, is used.
    std::optional<std::string> bus = root_.linkTargetName(dir + "/ddc");
    if (!bus || !isBusName(*bus)) {
        bus.reset();
        for (const auto& child : root_.list(dir)) {
            if (isBusName(child) && root_.isDirectory(dir + "/" + child)) {
                bus = child;
                break;
            }
        }
    }
    if (!bus) return std::nullopt;
    return root_.path("/dev/" + *bus).string();
}

std::vector<I2CChannelLookup::Display> LinuxI2CLookup::onlineDisplays() {
    std::lock_guard lock(cacheMutex_);
    if (!displays_) {
        std::vector<Display> found;
        if (connectors_) {
            for (const auto& c : connectors_->onlineDisplayConnectors()) {
                if (c.connector.empty()) continue;
                found.push_back({c.displayID, c.connector, c.vendorNumber, c.modelNumber});
            }
        }
        displays_ = std::move(found);
    }
    return *displays_;
}

std::unique_ptr<I2CChannel> LinuxI2CLookup::channelFor(const Display& display) {
    std::optional<std::string> device;
    {
        std::lock_guard lock(cacheMutex_);
        auto it = devices_.find(display.location);
        // busFor runs while the mutex is held, so a location is looked up once even with
        // concurrent callers. A nullopt answer is cached too and is retried only after
        // invalidate().
        if (it == devices_.end()) it = devices_.emplace(display.location, busFor(display.location)).first;
        device = it->second;
    }
    if (!device) return nullptr;
    return std::make_unique<LinuxI2CChannel>(*device, syscalls_);
}

bool LinuxI2CLookup::accessDenied(const Display& display) {
    std::optional<std::string> device;
    {
        std::lock_guard lock(cacheMutex_);
        auto it = devices_.find(display.location);
        if (it == devices_.end()) it = devices_.emplace(display.location, busFor(display.location)).first;
        device = it->second;
    }
    if (!device) return false;
    const int fd = syscalls_->open(*device, O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        syscalls_->close(fd);
        return false;
    }
    // Permission errors and a missing device node count as denied; any other failure, like a
    // successful open, reports false.
    return fd == -EACCES || fd == -EPERM || fd == -ENOENT;
}

void LinuxI2CLookup::invalidate() {
    std::lock_guard lock(cacheMutex_);
    displays_.reset();
    devices_.clear();
}

}  // namespace halvane::platform
