// Test support of the raw scan files: a model whose four calibration areas
// have fixed sizes and whose "pipeline" values are plain byte vectors, and
// small file helpers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/rawfile/raw_scan_file.h"

namespace qln::lowlevel::rawfile::testing {

struct FakeModel {
    size_t sizes[kCalibrationAreas] = {40, 24, 16, 0};
    std::vector<uint8_t> values[kCalibrationAreas];  // the pipeline's current calibration
    int loads = 0;                                   // area transfers into the pipeline
    int lastScanner = -2;
    // A load of an area whose first byte is this value is refused (as the
    // data model refuses values it cannot take); -1: none.
    int refuseFirstByte = -1;
    int checks = 0;  // areas checked before a load
    // The check passes what the load then refuses (a model whose refusal
    // comes only with the load itself).
    bool loadsWhatItWouldRefuse = false;

    FakeModel() {
        for (int a = 0; a < kCalibrationAreas; ++a)
            for (size_t i = 0; i < sizes[a]; ++i)
                values[a].push_back(static_cast<uint8_t>(a * 50 + i));
    }
    size_t Total() const { return sizes[0] + sizes[1] + sizes[2] + sizes[3]; }

    CalibrationPass Pass() {
        return [this](int n, bool toPipeline, pipral::eDataType area, CalibrationStep step, uint8_t* block,
                      size_t capacity, size_t& cursor, uint32_t*) {
            lastScanner = n;
            const size_t s = sizes[area];
            if (step == CalibrationStep::SizeOnly) {
                cursor += s;
                return true;
            }
            if (cursor > capacity || capacity - cursor < s)
                return false;
            const bool refused = toPipeline && s > 0 && block[cursor] == refuseFirstByte;
            if (step == CalibrationStep::CheckOnly) {
                ++checks;
                cursor += s;
                return toPipeline && !(refused && !loadsWhatItWouldRefuse);
            }
            if (toPipeline) {
                if (refused)
                    return false;
                values[area].assign(block + cursor, block + cursor + s);
                ++loads;
            } else {
                std::copy(values[area].begin(), values[area].end(), block + cursor);
            }
            cursor += s;
            return true;
        };
    }
};

inline void PutLe32(std::vector<uint8_t>& v, int32_t value) {
    uint8_t b[4];
    WriteLe32(b, value);
    v.insert(v.end(), b, b + 4);
}

// A raw file image: prefix, header with dpi_x = 300, calibration bytes, data.
inline std::vector<uint8_t> MakeRawImage(int marker, int headerSize, const std::vector<uint8_t>& calibration,
                                         const std::vector<uint8_t>& data,
                                         std::optional<int32_t> calibrationSize = std::nullopt) {
    std::vector<uint8_t> v;
    PutLe32(v, marker);
    PutLe32(v, headerSize);
    PutLe32(v, calibrationSize.value_or(static_cast<int32_t>(calibration.size())));
    PutLe32(v, 7);  // reserved
    RawScanHeader h;
    h.Set(eDpiX, 300);
    h.Set(eBpl, 12);
    v.insert(v.end(), h.bytes, h.bytes + kRawHeaderSize);
    v.insert(v.end(), calibration.begin(), calibration.end());
    v.insert(v.end(), data.begin(), data.end());
    return v;
}

inline void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> Pattern(size_t n, int seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + 7 * i);
    return v;
}

}  // namespace qln::lowlevel::rawfile::testing
