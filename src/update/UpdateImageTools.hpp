#pragma once
// UpdateImageTools: what preparing an update needs of the bundle tools: attaching and detaching an update
// image, and checking the seal of the bundle inside it against the running bundle.
//
// The seal check is anchored in the running program: the running bundle's seal gives the expected team
// identifier and the trusted public key. The new bundle's certificate must name the same team (else
// teamMismatch, without verifying further), and its seal must verify deeply and strictly under the running
// bundle's own key (else rejected): a bundle that names the right team but was sealed with another key is
// refused. A running bundle without a readable seal accepts no update (unreadable).
//
// Attach, detach, finding the bundle in a mounted image and the seal check run off the main strand (a look
// into a mount waits for its file system, and a FUSE server may hang) and resume the caller on its strand.
// A caller that goes away meanwhile (the program quits) stops the attach and the seal check and waits for
// them; a mount they made is released, never left behind. A detach, once started, is waited for.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "runtime/Task.hpp"

namespace halvane::update {

struct SealVerdict {
    enum class Kind { accepted, unreadable, teamMismatch, rejected, stopped };
    Kind kind = Kind::accepted;
    std::string detail;    // unreadable: what could not be read; rejected: the verifier's report
                           // (stopped: the caller went away or cancelled before the check was over)
    std::string expected;  // teamMismatch: the running bundle's team
    std::string actual;    // teamMismatch: the new bundle's team
    // accepted: the new bundle's CFBundleShortVersionString (empty when its Info.plist names none), read
    // from the bundle whose seal was just checked.
    std::string version;
};

// The bundle at the top of a mounted image: the first "*.app" entry by name (extension case-sensitive), or
// none; `error` says why the top could not be listed.
struct AppLookup {
    std::optional<std::filesystem::path> app;
    std::string error;
};

// The lookup itself, blocking: lists `mountPoint`.
AppLookup locateApp(const std::filesystem::path& mountPoint);

class UpdateImageTools {
public:
    virtual ~UpdateImageTools() = default;
    // The mount point, or the detail of the failure (a tool's output, or a short description).
    virtual rt::Task<std::variant<std::filesystem::path, std::string>> attach(std::filesystem::path image) = 0;
    // Detaches (forcefully, quietly); failures are ignored.
    virtual rt::Task<void> detach(std::filesystem::path mountPoint) = 0;
    // The same on the calling thread, blocking it (bounded by the tool's time-out): for releasing a mount
    // as the program goes away, when no strand runs any more.
    virtual void detachNow(const std::filesystem::path& mountPoint) = 0;
    virtual rt::Task<AppLookup> findApp(std::filesystem::path mountPoint) = 0;
    virtual rt::Task<SealVerdict> checkSeal(std::filesystem::path newBundle) = 0;
};

}  // namespace halvane::update
