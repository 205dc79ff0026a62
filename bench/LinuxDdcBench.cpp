// CPU of one DDC/CI luminance write through the Linux path: the display-to-bus lookup over a fake sysfs
// tree (DRM connectors with EDIDs and DDC links, as the kernel lays them out), the connector matching by
// EDID, the i2c-dev channel with its lock, and the wire format. System calls are stubbed (they answer at
// once) and the pauses are virtual, so what is measured is the program's own work per write, for 1, 2, 4
// and 8 monitors.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ddc/DDCBridge.h"
#include "ddc/Hardware.hpp"
#include "platform/linux/DrmConnectors.hpp"
#include "platform/linux/LinuxI2CLookup.hpp"
#include "platform/linux/Syscalls.hpp"
#include "platform/sim/SimDisplayServer.hpp"
#include "runtime/Log.hpp"
#include "runtime/VirtualRuntime.hpp"

using namespace halvane;
namespace fs = std::filesystem;

namespace {

// Every call succeeds at once; writes and reads move the whole buffer.
class StubSyscalls final : public platform::Syscalls {
public:
    int open(const std::string&, int) override { return 7; }
    int close(int) override { return 0; }
    int ioctl(int, unsigned long, unsigned long) override { return 0; }
    ssize_t read(int, void*, std::size_t count) override { return static_cast<ssize_t>(count); }
    ssize_t write(int, const void*, std::size_t count) override { return static_cast<ssize_t>(count); }
    int flock(int, int) override { return 0; }
};

struct LinuxDesk {
    explicit LinuxDesk(int monitors) {
        rt::Log::setMinimumLevel(rt::LogLevel::error);  // format the lines, do not print them
        std::string pattern = (fs::temp_directory_path() / "halvane-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        auto write = [&](const std::string& path, const std::string& text) {
            fs::create_directories((root / path.substr(1)).parent_path());
            std::ofstream(root / path.substr(1), std::ios::binary) << text;
        };
        server = std::make_shared<platform::sim::SimDisplayServer>(runtime.mainStrand());
        for (int i = 1; i <= monitors; ++i) {
            const auto id = static_cast<platform::DisplayID>(i);
            const std::string name = "DP-" + std::to_string(i);
            auto info = platform::sim::SimDisplayServer::externalMonitor(
                id, {2560.0 * i, 0, 2560, 1440}, static_cast<std::uint16_t>(0xA000 + i), 1000u + id, name);
            const std::string dir = "/sys/class/drm/card0-" + name;
            write(dir + "/status", "connected\n");
            write(dir + "/edid", std::string(info.edid.begin(), info.edid.end()));
            fs::create_directories(root / ("sys/bus/i2c/devices/i2c-" + std::to_string(i + 3)));
            fs::create_symlink("../../../bus/i2c/devices/i2c-" + std::to_string(i + 3), root / (dir.substr(1) + "/ddc"));
            server->addDisplaySilently(std::move(info));
        }
        write("/sys/class/drm/card0-eDP-1/status", "connected\n");
        platform::SysfsRoot sysfs(root);
        auto connectors = std::make_shared<platform::DrmConnectors>(server, sysfs);
        ddc::Hardware::setChannelLookup(
            std::make_shared<platform::LinuxI2CLookup>(connectors, sysfs, std::make_shared<StubSyscalls>()));
    }
    ~LinuxDesk() {
        ddc::Hardware::reset();
        std::error_code ec;
        fs::remove_all(root, ec);
        rt::Log::setMinimumLevel(rt::LogLevel::info);
    }
    rt::VirtualRuntime runtime;
    fs::path root;
    std::shared_ptr<platform::sim::SimDisplayServer> server;
};

void BM_LinuxDDCWrite(benchmark::State& state) {
    ::unsetenv("HALVANE_NO_DDC");
    const int monitors = static_cast<int>(state.range(0));
    LinuxDesk desk(monitors);
    const auto display = static_cast<std::uint32_t>(monitors);  // the last one: the longest search
    std::int32_t value = 0;
    for (auto _ : state) {
        if (DDCWriteBrightness(display, value) != 0) state.SkipWithError("write failed");
        value = (value + 7) % 101;
    }
}
BENCHMARK(BM_LinuxDDCWrite)->Arg(1)->Arg(2)->Arg(4)->Arg(8);

}  // namespace
