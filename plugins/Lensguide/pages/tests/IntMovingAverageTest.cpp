// The integer moving average: the first value fills the ring, the rounded
// mean, and the object without a ring.
#include <gtest/gtest.h>

#include <vector>

#include "lensguide/IntMovingAverage.h"

using qln::lensguide::CIntMovingAverage;

TEST(IntMovingAverage, FirstValueCountsForEverySlot)
{
    CIntMovingAverage average;
    average.Init(10);
    average.Add(7);
    EXPECT_EQ(average.GetMean(), 7);
}

TEST(IntMovingAverage, RoundedMeanOfTheRing)
{
    struct Case {
        std::vector<int> values;  // after the first, which fills the ring
        int first;
        int mean;
    };
    const Case cases[] = {
        {{1, 1, 1, 1, 2, 2, 2, 2, 2}, 1, 2},     // 15 over ten: (15 + 5) / 10
        {{1, 1, 1, 1, 1, 1, 1, 1, 2}, 1, 1},     // 11 over ten
        {{-1, -2, -2, -2, -2, -1, -2, -1, -1}, -1, -1},  // -15 over ten: (-15 + 5) / 10
    };
    for (const Case& c : cases) {
        CIntMovingAverage average;
        average.Init(10);
        average.Add(c.first);
        for (int v : c.values)
            average.Add(v);
        EXPECT_EQ(average.GetMean(), c.mean);
    }
}

TEST(IntMovingAverage, EachValueReplacesTheOldest)
{
    CIntMovingAverage average;
    average.Init(2);
    average.Add(10);
    average.Add(20);  // slot 0
    average.Add(30);  // slot 1: ring 20, 30
    EXPECT_EQ(average.GetMean(), 25);
}

TEST(IntMovingAverage, WithoutARingNothingChanges)
{
    CIntMovingAverage never;
    never.Add(5);
    EXPECT_EQ(never.GetMean(), -1);
    CIntMovingAverage empty;
    empty.Init(0);
    empty.Add(5);
    EXPECT_EQ(empty.GetMean(), -1);
    CIntMovingAverage freed;
    freed.Init(4);
    freed.Add(3);
    freed.Free();
    freed.Add(9);
    EXPECT_EQ(freed.GetMean(), -1);
}

TEST(IntMovingAverage, InitAgainRefillsFromTheNextValue)
{
    CIntMovingAverage average;
    average.Init(4);
    average.Add(100);
    average.Add(0);
    average.Init(4);
    average.Add(8);
    EXPECT_EQ(average.GetMean(), 8);
}
