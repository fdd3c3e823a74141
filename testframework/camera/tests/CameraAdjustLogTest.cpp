// CameraAdjust.csv and the camera adjustment results record.
#include "camera/CameraAdjustLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "qln_test_root.h"
#include "results/ResultsCameraAdjustment.h"

namespace {
namespace fs = std::filesystem;

// Binary mode keeps line ends as they were written, so the tests compare exact bytes. A file that
// cannot be opened reads as an empty string.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CameraAdjustLog, HeaderAndRowsOfAThreeCameraScanner)
{
    plat::testing::TempRoot root;
    // The prefix is joined to the file name without a separator, giving "run7_CameraAdjust.csv"
    // inside the temporary root.
    const std::string prefix = (fs::path(root.path()) / "run7_").string();
    CsvLogFile log;
    OpenCameraAdjustLog(&log, prefix, 3);
    ASSERT_NE(log.m_pFile, nullptr);
    EXPECT_EQ(log.m_sPath, prefix + "CameraAdjust.csv");
    const uint32_t start = log.m_dwStartTicks;
    CameraAdjustLogRowStart(&log, start + 1234);
    // The centres come to -0.5, -0.25 and 0, the widths to 10.005, 11.005 and 12.005. The file is
    // expected to show them with two decimals.
    for (int cam = 0; cam < 3; ++cam)
        CameraAdjustLogCamera(&log, 10.005 + cam, 0.25 * cam - 0.5);
    // The second row gets one camera of three and is expected to stay short, without padding.
    CameraAdjustLogRowStart(&log, start + 2000);
    CameraAdjustLogCamera(&log, 1.0, 2.0);
    // Closed before reading, so that buffered text has reached the file.
    CloseCsvLogFile(&log);
    // The line break belongs to the start of a row, so the file ends with "; " and no newline.
    EXPECT_EQ(Read(prefix + "CameraAdjust.csv"),
              "sep=;\n[msec];A width; A center; B width; B center; C width; C center; "
              "\n1234; 10.01; -0.50; 11.01; -0.25; 12.01; 0.00; "
              "\n2000; 1.00; 2.00; ");
}

TEST(CameraAdjustLog, TheElapsedTimeFollowsThe31BitRule)
{
    plat::testing::TempRoot root;
    const std::string prefix = (fs::path(root.path()) / "p").string();
    CsvLogFile log;
    OpenCameraAdjustLog(&log, prefix, 1);
    ASSERT_NE(log.m_pFile, nullptr);
    // The start lies 0x100 ticks before the 32-bit wrap. The second field holds the top bit of
    // that start value and has to be set to match it.
    log.m_dwStartTicks = 0xFFFFFF00u;
    log.m_dwStartTicksHighBit = 0x80000000u;
    CameraAdjustLogRowStart(&log, 0x00000100u);  // the tick count wrapped
    CloseCsvLogFile(&log);
    const std::string text = Read(prefix + "CameraAdjust.csv");
    EXPECT_NE(text.find("\n"), std::string::npos);
    // The flipped top bit gives 0x80000100; less 0xFFFFFF00 this is 0x80000200 in 32 bits, and the
    // mask leaves 0x200. So 512 is expected, the true distance across the wrap.
    const uint32_t expected = ((0x100u ^ 0x80000000u) - 0xFFFFFF00u) & 0x7FFFFFFFu;
    // The leading newline and the trailing "; " tie the match to a whole first column, not to
    // digits elsewhere.
    EXPECT_NE(text.find("\n" + std::to_string(expected) + "; "), std::string::npos) << text;
}

TEST(CameraAdjustLog, AnUnwritableFolderOpensNothingAndRowsWriteNothing)
{
    plat::testing::TempRoot root;
    // A regular file stands where the prefix needs a folder, so no directory can be created below
    // it.
    const fs::path blocker = fs::path(root.path()) / "file";
    std::ofstream(blocker) << "x";
    const std::string prefix = (blocker / "sub" / "p").string();
    CsvLogFile log;
    OpenCameraAdjustLog(&log, prefix, 3);
    EXPECT_EQ(log.m_pFile, nullptr);
    // A log that did not open has to accept rows quietly, and so does the null pointer further
    // down.
    CameraAdjustLogRowStart(&log);
    CameraAdjustLogCamera(&log, 1.0, 2.0);
    EXPECT_FALSE(fs::exists(prefix + "CameraAdjust.csv"));
    EXPECT_EQ(Read(blocker), "x");
    CameraAdjustLogRowStart(nullptr);
    CameraAdjustLogCamera(nullptr, 1.0, 2.0);
}

// A camera without a measurement starts as exceeded with a deviation of 1e9, while the Passed
// flags start as true. Code that fills the record relies on both.
TEST(ResultsCameraAdjustment, DefaultsAndReset)
{
    CResultsCameraAdjustment r;
    EXPECT_EQ(r.m_iResult, 0);
    EXPECT_EQ(r.m_iCameraCount, 0);
    EXPECT_EQ(r.m_dSpare[0], -1e9);
    EXPECT_EQ(r.m_dSpare[1], -1e9);
    EXPECT_FALSE(r.m_bCameraTestingRequested);
    for (int i = 0; i < CResultsCameraAdjustment::kCameras; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(r.m_bWidthExceeded[i]);
        EXPECT_EQ(r.m_dWidthDeviation[i], 1e9);
        EXPECT_TRUE(r.m_bCenterExceeded[i]);
        EXPECT_EQ(r.m_dCenterDeviation[i], 1e9);
        EXPECT_TRUE(r.m_bTiltExceeded[i]);
        EXPECT_EQ(r.m_dTilt[i], 1e9);
        EXPECT_FALSE(r.m_bOapAlignmentDone[i]);
        EXPECT_FALSE(r.m_bOapAlignmentFailed[i]);
        EXPECT_EQ(r.m_iOapStatus[i], 0);
        EXPECT_EQ(r.m_iEndState[i], -1);
        EXPECT_EQ(r.m_dOvershoot[i], -1.0);
        EXPECT_EQ(r.m_dUndershoot[i], -1.0);
        EXPECT_EQ(r.m_dForwardAfterRun[i], -1e9);
        EXPECT_EQ(r.m_dReverseAfterRun[i], -1e9);
        EXPECT_EQ(r.m_iForwardResponse_msec[i], -1);
        EXPECT_EQ(r.m_iReverseResponse_msec[i], -1);
        EXPECT_EQ(r.m_dStartValue[i], -1e9);
        EXPECT_EQ(r.m_dEndValue[i], -1e9);
        EXPECT_TRUE(r.m_bOvershootPassed[i]);
        EXPECT_TRUE(r.m_bUndershootPassed[i]);
        EXPECT_TRUE(r.m_bForwardAfterRunPassed[i]);
        EXPECT_TRUE(r.m_bReverseAfterRunPassed[i]);
        EXPECT_TRUE(r.m_bForwardResponsePassed[i]);
        EXPECT_TRUE(r.m_bReverseResponsePassed[i]);
        EXPECT_TRUE(r.m_bEndValuePassed[i]);
    }
    r.m_iResult = 17;
    r.m_iCameraCount = 3;
    r.m_dWidthDeviation[2] = 0.5;
    r.m_bEndValuePassed[7] = false;
    // Reset is expected to clear the result code and to leave the camera count and the per-camera
    // values checked here as they were set.
    r.Reset();
    EXPECT_EQ(r.m_iResult, 0);
    EXPECT_EQ(r.m_iCameraCount, 3);
    EXPECT_EQ(r.m_dWidthDeviation[2], 0.5);
    EXPECT_FALSE(r.m_bEndValuePassed[7]);
}

}  // namespace
