// End to end: a line of the emulator's K-plate station (five cameras, the
// camera target drawn, generation 9) scanned by the continuous scan and
// saved by its own writer, then opened in the Viewer's oscilloscope: the
// recording's line is the scanned one and the camera adjustment view is
// offered and measures the cameras as the analysis does on the live scan.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>

#include "EmulatorStationTest.h"
#include "ViewerTestSupport.h"
#include "cameraalignment/C3X.h"
#include "emulator/camera_target.h"
#include "emulator/kplate_preset.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/ElapsedWidthControls.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"
#include "viewer/dialogs/OscilloscopeDlg.h"

using namespace qln::viewer;
namespace fs = std::filesystem;

namespace {

class NoTimer : public IOscTimer {
public:
    void Start(int periodMs) override { started = periodMs; }
    void Stop() override {}
    int started = 0;
};

class OscEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override {
        (void)viewertest::App();
        StartStation("QLNEMU-OSC", "OSC000000001", [this](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
            s.kplates.settleBlocks = 0;
            s.kplates.target.enabled = true;
            s.generation = 9;
            m_target = s.kplates.target;
        });
        HookLibrary("osc.log");
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(300), 0);
        m_old = qln::op::SetOperatorPrompt(&m_prompt);
    }
    void TearDown() override {
        qln::op::SetOperatorPrompt(m_old);
        plat::SetNotifyHandler(m_previousHandler);
        qlntest::EmulatorStationTest::TearDown();
    }

    qlnemu::kplates::CameraTargetConfig m_target;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_old = nullptr;
    plat::NotifyHandler m_previousHandler = nullptr;
};

}  // namespace

TEST_F(OscEmulator, AScannedLineOpensWithTheCameraAdjustmentView) {
    CContScan scan(&m_s);
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    ASSERT_EQ(scan.ReadNext(), 0);
    // As the live oscilloscope starts: the cameras cut to the picture's
    // size, then the line it records.
    qln::worker::CameraAdjustmentParamRecord settings;
    C3X live;
    live.m_ptrSettingsCameraAdjustment = &settings;
    live.ApplyModelSettings(m_s.GetScannerFamily());
    live.ReSet();
    live.CutToPicSize(scan);
    scan.StopScan();
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    ASSERT_EQ(scan.ReadNext(), 0);
    const int pixels = scan.m_Pic.m_iWidth;
    ASSERT_GT(pixels, 1000);
    const std::string path = m_root.sub("Oscil_A_300.con");
    ASSERT_TRUE(scan.WriteConFile(path, false, "", 1, 1, 1, -1, -1, -1, nullptr));
    const std::vector<uint8_t> line(scan.m_Pic.m_Buffer, scan.m_Pic.m_Buffer + 3 * pixels);
    // The analysis on the live scan, as the live oscilloscope runs it.
    live.Analyze(scan);
    bool liveFound[5] = {};
    for (int c = 0; c < 5; ++c)
        liveFound[c] = live.WriteCameraWidthCsv(scan, c);
    scan.StopScan();

    NoTimer timer;
    COscilloscope_Dialog d;
    d.SetTimer(&timer);
    d.SetFactoryIniSource([] { return false; });
    const std::string csv = m_root.sub("csv");
    fs::create_directories(csv);
    d.SetCsvFolder(csv);
    d.SetFilePath(path);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    for (int i = 0; i < 3 && !d.Shown(); ++i) {
        d.repaint();
        QApplication::processEvents();
    }
    ASSERT_TRUE(d.HasRecording());
    EXPECT_EQ(d.LineCount(), 1);
    EXPECT_EQ(timer.started, 0);
    const OscilloscopeRecording& rec = d.Recording();
    ASSERT_EQ(rec.pixelsAllCameras, pixels);
    for (int i : {0, pixels / 3, pixels - 1}) {
        EXPECT_EQ(rec.red[static_cast<size_t>(i)], line[static_cast<size_t>(3 * i)]) << i;
        EXPECT_EQ(rec.green[static_cast<size_t>(i)], line[static_cast<size_t>(3 * i + 1)]) << i;
        EXPECT_EQ(rec.blue[static_cast<size_t>(i)], line[static_cast<size_t>(3 * i + 2)]) << i;
    }
    EXPECT_EQ(rec.generation, 9);
    EXPECT_EQ(rec.cameraCount, 5);
    EXPECT_TRUE(d.CameraAdjustmentAvailable());
    EXPECT_TRUE(fs::exists(fs::path(csv) / "CameraWidth.csv"));
    // The viewer's analysis finds the cameras the live one found, with their
    // widths, in every camera the view shows. The line is not cut to the
    // camera windows: the last camera is lit up to the line's end (the
    // right K-plate), a bright run that the right-edge search never sees
    // close in the line, so its right edge is the end of its end scale, as
    // the station's target draws it.
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        ASSERT_TRUE(liveFound[c]);
        EXPECT_TRUE(d.Analysis().m_bWidthValid[c]);
        EXPECT_NEAR(d.Analysis().m_rdWidth[c].GetMean(), live.m_rdWidth[c].GetMean(), 1e-9);
        EXPECT_DOUBLE_EQ(d.Analysis().m_dRightEdge[c], live.m_dRightEdge[c]);
    }
    // The centres the view shows: each camera's centre is taken from the
    // middle of its segment and its black stop, which the fixed scanner
    // answers with 25 for every camera (the station's own is another). So
    // cameras B to E lie off the live centres by just that middle's move;
    // camera A's X lines are also searched from its black stop on (the
    // line's start), so its centre moves with them too.
    ASSERT_NE(live.m_ptrLayout, nullptr);
    const int camera = pixels / 5;
    for (int c = 1; c < 5; ++c) {
        const int black = live.m_ptrLayout->m_iBlackStop[c];
        ASSERT_NE(black, 25);
        const int middleLive = (black + 1 + (c + 1) * camera + c * camera) / 2;
        const int middleFixed = (25 + 1 + (c + 1) * camera + c * camera) / 2;
        EXPECT_DOUBLE_EQ(d.Analysis().m_rdCenter[c].GetMean() - live.m_rdCenter[c].GetMean(),
                         middleLive - middleFixed)
            << c;
    }
    const double cameraMm = camera * 25.4 / 300;
    const qlnemu::kplates::CameraTargetLayout last = qlnemu::kplates::TargetLayoutOf(m_target, 4, 5, cameraMm);
    ASSERT_TRUE(last.scale);
    EXPECT_NEAR(d.Analysis().m_dRightEdge[4], 4 * camera + last.scaleStretch.end * 300 / 25.4, 1.5);
    EXPECT_DOUBLE_EQ(d.Analysis().m_dWidth_Right[4], pixels - d.Analysis().m_dRightEdge[4]);
}
