/*
 * Checks the text made from device buffers, line by line, against literal strings. The buffers
 * hold consecutive 16-bit numbers, so a printed value tells which field it was read from.
 * CLogPipral collects the pipeline log's lines and error flags in memory, while the set-window
 * test goes through the real trace stream and reads its temporary file back.
 */
#include "diaglogs/buffer_logs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/trace_stream.h"
#include "diag_test_support.h"

namespace qln::lowlevel::diag {
namespace {

using testing::CLogPipral;

// Be16Values(2, 256) gives the bytes 01 00 01 01; field i lies at byte 2 * i and holds first + i.
std::vector<uint8_t> Be16Values(int count, int first) {
    std::vector<uint8_t> v;
    for (int i = 0; i < count; ++i) {
        v.push_back(static_cast<uint8_t>((first + i) >> 8));
        v.push_back(static_cast<uint8_t>(first + i));
    }
    return v;
}

TEST(DiagBufferLogs, BigEndianFieldsRoundTrip) {
    uint8_t b[8] = {};
    // Position 2 shows that the offset is applied, and the bytes at both ends of the field show
    // the order.
    WriteBE32(b, 2, 0x12345678u);
    EXPECT_EQ(b[2], 0x12);
    EXPECT_EQ(b[5], 0x78);
    EXPECT_EQ(ReadBE32(b, 2), 0x12345678u);
}

TEST(DiagBufferLogs, AnalogGainOffsetLinesPerCameraAndColourThenGray) {
    // Two cameras: 64 bytes, value i in the i-th 16-bit field (starting at 256).
    const auto data = Be16Values(32, 256);
    CLogPipral log;
    EXPECT_EQ(LogAnalogGainOffsetBuffer(log, 2, data.data(), static_cast<int>(data.size())), 0);
    // One title, two cameras with three colours each, then two grey lines.
    ASSERT_EQ(log.lines.size(), 1u + 6u + 2u);
    EXPECT_EQ(log.lines[0], "Analogue gain/offset values");
    EXPECT_EQ(log.lines[1], "RGB, cam: 0, color 0: oo 256, og 257, eo 258, eg 259");
    // Camera 1 colour 2 at 24 + 16 = byte 40, field 20.
    EXPECT_EQ(log.lines[6], "RGB, cam: 1, color 2: oo 276, og 277, eo 278, eg 279");
    // Gray of camera 1 at 48 + 8 = byte 56, field 28.
    EXPECT_EQ(log.lines[8], "Grey, cam: 1, color 3: oo 284, og 285, eo 286, eg 287");
    for (bool e : log.errors) EXPECT_FALSE(e);
}

TEST(DiagBufferLogs, ShortBuffersAreRefusedWithTheirLength) {
    const auto data = Be16Values(32, 0);
    // For two cameras 0x38 needs 64 bytes and 0x1B needs 12, so 63 and 11 are one short. The data
    // behind the pointer is 64 bytes in every case, so the refusal comes from the stated length
    // alone.
    struct Case {
        int id;
        int length;
        const char* line;
    } cases[] = {
        {0x38, 63, "Unexpected length in buffer 0x38, no logging performed: 63"},
        {0x18, 12, "Unexpected length in buffer 0x18 || 0x19 || 0x1B, no logging performed: 12"},  // 6 n for 8-byte records
        {0x1B, 11, "Unexpected length in buffer 0x18 || 0x19 || 0x1B, no logging performed: 11"},
        {0x19, 0, "Unexpected length in buffer 0x18 || 0x19 || 0x1B, no logging performed: 0"},
    };
    for (const Case& c : cases) {
        CLogPipral log;
        const int r = c.id == 0x38 ? LogAnalogGainOffsetBuffer(log, 2, data.data(), c.length)
                                   : LogLightLevelBuffer(log, 2, c.id, data.data(), c.length, "title");
        EXPECT_EQ(r, 0);
        ASSERT_EQ(log.lines.size(), 1u) << c.id;
        EXPECT_EQ(log.lines[0], c.line);
        // A refusal is one line flagged as an error, although the result is still 0.
        EXPECT_TRUE(log.errors[0]);
    }
}

TEST(DiagBufferLogs, LightLevelRecordsOfSixAndEightBytes) {
    // Eight fields, 10 to 17: the 6-byte records use the first six of them (12 bytes), the 8-byte
    // records all eight (16 bytes), with the fourth value on a line of its own.
    const auto data = Be16Values(8, 10);
    CLogPipral six;
    LogLightLevelBuffer(six, 2, 0x19, data.data(), 12, "Light levels 0x19");
    EXPECT_EQ(six.lines, (std::vector<std::string>{"Light levels 0x19", "10, 11, 12", "13, 14, 15"}));
    CLogPipral eight;
    LogLightLevelBuffer(eight, 2, 0x18, data.data(), 16, "Light levels 0x18");
    EXPECT_EQ(eight.lines,
              (std::vector<std::string>{"Light levels 0x18", "10, 11, 12", "13", "14, 15, 16", "17"}));
}

// Points the process-wide trace stream at a temporary file for one test. The process id in the
// name keeps test programs running side by side apart. Any stream already open is closed first,
// and the trace level is saved so that the test can change it freely.
class DiagSetWindowTrace : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = (std::filesystem::temp_directory_path() / ("diag_trace_" + std::to_string(::getpid()) + ".log"))
                     .string();
        CloseTraceStream();
        OpenTraceStream(m_path, false);
        m_level = g_iTraceLevel.load();
    }
    // The level is put back for later tests, and the stream is closed before its file is removed.
    void TearDown() override {
        g_iTraceLevel = m_level;
        CloseTraceStream();
        std::filesystem::remove(m_path);
    }
    // Reads the file while the stream is still open, so it relies on trace lines reaching the file
    // at once.
    std::string Text() {
        std::ifstream in(m_path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string m_path;
    int m_level = 0;
};

TEST_F(DiagSetWindowTrace, OneLinePerByteOnlyWhenTracing) {
    const uint8_t window[3] = {0x00, 0x30, 0xFF};
    g_iTraceLevel = 0;
    LogSetWindowBuffer(window, 3);
    // The silent case has to come first: the whole file is compared, and it is empty only until
    // the first traced call.
    EXPECT_EQ(Text(), "");
    g_iTraceLevel = 1;
    LogSetWindowBuffer(window, 3);
    const std::string t = Text();
    EXPECT_NE(t.find(" SetWindow: (length = 3)\r\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Buffer[0]= 0\r\n"), std::string::npos);
    // Bytes are printed as decimal numbers, not as characters: 0x30 gives 48, not "0".
    EXPECT_NE(t.find("Buffer[1]= 48\r\n"), std::string::npos);
    EXPECT_NE(t.find("Buffer[2]= 255\r\n"), std::string::npos);
    // Three bytes end at index 2; a fourth line would mean a read past the window.
    EXPECT_EQ(t.find("Buffer[3]"), std::string::npos);
    EXPECT_NE(t.find(" -----------: \r\n"), std::string::npos);
}

}  // namespace
}  // namespace qln::lowlevel::diag
