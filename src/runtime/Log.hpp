#pragma once
// Logging with categories and levels. Formats are printf-style so that the system's log texts are used as
// they stand: privacy markers such as "%{public}d" render as "%d". Arguments must be scalars or C strings
// (checked at compile time); pass std::string through .c_str().
//
//   static const rt::Log log("orchestrator");
//   log.info("dim display=%{public}u -> %{public}d", displayID, level);
//
// Sinks: stderr (default), the systemd journal (opt-in), and LogCapture for tests. The plain process-log
// lines of the hardware helpers ("[Halvane/DDC] ...") go through logPlain(), category "process".

#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/Time.hpp"

namespace halvane::rt {

class Clock;

enum class LogLevel { debug, info, notice, error, fault };
const char* toString(LogLevel level);

struct LogRecord {
    LogLevel level;
    std::string category;
    std::string message;
    std::optional<TimePoint> time;  // set when a capture has a clock
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// Renders a log format: "%{...}" privacy markers are removed, then printf formatting applies.
std::string formatLogV(const char* fmt, va_list args);
std::string formatLog(const char* fmt, ...);

namespace detail {
template <class T>
inline constexpr bool kLoggable = std::is_arithmetic_v<std::decay_t<T>> || std::is_pointer_v<std::decay_t<T>>;
void emit(LogLevel level, const std::string& category, std::string message);
bool enabled(LogLevel level);
}  // namespace detail

class Log {
public:
    explicit Log(std::string category) : category_(std::move(category)) {}

    template <class... A>
    void debug(const char* fmt, A... args) const { write(LogLevel::debug, fmt, args...); }
    template <class... A>
    void info(const char* fmt, A... args) const { write(LogLevel::info, fmt, args...); }
    template <class... A>
    void notice(const char* fmt, A... args) const { write(LogLevel::notice, fmt, args...); }
    template <class... A>
    void error(const char* fmt, A... args) const { write(LogLevel::error, fmt, args...); }
    template <class... A>
    void fault(const char* fmt, A... args) const { write(LogLevel::fault, fmt, args...); }

    const std::string& category() const { return category_; }

    // Sink registry (process-wide, thread-safe). The stderr sink is installed by default.
    static void addSink(std::shared_ptr<LogSink> sink);
    static void removeSink(const std::shared_ptr<LogSink>& sink);
    // Lowest level written to stderr and the journal (default info; HALVANE_LOG=debug lowers it).
    static void setMinimumLevel(LogLevel level);
    // Also write to the systemd journal (no effect when built without libsystemd).
    static void useJournal(bool on);

private:
    template <class... A>
    void write(LogLevel level, const char* fmt, A... args) const {
        static_assert((detail::kLoggable<A> && ...), "log arguments must be scalars or C strings");
        if (!detail::enabled(level)) return;
        detail::emit(level, category_, formatLog(fmt, args...));
    }
    std::string category_;
};

// A plain line of the process log, as the hardware helpers write it ("[Halvane/DDC] ...").
template <class... A>
void logPlain(const char* fmt, A... args) {
    static_assert((detail::kLoggable<A> && ...), "log arguments must be scalars or C strings");
    detail::emit(LogLevel::notice, "process", formatLog(fmt, args...));
}

// The same at debug level: the per-transfer lines of the hardware helpers (a lookup that matched, a read
// or a write that went through), which a ramp writes several times a second.
template <class... A>
void logPlainDebug(const char* fmt, A... args) {
    static_assert((detail::kLoggable<A> && ...), "log arguments must be scalars or C strings");
    if (!detail::enabled(LogLevel::debug)) return;
    detail::emit(LogLevel::debug, "process", formatLog(fmt, args...));
}

// Test sink: records every line (all levels) while it lives. While a capture is installed the other sinks
// stay quiet unless `passThrough` is set. Thread-safe.
class LogCapture {
public:
    explicit LogCapture(const Clock* clock = nullptr, bool passThrough = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    std::vector<std::string> messages() const;                             // every message, in order
    std::vector<std::string> messages(const std::string& category) const;  // one category
    bool contains(const std::string& text) const;                          // exact message
    std::size_t count(const std::string& text) const;
    void clear();

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace halvane::rt
