// The scaling sheet and the truth of its transport (scaling_sheet.h).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "emulator/optical_model.h"
#include "emulator/scaling_sheet.h"
#include "emulator/stitching_sheet.h"

namespace {

using namespace qlnemu::optics;

TEST(ScalingSheet, TwoWideLines467MmApartAndTheRulerBetween9And11InchesAfterTheFirst) {
    const double width = 32.0;
    const auto sheet = CSheet::Make(SheetKind::Scaling, width);
    ASSERT_EQ(sheet->Kind(), SheetKind::Scaling);
    EXPECT_EQ(SheetKindName(SheetKind::Scaling), std::string("scaling"));
    EXPECT_EQ(SheetKindByName("scaling"), SheetKind::Scaling);
    std::vector<const SheetShape*> lines, marks;
    for (const SheetShape& s : sheet->Shapes()) {
        if (s.what == "scaling line") lines.push_back(&s);
        if (s.what == "ruler mark") marks.push_back(&s);
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0]->y0, kScalingFirstLineInch);
    EXPECT_NEAR(lines[1]->y0 - lines[0]->y0, 467.0 / 25.4, 1e-12);
    for (const SheetShape* l : lines) {
        EXPECT_GT(l->y1 - l->y0, 4.0 / 25.4);  // wider than the measurement's 4 mm
        EXPECT_DOUBLE_EQ(l->x0, 0.0);
        EXPECT_DOUBLE_EQ(l->x1, width);
    }
    // Every mark inside the stretch the measurement keeps, a mark a
    // centimetre, at least 15 in every 8-inch camera.
    ASSERT_FALSE(marks.empty());
    for (const SheetShape* m : marks) {
        EXPECT_GE(m->y0, kScalingFirstLineInch + kScalingRulerFromInch);
        EXPECT_LE(m->y1, kScalingFirstLineInch + kScalingRulerToInch);
    }
    // The first line after the 2 inches a black-and-white scaling test skips
    // (with room for a stretch of +1 %); marks and ruler line within the
    // first 11.65 inches of a scan stretched by +0.2 %, the end of the read
    // block that holds the scan's 11th inch on a 16-inch scanner at 300 dpi.
    EXPECT_GT(lines[0]->y0 * 1.01, 2.0);
    double rulerEnd = 0;
    for (const SheetShape& s : sheet->Shapes())
        if (s.what == "ruler line" || s.what == "ruler mark") rulerEnd = std::max(rulerEnd, s.y1);
    EXPECT_LT(rulerEnd * 1.002, 11.65 - 0.1);
    EXPECT_GT(marks.front()->y0 * 1.002, 11.0);
    for (int camera = 0; camera < 4; ++camera) {
        int inCamera = 0;
        for (const SheetShape* m : marks)
            inCamera += m->x0 >= camera * 8.0 && m->x1 <= (camera + 1) * 8.0;
        EXPECT_GE(inCamera, 15) << camera;
    }
    // The description section of the sheet.
    const std::string section = ScalingDescriptionSection(*sheet);
    EXPECT_EQ(section.rfind("[SheetScaling]\n", 0), 0u);
    EXPECT_NE(section.find("HorizontalLines=inch 0.0000 32.0000 2.1000 18.6358\n"), std::string::npos) << section;
    EXPECT_NE(section.find("Ruler=inch 0.0000 32.0000 10.7000 0.5000\n"), std::string::npos) << section;
    // Between the lines and the ruler the paper is bare: a column sees paper.
    const Rgb paper = sheet->Paper();
    const Rgb mid = sheet->Mean(5.0, 5.01, 5.0, 5.01);
    EXPECT_NEAR(mid.g, paper.g, 1e-12);
    EXPECT_LT(sheet->Mean(5.0, 5.01, kScalingFirstLineInch + 0.1, kScalingFirstLineInch + 0.11).g, paper.g / 2);
}

TEST(ScalingSheet, TheTruthFollowsTheFeedAndTheTurn) {
    struct Case {
        double feed, calibration, user, rate;
        double yDeviation, skew;
    } cases[] = {
        {0.25, 0, 0, 0, 0.25, 0},
        {0.25, -0.25, 0, 0, 0, 0},
        {0.25, -0.2, -0.05, 0, 0, 0},
        {0, 0, 0, 0.05, 0, 0.05},
    };
    for (const Case& c : cases) {
        const double factor = ScalingFeedFactor(c.feed, c.calibration, c.user);
        // Rulers at the cameras' middles, as far apart as the rulers' base.
        const ScalingTruth t = ScalingTruthOf(factor, c.rate, 4.0, 28.0, 24.0);
        EXPECT_NEAR(t.yDeviationPercent, c.yDeviation, 1e-12);
        EXPECT_NEAR(t.skewDegreesPerMetre, c.skew, 1e-6 + 1e-3 * c.skew);
    }
}

}  // namespace
