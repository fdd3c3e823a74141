// The jig's scans: light levels, the reference scans and their line means,
// the checks on the White scan, and the step thread entries.
#include "checkbench/jig/CisJigTest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "camera/FocusTest.h"
#include "cis/LightLevelCalibration.h"
#include "cis/LineSums.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

namespace {

// These are plain error numbers; ToQlnResult turns them into a QlnResult at the place where they
// are reported.
constexpr int kUserCancelled = 120;
constexpr int kLightLevelLoopLimit = 1042;
constexpr int kSaturatedAfterCalibration = 1051;
constexpr int kJigScanFailed = 1066;
constexpr int kWhitePatchTooLow = 1086;

// The window height of the area scans, in inches.
constexpr double kAreaScanHeight = 0.1;
// The window tops on the calibration sheet when its area is absent.
constexpr double kWhiteTopWithoutArea = 10.0;
constexpr double kFocusTopWithoutArea = 21.0;
constexpr double kBlackTopWithoutArea = 14.0;
// The longest window a scanner takes (100 feet).
constexpr double kLongestWindowInches = 1200.0;
// A white patch reported as 9984..10025 is the last 42 pixels of camera A.
constexpr int kWhitePatchMarkStart = 9984;
constexpr int kWhitePatchMarkStop = 10025;
constexpr int kWhitePatchMarkPixels = 42;
// Levels on the 0 to 255 scale of the green line means. The comparison is strict, so a contrast of
// exactly 20 passes.
constexpr int kMinPatchContrast = 20;
// A White mean of 250 still passes; 251 is reported as saturated.
constexpr int kSaturationLevel = 250;

constexpr const char* kTypeNames[kJigScanTypes] = {
    "Black", "White", "Focus", "", "", "", "", "", "Black without Light", "Black with Light"};

// DoE0Scan refuses a type outside this list, and ScanTypeFromName returns one only if it is in it.
bool IsScannedType(int type)
{
    return type == kJigBlack || type == kJigWhite || type == kJigFocus || type == kJigBlackWithoutLight ||
           type == kJigBlackWithLight;
}

bool IsLightOff(int type) { return type == kJigBlack || type == kJigBlackWithoutLight; }

// The mean of the bytes from start to stop inclusive, clipped to the line;
// an empty range counts one pixel with sum 0.
double PatchMean(const uint8_t* line, int width, int start, int stop)
{
    // The clipping keeps every read inside the line: with a width of 100, the range 90 to 120
    // becomes 90 to 99 and is divided by 10.
    start = std::max(start, 0);
    stop = std::min(stop, width - 1);
    // This also catches a width of 0 and a range wholly beside the line, so the divisor below is
    // at least 1.
    if (line == nullptr || start > stop)
        return 0.0;
    int64_t sum = 0;
    for (int x = start; x <= stop; ++x)
        sum += line[x];
    return static_cast<double>(sum) / (stop - start + 1);
}

// Shared body of the step thread entries. raw must point to a live Block with the members test,
// result and busy, and it must stay alive until busy is false. A block without a test gets the
// scan failure code, so the waiting side still sees an end.
template <class Block>
unsigned RunStep(void* raw, QlnResult (*sequence)(CCisJigTest&))
{
    auto* block = static_cast<Block*>(raw);
    block->result = block->test != nullptr ? static_cast<int32_t>(sequence(*block->test))
                                           : static_cast<int32_t>(ToQlnResult(kJigScanFailed));
    // Stored last and with release order: a thread that reads busy as false with acquire order
    // also sees the result written above.
    block->busy.store(false, std::memory_order_release);
    return 0;
}

}  // namespace

// The two variants run the same scan code. Their class name, source path and line numbers go into
// the text that Caller builds for EnableCalculations.
const JigVariant kA2CisJigVariant = {"CA2CISJigTest_Test",
                                     "Modules/QlnTest/Checkbench/A2CISJigTest/A2CISJigTest_Test",
                                     1135,
                                     1156,
                                     1015,
                                     1035,
                                     "A2_CIS_Jig_Test_"};
const JigVariant kCisFocusJigVariant = {"CCIS_FocusTestJig_Test",
                                        "Modules/QlnTest/Checkbench/CIS_FocusTestJig/CIS_FocusTestJig_Test",
                                        1131,
                                        1152,
                                        1011,
                                        1031,
                                        "CIS_Focus_Jig_Test_"};

// The block count of CalibrateLightLevels, one for all objects because it is static. It runs on
// from call to call and goes back to 0 when a calibration is done.
std::atomic<int> CCisJigTest::s_LightLevelBlocks{0};

// The comparison is exact, including case. A null or unknown name gives kJigUnknownScanType, which
// callers must check before they use the result as an index.
int ScanTypeFromName(const char* name)
{
    if (name == nullptr)
        return kJigUnknownScanType;
    for (int type = 0; type < kJigScanTypes; ++type)
        if (IsScannedType(type) && std::strcmp(name, kTypeNames[type]) == 0)
            return type;
    return kJigUnknownScanType;
}

const char* ScanTypeName(int type) { return type >= 0 && type < kJigScanTypes ? kTypeNames[type] : ""; }

// Averages each column over all lines, separately for each channel of the interleaved pixels.
// Either output table, or a single row in it, may be null and is then skipped. Unusable input
// returns early and leaves the outputs as they were, so the caller must have set them up.
void ComputeLineMeans(const uint8_t* data, int width, int lines, int bytesPerPixel, int channels,
                      double* const* doubles, uint8_t* const* bytes)
{
    if (data == nullptr || width <= 0 || lines <= 0 || bytesPerPixel <= 0 || channels <= 0)
        return;
    // A channel beyond the bytes of a pixel would read the next pixel's data; the output rows of
    // such channels stay untouched.
    channels = std::min(channels, bytesPerPixel);
    const size_t lineBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    // 32-bit column sums hold 16 843 009 lines of 255; longer pictures are
    // added in parts.
    constexpr int kPart = 16'000'000;
    std::vector<uint32_t> sums(lineBytes);
    std::vector<uint64_t> totals;
    // An empty totals vector later tells that sums already holds the whole picture. With 20 000
    // 000 lines there are two parts, of 16 000 000 and 4 000 000 lines, and totals collects both.
    if (lines > kPart)
        totals.assign(lineBytes, 0);
    for (int done = 0; done < lines;) {
        const int part = std::min(kPart, lines - done);
        // Each part starts from zero, because totals has already taken in the sums of the part
        // before.
        std::fill(sums.begin(), sums.end(), 0u);
        cis::AddLines(sums.data(), data + static_cast<size_t>(done) * lineBytes, lineBytes,
                      static_cast<size_t>(part));
        if (!totals.empty())
            for (size_t i = 0; i < lineBytes; ++i)
                totals[i] += sums[i];
        done += part;
    }
    const uint64_t n = static_cast<uint64_t>(lines);
    // Adding half the line count makes the integer division round to nearest. Two lines of 10 and
    // 11 give 21 + 1 = 22, and 22 / 2 = 11. The same sum feeds the double output, which is 11.0
    // here.
    const uint64_t half = n / 2;
    for (int c = 0; c < channels; ++c) {
        double* d = doubles != nullptr ? doubles[c] : nullptr;
        uint8_t* b = bytes != nullptr ? bytes[c] : nullptr;
        for (int x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel) + static_cast<size_t>(c);
            const uint64_t s = (totals.empty() ? sums[i] : totals[i]) + half;
            if (d != nullptr)
                d[x] = static_cast<double>(s) / static_cast<double>(n);
            if (b != nullptr)
                b[x] = static_cast<uint8_t>(s / n);
        }
    }
}

// Counts the complete lines that may be read from the buffer, limited by the bytes received, the
// buffer length and, if set, the height. With a width of 1000, 10 000 bytes received and a length
// of 12 000, it gives 10 000 / 3000 = 3 lines. A picture that is not RGB counts as holding none.
int HeldLines(const CPicture& picture)
{
    if (picture.m_Buffer == nullptr || picture.m_PicData != PIC_RGB || picture.m_iWidth <= 0)
        return 0;
    const int64_t lineBytes = static_cast<int64_t>(picture.m_iWidth) * 3;
    int64_t lines = std::min<int64_t>(std::max(picture.m_iReceived, 0), std::max(picture.m_iLength, 0)) / lineBytes;
    // A height of 0 means no limit; DoE0Scan sets it to 0 before an area scan.
    if (picture.m_iHeight > 0)
        lines = std::min<int64_t>(lines, picture.m_iHeight);
    return static_cast<int>(lines);
}

CCisJigTest::CCisJigTest(const JigVariant& variant) : m_ContScan(nullptr), m_Variant(variant)
{
    m_Results.Reset();
    // A reference scan with the light off is dark in every column by design:
    // the columns must reach the line means as scanned.
    m_Scan.m_bFillDarkColumns = false;
}

CCisJigTest::~CCisJigTest() = default;

// Keeps the first error of a run in m_Result, but returns the code it was given, so a caller can
// pass on its own error while the earlier cause stays stored.
QlnResult CCisJigTest::SetFirstError(QlnResult code)
{
    if (code != 0 && m_Result == 0)
        m_Result = code;
    return code;
}

void CCisJigTest::ResetResults()
{
    // The line arrays stay allocated with their old values. A length of 0 marks them as unused,
    // and it also stops ProcessScan from merging a new dust scan with values of an earlier run.
    std::fill(std::begin(m_LineLength), std::end(m_LineLength), 0);
    if (m_pHostResults != nullptr) {
        m_pHostResults->Reset();
        m_pHostResults->m_iResult = 0;
    }
    m_Result = 0;
    m_iDustPass = 0;
    m_dDustMax = 0.0;
    m_bDustFailed = false;
}

QlnResult CCisJigTest::ScanBlackAndWhite()
{
    // The reset must come first: an error left in m_Result from an earlier run would keep the
    // White scan from starting.
    ResetResults();
    DoE0Scan(kJigBlack);
    if (m_Result == 0)
        DoE0Scan(kJigWhite);
    return m_Result;
}

// Colours 0, 1 and 2 are red, green and blue. The result is null for an index out of range and
// before the first scan of that type. The test keeps ownership, and a later, wider scan of the
// type frees the array, so the pointer must not be held across scans.
const double* CCisJigTest::LineDoubles(int type, int colour) const
{
    if (type < 0 || type >= kJigScanTypes || colour < 0 || colour > 2)
        return nullptr;
    return m_pLineDouble[type][colour].get();
}

const uint8_t* CCisJigTest::LineBytes(int type, int colour) const
{
    if (type < 0 || type >= kJigScanTypes || colour < 0 || colour > 2)
        return nullptr;
    return m_pLineByte[type][colour].get();
}

std::string CCisJigTest::Caller(int line) const
{
    // "{} ({} line {})": the library of this build has no std::format.
    return std::string(m_Variant.className) + "::DoE0Scan (" + m_Variant.sourcePath + " line " +
           std::to_string(line) + ")";
}

// Chooses which calculations the scanner applies. DoE0Scan calls it before a scan with allThree
// false, which switches on entry 2 for a lit scan and none for a dark one, and afterwards with
// allThree true. A scanner without the page flag is left alone.
void CCisJigTest::EnableCalculationList(bool allThree, bool lightOff, int line)
{
    if (!m_pScanner->InquiryPages().GetFlag(PageC1, 124, 0, false))
        return;
    AddList list;
    m_pScanner->InitCalculations(&list);
    if (allThree) {
        list.entry[0] = list.entry[1] = list.entry[2] = true;
    } else if (!lightOff) {
        list.entry[2] = true;
    }
    m_pScanner->EnableCalculations(&list, Caller(line));
}

// The arrays only grow: a narrower picture reuses them, and m_LineLength tells how much is valid.
// The three colours are made together, so testing the first is enough. New arrays start at zero
// and the old values are lost.
void CCisJigTest::EnsureLineArrays(int type, int width)
{
    if (m_iArrayWidth[type] >= width && m_pLineDouble[type][0])
        return;
    for (int c = 0; c < 3; ++c) {
        m_pLineDouble[type][c] = std::make_unique<double[]>(static_cast<size_t>(width));
        m_pLineByte[type][c] = std::make_unique<uint8_t[]>(static_cast<size_t>(width));
    }
    m_iArrayWidth[type] = width;
    // The analysis arrays are as wide as the widest line; a wider picture
    // lets them be made again at their next use.
    const int widest = *std::max_element(std::begin(m_iArrayWidth), std::end(m_iArrayWidth));
    // If the others are at most 5000 wide, a new width of 7000 drops the analysis arrays. A new
    // width of 5000 beside one of 7000 keeps them, as they are still wide enough.
    if (widest == width) {
        m_pMask.reset();
        for (auto& a : m_pDust)
            a.reset();
        for (auto& a : m_pFocusCurve)
            a.reset();
    }
}

// Makes one reference scan and hands the picture to ProcessScan. With the calibration sheet or
// fewer than two cameras it scans a short area; otherwise it grabs the picture from a continuous
// scan with paper handling off. The light and paper flags stay on the scanner afterwards, and each
// scan sets them anew.
QlnResult CCisJigTest::DoE0Scan(int type)
{
    if (m_pScanner == nullptr || !IsScannedType(type))
        return SetFirstError(ToQlnResult(kJigScanFailed));
    const int cameras = m_pScanner->GetCameraCount();
    const bool lightOff = IsLightOff(type);
    QlnResult scanResult = 0;
    if (m_bUseCalibrationSheet || cameras < 2) {
        m_Scan.m_ptrScanner = m_pScanner;
        m_Scan.m_ptrPic = &m_Picture;
        // Without this, a scan that delivers nothing would leave the previous picture's byte
        // count, and ProcessScan would take the old lines for new ones.
        m_Picture.m_iReceived = 0;
        m_Picture.m_iHeight = 0;
        // Dividing by 1200 gives inches, the unit of the scan window: a value of 43200 becomes
        // 36.0.
        const double width = m_pScanner->InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
        int resolution = m_pScanner->GetResolution();
        if (resolution == 1200)
            resolution = 600;
        // Both sensor rows: a camera on the second row left lit would give
        // a Black reference equal to its White one.
        m_pScanner->m_bUse_CIS_LightOff = lightOff;
        m_pScanner->m_bUse_CIS_LightOff_Row2 = lightOff;
        m_pScanner->m_bPaperHandlingOff = !m_bUseCalibrationSheet;
        double top = 0.0;
        if (!m_bUseCalibrationSheet) {
            // Sent with 1 before the scan and with 0 after it. If the first call fails, nothing is
            // scanned. A failure here replaces m_Result, even when it already holds an error.
            const int switched = m_pScanner->SendDataType133Q6(1);
            if (switched != 0)
                return m_Result = static_cast<QlnResult>(switched);
        } else {
            const CSheetArea* area = nullptr;
            double absent = kWhiteTopWithoutArea;
            if (m_pHostParameters != nullptr) {
                const CSheetInfo& sheet = m_pHostParameters->Sheet;
                // Black and White use the same white patch, so the two references differ by the
                // light and not by the surface. Both dust scans use the black patch in the same
                // way.
                area = type == kJigFocus                             ? &sheet.Focus
                       : (type == kJigBlack || type == kJigWhite) ? &sheet.WhitePatch
                                                                   : &sheet.BlackPatch;
            }
            if (type == kJigFocus)
                absent = kFocusTopWithoutArea;
            else if (type == kJigBlackWithLight || type == kJigBlackWithoutLight)
                absent = kBlackTopWithoutArea;
            // Centres the window in the area: a top of 10.0 and a height of 2.0 give 10.0 + 1.0 -
            // 0.05 = 10.95, so the scan covers 10.95 to 11.05.
            top = area != nullptr && area->m_bPresent ? area->m_dTop + area->m_dHeight / 2 - kAreaScanHeight / 2
                                                      : absent;
            // A sheet description whose area lies off the paper path gives
            // no window to scan.
            if (!std::isfinite(top) || top < 0.0 || top > kLongestWindowInches) {
                Log_Msg_Double("DoE0Scan: the sheet's area lies beyond the scanner, top", top);
                return SetFirstError(ToQlnResult(kJigScanFailed));
            }
        }
        EnableCalculationList(false, lightOff, m_Variant.areaScanBeforeLine);
        scanResult = static_cast<QlnResult>(m_Scan.Scan(0.0, top, width, kAreaScanHeight, resolution, 3, false, 255,
                                                        0, m_bUseCalibrationSheet ? 50 : 255, 224, 1.0, 0, 0, -1));
        // A scan error does not return here. The calculations and the switch must still be set
        // back, and ProcessScan still uses the lines that did arrive.
        SetFirstError(scanResult);
        EnableCalculationList(true, lightOff, m_Variant.areaScanAfterLine);
        if (!m_bUseCalibrationSheet) {
            const int switched = m_pScanner->SendDataType133Q6(0);
            if (switched != 0)
                return m_Result = static_cast<QlnResult>(switched);
        }
    } else {
        m_pScanner->m_bUse_CIS_LightOff = lightOff;
        m_pScanner->m_bUse_CIS_LightOff_Row2 = lightOff;
        m_pScanner->m_bPaperHandlingOff = true;
        EnableCalculationList(false, lightOff, m_Variant.contScanBeforeLine);
        const int grabbed = CContScanPicture::ScanPicture(m_pScanner, m_Picture, m_pScanner->GetResolution() / 2, 2);
        // Stopping and restoring the calculations come before the check of grabbed, so both also
        // happen after a failed grab.
        m_pScanner->StopScan();
        EnableCalculationList(true, lightOff, m_Variant.contScanAfterLine);
        if (grabbed != 0)
            return static_cast<QlnResult>(grabbed);
    }
    return ProcessScan(type, scanResult);
}

// Reduces m_Picture to one mean per column and colour, stores it under the type, saves it if the
// host asks for that, and checks it if it is the White scan. Unless a check fails, it returns the
// scan's own result.
QlnResult CCisJigTest::ProcessScan(int type, QlnResult scanResult)
{
    if (type < 0 || type >= kJigScanTypes)
        return SetFirstError(ToQlnResult(kJigScanFailed));
    const int lines = HeldLines(m_Picture);
    if (m_Picture.m_iWidth <= 0 || m_Picture.m_iReceived <= 0 || lines <= 0) {
        Log_Msg("ERROR_CIS_FOCUS_TEST_JIG_SCAN_FAILED");
        Log_Msg_Int("Pic::Width", m_Picture.m_iWidth);
        Log_Msg_Int("Pic::Received", m_Picture.m_iReceived);
        // If DoE0Scan has already stored the scan's error, that one stays, and m_Result is
        // returned so that the caller gets the first cause.
        SetFirstError(ToQlnResult(kJigScanFailed));
        return m_Result;
    }
    const int width = m_Picture.m_iWidth;
    // The new means go to local buffers first, because the stored arrays may hold the smallest
    // values of earlier passes that are still to be compared.
    std::vector<double> d[3];
    std::vector<uint8_t> b[3];
    double* dp[3];
    uint8_t* bp[3];
    for (int c = 0; c < 3; ++c) {
        d[c].resize(static_cast<size_t>(width));
        b[c].resize(static_cast<size_t>(width));
        dp[c] = d[c].data();
        bp[c] = b[c].data();
    }
    ComputeLineMeans(m_Picture.m_Buffer, width, lines, 3, 3, dp, bp);
    // A wider line than before is made again, so there is no old value to
    // keep beyond the old width.
    const bool wider = m_iArrayWidth[type] < width || !m_pLineDouble[type][0];
    EnsureLineArrays(type, width);
    // With repeated dust scans, each column can keep its smallest value over the passes: 12.0 in
    // pass 0 and 9.5 in pass 1 leave 9.5. Pass 0 always overwrites, and so does a line of another
    // width, whose columns would not match the old ones.
    const bool keepSmallest = (type == kJigBlackWithoutLight || type == kJigBlackWithLight) &&
                              m_iDustRepeatScans > 1 && m_iDustPass > 0 && m_bDustUseSmallestValue &&
                              !wider && m_LineLength[type] == width;
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < width; ++x) {
            double& sd = m_pLineDouble[type][c][x];
            uint8_t& sb = m_pLineByte[type][c][x];
            sd = keepSmallest ? std::min(sd, d[c][x]) : d[c][x];
            sb = keepSmallest ? std::min(sb, b[c][x]) : b[c][x];
        }
    m_LineLength[type] = width;
    if (m_pHostParameters != nullptr && m_pHostParameters->SaveScans) {
        static constexpr const char* kLetters[3] = {"R", "G", "B"};
        // The saved lines are the stored values, so for repeated dust scans they are the minima so
        // far and not the single pass.
        for (int c = 0; c < 3; ++c)
            AppendResultLine(ScanTypeName(type), kLetters[c], "All", m_pLineDouble[type][c].get(), width);
    }
    if (type != kJigWhite)
        return scanResult;
    const QlnResult checked = CheckWhiteScan();
    // A failed check is returned in place of scanResult, while m_Result keeps whichever error came
    // first.
    if (checked != 0)
        return SetFirstError(checked);
    return scanResult;
}

// Checks the contrast between the white and black patches, if that test is switched on, and then
// looks for saturated columns. Without a scanner or a White line there is nothing to judge and it
// returns 0. If both checks fail, saturation is reported, because it is written last.
QlnResult CCisJigTest::CheckWhiteScan()
{
    const int width = m_LineLength[kJigWhite];
    if (m_pScanner == nullptr || width <= 0 || !m_pLineByte[kJigWhite][0])
        return 0;
    // The local arrays have room for 8 cameras, so the count must not exceed that.
    const int cameras = std::clamp(m_pScanner->GetCameraCount(), 1, 8);
    QlnResult result = 0;
    if (m_bTestForLowWhitePatchValue) {
        int ws[8] = {}, we[8] = {}, bs[8] = {}, be[8] = {}, s2[8] = {}, e2[8] = {};
        m_pScanner->ReadPatchAreas(ws, we, bs, be, s2, e2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, cameras);
        int whiteStart = ws[0], whiteStop = we[0];
        if (whiteStart == kWhitePatchMarkStart && whiteStop == kWhitePatchMarkStop) {
            // With 10 200 pixels in camera A the patch becomes 10 158 to 10 199, both ends
            // included.
            const int pixelsA = m_Picture.PixCameras(0);
            whiteStart = pixelsA - kWhitePatchMarkPixels;
            whiteStop = pixelsA - 1;
        }
        const uint8_t* green = m_pLineByte[kJigWhite][1].get();
        const double white = PatchMean(green, width, whiteStart, whiteStop);
        const double black = PatchMean(green, width, bs[0], be[0]);
        // A white mean of 120 against a black mean of 101 differs by 19 and is too low.
        bool low = white - black < kMinPatchContrast;
        // A scanner without a second white patch reports none: only the
        // first one is judged then.
        if (m_pScanner->HasSecondWhitePatch())
            low = low || PatchMean(green, width, s2[0], e2[0]) - black < kMinPatchContrast;
        if (low)
            result = ToQlnResult(kWhitePatchTooLow);
    }
    int firsts[8] = {}, lasts[8] = {};
    m_pScanner->ReadCameraPixelRanges(firsts, lasts, cameras);
    for (int i = 0; i < cameras; ++i) {
        // The offset is the number of pixels of the cameras before this one, which turns camera
        // columns into line columns. Cameras without a usable range are skipped.
        const int offset = m_Picture.SumCameraPixels(i - 1);
        if (offset < 0 || firsts[i] <= 0 || lasts[i] <= 0 || firsts[i] >= lasts[i])
            continue;
        const int from = std::max(0, offset + firsts[i]);
        // The end is exclusive here: an offset of 5000 with the range 10 to 500 checks columns
        // 5010 to 5499. Clipping to the width keeps a range from the scanner inside the stored
        // line.
        const int to = std::min(width, offset + lasts[i]);
        int largest = 0;
        for (int c = 0; c < 3; ++c)
            for (int x = from; x < to; ++x)
                largest = std::max<int>(largest, m_pLineByte[kJigWhite][c][x]);
        if (largest > kSaturationLevel)
            result = ToQlnResult(kSaturatedAfterCalibration);
    }
    return result;
}

// Reads blocks from a continuous scan and lets the calibration adjust the light until it reports
// that it is done, the user cancels, or the block limit is reached.
QlnResult CCisJigTest::CalibrateLightLevels()
{
    if (m_pScanner == nullptr)
        return SetFirstError(ToQlnResult(kJigScanFailed));
    CLightLevelCalibration calibration(m_pScanner);
    m_ContScan.m_ptrScanner = m_pScanner;
    m_ContScan.SetScanWindow(static_cast<int>(ScanModeType::RGB));
    // These blocks are read and not measured; the calibration is attached only after them.
    for (int i = 0; i < kLightLevelLeadBlocks; ++i)
        m_Result = static_cast<QlnResult>(m_ContScan.ReadNext());
    calibration.m_bDone = false;
    for (int blocks = 1; !calibration.m_bDone; ++blocks) {
        m_Result = static_cast<QlnResult>(m_ContScan.ReadNext());
        if (calibration.m_pContScan == nullptr) {
            calibration.m_pContScan = &m_ContScan;
            // m_ContScan is a member of this object, so the calibration must not take ownership of
            // it.
            calibration.m_bOwnsContScan = false;
            calibration.Initialize(&m_ContScan);
            calibration.SendValuesToScanner(&m_ContScan);
        }
        const int count = ++s_LightLevelBlocks;
        // Only every kLightLevelMeasurePeriod-th block is measured, and the averages follow only
        // if Measure returns true.
        if (count % kLightLevelMeasurePeriod == 0 && calibration.Measure(&m_ContScan))
            calibration.MeasureAverages(&m_ContScan);
        if (calibration.m_bDone) {
            s_LightLevelBlocks = 0;
            // The final values are sent once more before the loop ends. This test comes before the
            // cancel test, so a calibration that has just finished is not reported as cancelled.
            calibration.SendValuesToScanner(&m_ContScan);
            break;
        }
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            Log_Msg("CalibrateLightLevels: cancelled");
            SetFirstError(ToQlnResult(kUserCancelled));
            break;
        }
        // Bounds the loop, so the step thread ends even if the calibration never reports that it
        // is done.
        if (blocks >= kMaxLightLevelBlocks) {
            Log_Msg_Int("CalibrateLightLevels: no end after blocks", blocks);
            SetFirstError(ToQlnResult(kLightLevelLoopLimit));
            break;
        }
    }
    // The calibration's own error takes precedence over whatever m_Result holds, including the
    // cancel and limit codes.
    if (calibration.m_iResult != 0)
        m_Result = static_cast<QlnResult>(calibration.m_iResult);
    // Every way out of the loop passes here, so the continuous scan is stopped after a cancel as
    // well.
    m_ContScan.StopScan();
    return m_Result;
}

// The thread entries take a StepThreadBlock as an untyped pointer; passing another type is
// undefined. The lambdas capture nothing, which lets them convert to the function pointer RunStep
// expects.
unsigned ThreadLightLevels(void* block)
{
    return RunStep<StepThreadBlock>(block, [](CCisJigTest& t) { return t.CalibrateLightLevels(); });
}

unsigned ThreadBlackWhite(void* block)
{
    return RunStep<StepThreadBlock>(block, [](CCisJigTest& t) { return t.ScanBlackAndWhite(); });
}

unsigned ThreadResult(void* block)
{
    return RunStep<StepThreadBlock>(block, [](CCisJigTest& t) { return t.GetResult(); });
}

}  // namespace qln::checkbench
