// The gray test's calibration sheet: the three gray areas below the black
// patch, the ruler below the gray bars, the sheet's description with them,
// and the truth of the camera ends.
#include <gtest/gtest.h>

#include "emulator/optical_model.h"
#include "emulator/stitching_sheet.h"

using namespace qlnemu::optics;

TEST(GrayTestSheet, GrayAreasFollowTheBlackPatchAndTheRulerMovesBelowTheGrayBars) {
    SheetOptions options;
    options.grayTestAreas = true;
    const auto sheet = CSheet::Make(SheetKind::Calibration, 24.0, options);
    const auto plain = CSheet::Make(SheetKind::Calibration, 24.0);
    const Rgb paper = sheet->Paper();
    for (int a = 0; a < kGrayTestAreaCount; ++a) {
        SCOPED_TRACE(a);
        const SheetArea* area = sheet->Area("GrayArea" + std::to_string(a + 1));
        ASSERT_NE(area, nullptr);
        EXPECT_DOUBLE_EQ(area->top, kGrayTestAreaTopInch[a]);
        EXPECT_DOUBLE_EQ(area->height, 1.0);
        const double top = kGrayTestAreaTopInch[a];
        for (double x : {0.2, 12.0, 23.8}) {
            const Rgb m = sheet->Mean(x, x + 0.05, top + 0.01, top + 0.99);
            EXPECT_NEAR(m.g, paper.g * kGrayTestAreaShare[a], 1e-9);
            EXPECT_LT(m.g, 0.7 * paper.g);
            // Paper before each area.
            EXPECT_NEAR(sheet->Mean(x, x + 0.05, top - 0.24, top - 0.01).g, paper.g, 1e-9);
        }
    }
    // The black patch ends at 16 inches; the last area ends before the strips' 20.
    EXPECT_NEAR(sheet->Mean(5, 6, 15.5, 15.99).g, plain->Mean(5, 6, 15.5, 15.99).g, 1e-12);
    EXPECT_LE(kGrayTestAreaTopInch[kGrayTestAreaCount - 1] + kGrayTestAreaInch, 20.0);
    // The ruler: below the gray bars, out of the strips from 9 to 20 inches.
    const SheetArea* ruler = sheet->Area("Ruler");
    ASSERT_NE(ruler, nullptr);
    EXPECT_DOUBLE_EQ(ruler->top, kGrayTestRulerTopInch);
    const SheetArea* bars = sheet->Area("GrayBars");
    ASSERT_NE(bars, nullptr);
    EXPECT_GE(ruler->top, bars->top + bars->height);
    for (const SheetShape& s : sheet->Shapes())
        if (s.what != "gray test area" && s.what != "black patch" && s.what != "bar line" && s.what != "label cell" &&
            s.what != "size marker" && s.what != "gray bar")
            EXPECT_GE(s.y0, 20.0) << s.what;
    EXPECT_GE(sheet->LengthInch(), ruler->top + ruler->height + 0.5);
    EXPECT_DOUBLE_EQ(plain->Area("Ruler")->top, kCalibrationRulerTopInch);
    // The description lists the areas.
    const std::string text = sheet->DescriptionSection();
    EXPECT_NE(text.find("GrayArea1"), std::string::npos);
    EXPECT_NE(text.find("GrayArea3"), std::string::npos);
}

TEST(GrayTestSheet, CameraEndTruthFollowsTheEndResponse) {
    OpticsConfig c;
    c.cameras = 2;
    c.cameraInch = 8.0;
    c.overlapInch = 0.2;
    c.endGain = {{1.0, 0.9}, {1.1, 1.0}};
    EXPECT_DOUBLE_EQ(GrayTestCameraEndGray(c, 0, 0, 0), kGrayTestAreaShare[0]);
    EXPECT_DOUBLE_EQ(GrayTestCameraEndGray(c, 0, 1, 1), kGrayTestAreaShare[1] * 0.9);
    EXPECT_DOUBLE_EQ(GrayTestCameraEndGray(c, 1, 0, 2), kGrayTestAreaShare[2] * 1.1);
    // 0.82 inch in from the end of 8.2 inches of light: a tenth of the way.
    EXPECT_NEAR(GrayTestCameraEndGray(c, 0, 1, 0, 0.82), kGrayTestAreaShare[0] * 0.91, 1e-12);
    EXPECT_NEAR(GrayTestCameraEndGray(c, 1, 0, 0, 0.82), kGrayTestAreaShare[0] * 1.09, 1e-12);
    EXPECT_EQ(GrayTestCameraEndGray(c, 2, 0, 0), 0.0);
    EXPECT_EQ(GrayTestCameraEndGray(c, 0, 0, 3), 0.0);
    c.endGain.clear();
    EXPECT_DOUBLE_EQ(GrayTestCameraEndGray(c, 1, 1, 0), kGrayTestAreaShare[0]);
}
