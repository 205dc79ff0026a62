/*
 * Keeps a process's preferences as a key-to-Value map in memory and mirrors it to a JSON file in
 * the background. Each change by the program bumps a generation counter under mutex_ and wakes one
 * writer thread. That thread first merges in edits made to the file from outside, then snapshots
 * the values and replaces the file; flush() waits until the writer has caught up with the
 * generation seen at its call. A watcher thread polls an inotify watch on the file's folder and,
 * when the file's own name shows up, merges outside edits and reports the changed keys to the
 * registered handler. The lock order is diskMutex_ before mutex_, handlers run with neither held,
 * and typed getters convert stored values through the conversion table at the end.
 */
#include "runtime/DefaultsStore.hpp"

#include <poll.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <mutex>
#include <set>
#include <thread>

#include "runtime/AtomicFile.hpp"
#include "runtime/DefaultsJson.hpp"
#include "runtime/Log.hpp"

namespace halvane::rt {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Built on first use; being a function-local static, it is destroyed only after any exit handler
// registered once it exists has run.
const Log& log() {
    static const Log instance("defaults");
    return instance;
}

constexpr const char* kFileName = "preferences.json";
// Owner read and write only; passed to each atomic write of the file.
constexpr mode_t kFileMode = 0600;

// The same six characters isspace accepts in the C locale, checked without depending on the
// program's current locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// ASCII-only case fold, so "YES" matches under any locale; other bytes, including UTF-8 sequences,
// compare as they are.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Used by toBool for "yes" and "true"; strings of different lengths never match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

// Leading whitespace, optional sign, digits; anything after is ignored. Saturates at the int64 limits.
std::int64_t leadingInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    constexpr std::uint64_t limit = std::uint64_t{1} << 63;  // |INT64_MIN|
    std::uint64_t magnitude = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const auto digit = static_cast<std::uint64_t>(s[i] - '0');
        // The magnitude clamps to 2^63 once another digit would pass it, and stays there:
        // "-9223372036854775808" reaches exactly 2^63 and gives INT64_MIN, "9223372036854775808"
        // gives INT64_MAX, " +42abc" gives 42, and no digits at all give 0.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative) return magnitude >= limit ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude);
    return magnitude >= limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(magnitude);
}

// The longest prefix that is a decimal number (whitespace, sign, digits, fraction, exponent), read in the
// C locale. No hexadecimal, "nan" or "inf" forms. Overflow gives an infinity of the number's sign.
double leadingDouble(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && isDigit(s[i]); ++i) ++digits;
    }
    // No digit before or after the point means no number: "-", "." and "nan" all give 0.0 without
    // calling strtod.
    if (digits == 0) return 0.0;
    // An exponent counts only with at least one digit after its sign, so "1e" and "2e+" read as 1
    // and 2, while "1.5e3x" reads as 1500.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            i = j;
        }
    }
    // Only the scanned prefix reaches strtod, so it cannot accept forms the scan refused, such as
    // hexadecimal or infinity.
    const std::string number(s.substr(start, i - start));
    // Made once and kept for the process, so strtod_l reads '.' as the decimal point whatever the
    // program's locale; if it cannot be made, plain strtod with the current locale is used.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const double d = cLocale ? strtod_l(number.c_str(), nullptr, cLocale) : std::strtod(number.c_str(), nullptr);
    return d;
}

// --- files ---------------------------------------------------------------------------------------------

// Follows a symbolic link at the file's own name, so that a linked preferences file is replaced where it
// lives instead of the link being replaced by a plain file.
fs::path resolveLinks(fs::path file) {
    // At most 16 links are followed, so a loop of links ends; the path reached by then is used as
    // it stands.
    for (int hops = 0; hops < 16; ++hops) {
        std::error_code ec;
        // A missing file or a status error also ends here, returning the path reached so far.
        if (!fs::is_symlink(fs::symlink_status(file, ec))) return file;
        fs::path target = fs::read_symlink(file, ec);
        if (ec) return file;
        // A relative target is resolved against the link's folder, as the system does: a link a/p
        // pointing to ../b/p becomes a/../b/p.
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file;
}

}  // namespace

// --- the store ---------------------------------------------------------------------------------------------

class DefaultsStore::Impl {
public:
    explicit Impl(std::optional<fs::path> file) : file_(std::move(file)) {
        // load() runs before either thread exists, so it touches the maps without locking.
        if (file_) load();
        // Tested again because load() may have dropped the file, after a read failure or a damaged
        // file that could not be moved; the store then stays in memory with no writer or watcher.
        if (file_) {
            writer_ = std::thread([this] { writerLoop(); });
            startWatcher();
        }
    }

    ~Impl() {
        stopWriter();  // first: the writer may still add the folder's watch
        stopWatcher();
    }

    // Call with mutex_ held, after every change the program makes to `key`.
    void changed(const std::string& key) {
        // changedAt_ records the generation of each key's change, so takeOutsideEdits can tell
        // which keys the program changed after its last successful write.
        ++generation_;
        changedAt_[key] = generation_;
        // An in-memory store only counts; there is no writer to wake.
        if (file_) wake_.notify_one();
    }

    void setOutsideChangeHandler(OutsideChangeHandler handler) {
        std::lock_guard lock(handlerMutex_);
        // Held through a shared_ptr so publish() can copy it under handlerMutex_ and call it
        // unlocked; a handler replaced during a call stays alive until that call returns.
        handler_ = std::make_shared<OutsideChangeHandler>(std::move(handler));
    }

    void flush() {
        std::unique_lock lock(mutex_);
        if (file_ && lastWriteFailed_ && generation_ == written_) {
            // The last write failed (a full disk, say): try once more, so that the exit flush does not
            // give up on changes that only ever reached memory.
            ++generation_;
            wake_.notify_one();
        }
        // Waits for the generation seen now, not the latest: with generation_ 7 and written_ 5 it
        // returns once the writer finishes a round that started at 7 or later. written_ also
        // advances after failed writes, so returning does not mean the file holds the values.
        const std::uint64_t target = generation_;
        done_.wait(lock, [&] { return !file_ || written_ >= target; });
    }

    void detach() {
        // lifecycleMutex_ keeps two detaches apart; both threads stop before any state is cleared,
        // so neither touches the maps or descriptors afterwards.
        std::lock_guard lifecycle(lifecycleMutex_);
        stopWriter();
        stopWatcher();
        std::lock_guard lock(mutex_);
        values_.clear();
        verbatim_.clear();
        changedAt_.clear();
        file_.reset();
        // Zeroing the counters and waking done_ releases any flush() still waiting, since its
        // predicate holds once file_ is empty.
        generation_ = written_ = persisted_ = 0;
        done_.notify_all();
    }

    // Guards values_, verbatim_, file_, the generation counters, changedAt_ and the writer's
    // flags; the public methods lock it directly.
    mutable std::mutex mutex_;
    std::map<std::string, Value> values_;
    std::map<std::string, json> verbatim_;  // unreadable values of the file, written back unchanged
    // Empty for an in-memory store, and once load() or detach() gave up on the file.
    std::optional<fs::path> file_;

private:
    // --- edits made outside the program ---
    //
    // The folder is watched (editors replace the file rather than write into it) and so is every write of
    // ours: before the writer replaces the file it takes in what changed there since the program last
    // wrote or read it, so an edit is never overwritten unseen even when its event has not come yet.

    void startWatcher() {
        inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        stopEvent_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // If either descriptor cannot be made, the store still writes; the writer's merge before
        // each write still takes in outside edits, only without an event for them.
        if (inotify_ < 0 || stopEvent_ < 0) {
            log().error("cannot watch the preferences file for outside edits: %{public}s", std::strerror(errno));
            closeWatcherFds();
            return;
        }
        fileName_ = file_->filename().string();  // before the thread starts: it reads it unlocked
        // May fail while the folder does not exist yet; the writer calls watchFolder again after
        // each write.
        watchFolder();
        watcher_ = std::thread([this] { watcherLoop(); });
    }

    // Adds the watch of the file's folder once the folder exists (the first write may create it).
    void watchFolder() {
        // watching_ is atomic because the constructor's thread and the writer both call this; once
        // a watch is in place, later calls return at once.
        if (inotify_ < 0 || watching_.load()) return;
        fs::path folder;
        {
            std::lock_guard lock(mutex_);
            if (!file_) return;
            folder = file_->parent_path();
        }
        // A bare file name has an empty parent, which stands for the working folder.
        if (folder.empty()) folder = ".";
        // IN_CLOSE_WRITE catches writes into the file, IN_MOVED_TO and IN_CREATE catch a file
        // renamed or created in its place; IN_ONLYDIR makes the call fail unless the path is a
        // folder.
        const int wd = ::inotify_add_watch(inotify_, folder.c_str(),
                                           IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_ONLYDIR);
        // A failure leaves watching_ false, so the next call tries again.
        watching_ = wd >= 0;
    }

    void stopWatcher() {
        if (watcher_.joinable()) {
            // Any write to the eventfd makes it readable and wakes the watcher's poll(), which
            // then returns before reading more events.
            const std::uint64_t one = 1;
            (void)!::write(stopEvent_, &one, sizeof one);
            watcher_.join();
        }
        // Resets the descriptors to -1, so a destructor after a detach closes nothing twice.
        closeWatcherFds();
    }

    void closeWatcherFds() {
        if (inotify_ >= 0) ::close(inotify_);
        if (stopEvent_ >= 0) ::close(stopEvent_);
        inotify_ = stopEvent_ = -1;
        watching_ = false;
    }

    void watcherLoop() {
        // Aligned for inotify_event because events are read in place through a cast.
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            pollfd fds[2] = {{inotify_, POLLIN, 0}, {stopEvent_, POLLIN, 0}};
            // Blocks until either descriptor is readable; an interrupted poll is retried, any
            // other failure ends the watcher.
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // A stop request wins over pending events.
            if (fds[1].revents != 0) return;
            bool ours = false;
            for (;;) {
                // The descriptor is non-blocking, so reading repeats until the queue is empty and
                // read fails, instead of taking one batch per wake.
                const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    // Events without a name or for other files in the folder are ignored; one
                    // matching event is enough for the whole batch.
                    if (event->len > 0 && fileName_ == event->name) ours = true;
                    // Each record is the fixed header followed by len bytes of name, so the next
                    // record starts right after them.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (!ours) continue;
            std::vector<std::string> keys;
            {
                // diskMutex_ keeps this merge from interleaving with the writer's merge and write.
                std::lock_guard disk(diskMutex_);
                keys = takeOutsideEdits();
            }
            // Handlers run with no lock held, so they may call back into the store.
            publish(keys);
        }
    }

    // Reads the file and takes in what was edited there since the program last wrote or read it; returns
    // the keys whose values changed. A file that does not parse (an editor saving in steps) is left as it
    // is and tried again at its next change. Call with diskMutex_ held and mutex_ not held.
    std::vector<std::string> takeOutsideEdits() {
        // The path is copied under mutex_ and the lock released, so reading the file never blocks
        // the program's readers.
        fs::path file;
        {
            std::lock_guard lock(mutex_);
            if (!file_) return {};
            file = *file_;
        }
        std::string text, error;
        // Text equal to what the program last wrote or read means nothing changed outside; this is
        // what turns the events raised by the program's own writes into no-ops.
        if (readFileContents(file, text, error) != FileRead::ok || text == lastSeenText_) return {};
        // Depth is checked before parsing because the parser recurses once per level.
        const bool tooDeep = defaultsjson::nestingDepth(text) > defaultsjson::kMaxFileNesting;
        const json parsed = tooDeep ? json(json::value_t::discarded) : json::parse(text, nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            // Reported once until the file reads again, so an editor saving in several steps logs
            // one notice.
            if (!unparsedReported_) {
                log().notice("preferences file %{public}s was changed and does not read as preferences now; "
                             "keeping the current values until it does",
                             file.c_str());
            }
            unparsedReported_ = true;
            return {};
        }
        unparsedReported_ = false;
        // Set only after a parse succeeds, so text that failed is tried again at each later event.
        lastSeenText_ = text;
        std::map<std::string, json> disk;
        for (auto it = parsed.begin(); it != parsed.end(); ++it) disk.emplace(it.key(), it.value());

        std::vector<std::string> keys;
        std::lock_guard lock(mutex_);
        std::set<std::string> changedByProgram;
        // A key whose last change is newer than the last successful write has not reached disk:
        // changed at generation 5 with persisted_ 4, its program value wins over the disk's.
        for (const auto& [key, at] : changedAt_) {
            if (at > persisted_) changedByProgram.insert(key);
        }
        // The current values in file form, so they compare with the disk's members as JSON.
        const json current = defaultsjson::encodeFile(values_, verbatim_);
        std::map<std::string, json> currentMembers;
        for (auto it = current.begin(); it != current.end(); ++it) currentMembers.emplace(it.key(), it.value());
        // onDisk_ is the base: a key that differs between it and `disk` was edited outside.
        defaultsjson::OutsideMerge merge = defaultsjson::mergeOutsideEdit(onDisk_, disk, currentMembers, changedByProgram);
        // A key removed outside loses both its readable value and any kept raw form.
        for (const auto& key : merge.removed) {
            values_.erase(key);
            verbatim_.erase(key);
            keys.push_back(key);
        }
        for (auto& [key, value] : merge.set) {
            std::string valueError;
            // A decodable value replaces the program's and drops any kept raw form; an undecodable
            // one is kept raw so the next write puts it back unchanged, and the key reads as
            // absent meanwhile.
            if (auto decoded = defaultsjson::decode(value, valueError)) {
                values_.insert_or_assign(key, std::move(*decoded));
                verbatim_.erase(key);
            } else {
                log().error("preferences file %{public}s: skipped unreadable value of key \"%{public}s\" "
                            "(%{public}s)",
                            file.c_str(), key.c_str(), valueError.c_str());
                values_.erase(key);
                verbatim_.insert_or_assign(key, value);
            }
            keys.push_back(key);
        }
        // The new disk state becomes the base, so the same edit is not taken in twice.
        onDisk_ = std::move(disk);
        if (!keys.empty()) {
            log().notice("preferences file %{public}s was edited outside the program: %{public}zu value(s) taken in",
                         file.c_str(), keys.size());
        }
        return keys;
    }

    void publish(const std::vector<std::string>& keys) {
        // Nothing to report skips the handler and its lock.
        if (keys.empty()) return;
        std::shared_ptr<OutsideChangeHandler> handler;
        {
            std::lock_guard lock(handlerMutex_);
            handler = handler_;
        }
        // Runs on the watcher or writer thread, never on the thread that called set().
        if (handler && *handler) (*handler)(keys);
    }

    void stopWriter() {
        {
            std::lock_guard lock(mutex_);
            // Set under mutex_ so the writer cannot miss it between testing its predicate and
            // waiting.
            stopping_ = true;
        }
        wake_.notify_all();
        // The writer finishes any pending write before it returns, so stopping saves the last
        // changes.
        if (writer_.joinable()) writer_.join();
        std::lock_guard lock(mutex_);
        // Cleared for the store's later life: after a detach it keeps working in memory.
        stopping_ = false;
    }

    void load() {
        const fs::path file = *file_;
        // Leftovers of a write that was cut short are removed before the file is read.
        if (const std::size_t stale = removeStaleTemporaryFiles(file)) {
            log().notice("removed %{public}zu temporary file(s) an interrupted write left next to %{public}s", stale,
                         file.c_str());
        }
        std::string text, error;
        switch (readFileContents(file, text, error)) {
        // No file yet: the store starts empty and keeps the path, so the first write creates it.
        case FileRead::missing:
            return;
        case FileRead::failed:
            log().error("cannot read preferences file %{public}s (%{public}s); changes will not be saved to it",
                        file.c_str(), error.c_str());
            // Dropping the path keeps the store from overwriting a file it could not read.
            file_.reset();
            return;
        case FileRead::ok:
            break;
        }
        const bool tooDeep = defaultsjson::nestingDepth(text) > defaultsjson::kMaxFileNesting;
        const json parsed = tooDeep ? json(json::value_t::discarded) : json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (parsed.is_discarded() || !parsed.is_object()) {
            const char* why = tooDeep                ? "it is nested too deeply"
                              : parsed.is_discarded() ? "it does not parse"
                                                      : "its top level is no JSON object";
            std::string moveError;
            // A damaged file is moved aside rather than overwritten; if that fails the path is
            // dropped, so the damaged file is left as it is.
            if (auto aside = moveFileAside(file, moveError)) {
                log().error("preferences file %{public}s is damaged (%{public}s); moved it to %{public}s and started "
                            "empty",
                            file.c_str(), why, aside->c_str());
            } else {
                log().error("preferences file %{public}s is damaged (%{public}s) and could not be moved aside "
                            "(%{public}s); changes will not be saved to it",
                            file.c_str(), why, moveError.c_str());
                file_.reset();
            }
            return;
        }
        // Becomes the base for outside edits: an event whose text is unchanged is skipped.
        lastSeenText_ = text;
        for (auto it = parsed.begin(); it != parsed.end(); ++it) {
            // Every member, readable or not, goes into onDisk_, so later merges compare against
            // the whole file.
            onDisk_.emplace(it.key(), it.value());
            std::string valueError;
            if (auto value = defaultsjson::decode(it.value(), valueError)) {
                values_.emplace(it.key(), std::move(*value));
            } else {
                log().error("preferences file %{public}s: skipped unreadable value of key \"%{public}s\" (%{public}s)",
                            file.c_str(), it.key().c_str(), valueError.c_str());
                // Kept raw under its key; encodeFile writes it back as it was read.
                verbatim_.emplace(it.key(), it.value());
            }
        }
    }

    // One writer per store: it writes the latest snapshot whenever the generation moved, so a burst of
    // changes made while a write is in flight costs one more write, not one per change.
    void writerLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Sleeps until a change is pending or a stop is asked; while stopping, it still writes
            // whatever is pending.
            wake_.wait(lock, [&] { return stopping_ || generation_ != written_; });
            if (generation_ == written_) return;  // stopping, nothing pending
            // mutex_ is released before diskMutex_ is taken, keeping the order diskMutex_ then
            // mutex_ used by takeOutsideEdits.
            lock.unlock();

            std::vector<std::string> outside;
            std::uint64_t target = 0;
            fs::path file;
            std::string error;
            bool ok = false;
            {
                std::lock_guard disk(diskMutex_);
                outside = takeOutsideEdits();  // an edit not yet seen is never overwritten
                std::unique_lock values(mutex_);
                // The generation is read in the same lock as the snapshot, so `target` names
                // exactly the changes the text holds; later changes wait for the next round.
                target = generation_;
                file = *file_;
                json document = defaultsjson::encodeFile(values_, verbatim_);
                // Serialising and writing run without mutex_, so the program keeps reading and
                // setting meanwhile.
                values.unlock();
                const std::string text = defaultsjson::dumpFile(document);
                ok = writeFileAtomically(file, text, kFileMode, error);
                if (ok) {
                    // The written text and members become the base for the next outside-edit
                    // check, and the watch event this write raises is skipped as the same text.
                    lastSeenText_ = text;
                    onDisk_.clear();
                    for (auto it = document.begin(); it != document.end(); ++it) onDisk_.emplace(it.key(), it.value());
                    values.lock();
                    // persisted_ advances only on success, so keys changed before a failed write
                    // still count as unsaved in the merge.
                    persisted_ = target;
                }
            }
            // Keys the merge took in are reported after diskMutex_ is released.
            publish(outside);
            watchFolder();  // the write may have made the folder
            lock.lock();
            // Logs only on the switch from working to failing and back, so a full disk logs once,
            // not once per change.
            if (!ok && !lastWriteFailed_)
                log().error("cannot write preferences file %{public}s: %{public}s (retried on the next change)",
                            file.c_str(), error.c_str());
            if (ok && lastWriteFailed_) log().notice("preferences file %{public}s written again", file.c_str());
            lastWriteFailed_ = !ok;
            written_ = target;  // also after a failure, so that flush() never hangs on a full disk
            done_.notify_all();
        }
    }

    std::mutex lifecycleMutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    // generation_ counts the program's changes and written_ is the generation the writer last
    // finished, successfully or not; a difference between them means a write is pending.
    std::uint64_t generation_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t persisted_ = 0;                        // generation of the last successful write
    std::map<std::string, std::uint64_t> changedAt_;     // generation of each key's last change by the program
    // The file as the program last wrote or read it, and its text (guarded by diskMutex_).
    std::mutex diskMutex_;
    std::map<std::string, json> onDisk_;
    std::string lastSeenText_;
    // True while the file is known not to parse, so that state is logged once.
    bool unparsedReported_ = false;
    std::mutex handlerMutex_;
    std::shared_ptr<OutsideChangeHandler> handler_;
    int inotify_ = -1;
    int stopEvent_ = -1;
    std::atomic<bool> watching_{false};
    // Read by the watcher without locking; set before that thread starts and not changed
    // afterwards.
    std::string fileName_;
    std::thread watcher_;
    bool lastWriteFailed_ = false;
    bool stopping_ = false;
    std::thread writer_;
};

DefaultsStore::DefaultsStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DefaultsStore::~DefaultsStore() = default;

namespace {
// Exit handler: waits for the standard store's writer to save the last changes.
void flushStandardAtExit() { DefaultsStore::standard().flush(); }
}  // namespace

DefaultsStore& DefaultsStore::standard() {
    // A function-local static, so it is created once, even when several threads make the first
    // call.
    static DefaultsStore* const store = [] {
        log();  // the log outlives this store's exit flush
        const fs::path file = standardPath();
        DefaultsStore* created;
        if (file.empty()) {
            log().error("no home folder for the preferences file; preferences will not be saved");
            created = new DefaultsStore(std::make_unique<Impl>(std::nullopt));
        } else {
            // Links at the path are resolved once here, so every write replaces the linked file.
            created = new DefaultsStore(std::make_unique<Impl>(resolveLinks(file)));
        }
        // Registered only after the store exists, so the exit flush always finds it; statics built
        // before this point, like the log, are destroyed after this handler runs.
        std::atexit(flushStandardAtExit);
        return created;  // never destroyed: other exit handlers and threads may still read it
    }();
    return *store;
}

std::unique_ptr<DefaultsStore> DefaultsStore::inMemory() {
    // No path: changes stay in memory, no threads start, and flush() returns at once.
    return std::unique_ptr<DefaultsStore>(new DefaultsStore(std::make_unique<Impl>(std::nullopt)));
}

std::unique_ptr<DefaultsStore> DefaultsStore::atPath(fs::path file) {
    // The given path is followed through links like the standard one; the file is loaded and
    // watched at once.
    return std::unique_ptr<DefaultsStore>(new DefaultsStore(std::make_unique<Impl>(resolveLinks(std::move(file)))));
}

fs::path DefaultsStore::standardPath() {
    // Unset and empty variables both count as absent.
    auto env = [](const char* name) -> std::string {
        const char* v = std::getenv(name);
        return v ? v : "";
    };
    // Precedence: the program's own variable, then an absolute XDG_CONFIG_HOME (a relative one is
    // ignored), then the home folder's .config; XDG_CONFIG_HOME=/x gives
    // /x/halvane/preferences.json.
    if (auto own = env("HALVANE_CONFIG_HOME"); !own.empty()) return fs::path(own) / kFileName;
    if (auto xdg = env("XDG_CONFIG_HOME"); !xdg.empty() && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "halvane" / kFileName;
    std::string home = env("HOME");
    // Without HOME, the password database entry for the real user id supplies the home folder.
    if (home.empty()) {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        // sysconf gives -1 when it sets no limit; a 16384-byte buffer is used then.
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd pw{};
        passwd* found = nullptr;
        if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
            home = found->pw_dir;
    }
    // No home at all gives an empty path, which standard() turns into an in-memory store.
    if (home.empty()) return {};
    return fs::path(home) / ".config" / "halvane" / kFileName;
}

// Stops both threads and forgets the file and all values; the store then works in memory.
void DefaultsStore::resetToMemoryForTesting() { impl_->detach(); }

bool DefaultsStore::contains(const std::string& key) const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->values_.contains(key);
}

// Returns a copy made under the lock, so it stays valid while other threads change the key.
std::optional<Value> DefaultsStore::object(const std::string& key) const {
    std::lock_guard lock(impl_->mutex_);
    auto it = impl_->values_.find(key);
    if (it == impl_->values_.end()) return std::nullopt;
    return it->second;
}

namespace {
// Applies `read` to the stored value under the lock (no copy of collections for scalar readings).
template <class R, class F>
R readLocked(std::mutex& mutex, const std::map<std::string, Value>& values, const std::string& key, R absent, F read) {
    // `read` runs with mutex_ held, so it must not call back into the store.
    std::lock_guard lock(mutex);
    auto it = values.find(key);
    if (it == values.end()) return absent;
    return read(it->second);
}
}  // namespace

bool DefaultsStore::boolValue(const std::string& key) const {
    // A missing key reads as false; a present one goes through toBool, so the string "yes" gives
    // true.
    return readLocked(impl_->mutex_, impl_->values_, key, false, &DefaultsStore::toBool);
}

std::int64_t DefaultsStore::integerValue(const std::string& key) const {
    return readLocked(impl_->mutex_, impl_->values_, key, std::int64_t{0}, &DefaultsStore::toInteger);
}

double DefaultsStore::doubleValue(const std::string& key) const {
    return readLocked(impl_->mutex_, impl_->values_, key, 0.0, &DefaultsStore::toDouble);
}

std::optional<std::string> DefaultsStore::stringValue(const std::string& key) const {
    return readLocked(impl_->mutex_, impl_->values_, key, std::optional<std::string>{},
                      [](const Value& v) { return DefaultsStore::toString(v); });
}

// Only a stored Bytes value is returned; other kinds give nullopt rather than being converted.
std::optional<Bytes> DefaultsStore::dataValue(const std::string& key) const {
    return readLocked(impl_->mutex_, impl_->values_, key, std::optional<Bytes>{},
                      [](const Value& v) -> std::optional<Bytes> {
                          if (auto* b = v.getIf<Bytes>()) return *b;
                          return std::nullopt;
                      });
}

std::optional<Array> DefaultsStore::arrayValue(const std::string& key) const {
    return readLocked(impl_->mutex_, impl_->values_, key, std::optional<Array>{},
                      [](const Value& v) -> std::optional<Array> {
                          if (auto* a = v.getIf<Array>()) return *a;
                          return std::nullopt;
                      });
}

std::optional<StringArray> DefaultsStore::stringArrayValue(const std::string& key) const {
    return readLocked(impl_->mutex_, impl_->values_, key, std::optional<StringArray>{},
                      [](const Value& v) -> std::optional<StringArray> {
                          // One element that is not a string makes the whole reading nullopt; an
                          // empty array gives an empty list.
                          auto* a = v.getIf<Array>();
                          if (!a) return std::nullopt;
                          StringArray out;
                          out.reserve(a->size());
                          for (const auto& element : *a) {
                              auto* s = element.getIf<std::string>();
                              if (!s) return std::nullopt;
                              out.push_back(*s);
                          }
                          return out;
                      });
}

std::optional<Dictionary> DefaultsStore::dictionaryValue(const std::string& key) const {
    return readLocked(impl_->mutex_, impl_->values_, key, std::optional<Dictionary>{},
                      [](const Value& v) -> std::optional<Dictionary> {
                          if (auto* d = v.getIf<Dictionary>()) return *d;
                          return std::nullopt;
                      });
}

void DefaultsStore::set(const std::string& key, Value value) {
    std::lock_guard lock(impl_->mutex_);
    // A real value replaces any raw value kept for the key from the file.
    impl_->values_.insert_or_assign(key, std::move(value));
    impl_->verbatim_.erase(key);
    impl_->changed(key);
}

void DefaultsStore::remove(const std::string& key) {
    std::lock_guard lock(impl_->mutex_);
    // Both maps are tried, so a kept raw value is removed too; removing an absent key changes
    // nothing and starts no write.
    const bool removed = impl_->values_.erase(key) + impl_->verbatim_.erase(key) > 0;
    if (removed) impl_->changed(key);
}

void DefaultsStore::update(const std::string& key,
                           const std::function<std::optional<Value>(std::optional<Value>)>& fn) {
    // fn runs with mutex_ held, so the read and the change are one step for other threads, and fn
    // must not call this store, whose mutex is not recursive.
    std::lock_guard lock(impl_->mutex_);
    auto& values = impl_->values_;
    auto it = values.find(key);
    std::optional<Value> current;
    if (it != values.end()) current = it->second;
    std::optional<Value> next = fn(std::move(current));  // may throw: nothing is changed then
    if (next) {
        values.insert_or_assign(key, std::move(*next));
    } else if (it != values.end()) {
        values.erase(it);
    } else if (!impl_->verbatim_.contains(key)) {
        return;  // absent and stays absent
    }
    impl_->verbatim_.erase(key);
    impl_->changed(key);
}

// A copy of every readable value; raw values kept from the file are not included.
std::map<std::string, Value> DefaultsStore::snapshot() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->values_;
}

void DefaultsStore::flush() { impl_->flush(); }

void DefaultsStore::setOutsideChangeHandler(OutsideChangeHandler handler) {
    impl_->setOutsideChangeHandler(std::move(handler));
}

// Empty for an in-memory store and once the store gave up on its file.
std::optional<fs::path> DefaultsStore::path() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->file_;
}

// --- the conversion table -----------------------------------------------------------------------------------

bool DefaultsStore::toBool(const Value& value) {
    // Numbers are true when nonzero and NaN is false; a string is true for "yes" or "true" in any
    // case, else by its leading integer, so " 12" is true and "0x1" or "on" false; other kinds are
    // false.
    return std::visit(
        [](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) return x;
            else if constexpr (std::is_same_v<T, std::int64_t>) return x != 0;
            else if constexpr (std::is_same_v<T, double>) return !std::isnan(x) && x != 0.0;
            else if constexpr (std::is_same_v<T, std::string>) {
                if (equalsIgnoringCase(x, "yes") || equalsIgnoringCase(x, "true")) return true;
                return leadingInteger(x) != 0;
            } else return false;
        },
        value.v);
}

std::int64_t DefaultsStore::toInteger(const Value& value) {
    return std::visit(
        [](const auto& x) -> std::int64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) return x ? 1 : 0;
            else if constexpr (std::is_same_v<T, std::int64_t>) return x;
            else if constexpr (std::is_same_v<T, double>) {
                // Doubles outside the int64 range clamp to its ends and NaN gives 0, so 1e19 gives
                // INT64_MAX and -2.7 gives -2; strings read as leadingInteger, other kinds give 0.
                constexpr double twoTo63 = 9223372036854775808.0;  // exactly representable
                if (std::isnan(x)) return 0;
                if (x >= twoTo63) return std::numeric_limits<std::int64_t>::max();
                if (x <= -twoTo63) return std::numeric_limits<std::int64_t>::min();
                return static_cast<std::int64_t>(x);  // in range: truncation toward zero is defined
            } else if constexpr (std::is_same_v<T, std::string>) return leadingInteger(x);
            else return 0;
        },
        value.v);
}

double DefaultsStore::toDouble(const Value& value) {
    return std::visit(
        [](const auto& x) -> double {
            using T = std::decay_t<decltype(x)>;
            // Integers beyond 2^53 round to the nearest double; a string such as "3.5kg" gives
            // 3.5, "1e999" an infinity, and data or collections 0.0.
            if constexpr (std::is_same_v<T, bool>) return x ? 1.0 : 0.0;
            else if constexpr (std::is_same_v<T, std::int64_t>) return static_cast<double>(x);
            else if constexpr (std::is_same_v<T, double>) return x;
            else if constexpr (std::is_same_v<T, std::string>) return leadingDouble(x);
            else return 0.0;
        },
        value.v);
}

std::optional<std::string> DefaultsStore::toString(const Value& value) {
    return std::visit(
        [](const auto& x) -> std::optional<std::string> {
            using T = std::decay_t<decltype(x)>;
            // Booleans become "1" and "0", which read back through toBool and toInteger; data and
            // collections give nullopt.
            if constexpr (std::is_same_v<T, bool>) return std::string(x ? "1" : "0");
            else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, double>) return formatDouble(x);
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else return std::nullopt;
        },
        value.v);
}

// NaN gives "nan" whatever its sign bit, infinities "inf" and "-inf"; a finite value gives its
// shortest round-trip text, so 0.1 gives "0.1" and 1e21 gives "1e+21".
std::string DefaultsStore::formatDouble(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
    // 64 bytes hold the shortest form of any double, so to_chars never runs out of room here.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);  // shortest round-trip form
    return std::string(buffer, result.ptr);
}

const char* toString(ValueKind kind) {
    switch (kind) {
    case ValueKind::boolean: return "boolean";
    case ValueKind::integer: return "integer";
    case ValueKind::real: return "real";
    case ValueKind::string: return "string";
    case ValueKind::data: return "data";
    case ValueKind::array: return "array";
    case ValueKind::dictionary: return "dictionary";
    }
    // Reached only for a value outside the enumerators, such as one made by a cast.
    return "unknown";
}

}  // namespace halvane::rt
