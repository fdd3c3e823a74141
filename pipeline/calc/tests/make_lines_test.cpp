/*
 * Feeds raw buffers straight into the line-cutting stage and checks each line a recording sink
 * receives: its bytes, codes, rewind count and last flag. The fixture links stage and sink and
 * keeps the order Init, padding, SetupForScan, after which the raw and output line lengths are
 * fixed. Process runs on the test's own thread, so lines can be checked as soon as it returns and
 * errors arrive as CPipralError. The stage carries state from one buffer to the next, such as
 * leftover bytes, lines still to remove and the count of empty buffers, so the order of the
 * buffers matters. The speed log is tested on its own at the end.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "pipeline/base/host.h"
#include "pipeline/calc/make_lines.h"
#include "pipral_test_support.h"
#include "recording_unit.h"
#include "two_stage_chain.h"

using pipral::CImPar;
using pipral::eLeft;
using pipral::ePadding0;
using pipral::eRight;
using pipral::testing::CapturedLog;
using pipral::testing::CFakeScannerData;
using pipral::testing::IniFile;
using pipral::testing::MakeImPar;

namespace {
struct MakeLinesFixture {
    // is16Bit has to agree with the depth in params. The minimum and alignment values are in
    // bytes, and 0 for both means no padding on that side.
    explicit MakeLinesFixture(CImPar params, bool is16Bit = false, int leftMin = 0, int leftAlign = 0,
                              int rightMin = 0, int rightAlign = 0)
        : data(1000), stage(&g_PipralLog), sink(4000) {
        stage.SetNext(&sink);
        // The three depth flags get the same value because Init throws on a mix such as true,
        // true, false.
        stage.Init(&data, is16Bit, is16Bit, is16Bit, 1, false, eRegular);
        // Padding goes between Init and SetupForScan, since the set-up derives the raw line length
        // from it.
        stage.SetMinimumPadding(ePadding0, eLeft, leftMin);
        stage.SetPaddingAlignment(ePadding0, eLeft, leftAlign);
        stage.SetMinimumPadding(ePadding0, eRight, rightMin);
        stage.SetPaddingAlignment(ePadding0, eRight, rightAlign);
        EXPECT_EQ(stage.SetupForScan(params, nullptr), 0);
    }
    // Bytes per raw line including padding, while O() is the length passed on. With 10 pixels and
    // 6 bytes of padding they are 16 and 10.
    int I() const { return stage.InputParameters().bytesPerLine; }
    int O() const { return stage.OutputParameters().bytesPerLine; }
    CFakeScannerData data;
    CCalcMakeLines stage;
    CRecordingUnit sink;
};
}  // namespace

TEST(PipralMakeLines, CutsWholeLinesAndTheLastCarriesTheCodes) {
    MakeLinesFixture f(MakeImPar(10, 3, false));
    ASSERT_EQ(f.I(), 30);
    RawBuffer raw(200);
    raw.Fill(3, 30);
    raw.buffer.ReturnVal = 2;
    raw.buffer.ErrVal = 0x8001;
    f.stage.Process(&raw.buffer);
    ASSERT_EQ(f.sink.lines.size(), 3u);
    for (int l = 0; l < 3; ++l) {
        ASSERT_EQ(f.sink.lines[l].data.size(), 30u);
        EXPECT_EQ(f.sink.lines[l].data[0], l * 16);
        EXPECT_EQ(f.sink.lines[l].data[29], (l * 16 + 29) & 0xFF);
        EXPECT_EQ(f.sink.lines[l].returnVal, l == 2 ? 2 : 0);
        EXPECT_EQ(f.sink.lines[l].errVal, l == 2 ? 0x8001 : 0);
        EXPECT_FALSE(f.sink.lines[l].last);
        EXPECT_GT(f.sink.lines[l].start, 0);
    }
    EXPECT_EQ(f.sink.submits, 3);
    EXPECT_EQ(f.stage.NrLines(), 3);
    EXPECT_EQ(f.stage.ByteCount(), 90);
}

TEST(PipralMakeLines, HalfLineFollowedByAnotherBufferIsAnError) {
    CapturedLog log(1);
    MakeLinesFixture f(MakeImPar(10, 1, false));
    RawBuffer raw(100);
    raw.Fill(3, 10);
    // Fill sets the used length itself, so the override has to follow it. 25 bytes give two whole
    // lines and leave 5 bytes over.
    raw.buffer.lNrUsed = 25;  // 2.5 lines
    f.stage.Process(&raw.buffer);
    EXPECT_EQ(f.sink.lines.size(), 2u);
    // The odd length is only logged and remembered at this point, with buffers counted from 1.
    // Whether it is an error depends on what the next buffer holds.
    EXPECT_EQ(f.stage.FirstWrongSizeBuffer(), 1);
    EXPECT_EQ(log.Count("Buffer should always contain a whole number of lines"), 1u);
    raw.Fill(2, 10);
    try {
        // More data after the 5 leftover bytes means a line was split between buffers. The stage
        // throws rather than join the parts.
        f.stage.Process(&raw.buffer);
        FAIL();
    } catch (const CPipralError& e) {
        EXPECT_STREQ(e.what(), "(m_NrRemainingBytes) > 0 && (i==0): not expected");
    }
    // No partial line was passed on.
    EXPECT_EQ(f.sink.lines.size(), 2u);
}

TEST(PipralMakeLines, WrongSizeLastDataBufferIsIgnoredAtTheEnd) {
    CapturedLog log(1);
    MakeLinesFixture f(MakeImPar(10, 1, false));
    RawBuffer raw(100);
    raw.Fill(3, 10);
    raw.buffer.lNrUsed = 25;
    f.stage.Process(&raw.buffer);
    RawBuffer end(10);
    end.buffer.bLastBuffer = true;
    // The same 5 leftover bytes as in the test above, but now an empty last buffer follows. They
    // are dropped with a log message, and the end goes on as a line without data that has the last
    // flag.
    f.stage.Process(&end.buffer);
    ASSERT_EQ(f.sink.lines.size(), 3u);
    EXPECT_TRUE(f.sink.lines[2].last);
    EXPECT_TRUE(f.sink.lines[2].data.empty());
    EXPECT_EQ(log.Count("  Will be fixed in future (HS 14474)"), 1u);
}

TEST(PipralMakeLines, LastBufferThatLeavesBytesOverIsAnError) {
    MakeLinesFixture f(MakeImPar(10, 1, false));
    RawBuffer raw(100);
    raw.Fill(3, 10);
    raw.buffer.lNrUsed = 25;
    raw.buffer.bLastBuffer = true;
    // Here the odd length and the last flag sit in one buffer, and that is refused, unlike an odd
    // buffer followed by an empty last one.
    EXPECT_THROW(f.stage.Process(&raw.buffer), CPipralError);
}

TEST(PipralMakeLines, LinesToRemoveAtTheStartOfTheScan) {
    MakeLinesFixture f(MakeImPar(10, 1, false, 50));
    unsigned char record[16] = {};
    const int32_t remove = 2;
    // The count is a 4-byte integer in host byte order at offset 5 of the record. That offset is
    // not aligned for an int, so it is copied in bytewise.
    std::memcpy(record + 5, &remove, sizeof remove);
    f.stage.SetScanStartInfo(record);
    EXPECT_EQ(f.stage.OutputParameters().height, 48);
    RawBuffer raw(10);
    for (int l = 0; l < 4; ++l) {
        raw.Fill(1, 10, l);
        f.stage.Process(&raw.buffer);
    }
    ASSERT_EQ(f.sink.lines.size(), 2u);
    EXPECT_EQ(f.sink.lines[0].data[0], 2 * 16);
    // Removed lines are taken off the byte count again: 40 bytes went in and 20 count.
    EXPECT_EQ(f.stage.ByteCount(), 40 - 2 * 10);
    EXPECT_EQ(f.stage.LinesToRemove(), 0);
}

TEST(PipralMakeLines, LeftPaddingKeepsTheLastBytesOfEachLine) {
    // 10 pixels, left minimum padding 4, alignment 8: 14 -> 16 bytes per raw line.
    MakeLinesFixture f(MakeImPar(10, 1, false), false, 4, 8);
    ASSERT_EQ(f.I(), 16);
    ASSERT_EQ(f.O(), 10);
    RawBuffer raw(64);
    raw.Fill(2, 16);
    // These four bytes lie inside the 6 bytes of left padding, so they change the marker but no
    // image byte.
    raw.memory[0] = 0x12;
    raw.memory[1] = 0x34;
    raw.memory[2] = 0x56;
    raw.memory[3] = 0x78;
    f.stage.Process(&raw.buffer);
    ASSERT_EQ(f.sink.lines.size(), 2u);
    EXPECT_EQ(f.sink.lines[0].data[0], 6);
    EXPECT_EQ(f.sink.lines[1].data[0], 16 + 6);
    EXPECT_EQ(f.sink.lines[1].data[9], 16 + 15);
    // The marker word, read with the first byte most significant.
    int32_t marker;
    // This copy reads host byte order, so the marker must already have been converted on its way
    // to the sink. On a little-endian machine the raw bytes would read as 0x78563412.
    std::memcpy(&marker, f.sink.lines[0].marker, 4);
    EXPECT_EQ(marker, 0x12345678);
    EXPECT_EQ(ReadBigEndian32(raw.memory.data(), 0), 0x12345678);
}

TEST(PipralMakeLines, RightPaddingOnlyKeepsTheFirstBytes) {
    MakeLinesFixture f(MakeImPar(10, 1, false), false, 0, 0, 4, 8);
    ASSERT_EQ(f.I(), 16);
    RawBuffer raw(64);
    raw.Fill(2, 16);
    f.stage.Process(&raw.buffer);
    ASSERT_EQ(f.sink.lines.size(), 2u);
    EXPECT_EQ(f.sink.lines[1].data[0], 16);
    // With padding on the right the image is raw bytes 0 to 9, and bytes 10 to 15 are dropped.
    EXPECT_EQ(f.sink.lines[1].data[9], 16 + 9);
}

TEST(PipralMakeLines, InversionOfEightAndSixteenBitsWithoutWrapping) {
    // The setting must exist before a fixture is built, as its stage picks up INVERT from there.
    IniFile ini("[PROCESSOR]\nINVERT=1\n");
    {
        MakeLinesFixture f(MakeImPar(4, 1, false));
        ASSERT_TRUE(f.stage.Inverts());
        RawBuffer raw(4);
        const unsigned char bytes[4] = {0, 1, 200, 255};
        std::memcpy(raw.memory.data(), bytes, 4);
        raw.buffer.lNrUsed = 4;
        f.stage.Process(&raw.buffer);
        ASSERT_EQ(f.sink.lines.size(), 1u);
        EXPECT_EQ(f.sink.lines[0].data, (std::vector<unsigned char>{255, 254, 55, 0}));
    }
    {
        MakeLinesFixture f(MakeImPar(4, 1, true), true);
        RawBuffer raw(8);
        // Sixteen-bit samples are inverted against 65280, which is 255 * 256, and not against
        // 65535: 1000 becomes 64280. Anything above 65280 would go below zero, so 65535 gives 0.
        const uint16_t values[4] = {0, 65280, 1000, 65535};
        std::memcpy(raw.memory.data(), values, 8);
        raw.buffer.lNrUsed = 8;
        f.stage.Process(&raw.buffer);
        ASSERT_EQ(f.sink.lines.size(), 1u);
        uint16_t out[4];
        std::memcpy(out, f.sink.lines[0].data.data(), 8);
        EXPECT_EQ(out[0], 65280);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 64280);
        EXPECT_EQ(out[3], 0);  // clamped instead of wrapping to 65281
    }
}

TEST(PipralMakeLines, RewindAndSubModeGoWithTheNextLine) {
    CapturedLog log(1);
    MakeLinesFixture f(MakeImPar(10, 1, false));
    RawBuffer raw(40);
    raw.Fill(3, 10);
    raw.buffer.NrLineDelayLinesRewind = 2;
    raw.buffer.UsedExposuresPerLine = 3;
    f.stage.Process(&raw.buffer);
    ASSERT_EQ(f.sink.lines.size(), 3u);
    // Rewind and exposures go with the first line of the buffer, so the next stage knows them
    // before it handles the repeated lines. Return and error codes go with the last line instead.
    EXPECT_EQ(f.sink.lines[0].rewind, 2);
    EXPECT_EQ(f.sink.lines[0].exposures, 3);
    EXPECT_EQ(f.sink.lines[1].rewind, 0);
    EXPECT_EQ(f.sink.lines[1].exposures, -1);
    // Lines the scanner sends again are not counted twice.
    EXPECT_EQ(f.stage.NrLines(), 1);
}

namespace {
// A global, because the log callback is a plain function pointer that cannot carry state of its
// own.
int g_callbacks = 0;
int CountCallback(int, const char* text) {
    // Other messages can arrive through the same callback, so only the text for 200 buffers is
    // counted.
    if (std::strstr(text, "SW-scanner has not received image data in the last 200 buffers"))
        ++g_callbacks;
    return 0;
}
}  // namespace

TEST(PipralMakeLines, EmptyBuffersWarnAfterOneHundredAndTellTheHostEveryTwoHundred) {
    CapturedLog log(1);
    SetPipralLogCallback(&CountCallback, 5);
    g_callbacks = 0;
    MakeLinesFixture f(MakeImPar(10, 1, false));
    RawBuffer empty(10);
    for (int i = 0; i < 100; ++i)
        f.stage.Process(&empty.buffer);
    EXPECT_EQ(log.Count("SW-scanner has not received image data"), 0u);
    // Buffer 101 is the first to warn; the 99 after it bring the run to 200, where the host is
    // told once.
    f.stage.Process(&empty.buffer);
    EXPECT_EQ(log.Count("SW-scanner has not received image data in the last 101 buffers"), 1u);
    for (int i = 0; i < 99; ++i)
        f.stage.Process(&empty.buffer);
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_TRUE(f.sink.lines.empty());
    // Data resets the counter.
    RawBuffer line(10);
    line.Fill(1, 10);
    f.stage.Process(&line.buffer);
    EXPECT_EQ(f.stage.EmptyBufferCount(), 0);
    // The callback is not tied to the fixture, so it is removed here to keep later tests from
    // calling it.
    SetPipralLogCallback(nullptr, 0);
}

TEST(PipralMakeLines, MustBeFirstAndKeepsItsBitDepth) {
    MakeLinesFixture f(MakeImPar(10, 1, false));
    try {
        // A null buffer is what a stage gets when it is not at the head of its processor, and it
        // has to be refused before it is read.
        f.stage.Process(nullptr);
        FAIL();
    } catch (const CPipralError& e) {
        EXPECT_STREQ(e.what(), "CalcMakeLines must be the first in a processor");
    }
    CFakeScannerData data(10);
    CCalcMakeLines other(&g_PipralLog);
    EXPECT_THROW(other.Init(&data, true, true, false, 1, false, eRegular), CPipralError);
}

TEST(PipralSpeedLog, FirstAddOnlyStartsTheClock) {
    IniFile ini("[EXTRAS]\nLOG_PERFORMANCE=1\n");
    CSpeedLog speed;
    speed.Start("eML");
    EXPECT_EQ(speed.State(), 1);
    std::string text;
    // The first Add has no earlier one to measure from, so it moves the state from 1 to 2 and
    // gives no text. The second can report an average.
    EXPECT_FALSE(speed.Add(1000, text));
    EXPECT_EQ(speed.State(), 2);
    EXPECT_TRUE(speed.Add(1000, text));
    // Searching backwards from position 0 can match only at the start, so this is a prefix check
    // that leaves the measured speed open.
    EXPECT_EQ(text.rfind("  Current avg speed in eML : ", 0), 0u);
    CSpeedLog off;
    {
        IniFile none("[EXTRAS]\nLOG_PERFORMANCE=0\n");
        // Start runs while the setting is 0. Add is called after that ini file has gone and must
        // still report nothing, so the choice is kept from Start.
        off.Start("eMB");
    }
    EXPECT_FALSE(off.Add(10, text));
}
