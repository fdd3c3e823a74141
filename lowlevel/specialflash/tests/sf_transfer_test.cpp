// Chunked transfers, erases and the write-state poll against the network
// scanner emulator, at each interface level, and the faults a scripted
// scanner makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "emulator/scanner_emulator.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "sf_test_support.h"

using namespace qln::lowlevel::sf;

namespace {

// Start brings up an emulator with one scanner at the wanted level, connects to its command port
// and puts the transfer under test on that connection. The tests then drive the transfer and
// compare its results with the commands the emulator logged. The flash file lies under m_root,
// which outlives a single emulator, so a second Start in the same test finds the data of the
// first.
class SFTransfer : public ::testing::TestWithParam<int> {
protected:
    void Start(int level, int writeState = -1) {
        qlnemu::EmulatorSettings settings;
        settings.discovery = false;
        settings.scanners[0].serial = "SFTEST000001";
        settings.scanners[0].specialFlashFile = m_root.sub("flash.bin");
        settings.scanners[0].specialFlashLevel = level;
        settings.scanners[0].specialFlashWriteState = writeState;
        m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
        ASSERT_EQ(m_emulator->Start(), 0);
        m_scanner = std::make_unique<sftest::EmulatorScanner>(m_emulator->CommandPort(0));
        m_transfer = std::make_unique<CSpecialFlashTransfer>(*m_scanner, level);
    }
    // The connection goes before the emulator it talks to. The null check covers a test that ends
    // without an emulator.
    void TearDown() override {
        m_scanner.reset();
        if (m_emulator)
            m_emulator->Stop();
    }
    // (buffer id, offset, length, first data byte) of the buffer commands.
    struct Cmd {
        uint8_t op, id;
        uint32_t offset, length;
    };
    std::vector<Cmd> BufferCommands() const {
        std::vector<Cmd> out;
        // Decodes READ BUFFER (0x3C) and WRITE BUFFER (0x3B): byte 2 of the CDB is the buffer id,
        // bytes 3 to 5 the offset and bytes 6 to 8 the length, both big-endian. A length of 0x8000
        // arrives as 00 80 00.
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && (e.opcode() == 0x3B || e.opcode() == 0x3C))
                out.push_back({e.opcode(), e.cdb[2], uint32_t{e.cdb[3]} << 16 | uint32_t{e.cdb[4]} << 8 | e.cdb[5],
                               uint32_t{e.cdb[6]} << 16 | uint32_t{e.cdb[7]} << 8 | e.cdb[8]});
        return out;
    }

    plat::testing::TempRoot m_root;
    std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
    std::unique_ptr<sftest::EmulatorScanner> m_scanner;
    std::unique_ptr<CSpecialFlashTransfer> m_transfer;
};

TEST_P(SFTransfer, AreaOf0x10001BytesMovesInThreeChunks) {
    const int level = GetParam();
    Start(level);
    // Two full chunks of 0x8000 bytes and a tail of one byte, so an off-by-one in the split would
    // show.
    std::vector<uint8_t> data(0x10001);
    // The pattern repeats every 256 bytes, so both full chunks hold the same bytes. Comparing the
    // data alone would not notice them swapped; the offsets collected below do.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    m_emulator->ClearCommandLog();
    ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(5, data.data(), static_cast<int>(data.size()), true), 0);
    int64_t size = 0;
    ASSERT_EQ(m_transfer->ReadCurrentlyStoredSizeSpecialFlash(5, size), 0);
    EXPECT_EQ(size, 0x10001);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(m_transfer->ReadSpecialFlash(5, back.data(), static_cast<int>(back.size())), 0);
    EXPECT_EQ(back, data);

    std::vector<std::pair<uint32_t, uint32_t>> written, read;
    // Level 0 reads through the staging buffer, the other levels from a buffer of the area's own,
    // numbered from kDirectReadBuffer: here plus 5 for area 5.
    const uint8_t readId = level == 0 ? kStagingBuffer : static_cast<uint8_t>(kDirectReadBuffer + 5);
    for (const Cmd& c : BufferCommands()) {
        // Filtering on the buffer id keeps control commands and size queries out of the chunk
        // lists.
        if (c.op == 0x3B && c.id == kStagingBuffer)
            written.emplace_back(c.offset, c.length);
        if (c.op == 0x3C && c.id == readId)
            read.emplace_back(c.offset, c.length);
    }
    const std::vector<std::pair<uint32_t, uint32_t>> chunks = {{0, 0x8000}, {0x8000, 0x8000}, {0x10000, 1}};
    EXPECT_EQ(written, chunks);
    EXPECT_EQ(read, chunks);
    // The data survive a restart of the emulator (its special flash is a file).
    m_scanner.reset();
    // The first emulator has to stop before Start opens the same flash file again.
    m_emulator->Stop();
    Start(level);
    // Without the zeroing, the bytes of the first read would still be there and could satisfy the
    // comparison.
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(m_transfer->ReadSpecialFlash(5, back.data(), static_cast<int>(back.size())), 0);
    EXPECT_EQ(back, data);
}

TEST_P(SFTransfer, EraseOfAListAndOfOneArea) {
    const int level = GetParam();
    Start(level);
    const std::vector<uint8_t> data(100, 1);
    // Area 1 is written too but not selected, to show that the list erase leaves its neighbours
    // alone.
    for (const int area : {0, 1, 2})
        ASSERT_EQ(m_transfer->WriteSpecialFlashWithRetry(area, data.data(), 100, true), 0);
    std::array<uint8_t, kAreaCount> selection{};
    CSpecialFlashTransfer::FillAreaSelection(selection, 0);
    selection[0] = selection[2] = 1;
    m_emulator->ClearCommandLog();
    ASSERT_EQ(m_transfer->ActuallyEraseListOfSpecialFlash(selection), 0);
    const auto cmds = BufferCommands();
    // Guards the cmds[0] and cmds.back() accesses that follow.
    ASSERT_FALSE(cmds.empty());
    // The list command takes one byte for the command, one for the count and one per area: areas 0
    // and 2 give 2 + 2 = 4.
    EXPECT_EQ(cmds[0].length, 4u);
    // At level 2 the erase ends with a read of the write state; at the other levels the control
    // buffer is the last one used.
    EXPECT_EQ(cmds.back().id, level == 2 ? kWriteStateBuffer : kControlBuffer);
    int64_t size = -1;
    for (const int area : {0, 2}) {
        ASSERT_EQ(m_transfer->ReadCurrentlyStoredSizeSpecialFlash(area, size), 0);
        EXPECT_EQ(size, 0);
    }
    ASSERT_EQ(m_transfer->ReadCurrentlyStoredSizeSpecialFlash(1, size), 0);
    EXPECT_EQ(size, 100);
    ASSERT_EQ(m_transfer->ActuallyEraseSpecialFlash(1), 0);
    ASSERT_EQ(m_transfer->ReadCurrentlyStoredSizeSpecialFlash(1, size), 0);
    EXPECT_EQ(size, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, SFTransfer, ::testing::Values(0, 1, 2));

// The TEST_F cases share the fixture but carry no parameter, so they name their level themselves;
// GetParam would abort here.
TEST_F(SFTransfer, WriteStateThatStaysRunningTimesOutAfter301Polls) {
    // Installed before Start, so the wait runs on manual time and the elapsed time can be compared
    // exactly.
    plat::ScopedManualClock clock;
    Start(kLevelDirectAsync, 0);
    m_emulator->ClearCommandLog();
    const uint64_t before = clock.clock().NowMs();
    EXPECT_EQ(m_transfer->WaitForSFWritesToFinish(60), kSFError);
    size_t polls = 0;
    for (const Cmd& c : BufferCommands())
        polls += c.id == kWriteStateBuffer;
    // One poll at once and one after each of the 300 waits of 200 ms: 300 * 200 = 60000 ms, the 60
    // seconds asked for.
    EXPECT_EQ(polls, 301u);
    EXPECT_EQ(clock.clock().NowMs() - before, 300u * 200u);
}

TEST_F(SFTransfer, WriteStateFailedIsAnError) {
    Start(kLevelDirect, 2);
    EXPECT_EQ(m_transfer->WaitForSFWritesToFinish(60), kSFError);
    const std::vector<uint8_t> data(10, 1);
    EXPECT_EQ(m_transfer->WriteSpecialFlashTryOnce(1, data.data(), 10, true), kSFError);
}

TEST_F(SFTransfer, ChunkLongerThanTheLargestIsRefused) {
    Start(0);
    // One byte over the 0x8000 limit. The buffer really has that size, so a missing check would
    // fail the test without touching foreign memory.
    std::vector<uint8_t> buffer(0x8001);
    EXPECT_EQ(m_transfer->ReadSpecialFlashChunk(buffer.data(), 0, 0x8001, kStagingBuffer), kSFError);
    EXPECT_EQ(m_transfer->WriteSpecialFlashChunk(buffer.data(), 0, 0x8001), kSFError);
}

// A scanner that answers from a script: what the emulator cannot do.
class ScriptedScanner final : public ISFScanner {
public:
    // One text per logged call, in order: "R id offset length" or "W id offset", with the data
    // bytes in braces for the control buffer. "W 160 0 {5} {1}" is a control write of the bytes 5
    // and 1.
    std::vector<std::string> calls;
    int failReadOf = -1;  // buffer id whose reads fail
    int failResult = -1003;
    int asc = 0;
    // Applies to the staging buffer only; -1 matches no offset.
    int failWriteAtOffset = -1;
    int failControl = 0;  // result of every write to the control buffer
    int ReadBuffer(uint8_t id, int offset, void* data, int length) override {
        // The write state is done at the first poll, so no test with this scanner waits. Other
        // reads leave the caller's data as it was.
        if (id == kWriteStateBuffer && length >= 1)
            static_cast<uint8_t*>(data)[0] = kWriteStateDone;
        calls.push_back("R " + std::to_string(id) + " " + std::to_string(offset) + " " + std::to_string(length));
        return id == failReadOf ? failResult : 0;
    }
    int WriteBuffer(uint8_t id, int offset, const void* data, int length) override {
        const auto* p = static_cast<const uint8_t*>(data);
        std::string text = "W " + std::to_string(id) + " " + std::to_string(offset);
        // Only control writes show their bytes; staging data would put thousands of values into a
        // line.
        if (id == kControlBuffer)
            for (int i = 0; i < length; ++i)
                text += " {" + std::to_string(p[i]) + "}";
        calls.push_back(text);
        if (id == kControlBuffer)
            return failControl;
        return id == kStagingBuffer && offset == failWriteAtOffset ? 2 : 0;
    }
    // These stubs succeed without an entry in calls, so the expected lists say nothing about them.
    int Read(uint8_t, uint16_t, void*, int, int*) override { return 0; }
    int Send(uint8_t, uint16_t, const void*, int) override { return 0; }
    int InquiryPage(uint8_t, void*, int) override { return 0; }
    int SendDiagnostic(const void*, int) override { return 0; }
    int ReserveUnit() override { return 0; }
    int ReserveIfRequired(bool& now) override {
        // Reports the reservation as newly made, which is why a release is expected at the end of
        // the write sequence.
        now = true;
        calls.push_back("reserve");
        return 0;
    }
    int ReleaseUnit() override {
        calls.push_back("release");
        return 0;
    }
    int GetLastAsc() override { return asc; }
    void SetLastAsc(int a) override { asc = a; }
    bool WaitReady(int) override { return false; }
};

TEST(SFTransferScripted, FailedChunkReadWithoutSenseIsAFailure) {
    ScriptedScanner s;
    s.failReadOf = kDirectReadBuffer + 1;
    s.asc = 0;
    CSpecialFlashTransfer t(s, kLevelDirect);
    std::vector<uint8_t> buffer(10, 0xAB);
    // With no sense code the raw result comes back; with one, as in the second call, the sense
    // code replaces it.
    EXPECT_EQ(t.ReadSpecialFlashChunk(buffer.data(), 0, 10, kDirectReadBuffer + 1), -1003);
    s.asc = 0x2400;
    EXPECT_EQ(t.ReadSpecialFlashChunk(buffer.data(), 0, 10, kDirectReadBuffer + 1), 0x2400);
}

TEST(SFTransferScripted, StagingWriteFailingInTheSecondChunkFreesTheRam) {
    ScriptedScanner s;
    s.failWriteAtOffset = 0x8000;
    s.asc = 0x2600;
    CSpecialFlashTransfer t(s, kLevelStaging);
    std::vector<uint8_t> data(0x9000);
    // Unlike the chunk read above, the write hands back the scanner's raw result 2 although a
    // sense code is set.
    EXPECT_EQ(t.WriteSpecialFlashTryOnce(1, data.data(), static_cast<int>(data.size()), false), 2);
    // 0x9000 bytes are 36864, sent as the offset of the opening control command. The chunks go to
    // 0 and 32768, the second fails, and command 4 still frees the RAM before the release.
    const std::vector<std::string> expected = {"reserve", "W 160 36864 {1}", "W 161 0", "W 161 32768",
                                               "W 160 0 {4}", "release"};
    EXPECT_EQ(s.calls, expected);
    EXPECT_EQ(s.asc, 0x2600);  // the sense of the failure, after the free and the release
}

TEST(SFTransferScripted, EraseCommandsByLevel) {
    for (const int level : {0, 1, 2}) {
        ScriptedScanner s;
        CSpecialFlashTransfer t(s, level);
        std::array<uint8_t, kAreaCount> selection{};
        selection[0] = selection[2] = 1;
        ASSERT_EQ(t.ActuallyEraseListOfSpecialFlash(selection), 0);
        ASSERT_EQ(t.ActuallyEraseSpecialFlash(1), 0);
        // Command byte, count 2, then the areas 0 and 2. Level 2 uses 8 for the list and 7 for a
        // single area, where the other levels use 6 and 5.
        const std::string list = level == 2 ? "W 160 0 {8} {2} {0} {2}" : "W 160 0 {6} {2} {0} {2}";
        const std::string one = level == 2 ? "W 160 0 {7} {1}" : "W 160 0 {5} {1}";
        ASSERT_GE(s.calls.size(), 2u);
        EXPECT_EQ(s.calls[0], list);
        EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), one), 1);
        // Level 2 awaits each asynchronous erase on the write state.
        EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), "R 162 0 1"), level == 2 ? 2 : 0);
    }
}

// The failures of the transfers reach the library trace, each with its own
// line; with the trace level 0 nothing is written.
TEST(SFTransferScripted, FailuresReachTheLibraryTrace) {
    struct Case {
        const char* name;
        // Sets its own fault on the scanner and returns the result of the failing call, so the
        // loop below can treat the cases alike.
        std::function<int(ScriptedScanner&, CSpecialFlashTransfer&)> run;
        std::vector<std::string> lines;
    };
    std::vector<uint8_t> data(0x9000);
    const std::vector<Case> cases = {
        {"submit", [](ScriptedScanner& s, CSpecialFlashTransfer& t) { s.failControl = 2; return t.SubmitSFWrites(); },
         {" Error in SubmitSFWrites"}},
        {"chunk write",
         [&data](ScriptedScanner& s, CSpecialFlashTransfer& t) {
             s.failWriteAtOffset = 0;
             return t.WriteSpecialFlashChunk(data.data(), 0, 16);
         },
         {"scanWriteBuffer 0xA1 (Write data into RAM) failed", " Error in WriteSpecialFlashChunk"}},
        {"chunk read",
         [&data](ScriptedScanner& s, CSpecialFlashTransfer& t) {
             s.failReadOf = kStagingBuffer;
             return t.ReadSpecialFlashChunk(data.data(), 0, 16, kStagingBuffer);
         },
         {"scanReadBuffer 0xA1 (Read data from RAM) failed"}},
        {"prepare read",
         [&data](ScriptedScanner& s, CSpecialFlashTransfer& t) {
             // The staging read begins with a control write, so this fault stops it before a chunk
             // is read.
             s.failControl = 2;
             return t.ReadSpecialFlashTryOnce(1, data.data(), 16);
         },
         {"scanWriteBuffer 0xA0 (Prepare for read & copy Flash->RAM) failed"}},
        {"stored size",
         [](ScriptedScanner& s, CSpecialFlashTransfer& t) {
             s.failReadOf = kControlBuffer;
             int64_t size = 0;
             return t.ReadCurrentlyStoredSizeSpecialFlash(1, size);
         },
         {" Error in ReadCurrentlyStoredSizeSpecialFlash"}},
        {"erase", [](ScriptedScanner& s, CSpecialFlashTransfer& t) { s.failControl = 2; return t.ActuallyEraseSpecialFlash(3); },
         {" Error in ActuallyEraseSpecialFlash, SFDT: 3"}},
        {"erase list",
         [](ScriptedScanner& s, CSpecialFlashTransfer& t) {
             s.failControl = 2;
             std::array<uint8_t, kAreaCount> selection{};
             selection[1] = 1;
             return t.ActuallyEraseListOfSpecialFlash(selection);
         },
         {" Error in ActuallyEraseListOfSpecialFlash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const int traceLevel : {0, 1}) {
            // A fresh capture for each pass keeps the lines of a traced pass out of the untraced
            // one that follows.
            sftest::TraceCapture trace;
            g_iTraceLevel = traceLevel;
            ScriptedScanner s;
            s.asc = 0x2600;
            // The name is a const char*, so it is compared as a std::string; == on the pointers
            // would compare addresses.
            CSpecialFlashTransfer t(s, c.name == std::string("submit") ? kLevelDirect : kLevelStaging);
            // The call has to fail at both trace levels: tracing must not change the result.
            EXPECT_NE(c.run(s, t), 0);
            if (traceLevel == 0) {
                EXPECT_TRUE(trace.Lines().empty());
            }
            for (const std::string& line : c.lines)
                EXPECT_EQ(trace.Has(line), traceLevel == 1) << line;
        }
    }
}

}  // namespace
