// The CPC scanner selection: the rule on the serial number, the record of a
// selected scanner and the result lines.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "platform/atomic_file.h"
#include "platform/notify.h"
#include "qln_test_root.h"
#include "tasks/TaskSelectCPCScanners.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

int Code(int entry) { return static_cast<int>(ToQlnResult(entry)); }

std::vector<std::string>& Notices() {
  static std::vector<std::string> notices;
  return notices;
}
void RecordNotice(plat::NotifyKind, const std::string&, const std::string& text) { Notices().push_back(text); }

class SelectCPCScannersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InstallFakeScanner(&m_fake));
    Notices().clear();
    m_previousNotify = plat::SetNotifyHandler(&RecordNotice);
    SetLogFile(m_root.sub("test.log"));
    m_results.Load(m_root.sub("result.ini"));
  }
  void TearDown() override {
    SetLogFile("");
    plat::SetNotifyHandler(m_previousNotify);
    InstallFakeScanner(nullptr);
  }
  // A task whose result folder lies two levels below Logs/.
  std::unique_ptr<CTaskSelectCPCScanners> Make(const std::string& serial, int frequency) {
    auto task = std::make_unique<CTaskSelectCPCScanners>(&m_scanner);
    task->m_strSection = "SelectCPCScanners";
    task->SetResultStore(true, &m_results);
    task->SetResultFolder(m_root.sub("Logs/" + serial + "/Task"));
    fs::create_directories(task->m_strResultFolder);
    task->m_sSerialNumber = serial;
    task->m_iFrequency = frequency;
    return task;
  }
  std::string Record() const { return m_root.sub("Logs/CPC scanners.ini"); }
  std::string Recorded(const std::string& serial) const {
    CIni ini;
    ini.Load(Record());
    return ini.GetString(kCpcScannersSection, serial, "<none>");
  }
  std::string Result(const std::string& key) const {
    CIni ini;
    ini.Load(m_root.sub("result.ini"));
    return ini.GetString("SelectCPCScanners", key, "<none>");
  }

  plat::testing::TempRoot m_root;
  qlntest::ScriptedScanner m_fake;
  CScanner m_scanner;
  CIni m_results;
  plat::NotifyHandler m_previousNotify = nullptr;
};

TEST_F(SelectCPCScannersTest, TheSumOfCharactersFiveToNineDecides) {
  auto ten = Make("123456789", 10);
  EXPECT_EQ(ten->DoTask(), 0);
  EXPECT_FALSE(ten->m_bIsCPCScanner) << "35 is no multiple of 10";
  EXPECT_EQ(Result("Is CPC scanner"), "FALSE");
  EXPECT_EQ(Result("Frequency"), "10");
  EXPECT_FALSE(fs::exists(Record()));
  EXPECT_TRUE(Notices().empty());

  auto seven = Make("123456789", 7);
  EXPECT_EQ(seven->DoTask(), 0);
  EXPECT_TRUE(seven->m_bIsCPCScanner);
  EXPECT_EQ(Result("Is CPC scanner"), "TRUE");
  EXPECT_EQ(Notices(), std::vector<std::string>{"This is a CPC scanner"});
  EXPECT_TRUE(std::regex_match(Recorded("123456789"), std::regex(R"(\d\d:\d\d:\d\d \d{4}-\d\d-\d\d)")))
      << Recorded("123456789");
}

TEST_F(SelectCPCScannersTest, TheRecordIsReadAndReplacedUnderTheStationsLock) {
  // Another station holds the lock while it records its own scanner.
  fs::create_directories(m_root.sub("Logs"));
  const int lock = plat::OpenLockFile(Record() + ".lock");
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  auto task = Make("123456789", 7);
  auto done = std::async(std::launch::async, [&] { return task->DoTask(); });
  EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
      << "the task waits for the other station";
  CIni other;
  other.Load(Record());
  ASSERT_TRUE(other.SetValue(kCpcScannersSection, "OTHER0001", "12:00:00 2026-01-01"));
  ASSERT_EQ(::flock(lock, LOCK_UN), 0);
  ::close(lock);
  EXPECT_EQ(done.get(), 0);
  EXPECT_EQ(Recorded("OTHER0001"), "12:00:00 2026-01-01") << "the other station's entry is kept";
  EXPECT_NE(Recorded("123456789"), "<none>");
}

TEST_F(SelectCPCScannersTest, FrequencyOneSelectsEveryLongEnoughSerialNumber) {
  for (const char* serial : {"000000000", "ABCDFGHJKMNP", "ZZZZZZZZZ", "12345678901234"}) {
    auto task = Make(serial, 1);
    EXPECT_EQ(task->DoTask(), 0) << serial;
    EXPECT_TRUE(task->m_bIsCPCScanner) << serial;
    EXPECT_NE(Recorded(serial), "<none>") << serial;
  }
}

TEST_F(SelectCPCScannersTest, AnUnexpectedCharacterIsToldOnceAndCountsZero) {
  // 5 + 0 + 7 + 8 + 9 = 29 with the E as 0.
  auto task = Make("12345E789", 29);
  EXPECT_EQ(task->DoTask(), 0);
  EXPECT_TRUE(task->m_bIsCPCScanner);
  ASSERT_EQ(Notices().size(), 2u);
  EXPECT_EQ(Notices()[0],
            "Serial number contains following character that the selecting CPC scanner algorithm did not expect: E");
  for (const char c : {'I', 'L', 'O', 'U', 'a', '-'}) {
    Notices().clear();
    std::string serial = "123456789";
    serial[6] = c;
    CTaskSelectCPCScanners probe(&m_scanner);
    probe.m_sSerialNumber = serial;
    probe.m_iFrequency = 1000;
    EXPECT_FALSE(probe.IsSelected()) << serial;
    EXPECT_EQ(Notices().size(), 1u) << serial;
  }
}

TEST_F(SelectCPCScannersTest, NoCheckAnEarlierFailureAndShortSerialNumbers) {
  struct Case {
    const char* name;
    std::string serial;
    int frequency;
    bool earlierFailure;
    int expected;
  };
  const Case cases[] = {
      {"negative frequency", "123456789", -3, false, 0},
      {"zero frequency after a failure", "123456789", 0, true, 0},
      {"a failure before", "123456789", 10, true, Code(1083)},
      {"eight characters", "12345678", 7, false, Code(1082)},
      {"no serial number", "", 7, false, Code(1082)},
  };
  for (const Case& c : cases) {
    auto task = Make(c.serial, c.frequency);
    task->m_bAnyErrorsDuringTasks = c.earlierFailure;
    EXPECT_EQ(task->DoTask(), c.expected) << c.name;
    EXPECT_FALSE(task->m_bIsCPCScanner) << c.name;
    EXPECT_FALSE(fs::exists(Record())) << c.name;
    EXPECT_TRUE(Notices().empty()) << c.name;
  }
  auto none = Make("123456789", -3);
  EXPECT_EQ(none->DoTask(), 0);
  EXPECT_EQ(Result("Is CPC scanner"), "FALSE");
}

TEST_F(SelectCPCScannersTest, AResultFolderWithFewerThanThreeSeparatorsRecordsNothing) {
  CTaskSelectCPCScanners task(&m_scanner);
  task.m_sSerialNumber = "123456789";
  task.m_iFrequency = 7;
  task.m_strResultFolder = "Logs/Task";
  EXPECT_EQ(task.SelectionFilePath(), "");
  EXPECT_EQ(task.DoTaskUnsafe(), 0);
  EXPECT_TRUE(task.m_bIsCPCScanner);
  task.m_strResultFolder = "a\\b/c\\";
  EXPECT_EQ(task.SelectionFilePath(), std::string("a\\") + kCpcScannersFile) << "both separators count";
}

}  // namespace
}  // namespace qln::worker
