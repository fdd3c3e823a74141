// The focus test on lines the tests build: window levels, the camera and
// transition values and their histories, the limits from the factory test
// ini, the report text and lines that do not fit the cameras.
#include "camera/FocusTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "CameraLines.h"
#include "ScriptedScanner.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace {
namespace fs = std::filesystem;
using cameratest::LayOut;
using cameratest::Pattern;

// Pattern index of the first peak a window of camera 0 takes (pixel 80).
constexpr int kFirstWindowPeak = 20;
// Position of peak k within its window, 0 to 29. Adding 30 and taking the remainder again is
// needed below k = 20, where C++ yields a negative remainder: k = 0 gives -20 and then 10. k = 20
// gives 0, k = 49 gives 29 and k = 50 begins the next window at 0.
int InWindow(int k) { return ((k - kFirstWindowPeak) % 30 + 30) % 30; }

// Holds a scan of two 1000-pixel cameras whose green buffer the tests draw on, and a temporary
// program folder for the factory test ini. Each test builds its own CFocusTest, so no averages
// carry over from one test to the next.
class FocusTestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder must exist before WriteFactoryIni runs, because an ofstream creates a file
        // but not its directory.
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string());
        LayOut(m_scan, {1000, 1000});
    }
    // The program folder is set through a free function, so the setting would outlast this fixture
    // if it were not reset here.
    void TearDown() override { SetProgramFolderForTesting(""); }

    // Fetches the pointer at each call instead of keeping it, so it still fits after a test has
    // called AllocateLineBuffers.
    uint8_t* Line() { return m_scan.m_pGreen.get(); }
    // Camera 0 at amplitude a0; camera 1 at a1 for its first four windows, a2 after.
    void TwoCameras(int a0, int a1, int a2)
    {
        Pattern(Line(), 0, 1000, [&](int) { return 50 + a0; }, [](int) { return 50; });
        // The windows skip 20 peaks and take 30 each, so the first four cover peaks 20 to 139. The
        // fifth starts at peak 140, pixel 1560, and is the first with amplitude a2.
        Pattern(Line(), 1000, 2000, [&](int k) { return 50 + (k < 140 ? a1 : a2); }, [](int) { return 50; });
    }
    void WriteFactoryIni(const std::string& text)
    {
        // Binary mode keeps the \r\n of the test texts as written. The temporary stream closes at
        // the end of the statement, so the file is complete before a CFocusTest reads it.
        std::ofstream(m_program / kFactoryTestIniName, std::ios::binary) << text;
    }

    // Must stay ahead of m_program: members are initialised in declaration order, and m_program's
    // path is built from m_root.
    plat::testing::TempRoot m_root;
    plat::testing::NotifyRecorder m_notices;
    fs::path m_program = fs::path(m_root.path()) / "prog";
    CContScan m_scan{nullptr};
};

// Peaks in a window run from 200 to 229, so the 10th largest is 220 and the 8th is 222. Valleys
// run from 10 to 39: the 10th smallest is 19, or 24 once the first five are 0 and no longer count,
// and the 8th is then 22. With 25 zeros only 35 to 39 remain, fewer than K, and the valley becomes
// 0.
TEST_F(FocusTestTest, AWindowTakesTheKthLargestPeakAndTheKthSmallestValleyAboveZero)
{
    struct Case {
        const char* what;
        bool alt;
        int zeroValleys;  // valleys of value 0 at the window's start
        int peak, valley;
    } const cases[] = {
        {"N 30, K 10", false, 5, 220, 24},
        {"N 30, K 10, no zero valleys", false, 0, 220, 19},
        {"fewer than K valleys above 0", false, 25, 220, 0},
        {"alternative settings: K 8", true, 5, 222, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pattern(Line(), 0, 1000, [](int k) { return 200 + InWindow(k); },
                [&](int k) { return InWindow(k) < c.zeroValleys ? 0 : 10 + InWindow(k); });
        // Camera 1 needs a measurable pattern too, since Calculate fails as soon as a usable
        // camera yields no window.
        Pattern(Line(), 1000, 2000, [](int) { return 150; }, [](int) { return 50; });
        CFocusTest focus(nullptr, &m_scan);
        // The alternative settings lower K to 8 and leave N at 30, so the windows keep their
        // places and only the picked values move. They have to be chosen before Calculate.
        if (c.alt) {
            EXPECT_TRUE(focus.SetAltSettings());
            EXPECT_EQ(focus.m_iPeakCount, 30);
            EXPECT_EQ(focus.m_iPickCount, 8);
            EXPECT_TRUE(focus.m_bAltSettings);
        }
        ASSERT_TRUE(focus.Calculate());
        ASSERT_FALSE(focus.m_PeakLists[0].empty());
        EXPECT_EQ(focus.m_PeakLists[0][0], c.peak);
        EXPECT_EQ(focus.m_ValleyLists[0][0], c.valley);
        EXPECT_EQ(focus.m_AmplitudeLists[0][0], c.peak - c.valley);
        // An amplitude of 190 counts as 1. The value is not capped there: 220 - 24 = 196 gives 196
        // / 190, about 1.03.
        EXPECT_DOUBLE_EQ(focus.m_NormalisedLists[0][0], (c.peak - c.valley) / 190.0);
        // Seven windows of 30 peaks fit between the wires of camera 0.
        EXPECT_EQ(focus.m_PeakLists[0].size(), 7U);
    }
}

TEST_F(FocusTestTest, WindowAmplitudesAndTheFocusCurveCoverTheirWindows)
{
    // The curve is the amplitude scaled so that 190 becomes 200, rounded to the nearest integer:
    // 100 gives 105.3 and so 105, while 205 gives 215.8 and so 216, which plain truncation would
    // make 215.
    struct Case {
        int amplitude, curve, curveByte;
    } const cases[] = {{100, 105, 105}, {25, 26, 26}, {190, 200, 200}, {205, 216, 216}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amplitude);
        TwoCameras(c.amplitude, 100, 100);
        CFocusTest focus(nullptr, &m_scan);
        ASSERT_TRUE(focus.Calculate());
        // The first window of camera 0 runs from pixel 80 to 198.
        EXPECT_EQ(focus.m_AmplitudeLine[79], 0);
        EXPECT_EQ(focus.m_AmplitudeLine[80], c.amplitude);
        EXPECT_EQ(focus.m_AmplitudeBytes[198], c.amplitude);
        EXPECT_EQ(focus.m_FocusCurveLine[150], c.curve);
        EXPECT_EQ(focus.m_FocusCurveBytes[150], c.curveByte);
        EXPECT_EQ(focus.m_MinAmplitudeByte[0], c.amplitude);
        // All seven windows have the same amplitude, so 198 also shows that the first of equal
        // windows is kept. The position is the window's last pixel, and the width counts both
        // ends: 198 - 80 + 1 = 119.
        EXPECT_EQ(focus.m_iMaxPosition[0], 198);
        EXPECT_EQ(focus.m_iMaxWidth[0], 119);
        // Past the last window (ends at 918) nothing is written.
        EXPECT_EQ(focus.m_AmplitudeLine[919], 0);
    }
}

TEST_F(FocusTestTest, CameraValuesTransitionsAndTheirTenLineHistories)
{
    TwoCameras(100, 100, 80);
    CFocusTest focus(nullptr, &m_scan);
    ASSERT_TRUE(focus.Calculate());
    EXPECT_DOUBLE_EQ(focus.m_dCameraFocus[0], 1.0);
    // A camera's value is its weakest window over its strongest, here 80 / 100.
    EXPECT_DOUBLE_EQ(focus.m_dCameraFocus[1], 0.8);
    // The first measured line fills all ten history entries, so the average is right from the
    // start and not diluted by empty entries.
    for (double v : focus.m_dFocusHistory[1])
        EXPECT_DOUBLE_EQ(v, 0.8);
    // A transition compares the last window of one camera with the first window of the next.
    // Camera 1 still has amplitude 100 there, so its later drop to 80 does not count.
    EXPECT_DOUBLE_EQ(focus.m_dTransitionFocus[0], 1.0);
    EXPECT_DOUBLE_EQ(focus.m_dTransitionDiff[0], 0.0);
    EXPECT_EQ(focus.m_iMinAmplitude[1], 80);
    EXPECT_EQ(focus.m_iMaxAmplitude[1], 100);

    // Second line: camera 1 even, camera 0 ends weaker than camera 1 starts.
    Pattern(Line(), 0, 1000, [](int k) { return k < 200 ? 150 : 110; }, [](int) { return 50; });
    // Peaks 200 to 229 are camera 0's seventh and last window, so only that one falls to amplitude
    // 60. This lowers camera 0's own value and the transition to camera 1 alike, both to 0.6 for
    // this line.
    Pattern(Line(), 1000, 2000, [](int) { return 150; }, [](int) { return 50; });
    ASSERT_TRUE(focus.Calculate());
    // One new line replaces one of ten equal entries: (9 * 0.8 + 1.0) / 10 = 0.82. Camera 0 and
    // the transition go from 1.0 to 0.96 in the same way.
    EXPECT_NEAR(focus.m_dCameraFocus[1], (9 * 0.8 + 1.0) / 10, 1e-12);
    EXPECT_NEAR(focus.m_dCameraFocus[0], (9 * 1.0 + 0.6) / 10, 1e-12);
    EXPECT_NEAR(focus.m_dTransitionFocus[0], (9 * 1.0 + 0.6) / 10, 1e-12);
    // The difference is averaged over ten lines as well: nine entries of 0 and one of 100 - 60 =
    // 40 give 4.
    EXPECT_NEAR(focus.m_dTransitionDiff[0], 40.0 / 10, 1e-12);
    double value = 0, limit = 0, transition = 0;
    // The three results come back in the order value, limit, transition, all doubles, so swapped
    // arguments would compile unnoticed.
    focus.GetFocusValues(1, value, limit, transition);
    EXPECT_DOUBLE_EQ(value, focus.m_dCameraFocus[1]);
    EXPECT_DOUBLE_EQ(limit, focus.m_dSingleCameraLimit);
    EXPECT_DOUBLE_EQ(transition, focus.m_dTransitionFocus[1]);
}

TEST_F(FocusTestTest, AWeakCameraGetsAtMostOneTenth)
{
    // The cap depends on the strongest window: at 25 the ratio 20 / 25 = 0.8 is cut to 0.1, while
    // at 30 the ratio 24 / 30 = 0.8 stands. It is an upper bound and not a fixed value, as 2 / 29,
    // about 0.07, stays as it is.
    struct Case {
        int strongest, weakest;
        double value;
    } const cases[] = {{25, 20, 0.1}, {29, 2, 2.0 / 29}, {30, 24, 0.8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strongest);
        TwoCameras(c.strongest, 100, 100);
        // Overwrites camera 0 only, on a base of 100. Windows six and seven, peaks 170 to 229,
        // hold nothing but the weak peaks, so the camera has windows of both strengths.
        Pattern(Line(), 0, 1000, [&](int k) { return 100 + (k < 150 ? c.strongest : c.weakest); },
                [](int) { return 100; });
        CFocusTest focus(nullptr, &m_scan);
        ASSERT_TRUE(focus.Calculate());
        EXPECT_NEAR(focus.m_dCameraFocus[0], c.value, 1e-12);
    }
}

TEST_F(FocusTestTest, ASkippedCameraLogsItsLineAndKeepsItsHistories)
{
    // Each row makes the wire positions of camera 1 unusable in one way: no end, no start, or an
    // end before the start. Calculate still returns true, because a skipped camera is not a failed
    // one.
    struct Case {
        int start, end;
        const char* log;
    } const cases[] = {
        {1050, 0, "Focus Test   Camera 1   m_iStitchWire_End==0"},
        {0, 1950, "Focus Test   Camera 1   m_iStitchWire_Start==0"},
        {1900, 1100, "Focus Test   Camera 1   m_iStitchWire_End<m_iStitchWire_Start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        cameratest::LogCapture log((fs::path(m_root.path()) / "log.txt").string());
        TwoCameras(100, 100, 100);
        CFocusTest focus(nullptr, &m_scan);
        ASSERT_TRUE(focus.Calculate());
        // Taken after a good line, to show below that the transition next to the skipped camera
        // does not move.
        const double transition = focus.m_dTransitionFocus[0];
        // The next line has camera 0 weaker; camera 1 is skipped.
        Pattern(Line(), 0, 1000, [](int k) { return k < 200 ? 150 : 110; }, [](int) { return 50; });
        m_scan.m_iFirstPixel[1] = c.start;
        m_scan.m_iLastPixel[1] = c.end;
        ASSERT_TRUE(focus.Calculate());
        EXPECT_NE(log.Text().find(c.log), std::string::npos);
        EXPECT_DOUBLE_EQ(focus.m_dCameraFocus[1], 1.0);
        // Camera 0's last window is weaker on this line and would have pulled the transition to
        // 0.96. Without camera 1 there is nothing to compare it with, so neither the value nor its
        // history changes.
        EXPECT_DOUBLE_EQ(focus.m_dTransitionFocus[0], transition);
        EXPECT_DOUBLE_EQ(focus.m_dTransitionHistory[0][9], 1.0);
        // The skip concerns camera 1 alone: camera 0 still enters its 0.6, (9 * 1.0 + 0.6) / 10.
        EXPECT_NEAR(focus.m_dCameraFocus[0], 0.96, 1e-12);
        EXPECT_TRUE(focus.m_PeakLists[1].empty());
        // The scan is shared by all rows, so the wires go back to their usable places before the
        // next row measures its first line.
        m_scan.m_iFirstPixel[1] = 1050;
        m_scan.m_iLastPixel[1] = 1950;
    }
}

TEST_F(FocusTestTest, AUsableCameraWithoutAWindowFailsAndTheReportStaysAsItWas)
{
    TwoCameras(100, 100, 100);
    // A flat camera 1 keeps its usable wire positions, so it is not skipped as in the test above
    // but makes the whole calculation fail.
    std::fill(Line() + 1000, Line() + 2000, uint8_t{90});
    CFocusTest focus(nullptr, &m_scan);
    std::string text = "as it was";
    EXPECT_FALSE(focus.Calculate());
    EXPECT_FALSE(focus.CalculateAndReport(text, true));
    EXPECT_EQ(text, "as it was");
    // Camera 0 has a good pattern, yet its history is still empty: a line that fails for one
    // camera leaves no value for the others either.
    EXPECT_DOUBLE_EQ(focus.m_dFocusHistory[0][0], CFocusTest::kEmpty);
}

TEST_F(FocusTestTest, TheReportTextWithAndWithoutDetail)
{
    // The same line is measured on each call, so the ten-line averages stay at 1.00 and 0.80 while
    // the detail flag and the limit change.
    TwoCameras(100, 100, 80);
    CFocusTest focus(nullptr, &m_scan);
    std::string plain, detail;
    ASSERT_TRUE(focus.CalculateAndReport(plain, false));
    EXPECT_EQ(plain,
              "Focus Limits\nSingle Camera 0.65\nCamera Transition 0.75\n\n"
              "Camera A: 1.00 OK\n\nTrans A/B: 1.00 OK\n\n"
              "Camera B: 0.80 OK\n");
    ASSERT_TRUE(focus.CalculateAndReport(detail, true));
    // The table lists the weakest window first and the strongest second. For camera B these are
    // the fifth window, ending at 1678, and the first, ending at 1198. Later windows start right
    // behind the previous one, 1559 to 1678, and are 120 wide; the first starts at its first peak
    // and has 119.
    EXPECT_EQ(detail,
              "Focus Limits\nSingle Camera 0.65\nCamera Transition 0.75\n\n"
              "Camera A: 1.00 OK\n\nHeight\tIndex\tWidth\n100\t198\t119\n100\t198\t119\n"
              "\nTrans A/B: 1.00 OK\n\n"
              "Camera B: 0.80 OK\n\nHeight\tIndex\tWidth\n80\t1678\t120\n100\t1198\t119\n");
    // 0.80 is below 0.9 by far more than the 0.005 tolerance, so the verdict changes although the
    // measured value does not.
    focus.m_dSingleCameraLimit = 0.9;
    ASSERT_TRUE(focus.CalculateAndReport(plain, false));
    EXPECT_NE(plain.find("Camera B: 0.80 Failed\n"), std::string::npos);
}

TEST_F(FocusTestTest, TheLimitsAllowFiveThousandths)
{
    // A value passes down to 0.005 below its limit, that bound included: 0.695 passes against 0.7,
    // but 0.7949 misses 0.795.
    struct Case {
        double value, limit;
        bool ok;
    } const cases[] = {{0.695, 0.7, true}, {0.694, 0.7, false}, {0.795, 0.8, true}, {0.7949, 0.8, false}};
    CFocusTest focus(nullptr, &m_scan);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Values and limits are written straight into the fields, so no line has to be measured
        // for these checks.
        focus.m_dCameraFocus[2] = c.value;
        focus.m_dSingleCameraLimit = c.limit;
        focus.m_dTransitionFocus[2] = c.value;
        focus.m_dCameraTransitionLimit = c.limit;
        EXPECT_EQ(focus.IsCameraFocusOk(2), c.ok);
        EXPECT_EQ(focus.IsTransitionFocusOk(2), c.ok);
    }
    // Valid indices end at 7 for cameras and at 6 for the transitions between them. An index past
    // the end is answered with false.
    EXPECT_FALSE(focus.IsCameraFocusOk(8));
    EXPECT_FALSE(focus.IsTransitionFocusOk(7));
}

TEST_F(FocusTestTest, TheOddAndEvenMeansStayInsideTheCameraAndTheLine)
{
    // The camera of 1050 pixels covers only part of the measured stretch and still gives 10 and
    // 20, so the mean is taken over the pixels present. The camera of 1000 pixels has none of
    // them, and both means stay 0 instead of dividing by zero.
    struct Case {
        const char* what;
        std::vector<int> cameras;
        int camera;
        double even, odd;
    } const cases[] = {
        {"100 pixels inside", {1200, 1200}, 0, 10, 20},
        {"a camera ending inside the 100", {1200, 1050}, 1, 10, 20},
        {"a camera shorter than 1000", {1000, 1000}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayOut(m_scan, c.cameras);
        for (int x = 0; x < m_scan.m_iLineLength; ++x)
            Line()[x] = x % 2 == 0 ? 10 : 20;
        // Camera 1's pixels beyond its end would pull the means elsewhere.
        CFocusTest focus(nullptr, &m_scan);
        // The result is ignored because only the means matter here; they are checked whatever the
        // windows give.
        focus.Calculate();
        EXPECT_DOUBLE_EQ(focus.m_dEvenMean[c.camera], c.even);
        EXPECT_DOUBLE_EQ(focus.m_dOddMean[c.camera], c.odd);
    }
}

TEST_F(FocusTestTest, LinesThatDoNotFitTheCamerasAreReadOnlyInside)
{
    // A wire position beyond the line does not fail the measurement as long as windows fit inside
    // it; a line too narrow for any window does.
    struct Case {
        const char* what;
        std::vector<int> cameras;
        int line;       // pixels of the line buffer
        int wireStart, wireEnd;  // of camera 0
        bool result;
    } const cases[] = {
        {"stitch-wire end beyond the line", {1000, 1000}, 2000, 50, 9000, true},
        {"a line narrower than 5 pixels", {3}, 3, 1, 2, false},
        {"cameras of 0 pixels", {0, 0}, 0, 1, 2, false},
        {"eight cameras past the line", {900, 900, 900, 900, 900, 900, 900, 900}, 1500, 50, 850, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LayOut(m_scan, c.cameras);
        // Comes after LayOut so that the buffers have the length of the row and not that of the
        // cameras: 8 * 900 = 7200 pixels against a line of 1500. Line() is called only afterwards
        // and sees the new buffer.
        m_scan.AllocateLineBuffers(c.line);
        m_scan.m_Pic.m_iWidth = std::min(m_scan.m_Pic.m_iWidth, c.line);
        Pattern(Line(), 0, c.line, [](int) { return 150; }, [](int) { return 50; });
        for (int i = 1; i < 8; ++i)  // later cameras lie beyond the line
            m_scan.m_iFirstPixel[i] = m_scan.m_iLastPixel[i] = 0;
        // With the other wires at 0, camera 0 alone decides the result.
        m_scan.m_iFirstPixel[0] = c.wireStart;
        m_scan.m_iLastPixel[0] = c.wireEnd;
        CFocusTest focus(nullptr, &m_scan);
        EXPECT_EQ(focus.Calculate(), c.result);
        // The amplitude line follows the line buffer, not the cameras' total width, and has that
        // size even when Calculate returned false.
        EXPECT_EQ(focus.m_AmplitudeLine.size(), static_cast<size_t>(std::max(c.line, 0)));
    }
}

TEST_F(FocusTestTest, APictureWithoutDataMeasuresNothing)
{
    TwoCameras(100, 100, 100);
    // The buffers still hold a good pattern, so the width of 0 alone has to stop the measurement,
    // before any history entry is written.
    m_scan.m_Pic.m_iWidth = 0;
    CFocusTest focus(nullptr, &m_scan);
    EXPECT_FALSE(focus.Calculate());
    EXPECT_DOUBLE_EQ(focus.m_dFocusHistory[0][0], CFocusTest::kEmpty);
    // The constructor accepts a null scan; it is Calculate that reports the lack of one.
    CFocusTest noScan(nullptr, nullptr);
    EXPECT_FALSE(noScan.Calculate());
}

// The limits of the model's section of the factory test ini, for a scanner
// on the scripted stand-in library.
class FocusLimitsTest : public FocusTestTest {
protected:
    void SetUp() override
    {
        FocusTestTest::SetUp();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        m_scanner.pages[0xC0] = qlntest::MakePage(0xC0, 255);
        // Byte 65 of this page decides which ini section applies: 0x24 leads to [0x24], the
        // section the tests below write.
        m_scanner.pages[0xC0][65] = 0x24;
        m_s.AttachHandle(100);
    }
    void TearDown() override
    {
        // The close runs while the scripted library is still installed. The library is then taken
        // out before the fixture destroys m_scanner, whose address was handed to it.
        CScanner().CloseScanner(false);
        InstallFakeScanner(nullptr);
        FocusTestTest::TearDown();
    }
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
};

TEST_F(FocusLimitsTest, TheLimitsComeFromTheModelsSectionOfTheFactoryTestIni)
{
    // There are two sets of defaults: 0.65 and 0.75 without an ini, 0.7 and 0.8 when an ini exists
    // but gives no usable number. Each key falls back on its own, so a single-camera key of 0.62
    // goes with a transition limit of 0.8.
    struct Case {
        const char* what;
        const char* ini;  // null: no factory test ini
        double single, transition;
    } const cases[] = {
        {"no factory test ini", nullptr, 0.65, 0.75},
        {"factory test ini without the keys", "[0x24]\r\nOther=1\r\n", 0.7, 0.8},
        {"the single-camera key", "[0x24]\r\nFocusTest_SingleCameraLimit=0.62\r\n", 0.62, 0.8},
        {"both keys", "[0x24]\r\nFocusTest_SingleCameraLimit=0.5\r\nFocusTest_CameraTransitionLimit=0.55\r\n", 0.5,
         0.55},
        {"another model's section", "[0x25]\r\nFocusTest_SingleCameraLimit=0.62\r\n", 0.7, 0.8},
        {"a text that is no number", "[0x24]\r\nFocusTest_SingleCameraLimit=abc\r\n", 0.7, 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous row wrote. On the first pass there is no file, which fs::remove
        // reports by returning false and not by throwing.
        fs::remove(m_program / kFactoryTestIniName);
        if (c.ini != nullptr)
            WriteFactoryIni(c.ini);
        CFocusTest focus(&m_s, &m_scan);
        EXPECT_DOUBLE_EQ(focus.m_dSingleCameraLimit, c.single);
        EXPECT_DOUBLE_EQ(focus.m_dCameraTransitionLimit, c.transition);
    }
    {
        fs::remove(m_program / kFactoryTestIniName);
        CFocusTest focus(nullptr, &m_scan);
        EXPECT_DOUBLE_EQ(focus.m_dSingleCameraLimit, 0.65);
    }
}

TEST_F(FocusLimitsTest, ReloadLimitsReadsTheKeysAgainWithoutTheFallback)
{
    CFocusTest withScanner(&m_s, &m_scan);
    CFocusTest without(nullptr, &m_scan);
    EXPECT_DOUBLE_EQ(withScanner.m_dSingleCameraLimit, 0.65);
    WriteFactoryIni("[0x24]\r\nFocusTest_CameraTransitionLimit=0.9\r\nFocusTest_SingleCameraLimit=0.61\r\n");
    // Only the object with a scanner picks up the new keys. The other has no model to choose a
    // section by and keeps 0.65 and 0.75, although the ini now exists.
    withScanner.ReloadLimits();
    without.ReloadLimits();
    EXPECT_DOUBLE_EQ(withScanner.m_dSingleCameraLimit, 0.61);
    EXPECT_DOUBLE_EQ(withScanner.m_dCameraTransitionLimit, 0.9);
    EXPECT_DOUBLE_EQ(without.m_dSingleCameraLimit, 0.65);
    EXPECT_DOUBLE_EQ(without.m_dCameraTransitionLimit, 0.75);
    // The ini gone: the limits stay, no fallback.
    fs::remove(m_program / kFactoryTestIniName);
    withScanner.ReloadLimits();
    EXPECT_DOUBLE_EQ(withScanner.m_dSingleCameraLimit, 0.61);
}

}  // namespace
