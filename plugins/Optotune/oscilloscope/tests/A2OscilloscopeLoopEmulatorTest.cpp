// The A2 oscilloscope's scan loop against the emulator's A2 scanner (the
// cis-level station with the A2 light path sheet, generations 9 and 10),
// offscreen on the manual clock: it scans from the first tick of its start
// timer, the paper keys move the sheet while no picture is read and the
// position read-out follows; the A2 positions move the sheet and scan on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <functional>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "A2ScanWidthRig.h"
#include "OscEmulatorRig.h"
#include "emulator/a2_light_path.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"
#include "optotune/oscilloscope/A2OscilloscopeScanLoop.h"
#include "camera/SidetrimCCD.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/plugin/CCD_Adjustment.h"
#include "scanner/ContScan.h"
#include "scanner/CScanner.h"

namespace {

using namespace qln::optotune;

class A2OscilloscopeLoopEmulator : public qlntest::OpticsStationTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        m_program.Enter(m_programFolder);
        OpenOpticsStation("QLNEMU-A2LOOP", "A2L000000001", "a2loop.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              s.generation = static_cast<uint32_t>(GetParam());
                              s.optics.cameras = 1;
                              s.cameraCount = 1;
                              s.optics.cameraInch = 20.0;
                              s.widthUnits = 20 * 1200;
                              s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
                              s.optics.a2LightPath.newScanner = GetParam() >= 10;
                              s.dpiModeResolutions = {600};
                              s.optics.a2LightPath.dpi = 600;
                              Configure(s);
                          },
                          true);
        ASSERT_TRUE(m_s.IsType3Or8Or9());
        CA2OscilloscopeScanLoop::ResetProcessFlagsForTesting();
    }
    virtual void Configure(qlnemu::ScannerSettings&) {}
    void TearDown() override
    {
        m_dialog.reset();
        m_program.Leave();
        qlntest::OpticsStationTest::TearDown();
    }
    CA2_Oscilloscope_Dialog& Dialog()
    {
        m_dialog = std::make_unique<CA2_Oscilloscope_Dialog>(m_loop);
        m_dialog->SetScanner(&m_s);
        return *m_dialog;
    }
    // Shows the dialog and gives it the first tick of its start timer; the
    // loop runs while `pass` returns true, then Exit closes the dialog.
    void Run(CA2_Oscilloscope_Dialog& d, std::function<bool(int)> pass)
    {
        int n = 0;
        m_loop.m_onPass = [&, pass](CA2_Oscilloscope_Dialog& dialog) {
            if (!pass(n++))
                dialog.OnCancel();
            if (n > 400)
                dialog.m_bAbort = true;
        };
        d.show();
        d.repaint();
        QCoreApplication::processEvents();
        ASSERT_TRUE(d.m_bPainted);
        d.OnTimer(1);
    }
    int32_t Position() { return m_emulator->GetStationState(0).position; }
    static std::string Mm(int32_t units)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f mm", units * 25.4 / 1200);
        return text;
    }

    std::string m_programFolder = m_root.sub("prog");
    osctest::OscEmulatorProgram m_program;
    CA2OscilloscopeScanLoop m_loop;
    std::unique_ptr<CA2_Oscilloscope_Dialog> m_dialog;
};

TEST_P(A2OscilloscopeLoopEmulator, ScansFromTheFirstTickAndThePaperKeysMoveTheSheet)
{
    CA2_Oscilloscope_Dialog& d = Dialog();
    int32_t before = 0, held = -1, released = -1;
    int picturesWhileHeld = -1, pressedAt = -1, releasedAt = -1;
    std::string shownAfter;
    Run(d, [&](int n) {
        if (n == 2) {
            // The sheet where the scan started, then the forward key.
            EXPECT_EQ(d.Text(1115), Mm(Position()));
            before = Position();
            d.m_pPaperKeys->PressForwardKey();
            pressedAt = n;
            picturesWhileHeld = m_loop.m_iPictures;
        }
        if (pressedAt >= 0 && releasedAt < 0) {
            m_clock.clock().Advance(100);
            if (n == pressedAt + 6) {
                EXPECT_EQ(m_loop.m_iPictures, picturesWhileHeld) << "no picture while the key is held";
                held = Position();
                d.m_pPaperKeys->ReleaseForwardKey();
                releasedAt = n;
            }
        }
        if (releasedAt >= 0 && n == releasedAt + 3) {
            released = Position();
            shownAfter = d.Text(1115);
            return false;
        }
        return true;
    });
    EXPECT_FALSE(d.isVisible());
    EXPECT_GE(m_loop.m_iPictures, 2);
    ASSERT_GE(releasedAt, 0);
    EXPECT_NE(held, before);
    // The sheet stopped with the release and the read-out shows it.
    EXPECT_EQ(released, held);
    EXPECT_EQ(shownAfter, Mm(released));
}

TEST_P(A2OscilloscopeLoopEmulator, AKeyHeldWhenTheDialogClosesStopsTheSheet)
{
    CA2_Oscilloscope_Dialog& d = Dialog();
    Run(d, [&](int n) {
        if (n == 1)
            d.m_pPaperKeys->PressBackwardKey();
        m_clock.clock().Advance(100);
        return n < 4;
    });
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.m_pPaperKeys->m_keyBackward.m_bPressed);
    const int32_t closed = Position();
    m_clock.clock().Advance(1000);
    EXPECT_EQ(Position(), closed);
}

TEST_P(A2OscilloscopeLoopEmulator, GotoEndWhileScanningMovesAndScansOn)
{
    CA2_Oscilloscope_Dialog& d = Dialog();
    int movedAt = -1, picturesAtMove = 0;
    int32_t atEnd = 0;
    Run(d, [&](int n) {
        if (n == 1) {
            d.OnCommand(1112);
            EXPECT_TRUE(d.m_bMovePending);
        }
        if (movedAt < 0 && n > 1 && !d.m_bMovePending && m_loop.m_iRuns >= 2) {
            movedAt = n;
            atEnd = Position();
            picturesAtMove = m_loop.m_iPictures;
        }
        return movedAt < 0 || n < movedAt + 3;
    });
    ASSERT_GE(movedAt, 0);
    EXPECT_EQ(atEnd, 28800);
    EXPECT_GT(m_loop.m_iPictures, picturesAtMove);
    // The move's scan ran in the same frame.
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
}

TEST_P(A2OscilloscopeLoopEmulator, AdjustPatternResetsAndMovesOnNewScanners)
{
    if (GetParam() < 10)
        GTEST_SKIP() << "the older scanners SEND the adjust pattern position";
    CA2_Oscilloscope_Dialog& d = Dialog();
    int movedAt = -1;
    int32_t at = 0;
    Run(d, [&](int n) {
        if (n == 1)
            d.OnCommand(1111);
        if (movedAt < 0 && n > 1 && !d.m_bAdjustPatternPending && m_loop.m_iRuns >= 2) {
            movedAt = n;
            at = Position();
        }
        return movedAt < 0;
    });
    ASSERT_GE(movedAt, 0);
    EXPECT_EQ(at, -1680);
}

INSTANTIATE_TEST_SUITE_P(Generations, A2OscilloscopeLoopEmulator, ::testing::Values(9, 10));

// The station of the "Scan Width" assistance (A2ScanWidthRig.h).
class A2ScanWidthEmulator : public A2OscilloscopeLoopEmulator {
protected:
    void Configure(qlnemu::ScannerSettings& s) override
    {
        osctest::ConfigureA2ScanWidthStation(s, GetParam(), 12.0);
        m_spec = s.optics.a2LightPath;
    }
    void SetUp() override
    {
        A2OscilloscopeLoopEmulator::SetUp();
        m_dpi = m_s.GetResolution();
        m_truth = std::make_unique<osctest::A2ScanWidthTruth>(*m_model, m_spec);
    }

    qlnemu::optics::A2LightPathSpec m_spec;
    int m_dpi = 0;
    std::unique_ptr<osctest::A2ScanWidthTruth> m_truth;
};

TEST_P(A2ScanWidthEmulator, TheKPlateAnalysisReadsTheStripsTruthAtBothPositions)
{
    using qlnemu::optics::kA2Front;
    using qlnemu::optics::kA2Rear;
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    CSidetrimCCD analysis;
    analysis.m_pScanner = &m_s;
    int widths[2] = {0, 0};
    int k = 0;
    for (const int position : {osctest::kA2AdjustPattern, osctest::kA2KPlate2}) {
        SCOPED_TRACE(position);
        scan.StopScan();
        ASSERT_EQ(m_s.PositionPaper(position), 0);
        ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
        for (int picture = 0; picture < 3; ++picture) {
            ASSERT_EQ(scan.ReadNext(), 0);
            (void)analysis.AnalysePicture(scan);
            int front = -1, rear = -1;
            ASSERT_TRUE(A2KPlateColumns(analysis, front, rear)) << picture;
            EXPECT_EQ(front, m_truth->KPlate(kA2Front, position)) << picture;
            EXPECT_EQ(rear, m_truth->KPlate(kA2Rear, position)) << picture;
            widths[k] = rear - front;
        }
        ++k;
    }
    scan.StopScan();
    // The difference the assistance computes from the two widths.
    EXPECT_NEAR((widths[1] - widths[0]) / m_truth->PixelsPer07mm(), m_truth->KPlateDifference(), 1e-9);
    EXPECT_GT(std::fabs(m_truth->KPlateDifference()), 0.3);
}

// "Scan Width" from the dialog: the assistance runs its steps to the live
// one, and the host's result record holds the deviation and the centring
// the sheet's truth gives, which the item's limit check passes or fails.
class A2ScanWidthEndToEnd : public A2ScanWidthEmulator {
protected:
    struct Outcome {
        std::vector<int> steps;
        double results[2] = {-1e9, -1e9};
        double target = 0;
    };
    Outcome RunScanWidth(const qln::worker::A2LightPathParamRecord& settings)
    {
        Outcome out;
        CA2_Oscilloscope_Dialog& d = Dialog();
        d.SetHostRecords(&settings, out.results);
        int liveAt = -1;
        Run(d, [&](int n) {
            if (n == 1) {
                d.Check(1103, false);
                d.Check(1104, true);
                d.OnCommand(1104);
            }
            const int step = d.m_SWU.m_iSwuStep;
            if (out.steps.empty() || out.steps.back() != step)
                out.steps.push_back(step);
            if (step == 8 && liveAt < 0)
                liveAt = n;
            // A few live pictures, then Exit.
            return liveAt < 0 || n < liveAt + 5;
        });
        out.target = d.m_SWU.m_dSwuTarget;
        return out;
    }
};

TEST_P(A2ScanWidthEndToEnd, TheLiveStepHoldsTheTruthAndTheItemsCheckFollowsTheLimits)
{
    qln::worker::A2LightPathParamRecord settings;
    settings.SWU = 6.5;
    // The pattern's SWU values lie far from the nominal sum: limits that
    // take them in.
    settings.SWU_Deviation_Limit = 300.0;
    settings.SWU_Centering_Limit = 1.0;
    const Outcome o = RunScanWidth(settings);
    EXPECT_EQ(o.steps, (std::vector<int>{0, 1, 2, 5, 6, 8})) << ::testing::PrintToString(o.steps);
    EXPECT_NEAR(o.target, settings.SWU + m_truth->KPlateDifference(), 0.05);
    const double deviation = m_truth->Deviation(settings.SWU), centring = m_truth->Centring();
    std::printf("scan width: deviation %.4f (truth %.4f), centring %.4f (truth %.4f), K-plate difference %.4f\n",
                o.results[0], deviation, o.results[1], centring, o.target - settings.SWU);
    EXPECT_NEAR(o.results[0], deviation, 0.05);
    EXPECT_NEAR(o.results[1], centring, 0.05);
    // The item's check: within the limits the run's result stands; limits
    // just inside the truth's values give 1101.
    EXPECT_EQ(CheckA2Limits(0, &settings, o.results), 0u);
    struct Case {
        double deviationLimit, centringLimit;
        bool fails;
    };
    const double dev = std::fabs(deviation), cen = std::fabs(centring);
    for (const Case& c : {Case{dev + 0.1, cen + 0.1, false}, Case{dev - 0.1, cen + 0.1, true},
                          Case{dev + 0.1, cen - 0.1, true}}) {
        qln::worker::A2LightPathParamRecord limits = settings;
        limits.SWU_Deviation_Limit = c.deviationLimit;
        limits.SWU_Centering_Limit = c.centringLimit;
        EXPECT_EQ(CheckA2Limits(0, &limits, o.results), c.fails ? ToQlnResult(kSwuOutsideLimits) : 0u)
            << c.deviationLimit << " " << c.centringLimit;
    }
}

// The K-plate analysis runs on generation 10 and above only; the older
// scanners take both K-plate widths from the SWU record's edge measurement.
INSTANTIATE_TEST_SUITE_P(Generations, A2ScanWidthEmulator, ::testing::Values(10));
INSTANTIATE_TEST_SUITE_P(Generations, A2ScanWidthEndToEnd, ::testing::Values(9, 10));

}  // namespace
