#pragma once
// The helper's log: one line per event, "[2025-03-01T09:15:02Z] message", written to the log file (when it
// could be opened) and then to standard error. The log file is created as a new file of the user's own,
// never through a link; an existing plain file of ours is emptied. When it cannot be opened, lines still
// reach standard error and the update goes on. The helper never deletes its log.

#include <string>

namespace halvane::updater {

class Logger {
public:
    // `errorFd` is where the copy of every line goes (standard error; tests pass a pipe).
    explicit Logger(const std::string& path, int errorFd = 2);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void log(const std::string& message);
    bool hasFile() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    int errorFd_ = 2;
};

// The current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string iso8601Now();

}  // namespace halvane::updater
