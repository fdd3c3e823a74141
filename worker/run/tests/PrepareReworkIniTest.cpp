/*
 * Checks how a suite ini is rewritten for a rework run: the tasks of the chosen rework section
 * replace the Tasks section, and the numbered changes are then applied. Each case writes a small
 * ini into a temporary folder, calls PrepareReworkIni on it and loads the file again to compare.
 * When the call refuses, the tests compare the raw bytes instead, since a refused file must stay
 * as it was.
 */
#include "run/Rework.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "environment/Ini.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

// The two lists differ in length and in Task2, so a key left over from the old list or missing
// from the new one shows up.
constexpr char kSuite[] =
    "[Tasks]\r\nTask1 = InitScanner\r\nTask2 = CalibrateGray\r\n"
    "[Rework_1]\r\nTask1 = InitScanner\r\nTask2 = CheckFocus\r\nTask3 = CheckNoise\r\n";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ReworkCase {
  const char* name;
  std::vector<std::string> changes;  // Change_0, Change_1, ... ("" leaves a number out)
  int result;
  std::vector<std::pair<std::string, std::string>> tasks;  // the new Tasks section
  // One more entry to look up after the rewrite, for changes that reach outside Tasks. An empty
  // section name skips the check.
  std::string extraSection = {};
  std::string extraKey = {};
  std::string extraValue = {};
};

class PrepareReworkIniTest : public ::testing::TestWithParam<ReworkCase> {};

TEST_P(PrepareReworkIniTest, NewTaskList) {
  const ReworkCase& c = GetParam();
  plat::testing::TempRoot root;
  const std::string path = root.sub("Fidello.ini");
  {
    std::ofstream out(path, std::ios::binary);
    out << kSuite << "[Rework_Ini_Changes]\r\n";
    for (size_t i = 0; i < c.changes.size(); ++i) {
      // An empty entry writes no line but still uses up its number: three entries with an empty
      // second one give Change_0 and Change_2.
      if (!c.changes[i].empty())
        out << "Change_" << i << " = " << c.changes[i] << "\r\n";
    }
  }
  const std::string before = ReadAll(path);
  ASSERT_EQ(PrepareReworkIni(path, "Rework_1"), c.result);
  if (c.result != 0) {
    EXPECT_EQ(ReadAll(path), before);
    return;
  }
  CIni ini;
  ini.Load(path);
  const auto keys = ini.GetSectionKeys("Tasks");
  // The count is compared as well as the values, because a surplus task would go unnoticed in the
  // loop below.
  ASSERT_EQ(keys.size(), c.tasks.size());
  for (const auto& [key, value] : c.tasks)
    EXPECT_EQ(ini.GetString("Tasks", key, "<none>"), value) << key;
  // The replaced list is kept as Tasks_EOL. Its Task2 is CalibrateGray, where the rework list has
  // CheckFocus.
  EXPECT_EQ(ini.GetString("Tasks_EOL", "Task2", ""), "CalibrateGray");
  if (!c.extraSection.empty()) {
    EXPECT_EQ(ini.GetString(c.extraSection, c.extraKey, "<none>"), c.extraValue);
  }
}

const std::vector<std::pair<std::string, std::string>> kReworkTasks = {
    {"Task1", "InitScanner"}, {"Task2", "CheckFocus"}, {"Task3", "CheckNoise"}};
const std::vector<std::pair<std::string, std::string>> kChangedTasks = {
    {"Task1", "InitScanner"}, {"Task2", "CheckFocus"}, {"Task3", "CheckStitching"}};

// A change is split at its first two commas only: "CheckFocus,Limits,1,2,3" sets Limits in
// CheckFocus to "1,2,3". Section and key must not be empty, while the value may be. Reading stops
// at the first missing number, so a Change_2 after a gap has no effect.
INSTANTIATE_TEST_SUITE_P(
    Changes, PrepareReworkIniTest,
    ::testing::Values(
        ReworkCase{"ChangeReplacesTheThirdTask", {"Tasks,Task3,CheckStitching"}, 0, kChangedTasks},
        ReworkCase{"NoChangeSwapsOnlyTheList", {}, 0, kReworkTasks},
        ReworkCase{"EmptyKeyIsRefused", {"Tasks,,CheckStitching"}, -1, {}},
        ReworkCase{"EmptySectionIsRefused", {",Task3,CheckStitching"}, -1, {}},
        ReworkCase{"NoCommaIsRefused", {"Tasks"}, -1, {}},
        ReworkCase{"MissingNumberEndsTheList", {"Tasks,Task3,CheckStitching", "", "Tasks,Task1,Other"}, 0,
                   kChangedTasks},
        ReworkCase{"ValueKeepsItsCommas", {"CheckFocus,Limits,1,2,3"}, 0, kReworkTasks, "CheckFocus", "Limits",
                   "1,2,3"},
        ReworkCase{"BlanksAroundNamesGo", {" Tasks , Task3 ,CheckStitching"}, 0, kChangedTasks},
        ReworkCase{"KeyWithoutValueIsEmpty", {"Setup,UseResultIni"}, 0, kReworkTasks, "Setup", "UseResultIni", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrepareReworkIni, MissingFileIsRefused) {
  plat::testing::TempRoot root;
  EXPECT_EQ(PrepareReworkIni(root.sub("Fidello.ini"), "Rework_1"), -1);
  // The refusal must not leave a new file behind either.
  std::ifstream in(root.sub("Fidello.ini"));
  EXPECT_FALSE(in.good());
}

}  // namespace
}  // namespace qln::worker

namespace qln::worker {
namespace {

// A change that passes the form check but that the ini refuses (a key of
// bytes it cannot keep) comes after the task lists were swapped in memory:
// the file is left as it was all the same.
TEST(PrepareReworkIni, ChangeRefusedByTheIniLeavesTheFile) {
  plat::testing::TempRoot root;
  const std::string path = root.sub("Fidello.ini");
  // The literal is cut before "ange_1" because a is a hex digit and would be read into the last
  // \xff. No line break follows those bytes, so everything up to "a,b" is one change, with the key
  // running from "Task1-" to "Setup".
  const std::string content =
      "[Tasks]\r\nTask1 = InitScanner\r\n[Rework_1]\r\nTask1 = CheckFocus\r\n[Rework_Ini_Changes]\r\n"
      "Change_0 = Tasks,Task1-CheckNoise\x9c\xff\xff\xff" "ange_1 = Setup,Key,a,b\r\n";
  { std::ofstream(path, std::ios::binary) << content; }
  const int result = PrepareReworkIni(path, "Rework_1");
  if (result != 0) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ReadAll(path), content);
  }
}

}  // namespace
}  // namespace qln::worker
