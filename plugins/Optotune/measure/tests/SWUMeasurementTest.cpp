// The scan-width record: its ring average, the accumulation steps and the
// results on worked samples, and the SWU and K-plate edge measurements on
// lines the tests draw.
#include "optotune/SWUMeasurement.h"

#include "MeasureRig.h"

namespace optotunetest {
namespace {

using qln::optotune::CRingAverage;
using qln::optotune::CSWUMeasurement;

constexpr double kPixelsPer07mm = 600 * 0.7 / 25.4;

// With a window of ten, the first 5.0 fills all ten slots. One 15.0 then gives (9 x 5 + 15) / 10 =
// 6.0, and nine more push out the last 5.0.
TEST(RingAverage, TheFirstValueFillsTheWindowAndLaterOnesReplaceTheOldest)
{
    CRingAverage ring;
    ring.Add(5.0);  // no ring yet: ignored
    EXPECT_EQ(ring.GetMean(), 0.0);
    ring.Init(10);
    EXPECT_EQ(ring.GetMean(), 0.0);
    ring.Add(5.0);
    EXPECT_DOUBLE_EQ(ring.GetMean(), 5.0);
    ring.Add(15.0);
    EXPECT_DOUBLE_EQ(ring.GetMean(), 6.0);
    for (int i = 0; i < 9; ++i)
        ring.Add(15.0);
    EXPECT_DOUBLE_EQ(ring.GetMean(), 15.0);
}

class SWUTest : public MeasureTest {
protected:
    void SetUp() override
    {
        // The base goes first because it installs the scripted scanner and attaches m_s, which
        // m_scan points to. Reset is left to the tests, since one of them needs the rings as they
        // are before it.
        MeasureTest::SetUp();
        m_swu.m_pContScan = &m_scan;
        MakeLine(m_scan, 600, {3000, 3000, 3000}, 200);
    }
    CContScan m_scan{&m_s};
    CSWUMeasurement m_swu;
};

TEST_F(SWUTest, ResetGivesStartValuesAndRingsOfTen)
{
    // Before the first reset the rings ignore samples.
    m_swu.m_Camera[0].m_dLeftSwu = 3.0;
    m_swu.m_Camera[0].m_dRightSwu = 3.0;
    m_swu.AddSwuSample();
    // The counter moves on even though the unsized ring drops the value, so a count above 0 does
    // not prove that the mean holds anything.
    EXPECT_EQ(m_swu.m_iSwuSamples, 1);
    EXPECT_EQ(m_swu.m_raSwuSum.GetMean(), 0.0);

    m_swu.m_dSwuDeviationResult = m_swu.m_dCentreOffset = 1.0;
    m_swu.m_iReferenceColumn = 7;
    m_swu.Reset();
    EXPECT_EQ(m_swu.m_dSwuDeviationResult, -1000.0);
    EXPECT_EQ(m_swu.m_dCentreOffset, -1000.0);
    EXPECT_EQ(m_swu.m_dPixelsPer07mm, -1000.0);
    EXPECT_EQ(m_swu.m_iReferenceColumn, -1);
    EXPECT_EQ(m_swu.m_iSwuSamples + m_swu.m_iKPlate1Samples + m_swu.m_iKPlate2Samples + m_swu.m_iLiveSamples, 0);
    EXPECT_EQ(m_swu.m_iSwuTarget, 50);
    EXPECT_EQ(m_swu.m_iKPlate1Target, 50);
    EXPECT_EQ(m_swu.m_iKPlate2Target, 50);
    for (const CRingAverage* r : {&m_swu.m_raSwuSum, &m_swu.m_raKPlate1Width, &m_swu.m_raLiveWidth, &m_swu.m_raLeftSwu})
        EXPECT_EQ(r->Window(), 10);
    EXPECT_EQ(m_swu.m_dSwuTarget, 6.0);
    // The start value of a camera's SWU lies below -1000, so a camera that was not measured falls
    // under the limit at which AddSwuSample rejects a value.
    EXPECT_EQ(m_swu.m_Camera[5].m_dLeftSwu, -1001.0);
}

// Both sides must be strictly above -1000 for a sample to count. -999.9 and 3.0 are taken and give
// a sum of -996.9, which the mean shows at once because a first value fills the ring.
TEST_F(SWUTest, SwuValuesOfMinus1000OrBelowAreNotAccumulated)
{
    struct Case {
        double left, right;
        bool counted;
    };
    const Case cases[] = {
        {-1000.0, 3.0, false}, {3.0, -1000.0, false}, {-1001.0, -1001.0, false},
        {-999.9, 3.0, true},   {2.5, 3.5, true},
    };
    for (const Case& c : cases) {
        m_swu.Reset();
        m_swu.m_Camera[0].m_dLeftSwu = c.left;
        m_swu.m_Camera[0].m_dRightSwu = c.right;
        m_swu.AddSwuSample();
        EXPECT_EQ(m_swu.m_iSwuSamples, c.counted ? 1 : 0) << c.left << " " << c.right;
        EXPECT_DOUBLE_EQ(m_swu.m_raSwuSum.GetMean(), c.counted ? c.left + c.right : 0.0);
    }
}

// Column 0 is a valid position and only negative columns are refused, both for the counter and for
// the rings. The width is the second column minus the first, 10 - 3 = 7 in the last case; the Left
// ring takes the second column and the Right ring the first.
TEST_F(SWUTest, ColumnSamplesNeedBothColumnsAtLeastZero)
{
    struct Case {
        int a, b;
        bool counted;
    };
    const Case cases[] = {{-1, 5, false}, {5, -1, false}, {0, 0, true}, {3, 10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
        m_swu.Reset();
        m_swu.AddKPlate1Sample(c.a, c.b);
        m_swu.AddKPlate2Sample(c.a, c.b);
        m_swu.AddLiveSample(c.a, c.b);
        EXPECT_EQ(m_swu.m_iKPlate1Samples, c.counted ? 1 : 0);
        EXPECT_EQ(m_swu.m_iKPlate2Samples, c.counted ? 1 : 0);
        EXPECT_EQ(m_swu.m_iLiveSamples, c.counted ? 1 : 0);
        if (!c.counted) {
            EXPECT_EQ(m_swu.m_dPixelsPer07mm, -1000.0);
            continue;
        }
        EXPECT_DOUBLE_EQ(m_swu.m_raKPlate1Width.GetMean(), c.b - c.a);
        EXPECT_DOUBLE_EQ(m_swu.m_raKPlate1Left.GetMean(), c.b);
        EXPECT_DOUBLE_EQ(m_swu.m_raKPlate1Right.GetMean(), c.a);
        EXPECT_DOUBLE_EQ(m_swu.m_raLiveLeft.GetMean(), c.b);
        // The K-plate 1 sample computes the pixels per 0.7 mm.
        EXPECT_DOUBLE_EQ(m_swu.m_dPixelsPer07mm, kPixelsPer07mm);
    }
}

TEST_F(SWUTest, TheResultsOfAWorkedSetOfSamples)
{
    m_swu.Reset();
    m_swu.AddKPlate1Sample(1000, 1100);  // width 100
    m_swu.AddKPlate2Sample(1000, 1110);  // width 110
    m_swu.m_Camera[0].m_dLeftSwu = 3.2;
    m_swu.m_Camera[0].m_dRightSwu = 3.0;
    m_swu.AddSwuSample();
    m_swu.AddLiveSample(1000, 1120);  // width 120, edges 1120 and 1000

    // This step has to come first, as it raises the target the next ones use: (110 - 100) / 16.535
    // = 0.604762 on top of the starting 6.0.
    ASSERT_TRUE(m_swu.ComputeKPlateDifference());
    EXPECT_TRUE(Logged("K-plate 1 (Right)= 100.00"));
    EXPECT_TRUE(Logged("K-plate 2 (Left) = 110.00"));
    EXPECT_TRUE(Logged("dDiffSWU =   0.60"));
    EXPECT_NEAR(m_swu.m_dSwuTarget, 6.604762, 1e-6);

    ASSERT_TRUE(m_swu.ComputeCorrectedPosition());
    // The SWU sum is 3.2 + 3.0 = 6.2, so 0.404762 is missing to the target. That is 6.692913
    // pixels, scaled by the width ratio 110 / 100 to 7.362205 and added to the K-plate 2 width of
    // 110.
    EXPECT_NEAR(m_swu.m_dKPlateCorrectedPosition, 117.362205, 1e-6);
    ASSERT_TRUE(m_swu.ComputeDeviationResult());
    // The live width less the corrected position, in units of 0.7 mm: (120 - 117.362205) / 16.535
    // = 0.159524.
    EXPECT_NEAR(m_swu.m_dSwuDeviationResult, 0.159524, 1e-6);

    m_swu.m_Camera[0].m_iLast = 2999;
    m_swu.m_iReferenceColumn = 100;
    ASSERT_TRUE(m_swu.ComputeCentreOffset());
    // The middle of the live edges, (1120 + 1000) / 2 = 1060, less the middle between the
    // reference column 100 and the last column 2999, which is 1549.5: -489.5.
    EXPECT_DOUBLE_EQ(m_swu.m_dCentreOffset, 1060.0 - (2899.0 / 2.0 + 100.0));

    // Half the difference of the two sides: (3.2 - 3.0) / 2.
    EXPECT_NEAR(m_swu.GetCentre(), 0.1, 1e-12);
    EXPECT_NEAR(m_swu.GetDeviation(), 6.604762 - 6.2, 1e-6);
}

TEST_F(SWUTest, ResultsKeepTheirStartValuesWhileADivisorIsMissing)
{
    // No scan to take a resolution from: no pixels per 0.7 mm.
    CSWUMeasurement alone;
    alone.Reset();
    alone.AddKPlate1Sample(0, 100);
    EXPECT_FALSE(alone.ComputeKPlateDifference());
    EXPECT_EQ(alone.m_dSwuTarget, 6.0);
    EXPECT_FALSE(alone.ComputeCorrectedPosition());
    EXPECT_EQ(alone.m_dKPlateCorrectedPosition, -1000.0);
    EXPECT_FALSE(alone.ComputeDeviationResult());
    EXPECT_EQ(alone.m_dSwuDeviationResult, -1000.0);

    // A mean K-plate 1 width of 0.
    m_swu.Reset();
    // Equal columns are an accepted sample, so the ring is filled and its mean of 0 is a real
    // width, which cannot serve as a divisor.
    m_swu.AddKPlate1Sample(50, 50);
    EXPECT_FALSE(m_swu.ComputeCorrectedPosition());
    EXPECT_EQ(m_swu.m_dKPlateCorrectedPosition, -1000.0);

    // A resolution of 0: nothing is measured.
    m_scan.m_Pic.m_iResolution = 0;
    // Reset also drops the pixels per 0.7 mm that the sample above had set from 600 dpi; otherwise
    // the K-plate difference would still find a divisor.
    m_swu.Reset();
    EXPECT_FALSE(m_swu.MeasureSwu());
    EXPECT_FALSE(m_swu.MeasureKPlateEdges());
    EXPECT_FALSE(m_swu.ComputeKPlateDifference());
    EXPECT_FALSE(m_swu.m_bValid);
}

TEST_F(SWUTest, TheKPlateEdgeMeasurementWalksInFromOneInchInside)
{
    // Camera A: dark up to 100, K-plates at [300, 400) and [2600, 2700).
    SetCameras(3);
    Paint(m_scan, 0, 100, 0);
    Paint(m_scan, 300, 400, 10);
    Paint(m_scan, 2600, 2700, 10);
    Paint(m_scan, 2900, 3000, 0);
    ASSERT_TRUE(m_swu.MeasureKPlateEdges());
    // Threshold (200 - 20) / 4 + 20 = 65 between 10 and 200.
    EXPECT_NEAR(m_swu.m_Camera[0].m_dLeftKPlateEdge, 399 + 55.0 / 190.0, 1e-9);
    EXPECT_NEAR(m_swu.m_Camera[0].m_dRightKPlateEdge, 2599 + (65.0 - 200.0) / 190.0, 1e-9);
    m_swu.Reset();
    m_swu.AddKPlate1Sample();
    EXPECT_NEAR(m_swu.m_raKPlate1Width.GetMean(), (2599 - 135.0 / 190.0) - (399 + 55.0 / 190.0), 1e-9);
}

// Camera A of `pixels` pixels: zeros for 100 pixels at both ends, bright
// between, and a band of 30 from `from` to `to` that the white edges frame.
struct BandCase {
    const char* what;
    int cameras;
    int pixels;
    int from, to;
    int kind;
    double leftKPlate;
};

// The K-plate is placed a fixed distance outside the left white edge, and the width of the white
// area picks that distance. 8000 columns are 338.7 mm, giving kind 1 and 51.34 mm, so column
// 787.24; 9500 columns are 402.2 mm, giving kind 2 and 4.47 mm, so column 1394.41.
TEST_F(SWUTest, AWhiteAreaWiderThan400mmSwitchesTheKPlateDistance)
{
    const double k = 600 / 25.4;
    const BandCase cases[] = {
        {"338.7 mm", 2, 12000, 2000, 10000, 1, 2000 - 51.34 * k},
        {"402.2 mm", 2, 12000, 1500, 11000, 2, 1500 - 4.47 * k},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.what);
        SetCameras(c.cameras);
        CContScan scan(&m_s);
        MakeLine(scan, 600, std::vector<int>(static_cast<size_t>(c.cameras), c.pixels), 200);
        for (int cam = 0; cam < c.cameras; ++cam) {
            const int s = cam * c.pixels;
            Paint(scan, s, s + 100, 0);
            Paint(scan, s + c.pixels - 100, s + c.pixels, 0);
            Paint(scan, s + c.from, s + c.to, 30);
        }
        CSWUMeasurement swu;
        swu.m_pContScan = &scan;
        swu.Reset();
        ASSERT_TRUE(swu.MeasureSwu());
        const CSWUMeasurement::Camera& a = swu.m_Camera[0];
        EXPECT_EQ(a.m_iLeftWhiteEdge, c.from);
        // The right edge is the last column of the band, while the width below counts both edge
        // columns.
        EXPECT_EQ(a.m_iRightWhiteEdge, c.to - 1);
        EXPECT_NEAR(a.m_dWhiteWidth, (c.to - c.from) / k, 1e-9);
        EXPECT_EQ(swu.m_iKPlateKind, c.kind);
        EXPECT_NEAR(a.m_dLeftKPlate, c.leftKPlate, 1e-6);
        // The 100 is the first column after the zeros at the line's start. For the first case
        // (787.24 - 100) pixels are 29.09 mm, or 41.56 units of 0.7 mm.
        EXPECT_NEAR(a.m_dLeftSwu, (a.m_dLeftKPlate - 100) / k / 0.7, 1e-9);
        EXPECT_TRUE(swu.m_bValid);
    }
}

TEST_F(SWUTest, OnAFourCameraLineOnlyCameraAIsMeasured)
{
    SetCameras(4);
    CContScan scan(&m_s);
    MakeLine(scan, 600, {3000, 3000, 3000, 3000}, 200);
    for (int cam = 0; cam < 4; ++cam) {
        const int s = cam * 3000;
        Paint(scan, s, s + 100, 0);
        Paint(scan, s + 2900, s + 3000, 0);
        // Every camera gets the same marks, so start values left in the others show that they were
        // skipped, not that there was nothing to find.
        Paint(scan, s + 500, s + 2500, 30);
    }
    CSWUMeasurement swu;
    swu.m_pContScan = &scan;
    swu.Reset();
    ASSERT_TRUE(swu.MeasureSwu());
    EXPECT_NE(swu.m_Camera[0].m_dLeftSwu, -1001.0);
    for (int cam = 1; cam < 8; ++cam) {
        SCOPED_TRACE(cam);
        EXPECT_EQ(swu.m_Camera[cam].m_dLeftSwu, -1001.0);
        EXPECT_EQ(swu.m_Camera[cam].m_dRightSwu, -1001.0);
        EXPECT_EQ(swu.m_Camera[cam].m_dWhiteWidth, -1.0);
    }
    // Cameras beyond the fourth keep every start value.
    EXPECT_EQ(swu.m_Camera[4].m_iFirst, -1);
}

TEST_F(SWUTest, TheLiveStepFeedsTheLiveRingsAndTheCorrectedPosition)
{
    Paint(m_scan, 0, 100, 0);
    Paint(m_scan, 300, 400, 10);
    Paint(m_scan, 2600, 2700, 10);
    Paint(m_scan, 2900, 3000, 0);
    m_swu.Reset();
    // Equal widths make the ratio 1 and leave the target at 6.0. The K-plate 1 sample also
    // supplies the pixels per 0.7 mm, without which no corrected position is computed.
    m_swu.AddKPlate1Sample(1000, 1100);
    m_swu.AddKPlate2Sample(1000, 1100);
    m_swu.LiveStep();
    // LiveStep fills the live rings without moving the sample counter, unlike AddLiveSample.
    EXPECT_EQ(m_swu.m_iLiveSamples, 0);
    EXPECT_NEAR(m_swu.m_raLiveLeft.GetMean(), 399 + 55.0 / 190.0, 1e-9);
    // The SWU sum ring is empty (mean 0): (6 - 0) x pixels x 1 + 100.
    EXPECT_NEAR(m_swu.m_dKPlateCorrectedPosition, 6.0 * kPixelsPer07mm + 100.0, 1e-9);
}

}  // namespace
}  // namespace optotunetest
