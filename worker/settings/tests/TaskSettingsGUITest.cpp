/*
 * Reads a GUI task section and checks its title, version and program path. A missing TaskName
 * falls back to the section name given to the constructor.
 */
#include "settings/TaskSettingsGUI.h"

#include <gtest/gtest.h>

#include <string>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"

namespace qln::worker {
namespace {

class GuiSettingsTest : public ::testing::Test, protected testing::ProgramFile {};

TEST_F(GuiSettingsTest, TitleVersionAndProgramFile) {
  const struct {
    const char* keys;
    const char* title;
    int32_t version;
  } cases[] = {
      {"", "TaskGUI_Caliper", 1},
      {"TaskName = Caliper\r\n", "Caliper", 1},
      {"Version = 0\r\n", "TaskGUI_Caliper", 0},
      {"Version = 2\r\nTaskName = Gauge\r\n", "Gauge", 2},
      {"Version = 3\r\n", "TaskGUI_Caliper", 3},
  };
  // A missing Version gives 1 but a written 0 stays 0, so zero must not be treated as absent.
  // ProgramFile must equal the path of the loaded file.
  for (const auto& c : cases) {
    Load("TaskGUI_Caliper", c.keys);
    CTaskSettingsGUI s("TaskGUI_Caliper");
    EXPECT_EQ(s.ReadTaskSettings(ini), 0) << c.keys;
    EXPECT_EQ(s.TaskName, c.title) << c.keys;
    EXPECT_EQ(s.Version, c.version) << c.keys;
    EXPECT_EQ(s.ProgramFile, path);
  }
}

}  // namespace
}  // namespace qln::worker
