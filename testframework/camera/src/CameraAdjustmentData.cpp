/*
 * Finds a pattern of white lines in one scanned line and measures, per camera and side, where it
 * lies and how clearly its lines stand out. Analyse drives the work in a fixed order: choose
 * tables and colour plane, find the visible range, lower the base level, measure levels, find the
 * inner edges, then match, measure and refine the pattern lines. The steps share m_CameraData, and
 * a camera that fails is dropped from later steps through m_iCameraState. Table values are
 * millimetres, positions in the camera data mostly pixels. CheckColourRatio, MeasureEdgeContrast
 * and FormatSummary reuse the stored results.
 */
#include "camera/CameraAdjustmentData.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "camera/FocusTest.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

// SelectPattern picks these rows by number, so their order must not change: width 42 with three
// cameras takes row 3, for example. The numbers after the name are the widths that LoadPattern
// puts into a few places of otherwise shared layouts.
constexpr CacdPattern kPatterns[kCacdPatternCount] = {
    {"CACD_PATTERN_G6_W40_C2", 1.1, 4.9, 1.1, 3.5, 11.8},
    {"CACD_PATTERN_G6_W40_C3", 1.1, 4.9, 1.1, 3.5, 6.42},
    {"CACD_PATTERN_G6_W42_C2", 1.1, 30.3, 1.1, 3.5, 11.8},
    {"CACD_PATTERN_G6_W42_C3", 2.8, 4.9, 2.8, 3.5, 15.2},
    {"CACD_PATTERN_G6_W25_C1", 1.1, 4.9, 1.1, 3.5, 11.8},
    {"CACD_PATTERN_G6_W36_C1", 3.6, 4.9, 3.6, 3.5, 14.8},
    {"CACD_PATTERN_G6_W36_C2", 2.0, 4.9, 1.5, 3.5, 14.9},
    {"CACD_PATTERN_G6_W54_C4", 2.0, 4.9, 2.04, 4.9, 11.8},
    {"CACD_PATTERN_G7_W36_C3", 3.69, 4.9, 3.69, 4.9, 8.5},
    {"CACD_PATTERN_G7_FLATBED_C1", 5.14, 6.3, 1.1, 3.5, 11.8},
    {"CACD_PATTERN_G9_W42_C4", 3.54, 4.9, 3.68, 4.9, 8.5},
};

// The end camera's and the inner cameras' fixed widths; 0 marks the places
// of the pattern's own widths.
constexpr int kEndWhite = 21, kEndBlack = 20, kInnerWhite = 28, kInnerBlack = 28;
// The narrow and the wide white line common to all patterns, in millimetres.
constexpr double W = 0.7, K = 2.8;

// The format attribute lets the compiler check the arguments of each call against the format
// string.
void Logf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Logf(const char* format, ...)
{
    // Longer text is cut to 511 characters and the terminator, since vsnprintf is bounded by the
    // buffer size.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Log_Msg(text);
}

void FillTable(double* white, double* black, double* start, double* end, int whites, int blacks)
{
    // Entries behind the real lines hold kCacdUnused, the value TableAt also returns for a bad
    // index, so a reader has one sign for "no line here".
    for (int i = whites; i < kCacdTableSize; ++i)
        white[i] = kCacdUnused;
    for (int i = blacks; i < kCacdTableSize; ++i)
        black[i] = kCacdUnused;
    for (int i = 0; i < kCacdTableSize; ++i)
        start[i] = end[i] = kCacdUnused;
    for (int i = 0; i < whites; ++i) {
        start[i] = i == 0 ? 0.0 : end[i - 1] + black[i - 1];
        end[i] = start[i] + white[i];
    }
}

void LogTable(const double* white, const double* black, const double* start, const double* end, int whites)
{
    for (int i = 0; i < whites; ++i)
        Logf("WhiteLine (%2d) = %6.2f\t%6.2f\t Ww = %6.2f\t Bw = %6.2f", i, start[i], end[i], white[i], black[i]);
}

// The positions of the pattern's own widths in the tables.
void SetEndWhites(double* w, double e, double f)
{
    const double fixed[kEndWhite] = {e, W, W, W, K, W, W, W, K, W, W, W, K, W, W, W, f, W, W, W, 100.0};
    std::copy(fixed, fixed + kEndWhite, w);
}

void SetInnerWhites(double* w, double c, double b, double d)
{
    const double fixed[kInnerWhite] = {c, W, W, W, K, W, W, W, K, W, W, W, K, W,
                                       W, W, b, W, W, W, d, W, W, W, K, W, W, W};
    std::copy(fixed, fixed + kInnerWhite, w);
}

}  // namespace

const CacdPattern& CacdPatternAt(int index)
{
    // An index out of range falls back to row 0, so the returned reference is valid for any
    // argument.
    return kPatterns[index >= 0 && index < kCacdPatternCount ? index : 0];
}

// In these arrays -1 stands for "not found" or "not measured". Steps such as MatchPatternLines can
// return without writing, and later steps then recognise the missing result by this value.
CCameraAdjustmentCamera::CCameraAdjustmentCamera()
{
    for (int s = 0; s < 2; ++s) {
        std::fill(std::begin(m_iLineStart[s]), std::end(m_iLineStart[s]), -1);
        std::fill(std::begin(m_iLineEnd[s]), std::end(m_iLineEnd[s]), -1);
        std::fill(std::begin(m_iBlackLevel[s]), std::end(m_iBlackLevel[s]), -1);
        std::fill(std::begin(m_iWhiteLevel[s]), std::end(m_iWhiteLevel[s]), -1);
        std::fill(std::begin(m_dWhiteMean[s]), std::end(m_dWhiteMean[s]), -1.0);
        std::fill(std::begin(m_dGapMean[s]), std::end(m_dGapMean[s]), -1.0);
        std::fill(std::begin(m_dEdgeShare[s]), std::end(m_dEdgeShare[s]), -1.0);
    }
}

CCameraAdjustmentData::CCameraAdjustmentData()
{
    for (int i = 0; i < kCacdCameras; ++i)
        ResetCamera(i);
    // SelectPattern loads tables only when the row changes, so the row chosen at construction has
    // to be loaded here.
    LoadPattern();
}

// Only the focus test belongs to this object, created on demand in MeasureFocus. The scan and the
// scanner are not deleted here.
CCameraAdjustmentData::~CCameraAdjustmentData() { delete m_pFocusTest; }

void CCameraAdjustmentData::ResetCamera(int camera)
{
    if (camera >= 0 && camera < kCacdCameras)
        m_CameraData[camera] = CCameraAdjustmentCamera();
}

// Chooses the table row from scanner type, width, camera count and generation. A listed width with
// a camera count that has no row keeps the current pattern. The tables are rebuilt only if the row
// differs from the loaded one, so repeated calls for the same scanner cost little.
void CCameraAdjustmentData::SelectPattern()
{
    if (!m_pScanner)
        return;
    CScanner& s = *m_pScanner;
    const int type = s.GetScannerType();
    int index = m_iPatternKind;
    if (type == 3 || type == 8 || type == 9) {
        index = 9;
    } else {
        int width = s.GetScannerWidthInches();
        const int n = s.GetCameraCount();
        const int g = s.GetGeneration();
        if (width == 36) {
            if (g != 6 || s.HasDummyCamera()) {
                if (n == 1)
                    index = 5;
                else if (n == 2)
                    index = 6;
                else if (n == 3 && g == 7)
                    index = 8;
            } else {
                // A 36 inch scanner of generation 6 without a dummy camera is handled as a 40 inch
                // one: three cameras lead to row 1, any other count to row 0.
                width = 40;
            }
        }
        switch (width) {
        case 25:
            if (n == 1)
                index = 4;
            break;
        case 36:
            break;
        case 40:
            index = n == 3 ? 1 : 0;
            break;
        case 42:
            // The rows for two and three cameras are numbers 2 and 3, so the camera count itself
            // serves as the index.
            if (n == 2 || n == 3)
                index = n;
            else if (n == 4)
                index = 10;
            break;
        case 54:
            if (n == 4)
                index = 7;
            break;
        default:
            // Any other width: index 0, the tables as they are.
            m_iPatternKind = 0;
            return;
        }
    }
    if (index != m_iPatternKind) {
        m_iPatternKind = index;
        LoadPattern();
    }
}

// Builds the end and the inner table from the current row. The widths have to be complete before
// FillTable runs, because it overwrites the unused entries and sums the rest into starts and ends.
void CCameraAdjustmentData::LoadPattern()
{
    const CacdPattern& p = CacdPatternAt(m_iPatternKind);
    Log_Msg(p.name);
    SetEndWhites(m_dEndCameraWhiteWidth, p.e, p.f);
    // Gaps 0 to 15 are 1.4 mm, so neighbouring narrow lines of 0.7 mm repeat every 2.1 mm. From
    // gap 16 on the gap is 0.7 mm and the repeat shrinks to 1.4 mm.
    for (int i = 0; i < kEndBlack; ++i)
        m_dEndCameraBlackWidth[i] = i < 16 ? 1.4 : 0.7;
    SetInnerWhites(m_dNotEndCameraWhiteWidth, p.c, p.b, p.d);
    for (int i = 0; i < kInnerBlack; ++i)
        m_dNotEndCameraBlackWidth[i] = i < 16 ? 1.4 : (i < 24 ? 0.7 : 1.4);
    m_iCountEndCameraWhiteLines = kEndWhite;
    m_iCountEndCameraBlackLines = kEndBlack;
    m_iCountNotEndCameraWhiteLines = kInnerWhite;
    m_iCountNotEndCameraBlackLines = kInnerBlack;
    FillTable(m_dEndCameraWhiteWidth, m_dEndCameraBlackWidth, m_dEndCameraWhiteStart, m_dEndCameraWhiteEnd,
              kEndWhite, kEndBlack);
    FillTable(m_dNotEndCameraWhiteWidth, m_dNotEndCameraBlackWidth, m_dNotEndCameraWhiteStart,
              m_dNotEndCameraWhiteEnd, kInnerWhite, kInnerBlack);
    Logf("m_iCountEndCameraWhiteLines = %d", m_iCountEndCameraWhiteLines);
    Logf("m_iCountEndCameraBlackLines = %d", m_iCountEndCameraBlackLines);
    Logf("m_iCountNotEndCameraWhiteLines = %d", m_iCountNotEndCameraWhiteLines);
    Logf("m_iCountNotEndCameraBlackLines = %d", m_iCountNotEndCameraBlackLines);
    LogTable(m_dEndCameraWhiteWidth, m_dEndCameraBlackWidth, m_dEndCameraWhiteStart, m_dEndCameraWhiteEnd,
             kEndWhite);
    LogTable(m_dNotEndCameraWhiteWidth, m_dNotEndCameraBlackWidth, m_dNotEndCameraWhiteStart,
             m_dNotEndCameraWhiteEnd, kInnerWhite);
}

namespace {
// A negative or too large index yields kCacdUnused instead of a read outside the array; the bar
// and gap getters rely on this.
double TableAt(const double* t, int i) { return i >= 0 && i < kCacdTableSize ? t[i] : kCacdUnused; }
}  // namespace

int CCameraAdjustmentData::GetBarCount(int which) const
{
    switch (which) {
    case 0:
        return m_iCountEndCameraWhiteLines;
    case 1:
        return m_iCountEndCameraBlackLines;
    case 2:
        return m_iCountNotEndCameraWhiteLines;
    case 3:
        return m_iCountNotEndCameraBlackLines;
    default:
        return 0;
    }
}
double CCameraAdjustmentData::GetBarLengthA(int i) const { return TableAt(m_dEndCameraWhiteWidth, i); }
double CCameraAdjustmentData::GetGapLengthA(int i) const { return TableAt(m_dEndCameraBlackWidth, i); }
double CCameraAdjustmentData::GetBarLengthB(int i) const { return TableAt(m_dNotEndCameraWhiteWidth, i); }
double CCameraAdjustmentData::GetGapLengthB(int i) const { return TableAt(m_dNotEndCameraBlackWidth, i); }
double CCameraAdjustmentData::GetBarStartA(int i) const { return TableAt(m_dEndCameraWhiteStart, i); }
double CCameraAdjustmentData::GetBarEndA(int i) const { return TableAt(m_dEndCameraWhiteEnd, i); }
double CCameraAdjustmentData::GetBarStartB(int i) const { return TableAt(m_dNotEndCameraWhiteStart, i); }
double CCameraAdjustmentData::GetBarEndB(int i) const { return TableAt(m_dNotEndCameraWhiteEnd, i); }

// Gives 0 unless both the scan and the selected line are set, so a loop bounded by this length
// never touches a null line.
int CCameraAdjustmentData::LineLength() const
{
    return m_pContScan && m_pLine ? std::max(0, m_pContScan->m_iLineLength) : 0;
}

// Neither conversion tests m_pContScan; it must be set before a call.
double CCameraAdjustmentData::Pixels(double mm) const { return m_pContScan->m_Pic.MmToPixels(mm); }
double CCameraAdjustmentData::Millimetres(double pixels) const { return m_pContScan->m_Pic.PixelsToMm(pixels); }

// Without a scanner each side counts as an inner one and gets the inner table.
bool CCameraAdjustmentData::IsOuterSide(int camera, int side) const
{
    return m_pScanner && m_pScanner->IsOuterCameraSide(camera, side);
}

// Bundles the table that applies to one side of a camera. The count is capped at the array size,
// and the last number is the index of the reference line that ComputeScanWidth measures to.
CCameraAdjustmentData::SideTable CCameraAdjustmentData::TableOf(int camera, int side) const
{
    if (IsOuterSide(camera, side))
        return {m_dEndCameraWhiteWidth, m_dEndCameraBlackWidth, m_dEndCameraWhiteStart, m_dEndCameraWhiteEnd,
                std::min(m_iCountEndCameraWhiteLines, kCacdTableSize), 16};
    return {m_dNotEndCameraWhiteWidth, m_dNotEndCameraBlackWidth, m_dNotEndCameraWhiteStart,
            m_dNotEndCameraWhiteEnd, std::min(m_iCountNotEndCameraWhiteLines, kCacdTableSize), 20};
}

// The nominal distance in millimetres from the pattern's outer end to the start of the line two
// places after the reference line. The measured distance between visible edge and inner edge is
// compared with this value.
double CCameraAdjustmentData::PatternDistance(int camera, int side) const
{
    return IsOuterSide(camera, side) ? m_dEndCameraWhiteStart[18] : m_dNotEndCameraWhiteStart[22];
}

// Returns a pointer into the scan's own buffer. Writing through it, as RemoveBaseLevel does,
// changes the scan, and the pointer must not outlive that buffer.
uint8_t* CCameraAdjustmentData::ColourLine(int colour) const
{
    if (!m_pContScan)
        return nullptr;
    switch (colour) {
    case 0:
        return m_pContScan->m_pRed.get();
    case 1:
        return m_pContScan->m_pGreen.get();
    default:
        return m_pContScan->m_pBlue.get();
    }
}

void CCameraAdjustmentData::Mark(int position, uint8_t value)
{
    if (m_pContScan)
        m_pContScan->SetMarker(position, value);
}

// Points m_pLine at the plane of the scan's colour; a gray scan is read from the green plane. The
// pointer is borrowed, so it has to be fetched again when the scan or its buffers change, which
// Analyse does on each run. Markers from an earlier run are cleared here, before the following
// steps set new ones.
void CCameraAdjustmentData::SelectLine()
{
    m_pLine = nullptr;
    if (!m_pContScan)
        return;
    switch (m_pContScan->m_eColor) {
    case QLN_COLOR_RED:
        m_pLine = m_pContScan->m_pRed.get();
        break;
    case QLN_COLOR_GREEN:
    case QLN_COLOR_GRAY:
        m_pLine = m_pContScan->m_pGreen.get();
        break;
    default:
        m_pLine = m_pContScan->m_pBlue.get();
        break;
    }
    if (m_pContScan->m_iLineLength <= 0)
        m_pLine = nullptr;
    m_pContScan->ClearMarkers();
}

void CCameraAdjustmentData::SetAnalysed()
{
    if (m_pContScan)
        m_pContScan->m_bAnalysed = true;
}

namespace {
// Colour index of the selected colour among red, green, blue.
int SelectedColourIndex(int colour)
{
    // Must agree with SelectLine and ColourLine; otherwise MeasureLevels would take the contrast
    // from a different plane than the one the lines are searched in.
    if (colour == QLN_COLOR_RED)
        return 0;
    if (colour == QLN_COLOR_GREEN || colour == QLN_COLOR_GRAY)
        return 1;
    return 2;
}
}  // namespace

// Stores the camera's first and last pixel and returns the end of the usable part, one past its
// last pixel, or -1 for an empty range. The camera's range lies between two consecutive pixel
// sums, clamped to the line. The caller must make sure that m_pLine is set and the camera index is
// valid.
int CCameraAdjustmentData::TrimmedRangeEnd(int camera)
{
    const int n = LineLength();
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    const int start = std::clamp(m_pContScan->m_Pic.SumCameraPixels(camera - 1), 0, n);
    const int end = std::clamp(m_pContScan->m_Pic.SumCameraPixels(camera), 0, n);
    c.m_iFirstPixel = start < end ? start : -1;
    c.m_iLastPixel = start < end ? end - 1 : -1;
    if (start >= end)
        return -1;
    uint8_t* line = m_pLine;
    // The upper probe sits three pixels before the end; a range shorter than that uses its last
    // pixel.
    const int nearEnd = end - 3 >= start ? end - 3 : end - 1;
    // A 255 at either probe turns each 255 in the whole line into 0, also in the ranges of other
    // cameras. This is written into the scan's buffer, so everything that reads the plane later
    // sees the zeros.
    if (line[start] == 255 || line[nearEnd] == 255)
        std::replace(line, line + n, static_cast<uint8_t>(255), static_cast<uint8_t>(0));
    // For a range of 0 to 4999 whose last pixel is not 0, pixels 4899, 4799 and so on are probed.
    // If 4799 is the first 0, the returned end is 4800.
    int last = end - 1;
    if (line[last] != 0) {
        // Back in steps of 100 to a 0, never before the range start; a range
        // without one keeps its end.
        for (int p = last - 100; p >= start; p -= 100)
            if (line[p] == 0) {
                last = p;
                break;
            }
    }
    return last + 1;
}

// Takes the first and the last pixel brighter than 1 as the camera's visible range; 0 and 1 count
// as dark. If there is none, the state changes, and the steps that ask for CACD_STATE_ANALYSING
// leave this camera out. Most later distances are measured from these two pixels.
void CCameraAdjustmentData::FindVisibleRange(int camera)
{
    if (camera < 0 || camera >= kCacdCameras || !m_pLine)
        return;
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    const int end = TrimmedRangeEnd(camera);
    c.m_iVisualStart = c.m_iVisualEnd = -1;
    if (end > 0) {
        for (int p = c.m_iFirstPixel; p < end; ++p)
            if (m_pLine[p] > 1) {
                c.m_iVisualStart = p;
                break;
            }
        for (int p = end - 1; p >= c.m_iFirstPixel; --p)
            if (m_pLine[p] > 1) {
                c.m_iVisualEnd = p;
                break;
            }
    }
    if (c.m_iVisualStart < 0)
        Logf("m_CameraData[%d].m_iVisualStart<0", camera);
    if (c.m_iVisualEnd < 0)
        Logf("m_CameraData[%d].m_iVisualEnd<0", camera);
    if (c.m_iVisualStart < 0 || c.m_iVisualEnd < 0)
        m_iCameraState[camera] = CACD_STATE_NO_VISIBLE_RANGE;
}

// Subtracts a constant offset from each colour plane within the camera's range, in the scan's
// buffer itself, so that a raised black does not eat into the contrast. Each plane gets its own
// visible range and its own offset, while the range end comes from the selected line. The offset
// is kept in m_iBaseLevel, 0 where nothing was subtracted.
void CCameraAdjustmentData::RemoveBaseLevel(int camera)
{
    if (camera < 0 || camera >= kCacdCameras || !m_pLine)
        return;
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    std::fill(std::begin(c.m_iBaseLevel), std::end(c.m_iBaseLevel), 0);
    if (m_bNoBlackOffset)
        return;
    const bool mono = m_pContScan->m_Pic.IsGray();
    for (int colour = 0; colour < 3; ++colour) {
        // For a gray scan only the green plane is used.
        if (mono && colour != 1)
            continue;
        uint8_t* line = ColourLine(colour);
        if (!line)
            continue;
        const int end = TrimmedRangeEnd(camera);
        if (end <= 0)
            continue;
        int vs = -1, ve = -1;
        for (int p = c.m_iFirstPixel; p < end && vs < 0; ++p)
            if (line[p] > 1)
                vs = p;
        for (int p = end - 1; p >= c.m_iFirstPixel && ve < 0; --p)
            if (line[p] > 1)
                ve = p;
        // The minimum is taken strictly between the two ends, so at least one pixel must lie
        // between them.
        if (vs < 0 || ve - vs < 2)
            continue;
        const int minimum = *std::min_element(line + vs + 1, line + ve);
        // A minimum up to 40 is dark enough to stay, and from 200 upwards the plane is left alone
        // as well.
        if (minimum < 41 || minimum >= 200)
            continue;
        // The darkest inner pixel ends up at 20: a minimum of 60 gives a base of 40, so 60 becomes
        // 20 and 200 becomes 160. The two end pixels are not part of the minimum and may be darker
        // than the base, which is why the subtraction stops at 0.
        const int base = minimum - 20;
        c.m_iBaseLevel[colour] = base;
        for (int p = vs; p <= ve; ++p)
            line[p] = static_cast<uint8_t>(std::max(0, line[p] - base));
    }
}

namespace {
// The histogram of the pixels [from, to) (not empty) and its smallest and
// largest value. Four histograms are filled in turn, so that a run of equal
// pixels does not wait on one counter, and summed afterwards.
void CountLevels(const uint8_t* line, int from, int to, int (&hist)[256], int& lo, int& hi)
{
    int parts[4][256] = {};
    int p = from;
    for (; p + 4 <= to; p += 4) {
        ++parts[0][line[p]];
        ++parts[1][line[p + 1]];
        ++parts[2][line[p + 2]];
        ++parts[3][line[p + 3]];
    }
    for (; p < to; ++p)
        ++parts[0][line[p]];
    for (int v = 0; v < 256; ++v)
        hist[v] = parts[0][v] + parts[1][v] + parts[2][v] + parts[3][v];
    lo = 0;
    hi = 255;
    // Both searches end only because at least one pixel was counted; with an empty histogram they
    // would leave the array.
    while (hist[lo] == 0)
        ++lo;
    while (hist[hi] == 0)
        --hi;
}

// Rounded means of the darkest and brightest 5 % of [from, to) (two pixels
// when 5 % rounds to 0); false for an empty window.
bool DarkBrightMeans(const uint8_t* line, int from, int to, int& black, int& white)
{
    if (from >= to)
        return false;
    int hist[256], lo = 0, hi = 0;
    CountLevels(line, from, to, hist, lo, hi);
    const int count = to - from;
    // A window of 1000 pixels averages 50 at each end. Nine pixels give 0.45, which rounds to 0
    // and becomes 2, and a window of one pixel is capped to that pixel.
    int take = static_cast<int>(std::lround(count * 0.05));
    if (take == 0)
        take = 2;
    take = std::min(take, count);
    auto mean = [&](bool fromTop) {
        long sum = 0;
        int left = take;
        for (int k = 0; k <= hi - lo && left > 0; ++k) {
            const int v = fromTop ? hi - k : lo + k;
            // Only as many pixels as still needed are taken from a level. With 50 wanted, 30
            // pixels at 200 and 40 at 198, the sum is 30 * 200 + 20 * 198 = 9960, and the mean
            // 199.2 rounds to 199.
            const int used = std::min(left, hist[v]);
            sum += static_cast<long>(used) * v;
            left -= used;
        }
        return static_cast<int>(std::lround(static_cast<double>(sum) / take));
    };
    black = mean(false);
    white = mean(true);
    return true;
}
}  // namespace

// Measures the black and white level of each side and colour in the part of the visible range that
// holds the pattern. An empty window leaves both levels at -1.
void CCameraAdjustmentData::MeasureLevels(int camera)
{
    if (camera < 0 || camera >= kCacdCameras || !m_pLine)
        return;
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    if (c.m_iVisualStart < 0 || c.m_iVisualEnd < 0)
        return;
    const int n = LineLength();
    // Each window keeps 5 pixels away from the visible edge and from the inner edge. While an
    // inner edge is still negative, a window of 1000 pixels from the visible edge takes its place.
    // The second number is exclusive.
    const int windows[2][2] = {
        {c.m_iVisualStart + 5, c.m_iLeftInnerEdge >= 0 ? c.m_iLeftInnerEdge - 5 : c.m_iVisualStart + 5 + 1000},
        {c.m_iRightInnerEdge >= 0 ? c.m_iRightInnerEdge + 5 : c.m_iVisualEnd - 5 - 1000, c.m_iVisualEnd - 5},
    };
    const bool mono = m_pContScan->m_Pic.IsGray();
    const int selected = SelectedColourIndex(m_pContScan->m_eColor);
    for (int side = 0; side < 2; ++side) {
        const int from = std::clamp(windows[side][0], 0, n), to = std::clamp(windows[side][1], 0, n);
        for (int colour = 0; colour < 3; ++colour) {
            c.m_iBlackLevel[side][colour] = c.m_iWhiteLevel[side][colour] = -1;
            // For a gray scan all three entries are filled from the selected line, so the entry of
            // the selected colour is valid in any case.
            const uint8_t* line = mono ? m_pLine : ColourLine(colour);
            int black = 0, white = 0;
            if (line && DarkBrightMeans(line, from, to, black, white)) {
                c.m_iBlackLevel[side][colour] = black;
                c.m_iWhiteLevel[side][colour] = white;
            }
        }
        const int b = c.m_iBlackLevel[side][selected], w = c.m_iWhiteLevel[side][selected];
        // This is the step MatchPatternLines requires between dark and bright: black 30 and white
        // 190 give 40. With -1 that method returns without searching.
        c.m_iQuarterContrast[side] = b >= 0 ? (w - b) / 4 : -1;
    }
}

// Runs the focus test on the scan and reduces its curve to one value per camera, the highest one
// found at the places examined. FindInnerEdges calls it first because a low value lowers its
// threshold. A camera without a visible range keeps -1.
void CCameraAdjustmentData::MeasureFocus()
{
    if (!m_pContScan || !m_pLine)
        return;
    CContScan& cs = *m_pContScan;
    const int n = LineLength();
    // The focus test measures between the continuous scan's per-camera
    // limits: 10 pixels inside the visible range.
    for (int cam = 0; cam < m_iCameraCount; ++cam) {
        const CCameraAdjustmentCamera& c = m_CameraData[cam];
        if (c.m_iVisualStart >= 0 && c.m_iVisualEnd >= 0) {
            cs.m_iFirstPixel[cam] = c.m_iVisualStart + 10;
            cs.m_iLastPixel[cam] = c.m_iVisualEnd - 10;
        }
    }
    if (!m_pFocusTest)
        m_pFocusTest = new CFocusTest(m_pScanner, m_pContScan);
    // The owner may have handed over another scan or scanner since.
    m_pFocusTest->m_pContScan = m_pContScan;
    m_pFocusTest->m_pScanner = m_pScanner;
    m_pFocusTest->Calculate();
    const std::vector<int32_t>& curve = m_pFocusTest->m_FocusCurveLine;
    // The curve may be shorter than the line, so reads are limited by both lengths; a position
    // outside counts as -1.
    const int held = std::min(n, static_cast<int>(curve.size()));
    auto at = [&](int p) { return p >= 0 && p < held ? curve[static_cast<size_t>(p)] : -1; };
    // Five resolution steps: five millimetres' worth of pixels.
    const int inset = static_cast<int>(5.0 * Pixels(1.0));
    for (int cam = 0; cam < m_iCameraCount; ++cam) {
        CCameraAdjustmentCamera& c = m_CameraData[cam];
        c.m_iFocus = -1;
        if (c.m_iVisualStart < 0 || c.m_iVisualEnd < 0)
            continue;
        // With one camera just two points are compared, at a quarter and three quarters of the
        // visible range: a range of 0 to 8000 looks at 2000 and 6000.
        if (m_iCameraCount == 1) {
            const int span = c.m_iVisualEnd - c.m_iVisualStart;
            c.m_iFocus = std::max(at(c.m_iVisualStart + span / 4), at(c.m_iVisualStart + 3 * span / 4));
        } else {
            // With several cameras the maximum is taken over the camera's whole range, less 5 mm
            // at each end. A range too short for that leaves an empty loop and the value -1.
            const int from = std::max(c.m_iFirstPixel + inset, 0), to = std::min(c.m_iLastPixel - inset, held - 1);
            for (int p = from; p <= to; ++p)
                c.m_iFocus = std::max(c.m_iFocus, curve[static_cast<size_t>(p)]);
        }
    }
}

// Searches outwards from the middle of each camera for the first bright run on either side; these
// inner edges are where the pattern ends towards the centre. Needs the visible range and works
// only on cameras still being analysed. When both edges are found, MarkCentre evaluates them at
// once.
void CCameraAdjustmentData::FindInnerEdges()
{
    MeasureFocus();
    const int n = LineLength();
    if (!m_pLine || n <= 0)
        return;
    const uint8_t* line = m_pLine;
    auto windowSum = [&](int from, int to, long& sum, long& count) {
        from = std::clamp(from, 0, n);
        to = std::clamp(to, 0, n);
        for (int p = from; p < to; ++p)
            sum += line[p];
        count += std::max(0, to - from);
    };
    const bool single = m_iCameraCount == 1;
    for (int cam = 0; cam < m_iCameraCount; ++cam) {
        if (m_iCameraState[cam] != CACD_STATE_ANALYSING)
            continue;
        CCameraAdjustmentCamera& c = m_CameraData[cam];
        const int first = c.m_iFirstPixel, last = c.m_iLastPixel;
        // With several cameras this is the middle of the camera's range. For a single camera from
        // 0 to 9999 it is 2499, and the right side starts at the mirrored place, 9999 - 2499 =
        // 7500.
        const int centre = single ? (first + last) / 4 : (first + last) / 2;
        // The search starts 30 mm further in than the nominal inner end of the pattern, so that
        // the pattern may be shifted by some amount and still be met from the inside.
        const int searchL = c.m_iVisualStart + static_cast<int>(Pixels(PatternDistance(cam, 0) + 30.0));
        const int searchR = c.m_iVisualEnd - static_cast<int>(Pixels(PatternDistance(cam, 1) + 30.0));
        Mark(searchL, 4);
        Mark(searchR, 4);
        Mark(last, 4);
        if (searchL < 0 || searchL >= n || searchR < 0 || searchR >= n) {
            m_iCameraState[cam] = CACD_STATE_NO_CENTRE;
            return;
        }
        for (int side = 0; side < 2; ++side) {
            long sum = 0, count = 0;
            // The background level is the mean of up to 400 pixels around the centre and up to 400
            // pixels beside the search start. Parts outside the line are clipped and not counted.
            windowSum(centre - 200, centre + 200, sum, count);
            if (side == 0)
                windowSum(searchL, searchL + 400, sum, count);
            else
                windowSum(searchR - 399, searchR + 1, sum, count);
            Mark(std::clamp(centre - 200, 0, n - 1), 4);
            Mark(std::clamp(centre + 199, 0, n - 1), 4);
            Mark(side == 0 ? std::min(searchL + 399, n - 1) : std::max(searchR - 399, 0), 4);
            if (count == 0) {
                m_iCameraState[cam] = CACD_STATE_NO_CENTRE;
                break;
            }
            // A pixel has to be half as bright again as the background: a mean of 40 gives 60.
            double threshold = 1.5 * static_cast<double>(sum) / static_cast<double>(count);
            // Poor focus flattens the lines, so below 15 the threshold falls to 1.125 times the
            // mean, 45 in the same example. The value -1, no focus measured, does not count as
            // poor.
            if (m_pFocusTest && c.m_iFocus >= 0 && c.m_iFocus < 15)
                threshold *= 0.75;
            c.m_iThreshold = static_cast<int>(threshold);
            int found = -1;
            if (side == 0) {
                const int from = single ? std::min(centre, n - 1) : searchL;
                for (int p = from; p >= first + 10 && found < 0; --p) {
                    // The run reaches nine pixels further out, so the search ends before it would
                    // read in front of the line; the right side has the matching test at the
                    // line's end.
                    if (p - 9 < 0)
                        break;
                    bool bright = true;
                    // Ten consecutive pixels must exceed the threshold, which keeps single bright
                    // specks from passing as a line. The edge stored is the pixel of the run
                    // nearest the centre.
                    for (int k = 0; k < 10 && bright; ++k)
                        bright = line[p - k] > threshold;
                    if (bright)
                        found = p;
                }
                c.m_iLeftInnerEdge = found;
            } else {
                const int from = single ? std::clamp(last - (centre - first), 0, n - 1) : searchR;
                for (int p = from; p <= last - 10 && found < 0; ++p) {
                    if (p + 9 >= n)
                        break;
                    bool bright = true;
                    for (int k = 0; k < 10 && bright; ++k)
                        bright = line[p + k] > threshold;
                    if (bright)
                        found = p;
                }
                c.m_iRightInnerEdge = found;
            }
            if (found < 0) {
                m_iCameraState[cam] = CACD_STATE_NO_CENTRE;
                // The state is already set, so this call does not change it; it clears the size
                // flag and refreshes m_bSignal for the camera.
                CheckCameraSize(cam);
                break;
            }
        }
        if (m_iCameraState[cam] == CACD_STATE_ANALYSING)
            MarkCentre(cam);
    }
}

// Compares the centre of the pattern with the centre of the visible range and stores the offset
// and the position of each side. SetFallback uses the offset later if the reference lines cannot
// be measured, and m_bCentreMeasured tells it that the value exists.
void CCameraAdjustmentData::MarkCentre(int camera)
{
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    if (c.m_iLeftInnerEdge < 0 || c.m_iRightInnerEdge < 0)
        return;
    const double thin = Pixels(kCacdThinLineMm);
    const double dL = PatternDistance(camera, 0), dR = PatternDistance(camera, 1);
    const double visibleCentre = (c.m_iVisualStart + c.m_iVisualEnd) / 2.0;
    Mark(c.m_iVisualStart, 1);
    Mark(c.m_iVisualEnd, 1);
    Mark(c.m_iLeftInnerEdge, 1);
    Mark(c.m_iRightInnerEdge, 1);
    Mark(static_cast<int>(visibleCentre), 1);
    // The two sides can have different pattern lengths, which moves the middle of the inner edges;
    // half the difference corrects that. With 50 mm left and 60 mm right on a range of width X,
    // the middle is X / 2 - 5 mm, and adding (60 - 50) / 2 = 5 mm gives X / 2 again.
    const double patternCentre = (c.m_iLeftInnerEdge + c.m_iRightInnerEdge) / 2.0 + (Pixels(dR) - Pixels(dL)) / 2.0;
    Mark(static_cast<int>(std::lround(patternCentre)), 2);
    for (int k = 1; k <= 5; ++k) {
        Mark(static_cast<int>(std::lround(visibleCentre + k * thin)), 3);
        Mark(static_cast<int>(std::lround(visibleCentre - k * thin)), 3);
    }
    // Counted in halves of a thin line, positive when the pattern lies to the right: a shift of
    // one thin line gives 2.0.
    c.m_dCentreOffset = 2.0 * (patternCentre - visibleCentre) / thin;
    c.m_bCentreMeasured = true;
    // A side whose measured distance equals the nominal one reads 3.0, and each thin line of extra
    // distance adds 1.
    c.m_dPatternPosition[0] = (Millimetres(c.m_iLeftInnerEdge - c.m_iVisualStart) - dL) / kCacdThinLineMm + 3.0;
    c.m_dPatternPosition[1] = (Millimetres(c.m_iVisualEnd - c.m_iRightInnerEdge) - dR) / kCacdThinLineMm + 3.0;
}

// Draws the nominal line positions over the scan, measured inwards from the visible edge on both
// sides. It uses only the tables and the visible range, so it shows where lines should be, not
// where they were found.
void CCameraAdjustmentData::MarkPatternLines()
{
    for (int cam = 0; cam < m_iCameraCount; ++cam) {
        const CCameraAdjustmentCamera& c = m_CameraData[cam];
        if (c.m_iVisualStart < 0 || c.m_iVisualEnd < 0)
            continue;
        for (int side = 0; side < 2; ++side) {
            const SideTable t = TableOf(cam, side);
            for (int i = 0; i < t.count; ++i)
                for (double mm : {t.start[i], t.end[i]}) {
                    const double px = Pixels(mm);
                    const int at = side == 0 ? c.m_iVisualStart + static_cast<int>(px)
                                             : c.m_iVisualEnd - static_cast<int>(px);
                    // Pattern positions beyond the opposite visible edge are left out.
                    if ((side == 0 && at <= c.m_iVisualEnd) || (side == 1 && at >= c.m_iVisualStart))
                        Mark(at, 3);
                }
        }
    }
}

// Compares the measured length of both pattern parts together with the nominal length. A missing
// edge counts as a wrong size. Only a camera still being analysed becomes CACD_STATE_FAILED, so a
// more specific state set before is kept.
void CCameraAdjustmentData::CheckCameraSize(int camera)
{
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    c.m_bSizeOk = false;
    if (c.m_iLeftInnerEdge >= 0 && c.m_iRightInnerEdge >= 0 && c.m_iVisualStart >= 0) {
        const double measured = Millimetres(c.m_iLeftInnerEdge - c.m_iVisualStart) +
                                Millimetres(c.m_iVisualEnd - c.m_iRightInnerEdge);
        const double pattern = PatternDistance(camera, 0) + PatternDistance(camera, 1);
        // The bounds themselves fail, also when rounding puts them a hair inside.
        const double ratio = measured / pattern;
        // For a nominal total of 100 mm, 90 mm passes, while 85 mm and 110 mm themselves fail.
        c.m_bSizeOk = ratio > 0.85 + 1e-9 && ratio < 1.1 - 1e-9;
    }
    if (!c.m_bSizeOk) {
        if (m_iCameraState[camera] == CACD_STATE_ANALYSING)
            m_iCameraState[camera] = CACD_STATE_FAILED;
        // Called for its effect on m_bSignal; the return value is not used.
        HasSignal(camera);
    }
}

// Sets m_bSignal when the mean of the selected line over the visible range reaches 20. The answer
// is in that field: the return value is true on each path. Without a line or a visible range the
// mean stays 0 and the flag becomes false.
bool CCameraAdjustmentData::HasSignal(int camera)
{
    if (camera < 0 || camera >= kCacdCameras)
        return true;
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    const int n = LineLength();
    const int from = std::clamp(c.m_iVisualStart, 0, n), to = std::clamp(c.m_iVisualEnd + 1, 0, n);
    double mean = 0.0;
    if (c.m_iVisualStart >= 0 && from < to) {
        long sum = 0;
        for (int p = from; p < to; ++p)
            sum += m_pLine[p];
        mean = static_cast<double>(sum) / (to - from);
    }
    c.m_bSignal = mean >= 20.0;
    return true;
}

// Returns the index of the table entry nearest to mm, or -1 for an empty table. With two equally
// near entries the lower index wins. There is no upper limit on the distance, so a caller that
// needs one has to test it.
int CCameraAdjustmentData::MatchEdgeToPattern(double mm, const double* table, int count)
{
    int best = -1;
    double bestError = 0.0;
    for (int i = 0; i < count; ++i) {
        const double e = (mm - table[i]) * (mm - table[i]);
        if (best < 0 || e < bestError) {
            best = i;
            bestError = e;
        }
    }
    return best;
}

namespace {
// The edge-pair finder on a line: the first rise (v[k] + jump < v[k + d], at
// k) and the first fall (v[i + d] < v[i] - jump, at i + d) in [from, to];
// backward, from to down to from, the first fall (v[i] + jump < v[i - d], at
// i) and then the rise before it (at i - d).
void Jumps(const uint8_t* v, int jump, int d, int from, int to, int& rise, int& fall)
{
    rise = fall = -1;
    for (int k = from; k + d <= to && rise < 0; ++k)
        if (v[k] + jump < v[k + d])
            rise = k;
    for (int i = from; i + d <= to && fall < 0; ++i)
        if (v[i + d] < v[i] - jump)
            fall = i + d;
}
void JumpsBackward(const uint8_t* v, int jump, int d, int from, int to, int& rise, int& fall)
{
    rise = fall = -1;
    for (int i = to; i - d >= from && fall < 0; --i)
        if (v[i] + jump < v[i - d])
            fall = i;
    // The rise is sought only to the left of the fall already found, so a complete pair always
    // encloses a bright stretch. The forward search starts both loops at the same pixel and can
    // find a fall before the rise.
    for (int i = fall >= 0 ? fall : to; i - d >= from && rise < 0; --i)
        if (v[i - d] < v[i] - jump)
            rise = i - d;
}
}  // namespace

// Walks from one end of the side's pattern to the other, finds bright lines by their two jumps,
// and assigns each edge to the nearest table entry. Needs the inner edge from FindInnerEdges and
// the contrast from MeasureLevels; without them the stored lines keep their previous values. The
// result is one pixel per table entry, -1 where nothing matched.
void CCameraAdjustmentData::MatchPatternLines(int camera, int side)
{
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    const int n = LineLength();
    const int inner = side == 0 ? c.m_iLeftInnerEdge : c.m_iRightInnerEdge;
    const int jump = c.m_iQuarterContrast[side];
    if (inner < 0 || jump < 0 || !m_pLine || n <= 0)
        return;
    const SideTable t = TableOf(camera, side);
    // At least 1, because a jump compares two pixels this far apart and would never be seen at
    // distance 0.
    const int d = std::max(1, m_iJumpDistance);
    double startError[kCacdTableSize], endError[kCacdTableSize];
    int startAt[kCacdTableSize], endAt[kCacdTableSize];
    std::fill(std::begin(startAt), std::end(startAt), -1);
    std::fill(std::begin(endAt), std::end(endAt), -1);
    std::fill(std::begin(startError), std::end(startError), 0.0);
    std::fill(std::begin(endError), std::end(endError), 0.0);
    const int edge = side == 0 ? c.m_iVisualStart : c.m_iVisualEnd;
    auto match = [&](int pixel, const double* table, double* errors, int* at) {
        const double mm = Millimetres(std::abs(pixel - edge));
        const int i = MatchEdgeToPattern(mm, table, t.count);
        if (i < 0)
            return;
        const double e = (mm - table[i]) * (mm - table[i]);
        // Several edges can be nearest to the same entry; the one with the smallest error stays.
        // With an entry at 10.0 mm, an edge at 10.3 is replaced by a later one at 9.9.
        if (at[i] < 0 || e < errors[i]) {
            at[i] = pixel;
            errors[i] = e;
            Mark(pixel, 5);
        }
    };
    // The inner edge is the last bright pixel of the innermost line: the
    // search reaches past it by the jump distance, so that line's fall counts.
    int lo = std::clamp(side == 0 ? edge : inner - d - 1, 0, n - 1);
    int hi = std::clamp(side == 0 ? inner + d + 1 : edge, 0, n - 1);
    // The range shrinks in each pass; the counter limits the passes to the line length in
    // addition.
    for (int guard = 0; lo < hi && guard < n; ++guard) {
        int rise = -1, fall = -1;
        if (side == 0)
            Jumps(m_pLine, jump, d, lo, hi, rise, fall);
        else
            JumpsBackward(m_pLine, jump, d, lo, hi, rise, fall);
        if (rise < 0 && fall < 0)
            break;
        const bool pair = rise >= 0 && fall >= 0 && rise < fall;
        if (pair) {
            // The jump's middle on both sides: the line's pixels.
            const int left = rise + d / 2, right = fall - d / 2;
            // The tables count from the visible edge inwards. On the left a line therefore starts
            // at its left edge, on the right at its right edge, so the two tables swap roles. The
            // search goes on just behind the line found.
            if (side == 0) {
                match(left, t.start, startError, startAt);
                match(right, t.end, endError, endAt);
                lo = fall + 1;
            } else {
                match(right, t.start, startError, startAt);
                match(left, t.end, endError, endAt);
                hi = rise - 1;
            }
        } else if (side == 0) {
            // No complete line here: the search moves five pixels past the nearer jump, or past
            // the only one found. A fall at 120 before a rise at 150 continues at 125, so the rise
            // is found again and can form a pair.
            lo = (rise >= 0 && fall >= 0 ? std::min(rise, fall) : std::max(rise, fall)) + 5;
        } else {
            hi = (rise >= 0 && fall >= 0 ? std::max(rise, fall) : std::max(rise, fall)) - 5;
        }
    }
    for (int i = 0; i < kCacdTableSize; ++i) {
        c.m_iLineStart[side][i] = startAt[i];
        c.m_iLineEnd[side][i] = endAt[i];
    }
}

// Means of the brightest and darkest share of the pixels from..to, both ends included, clipped to
// the line. Returns false and leaves the means untouched if nothing is left. Unlike
// DarkBrightMeans it takes whole levels and does not round the result.
bool CCameraAdjustmentData::HistogramLevels(int from, int to, double topPercent, double bottomPercent,
                                            double& topMean, double& bottomMean) const
{
    const int n = LineLength();
    from = std::max(from, 0);
    to = std::min(to, n - 1);
    if (!m_pLine || from > to)
        return false;
    int hist[256];
    std::fill(std::begin(hist), std::end(hist), 0);
    int lo = 255, hi = 0;
    for (int p = from; p <= to; ++p) {
        const int v = m_pLine[p];
        ++hist[v];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const int count = to - from + 1;
    auto mean = [&](double percent, bool fromTop) {
        // At least one pixel is always taken, so the division below is never by zero. With 10 % of
        // 100 pixels wanted, 6 at level 200 and 20 at 199, all 26 enter, giving about 199.23.
        const double need = std::max(1.0, count * percent / 100.0);
        long sum = 0;
        int taken = 0;
        for (int k = 0; k <= hi - lo && taken < need; ++k) {
            const int v = fromTop ? hi - k : lo + k;
            sum += static_cast<long>(hist[v]) * v;
            taken += hist[v];
        }
        return static_cast<double>(sum) / taken;
    };
    bottomMean = mean(bottomPercent, false);
    topMean = mean(topPercent, true);
    return true;
}

// Finds the outermost crossings of a bright area: the first rise from the left and the last fall,
// sought from the right. The range must start at or below the threshold. True only if both were
// found; a crossing that is missing stays -1.
bool CCameraAdjustmentData::FindThresholdCrossings(int from, int to, double threshold, double& rise,
                                                   double& fall) const
{
    rise = fall = -1.0;
    const int n = LineLength();
    from = std::max(from, 0);
    to = std::min(to, n - 1);
    if (!m_pLine || from >= to || m_pLine[from] > threshold)
        return false;
    const uint8_t* v = m_pLine;
    // The position is interpolated between the two pixels: with 40 at p, 60 at p + 1 and a
    // threshold of 55 the rise is at p + 0.75.
    for (int p = from; p < to && rise < 0; ++p)
        if (v[p] <= threshold && v[p + 1] > threshold)
            rise = p + (threshold - v[p]) / (v[p + 1] - v[p]);
    for (int p = to; p > from && fall < 0; --p)
        if (v[p] <= threshold && v[p - 1] > threshold)
            fall = p - (threshold - v[p]) / (v[p - 1] - v[p]);
    return rise >= 0 && fall >= 0;
}

namespace {
// The crossing of threshold nearest coarse in [from, to): rising (left to
// right) or falling, interpolated between the two pixels around it; -1 when
// there is none.
double NearestCrossing(const uint8_t* v, int from, int to, double threshold, bool rising, double coarse)
{
    double best = -1.0, bestDistance = 0.0;
    for (int p = from; p + 1 < to; ++p) {
        const double a = v[p], b = v[p + 1];
        const bool crosses = rising ? (a <= threshold && b > threshold) : (a > threshold && b <= threshold);
        if (!crosses)
            continue;
        // The two values lie on different sides of the threshold, so b - a cannot be 0 and the
        // result stays between p and p + 1.
        const double at = p + (threshold - a) / (b - a);
        const double distance = std::abs(at - coarse);
        if (best < 0 || distance < bestDistance) {
            best = at;
            bestDistance = distance;
        }
    }
    return best;
}
}  // namespace

// Measures how far the reference line lies from the visible edge, in thin lines, and stores it in
// m_dSWU with the refined pixel position. MatchPatternLines has to run first, since the matched
// start of that line is the starting point. Without a match both values are -1 and the position is
// not touched.
void CCameraAdjustmentData::ComputeScanWidth(int camera, int side)
{
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    const int n = LineLength();
    if (!m_pLine || n <= 0)
        return;
    const SideTable t = TableOf(camera, side);
    const int ref = t.reference;
    const int edge = side == 0 ? c.m_iVisualStart : c.m_iVisualEnd;
    const int matched = c.m_iLineStart[side][ref];
    c.m_dSWU[side] = -1.0;
    c.m_dRefinedEdge[side] = -1.0;
    if (matched < 0)
        return;
    // The resolution is in pixels per inch, 25.4 mm, which gives the width of a thin line in
    // pixels.
    const double thinPx = m_pContScan->m_Pic.GetResolution() * kCacdThinLineMm / 25.4;
    // The local threshold around the reference line's outer edge.
    const int half = std::max(8, static_cast<int>(Pixels(std::min(t.white[ref], 2.8))));
    const int from = std::clamp(matched - half, 0, n - 1), to = std::clamp(matched + half, 0, n - 1);
    double top = 0, bottom = 0;
    const double matchedMm = Millimetres(std::abs(matched - edge));
    if (HistogramLevels(from, to, 10.0, 10.0, top, bottom)) {
        const double refined = NearestCrossing(m_pLine, from, to + 1, (top + bottom) / 2.0, side == 0, matched);
        // The match only names the nearest table entry, however far away. Here it must lie within
        // 1.8 mm of the nominal start, otherwise the line could be a neighbour and no width is
        // stored.
        if (refined >= 0 && std::abs(matchedMm - t.start[ref]) < 1.8) {
            c.m_dRefinedEdge[side] = refined;
            c.m_dSWU[side] = std::abs(refined - edge) / thinPx;
            Mark(static_cast<int>(std::lround(refined)), 3);
        }
    }
    // The position value and its edge contrast (the white line inside the
    // edge against the gap outside it).
    const double distance = matchedMm - t.white[ref];
    // Inwards means to the right on the left side and to the left on the right side.
    const int inside = side == 0 ? matched + 5 : matched - 5;
    const int outside = side == 0 ? matched - 5 : matched + 5;
    const bool readable = inside >= 0 && inside < n && outside >= 0 && outside < n;
    // The brightness must rise by at least 21 levels across ten pixels, and both pixels must lie
    // in the line; otherwise there is no usable position.
    if (distance <= 0 || !readable || m_pLine[inside] - m_pLine[outside] < 21)
        c.m_dPosition[side] = kCacdNoPosition;
    else
        c.m_dPosition[side] = distance / kCacdThinLineMm;
}

// Sharpens the matched edges to fractions of a pixel, derives the centre of each line from them,
// and measures the mean brightness of lines and gaps. From these means it forms the contrast sum
// m_dVPU. It builds on the entries MatchPatternLines stored.
void CCameraAdjustmentData::RefineEdges(int camera, int side)
{
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    const int n = LineLength();
    if (!m_pLine || n <= 0)
        return;
    const SideTable t = TableOf(camera, side);
    const double dir = side == 0 ? 1.0 : -1.0;
    double centres[kCacdTableSize];
    std::fill(std::begin(centres), std::end(centres), -1.0);
    // Lines after index 16 are not refined, also in the inner table, which has more lines.
    const int top = std::min(16, t.count - 1);
    auto refine = [&](int coarse, double width, bool rising) {
        // The window reaches half a line width to each side of the coarse edge, at least 3 pixels,
        // so it holds both bright and dark pixels for the local threshold.
        const int half = std::max(3, static_cast<int>(Pixels(width) / 2.0));
        const int from = std::clamp(coarse - half, 0, n - 1), to = std::clamp(coarse + half, 0, n - 1);
        double hi = 0, lo = 0;
        if (!HistogramLevels(from, to, 10.0, 10.0, hi, lo) || hi - lo < 1.0)
            return -1.0;
        return NearestCrossing(m_pLine, from, to + 1, (hi + lo) / 2.0, rising, coarse);
    };
    for (int i = top; i >= 0; --i) {
        const int s = c.m_iLineStart[side][i], e = c.m_iLineEnd[side][i];
        if (s < 0 || e < 0)
            continue;
        // On the left the pattern's start is the rising edge, on the right the falling one.
        const double rs = refine(s, t.white[i], side == 0);
        const double re = refine(e, t.white[i], side != 0);
        if (rs < 0 || re < 0)
            continue;
        Mark(static_cast<int>(std::lround(rs)), 3);
        Mark(static_cast<int>(std::lround(re)), 3);
        centres[i] = (rs + re) / 2.0;
        Mark(static_cast<int>(std::lround(centres[i])), 2);
    }
    // Fills missing centres from the next line further in, going outwards, so one found line can
    // supply a whole row of missing ones. Missing lines further in than the innermost one found
    // stay at -1.
    for (int i = top - 1; i >= 0; --i)
        if (centres[i] < 0 && centres[i + 1] >= 0) {
            // The step is the distance between the nominal centres. A line from 7.9 to 8.6 mm next
            // to one from 10.0 to 10.7 mm gives 2.1 mm, subtracted on the left and added on the
            // right.
            const double mmStep = (t.start[i + 1] + t.end[i + 1] - t.start[i] - t.end[i]) / 2.0;
            centres[i] = centres[i + 1] - dir * Pixels(mmStep);
        }
    auto windowMean = [&](double centre, double widthPx, uint8_t marker, double& out) {
        // Only the middle half of a line or gap is averaged, away from its blurred edges: centre
        // 500 and width 40 use pixels 490 to 510.
        const int from = static_cast<int>(std::lround(centre - widthPx / 4.0));
        const int to = static_cast<int>(std::lround(centre + widthPx / 4.0));
        // Fewer than nine pixels, or a window that leaves the line, give no mean, and the value
        // stays -1.
        if (to - from < 8 || from < 0 || to >= n)
            return;
        long sum = 0;
        for (int p = from; p <= to; ++p)
            sum += m_pLine[p];
        out = static_cast<double>(sum) / (to - from + 1);
        Mark(from, marker);
        Mark(to, marker);
    };
    for (int i = 0; i <= top; ++i) {
        c.m_dWhiteMean[side][i] = c.m_dGapMean[side][i] = -1.0;
        if (centres[i] < 0)
            continue;
        const double w = Pixels(t.white[i]), g = Pixels(t.black[i]);
        windowMean(centres[i], w, 4, c.m_dWhiteMean[side][i]);
        // The gap following a line lies inwards from it; its centre is half the line plus half the
        // gap away. The last line may have no gap in the table.
        if (t.black[i] < kCacdUnused)
            windowMean(centres[i] + dir * (w / 2.0 + g / 2.0), g, 5, c.m_dGapMean[side][i]);
    }
    double vpu = 0.0;
    const double reference = std::max(1.0, c.m_dWhiteMean[side][std::min(16, top)] / 2.0);
    for (int i = std::min(14, top); i >= 0; --i) {
        const double wm = c.m_dWhiteMean[side][i], gm = c.m_dGapMean[side][i];
        if (wm < 0 || gm < 0)
            continue;
        const double diff = wm - gm;
        const double term = 100.0 * diff / std::max(diff, reference);
        if (term > 5.0)
            vpu += term;
    }
    c.m_dVPU[side] = vpu;
}

bool CCameraAdjustmentData::IsLineContrastOk(int camera)
{
    if (camera < 0 || camera >= kCacdCameras)
        return false;
    const CCameraAdjustmentCamera& c = m_CameraData[camera];
    for (int side = 0; side < 2; ++side)
        for (int line : {4, 8, 12})
            if (c.m_dWhiteMean[side][line] < 40.0) {
                m_iCameraState[camera] = CACD_STATE_FAILED;
                return false;
            }
    return true;
}

// Provides a replacement from the inner edges when the reference line could not be measured on
// both sides. It needs the centre offset from MarkCentre; without that there is no fallback
// either.
void CCameraAdjustmentData::SetFallback(int camera)
{
    if (camera < 0 || camera >= kCacdCameras)
        return;
    CCameraAdjustmentCamera& c = m_CameraData[camera];
    c.m_bFallback = false;
    if ((c.m_dSWU[0] >= 0 && c.m_dSWU[1] >= 0) || !c.m_bCentreMeasured)
        return;
    c.m_bFallback = true;
    c.m_dFallbackValue = c.m_dCentreOffset;
    // The first two places hold the inner edges, the last two the refined reference edges, left
    // before right. One of the latter can be valid, because a single missing side is enough to get
    // here.
    c.m_dFallbackPosition[0] = c.m_iLeftInnerEdge >= 0 ? c.m_iLeftInnerEdge : kCacdNoPosition;
    c.m_dFallbackPosition[1] = c.m_iRightInnerEdge >= 0 ? c.m_iRightInnerEdge : kCacdNoPosition;
    c.m_dFallbackPosition[2] = c.m_dRefinedEdge[0] >= 0 ? c.m_dRefinedEdge[0] : kCacdNoPosition;
    c.m_dFallbackPosition[3] = c.m_dRefinedEdge[1] >= 0 ? c.m_dRefinedEdge[1] : kCacdNoPosition;
}

// Runs the whole measurement and returns the state of the scan's selected camera, or of camera 0
// if that index is invalid. Results of an earlier run are discarded first. The scan's planes are
// changed on the way, by TrimmedRangeEnd and RemoveBaseLevel.
int CCameraAdjustmentData::Analyse()
{
    const int count = m_pScanner ? m_pScanner->GetCameraCount() : 1;
    m_iCameraCount = std::clamp(count, 1, kCacdCameras);
    for (int i = 0; i < kCacdCameras; ++i) {
        m_iCameraState[i] = CACD_STATE_ANALYSING;
        ResetCamera(i);
    }
    auto noPicture = [&] {
        std::fill(std::begin(m_iCameraState), std::end(m_iCameraState), CACD_STATE_NO_PICTURE);
        return m_iCameraState[0];
    };
    if (!m_pContScan || !m_pScanner || m_pContScan->m_Pic.m_iWidth <= 0 || m_pContScan->m_Pic.m_iResolution <= 0)
        return noPicture();
    // The tables must fit the scanner before any step asks for a pattern distance.
    SelectPattern();
    SelectLine();
    if (!m_pLine)
        return noPicture();
    SetAnalysed();
    for (int cam = 0; cam < m_iCameraCount; ++cam)
        FindVisibleRange(cam);
    for (int cam = 0; cam < m_iCameraCount; ++cam)
        if (m_iCameraState[cam] == CACD_STATE_ANALYSING)
            RemoveBaseLevel(cam);
    // Runs here and again after FindInnerEdges, when the windows can end at the edges found. A
    // camera that fails in between keeps the levels of this first pass.
    for (int cam = 0; cam < m_iCameraCount; ++cam)
        if (m_iCameraState[cam] == CACD_STATE_ANALYSING)
            MeasureLevels(cam);
    FindInnerEdges();
    for (int cam = 0; cam < m_iCameraCount; ++cam)
        if (m_iCameraState[cam] == CACD_STATE_ANALYSING)
            MeasureLevels(cam);
    if (m_bShowPattern)
        MarkPatternLines();
    for (int cam = 0; cam < m_iCameraCount; ++cam)
        if (m_iCameraState[cam] == CACD_STATE_ANALYSING)
            CheckCameraSize(cam);
    // The order within a side matters: the matched lines are the input of both following methods.
    for (int cam = 0; cam < m_iCameraCount; ++cam) {
        if (m_iCameraState[cam] != CACD_STATE_ANALYSING)
            continue;
        for (int side = 0; side < 2; ++side) {
            MatchPatternLines(cam, side);
            ComputeScanWidth(cam, side);
            RefineEdges(cam, side);
        }
    }
    // Also offered to cameras that failed meanwhile, for instance on their size, provided their
    // centre was measured.
    for (int cam = 0; cam < m_iCameraCount; ++cam)
        SetFallback(cam);
    for (int cam = 0; cam < m_iCameraCount; ++cam)
        if (m_iCameraState[cam] == CACD_STATE_ANALYSING)
            IsLineContrastOk(cam);
    if (m_bShowPattern)
        MarkPatternLines();
    // Whoever still has the starting state has passed each check, so this has to be the last
    // change.
    for (int cam = 0; cam < m_iCameraCount; ++cam)
        if (m_iCameraState[cam] == CACD_STATE_ANALYSING)
            m_iCameraState[cam] = CACD_STATE_GOOD;
    const int selected = m_pContScan->m_iSelectedCamera;
    return m_iCameraState[selected >= 0 && selected < kCacdCameras ? selected : 0];
}

// Compares red and blue with green over each camera's visible range and flags cameras whose planes
// differ too much over a longer stretch. It uses the ranges and camera count stored by Analyse.
// Returns false if the comparison could not be made, not if a camera is bad.
bool CCameraAdjustmentData::CheckColourRatio()
{
    if (!m_pContScan)
        return false;
    const int n = m_pContScan->m_iLineLength;
    const uint8_t* red = m_pContScan->m_pRed.get();
    const uint8_t* green = m_pContScan->m_pGreen.get();
    const uint8_t* blue = m_pContScan->m_pBlue.get();
    // A gray line has no red and blue to compare (its other planes stay
    // dark, which would read as a fault of every camera).
    if (n < 100 || !red || !green || !blue || m_pContScan->m_Pic.IsGray()) {
        Log_Msg("CheckColourRatio: the line is too short or not a colour line");
        return false;
    }
    CContScan& cs = *m_pContScan;
    cs.m_bVerticalPositionValid = false;
    cs.m_RatioRedLine.assign(static_cast<size_t>(n), 0);
    cs.m_RatioBlueLine.assign(static_cast<size_t>(n), 0);
    // Maps the ratio to a byte with 100 for equal values. Green 80 against 40 gives 120, green 40
    // against 80 gives 80. A zero on one side gives 255 or 0, two zeros give 100, so nothing is
    // divided by zero.
    auto index = [](int g, int other) -> uint8_t {
        double v;
        if (g > other)
            v = other > 0 ? 100.0 + 20.0 * (static_cast<double>(g) / other - 1.0) : 255.0;
        else
            v = g > 0 ? 100.0 - 20.0 * (static_cast<double>(other) / g - 1.0) : (other > 0 ? 0.0 : 100.0);
        return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
    };
    const int inch = std::max(0, m_pContScan->m_Pic.m_iResolution);
    for (int cam = 0; cam < kCacdCameras; ++cam) {
        const CCameraAdjustmentCamera& c = m_CameraData[cam];
        const bool visible = cam < m_iCameraCount && c.m_iVisualStart >= 0 && c.m_iVisualEnd >= c.m_iVisualStart;
        // A camera that is not in use or has no visible range gets all four flags set, so no flag
        // from an earlier scan remains.
        if (!visible) {
            cs.m_bVerticalPosition_Is_Bad_Red[cam] = cs.m_bVerticalPosition_Is_Bad_Blue[cam] = true;
            cs.m_bAllUnder50_Red[cam] = cs.m_bAllUnder50_Blue[cam] = true;
            continue;
        }
        const int vs = std::min(c.m_iVisualStart, n - 1), ve = std::min(c.m_iVisualEnd, n - 1);
        uint8_t* rl = cs.m_RatioRedLine.data();
        uint8_t* bl = cs.m_RatioBlueLine.data();
        for (int p = vs; p <= ve; ++p) {
            rl[p] = index(green[p], red[p]);
            bl[p] = index(green[p], blue[p]);
        }
        for (int p = std::max(vs, ve - 49); p <= ve; ++p)
            rl[p] = bl[p] = 0;
        bool badRed = false, badBlue = false, under50Red = true, under50Blue = true;
        int lowR = 0, highR = 0, lowB = 0, highB = 0;
        // The range is judged in blocks of 100 pixels, the last one possibly shorter. A block
        // counts as low or high only if all of its pixels do.
        for (int w = vs; w <= ve; w += 100) {
            const int we = std::min(w + 99, ve);
            bool allLowR = true, allHighR = true, allLowB = true, allHighB = true, dimBlue = true;
            for (int p = w; p <= we; ++p) {
                allLowR = allLowR && rl[p] < 81;
                allHighR = allHighR && rl[p] >= 120;
                allLowB = allLowB && bl[p] < 81;
                allHighB = allHighB && bl[p] >= 120;
                dimBlue = dimBlue && blue[p] <= 20;
                if (red[p] >= 51)
                    under50Red = false;
                if (blue[p] > 50)
                    under50Blue = false;
            }
            // The counters hold consecutive blocks; one block that does not qualify resets them. A
            // plane turns bad at the fourth in a row, about 400 pixels.
            lowR = allLowR ? lowR + 1 : 0;
            highR = allHighR ? highR + 1 : 0;
            lowB = allLowB ? lowB + 1 : 0;
            highB = allHighB ? highB + 1 : 0;
            badRed = badRed || lowR > 3 || highR > 3;
            badBlue = badBlue || lowB > 3 || highB > 3;
            // One block with blue at 20 or less is enough, but only if it lies more than an inch
            // inside the visible range at both ends.
            if (dimBlue && w > vs + inch && we < ve - inch)
                badBlue = true;
        }
        cs.m_bVerticalPosition_Is_Bad_Red[cam] = badRed;
        cs.m_bVerticalPosition_Is_Bad_Blue[cam] = badBlue;
        cs.m_bAllUnder50_Red[cam] = under50Red;
        cs.m_bAllUnder50_Blue[cam] = under50Blue;
    }
    // Set only after all cameras are evaluated, so the flags and ratio lines are complete whenever
    // this is true.
    cs.m_bVerticalPositionValid = true;
    return true;
}

// Measures for each side which share of the pattern area is clearly brighter than its darkest
// pixel, per colour and combined. Needs the visible ranges from Analyse. Cameras without one are
// skipped and keep their values.
void CCameraAdjustmentData::MeasureEdgeContrast()
{
    if (!m_pContScan)
        return;
    const int n = m_pContScan->m_iLineLength;
    const bool mono = m_pContScan->m_Pic.IsGray();
    for (int cam = 0; cam < m_iCameraCount; ++cam) {
        CCameraAdjustmentCamera& c = m_CameraData[cam];
        if (c.m_iVisualStart < 0 || c.m_iVisualEnd < 0 || n <= 0)
            continue;
        const int windows[2][2] = {
            {c.m_iVisualStart, c.m_iVisualStart + static_cast<int>(Pixels(PatternDistance(cam, 0)))},
            {c.m_iVisualEnd - static_cast<int>(Pixels(PatternDistance(cam, 1))), c.m_iVisualEnd},
        };
        for (int side = 0; side < 2; ++side) {
            const int from = std::clamp(windows[side][0], 0, n - 1), to = std::clamp(windows[side][1], 0, n - 1);
            double combined = 1.0;
            for (int colour = 0; colour < 3; ++colour) {
                c.m_dEdgeShare[side][colour] = -1.0;
                if (mono && colour != 1)
                    continue;
                const uint8_t* line = ColourLine(colour);
                if (!line || from > to) {
                    // A missing plane or empty window forces the combined value to 0, whatever the
                    // other colours give.
                    combined = 0.0;
                    continue;
                }
                const int minimum = *std::min_element(line + from, line + to + 1);
                int brighter = 0;
                for (int p = from; p <= to; ++p)
                    brighter += line[p] > minimum + 20;
                const double share = static_cast<double>(brighter) / (to - from + 1);
                c.m_dEdgeShare[side][colour] = share;
                // A share of one half or more counts as full. Shares of 0.3, 0.5 and 0.6 give 0.6
                // * 1 * 1 = 0.6, so one weak colour lowers the whole result. For a gray scan green
                // is the only factor.
                combined *= std::min(1.0, 2.0 * share);
            }
            c.m_dTestEndsIntensity_Combined[side] = combined;
        }
    }
}

// Replaces the text with two blocks, one line of values per camera in each, left side before
// right. A side whose width was not measured shows -1.00.
void CCameraAdjustmentData::FormatSummary(std::string& text) const
{
    char line[128];
    text = "SWU\n";
    for (int cam = 0; cam < m_iCameraCount; ++cam) {
        const CCameraAdjustmentCamera& c = m_CameraData[cam];
        std::snprintf(line, sizeof line, "Cam %c\n%6.2f\t%6.2f\t%6.2f\n", 'A' + cam, c.m_dSWU[0], c.m_dSWU[1],
                      c.m_dSWU[0] + c.m_dSWU[1]);
        text += line;
    }
    text += "VPU\n";
    for (int cam = 0; cam < m_iCameraCount; ++cam) {
        const CCameraAdjustmentCamera& c = m_CameraData[cam];
        // The sum holds up to 100 per line, so dividing by 100 shows it as a number of fully
        // contrasting lines, at most 15.00.
        std::snprintf(line, sizeof line, "Cam %c\n%6.2f\t%6.2f\n", 'A' + cam, c.m_dVPU[0] / 100.0,
                      c.m_dVPU[1] / 100.0);
        text += line;
    }
}
