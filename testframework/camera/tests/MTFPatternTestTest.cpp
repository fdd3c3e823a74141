// The MTF pattern test on lines the tests build: the pattern factors, the
// modulation values, the peak marks, the judgement and the pass band, the
// averaging, and lines that do not fit the picture.
#include "camera/MTFPatternTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "pictures/Picture.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"

namespace {
namespace fs = std::filesystem;

// One line of three channels and the picture that describes it.
struct PatternLine {
    // One byte per pixel in each channel. The measurement reads these lines directly through the
    // pointers Attach hands over, while pic carries its own copy, which is brought up to date by
    // Sync alone.
    std::vector<uint8_t> r, g, b;
    CPicture pic;

    // The entries of cameras are widths in pixels and add up to the width of the line. An entry of
    // 0 is allowed and gives a camera without pixels.
    PatternLine(const std::vector<int>& cameras, int type = PIC_RGB, int resolution = 100)
    {
        int width = 0;
        for (int c : cameras)
            width += c;
        r.assign(static_cast<size_t>(width), 0);
        g = b = r;
        pic.m_PicData = type;
        pic.m_iResolution = resolution;
        pic.m_iWidth = width;
        pic.m_iHeight = 1;
        // m_BiC counts bytes, not pixels, so an RGB camera of 100 pixels is entered as 300. The
        // eight slots are all written, and those without a camera get 0.
        for (int i = 0; i < 8; ++i)
            pic.m_BiC[i] = i < static_cast<int>(cameras.size()) ? cameras[i] * pic.GetBytesPerPixel() : 0;
        Sync();
    }
    // The picture's data from the channel lines.
    void Sync()
    {
        const int bpp = pic.GetBytesPerPixel();
        // At least one byte is allocated, so a line made of cameras of 0 pixels still has a buffer
        // behind its picture.
        const int64_t bytes = std::max<int64_t>(static_cast<int64_t>(r.size()) * bpp, 1);
        pic.Alloc(bytes);
        pic.m_iReceived = static_cast<int32_t>(bytes);
        for (size_t x = 0; x < r.size(); ++x) {
            if (bpp == 3) {
                pic.m_Buffer[3 * x] = r[x];
                pic.m_Buffer[3 * x + 1] = g[x];
                pic.m_Buffer[3 * x + 2] = b[x];
            } else {
                // A picture with one byte per pixel takes its data from the green line; whatever r
                // and b hold does not reach it.
                pic.m_Buffer[x] = g[x];
            }
        }
    }
    // The test object gets raw pointers into this struct, so the struct must outlive each use and
    // its vectors must not be resized afterwards. cameras may be larger than the number of cameras
    // built; the bad-picture cases rely on that.
    void Attach(CMTFPatternTest& mtf, int cameras)
    {
        mtf.m_pRedLine = r.data();
        mtf.m_pGreenLine = g.data();
        mtf.m_pBlueLine = b.data();
        mtf.m_pPicture = &pic;
        mtf.m_iCameraCount = cameras;
    }
};

// Period 4 over [from, to): peak, middle, valley, middle.
void Pattern(std::vector<uint8_t>& line, int from, int to, int peak, int valley)
{
    // Four pixels give one maximum and one minimum. With 214 and 25 the pixels run 214, 119, 25,
    // 119, so a peak stands strictly above two neighbours on either side and a valley strictly
    // below them, which is what a peak mark requires.
    for (int x = from; x < to; ++x) {
        const int phase = (x - from) % 4;
        line[x] = static_cast<uint8_t>(phase == 0 ? peak : phase == 2 ? valley : (peak + valley) / 2);
    }
}

// Sets the ranges by hand and raises the flag that makes Run use them instead of searching. Ranges
// are half open: {20, 380} ends with pixel 379. Cameras beyond the list keep the ranges they had.
void KeepRanges(CMTFPatternTest& mtf, std::initializer_list<std::pair<int, int>> ranges)
{
    mtf.m_bKeepCameraRanges = true;
    int i = 0;
    for (auto [s, e] : ranges) {
        mtf.m_iRangeStart[i] = s;
        mtf.m_iRangeEnd[i] = e;
        ++i;
    }
}

class MTFPatternTestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder must exist before a test writes its ini file, and the redirection must be in
        // place before a CMTFPatternTest is constructed, because the constructor already reads the
        // pattern factors.
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string());
    }
    void TearDown() override { SetProgramFolderForTesting(""); }
    // Binary mode keeps the \r\n of the text as written. The stream is a temporary, so the file is
    // flushed and closed when the statement ends and can be read at once.
    void WriteIni(const std::string& text) { std::ofstream(m_program / kTestIniName, std::ios::binary) << text; }
    std::string ReadIni()
    {
        std::ifstream in(m_program / kTestIniName, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    plat::testing::TempRoot m_root;
    plat::testing::NotifyRecorder m_notices;
    // Built from m_root, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    fs::path m_program = fs::path(m_root.path()) / "prog";
};

TEST_F(MTFPatternTestTest, PatternFactorsAreReadAsFloatsAndClamped)
{
    // Values outside 0.1 to 1.0 go to the nearer limit, and text that gives no usable number falls
    // back to 1.0. The 0.3 row expects the float widened to double, about 0.30000001, which
    // EXPECT_DOUBLE_EQ tells apart from the double 0.3.
    struct Case {
        const char* what;
        const char* value;  // null: no key
        double factor;
    } const cases[] = {
        {"below the range", "0.05", 0.1}, {"above the range", "2", 1.0}, {"missing key", nullptr, 1.0},
        {"no number", "abc", 1.0},        {"read as a float", "0.3", static_cast<double>(0.3F)},
        {"not a number", "nan", 1.0},     {"negative", "-4", 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ini = "[MTF]\r\n";
        // Green gets no key in any row, so its factor has to stay at 1.0 whatever red and blue
        // read. This shows that the channels do not share a value.
        if (c.value != nullptr)
            ini += std::string("Pattern_MTF_Red=") + c.value + "\r\nPattern_MTF_Blue=" + c.value + "\r\n";
        WriteIni(ini);
        CMTFPatternTest mtf;
        EXPECT_DOUBLE_EQ(mtf.m_dPatternRed, c.factor);
        EXPECT_DOUBLE_EQ(mtf.m_dPatternGreen, 1.0);
        EXPECT_DOUBLE_EQ(mtf.m_dPatternBlue, c.factor);
        // Starts at 0, a value outside the permitted range, so a call that left the variable
        // untouched would be noticed.
        double direct = 0;
        ReadClampedPatternFactor("MTF", "Pattern_MTF_Red", "1.0", direct, (m_program / kTestIniName).string());
        EXPECT_DOUBLE_EQ(direct, c.factor);
    }
    // Without the file the result is the same as for a missing key.
    fs::remove(m_program / kTestIniName);
    CMTFPatternTest noFile;
    EXPECT_DOUBLE_EQ(noFile.m_dPatternRed, 1.0);
}

TEST_F(MTFPatternTestTest, WritePatternFactorsClampsKeepsAndWritesThreeDecimals)
{
    CMTFPatternTest mtf;
    // The arguments are passed by reference and come back clamped: 0.05 becomes 0.1 and 3 becomes
    // 1.0, while 0.5 lies inside the range and is left as it is.
    double r = 0.05, g = 0.5, b = 3;
    EXPECT_TRUE(mtf.WritePatternFactors(r, g, b));
    EXPECT_DOUBLE_EQ(r, 0.1);
    EXPECT_DOUBLE_EQ(g, 0.5);
    EXPECT_DOUBLE_EQ(b, 1.0);
    EXPECT_DOUBLE_EQ(mtf.m_dPatternRed, 0.1);
    const std::string text = ReadIni();
    EXPECT_NE(text.find("Pattern_MTF_Red=0.100"), std::string::npos) << text;
    EXPECT_NE(text.find("Pattern_MTF_Green=0.500"), std::string::npos) << text;
    EXPECT_NE(text.find("Pattern_MTF_Blue=1.000"), std::string::npos) << text;
    double rr = 0, gg = 0, bb = 0;
    // A second object reads the factors, so the values come from the file and not from what the
    // first object keeps. 0.5 and 1.0 are exact as floats; 0.1 is not, hence the cast in its
    // expectation.
    CMTFPatternTest again;
    again.ReadPatternFactors(rr, gg, bb);
    // Read back as floats.
    EXPECT_DOUBLE_EQ(rr, static_cast<double>(0.1F));
    EXPECT_DOUBLE_EQ(gg, 0.5);
    EXPECT_DOUBLE_EQ(bb, 1.0);
}

TEST_F(MTFPatternTestTest, TheModulationInPercentOfTheReferenceContrast)
{
    // The value is the amplitude, capped at 214, times 100 / factor, divided by 189 (214 - 25) and
    // cut to an integer. 240 is capped to 214 and gives 21400 / 189 = 113. With factor 0.5, 100 *
    // 200 / 189 = 105. With factor 0.1, 49 * 1000 / 189 = 259, which is limited to 255, and 18 *
    // 1000 / 189 = 95.
    struct Case {
        const char* what;
        int peak, valley;
        double factor;
        int value;
    } const cases[] = {
        {"amplitude 214", 239, 25, 1.0, 113}, {"amplitude above white", 250, 10, 1.0, 113},
        {"amplitude 189", 214, 25, 1.0, 100}, {"factor 0.5", 150, 50, 0.5, 105},
        {"factor 0.1, amplitude 49: limited to 255", 99, 50, 0.1, 255},
        {"factor 0.1, amplitude 18", 68, 50, 0.1, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternLine line({400});
        Pattern(line.g, 0, 400, c.peak, c.valley);
        CMTFPatternTest mtf;
        mtf.m_dPatternGreen = c.factor;
        line.Attach(mtf, 1);
        KeepRanges(mtf, {{20, 380}});
        // CalcColourMtf is called without Run here, so the output lines have to be made first.
        mtf.AllocateBuffers();
        ASSERT_TRUE(mtf.CalcColourMtf(1));
        // Colour index 1 is green. The first stretch begins at pixel 20, a peak, and takes thirty
        // maxima, the last at 20 + 29 * 4 = 136. Later stretches follow until fewer than thirty
        // maxima are left before 380.
        EXPECT_EQ(mtf.m_MtfGreen[20], c.value);
        EXPECT_EQ(mtf.m_MtfGreen[200], c.value);
        // The tail up to the range's end is the last value filled.
        EXPECT_EQ(mtf.m_MtfGreen[379], c.value);
        // Pixels outside the range keep the 0 of the fresh buffer.
        EXPECT_EQ(mtf.m_MtfGreen[19], 0);
        EXPECT_EQ(mtf.m_MtfGreen[381], 0);
    }
}

TEST_F(MTFPatternTestTest, PeakMarksNeedTwoStrictNeighboursOnEachSide)
{
    // Mark 1 is a maximum, 2 a minimum and 0 neither. Equality with one of the four neighbours is
    // enough to lose the mark: 10 30 30 20 10 fails on the direct neighbour and 10 20 30 20 30 on
    // the second one.
    struct Case {
        uint8_t a, b, v, c, d;
        uint8_t mark;
    } const cases[] = {
        {10, 20, 30, 20, 10, 1}, {30, 20, 10, 20, 30, 2}, {10, 30, 30, 20, 10, 0},
        {30, 20, 20, 25, 30, 0}, {10, 20, 30, 20, 30, 0}, {10, 20, 30, 40, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.a) << " " << int(c.b) << " " << int(c.v) << " " << int(c.c)
                                        << " " << int(c.d));
        PatternLine line({9});
        // The pixel under examination stands at index 4, with padding on both sides so that it is
        // well away from the ends of the line, where two neighbours are not available.
        const uint8_t values[9] = {5, 5, c.a, c.b, c.v, c.c, c.d, 5, 5};
        line.g.assign(values, values + 9);
        CMTFPatternTest mtf;
        line.Attach(mtf, 1);
        KeepRanges(mtf, {{0, 9}});
        mtf.AllocateBuffers();
        // The result is not checked: a single extreme is far short of the thirty a value needs,
        // but the marks are set all the same.
        mtf.CalcColourMtf(1);
        EXPECT_EQ(mtf.m_PeakMarks[4], c.mark);
    }
}

TEST_F(MTFPatternTestTest, APositionNeedsThirtyMaximaAndACameraWithoutValuesTakesTheLastOne)
{
    struct Case {
        const char* what;
        // 29 periods give 29 maxima, one too few. 31 periods hold the thirty maxima and thirty
        // minima of one value, and the one period left over is too short for another, so the rest
        // of the range repeats 100.
        int peaksInFirst;  // full periods of the pattern in camera 0's range
        bool patternInSecond;
        int first, second;  // values in the middle of camera 0's and camera 1's ranges
    } const cases[] = {
        {"29 maxima: no value", 29, false, 0, 0},
        {"30 maxima: one value", 31, false, 100, 100},
        {"second camera flat: copies the first camera's last value", 60, false, 100, 100},
        {"first camera flat: 0, the second its own", 0, true, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternLine line({400, 400});
        // A flat level has no strict maximum or minimum, so outside the pattern no marks arise
        // that could add to the count.
        std::fill(line.g.begin(), line.g.end(), uint8_t{120});
        Pattern(line.g, 20, 20 + 4 * c.peaksInFirst, 214, 25);
        // In this row camera 0 is flat and comes first, so there is no earlier value to copy and
        // it stays at 0. The last value is handed on from left to right, not backwards.
        if (c.patternInSecond)
            Pattern(line.g, 420, 780, 214, 25);
        CMTFPatternTest mtf;
        line.Attach(mtf, 2);
        KeepRanges(mtf, {{20, 380}, {420, 780}});
        mtf.AllocateBuffers();
        ASSERT_TRUE(mtf.CalcColourMtf(1));
        EXPECT_EQ(mtf.m_MtfGreen[30], c.first);
        EXPECT_EQ(mtf.m_MtfGreen[600], c.second);
        EXPECT_EQ(mtf.m_MtfGreen[779], c.second);
    }
}

TEST_F(MTFPatternTestTest, TheJudgementOfACamera)
{
    // The limits are 10 for the difference and 35 for the minimum. A difference of 10 fails and 9
    // passes; a minimum of 35 passes and 34 fails. The markers for nothing measured, -1 and 256,
    // each add their own "MTF failed." line, so both together give it twice.
    struct Case {
        int maxDiff, min;
        bool pass;
        const char* message;
    } const cases[] = {
        {10, 50, false, "Max diff limit exceeded.\n"},
        {9, 50, true, ""},
        {5, 35, true, ""},
        {5, 34, false, "Single channel Min limit exceeded.\n"},
        {12, 20, false, "Max diff limit exceeded.\nSingle channel Min limit exceeded.\n"},
        {-1, 50, false, "MTF failed.\n"},
        {-1, 256, false, "MTF failed.\nMTF failed.\n"},
    };
    // One object serves all rows, so each judgement must begin with an empty message; otherwise
    // the row that passes would still show the text of the row before.
    CMTFPatternTest mtf;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        mtf.m_iCameraMaxDiff[3] = c.maxDiff;
        mtf.m_iCameraMin[3] = c.min;
        EXPECT_EQ(mtf.JudgeCamera(3), c.pass);
        EXPECT_EQ(mtf.m_strMessage, c.message);
    }
    int minLimit = 0, diffLimit = 0;
    mtf.GetLimits(minLimit, diffLimit);
    EXPECT_EQ(minLimit, 35);
    EXPECT_EQ(diffLimit, 10);
    mtf.SetLimits(40, 5);
    mtf.GetLimits(minLimit, diffLimit);
    EXPECT_EQ(minLimit, 40);
    EXPECT_EQ(diffLimit, 5);
}

TEST_F(MTFPatternTestTest, EvaluateColoursGivesTheDifferenceTheMinimumAndThePassBand)
{
    // The expected differences are the largest distance of a channel from the integer mean of the
    // three. 69, 55, 55 has mean 59 and gives 10; 68 gives 9; 40, 40, 34 has mean 38 and gives 4.
    // A channel at 0 makes the difference -1 and does not count for the minimum, which stays 50.
    struct Case {
        const char* what;
        uint8_t r, g, b;
        int maxDiff, min;
        uint8_t pass;
        const char* message;
    } const cases[] = {
        {"difference 10", 69, 55, 55, 10, 55, 0, "Max diff limit exceeded.\n"},
        {"difference 9", 68, 55, 55, 9, 55, 1, ""},
        {"a channel at 34", 40, 40, 34, 4, 34, 0, "Single channel Min limit exceeded.\n"},
        {"one channel 0", 50, 0, 50, -1, 50, 0, "MTF failed.\n"},
        {"all channels 0", 0, 0, 0, -1, 256, 0, "MTF failed.\nMTF failed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternLine line({100, 100});
        CMTFPatternTest mtf;
        line.Attach(mtf, 2);
        mtf.AllocateBuffers();
        // Equal channels at 60 give camera 0 a difference of 0 and a minimum of 60, so it passes
        // in each row and leaves no message of its own.
        std::fill(mtf.m_MtfRed.begin(), mtf.m_MtfRed.end(), uint8_t{60});
        std::fill(mtf.m_MtfGreen.begin(), mtf.m_MtfGreen.end(), uint8_t{60});
        std::fill(mtf.m_MtfBlue.begin(), mtf.m_MtfBlue.end(), uint8_t{60});
        // Camera 1 holds the case; camera 0 passes.
        for (int x = 100; x < 200; ++x) {
            mtf.m_MtfRed[x] = c.r;
            mtf.m_MtfGreen[x] = c.g;
            mtf.m_MtfBlue[x] = c.b;
        }
        mtf.EvaluateColours();
        EXPECT_EQ(mtf.m_iCameraMaxDiff[1], c.maxDiff);
        EXPECT_EQ(mtf.m_iCameraMin[1], c.min);
        EXPECT_EQ(mtf.m_strMessage, c.message);
        EXPECT_EQ(mtf.m_PassBand[100], c.pass);
        EXPECT_EQ(mtf.m_PassBand[199], c.pass);
        EXPECT_EQ(mtf.m_PassBand[0], 1);
        // The line holds unsigned bytes, so the -1 of a camera without a difference appears in it
        // as 0.
        EXPECT_EQ(mtf.m_ChannelDiff[150], std::max(c.maxDiff, 0));
        EXPECT_EQ(mtf.m_ChannelDiff[50], 0);
        int smallest = 0, largest = 0;
        mtf.GetOverallMinMax(smallest, largest);
        // Camera 0 always contributes 60 and 0. When camera 1 has no values, its 256 and -1
        // therefore lose against them in the overall result.
        EXPECT_EQ(smallest, std::min(60, c.min));
        EXPECT_EQ(largest, std::max(0, c.maxDiff));
    }
}

TEST_F(MTFPatternTestTest, ClearFailedCamerasClearsOnlyCamerasThatPassed)
{
    // A flag of 0 sets the camera's part of the band to 0, and a flag of 1 leaves it alone. Camera
    // 1 starts at 0, so the first row also shows that a flag of 1 does not turn a failed camera
    // into a passed one.
    struct Case {
        uint8_t flags[8];
        uint8_t band0, band1;
    } const cases[] = {
        {{1, 1, 1, 1, 1, 1, 1, 1}, 1, 0},
        {{1, 0, 1, 1, 1, 1, 1, 1}, 1, 0},
        {{0, 1, 1, 1, 1, 1, 1, 1}, 0, 0},
    };
    for (const Case& c : cases) {
        PatternLine line({100, 100});
        CMTFPatternTest mtf;
        line.Attach(mtf, 2);
        mtf.AllocateBuffers();
        std::fill(mtf.m_PassBand.begin(), mtf.m_PassBand.begin() + 100, uint8_t{1});
        mtf.ClearFailedCameras(c.flags);
        EXPECT_EQ(mtf.m_PassBand[0], c.band0);
        EXPECT_EQ(mtf.m_PassBand[99], c.band0);
        EXPECT_EQ(mtf.m_PassBand[100], c.band1);
    }
}

TEST_F(MTFPatternTestTest, GetOverallMinMaxOverTheCamerasCounted)
{
    CMTFPatternTest mtf;
    mtf.m_iCameraCount = 3;
    // The fourth entries, 5 and 99, would win both comparisons, but they belong to camera 3 and
    // the count is 3. The 256 and -1 among the others take part as plain numbers.
    const int mins[4] = {80, 41, 256, 5};
    const int diffs[4] = {3, -1, 7, 99};
    for (int i = 0; i < 4; ++i) {
        mtf.m_iCameraMin[i] = mins[i];
        mtf.m_iCameraMaxDiff[i] = diffs[i];
    }
    int smallest = 0, largest = 0;
    mtf.GetOverallMinMax(smallest, largest);
    EXPECT_EQ(smallest, 41);
    EXPECT_EQ(largest, 7);
    mtf.m_iCameraCount = 0;
    mtf.GetOverallMinMax(smallest, largest);
    // With no camera counted the start values come back, the same pair that marks a camera without
    // a measurement.
    EXPECT_EQ(smallest, 256);
    EXPECT_EQ(largest, -1);
}

TEST(SortDescendingTest, Arrays)
{
    struct Case {
        std::vector<int> in, out;
    } const cases[] = {
        {{}, {}}, {{4}, {4}}, {{1, 2, 3}, {3, 2, 1}}, {{5, -1, 5, 0, 7}, {7, 5, 5, 0, -1}},
    };
    // The case is copied because the sort works in place and the table is const.
    for (Case c : cases) {
        SortDescending(c.in.data(), static_cast<int>(c.in.size()));
        EXPECT_EQ(c.in, c.out);
    }
    // A null array with a count above 0 must return without touching memory.
    SortDescending(nullptr, 3);
}

TEST_F(MTFPatternTestTest, EvaluateAveragedTakesTheIntegerMeans)
{
    PatternLine line({50});
    CMTFPatternTest mtf;
    line.Attach(mtf, 1);
    // Called before any buffer exists, and once more with buffers but nothing added: neither may
    // divide by a count of 0, and the minimum stays at 256.
    mtf.EvaluateAveraged();  // no sums: nothing
    mtf.AllocateBuffers();
    mtf.EvaluateAveraged();
    EXPECT_EQ(mtf.m_iCameraMin[0], 256);
    // The sums for red are 10 + 20 + 31 = 61, for green 151 and for blue 122. Divided by 3 and cut
    // they give 20, 50 and 40. Their mean is 36, so red, 16 away, sets the difference.
    for (uint8_t v : {10, 20, 31}) {
        std::fill(mtf.m_MtfRed.begin(), mtf.m_MtfRed.end(), v);
        std::fill(mtf.m_MtfGreen.begin(), mtf.m_MtfGreen.end(), uint8_t(v + 30));
        std::fill(mtf.m_MtfBlue.begin(), mtf.m_MtfBlue.end(), uint8_t(2 * v));
        mtf.AccumulateMtf();
    }
    EXPECT_EQ(mtf.m_iSumCount, 3);
    // The 150 entries are the 50 pixels times the 3 bytes of an RGB pixel.
    EXPECT_EQ(mtf.m_SumRed.size(), 150U);
    mtf.EvaluateAveraged();
    EXPECT_EQ(mtf.m_MtfRed[7], 20);
    EXPECT_EQ(mtf.m_MtfGreen[7], 50);
    EXPECT_EQ(mtf.m_MtfBlue[7], 40);
    EXPECT_EQ(mtf.m_iCameraMin[0], 20);
    EXPECT_EQ(mtf.m_iCameraMaxDiff[0], 16);
}

TEST_F(MTFPatternTestTest, RunSearchesTheLitRangesAndEvaluatesAnRgbLine)
{
    PatternLine line({1000, 1000});
    for (auto* ch : {&line.r, &line.g, &line.b}) {
        Pattern(*ch, 100, 900, 214, 25);
        Pattern(*ch, 1100, 1900, 200, 100);
    }
    // The picture still holds the zeros it was constructed with; the patterns were written to the
    // channel lines afterwards.
    line.Sync();
    CMTFPatternTest mtf;
    line.Attach(mtf, 2);
    EXPECT_TRUE(mtf.Run());
    EXPECT_EQ(mtf.m_iRangeStart[0], 100);
    // The last period begins at 896 with the final peak, so the end that is found may fall
    // anywhere from there on.
    EXPECT_GE(mtf.m_iRangeEnd[0], 896);
    EXPECT_EQ(mtf.m_iRangeStart[1], 1100);
    EXPECT_EQ(mtf.m_MtfRed[500], 100);
    // Camera 1 has an amplitude of 100, so 100 * 100 / 189 = 52. That is above the minimum of 35,
    // and as the three channels are equal the camera passes.
    EXPECT_EQ(mtf.m_MtfBlue[1500], 52);
    EXPECT_EQ(mtf.m_PassBand[500], 1);
    EXPECT_EQ(mtf.m_PassBand[1500], 1);
    EXPECT_EQ(mtf.m_iCameraMaxDiff[0], 0);
}

TEST_F(MTFPatternTestTest, AGrayPictureFillsOnlyTheGreenSlot)
{
    PatternLine line({400}, PIC_GRAY);
    Pattern(line.g, 20, 380, 214, 25);
    CMTFPatternTest mtf;
    line.Attach(mtf, 1);
    KeepRanges(mtf, {{20, 380}});
    ASSERT_TRUE(mtf.Run());
    EXPECT_EQ(mtf.m_MtfGreen[100], 100);
    EXPECT_EQ(mtf.m_MtfRed[100], 0);
    // A second run at the same width must leave these marks standing: a gray picture has no
    // channels to compare, so difference and pass band are not written, and the buffers are not
    // made again.
    std::fill(mtf.m_ChannelDiff.begin(), mtf.m_ChannelDiff.end(), uint8_t{7});
    std::fill(mtf.m_PassBand.begin(), mtf.m_PassBand.end(), uint8_t{7});
    ASSERT_TRUE(mtf.Run());
    EXPECT_EQ(mtf.m_ChannelDiff[100], 7);
    EXPECT_EQ(mtf.m_PassBand[100], 7);
}

TEST_F(MTFPatternTestTest, AWidthChangeMakesTheLinesAgain)
{
    struct Case {
        bool keep;
        int rangeStart;  // after the second run
    } const cases[] = {{false, 1000}, {true, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        PatternLine narrow({400});
        Pattern(narrow.g, 20, 380, 214, 25);
        CMTFPatternTest mtf;
        narrow.Attach(mtf, 1);
        KeepRanges(mtf, {{20, 380}});
        mtf.m_bKeepCameraRanges = c.keep;
        mtf.m_pPicture->m_PicData = PIC_GRAY;
        if (!c.keep) {
            mtf.AllocateBuffers();
            KeepRanges(mtf, {{20, 380}});
            mtf.m_bKeepCameraRanges = false;
        }
        ASSERT_TRUE(mtf.Run());
        // Gives the object sums of the old width, which the next run has to drop because they no
        // longer fit the line.
        mtf.AccumulateMtf();
        PatternLine wide({3000}, PIC_GRAY, 100);
        Pattern(wide.g, 1000, 2000, 214, 25);
        wide.Sync();
        wide.Attach(mtf, 1);
        ASSERT_TRUE(mtf.Run());
        EXPECT_EQ(mtf.m_MtfGreen.size(), 3000U);
        EXPECT_EQ(mtf.m_PassBand.size(), 3000U);
        // Kept ranges survive the change of width although the pattern now lies elsewhere, so the
        // start remains 20. Searched ranges follow the light and start at 1000.
        EXPECT_EQ(mtf.m_iRangeStart[0], c.rangeStart);
        EXPECT_TRUE(mtf.m_SumRed.empty());
        EXPECT_EQ(mtf.m_iSumCount, 0);
        // With kept ranges pixel 1500 lies outside the measured range, so its value is checked for
        // the searched ones alone.
        if (!c.keep)
            EXPECT_EQ(mtf.m_MtfGreen[1500], 100);
    }
}

TEST_F(MTFPatternTestTest, BadPicturesAndRangesAreAnsweredInsideTheLine)
{
    struct Case {
        const char* what;
        std::vector<int> cameras;
        int start0, end0, start1, end1;
        bool withData;
    } const cases[] = {
        {"ranges beyond the picture", {200, 200}, 150, 900, 350, 5000, true},
        {"reversed ranges", {200, 200}, 180, 20, 390, 210, true},
        {"a picture without data", {200, 200}, 20, 180, 220, 380, false},
        {"a line narrower than 5 pixels", {3}, 0, 3, -1, -1, true},
        {"cameras of 0 pixels", {0, 0}, 0, 0, 0, 0, true},
        {"eight cameras past the line", {50, 50}, 0, 50, 50, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatternLine line(c.cameras);
        for (auto* ch : {&line.r, &line.g, &line.b})
            Pattern(*ch, 0, static_cast<int>(ch->size()), 214, 25);
        line.Sync();
        // The buffer keeps its size and contents, but no byte counts as received, so the output
        // must stay 0.
        if (!c.withData)
            line.pic.m_iReceived = 0;
        CMTFPatternTest mtf;
        // Eight cameras are announced although the line has one or two, so the loops over cameras
        // also meet slots of width 0.
        line.Attach(mtf, 8);
        // Slots 2 to 7 claim 900 pixels each on a line of 100, so camera positions added up from
        // m_BiC run far beyond the buffers.
        if (std::string(c.what) == "eight cameras past the line")
            for (int i = 2; i < 8; ++i)
                line.pic.m_BiC[i] = 900 * 3;
        KeepRanges(mtf, {{c.start0, c.end0}, {c.start1, c.end1}});
        EXPECT_TRUE(mtf.Run());
        EXPECT_EQ(mtf.m_MtfRed.size(), line.r.size());
        if (!c.withData) {
            EXPECT_EQ(mtf.m_MtfRed[100], 0);
        }
        // Flags of 0 make the call clear each camera, so it walks the full extent of the widths
        // given. The averaging after it walks them as well; what counts is that both stay inside
        // the line.
        const uint8_t flags[8] = {};
        mtf.ClearFailedCameras(flags);
        mtf.AccumulateMtf();
        mtf.EvaluateAveraged();
    }
}

}  // namespace
