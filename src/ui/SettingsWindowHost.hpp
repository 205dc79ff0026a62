#pragma once
// The settings window: one window titled "Halvane Settings", made the first time it is asked for and
// hidden (never destroyed) when closed, so it comes back as it was. The window is made by the factory the
// host is given (the program's: ui/settings/SettingsWindow over its services); without one, a small window
// with the kit's backdrop and a line naming the preferences file stands in.
//
// open() runs the settings-window activation (ui/models/SettingsActivation: the program becomes a regular
// application, two raise steps 80 ms and 250 ms later, a close observer for the return to the background)
// and shows the window. The close observer is an application-wide filter of close events to top-level
// widgets, installed only while the activation model asks for it.
//
// Threads: the Qt main thread.

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

#include "ui/models/SettingsActivation.hpp"

class QWidget;

namespace halvane::ui {

class SettingsWindowHost {
public:
    static constexpr const char* kTitle = "Halvane Settings";

    // Runs `job` on the main loop `delay` from now (the program's main strand; a test's virtual one).
    using Schedule = std::function<void(std::chrono::milliseconds delay, std::function<void()> job)>;

    // Makes the window (titled kTitle; it hides itself on close).
    using WindowFactory = std::function<std::unique_ptr<QWidget>()>;

    // `preferencesFile`: named by the stand-in window (empty: not named).
    SettingsWindowHost(Schedule schedule, QString preferencesFile, WindowFactory makeWindow = {});
    ~SettingsWindowHost();
    SettingsWindowHost(const SettingsWindowHost&) = delete;
    SettingsWindowHost& operator=(const SettingsWindowHost&) = delete;

    // The activation, then the window shown (made on first use).
    void open();
    // Hides the window (as its close does).
    void close();

    // Null until the first open().
    QWidget* window() const;
    bool isShown() const;
    const SettingsActivation& activation() const { return *activation_; }
    SettingsActivation& activation() { return *activation_; }

private:
    class CloseFilter;
    void makeWindow();

    QString preferencesFile_;
    WindowFactory factory_;
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<CloseFilter> filter_;
    std::unique_ptr<SettingsActivation> activation_;
};

}  // namespace halvane::ui
