// The software oscilloscope's scan loop against the network scanner
// emulator, offscreen: it scans from the first tick of its start timer, runs
// the scanner's correction on its thread and scans on, corrects on the PC,
// measures, and in camera adjust mode writes its CameraAdjust.csv rows and
// copies the cameras' results at Exit.
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "basiccal/CsvLogFile.h"
#include "camera/CameraAdjustLog.h"
#include "emulator/kplate_preset.h"
#include "environment/PathHelpers.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeScanLoop.h"
#include "platform/notify.h"

namespace {

using namespace qln::optotune;

class OscilloscopeLoopEmulator : public qlntest::EmulatorStationTest {
protected:
    void Start(const std::function<void(qlnemu::ScannerSettings&)>& configure)
    {
        (void)controlstest::App();
        std::filesystem::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
        StartStation("QLNEMU-OSL", "OSL000000001", configure);
        HookLibrary("osc.log");
        // A test may start a station more than once: the handlers before the
        // first are the ones to restore.
        const plat::NotifyHandler handler =
            plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        qln::op::OperatorPrompt* const prompt = qln::op::SetOperatorPrompt(&m_prompt);
        if (!m_hooked) {
            m_hooked = true;
            m_previousHandler = handler;
            m_previousPrompt = prompt;
        }
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        COscilloscopeScanLoop::ResetProcessFlagsForTesting();
    }
    void TearDown() override
    {
        qln::op::SetOperatorPrompt(m_previousPrompt);
        plat::SetNotifyHandler(m_previousHandler);
        SetProgramFolderForTesting("");
        qlntest::EmulatorStationTest::TearDown();
    }
    // Shows the dialog and gives it the first tick of its start timer; the
    // loop runs until `pass` returns false.
    void Run(COscilloscope_Dialog& d, std::function<bool(int)> pass)
    {
        int n = 0;
        m_loop.m_onPass = [&, pass](COscilloscope_Dialog& dialog) {
            if (!pass(n++))
                dialog.m_bStopRequested = true;
            if (n > 400)
                dialog.m_bAbort = true;
        };
        d.show();
        d.repaint();
        QCoreApplication::processEvents();
        ASSERT_TRUE(d.m_bPainted);
        d.OnTimer(1);
    }
    void StopAnsweringMidScan(bool scansOn);
    static void Click(COscilloscope_Dialog& d, int id, int uncheck = 0)
    {
        if (uncheck)
            d.Check(uncheck, false);
        d.Check(id, !d.IsChecked(id) || uncheck != 0);
        d.OnCommand(id);
    }

    std::string m_program = m_root.sub("prog");
    CScanner m_s;
    COscilloscopeScanLoop m_loop;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    plat::NotifyHandler m_previousHandler = nullptr;
    bool m_hooked = false;
};

TEST_F(OscilloscopeLoopEmulator, CcdCorrectsOnTheScannerAndOnThePcAndMeasures)
{
    Start([](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
        s.optics.sheet = qlnemu::optics::SheetKind::LinePattern;
    });
    COscilloscope_Dialog d(&m_s, m_loop);
    int quickFrom = -1, quickLines = -1, mtfAt = -1, diffAt = -1, correctedAt = -1;
    bool mtfShown = false, driftShown = false;
    Run(d, [&](int n) {
        if (n == 1) {
            // "&Quick Correct": the next 20 lines are summed, then applied.
            quickFrom = m_loop.m_iPictures;
            Click(d, 1129);
        }
        if (quickFrom >= 0 && quickLines < 0 && d.m_ContScan.m_iBackgroundCount >= 20)
            quickLines = m_loop.m_iPictures - quickFrom;
        if (quickLines >= 0 && mtfAt < 0) {
            mtfAt = n;
            Click(d, 1130);
        }
        if (mtfAt >= 0 && n > mtfAt && d.m_pOverview->m_pBandPass)
            mtfShown = true;
        if (mtfShown && diffAt < 0) {
            diffAt = n;
            Click(d, 1130);
            Click(d, 1147);
        }
        if (diffAt >= 0 && n > diffAt + 1 && d.m_pOverview->m_pCurveGreen)
            driftShown = true;
        if (driftShown && correctedAt < 0) {
            correctedAt = n;
            Click(d, 1003, 1001);
        }
        return correctedAt < 0 || !d.m_ContScan.m_bCorrected || n < correctedAt + 3;
    });
    EXPECT_GE(quickLines, 20);
    EXPECT_LE(quickLines, 21);
    EXPECT_TRUE(mtfShown);
    EXPECT_TRUE(driftShown);
    ASSERT_GE(correctedAt, 0);
    EXPECT_TRUE(d.m_ContScan.m_bCorrected);
    EXPECT_EQ(d.m_ContScan.m_eColor, QLN_COLOR_BLUE);
    EXPECT_GE(m_loop.m_iRuns, 2);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_TRUE(d.isVisible());
    m_prompt.Push(qln::op::Answer::Yes);
    m_loop.OnCancel(d);
    EXPECT_FALSE(d.isVisible());
}

// Camera adjust mode on the K-plate station measures the cameras of every
// picture in the "Camera Adjust" view, logs them, and at Exit copies the
// widths and centres it measured into the results record: a camera whose
// scan-width mark the target draws further from its edge sees its width that
// much wider, beyond the width limit of 10 pixels, and the run ends with
// 1182; with the target as drawn every camera measures the family's nominal
// width, the last one included, at 600 dpi and at the station's own 300 dpi,
// and nothing is exceeded. The target's X
// lines are drawn 0.4 mm wide, which the line analysis (and so the
// scan-width step after it) counts.
TEST_F(OscilloscopeLoopEmulator, CameraAdjustModeMeasuresTheCamerasAndCopiesThemAtExit)
{
    struct Case {
        const char* name;
        double insetMm;  // camera B's scan-width mark moved outward
        bool widthExceeded;
        int dpi;  // 600: switched to before the "Camera Adjust" view; 300: the station's own
    };
    const Case cases[] = {{"within", 0.0, false, 600}, {"shifted", 3.0, true, 600}, {"within-300", 0.0, false, 300}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        constexpr int kShifted = 1;
        Start([&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
            s.kplates.settleBlocks = 0;
            s.kplates.target.enabled = true;
            s.kplates.target.markInsetMm[kShifted] = k.insetMm;
            s.kplates.target.xLineMm = 0.4;  // lines the line analysis counts
        });
        const int cameras = m_s.GetCameraCount();
        ASSERT_EQ(cameras, 5);
        qln::worker::CameraAdjustmentParamRecord settings;
        settings.IgnoreWarnings = true;
        settings.DisableAutoRequestOapPositioning = 1;
        settings.Results.m_dWidthDeviation[0] = -5.0;
        settings.CameraWidthDeviationLimit = 10.0;
        const std::string prefix = m_root.sub(std::string("log_") + k.name) + "/";
        std::filesystem::create_directories(prefix);
        CsvLogFile csv;
        OpenCameraAdjustLog(&csv, prefix, cameras);
        m_loop.m_pCameraAdjustLog = &csv;
        m_loop.m_runTool = [](COscilloscope_Dialog&, CameraToolRunRecord&) { return 0; };
        double widths[8] = {}, centres[8] = {};
        int dpi = 0;
        bool allMeasured = false;
        int resultCode = -1;
        {
            COscilloscope_Dialog d(&m_s, m_loop);
            d.m_3X.m_ptrSettingsCameraAdjustment = &settings;
            int exitAt = -1;
            Run(d, [&](int n) -> bool {
                if (n == 0) {
                    EXPECT_TRUE(d.m_bCameraAdjustMode);
                    if (k.dpi == 600)
                        m_loop.OnCommand(d, 1004);
                }
                if (n == 1) {
                    EXPECT_EQ(d.m_ContScan.m_Pic.m_iResolution, k.dpi);
                    Click(d, 1108, 1103);
                }
                // The floating OAP's offset settles over the first ten pictures.
                if (n == 14 && exitAt < 0) {
                    exitAt = m_loop.m_iPictures;
                    allMeasured = true;
                    for (int c = 0; c < cameras; ++c)
                        allMeasured = allMeasured && d.m_3X.m_bWidthValid[c];
                    m_loop.OnCancel(d);
                }
                dpi = d.m_ContScan.m_Pic.m_iResolution;
                for (int c = 0; c < cameras; ++c) {
                    widths[c] = d.m_dWidthResult[c];
                    centres[c] = d.m_dCentreResult[c];
                }
                return true;
            });
            EXPECT_FALSE(d.isVisible());
            EXPECT_GT(m_loop.m_iPictures, exitAt);
            resultCode = d.m_iResultCode;
        }
        EXPECT_TRUE(allMeasured);
        // The results record got the cameras as they were measured last.
        const CResultsCameraAdjustment& r = settings.Results;
        EXPECT_EQ(r.m_iCameraCount, cameras);
        for (int c = 0; c < cameras; ++c) {
            SCOPED_TRACE(c);
            EXPECT_DOUBLE_EQ(r.m_dWidthDeviation[c], widths[c]);
            EXPECT_DOUBLE_EQ(r.m_dCenterDeviation[c], centres[c]);
            if (c != kShifted || !k.widthExceeded)
                EXPECT_LT(std::fabs(r.m_dWidthDeviation[c]), 10.0);
            EXPECT_EQ(r.m_bWidthExceeded[c], c == kShifted && k.widthExceeded);
            EXPECT_FALSE(r.m_bCenterExceeded[c]);
        }
        // A width exceeded: 1182, whatever the centres; none: neither 1182 nor 1183.
        if (k.widthExceeded) {
            EXPECT_EQ(static_cast<uint32_t>(resultCode), 0x8237049Eu);
        } else {
            EXPECT_NE(static_cast<uint32_t>(resultCode), 0x8237049Eu);
            EXPECT_NE(static_cast<uint32_t>(resultCode), 0x8237049Fu);
        }
        // The inset widens camera B by the mark's move against camera C, a
        // middle camera like it.
        EXPECT_NEAR(r.m_dWidthDeviation[kShifted] - r.m_dWidthDeviation[2], k.insetMm * dpi / 25.4, 2.0);
        EXPECT_EQ(csv.m_pFile, nullptr);  // closed with the dialog
        std::ifstream in(prefix + "CameraAdjust.csv");
        int rows = 0;
        for (std::string line; std::getline(in, line);)
            rows += !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) ? 1 : 0;
        EXPECT_GE(rows, 4);
        StopStation();
    }
}

// The CameraAdjust.csv of a station with three cameras, byte for byte: the
// header, a bare row start for the picture before the "Camera Adjust" view,
// and per analysed picture the milliseconds and each measured camera's width
// and centre.
TEST_F(OscilloscopeLoopEmulator, CameraAdjustRowsOfThreeCameras)
{
    Start([](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28-3", s));
        s.kplates.settleBlocks = 0;
        s.kplates.target.enabled = true;
        s.kplates.target.xLineMm = 0.4;
    });
    ASSERT_EQ(m_s.GetCameraCount(), 3);
    qln::worker::CameraAdjustmentParamRecord settings;
    settings.IgnoreWarnings = true;
    settings.DisableAutoRequestOapPositioning = 1;
    const std::string prefix = m_root.sub("log3") + "/";
    std::filesystem::create_directories(prefix);
    CsvLogFile csv;
    OpenCameraAdjustLog(&csv, prefix, m_s.GetCameraCount());
    m_loop.m_pCameraAdjustLog = &csv;
    m_loop.m_runTool = [](COscilloscope_Dialog&, CameraToolRunRecord&) { return 0; };
    std::string expected = "sep=;\n[msec];A width; A center; B width; B center; C width; C center; ";
    {
        COscilloscope_Dialog d(&m_s, m_loop);
        d.SetCameraAdjustmentSettings(&settings);
        uint32_t rowStart = 0;
        int measured = 0, passes = 0;
        Run(d, [&](int n) -> bool {
            passes = n + 1;
            // The row this pass wrote, from what the dialog holds of it.
            std::string row = "\n" + std::to_string(rowStart) + "; ";
            if (n > 0) {
                for (int c = 0; c < 3; ++c) {
                    if (!d.m_3X.m_bWidthValid[c])
                        continue;
                    char text[64];
                    std::snprintf(text, sizeof text, "%.2f; %.2f; ", d.m_dWidthResult[c], d.m_dCentreResult[c]);
                    row += text;
                }
            }
            expected += row;
            measured += n > 0 && d.m_3X.m_bWidthValid[0] && d.m_3X.m_bWidthValid[1] ? 1 : 0;
            if (n == 0)
                Click(d, 1108, 1103);
            // Every picture 250 ms later than the one before.
            m_clock.clock().Advance(250);
            rowStart = CsvElapsedMs(csv);
            return n < 5;
        });
        // Cameras A and B measured in every analysed picture (the stop's
        // countdown analyses some more).
        EXPECT_GT(passes, 5);
        EXPECT_EQ(measured, passes - 1);
    }
    std::ifstream in(prefix + "CameraAdjust.csv", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, expected);
}

// A scanner that stops answering in the middle of the scan: the families that
// do not scan on after a read error close the dialog at once without the
// close checks; types 7 and 8 show the error a pass and scan on until told to
// stop, and Exit still closes the dialog.
void OscilloscopeLoopEmulator::StopAnsweringMidScan(bool scansOn)
{
    qln::worker::CameraAdjustmentParamRecord settings;
    settings.IgnoreWarnings = true;
    settings.DisableAutoRequestOapPositioning = 1;
    m_loop.m_runTool = [](COscilloscope_Dialog&, CameraToolRunRecord&) { return 0; };
    int passes = 0, picturesAtFault = -1;
    COscilloscope_Dialog d(&m_s, m_loop);
    d.m_3X.m_ptrSettingsCameraAdjustment = &settings;
    Run(d, [&](int n) {
        passes = n + 1;
        if (n == 2) {
            picturesAtFault = m_loop.m_iPictures;
            qlnemu::Faults f;
            f.dropAfterBytes = 1;  // the connection goes at the next reply
            m_emulator->SetFaults(0, f);
        }
        return n < 6;
    });
    EXPECT_EQ(d.isVisible(), scansOn);
    EXPECT_EQ(m_loop.m_iPictures, picturesAtFault);  // nothing read after the fault
    const auto asked = m_prompt.Asked();
    ASSERT_FALSE(asked.empty());
    for (const auto& a : asked)
        EXPECT_EQ(a.caption.rfind("Error", 0), 0u) << a.caption;
    if (scansOn) {
        EXPECT_EQ(passes, 7);
        EXPECT_EQ(asked.size(), 4u);  // one a pass after the fault
        m_loop.OnCancel(d);
        EXPECT_FALSE(d.isVisible());
    } else {
        EXPECT_EQ(passes, 3);
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_EQ(d.result(), QDialog::Rejected);
        EXPECT_FALSE(m_s.m_bOscilloscopeClosed);  // no close checks, no restore
    }
    EXPECT_FALSE(d.m_bLoopActive);
}

TEST_F(OscilloscopeLoopEmulator, AScannerStoppingMidScanClosesTheDialog)
{
    Start([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s)); });
    StopAnsweringMidScan(false);
}

TEST_F(OscilloscopeLoopEmulator, AType8ScannerStoppingMidScanScansOnUntilExit)
{
    Start([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s)); });
    StopAnsweringMidScan(true);
}

TEST_F(OscilloscopeLoopEmulator, A2PositionsMoveTheCarriageAndTheLoopScansOn)
{
    Start([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s)); });
    ASSERT_TRUE(m_s.IsType7Or8());
    COscilloscope_Dialog d(&m_s, m_loop);
    auto position = [&] { return m_emulator->GetStationState(0).position; };
    int faultAt = -1, whiteAt = -1, patternAt = -1, picturesAtWhite = 0, picturesAtPattern = 0;
    int whitePosition = -1, patternPosition = -1;
    Run(d, [&](int n) {
        if (n == 1) {
            // A read answered with 2C/00: removed, nothing shown, scanning on.
            faultAt = n;
            qlnemu::Faults f;
            f.imageReadSense = 0x2C00;
            m_emulator->SetFaults(0, f);
        }
        if (n == 2)
            m_emulator->SetFaults(0, qlnemu::Faults{});
        if (n == 4) {
            whiteAt = n;
            picturesAtWhite = m_loop.m_iPictures;
            m_loop.OnCommand(d, 1121);
            EXPECT_TRUE(d.m_bMovePending);
        }
        if (whiteAt >= 0 && n == whiteAt + 1)
            whitePosition = position();
        if (whiteAt >= 0 && n == whiteAt + 3) {
            patternAt = n;
            picturesAtPattern = m_loop.m_iPictures;
            m_loop.OnCommand(d, 1111);
            EXPECT_TRUE(d.m_bPendingAdjustPattern);
        }
        if (patternAt >= 0 && n == patternAt + 1)
            patternPosition = position();
        return patternAt < 0 || n < patternAt + 3;
    });
    EXPECT_TRUE(d.isVisible());
    EXPECT_GE(faultAt, 0);
    std::ifstream log(m_root.sub("osc.log"));
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Removing error 0x2C00 Incorrect scanner status"), std::string::npos);
    EXPECT_TRUE(m_prompt.Asked().empty());
    EXPECT_EQ(whitePosition, 2400);
    EXPECT_EQ(patternPosition, 3600);
    EXPECT_GT(picturesAtPattern, picturesAtWhite);
    EXPECT_GE(m_loop.m_iRuns, 3);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
}

TEST_F(OscilloscopeLoopEmulator, FineTuneSwuRunsTheAssistanceThroughItsStepsAndBack)
{
    Start([](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s)); });
    COscilloscope_Dialog d(&m_s, m_loop);
    std::vector<int> steps;
    Run(d, [&](int n) {
        if (n == 1)
            m_loop.OnCommand(d, 1143);
        if (steps.empty() || steps.back() != d.m_SWU.m_iSwuStep)
            steps.push_back(d.m_SWU.m_iSwuStep);
        // Once at 8 the loop is stopped: the assistance ends and parks.
        return n < 300 && d.m_SWU.m_iSwuStep != 8;
    });
    std::string seen;
    for (int s : steps)
        seen += std::to_string(s) + " ";
    EXPECT_EQ(seen, "0 1 2 3 4 5 6 8 ");
    EXPECT_EQ(d.m_SWU.m_iSwuStep, 0);
    EXPECT_EQ(d.m_iScanStatusMask, 0xFD00);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_TRUE(d.Control(1143)->isEnabled());
    EXPECT_TRUE(d.isVisible());
}

}  // namespace
