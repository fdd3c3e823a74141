// The vibration picture analysis: the line centre search, the amplitude of a
// series, the analysis of pictures drawn by the tests and the scan of one
// entry over the scripted stand-in library.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "measure/ScannerVibrationTest.h"

namespace {

using checktest::CheckTaskTest;

// ------------------------------------------------------------ FindLineCenter_Gray

TEST(FindLineCenterGrayTest, CasesOfOneColumn)
{
    const struct {
        const char* name;
        std::vector<uint8_t> column;
        int row, half;
        bool found;
        double centre;
    } cases[] = {
        // Symmetric about row 6: the centre row exactly.
        {"symmetric", {255, 255, 255, 255, 200, 50, 0, 50, 200, 255, 255, 255, 255}, 6, 5, true, 6.0},
        // The same profile one row lower in the window.
        {"symmetric lower", {255, 255, 255, 255, 255, 200, 50, 0, 50, 200, 255, 255, 255, 255}, 7, 5, true, 7.0},
        // The window starts on the dark line: the zero taken before its first
        // row does not move the falling edge above the window (L = 132.5, so
        // (0 - L)/(0 - 10) would put it 13 rows down); the edge is row 2's.
        {"dark at the window's top", {255, 255, 10, 10, 200, 255, 255, 255, 255}, 4, 2, true, (2.0 + 3.0 + 122.5 / 190.0) / 2},
        // Every window pixel above 100: no line.
        {"all bright", {255, 255, 255, 180, 120, 101, 120, 180, 255, 255, 255, 255}, 5, 4, false, 0},
        // A line wider than the window: no rising edge in it.
        {"wider than the window", {255, 255, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 255, 255}, 7, 4, false, 0},
        // The window leaves the column.
        {"window above the top", {255, 200, 50, 0, 50, 200, 255, 255}, 2, 3, false, 0},
        {"window below the bottom", {255, 255, 200, 50, 0, 50, 200, 255}, 5, 3, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double centre = -1;
        const bool found = CScannerVibrationTest::FindLineCenter_Gray(centre, c.column.data(), 1,
                                                                      static_cast<int>(c.column.size()), 0, c.row,
                                                                      c.half);
        EXPECT_EQ(found, c.found);
        if (found && c.found)
            EXPECT_NEAR(centre, c.centre, 1e-12);
    }
}

TEST(FindLineCenterGrayTest, AColumnOutsideTheStrideFails)
{
    const std::vector<uint8_t> data(40, 0);
    double centre = 0;
    EXPECT_FALSE(CScannerVibrationTest::FindLineCenter_Gray(centre, data.data(), 2, 20, 2, 10, 3));
    EXPECT_FALSE(CScannerVibrationTest::FindLineCenter_Gray(centre, data.data(), 2, 20, -1, 10, 3));
}

// ------------------------------------------------------------ ComputeAmplitude

// A series whose extrema lie at 6, 8, 10 ... with the given values (mean 0),
// the midpoints of each pair between them and the ends held flat.
CLineCenterSeries Extrema(const std::vector<double>& d)
{
    const int last = 6 + 2 * (static_cast<int>(d.size()) - 1);
    const int n = last + 7;
    CLineCenterSeries s(n);
    s.m_iPointCount = n;
    s.m_dMean = 0;
    for (size_t k = 0; k < d.size(); ++k)
        s.m_Values[6 + 2 * k] = d[k];
    for (size_t k = 0; k + 1 < d.size(); ++k)
        s.m_Values[7 + 2 * k] = (d[k] + d[k + 1]) / 2;
    const double first = d.size() > 1 ? (d[0] + d[1]) / 2 : d[0];
    for (int i = 0; i < 6; ++i)
        s.m_Values[static_cast<size_t>(i)] = first;
    const double end = d.size() > 1 ? (d[d.size() - 1] + d[d.size() - 2]) / 2 : d[0];
    for (int i = last + 1; i < n; ++i)
        s.m_Values[static_cast<size_t>(i)] = end;
    return s;
}

TEST(LineCenterSeriesTest, AmplitudeCases)
{
    const auto repeated = [] {
        CLineCenterSeries s(60);
        s.m_iPointCount = 60;
        s.m_dMean = 0;
        const double pattern[4] = {0, 1, 0, -1};
        for (int i = 0; i < 60; ++i)
            s.m_Values[static_cast<size_t>(i)] = pattern[i % 4];
        return s;
    };
    const auto straight = [] {
        CLineCenterSeries s(40);
        s.m_iPointCount = 40;
        s.m_dMean = 0.25;
        std::fill(s.m_Values.begin(), s.m_Values.end(), 0.25);
        return s;
    };
    const auto shortSeries = [] {
        CLineCenterSeries s(20);
        s.m_iPointCount = 12;  // 11 to 14 points get no values
        return s;
    };
    const struct {
        const char* name;
        CLineCenterSeries series;
        size_t steps;
        double amplitude;
    } cases[] = {
        {"0, 1, 0, -1 repeated", repeated(), 0, 2.0},
        {"straight line: no extremum", straight(), 0, 1e9},
        {"one step", Extrema({0, 1}), 1, 1e9},
        // The first step rises and ends at the next-to-last extremum: the
        // last step is left out.
        {"three extrema, first step rising", Extrema({0, 1, -1}), 1, 1e9},
        // Steps 1, 2, 3, 4, 10: sorted indices 0-3.
        {"five steps", Extrema({0, 1, -1, 2, -2, 8}), 5, 2.5},
        // Steps 1 and 5: index 0 only.
        {"two steps", Extrema({0, -1, 4}), 2, 1.0},
        {"a series without values", shortSeries(), 0, 1e9},
    };
    for (const auto& c0 : cases) {
        SCOPED_TRACE(c0.name);
        CLineCenterSeries s = c0.series;
        s.ComputeAmplitude();
        EXPECT_TRUE(s.m_bAnalysed);
        EXPECT_NEAR(s.m_dAmplitude, c0.amplitude, 1e-12);
        if (c0.steps > 0)
            EXPECT_EQ(s.m_Steps.size(), c0.steps);
    }
}

TEST(LineCenterSeriesTest, AnalysedOnceUntilReset)
{
    CLineCenterSeries s = Extrema({0, -1, 4});
    s.ComputeAmplitude();
    s.m_Values[10] = 10;  // step 11 now
    s.ComputeAmplitude();
    EXPECT_DOUBLE_EQ(s.m_dAmplitude, 1.0);
    s.Reset();
    EXPECT_TRUE(s.m_Extrema.empty());
    EXPECT_TRUE(s.m_Steps.empty());
    s.ComputeAmplitude();
    EXPECT_DOUBLE_EQ(s.m_dAmplitude, 1.0);  // steps 1 and 11: index 0
    EXPECT_EQ(s.m_Steps.size(), 2u);
}

// ------------------------------------------------------------ AnalysePicture

// A gray picture of 2 x 3 inch at r dpi: paper 230, a straight reference
// line across it with its top at refRow (h rows high), and below it a line
// whose centre at column x is centre(x), 4 rows high with edges that fade
// over two rows (a printed line as the optics see it), each pixel the
// share of the line over it.
template <class Centre>
void DrawLines(CPicture& p, int r, int refRow, Centre centre, int first = 0, int last = -1)
{
    const int width = 2 * r;
    const int height = 3 * r;
    ASSERT_TRUE(p.CreateFilled(r, width, height, PIC_GRAY, 230, 230, 230));
    if (last < 0)
        last = width - 1;
    for (int x = 0; x < width; ++x) {
        if (refRow >= 0)
            for (int y = refRow; y < refRow + 3; ++y)
                p.m_Buffer[static_cast<size_t>(y) * width + x] = 20;
        if (x < first || x > last)
            continue;
        const double top = centre(x) - 2.0;
        const double bottom = centre(x) + 2.0;
        for (int y = std::max(0, static_cast<int>(top) - 2); y < std::min(height, static_cast<int>(bottom) + 3); ++y) {
            double cover = 0;
            for (int k = 0; k < 8; ++k) {
                const double d = -1.0 + (k + 0.5) / 4.0;
                cover += std::clamp(std::min(bottom + d, y + 1.0) - std::max(top + d, static_cast<double>(y)), 0.0, 1.0) / 8;
            }
            p.m_Buffer[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(std::lround(230 - 210 * cover));
        }
    }
}

class AnalysePictureTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        m_test.SetScanner(&m_s);
    }
    CScannerVibrationTest m_test;
};

TEST_F(AnalysePictureTest, AWobblingLineGivesTwiceItsAmplitude)
{
    constexpr int r = 300;
    const struct {
        double amplitude;  // rows
        double period;     // columns
    } cases[] = {{1.5, 40}, {0.5, 30}, {3.0, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amplitude);
        DrawLines(m_test.m_Picture, r, 330, [&](int x) {
            return 400.0 + 0.15 * x + c.amplitude * std::sin(2 * std::numbers::pi * x / c.period);
        });
        ASSERT_TRUE(m_test.AnalysePicture(-1));
        EXPECT_EQ(m_test.m_iReferenceRow, 331);
        EXPECT_EQ(m_test.m_iLimitRow, 331 + 57 * r / 100);
        // Points from the left edge of the picture for r of them.
        EXPECT_EQ(m_test.m_iPointCount, r);
        EXPECT_NEAR(m_test.m_dSlope, 0.15, 0.03);
        m_test.m_iSeriesCount = 0;
        m_test.StoreSeries(100);
        CLineCenterSeries& s = *m_test.Series(0);
        s.ComputeAmplitude();
        EXPECT_NEAR(s.m_dAmplitude, 2 * c.amplitude, 0.1 * 2 * c.amplitude);

        EXPECT_EQ(s.m_iSpeed, 100);
    }
}

TEST_F(AnalysePictureTest, PointsStopAtTheLimitRowAndAtTheLineEnd)
{
    constexpr int r = 300;
    // A steep line crosses the limit row (reference + 171 rows) at column 200.
    DrawLines(m_test.m_Picture, r, 200, [](int x) { return 271.5 + 0.5 * x; });
    ASSERT_TRUE(m_test.AnalysePicture(-1));
    ASSERT_GT(m_test.m_iPointCount, 0);
    EXPECT_LT(static_cast<int>(m_test.m_PointCentres[static_cast<size_t>(m_test.m_iPointCount - 1)]),
              m_test.m_iLimitRow);
    EXPECT_LE(m_test.m_PointColumns[static_cast<size_t>(m_test.m_iPointCount - 1)], 201);
    // A line from column 140 to 152: 12 points, too few for the fit.
    DrawLines(m_test.m_Picture, r, 200, [](int x) { return 300.0 + 0.1 * x; }, 140, 152);
    ASSERT_TRUE(m_test.AnalysePicture(-1));
    EXPECT_GE(m_test.m_iPointCount, 11);
    EXPECT_LE(m_test.m_iPointCount, 14);
    m_test.m_iSeriesCount = 0;
    m_test.StoreSeries(100);
    CLineCenterSeries& s = *m_test.Series(0);
    EXPECT_EQ(s.m_dMean, -1.0);
    s.ComputeAmplitude();
    EXPECT_EQ(s.m_dAmplitude, 1e9);
}

TEST_F(AnalysePictureTest, PicturesWithoutALineBelowAThird)
{
    constexpr int r = 300;
    const struct {
        const char* name;
        int refRow;
        bool result;
    } cases[] = {
        // The only dark row lies above r / 3.
        {"line above a third", 50, false},
        // Only the reference line: the walk down reaches the bottom.
        {"reference line only", 400, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawLines(m_test.m_Picture, r, c.refRow, [](int) { return 1e6; });
        EXPECT_EQ(m_test.AnalysePicture(-1), c.result);
        EXPECT_EQ(m_test.m_iPointCount, 0);
        m_test.m_iSeriesCount = 0;
        m_test.StoreSeries(100);
        m_test.Series(0)->ComputeAmplitude();
        EXPECT_EQ(m_test.Series(0)->m_dAmplitude, 1e9);
    }
    // The limit row of a run that measured no reference line is the
    // picture's height, not the one before.
    DrawLines(m_test.m_Picture, r, 50, [](int) { return 1e6; });
    m_test.AnalysePicture(-1);
    EXPECT_EQ(m_test.m_iLimitRow, 3 * r);
}

TEST_F(AnalysePictureTest, PicturesItCannotRead)
{
    m_test.m_Picture.Free();
    EXPECT_FALSE(m_test.AnalysePicture(-1));
    // Colour without separate planes: not one byte a pixel.
    ASSERT_TRUE(m_test.m_Picture.CreateFilled(300, 600, 900, PIC_RGB, 20, 20, 20));
    EXPECT_FALSE(m_test.AnalysePicture(-1));
    // Narrower than half an inch.
    ASSERT_TRUE(m_test.m_Picture.CreateFilled(300, 100, 900, PIC_GRAY, 20, 20, 20));
    EXPECT_FALSE(m_test.AnalysePicture(-1));
}

// ------------------------------------------------------------ ScanAndAnalyse

class ScanAndAnalyseTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        SetBE32(0xC1, 24, 1 << 20);
        m_s.m_bPaperHandlingOff = true;
        m_scanner.lastRead[0] = {kEndOfMedium, {}};
        m_test.SetScanner(&m_s);
        m_test.m_iPerResolutionMode = 1;
        m_test.m_strFilePrefix = m_root.sub("out") + "/pre";
        m_test.m_bKeepFiles = true;
        m_test.m_bReloadAfterScan = false;
        std::filesystem::create_directories(m_root.sub("out"));
    }
    // What the scanner sends for the next scan: the picture's lines as one
    // camera.
    void Queue(const CPicture& p)
    {
        const int line = p.m_iWidth * p.GetBytesPerPixel();
        m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{static_cast<uint8_t>(line >> 8),
                                                                static_cast<uint8_t>(line)}};
        m_scanner.reads[0].push_back(
            {0, qlntest::Bytes(p.m_Buffer, p.m_Buffer + static_cast<size_t>(line) * p.m_iHeight)});
    }
    // The buffer-235 writes, as their value bytes.
    std::vector<int> Option28Writes() const
    {
        std::vector<int> values;
        for (const auto& c : m_scanner.Of("writebuffer"))
            if (c.b == 235 && c.data.size() == 3 && c.data[1] == 28)
                values.push_back(c.data[2]);
        return values;
    }
    static constexpr int kEndOfMedium = 15113;
    CScannerVibrationTest m_test;
};

TEST_F(ScanAndAnalyseTest, Option28IsWrittenForTheScanAndItsOldValueWrittenBack)
{
    const struct {
        const char* name;
        int stored;   // buffer 235's third byte; -1: the read fails
        bool mode;
        std::vector<int> writes;
    } cases[] = {
        {"off, entry on", 0, true, {1, 0}},
        {"on, entry off", 1, false, {0, 1}},
        {"read fails: no write", -1, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        m_scanner.failBuffer.clear();
        if (c.stored < 0)
            m_scanner.failBuffer[235] = 7;
        else
            m_scanner.buffers[235] = {0, 28, static_cast<uint8_t>(c.stored)};
        CPicture p;
        DrawLines(p, 300, 330, [](int x) { return 400.0 + 0.05 * x; });
        Queue(p);
        EXPECT_EQ(m_test.ScanAndAnalyse(300, true, 100, 9.8, false, c.mode), 0);
        EXPECT_EQ(Option28Writes(), c.writes);
    }
    EXPECT_EQ(m_test.m_iSeriesCount, 3);
}

TEST_F(ScanAndAnalyseTest, WindowsAndResolutionsOfAnEntry)
{
    const struct {
        const char* name;
        int resolution;
        int scanned;       // dpi of the window
        double widthInch;  // of the window
        int analysedWidth; // picture columns after the scan
    } cases[] = {
        {"300 dpi", 300, 300, 2.0, 600},
        {"200 dpi: 8 inches, the left 4 analysed", 200, 200, 8.0, 800},
        {"index 2 of the list", 2, 300, 2.0, 600},
        {"index 3 of the list", 3, 200, 8.0, 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        CPicture p;
        ASSERT_TRUE(p.CreateFilled(c.scanned, static_cast<int>(c.widthInch * c.scanned), 60, PIC_GRAY, 230, 230, 230));
        Queue(p);
        EXPECT_EQ(m_test.ScanAndAnalyse(c.resolution, true, 100, 9.8, false, false), 0);
        EXPECT_EQ(m_test.m_Picture.m_iWidth, c.analysedWidth);
        EXPECT_EQ(m_test.m_Picture.m_iResolution, c.scanned);
        EXPECT_EQ(WindowValue(22), static_cast<int>(c.widthInch * 1200));
        EXPECT_EQ(WindowValue(10), c.scanned);
    }
}

TEST_F(ScanAndAnalyseTest, AModeBelowTheRequestIsRefused)
{
    // The scanner keeps reporting 600 dpi as its selected mode.
    m_scanner.readHook = [](int id, int, int length, uint8_t* out) {
        if (id != 224 || length < 2)
            return -1;
        out[0] = 600 >> 8;
        out[1] = 600 & 0xFF;
        return 0;
    };
    m_scanner.buffers[235] = {0, 28, 0};
    EXPECT_EQ(m_test.ScanAndAnalyse(1200, true, 100, 9.8, false, true), checktest::Code(1261));
    EXPECT_TRUE(Logged("Too high dpi requested (1200) wrt current binning mode (600)"));
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
    // The option went back to its value.
    EXPECT_EQ(Option28Writes(), (std::vector<int>{1, 0}));
    EXPECT_EQ(m_test.m_iSeriesCount, 0);
}

TEST_F(ScanAndAnalyseTest, ShortScansGiveASeriesWithoutValuesAndNamesFollowTheEntry)
{
    m_test.m_bSavePictures = true;
    CPicture p;
    ASSERT_TRUE(p.CreateFilled(600, 1200, 10, PIC_RGB, 230, 230, 230));
    Queue(p);
    EXPECT_EQ(m_test.ScanAndAnalyse(600, false, 100, 9.8, false, false), 0);
    ASSERT_EQ(m_test.m_iSeriesCount, 1);
    EXPECT_EQ(m_test.Series(0)->m_dAmplitude, -1.0);
    m_test.Series(0)->ComputeAmplitude();
    EXPECT_EQ(m_test.Series(0)->m_dAmplitude, 1e9);
    const std::string name = m_root.sub("out") + "/pre_MVT_ScanSpeed__C_600_100.tif";
    EXPECT_EQ(m_test.m_strLastScanName, name);
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_TRUE(std::filesystem::exists(m_root.sub("out") + "/pre~LastPic.tif"));
    // The files go with the test unless it keeps them.
    m_test.m_bKeepFiles = false;
    m_test.RemoveScanFiles();
    EXPECT_FALSE(std::filesystem::exists(name));
}

}  // namespace
