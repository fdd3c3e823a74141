// Stitch values and their ranges, CIS alignment, lens correction, the
// correction table and the automatic stitching.
#include <algorithm>
#include <thread>

#include "ScannerRig.h"
#include "platform/notify.h"

namespace scannertest {
namespace {

// Scripts the answers of a fake scanner, calls CScanner through m_s, and compares the commands it
// sent, its result and its log lines with what is expected. A test sets inquiry page bytes, keyed
// read answers in lastRead and buffer contents in buffers, and must do so before the call, because
// the fake answers while the call runs. StitchTest holds what the groups share: four cameras, a
// notify handler that collects texts in g_notes, and helpers that pick out the writes of one
// buffer or switch on the configured range. Case structs with a parameterized test cover the value
// tables, and plain tests cover failures, log texts and call sequences.
constexpr int kRangeKey = 255 << 16 | 1;
// A lastRead key holds the command's a from bit 16 up and its b below, so 255 << 16 | 2 answers
// the read with a = 255 and b = 2.
constexpr int kWidthKey = 255 << 16 | 2;
constexpr int kAreaCountKey = 131 << 16 | 3;
constexpr int kAreasKey = 131 << 16 | 2;

// Builds a 24-byte range answer whose first pair is min and max as big-endian 32-bit numbers; the
// other 16 bytes stay 0. With min = -500 the first four bytes are FF FF FE 0C.
Bytes Ranges(int32_t min, int32_t max)
{
    Bytes b(24, 0);
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned comes before the shift, so a negative bound is cut into its two's
        // complement bytes. i = 0 shifts by 24 and gives the highest byte first.
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(min) >> (24 - 8 * i));
        b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(static_cast<uint32_t>(max) >> (24 - 8 * i));
    }
    return b;
}

// Stores each value as its two's complement byte, so -30 becomes 0xE2. This lets the tables below
// give expected bytes as signed numbers.
Bytes Signed(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}

// Global because Note is a free function with no object to store into. SetUp empties it, so texts
// from an earlier test cannot satisfy a later one.
std::vector<std::string> g_notes;
void Note(plat::NotifyKind, const std::string&, const std::string& text) { g_notes.push_back(text); }

class StitchTest : public ScannerTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first, since the page bytes and the handler below are put on top of
        // the rig it prepares.
        ScannerTest::SetUp();
        // Byte 19 of page 0xC1 is the camera count. Four cameras have three joins, which is why
        // the tests here expect three stitch values to take effect unless they change the count.
        Page(0xC1, 19) = 4;
        g_notes.clear();
        m_previousNotify = plat::SetNotifyHandler(Note);
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the handler goes back before the base class takes
        // the rig down, so Note does not stay installed for other tests.
        plat::SetNotifyHandler(m_previousNotify);
        ScannerTest::TearDown();
    }
    // Copies the recorded buffer writes whose buffer id is the given one, in the order they were
    // sent. An empty result is how the failure tests show that nothing reached the scanner.
    std::vector<Command> Writes(int id) const
    {
        std::vector<Command> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == id)
                out.push_back(c);
        return out;
    }
    // Marks the scanner as one with a software pipeline and scripts the range it will report. Both
    // are needed: without the page byte the cases expect the fixed limits of -30 and 30.
    void Pipeline(int32_t min, int32_t max)
    {
        Page(0xC1, 124) = 1;
        m_scanner.lastRead[kRangeKey] = {0, Ranges(min, max)};
    }

    plat::NotifyHandler m_previousNotify = nullptr;
};

struct StitchCase {
    const char* name;
    // When false, min and max are not used and the range read is not scripted.
    bool pipeline;
    int32_t min;
    int32_t max;
    int resolution;
    // May hold fewer than the seven values the call takes; the test fills the rest with 0.
    std::vector<int> values;
    int expected;
    // Tells the two forms apart: 0 for one byte per value, 0x1000000 for two bytes per value, high
    // byte first.
    int offset;
    Bytes written;
};

class SetStitchValuesTest : public StitchTest, public ::testing::WithParamInterface<StitchCase> {};

TEST_P(SetStitchValuesTest, WritesTheValuesInRange)
{
    const StitchCase& c = GetParam();
    if (c.pipeline)
        Pipeline(c.min, c.max);
    // The selected resolution goes out as two bytes, high byte first: 600 is 02 58. The word form
    // derives its limits from it.
    m_scanner.buffers[224] = {static_cast<uint8_t>(c.resolution >> 8), static_cast<uint8_t>(c.resolution)};
    std::vector<int> values = c.values;
    // SetStitchValues gets a bare pointer with no length, so the vector must hold seven values
    // before data() is passed.
    values.resize(7, 0);
    EXPECT_EQ(m_s.SetStitchValues(values.data()), c.expected);
    const auto writes = Writes(1);
    // ASSERT rather than EXPECT, because the next lines index writes[0].
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].offset, c.offset);
    EXPECT_EQ(writes[0].data, c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, SetStitchValuesTest,
    ::testing::Values(
        StitchCase{"hardware_clamps", false, 0, 0, 600, {5, -40, 12, 77}, -100, 0, Signed({5, -30, 12, 0, 0, 0, 0})},
        StitchCase{"hardware_in_range", false, 0, 0, 600, {-30, 30, 1}, 0, 0, Signed({-30, 30, 1, 0, 0, 0, 0})},
        StitchCase{"configured_byte_range", true, -20, 20, 600, {25, -21, 20}, -100, 0, Signed({20, -20, 20, 0, 0, 0, 0})},
        // 600 dpi: L = 122; -130 moves up by 244, 130 down, 400 cannot.
        StitchCase{"word_form_moves", true, -500, 500, 600, {-130, 130, 5}, 0, 0x1000000,
                   {0x00, 0x72, 0xFF, 0x8E, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}},
        StitchCase{"word_form_clamps", true, -500, 500, 600, {400, -400, 0}, -100, 0x1000000,
                   {0x00, 0x7A, 0xFF, 0x86, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        StitchCase{"word_form_configuration_narrower", true, -200, 100, 1200, {150, -210, 0}, 0, 0x1000000,
                   {0xFF, 0x6A, 0x00, 0x5A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The error names the value before and after the clamp, and the second line shows the seven bytes
// as written, so a log alone tells what the scanner holds.
TEST_F(StitchTest, ByteFormLogsEachClampAndTheBytes)
{
    const int values[7] = {5, -40, 12};
    EXPECT_EQ(m_s.SetStitchValues(values), -100);
    EXPECT_TRUE(Logged("CScanner::SetStitchValues error: stitch range exceeded: -40 -> -30"));
    EXPECT_TRUE(Logged("CScanner::SetStitchValues: 5 -30 12 0 0 0 0"));
}

// At 600 dpi the step is 244, so -130 becomes 114. A move is logged as a warning and the call
// still returns 0, unlike a clamp.
TEST_F(StitchTest, WordFormLogsTheMove)
{
    Pipeline(-500, 500);
    m_scanner.buffers[224] = {0x02, 0x58};
    const int values[7] = {-130, 0, 0};
    EXPECT_EQ(m_s.SetStitchValues(values), 0);
    EXPECT_TRUE(Logged("CScanner::SetStitchValues warning: stitch value range reported by ConfMgr -500..500"));
    EXPECT_TRUE(Logged("CScanner::SetStitchValues warning: moved stitch up into range: -130 -> 114"));
    EXPECT_TRUE(Logged("CScanner::SetStitchValues:  114 0 0"));
}

// Result 2 from the resolution read is replaced by the scanner's last ASC, here 0x2400. Without a
// resolution the limits of the word form cannot be worked out, so the call ends before the write
// even though the values are zeros.
TEST_F(StitchTest, WordFormWithoutTheResolutionWritesNothing)
{
    Pipeline(-500, 500);
    m_scanner.failBuffer[224] = 2;
    m_scanner.lastAsc = 0x2400;
    const int values[7] = {};
    EXPECT_EQ(m_s.SetStitchValues(values), 0x2400);
    EXPECT_TRUE(Writes(1).empty());
}

// The range is read before anything is written, so its failure ends the call. The caller gets the
// ASC 0x2C00 and not the bare 2.
TEST_F(StitchTest, RangeReadFailureIsReturnedResolved)
{
    Page(0xC1, 124) = 1;
    m_scanner.lastRead[kRangeKey] = {2, {}};
    m_scanner.lastAsc = 0x2C00;
    const int values[7] = {};
    EXPECT_EQ(m_s.SetStitchValues(values), 0x2C00);
    EXPECT_TRUE(Writes(1).empty());
}

// Eight cameras have seven joins, as many as the array has values; a ninth would need one more.
// The call returns 9729 before it writes.
TEST_F(StitchTest, MoreThanEightCamerasAreRefused)
{
    Page(0xC1, 19) = 9;
    const int values[7] = {};
    EXPECT_EQ(m_s.SetStitchValues(values), 9729);
    EXPECT_TRUE(Writes(1).empty());
}

TEST_F(StitchTest, StitchRangesFillOnlyWholePairsThatArrived)
{
    // Preset to 1, so that the -100 expected below must have been stored by the call and cannot be
    // left over.
    int first[4] = {1, 1, 1, 1};
    int last[4] = {1, 1, 1, 1};
    // After the cut, bytes 8 to 11 still hold a minimum for the second pair but its maximum is
    // gone. That half pair counts as not received and both its outputs become -100.
    Bytes answer = Ranges(-7, 9);
    answer.resize(12);  // one pair and a half
    m_scanner.lastRead[kRangeKey] = {0, answer};
    EXPECT_EQ(m_s.GetStitchRanges(4, first, last), 0);
    EXPECT_EQ(std::vector<int>(first, first + 4), (std::vector<int>{-7, -100, -100, -100}));
    EXPECT_EQ(std::vector<int>(last, last + 4), (std::vector<int>{9, -100, -100, -100}));
    // The answer carries good bytes together with a failed result. The result decides: -5 comes
    // back and first[0] is -100, not the 1 in the data.
    m_scanner.lastRead[kRangeKey] = {-5, Ranges(1, 2)};
    EXPECT_EQ(m_s.GetStitchRanges(1, first, last), -5);
    EXPECT_EQ(first[0], -100);
}

TEST_F(StitchTest, TotalLineWidthSumsTheFourValuesAlsoAtTheEndOfMedium)
{
    // Four 16-bit values, high byte first: 256, 16, 1 and 0, which add up to 273.
    m_scanner.lastRead[kWidthKey] = {0, {0x01, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00, 0x00}};
    int width = 0;
    EXPECT_EQ(m_s.GetTotalLineWidth(&width), 0);
    EXPECT_EQ(width, 256 + 16 + 1);
    // Result 2 with ASC 0x3B09 counts as success, while the same result with 0x2400 is returned as
    // a failure. The ASC has to be looked at before result 2 is treated as an error.
    m_scanner.lastRead[kWidthKey] = {2, {}};
    m_scanner.lastAsc = 0x3B09;
    EXPECT_EQ(m_s.GetTotalLineWidth(&width), 0);
    m_scanner.lastAsc = 0x2400;
    EXPECT_EQ(m_s.GetTotalLineWidth(&width), 0x2400);
}

// The setter must read the 20-byte record, replace bytes 15 to 17 and write the whole record back.
// Filling each byte with its index makes a change anywhere else show up.
TEST_F(StitchTest, ExtraStitchValuesChangeOnlyTheirBytes)
{
    Bytes record(20, 0);
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(i);
    m_scanner.buffers[1] = record;
    EXPECT_EQ(m_s.SetExtraStitchValues(-1, -2, -3), 0);
    record[15] = 0xFF;
    record[16] = 0xFE;
    record[17] = 0xFD;
    EXPECT_EQ(Writes(1).back().data, record);
    // The getter reads the record just written and must extend the sign: byte 0xFF comes back as
    // -1, not 255.
    int a = 0, b = 0, c = 0;
    EXPECT_EQ(m_s.GetExtraStitchValues(a, b, c), 0);
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{-1, -2, -3}));
}

// The values plus 8 take bytes 15-17 of the record read before; a failed
// read writes nothing and is returned.
TEST_F(StitchTest, StitchValuesPlus8TakeBytes15To17OfTheRecordRead)
{
    Bytes record(20, 0);
    // Starting at 0x40 keeps the old bytes apart from the new ones: byte 15 was 0x4F before it
    // became 12.
    for (size_t i = 0; i < record.size(); ++i)
        record[i] = static_cast<uint8_t>(0x40 + i);
    m_scanner.buffers[1] = record;
    // The values arrive with the 8 already added and are stored unchanged, so 5 stands for a
    // stitch value of -3.
    EXPECT_EQ(m_s.WriteStitchValuesPlus8(12, 8, 5), 0);
    ASSERT_EQ(Writes(1).size(), 1u);
    record[15] = 12;
    record[16] = 8;
    record[17] = 5;
    EXPECT_EQ(Writes(1).back().data, record);
    EXPECT_EQ(m_scanner.Of("readbuffer").back().length, 20);
    m_scanner.readHook = [](int id, int, int, uint8_t*) { return id == 1 ? -7 : -1; };
    EXPECT_EQ(m_s.WriteStitchValuesPlus8(1, 2, 3), -7);
    EXPECT_EQ(Writes(1).size(), 1u) << "nothing is written after a failed read";
}

// A join that does not exist for the camera count is expected as 0.
struct StitchPositionCase {
    int cameras;
    uint32_t width;
    int ab, bc, cd;
};

// Join i lies at width x i / cameras, cut to a whole number. For 10001 over three cameras the
// second join is 20002 / 3 = 6667; doubling the first join, 3333, would give 6666, so the product
// has to come before the division.
TEST_F(StitchTest, StitchPositionsAreTheJoinsOfTheScannersWidth)
{
    const StitchPositionCase cases[] = {
        {4, 43200, 10800, 21600, 32400},
        {3, 36000, 12000, 24000, 0},
        {2, 20000, 10000, 0, 0},
        {1, 20000, 0, 0, 0},
        {0, 20000, 0, 0, 0},
        {3, 10001, 3333, 6667, 0},
    };
    for (const StitchPositionCase& k : cases) {
        Page(0xC1, 19) = static_cast<uint8_t>(k.cameras);
        for (int i = 0; i < 4; ++i)
            Page(0xC1, 28 + i) = static_cast<uint8_t>(k.width >> (24 - 8 * i));
        // The page bytes change between the cases of one test, so the same handle is attached
        // again before the positions are asked for.
        m_s.AttachHandle(m_s.GetHandle());
        // Preset to -1, so a missing join passes only if the call stores the 0 itself.
        int ab = -1, bc = -1, cd = -1;
        m_s.GetStitchPositions(ab, bc, cd);
        EXPECT_EQ((std::vector<int>{ab, bc, cd}), (std::vector<int>{k.ab, k.bc, k.cd})) << k.cameras << " " << k.width;
    }
}

// A stitch value beyond a signed byte would reach the scanner as another
// value: nothing is written, and the caller learns it.
TEST_F(StitchTest, ByteFormsRefuseValuesBeyondASignedByte)
{
    // Gives the extra-values setter a record to read, so its refusal below comes from the value
    // 300 and not from a failed read. Cut to a byte, 300 would arrive as 44 and 128 as -128.
    m_scanner.buffers[1] = Bytes(20, 0);
    EXPECT_EQ(m_s.SetStitchValues3(1, 128, 2), -100);
    EXPECT_EQ(m_s.SetStitchValues3(-129, 0, 0), -100);
    EXPECT_EQ(m_s.SetExtraStitchValues(0, 0, 300), -100);
    EXPECT_TRUE(Writes(1).empty());
    // Both ends of the signed byte range are accepted, and this form writes three bytes, not
    // seven.
    EXPECT_EQ(m_s.SetStitchValues3(-128, 127, 0), 0);
    ASSERT_EQ(Writes(1).size(), 1u);
    EXPECT_EQ(Writes(1).back().data, Signed({-128, 127, 0}));
}

// ---- alignment ----

struct AlignmentCase {
    const char* name;
    Bytes deltas;
    Bytes current;
    // True starts from the values the scanner holds in buffer 34; false ignores them.
    bool add;
    // True applies each delta to its own area; false makes each area the sum of the deltas up to
    // it.
    bool noAccumulation;
    Bytes written;
};

class AlignmentTest : public StitchTest, public ::testing::WithParamInterface<AlignmentCase> {};

// Buffer 34 is filled for the cases that do not add as well, so a call that wrongly used the
// current values would write other bytes.
TEST_P(AlignmentTest, WritesTheSums)
{
    const AlignmentCase& c = GetParam();
    m_scanner.buffers[34] = c.current;
    EXPECT_EQ(m_s.SetCISAlignment(c.deltas.data(), c.add, c.noAccumulation), 0);
    EXPECT_EQ(Writes(34).back().data, c.written);
}

// The limit of 100 applies to the byte written and not to the running sum. In the last case the
// sums are 60, 120, 0, -60, -120: the second is written as 100, yet the third is 120 - 120 = 0.
// Summing on from the limited value would give -20. In the first case the current 50s have no
// effect because add is false.
INSTANTIATE_TEST_SUITE_P(
    Sums, AlignmentTest,
    ::testing::Values(
        AlignmentCase{"accumulated", Bytes(8, 1), Bytes(8, 50), false, false, {1, 2, 3, 4, 5, 6, 7, 8}},
        AlignmentCase{"added_to_current", Bytes(8, 1), Signed({10, -10, 0, 0, 0, 0, 0, 0}), true, true,
                      Signed({11, -9, 1, 1, 1, 1, 1, 1})},
        AlignmentCase{"limited", Signed({60, 60, -120, -60, -60, 0, 0, 0}), Bytes(8, 0), false, false,
                      Signed({60, 100, 0, -60, -100, -100, -100, -100})}),
    [](const auto& info) { return std::string(info.param.name); });

// Without accumulation 120 and -120 stay in their own areas, so one log line names area 0 and the
// other area 7, counted from 0.
TEST_F(StitchTest, AlignmentLogsTheLimitedArea)
{
    const Bytes deltas = Signed({120, 0, 0, 0, 0, 0, 0, -120});
    EXPECT_EQ(m_s.SetCISAlignment(deltas.data(), false, true), 0);
    EXPECT_TRUE(Logged("-------Correct Vertical (>=100) Alignment StitchArea = 0"));
    EXPECT_TRUE(Logged("-------Correct Vertical (<=-100) Alignment StitchArea = 7"));
}

// Adding needs the current values. If they cannot be read the call returns the ASC and leaves the
// scanner's alignment as it was, rather than adding to zeros.
TEST_F(StitchTest, AlignmentAddedToACurrentValueThatCannotBeReadWritesNothing)
{
    m_scanner.failBuffer[34] = 2;
    m_scanner.lastAsc = 0x2400;
    const Bytes deltas(8, 1);
    EXPECT_EQ(m_s.SetCISAlignment(deltas.data(), true, false), 0x2400);
    EXPECT_TRUE(Writes(34).empty());
}

TEST_F(StitchTest, AlignmentTransferOfEightBytesCountsAsSuccess)
{
    // The hook answers with the number of bytes transferred instead of 0. ReadBuffer34 has to turn
    // a full transfer of 8 into 0, since its callers treat other results as failures.
    m_scanner.readHook = [](int id, int, int, uint8_t* out) {
        if (id != 34)
            return -1;
        out[0] = 7;
        return 8;
    };
    uint8_t values[8] = {};
    EXPECT_EQ(m_s.ReadBuffer34(values), 0);
    EXPECT_EQ(values[0], 7);
}

// The scanner's least and most lines (items 15 and 16) and the selected
// resolution for the alignment check.
void AnswerAlignmentLimits(qlntest::ScriptedScanner& scanner, int least, int most, int resolution)
{
    scanner.buffers[224] = {static_cast<uint8_t>(resolution >> 8), static_cast<uint8_t>(resolution)};
    // Returning -1 leaves the read to the scripted buffers, which is how 224 and 34 are still
    // answered while the hook is set.
    scanner.readHook = [least, most](int id, int, int length, uint8_t* out) {
        if (id != 235 || length < 4)
            return -1;
        // The buffer works both ways: the caller puts the item number in byte 1, and the answer
        // goes into bytes 2 and 3, high byte first.
        const int value = out[1] == 15 ? least : out[1] == 16 ? most : 0;
        out[2] = static_cast<uint8_t>(value >> 8);
        out[3] = static_cast<uint8_t>(value);
        return 0;
    };
}

// Seven values for the joins of eight cameras lead to eight bytes, one per camera.
struct WholeLinesCase {
    const char* name;
    std::vector<double> values;
    Bytes current;
    bool add;
    int least;
    int most;
    int expected;
    Bytes written;  // empty: nothing written
};

class WholeLinesAlignmentTest : public StitchTest, public ::testing::WithParamInterface<WholeLinesCase> {};

// A refused alignment must leave buffer 34 unwritten and also store 1036 as the error number, so
// both the return value and GetErrorNo are compared.
TEST_P(WholeLinesAlignmentTest, RoundsAccumulatesAndChecks)
{
    const WholeLinesCase& c = GetParam();
    Page(0xC1, 19) = 8;
    AnswerAlignmentLimits(m_scanner, c.least, c.most, 600);
    m_scanner.buffers[34] = c.current;
    EXPECT_EQ(m_s.SetCISAlignment(c.values.data(), c.add), c.expected);
    const auto writes = Writes(34);
    if (c.written.empty()) {
        EXPECT_TRUE(writes.empty());
        EXPECT_EQ(m_s.GetErrorNo(), 1036);
    } else {
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].data, c.written);
    }
}

// Camera 0 is the reference and starts at 0; the others are running sums of the rounded values, so
// 1, -1, 1 gives 0, 1, 0, 1. Adding current values leaves byte 0 at 0. In shifted_up the sums are
// 0, 5, -127: the highest, 5, is raised to 127 by adding 122, which gives 122, 127 (limited to
// 126) and -5. The rejected case repeats the first with 500 instead of 720 as the most lines.
INSTANTIATE_TEST_SUITE_P(
    Values, WholeLinesAlignmentTest,
    ::testing::Values(
        WholeLinesCase{"halves_round_away_from_zero", {0.5, -0.5, 1.4, 0, 0, 0, 0}, Bytes(8, 0), false, 100, 720, 0,
                       {0, 1, 0, 1, 1, 1, 1, 1}},
        WholeLinesCase{"added_to_current", {1, 1, 1, 1, 1, 1, 1}, Bytes(8, 2), true, 100, 720, 0, {0, 3, 4, 5, 6, 7, 8, 9}},
        // Values beyond +-126 are shifted so that the highest is 127, then
        // bytes 1-7 limited to 126.
        WholeLinesCase{"shifted_up", {5, -132, 0, 0, 0, 0, 0}, Bytes(8, 0), false, 300, 1000, 0,
                       Signed({122, 126, -5, -5, -5, -5, -5, -5})},
        WholeLinesCase{"limited_to_126", {-10, 60, 60, 17, 0, 0, 0}, Bytes(8, 0), false, 300, 1000, 0,
                       Signed({0, -10, 50, 110, 126, 126, 126, 126})},
        WholeLinesCase{"rejected", {0.5, -0.5, 1.4, 0, 0, 0, 0}, Bytes(8, 0), false, 100, 500, 1036, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The area lines show the values as passed, with two decimals, while the store line shows the
// rounded sums. Both are needed to follow how 0.5 became 1.
TEST_F(StitchTest, WholeLinesAlignmentLogsTheAreasAndTheStoredValues)
{
    Page(0xC1, 19) = 8;
    AnswerAlignmentLimits(m_scanner, 100, 720, 600);
    const double values[7] = {0.5, -0.5, 1.4, 0, 0, 0, 0};
    EXPECT_EQ(m_s.SetCISAlignment(values, false), 0);
    EXPECT_TRUE(Logged("StitchArea AB   0.50"));
    EXPECT_TRUE(Logged("StitchArea GH   0.00"));
    EXPECT_TRUE(Logged("Store AlignValues 0 1 0 1 1 1 1 1"));
}

// ---- lens correction ----

TEST_F(StitchTest, LensCorrectionWithoutSupportOrValues)
{
    // -10 means the scanner does not support lens correction (byte 86 of page 0xC1 is 0); -11
    // means it does but no values were read to restore. Neither sends or reads anything.
    EXPECT_EQ(m_s.ReadLensCorrection(), -10);
    EXPECT_EQ(m_s.RestoreLensCorrection(), -10);
    Page(0xC1, 86) = 1;
    // The support byte changes after the calls above have already asked for it, so the pages are
    // cleared before the next call.
    m_s.ClearInquiryPages();
    EXPECT_EQ(m_s.RestoreLensCorrection(), -11);
    EXPECT_EQ(m_scanner.Count("send") + m_scanner.Count("read"), 0u);
}

// The caller's array is changed, not just the data sent: 40000 and 160000 become 100000, the
// factor of no correction, and 120000 stays. An area is sent as factor and position, four bytes
// each with the high byte first; 100000 is 00 01 86 A0.
TEST_F(StitchTest, WriteLensCorrectionReplacesFactorsOutOfBoundsInTheCallersArray)
{
    int factors[3] = {40000, 120000, 160000};
    const int positions[3] = {0, 5, 9};
    EXPECT_EQ(m_s.WriteLensCorrection(3, factors, positions), 0);
    EXPECT_EQ(std::vector<int>(factors, factors + 3), (std::vector<int>{100000, 120000, 100000}));
    const auto send = m_scanner.Of("send").back();
    EXPECT_EQ(send.a, 131);
    EXPECT_EQ(send.b, 2);
    // Positions are sent doubled to a scanner without a software pipeline.
    EXPECT_EQ(send.data, (Bytes{0, 1, 0x86, 0xA0, 0, 0, 0, 0, 0, 1, 0xD4, 0xC0, 0, 0, 0, 10, 0, 1, 0x86, 0xA0, 0, 0, 0, 18}));
    // Such a scanner whose first position is not 0 gets nothing.
    const int shifted[3] = {1, 5, 9};
    // Returns 0 although nothing is sent, so the caller cannot tell this from success; the send
    // count stays at 1.
    EXPECT_EQ(m_s.WriteLensCorrection(3, factors, shifted), 0);
    EXPECT_EQ(m_scanner.Count("send"), 1u);
}

TEST_F(StitchTest, AreaCountOtherThan16IsShownAndTheVectorsAreNotOverrun)
{
    Page(0xC1, 19) = 2;
    // 40 areas for each of two cameras make 80, more than the 32 elements of the vectors below.
    // The count and the read length must follow the scanner while the filling stops at the
    // vectors' end.
    m_scanner.lastRead[kAreaCountKey] = {0, {40}};
    Bytes areas(80 * 8, 0);
    for (size_t i = 0; i < 80; ++i) {
        areas[8 * i + 1] = 0x01;
        // Twice the index, because a scanner without a software pipeline holds doubled positions.
        // Reading halves them: area 31 holds 62 and is returned as 31.
        areas[8 * i + 7] = static_cast<uint8_t>(2 * i);
    }
    m_scanner.lastRead[kAreasKey] = {0, areas};
    std::vector<int> factors(32, -1), positions(32, -1);
    int count = 0;
    EXPECT_EQ(m_s.GetLensCorrectionAreaCount(count, factors, positions), 0);
    EXPECT_EQ(count, 80);
    EXPECT_EQ(g_notes, (std::vector<std::string>{"iCount!=16"}));
    EXPECT_EQ(m_scanner.Of("read").back().length, 80 * 8);
    EXPECT_EQ(factors[31], 0x10000);
    EXPECT_EQ(positions[31], 31);
}

struct AreaCountCase {
    const char* name;
    // Negative means that the count read succeeds but brings no byte.
    int perCamera;
    int cameras;
    size_t bytesAnswered;
    int expectedCount;
    int filled;
};

class AreaCountTest : public StitchTest, public ::testing::WithParamInterface<AreaCountCase> {};

TEST_P(AreaCountTest, FallbackCountAndOnlyTheAreasReceived)
{
    const AreaCountCase& c = GetParam();
    Page(0xC1, 19) = static_cast<uint8_t>(c.cameras);
    // A count that does not arrive leaves the caller's preset.
    m_scanner.lastRead[kAreaCountKey] = {0, c.perCamera < 0 ? Bytes{} : Bytes{static_cast<uint8_t>(c.perCamera)}};
    // Each received factor is 0x01010101, which differs from the preset -1, so counting the
    // elements that are not -1 gives the number of areas filled.
    m_scanner.lastRead[kAreasKey] = {0, Bytes(c.bytesAnswered, 0x01)};
    std::vector<int> factors(2000, -1), positions(2000, -1);
    int count = c.perCamera < 0 ? c.perCamera : 0;
    m_s.GetLensCorrectionAreaCount(count, factors, positions);
    EXPECT_EQ(count, c.expectedCount);
    const auto filled = static_cast<int>(std::count_if(factors.begin(), factors.end(), [](int f) { return f != -1; }));
    EXPECT_EQ(filled, c.filled);
}

// 255 x 8 = 2040 is above 1000 and falls back to 128. A missing count leaves -1 and falls back to
// 64, even with two cameras. In short_answer 85 bytes hold ten whole areas: the count stays 64,
// but ten are filled and the five bytes left over are ignored.
INSTANTIATE_TEST_SUITE_P(Counts, AreaCountTest,
                         ::testing::Values(AreaCountCase{"sixteen", 16, 4, 64 * 8, 64, 64},
                                           AreaCountCase{"above_1000", 255, 8, 8000, 128, 128},
                                           AreaCountCase{"negative_fallback", -1, 2, 8000, 64, 64},
                                           AreaCountCase{"short_answer", 16, 4, 8 * 10 + 5, 64, 10}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading keeps the areas in the object, and the restore sends those back. The pipeline byte is
// set so positions go through unchanged, which is why the bytes sent must equal the bytes read.
TEST_F(StitchTest, ReadLensCorrectionKeepsTheAreasForTheRestore)
{
    Page(0xC1, 86) = 1;
    Page(0xC1, 124) = 1;
    Page(0xC1, 19) = 1;
    m_scanner.lastRead[kAreaCountKey] = {0, {16}};
    Bytes areas(16 * 8, 0);
    for (size_t i = 0; i < 16; ++i) {
        areas[8 * i + 1] = 0x01;
        areas[8 * i + 2] = 0x86;
        areas[8 * i + 3] = 0xA0;
        areas[8 * i + 7] = static_cast<uint8_t>(i);
    }
    m_scanner.lastRead[kAreasKey] = {0, areas};
    EXPECT_EQ(m_s.ReadLensCorrection(), 0);
    EXPECT_TRUE(Logged("Camera A"));
    EXPECT_TRUE(Logged("      15   100000"));
    EXPECT_EQ(m_s.RestoreLensCorrection(), 0);
    EXPECT_EQ(m_scanner.Of("send").back().data, areas);
}

struct NeutralCase {
    const char* name;
    int type;
    std::vector<int> positionsOfCameraB;  // areas 0-3 of the second camera
};

class NeutralLensTest : public StitchTest, public ::testing::WithParamInterface<NeutralCase> {};

TEST_P(NeutralLensTest, FactorsOfNoCorrectionAtEvenSteps)
{
    const NeutralCase& c = GetParam();
    Page(0xC1, 86) = 1;
    Page(0xC1, 124) = 1;  // positions go out as they are
    SetBE32(0xC1, 4, static_cast<uint32_t>(c.type));
    // The width is in 1/1200 inch, so 43200 is 36 inches.
    SetBE32(0xC1, 28, 43200);  // 36 inches over 4 cameras: 9 inches each
    SetBE32(0xC3, 8, 600);
    // Camera starts (buffer 152, a start and a stop per camera).
    m_scanner.buffers[152] = {0, 10, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(m_s.SetNeutralLensCorrection(), 0);
    const auto send = m_scanner.Of("send").back();
    ASSERT_EQ(send.data.size(), 4u * 16u * 8u);
    // Reads a big-endian 32-bit number from the data sent. An area takes 8 bytes, factor first, so
    // its position is at offset 4.
    auto be32 = [&](size_t at) {
        return static_cast<int>(send.data[at] << 24 | send.data[at + 1] << 16 | send.data[at + 2] << 8 | send.data[at + 3]);
    };
    for (size_t a = 0; a < 64; ++a)
        EXPECT_EQ(be32(8 * a), 100000);
    // Camera B's areas are 16 to 19. Positions are cut to whole pixels first: 337.5 becomes 337.
    // Type 2 then doubles it to 674, where doubling first would give 675; type 7 adds camera B's
    // start of 200 and gives 537.
    std::vector<int> b;
    for (size_t i = 0; i < 4; ++i)
        b.push_back(be32(8 * (16 + i) + 4));
    EXPECT_EQ(b, c.positionsOfCameraB);
}

// Step 9 x 600 / 16 = 337.5 pixels.
INSTANTIATE_TEST_SUITE_P(Types, NeutralLensTest,
                         ::testing::Values(NeutralCase{"doubled", 2, {0, 674, 1350, 2024}},
                                           NeutralCase{"with_camera_starts", 7, {200, 537, 875, 1212}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sends as many equal areas as asked for, here two, with factor 100000 and position 20. A count of
// 0 is refused with -100 before any send.
TEST_F(StitchTest, FlatLensCorrection)
{
    EXPECT_EQ(m_s.SendFlatLensCorrection(2), 0);
    EXPECT_EQ(m_scanner.Of("send").back().data, (Bytes{0, 1, 0x86, 0xA0, 0, 0, 0, 20, 0, 1, 0x86, 0xA0, 0, 0, 0, 20}));
    EXPECT_EQ(m_s.SendFlatLensCorrection(0), -100);
    EXPECT_EQ(m_scanner.Count("send"), 1u);
}

TEST_F(StitchTest, CorrectionTableSelectionAndMemory)
{
    Page(0xC1, 86) = 1;
    Page(0xC1, 95) = 1;
    // The scanner reports table 1, which is remembered. Selecting table 0 must not overwrite that
    // memory, so the reselect sends 1 again in the first byte.
    m_scanner.lastRead[131 << 16] = {0, {1}};
    EXPECT_EQ(m_s.RememberCorrectionTable(), 0);
    m_s.SelectCorrectionTable(0);
    EXPECT_EQ(m_scanner.Of("send").back().data, (Bytes{0, 1}));
    EXPECT_EQ(m_s.ReselectCorrectionTable(), 0);
    EXPECT_EQ(m_scanner.Of("send").back().data, (Bytes{1, 1}));
    bool selected = false;
    EXPECT_EQ(m_s.GetCorrectionTableFlag(selected), 0);
    EXPECT_TRUE(selected);
    // A read that succeeds without data counts as mask not used. The preset true shows that the
    // call stores false itself.
    m_scanner.lastRead[131 << 16 | 4] = {0, {}};
    bool use = true;
    EXPECT_EQ(m_s.Get_UseLostPixelMask(use), 0);
    EXPECT_FALSE(use);
}

struct StaticCase {
    bool pipeline;
    int family;
    bool expected;
};

class StaticStartStopTest : public StitchTest, public ::testing::WithParamInterface<StaticCase> {};

// Without a pipeline the answer is false whatever the family, and the call logs a line; with one
// it decides by family and logs nothing.
TEST_P(StaticStartStopTest, ByFamily)
{
    const StaticCase c = GetParam();
    Page(0xC1, 124) = c.pipeline ? 1 : 0;
    SetFamily(c.family);
    EXPECT_EQ(m_s.UseStaticStartStop(), c.expected);
    EXPECT_EQ(LoggedContaining("UseStaticStartStop"), !c.pipeline);
}

// Family 2 is true with a pipeline and false without one, so the pipeline is tested before the
// family.
INSTANTIATE_TEST_SUITE_P(Families, StaticStartStopTest,
                         ::testing::Values(StaticCase{true, 8, false}, StaticCase{true, 1, false},
                                           StaticCase{true, 0, false}, StaticCase{true, 2, true},
                                           StaticCase{false, 2, false}));

// ---- automatic stitching ----

TEST_F(StitchTest, AutoStitchRewritesTheStitchValuesWhereTheScannerLosesThem)
{
    Page(0xC1, 95) = 0x02;
    // The fake keeps these values through the adjustment, so the test proves the rewrite by the
    // recorded write and not by the buffer's contents.
    m_scanner.buffers[1] = Signed({3, -4, 5, 0, 0, 0, 0});
    EXPECT_EQ(m_s.AutoStitchAndRestoreStitchValues(AdjustNoWait), 0);
    const auto adjust = m_scanner.Of("send");
    ASSERT_FALSE(adjust.empty());
    EXPECT_EQ(adjust[0].a, 0xFF);
    EXPECT_EQ(adjust[0].data, (Bytes{0, 0, 0, 4}));
    ASSERT_EQ(Writes(1).size(), 1u);
    EXPECT_EQ(Writes(1)[0].data, Signed({3, -4, 5, 0, 0, 0, 0}));
}

// After a failed adjustment the send's result is returned as it is, and the stitch values are not
// written although the page byte asks for the rewrite.
TEST_F(StitchTest, AutoStitchFailureIsReturnedWithoutRewrite)
{
    Page(0xC1, 95) = 0x02;
    m_scanner.sendResult = -5;
    EXPECT_EQ(m_s.AutoStitchAndRestoreStitchValues(AdjustNoWait), -5);
    EXPECT_TRUE(Writes(1).empty());
}

TEST_F(StitchTest, ThreadBodiesStoreTheResultAndClearTheRunningFlag)
{
    m_scanner.sendResult = -7;
    for (auto* body : {&CScanner::AutoStitchThreadBody, &CScanner::AdjustAndStitchThreadBody}) {
        ScannerThreadParameter parameter;
        parameter.scanner = &m_s;
        // The flag is set before the thread starts. Otherwise the loop below could find it clear
        // before the worker had run and leave at once.
        CScanner::MarkThreadRunning(parameter);
        EXPECT_TRUE(CScanner::IsThreadRunning(parameter));
        std::thread worker(body, &parameter);
        while (CScanner::IsThreadRunning(parameter))
            std::this_thread::yield();
        // The join comes before the result is read and before parameter goes out of scope, since
        // the worker holds a pointer to it.
        worker.join();
        EXPECT_EQ(parameter.result, -7);
    }
    const auto sends = m_scanner.Of("send");
    ASSERT_EQ(sends.size(), 2u);
    // The two bodies differ in the last byte sent, 4 for stitching and 3 for adjusting and
    // stitching. Two sends in all show that neither repeats a failed command.
    EXPECT_EQ(sends[0].data, (Bytes{0, 0, 0, 4}));
    EXPECT_EQ(sends[1].data, (Bytes{0, 0, 0, 3}));
}

}  // namespace
}  // namespace scannertest
