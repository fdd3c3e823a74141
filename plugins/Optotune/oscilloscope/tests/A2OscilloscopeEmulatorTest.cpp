// The A2 oscilloscope dialog against the emulator's A2 scanner (the
// cis-level station with the A2 light path sheet, generations 9 and 10):
// "Gra&y" and page 200 on request, the paper keys moving the sheet with the
// position read-out following it on the manual clock, the A2 positions'
// OBJECT POSITION moves, "Find Start Stop" finding the sheet's marks in
// the camera's line, and Exit writing the found window into the scanner
// (read back through buffer 146).
#include <gtest/gtest.h>

#include <filesystem>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "OscEmulatorRig.h"
#include "emulator/a2_light_path.h"
#include "environment/PathHelpers.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;

struct Operations : IA2OscilloscopeOperations {
    void OnExecuteCorrectionButton(CA2_Oscilloscope_Dialog&) override {}
    void OnCommand(CA2_Oscilloscope_Dialog&, int) override {}
    void MotorStep(CA2_Oscilloscope_Dialog&, int) override {}
};

class A2OscilloscopeEmulator : public qlntest::OpticsStationTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        m_program.Enter(m_programFolder);
        OpenOpticsStation("QLNEMU-A2OSC", "A2O000000001", "a2osc.log", "cis-level",
                          [&](qlnemu::ScannerSettings& s) {
                              s.generation = static_cast<uint32_t>(GetParam());
                              s.optics.cameras = 1;
                              s.cameraCount = 1;
                              // A line of 20 inches, wider than the 18-inch
                              // window the start/stop search derives.
                              s.optics.cameraInch = 20.0;
                              s.widthUnits = 20 * 1200;
                              s.optics.sheet = qlnemu::optics::SheetKind::A2LightPath;
                              s.optics.a2LightPath.newScanner = GetParam() >= 10;
                              s.dpiModeResolutions = {600};
                              s.optics.a2LightPath.dpi = 600;
                              s.inquiryBytes.push_back({0xC4, 11, {0x01}});
                              s.page200 = true;
                              // The start/stop marks over the whole sheet.
                              s.optics.a2LightPath.marksFromInch = 0.0;
                              s.optics.a2LightPath.marksToInch = s.optics.a2LightPath.lengthInch;
                              m_spec = s.optics.a2LightPath;
                          },
                          true);
        ASSERT_TRUE(m_s.IsType3Or8Or9());
    }
    void TearDown() override
    {
        m_dialog.reset();
        m_program.Leave();
        qlntest::OpticsStationTest::TearDown();
    }
    CA2_Oscilloscope_Dialog& Dialog()
    {
        m_dialog = std::make_unique<CA2_Oscilloscope_Dialog>(m_ops);
        m_dialog->SetScanner(&m_s);
        EXPECT_TRUE(m_dialog->OnInitDialog());
        return *m_dialog;
    }
    std::string Position(CA2_Oscilloscope_Dialog& d)
    {
        d.RedrawProfiles();
        return d.Text(1115);
    }
    static std::string Mm(int32_t units)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.0f mm", units * 25.4 / 1200);
        return text;
    }

    qlnemu::optics::A2LightPathSpec m_spec;
    std::string m_programFolder = m_root.sub("prog");
    osctest::OscEmulatorProgram m_program;
    Operations m_ops;
    std::unique_ptr<CA2_Oscilloscope_Dialog> m_dialog;
};

TEST_P(A2OscilloscopeEmulator, GrayAndPage200OnRequest)
{
    CA2_Oscilloscope_Dialog& d = Dialog();
    EXPECT_FALSE(d.Control(1098)->isHidden());
    EXPECT_TRUE(m_s.InquiryPages().Supports(PageC8));
    // The A2 scanner's controls: positions shown, camera motor hidden.
    EXPECT_FALSE(d.Control(1111)->isHidden());
    EXPECT_TRUE(d.Control(1109)->isHidden());
    EXPECT_EQ(d.m_Kind.generation, GetParam());
    d.OnCancel();
}

TEST_P(A2OscilloscopeEmulator, PaperKeysMoveTheSheetAndTheReadOutFollows)
{
    CA2_Oscilloscope_Dialog& d = Dialog();
    const int32_t start = m_emulator->GetStationState(0).position;
    EXPECT_EQ(Position(d), Mm(start));
    // What the loop sends for a held forward key.
    ASSERT_EQ(m_s.PaperForward(true), 0);
    m_clock.clock().Advance(500);
    const int32_t moving = m_emulator->GetStationState(0).position;
    EXPECT_NE(moving, start);
    EXPECT_EQ(Position(d), Mm(moving));
    ASSERT_EQ(m_s.PaperForward(false), 0);
    const int32_t stopped = m_emulator->GetStationState(0).position;
    m_clock.clock().Advance(500);
    EXPECT_EQ(m_emulator->GetStationState(0).position, stopped);
    EXPECT_EQ(Position(d), Mm(stopped));
    // A key still held when the dialog closes is let go.
    ASSERT_EQ(m_s.PaperBackward(true), 0);
    d.m_pPaperKeys->m_keyBackward.m_bPressed = true;
    d.OnCancel();
    const int32_t closed = m_emulator->GetStationState(0).position;
    m_clock.clock().Advance(500);
    EXPECT_EQ(m_emulator->GetStationState(0).position, closed);
}

TEST_P(A2OscilloscopeEmulator, PositionsOfTheSheet)
{
    CA2_Oscilloscope_Dialog& d = Dialog();
    for (int target : {-1680, 28800, 0}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(ObjectPositionOnHandle(m_s.GetHandle(), target == 0 ? 1 : 2, target), 0);
        EXPECT_EQ(m_emulator->GetStationState(0).position, target);
        EXPECT_EQ(Position(d), Mm(target));
    }
    d.OnCancel();
}

TEST_P(A2OscilloscopeEmulator, ExitWritesTheFoundWindow)
{
    CA2_Oscilloscope_Dialog& d = Dialog();
    const int dpi = m_s.GetResolution();
    StoreStartStop(d.m_StartStop, m_s.GetDpiModeIndex(), m_s.GetDpiModeCount(),
                   [&](int mode) { return m_s.GetDpiOfMode(mode); }, dpi, 150, 150 + 18 * dpi - 1);
    ASSERT_TRUE(d.m_StartStop.Any());
    d.OnCancel();
    int start = -1, stop = -1;
    ASSERT_EQ(m_s.ReadCameraStartStop(0, &start, &stop, false), 0);
    EXPECT_EQ(start, 150);
    EXPECT_EQ(stop, 150 + 18 * dpi - 1);
}

TEST_P(A2OscilloscopeEmulator, FindStartStopFindsTheMarks)
{
    ResetFindStartStopTableForTesting();
    CA2_Oscilloscope_Dialog& d = Dialog();
    // The one camera's item 6 (the CIS start and width) has the length of
    // item 2: the read names it.
    qlnemu::Faults faults = m_emulator->GetFaults(0);
    faults.itemAnswer = 6;
    m_emulator->SetFaults(0, faults);
    CContScan& scan = d.m_ContScan;
    scan.m_eColor = QLN_COLOR_RGB;
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    ASSERT_EQ(scan.ReadNext(), 0);
    const int dpi = scan.m_Pic.m_iResolution;
    // The continuous scan's line is the camera's own (its black area, the
    // second white and the light): buffer 146's numbering, in which the
    // window found is written. The line buffers are longer than the line.
    ASSERT_GT(scan.m_iLineLength, scan.m_Pic.m_iWidth);
    d.FindStartStop();
    scan.StopScan();
    const qlnemu::optics::A2LightPathTruth truth(m_spec, qlnemu::optics::PageColumnCount(*m_model, dpi), 0);
    const int first = m_model->PageStartStop(0, dpi).first;
    const double left = first + truth.MarkCentre(0, 1), right = first + truth.MarkCentre(1, 1);
    const int mode = m_s.GetDpiModeIndex();
    ASSERT_TRUE(d.m_StartStop.found[mode]);
    const long centre = std::lround((left + right) / 2);
    EXPECT_NEAR(d.m_StartStop.starts[mode][0], centre - 9 * dpi, 1);
    EXPECT_NEAR(d.m_StartStop.stops[mode][0], centre + 9 * dpi - 1, 1);
    // Each end's three colour planes are marked at their offsets.
    for (const double at : {left, right})
        for (int c = 0; c < 3; ++c) {
            const int x = static_cast<int>(std::lround(at + m_spec.markPlaneOffsetPx[c] - m_spec.markPlaneOffsetPx[1]));
            EXPECT_TRUE(scan.m_bufferMarker[x - 1] == 4 || scan.m_bufferMarker[x] == 4 || scan.m_bufferMarker[x + 1] == 4)
                << at << " " << c;
        }
    // Exit writes the window found into the scanner.
    d.OnCancel();
    int start = -1, stop = -1;
    ASSERT_EQ(m_s.ReadCameraStartStop(0, &start, &stop, false), 0);
    EXPECT_EQ(start, d.m_StartStop.starts[mode][0]);
    EXPECT_EQ(stop, d.m_StartStop.stops[mode][0]);
}

INSTANTIATE_TEST_SUITE_P(Generations, A2OscilloscopeEmulator, ::testing::Values(9, 10));

}  // namespace
