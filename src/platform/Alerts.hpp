#pragma once
// Alerts: a modal question with up to three buttons (the first is the default). The backend brings the
// program to the front, shows the alert above every other window and resumes the awaiting task with the
// index of the button chosen; closing the alert without a choice (Escape, the window's close button)
// answers the last button, like a cancel. Must be awaited on the main strand.

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/Task.hpp"

namespace halvane::platform {

enum class AlertStyle { informational, warning, critical };

struct Alert {
    AlertStyle style = AlertStyle::informational;
    std::string message;          // the bold first line
    std::string informativeText;  // the explanation under it
    std::vector<std::string> buttons;  // in display order; at least one
};

class Alerts {
public:
    virtual ~Alerts() = default;
    virtual rt::Task<std::size_t> runModal(Alert alert) = 0;
};

}  // namespace halvane::platform
