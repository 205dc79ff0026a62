/*
 * Builds the fake system-call layer for the whole-program test from a list file. Each listed name
 * gets a simulated monitor, registered with the fake I2C node table under "<root>/dev". Every call
 * from the program takes one mutex before reaching that table. After each monitor is added, and
 * after every write, each monitor's current luminance is rewritten into the state folder, one file
 * per name, so the test can read the levels the program set. fromRoot gives up at the first bad
 * line, so a partly built device set is never returned.
 */
#include "app/support/FakeDdcDevices.hpp"

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/sim/SimMonitor.hpp"
#include "platform/support/FakeI2CDevice.hpp"
#include "runtime/AtomicFile.hpp"
#include "runtime/Clock.hpp"

namespace halvane::app {

namespace {

namespace fs = std::filesystem;

// The i2c-dev nodes of the platform tests' fake, called from the program's threads one at a time, with
// every monitor's level written to the state folder after each write.
class FakeDdcSyscalls final : public platform::Syscalls {
public:
    FakeDdcSyscalls(fs::path root, fs::path stateFolder) : root_(std::move(root)), stateFolder_(std::move(stateFolder)) {
        nodes_.recordCalls = false;  // the program runs for as long as the test wants
    }

    // The node is opened as "<root>/dev/<name>", where the Linux I2C lookup finds it below the root.
    void add(const std::string& name, std::uint16_t level) {
        std::lock_guard lock(mutex_);
        auto monitor = std::make_shared<platform::sim::SimMonitor>(rt::SystemClock::instance(), level);
        nodes_.addDevice((root_ / "dev" / name).string(), monitor);
        // The map is keyed by bare name, so a repeated name replaces the earlier monitor and its
        // state file follows the last one.
        monitors_[name] = std::move(monitor);
        // Rewrites every monitor's file, not only the new one, so the state folder is complete
        // after each addition.
        persist();
    }

    int open(const std::string& path, int flags) override {
        std::lock_guard lock(mutex_);
        return nodes_.open(path, flags);
    }
    int close(int fd) override {
        std::lock_guard lock(mutex_);
        return nodes_.close(fd);
    }
    int ioctl(int fd, unsigned long request, unsigned long arg) override {
        std::lock_guard lock(mutex_);
        return nodes_.ioctl(fd, request, arg);
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        std::lock_guard lock(mutex_);
        return nodes_.read(fd, buffer, count);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        std::lock_guard lock(mutex_);
        const ssize_t written = nodes_.write(fd, buffer, count);
        // Runs whatever write returned, so even a short or failed write rewrites all files from
        // the monitors' current levels.
        persist();
        return written;
    }
    int flock(int fd, int operation) override {
        std::lock_guard lock(mutex_);
        return nodes_.flock(fd, operation);
    }

private:
    // Runs with mutex_ held. Each file has its own error string, which is dropped, so one failed
    // file does not stop the others from being written.
    void persist() {
        for (const auto& [name, monitor] : monitors_) {
            std::string error;
            rt::writeFileAtomically(stateFolder_ / name, std::to_string(monitor->luminance()) + "\n", 0644, error);
        }
    }

    std::mutex mutex_;
    fs::path root_;
    fs::path stateFolder_;
    fakes::FakeI2CSyscalls nodes_;
    std::map<std::string, std::shared_ptr<platform::sim::SimMonitor>> monitors_;
};

}  // namespace

std::shared_ptr<platform::Syscalls> FakeDdcDevices::fromRoot(const fs::path& root, std::string& error) {
    std::ifstream list(root / kListFile);
    // Only a missing list is an error; an empty list gives a layer with no devices.
    if (!list) {
        error = (root / kListFile).string() + " is missing";
        return nullptr;
    }
    const fs::path state = root / kStateFolder;
    std::error_code ec;
    // Failure here is ignored; it only shows later as state files the atomic writes cannot create.
    fs::create_directories(state, ec);
    auto syscalls = std::make_shared<FakeDdcSyscalls>(root, state);
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string name;
        int level = -1;
        // A line needs a name starting with "i2c-" and an integer level from 0 to 100. For
        // example, "i2c-4 55" passes, while "i2c-4 101" and "dev4 55" fail. Text after the level
        // is not checked.
        if (!(fields >> name >> level) || name.rfind("i2c-", 0) != 0 || level < 0 || level > 100) {
            error = "malformed line in " + (root / kListFile).string() + ": " + line;
            return nullptr;
        }
        syscalls->add(name, static_cast<std::uint16_t>(level));
    }
    return syscalls;
}

}  // namespace halvane::app
