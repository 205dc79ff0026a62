#pragma once
// DefaultsStore: the typed, thread-safe, persisted key-value preferences store. Everything that reads a
// preference reads it here on every access; the settings layer (SettingsStore) sits on top of it.
//
// Values
// ------
// A stored `Value` is one of: bool, 64-bit integer, double, string, `Bytes`, `Array` (of values) or
// `Dictionary` (string keys, sorted). Values nest freely.
//
// Typed readings (one conversion table; the static `toBool` / `toInteger` / `toDouble` / `toString`
// functions are the table, the instance readings apply them to the stored value):
//
//   stored value        | boolValue                    | integerValue                 | doubleValue          | stringValue
//   --------------------+------------------------------+------------------------------+----------------------+---------------------
//   absent              | false                        | 0                            | 0.0                  | nullopt
//   bool b              | b                            | 0 / 1                        | 0.0 / 1.0            | "0" / "1"
//   integer i           | i != 0                       | i                            | i (nearest double)   | decimal text "-12"
//   double d            | d != 0 (NaN -> false,        | truncated toward zero,       | d                    | shortest round-trip
//                       |  +-inf -> true)              |  saturating at the int64     |                      |  text ("0.35", "1e+300",
//                       |                              |  limits, NaN -> 0            |                      |  "nan", "inf", "-inf")
//   string s            | "YES"/"true" (any case) ->   | leading whitespace, optional | leading decimal      | s
//                       |  true; else leading integer  |  sign, leading digits; rest  |  number ("3.7e2x" -> |
//                       |  (as integerValue) != 0      |  ignored ("3.7" -> 3,        |  370); "nan"/"inf"   |
//                       |  ("1", "7abc" -> true)       |  "abc" -> 0); saturating     |  text and no number  |
//                       |                              |                              |  -> 0; overflow ->   |
//                       |                              |                              |  +-infinity          |
//   Bytes / Array /     | false                        | 0                            | 0.0                  | nullopt
//   Dictionary          |                              |                              |                      |
//
// dataValue / arrayValue / dictionaryValue return the stored value only when it has exactly that type
// (no conversion). stringArrayValue returns the array only when every element is a string.
// No reading has undefined behaviour on NaN, infinities or out-of-range numbers.
//
// Persistence
// -----------
// A file-backed store keeps one JSON object (one member per key) in its file. bool, integer, string,
// Array and Dictionary map to the JSON types of the same name; a finite double is written as a JSON
// number that always carries a fraction or exponent ("1.0", not "1"), so an integral double reads back
// as a double. Values JSON cannot hold directly use a tagged one-member object:
//   Bytes                   -> {"$data": "<base64, standard alphabet, padded>"}
//   NaN / +inf / -inf       -> {"$double": "nan" | "inf" | "-inf"}
//   string that is no UTF-8 -> {"$string": "<base64 of its bytes>"}
// A user dictionary key that starts with '$' is escaped on disk by one more leading '$' ("$x" is
// written "$$x"), so no user dictionary can be mistaken for a tag. Top-level keys are not escaped (the
// top level is never a value). A dictionary key that is no UTF-8 is written with U+FFFD in place of its
// bad bytes. A top-level value that cannot be read back (null, unknown tag, bad base64, integer beyond
// int64, anywhere inside it) is skipped with an error logged in category "defaults": the rest of the file
// still loads, and the skipped value is written back verbatim until its key is set or removed.
//
// Writes update memory at once under the lock; any thread's following read sees them. One background
// writer thread per file-backed store then writes the whole snapshot atomically (temporary file in the
// same folder, fsync, rename over the file, fsync of the folder), coalescing a burst of writes into as
// few disk writes as it can; callers never wait for the disk. flush() and the destructor wait for the
// pending write. A crash loses at most the write in flight and never leaves a partial file. The folder
// is created (mode 0700) when missing; the file has mode 0600. A symbolic link at the file's name is
// followed (the target is replaced, the link stays). A failed write is logged once (not again until a
// write succeeds), memory keeps the values, and the next change tries again; flush() does not hang on it.
//
// Edits made outside the program: the README tells users to change settings in this file while the
// program runs. A file-backed store watches its folder (inotify; editors replace the file rather than
// write into it) and, before each of its own writes, looks at the file again. Content it did not write
// itself is merged in: a key changed on disk (added, changed, removed) takes the disk's value, but a key
// the program changed since its last write keeps the program's value (which then goes to disk with that
// write). The changed keys go to the outside-change handler. A file that does not parse while the program
// runs (an editor saving in steps) is left as it is, never moved aside: the program keeps its values and
// tries again at the file's next change. A deleted file changes nothing.
//
// A file that does not parse at start, or whose top level is no JSON object, is renamed to
// "<file>.corrupt-<unix seconds>" (a numeric suffix is added when that name exists), an error is logged
// in category "defaults", and the store starts empty. The moved file is never overwritten. A file that
// exists but cannot be read (or moved aside) is left untouched: the error is logged and the store works
// in memory only, so that it never replaces what it could not read.
//
// Threads: every method is safe from any thread. `update` holds the store's lock while it runs `fn`:
// `fn` must be short and must not call back into the store (that would deadlock).

#include <compare>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace halvane::rt {

struct Bytes {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Bytes&) const = default;
};

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value>;
using StringArray = std::vector<std::string>;

// The kind of a stored value, in the order of the variant's alternatives.
enum class ValueKind { boolean, integer, real, string, data, array, dictionary };
const char* toString(ValueKind kind);

struct Value {
    using Variant = std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary>;
    Variant v;

    Value() : v(false) {}
    Value(bool b) : v(b) {}
    // Every integer type becomes an int64; unsigned values above INT64_MAX saturate.
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Value(I i) : v(toInt64(i)) {}
    Value(double d) : v(d) {}
    Value(float f) : v(static_cast<double>(f)) {}
    Value(std::string s) : v(std::move(s)) {}
    Value(const char* s) : v(std::string(s)) {}
    Value(std::string_view s) : v(std::string(s)) {}
    Value(Bytes b) : v(std::move(b)) {}
    Value(Array a) : v(std::move(a)) {}
    Value(Dictionary d) : v(std::move(d)) {}
    Value(const StringArray& strings) : v(Array(strings.begin(), strings.end())) {}

    // Exact comparison: a double never equals an integer; NaN never equals itself.
    bool operator==(const Value& other) const { return v == other.v; }

    ValueKind kind() const { return static_cast<ValueKind>(v.index()); }
    template <class T>
    bool is() const { return std::holds_alternative<T>(v); }
    template <class T>
    const T* getIf() const { return std::get_if<T>(&v); }
    template <class T>
    T* getIf() { return std::get_if<T>(&v); }

private:
    template <std::integral I>
    static std::int64_t toInt64(I i) {
        if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
            constexpr auto maxI64 = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return i > maxI64 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(i);
        } else {
            return static_cast<std::int64_t>(i);
        }
    }
};

class DefaultsStore {
public:
    // The process's store: "preferences.json" in $HALVANE_CONFIG_HOME when set (non-empty), else in
    // $XDG_CONFIG_HOME/halvane/ (when set and absolute), else in ~/.config/halvane/ ($HOME, else the
    // password database). Created on first use (thread-safe), never destroyed; flushed at exit.
    static DefaultsStore& standard();
    static std::unique_ptr<DefaultsStore> inMemory();
    static std::unique_ptr<DefaultsStore> atPath(std::filesystem::path file);
    // The file standard() uses, from the environment as it is now.
    static std::filesystem::path standardPath();

    ~DefaultsStore();
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    // Empties the store and detaches it from disk (a pending write is finished first; the file is left
    // as it is). Tests call this on standard().
    void resetToMemoryForTesting();

    bool contains(const std::string& key) const;
    std::optional<Value> object(const std::string& key) const;

    // Typed readings (see the table above).
    bool boolValue(const std::string& key) const;
    std::int64_t integerValue(const std::string& key) const;
    double doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<Bytes> dataValue(const std::string& key) const;
    std::optional<Array> arrayValue(const std::string& key) const;
    std::optional<StringArray> stringArrayValue(const std::string& key) const;  // nullopt when any element is no string
    std::optional<Dictionary> dictionaryValue(const std::string& key) const;

    void set(const std::string& key, Value value);
    void remove(const std::string& key);
    // Atomic read-modify-write of one key: fn gets the current value (or nullopt) and returns the new one
    // (nullopt removes the key). Runs under the store's lock: fn must not call into the store.
    void update(const std::string& key, const std::function<std::optional<Value>(std::optional<Value>)>& fn);
    std::map<std::string, Value> snapshot() const;
    // Waits until every write made before the call is on disk (no-op for an in-memory store).
    void flush();

    // Called with the keys whose values an edit of the file made outside the program changed, after
    // they were taken in (see "Edits made outside the program" above). Called on one of the store's own
    // threads, without the store's lock: it may read the store, and must return soon (hand the news to
    // the main strand). Replaces the handler set before; an empty function removes it.
    using OutsideChangeHandler = std::function<void(const std::vector<std::string>& keys)>;
    void setOutsideChangeHandler(OutsideChangeHandler handler);

    // The file behind this store, or nullopt for an in-memory store.
    std::optional<std::filesystem::path> path() const;

    // The conversion table.
    static bool toBool(const Value& value);
    static std::int64_t toInteger(const Value& value);
    static double toDouble(const Value& value);
    static std::optional<std::string> toString(const Value& value);
    // Shortest text that reads back as the same double ("0.35", "1e+300", "nan", "inf", "-inf").
    static std::string formatDouble(double d);

private:
    class Impl;
    explicit DefaultsStore(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace halvane::rt
