#pragma once
// A display's section-dimming options, without a toolkit: the view state filled once from the store, the
// texts, and the four handlers. Each handler sets the view state, then stores, then posts the section
// change notice once, so the controller finds the new value stored when it reacts.
//
// Loading never writes: a stored layout or driver naming no case reads as its default and stays as it
// is stored until the user picks one. A stored floor outside the slider's range (95, −5) shows in the
// readout as stored and puts the slider at its nearest end; only the user's move writes, then 0...90.
// A change for a display that has left the list is dropped: nothing is stored, nothing is posted.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "settings/SectionDriver.hpp"
#include "settings/SectionLayout.hpp"
#include "settings/SettingsStore.hpp"

namespace halvane::ui {

inline constexpr const char* kSectionConfigChanged = "OrlinSectionConfigChanged";
inline constexpr const char* kSectionDimmingTitle = "Section dimming";
inline constexpr const char* kSectionFootnote =
    "Only the section your cursor is in stays bright. Cuts glare and OLED burn-in on wide panels.";
inline constexpr const char* kNeedsCompositor = "Section dimming needs a compositing window manager.";

std::string sectionLayoutLabel(settings::SectionLayout layout);
std::string sectionDriverLabel(settings::SectionDriver driver);
inline constexpr std::array kSectionLayouts{settings::SectionLayout::halves, settings::SectionLayout::thirds,
                                            settings::SectionLayout::quadrants, settings::SectionLayout::sixths};
inline constexpr std::array kSectionDrivers{settings::SectionDriver::cursor, settings::SectionDriver::gaze,
                                            settings::SectionDriver::cursorOrGaze};

// The header's subtitle: empty unless ultra-wide.
std::string sectionSubtitle(bool isUltrawide, bool enabled);

struct SectionOptionsView {
    bool enabled = false;
    bool rowsShown = false;  // layout, follow, level and footnote
    std::string subtitle;
    std::string compositorNotice;  // under the switch while no compositing manager runs
    settings::SectionLayout layout = settings::SectionLayout::thirds;
    settings::SectionDriver driver = settings::SectionDriver::cursor;
    std::string floorText;   // as stored
    int floorSliderPosition = 20;
};

class SectionOptionsModel {
public:
    struct Ports {
        settings::SettingsStore* store = nullptr;
        std::function<void()> postChanged;                      // the section change notice
        std::function<bool(settings::DisplayID)> listed;        // the display is still in the list
    };

    SectionOptionsModel(settings::DisplayID display, bool isUltrawide, Ports ports);
    // The display's shape as the card last found it (the subtitle's test).
    void setUltrawide(bool isUltrawide) { isUltrawide_ = isUltrawide; }

    // Fills the state from the store on the first appearance only; later calls change nothing.
    void appear();
    bool loaded() const { return loaded_; }

    SectionOptionsView view(bool compositorRunning) const;

    void setEnabled(bool on);
    void chooseLayout(settings::SectionLayout layout);
    void chooseDriver(settings::SectionDriver driver);
    // The slider's report: rounded half away from zero, kept within 0...90.
    void moveFloor(double reported);

    bool enabled() const { return enabled_; }
    settings::SectionLayout layout() const { return layout_; }
    settings::SectionDriver driver() const { return driver_; }
    std::int64_t floor() const { return floor_; }

private:
    bool listed() const;

    settings::DisplayID display_;
    bool isUltrawide_;
    Ports ports_;
    bool loaded_ = false;
    bool enabled_ = false;
    settings::SectionLayout layout_ = settings::SectionLayout::thirds;
    settings::SectionDriver driver_ = settings::SectionDriver::cursor;
    std::int64_t floor_ = 20;
};

}  // namespace halvane::ui
