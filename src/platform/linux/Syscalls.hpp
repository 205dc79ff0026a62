#pragma once
// Syscalls: the few system calls the device backends make, behind an interface so that tests can put a
// fake device (for example one backed by a SimMonitor) in place of /dev/i2c-N.
//
// Every call returns what the system call returns on success (a descriptor, a byte count, 0) and the
// negated errno on failure (-EIO, -EBUSY, ...); errno itself is not used. The real calls retry EINTR.
// Thread-safe.

#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

namespace halvane::platform {

class Syscalls {
public:
    virtual ~Syscalls() = default;

    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, unsigned long arg) = 0;
    virtual ssize_t read(int fd, void* buffer, std::size_t count) = 0;
    virtual ssize_t write(int fd, const void* buffer, std::size_t count) = 0;
    virtual int flock(int fd, int operation) = 0;

    // The real system calls.
    static std::shared_ptr<Syscalls> system();
};

}  // namespace halvane::platform
