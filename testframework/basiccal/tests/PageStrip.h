// A page scanned after a calibration, read against the references the
// scanner holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "scanner/Scan.h"

namespace basiccaltest {

// A colour strip an inch high across the sheet (half an inch in from its
// edges) from `top`: the largest distance of a column's mean (the strip's
// first and last two lines left out) from the rounded reference of its
// colour, less four standard errors of that mean (the page's own noise).
inline double StripColumnsFromReference(CScanner& s, double sheetWidth, int dpi, double top, const double* reference)
{
    CPicture picture;
    CScan scan;
    scan.m_ptrScanner = &s;
    scan.m_ptrPic = &picture;
    const double margin = 0.5;
    EXPECT_EQ(scan.Scan(margin, top, sheetWidth - 2 * margin, 1.0, dpi, 3, false, 255, 0, 50, 0, 1.0, 0, 0, -1), 0);
    EXPECT_GT(picture.m_iHeight, 200);
    double worst = 0;
    const int n = picture.m_iHeight - 4;
    for (int x = 0; x < picture.m_iWidth; ++x)
        for (int k = 0; k < 3; ++k) {
            double sum = 0, squares = 0;
            for (int y = 2; y + 2 < picture.m_iHeight; ++y) {
                const double v = picture.m_Buffer[(static_cast<int64_t>(y) * picture.m_iWidth + x) * 3 + k];
                sum += v;
                squares += v * v;
            }
            const double mean = sum / n;
            const double error = std::sqrt(std::max(squares / n - mean * mean, 0.0) / n);
            worst = std::max(worst, std::fabs(mean - std::round(reference[k])) - 4 * error);
        }
    return worst;
}

}  // namespace basiccaltest
