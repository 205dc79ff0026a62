/*
 * Renders printf-style log formats with "%{...}" privacy markers removed and hands each record to
 * a process-wide registry of sinks. The registry holds the stderr sink, an optional journal sink
 * and the test captures. emit copies its target list under the registry mutex and writes outside
 * it, so no sink runs with the registry locked. Captures get every level. Production sinks get
 * only records at or above the minimum level, and are muted from when a capture without
 * passThrough is installed until no capture remains.
 */
#include "runtime/Log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/Clock.hpp"

#ifdef HALVANE_HAVE_SYSTEMD
#include <syslog.h>
#include <systemd/sd-journal.h>
#endif

namespace halvane::rt {

const char* toString(LogLevel level) {
    switch (level) {
        case LogLevel::debug: return "debug";
        case LogLevel::info: return "info";
        case LogLevel::notice: return "notice";
        case LogLevel::error: return "error";
        case LogLevel::fault: return "fault";
    }
    return "?";
}

std::string formatLogV(const char* fmt, va_list args) {
    // Drop "%{...}" privacy markers: "%{public}d" -> "%d".
    std::string plain;
    plain.reserve(std::strlen(fmt));
    // "%%" is copied whole and skipped, so its second '%' never starts a marker. For "%{public}d"
    // the '%' is pushed, p jumps to the '}', and the next pass pushes 'd', giving "%d". A "%{"
    // with no closing brace stays as text.
    for (const char* p = fmt; *p; ++p) {
        plain.push_back(*p);
        if (*p == '%' && p[1] == '%') {
            plain.push_back('%');
            ++p;
        } else if (*p == '%' && p[1] == '{') {
            const char* close = std::strchr(p + 2, '}');
            if (close) p = close;
        }
    }
    // vsnprintf consumes a va_list, so the first try uses a copy and leaves args unused for the
    // second call when the text does not fit.
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, plain.c_str(), copy);
    va_end(copy);
    // A negative result means formatting failed; the stripped format is returned unformatted.
    if (n < 0) return plain;
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    // n excludes the terminator: a 300-character message gets a 301-byte buffer, which is then
    // trimmed back to 300.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), plain.c_str(), args);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string formatLog(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string s = formatLogV(fmt, args);
    va_end(args);
    return s;
}

namespace {

class StderrSink final : public LogSink {
public:
    void write(const LogRecord& r) override {
        // Lines in the "process" category (logPlain) are printed bare, as the hardware helpers
        // write them; all other lines get the "halvane[category] level:" prefix.
        if (r.category == "process") {
            std::fprintf(stderr, "%s\n", r.message.c_str());
        } else {
            std::fprintf(stderr, "halvane[%s] %s: %s\n", r.category.c_str(), toString(r.level), r.message.c_str());
        }
    }
};

#ifdef HALVANE_HAVE_SYSTEMD
class JournalSink final : public LogSink {
public:
    void write(const LogRecord& r) override {
        // fault maps to LOG_CRIT; a level missing from the switch stays LOG_INFO.
        int priority = LOG_INFO;
        switch (r.level) {
            case LogLevel::debug: priority = LOG_DEBUG; break;
            case LogLevel::info: priority = LOG_INFO; break;
            case LogLevel::notice: priority = LOG_NOTICE; break;
            case LogLevel::error: priority = LOG_ERR; break;
            case LogLevel::fault: priority = LOG_CRIT; break;
        }
        sd_journal_send("MESSAGE=%s", r.message.c_str(), "PRIORITY=%i", priority, "HALVANE_CATEGORY=%s",
                        r.category.c_str(), "SYSLOG_IDENTIFIER=halvane", nullptr);
    }
};
#endif

struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;    // production sinks, filtered by level
    std::vector<std::shared_ptr<LogSink>> captures;  // test captures, every level
    std::shared_ptr<LogSink> journal;
    bool muteProduction = false;
    // Atomic so that enabled() can read it without the mutex; levels compare by their enum order,
    // debug lowest.
    std::atomic<int> minimum{static_cast<int>(LogLevel::info)};

    Registry() {
        sinks.push_back(std::make_shared<StderrSink>());
        if (const char* env = std::getenv("HALVANE_LOG"); env && std::strcmp(env, "debug") == 0) {
            minimum = static_cast<int>(LogLevel::debug);
        }
    }
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: logging stays usable during static teardown
    return *r;
}

// Number of live captures. While it is above zero, enabled() accepts every level, so captures see
// debug lines that production would filter out.
std::atomic<int> gCaptureCount{0};

}  // namespace

namespace detail {

bool enabled(LogLevel level) {
    return gCaptureCount.load(std::memory_order_relaxed) > 0 ||
           static_cast<int>(level) >= registry().minimum.load(std::memory_order_relaxed);
}

void emit(LogLevel level, const std::string& category, std::string message) {
    Registry& reg = registry();
    std::vector<std::shared_ptr<LogSink>> targets;
    {
        std::lock_guard lock(reg.mutex);
        targets = reg.captures;
        // Captures come first in the list, so they see each record before the production sinks.
        if (!reg.muteProduction && static_cast<int>(level) >= reg.minimum.load()) {
            targets.insert(targets.end(), reg.sinks.begin(), reg.sinks.end());
        }
    }
    // The time is left empty here; a capture with a clock stamps its own copy.
    LogRecord record{level, category, std::move(message), std::nullopt};
    for (auto& sink : targets) sink->write(record);
}

}  // namespace detail

void Log::addSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(registry().mutex);
    registry().sinks.push_back(std::move(sink));
}

void Log::removeSink(const std::shared_ptr<LogSink>& sink) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    std::erase(reg.sinks, sink);
}

void Log::setMinimumLevel(LogLevel level) { registry().minimum = static_cast<int>(level); }

void Log::useJournal(bool on) {
#ifdef HALVANE_HAVE_SYSTEMD
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // The journal pointer is kept so that repeated calls add no second sink and so that the same
    // sink can be erased later.
    if (on && !reg.journal) {
        reg.journal = std::make_shared<JournalSink>();
        reg.sinks.push_back(reg.journal);
    } else if (!on && reg.journal) {
        std::erase(reg.sinks, reg.journal);
        reg.journal.reset();
    }
#else
    (void)on;
#endif
}

class LogCapture::Sink final : public LogSink {
public:
    explicit Sink(const Clock* clock) : clock_(clock) {}
    void write(const LogRecord& r) override {
        LogRecord copy = r;
        // The record is const and shared by every target, so the time goes on a copy.
        if (clock_) copy.time = clock_->now();
        std::lock_guard lock(mutex_);
        records_.push_back(std::move(copy));
    }
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;

private:
    const Clock* clock_;
};

LogCapture::LogCapture(const Clock* clock, bool passThrough) : sink_(std::make_shared<Sink>(clock)) {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.captures.push_back(sink_);
    if (!passThrough) reg.muteProduction = true;
    ++gCaptureCount;
}

LogCapture::~LogCapture() {
    auto& reg = registry();
    std::lock_guard lock(reg.mutex);
    // The cast gives a LogSink pointer equal to the stored element, so erase finds it.
    std::erase(reg.captures, std::static_pointer_cast<LogSink>(sink_));
    // Muting ends only when the last capture goes, even if the remaining ones were made with
    // passThrough.
    if (reg.captures.empty()) reg.muteProduction = false;
    --gCaptureCount;
}

// A copy is returned under the sink's lock, so callers read it while the capture keeps recording.
std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(sink_->mutex_);
    return sink_->records_;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    for (auto& r : records()) out.push_back(r.message);
    return out;
}

std::vector<std::string> LogCapture::messages(const std::string& category) const {
    std::vector<std::string> out;
    for (auto& r : records()) {
        if (r.category == category) out.push_back(r.message);
    }
    return out;
}

bool LogCapture::contains(const std::string& text) const { return count(text) > 0; }

std::size_t LogCapture::count(const std::string& text) const {
    auto all = messages();
    // Counts whole-message matches across every category and level.
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
}

void LogCapture::clear() {
    std::lock_guard lock(sink_->mutex_);
    sink_->records_.clear();
}

}  // namespace halvane::rt
