// The A2 oscilloscope's scan loop against the emulator's A2 scanner (the
// cis-level station with the A2 light path sheet, generations 9 and 10),
// offscreen on the manual clock: it scans from the first tick of its start
// timer, the paper keys move the sheet while no picture is read and the
// position read-out follows; the A2 positions move the sheet and scan on.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "OscEmulatorRig.h"
#include "emulator/a2_light_path.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"
#include "optotune/oscilloscope/A2OscilloscopeScanLoop.h"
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
                          },
                          true);
        ASSERT_TRUE(m_s.IsType3Or8Or9());
        CA2OscilloscopeScanLoop::ResetProcessFlagsForTesting();
    }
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

}  // namespace
