/*
 * Gives each LoginItemStatus a short phrase with spaces.
 */
#include "platform/LoginItem.hpp"

namespace halvane::platform {

const char* toString(LoginItemStatus status) {
    switch (status) {
        case LoginItemStatus::notRegistered: return "not registered";
        case LoginItemStatus::enabled: return "enabled";
        case LoginItemStatus::requiresApproval: return "requires approval";
        case LoginItemStatus::notFound: return "not found";
    }
    // A value outside the enum prints as "not found", so callers always get a phrase.
    return "not found";
}

}  // namespace halvane::platform
