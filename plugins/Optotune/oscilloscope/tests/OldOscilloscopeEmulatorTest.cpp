// The older software oscilloscope against the network scanner emulator's
// K-plate stations: the camera handling bit and the model character as the
// scanner library reads them, and the dialog set up on the family-17 and
// family-28 presets, showing the station's line.
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <fstream>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "OscEmulatorRig.h"
#include "emulator/oap_plate.h"
#include "ScriptedFileDialogs.h"
#include "emulator/kplate_preset.h"
#include "emulator/optics_preset.h"
#include "environment/ConHeader.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "operator/OperatorPrompt.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeViews.h"
#include "optotune/oscilloscope/OldOscilloscopeScanLoop.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;

struct Operations : IOldOscilloscopeOperations {
    void OnExecuteCorrectionButton(COld_Oscilloscope_Dialog&) override {}
    void DoScan(COld_Oscilloscope_Dialog&) override {}
    void MotorStep(COld_Oscilloscope_Dialog&, int) override {}
    void RunCameraTool(COld_Oscilloscope_Dialog&, int) override {}
};

class OldOscilloscopeEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        m_program.Enter(m_programFolder);
    }
    void TearDown() override
    {
        m_program.Leave();
        qlntest::EmulatorStationTest::TearDown();
    }
    void Open(const std::string& preset, bool newCameras, char model)
    {
        StopStation();
        StartStation("QLNEMU-OLD", "OLD000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            s.kplates.newCameraHandling = newCameras;
            s.modelCharacter = model;
        });
        HookLibrary("old.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    std::string m_programFolder = m_root.sub("prog");
    osctest::OscEmulatorProgram m_program;
};

TEST_F(OldOscilloscopeEmulator, CameraHandlingBitAndModelCharacter)
{
    struct Case {
        const char* preset;
        bool newCameras;
        char model;
        int family;
    };
    for (const Case c : {Case{"kplate-17", false, '$', 17}, Case{"kplate-28", true, 0, 28}}) {
        SCOPED_TRACE(c.preset);
        Open(c.preset, c.newCameras, c.model);
        EXPECT_EQ(m_s.GetScannerFamily(), c.family);
        EXPECT_EQ(m_s.InquiryPages().GetFlag(PageC1, 124, 0, true), c.newCameras);
        EXPECT_EQ(m_s.IsPipralScanner(), c.newCameras);
        EXPECT_EQ(m_s.InquiryPages().GetUInt8(PageC0, 65, 0xFF), static_cast<uint8_t>(c.model));
        const OscScannerKind k = ReadOscScannerKind(m_s);
        EXPECT_EQ(k.page193Byte124Bit0, c.newCameras);
        EXPECT_EQ(k.model, c.model);
    }
}

TEST_F(OldOscilloscopeEmulator, Family17ShowsTheStationsLine)
{
    Open("kplate-17", false, '$');
    Operations ops;
    COld_Oscilloscope_Dialog d(ops);
    ASSERT_TRUE(d.AttachScanner(&m_s));
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    ASSERT_TRUE(d.m_bViewsInitialised);
    EXPECT_FALSE(d.m_bFamilyGroup2);
    EXPECT_EQ(d.Text(1108), "Lig&ht Profile");
    // The model character shows Quick Correct and the MTF limits.
    EXPECT_FALSE(d.Control(1129)->isHidden());
    EXPECT_EQ(d.Text(1131), "25");
    // Four cameras, the pixel mask switched off and its box hidden.
    EXPECT_FALSE(d.Control(1087)->isHidden());
    EXPECT_TRUE(d.Control(1100)->isHidden());
    EXPECT_TRUE(d.Control(1120)->isHidden());
    // Green, as the uncorrected start selects it, and a few pictures.
    d.m_ContScan.m_eColor = 1;
    ASSERT_TRUE(d.SetUpScan());
    for (int picture = 0; picture < 3; ++picture) {
        ASSERT_EQ(d.m_ContScan.ReadNext(), 0);
        d.DrawProfiles();
    }
    const int length = qln::optotune::ViewLength(d.m_ContScan, d.m_ContScan.m_iLineLength);
    ASSERT_GT(length, 1000);
    ASSERT_EQ(d.m_pOverview->Length(), length);
    EXPECT_EQ(std::memcmp(d.m_pOverview->Profile(), d.m_ContScan.GetColorBuffer(1), static_cast<size_t>(length)), 0);
    d.SelectCamera(2);
    d.Check(1103, true);
    d.OnDetailNormal();
    EXPECT_EQ(d.m_pLeftDetail->m_iZoom, 16);
    d.m_ContScan.StopScan();
}

TEST_F(OldOscilloscopeEmulator, Family28HasTheKPlateView)
{
    Open("kplate-28", false, 0);
    Operations ops;
    COld_Oscilloscope_Dialog d(ops);
    QlnResult result = 0;
    ASSERT_TRUE(d.AttachScanner(&m_s));
    d.m_piResult = &result;
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.m_bFamilyGroup2);
    EXPECT_EQ(d.Text(1108), "Camera Adjust");
    EXPECT_EQ(result, 0x823703E5u);
    EXPECT_FALSE(d.Control(1100)->isHidden());  // camera E
    ASSERT_TRUE(d.SetUpScan());
    ASSERT_EQ(d.m_ContScan.ReadNext(), 0);
    d.DrawProfiles();
    // "Camera Adjust": the K-plate layout with the light profile and
    // width/centre controls.
    QTest::mouseClick(static_cast<QAbstractButton*>(d.Control(1108)), Qt::LeftButton);
    EXPECT_TRUE(d.m_bKPlateMode);
    EXPECT_TRUE(d.m_bKPlateViewShown);
    EXPECT_FALSE(d.Control(1159)->isHidden());
    EXPECT_FALSE(d.Control(1162)->isHidden());
    EXPECT_TRUE(d.Control(1167)->isEnabled());
    QTest::mouseClick(static_cast<QAbstractButton*>(d.Control(1103)), Qt::LeftButton);
    EXPECT_FALSE(d.m_bKPlateMode);
    EXPECT_TRUE(d.Control(1159)->isHidden());
    d.m_ContScan.StopScan();
}

// The dialog on its scan loop, live: shown, the first tick of its start
// timer runs the loop until `pass` returns false.
class OldOscilloscopeLive : public OldOscilloscopeEmulator {
protected:
    void SetUp() override
    {
        OldOscilloscopeEmulator::SetUp();
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
    }
    void TearDown() override
    {
        qln::op::SetOperatorPrompt(m_previousPrompt);
        OldOscilloscopeEmulator::TearDown();
    }
    void Run(COld_Oscilloscope_Dialog& d, std::function<bool(int)> pass)
    {
        int n = 0;
        m_loop.m_onPass = [&, pass](COld_Oscilloscope_Dialog& dialog) {
            if (!pass(n++))
                dialog.m_bStopRequested = true;
            if (n > 400)
                m_loop.m_bAbort = true;
        };
        d.show();
        d.repaint();
        QCoreApplication::processEvents();
        ASSERT_TRUE(d.m_bPainted);
        d.OnTimer(1);
        (void)d.m_ContScan.StopScan();
    }
    static void Click(COld_Oscilloscope_Dialog& d, int id, int uncheck = 0)
    {
        if (uncheck)
            d.Check(uncheck, false);
        d.Check(id, !d.IsChecked(id) || uncheck != 0);
        d.OnCommand(id);
    }
    COldOscilloscopeScanLoop m_loop;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
};

// Family 17 without the newer camera handling: green and uncorrected from
// the first tick, "C&orrected" corrects on the scanner and scans on in blue
// in the same loop frame, and a motor step moves camera A by the model's
// amount while camera B stays.
TEST_F(OldOscilloscopeLive, Family17ScansCorrectsAndTurnsACamera)
{
    Open("kplate-17", false, '$');
    COld_Oscilloscope_Dialog d(m_loop);
    ASSERT_TRUE(d.AttachScanner(&m_s));
    int correctedAt = -1, pictures = 0;
    bool greenUncorrected = false, lineShown = false;
    double heightBefore = 0.0, heightAfter = 0.0;
    std::vector<int32_t> movesA, movesB;
    Run(d, [&](int n) {
        const int length = qln::optotune::ViewLength(d.m_ContScan, d.m_ContScan.m_iLineLength);
        if (n == 2) {
            greenUncorrected = d.m_ContScan.m_eColor == QLN_COLOR_GREEN && !d.m_ContScan.m_bCorrected &&
                               d.IsChecked(1062) && !d.IsChecked(1064) && d.m_bLoopRunning;
            lineShown = length > 1000 && d.m_pOverview->Length() == length &&
                        std::memcmp(d.m_pOverview->Profile(), d.m_ContScan.GetColorBuffer(1),
                                    static_cast<size_t>(length)) == 0;
            // "Forward (1)" on camera A, then on camera B.
            heightBefore = m_emulator->OapHeight(0, 0);
            d.OnCommand(1106);
            heightAfter = m_emulator->OapHeight(0, 0);
            movesA = m_emulator->GetStationState(0).cameraMotors[0].moves;
            Click(d, 1085);
            d.OnCommand(1106);
            d.OnCommand(1107);
            movesB = m_emulator->GetStationState(0).cameraMotors[1].moves;
            Click(d, 1084);
        }
        if (n == 4) {
            correctedAt = n;
            pictures = m_loop.m_iPictures;
            Click(d, 1003, 1001);
        }
        return correctedAt < 0 || !d.m_ContScan.m_bCorrected || m_loop.m_iPictures < pictures + 3;
    });
    EXPECT_TRUE(greenUncorrected);
    EXPECT_TRUE(lineShown);
    ASSERT_EQ(movesA.size(), 1u);
    EXPECT_EQ(movesA[0], -100 * 1000);
    EXPECT_NEAR(heightAfter - heightBefore, -100 * 0.002, 1e-9);
    EXPECT_TRUE(movesB.empty());
    ASSERT_GE(correctedAt, 0);
    EXPECT_TRUE(d.m_ContScan.m_bCorrected);
    EXPECT_EQ(d.m_ContScan.m_eColor, QLN_COLOR_BLUE);
    EXPECT_TRUE(d.IsChecked(1064));
    EXPECT_FALSE(d.IsChecked(1062));
    EXPECT_GE(m_loop.m_iRuns, 2);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_GT(m_loop.m_iCorrectionPolls, 0);
    EXPECT_TRUE(d.Control(2)->isEnabled());
    EXPECT_TRUE(d.Control(1106)->isEnabled());
    const int length = qln::optotune::ViewLength(d.m_ContScan, d.m_ContScan.m_iLineLength);
    EXPECT_EQ(std::memcmp(d.m_pOverview->Profile(), d.m_ContScan.GetColorBuffer(2), static_cast<size_t>(length)), 0);
    // The overview's cached image shows the profile: more than its
    // background and grid colours.
    const QImage* image = d.m_pOverview->GetMemDC();
    ASSERT_NE(image, nullptr);
    std::set<QRgb> colours;
    for (int y = 0; y < image->height(); y += 2)
        for (int x = 0; x < image->width(); x += 2)
            colours.insert(image->pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
}

// Family 28 without the newer camera handling, on the OAP plate with its
// scan-width marks and the cameras shifted along the line: "Camera Adjust"
// measures the selected camera each picture; with every camera selected in
// turn the caption shows each camera's centre offset, the middle X group's
// place in the camera against the centre reference, within 0.2 pixels of
// the plate's layout, and the width/centre control the selected camera's
// width and centre.
TEST_F(OldOscilloscopeLive, Family28CaptionShowsEachCamerasCentreOffset)
{
    const double shiftMm[5] = {0.1, -0.25, 0.3, 0.0, -0.15};
    qlnemu::ScannerSettings station;
    StopStation();
    StartStation("QLNEMU-OLD", "OLD000000001", [&](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
        s.kplates.newCameraHandling = false;
        s.kplates.oap.plate = true;
        s.kplates.oap.endMarks = true;
        for (int c = 0; c < 5; ++c)
            s.kplates.oap.shiftMm[static_cast<size_t>(c)] = shiftMm[c];
        station = s;
    });
    HookLibrary("old.log");
    const int id = NetworkScannerId(m_s);
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    COld_Oscilloscope_Dialog d(m_loop);
    QlnResult result = 0;
    ASSERT_TRUE(d.AttachScanner(&m_s));
    d.m_piResult = &result;
    const int cameras = m_s.GetCameraCount();
    ASSERT_EQ(cameras, 5);
    int measured = 0;
    Run(d, [&](int n) {
        if (n == 0)
            Click(d, 1108, 1103);
        const int camera = n / 12;
        if (n % 12 == 0 && camera > 0 && camera < cameras)
            Click(d, CameraButtonId(camera), CameraButtonId(camera - 1));
        if (n % 12 == 11) {
            const int c = d.m_ContScan.m_iSelectedCamera;
            if (c == camera && d.m_pWidthCentre->m_bWidthValid &&
                d.m_pWidthCentre->m_dWidthMark == d.m_3X.m_rdWidth[c].GetMean() &&
                d.m_pWidthCentre->m_dCentreMark == d.m_3X.m_rdCenter[c].GetMean())
                ++measured;
        }
        return n < 12 * cameras;
    });
    EXPECT_TRUE(d.m_bKPlateMode);
    EXPECT_EQ(measured, cameras);
    EXPECT_EQ(result, 0x823703E5u);
    const std::string caption = d.windowTitle().toStdString();
    double offsets[5] = {};
    ASSERT_EQ(std::sscanf(caption.c_str(), "Camera Center offset:  %lf  %lf  %lf  %lf  %lf", &offsets[0], &offsets[1],
                          &offsets[2], &offsets[3], &offsets[4]),
              5)
        << caption;
    const qlnemu::kplates::CKPlateModel model(qlnemu::KPlateConfigOf(station));
    const int dpi = d.m_ContScan.m_Pic.m_iResolution;
    ASSERT_EQ(d.m_ContScan.m_Pic.m_iWidth, model.LinePixels(dpi));
    ASSERT_NE(d.m_3X.m_ptrLayout, nullptr);
    const int pixels = model.Camera(0, dpi).pixels;
    const double plate = qlnemu::oap::PlateOffset(model.Side(0, dpi).areaStop, model.Side(1, dpi).areaStart,
                                                  model.LinePixels(dpi));
    const double reference = (d.m_ContScan.m_Pic.PixCameras(0) + d.m_3X.m_ptrLayout->m_iBlackStop[4]) / 2.0;
    for (int c = 0; c < cameras; ++c) {
        SCOPED_TRACE(c);
        const double line = qlnemu::oap::GroupCentre(c, 1, pixels) + plate + shiftMm[c] * dpi / 25.4;
        const int before = c > 0 ? d.m_ContScan.m_Pic.SumCameraPixels(c - 1) : 0;
        EXPECT_NEAR(offsets[c], line - before - reference, 0.2) << caption;
    }
}

// The K-plate view analyses every pass; its lines reach the log only while
// the "Log" box (1126) is ticked, so an hour of the view stays small.
TEST_F(OldOscilloscopeLive, TheKPlateViewsPerPassAnalysisIsLoggedOnlyWithTheLogBox)
{
    StopStation();
    StartStation("QLNEMU-OLD", "OLD000000001", [&](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
        s.kplates.newCameraHandling = false;
    });
    HookLibrary("old.log");
    const int id = NetworkScannerId(m_s);
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    COld_Oscilloscope_Dialog d(m_loop);
    QlnResult result = 0;
    ASSERT_TRUE(d.AttachScanner(&m_s));
    d.m_piResult = &result;
    const std::string log = m_root.sub("old.log");
    auto analysisLines = [&] {
        TheLog().Flush();
        int n = 0;
        for (const std::string& line : qlntest::ReadLogLines(log))
            if (line.find("C3X_KPlate::Find_") != std::string::npos)
                ++n;
        return n;
    };
    uintmax_t settledBytes = 0;
    uintmax_t quietBytes = 0;
    int settledLines = -1;
    int quietLines = -1;
    int loggedLines = -1;
    constexpr int kSettled = 4;
    constexpr int kPasses = 24;
    Run(d, [&](int n) {
        if (n == 0)
            Click(d, 1108, 1103);
        // Entering the view logs its start once; the passes after it add
        // nothing.
        if (n == kSettled) {
            settledLines = analysisLines();
            settledBytes = std::filesystem::file_size(log);
        }
        if (n == kPasses) {
            quietLines = analysisLines();
            quietBytes = std::filesystem::file_size(log) - settledBytes;
            d.Check(1126, true);
            d.OnCommand(1126);
        }
        if (n == 2 * kPasses)
            loggedLines = analysisLines();
        return n < 2 * kPasses;
    });
    EXPECT_TRUE(d.m_bKPlateMode);
    EXPECT_GE(settledLines, 0);
    EXPECT_EQ(quietLines, settledLines);
    EXPECT_GT(loggedLines, quietLines + (kPasses - kSettled));
    // 20 passes, a few seconds of the view: well below 10 MB an hour.
    EXPECT_LT(quietBytes, 4u * 1024u) << quietBytes;
}

// Factory mode on the line pattern sheet of a CCD station without the newer
// camera handling: after "C&orrected" the focus test's text shows, "MTF"
// draws the MTF lines over the overview, and "&Save" writes the MTF form of
// the data file ("MTF.con" proposed without asking), which CConHeader reads
// back.
TEST_F(OldOscilloscopeLive, FactoryModeShowsFocusAndMtfAndSavesTheDataFile)
{
    std::ofstream(m_programFolder + "/" + kFactoryTestIniName) << "[Miscellaneous]\n";
    StopStation();
    StartStation("QLNEMU-OLD", "OLD000000001", [](qlnemu::ScannerSettings& s) {
        ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
        s.optics.sheet = qlnemu::optics::SheetKind::LinePattern;
    });
    HookLibrary("old.log");
    const int id = NetworkScannerId(m_s);
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    ASSERT_FALSE(ReadOscScannerKind(m_s).page193Byte124Bit0);
    operatortest::ScopedFileDialogs files;
    const std::string path = m_root.sub("saved") + "/MTF.con";
    std::filesystem::create_directories(m_root.sub("saved"));
    files.chosen = path;
    COld_Oscilloscope_Dialog d(m_loop);
    ASSERT_TRUE(d.AttachScanner(&m_s));
    int correctedAt = -1, mtfAt = -1, savedAt = -1;
    std::string focusText;
    bool mtfLines = false;
    Run(d, [&](int n) {
        if (n == 1)
            Click(d, 1003, 1001);
        if (correctedAt < 0 && d.m_ContScan.m_bCorrected) {
            correctedAt = n;
            EXPECT_TRUE(d.Control(1130)->isEnabled());
            Click(d, 1130);
        }
        if (correctedAt >= 0 && mtfAt < 0 && n > correctedAt && d.m_pOverview->m_pBandPass &&
            d.m_pOverview->m_pCurveGreen) {
            mtfAt = n;
            mtfLines = true;
            // The overview's segments are the MTF test's cameras.
            EXPECT_EQ(d.m_pOverview->m_iSegmentCount, d.CameraCount());
            focusText = d.Text(1116);
            d.OnCommand(1097);
        }
        if (mtfAt >= 0 && savedAt < 0 && !d.m_bSaveRequested)
            savedAt = n;
        return savedAt < 0;
    });
    EXPECT_TRUE(d.m_bFactoryMode);
    ASSERT_GE(correctedAt, 0);
    EXPECT_TRUE(mtfLines);
    EXPECT_NE(d.m_pFocusTest, nullptr);
    EXPECT_FALSE(focusText.empty());
    ASSERT_GE(savedAt, 0);
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].fileName, "MTF.con");
    CConHeader header;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(header.ReadFromFile(f));
    std::fclose(f);
    EXPECT_TRUE(header.IsMtf());
    bool corrected = false;
    EXPECT_TRUE(header.GetCorrected(corrected));
    EXPECT_TRUE(corrected);
}

}  // namespace
