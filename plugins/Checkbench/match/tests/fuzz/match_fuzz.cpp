// The match engines over any input. Byte 0 chooses: even, a reference file
// of the remaining bytes through LoadIT8RefFile and the "GS%d" lookup (a
// reference is a finite LabToRgb value or stays 0; every entry found is one
// of the table's); odd, a picture through the CIS match analysis: bytes
// 1-2 the width, 3-4 the height (each mod 1024), 5 the resolution, 6 the
// camera count, 7-14 the cameras' pixel counts (signed, times 4), then the
// pixels (repeated over the picture). Checked: the found cameras' lines lie
// inside the picture with the last below the first, and every deviation is
// finite and no larger than the largest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Sharedstate/Logger.h"
#include "checkbench/match/CisMatchTest.h"
#include "checkbench/match/It8MatchTest.h"
#include "colourstitchlens/MatrixColorCalibration.h"

namespace {

using namespace qln::checkbench;

void Check(bool condition)
{
    if (!condition) std::abort();
}

const std::string& FilePath()
{
    static const std::string path = [] {
        char tmpl[] = "/tmp/qln_fuzz_match_XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        return std::string(tmpl);
    }();
    return path;
}

void Reference(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(FilePath().c_str(), "wb");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
    CIT8_Match_Test test;
    const bool read = test.LoadReferences(FilePath());
    for (int p = 0; p < kIt8GreyPatches; ++p)
        for (int ch = 0; ch < 3; ++ch) {
            Check(!std::isnan(test.m_dReference[p][ch]));
            if (!read) Check(test.m_dReference[p][ch] == 0.0);
        }
    CMatrixColorCalibration mcc;
    mcc.LoadIT8RefFile(FilePath().c_str());
    for (int i = 0; i < kIt8GreyPatches; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "GS%d", i);
        const ColorPatch* entry = FindReferenceEntry(mcc, name);
        if (entry == nullptr) continue;
        Check(entry >= mcc.m_pRefTable.get() && entry < mcc.m_pRefTable.get() + mcc.m_iRefCount);
        Check(std::strcmp(entry->name, name) == 0);
    }
}

void Picture(const uint8_t* data, size_t size)
{
    if (size < 14) return;
    const int width = ((data[0] << 8 | data[1]) % 1024) + 1;
    const int height = ((data[2] << 8 | data[3]) % 1024) + 1;
    const int dpi = data[4];
    const int cameras = data[5] % 10;
    CCIS_Match_Test test;
    CPicture& pic = test.m_Picture;
    if (!pic.AllocBlank(width, height, dpi, PIC_RGB)) return;
    pic.m_iHeight = height;
    pic.m_iReceived = static_cast<int32_t>(pic.ImageBytes());
    for (int c = 0; c < 8; ++c) pic.SetCameraPixels(c, static_cast<int8_t>(data[6 + c]) * 4);
    const uint8_t* pixels = data + 14;
    const size_t n = size - 14;
    const size_t bytes = static_cast<size_t>(pic.ImageBytes());
    for (size_t i = 0; i < bytes; ++i) pic.m_Buffer[i] = n > 0 ? pixels[i % n] : 255;
    test.Analyse(cameras);
    for (int c = 0; c < kMatchCameras; ++c) {
        if (!test.m_bFound[c]) continue;
        Check(test.m_iFirstLine[c] >= 0 && test.m_iFirstLine[c] < height);
        Check(test.m_iLastLine[c] > test.m_iFirstLine[c] && test.m_iLastLine[c] < height);
        for (int ch = 0; ch < 3; ++ch)
            for (int p = 0; p < test.m_iPatches; ++p) {
                Check(std::isfinite(test.m_dDeviation[c][ch][p]));
                Check(std::abs(test.m_dDeviation[c][ch][p]) <= test.m_dMaxDeviation + 1e-9);
            }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    log_InitDisable();
    if ((data[0] & 1) == 0)
        Reference(data + 1, size - 1);
    else
        Picture(data + 1, size - 1);
    return 0;
}
