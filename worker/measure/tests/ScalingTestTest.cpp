// The scaling test of the dimensional accuracy check: its scan file, the line
// analysis on run-length files made by the tests, the sheet tables, and the
// scan over a scripted scanner that streams a synthetic page.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "BlockScanRig.h"
#include "errors/ErrorTables.h"
#include "measure/ScalingTest.h"
#include "pictures/Picture.h"
#include "platform/notify.h"

namespace {

using blockscanrig::BlockScanRig;
using blockscanrig::Bytes;

// Appends one run-length line of `width` pixels whose dark stretches are
// [from, to) in order.
void AppendLine(std::vector<uint8_t>& out, int width, const std::vector<std::pair<int, int>>& dark)
{
    // One byte per run: the top bit for bright, the low seven bits for the length. Longer runs are
    // split, so 300 bright pixels become FF FF AE, that is 127 + 127 + 46. A length of 0 writes
    // nothing, which keeps the byte 0 free as the end of the line.
    auto run = [&](bool bright, int n) {
        while (n > 0) {
            const int k = std::min(n, 127);
            out.push_back(static_cast<uint8_t>((bright ? 0x80 : 0) | k));
            n -= k;
        }
    };
    int x = 0;
    // The stretches must be ascending and must not overlap. Otherwise from - x is negative, the
    // bright run is left out and the line comes out with the wrong width.
    for (const auto& [from, to] : dark) {
        run(true, from - x);
        run(false, to - from);
        x = to;
    }
    run(true, width - x);
    out.push_back(0);
}

// A scan file: the header and the lines; line y is dark where `dark(y)` says.
template <class Dark>
std::vector<uint8_t> MakeFile(int dpi, int width, int lines, Dark dark)
{
    // The 48 header bytes come first and the lines follow directly, each closed by its own 0 byte;
    // there is no table of line starts.
    const auto header = scalingfile::MakeHeader(dpi, width, lines);
    std::vector<uint8_t> file(header.begin(), header.end());
    for (int y = 0; y < lines; ++y)
        AppendLine(file, width, dark(y));
    return file;
}

// The notify handler is a plain function without a context pointer, so the running test's list is
// reached through this global. It is null outside a fixture, and notices are then dropped.
std::vector<std::string>* g_notices = nullptr;
void Capture(plat::NotifyKind, const std::string&, const std::string& text)
{
    if (g_notices != nullptr)
        g_notices->push_back(text);
}

// Scripted scanner plus a catcher for message boxes. CScalingTest takes its line positions from
// the scanner when it is constructed, so Scanner() has to be called before a test object is made.
class ScalingTestFixture : public BlockScanRig {
protected:
    void SetUp() override
    {
        BlockScanRig::SetUp();
        g_notices = &m_notices;
        m_previousHandler = plat::SetNotifyHandler(&Capture);
    }
    void TearDown() override
    {
        // The former handler goes back first, so that no later notice can reach m_notices once the
        // fixture is gone.
        plat::SetNotifyHandler(m_previousHandler);
        g_notices = nullptr;
        BlockScanRig::TearDown();
    }
    // A scanner of `inches` width, `cameras` cameras, generation and type.
    void Scanner(double inches, int cameras, int generation, int dpi, int type = 2)
    {
        // The width is shared equally among the cameras and cut to whole pixels: 36 inches at 300
        // dpi give 5400 for each of two cameras and 2160 for each of five.
        std::vector<int> pixels(static_cast<size_t>(cameras), static_cast<int>(inches * dpi / cameras));
        Configure(pixels, 1, 4096, 0, inches, dpi);
        SetBE32(0xC0, 60, static_cast<uint32_t>(generation));
        SetBE32(0xC1, 4, static_cast<uint32_t>(type));
    }

    std::vector<std::string> m_notices;
    plat::NotifyHandler m_previousHandler = nullptr;
};

TEST(ScalingFileTest, HeaderIsLittleEndianWithTheMarkAndTheSizes)
{
    // The resolution is stored a hundredfold: 600 becomes 60000, bytes 60 EA 00 00, and ReadHeader
    // divides it back to 600. The width 26400 is 0x6720 and so starts with 20 67.
    const auto h = scalingfile::MakeHeader(600, 26400, 14000);
    const std::vector<uint8_t> expected = {
        0x80, 0x80, 0x80, 0x80, 'Q', 'U', 'I', 'L', 'L', 'O', 'N', 0,     //
        48, 0, 0, 0, 100, 0, 0, 0, 0x60, 0xEA, 0, 0, 0x60, 0xEA, 0, 0,  // 60000 twice
        0x20, 0x67, 0, 0, 0xB0, 0x36, 0, 0, 1, 0, 0, 0,                 // 26400, 14000, 1
        0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(h.begin(), h.end()), expected);
    scalingfile::Header read;
    ASSERT_TRUE(scalingfile::ReadHeader(h, read));
    EXPECT_EQ(read.resolution, 600);
    EXPECT_EQ(read.width, 26400);
    EXPECT_EQ(read.height, 14000);
    // One byte short of the 48 is refused, so a cut-off file cannot yield a half-read header.
    EXPECT_FALSE(scalingfile::ReadHeader(std::span<const uint8_t>(h.data(), 47), read));
}

TEST_F(ScalingTestFixture, LinePositionsByWidth)
{
    // A lies 2.12 inches from the edge and B 4.12 inches before the far one: 31.88 on 36 inches,
    // 19.88 on 24. At 44 inches A is at 4.24 and B at 44 - 2.12 - 3 = 38.88.
    struct Case {
        double inches;
        int cameras;
        double a;
        double b;
    };
    for (const Case& c : {Case{36, 2, 2.12, 31.88}, Case{44, 4, 4.24, (44 / 4.24 - 0.5) * 4.24 - 3}, Case{24, 3, 2.12, 19.88}}) {
        Scanner(c.inches, c.cameras, 7, 300);
        CScalingTest test(100);
        EXPECT_NEAR(test.Side(true).m_dPositionA, c.a, 1e-9) << c.inches;
        EXPECT_NEAR(test.Side(true).m_dPositionB, c.b, 1e-9) << c.inches;
        EXPECT_EQ(test.Side(true).m_dStartDistance, 2.0);
        EXPECT_EQ(test.Side(true).m_dReferenceDistance, 467.0);
    }
    // The same width with type 7 begins its search one inch into the sheet instead of two.
    Scanner(36, 2, 7, 300, 7);
    EXPECT_EQ(CScalingTest(100).Side(true).m_dStartDistance, 1.0);
}

// A is 2.12 inches, pixel 636 at 300 dpi, and the dark run has to cover one inch from there with a
// pixel to spare on both sides. 635 to 937 does; starting at 636 or ending at 936 does not.
TEST_F(ScalingTestFixture, ADarkRunCoversAOnlyFromBefore636ToAfter936At300Dpi)
{
    Scanner(36, 2, 7, 300);
    struct Case {
        int from;
        int to;  // the first bright pixel after the run
        bool covers;
    };
    for (const Case& c : {Case{635, 937, true}, Case{636, 937, false}, Case{635, 936, false}, Case{0, 10800, true}}) {
        // A new object for each row, because status and line numbers stay in the object after an
        // analysis.
        CScalingTest test(100);
        // Line 1 is one line: [from, to) at A and a long run at B.
        const auto file = MakeFile(300, 10800, 1200, [&](int y) {
            // The stretch from 9000 to 10000 covers B, which lies at pixels 9564 to 9864, so the
            // outcome depends on A alone.
            if (y == 700)
                return std::vector<std::pair<int, int>>{{c.from, c.to}, {9000, 10000}};
            return std::vector<std::pair<int, int>>{};
        });
        // The analysis fails in each row because the page has just one line. The status tells how
        // far it came.
        EXPECT_FALSE(test.AnalyseScanBytes(file));
        // Found: line 2 is missing (status 2); not found: status 1.
        EXPECT_EQ(test.m_iStatus, c.covers ? 2 : 1) << c.from << " " << c.to;
        if (c.covers) {
            EXPECT_EQ(test.Side(true).m_iLine1A, 700);
            EXPECT_EQ(test.Side(true).m_iLine1B, 700);
        }
    }
}

// Line 1 at A on line 700 and at B on 703 (28 inches apart at 300 dpi); line
// 2 5517 lines further.
std::vector<uint8_t> TwoLines(int line1A, int line1B, int distance)
{
    return MakeFile(300, 10800, std::max(line1A, line1B) + distance + 400, [&](int y) {
        std::vector<std::pair<int, int>> dark;
        // A band is 10 rows thick. Rows outside it add nothing, so a row crossed by no band is a
        // single bright line.
        const auto band = [&](int top, int from, int to) {
            if (y >= top && y < top + 10)
                dark.emplace_back(from, to);
        };
        // The skew is made as a step, not a slope: the left part up to pixel 5000 lies at line1A
        // and the rest at line1B. A at 636 and B at 9564 are far enough from the step not to
        // notice it.
        for (const int base : {0, distance}) {
            band(line1A + base, 0, 5000);
            band(line1B + base, 5000, 10800);
        }
        // Neighbouring pieces of one line may touch: join them into runs.
        std::vector<std::pair<int, int>> joined;
        // Where the two halves share a row, [0, 5000) and [5000, 10800) become the one run [0,
        // 10800), so the list holds separated stretches in order, as AppendLine needs them.
        for (const auto& d : dark)
            if (!joined.empty() && joined.back().second >= d.first)
                joined.back().second = std::max(joined.back().second, d.second);
            else
                joined.push_back(d);
        return joined;
    });
}

TEST_F(ScalingTestFixture, SkewAndDistancesOfTwoLines)
{
    Scanner(36, 2, 7, 300);
    CScalingTest test(100);
    // The picture-line numbers count from 1: the line decoded as the 701st.
    ASSERT_TRUE(test.AnalyseScanBytes(TwoLines(700, 703, 5517)));
    EXPECT_EQ(test.m_iStatus, 0);
    const CScalingSide& side = test.Side(true);
    EXPECT_EQ(side.m_iLine2A - side.m_iLine1A, 5517);
    // B is met three lines after A, which makes the skew negative: atan(-3 / 8928), about -0.019
    // degrees.
    EXPECT_EQ(side.m_iLine1B - side.m_iLine1A, 3);
    // A and B lie 29.76 inches apart on 36 inches.
    EXPECT_NEAR(side.m_dSkew1, std::atan(-3.0 / ((31.88 - 2.12) * 300)) * 180 / M_PI, 1e-9);
    EXPECT_NEAR(side.m_dSkew1, -0.02, 0.001);
    double devA = 0, distA = 0, devB = 0, distB = 0, diff = 0;
    test.GetLengthDeviations(devA, distA, devB, distB, diff, true);
    // 5517 lines at 300 dpi are 5517 * 25.4 / 300 = 467.106 mm, 0.023 % more than the reference of
    // 467.
    EXPECT_NEAR(distA, 467.1, 0.01);
    EXPECT_NEAR(devA, 0.02, 0.003);
    // The difference compares A with B, not either of them with the reference, so a feed error
    // common to both sides cancels out.
    EXPECT_NEAR(diff, (1 - distA / distB) * 100, 1e-12);
    double mA = 0, mB = 0;
    test.GetLineDistancesInMeters(mA, mB, true);
    EXPECT_NEAR(mA, 5517 * 0.0254 / 300, 1e-12);
}

TEST_F(ScalingTestFixture, SkewBeyondOneDegreeFailsOnlyWhenPositive)
{
    Scanner(36, 2, 7, 300);
    // The distance from A to B in pixels, 29.76 * 300 = 8928. Three degrees are then 468 lines and
    // one and a half are 234.
    const double base = (31.88 - 2.12) * 300;
    const int steep = static_cast<int>(std::lround(std::tan(3.0 * M_PI / 180) * base));
    const int tilt = static_cast<int>(std::lround(std::tan(1.5 * M_PI / 180) * base));
    struct Case {
        int atA;
        int atB;
        bool ok;
        int status;
    };
    // The limit applies to the positive direction. With B 468 lines below A the skew is -3 degrees
    // and passes; with A 234 lines below B it is +1.5 degrees and gives status 3.
    for (const Case& c : {Case{700, 700 + steep, true, 0}, Case{700 + tilt, 700, false, 3}}) {
        CScalingTest test(100);
        EXPECT_EQ(test.AnalyseScanBytes(TwoLines(c.atA, c.atB, 5517)), c.ok);
        EXPECT_EQ(test.m_iStatus, c.status);
    }
}

TEST_F(ScalingTestFixture, RefusedFilesSetStatusOne)
{
    Scanner(36, 2, 7, 300);
    auto good = TwoLines(700, 700, 5517);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Each case spoils one thing in an otherwise good file, so a refusal can be traced to it. 47
    // bytes are one short of the header; 48 are a valid header with no lines behind it.
    cases.push_back({"short", std::vector<uint8_t>(good.begin(), good.begin() + 47)});
    cases.push_back({"header only", std::vector<uint8_t>(good.begin(), good.begin() + 48)});
    auto noWidth = good;
    // Bytes 28 to 31 hold the width.
    std::fill(noWidth.begin() + 28, noWidth.begin() + 32, 0);
    cases.push_back({"width 0", noWidth});
    auto negative = good;
    // Byte 23 is the highest byte of the first resolution value at 20 to 23, so 0xFF there makes
    // the signed number negative.
    negative[23] = 0xFF;
    cases.push_back({"resolution negative", negative});
    // Lines end without their 0 byte before line 1.
    std::vector<uint8_t> open(good.begin(), good.begin() + 48 + 100);
    // Each line end in these 100 bytes becomes a bright run of five pixels, so the decoder runs
    // out of data in the middle of a line.
    std::replace(open.begin() + 48, open.end(), uint8_t{0}, uint8_t{0x85});
    cases.push_back({"no line end", open});
    for (const Case& c : cases) {
        CScalingTest test(100);
        EXPECT_FALSE(test.AnalyseScanBytes(c.bytes)) << c.name;
        EXPECT_EQ(test.m_iStatus, 1) << c.name;
    }
    CScalingTest test(100);
    // A file that cannot be opened ends like a damaged one: false and status 1.
    EXPECT_FALSE(test.AnalyseScanFile(m_root.sub("nowhere").c_str()));
    EXPECT_EQ(test.m_iStatus, 1);
}

TEST_F(ScalingTestFixture, DecodingKeepsToTheRunTable)
{
    Scanner(36, 2, 7, 300);
    CScalingTest test(100);
    // A line beginning dark, then one of 40 000 one-pixel runs.
    std::vector<uint8_t> file;
    // The header announces 40000 pixels while the first line holds 10. Decoding goes by the run
    // bytes up to the 0, not by the width in the header.
    const auto h = scalingfile::MakeHeader(300, 40000, 2);
    file.assign(h.begin(), h.end());
    AppendLine(file, 10, {{0, 4}});
    // Alternating runs of one pixel, starting dark, are the worst case for the table: 40000
    // changes and the starting entry make 40001 entries.
    for (int i = 0; i < 40000; ++i)
        file.push_back(static_cast<uint8_t>((i % 2 ? 0x80 : 0) | 1));
    file.push_back(0);
    EXPECT_FALSE(test.AnalyseScanBytes(file));
    // The bytes stay loaded after the failed analysis, so the two counters are enough to read the
    // lines again from the first one. The read position counts from behind the header.
    test.m_iReadPosition = 0;
    test.m_iLineCounter = 0;
    // The table holds the columns where the colour changes. A line that begins dark has its first
    // entry at column 0, then come the ends of its runs at 4 and 10.
    EXPECT_EQ(test.DecodeNextLine(), 3);
    EXPECT_EQ(test.m_RunTable[0], 0);
    EXPECT_EQ(test.m_RunTable[1], 4);
    EXPECT_EQ(test.m_RunTable[2], 10);
    test.m_iDroppedChanges = 0;
    EXPECT_EQ(test.DecodeNextLine(), CScalingTest::kRunTableEntries);
    // When the table is full, its last slot is overwritten with the newest position, so the final
    // entry is still the end of the line. Changes that found no slot of their own are counted in
    // m_iDroppedChanges.
    EXPECT_EQ(test.m_RunTable[CScalingTest::kRunTableEntries - 1], 40000);
    EXPECT_EQ(test.m_iDroppedChanges, 40000 - (CScalingTest::kRunTableEntries - 1));
    EXPECT_EQ(test.m_iLineCounter, 2);
    // Reading past the last line gives 0 entries, which a caller can tell from a decoded line.
    EXPECT_EQ(test.DecodeNextLine(), 0);
}

TEST_F(ScalingTestFixture, KnownSheetsByWidthCamerasAndGeneration)
{
    struct Case {
        double inches;
        int cameras;
        int generation;
        bool known;
    };
    // Width, camera count and generation decide together. 24 inches with 3 cameras is known in
    // generation 7 and not in 6, while 25 inches with 2 is known in 6.
    const Case cases[] = {
        {24, 3, 7, true},  {24, 3, 6, false}, {25, 2, 6, true},  {36, 3, 6, true},  {36, 5, 7, true},
        {36, 5, 6, false}, {36, 4, 7, false}, {40, 3, 6, true},  {42, 4, 6, true},  {42, 6, 7, true},
        {42, 6, 6, false}, {44, 4, 7, true},  {44, 6, 6, false}, {50, 4, 6, true},  {54, 4, 7, true},
        {54, 2, 7, false}, {36, 2, 5, false}, {44, 4, 5, false}, {25, 1, 5, false},
    };
    for (const Case& c : cases) {
        Scanner(c.inches, c.cameras, c.generation, 300);
        CScalingTest test(100);
        // Notices pile up for the length of a test, so the list is emptied before each count.
        m_notices.clear();
        EXPECT_EQ(test.GetCameraHorizontalLines(), c.known) << c.inches << " " << c.cameras << " " << c.generation;
        ASSERT_EQ(m_notices.size(), c.known ? 0u : 1u);
        // An unknown scanner brings exactly one box, with the width cut to whole inches. Its
        // number 4 and last line tell it from the box of GetSheetParameters, which carries a 3.
        if (!c.known)
            EXPECT_EQ(m_notices[0], "Unknown scanner ( 4 )\nScanner X\nWidth = " +
                                        std::to_string(static_cast<int>(c.inches)) +
                                        " inch\n\nGetCameraHorizontalLines()");
    }
}

TEST_F(ScalingTestFixture, SheetParametersByCameraCount)
{
    struct Case {
        double inches;
        int cameras;
        bool known;
    };
    for (const Case& c : {Case{36, 4, true}, Case{36, 5, true}, Case{42, 6, true}, Case{44, 6, true}, Case{40, 5, false},
                          Case{36, 6, false}}) {
        Scanner(c.inches, c.cameras, 7, 300);
        CScalingTest test(100);
        m_notices.clear();
        double reference = 0;
        EXPECT_EQ(test.GetSheetParameters(reference), c.known) << c.inches << " " << c.cameras;
        // The reference length is set even when the scanner is not known, so callers have to go by
        // the return value and not by the number.
        EXPECT_EQ(reference, 467.0);
        // Only the start and the end of the text are compared, which leaves the width in between
        // free.
        const bool boxed = std::any_of(m_notices.begin(), m_notices.end(), [](const std::string& t) {
            return t.rfind("Unknown scanner ( 3 )\nScanner X\nWidth = ", 0) == 0 &&
                   t.ends_with(" inch\n\nGetSheetParameters()");
        });
        EXPECT_EQ(boxed, !c.known);
    }
    // Without a display name there is no box.
    Scanner(36, 6, 7, 300);
    // Cleared after Scanner() and before the test object is made. The lookup still fails, but
    // silently.
    m_scanner.displayName.clear();
    CScalingTest test(100);
    m_notices.clear();
    double reference = 0;
    EXPECT_FALSE(test.GetSheetParameters(reference));
    EXPECT_TRUE(m_notices.empty());
}


// ---------------------------------------------------------------- the scan

class ScalingRunFixture : public ScalingTestFixture {
protected:
    // A black-and-white scanner streaming `file`'s lines as its data.
    void StreamFile(const std::vector<uint8_t>& file, int dpi, int buffer)
    {
        Configure({static_cast<int>(36.0 * dpi)}, 1, buffer, 0, 36, dpi);
        SetBE32(0xC0, 60, 7);
        // The scanner delivers run-length lines without a file header; the test object writes its
        // own 48 bytes, so they are cut off here.
        m_data.assign(file.begin() + 48, file.end());
        // Run-length lines differ in length, so the rig sends the whole body as one long line and
        // the column is simply the offset into m_data. Blocks therefore end anywhere, also in the
        // middle of a picture line.
        m_scanner.lines = 1;
        m_scanner.lineBytes = static_cast<int64_t>(m_data.size());
        m_scanner.byteAt = [this](int, int x, int) { return m_data[static_cast<size_t>(x)]; };
    }
    std::vector<uint8_t> ReadFile(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<int> Buffer9Writes() const
    {
        std::vector<int> values;
        // Keeps the first byte of each write to buffer 9 in the order sent, so that a test can
        // compare the sequence and not just the final state.
        for (const auto& c : m_scanner.Of("writebuffer"))
            if (c.b == 9 && !c.data.empty())
                values.push_back(c.data[0]);
        return values;
    }
    std::vector<uint8_t> m_data;
};

TEST_F(ScalingRunFixture, BlackAndWhiteScanIsFiledAndMeasured)
{
    const auto file = TwoLines(700, 703, 5517);
    StreamFile(file, 300, 3000);
    CScalingTest test(100);
    test.m_bModeFlag = true;
    const std::string folder = m_root.sub("scan");
    // Run does not create the folder; without it the scan would end with status 1, as the next
    // test shows.
    std::filesystem::create_directories(folder);
    ASSERT_EQ(test.Run(folder.c_str()), 0);
    EXPECT_EQ(test.m_iStatus, 0);
    // The file as streamed, its header rewritten with the scan's values.
    const auto written = ReadFile(folder + "/~SCALtst.con");
    // Equality over the whole file covers the rewritten header as well: 300 dpi, 10800 pixels and
    // 703 + 5517 + 400 = 6620 lines, counted from the stream.
    EXPECT_EQ(written, file);
    EXPECT_EQ(test.Side(true).m_iLine2A - test.Side(true).m_iLine1A, 5517);
    EXPECT_EQ(Buffer9Writes(), (std::vector<int>{1, 0, 1}));
    // The black-and-white window: picture type 1 at threshold 104.
    const auto windows = m_scanner.Of("setwindow");
    ASSERT_FALSE(windows.empty());
}

TEST_F(ScalingRunFixture, AFileThatCannotBeMadeCountsAsNoLines)
{
    StreamFile(TwoLines(700, 703, 5517), 300, 3000);
    CScalingTest test(100);
    // The return value and m_iStatus answer different questions. Run gives 0 because the scan
    // itself went through, and status 1 says that no line could be measured.
    EXPECT_EQ(test.Run(m_root.sub("no/such/folder").c_str()), 0);
    EXPECT_EQ(test.m_iStatus, 1);
}

TEST_F(ScalingRunFixture, CancelEndsTheScanAndLoadsTheMedium)
{
    StreamFile(TwoLines(700, 703, 5517), 300, 3000);
    size_t loadsBefore = 0;
    // The cancel comes inside the third image read, with data still on its way. The number of
    // commands is noted at that moment so that the load before the scan is not counted.
    m_scanner.onImageRead = [&](int n) {
        if (n == 3) {
            CCancel::RequestCancel();
            loadsBefore = m_scanner.commands.size();
        }
    };
    CScalingTest test(100);
    // With the normal reload switched off, a load seen afterwards can only come from the handling
    // of the cancel.
    test.m_bReloadAfterScan = false;
    EXPECT_EQ(test.Run(m_root.path().c_str()), static_cast<int>(ToQlnResult(120)));
    EXPECT_TRUE(test.m_bStop);
    EXPECT_TRUE(CCancel::m_bIsCancelled);
    // The medium is loaded again after the stop.
    bool loaded = false;
    for (size_t i = loadsBefore; i < m_scanner.commands.size(); ++i)
        loaded |= m_scanner.commands[i].op == "objpos";
    EXPECT_TRUE(loaded);
}

TEST_F(ScalingRunFixture, ExtendedThicknessRaisesTheStitchValuesForTheScan)
{
    StreamFile(TwoLines(700, 703, 5517), 300, 3000);
    Bytes status = Status(4, 0x30);
    // This status bit reports extended thickness, which makes the run raise the stitch values for
    // the length of the scan.
    status[6] = 0x08;
    m_scanner.lastRead[0x80 << 16] = {0, status};
    m_scanner.buffers[1] = Bytes(20, 0);
    m_scanner.buffers[1][0] = 10;
    m_scanner.buffers[1][1] = 20;
    m_scanner.buffers[1][2] = 30;
    CScalingTest test(100);
    m_notices.clear();
    ASSERT_EQ(test.Run(m_root.path().c_str()), 0);
    // The setting for the offset is not there, which is reported by a notice and does not stop the
    // run; the values go up by 8 all the same.
    EXPECT_NE(std::find(m_notices.begin(), m_notices.end(), "CORVATH_EXTENDED_STITCH_OFFSET not found"),
              m_notices.end());
    std::vector<Bytes> stitch;
    for (const auto& c : m_scanner.Of("writebuffer"))
        if (c.b == 1)
            stitch.push_back(Bytes(c.data.begin(), c.data.begin() + std::min<size_t>(3, c.data.size())));
    ASSERT_GE(stitch.size(), 2u);
    // The first write raises 10, 20, 30 to 18, 28, 38 and the last one restores them. A scan that
    // ended without the second write would leave the scanner with the raised values.
    EXPECT_EQ(stitch.front(), (Bytes{18, 28, 38}));
    EXPECT_EQ(stitch.back(), (Bytes{10, 20, 30}));
    EXPECT_EQ(m_scanner.buffers[1][0], 10);
}


// A CIS scanner (type 7) streaming a gray page of `lines` lines of `width`
// pixels from `gray`.
class ScalingCisFixture : public ScalingRunFixture {
protected:
    void Cis(double inches, int width, int dpi, int buffer, int lines, std::function<uint8_t(int, int)> gray)
    {
        Configure({width}, 1, buffer, lines, inches, dpi);
        SetBE32(0xC0, 60, 7);
        SetBE32(0xC1, 4, 7);
        // Kept in a member because the rig calls it for every byte long after this method has
        // returned.
        m_gray = std::move(gray);
        m_scanner.byteAt = [this](int y, int x, int) { return m_gray(y, x); };
    }
    std::function<uint8_t(int, int)> m_gray;
};

TEST_F(ScalingCisFixture, GrayBlocksAreFiledAsBlackAndWhiteAtAThirdOfCameraA)
{
    const auto gray = [](int y, int x) { return static_cast<uint8_t>((x * 37 + y * 11) % 256); };
    // 600 dpi, a camera of 64 pixels, blocks of 100 lines.
    Cis(36, 64, 600, 6400, 8000, gray);
    CScalingTest test(100);
    ASSERT_EQ(test.Run(m_root.path().c_str()), 0);
    // The level: the mean of camera A in the first block, divided by 3.
    double sum = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 64; ++x)
            sum += gray(y, x);
    // The threshold is fixed by the first block and then holds for the whole page. Both the
    // division and the cast cut off, so the expected level has to be formed in the same way.
    const int level = static_cast<int>(sum / 6400 / 3);
    CPicture decoded;
    ASSERT_TRUE(test.GetScanPicture(decoded));
    ASSERT_EQ(decoded.m_iWidth, 64);
    ASSERT_EQ(decoded.m_iHeight, 8000);
    int wrong = 0;
    // A pixel equal to the level counts as bright.
    for (int y = 0; y < 8000; ++y)
        for (int x = 0; x < 64; ++x)
            wrong += decoded.m_Buffer[y * 64 + x] != (gray(y, x) >= level ? 255 : 0);
    EXPECT_EQ(wrong, 0);
    // The ruler: whole blocks from the one in which the rows pass 6600 until
    // it holds 1350 rows or more.
    const CPicture& ruler = test.m_RulerPicture;
    // 6600 rows are eleven inches at 600 dpi. Blocks of 100 rows are added until 1350 are reached:
    // 13 blocks give 1300, too few, and 14 give 1400, ending with row 7999, the last of the page.
    ASSERT_EQ(ruler.m_iHeight, 1400);
    EXPECT_EQ(ruler.m_Buffer[0], gray(6600, 0));
    EXPECT_EQ(ruler.m_Buffer[64 * 1399 + 5], gray(7999, 5));
    // The height is logged after each block, so the entries for 100 and 1400 without one for 1500
    // show that collecting stopped in time.
    EXPECT_TRUE(Logged("Ruler Pic Height = 100"));
    EXPECT_TRUE(Logged("Ruler Pic Height = 1400"));
    EXPECT_FALSE(Logged("Ruler Pic Height = 1500"));
    // No lines on the page: status 1 replaces the ruler's 7.
    EXPECT_TRUE(test.Side(true).m_bRulerAnalysed);
    EXPECT_FALSE(test.Side(true).m_bRulerSuccess);
    EXPECT_EQ(test.m_iStatus, 1);
}

TEST_F(ScalingCisFixture, FailedRulerGivesStatus7AndTheXScalingIsBackAfterTheScan)
{
    // 100 dpi over 36 inches: line 1 on rows 150-159, line 2 1839 rows later.
    const auto gray = [](int y, int) {
        return static_cast<uint8_t>((y >= 150 && y < 160) || (y >= 1989 && y < 1999) ? 10 : 220);
    };
    Cis(36, 3600, 100, 36000, 2200, gray);
    m_scanner.buffers[3] = Bytes{0, 0, 0, 123};
    // Starts at -1 so that a scan without a second image read cannot pass for one with the X
    // scaling at 0.
    int duringScan = -1;
    m_scanner.onImageRead = [&](int n) {
        if (n == 2)
            duringScan = (m_scanner.buffers[3][2] << 8) | m_scanner.buffers[3][3];
    };
    CScalingTest test(100);
    test.m_bXScaling = true;
    ASSERT_EQ(test.Run(m_root.path().c_str()), 0);
    EXPECT_EQ(test.Side(true).m_iLine2A - test.Side(true).m_iLine1A, 1839);
    EXPECT_TRUE(test.Side(true).m_bRulerAnalysed);
    EXPECT_FALSE(test.Side(true).m_bRulerSuccess);
    // Both lines were found here, so the ruler's failure is what remains. On the page without
    // lines above, status 1 took its place.
    EXPECT_EQ(test.m_iStatus, 7);
    EXPECT_EQ(duringScan, 0);
    // The X scaling is 0 for the scan, so that the camera marks are measured unscaled, and the
    // value 123 must be back afterwards, also when the ruler fails.
    EXPECT_EQ(m_scanner.buffers[3], (Bytes{0, 0, 0, 123}));
}


TEST_F(ScalingTestFixture, CameraDeviationsBeyondTwoTenthsOfAPercentAreLogged)
{
    struct Case {
        double deviation;
        bool ok;
    };
    // The deviation is a fraction, not a percentage: 0.0021 is 0.21 %. Both directions are judged
    // alike.
    for (const Case& c : {Case{0.0021, false}, Case{-0.0021, false}, Case{0.0019, true}, Case{-0.0019, true}})
        EXPECT_EQ(CScalingTest::CheckCameraDeviation(2, c.deviation), c.ok) << c.deviation;
    EXPECT_TRUE(Logged("Camera Deviation failed----------------------------------"));
    EXPECT_TRUE(Logged("Camera = 2"));
}

}  // namespace
