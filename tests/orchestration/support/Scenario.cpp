/*
 * Implements the scenario harness. The constructor wires the runtime, trace, in-memory defaults,
 * simulated server, settings store and desk in member order. The orchestrator is built lazily on
 * the first build(), start() or orch(). The settings setters either write straight to the defaults
 * store, keyed by the preset's name, or go through the settings store, keyed by display. send()
 * and onActor() both drain the runtime until idle before returning, so a test sees every effect
 * due at the current virtual instant.
 */
#include "orchestration/support/Scenario.hpp"

#include <stdexcept>
#include <string>

#include "settings/SettingsKeys.hpp"

namespace halvane::orchestration::testing {

namespace keys = settings::keys;

// Initializers run in declaration order: trace needs the runtime's clock, settings needs defaults
// and server, and desk needs runtime, server and trace, so these members must stay declared after
// what they use.
Scenario::Scenario()
    : trace(runtime.clock()),
      defaults(rt::DefaultsStore::inMemory()),
      server(std::make_shared<platform::sim::SimDisplayServer>(runtime.mainStrand())),
      settings(std::make_unique<settings::SettingsStore>(*defaults, server)),
      desk(runtime, *server, trace) {}

Scenario::~Scenario() {
    // Let nothing of the orchestrator run against a desk that is being torn down.
    orchestrator_.reset();
}

void Scenario::build(DisplayDirectory* directory, BrightnessDriver* driver) {
    // Later calls return here, so the arguments passed to them are ignored and the trace never
    // observes the same orchestrator twice.
    if (orchestrator_) return;
    // A null port falls back to the desk, which implements both DisplayDirectory and
    // BrightnessDriver.
    orchestrator_ = DimOrchestrator::create(runtime, directory ? *directory : desk, driver ? *driver : desk, *settings);
    // observe() runs the runtime until the snapshot sink is installed, so phase and snapshot
    // events are recorded from this point on.
    trace.observe(*orchestrator_, runtime);
}

void Scenario::start() {
    build();
    // run() drives bootstrap to completion, advancing virtual time as far as bootstrap needs.
    runtime.run(orchestrator_->bootstrap());
}

DimOrchestrator& Scenario::orch() {
    if (!orchestrator_) build();
    return *orchestrator_;
}

void Scenario::advance(double seconds) { runtime.advance(rt::seconds(seconds)); }

void Scenario::advanceTo(double secondsSinceStart) {
    // t() counts from the trace's construction, that is, from the scenario's start. Example: at
    // t() = 3.5, advanceTo(10.0) advances 6.5 s, advanceTo(3.5) advances 0, and advanceTo(2.0)
    // throws.
    double delta = secondsSinceStart - t();
    if (delta < 0) throw std::logic_error("advanceTo: that time has passed");
    advance(delta);
}

void Scenario::send(rt::Task<void> task) {
    // The task is spawned without being awaited; runUntilIdle then runs whatever is due at this
    // instant, including the task's first steps.
    rt::spawn(runtime.mainStrand(), std::move(task));
    runtime.runUntilIdle();
}

void Scenario::onActor(std::function<void(DimOrchestrator&)> fn) {
    DimOrchestrator& o = orch();
    // The lambda holds the orchestrator by reference, which stays valid because orchestrator_
    // keeps it alive at least until runUntilIdle returns.
    o.strand().post([fn = std::move(fn), &o] { fn(o); });
    runtime.runUntilIdle();
}

void Scenario::setPreset(DimmingPreset preset) {
    defaults->set(keys::activePreset, std::string(settings::toString(preset)));
}

void Scenario::setDimActiveDisplay(DimmingPreset preset, bool on) {
    defaults->set(std::string(keys::dimActiveDisplayPrefix) + std::string(settings::toString(preset)), on);
}

void Scenario::setIdleTimeout(DimmingPreset preset, double seconds) {
    defaults->set(std::string(keys::idleTimeoutPrefix) + std::string(settings::toString(preset)), seconds);
}

void Scenario::setIdleTimeoutOverride(DisplayID display, double seconds) {
    settings->setIdleTimeoutOverride(seconds, display);
}

void Scenario::setPooling(DimPoolingMode mode, double window) {
    defaults->set(keys::dimPoolingMode, std::string(settings::toString(mode)));
    defaults->set(keys::dimPoolingWindow, window);
}

void Scenario::setAnchor(DisplayID display, bool on) { settings->setAnchor(on, display); }

// Floor and preferred brightness are stored under the settings store's stable key for the display,
// not under its raw ID.
void Scenario::setFloor(DisplayID display, int floor) { settings->writeDimFloor(floor, settings->stableKey(display)); }

void Scenario::setPreferred(DisplayID display, int level) {
    settings->setPreferredBrightness(level, settings->stableKey(display));
}

std::optional<int> Scenario::storedPreferred(DisplayID display) const {
    return settings->preferredBrightness(settings->stableKey(display));
}

void Scenario::setFollowNative(bool on) { defaults->set(keys::followNativeBrightness, on); }

void Scenario::setDurations(double dim, double restore) {
    defaults->set(keys::transitionDimDuration, dim);
    defaults->set(keys::transitionRestoreDuration, restore);
}

}  // namespace halvane::orchestration::testing
