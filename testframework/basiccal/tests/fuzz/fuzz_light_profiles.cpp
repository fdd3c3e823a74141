// Every light-profile operation of the basic calibration over arbitrary
// pictures (sizes, types, camera byte counts), profiles, divisors, scales,
// settings, camera geometry and sub-CIS layouts. Nothing may be read or
// written outside a buffer, and no profile value may come from a value that
// is not a number.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "platform/notify.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/CScanner.h"

namespace {

// Swallows notifications, whose number would otherwise grow with every input.
void Quiet(plat::NotifyKind, const std::string&, const std::string&) {}

char g_folder[] = "/tmp/fuzz_light_profiles.XXXXXX";

const std::string& OutputFolder()
{
    // The folder lasts for the whole process and goes at exit; the files in it are removed at the
    // end of each full run.
    static const std::string folder = [] {
        if (!::mkdtemp(g_folder))
            std::abort();
        std::atexit([] { std::filesystem::remove_all(g_folder); });
        return std::string(g_folder);
    }();
    return folder;
}

// Reads bytes from the input, zeros once it is used up.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    // The position never passes size, so callers can read field after field without checking what
    // is left.
    uint8_t U8() { return at < size ? data[at++] : 0; }
    // The 16 bits are taken as signed: two bytes of 0xFF give -1, so positions, divisors and byte
    // counts drawn from here can be negative.
    int16_t S16() { return static_cast<int16_t>(U8() << 8 | U8()); }
    int32_t S32() { return static_cast<int32_t>(static_cast<uint32_t>(S16()) << 16 | static_cast<uint16_t>(S16())); }
};

// The scanner's geometry comes from the input; nothing goes to a library.
class InputScanner : public CScanner {
public:
    int cameras = 1;
    int type = 2;
    int family = 17;
    int32_t firsts[8] = {}, lasts[8] = {}, starts[8] = {}, stops[8] = {};
    int32_t side[4] = {};
    int GetCameraCount() override { return cameras; }
    int GetScannerType() override { return type; }
    int GetScannerFamily() override { return family; }
    // The second bound keeps the reads inside the eight-entry tables when count is larger; entries
    // of f and l from index 8 on stay as the caller left them.
    int ReadCameraPixelRanges(int* f, int* l, int count) override
    {
        for (int i = 0; i < count && i < 8; ++i) {
            f[i] = firsts[i];
            l[i] = lasts[i];
        }
        return 0;
    }
    // Copies all eight entries whatever the camera count, so both s and e need room for eight
    // ints.
    int ReadCisStartStop(int* s, int* e) override
    {
        std::memcpy(s, starts, sizeof starts);
        std::memcpy(e, stops, sizeof stops);
        return 0;
    }
    // The pairs lie one after the other in side: start and stop at 0 and 1, those of the second at
    // 2 and 3.
    int ReadStartStop(bool second, int* start, int* stop) override
    {
        *start = side[second ? 2 : 0];
        *stop = side[second ? 3 : 1];
        return 0;
    }
};

// Maps any byte to one of twelve values, among them zero, a negative, a huge one, NaN and
// infinity. Code 21 gives 21 % 12 = 9, which is NaN.
double SettingValue(uint8_t code)
{
    static const double kValues[] = {0.0, 0.01, 0.1, 0.5, 1.0, 5.0, 100.0, -1.0, 1e300, NAN, INFINITY, 1e-9};
    return kValues[code % (sizeof kValues / sizeof kValues[0])];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fields below take more than 24 bytes, so an input just over the limit still runs, with
    // its later fields zero.
    if (size < 24)
        return 0;
    log_InitDisable();
    plat::SetNotifyHandler(&Quiet);
    Input in{data, size};
    // One byte steers many choices, and some bits serve twice: bit 0 sets the picture type and the
    // low pass mode, bit 3 the simulated bad pixels and, together with bit 4, the disabled
    // filtering.
    const uint8_t flags = in.U8();
    // The mask also makes a negative value usable: -1 & 0x1FF is 511, so the width is 512. Widths
    // run from 1 to 512 and lines from 1 to 64, never zero.
    const int width = 1 + (in.S16() & 0x1FF);
    const int lines = 1 + (in.U8() & 0x3F);
    const bool rgb = flags & 1;
    static const int kResolutions[] = {100, 300, 600, 1200, 2400, 0, -600, 30000};
    const int resolution = kResolutions[in.U8() % 8];

    InputScanner scanner;
    // Gives 0 to 9, so both no camera and more cameras than the eight table entries occur.
    scanner.cameras = in.U8() % 10;
    scanner.type = (flags & 2) ? 7 : 2;
    scanner.family = (flags & 4) ? 28 : 17;
    for (int c = 0; c < 8; ++c) {
        scanner.firsts[c] = in.S16();
        scanner.lasts[c] = in.S16();
        scanner.starts[c] = in.S16();
        scanner.stops[c] = in.S16();
    }
    for (int32_t& v : scanner.side)
        v = in.S16();

    qln::worker::CalibrateBasicParameters settings;
    settings.DisableLightProfileScansFiltering = (flags & 8) && (flags & 16);
    settings.AddSimulatedBadPixels = flags & 8;
    settings.BlackProfileStraightLineCalculation_inch = SettingValue(in.U8());
    settings.LimitLightProfileCalcedFromNeighborMaxWidth_inch = SettingValue(in.U8());
    settings.LimitLightProfileScanMissingValue_color_percent = SettingValue(in.U8());
    settings.LimitLightProfileLevelStribesRemoved_gray_percent = SettingValue(in.U8());
    CResults_BasicCalibration results;

    // Made without the scanner, whose inquiry pages would go to a library.
    CPCAidedBasicCalibration cal(nullptr, 0);
    // Set before any operation runs, so that geometry queries made through this pointer reach the
    // overrides of InputScanner.
    cal.m_ptrScanner = &scanner;
    cal.SetOutputFolder(OutputFolder());
    cal.m_ptrSettings = &settings;
    // With bit 5 clear there is no results object, and the operations have to cope with a null
    // pointer.
    cal.m_ptrResults = (flags & 32) ? &results : nullptr;
    // The remainder keeps the sign, so the index runs from -5 to 5: the byte 0x80 is -128 and
    // gives -2.
    cal.m_iDpiModeIndex = static_cast<int8_t>(in.U8()) % 6;
    cal.m_bWhiteProfile = flags & 64;
    cal.m_bBlackWithLightOff = flags & 128;
    // Lets the buffer length differ from the picture width by -128 to 127, but not fall below
    // zero: width 100 with -128 gives 0, with 20 gives 120.
    cal.m_iAreaBufferLength = std::max(0, width + static_cast<int8_t>(in.U8()));
    cal.m_iDustDistance = static_cast<int8_t>(in.U8());
    cal.m_dDustLimit = SettingValue(in.U8());
    cal.m_iLowPassFiltrationWidth = static_cast<int8_t>(in.U8()) % 64;
    for (int c = 0; c < 8; ++c) {
        cal.m_iCameraPixels[c] = in.S16();
        cal.m_iScannerProfilePixels[c] = in.S16();
    }
    const int32_t divisor = in.S16();
    const int32_t scale = in.S16();
    const uint8_t windowWidth = in.U8();

    CPicture pic;
    if (!pic.CreateFilled(resolution > 0 ? resolution : 1, width, lines, rgb ? PIC_RGB : PIC_GRAY, 0, 0, 0))
        return 0;
    // The picture is created with a positive resolution and gets the chosen one only now, so 0 and
    // -600 reach the operations without stopping the creation.
    pic.m_iResolution = resolution;
    for (int c = 0; c < 8; ++c)
        pic.m_BiC[c] = in.S16();
    // The sub-CIS layout as the scanner would have reported it.
    cal.m_iSubCisCount = static_cast<int8_t>(in.U8());
    // The size of the layout is drawn separately from m_iSubCisCount, so the two need not agree.
    // At least one element is kept, which gives the vector storage even for 0.
    const size_t layout = in.U8();
    cal.m_SubCisPixels.assign(std::max<size_t>(layout, 1), 0);
    for (auto& v : cal.m_SubCisPixels)
        v = static_cast<uint16_t>(in.S16());
    const size_t bytes = static_cast<size_t>(pic.m_iLength);
    // The bytes after the fields are repeated over the picture: with 10 left, buffer index 23
    // takes the fourth of them. Zero left is tested first, as the remainder by zero is undefined.
    const size_t rest = in.at < size ? size - in.at : 0;
    for (size_t i = 0; i < bytes; ++i)
        pic.m_Buffer[i] = rest ? data[in.at + i % rest] : 0;

    // Three values per pixel of the wider of buffer and picture, plus 8 spare: width 100 and
    // buffer length 120 give 368 elements.
    const size_t elements = static_cast<size_t>(std::max(cal.m_iAreaBufferLength, width)) * 3 + 8;
    std::vector<int32_t> profile(elements);
    // Every fifth value, from index 0 on, is lowered by 5000 so that negatives occur: byte 100
    // gives 3700 - 5000 = -1300 there and 3700 elsewhere.
    for (size_t i = 0; i < elements; ++i)
        profile[i] = rest ? static_cast<int32_t>(data[in.at + i % rest] * 37) - ((i % 5 == 0) ? 5000 : 0) : 0;

    int32_t outScale = 0;
    // From here on pic and profile pass from call to call, so each operation works on what the
    // ones before it left. Changing the order changes what the later ones see.
    cal.CalcLightProfile(flags & 16, pic, profile.data(), &outScale);
    std::vector<int32_t> sums(static_cast<size_t>(width) * 3, 0);
    int32_t lineCount = 0;
    cal.SumColumns(pic, sums.data(), &lineCount);
    int32_t inside = 0, outside = 0;
    std::string text;
    cal.CheckPixelInStartStop(divisor, scanner.starts, scanner.stops, inside, outside, text);
    cal.CalcCombinedLightProfile(pic, profile.data(), &scale);
    cal.AddSimulatedBadPixels(pic);
    cal.BlackLightProfileScanRemoveScratches(pic);
    cal.WhiteLightProfileScanRemoveScratches(pic, windowWidth);
    cal.FillPictureColumn(pic, scale, windowWidth);
    // DustReduction_AddBuffer takes only its destination, so its picture has to be placed in m_Pic
    // beforehand.
    cal.m_Pic.Copy(pic);
    cal.m_Pic.m_BiC[0] = pic.m_BiC[0];
    std::vector<int32_t> dust(static_cast<size_t>(width) * 3, 0);
    cal.DustReduction_AddBuffer(dust.data());
    // Every form of the dust reduction the processor has adds what the
    // plain form adds.
    {
        std::vector<int32_t> plain(dust.size(), 0);
        // The plain form has to be selected before the reference sums are made, or they would not
        // come from it.
        SetDustReductionSimd(false);
        cal.DustReduction_AddBuffer(plain.data());
        for (int form = 1; form <= 3; ++form) {
            // A false return means this form cannot be selected here, so it is skipped rather than
            // compared.
            if (!SetDustReductionForm(form))
                continue;
            // The sums are added to what the buffer holds, so each form needs a fresh one of zeros
            // to be comparable with plain.
            std::vector<int32_t> simd(dust.size(), 0);
            cal.DustReduction_AddBuffer(simd.data());
            if (plain != simd)
                std::abort();
        }
        // The selection is not part of cal and would outlast this input, so it is switched back on
        // for the next one.
        SetDustReductionSimd(true);
    }
    cal.LightProfileRemoveColoredStribes(pic, profile.data(), &divisor);
    cal.LightProfileRemoveLevelStribes(pic, profile.data(), &divisor);
    cal.LightProfileAddMissingValues(pic, profile.data(), &divisor);

    std::vector<uint8_t> bytesProfile(elements);
    // Only the low 8 bits remain: 300 becomes 44 and -1 becomes 255.
    for (size_t i = 0; i < elements; ++i)
        bytesProfile[i] = static_cast<uint8_t>(profile[i]);
    const int length = static_cast<int>(elements);
    cal.ReducedIntensityCheck(bytesProfile.data(), length, scanner.starts, scanner.stops, scanner.cameras);
    // The window runs from 0 to 15; the next argument keeps the sign of scale and runs from -199
    // to 199.
    cal.MedianFilter(bytesProfile.data(), length, windowWidth % 16, scale % 200, scanner.starts, scanner.stops,
                     scanner.cameras);
    cal.CheckClippedPixels(bytesProfile.data(), length, divisor);
    std::vector<double> low(elements / 3);
    cal.LowPassToDoubles(flags & 1, scale % 4, low.data(), profile.data(), static_cast<int>(low.size()), divisor);
    // Only NaN ends the run here; an infinite result passes.
    for (double v : low)
        if (std::isnan(v))
            std::abort();

    // The CSV logs of the combined profile are appended to: start afresh.
    std::error_code ec;
    // Without this the appended logs would grow with each input and slow the runs. The error code
    // keeps a failed open or removal from throwing.
    for (const auto& entry : std::filesystem::directory_iterator(OutputFolder(), ec))
        std::filesystem::remove(entry.path(), ec);
    return 0;
}
