#include "runtime/Runtime.hpp"

#include <mutex>
#include <thread>

#include "runtime/TaskContext.hpp"

namespace halvane::rt {

namespace {
thread_local Strand* tCurrentStrand = nullptr;
std::mutex gAmbientMutex;
Runtime* gAmbient = nullptr;
}  // namespace

Strand::Strand(Runtime& runtime, std::string name, bool ownThread)
    : runtime_(runtime), name_(std::move(name)), ownThread_(ownThread) {}

void Strand::post(Job job) { runtime_.post(*this, std::move(job)); }

Strand* Strand::current() { return tCurrentStrand; }

Runtime::Runtime() {
    std::lock_guard lock(gAmbientMutex);
    previousAmbient_ = gAmbient;
    gAmbient = this;
}

Runtime::~Runtime() {
    std::lock_guard lock(gAmbientMutex);
    if (gAmbient == this) gAmbient = previousAmbient_;
}

Runtime* Runtime::current() {
    if (tCurrentStrand) return &tCurrentStrand->runtime();
    std::lock_guard lock(gAmbientMutex);
    return gAmbient;
}

void Runtime::runJob(Strand* strand, Job& job) {
    Strand* saved = tCurrentStrand;
    tCurrentStrand = strand;
    detail::setCurrentTask(nullptr);
    job();
    detail::setCurrentTask(nullptr);
    tCurrentStrand = saved;
}

void Runtime::trackRoot(std::coroutine_handle<> root) {
    std::lock_guard lock(rootsMutex_);
    roots_.insert(root.address());
}

void Runtime::untrackRoot(std::coroutine_handle<> root) {
    std::lock_guard lock(rootsMutex_);
    if (!destroyingRoots_) roots_.erase(root.address());
}

void Runtime::destroyRoots() {
    std::unordered_set<void*> roots;
    {
        std::lock_guard lock(rootsMutex_);
        destroyingRoots_ = true;
        roots.swap(roots_);
    }
    for (void* address : roots) std::coroutine_handle<>::from_address(address).destroy();
}

void blockingSleep(Duration d) {
    if (d <= Duration::zero()) return;
    if (Runtime* rt = Runtime::current()) {
        rt->blockingSleep(d);
    } else {
        std::this_thread::sleep_for(d);
    }
}

}  // namespace halvane::rt
