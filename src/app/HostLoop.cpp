/*
 * A host loop that only forwards run() and quit() to the RealRuntime it refers to; that runtime
 * must outlive it.
 */
#include "app/HostLoop.hpp"

namespace halvane::app {

namespace {

class PlainHostLoop final : public HostLoop {
public:
    explicit PlainHostLoop(rt::RealRuntime& runtime) : runtime_(runtime) {}
    void run() override { runtime_.run(); }
    void quit() override { runtime_.quit(); }

private:
    rt::RealRuntime& runtime_;
};

}  // namespace

std::unique_ptr<HostLoop> plainHostLoop(rt::RealRuntime& runtime) { return std::make_unique<PlainHostLoop>(runtime); }

}  // namespace halvane::app
