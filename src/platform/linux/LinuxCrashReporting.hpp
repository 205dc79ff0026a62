#pragma once
// LinuxCrashReporting: a small crash reporting client of our own.
//
// start() (once per process):
// - refuses a destination that is not an https URL (reports are never sent in clear);
// - installs handlers for the fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an alternate
//   stack. A handler writes one report file into the reports folder using only async-signal-safe calls
//   (the release and environment were formatted at start; the time, the signal, its code and fault
//   address, and the return addresses of the crashing thread's stack), then lets the signal take its
//   default action, so the process still ends as it would have (status, core dump);
// - sends the reports left by earlier runs to the destination through the Http port, one at a time, as
//   a JSON document each (POST, "Content-Type: application/json"). A report is deleted once the
//   destination answered 2xx; otherwise it stays for the next start. Files that are not reports, and
//   reports beyond the newest kMaxKeptReports, are deleted.
//
// - with session tracking on, writes a session file for this run ("<time>-<pid>.session"): its release,
//   environment and start time. endSession() (and the destructor) append "exited" and the end time; the
//   fatal-signal handler appends "crashed". Session files of earlier runs are sent like reports, as
//   {"type":"session", ..., "status": "exited" | "crashed" | "abnormal"}; a file with no end is abnormal.
//
// No personal data is collected: no user, host or path names, no memory contents; performance traces
// are never taken. The folder is "$XDG_STATE_HOME/halvane/crashes", created with mode 0700.
//
// One instance per process may have handlers installed; the destructor puts the earlier handlers back.
// Thread: start() on the main strand; uploads run on the strand given.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/CrashReporting.hpp"
#include "platform/Http.hpp"
#include "runtime/Task.hpp"

namespace halvane::platform {

class LinuxCrashReporting final : public CrashReporting {
public:
    static constexpr std::size_t kMaxKeptReports = 20;
    static constexpr std::size_t kMaxReportBytes = 64 * 1024;

    // `folder` defaults to defaultFolder().
    LinuxCrashReporting(Http& http, rt::Strand& strand, std::optional<std::filesystem::path> folder = std::nullopt);
    ~LinuxCrashReporting() override;
    LinuxCrashReporting(const LinuxCrashReporting&) = delete;
    LinuxCrashReporting& operator=(const LinuxCrashReporting&) = delete;

    bool start(const CrashReportingOptions& options) override;
    bool isStarted() const override { return started_; }
    void endSession() override;

    // The upload of earlier reports that start() began (invalid before).
    const rt::TaskHandle& upload() const { return upload_; }
    const std::optional<std::filesystem::path>& folder() const { return folder_; }

    static std::optional<std::filesystem::path> defaultFolder();
    // The JSON document sent for a report file's text; nothing when the text is not a report.
    static std::optional<std::string> reportDocument(const std::string& text);
    // The JSON document sent for an earlier session's file; nothing when the text is not a session.
    static std::optional<std::string> sessionDocument(const std::string& text);
    // This run's session file, while the session runs.
    const std::optional<std::filesystem::path>& sessionFile() const { return sessionFile_; }

private:
    rt::Task<void> sendPending(std::string destination);
    bool installHandlers(const CrashReportingOptions& options);
    void beginSession(const CrashReportingOptions& options);
    void uninstallHandlers();

    Http& http_;
    rt::Strand& strand_;
    std::optional<std::filesystem::path> folder_;
    bool started_ = false;
    bool installed_ = false;
    rt::TaskHandle upload_;
    std::optional<std::filesystem::path> sessionFile_;
};

}  // namespace halvane::platform
