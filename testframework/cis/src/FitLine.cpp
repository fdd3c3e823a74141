/*
 * Fits a least-squares line to n points from four running sums and hands the slope and intercept
 * out twice, leaving them untouched when it returns false.
 */
#include "cis/FitLine.h"

bool FitLine(CLinearFit& fit, int n, const double* x, const double* y, double& slope, double& intercept) {
    if (n < 2 || x == nullptr || y == nullptr) return false;
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
    for (int i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    slope = (n * sxy - sy * sx) / d;
    intercept = (sxx * sy - sxy * sx) / d;
    fit.slope = slope;
    fit.offset = intercept;
    return true;
}
