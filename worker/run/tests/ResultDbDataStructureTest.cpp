#include "run/ResultDbDataStructure.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    start = end + 2;
  }
  return lines;
}

// Values of a line; every value is followed by a comma, so the line ends in one.
std::vector<std::string> Values(const std::string& line) {
  std::vector<std::string> values;
  std::string value;
  for (char c : line) {
    if (c == ',') {
      values.push_back(value);
      value.clear();
    } else {
      value += c;
    }
  }
  EXPECT_TRUE(value.empty()) << "line does not end in a comma: " << line;
  return values;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ResultDbCvr1, OnlySerialWritesOneLineOf150Values) {
  CResultDbDataStructureCvr1 record;
  record.SetTextField(kDbIdSerialNumber, "SN123");
  const auto lines = Lines(record.BuildText());
  ASSERT_EQ(lines.size(), 1u);
  const auto values = Values(lines[0]);
  ASSERT_EQ(values.size(), 150u);
  EXPECT_EQ(values[0], "SN123");
  for (size_t i = 1; i < values.size(); ++i)
    EXPECT_EQ(values[i], "") << i;
  EXPECT_EQ(record.GetType(), 0);
  EXPECT_EQ(record.Values()[0], "NOT USED");
}

TEST(ResultDbCvr1, ColumnsHoldTheirIds) {
  CResultDbDataStructureCvr1 record;
  const auto& f = record.Fields();
  ASSERT_EQ(f.size(), 151u);
  for (size_t i = 0; i < f.size(); ++i)
    EXPECT_EQ(f[i].column, static_cast<int>(i));
  EXPECT_EQ(f[5].id, kDbIdDateTime);
  EXPECT_EQ(f[5].type, kDbFieldDateTime);
  EXPECT_EQ(f[10].id, 18);
  EXPECT_EQ(f[10].type, kDbFieldInteger);
  EXPECT_EQ(f[32].id, 40);
  EXPECT_EQ(f[44].id, 41);
  EXPECT_EQ(f[63].id, 43);
  EXPECT_EQ(f[78].id, 44);
  EXPECT_EQ(f[78].type, kDbFieldInteger);
  EXPECT_EQ(f[79].id, 45);
  EXPECT_EQ(f[150].id, 16);
}

TEST(ResultDbCvr2, Cvr3CpcIsWrittenTwiceWithSeparateValues) {
  CResultDbDataStructureCvr2 record(ResultDbTypeNumber("Cvr3_CPC"));
  record.SetDoubleField(32, 1.5, 0);
  auto lines = Lines(record.BuildText());
  ASSERT_EQ(lines.size(), 2u);
  // Id 32 is the first body column: value 10 of a line.
  EXPECT_EQ(Values(lines[0])[10], "1.500000");
  EXPECT_EQ(Values(lines[1])[10], "");

  record.SetDoubleField(32, -2.25, -1);
  lines = Lines(record.BuildText());
  EXPECT_EQ(Values(lines[0])[10], "-2.250000");
  EXPECT_EQ(Values(lines[1])[10], "-2.250000");
}

TEST(ResultDbCvr2, EolDeResultGoesToTheFirstLineOnly) {
  CResultDbDataStructureCvr2 record(ResultDbTypeNumber("Cvr2_EOL_dE"));
  record.SetTextField(kDbIdResult, "P");
  record.SetTextField(kDbIdSecondResult, "F");
  const auto lines = Lines(record.BuildText());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Values(lines[0])[9], "P");
  EXPECT_EQ(Values(lines[1])[9], "F");
}

TEST(ResultDbCvr2, TextOfANonTextFieldIsUnknown) {
  CResultDbDataStructureCvr2 record(1);
  record.SetDoubleField(51, 2.0, -1);
  EXPECT_EQ(record.GetTextField(51), "??");
  EXPECT_EQ(record.GetTextField(12345), "??");
  record.SetTextField(kDbIdStation, "ST4");
  EXPECT_EQ(record.GetTextField(kDbIdStation), "ST4");
}

TEST(ResultDbCvr2, SettersStopAtAFieldOfAnotherType) {
  CResultDbDataStructureCvr2 record(1);
  // Id 46 is an integer field: text and decimal setters leave it alone.
  record.SetTextField(46, "x");
  record.SetDoubleField(46, 1.0, -1);
  EXPECT_EQ(record.Values()[record.FindField(46)], "");
  record.SetIntField(46, -7);
  EXPECT_EQ(record.Values()[record.FindField(46)], "-7");
  double value = 0;
  EXPECT_TRUE(record.GetDoubleAt(record.FindField(46), value));
  EXPECT_EQ(value, -7.0);
  EXPECT_FALSE(record.GetDoubleAt(record.FindField(47), value));
  EXPECT_FALSE(record.GetDoubleAt(100000, value));
  record.SetDoubleAt(100000, 1.0);  // out of range: nothing
}

TEST(ResultDbCvr2, TestCodeOccurrences) {
  CResultDbDataStructureCvr2 record(ResultDbTypeNumber("Cvr3_CPC_dE"));
  for (int n = 0; n < 4; ++n)
    record.SetTextFieldN(n, kDbIdTestCode, "T" + std::to_string(n));
  const auto lines = Lines(record.BuildText());
  ASSERT_EQ(lines.size(), 4u);
  for (int n = 0; n < 4; ++n)
    EXPECT_EQ(Values(lines[n])[2], "T" + std::to_string(n));
}

TEST(ResultDbCvr2, DateTimeFormat) {
  CResultDbDataStructureCvr1 record;
  std::tm when{};
  when.tm_year = 124;
  when.tm_mon = 2;
  when.tm_mday = 5;
  when.tm_hour = 4;
  when.tm_min = 7;
  when.tm_sec = 9;
  record.SetDateTimeField(kDbIdDateTime, when);
  EXPECT_EQ(Values(Lines(record.BuildText())[0])[4], "2024-03-05 04:07:09");
}

TEST(ResultDbCvr2, ChangeFieldIdTakesTheLast) {
  CResultDbDataStructureCvr1 record;
  record.ChangeFieldId(16, 200);
  EXPECT_EQ(record.Fields()[150].id, 200);
  EXPECT_EQ(record.Fields()[149].id, 16);
}

struct LayoutCase {
  const char* name;
  int type;
  size_t lines;
  size_t valuesPerLine;
  int bodyFirstId;  // id of the first body column (-1: none)
};

class ResultDbLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ResultDbLayoutTest, LinesAndValues) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(ResultDbTypeNumber(c.name), c.type);
  auto record = SelectResultDbStructure(c.name);
  EXPECT_EQ(record->GetType(), c.type);
  record->SetTextField(kDbIdSerialNumber, "S1");
  const auto lines = Lines(record->BuildText());
  ASSERT_EQ(lines.size(), c.lines);
  for (const auto& line : lines) {
    const auto values = Values(line);
    ASSERT_EQ(values.size(), c.valuesPerLine);
    EXPECT_EQ(values[c.type == 0 ? 0 : 1], "S1");
  }
  if (c.bodyFirstId > 0) {
    EXPECT_EQ(record->Fields()[11].id, c.bodyFirstId);
  }
  EXPECT_TRUE(record->HasSerialNumber());
}

INSTANTIATE_TEST_SUITE_P(
    Types, ResultDbLayoutTest,
    ::testing::Values(LayoutCase{"Cvr1", 0, 1, 150, -1}, LayoutCase{"Cvr2_EOL", 1, 1, 43, 46},
                      LayoutCase{"Cvr2_CPC", 2, 1, 43, 32}, LayoutCase{"Cvr2_CISJIG", 3, 1, 43, 51},
                      LayoutCase{"Cvr2_MechanicalInspection", 4, 1, 43, -1},
                      LayoutCase{"Cvr2_Traction", 5, 1, 43, -1}, LayoutCase{"Cvr2_Vibration", 6, 1, 43, 101},
                      LayoutCase{"Cvr2_PCB", 7, 1, 43, -1}, LayoutCase{"Cvr2_CISBridge", 8, 1, 43, 46},
                      LayoutCase{"Cvr2_LIFE", 9, 1, 43, 98}, LayoutCase{"Cvr2_EOL_dE", 10, 2, 43, 46},
                      LayoutCase{"Cvr2_CPC_dE", 11, 2, 43, 32}, LayoutCase{"Cvr3_EOL", 12, 1, 43, -1},
                      LayoutCase{"Cvr3_CPC", 13, 2, 43, 32}, LayoutCase{"Cvr3_CISJIG", 14, 1, 43, 51},
                      LayoutCase{"Cvr3_MechanicalInspection", 15, 1, 43, -1},
                      LayoutCase{"Cvr3_Traction", 16, 1, 43, -1}, LayoutCase{"Cvr3_Vibration", 17, 2, 43, 101},
                      LayoutCase{"Cvr3_PCB", 18, 1, 43, -1}, LayoutCase{"Cvr3_CISBridge", 19, 1, 43, 46},
                      LayoutCase{"Cvr3_LIFE", 20, 1, 43, 98}, LayoutCase{"Cvr3_EOL_dE", 21, 4, 43, 46},
                      LayoutCase{"Cvr3_CPC_dE", 22, 4, 43, 32}, LayoutCase{"cvr2_eol", 1, 1, 43, 46},
                      LayoutCase{"CVR3_life", 20, 1, 43, 98}, LayoutCase{"Cvr2_EOL ", 0, 1, 150, -1},
                      LayoutCase{"", 0, 1, 150, -1}));

TEST(ResultDbCvr2, UnknownTypeBuildsHeadEmptyBodyTail) {
  CResultDbDataStructureCvr2 record(99);
  EXPECT_EQ(record.GetType(), 99);
  ASSERT_EQ(record.Fields().size(), 44u);
  EXPECT_EQ(record.Fields()[41].id, 96);
  EXPECT_EQ(record.Fields()[42].id, 97);
}

TEST(ResultDbRecord, HasSerialNumber) {
  CResultDbDataStructureCvr1 record;
  EXPECT_FALSE(record.HasSerialNumber());
  record.SetTextField(kDbIdSerialNumber, "X");
  EXPECT_TRUE(record.HasSerialNumber());
}

TEST(ResultDbRecord, CommaAndLineBreakBecomeBlanks) {
  CResultDbDataStructureCvr2 record(1);
  record.SetTextField(kDbIdSerialNumber, "A,B\nC");
  const auto lines = Lines(record.BuildText());
  ASSERT_EQ(lines.size(), 1u);
  const auto values = Values(lines[0]);
  ASSERT_EQ(values.size(), 43u);
  EXPECT_EQ(values[1], "A B C");
  // The record itself keeps what was set.
  EXPECT_EQ(record.GetTextField(kDbIdSerialNumber), "A,B\nC");
}

TEST(ResultDbRecord, WriteAppendsOneLinePerRecord) {
  plat::testing::TempRoot root;
  const std::string path = root.sub("results.csv");
  CResultDbDataStructureCvr2 record(1);
  record.SetTextField(kDbIdSerialNumber, "S1");
  EXPECT_EQ(record.WriteToFile(path), "");
  EXPECT_EQ(record.WriteToFile(path), "");
  const std::string line = record.BuildText() + "\r\n";
  EXPECT_EQ(ReadFile(path), line + line);
}

TEST(ResultDbRecord, LockedFileGivesTheTextBackAfterFourAttempts) {
  plat::testing::TempRoot root;
  const std::string path = root.sub("results.csv");
  const int holder = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  plat::ScopedManualClock clock;
  const uint64_t start = clock.clock().NowMs();
  CResultDbDataStructureCvr1 record;
  record.SetTextField(kDbIdSerialNumber, "S1");
  EXPECT_EQ(record.WriteToFile(path), record.BuildText());
  EXPECT_EQ(clock.clock().NowMs() - start, 4u * kResultDbWritePauseMs);
  EXPECT_EQ(ReadFile(path), "");
  ::close(holder);
}

TEST(ResultDbRecord, MissingFolderGivesTheTextBack) {
  plat::testing::TempRoot root;
  plat::ScopedManualClock clock;
  CResultDbDataStructureCvr1 record;
  record.SetTextField(kDbIdSerialNumber, "S1");
  EXPECT_EQ(record.WriteToFile(root.sub("missing/results.csv")), record.BuildText());
}

TEST(ResultDbRecord, LinkIsNotFollowed) {
  plat::testing::TempRoot root;
  plat::ScopedManualClock clock;
  const std::string target = root.sub("target");
  { std::ofstream(target) << "keep"; }
  ASSERT_EQ(::symlink(target.c_str(), root.sub("results.csv").c_str()), 0);
  CResultDbDataStructureCvr1 record;
  EXPECT_NE(record.WriteToFile(root.sub("results.csv")), "");
  EXPECT_EQ(ReadFile(target), "keep");
}

}  // namespace
}  // namespace qln::worker
