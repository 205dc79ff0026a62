#pragma once
// The head-pose rig the gaze and attention tests run on: the attention desk, a simulated head tracker
// that sends only what a test emits (no periodic samples), a settings store in memory, a private
// notification centre, and the tracker and gaze classifier, started.

#include <gtest/gtest.h>

#include <memory>

#include "attention/GazeDisplayClassifier.hpp"
#include "attention/HeadMotionTracker.hpp"
#include "attention/support/Desk.hpp"
#include "platform/sim/SimHeadMotion.hpp"
#include "runtime/DefaultsStore.hpp"
#include "runtime/NotificationCenter.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::attention::testing {

struct HeadPoseRig {
    Desk desk;
    std::unique_ptr<rt::DefaultsStore> defaults = rt::DefaultsStore::inMemory();
    settings::SettingsStore settings{*defaults};
    rt::NotificationCenter notifications;
    platform::sim::SimHeadMotion motion{desk.rt.mainStrand()};
    std::shared_ptr<HeadMotionTracker> tracker = HeadMotionTracker::create(desk.rt, motion);
    std::shared_ptr<GazeDisplayClassifier> classifier =
        std::make_shared<GazeDisplayClassifier>(desk.rt, *tracker, settings);

    HeadPoseRig() {
        motion.setStreaming(false);
        tracker->startTracking();
        classifier->start();
        desk.rt.runUntilIdle();
    }

    rt::VirtualRuntime& rt() { return desk.rt; }

    void set(const char* key, rt::Value value) { defaults->set(key, std::move(value)); }

    void calibrate(settings::HeadPoseCalibrationMap calibrations) {
        ASSERT_TRUE(settings.setHeadPoseCalibrations(calibrations));
    }

    // The head faces (yaw, pitch) now; the sample is delivered before this returns.
    void face(double yaw, double pitch = 0.0) {
        motion.emit({yaw, pitch, 0.0});
        desk.rt.runUntilIdle();
    }

    // The head tracker is taken off: the attitude becomes none.
    void loseAttitude() {
        motion.disconnect();
        desk.rt.runUntilIdle();
    }
};

}  // namespace halvane::attention::testing
