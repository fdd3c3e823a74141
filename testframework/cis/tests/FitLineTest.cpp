/*
 * Runs FitLine on small point sets and checks that the slope and intercept it hands back agree
 * with the copies kept in the CLinearFit object. A false return leaves the caller's two outputs
 * untouched, whereas a true return does not promise finite numbers. Each case starts from a new
 * CLinearFit, so nothing carries over.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cis/FitLine.h"

namespace {

struct FitCase {
    const char* name;
    std::vector<double> x, y;
    double slope, intercept;
};

TEST(FitLine, FitsTheLineThroughThePoints) {
    // Third case by hand: the means are 1.5 and 2, the sum of products 6 over the sum of squares 5
    // gives 1.2, and 2 - 1.2 x 1.5 = 0.2.
    const FitCase cases[] = {
        {"three points on y = 2x + 1", {0, 1, 2}, {1, 3, 5}, 2.0, 1.0},
        {"two points", {1, 3}, {4, 0}, -2.0, 6.0},
        {"scattered symmetric", {0, 1, 2, 3}, {0, 2, 2, 4}, 1.2, 0.2},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        CLinearFit fit;
        double slope = 0, intercept = 0;
        ASSERT_TRUE(FitLine(fit, static_cast<int>(c.x.size()), c.x.data(), c.y.data(), slope, intercept));
        EXPECT_NEAR(slope, c.slope, 1e-12);
        EXPECT_NEAR(intercept, c.intercept, 1e-12);
        EXPECT_DOUBLE_EQ(fit.slope, slope);
        EXPECT_DOUBLE_EQ(fit.offset, intercept);
    }
}

TEST(FitLine, TooFewPointsOrAMissingArrayWriteNothing) {
    const double x[] = {0, 1}, y[] = {1, 3};
    struct Case {
        const char* name;
        int n;
        const double* x;
        const double* y;
    } cases[] = {{"one point", 1, x, y}, {"no x", 2, nullptr, y}, {"no y", 2, x, nullptr}, {"none", 0, x, y}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLinearFit fit;
        double slope = 7.0, intercept = 8.0;
        EXPECT_FALSE(FitLine(fit, c.n, c.x, c.y, slope, intercept));
        EXPECT_DOUBLE_EQ(fit.slope, -999.9);
        EXPECT_DOUBLE_EQ(fit.offset, -999.9);
        EXPECT_DOUBLE_EQ(slope, 7.0);
        EXPECT_DOUBLE_EQ(intercept, 8.0);
    }
}

TEST(FitLine, EqualXStillAnswersTrueWithResultsThatAreNotFinite) {
    const double x[] = {2, 2, 2}, y[] = {1, 2, 3};
    CLinearFit fit;
    double slope = 0, intercept = 0;
    // With every x at 2 the spread of x is zero, so callers must test the results themselves.
    EXPECT_TRUE(FitLine(fit, 3, x, y, slope, intercept));
    EXPECT_FALSE(std::isfinite(slope));
    EXPECT_FALSE(std::isfinite(intercept));
}

}  // namespace
