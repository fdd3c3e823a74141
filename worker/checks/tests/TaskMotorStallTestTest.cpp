// The motor stall test over the scripted stand-in library, with a paper
// transport that the test plays on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScannerChecksRig.h"
#include "Sharedstate/RunFlags.h"
#include "checks/TaskMotorStallTest.h"

namespace checktest {
namespace {

using namespace qln::worker;

// Runs the motor stall task against a simulated paper transport and compares the returned code
// with the result lines, the log and the commands the scanner recorded. A test describes the
// transport in m_transport, then calls Run, which fills in the task and executes it; the checks
// read the outcome afterwards. Positions and speeds are counted at 1200 units to the inch. Task,
// scanner and transport last for a whole test, so a test that runs the task again resets the
// transport first and clears the recorded commands.
class MotorStallTest : public ScannerCheckTest {
protected:
    void SetUp() override
    {
        ScannerCheckTest::SetUp();
        PlayTransport();
    }
    // Sets the limits again on each call, because m_task keeps its values between runs. The task's
    // own speed limit, m_dMaxInchPerSecond, is not touched here, so a test can set it beforehand.
    // The test speed of 20 ips appears as 20 * 1200 = 24000 in the speeds sent.
    int Run(double lengthInch, int timeoutSec = 10, double speedLimit = 16.0)
    {
        Prepare(m_task, "MotorStallTest");
        m_task.m_dTestLengthInch = lengthInch;
        m_task.m_iPaperMoveTimeoutSec = timeoutSec;
        m_task.m_dTestMoveSpeedIps = 20;
        m_task.m_dPositionDiffLimitInch = 0.05;
        m_task.m_dMeasuredSpeedLimitIps = speedLimit;
        return m_task.DoTask();
    }
    // The OBJECT POSITION functions sent, in order.
    std::vector<int> Moves() const
    {
        std::vector<int> functions;
        for (const qlntest::Command& c : m_scanner.Of("objpos"))
            functions.push_back(c.a);
        return functions;
    }
    CTaskMotorStallTest m_task{nullptr};
};

TEST_F(MotorStallTest, JudgesPositionSpeedAndTimeOfTheMoves)
{
    struct Case {
        const char* what;
        int32_t stopShort;
        uint64_t moveMs;
        uint64_t lag;
        bool neverStops;
        int timeoutSec;
        double speedLimit;
        // A position or speed failure (1242) wins over the time-out (1243): the slow move outlasts
        // its 2 seconds too, yet gives 1242. Only a move with good position and speed that never
        // stops gives 1243.
        int error;
        const char* speedLine;
    };
    // The position limit is 0.05 inch * 1200 = 60 units, so stopping 60 short passes and 61 fails.
    // The speed limit is inclusive as well: 16.00 passes and 15.98 fails.
    const std::vector<Case> cases = {
        {"60 units short", 60, 500, 0, false, 10, 16, 0, "47.60 >= 16.00: OK"},
        {"61 units short", 61, 500, 0, false, 10, 16, Code(1242), "47.80 >= 16.00: OK"},
        {"12 inches in 1000 ms", 0, 1000, 0, false, 10, 16, 0, "16.00 >= 16.00: OK"},
        {"12 inches in 1001 ms", 0, 1001, 1, false, 10, 16, Code(1242), "15.98 < 16.00: FAILED"},
        {"still moving at the target after the time-out", 0, 1000, 0, true, 2, 1, Code(1243), "4.36 >= 1.00: OK"},
        {"still moving, slow", 0, 20000, 0, false, 2, 16, Code(1242), "0.65 < 16.00: FAILED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_transport = {};
        // The sheet runs out at the test length.
        m_transport.sheetLength = 12 * 1200;
        m_transport.stopShort = c.stopShort;
        m_transport.moveMs = c.moveMs;
        m_transport.lagOnFirstMovingRead = c.lag;
        m_transport.neverStops = c.neverStops;
        m_scanner.commands.clear();
        EXPECT_EQ(Run(12.0, c.timeoutSec, c.speedLimit), c.error) << c.what;
        EXPECT_EQ(Result("MotorStallTest", "MeasuredSpeed_ips"), c.speedLine);
        // The length is given, so no measuring unload takes place and the measured length stays at
        // -1.
        EXPECT_EQ(Result("MotorStallTest", "MeasuredLength_inch"), "-1");
        EXPECT_EQ(Result("MotorStallTest", "TestedLength_inch"), c.error == 0 ? "12" : "-1");
        // Forward runs the sheet out, back positions it; a failed forward move
        // skips the move back. The speed is set back and the sheet loaded.
        const std::vector<int> moves = Moves();
        // Guards the indexing below; being fatal, it also ends the remaining cases. A passing run
        // sends 1, 1, 0, 2, 1 and a failing one 1, 1, 0, 1.
        ASSERT_GE(moves.size(), 4u);
        EXPECT_EQ(moves[2], 0);
        EXPECT_EQ(moves.back(), 1);
        EXPECT_EQ(moves.size(), c.error == 0 ? 5u : 4u);
        EXPECT_EQ(SpeedsSent(), (std::vector<int32_t>{24000, 0}));
    }
}

TEST_F(MotorStallTest, ATargetWithinThreeInchesFailsBeforeMoving)
{
    // 2.99 inches are 3588 units, just under the 3600 of three inches. Only loads (function 1) are
    // sent, yet the speed is still set back.
    EXPECT_EQ(Run(2.99), Code(1244));
    EXPECT_EQ(Moves(), (std::vector<int>{1, 1, 1}));
    EXPECT_TRUE(Logged("CTaskMotorStallTest distance to move is too short: 0 -> 3588"));
    EXPECT_EQ(SpeedsSent(), (std::vector<int32_t>{24000, 0}));
}

TEST_F(MotorStallTest, WithoutATestLengthTheMeasuredEndIsTheTarget)
{
    // 30 * 1200 = 36000 units, the end position the log must show. With length 0 the task takes
    // this measured end as its target, so both result lines read 30.
    m_transport.sheetLength = 30 * 1200;
    EXPECT_EQ(Run(0.0), 0);
    EXPECT_EQ(Result("MotorStallTest", "MeasuredLength_inch"), "30");
    EXPECT_EQ(Result("MotorStallTest", "TestedLength_inch"), "30");
    EXPECT_TRUE(Logged("CTaskMotorStallTest end position: 36000, 30.00 inch"));
    // Load, measuring unload, load, forward, back, load.
    EXPECT_EQ(Moves(), (std::vector<int>{1, 0, 1, 0, 2, 1}));
}

TEST_F(MotorStallTest, AnotherStateAfterTheMeasuringUnloadFails)
{
    // The status left by the measuring unload decides: 30h ends the test with 1244, while 32h lets
    // it go on.
    m_transport.runOutStatus = 0x30;
    EXPECT_EQ(Run(0.0), Code(1244));
    EXPECT_TRUE(Logged("CTaskMotorStallTest original state: 30h"));
    m_transport = {};
    m_transport.runOutStatus = 0x32;
    m_scanner.commands.clear();
    EXPECT_EQ(Run(0.0), 0);
}

TEST_F(MotorStallTest, AStatusAnswerOfAnotherLengthGives19200)
{
    m_transport.sheetLength = 12 * 1200;
    m_transport.statusLength = 5;
    // This code is compared as it is, without Code(): 0x4B00 is 19200.
    EXPECT_EQ(Run(12.0), 0x4B00);
    EXPECT_TRUE(Logged("CTaskMotorStallTest wrong number of bytes received 5 / 6"));
    // No move was started; the speed is set back.
    EXPECT_EQ(Moves(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(SpeedsSent(), (std::vector<int32_t>{24000, 0}));
}

TEST_F(MotorStallTest, ExtendedThicknessFailsBeforeAndAfterTheMoves)
{
    m_transport.extendedThickness = true;
    EXPECT_EQ(Run(12.0), Code(1244));
    EXPECT_TRUE(Moves().empty());
    ASSERT_EQ(Notices().size(), 1u);
    EXPECT_EQ(Notices()[0], "Externded thickness must be disabled for this test to run correctly.");
    EXPECT_TRUE(Logged("CTaskMotorStallTest: Failed because extended thickness was enabled"));

    // Switched on while the sheet moves back: the check after the moves.
    m_transport = {};
    m_transport.sheetLength = 12 * 1200;
    m_transport.extendedThicknessAtMove = 1;
    m_scanner.commands.clear();
    // Notices pile up across runs, so they are cleared for the count below to cover the second run
    // only.
    Notices().clear();
    EXPECT_EQ(Run(12.0), Code(1244));
    EXPECT_EQ(Notices().size(), 1u);
    // The full sequence of moves is still sent; the late check changes the result, not the moves.
    EXPECT_EQ(Moves(), (std::vector<int>{1, 1, 0, 2, 1}));
    EXPECT_EQ(SpeedsSent(), (std::vector<int32_t>{24000, 0}));
}

TEST_F(MotorStallTest, TheTaskSpeedLimitIsSetBackAfterTheTest)
{
    m_transport.sheetLength = 12 * 1200;
    m_task.m_dMaxInchPerSecond = 8;
    // The four bytes are a big-endian speed: 0x00004B00 = 19200, or 16 ips. It must come back as
    // the last speed sent, after the task's own 8 * 1200 = 9600.
    m_scanner.buffers[11] = {0, 0, 0x4B, 0x00};
    EXPECT_EQ(Run(12.0), 0);
    // The base sets 8 ips, the test 20, the test back to 8, the base what it read.
    EXPECT_EQ(SpeedsSent(), (std::vector<int32_t>{9600, 24000, 9600, 19200}));
}

TEST_F(MotorStallTest, ACancelEndsTheWatchedMove)
{
    m_transport.sheetLength = 12 * 1200;
    m_transport.moveMs = 5000;
    int polls = 0;
    // Copied before the handler is replaced and captured by value; calling m_scanner.onStatusRead
    // from the new handler would make it call itself without end.
    const auto play = m_scanner.onStatusRead;
    m_scanner.onStatusRead = [&, play] {
        play();
        // Reads are counted only while the sheet moves, and the equality requests the cancel once,
        // at the fifth such read.
        if (m_transport.moving && ++polls == 5)
            CCancel::RequestCancel();
    };
    EXPECT_EQ(Run(12.0), Code(120));
    // The speed is set back and the sheet loaded again.
    EXPECT_EQ(SpeedsSent(), (std::vector<int32_t>{24000, 0}));
    EXPECT_EQ(Moves().back(), 1);
}

}  // namespace
}  // namespace checktest
