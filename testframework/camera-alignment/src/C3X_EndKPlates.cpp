// The ends of the scan width in floating-OAP mode: how far apart the three
// colour planes see the two K-plate lines, the reading of the 15-cell
// scale beside the end camera's middle X pattern, and the end result
// through the scale and the X pattern.
#include <algorithm>
#include <cmath>

#include "cameraalignment/C3X.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"
#include "src/LineAccess.h"

using qln::camalign::LineOf;
using qln::camalign::LineView;

namespace {

// Nominal distance of the two K-plate lines; the end line difference is the deviation from it.
constexpr double kLineSpacing_mm = 0.86;
constexpr int kPlateMargin = 10;
constexpr int kReferenceRun = 10;
constexpr int kCells = 15;
// Least difference in gray levels between the outermost odd and even cell for a scale to be read
// at all.
constexpr double kLightToDark = 40.0;

int Green(const CPicture& pic, int x) { return pic.GetPixelValue(x, 0, 1); }

// Half the mean green value of the 10 pixels from `first` on (pixels beyond
// the picture do not count; the sum is still divided by 10).
int WalkThreshold(const CPicture& pic, int first)
{
    // Ten pixels of 200 give 2000 / 10 / 2 = 100. With only four of them inside the picture the
    // result is 800 / 10 / 2 = 40, so the threshold falls towards the picture's edge.
    int sum = 0;
    for (int x = first; x < first + kReferenceRun; ++x)
        if (x >= 0 && x < pic.m_iWidth)
            sum += std::max(0, Green(pic, x));
    return sum / kReferenceRun / 2;
}

// Mean green value over x .. x + h, marked with 6; only pixels inside the picture.
double SampleMean(CContScan& scan, int x, int h)
{
    // The range holds h + 1 pixels, and a negative value from Green means outside the picture.
    // With no pixel inside, the mean is 0.0, which spares the division by zero.
    const CPicture& pic = scan.m_Pic;
    long long sum = 0;
    int n = 0;
    for (int i = x; i <= x + h; ++i) {
        const int v = Green(pic, i);
        if (v < 0)
            continue;
        sum += v;
        ++n;
        scan.SetMarker(i, 6);
    }
    return n > 0 ? static_cast<double>(sum) / n : 0.0;
}

}  // namespace

void C3X::AnalyzeEndKPlates(CContScan& scan)
{
    CPicture& pic = scan.m_Pic;
    if (!pic.IsRGB() || !pic.m_Buffer || pic.m_iWidth <= 0)
        return;
    // The result is dropped because only the member pointer matters, and it is tested again below.
    // Without a layout the method ends before a marker or an average has changed.
    if (!m_ptrLayout && scan.m_ptrScanner)
        Layout(*scan.m_ptrScanner);
    if (!m_ptrLayout)
        return;
    const C3X_Layout& layout = *m_ptrLayout;
    scan.ClearMarkers();
    const int dpi = pic.m_iResolution;
    // Three quarters of 0.3 mm in pixels, about 2.66 at 300 dpi. Narrower dark spots are not
    // accepted as plate lines.
    const double minWidth = dpi * 0.3 / 25.4 * 0.75;

    // The two K-plate lines of each end and colour (-1.0: not found).
    double lines[2][3][2];
    for (int i = 0; i < 2; ++i) {
        // Plate limits in the layout count from the camera's own first pixel, so the last camera's
        // need the pixels of all cameras before it.
        const int base = i == 0 ? 0 : pic.SumCameraPixels(layout.m_iCameraCount - 2);
        for (int l = 0; l < 3; ++l) {
            lines[i][l][0] = lines[i][l][1] = -1.0;
            const LineView line = LineOf(scan, l);
            if (base < 0 || layout.m_iKPlateStart[i] < 0 || layout.m_iKPlateStop[i] < 0)
                continue;
            int from = base + layout.m_iKPlateStart[i] + kPlateMargin;
            const int to = std::min(base + layout.m_iKPlateStop[i] - kPlateMargin, line.length - 1);
            if (from < 0 || to <= from)
                continue;
            // The threshold lies halfway between the darkest and the lightest pixel of this
            // window, so it follows the light level of each end and colour.
            int mn = 255, mx = 0;
            for (int x = from; x <= to; ++x) {
                mn = std::min<int>(mn, line[x]);
                mx = std::max<int>(mx, line[x]);
            }
            const auto threshold = static_cast<uint8_t>((mn + mx) / 2);
            double centre = -1.0;
            if (pic.FindCenterOfVerticalLine(0, from, to, threshold, l, 0, 0, centre) && pic.m_dLineWidth > minWidth) {
                lines[i][l][0] = centre;
                scan.SetMarker(RoundToInt(centre), 2);
                // The second search has to start behind the end of the first line, or it would
                // find that line again.
                from = RoundToInt(pic.m_dLineEnd + 1.0);
            }
            if (from < to && pic.FindCenterOfVerticalLine(0, from, to, threshold, l, 0, 0, centre) &&
                pic.m_dLineWidth > minWidth) {
                // A second hit goes to slot 1 only if slot 0 is filled, so a value in slot 1 means
                // that both lines were found.
                lines[i][l][lines[i][l][0] >= 0 ? 1 : 0] = centre;
                scan.SetMarker(RoundToInt(centre), 2);
            }
        }
    }

    // End line differences; an end with a line missing keeps its values.
    const double e = dpi * kLineSpacing_mm / 25.4;
    {
        const double R2 = lines[0][0][1], G1 = lines[0][1][0], G2 = lines[0][1][1], B2 = lines[0][2][1];
        if (R2 >= 0 && G1 >= 0 && G2 >= 0 && B2 >= 0) {
            // The inner line is the one nearer the middle of the scan width: the second at the
            // left end and the first at the right end. The end result below is taken at its mean
            // position.
            m_maInnerLine[0].Add(G2);
            // At 300 dpi e is 10.16 pixels, so G1 = 100 and G2 = 112 give 1.84, or -1.84 when red
            // lies to the right of blue. If green lies left of both, half the blue-red distance
            // replaces this: R2 = 113 and B2 = 114 give 0.5.
            double d = (G2 - G1) - e;
            if (R2 > B2)
                d = -d;
            if (G2 < R2 && G2 < B2)
                d = (B2 - R2) * 0.5;
            m_dEndLineDiff[0] = d;
            m_maEndLineDiff[0].Add(d);
        }
    }
    {
        const double R1 = lines[1][0][0], G1 = lines[1][1][0], G2 = lines[1][1][1], B1 = lines[1][2][0];
        if (R1 >= 0 && G1 >= 0 && G2 >= 0 && B1 >= 0) {
            // Mirror image of the left end: the first lines are compared, and the sign rule and
            // the outside test run the other way.
            m_maInnerLine[1].Add(G1);
            double d = (G2 - G1) - e;
            if (B1 > R1)
                d = -d;
            if (G1 > R1 && G1 > B1)
                d = (R1 - B1) * 0.5;
            m_dEndLineDiff[1] = d;
            m_maEndLineDiff[1].Add(d);
        }
    }

    // The scales.
    const int width = pic.m_iWidth;
    const double w = dpi / 25.4;
    const double ppmm = pic.GetPixelsPerMm();
    for (int k = 0; k < 2; ++k) {
        const double v = m_X.m_dGroup_Center[k == 0 ? 0 : 4][X3_MIDDEL];
        m_maGroupCentre[k].Add(v);
        // Both starting points lie in the stretch 80 to 100 mm from the group centre, to its left
        // for k = 0 and to its right for k = 1. From a the walk goes right and from b left, so p
        // and q are the dark edges around the scale, or the picture's ends.
        int a = RoundToInt(k == 0 ? v - 80 * w : v + 100 * w);
        if (a < 0 || a >= width)
            a = 0;
        int t = WalkThreshold(pic, a);
        int p = a + kReferenceRun;
        while (p < width && Green(pic, p) > t)
            ++p;
        scan.SetMarker(p, 1);
        int b = RoundToInt(k == 0 ? v - 100 * w : v + 80 * w);
        // The fallback of 100 leaves room for the ten reference pixels to the left of b.
        if (b < 100 || b >= width)
            b = 100;
        t = WalkThreshold(pic, b - kReferenceRun + 1);
        int q = b - kReferenceRun;
        while (q > 0 && Green(pic, q) > t)
            --q;
        q = std::max(q, 0);
        scan.SetMarker(q, 1);

        // The scale's own limits lie a fixed distance inside the two dark edges. The margins
        // change places because the right scale is a mirror image of the left.
        const int S = q + RoundToInt((k == 0 ? 5.5 : 4.9) * w);
        const int P = p - RoundToInt((k == 0 ? 4.9 : 5.5) * w);
        m_maScaleCentre[k].Add((P + S) / 2);
        m_dScaleReading[k] = -1.0;
        if (P > S) {
            // With P - S = 300 a cell is 20 pixels wide and h is 10. Cell 0 is then sampled over S
            // + 5 .. S + 15 and cell 1 over S + 25 .. S + 35, the middle half of each, which keeps
            // the cell borders out of the means.
            const double G = (P - S) / static_cast<double>(kCells);
            const int h = RoundToInt(G * 0.5);
            double even[8], odd[7];
            for (int j = 0; j < 8; ++j)
                even[j] = SampleMean(scan, S + RoundToInt(2 * j * G + 0.25 * G), h);
            for (int j = 0; j < 7; ++j)
                odd[j] = SampleMean(scan, S + RoundToInt(2 * j * G + 1.25 * G), h);
            // A light cell as dark as the reference leaves the scale unread.
            bool readable = true;
            // A term is near 1 where an even cell is as dark as the reference cell and near 0
            // where it is as light as its neighbour. For k = 0 with odd cells at 200, even[0] to
            // even[3] at 50 and the rest at 200, three terms are 1 and the reading is 4.
            double reading = 1.0;
            const auto term = [&](double num, double den) {
                if (den == 0)
                    readable = false;
                else
                    reading += num / den;
            };
            if (k == 0 && odd[0] - even[0] > kLightToDark) {
                for (int j = 1; j <= 6; ++j)
                    term(odd[j] - even[j], odd[j] - even[0]);
                term(odd[6] - even[7], odd[6] - even[0]);
            } else if (k == 1 && odd[6] - even[7] > kLightToDark) {
                term(odd[6] - even[0], odd[6] - even[7]);
                for (int j = 1; j <= 6; ++j)
                    term(odd[j - 1] - even[j], odd[j - 1] - even[7]);
            } else {
                readable = false;
            }
            if (readable)
                m_dScaleReading[k] = reading;
        }
        m_maScaleReading[k].Add(m_dScaleReading[k]);
        // A reading of 4 is the zero point and one step is 0.12 mm: a reading of 6 at 10 pixels
        // per mm gives 2.4 pixels.
        m_maScaleOffset[0].Add(ppmm * (m_dScaleReading[0] - 4) * 0.12);
        m_maScaleOffset[1].Add(ppmm * (m_dScaleReading[1] - 4) * 0.12);

        // Equal centres leave no base for the straight line below; the end then keeps its last
        // result.
        const double slope = m_maGroupCentre[k].GetMean() - m_maScaleCentre[k].GetMean();
        if (slope == 0)
            continue;
        const double offset = m_maScaleOffset[k].GetMean();
        // A straight line runs through the offset at the scale centre and the end reference at the
        // group centre, and is read at the inner K-plate line. Offset 2, reference 12 and 100
        // pixels between the centres give f = 0.1, so 50 pixels from the scale centre the result
        // is 7.
        const double f = (m_dEndReference[k] - offset) / slope;
        m_dEndResult[k] = offset + f * (m_maInnerLine[k].GetMean() - m_maScaleCentre[k].GetMean());
        m_maEndResult[k].Add(m_dEndResult[k]);
    }
}
