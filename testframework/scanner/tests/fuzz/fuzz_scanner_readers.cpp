// The wrapper's readers over any answer the scanner library could give: the
// status record, statistics, firmware trace, black level, buffer reads, the
// camera geometry, patch areas, pixel counts, gain/offset and calculation
// list are answered with arbitrary bytes, lengths and results; so are the
// stitch values and ranges, the CIS alignment, the lens correction areas,
// the sub-CIS record, the flash label and the remembered settings.
//
// Input: byte 0 result selector, byte 1-2 reported length adjustment, then
// the answer bytes (also used as the inquiry pages).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FakeScanner.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace {

// Answers inquiries, reads and buffer reads from the start of the same input bytes, whatever page
// or item is asked for. The data pointer is borrowed from the fuzzer and is set again for each
// input.
class FuzzScanner : public FakeScanner {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    int result = 0;
    // Ranges from -128 * 127 = -16256 to 127 * 127 = 16129, so a reported length can be negative
    // or far beyond the buffer.
    int extra = 0;  // added to the delivered length when reported

    int GetLastAsc(int) override { return 0x3A00; }
    int Inquiry(int h, void* b, int l) override { return InquiryPage(h, b, l, 0xFF); }
    int InquiryPage(int, void* buffer, int length, int) override
    {
        // The result is 0 even when the input is shorter than the page; the rest of the caller's
        // buffer then keeps what it held.
        Fill(buffer, length);
        return 0;
    }
    int Read(int, void* buffer, int length, int, int, int* received) override
    {
        // The bytes written stay within length, but the count reported may not match them. A
        // reader that trusts the count as an index is what this is meant to expose.
        const int n = Fill(buffer, length);
        *received = n + extra;
        return result;
    }
    int Send(int, void*, int, int, int) override { return result; }
    int ReadBuffer(int, void* buffer, int, int, int, int length) override
    {
        // The buffer is filled even when the call then fails. Of the selectable results just 2
        // gets through; the others are reported as success.
        Fill(buffer, length);
        return result == 2 ? 2 : 0;
    }
    int WriteBuffer(int, void*, int, int, int, int) override { return 0; }
    int SendDiagnostic(int, void*, int) override { return 0; }
    int ReceiveDiagnostic(int, void* buffer, int length) override
    {
        Fill(buffer, length);
        return 0;
    }

private:
    // The library never writes past the caller's length.
    int Fill(void* buffer, int length)
    {
        if (length <= 0 || buffer == nullptr)
            return 0;
        const size_t n = std::min(size, static_cast<size_t>(length));
        // Before the first input data is null, and memcpy must not be given a null pointer even
        // for zero bytes.
        if (n > 0)
            std::memcpy(buffer, data, n);
        return static_cast<int>(n);
    }
};

// Global because its address is installed once and used for every later input.
FuzzScanner g_scanner;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InstallFakeScanner(&g_scanner);
    // An area count other than 16 is shown to the user.
    plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Three bytes steer the run. With exactly three, the answers are empty, which is a valid case.
    if (size < 3)
        return 0;
    // The low three bits of byte 0 choose the entry. Three of the eight are 0, so that many inputs
    // get past the readers' result checks.
    static const int kResults[] = {0, 2, -1001, -115, 0, 0, 1, 0x3A00};
    g_scanner.result = kResults[data[0] & 7];
    // The first factor is signed and the second is not: bytes 0xFF and 0x01 give -1, one byte
    // fewer than was delivered.
    g_scanner.extra = static_cast<int8_t>(data[1]) * (data[2] & 0x7F);
    g_scanner.data = data + 3;
    g_scanner.size = size - 3;

    plat::ScopedManualClock clock;
    CScanner s;
    // The same number is passed to ForgetGeometryCaches below. The two must stay equal, or
    // geometry from an earlier input could answer for this one.
    s.AttachHandle(100);
    // Unsigned, so that adding up arbitrary results cannot overflow.
    volatile unsigned sink = 0;

    uint8_t record[100];
    int received = 0;
    // No length may exceed the 100 bytes of record, since the fake fills as much as it is asked
    // for.
    for (const int length : {1, 2, 21, 32, 40, 100})
        sink = sink + s.ReadStatus(record, received, length);
    int state = 0;
    sink = sink + s.GetScannerState(state) + s.GetPaperStatus() + s.GetDiagnosticErrorFromStatus();
    int status = 0;
    int position = 0;
    sink = sink + s.GetPaperStatusAndPosition(status, position);
    int value = 0;
    sink = sink + s.GetWarmUpValue(&value) + s.GetTimeSinceAdjustRaw(&value) + s.GetStatusValue13(&value);
    bool a = false, b = false, c = false;
    sink = sink + s.GetAdjustedAndStitched(&a, &b) + s.EvaluateStatusFlags() + s.ReadGuideSensors(a, b, c);
    // Takes the top bit of byte 0. Bits 0 to 2 choose the result and bits 3 to 5 the alignment
    // switches further down, so these choices vary independently.
    int readyOnly = data[0] >> 7;
    int kind = 0;
    sink = sink + s.CheckDocumentForLength(data[1], &readyOnly, data[2], kind) + s.IsExtendedThicknessMode();
    sink = sink + static_cast<int>(s.GetPaperStatusText().size());

    UsageStatistics stats;
    sink = sink + s.ReadUsageStatistics(&stats) + s.GetLampOnTimeSeconds(&value);
    char born[32];
    sink = sink + s.GetBornOnDate(born);
    std::vector<uint8_t> statistics(256);
    sink = sink + s.ReadStatistics(statistics.data(), &received);

    sink = sink + s.DumpFirmwareTrace();
    sink = sink + s.SendScanCommand(0) + s.ReadAndLogBlackLevelStatus();
    short levels[64];
    // The size is passed in bytes, 128, not as the 64 elements.
    sink = sink + s.ReadBlackLevelValues(levels, static_cast<int>(sizeof levels));

    uint8_t entry[32];
    sink = sink + s.ReadBuffer145Entry(data[1] & 7, entry) + s.ReadBuffer145Byte1();
    char model[64];
    sink = sink + s.GetModelText(model) + s.GetModelName(data[2], model) + s.GetModelByte1();
    int dpi = 0;
    sink = sink + s.ReadDpiMode(&dpi) + s.GetDpiModeIndex() + s.GetDpiOfMode(data[1] & 15);
    int starts[8], stops[8];
    sink = sink + s.ReadCisStartStop(starts, stops) + s.ReadStartStop(true, starts, stops);
    sink = sink + s.ReadCameraPixelRanges(starts, stops, 8);
    int stitch[7];
    sink = sink + s.GetStitchValues(stitch);
    char serial[12];
    sink = sink + s.ReadSerialNumber(serial) + static_cast<int>(s.GetSerialNumber().size());
    sink = sink + s.GetFirmwareBuild() + s.GetFirmwareRevision() + static_cast<int>(s.GetScannerName().size());

    // Geometry: every input fills the caches afresh.
    CScanner::ForgetGeometryCaches(100);
    const int camera = data[1] & 15;  // 8 and above: refused
    int start = 0, stop = 0;
    sink = sink + s.ReadCameraStartStop(camera, &start, &stop, (data[2] & 1) != 0);
    sink = sink + s.GetCameraStartPixel(camera) + s.GetCameraStopPixel(camera) + s.GetCisStart(camera) +
           s.GetCisStop(camera);
    sink = sink + s.ReadStartStopItem23(starts, stops) + s.ReadScanOption13(&value) + s.ReadScanOption14(data[2], &value);
    std::vector<int> offsetsIn(256 * 2), offsetsOut(256 * 2);
    sink = sink + s.AddCameraStartOffsets(2, offsetsIn.data(), offsetsOut.data());
    double p[12][8];
    int areas[6][8];
    // The last argument runs from 1 to 8, which matches the eight columns of the arrays; a larger
    // count would need wider arrays.
    sink = sink + s.ReadPatchAreas(areas[0], areas[1], areas[2], areas[3], areas[4], areas[5], p[0], p[1], p[2], p[3],
                                   p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], (data[2] & 7) + 1);
    sink = sink + s.GetPatchArea(camera, areas[0], areas[1], areas[2], areas[3], areas[4], areas[5]);
    sink = sink + s.ReadPatchValues(true, p[0], p[1], p[2], p[3]) + s.ReadPatchValuesPerCamera(p[0], p[1], p[2], p[3]);
    sink = sink + s.HasSecondWhitePatch() + s.HasScanOption22();
    int counts[8];
    sink = sink + s.GetCameraPixelCountsArray(counts) + s.GetCameraPixels_8(counts, data[2] & 7);
    sink = sink + s.GetCameraPixelCountsSecondForm(&counts[0], &counts[1], &counts[2], &counts[3], &counts[4], &counts[5],
                                                   &counts[6], &counts[7]);
    sink = sink + s.GetLpfDisplacement(camera, data[2] & 3, &value) + s.ReadBuffer232(&value);
    s.GetCameraBoundaries(&counts[0], &counts[1], &counts[2]);
    sink = sink + s.HasDummyCamera() + static_cast<int>(s.GetCameraSlotCount());
    // Starts as null so that delete[] is harmless when the search allocates nothing. What it does
    // allocate belongs to this function.
    unsigned char* line = nullptr;
    int positions[3];
    sink = sink + s.FindDarkGapsAtCameraBorders(&line, &received, positions);
    delete[] line;
    // Mixes two input bytes with the limits of signed char. -128 is the awkward one, as its
    // negation does not fit the type.
    const signed char delays[8] = {static_cast<signed char>(data[1]), static_cast<signed char>(data[2]), -128, 127, 0, 1, 2, 3};
    sink = sink + s.CheckAlignmentDelays(delays, data[2] & 7);

    // Gain/offset and the calculation list.
    CGainOffset gainOffset(8);
    sink = sink + s.ReadGainOffset(&gainOffset);
    std::vector<short> gains(256), offsets(256);
    int count = 0;
    sink = sink + s.ReadGainOffset(gains.data(), offsets.data(), &count) +
           s.ReadGainOffsetFull(gains.data(), offsets.data(), &count);
    AddList list;
    bool option = false;
    sink = sink + s.GetEnabledCalculations(&list) + s.ReadScanOption9(&option) + s.ReadScanOption0(&option);

    // Stitching, alignment, lens correction and the remembered settings.
    int x = 0, y = 0, z = 0;
    sink = sink + s.GetStitchValues3(x, y, z) + s.GetExtraStitchValues(x, y, z);
    int first[3], last[3];
    sink = sink + s.GetStitchRanges(3, first, last) + s.GetTotalLineWidth(&value);
    // Gives -512 to 508, -765 to 0 and 0 to 255 in the first three places, so negative and
    // out-of-range wishes are tried as well.
    const int wanted[7] = {static_cast<int8_t>(data[1]) * 4, -static_cast<int>(data[2]) * 3, data[2], 0, 0, 0, 0};
    sink = sink + s.SetStitchValues(wanted);
    uint8_t align[8];
    sink = sink + s.ReadBuffer34(align);
    const double lines[7] = {static_cast<int8_t>(data[1]) * 1.5, static_cast<int8_t>(data[2]) * -2.5, 0.5, 0, 0, 0, 0};
    sink = sink + s.SetCISAlignment(lines, (data[0] & 8) != 0);
    sink = sink + s.SetCISAlignment(align, (data[0] & 16) != 0, (data[0] & 32) != 0);
    // The vectors hold 0 to 63 elements and may be empty, while the area count passed in runs from
    // -12800 to 12700. Byte 1 = 0x7F claims 12700 areas with room for 63 positions, so the count
    // must not be taken as the room available.
    std::vector<int> factors(data[2] & 63u), lensPositions(data[1] & 63u);
    int areaCount = static_cast<int8_t>(data[1]) * 100;
    sink = sink + s.GetLensCorrectionAreaCount(areaCount, factors, lensPositions);
    sink = sink + s.ReadLensCorrection() + s.RestoreLensCorrection() + s.SetNeutralLensCorrection();
    bool flag = false;
    sink = sink + s.GetCorrectionTableFlag(flag) + s.Get_UseLostPixelMask(flag) + s.RememberCorrectionTable();
    int perBlock = 0;
    // One element more than the count passed, so that data() points at real storage even when byte
    // 2 is 0.
    std::vector<int> sub(data[2] + 1u);
    sink = sink + s.ReadSubCisValues(perBlock, sub.data(), data[2]);
    char label[32];
    // strnlen stops at the 32 bytes of label, so a missing terminator does not lead the harness
    // itself past the array.
    sink = sink + s.ReadFlashLabel(label) + static_cast<int>(strnlen(label, sizeof label));
    sink = sink + s.RememberSettings() + s.RestoreRememberedSettings();
    // The first argument runs from 0 to 7 and the second from 0 to 2.
    sink = sink + s.GetBuffer25Value(data[1] & 7, data[2] % 3, true);
    double inches = 0;
    sink = sink + s.GetLineOffsetInches(inches) + s.GetSwitch129();
    char pairsA[7], pairsB[7];
    sink = sink + s.ReadBuffer233(pairsA, pairsB);
    return 0;
}
