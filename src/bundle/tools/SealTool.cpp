// halvane-seal: makes and checks bundle seals (see BundleSeal.hpp and docs/bundle.md).
//
//   halvane-seal keygen <key.pem>                          a new Ed25519 private key (mode 0600)
//   halvane-seal public-key <key.pem>                      its public key in hex
//   halvane-seal sign --key <key.pem> --team <id> <bundle> seals the bundle
//   halvane-seal verify [--anchor <hex> | --anchor-bundle <bundle>] <bundle>
//                                                          deep, strict check; exit 0 when valid
//   halvane-seal identity <bundle>                         the team identifier and key the seal claims
//
// Exit status 0 on success, 1 on failure (the reason on standard error), 64 for a bad command line.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bundle/BundleSeal.hpp"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: halvane-seal keygen <key.pem>\n"
                 "       halvane-seal public-key <key.pem>\n"
                 "       halvane-seal sign --key <key.pem> --team <id> <bundle>\n"
                 "       halvane-seal verify [--anchor <hex> | --anchor-bundle <bundle>] <bundle>\n"
                 "       halvane-seal identity <bundle>\n");
    return 64;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "halvane-seal: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace halvane::bundle;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string command = args.front();
    std::map<std::string, std::string> options;
    std::vector<std::string> operands;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i].rfind("--", 0) == 0) {
            if (i + 1 >= args.size()) return usage();
            options[args[i]] = args[i + 1];
            ++i;
        } else {
            operands.push_back(args[i]);
        }
    }
    if (operands.size() != 1) return usage();
    std::string error;
    if (command == "keygen") return generateSealKey(operands[0], error) ? 0 : fail(error);
    if (command == "public-key") {
        auto key = sealKeyPublicHex(operands[0], error);
        if (!key) return fail(error);
        std::printf("%s\n", key->c_str());
        return 0;
    }
    if (command == "sign") {
        if (!options.count("--key") || !options.count("--team")) return usage();
        return sealBundle(operands[0], options["--key"], options["--team"], error) ? 0 : fail(error);
    }
    if (command == "identity") {
        auto id = readSealIdentity(operands[0], error);
        if (!id) return fail(error);
        std::printf("team-identifier: %s\npublic-key-ed25519: %s\n", id->teamIdentifier.c_str(), id->publicKeyHex.c_str());
        return 0;
    }
    if (command == "verify") {
        std::optional<std::string> anchor;
        if (options.count("--anchor")) anchor = options["--anchor"];
        if (options.count("--anchor-bundle")) {
            auto id = readSealIdentity(options["--anchor-bundle"], error);
            if (!id) return fail("anchor: " + error);
            anchor = id->publicKeyHex;
        }
        const auto check = verifySeal(operands[0], anchor);
        if (!check.ok()) return fail(operands[0] + ": " + check.detail);
        std::printf("%s: valid seal\n", operands[0].c_str());
        return 0;
    }
    return usage();
}
