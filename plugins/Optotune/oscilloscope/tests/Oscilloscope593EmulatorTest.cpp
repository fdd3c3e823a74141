// The 593 oscilloscope on its scan loop against the network scanner
// emulator's type-7 scanner (cis-current), offscreen and in factory mode: it
// scans uncorrected from the first tick of its start timer, runs the
// scanner's correction on its thread when "C&orrected" is chosen and scans
// on with the focus test, quick correction and MTF, changes the resolution,
// saves its data file with the MTF text table, and closes with the scanner
// restored.
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "EmulatorStationTest.h"
#include "OscEmulatorRig.h"
#include "camera/FocusTest.h"
#include "camera/MTFPatternTest.h"
#include "emulator/optics_preset.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "optotune/oscilloscope/Oscilloscope593Dialog.h"
#include "optotune/oscilloscope/Oscilloscope593ScanLoop.h"
#include "scanner/CScanner.h"

namespace {

using namespace qln::optotune;

// Answers each file request with OK and the path in chosen, so no window waits for a user in the
// middle of the loop. The requests are kept to show that one save asks once.
struct SaveAs : IFileDialogSeam {
    std::string chosen;
    std::vector<FileDialogRequest> requests;
    int Show(const FileDialogRequest& request, std::string& out) override
    {
        requests.push_back(request);
        out = chosen;
        return kDialogOk;
    }
};

// The file dialog seam and the prompt are global and point to members of this fixture. TearDown()
// therefore puts both back before the members are destroyed, and leaves the base class, which owns
// the station, to the end.
class Oscilloscope593Emulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        m_program.Enter(m_programFolder);
        std::ofstream(m_programFolder + "/Fct_Kaldor6.ini") << "[Focus]\n";
        std::ofstream(m_programFolder + "/Kaldor6.ini", std::ios::binary) << "[MTF]\r\nTEXT_WRITE=True\r\n";
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        SetFileDialogSeamForTesting(&m_files);
    }
    void TearDown() override
    {
        SetFileDialogSeamForTesting(nullptr);
        qln::op::SetOperatorPrompt(m_previousPrompt);
        m_program.Leave();
        qlntest::EmulatorStationTest::TearDown();
    }
    void Open(const std::string& preset)
    {
        // A fatal assertion leaves just the function it stands in, here the lambda or Open(). The
        // test goes on after a failed Open(), so it checks the scanner type itself.
        StartStation("QLNEMU-593", "OSC593000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
        });
        HookLibrary("osc593.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    static void Click(C593_Oscilloscope_Dialog& d, int id, int uncheck = 0)
    {
        if (uncheck)
            d.Check(uncheck, false);
        // With a partner to untick, the button ends up ticked, as a radio would. Without one it
        // toggles like a check box: 1129 goes from off to on. OnCommand() follows because Check()
        // runs no handler.
        d.Check(id, !d.IsChecked(id) || uncheck != 0);
        d.OnCommand(id);
    }

    std::string m_programFolder = m_root.sub("prog");
    osctest::OscEmulatorProgram m_program;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    SaveAs m_files;
};

TEST_F(Oscilloscope593Emulator, ScansCorrectsMeasuresSavesAndCloses)
{
    Open("cis-current");
    ASSERT_TRUE(m_s.IsType7Or8());
    C593OscilloscopeScanLoop loop;
    C593_Oscilloscope_Dialog d(loop);
    ASSERT_TRUE(d.SetScanner(&m_s));
    ASSERT_TRUE(d.OnInitDialog());
    ASSERT_TRUE(d.m_bFactoryMode);
    m_files.chosen = m_root.sub("saved/593.con");
    std::filesystem::create_directories(m_root.sub("saved"));

    // -1 means that a stage has not been reached. Each stage waits for the result of the one
    // before and notes its pass, so it is entered once.
    int correctedAt = -1, quickAt = -1, mtfAt = -1, saveAt = -1;
    bool uncorrectedLine = false, focusShown = false, mtfShown = false, saved = false;
    int n = 0;
    // This callback plays the user. It is run by the loop after a pass, inside OnTimer(1) below,
    // so the choices arrive while the dialog is scanning.
    loop.m_onPass = [&](C593_Oscilloscope_Dialog& dialog) {
        const int pass = n++;
        // A way out if a stage never comes. The count is then above 400 and fails the last check,
        // so the test ends with an error instead of hanging.
        if (pass > 400) {
            dialog.m_bExiting = true;
            return;
        }
        const int length = dialog.m_ContScan.m_iLineLength;
        // Uncorrected: the view shows the green line as read.
        if (pass == 2 && length > 1000 && dialog.m_pView->Length() == length &&
            std::memcmp(dialog.m_pView->Profile(), dialog.m_ContScan.GetColorBuffer(1), static_cast<size_t>(length)) == 0)
            uncorrectedLine = true;
        if (pass == 3) {
            correctedAt = pass;
            Click(dialog, 1003, 1001);
        }
        if (correctedAt >= 0 && dialog.m_ContScan.m_bCorrected && dialog.m_pView->m_bShowPercentages)
            focusShown = true;
        if (focusShown && quickAt < 0 && dialog.m_ContScan.m_bCorrected) {
            // Back to uncorrected with quick correction and MTF.
            quickAt = pass;
            Click(dialog, 1001, 1003);
        }
        // Between two runs the old line is still there but nothing scans, so the choice of quick
        // correction waits for the new run.
        if (quickAt >= 0 && mtfAt < 0 && !dialog.m_ContScan.m_bCorrected && !dialog.m_bScanning)
            return;
        // Quick correction has to come before MTF, because in colour the MTF box can be used only
        // with it.
        if (quickAt >= 0 && mtfAt < 0 && !dialog.m_ContScan.m_bCorrected) {
            mtfAt = pass;
            Click(dialog, 1129);
            Click(dialog, 1130);
        }
        // Twenty background lines have to be summed first, so that the curve counted here comes
        // from a corrected line.
        if (mtfAt >= 0 && dialog.m_bMtf && dialog.m_ContScan.m_iBackgroundCount >= 20 && dialog.m_pView->m_pCurveGreen)
            mtfShown = true;
        if (mtfShown && saveAt < 0) {
            saveAt = pass;
            dialog.OnCommand(1107);
        }
        // The save is a request that a pass carries out and clears. Closing earlier could end the
        // loop before the file is written.
        if (saveAt >= 0 && !dialog.m_bSaveRequested && !saved) {
            saved = true;
            dialog.OnCancel();
        }
    };
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    ASSERT_TRUE(d.m_bPainted);
    // Returns after the loop has ended, so the checks below see the final state.
    d.OnTimer(1);

    EXPECT_TRUE(uncorrectedLine);
    ASSERT_GE(correctedAt, 0);
    EXPECT_TRUE(focusShown);
    ASSERT_NE(d.m_pFocusTest, nullptr);
    EXPECT_EQ(d.m_pFocusResults->m_pFocusTest, d.m_pFocusTest.get());
    EXPECT_TRUE(mtfShown);
    ASSERT_TRUE(saved);
    ASSERT_EQ(m_files.requests.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_files.chosen));
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("saved/593.xls")));
    // At least three runs: uncorrected, corrected and uncorrected again. A depth of 1 shows that a
    // restart does not nest inside the run it replaces.
    EXPECT_GE(loop.m_iRuns, 3);
    EXPECT_EQ(loop.m_iMaxDepth, 1);
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(d.m_bExiting);
    EXPECT_LE(n, 400);
}

}  // namespace
