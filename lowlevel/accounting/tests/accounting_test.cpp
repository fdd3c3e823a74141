/*
 * Drives the accounting calls in the order a scan makes them and compares the account file with
 * the expected records. Window data opens a record for a handle, arming decides whether it may be
 * written, counted image data gives its length, and submission writes it and uses it up. The
 * environment and the records are shared by all these calls and outlive a table row, so some rows
 * build on what the row before left behind. The last two tests cover loading the optional
 * accounting module and handing records to it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounting/account_file.h"
#include "accounting/accounting.h"
#include "accounting/accounting_module.h"
#include "core/reservation_storage.h"
#include "fake_scanner.h"
#include "planted_module.h"
#include "qln_test_root.h"
#include "test_util.h"

using namespace qln::lowlevel;
namespace fs = std::filesystem;

namespace {

// A handle that has an account record. The tests use 5 as a local number and 199 as a handle
// beyond the table; neither of these has one.
constexpr int kHandle = 101;

// SET WINDOW data: 8-byte header, then the window descriptor.
std::vector<std::uint8_t> Window(int xRes, int yRes, std::uint32_t width, std::uint32_t length, int composition) {
  // Numbers are stored high byte first: a resolution of 300 (0x012C) puts 1 in byte 10 and 0x2C in
  // byte 11. Offsets count from the start of the header, so byte 10 is byte 2 of the descriptor.
  // Width and length are in 1/1200 inch, and whatever is not set here stays zero.
  std::vector<std::uint8_t> w(56, 0);
  w[10] = static_cast<std::uint8_t>(xRes >> 8);
  w[11] = static_cast<std::uint8_t>(xRes);
  w[12] = static_cast<std::uint8_t>(yRes >> 8);
  w[13] = static_cast<std::uint8_t>(yRes);
  for (int i = 0; i < 4; ++i) {
    w[22 + i] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
    w[26 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  }
  w[33] = static_cast<std::uint8_t>(composition);
  return w;
}

// Gives each test its own account file, reservation storage and fake scanner, with the account
// time held at noon on 20 May 2024 so that records can be compared as whole strings and the
// monthly file is 2024-05.xml.
class AccountingScan : public ::testing::Test {
protected:
  void SetUp() override {
    folder = fs::path(root.path()) / "data";
    fs::create_directories(folder / "Account");
    account = folder / "JobLog.xml";
    storage = std::make_unique<CReservationStorage>();
    ASSERT_TRUE(storage->IsPresent());
    file = std::make_unique<CAccountFile>(account);
    // These two values come back in the records: 300 as the scan number and 12345 as the total
    // length.
    scanner.SetCounters(300, 12345);
    // Comes last because the environment takes raw pointers to the storage and the account file
    // created above.
    Configure(0, "scanprog");
  }
  void TearDown() override {
    // The environment must let go of its raw pointers before the objects behind them are
    // destroyed.
    SetAccountingEnvironment({});
    ResetAccountingStateForTesting();
    file.reset();
    storage.reset();
  }
  // Can be called again in the middle of a test to change the OEM type, program or module folder;
  // storage, account file and scanner stay the same, and so does what they hold.
  void Configure(int oem, const std::string& program, std::function<bool()> dataProcessing = nullptr,
                 const std::string& moduleFolder = "") {
    AccountingEnvironment env;
    env.storage = storage.get();
    env.accountFile = file.get();
    env.scannerEntries = &scanner;
    env.oemType = [oem] { return oem; };
    env.programName = program;
    env.userName = user;
    env.dataProcessingOn = std::move(dataProcessing);
    // Without a folder from the caller, the module is looked for in one where no test puts a
    // module, so records go to the account file alone.
    env.moduleFolder = moduleFolder.empty() ? root.sub("nomodule") : moduleFolder;
    SetAccountingEnvironment(env);
    ResetAccountingStateForTesting();
  }
  // SET WINDOW, SCAN (armed or not), READ of the given lines.
  void Scan(bool armed, int lines, int composition = 2) {
    // A window 2 inches wide and 3 inches long; in grey at 300 dpi a line is 2400 / 1200 * 300 =
    // 600 bytes.
    const auto w = Window(300, 600, 2400, 3600, composition);
    SetAccountInfo(kHandle, w.data(), w.size());
    // Arming follows the window data, as SCAN follows SET WINDOW. Passing false stands for a SCAN
    // that failed.
    ArmAccountRecord(kHandle, armed);
    const AccountRecord* r = GetAccountRecord(kHandle);
    // The buffer holds exactly the wanted number of whole lines. It is filled with ones, which
    // suits grey and colour; line art is counted by its zero bytes, so composition 0 would count
    // no lines here.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(r->bytesPerLine) * static_cast<std::size_t>(lines), 1);
    CountAccountLines(kHandle, data.data(), data.size());
  }
  std::string Account() { return fs::exists(account) ? ReadWholeFile(account) : std::string(); }

  plat::testing::TempRoot root;
  ScopedAccountTime time{LocalNoon(2024, 5, 20)};
  fs::path folder;
  fs::path account;
  std::unique_ptr<CReservationStorage> storage;
  std::unique_ptr<CAccountFile> file;
  FakeScannerEntries scanner;
  // The outer spaces and the markup characters are there on purpose: records must show the name
  // trimmed and escaped.
  std::string user = "  Ann <&'\"> O'Neil  ";
};

}  // namespace

// Grey and colour data is counted by dividing the chunk by the line length, line art by counting
// zero bytes up to the first pair of zeros. In {5, 0, 6, 0, 0, 7, 0} the zeros after 5 and 6
// count, the next one ends the count, and the result is 2. The line length of line art is still
// given as one byte a pixel, 600 here.
TEST(AccountingLines, CountingTable) {
  struct Case {
    const char* what;
    int composition;
    int xRes;
    std::uint32_t width;
    std::vector<std::uint8_t> chunk;
    std::uint32_t bytesPerLine;
    std::uint32_t lines;
  } cases[] = {
      {"grey whole lines", 2, 300, 2400, std::vector<std::uint8_t>(600 * 3 + 599, 7), 600, 3},
      {"colour three bytes a pixel", 5, 300, 2400, std::vector<std::uint8_t>(1800 * 2, 7), 1800, 2},
      {"grey rounded line length", 2, 200, 1000, std::vector<std::uint8_t>(167 * 4, 7), 167, 4},
      {"bi-level zero ends a line", 0, 300, 2400, {5, 0, 6, 6, 0, 7, 0}, 600, 3},
      {"bi-level stops at a second zero", 0, 300, 2400, {5, 0, 6, 0, 0, 7, 0}, 600, 2},
      {"bi-level leading zero", 0, 300, 2400, {0, 1, 0}, 600, 2},
      {"bi-level no zero", 0, 300, 2400, {1, 2, 3}, 600, 0},
      {"no line length", 2, 0, 2400, std::vector<std::uint8_t>(100, 7), 0, 0},
  };
  plat::testing::TempRoot root;
  CReservationStorage storage;
  ASSERT_TRUE(storage.IsPresent());
  AccountingEnvironment env;
  env.storage = &storage;
  SetAccountingEnvironment(env);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A width of 1000 at 200 dpi is 166.7 pixels and gives 167 bytes. A resolution of 0 gives a
    // line length of 0, which must yield no lines instead of a division by zero.
    const auto w = Window(c.xRes, 300, c.width, 1000, c.composition);
    SetAccountInfo(kHandle, w.data(), w.size());
    // The pointer leads to the live record, not to a copy: linesRead is read through it after the
    // counting calls below.
    const AccountRecord* r = GetAccountRecord(kHandle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->bytesPerLine, c.bytesPerLine);
    EXPECT_EQ(r->colour, c.composition == 5 ? 1u : 0u);
    EXPECT_EQ(r->lineArt, c.composition == 0 ? 1u : 0u);
    CountAccountLines(kHandle, c.chunk.data(), c.chunk.size());
    // The second call shows that a partial line is not carried over. Two chunks of 2399 bytes
    // would hold 7 lines of 600 if joined, but 3 + 3 = 6 are expected. It also shows that new
    // window data starts the count again at zero for each row.
    CountAccountLines(kHandle, c.chunk.data(), c.chunk.size());
    EXPECT_EQ(r->linesRead, 2 * c.lines);
  }
  // Megabytes: lines times line length, whole MiB.
  const auto w = Window(1200, 1200, 1200 * 8, 1000, 5);  // 8 inches colour at 1200 dpi: 28 800 bytes a line
  SetAccountInfo(kHandle, w.data(), w.size());
  std::vector<std::uint8_t> lines(28800 * 100, 1);
  CountAccountLines(kHandle, lines.data(), lines.size());
  // 2,880,000 bytes are 2.7 MiB, so the expected value is 2: the fraction is dropped, not rounded.
  EXPECT_EQ(GetAccountMegabytesRead(kHandle), (28800ull * 100) >> 20);
  // No record for a local number or a handle beyond the table.
  EXPECT_EQ(GetAccountMegabytesRead(5), 0u);
  EXPECT_EQ(GetAccountRecord(199), nullptr);
  // Window data too short to hold the descriptor is ignored.
  SetAccountInfo(kHandle + 1, w.data(), 20);
  EXPECT_EQ(GetAccountRecord(kHandle + 1)->pending, 0u);
  // The environment points to the storage on this test's stack, so it is emptied before that
  // object goes away.
  SetAccountingEnvironment({});
}

// A record is written only if window data came in since the last submission and the SCAN was
// armed. The success value does not decide this; it is merely written down, so a page released
// early is booked with 0.
TEST_F(AccountingScan, ArmingTable) {
  struct Case {
    const char* what;
    bool setWindow;
    bool armed;
    int success;
    bool written;
  } cases[] = {
      {"page read to its end", true, true, 1, true},
      {"released before the end", true, true, 0, true},
      {"SCAN failed", true, false, 1, false},
      {"no window since the last record", false, true, 1, false},
  };
  // Settle the day's maintenance first.
  ASSERT_TRUE(file->AddRecord("<log name='start'/>"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setWindow) {
      Scan(c.armed, 10);
    } else {
      // This row depends on the one before it, whose submission used up the window data. Arming
      // alone must not bring that record back.
      ArmAccountRecord(kHandle, c.armed);
    }
    const std::size_t before = CountOf(Account(), "<scan ");
    EXPECT_EQ(SubmitAccountRecord(kHandle, c.success, 0), c.written);
    EXPECT_EQ(CountOf(Account(), "<scan "), before + (c.written ? 1 : 0));
    if (c.written) {
      EXPECT_NE(Account().find("<success>" + std::to_string(c.success) + "</success>"), std::string::npos);
    }
    // Submission clears the record even when it writes nothing, so a failed SCAN cannot be booked
    // later under another page.
    EXPECT_EQ(GetAccountRecord(kHandle)->pending, 0u);
    // Written once: a second submission writes nothing.
    EXPECT_FALSE(SubmitAccountRecord(kHandle, 1, 0));
  }
}

TEST_F(AccountingScan, ColourRecordCarriesSizesIdentityAndEscapedUser) {
  const auto w = Window(300, 600, 2400, 3600, 5);
  SetAccountInfo(kHandle, w.data(), w.size());
  ArmAccountRecord(kHandle, true);
  ASSERT_EQ(GetAccountRecord(kHandle)->bytesPerLine, 1800u);
  std::vector<std::uint8_t> chunk(1800 * 1000, 3);
  // Three chunks of 1000 lines make 3000 lines. At the vertical resolution of 600 dpi that is 5
  // inches, hence the length 6000 in the record: it comes from the lines read, not from the window
  // length of 3600.
  for (int i = 0; i < 3; ++i) CountAccountLines(kHandle, chunk.data(), chunk.size());
  ASSERT_EQ(SetApplicationAccountInfo(kHandle, "<job id='42'/>"), 0);
  ASSERT_TRUE(SubmitAccountRecord(kHandle, 1, 17));
  // The dpi value is the horizontal resolution, and the speed is the last argument of the
  // submission. The client is ScannerInternal although the program is called scanprog. The
  // application's fragment is inserted unescaped as the last element.
  const std::string expected =
      "<scan no='300'><time>" + FormatAccountTime(LocalNoon(2024, 5, 20)) +
      "</time><success>1</success><user>Ann &lt;&amp;&apos;&quot;&gt; O&apos;Neil</user>"
      "<model>QL-4200 Wide</model><sn>123456789AB</sn><length unit='1/1200\"'>6000</length>"
      "<width unit='1/1200\"'>2400</width><dpi>300</dpi><color>1</color>"
      "<totallength unit='\"'>12345</totallength><client>ScannerInternal</client><speed>17</speed>"
      "<job id='42'/></scan>";
  EXPECT_EQ(Account(), std::string(kAccountFileHead) + expected + "\r\n" + kAccountClosingTag);
  EXPECT_EQ(scanner.lastDataType, 0x82);
  EXPECT_EQ(scanner.lastQualifier, 0);
  // The record's application information and lines are used up.
  EXPECT_EQ(GetAccountRecord(kHandle)->applicationInfo[0], '\0');
  EXPECT_EQ(GetAccountRecord(kHandle)->linesRead, 0u);
  if (HaveXmllint()) {
    EXPECT_TRUE(XmllintAccepts(account));
    EXPECT_TRUE(XmllintAccepts(folder / "Account" / "2024-05.xml"));
  }
}

// A failed counter read does not stop the booking: the record is written with number 0 and the
// result code in an error element. Result 2 still counts as a successful read if the block's
// length byte is large enough (120 passes, 15 does not) and the counter is not zero.
TEST_F(AccountingScan, StatisticsReadTable) {
  struct Case {
    const char* what;
    int result;
    std::uint8_t lengthByte;
    std::uint32_t counter;
    std::string no;
    std::string error;
  } cases[] = {
      {"read", 0, 120, 300, "300", ""},
      {"check condition with a full block", 2, 120, 300, "300", ""},
      {"check condition, short block", 2, 15, 300, "0", "<error>2</error>"},
      {"check condition, no counter", 2, 120, 0, "0", "<error>2</error>"},
      {"failed", -115, 120, 300, "0", "<error>-115</error>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scanner.readResult = c.result;
    scanner.SetCounters(c.counter, 99);
    // Set after the counters so that the row's length byte is the one the read delivers.
    scanner.counterBlock[0] = c.lengthByte;
    Scan(true, 5);
    ASSERT_TRUE(SubmitAccountRecord(kHandle, 1, 0));
    const std::string text = Account();
    // The account file grows with each row, so the search runs from the end to find the record
    // just written.
    const std::size_t at = text.rfind("<scan ");
    const std::string rec = text.substr(at, text.find("</scan>", at) - at);
    EXPECT_EQ(rec.substr(0, rec.find('>') + 1), "<scan no='" + c.no + "'>");
    EXPECT_EQ(rec.find("<error>") == std::string::npos ? std::string() : rec.substr(rec.find("<error>"), c.error.size()),
              c.error);
  }
  // Pages refused: empty model, serial still there.
  scanner.readResult = 0;
  scanner.modelResult = 2;
  Scan(true, 5);
  ASSERT_TRUE(SubmitAccountRecord(kHandle, 1, 0));
  EXPECT_NE(Account().rfind("<model></model><sn>123456789AB</sn>"), std::string::npos);
}

// The OEM type decides only about scan records. Records an application logs itself are written for
// every type in the table, unknown ones included.
TEST_F(AccountingScan, OemTable) {
  struct Case {
    int oem;
    bool scanRecords;
  } cases[] = {{0, true}, {5, true}, {10, true}, {30, true}, {2, false}, {6, false}, {-1, false}, {99, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.oem);
    Configure(c.oem, "scanprog");
    // Each row starts without an account file, so the counts below belong to this OEM type alone.
    fs::remove(account);
    for (int i = 0; i < 2; ++i) {  // the first call and a later one
      Scan(true, 5);
      EXPECT_EQ(SubmitAccountRecord(kHandle, 1, 0), c.scanRecords);
    }
    EXPECT_EQ(LogApplicationAccountInfo("tool", "<x/>"), 0);
    EXPECT_EQ(CountOf(Account(), "<scan "), c.scanRecords ? 2u : 0u);
    EXPECT_EQ(CountOf(Account(), "<log name='tool'>"), 1u);
  }
}

// For this program name a scan is booked only while the data processing callback returns true.
// With it off, the record is dropped, not kept for later: pending is cleared in both rounds.
TEST_F(AccountingScan, RemoteScanServerBooksOnlyWithDataProcessing) {
  for (bool on : {false, true}) {
    Configure(0, "spanlarremote.EXE", [on] { return on; });
    Scan(true, 5);
    EXPECT_EQ(SubmitAccountRecord(kHandle, 1, 0), on);
    EXPECT_EQ(GetAccountRecord(kHandle)->pending, 0u);
  }
}

// The rows run in order on one record. A text is first cut to 1023 characters, which leaves room
// for the terminator, and then checked, so a valid long fragment can fail because its end tag was
// cut off. Refused XML gives -100 and leaves the stored text alone: the last row still finds the
// 1023 characters of the row before. A handle without a record gives -153.
TEST_F(AccountingScan, ApplicationInformationTable) {
  struct Case {
    const char* what;
    int handle;
    std::string xml;
    int result;
    std::string stored;
  } cases[] = {
      {"fragment", kHandle, "<job id='1'/>", 0, "<job id='1'/>"},
      {"empty clears", kHandle, "", 0, ""},
      {"not well-formed", kHandle, "<job>", -100, "<job id='1'/>"},
      {"local number", 5, "<a/>", -153, ""},
      {"beyond the table", 199, "<a/>", -153, ""},
      {"cut short stays sound", kHandle, std::string(1500, 'a'), 0, std::string(1023, 'a')},
      {"cut short breaks it", kHandle, "<a>" + std::string(1500, 'a') + "</a>", -100, std::string(1023, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The row before cleared the text, so it is filled again here; otherwise the refused call
    // would have nothing to preserve.
    if (c.stored == "<job id='1'/>" && c.result != 0) SetApplicationAccountInfo(kHandle, "<job id='1'/>");
    EXPECT_EQ(SetApplicationAccountInfo(c.handle, c.xml.c_str()), c.result);
    if (c.handle == kHandle) { EXPECT_EQ(std::string(GetAccountRecord(kHandle)->applicationInfo), c.stored); }
  }
}

TEST_F(AccountingScan, ApplicationRecordEscapesItsValues) {
  EXPECT_EQ(LogApplicationAccountInfo("n'<&>\"", "<a b='1'>t</a>"), 0);
  // A refused fragment must leave no trace: the comparison below covers the whole file and has
  // room for the first record only.
  EXPECT_EQ(LogApplicationAccountInfo("bad", "<a>"), -100);
  const std::string expected = "<log name='n&apos;&lt;&amp;&gt;&quot;'><time>" +
                               FormatAccountTime(LocalNoon(2024, 5, 20)) +
                               "</time><user>Ann &lt;&amp;&apos;&quot;&gt; O&apos;Neil</user><client>scanprog</client>"
                               "<a b='1'>t</a></log>";
  EXPECT_EQ(Account(), std::string(kAccountFileHead) + expected + "\r\n" + kAccountClosingTag);
  // Not writable: 8.
  fs::remove(account);
  // A directory under the account file's name makes the write fail for any user, whereas removed
  // write rights would not stop root.
  fs::create_directory(account);
  EXPECT_EQ(LogApplicationAccountInfo("n", ""), 8);
  if (HaveXmllint()) { EXPECT_TRUE(XmllintAccepts(folder / "Account" / "2024-05.xml")); }
}

// With a retention of 0 and no module a record has nowhere to go, so the submission returns false
// but still uses up the pending record.
TEST_F(AccountingScan, RetentionZeroWithoutModuleBooksNothing) {
  storage->SetAccountingRetention(0);
  Scan(true, 5);
  EXPECT_FALSE(SubmitAccountRecord(kHandle, 1, 0));
  EXPECT_EQ(GetAccountRecord(kHandle)->pending, 0u);
  EXPECT_EQ(CountOf(Account(), "<scan "), 0u);
}

// An accounting module planted where others may write it (its folder, the
// file, or a link in its place) is refused at the load: none of its code runs.
TEST(AccountingModule, APlantedModuleIsRefusedBeforeAnyOfItsCodeRuns) {
  plat::testing::TempRoot root;
  plat::testing::CPlantedModule planted(root.sub("mark"));
  plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("open/") + kAccountingModuleName);
  ::chmod(root.sub("open").c_str(), 0777);
  plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("loose/") + kAccountingModuleName, 0666);
  const std::string good = plat::testing::CPlantedModule::Plant(QLN_PLANTED_MODULE, root.sub("good/planted.so"));
  fs::create_directories(root.sub("linked"));
  // The module itself lies elsewhere under another name, and only a link bears the name that is
  // looked for. This row is therefore about the link, not about the rights changed in the other
  // two.
  fs::create_symlink(good, root.sub("linked/") + kAccountingModuleName);
  for (const char* folder : {"open", "loose", "linked"}) {
    CAccountingModule module;
    EXPECT_FALSE(module.Load(root.sub(folder))) << folder;
    EXPECT_FALSE(module.IsLoaded()) << folder;
  }
  // A failed load alone would not prove enough, since a library's start-up code runs while it is
  // being loaded; this asks whether any of it ran.
  EXPECT_FALSE(planted.Ran());
}

// The module receives the records when installed in the library's folder
// with safe rights, and is left alone otherwise.
TEST_F(AccountingScan, ModuleGetsRecordsOnlyFromASafeAbsoluteFolder) {
  const char* built = std::getenv("QLN_TEST_BINARY_DIR");
  if (!built) GTEST_SKIP() << "QLN_TEST_BINARY_DIR not set";
  const fs::path moduleSource = fs::path(built) / "lib" / "accounting-test-module" / kAccountingModuleName;
  ASSERT_TRUE(fs::exists(moduleSource));
  // The test module appends each record it receives to this file, so the file's content shows
  // whether the module was reached.
  const fs::path sink = root.sub("sink.txt");
  ::setenv("QLN_TEST_ACCOUNT_SINK", sink.c_str(), 1);
  struct Case {
    const char* what;
    mode_t folderMode;
    bool relative;
    bool reached;
  } cases[] = {
      {"safe folder", 0755, false, true},
      {"folder writable by others", 0777, false, false},
      {"relative folder", 0755, true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row keeps the rights and files of one row away from the next. Rights
    // are set by chmod after creation because the umask would narrow 0777.
    const fs::path dir = root.sub("lib" + std::to_string(n++));
    fs::create_directory(dir);
    fs::copy_file(moduleSource, dir / kAccountingModuleName);
    ::chmod((dir / kAccountingModuleName).c_str(), 0755);
    ::chmod(dir.c_str(), c.folderMode);
    fs::remove(sink);
    // The relative path leads to a folder with the same rights as the first row's, so only the
    // form of the path can cause the refusal.
    Configure(0, "scanprog", nullptr, c.relative ? fs::relative(dir, fs::current_path()).string() : dir.string());
    // With a retention of 0 a record is booked only if a module is loaded. That is why the account
    // file, too, must hold a scan record exactly when the module was reached.
    storage->SetAccountingRetention(0);
    Scan(true, 5);
    SubmitAccountRecord(kHandle, 1, 0);
    const std::string got = fs::exists(sink) ? ReadWholeFile(sink) : std::string();
    EXPECT_EQ(got.find("<scan no='300'>") != std::string::npos, c.reached) << got;
    EXPECT_EQ(CountOf(Account(), "<scan ") > 0, c.reached);
    fs::remove(account);
  }
  ::unsetenv("QLN_TEST_ACCOUNT_SINK");
}
