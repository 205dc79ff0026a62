#pragma once
// SHA-256 digests (OpenSSL), as lower-case hexadecimal text: of bytes in memory, or of a file read in
// pieces (for downloads of any size).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace halvane::platform {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    std::array<std::uint8_t, 32> finish();  // once

    static std::string hex(std::string_view bytes);
    // Nothing when the file cannot be read.
    static std::optional<std::string> hexOfFile(const std::filesystem::path& file);
    static std::string toHex(const std::array<std::uint8_t, 32>& digest);

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace halvane::platform
