// The value-entry tasks over a scripted operator: what they read from the
// program file, what they check, and what reaches the result file and the
// run's result-database record.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Sharedstate/RunFlags.h"
#include "dialogs/TaskGuiDialogs.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/ResultDbDataStructure.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsGUI.h"
#include "tasks/TaskGUI.h"
#include "qln_test_root.h"

#include <fstream>

using namespace qln::worker;
using End = ITaskGuiDialogs::End;

namespace {

// The tasks return result codes, not bare table numbers, so expected errors go through the same
// conversion.
int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Answers the dialogs from the test: first form by a function over the
// definitions, second form by the numbers of each page in turn.
class ScriptedDialogs final : public ITaskGuiDialogs {
 public:
  // Captions and help commands pile up over the dialogs of a test, while labels and the row count
  // describe the latest dialog only.
  End AskDefinitions(const std::string& title, const std::string& help,
                     std::vector<CValueDefinition*>& definitions) override {
    captions.push_back(title);
    helpCommands.push_back(help);
    shownRows = definitions.size();
    labels.clear();
    for (const CValueDefinition* d : definitions) labels.push_back(d->label);
    // Without an answer function the dialog is confirmed and the rows keep the values they came
    // with.
    return answer ? answer(definitions) : End::Ok;
  }
  End AskPage(const std::string& caption, const std::string&, std::vector<CValueEntry>& values, std::size_t first,
              std::size_t end) override {
    captions.push_back(caption);
    // The page is recorded before its end is looked up, so the size of the list minus one is the
    // index of the current page.
    pages.push_back({first, end});
    // Pages beyond the end of pageEnds count as confirmed. With pageEnds = {NotOk} the first page
    // ends at once and takes no numbers.
    if (pageEnds.size() >= pages.size() && pageEnds[pages.size() - 1] != End::Ok) return pageEnds[pages.size() - 1];
    for (std::size_t k = first; k < end; ++k) {
      // The position runs on over pages and over tasks, so the second page continues where the
      // first stopped. When the numbers run out, the remaining entries keep their values.
      if (next < numbers.size()) values[k].value = numbers[next++];
    }
    return End::Ok;
  }

  std::function<End(std::vector<CValueDefinition*>&)> answer;
  std::vector<double> numbers;
  // A test that runs a second task with new numbers must set this back to 0, or the new task
  // starts in the middle of the list.
  std::size_t next = 0;
  std::vector<End> pageEnds;
  std::vector<std::string> captions;
  std::vector<std::string> helpCommands;
  std::vector<std::string> labels;
  // Half-open ranges into the entry list: {0, 1} is the first entry alone and {2, 2} is a page
  // without entries.
  std::vector<std::pair<std::size_t, std::size_t>> pages;
  std::size_t shownRows = 0;
};

// Answers every number row with the next value, bool rows yes.
std::function<End(std::vector<CValueDefinition*>&)> Values(std::vector<double> values) {
  // The numbers are captured by copy and the position starts at 0 in each call, so one answer
  // function can serve several dialogs with the same values.
  return [values](std::vector<CValueDefinition*>& rows) {
    std::size_t next = 0;
    for (CValueDefinition* d : rows) {
      if (d->type == kValueDouble || d->type == kValueInt || d->type == kValueCombo) {
        // Diff, median and static rows are passed over and use up no number: for A, B and a diff
        // line, two numbers are enough.
        if (next < values.size()) d->value = values[next++];
      }
      if (d->type == kValueBool) d->answer = true;
      if (d->type == kValueText) d->text = "noted";
    }
    return End::Ok;
  };
}

class TaskGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialogs and the cancel request outlive a single test, so the previous dialogs are kept
    // for TearDown and the cancel request is cleared both before and after.
    m_previous = SetTaskGuiDialogs(&m_dialogs);
    CCancel::Reset();
  }
  void TearDown() override {
    SetTaskGuiDialogs(m_previous);
    CCancel::Reset();
  }

  // Writes the given keys under a fixed section, points the task at that file and at the fixture's
  // result file and record, then runs it. It works for both forms because they share these member
  // names.
  template <class Task>
  int Run(Task& task, const std::string& keys, const std::string& title = "Gauge") {
    // The stream is a temporary, so the file is closed at the end of this statement, before the
    // task reads it. Opening it also drops the keys of an earlier run.
    std::ofstream(m_programPath, std::ios::binary) << "[TaskGUI_A]\r\n" << keys;
    task.m_strProgramFile = m_programPath;
    task.m_strProgramSection = "TaskGUI_A";
    task.m_strTitle = title;
    task.m_strSection = "TaskGUI_A";
    m_result.Load(m_resultPath);
    task.SetResultStore(true, &m_result);
    // The record belongs to the fixture and is not emptied between runs, which is how a test can
    // let two tasks of one run meet the same record values.
    task.m_ptrResultDb = &m_record;
    return task.DoTask();
  }
  int RunV1(const std::string& keys) { return Run(m_v1, keys); }
  int RunV2(const std::string& keys, const std::string& title = "Gauge") { return Run(m_v2, keys, title); }

  std::string Key(const std::string& key) const { return m_result.GetString("TaskGUI_A", key, "<none>"); }
  const std::string& Db(int index) const { return m_record.Values().at(static_cast<std::size_t>(index)); }

  // Members are built in the order written: the paths need the folder, and the two tasks further
  // down need the scanner.
  plat::testing::TempRoot m_root;
  std::string m_programPath = m_root.sub("program.ini");
  std::string m_resultPath = m_root.sub("result.ini");
  ScriptedDialogs m_dialogs;
  ITaskGuiDialogs* m_previous = nullptr;
  CScanner m_scanner;
  CIni m_result;
  CResultDbDataStructureCvr1 m_record;
  CTaskGUI m_v1{&m_scanner};
  CTaskGUI_v2 m_v2{&m_scanner};
};

// ---- First form.

TEST_F(TaskGuiTest, NoUsableFirstLineIsTheSetupErrorWithoutDialog) {
  // A new task is made for each program so that definitions read for one cannot carry over into
  // the next.
  const char* const programs[] = {
      "OutputMinDefault=-1\r\nLine2=Width\r\n",  // line 1 missing: the list ends there
      "Line1=Width\r\nLine2=Height\r\n",         // built-in output min 0 skips every line
      "",
  };
  for (const char* keys : programs) {
    CTaskGUI task(&m_scanner);
    EXPECT_EQ(Run(task, keys), Code(919)) << keys;
  }
  // The dialogs outlive the loop, so one check covers all three programs.
  EXPECT_TRUE(m_dialogs.captions.empty());
}

TEST_F(TaskGuiTest, OutputMinDefaultMinusOneShowsEveryLineWithoutRecordValues) {
  m_dialogs.answer = Values({1.5, 2.5});
  EXPECT_EQ(RunV1("OutputMinDefault=-1\r\nLine1=Width\r\nUnit1=mm\r\nLine2=Height\r\nHelpCmd=viewer help\r\n"), 0);
  EXPECT_EQ(m_dialogs.captions, (std::vector<std::string>{"Gauge"}));
  EXPECT_EQ(m_dialogs.helpCommands[0], "viewer help");
  EXPECT_EQ(m_dialogs.labels, (std::vector<std::string>{"Width (mm)", "Height"}));
  EXPECT_EQ(Key("Line00"), "Width (mm)");
  EXPECT_EQ(Key("Value01"), "2.5");
  // With -1 as the default no line names a record value, so the values entered must not turn up
  // anywhere in the record.
  for (const std::string& value : m_record.Values()) EXPECT_TRUE(value.empty() || value == "NOT USED") << value;
}

TEST_F(TaskGuiTest, LineWithoutLimitKeysAcceptsTheDefaultRange) {
  const struct {
    double value;
    // The range includes both ends: 999999999 passes and 1e9, one more, gives 917. The same holds
    // on the negative side.
    int result;
  } cases[] = {{999999999.0, 0}, {-999999999.0, 0}, {0.0, 0}, {1e9, Code(917)}, {-1e9, Code(917)}};
  for (const auto& c : cases) {
    CTaskGUI task(&m_scanner);
    m_dialogs.answer = Values({c.value});
    EXPECT_EQ(Run(task, "OutputMinDefault=-1\r\nLine1=Width\r\n"), c.result) << c.value;
  }
}

TEST_F(TaskGuiTest, DiffLineChecksTheDifferenceOfTwoLines) {
  // For a diff line OutputMin3 and OutputMax3 name the two lines to compare, not record values.
  // The result is the second minus the first.
  const std::string lines = "OutputMinDefault=-1\r\nLine1=A\r\nLine2=B\r\nLine3=D\r\nType3=diff\r\nOutputMin3=1\r\nOutputMax3=2\r\n";
  const struct {
    const char* limits;
    double a, b;
    int result;
  } cases[] = {
      {"UpperLimit3=0\r\nLowerLimit3=0\r\n", 2.0, 2.7, 0},
      {"UpperLimit3=0\r\nLowerLimit3=0\r\n", 100.0, -100.0, 0},
      {"UpperLimit3=0.5\r\nLowerLimit3=0\r\n", 2.0, 2.7, Code(917)},
      {"UpperLimit3=0.5\r\nLowerLimit3=0\r\n", 2.0, 2.4, 0},
      {"UpperLimit3=0\r\nLowerLimit3=-0.5\r\n", 2.7, 2.0, Code(917)},
  };
  // Two limits of 0 switch the check off, so 100 and -100 pass. With an upper limit of 0.5, 2.7 -
  // 2.0 = 0.7 fails and 2.4 - 2.0 = 0.4 passes. With a lower limit of -0.5, 2.0 - 2.7 = -0.7
  // fails.
  for (const auto& c : cases) {
    CTaskGUI task(&m_scanner);
    m_dialogs.answer = Values({c.a, c.b});
    EXPECT_EQ(Run(task, lines + c.limits), c.result) << c.limits << c.a << c.b;
  }
}

TEST_F(TaskGuiTest, MedianLineChecksTheUpperMiddleWhileTheRecordTakesTheMean) {
  std::string keys;
  for (int n = 1; n <= 4; ++n) {
    const std::string i = std::to_string(n);
    keys += "Line" + i + "=V" + i + "\r\nOutputMin" + i + "=5\r\nOutputMax" + i + "=5\r\n";
  }
  keys += "Line5=M\r\nType5=median\r\nOutputMin5=1\r\nOutputMax5=4\r\n";
  m_dialogs.answer = Values({4, 1, 3, 2});
  // Sorted, the entries are 1, 2, 3, 4, and the upper middle is 3. Limits of exactly 3 and 3 pass
  // only if that value is checked; 2.5 would be too low.
  EXPECT_EQ(RunV1(keys + "UpperLimit5=3\r\nLowerLimit5=3\r\n"), 0);
  // The record gets 2.5, neither the lowest (1) nor the highest (4) entry, nor the 3 that was
  // checked.
  EXPECT_EQ(Db(5), "2.500000");
  CTaskGUI task(&m_scanner);
  // The counterpart: 3 exceeds 2.9, while 2.5 would have passed.
  EXPECT_EQ(Run(task, keys + "UpperLimit5=2.9\r\nLowerLimit5=0\r\n"), Code(917));
}

TEST_F(TaskGuiTest, ComboWritesItsChoiceAndTheRecordTheRoomToTheLimit) {
  m_dialogs.answer = Values({3});
  EXPECT_EQ(RunV1("Line1=Holes\r\nType1=combo,1,3,5,\r\nOutputMin1=6\r\nUpperLimit1=10\r\n"), 0);
  EXPECT_EQ(Key("Value00"), "3");
  // The record takes the upper limit minus the choice, 10 - 3 = 7, while the result file keeps the
  // choice itself.
  EXPECT_EQ(Db(6), "7.000000");
}

TEST_F(TaskGuiTest, LinesSharingRecordValuesKeepTheLowestAndTheHighest) {
  m_dialogs.answer = Values({7, 9});
  // Both lines point at value 4 for the lowest and value 5 for the highest, so the second line
  // must fold into what the first one left.
  EXPECT_EQ(RunV1("Line1=A\r\nType1=int\r\nOutputMin1=4\r\nOutputMax1=5\r\n"
                  "Line2=B\r\nType2=int\r\nOutputMin2=4\r\nOutputMax2=5\r\n"),
            0);
  EXPECT_EQ(Db(4), "7.000000");
  EXPECT_EQ(Db(5), "9.000000");
  // A second task of the run meets the same values.
  CTaskGUI task(&m_scanner);
  m_dialogs.answer = Values({5, 8});
  EXPECT_EQ(Run(task, "Line1=A\r\nOutputMin1=4\r\nOutputMax1=5\r\nLine2=B\r\nOutputMin2=4\r\nOutputMax2=5\r\n"), 0);
  // 5 is below the 7 already there and replaces it; 8 is not above 9, so the highest stays.
  EXPECT_EQ(Db(4), "5.000000");
  EXPECT_EQ(Db(5), "9.000000");
}

TEST_F(TaskGuiTest, ValuesAreWrittenInTheDefaultStreamForm) {
  // The default stream form keeps six significant digits, so a third becomes 0.333333 and a
  // million turns into 1e+06.
  m_dialogs.answer = Values({12.5, 1.0 / 3.0, 1e6, -3});
  EXPECT_EQ(RunV1("OutputMinDefault=-1\r\nLine1=A\r\nLine2=B\r\nLine3=C\r\nLine4=D\r\nType4=int\r\n"
                  "Line5=Ok\r\nType5=bool\r\nOutputMin5=7\r\nLine6=Note\r\nType6=text\r\nLine7=Info\r\nType7=static\r\n"),
            0);
  // The result keys count from 00 while the program's lines count from 1, so Line1 is found under
  // Value00 and Line7 under Line06.
  EXPECT_EQ(Key("Value00"), "12.5");
  EXPECT_EQ(Key("Value01"), "0.333333");
  EXPECT_EQ(Key("Value02"), "1e+06");
  EXPECT_EQ(Key("Value03"), "-3");
  EXPECT_EQ(Key("Value04"), "1");
  EXPECT_EQ(Db(7), "1");
  EXPECT_EQ(Key("Value05"), "noted");
  EXPECT_EQ(Key("Line06"), "Info");
  // A static line is listed with its label but has no value to write.
  EXPECT_EQ(Key("Value06"), "<none>");
}

TEST_F(TaskGuiTest, CancelWritesNothingAndLeavesTheRunsCancelAlone) {
  for (End end : {End::NotOk, End::NotMade}) {
    CTaskGUI task(&m_scanner);
    m_dialogs.answer = [end](std::vector<CValueDefinition*>& rows) {
      // The row is given a value before the dialog ends, so its absence from the file and the
      // record shows that entries are dropped, not that none were made.
      rows[0]->value = 5;
      return end;
    };
    EXPECT_EQ(Run(task, "Line1=A\r\nOutputMin1=3\r\nOutputMax1=4\r\n"), Code(120));
    EXPECT_TRUE(task.m_bCancelled);
    EXPECT_EQ(Key("Line00"), "<none>");
    EXPECT_EQ(Key("Value00"), "<none>");
    EXPECT_EQ(Db(3), "");
    // The first form marks only its own task as cancelled. The second form differs here: a page
    // ended without OK requests the cancel of the run.
    EXPECT_FALSE(CCancel::IsCancelRequested());
  }
}

TEST_F(TaskGuiTest, DiffAndMedianPositionsOutsideTheLinesAreTheSetupError) {
  // In turn: a second position beyond the two lines, no first position given, positions in reverse
  // order, and a last position far beyond the list.
  const char* const programs[] = {
      "OutputMinDefault=-1\r\nLine1=A\r\nLine2=D\r\nType2=diff\r\nOutputMin2=1\r\nOutputMax2=3\r\n",
      "OutputMinDefault=-1\r\nLine1=A\r\nLine2=D\r\nType2=diff\r\nOutputMax2=1\r\n",
      "OutputMinDefault=-1\r\nLine1=A\r\nLine2=M\r\nType2=median\r\nOutputMin2=2\r\nOutputMax2=1\r\n",
      "OutputMinDefault=-1\r\nLine1=A\r\nLine2=M\r\nType2=median\r\nOutputMin2=1\r\nOutputMax2=99\r\n",
  };
  for (const char* keys : programs) {
    CTaskGUI task(&m_scanner);
    EXPECT_EQ(Run(task, keys), Code(919)) << keys;
  }
  // The positions are checked while the program is read, so the operator is not asked for values
  // that could not be used.
  EXPECT_TRUE(m_dialogs.captions.empty());
}

// ---- Second form.

TEST_F(TaskGuiTest, V2LineWithLimitsMakesOneValueAndOneLimit) {
  m_dialogs.numbers = {10.6};
  // 10.6 lies above 10.5, yet the entry is still written to the result file, so the value that
  // failed can be read there.
  EXPECT_EQ(RunV2("Line1=Width;mm;double;9.5;10.5\r\n"), Code(917));
  EXPECT_EQ(m_v2.m_values.size(), 1u);
  EXPECT_EQ(m_v2.m_limits.size(), 1u);
  EXPECT_EQ(m_v2.m_limits[0].kind, 0);
  EXPECT_EQ(Key("Line01"), "10.600000\t(Width)");
  EXPECT_EQ(Key("TaskName"), "Gauge");
  CTaskGUI_v2 task(&m_scanner);
  m_dialogs.numbers = {10.5};
  m_dialogs.next = 0;
  // The upper limit belongs to the range: 10.5 against 10.5 passes.
  EXPECT_EQ(Run(task, "Line1=Width;mm;double;9.5;10.5\r\n"), 0);
}

TEST_F(TaskGuiTest, V2SplitLinesMakePages) {
  // Each split ends a page and is left out of both ranges, so n splits give n + 1 pages. A split
  // at index 1 of three entries gives {0, 1} and {2, 3}; a leading or trailing split gives an
  // empty page that is still shown and counted.
  const struct {
    const char* keys;
    const char* title;
    std::vector<std::string> captions;
    std::vector<std::pair<std::size_t, std::size_t>> pages;
  } cases[] = {
      {"Line1=A;;double\r\nLine2=s;;split\r\nLine3=B;;double\r\n", "Gauge", {"Gauge (1 of 2)", "Gauge (2 of 2)"}, {{0, 1}, {2, 3}}},
      {"Line1=A;;double\r\nLine2=s;;split\r\n", "Gauge", {"Gauge (1 of 2)", "Gauge (2 of 2)"}, {{0, 1}, {2, 2}}},
      {"Line1=s;;split\r\nLine2=A;;double\r\n", "Gauge", {"Gauge (1 of 2)", "Gauge (2 of 2)"}, {{0, 0}, {1, 2}}},
      {"Line1=s;;split\r\nLine2=A;;double\r\nLine3=t;;SPLIT\r\n", "Caliper",
       {"Caliper (1 of 3)", "Caliper (2 of 3)", "Caliper (3 of 3)"}, {{0, 0}, {1, 2}, {3, 3}}},
      {"Line1=A;;double\r\n", "Caliper", {"Caliper"}, {{0, 1}}},
      {"", "Caliper", {"Caliper"}, {{0, 0}}},
  };
  for (const auto& c : cases) {
    // Own dialogs for each case, because captions and pages pile up. The fixture's dialogs go back
    // in at the end of the pass, before these are destroyed.
    ScriptedDialogs dialogs;
    SetTaskGuiDialogs(&dialogs);
    CTaskGUI_v2 task(&m_scanner);
    EXPECT_EQ(Run(task, c.keys, c.title), 0) << c.keys;
    EXPECT_EQ(dialogs.captions, c.captions) << c.keys;
    EXPECT_EQ(dialogs.pages, c.pages) << c.keys;
    SetTaskGuiDialogs(&m_dialogs);
  }
}

TEST_F(TaskGuiTest, V2MedianTestChecksTheMedianOfItsLines) {
  std::string lines;
  for (int n = 1; n <= 4; ++n) lines += "Line" + std::to_string(n) + "=V;;double\r\n";
  const struct {
    std::vector<double> values;
    int result;
  } cases[] = {{{1, 2, 9, 9}, Code(917)}, {{1, 2, 3, 100}, 0}, {{-100, -100, 5, 5}, 0}};
  // For 1, 2, 9, 9 the middle pair is 2 and 9, giving 5.5 against the limit 5. For 1, 2, 3, 100
  // the mean would be 26.5 and fail, but the median is not moved by the outlier.
  for (const auto& c : cases) {
    CTaskGUI_v2 task(&m_scanner);
    m_dialogs.numbers = c.values;
    m_dialogs.next = 0;
    EXPECT_EQ(Run(task, lines + "Test1=median;;5;1-4\r\n"), c.result);
  }
  CTaskGUI_v2 task(&m_scanner);
  // A test with neither a lower nor an upper limit has nothing to check and counts as a setup
  // error.
  EXPECT_EQ(Run(task, lines + "Test1=median;;;1-4\r\n"), Code(919));
}

TEST_F(TaskGuiTest, V2OutputsFoldStatisticsIntoTheRecord) {
  m_dialogs.numbers = {2, 4, 6};
  EXPECT_EQ(RunV2("Line1=A;;double\r\nLine2=B;;double\r\nLine3=C;;double\r\n"
                  "Output1=StdevS;12;1 2 3\r\nOutput2=average;13;1-3\r\nOutput3=MEDIAN;14;1 2\r\n"
                  "Output4=StdevP;15;2\r\n"),
            0);
  // The sample form divides by n - 1: the squares 4 + 0 + 4 = 8 over 2 give 4, whose root is 2.
  // Dividing by 3 would give 1.632993.
  EXPECT_EQ(Db(12), "2.000000");
  EXPECT_EQ(Db(13), "4.000000");
  EXPECT_EQ(Db(14), "3.000000");
  // The population form divides by n, so a single value gives 0 where the sample form has no
  // result.
  EXPECT_EQ(Db(15), "0.000000");
}

TEST_F(TaskGuiTest, V2OutputsWithoutAResultLeaveTheRecordAlone) {
  // A value set beforehand shows the difference between leaving the record alone and writing a 0
  // into it.
  m_record.SetDoubleAt(12, 1.25);
  m_dialogs.numbers = {2, 4};
  // One value leaves the sample deviation with a divisor of 0, and the range 2-1 names no line.
  // Neither is an error; the outputs are skipped.
  EXPECT_EQ(RunV2("Line1=A;;double\r\nLine2=B;;double\r\nOutput1=StdevS;12;2\r\nOutput2=Average;13;2-1\r\n"), 0);
  EXPECT_EQ(Db(12), "1.250000");
  EXPECT_EQ(Db(13), "");
}

TEST_F(TaskGuiTest, V2MalformedKeysAreTheSetupErrorWithoutPage) {
  // The line keys fail on an unknown type, a missing type, an empty name and a limit that is no
  // number. The tests fail on position 2 of one entry, position 0, an open range and missing
  // fields; the outputs on a field that is no number and an unknown statistic.
  const char* const programs[] = {
      "Line1=Width;mm;float\r\n",
      "Line1=Width;mm\r\n",
      "Line1=;mm;double\r\n",
      "Line1=Width;mm;double;x\r\n",
      "Line1=W;;double\r\nTest1=value;1;;2\r\n",
      "Line1=W;;double\r\nTest1=value;1;;0\r\n",
      "Line1=W;;double\r\nTest1=value;1;;1-\r\n",
      "Line1=W;;double\r\nTest1=value;1\r\n",
      "Line1=W;;double\r\nOutput1=Average;x;1\r\n",
      "Line1=W;;double\r\nOutput1=Sum;1;1\r\n",
  };
  for (const char* keys : programs) {
    CTaskGUI_v2 task(&m_scanner);
    EXPECT_EQ(Run(task, keys), Code(919)) << keys;
  }
  EXPECT_TRUE(m_dialogs.captions.empty());
}

TEST_F(TaskGuiTest, V2TypesAndTheirResultLines) {
  m_dialogs.numbers = {12.5, -3};
  EXPECT_EQ(RunV2("Line1=Width;mm;Double\r\nLine2=Count;;int\r\nLine3=s;;split\r\n"), 0);
  EXPECT_EQ(Key("Line01"), "12.500000\t(Width)");
  // An int entry is written without decimals, unlike the six of a double.
  EXPECT_EQ(Key("Line02"), "-3\t(Count)");
  // A split keeps its own number in the result file, so the line numbers there match those of the
  // program.
  EXPECT_EQ(Key("Line03"), "*** SPLIT ***");
}

TEST_F(TaskGuiTest, V2AGapEndsTheFamily) {
  // Test3 names position 9, which does not exist. The result 0 therefore shows that reading
  // stopped at the missing Test2 and never reached it.
  EXPECT_EQ(RunV2("Line1=A;;double\r\nLine3=C;;double\r\nTest1=value;0;;1\r\nTest3=value;;;9\r\n"), 0);
  EXPECT_EQ(m_v2.m_values.size(), 1u);
  EXPECT_EQ(m_v2.m_limits.size(), 1u);
}

TEST_F(TaskGuiTest, V2PageEndedWithoutOkCancelsTheRun) {
  m_dialogs.pageEnds = {End::NotOk};
  EXPECT_EQ(RunV2("Line1=A;;double\r\nLine2=s;;split\r\nLine3=B;;double\r\nOutput1=Average;12;1\r\n"), Code(120));
  // The second page must not appear after the first was ended.
  EXPECT_EQ(m_dialogs.captions.size(), 1u);
  EXPECT_TRUE(CCancel::IsCancelRequested());
  // Results are held back until the pages are through, so a run stopped midway has neither lines
  // nor record values.
  EXPECT_EQ(Key("Line01"), "<none>");
  EXPECT_EQ(Db(12), "");
}

// Nobody at a display: both forms fail with their error, write nothing, and
// leave the run's cancel alone, so the run reports the failure.
TEST_F(TaskGuiTest, WithoutADisplayBothFormsFailUncancelledAndWriteNothing) {
  m_dialogs.answer = [](std::vector<CValueDefinition*>& rows) {
    rows[0]->value = 5;
    return End::NoDisplay;
  };
  EXPECT_EQ(RunV1("Line1=A\r\nOutputMin1=3\r\nOutputMax1=4\r\n"), Code(1269));
  EXPECT_EQ(Key("Line00"), "<none>");
  EXPECT_EQ(Key("Value00"), "<none>");
  EXPECT_EQ(Db(3), "");

  m_dialogs.pageEnds = {End::NoDisplay};
  // The dialogs scripted for the first form are still in place, and numbers is empty; only the end
  // of the page matters here.
  EXPECT_EQ(RunV2("TaskName=P\r\nLine1=A;;double\r\nLine2=s;;split\r\nLine3=B;;double\r\nOutput1=Average;12;1\r\n"),
            Code(1269));
  // One caption is from the first form's dialog above and one from the first page here.
  EXPECT_EQ(m_dialogs.captions.size(), 2u) << "the first page only";
  EXPECT_EQ(Key("TaskName"), "<none>");
  EXPECT_EQ(Key("Line01"), "<none>");
  EXPECT_EQ(Db(12), "");
  // Covers both runs, since nothing clears the request between them.
  EXPECT_FALSE(CCancel::IsCancelRequested());
}

// ---- Settings and launcher.

TEST(TaskGuiLauncher, TaskTwentyTwoHasItsLauncher) { EXPECT_TRUE(HasTaskLauncher(kTaskGui)); }

TEST_F(TaskGuiTest, VersionChoosesTheForm) {
  const struct {
    const char* keys;
    bool second;
  } cases[] = {{"", false}, {"Version=0\r\n", false}, {"Version=3\r\n", false}, {"Version=2\r\n", true}};
  // Only 2 chooses the second form; a missing version, 0 and 3 all fall back to the first.
  for (const auto& c : cases) {
    std::ofstream(m_programPath, std::ios::binary) << "[TaskGUI_B]\r\n" << c.keys;
    CIni ini;
    ini.Load(m_programPath);
    CTaskSettingsGUI settings("TaskGUI_B");
    ASSERT_EQ(settings.ReadTaskSettings(ini), 0);
    std::unique_ptr<CTaskBase> task = MakeTaskGui(settings, &m_scanner);
    if (c.second) {
      // The title falls back to the section name, as these programs give no task name.
      auto* v2 = dynamic_cast<CTaskGUI_v2*>(task.get());
      ASSERT_NE(v2, nullptr) << c.keys;
      EXPECT_EQ(v2->m_strTitle, "TaskGUI_B");
      EXPECT_EQ(v2->m_strProgramFile, m_programPath);
      EXPECT_EQ(v2->m_strProgramSection, "TaskGUI_B");
    } else {
      auto* v1 = dynamic_cast<CTaskGUI*>(task.get());
      ASSERT_NE(v1, nullptr) << c.keys;
      EXPECT_EQ(v1->m_strTitle, "TaskGUI_B");
    }
  }
}

// The launcher makes the form of the entry, prepares and runs it on the run
// and hands it the run's record when the run writes one.
TEST_F(TaskGuiTest, LauncherRunsTheEntrysFormWithTheRunsRecord) {
  std::ofstream(m_programPath, std::ios::binary)
      << "[TaskGUI_L]\r\nLine1=Width;mm;double;9.5;10.5\r\nOutput1=Average;12;1\r\n";
  CFidelloWorkerSharedResource shared;
  shared.m_setup.ResultDbFilePath = m_root.sub("results.csv");
  CFidelloWorker run(&shared);
  run.m_resultDb = std::make_unique<CResultDbDataStructureCvr1>();
  run.m_resultIni.Load(m_root.sub("run.ini"));
  CIni ini;
  ini.Load(m_programPath);
  CTaskSettingsGUI item("TaskGUI_L");
  ASSERT_EQ(item.ReadTaskSettings(ini), 0);
  // The section has no Version key, so the form is chosen on the settings that were read.
  item.Version = 2;
  item.TaskName = "Caliper";
  m_dialogs.numbers = {10.0};
  LaunchTaskGui(run, "", &item);
  EXPECT_EQ(shared.GetError(), 0);
  EXPECT_EQ(m_dialogs.captions, (std::vector<std::string>{"Caliper"}));
  EXPECT_EQ(run.m_resultDb->Values().at(12), "10.000000");
  EXPECT_EQ(run.m_resultIni.GetString("TaskGUI_L", "Line01", ""), "10.000000\t(Width)");

  // A limit exceeded is the run's error.
  item.Version = 1;
  // The launched task reads its lines from the file, so rewriting it under the same path is enough
  // to change them; the settings object is used again.
  std::ofstream(m_programPath, std::ios::binary) << "[TaskGUI_L]\r\nOutputMinDefault=-1\r\nLine1=Width\r\nUpperLimit1=5\r\n";
  m_dialogs.answer = Values({6});
  LaunchTaskGui(run, "", &item);
  // The same shared state reported 0 after the first launch, so the code can only come from this
  // one.
  EXPECT_EQ(shared.GetError(), Code(917));
}

}  // namespace
