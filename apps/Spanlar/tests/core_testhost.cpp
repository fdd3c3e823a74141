// The scanning application's core in a process of its own, for the tests.
//   --detect-devices    log the copier answer and DetectUsbScanner's result at start
//   --sysfs <folder>    look at this sysfs tree instead of /sys
#include "platform/device_list.h"
#include "spanlar/DeviceDetection.h"
#include "spanlar/UsbDetection.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    bool detect = false;
    std::optional<std::string> sysfs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--detect-devices") detect = true;
        else if (a == "--sysfs" && i + 1 < argc) sysfs = argv[++i];
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    std::unique_ptr<plat::devices::ScopedDeviceSources> scope;
    if (sysfs) {
        plat::devices::DeviceSources sources;
        sources.sysfsRoot = *sysfs;
        sources.devRoot = *sysfs + "/dev";
        scope = std::make_unique<plat::devices::ScopedDeviceSources>(sources);
    }
    if (detect) {
        std::printf("Copier system present: %s\n", qln::spanlar::IsCopierSystemPresent() ? "yes" : "no");
        std::printf("DetectUsbScanner: %d\n", qln::spanlar::DetectUsbScanner());
        std::fflush(stdout);
    }
    return 0;
}
