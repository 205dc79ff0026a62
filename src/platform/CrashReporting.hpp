#pragma once
// CrashReporting: the crash and error reporting client. start() is called at most once per process, on
// the main strand, with the settings below; a second call does nothing and returns false. It returns
// whether the client runs (a destination it cannot use, or a failure to set up, leaves it off).
//
// The Linux client is our own: fatal signals write a report into a private folder, and the reports left
// by earlier runs are sent to the destination when the client starts.
//
// Session tracking (autoSessionTracking): each run of the program is one session, which ends exited
// (endSession(), called when the program quits in order), crashed (a fatal signal) or abnormal (the
// process ended without either, e.g. killed). A session's end is reported at the next start.

#include <string>

namespace halvane::platform {

struct CrashReportingOptions {
    std::string destination;          // where reports go (an https URL)
    bool sendDefaultPersonalData = false;
    std::string release;              // e.g. "orlin@1.4"
    std::string environment;          // e.g. "production"
    double tracesSampleRate = 0.0;    // performance traces: 0 means none
    bool autoSessionTracking = true;
};

class CrashReporting {
public:
    virtual ~CrashReporting() = default;
    virtual bool start(const CrashReportingOptions& options) = 0;
    virtual bool isStarted() const = 0;
    // The program is quitting in order: the running session ends as exited. Nothing when no session runs.
    virtual void endSession() = 0;
};

}  // namespace halvane::platform
