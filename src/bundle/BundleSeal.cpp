/*
 * Seals a bundle folder with Ed25519 and checks such seals. Sealing walks the folder, leaving out
 * the seal folder, and turns each directory, regular file and inner link into a sorted manifest
 * line with its mode and either a SHA-256 digest or a link target. It then signs a fixed prefix
 * followed by the certificate (team and public key) and the manifest, and writes manifest,
 * certificate and hex signature into the seal folder. Verifying reads these back, checks the
 * certificate, an optional anchor key and the signature, and then requires the manifest rebuilt
 * from the folder to equal the sealed one.
 */
#include "bundle/BundleSeal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "bundle/PrivateTemp.hpp"

namespace halvane::bundle {

namespace fs = std::filesystem;

namespace {

// These are the only three names the seal folder may hold; verifySeal rejects any other.
constexpr const char* kManifestName = "Manifest";
constexpr const char* kCertificateName = "Certificate";
constexpr const char* kSignatureName = "Signature";
// The manifest and the certificate each begin with their header line. The signature prefix is
// never stored, but it opens the signed message, so one signature covers prefix, certificate and
// manifest together.
constexpr const char* kManifestHeader = "halvane-seal-manifest 1\n";
constexpr const char* kCertificateHeader = "halvane-seal-certificate 1\n";
constexpr const char* kSignaturePrefix = "halvane-seal-signature 1\n";
// Links followed while checking where one leads; more means a loop.
constexpr int kMaxLinkHops = 40;
// Seal files are small; anything larger is not ours.
constexpr std::size_t kMaxSealFileBytes = 64u << 20;

// Deleters that free OpenSSL keys and digest contexts on every return path.
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// Lowercase hex, high nibble first: byte 0xA5 becomes "a5", so n bytes give 2n characters.
std::string hex(const unsigned char* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

// Inverse of hex(): accepts only even-length lowercase hex, so "A5" or "a" gives nullopt while
// "a5" gives the byte 0xA5.
std::optional<std::string> unhex(const std::string& text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto nib = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int hi = nib(text[i]);
        const int lo = nib(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Percent-escapes what would break a manifest line (controls, space, '%', DEL).
std::string escapePath(const std::string& p) {
    // Escapes use uppercase hex, the only form unescapePath accepts: "a b%" becomes "a%20b%25",
    // and bytes above 0x7F pass unchanged.
    std::string out;
    for (unsigned char c : p) {
        if (c <= 0x20 || c == 0x7F || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reads a whole regular file without following a link; nullopt when it is anything else.
std::optional<std::string> readPlainFile(const fs::path& file, std::string& error, std::size_t limit = kMaxSealFileBytes) {
    // O_NOFOLLOW makes a link in the last position fail to open, and O_NONBLOCK keeps a FIFO from
    // blocking the open. The fstat below then rejects anything that is not a regular file or is
    // larger than the limit.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = file.string() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > limit) {
        ::close(fd);
        error = file.string() + " is not a plain file";
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = file.string() + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
        if (out.size() > limit) break;
    }
    ::close(fd);
    return out;
}

// A null flag means no stop can be requested.
bool stopRequested(const std::atomic<bool>* stop) { return stop != nullptr && stop->load(std::memory_order_acquire); }

// Streams the file through SHA-256 in 64 KiB chunks, checking the stop flag before each read, and
// returns 64 lowercase hex characters. A non-regular file here means the entry changed after
// collectEntries saw it as a regular file.
std::optional<std::string> sha256OfFile(const fs::path& file, std::string& error, const std::atomic<bool>* stop = nullptr) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = "changed while being read";
        return std::nullopt;
    }
    MdCtx ctx(EVP_MD_CTX_new());
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> buf(1 << 16);
    for (;;) {
        if (stopRequested(stop)) {
            error = "stopped";
            ::close(fd);
            return std::nullopt;
        }
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    unsigned char md[32];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    return hex(md, len);
}

// Splits on '/' and drops empty pieces: "a//b/" gives {a, b} and "/x" gives {x}, which is why
// callers reject absolute link targets before splitting.
std::vector<std::string> components(const std::string& p) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i <= p.size()) {
        const auto j = p.find('/', i);
        const std::string c = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
        if (!c.empty()) out.push_back(c);
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return out;
}

// Follows the link at `rel` (relative to `root`) the way the kernel would, through any further links,
// and says whether every step stays inside the root. A path that does not exist is walked by its names.
bool linkStaysInside(const fs::path& root, const std::string& rel) {
    std::vector<std::string> at = components(rel);
    // `at` holds the resolved position as names below the root. Popping the link's own name starts
    // resolution from its folder, as the kernel does for a relative target.
    at.pop_back();  // the link's folder
    std::string target;
    {
        std::error_code ec;
        target = fs::read_symlink(root / rel, ec).string();
        // Absolute and empty targets are refused outright, since components() would lose the
        // leading slash.
        if (ec || target.empty() || target[0] == '/') return false;
    }
    // Names still to walk, in order; a link met on the way has its target's names spliced in front
    // of the rest.
    std::deque<std::string> todo;
    for (auto& c : components(target)) todo.push_back(std::move(c));
    int hops = 0;
    while (!todo.empty()) {
        std::string c = std::move(todo.front());
        todo.pop_front();
        if (c == ".") continue;
        if (c == "..") {
            // A '..' with nothing left to pop would step above the root.
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(c);
        fs::path here = root;
        for (const auto& a : at) here /= a;
        std::error_code ec;
        // A name that does not exist gives an error here and is taken as a plain name, so dangling
        // paths are judged by their names alone.
        const auto st = fs::symlink_status(here, ec);
        if (!ec && fs::is_symlink(st)) {
            // Following more than 40 links counts as a loop and fails.
            if (++hops > kMaxLinkHops) return false;
            const std::string next = fs::read_symlink(here, ec).string();
            if (ec || next.empty() || next[0] == '/') return false;
            at.pop_back();
            auto parts = components(next);
            // Pushing the pieces in reverse keeps their order. Example: link a/l -> ../b/c walks
            // {a} -> {} -> {b} -> {b, c} and stays inside, while a/l -> ../../x fails at the
            // second '..'.
            for (auto it = parts.rbegin(); it != parts.rend(); ++it) todo.push_front(*it);
        }
    }
    return true;
}

// One manifest line taken apart: "<type> <mode> <path> <value>", type dir, file or link, the mode four octal
// digits, the path escaped as escapePath() writes it.
struct ManifestLine {
    // Only the two forms of the path are kept: parsing checks type, mode and value, and verifySeal
    // compares the whole line separately.
    std::string escapedPath;
    std::string path;  // unescaped
};

// Rejects raw controls, space and DEL, lowercase or truncated escapes, and an empty result. The
// final round-trip check leaves exactly one accepted spelling per path, so "%41" is refused
// because "A" escapes to itself.
std::optional<std::string> unescapePath(const std::string& p) {
    std::string out;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
        if (c != '%') {
            out += static_cast<char>(c);
            continue;
        }
        // An escape needs two more characters, so "%4" at the end fails here.
        if (i + 2 >= p.size()) return std::nullopt;
        auto nib = [](char h) -> int {
            if (h >= '0' && h <= '9') return h - '0';
            if (h >= 'A' && h <= 'F') return h - 'A' + 10;
            return -1;
        };
        const int hi = nib(p[i + 1]);
        const int lo = nib(p[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (out.empty() || escapePath(out) != p) return std::nullopt;
    return out;
}

// A line must contain exactly three spaces, giving four fields. An empty path field (two spaces in
// a row) fails in unescapePath, and the value only has to be non-empty.
std::optional<ManifestLine> parseManifestLine(const std::string& line) {
    const auto a = line.find(' ');
    const auto b = a == std::string::npos ? a : line.find(' ', a + 1);
    const auto c = b == std::string::npos ? b : line.find(' ', b + 1);
    if (c == std::string::npos || line.find(' ', c + 1) != std::string::npos) return std::nullopt;
    const std::string type = line.substr(0, a);
    const std::string mode = line.substr(a + 1, b - a - 1);
    const std::string value = line.substr(c + 1);
    if (type != "dir" && type != "file" && type != "link") return std::nullopt;
    if (mode.size() != 4 || mode.find_first_not_of("01234567") != std::string::npos) return std::nullopt;
    if (value.empty()) return std::nullopt;
    ManifestLine out;
    out.escapedPath = line.substr(b + 1, c - b - 1);
    auto path = unescapePath(out.escapedPath);
    if (!path) return std::nullopt;
    out.path = std::move(*path);
    return out;
}

// One collected bundle entry with its manifest line, ready to be written or compared.
struct Entry {
    std::string path;  // relative, '/'-separated
    std::string line;  // the manifest line, without the line feed
};

// Every entry of the bundle except the seal folder, checked against the strict rules, sorted by path.
std::optional<std::vector<Entry>> collectEntries(const fs::path& root, std::string& error,
                                                 const std::atomic<bool>* stop = nullptr) {
    // The root itself must be a real folder; lstat refuses a link to one.
    struct stat rootSt {};
    if (::lstat(root.c_str(), &rootSt) != 0 || !S_ISDIR(rootSt.st_mode)) {
        error = root.string() + " is not a bundle folder";
        return std::nullopt;
    }
    std::vector<std::string> paths;
    std::error_code ec;
    // With directory_options::none the walk does not descend into linked folders, so links are
    // listed as entries and judged by linkStaysInside.
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
    if (ec) {
        error = root.string() + ": " + ec.message();
        return std::nullopt;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (stopRequested(stop)) {
            error = "stopped";
            return std::nullopt;
        }
        const std::string rel = it->path().lexically_relative(root).generic_string();
        // The seal folder is neither listed nor entered, so a seal never covers its own files.
        if (rel == kSealFolder) {
            it.disable_recursion_pending();
            continue;
        }
        paths.push_back(rel);
    }
    if (ec) {
        error = root.string() + ": " + ec.message();
        return std::nullopt;
    }
    // A byte-order sort of full paths: "a-c" sorts before "a/b" because '-' is below '/'.
    // verifySeal demands this same order.
    std::sort(paths.begin(), paths.end());
    std::vector<Entry> out;
    out.reserve(paths.size());
    for (const auto& rel : paths) {
        if (stopRequested(stop)) {
            error = "stopped";
            return std::nullopt;
        }
        const fs::path full = root / rel;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) {
            error = rel + ": " + std::strerror(errno);
            return std::nullopt;
        }
        // A set-user-ID or set-group-ID bit on anything other than a link stops the collection.
        if ((st.st_mode & (S_ISUID | S_ISGID)) != 0 && !S_ISLNK(st.st_mode)) {
            error = rel + ": set-id bit";
            return std::nullopt;
        }
        // Write bits are not sealed: an attached image is read-only, an installed bundle writable.
        char mode[8];
        // The mask keeps the read, execute and special bits: 0755 gives "0555", 0644 gives "0444"
        // and 01777 gives "1555".
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07555));
        std::string line;
        if (S_ISDIR(st.st_mode)) {
            // Directories have no content value, so '-' fills the value field.
            line = std::string("dir ") + mode + " " + escapePath(rel) + " -";
        } else if (S_ISREG(st.st_mode)) {
            std::string why;
            auto digest = sha256OfFile(full, why, stop);
            if (!digest) {
                error = rel + ": " + why;
                return std::nullopt;
            }
            line = std::string("file ") + mode + " " + escapePath(rel) + " " + *digest;
        } else if (S_ISLNK(st.st_mode)) {
            if (!linkStaysInside(root, rel)) {
                error = rel + ": link leads out of the bundle";
                return std::nullopt;
            }
            // Links always record 0777, followed by their escaped target text.
            line = "link 0777 " + escapePath(rel) + " " + escapePath(fs::read_symlink(full, ec).string());
        } else {
            error = rel + ": a device, pipe or socket";
            return std::nullopt;
        }
        out.push_back({rel, std::move(line)});
    }
    return out;
}

// The exact text that is sealed and later compared byte for byte: the header, then each line
// followed by a line feed.
std::string manifestText(const std::vector<Entry>& entries) {
    std::string text = kManifestHeader;
    for (const auto& e : entries) text += e.line + "\n";
    return text;
}

std::string certificateText(const std::string& team, const std::string& keyHex) {
    return std::string(kCertificateHeader) + "team-identifier: " + team + "\npublic-key-ed25519: " + keyHex + "\n";
}

// Requires the header at the start, then reads "key: value" lines. Unknown keys and lines without
// ": " are skipped, a repeated key keeps its last value, and a final line without a line feed is
// ignored. The key must be 64 lowercase hex characters.
std::optional<SealIdentity> parseCertificate(const std::string& text, std::string& error) {
    if (text.rfind(kCertificateHeader, 0) != 0) {
        error = "the seal certificate is malformed";
        return std::nullopt;
    }
    SealIdentity id;
    std::size_t pos = std::strlen(kCertificateHeader);
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        if (nl == std::string::npos) break;
        const std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        const auto colon = line.find(": ");
        if (colon == std::string::npos) continue;
        const std::string key = line.substr(0, colon);
        const std::string value = line.substr(colon + 2);
        if (key == "team-identifier") id.teamIdentifier = value;
        if (key == "public-key-ed25519") id.publicKeyHex = value;
    }
    if (id.teamIdentifier.empty() || !isValidTeamIdentifier(id.teamIdentifier)) {
        error = "no Team ID in seal";
        return std::nullopt;
    }
    auto raw = unhex(id.publicKeyHex);
    if (!raw || raw->size() != 32) {
        error = "the seal certificate has no valid public key";
        return std::nullopt;
    }
    return id;
}

// Reads at most 64 KiB from a regular, non-linked file and accepts only an Ed25519 private key.
Pkey loadPrivateKey(const fs::path& pemFile, std::string& error) {
    auto text = readPlainFile(pemFile, error, 1 << 16);
    if (!text) return nullptr;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())), BIO_free);
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        error = pemFile.string() + " holds no Ed25519 private key";
        return nullptr;
    }
    return key;
}

// The raw 32-byte Ed25519 public key as 64 hex characters, the form the certificate stores.
std::optional<std::string> publicHex(EVP_PKEY* key) {
    unsigned char raw[32];
    std::size_t len = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1 || len != 32) return std::nullopt;
    return hex(raw, len);
}

// A single write must take all the bytes; a partial write counts as a failure.
bool writeSealFile(const fs::path& file, const std::string& bytes, std::string& error) {
    const int fd = createExclusive(file, 0644, error);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (!ok) error = file.string() + ": short write";
    return ok;
}

}  // namespace

// 1 to 64 ASCII letters, digits, '.', '-' or '_': "AB12.c_d" passes, while "a b" and any
// 65-character name fail.
bool isValidTeamIdentifier(const std::string& team) {
    if (team.empty() || team.size() > 64) return false;
    return std::all_of(team.begin(), team.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    });
}

// The key is written as unencrypted PEM with mode 0600.
bool generateSealKey(const fs::path& pemFile, std::string& error) {
    Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) {
        error = "Ed25519 key generation failed";
        return false;
    }
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = "cannot encode the key";
        return false;
    }
    char* data = nullptr;
    // BIO_get_mem_data gives the encoded length and a pointer into the memory BIO, valid only
    // while bio lives.
    const long len = BIO_get_mem_data(bio.get(), &data);
    const int fd = createExclusive(pemFile, 0600, error);
    if (fd < 0) return false;
    const bool ok = ::write(fd, data, static_cast<std::size_t>(len)) == len;
    ::close(fd);
    if (!ok) error = pemFile.string() + ": short write";
    return ok;
}

std::optional<std::string> sealKeyPublicHex(const fs::path& pemFile, std::string& error) {
    auto key = loadPrivateKey(pemFile, error);
    if (!key) return std::nullopt;
    return publicHex(key.get());
}

// The same manifest text that sealBundle would sign, built without a key, certificate or
// signature.
std::optional<std::string> buildSealManifest(const fs::path& bundle, std::string& error) {
    auto entries = collectEntries(bundle, error);
    if (!entries) return std::nullopt;
    return manifestText(*entries);
}

bool sealBundle(const fs::path& bundle, const fs::path& pemFile, const std::string& teamIdentifier, std::string& error) {
    if (!isValidTeamIdentifier(teamIdentifier)) {
        error = "invalid team identifier \"" + teamIdentifier + "\"";
        return false;
    }
    // The key, the entries and the public key are all obtained before the seal folder is touched,
    // so a failure here leaves an existing seal in place.
    auto key = loadPrivateKey(pemFile, error);
    if (!key) return false;
    auto entries = collectEntries(bundle, error);
    if (!entries) return false;
    auto keyHex = publicHex(key.get());
    if (!keyHex) {
        error = "cannot read the public key";
        return false;
    }
    const std::string manifest = manifestText(*entries);
    const std::string certificate = certificateText(teamIdentifier, *keyHex);
    // The signed message is prefix, certificate, manifest; verifySeal rebuilds it from the stored
    // files in the same order.
    const std::string message = kSignaturePrefix + certificate + manifest;
    MdCtx ctx(EVP_MD_CTX_new());
    unsigned char sig[64];
    std::size_t sigLen = sizeof sig;
    // Ed25519 signs in one shot with no separate digest, hence the null digest and EVP_DigestSign.
    // The signature is 64 bytes.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
        error = "signing failed";
        return false;
    }
    const fs::path folder = bundle / kSealFolder;
    std::error_code ec;
    // The old seal folder is removed and recreated. The three files are then written in order,
    // stopping at the first failure.
    fs::remove_all(folder, ec);
    if (ec || ::mkdir(folder.c_str(), 0755) != 0) {
        error = "cannot make " + folder.string();
        return false;
    }
    return writeSealFile(folder / kManifestName, manifest, error) &&
           writeSealFile(folder / kCertificateName, certificate, error) &&
           writeSealFile(folder / kSignatureName, hex(sig, sigLen) + "\n", error);
}

// Reads and parses only the certificate; neither the signature nor the bundle contents are
// checked.
std::optional<SealIdentity> readSealIdentity(const fs::path& bundle, std::string& error) {
    auto text = readPlainFile(bundle / kSealFolder / kCertificateName, error);
    if (!text) {
        error = "the bundle is not sealed (" + error + ")";
        return std::nullopt;
    }
    return parseCertificate(*text, error);
}

// Runs the checks in order and returns the first problem found. Missing bundle or seal folder, or
// a bad certificate, gives unreadable. A key different from the anchor gives untrusted. A wrong
// signature, foreign seal-folder contents, or a manifest that differs from the rebuilt entries
// gives invalid, and a requested stop gives stopped. A default SealCheck comes back when every
// check passes.
SealCheck verifySeal(const fs::path& bundle, const std::optional<std::string>& anchorPublicKeyHex,
                     const std::atomic<bool>* stop) {
    std::string error;
    const fs::path folder = bundle / kSealFolder;
    struct stat st {};
    if (::lstat(bundle.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {SealProblem::unreadable, bundle.string() + " is not a bundle folder"};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {SealProblem::unreadable, "the bundle is not sealed"};
    auto certificate = readPlainFile(folder / kCertificateName, error);
    if (!certificate) return {SealProblem::unreadable, "the bundle is not sealed (" + error + ")"};
    auto identity = parseCertificate(*certificate, error);
    if (!identity) return {SealProblem::unreadable, error};
    // The anchor is compared as text with the certificate's lowercase hex, so it must be written
    // in the same form to match.
    if (anchorPublicKeyHex && *anchorPublicKeyHex != identity->publicKeyHex)
        return {SealProblem::untrusted, "sealed by another key"};

    auto manifest = readPlainFile(folder / kManifestName, error);
    if (!manifest) return {SealProblem::invalid, error};
    auto signatureText = readPlainFile(folder / kSignatureName, error);
    if (!signatureText) return {SealProblem::invalid, error};
    // Trailing CR and LF are dropped; what remains must be 128 lowercase hex characters.
    std::string sigHex = *signatureText;
    while (!sigHex.empty() && (sigHex.back() == '\n' || sigHex.back() == '\r')) sigHex.pop_back();
    auto sig = unhex(sigHex);
    auto rawKey = unhex(identity->publicKeyHex);
    if (!sig || sig->size() != 64) return {SealProblem::invalid, "the seal signature is malformed"};
    // parseCertificate has already checked that the key is 32 bytes of valid hex, so rawKey holds
    // a value.
    Pkey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(rawKey->data()),
                                         rawKey->size()));
    // Rebuilt from the exact bytes read, so any change to the certificate or the manifest breaks
    // the signature.
    const std::string message = kSignaturePrefix + *certificate + *manifest;
    MdCtx ctx(EVP_MD_CTX_new());
    if (!key || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig->data()), sig->size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return {SealProblem::invalid, "the seal signature does not match"};

    // Strict: the seal folder holds its three files and nothing else.
    std::error_code ec;
    // Any other name, a subfolder included, makes the seal invalid.
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        const std::string name = e.path().filename().string();
        if (name != kManifestName && name != kCertificateName && name != kSignatureName)
            return {SealProblem::invalid, std::string(kSealFolder) + "/" + name + ": not sealed"};
    }
    if (ec) return {SealProblem::invalid, folder.string() + ": " + ec.message()};

    auto entries = collectEntries(bundle, error, stop);
    // Checked before the entry result, since a stop also makes collectEntries fail.
    if (stopRequested(stop)) return {SealProblem::stopped, "stopped"};
    if (!entries) return {SealProblem::invalid, error};
    if (manifest->rfind(kManifestHeader, 0) != 0) return {SealProblem::invalid, "the seal manifest is malformed"};
    // The manifest must be in its one written form: every line readable, strictly sorted by path, each path
    // once. A map alone would let a repeated or out-of-order line stand in for another.
    std::map<std::string, std::string> expected;
    std::string previous;
    std::size_t pos = std::strlen(kManifestHeader);
    while (pos < manifest->size()) {
        const auto nl = manifest->find('\n', pos);
        if (nl == std::string::npos) return {SealProblem::invalid, "the seal manifest is malformed: an unfinished line"};
        const std::string line = manifest->substr(pos, nl - pos);
        pos = nl + 1;
        auto parsed = parseManifestLine(line);
        if (!parsed) return {SealProblem::invalid, "the seal manifest is malformed: unreadable line \"" + escapePath(line) + "\""};
        // Paths must rise strictly in the same byte order that collectEntries sorts with. The
        // first line is exempt because no path comes before it.
        if (!expected.empty() && parsed->path <= previous)
            return {SealProblem::invalid, "the seal manifest is malformed: " + parsed->escapedPath +
                                              (parsed->path == previous ? " is listed twice" : " is out of order")};
        previous = parsed->path;
        expected[parsed->escapedPath] = line;
    }
    std::map<std::string, std::string> actual;
    for (const auto& e : *entries) actual[escapePath(e.path)] = e.line;
    // Every path on disk must appear in the manifest with an identical line, so a changed digest,
    // mode or link target shows as modified.
    for (const auto& [path, line] : actual) {
        auto it = expected.find(path);
        if (it == expected.end()) return {SealProblem::invalid, path + ": not sealed"};
        if (it->second != line) return {SealProblem::invalid, path + ": modified"};
    }
    for (const auto& [path, line] : expected) {
        if (!actual.count(path)) return {SealProblem::invalid, path + ": missing"};
    }
    // Last, the manifest must equal byte for byte the text this folder would produce now; the
    // checks above only name the first difference found.
    if (*manifest != manifestText(*entries)) return {SealProblem::invalid, "the seal manifest is malformed"};
    return {};
}

}  // namespace halvane::bundle
