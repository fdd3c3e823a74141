// The jig's light level calibration on the scripted stand-in library: a
// continuous scan of one camera whose blocks the test sets; it measures every
// 15th block of the process-wide counter, writes buffers 27, 24 and 25 when
// it finishes, and ends on cancel (120) and after 3000 blocks (1042).
#include <gtest/gtest.h>

#include "JigRig.h"
#include "errors/ErrorTables.h"

namespace jigtest {
namespace {

using namespace qln::checkbench;

class JigLightLevels : public JigRig {
protected:
    void SetUp() override
    {
        JigRig::SetUp();
        SetRanges({{5, 95}});
        Bytes levels(64, 0);
        for (int c = 0; c < 8; ++c)
            for (int k = 0; k < 3; ++k)
                levels[static_cast<size_t>(8 * c + 2 * k + 1)] = 200;
        m_scanner.buffers[24] = levels;
        CCisJigTest::s_LightLevelBlocks = 0;
    }
    void TearDown() override
    {
        CCisJigTest::s_LightLevelBlocks = 0;
        JigRig::TearDown();
    }
    // The blocks the calibration read: stopping the endless scan drains
    // its data with kDrainMaxBlocks reads more.
    int Blocks() const { return m_scanner.imageReads - kDrainMaxBlocks; }
    // A line the noise rule measures (not one flat value), all colours alike.
    void MeasurableLine() { m_scanner.imageAlways = Lines(100, 1, [](int x, int, int) { return 90 + x % 5; }); }
    // A flat line: CIS noise, never measured.
    void NoisyLine() { m_scanner.imageAlways = Lines(100, 1, [](int, int, int) { return 120; }); }
};

TEST_F(JigLightLevels, FinishesOnTheFifteenthBlockAndWritesTheLevelsTableAndPanchromatic)
{
    MeasurableLine();
    EXPECT_EQ(m_jig.CalibrateLightLevels(), 0u);
    // 100 lead blocks, then the 15 of the counter.
    EXPECT_EQ(Blocks(), CCisJigTest::kLightLevelLeadBlocks + 15);
    // Levels once at the start; the finishing measurement sends levels,
    // light table and panchromatic levels, and the loop sends them again.
    EXPECT_EQ(LightWrites(), (std::vector<int>{27, 27, 24, 25, 27, 24, 25}));
    EXPECT_EQ(CCisJigTest::s_LightLevelBlocks.load(), 0);
}

TEST_F(JigLightLevels, TheBlockCounterIsSharedByEveryJigObject)
{
    MeasurableLine();
    CCancel::RequestCancel();
    CCIS_FocusTestJig_Test other;
    other.m_pScanner = &m_s;
    // Cancelled on its first block: the counter stays at 1.
    EXPECT_EQ(other.CalibrateLightLevels(), ToQlnResult(120));
    EXPECT_EQ(CCisJigTest::s_LightLevelBlocks.load(), 1);
    CCancel::Reset();
    m_scanner.imageReads = 0;
    EXPECT_EQ(m_jig.CalibrateLightLevels(), 0u);
    EXPECT_EQ(Blocks(), CCisJigTest::kLightLevelLeadBlocks + 14);
}

TEST_F(JigLightLevels, CancelEndsWith120AndIsLogged)
{
    NoisyLine();
    CCancel::RequestCancel();
    EXPECT_EQ(m_jig.CalibrateLightLevels(), ToQlnResult(120));
    EXPECT_EQ(m_jig.GetResult(), ToQlnResult(120));
    EXPECT_TRUE(LoggedContaining("CalibrateLightLevels: cancelled"));
    // Only the first levels were sent.
    EXPECT_EQ(LightWrites(), (std::vector<int>{27}));
}

TEST_F(JigLightLevels, NoEndAfterThePassLimitIs1042)
{
    NoisyLine();
    EXPECT_EQ(m_jig.CalibrateLightLevels(), ToQlnResult(1042));
    EXPECT_EQ(Blocks(), CCisJigTest::kLightLevelLeadBlocks + CCisJigTest::kMaxLightLevelBlocks);
    EXPECT_TRUE(LoggedContaining("CalibrateLightLevels: no end after blocks = 3000"));
}

TEST_F(JigLightLevels, StepThreadRunsTheCalibration)
{
    MeasurableLine();
    StepThreadBlock block;
    block.test = &m_jig;
    block.busy = true;
    EXPECT_EQ(ThreadLightLevels(&block), 0u);
    EXPECT_FALSE(block.busy.load(std::memory_order_acquire));
    EXPECT_EQ(block.result, 0);
}

}  // namespace
}  // namespace jigtest
