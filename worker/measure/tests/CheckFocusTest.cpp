// The focus analysis on pictures drawn by the tests, with the camera count
// from the scripted stand-in library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "FocusRig.h"
#include "errors/ErrorTables.h"
#include "measure/CheckFocus.h"

namespace focustest {
namespace {

// Turns an error number into the int that the analysis returns, so that expected and actual
// results compare directly.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Gives the tests one analysis object wired to the rig's scanner, with known reference colours and
// limits. Tests either draw a picture and run the whole extraction, or write the intermediate
// lists themselves and call a single step.
class CheckFocusTest : public ScannerRig {
protected:
    void SetUp() override
    {
        // The base goes first, because the scanner handed to the analysis below belongs to it.
        ScannerRig::SetUp();
        const double white[3] = {kWhite, kWhite, kWhite};
        const double black[3] = {kBlack, kBlack, kBlack};
        m_focus.m_SheetInfo.SetReferenceRgb(false, white, black);
        m_focus.m_ptrScanner = &m_s;
        m_focus.m_dLimitCamera = 0.5;
        m_focus.m_dLimitStitchArea = 0.5;
        m_focus.m_dLimitMtf = 0.2;
    }
    // `cameras` cameras of 400 columns at one amplitude.
    void Plain(int cameras, int lines, double amplitude, const std::function<bool(int)>& usable = {})
    {
        // The camera count has to be set before Setup, which prepares the analysis for that many
        // cameras. ASSERT_EQ leaves by a plain return, so this helper has to stay void.
        Cameras(cameras);
        ASSERT_EQ(m_focus.Setup(), 0);
        DrawFocus(m_focus.m_pictureFocus, std::vector<int>(static_cast<size_t>(cameras), 400), lines,
                  [amplitude](int, int, double) { return amplitude; }, usable);
    }
    // An evaluated line adds one value to the list of the first camera's green channel, so the
    // list's size is the number of lines that were measured.
    size_t Evaluated() const { return m_focus.m_CameraFocus[0][1].size(); }

    CCheckFocus m_focus;
};

// Takes the first list by value, so the caller's list stays as it was and can serve in several
// cases.
std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A block of 60 is closed only when a further point follows it: 60 points give no difference, 61
// and 120 give one, 121 give two. The point that closes a block, such as the 7 in the outlier
// case, does not count in it.
TEST_F(CheckFocusTest, BlocksOfSixtyTurningPointsGiveTheEleventhLargestMinusTheEleventhSmallest)
{
    Cameras(1);
    ASSERT_EQ(m_focus.Setup(), 0);
    // Ten outliers at either end of a block do not count.
    std::vector<uint8_t> outliers(10, 255);
    outliers.insert(outliers.end(), 10, 0);
    // These 40 values run from 139 down to 100. With ten points of 255 above and ten of 0 below,
    // the eleventh largest is 139 and the eleventh smallest 100, which gives 39.
    for (int i = 0; i < 40; ++i)
        outliers.push_back(static_cast<uint8_t>(139 - i));
    // Puts a 255 among the middle values and a 129 among the high ones, so a result that relied on
    // the order of the points would be wrong.
    std::swap(outliers[5], outliers[30]);
    struct Case {
        const char* what;
        std::vector<uint8_t> points;
        std::vector<uint8_t> diffs;
    };
    const std::vector<Case> cases = {
        {"sixty", std::vector<uint8_t>(60, 50), {}},
        {"sixty-one", std::vector<uint8_t>(61, 50), {0}},
        {"outliers", Join(outliers, {7}), {39}},
        {"exactly 120", std::vector<uint8_t>(120, 9), {0}},
        {"121", Join(outliers, std::vector<uint8_t>(61, 77)), {39, 0}},
        {"equal eleventh values", Join(Join(std::vector<uint8_t>(10, 200), std::vector<uint8_t>(41, 90)),
                                       std::vector<uint8_t>(10, 3)),
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_focus.m_TurningPoints[0][1] = c.points;
        // The same object serves all cases without a reset, so the step has to replace the list of
        // the case before and not add to it.
        m_focus.CalculateLocalMaxDiffs(0, 1);
        EXPECT_EQ(m_focus.m_LocalMaxDiffs[0][1], c.diffs);
    }
}

TEST_F(CheckFocusTest, TurningPointsAlternateAndIgnoreEqualNeighbours)
{
    Cameras(1);
    ASSERT_EQ(m_focus.Setup(), 0);
    // The row starts at 10, rises to 50, falls to 20, rises to 60 and falls to 5. The closing 9 is
    // not expected in the list, since no turn follows it, while the first value is.
    const std::vector<uint8_t> row = {10, 10, 50, 50, 20, 20, 20, 60, 5, 5, 5, 9};
    ASSERT_TRUE(m_focus.m_pictureFocus.CreateFilled(600, static_cast<int>(row.size()), 1, PIC_RGB, 0, 0, 0));
    for (size_t x = 0; x < row.size(); ++x)
        m_focus.m_pictureFocus.SetPixel(static_cast<int>(x), 0, 0, row[x], 0);
    m_focus.ExtractTurningPoints(0, 0, 1);
    EXPECT_EQ(m_focus.m_TurningPoints[0][1], (std::vector<uint8_t>{10, 50, 20, 60, 5}));
    // A camera wider than the picture is read as far as the picture goes.
    m_focus.m_pictureFocus.SetCameraPixels(0, 5000);
    m_focus.ExtractTurningPoints(0, 0, 1);
    EXPECT_EQ(m_focus.m_TurningPoints[0][1], (std::vector<uint8_t>{10, 50, 20, 60, 5}));
    m_focus.ExtractTurningPoints(1, 0, 1);
    EXPECT_TRUE(m_focus.m_TurningPoints[0][1].empty());
}

TEST_F(CheckFocusTest, UsableLinesSetTheRangeOfEvaluatedLines)
{
    struct Case {
        int firstUsable;
        int lastUsable;
        size_t evaluated;
    };
    // 40 lines: a usable first line starts at 0, a later one 5 lines after
    // it; a usable last line ends there, else 5 lines before the lowest
    // usable one.
    const std::vector<Case> cases = {
        {0, 39, 40},
        {7, 39, 28},
        {0, 30, 26},
        {7, 30, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "usable " << c.firstUsable << " to " << c.lastUsable);
        Plain(2, 40, 60.0, [&](int row) { return row >= c.firstUsable && row <= c.lastUsable; });
        EXPECT_EQ(m_focus.ExtractData(), 0);
        EXPECT_EQ(Evaluated(), c.evaluated);
        EXPECT_DOUBLE_EQ(m_focus.m_CameraFocus[1][0].back(), 1.0);
        // The amplitude of 60 swings to both sides of the middle, so the local difference is 120.
        // With the same amplitude everywhere the two ratios around this line are exactly 1.
        EXPECT_NEAR(m_focus.m_Mtf[1][2].back(), 120.0 / (kWhite - kBlack), 1e-12);
        EXPECT_DOUBLE_EQ(m_focus.m_StitchAreaFocus[0][1].back(), 1.0);
    }
}

TEST_F(CheckFocusTest, TooFewUsableLinesOrNoRangeGive1031)
{
    struct Case {
        int lines;
        std::function<bool(int)> usable;
        int result;
        // A null pointer means that the case makes no demand on the log.
        const char* logged;
    };
    const std::vector<Case> cases = {
        // A tenth of 41 lines is 4; lines 0 to 7 give 0 to 2.
        {41, [](int row) { return row <= 7; }, Code(kErrorFocusAreaNotFound), "ERROR::Focus Test iLineCount = 3"},
        {41, [](int) { return false; }, Code(kErrorFocusAreaNotFound), nullptr},
        // Ten lines need none: nothing measured is no number, which fails
        // every kind; the MTF is tested last.
        {10, [](int row) { return row <= 3; }, Code(kErrorFocusMtfLimit), nullptr},
        {11, [](int row) { return row <= 3; }, Code(kErrorFocusAreaNotFound), "ERROR::Focus Test iLineCountMinLmimit = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines");
        Plain(2, c.lines, 60.0, c.usable);
        m_focus.ResetFailCounts();
        EXPECT_EQ(m_focus.ExtractData(), c.result);
        if (c.logged != nullptr)
            EXPECT_TRUE(Logged(c.logged)) << Log();
    }
}

// The side windows are 100 columns wide, as the logged range 250 to 350 in the next test shows. A
// camera of 199 columns is one short of holding two of them, so both of its sides are refused.
TEST_F(CheckFocusTest, CameraNarrowerThanTwoWindowsOrOutsideThePictureIsNotInside)
{
    Cameras(2);
    ASSERT_EQ(m_focus.Setup(), 0);
    DrawFocus(m_focus.m_pictureFocus, {400, 199}, 3, [](int, int, double) { return 60.0; });
    EXPECT_TRUE(m_focus.IsCameraSideInsideFocusArea(0, 0, 0));
    EXPECT_TRUE(m_focus.IsCameraSideInsideFocusArea(0, 0, 1));
    EXPECT_FALSE(m_focus.IsCameraSideInsideFocusArea(0, 1, 0));
    EXPECT_FALSE(m_focus.IsCameraSideInsideFocusArea(0, 1, 1));
    // Three lines were drawn, 0 to 2, so 3 and -1 are the nearest lines outside on either end.
    EXPECT_FALSE(m_focus.IsCameraSideInsideFocusArea(3, 0, 0));
    EXPECT_FALSE(m_focus.IsCameraSideInsideFocusArea(-1, 0, 0));
    // A camera that the picture does not hold at all.
    m_focus.m_pictureFocus.SetCameraPixels(1, 4000);
    // The camera begins at column 400 of a picture 599 wide. With 4000 columns its right window
    // would lie far beyond the picture's edge.
    EXPECT_FALSE(m_focus.IsCameraSideInsideFocusArea(0, 1, 1));
}

TEST_F(CheckFocusTest, SidesOutsideTheLevelsAreLoggedWithTheirLimit)
{
    Cameras(1);
    ASSERT_EQ(m_focus.Setup(), 0);
    // Only green is filled. The logged mean is the full 250, where a mean over three colours would
    // be 83.33, so this also pins down that green alone is judged.
    ASSERT_TRUE(m_focus.m_pictureFocus.CreateFilled(600, 400, 2, PIC_RGB, 0, 250, 0));
    EXPECT_FALSE(m_focus.IsCameraSideInsideFocusArea(1, 0, 1));
    std::string log = Log();
    EXPECT_NE(log.find("ERROR::IsCameraSideInsideFocusArea:: Abobe top limit"), std::string::npos);
    EXPECT_NE(log.find("Camera = 'A'\r\nSide = Right\r\nLine = 1\r\niStart = 250\r\niStop = 350\r\n"
                       "dAVG = 250.00\r\ndLimit_Top = 177.50"),
              std::string::npos)
        << log;
    ASSERT_TRUE(m_focus.m_pictureFocus.CreateFilled(600, 400, 2, PIC_RGB, 0, 30, 0));
    EXPECT_FALSE(m_focus.IsCameraSideInsideFocusArea(0, 0, 0));
    // Both numbers are padded to six characters, which is why two spaces follow the equals sign
    // here and one in the text for 250.00.
    EXPECT_TRUE(Logged("dAVG =  30.00\r\ndLimit_Bottom =  36.25")) << Log();
}

TEST_F(CheckFocusTest, OnlyGreenCountsWhileRedAndBlueFillEveryListAndTheMeansTable)
{
    Cameras(2);
    ASSERT_EQ(m_focus.Setup(), 0);
    // Red and blue blur along the cameras (focus 0.25), green is sharp.
    DrawFocus(m_focus.m_pictureFocus, {400, 400}, 20, [](int, int colour, double at) {
        return colour == 1 ? 60.0 : 90.0 - 80.0 * at;
    });
    m_focus.m_bOnlyGreen = true;
    // The filler -7 is no possible mean, so an entry that still holds it was not written. Entry 1
    // is checked for that below.
    std::vector<double> table(CCheckFocus::kMeansTableSize, -7.0);
    m_focus.m_pMeansTable = table.data();
    EXPECT_EQ(m_focus.ExtractData(), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(m_focus.m_bCameraFailed[i]);
        EXPECT_FALSE(m_focus.m_bMtfFailed[i]);
        for (int j = 0; j < 3; ++j) {
            const double camera = MeanOfValues(m_focus.m_CameraFocus[static_cast<size_t>(i)][static_cast<size_t>(j)]);
            // A camera takes a step of four entries with its three colours side by side: camera 0
            // is at 2 to 4 and camera 1 at 6 to 8. The MTF means use the same step from 98 on, and
            // the stitch area's three start at 34.
            EXPECT_DOUBLE_EQ(table[static_cast<size_t>(i * 4 + j + 2)], camera);
            EXPECT_DOUBLE_EQ(table[static_cast<size_t>(i * 4 + j + 98)],
                             MeanOfValues(m_focus.m_Mtf[static_cast<size_t>(i)][static_cast<size_t>(j)]));
            EXPECT_EQ(m_focus.m_CameraFocus[static_cast<size_t>(i)][static_cast<size_t>(j)].size(), 20u);
            if (j != 1)
                EXPECT_LT(camera, 0.5);
        }
    }
    for (int j = 0; j < 3; ++j)
        EXPECT_DOUBLE_EQ(table[static_cast<size_t>(j + 34)], MeanOfValues(m_focus.m_StitchAreaFocus[0][static_cast<size_t>(j)]));
    EXPECT_DOUBLE_EQ(table[1], -7.0);
    // Red and blue have camera means below 0.5, so a minimum of 1 shows that they were left out of
    // the minimum as well as out of the limit test.
    EXPECT_DOUBLE_EQ(m_focus.m_dMinCameraFocus, 1.0);
    EXPECT_DOUBLE_EQ(m_focus.m_dMinStitchAreaFocus, 1.0);
    EXPECT_NEAR(m_focus.m_dMinMtf, 120.0 / (kWhite - kBlack), 1e-12);
    EXPECT_EQ(m_focus.m_iCameraFailCount, 0);

    // The same picture with every colour counting fails red and blue.
    m_focus.m_bOnlyGreen = false;
    ASSERT_EQ(m_focus.Setup(), 0);
    m_focus.ResetFailCounts();
    // Their edges do not match either: the stitch areas fail as well.
    EXPECT_EQ(m_focus.ExtractData(), Code(kErrorFocusStitchAreaLimit));
    // Failures are counted per camera and colour: two cameras times red and blue make 4. The
    // single stitch area fails in the same two colours, which makes 2.
    EXPECT_EQ(m_focus.m_iCameraFailCount, 4);
    EXPECT_EQ(m_focus.m_iStitchAreaFailCount, 2);
    EXPECT_TRUE(m_focus.m_bCameraFailed[0]);
    EXPECT_TRUE(m_focus.m_bCameraFailed[1]);
    EXPECT_LT(m_focus.m_dMinCameraFocus, 0.5);
}

// The kinds are tested in the order camera, stitch area, MTF, and a later failure replaces the
// code of an earlier one. The counts show the earlier failures all the same.
TEST_F(CheckFocusTest, LimitFailuresSetFlagsCountsAndTheLastKindsCode)
{
    struct Case {
        const char* what;
        double camera, stitch, mtf;  // limits
        int result;
        int cameraFails, stitchFails, mtfFails;
    };
    // Camera B is blurred at its right end (focus 0.25); its edge to C
    // gives a stitch ratio of 20 / 80.
    const std::vector<Case> cases = {
        {"all pass", 0.2, 0.2, 0.05, 0, 0, 0, 0},
        {"camera", 0.5, 0.2, 0.05, Code(kErrorFocusCameraLimit), 3, 0, 0},
        {"camera and stitch", 0.5, 0.5, 0.05, Code(kErrorFocusStitchAreaLimit), 3, 3, 0},
        {"every kind", 0.5, 0.5, 0.7, Code(kErrorFocusMtfLimit), 3, 3, 9},
        // A mean equal to its limit passes.
        {"equal", 0.25, 0.25, 0.0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cameras(3);
        ASSERT_EQ(m_focus.Setup(), 0);
        // The counts are compared exactly, so a case must not inherit those of the one before.
        m_focus.ResetFailCounts();
        // The amplitudes 10 and 40 give differences of 20 and 80, hence the ratio 0.25 for camera
        // B and for its edge to C. The edge between A and B lies in the sharp part and passes.
        DrawFocus(m_focus.m_pictureFocus, {400, 400, 400}, 12, [](int camera, int, double at) {
            return camera == 1 && at > 0.6 ? 10.0 : 40.0;
        });
        m_focus.m_dLimitCamera = c.camera;
        m_focus.m_dLimitStitchArea = c.stitch;
        m_focus.m_dLimitMtf = c.mtf;
        EXPECT_EQ(m_focus.ExtractData(), c.result);
        EXPECT_TRUE(m_focus.m_bLimitTestRan);
        EXPECT_EQ(m_focus.m_iCameraFailCount, c.cameraFails);
        EXPECT_EQ(m_focus.m_iStitchAreaFailCount, c.stitchFails);
        EXPECT_EQ(m_focus.m_iMtfFailCount, c.mtfFails);
        EXPECT_FALSE(m_focus.m_bCameraFailed[0]);
        // The flag stands for a camera, the count for camera and colour: B failing in three
        // colours sets one flag and counts 3. The MTF case reaches 9 because three cameras fail in
        // three colours.
        EXPECT_EQ(m_focus.m_bCameraFailed[1], c.cameraFails > 0);
        EXPECT_FALSE(m_focus.m_bStitchAreaFailed[0]);
        EXPECT_EQ(m_focus.m_bStitchAreaFailed[1], c.stitchFails > 0);
        EXPECT_NEAR(MeanOfValues(m_focus.m_CameraFocus[1][0]), 0.25, 1e-12);
        EXPECT_NEAR(MeanOfValues(m_focus.m_StitchAreaFocus[1][2]), 0.25, 1e-12);
    }
}

TEST_F(CheckFocusTest, NoModulationIsNoNumberAndFailsTheLimit)
{
    // Camera A's largest local difference is 0: its focus is 0/0.
    Cameras(2);
    ASSERT_EQ(m_focus.Setup(), 0);
    // An MTF of 0 equals this limit and so passes. The stitch ratio 0 / 50 does the same against
    // its limit of 0 below, which leaves the camera focus as the one kind that can fail.
    m_focus.m_dLimitMtf = 0.0;
    for (int j = 0; j < 3; ++j) {
        m_focus.m_LocalMaxDiffs[0][static_cast<size_t>(j)] = {0, 0};
        m_focus.m_LocalMaxDiffs[1][static_cast<size_t>(j)] = {50, 60};
        ASSERT_EQ(m_focus.CalculateCameraFocus(0, j), 0);
        ASSERT_EQ(m_focus.CalculateCameraFocus(1, j), 0);
        ASSERT_EQ(m_focus.CalculateStitchAreaFocus(0, j), 0);
    }
    EXPECT_TRUE(std::isnan(MeanOfValues(m_focus.m_CameraFocus[0][1])));
    EXPECT_TRUE(std::isnan(MeanOfValues({})));
    m_focus.m_dLimitStitchArea = 0.0;
    // Comparisons with NaN are false, so the limit test has to be written such that a mean passes
    // only if it is at or above the limit. Testing for "below the limit" would let camera A
    // through.
    EXPECT_EQ(m_focus.TestLimits(), Code(kErrorFocusCameraLimit));
    EXPECT_TRUE(m_focus.m_bCameraFailed[0]);
    EXPECT_FALSE(m_focus.m_bCameraFailed[1]);
    EXPECT_EQ(m_focus.m_iCameraFailCount, 3);
    EXPECT_EQ(m_focus.m_iMtfFailCount, 0);
}

TEST_F(CheckFocusTest, MissingLocalDifferencesGive1198WithTheirLogLine)
{
    Cameras(2);
    ASSERT_EQ(m_focus.Setup(), 0);
    // Only the first camera's blue list is filled. The stitch area therefore finds a left side
    // with two values and a right side with none, as its log line says.
    m_focus.m_LocalMaxDiffs[0][2] = {30, 40};
    EXPECT_EQ(m_focus.CalculateStitchAreaFocus(0, 2), Code(kErrorFocusNoLocalMaxDiff));
    EXPECT_TRUE(Logged("CCheckFocus::CalculateStitchAreaFocus\tERROR: No local max difference\tiStitchAreaIndex=0\t"
                       "iColorIndex=2\tvecLocalMaxDiffsLeft.size()=2\tvecLocalMaxDiffsRight.size()=0"))
        << Log();
    EXPECT_EQ(m_focus.CalculateCameraFocus(1, 2), Code(kErrorFocusNoLocalMaxDiff));
    EXPECT_TRUE(Logged("CCheckFocus::CalculateCameraFocus\tERROR: No local max difference\tiCameraIndex=1\t"
                       "iColorIndex=2\tvecLocalMaxDiffs.size()=0"))
        << Log();
    EXPECT_TRUE(m_focus.m_CameraFocus[1][2].empty());
    EXPECT_EQ(m_focus.CalculateCameraFocus(0, 2), 0);
    // With differences of 30 and 40 the focus is smaller over larger, 0.75, and the MTF takes the
    // smaller one over the span from black to white.
    EXPECT_DOUBLE_EQ(m_focus.m_CameraFocus[0][2].back(), 0.75);
    EXPECT_DOUBLE_EQ(m_focus.m_Mtf[0][2].back(), 30.0 / (kWhite - kBlack));

    // A camera whose part of the line is too short for one block.
    // A camera that sees no line pattern has no turning points.
    DrawFocus(m_focus.m_pictureFocus, {400, 400}, 12, [](int camera, int, double) { return camera == 1 ? 0.0 : 60.0; });
    EXPECT_EQ(m_focus.ExtractData(), Code(kErrorFocusNoLocalMaxDiff));
}

// The search tries n! orders and compares the right edge of a camera with the left edge of its
// neighbour. The best order is kept even if one of its ratios misses the limit: with 90 next to 70
// the ratio is 0.78, under 0.9, so ACB is chosen but not OK.
TEST_F(CheckFocusTest, OrderSearchKeepsTheEarliestLowestScore)
{
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> green;  // local differences per camera
        double stitchLimit;
        std::string best;
        bool ok;
        int orders;
    };
    const std::vector<Case> cases = {
        // A's right edge fits C's left, C's right fits B's left.
        {"fit", {{10, 50}, {90, 10}, {50, 90}}, 0.9, "ACB", true, 6},
        // Every order scores 0: the first one stays.
        {"tie", {{40, 40}, {40, 40}, {40, 40}}, 0.9, "ABC", true, 6},
        {"ratio below limit", {{10, 50}, {70, 40}, {50, 90}}, 0.9, "ACB", false, 6},
        // No order scores below 200 x n: none is chosen.
        {"no camera", {}, 0.5, "", false, 0},
        {"one camera", {{40, 40}}, 0.9, "A", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Cameras(static_cast<int>(c.green.size()));
        ASSERT_EQ(m_focus.Setup(), 0);
        m_focus.m_dLimitStitchArea = c.stitchLimit;
        for (size_t i = 0; i < c.green.size(); ++i)
            m_focus.m_LocalMaxDiffs[i][1] = c.green[i];
        m_focus.FindLegalCisOrder();
        EXPECT_EQ(m_focus.m_iOrderCount, c.orders);
        EXPECT_EQ(m_focus.m_strBestOrder, c.best);
        EXPECT_EQ(m_focus.m_bBestOk, c.ok);
        // There is one stitch area fewer than cameras. The maximum keeps the unsigned subtraction
        // from wrapping around when there is no camera.
        EXPECT_EQ(m_focus.m_StitchAreaFocus.size(), std::max<size_t>(c.green.size(), 1) - 1);
    }
    EXPECT_TRUE(Logged("Best Permutation   0 : A      0 : OK\r\nPermutation   0 : A      0 OK\r\n")) << Log();
}

TEST_F(CheckFocusTest, EightCamerasGiveEveryOrderInLexicographicOrder)
{
    Cameras(8);
    ASSERT_EQ(m_focus.Setup(), 0);
    // Each right edge equals the left edge of the next camera and of no other, so ABCDEFGH is the
    // one order that fits without a remainder.
    const uint8_t edges[8][2] = {{9, 20}, {20, 30}, {30, 40}, {40, 50}, {50, 60}, {60, 70}, {70, 80}, {80, 90}};
    for (int i = 0; i < 8; ++i)
        m_focus.m_LocalMaxDiffs[static_cast<size_t>(i)][1] = {edges[i][0], edges[i][1]};
    m_focus.FindLegalCisOrder();
    // Eight cameras have 8! = 40320 orders, numbered from 0. Number 1 swaps the last two letters
    // and number 40319 is the full reverse.
    EXPECT_EQ(m_focus.m_iOrderCount, 40320);
    EXPECT_EQ(m_focus.m_OrderTexts[1], "ABCDEFHG");
    EXPECT_EQ(m_focus.m_OrderTexts[40319], "HGFEDCBA");
    EXPECT_EQ(m_focus.m_strBestOrder, "ABCDEFGH");
    EXPECT_EQ(m_focus.m_iBestScore, 0);
    const std::string log = Log();
    EXPECT_NE(log.find("iPermutationCount_Max = 40320\r\n"), std::string::npos);
    EXPECT_NE(log.find("Permutation 40319 : HGFEDCBA    "), std::string::npos);
}

TEST_F(CheckFocusTest, SmallReferencePicturesGive1031WithTheirSizes)
{
    struct Case {
        const char* what;
        int width, height;
        bool blackFails;
        const char* logged;
    };
    // 999 x 11 colour pixels hold more than 9999 bytes; 1000 x 9 too.
    const std::vector<Case> cases = {
        {"narrow black", 999, 11, true, "ERROR: m_pictureBlack.m_iLength 32967, m_iWidth 999, m_iHeight 11"},
        {"low white", 1000, 9, false, "ERROR: m_pictureWhite.m_iLength 27000, m_iWidth 1000, m_iHeight 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The references choose which picture is too small, so one loop body covers both pictures.
        CPicture& small = c.blackFails ? m_focus.m_pictureBlack : m_focus.m_pictureWhite;
        CPicture& fine = c.blackFails ? m_focus.m_pictureWhite : m_focus.m_pictureBlack;
        ASSERT_TRUE(small.CreateFilled(600, c.width, c.height, PIC_RGB, 1, 2, 3));
        ASSERT_TRUE(fine.CreateFilled(600, 1200, 12, PIC_RGB, 200, 210, 220));
        // A marker that no picture can produce: if it is still there after the call, the black
        // level was not written.
        m_focus.m_BlackLevel[0] = -5.0;
        EXPECT_EQ(m_focus.MeasureReferenceLevels(), Code(kErrorFocusAreaNotFound));
        EXPECT_TRUE(Logged(c.logged)) << Log();
        // A failing white picture comes after the black levels were taken.
        EXPECT_DOUBLE_EQ(m_focus.m_BlackLevel[0], c.blackFails ? -5.0 : 200.0);
    }
    // 9999 bytes: a gray picture of 1111 x 9 (and more than 9 lines wanted).
    ASSERT_TRUE(m_focus.m_pictureBlack.CreateFilled(600, 1000, 10, PIC_GRAY, 0, 9, 0));
    // 1000 x 10 gray pixels are 10000 bytes, and the length is set one below that by hand. The
    // white picture is still the low one of the last case, yet the log names the black one, so
    // black is checked first.
    m_focus.m_pictureBlack.m_iLength = 9999;
    EXPECT_EQ(m_focus.MeasureReferenceLevels(), Code(kErrorFocusAreaNotFound));
    EXPECT_TRUE(Logged("ERROR: m_pictureBlack.m_iLength 9999, m_iWidth 1000, m_iHeight 10")) << Log();

    ASSERT_TRUE(m_focus.m_pictureBlack.CreateFilled(600, 1200, 12, PIC_RGB, 11, 12, 13));
    ASSERT_TRUE(m_focus.m_pictureWhite.CreateFilled(600, 1200, 12, PIC_RGB, 200, 210, 220));
    // Only rows 1 to 10 and columns 50 to 1100 count.
    for (int x = 0; x < 1200; ++x) {
        m_focus.m_pictureWhite.SetPixel(x, 0, 0, 0, 0);
        m_focus.m_pictureWhite.SetPixel(x, 11, 0, 0, 0);
    }
    // Column 1101 is the first one behind the counted range. Like the two outer rows it is set to
    // 0, so reading any of it would pull the white means below the exact 200 and 210 expected
    // here.
    for (int row = 0; row < 12; ++row)
        m_focus.m_pictureWhite.SetPixel(1101, row, 0, 0, 0);
    EXPECT_EQ(m_focus.MeasureReferenceLevels(), 0);
    EXPECT_DOUBLE_EQ(m_focus.m_BlackLevel[2], 13.0);
    EXPECT_DOUBLE_EQ(m_focus.m_WhiteLevel[0], 200.0);
    EXPECT_DOUBLE_EQ(m_focus.m_WhiteLevel[1], 210.0);
}

TEST_F(CheckFocusTest, SheetWithoutLevelsGives936)
{
    struct Case {
        double white;
        double black;
        int result;
    };
    const std::vector<Case> cases = {
        {-1.0, 20.0, Code(kErrorFocusNoBarcodeLevels)},
        {-0.6, 20.0, Code(kErrorFocusNoBarcodeLevels)},
        {230.0, -1.0, Code(kErrorFocusNoBarcodeLevels)},
        {230.0, 20.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.white << " " << c.black);
        // A new object for each case, so that its result tables can only come from the Setup call
        // below.
        CCheckFocus focus;
        focus.m_ptrScanner = &m_s;
        // Only red varies between the cases. A negative level in this one colour, white or black,
        // is enough for Setup to refuse the sheet, and -0.6 counts as missing just as -1 does.
        const double white[3] = {c.white, 200.0, 200.0};
        const double black[3] = {c.black, 10.0, 10.0};
        focus.m_SheetInfo.SetReferenceRgb(false, white, black);
        EXPECT_EQ(focus.Setup(), c.result);
        EXPECT_EQ(focus.HasResultTables(), c.result == 0);
        if (c.result == 0)
            EXPECT_DOUBLE_EQ(focus.m_WhiteLevel[1], 200.0);
    }
}

}  // namespace
}  // namespace focustest
