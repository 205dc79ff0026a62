#include "runtime/Runtime.hpp"

#include <mutex>
#include <thread>
#include <vector>

#include "runtime/TaskContext.hpp"

namespace halvane::rt {

namespace {
thread_local Strand* tCurrentStrand = nullptr;
std::mutex gAmbientMutex;
// The live runtimes, oldest first. A runtime leaves the list when destroyed, in whatever order that
// happens, so current() never answers one that is gone.
std::vector<Runtime*> gLiveRuntimes;
}  // namespace

Strand::Strand(Runtime& runtime, std::string name, bool ownThread)
    : runtime_(runtime), name_(std::move(name)), ownThread_(ownThread) {}

void Strand::post(Job job) { runtime_.post(*this, std::move(job)); }

Strand* Strand::current() { return tCurrentStrand; }

Runtime::Runtime() {
    std::lock_guard lock(gAmbientMutex);
    gLiveRuntimes.push_back(this);
}

Runtime::~Runtime() {
    std::lock_guard lock(gAmbientMutex);
    std::erase(gLiveRuntimes, this);
}

Runtime* Runtime::current() {
    if (tCurrentStrand) return &tCurrentStrand->runtime();
    std::lock_guard lock(gAmbientMutex);
    return gLiveRuntimes.empty() ? nullptr : gLiveRuntimes.back();
}

void Runtime::runJob(Strand* strand, Job& job) {
    // Restored also when the job throws, so that the thread does not go on believing it runs the strand.
    struct Restore {
        Strand* strand = tCurrentStrand;
        detail::PromiseBase* task = detail::currentTask();
        ~Restore() {
            detail::setCurrentTask(task);
            tCurrentStrand = strand;
        }
    } restore;
    tCurrentStrand = strand;
    detail::setCurrentTask(nullptr);
    job();
}

bool Runtime::trackRoot(std::coroutine_handle<> root) {
    std::lock_guard lock(rootsMutex_);
    if (destroyingRoots_) return false;
    roots_.insert(root.address());
    return true;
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
