#pragma once
// The tray icon's spin, without a toolkit: a small spring solver and the rules of when the icon spins.
//
// The icon turns one full turn and grows to 1.2 when Bluetooth audio starts (never for the first value the
// presence monitor publishes, never when audio stops): the rotation and the scale move on a spring of
// response 0.55 s and damping fraction 0.55; once that motion has come to rest the scale goes back to 1.0
// on a spring of response 0.4 s and damping fraction 0.75. The rotation is never reset: each spin adds
// 360 degrees to where the icon stands. Two spins in quick succession each add a turn.
//
// The owner advances the model by the time that passed and redraws, at most kFrameRate times a second and
// only while isMoving(): a still icon needs no timer.

#include <chrono>

namespace halvane::ui {

// A damped spring towards a target, of unit mass: stiffness (2π / response)², damping 4π × fraction /
// response. Integrated in small fixed steps (semi-implicit Euler), so a target may change mid-motion.
class Spring {
public:
    static constexpr double kStep = 1.0 / 1000.0;  // seconds per integration step

    Spring(double value, double settleDistance) : value_(value), target_(value), settleDistance_(settleDistance) {}

    // Moves towards `target` with the given response (seconds, > 0) and damping fraction (>= 0).
    void animate(double target, double response, double dampingFraction);
    void advance(double seconds);

    double value() const { return value_; }
    double target() const { return target_; }
    double velocity() const { return velocity_; }
    // At rest: within the settle distance of the target and nearly still (it then stands on the target).
    bool isSettled() const { return settled_; }

private:
    void settleIfClose();

    double value_;
    double target_;
    double velocity_ = 0;
    double stiffness_ = 0;
    double damping_ = 0;
    double settleDistance_;
    double leftover_ = 0;  // time not yet integrated (less than one step)
    bool settled_ = true;
};

class IconSpin {
public:
    static constexpr int kFrameRate = 30;
    static constexpr std::chrono::microseconds kFrameInterval{1'000'000 / kFrameRate};
    static constexpr double kSpinResponse = 0.55, kSpinDamping = 0.55;
    static constexpr double kSettleResponse = 0.4, kSettleDamping = 0.75;
    static constexpr double kSpinScale = 1.2;

    // A value of the presence monitor's Bluetooth audio flag; true when it started a spin.
    bool bluetoothAudioChanged(bool active);
    void spin();
    void advance(double seconds);

    double rotation() const { return rotation_.value(); }  // degrees, clockwise
    double scale() const { return scale_.value(); }
    bool isMoving() const { return spinning_ || !rotation_.isSettled() || !scale_.isSettled(); }

private:
    Spring rotation_{0.0, 0.05};
    Spring scale_{1.0, 0.0005};
    bool spinning_ = false;  // the first motion has not come to rest yet
    bool hasSeenInitialValue_ = false;
    bool lastBluetoothActive_ = false;
};

}  // namespace halvane::ui
