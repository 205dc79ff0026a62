/*
 * Writes crash reports from a fatal-signal handler, keeps one session file per run, and uploads
 * both kinds of file from earlier runs as JSON. start() checks the destination and folder, then
 * fills process-wide buffers before installing the handlers. It then begins the session and spawns
 * sendPending() on the strand. The handler uses only those buffers, fixed-size Buffers and plain
 * system calls. The destructor cancels the upload, ends the session as "exited" and restores the
 * previous handlers. gInstalled lets one instance per process hold the handlers.
 */
#include "platform/linux/LinuxCrashReporting.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/linux/XdgDirs.hpp"
#include "runtime/Log.hpp"

namespace halvane::platform {

namespace fs = std::filesystem;

namespace {

const rt::Log kLog("crash");

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 64;
// This is the first line reportDocument() requires.
constexpr const char* kMagic = "halvane crash report 1";
constexpr const char* kSuffix = ".crash";
constexpr const char* kSessionMagic = "halvane session 1";
constexpr const char* kSessionSuffix = ".session";
constexpr auto kUploadTimeout = std::chrono::seconds(30);

// Everything the signal handler touches, prepared before it can run.
std::atomic<bool> gInstalled{false};
// Filled once before the handlers go in; the handler only reads it.
char gFolder[PATH_MAX];
char gSession[PATH_MAX];  // this run's session file; empty when no session runs
// The release and environment lines, built ahead so the handler only copies bytes.
char gHeader[1024];
std::size_t gHeaderLength = 0;
// Indexed like kSignals; uninstallHandlers() restores each entry.
struct sigaction gPrevious[std::size(kSignals)];
// A separate stack lets the handler run even when the fault is an overflow of the normal stack.
alignas(16) char gAltStack[64 * 1024];
// True only when this code enabled gAltStack, so only then is it turned off again.
bool gOwnAltStack = false;

// ---- async-signal-safe helpers -------------------------------------------------------------------------

struct Buffer {
    // Fixed storage with no allocation. add() silently cuts text once 8192 bytes are used.
    char data[8192];
    std::size_t length = 0;
    void add(const char* s, std::size_t n) {
        n = std::min(n, sizeof data - length);
        for (std::size_t i = 0; i < n; ++i) data[length + i] = s[i];
        length += n;
    }
    void add(const char* s) { add(s, ::strlen(s)); }
    // Digits are produced least significant first and emitted in reverse. Base 16 gets a "0x"
    // prefix, so 255 gives "0xff".
    void addUnsigned(unsigned long long v, unsigned base) {
        char digits[32];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v != 0 && n < 32);
        if (base == 16) add("0x");
        while (n > 0) add(&digits[--n], 1);
    }
    void addSigned(long long v) {
        if (v < 0) {
            add("-");
            // -(v + 1) + 1 avoids negating LLONG_MIN directly. For v = -5, -(-4) = 4, and plus 1
            // gives 5, so the output is "-5".
            addUnsigned(static_cast<unsigned long long>(-(v + 1)) + 1, 10);
        } else {
            addUnsigned(static_cast<unsigned long long>(v), 10);
        }
    }
};

// A short write continues from where it stopped and an interrupted one is retried. An error or
// zero-length write gives up silently.
void writeAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Appends a session's end to its file (async-signal-safe).
void appendSessionEnd(const char* file, const char* status) {
    // O_APPEND keeps the header intact. O_NOFOLLOW refuses a link in place of the file.
    int fd = ::open(file, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    Buffer end;
    end.add("status=");
    end.add(status);
    end.add("\nended=");
    end.addSigned(static_cast<long long>(now.tv_sec));
    end.add("\n");
    writeAll(fd, end.data, end.length);
    ::close(fd);
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
    const int savedErrno = errno;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);

    Buffer path;
    path.add(gFolder);
    path.add("/");
    // The file name is "<seconds>-<pid>-<signal>.crash", for example "100-42-11.crash". Its
    // leading time makes a name sort follow time when the digit counts match.
    path.addUnsigned(static_cast<unsigned long long>(now.tv_sec), 10);
    path.add("-");
    path.addUnsigned(static_cast<unsigned long long>(::getpid()), 10);
    path.add("-");
    path.addUnsigned(static_cast<unsigned long long>(signal), 10);
    path.add(kSuffix);
    // The last byte is the terminator, even if add() had filled the buffer.
    path.data[std::min(path.length, sizeof path.data - 1)] = '\0';

    // O_EXCL never reuses or overwrites an existing file. If the open fails, only the session end
    // is still written.
    int fd = ::open(path.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        Buffer report;
        report.add(gHeader, gHeaderLength);
        report.add("signal=");
        report.addSigned(signal);
        report.add("\ncode=");
        // info may be null, so code and address fall back to 0.
        report.addSigned(info ? info->si_code : 0);
        report.add("\naddress=");
        report.addUnsigned(info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0, 16);
        report.add("\ntime=");
        report.addSigned(static_cast<long long>(now.tv_sec));
        report.add("\n");
        void* frames[kMaxFrames];
        int count = ::backtrace(frames, kMaxFrames);
        for (int i = 0; i < count; ++i) {
            report.add("frame=");
            report.addUnsigned(reinterpret_cast<unsigned long long>(frames[i]), 16);
            report.add("\n");
        }
        writeAll(fd, report.data, report.length);
        ::close(fd);
    }
    // An empty gSession means no session, or one already ended, so nothing is appended.
    if (gSession[0] != '\0') appendSessionEnd(gSession, "crashed");
    errno = savedErrno;
    // The handler was installed with SA_RESETHAND: the default action is back. Raising again ends the
    // process as the signal would have (a fault that re-executes also ends it the same way).
    ::raise(signal);
}

// Newlines would split a value into extra key=value lines in the report or session file.
std::string oneLine(std::string s) {
    std::replace_if(s.begin(), s.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; }, ' ');
    return s;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "unknown";
    }
}

}  // namespace

LinuxCrashReporting::LinuxCrashReporting(Http& http, rt::Strand& strand, std::optional<fs::path> folder)
    : http_(http), strand_(strand), folder_(folder ? std::move(folder) : defaultFolder()) {}

LinuxCrashReporting::~LinuxCrashReporting() {
    upload_.cancel();
    endSession();
    uninstallHandlers();
}

std::optional<fs::path> LinuxCrashReporting::defaultFolder() {
    auto state = xdg::stateHome();
    if (!state) return std::nullopt;
    return *state / "halvane" / "crashes";
}

bool LinuxCrashReporting::start(const CrashReportingOptions& options) {
    if (started_) return false;
    if (options.destination.size() <= 8 || ::strncasecmp(options.destination.c_str(), "https://", 8) != 0) {
        kLog.error("crash reports need an https destination; crash reporting stays off");
        return false;
    }
    if (!folder_) {
        kLog.error("no folder for crash reports (neither XDG_STATE_HOME nor HOME is set)");
        return false;
    }
    std::error_code ec;
    fs::create_directories(*folder_, ec);
    // Permissions are set to 0700 even when the folder already existed.
    if (ec || ::chmod(folder_->c_str(), 0700) != 0) {
        kLog.error("cannot prepare %s: %s", folder_->c_str(), ec ? ec.message().c_str() : std::strerror(errno));
        return false;
    }
    // A failure here leaves no session and no upload running.
    if (!installHandlers(options)) return false;
    if (options.autoSessionTracking) beginSession(options);
    started_ = true;
    upload_ = rt::spawn(strand_, sendPending(options.destination));
    return true;
}

bool LinuxCrashReporting::installHandlers(const CrashReportingOptions& options) {
    // 64 bytes are left for the "/<seconds>-<pid>-<signal>.crash" part the handler adds.
    if (folder_->string().size() >= sizeof gFolder - 64) {
        kLog.error("crash report folder path is too long");
        return false;
    }
    bool expected = false;
    if (!gInstalled.compare_exchange_strong(expected, true)) {
        kLog.error("crash handlers are already installed in this process");
        return false;
    }
    // gFolder is zero-initialised and at most size - 1 bytes are copied, so it stays terminated.
    std::strncpy(gFolder, folder_->c_str(), sizeof gFolder - 1);
    std::string header = std::string(kMagic) + "\nrelease=" + oneLine(options.release) +
                         "\nenvironment=" + oneLine(options.environment) + "\n";
    // An overlong header is cut to gHeader's size.
    header.resize(std::min(header.size(), sizeof gHeader));
    std::memcpy(gHeader, header.data(), header.size());
    gHeaderLength = header.size();

    // backtrace() loads its unwinder on first use, which is not safe inside a handler: use it once now.
    void* warm[2];
    ::backtrace(warm, 2);

    stack_t current{};
    // An alternate stack that is already set is left alone; gAltStack is used only when none
    // exists.
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t own{};
        own.ss_sp = gAltStack;
        own.ss_size = sizeof gAltStack;
        gOwnAltStack = ::sigaltstack(&own, nullptr) == 0;
    }
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    // SA_RESETHAND restores the default action so the handler's raise() ends the process.
    // SA_ONSTACK runs it on the alternate stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &action, &gPrevious[i]);
    installed_ = true;
    return true;
}

void LinuxCrashReporting::beginSession(const CrashReportingOptions& options) {
    const std::string stem = std::to_string(::time(nullptr)) + "-" + std::to_string(::getpid());
    fs::path file;
    int fd = -1;
    // Up to 100 names are tried ("<stem>", "<stem>-1" … "<stem>-99"). An error other than EEXIST
    // stops at once.
    for (int n = 0; n < 100 && fd < 0; ++n) {  // a name no file has yet
        file = *folder_ / (stem + (n == 0 ? "" : "-" + std::to_string(n)) + kSessionSuffix);
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        kLog.error("cannot create the session file %s: %s", file.c_str(), std::strerror(errno));
        return;
    }
    const std::string header = std::string(kSessionMagic) + "\nrelease=" + oneLine(options.release) +
                               "\nenvironment=" + oneLine(options.environment) +
                               "\nstarted=" + std::to_string(::time(nullptr)) + "\n";
    writeAll(fd, header.data(), header.size());
    ::close(fd);
    // gSession is set only after the header is written, so the handler never appends to a file
    // without one.
    std::strncpy(gSession, file.c_str(), sizeof gSession - 1);
    sessionFile_ = file;
}

void LinuxCrashReporting::endSession() {
    if (!sessionFile_) return;
    // Clearing it first means a signal during the append cannot write a second end.
    gSession[0] = '\0';  // the handler must not end it a second time
    appendSessionEnd(sessionFile_->c_str(), "exited");
    sessionFile_.reset();
}

void LinuxCrashReporting::uninstallHandlers() {
    if (!installed_) return;
    gSession[0] = '\0';
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    if (gOwnAltStack) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        gOwnAltStack = false;
    }
    installed_ = false;
    // Released last, so another instance can install handlers afterwards.
    gInstalled.store(false);
}

std::optional<std::string> LinuxCrashReporting::reportDocument(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    // Lines without "=" and unknown keys are skipped. A number stoi or stoll cannot read rejects
    // the whole report.
    if (!std::getline(in, line) || line != kMagic) return std::nullopt;
    nlohmann::ordered_json doc;
    doc["release"] = "";
    doc["environment"] = "";
    std::vector<std::string> frames;
    bool haveSignal = false;
    try {
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "release" || key == "environment") {
                doc[key] = value;
            } else if (key == "signal") {
                int signal = std::stoi(value);
                doc["signal"] = signal;
                doc["signalName"] = signalName(signal);
                haveSignal = true;
            } else if (key == "code") {
                doc["code"] = std::stoi(value);
            } else if (key == "time") {
                doc["time"] = std::stoll(value);
            } else if (key == "address") {
                // The address stays as written, in "0x…" hex.
                doc["address"] = value;
            } else if (key == "frame") {
                frames.push_back(value);
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A report without a signal line is rejected.
    if (!haveSignal) return std::nullopt;
    doc["frames"] = frames;
    // error_handler_t::replace keeps invalid UTF-8 in release or environment from making dump()
    // throw.
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// A whole number of seconds written as plain decimal digits with an optional minus; nothing for any
// other text or a number no 64-bit time holds.
std::optional<long long> wholeSeconds(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no "+" and no spaces, and fails on text out of range. The empty check
    // rejects an empty value.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> LinuxCrashReporting::sessionDocument(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kSessionMagic) return std::nullopt;
    std::string release, environment, status;
    std::optional<long long> started, ended;
    bool endUnreadable = false;
    try {
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            if (key == "release") release = value;
            else if (key == "environment") environment = value;
            else if (key == "started") started = std::stoll(value);
            else if (key == "status" && status.empty()) status = value;  // the first end counts
            else if (key == "ended" && !ended && !endUnreadable) {
                ended = wholeSeconds(value);
                endUnreadable = !ended;
            }
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!started) return std::nullopt;
    if (status.empty()) {
        status = "abnormal";  // the process ended without quitting or crashing
        // An ended line without a status is dropped along with the status.
        ended.reset();
    } else if (status != "exited" && status != "crashed") {
        return std::nullopt;
    }
    // An end before the start, before 1970 or past what a time can hold is no end we can trust: no
    // duration, and the session goes out as one whose end is unknown.
    if (endUnreadable || (ended && (*started < 0 || *ended < *started))) {
        status = "abnormal";
        ended.reset();
    }
    nlohmann::ordered_json doc;
    doc["type"] = "session";
    doc["release"] = release;
    doc["environment"] = environment;
    doc["started"] = *started;
    doc["status"] = status;
    if (ended) {
        doc["ended"] = *ended;
        doc["duration"] = *ended - *started;  // both at or after 1970 and in order: cannot overflow
    }
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The text of a file we wrote, read without following a link; nothing when it cannot be opened. Reading
// stops once the text is longer than `limit`.
std::optional<std::string> readOwnFile(const fs::path& file, std::size_t limit) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    // The size is checked before each append, so the text can exceed `limit` by up to one buffer.
    // The caller treats any text over the limit as oversized.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= limit) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

rt::Task<void> LinuxCrashReporting::sendPending(std::string destination) {
    // Reports and sessions of earlier runs (not this run's session), each kind trimmed to the newest
    // kMaxKeptReports, oldest first (names start with the time).
    std::vector<fs::path> files;
    std::error_code ec;
    for (const char* suffix : {kSuffix, kSessionSuffix}) {
        std::vector<fs::path> kind;
        // Errors from the directory listing go into ec instead of throwing.
        for (const auto& entry : fs::directory_iterator(*folder_, ec)) {
            if (entry.is_regular_file(ec) && !entry.is_symlink(ec) && entry.path().extension() == suffix &&
                entry.path() != sessionFile_) {
                kind.push_back(entry.path());
            }
        }
        // Name order. With the time at the front of each name, the oldest files come first.
        std::sort(kind.begin(), kind.end());
        while (kind.size() > kMaxKeptReports) {
            // The oldest files beyond kMaxKeptReports of each kind are deleted without being sent.
            fs::remove(kind.front(), ec);
            kind.erase(kind.begin());
        }
        files.insert(files.end(), kind.begin(), kind.end());
    }
    for (const auto& file : files) {
        // Cancellation is checked before each file, so the destructor's cancel() stops the upload
        // between files.
        if (rt::isCancelled()) co_return;
        const bool isSession = file.extension() == kSessionSuffix;
        auto text = readOwnFile(file, kMaxReportBytes);
        if (!text) continue;  // left for the next start
        std::optional<std::string> document;
        if (text->size() <= kMaxReportBytes) document = isSession ? sessionDocument(*text) : reportDocument(*text);
        if (!document) {
            // An unreadable, oversized or malformed file would fail on every start, so it is
            // deleted.
            fs::remove(file, ec);
            continue;
        }
        HttpRequest request;
        request.method = "POST";
        request.url = destination;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = *document;
        request.timeout = kUploadTimeout;
        HttpResult result = co_await perform(http_, std::move(request));
        if (result.ok() && result.response->isSuccess()) {
            // Only a successful response deletes the file. Any failure keeps it for the next
            // start.
            fs::remove(file, ec);
        } else {
            kLog.debug("crash report not sent: %s",
                       result.ok() ? ("status " + std::to_string(result.response->status)).c_str()
                                   : result.message.c_str());
        }
    }
}

}  // namespace halvane::platform
