// The stitching sheet as a scan of it would see it: the line, the ruler's
// marks and the diagonals where the suite's searches look for them, and the
// centimetre ruler on its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "emulator/stitching_sheet.h"
#include "task/SheetInfo.h"

using namespace qlnemu::optics;

namespace {

constexpr int kDpi = 600;

// Grey reflectance of the pixel (column, row) of a 600-dpi picture whose
// first pixel lies at the sheet's (0, 0).
double Pixel(const CSheet& sheet, double column, double row) {
    const Rgb c = sheet.Mean(column / kDpi, (column + 1) / kDpi, row / kDpi, (row + 1) / kDpi);
    return GreyOf(c);
}

// Centres of the dark runs (below half the paper) of values, with the
// threshold crossings interpolated; runs cut by either end are left out.
std::vector<double> DarkCentres(const std::vector<double>& v, double threshold) {
    std::vector<double> out;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (!(v[i] < threshold && v[i - 1] >= threshold)) continue;
        std::size_t e = i;
        while (e < v.size() && v[e] < threshold) ++e;
        if (e == v.size()) break;
        const double fall = static_cast<double>(i) - 1 + (v[i - 1] - threshold) / (v[i - 1] - v[i]);
        const double rise = static_cast<double>(e) - 1 + (threshold - v[e - 1]) / (v[e] - v[e - 1]);
        out.push_back((fall + rise) / 2);
        i = e;
    }
    return out;
}

}  // namespace

TEST(CentimetreRuler, MarksLieOneCentimetreApartAboveTheLine) {
    const Rgb ink{0.05, 0.05, 0.05}, paper{0.9, 0.9, 0.9};
    struct Case {
        double left, top, length, markLength, thickness;
        bool withLine;
        int marks;  // 0: no shapes at all
    } cases[] = {
        {0.0, 5.5, 32.0, 5.0 / 25.4, 0.02, true, 82},  // 32 inch hold 81.28 cm
        {1.0, 16.5, 2.0 / 2.54 + 0.01, 0.2, 0.01, true, 3},  // the last mark ends at the ruler's end
        {0.5, 19.5, 1.0, 0.2, 0.03, false, 3},
        {0.0, 5.5, 0.0, 0.2, 0.02, true, 0},
        {0.0, 5.5, 10.0, 0.0, 0.02, true, 0},
        {0.0, 5.5, 10.0, 0.2, -0.01, true, 0},
    };
    for (const auto& c : cases) {
        CentimetreRuler r;
        r.left = c.left, r.lineTop = c.top, r.length = c.length, r.markLength = c.markLength;
        r.lineThickness = c.thickness, r.withLine = c.withLine;
        const auto shapes = CentimetreRulerShapes(r, ink, paper);
        if (c.marks == 0) {
            EXPECT_TRUE(shapes.empty()) << c.length;
            continue;
        }
        ASSERT_EQ(shapes.size(), static_cast<std::size_t>(c.marks + (c.withLine ? 1 : 0))) << c.length;
        std::size_t first = 0;
        if (c.withLine) {
            EXPECT_DOUBLE_EQ(shapes[0].y0, c.top);
            EXPECT_NEAR(shapes[0].y1 - shapes[0].y0, c.thickness, 1e-12);
            EXPECT_NEAR(shapes[0].x1 - shapes[0].x0, c.length, 1e-12);
            first = 1;
        }
        for (std::size_t k = first; k < shapes.size(); ++k) {
            const SheetShape& m = shapes[k];
            EXPECT_NEAR(m.x0, c.left + static_cast<double>(k - first) / 2.54, 1e-12);
            EXPECT_LE(m.x1, c.left + c.length + 1e-12);
            EXPECT_NEAR((m.y0 + m.y1) / 2, c.top - 0.2, 1e-12);
            EXPECT_NEAR(m.y1 - m.y0, c.markLength, 1e-12);
            EXPECT_EQ(m.reflectance.g, ink.g);
            EXPECT_EQ(m.under.g, paper.g);
        }
    }
}

TEST(StitchingSheet, LineMarksAndDiagonalsLieWhereTheSearchesLook) {
    const auto sheet = CSheet::Make(SheetKind::Stitching, 32.0);
    ASSERT_EQ(sheet->Kind(), SheetKind::Stitching);
    const double paper = GreyOf(sheet->Paper());
    const double threshold = paper / 2;
    // Across every camera the line's top edge lies at 5.5 inch and it is 12 rows thick.
    for (const double x : {0.3, 7.9, 8.1, 20.0, 31.6}) {
        std::vector<double> column;
        for (int row = static_cast<int>(5.4 * kDpi); row < static_cast<int>(5.6 * kDpi); ++row)
            column.push_back(Pixel(*sheet, x * kDpi, row));
        int first = -1, dark = 0;
        for (std::size_t i = 0; i < column.size(); ++i)
            if (column[i] < threshold) {
                if (first < 0) first = static_cast<int>(i);
                ++dark;
            }
        EXPECT_EQ(first + static_cast<int>(5.4 * kDpi), static_cast<int>(5.5 * kDpi)) << x;
        EXPECT_EQ(dark, 12) << x;
    }
    // The row 0.2 inch above the line's top crosses a mark every centimetre.
    std::vector<double> row;
    const double markRow = (5.5 - 0.2) * kDpi;
    for (int col = 7 * kDpi; col < 9 * kDpi; ++col) row.push_back(Pixel(*sheet, col, markRow));
    const auto marks = DarkCentres(row, threshold);
    ASSERT_EQ(marks.size(), 5u);  // 2 inch hold 5.08 cm; the window cuts the first
    for (std::size_t k = 1; k < marks.size(); ++k) EXPECT_NEAR(marks[k] - marks[k - 1], kDpi / 2.54, 0.2);
    // Each mark is about 5 mm long, more than a sixth of an inch.
    std::vector<double> markColumn;
    const double markX = 7 * kDpi + marks[0];
    for (int r = static_cast<int>(markRow) - 100; r < static_cast<int>(markRow) + 100; ++r)
        markColumn.push_back(Pixel(*sheet, std::floor(markX), r));
    int markRows = 0;
    for (double v : markColumn) markRows += v < threshold;
    EXPECT_NEAR(markRows, 5.0 / 25.4 * kDpi, 1.0);
    // The diagonal at the boundary at 8 inch falls one row per column.
    for (const int dc : {-40, -5, -1, 0, 1, 5, 40}) {
        std::vector<double> column;
        const int top = static_cast<int>((5.5 + 0.16) * kDpi);
        for (int r = top; r < top + 200; ++r) column.push_back(Pixel(*sheet, 8 * kDpi + dc, r));
        const auto centres = DarkCentres(column, threshold);
        ASSERT_EQ(centres.size(), 1u) << dc;
        EXPECT_NEAR(top + centres[0], (5.5 + 0.3) * kDpi + dc, 0.1) << dc;
    }
}

TEST(StitchingSheet, DescriptionPlacesTheWindowOverRulerLineAndDiagonals) {
    const auto sheet = CSheet::Make(SheetKind::Stitching, 32.0);
    char path[] = "/tmp/stitching_sheet_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
        std::ofstream out(path);
        out << sheet->DescriptionSection();
    }
    CSheetInfo info;
    info.ReadFromIni(path, "SheetCalibration");
    std::remove(path);
    ASSERT_TRUE(info.RulerToSlantedLines.m_bPresent);
    const double lineTop = kStitchLineTopInch;
    const double diagonalBottom = lineTop + kStitchDiagonalDropInch + kStitchDiagonalHalfInch;
    // The windows a stitch scan takes: the description's (top - 0.5, height + 1),
    // the default one, and the default one as a CIS scanner and a scanner of
    // the second family group widen it.
    struct Window {
        double top, height;
    } windows[] = {
        {info.RulerToSlantedLines.m_dTop - 0.5, info.RulerToSlantedLines.m_dHeight + 1.0},
        {4.2, 4.0},
        {3.7, 5.0},
        {2.2, 5.0},
    };
    for (const auto& w : windows) {
        // The dark-row search starts half an inch into the window.
        EXPECT_GT(lineTop - w.top, 0.5) << w.top;
        EXPECT_LT(diagonalBottom, w.top + w.height) << w.top;
    }
}
