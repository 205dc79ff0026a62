#pragma once
// Bundle seals: what stands for code signing. A sealed bundle carries in Contents/_CodeSignature/:
//
//   Manifest     every entry of the bundle but this folder, sorted by path: type, mode (without the write
//                bits), path, and the SHA-256 of a file or the target of a link
//   Certificate  the team identifier and the Ed25519 public key of whoever sealed it
//   Signature    the Ed25519 signature of the certificate and the manifest together
//
// Verification is deep (every entry, the helpers included, is hashed and compared) and strict: no entry
// may be missing or unlisted, only files, folders and relative links that stay inside the bundle are
// allowed, no set-user-id or set-group-id bit, and the seal folder holds exactly its three files.
// Verification can be anchored: given the public key of a trusted seal (the running bundle's own), a
// bundle sealed by any other key is refused even when its seal is otherwise intact - a certificate is
// only a claim, the key is what counts. See docs/bundle.md for the file formats.
//
// Thread-safe; blocking (reads every byte of the bundle). Nothing throws.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

namespace halvane::bundle {

inline constexpr const char* kSealFolder = "Contents/_CodeSignature";

struct SealIdentity {
    std::string teamIdentifier;
    std::string publicKeyHex;  // 64 hex digits, the raw Ed25519 public key
};

enum class SealProblem {
    none,
    unreadable,  // no seal, or its certificate cannot be read or names no team identifier
    untrusted,   // sealed by a key other than the anchor
    invalid,     // the signature does not match, or the bundle differs from its manifest, or breaks a rule
    stopped,     // the caller's stop flag turned true before the check was over
};

struct SealCheck {
    SealProblem problem = SealProblem::none;
    std::string detail;
    bool ok() const { return problem == SealProblem::none; }
};

// A team identifier: 1 to 64 of A-Z, a-z, 0-9, '.', '-', '_'.
bool isValidTeamIdentifier(const std::string& team);

// Writes a new Ed25519 private key (PKCS#8 PEM) to `pemFile`, created exclusively with mode 0600.
bool generateSealKey(const std::filesystem::path& pemFile, std::string& error);

// The public key (hex) of a private key file.
std::optional<std::string> sealKeyPublicHex(const std::filesystem::path& pemFile, std::string& error);

// Seals `bundle` with the private key in `pemFile` under `teamIdentifier`, replacing an earlier seal. The
// bundle must already keep the strict rules (else nothing is written and `error` names the entry).
bool sealBundle(const std::filesystem::path& bundle, const std::filesystem::path& pemFile,
                const std::string& teamIdentifier, std::string& error);

// The identity the bundle's certificate claims (not verified: use verifySeal for that).
std::optional<SealIdentity> readSealIdentity(const std::filesystem::path& bundle, std::string& error);

// Deep, strict verification; with `anchorPublicKeyHex`, the seal must also be made by that key. With `stop`,
// the check looks at the flag between entries and between the 64 KiB pieces it hashes, and once it is true
// ends with SealProblem::stopped (a bundle may hold gigabytes: whoever waits for the check must not).
SealCheck verifySeal(const std::filesystem::path& bundle, const std::optional<std::string>& anchorPublicKeyHex = std::nullopt,
                     const std::atomic<bool>* stop = nullptr);

// The manifest text the bundle would have now (for tools and tests); nullopt when it breaks a strict rule.
std::optional<std::string> buildSealManifest(const std::filesystem::path& bundle, std::string& error);

}  // namespace halvane::bundle
