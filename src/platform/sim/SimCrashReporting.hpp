/*
 * Stands in for crash reporting: start() logs every options value, refuses later starts with
 * false, and endSession() counts only after a successful start.
 */
#pragma once
// SimCrashReporting: records the options of every start(); the first start turns it on.

#include <vector>

#include "platform/CrashReporting.hpp"

namespace halvane::platform::sim {

class SimCrashReporting final : public CrashReporting {
public:
    bool start(const CrashReportingOptions& options) override {
        starts_.push_back(options);
        // A repeated start is still logged above before being refused.
        if (started_) return false;
        started_ = true;
        return true;
    }
    bool isStarted() const override { return started_; }
    // Before any start this leaves sessionEnded() false.
    void endSession() override { sessionEnded_ = started_; }
    bool sessionEnded() const { return sessionEnded_; }
    const std::vector<CrashReportingOptions>& starts() const { return starts_; }

private:
    bool started_ = false;
    bool sessionEnded_ = false;
    std::vector<CrashReportingOptions> starts_;
};

}  // namespace halvane::platform::sim
