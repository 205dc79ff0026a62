#pragma once
// FakeImageTools: stands in for the bundle tools in preparation tests. An "image" is a text file:
//   HALVANE-TEST-IMAGE
//   bundle <name> <team> <key> [tampered]      (one line per top-level bundle)
//   file <name>                                (a plain file at the top)
// attach() makes a folder "mount-N" under the fake's root holding those entries (a bundle is a folder
// with a file "seal" holding "<team> <key> <intact|tampered>"); any other file fails to attach with the
// given detail. checkSeal() compares a bundle's seal with the running bundle's identity the way the real
// check does (team first, then the key, then the contents). detach() and detachNow() remove the folder and
// count.

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "update/UpdateImageTools.hpp"

namespace halvane::testing {

class FakeImageTools final : public update::UpdateImageTools {
public:
    struct Identity {
        std::string team;
        std::string key;
    };
    explicit FakeImageTools(std::filesystem::path root) : root_(std::move(root)) {}

    std::optional<Identity> running = Identity{"TEAM1", "KEY1"};
    std::string attachFailure = "image not recognised";
    int attaches = 0;
    int detaches = 0;
    int sealChecks = 0;
    // The version a bundle line without one carries ("bundle <name> <team> <key> [<state> [<version>]]").
    std::string unmarkedVersion = "1.5.0";

    static std::string image(const std::vector<std::string>& lines) {
        std::string text = "HALVANE-TEST-IMAGE\n";
        for (const auto& l : lines) text += l + "\n";
        return text;
    }
    std::vector<std::filesystem::path> mounted() const {
        std::vector<std::filesystem::path> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(root_, ec)) out.push_back(e.path());
        return out;
    }

    rt::Task<std::variant<std::filesystem::path, std::string>> attach(std::filesystem::path image) override {
        ++attaches;
        std::ifstream in(image);
        std::string line;
        if (!std::getline(in, line) || line != "HALVANE-TEST-IMAGE") co_return attachFailure;
        const std::filesystem::path mount = root_ / ("mount-" + std::to_string(attaches));
        std::filesystem::create_directories(mount);
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string kind, name, team, key, state, version;
            words >> kind >> name >> team >> key >> state >> version;
            if (kind == "file") {
                std::ofstream(mount / name) << "text";
            } else if (kind == "bundle") {
                std::filesystem::create_directories(mount / name / "Contents");
                std::ofstream(mount / name / "seal") << team << " " << key << " " << (state.empty() ? "intact" : state) << " "
                                                     << (version.empty() ? unmarkedVersion : version);
            }
        }
        co_return mount;
    }

    rt::Task<void> detach(std::filesystem::path mountPoint) override {
        detachNow(mountPoint);
        co_return;
    }
    void detachNow(const std::filesystem::path& mountPoint) override {
        ++detaches;
        std::error_code ec;
        if (mountPoint.parent_path() == root_) std::filesystem::remove_all(mountPoint, ec);
    }

    rt::Task<update::AppLookup> findApp(std::filesystem::path mountPoint) override { co_return update::locateApp(mountPoint); }

    rt::Task<update::SealVerdict> checkSeal(std::filesystem::path bundle) override {
        ++sealChecks;
        using K = update::SealVerdict::Kind;
        if (!running) co_return update::SealVerdict{K::unreadable, "the running program carries no seal", {}, {}};
        std::ifstream in(bundle / "seal");
        std::string team, key, state, version;
        if (!(in >> team >> key >> state >> version)) co_return update::SealVerdict{K::unreadable, "no seal", {}, {}};
        if (team != running->team) co_return update::SealVerdict{K::teamMismatch, {}, running->team, team};
        if (key != running->key) co_return update::SealVerdict{K::rejected, "sealed by another key", {}, {}};
        if (state != "intact") co_return update::SealVerdict{K::rejected, "Contents/x differs from the seal", {}, {}};
        update::SealVerdict accepted;
        accepted.version = version;
        co_return accepted;
    }

private:
    std::filesystem::path root_;
};

}  // namespace halvane::testing
