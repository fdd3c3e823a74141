// The "[ScanSpeed]" file reader over any file content; the log it leaves is
// then used as a scan would (stall count, line computation, written again).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "scanner/Scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = "/tmp/fuzz_scan_speed_" + std::to_string(::getpid()) + ".txt";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CScan scan;
    scan.ReadScanSpeedFile(path);
    (void)scan.CountReadStalls();
    scan.m_ScanSpeed.ComputeLines();
    scan.WriteScanSpeedFile(path);
    std::remove(path.c_str());
    return 0;
}
