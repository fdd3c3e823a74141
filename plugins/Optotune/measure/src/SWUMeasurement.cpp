/*
 * Measures, in one colour of a scan line, the white area of each camera and the K-plate edges
 * beside it, and derives a target and deviations in units of 0.7 mm. The Measure methods write
 * per-camera results, the Add methods feed those of camera 0, or columns given by the caller, into
 * ring averages, and the Compute methods work on the means. Reset must come first, since a ring
 * without storage drops its samples. After that ComputeKPlateDifference sets the target,
 * ComputeCorrectedPosition uses it, and ComputeDeviationResult uses the corrected position.
 */
#include "optotune/SWUMeasurement.h"

#include <algorithm>
#include <cstdio>

#include "LineAccess.h"
#include "Sharedstate/Logger.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace qln::optotune {

using detail::Fraction;
using detail::Line;

// ---------------------------------------------------------------------------
// CRingAverage

void CRingAverage::Init(int window)
{
    // A window of zero or less leaves the ring without storage: Add then does nothing and the mean
    // is 0.
    Free();
    if (window <= 0)
        return;
    m_iWindow = window;
    m_pValues = std::make_unique<double[]>(static_cast<size_t>(window));
}

void CRingAverage::Free()
{
    m_pValues.reset();
    m_iWindow = 0;
    // -1 marks a ring that has had no sample yet.
    m_iNext = -1;
}

void CRingAverage::Add(double value)
{
    if (!m_pValues)
        return;
    if (m_iNext < 0) {
        // The first sample fills the whole window, so the mean is usable at once and not pulled
        // towards zero. With a window of 4, the samples 10 and 14 give (10 + 14 + 10 + 10) / 4 =
        // 11.
        std::fill_n(m_pValues.get(), m_iWindow, value);
        // The modulo matters for a window of 1, where the next slot is 0 again.
        m_iNext = 1 % m_iWindow;
        return;
    }
    m_pValues[static_cast<size_t>(m_iNext)] = value;
    m_iNext = (m_iNext + 1) % m_iWindow;
}

double CRingAverage::GetMean() const
{
    if (!m_pValues || m_iNext < 0)
        return 0.0;
    // Summed afresh on every call, so no rounding error builds up over a long run.
    double sum = 0.0;
    for (int i = 0; i < m_iWindow; ++i)
        sum += m_pValues[static_cast<size_t>(i)];
    return sum / m_iWindow;
}

// ---------------------------------------------------------------------------
// CSWUMeasurement

void CSWUMeasurement::Reset()
{
    for (CRingAverage* ring : {&m_raSwuSum, &m_raKPlate1Width, &m_raKPlate2Width, &m_raLeftSwu, &m_raRightSwu,
                               &m_raKPlate1Left, &m_raKPlate1Right, &m_raKPlate2Left, &m_raKPlate2Right,
                               &m_raLiveLeft, &m_raLiveRight, &m_raLiveWidth})
        ring->Init(kWindow);
    m_iSwuSamples = m_iKPlate1Samples = m_iKPlate2Samples = m_iLiveSamples = 0;
    m_iSwuTarget = m_iKPlate1Target = m_iKPlate2Target = kTarget;
    m_dSwuDeviationResult = kUnset;
    m_dCentreOffset = kUnset;
    // Unset here so that PixelsPer07mm reads the resolution again. The per-camera results and
    // m_dSwuTarget are not touched.
    m_dPixelsPer07mm = kUnset;
    m_iReferenceColumn = -1;
}

const uint8_t* CSWUMeasurement::ColourLine(int& length) const
{
    length = 0;
    if (!m_pContScan)
        return nullptr;
    // Falls back to green if the selected colour has no buffer. A non-null result also tells the
    // callers that m_pContScan is set, and they use it without another test.
    const uint8_t* line = m_pContScan->GetColorBuffer(m_pContScan->m_eColor);
    if (!line)
        line = m_pContScan->GetColorBuffer(QLN_COLOR_GREEN);
    if (line)
        length = std::max(m_pContScan->m_iLineLength, 0);
    return line;
}

bool CSWUMeasurement::CameraRange(int camera, int length, int& first, int& last) const
{
    const CPicture& pic = m_pContScan->m_Pic;
    first = camera == 0 ? 0 : pic.SumCameraPixels(camera - 1);
    // Both ends are inclusive, and the end is cut to the line. With 5000 pixels per camera and a
    // line of 8000, camera 1 covers 5000 to 7999. Fewer than two columns count as no range.
    last = std::min(pic.SumCameraPixels(camera), length) - 1;
    return first >= 0 && last > first;
}

double CSWUMeasurement::PixelsPer07mm()
{
    // Computed once and kept until Reset, so a later change of resolution goes unnoticed. 600 dpi
    // gives 16.54 pixels. Without a scan the value stays unset, which is why callers test for a
    // positive result.
    if (m_dPixelsPer07mm <= 0.0 && m_pContScan && m_pContScan->m_Pic.m_iResolution > 0)
        m_dPixelsPer07mm = m_pContScan->m_Pic.m_iResolution * 0.7 / 25.4;
    return m_dPixelsPer07mm;
}

bool CSWUMeasurement::MeasureSwu()
{
    int length = 0;
    const uint8_t* data = ColourLine(length);
    if (!data)
        return false;
    const Line v{data, length};
    const int resolution = m_pContScan->m_Pic.m_iResolution;
    if (resolution <= 0)
        return false;
    const double k = resolution / 25.4;
    CScanner* scanner = m_pContScan->m_ptrScanner;
    const bool oneCamera = scanner ? scanner->GetCameraCount() == 1 : m_pContScan->m_Pic.GetCameraCount() == 1;
    // The number of neighbouring columns that must all be bright before a place counts as white.
    const int run = scanner && scanner->GetGeneration() >= 10 ? 30 : 10;
    bool measured = false;

    for (int cam = 0; cam < kMeasuredCameras; ++cam) {
        Camera& cm = m_Camera[cam];
        int first = 0, last = 0;
        if (!CameraRange(cam, length, first, last))
            continue;
        cm.m_iFirst = first;
        cm.m_iLast = last;

        // The bright range: past the filler (205) and the zeros at both ends.
        const int c = v(first);
        int i = first;
        while (i <= last && v(i) == 205)
            ++i;
        while (i <= last && v(i) == 0)
            ++i;
        // The level of the camera's first column is the base for both ends; the bright range
        // begins and ends with a value above it.
        while (i <= last && v(i) <= c)
            ++i;
        int j = last;
        while (j >= first && v(j) == 205)
            --j;
        while (j >= first && v(j) == 0)
            --j;
        while (j >= first && v(j) <= c)
            --j;
        if (i > last || j < first || j < i)
            continue;
        cm.m_iFirstBright = i;
        cm.m_iLastBright = j;

        // White is sampled in up to 400 columns around this place. For a bright range from 100 to
        // 9900 that is column 5000, or 2500 with a single camera.
        const int middle = oneCamera ? (i + j) / 4 : (i + j) / 2;
        int hi = 0, lo = 255;
        for (int x = std::max(middle - 200, first); x < std::min(middle + 200, last + 1); ++x) {
            hi = std::max(hi, v(x));
            lo = std::min(lo, v(x));
        }
        if (hi < lo)
            continue;
        const int u = (hi + lo) / 2;
        cm.m_iWhiteThreshold = u;

        // A column outside the line counts as not bright, so a run cannot reach past the end.
        const auto allAbove = [&](int from, int to) {
            for (int x = from; x <= to; ++x)
                if (!v.Holds(x) || v(x) <= u)
                    return false;
            return true;
        };
        const int quarter = resolution / 4;

        // Left white edge.
        int left = -1;
        // Goes outwards from a quarter of the way in and takes the first full run of bright
        // columns. The loop stops short of i + run, so the run stays inside the bright range.
        for (int q = (i + j) / 4; q > i + run; --q)
            if (q <= last && allAbove(q - run + 1, q)) {
                left = q;
                break;
            }
        if (left >= 0) {
            int mx = 0, mn = 255;
            for (int x = left; x < std::min(left + quarter, last + 1); ++x) {
                mx = std::max(mx, v(x));
                mn = std::min(mn, v(x));
            }
            // Walks back inwards until the value drops to the middle between the extremes of the
            // next quarter inch. On a perfectly even area it does not move.
            while (left < last && v(left) > (mx + mn) / 2)
                ++left;
        }
        // Right white edge.
        int right = -1;
        for (int q = (i + j) * 3 / 4; q < j - run; ++q)
            if (q >= first && allAbove(q, q + run - 1)) {
                right = q;
                break;
            }
        if (right >= 0) {
            int mx = 0, mn = 255;
            for (int x = std::max(right - quarter + 1, first); x <= right; ++x) {
                mx = std::max(mx, v(x));
                mn = std::min(mn, v(x));
            }
            while (right > first && v(right) > (mx + mn) / 2)
                --right;
        }
        cm.m_iLeftWhiteEdge = left;
        cm.m_iRightWhiteEdge = right;
        // Both edges are needed from here on; otherwise the camera keeps its earlier K-plate and
        // SWU values.
        if (left <= 0 || right <= 0)
            continue;

        cm.m_dWhiteWidth = (right - left + 1) / k;
        double distance = 51.34;
        m_iKPlateKind = 1;
        // The white width in millimetres selects the plate and its nominal distance from the white
        // edge. At 600 dpi the offsets are 1212 and 105 pixels. The kind is one value for the
        // object, so the last camera measured decides it.
        if (cm.m_dWhiteWidth > 400.0) {
            m_iKPlateKind = 2;
            distance = 4.47;
        }
        const int offset = static_cast<int>(distance * k);
        // Halfway between 20 and the white threshold: a threshold of 120 gives 70.
        const int o = (u - 20) / 2 + 20;

        // Left K-plate.
        {
            int x = std::clamp(left - offset, first, last);
            // Looks to the right of the expected place first. The second loop moves only if the
            // first ran to the last column without meeting a value at or below o.
            while (x < last && v(x) > o)
                ++x;
            while (x > first && v(x) > o)
                --x;
            const int value = v(x);
            if (value > 1 && value < o && x + 1 <= last) {
                // Interpolates between the two columns around the threshold: 60 and 80 with o = 70
                // put the edge at x + 0.5.
                cm.m_dLeftKPlate = Fraction(o - value, v(x + 1) - value) + x;
            } else {
                const double edge =
                    v(left) == v(left + 1) ? left : Fraction(v(left) - o, v(left) - v(left + 1)) + left - 1;
                // Without a usable plate edge, the nominal distance from the white edge stands in,
                // unrounded, unlike the offset that started the search.
                cm.m_dLeftKPlate = edge - distance * k;
            }
        }
        // Right K-plate.
        {
            int x = std::clamp(right + offset, first, last);
            while (x > first && v(x) > o)
                --x;
            while (x < last && v(x) > o)
                ++x;
            const int value = v(x);
            if (value > 1 && value < o && x - 1 >= first) {
                cm.m_dRightKPlate = x - 1 + Fraction(v(x - 1) - o, v(x - 1) - value);
            } else {
                const double edge =
                    v(right) == v(right - 1) ? right : right + 1 - Fraction(v(right) - o, v(right) - v(right - 1));
                cm.m_dRightKPlate = edge + distance * k;
            }
        }

        // Distance from the start of the bright range to the plate, in units of 0.7 mm. At 600 dpi
        // 50 pixels are 3.02 units.
        cm.m_dLeftSwu = (cm.m_dLeftKPlate - i) / k / 0.7;
        cm.m_dRightSwu = (j - cm.m_dRightKPlate) / k / 0.7;
        const double w = last - first + 1;
        // Two sides that add up to 6 units give exactly 1. With a sum of 7 at 600 dpi on 5000
        // columns the result is (16.54 + 5000) / 5000 = 1.0033.
        cm.m_dScale = ((cm.m_dLeftSwu + cm.m_dRightSwu - 6.0) * 0.7 * k + w) / w;
        measured = true;
    }
    // Set on success only; a call that measures nothing leaves the flag as it was.
    if (measured)
        m_bValid = true;
    return measured;
}

bool CSWUMeasurement::MeasureKPlateEdges()
{
    int length = 0;
    const uint8_t* data = ColourLine(length);
    if (!data)
        return false;
    const Line v{data, length};
    const int resolution = m_pContScan->m_Pic.m_iResolution;
    if (resolution <= 0)
        return false;
    bool found = false;
    for (int cam = 0; cam < kMeasuredCameras; ++cam) {
        Camera& cm = m_Camera[cam];
        int first = 0, last = 0;
        if (!CameraRange(cam, length, first, last))
            continue;
        const int c = v(first);
        int i = first, j = last;
        while (i <= last && v(i) <= c)
            ++i;
        while (j >= first && v(j) <= c)
            --j;
        if (i > last || j < first)
            continue;

        // One inch inside the bright range, out to the K-plate's edge.
        int x = std::clamp(i + resolution, first, last);
        // A quarter of the way from 20 up to the local brightness: 180 gives 60.
        const int e = (v(x) - 20) / 4 + 20;
        while (x > first && v(x) > e)
            --x;
        if (v(x) <= e && x + 1 <= last) {
            cm.m_dLeftKPlateEdge = v(x + 1) == v(x) ? x : Fraction(e - v(x), v(x + 1) - v(x)) + x;
            found = true;
        }
        x = std::clamp(j - resolution, first, last);
        const int t = (v(x) - 20) / 4 + 20;
        while (x < last && v(x) > t)
            ++x;
        if (v(x) <= t && x - 1 >= first) {
            cm.m_dRightKPlateEdge = v(x - 1) == v(x) ? x : x - 1 + Fraction(t - v(x - 1), v(x - 1) - v(x));
            found = true;
        }
    }
    // One edge on one camera is enough for true. Edges that were not found keep their previous
    // values.
    return found;
}

void CSWUMeasurement::AddSwuSample()
{
    const Camera& a = m_Camera[0];
    // Only camera 0 is averaged, and only once both of its sides have been measured.
    if (a.m_dLeftSwu <= kUnset || a.m_dRightSwu <= kUnset)
        return;
    ++m_iSwuSamples;
    m_raSwuSum.Add(a.m_dLeftSwu + a.m_dRightSwu);
    m_raLeftSwu.Add(a.m_dLeftSwu);
    m_raRightSwu.Add(a.m_dRightSwu);
}

namespace {

// One K-plate sample into its count and its three ring averages: the plate's
// width, its left and its right edge.
void AddPlateSample(int& samples, CRingAverage& width, CRingAverage& left, CRingAverage& right, double leftEdge,
                    double rightEdge)
{
    ++samples;
    width.Add(rightEdge - leftEdge);
    left.Add(leftEdge);
    right.Add(rightEdge);
}

}  // namespace

void CSWUMeasurement::AddKPlate1Sample()
{
    // Takes the edges as MeasureKPlateEdges last left them, so that method has to run before this
    // one.
    const Camera& a = m_Camera[0];
    AddPlateSample(m_iKPlate1Samples, m_raKPlate1Width, m_raKPlate1Left, m_raKPlate1Right, a.m_dLeftKPlateEdge,
                   a.m_dRightKPlateEdge);
}

// From two columns: the width is b - a, the left average takes b and the
// right one a.
void CSWUMeasurement::AddKPlate1Sample(int a, int b)
{
    if (a < 0 || b < 0)
        return;
    AddPlateSample(m_iKPlate1Samples, m_raKPlate1Width, m_raKPlate1Right, m_raKPlate1Left, a, b);
    // Called only to fill the cached pixel scale; the result is not needed here.
    PixelsPer07mm();
}

void CSWUMeasurement::AddKPlate2Sample()
{
    const Camera& a = m_Camera[0];
    AddPlateSample(m_iKPlate2Samples, m_raKPlate2Width, m_raKPlate2Left, m_raKPlate2Right, a.m_dLeftKPlateEdge,
                   a.m_dRightKPlateEdge);
}

void CSWUMeasurement::AddKPlate2Sample(int a, int b)
{
    if (a < 0 || b < 0)
        return;
    // The rings are passed crosswise, as for plate 1: a = 100 and b = 400 give a width of 300, a
    // left average of 400 and a right average of 100.
    AddPlateSample(m_iKPlate2Samples, m_raKPlate2Width, m_raKPlate2Right, m_raKPlate2Left, a, b);
}

void CSWUMeasurement::AddLiveSample(int a, int b)
{
    if (a < 0 || b < 0)
        return;
    ++m_iLiveSamples;
    m_raLiveWidth.Add(b - a);
    m_raLiveLeft.Add(b);
    m_raLiveRight.Add(a);
}

void CSWUMeasurement::LiveStep()
{
    // The result is not tested: a step that finds no edge averages the previous ones again. Unlike
    // AddLiveSample, this path does not count samples.
    MeasureKPlateEdges();
    const Camera& a = m_Camera[0];
    m_raLiveWidth.Add(a.m_dRightKPlateEdge - a.m_dLeftKPlateEdge);
    m_raLiveLeft.Add(a.m_dLeftKPlateEdge);
    m_raLiveRight.Add(a.m_dRightKPlateEdge);
    ComputeCorrectedPosition();
}

bool CSWUMeasurement::ComputeKPlateDifference()
{
    char text[64];
    const double k1 = m_raKPlate1Width.GetMean(), k2 = m_raKPlate2Width.GetMean();
    std::snprintf(text, sizeof(text), "K-plate 1 (Right)= %6.2f", k1);
    Log_Msg(text);
    std::snprintf(text, sizeof(text), "K-plate 2 (Left) = %6.2f", k2);
    Log_Msg(text);
    const double pixels = PixelsPer07mm();
    if (pixels <= 0.0)
        return false;
    // The difference of the plate widths in units of 0.7 mm: 33.07 pixels at 600 dpi are 2.0
    // units, which raise the target by 2.0 above the nominal sum.
    const double diff = (k2 - k1) / pixels;
    std::snprintf(text, sizeof(text), "dDiffSWU = %6.2f", diff);
    Log_Msg(text);
    m_dSwuTarget = diff + m_dNominalSwuSum;
    return true;
}

bool CSWUMeasurement::ComputeCorrectedPosition()
{
    const double pixels = PixelsPer07mm();
    const double k1 = m_raKPlate1Width.GetMean(), k2 = m_raKPlate2Width.GetMean();
    // A mean of 0 is also what an empty ring returns, so this stops a division by zero before
    // plate 1 has been sampled.
    if (pixels <= 0.0 || k1 == 0.0)
        return false;
    // The units still missing from the target are turned into pixels, scaled by the ratio of the
    // plates and added to plate 2. With target 6.5, mean 6.0, k1 = 400, k2 = 420 and 16.54 pixels
    // per unit this gives 8.68 + 420 = 428.68.
    m_dKPlateCorrectedPosition = (m_dSwuTarget - m_raSwuSum.GetMean()) * pixels * (k2 / k1) + k2;
    return true;
}

bool CSWUMeasurement::ComputeDeviationResult()
{
    const double pixels = PixelsPer07mm();
    if (pixels <= 0.0)
        return false;
    // Positive when the live width exceeds the corrected position, which must have been computed
    // before.
    m_dSwuDeviationResult = (m_raLiveWidth.GetMean() - m_dKPlateCorrectedPosition) / pixels;
    return true;
}

bool CSWUMeasurement::ComputeCentreOffset()
{
    const int end = m_Camera[0].m_iLast;
    const int ref = m_iReferenceColumn;
    // Midpoint of the live edges minus the midpoint between the reference column and camera 0's
    // last column, which MeasureSwu supplies. The sum makes it irrelevant which ring holds which
    // edge, so both ways of feeding them work.
    m_dCentreOffset =
        (m_raLiveLeft.GetMean() + m_raLiveRight.GetMean()) / 2.0 - ((end - ref) / 2.0 + ref);
    return true;
}

// Half the difference of the sides: 3.5 and 2.5 give 0.5, and equal sides give 0.
double CSWUMeasurement::GetCentre() const { return (m_raLeftSwu.GetMean() - m_raRightSwu.GetMean()) / 2.0; }

double CSWUMeasurement::GetDeviation() const
{
    // Positive while the measured sum is still below the target.
    return m_dSwuTarget - (m_raLeftSwu.GetMean() + m_raRightSwu.GetMean());
}

}  // namespace qln::optotune
