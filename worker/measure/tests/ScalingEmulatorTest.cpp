// End to end over the scanner library and the network scanner emulator: a
// CIS station of two cameras at 600 dpi whose transport stretches the picture
// by a feed error of +0.25 % and turns the scaling sheet while it moves.
// The scaling measurement corrects the Y calibration, the X factor and the
// lens correction, and the corrected pass comes out within the model's
// residual; a movement-area scan's area pictures are the same columns of a
// full scan of the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "calport/CLinearity.h"
#include "colourstitchlens/LensCorrection.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/scaling_sheet.h"
#include "emulator/stitching_sheet.h"
#include "measure/MovementAreaScan.h"
#include "measure/ScalingTest2010.h"
#include "scanner/Scan.h"

namespace {

namespace optics = qlnemu::optics;

// The CIS preset with a 600 dpi mode (its station keeps the lens correction
// and the X factor written, and applies neither: no correction tables).
constexpr const char* kPreset = "cis-modes";
constexpr double kFeedErrorPercent = 0.25;
constexpr double kSkewDegreesPerMetre = 0.05;

class ScalingEmulator : public scannertest::EmulatorFixture {
protected:
    void Open(bool noise)
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            // The camera count before the preset, which builds the pages on it.
            s.optics.cameras = 2;
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(kPreset, s));
            s.optics.sheet = optics::SheetKind::Scaling;
            s.optics.noise = noise;
            s.optics.feedErrorPercent = kFeedErrorPercent;
            s.optics.skewDegreesPerMetre = kSkewDegreesPerMetre;
        });
        ASSERT_EQ(m_s.LoadPaper(false), 0);
    }
    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 30000);
        scannertest::EmulatorFixture::TearDown();
    }
};

TEST_F(ScalingEmulator, TheCorrectedPassMeetsTheTruth)
{
    Open(true);
    ASSERT_EQ(m_s.WriteDpiMode(600), 0);
    C2010ScalingTest test;
    test.SetScanner(&m_s);
    test.SetLimits(&C2010ScalingTest::kNormalLimits, &C2010ScalingTest::kExtendedLimits);
    test.m_bMeasureALE = true;
    test.m_bYPreCorrection = true;
    test.m_bVerifyCorrected = true;
    const int result = test.Run();
    const C2010ScalingTestResult& before = *test.GetResult(false);
    const C2010ScalingTestResult& after = *test.GetResult(true);
    for (const C2010ScalingTestResult* r : {&before, &after})
        std::printf("pass: Y %.4f %.4f %% (distances %.2f %.2f), skew %.4f, total X %.4f %%, cameras %.4f %.4f %%, "
                    "worst %.4f %.4f\n",
                    (r->m_dYDistance[0] / (600 * C2010ScalingTest::kRulerLineDistanceInch) - 1) * 100,
                    (r->m_dYDistance[1] / (600 * C2010ScalingTest::kRulerLineDistanceInch) - 1) * 100,
                    r->m_dYDistance[0], r->m_dYDistance[1], r->m_dSkew, r->m_dTotalDeviation,
                    r->m_dCameraDeviation[0], r->m_dCameraDeviation[1], r->m_dCameraWorstDeviation[0],
                    r->m_dCameraWorstDeviation[1]);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(before.m_bDone);
    ASSERT_TRUE(after.m_bDone);

    // The Y calibration cancels the feed error.
    double y = 0;
    ASSERT_EQ(m_s.Scaling().GetY_Percent(y, CScaling::Calibration), 0);
    EXPECT_NEAR(y, -kFeedErrorPercent, 0.02);
    double deviation = 0, length = 0;
    for (int side = 0; side < 2; ++side) {
        EXPECT_TRUE(test.CheckYScale(true, side, deviation, length));
        EXPECT_NEAR(deviation, 0.0, 0.02) << side;
    }
    // The skew: the sheet turns by its rate over the rulers' 467 mm.
    const auto model = m_emulator->OpticalModel(0);
    const double cameraInch = model->Config().cameraInch;
    const double width = model->WidthInch();
    const double base = width - test.m_dLeftMargin - test.m_dRightMargin;
    double skew = 0;
    test.CheckSkew(false, skew);
    for (const C2010ScalingTestResult* r : {&before, &after}) {
        const double feed = r == &before ? 1 + kFeedErrorPercent / 100 : 1 + (kFeedErrorPercent + y) / 100;
        const optics::ScalingTruth truth =
            optics::ScalingTruthOf(feed, kSkewDegreesPerMetre, cameraInch / 2, width - cameraInch / 2, base);
        EXPECT_NEAR(r->m_dSkew, truth.skewDegreesPerMetre, 0.02 * std::fabs(truth.skewDegreesPerMetre));
    }
    // Each camera's deviation as the model's lenses give it over the span
    // between the first and the last mark the measurement found: the pixels
    // of that span over the sheet inches the model shows there.
    const int dpi = 600;
    const double lightFirst = model->Layout(0, dpi).light.first;
    std::vector<uint8_t> raw(8);
    ASSERT_EQ(m_s.ReadCameraStartStopRaw(raw.data(), static_cast<int>(raw.size()), false), 0);
    for (const bool pass : {false, true}) {
        const CLensCorrection& lens = test.Lens(pass);
        const C2010ScalingTestResult& r = *test.GetResult(pass);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const uint8_t* b = raw.data() + 4 * c;
            const auto ss =
                model->StartStopAt(c, {b[0] << 8 | b[1], b[2] << 8 | b[3]}, model->Config().opticalDpi, dpi);
            const CLensCameraData& camera = lens.m_Camera[c];
            ASSERT_GE(camera.m_iCountCenter, C2010ScalingTest::kMarksPerCamera);
            const double ca = camera.ptr_dCenter[0];
            const double cf = camera.ptr_dCenter[static_cast<size_t>(camera.m_iCountCenter - 1)];
            auto x = [&](double column) { return model->SheetX(c, ss.first + column + 0.5 - lightFirst, dpi); };
            const double truth = (1.0 - (cf - ca) / (x(cf) - x(ca)) / dpi) * 100.0;
            EXPECT_NEAR(r.m_dCameraDeviation[static_cast<size_t>(c)], truth, 0.01);
            EXPECT_LT(std::fabs(r.m_dCameraDeviation[static_cast<size_t>(c)]), 0.05);
        }
    }
    EXPECT_LT(std::fabs(after.m_dTotalDeviation), 0.05);
    // Type 7: the X factor of the uncorrected measurement is stored, and the
    // lens factors after it.
    int xFactor = 0, other = 0;
    ASSERT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(xFactor, CScaling::Calibration), 0);
    ASSERT_EQ(m_s.Scaling().GetX_ThousandsOfAPercent(other, CScaling::Other), 0);
    const double revu = std::clamp(1.0 + other / 100000.0, 0.99, 1.01);
    EXPECT_EQ(xFactor, static_cast<int>((test.Lens(false).m_dXFactor / revu - 1.0) * 100000.0));
    std::vector<int> factors(32), positions(32);
    int count = 16;
    ASSERT_EQ(m_s.GetLensCorrectionAreaCount(count, factors, positions), 0);
    for (int c = 0; c < 2; ++c)
        for (size_t j = 0; j < 16; ++j)
            EXPECT_EQ(factors[static_cast<size_t>(c) * 16 + j], test.Lens(false).m_Camera[c].ptr_iCorrectionFactor[j])
                << c << " " << j;
}

TEST_F(ScalingEmulator, AreaPicturesAreTheColumnsOfAFullScan)
{
    Open(false);
    // The window lies inside the ruler's marks, which change across the
    // sheet and not along it: the paper does not come back to the same
    // 1/1200 inch for the second scan, the columns are what is compared.
    const double marksTop = optics::kScalingRulerMarksTopInch;
    const double top = marksTop + 0.03, length = 0.12;
    const int dpi = 300;
    CMovementAreaScan areas;
    areas.m_pScanner = &m_s;
    areas.m_iAreaWidth = 120;
    areas.m_iAreaCount = 0;
    areas.m_dTop = top;
    areas.m_dLength = length;
    areas.m_iResolution = dpi;
    areas.m_iScanType = 2;
    areas.m_iSpeed = 100;
    ASSERT_EQ(areas.Run(false), 0);
    ASSERT_EQ(areas.AreaCount(), 2);

    // The same paper position for the second scan.
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    CPicture full;
    CScan scan;
    scan.m_ptrScanner = &m_s;
    scan.m_ptrPic = &full;
    scan.m_bFullSpeed = false;
    scan.m_WindowByte82Value = CMovementAreaScan::kScanOptionByte;
    const double width = m_s.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
    ASSERT_EQ(scan.Scan(0.0, top, width, length, dpi, 2, false, areas.m_iWhiteLevel, 0, 100, false, 1.0, false, false,
                        -1),
              0);
    ASSERT_GT(full.m_iHeight, 0);
    for (int a = 0; a < 2; ++a) {
        SCOPED_TRACE(a);
        const CPicture& area = areas.m_pAreaPictures[a];
        const int start = areas.AreaStart(a);
        ASSERT_EQ(area.m_iHeight, full.m_iHeight);
        // The marks are in the area: it is not uniform.
        int darkest = 255, brightest = 0;
        for (int x = 0; x < area.m_iWidth; ++x) {
            darkest = std::min<int>(darkest, area.m_Buffer[x]);
            brightest = std::max<int>(brightest, area.m_Buffer[x]);
        }
        EXPECT_GT(brightest - darkest, 60);
        int differ = 0;
        for (int y = 0; y < area.m_iHeight; ++y)
            for (int x = 0; x < area.m_iWidth; ++x)
                if (area.m_Buffer[y * area.m_iWidth + x] != full.m_Buffer[y * full.m_iWidth + start + x] &&
                    differ++ < 3)
                    ADD_FAILURE() << "row " << y << " column " << x << ": " << int(area.m_Buffer[y * area.m_iWidth + x])
                                  << " against " << int(full.m_Buffer[y * full.m_iWidth + start + x]);
        EXPECT_EQ(differ, 0);
    }
}

}  // namespace
