// Background capture and correction, the result files, the camera-adjustment
// log, replay of a recording (checked header, every line in order, wrapping)
// and stitch-area marking.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "WorkerRig.h"

namespace {
using namespace lensguide;
using workertest::WorkerTest;
namespace fs = std::filesystem;

class RecordingsTest : public WorkerTest {
protected:
    void Capture(int lines)
    {
        for (int i = 0; i < lines; ++i)
            m_worker.CaptureBackground();
    }
    std::string Read(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A recording of `lines` lines made through logging: line i holds i
    // (the first is the one written with the header).
    fs::path MakeLog(int lines, bool rgb)
    {
        MakeLine({60, 40}, rgb, 0);
        m_worker.SetLogScanLength(lines);
        m_worker.m_bSilent.store(true);
        m_worker.m_bLogging.store(true);
        for (int i = 0; i < lines; ++i) {
            Paint(0, 100, static_cast<uint8_t>(i));
            m_worker.LogLine();
        }
        std::string path;
        EXPECT_TRUE(CContScan::LogFilePath(path));
        return path;
    }
};

TEST_F(RecordingsTest, TheBackgroundBringsEveryPixelTo214AboveBlack)
{
    MakeLine({60, 40}, true, 114);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k)
            m_data.m_CameraData[c].m_iBlackLevel[0][k] = 14;
    m_worker.m_iMode.store(WORKER_MODE_BACKGROUND);
    Capture(19);
    EXPECT_EQ(m_worker.m_iMode.load(), WORKER_MODE_BACKGROUND);
    Capture(1);
    EXPECT_EQ(m_worker.m_iMode.load(), WORKER_MODE_FOCUS);
    EXPECT_EQ(m_worker.m_iBackgroundCount, 21);
    ASSERT_EQ(m_worker.m_iBackgroundLength, 300);
    EXPECT_NEAR(m_worker.m_ptrBackground[0], 2.14, 1e-12);
    EXPECT_NEAR(m_worker.m_ptrBackground[299], 2.14, 1e-12);

    // A later line of 64 becomes int((64 - 14) * 2.14) = 107 in the plane
    // of the scan colour and in the interleaved line.
    MakeLine({60, 40}, true, 64);
    m_worker.m_bUseBackground.store(true);
    m_worker.CorrectWithBackground();
    EXPECT_EQ(m_scan.m_pGreen[10], 107);
    EXPECT_EQ(m_scan.m_pRed[10], 64);  // not the scan colour
    EXPECT_EQ(m_scan.m_Pic.m_Buffer[0], 107);
    EXPECT_EQ(m_scan.m_Pic.m_Buffer[299], 107);

    // The result files: one text line per pixel, the levels above black.
    const std::string xls = Read(CCameraAdjustment_Thread::DataFilePath("_Adjust.xls"));
    EXPECT_EQ(std::count(xls.begin(), xls.end(), '\n'), 100);
    EXPECT_EQ(xls.substr(0, 21), "2.1400\t2.1400\t2.1400\t");
    const std::string con = Read(CCameraAdjustment_Thread::DataFilePath("Lensguide_Adjust_LPF.con"));
    ASSERT_GT(con.size(), 100u);
    EXPECT_EQ(static_cast<uint8_t>(con.back()), 100);  // 214 / 2.14

    // The next mode-6 pass starts a new capture from zero.
    m_worker.m_iMode.store(WORKER_MODE_BACKGROUND);
    Capture(1);
    EXPECT_EQ(m_worker.m_iBackgroundCount, 1);
    EXPECT_EQ(m_worker.m_iMode.load(), WORKER_MODE_BACKGROUND);
}

TEST_F(RecordingsTest, AResultFileThatCannotBeWrittenIsLoggedAndTheCaptureStillCounts)
{
    // A directory in each result file's place: neither can be opened for
    // writing, whoever runs the test.
    const fs::path xls = CCameraAdjustment_Thread::DataFilePath("_Adjust.xls");
    const fs::path con = CCameraAdjustment_Thread::DataFilePath("Lensguide_Adjust_LPF.con");
    fs::remove_all(xls);
    fs::remove_all(con);
    ASSERT_TRUE(fs::create_directories(xls / "taken"));
    ASSERT_TRUE(fs::create_directories(con / "taken"));

    MakeLine({60, 40}, true, 114);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 3; ++k)
            m_data.m_CameraData[c].m_iBlackLevel[0][k] = 14;
    m_worker.m_iMode.store(WORKER_MODE_BACKGROUND);
    Capture(20);
    EXPECT_EQ(m_worker.m_iMode.load(), WORKER_MODE_FOCUS);
    EXPECT_TRUE(Logged("Cannot write " + xls.string()));
    EXPECT_TRUE(Logged("Cannot write " + con.string()));
    EXPECT_TRUE(fs::is_directory(xls / "taken"));

    // The capture is kept and corrects the next line all the same.
    MakeLine({60, 40}, true, 64);
    m_worker.m_bUseBackground.store(true);
    m_worker.CorrectWithBackground();
    EXPECT_EQ(m_scan.m_pGreen[10], 107);
    // The picture's own line is back after the data file was tried.
    EXPECT_EQ(m_scan.m_Pic.m_iLength, 300);

    fs::remove_all(xls);
    fs::remove_all(con);
}

TEST_F(RecordingsTest, ALineOfAnotherWidthIsNotCorrected)
{
    MakeLine({60, 40}, true, 114);
    Capture(20);
    MakeLine({80, 40}, true, 64);
    m_worker.CorrectWithBackground();
    EXPECT_EQ(m_scan.m_pGreen[10], 64);
    EXPECT_EQ(m_scan.m_Pic.m_Buffer[359], 64);
    EXPECT_TRUE(Logged("Background correction off"));
    // A new capture for the new width switches it on again.
    MakeLine({80, 40}, true, 107);
    Capture(20);
    MakeLine({80, 40}, true, 64);
    m_worker.CorrectWithBackground();
    EXPECT_EQ(m_scan.m_pGreen[10], 128);  // 64 * 214 / 107
}

TEST_F(RecordingsTest, ABackgroundPixelWithoutLightGetsNoFactor)
{
    MakeLine({60, 40}, false, 0);
    Paint(50, 100, 14);
    for (int k = 0; k < 3; ++k)
        m_data.m_CameraData[1].m_iBlackLevel[0][k] = 14;
    Capture(20);
    EXPECT_EQ(m_worker.m_ptrBackground[0], 0.0);    // no light
    EXPECT_EQ(m_worker.m_ptrBackground[70], 0.0);   // mean 14 at black 14
    EXPECT_GT(m_worker.m_ptrBackground[55], 0.0);   // camera A: black 0
}

TEST_F(RecordingsTest, ALogHoldsOneLineLessThanItsLengthAndRingsAtBothEnds)
{
    struct Case {
        bool silent;
        size_t beeps;
    } cases[] = {{false, 3}, {true, 0}};
    for (const Case& c : cases) {
        qln::op::ScriptedPrompt prompt;
        qln::op::ScopedOperatorPrompt scope(prompt);
        MakeLine({60, 40}, false, 7);
        m_worker.SetLogScanLength(20);
        m_worker.m_bSilent.store(c.silent);
        m_worker.m_bLogging.store(true);
        for (int i = 0; i < 25 && m_worker.m_bLogging.load(); ++i)
            m_worker.LogLine();
        EXPECT_FALSE(m_worker.m_bLogging.load());
        EXPECT_FALSE(m_worker.m_bSilent.load());
        EXPECT_EQ(prompt.Beeps().size(), c.beeps) << c.silent;
        std::string path;
        ASSERT_TRUE(CContScan::LogFilePath(path));
        CReplayRecording recording;
        ASSERT_TRUE(recording.Open(path)) << recording.Error();
        // 19 lines appended after the header, which the data-file writer
        // writes with the line of the first pass.
        EXPECT_EQ(recording.LineCount(), 20);
        EXPECT_EQ(recording.BytesPerLine(), 100);
    }
}

TEST_F(RecordingsTest, ReplayPlaysEveryLineInOrderAndWraps)
{
    for (int lines : {20, 5}) {
        SCOPED_TRACE(lines);
        const fs::path log = MakeLog(lines, true);
        fs::copy_file(log, CCameraAdjustment_Thread::ReplayFilePath(), fs::copy_options::overwrite_existing);
        CCameraAdjustment_Thread worker;
        worker.m_ptrCACA = &m_data;
        worker.m_ptrContScan = &m_scan;
        worker.m_bReplay.store(true);
        std::vector<int> seen;
        for (int pass = 0; pass < lines + 3; ++pass) {
            ASSERT_TRUE(worker.ReplayLine());
            seen.push_back(m_scan.m_pGreen[0]);
            // The window's status text in replay: line index / lines.
            EXPECT_EQ(worker.MakeWindowFeed().status,
                      std::to_string(pass % lines) + " / " + std::to_string(lines));
            EXPECT_EQ(m_scan.m_Pic.m_iWidth, 100);
            EXPECT_TRUE(m_scan.m_Pic.IsRGB());
        }
        for (int pass = 0; pass < lines + 3; ++pass)
            EXPECT_EQ(seen[static_cast<size_t>(pass)], pass % lines) << pass;
        EXPECT_EQ(worker.GetLogScanLength(), lines);
    }
}

TEST_F(RecordingsTest, ReplayRefusesABrokenRecording)
{
    const fs::path log = MakeLog(5, false);
    const std::string good = Read(log);
    const std::string replay = CCameraAdjustment_Thread::ReplayFilePath();
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no pixels", std::regex_replace(good, std::regex("Camera([A-H])Pix=\\s*\\d+"), "Camera$1Pix=0")},
        {"data pointer past the end", std::regex_replace(good, std::regex("DataPointer=\\s*\\d+"), "DataPointer=0000999999")},
        {"truncated inside the first line", good.substr(0, good.size() - 5 * 100 + 10)},
        {"header only", good.substr(0, good.size() - 5 * 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(replay, std::ios::binary) << c.text;
        CCameraAdjustment_Thread worker;
        worker.m_ptrContScan = &m_scan;
        worker.m_bReplay.store(true);
        EXPECT_FALSE(worker.ReplayLine()) << worker.m_Replay.LineCount() << " " << worker.m_Replay.BytesPerLine();
        EXPECT_TRUE(Logged("Replay: "));
    }
    fs::remove(replay);
    CCameraAdjustment_Thread worker;
    worker.m_ptrContScan = &m_scan;
    EXPECT_FALSE(worker.ReplayLine());  // missing
}

TEST_F(RecordingsTest, StitchAreasAreMarkedInsideEachCamera)
{
    MakeLine({254, 254}, false, 0);  // 100 dpi: 2.54 mm is 10 pixels
    m_data.m_iCountEndCameraWhiteLines = 1;
    m_data.m_dEndCameraWhiteStart[0] = 2.54;
    m_data.m_dEndCameraWhiteEnd[0] = 5.08;
    m_data.m_iCountNotEndCameraWhiteLines = 1;
    m_data.m_dNotEndCameraWhiteStart[0] = 0.0;
    m_data.m_dNotEndCameraWhiteEnd[0] = 2.54;
    m_data.m_CameraData[0].m_iLeftInnerEdge = 100;
    m_data.m_CameraData[0].m_iRightInnerEdge = 150;
    m_data.m_CameraData[1].m_iLeftInnerEdge = 260;  // its left range runs out of the camera
    m_data.m_CameraData[1].m_iRightInnerEdge = 400;
    m_worker.MarkStitchAreas();
    std::vector<int> marked;
    for (int m = 0; m < m_scan.m_iMarkerLength; ++m)
        if (m_scan.m_bufferMarker[m] == 1)
            marked.push_back(m);
    std::vector<int> expected;
    for (int m = 80; m <= 90; ++m)  // camera A left, outer: 100 - 20 .. 100 - 10
        expected.push_back(m);
    for (int m = 150; m <= 160; ++m)  // camera A right, inner: 150 .. 150 + 10
        expected.push_back(m);
    for (int m = 255; m <= 260; ++m)  // camera B left, inner: 250 .. 260 inside 254 < m
        expected.push_back(m);
    for (int m = 410; m <= 420; ++m)  // camera B right, outer
        expected.push_back(m);
    EXPECT_EQ(marked, expected);
}

}  // namespace
