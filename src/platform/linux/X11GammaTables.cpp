/*
 * Reads and writes the gamma ramps of a display's CRTCs through RandR, on an X connection of its
 * own opened to the display server's display. The display server supplies only which CRTCs show a
 * display; each call then locks the connection, traps X errors and converts between the hardware's
 * 16-bit ramps and float tables in [0, 1]. Ramps and tables of different lengths are matched by
 * linear resampling, so a caller may read fewer entries than the hardware has, or write a table of
 * another length.
 */
#include "platform/linux/X11GammaTables.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>

namespace halvane::platform {

namespace {

// A ramp entry of 65535 stands for 1.0.
constexpr double kFullScale = 65535.0;

// Value at fractional position `position` of a channel, by linear interpolation.
template <class T>
double sample(std::span<const T> values, double position) {
    // Reached only with at least two values; a position at or past the last index yields the last
    // value, e.g. position 255 in a 256-entry ramp.
    const std::size_t last = values.size() - 1;
    const auto index = static_cast<std::size_t>(std::floor(position));
    if (index >= last) return static_cast<double>(values[last]);
    const double fraction = position - static_cast<double>(index);
    const double a = static_cast<double>(values[index]);
    const double b = static_cast<double>(values[index + 1]);
    return a + (b - a) * fraction;
}

// Value for index j of a `size`-entry table, with both ends of `values` lined up: from 256 values
// to 1024 entries, j = 512 lands at 512 × 255 / 1023 ≈ 127.62, between values 127 and 128, and j =
// 1023 at 255. `values` must not be empty.
template <class T>
double resampled(std::span<const T> values, std::size_t j, std::size_t size) {
    if (values.size() == size) return static_cast<double>(values[j]);
    // With a single entry on either side there is no span to stretch, so the first value is used.
    if (size < 2 || values.size() < 2) return static_cast<double>(values[0]);
    const double position = static_cast<double>(j) * static_cast<double>(values.size() - 1) /
                            static_cast<double>(size - 1);
    return sample(values, position);
}

}  // namespace

std::vector<float> X11GammaTables::fromHardware(std::span<const std::uint16_t> ramp, std::size_t entries) {
    std::vector<float> out;
    if (ramp.empty()) return out;
    out.reserve(entries);
    for (std::size_t j = 0; j < entries; ++j) {
        out.push_back(static_cast<float>(resampled(ramp, j, entries) / kFullScale));
    }
    return out;
}

std::vector<std::uint16_t> X11GammaTables::toHardware(std::span<const float> channel, std::size_t size) {
    std::vector<std::uint16_t> out;
    if (channel.empty()) return out;
    out.reserve(size);
    for (std::size_t j = 0; j < size; ++j) {
        // Clamping keeps out-of-range input from wrapping the 16-bit value; lround rounds 0.5 ×
        // 65535 up to 32768.
        const double x = std::clamp(resampled(channel, j, size), 0.0, 1.0);
        out.push_back(static_cast<std::uint16_t>(std::lround(x * kFullScale)));
    }
    return out;
}

std::unique_ptr<X11GammaTables> X11GammaTables::open(std::shared_ptr<const X11DisplayServer> displays,
                                                     std::string* error) {
    if (!displays) {
        if (error) *error = "no display server";
        return nullptr;
    }
    std::unique_ptr<X11Connection> connection = X11Connection::open(displays->displayName(), error);
    if (!connection) return nullptr;
    return std::unique_ptr<X11GammaTables>(new X11GammaTables(std::move(displays), std::move(connection)));
}

X11GammaTables::X11GammaTables(std::shared_ptr<const X11DisplayServer> displays,
                               std::unique_ptr<X11Connection> connection)
    : displays_(std::move(displays)), connection_(std::move(connection)) {}

GammaTables::ReadResult X11GammaTables::read(DisplayID display, std::size_t capacity) {
    const std::optional<std::vector<std::uint64_t>> crtcs = displays_->crtcsOf(display);
    if (!crtcs) return {GammaError::unknownDisplay, {}};
    // An unknown display is reported before a bad capacity, and both before a display that no CRTC
    // shows.
    if (capacity < GammaTable::kMinEntries) return {GammaError::illegalArgument, {}};
    if (crtcs->empty()) return {GammaError::unsupported, {}};

    auto lock = connection_->lock();
    if (connection_->isLost()) return {GammaError::failure, {}};
    Display* x = connection_->display();
    // Only the first CRTC is read, while write sets every CRTC of the display.
    const RRCrtc crtc = crtcs->front();
    X11Connection::ErrorTrap trap(*connection_);
    const int size = XRRGetCrtcGammaSize(x, crtc);
    if (!trap.clean()) return {GammaError::failure, {}};
    if (size < static_cast<int>(GammaTable::kMinEntries)) return {GammaError::unsupported, {}};

    XRRCrtcGamma* gamma = XRRGetCrtcGamma(x, crtc);
    // A ramp whose length differs from the size just queried counts as a failure.
    if (!gamma || !trap.clean() || gamma->size != size) {
        if (gamma) XRRFreeGamma(gamma);
        return {GammaError::failure, {}};
    }
    const auto n = static_cast<std::size_t>(size);
    // The result is never longer than the hardware ramp: a 1024-entry ramp read with capacity 256
    // gives 256 entries sampled across the whole ramp.
    const std::size_t entries = std::min({n, capacity, GammaTable::kMaxEntries});
    ReadResult result;
    result.table.red = fromHardware({gamma->red, n}, entries);
    result.table.green = fromHardware({gamma->green, n}, entries);
    result.table.blue = fromHardware({gamma->blue, n}, entries);
    XRRFreeGamma(gamma);
    return result;
}

GammaError X11GammaTables::write(DisplayID display, const GammaTable& table) {
    const std::optional<std::vector<std::uint64_t>> crtcs = displays_->crtcsOf(display);
    if (!crtcs) return GammaError::unknownDisplay;
    if (!table.isWellFormed()) return GammaError::illegalArgument;
    if (crtcs->empty()) return GammaError::unsupported;

    auto lock = connection_->lock();
    if (connection_->isLost()) return GammaError::failure;
    Display* x = connection_->display();
    X11Connection::ErrorTrap trap(*connection_);
    for (const std::uint64_t crtc : *crtcs) {
        const int size = XRRGetCrtcGammaSize(x, crtc);
        if (!trap.clean()) return GammaError::failure;
        // Each CRTC gets the table resampled to its own ramp length.
        if (size < static_cast<int>(GammaTable::kMinEntries)) return GammaError::unsupported;
        XRRCrtcGamma* gamma = XRRAllocGamma(size);
        if (!gamma) return GammaError::failure;
        const auto n = static_cast<std::size_t>(size);
        const std::vector<std::uint16_t> red = toHardware(table.red, n);
        const std::vector<std::uint16_t> green = toHardware(table.green, n);
        const std::vector<std::uint16_t> blue = toHardware(table.blue, n);
        std::copy(red.begin(), red.end(), gamma->red);
        std::copy(green.begin(), green.end(), gamma->green);
        std::copy(blue.begin(), blue.end(), gamma->blue);
        XRRSetCrtcGamma(x, crtc, gamma);
        XRRFreeGamma(gamma);
    }
    // The trap's final check covers the set requests.
    return trap.check() ? GammaError::none : GammaError::failure;
}

}  // namespace halvane::platform
