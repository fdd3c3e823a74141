#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline/calc/calculation.h"
#include "pipral_test_support.h"
#include "recording_unit.h"
#include "two_stage_chain.h"

using pipral::CImPar;
using pipral::CLineMask;
using pipral::testing::CapturedLog;
using pipral::testing::CFakeScannerData;
using pipral::testing::MakeImPar;

namespace {
// Copies its input line to the output, or holds lines back when asked.
class CCopyStage : public CCalculation {
public:
    explicit CCopyStage(CLog* log) : CCalculation(log) { m_Type = 3; }
    std::string StateLabel() override { return "CCopyStage:"; }
    void IndividualInit(bool) override {}
    int IndividualSetupForScan(CLineMask*) override {
        ChooseUsualVariant();
        return 0;
    }
    int IndividualQuickSetupForScan() override { return 0; }
    void Notify(int) override {}
    void IndividualSetBitModes() override {}
    bool IndividualProcessor(unsigned char* data, bool, bool& produce) override { return CallVariant(data, produce); }
    bool ProcessNormal_8(unsigned char* data, bool& produce) override {
        ++normal8;
        if (holdBack) {
            produce = false;
            return false;
        }
        if (data && m_pBufOut && m_pBufOut->lNrUsed > 0)
            std::memcpy(m_pBufOut->pData, data, static_cast<size_t>(m_pBufOut->lNrUsed));
        return false;
    }
    bool ProcessSSE2_8(unsigned char* data, bool& produce) override {
        ++sse8;
        return ProcessNormal_8(data, produce);
    }
    bool holdBack = false;
    int normal8 = 0, sse8 = 0;
};

// Asks to be called once more for every line (two output lines a line) and
// keeps the `again` flag of every call.
class CTwiceStage : public CCopyStage {
public:
    using CCopyStage::CCopyStage;
    bool IndividualProcessor(unsigned char* data, bool again, bool& produce) override {
        calls.push_back(again);
        CallVariant(data, produce);
        return calls.size() % 2 == 1;
    }
    std::vector<bool> calls;
};

// Makes its output line `grow` pixels longer (shorter when negative) and
// asks to move the line on with `size`, keeping the answer.
class CMovingStage : public CCopyStage {
public:
    using CCalculation::eOutLine;
    CMovingStage(CLog* log, eOutLine size, int grow) : CCopyStage(log), m_Size(size), m_Grow(grow) {}
    int IndividualSetupForScan(CLineMask* mask) override {
        m_ImParsOutput.ChangesPixelsPerCamera(0, m_Grow);
        return CCopyStage::IndividualSetupForScan(mask);
    }
    bool ProcessNormal_8(unsigned char*, bool&) override {
        moved.push_back(MoveLineOn(m_Size));
        return false;
    }
    std::vector<bool> moved;

private:
    eOutLine m_Size;
    int m_Grow;
};

// Lends the memory of the buffers it hands out when asked with their capacity.
class CLendingUnit : public CUnit {
public:
    CLendingUnit() : CUnit(nullptr) {}
    bool ExchangeReadBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity) override {
        if (capacity != buffer->lBufferSize) return false;
        unsigned char* const lent = buffer->pData;
        buffer->pData = block;
        block = lent;
        return true;
    }
};
// Records no more of a line than its buffer holds.
class CLendingSink : public CRecordingUnit {
public:
    using CRecordingUnit::CRecordingUnit;
    tBuffer* AllocateWriteBuffer() override { return m_pOut = CRecordingUnit::AllocateWriteBuffer(); }
    bool ExchangeWriteBlock(tBuffer* buffer, unsigned char*& block, int32_t capacity) override {
        return lending.ExchangeReadBlock(buffer, block, capacity);
    }
    void Process(tBuffer* in) override {
        const int32_t used = m_pOut->lNrUsed, size = m_pOut->lBufferSize;  // packed record: by value
        if (used > size) m_pOut->lNrUsed = size;
        CRecordingUnit::Process(in);
    }
    CLendingUnit lending;

private:
    tBuffer* m_pOut = nullptr;
};

// A stage class that names no label.
class CNamelessStage : public CCopyStage {
public:
    using CCopyStage::CCopyStage;
    std::string StateLabel() override { return CCalculation::StateLabel(); }
};
}  // namespace

TEST(PipralCalculation, LinesPassAndTheVariantIsChosenPerScan) {
    CFakeScannerData data(100);
    CCopyStage stage(&g_PipralLog);
    CRecordingUnit sink(300);
    stage.SetNext(&sink);
    stage.Init(&data, false, false, false, 2, false, eRegular);
    EXPECT_EQ(int{stage.OwnBuffer().lBufferSize}, 300);
    CImPar p = MakeImPar(10, 3, false);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    tBuffer* in = stage.AllocateWriteBuffer();
    for (int k = 0; k < 30; ++k)
        in->pData[k] = static_cast<unsigned char>(k);
    in->lNrUsed = 30;
    stage.Process(nullptr);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].data.size(), 30u);
    EXPECT_EQ(sink.lines[0].data[29], 29);
    EXPECT_EQ(stage.sse8, 1);  // SSE4.1 mode runs the SSE2 variant
}

TEST(PipralCalculation, TheCallForTheSameLineAgainHasAgainSet) {
    CFakeScannerData data(100);
    CTwiceStage stage(&g_PipralLog);
    CRecordingUnit sink(300);
    stage.SetNext(&sink);
    stage.Init(&data, false, false, false, 1, false, eRegular);
    CImPar p = MakeImPar(10, 1, false);
    ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
    for (int line = 0; line < 2; ++line) {
        tBuffer* in = stage.AllocateWriteBuffer();
        std::memset(in->pData, line + 1, 10);
        in->lNrUsed = 10;
        stage.Process(nullptr);
    }
    EXPECT_EQ(stage.calls, (std::vector<bool>{false, true, false, true}));
    ASSERT_EQ(sink.lines.size(), 4u);
    EXPECT_EQ(sink.lines[1].data, std::vector<unsigned char>(10, 1));
    EXPECT_EQ(sink.lines[3].data, std::vector<unsigned char>(10, 2));
}

TEST(PipralCalculation, EmptyBuffersForwardOnlyCodesAndTheEnd) {
    CFakeScannerData data(100);
    CCopyStage stage(&g_PipralLog);
    CRecordingUnit sink(300);
    stage.SetNext(&sink);
    stage.Init(&data, false, false, false, 1, false, eRegular);
    CImPar p = MakeImPar(10, 1, false);
    stage.SetupForScan(p, nullptr);
    tBuffer* in = stage.AllocateWriteBuffer();
    in->ReturnVal = 0;
    in->ErrVal = 0;
    stage.Process(nullptr);
    EXPECT_TRUE(sink.lines.empty());
    EXPECT_EQ(sink.allocations, 0);
    in = stage.AllocateWriteBuffer();
    in->ReturnVal = 2;
    in->ErrVal = 0x0401;
    stage.Process(nullptr);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].returnVal, 2);
    EXPECT_EQ(sink.lines[0].errVal, 0x0401);
    EXPECT_TRUE(sink.lines[0].data.empty());
    // A held-back last line still carries the end to the successor.
    stage.holdBack = true;
    in = stage.AllocateWriteBuffer();
    in->ReturnVal = in->ErrVal = 0;
    in->lNrUsed = 10;
    in->bLastBuffer = true;
    stage.Process(nullptr);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_TRUE(sink.lines[1].last);
}

TEST(PipralCalculation, SetupChecksTheLineLengthUnlessZeroMemory) {
    CapturedLog log(1);
    CFakeScannerData data(10);
    CCopyStage stage(&g_PipralLog);
    stage.Init(&data, false, false, false, 1, false, eRegular);
    CImPar tooLong = MakeImPar(11, 3, false);
    EXPECT_THROW(stage.SetupForScan(tooLong, nullptr), CPipralError);
    EXPECT_EQ(log.Count("Too many bytes requested per line in scan (more than allocated)"), 1u);
    EXPECT_EQ(log.Count("Calculation : m_Buffer.lBufferSize: 30"), 1u);
    CCopyStage zero(&g_PipralLog);
    zero.Init(&data, false, false, false, 1, false, eZero);
    EXPECT_TRUE(zero.OwnBuffer().pData == nullptr);
    EXPECT_EQ(zero.SetupForScan(tooLong, nullptr), 0);
    CCopyStage light(&g_PipralLog);
    light.Init(&data, false, true, false, 1, false, eLight);
    EXPECT_EQ(int{light.OwnBuffer().lBufferSize}, 6 * 10 * 1 / 2 + 1 * 3024);
    CCopyStage bad(&g_PipralLog);
    EXPECT_THROW(bad.Init(&data, false, false, false, 1, false, 7), CPipralError);
}

TEST(PipralCalculation, ScannerDataFailureAtInitIsAPipelineError) {
    // A scanner data set without modes cannot size the light layout; its
    // report reaches the stage's caller as the pipeline's error.
    CapturedLog log(1);
    pipral::CScannerData empty;
    CCopyStage stage(&g_PipralLog);
    EXPECT_THROW(stage.Init(&empty, false, false, false, 1, false, eLight), CPipralError);
    EXPECT_GE(log.Count("Error in software scanner Message:"), 1u);
}

TEST(PipralCalculation, OddEvenListIsKeptRoundedAndForwarded) {
    CCopyStage stage(&g_PipralLog);
    CCopyStage next(&g_PipralLog);
    stage.SetNext(&next);
    unsigned char list[13];
    for (int i = 0; i < 13; ++i)
        list[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(stage.SetOddEvenPixels(1, list, 13), 0);
    ASSERT_EQ(stage.OddEvenPixels().size(), 16u);
    EXPECT_EQ(stage.OddEvenPixels()[12], 13);
    EXPECT_EQ(stage.OddEvenPixels()[13], 0);
    EXPECT_EQ(next.OddEvenPixels().size(), 16u);
}

TEST(PipralCalculation, NoDataResultAndLabels) {
    CapturedLog log(3);
    CCopyStage stage(&g_PipralLog);
    tBuffer b{};
    b.bLastBuffer = true;
    b.ErrVal = kErrValEndOfData;
    stage.CheckNoData(&b);
    EXPECT_EQ(int{b.ReturnVal}, 57349);
    EXPECT_EQ(int{b.ErrVal}, 0);
    EXPECT_EQ(log.Count("The scanner has not delivered data at all"), 1u);
    stage.LogState();
    EXPECT_EQ(log.Count("CCopyStage:\n"), 1u);
    CNamelessStage nameless(&g_PipralLog);
    EXPECT_THROW(nameless.LogState(), CPipralError);
    EXPECT_EQ(log.Count("Message:Unknown calculation"), 1u);
    bool produce = true;
    CCalculation& base = stage;
    EXPECT_THROW(base.CCalculation::ProcessNormal_16(nullptr, produce), CPipralError);
    EXPECT_EQ(log.Count("File:Calculation Message:CCalculation::ProcessNormal_16 in abstract class"), 1u);
}

TEST(PipralCalculation, TheLineMovesOnWhereTheOutputLineHasItsSizeAndFitsTheBlock) {
    // 10-byte lines in blocks of `capacity` bytes; the output `grow` bytes longer.
    using eOutLine = CMovingStage::eOutLine;
    struct Case {
        eOutLine size;
        int grow, capacity;
        bool moved;
    } cases[] = {
        {eOutLine::eSame, 0, 16, true},      {eOutLine::eSame, 3, 16, false},     {eOutLine::eSame, -3, 16, false},
        {eOutLine::eShorter, -3, 16, true},  {eOutLine::eShorter, 0, 16, true},   {eOutLine::eShorter, 3, 16, false},
        {eOutLine::eLonger, 3, 13, true},    {eOutLine::eLonger, 0, 10, true},    {eOutLine::eLonger, 3, 12, false},
        {eOutLine::eLonger, -3, 16, false},
    };
    CFakeScannerData data(100);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.size)) + " " + std::to_string(c.grow) + " " +
                     std::to_string(c.capacity));
        RawBuffer raw(static_cast<size_t>(c.capacity));
        raw.Fill(1, 10);
        CLendingUnit owner;
        CLendingSink sink(c.capacity);
        {
            CMovingStage stage(&g_PipralLog, c.size, c.grow);
            stage.SetNext(&sink);
            stage.SetInputOwner(&owner);
            stage.Init(&data, false, false, false, 0, false, eRegular);
            CImPar p = MakeImPar(10, 1, false);
            ASSERT_EQ(stage.SetupForScan(p, nullptr), 0);
            stage.Process(&raw.buffer);
            EXPECT_EQ(stage.moved, std::vector<bool>{c.moved});
            ASSERT_EQ(sink.lines.size(), 1u);
            // moved: the sink's buffer brought the input's memory, the input
            // buffer went on with the stage's own block
            EXPECT_EQ(raw.buffer.pData != raw.memory.data(), c.moved);
            if (c.moved) {
                const auto& line = sink.lines[0].data;
                ASSERT_EQ(line.size(), static_cast<size_t>(10 + c.grow));
                EXPECT_TRUE(std::equal(line.begin(), line.begin() + std::min(10, 10 + c.grow), raw.memory.begin()));
            }
            raw.buffer.pData = raw.memory.data();  // the stage's own block goes with it
        }
    }
}
