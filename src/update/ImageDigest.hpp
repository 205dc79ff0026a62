#pragma once
// The SHA-256 digest of a downloaded update image, as lower-case hexadecimal text. The image may be as
// large as the download limit (200 MiB): it is read in 1 MiB pieces, so memory does not grow with it, and
// off the main strand, so the interface keeps drawing (the sheet shows its Checksum step meanwhile).
//
// sha256OfImage(file, stop): blocking; looks at `stop` before every piece and gives `stopped` once it
// turns true. `unreadable` when the file cannot be opened or read.
// digestOffStrand(file): the same on a thread of its own (runStoppableOffStrand): it stops when the
// awaiting task is cancelled, or goes away because the program quits.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>

#include "runtime/Task.hpp"

namespace halvane::update {

struct ImageDigest {
    enum class Kind { done, unreadable, stopped };
    Kind kind = Kind::done;
    std::string hex;  // done
};

inline constexpr std::size_t kDigestPieceBytes = 1024 * 1024;

ImageDigest sha256OfImage(const std::filesystem::path& file, const std::atomic<bool>& stop);
rt::Task<ImageDigest> digestOffStrand(std::filesystem::path file);

}  // namespace halvane::update
