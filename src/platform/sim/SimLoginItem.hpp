#pragma once
// SimLoginItem: a login item whose status, and failures of register/unregister, a test sets. A successful
// register makes it enabled, a successful unregister not registered. Calls are counted.

#include "platform/LoginItem.hpp"

namespace halvane::platform::sim {

class SimLoginItem final : public LoginItem {
public:
    void setStatus(LoginItemStatus status) { status_ = status; }
    void failRegister(std::optional<std::string> error) { registerError_ = std::move(error); }
    void failUnregister(std::optional<std::string> error) { unregisterError_ = std::move(error); }
    int registerCalls() const { return registerCalls_; }
    int unregisterCalls() const { return unregisterCalls_; }

    LoginItemStatus status() const override { return status_; }
    std::optional<std::string> registerItem() override {
        ++registerCalls_;
        if (registerError_) return registerError_;
        status_ = LoginItemStatus::enabled;
        return std::nullopt;
    }
    std::optional<std::string> unregisterItem() override {
        ++unregisterCalls_;
        if (unregisterError_) return unregisterError_;
        status_ = LoginItemStatus::notRegistered;
        return std::nullopt;
    }

private:
    LoginItemStatus status_ = LoginItemStatus::notRegistered;
    std::optional<std::string> registerError_, unregisterError_;
    int registerCalls_ = 0, unregisterCalls_ = 0;
};

}  // namespace halvane::platform::sim
