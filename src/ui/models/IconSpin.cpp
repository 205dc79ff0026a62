#include "ui/models/IconSpin.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvane::ui {

namespace {
// How slow (value units per second, per unit of settle distance) a spring must be to count as at rest.
constexpr double kSettleSpeedFactor = 10.0;
// A longer gap than this (the machine slept, the loop stalled) is integrated as this much.
constexpr double kLongestAdvance = 2.0;
}  // namespace

void Spring::animate(double target, double response, double dampingFraction) {
    response = std::max(response, kStep);
    dampingFraction = std::max(dampingFraction, 0.0);
    const double omega = 2 * std::numbers::pi / response;
    stiffness_ = omega * omega;
    damping_ = 4 * std::numbers::pi * dampingFraction / response;
    target_ = target;
    settled_ = false;
    settleIfClose();
}

void Spring::advance(double seconds) {
    if (settled_ || !(seconds > 0)) return;
    leftover_ += std::min(seconds, kLongestAdvance);
    while (leftover_ >= kStep && !settled_) {
        leftover_ -= kStep;
        const double force = -stiffness_ * (value_ - target_) - damping_ * velocity_;
        velocity_ += force * kStep;
        value_ += velocity_ * kStep;
        settleIfClose();
    }
    if (settled_) leftover_ = 0;
}

void Spring::settleIfClose() {
    if (std::abs(value_ - target_) <= settleDistance_ &&
        std::abs(velocity_) <= settleDistance_ * kSettleSpeedFactor) {
        value_ = target_;
        velocity_ = 0;
        settled_ = true;
    }
}

bool IconSpin::bluetoothAudioChanged(bool active) {
    const bool previous = lastBluetoothActive_;
    lastBluetoothActive_ = active;
    if (!hasSeenInitialValue_) {
        hasSeenInitialValue_ = true;
        return false;
    }
    if (previous || !active) return false;
    spin();
    return true;
}

void IconSpin::spin() {
    rotation_.animate(rotation_.target() + 360.0, kSpinResponse, kSpinDamping);
    scale_.animate(kSpinScale, kSpinResponse, kSpinDamping);
    spinning_ = true;
}

void IconSpin::advance(double seconds) {
    if (!(seconds > 0)) return;
    // In frame-sized pieces, so the scale's return starts when the first motion rests, not a long gap later.
    const double frame = std::chrono::duration<double>(kFrameInterval).count();
    double left = std::min(seconds, kLongestAdvance);
    while (left > 0) {
        const double piece = std::min(left, frame);
        left -= piece;
        rotation_.advance(piece);
        scale_.advance(piece);
        if (spinning_ && rotation_.isSettled() && scale_.isSettled()) {
            spinning_ = false;
            scale_.animate(1.0, kSettleResponse, kSettleDamping);
        }
    }
}

}  // namespace halvane::ui
