// The line pattern analysis on lines the tests draw: thin dark lines in the
// three colours of a camera, reference lines every half centimetre, and the
// line that follows each reference line in each colour.
#include "optotune/LinePatternAnalysis.h"

#include <cmath>

#include "MeasureRig.h"
#include "cameraalignment/C3X.h"

namespace optotunetest {
namespace {

using qln::optotune::LinePatternAnalysis;
using Camera = LinePatternAnalysis::Camera;

constexpr int kDpi = 600;
constexpr double kHalfCm = kDpi / 2.54 / 2.0;

class LinePatternTest : public MeasureTest {
protected:
    // One camera of `pixels`, measured from 10 to pixels - 10.
    void OneCamera(int pixels = 3000)
    {
        MakeLine(m_scan, kDpi, {pixels}, 200);
        C3X_Layout layout;
        layout.m_iDpi = kDpi;
        layout.m_iCameraCount = 1;
        layout.m_iImageStart[0] = 10;
        layout.m_iImageStop[0] = pixels - 10;
        layout.m_iBlackStop[0] = 0;
        m_lpa.SetLayout(layout);
    }
    // A dark line of `width` pixels from `from` in the colours of `mask`.
    void Dark(double from, int width, int mask = 7, uint8_t value = 20)
    {
        const int x = static_cast<int>(std::lround(from));
        Paint(m_scan, x, x + width, value, mask);
    }
    // Reference lines every half centimetre from 200, except `skip` lines
    // from index `gapAt`; with followers: the line after each reference
    // line, 40 (red), 30 (green) and 20 (blue) pixels further.
    std::vector<double> Pattern(int count, bool followers, int gapAt = -1, int skip = 0)
    {
        std::vector<double> refs;
        for (int i = 0; i < count; ++i) {
            const double x = 200 + i * kHalfCm;
            if (i >= gapAt && i < gapAt + skip)
                continue;
            Dark(x, 8);
            refs.push_back(std::lround(x) + 3.5);
            if (followers) {
                Dark(x + 40, 8, 1);
                Dark(x + 30, 8, 2);
                Dark(x + 20, 8, 4);
            }
        }
        return refs;
    }
    uint8_t Marker(double x) const { return m_scan.m_bufferMarker[static_cast<size_t>(std::lround(x))]; }
    Camera& A() { return m_lpa.CameraRecord(0); }

    CContScan m_scan{&m_s};
    LinePatternAnalysis m_lpa;
};

TEST_F(LinePatternTest, LinesFiveEdgesWideOrNarrowerAreIgnored)
{
    OneCamera();
    // A core of 20 with one pixel of 140 on each side: at the threshold 80
    // the edges lie half a pixel outside the core.
    struct Case {
        int width;
        bool kept;
    };
    const Case cases[] = {{4, false}, {5, false}, {6, true}, {9, true}};
    const int x = 300;
    for (const Case& c : cases) {
        Paint(m_scan, x - 1, x + c.width + 1, 140);
        Dark(x, c.width);
        m_lpa.FindLines(m_scan);
        EXPECT_EQ(A().lists[0].count, c.kept ? 1 : 0) << c.width;
        if (c.kept) {
            EXPECT_DOUBLE_EQ(A().lists[1].lines[0].left, x - 0.5);
            EXPECT_DOUBLE_EQ(A().lists[1].lines[0].right, x + c.width - 0.5);
        }
        Paint(m_scan, x - 1, x + c.width + 1, 200);
    }
}

TEST_F(LinePatternTest, ARedLineMatchesOnlyWithGreenAndBlueWithinTwoPixels)
{
    struct Case {
        int green, blue;  // offsets from the red line
        bool match;
    };
    const Case cases[] = {{0, 0, true}, {2, 0, true}, {-2, 2, true}, {3, 0, false}, {0, -3, false}, {0, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.green) + " " + std::to_string(c.blue));
        OneCamera();
        Dark(500, 8, 1);
        Dark(500 + c.green, 8, 2);
        Dark(500 + c.blue, 8, 4);
        m_lpa.FindLines(m_scan);
        m_lpa.MatchLines(m_scan);
        ASSERT_EQ(A().lists[0].count, 1);
        EXPECT_EQ(A().matchCount, c.match ? 1 : 0);
        EXPECT_EQ(Marker(503.5), c.match ? 5 : 2);
    }
}

TEST_F(LinePatternTest, GapsOfOneToFourLinesAreFilledAtEqualSpacingAndFiveAreNot)
{
    for (int skip = 1; skip <= 5; ++skip) {
        SCOPED_TRACE(skip);
        OneCamera();
        const std::vector<double> refs = Pattern(20, false, 8, skip);
        m_lpa.FindLines(m_scan);
        m_lpa.MatchLines(m_scan);
        m_lpa.MarkPitchPairs(m_scan);
        ASSERT_EQ(A().matchCount, 20 - skip);
        m_lpa.FillGaps(m_scan);
        const bool filled = skip <= 4;
        EXPECT_EQ(A().matchCount, filled ? 20 : 20 - skip);
        for (int c = 0; c < 3; ++c) {
            const auto& list = A().lists[c];
            EXPECT_EQ(list.count, A().matchCount);
            for (int i = 1; i < list.count; ++i)
                EXPECT_LT(list.lines[i - 1].centre, list.lines[i].centre) << c << " " << i;
        }
        // Every match points at its line in each colour: the lists hold
        // only reference lines, so match m at line m.
        for (int m = 0; m < A().matchCount; ++m) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(A().match[c][m], m) << c;
            const double red = A().lists[0].lines[A().match[0][m]].centre;
            for (int c = 1; c < 3; ++c)
                EXPECT_NEAR(A().lists[c].lines[A().match[c][m]].centre, red, 2.0) << m;
        }
        const double x1 = refs[7], x2 = refs[8];
        for (int k = 1; k <= skip; ++k) {
            const double x = x1 + k * (x2 - x1) / (skip + 1);
            if (filled) {
                const auto& line = A().lists[0].lines[8 + k - 1];
                EXPECT_NEAR(line.centre, x, 1e-9);
                EXPECT_DOUBLE_EQ(line.right - line.left, 5.0);
                EXPECT_EQ(Marker(x), 4);
            } else {
                EXPECT_NE(Marker(x), 4);
            }
        }
    }
}

TEST_F(LinePatternTest, FillingStopsWhenAListHolds200Lines)
{
    OneCamera(30000);
    // 198 reference lines, then a gap of one and a last line: one line could
    // be inserted; a full red list allows none.
    for (int i = 0; i < 198; ++i)
        Dark(200 + i * kHalfCm, 8);
    Dark(200 + 199 * kHalfCm, 8);
    Dark(150, 8, 1);  // a red line that matches nothing: the red list is full
    m_lpa.FindLines(m_scan);
    m_lpa.MatchLines(m_scan);
    m_lpa.MarkPitchPairs(m_scan);
    ASSERT_EQ(A().lists[0].count, 200);
    ASSERT_EQ(A().matchCount, 199);
    m_lpa.FillGaps(m_scan);
    EXPECT_EQ(A().lists[0].count, 200);
    EXPECT_EQ(A().lists[1].count, 199);
    EXPECT_EQ(A().matchCount, 199);
}

TEST_F(LinePatternTest, TheEndsAreFittedOnlyFromTwelvePositionValues)
{
    struct Case {
        int references;
        bool fitted;
    };
    // The last match has no next one, so 12 reference lines give 10 values.
    for (const Case c : {Case{12, false}, Case{13, true}, Case{20, true}}) {
        SCOPED_TRACE(c.references);
        OneCamera();
        Pattern(c.references, true);
        EXPECT_EQ(m_lpa.Analyse(m_scan), 0);
        EXPECT_EQ(A().matchCount, c.references % 2 == 0 ? c.references - 1 : c.references);
        if (!c.fitted) {
            EXPECT_EQ(A().firstSlope, LinePatternAnalysis::kUnset);
            EXPECT_EQ(A().lastIntercept, LinePatternAnalysis::kUnset);
            EXPECT_EQ(A().firstValue, LinePatternAnalysis::kUnset);
            EXPECT_EQ(A().lastValue, LinePatternAnalysis::kUnset);
            EXPECT_EQ(A().firstColumn, -1);
            continue;
        }
        EXPECT_EQ(A().firstColumn, 10);
        EXPECT_EQ(A().lastColumn, 2990);
        EXPECT_NE(A().firstSlope, LinePatternAnalysis::kUnset);
        EXPECT_DOUBLE_EQ(A().firstValue, 10 * A().firstSlope + A().firstIntercept);
        EXPECT_DOUBLE_EQ(A().lastValue, 2990 * A().lastSlope + A().lastIntercept);
        // Every pair has one match left unshifted.
        for (int p = 0; p < (A().matchCount & ~1) / 2; ++p)
            EXPECT_EQ(A().positions[2 * p].selected + A().positions[2 * p + 1].selected, 1) << p;
        // The ratios: the follower's distance x 5 / the reference spacing.
        EXPECT_NEAR(A().positions[0].ratio[0], 40 * 5 / kHalfCm, 0.05);
        EXPECT_NEAR(A().positions[0].ratio[2], 20 * 5 / kHalfCm, 0.05);
    }
}

TEST_F(LinePatternTest, MarkersWhereTheStepsPutThem)
{
    OneCamera();
    const std::vector<double> refs = Pattern(14, true);
    // A lone reference line 1.3 half centimetres after the last: no pitch
    // and no gap to fill.
    const double lone = 200 + 13 * kHalfCm + 1.3 * kHalfCm;
    Dark(lone, 8);
    m_lpa.Analyse(m_scan);
    EXPECT_EQ(m_scan.m_bufferMarker[10], 3);
    EXPECT_EQ(m_scan.m_bufferMarker[2990], 3);
    for (double r : refs)
        EXPECT_EQ(Marker(r), 6) << r;
    EXPECT_EQ(Marker(std::lround(lone) + 3.5), 5);
    EXPECT_EQ(Marker(std::lround(200 + 40.0) + 3.5), 2);  // a red follower
    EXPECT_EQ(Marker(std::lround(200 + 20.0) + 3.5), 2);  // a blue follower
    EXPECT_EQ(m_scan.m_bufferMarker[1000], 0);
}

TEST_F(LinePatternTest, ChoosePositionsTakesTheEvenestCombinationAndTheFirstOfEqualScores)
{
    // Exact mappings a = r and b = 8 - r keep the scores exact.
    m_lpa.m_dMap1Offset = 0.0;
    m_lpa.m_dMap2Offset = 8.0;
    struct Case {
        const char* what;
        double ratios[3];
        double before[3];
        double chosen[3];
    };
    const Case cases[] = {
        // (a, a, a) and (b, a, a) both score 1: the first wins.
        {"equal scores", {3.0, 2.5, 1.0}, {0, 0, 0}, {3.0, 2.5, 1.0}},
        // The spread exceeds a_G and red-green is the larger: a_B = a_G - M.
        {"blue pulled down", {3.0, 0.5, 0.2}, {0, 0, 0}, {3.0, 0.5, -2.0}},
        // Green-blue the larger: b_R = b_G + M.
        {"red pushed up", {0.5, 0.5, 3.0}, {0, 0, 0}, {10.0, 7.5, 5.0}},
        // No combination with two positive steps: the values stay.
        {"none qualifies", {2.0, 2.0, 2.0}, {7, 8, 9}, {7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LinePatternAnalysis::PositionRecord record;
        std::copy(std::begin(c.before), std::end(c.before), record.chosen);
        m_lpa.ChoosePositions(c.ratios, record);
        for (int i = 0; i < 3; ++i) {
            EXPECT_DOUBLE_EQ(record.chosen[i], c.chosen[i]) << i;
            EXPECT_EQ(record.ratio[i], c.ratios[i]);
        }
    }
}

TEST_F(LinePatternTest, UnwrapTakesAPeriodOffRisesAndFallsJustAboveEight)
{
    OneCamera();
    struct Case {
        double step;
        double second;
    };
    const Case cases[] = {{8.1, -0.1}, {8.3, 8.3}, {8.0, 8.0}, {-8.1, 0.1}, {-8.3, -8.3}, {1.0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        A().matchCount = 2;
        for (int colour = 0; colour < 3; ++colour) {
            A().positions[0].chosen[colour] = 0.0;
            A().positions[1].chosen[colour] = c.step;
        }
        m_lpa.Unwrap();
        for (int colour = 0; colour < 3; ++colour)
            EXPECT_NEAR(A().positions[1].chosen[colour], c.second, 1e-12);
    }
}

TEST_F(LinePatternTest, BadLayoutsAndLinesStayInsideTheLineAndTheLists)
{
    // 250 lines in red and none in green or blue.
    OneCamera(12000);
    for (int i = 0; i < 250; ++i)
        Dark(100 + i * 40, 8, 1);
    m_lpa.Analyse(m_scan);
    EXPECT_EQ(A().lists[0].count, 200);
    EXPECT_EQ(A().lists[1].count, 0);
    EXPECT_EQ(A().matchCount, 0);

    struct Case {
        const char* what;
        int cameras;
        int start, stop, cisStop;
    };
    const Case cases[] = {
        {"no camera", 0, 10, 2990, 0},
        {"starts and stops beyond the line", 2, -5000, 90000, 70000},
        {"negative stops", 2, 10, -400, -900},
        {"nine cameras", 9, 10, 1490, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeLine(m_scan, kDpi, {1500, 1500}, 200);
        Pattern(10, true);
        C3X_Layout layout;
        layout.m_iDpi = kDpi;
        layout.m_iCameraCount = c.cameras;
        for (int i = 0; i < 8; ++i) {
            layout.m_iImageStart[i] = c.start;
            layout.m_iImageStop[i] = c.stop;
            layout.m_iBlackStop[i] = c.cisStop;
        }
        LinePatternAnalysis lpa;
        lpa.SetLayout(layout);
        EXPECT_EQ(lpa.Analyse(m_scan), 0);
        for (int i = 0; i < 8; ++i)
            EXPECT_LE(lpa.CameraRecord(i).matchCount, LinePatternAnalysis::kCapacity);
        EXPECT_EQ(m_scan.m_bufferMarker[3000 + 7], 'j');
    }
}

TEST_F(LinePatternTest, TheLayoutIsReadFromTheScannerOnTheFirstPicture)
{
    MakeLine(m_scan, kDpi, {3000}, 200);
    LinePatternAnalysis lpa;
    EXPECT_EQ(lpa.Layout(), nullptr);
    lpa.Analyse(m_scan);
    ASSERT_NE(lpa.Layout(), nullptr);
    EXPECT_EQ(lpa.Layout()->m_iCameraCount, 3);
    EXPECT_EQ(lpa.Layout()->m_iDpi, 600);
    EXPECT_EQ(lpa.m_dMap2Offset, 8.65);
    const C3X_Layout* first = lpa.Layout();
    lpa.Analyse(m_scan);
    EXPECT_EQ(lpa.Layout(), first);
}

}  // namespace
}  // namespace optotunetest
