/*
 * Implements the section-dimming card's model: label and subtitle texts, a one-time load of four
 * per-display values from the store, a view built only from those cached values, and four
 * handlers. Each handler checks that the display is still listed, updates the cache, writes the
 * store, then posts the change notice. The view never reads the store, so it shows what the
 * handlers last set.
 */
#include "ui/models/SectionOptionsModel.hpp"

#include <algorithm>
#include <limits>

#include "ui/models/OptionsPanelModel.hpp"

namespace halvane::ui {

using settings::SectionDriver;
using settings::SectionLayout;

std::string sectionLayoutLabel(SectionLayout layout) {
    switch (layout) {
        case SectionLayout::halves: return "Halves";
        case SectionLayout::thirds: return "Thirds";
        case SectionLayout::quadrants: return "Quadrants";
        case SectionLayout::sixths: return "Sixths (3×2)";
    }
    // A value naming none of the four cases falls out of the switch and is labeled as the default
    // layout.
    return "Thirds";
}

std::string sectionDriverLabel(SectionDriver driver) {
    switch (driver) {
        case SectionDriver::cursor: return "Cursor";
        case SectionDriver::gaze: return "Gaze (head tracker)";
        case SectionDriver::cursorOrGaze: return "Cursor + Gaze";
    }
    // Likewise, an unnamed driver is labeled Cursor.
    return "Cursor";
}

std::string sectionSubtitle(bool isUltrawide, bool enabled) {
    if (!isUltrawide) return {};
    return enabled ? "Ultrawide detected" : "Ultrawide detected — off";
}

SectionOptionsModel::SectionOptionsModel(settings::DisplayID display, bool isUltrawide, Ports ports)
    : display_(display), isUltrawide_(isUltrawide), ports_(std::move(ports)) {}

void SectionOptionsModel::appear() {
    // The loaded_ flag lets only the first call read the store, so later appearances keep what the
    // handlers set.
    if (loaded_) return;
    loaded_ = true;
    enabled_ = ports_.store->sectionDimEnabled(display_);
    layout_ = ports_.store->sectionLayout(display_);
    driver_ = ports_.store->sectionDriver(display_);
    floor_ = ports_.store->sectionDimFloor(display_);
}

SectionOptionsView SectionOptionsModel::view(bool compositorRunning) const {
    SectionOptionsView v;
    v.enabled = enabled_;
    v.rowsShown = enabled_;
    v.subtitle = sectionSubtitle(isUltrawide_, enabled_);
    if (!compositorRunning) v.compositorNotice = kNeedsCompositor;
    v.layout = layout_;
    v.driver = driver_;
    v.floorText = percentText(floor_);
    // floor_ is 64-bit, so a value beyond int's range maps to ±1e12 and still puts the slider past
    // its nearest end; smaller values convert exactly.
    const double stored = floor_ > std::numeric_limits<int>::max()   ? 1e12
                          : floor_ < std::numeric_limits<int>::min() ? -1e12
                                                                     : static_cast<double>(floor_);
    v.floorSliderPosition = sliderPositionFor(stored, kSectionFloorRange);
    return v;
}

// An empty listed port counts every display as listed.
bool SectionOptionsModel::listed() const { return !ports_.listed || ports_.listed(display_); }

void SectionOptionsModel::setEnabled(bool on) {
    if (!listed()) return;
    enabled_ = on;
    ports_.store->setSectionDimEnabled(on, display_);
    ports_.postChanged();
}

void SectionOptionsModel::chooseLayout(SectionLayout layout) {
    if (!listed()) return;
    layout_ = layout;
    ports_.store->setSectionLayout(layout, display_);
    ports_.postChanged();
}

void SectionOptionsModel::chooseDriver(SectionDriver driver) {
    if (!listed()) return;
    driver_ = driver;
    ports_.store->setSectionDriver(driver, display_);
    ports_.postChanged();
}

void SectionOptionsModel::moveFloor(double reported) {
    if (!listed()) return;
    // Only a user move goes through userSliderValue and kSectionFloorRange; a loaded floor is kept
    // as stored.
    floor_ = userSliderValue(reported, kSectionFloorRange);
    ports_.store->setSectionDimFloor(floor_, display_);
    ports_.postChanged();
}

}  // namespace halvane::ui
