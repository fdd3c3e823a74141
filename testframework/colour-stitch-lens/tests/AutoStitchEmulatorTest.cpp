// End to end: the stitching sheet scanned from the network scanner
// emulator, whose camera joins have a known truth. On a CIS scanner with
// three DPI modes the analysis measures every join's vertical alignment and
// stitch difference, writes the stitch values, a later pass stitches from
// the diagonals and the last scan finds the joins mended, then the values go
// to every DPI mode; on a scanner with camera motors the motors bring every join
// within its limit, on the rig's manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <vector>

#include "ScannerEmulatorRig.h"
#include "colourstitchlens/AutoStitch.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "emulator/stitching_sheet.h"

namespace {

namespace optics = qlnemu::optics;

// A window from 0.6 inch above the sheet's line to below its diagonals: the
// dark-row search starts half an inch into it.
constexpr double kWindowTop = optics::kStitchLineTopInch - 0.6;
constexpr double kWindowHeight = 1.05;

class AutoStitchEmulator : public scannertest::EmulatorFixture {
protected:
    void Open(const char* preset, const std::vector<double>& stitch, const std::vector<double>& vertical, int joinDpi)
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            s.optics.sheet = optics::SheetKind::Stitching;
            s.optics.noise = false;
            s.optics.stitchErrors = stitch;
            s.optics.verticalOffsets = vertical;
            s.optics.joinDpi = joinDpi;
        });
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        ResetAutoStitchSharedValues();
        m_as.AttachScanner(m_s.GetHandle());
        m_as.m_Scanner.m_bUse_CIS_LightOff = false;
        m_as.m_bUseFixedWindowY = true;
        m_as.m_dFixedWindowY = kWindowTop;
        m_as.m_dFixedWindowHeight = kWindowHeight;
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 6000);
        scannertest::EmulatorFixture::TearDown();
    }

    CAutoStitch m_as;
};

TEST_F(AutoStitchEmulator, CisJoinsAreMeasuredStitchedAndMendedAt600Dpi)
{
    // The 45-degree lines also carry what is left of a vertical offset after
    // the alignment is mended to the row: offsets whose rest stays under
    // 0.3 row, so the diagonal pass rounds to the stitch (a rest of half a
    // row would put it a column off either way).
    const std::vector<double> stitch{3, -2, 1}, vertical{0.3, -1.2, 2.0};
    Open("cis-modes", stitch, vertical, 600);
    // The alignment check reads item 16 (the most lines a delay may take)
    // by its length alone: the station answers that item.
    qlnemu::Faults faults;
    faults.itemAnswer = 16;
    m_emulator->SetFaults(0, faults);
    ASSERT_EQ(m_as.m_Scanner.GetDpiModeCount(), 3);
    ASSERT_EQ(m_as.m_Scanner.WriteDpiMode(600), 0);
    ASSERT_EQ(m_as.ReadStitchRangesAndValues(), 0);
    EXPECT_EQ(m_as.m_iStitchRangeFirst[0], -30);
    EXPECT_EQ(m_as.m_iStitchRangeLast[0], 30);

    // The scan's own analysis sends the alignment it measured to the scanner.
    ASSERT_TRUE(m_as.Scan(0));
    ASSERT_EQ(m_as.m_Pic.m_iResolution, 600);
    ASSERT_TRUE(m_as.FindHorizontalLineRange());
    ASSERT_TRUE(m_as.AnalysePicture());
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(m_as.m_dVerticalAlignment[a], vertical[static_cast<size_t>(a)], 0.2) << "area " << a;
    // The vertical lines: the stitch from the centimetre marks' centres.
    ASSERT_TRUE(m_as.Stitching_FromVerticalLines());
    int firstValues[3] = {};
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(m_as.m_dStitch[a], stitch[static_cast<size_t>(a)], 0.5) << "area " << a;
        EXPECT_EQ(m_as.m_iStitchValues[a], static_cast<int>(std::lround(m_as.m_dStitch[a]))) << "area " << a;
        firstValues[a] = m_as.m_iStitchValues[a];
    }
    ASSERT_EQ(m_as.WriteStitchValues(), 0);
    const auto written = m_emulator->BufferContents(0, 1);
    ASSERT_GE(written.size(), 3u);
    for (size_t a = 0; a < 3; ++a)
        EXPECT_EQ(static_cast<int8_t>(written[a]), firstValues[a]) << "area " << a;

    // The second scan: the alignment is mended to the row, each diagonal
    // shows what the first pass left of the join (and the row's rest).
    ASSERT_TRUE(m_as.Scan(0));
    for (size_t a = 0; a < 3; ++a) {
        const double rest = vertical[a] - std::round(vertical[a]);
        EXPECT_NEAR(m_as.m_dVerticalAlignment[a], rest, 0.2) << "area " << a;
        EXPECT_NEAR(m_as.MeasureDiagonal(static_cast<int>(a)), stitch[a] - firstValues[a] + rest, 0.2) << "area " << a;
    }
    // The later pass stitches from the diagonals; the third scan finds every
    // join within half a column.
    ASSERT_TRUE(m_as.StitchWithDiagonalLines());
    for (int a = 0; a < 3; ++a)
        EXPECT_EQ(m_as.m_iStitchValues[a], static_cast<int>(stitch[static_cast<size_t>(a)])) << "area " << a;
    ASSERT_EQ(m_as.WriteStitchValues(), 0);
    ASSERT_TRUE(m_as.Scan(0));
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(m_as.MeasureDiagonal(a), 0.0, 0.5) << "area " << a;

    // Every mode gets the 600-dpi values with the measured stitch and
    // alignment, in its own pixels.
    double expected[3][3] = {};
    const int modes[3] = {300, 600, 1200};
    for (int k = 0; k < 3; ++k)
        for (size_t a = 0; a < 3; ++a)
            expected[k][a] = std::round(modes[k] / 600.0 * (stitch[a] + m_as.m_dStitch[a] - m_as.m_dVerticalAlignment[a]));
    ASSERT_EQ(m_as.ApplyStitchValuesToAllModes(), 0);
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(m_as.m_Scanner.WriteDpiMode(modes[k]), 0);
        int v[7] = {};
        ASSERT_EQ(m_as.m_Scanner.GetStitchValues(v), 0);
        for (size_t a = 0; a < 3; ++a)
            EXPECT_EQ(v[a], static_cast<int>(expected[k][a])) << modes[k] << " dpi, area " << a;
    }
}

TEST_F(AutoStitchEmulator, CameraMotorsBringEveryJoinWithinItsLimit)
{
    const std::vector<double> vertical{1.0, -0.8, 1.5};  // pixels at 300 dpi
    Open("ccd-motors", {0, 0, 0}, vertical, 300);
    ASSERT_TRUE(m_as.m_Scanner.IsFamilyGroup2());
    ASSERT_TRUE(m_as.Scan(0));
    ASSERT_EQ(m_as.m_Pic.m_iResolution, 300);
    ASSERT_TRUE(m_as.AnalysePicture());
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(m_as.m_dVerticalAlignment[a], vertical[static_cast<size_t>(a)], 0.2) << "area " << a;
    const double limit = 0.5;
    const uint64_t before = Now();
    ASSERT_EQ(m_as.AlignCamerasWithMotors(limit), 0);
    // The longest run: camera D's 1.7 pixels at 8 s a pixel; camera C's sum
    // (0.2) is within the limit and stays.
    EXPECT_GE(Now() - before, 13000u);
    EXPECT_EQ(m_emulator->CameraTravelInch(0, 2), 0.0);
    for (int camera = 0; camera < 4; ++camera)
        EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[static_cast<size_t>(camera)].running, 0) << camera;
    ASSERT_TRUE(m_as.Scan(0));
    ASSERT_TRUE(m_as.AnalysePicture());
    char flags[7] = {};
    EXPECT_TRUE(m_as.IsVerticalAlignmentWithinLimit(limit, flags));
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(m_as.m_dVerticalAlignment[a], 0.0, limit) << "area " << a;
}

}  // namespace
