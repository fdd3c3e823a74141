/*
 * Runs the calibration's preparation step against a scripted scanner and checks its return code,
 * the recorded commands and the state it leaves in the calibration object. The fixture supplies
 * recognisable matrix bytes and keeps the debug switch file from leaking between tests. Most tests
 * change the scripted scanner first and then prepare a new calibration object, because the step
 * reads the scanner while it runs. The last test uses the plain base fixture and also covers the
 * light profile step, which has to give up on a lost connection just as the preparation does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "BasicCalRig.h"

namespace basiccaltest {
namespace {

namespace fs = std::filesystem;
using Calibration = CPCAidedBasicCalibration;

class ScannerPreparationTest : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        m_matrices.resize(54);
        // The bytes run from 0x40 to 0x75 and are never 0, so a 0 in the backup means that it was
        // not filled.
        for (size_t i = 0; i < m_matrices.size(); ++i)
            m_matrices[i] = static_cast<uint8_t>(0x40 + i);
        m_scanner.buffers[4] = m_matrices;
        m_switchFile = Calibration::ProgramFolder() + "PCABC_SaveTiff.txt";
        // A file left behind by an aborted run would switch the debug files on in the first test.
        fs::remove(m_switchFile);
    }
    void TearDown() override
    {
        fs::remove(m_switchFile);
        BasicCalTest::TearDown();
    }
    Bytes m_matrices;
    std::string m_switchFile;
};

TEST_F(ScannerPreparationTest, ColourScannerKeepsItsMatricesAndGetsUnityAndIdentity)
{
    Calibration cal(&m_s, 0);
    // Set beforehand to show that the preparation clears an abort left from an earlier run.
    cal.m_bAbort = true;
    EXPECT_EQ(cal.PrepareScannerForCalibration(), 0);
    EXPECT_FALSE(cal.m_bAbort);
    EXPECT_EQ(Bytes(cal.m_ColorMatrixBackup, cal.m_ColorMatrixBackup + 54), m_matrices);
    // The unity load (253/17), then matrix type 0 as the identity.
    const auto sends = m_scanner.Of("send");
    EXPECT_TRUE(std::any_of(sends.begin(), sends.end(), [](const Command& c) { return c.a == 253 && c.b == 17; }));
    const auto levels = std::find_if(sends.begin(), sends.end(), [](const Command& c) { return c.a == 250; });
    ASSERT_NE(levels, sends.end());
    const auto writes = m_scanner.Of("writebuffer");
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().b, 7);
    EXPECT_EQ(writes.back().offset, 0);
    // Nine little-endian looking pairs where the first byte is the whole part: 1, 0 is 1.0. The
    // ones at 0, 8 and 16 form the diagonal.
    EXPECT_EQ(writes.back().data, (Bytes{1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));
}

TEST_F(ScannerPreparationTest, GrayScannerReturns0AndLeavesItsMatricesAlone)
{
    SetColour(false);
    Calibration cal(&m_s, 0);
    EXPECT_EQ(cal.PrepareScannerForCalibration(), 0);
    EXPECT_EQ(m_scanner.Count("writebuffer"), 0u);
    const auto sends = m_scanner.Of("send");
    EXPECT_FALSE(std::any_of(sends.begin(), sends.end(), [](const Command& c) { return c.a == 253 && c.b == 17; }));
    // Relies on the first matrix byte being 0x40; a backup taken from the gray scanner would show
    // it.
    EXPECT_EQ(cal.m_ColorMatrixBackup[0], 0);
}

TEST_F(ScannerPreparationTest, TheMatrixWriteCodeIsTheResult)
{
    m_scanner.failBuffer[7] = 0x2600;
    Calibration cal(&m_s, 0);
    // Only a failure is asked for, not the code 0x2600 itself.
    EXPECT_NE(cal.PrepareScannerForCalibration(), 0);
}

TEST_F(ScannerPreparationTest, AScannerWithoutPaperStillGetsLevelsAndMatrices)
{
    SetState(4, 0x00);
    m_scanner.testUnitReadyResult = 2;
    m_scanner.lastAsc = 0x3A00;
    Calibration cal(&m_s, 0);
    EXPECT_EQ(cal.PrepareScannerForCalibration(), 0);
    const auto sends = m_scanner.Of("send");
    EXPECT_TRUE(std::any_of(sends.begin(), sends.end(), [](const Command& c) { return c.a == 250; }));
    EXPECT_EQ(Bytes(cal.m_ColorMatrixBackup, cal.m_ColorMatrixBackup + 54), m_matrices);
    EXPECT_FALSE(m_scanner.Of("writebuffer").empty());
}

TEST_F(ScannerPreparationTest, TheSwitchFileTurnsDebugFilesOnForTheNextRunOnly)
{
    // One object goes through both runs, so the flag has to be set anew each time and not merely
    // switched on. The file is empty: its existence counts, not its content.
    Calibration cal(&m_s, 0);
    fs::create_directories(Calibration::ProgramFolder());
    std::ofstream(m_switchFile) << "";
    cal.PrepareScannerForCalibration();
    EXPECT_TRUE(cal.m_bSaveDebugFiles);
    fs::remove(m_switchFile);
    cal.PrepareScannerForCalibration();
    EXPECT_FALSE(cal.m_bSaveDebugFiles);
}

TEST_F(ScannerPreparationTest, TheBuffer13FlagIsKept)
{
    // Bit 0 of the second byte decides alone: 0x03 gives true, 0x02 false.
    for (uint8_t byte : {0x00, 0x01, 0x03, 0x02}) {
        m_scanner.buffers[13] = {0, byte};
        Calibration cal(&m_s, 0);
        cal.PrepareScannerForCalibration();
        EXPECT_EQ(cal.m_bBuffer13Flag, (byte & 1) != 0) << int(byte);
    }
}

}  // namespace
}  // namespace basiccaltest

namespace basiccaltest {
namespace {

// A network scanner whose connection is gone (its status reads fail with a
// socket's error as the ASC): the preparation ends with the library's lost
// connection before it sets levels or matrices, and the light profile step
// ends with it before it computes or sends a profile.
constexpr int kCheckCondition = 2;    // the library's: the sense code through the last ASC
constexpr int kConnectionLost = -1005;  // the library's lost connection

TEST_F(BasicCalTest, AScannerThatIsGoneEndsThePreparationAndTheProfileStepAtTheirPaperWaits)
{
    m_scanner.lastRead[kStatusKey] = {kCheckCondition, {}};
    m_scanner.lastAsc = 10054;
    {
        CPCAidedBasicCalibration cal(&m_s, 0);
        EXPECT_EQ(cal.PrepareScannerForCalibration(), kConnectionLost);
        const auto sends = m_scanner.Of("send");
        EXPECT_FALSE(std::any_of(sends.begin(), sends.end(), [](const Command& c) { return c.a == 250; }))
            << "levels set on a scanner that is gone";
    }
    CPCAidedBasicCalibration cal(&m_s, 0);
    ASSERT_EQ(cal.SetUpBuffers(3), 0);
    // Counted after SetUpBuffers, so the comparison covers only what the profile step itself would
    // write.
    const auto before = m_scanner.Of("writebuffer").size();
    EXPECT_EQ(cal.SaveBuffersAsLightProfiles(), kConnectionLost);
    EXPECT_EQ(m_scanner.Of("writebuffer").size(), before);
    EXPECT_TRUE(LoggedContaining("the scanner is gone"));
}

}  // namespace
}  // namespace basiccaltest
