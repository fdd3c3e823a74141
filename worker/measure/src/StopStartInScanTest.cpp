// The stop-start analysis (StopStartInScanTest.h).
#include "measure/StopStartInScanTest.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <utility>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "calport/CInquiryPages.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace {

// The header is twelve 32-bit words; the last one that ParseStopStartInfo reads ends at byte 47.
constexpr int kHeaderBytes = 48;
constexpr int kValuesPerRecord = 11;
constexpr int kDark = 100;
constexpr int kPaperReadySeconds = 90;
// Just long enough for byte 96, the last status byte that GetScanCoordinates reads.
constexpr int kStatusRecordLength = 97;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Big-endian: 00 00 01 02 gives 258 and FF FF FF FF gives -1. The bytes are widened to unsigned
// first, since shifting a byte of 0x80 or more by 24 would not fit a signed int.
int32_t Be32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]});
}

int Round(double v) { return static_cast<int>(std::lround(v)); }

int PaperAgain(CScanner& scanner)
{
    int result = scanner.LoadPaperAndWait();
    scanner.GetRealError(result);
    if (result != 0)
        return result;
    result = scanner.Q8_PaperReady(kPaperReadySeconds, false);
    scanner.GetRealError(result);
    return result;
}

}  // namespace

// Values that do not fit wholly into the length keep what the record held. With a length of 12,
// the first three are read and the other eight stay as they were.
void ReadStopStartRecord(StopStartRecord& record, const uint8_t* data, int length)
{
    for (int k = 0; k < kValuesPerRecord; ++k)
        if (4 * k + 4 <= length)
            record.m_Values[static_cast<std::size_t>(k)] = Be32(data + 4 * k);
}

// The count n is at byte 4, the number of values per record a at byte 12, and the records start at
// byte 48. Three records of 11 values need 48 + 4 * 3 * 11 = 180 bytes. Both outputs are left
// untouched when the result is false.
bool ParseStopStartInfo(StopStartHeader& header, std::vector<StopStartRecord>& records, const uint8_t* reply,
                        int length)
{
    if (reply == nullptr || length < kHeaderBytes)
        return false;
    const int32_t n = Be32(reply + 4);
    const int32_t a = Be32(reply + 12);
    if (n < 0 || a < 0)
        return false;
    // A count beyond one value a record of the reply would let a = 0
    // allocate any number of records; it is refused first, so that the
    // product below (in 64 bits: in 32 it could wrap and pass a reply too
    // short for its records) stays far from any limit.
    if (n > (length - kHeaderBytes) / 4)
        return false;
    const int64_t needed = kHeaderBytes + int64_t{4} * n * a;
    if (needed > length)
        return false;
    // The header is stored without the word at bytes 8 to 11: entries 2 to 10 are the words from
    // byte 12 on, so entry 2 is a.
    header[0] = Be32(reply);
    header[1] = n;
    for (int k = 0; k < 9; ++k)
        header[static_cast<std::size_t>(2 + k)] = Be32(reply + 12 + 4 * k);
    records.assign(static_cast<std::size_t>(n), StopStartRecord{});
    // The step between records is a, not kValuesPerRecord, so longer records are read in part and
    // shorter ones leave their last values at the initial state.
    for (int32_t j = 0; j < n; ++j)
        ReadStopStartRecord(records[static_cast<std::size_t>(j)], reply + kHeaderBytes + int64_t{4} * a * j,
                            static_cast<int>(std::min<int64_t>(int64_t{4} * a, length)));
    return true;
}

// With m_bScan set, m_ptrScanner must be valid: paper is loaded, scanned, measured and loaded
// again. Otherwise a stored picture is measured and the scanner is needed at most for its family.
// Any failure ends the test before the final reload.
int CStopStart_InScan_Test::DoTest()
{
    Log_Msg("CStopStart_InScan_Test::DoTest");
    m_Deviations.clear();
    m_Deviations.reserve(200);
    if (m_bScan) {
        CScanner& scanner = *m_ptrScanner;
        if (const int r = PaperAgain(scanner); r != 0)
            return r;
        int result = ScanSheet();
        scanner.GetRealError(result);
        if (result != 0)
            return result;
    } else {
        // Freed first, so that a failed read does not leave an earlier picture to be measured.
        m_Picture.Free();
        // A picture that cannot be read is measured all the same (no rows).
        (void)m_Picture.ReadTiff(m_strLoadPath.c_str());
    }
    if (const int r = MeasureSlantedLines(); r != 0)
        return r;
    if (m_bScan)
        return PaperAgain(*m_ptrScanner);
    return 0;
}

int CStopStart_InScan_Test::ScanSheet()
{
    CScanner& scanner = *m_ptrScanner;
    if (scanner.GetDpiModeCount() > 1) {
        // A resolution of 600 stays in mode 600, while 601 already needs mode 1200. The mode is
        // written only when it differs from the current one.
        const int wanted = m_iResolution > 600 ? 1200 : 600;
        int current = 0;
        int result = scanner.ReadDpiMode(&current);
        scanner.GetRealError(result);
        if (result == 0 && current != wanted) {
            result = scanner.WriteDpiMode(wanted);
            scanner.GetRealError(result);
        }
        if (result != 0)
            return result;
    }
    double x = 0, y = 0, width = 0, length = 0;
    if (GetScanCoordinates(x, y, width, length) == -1)
        return -1;
    {
        std::ostringstream text;
        text << "Scan Coordinates\tdX=" << x << "\tdY=" << y << "\tdW=" << width << "\tdH=" << length;
        Log_Msg(text.str());
    }
    CStopStart_Scan& s = m_StopStartScan;
    s.m_dX = x;
    s.m_dY = y;
    s.m_dWidth = width;
    s.m_dLength = length;
    s.m_iResolution = m_iResolution;
    s.m_iColorMode = m_bColor ? 3 : 2;
    s.m_ptrPicture = &m_Picture;
    s.m_ptrScanner = m_ptrScanner;
    s.m_iNumberOfStops = m_iNumberOfStops;
    int result = s.Scan();
    scanner.GetRealError(result);
    // Only scanners with this inquiry value go on to read and check the stop records; for others a
    // successful scan is the whole result and m_StopStartRecords is not updated.
    if (result != 0 || scanner.InquiryPages().GetUInt8(PageC0, 65, 0) != 0x70)
        return result;
    std::vector<uint8_t> info(kInfoLength, 0);
    int received = 0;
    result = ScanFwd_Read(scanner.GetHandle(), info.data(), kInfoLength, kInfoDataType, kInfoQualifier, &received);
    scanner.GetRealError(result);
    if (result != 0)
        return result;
    if (received < 0) {
        Log_Msg("ERROR: Reading stop/start data from firmware.");
        return Code(kErrorStopStartFailed);
    }
    // The whole buffer, as the scanner's layout has it: bytes beyond what
    // arrived are zeros.
    if (!ParseStopStartInfo(m_StopStartHeader, m_StopStartRecords, info.data(), kInfoLength)) {
        Log_Msg("ERROR: Parsing stop/start info.");
        return Code(kErrorStopStartFailed);
    }
    std::ostringstream text;
    text << "FW Stop/Start Info:";
    for (const StopStartRecord& r : m_StopStartRecords)
        text << "\t(" << r.m_Values[1] << ";" << r.m_Values[2] << ")";
    Log_Msg(text.str());
    // One record more than the stops is expected, so three stops need four records; with three
    // records the message reports 2 of 3. Without requested stops two records are still required.
    const auto count = static_cast<int64_t>(m_StopStartRecords.size());
    if (count >= std::max(m_iNumberOfStops, 1) + 1)
        return 0;
    std::ostringstream error;
    error << "ERROR: Only " << (count > 0 ? count - 1 : 0) << " of " << m_iNumberOfStops
          << " requested stop/start occured";
    Log_Msg(error.str());
    return Code(kErrorStopStartFailed);
}

// Lengths are in inches, as the scan multiplies them by the resolution. A return of -1 means that
// no position could be determined.
int CStopStart_InScan_Test::GetScanCoordinates(double& x, double& y, double& width, double& length)
{
    CScanner& scanner = *m_ptrScanner;
    const double M = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    y = 5.0;
    // One inch more than the stops, which puts them an inch apart: three stops give 4 inches, and
    // at 600 dpi the firmware interval becomes 600 * 4 / 4 = 600 rows.
    length = m_iNumberOfStops > 0 ? m_iNumberOfStops + 1.0 : 20.0;
    if (m_dScanOffset > 0)
        y = m_dScanOffset;
    else
        m_dScanOffset = y;
    // Defaults are written back to the members, so a later call takes them as given and a changed
    // number of stops no longer alters the length.
    if (m_dScanLength > 0)
        length = std::max(m_dScanLength, 2.0);
    else
        m_dScanLength = length;
    x = 0.0;
    width = std::min(M, m_dScanWidth);
    const CSheetArea& lines = m_SheetInfo.SlantedLines;
    if (lines.m_bPresent) {
        // Across the paper: the areas' left edges and widths.
        const double p = lines.m_dLeft, q = lines.m_dWidth;
        const double P = m_SheetInfo.Full.m_dLeft, Q = m_SheetInfo.Full.m_dWidth;
        // A is the lines' right edge from the paper's left edge, B the distance from their left
        // edge to the paper's right edge. With P = 0, Q = 36, p = 10 and q = 4 they are 14 and 26,
        // so the window is at least 12 wide and centred on c = 20.
        const double A = p + q - P, B = Q + P - p;
        width = std::max(std::fabs(B - A), width);
        const double c = (A + B) / 2.0;
        // Rule 0 counts from the left end, rule 1 adds half of the width that the paper leaves
        // free, rule 2 lets the status choose between these two, and rule 3 is refused.
        int rule = scanner.InquiryPages().GetUInt8(PageC1, 11, 0) & 3;
        if (rule == 2) {
            uint8_t status[kStatusRecordLength] = {};
            int received = 0;
            int result = scanner.ReadStatus(status, received, kStatusRecordLength);
            scanner.GetRealError(result);
            if (result != 0)
                return -1;
            rule = status[96] == 0 ? 1 : 0;
        }
        if (rule == 3)
            return -1;
        // With the numbers above and a width of 12, rule 0 gives x = 14; with M = 42, rule 1 gives
        // (42 - 36 - 12) / 2 + 20 = 17, which is 3 more.
        x = rule == 0 ? std::max(c - width / 2.0, 0.5) : std::max((M - Q - width) / 2.0 + c, 0.5);
        return 0;
    }
    // At least 1, because M is divided by it. The first branch centres the window on the second of
    // k equal parts, the other on M / 2: for M = 40, k = 4 and width 10, x is 10 or 15.
    const int k = std::max(scanner.GetCameraCount(), 1);
    if (scanner.IsFamilyGroup2())
        x = std::max(1.5 * M / k - width / 2.0, 0.0);
    else
        x = ((k + 1) * 0.5 - 0.5) * M / k - width / 2.0;
    return 0;
}

// Finds the same vertical line in row 0 and about an inch above the last row, and derives from the
// two centres how far it drifts per row. The caller gets the left edge of a window for row i as i
// * slope + offset.
int CStopStart_InScan_Test::FindReferenceLine(double& slope, double& offset, int& windowWidth)
{
    CPicture& pic = m_Picture;
    const int R = pic.m_iResolution;
    const int H = pic.m_iHeight;
    struct End {
        int row;
        const char* first;
        const char* second;
        const char* name1;
        const char* name2;
        double centre = 0;
    } ends[2] = {{0, "ERROR: Unable to find vertical line at top #1.", "ERROR: Unable to find vertical line at top #2.",
                  "TopX_1", "TopX_2"},
                 {H - R - 1, "ERROR: Unable to find vertical line at bottom #1.",
                  "ERROR: Unable to find vertical line at bottom #2.", "BottomX_1", "BottomX_2"}};
    for (End& end : ends) {
        int column = -1;
        // The bottom row must lie below the top one: the slope divides by it.
        const bool usable = R > 0 && end.row < H && (&end == &ends[0] || end.row >= 1);
        if (!usable || !pic.FindVerticalLineAtPixelRow(end.row, 0, R / 5, kDark, 0, column)) {
            Log_Msg(end.first);
            return Code(kErrorStopStartFailed);
        }
        Log_Msg_Int(end.name1, column);
        // The centre is sought close to the column just found: at 600 dpi, 24 pixels to either
        // side.
        if (!pic.FindCenterOfVerticalLine(end.row, column - R / 25, column + R / 25, kDark, 0, -1, -1, end.centre)) {
            Log_Msg(end.second);
            return Code(kErrorStopStartFailed);
        }
        Log_Msg_Int(end.name2, column);
    }
    const double rb = ends[1].row;
    slope = (ends[1].centre - ends[0].centre) / rb;
    const double resolution = pic.GetResolution();
    // The window starts 21 mm left of the line and is 17 mm wide, so it ends 4 mm before the line
    // and leaves it out. At 600 dpi that is about 496 pixels to the left and a width of 402.
    offset = ends[0].centre - resolution * 21.0 / 25.4;
    windowWidth = Round(resolution * 17.0 / 25.4);
    return 0;
}

// Compares the slanted lines of neighbouring rows. A line that moves one pixel to the left per row
// gives a deviation of 0, a repeated row gives +1 and a skipped row -1. A failed reference search
// returns before anything is added to m_Deviations.
int CStopStart_InScan_Test::MeasureSlantedLines()
{
    CPicture& pic = m_Picture;
    const int W = pic.m_iWidth;
    const int H = pic.m_Buffer != nullptr ? pic.m_iHeight : 0;
    const int R = pic.m_iResolution;
    int c0 = W / 2 - R / 2;
    int e0 = W / 2 + R / 2;
    bool reference = false;
    double slope = 0, offset = 0;
    int windowWidth = 0;
    // Mode 1 forces the reference line, -1 leaves it to the scanner family, and other values use
    // the fixed window in the middle.
    const bool useReference =
        m_iReferenceMode == 1 || (m_iReferenceMode == -1 && m_ptrScanner != nullptr && m_ptrScanner->IsFamilyGroup2());
    if (useReference) {
        if (const int r = FindReferenceLine(slope, offset, windowWidth); r != 0)
            return r;
        reference = true;
    }
    // Moves the window left as a whole, keeping its width; only then is the left end cut at 0.
    // With W = 500 and R = 600, -50 to 550 becomes -101 to 499 and then 0 to 499.
    if (e0 >= W) {
        c0 -= e0 - (W - 1);
        e0 = W - 1;
    }
    c0 = std::max(c0, 0);
    // Placeholders for rows 0 and 1, which are not measured, so that an index into m_Deviations is
    // the row number.
    m_Deviations.push_back(0.0);
    m_Deviations.push_back(0.0);
    if (H < 3 || W < 1 || R < 1)
        return 0;
    const int lineWindow = 3 * R / 25;
    for (int i = 2; i < H; ++i) {
        int c = c0, e = e0;
        double g = kNoDeviation;
        bool inside = true;
        if (reference) {
            c = Round(i * slope + offset);
            e = c + windowWidth;
            // A window is cut to the picture; one wholly outside it gives no value.
            inside = e >= 0 && c <= W - 1;
            c = std::max(c, 0);
            e = std::min(e, W - 1);
        }
        std::vector<std::pair<double, double>> pairs;
        if (inside) {
            // Skips a line that the left edge of the window cuts through; its centre would be
            // wrong.
            while (c < e && pic.GetAverageGray(c, i, 1, 1) < kDark)
                ++c;
            if (c < e) {
                while (e - c >= lineWindow) {
                    double x1 = 0, x0 = 0;
                    if (!pic.FindCenterOfVerticalLine(i, c, e, kDark, 0, 100, 5, x1))
                        break;
                    // The search in the row above starts R / 50 left of the centre just found, 12
                    // pixels at 600 dpi, so that it meets the same line.
                    if (!pic.FindCenterOfVerticalLine(i - 1, static_cast<int>(x1) - R / 50, e, kDark, 0, 100, 5, x0))
                        break;
                    pairs.emplace_back(x1, x0);
                    // Goes on beyond this line, by 24 pixels at 600 dpi, so that it is not found
                    // twice.
                    c = static_cast<int>(x1) + R / 25;
                }
                double sum = 0;
                int n = 0;
                for (const auto& [x1, x0] : pairs) {
                    // From x0 = 500 to x1 = 499 the result is 0. Differences of R / 20 or more, 30
                    // pixels at 600 dpi, are dropped as centres of two different lines.
                    const double d = x1 - x0 + 1.0;
                    if (std::fabs(d) < R / 20.0) {
                        sum += d;
                        ++n;
                    }
                }
                // Without an accepted pair the row keeps kNoDeviation.
                if (n > 0)
                    g = sum / n;
                if (m_iLogLevel >= 2) {
                    char value[64];
                    std::snprintf(value, sizeof value, "%.1f", g);
                    std::ostringstream text;
                    text << i << "\t" << value;
                    if (pairs.empty())
                        text << "\tNo slanted lines found";
                    for (const auto& [x1, x0] : pairs)
                        text << "\t(" << x0 << ";" << x1 << ")";
                    Log_Msg(text.str());
                }
            }
        }
        // Added for rows without a value as well, which keeps index and row in step.
        m_Deviations.push_back(g);
    }
    return 0;
}
