#include "ui/models/SensorsGazeModel.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "settings/SettingsKeys.hpp"
#include "ui/models/GeneralTabModel.hpp"
#include "ui/models/StoredNumber.hpp"

namespace halvane::ui {

using settings::SummonTriggerMode;

const char* toString(RichPoseField field) {
    switch (field) {
        case RichPoseField::richPoseEnabled: return "richPoseEnabled";
        case RichPoseField::gazeSummonEnabled: return "gazeSummonEnabled";
        case RichPoseField::summonTriggerMode: return "summonTriggerMode";
        case RichPoseField::summonDwellMs: return "summonDwellMs";
        case RichPoseField::summonWarpCursor: return "summonWarpCursor";
        case RichPoseField::summonHotkey: return "summonHotkey";
        case RichPoseField::zoneTargetingEnabled: return "zoneTargetingEnabled";
    }
    return "?";
}

const char* toString(RichPoseRow row) {
    switch (row) {
        case RichPoseRow::master: return "master";
        case RichPoseRow::gazeSummon: return "gazeSummon";
        case RichPoseRow::trigger: return "trigger";
        case RichPoseRow::shortcut: return "shortcut";
        case RichPoseRow::dwellTime: return "dwellTime";
        case RichPoseRow::warpCursor: return "warpCursor";
        case RichPoseRow::zoneTargeting: return "zoneTargeting";
        case RichPoseRow::zoneRows: return "zoneRows";
        case RichPoseRow::zoneNeedsSummon: return "zoneNeedsSummon";
        case RichPoseRow::focusRows: return "focusRows";
    }
    return "?";
}

bool showsRow(RichPoseRow row, const RichPoseState& s) {
    const bool master = s.richPoseEnabled;
    const bool summon = master && s.gazeSummonEnabled;
    switch (row) {
        case RichPoseRow::master: return true;
        case RichPoseRow::gazeSummon:
        case RichPoseRow::zoneTargeting:
        case RichPoseRow::focusRows: return master;
        case RichPoseRow::trigger:
        case RichPoseRow::warpCursor: return summon;
        case RichPoseRow::shortcut: return summon && s.summonTriggerMode == SummonTriggerMode::hotkey;
        case RichPoseRow::dwellTime: return summon && s.summonTriggerMode == SummonTriggerMode::dwell;
        case RichPoseRow::zoneRows: return summon && s.zoneTargetingEnabled;
        case RichPoseRow::zoneNeedsSummon: return master && !s.gazeSummonEnabled;
    }
    return false;
}

bool rowEnabled(RichPoseRow row, const RichPoseState& s) {
    // Only the zone-targeting switch waits for gaze summon; it keeps showing its stored value meanwhile.
    if (row == RichPoseRow::zoneTargeting) return s.gazeSummonEnabled;
    return true;
}

std::string dwellText(double milliseconds) {
    const auto whole = truncatedWhole(milliseconds);
    return whole ? std::to_string(*whole) + " ms" : std::string("\u2014");
}

std::string triggerHelp(SummonTriggerMode mode) {
    return mode == SummonTriggerMode::dwell ? richpose::kTriggerDwellHelp : richpose::kTriggerHotkeyHelp;
}

const std::vector<ZoneButton>& zoneButtons() {
    static const std::vector<ZoneButton> buttons{
        {richpose::kCaptureLeft, "Left", {0.0, 0.0, 1.0 / 3.0, 1.0}},
        {richpose::kCaptureCentre, "Centre", {1.0 / 3.0, 0.0, 1.0 / 3.0, 1.0}},
        {richpose::kCaptureRight, "Right", {2.0 / 3.0, 0.0, 1.0 / 3.0, 1.0}},
    };
    return buttons;
}

double zoneYawDelta(double sampleYaw, double yawOffset, double calibrationYaw) {
    // std::remainder rounds the quotient to the nearest integer, ties to even.
    return std::remainder((sampleYaw - yawOffset) - calibrationYaw, 2.0 * std::numbers::pi);
}

std::string zoneCountText(std::int64_t count) { return std::to_string(count) + " captured"; }

const char* zoneNoteText(ZoneNote note) {
    switch (note) {
        case ZoneNote::none: return "";
        case ZoneNote::calibrateFirst: return richpose::kCalibrateFirst;
        case ZoneNote::startTracker: return richpose::kStartTracker;
        case ZoneNote::notSaved: return richpose::kZoneNotSaved;
    }
    return "";
}

// ---- Model -------------------------------------------------------------------------------------------

SensorsGazeModel::SensorsGazeModel(Services services)
    : services_(std::move(services)), state_(read(*services_.store)) {}

RichPoseState SensorsGazeModel::read(const settings::SettingsStore& store) {
    RichPoseState s;
    s.richPoseEnabled = store.richPoseEnabled();
    s.gazeSummonEnabled = store.gazeSummonEnabled();
    s.summonTriggerMode = store.summonTriggerMode();
    s.summonDwellMs = storedNumber(store.defaults(), settings::keys::summonDwellMs, 600, StoredReading::integer);
    s.summonWarpCursor = store.summonWarpCursor();
    s.summonHotkey = store.hotkey(settings::HotkeyAction::gazeSummon);
    s.zoneTargetingEnabled = store.zoneTargetingEnabled();
    return s;
}

std::vector<RichPoseField> SensorsGazeModel::appear(const ZoneDesk& desk) {
    const RichPoseState fresh = read(*services_.store);
    std::vector<RichPoseField> changed;
    bool posts = false;
    auto take = [&](RichPoseField field, auto& copy, const auto& value, bool postsOnChange) {
        // NaN never equals itself: a stored NaN that stays NaN is no change.
        if constexpr (std::is_same_v<std::decay_t<decltype(copy)>, double>) {
            if (copy == value || (std::isnan(copy) && std::isnan(value))) return;
        } else {
            if (copy == value) return;
        }
        copy = value;
        changed.push_back(field);
        posts = posts || postsOnChange;
    };
    take(RichPoseField::richPoseEnabled, state_.richPoseEnabled, fresh.richPoseEnabled, true);
    take(RichPoseField::gazeSummonEnabled, state_.gazeSummonEnabled, fresh.gazeSummonEnabled, true);
    take(RichPoseField::summonTriggerMode, state_.summonTriggerMode, fresh.summonTriggerMode, true);
    take(RichPoseField::summonDwellMs, state_.summonDwellMs, fresh.summonDwellMs, false);
    take(RichPoseField::summonWarpCursor, state_.summonWarpCursor, fresh.summonWarpCursor, false);
    take(RichPoseField::summonHotkey, state_.summonHotkey, fresh.summonHotkey, false);
    take(RichPoseField::zoneTargetingEnabled, state_.zoneTargetingEnabled, fresh.zoneTargetingEnabled, false);
    // Observers read all three keys on each posting: one is enough.
    if (posts) post();
    notSaved_ = false;
    refreshZoneCount(desk);
    return changed;
}

void SensorsGazeModel::setRichPoseEnabled(bool on) {
    if (state_.richPoseEnabled == on) return;
    state_.richPoseEnabled = on;
    services_.store->defaults().set(settings::keys::richPoseEnabled, on);
    post();
}

void SensorsGazeModel::setGazeSummonEnabled(bool on) {
    if (state_.gazeSummonEnabled == on) return;
    state_.gazeSummonEnabled = on;
    services_.store->defaults().set(settings::keys::gazeSummonEnabled, on);
    post();
}

void SensorsGazeModel::setSummonTriggerMode(SummonTriggerMode mode) {
    if (state_.summonTriggerMode == mode) return;
    state_.summonTriggerMode = mode;
    services_.store->defaults().set(settings::keys::summonTriggerMode, std::string(settings::toString(mode)));
    post();
}

void SensorsGazeModel::setSummonHotkey(const std::optional<settings::KeyCombo>& combo) {
    state_.summonHotkey = combo;
    services_.store->setHotkey(combo, settings::HotkeyAction::gazeSummon);
    post();
}

void SensorsGazeModel::commitSummonDwell(double milliseconds) {
    state_.summonDwellMs = milliseconds;
    // Only what the slider can hold: a release that moved nothing leaves an outside value stored as it is.
    if (!std::isfinite(milliseconds) || milliseconds < kDwellMin || milliseconds > kDwellMax) return;
    services_.store->defaults().set(settings::keys::summonDwellMs,
                                    static_cast<std::int64_t>(std::trunc(milliseconds)));
}

void SensorsGazeModel::setSummonWarpCursor(bool on) {
    if (state_.summonWarpCursor == on) return;
    state_.summonWarpCursor = on;
    services_.store->defaults().set(settings::keys::summonWarpCursor, on);
}

void SensorsGazeModel::setZoneTargetingEnabled(bool on) {
    if (state_.zoneTargetingEnabled == on) return;
    state_.zoneTargetingEnabled = on;
    services_.store->defaults().set(settings::keys::zoneTargetingEnabled, on);
}

// ---- Zones -------------------------------------------------------------------------------------------

bool SensorsGazeModel::listed(const ZoneDesk& desk) {
    return desk.pointerDisplay && std::find(desk.listedDisplays.begin(), desk.listedDisplays.end(),
                                            *desk.pointerDisplay) != desk.listedDisplays.end();
}

bool SensorsGazeModel::zoneCalibrationReady(const ZoneDesk& desk) const {
    if (!listed(desk)) return false;
    return services_.store->headPoseCalibrations().contains(*desk.pointerDisplay);
}

ZoneNote SensorsGazeModel::zoneNote(const ZoneDesk& desk) const {
    if (notSaved_) return ZoneNote::notSaved;
    if (!zoneCalibrationReady(desk)) return ZoneNote::calibrateFirst;
    if (!desk.trackerActive) return ZoneNote::startTracker;
    return ZoneNote::none;
}

CaptureOutcome SensorsGazeModel::captureZone(const std::string& name, ZoneFraction fraction, const ZoneDesk& desk) {
    if (!listed(desk) || !desk.attitude) return CaptureOutcome::skipped;
    const platform::DisplayID display = *desk.pointerDisplay;
    const auto calibrations = services_.store->headPoseCalibrations();
    const auto calibration = calibrations.find(display);
    if (calibration == calibrations.end()) return CaptureOutcome::skipped;

    settings::GazeZone zone;
    zone.id = platform::Uuid::random();
    zone.name = name;
    zone.yawDelta = zoneYawDelta(desk.attitude->yaw, desk.yawOffset, calibration->second.yaw);
    zone.pitchDelta = desk.attitude->pitch - calibration->second.pitch;
    zone.fx = fraction.x;
    zone.fy = fraction.y;
    zone.fw = fraction.width;
    zone.fh = fraction.height;

    std::vector<settings::GazeZone> zones = services_.store->zones(display);
    std::erase_if(zones, [&](const settings::GazeZone& z) { return z.name == name; });
    zones.push_back(zone);
    if (!services_.store->setZones(zones, display)) {
        // Nothing was stored: the count shows what is, and the user is told.
        notSaved_ = true;
        zoneCount_ = static_cast<std::int64_t>(services_.store->zones(display).size());
        return CaptureOutcome::refused;
    }
    notSaved_ = false;
    zoneCount_ = static_cast<std::int64_t>(zones.size());
    return CaptureOutcome::stored;
}

void SensorsGazeModel::clearZones(const ZoneDesk& desk) {
    if (!listed(desk)) return;
    services_.store->setZones({}, *desk.pointerDisplay);
    notSaved_ = false;
    zoneCount_ = 0;
}

void SensorsGazeModel::refreshZoneCount(const ZoneDesk& desk) {
    zoneCount_ = desk.pointerDisplay ? static_cast<std::int64_t>(services_.store->zones(*desk.pointerDisplay).size()) : 0;
}

void SensorsGazeModel::pointerDisplayChanged(const ZoneDesk& desk) {
    notSaved_ = false;
    refreshZoneCount(desk);
}

}  // namespace halvane::ui
