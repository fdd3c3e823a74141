// The carriage movement check on the scripted stand-in library and on strips
// of slanted lines drawn by the tests (anti-aliased, each line rising one row
// per column, optionally displaced by a sine along the scan): the fits and
// the row deviations, lines passed over and dropped, skipped rows, the
// pictures' names and files, the resolutions, the codes and the result lines.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "CheckTaskRig.h"
#include "checks/TaskCarriageMovement.h"

namespace carriagetest {
namespace {

using checktest::CheckTaskTest;
using checktest::Code;
using qln::worker::CarriageMovementRecord;
using qln::worker::CTaskCarriageMovement;

struct Strip {
    int width = 600, height = 1500, dpi = 300;
    double pitch = 40, line = 6;  // pixels
    double amplitude = 0, period = 200;  // the sine, rows
    // Columns without lines.
    std::function<bool(int)> blank = [](int) { return false; };
    // Extra line starts (column 10 rows) of a line drawn beside another.
    std::vector<double> extra;
    bool noLines = false;
    // The camera whose pixel count the strip records, as a movement-area scan's area does.
    int area = 0;
};

// Row y of the picture shows the sheet row y + A sin(2 pi y / P): a line of
// the sheet at x + row = C lies at the y with y + A sin(2 pi y / P) = C - x.
void Draw(CPicture& pic, const Strip& s)
{
    ASSERT_TRUE(pic.CreateFilled(s.dpi, s.width, s.height, PIC_GRAY, 230, 230, 230));
    for (int c = 0; c < 8; ++c)
        pic.SetCameraPixels(c, c == s.area ? s.width : 0);
    if (s.noLines)
        return;
    std::vector<double> cover(static_cast<size_t>(s.height));
    auto drawLine = [&](double C, int x) {
        double y = C - x;
        for (int k = 0; k < 6; ++k)
            y = C - x - s.amplitude * std::sin(2 * std::numbers::pi * y / s.period);
        const double top = y - s.line / 2, bottom = y + s.line / 2;
        for (int r = std::max(0, static_cast<int>(std::floor(top))); r < s.height && r < bottom; ++r)
            cover[static_cast<size_t>(r)] += std::max(0.0, std::min<double>(r + 1, bottom) - std::max<double>(r, top));
    };
    for (int x = 0; x < s.width; ++x) {
        if (s.blank(x))
            continue;
        std::fill(cover.begin(), cover.end(), 0.0);
        for (double C = -s.pitch * 2; C < s.height + s.width + s.pitch; C += s.pitch)
            drawLine(C + 0.5, x);
        for (double start : s.extra)
            drawLine(start + 10, x);
        for (int r = 0; r < s.height; ++r)
            pic.m_Buffer[static_cast<size_t>(r) * static_cast<size_t>(s.width) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(std::lround(230 - 210 * std::min(1.0, cover[static_cast<size_t>(r)])));
    }
}

class CarriageTest : public CheckTaskTest {
protected:
    void SetUp() override
    {
        CheckTaskTest::SetUp();
        Modes({300});
        Cameras(2);
        Prepare(m_task, "CheckCarriageMovement");
        m_task.m_ptrLogger = &TheLog();
        CarriageMovementRecord& r = m_task.m_Records[0];
        r.amplitudeLimit = 0.5;
        r.slopeLimit = 0.5;
        r.skipStart = 1.1;
        r.skipEnd = 2.1;
    }
    // The task analyses these pictures as its areas.
    void Areas(int count, const std::function<void(int, CPicture&)>& draw)
    {
        m_task.m_AreaScan.m_pAreaPictures = std::make_unique<CPicture[]>(CMovementAreaScan::kMaxAreas);
        for (int a = 0; a < count; ++a)
            draw(a, m_task.m_AreaScan.m_pAreaPictures[static_cast<size_t>(a)]);
        m_task.m_iAreaCount = count;
    }
    std::string Value(const std::string& key) { return Result("CheckCarriageMovement", key); }
    CTaskCarriageMovement m_task{nullptr};
};

TEST_F(CarriageTest, LinesAreFollowedFittedAndTheirRowDeviationsJudged)
{
    struct Case {
        const char* what;
        Strip strip;
        int depth;
        size_t fits;           // 0: any number above 10
        double amplitude, tolerance;
        bool notEnough;        // rows without enough lines among the judged ones
    } cases[] = {
        {"straight lines", Strip{}, 5, 0, 0.0, 0.05, false},
        {"a filter depth of 0 (taken as 1)", Strip{}, 0, 0, 0.0, 0.05, false},
        {"a sine of 2 rows every 200 rows", Strip{.amplitude = 2}, 5, 0, 2.0, 0.1, false},
        {"a column without the lines", Strip{.blank = [](int x) { return x == 300 || x == 301; }}, 5, 0, 0.0, 0.05, false},
        {"lines over less than half the width", Strip{.blank = [](int x) { return x >= 250; }}, 5, 0, 0.0, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_task.m_Records[0].meanFilterDepth = c.depth;
        m_task.m_iResolution = 300;
        Areas(1, [&](int, CPicture& p) { Draw(p, c.strip); });
        m_task.m_Records[0].ClearArea(0);
        ASSERT_EQ(m_task.AnalyzeArea(0), 0);
        const CarriageMovementRecord& r = m_task.m_Records[0];
        if (c.notEnough) {
            EXPECT_TRUE(m_task.m_Fits.empty());
            EXPECT_GT(r.notEnoughLines[0], 0);
            EXPECT_EQ(r.amplitudeExceedings[0], 0);
            continue;
        }
        EXPECT_GT(m_task.m_Fits.size(), 10u);
        for (const auto& [slope, intercept] : m_task.m_Fits)
            EXPECT_NEAR(slope, -1.0, c.amplitude > 0 ? 0.01 : 0.001);
        EXPECT_EQ(r.notEnoughLines[0], 0);
        EXPECT_NEAR(r.amplitudeMax[0], c.amplitude, c.tolerance);
        EXPECT_TRUE(m_task.m_AreaScan.m_pAreaPictures[0].IsRGB());
    }
}

TEST_F(CarriageTest, ALineStartingTooCloseToTheLastAcceptedOneIsPassedOver)
{
    // At 300 dpi lines 4 to 8 pixels wide count, and a start within 8 rows
    // of the last accepted one is passed over.
    m_task.m_iResolution = 300;
    Strip lone{.pitch = 1e9, .line = 5, .extra = {400.5}};
    Strip two = lone;
    two.extra = {400.5, 408.5};
    Strip apart = lone;
    apart.extra = {400.5, 420.5};
    size_t counts[3] = {};
    int i = 0;
    for (const Strip* s : {&lone, &two, &apart}) {
        Areas(1, [&](int, CPicture& p) { Draw(p, *s); });
        ASSERT_EQ(m_task.AnalyzeArea(0), 0);
        counts[i++] = m_task.m_Fits.size();
    }
    EXPECT_EQ(counts[0], 1u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(counts[2], 2u);
}

TEST_F(CarriageTest, RowsInTheSkipLengthsAreBlackAndCountedNowhere)
{
    CarriageMovementRecord& r = m_task.m_Records[0];
    r.skipStart = 0.1;  // rows 0 to 29
    r.skipEnd = 0.1;    // rows above 200 - 30
    m_task.m_iResolution = 300;
    Areas(1, [&](int, CPicture& p) { Draw(p, Strip{.height = 200, .noLines = true}); });
    ASSERT_EQ(m_task.AnalyzeArea(0), 0);
    // The amplitude pass judges rows 0 .. 200 - 5 - 1; rows 30 .. 170 are not skipped.
    EXPECT_EQ(r.notEnoughLines[0], 170 - 30 + 1);
    EXPECT_EQ(r.amplitudeExceedings[0], 0);
    EXPECT_EQ(r.slopeExceedings[0], 0);
    const CPicture& p = m_task.m_AreaScan.m_pAreaPictures[0];
    uint8_t red = 0, green = 0, blue = 0;
    // The amplitude graph's band at column (70 * 0.5 - 2) .. (70 * 0.5 + 2).
    ASSERT_TRUE(p.GetPixel(34, 10, red, green, blue));
    EXPECT_EQ(red + green + blue, 0);
    ASSERT_TRUE(p.GetPixel(34, 100, red, green, blue));
    EXPECT_EQ(red, 255);
    EXPECT_EQ(green, 0);
    EXPECT_EQ(blue, 255);
    // The run is still open at the pass's end (the skipped rows after it do
    // not end it): logged as the last 141 rows of the picture.
    EXPECT_TRUE(Logged("TEST FAILED: Not enough slanted lines found from picture line 59 to 199"));
}

TEST_F(CarriageTest, FileNamesCarryResolutionAreaMarkingAndListIndex)
{
    m_task.m_iResolution = 600;
    m_task.m_Records[1].listIndex = 1;
    m_task.m_pRecord = &m_task.m_Records[1];
    EXPECT_EQ(m_task.GetScanFileName(1, true), "Scan_600dpi_Area_B_Marked_1.tif");
    EXPECT_EQ(m_task.GetScanFileName(0, false), "Scan_600dpi_Area_A_1.tif");
    EXPECT_EQ(m_task.GetCombinedFileName(), "Scan_600dpi_Marked_1.tif");
}

TEST_F(CarriageTest, WithoutAListTheLastModeIsCheckedOnceFromTheInputFolder)
{
    for (int a = 0; a < 2; ++a) {
        CPicture strip;
        Draw(strip, Strip{.amplitude = a == 1 ? 1.0 : 0.0, .area = a});
        WriteInput(std::string("Scan_300dpi_Area_") + static_cast<char>('A' + a) + "_0.tif", strip);
    }
    m_task.SetLoadScansPath(InputFolder());
    m_task.m_bSaveScans = true;
    EXPECT_EQ(m_task.DoTaskUnsafe(), Code(1160));
    EXPECT_EQ(m_task.PostTask(), 0);
    EXPECT_EQ(m_scanner.Count("scan"), 0u);
    m_task.SaveResultSpecial();
    EXPECT_EQ(Value("300DPI_Area_A_AmplitudeExceedings"), "0\t(<= 0) OK");
    EXPECT_EQ(Value("300DPI_Area_A_NotEnoughSlantedLinesFound"), "0\t(<= 0) OK");
    EXPECT_NEAR(std::stod(Value("300DPI_Area_B_AmplitudeMax")), 1.0, 0.1);
    EXPECT_EQ(Value("300DPI_Area_B_AmplitudeMax").substr(6), "\t(<= 0.50) Failed");
    EXPECT_EQ(Value("LimitCarriageMovementSlope"), "0.5");
    const std::string out = m_root.sub("out") + "/";
    // Loaded pictures are not saved again; the marked ones and their combination are.
    EXPECT_FALSE(std::filesystem::exists(out + "Scan_300dpi_Area_A_0.tif"));
    for (const char* name : {"Scan_300dpi_Area_A_Marked_0.tif", "Scan_300dpi_Area_B_Marked_0.tif", "Scan_300dpi_Marked_0.tif"})
        EXPECT_TRUE(std::filesystem::exists(out + name)) << name;
    // Correction table 1 is selected at the end.
    const auto sends = m_scanner.Of("send");
    ASSERT_FALSE(sends.empty());
    bool table1 = false;
    for (const auto& s : sends)
        if (s.a == 131 && !s.data.empty())
            table1 = s.data[0] == 1;
    EXPECT_TRUE(table1);
}

TEST_F(CarriageTest, WithoutAListAScannerOfSeveralModesIsSetToItsLastAndReportedThere)
{
    Modes({300, 600, 1200});
    m_s.ClearInquiryPages();
    for (const char area : {'A', 'B'}) {
        CPicture strip;
        Draw(strip, Strip{.width = 1200, .height = 40, .dpi = 1200, .noLines = true, .area = area - 'A'});
        WriteInput(std::string("Scan_1200dpi_Area_") + area + "_0.tif", strip);
    }
    m_task.SetLoadScansPath(InputFolder());
    m_task.m_Records[0].skipStart = m_task.m_Records[0].skipEnd = 0;
    EXPECT_EQ(m_task.DoTaskUnsafe(), Code(1160));
    // Buffer 224 takes the last mode's 1200 dpi once.
    const auto writes = m_scanner.Of("writebuffer");
    size_t modeWrites = 0;
    for (const auto& w : writes)
        if (w.b == 224) {
            ++modeWrites;
            EXPECT_EQ(w.data, (qlntest::Bytes{0x04, 0xB0}));
        }
    EXPECT_EQ(modeWrites, 1u);
    EXPECT_EQ(m_task.m_iResolution, 1200);
    m_task.SaveResultSpecial();
    // A strip without lines: every judged row lacks them.
    const std::string notEnough = Value("1200DPI_Area_B_NotEnoughSlantedLinesFound");
    ASSERT_NE(notEnough, "<none>");
    EXPECT_NE(notEnough.substr(0, 2), "0\t");
    EXPECT_EQ(notEnough.substr(notEnough.size() - 6), "Failed");
}

TEST_F(CarriageTest, MarkingOptionFourAnalysesOneAreaA)
{
    Cameras(5);
    CPicture strip;
    Draw(strip, Strip{});
    WriteInput("Scan_300dpi_Area_A_0.tif", strip);
    m_task.SetLoadScansPath(InputFolder());
    m_task.m_Records[0].markingOptions = qln::worker::kMarkOneArea;
    EXPECT_EQ(m_task.DoTaskUnsafe(), 0);
    m_task.SaveResultSpecial();
    EXPECT_NE(Value("300DPI_Area_A_SlopeMax"), "<none>");
    EXPECT_EQ(Value("300DPI_Area_B_SlopeMax"), "<none>");
}

TEST_F(CarriageTest, ForcedResolutionsAllRunAndTheFailureComesAtTheEnd)
{
    Modes({300, 600, 1200});
    m_s.ClearInquiryPages();
    for (const int dpi : {300, 600}) {
        CPicture strip;
        Draw(strip, Strip{.width = std::min(2 * dpi, 1200), .height = 60, .dpi = dpi, .noLines = true});
        for (const char area : {'A', 'B'})
            WriteInput("Scan_" + std::to_string(dpi) + "dpi_Area_" + area + "_" + (dpi == 300 ? "0" : "1") + ".tif", strip);
    }
    m_task.SetLoadScansPath(InputFolder());
    m_task.m_CheckDpiMode = {300, 600};
    m_task.m_Records[0].skipStart = m_task.m_Records[0].skipEnd = 0;
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force);
        for (CarriageMovementRecord& r : m_task.m_Records)
            r.notEnoughLines.fill(999);
        m_task.m_Records[0].forceAll = force;
        EXPECT_EQ(m_task.DoTaskUnsafe(), Code(1160));
        EXPECT_GT(m_task.m_Records[0].notEnoughLines[1], 0);
        EXPECT_NE(m_task.m_Records[0].notEnoughLines[1], 999);
        // Without the flag the second resolution is never reached.
        EXPECT_EQ(m_task.m_Records[1].notEnoughLines[1] != 999, force);
    }
    m_task.OnTaskEnd();
    EXPECT_EQ(m_task.m_pRecord, &m_task.m_Records[1]);
    // A listed resolution whose mode has no record.
    Modes({100, 200, 300, 600});
    m_s.ClearInquiryPages();
    m_task.m_CheckDpiMode = {600};
    EXPECT_EQ(m_task.DoTaskUnsafe(), Code(1217));
}

class FailingPictures : public CTaskCarriageMovement {
public:
    using CTaskCarriageMovement::CTaskCarriageMovement;

protected:
    bool MakeLoadPictures() override { return false; }
};

TEST_F(CarriageTest, PicturesMissingTooShortOrNotMadeGiveTheirCodes)
{
    m_task.m_iAreaCount = 1;
    EXPECT_EQ(m_task.SaveScan(), Code(1156));
    EXPECT_EQ(m_task.SaveMarkedScans(), Code(1156));
    Areas(1, [](int, CPicture& p) { p.CreateFilled(300, 20, 10, PIC_GRAY, 9, 9, 9); });
    EXPECT_EQ(m_task.SaveScan(), Code(1157));
    EXPECT_EQ(m_task.SaveMarkedScans(), Code(1157));
    FailingPictures failing(&m_s);
    Prepare(failing, "CheckCarriageMovement");
    failing.m_ptrLogger = &TheLog();
    failing.SetLoadScansPath(InputFolder());
    EXPECT_EQ(failing.DoTaskUnsafe(), Code(1158));
}

TEST_F(CarriageTest, TheCombinedMarkedPictureIsLeftOutAboveItsBound)
{
    m_task.m_iResolution = 300;
    for (const int64_t bound : {int64_t{60000000}, int64_t{2000}}) {
        SCOPED_TRACE(bound);
        std::filesystem::remove_all(m_root.sub("out"));
        Areas(2, [](int, CPicture& p) { p.CreateFilled(300, 20, 30, PIC_RGB, 9, 9, 9); });
        m_task.m_iMostCombinedPixels = bound;
        EXPECT_EQ(m_task.SaveMarkedScans(), 0);
        const std::string out = m_root.sub("out") + "/";
        EXPECT_TRUE(std::filesystem::exists(out + "Scan_300dpi_Area_A_Marked_0.tif"));
        EXPECT_TRUE(std::filesystem::exists(out + "Scan_300dpi_Area_B_Marked_0.tif"));
        // Turned: 30 wide, 20 + 100 + 20 rows = 4200 pixels.
        EXPECT_EQ(std::filesystem::exists(out + "Scan_300dpi_Marked_0.tif"), bound >= 4200);
    }
}

TEST_F(CarriageTest, TheResultTextsTellValueLimitAndVerdict)
{
    m_task.m_iAreaCount = 1;
    CarriageMovementRecord& r = m_task.m_Records[0];
    struct Case {
        double amplitude;
        int count;
        std::string amplitudeText, countText;
    } cases[] = {
        {0.1, 0, "0.1000\t(<= 0.50) OK", "0\t(<= 0) OK"},
        {0.5, 3, "0.5000\t(<= 0.50) OK", "3\t(<= 0) Failed"},
        {0.5001, 1, "0.5001\t(<= 0.50) Failed", "1\t(<= 0) Failed"},
    };
    for (const Case& c : cases) {
        r.amplitudeMax[0] = c.amplitude;
        r.amplitudeExceedings[0] = c.count;
        m_task.SaveResultSpecial();
        EXPECT_EQ(Value("300DPI_Area_A_AmplitudeMax"), c.amplitudeText);
        EXPECT_EQ(Value("300DPI_Area_A_AmplitudeExceedings"), c.countText);
    }
}

}  // namespace
}  // namespace carriagetest
