#pragma once
// A fake system-call layer with i2c-dev nodes that behave like the kernel's: after open and I2C_SLAVE,
// write() hands the bytes (data address first) to a SimMonitor and read() returns the monitor's reply
// from the first byte after the address. Every call is recorded (unless recordCalls is off); a few faults
// can be injected. Not thread-safe: a user on several threads serialises the calls.

#include <cerrno>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <vector>

#include "platform/I2CChannelLookup.hpp"
#include "platform/linux/Syscalls.hpp"
#include "platform/sim/SimMonitor.hpp"

namespace halvane::fakes {

class FakeI2CSyscalls final : public platform::Syscalls {
public:
    struct Call {
        std::string name;  // "open", "flock", "ioctl", "write", "read", "close"
        std::string path;  // open only
        unsigned long request = 0;
        unsigned long arg = 0;  // ioctl argument, flock operation, open flags, byte count
        bool operator==(const Call&) const = default;
    };

    void addDevice(const std::string& path, std::shared_ptr<platform::sim::SimMonitor> monitor) {
        devices_[path] = std::move(monitor);
    }

    // Faults.
    int openError = 0;         // errno for every open
    int ioctlError = 0;        // errno for I2C_SLAVE
    int flockBusyCount = 0;    // this many LOCK_EX attempts fail with EWOULDBLOCK (-1: forever)
    bool shortWrite = false;   // write() takes one byte less
    int readError = 0;         // errno for every read

    // Off: `calls` stays as it is (a long-running user would grow it without end).
    bool recordCalls = true;

    int open(const std::string& path, int flags) override {
        record({"open", path, 0, static_cast<unsigned long>(flags)});
        if (openError) return -openError;
        auto it = devices_.find(path);
        if (it == devices_.end()) return -ENOENT;
        const int fd = nextFd_++;
        open_[fd] = Node{it->second, 0};
        return fd;
    }
    int close(int fd) override {
        record({"close", {}, 0, 0});
        return open_.erase(fd) ? 0 : -EBADF;
    }
    int ioctl(int fd, unsigned long request, unsigned long arg) override {
        record({"ioctl", {}, request, arg});
        auto it = open_.find(fd);
        if (it == open_.end()) return -EBADF;
        if (request != I2C_SLAVE && request != I2C_SLAVE_FORCE) return -ENOTTY;
        if (ioctlError) return -ioctlError;
        it->second.address = static_cast<int>(arg);
        return 0;
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        record({"read", {}, 0, count});
        auto* node = bound(fd);
        if (!node) return -EINVAL;
        if (readError) return -readError;
        auto status = node->monitor->read({static_cast<std::uint8_t*>(buffer), count});
        return status ? -static_cast<ssize_t>(status) : static_cast<ssize_t>(count);
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        record({"write", {}, 0, count});
        auto* node = bound(fd);
        if (!node) return -EINVAL;
        if (count == 0) return 0;
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        const std::size_t sent = shortWrite ? count - 1 : count;
        auto status = node->monitor->write(bytes[0], {bytes + 1, sent - 1});
        return status ? -static_cast<ssize_t>(status) : static_cast<ssize_t>(sent);
    }
    int flock(int fd, int operation) override {
        record({"flock", {}, 0, static_cast<unsigned long>(operation)});
        if (!open_.count(fd)) return -EBADF;
        if ((operation & LOCK_EX) && flockBusyCount != 0) {
            if (flockBusyCount > 0) --flockBusyCount;
            return -EWOULDBLOCK;
        }
        return 0;
    }

    std::vector<std::string> callNames() const {
        std::vector<std::string> names;
        for (const auto& c : calls) names.push_back(c.name);
        return names;
    }
    std::size_t openDescriptors() const { return open_.size(); }

    std::vector<Call> calls;

private:
    void record(Call call) {
        if (recordCalls) calls.push_back(std::move(call));
    }
    struct Node {
        std::shared_ptr<platform::sim::SimMonitor> monitor;
        int address = 0;
    };
    Node* bound(int fd) {
        auto it = open_.find(fd);
        if (it == open_.end() || it->second.address == 0) return nullptr;
        return &it->second;
    }
    std::map<std::string, std::shared_ptr<platform::sim::SimMonitor>> devices_;
    std::map<int, Node> open_;
    int nextFd_ = 3;
};

// A display server's connector table.
class FakeDisplayConnectors final : public platform::DisplayConnectors {
public:
    explicit FakeDisplayConnectors(std::vector<platform::DisplayConnector> list = {}) : list_(std::move(list)) {}
    std::vector<platform::DisplayConnector> onlineDisplayConnectors() const override {
        std::lock_guard lock(mutex_);
        return list_;
    }
    void set(std::vector<platform::DisplayConnector> list) {
        std::lock_guard lock(mutex_);
        list_ = std::move(list);
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::DisplayConnector> list_;
};

}  // namespace halvane::fakes
