#pragma once
// BundleImageTools: the image tools of a real bundle (see docs/bundle.md).
//
// attach(image) runs the bundle's image tool, "<bundle>/Contents/Helpers/halvane-image attach <image>", by
// absolute path with an argument list (never a shell), and reads the mount point from the property list
// it prints: the first entity with a non-empty string "mount-point". Failures give the detail the
// preparation shows: "Failed to launch <tool>: <reason>" when the tool cannot start, the tool's whole
// output when it exits non-zero, "hdiutil produced unparseable plist" or "hdiutil plist contained no
// mount-point" for an answer that is no property list or names no mount point (fixed texts, the same on
// every platform). A tool that outlives its bound is killed and reported. The tool makes its attach folders
// in the private temporary folder, where the image was downloaded. A stopped attach (the preparation was
// cancelled, or its task went away as the program quits) stops the tool, which undoes its own work; a mount
// point the tool reported all the same is returned, or, when nobody takes it any more, detached at once.
//
// detach(mountPoint) runs "halvane-image detach <mount point>"; failures are ignored (the tool only ever
// acts on attach folders in the private temporary folder). It is never stopped midway; detachNow() runs it
// on the calling thread.
//
// checkSeal(bundle) is anchored in the running bundle: its seal's certificate gives the team identifier
// and the public key. No readable seal of the running bundle: unreadable (a running program without a
// seal accepts no update). The new bundle's certificate unreadable: unreadable. Another team:
// teamMismatch, without verifying further. Then the new bundle must verify deeply and strictly under the
// running bundle's own key: a bundle naming the right team but sealed with another key, or one whose
// files differ from its seal, is rejected. An accepted bundle's verdict carries the version its Info.plist
// names (CFBundleShortVersionString). A stopped check ends between two entries (or 64 KiB of a file) with
// the verdict stopped.
//
// findApp(mountPoint) lists the top of the mounted image (locateApp).
//
// Every tool, every look into a mount and every seal check runs off the caller's strand; the caller resumes
// on its strand.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "update/UpdateImageTools.hpp"

namespace halvane::update {

class BundleImageTools final : public UpdateImageTools {
public:
    // The image tool bounds its own steps (30 s to mount, 10 min to extract); this bounds the whole run.
    static constexpr std::chrono::minutes kAttachTimeout{11};
    static constexpr std::chrono::seconds kDetachTimeout{30};

    using SealCheck = std::function<SealVerdict(const std::filesystem::path& runningBundle,
                                                const std::filesystem::path& newBundle, const std::atomic<bool>& stop)>;

    struct Options {
        std::filesystem::path runningBundle;
        std::filesystem::path imageTool;  // empty: runningBundle / "Contents/Helpers/halvane-image"
        std::chrono::milliseconds attachTimeout = kAttachTimeout;
        std::chrono::milliseconds detachTimeout = kDetachTimeout;
        // The blocking seal check (tests hold it open to quit in the middle of it).
        SealCheck sealCheck = &BundleImageTools::checkSealBlocking;
    };

    explicit BundleImageTools(Options options);

    // The tools of the running program: its bundle (InstallationKinds::mainBundlePath()) and that bundle's
    // image tool.
    static std::unique_ptr<BundleImageTools> forRunningBundle();

    rt::Task<std::variant<std::filesystem::path, std::string>> attach(std::filesystem::path image) override;
    rt::Task<void> detach(std::filesystem::path mountPoint) override;
    void detachNow(const std::filesystem::path& mountPoint) override;
    rt::Task<AppLookup> findApp(std::filesystem::path mountPoint) override;
    rt::Task<SealVerdict> checkSeal(std::filesystem::path newBundle) override;

    // The blocking steps behind the ones above.
    static std::variant<std::filesystem::path, std::string> attachBlocking(const Options& options,
                                                                           const std::filesystem::path& image,
                                                                           const std::atomic<bool>* stop = nullptr);
    static void detachBlocking(const Options& options, const std::filesystem::path& mountPoint);
    static SealVerdict checkSealBlocking(const std::filesystem::path& runningBundle, const std::filesystem::path& newBundle,
                                         const std::atomic<bool>& stop);

    const Options& options() const { return options_; }

private:
    Options options_;
};

}  // namespace halvane::update
