/*
 * Measures where a printed line near the top of a sheet appears in a scan and turns it into the
 * scanner's line offset in inches. Calibrate scans a strip or reads a stored picture, then
 * evaluates it: a profile of row means places a search window, the edges found column by column
 * give the final row, and a straight line is fitted through them. ScanLine is a separate step that
 * sends the offset, so it has to follow Calibrate. The steps share m_Pic, m_iResult and m_bAbort.
 * A second group of methods scans a page with one or the other lamp row switched off and stores
 * difference pictures.
 */
#include "cis/A2CalibrateFirstLine.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Sharedstate/Logger.h"
#include "cis/FitLine.h"
#include "environment/FileHelpers.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"
#include "statistics/Statistics.h"

namespace {

int Error(int number) { return static_cast<int>(ToQlnResult(number)); }

constexpr int kMinLines = 100;
constexpr int kEdgeWindowRows = 130;
// Counted in rows, so its size on paper depends on the resolution: at 300 dpi 30 rows are 2.54 mm.
constexpr int kOutlierRows = 30;
constexpr int kFitPoints = 100;
constexpr int kGreen = 1;

// A picture that is not RGB is read through channel 0, whichever channel the caller asks for.
int Value(const CPicture& picture, int x, int y, int channel) {
    return picture.GetPixelValue(x, y, picture.IsRGB() ? channel : 0);
}

// The folder part of a prefix ("folder/name_" -> "folder").
std::string FolderOf(const std::string& prefix) {
    const size_t slash = prefix.find_last_of('/');
    return slash == std::string::npos ? std::string() : prefix.substr(0, slash);
}

}  // namespace

// Finds the first row in [firstRow, endRow) darker than the threshold and refines it to a fraction
// of a row. On false, edge keeps the value it had, so callers must test the answer before using
// it.
bool FindLineInColumn(const CPicture& picture, int column, int firstRow, int endRow, int threshold, int channel,
                      double& edge) {
    if (column < 0 || column >= picture.m_iWidth || picture.m_iHeight <= 0) return false;
    firstRow = std::max(firstRow, 0);
    endRow = std::min(endRow, picture.m_iHeight);
    int start = -1;
    for (int y = firstRow; y < endRow; ++y) {
        const int v = Value(picture, column, y, channel);
        if (v < 0) return false;
        if (v < threshold) {
            start = y;
            break;
        }
    }
    if (start < 0) return false;
    edge = start;
    if (start > 0) {
        const int above = Value(picture, column, start - 1, channel), at = Value(picture, column, start, channel);
        // Linear interpolation between the last bright and the first dark row, with row borders at
        // half values. With start 40, 200 above, 100 at the row and a threshold of 150, the edge
        // is 39.5 + 50 / 100 = 40.0; a threshold of 180 gives 39.7.
        if (above > at) edge = (start - 0.5) + static_cast<double>(above - threshold) / (above - at);
    }
    return true;
}

namespace {

// The first row from `from` on (before `end`) whose value is at least the
// threshold: where a search for a dark line begins, past what is dark above
// the sheet's leading edge; `from` when there is none.
int FirstBrightRow(const CPicture& picture, int column, int from, int end, int threshold, int channel) {
    for (int y = std::max(from, 0); y < end; ++y)
        if (Value(picture, column, y, channel) >= threshold) return y;
    return from;
}

}  // namespace

// Also answers false without a scanner, so code behind a true answer may use m_pScanner unchecked.
bool CA2CalibrateFirstLine::KeepsFirstLineOffset() {
    return m_pScanner != nullptr && m_pScanner->InquiryPages().GetFlag(PageC1, 151, 2, false);
}

void CA2CalibrateFirstLine::WritePictureWithPrefix() {
    qln::environment::MakeDirectoryPath(FolderOf(m_strPicturePrefix));
    m_Pic.WriteTiff((m_strPicturePrefix + "_A2FirstLineCalibration.tif").c_str());
}

int CA2CalibrateFirstLine::Calibrate() {
    // A run reports its own failures only.
    m_iResult = 0;
    if (m_pScanner == nullptr) {
        Log_Msg("CA2CalibrateFirstLine::Calibrate: no scanner");
        m_iResult = Error(1097);
        return m_iResult;
    }
    // The old offset is cleared before the scan so that the measurement does not build on it. It
    // stays at zero until ScanLine sends the new one.
    if (KeepsFirstLineOffset()) m_pScanner->SetLineOffsetInches(0.0);
    CEdgeAdjust& edges = m_pScanner->EdgeAdjust();
    edges.Remember();
    // The scan runs with neutral edge adjustment; the remembered values must come back at the end,
    // also when the scan or the evaluation reports an error.
    edges.SetNeutral();
    ScanFirstLine();
    // Runs even after a scan that was too short. Evaluate does not reset m_iResult, so the scan's
    // error survives to the return.
    Evaluate();
    // With m_bSavePicture this replaces the file ScanFirstLine wrote under the same name; the
    // picture now carries the row means in its last column.
    if (m_bSavePicture || (m_bSaveOnError && m_iResult != 0)) WritePictureWithPrefix();
    edges.Restore();
    return m_iResult;
}

int CA2CalibrateFirstLine::ScanFirstLine() {
    if (m_bAbort) return m_iResult;
    if (m_bSimulate) {
        m_Pic.ReadTiff((m_strSimulationPrefix + "_A2FirstLineCalibration.tif").c_str());
        return 0;
    }
    if (m_pScanner == nullptr) return m_iResult;
    // Drops the previous picture, so the height test below judges this scan and not an earlier
    // one.
    m_Pic.Free();
    // The inquiry gives the width in 1/1200 inch; the scan call divides by 1200 to get inches.
    const int width = m_pScanner->InquiryPages().GetInt32(PageC1, 28, 0);
    m_dScanOffset = -1.2;
    // The scan takes the inquiry's default resolution, whatever DPI mode the
    // wrapper selected before.
    const int resolution = m_pScanner->InquiryPages().GetInt32(PageC3, 8, 0);
    CScan scan;
    scan.m_ptrScanner = m_pScanner;
    scan.m_ptrPic = &m_Pic;
    scan.Scan(0.0, m_dScanOffset, width / 1200.0, 3.0, resolution > 0 ? resolution : m_pScanner->GetResolution(), 3,
              false, 255, 0, 50, 0, 1.0, 0, 0, -1);
    if (m_bSavePicture) WritePictureWithPrefix();
    if (m_Pic.m_iHeight < kMinLines) {
        Log_Msg_Int("Error::m_Pic.m_iHeight", m_Pic.m_iHeight);
        m_iResult = Error(1096);
    }
    return m_iResult;
}

int CA2CalibrateFirstLine::Evaluate() {
    if (m_bAbort) return m_iResult;
    m_iLines = m_Pic.m_iHeight;
    const int width = m_Pic.m_iWidth;
    if (m_iLines <= 0 || width <= 0 || m_Pic.m_Buffer == nullptr) {
        m_iResult = Error(1097);
        return m_iResult;
    }
    const int dpi = m_Pic.m_iResolution > 0 ? m_Pic.m_iResolution : 1;
    int white = 0, black = 0;
    // The rows 0 to dpi are the first inch of the strip; the column search below is held to that
    // inch too.
    const int threshold = m_Pic.GetBlackWhiteThreshold(0, width - 1, 0, dpi, 10, 10, kGreen, white, black);

    m_pLineMeans = std::make_unique<double[]>(static_cast<size_t>(m_iLines) + 10);
    m_pColumnEdges = std::make_unique<double[]>(static_cast<size_t>(width));
    for (int i = 0; i < m_iLines; ++i) {
        double mean = 0.0;
        m_Pic.GetMeanValue(i, 0, width - 1, i, mean);
        m_pLineMeans[static_cast<size_t>(i)] = mean;
        const auto v = static_cast<uint8_t>(std::clamp(std::lround(mean), 0L, 255L));
        // The rounded row mean overwrites the last column in all three colours, so
        // FindLineInColumn can search the profile like an ordinary column. Each mean is taken
        // before its own row is changed.
        m_Pic.SetPixel(width - 1, i, v, v, v);
    }

    // Skips dark rows at the top, which would otherwise be taken for the line. The bound leaves at
    // least two rows for the search that follows.
    int row = 0;
    if (m_iLines >= 2) {
        while (row < m_iLines - 2 && Value(m_Pic, width - 1, row, kGreen) < threshold) ++row;
    }
    double first = 0.0;
    if (FindLineInColumn(m_Pic, width - 1, row, m_iLines, threshold, kGreen, first)) m_dFirstLine = first;

    // Both start outside the range an edge can have, as hi never exceeds dpi, so the first
    // accepted edge sets them.
    m_dEdgeMin = dpi;
    m_dEdgeMax = 0.0;
    // With a profile row of 240.6 at 300 dpi the window is 110 to 300: 370 is cut to the first
    // inch.
    const int lo = std::max(static_cast<int>(m_dFirstLine) - kEdgeWindowRows, 0);
    const int hi = std::min(dpi, static_cast<int>(m_dFirstLine) + kEdgeWindowRows);
    double edgeSum = 0.0;
    int found = 0;
    for (int j = 0; j < width; ++j) {
        const double previous = j > 0 ? m_pColumnEdges[static_cast<size_t>(j - 1)] : m_dFirstLine;
        int w = 0, b = 0;
        const int t = m_Pic.GetBlackWhiteThreshold(j, j, lo, hi, 10, 10, kGreen, w, b);
        // As for the first line, the search begins below whatever is dark at
        // the top of the strip: at a low resolution the strip reaches above
        // the sheet's leading edge, where the background is dark.
        const int from = FirstBrightRow(m_Pic, j, lo, hi - 1, t, kGreen);
        double edge = 0.0;
        // Rejected columns add nothing to the sum, minimum or maximum. Several in a row pass the
        // same edge along, and column 0 falls back to the profile's row.
        if (!FindLineInColumn(m_Pic, j, from, hi, t, kGreen, edge) || std::fabs(edge - m_dFirstLine) > kOutlierRows) {
            // Outliers and columns without a line take their left neighbour's edge.
            m_pColumnEdges[static_cast<size_t>(j)] = previous;
            continue;
        }
        m_pColumnEdges[static_cast<size_t>(j)] = edge;
        // The last column holds the row means written above, not the sheet.
        if (j < width - 1 || width == 1) {
            edgeSum += edge;
            ++found;
        }
        m_dEdgeMin = std::min(m_dEdgeMin, edge);
        m_dEdgeMax = std::max(m_dEdgeMax, edge);
    }

    // The row mean falls below the threshold as soon as the highest camera
    // sees the line, so with cameras at different heights it marks that
    // camera's row, not the page's: the found row is the mean of the rows the
    // columns found (the profile's row only placed their search window).
    if (found > 0) m_dFirstLine = edgeSum / found;
    // At 300 dpi with a scan offset of -1.2, a line at row 270 and a line distance of 0.2, this is
    // 1.2 - (0.9 + 0.2) = 0.1 inch.
    m_dCalculatedOffset = -m_dScanOffset - (m_dFirstLine / dpi + m_dLineDistance);
    // Converted from rows to millimetres: 6 rows at 300 dpi are 0.508 mm.
    m_dEdgeSpread = (m_dEdgeMax - m_dEdgeMin) / dpi * 25.4;

    double x[kFitPoints], y[kFitPoints];
    for (int k = 0; k < kFitPoints; ++k) {
        // x stays fractional, so the 100 values differ even when a picture narrower than 100
        // columns supplies the same edge twice; equal x values would make FitLine divide by zero.
        // For a width of 2500 the columns are 0, 25 and so on up to 2475.
        x[k] = static_cast<double>(k) * width / kFitPoints;
        y[k] = m_pColumnEdges[static_cast<size_t>(std::clamp(static_cast<int>(x[k]), 0, width - 1))];
    }
    CLinearFit fit;
    FitLine(fit, kFitPoints, x, y, m_dSlope, m_dIntercept);
    return m_iResult;
}

// Sends the measured offset with its sign reversed: a calculated 0.1 goes out as -0.1. Call it
// after a Calibrate that returned 0, since it does not look at that result and replaces m_iResult
// with its own.
int CA2CalibrateFirstLine::ScanLine() {
    if (!KeepsFirstLineOffset()) return m_iResult;
    const double x = m_dCalculatedOffset;
    // Exactly half an inch either way is still accepted; beyond that nothing is sent.
    if (x < -0.5 || x > 0.5) {
        Log_Msg_Double("ERROR::ScanLine::InchOffset too large", x);
        m_iResult = Error(1098);
        return m_iResult;
    }
    Log_Msg_Double("Calculated Offset", x);
    Log_Msg_Double("Setting Offset", x);
    m_iResult = m_pScanner->SetLineOffsetInches(-x);
    return m_iResult;
}

std::string CA2CalibrateFirstLine::BrailleFolder() {
    return qln::environment::GetProgramDataFolder().string() + "/";
}

void CA2CalibrateFirstLine::SavePicture(const std::string& prefix, const std::string& name) {
    if (m_bSaveTif) m_Pic.WriteTiff((prefix + name + ".tif").c_str());
    if (m_bSaveBmp) m_Pic.WriteBitmapFile(prefix + name + ".bmp");
}

void CA2CalibrateFirstLine::DiffPictures(const std::string& first, const std::string& second,
                                         const std::string& result) {
    const std::string folder = BrailleFolder();
    CPicture a, b;
    bool read = false;
    // ReadTiff reports success as 0, ReadBitmapFile as true. With both formats switched on, the
    // bitmaps are read last and are the ones compared.
    if (m_bSaveTif) read = a.ReadTiff((folder + first).c_str()) == 0 && b.ReadTiff((folder + second).c_str()) == 0;
    if (m_bSaveBmp) read = a.ReadBitmapFile(folder + first) && b.ReadBitmapFile(folder + second);
    if (!read || a.m_iWidth <= 0 || a.m_iHeight <= 0) {
        Log_Msg("CA2CalibrateFirstLine::DiffPictures: pictures not read");
        return;
    }
    CPicture diff;
    const int type = m_Pic.m_PicData == PIC_UNDEFINED ? a.m_PicData : m_Pic.m_PicData;
    const int resolution = m_Pic.m_iResolution > 0 ? m_Pic.m_iResolution : a.m_iResolution;
    if (!diff.CreateFilled(resolution > 0 ? resolution : 1, a.m_iWidth, a.m_iHeight, type == PIC_GRAY ? PIC_GRAY : PIC_RGB,
                           127, 127, 127))
        return;
    for (int y = 0; y < a.m_iHeight; ++y)
        for (int x = 0; x < a.m_iWidth; ++x) {
            uint8_t r1 = 0, g1 = 0, b1 = 0, r2 = 0, g2 = 0, b2 = 0;
            a.GetPixel(x, y, r1, g1, b1);
            b.GetPixel(x, y, r2, g2, b2);
            // Equal pixels give 127, a brighter second picture gives more and a darker one less:
            // 100 against 90 becomes 117. Differences below -127 or above 128 are cut off.
            auto d = [](uint8_t p, uint8_t q) { return static_cast<uint8_t>(std::clamp(q - p + 127, 0, 255)); };
            diff.SetPixel(x, y, d(r1, r2), d(g1, g2), d(b1, b2));
        }
    if (m_bSaveTif) diff.WriteTiff((folder + result).c_str());
    if (m_bSaveBmp) diff.WriteBitmapFile(folder + result);
}

void CA2CalibrateFirstLine::ScanBraillePictures() {
    if (m_pScanner == nullptr) return;
    CScanner& s = *m_pScanner;
    m_bSaveTif = false;
    m_bSaveBmp = true;
    CScan scan;
    scan.m_ptrScanner = &s;
    scan.m_ptrPic = &m_Pic;
    const int width = s.InquiryPages().GetInt32(PageC1, 28, 0);
    m_dScanOffset = 0.1;
    const int resolution = s.GetResolution();
    s.Adjust().Disable(AdjustNoWait);
    const std::string folder = BrailleFolder();
    struct Pass {
        bool row1Off, row2Off, check;
        const char* raw;
        const char* name;
    };
    // The first pass keeps both lamp rows on and is the reference; the other two switch off one
    // row each.
    static const Pass passes[] = {{false, false, true, "_Braille_0_Raw", "_Braille_0"},
                                  {true, false, false, "_Braille_1_Raw", "_Braille_1"},
                                  {false, true, false, "_Braille_2_Raw", "_Braille_2"}};
    for (const Pass& p : passes) {
        if (m_bAbort) break;
        s.EnableAllCalculations(false);
        s.m_bUse_CIS_LightOff = p.row1Off;
        s.m_bUse_CIS_LightOff_Row2 = p.row2Off;
        s.m_bCheckLightOffRows = p.check;
        scan.Scan(0.0, m_dScanOffset, width / 1200.0, 8.0, resolution, 3, false, 255, 0, 50, 0, 1.0, 0, 0, -1);
        // A stop while waiting for paper leaves this pass unsaved. The m_bAbort it sets also makes
        // later ScanFirstLine and Evaluate calls on this object return at once.
        if (const int stop = s.PaperWaitStop(s.LoadPaperAndWait()); stop != 0) {
            m_iResult = stop;
            m_bAbort = true;
            break;
        }
        // The raw picture has to be written first, because NormalizeColumns changes m_Pic itself.
        // The difference pictures use the normalized files.
        SavePicture(folder, p.raw);
        m_Pic.NormalizeColumns(200, 5, 5, true, 2000);
        SavePicture(folder, p.name);
    }
    if (m_bSaveTif) {
        DiffPictures("_Braille_0.tif", "_Braille_1.tif", "_Braille_Diff_0_1.tif");
        DiffPictures("_Braille_0.tif", "_Braille_2.tif", "_Braille_Diff_0_2.tif");
        DiffPictures("_Braille_1.tif", "_Braille_2.tif", "_Braille_Diff_1_2.tif");
    }
    if (m_bSaveBmp) {
        DiffPictures("_Braille_0.bmp", "_Braille_1.bmp", "_Braille_Diff_0_1.bmp");
        DiffPictures("_Braille_0.bmp", "_Braille_2.bmp", "_Braille_Diff_0_2.bmp");
        DiffPictures("_Braille_1.bmp", "_Braille_2.bmp", "_Braille_Diff_1_2.bmp");
    }
    // An aborted pass leaves the loop by break, so the lamp flags and the calculations are reset
    // on that path too.
    s.m_bUse_CIS_LightOff = false;
    s.m_bUse_CIS_LightOff_Row2 = false;
    s.m_bCheckLightOffRows = false;
    s.EnableAllCalculations(true);
}

unsigned A2CalibrateFirstLineThread(void* parameter) {
    auto* record = static_cast<A2FirstLineThreadParameter*>(parameter);
    if (record == nullptr) return 0;
    // An exception leaving a thread's entry function would end the process, so it becomes error
    // 1097.
    try {
        record->result = record->object != nullptr ? record->object->Calibrate() : Error(1097);
    } catch (...) {
        record->result = Error(1097);
    }
    // Cleared last, after the result is stored, so that a caller waiting on running finds the
    // final result.
    record->running = false;
    return 0;
}
