// The gray test's picture analysis: the black and gray areas of a scanned
// strip, the stitch wires of its overlap, the measuring windows beside them
// and the mean colours there.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "GrayTestLog.h"
#include "Sharedstate/Logger.h"
#include "colourstitchlens/GrayTest.h"
#include "scanner/CScanner.h"

using graytest::Left;
using graytest::Log;
using graytest::LogF;
using graytest::Right;

namespace {

// Finds the gray test's areas and stitch wires in a scanned strip and stores mean colours per
// stitch area. AnalyzePicture takes its thresholds from the white at the strip's top, or hands
// over to AnalyzePicture_Only_Gray_1 while calibrating, which takes them from the brightest pixels
// and from a strip near the bottom. Both then run in the same order: black area, wires 25 rows
// below it, three gray areas, measuring windows beside the wires, means into the current results.
// Each step needs the rows found by the one before, with -1 meaning not found. The searches read
// row sums shared through t_rows, while the later steps filter and draw in the picture itself.
constexpr int kError = QLN_GRAY_TEST_ERROR_ANALYSIS;
constexpr double kDustTolerance = 2.5;

// A missing scanner counts as not type 7 or 8, so the wire search and the wire profile check then
// run as for the other types.
bool Type78(CScanner* s) { return s && s->IsType7Or8(); }

// The channel sums of every row of a gray or RGB picture, added up once, so
// that the level of any band of whole rows costs two look-ups instead of a
// pass over the band.
class RowSums {
public:
    explicit RowSums(const CPicture& pic) : m_pic(pic) {}

    // The level of rows first..last (clipped to the picture) over all
    // columns: the integer part of the gray mean, or of the sum of the three
    // channel means divided by 3 in integers; -1 when no row is left.
    int Level(int first, int last)
    {
        // The sums are taken at the first call, not in the constructor, and stay as they were
        // then. Dots written into the picture later, such as those of the marked seek row, do not
        // change any level read afterwards.
        Build();
        first = std::max(first, 0);
        last = std::min(last, m_pic.m_iHeight - 1);
        if (first > last || m_pic.m_iWidth <= 0)
            return -1;
        const double n = static_cast<double>(m_pic.m_iWidth) * (last - first + 1);
        if (m_channels == 1)
            return static_cast<int>(static_cast<double>(Sum(0, first, last)) / n);
        const double r = static_cast<double>(Sum(0, first, last)) / n;
        const double g = static_cast<double>(Sum(1, first, last)) / n;
        const double b = static_cast<double>(Sum(2, first, last)) / n;
        // The cast binds before the division: means of 100.5, 100.5 and 100.9 add up to 301.9,
        // which becomes 301 and then 100.
        return static_cast<int>(r + g + b) / 3;
    }

private:
    uint64_t Sum(int channel, int first, int last) const
    {
        // Entry y of the table holds the totals of the rows above row y, so rows 2..4 are entry 5
        // minus entry 2. Callers must have run Build and clipped the rows first, since nothing is
        // checked here.
        return m_prefix[static_cast<size_t>(last + 1) * 3 + channel] - m_prefix[static_cast<size_t>(first) * 3 + channel];
    }
    void Build()
    {
        if (m_built)
            return;
        m_built = true;
        m_channels = m_pic.IsRGB() ? 3 : 1;
        const int h = std::max(0, m_pic.m_iHeight);
        const size_t rowBytes = static_cast<size_t>(std::max(0, m_pic.m_iWidth)) * m_channels;
        // One entry more than there are rows: entry 0 stays zero, so a band starting at row 0
        // needs no special case. Three slots are kept per row for gray pictures too, where slots 1
        // and 2 stay 0.
        m_prefix.assign((static_cast<size_t>(h) + 1) * 3, 0);
        for (int y = 0; y < h; ++y) {
            // Rows are taken as packed, width times channels bytes with no padding between them.
            const uint8_t* p = m_pic.m_Buffer + static_cast<size_t>(y) * rowBytes;
            uint64_t s[3] = {0, 0, 0};
            if (m_channels == 1) {
                for (size_t x = 0; x < rowBytes; ++x)
                    s[0] += p[x];
            } else {
                for (size_t x = 0; x < rowBytes; x += 3) {
                    s[0] += p[x];
                    s[1] += p[x + 1];
                    s[2] += p[x + 2];
                }
            }
            for (int c = 0; c < 3; ++c)
                m_prefix[static_cast<size_t>(y + 1) * 3 + c] = m_prefix[static_cast<size_t>(y) * 3 + c] + s[c];
        }
    }

    const CPicture& m_pic;
    bool m_built = false;
    int m_channels = 1;
    std::vector<uint64_t> m_prefix;
};

// The row sums of the picture under analysis; rebuilt for every analysis
// (the picture changes between them).
thread_local RowSums* t_rows = nullptr;

// Publishes row sums for the calling thread while an analysis runs and puts the previous pointer
// back on every way out, so scopes may nest. It cannot be copied because t_rows points at the
// member inside it. The picture is held by reference and must outlive the scope.
class RowSumsScope {
public:
    explicit RowSumsScope(const CPicture& pic) : m_rows(pic), m_previous(t_rows) { t_rows = &m_rows; }
    ~RowSumsScope() { t_rows = m_previous; }
    RowSumsScope(const RowSumsScope&) = delete;
    RowSumsScope& operator=(const RowSumsScope&) = delete;

private:
    RowSums m_rows;
    RowSums* m_previous;
};

int BandLevel(const CPicture& pic, int first, int last)
{
    // With a scope active its sums answer and `pic` is not looked at, so the caller must pass the
    // picture the scope was made for. Without a scope the whole picture is added up for this one
    // band.
    if (t_rows)
        return t_rows->Level(first, last);
    RowSums rows(pic);
    return rows.Level(first, last);
}

// A picture the analysis can work on: gray or RGB, whole, with a resolution.
bool Analysable(const CPicture& pic)
{
    return (pic.IsGray() || pic.IsRGB()) && pic.HoldsPicture() && pic.m_iResolution > 0 && pic.m_iWidth > 0 &&
           pic.m_iHeight > 0;
}

// The dotted row above the seek row: the first 100 bytes of that row (at
// most the row's own bytes) alternate 255 and 0.
void MarkSeekRow(CPicture& pic, int seekRow)
{
    if (seekRow <= 0 || seekRow >= pic.m_iHeight)
        return;
    const size_t rowBytes = static_cast<size_t>(pic.m_iWidth) * pic.GetBytesPerPixel();
    // The dots go into the row above the seek row, so the rows the wire search reads from the seek
    // row on keep their scanned values. The alternation is by byte, so in an RGB picture it runs
    // across the channels.
    uint8_t* row = pic.m_Buffer + static_cast<size_t>(seekRow - 1) * rowBytes;
    const size_t n = std::min<size_t>(100, rowBytes);
    for (size_t i = 0; i < n; ++i)
        row[i] = (i & 1) ? 0 : 255;
}

// The black area's ends checked, then the stitch wires searched 25 rows
// below it (the seek row marked in the picture).
bool WiresBelowBlackArea(CGrayTest& t, int k, int blackStart, int blackEnd, double& left, double& right)
{
    // FindArea reports a missing area through -1 and not through its return value, so this is
    // where a strip without a complete black area is stopped.
    if (blackStart < 0) {
        LogF(t, "Error : iBlackAreaStart = %d", blackStart);
        t.m_iError = kError;
        return false;
    }
    if (blackEnd < 0) {
        LogF(t, "Error : iBlackAreaEnd = %d", blackEnd);
        t.m_iError = kError;
        return false;
    }
    const int seekRow = blackEnd + 25;
    LogF(t, "iSeekRow = %d", seekRow);
    MarkSeekRow(t.m_Pic, seekRow);
    // FindStitchLines has already set m_iError when it fails, so a missing wire keeps its own
    // error code and is not turned into kError.
    if (!t.FindStitchLines(left, right, k, seekRow)) {
        Log("Error: Failed to find stitch wires.");
        return false;
    }
    LogF(t, "dStitchLineLeft = %6.2f\ndStitchLineRight = %6.2f\niStitchArea = %d", left, right, k);
    return true;
}

// The three gray areas below the black area, each searched from the end of
// the one above: areas 1 and 2 at `threshold` (not found: the error logged
// with the row searched from), area 3 only when area 2 was found, its
// threshold rising by 5 until it is found or reaches 255. `afterSecond` runs
// between the second and the third search.
bool FindGrayAreas(CGrayTest& t, int blackEnd, int threshold, int (&starts)[3], int (&ends)[3],
                   const std::function<void(int start, int end)>& afterSecond)
{
    for (int n = 0; n < 3; ++n)
        starts[n] = ends[n] = -1;
    // FindArea returns false just for a start row of 0 or less. If area 1 has no end, ends[0]
    // stays -1 and it is the search for area 2 that fails. If area 2 is missing, the function
    // still returns true with -1 in its entries and area 3 is left out.
    if (!t.FindArea(blackEnd, starts[0], ends[0], threshold, 10)) {
        LogF(t, "Error : iBlackAreaEnd = %d", blackEnd);
        t.m_iError = kError;
        return false;
    }
    LogF(t, "Found : iGrayArea_1_Start = %d", starts[0]);
    LogF(t, "Found : iGrayArea_1_End = %d", ends[0]);
    if (!t.FindArea(ends[0], starts[1], ends[1], threshold, 10)) {
        LogF(t, "Error : iGrayArea_1_End = %d", ends[0]);
        t.m_iError = kError;
        return false;
    }
    LogF(t, "Found : iGrayArea_2_Start = %d", starts[1]);
    LogF(t, "Found : iGrayArea_2_End = %d", ends[1]);
    // Called even when area 2 was not found, so the callback has to cope with -1 for the start and
    // the end.
    if (afterSecond)
        afterSecond(starts[1], ends[1]);
    if (starts[1] >= 1 && ends[1] >= 1) {
        // A threshold of 192 is tried as 192, 197 and so on up to 252; the next step, 257, ends
        // the loop with area 3 still at -1. Raising the threshold lets a lighter area count as
        // darker than its surroundings.
        for (int t3 = threshold; t3 < 255;) {
            t.FindArea(ends[1], starts[2], ends[2], t3, 10);
            if (starts[2] < 0 || ends[2] < 0)
                t3 += 5;
            // A found start stops the retries even if the end is still -1. Both analyses measure
            // an area only when its start and end are above 0, so such an area is skipped there.
            if (starts[2] >= 0)
                break;
        }
        LogF(t, "Found : iGrayArea_3_Start = %d", starts[2]);
        LogF(t, "Found : iGrayArea_3_End = %d", ends[2]);
    }
    return true;
}

}  // namespace

// Slides a band of rows down the picture: the first band darker than the threshold gives
// areaStart, and the first later one brighter than it gives areaEnd, both as the band's middle
// row. A level equal to the threshold does neither. Callers must pass both rows as -1, because an
// areaStart of 0 or more makes the search look for the end at once. Reaching the bottom still
// returns true and leaves what was not found untouched.
bool CGrayTest::FindArea(int start, int& areaStart, int& areaEnd, int threshold, int band)
{
    if (start <= 0) {
        LogF(*this, "Error : iLastEnd = %d", start);
        return false;
    }
    const int res = m_Pic.m_iResolution;
    band = std::max(band, 0);
    // The search begins a twelfth of an inch below the start, clear of the edge where the previous
    // area ended. At 300 dpi and start 100 the first band is rows 125..135 and its middle row is
    // 130.
    int64_t row = static_cast<int64_t>(start) + res / 12;
    while (row < static_cast<int64_t>(m_Pic.m_iHeight) - band - 2) {
        const int r = static_cast<int>(row);
        const int m = BandLevel(m_Pic, r, r + band);
        const int centre = r + band / 2;
        if (areaStart < 0) {
            if (m < threshold) {
                areaStart = centre;
                LogF(*this, "iAreaStart = %d", areaStart);
                // Half an inch is skipped once the start is found, so uneven rows at the area's
                // upper edge are not taken for its end. An area shorter than that has its end
                // looked for below it.
                row += res / 2;
            }
        } else if (m > threshold) {
            areaEnd = centre;
            LogF(*this, "iAreaEnd = %d", areaEnd);
            break;
        }
        row += 1;
    }
    return true;
}

bool CGrayTest::FindStitchLines(double& left, double& right, int k, int row)
{
    // Types 7 and 8 get fixed positions a sixth of an inch either side of the camera edge, for
    // example 50 pixels at 300 dpi. Nothing is searched, and m_iError keeps its value.
    if (Type78(m_pScanner)) {
        const int c = m_Pic.PixCameras(k);
        left = c - m_Pic.m_iResolution / 6;
        right = c + m_Pic.m_iResolution / 6;
        return true;
    }
    bool ok = false;
    if (m_Pic.IsRGB()) {
        // The wire search's rule for RGB pictures takes the camera's byte
        // count for columns, which lie beyond a strip of two half cameras:
        // the wires are searched in the green channel of the rows the gray
        // rule looks at (the seek row and the nine below it).
        left = right = -1;
        const int h = m_Pic.m_iHeight;
        // A negative row counts from the bottom of the picture, -10 being the tenth row from the
        // end.
        const int first = row < 0 ? row + h : row;
        if (first >= 0 && first < h) {
            const int rows = std::min(10, h - first);
            CPicture band;
            if (band.CreateFilled(std::max(1, m_Pic.m_iResolution), m_Pic.m_iWidth, rows, PIC_GRAY, 0, 0, 0)) {
                for (int y = 0; y < rows; ++y) {
                    // The added 1 selects the second byte of each pixel, which is green.
                    const uint8_t* from = m_Pic.m_Buffer + (static_cast<size_t>(first + y) * m_Pic.m_iWidth) * 3 + 1;
                    uint8_t* to = band.m_Buffer + static_cast<size_t>(y) * m_Pic.m_iWidth;
                    for (int x = 0; x < m_Pic.m_iWidth; ++x)
                        to[x] = from[3 * static_cast<size_t>(x)];
                }
                // The copy needs the same camera edges as the strip, since the wire pair is looked
                // up by camera index k. The seek row is row 0 of the copy.
                for (int c = 0; c < 8; ++c)
                    band.SetCameraPixels(c, m_Pic.PixCameras(c));
                ok = band.FindStitchLinePair(k, 0, left, right);
            }
        }
    } else {
        ok = m_Pic.FindStitchLinePair(k, row, left, right);
    }
    // Success clears an earlier error as well, so m_iError reflects this search afterwards.
    m_iError = ok ? QLN_GRAY_TEST_NO_ERROR : QLN_GRAY_TEST_ERROR_CAN_T_FIND_STITCH_LINES;
    if (left < 0)
        LogF(*this, "Could not find stitch line camera %c%c left", Left(k), Right(k));
    if (right < 0)
        LogF(*this, "Could not find stitch line camera %c%c Right", Left(k), Right(k));
    return ok;
}

// Puts one window outside each wire, shifted by half the area's stitch value. With wires at 100
// and 200 and a value of 5, h is 2, the right centre is 226 less 1 for the odd value, so 225, and
// the left centre is 72. The distances are 25 and 28, which gives a width of 30. `round` rounds
// the wire positions half up instead of cutting them off.
void CGrayTest::PlaceMeasuringWindows(int k, double left, double right, bool round, int& leftCentre,
                                      int& rightCentre, int& width)
{
    int S[7] = {0, 0, 0, 0, 0, 0, 0};
    const bool type78 = Type78(m_pScanner);
    if (m_pScanner) {
        // With four cameras or fewer just the first three stitch values are filled; the others
        // stay 0, as they all do without a scanner.
        if (m_pScanner->GetCameraCount() > 4)
            m_pScanner->GetStitchValues(S);
        else
            m_pScanner->GetStitchValues3(S[0], S[1], S[2]);
    }
    int M = 25;
    if (type78) {
        // The positions for types 7 and 8 are already set off from the camera edge, so neither the
        // margin of 25 nor the stitch value is added to them.
        M = 0;
        if (k >= 0 && k < 7)
            S[k] = 0;
    }
    const int L = static_cast<int>(round ? left + 0.5 : left);
    const int R = static_cast<int>(round ? right + 0.5 : right);
    const int s = k >= 0 && k < 7 ? S[k] : 0;
    const int h = s / 2;
    rightCentre = R + h + M - 1;
    // The division by 2 drops the odd unit towards zero, and the right centre alone is corrected
    // for it: one column left for a positive value, one right for a negative one.
    if (s % 2 != 0)
        rightCentre += s > 0 ? -1 : 1;
    leftCentre = L - h - M - 1;
    const int dl = L - leftCentre;
    const int dr = rightCentre - R;
    // Taking 20 off leaves 10 columns between the nearer window and its wire: a centre at 225 with
    // a width of 30 begins at 210 for a wire at 200. A strongly negative stitch value can bring
    // the centre too close; a value of -30 gives 2 * 9 - 20 = -2, and 50 is used instead.
    width = 2 * std::min(dl, dr) - 20;
    if (width <= 0 || type78)
        width = 50;
    LogF(*this, "iLeftCenter = %d", leftCentre);
    LogF(*this, "iRightCenter = %d", rightCentre);
    LogF(*this, "iMeasureAreaWidth = %d", width);
}

// Averages the left and the right window of one area and stores the means at index k of the given
// rows. A null row or a k out of range is still measured and logged, but not stored. A window that
// cannot be averaged is logged and leaves its entry as it was; the return value is true either
// way.
bool CGrayTest::ExtractColorFromPicture(const char* name, int top, int bottom, AreaColorValues* leftRow,
                                        AreaColorValues* rightRow, int k, int leftCentre, int rightCentre, int width)
{
    Log("ExtractColorFromPicture");
    Log(name);
    // A tenth of the height is cut off at both ends to keep the area's blurred borders out of the
    // mean: rows 500..700 are measured as 520..680.
    const int t = (bottom - top) / 10;
    const int wTop = top + t;
    const int wBottom = bottom - t;
    const int half = width / 2;
    const bool type78 = Type78(m_pScanner);
    const bool inRange = k >= 0 && k < GrayTestModeResults::kStitchAreas;
    for (int side = 0; side < 2; ++side) {
        const int centre = side == 0 ? leftCentre : rightCentre;
        const int l = centre - half;
        const int r = centre + half;
        const char* sideName = side == 0 ? "Left" : "Right";
        LogF(*this, "%s %s top = %d left = %d right = %d bottom = %d 1/10 = %d", name, sideName, wTop, l, r, wBottom,
             t);
        if (type78) {
            Log_Msg_Double(side == 0 ? "Dust Removal (Left)Limit" : "Dust Removal (Right) Limit", kDustTolerance);
            const int d = m_Pic.m_iResolution / 100;
            // The filter runs over a margin of 2 * d columns on each side of the window. At 300
            // dpi d is 3, so columns 174..224 are filtered as 168..230. It has to run before the
            // averaging, which reads the filtered pixels.
            const int x0 = std::max(0, l - 2 * d);
            int n = r - l + 1 + 4 * d;
            if (x0 + n >= m_Pic.m_iWidth)
                n = m_Pic.m_iWidth - x0 - 1;
            m_Pic.FilterOutlierPixels(kDustTolerance, d, x0, wTop, n, wBottom - wTop + 1);
            Log("Dust Removal Done");
        }
        AreaColorValues* dest = side == 0 ? leftRow : rightRow;
        bool ok = false;
        if (m_Pic.IsRGB()) {
            double red, green, blue;
            ok = m_Pic.GetAreaAverage(wTop, l, r, wBottom, red, green, blue);
            if (ok) {
                if (dest && inRange) {
                    dest[k].red = red;
                    dest[k].green = green;
                    dest[k].blue = blue;
                }
                LogF(*this, "%s %s Red %6.2f Green  %6.2f Blue  %6.2f", name, sideName, red, green, blue);
            }
        } else {
            double gray;
            ok = m_Pic.IsGray() && m_Pic.GetAreaAverage(wTop, l, r, wBottom, gray);
            if (ok) {
                if (dest && inRange)
                    dest[k].gray = gray;
                LogF(*this, "%s %s Gray %6.2f", name, sideName, gray);
            }
        }
        if (ok)
            m_Pic.DrawDottedRectangle(wTop, l, r, wBottom);
        else
            Log("m_Pic.GetAreaAverage() failed");
    }
    return true;
}

// Logs the mean level of each column around a wire and warns where one is much brighter than the
// first columns of the profile. It writes to the log alone: results, picture and m_iError stay
// unchanged. A bottom row of 0 or less, as for an area without an end, makes it return at once.
void CGrayTest::CheckStitchWireProfile(int k, int x, int side, int top, int bottom)
{
    if (Type78(m_pScanner) || bottom <= 0 || !Analysable(m_Pic))
        return;
    constexpr int kEntries = 40;
    // The profile covers x - 20 up to x + 19. Entry 0 is the first column inside the picture, so
    // for x = 10 entries 0..29 are columns 0..29 and the last ten stay -1.
    const int first = std::max(0, x - 20);
    const int end = x + 20 > m_Pic.m_iWidth ? m_Pic.m_iWidth - 1 : x + 20;
    const int rowTop = std::max(0, top);
    const int rowBottom = std::min(bottom, m_Pic.m_iHeight - 1);
    const bool rgb = m_Pic.IsRGB();
    const int channels = rgb ? 3 : 1;
    // Columns not measured (a wire near the picture's edge) stay -1.
    int profile[kEntries][3];
    for (auto& entry : profile)
        entry[0] = entry[1] = entry[2] = -1;
    for (int col = first; col < end && col - first < kEntries; ++col) {
        double r, g, b;
        if (!m_Pic.GetAreaAverage(rowTop, col, col, rowBottom, r, g, b))
            continue;
        int* entry = profile[col - first];
        entry[0] = static_cast<int>(r);
        entry[1] = static_cast<int>(g);
        entry[2] = static_cast<int>(b);
    }
    const char* sideName = side == 0 ? "Left" : "Right";
    for (int i = 0; i < kEntries; ++i) {
        if (rgb)
            LogF(*this, "StitchWireArea %c%c %s %d %4d %4d %4d", Left(k), Right(k), sideName, i, profile[i][0],
                 profile[i][1], profile[i][2]);
        else
            LogF(*this, "StitchWireArea %c%c %s %d %4d", Left(k), Right(k), sideName, i, profile[i][0]);
    }
    static const char* const kChannel[3] = {"Red", "Green", "Blue"};
    for (int c = 0; c < channels; ++c) {
        int sum = 0, count = 0;
        for (int i = 0; i < 6; ++i)
            if (profile[i][c] >= 0) {
                sum += profile[i][c];
                ++count;
            }
        if (count == 0)
            continue;
        // The reference is the mean of those of the first six entries that were measured. With a
        // reference of 100 a column at 131 is reported and one at 130 is not.
        const int reference = sum / count;
        for (int i = 0; i < kEntries; ++i)
            if (profile[i][c] >= 0 && profile[i][c] > reference + 30)
                LogF(*this, "LPF Displacement Warning StitchWireArea %c%c %s %d %s %4d", Left(k), Right(k), sideName,
                     i, rgb ? kChannel[c] : "Gray", profile[i][c]);
    }
}

bool CGrayTest::AnalyzePicture(int k)
{
    Log("CGrayTest::AnalyzePicture");
    if (m_bCalibrate)
        return AnalyzePicture_Only_Gray_1(k);

    if (!Analysable(m_Pic) || !CurrentResults()) {
        Log("Error : no picture to analyse");
        m_iError = kError;
        return false;
    }
    RowSumsScope rows(m_Pic);
    const int res = m_Pic.m_iResolution;
    const bool rgb = m_Pic.IsRGB();
    double r, g, b;
    m_Pic.GetAreaAverage(10, 10, 100, 100, r, g, b);
    // For RGB this is the sum of three channels, hence the different divisors below. White at 240
    // gives a black threshold of 160 either way: 1440 / 9 from a sum of 720, or 480 / 3 in gray.
    const double ref = rgb ? r + g + b : r;
    const int blackThreshold = rgb ? (2 * static_cast<int>(ref)) / 9 : (2 * static_cast<int>(ref)) / 3;

    int blackStart = -1, blackEnd = -1;
    if (!FindArea(100, blackStart, blackEnd, blackThreshold, 10)) {
        Log("Error : Can't find iBlackArea/Start/End");
        m_iError = kError;
        return false;
    }
    LogF(*this, "Found : iBlackAreaStart = %d", blackStart);
    LogF(*this, "Found : iBlackAreaEnd = %d", blackEnd);
    double left = -1, right = -1;
    if (!WiresBelowBlackArea(*this, k, blackStart, blackEnd, left, right))
        return false;

    // Four fifths of the white level in both picture kinds, 192 for a white of 240.
    const int T = static_cast<int>(rgb ? 0.8 * ref / 3 : 0.8 * ref);
    int starts[3], ends[3];
    if (!FindGrayAreas(*this, blackEnd, T, starts, ends, {}))
        return false;

    int leftCentre = 0, rightCentre = 0, width = 0;
    PlaceMeasuringWindows(k, left, right, false, leftCentre, rightCentre, width);
    // The windows are placed once from the wires and serve every area of the strip; just the rows
    // change from call to call.
    if (blackStart > 0 && blackEnd > 0) {
        ExtractColorFromPicture("WhiteArea", 20, blackStart - res / 2, Row(0, GRAY_TEST_AREA_WHITE),
                                Row(1, GRAY_TEST_AREA_WHITE), k, leftCentre, rightCentre, width);
        ExtractColorFromPicture("BlackArea", blackStart, blackEnd, Row(0, GRAY_TEST_AREA_BLACK),
                                Row(1, GRAY_TEST_AREA_BLACK), k, leftCentre, rightCentre, width);
    }
    static const char* const kNames[3] = {"Gray 1 Area", "Gray 2 Area", "Gray 3 Area"};
    for (int n = 0; n < 3; ++n)
        if (starts[n] > 0 && ends[n] > 0)
            ExtractColorFromPicture(kNames[n], starts[n], ends[n], Row(0, GRAY_TEST_AREA_GRAY_1 + n),
                                    Row(1, GRAY_TEST_AREA_GRAY_1 + n), k, leftCentre, rightCentre, width);
    LogAreaDiff("White Area", Row(0, GRAY_TEST_AREA_WHITE), Row(1, GRAY_TEST_AREA_WHITE), k);
    LogAreaDiff("Black Area", Row(0, GRAY_TEST_AREA_BLACK), Row(1, GRAY_TEST_AREA_BLACK), k);
    for (int n = 0; n < 3; ++n)
        LogAreaDiff(kNames[n], Row(0, GRAY_TEST_AREA_GRAY_1 + n), Row(1, GRAY_TEST_AREA_GRAY_1 + n), k);
    return true;
}

bool CGrayTest::AnalyzePicture_Only_Gray_1(int k)
{
    Log("CGrayTest::AnalyzePicture_Only_Gray_1");
    if (!Analysable(m_Pic) || !CurrentResults()) {
        Log("Error : no picture to analyse");
        m_iError = kError;
        return false;
    }
    RowSumsScope rows(m_Pic);
    const int res = m_Pic.m_iResolution;
    const int width = m_Pic.m_iWidth;
    const int height = m_Pic.m_iHeight;
    const bool rgb = m_Pic.IsRGB();

    // W, the level of the brightest pixels, sets the gray threshold further down, while P, from a
    // strip near the bottom, separates black from white.
    int W = 0;
    if (rgb) {
        double r, g, b;
        m_Pic.GetBrightestMeansRGB(5, 0, 0, width - 1, height - 1, r, g, b);
        W = static_cast<int>(r + g + b) / 3;
    } else {
        double mean;
        m_Pic.GetMeanOfBrightest(5, 0, 0, width - 1, height - 1, mean);
        W = static_cast<int>(mean);
    }

    const int iLeft = m_Pic.PixCameras(k) - 10;
    // A camera edge beyond the picture is no edge of this strip either.
    if (iLeft < 0 || iLeft >= width) {
        LogF(*this, "Error : iLeft = %d", iLeft);
        m_iError = kError;
        return false;
    }
    int white = -1, black = -1;
    // The mask keeps the low byte, so P lies in 0..255 whatever the call returns.
    const int P = m_Pic.GetBlackWhiteThreshold(iLeft / 2, iLeft, height - 10, height - 1, 1, 10, rgb ? 1 : 0, white,
                                               black) &
                  0xFF;
    if (rgb) {
        LogF(*this, "RGB iGrayHigh  = %d  iGrayLow = %d", white, black);
        LogF(*this, "RGB iGrayPivot = %d", P);
    } else {
        LogF(*this, "Gray iGrayPivot = %d", P);
    }

    int blackStart = -1, blackEnd = -1;
    // At least 1, since a resolution below 25 would otherwise give a step of 0 and the loop would
    // not advance.
    const int step = std::max(1, res / 25);
    for (int c = 100; c < height; c += step) {
        const int m = BandLevel(m_Pic, c, c + 10);
        if (blackStart < 0) {
            if (m < P) {
                blackStart = c + 5;
                LogF(*this, "iBlackAreaStart = %d", blackStart);
            }
        } else if (m > (2 * P) / 3) {
            blackEnd = c + 5;
            LogF(*this, "iBlackAreaEnd = %d", blackEnd);
            break;
        }
    }
    double left = -1, right = -1;
    if (!WiresBelowBlackArea(*this, k, blackStart, blackEnd, left, right))
        return false;

    // Seven tenths of the brightest level, cut to an integer: 235 gives 164.
    const int T = static_cast<int>(W * 0.7);
    int starts[3], ends[3];
    // The stitch wires' profiles through gray area 2, before area 3 is sought.
    const auto checkWires = [&](int g2s, int g2e) {
        if (g2s >= 1) {
            CheckStitchWireProfile(k, static_cast<int>(left), 0, g2s, g2e);
            CheckStitchWireProfile(k, static_cast<int>(right), 1, g2s, g2e);
        }
    };
    if (!FindGrayAreas(*this, blackEnd, T, starts, ends, checkWires))
        return false;

    int leftCentre = 0, rightCentre = 0, windowWidth = 0;
    PlaceMeasuringWindows(k, left, right, true, leftCentre, rightCentre, windowWidth);
    static const char* const kNames[3] = {"Gray 1 Area", "Gray 2 Area", "Gray 3 Area"};
    for (int n = 0; n < 3; ++n)
        if (starts[n] > 0 && ends[n] > 0)
            ExtractColorFromPicture(kNames[n], starts[n], ends[n], Row(0, GRAY_TEST_AREA_GRAY_1 + n),
                                    Row(1, GRAY_TEST_AREA_GRAY_1 + n), k, leftCentre, rightCentre, windowWidth);
    for (int n = 0; n < 3; ++n)
        LogAreaDiff(kNames[n], Row(0, GRAY_TEST_AREA_GRAY_1 + n), Row(1, GRAY_TEST_AREA_GRAY_1 + n), k);
    return true;
}
