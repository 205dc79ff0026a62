/*
 * Converts head-tracker datagrams of six little-endian doubles into an attitude in radians, and
 * back. Parsing rejects wrong sizes, non-finite values and out-of-range angles before it converts
 * units and signs.
 */
#include "platform/linux/HeadTrackerDatagram.hpp"

#include <bit>
#include <cmath>
#include <numbers>

namespace halvane::platform {

namespace {

double readLittleEndianDouble(const std::uint8_t* p) {
    std::uint64_t bits = 0;
    // Bytes are assembled from byte 7 down, so byte 0 ends up least significant on any host byte
    // order.
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
    return std::bit_cast<double>(bits);
}

void writeLittleEndianDouble(double value, std::uint8_t* p) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        p[i] = static_cast<std::uint8_t>(bits & 0xFF);
        bits >>= 8;
    }
}

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;

}  // namespace

std::optional<HeadMotionAttitude> parseHeadTrackerDatagram(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kHeadTrackerDatagramSize) return std::nullopt;
    double values[6];
    for (int i = 0; i < 6; ++i) {
        values[i] = readLittleEndianDouble(bytes.data() + 8 * i);
        // The position values are only checked to be finite; they are never used.
        if (!std::isfinite(values[i])) return std::nullopt;
    }
    // Only the three angles, at indices 3 to 5, are range-checked.
    for (int i = 3; i < 6; ++i) {
        if (std::fabs(values[i]) > kHeadTrackerMaxAngleDegrees) return std::nullopt;
    }
    // Example: a yaw of 90 degrees gives 90 x pi/180, about 1.5708 radians.
    return HeadMotionAttitude{kHeadTrackerYawSign * values[3] * kRadiansPerDegree,
                              kHeadTrackerPitchSign * values[4] * kRadiansPerDegree,
                              kHeadTrackerRollSign * values[5] * kRadiansPerDegree};
}

std::array<std::uint8_t, kHeadTrackerDatagramSize> encodeHeadTrackerDatagram(double x, double y, double z,
                                                                             double yawDegrees,
                                                                             double pitchDegrees,
                                                                             double rollDegrees) {
    std::array<std::uint8_t, kHeadTrackerDatagramSize> out{};
    const double values[6] = {x, y, z, yawDegrees, pitchDegrees, rollDegrees};
    for (int i = 0; i < 6; ++i) writeLittleEndianDouble(values[i], out.data() + 8 * i);
    return out;
}

}  // namespace halvane::platform
