/*
 * Checks the numeric records against small series that can be worked out by hand, and at their
 * edges: no values, refused values, equal costs, fractions outside the range. Each test builds its
 * own records, so none depends on what another left behind. The log test also redirects the log to
 * a file in a temporary folder and reads that file back as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "Sharedstate/Logger.h"
#include "qln_test_root.h"
#include "statistics/Statistics.h"

namespace {

TEST(ValueStatistics, SeriesGivesMeanExtremesAndSampleDeviation)
{
    CValueStatistics s;
    for (double v : {2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0}) s.Add(v);
    EXPECT_EQ(s.GetCount(), 8);
    EXPECT_DOUBLE_EQ(s.GetMean(), 5.0);
    EXPECT_DOUBLE_EQ(s.GetMin(), 2.0);
    EXPECT_DOUBLE_EQ(s.GetMax(), 9.0);
    // The squared distances from the mean 5 are 9, 1, 1, 1, 0, 0, 4 and 16, together 32, divided
    // by n - 1 = 7 and not by 8.
    EXPECT_DOUBLE_EQ(s.GetStdDev(), std::sqrt(32.0 / 7.0));
}

TEST(ValueStatistics, EdgeCases)
{
    CValueStatistics empty;
    EXPECT_EQ(empty.GetMean(), 0.0);
    EXPECT_EQ(empty.GetStdDev(), 0.0);
    // Without values the extremes still hold their initial -1, which a real value could equal too,
    // so only the count tells the two apart.
    EXPECT_EQ(empty.GetMin(), -1.0);
    CValueStatistics one;
    one.Add(-3.0);  // the first value sets both extremes, even below the initial -1
    EXPECT_EQ(one.GetMin(), -3.0);
    EXPECT_EQ(one.GetMax(), -3.0);
    EXPECT_EQ(one.GetStdDev(), 0.0);
    // A constant series whose variance rounds below zero still gives 0, never NaN.
    CValueStatistics constant;
    for (int i = 0; i < 10; ++i) constant.Add(0.1);
    EXPECT_EQ(constant.GetStdDev(), 0.0);
}

TEST(MovingAverage, WindowOfThree)
{
    CMovingAverage m;
    m.Init(3);
    m.Add(6);
    // One value already fills the window with 6, 6, 6; counting the other slots as 0 would give 2.
    EXPECT_DOUBLE_EQ(m.GetMean(), 6.0);
    EXPECT_DOUBLE_EQ(m.GetMin(), 6.0);
    m.Add(3);
    m.Add(9);
    EXPECT_DOUBLE_EQ(m.GetMean(), 6.0);
    EXPECT_DOUBLE_EQ(m.GetMin(), 3.0);
    EXPECT_DOUBLE_EQ(m.GetMax(), 9.0);
    // The ring now holds 6, 3, 9; the next value replaces the 6.
    m.Add(0);
    EXPECT_DOUBLE_EQ(m.GetMean(), 4.0);
    EXPECT_DOUBLE_EQ(m.GetMax(), 9.0);
    m.Add(3);  // replaces the 3: ring 0, 3, 9
    EXPECT_DOUBLE_EQ(m.GetMean(), 4.0);
    m.Add(0);  // replaces the 9
    // The ring is now 0, 3, 0. The maximum has to fall once the 9 leaves, which a maximum merely
    // carried along while adding would miss.
    EXPECT_DOUBLE_EQ(m.GetMax(), 3.0);
}

TEST(MovingAverage, IgnoredValuesAndSizes)
{
    CMovingAverage m;
    m.Init(3);
    m.Add(2e9);
    m.Add(-2e9);
    // Refused values don't count as the first one: the ring is still all zeros, and the 4 added
    // next fills the whole window.
    EXPECT_EQ(m.GetMean(), 0.0);
    m.Add(4);
    m.Add(2e9);
    EXPECT_DOUBLE_EQ(m.GetMean(), 4.0);

    CMovingAverage single;
    // In a window of one every value lands in slot 0, so the mean is simply the latest value.
    single.Init(1);
    for (double v : {5.0, 7.0, 1.0}) {
        single.Add(v);
        EXPECT_DOUBLE_EQ(single.GetMean(), v);
    }
    // These sizes create no ring, so the added 5 is dropped and the three readings give 0 instead
    // of dividing by the count or reading through null.
    for (int n : {0, -4}) {
        CMovingAverage none;
        none.Init(n);
        none.Add(5);
        EXPECT_EQ(none.GetMean(), 0.0);
        EXPECT_EQ(none.GetMax(), 0.0);
        EXPECT_EQ(none.GetMin(), 0.0);
    }
    CMovingAverage freed;
    freed.Init(2);
    freed.Add(1);
    freed.Free();
    // Free sets the count to -1 rather than 0, the same as in a record that was never given a
    // size.
    EXPECT_EQ(freed.GetCount(), -1);
    freed.Add(1);
    EXPECT_EQ(freed.GetMean(), 0.0);
    // Init again after use starts a new window.
    freed.Init(2);
    freed.Add(8);
    EXPECT_DOUBLE_EQ(freed.GetMean(), 8.0);
}

TEST(MovingAverage, LogNamesEverySlot)
{
    plat::testing::TempRoot root;
    const std::string log = root.sub("stat.log");
    SetLogFile(log);
    CMovingAverage m;
    m.Init(2);
    m.Add(1.5);
    m.Log();
    SetLogFile("");
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_NE(s.find("m_iCount"), std::string::npos) << s;
    // Slot labels are padded to three characters, hence the two spaces before the digit.
    EXPECT_NE(s.find("  0"), std::string::npos) << s;
    EXPECT_NE(s.find("  1"), std::string::npos) << s;
    EXPECT_NE(s.find("dSum"), std::string::npos) << s;
}

TEST(WeightedPosition4, CostsPullTowardsTheirPositions)
{
    // In the first case the highest cost is 4, so the weights are 0.75, 0.5, 0.25 and 0 and the
    // estimate is 16 / 1.5, about 10.67, below the plain mean of 11.5. The second case mirrors it
    // and gives 18.5 / 1.5, about 12.33.
    struct Case {
        double positions[4];
        double costs[4];
        double expected;
    } cases[] = {
        {{10, 11, 12, 13}, {1, 2, 3, 4}, (0.75 * 10 + 0.5 * 11 + 0.25 * 12) / 1.5},
        {{10, 11, 12, 13}, {4, 3, 2, 1}, (0.25 * 11 + 0.5 * 12 + 0.75 * 13) / 1.5},
        {{10, 11, 12, 13}, {5, 5, 5, 5}, 11.5},  // equal costs: the mean
        {{1, 2, 3, 4}, {0, 0, 0, 0}, 2.5},
    };
    for (const auto& c : cases) {
        CWeightedPosition4 w;
        for (int i = 0; i < 4; ++i) w.SetCandidate(i, c.positions[i], c.costs[i]);
        // Indexes 4 and -1 lie just outside the four slots; if they were stored, the write would
        // go beyond the arrays.
        w.SetCandidate(4, 1000, 0);  // ignored
        w.SetCandidate(-1, 1000, 0);
        double estimate = 0;
        EXPECT_TRUE(w.GetEstimate(estimate));
        EXPECT_NEAR(estimate, c.expected, 1e-12);
    }
}

TEST(InterpolatePoint, InsideAndOutsideTheSegment)
{
    double x = -1, y = -1;
    EXPECT_TRUE(InterpolatePoint(0.25, 0, 10, 4, 30, x, y));
    // A quarter of the way from (0, 10) to (4, 30): 0 + 4 * 0.25 = 1 and 10 + 20 * 0.25 = 15.
    EXPECT_DOUBLE_EQ(x, 1.0);
    EXPECT_DOUBLE_EQ(y, 15.0);
    EXPECT_TRUE(InterpolatePoint(1.0, 0, 10, 4, 30, x, y));
    EXPECT_DOUBLE_EQ(x, 4.0);
    // NaN stands beside the values just outside either end because a plain "below 0 or above 1"
    // test would let it through. The 7 shows that a refusal leaves x alone.
    for (double f : {-0.01, 1.01, std::nan("")}) {
        x = y = 7;
        EXPECT_FALSE(InterpolatePoint(f, 0, 10, 4, 30, x, y));
        EXPECT_EQ(x, 7);
    }
}

TEST(DipCentroid, DipAndDegenerateProfiles)
{
    const double symmetric[] = {10, 5, 0, 5, 10};
    // The weights are 0, 0.5, 1, 0.5, 0, giving (0.5 + 2 + 1.5) / 2 = 2, the index of the lowest
    // value.
    EXPECT_DOUBLE_EQ(GetDipCentroid(symmetric, 5), 2.0);
    const double leaning[] = {10, 0, 5, 10};
    // weights 0, 1, 0.5, 0 -> (1 + 1) / 1.5
    EXPECT_DOUBLE_EQ(GetDipCentroid(leaning, 4), 2.0 / 1.5);
    const double flat[] = {3, 3, 3, 3};
    // Equal values all weigh 0, so the middle index (4 - 1) / 2 = 1.5 is returned, which may lie
    // between two samples.
    EXPECT_DOUBLE_EQ(GetDipCentroid(flat, 4), 1.5);
    EXPECT_EQ(GetDipCentroid(nullptr, 0), 0.0);
}

TEST(LinearFit, StartsWithoutFit)
{
    CLinearFit fit;
    EXPECT_EQ(fit.slope, -999.9);
    EXPECT_EQ(fit.offset, -999.9);
    EXPECT_FALSE(fit.HasFit());
    fit.slope = 1.0;
    // One field away from the marker is enough to count as a fit, although the offset still holds
    // -999.9.
    EXPECT_TRUE(fit.HasFit());
}

}  // namespace
