/*
 * Aligns the cameras of a scanner to each other and stores the stitch values that join their
 * pictures. DoTest leads the run: ScanCMPattern scans the chart, DoCalculationCM finds its
 * horizontal line at both ends of each camera, DoScanAdder uses those rows to bring the paper to
 * the adjustment area, and RunOsaScan repeats the alignment pass until the cameras are done.
 * SaveStitchValues then writes the stitch values for the resolution modes, and
 * StitchUsingCMPattern scans the chart again and writes refined ones. The steps share the member
 * results, in which kNotFound or -1 marks a missing measurement, so their order matters.
 */
#include "camera/OSA.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <cstdarg>
#include <limits>
#include <system_error>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "colourstitchlens/AutoStitch.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "task/SheetInfo.h"

namespace {

constexpr int kGreen = 1;
// The chart's length (inches): no paper position of the run lies beyond it.
constexpr double kChartLengthInch = 24.0;
// The adjustment area's position when neither the family nor the sheet
// description gives one: this far below the CM pattern's end (inches).
constexpr double kDefaultAdjustmentOffsetInch = 1.8110236220472442;

// printf-style text for the log lines.
[[gnu::format(printf, 1, 2)]] std::string Fmt(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off, not written past the buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string CallerText(const char* operation, const char* file, int line)
{
    return std::string(operation) + " (" + file + " line " + std::to_string(line) + ")";
}

QlnResult Err(int number) { return ToQlnResult(number); }

char CameraLetter(int camera) { return static_cast<char>('A' + camera); }

// x rounded to the nearest integer, halves away from zero, kept in range.
int Rnd(double x)
{
    // NaN and infinity have no integer value, and converting them would be undefined.
    if (!std::isfinite(x))
        return 0;
    const double r = std::round(x);
    // The limits are applied while the value is still a double, because converting a number
    // outside the int range is undefined. 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::clamp(r, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// The bytes of picture data a picture holds.
int64_t HeldBytes(const CPicture& picture)
{
    if (!picture.m_Buffer || picture.m_iLength <= 0)
        return 0;
    // A negative received count is taken as unknown, and the whole length counts.
    return picture.m_iReceived >= 0 ? std::min(picture.m_iReceived, picture.m_iLength) : picture.m_iLength;
}

void LogLine(const std::string& text) { Log_Msg(text); }

// The cameras of a picture: the leading camera slots that hold pixels.
int PictureCameraCount(const CPicture& picture)
{
    // Compares running pixel sums and stops at the first camera that adds none: sums of 5000,
    // 10000 and 10000 give two cameras, even if a later slot held pixels.
    int n = 0;
    while (n < COSA::kMaxCameras && picture.SumCameraPixels(n) > picture.SumCameraPixels(n - 1))
        ++n;
    return n;
}

int CameraCountOf(CScanner& scanner) { return std::clamp(scanner.GetCameraCount(), 0, COSA::kMaxCameras); }

// The mean of the line centres found in ten columns around a coarse row; the
// columns and the rows of one millimetre either side are cut to the picture.
double FineLine(CPicture& picture, int camera, int firstColumn, int step, int row, int pivot, const char* name)
{
    // One millimetre in rows: 600 / 25.4 = 23.6 gives 24 rows either side of the coarse row.
    const int r1 = Rnd(picture.m_iResolution / 25.4);
    const int startRow = std::max(row - r1, 0);
    const int endRow = std::min(row + r1, picture.m_iHeight - 1);
    double sum = 0.0;
    int hits = 0;
    for (int k = 0; k < 10; ++k) {
        const int column = firstColumn + step * k;
        // Columns outside the picture are left out of the mean instead of failing the search; a
        // negative step walks to the left from a camera's right edge.
        if (column < 0 || column >= picture.m_iWidth || startRow >= endRow)
            continue;
        double centre = 0.0;
        if (!picture.FindCenterOfHorizontalLine(column, startRow, endRow, static_cast<uint8_t>(std::clamp(pivot, 0, 255)),
                                                kGreen, centre))
            continue;
        LogLine(Fmt("Found center %d of horizontal line camera %c, iSearchColumn_2 %d, iStartRow_2 %d, "
                            "iEndRow_2 %d: %f",
                            k, CameraLetter(camera), column, startRow, endRow, centre));
        sum += centre;
        ++hits;
    }
    if (hits == 0) {
        LogLine(Fmt("%s[%c]: NOT FOUND", name, CameraLetter(camera)));
        return COSA::kNotFound;
    }
    const double mean = sum / hits;
    LogLine(Fmt("%s[%c]: %f", name, CameraLetter(camera), mean));
    return mean;
}

// The coarse search: from the last row upwards the first row whose band of
// `band` columns from `column` is dark; the band is cut to the picture.
bool CoarseLine(const CPicture& picture, int column, int band, int pivot, int& row)
{
    row = -1;
    if (column < 0 || column >= picture.m_iWidth || picture.m_iHeight <= 0)
        return false;
    // Near the right edge the band becomes narrower, so the search does not read past the row.
    band = std::min(band, picture.m_iWidth - column);
    if (band <= 0)
        return false;
    return picture.FindHorizontalLineAtPixelColumn(column, picture.m_iHeight - 1, band, pivot, false, row);
}

// The test relies on kNotFound being a large negative number. Half of it is the border, so a
// marker need not match exactly to count as not found.
bool Found(double value) { return value > COSA::kNotFound / 2; }

}  // namespace

COSA::COSA() : m_pStitchAndAlign(std::make_unique<COscilloscopeStitchAndAlignment>())
{
    // The scan writes into this object's own picture, so the pointer is good for this object alone
    // and would be wrong in a plain copy of it.
    m_Scan.m_ptrPic = &m_CMPic;
    ResetResults();
}

COSA::~COSA() = default;

std::string COSA::OutputFolder() const
{
    std::string folder = m_strOutputFolder;
    if (folder.empty())
        folder = qln::environment::GetProgramDataFolder().string();
    // A name is always made inside the folder, never beside it.
    if (folder.empty() || (folder.back() != '/' && folder.back() != '\\'))
        folder += '/';
    return folder;
}

void COSA::ResetResults()
{
    // Rows of -1 are what DoScanAdder skips when it averages; without this reset, rows of an
    // earlier try would enter the mean.
    for (int i = 0; i < kMaxCameras; ++i) {
        m_iStartRow[i] = -1;
        m_iEndRow[i] = -1;
        m_dStart[i] = kNotFound;
        m_dEnd[i] = kNotFound;
        m_dTilt[i] = kNotFound;
        m_dStartValues[i] = kNotFound;
        m_dEndValues[i] = kNotFound;
    }
    for (int i = 0; i < kBoundaries; ++i) {
        m_pStitchAndAlign->m_dAlignDiff_Pre[i] = kNotFound;
        m_dBoundaryValuesA[i] = kNotFound;
        m_dBoundaryValuesB[i] = kNotFound;
    }
    m_bStartValuesTaken = false;
    m_bEndValuesTaken = false;
    m_dHorizontalLinePosition = 0.0;
    // Far above a usual limit in millimetres, so a variation that was not measured does not look
    // like a good one.
    m_dHorizontalLineAlignmentVariation = 1e9;
}

void COSA::MakeOutputFolder(const std::string& folder) const
{
    const std::filesystem::path path(folder);
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    // Something that is not a folder may already stand at the path, so success of the creation
    // alone does not prove that files can go there.
    if (!ec && !std::filesystem::is_directory(path, ec))
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec)
        throw std::filesystem::filesystem_error("create_directories", path, ec);
}

// The root is made first, then the folder through plat::MakeFolderBelow, which answers with a
// refusal text or with an empty string on success. A refusal is logged and thrown, so the caller
// does not go on to write there.
void COSA::MakeOutputFolderBelow(const std::string& root, const std::string& folder) const
{
    MakeOutputFolder(root);
    if (const std::string refusal = plat::MakeFolderBelow(root, folder); !refusal.empty()) {
        Log_Msg("COSA: the output folder is refused: " + refusal);
        throw std::filesystem::filesystem_error("create_directories: " + refusal, std::filesystem::path(folder),
                                                std::make_error_code(std::errc::operation_not_permitted));
    }
}

// Pictures of 100 bytes or less are skipped without a message. A failed write is just logged, but
// a folder that cannot be made throws.
void COSA::WriteCMPicture(const std::string& name) const
{
    if (HeldBytes(m_CMPic) <= 100)
        return;
    const std::string folder = OutputFolder();
    MakeOutputFolder(folder);
    const std::string path = folder + name;
    if (const QlnResult r = m_CMPic.WriteTiff(path.c_str()); r != 0)
        Log_Msg_Hex("COSA: picture not written " + path, static_cast<int>(r));
}

void COSA::WriteConPicture(const CPicture& picture, const std::string& path) const
{
    if (HeldBytes(picture) <= 100 || !m_pScanner)
        return;
    MakeOutputFolder(OutputFolder());
    // The data file is written by a CContScan, so the picture is copied into a temporary one and
    // the scan in progress stays untouched.
    CContScan file(m_pScanner);
    if (!file.m_Pic.Copy(picture))
        return;
    if (!file.WriteConFile(path, false, "NONE", 1, 1, 1, 1, 1, 1, nullptr))
        Log_Msg("COSA: data file not written " + path);
}

void COSA::WriteKeptPictures(const std::string& folder) const
{
    const COscilloscopeStitchAndAlignment& osa = *m_pStitchAndAlign;
    const int count = std::clamp(osa.m_iStoredPictureCount, 0, COscilloscopeStitchAndAlignment::kMaxStoredPictures);
    for (int i = 0; i < count; ++i) {
        if (!osa.m_pStoredPictures[i])
            continue;
        char name[40];
        // The number is padded with blanks and not with zeros, so picture 7 becomes "OSA_Scan_
        // 7.con".
        std::snprintf(name, sizeof name, "OSA_Scan_%3d.con", i);
        WriteConPicture(*osa.m_pStoredPictures[i], folder + name);
    }
}

// A function set in m_AlignmentPass takes the place of the normal pass. RunOsaScan reads the
// camera states, distances and error number from m_pStitchAndAlign afterwards, so such a function
// has to keep them up to date.
void COSA::AlignmentPass()
{
    if (m_AlignmentPass)
        m_AlignmentPass(*m_pStitchAndAlign, m_ContScan);
    else
        m_pStitchAndAlign->DoTest(m_ContScan);
}

// ---------------------------------------------------------------- the run

QlnResult COSA::DoTest()
{
    if (!m_pScanner)
        return Err(1003);
    QlnResult result = 0;
    for (int retry = 0;; ++retry) {
        // Each try starts without the rows and distances of the one before. A failed scan leaves
        // the loop at once; the retries are for a failed calculation.
        ResetResults();
        result = ScanCMPattern();
        if (result != 0)
            break;
        result = DoCalculationCM();
        if (result != 0) {
            // Just the scanners that pass this test get the prompt and another try; for the others
            // a failed measurement ends the run.
            if (!m_pScanner->IsMerrowOrZendra())
                break;
            if (retry < kMeasurementRetries) {
                m_pScanner->LoadPaperAndWait();
                char text[1024] = {};
                GetTranslatedText(2, text, sizeof text);
                qln::op::Prompt prompt;
                prompt.caption = "Warning";
                prompt.text = text;
                prompt.buttons = qln::op::Buttons::OkCancel;
                prompt.defaultAnswer = qln::op::Answer::Cancel;
                // Cancel returns the calculation's error directly, without the closing paper load
                // and without saving files.
                if (qln::op::Ask(prompt) == qln::op::Answer::Cancel)
                    return result;
                if (m_pScanner->IsPaperMissing())
                    return Err(613);
                continue;
            }
            // The retries are used up: the run goes on without the measurement.
            result = 0;
        }
        // After used-up retries this step works with the rows found before the measurement failed,
        // and gives error 1004 if there are none.
        result = DoScanAdder();
        if (result == 0)
            result = RunOsaScan();
        if (result == 0)
            result = SaveStitchValues();
        if (result == 0)
            result = StitchUsingCMPattern();
        break;
    }
    // Reached after success and after most errors, so the paper is loaded again before the
    // pictures are saved.
    m_pScanner->LoadPaperAndWait();
    m_pScanner->Q8_PaperReady(kStandardWaitSeconds, false);
    if (m_bSaveAlways || (result != 0 && m_bSaveOnError)) {
        WriteCMPicture("OSA_cm.tif");
        WriteConPicture(m_ContScan.m_Pic, OutputFolder() + "OSA_Adder.con");
    }
    return result;
}

QlnResult COSA::ScanCMPattern()
{
    if (!m_pScanner)
        return Err(1003);
    CScanner& s = *m_pScanner;
    s.CIS_SelectModeForDPI(600);
    double top = m_dCMPatternTop;
    if (m_pSheetInfo && m_pSheetInfo->m_bValid) {
        top = m_pSheetInfo->m_dCMPatternTop;
        // Kept in the member because DoScanAdder adds it to the line position later.
        m_dCMPatternTop = top;
    }
    m_Scan.m_ptrScanner = &s;
    m_Scan.m_ptrPic = &m_CMPic;
    // The inquiry value counts 1/1200 inch: 10200 gives a width of 8.5 inches.
    const double width = s.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    int result = m_Scan.Scan(0.0, top, width, m_dCMPatternLength, s.GetResolution(), 2, false, 255, 0, 50, 0, 1.0, 0,
                             0, -1);
    // The end of the sheet after a whole picture is no error.
    if (result == 0x3B09 || result == 0x3B0A)
        result = 0;
    if (m_bSaveAlways) {
        if (m_strOutputFolder.empty())
            m_strOutputFolder = OutputFolder();
        WriteCMPicture("_OSA_CM.tif");
    }
    return static_cast<QlnResult>(result);
}

QlnResult COSA::DoCalculationCM()
{
    LogLine("COSA::DoCalculationCM");
    CPicture& pic = m_CMPic;
    const int R = pic.m_iResolution;
    const int n = PictureCameraCount(pic);
    if (R <= 0 || n == 0 || pic.m_iHeight <= 0 || HeldBytes(pic) <= 0) {
        LogLine("Error: Horizontal line not found, the CM picture holds no cameras");
        return Err(1004);
    }
    // At 600 dpi q is 150 pixels, the edge strip left out for family 39, and F is 120 pixels, the
    // width of the coarse search band.
    const int q = R / 4;
    const int F = R / 5;
    const bool family39 = m_pScanner && m_pScanner->GetScannerFamily() == 39;
    const int startRow = pic.m_iHeight - 1;

    for (int j = 0; j < n; ++j) {
        const int first = pic.SumCameraPixels(j - 1);
        const int e = pic.SumCameraPixels(j);
        // For family 39 the search stays a quarter inch away from the outer edge of the first
        // camera, and below from that of the last one; inner camera edges are searched right up to
        // the boundary.
        const int c0 = first + (j == 0 && family39 ? q : 0);

        // The gray pivot over 51 columns, cut to the picture.
        int pivot = -1;
        {
            const int right = std::min(c0 + 50, pic.m_iWidth - 1);
            if (c0 >= 0 && c0 <= right) {
                int white = -1, black = -1;
                pivot = pic.GetBlackWhiteThreshold(c0, right, 0, pic.m_iHeight - 1, 5, 5, kGreen, white, black);
            }
        }

        int row = -1;
        // Without a pivot there is no gray level to search with, so the coarse search is not
        // started. One camera without a coarse line fails the whole calculation, and the rows of
        // later cameras stay at -1.
        if (pivot < 0 || !CoarseLine(pic, c0, F, pivot, row)) {
            LogLine(Fmt("Error: Horizontal line not found camera %c start position, iStartColumn %d, "
                                "iStartRow %d, iSearchWidth %d, iGrayPivot %d: %d",
                                CameraLetter(j), c0, startRow, F, pivot, row));
            return Err(1004);
        }
        m_iStartRow[j] = row;
        LogLine(Fmt("Found horizontal line camera %c start position, iStartColumn %d, iStartRow %d, "
                            "iSearchWidth %d, iGrayPivot %d: %d",
                            CameraLetter(j), c0, startRow, F, pivot, row));
        // The coarse row just tells where to look; a missing fine line is no error here and leaves
        // kNotFound, which the later steps test with Found.
        m_dStart[j] = FineLine(pic, j, c0, 1, row, pivot, "m_dStart");

        const int lastShift = (j == n - 1 && family39) ? q : 0;
        // The band ends five pixels before the camera's last pixels: with e = 5000 and F = 120 it
        // starts at 4875 and covers columns 4875 to 4994.
        const int c1 = e - F - 5 - lastShift;
        if (!CoarseLine(pic, c1, F, pivot, row)) {
            LogLine(Fmt("Error: Horizontal line not found camera %c stop position, iStartColumn %d, "
                                "iStartRow %d, iSearchWidth %d: %d",
                                CameraLetter(j), c1, startRow, F, row));
            return Err(1004);
        }
        m_iEndRow[j] = row;
        LogLine(Fmt("Found horizontal line camera %c stop position, iStartColumn %d, iStartRow %d, "
                            "iSearchWidth %d: %d",
                            CameraLetter(j), c1, startRow, F, row));
        // Walks to the left from the last column, so that the ten samples lie next to the boundary
        // with the next camera: for e = 5000 columns 4999 down to 4990.
        m_dEnd[j] = FineLine(pic, j, e - 1 - lastShift, -1, row, pivot, "m_dEnd");
    }

    // The skew of the whole line from the first and the last camera; only
    // cameras whose both ends were found take part.
    const int mA = (pic.SumCameraPixels(-1) + pic.SumCameraPixels(0)) / 2;
    const int mZ = (pic.SumCameraPixels(n - 2) + pic.SumCameraPixels(n - 1)) / 2;
    double skew = 0.0;
    // With a single camera both middles are equal and the division would be by zero, so the skew
    // stays 0, as it does when an end is missing.
    if (mZ != mA && Found(m_dStart[0]) && Found(m_dEnd[0]) && Found(m_dStart[n - 1]) && Found(m_dEnd[n - 1]))
        skew = ((m_dEnd[n - 1] - m_dStart[n - 1]) - (m_dEnd[0] - m_dStart[0])) / (mZ - mA);
    for (int j = 0; j < n; ++j) {
        const int width = pic.SumCameraPixels(j) - pic.SumCameraPixels(j - 1);
        const bool both = Found(m_dStart[j]) && Found(m_dEnd[j]);
        const double difference = both ? m_dEnd[j] - m_dStart[j] : kNotFound;
        m_dTilt[j] = both ? difference - width * skew : kNotFound;
        LogLine(Fmt("m_dTilt[%c]: %f, skew %f", CameraLetter(j), m_dTilt[j], difference));
    }

    if (m_pScanner && m_pScanner->IsFamilyGroup2()) {
        double lo = 0.0, hi = 0.0, sum = 0.0;
        int count = 0;
        for (int j = 0; j < n; ++j)
            for (double v : {m_dStart[j], m_dEnd[j]}) {
                if (!Found(v))
                    continue;
                lo = count == 0 ? v : std::min(lo, v);
                hi = count == 0 ? v : std::max(hi, v);
                sum += v;
                ++count;
            }
        const double mean = count > 0 ? sum / count : 0.0;
        // The position is the middle between the lowest and the highest value, not the mean, which
        // is just logged: 1000, 1002 and 1010 give 1005, while their mean is 1004. With nothing
        // found it is 0, which DoScanAdder refuses.
        m_dHorizontalLinePosition = count > 0 ? (lo + hi) / 2 : 0.0;
        LogLine(Fmt("HorizontalLinePosition: %.1f [pixel] (min %.1f, max %.1f, mean %.1f)",
                            m_dHorizontalLinePosition, lo, hi, mean));
        // Pixels become millimetres: a spread of 12 rows at 600 dpi is 12 * 25.4 / 600 = 0.51 mm.
        m_dHorizontalLineAlignmentVariation = (hi - lo) * 25.4 / R;
        LogLine(Fmt("HorizontalLineAlignmentVariation: %.2f mm", m_dHorizontalLineAlignmentVariation));
        if (m_dHorizontalLineAlignmentVariation > m_dHorizontalLineAlignmentVariationLimit) {
            LogLine(Fmt("Error: Horizontal line alignment limit exceeded (%.2f mm > %.2f mm)",
                                m_dHorizontalLineAlignmentVariation, m_dHorizontalLineAlignmentVariationLimit));
            return Err(1004);
        }
    }

    // The step in the line from one camera to the next: an end at 1500.0 and a following start at
    // 1503.5 give 3.5. Boundaries behind the last camera and those with a missing side are marked
    // not found.
    for (int j = 0; j < kBoundaries; ++j)
        m_pStitchAndAlign->m_dAlignDiff_Pre[j] = j + 1 < n && Found(m_dStart[j + 1]) && Found(m_dEnd[j])
                                                     ? m_dStart[j + 1] - m_dEnd[j]
                                                     : kNotFound;
    if (m_bSaveAlways)
        WriteCMPicture("OSA_cm_PreOSA.tif");
    return 0;
}

QlnResult COSA::DoScanAdder()
{
    if (!m_pScanner)
        return Err(1003);
    CScanner& s = *m_pScanner;
    if (s.IsPaperMissing())
        return Err(613);
    int count = 0;
    double sum = 0.0;
    // Both ends of a camera count separately, and rows of 0 or less are left out, so a camera
    // found at one end still adds to the mean.
    for (int j = 0; j < kMaxCameras; ++j)
        for (int row : {m_iStartRow[j], m_iEndRow[j]})
            if (row > 0) {
                sum += row;
                ++count;
            }
    if (count == 0)
        return Err(1004);
    const double R = m_CMPic.m_iResolution > 0 ? m_CMPic.m_iResolution : 600.0;
    double p = 0.0;
    if (s.IsFamilyGroup2()) {
        if (!(m_dHorizontalLinePosition > 0)) {
            LogLine(Fmt("Error: Horizontal line position not found: %.1f", m_dHorizontalLinePosition));
            return Err(1004);
        }
        // Paper positions count 1/1200 inch. A line at row 1500 with 600 dpi lies 2.5 inches down
        // the picture; with a pattern top of 20 inches and 12.7 mm below the line this gives (2.5
        // + 20 + 0.5) * 1200 = 27600.
        p = std::trunc((m_dHorizontalLinePosition / R + m_dCMPatternTop + m_dAdjustmentAreaBelowLineMm / 25.4) * 1200);
    } else if (m_pSheetInfo && m_pSheetInfo->m_bValid && m_pSheetInfo->m_bAdjustmentArea) {
        // Aims at the middle of the area: a start of 21 inches and a length of 1 inch give 21.5 *
        // 1200 = 25800.
        p = std::trunc((m_pSheetInfo->m_dAdjustmentAreaLength * 0.5 + m_pSheetInfo->m_dAdjustmentAreaStart) * 1200 + 0.5);
    } else {
        // The mean row shifts the default position: a mean of 1200 rows at 600 dpi is 2 inches, so
        // 20 - 0.5 + 1.811 = 21.311 inches, or 25573.
        p = std::round((20 - (2.5 - sum / count / R) + kDefaultAdjustmentOffsetInch) * 1200);
    }
    // A position off the sheet is never driven to.
    if (!(p >= 0) || p > kChartLengthInch * 1200) {
        LogLine(Fmt("Error: Adjustment area position beyond the sheet: %.0f", p));
        return Err(1004);
    }
    m_iPaperPosition = static_cast<int>(p);
    s.PositionPaper(m_iPaperPosition);
    plat::SleepMs(100);
    // The paper has to be in place before the scan window is set, because the following passes
    // look at what lies there.
    s.Q8_PaperReady(kStandardWaitSeconds, false);
    if (!s.IsColorScanner()) {
        s.Adjust().Disable(AdjustWait);
        if (s.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
            AddList list;
            s.InitCalculations(&list);
            list.entry[2] = false;
            s.EnableCalculations(&list, CallerText("COSA::DoScanAdder", __FILE__, __LINE__));
        }
        plat::SleepMs(100);
    }
    m_ContScan.m_ptrScanner = &s;
    return static_cast<QlnResult>(m_ContScan.SetScanWindow(static_cast<int>(ScanModeType::RGB)));
}

QlnResult COSA::RunOsaScan()
{
    if (!m_pScanner)
        return Err(1003);
    CScanner& s = *m_pScanner;
    COscilloscopeStitchAndAlignment& osa = *m_pStitchAndAlign;
    const int n = CameraCountOf(s);
    m_ContScan.m_ptrScanner = &s;
    for (int i = 0; i < n; ++i)
        osa.m_bAlignCamera[i] = true;
    const uint32_t start = plat::TickCount();
    if (m_bSaveAlways) {
        // A folder name shorter than six characters is not used as the root here; the program data
        // folder takes its place.
        const std::string base = m_strOutputFolder.size() < 6 ? qln::environment::GetProgramDataFolder().string() + "/"
                                                               : OutputFolder();
        MakeOutputFolderBelow(base, base + "OSA/");
    }
    // True just when none of the n cameras is still at work; with no cameras it is true at once.
    const auto allDone = [&] {
        for (int i = 0; i < n; ++i)
            if (osa.m_CameraState[i] != OSA_CA_STATUS_DONE)
                return false;
        return true;
    };

    QlnResult result = 0;
    QlnResult noted = 0;
    for (;;) {
        AlignmentPass();
        // The start values are the distances after the first pass, taken once, so that they can be
        // compared with the end values.
        if (!m_bStartValuesTaken) {
            std::copy(std::begin(osa.m_dCameraDistance), std::end(osa.m_dCameraDistance), m_dStartValues);
            m_bStartValuesTaken = true;
        }
        bool done = allDone();
        // Being done has to hold through one more pass, unless that is switched off; a camera that
        // falls out of the done state keeps the loop going.
        if (done && !m_bSkipFinalPass) {
            AlignmentPass();
            done = allDone();
        }
        bool end = false;
        // Tested even when the cameras are done, so a run that finishes too late still ends with
        // error 1005. The motors are stopped before the files are written, which may take a while.
        if (plat::TickCount() - start > kAlignmentTimeoutMs) {
            noted = Err(1005);
            s.StopAllCameraMotors();
            WriteKeptPictures(OutputFolder());
            end = true;
        }
        // Comes after the time limit, so a cancel replaces error 1005 by 120.
        if (CCancel::IsCancelRequested()) {
            CCancel::SetCancelled();
            noted = Err(120);
            end = true;
        }
        // An error of the alignment itself goes before both the time limit and a cancel.
        if (osa.m_ErrorNo != 0) {
            result = static_cast<QlnResult>(osa.m_ErrorNo);
            break;
        }
        if (done || end) {
            result = noted;
            break;
        }
    }

    // Stops the motors on the ways out of the loop that have not done it yet, such as an error or
    // a cancel.
    s.StopAllCameraMotors();
    if (result == 0) {
        if (!s.IsMerrowOrZendra()) {
            for (int i = 0; i < kExtraPasses; ++i)
                AlignmentPass();
            // The passes may have started a motor again.
            s.StopAllCameraMotors();
        }
        // The states are checked again because the extra passes may have changed them. The loop
        // does not stop at the first camera, so the log names each one that is not done.
        for (int i = 0; i < n; ++i)
            if (osa.m_CameraState[i] != OSA_CA_STATUS_DONE) {
                Log_Msg_Int("ERROR::CAMERA", i);
                Log_Msg_Int("OSA_CA_STATUS_", osa.m_CameraState[i]);
                result = Err(1003);
            }
    }
    m_ContScan.StopScan();
    // Taken after a failed run too, so the end values show how far the cameras came.
    std::copy(std::begin(osa.m_dCameraDistance), std::end(osa.m_dCameraDistance), m_dEndValues);
    m_bEndValuesTaken = true;
    if (m_bSaveAlways)
        WriteConPicture(m_ContScan.m_Pic, OutputFolder() + "OSA_Adder.con");
    if (result != 0 && m_bSaveOnError)
        WriteConPicture(m_ContScan.m_Pic, OutputFolder() + "OSA_Adder.con");
    plat::SleepMs(100);
    s.RefeedPaper(true);
    // A cancel during the closing steps replaces the result, so a caller does not take the run for
    // a success.
    if (CCancel::IsCancelRequested()) {
        CCancel::SetCancelled();
        Log_Msg("CCancel::IsCancelRequested()");
        return Err(120);
    }
    return result;
}

// Takes values in pixels at the given resolution and stores them, converted, in each DPI mode of
// the scanner. Without modes there is nothing to write and the result is 0.
QlnResult COSA::WriteStitchValuesToAllModes(CScanner& s, const double* values, int slots, int resolution)
{
    const int modes = s.GetDpiModeCount();
    if (modes <= 0)
        return 0;
    if (resolution <= 0) {
        LogLine("Error: Stitch values without a picture resolution");
        return Err(1003);
    }
    QlnResult result = 0;
    for (int m = 0; m < modes; ++m) {
        const int dpi = s.GetDpiOfMode(m);
        s.CIS_SelectModeForDPI(dpi);
        int stitch[kMaxCameras] = {};
        for (int k = 0; k < kMaxCameras; ++k) {
            // Pixels grow with the resolution: 12.5 at 600 dpi becomes 25 in a 1200 dpi mode and 6
            // in a 300 dpi mode, where 6.25 is rounded. Cameras from slots onwards get 0.
            stitch[k] = k < slots ? Rnd(dpi * values[k] / resolution) : 0;
            LogLine(Fmt("Mode %d dpi, iStitchValues[%c]: %d", dpi, CameraLetter(k), stitch[k]));
        }
        int current = 0;
        s.ReadDpiMode(&current);
        Log_Msg_Int("Mode", current);
        // A refused mode is noted as error 986, but the remaining modes are still written.
        if (s.SetStitchValues(stitch) != 0) {
            result = Err(986);
            LogLine("Error: Saved truncated iStitchValues");
        } else {
            LogLine("Saved iStitchValues");
        }
        s.ReadDpiMode(&current);
        Log_Msg_Int("Mode", current);
    }
    // The loop leaves the last mode selected, so the mode of the measurement is selected again.
    s.CIS_SelectModeForDPI(resolution);
    return result;
}

QlnResult COSA::SaveStitchValues()
{
    if (!m_pScanner)
        return Err(1003);
    LogLine("COSA::SaveStitchValues");
    CScanner& s = *m_pScanner;
    const int n = CameraCountOf(s);
    double values[kMaxCameras] = {};
    for (int k = 0; k < n; ++k)
        values[k] = m_pStitchAndAlign->m_dStitchDiff[k];
    // The differences were measured in the alignment picture, so its resolution is the base for
    // the conversion, not that of the chart picture.
    return WriteStitchValuesToAllModes(s, values, n, m_ContScan.m_Pic.m_iResolution);
}

QlnResult COSA::StitchUsingCMPattern()
{
    if (!m_pScanner)
        return Err(1003);
    std::unique_ptr<CAutoStitch> stitching(new (std::nothrow) CAutoStitch);
    if (!stitching)
        return 0;
    CAutoStitch& as = *stitching;
    // Points to an object that lives as long as this call, and is set back to null before the
    // return destroys it.
    m_pAutoStitch = &as;
    as.m_dVerticalAlignmentLimit = m_dVerticalAlignmentLimit;
    if (m_pSheetInfo && m_pSheetInfo->m_bValid)
        as.m_SheetInfo = *m_pSheetInfo;
    // The stitcher works through its own scanner object on the same handle, so the calls below go
    // to s and not to m_pScanner.
    as.AttachScanner(m_pScanner->GetHandle());
    as.ReadStitchRangesAndValues();
    CScanner& s = as.m_Scanner;
    s.CIS_SelectModeForDPI(600);
    as.m_bTestSheetLayout = true;
    if (!s.IsColorScanner()) {
        s.Adjust().AdjustAndStitch(AdjustWait);
        if (s.InquiryPages().GetFlag(PageC1, 124, 0, false)) {
            AddList list;
            s.InitCalculations(&list);
            list.entry[2] = false;
            s.EnableCalculations(&list, CallerText("COSA::StitchUsingCMPattern", __FILE__, __LINE__));
        }
        plat::SleepMs(100);
    }
    as.Scan(0);
    // Gives a set function the chance to look at or change the scan before it is saved and
    // analysed.
    if (m_AfterStitchScan)
        m_AfterStitchScan(as);
    if (m_bSaveAlways && HeldBytes(as.m_Pic) > 100) {
        const std::string folder = OutputFolder();
        MakeOutputFolder(folder);
        const std::string path = folder + "OSA_cm_Stitch.tif";
        as.m_Pic.WriteTiff(path.c_str());
    }
    as.ReadStitchValues();
    const int Rs = as.m_Pic.m_iResolution;
    QlnResult result = 0;
    // The analysis itself always answers true; the chart counts as
    // recognised only when its horizontal line is found in both bands.
    const bool recognised = as.FindHorizontalLineRange();
    if (!as.AnalysePicture() || !recognised) {
        result = Err(206);
    } else {
        const int n = CameraCountOf(s);
        // n cameras have n - 1 boundaries. One boundary out of range ends the check with error
        // 1037 before new stitch values are written, so the values from SaveStitchValues stay.
        for (int i = 0; i + 1 < n && i < kBoundaries; ++i)
            if (std::fabs(as.m_dVerticalAlignment[i]) > as.m_dVerticalAlignmentLimit) {
                LogLine(Fmt("Error: Alignment out of range, abs(m_dVerticalAlignment[%d] %.2f) > "
                                    "VerticalAlignmentLimit %.2f",
                                    i, as.m_dVerticalAlignment[i], as.m_dVerticalAlignmentLimit));
                result = Err(1037);
                break;
            }
        if (result == 0) {
            as.MeasureDiagonalLines();
            // Four cameras fill entries 0 to 2, one for each boundary; the entries behind them
            // stay 0.
            double values[kMaxCameras] = {};
            for (int k = 0; k + 1 < n && k < kBoundaries; ++k)
                values[k] = as.m_iStitchValues[k];
            result = WriteStitchValuesToAllModes(s, values, std::max(n - 1, 0), Rs);
        }
    }
    // Done after a failure as well, so the scanner is left in the mode of this scan; without a
    // resolution there is no mode to select.
    if (Rs > 0)
        s.CIS_SelectModeForDPI(Rs);
    m_pAutoStitch = nullptr;
    return result;
}

void COSA::SaveErrorFiles(const std::string& folder)
{
    // The folder stays set, so later output of this object goes there too. It has to be set first,
    // because WriteCMPicture asks OutputFolder for the place.
    m_strOutputFolder = folder;
    const std::string out = OutputFolder();
    WriteCMPicture("OSA_Error.tif");
    WriteConPicture(m_ContScan.m_Pic, out + "OSA_Adder.con");
    WriteConPicture(m_pStitchAndAlign->m_ReferencePicture, out + "OSA_Adder_Start.con");
    WriteConPicture(m_ContScan.m_Pic, out + "OSA_Adder_Actual.con");
    Log_Msg_Int("m_iCountPicProgress", m_pStitchAndAlign->m_iStoredPictureCount);
    WriteKeptPictures(out);
}
