// The lateral chromatic aberration measurement on the sheet's ruler.
#include "measure/LateralChromaticAberration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "calport/CColorMatrix.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "environment/PathHelpers.h"
#include "environment/SuiteFiles.h"
#include "errors/ErrorTables.h"
#include "measure/ScalingTest2010.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"
#include "scanner/CScanner.h"

namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

}  // namespace

CLateralChromaticAberration::CLateralChromaticAberration()
{
    for (auto& camera : m_Results)
        camera.fill(kNotMeasured);
}

CLateralChromaticAberration::~CLateralChromaticAberration() = default;

// The clamp keeps camera indexes inside the fixed result arrays, whatever count the scanner
// reports.
int CLateralChromaticAberration::CameraCount()
{
    if (m_ptrScanner == nullptr)
        return 0;
    return std::clamp(m_ptrScanner->GetCameraCount(), 0, kCameras);
}

// Prepares, gets the chart by scan or from a file, then measures it. A scanner is needed even for
// a loaded chart. The colour matrices stay at unity afterwards: the caller has to call
// RestoreColorMatrices.
bool CLateralChromaticAberration::Run(bool freePicture)
{
    m_iResult = 0;
    if (m_ptrScanner == nullptr) {
        m_iResult = Code(1261);
        return false;
    }
    Prepare();
    if (m_iResult != 0)
        return false;
    CScanner& scanner = *m_ptrScanner;
    if (scanner.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
        const int dpi = scanner.GetDpiOfMode(0);
        if (dpi > 0)
            scanner.WriteDpiMode(dpi);
        scanner.EnableAllCalculations(true);
    }
    m_iResult = m_strLoadPath.empty() ? ScanChart() : LoadChart();
    if (m_iResult == 0)
        m_iResult = MeasureAllCameras();
    if (freePicture) {
        // The width is put back after Free so that it outlives the pixel data.
        const int width = m_Chart.m_iWidth;
        m_Chart.Free();
        m_Chart.m_iWidth = width;
    }
    return m_iResult == 0;
}

// The first part runs once per object: it opens the link, changes the colour matrices and sizes
// the buffers. The part after it runs on each call and clears the series, so that no values of an
// earlier run remain.
void CLateralChromaticAberration::Prepare()
{
    CScanner& scanner = *m_ptrScanner;
    m_bLineOrder = !scanner.IsType7Or8();
    if (!m_bPrepared) {
        m_bPrepared = true;
        m_iHandle = scanner.GetHandle();
        m_pLink = std::make_unique<CScannerInterface>(m_iHandle);
        m_pMatrix = std::make_unique<CColorMatrix>(*m_pLink);
        // Both matrices must be remembered before SetUnityAll, or Restore would bring back unity.
        // With unity matrices no channel is mixed from the others, so a tick's position in one
        // channel is that channel's own.
        const bool ntsc = m_pMatrix->Remember(ColorMatrixNTSC) == 0;
        const bool srgb = m_pMatrix->Remember(ColorMatrixSRGB) == 0;
        m_bMatricesRemembered = ntsc || srgb;
        m_pMatrix->SetUnityAll();
        // A cancel or a lost scanner at the selection's paper wait ends the
        // run before its scans.
        if (scanner.InquiryPages().GetFlag(PageC1, 86, 0, false))
            m_iResult = scanner.PaperWaitStop(scanner.SelectCorrectionTable(0));
        const double widthInch = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
        const int cameras = scanner.GetCameraCount();
        // Room for 2.1 ticks per millimetre of one camera's share of the width. 36 inches and 4
        // cameras give 36 * 25.4 * 2.1 / 4 = 480 entries.
        m_iCapacity = cameras > 0 ? std::max(0, static_cast<int>(widthInch * 25.4 * 2.1 / cameras)) : 0;
        for (auto& series : m_Series) {
            series.position.assign(static_cast<size_t>(m_iCapacity), 0.0);
            for (auto& v : series.raw)
                v.assign(static_cast<size_t>(m_iCapacity), 0.0);
            for (auto& v : series.smooth)
                v.assign(static_cast<size_t>(m_iCapacity), 0.0);
        }
    }
    m_StoredTicks.fill(0);
    for (auto& series : m_Series) {
        std::fill(series.position.begin(), series.position.end(), 0.0);
        for (auto& v : series.raw)
            std::fill(v.begin(), v.end(), 0.0);
        for (auto& v : series.smooth)
            std::fill(v.begin(), v.end(), 0.0);
    }
}

// Tries both matrices even if the first one fails, and reports the first error, NTSC before sRGB.
int CLateralChromaticAberration::RestoreColorMatrices()
{
    if (!m_bMatricesRemembered || !m_pMatrix)
        return 0;
    const int ntsc = m_pMatrix->Restore(ColorMatrixNTSC);
    const int srgb = m_pMatrix->Restore(ColorMatrixSRGB);
    return ntsc != 0 ? ntsc : srgb;
}

// Prefers the file in the scanner family's folder to the general one; an empty string means
// neither exists. The program folder must end with a slash, because the names are appended
// directly.
std::string CLateralChromaticAberration::SheetCalibrationFile() const
{
    const std::string program = m_strProgramFolder.empty() ? plat::ProgramFolder() : m_strProgramFolder;
    const std::string family =
        m_ptrScanner != nullptr ? qln::environment::GetScannerFamilyCode(static_cast<uint32_t>(m_ptrScanner->GetScannerFamily())) : "";
    std::error_code error;
    if (!family.empty()) {
        const std::string model = program + family + "/Fidello.ini";
        if (std::filesystem::is_regular_file(model, error))
            return model;
    }
    const std::string plain = program + "Fidello.ini";
    return std::filesystem::is_regular_file(plain, error) ? plain : std::string();
}

void CLateralChromaticAberration::ReadSheetCalibration()
{
    const std::string file = SheetCalibrationFile();
    if (file.empty())
        return;
    Log_Msg("CLateralChromaticAberration::ReadSheetCalibration " + file);
    m_SheetInfo.ReadFromIni(file, "SheetCalibration");
}

int CLateralChromaticAberration::ScanChart()
{
    m_iState = 1;
    CScanner& scanner = *m_ptrScanner;
    double top = scanner.IsFamilyGroup2() ? 17.0 : 19.5;
    double length = 4.0;
    // Values that are already present are kept, so a caller can supply the ruler's position and no
    // file is read.
    if (!m_SheetInfo.Ruler.m_bPresent)
        ReadSheetCalibration();
    if (m_SheetInfo.Ruler.m_bPresent) {
        const double y = m_SheetInfo.Ruler.m_dTop;
        const double h = m_SheetInfo.Ruler.m_dHeight;
        // Leaves a margin of 1.0 above and below the ruler. A ruler at 20.0 with height 3.0 gives
        // length 5.0 and top 20.0 + 1.5 - 2.5 = 19.0. Near the sheet's start top is held at 0
        // while the length stays.
        length = h + 2.0;
        top = std::max(0.0, y + h / 2 - length / 2);
    }
    const int pageWidth = scanner.InquiryPages().GetInt32(PageC1, 28, 0);
    int speed = 100;
    // A page width of 28800 is 24 inches; this model is scanned at half speed.
    if (scanner.InquiryPages().GetUInt8(PageC0, 65, 0) == 'p' && pageWidth == 28800) {
        speed = 50;
        m_Scan.m_bFullSpeed = false;
    }
    m_Scan.m_ptrScanner = &scanner;
    m_Scan.m_ptrPic = &m_Chart;
    TheLog().WriteLineFormat(1, "CLateralChromaticAberration::ScanChart top %.3f length %.3f", top, length);
    const int result =
        m_Scan.Scan(0.0, top, pageWidth / 1200.0, length, scanner.GetResolution(), 3, false, 255, 0, speed, 0, 1.0, 0, 0, -1);
    // Written whatever the scan's result. The suffix is the one LoadChart appends, so a load path
    // equal to this base path measures the saved chart again.
    if (m_bSaveChart)
        m_Chart.WriteTiff((m_strBasePath + "_LCA.tif").c_str());
    return result;
}

int CLateralChromaticAberration::LoadChart()
{
    m_iState = 1;
    // Freed first so that a failed read cannot pass off the previous chart as the loaded one.
    m_Chart.Free();
    m_Chart.ReadTiff((m_strLoadPath + "_LCA.tif").c_str());
    if (!m_Chart.HoldsPicture())
        return Code(kErrorLcaLoad);
    return 0;
}

// Measures camera by camera and stops at the first error. A value over its limit is no error: it
// causes the chart and the sheet to be written, but the return value stays 0, so callers must
// compare the results with the limits themselves.
int CLateralChromaticAberration::MeasureAllCameras()
{
    m_iState = 2;
    for (auto& camera : m_Results)
        camera.fill(kNotMeasured);
    int result = 0;
    bool failed = false;
    const int cameras = CameraCount();
    for (int c = 0; c < cameras && result == 0; ++c) {
        result = LateralChromaticAberration_XY(c);
        const auto& r = m_Results[static_cast<size_t>(c)];
        if (r[X1] > kLimitX || r[X2] > kLimitX || r[Y1] > kLimitY || r[Y2] > kLimitY)
            failed = true;
    }
    if (m_bSaveChart || failed || result != 0) {
        // Splits the base path: "/data/run7" gives folder "/data/" and name "run7_LCA.tif", while
        // a path without a slash uses the current folder.
        const size_t slash = m_strBasePath.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : m_strBasePath.substr(0, slash + 1);
        std::string name = (slash == std::string::npos ? m_strBasePath : m_strBasePath.substr(slash + 1)) + "_LCA.tif";
        if (MakeUniqueFileName(folder, name))
            m_Chart.WriteTiff((folder + (folder.back() == '/' ? "" : "/") + name).c_str());
        else
            TheLog().WriteLineFormat(0, "No free name for the chart %s_LCA.tif: no copy is written",
                                     m_strBasePath.c_str());
    }
    if (failed || result != 0) {
        if (FILE* sheet = plat::OpenResultFileStream(m_strBasePath + "_LCA.xls", true)) {
            for (int c = 0; c < cameras; ++c) {
                const int n = m_StoredTicks[static_cast<size_t>(c)];
                // The first and last ten ticks have no smoothed value, so 20 ticks or fewer give
                // no row and 21 give one. Cameras after a failing one have a tick count of 0 and
                // are skipped as well.
                if (n <= 20)
                    continue;
                // A camera that ran out of positions was not smoothed: its raw columns are filled
                // and its smoothed ones are 0.
                const CameraSeries& s = m_Series[static_cast<size_t>(c)];
                for (int k = 10; k <= n - 11; ++k) {
                    const auto i = static_cast<size_t>(k);
                    std::fprintf(sheet, "%6.2f\t%6.4f\t%6.4f\t%6.4f\t%6.4f\t\t%6.4f\t%6.4f\t%6.4f\t%6.4f\n",
                                 s.position[i], s.smooth[Y1][i], s.smooth[Y2][i], s.smooth[X1][i], s.smooth[X2][i],
                                 s.raw[Y1][i], s.raw[Y2][i], s.raw[X1][i], s.raw[X2][i]);
                }
            }
            std::fclose(sheet);
        }
    }
    m_iState = 3;
    return result;
}

// Finds the next vertical ruler tick to the right of x for one channel, searching the ten rows
// around r. It first steps off any tick that x stands on, takes a rough centre, follows the tick
// up and down for its ends and then averages the centre over its inner rows. A return of false
// means there is no usable tick, which ends the camera's series.
bool CLateralChromaticAberration::FindNextTick(int channel, int x, int r, double& centre, int& middle, int& bottom)
{
    CPicture& p = m_Work;
    const int width = p.m_iWidth;
    const int height = p.m_iHeight;
    const int threshold = m_Thresholds[static_cast<size_t>(std::clamp(channel, 0, 2))];
    const int followThreshold = m_Thresholds[0];
    const int resolution = p.m_iResolution;
    // Half a millimetre in rows: 600 / 50.8 gives 11.
    const int band = static_cast<int>(resolution / 50.8);
    const bool cis = m_ptrScanner->InquiryPages().GetFlag(PageC1, 124, 0, false);
    // The ten search rows must lie in the picture.
    if (!p.HoldsPicture() || r - 5 < 0 || r + 4 >= height || x < 0)
        return false;
    // A column is clear when all ten search rows are light. Starting on a dark column would find
    // the rest of the previous tick again.
    const auto clear = [&](int column) {
        for (int y = r - 5; y <= r + 4; ++y)
            if (p.GetPixelValue(column, y, channel) < threshold)
                return false;
        return true;
    };
    // Averages the line centre over the rows where one is found, so single rows without a line do
    // no harm; -1 means that no row had one.
    const auto rowCentres = [&](int from, int first, int last) {
        double sum = 0.0;
        int found = 0;
        for (int y = std::max(first, 0); y <= std::min(last, height - 1); ++y) {
            double c = 0.0;
            if (p.FindCenterOfVerticalLine(y, from, width - 1, static_cast<uint8_t>(std::clamp(threshold, 0, 255)),
                                           channel, 0, 0, c)) {
                sum += c;
                ++found;
            }
        }
        return found > 0 ? sum / found : -1.0;
    };
    for (;;) {
        while (x < width - 1 && !clear(x))
            ++x;
        const double rough = rowCentres(x, r - 5, r + 4);
        int top = 0;
        int endX = 0;
        int upY = 0;
        int downY = 0;
        // The walks along the tick read the first channel.
        const bool up = rough >= 0 && p.FollowDarkLineUp(static_cast<int>(rough), r, followThreshold, endX, upY);
        const bool down = rough >= 0 && p.FollowDarkLineDown(static_cast<int>(rough), r, followThreshold, endX, downY);
        if (up && down) {
            top = upY;
            bottom = downY;
            if (bottom - top < 5)
                return false;
            // The middle becomes the search row for the next tick. Holding it within half a
            // millimetre of r lets the row follow a tilted ruler without jumping away on one odd
            // tick.
            middle = std::clamp((top + bottom) / 2, r - band, r + band);
        } else if (cis) {
            // For these scanners a tick whose ends cannot be followed still counts if its rough
            // centre is valid; a fixed range of two bands above and below r then stands in for its
            // ends.
            if (!(rough >= 0 && rough < width))
                return false;
            middle = r;
            top = r - 2 * band;
            bottom = r + 2 * band;
        } else {
            // This range is never accepted as a tick. In a tall picture the length test below ends
            // the search; otherwise the range counts as reaching the last rows and the search
            // moves on to the right.
            top = 0;
            middle = 0;
            bottom = height;
        }
        // At 600 dpi this is 24 * 10 = 240 rows, about 10 mm: a dark line that long is no ruler
        // tick.
        if (bottom - top >= (m_iScannerResolution / 25) * 10)
            return false;
        // Leaves out five rows at each end, where the tick's edge would disturb the centre. A tick
        // of 11 rows still leaves one row; a shorter one gives -1 and is refused below.
        centre = rowCentres(x, top + 5, bottom - 6);
        if (bottom < height - 10)
            return centre > 0;
        // The tick runs into the last rows: the next one, 1 mm further right.
        const int next = static_cast<int>(centre) + m_iScannerResolution / 25;
        // The search must move to the right, or the loop could meet the same tick for ever.
        if (next <= x || next >= width)
            return false;
        x = next;
    }
}

// Measures one camera: finds the ruler's horizontal line, walks along the ticks above it and
// stores how far the channels lie apart in x at each tick and in y at the line below it. The
// series is then cleaned, smoothed and reduced to four results. A camera with too few ticks
// returns 0 and keeps kNotMeasured.
int CLateralChromaticAberration::LateralChromaticAberration_XY(int camera)
{
    const auto c = static_cast<size_t>(camera);
    CScanner& scanner = *m_ptrScanner;
    m_StoredTicks[c] = 0;
    // The columns of the cameras before this one; added to a camera column they give the column in
    // the whole chart.
    m_FirstColumn[c] = m_Chart.SumCameraPixels(camera - 1);
    TheLog().WriteLineFormat(0, "Camera %c", 'A' + camera);
    // A failed copy is only logged here; if the work picture is empty, the HoldsPicture test
    // further down ends the camera with the missing line error.
    if (!m_Chart.CopyCamera(camera, m_Work))
        Log_Msg("Failed to get camera picture");
    CPicture& p = m_Work;
    m_iScannerResolution = scanner.GetResolution();
    const int resolution = p.m_iResolution;
    const int width = p.m_iWidth;
    const int height = p.m_iHeight;
    int white = 0;
    int black = 0;
    // The green channel's threshold, and each channel's measured the same
    // way: a scan whose colours are not balanced (a tinted paper, a blue
    // weaker than red) would show the weaker channel's paper below the green
    // threshold, and no tick there.
    for (int ch = 0; ch < 3; ++ch)
        m_Thresholds[static_cast<size_t>(ch)] = p.GetBlackWhiteThreshold(
            width / 2 - resolution / 2, width / 2 + resolution / 2, 0, height - 10, 5, 10, p.IsRGB() ? ch : 1, white, black);
    m_iThreshold = m_Thresholds[1];
    int lineRow = -1;
    const bool group2 = scanner.IsFamilyGroup2();
    // The search for the line starts at the last row for family group 2 and at row 10 for the
    // others.
    const bool found = p.HoldsPicture() && p.FindHorizontalLineAtPixelColumn(50, group2 ? height - 1 : 10,
                                                                             resolution / 4, m_Thresholds[0], !group2,
                                                                             lineRow);
    // The ticks are searched 5 mm above the line: at 600 dpi 120 rows, so a line in row 400 gives
    // row 280. A line closer to the top leaves no such row and counts as not found.
    const int tickRow = lineRow - (5 * m_iScannerResolution) / 25;
    if (!found || tickRow < 0) {
        p.Free();
        return Code(kErrorLcaNoLine);
    }
    int edge = -1;
    // The first light pixel marks the start of the paper; a dark border left of it would otherwise
    // be taken for a tick.
    for (int x = 0; x < width - 10; ++x)
        if (p.GetPixelValue(x, tickRow, 0) >= m_Thresholds[0]) {
            edge = x;
            break;
        }
    // No paper on this row is no error: the camera stays unmeasured and the run goes on with the
    // next one.
    if (edge < 0) {
        p.Free();
        return 0;
    }
    CameraSeries& s = m_Series[c];
    // Two positions per millimetre, matching the half millimetre step after each tick: 5000
    // columns at 600 dpi allow 423. The bound ends the loop if the search stops advancing; a
    // resolution of 0 allows none and gives the error at once.
    const int positions = resolution > 0 ? static_cast<int>(2.0 * width * 25.4) / resolution : 0;
    int start = edge;
    int row = tickRow;
    int result = 0;
    for (int count = 0;; ++count) {
        if (count >= positions) {
            result = Code(kErrorLcaNoTicks);
            break;
        }
        double xc[3] = {};
        int middle[3] = {};
        int bottom[3] = {};
        bool all = true;
        // All channels start from the same column so that they find the same tick. The first
        // channel without one ends the series normally, and the ticks stored so far are evaluated.
        for (int ch = 0; ch < 3 && all; ++ch)
            all = FindNextTick(ch, start, row, xc[ch], middle[ch], bottom[ch]);
        if (!all)
            break;
        double yc[3] = {};
        for (int ch = 0; ch < 3; ++ch) {
            const int lineStart = bottom[ch] + 2 * (m_iScannerResolution / 50);
            double sum = 0.0;
            int n = 0;
            // The same 21 columns, around the first channel's tick, serve all three channels. The
            // slope of the line then shifts each of them alike and cancels out in the differences.
            for (int col = static_cast<int>(xc[0]) - 10; col <= static_cast<int>(xc[0]) + 10; ++col) {
                if (col < 0 || col >= width)
                    continue;
                double centre = 0.0;
                if (FindLineInColumn(p, col, lineStart, height - 5, m_Thresholds[static_cast<size_t>(ch)], centre, ch)) {
                    sum += centre;
                    ++n;
                }
            }
            yc[ch] = n > 0 ? sum / n : 0.0;
        }
        TheLog().WriteLineFormat(2,
                                 "dCenterX\t%6.2f\tdCameraCenterX\t%6.2f\t%6.2f\t%6.2f\t%6.2f\t%6.2f\tdCenterY\t%6.6f\t"
                                 "Horizontal\t%6.2f\t%6.2f",
                                 m_FirstColumn[c] + xc[1], xc[1], resolution > 0 ? xc[1] / resolution * 2.54 : 0.0,
                                 xc[0] - xc[1], xc[1] - xc[1], xc[2] - xc[1], static_cast<double>(middle[2]),
                                 yc[0] - yc[1], yc[2] - yc[1]);
        const int n = m_StoredTicks[c];
        // Ticks beyond the capacity are walked over but not stored.
        if (n < m_iCapacity) {
            const auto i = static_cast<size_t>(n);
            s.position[i] = m_FirstColumn[c] + xc[1];
            s.raw[X1][i] = xc[0] - xc[1];
            s.raw[X2][i] = xc[1] - xc[2];
            // Without line order both Y values are differences from the third channel; otherwise
            // neighbouring channels are compared, as in X.
            if (m_bLineOrder) {
                s.raw[Y1][i] = yc[0] - yc[1];
                s.raw[Y2][i] = yc[1] - yc[2];
            } else {
                s.raw[Y1][i] = yc[2] - yc[0];
                s.raw[Y2][i] = yc[2] - yc[1];
            }
            m_StoredTicks[c] = n + 1;
        }
        // Half a millimetre right of the tick, 12 columns at 600 dpi. If that is still dark,
        // FindNextTick steps on to the next clear column.
        start = static_cast<int>(xc[1]) + m_iScannerResolution / 50;
        row = middle[2];
        if (start >= width)
            break;
    }
    if (result == 0) {
        const int n = m_StoredTicks[c];
        // Spikes must go before smoothing, which would spread each of them over 21 neighbouring
        // values.
        for (auto& v : s.raw)
            RemoveSpikes(v.data(), n);
        if (n >= kSmoothing) {
            m_dScaleFactor = scanner.GetPixelScaleFactor();
            Smooth(camera, n);
            ComputeCameraResults(camera, n);
        }
    }
    p.Free();
    return result;
}

// Replaces a value that lies more than 0.5 outside the range of both neighbours by its left
// neighbour, which has already been corrected. In 0.1, 0.9, 0.2 the middle becomes 0.1, as 0.9 is
// above 0.2 + 0.5. Two equal spikes side by side stay, and so do the first and last value.
void CLateralChromaticAberration::RemoveSpikes(double* values, int n)
{
    for (int i = 1; i < n - 1; ++i) {
        const double a = values[i - 1];
        const double b = values[i + 1];
        if (values[i] > std::max(a, b) + 0.5 || values[i] < std::min(a, b) - 0.5)
            values[i] = a;
    }
}

// Running mean over ten values on each side, multiplied by the scale factor, which must be set
// beforehand. The first and last ten entries have no full window and are not written.
void CLateralChromaticAberration::Smooth(int camera, int n)
{
    CameraSeries& s = m_Series[static_cast<size_t>(camera)];
    for (int series = 0; series < 4; ++series) {
        const auto& raw = s.raw[static_cast<size_t>(series)];
        auto& smooth = s.smooth[static_cast<size_t>(series)];
        for (int k = 10; k <= n - 11; ++k) {
            double sum = 0.0;
            for (int j = k - 10; j <= k + 10; ++j)
                sum += raw[static_cast<size_t>(j)];
            smooth[static_cast<size_t>(k)] = sum / kSmoothing * m_dScaleFactor;
        }
    }
}

void CLateralChromaticAberration::ComputeCameraResults(int camera, int n)
{
    const auto c = static_cast<size_t>(camera);
    // Skips the ten unsmoothed entries at each end: 50 ticks give the 30 values from index 10 to
    // 39. Including the ends would pull the percentile down with zeros.
    for (int series = 0; series < 4; ++series)
        m_Results[c][static_cast<size_t>(series)] =
            Percentile95(m_Series[c].smooth[static_cast<size_t>(series)].data() + 10, n - 20);
}

double CLateralChromaticAberration::Percentile95(const double* values, int m)
{
    if (values == nullptr || m <= 0)
        return kNotMeasured;
    std::vector<double> a(values, values + m);
    for (double& v : a)
        v = std::fabs(v);
    // The rounded rank is used as an index from 0: 100 values give index 95, which leaves four at
    // or above it. For 30 values it is 29, the largest. The min keeps a single value, whose rank
    // would be 1, inside the array.
    const int q = std::min((95 * m + 50) / 100, m - 1);
    std::nth_element(a.begin(), a.begin() + q, a.end());
    return a[static_cast<size_t>(q)];
}

// The maxima start at 0, so without a scanner or a measured camera 0 does not mean that the
// colours match.
void CLateralChromaticAberration::GetMaxResults(double& maxX, double& maxY)
{
    maxX = 0.0;
    maxY = 0.0;
    const int cameras = CameraCount();
    for (int c = 0; c < cameras; ++c) {
        const auto& r = m_Results[static_cast<size_t>(c)];
        maxX = std::max({maxX, r[X1], r[X2]});
        maxY = std::max({maxY, r[Y1], r[Y2]});
    }
}
