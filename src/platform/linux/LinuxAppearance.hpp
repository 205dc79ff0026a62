#pragma once
// LinuxAppearance: the Appearance port from the desktop portal's settings on the session bus
// (org.freedesktop.portal.Desktop, /org/freedesktop/portal/desktop, interface
// org.freedesktop.portal.Settings): the "color-scheme" key of the "org.freedesktop.appearance" namespace,
// read with ReadOne (or, from portals older than that, Read, whose answer is wrapped twice), and followed
// through SettingChanged. Values: 1 prefers dark, 2 prefers light, 0 (and anything else) no preference.
//
// Trust: SettingChanged is accepted only from the current owner of the portal's name; when the portal
// restarts the value is read again and observers are told. Without a portal the desktop is never dark.
//
// Threads: the session bus has its connection thread; isDark() reads the last value (atomic); observers
// are called on the delivery strand.

#include <atomic>
#include <memory>

#include "platform/Appearance.hpp"
#include "platform/ObserverList.hpp"
#include "platform/linux/DbusConnection.hpp"

namespace halvane::platform {

class LinuxAppearance final : public Appearance {
public:
    static constexpr std::uint32_t kPrefersDark = 1;

    static std::unique_ptr<LinuxAppearance> open(rt::Strand& deliveryStrand);
    LinuxAppearance(rt::Strand& deliveryStrand, std::unique_ptr<DbusConnection> sessionBus);
    ~LinuxAppearance() override;
    LinuxAppearance(const LinuxAppearance&) = delete;
    LinuxAppearance& operator=(const LinuxAppearance&) = delete;

    bool isDark() const override { return scheme_.load() == kPrefersDark; }
    ObserverToken addObserver(Observer observer) override { return observers_.add(std::move(observer)); }
    void removeObserver(ObserverToken token) override { observers_.remove(token); }

private:
    struct Watch;

    ObserverList<> observers_;
    std::atomic<std::uint32_t> scheme_{0};
    std::unique_ptr<DbusConnection> bus_;
    std::unique_ptr<Watch> watch_;  // bus thread
};

}  // namespace halvane::platform
