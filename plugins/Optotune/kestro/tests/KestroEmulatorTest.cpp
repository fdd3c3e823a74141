// The camera alignment tool offscreen against the network scanner
// emulator's K-plate station on the manual clock (each pass lets 100 ms
// pass): the vertical alignment of mode 6 on the OAP plate through the
// automatic "Motor Cont. Run", mode 9's motor sweep, mode 10's line pattern
// analysis on the stitch-and-alignment sheet and mode 8's CIS moves.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/CisMoveLog.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "emulator/kplate_preset.h"
#include "emulator/oap_plate.h"
#include "emulator/osa_sheet.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "optotune/LinePatternAnalysis.h"
#include "optotune/kestro/KestroDialog.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace kestrotest {
namespace {

using namespace qln::optotune;
using Settings = qln::worker::CameraAdjustmentParamRecord;

// Fixture that puts a scanner, a scan reader and an analysis object behind one run record, so a
// test only chooses the preset and the mode. Open has to come first, since Run hands the dialog a
// record whose pointers Open fills in.
class KestroEmulator : public qlntest::EmulatorStationTest {
protected:
    // Brings up the station from a named preset and connects to it as an ordinary network scanner.
    // The global notify handler and operator prompt are swapped here and the old ones kept,
    // because TearDown puts them back for whatever test runs next in the process.
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        // Counters and alignment state live per process, so they are cleared before the station
        // starts; otherwise an earlier test's countdown or results could leak into this one.
        controlstest::App();
        ResetOapProcessState();
        CKestro_Dialog::ResetProcessCounters();
        StartStation("QLNEMU-KES", "KES000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            // The test's own changes go in after the preset and therefore win over its values.
            if (more)
                more(s);
        });
        HookLibrary("kestro.log");
        // The empty handler swallows notifications, so none of them can hold up an unattended run.
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        // 600 dpi is also the resolution the tests use when they ask the model for pixel positions
        // and convert shifts to pixels.
        ASSERT_EQ(m_s.WriteDpiMode(600), 0);
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
        m_cameras = m_s.GetCameraCount();
        m_settings.Text = m_root.sub("Run_");
        m_c = std::make_unique<C3X>();
        m_c->m_ptrSettingsCameraAdjustment = &m_settings;
        m_c->m_X.m_dXReference = 0.5 * m_s.GetPage196Byte56();
        m_scan = std::make_unique<CContScan>(&m_s);
        // The window must be set before the first read, and that one read gives the dialog a
        // filled scan to start from.
        ASSERT_EQ(m_scan->SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_record.analysis = m_c.get();
        m_record.scan = m_scan.get();
    }
    void TearDown() override
    {
        // The library log is printed only on failure, and only its last 20000 characters. The size
        // check keeps the unsigned subtraction from wrapping on a shorter log.
        if (HasFailure()) {
            std::ifstream in(m_root.sub("kestro.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        if (m_scan)
            m_scan->StopScan();
        // The reader works on m_s through a pointer, so it is stopped and released before the base
        // class tears the station down.
        m_scan.reset();
        // The installed prompt is a member of this fixture, so the global pointer would dangle if
        // it were not put back.
        qln::op::SetOperatorPrompt(m_previousPrompt);
        plat::SetNotifyHandler(m_previousHandler);
        ResetOapProcessState();
        qlntest::EmulatorStationTest::TearDown();
    }
    // Runs the tool in `mode` until `done` or `limit` passes, 100 ms a pass.
    void Run(CKestro_Dialog& d, int mode, int limit, const std::function<bool(CKestro_Dialog&)>& done = {})
    {
        m_record.mode = mode;
        m_record.ResetForRun();
        d.m_pRunRecord = &m_record;
        // Called by the dialog on each pass, and the only place here where time moves: a limit of
        // 3000 passes is 300 simulated seconds. The limit is tested first, so done is not called
        // on the pass that reaches it.
        d.m_onPass = [this, limit, done](CKestro_Dialog& dlg) {
            m_clock.clock().Advance(100);
            if (dlg.m_iPasses >= limit || (done && done(dlg)))
                dlg.m_bStop = true;
        };
        d.exec();
    }

    // Declaration order matters: members are destroyed in reverse, so the scan reader goes before
    // the scanner it points to.
    CScanner m_s;
    Settings m_settings;
    std::unique_ptr<C3X> m_c;
    std::unique_ptr<CContScan> m_scan;
    // Holds plain pointers to m_c and m_scan, which the fixture owns; it is shared with the dialog
    // during Run and read by the tests afterwards.
    CameraToolRunRecord m_record;
    std::shared_ptr<const qlnemu::kplates::CKPlateModel> m_model;
    int m_cameras = 0;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    plat::NotifyHandler m_previousHandler = nullptr;
};

// One height per camera, used both to set up the plate and to check the measured start values, so
// the count must match the five cameras of the preset.
const std::vector<double> kHeights28 = {1.5, -0.8, 0.3, 2.2, -1.1};

TEST_F(KestroEmulator, VerticalAlignmentRunsThroughTheCountdownAndEndsEveryCameraDone)
{
    Open("kplate-28", [](qlnemu::ScannerSettings& s) {
        s.kplates.oap.plate = true;
        for (size_t c = 0; c < kHeights28.size(); ++c)
            s.kplates.oap.height[c] = kHeights28[c];
        for (auto& m : s.kplates.oap.motors)
            m.pixelsPerSecond = 20.0;
    });
    ASSERT_EQ(m_cameras, 5);
    m_settings.StandaloneRun = true;
    CKestro_Dialog d;
    d.m_bCameraTestingRequested = true;
    d.m_bCloseWhenAligned = true;
    // The pass limit is only a safety stop; ending below it shows that the run finished by itself.
    Run(d, 6, 3000);
    EXPECT_LT(d.m_iPasses, 3000);
    EXPECT_EQ(CKestro_Dialog::AutoStartCountdown(), 0);
    EXPECT_TRUE(m_settings.Results.m_bCameraTestingRequested);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(m_settings.Results.m_bOapAlignmentDone[c]);
        // The end value the run measured lies within the end limit of the
        // height the plate really has.
        EXPECT_LE(std::fabs(m_settings.Results.m_dEndValue[c] - m_emulator->OapHeight(0, c)),
                  m_settings.CameraOapAlignmentEndLimit);
        // The start value has to reproduce the configured height: camera 1 is set to -0.8, so
        // anything from -0.85 to -0.75 passes.
        EXPECT_NEAR(m_settings.Results.m_dStartValue[c], kHeights28[static_cast<size_t>(c)], 0.05);
        EXPECT_NE(m_emulator->GetStationState(0).cameraMotors[static_cast<size_t>(c)].running, 1);
    }
    // The log: the separator, the header and a record a pass; the last one
    // has every camera done.
    std::ifstream in(m_settings.Text + "VerticalCameraAlignment.csv");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "sep=;");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].rfind("[msec]; Kplate 0; Kplate 1; camera; raw", 0), 0u);
    // Three leading lines plus one per pass, so a run of 500 passes must leave 503 lines.
    EXPECT_EQ(lines.size(), 3u + static_cast<size_t>(d.m_iPasses));
    EXPECT_NE(lines.back().find("; A; "), std::string::npos);
    // Exit after the run asks nothing: every camera is done.
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(KestroEmulator, ModeNineSweepsTheMotorsUpAndDownUntilTheThirdCrossingStopsThem)
{
    Open("kplate-17", [](qlnemu::ScannerSettings& s) {
        s.kplates.oap.plate = true;
        for (auto& m : s.kplates.oap.motors)
            m.pixelsPerSecond = 10.0;
    });
    ASSERT_EQ(m_cameras, 4);
    CKestro_Dialog d;
    // Collects the state of camera 0 only when it changes, so the list shows the order of the
    // sweep however many passes each state lasts.
    std::vector<int> states{0};
    Run(d, 9, 400, [&](CKestro_Dialog&) {
        if (m_c->m_iMotorTestState[0] != states.back())
            states.push_back(m_c->m_iMotorTestState[0]);
        // State 4 alone does not end the run; going past 120 passes as well leaves time for the
        // recorder to gather the more than 100 points checked below.
        return m_c->m_iMotorTestState[0] == 4 && d.m_iPasses > 120;
    });
    EXPECT_EQ(states, (std::vector<int>{0, 1, -1, 2, -2, 3, -3, 4}));
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(m_c->m_iMotorTestState[c], 4);
        EXPECT_EQ(m_s.GetCameraMotorState(c), 3);
        EXPECT_LT(m_emulator->OapHeight(0, c), -2.0);
    }
    EXPECT_GT(m_c->m_Recorder.m_Series[4 + X3_MIDDEL][1].m_iCount, 100);
}

TEST_F(KestroEmulator, ModeTenRunsTheLinePatternAnalysisAcrossTheCameras)
{
    Open("kplate-28", [](qlnemu::ScannerSettings& s) {
        s.kplates.osaSheet = true;
        s.kplates.osaWholeCamera = true;
        s.kplates.osaHeightsMm = {0.0, 0.5, -0.3, 1.2, -0.7};
    });
    CKestro_Dialog d;
    // Stays at -1 if the analysis never shows up in the record, which makes the camera count check
    // fail clearly.
    int cameras = -1;
    double firstValue = 0.0;
    Run(d, 10, 5, [&](CKestro_Dialog& dlg) {
        // The analysis is reachable only while the dialog runs, and the record's pointer is null
        // again afterwards, so the values are copied out during the passes.
        if (const LinePatternAnalysis* lpa = dlg.m_pRunRecord->linePattern) {
            cameras = lpa->CameraCount();
            firstValue = lpa->Layout() ? lpa->CameraRecord(3).firstValue : 0.0;
        }
        return false;
    });
    EXPECT_EQ(cameras, 5);
    // Camera 3 was given an offset of 1.2, so its reading should be the nominal height plus 1.2.
    EXPECT_NEAR(firstValue, qlnemu::kplates::kOsaNominalHeightMm + 1.2, 0.2);
    EXPECT_EQ(m_record.linePattern, nullptr);
    for (int c = 0; c < 5; ++c)
        EXPECT_NE(m_emulator->GetStationState(0).cameraMotors[static_cast<size_t>(c)].running, 1);
}

TEST_F(KestroEmulator, ModeTwoRunsTheStitchAndAlignTestUntilEveryCameraIsDone)
{
    Open("kplate-28", [](qlnemu::ScannerSettings& s) {
        s.kplates.osaSheet = true;
        s.kplates.osaHeightsMm = {0.02, -0.01, 0.03, -0.02, 0.01};
        // The motor covers 4/2400 inch per second in steps a thousandth of that size, so a 100 ms
        // pass is worth 100 steps.
        s.optics.motorInchPerSecond = 4.0 / 2400.0;
        s.optics.motorStepInch = 4.0 / 2400.0 / 1000.0;
    });
    COscilloscopeStitchAndAlignment::ResetProcessCounters();
    // The K-plate ranges as the K-plate step stores them.
    const auto left = m_model->Side(0, 600), right = m_model->Side(1, 600);
    // Four camera widths with five cameras; the right side's start and stop are both moved back by
    // this amount before they are written.
    const int off = (m_cameras - 1) * m_model->Camera(0, 600).pixels;
    ASSERT_EQ(m_s.WriteStartStop(false, left.areaStart, left.areaStop), 0);
    ASSERT_EQ(m_s.WriteStartStop(true, right.areaStart - off, right.areaStop - off), 0);
    CKestro_Dialog d;
    bool done = false;
    Run(d, 2, 3000, [&](CKestro_Dialog& dlg) {
        COscilloscopeStitchAndAlignment* osa = m_record.stitchAndAlign.get();
        if (!osa)
            return false;
        // The camera side control shows the run record's test object.
        EXPECT_EQ(dlg.m_CameraSideControl.m_pStitchAlign, osa);
        // Cameras are selected on the first pass because the test object is taken from the record
        // during the run, not before it.
        if (dlg.m_iPasses == 1)
            for (int c = 0; c < m_cameras; ++c)
                osa->m_bAlignCamera[c] = true;
        // Worked out afresh on each pass: it starts true and one camera that is not done clears
        // it. An error number also ends the run, so a failed test does not use up all 3000 passes.
        done = true;
        for (int c = 0; c < m_cameras; ++c)
            done = done && osa->m_CameraState[c] == OSA_CA_STATUS_DONE;
        return done || osa->m_ErrorNo != 0;
    });
    ASSERT_NE(m_record.stitchAndAlign, nullptr);
    EXPECT_EQ(m_record.stitchAndAlign->m_ErrorNo, 0);
    EXPECT_TRUE(done) << d.m_iPasses;
    COscilloscopeStitchAndAlignment::ResetProcessCounters();
}

TEST_F(KestroEmulator, ModeEightLogsTheCisMovesOfACameraTheModelShifts)
{
    Open("kplate-28", [](qlnemu::ScannerSettings& s) {
        s.kplates.oap.plate = true;
        s.kplates.oap.endMarks = true;
    });
    CKestro_Dialog d;
    d.m_pCisMove = std::make_unique<CCisMoveLog>();
    // Buffers are prepared before the log is set up from the scan, and the shift is applied only
    // after that, so it shows up as a move during the run.
    m_scan->PrepareBuffers();
    d.m_pCisMove->SetUp(*m_scan);
    m_emulator->SetOapShift(0, 1, 0.1);
    Run(d, 8, 32);
    ASSERT_NE(d.m_KestroControl.m_pCisMove, nullptr);
    const CCisMoveLog& log = *d.m_KestroControl.m_pCisMove;
    // A shift of 0.1 mm at 600 dpi is 0.1 * 600 / 25.4, about 2.36 pixels.
    const double shift = 0.1 * 600 / 25.4;
    for (int t : {0, 1, 2, 3}) {
        SCOPED_TRACE(t);
        const CCisMoveTrack& track = log.m_Track[t];
        ASSERT_GE(track.m_iCount, 2);
        // Only camera 1 was shifted: tracks 2 and 3 must end near 2.36 while tracks 0 and 1 stay
        // near zero.
        EXPECT_NEAR(track.m_pfMove[track.m_iCount - 1], t >= 2 ? shift : 0.0, 0.05);
    }
}

}  // namespace
}  // namespace kestrotest
