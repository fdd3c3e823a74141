#include "cmdtrace/cmd_trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/trace_stream.h"
#include "qln_test_root.h"

namespace {

namespace fs = std::filesystem;
using namespace qln::cmdtrace;

class CmdTraceTest : public ::testing::Test {
protected:
    void Start(int level, const std::string& ini) {
        m_root = std::make_unique<plat::testing::TempRoot>();
        m_ini = m_root->sub("QlnLowLevel64.INI");
        std::ofstream(m_ini) << ini;
        m_log = m_root->sub("trace.log");
        std::snprintf(g_szProcessTag, kProcessTagSize, "test (pid 7)");
        g_iTraceLevel = level;
        g_iTraceDepth = 0;
        OpenTraceStream(m_log, false);
        fs::create_directories(m_root->sub("logs"));
        SetDumpFolder(m_root->sub("logs"));
        ResetLineCheckState();
        InitSrbTrace(m_ini);
    }
    void TearDown() override {
        ShutdownSrbTrace();
        SetDumpFolder({});
        SetBeepHandler(nullptr);
        CloseTraceStream();
        g_iTraceLevel = 0;
    }
    std::string Log() const {
        std::ifstream in(m_log, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        std::string all = Log(), line;
        std::istringstream in(all);
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    size_t Count(const std::string& text) const {
        size_t n = 0;
        for (const auto& l : Lines()) n += l.find(text) != std::string::npos;
        return n;
    }

    std::unique_ptr<plat::testing::TempRoot> m_root;
    std::string m_ini, m_log;
};

ScsiRequestBlock Block(const ScsiCommand& cmd, uint8_t* status, uint8_t* sense, uint8_t* data) {
    ScsiRequestBlock srb;
    BuildRequestBlock(srb, cmd, status, sense, data);
    return srb;
}

TEST(CmdTraceNames, SenseAndCommandNames) {
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {0x1A00, "ERROR_PARMLISTLENGTH"}, {0x3A00, "ERROR_MEDIA_NOT_PRESENT"}, {0x9104, "ERROR_WHITE_CAM_D"},
        {0x9134, "ERROR_CALIB_B_R"},      {0x913C, "ERROR_CALIB_D_B"},         {0x930A, "ERROR_STATE"},
        {0xA004, "ERROR_SOEM_TIMEOUT"},   {0xD002, "ERROR_ABORT"},             {0x1234, "unknown"},
        {0x9303, "unknown"},
    };
    for (const auto& c : cases) EXPECT_STREQ(SenseCodeName(c.code), c.name) << std::hex << c.code;
    EXPECT_STREQ(ScsiCommandName(0x1D), "SET DIAGNOSTIC");
    EXPECT_STREQ(ScsiCommandName(0x3C), "READ BUFFER");
    EXPECT_STREQ(ScsiCommandName(0x01), "");
}

TEST_F(CmdTraceTest, SenseCodeLinesFollowTheLevel) {
    struct Case {
        int level;
        uint8_t asc, ascq;
        const char* line;  // null: no line
    } cases[] = {
        {1, 0x3A, 0x00, "ASC/ASCQ: 3A00 (ERROR_MEDIA_NOT_PRESENT)"},
        {1, 0x12, 0x34, "ASC/ASCQ: 1234 (unknown)"},
        {1, 0x3B, 0x09, nullptr},
        {3, 0x3B, 0x09, "ASC/ASCQ: 3B09 (ERROR_READ_PAST_END)"},
        {1, 0x00, 0x00, nullptr},
    };
    for (const auto& c : cases) {
        Start(c.level, "");
        TraceAscAscq(c.asc, c.ascq);
        const auto lines = Lines();
        if (c.line) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0], std::string("test (pid 7) ") + c.line);
        } else {
            EXPECT_TRUE(lines.empty());
        }
        TearDown();
    }
}

TEST_F(CmdTraceTest, BlockBeforeWithoutBlockAfter) {
    Start(1, "[LOG]\nSRB_BEFORE=on\n");
    uint8_t status = 1, sense[28] = {}, data[36] = {};
    ScsiCommand cmd;
    BuildInquiry(cmd, 36);
    auto srb = Block(cmd, &status, sense, data);
    TraceSrbBefore(srb);
    auto lines = Lines();
    ASSERT_GE(lines.size(), 9u);
    EXPECT_NE(lines[0].find(" start SCSI Command: INQUIRY"), std::string::npos);
    EXPECT_EQ(lines[1], "test (pid 7) SRB Before I/O");
    EXPECT_EQ(lines[2], "test (pid 7)   Srb.Cmd.Size            56");
    EXPECT_EQ(lines[3], "test (pid 7)   Srb.Cmd.SrbFlags        40");
    EXPECT_EQ(lines[4], "test (pid 7)   Srb.Cmd.CdbLength       06");
    EXPECT_EQ(lines[5], "test (pid 7)   Srb.Cmd.SenseLength     14");
    EXPECT_EQ(lines[6], "test (pid 7)   Srb.Cmd.TransferLength  36");
    EXPECT_EQ(lines.back(), "test (pid 7)   Command CDB             120000002400 ");

    // After the I/O: good status gives nothing, a sense code gives one line.
    const size_t before = Lines().size();
    TraceSrbAfter(srb);
    EXPECT_EQ(Lines().size(), before);
    sense[12] = 0x24;
    TraceSrbAfter(srb);
    EXPECT_EQ(Lines().back(), "test (pid 7) ASC/ASCQ: 2400 (ERROR_INVALID_VALUE_IN_CDB_2)");
}

TEST_F(CmdTraceTest, DataDumpsAndImageSkip) {
    Start(1, "[LOG]\nSRB_IO=ON\nSRB_AFTER=ON\n");
    uint8_t status = 1, sense[28] = {};
    std::vector<uint8_t> data(20);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
    ScsiCommand inq;
    BuildInquiry(inq, 20);
    auto srb = Block(inq, &status, sense, data.data());
    srb.Transferred = 20;
    TraceSrbAfter(srb);
    EXPECT_EQ(Count("  Dumping I/O data:   "), 1u);
    EXPECT_EQ(Count("test (pid 7) 0xA0 0xA1"), 1u);
    EXPECT_EQ(Count("test (pid 7) 0xB0 0xB1 0xB2 0xB3 "), 1u);  // bytes 16..19 on their own line
    EXPECT_EQ(Count("end of I/O dump: (INQUIRY)"), 1u);
    EXPECT_EQ(Count("  SRB_Status     0x01"), 1u);
    EXPECT_EQ(Count("  Sense data     0x 00 00 00 00 00 00 00 00 00 00 00 00 00 00"), 1u);

    ScsiCommand read;
    BuildRead(read, 0, 0, 20);
    auto r = Block(read, &status, sense, data.data());
    r.Transferred = 20;
    TraceSrbAfter(r);
    EXPECT_EQ(Count("I/O dump skipped for image data"), 1u);
    EXPECT_EQ(Count("  read bytes     20 of image data"), 1u);
    EXPECT_EQ(Count("  Dumping I/O data:   "), 1u);

    // A count larger than the block never reads past the buffer.
    srb.Transferred = 1000000;
    TraceSrbAfter(srb);
    EXPECT_EQ(Count("  Dumping I/O data:   "), 2u);
}

TEST_F(CmdTraceTest, UsbSenseWithShortReplies) {
    Start(3, "[LOG]\nSRB_AFTER=ON\n");
    uint8_t reply[28] = {'S', 'C', 'S', 'I', 'S', 'E', 'N', 'S', 'E', 2};
    reply[22] = 0x3A;
    TraceUsbSense(std::span<const uint8_t>(reply, 10));
    EXPECT_EQ(Count("No valid USB SCSISENCE info. 10 returned."), 1u);
    TraceUsbSense(std::span<const uint8_t>(reply, 20));  // cut before the ASC: no sense line, no overread
    EXPECT_EQ(Count("ASC/ASCQ"), 0u);
    TraceUsbSense(reply);
    EXPECT_EQ(Count("ASC/ASCQ: 3A00 (ERROR_MEDIA_NOT_PRESENT)"), 1u);
    EXPECT_EQ(Count("  Status          2"), 2u);
    TraceIpSense(reply);
    EXPECT_EQ(Count("  Sense data     0x  000000"), 1u);
}

std::vector<uint8_t> ColourWindow() {
    std::vector<uint8_t> w(64, 0);
    w[10] = 300 >> 8;
    w[11] = 300 & 0xFF;  // x resolution
    w[12] = 300 >> 8;
    w[13] = 300 & 0xFF;  // y resolution
    const uint32_t width = 12000, length = 2400;
    for (int i = 0; i < 4; ++i) {
        w[22 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
        w[26 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }
    w[33] = 5;
    w[60] = 4;
    return w;
}

TEST_F(CmdTraceTest, FixedWidthCheckAndDumpFile) {
    Start(1, "[CHECK_LINE_LENGTH]\nENABLE=ON\nBEEP_ON_ERROR=ON\n");
    int beeps = 0;
    SetBeepHandler([&] { ++beeps; });
    TraceSetWindow(ColourWindow());
    EXPECT_EQ(AssumedLineWidth(), 9000);
    EXPECT_EQ(Count("SET WINDOW requested no. of lines           = 600"), 1u);
    EXPECT_EQ(Count("SET WINDOW requested no. of pixels pr. line = 3000"), 1u);
    EXPECT_EQ(Count("SET WINDOW requested dpi                    = 300"), 1u);

    std::vector<uint8_t> good(18000, 0x11), bad(18001, 0x22);
    TraceImageData(good, 18000, 18000, -1);
    EXPECT_EQ(TotalLines(), 2);
    EXPECT_TRUE(LastDumpFile().empty());
    EXPECT_EQ(beeps, 0);

    TraceImageData(bad, 18001, 18001, -1);
    EXPECT_EQ(beeps, 1);
    const fs::path dump = LastDumpFile();
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(dump.parent_path(), fs::path(m_root->sub("logs")));
    EXPECT_EQ(dump.extension(), ".cdf");
    EXPECT_EQ(dump.filename().string().rfind("qln", 0), 0u);
    EXPECT_EQ(Count(" Failed image data have been saved in the file: " + dump.string()), 1u);
    EXPECT_EQ(fs::status(dump).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // 36 001 bytes: four lines of 9000 and a last record with one byte.
    std::ifstream in(dump, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(file.size(), 5u * (5 + 9000));
    for (int rec = 0; rec < 5; ++rec) {
        const uint8_t* r = file.data() + rec * 9005;
        EXPECT_EQ(r[0], 'C');
        uint32_t width;
        std::memcpy(&width, r + 1, 4);
        EXPECT_EQ(width, 9000u);
        const uint8_t expected = rec < 2 ? 0x11 : 0x22;
        EXPECT_EQ(r[5], expected);
        EXPECT_EQ(r[5 + 8999], rec < 4 ? expected : 0);
    }
    EXPECT_EQ(file[4 * 9005 + 5], 0x22);
    EXPECT_EQ(file[4 * 9005 + 6], 0);
}

TEST_F(CmdTraceTest, RunLengthCheck) {
    Start(1, "[CHECK_LINE_LENGTH]\nENABLE=ON\nMAX_ERRORS=2\n");
    std::vector<uint8_t> w(40, 0);  // composition 0: line art
    w[10] = 0x01;
    w[11] = 0x2C;
    TraceSetWindow(w);
    const uint8_t data[] = {0x7F, 0x01, 0x00, 0x7F, 0x01, 0x00, 0x40, 0x00};
    TraceImageData(data, 8, 8, -1);
    EXPECT_EQ(Count("line no 2 has width = 64"), 1u);
    EXPECT_FALSE(LastDumpFile().empty());
    EXPECT_EQ(Count("  Width of first line:    128"), 1u);

    // Five wrong lines after a good one: two named, five counted.
    ResetLineCheck();
    EXPECT_EQ(Count("Line length checking started"), 1u);
    std::vector<uint8_t> five = {0x10, 0x00};
    for (int i = 0; i < 5; ++i) five.insert(five.end(), {0x08, 0x00});
    TraceImageData(five, 12, 12, -1);
    EXPECT_EQ(Count("has width = 8"), 2u);
    EXPECT_EQ(Count("  No of errors in buffer: 5"), 1u);
}

TEST_F(CmdTraceTest, NothingWhileInactive) {
    Start(0, "[LOG]\nSRB_BEFORE=ON\n");  // level 0 and no GLOBAL_ENABLE: off
    EXPECT_FALSE(IsActive());
    uint8_t status = 1, sense[28] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3A};
    ScsiCommand cmd;
    BuildTestUnitReady(cmd);
    auto srb = Block(cmd, &status, sense, nullptr);
    TraceSrbBefore(srb);
    TraceSrbAfter(srb);
    TraceLine("x %d", 1);
    TraceAscAscq(0x3A, 0);
    EXPECT_TRUE(Log().empty());
}

}  // namespace
