/*
 * Implements Syscalls on the real POSIX calls. Each call returns its non-negative result or the
 * negated errno, and retries when interrupted by a signal, except close. system() hands out one
 * shared instance.
 */
#include "platform/linux/Syscalls.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace halvane::platform {

namespace {

// A call that fails with EINTR runs again, and any other failure becomes -errno: a read failing
// with EBADF returns -EBADF.
template <class F>
auto retryEintr(F call) -> decltype(call()) {
    for (;;) {
        auto result = call();
        if (result >= 0) return result;
        if (errno != EINTR) return -errno;
    }
}

class SystemSyscalls final : public Syscalls {
public:
    int open(const std::string& path, int flags) override {
        return retryEintr([&] { return ::open(path.c_str(), flags); });
    }
    int close(int fd) override {
        // close() is not retried: the descriptor is gone even when it reports EINTR.
        return ::close(fd) == 0 ? 0 : -errno;
    }
    int ioctl(int fd, unsigned long request, unsigned long arg) override {
        return retryEintr([&] { return ::ioctl(fd, request, arg); });
    }
    ssize_t read(int fd, void* buffer, std::size_t count) override {
        return retryEintr([&] { return ::read(fd, buffer, count); });
    }
    ssize_t write(int fd, const void* buffer, std::size_t count) override {
        return retryEintr([&] { return ::write(fd, buffer, count); });
    }
    int flock(int fd, int operation) override {
        return retryEintr([&] { return ::flock(fd, operation); });
    }
};

}  // namespace

std::shared_ptr<Syscalls> Syscalls::system() {
    // A function-local static is built once, and its initialisation is thread-safe; every caller
    // shares this instance.
    static auto instance = std::make_shared<SystemSyscalls>();
    return instance;
}

}  // namespace halvane::platform
