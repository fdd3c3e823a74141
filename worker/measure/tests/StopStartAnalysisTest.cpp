// The stop-start analysis: the stop-start information parser on the Part's
// layouts and on replies that lie, the row deviations of 45-degree lines
// drawn by the test (even, with a step, without lines, with steps too large,
// through the reference line's windows inside and outside the picture), the
// scan window's rules and the records the scanner must report.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "BlockScanRig.h"
#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "measure/StopStartInScanTest.h"

namespace stopstartanalysistest {
namespace {

using blockscanrig::BlockScanRig;
using qlntest::Bytes;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }
constexpr double kNone = CStopStart_InScan_Test::kNoDeviation;

// Writes the highest byte first, as the parser reads it. There is no range check: the caller must
// make sure that at + 4 lies within the buffer.
void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// A reply of `length` bytes with n records of a values; value k of record j is 100 j + k.
Bytes Info(int32_t n, int32_t a, size_t length = 596)
{
    Bytes b(length, 0);
    // A reply shorter than the 48-byte header stays all zero, since the header writes below would
    // run past its end.
    if (length < 48)
        return b;
    Put32(b, 0, 7);
    // The record count stands at byte 4 and the values per record at byte 12. The word at byte 8
    // is left 0 and has no member in the parsed header.
    Put32(b, 4, static_cast<uint32_t>(n));
    Put32(b, 12, static_cast<uint32_t>(a));
    for (int k = 0; k < 8; ++k)
        Put32(b, 16 + 4 * static_cast<size_t>(k), static_cast<uint32_t>(40 + k));
    // Only the values that lie inside the reply.
    for (int64_t j = 0; a > 0 && j < n && 48 + 4 * j * a < static_cast<int64_t>(length); ++j)
        // The places grow with k: stop at the first one past the end (a record
        // may claim two billion values).
        for (int64_t k = 0; k < a && 48 + 4 * (j * a + k) + 4 <= static_cast<int64_t>(length); ++k)
            Put32(b, static_cast<size_t>(48 + 4 * (j * a + k)), static_cast<uint32_t>(100 * j + k));
    return b;
}

TEST(ParseStopStartInfo, ReadsTheHeaderAndTheRecordsOfTheLayout)
{
    StopStartHeader header{};
    std::vector<StopStartRecord> records;
    const Bytes four = Info(4, 11);
    ASSERT_TRUE(ParseStopStartInfo(header, records, four.data(), static_cast<int>(four.size())));
    // Eleven members from twelve words: 7, the count, the values per record, then the eight words
    // 40 to 47 from byte 16 on.
    EXPECT_EQ(header, (StopStartHeader{7, 4, 11, 40, 41, 42, 43, 44, 45, 46, 47}));
    ASSERT_EQ(records.size(), 4u);
    for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ(records[static_cast<size_t>(j)].m_Values[static_cast<size_t>(k)], 100 * j + k);
    // Three values a record: the third is read, the others stay 0.
    const Bytes three = Info(5, 3);
    // The same vector is passed again while it still holds four records; the size check after it
    // shows that a parse replaces the old records instead of appending to them.
    ASSERT_TRUE(ParseStopStartInfo(header, records, three.data(), static_cast<int>(three.size())));
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[4].m_Values[2], 402);
    EXPECT_EQ(records[4].m_Values[3], 0);
}

TEST(ParseStopStartInfo, RefusesRepliesThatCannotHoldWhatTheyClaim)
{
    // A reply of 596 bytes leaves 548 after the header. Twelve records of 11 values need 528 bytes
    // and fit, thirteen need 572 and do not. Records without values take no bytes, so their count
    // is held to 548 / 4 = 137; otherwise a reply could ask for two billion empty records.
    // 0x40000000 * 4 is 2^32, which is 0 in 32 bits and would pass a check made in that width.
    struct Case {
        const char* what;
        Bytes reply;
        bool ok;
        size_t records;
    } cases[] = {
        {"shorter than the header", Bytes(47, 0), false, 0},
        {"the header alone, no records", Info(0, 11, 48), true, 0},
        {"records beyond the reply", Info(13, 11), false, 0},
        {"twelve records fit", Info(12, 11), true, 12},
        {"a negative count", Info(-1, 11), false, 0},
        {"a negative record length", Info(2, -3), false, 0},
        {"a 32-bit product that wraps", Info(0x40000000, 4), false, 0},
        {"no values and a huge count", Info(0x7FFFFFFF, 0), false, 0},
        {"a product beyond even 64 bits", Info(0x7FFFFFFF, 0x7FFFFFFF), false, 0},
        {"no values, as many records as values would fit", Info(137, 0), true, 137},
        {"no values, one record more", Info(138, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StopStartHeader header{};
        // One record is put in beforehand so that a refused reply can be told from one that
        // cleared the vector before it failed.
        std::vector<StopStartRecord> records(1);
        EXPECT_EQ(ParseStopStartInfo(header, records, c.reply.data(), static_cast<int>(c.reply.size())), c.ok);
        if (c.ok)
            EXPECT_EQ(records.size(), c.records);
        else
            EXPECT_EQ(records.size(), 1u);  // untouched
    }
    StopStartHeader header{};
    std::vector<StopStartRecord> records;
    EXPECT_FALSE(ParseStopStartInfo(header, records, nullptr, 596));
}

TEST(ReadStopStartRecord, ReadsOnlyTheValuesTheLengthCovers)
{
    StopStartRecord r;
    // The value -5 does not occur in the data, so a place that still holds it was not written.
    r.m_Values.fill(-5);
    const Bytes data = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    // Ten bytes cover two whole values and half of a third. The third must be skipped although its
    // remaining bytes do exist in this array.
    ReadStopStartRecord(r, data.data(), 10);
    EXPECT_EQ(r.m_Values[0], 1);
    EXPECT_EQ(r.m_Values[1], 2);
    EXPECT_EQ(r.m_Values[2], -5);
}

// A gray picture of 45-degree lines running from upper right to lower left:
// in row y a line covers columns [C - y - shift(y), + width) for every C of
// the pitch; `blank(y)` rows are paper.
struct Sheet {
    // The defaults put ten lines of 6 columns across the picture at 300 dpi. The 600 dpi case
    // doubles width, pitch and line to keep the same proportions.
    int width = 600, height = 120, dpi = 300, pitch = 60, line = 6;
    // A positive shift moves the lines to the left from that row on, a negative one to the right.
    std::function<int(int)> shift = [](int) { return 0; };
    std::function<bool(int)> blank = [](int) { return false; };
    // A vertical reference line: column at the top, drift per row (0: none).
    int referenceTop = -1;
    double referenceDrift = 0;
    int referenceWidth = 8;
    // Lines only in [from, to) when set.
    int from = 0, to = -1;
};

void Draw(CPicture& pic, const Sheet& s)
{
    ASSERT_TRUE(pic.CreateFilled(s.dpi, s.width, s.height, PIC_GRAY, 230, 230, 230));
    const int to = s.to < 0 ? s.width : s.to;
    for (int y = 0; y < s.height; ++y) {
        // A blank row loses the reference line as well as the slanted ones.
        if (s.blank(y))
            continue;
        uint8_t* row = pic.m_Buffer + static_cast<size_t>(y) * static_cast<size_t>(s.width);
        for (int x = 0; x < s.width; ++x) {
            // The remainder of a negative sum is negative in C++; adding the pitch and reducing
            // again keeps u within 0 to pitch - 1. A sum of -3 with pitch 60 gives 57.
            const int u = ((x + y + s.shift(y)) % s.pitch + s.pitch) % s.pitch;
            if (u < s.line && x >= s.from && x < to)
                row[x] = 20;
        }
        if (s.referenceTop >= 0) {
            // The reference line is placed anew in each row: 500 with a drift of -0.05 stands at
            // column 480 in row 400. The loop bounds clip it at both edges of the picture.
            const int r = static_cast<int>(std::lround(s.referenceTop + s.referenceDrift * y));
            for (int x = std::max(r, 0); x < std::min(r + s.referenceWidth, s.width); ++x)
                row[x] = 20;
        }
    }
}

class StopStartAnalysisTest : public BlockScanRig {
protected:
    void SetUp() override
    {
        // The rig must be set up before Configure changes it and before the test object is given
        // its scanner.
        BlockScanRig::SetUp();
        Configure({300, 300}, 1, 600 * 10, 600, 10.0, 100);
        m_test.m_ptrScanner = &m_s;
    }
    std::vector<std::string> Lines()
    {
        // Entries still held by the logger would be missing from the file, so it is flushed before
        // the lines are read.
        TheLog().Flush();
        return qlntest::ReadLogLines(m_log);
    }
    CStopStart_InScan_Test m_test;
};

TEST_F(StopStartAnalysisTest, EachRowsDeviationIsTheStepOfItsLines)
{
    // A row is measured against the row before it, so a lasting step shows in one row only. With
    // shift 2 from row 40 the lines move 3 columns left instead of 1, hence -2.0 there and 0.0
    // again from row 41. After the blank rows 50 to 52, row 53 has lines but no row above to pair
    // them with, so it has no deviation either.
    struct Case {
        const char* what;
        Sheet sheet;
        std::vector<std::pair<int, double>> rows;  // row, deviation (all others 0.0)
    } cases[] = {
        {"even lines", Sheet{}, {}},
        {"a step of two rows at row 40", Sheet{.shift = [](int y) { return y >= 40 ? 2 : 0; }}, {{40, -2.0}}},
        {"a step back of three rows at row 70", Sheet{.shift = [](int y) { return y >= 70 ? -3 : 0; }}, {{70, 3.0}}},
        {"rows 50 to 52 without lines", Sheet{.blank = [](int y) { return y >= 50 && y <= 52; }},
         {{50, kNone}, {51, kNone}, {52, kNone}, {53, kNone}}},
        {"at 600 dpi every pair 40 pixels off", Sheet{.width = 1200, .dpi = 600, .pitch = 120, .line = 12,
                                                      .shift = [](int y) { return y >= 60 ? 40 : 0; }},
         {{60, kNone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw(m_test.m_Picture, c.sheet);
        // Emptied for each case, so the size check below counts the rows of this picture only.
        m_test.m_Deviations.clear();
        ASSERT_EQ(m_test.MeasureSlantedLines(), 0);
        ASSERT_EQ(m_test.m_Deviations.size(), static_cast<size_t>(c.sheet.height));
        for (int y = 0; y < c.sheet.height; ++y) {
            // Rows that a case does not list must come out as 0.0, so a step that spreads to its
            // neighbours fails the test.
            double want = 0.0;
            for (const auto& [row, v] : c.rows)
                if (row == y)
                    want = v;
            ASSERT_NEAR(m_test.m_Deviations[static_cast<size_t>(y)], want, 0.05) << "row " << y;
        }
    }
}

TEST_F(StopStartAnalysisTest, ARowWithoutPairsIsLoggedFromLevelTwoAndTinyPicturesGiveTwoZeros)
{
    // One blank row inside an otherwise even picture is enough for the log entry, which gives the
    // row, the value standing for no deviation and the reason.
    Draw(m_test.m_Picture, Sheet{.blank = [](int y) { return y == 30; }});
    m_test.m_iLogLevel = 2;
    ASSERT_EQ(m_test.MeasureSlantedLines(), 0);
    EXPECT_TRUE(Logged("30\t1000000.0\tNo slanted lines found"));
    m_test.m_Deviations.clear();
    // Two rows are too few to measure: both get 0.0 although lines are drawn in them.
    Draw(m_test.m_Picture, Sheet{.height = 2});
    ASSERT_EQ(m_test.MeasureSlantedLines(), 0);
    EXPECT_EQ(m_test.m_Deviations, (std::vector<double>{0.0, 0.0}));
    // No picture at all: the same two rows, nothing read.
    m_test.m_Deviations.clear();
    m_test.m_Picture.Free();
    ASSERT_EQ(m_test.MeasureSlantedLines(), 0);
    EXPECT_EQ(m_test.m_Deviations, (std::vector<double>{0.0, 0.0}));
}

TEST_F(StopStartAnalysisTest, TheReferenceLineSetsEachRowsWindowWhichIsCutToThePicture)
{
    // The family byte decides whether the reference line is used. The stored pages are cleared and
    // the handle attached again so that the scanner object works from the changed byte, which the
    // assertion then confirms.
    Page(0xC1, 128) = 39;  // a scanner of family group 2
    m_s.ClearInquiryPages();
    m_s.AttachHandle(100);
    ASSERT_TRUE(m_s.IsFamilyGroup2());
    // At 300 dpi the window starts 248 columns left of the line and is 201 wide.
    struct Case {
        const char* what;
        Sheet sheet;
        double rowsValue;  // of every row from 2 on
        int result;
    } cases[] = {
        {"a drifting line, lines only in its band, a step at row 200",
         Sheet{.width = 800, .height = 420, .shift = [](int y) { return y >= 200 ? 2 : 0; }, .referenceTop = 500,
               .referenceDrift = -0.05, .from = 150, .to = 480},
         0.0, 0},
        {"the line so far left that every window lies left of the picture",
         Sheet{.width = 800, .height = 420, .referenceTop = 20, .referenceWidth = 6}, kNone, 0},
        {"no reference line", Sheet{.width = 800, .height = 420}, 0.0, Code(1010)},
        {"a picture no taller than an inch", Sheet{.width = 800, .height = 300, .referenceTop = 500}, 0.0, Code(1010)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Draw(m_test.m_Picture, c.sheet);
        m_test.m_Deviations.clear();
        ASSERT_EQ(m_test.MeasureSlantedLines(), c.result);
        // When the reference line cannot be found only the result is checked, not the deviations.
        if (c.result != 0)
            continue;
        ASSERT_EQ(m_test.m_Deviations.size(), static_cast<size_t>(c.sheet.height));
        for (int y = 2; y < c.sheet.height; ++y) {
            // The step at row 200 is the one exception in the first case. The second case has no
            // value of 0.0, so its row 200 is expected without a deviation like the others.
            const double want = c.rowsValue == 0.0 && y == 200 ? -2.0 : c.rowsValue;
            ASSERT_NEAR(m_test.m_Deviations[static_cast<size_t>(y)], want, 0.05) << "row " << y;
        }
    }
    // The log is checked once after all cases, so it shows that both messages appeared but not
    // which case wrote which.
    EXPECT_TRUE(Logged("ERROR: Unable to find vertical line at top #1."));
    EXPECT_TRUE(Logged("ERROR: Unable to find vertical line at bottom #1."));
}

TEST_F(StopStartAnalysisTest, TheScanWindowFollowsTheRuleOfPageC1Byte11)
{
    // The page holds this width in 1/1200 inch, so 36 inches are stored as 43200.
    SetBE32(0xC1, 28, 36 * 1200);  // 36 inches
    // Under rule 0 the window is centred on c: 32 - 20 / 2 = 22. Under rule 1, (36 - 34 - 20) / 2
    // is -9, and with 32 added that gives 23. Rule 2 picks one of these two by the status byte,
    // and rule 3 is refused.
    struct Case {
        int rule;
        int status96;
        bool area;
        int family;
        double x, width;
        int result;
    } cases[] = {
        // SlantedLines p = 2, q = 30, Full P = 1, Q = 34: A = 31, B = 33, width max(2, 20) = 20, c = 32.
        {0, 0, true, 17, 22.0, 20.0, 0},
        {1, 0, true, 17, 23.0, 20.0, 0},  // max((36 - 34 - 20) / 2 + 32, 0.5)
        {2, 0, true, 17, 23.0, 20.0, 0},  // status byte 96 = 0: rule 1
        {2, 1, true, 17, 22.0, 20.0, 0},  // otherwise rule 0
        {3, 0, true, 17, 0, 0, -1},
        {0, 0, false, 17, 8.0, 20.0, 0},  // centred: (2 + 1) * 0.5 - 0.5 = 1 camera of 18 inches, less 10
        {0, 0, false, 39, 17.0, 20.0, 0}, // family group 2: 1.5 * 36 / 2 - 10
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rule << " " << c.status96 << " " << c.area << " " << c.family);
        // The upper four bits are set on purpose: the rule must be taken from the low bits alone.
        Page(0xC1, 11) = static_cast<uint8_t>(0xF0 | c.rule);
        Page(0xC1, 128) = static_cast<uint8_t>(c.family);
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
        Bytes status = Status(4, 0x30);
        // The record is sized to 97 bytes so that byte 96, which rule 2 reads, is its last one.
        status.resize(97, 0);
        status[96] = static_cast<uint8_t>(c.status96);
        m_scanner.lastRead[0x80 << 16] = {0, status};
        CStopStart_InScan_Test t;
        t.m_ptrScanner = &m_s;
        t.m_iNumberOfStops = 3;
        if (c.area) {
            t.m_SheetInfo.SlantedLines.Set(true, 2.0, 30.0, 18.0, 1.5);
            t.m_SheetInfo.Full.Set(true, 1.0, 34.0, 0.0, 40.0);
        }
        // The value -9 is no expected result, so an output that was not written would show.
        double x = -9, y = -9, width = -9, length = -9;
        ASSERT_EQ(t.GetScanCoordinates(x, y, width, length), c.result);
        if (c.result != 0)
            continue;
        EXPECT_DOUBLE_EQ(x, c.x);
        EXPECT_DOUBLE_EQ(width, c.width);
        EXPECT_DOUBLE_EQ(y, 5.0);
        EXPECT_DOUBLE_EQ(length, 4.0);  // three stops: four inches
        // The offset and length are also stored in the object's own members, not just handed back
        // through the arguments.
        EXPECT_DOUBLE_EQ(t.m_dScanOffset, 5.0);
        EXPECT_DOUBLE_EQ(t.m_dScanLength, 4.0);
    }
    // A given offset and a short length: the length at least 2 inches.
    CStopStart_InScan_Test t;
    t.m_ptrScanner = &m_s;
    t.m_dScanOffset = 2.5;
    t.m_dScanLength = 1.0;
    double x = 0, y = 0, width = 0, length = 0;
    // An offset set beforehand is kept in place of the 5.0 seen in the cases above, while a length
    // of 1.0 is raised to 2.0.
    ASSERT_EQ(t.GetScanCoordinates(x, y, width, length), 0);
    EXPECT_DOUBLE_EQ(y, 2.5);
    EXPECT_DOUBLE_EQ(length, 2.0);
    // An unreadable status record in rule 2: -1.
    Page(0xC1, 11) = 2;
    m_s.ClearInquiryPages();
    m_s.AttachHandle(100);
    // The status read now fails and returns no data, so rule 2 has nothing to choose by and the
    // call must report failure instead of falling back to rule 0 or 1.
    m_scanner.lastRead[0x80 << 16] = {2, {}};
    m_scanner.lastAsc = 0x0401;
    t.m_SheetInfo.SlantedLines.Set(true, 2.0, 30.0, 18.0, 1.5);
    EXPECT_EQ(t.GetScanCoordinates(x, y, width, length), -1);
}

TEST_F(StopStartAnalysisTest, TheScannerMustReportOneRecordMoreThanTheStopsWanted)
{
    // The number of stops is the record count less one: 3 records are 2 stops, too few for 3. With
    // 0 stops wanted, one record still fails and two pass, so at least one stop is asked for.
    // Without stop-start information nothing is counted and the scan succeeds with no records.
    struct Case {
        int stops;
        bool information;
        int records;
        int result;
        const char* log;
    } cases[] = {
        {3, true, 3, Code(1010), "ERROR: Only 2 of 3 requested stop/start occured"},
        {3, true, 4, 0, nullptr},
        {0, true, 1, Code(1010), "ERROR: Only 0 of 0 requested stop/start occured"},
        {0, true, 2, 0, nullptr},
        {1, false, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stops << " " << c.records);
        Configure({300, 300}, 1, 600 * 10, 600, 10.0, 100);
        // The scripted scanner is shared by all cases. Its state is put back so that each scan
        // starts from the beginning, and the commands are emptied because the reads are counted
        // below.
        m_scanner.sent = 0;
        m_scanner.streaming = false;
        m_scanner.commands.clear();
        m_scanner.lastRead[0x80 << 16] = {0, Status(4, 0x30)};
        // This byte decides whether the scanner object asks for the stop-start information at all.
        Page(0xC0, 65) = c.information ? 0x70 : 0x52;
        // Replies are filed by data type and qualifier: 0x80 with 0 is the status record, 0x80
        // with 0xF0 the stop-start information.
        m_scanner.lastRead[0x80 << 16 | 0xF0] = {0, Info(c.records, 11)};
        m_s.ClearInquiryPages();
        m_s.AttachHandle(100);
        CStopStart_InScan_Test t;
        t.m_ptrScanner = &m_s;
        t.m_iResolution = 100;
        t.m_bColor = false;
        t.m_iNumberOfStops = c.stops;
        t.m_dScanLength = 5.0;
        EXPECT_EQ(t.ScanSheet(), c.result);
        // The records read are kept even when there are too few of them and the scan returns 1010.
        EXPECT_EQ(t.m_StopStartRecords.size(), static_cast<size_t>(c.records));
        size_t informationReads = 0;
        for (const auto& command : m_scanner.commands)
            informationReads += command.op == "read" && command.a == 0x80 && command.b == 0xF0;
        // The information is read exactly once per scan when it is offered and not at all
        // otherwise.
        EXPECT_EQ(informationReads, c.information ? 1u : 0u);
        if (c.log != nullptr)
            EXPECT_TRUE(Logged(c.log));
        // The picture is there in the failing cases too: too few stops do not discard what was
        // scanned.
        EXPECT_GT(t.m_Picture.m_iHeight, 0);
    }
}

}  // namespace
}  // namespace stopstartanalysistest
