// The optical stitch adjustment on the scripted stand-in scanner under a
// manual clock: the CM line measurement on drawn CM pictures, the paper
// position of the adjustment area, the alignment loop with scripted camera
// states, the stitch values of every mode, the automatic stitching on a
// drawn chart and the whole run with its retries and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "camera/OSA.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "colourstitchlens/AutoStitch.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "platform/notify.h"
#include "task/SheetInfo.h"

namespace {
namespace fs = std::filesystem;
using qlntest::Answer;
using qlntest::Bytes;
using qlntest::Command;

// Drives COSA step by step and as a whole against a scripted scanner, with pictures drawn in
// memory and time that moves only when a test advances it. A run measures the line on the CM
// picture, moves the paper by that measurement, repeats alignment passes until the cameras are
// done and then writes stitch values for each resolution mode. The tests enter at one of these
// steps by filling the members that the step before would have left, and replace the hardware
// passes by hooks. Results are checked through return codes, members, recorded scanner commands,
// log lines and output files.
constexpr int kStatusRead = 0x80 << 16;
constexpr int kDpi = 600;
constexpr int kCamera = 600;  // pixels per camera
constexpr int kRows = 300;
// Rows of the drawn line: one that starts at row 100 covers 100 to 111, and its centre is 105.5.
constexpr int kThick = 12;
constexpr uint8_t kWhite = 230, kInk = 20;

// Image reads (data type 0) from a queue; an empty queue ends the sheet.
class ImageScanner : public qlntest::ScriptedScanner {
public:
    std::deque<Answer> image;
    // Only data type 0 with qualifier 0 is served here; all other reads go to the scripted answers
    // of the base class.
    int Read(int h, void* buffer, int length, int dataType, int qualifier, int* received) override
    {
        if (dataType != 0 || qualifier != 0)
            return ScriptedScanner::Read(h, buffer, length, dataType, qualifier, received);
        commands.push_back({"read", 0, 0, 0, length, {}});
        // Stays in place when the queue is empty: code 2 without bytes, which is the end of the
        // sheet.
        Answer a{2, {}};
        if (!image.empty()) {
            a = image.front();
            image.pop_front();
        }
        // Never copies more than the caller's buffer holds, and a negative length counts as 0. The
        // answer has already left the queue, so bytes beyond the length are lost; queued blocks
        // should match the read size.
        const size_t n = std::min(a.bytes.size(), static_cast<size_t>(std::max(length, 0)));
        std::copy_n(a.bytes.begin(), n, static_cast<uint8_t*>(buffer));
        *received = static_cast<int>(n);
        // Set on each image read, so the end mark of one sheet does not linger into the next
        // successful read.
        lastAsc = a.code == 2 ? 0x3B09 : 0;
        return a.code;
    }
};

// A scanner that reports no resolution modes at all.
class NoModesScanner : public CScanner {
public:
    // Takes the mode count out of play whatever the inquiry pages say.
    int GetDpiModeCount() override { return 0; }
};

// The CM line of one camera: its top row at the camera's first column and
// how far it falls (rows) over the camera's width.
struct CameraLine {
    double top = 100;
    double fall = 0;
    bool present = true;
};

// The fall is spread over kCamera - 1 steps, so the last column gets all of it. With top 100 and
// fall 2, columns 0 to 299 start at row 100, columns 300 to 598 at 101 and only column 599 at 102.
int LineTop(const CameraLine& l, int x) { return static_cast<int>(std::floor(l.top + l.fall * x / (kCamera - 1))); }

// Common ground of the tests: five cameras of 600 pixels, family 17, one 600 dpi mode and paper
// loaded. The helpers change single bytes of the inquiry pages, and the commands the scanner
// receives can be counted afterwards. Members are destroyed from the last to the first, so m_osa
// goes before the scanner it points to.
class OsaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        // Notifications are swallowed during a test; the handler found here is put back in
        // TearDown.
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        m_log = m_root.sub("osa.log");
        SetLogFile(m_log);
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
            m_scanner.pages[page] = qlntest::MakePage(page, 255);
        Family(17);
        Cameras(5);
        Page(0xC1, 8) = 1;  // colour
        BE32(0xC3, 8, kDpi);
        BE32(0xC4, 36, 512);  // gamma table entries
        Page(0xC1, 66) = 0x48 + 8;  // window descriptor of 72 bytes
        Modes({600});
        PaperStatus(48);
        m_s.AttachHandle(100);
        m_osa.m_pScanner = &m_s;
        m_out = m_root.sub("out") + "/";
        m_osa.m_strOutputFolder = m_out;
        // The cancel request is static state outside the fixture, so it is cleared before and
        // after each test.
        CCancel::Reset();
    }
    void TearDown() override
    {
        CCancel::Reset();
        plat::SetNotifyHandler(m_previousHandler);
        SetLogFile("");
        InstallFakeScanner(nullptr);
    }

    uint8_t& Page(int page, int byte) { return m_scanner.pages[page][static_cast<size_t>(byte)]; }
    // Most significant byte first: 600 is stored as 00 00 02 58.
    void BE32(int page, int byte, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            Page(page, byte + i) = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
    void Family(int family)
    {
        Page(0xC1, 128) = static_cast<uint8_t>(family);
        m_s.ClearInquiryPages();
    }
    // The total width is given at 1200 dpi, hence the factor: five cameras of 600 pixels at 600
    // dpi are 3000 pixels, stored as 6000.
    void Cameras(int n)
    {
        Page(0xC1, 19) = static_cast<uint8_t>(n);
        BE32(0xC1, 28, static_cast<uint32_t>(n * kCamera * 1200 / kDpi));
        m_s.ClearInquiryPages();
    }
    // The DPI modes in mode order (the table of page 0xC1 from byte 135).
    void Modes(const std::vector<int>& dpis)
    {
        // One bit per mode, the lowest for the first. {1200, 600, 300} gives 7, and each dpi
        // follows as two bytes, high byte first. Entries left from a longer list lose their bit.
        uint8_t bits = 0;
        for (size_t i = 0; i < dpis.size(); ++i) {
            bits = static_cast<uint8_t>(bits | 1u << i);
            Page(0xC1, 135 + 2 * static_cast<int>(i)) = static_cast<uint8_t>(dpis[i] >> 8);
            Page(0xC1, 136 + 2 * static_cast<int>(i)) = static_cast<uint8_t>(dpis[i]);
        }
        Page(0xC1, 125) = bits;
        m_s.ClearInquiryPages();
    }
    // Status 48 stands for loaded paper in these tests, and 0 makes the run end with 613. The
    // answer is filed under the read's data type in the upper 16 bits and its qualifier in the
    // lower ones.
    void PaperStatus(int status)
    {
        Answer a;
        a.bytes.assign(21, 0);
        a.bytes[1] = static_cast<uint8_t>(status);
        m_scanner.lastRead[kStatusRead] = a;
    }

    // A gray CM picture of the cameras' lines.
    static void DrawCM(CPicture& pic, const std::vector<CameraLine>& lines, int rows = kRows)
    {
        const int n = static_cast<int>(lines.size());
        ASSERT_TRUE(pic.CreateFilled(kDpi, kCamera * n, rows, PIC_GRAY, kWhite, kWhite, kWhite));
        for (int j = 0; j < n; ++j) {
            // The measurement needs to know where each camera begins and ends, so the widths are
            // set along with the pixels.
            pic.SetCameraPixels(j, kCamera);
            if (!lines[static_cast<size_t>(j)].present)
                continue;
            for (int x = 0; x < kCamera; ++x) {
                const int top = LineTop(lines[static_cast<size_t>(j)], x);
                // Clipped at both edges, so a line may be placed partly outside the picture
                // without writing beyond the buffer.
                for (int y = std::max(top, 0); y < std::min(top + kThick, rows); ++y)
                    pic.m_Buffer[static_cast<size_t>(y) * pic.m_iWidth + j * kCamera + x] = kInk;
            }
        }
    }
    // Rows [0, rows) of columns [from, to) dark.
    static void DarkColumns(CPicture& pic, int from, int to)
    {
        // Ink over the full height leaves no upper or lower edge, so a search in these columns
        // finds no line.
        for (int y = 0; y < pic.m_iHeight; ++y)
            for (int x = from; x < to; ++x)
                pic.m_Buffer[static_cast<size_t>(y) * pic.m_iWidth + x] = kInk;
    }
    // The mean line centre the measurement should find over columns of a camera.
    static double Centre(const CameraLine& l, int from, int to)
    {
        // Averages the floored top rows, not the ideal slope, because the picture has whole rows
        // only. Half the thickness, 5.5, leads from the top row to the centre. For top 100 and
        // fall 2 the last ten columns give nine times 101 and once 102, so 101.1 + 5.5 = 106.6.
        double sum = 0;
        for (int x = from; x < to; ++x)
            sum += LineTop(l, x);
        return sum / (to - from) + (kThick - 1) / 2.0;
    }

    std::vector<std::string> LogLines() const
    {
        // Lines may still be buffered in the logger; without the flush the file could lack the
        // newest ones.
        TheLog().Flush();
        return qlntest::ReadLogLines(m_log);
    }
    // The whole line has to match, so this also pins the number format. LoggedContaining is for
    // lines whose tail the test does not fix.
    bool Logged(const std::string& line) const
    {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool LoggedContaining(const std::string& part) const
    {
        const auto lines = LogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    // With the default a of -1 every command of that name counts, otherwise only those with this
    // first argument.
    int Count(const std::string& op, int a = -1) const
    {
        int n = 0;
        for (const Command& c : m_scanner.commands)
            n += c.op == op && (a < 0 || c.a == a);
        return n;
    }
    // In the order sent. The tests use buffer 1 for stitch values, one signed byte per camera, and
    // buffer 224 for the choice of the resolution mode.
    std::vector<Command> WritesTo(int id) const
    {
        std::vector<Command> out;
        for (const Command& c : m_scanner.commands)
            if (c.op == "writebuffer" && c.b == id)
                out.push_back(c);
        return out;
    }
    std::vector<std::string> OutFiles() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        // The error code form gives an empty range for a folder that does not exist, so "no files"
        // and "no folder" both return an empty list.
        for (const auto& e : fs::directory_iterator(m_out, ec))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting makes the lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    qlntest::LibraryTestRoot m_root;
    // Time stands still unless a pass advances it, so the ten minute limit can be reached without
    // waiting.
    plat::ScopedManualClock m_clock;
    ImageScanner m_scanner;
    CScanner m_s;
    COSA m_osa;
    std::string m_log;
    std::string m_out;
    plat::NotifyHandler m_previousHandler = nullptr;
};

QlnResult E(int n) { return ToQlnResult(n); }

// ---------------------------------------------------------------- the CM line

TEST_F(OsaTest, TiltsArePerCameraLineFallsLessTheSheetSkewOfTheOuterCameras)
{
    // Falls are in rows over one camera's width. The cases cover the smallest and the largest
    // camera count, where the loops over boundaries run zero and seven times.
    struct Case {
        const char* name;
        std::vector<CameraLine> lines;
    } cases[] = {
        {"no skew", {{100, 2}, {110, -3}, {95, 0}, {120, 5}, {104, 2}}},
        {"skewed sheet", {{100, 3}, {104, 6}, {108, 3}, {111, 9}, {115, 3}}},
        {"one camera", {{100, 4}}},
        {"eight cameras", {{100, 1}, {101, 2}, {102, 0}, {103, -2}, {104, 3}, {103, 1}, {102, -1}, {101, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.lines.size());
        Cameras(n);
        DrawCM(m_osa.m_CMPic, c.lines);
        ASSERT_EQ(m_osa.DoCalculationCM(), 0u);
        std::vector<double> d(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
            const CameraLine& l = c.lines[static_cast<size_t>(j)];
            // The start is the mean centre of the camera's first ten columns, the end that of its
            // last ten.
            EXPECT_NEAR(m_osa.m_dStart[j], Centre(l, 0, 10), 0.05) << j;
            EXPECT_NEAR(m_osa.m_dEnd[j], Centre(l, kCamera - 10, kCamera), 0.05) << j;
            d[static_cast<size_t>(j)] = m_osa.m_dEnd[j] - m_osa.m_dStart[j];
        }
        // Middle columns of the first and the last camera: 300 and 2700 for five cameras. With one
        // camera both are the same column, so the skew is set to 0 instead of dividing by zero.
        const int mA = kCamera / 2, mZ = (n - 1) * kCamera + kCamera / 2;
        const double skew = n > 1 ? (d.back() - d.front()) / (mZ - mA) : 0.0;
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(m_osa.m_dTilt[j], d[static_cast<size_t>(j)] - kCamera * skew, 1e-9) << j;
        for (int j = 0; j + 1 < n; ++j)
            EXPECT_NEAR(m_osa.m_pStitchAndAlign->m_dAlignDiff_Pre[j], m_osa.m_dStart[j + 1] - m_osa.m_dEnd[j], 1e-9);
        // There are seven boundary entries for at most eight cameras. Those without a right
        // neighbour must hold the marker, not a value from a former measurement.
        for (int j = n - 1; j < 7; ++j)
            EXPECT_EQ(m_osa.m_pStitchAndAlign->m_dAlignDiff_Pre[j], COSA::kNotFound) << j;
    }
}

TEST_F(OsaTest, TheMeasurementLogsEveryStepInItsFormats)
{
    Cameras(2);
    // The lines cover rows 100 to 111 and 110 to 121, so the search from below stops at 111 and
    // 121.
    DrawCM(m_osa.m_CMPic, {{100, 0}, {110, 0}});
    ASSERT_EQ(m_osa.DoCalculationCM(), 0u);
    EXPECT_TRUE(Logged("COSA::DoCalculationCM"));
    // The coarse search from the last row up finds the line's bottom row.
    int white = 0, black = 0;
    // Computed with the same picture and area as in the measurement, so the expected line does not
    // depend on a number fixed here.
    const int pivot = m_osa.m_CMPic.GetBlackWhiteThreshold(0, 50, 0, 299, 5, 5, 1, white, black);
    EXPECT_TRUE(Logged("Found horizontal line camera A start position, iStartColumn 0, iStartRow 299, iSearchWidth 120, "
                       "iGrayPivot " + std::to_string(pivot) + ": 111"));
    // The stop search begins 125 columns before the right edge: 1200 - 125 = 1075.
    EXPECT_TRUE(Logged("Found horizontal line camera B stop position, iStartColumn 1075, iStartRow 299, iSearchWidth 120: 121"));
    // The fine search looks 24 rows to either side of the coarse row: 111 gives 87 to 135, and
    // camera B's 121 gives 97 to 145.
    EXPECT_TRUE(LoggedContaining("Found center 0 of horizontal line camera A, iSearchColumn_2 0, iStartRow_2 87, iEndRow_2 135: 10"));
    // At the right end the ten columns are taken from the edge inwards, 1199 down to 1190, so the
    // tenth centre is at 1190.
    EXPECT_TRUE(LoggedContaining("Found center 9 of horizontal line camera B, iSearchColumn_2 1190, iStartRow_2 97, iEndRow_2 145: "));
    EXPECT_TRUE(LoggedContaining("m_dStart[A]: 10"));
    EXPECT_TRUE(LoggedContaining("m_dEnd[B]: 11"));
    EXPECT_TRUE(Logged("m_dTilt[A]: 0.000000, skew 0.000000"));
    // Not a scanner of the second family group: no position, no variation.
    EXPECT_FALSE(LoggedContaining("HorizontalLinePosition"));
}

TEST_F(OsaTest, AFineLineMissingAtOneEndKeepsTheMeasurementAndOnlyACoarseLineMissingFailsIt)
{
    // The first two spoil ten columns: the coarse search still finds the line and just the fine
    // step loses it. The other two erase so much that the coarse search itself fails: all of
    // camera B, or the last 200 columns of D, whose start is still found.
    struct Case {
        const char* name;
        std::function<void(CPicture&)> spoil;
        QlnResult result;
        const char* logged;
    } cases[] = {
        // Camera C's last ten columns dark from top to bottom: no line end there.
        {"fine end C", [](CPicture& p) { DarkColumns(p, 3 * kCamera - 10, 3 * kCamera); }, 0, "m_dEnd[C]: NOT FOUND"},
        // Camera A's last columns: the skew cannot be taken, the tilts are the plain differences.
        {"fine end A", [](CPicture& p) { DarkColumns(p, kCamera - 10, kCamera); }, 0, "m_dEnd[A]: NOT FOUND"},
        {"coarse start B", [](CPicture& p) { for (int y = 0; y < kRows; ++y) std::memset(p.m_Buffer + static_cast<size_t>(y) * p.m_iWidth + kCamera, kWhite, kCamera); },
         E(1004), "Error: Horizontal line not found camera B start position, iStartColumn 600, iStartRow 299, iSearchWidth 120, iGrayPivot 115: -1"},
        {"coarse stop D", [](CPicture& p) { for (int y = 0; y < kRows; ++y) std::memset(p.m_Buffer + static_cast<size_t>(y) * p.m_iWidth + 4 * kCamera - 200, kWhite, 200); },
         E(1004), "Error: Horizontal line not found camera D stop position, iStartColumn 2275, iStartRow 299, iSearchWidth 120: -1"},
    };
    const std::vector<CameraLine> lines{{100, 2}, {110, -3}, {95, 1}, {120, 5}, {104, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A log per case, so that a line from an earlier case cannot satisfy this one's check.
        SetLogFile(m_log = m_root.sub(std::string(c.name) + ".log"));
        DrawCM(m_osa.m_CMPic, lines);
        c.spoil(m_osa.m_CMPic);
        EXPECT_EQ(m_osa.DoCalculationCM(), c.result);
        EXPECT_TRUE(Logged(c.logged)) << c.logged;
        if (c.result != 0)
            continue;
        const int spoilt = std::string(c.name) == "fine end C" ? 2 : 0;
        EXPECT_EQ(m_osa.m_dEnd[spoilt], COSA::kNotFound);
        EXPECT_EQ(m_osa.m_dTilt[spoilt], COSA::kNotFound);
        const double d0 = m_osa.m_dEnd[0] - m_osa.m_dStart[0], d4 = m_osa.m_dEnd[4] - m_osa.m_dStart[4];
        // Both outer cameras are needed for the skew. When camera A's end is lost it is 0 and the
        // other tilts are plain differences.
        const double skew = spoilt == 0 ? 0.0 : (d4 - d0) / (4 * kCamera);
        for (int j = 0; j < 5; ++j) {
            if (j == spoilt)
                continue;
            // With camera C spoilt, the drawn falls of A and E measure about 1.1 and 2.1 rows. The
            // skew is then 1.0 / 2400 per column, which takes 0.25 rows off each tilt.
            EXPECT_NEAR(m_osa.m_dTilt[j], m_osa.m_dEnd[j] - m_osa.m_dStart[j] - kCamera * skew, 1e-9) << j;
            EXPECT_LT(std::fabs(m_osa.m_dTilt[j]), 10.0) << j;
        }
    }
}

TEST_F(OsaTest, FamilyThirtyNineStartsAQuarterInchInAndEndsAQuarterInchEarlier)
{
    // A quarter inch is 150 pixels at 600 dpi. Only the outer edges of the sheet move in: camera A
    // starts at 150 and C's stop search at 1525, while B keeps 600 and 1075.
    Family(39);
    Cameras(3);
    DrawCM(m_osa.m_CMPic, {{100, 2}, {101, 0}, {102, -2}});
    ASSERT_EQ(m_osa.DoCalculationCM(), 0u);
    EXPECT_TRUE(LoggedContaining("Found horizontal line camera A start position, iStartColumn 150,"));
    EXPECT_TRUE(LoggedContaining("Found center 0 of horizontal line camera A, iSearchColumn_2 150,"));
    EXPECT_TRUE(LoggedContaining("Found horizontal line camera B start position, iStartColumn 600,"));
    EXPECT_TRUE(LoggedContaining("Found horizontal line camera C stop position, iStartColumn " + std::to_string(1800 - 125 - 150) + ","));
    EXPECT_TRUE(LoggedContaining("Found center 0 of horizontal line camera C, iSearchColumn_2 " + std::to_string(1799 - 150) + ","));
    EXPECT_TRUE(LoggedContaining("Found horizontal line camera B stop position, iStartColumn 1075,"));
    EXPECT_NEAR(m_osa.m_dStart[0], Centre({100, 2}, 150, 160), 0.05);
    // The centres run from column 1649 of the picture downwards, which are columns 449 to 440 of
    // camera C.
    EXPECT_NEAR(m_osa.m_dEnd[2], Centre({102, -2}, kCamera - 160, kCamera - 150), 0.05);
}

TEST_F(OsaTest, TheSecondFamilyGroupMeasuresTheLinePositionAndItsVariation)
{
    struct Case {
        int family;
        // Added to the top of the second camera's line. 60 rows are 2.54 mm and pass; 130 rows are
        // 130 * 25.4 / 600 = 5.50 mm and exceed the limit of 5.00 mm.
        double lowerC;  // rows camera C's line lies lower
        QlnResult result;
    } cases[] = {{28, 0, 0}, {5, 60, 0}, {40, 130, E(1004)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.family);
        SetLogFile(m_log = m_root.sub("group2_" + std::to_string(c.family) + ".log"));
        Family(c.family);
        Cameras(3);
        DrawCM(m_osa.m_CMPic, {{60, 2}, {60 + c.lowerC, 0}, {61, 0}});
        EXPECT_EQ(m_osa.DoCalculationCM(), c.result);
        // Extremes and sum over both ends of all three cameras, six values. The position is the
        // middle between the extremes, not the mean: for lines at 65.5 and 195.5 it is 130.5.
        double lo = 1e9, hi = -1e9, sum = 0;
        for (int j = 0; j < 3; ++j)
            for (double v : {m_osa.m_dStart[j], m_osa.m_dEnd[j]}) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
                sum += v;
            }
        char text[200];
        std::snprintf(text, sizeof text, "HorizontalLinePosition: %.1f [pixel] (min %.1f, max %.1f, mean %.1f)",
                      (lo + hi) / 2, lo, hi, sum / 6);
        EXPECT_TRUE(Logged(text)) << text;
        // Position and variation are stored even when the limit is exceeded and the result is
        // 1004.
        EXPECT_NEAR(m_osa.m_dHorizontalLinePosition, (lo + hi) / 2, 1e-9);
        const double mm = (hi - lo) * 25.4 / kDpi;
        EXPECT_NEAR(m_osa.m_dHorizontalLineAlignmentVariation, mm, 1e-9);
        std::snprintf(text, sizeof text, "HorizontalLineAlignmentVariation: %.2f mm", mm);
        EXPECT_TRUE(Logged(text)) << text;
        std::snprintf(text, sizeof text, "Error: Horizontal line alignment limit exceeded (%.2f mm > 5.00 mm)", mm);
        EXPECT_EQ(Logged(text), c.result != 0) << text;
    }
}

TEST_F(OsaTest, APictureWithoutCamerasOrDataIsNoMeasurement)
{
    ASSERT_TRUE(m_osa.m_CMPic.CreateFilled(kDpi, 1200, kRows, PIC_GRAY, kWhite, kWhite, kWhite));
    // With all entries of m_BiC at 0 the picture has pixels but no camera to measure.
    for (int& b : m_osa.m_CMPic.m_BiC)
        b = 0;
    EXPECT_EQ(m_osa.DoCalculationCM(), E(1004));
    m_osa.m_CMPic.Free();
    EXPECT_EQ(m_osa.DoCalculationCM(), E(1004));
}

// ---------------------------------------------------------------- the paper position

TEST_F(OsaTest, ThePaperGoesToTheAdjustmentAreaByTheFamilyTheSheetOrTheDefault)
{
    // Positions count in 1/1200 inch. Group 2 takes the line position and cuts off the fraction:
    // 240.8 + 21000 + 2125.98 gives 23366. A sheet area is met at its middle: 19 + 0.75 inch gives
    // 23700. The default uses the mean line row: 105 / 600 = 0.175 inch, so 19.486 inch gives
    // 23383.
    CSheetInfo sheet;
    struct Case {
        const char* name;
        int family;
        bool sheetArea;
        double start, length;
        double position;  // line position (pixels)
        int paper;
        QlnResult result;
        int expected;  // -1: no move
    } cases[] = {
        {"no paper", 17, false, 0, 0, 0, 0, E(613), -1},
        {"group 2", 28, false, 0, 0, 120.4, 48, 0, static_cast<int>((120.4 / 600 + 17.5 + 45.0 / 25.4) * 1200)},
        {"group 2 without a line", 28, false, 0, 0, 0.0, 48, E(1004), -1},
        {"sheet area", 17, true, 19.0, 1.5, 0, 48, 0, static_cast<int>((1.5 * 0.5 + 19.0) * 1200 + 0.5)},
        {"default", 17, false, 0, 0, 0, 48, 0, static_cast<int>(std::lround((20 - (2.5 - 105.0 / 600) + 1.8110236220472442) * 1200))},
        {"sheet area off the sheet", 17, true, 30.0, 2.0, 0, 48, E(1004), -1},
        {"sheet area before the sheet", 17, true, -3.0, 1.0, 0, 48, E(1004), -1},
        // A valid description without an adjustment area: the default.
        {"sheet without area", 17, false, 0, 0, 0, 48, 0, static_cast<int>(std::lround((20 - (2.5 - 105.0 / 600) + 1.8110236220472442) * 1200))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLogFile(m_log = m_root.sub(std::string(c.name) + ".log"));
        Family(c.family);
        PaperStatus(c.paper);
        // Valid and having an adjustment area are separate flags; the last case sets only the
        // first and has to fall back to the default.
        sheet.m_bValid = c.sheetArea || std::string(c.name) == "sheet without area";
        sheet.m_bAdjustmentArea = c.sheetArea;
        sheet.m_dAdjustmentAreaStart = c.start;
        sheet.m_dAdjustmentAreaLength = c.length;
        m_osa.m_pSheetInfo = &sheet;
        m_osa.m_CMPic.m_iResolution = kDpi;
        // Cameras A and B get rows 100 and 110, the others the -1 of a line not found, which must
        // stay out of the mean.
        for (int j = 0; j < 8; ++j)
            m_osa.m_iStartRow[j] = m_osa.m_iEndRow[j] = j < 2 ? 100 + 5 * j + (j == 1 ? 5 : 0) : -1;
        // rows 100, 110 at the start and the end: mean 105
        m_osa.m_dHorizontalLinePosition = c.position;
        m_scanner.commands.clear();
        EXPECT_EQ(m_osa.DoScanAdder(), c.result);
        EXPECT_EQ(Logged("Error: Horizontal line position not found: 0.0"), std::string(c.name) == "group 2 without a line");
        std::vector<int> moves;
        // Object position 2 is the move to a given place, with the target as second argument;
        // other paper commands are ignored.
        for (const Command& cmd : m_scanner.commands)
            if (cmd.op == "objpos" && cmd.a == 2)
                moves.push_back(cmd.b);
        if (c.expected < 0) {
            EXPECT_TRUE(moves.empty());
        } else {
            // Exactly one move, and the position kept in the object is the one sent.
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0], c.expected);
            EXPECT_EQ(m_osa.m_iPaperPosition, c.expected);
        }
    }
    // No rows above 0.
    PaperStatus(48);
    // Row 0 does not count as a found line either. The last case left family 17 without a sheet
    // area, so the default path, which needs these rows, is the one that fails.
    for (int j = 0; j < 8; ++j)
        m_osa.m_iStartRow[j] = m_osa.m_iEndRow[j] = j == 3 ? 0 : -1;
    EXPECT_EQ(m_osa.DoScanAdder(), E(1004));
}

// ---------------------------------------------------------------- the alignment loop

TEST_F(OsaTest, CamerasThatNeverFinishTimeOutWithTheirKeptPicturesAndNoMotorRunning)
{
    m_osa.m_bSaveAlways = true;
    COscilloscopeStitchAndAlignment& osa = *m_osa.m_pStitchAndAlign;
    // Stand for pictures kept by earlier passes. The count has to be set along with the pointers,
    // as it tells how many entries are filled.
    for (int i = 0; i < 3; ++i) {
        osa.m_pStoredPictures[i] = new CPicture;
        ASSERT_TRUE(osa.m_pStoredPictures[i]->CreateFilled(kDpi, 300, 2, PIC_RGB, 1, 2, 3));
    }
    osa.m_iStoredPictureCount = 3;
    ASSERT_TRUE(m_osa.m_ContScan.m_Pic.CreateFilled(kDpi, 300, 1, PIC_RGB, 4, 5, 6));
    int passes = 0;
    // Camera B never gets past its running motor, and each pass starts that motor again, so the
    // loop itself has to stop it when time runs out.
    m_osa.m_AlignmentPass = [&](COscilloscopeStitchAndAlignment& o, CContScan&) {
        ++passes;
        for (int i = 0; i < 5; ++i)
            o.m_CameraState[i] = i == 1 ? OSA_CA_STATUS_MOTOR_RUNNING : OSA_CA_STATUS_DONE;
        m_s.StartCameraMotorForward(1);
        m_clock.clock().Advance(1000);
    };
    const uint64_t start = m_clock.clock().NowMs();
    EXPECT_EQ(m_osa.RunOsaScan(), E(1005));
    EXPECT_GE(m_clock.clock().NowMs() - start, 600000u);
    // At 1000 ms a pass, 600 passes fill the 600000 ms; the small margin still catches a loop that
    // runs on after the limit.
    EXPECT_LE(passes, 603);
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(m_s.GetCameraMotorState(i), 1) << i;
    const auto files = OutFiles();
    // The picture number is padded with blanks to three places, so the names contain spaces.
    for (const char* name : {"OSA", "OSA_Adder.con", "OSA_Scan_  0.con", "OSA_Scan_  1.con", "OSA_Scan_  2.con"})
        EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
    EXPECT_EQ(files.size(), 5u) << ::testing::PrintToString(files);
}

TEST_F(OsaTest, TheLoopEndsDoneCancelledOrOnTheObjectsErrorAndChecksTheCamerasAfterTheExtraPasses)
{
    // Once all cameras are done there is one final pass, and family 17 adds 50 more: done at pass
    // 3 gives 3 + 1 + 50 = 54, and family 28 ends at 4. The skip flag drops the final pass too. A
    // cancel or an error of the object ends the loop in the pass where it appears.
    struct Case {
        const char* name;
        int family;
        int doneAt;      // pass that makes every camera done
        int cancelAt;    // -1 none
        int errorAt;     // -1 none
        int failAfter;   // camera that leaves DONE during the extra passes, -1 none
        bool skipFinal;
        QlnResult result;
        int passes;
    } cases[] = {
        {"done, family 17", 17, 3, -1, -1, -1, false, 0, 4 + 50},
        {"done, family 28", 28, 3, -1, -1, -1, false, 0, 4},
        {"done, skip flag", 28, 3, -1, -1, -1, true, 0, 3},
        {"cancel", 17, -1, 2, -1, -1, false, E(120), 2},
        {"object error", 28, -1, -1, 5, -1, false, E(1038), 5},
        {"camera left after the extra passes", 17, 1, -1, -1, 3, false, E(1003), 2 + 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLogFile(m_log = m_root.sub(std::string(c.name) + ".log"));
        Family(c.family);
        CCancel::Reset();
        m_osa.m_bSkipFinalPass = c.skipFinal;
        int passes = 0;
        m_osa.m_AlignmentPass = [&](COscilloscopeStitchAndAlignment& o, CContScan&) {
            ++passes;
            o.m_ErrorNo = passes == c.errorAt ? static_cast<int32_t>(E(1038)) : 0;
            for (int i = 0; i < 5; ++i)
                o.m_CameraState[i] = c.doneAt > 0 && passes >= c.doneAt ? OSA_CA_STATUS_DONE : OSA_CA_STATUS_MEASURE;
            // Starts after the final pass, so the cameras are first seen as done and camera 3
            // leaves that state during the extra passes. The loop still completes all 50 and only
            // then returns 1003.
            if (c.failAfter >= 0 && passes > c.doneAt + 1)
                o.m_CameraState[c.failAfter] = OSA_CA_STATUS_FAILED;
            if (passes == c.cancelAt)
                CCancel::RequestCancel();
            // Even 54 passes take only 5.4 seconds of the manual clock, so the time limit plays no
            // part here.
            m_clock.clock().Advance(100);
        };
        EXPECT_EQ(m_osa.RunOsaScan(), c.result);
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(Logged("ERROR::CAMERA = 3"), c.failAfter == 3);
        EXPECT_EQ(Logged("OSA_CA_STATUS_ = 8"), c.failAfter == 3);
    }
    CCancel::Reset();
}

// ---------------------------------------------------------------- stitch values

TEST_F(OsaTest, StitchValuesAreScaledToEveryModeAndATruncationInOneModeStays)
{
    // Mode order 1200, 600, 300: only the first mode's values leave the
    // scanner's range of +-30.
    Cameras(3);
    Modes({1200, 600, 300});
    COscilloscopeStitchAndAlignment& osa = *m_osa.m_pStitchAndAlign;
    // Differences are in pixels of the continuous scan's resolution, 600 dpi here, and are scaled
    // by mode dpi / 600. Camera B's -20 becomes -40 at 1200 dpi, -20 at 600 and -10 at 300.
    osa.m_dStitchDiff[0] = 8.4;
    osa.m_dStitchDiff[1] = -20.0;
    osa.m_dStitchDiff[2] = 2.25;
    osa.m_dStitchDiff[3] = 7.0;  // beyond the cameras: 0
    ASSERT_TRUE(m_osa.m_ContScan.m_Pic.CreateFilled(600, 10, 1, PIC_RGB, 1, 1, 1));
    // The later modes are saved without truncation, yet the 986 of the first one must survive to
    // the end.
    EXPECT_EQ(m_osa.SaveStitchValues(), E(986));
    EXPECT_TRUE(Logged("COSA::SaveStitchValues"));
    // The log shows the rounded value before the range is applied: -40 for camera B at 1200 dpi,
    // although -30 is sent.
    for (int dpi : {1200, 600, 300}) {
        EXPECT_TRUE(Logged("Mode " + std::to_string(dpi) + " dpi, iStitchValues[A]: " + std::to_string(std::lround(dpi * 8.4 / 600))));
        EXPECT_TRUE(Logged("Mode " + std::to_string(dpi) + " dpi, iStitchValues[B]: " + std::to_string(std::lround(dpi * -20.0 / 600))));
        EXPECT_TRUE(Logged("Mode " + std::to_string(dpi) + " dpi, iStitchValues[C]: " + std::to_string(std::lround(dpi * 2.25 / 600))));
        EXPECT_TRUE(Logged("Mode " + std::to_string(dpi) + " dpi, iStitchValues[D]: 0"));
    }
    const auto lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Error: Saved truncated iStitchValues"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Saved iStitchValues"), 2);
    const auto stitch = WritesTo(1);
    ASSERT_EQ(stitch.size(), 3u);
    EXPECT_EQ(static_cast<int8_t>(stitch[0].data[1]), -30);  // -40 truncated
    EXPECT_EQ(static_cast<int8_t>(stitch[2].data[0]), 4);    // 300 dpi: 4.2

    // Without truncation the result is 0, and the mode of the continuous
    // scan's resolution is selected again at the end.
    Modes({300, 600, 1200});
    m_scanner.commands.clear();
    osa.m_dStitchDiff[1] = -2.0;
    EXPECT_EQ(m_osa.SaveStitchValues(), 0u);
    const auto modes = WritesTo(224);
    // One choice for each of the three modes and one more to return to the scan's 600 dpi, bytes
    // 02 58.
    ASSERT_EQ(modes.size(), 4u);
    EXPECT_EQ(Bytes(modes.back().data.begin(), modes.back().data.begin() + 2), (Bytes{0x02, 0x58}));
    EXPECT_EQ(static_cast<int8_t>(WritesTo(1).back().data[0]), 17);  // 1200 dpi: 16.8
}

TEST_F(OsaTest, AScannerWithoutResolutionModesGetsNoStitchValues)
{
    NoModesScanner s;
    s.AttachHandle(100);
    m_osa.m_pScanner = &s;
    ASSERT_TRUE(m_osa.m_ContScan.m_Pic.CreateFilled(600, 10, 1, PIC_RGB, 1, 1, 1));
    // A value other than 0, so that a missing write cannot be explained by there being nothing to
    // store.
    m_osa.m_pStitchAndAlign->m_dStitchDiff[0] = 3;
    EXPECT_EQ(m_osa.SaveStitchValues(), 0u);
    EXPECT_TRUE(WritesTo(1).empty());
    // The local scanner ends with this test while m_osa lives on in the fixture, so the pointer
    // must not keep referring to it.
    m_osa.m_pScanner = &m_s;
}

// ---------------------------------------------------------------- automatic stitching

// The stitching chart of two cameras at 300 dpi: the horizontal line, the
// centimetre marks and the diagonal at the boundary, the right camera's part
// `offset` rows lower.
void DrawChart(CAutoStitch& as, int offset)
{
    constexpr int r = 300, camera = 600, lineRow = 300;
    CPicture& pic = as.m_Pic;
    ASSERT_TRUE(pic.CreateFilled(r, 2 * camera, 700, PIC_GRAY, kWhite, kWhite, kWhite));
    pic.SetCameraPixels(0, camera);
    pic.SetCameraPixels(1, camera);
    const int b = as.BoundaryColumn(0);
    for (int x = 0; x < pic.m_iWidth; ++x) {
        // Everything right of the boundary is shifted down; sy is the row in the unshifted chart,
        // so the shapes below are described only once.
        const int dy = x < b ? 0 : offset;
        for (int y = 0; y < pic.m_iHeight; ++y) {
            const int sy = y - dy;
            bool dark = sy >= lineRow && sy < lineRow + 6;
            // Marks four columns wide every 118 columns, one centimetre at 300 dpi. Left of b + 40
            // the remainder is zero or negative in C++, so there this test hits just the first
            // column of a mark.
            if (sy >= lineRow - 90 && sy < lineRow - 30 && (x - (b + 40)) % 118 >= 0 && (x - (b + 40)) % 118 < 4)
                dark = true;
            // Adds the other three columns of the marks on the left: the mark at b - 78 gets b -
            // 77 to b - 75 from here, where the remainders are 117 to 115.
            if (x < b + 40 && (b + 40 - x) % 118 > 114 && sy >= lineRow - 90 && sy < lineRow - 30)
                dark = true;
            // Five rows thick and falling one row per column: from row 380 at the boundary to row
            // 480 a hundred columns to the right.
            if (x > b - 200 && x < b + 200 && sy >= lineRow + 80 + (x - b) && sy < lineRow + 85 + (x - b))
                dark = true;
            if (dark)
                pic.m_Buffer[static_cast<size_t>(y) * pic.m_iWidth + x] = 20;
        }
    }
    // A threshold between the ink of 20 and the white of 230, set here because the drawn picture
    // replaces the scanned one.
    as.m_iGrayPivot = 100;
}

TEST_F(OsaTest, TheAutomaticStitchingOnTheCMPatternWritesItsValuesOrRefusesTheChart)
{
    Cameras(2);
    Modes({300, 600});
    // The stitch value range (READ 255/1): -30 to 30.
    m_scanner.lastRead[255 << 16 | 1] = {0, Bytes{0xFF, 0xFF, 0xFF, 0xE2, 0, 0, 0, 30}};
    struct Case {
        const char* name;
        // An offset of 2 lies exactly on the limit and is accepted; 3 is above it, so the chart is
        // refused with 1037.
        int offset;  // -1: no chart
        QlnResult result;
    } cases[] = {{"no chart", -1, E(206)}, {"aligned", 2, 0}, {"out of alignment", 3, E(1037)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLogFile(m_log = m_root.sub(std::string(c.name) + ".log"));
        // Clears stitching values shared between objects, which the previous case may have left.
        ResetAutoStitchSharedValues();
        m_scanner.commands.clear();
        double limit = 0;
        // Runs between the scan and the evaluation, which makes it the place to put in the drawn
        // chart. It captures this case's variables by reference and is therefore set anew in each
        // case.
        m_osa.m_AfterStitchScan = [&](CAutoStitch& as) {
            limit = as.m_dVerticalAlignmentLimit;
            EXPECT_TRUE(as.m_bTestSheetLayout);
            EXPECT_FALSE(as.IsDefaultSheetLayout());
            if (c.offset >= 0)
                DrawChart(as, c.offset);
        };
        EXPECT_EQ(m_osa.StitchUsingCMPattern(), c.result);
        EXPECT_EQ(limit, 2.0);
        // The stitching object exists only during the call, so its limit is copied in the hook and
        // not read from it here.
        EXPECT_EQ(m_osa.m_pAutoStitch, nullptr);
        EXPECT_EQ(Logged("Error: Alignment out of range, abs(m_dVerticalAlignment[0] -3.00) > VerticalAlignmentLimit 2.00"),
                  c.offset == 3);
        // One write for each of the two modes, and none at all when the chart is missing or
        // refused.
        EXPECT_EQ(WritesTo(1).size(), c.result == 0 ? 2u : 0u);
        if (c.result == 0) {
            EXPECT_TRUE(LoggedContaining("Mode 300 dpi, iStitchValues[A]: "));
            EXPECT_TRUE(LoggedContaining("Mode 600 dpi, iStitchValues[A]: "));
            // The last camera has no boundary to its right, so its value is 0.
            EXPECT_TRUE(Logged("Mode 600 dpi, iStitchValues[B]: 0"));
        }
    }
}

// ---------------------------------------------------------------- the whole run

// Answers the retry question and takes the paper out on a chosen answer.
class RetryPrompt : public qln::op::OperatorPrompt {
public:
    RetryPrompt(std::deque<qln::op::Answer> answers, std::function<void(int)> onAsk)
        : m_answers(std::move(answers)), m_onAsk(std::move(onAsk)) {}
    // The callback runs before the answer is given, with a number that starts at 1, so a test can
    // change the paper status in time for the check that follows. When the answers are used up,
    // the prompt's own default is returned.
    qln::op::Answer Ask(const qln::op::Prompt& p) override
    {
        asked.push_back(p);
        m_onAsk(static_cast<int>(asked.size()));
        if (m_answers.empty())
            return p.defaultAnswer;
        const auto a = m_answers.front();
        m_answers.pop_front();
        return a;
    }
    std::vector<qln::op::Prompt> asked;

private:
    std::deque<qln::op::Answer> m_answers;
    std::function<void(int)> m_onAsk;
};

// Adds whole scans to the fixture: each scan command refills the image queue with a blank sheet,
// so a run passes through scanning and measuring and fails at the missing line.
class OsaRunTest : public OsaTest {
protected:
    // `scans` CM scans of a blank sheet (no line).
    void BlankSheets(int scans)
    {
        Cameras(2);
        Bytes counts;
        // Pixels per camera as two bytes each, high byte first: 600 is 02 58.
        for (int c : {kCamera, kCamera}) {
            counts.push_back(static_cast<uint8_t>(c >> 8));
            counts.push_back(static_cast<uint8_t>(c));
        }
        m_scanner.lastRead[0xFF << 16 | 2] = {0, counts};
        // Reads of 100 lines.
        BE32(0xC1, 24, 2 * kCamera * 100);
        m_s.ClearInquiryPages();
        // Every scan command starts one sheet; the reads after its end (the
        // drain of a stop) find nothing.
        m_sheets = scans;
        // Refilling at the scan command, not in advance, gives each retry a full sheet of 15
        // blocks, 1500 lines, without leftovers of the one before.
        m_scanner.onCommand = [this](const Command& c) {
            if (c.op != "scan" || m_sheets <= 0)
                return;
            --m_sheets;
            m_scanner.image.clear();
            for (int block = 0; block < 15; ++block)
                m_scanner.image.push_back({0, Bytes(static_cast<size_t>(2 * kCamera) * 100, kWhite)});
        };
    }
    int m_sheets = 0;
    // Each measurement logs its name once on entry, so counting this line counts the attempts.
    int Measurements() const
    {
        const auto lines = LogLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "COSA::DoCalculationCM"));
    }
};

TEST_F(OsaRunTest, MerrowAndZendraRetryTheMeasurementThreeTimesThenGoOnWithoutItsError)
{
    // In the first case the 1004 comes from the paper position, after the failed measurement has
    // been passed over. Cancel at the second question ends the run after two measurements. Paper
    // taken out at the first question gives 613 before anything is measured again.
    struct Case {
        const char* name;
        std::deque<qln::op::Answer> answers;
        int paperOutAtAsk;  // -1 never
        QlnResult result;
        int asked;
        int measurements;
    } cases[] = {
        // After the third retry the run goes on; the paper position finds no line rows.
        {"three retries", {qln::op::Answer::Ok, qln::op::Answer::Ok, qln::op::Answer::Ok}, -1, E(1004), 3, 4},
        {"cancel", {qln::op::Answer::Ok, qln::op::Answer::Cancel}, -1, E(1004), 2, 2},
        {"no paper", {qln::op::Answer::Ok}, 1, E(613), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLogFile(m_log = m_root.sub(std::string(c.name) + ".log"));
        Family(28);
        PaperStatus(48);
        m_scanner.image.clear();
        // One sheet for the first measurement and one for each of three retries.
        BlankSheets(4);
        RetryPrompt prompt(c.answers, [&](int n) {
            if (n == c.paperOutAtAsk)
                PaperStatus(0);
        });
        // Declared after the prompt it installs, so it is gone before the prompt is destroyed.
        qln::op::ScopedOperatorPrompt scoped(prompt);
        EXPECT_EQ(m_osa.DoTest(), c.result);
        ASSERT_EQ(static_cast<int>(prompt.asked.size()), c.asked);
        EXPECT_EQ(prompt.asked[0].buttons, qln::op::Buttons::OkCancel);
        EXPECT_EQ(Measurements(), c.measurements);
    }
}

TEST_F(OsaRunTest, OtherFamiliesEndAtTheFirstErrorAndStillLoadThePaperAndKeepTheFilesTheFlagsAsk)
{
    struct Case {
        bool always, onError;
        std::vector<std::string> files;
    } cases[] = {
        {false, false, {}},
        {false, true, {"OSA_cm.tif"}},
        {true, false, {"OSA", "OSA_cm.tif", "_OSA_CM.tif"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.always) + std::to_string(c.onError));
        // Files of the previous flag combination would otherwise be counted for this one.
        fs::remove_all(m_out);
        m_scanner.image.clear();
        m_scanner.commands.clear();
        BlankSheets(1);
        qln::op::ScriptedPrompt prompt;
        qln::op::ScopedOperatorPrompt scoped(prompt);
        m_osa.m_bSaveAlways = c.always;
        m_osa.m_bSaveOnError = c.onError;
        m_osa.m_strOutputFolder = m_out;
        EXPECT_EQ(m_osa.DoTest(), E(1004));
        // Family 17 from the fixture ends without asking the operator at all.
        EXPECT_TRUE(prompt.Asked().empty());
        // The end of the run loads the paper (OBJECT POSITION 1).
        EXPECT_GE(Count("objpos", 1), 1);
        auto files = OutFiles();
        // The entry "OSA" is taken out of both lists, so the comparison covers the picture files
        // and each remaining name can be read back as a TIFF.
        files.erase(std::remove(files.begin(), files.end(), "OSA"), files.end());
        auto want = c.files;
        want.erase(std::remove(want.begin(), want.end(), "OSA"), want.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(files, want);
        for (const auto& f : files) {
            CPicture back;
            EXPECT_EQ(back.ReadTiff((m_out + f).c_str()), 0u) << f;
            EXPECT_EQ(back.m_iWidth, 2 * kCamera) << f;
        }
    }
}

TEST_F(OsaRunTest, AnOutputFolderThatIsAFileRaisesTheFolderError)
{
    BlankSheets(1);
    // A plain file occupies the name, so the folder cannot be created and the error has to reach
    // the caller as an exception.
    std::ofstream(m_root.sub("taken")) << "x";
    m_osa.m_strOutputFolder = m_root.sub("taken");
    m_osa.m_bSaveAlways = true;
    try {
        m_osa.ScanCMPattern();
        // Reached only when nothing was thrown; without it the test would pass silently.
        ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("create_directories"), std::string::npos) << e.what();
    }
    // The picture must not end up beside the intended folder, neither under its own name nor with
    // the folder's name glued to the front.
    EXPECT_FALSE(fs::exists(m_root.sub("_OSA_CM.tif")));
    EXPECT_FALSE(fs::exists(m_root.sub("taken_OSA_CM.tif")));
}

TEST_F(OsaRunTest, TheErrorFilesGoToTheGivenFolderWhateverTheFlags)
{
    COscilloscopeStitchAndAlignment& osa = *m_osa.m_pStitchAndAlign;
    ASSERT_TRUE(m_osa.m_CMPic.CreateFilled(kDpi, 300, 10, PIC_GRAY, 7, 7, 7));
    ASSERT_TRUE(m_osa.m_ContScan.m_Pic.CreateFilled(kDpi, 300, 1, PIC_RGB, 4, 5, 6));
    ASSERT_TRUE(osa.m_ReferencePicture.CreateFilled(kDpi, 300, 1, PIC_RGB, 1, 2, 3));
    osa.m_pStoredPictures[0] = new CPicture;
    ASSERT_TRUE(osa.m_pStoredPictures[0]->CreateFilled(kDpi, 10, 10, PIC_GRAY, 1, 1, 1));  // 100 bytes: no file
    osa.m_pStoredPictures[1] = new CPicture;
    // 101 pixels of one byte each, just above the 100 bytes that count as no picture, so this one
    // is written.
    ASSERT_TRUE(osa.m_pStoredPictures[1]->CreateFilled(kDpi, 101, 1, PIC_GRAY, 1, 1, 1));
    osa.m_iStoredPictureCount = 2;
    m_osa.SaveErrorFiles(m_root.sub("errors"));
    m_out = m_root.sub("errors") + "/";
    // The skipped picture does not shift the numbering: the second entry keeps index 1 in its file
    // name.
    EXPECT_EQ(OutFiles(), (std::vector<std::string>{"OSA_Adder.con", "OSA_Adder_Actual.con", "OSA_Adder_Start.con",
                                                    "OSA_Error.tif", "OSA_Scan_  1.con"}));
    // The logged count includes the entry that was too small for a file.
    EXPECT_TRUE(Logged("m_iCountPicProgress = 2"));
    // A CM picture of 100 bytes is no picture.
    ASSERT_TRUE(m_osa.m_CMPic.CreateFilled(kDpi, 10, 10, PIC_GRAY, 7, 7, 7));
    // The other files are still written when the CM picture is too small to be saved.
    m_osa.SaveErrorFiles(m_root.sub("small"));
    EXPECT_FALSE(fs::exists(m_root.sub("small/OSA_Error.tif")));
    EXPECT_TRUE(fs::exists(m_root.sub("small/OSA_Adder.con")));
}

}  // namespace
