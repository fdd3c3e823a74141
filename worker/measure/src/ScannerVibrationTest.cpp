// The vibration picture analysis: the scan of one window per entry, the line
// followed column by column and the mean peak-to-valley step of its wobble.
#include "measure/ScannerVibrationTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CColorMatrix.h"
#include "calport/CInquiryPages.h"
#include "calport/CScannerInterface.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"
#include "scanner/CScanner.h"

namespace {

// Measures how much a scanned line wobbles. ScanAndAnalyse scans one window, AnalysePicture
// follows the line's centre column by column and lays a straight line through it, StoreSeries
// keeps the deviations from that line, and ComputeAmplitude turns them into the mean step between
// neighbouring extremes. The picture, the points, the slope and the intercept are members that the
// next scan overwrites, so each series has to be stored before another scan starts.
constexpr const char* kScanSpeedName = "_MVT_ScanSpeed_";

// The format must take two strings, a character and two integers in this order, because the
// argument list is fixed. A text of 600 characters or more is cut.
std::string Format(const char* format, const std::string& prefix, char letter, int resolution, int speed)
{
    char text[600];
    std::snprintf(text, sizeof(text), format, prefix.c_str(), kScanSpeedName, letter, resolution, speed);
    return text;
}

std::string SpeedFileName(const std::string& prefix, int speed)
{
    // Speed 100 gives the prefix followed by "_MVT_ScanSpeed_100.tif". Saving and removing both
    // build the name here, so the clean-up finds what was written.
    return prefix + kScanSpeedName + std::to_string(speed) + ".tif";
}

std::string ColourFileName(const std::string& prefix, char letter, int resolution, int speed)
{
    // The speed name already ends in "_", so grey at 300 and speed 100 gives
    // "_MVT_ScanSpeed__G_300_100.tif" after the prefix.
    return Format("%s%s_%c_%d_%d.tif", prefix, letter, resolution, speed);
}

}  // namespace

// ---------------------------------------------------------------- the series

CLineCenterSeries::CLineCenterSeries(int capacity)
    : m_Values(static_cast<size_t>(std::max(capacity, 0)), 0.0), m_iCapacity(std::max(capacity, 0))
{
}

void CLineCenterSeries::ComputeAmplitude()
{
    // The result is kept until Reset(); values changed after an analysis have no effect before
    // that.
    if (m_bAnalysed)
        return;
    m_Extrema.clear();
    m_Steps.clear();
    // Values exist at 5 .. n - 6 only for a series that got them.
    const int n = std::min(m_iPointCount, static_cast<int>(m_Values.size()));
    // Both neighbours must hold values too, so the ends of the range are left out: 20 points have
    // values at 5 to 14, and 6 to 13 are tested.
    for (int i = 6; i < n - 6; ++i) {
        const double v = m_Values[static_cast<size_t>(i)];
        const double before = m_Values[static_cast<size_t>(i - 1)];
        const double after = m_Values[static_cast<size_t>(i + 1)];
        // Both comparisons are strict, so a flat top of equal values gives no extremum.
        if ((v > before && v > after) || (v < before && v < after))
            m_Extrema.push_back(i);
    }
    const auto d = [this](size_t k) { return m_Values[static_cast<size_t>(m_Extrema[k])] - m_dMean; };
    const size_t count = m_Extrema.size();
    for (size_t k = 1; k < count; ++k) {
        m_Steps.push_back(std::fabs(d(k) - d(k - 1)));
        // The last extremum's step is left out when the one before rises.
        if (k + 2 == count && d(k) > d(k - 1))
            break;
    }
    std::vector<double> sorted = m_Steps;
    std::sort(sorted.begin(), sorted.end());
    // Drops the smallest and largest tenth before averaging: of 25 steps, indexes 2 to 21 count.
    // Few steps are cut at the top only: 5 steps lose the largest one, and a single step leaves
    // nothing, which gives kNoStep.
    const size_t lo = sorted.size() / 10;
    const size_t hi = 9 * sorted.size() / 10;
    if (hi > lo) {
        double sum = 0.0;
        for (size_t k = lo; k < hi; ++k)
            sum += sorted[k];
        m_dAmplitude = sum / static_cast<double>(hi - lo);
    } else {
        m_dAmplitude = kNoStep;
    }
    m_bAnalysed = true;
}

void CLineCenterSeries::Reset()
{
    // The values, mean and amplitude stay as they are; only the next ComputeAmplitude works anew.
    m_Extrema.clear();
    m_Steps.clear();
    m_bAnalysed = false;
}

// ---------------------------------------------------------------- the test

CScannerVibrationTest::CScannerVibrationTest() = default;

CScannerVibrationTest::~CScannerVibrationTest() { RemoveScanFiles(); }

int CScannerVibrationTest::LookupResolution(int resolution) const
{
    // One parameter carries two meanings: from 50 on it is the resolution itself, below that an
    // index into m_Resolutions. 300 stays 300, while 2 gives the third entry, or -1 when the list
    // is shorter.
    if (resolution >= 50)
        return resolution;
    if (resolution < 0 || static_cast<size_t>(resolution) >= m_Resolutions.size())
        return -1;
    return m_Resolutions[static_cast<size_t>(resolution)];
}

std::string CScannerVibrationTest::ScanFileName() const
{
    // Reads the members that ScanAndAnalyse sets for each scan, so the name belongs to the scan
    // made last.
    if (m_iPerResolutionMode == 1)
        return ColourFileName(m_strFilePrefix, m_bColour ? 'C' : 'G', LookupResolution(m_iResolution), m_iSpeed);
    return SpeedFileName(m_strFilePrefix, m_iSpeed);
}

CLineCenterSeries* CScannerVibrationTest::Series(int index) const
{
    // The test keeps an index without a series from reading past the list. The pointer stays owned
    // by the list, and it remains valid when the list grows, because only the owning pointers
    // move.
    if (index < 0 || static_cast<size_t>(index) >= m_Series.size())
        return nullptr;
    return m_Series[static_cast<size_t>(index)].get();
}

void CScannerVibrationTest::NewSeries(int speed)
{
    // The capacity covers the points just found, as StoreSeries writes at their indexes;
    // m_iPointCount must therefore be final before the call.
    const int capacity = std::max(m_ptrScanner != nullptr ? m_ptrScanner->GetResolution() : 0, m_iPointCount);
    auto series = std::make_unique<CLineCenterSeries>(capacity);
    series->m_iSpeed = speed;
    const auto index = static_cast<size_t>(m_iSeriesCount);
    // The slot is the current count, which is raised only at the end of ScanAndAnalyse. Until then
    // Series(m_iSeriesCount) means the new series.
    if (m_Series.size() <= index)
        m_Series.resize(index + 1);
    m_Series[index] = std::move(series);
}

int CScannerVibrationTest::ScanAndAnalyse(int resolution, bool gray, int speed, double x, bool half, bool modeFlag)
{
    if (m_ptrScanner == nullptr)
        return static_cast<int>(ToQlnResult(kErrorUnexpectedArgument));
    if (m_iPerResolutionMode == 1) {
        m_iResolution = resolution;
        m_bColour = !gray;
        if (LookupResolution(resolution) <= 0) {
            TheLog().WriteLineFormat(1, "ERROR: resolution index %d is not in the list", resolution);
            return static_cast<int>(ToQlnResult(kErrorUnexpectedArgument));
        }
    }
    m_iSpeed = speed;
    CScanner& scanner = *m_ptrScanner;
    int handle = scanner.GetHandle();
    CScannerInterface link(handle);
    CColorMatrix(link).SetUnity(ColorMatrixNTSC);

    bool oldOption = false;
    const bool optionRead = scanner.ReadScanOption28(&oldOption) == 0;
    // The option is changed only when its old value is known, as it could not be put back
    // otherwise.
    if (optionRead) {
        if (const int result = scanner.WriteScanOption28(modeFlag ? 1 : 0); result != 0)
            return result;
    }
    const auto writeBack = [&]() { return optionRead ? scanner.WriteScanOption28(oldOption ? 1 : 0) : 0; };

    // A scan that delivers no rows then fails the height test below, and the picture of the scan
    // before is not measured again.
    m_Picture.m_iHeight = 0;
    if (const int result = ScanArea(x, half); result != 0) {
        // The option goes back to what it was also after a failed scan.
        writeBack();
        return result;
    }
    m_iPointCount = 0;
    if (m_Picture.m_Buffer == nullptr || m_Picture.m_iHeight <= 10) {
        NewSeries(speed);
        // A scan without a usable picture still takes a slot, so the series stay in step with the
        // calls; -1 marks it.
        Series(m_iSeriesCount)->m_dAmplitude = -1.0;
    } else {
        if (m_bSavePictures)
            m_Picture.WriteTiff(ScanFileName().c_str());
        // Colour scans made per resolution are measured in the green plane; -1 measures the
        // picture itself.
        AnalysePicture(m_bColour && m_iPerResolutionMode == 1 ? 1 : -1);
        StoreSeries(speed);
    }
    ++m_iSeriesCount;
    // A failed write-back becomes the result although the series has been stored and counted.
    return writeBack();
}

void CScannerVibrationTest::StoreSeries(int speed)
{
    NewSeries(speed);
    CLineCenterSeries& series = *Series(m_iSeriesCount);
    const int n = m_iPointCount;
    // A series of 11 to 14 points gets no values, as one of 10 or fewer:
    // the fit reads points 5 .. 14 and the ten before the last five.
    if (n >= kFitPoints) {
        double sum = 0.0;
        // Five points at each end are left out, which leaves n - 10 values: 20 points give 5 to
        // 14.
        for (int k = 5; k <= n - 6; ++k) {
            const auto i = static_cast<size_t>(k);
            // The value is the centre's distance in rows from the fitted line. With slope 0.01 and
            // intercept 50, column 200 is expected at row 52, so a centre of 52.3 gives 0.3.
            series.m_Values[i] = m_PointCentres[i] - (m_dSlope * m_PointColumns[i] + m_dIntercept);
            sum += series.m_Values[i];
        }
        series.m_dMean = sum / (n - 10);
    } else {
        series.m_dMean = -1.0;
    }
    // Limits how far ComputeAmplitude reads, since the array can be longer than the points found.
    series.m_iPointCount = n;
}

int CScannerVibrationTest::ScanArea(double x, bool half)
{
    CScanner& scanner = *m_ptrScanner;
    double top = 0.6;
    double length = 3.0;
    double width = 2.0;
    if (scanner.InquiryPages().GetUInt8(PageC0, 65, 0) == 4)
        top = 0.0;
    if (scanner.IsType3Or8Or9())
        top = 18.5;
    const CSheetArea& between = m_SheetInfo.RulerToSlantedLines;
    if (between.m_bPresent) {
        // The window begins 0.5 above the area and is at most 3.0 long: a top of 2.0 and a height
        // of 1.5 give 1.5 and 2.5.
        top = std::max(0.0, between.m_dTop - 0.5);
        length = std::min(between.m_dHeight + 1.0, 3.0);
    }
    int resolution = 0;
    if (m_iPerResolutionMode == 1) {
        m_bSeparatePlanes = m_bColour;
        resolution = LookupResolution(m_iResolution);
        width = resolution < 300 ? 8.0 : 2.0;
    } else {
        resolution = scanner.GetResolution();
        if (half)
            resolution /= 2;
    }
    const int type = m_bSeparatePlanes ? 3 : 2;
    // A scanner with a single mode that is too low is not an error: the picture is freed, and
    // ScanAndAnalyse then records a series with amplitude -1.
    if (scanner.GetDpiModeCount() == 1 && scanner.GetDpiOfMode(0) < resolution) {
        m_Picture.Free();
        return 0;
    }
    if (const int result = ScanPicture(x, top, width, length, resolution, type); result != 0)
        return result;
    // Below 300 the window was scanned 8.0 wide, and only its left half is kept. The limit must
    // match the one that chose the width.
    if (m_iPerResolutionMode == 1 && resolution < 300 && m_Picture.HoldsPicture() && m_Picture.m_iHeight > 1) {
        CPicture left;
        if (left.CopyArea(m_Picture, 0, 0, m_Picture.m_iWidth / 2 - 1, m_Picture.m_iHeight - 2))
            m_Picture.Copy(left);
    }
    m_strLastScanName = ScanFileName();
    if (m_bSavePictures) {
        // The folder part keeps its slash so that the two parts can be joined again: "/a/b.tif"
        // splits into "/a/" and "b.tif".
        const size_t slash = m_strLastScanName.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : m_strLastScanName.substr(0, slash + 1);
        std::string name = slash == std::string::npos ? m_strLastScanName : m_strLastScanName.substr(slash + 1);
        if (MakeUniqueFileName(folder.empty() ? "." : folder, name))
            m_Picture.WriteTiff((folder + name).c_str());
        else
            TheLog().WriteLineFormat(1, "No free name for %s: the scan is not saved", m_strLastScanName.c_str());
    }
    // The planes are taken after the crop, because AnalysePicture measures only pictures of equal
    // width and height.
    if (m_bSeparatePlanes && m_Picture.m_iReceived > 100) {
        CPicture* planes[3] = {&m_Red, &m_Green, &m_Blue};
        for (int k = 0; k < 3; ++k) {
            planes[k]->Copy(m_Picture);
            planes[k]->ExtractChannel(k);
        }
    }
    return 0;
}

int CScannerVibrationTest::ScanPicture(double x, double y, double width, double length, int resolution, int type)
{
    CScanner& scanner = *m_ptrScanner;
    if (const int result = scanner.CIS_SelectModeForDPI(resolution); result != 0) {
        Log_Msg("CIS_SelectModeForDPI failed");
        return result;
    }
    int mode = 0;
    if (const int result = scanner.ReadDpiMode(&mode); result != 0) {
        Log_Msg("Cis_GetSelectMode failed");
        return result;
    }
    // The mode is read back after it was selected, and a mode below the request is refused: 600
    // asked for at mode 300 ends here. A mode of 0 or less is not compared.
    if (mode > 0 && mode < resolution) {
        TheLog().WriteLineFormat(0, "Too high dpi requested (%d) wrt current binning mode (%d)", resolution, mode);
        return static_cast<int>(ToQlnResult(kErrorUnexpectedArgument));
    }
    m_Scan.m_ptrScanner = &scanner;
    m_Scan.m_ptrPic = &m_Picture;
    m_Scan.m_bSkipModeSelection = m_iPerResolutionMode == 1;
    const bool cis = scanner.InquiryPages().GetFlag(PageC1, 124, 0, false);
    if (cis)
        scanner.EnableAllCalculations(true);
    const int result = m_Scan.Scan(x, y, width, length, resolution, type, false, 255, 0, m_iSpeed, 0, 1.0, 0, 0, -1);
    if (cis && scanner.GetCameraCount() == 5)
        m_Picture.NormalizeColumns(214, 5, 1, true, -1);
    if (m_bSavePictures && m_Picture.m_iWidth > 0) {
        const std::string base = m_strFilePrefix.empty() ? plat::ProgramFolder() : m_strFilePrefix;
        m_Picture.WriteTiff((base + "~LastPic.tif").c_str());
    }
    // The paper is reloaded after a failed scan too; the scan's result is returned only
    // afterwards.
    if (!scanner.IsType3Or8Or9() && m_bReloadAfterScan)
        scanner.LoadPaperAndWait();
    return result;
}

namespace {

// An edge lies within the step between its two pixels. A neighbour on the
// same side of the level (the zero taken before the window's first row, or
// the rising edge's first previous pixel when it is still bright) would put
// the interpolated edge rows outside the window, past the picture's end even:
// the edge then lies on the pixel's own row.
double Step(double fraction)
{
    return std::clamp(fraction, 0.0, 1.0);
}

}  // namespace

// Looks in rows row - half to row + half - 1 of one column for the first fall below the middle
// level and the next rise above it; the centre lies halfway between. For 200, 200, 40, 40, 200 in
// rows 10 to 14 the level is 120, the edges lie at 11.5 and 13.5, and the centre is 12.5. `centre`
// is written only on success.
bool CScannerVibrationTest::FindLineCenter_Gray(double& centre, const uint8_t* data, int stride, int height, int column,
                                                int row, int half)
{
    if (data == nullptr || column < 0 || column >= stride || half <= 0)
        return false;
    const int top = row - half;
    const int end = row + half;
    if (top < 0 || end >= height)
        return false;
    const auto at = [&](int y) { return static_cast<int>(data[static_cast<size_t>(y) * stride + column]); };
    int lo = 255;
    int hi = 0;
    for (int y = top; y < end; ++y) {
        lo = std::min(lo, at(y));
        hi = std::max(hi, at(y));
    }
    // Without a pixel at or below kDarkLevel the window holds no line, whatever its contrast.
    if (lo > kDarkLevel)
        return false;
    const double level = (lo + hi) / 2.0;
    const int whole = static_cast<int>(level);
    double falling = -1.0;
    bool fell = false;
    for (int y = top; y < end; ++y) {
        const int pixel = at(y);
        if (pixel < whole) {
            const int p = y > top ? at(y - 1) : 0;
            // Equal pixels would divide by zero. That happens only in the window's first row, when
            // its pixel is 0 like the value assumed before it; further down, p is never below
            // `whole`.
            if (p == pixel)
                return false;
            falling = Step((p - level) / (p - pixel)) + y - 1;
            fell = true;
            break;
        }
    }
    if (!fell)
        return false;
    // The rising search stays in the window; the previous pixel of its first
    // row may lie just above it.
    const int from = std::max(top, static_cast<int>(falling) + 1);
    for (int y = from; y < end; ++y) {
        const int pixel = at(y);
        if (pixel > whole) {
            const int p = y > 0 ? at(y - 1) : 0;
            if (pixel == p)
                return false;
            const double rising = Step((level - p) / (pixel - p)) + y - 1;
            centre = (falling + rising) / 2.0;
            return true;
        }
    }
    return false;
}

bool CScannerVibrationTest::AllocPointArrays(int capacity)
{
    // False also means that the arrays already have this size, so the caller checks
    // m_iPointCapacity and not the result.
    if (capacity == m_iPointCapacity || capacity < 0)
        return false;
    try {
        m_PointColumns.assign(static_cast<size_t>(capacity), 0);
        m_PointCentres.assign(static_cast<size_t>(capacity), 0.0);
    } catch (const std::bad_alloc&) {
        // Both arrays are emptied, so the capacity of 0 is true for each of them even when only
        // the second one failed.
        m_PointColumns.clear();
        m_PointCentres.clear();
        m_iPointCapacity = 0;
        return false;
    }
    m_iPointCapacity = capacity;
    return true;
}

// Searches upwards for the reference line, then downwards for the line to measure, follows that
// one left to its end and then right while storing points. True does not promise a fit: with no
// second line or too few points, slope and intercept stay 0, and m_iPointCount tells the
// difference.
bool CScannerVibrationTest::AnalysePicture(int plane)
{
    m_iPointCount = 0;
    m_dSlope = 0.0;
    m_dIntercept = 0.0;
    const CPicture* measure = &m_Picture;
    const CPicture* search = &m_Picture;
    if (m_bSeparatePlanes) {
        if (plane == 0)
            measure = &m_Red;
        else if (plane == 1)
            measure = &m_Green;
        else if (plane == 2)
            measure = &m_Blue;
        search = &m_Green;
    }
    const int r = m_Picture.m_iResolution;
    // The limit row is set afresh by every analysis: the picture's height
    // until the reference line is measured.
    m_iLimitRow = std::max(search->m_iHeight, 0);
    m_iReferenceRow = -1;
    // The walks read bytes of one-byte pixels and the two pictures alike.
    const auto usable = [](const CPicture& p) {
        return p.HoldsPicture() && p.GetBytesPerPixel() == 1 && p.m_iWidth > 0 && p.m_iHeight > 0;
    };
    if (!usable(*measure) || !usable(*search) || measure->m_iWidth != search->m_iWidth ||
        measure->m_iHeight != search->m_iHeight || r <= 0)
        return false;
    const int width = search->m_iWidth;
    const int height = search->m_iHeight;
    const uint8_t* s = search->m_Buffer;
    const uint8_t* m = measure->m_Buffer;
    const auto sAt = [&](int x, int y) { return static_cast<int>(s[static_cast<size_t>(y) * width + x]); };
    const int x0 = r / 2;
    const int run = r / 8;
    if (x0 >= width || run <= 0)
        return false;
    // Asking for a whole run of dark pixels keeps a speck from passing as the line: at resolution
    // 300, columns 150 to 186 must all be dark.
    const int runEnd = std::min(x0 + run, width);
    int row = -1;
    for (int y = height - 1; y >= r / 3; --y) {
        bool dark = true;
        for (int x = x0; x < runEnd && dark; ++x)
            dark = sAt(x, y) <= kDarkLevel;
        if (dark) {
            row = y;
            break;
        }
    }
    if (row < 0)
        return false;
    double centre = 0.0;
    if (FindLineCenter_Gray(centre, m, width, height, x0, row, r / 25 + 2)) {
        m_iReferenceRow = static_cast<int>(centre);
        // Points count only down to this row: at 300 the limit lies 171 rows below the reference
        // line. When the centre is not found, the picture's height remains the limit.
        m_iLimitRow = m_iReferenceRow + 57 * r / 100;
    }
    // Steps over the reference line, 12 rows at 300, so that the search for the next dark pixel
    // does not stop on the same line again.
    row += r / 25;
    while (row < height && sAt(x0, row) >= kDarkLevel)
        ++row;
    if (row >= height)
        return true;
    const int half = r / 25;
    if (!FindLineCenter_Gray(centre, m, width, height, x0, row, half)) {
        Log_Msg("ERROR----------- CScannerVibrationTest::AnalysePicture() FindLineCenter_Gray() failed ");
        return false;
    }
    int leftColumn = x0;
    int leftRow = static_cast<int>(centre);
    // Each step left moves the window one row up from the last centre, as the line is expected to
    // fall towards the right. The walk ends at the first column without a centre, and the last
    // good one is the line's start.
    for (int x = x0 - 1; x >= 0; --x) {
        double c = 0.0;
        if (!FindLineCenter_Gray(c, m, width, height, x, static_cast<int>(centre) - 1, half))
            break;
        centre = c;
        leftColumn = x;
        leftRow = static_cast<int>(c);
    }
    // Moves the start by the same number of columns and rows, 6 each at 600, which stays on a line
    // falling one row per column.
    if (m_iPerResolutionMode == 1 && r >= 400) {
        leftColumn += r / 100;
        leftRow += r / 100;
    }
    AllocPointArrays(r);
    if (m_iPointCapacity < r)
        return false;
    int start = leftRow + 1;
    for (int x = leftColumn + 1; x < width; ++x) {
        double c = 0.0;
        if (!FindLineCenter_Gray(c, m, width, height, x, start, half))
            break;
        // Centres past the limit row or beyond r points are not stored, but the walk still goes
        // on.
        if (m_iPointCount < r && static_cast<int>(c) < m_iLimitRow) {
            m_PointColumns[static_cast<size_t>(m_iPointCount)] = x;
            m_PointCentres[static_cast<size_t>(m_iPointCount)] = c;
            ++m_iPointCount;
        }
        start = static_cast<int>(c) + 1;
    }
    const int n = m_iPointCount;
    if (n < kFitPoints)
        return true;
    // Averages ten points so that a single wobble does not tilt the fit. The last five points are
    // left out: 100 points use 5 to 14 and 85 to 94.
    const auto anchor = [&](int first, double& column, double& row2) {
        column = 0.0;
        row2 = 0.0;
        for (int k = first; k < first + 10; ++k) {
            column += m_PointColumns[static_cast<size_t>(k)];
            row2 += m_PointCentres[static_cast<size_t>(k)];
        }
        column /= 10.0;
        row2 /= 10.0;
    };
    double c1 = 0.0, y1 = 0.0, c2 = 0.0, y2 = 0.0;
    anchor(5, c1, y1);
    anchor(n - 15, c2, y2);
    // With 15 points both anchors are the same ten, so the columns are equal and the slope is 0
    // instead of a division by zero. Anchors at (100, 50) and (180, 130) give slope 1 and
    // intercept -50.
    m_dSlope = c2 != c1 ? (y2 - y1) / (c2 - c1) : 0.0;
    m_dIntercept = y1 - m_dSlope * c1;
    return true;
}

void CScannerVibrationTest::RemoveScanFiles()
{
    // An empty prefix would make the names below relative to the process's current folder.
    if (m_bKeepFiles || m_strFilePrefix.empty())
        return;
    std::error_code error;
    // Runs from the destructor, so the error-code form is used: a file that does not exist raises
    // no exception. Scans at speeds outside 100 to 106 are not removed.
    for (int speed = 100; speed <= 106; ++speed)
        std::filesystem::remove(SpeedFileName(m_strFilePrefix, speed), error);
    if (m_iPerResolutionMode != 1)
        return;
    // Tries every resolution in the list with both letters, since it is not recorded which scans
    // were really saved.
    for (int speed = 100; speed <= 102; ++speed)
        for (const int resolution : m_Resolutions)
            for (const char letter : {'C', 'G'})
                std::filesystem::remove(ColourFileName(m_strFilePrefix, letter, resolution, speed), error);
}
