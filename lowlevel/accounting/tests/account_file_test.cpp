#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounting/account_file.h"
#include "accounting/accounting.h"
#include "core/reservation_storage.h"
#include "core/trace_stream.h"
#include "platform/clock.h"
#include "platform/named_objects.h"
#include "platform/winerror.h"
#include "qln_test_root.h"
#include "test_util.h"

using namespace qln::lowlevel;
namespace fs = std::filesystem;

namespace {

const std::string kHead = kAccountFileHead;
const std::string kTag = kAccountClosingTag;

std::string ScanRecordAt(std::time_t t, int no, const std::string& extra = "") {
  return "<scan no='" + std::to_string(no) + "'><time>" + FormatAccountTime(t) + "</time><success>1</success>" +
         extra + "</scan>";
}

std::string LogRecordAt(std::time_t t, const std::string& name) {
  return "<log name='" + name + "'><time>" + FormatAccountTime(t) + "</time></log>";
}

std::string FileOf(const std::vector<std::string>& records) {
  std::string s = kHead;
  for (const auto& r : records) s += r + "\r\n";
  return s + kTag;
}

class AccountingFile : public ::testing::Test {
protected:
  void SetUp() override {
    folder = fs::path(root.path()) / "data";
    fs::create_directories(folder / "Account");
    account = folder / "JobLog.xml";
    storage = std::make_unique<CReservationStorage>();
    ASSERT_TRUE(storage->IsPresent());
    AccountingEnvironment env;
    env.storage = storage.get();
    SetAccountingEnvironment(env);
  }
  void TearDown() override {
    SetAccountingEnvironment({});
    storage.reset();
  }

  fs::path MonthFile() const { return folder / "Account" / "2024-05.xml"; }

  plat::testing::TempRoot root;
  ScopedAccountTime time{LocalNoon(2024, 5, 20)};
  fs::path folder;
  fs::path account;
  std::unique_ptr<CReservationStorage> storage;
};

}  // namespace

TEST_F(AccountingFile, FirstRecordMakesAccountAndMonthFileByteExact) {
  CAccountFile file(account);
  ASSERT_TRUE(file.AddRecord("<scan no='1'/>"));
  ASSERT_TRUE(file.AddRecord("<log name='x'/>"));
  const std::string expected = kHead + "<scan no='1'/>\r\n<log name='x'/>\r\n" + kTag;
  EXPECT_EQ(ReadWholeFile(account), expected);
  EXPECT_EQ(ReadWholeFile(MonthFile()), expected);
  EXPECT_FALSE(file.HoldsMutex());
  EXPECT_FALSE(file.IsOpen());
  // Creating the file marks today as the day of the last cut.
  EXPECT_EQ(storage->GetAccountingTruncationDate(), 20240520u);
  // Readable by nobody else (this folder is no shared one).
  for (const fs::path& p : {account, MonthFile()}) {
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << p;
  }
  if (HaveXmllint()) {
    EXPECT_TRUE(XmllintAccepts(account));
    EXPECT_TRUE(XmllintAccepts(MonthFile()));
  }
}

TEST_F(AccountingFile, MissingMonthFolderIsReportedAfterTheAccountFileWasWritten) {
  fs::remove_all(folder / "Account");
  CAccountFile file(account);
  EXPECT_FALSE(file.AddRecord("<scan no='1'/>"));
  EXPECT_EQ(ReadWholeFile(account), kHead + "<scan no='1'/>\r\n" + kTag);
  EXPECT_FALSE(fs::exists(folder / "Account"));
  EXPECT_FALSE(file.HoldsMutex());
}

// A file cut short by a crash (no closing tag), a file without our head, and
// an empty file are set aside whole as the backup; a new file begins and the
// files stay well-formed.
TEST_F(AccountingFile, DamagedAccountFileIsSetAsideAndNeverGrowsInvalid) {
  const std::string damagedCases[] = {
      kHead + "<scan no='1'><time>2024-05-19 10:00:00</time></scan>\r\n<scan no='2'><ti",
      "garbage" + kTag,
      "",
  };
  const fs::path tracePath = fs::path(root.path()) / "trace.log";
  OpenTraceStream(tracePath.string(), false);
  g_iTraceLevel = 1;
  for (const auto& damaged : damagedCases) {
    WriteWholeFile(account, damaged);
    CAccountFile file(account);
    ASSERT_TRUE(file.AddRecord("<scan no='3'/>"));
    EXPECT_EQ(ReadWholeFile(file.GetBackupFileName()), damaged);
    EXPECT_EQ(ReadWholeFile(account), kHead + "<scan no='3'/>\r\n" + kTag);
    if (HaveXmllint()) {
      EXPECT_TRUE(XmllintAccepts(account));
    }
  }
  g_iTraceLevel = 0;
  CloseTraceStream();
  EXPECT_NE(ReadWholeFile(tracePath).find("account file damaged"), std::string::npos);
}

TEST_F(AccountingFile, DamagedMonthFileIsKeptAsideAndTheMonthGoesOn) {
  const std::string damaged = kHead + "<scan no='1'/>\r\n<scan no='2'";
  WriteWholeFile(MonthFile(), damaged);
  CAccountFile file(account);
  ASSERT_TRUE(file.AddRecord("<scan no='3'/>"));
  EXPECT_EQ(ReadWholeFile(fs::path(MonthFile().string() + "bck")), damaged);
  EXPECT_EQ(ReadWholeFile(MonthFile()), kHead + "<scan no='3'/>\r\n" + kTag);
  // A second damage keeps the first set-aside file.
  WriteWholeFile(MonthFile(), damaged + "x");
  ASSERT_TRUE(file.AddRecord("<scan no='4'/>"));
  EXPECT_EQ(ReadWholeFile(fs::path(MonthFile().string() + "bck")), damaged);
  EXPECT_EQ(ReadWholeFile(fs::path(MonthFile().string() + "bck2")), damaged + "x");
}

TEST_F(AccountingFile, TruncationKeepsTheRecordsOfTheRetentionDays) {
  const std::time_t now = LocalNoon(2024, 5, 20);
  const std::time_t day = 86400;
  struct Case {
    const char* what;
    std::vector<std::string> records;
    std::vector<std::string> kept;  // empty with backup = all older
    bool backup;
  };
  const std::string r40 = ScanRecordAt(now - 40 * day, 1);
  const std::string r31 = LogRecordAt(now - 31 * day, "old");
  const std::string r29 = LogRecordAt(now - 29 * day, "app");
  const std::string r10 = ScanRecordAt(now - 10 * day, 3);
  const std::string r1 = ScanRecordAt(now - day, 4);
  const Case cases[] = {
      {"mixed", {r40, r31, r29, r10, r1}, {r29, r10, r1}, false},
      {"none older", {r29, r10, r1}, {r29, r10, r1}, false},
      {"all older", {r40, r31}, {}, true},
      {"empty", {}, {}, true},
  };
  storage->SetAccountingRetention(30);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(account.string() + "bck");
    const std::string original = FileOf(c.records);
    WriteWholeFile(account, original);
    storage->SetAccountingTruncationDate(20240519);
    CAccountFile file(account);
    file.DailyMaintenance();
    EXPECT_EQ(storage->GetAccountingTruncationDate(), 20240520u);
    EXPECT_EQ(ReadWholeFile(account), FileOf(c.kept));
    EXPECT_EQ(fs::exists(account.string() + "bck"), c.backup);
    if (c.backup) { EXPECT_EQ(ReadWholeFile(account.string() + "bck"), original); }
    EXPECT_FALSE(fs::exists(account.string() + "_"));
    EXPECT_FALSE(file.HoldsMutex());
    // Once a day only.
    WriteWholeFile(account, original);
    file.DailyMaintenance();
    EXPECT_EQ(ReadWholeFile(account), original);
  }
}

TEST_F(AccountingFile, TruncationFollowsTheManualDateAndRetention) {
  const std::time_t start = LocalNoon(2024, 5, 20);
  storage->SetAccountingRetention(2);
  CAccountFile file(account);
  for (int d = 0; d < 5; ++d) {
    time.Set(start + d * 86400);
    file.DailyMaintenance();
    ASSERT_TRUE(file.AddRecord(ScanRecordAt(start + d * 86400, d)));
  }
  // Day 4's cut kept what was not older than 2 days: days 2 and 3, then day 4 came.
  EXPECT_EQ(ReadWholeFile(account),
            FileOf({ScanRecordAt(start + 2 * 86400, 2), ScanRecordAt(start + 3 * 86400, 3),
                    ScanRecordAt(start + 4 * 86400, 4)}));
}

TEST_F(AccountingFile, SearchCrossesBlocksAndEndsOnDamagedStarts) {
  const std::time_t now = LocalNoon(2024, 5, 20);
  const std::string threshold = FormatAccountTime(now - 30 * 86400);
  const std::string big(3000, 'x');
  struct Case {
    const char* what;
    std::string content;
    long long expected;  // -2: the offset of "KEEP"
  };
  const std::string oldRec = ScanRecordAt(now - 40 * 86400, 1, "<a>" + big + "</a>");
  const std::string newRec = ScanRecordAt(now, 2);
  const std::string damagedStart = "<scan no='9'>" + std::string(5000, 'y');
  const Case cases[] = {
      {"time texts across block ends", FileOf({oldRec, oldRec, oldRec, newRec}), -2},
      {"damaged start longer than a block", FileOf({oldRec, damagedStart + "</scan>", newRec}), -2},
      {"start without own time", FileOf({oldRec, "<log name='x'>" + big + "</log>", newRec}), -2},
      {"damaged tail", kHead + oldRec + "\r\n<scan no='3'><time>2024", -1},
      {"no records", kHead + kTag, -1},
      {"first is recent", FileOf({newRec, oldRec}), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string& text = c.content;
    auto reader = [&text](std::uint64_t off, char* buf, std::size_t n) -> long long {
      if (off >= text.size()) return 0;
      const std::size_t m = std::min(n, text.size() - static_cast<std::size_t>(off));
      std::memcpy(buf, text.data() + off, m);
      return static_cast<long long>(m);
    };
    const long long expected =
        c.expected == -2 ? static_cast<long long>(text.find(newRec)) : c.expected;
    EXPECT_EQ(FindFirstRecordToKeep(reader, threshold), expected);
  }
}

// A record start inside a host's fragment is not a place to cut: the file
// after the cut must stay well-formed.
TEST_F(AccountingFile, TruncationDoesNotCutInsideARecord) {
  const std::time_t now = LocalNoon(2024, 5, 20);
  const std::string fake = "<note><log name='f'><time>" + FormatAccountTime(now) + "</time></log></note>";
  const std::string mixed = ScanRecordAt(now - 40 * 86400, 1, fake);
  const std::string kept = ScanRecordAt(now - 86400, 2);
  WriteWholeFile(account, FileOf({mixed, kept}));
  storage->SetAccountingRetention(30);
  storage->SetAccountingTruncationDate(20240101);
  CAccountFile file(account);
  file.DailyMaintenance();
  EXPECT_EQ(ReadWholeFile(account), FileOf({kept}));
}

// Two processes booking at the same time: every record lands whole.
TEST_F(AccountingFile, TwoProcessesBookingAtOnceBothLand) {
  constexpr int kRecords = 25;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char b;
      (void)!::read(go[0], &b, 1);
      int failures = 0;
      {
        CAccountFile file(account);
        for (int i = 0; i < kRecords; ++i) {
          const std::string rec = "<scan no='" + std::to_string(c * 1000 + i) + "'><pad>" +
                                  std::string(static_cast<std::size_t>(100 + i * 37), 'a' + c) + "</pad></scan>";
          if (!file.AddRecord(rec)) ++failures;
        }
      }
      ::_exit(failures);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // both start now
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  for (const fs::path& p : {account, MonthFile()}) {
    const std::string text = ReadWholeFile(p);
    EXPECT_EQ(CountOf(text, "<scan "), 2u * kRecords) << p;
    EXPECT_EQ(CountOf(text, "</scan>\r\n"), 2u * kRecords) << p;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kRecords; ++i)
        EXPECT_NE(text.find("<scan no='" + std::to_string(c * 1000 + i) + "'>"), std::string::npos);
    EXPECT_EQ(text.substr(0, kHead.size()), kHead);
    EXPECT_EQ(text.substr(text.size() - kTag.size()), kTag);
    if (HaveXmllint()) { EXPECT_TRUE(XmllintAccepts(p)) << p; }
  }
}

// While another process holds the account mutex, a writer gives up after its
// 30 000 ms wait and leaves the files alone.
TEST_F(AccountingFile, MutexHeldElsewhereTimesOutWithoutWriting) {
  CAccountFile file(account);
  ASSERT_TRUE(file.AddRecord("<scan no='1'/>"));
  const std::string before = ReadWholeFile(account);
  int up[2], down[2];
  ASSERT_EQ(::pipe(up), 0);
  ASSERT_EQ(::pipe(down), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto mutex = plat::NamedMutex::CreateOrOpen(kAccountMutexName);
    const bool held = mutex && mutex->Wait(1000) == plat::kWaitObject0;
    char c = held ? 1 : 0;
    (void)!::write(up[1], &c, 1);
    (void)!::read(down[0], &c, 1);
    if (held) mutex->Release();
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(up[0], &held, 1), 1);
  ASSERT_EQ(held, 1);
  {
    plat::ScopedManualClock clock;
    const std::uint64_t t0 = clock.clock().NowMs();
    EXPECT_FALSE(file.AddRecord("<scan no='2'/>"));
    EXPECT_GE(clock.clock().NowMs() - t0, kAccountMutexWaitMs);
  }
  EXPECT_EQ(ReadWholeFile(account), before);
  EXPECT_FALSE(file.HoldsMutex());
  char c = 1;
  (void)!::write(down[1], &c, 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(up[0]); ::close(up[1]); ::close(down[0]); ::close(down[1]);
  EXPECT_TRUE(file.AddRecord("<scan no='3'/>"));
}

// A process killed at any point of adding a record leaves each file as it was
// or with the whole record; the next record lands beside it and nothing is set
// aside as damaged. A record that reached the account file reaches the month
// file with the next record, exactly once. Stop points: each hook point, in
// the account file (first hit) and in the month file (second hit).
namespace {
AccountWriteHookPoint g_stopAt;
int g_stopHit = 0;
int g_stopPipe = -1;
void StopAtAccountPoint(AccountWriteHookPoint point) {
  if (point != g_stopAt || --g_stopHit > 0) return;
  char c = 1;
  (void)!::write(g_stopPipe, &c, 1);
  for (;;) ::pause();
}
}  // namespace

TEST_F(AccountingFile, KilledWhileAddingLeavesOldOrNewFiles) {
  const std::string oldText = FileOf({"<scan no='1'/>", "<scan no='2'/>"});
  const std::string record = "<scan no='3'><pad>" + std::string(200000, 'p') + "</pad></scan>";
  const std::string newText = FileOf({"<scan no='1'/>", "<scan no='2'/>", record});
  const struct {
    AccountWriteHookPoint point;
    int hit;  // 1: account file, 2: month file
  } rows[] = {
      {AccountWriteHookPoint::kMonthRecordPending, 1},
      {AccountWriteHookPoint::kRecordPartlyWritten, 1}, {AccountWriteHookPoint::kRecordWritten, 1},
      {AccountWriteHookPoint::kRecordInPlace, 1},       {AccountWriteHookPoint::kRecordPartlyWritten, 2},
      {AccountWriteHookPoint::kRecordWritten, 2},       {AccountWriteHookPoint::kRecordInPlace, 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.point) * 10 + row.hit);
    for (const fs::path& p : {account, MonthFile()}) WriteWholeFile(p, oldText);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      g_stopPipe = fds[1];
      g_stopAt = row.point;
      g_stopHit = row.hit;
      SetAccountWriteHook(&StopAtAccountPoint);
      CAccountFile file(account);
      file.AddRecord(record);
      ::_exit(3);  // the hook never returns
    }
    ::close(fds[1]);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1) << "the writer reached its stop point";
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const bool accountNew = row.hit == 2 || row.point == AccountWriteHookPoint::kRecordInPlace;
    const bool monthNew = row.hit == 2 && row.point == AccountWriteHookPoint::kRecordInPlace;
    std::string accountText = accountNew ? newText : oldText;
    std::string monthText = monthNew ? newText : oldText;
    EXPECT_EQ(ReadWholeFile(account), accountText);
    EXPECT_EQ(ReadWholeFile(MonthFile()), monthText);

    CAccountFile file(account);
    ASSERT_TRUE(file.AddRecord("<scan no='9'/>"));
    if (accountNew && !monthNew) monthText = newText;  // completed before the next record
    accountText.insert(accountText.size() - kTag.size(), "<scan no='9'/>\r\n");
    monthText.insert(monthText.size() - kTag.size(), "<scan no='9'/>\r\n");
    EXPECT_EQ(ReadWholeFile(account), accountText);
    EXPECT_EQ(ReadWholeFile(MonthFile()), monthText);
    // Nothing was taken for damage, and no temporary file of the killed writer is left.
    std::vector<std::string> names;
    for (const fs::path& dir : {folder, folder / "Account"})
      for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"2024-05.xml", "Account", "JobLog.xml"}));
  }
}

// A writer killed between the account file and the month file on the last day
// of a month: the next record, in the new month, first completes the old
// month's file, and the new month's file gets only its own record.
TEST_F(AccountingFile, ARecordOwedToTheMonthFileGoesToItsOwnMonth) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    g_stopPipe = fds[1];
    g_stopAt = AccountWriteHookPoint::kRecordInPlace;
    g_stopHit = 1;
    SetAccountWriteHook(&StopAtAccountPoint);
    CAccountFile file(account);
    file.AddRecord("<scan no='1'/>");
    ::_exit(3);
  }
  ::close(fds[1]);
  char c = 0;
  ASSERT_EQ(::read(fds[0], &c, 1), 1);
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_FALSE(fs::exists(MonthFile()));

  time.Set(LocalNoon(2024, 6, 1));
  CAccountFile file(account);
  ASSERT_TRUE(file.AddRecord("<scan no='2'/>"));
  EXPECT_EQ(ReadWholeFile(account), FileOf({"<scan no='1'/>", "<scan no='2'/>"}));
  EXPECT_EQ(ReadWholeFile(MonthFile()), FileOf({"<scan no='1'/>"}));
  EXPECT_EQ(ReadWholeFile(folder / "Account" / "2024-06.xml"), FileOf({"<scan no='2'/>"}));
  EXPECT_FALSE(fs::exists(file.GetPendingMonthFileName()));
}

// The note of a record owed to a month file lies in a folder the whole group
// writes: one that names another place, is damaged or is no regular file is
// dropped without writing anywhere, and never holds the writer up.
TEST_F(AccountingFile, PlantedNotesOfPendingRecordsAreDropped) {
  const std::string head = "QlnPendingMonthRecord 1\n0\n-1\n";
  const fs::path outside = folder / "outside.xml";
  const struct {
    const char* what;
    std::string note;  // empty: a FIFO
  } rows[] = {
      {"name leads out of the month folder", head + "../outside.xml\n<scan no='7'/>"},
      {"name is no month", head + "outside.xml\n<scan no='7'/>"},
      {"no record", head + "2024-05.xml\n"},
      {"unknown mark", "Other 1\n0\n-1\n2024-05.xml\n<scan no='7'/>"},
      {"number out of range", "QlnPendingMonthRecord 1\n99999999999999999999999\n-1\n2024-05.xml\n<scan no='7'/>"},
      {"a FIFO", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove(account);
    fs::remove(MonthFile());
    CAccountFile file(account);
    const fs::path note = file.GetPendingMonthFileName();
    fs::remove(note);
    if (row.note.empty())
      ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0);
    else
      WriteWholeFile(note, row.note);
    ASSERT_TRUE(file.AddRecord("<scan no='1'/>"));
    EXPECT_EQ(ReadWholeFile(account), FileOf({"<scan no='1'/>"}));
    EXPECT_EQ(ReadWholeFile(MonthFile()), FileOf({"<scan no='1'/>"}));
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists(fs::symlink_status(note)));
  }
}
