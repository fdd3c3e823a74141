// The readers of a continuous scan's files over any file: the OSA header
// (the recorder's text lines up to "Camera H") and the replay data of a
// data file. Neither may read more than the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_scratch.h"
#include "scanner/ContScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = plat::testing::FuzzScratch::File("contscan.osa");
    plat::testing::FuzzScratch::WriteFile(path, data, size);

    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        long offset = -1;
        if (ReadOsaHeader(f, offset) && (offset < 0 || static_cast<size_t>(offset) > size))
            std::abort();
        std::fclose(f);
    }

    CContScan scan(nullptr);
    if (scan.LoadReplayFile(path)) {
        if (scan.m_iReplayLength < 0 || static_cast<size_t>(scan.m_iReplayLength) > size || !scan.m_pReplayData)
            std::abort();
    } else if (scan.m_pReplayData) {
        std::abort();
    }
    return 0;
}
