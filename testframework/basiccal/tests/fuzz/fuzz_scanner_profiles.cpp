// The profile and patch record readers and the profile upload over arbitrary
// scanner answers: camera counts, pixel counts, read results (0x2C00, check
// conditions, failures), profile bytes, patch records and displacements.
// Nothing may be read or written outside the calibration's buffers.
//
// Input: byte 0 the camera count (low 3 bits + 1), bit 3 colour, bit 4
// calculation support, bit 5 type 7, bit 6 16-bit gain, bit 7 displacement
// support; bytes 1-8 four 16-bit pixel counts (10 bits used); then the answer
// stream: every READ BUFFER takes one byte for its result and its data from
// the bytes that follow (repeated as needed).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FakeScanner.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "platform/clock.h"
#include "scanner/CScanner.h"

namespace {

constexpr size_t kHeader = 9;

class FuzzScanner : public StreamFakeScanner {
public:
    uint8_t flags = 0;
    uint8_t counts[8] = {};

    int Result()
    {
        switch (Next() % 8) {
        case 1: return 0x2C00;
        case 2: return 2;
        case 3: return 0x3A00;
        default: return 0;
        }
    }
    int GetLastAsc(int) override { return Next() % 2 ? 0x2C00 : 0x2400; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int page) override
    {
        uint8_t p[255] = {};
        p[0] = static_cast<uint8_t>(page);
        p[3] = 251;
        if (page == 0xC1) {
            p[7] = flags & 0x20 ? 7 : 2;
            p[8] = flags & 0x08 ? 1 : 0;
            p[19] = static_cast<uint8_t>((flags & 7) + 1);
            p[124] = flags & 0x10 ? 1 : 0;
            p[125] = 1;
            p[128] = 17;
        }
        if (page == 0xC6) {
            std::memcpy(p + 15, counts, 8);
            p[43] = flags & 0x80 ? 1 : 0;
            p[46] = flags & 0x40 ? 1 : 0;
            p[47] = 0;
        }
        std::memcpy(buffer, p, static_cast<size_t>(std::clamp(length, 0, 255)));
        return 0;
    }
    int Read(int, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        // The paper waits see a ready sheet; the answers under test come from the stream.
        if (dataType == 128 && qualifier == 0) {
            uint8_t status[21] = {4, 48};
            const int n = std::clamp(length, 0, 21);
            std::memcpy(buffer, status, static_cast<size_t>(n));
            *received = n;
            return 0;
        }
        const int n = std::clamp(static_cast<int>(Next()), 0, std::max(length, 0));
        auto* out = static_cast<uint8_t*>(buffer);
        for (int i = 0; i < n; ++i)
            out[i] = Next();
        *received = n;
        return Result();
    }
    int Send(int, void*, int, int, int) override { return Result(); }
    int ReadBuffer(int, void* buffer, int, int id, int, int length) override
    {
        const int code = Result();
        auto* out = static_cast<uint8_t*>(buffer);
        if (id == 156 && length >= 8) {
            std::memset(out, 0, static_cast<size_t>(length));
            out[6] = counts[0];
            out[7] = counts[1];
            return code;
        }
        for (int i = 0; i < length; ++i)
            out[i] = Next();
        return code;
    }
    int WriteBuffer(int, void*, int, int, int, int) override { return Result(); }
};

FuzzScanner g_scanner;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallFakeScanner(&g_scanner);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < kHeader)
        return 0;
    g_scanner.flags = data[0];
    for (int c = 0; c < 4; ++c) {
        g_scanner.counts[2 * c] = static_cast<uint8_t>(data[1 + 2 * c] & 0x03);
        g_scanner.counts[2 * c + 1] = data[2 + 2 * c];
    }
    g_scanner.SetStream(data + kHeader, size - kHeader);

    plat::ScopedManualClock clock;
    CScanner s;
    s.AttachHandle(100);
    CScanner::ForgetGeometryCaches(100);
    CPCAidedBasicCalibration cal(&s, 1);
    cal.m_bSaveSheetPictures = false;
    cal.m_bUploadWithoutDisplacement = (data[0] & 1) != 0;
    cal.m_b16BitGain = (data[0] & 0x40) != 0;
    cal.m_bUseMarkings = true;
    cal.m_sProfileColorText[0] = "3,99999;x";
    volatile long sink = cal.ReadProfilesFromScanner();
    for (int record = 0; record < 4; ++record)
        for (const auto& kind : cal.m_ScannerProfiles[record].Kind)
            sink = sink + static_cast<long>(kind.size()) + (kind.empty() ? 0 : kind.back());
    cal.m_iDpiModeIndex = data[0] % 3;
    sink = sink + cal.ReadAndCheckPatchValues();
    sink = sink + cal.SaveCalibrationValuesToFLASH();
    return 0;
}
