// The lateral chromatic aberration measurement: its series arithmetic, the
// tick search and the whole measurement on rulers drawn by the tests, read
// as chart files or scanned over the scripted stand-in library.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "RulerChart.h"
#include "environment/SuiteFiles.h"
#include "measure/LateralChromaticAberration.h"

namespace {

using checktest::CheckTaskTest;
using checktest::Code;
using Lca = CLateralChromaticAberration;
using rulerchart::MakeChart;
using rulerchart::RulerSpec;

// ------------------------------------------------------------ series arithmetic

TEST(LcaSeriesTest, Percentile95OfAbsoluteValues)
{
    // Gives 0.01 to 0.01 x m with the even ones negative. In the cases with 10, 20 and 40 values
    // the largest magnitude is negative, so ranking without the absolute value would give another
    // result.
    const auto values = [](int m) {
        std::vector<double> v;
        for (int i = 1; i <= m; ++i)
            v.push_back(i % 2 == 0 ? -0.01 * i : 0.01 * i);
        return v;
    };
    // The rank counts from zero and is 0.95 x m cut to a whole number: 10 values give 9.5 and so
    // rank 9, 40 values give rank 38, which holds 0.39.
    const struct {
        int m;
        double result;
    } cases[] = {
        {1, 0.01},
        {10, 0.10},  // rank 9 of 10: the largest
        {20, 0.20},  // rank 19 of 20: the largest
        {40, 0.39},  // rank 38: the second largest
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m);
        const auto v = values(c.m);
        EXPECT_NEAR(Lca::Percentile95(v.data(), c.m), c.result, 1e-12);
    }
    // An empty series gives the marker for not measured, and the null pointer must not be read.
    EXPECT_EQ(Lca::Percentile95(nullptr, 0), Lca::kNotMeasured);
}

TEST(LcaSeriesTest, SpikesOffBothNeighboursTakeTheLeftOne)
{
    // A value is replaced when it is more than 0.5 away from both neighbours. In the first case
    // 1.0 is 0.8 above both and becomes the left 0.2; 0.9 beside 0.4 is off by just 0.5 and stays.
    // Two equal spikes protect each other. In the last case the middle 0.0 is 5.0 from both
    // neighbours but lies between them, and it stays as well.
    const struct {
        const char* name;
        std::vector<double> in, out;
    } cases[] = {
        {"single spike up", {0.1, 0.2, 1.0, 0.2, 0.1}, {0.1, 0.2, 0.2, 0.2, 0.1}},
        {"single spike down", {0.1, 0.0, -0.9, 0.1, 0.1}, {0.1, 0.0, 0.0, 0.1, 0.1}},
        {"two equal spikes stay", {0.1, 0.1, 1.0, 1.0, 0.1, 0.1}, {0.1, 0.1, 1.0, 1.0, 0.1, 0.1}},
        {"within 0.5 of a neighbour", {0.0, 0.4, 0.9, 0.4, 0.0}, {0.0, 0.4, 0.9, 0.4, 0.0}},
        {"ends untouched", {5.0, 0.0, -5.0}, {5.0, 0.0, -5.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // RemoveSpikes works in place, so it gets a copy. The results can be compared exactly
        // because values are copied and not calculated.
        auto v = c.in;
        Lca::RemoveSpikes(v.data(), static_cast<int>(v.size()));
        EXPECT_EQ(v, c.out);
    }
}

TEST(LcaSeriesTest, SmoothingAndResultsOfStoredTicks)
{
    // A smoothed value is the mean of 21 ticks, ten on either side, so n ticks give n - 20 values.
    // The -1 is no result but tells the loop below to work out the expected value itself.
    const struct {
        int n;
        double scale;
        double x1;  // R(X1) expected
    } cases[] = {
        // 21 ticks: one smoothed value, the mean, its absolute value times the scale.
        {21, 1.0, 0.25},
        {21, 4.0, 1.0},
        // 30 ticks: m = 10, the largest smoothed value.
        {30, 1.0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        Lca lca;
        lca.m_dScaleFactor = c.scale;
        auto& s = lca.m_Series[1];
        // Both sets of series are filled with zeros beyond the ticks used, so that the check at
        // the end can see which smoothed slots were left alone.
        for (auto& v : s.raw)
            v.assign(64, 0.0);
        for (auto& v : s.smooth)
            v.assign(64, 0.0);
        // X1 = -0.25 everywhere but a ramp from tick 21 on; X2 alternating.
        for (int k = 0; k < c.n; ++k) {
            s.raw[Lca::X1][static_cast<size_t>(k)] = k < 21 ? -0.25 : -0.25 + 0.1 * (k - 20);
            s.raw[Lca::X2][static_cast<size_t>(k)] = k % 2 == 0 ? 0.5 : -0.5;
        }
        // Smooth has to run first, as ComputeCameraResults ranks the smoothed values. With at most
        // ten of them the 95 percent rank is the largest.
        lca.Smooth(1, c.n);
        lca.ComputeCameraResults(1, c.n);
        double expected = c.x1;
        if (expected < 0) {
            // The largest |S| over k = 10 .. n - 11.
            expected = 0;
            // For 30 ticks the ramp lifts the later means from -0.25 towards zero, to about -0.036
            // at k = 19. The largest magnitude is therefore the 0.25 of the first window, k = 10.
            for (int k = 10; k <= c.n - 11; ++k) {
                double sum = 0;
                for (int j = k - 10; j <= k + 10; ++j)
                    sum += s.raw[Lca::X1][static_cast<size_t>(j)];
                expected = std::max(expected, std::fabs(sum / 21));
            }
        }
        EXPECT_NEAR(lca.m_Results[1][Lca::X1], expected, 1e-12);
        // 11 of 0.5 and 10 of -0.5 over 21 ticks.
        EXPECT_NEAR(lca.m_Results[1][Lca::X2], 0.5 / 21 * c.scale, 1e-12);
        // Ticks 0 to 9 and the last ten have no full window and must not be written. The last
        // smoothed tick is n - 11, so n - 10 is the first one behind it.
        EXPECT_EQ(s.smooth[Lca::X1][9], 0.0);
        EXPECT_EQ(s.smooth[Lca::X1][static_cast<size_t>(c.n - 10)], 0.0);
    }
}

// ------------------------------------------------------------ rulers

class LcaTest : public CheckTaskTest {
protected:
    // The family is byte 128 of page 0xC1. The scanner object keeps pages it has read, so they are
    // cleared for the new value to count.
    void SetFamily(int family)
    {
        Page(0xC1, 128) = static_cast<uint8_t>(family);
        m_s.ClearInquiryPages();
    }
    void SetUp() override
    {
        // The base set-up comes first because the lines below change the scripted pages and use
        // folders it prepares.
        CheckTaskTest::SetUp();
        Cameras(2);
        Modes({300, 600});
        Page(0xC1, 124) = 1;  // CIS
        m_lca.m_ptrScanner = &m_s;
        std::filesystem::create_directories(m_root.sub("out"));
        // The base path is a beginning of file names and not a folder: the measurement adds
        // endings such as _LCA.tif to it. The folder itself must exist before a run.
        m_lca.m_strBasePath = m_root.sub("out") + "/run";
        m_lca.m_strProgramFolder = m_root.sub("program") + "/";
    }
    // The chart as the file a load reads.
    void WriteChart(const std::vector<RulerSpec>& cameras)
    {
        // Draws one ruler per camera and stores the picture under the name the measurement looks
        // for. The load path leaves out _LCA.tif, which the load adds.
        CPicture p;
        MakeChart(p, cameras);
        std::filesystem::create_directories(InputFolder());
        ASSERT_EQ(p.WriteTiff((InputFolder() + "/in_LCA.tif").c_str()), 0u);
        m_lca.m_strLoadPath = InputFolder() + "/in";
    }
    std::string Out(const std::string& name) const { return m_root.sub("out") + "/" + name; }
    static std::string Text(const std::string& path)
    {
        // Binary mode keeps any carriage return in the text, which the check of the result sheet
        // relies on.
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    Lca m_lca;
};

TEST_F(LcaTest, OffsetsOfEveryCameraAcrossAndAlong)
{
    // Camera A has no offsets and is the control; camera B gets a different shift in three of the
    // four series, so a swap of series or cameras shows.
    RulerSpec a;
    RulerSpec b;
    b.dx[0] = 0.6;   // red right of green
    b.dx[2] = -0.4;  // blue left of green: X2 = green - blue = 0.4
    b.dy[2] = 0.5;   // blue line lower: Y2 = green - blue = -0.5
    WriteChart({a, b});
    ASSERT_TRUE(m_lca.Run(false)) << m_lca.m_iResult;
    EXPECT_EQ(m_lca.m_iState, 3);
    EXPECT_GE(m_lca.m_StoredTicks[0], 40);
    EXPECT_EQ(m_lca.m_StoredTicks[1], m_lca.m_StoredTicks[0]);
    for (int s = 0; s < 4; ++s)
        EXPECT_LT(m_lca.m_Results[0][static_cast<size_t>(s)], 0.05) << s;
    // Results are magnitudes: the raw Y2 of camera B is -0.5 and its result is 0.5.
    EXPECT_NEAR(m_lca.m_Results[1][Lca::X1], 0.6, 0.1);
    EXPECT_NEAR(m_lca.m_Results[1][Lca::X2], 0.4, 0.1);
    EXPECT_LT(m_lca.m_Results[1][Lca::Y1], 0.05);
    EXPECT_NEAR(m_lca.m_Results[1][Lca::Y2], 0.5, 0.1);
    // The position is the green centre in the whole chart.
    EXPECT_NEAR(m_lca.m_Series[1].position[0], 600 + 10, 0.5);
    double x = 0, y = 0;
    // The maxima run over both cameras and both series of a direction: 0.6 from X1 across and 0.5
    // from Y2 along, both from camera B.
    m_lca.GetMaxResults(x, y);
    EXPECT_DOUBLE_EQ(x, m_lca.m_Results[1][Lca::X1]);
    EXPECT_DOUBLE_EQ(y, m_lca.m_Results[1][Lca::Y2]);
    // Nothing failed and no chart was asked for: no files.
    EXPECT_FALSE(std::filesystem::exists(Out("run_LCA.tif")));
    EXPECT_FALSE(std::filesystem::exists(Out("run_LCA.xls")));
}

TEST_F(LcaTest, Types7And8TakeTheLineRowsFromBlue)
{
    RulerSpec a;
    a.dy[0] = 0.4;
    a.dy[2] = 1.0;
    for (const int type : {0, 7, 8}) {
        SCOPED_TRACE(type);
        SetBE32(0xC1, 4, type);
        WriteChart({a, a});
        ASSERT_TRUE(m_lca.Run(false)) << m_lca.m_iResult;
        // The raw series keep their sign, unlike the results, so the order of subtraction can be
        // checked. With red at 0.4, green at 0 and blue at 1.0, type 0 gives 0.4 and -1.0, and
        // types 7 and 8 give 1.0 - 0.4 = 0.6 and 1.0. The shift is the same at every tick, so tick
        // 3 stands for all.
        const auto& raw = m_lca.m_Series[0].raw;
        if (type == 0) {
            EXPECT_NEAR(raw[Lca::Y1][3], 0.4, 0.1);   // red - green
            EXPECT_NEAR(raw[Lca::Y2][3], -1.0, 0.1);  // green - blue
        } else {
            EXPECT_NEAR(raw[Lca::Y1][3], 0.6, 0.1);  // blue - red
            EXPECT_NEAR(raw[Lca::Y2][3], 1.0, 0.1);  // blue - green
        }
    }
}

TEST_F(LcaTest, ATickThatCannotBeFollowed)
{
    // Ticks from the picture's top: the walk up ends within 11 rows of it.
    RulerSpec s;
    s.tickTop = 0;
    s.lineTop = 100;
    s.height = 300;
    CPicture p;
    MakeChart(p, {s});
    ASSERT_TRUE(p.CopyCamera(0, m_lca.m_Work));
    m_lca.SetWorkLevels(125, 300);
    // Half a millimetre in rows: 300 / 50.8 is 5.9, cut to 5. A tick that is found therefore ends
    // its band at row 40 + 2 x 5 = 50.
    const int band = static_cast<int>(300 / 50.8);
    const struct {
        bool cis;
        bool found;
    } cases[] = {{false, false}, {true, true}};
    // Picture and start are the same both times; the sensor type in byte 124 alone decides whether
    // a tick so close to the top is accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cis);
        Page(0xC1, 124) = c.cis ? 1 : 0;
        m_s.ClearInquiryPages();
        double centre = 0;
        int middle = 0, bottom = 0;
        EXPECT_EQ(m_lca.FindNextTick(1, 0, 40, centre, middle, bottom), c.found);
        if (c.found) {
            EXPECT_EQ(middle, 40);
            EXPECT_EQ(bottom, 40 + 2 * band);
            EXPECT_NEAR(centre, 10, 0.5);
        }
    }
}

TEST_F(LcaTest, FailuresOfTheMeasurement)
{
    RulerSpec plain;
    RulerSpec noLine = plain;
    // A top far below the picture leaves this camera without line and ticks.
    noLine.lineTop = 1e6;
    noLine.tickTop = 1e6;
    // Ticks 0.2 mm apart read at 600 dpi by a scanner at 300 dpi: each
    // next search starts 6 columns on, less than the tick pitch it needs.
    RulerSpec dense;
    dense.dpi = 600;
    dense.width = 1200;
    dense.height = 1200;
    dense.lineTop = 800;
    dense.pitchMm = 0.2;
    // From 710 to the line at 800 there are 90 rows, while 0.4 inch at 300 dpi is 120.
    dense.tickTop = 710;  // shorter than 0.4 inch at the scanner's 300 dpi
    const struct {
        const char* name;
        std::vector<RulerSpec> chart;
        bool file;
        int code;
    } cases[] = {
        {"no chart file", {plain}, false, Code(kErrorLcaLoad)},
        {"no line", {plain, noLine}, true, Code(kErrorLcaNoLine)},
        {"tick positions exhausted", {dense}, true, Code(kErrorLcaNoTicks)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One measurement object and one set of folders serve all cases, so old charts and results
        // are removed; otherwise a file of an earlier case could satisfy the checks below.
        std::filesystem::remove_all(InputFolder());
        std::filesystem::remove_all(m_root.sub("out"));
        std::filesystem::create_directories(m_root.sub("out"));
        if (c.file)
            WriteChart(c.chart);
        else
            m_lca.m_strLoadPath = InputFolder() + "/in";
        EXPECT_FALSE(m_lca.Run(false));
        EXPECT_EQ(m_lca.m_iResult, c.code) << m_lca.m_StoredTicks[0];
        // Camera A was measured before camera B's line was missed.
        if (c.code == Code(kErrorLcaNoLine)) {
            // A stop at camera B keeps what camera A gave, marks B as not measured and still saves
            // the chart and the sheet.
            EXPECT_LT(m_lca.m_Results[0][Lca::X1], 0.05);
            EXPECT_EQ(m_lca.m_Results[1][Lca::X1], Lca::kNotMeasured);
            EXPECT_TRUE(std::filesystem::exists(Out("run_LCA.tif")));
            EXPECT_TRUE(std::filesystem::exists(Out("run_LCA.xls")));
        }
    }
}

TEST_F(LcaTest, SavedChartAndResultSheetOfAFailingCamera)
{
    RulerSpec a;
    RulerSpec b;
    b.dy[2] = 2.5;  // above the measurement's own 2.0
    Cameras(2);
    // Scanned: the chart arrives over the stand-in library.
    CPicture chart;
    MakeChart(chart, {a, b});
    SetBE32(0xC1, 24, 1 << 20);
    // The width is in 1/1200 inch: 4 inches are 1200 columns at 300 dpi, the two cameras of 600
    // columns.
    SetBE32(0xC1, 28, 4 * 1200);
    m_s.m_bPaperHandlingOff = true;
    const int line = chart.m_iWidth * 3;
    // Two big-endian 16-bit numbers, one per camera, give the bytes per line: 600 columns x 3
    // colours = 1800, sent as 7 and 8 since 7 x 256 + 8 = 1800.
    m_scanner.lastRead[0xFF << 16 | 2] = {0, qlntest::Bytes{static_cast<uint8_t>(600 * 3 >> 8),
                                                            static_cast<uint8_t>(600 * 3 & 0xFF),
                                                            static_cast<uint8_t>(600 * 3 >> 8),
                                                            static_cast<uint8_t>(600 * 3 & 0xFF)}};
    // The chart is queued in blocks of 100 rows straight from its buffer. Its height must be a
    // multiple of 100, or the last block would reach past the end of the buffer.
    for (int y = 0; y < chart.m_iHeight; y += 100)
        m_scanner.reads[0].push_back({0, qlntest::Bytes(chart.m_Buffer + static_cast<size_t>(line) * y,
                                                        chart.m_Buffer + static_cast<size_t>(line) * (y + 100))});
    // Answered once the queued blocks are used up: a code without data, which ends the chart.
    m_scanner.lastRead[0] = {15113, {}};
    m_lca.m_bSaveChart = true;
    EXPECT_TRUE(m_lca.Run(false)) << m_lca.m_iResult << " " << m_lca.m_Chart.m_iWidth << "x" << m_lca.m_Chart.m_iHeight
                                  << " " << m_lca.m_Chart.PixCameras(0) << " " << m_lca.m_Chart.PixCameras(1)
                                  << " res " << m_lca.m_Chart.m_iResolution;
    EXPECT_NEAR(m_lca.m_Results[1][Lca::Y2], 2.5, 0.1);
    // The chart is saved twice, once because it was asked for and once because camera B is over
    // the limit. The first name is then taken, so the second file gets -1.
    EXPECT_TRUE(std::filesystem::exists(Out("run_LCA.tif")));
    EXPECT_TRUE(std::filesystem::exists(Out("run_LCA-1.tif")));
    // One line per smoothed tick of both cameras, nothing else.
    const std::string sheet = Text(Out("run_LCA.xls"));
    std::istringstream lines(sheet);
    std::string first;
    std::getline(lines, first);
    const int n0 = m_lca.m_StoredTicks[0], n1 = m_lca.m_StoredTicks[1];
    // The first and last ten ticks of a camera have no smoothed value, which takes 20 lines off
    // its stored ticks. There is no heading line.
    EXPECT_EQ(static_cast<int>(std::count(sheet.begin(), sheet.end(), '\n')), (n0 - 20) + (n1 - 20));
    const auto& s = m_lca.m_Series[0];
    char expected[300];
    // The first line belongs to tick 10, the first smoothed one: position, four smoothed values,
    // an empty column, then the four raw values, with the Y series before the X series.
    std::snprintf(expected, sizeof expected, "%6.2f\t%6.4f\t%6.4f\t%6.4f\t%6.4f\t\t%6.4f\t%6.4f\t%6.4f\t%6.4f",
                  s.position[10], s.smooth[Lca::Y1][10], s.smooth[Lca::Y2][10], s.smooth[Lca::X1][10],
                  s.smooth[Lca::X2][10], s.raw[Lca::Y1][10], s.raw[Lca::Y2][10], s.raw[Lca::X1][10],
                  s.raw[Lca::X2][10]);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(sheet.find('\r'), std::string::npos);
    // The chart window without a ruler and without ini files.
    EXPECT_EQ(WindowValue(18), static_cast<int>(19.5 * 1200));
    EXPECT_EQ(WindowValue(26), 4 * 1200);
}

TEST_F(LcaTest, TheChartWindowFollowsTheRulerOfTheSheetCalibration)
{
    const std::string program = m_root.sub("program") + "/";
    const auto ini = [](double top, double height) {
        return "[SheetCalibration]\nRuler=inch 0 36 " + std::to_string(top) + " " + std::to_string(height) + "\n";
    };
    // The window starts one inch above the ruler and is two inches longer than it: top 16.5 and
    // height 1.0 give 15.5 and 3.0. A ruler at 0.2 would start at -0.8, so the top stops at 0.
    // Without a ruler the family decides the top.
    const struct {
        const char* name;
        int family;
        std::string programIni, modelIni;
        bool rulerGiven;
        double top, length;
    } cases[] = {
        {"no ruler, no file", 17, "", "", false, 19.5, 4.0},
        {"no ruler, no file, family group 2", 5, "", "", false, 17.0, 4.0},
        {"the program folder's file", 17, ini(16.5, 1.0), "", false, 15.5, 3.0},
        {"the model folder's file first", 17, ini(16.5, 1.0), ini(10.0, 0.5), false, 9.0, 2.5},
        {"a ruler given: no file read", 17, ini(16.5, 1.0), "", true, 0.0, 2.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the ini files of the case before, which would otherwise be found again.
        std::filesystem::remove_all(program);
        SetFamily(c.family);
        const std::string model = program + qln::environment::GetScannerFamilyCode(c.family) + "/";
        std::filesystem::create_directories(model);
        if (!c.programIni.empty())
            std::ofstream(program + "Fidello.ini") << c.programIni;
        if (!c.modelIni.empty())
            std::ofstream(model + "Fidello.ini") << c.modelIni;
        // A new object per case, so that a ruler set or read in one case does not reach the next.
        Lca lca;
        lca.m_ptrScanner = &m_s;
        lca.m_strProgramFolder = program;
        lca.m_strBasePath = m_root.sub("out") + "/window";
        if (c.rulerGiven)
            lca.m_SheetInfo.Ruler.Set(true, 0, 36, 0.2, 0.4);
        m_scanner.commands.clear();
        // No chart data is needed, as the checks look at the window sent to the scanner and not at
        // the outcome of the scan.
        m_scanner.scanResult = 2;
        m_s.m_bPaperHandlingOff = true;
        lca.ScanChart();
        EXPECT_EQ(WindowValue(18), static_cast<int>(c.top * 1200));
        // Rounded because a length such as 2.4 has no exact binary form and its product could fall
        // just short of 2880.
        EXPECT_EQ(WindowValue(26), static_cast<int>(std::lround(c.length * 1200)));
    }
}

TEST_F(LcaTest, TheTwentyFourInchModelPScansItsChartAtSpeed50)
{
    // Width 28800 is 24 inches in 1/1200 inch. The second and third case change one condition
    // each, showing that speed 50 needs both the letter p and that width.
    const struct {
        uint8_t model;
        int width;
        int speed;
    } cases[] = {{'p', 28800, 50}, {'p', 36 * 1200, 100}, {'q', 28800, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.model)) + " " + std::to_string(c.width));
        Page(0xC0, 65) = c.model;
        SetBE32(0xC1, 28, c.width);
        Lca lca;
        lca.m_ptrScanner = &m_s;
        lca.m_strProgramFolder = m_root.sub("program") + "/";
        lca.m_strBasePath = m_root.sub("out") + "/speed";
        m_scanner.commands.clear();
        m_scanner.scanResult = 2;
        m_s.m_bPaperHandlingOff = true;
        lca.ScanChart();
        const auto windows = m_scanner.Of("setwindow");
        // Needed before back(), which has no defined result on an empty list.
        ASSERT_FALSE(windows.empty());
        EXPECT_EQ(windows.back().data[68], c.speed);
        EXPECT_EQ(lca.m_Scan.m_bFullSpeed, c.speed == 100);
    }
}

TEST_F(LcaTest, EveryNameTakenWritesNoCopy)
{
    RulerSpec a;
    RulerSpec b;
    b.dy[2] = 2.5;
    WriteChart({a, b});
    // Takes the plain name and all numbers from 1 to 999. The files hold one byte, so a size still
    // 1 after the run shows that the chart was not written over them.
    std::ofstream(Out("run_LCA.tif")) << "x";
    for (int n = 1; n <= 999; ++n)
        std::ofstream(Out("run_LCA-" + std::to_string(n) + ".tif")) << "x";
    // Camera B is over the limit and asks for a copy of the chart. Finding no name for it is
    // logged but does not fail the run, and the result sheet is still written.
    EXPECT_TRUE(m_lca.Run(false));
    EXPECT_EQ(std::filesystem::file_size(Out("run_LCA.tif")), 1u);
    EXPECT_TRUE(Logged("No free name for the chart"));
    EXPECT_TRUE(std::filesystem::exists(Out("run_LCA.xls")));
}

}  // namespace
