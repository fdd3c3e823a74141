// The task frame: order of the steps, result lines, progress file, speed
// limit, cancels and exceptions.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "Sharedstate/RunFlags.h"
#include "TaskRig.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTextClient.h"

namespace tasktest {
namespace {

using Steps = std::vector<std::string>;
// SaveResultSpecial is left out here because a cancelled or throwing task ends without it.
// Comparing whole lists also fixes the order of the steps.
const Steps kAllSteps{"PreTask", "DoTaskUnsafe", "PostTask"};
const Steps kSuccessSteps{"PreTask", "DoTaskUnsafe", "PostTask", "SaveResultSpecial"};

// The two helpers mirror each other, so a test can state and check a speed as a plain number
// although the scanner holds it as four bytes.
class DoTaskTest : public TaskTest {
protected:
    // The speed limit of the scanner before the task: buffer 11 in 1/1200 inch.
    void ScannerSpeed(uint32_t units)
    {
        // Highest byte first: 1200 is 0x000004B0 and becomes 00 00 04 B0.
        m_scanner.buffers[11] = {static_cast<uint8_t>(units >> 24), static_cast<uint8_t>(units >> 16),
                                 static_cast<uint8_t>(units >> 8), static_cast<uint8_t>(units)};
    }
    static uint32_t Units(const Command& c)
    {
        // The first byte is widened to unsigned before its shift, because a byte promotes to int
        // and a value from 0x80 up would reach the sign bit. The other shifts fit in an int.
        return static_cast<uint32_t>(c.data[0]) << 24 | c.data[1] << 16 | c.data[2] << 8 | c.data[3];
    }
};

TEST_F(DoTaskTest, SuccessWritesPaddedResultLinesAndProgress)
{
    m_task->m_iRetryCount = 2;
    m_task->work = [this] {
        // The work takes 2500 milliseconds on the test clock, which must come out as 2.5 seconds
        // in the result line and from GetTimeInSeconds.
        m_clock.clock().Advance(2500);
        return 0;
    };
    EXPECT_EQ(m_task->DoTask(), 0);
    EXPECT_EQ(m_task->steps, kSuccessSteps);
    EXPECT_EQ(Result("QlnResult    "), "0");
    EXPECT_EQ(Result("ErrorMessage "), "");
    EXPECT_EQ(Result("RetryCount   "), "2");
    EXPECT_EQ(Result("TimeInSeconds"), "2.5");
    EXPECT_EQ(Result("Special"), "yes");
    EXPECT_DOUBLE_EQ(m_task->GetTimeInSeconds(), 2.5);
    EXPECT_EQ(m_progress.GetTask(), 4);
    EXPECT_EQ(m_progress.GetText("QlnResult", ""), "0");
    EXPECT_TRUE(m_prompt.Asked().empty());
    EXPECT_EQ(m_scanner.Count("textlog"), 1u);
}

TEST_F(DoTaskTest, FailureCodeIsWrittenInHexWithItsTextOnOneLine)
{
    m_task->workResult = Code(851);
    // 851 is 0x353, the low half of the code. The result line carries the code in hex, the
    // progress file the same 32 bits as a signed decimal number, so the two texts differ for a
    // failure.
    EXPECT_EQ(m_task->DoTask(), static_cast<int>(0x84370353u));
    EXPECT_EQ(Result("QlnResult    "), "0x84370353");
    const std::string message = Result("ErrorMessage ");
    EXPECT_EQ(message.find('\n'), std::string::npos);
    EXPECT_NE(message.find("55-851"), std::string::npos) << message;
    EXPECT_NE(message.find("TaskInitializeScanner: Unable to read scanner paper status."), std::string::npos);
    EXPECT_EQ(m_progress.GetText("QlnResult", ""), std::to_string(static_cast<int>(0x84370353u)));
}

TEST_F(DoTaskTest, CancelBeforeTheTaskRunsNoStepAndLeavesQuestionMarks)
{
    CCancel::RequestCancel();
    m_task->m_dMaxInchPerSecond = 3.0;
    EXPECT_EQ(m_task->DoTask(), static_cast<int>(0x80370078u));
    EXPECT_TRUE(m_task->steps.empty());
    EXPECT_EQ(Result("QlnResult    "), "???");
    EXPECT_EQ(Result("ErrorMessage "), "<none>");
    EXPECT_TRUE(m_scanner.Of("send").empty());
    EXPECT_EQ(m_progress.GetTask(), 4);
    EXPECT_EQ(m_progress.GetText("QlnResult", "none"), "none");
}

TEST_F(DoTaskTest, CancelDuringPreTaskEndsCancelledWithoutTheWork)
{
    CResultDbDataStructure record;
    // With a record set, a successful task would go on to SaveResultSpecial and OnTaskEnd, so
    // their absence from the step list shows that the cancel suppresses both.
    m_task->m_ptrResultDb = &record;
    m_task->preTask = [] { CCancel::RequestCancel(); };
    EXPECT_EQ(m_task->DoTask(), Code(120));
    EXPECT_EQ(m_task->steps, (Steps{"PreTask", "PostTask"}));
    EXPECT_EQ(Result("QlnResult    "), "0x80370078");
    EXPECT_EQ(Result("Special"), "<none>");
    EXPECT_EQ(m_progress.GetText("QlnResult", ""), std::to_string(Code(120)));
    // DoTask leaves the flag standing, so a caller can still see the cancel afterwards.
    EXPECT_TRUE(CCancel::m_bIsCancelled);
}

TEST_F(DoTaskTest, CancelledTaskWritesItsLinesButNoSpecialKeysNorRecord)
{
    CResultDbDataStructure record;
    m_task->m_ptrResultDb = &record;
    m_task->workResult = Code(120);
    EXPECT_EQ(m_task->DoTask(), Code(120));
    EXPECT_EQ(m_task->steps, kAllSteps);
    EXPECT_EQ(Result("QlnResult    "), "0x80370078");
    EXPECT_NE(Result("ErrorMessage ").find("User cancelled."), std::string::npos);
    EXPECT_NE(Result("TimeInSeconds"), "<none>");
}

TEST_F(DoTaskTest, RecordIsFilledOnlyWhenSet)
{
    CResultDbDataStructure record;
    m_task->m_ptrResultDb = &record;
    EXPECT_EQ(m_task->DoTask(), 0);
    EXPECT_EQ(m_task->steps, (Steps{"PreTask", "DoTaskUnsafe", "PostTask", "SaveResultSpecial", "OnTaskEnd"}));
}

TEST_F(DoTaskTest, FailingPreTaskWritesLinesWithoutSpecialKeys)
{
    m_task->preResult = Code(860);
    EXPECT_EQ(m_task->DoTask(), Code(860));
    // Unlike a cancel raised inside PreTask, a failing PreTask also skips PostTask, so cleanup
    // placed in PostTask does not run in this case.
    EXPECT_EQ(m_task->steps, (Steps{"PreTask"}));
    EXPECT_EQ(Result("QlnResult    "), "0x8437035c");
    EXPECT_EQ(Result("RetryCount   "), "0");
    EXPECT_EQ(Result("Special"), "<none>");
}

TEST_F(DoTaskTest, PostTaskResultCountsOnlyAfterSuccess)
{
    m_task->postResult = Code(850);
    EXPECT_EQ(m_task->DoTask(), Code(850));
    m_task->steps.clear();
    // postResult is still 850 in this second run, yet 849 comes back: a failure of the work wins
    // over one of PostTask.
    m_task->workResult = Code(849);
    EXPECT_EQ(m_task->DoTask(), Code(849));
}

TEST_F(DoTaskTest, WithoutResultStoreNothingIsWrittenButProgress)
{
    m_task->SetResultStore(false, &m_results);
    m_task->workResult = Code(851);
    EXPECT_EQ(m_task->DoTask(), Code(851));
    EXPECT_FALSE(std::filesystem::exists(m_root.sub("result.ini")));
    EXPECT_EQ(m_progress.GetTask(), 4);
    EXPECT_EQ(m_progress.GetText("QlnResult", ""), std::to_string(Code(851)));
}

TEST_F(DoTaskTest, ExceptionIsRecordedPostTaskRunsSpeedRestoredAndThrownOn)
{
    // The limit of 2.0 inches per second becomes 2.0 * 1200 = 2400 units. The second send must put
    // these 1200 back even though an exception leaves DoTask.
    ScannerSpeed(1200);
    m_task->m_dMaxInchPerSecond = 2.0;
    m_task->work = []() -> int { throw std::runtime_error("broken"); };
    EXPECT_THROW(m_task->DoTask(), std::runtime_error);
    EXPECT_EQ(m_task->steps, kAllSteps);
    EXPECT_EQ(Result("ErrorMessage"), "Exception in DoTaskUnsafe");
    EXPECT_EQ(Result("QlnResult    "), "???");
    const auto sends = Sends(0x80, 11);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(Units(sends[0]), 2400u);
    EXPECT_EQ(Units(sends[1]), 1200u);
    EXPECT_TRUE(Logged("CTaskBase::DoTask. Caught exception."));
}

TEST_F(DoTaskTest, NoSpeedLimitSendsNothing)
{
    // Zero means no limit. Buffer 11 is then not read either, since there is no old speed to
    // restore.
    m_task->m_dMaxInchPerSecond = 0.0;
    EXPECT_EQ(m_task->DoTask(), 0);
    EXPECT_TRUE(Sends(0x80, 11).empty());
    for (const Command& c : m_scanner.Of("readbuffer"))
        EXPECT_NE(c.b, 11);
}

TEST_F(DoTaskTest, SpeedLimitIsAppliedBeforeAndRestoredAfter)
{
    ScannerSpeed(6000);
    m_task->m_dMaxInchPerSecond = 1.5;
    size_t sendsBeforeWork = 0;
    m_task->work = [&] {
        // Counted while the work runs: one send at this point proves that 1.5 * 1200 = 1800
        // arrived before the work and the 6000 went back after it.
        sendsBeforeWork = Sends(0x80, 11).size();
        return 0;
    };
    EXPECT_EQ(m_task->DoTask(), 0);
    EXPECT_EQ(sendsBeforeWork, 1u);
    const auto sends = Sends(0x80, 11);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(Units(sends[0]), 1800u);
    EXPECT_EQ(Units(sends[1]), 6000u);
}

TEST_F(DoTaskTest, FailingSpeedReadEndsBeforeAnyStep)
{
    // The old speed has to be known before it can be replaced and later restored, so a failing
    // read stops the task ahead of PreTask.
    m_scanner.failBuffer[11] = 0x2400;
    m_task->m_dMaxInchPerSecond = 1.5;
    EXPECT_NE(m_task->DoTask(), 0);
    EXPECT_TRUE(m_task->steps.empty());
    EXPECT_EQ(Result("QlnResult    "), "???");
}

TEST_F(DoTaskTest, MissingOriginalEndsWithItsLinesBeforePreTask)
{
    // A missing sheet also stops the task before PreTask, but unlike a failing speed read it fills
    // the result line.
    AlwaysStatus(Status(4, QLN_PS_NOT_PRESENT));
    EXPECT_EQ(m_task->DoTask(), Code(849));
    EXPECT_TRUE(m_task->steps.empty());
    EXPECT_EQ(Result("QlnResult    "), "0x80370351");
    EXPECT_EQ(Result("Special"), "<none>");
}

TEST_F(DoTaskTest, NoOriginalCheckWhenTheTaskNeedsNone)
{
    AlwaysStatus(Status(4, QLN_PS_NOT_PRESENT));
    m_task->m_bCheckOriginal = false;
    EXPECT_EQ(m_task->DoTask(), 0);
    EXPECT_EQ(m_task->steps, kSuccessSteps);
}

TEST_F(DoTaskTest, ManualReloadAsksTheOperatorWithTheTranslatedText)
{
    // The error text library in a program folder of the test's own.
    const std::string program = m_root.sub("program/");
    std::filesystem::create_directories(program);
    std::filesystem::create_symlink(QLN_FAULTLEX_LIBRARY, program + qln::errors::kFaultlexLibraryName);
    SetProgramFolderForTesting(program);
    m_task->m_bRequestManualReload = true;
    const int result = m_task->DoTask();
    // This call stands before the first ASSERT, because a failing ASSERT leaves the function and
    // would skip it.
    SetProgramFolderForTesting("");
    EXPECT_EQ(result, 0);
    const auto asked = m_prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Please reload sheet and click OK when done!");
    EXPECT_EQ(m_task->steps, kSuccessSteps);
}

TEST_F(DoTaskTest, PrepareOriginalReloadsAndWritesLinesOfAFailure)
{
    m_task->m_bForceReload = true;
    EXPECT_EQ(m_task->PrepareOriginal(), 0);
    EXPECT_TRUE(m_prompt.Asked().empty());
    AlwaysStatus(Status(4, QLN_PS_JAMMED));
    // Called on its own, PrepareOriginal writes the result lines of its failure itself, without
    // DoTask.
    EXPECT_EQ(m_task->PrepareOriginal(), Code(850));
    EXPECT_EQ(Result("QlnResult    "), "0x80370352");
    EXPECT_NE(Result("ErrorMessage ").find("Paper jam."), std::string::npos);
    EXPECT_TRUE(m_task->steps.empty());
}

TEST_F(DoTaskTest, RequiredOkMessageOnlyAfterSuccess)
{
    m_task->m_bRequireOkMessage = true;
    m_task->workResult = Code(851);
    // The failing run comes first on the same task, so the single question counted at the end must
    // stem from the successful one.
    m_task->DoTask();
    EXPECT_TRUE(m_prompt.Asked().empty());
    m_task->workResult = 0;
    EXPECT_EQ(m_task->DoTask(), 0);
    const auto asked = m_prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "The calibration / test was successful, no issues were seen. Press OK to exit.");
}

TEST_F(DoTaskTest, HelpMaskAndErrorTextStartEmpty)
{
    // Both values are leftovers of an earlier run. The successful task reports no error, so
    // finding them empty shows that DoTask clears them.
    m_task->SetHelpMaskCameraFailed(1);
    m_task->m_strErrorText = "old";
    EXPECT_EQ(m_task->DoTask(), 0);
    EXPECT_EQ(m_task->GetHelpMask(), 0u);
    EXPECT_TRUE(m_task->m_strErrorText.empty());
}

}  // namespace
}  // namespace tasktest
