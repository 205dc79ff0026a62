#pragma once
// The head-tracker network format: one UDP datagram per pose, exactly 48 bytes, six IEEE 754 doubles in
// little-endian byte order:
//   x, y, z         head position, centimetres (not used here, but must be finite)
//   yaw, pitch, roll head rotation, degrees
// Desktop head trackers (webcam or phone based) send it; its yaw is positive when the head turns right,
// its pitch positive when the head tilts up, as ours, so only the unit changes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/HeadMotion.hpp"

namespace halvane::platform {

inline constexpr std::size_t kHeadTrackerDatagramSize = 48;
// Angles beyond a full turn either way describe no head pose: such a datagram is garbage.
inline constexpr double kHeadTrackerMaxAngleDegrees = 360.0;
// The format's rotation signs relative to ours (+1: the same direction).
inline constexpr double kHeadTrackerYawSign = 1.0;
inline constexpr double kHeadTrackerPitchSign = 1.0;
inline constexpr double kHeadTrackerRollSign = 1.0;

// The attitude in a datagram, in radians and our sign convention; nullopt unless the datagram is exactly
// kHeadTrackerDatagramSize bytes of six finite numbers whose angles lie within +-360 degrees.
std::optional<HeadMotionAttitude> parseHeadTrackerDatagram(std::span<const std::uint8_t> bytes);

// A datagram for the given position (cm) and angles (degrees), as a tracker sends it (tests, tools).
std::array<std::uint8_t, kHeadTrackerDatagramSize> encodeHeadTrackerDatagram(double x, double y, double z,
                                                                             double yawDegrees,
                                                                             double pitchDegrees,
                                                                             double rollDegrees);

}  // namespace halvane::platform
