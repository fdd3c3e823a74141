// Recordings for the oscilloscope viewer's tests: a text header built with
// CConHeader over the lines' bytes, and the live writer's file of one line.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "environment/ConHeader.h"

namespace osctest {

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Recording {
    std::string tag = "[Oscilloscope]";
    std::string color = "Red:Green:Blue";
    bool colorScanner = true;
    bool corrected = true;
    int cameraCount = 4;
    std::vector<int> cameraBytes = {300, 300, 300, 300};  // as the header gives them
    int generation = 6;                                   // < 0: no key
    int scannerWidth = 43248;                             // < 0: no key
    std::string scannerName = "Test Scanner";
    std::string extra;  // further header lines ("\n"-separated)
    bool magnification = true;
};

inline std::vector<uint8_t> Build(const Recording& r, const std::vector<uint8_t>& data) {
    CConHeader h;
    h.AddLine(r.tag);
    h.AddDataPointerLine();
    h.AddScannerName(r.scannerName);
    h.AddLine("Color=" + r.color);
    h.AddColorScanner(r.colorScanner);
    h.AddCameraUsed(255);
    h.AddCorrected(r.corrected);
    h.AddLine("Date=2026-12-31");
    h.AddLine("Time=12:00:00");
    h.AddCameraCount(r.cameraCount);
    if (r.scannerWidth >= 0)
        h.AddScannerWidth(r.scannerWidth);
    if (r.generation >= 0)
        h.AddGeneration(r.generation);
    h.AddScannerFamily(5);
    for (size_t c = 0; c < r.cameraBytes.size(); ++c)
        h.AddCameraPix(static_cast<int>(c), r.cameraBytes[c]);
    if (r.magnification)
        h.AddMagnification(1, 2, 3);
    h.AddCenterLines(-1, -1, -1);
    if (!r.extra.empty())
        h.AddLine(r.extra);
    EXPECT_TRUE(h.SetDataPointer());
    std::vector<uint8_t> b(h.Header().begin(), h.Header().end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Interleaved R, G, B of `pixels` pixels a line: red = line*10 + 1, green
// the pixel's index (mod 200) + 20, blue = line*10 + 3.
inline std::vector<uint8_t> ColourLines(int pixels, int lines) {
    std::vector<uint8_t> d;
    for (int l = 0; l < lines; ++l)
        for (int i = 0; i < pixels; ++i) {
            d.push_back(static_cast<uint8_t>(l * 10 + 1));
            d.push_back(static_cast<uint8_t>((i + l * 7) % 200 + 20));
            d.push_back(static_cast<uint8_t>(l * 10 + 3));
        }
    return d;
}

// An MTF recording of `cameras` cameras of 10 pixels (CameraEPix and later
// written only with withEPix), its trailer cut by cutTrailer bytes.
inline std::vector<uint8_t> MtfFile(int cameras, bool withEPix, size_t cutTrailer = 0) {
    Recording r;
    r.tag = "[MTF]";
    r.cameraCount = cameras;
    r.cameraBytes.assign(static_cast<size_t>(withEPix ? cameras : std::min(cameras, 4)), 30);  // 10 pixels each
    const int pixels = 10 * static_cast<int>(r.cameraBytes.size());
    std::vector<uint8_t> data = osctest::ColourLines(pixels, 1);
    for (int k = 0; k < 5; ++k)
        for (int i = 0; i < pixels; ++i)
            data.push_back(static_cast<uint8_t>(k * 40 + i));
    for (int32_t v : {7, -8, 9}) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        data.insert(data.end(), b, b + 4);
    }
    const size_t n = cameras > 4 && withEPix ? 8 : 4;
    for (size_t t = 0; t + 1 < n; ++t) {
        const double d = 90.5 + static_cast<double>(t);
        uint8_t b[8];
        std::memcpy(b, &d, 8);
        data.insert(data.end(), b, b + 8);
    }
    for (size_t t = 0; t + 1 < n; ++t)
        data.push_back(static_cast<uint8_t>(t % 2));
    data.resize(data.size() - cutTrailer);
    return Build(r, data);
}


}  // namespace osctest
