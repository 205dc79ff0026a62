#pragma once
// SimAccessibility: the simulated desk's accessibility trust. Tests grant or revoke it at any time and
// see how often the program asked for the prompt; with grantOnPrompt set, a prompt grants trust at once
// (as a user who clicks "allow").
//
// Thread-safe: every method may be called from any thread.

#include <atomic>

#include "platform/Accessibility.hpp"

namespace halvane::platform::sim {

class SimAccessibility final : public Accessibility {
public:
    explicit SimAccessibility(bool trusted = true) : trusted_(trusted) {}

    bool isTrusted() const override { return trusted_.load(); }
    bool requestTrust() override {
        prompts_.fetch_add(1);
        if (grantOnPrompt_.load()) trusted_.store(true);
        return trusted_.load();
    }

    bool canPrompt() const override { return canPrompt_.load(); }

    void setTrusted(bool trusted) { trusted_.store(trusted); }
    void setCanPrompt(bool can) { canPrompt_.store(can); }
    void setGrantOnPrompt(bool grant) { grantOnPrompt_.store(grant); }
    int promptCount() const { return prompts_.load(); }

private:
    std::atomic<bool> trusted_;
    std::atomic<bool> grantOnPrompt_{false};
    std::atomic<bool> canPrompt_{true};
    std::atomic<int> prompts_{0};
};

}  // namespace halvane::platform::sim
