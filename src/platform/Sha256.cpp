/*
 * Computes SHA-256 through OpenSSL's EVP digest interface. The constructor prepares a context,
 * update() feeds bytes, finish() reads the 32-byte digest and toHex() spells it as 64 lower-case
 * digits. hex() and hexOfFile() run that sequence over a buffer, or over a file read in 64 KiB
 * pieces so it is never held in memory whole.
 */
#include "platform/Sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace halvane::platform {

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // A failed allocation leaves ctx null. That or a failed init throws, so every constructed
    // object holds a ready context.
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()); }

std::array<std::uint8_t, 32> Sha256::finish() {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, digest.data(), &length);
    return digest;
}

std::string Sha256::toHex(const std::array<std::uint8_t, 32>& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t b : digest) {
        // Each byte gives two digits, high nibble first: 0x3C gives "3c".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string Sha256::hex(std::string_view bytes) {
    Sha256 sha;
    sha.update(bytes);
    return toHex(sha.finish());
}

std::optional<std::string> Sha256::hexOfFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Sha256 sha;
    char buffer[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried. Any other read error gives nullopt after
        // closing the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        sha.update(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    return toHex(sha.finish());
}

}  // namespace halvane::platform
