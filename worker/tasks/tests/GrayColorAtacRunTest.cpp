// The ATAC calibration task and the launchers of the gray and colour tasks
// through the worker's runner against the network scanner emulator: the lid
// closed, open before the test and opened during it; the tasks that need the
// sheet's bar code refused without it.
#include <algorithm>
#include <string>
#include <vector>

#include "ProgramRunFixture.h"
#include "errors/ErrorTables.h"
#include "tasks/TaskCalibrateATAC.h"
#include "tasks/TaskCalibrationColor.h"
#include "tasks/TaskGrayMatching.h"

namespace qln::worker {
namespace {

using testing::RunOutcome;

constexpr char kAtacSection[] =
    "[CalibrateATAC]\nSheet=none\nRun_Count=1\nRun_Pause_Between_Sec=1\nLimit_Up=150\nLimit_Down=150\n"
    "FactoryLimits=0\n";

bool Holds(const std::vector<QlnResult>& errors, int entry) {
  return std::find(errors.begin(), errors.end(), ToQlnResult(entry)) != errors.end();
}

class GrayColorAtacRunTest : public testing::ProgramRunTest {
 protected:
  GrayColorAtacRunTest() : ProgramRunTest("GrayColorRun") {}
  void Configure(qlnemu::ScannerSettings& s) override { s.atac.pollsUntilDone = 3; }
};

TEST_F(GrayColorAtacRunTest, ATACPassesWithTheLidClosedAndWritesItsLines) {
  const RunOutcome outcome = RunProgram("TaskCalibrateATAC=1\n", kAtacSection);
  EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0})) << outcome.resultIni;
  const std::string section = Section(outcome.resultIni, "CalibrateATAC");
  EXPECT_NE(section.find("ATAC_Limit_Up              = 150\r\n"), std::string::npos) << section;
  EXPECT_NE(section.find("ATAC_Calibration_Result    = Succeeded\r\n"), std::string::npos) << section;
  std::size_t ups = 0;
  for (std::size_t at = section.find("ATAC_Calibration_Up        = "); at != std::string::npos;
       at = section.find("ATAC_Calibration_Up        = ", at + 1))
    ++ups;
  EXPECT_EQ(ups, 11u);
  EXPECT_NE(section.find("ATAC_Calibration_Up        = 120\r\nATAC_Calibration_Up        = 121\r\n"),
            std::string::npos);
}

TEST_F(GrayColorAtacRunTest, AnOpenLidFailsBeforeTheTest) {
  m_emulator->SetLidOpen(0, true);
  const RunOutcome outcome = RunProgram("TaskCalibrateATAC=1\n", kAtacSection);
  EXPECT_TRUE(Holds(outcome.errors, 1048)) << outcome.resultIni;
  EXPECT_NE(Section(outcome.resultIni, "CalibrateATAC").find("ATAC_Calibration_Result    = Failed"),
            std::string::npos);
}

class LidOpenedDuringTheTest : public GrayColorAtacRunTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    s.atac.pollsUntilDone = 5;
    s.atac.lidOpensAtPoll = 2;
  }
};

TEST_F(LidOpenedDuringTheTest, GivesTheLidError) {
  const RunOutcome outcome = RunProgram("TaskCalibrateATAC=1\n", kAtacSection);
  EXPECT_TRUE(Holds(outcome.errors, 1048)) << outcome.resultIni;
}

TEST_F(GrayColorAtacRunTest, CalibrateGrayNeedsTheBarCode) {
  {
    // The launchers are linked in with their classes.
    CTaskGrayMatching gray(&m_s);
    CTaskCalibrateOrSetColor colour(&m_s);
  }
  const RunOutcome outcome = RunProgram("TaskCalibrateGray=1\n",
                                  "[CalibrateGray]\nSheet=none\nLightFactorCount=7\nLightFactor0=1\nLightFactor1=1\n"
                                  "LightFactor2=1\nLightFactor3=1\nLightFactor4=1\nLightFactor5=1\nLightFactor6=1\n");
  EXPECT_TRUE(Holds(outcome.errors, 1060));
}

TEST_F(GrayColorAtacRunTest, CalibrateOrSetColorNeedsTheBarCode) {
  m_emulator->SetSheetInserted(0, true);
  const RunOutcome outcome = RunProgram("TaskCalibrateOrSetColor=1\n", "[CalibrateOrSetColor]\nSheet=none\nUseCameraBoardID=1\n"
                                                      "CAM_*_300=1,0,0,0,1,0,0,0,1\n");
  EXPECT_TRUE(Holds(outcome.errors, 1196)) << (outcome.errors.empty() ? 0u : outcome.errors[0]) << outcome.resultIni;
}

}  // namespace
}  // namespace qln::worker
