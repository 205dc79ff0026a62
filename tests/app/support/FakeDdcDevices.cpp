#include "app/support/FakeDdcDevices.hpp"

#include <linux/i2c-dev.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/sim/SimMonitor.hpp"
#include "runtime/AtomicFile.hpp"
#include "runtime/Clock.hpp"

namespace halvane::app {

namespace {

namespace fs = std::filesystem;

class FakeDdcSyscalls final : public platform::Syscalls {
public:
    FakeDdcSyscalls(fs::path root, fs::path stateFolder) : root_(std::move(root)), stateFolder_(std::move(stateFolder)) {}

    // The node is opened as "<root>/dev/<name>", where the Linux I2C lookup finds it below the root.
    void add(const std::string& name, std::uint16_t level) {
        auto monitor = std::make_shared<platform::sim::SimMonitor>(rt::SystemClock::instance(), level);
        Device& device = devices_[(root_ / "dev" / name).string()];
        device = Device{name, monitor};
        persist(device);
    }

    int open(const std::string& path, int) override {
        std::lock_guard lock(mutex_);
        auto it = devices_.find(path);
        if (it == devices_.end()) return -ENOENT;
        const int fd = nextFd_++;
        open_[fd] = Node{&it->second, 0};
        return fd;
    }
    int close(int fd) override {
        std::lock_guard lock(mutex_);
        return open_.erase(fd) ? 0 : -EBADF;
    }
    int ioctl(int fd, unsigned long request, unsigned long arg) override {
        std::lock_guard lock(mutex_);
        auto it = open_.find(fd);
        if (it == open_.end()) return -EBADF;
        if (request != I2C_SLAVE && request != I2C_SLAVE_FORCE) return -ENOTTY;
        it->second.address = static_cast<int>(arg);
        return 0;
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        std::lock_guard lock(mutex_);
        Node* node = bound(fd);
        if (!node) return -EINVAL;
        auto status = node->device->monitor->read({static_cast<std::uint8_t*>(buffer), count});
        return status ? -static_cast<ssize_t>(status) : static_cast<ssize_t>(count);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        std::lock_guard lock(mutex_);
        Node* node = bound(fd);
        if (!node) return -EINVAL;
        if (count == 0) return 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        auto status = node->device->monitor->write(bytes[0], {bytes + 1, count - 1});
        persist(*node->device);
        return status ? -static_cast<ssize_t>(status) : static_cast<ssize_t>(count);
    }
    int flock(int fd, int) override {
        std::lock_guard lock(mutex_);
        return open_.count(fd) ? 0 : -EBADF;
    }

private:
    struct Device {
        std::string name;
        std::shared_ptr<platform::sim::SimMonitor> monitor;
    };
    struct Node {
        Device* device = nullptr;
        int address = 0;
    };
    Node* bound(int fd) {
        auto it = open_.find(fd);
        if (it == open_.end() || it->second.address == 0) return nullptr;
        return &it->second;
    }
    void persist(const Device& device) {
        std::string error;
        rt::writeFileAtomically(stateFolder_ / device.name, std::to_string(device.monitor->luminance()) + "\n",
                                0644, error);
    }

    std::mutex mutex_;
    fs::path root_;
    fs::path stateFolder_;
    std::map<std::string, Device> devices_;
    std::map<int, Node> open_;
    int nextFd_ = 1000;
};

}  // namespace

std::shared_ptr<platform::Syscalls> FakeDdcDevices::fromRoot(const fs::path& root, std::string& error) {
    std::ifstream list(root / kListFile);
    if (!list) {
        error = (root / kListFile).string() + " is missing";
        return nullptr;
    }
    const fs::path state = root / kStateFolder;
    std::error_code ec;
    fs::create_directories(state, ec);
    auto syscalls = std::make_shared<FakeDdcSyscalls>(root, state);
    std::string line;
    while (std::getline(list, line)) {
        if (line.empty()) continue;
        std::istringstream fields(line);
        std::string name;
        int level = -1;
        if (!(fields >> name >> level) || name.rfind("i2c-", 0) != 0 || level < 0 || level > 100) {
            error = "malformed line in " + (root / kListFile).string() + ": " + line;
            return nullptr;
        }
        syscalls->add(name, static_cast<std::uint16_t>(level));
    }
    return syscalls;
}

}  // namespace halvane::app
