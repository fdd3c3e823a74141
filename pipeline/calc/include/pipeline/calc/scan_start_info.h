// The record the manager hands every stage before a scan (the chain's
// SetScanStartInfo): each stage takes from it the field it needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pipral {

struct tScanStartInfo {
    uint8_t braille = 0;        // 1: an embossed original, every pixel gain doubled
    int32_t lightOff = 0;       // the window's light-off selection, 0 to 3 (3: both lamps off)
    int32_t linesToRemove = 0;  // lines the scanner sends before the scan's first line
};

// Packed, host byte order: braille at byte 0, light-off at byte 1, lines to
// remove at byte 5.
inline constexpr size_t kScanStartBraille = 0, kScanStartLightOff = 1, kScanStartLinesToRemove = 5;
inline constexpr size_t kScanStartInfoBytes = 9;

inline void PackScanStartInfo(const tScanStartInfo& info, unsigned char* record) {
    record[kScanStartBraille] = info.braille;
    std::memcpy(record + kScanStartLightOff, &info.lightOff, sizeof info.lightOff);
    std::memcpy(record + kScanStartLinesToRemove, &info.linesToRemove, sizeof info.linesToRemove);
}

inline tScanStartInfo ReadScanStartInfo(const unsigned char* record) {
    tScanStartInfo info;
    info.braille = record[kScanStartBraille];
    std::memcpy(&info.lightOff, record + kScanStartLightOff, sizeof info.lightOff);
    std::memcpy(&info.linesToRemove, record + kScanStartLinesToRemove, sizeof info.linesToRemove);
    return info;
}

}  // namespace pipral
