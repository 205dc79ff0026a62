// The built-in panel's brightness: DSCanChangeBrightness, DSGetBrightness, DSSetBrightness.
//
// The installed panel service is asked once what it offers (at the first call of any of the three
// functions, safe to race); a missing capability makes the function answer false or -1. Only that
// one-time set-up logs.

#include <cerrno>
#include <cmath>
#include <exception>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "runtime/Log.hpp"

namespace halvane::ddc {

namespace {

constexpr int kServiceMissing = -1;

const char* yesNo(bool b) { return b ? "yes" : "no"; }

// The panel installation with its capabilities known.
std::shared_ptr<PanelInstallation> loadDisplayServices() {
    auto installation = Hardware::panel();
    std::call_once(installation->openOnce, [&] {
        platform::PanelBrightness::Service service;
        if (!installation->panel) {
            service.unavailableReason = "no panel brightness service installed";
        } else {
            try {
                service = installation->panel->open();
            } catch (const std::exception& e) {
                service = {};
                service.unavailableReason = e.what();
            }
        }
        if (!service.available) {
            service.canChange = service.get = service.set = false;
            rt::logPlain("[Halvane/DS] dlopen failed: %s", service.unavailableReason.c_str());
        } else {
            rt::logPlain("[Halvane/DS] loaded DisplayServices: canChange=%s get=%s set=%s", yesNo(service.canChange),
                         yesNo(service.get), yesNo(service.set));
        }
        installation->service = std::move(service);
    });
    return installation;
}

}  // namespace

}  // namespace halvane::ddc

using halvane::ddc::loadDisplayServices;

extern "C" bool DSCanChangeBrightness(uint32_t displayID) {
    try {
        auto installation = loadDisplayServices();
        if (!installation->service.canChange) return false;
        return installation->panel->canChangeBrightness(displayID);
    } catch (...) {
        return false;
    }
}

extern "C" int DSGetBrightness(uint32_t displayID, float* level) {
    try {
        auto installation = loadDisplayServices();
        if (!installation->service.get || !level) return halvane::ddc::kServiceMissing;
        return installation->panel->getBrightness(displayID, *level);
    } catch (...) {
        return EIO;
    }
}

extern "C" int DSSetBrightness(uint32_t displayID, float level) {
    try {
        auto installation = loadDisplayServices();
        if (!installation->service.set) return halvane::ddc::kServiceMissing;
        // A level that is not a number would reach the panel as an arbitrary value: refuse it.
        if (std::isnan(level)) return EINVAL;
        const float clamped = std::fmin(std::fmax(level, 0.0f), 1.0f);
        return installation->panel->setBrightness(displayID, clamped);
    } catch (...) {
        return EIO;
    }
}
