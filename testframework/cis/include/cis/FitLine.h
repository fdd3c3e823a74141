// Least-squares straight line y = slope * x + intercept through n points.
#pragma once

#include "statistics/Statistics.h"

// True when fitted: the slope and intercept go to the record and to the two
// outputs. False, with nothing written, for fewer than two points or a
// missing array. Equal x values divide by zero: the results are not finite
// and the fit still answers true.
bool FitLine(CLinearFit& fit, int n, const double* x, const double* y, double& slope, double& intercept);
