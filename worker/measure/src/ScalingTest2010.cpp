/*
 * Scans a sheet with rulers, measures how far the line and mark distances depart from nominal, and
 * stores corrections in the scanner or judges the figures against limits. Run drives one measuring
 * pass and up to two verifying passes. In each pass Measure clears the result, Scan fills the
 * pictures in m_PartScan, and Analyse turns them into figures that the Check methods and Evaluate
 * compare with the limits. m_bCorrectedPass picks the result slot and lens object, so it must be
 * set before Measure or Evaluate. m_iResult carries the first stop through a pass: once it is
 * non-zero, the later steps return without work.
 */
#include "measure/ScalingTest2010.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <numbers>
#include <string>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CInquiryPages.h"
#include "calport/CLinearity.h"
#include "colourstitchlens/LensCorrection.h"
#include "environment/FileHelpers.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"

using qln::worker::ScalingLimits;

namespace {

// These plain numbers go through Error before they reach m_iResult, so callers compare converted
// codes and not these values.
constexpr int kErrorCancelled = 120;
constexpr int kErrorNoRuler = 950;
constexpr int kErrorYAxis = 951;
constexpr int kErrorSkew = 952;
constexpr int kErrorTotalX = 953;
constexpr int kErrorCamera = 955;
constexpr int kErrorFailed = 957;
constexpr int kErrorStopStart = 1087;
constexpr int kErrorArgument = 1261;
constexpr uint8_t kWidthByte = 28;
constexpr uint8_t kEhaAleByte = 86;
// A strip must be taller than this many lines before AnalyseYSide derives a grey threshold from
// it.
constexpr int kStripPivotLines = 10;

int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

const char* PassName(bool corrected) { return corrected ? "Corrected" : "Uncorrected"; }

// The row where the values of rows `row - 1` (one side of the threshold) and
// `row` (the other side) cross it, the rows' centres at row + 0.5.
double Crossing(int above, int at, int row, int threshold)
{
    // Equal values would divide by zero below, so the boundary between the two rows is returned.
    if (above == at)
        return row;
    // Interpolates linearly between the centres at row - 0.5 and row + 0.5. With above 200, at 40,
    // row 10 and threshold 120 this is 9.5 + 80 / 160 = 10.0. Both terms change sign on a dark to
    // bright edge, so the same formula serves both edges of a line.
    return row - 0.5 + static_cast<double>(above - threshold) / (above - at);
}

// Reads one sample, or returns -1 when the position has no received data. Real samples are never
// negative, so callers can tell missing data from black.
int Value(const CPicture& picture, int column, int row, int channel)
{
    const int64_t bpp = picture.GetBytesPerPixel();
    // The offset is computed in 64 bits so that a large picture cannot overflow it. The channel
    // counts just for three-byte pixels; otherwise the pixel's first byte is read.
    const int64_t at = (static_cast<int64_t>(row) * picture.m_iWidth + column) * bpp + (bpp == 3 ? channel : 0);
    // A scan may end early, so the readable range is the smaller of the received and the allocated
    // length, with negative values taken as zero.
    const int64_t held = std::min<int64_t>(std::max(picture.m_iReceived, 0), std::max(picture.m_iLength, 0));
    if (!picture.m_Buffer || column < 0 || column >= picture.m_iWidth || row < 0 || at < 0 || at >= held)
        return -1;
    return picture.m_Buffer[at];
}

}  // namespace

// Walks down one column through bright paper, a dark line and bright paper again, and measures
// where the two edges cross the threshold. On false, centre and width are left untouched. The
// result is in rows with fractions, where row r covers r to r + 1.
bool FindLineInColumn(const CPicture& picture, int column, int firstRow, int lastRow, int threshold, double& centre,
                      int channel, double* width)
{
    if ((picture.m_PicData != PIC_GRAY && picture.m_PicData != PIC_RGB) || column < 0 || column >= picture.m_iWidth)
        return false;
    const int first = std::max(firstRow, 0);
    const int last = std::min(lastRow, picture.m_iHeight - 1);
    int y = first;
    // The dark rows the search starts in belong to no line it can measure.
    while (y <= last && Value(picture, column, y, channel) >= 0 && Value(picture, column, y, channel) < threshold)
        ++y;
    // This loop also stops at missing data, because -1 lies below the threshold; the test after it
    // tells that case from a real dark row.
    while (y <= last && Value(picture, column, y, channel) >= threshold)
        ++y;
    // Fails when no dark row follows the paper or when the data ends. Past this point the row
    // above y is known to be bright, so reading top - 1 below is valid.
    if (y > last || y == 0 || Value(picture, column, y, channel) < 0)
        return false;
    const int top = y;
    while (y <= last && Value(picture, column, y, channel) >= 0 && Value(picture, column, y, channel) < threshold)
        ++y;
    // The line must end inside the search range. One cut off by the range or by the end of the
    // data has no lower edge, and its centre would be wrong.
    if (y > last || Value(picture, column, y, channel) < 0)
        return false;
    const double falling = Crossing(Value(picture, column, top - 1, channel), Value(picture, column, top, channel), top,
                                    threshold);
    const double rising =
        Crossing(Value(picture, column, y - 1, channel), Value(picture, column, y, channel), y, threshold);
    // Edges at 10.0 and 14.0 give a centre of 12.0 and a width of 4.0.
    centre = (falling + rising) / 2.0;
    if (width)
        *width = rising - falling;
    return true;
}

// Puts every figure back to its not-measured value and clears the failure flags. The clearing
// matters because most Check methods set their flag on failure but never clear it.
void C2010ScalingTestResult::Reset()
{
    m_iResolution = -1;
    m_dYPercent = kUnset;
    m_dXPercent = kUnset;
    m_bFlag0 = m_bFlag1 = false;
    m_bYFailed = m_bSkewFailed = m_bTotalXFailed = m_bCameraXFailed = m_bCameraWorstFailed = false;
    m_dCameraWorstDeviation.fill(kUnset);
    m_dCameraDeviation.fill(kUnset);
    m_dCameraLength.fill(kUnset);
    m_dTotalDeviation = kUnset;
    m_dTotalLength = kUnset;
    for (int side = 0; side < 2; ++side) {
        m_dFirstLineCenter[side] = kUnset;
        m_dLastLineCenter[side] = kUnset;
        // Distances use -1 as their mark for "lines not found", the same value AnalyseYSide
        // writes; Run tests for values of zero or below.
        m_dYDistance[side] = -1.0;
    }
    m_dSkew = kUnset;
    m_szTime.clear();
    m_bDone = false;
    m_bStarted = false;
}

C2010ScalingTest::C2010ScalingTest()
{
    // Index 0 serves the uncorrected pass and index 1 the corrected one, matching the order of
    // m_Results.
    m_pLensCorrection[0] = std::make_unique<CLensCorrection>();
    m_pLensCorrection[1] = std::make_unique<CLensCorrection>();
    m_pLensCorrection[0]->SetFilePrefix("", PassName(false));
    m_pLensCorrection[1]->SetFilePrefix("", PassName(true));
}

C2010ScalingTest::~C2010ScalingTest() = default;

// Each lens object keeps its own scanner pointer, so the three are changed together here.
void C2010ScalingTest::SetScanner(CScanner* scanner)
{
    m_pScanner = scanner;
    m_pLensCorrection[0]->m_ptrScanner = scanner;
    m_pLensCorrection[1]->m_ptrScanner = scanner;
}

// A null folder changes the two switches and keeps the earlier folder and prefixes. File names are
// appended directly to the folder text, so it must end with a separator.
void C2010ScalingTest::SetSaveOptions(bool save, bool saveOnError, const char* folder)
{
    m_bSavePictures = save;
    m_bSavePicturesOnError = saveOnError;
    if (!folder)
        return;
    // The whole text: a folder is not cut at any length.
    m_szFolder = folder;
    m_pLensCorrection[0]->SetFilePrefix(m_szFolder.c_str(), PassName(false));
    m_pLensCorrection[1]->SetFilePrefix(m_szFolder.c_str(), PassName(true));
}

// Copies the limits, so the caller's objects need not outlive the call. Null removes a set, and
// Run refuses to start unless both are present.
void C2010ScalingTest::SetLimits(const ScalingLimits* normal, const ScalingLimits* extended)
{
    m_pLimits[0] = normal ? std::make_unique<ScalingLimits>(*normal) : nullptr;
    m_pLimits[1] = extended ? std::make_unique<ScalingLimits>(*extended) : nullptr;
}

// Chooses the set by the scanner's thickness mode at the time of the call; without a scanner the
// normal set applies. The pointer is null if that set is missing and becomes invalid at the next
// SetLimits.
const ScalingLimits* C2010ScalingTest::Limits() const
{
    const bool extended = m_pScanner && m_pScanner->IsExtendedThicknessMode();
    return m_pLimits[extended ? 1 : 0].get();
}

// The clamp keeps loops over cameras inside the arrays of kCameras entries, whatever the scanner
// reports.
int C2010ScalingTest::CameraCount() const
{
    return m_pScanner ? std::clamp(m_pScanner->GetCameraCount(), 0, kCameras) : 0;
}

C2010ScalingTestResult* C2010ScalingTest::GetResult(bool pass) { return &m_Results[pass ? 1 : 0]; }

void C2010ScalingTest::ResetResult(bool pass) { m_Results[pass ? 1 : 0].Reset(); }

double C2010ScalingTest::GetLeftRulerPosition() const { return m_dLeftMargin; }

// The width is held in 1/1200 inch: 43200 is 36 inches, and a right margin of 1 inch then puts the
// ruler at 35 inches from the left.
double C2010ScalingTest::GetRightRulerPosition() const
{
    const int32_t width = m_pScanner ? m_pScanner->InquiryPages().GetInt32(PageC1, kWidthByte, 0) : 0;
    return width / 1200.0 - m_dRightMargin;
}

// Acknowledges a pending cancel and stores it as the pass's result. Callers must return at once on
// true, so that nothing later replaces the code.
bool C2010ScalingTest::CheckCancel()
{
    if (!CCancel::IsCancelRequested())
        return false;
    CCancel::SetCancelled();
    Log_Msg("CCancel::IsCancelRequested()");
    m_iResult = Error(kErrorCancelled);
    return true;
}

// Prepares the pass: stamps its time, notes the scanner's name, zeroes the user Y value and takes
// over the resolution that the scan and the analysis count in.
void C2010ScalingTest::Begin()
{
    C2010ScalingTestResult& r = m_Results[m_bCorrectedPass ? 1 : 0];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d %d/%d-%04d", local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    r.m_szTime = text;
    if (m_pScanner) {
        const std::string name = m_pScanner->GetScannerName();
        if (!name.empty())
            m_szScannerName = name;
        // The calibration starts from a clean user value, which stays.
        m_pScanner->Scaling().SetY_Percent(0.0, CScaling::User);
        m_iResolution = m_pScanner->GetResolution();
    }
    m_iResult = 0;
}

// Fills the ruler picture and the two Y strips in m_PartScan. It needs a scanner, which Run checks
// beforehand.
void C2010ScalingTest::Scan()
{
    if (CheckCancel() || m_iResult != 0)
        return;
    Begin();
    CScanner& s = *m_pScanner;
    const bool ehaAle = s.InquiryPages().GetFlag(PageC1, kEhaAleByte, 0, false);
    if (ehaAle) {
        // The correction table must match the pass before paper moves. A non-zero code from the
        // wait ends the scan and becomes its result.
        if (const int stop = s.PaperWaitStop(s.SelectCorrectionTable(m_bCorrectedPass ? 1 : 0)); stop != 0) {
            m_iResult = stop;
            return;
        }
    }
    C2010ScalingTest_PicturePartScan& part = m_PartScan;
    part.m_pScanner = m_pScanner;
    part.m_dTop = kScanTopInch;
    part.m_dLength = kScanLengthInch;
    part.m_iResolution = m_iResolution;
    s.WriteDpiMode(m_iResolution);
    Log_Msg_Int("Select CIS mode for DPI", m_iResolution);
    part.m_iScanType = 2;
    part.m_iEighthScanValue = kEighthScanValue;
    // Types 7 and 8 outside family 9 keep the default speed byte and the others get the test's
    // own. A positive override replaces either.
    const bool ownSpeed = s.IsType7Or8() && s.GetScannerFamily() != 9;
    part.m_iSpeedByte = ownSpeed ? CPicturePartScan::kDefaultSpeedByte : kSpeedByte;
    if (m_iSpeedOverride > 0)
        part.m_iSpeedByte = m_iSpeedOverride;
    part.m_bReloadPaper = true;
    part.m_bEnableAllCalculations = 1;
    part.m_Scan.m_bSkipModeSelection = true;
    part.SetSaveOptions(m_bSavePictures, m_szFolder.c_str());
    part.m_bCorrected = m_bCorrectedPass;
    part.SetMargins(m_dLeftMargin, m_dRightMargin);
    // Timing is switched on for the stop/start check, which counts the read stalls after the run.
    part.m_Scan.m_bTiming = m_bStopStartCheck;
    (void)part.Run(m_dLeftMargin, m_dRightMargin);
    // A cancel or a lost scanner on the way back to the first table is the
    // pass's result unless its scan failed before.
    int stop = 0;
    // Table 0 is selected again after a corrected pass too, so the pass's table does not stay
    // active.
    if (ehaAle)
        stop = s.PaperWaitStop(s.SelectCorrectionTable(0));
    if (m_bSavePictures) {
        qln::environment::MakeDirectoryPath(m_szFolder);
        const char* pass = PassName(m_bCorrectedPass);
        (void)part.m_Y1Picture.WriteTiff((m_szFolder + "Y1_" + pass + ".tif").c_str());
        (void)part.m_Y2Picture.WriteTiff((m_szFolder + "Y2_" + pass + ".tif").c_str());
    }
    // Stalls are judged before the stop code is considered, so a stop/start error takes precedence
    // over a failed return to table 0.
    if (m_bStopStartCheck && part.m_Scan.CountReadStalls() > 0)
        m_iResult = Error(kErrorStopStart);
    if (m_iResult == 0)
        m_iResult = stop;
}

// Finds the first and last ruler line in every column of one strip and averages their centres,
// which evens out noise in single columns. pivot is both input and output: it is replaced when the
// strip is tall enough and otherwise keeps the value it came with.
void C2010ScalingTest::AnalyseYSide(C2010ScalingTestResult& r, int side, int& pivot)
{
    C2010ScalingTest_PicturePartScan& part = m_PartScan;
    const CPicture& pic = side == 0 ? part.m_Y1Picture : part.m_Y2Picture;
    const char* name = side == 0 ? "Y1" : "Y2";
    Log_Msg(std::string(name) + " PRE");
    Log_Msg_Int(std::string(name) + " ptrPixY->m_iReceived", pic.m_iReceived);
    Log_Msg_Int(std::string(name) + " ptrPixY->m_iLength", pic.m_iLength);
    // Half the average grey of a patch of the strip becomes the threshold, so an average of 220
    // gives 110.
    if (pic.m_iHeight > kStripPivotLines)
        pivot = pic.GetAverageGray(0, 1, 50, 9) / 2;
    Log_Msg_Int(std::string(name) + " iGrayPivot", pivot);
    const int R = m_iResolution;
    const int found = side == 0 ? part.m_iFirstLineLeft : part.m_iFirstLineRight;
    const double minWidth = pic.m_iResolution * kMinLineWidthInch;
    const int channel = pic.IsRGB() ? 1 : 0;
    double firstSum = 0, lastSum = 0;
    int firstCount = 0, lastCount = 0;
    for (int x = 0; R > 0 && x < pic.m_iWidth; ++x) {
        // The search starts half an inch before the line the scan reported and covers two inches.
        // At 600 lines per inch and a line at 1000, that is rows 700 to 1900.
        const int from = found - R / 2;
        double c1 = 0, width = 0;
        if (!FindLineInColumn(pic, x, from, from + 2 * R, pivot, c1, channel, &width))
            continue;
        // Lines no wider than the minimum are taken for specks or scratches and left out of the
        // average. Their centre still sets where the second search starts.
        if (width > minWidth) {
            firstSum += c1;
            ++firstCount;
        }
        // The second search starts relative to this column's own first line, so a slanted sheet
        // moves both windows together.
        const int second = static_cast<int>(c1) + static_cast<int>(R * kSecondLineSearchInch);
        double c2 = 0;
        if (FindLineInColumn(pic, x, second, second + 2 * R, pivot, c2, channel, &width) && width > minWidth) {
            lastSum += c2;
            ++lastCount;
        }
    }
    // The divisor of at least 1 avoids a division by zero. A line found in no column gets centre
    // 0, which the distance below turns into -1.
    r.m_dFirstLineCenter[side] = firstSum / std::max(firstCount, 1);
    r.m_dLastLineCenter[side] = lastSum / std::max(lastCount, 1);
    Log_Msg_Double("Y1/2 ptrResult->m_dFirstLineCenter[iSide]", r.m_dFirstLineCenter[side]);
    Log_Msg_Double("Y1/Y2 ptrResult->m_dLastLineCenter[iSide]", r.m_dLastLineCenter[side]);
    r.m_dYDistance[side] = r.m_dFirstLineCenter[side] > 0 && r.m_dLastLineCenter[side] > 0
                               ? r.m_dLastLineCenter[side] - r.m_dFirstLineCenter[side]
                               : -1.0;
}

// Turns the scanned pictures into the figures of the current result slot. m_bDone is set at the
// very end, so an early return leaves the result marked as unfinished.
void C2010ScalingTest::Analyse()
{
    if (CheckCancel() || m_iResult != 0)
        return;
    C2010ScalingTestResult& r = m_Results[m_bCorrectedPass ? 1 : 0];
    r.m_bStarted = true;
    CScanner& s = *m_pScanner;
    r.m_iResolution = s.GetResolution();
    s.Scaling().GetY_Percent(r.m_dYPercent, CScaling::Calibration);
    if (s.IsType7Or8()) {
        int x = 0;
        // The X value counts in thousandths of a percent, so 1250 becomes 1.25. If the read fails,
        // the field keeps its unset value.
        if (s.Scaling().GetX_ThousandsOfAPercent(x, CScaling::Calibration) == 0)
            r.m_dXPercent = x / 1000.0;
    }

    CLensCorrection& lens = Lens(m_bCorrectedPass);
    lens.m_ptrScanner = m_pScanner;
    lens.m_bDebugPictures = m_bSavePictures;
    // The measurement stores nothing: the factors are stored on their own
    // after the uncorrected pass (Run).
    lens.m_bCheckOnly = true;
    lens.m_bSaveFactors = false;
    lens.m_bSaveXFactor = false;
    lens.m_bAllResolutions = false;
    lens.m_bNeutralDuringScan = false;
    const int measured = lens.MeasurePicture(&m_PartScan.m_RulerPicture);
    const bool ok = measured == 0 && lens.m_bResult;
    if (m_bSavePictures || (!ok && m_bSavePicturesOnError)) {
        qln::environment::MakeDirectoryPath(m_szFolder);
        (void)lens.m_Picture.WriteTiff((m_szFolder + (ok ? "ALE_NO_ERROR.tif" : "ALE_ERROR.tif")).c_str());
    }
    const int cameras = CameraCount();
    if (!ok) {
        // The general error is set first and replaced by the more specific ruler error if any
        // camera failed.
        m_iResult = Error(kErrorFailed);
        for (int i = 0; i < cameras; ++i)
            if (lens.m_Camera[i].m_bFailed)
                m_iResult = Error(kErrorNoRuler);
        return;
    }

    if (!AnalyseX(lens, r))
        return;
    AnalyseY(r);
    r.m_bDone = true;
}

// Compares the mark positions with an ideal spacing of one centimetre, per camera and across the
// full width. Returns false just on a cancel. A positive deviation means that the measured length
// is too short, the reverse of YDeviation.
bool C2010ScalingTest::AnalyseX(const CLensCorrection& lens, C2010ScalingTestResult& r)
{
    const int cameras = CameraCount();
    const int R = r.m_iResolution > 0 ? r.m_iResolution : m_iResolution;
    // Pixels per centimetre, the nominal distance between two marks: 236.22 at 600 dpi.
    const double d = R / 2.54;
    auto widthOf = [&](int i) {
        const int w = lens.m_Camera[i].m_CameraPicture.m_iWidth;
        return w > 0 ? w : lens.m_Picture.PixCameras(i);
    };
    for (int i = 0; i < cameras; ++i) {
        if (CheckCancel())
            return false;
        const CLensCameraData& cam = lens.m_Camera[i];
        const int n = std::clamp(cam.m_iCountCenter, 0, CLensCameraData::kMaxCenters);
        // One mark gives no interval, so such a camera keeps its unset values.
        if (n < 2 || d <= 0)
            continue;
        double largest = 0, smallest = 0;
        for (int j = 0; j + 1 < n; ++j) {
            const double step = cam.ptr_dCenter[static_cast<size_t>(j + 1)] - cam.ptr_dCenter[static_cast<size_t>(j)];
            largest = j == 0 ? step : std::max(largest, step);
            smallest = j == 0 ? step : std::min(smallest, step);
        }
        const double span = cam.ptr_dCenter[static_cast<size_t>(n - 1)] - cam.ptr_dCenter[0];
        // Spread between the widest and narrowest interval: 238 and 235 pixels give 1.28 percent.
        // Marks out of order or on the same spot get a huge value in place of a division by zero
        // or a misleading ratio.
        r.m_dCameraWorstDeviation[static_cast<size_t>(i)] = smallest > 0 ? (largest / smallest - 1.0) * 100.0 : 1e9;
        // Eleven marks spanning 2350 pixels at 600 dpi should span 2362.2, which gives 0.52
        // percent and a length of 99.48 mm.
        r.m_dCameraDeviation[static_cast<size_t>(i)] = (1.0 - span / ((n - 1) * d)) * 100.0;
        r.m_dCameraLength[static_cast<size_t>(i)] = span * 25.4 / R;
    }

    // The expected length: the marks' intervals in every camera and the
    // whole centimetres across every seam.
    auto count = [&](int i) { return std::clamp(lens.m_Camera[i].m_iCountCenter, 0, CLensCameraData::kMaxCenters); };
    auto first = [&](int i) { return lens.m_Camera[i].ptr_dCenter[0]; };
    auto last = [&](int i) { return lens.m_Camera[i].ptr_dCenter[static_cast<size_t>(std::max(count(i) - 1, 0))]; };
    double M = 0;
    for (int i = 0; i < cameras; ++i)
        M += std::max(count(i) - 1, 0);
    for (int i = 0; i + 1 < cameras; ++i) {
        // The gap over a seam is the pixels after the last mark of one camera plus those before
        // the first mark of the next.
        const double g = widthOf(i) - last(i) + first(i + 1);
        // Rounds the gap to the nearest whole centimetre. At 600 dpi a gap of 300 pixels gives
        // ceil(0.77) = 1 and one of 378 gives ceil(1.1) = 2; a gap of half a centimetre or less
        // adds nothing.
        if (d > 0 && std::isfinite(g) && g > d / 2)
            M += std::ceil((g - d / 2) / d);
    }
    const double E = M * d;
    double A = 0;
    if (cameras == 1) {
        A = last(0) - first(0);
    } else if (cameras > 1) {
        // The measured length runs from the first mark of the first camera to the last mark of the
        // last one, with the cameras between them counted at full width.
        A = widthOf(0) - first(0);
        for (int i = 1; i + 1 < cameras; ++i)
            A += widthOf(i);
        A += last(cameras - 1);
    }
    if (E > 0 && d > 0) {
        r.m_dTotalDeviation = (1.0 - A / E) * 100.0;
        r.m_dTotalLength = A * 10.0 / d;
    }

    return true;
}

void C2010ScalingTest::AnalyseY(C2010ScalingTestResult& r)
{
    // Side 0 goes first and hands its threshold on, so a second strip too short for its own uses
    // the first one's.
    int pivot = kInitialGrayPivot;
    AnalyseYSide(r, 0, pivot);
    AnalyseYSide(r, 1, pivot);
}

int C2010ScalingTest::Measure()
{
    // An installed m_Measure replaces reset, scan and analysis alike. It must fill the result slot
    // and set m_bDone itself, because Run relies on both.
    if (m_Measure)
        return m_Measure(*this);
    ResetResult(m_bCorrectedPass);
    Scan();
    Analyse();
    return m_iResult;
}

// Percent by which the measured line distance exceeds the nominal one, plus the limits' Mylar
// offset. If 6000 rows are expected and 6030 measured, this is 0.5 before the offset. An unknown
// resolution counts as a distance of zero.
double C2010ScalingTest::YDeviation(const C2010ScalingTestResult& r, int side) const
{
    const ScalingLimits* limits = Limits();
    const int R = r.m_iResolution > 0 ? r.m_iResolution : m_iResolution;
    const double offset = limits ? limits->MylarCorrection : 0.0;
    if (R <= 0)
        return -100.0 + offset;
    return (r.m_dYDistance[side] / (R * kRulerLineDistanceInch) - 1.0) * 100.0 + offset;
}

// Judges one side and reports its deviation in percent and its length in mm. The failure flag is
// set but not cleared, so one good side cannot hide the other's failure. An invalid side returns
// false and leaves the outputs alone.
bool C2010ScalingTest::CheckYScale(bool pass, int side, double& deviation, double& length)
{
    C2010ScalingTestResult& r = *GetResult(pass);
    const ScalingLimits* limits = Limits();
    if (side != 0 && side != 1)
        return false;
    const int R = r.m_iResolution > 0 ? r.m_iResolution : m_iResolution;
    deviation = YDeviation(r, side);
    length = R > 0 ? r.m_dYDistance[side] * 25.4 / R : -1.0;
    const bool ok = limits && std::fabs(deviation) <= limits->YAxisLimit_Pct;
    if (!ok)
        r.m_bYFailed = true;
    return ok;
}

bool C2010ScalingTest::CheckSkew(bool pass, double& skew)
{
    C2010ScalingTestResult& r = *GetResult(pass);
    const ScalingLimits* limits = Limits();
    const int R = r.m_iResolution > 0 ? r.m_iResolution : m_iResolution;
    const double widthInch = m_pScanner ? m_pScanner->InquiryPages().GetInt32(PageC1, kWidthByte, 0) / 1200.0 : 0.0;
    const double base = (widthInch - m_dLeftMargin - m_dRightMargin) * R;
    // The difference between the two sides' distances over the spacing of the rulers gives an
    // angle: 35 rows over 20000 is 0.1 degrees. Dividing by the base length makes it comparable
    // with a limit in degrees per metre.
    skew = std::atan2(r.m_dYDistance[1] - r.m_dYDistance[0], base) * 180.0 / std::numbers::pi / kSkewBaseMetre;
    r.m_dSkew = skew;
    const bool ok = limits && std::fabs(skew) <= limits->Y1Y2_DegreesPerMeter;
    if (!ok)
        r.m_bSkewFailed = true;
    return ok;
}

bool C2010ScalingTest::CheckTotalX(bool pass, double& deviation, double& length)
{
    C2010ScalingTestResult& r = *GetResult(pass);
    const ScalingLimits* limits = Limits();
    deviation = r.m_dTotalDeviation;
    length = r.m_dTotalLength;
    // Both bounds are exclusive here, while the single camera limits in CheckCameraX include
    // theirs. Missing limits count as a failure.
    const bool ok = limits && limits->XLength_Min_Pct < deviation && deviation < limits->XLength_Max_Pct;
    // One value covers the whole pass, so the flag can be assigned both ways, unlike the flags
    // shared by several sides or cameras.
    r.m_bTotalXFailed = !ok;
    return ok;
}

bool C2010ScalingTest::CheckCameraX(bool pass, int camera, double& deviation, double& length)
{
    if (camera < 0 || camera >= kCameras)
        return false;
    C2010ScalingTestResult& r = *GetResult(pass);
    const ScalingLimits* limits = Limits();
    deviation = r.m_dCameraDeviation[static_cast<size_t>(camera)];
    length = r.m_dCameraLength[static_cast<size_t>(camera)];
    const bool ok =
        limits && limits->SingleCameraLimit_Min_Pct <= deviation && deviation <= limits->SingleCameraLimit_Max_Pct;
    if (!ok)
        r.m_bCameraXFailed = true;
    return ok;
}

bool C2010ScalingTest::CheckCameraWorst(bool pass, int camera, double& deviation)
{
    if (camera < 0 || camera >= kCameras)
        return false;
    C2010ScalingTestResult& r = *GetResult(pass);
    const ScalingLimits* limits = Limits();
    deviation = r.m_dCameraWorstDeviation[static_cast<size_t>(camera)];
    const bool ok = limits && std::fabs(deviation) <= limits->SingleCameraWorstDiff_Pct;
    if (!ok)
        r.m_bCameraWorstFailed = true;
    return ok;
}

// Runs all checks even after a failure, so that every figure and flag is filled in. A later
// failure overwrites an earlier code, which makes missing marks the strongest error and the Y
// scale the weakest.
int C2010ScalingTest::Evaluate()
{
    const bool pass = m_bCorrectedPass;
    int result = 0;
    double a = 0, b = 0;
    for (int side = 0; side < 2; ++side)
        if (!CheckYScale(pass, side, a, b))
            result = Error(kErrorYAxis);
    if (!CheckSkew(pass, a))
        result = Error(kErrorSkew);
    if (!CheckTotalX(pass, a, b))
        result = Error(kErrorTotalX);
    const int cameras = CameraCount();
    if (m_pScanner && !m_pScanner->IsType7Or8()) {
        const bool extended = m_pScanner->IsExtendedThicknessMode();
        for (int i = 0; i < cameras; ++i) {
            if (!CheckCameraX(pass, i, a, b))
                result = Error(kErrorCamera);
            // The spread inside a camera sets its flag in the result but does not change the
            // returned code.
            if (!extended)
                (void)CheckCameraWorst(pass, i, a);
        }
    }
    const CLensCorrection& lens = Lens(pass);
    for (int i = 0; i < cameras; ++i)
        if (lens.m_Camera[i].m_iCountCenter < kMarksPerCamera)
            result = Error(kErrorNoRuler);
    m_iResult = result;
    return result;
}

// Measures and corrects first, then verifies without and with correction as the switches ask. Any
// non-zero result ends the sequence, so the corrected pass runs just when the steps before it
// succeeded.
int C2010ScalingTest::Run()
{
    m_Results[0].Reset();
    m_Results[1].Reset();
    if (!m_pScanner || !m_pLimits[0] || !m_pLimits[1]) {
        Log_Msg("C2010ScalingTest::Run: no scanner or limits");
        m_iResult = Error(kErrorArgument);
        return m_iResult;
    }
    CScanner& s = *m_pScanner;
    m_iResult = 0;
    if (m_bMeasureALE || m_bYPreCorrection) {
        m_bCorrectedPass = false;
        // Without paper no scan is made; the slot is still in its reset state and the m_bDone test
        // below ends the run.
        if (s.IsPaperPresent() && Measure() != 0)
            return m_iResult;
        C2010ScalingTestResult& r = m_Results[0];
        // Nothing is corrected from a pass that measured nothing.
        if (!r.m_bDone) {
            Log_Msg("C2010ScalingTest::Run: the uncorrected pass measured nothing");
            m_iResult = Error(kErrorFailed);
            return m_iResult;
        }
        bool yFailed = false;
        if (m_bYPreCorrection) {
            if (r.m_dYDistance[0] <= 0 || r.m_dYDistance[1] <= 0) {
                // A Y ruler whose lines were not found: the calibration stays.
                Log_Msg("C2010ScalingTest::Run: Y ruler lines not found, Y calibration left as it is");
                r.m_bYFailed = true;
                yFailed = true;
            } else {
                const ScalingLimits& limits = *Limits();
                const double e1 = YDeviation(r, 0);
                const double e2 = YDeviation(r, 1);
                // Exceeding the limit is recorded but does not stop the run, since this is the
                // deviation the correction below is meant to remove.
                if (std::fabs(e1) > limits.YAxisLimit_Pct || std::fabs(e2) > limits.YAxisLimit_Pct)
                    r.m_bYFailed = true;
                double y = 0;
                s.Scaling().GetY_Percent(y, CScaling::Calibration);
                // Subtracts the mean error of both sides from the stored percentage: 0.10 with
                // errors of 0.30 and 0.50 becomes -0.30. The clamp bounds what one bad measurement
                // can write.
                const double corrected = std::clamp(y - (e1 + e2) / 2.0, -kYCorrectionClamp, kYCorrectionClamp);
                Log_Msg_Double("Y calibration before", y);
                Log_Msg_Double("Y calibration written", corrected);
                s.Scaling().SetY_Percent(corrected, CScaling::Calibration);
            }
        }
        // The lens factors are stored even when the Y lines were missing; that error is returned
        // afterwards.
        if (m_bMeasureALE) {
            CLensCorrection& lens = Lens(false);
            if (s.IsType7Or8()) {
                // On types 7 and 8 the X factor is saved by its own call, so m_bSaveXFactor stays
                // off for SaveFactors below.
                const int code = lens.SaveXFactor();
                if (code != 0) {
                    m_iResult = code;
                    return m_iResult;
                }
            }
            lens.m_bCheckOnly = false;
            lens.m_bSaveFactors = true;
            lens.m_bSaveXFactor = false;
            const bool stored = lens.SaveFactors();
            // Measuring must store nothing, so the switches go back before the outcome is tested
            // and hold on the failure path too.
            lens.m_bCheckOnly = true;
            lens.m_bSaveFactors = false;
            if (!stored) {
                m_iResult = -1;
                return m_iResult;
            }
        }
        m_iResult = yFailed ? Error(kErrorYAxis) : 0;
        if (m_iResult != 0)
            return m_iResult;
    }
    if (m_bVerifyUncorrected) {
        m_bCorrectedPass = false;
        // Measures afresh into slot 0, replacing the figures from before the correction. Without
        // paper, Evaluate judges what the slot already holds.
        if (s.IsPaperPresent() && Measure() != 0)
            return m_iResult;
        if (Evaluate() != 0)
            return m_iResult;
    }
    if (m_bVerifyCorrected) {
        m_bCorrectedPass = true;
        if (s.IsPaperPresent() && Measure() != 0)
            return m_iResult;
        // Evaluate leaves its verdict in m_iResult, which is what Run returns.
        Evaluate();
    }
    return m_iResult;
}
