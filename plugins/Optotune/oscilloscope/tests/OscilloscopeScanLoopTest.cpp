// The scan loop, the correction, the scanner commands and the close of the
// software oscilloscope, offscreen on the scripted stand-in scanner with the
// manual platform clock.
#include <QAbstractButton>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "OscRig.h"
#include "cameraalignment/LiveGainOffset.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/oscilloscope/OscilloscopeLoopRules.h"
#include "optotune/oscilloscope/OscilloscopeScanLoop.h"
#include "task/StationChecks.h"
#include "MessageBoxAnswerer.h"
#include "operator/QtOperatorPrompt.h"

namespace osctest {
namespace {

constexpr int kImage = 0;         // READ data type 0: the image data
constexpr int kStatus = 0x80 << 16;
// Two RGB lines of the 12-inch scanner at 600 dpi.
constexpr size_t kBlockBytes = 2 * 13680 * 3;

class LoopTest : public OscTest {
protected:
    // Shown and painted for a test that drives the loop itself: the start
    // tick (a correction and a scan of its own, 100 ms after the set-up) is
    // left out, so that a slow run does not add its commands.
    static void ShowAndPaint(COscilloscope_Dialog& d)
    {
        d.show();
        d.m_pStartTimer->stop();
        d.activateWindow();
        (void)QTest::qWaitForWindowActive(&d, 1000);
        d.repaint();
        QCoreApplication::processEvents();
    }
    void SetUp() override
    {
        OscTest::SetUp();
        COscilloscopeScanLoop::ResetProcessFlagsForTesting();
        m_settings.CameraWidthDeviationLimit = 10.0;
        m_settings.CameraCenterDeviationLimit = 20.0;
        m_settings.CameraTiltLimit = 0.02;
        SetBE32(0xC1, 28, 12 * 1200);  // 12 inches wide
        Page(0xC1, 66) = 80;           // the window descriptor
        // Every picture holds data (the block's whole length).
        m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, 0x80)};
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove(qln::task::GetFactoryStationFolder(false) / qln::task::kFactoryStationSwitchName, ec);
        OscTest::TearDown();
    }
    // Makes the dialog, lets it paint and starts the loop; `pass` runs after
    // every pass and ends the loop by returning false.
    void Run(COscilloscope_Dialog& d, std::function<bool(int pass)> pass)
    {
        int n = 0;
        m_loop.m_onPass = [&, pass](COscilloscope_Dialog& dialog) {
            m_clock.clock().Advance(100);
            if (!pass(n++))
                dialog.m_bStopRequested = true;
            if (n > 5000)
                dialog.m_bAbort = true;
        };
        d.m_3X.m_ptrSettingsCameraAdjustment = m_bAttachSettings ? &m_settings : nullptr;
        ShowAndPaint(d);
        // The first tick of the start timer.
        d.OnTimer(1);
    }
    size_t Sends(int dataType) const
    {
        size_t n = 0;
        for (const auto& c : m_scanner.Of("send"))
            n += c.a == dataType ? 1 : 0;
        return n;
    }
    COscilloscopeScanLoop m_loop;
    qln::worker::CameraAdjustmentParamRecord m_settings;
    bool m_bAttachSettings = true;  // Run gives the dialog m_settings
};

// ---- The loop ----

TEST_F(LoopTest, ReadErrorsByScannerType)
{
    struct Case {
        int type;
        int sense;
        bool staysOpen;
        bool removed;
    };
    const Case cases[] = {{7, 0x2C00, true, true}, {8, 0x2C00, true, true}, {4, 0x2C00, false, false},
                          {7, 0x3B0D, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SetType(c.type);
        m_s.ClearInquiryPages();
        m_scanner.reads[kImage] = {{0, qlntest::Bytes(kBlockBytes, 0x80)}, {2, {}}};
        m_scanner.lastAsc = c.sense;
        const size_t askedBefore = m_prompt.Asked().size();
        COscilloscopeScanLoop::ResetProcessFlagsForTesting();
        COscilloscope_Dialog d(&m_s, m_loop);
        int passes = 0;
        Run(d, [&](int n) {
            passes = n + 1;
            return n < 4;
        });
        EXPECT_EQ(d.isVisible(), c.staysOpen);
        EXPECT_EQ(Logged("Removing error 0x2C00 Incorrect scanner status"), c.removed);
        if (c.staysOpen)
            EXPECT_GE(passes, 5);  // it scanned on after the error
        else
            EXPECT_EQ(d.result(), QDialog::Rejected);
        // Only the removed 0x2C00 is shown to nobody; the close asks nothing.
        const auto asked = m_prompt.Asked();
        EXPECT_EQ(asked.size() - askedBefore, c.removed ? 0u : 1u);
        for (size_t i = askedBefore; i < asked.size(); ++i)
            EXPECT_EQ(asked[i].caption.rfind("Error", 0), 0u) << asked[i].caption;
        EXPECT_FALSE(m_s.m_bOscilloscopeClosed);
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log);
    }
}

TEST_F(LoopTest, ARestartLoopOfColourChangesKeepsOneFrame)
{
    // Blocks without data: only the restarts matter here.
    m_scanner.lastRead[kImage] = {};
    COscilloscope_Dialog d(&m_s, m_loop);
    Run(d, [&](int n) {
        if (n < 1000)
            d.OnColour(n % 2 ? QLN_COLOR_GRAY : QLN_COLOR_GREEN);
        return n < 1000;
    });
    EXPECT_GE(m_loop.m_iRuns, 1000);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_EQ(m_loop.m_iDepth, 0);
}

TEST_F(LoopTest, CameraAdjustExitTakesThreeMorePicturesBeforeTheResults)
{
    Page(0xC1, 128) = 28;  // two pictures a pass, camera adjust mode
    m_s.ClearInquiryPages();
    m_settings.IgnoreWarnings = true;
    m_settings.Results.m_dWidthDeviation[0] = -5.0;
    COscilloscope_Dialog d(&m_s, m_loop);
    ASSERT_EQ(d.m_3X.m_rdWidth[0].GetCount(), 10);
    int exitAt = -1;
    Run(d, [&](int n) {
        if (n == 0) {
            d.Check(1103, false);
            d.Check(1108, true);
            d.OnCommand(1108);
            EXPECT_TRUE(d.m_bCameraAdjustView);
        }
        if (n == 2) {
            exitAt = m_loop.m_iPictures;
            m_loop.OnCancel(d);
            EXPECT_TRUE(d.m_bExitPending);
        }
        // Nothing is copied before the countdown has run out.
        if (m_loop.m_iStopCountdown >= 1)
            EXPECT_DOUBLE_EQ(m_settings.Results.m_dWidthDeviation[0], -5.0);
        return true;
    });
    EXPECT_FALSE(d.isVisible());
    // The countdown of 10 falls by 4 a picture: three pictures after Exit.
    EXPECT_EQ(m_loop.m_iPictures - exitAt, 3);
    // No camera was measured: every width and centre stays exceeded.
    EXPECT_EQ(static_cast<uint32_t>(d.m_iResultCode), 0x8237049Eu);
    EXPECT_TRUE(m_settings.Results.m_bWidthExceeded[3]);
    EXPECT_DOUBLE_EQ(m_settings.Results.m_dWidthDeviation[0], 1e9);
    EXPECT_EQ(m_settings.Results.m_iCameraCount, 4);
}

// One loop serves dialogs one after the other (as the item's runs do): each
// dialog's CameraAdjust.csv gets the rows of its own run, and no run writes
// the writer of a dialog that is gone.
TEST_F(LoopTest, EachDialogWritesItsOwnCameraAdjustLog)
{
    Page(0xC1, 128) = 28;
    m_s.ClearInquiryPages();
    m_settings.IgnoreWarnings = true;
    m_settings.LogToCsvFile = true;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        m_settings.Text = m_dir + "/run" + std::to_string(run) + "_";
        {
            COscilloscope_Dialog d(&m_s, m_loop);
            d.SetCameraAdjustmentSettings(&m_settings);
            ASSERT_NE(d.m_pCameraAdjustLog, nullptr);
            Run(d, [](int n) { return n < 3; });
        }
        std::ifstream in(m_settings.Text + "CameraAdjust.csv");
        ASSERT_TRUE(in.good());
        int rows = 0;
        for (std::string line; std::getline(in, line);)
            rows += !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) ? 1 : 0;
        EXPECT_GE(rows, 3);
    }
}

// With live gain/offset on (page 198 byte 88 is 2) the loop takes a step of
// it on a picture while the calibration is not done, and none once it is,
// also in the "Camera Adjust" view, whose camera analysis leaves its own
// step out.
TEST_F(LoopTest, LiveGainOffsetStepsOnlyWhileNotDoneAlsoInTheCameraAdjustView)
{
    Page(0xC1, 128) = 28;
    Page(0xC6, 88) = 2;
    m_s.ClearInquiryPages();
    m_settings.IgnoreWarnings = true;
    COscilloscope_Dialog d(&m_s, m_loop);
    int steps = 0, pictures = 0, analysed = 0;
    bool done = false;
    Run(d, [&](int n) {
        if (!d.m_3X.m_pLiveGainOffset) {
            ADD_FAILURE() << "no live gain/offset object";
            return false;
        }
        const int nowSteps = d.m_3X.m_pLiveGainOffset->m_iCall_Do;
        const int nowPictures = m_loop.m_iPictures;
        if (n > 0) {
            EXPECT_LE(nowSteps - steps, done ? 0 : nowPictures - pictures);
            analysed += d.m_bCameraAdjustView ? nowPictures - pictures : 0;
        }
        steps = nowSteps;
        pictures = nowPictures;
        done = d.m_3X.GetLiveGainOffsetResult(d.m_ContScan);
        if (n == 0) {
            d.Check(1103, false);
            d.Check(1108, true);
            d.OnCommand(1108);
        }
        return n < 6;
    });
    EXPECT_GE(steps, 1);
    EXPECT_GE(analysed, 5);
}

TEST_F(LoopTest, OutsideTheTwoPictureFamiliesAStopCopiesNothing)
{
    m_settings.IgnoreWarnings = true;
    m_settings.Results.m_dWidthDeviation[0] = -5.0;
    COscilloscope_Dialog d(&m_s, m_loop);
    int exitAt = -1;
    Run(d, [&](int n) {
        if (n == 1) {
            exitAt = m_loop.m_iPictures;
            m_loop.OnCancel(d);
        }
        return true;
    });
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(m_loop.m_iPictures, exitAt);
    EXPECT_DOUBLE_EQ(m_settings.Results.m_dWidthDeviation[0], -5.0);
    EXPECT_EQ(d.m_iResultCode, 0);
}

TEST_F(LoopTest, PictureRateAfterTenPictures)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    std::vector<std::string> texts;
    Run(d, [&](int n) {
        texts.push_back(d.Text(1092));
        return n < 20;
    });
    // A picture every 100 ms of the manual clock: the first ten from the
    // loop's start (900 ms), then ten in a second.
    EXPECT_EQ(texts[8], "0.0 Pic/sec");
    EXPECT_EQ(texts[9], "11.1 Pic/sec");
    EXPECT_EQ(texts[19], "10.0 Pic/sec");
}

TEST_F(LoopTest, StitchWireModeFollowsTheOapFile)
{
    for (bool file : {false, true}) {
        SCOPED_TRACE(file);
        if (file)
            std::ofstream(m_program + "/Brisel.OAP") << "x";
        else
            std::filesystem::remove(m_program + "/Brisel.OAP");
        COscilloscope_Dialog d(&m_s, m_loop);
        Run(d, [](int n) { return n < 1; });
        EXPECT_EQ(d.m_bStitchWireMode, file);
    }
}

// ---- The correction ----

TEST_F(LoopTest, CorrectedWhileScanningRunsTheCorrectionWithItsTime)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    std::vector<std::string> texts;
    std::atomic<bool> minute{false};
    const std::thread::id main = std::this_thread::get_id();
    // The scanner adjusts until the wait box has shown a minute.
    m_scanner.onStatusRead = [&] {
        if (std::this_thread::get_id() == main)
            return;
        for (int i = 0; i < 20000 && !minute.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    bool exitTried = false, exitEnabled = true, stayedAfterExit = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!d.m_pWaitDialog)
            return;
        const std::string t = d.m_pWaitDialog->Text();
        if (texts.empty() || texts.back() != t)
            texts.push_back(t);
        if (t == "Please wait...\n1.00")
            minute = true;
        // Exit while the scanner corrects: the button is disabled and the
        // close refused, the correction goes on.
        if (t == "Please wait...\n0.30" && !exitTried) {
            exitTried = true;
            exitEnabled = d.Control(2)->isEnabled();
            m_loop.OnCancel(d);
            stayedAfterExit = d.isVisible() && !d.m_bExitPending;
        }
    });
    watch.start(0);
    bool clicked = false;
    int after = 0;
    Run(d, [&](int) {
        if (!clicked) {
            clicked = true;
            d.Check(1001, false);
            d.Check(1003, true);
            d.OnCommand(1003);
            EXPECT_TRUE(d.m_bCorrectionPending);
            return true;
        }
        return ++after < 3;
    });
    watch.stop();
    ASSERT_TRUE(minute.load());
    const auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(at("Please wait...\n0.00"));
    EXPECT_TRUE(at("Please wait...\n0.01"));
    EXPECT_TRUE(at("Please wait...\n0.59"));
    EXPECT_TRUE(at("Please wait...\n1.00"));
    EXPECT_TRUE(d.m_ContScan.m_bCorrected);
    EXPECT_EQ(d.m_ContScan.m_eColor, QLN_COLOR_BLUE);
    EXPECT_TRUE(Logged("Blue 6\t"));
    EXPECT_GE(after, 3);  // it scanned on
    ASSERT_TRUE(exitTried);
    EXPECT_FALSE(exitEnabled);
    EXPECT_TRUE(stayedAfterExit);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.Control(2)->isEnabled());
}

TEST_F(LoopTest, CorrectionColours)
{
    struct Case {
        bool corrected;
        int colour;
        int after;
        const char* log;
    };
    const Case cases[] = {{true, QLN_COLOR_GRAY, QLN_COLOR_GRAY, "Blue 6\t"},
                          {true, QLN_COLOR_RED, QLN_COLOR_BLUE, "Blue 6\t"},
                          {false, QLN_COLOR_BLUE, QLN_COLOR_GREEN, "green 8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        COscilloscope_Dialog d(&m_s, m_loop);
        d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
        m_loop.m_onPass = [](COscilloscope_Dialog& dialog) { dialog.m_bStopRequested = true; };
        ShowAndPaint(d);
        d.m_ContScan.m_eColor = c.colour;
        d.Check(1003, c.corrected);
        d.Check(1001, !c.corrected);
        m_loop.OnExecuteCorrectionButton(d);
        EXPECT_EQ(d.m_ContScan.m_eColor, c.after);
        EXPECT_EQ(d.m_ContScan.m_bCorrected, c.corrected);
        EXPECT_TRUE(Logged(c.log));
    }
}

TEST_F(LoopTest, ExtendedThicknessAsksAgainAndCancelLeavesTheDialogIdle)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
    ShowAndPaint(d);
    qlntest::Bytes extended = Status(4, 48);
    extended[6] = 0x08;
    m_scanner.reads[kStatus] = {{0, extended}, {0, extended}};
    m_prompt.Push(qln::op::Answer::Ok);
    m_prompt.Push(qln::op::Answer::Cancel);
    d.Check(1001, false);
    d.Check(1003, true);
    m_loop.OnExecuteCorrectionButton(d);
    const auto asked = m_prompt.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, "CCD Adjustment Test");
    EXPECT_EQ(asked[0].text, "Extended Thickness is ON.\nLower Original Guide Plate.\nThen Press OK to continue.");
    EXPECT_EQ(m_loop.m_iRuns, 0);
    EXPECT_FALSE(d.m_bLoopActive);
    for (int id : {2, 1039, 1106, 1107})
        EXPECT_TRUE(d.Control(id)->isEnabled()) << id;
    EXPECT_EQ(d.m_pWaitDialog, nullptr);
}

// ---- Commands ----

TEST_F(LoopTest, LiftErrorFactorBox)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
    ShowAndPaint(d);
    m_settings.LiftErrorCorrectionFactor = -1.0;
    d.SetText(1183, "abc");
    EXPECT_EQ(d.Text(1183), "0.010000");
    EXPECT_DOUBLE_EQ(m_settings.LiftErrorCorrectionFactor, 0.01);
    d.SetText(1183, "0.5");
    EXPECT_DOUBLE_EQ(m_settings.LiftErrorCorrectionFactor, 0.5);
    EXPECT_DOUBLE_EQ(d.m_3X.m_dLiftErrorCorrectionFactor, 0.5);
    EXPECT_EQ(d.Text(1183), "0.5");
    d.SetText(1183, "1");
    EXPECT_EQ(d.Text(1183), "0.500000");
}

TEST_F(LoopTest, CameraMotors)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    ShowAndPaint(d);
    d.m_ContScan.m_iSelectedCamera = 1;
    m_loop.OnCommand(d, 1106);
    EXPECT_EQ(Sends(248), 0u);  // camera B needs page 193 byte 124 bit 0
    d.m_ContScan.m_iSelectedCamera = 0;
    m_loop.OnCommand(d, 1106);
    m_loop.OnCommand(d, 1107);
    std::vector<qlntest::Bytes> data;
    for (const auto& c : m_scanner.Of("send"))
        if (c.a == 248)
            data.push_back(c.data);
    ASSERT_EQ(data.size(), 2u);
    // The same commands the wrapper sends for -100 and +100.
    qlntest::ScriptedScanner reference;
    ASSERT_TRUE(InstallFakeScanner(&reference));
    reference.pages = m_scanner.pages;
    CScanner other;
    other.AttachHandle(100);
    (void)other.MoveCameraMotorBackward(0, 100);
    (void)other.MoveCameraMotorForward(0, 100);
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    std::vector<qlntest::Bytes> expected;
    for (const auto& c : reference.Of("send"))
        if (c.a == 248)
            expected.push_back(c.data);
    EXPECT_EQ(data, expected);
}

TEST_F(LoopTest, MotorRefusedIsShownWithItsCaption)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    ShowAndPaint(d);
    m_scanner.sendResult = 2;
    m_scanner.lastAsc = 0x2400;
    const size_t before = m_notices.shown().size();
    m_loop.OnCommand(d, 1106);
    m_loop.OnCommand(d, 1107);
    EXPECT_EQ(m_notices.shown().size(), before + 2);
    EXPECT_TRUE(d.isVisible());
}

TEST_F(LoopTest, RefusedCommandsAreShownAndTheDialogStays)
{
    struct Case {
        const char* name;
        std::function<void(COscilloscope_Dialog&)> act;
    };
    const Case cases[] = {
        {"pixel mask",
         [&](COscilloscope_Dialog& d) {
             d.Check(1120, true);
             m_loop.OnCommand(d, 1120);
         }},
        {"correction thread",
         [&](COscilloscope_Dialog& d) {
             d.Check(1001, false);
             d.Check(1003, true);
             m_loop.m_onPass = [](COscilloscope_Dialog& dialog) { dialog.m_bStopRequested = true; };
             m_loop.OnExecuteCorrectionButton(d);
             EXPECT_TRUE(d.m_ContScan.m_bCorrected);  // it scans on with the new settings
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COscilloscope_Dialog d(&m_s, m_loop);
        d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
        ShowAndPaint(d);
        m_scanner.sendResult = 2;
        m_scanner.lastAsc = 0x2400;
        const size_t before = m_prompt.Asked().size();
        c.act(d);
        m_scanner.sendResult = 0;
        EXPECT_GT(m_prompt.Asked().size(), before);
        EXPECT_TRUE(d.isVisible());
    }
}

TEST_F(LoopTest, AStartTickDuringTheCorrectionStartsNoSecondOne)
{
    // The start tick comes while the correction waits for its thread (the
    // dialog's events are pumped): it is not run inside the correction, which
    // goes on to its one scan.
    COscilloscope_Dialog d(&m_s, m_loop);
    d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
    ShowAndPaint(d);
    d.Check(1001, false);
    d.Check(1003, true);
    m_loop.m_onPass = [](COscilloscope_Dialog& dialog) { dialog.m_bStopRequested = true; };
    int ticks = 0;
    QTimer::singleShot(0, &d, [&] {
        ++ticks;
        d.OnTimer(1);
    });
    m_scanner.commands.clear();
    m_loop.OnExecuteCorrectionButton(d);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(m_loop.m_iRuns, 1);
    EXPECT_EQ(m_scanner.Of("scan").size(), 1u);
    EXPECT_TRUE(d.m_ContScan.m_bCorrected);
}

TEST_F(LoopTest, MtfInGrayUnchecksItself)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    ShowAndPaint(d);
    d.m_ContScan.m_eColor = QLN_COLOR_GRAY;
    d.Check(1129, true);
    d.Check(1130, true);
    m_loop.OnCommand(d, 1130);
    EXPECT_FALSE(d.IsChecked(1130));
    EXPECT_FALSE(d.m_bMtfDisplay);
    d.m_ContScan.m_eColor = QLN_COLOR_GREEN;
    d.Check(1130, true);
    m_loop.OnCommand(d, 1130);
    EXPECT_TRUE(d.m_bMtfDisplay);
    ASSERT_NE(d.m_pMTF, nullptr);
}

TEST_F(LoopTest, SaveStartStopOnAFactoryStationSavesWithoutAsking)
{
    ASSERT_TRUE(qln::task::EnsureFactoryStationSwitch());
    COscilloscope_Dialog d(&m_s, m_loop);
    ShowAndPaint(d);
    d.Enable(1167, true);
    m_loop.OnCommand(d, 1167);
    EXPECT_TRUE(d.m_3X.m_bSaveStartStop);
    EXPECT_FALSE(d.Control(1167)->isEnabled());
}

TEST_F(LoopTest, SaveStartStopElsewhereNeedsTheWarningsSave)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    ShowAndPaint(d);
    d.Enable(1167, true);
    bool asked = false;
    WhenModal([&](QWidget* w) {
        asked = w != nullptr;
        if (w)
            static_cast<QDialog*>(w)->reject();
    });
    m_loop.OnCommand(d, 1167);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(d.m_3X.m_bSaveStartStop);
    EXPECT_TRUE(d.Control(1167)->isEnabled());
}

TEST_F(LoopTest, CameraToolButtonsOpenTheToolInTheirModes)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
    ShowAndPaint(d);
    std::vector<int> modes;
    m_loop.m_runTool = [&](COscilloscope_Dialog& dialog, CameraToolRunRecord& record) {
        EXPECT_EQ(record.analysis, &dialog.m_3X);
        EXPECT_EQ(record.scan, &dialog.m_ContScan);
        modes.push_back(record.mode);
        return 0;
    };
    for (int id : {1160, 1166, 1168, 1171, 1161, 1164})
        m_loop.OnCommand(d, id);
    EXPECT_EQ(modes, (std::vector<int>{0, 2, 5, 6, 9, 10}));
}

TEST_F(LoopTest, VerticalAlignmentFlagsAndTheReturnToNormal)
{
    struct Case {
        bool standalone;
        bool ignore;
        bool started;
        bool stable;
        bool testing;
        bool backToNormal;
    };
    const Case cases[] = {{true, false, false, false, true, false},
                          {true, true, false, false, false, false},
                          {false, false, true, false, false, true},
                          {false, false, true, true, false, false}};
    for (const Case& c : cases) {
        COscilloscope_Dialog d(&m_s, m_loop);
        d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
        ShowAndPaint(d);
        m_settings.StandaloneRun = c.standalone;
        m_settings.IgnoreWarnings = c.ignore;
        d.m_bVerticalAlignmentStarted = c.started;
        d.m_3X.m_bStable = c.stable;
        d.Check(1103, false);
        d.Check(1105, true);
        m_loop.m_runTool = [](COscilloscope_Dialog&, CameraToolRunRecord&) { return 0; };
        m_loop.OnCommand(d, 1171);
        EXPECT_EQ(m_loop.m_bToolCameraTesting, c.testing);
        EXPECT_EQ(m_loop.m_bToolCloseWhenAligned, c.started);
        EXPECT_EQ(d.IsChecked(1103), c.backToNormal);
        EXPECT_EQ(d.IsChecked(1105), !c.backToNormal);
        EXPECT_FALSE(d.m_bVerticalAlignmentStarted);
    }
}

TEST_F(LoopTest, AutomaticVerticalAlignmentWithAFloatingOapNotSettled)
{
    Page(0xC1, 128) = 28;  // camera adjust mode
    m_s.ClearInquiryPages();
    struct Case {
        bool floating;
        bool stable;
        int disable;  // DisableAutoRequestOapPositioning
        bool opened;
    };
    const Case cases[] = {{true, false, 0, true}, {true, true, 0, false}, {true, false, 1, false},
                          {false, false, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.floating << c.stable << c.disable);
        COscilloscopeScanLoop::ResetProcessFlagsForTesting();
        ResetOapProcessState();
        m_settings.DisableAutoRequestOapPositioning = c.disable;
        COscilloscope_Dialog d(&m_s, m_loop);
        std::vector<int> modes, beforeStop;
        bool startedInTool = false;
        m_loop.m_runTool = [&](COscilloscope_Dialog& dialog, CameraToolRunRecord& record) {
            modes.push_back(record.mode);
            startedInTool = dialog.m_bVerticalAlignmentStarted && m_loop.m_bToolCloseWhenAligned;
            return 0;
        };
        Run(d, [&](int n) {
            if (n == 0) {
                d.m_3X.m_bUseFloatingOap = c.floating;
                d.m_3X.m_bStable = c.stable;
                d.Check(1103, false);
                d.Check(1108, true);
                d.OnCommand(1108);
                EXPECT_TRUE(d.m_bCameraAdjustView);
            }
            // The analysis finds no OAP on the flat picture: after a few
            // pictures it counts a settled one as moved. Held settled here.
            if (c.stable)
                StabilityFailureCounter() = 0;
            if (n == 3)
                beforeStop = modes;
            return n < 4;
        });
        if (c.opened) {
            // Opened once, as "Vertical camera alignment" with the close
            // flag; the OAP did not settle, so the view is back to "&Normal"
            // and the analysis does not open it again until the stop's
            // countdown analyses the last pictures.
            EXPECT_EQ(beforeStop, std::vector<int>{6});
            EXPECT_TRUE(startedInTool);
            EXPECT_TRUE(d.IsChecked(1103));
            EXPECT_FALSE(d.m_bCameraAdjustView);
        } else {
            EXPECT_TRUE(modes.empty());
            EXPECT_TRUE(d.m_bCameraAdjustView);
        }
        EXPECT_FALSE(d.m_bVerticalAlignmentStarted);
        EXPECT_TRUE(d.isVisible());
    }
}

TEST_F(LoopTest, StandaloneRunClicksTheAlignmentOncePerProcess)
{
    m_settings.StandaloneRun = true;
    int tools = 0;
    m_loop.m_runTool = [&](COscilloscope_Dialog&, CameraToolRunRecord&) {
        ++tools;
        return 0;
    };
    for (int run = 0; run < 2; ++run) {
        COscilloscope_Dialog d(&m_s, m_loop);
        Run(d, [](int n) { return n < 3; });
        EXPECT_FALSE(d.isVisible());  // the later passes leave
    }
    EXPECT_EQ(tools, 1);
}

TEST_F(LoopTest, A2PositionsMoveAndWait)
{
    struct Case {
        int id;
        int position;
    };
    for (const Case& c : {Case{1121, 2400}, Case{1114, 6000}}) {
        SCOPED_TRACE(c.id);
        m_scanner.commands.clear();
        COscilloscope_Dialog d(&m_s, m_loop);
        d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
        m_loop.m_onPass = [](COscilloscope_Dialog& dialog) { dialog.m_bStopRequested = true; };
        ShowAndPaint(d);
        m_loop.OnCommand(d, c.id);
        // The move, then the paper the loop's stop loads again.
        const auto moves = m_scanner.Of("objpos");
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_EQ(moves[0].a, 2);
        EXPECT_EQ(moves[0].b, c.position);
        EXPECT_EQ(moves[1].a, 1);
        EXPECT_TRUE(d.Control(2)->isEnabled());
    }
}

TEST_F(LoopTest, AMoveRefusedWith3A80GoesToZeroAndOnceMoreToTheTarget)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    m_loop.m_onPass = [](COscilloscope_Dialog& dialog) { dialog.m_bStopRequested = true; };
    ShowAndPaint(d);
    m_scanner.objectPositionResult = 2;
    m_scanner.lastAsc = 14976;
    m_scanner.commands.clear();
    d.m_iTargetPosition = 2400;
    m_loop.MoveAndWait(d);
    std::vector<std::pair<int, int>> moves;
    for (const auto& c : m_scanner.Of("objpos"))
        moves.emplace_back(c.a, c.b);
    // The second refusal is not retried; the loop the move went on with
    // loads the paper again when it stops.
    EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{2, 2400}, {1, 0}, {2, 2400}, {1, 0}}));
    EXPECT_FALSE(COscilloscopeScanLoop::MoveRetrying());
}

TEST_F(LoopTest, DpiChangeWhileScanningScansOnAtTheNewResolution)
{
    SetTwoDpiModes();
    COscilloscope_Dialog d(&m_s, m_loop);
    bool changed = false;
    int after = 0;
    Run(d, [&](int) {
        if (!changed) {
            changed = true;
            m_loop.OnCommand(d, d.m_iDpiMode == 300 ? 1004 : 1002);
            EXPECT_TRUE(d.m_bStopRequested);
            return true;
        }
        return ++after < 2;
    });
    EXPECT_EQ(m_loop.m_iRuns, 2);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_GE(after, 2);
    EXPECT_EQ(d.m_ContScan.m_Pic.m_iResolution, d.m_iDpiMode);
}

// ---- Close ----

TEST_F(LoopTest, EnterClosesWithoutTheChecksAndWithoutRestoring)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    ShowAndPaint(d);
    d.OnOK();
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(m_prompt.Asked().empty());
    EXPECT_FALSE(m_s.m_bOscilloscopeClosed);
}

TEST_F(LoopTest, ExitWhileScanningRunsTheChecksTwiceAndClosesTheScanner)
{
    ASSERT_TRUE(qln::task::EnsureFactoryStationSwitch());
    m_settings.IgnoreWarnings = true;
    COscilloscope_Dialog d(&m_s, m_loop);
    bool exited = false;
    Run(d, [&](int) {
        if (!exited) {
            exited = true;
            m_scanner.commands.clear();
            m_loop.OnCancel(d);
            EXPECT_TRUE(d.m_bExitPending);
            EXPECT_TRUE(d.isVisible());
        }
        return true;
    });
    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(m_prompt.Asked().empty());
    // The vertical alignment was not done: 1184, asked of nobody.
    EXPECT_EQ(static_cast<uint32_t>(d.m_iResultCode), 0x823704A0u);
    EXPECT_TRUE(m_s.m_bOscilloscopeClosed);
    bool maskOn = false;
    for (const auto& c : m_scanner.Of("send"))
        if (c.a == 131 && c.b == 4 && c.data == qlntest::Bytes{1})
            maskOn = true;
    EXPECT_TRUE(maskOn);
    EXPECT_TRUE(d.m_bAbort);
}

// A question that waits in an event loop of its own, as the message box does.
class PumpingPrompt : public qln::op::OperatorPrompt {
public:
    explicit PumpingPrompt(qln::op::Answer answer) : m_answer(answer) {}
    qln::op::Answer Ask(const qln::op::Prompt& prompt) override
    {
        asked.push_back(prompt.text);
        QTest::qWait(300);
        return m_answer;
    }
    std::vector<std::string> asked;

private:
    qln::op::Answer m_answer;
};

// Exit pressed before the start tick came: the close's question must not let
// the tick start the correction and the scan loop inside it; an operator who
// stays gets the tick again.
TEST_F(LoopTest, ExitBeforeTheStartTickAsksWithoutScanningInsideTheQuestion)
{
    ASSERT_TRUE(qln::task::EnsureFactoryStationSwitch());
    for (const auto answer : {qln::op::Answer::No, qln::op::Answer::Yes}) {
        SCOPED_TRACE(answer == qln::op::Answer::No ? "stays" : "leaves");
        PumpingPrompt prompt(answer);
        qln::op::OperatorPrompt* previous = qln::op::SetOperatorPrompt(&prompt);
        COscilloscope_Dialog d(&m_s, m_loop);
        d.show();
        ASSERT_TRUE(d.m_pStartTimer->isActive());
        m_scanner.commands.clear();
        m_loop.OnCancel(d);
        qln::op::SetOperatorPrompt(previous);
        ASSERT_EQ(prompt.asked.size(), 1u);
        EXPECT_NE(prompt.asked[0].find("Camera adjustment has not been checked."), std::string::npos);
        EXPECT_FALSE(d.m_bLoopActive);
        EXPECT_TRUE(m_scanner.Of("setwindow").empty());
        EXPECT_TRUE(m_scanner.Of("scan").empty());
        if (answer == qln::op::Answer::No) {
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(d.m_pStartTimer->isActive());
            d.m_pStartTimer->stop();
            d.OnOK();
        } else {
            EXPECT_FALSE(d.isVisible());
        }
    }
}

// The close on a scanner that keeps its camera windows in software (page 193
// byte 124 bit 0): the lost-pixel mask on, the camera start/stop windows and
// stitch values the analysis read when it started written back unless this
// run saved start/stop values, and the paper refed after them.
TEST_F(LoopTest, TheCloseRefeedsThePaperAndRestoresStartStopNotSaved)
{
    Page(0xC1, 128) = 28;  // camera adjust mode
    Page(0xC1, 124) |= 1;
    const int starts[4] = {40, 52, 61, 70}, stops[4] = {3300, 3290, 3310, 3280};
    qlntest::Bytes ranges, restored;
    for (int c = 0; c < 4; ++c) {
        for (int v : {starts[c], stops[c]}) {
            ranges.push_back(static_cast<uint8_t>(v >> 8));
            ranges.push_back(static_cast<uint8_t>(v & 0xFF));
        }
        for (int v : {starts[c], stops[c]}) {
            restored.push_back(static_cast<uint8_t>(v >> 8));
            restored.push_back(static_cast<uint8_t>(v & 0xFF));
            restored.push_back(1);
        }
    }
    m_settings.IgnoreWarnings = true;
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved);
        m_s.ClearInquiryPages();
        m_scanner.buffers[146] = ranges;
        m_scanner.buffers[1] = {3, 0xFE, 2, 1, 0, 0, 0};
        COscilloscope_Dialog d(&m_s, m_loop);
        Run(d, [&](int n) {
            if (n == 0) {
                d.Check(1103, false);
                d.Check(1108, true);
                d.OnCommand(1108);
            }
            if (n == 2) {
                // The windows the run moved the cameras to stay only when saved.
                EXPECT_NE(d.m_3X.m_ptrLayout, nullptr);
                d.m_3X.m_bStartStopSaved[0] = saved;
                m_scanner.commands.clear();
                m_loop.OnCancel(d);
            }
            return true;
        });
        EXPECT_FALSE(d.isVisible());
        std::vector<qlntest::Command> windows, stitch;
        for (const auto& c : m_scanner.Of("writebuffer")) {
            if (c.b == 146)
                windows.push_back(c);
            if (c.b == 1)
                stitch.push_back(c);
        }
        if (saved) {
            EXPECT_TRUE(windows.empty());
            EXPECT_TRUE(stitch.empty());
        } else {
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_EQ(windows[0].data, restored);
            EXPECT_FALSE(stitch.empty());
        }
        // Mask on, then the paper refed (STATUS qualifier 3, no data) last of
        // the sends.
        const auto sends = m_scanner.Of("send");
        size_t mask = sends.size(), refeed = sends.size();
        for (size_t i = 0; i < sends.size(); ++i) {
            if (sends[i].a == 131 && sends[i].b == 4 && sends[i].data == qlntest::Bytes{1})
                mask = i;
            if (sends[i].a == 128 && sends[i].b == 3 && sends[i].data.empty())
                refeed = i;
        }
        ASSERT_LT(mask, sends.size());
        ASSERT_LT(refeed, sends.size());
        EXPECT_LT(mask, refeed);
        EXPECT_TRUE(m_s.m_bOscilloscopeClosed);
        m_s.m_bOscilloscopeClosed = false;
    }
}

// Without a settings record the loop measures against the limits 10.0 and
// 20.0, copies into no results record at Exit and leaves no service report.
TEST_F(LoopTest, WithoutASettingsRecordTheDefaultLimitsServe)
{
    Page(0xC1, 128) = 28;
    m_s.ClearInquiryPages();
    for (int i = 0; i < 4; ++i)
        m_prompt.Push(qln::op::Answer::Yes);
    m_settings.Results.m_iCameraCount = -7;
    m_bAttachSettings = false;
    {
        COscilloscope_Dialog d(&m_s, m_loop);
        bool exited = false;
        Run(d, [&](int n) {
            if (n == 0) {
                d.Check(1103, false);
                d.Check(1108, true);
                d.OnCommand(1108);
            }
            if (n == 2) {
                // No camera found on the flat picture: the selected one's
                // control shows nothing measured against the default limits.
                EXPECT_DOUBLE_EQ(d.m_pWidthCentre->m_dWidthWindow, 10.0);
                EXPECT_DOUBLE_EQ(d.m_pWidthCentre->m_dCentreWindow, 20.0);
                EXPECT_FALSE(d.m_pWidthCentre->m_bWidthValid);
                exited = true;
                m_loop.OnCancel(d);
            }
            return true;
        });
        EXPECT_TRUE(exited);
        EXPECT_FALSE(d.isVisible());
        // The cameras were not measured: the code still says so.
        EXPECT_EQ(static_cast<uint32_t>(d.m_iResultCode), 0x8237049Eu);
    }
    EXPECT_EQ(m_settings.Results.m_iCameraCount, -7);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir))
        EXPECT_NE(entry.path().filename(), "service.ini") << entry.path();
}

TEST_F(LoopTest, ANoKeepsTheDialogScanning)
{
    ASSERT_TRUE(qln::task::EnsureFactoryStationSwitch());
    m_prompt.Push(qln::op::Answer::No);
    COscilloscope_Dialog d(&m_s, m_loop);
    bool asked = false;
    int after = 0;
    Run(d, [&](int) {
        if (!asked) {
            asked = true;
            m_loop.OnCancel(d);
            EXPECT_FALSE(d.m_bExitPending);
            return true;
        }
        return ++after < 3;
    });
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text, "Warning!\nVertical camera alignment has not been done.\nAre you sure you wish to exit?");
    EXPECT_GE(after, 3);
    EXPECT_TRUE(d.isVisible());
}

// The close checks' questions as the person at a factory station meets
// them: the dialog's Exit button, the Qt prompt's message box and its
// buttons pressed. No keeps the dialog scanning with nothing closed; Yes
// leaves, the dialog closes and its result code says what was skipped. The
// loop's own second call of the close (once it stopped for the exit) asks
// nothing more.
TEST_F(LoopTest, TheCloseQuestionsAnsweredThroughTheirBoxes)
{
    ASSERT_TRUE(qln::task::EnsureFactoryStationSwitch());
    qln::op::QtOperatorPrompt qtPrompt;
    const qln::op::ScopedOperatorPrompt scope(qtPrompt);
    struct Case {
        bool alignmentDone;
        const char* question;
        QlnResult code;  // the result code after a Yes
    };
    const Case cases[] = {
        {false, "Warning!\nVertical camera alignment has not been done.\nAre you sure you wish to exit?",
         qln::optotune::VerticalAlignmentFailedCode()},
        {true, "Warning!\nCamera adjustment has not been checked.\nAre you sure you wish to exit?", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        for (int camera = 0; camera < 4; ++camera)
            m_settings.Results.m_bOapAlignmentDone[camera] = c.alignmentDone;
        qlntest::MessageBoxAnswerer person({QMessageBox::No, QMessageBox::Yes});
        COscilloscope_Dialog d(&m_s, m_loop);
        d.m_iResultCode = 0;
        auto* exitButton = qobject_cast<QAbstractButton*>(d.Control(2));
        ASSERT_NE(exitButton, nullptr);
        int exits = 0;
        int passesAfterNo = 0;
        bool visibleAfterNo = false;
        Run(d, [&](int n) {
            if (exits == 1) {
                visibleAfterNo = d.isVisible() && !d.m_bExitPending;
                ++passesAfterNo;
            }
            if (n >= 2 && (exits == 0 || passesAfterNo >= 3) && exits < 2 &&
                !qlntest::MessageBoxAnswerer::BoxOpen()) {
                ++exits;
                exitButton->click();
            }
            return n < 200;
        });
        ASSERT_EQ(person.Boxes().size(), 2u);
        for (const auto& box : person.Boxes()) {
            EXPECT_EQ(box.caption, "Software Oscilloscope");
            EXPECT_EQ(box.text, c.question);
        }
        EXPECT_EQ(exits, 2);
        EXPECT_GE(passesAfterNo, 3);
        EXPECT_TRUE(visibleAfterNo);
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(m_s.m_bOscilloscopeClosed);
        m_s.m_bOscilloscopeClosed = false;
        EXPECT_EQ(static_cast<QlnResult>(d.m_iResultCode), c.code);
    }
}

TEST_F(LoopTest, OutsideAFactoryStationLeavingAsksNothing)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    d.m_3X.m_ptrSettingsCameraAdjustment = &m_settings;
    ShowAndPaint(d);
    m_loop.OnCancel(d);
    EXPECT_TRUE(m_prompt.Asked().empty());
    EXPECT_FALSE(d.isVisible());
    std::ifstream ini(m_program + "/Kaldor6.ini");
    std::stringstream text;
    text << ini.rdbuf();
    EXPECT_NE(text.str().find("LPF_Show_Mode="), std::string::npos);
}

TEST_F(LoopTest, ExitIsRefusedWhileItIsDisabled)
{
    COscilloscope_Dialog d(&m_s, m_loop);
    ShowAndPaint(d);
    d.Enable(2, false);
    m_loop.OnCancel(d);
    EXPECT_TRUE(d.isVisible());
    d.Enable(2, true);
    m_loop.OnCancel(d);
    EXPECT_FALSE(d.isVisible());
}

TEST_F(LoopTest, TheServiceReportIsWrittenWhenTheDialogGoes)
{
    const std::string prefix = m_dir + "/run_";
    {
        COscilloscope_Dialog d(&m_s, m_loop);
        d.m_pOwnSettings = std::make_unique<qln::worker::CameraAdjustmentParamRecord>();
        d.m_pOwnSettings->OutputFolder = prefix;
        d.m_pOwnSettings->Results.m_iCameraCount = 2;
    }
    std::ifstream in(prefix + "service.ini");
    ASSERT_TRUE(in.good());
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const size_t program = s.find("[ProgramInfo]");
    const size_t scanner = s.find("[Scanner]");
    const size_t alignment = s.find("[VerticalCameraAlignment]");
    ASSERT_NE(program, std::string::npos);
    EXPECT_LT(program, scanner);
    EXPECT_LT(scanner, alignment);
    EXPECT_NE(s.find(" (64 bit)"), std::string::npos);
    EXPECT_NE(s.find("CameraOapAlignment_Camera_B"), std::string::npos);
    // Without a record of its own the dialog writes none.
    std::filesystem::remove(prefix + "service.ini");
    { COscilloscope_Dialog d(&m_s, m_loop); }
    EXPECT_FALSE(std::filesystem::exists(prefix + "service.ini"));
}

}  // namespace
}  // namespace osctest
