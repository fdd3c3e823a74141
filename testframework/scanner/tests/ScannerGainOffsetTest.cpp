// Gain and offset of buffer 56, the gain/offset file, and the sample helpers.
#include <fstream>
#include <iterator>
#include <vector>

#include "ScannerRig.h"

namespace scannertest {
namespace {

// Fixture for a scanner that reports two cameras through page 0xC1 byte 19. That count sizes the
// block sent to buffer 56: 2 cameras x 4 colours x 8 bytes = 64.
class GainOffsetTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        Page(0xC1, 19) = 2;
    }
    // Picks the buffer 56 writes out of the recorded ones, in the order they were made. A write
    // that was made to fail is in the list too, which WriteGainOffset32SendsTwoPieces relies on.
    std::vector<Command> Writes56() const
    {
        std::vector<Command> out;
        for (const auto& w : m_scanner.Of("writebuffer"))
            if (w.b == 56)
                out.push_back(w);
        return out;
    }
};

// A negative sequence means that no number is sent. 0 is a real number and still adds its byte.
struct SequenceCase {
    int sequence;
    size_t length;
};

class SendGainOffsetLength : public GainOffsetTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(SendGainOffsetLength, SequenceNumberAddsOneByte)
{
    CGainOffset values(2);
    EXPECT_EQ(m_s.SendGainOffset(&values, GetParam().sequence), 0);
    const auto writes = Writes56();
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(writes[0].data.size(), GetParam().length);
    // Without a sequence number the last byte belongs to a gain, so there is nothing to compare.
    if (GetParam().sequence >= 0) {
        EXPECT_EQ(writes[0].data.back(), GetParam().sequence);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SendGainOffsetLength,
                         ::testing::Values(SequenceCase{-1, 64}, SequenceCase{7, 65}, SequenceCase{0, 65}));

// Each colour takes 8 values in a camera's record, of which 0, 1, 4 and 5 are used. On the wire a
// group is four big-endian words in another order, and the groups run colour by colour with the
// cameras side by side inside each colour.
TEST_F(GainOffsetTest, RecordBecomesEvenOffsetEvenGainOddOffsetOddGain)
{
    CGainOffset values(2);
    int16_t* red = values.Data()[0].values;
    red[0] = 20;   // odd gain
    red[1] = 300;  // odd offset
    red[4] = 21;   // even gain
    red[5] = 310;  // even offset
    // Gray is colour 3, so its values start at 3 x 8 = 24.
    int16_t* grayB = values.Data()[1].values + 24;
    grayB[0] = 1;
    grayB[1] = 2;
    grayB[4] = 3;
    grayB[5] = 4;
    ASSERT_EQ(m_s.SendGainOffset(&values, -1), 0);
    // The bytes are copied because Writes56 returns a temporary; a reference into it would dangle
    // after this line.
    const Bytes data = Writes56().at(0).data;
    // 310 = 0x0136, 21 = 0x15, 300 = 0x012C and 20 = 0x14.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{0x01, 0x36, 0x00, 0x15, 0x01, 0x2C, 0x00, 0x14}));
    // Gray part after the colour part: camera B's entry is entry 3 x 2 + 1.
    EXPECT_EQ(Bytes(data.begin() + 56, data.begin() + 64), (Bytes{0, 4, 0, 3, 0, 2, 0, 1}));
    EXPECT_TRUE(Logged("Write gain/offset to scanner, COLOR:"));
    EXPECT_TRUE(Logged("Camera A color 0: odd offset 300, gain  20, even offset 310, gain  21"));
    EXPECT_TRUE(Logged("Camera B color 3: odd offset   2, gain   1, even offset   4, gain   3"));
}

TEST_F(GainOffsetTest, ValuesComeBackAsSentNegativeOffsetsIncluded)
{
    CGainOffset sent(2);
    for (int camera = 0; camera < 2; ++camera)
        for (int colour = 0; colour < 4; ++colour)
            for (const int field : {0, 1, 4, 5})
                sent.Data()[camera].values[colour * 8 + field] = static_cast<int16_t>(camera * 100 + colour * 10 + field - 20);
    ASSERT_EQ(m_s.SendGainOffset(&sent, 3), 0);
    CGainOffset read(2);
    ASSERT_EQ(m_s.ReadGainOffset(&read), 0);
    for (int camera = 0; camera < 2; ++camera)
        for (int colour = 0; colour < 4; ++colour)
            for (const int field : {0, 1, 4, 5})
                EXPECT_EQ(read.Data()[camera].values[colour * 8 + field], sent.Data()[camera].values[colour * 8 + field])
                    << camera << " " << colour << " " << field;
}

TEST_F(GainOffsetTest, MoreThanEightCamerasAreRefused)
{
    Page(0xC1, 19) = 9;
    CGainOffset values(9);
    EXPECT_EQ(m_s.ReadGainOffset(&values), kCameraIndexTooBig);
    EXPECT_EQ(m_s.SendGainOffset(&values, -1), kCameraIndexTooBig);
    std::vector<short> gains(256), offsets(256);
    EXPECT_EQ(m_s.ReadGainOffsetAll(gains.data(), offsets.data()), kCameraIndexTooBig);
    // The refusal has to come before any transfer, so no buffer at all may have been touched.
    EXPECT_EQ(m_scanner.Count("readbuffer") + m_scanner.Count("writebuffer"), 0u);
}

TEST_F(GainOffsetTest, ValuesForFewerCamerasThanTheScannerHasAreNotSent)
{
    CGainOffset values(1);
    EXPECT_NE(m_s.SendGainOffset(&values, -1), 0);
    EXPECT_TRUE(Writes56().empty());
}

// The table form stores each group as an offset word and then a gain word, 4 bytes in all. Byte 11
// of page 196 (0xC4) decides between 24 groups (96 bytes) and 32 groups (128 bytes).
TEST_F(GainOffsetTest, TableFormsFollowPage196Byte11)
{
    Bytes buffer(128);
    // Big-endian word n holds n, so group k has offset 2k and gain 2k + 1; group 23 gives 46 and
    // 47.
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : i / 2);
    m_scanner.buffers[56] = buffer;
    std::vector<short> gains(256, 0x55), offsets(256, 0x55);
    int count = 0;
    ASSERT_EQ(m_s.ReadGainOffset(gains.data(), offsets.data(), &count), 0);
    EXPECT_EQ(count, 24);
    EXPECT_EQ(offsets[0], 0);
    EXPECT_EQ(gains[0], 1);
    EXPECT_EQ(offsets[23], 46);
    EXPECT_EQ(gains[23], 47);
    // Entries behind the last group are cleared, not left at the 0x55 they were filled with.
    EXPECT_EQ(offsets[24], 0);
    EXPECT_EQ(gains[255], 0);

    Page(0xC4, 11) = 0x01;
    // The page was already used by the read above, so the changed byte counts only once the kept
    // pages are dropped.
    m_s.ClearInquiryPages();
    ASSERT_EQ(m_s.ReadGainOffset(gains.data(), offsets.data(), &count), 0);
    EXPECT_EQ(count, 32);
    EXPECT_EQ(offsets[31], 62);
    EXPECT_EQ(gains[31], 63);
    const auto reads = m_scanner.Of("readbuffer");
    ASSERT_GE(reads.size(), 2u);
    // The 128 bytes are fetched in pieces, and the last one covers groups 24 to 31.
    EXPECT_EQ(reads.back().offset, 96);
    EXPECT_EQ(reads.back().length, 32);
}

TEST_F(GainOffsetTest, WriteGainOffset32SendsTwoPieces)
{
    std::vector<short> gains(32), offsets(32);
    for (int k = 0; k < 32; ++k) {
        gains[static_cast<size_t>(k)] = static_cast<short>(k + 1000);
        offsets[static_cast<size_t>(k)] = static_cast<short>(k);
    }
    ASSERT_EQ(m_s.WriteGainOffset32(gains.data(), offsets.data()), 0);
    const auto writes = Writes56();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].length, 96);
    EXPECT_EQ(writes[1].offset, 96);
    EXPECT_EQ(writes[1].length, 32);
    // The last group is k = 31: offset 31, then gain 1031 = 0x0407.
    EXPECT_EQ(Bytes(writes[1].data.end() - 4, writes[1].data.end()), (Bytes{0, 31, 0x04, 0x07}));
    m_scanner.failBuffer[56] = 2;
    m_scanner.lastAsc = 0x2400;
    EXPECT_EQ(m_s.WriteGainOffset32(gains.data(), offsets.data()), 2);  // no sense code here
    // Two writes from the first call plus one failed one: after an error the second piece is not
    // sent.
    EXPECT_EQ(Writes56().size(), 3u);
}

// The 24 groups are regrouped for the file: 48 bytes of offsets, then 48 bytes of gains, each word
// with its bytes swapped. Gain 23 therefore lands at 48 + 2 x 23 = 94.
TEST_F(GainOffsetTest, FileHoldsOffsetsThenGainsLittleEndian)
{
    Bytes buffer(96, 0);
    buffer[0] = 0x01;  // offset 0 = 0x0102
    buffer[1] = 0x02;
    buffer[3] = 0x07;  // gain 0 = 7
    buffer[95] = 0x09; // gain 23 = 9
    m_scanner.buffers[56] = buffer;
    const std::string path = m_root.sub("gainoffset.bin");
    ASSERT_EQ(m_s.WriteGainOffsetFile(path.c_str()), 0);
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 96u);
    EXPECT_EQ(file[0], 0x02);
    EXPECT_EQ(file[1], 0x01);
    EXPECT_EQ(file[48], 0x07);
    EXPECT_EQ(file[49], 0x00);
    EXPECT_EQ(file[94], 0x09);
}

TEST_F(GainOffsetTest, FileThatCannotBeWrittenKeepsTheResultAndLeavesNoFile)
{
    const std::string path = m_root.sub("missing/folder/gainoffset.bin");
    m_scanner.failBuffer[56] = -115;
    // Neither the missing folder nor the failure set for buffer 56 reaches the return value, so 0
    // does not prove that a file exists.
    EXPECT_EQ(m_s.WriteGainOffsetFile(path.c_str()), 0);
    EXPECT_FALSE(std::ifstream(path).good());
}

struct RoundCase {
    double x;
    int rounded;
};

class RoundToIntCases : public ::testing::TestWithParam<RoundCase> {};

// The case -2.5 rules out floor(x + 0.5), which gives -2, and 2.5 rules out rounding halves to
// even, which gives 2.
TEST_P(RoundToIntCases, HalvesRoundAwayFromZero) { EXPECT_EQ(RoundToInt(GetParam().x), GetParam().rounded); }

INSTANTIATE_TEST_SUITE_P(Cases, RoundToIntCases,
                         ::testing::Values(RoundCase{-2.5, -3}, RoundCase{2.5, 3}, RoundCase{2.49, 2}, RoundCase{-2.49, -2},
                                           RoundCase{0.0, 0}, RoundCase{383.5, 384}));

// The arguments after the samples are the first index, the last index (inclusive) and the step.
// UpperHalfMean averages the sorted samples from index count / 2 on: 1, 5, 7, 9 leaves 7 and 9,
// mean 8.
TEST(SampleMeans, UpperHalfAndAverage)
{
    const unsigned char samples[] = {5, 1, 9, 7};
    EXPECT_DOUBLE_EQ(UpperHalfMean(samples, 0, 3, 1), 8.0);
    EXPECT_DOUBLE_EQ(AverageOfSamples(samples, 0, 3, 1), 5.5);
    // Every second sample: 5 and 9; three samples 1, 7 ... from index 1: 1, 7.
    EXPECT_DOUBLE_EQ(AverageOfSamples(samples, 0, 3, 2), 7.0);
    EXPECT_DOUBLE_EQ(UpperHalfMean(samples, 1, 3, 2), 7.0);
    // Odd count: sorted 1, 5, 9, the upper half from index 1.
    EXPECT_DOUBLE_EQ(UpperHalfMean(samples, 0, 2, 1), 7.0);
    // A first index behind the last selects no samples, and the mean is then defined as 0.
    EXPECT_DOUBLE_EQ(AverageOfSamples(samples, 3, 2, 1), 0.0);
    EXPECT_DOUBLE_EQ(UpperHalfMean(samples, 3, 2, 1), 0.0);
    // A step that would never end takes no sample.
    EXPECT_DOUBLE_EQ(AverageOfSamples(samples, 0, 3, 0), 0.0);
}

}  // namespace
}  // namespace scannertest
