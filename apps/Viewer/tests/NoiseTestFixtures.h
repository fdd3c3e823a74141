// Noise files for the noise test view's tests, made with NoiseFile's writer:
// a .con measurement (with an optional gray plane after blue) and a binary
// kind-19 one whose count at offset 28 can say other than the planes hold.
#pragma once
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "environment/ConHeader.h"
#include "viewer/NoiseFile.h"

namespace noisetestfixture {

inline std::vector<uint8_t> Flat(size_t n, uint8_t value = 200) { return std::vector<uint8_t>(n, value); }

inline std::string ConHeaderText(bool colour, int width, const std::string& scannerName = "Bench 9") {
    CConHeader h;
    h.AddNoiseTestSection();
    h.AddDataPointerLine();
    h.AddColorScanner(colour);
    h.AddWidth(width);
    h.AddScannerWidth(43248);  // 8.5 SU
    h.AddScannerName(scannerName);
    (void)h.SetDataPointer();
    return h.Header();
}

// planes: red, green, blue (colour) or the one plane (monochrome); gray is
// appended after blue as it stands.
inline std::vector<uint8_t> ConNoise(bool colour, const std::vector<std::vector<uint8_t>>& planes,
                                     const std::vector<uint8_t>& gray = {}) {
    qln::viewer::NoiseData d;
    d.colour = colour;
    d.count = static_cast<int>(planes.at(0).size());
    d.width = 8.5;
    d.header = ConHeaderText(colour, d.count);
    if (colour)
        for (size_t c = 0; c < 3; ++c)
            d.planes[c] = planes.at(c);
    else
        d.planes[1] = planes.at(0);
    std::vector<uint8_t> bytes = qln::viewer::NoiseFileBytes(d);
    bytes.insert(bytes.end(), gray.begin(), gray.end());
    return bytes;
}

// A colour binary file of `held` samples per plane whose offset 28 says `count`.
inline std::vector<uint8_t> BinaryNoise(int held, int count, bool colour = true) {
    qln::viewer::NoiseData d;
    d.colour = colour;
    d.count = held;
    d.width = 8.5;
    d.scannerText = "Bench 9";
    for (size_t c = 0; c < 3; ++c) {
        d.planes[c].resize(static_cast<size_t>(held));
        for (int i = 0; i < held; ++i)
            d.planes[c][static_cast<size_t>(i)] = static_cast<uint8_t>(10 * (c + 1) + i % 7);
    }
    std::vector<uint8_t> bytes = qln::viewer::NoiseFileBytes(d);
    std::memcpy(bytes.data() + 28, &count, 4);
    return bytes;
}

inline std::string Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace noisetestfixture
