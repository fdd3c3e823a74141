// Fuzz target of the camera measurements: arbitrary lines, picture widths,
// camera byte counts, stitch-wire positions, ranges and pattern-factor ini
// texts through the focus test, the MTF pattern test (with and without kept
// ranges, and across a width change) and the line drift meter. Every read and
// write must stay inside the lines; the factors stay clamped. The vector forms
// of the measurements' byte loops must give the plain form's results on the
// same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "camera/FocusTest.h"
#include "camera/LineKernels.h"
#include "camera/LineDriftMeter.h"
#include "camera/MTFPatternTest.h"
#include "fuzz_scratch.h"
#include "pictures/Picture.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int U16() { return Byte() | (Byte() << 8); }
    int I16() { return static_cast<int16_t>(static_cast<uint16_t>(U16())); }
};

constexpr int kMaxWidth = 3000;

// A picture of `width` pixels whose data are the input's pixel bytes repeated.
void Fill(CPicture& pic, int type, int width, const int* counts, const std::vector<uint8_t>& pixels)
{
    pic.Free();
    pic.m_PicData = type;
    pic.m_iWidth = width;
    pic.m_iHeight = 1;
    pic.m_iResolution = 100;
    const int bpp = pic.GetBytesPerPixel();
    for (int i = 0; i < 8; ++i)
        pic.m_BiC[i] = counts[i];
    const int64_t bytes = std::max<int64_t>(static_cast<int64_t>(width) * bpp, 1);
    pic.Alloc(bytes);
    for (int64_t i = 0; i < bytes; ++i)
        pic.m_Buffer[i] = pixels.empty() ? 0 : pixels[static_cast<size_t>(i) % pixels.size()];
    pic.m_iReceived = static_cast<int32_t>(bytes);
}

// Every form of the byte loops against the plain one on the same line.
void CompareForms(const std::vector<uint8_t>& line, int k)
{
    using camera_internal::ExtremeList;
    using camera_internal::Isa;
    const int width = static_cast<int>(line.size());
    // The vector forms read 32 values from any list entry.
    std::vector<uint8_t> padded(line);
    padded.resize(line.size() + camera_internal::kListPadding, 0);
    ExtremeList lists[2][4];
    std::vector<uint8_t> marks[2], diff[2];
    int maxDiff[2] = {}, least[2] = {};
    for (Isa isa : {Isa::Sse2, Isa::Avx2}) {
        if (!camera_internal::IsaAvailable(isa))
            continue;
        for (int f = 0; f < 2; ++f) {
            const Isa form = f == 0 ? Isa::Plain : isa;
            for (ExtremeList& list : lists[f])
                list.Reserve(width);
            marks[f].assign(line.size(), 7);
            diff[f].assign(line.size(), 7);
            camera_internal::MarkStrictExtremes(form, line.data(), width, marks[f].data(), lists[f][0], lists[f][1]);
            if (width >= 3)
                camera_internal::ListPeaksAndValleys(form, line.data(), 1, width - 2, lists[f][2], lists[f][3]);
            camera_internal::CompareChannels(form, line.data(), line.data() + width / 3, line.data() + width / 2,
                                             diff[f].data(), width - width / 2, maxDiff[f], least[f]);
        }
        if (marks[0] != marks[1] || diff[0] != diff[1] || maxDiff[0] != maxDiff[1] || least[0] != least[1])
            __builtin_trap();
        for (int l = 0; l < 4; ++l) {
            if (lists[0][l].count != lists[1][l].count)
                __builtin_trap();
            for (int e = 0; e < lists[0][l].count; ++e)
                if (lists[0][l].positions[static_cast<size_t>(e)] != lists[1][l].positions[static_cast<size_t>(e)] ||
                    lists[0][l].values[static_cast<size_t>(e)] != lists[1][l].values[static_cast<size_t>(e)])
                    __builtin_trap();
        }
        // Levels of up to 32 values from anywhere in the line.
        for (int from = 0; from < width; from += 32) {
            const int n = std::min(32, width - from);
            const int pick = 1 + k % n;
            if (camera_internal::KthLargest(isa, padded.data() + from, n, pick) !=
                    camera_internal::KthLargest(Isa::Plain, padded.data() + from, n, pick) ||
                camera_internal::KthSmallestAboveZero(isa, padded.data() + from, n, pick) !=
                    camera_internal::KthSmallestAboveZero(Isa::Plain, padded.data() + from, n, pick))
                __builtin_trap();
        }
    }
}

std::vector<uint8_t> Channel(const CPicture& pic, int channel)
{
    const int bpp = pic.GetBytesPerPixel();
    std::vector<uint8_t> line(static_cast<size_t>(std::max(pic.m_iWidth, 0)));
    for (size_t x = 0; x < line.size(); ++x)
        line[x] = pic.m_Buffer[x * static_cast<size_t>(bpp) + static_cast<size_t>(bpp == 3 ? channel : 0)];
    return line;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    log_InitDisable();
    plat::SetNotifyHandler(&Quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in{data, size};
    const uint8_t flags = in.Byte();
    const int type = (flags & 2) != 0 ? PIC_RGB : PIC_GRAY;
    const int width = in.U16() % kMaxWidth;
    const int secondWidth = in.U16() % kMaxWidth;
    const int lineShort = in.Byte() % 8;  // the scan's buffers may be shorter than the picture
    int counts[8];
    for (int& c : counts)
        c = in.I16();
    int wires[16], ranges[16];
    for (int& w : wires)
        w = in.I16();
    for (int& r : ranges)
        r = in.I16();
    const int colour = in.Byte() % 6;
    const int cameraCount = in.Byte() % 10;
    const size_t iniLength = in.Byte();
    std::string ini;
    while (ini.size() < iniLength && in.at < size)
        ini.push_back(static_cast<char>(in.Byte()));
    const std::vector<uint8_t> pixels(data + in.at, data + size);

    // Pattern factors from the ini text.
    const std::string path = plat::testing::FuzzScratch::File("Kaldor6.ini");
    plat::testing::FuzzScratch::WriteFile(path, reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
    double factor = 0.0;
    ReadClampedPatternFactor("MTF", "Pattern_MTF_Red", "1.0", factor, path);
    if (!(factor >= 0.1 && factor <= 1.0))
        __builtin_trap();

    // Focus test over the continuous scan's line.
    CContScan scan(nullptr);
    Fill(scan.m_Pic, type, width, counts, pixels);
    const int lineLength = std::max(width - lineShort, 0);
    scan.AllocateLineBuffers(lineLength);
    for (int c = 0; c < 3; ++c) {
        const std::vector<uint8_t> line = Channel(scan.m_Pic, c);
        uint8_t* target = c == 0 ? scan.m_pRed.get() : c == 1 ? scan.m_pGreen.get() : scan.m_pBlue.get();
        std::copy_n(line.begin(), lineLength, target);
    }
    scan.m_eColor = colour;
    for (int i = 0; i < 8; ++i) {
        scan.m_iFirstPixel[i] = wires[2 * i];
        scan.m_iLastPixel[i] = wires[2 * i + 1];
    }
    CFocusTest focus(nullptr, &scan);
    if ((flags & 8) != 0)
        focus.SetAltSettings();
    // Other window sizes, beyond the 32 values the vector forms select from too.
    if ((flags & 64) != 0) {
        focus.m_iPeakCount = wires[0] & 63;
        focus.m_iPickCount = wires[1] & 63;
    }
    std::string text;
    focus.Calculate();
    focus.CalculateAndReport(text, (flags & 16) != 0);
    if (focus.m_AmplitudeLine.size() > static_cast<size_t>(lineLength))
        __builtin_trap();

    // MTF pattern test, then again over a picture of another width.
    CMTFPatternTest mtf;
    mtf.m_dPatternRed = factor;
    mtf.m_bKeepCameraRanges = (flags & 1) != 0;
    for (int i = 0; i < 8; ++i) {
        mtf.m_iRangeStart[i] = ranges[2 * i];
        mtf.m_iRangeEnd[i] = ranges[2 * i + 1];
    }
    for (int pass = 0; pass < 2; ++pass) {
        CPicture pic;
        Fill(pic, type, pass == 0 ? width : secondWidth, counts, pixels);
        const std::vector<uint8_t> r = Channel(pic, 0), g = Channel(pic, 1), b = Channel(pic, 2);
        mtf.m_pRedLine = r.data();
        mtf.m_pGreenLine = g.data();
        mtf.m_pBlueLine = b.data();
        mtf.m_pPicture = &pic;
        mtf.m_iCameraCount = cameraCount;
        mtf.Run();
        mtf.AccumulateMtf();
        mtf.EvaluateAveraged();
        const uint8_t clear[8] = {0, 1, 0, 1, 0, 1, 0, 1};
        mtf.ClearFailedCameras(clear);
        int smallest = 0, largest = 0;
        mtf.GetOverallMinMax(smallest, largest);
        if (mtf.m_MtfRed.size() != static_cast<size_t>(pic.m_iWidth))
            __builtin_trap();
        mtf.m_pPicture = nullptr;
    }

    CompareForms(pixels, cameraCount + colour);

    // Line drift meter over the same lines.
    CLineDriftMeter meter;
    meter.Alloc((flags & 4) != 0 ? 0 : width);
    meter.m_iBlockSize = 1 + in.Byte() % 3;
    const std::vector<uint8_t> r = Channel(scan.m_Pic, 0), g = Channel(scan.m_Pic, 1), b = Channel(scan.m_Pic, 2);
    for (int n = 0; n < 4; ++n)
        meter.AddLines((flags & 32) != 0 ? 4 : 2, r.data(), g.data(), b.data(), nullptr);
    for (const auto& result : meter.m_Result)
        for (uint8_t v : result)
            if (v > 100)
                __builtin_trap();
    return 0;
}
