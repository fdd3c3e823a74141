// Camera layouts as a scanner reports them (pixel counts, dummy and total
// pixels, segments, pipeline offsets, pixel shifts) and a selection of pixels,
// turned into control memory of a caller-sized buffer; plus a light-cycle
// block. Bad layouts must end in a reported error, never a wild write.
#include <cstdint>
#include <cstring>
#include <vector>

#include "data/line_mask.h"
#include "data/scanner_data.h"

namespace {

// Once the input runs out, Byte returns 0 and leaves p alone, so even an empty input yields a
// complete layout.
struct Reader {
    const uint8_t* p;
    size_t n;
    int Byte() { return n ? (--n, *p++) : 0; }
    int Word() { return Byte() | Byte() << 8; }
};

}  // namespace

// Only CDataError counts as a proper refusal; an exception of another type leaves the function and
// ends the run as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace pipral;
    Reader r{data, size};
    CLineMask mask;
    try {
        const int nrCam = 1 + r.Byte() % 4;
        mask.SetNrModes(1);
        mask.SetNrCam(nrCam);
        mask.ApplyModeByIndex(0);
        const int flags = r.Byte();
        mask.SetScanMode(flags & 1 ? eColor : eGray);
        for (int c = 0; c < nrCam; ++c) {
            const int pixels = r.Word() % 5000;
            mask.SetNrPixels(c, pixels);
            mask.SetNrDummyStartPixels(c, r.Byte() % 64);
            // The total is never below the pixel count and exceeds it by up to 299.
            mask.SetNrTotalPixels(c, pixels + r.Word() % 300);
            mask.SetPipeLineOffset(mask.GetScanMode(), c, r.Byte());
            mask.SetPixelShift(mask.GetScanMode(), c, r.Byte() % 4);
            const int segments = r.Byte() % 5;
            mask.SetNrSegments(c, segments);
            // Segment values are not limited to the line: a Word reaches 65535, while a line has
            // at most 4999 pixels.
            for (int s = 0; s < segments; ++s)
                mask.SetSegmentLayout(c, mask.GetScanMode(), s, r.Word(), r.Byte(), r.Byte(), r.Word() % 3000,
                                      r.Byte());
            mask.MaskAll(c);
            // At least 1, so the loop below ends; its bound keeps these writes below the pixel
            // count.
            const int step = 1 + r.Byte();
            for (int i = r.Byte(); i < pixels; i += step) mask.Cam(c).pMask[i] = 1;
        }
        const eOddEvenPixels type = static_cast<eOddEvenPixels>(r.Byte() % 3);
        // The length runs from 0 to 131070 and is unrelated to the layout, so buffers that are too
        // small, even empty, come up.
        const int bufferLength = r.Word() * 2;
        std::vector<uint8_t> buffer(static_cast<size_t>(bufferLength));
        std::vector<int> off(4), len(4), nr(4);
        std::vector<uint8_t> oe(2048);
        mask.CreateControlRAMBufferFromLineMask(4, off.data(), len.data(), nr.data(), buffer.data(), bufferLength,
                                                flags & 2, flags & 4, flags & 8, type, (flags & 16) ? 16 : 8, 1,
                                                oe.data(), static_cast<int>(oe.size()));
    } catch (const CDataError&) {
    }

    // This part runs even when the first one ended in a CDataError, and it reads the input again
    // from its first byte.
    CScannerData set;
    try {
        set.SetNrModes(1);
        set.AddMode(0, 600, 0);
        set.SetNrCam(1);
        set.ApplyMode(600);
        std::vector<uint8_t> block(1002, 0);
        // Longer input is cut at 1002 bytes; shorter input leaves zeros at the end of the block.
        std::memcpy(block.data(), data, size < block.size() ? size : block.size());
        if (set.SetLightCycleModeData(block.data(), 1, 1) == 0) {
            std::vector<uint8_t> out(1000);
            set.GetLightCycleModeData(out.data());
        }
    } catch (const CDataError&) {
    }
    return 0;
}
