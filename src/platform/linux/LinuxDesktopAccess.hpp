#pragma once
// LinuxDesktopAccess: the DesktopAccess of a Linux desktop.
//
// DDC/CI (ddcAccess):
//   1. no /sys/class/drm: unknown (noDrm), nothing else can be found out;
//   2. the i2c-dev module is neither in /sys/module/i2c_dev nor present as /sys/class/i2c-dev (built in):
//      pending (i2cModuleMissing);
//   3. the buses of the connected external connectors, found as the DDC/CI lookup finds them
//      (LinuxI2CLookup::busFor: the connector's "ddc" link or its own i2c-N child; built-in panels are
//      never asked). None: unknown (noExternalBus);
//   4. each bus's /dev/i2c-N is checked with faccessat(R_OK | W_OK, AT_EACCESS), which honours groups and
//      ACLs without opening the device: any denied: pending (i2cNodeDenied, naming them); else any missing:
//      unknown (i2cNodeMissing); else granted (naming the nodes checked).
// Backlight (backlightAccess):
//   1. no backlight device the panel service would use (LinuxPanelBrightness's choice): not needed;
//   2. logind on the system bus resolves our session (Manager.GetSession("auto")) and reads its Active and
//      Remote properties: active and local is granted; inactive or remote is pending; no session is
//      pending (noSession); no system bus, no logind, or properties that cannot be read are unknown.
//
// Roots are injectable: the file-system root of /sys and /dev, the system bus address (empty: the system
// bus as sd-bus finds it) and the access check (tests running as root, whom faccessat never refuses).
// Nothing is written and no device is opened.

#include <functional>
#include <string>

#include "platform/DesktopAccess.hpp"
#include "platform/linux/SysfsRoot.hpp"

namespace halvane::platform {

class LinuxDesktopAccess final : public DesktopAccess {
public:
    // 0 when `path` may be opened with `mode` (R_OK | W_OK), else the errno.
    using AccessCheck = std::function<int(const std::string& path, int mode)>;
    static int systemAccessCheck(const std::string& path, int mode);

    struct Options {
        SysfsRoot root = SysfsRoot();
        std::string systemBusAddress;  // empty: the system bus
        AccessCheck accessCheck = systemAccessCheck;
    };

    LinuxDesktopAccess() : LinuxDesktopAccess(Options{}) {}
    explicit LinuxDesktopAccess(Options options) : options_(std::move(options)) {}

    AccessAnswer ddcAccess() override;
    AccessAnswer backlightAccess() override;

private:
    Options options_;
};

}  // namespace halvane::platform
