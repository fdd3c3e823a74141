/*
 * Cuts a front and a rear strip out of each scanned RGB picture, looks for two dark lines per
 * colour in each strip line, and turns the distance between them into signed offsets, tilt, bow
 * and limit verdicts. AnalysePicture drives the live path: AddLines fills the strips,
 * SetSearchLimits and NormalizeLines prepare them, FindLineEdges stores edges, and CalcLineCentres
 * turns edges into offsets. Each step reads members the step before it left behind, so their order
 * is fixed. Scanners of generation 10 and up take a separate search and evaluation, and use the
 * two offset sets the other way round. Arrays grow but do not shrink between pictures, so loops
 * are bounded by the lines the strips hold now.
 */
#include "camera/SidetrimCCD.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "cis/FitLine.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/CScanner.h"

namespace {

// These values are both the byte position within a pixel and the index into the per-colour arrays,
// so they have to stay 0, 1 and 2.
constexpr int kRed = 0;
constexpr int kGreen = 1;
constexpr int kBlue = 2;
// The level of the older scanners' edge searches; brighter than 126 is bright.
constexpr double kOlderLevel = 127.0;
// Bytes are whole numbers, so "above 126" is the same test as reaching the 127.0 of the crossing
// searches.
constexpr int kOlderBright = 126;
// The level of the new scanners' line searches.
constexpr uint8_t kNewLevel = 107;

// Shared by all instances in the process; FindKPlateEdge sets it with an atomic exchange, so
// concurrent callers still log the range once.
std::atomic<bool> g_kPlateRangeLogged{false};

// One byte of an RGB strip; -1 outside its received lines.
int Sample(const CPicture& p, int x, int y, int c)
{
    if (!p.m_Buffer || x < 0 || y < 0 || x >= p.m_iWidth || y >= p.m_iHeight)
        return -1;
    // Widened to 64 bits before multiplying, so a large strip cannot overflow the byte position.
    const int64_t at = (static_cast<int64_t>(y) * p.m_iWidth + x) * 3 + c;
    // The height may count lines that have not fully arrived, so the byte is also checked against
    // what was received and what the buffer can take.
    if (at >= p.m_iReceived || at >= p.m_iLength)
        return -1;
    return p.m_Buffer[at];
}

// Lines of the strip whose bytes its buffer holds.
int32_t HeldLines(const CPicture& p)
{
    if (!p.m_Buffer || p.m_iWidth <= 0 || p.m_iHeight <= 0)
        return 0;
    const int64_t line = static_cast<int64_t>(p.m_iWidth) * 3;
    // The division drops a partly received line: a width of 100 and 950 received bytes give 950 /
    // 300 = 3 lines. Negative counters are raised to 0 first.
    const int64_t held = std::min<int64_t>(std::max(p.m_iReceived, 0), std::max(p.m_iLength, 0)) / line;
    return static_cast<int32_t>(std::min<int64_t>(p.m_iHeight, held));
}

// The sign is tested before the cast, because a negative index would turn into a huge size_t.
bool Inside(const std::vector<uint8_t>& v, int32_t i) { return i >= 0 && static_cast<size_t>(i) < v.size(); }

}  // namespace

// ---------------------------------------------------------------- CA2EdgeData

void CA2EdgeData::Alloc(int32_t lines)
{
    // A request that fits the present size keeps the arrays with their old values. m_iCount can
    // therefore exceed the current strip height, and callers reset each line before they write to
    // it.
    if (lines <= 0 || lines <= m_iCount)
        return;
    Free();
    const auto n = static_cast<size_t>(lines);
    // -1 stands for an edge that was not found; real positions start at 0. The 0 in m_DerivedFrom
    // is the reset value and also the index of red.
    m_dFirstLeft.assign(n, -1.0);
    m_dFirstRight.assign(n, -1.0);
    m_dSecondLeft.assign(n, -1.0);
    m_dSecondRight.assign(n, -1.0);
    m_ptrDataValid.assign(n, 0);
    m_DerivedFrom.assign(n, 0);
    m_Doubtful.assign(n, 0);
    m_dFirstCentre.assign(n, -1.0);
    m_dSecondCentre.assign(n, -1.0);
    m_iCount = lines;
}

void CA2EdgeData::Free()
{
    // Swapping with an empty temporary gives the memory back, which clear() would not do.
    for (auto* v : {&m_dFirstLeft, &m_dFirstRight, &m_dSecondLeft, &m_dSecondRight, &m_dFirstCentre, &m_dSecondCentre})
        std::vector<double>().swap(*v);
    for (auto* v : {&m_ptrDataValid, &m_DerivedFrom, &m_Doubtful})
        std::vector<uint8_t>().swap(*v);
    m_iCount = 0;
}

bool CA2EdgeData::IsWiderThan(int32_t line, double distance) const
{
    if (line < 0 || line >= m_iCount)
        return false;
    const auto i = static_cast<size_t>(line);
    // Measures the gap between the first line's right edge and the second line's left edge. If
    // neither was found, both are -1 and the gap is 0, which is not wider than any distance from 0
    // up.
    return std::fabs(m_dFirstRight[i] - m_dSecondLeft[i]) > distance;
}

void CA2EdgeData::ResetLine(int32_t line)
{
    if (line < 0 || line >= m_iCount)
        return;
    const auto i = static_cast<size_t>(line);
    // Needed at the start of each line's search, since Alloc leaves the edges of the previous
    // picture in place.
    m_dFirstLeft[i] = m_dFirstRight[i] = m_dSecondLeft[i] = m_dSecondRight[i] = -1.0;
    m_dFirstCentre[i] = m_dSecondCentre[i] = -1.0;
    m_ptrDataValid[i] = m_DerivedFrom[i] = m_Doubtful[i] = 0;
}

// ---------------------------------------------------------------- life cycle

CSidetrimCCD::CSidetrimCCD()
{
    // AnalysePicture adds one value per picture to each of these three averages; UpdateMeans reads
    // the two set averages.
    m_DifferenceAverage.Init(20);
    m_Set0BlueAverage.Init(20);
    m_Set1BlueAverage.Init(20);
}

CSidetrimCCD::~CSidetrimCCD()
{
    CloseRecordFile();
    ClosePlaybackFile();
    DeleteTempFiles();
    for (auto& d : m_A2_Data__Right)
        d.Free();
    for (auto& d : m_A2_Data__Left)
        d.Free();
    m_DifferenceAverage.Free();
    m_Set0BlueAverage.Free();
    m_Set1BlueAverage.Free();
}

// Lets the next FindKPlateEdge call log the range again.
void CSidetrimCCD::ResetKPlateRangeLogForTesting() { g_kPlateRangeLogged = false; }

// Without a scanner the answer is false, so everything falls back to the older search and the
// older set order.
bool CSidetrimCCD::IsNewScanner() const { return m_pScanner && m_pScanner->GetGeneration() >= 10; }

int CSidetrimCCD::SetOfSide(int side) const
{
    // The mapping flips with the generation: new scanners keep the rear strip in set 0, older ones
    // the front strip. A set number alone does not tell which strip it belongs to, so code that
    // starts from a side has to ask here.
    if (IsNewScanner())
        return side == kRear ? 0 : 1;
    return side == kFront ? 0 : 1;
}

// ---------------------------------------------------------------- live analysis

int32_t CSidetrimCCD::AnalysePicture(CContScan& scan)
{
    CPicture& pic = scan.m_Pic;
    if (!pic.m_Buffer || pic.m_iReceived <= 0)
        return 0;
    pic.CalcHeight();
    // A height of 0 makes AddLines restart the strips at their first byte; without this the new
    // picture would be appended to the previous one.
    m_FrontStrip.m_iHeight = 0;
    m_RearStrip.m_iHeight = 0;
    AddLines(pic);
    // The copies are taken before normalisation rewrites the strips in place, so they hold the
    // bytes as they were cut.
    m_PrevRearStrip.Free();
    m_PrevFrontStrip.Free();
    m_PrevRearStrip.Copy(m_RearStrip);
    m_PrevFrontStrip.Copy(m_FrontStrip);
    // Has to run before NormalizeLines: it looks for columns darker than 20 at the strip's end,
    // and normalisation raises exactly such columns to the bright level.
    SetSearchLimits();
    NormalizeLines(m_FrontStrip, kFront);
    NormalizeLines(m_RearStrip, kRear);
    FindLineEdges();
    CalcLineCentres();
    const auto& blue0 = m_OffsetSet[0].m_dOffset[kBlue];
    const auto& blue1 = m_OffsetSet[1].m_dOffset[kBlue];
    if (!blue0.empty() && !blue1.empty()) {
        m_DifferenceAverage.Add(blue0[0] - blue1[0]);
        m_Set0BlueAverage.Add(blue0[0]);
        m_Set1BlueAverage.Add(blue1[0]);
    }
    return 0;
}

int32_t CSidetrimCCD::MeasureOnce()
{
    if (!m_ContScan.m_ptrScanner)
        m_ContScan.m_ptrScanner = m_pScanner;
    if (!m_ContScan.m_ptrScanner) {
        Log_Msg("ERROR::CSidetrimCCD::MeasureOnce no scanner");
        return -1;
    }
    // A non-zero result of ReadNext goes straight back to the caller. A read that succeeds but
    // brings no bytes returns 0 without touching the strips or averages.
    const int result = m_ContScan.ReadNext();
    if (result != 0)
        return result;
    if (!m_ContScan.m_Pic.m_Buffer || m_ContScan.m_Pic.m_iReceived <= 0)
        return 0;
    AnalysePicture(m_ContScan);
    return 0;
}

// ---------------------------------------------------------------- strips

void CSidetrimCCD::AllocStrip(CPicture& strip, int resolution)
{
    if (resolution <= 0 || !strip.AllocForScan(1.0, 25.0, resolution, PIC_RGB)) {
        strip.Free();
        return;
    }
    // The allocation provides width and capacity. Both counters go back to 0 because AppendCut
    // writes at m_iReceived and counts lines in m_iHeight.
    strip.m_iReceived = 0;
    strip.m_iHeight = 0;
    strip.m_bNoCameraPixelInfo = true;
}

// Appends `lines` lines of the input, each cut from startColumn on over the
// strip's width. Columns outside the input line are filled with the bright
// level instead of being read. True when some were.
bool CSidetrimCCD::AppendCut(CPicture& strip, const CPicture& input, int32_t lines, int32_t startColumn)
{
    const int sw = strip.m_iWidth;
    const int w = input.m_iWidth;
    bool clipped = false;
    const int64_t inLine = static_cast<int64_t>(w) * 3;
    // Both ends are limited to the input line. With an input width of 100, a strip width of 120
    // and startColumn -20, first is 0 and last is 100: the strip line gets 20 bright pixels and
    // then the 100 copied ones.
    const int first = std::clamp(startColumn, 0, w), last = std::clamp(startColumn + sw, 0, w);
    for (int32_t y = 0; y < lines; ++y) {
        uint8_t* dst = strip.m_Buffer + strip.m_iReceived;
        const uint8_t* src = input.m_Buffer + y * inLine;
        // The whole line is filled before the copy, so whatever the copy does not cover stays
        // bright and cannot be taken for a dark line by the searches.
        if (first > startColumn || last < startColumn + sw) {
            std::memset(dst, kBright, static_cast<size_t>(sw) * 3);
            clipped = true;
        }
        if (last > first)
            std::memcpy(dst + static_cast<int64_t>(first - startColumn) * 3, src + static_cast<int64_t>(first) * 3,
                        static_cast<size_t>(last - first) * 3);
        // The write position advances by whole strip lines. Nothing here checks the capacity; the
        // caller has to make sure that all the lines fit and that the input holds them.
        strip.m_iReceived += sw * 3;
        ++strip.m_iHeight;
    }
    return clipped;
}

void CSidetrimCCD::AddLines(CPicture& input)
{
    // Kept for CalcLineOffsets, which needs the full scan width to find the middle between the two
    // strips.
    if (input.m_iWidth > 0)
        m_iLastInputWidth = input.m_iWidth;
    // Recording comes before playback, so it sees the input before PlaybackLine is handed it.
    if (m_bRecordRequested || m_bRecordOpen)
        RecordLine(input);
    if (m_bReplayRequested || m_bReplayOpen)
        PlaybackLine(input);
    // A length below 100 means the strip has no usable buffer yet. Once allocated it is reused for
    // later pictures.
    if (m_FrontStrip.m_iLength < 100)
        AllocStrip(m_FrontStrip, input.m_iResolution);
    if (m_RearStrip.m_iLength < 100)
        AllocStrip(m_RearStrip, input.m_iResolution);
    if (!m_FrontStrip.m_Buffer || !m_RearStrip.m_Buffer || input.m_PicData != PIC_RGB)
        return;
    // Completes the restart begun in AnalysePicture: a strip of height 0 also gets its byte
    // counter set back. A strip with lines keeps them, and new lines follow after them.
    if (m_FrontStrip.m_iHeight <= 0)
        m_FrontStrip.m_iReceived = 0, m_FrontStrip.m_iHeight = 0;
    if (m_RearStrip.m_iHeight <= 0)
        m_RearStrip.m_iReceived = 0, m_RearStrip.m_iHeight = 0;
    if (input.m_iWidth <= 0)
        input.CalcWidth();
    const int w = input.m_iWidth;
    if (w <= 0 || !input.m_Buffer) {
        input.m_iHeight = 0;
        return;
    }
    // Only the lines the input's buffer holds are cut.
    const int64_t inLine = static_cast<int64_t>(w) * 3;
    const int64_t held = std::min<int64_t>(std::max(input.m_iReceived, 0), std::max(input.m_iLength, 0)) / inLine;
    int32_t h = static_cast<int32_t>(std::clamp<int64_t>(input.m_iHeight, 0, held));

    // h is captured by reference. Once the front strip has set it to 0, the rear check uses that 0
    // as well, and both AppendCut calls copy nothing.
    const auto overflows = [&](const CPicture& strip) {
        return static_cast<int64_t>(strip.m_iLength) <
               static_cast<int64_t>(strip.m_iWidth) * h * 3 + std::max(strip.m_iReceived, 0);
    };
    // The front strip is the right end of the scan line. The result is negative when the strip is
    // wider than the input, which AppendCut handles by filling the left part.
    m_iFrontStartColumn = w - m_FrontStrip.m_iWidth;
    if (overflows(m_FrontStrip)) {
        m_FrontStrip.m_iHeight = 0;
        m_FrontStrip.m_iReceived = 0;
        input.m_iHeight = 0;
        h = 0;
    }
    bool clipped = AppendCut(m_FrontStrip, input, h, m_iFrontStartColumn);
    // Stored for both generations, but the cut below uses it for new scanners; older ones cut the
    // rear strip from column 0. CalcLineOffsets adds it back to get from strip columns to scan
    // columns.
    m_iRearStartColumn = m_pScanner ? m_pScanner->GetCisStop(0) + 10 : 10;
    if (overflows(m_RearStrip)) {
        m_RearStrip.m_iHeight = 0;
        m_RearStrip.m_iReceived = 0;
        input.m_iHeight = 0;
        h = 0;
    }
    // The compound assignment does not short-circuit, so the rear strip is cut even when the front
    // one was already clipped.
    clipped |= AppendCut(m_RearStrip, input, h, IsNewScanner() ? m_iRearStartColumn : 0);
    if (clipped)
        Log_Msg("CSidetrimCCD::AddLines: the strip reaches past the scan line; the rest is filled bright");
}

// ---------------------------------------------------------------- normalisation

void CSidetrimCCD::NormalizeLines(CPicture& strip, int side)
{
    const int w = strip.m_iWidth;
    const int32_t h = HeldLines(strip);
    if (w <= 0 || h <= 0 || strip.m_PicData != PIC_RGB)
        return;
    // Each colour is divided by the brightest value met so far on the walk, not by the brightest
    // of the line, so the scaling follows a level that rises along the way. With a maximum of 180,
    // a value of 90 becomes 90 * 214 / 180 = 107.
    const bool isNew = IsNewScanner();
    // int(v * 214 / maximum) for every maximum and v up to it: a table
    // instead of a division per byte on the live path.
    static const auto* const table = [] {
        // Built once, on the first call, and kept until the process ends; the language guards the
        // initialisation of a local static against concurrent callers.
        auto* t = new std::array<std::array<uint8_t, 256>, 256>{};
        // Starting at 1 avoids a division by zero, and row 0 is not reached because the maxima
        // start at 1. With v no larger than m the result stays at or below the bright level and
        // fits a byte.
        for (int m = 1; m < 256; ++m)
            for (int v = 0; v <= m; ++v)
                (*t)[static_cast<size_t>(m)][static_cast<size_t>(v)] = static_cast<uint8_t>(v * kBright / m);
        return t;
    }();
    const auto scale = [](uint8_t& v, int maximum) { v = (*table)[static_cast<size_t>(maximum)][v]; };
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* line = strip.m_Buffer + static_cast<int64_t>(y) * w * 3;
        int maximum[3] = {1, 1, 1};
        if (isNew) {
            for (int i = 0; i < w; ++i) {
                const int x = side == kFront ? w - 1 - i : i;
                for (int c = 0; c < 3; ++c) {
                    uint8_t& v = line[x * 3 + c];
                    // The maximum is raised before scaling because the table holds results just
                    // for values up to the maximum; anything above it would read as 0.
                    maximum[c] = std::max<int>(maximum[c], v);
                    scale(v, maximum[c]);
                }
            }
            continue;
        }
        if (side == kRear) {
            for (int c = 0; c < 3; ++c) {
                // Looks for the darkest value below 100 in the last 30 columns, separately per
                // colour. The strict comparison keeps the rightmost of equal values.
                int darkest = -1, darkValue = 100;
                for (int x = w - 1; x >= std::max(0, w - 30); --x)
                    if (line[x * 3 + c] < darkValue) {
                        darkValue = line[x * 3 + c];
                        darkest = x;
                    }
                // Flattens everything right of that column. The walk below starts at the right
                // end, and a bright pixel out there would set the running maximum too early and
                // leave the columns after it too dark.
                if (darkest >= 0)
                    for (int x = darkest + 1; x < w; ++x)
                        line[x * 3 + c] = static_cast<uint8_t>(darkValue);
            }
            // The first five columns become bright without entering the maximum. After them a
            // colour stays bright until its maximum passes 20, so a dark start is not mistaken for
            // a line: a first value of 15 is written as bright, not scaled.
            for (int x = w - 1, walked = 0; x >= 0; --x, ++walked) {
                for (int c = 0; c < 3; ++c) {
                    uint8_t& v = line[x * 3 + c];
                    if (walked < 5) {
                        v = kBright;
                        continue;
                    }
                    maximum[c] = std::max<int>(maximum[c], v);
                    if (maximum[c] > 20)
                        scale(v, maximum[c]);
                    else
                        v = kBright;
                }
            }
            continue;
        }
        // Read before the loop overwrites pixel 0. A first pixel of 35, 40, 38 gives 40, and each
        // colour stays bright until its own maximum passes that common threshold.
        const int threshold = std::max({20, int{line[0]}, int{line[1]}, int{line[2]}});
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                uint8_t& v = line[x * 3 + c];
                maximum[c] = std::max<int>(maximum[c], v);
                if (maximum[c] > threshold)
                    scale(v, maximum[c]);
                else
                    v = kBright;
            }
    }
}

void CSidetrimCCD::SetSearchLimits()
{
    const auto dark = [](const CPicture& p, int x) {
        // Sample answers -1 outside the held bytes, which would also count as dark; the HeldLines
        // tests below keep an empty strip from getting this far.
        return Sample(p, x, 0, 0) < 20 && Sample(p, x, 0, 1) < 20 && Sample(p, x, 0, 2) < 20;
    };
    int end = std::min(399, m_FrontStrip.m_iWidth - 1);
    if (HeldLines(m_FrontStrip) > 0 && end >= 0 && Sample(m_FrontStrip, end, 0, 0) < 20)
        while (end > 10 && dark(m_FrontStrip, end))
            --end;
    m_iFrontSearchStart = 100;
    m_iFrontSearchEnd = end;
    int start = 0;
    // Mirror of the front: the start moves right over a dark left end, at most to column 300 or
    // the strip's last column.
    if (HeldLines(m_RearStrip) > 0 && Sample(m_RearStrip, 0, 0, 0) < 20)
        while (start < 300 && start < m_RearStrip.m_iWidth - 1 && dark(m_RearStrip, start))
            ++start;
    m_iRearSearchStart = start;
    m_iRearSearchEnd = 300;
}

// ---------------------------------------------------------------- older scanners' line search

void CSidetrimCCD::FindLineEdges()
{
    if (IsNewScanner()) {
        FindKPlateLines();
        return;
    }
    FindOlderLines();
}

void CSidetrimCCD::FindOlderLines()
{
    const double resolution = m_FrontStrip.m_iResolution > 0 ? m_FrontStrip.m_iResolution : m_RearStrip.m_iResolution;
    // 5.2 mm in columns, the reach from the first line within which the second is sought; at 300
    // dpi this is about 61.4.
    const double distance = resolution * 5.2 / 25.4;
    for (int c = 0; c < 3; ++c) {
        FindOlderFront(c, distance);
        FindOlderRear(c, distance);
    }
    // Runs after all three colours have been searched in both strips, because a repair borrows
    // from another colour of the same line.
    RepairLines();
}

void CSidetrimCCD::FindOlderFront(int c, double distance)
{
    const CPicture& p = m_FrontStrip;
    const int32_t h = HeldLines(p);
    // The arrays called Right belong to the front strip and those called Left to the rear strip.
    // The first line is the left one here; the second lies to its right.
    CA2EdgeData& d = m_A2_Data__Right[c];
    d.Alloc(h);
    const int w = p.m_iWidth;
    // Carried from line to line: once the end has been pushed out of a dark area, the following
    // lines start from the pushed position.
    int end = m_iFrontSearchEnd;
    for (int32_t y = 0; y < h; ++y) {
        d.ResetLine(y);
        const auto i = static_cast<size_t>(y);
        int s = m_iFrontSearchStart;
        double& previous = m_dPrevCentre[c];
        // If the last known position is still dark in this line, the search starts at the first
        // bright pixel to its left, right in front of the line. Otherwise it starts at the fixed
        // limit. The position lives in m_dPrevCentre, so it also carries over to the next picture.
        if (m_bTracking && previous > 0 && Sample(p, static_cast<int>(previous), y, c) >= 0 &&
            Sample(p, static_cast<int>(previous), y, c) < 127) {
            int x = static_cast<int>(previous);
            while (x > 0 && Sample(p, x, y, c) <= kOlderBright)
                --x;
            s = x;
        }
        // An end lying inside a dark line would cut that line in two, so it moves right to the
        // next bright pixel. An end that ran to the last column is used for this line but not
        // carried on.
        int e = end;
        while (e < w - 1 && Sample(p, e, y, c) >= 0 && Sample(p, e, y, c) <= kOlderBright)
            ++e;
        if (e < w - 1)
            end = e;
        double f = -1, r = -1;
        if (!p.FindFallingCrossing(c, s, e, y, kOlderLevel, f))
            continue;
        d.m_dFirstLeft[i] = f;
        if (p.FindRisingCrossing(c, static_cast<int>(f + 1), w - 1, y, kOlderLevel, r)) {
            d.m_dFirstRight[i] = r;
            // For a dark stretch wider than 10 columns the tracked point stays near its left edge,
            // since the middle may belong to a second line merged into it. Edges 150 and 156 give
            // 153; 150 and 170 give 152.
            previous = r - f > 10 ? f + 2 : (f + r) / 2;
        }
        // The second line is searched backwards from here. With f at 150 and a distance of 61.4
        // this is column 211; 390 is the upper bound. Crossings are named in walking direction, so
        // falling backwards yields a right edge and rising backwards a left one.
        const int t = std::min(static_cast<int>(f + distance), 390);
        double right = -1, left = -1;
        const bool haveRight = p.FindFallingCrossingBackward(c, t, s, y, kOlderLevel, right);
        const bool haveLeft = p.FindRisingCrossingBackward(c, t, s, y, kOlderLevel, left);
        if (haveRight)
            d.m_dSecondRight[i] = right;
        if (haveLeft)
            d.m_dSecondLeft[i] = left;
        // Valid means that both edges of the second line were found. The first line's right edge
        // can still be -1, so CalcLineCentres checks the widths again.
        if (haveRight && haveLeft)
            d.m_ptrDataValid[i] = 1;
    }
}

void CSidetrimCCD::FindOlderRear(int c, double distance)
{
    const CPicture& p = m_RearStrip;
    const int32_t h = HeldLines(p);
    CA2EdgeData& d = m_A2_Data__Left[c];
    d.Alloc(h);
    int start = m_iRearSearchStart;
    for (int32_t y = 0; y < h; ++y) {
        d.ResetLine(y);
        const auto i = static_cast<size_t>(y);
        int f = m_iRearSearchEnd;
        double& previous = m_dPrevCentre[3 + c];
        // The mirror of the front search, with entries 3 to 5 of m_dPrevCentre: from the tracked
        // dark position it goes right to the first bright pixel and searches leftwards from there.
        if (m_bTracking && previous > 0 && Sample(p, static_cast<int>(previous), y, c) >= 0 &&
            Sample(p, static_cast<int>(previous), y, c) < 127) {
            int x = static_cast<int>(previous);
            while (x < p.m_iWidth - 1 && Sample(p, x, y, c) <= kOlderBright)
                ++x;
            f = x;
        }
        int s = start;
        while (s > 0 && Sample(p, s, y, c) >= 0 && Sample(p, s, y, c) <= kOlderBright)
            --s;
        if (s > 0)
            start = s;
        double r1 = -1, l1 = -1;
        // In the rear strip the first line is the right one, so its right edge is met first and
        // its left edge after that. Without both, the line stays invalid.
        if (!p.FindFallingCrossingBackward(c, f, s, y, kOlderLevel, r1))
            continue;
        d.m_dFirstRight[i] = r1;
        if (!p.FindRisingCrossingBackward(c, static_cast<int>(r1), s, y, kOlderLevel, l1))
            continue;
        d.m_dFirstLeft[i] = l1;
        // As in the front strip, but a wide dark stretch is tracked near its right edge, where the
        // first line lies.
        previous = r1 - l1 > 10 ? r1 - 2 : (l1 + r1) / 2;
        double l2 = -1, r2 = -1;
        // Starts one search distance left of the first line, but not before s, and goes right:
        // with r1 at 250 and 61.4 columns of distance, at column 188.
        if (p.FindFallingCrossing(c, std::max(static_cast<int>(r1 - distance), s), f, y, kOlderLevel, l2)) {
            d.m_dSecondLeft[i] = l2;
            // The left edge of the second line is enough here; its right edge may stay -1.
            d.m_ptrDataValid[i] = 1;
            if (p.FindRisingCrossing(c, static_cast<int>(l2 + 1), f, y, kOlderLevel, r2))
                d.m_dSecondRight[i] = r2;
        }
    }
}

void CSidetrimCCD::RepairLines()
{
    // Colours to borrow from, in order of preference, indexed by the colour that needs repair: red
    // tries blue and then green, green tries blue and then red, blue tries green and then red.
    static constexpr int kDonors[3][2] = {{kBlue, kGreen}, {kBlue, kRed}, {kGreen, kRed}};
    for (int side : {kFront, kRear}) {
        CA2EdgeData* d = DataOf(side);
        const int32_t h = std::min({d[0].m_iCount, d[1].m_iCount, d[2].m_iCount, HeldLines(StripOf(side))});
        for (int32_t y = 0; y < h; ++y) {
            const auto i = static_cast<size_t>(y);
            bool separated[3];
            // When the two lines of a colour have merged, the search for the second ends at the
            // first one's left edge and both left edges agree. The flags are taken before any
            // repair, so a repaired colour does not serve as a donor within the same line.
            for (int c = 0; c < 3; ++c)
                separated[c] = std::fabs(d[c].m_dSecondLeft[i] - d[c].m_dFirstLeft[i]) > 0.1;
            for (int k : {kBlue, kGreen, kRed}) {
                if (separated[k])
                    continue;
                for (int j : kDonors[k]) {
                    if (!separated[j])
                        continue;
                    if (side == kFront)
                        RepairFrontColour(y, k, j);
                    else
                        RepairRearColour(y, k, j);
                    break;
                }
            }
        }
    }
}

void CSidetrimCCD::RepairFrontColour(int32_t line, int k, int j)
{
    CA2EdgeData* d = m_A2_Data__Right;
    if (k < 0 || k > 2 || j < 0 || j > 2 || !Inside(d[k].m_ptrDataValid, line) || !Inside(d[j].m_ptrDataValid, line))
        return;
    const auto i = static_cast<size_t>(line);
    // The donor needs a complete second line, and the merged colour at least the right edge of its
    // own; otherwise the line stays as it was found.
    if (!d[j].m_ptrDataValid[i] || !(d[k].m_dSecondRight[i] > 0))
        return;
    const double x = d[j].m_dSecondRight[i] - d[k].m_dSecondRight[i];
    d[k].m_dSecondLeft[i] = d[j].m_dSecondLeft[i] - x;
    // The rebuilt second line would begin left of the first one, so the result is kept but marked.
    if (d[k].m_dFirstLeft[i] > d[k].m_dSecondLeft[i])
        d[k].m_Doubtful[i] = kMarked;
    d[k].m_dFirstRight[i] = d[j].m_dFirstRight[i] - d[j].m_dFirstLeft[i] + d[k].m_dFirstLeft[i];
    d[k].m_DerivedFrom[i] = static_cast<uint8_t>(j);
    d[k].m_ptrDataValid[i] = 1;
}

void CSidetrimCCD::RepairRearColour(int32_t line, int k, int j)
{
    CA2EdgeData* d = m_A2_Data__Left;
    if (k < 0 || k > 2 || j < 0 || j > 2 || !Inside(d[k].m_ptrDataValid, line) || !Inside(d[j].m_ptrDataValid, line))
        return;
    const auto i = static_cast<size_t>(line);
    if (!d[j].m_ptrDataValid[i] || !(d[k].m_dSecondLeft[i] > 0))
        return;
    // Mirror of the front repair: the true outer edges are now the second line's left and the
    // first line's right, and x is the shift between the two second left edges.
    const double x = d[j].m_dSecondLeft[i] - d[k].m_dSecondLeft[i];
    d[k].m_dSecondRight[i] = d[j].m_dSecondRight[i] - x;
    if (d[k].m_dSecondRight[i] > d[k].m_dFirstRight[i])
        d[k].m_Doubtful[i] = kMarked;
    // The first line gets the donor's width, measured back from its own right edge.
    d[k].m_dFirstLeft[i] = d[k].m_dFirstRight[i] - (d[j].m_dFirstRight[i] - d[j].m_dFirstLeft[i]);
    d[k].m_DerivedFrom[i] = static_cast<uint8_t>(j);
    d[k].m_ptrDataValid[i] = 1;
}

// ---------------------------------------------------------------- new scanners' line search

int32_t CSidetrimCCD::FindKPlateEdge(int side, const CPicture& strip)
{
    const int w = strip.m_iWidth;
    if (w <= 0 || HeldLines(strip) <= 0 || strip.m_PicData != PIC_RGB || strip.m_iResolution <= 0)
        return -1;
    // Both profiles are set up anew when resolution or width changes, so the index arithmetic
    // below can rely on w entries.
    if (strip.m_iResolution != m_iProfileResolution || m_KPlateProfile[0].size() != static_cast<size_t>(w) ||
        m_KPlateProfile[1].size() != static_cast<size_t>(w)) {
        m_KPlateProfile[0].assign(static_cast<size_t>(w), 0);
        m_KPlateProfile[1].assign(static_cast<size_t>(w), 0);
        m_iProfileResolution = strip.m_iResolution;
    }
    std::vector<uint8_t>& profile = m_KPlateProfile[side == kFront ? 1 : 0];
    // The profile comes from the strip's first line alone and uses the brightest of the three
    // colours, so a column counts as dark when all three are.
    CMovingAverage average;
    average.Init(10);
    for (int x = 0; x < w; ++x) {
        const uint8_t* px = strip.m_Buffer + static_cast<int64_t>(x) * 3;
        average.Add(std::max({px[0], px[1], px[2]}));
        // Stored five columns back to make up for the lag of the running mean. The last five
        // columns have no later mean and take the final one in the loop below.
        if (x >= 5)
            profile[static_cast<size_t>(x - 5)] = static_cast<uint8_t>(average.GetMean());
    }
    for (int x = std::max(0, w - 5); x < w; ++x)
        profile[static_cast<size_t>(x)] = static_cast<uint8_t>(average.GetMean());
    const auto [lo, hi] = std::minmax_element(profile.begin(), profile.end());
    // Halfway between the darkest and brightest profile value, so the split follows the picture:
    // 40 and 214 give 127.
    const int mid = (int{*hi} + int{*lo}) / 2;
    const double perMm = strip.m_iResolution / 25.4;

    // The setting replaces the member when settings are present. The cap of 2^20 keeps the
    // conversion to a signed value and the shift below in range.
    if (m_ptrLightPathSettings)
        m_iKPlateRange = static_cast<int32_t>(std::min<uint32_t>(m_ptrLightPathSettings->KPlateRangePixels, 1u << 20));
    if (!g_kPlateRangeLogged.exchange(true))
        Log_Msg("KPlateRangePixels is " + std::to_string(m_iKPlateRange));

    // The front strip is walked from right to left and the rear one from left to right;
    // multiplying by dir makes distances positive along the walk.
    const int dir = side == kFront ? -1 : 1;
    const auto inside = [&](int64_t x) { return x >= 0 && x < w; };
    // A column outside the strip is neither dark nor bright, so a look-ahead past the end fails
    // either test.
    const auto dark = [&](int64_t x) { return inside(x) && profile[static_cast<size_t>(x)] < mid; };
    const auto bright = [&](int64_t x) { return inside(x) && profile[static_cast<size_t>(x)] >= mid; };
    // At 600 dpi a millimetre is 23.6 columns, which gives n = 3, jump = 12, near = 23 and far =
    // 47.
    const int n = static_cast<int>(0.15 * perMm);
    const int jump = 1 + static_cast<int>(perMm / 2);
    const int near = static_cast<int>(perMm), far = static_cast<int>(2 * perMm);
    int64_t remembered = -1, stop = -1;
    for (int64_t x = side == kFront ? w - 1 : 0; inside(x);) {
        if (!dark(x)) {
            x += dir;
            continue;
        }
        // After the first dark column failed the full test, a later dark column counts as the edge
        // if it lies between one and two millimetres further on, at 600 dpi 24 to 46 columns. It
        // is returned as it is, without the configured range.
        if (remembered >= 0) {
            const int64_t distance = (x - remembered) * dir;
            if (distance > near && distance < far)
                return static_cast<int32_t>(x);
            x += dir;
            continue;
        }
        remembered = x;
        // At low resolution 0.15 mm is less than one column, so there is nothing to confirm and
        // the first dark column decides.
        if (n <= 0) {
            stop = x + dir * jump;
            break;
        }
        // The dark column must be followed by n more dark ones, and half a millimetre further on n
        // bright ones must follow. That tells a narrow line from a wide dark area.
        bool allDark = true;
        for (int k = 1; k <= n && allDark; ++k)
            allDark = dark(x + dir * k);
        if (!allDark) {
            x += dir;
            continue;
        }
        const int64_t position = x + dir * jump;
        bool allBright = true;
        for (int k = 0; k < n && allBright; ++k)
            allBright = bright(position + dir * k);
        if (allBright) {
            stop = position;
            break;
        }
        // Too wide for a line: the walk goes on behind the tested stretch and from now on compares
        // with the remembered column.
        x = position;
    }
    if (!inside(stop))
        return -1;
    // Moves the edge further along the walk by the configured range and keeps it within the strip.
    // A walk that found nothing has already returned -1.
    stop += dir * m_iKPlateRange;
    return static_cast<int32_t>(std::clamp<int64_t>(stop, 0, w - 1));
}

void CSidetrimCCD::FindKPlateLines()
{
    // This search does not track lines from one picture to the next; clearing the positions keeps
    // a later older-style search from starting at stale ones.
    std::fill(std::begin(m_dPrevCentre), std::end(m_dPrevCentre), -1.0);
    FindNewStripLines(kRear);
    FindNewStripLines(kFront);
}

void CSidetrimCCD::FindNewStripLines(int side)
{
    CPicture& p = StripOf(side);
    const int32_t h = HeldLines(p);
    CA2EdgeData* d = DataOf(side);
    for (int c = 0; c < 3; ++c) {
        d[c].Alloc(h);
        AllocOffsetSets(c);
    }
    const int set = SetOfSide(side);
    // Clears edges and offsets before any of the early returns below. If no plate edge is found,
    // the lines then read as invalid instead of showing the previous picture's values. The offset
    // arrays must already have been grown for this.
    for (int32_t y = 0; y < h; ++y) {
        for (int c = 0; c < 3; ++c) {
            d[c].ResetLine(y);
            m_OffsetSet[set].m_Valid[c][static_cast<size_t>(y)] = 0;
            m_OffsetSet[set].m_dOffset[c][static_cast<size_t>(y)] = 0.0;
        }
    }
    if (h <= 0 || p.m_iResolution <= 0)
        return;
    const double perMm = p.m_iResolution / 25.4;
    // At 600 dpi a first line has to be between 3.5 and 10.6 columns wide, and a second line
    // between 5.0 and 14.9.
    const double minWidth = 0.15 * perMm, maxWidth = 0.45 * perMm;
    const double minWide = minWidth * 1.4, maxWide = maxWidth * 1.4;
    const int w = p.m_iWidth;
    const int edge = FindKPlateEdge(side, p);
    if (edge < 0)
        return;
    // The first line is sought on the outer side of the plate edge: from column 0 up to it in the
    // rear strip, from it to the last column in the front strip.
    const int from = side == kRear ? 0 : edge, to = side == kRear ? edge : w;
    const auto inWindow = [](double width, double lo, double hi) { return width > lo && width < hi; };
    struct Found {
        double left, right, centre;
    };
    // A line in the colour between the columns whose width lies in the window.
    const auto find = [&](int32_t y, int c, int start, int end, double lo, double hi, Found& out) {
        // Gives 0 when no line was found, 1 when its width fits and -1 when it does not; `out` is
        // filled in both latter cases. The search leaves its edges in members of the strip, so
        // they are copied before the next call replaces them.
        double centre = 0;
        if (!p.FindCenterOfVerticalLine(y, std::max(start, 0), end, kNewLevel, c, 0, 0, centre))
            return 0;
        out = {p.m_dLineStart, p.m_dLineEnd, centre};
        return inWindow(p.m_dLineWidth, lo, hi) ? 1 : -1;
    };
    for (int32_t y = 0; y < h; ++y) {
        const auto i = static_cast<size_t>(y);
        // Several places in a line may qualify; the one with the darkest grey at its red centre
        // wins, and of equal ones the first.
        int darkest = 255;
        int x = from;
        Found red{}, green{}, blue{};
        while (x < to) {
            const int got = find(y, kRed, x, to, minWidth, maxWidth, red);
            if (got == 0)
                break;
            if (got > 0) {
                // Green and blue have to show a line of fitting width within 0.45 mm on either
                // side of the red centre, otherwise the red find is ignored.
                const int around0 = static_cast<int>(red.centre - 0.45 * perMm);
                const int around1 = static_cast<int>(red.centre + 0.45 * perMm);
                if (find(y, kGreen, around0, around1, minWidth, maxWidth, green) > 0 &&
                    find(y, kBlue, around0, around1, minWidth, maxWidth, blue) > 0) {
                    const int level = p.GetAverageGray(static_cast<int>(red.centre), y, 1, 1);
                    if (level < darkest) {
                        darkest = level;
                        const Found* f[3] = {&red, &green, &blue};
                        for (int c = 0; c < 3; ++c) {
                            d[c].m_dFirstLeft[i] = f[c]->left;
                            d[c].m_dFirstRight[i] = f[c]->right;
                            d[c].m_dFirstCentre[i] = f[c]->centre;
                            d[c].m_ptrDataValid[i] = 1;
                        }
                    }
                }
            }
            // Continues just behind the centre of the last red find, whether it fitted or not. A
            // find that does not move the search forward ends the loop, which would otherwise not
            // terminate.
            const int next = static_cast<int>(red.centre) + 1;
            if (next <= x)
                break;
            x = next;
        }
        if (!d[kRed].m_ptrDataValid[i])
            continue;
        for (int c = 0; c < 3; ++c) {
            if (side == kFront) {
                Found second{};
                // The second line is the next one right of the first and has to be wider. If
                // nothing is found the colour becomes invalid. A line of unsuitable width leaves
                // it valid with both second edges at -1, and EvaluateNewStrip then rejects it for
                // its width of 0.
                const int got = find(y, c, static_cast<int>(d[c].m_dFirstRight[i]) + 1, w, minWide, maxWide, second);
                if (got > 0) {
                    d[c].m_dSecondLeft[i] = second.left;
                    d[c].m_dSecondRight[i] = second.right;
                    d[c].m_dSecondCentre[i] = second.centre;
                    d[c].m_ptrDataValid[i] = 1;
                } else if (got == 0) {
                    d[c].m_ptrDataValid[i] = 0;
                }
                continue;
            }
            // Rear: the dark run left of the first line whose width fits.
            int xr = static_cast<int>(d[c].m_dFirstLeft[i]) - 1;
            bool stored = false;
            while (xr > 0 && !stored) {
                // 108 and 107 are the two sides of kNewLevel: first the bright gap is skipped,
                // then the dark run is followed to its left end.
                while (xr > 0 && Sample(p, xr, y, c) >= 108)
                    --xr;
                if (xr <= 0)
                    break;
                const int runEnd = xr;
                while (xr > 0 && Sample(p, xr, y, c) <= 107)
                    --xr;
                // A run of unsuitable width is passed over, and the walk looks for the next one
                // further left.
                if (!inWindow(runEnd - xr, minWide, maxWide))
                    continue;
                Found second{};
                // The run gives just whole columns; the line search over the same stretch supplies
                // the exact edges and centre.
                if (find(y, c, xr, runEnd + 2, minWide, maxWide, second) > 0) {
                    d[c].m_dSecondLeft[i] = second.left;
                    d[c].m_dSecondRight[i] = second.right;
                    d[c].m_dSecondCentre[i] = second.centre;
                    stored = true;
                }
                // Just one run of fitting width is tried. If the line search does not confirm it,
                // the colour ends up invalid below.
                break;
            }
            if (!stored) {
                // Far outside any strip, so these positions cannot be mistaken for an edge, nor
                // for the -1 of a line that was not searched.
                d[c].m_dSecondLeft[i] = d[c].m_dSecondRight[i] = -1000.0;
                d[c].m_dSecondCentre[i] = -1000.0;
                d[c].m_ptrDataValid[i] = 0;
            }
        }
    }
}

// ---------------------------------------------------------------- offsets

void CSidetrimCCD::AllocOffsetSets(int c)
{
    if (c < 0 || c > 2)
        return;
    // Both strips index the sets by their own lines: the taller one sizes them.
    const auto n = static_cast<size_t>(std::max({HeldLines(m_FrontStrip), HeldLines(m_RearStrip), 0}));
    GrowOffsetSets(n);
}

namespace {

// The colour order of one line from the second lines' edges `edge` of the
// three colours: the difference is first colour minus second (`reversed`:
// second minus first, the rear strip's other side). A pair counts only when
// both colours are valid with positions above 0 and, with the width check
// on, both first lines wider than 0.1 (first right edge against second).
int CompareColourOrder(const CA2EdgeData* d, int32_t line, std::vector<double> CA2EdgeData::*edge, bool reversed,
                       bool checkFirstLineWidths)
{
    const auto i = static_cast<size_t>(line);
    for (int c = 0; c < 3; ++c)
        if (!Inside(d[c].m_ptrDataValid, line))
            return 0;
    const auto usable = [&](int a, int b) {
        if (!d[a].m_ptrDataValid[i] || !d[b].m_ptrDataValid[i] || !((d[a].*edge)[i] > 0) || !((d[b].*edge)[i] > 0))
            return false;
        return !checkFirstLineWidths || (std::fabs(d[a].m_dFirstRight[i] - d[a].m_dSecondRight[i]) > 0.1 &&
                                         std::fabs(d[b].m_dFirstRight[i] - d[b].m_dSecondRight[i]) > 0.1);
    };
    const auto diff = [&](int a, int b) {
        const double first = (d[a].*edge)[i], second = (d[b].*edge)[i];
        return reversed ? second - first : first - second;
    };
    // The red-blue limit is 14, half of the 28 columns CalcLineCentres sets between them; the
    // neighbouring pairs are tested against 0. Second edges of 205 in red and 195 in blue differ
    // by 10 and set flag 1. A pair that is not usable leaves its flag clear.
    int flags = 0;
    if (usable(kRed, kBlue) && diff(kRed, kBlue) < 14)
        flags |= 1;
    if (usable(kGreen, kBlue) && diff(kGreen, kBlue) < 0)
        flags |= 2;
    if (usable(kRed, kGreen) && diff(kRed, kGreen) < 0)
        flags |= 4;
    return flags;
}

}  // namespace

int CSidetrimCCD::CompareFrontColours(int32_t line) const
{
    // Uses the second line's right edge, the one RepairFrontColour keeps as it was found.
    return CompareColourOrder(m_A2_Data__Right, line, &CA2EdgeData::m_dSecondRight, false, m_bCheckFirstLineWidths);
}

int CSidetrimCCD::CompareRearColours(int32_t line) const
{
    // Uses the second line's left edge, which RepairRearColour keeps as found, with the difference
    // turned round because the strip is mirrored.
    return CompareColourOrder(m_A2_Data__Left, line, &CA2EdgeData::m_dSecondLeft, true, m_bCheckFirstLineWidths);
}

double CSidetrimCCD::CalcLineCentres()
{
    // New scanners are evaluated per strip in CalcLineOffsets. The older path below fills the
    // offset sets and returns m_dCentreOffset unchanged.
    if (IsNewScanner())
        return CalcLineOffsets();
    for (int c = 0; c < 3; ++c)
        AllocOffsetSets(c);
    for (int side : {kFront, kRear}) {
        const CA2EdgeData* d = DataOf(side);
        CA2EdgeData* dw = DataOf(side);
        CA2OffsetSet& set = m_OffsetSet[SetOfSide(side)];
        auto& sign = m_dSign[SetOfSide(side)];
        // The edge arrays, the strip and the offset set can differ in length; the smallest bounds
        // the index for all of them.
        const int32_t h = std::min({d[0].m_iCount, d[1].m_iCount, d[2].m_iCount, HeldLines(StripOf(side)),
                                    static_cast<int32_t>(set.m_Valid[0].size())});
        for (int32_t y = 0; y < h; ++y) {
            const auto i = static_cast<size_t>(y);
            // 1. offsets
            for (int c = 0; c < 3; ++c) {
                set.m_Valid[c][i] = 0;
                set.m_dOffset[c][i] = 0.0;
                if (!d[c].m_ptrDataValid[i])
                    continue;
                const double l1 = d[c].m_dFirstLeft[i], r1 = d[c].m_dFirstRight[i];
                const double l2 = d[c].m_dSecondLeft[i], r2 = d[c].m_dSecondRight[i];
                if (!(r1 - l1 > 0.1 && r2 - l2 > 0.1 && std::fabs(r2 - r1) > 0.1))
                    continue;
                set.m_Valid[c][i] = 1;
                set.m_dOffset[c][i] =
                    side == kFront ? ((l2 + r2) / 2 - (l1 + r1) / 2) - 3 : ((l1 + r1) / 2 - (l2 + r2) / 2) - 3;
            }
            // 2. colour order, this line's own flags
            const int flags = side == kFront ? CompareFrontColours(y) : CompareRearColours(y);
            // Centre distances carry no direction, so the colour order supplies it: flag 1 acts on
            // blue, flag 2 on blue and green, flag 4 on green and red.
            if (flags & 1)
                MakeNegative(set.m_dOffset[kBlue][i]);
            if (flags & 2) {
                MakeNegative(set.m_dOffset[kBlue][i]);
                MakeNegative(set.m_dOffset[kGreen][i]);
            }
            if (flags & 4) {
                MakeNegative(set.m_dOffset[kGreen][i]);
                MakeNegative(set.m_dOffset[kRed][i]);
            }
            // 3. signs
            for (int c = 0; c < 3; ++c) {
                // A line with flags knows its direction and stores it per colour. A line without
                // flags takes over the stored one: 19 becomes -19 when the last sign was negative.
                // The stored signs last from picture to picture.
                double& o = set.m_dOffset[c][i];
                if (flags)
                    sign[c][i] = o < 0 ? -1.0 : 1.0;
                else if (set.m_Valid[c][i] && o != 0 && (o < 0) != (sign[c][i] < 0))
                    o = -o;
            }
            // 4. missing colours
            const auto take = [&](int c, int from, double value) {
                set.m_dOffset[c][i] = value;
                set.m_Valid[c][i] = 1;
                dw[c].m_DerivedFrom[i] = static_cast<uint8_t>(from);
            };
            // Blue is filled first, then green, then red, and each may use a value just filled in.
            // With red alone at 30, blue becomes 2 and green 2 + 14 = 16. Afterwards the line has
            // either all three colours or none.
            if (!set.m_Valid[kBlue][i]) {
                if (set.m_Valid[kGreen][i])
                    take(kBlue, kGreen, set.m_dOffset[kGreen][i] - 14);
                else if (set.m_Valid[kRed][i])
                    take(kBlue, kRed, set.m_dOffset[kRed][i] - 28);
            }
            if (!set.m_Valid[kGreen][i]) {
                if (set.m_Valid[kBlue][i])
                    take(kGreen, kBlue, set.m_dOffset[kBlue][i] + 14);
                else if (set.m_Valid[kRed][i])
                    take(kGreen, kRed, set.m_dOffset[kRed][i] - 14);
            }
            if (!set.m_Valid[kRed][i] && set.m_Valid[kGreen][i])
                take(kRed, kGreen, set.m_dOffset[kGreen][i] + 14);
            // 5. spacing
            if (set.m_Valid[kRed][i] && set.m_Valid[kBlue][i]) {
                // The offset of larger magnitude is kept and the others are set 14 apart from it;
                // a tie keeps blue. Red 30 and blue -3 keep red, so blue becomes 2 and green 16.
                const double red = set.m_dOffset[kRed][i], blue = set.m_dOffset[kBlue][i];
                if (std::fabs(blue) < std::fabs(red)) {
                    set.m_dOffset[kBlue][i] = red - 28;
                    set.m_dOffset[kGreen][i] = red - 14;
                    dw[kBlue].m_DerivedFrom[i] = dw[kGreen].m_DerivedFrom[i] = kRed;
                } else {
                    set.m_dOffset[kRed][i] = blue + 28;
                    set.m_dOffset[kGreen][i] = blue + 14;
                    dw[kRed].m_DerivedFrom[i] = dw[kGreen].m_DerivedFrom[i] = kBlue;
                }
            }
            // 6. doubtful lines
            for (int c = 0; c < 3; ++c)
                if (d[c].m_dFirstLeft[i] < 1 || d[c].m_dFirstRight[i] < 1 || d[c].m_dSecondLeft[i] < 1 ||
                    d[c].m_dSecondRight[i] < 1)
                    dw[c].m_Doubtful[i] = kMarked;
        }
    }
    return m_dCentreOffset;
}

void CSidetrimCCD::EvaluateNewStrip(int side)
{
    CA2EdgeData* d = DataOf(side);
    CA2OffsetSet& set = m_OffsetSet[SetOfSide(side)];
    const CPicture& p = StripOf(side);
    const double perMm = p.m_iResolution / 25.4;
    const double w = 0.15 * perMm;
    const int32_t h = std::min({d[0].m_iCount, d[1].m_iCount, d[2].m_iCount, HeldLines(p),
                                static_cast<int32_t>(set.m_Valid[0].size())});
    for (int32_t y = 0; y < h; ++y) {
        const auto i = static_cast<size_t>(y);
        const auto clear = [&] {
            for (int c = 0; c < 3; ++c) {
                set.m_Valid[c][i] = 0;
                set.m_dOffset[c][i] = 0.0;
            }
        };
        // All three colours are needed here; unlike on the older path, nothing is derived for a
        // colour that was not found. The line is cleared and marked instead.
        if (!(d[kRed].m_ptrDataValid[i] && d[kGreen].m_ptrDataValid[i] && d[kBlue].m_ptrDataValid[i])) {
            for (int c = 0; c < 3; ++c)
                d[c].m_Doubtful[i] = kMarked;
            clear();
            continue;
        }
        // Two checks follow: both lines of each colour must be at least 0.15 mm wide, and the
        // second centres of red and blue may lie at most 18 columns from green. One failure drops
        // the line for all colours.
        bool doubtful = false;
        for (int c = 0; c < 3; ++c)
            if (d[c].m_dFirstRight[i] - d[c].m_dFirstLeft[i] < w || d[c].m_dSecondRight[i] - d[c].m_dSecondLeft[i] < w) {
                d[c].m_Doubtful[i] = kMarked;
                doubtful = true;
            }
        for (int c : {kRed, kBlue})
            if (std::fabs(d[c].m_dSecondCentre[i] - d[kGreen].m_dSecondCentre[i]) > 18) {
                d[c].m_Doubtful[i] = kMarked;
                doubtful = true;
            }
        if (doubtful) {
            clear();
            continue;
        }
        // The rear strip's second line lies left of its first: its distances
        // are measured the other way round, so both strips compare alike.
        const double towards = side == kFront ? 1.0 : -1.0;
        double o[3], dist[3];
        for (int c = 0; c < 3; ++c) {
            dist[c] = towards * (d[c].m_dSecondCentre[i] - d[c].m_dFirstCentre[i]);
            o[c] = dist[c] - perMm;
        }
        // With all three offsets below 24 columns, the spacing of the second lines is used instead
        // of their distance to the first. Front centres of 124 in red and 100 in blue give green
        // 12, red 24 and blue 0.
        if (dist[0] < perMm + 24 && dist[1] < perMm + 24 && dist[2] < perMm + 24) {
            o[kGreen] = towards * (d[kRed].m_dSecondCentre[i] - d[kBlue].m_dSecondCentre[i]) / 2;
            o[kRed] = o[kGreen] + 12;
            o[kBlue] = o[kGreen] - 12;
        } else if (dist[kBlue] > dist[kRed]) {
            // Blue lying further out than red means the order is reversed, so the three offsets
            // change sign.
            for (double& v : o)
                v = -v;
        }
        // As on the older path the value of larger magnitude is kept, here with 12 columns between
        // neighbours.
        if (std::fabs(o[kRed]) > std::fabs(o[kBlue])) {
            o[kGreen] = o[kRed] - 12;
            o[kBlue] = o[kRed] - 24;
        } else {
            o[kRed] = o[kBlue] + 24;
            o[kGreen] = o[kBlue] + 12;
        }
        for (int c = 0; c < 3; ++c) {
            set.m_dOffset[c][i] = o[c];
            set.m_Valid[c][i] = 1;
        }
    }
}

void CSidetrimCCD::FitNewTilt(int side, bool toResults)
{
    const CPicture& p = StripOf(side);
    const CA2OffsetSet& set = m_OffsetSet[SetOfSide(side)];
    const int32_t h = std::min(HeldLines(p), static_cast<int32_t>(set.m_Valid[kGreen].size()));
    // Needs more than 100 lines; with fewer, the members keep the result of an earlier fit.
    if (h <= 100)
        return;
    Log_Msg_Int(side == kFront ? "iCountMax left" : "iCountMax right", h);
    std::vector<double> xs, ys;
    char text[160];
    for (int32_t y = 0; y < h; ++y) {
        const auto i = static_cast<size_t>(y);
        const double g = set.m_dOffset[kGreen][i];
        // Leaves out invalid lines and offsets of 100 or more in either direction, so outliers do
        // not bend the fit. The line number stays the x value, which preserves gaps.
        const bool use = set.m_Valid[kGreen][i] && g > -100 && g < 100;
        if (use) {
            xs.push_back(y);
            ys.push_back(g);
        }
        // The front log lists the lines used, while the rear log lists each line with the count
        // used so far and a T or F for validity.
        if (side == kFront) {
            if (use) {
                std::snprintf(text, sizeof text, "%d\t%8.2f", y, g);
                Log_Msg(text);
            }
        } else {
            std::snprintf(text, sizeof text, "%8d\t%8.2f%8d\t%8.2f%8.2f%8.2f %s ", y, g, static_cast<int>(xs.size()),
                          set.m_dOffset[kRed][i], g, set.m_dOffset[kBlue][i], set.m_Valid[kGreen][i] ? "T" : "F");
            Log_Msg(text);
        }
    }
    CLinearFit fit;
    double slope = 0, intercept = 0;
    if (!FitLine(fit, static_cast<int>(xs.size()), xs.data(), ys.data(), slope, intercept))
        return;
    // The slope is per line, so this is the drift over the whole strip: 0.02 over 500 lines gives
    // 10 columns.
    const double tilt = slope * h;
    const int k = side == kFront ? 1 : 0;
    // The flags have the front at 0, but m_dTiltFit has it at 1: rear and front alternate there as
    // slope, intercept and tilt, so the front tilt is entry 5 and the rear tilt entry 4.
    m_bTiltFitted[side == kFront ? 0 : 1] = 1;
    m_dTiltFit[k] = slope;
    m_dTiltFit[2 + k] = intercept;
    m_dTiltFit[4 + k] = tilt;
    // The members are already set at this point, so the tilt can be read even when nothing goes to
    // the results.
    if (!m_ptrResults || !toResults)
        return;
    if (side == kFront) {
        m_ptrResults->FrontTilt = tilt;
        m_ptrResults->FrontMiddleOffset = (intercept + slope * h / 2) - 12;
    } else {
        m_ptrResults->RearTilt = tilt;
        m_ptrResults->RearMiddleOffset = intercept + slope * h / 2;
    }
}

void CSidetrimCCD::FitBlueBow(int side)
{
    const CA2EdgeData& blue = DataOf(side)[kBlue];
    const int32_t h = std::min(HeldLines(StripOf(side)), blue.m_iCount);
    // The rear strip's resolution is used for both sides, as the section length and as the upper
    // limit for a plausible edge.
    const int dpi = m_RearStrip.m_iResolution;
    if (h <= 0 || dpi <= 0)
        return;
    const auto fit = [&](int32_t from, int32_t to, int slot) {
        std::vector<double> xs, ys;
        for (int32_t y = std::max(from, 0); y < std::min(to, h); ++y) {
            const double e = blue.m_dFirstRight[static_cast<size_t>(y)];
            // Drops edges that were not found, which stand at -1, and those at or beyond the
            // resolution.
            if (e > -1 && e < dpi) {
                xs.push_back(y);
                ys.push_back(e);
            }
        }
        // With a quarter of the resolution or fewer in usable points, the slot keeps its previous
        // values.
        if (static_cast<double>(xs.size()) <= dpi / 4.0)
            return;
        CLinearFit f;
        FitLine(f, static_cast<int>(xs.size()), xs.data(), ys.data(), m_dBlueEdgeFit[slot], m_dBlueEdgeFit[3 + slot]);
    };
    fit(0, dpi, 0);
    fit(h / 2 - dpi / 2, h / 2 + dpi / 2, 1);
    fit(h - dpi / 2, h, 2);
    const double first = blue.m_dFirstRight[0];
    const int k = side == kRear ? 0 : 1;
    m_dBow[k] = blue.m_dFirstRight[static_cast<size_t>(h / 2)] - first;
    m_dBow[2 + k] = blue.m_dFirstRight[static_cast<size_t>(h - 1)] - first;
}

double CSidetrimCCD::CalcLineOffsets()
{
    // Empty until the front strip has had at least one line to search, so this catches a call made
    // before any edges exist.
    if (m_A2_Data__Right[kBlue].m_ptrDataValid.empty()) {
        Log_Msg("ERROR::m_A2_Data__Right[QLN_COLOR_BLUE].m_ptrDataValid==NULL");
        return 0;
    }
    for (int c = 0; c < 3; ++c)
        AllocOffsetSets(c);
    const int32_t mid = HeldLines(m_FrontStrip) / 2;
    const CA2EdgeData& fb = m_A2_Data__Right[kBlue];
    const CA2EdgeData& rb = m_A2_Data__Left[kBlue];
    // Stays as the mark for "no centre" unless blue is valid in the middle line of both strips.
    m_dCentreOffset = -10000000;
    if (Inside(fb.m_ptrDataValid, mid) && Inside(rb.m_ptrDataValid, mid) && fb.m_ptrDataValid[static_cast<size_t>(mid)] &&
        rb.m_ptrDataValid[static_cast<size_t>(mid)]) {
        const double r = m_iRearStartColumn, width = m_iLastInputWidth;
        // Adds the start columns to get scan positions, then compares the midpoint of the two
        // lines with the middle of the range from r to the scan width. Positions 4900 and 210 with
        // r = 100 and a width of 5000 give 2555 - 2550 = 5.
        m_dCentreOffset = ((m_iFrontStartColumn + fb.m_dFirstCentre[static_cast<size_t>(mid)]) +
                           (r + rb.m_dFirstCentre[static_cast<size_t>(mid)])) /
                              2 -
                          ((width - r) / 2 + r);
    }
    // The evaluation has to come before the fit of the same side, because the fit reads the
    // offsets it writes.
    EvaluateNewStrip(kFront);
    FitNewTilt(kFront);
    EvaluateNewStrip(kRear);
    FitNewTilt(kRear);
    const int32_t rearLines = HeldLines(m_RearStrip);
    const auto& b0 = m_OffsetSet[0].m_dOffset[kBlue];
    const auto& b1 = m_OffsetSet[1].m_dOffset[kBlue];
    if (rearLines < 100 && m_ptrResults && !b0.empty() && !b1.empty()) {
        m_ptrResults->BlueMean = (b1[0] + b0[0]) / 2;
        m_ptrResults->BlueDifference = b1[0] - b0[0];
    }
    if (rearLines > 100) {
        FitBlueBow(kRear);
        FitBlueBow(kFront);
    }
    return m_dCentreOffset;
}

// ---------------------------------------------------------------- readers

int32_t CSidetrimCCD::IsWithinLimits() const
{
    const auto& b0 = m_OffsetSet[0].m_dOffset[kBlue];
    const auto& b1 = m_OffsetSet[1].m_dOffset[kBlue];
    // Without offsets there is nothing to object to, so the answer is 1.
    if (b0.empty() || b1.empty())
        return 1;
    const double a = b0[0], b = b1[0];
    const auto within = [&](double v) { return v >= m_dLowerLimit && v <= m_dUpperLimit; };
    return within(a) && within(b) && std::fabs(a - b) <= m_dAllowedBlueDifference ? 1 : 0;
}

int32_t CSidetrimCCD::EvaluateMirrorCarriage() const
{
    // Both strips must have been fitted at least once; otherwise there is no tilt to judge.
    if (!m_bTiltFitted[0] || !m_bTiltFitted[1])
        return kPresetError;
    const double front = m_dTiltFit[5], rear = m_dTiltFit[4];
    // A NaN would fail the comparison below and look like a tilt out of limits, so it is reported
    // as a preset error instead.
    if (!std::isfinite(front) || !std::isfinite(rear))
        return kPresetError;
    // Despite its name, m_dUnused is the largest tilt allowed here, in either direction and for
    // both strips.
    return std::fabs(front) <= m_dUnused && std::fabs(rear) <= m_dUnused ? 0 : kNotWithinLimits;
}

void CSidetrimCCD::TakeMirrorCarriageResult(const CSidetrimCCD& carriage)
{
    UpdateMeans();
    const bool fitted = carriage.m_bTiltFitted[0] && carriage.m_bTiltFitted[1];
    // The front comes first here, although it is the later entry in the source. -1e9 marks a
    // carriage that was not fitted on both sides.
    m_dMirrorCarriageTilt[0] = fitted ? carriage.m_dTiltFit[5] : -1e9;
    m_dMirrorCarriageTilt[1] = fitted ? carriage.m_dTiltFit[4] : -1e9;
    // The marker is set at 80 percent of the tilt, so a tilt of 10 puts it at 8; without a fit it
    // is 0.
    m_dMirrorCarriageMarker[0] = fitted ? 0.8 * carriage.m_dTiltFit[5] : 0.0;
    m_dMirrorCarriageMarker[1] = fitted ? 0.8 * carriage.m_dTiltFit[4] : 0.0;
    m_bMirrorCarriageShown = 1;
}

void CSidetrimCCD::UpdateMeans()
{
    // AnalysePicture feeds the averages but does not refresh these copies, so they are as recent
    // as the last call of this method.
    m_dSet0Mean = m_Set0BlueAverage.GetMean();
    m_dSet1Mean = m_Set1BlueAverage.GetMean();
}

void CSidetrimCCD::SetReferenceValues(double first, double second)
{
    m_dReference0 = first;
    m_dReference1 = second;
}
