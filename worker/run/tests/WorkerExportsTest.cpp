// The exports that look at the scanner, on the scripted stand-in library
// (handle 100): the program file of a start, the program checks, the error
// texts and the erase of the parameter memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "WorkerHost.h"
#include "calport/CalportClock.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/run_program.h"
#include "qln_test_root.h"
#include "run/RunMessages.h"
#include "run/WorkerExports.h"
#include "run/WorkerThread.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using testhost::AwaitTrue;
using testhost::Host;

// One root for the whole program: the product data folder is found once per
// process and must stay valid.
plat::testing::TempRoot& Root() {
  // Built on the first call and kept until the program ends; SetUp calls it first so that the
  // folder stands before a test touches the exports.
  static plat::testing::TempRoot root;
  return root;
}

// Takes each signal and sends nothing; returning true with the error text untouched lets the
// sender go on as after a delivered signal.
class NoSignals : public plat::session::ISessionSignals {
 public:
  bool Emit(const std::string&, const std::string&, const std::string&, const std::string&, uint32_t,
            std::string&) override {
    return true;
  }
};

// SetUp swaps process-wide hooks (scanner library, clock, runner body, message bus) for test ones
// and TearDown puts them back, so these tests cannot run in parallel within one process.
class WorkerExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Root();
    // For a parameterised test the name holds a slash, as in
    // "ResolvesTheProgramFileOfTheScanner/0", so the folder may be two levels deep and needs
    // create_directories.
    m_dir = Root().sub(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(m_dir);
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    m_previousClock = Calport_SetClock(&m_clock.clock());
    m_previousBody = SetRunnerBody(testhost::RunBody);
    // The body and its run counter outlive a test, so both are reset here; otherwise the counts
    // checked below would include earlier tests.
    testhost::Body() = nullptr;
    testhost::BodyRuns() = 0;
    SetRunMessageBus(&m_signals);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    // These pages must be in place before SetFamily, which writes into page 0xC1 at index 128 and
    // does not create or enlarge the page.
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
      m_scanner.pages[page] = qlntest::MakePage(page, 255);
    // Family 33 is the one whose programs lie in the Bvl24 folder; the paths the tests below make
    // and expect depend on it.
    SetFamily(33);
    m_block.logFolder = m_dir + "/logs";
    m_block.keepLogFolder = 1;
    testhost::Connect(m_block, m_host);
  }
  void TearDown() override {
    // Comes first: worker threads may still use the hooks, the block and the host, which are taken
    // back below or destroyed with the fixture.
    JoinWorkerThreads();
    SetRunnerBody(m_previousBody);
    testhost::Body() = nullptr;
    SetRunMessageBus(nullptr);
    SetParameterBlockEraserFactory(nullptr);
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    CCancel::Reset();
    InstallFakeScanner(nullptr);
  }

  // The family is a single byte, so only 0 to 255 can be told apart. A change counts for the next
  // export call that reads the page.
  void SetFamily(int family) { m_scanner.pages[0xC1][128] = static_cast<uint8_t>(family); }
  void MakeFile(const std::string& path) {
    // An ofstream does not make missing folders, so the parents are made first. The file holds
    // only a [Setup] section and no task list.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\n";
  }

  std::string m_dir;
  plat::ScopedManualClock m_clock;
  plat::Clock* m_previousClock = nullptr;
  qlntest::ScriptedScanner m_scanner;
  RunnerBody m_previousBody = nullptr;
  NoSignals m_signals;
  Host m_host;
  StartParams m_block;
};

// ----------------------------------------------------------------------------
// The program file of a start.

struct ProgramCase {
  const char* name;
  // In the cases below 0 leads to FullCalib.ini, 1 to MechCalib.ini and 2 to ColorCalib.ini, while
  // 4 is the section run, whose program path is left as given.
  int32_t kind;
  std::string program;   // below the test's folder
  std::string existing;  // file made below the test's folder; empty: none
  std::string expected;  // block's program after Start, below the test's folder; empty: refused
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class StartProgramTest : public WorkerExportsTest, public ::testing::WithParamInterface<ProgramCase> {};

// Start writes the path it settled on back into the block, which is what the test compares. With
// family 33 and kind 0, "/programs" becomes "/programs/Bvl24/FullCalib.ini" below the test's
// folder.
TEST_P(StartProgramTest, ResolvesTheProgramFileOfTheScanner) {
  const ProgramCase& c = GetParam();
  if (!c.existing.empty())
    MakeFile(m_dir + c.existing);
  m_block.kind = c.kind;
  m_block.section = "Tasks";
  m_block.program = m_dir + c.program;
  Start(&m_block);
  JoinWorkerThreads();
  if (c.expected.empty()) {
    // A refused start shows in four ways: the program is emptied, the host gets the single result
    // -1, no progress is sent, and the runner body is not entered.
    EXPECT_EQ(m_block.program, "");
    EXPECT_EQ(m_host.Results(), std::vector<int32_t>{-1});
    EXPECT_EQ(m_host.ProgressCount(), 0u);
    EXPECT_EQ(testhost::BodyRuns(), 0);
  } else {
    EXPECT_EQ(m_block.program, m_dir + c.expected);
    // A section run's program is not looked at here: the run finds it missing.
    EXPECT_EQ(testhost::BodyRuns(), c.kind == kStartSection ? 0 : 1);
    // Only the lone -1 of a refusal is ruled out here, since a section run with a missing program
    // may end with a result of its own.
    EXPECT_NE(m_host.Results(), std::vector<int32_t>{-1});
  }
  EXPECT_FALSE(IsRunBusy());
}

// The ending ".ini" is matched by case, so "/Colour.INI" gets a family folder and file name
// appended. In MissingProgramIsRefused the family folder does hold MechCalib.ini, but kind 0 wants
// FullCalib.ini, and a program of another kind does not stand in for it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, StartProgramTest,
    ::testing::Values(
        ProgramCase{"FamilyFolderOfAFullCalibration", 0, "/programs", "/programs/Bvl24/FullCalib.ini",
                    "/programs/Bvl24/FullCalib.ini"},
        ProgramCase{"FolderEndingInASlashGetsNoSecond", 1, "/programs/", "/programs/Bvl24/MechCalib.ini",
                    "/programs/Bvl24/MechCalib.ini"},
        ProgramCase{"UpperCaseIniIsAFolder", 2, "/Colour.INI", "/Colour.INI/Bvl24/ColorCalib.ini",
                    "/Colour.INI/Bvl24/ColorCalib.ini"},
        ProgramCase{"IniFileIsTakenAsItIs", 0, "/mine.ini", "/mine.ini", "/mine.ini"},
        ProgramCase{"MissingProgramIsRefused", 0, "/programs", "/programs/Bvl24/MechCalib.ini", ""},
        ProgramCase{"MissingIniFileIsRefused", 0, "/gone.ini", "", ""},
        ProgramCase{"SectionRunLeavesTheProgramAlone", 4, "/not/looked/at", "", "/not/looked/at"}));

TEST_F(WorkerExportsTest, FamilyWithoutACodeHasNoProgram) {
  SetFamily(3);
  m_block.program = m_dir + "/programs";
  EXPECT_EQ(BuildProgramIniPath(m_block), "");
  // A closing backslash counts as a separator, so no slash is added after it, while the part
  // behind the family is still joined with a forward slash. An empty folder, in the next check,
  // gives a relative path without a leading slash.
  EXPECT_EQ(ProgramIniCandidate("C:\\Programs\\", "Bvl24", 0), "C:\\Programs\\Bvl24/FullCalib.ini");
  EXPECT_EQ(ProgramIniCandidate("", "Bvl24", 1), "Bvl24/MechCalib.ini");
}

// ----------------------------------------------------------------------------
// Program checks.

TEST_F(WorkerExportsTest, ServiceProgramsByFamily) {
  struct Case {
    int family;
    bool supported;
  };
  m_block.kind = kStartServiceProgram;
  for (const Case c : {Case{4, false}, Case{0, false}, Case{28, true}, Case{33, true}}) {
    SetFamily(c.family);
    EXPECT_EQ(IsScannerSupported(&m_block), c.supported) << c.family;
  }
  // The family is still 33, which has just been accepted, so the refusal comes from the failed
  // open alone.
  m_scanner.openScannerResult = -5;
  EXPECT_FALSE(IsScannerSupported(&m_block));
  EXPECT_FALSE(IsScannerSupported(nullptr));
}

TEST_F(WorkerExportsTest, CalibrationCheckStartsAFreshCalibrationFolder) {
  const fs::path folder = environment::GetCalibrationFolder();
  // A leftover of an earlier calibration; the check must clear it away, so that the listing below
  // finds only the new log.
  std::ofstream(folder / "old.txt") << "x";
  MakeFile(m_dir + "/programs/Bvl24/FullCalib.ini");
  m_block.kind = kStartFullCalibration;
  m_block.program = m_dir + "/programs";
  EXPECT_EQ(GetCalibrationProgram(&m_block), 0);
  // The log has to be written out before the folder is listed and the file read, or its first line
  // might not be there yet.
  TheLog().Flush();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"SpanlarCalibrate.log"});
  std::ifstream log(folder / "SpanlarCalibrate.log");
  std::string first;
  std::getline(log, first);
  if (!first.empty() && first.back() == '\r')
    first.pop_back();
  // Only the end of the line is compared, so whatever the logger puts before the message does not
  // matter.
  EXPECT_TRUE(first.ends_with("Calibration started")) << first;

  // Only FullCalib.ini was made, so the colour kind finds no program: the check gives 1 instead of
  // 0 and the scanner counts as unsupported.
  m_block.kind = kStartColourCalibration;
  EXPECT_EQ(GetCalibrationProgram(&m_block), 1);
  EXPECT_FALSE(IsScannerSupported(&m_block));
  SetLogFile("");
}

TEST_F(WorkerExportsTest, CalibrationCheckFailsWhenTheFolderCannotBeMade) {
  const fs::path folder = environment::GetCalibrationFolder();
  const fs::path parent = folder.parent_path();
  const fs::path aside = parent.string() + ".aside";
  MakeFile(m_dir + "/programs/Bvl24/FullCalib.ini");
  m_block.kind = kStartFullCalibration;
  m_block.program = m_dir + "/programs";
  // A plain file takes the place of the parent folder, so making the calibration folder below it
  // must fail, even for a user whom folder permissions would not stop.
  fs::rename(parent, aside);
  std::ofstream(parent) << "not a folder";
  const int32_t result = GetCalibrationProgram(&m_block);
  const bool supported = IsScannerSupported(&m_block);
  // The real folder goes back before the results are checked, because the whole test program
  // shares it and later tests need it.
  fs::remove(parent);
  fs::rename(aside, parent);
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(supported);
  SetLogFile("");
}

// ----------------------------------------------------------------------------
// Error texts.

TEST_F(WorkerExportsTest, ErrorMessageSizeFirstThenTheText) {
  const QlnResult code = ToQlnResult(1017);
  const std::string text = ComposeErrorMessage(code, true);
  char buffer[512];
  // The filler shows which bytes a call wrote: a buffer that is too small must stay untouched,
  // without even a shortened text.
  std::memset(buffer, '#', sizeof buffer);
  const int32_t size = GetErrorMessage(code, buffer, 0);
  // The size includes the closing zero. A text of 10 characters gives 11: a buffer of 10 gets
  // nothing, one of 11 gets all, and buffer[11] is the first byte that must keep its filler.
  EXPECT_EQ(size, static_cast<int32_t>(text.size() + 1));
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(GetErrorMessage(code, buffer, size - 1), size);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(GetErrorMessage(code, buffer, size), size);
  EXPECT_EQ(std::string(buffer), text);
  EXPECT_EQ(buffer[size], '#');
  EXPECT_EQ(GetErrorMessage(code, nullptr, 1000), size);
}

// The program name is read once from the running file: each name is checked
// in a copy of this program under that name, which runs only this case.
struct ProgramNameCase {
  const char* fileName;
  bool shortForm;
};
void PrintTo(const ProgramNameCase& c, std::ostream* out) { *out << c.fileName; }

class ErrorMessageProgramNameTest : public WorkerExportsTest,
                                    public ::testing::WithParamInterface<ProgramNameCase> {};

// Set only for the copy started below; its presence makes the test check the text instead of
// starting another copy, and its value names the expected form.
constexpr const char* kExpectedFormVariable = "QLN_EXPECTED_ERROR_FORM";

TEST_P(ErrorMessageProgramNameTest, ShortFormOnlyUnderTheReworkProgram) {
  // A scanner library error of category 2: only the full form replaces its
  // text by the service-provider sentence.
  const QlnResult code = qln::errors::MakeQlnResult(qln::errors::kModuleScannerApi, 18, qln::errors::kDevelopmentCorrectable);
  const std::string shortText = ComposeErrorMessage(code, false);
  const std::string longText = ComposeErrorMessage(code, true);
  // If both forms were equal, the checks in the copy would pass whichever form was used.
  ASSERT_NE(shortText, longText);

  if (const char* form = std::getenv(kExpectedFormVariable)) {
    const std::string expected = std::string(form) == "short" ? shortText : longText;
    char buffer[512];
    std::memset(buffer, '#', sizeof buffer);
    const int32_t size = GetErrorMessage(code, buffer, 0);
    EXPECT_EQ(size, static_cast<int32_t>(expected.size() + 1));
    EXPECT_EQ(buffer[0], '#');
    // The size is checked against the buffer before the call that writes, since the text's length
    // is not known here.
    ASSERT_GT(size, 0);
    ASSERT_LE(size, static_cast<int32_t>(sizeof buffer));
    EXPECT_EQ(GetErrorMessage(code, buffer, size), size);
    EXPECT_EQ(std::string(buffer), expected);
    return;
  }

  const fs::path self = plat::ProgramFolder();
  const fs::path folder = m_dir + "/program";
  fs::create_directories(folder);
  // A hard link costs no copying but fails across file systems, in which case the file is copied.
  // A symbolic link would not do for the program, as /proc/self/exe would then show the original
  // name.
  const auto place = [&](const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec)
      fs::copy_file(from, to);
  };
  const fs::path program = folder / GetParam().fileName;
  place(fs::read_symlink("/proc/self/exe"), program);
  for (const auto& entry : fs::directory_iterator(self))
    if (entry.path().extension() == ".so")
      place(entry.path(), folder / entry.path().filename());
  // The copy's library search path is relative to its own folder.
  const fs::path libraries = fs::weakly_canonical(self / "../../../../bin");
  // The suite and test name, including the parameter's index, select exactly this case in the
  // copy, so its exit status speaks for this name alone.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const plat::RunResult run = plat::RunProgram(
      {"/usr/bin/env", std::string(kExpectedFormVariable) + "=" + (GetParam().shortForm ? "short" : "long"),
       "LD_LIBRARY_PATH=" + libraries.string(), program.string(),
       std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name()});
  ASSERT_TRUE(run.started) << run.error;
  EXPECT_EQ(run.exitStatus, 0) << GetParam().fileName;
  fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Names, ErrorMessageProgramNameTest,
                         ::testing::Values(ProgramNameCase{"Mendaro", true}, ProgramNameCase{"Mendaro.exe", true},
                                           ProgramNameCase{"mendaro", false}, ProgramNameCase{"Mendaro2", false},
                                           ProgramNameCase{"XMendaro", false}),
                         [](const auto& info) {
                           // GoogleTest allows only letters, digits and underscores in a test
                           // name, so "Mendaro.exe" becomes "Mendaro_exe".
                           std::string name = info.param.fileName;
                           for (char& c : name)
                             if (c == '.')
                               c = '_';
                           return name;
                         });

// ----------------------------------------------------------------------------
// Erasing the parameter memory.

struct EraserLog {
  std::vector<std::string> steps;
  QlnResult clearResult = 0;
};
// Shared by the test and the erase thread without a lock: reset it before ErasePMB and read it
// after JoinWorkerThreads. It also outlives the erasers, which belong to the code that asked the
// factory for them.
EraserLog& Erasing() {
  static EraserLog log;
  return log;
}

class RecordingEraser : public IParameterBlockEraser {
 public:
  QlnResult ClearParameterBlock() override {
    Erasing().steps.push_back("clear");
    return Erasing().clearResult;
  }
  QlnResult Reboot() override {
    Erasing().steps.push_back("reboot");
    return 0;
  }
};

std::unique_ptr<IParameterBlockEraser> MakeRecordingEraser(CScanner& scanner, const StartParams*) {
  // Notes the handle's state at the moment of the call, which proves that the scanner was opened
  // before the eraser was made.
  Erasing().steps.push_back(scanner.GetHandle() > 0 ? "made on the open scanner" : "made without a scanner");
  return std::make_unique<RecordingEraser>();
}

TEST_F(WorkerExportsTest, EraseReportsItsStepsAndNoResult) {
  Erasing() = {};
  SetParameterBlockEraserFactory(MakeRecordingEraser);
  EXPECT_NE(ErasePMB(&m_block), nullptr);
  JoinWorkerThreads();
  // The values 70 and 30 belong to the eraser's steps: without a factory, in a test below, the
  // erase reports only 100, 80, 1 and 0.
  EXPECT_EQ(m_host.ProgressValues(), (std::vector<int32_t>{100, 80, 70, 30, 1, 0}));
  EXPECT_TRUE(m_host.Results().empty());
  EXPECT_EQ(Erasing().steps, (std::vector<std::string>{"made on the open scanner", "clear", "reboot"}));
  EXPECT_EQ(m_scanner.Count("reserve"), 1u);
  EXPECT_EQ(m_scanner.Count("release"), 1u);
  EXPECT_EQ(ErasePMB(nullptr), nullptr);
}

// An error number is turned into its code, so 848 and ToQlnResult(848) are reported alike.
// 0xFFFFFFFB, which has no table entry, arrives unchanged as the signed value -5.
TEST_F(WorkerExportsTest, FailedStepsAreReportedAndTheRebootStillRuns) {
  struct Case {
    QlnResult clear;
    int32_t reported;
  };
  // A code, an error number, and a number no table knows (not reported as 0).
  for (const Case c : {Case{ToQlnResult(848), static_cast<int32_t>(ToQlnResult(848))},
                       Case{848, static_cast<int32_t>(ToQlnResult(848))}, Case{0xFFFFFFFBu, -5}}) {
    // A new host for each round keeps the results apart; the join below must come before the round
    // ends, as the block points to this local object.
    Host host;
    testhost::Connect(m_block, host);
    Erasing() = {};
    Erasing().clearResult = c.clear;
    SetParameterBlockEraserFactory(MakeRecordingEraser);
    ErasePMB(&m_block);
    JoinWorkerThreads();
    EXPECT_EQ(host.Results(), std::vector<int32_t>{c.reported});
    EXPECT_EQ(Erasing().steps.back(), "reboot");
    EXPECT_EQ(host.ProgressValues().back(), 0);
  }
}

TEST_F(WorkerExportsTest, EraseWithoutTheInitializeTaskEndsWithUnknownTask) {
  SetParameterBlockEraserFactory(nullptr);
  ErasePMB(&m_block);
  JoinWorkerThreads();
  EXPECT_EQ(m_host.Results(), std::vector<int32_t>{static_cast<int32_t>(ToQlnResult(804))});
  EXPECT_EQ(m_host.ProgressValues(), (std::vector<int32_t>{100, 80, 1, 0}));
}

TEST_F(WorkerExportsTest, EraseDuringARunTouchesNoScanner) {
  Erasing() = {};
  SetParameterBlockEraserFactory(MakeRecordingEraser);
  MakeFile(m_dir + "/p.ini");
  m_block.program = m_dir + "/p.ini";
  m_block.kind = kStartSection;
  m_block.section = "Tasks";
  std::atomic<bool> release{false};
  // Keeps the run going until the flag is set, so the erase is certain to meet a busy worker.
  testhost::Body() = [&](CFidelloWorkerSharedResource&) { AwaitTrue([&] { return release.load(); }); };
  Start(&m_block);
  Host eraseHost;
  StartParams erase;
  testhost::Connect(erase, eraseHost);
  const std::size_t opens = m_scanner.Count("open");
  ASSERT_NE(ErasePMB(&erase), nullptr);
  // Both results must have arrived before the run is let go; released earlier, the erase might
  // find the worker free and go ahead.
  AwaitTrue([&] { return eraseHost.Results().size() == 2; });
  release = true;
  JoinWorkerThreads();
  // The erase stops after its first report and does not reach 80, matching the unchanged number of
  // opens and the empty step list.
  EXPECT_EQ(eraseHost.ProgressValues(), std::vector<int32_t>{100});
  EXPECT_EQ(eraseHost.Results(), (std::vector<int32_t>{-1, static_cast<int32_t>(0x84370350u)}));
  EXPECT_EQ(m_scanner.Count("open"), opens);
  EXPECT_TRUE(Erasing().steps.empty());
}

// An eraser that holds the scanner until the test lets it go on.
std::atomic<bool> g_eraseEntered{false};
// Set by the test thread and awaited by the erase thread, hence atomic; each test that uses the
// pair must clear both flags first.
std::atomic<bool> g_eraseRelease{false};

class HoldingEraser : public IParameterBlockEraser {
 public:
  QlnResult ClearParameterBlock() override {
    // Set before the wait, so that the test knows the erase is inside the clear when it tries its
    // start.
    g_eraseEntered = true;
    AwaitTrue([] { return g_eraseRelease.load(); });
    Erasing().steps.push_back("clear");
    return 0;
  }
  QlnResult Reboot() override {
    Erasing().steps.push_back("reboot");
    return 0;
  }
};

std::unique_ptr<IParameterBlockEraser> MakeHoldingEraser(CScanner&, const StartParams*) {
  return std::make_unique<HoldingEraser>();
}

TEST_F(WorkerExportsTest, StartDuringAnEraseIsRefusedAndLaterRuns) {
  Erasing() = {};
  g_eraseEntered = false;
  g_eraseRelease = false;
  SetParameterBlockEraserFactory(MakeHoldingEraser);
  Host eraseHost;
  StartParams erase;
  testhost::Connect(erase, eraseHost);
  ASSERT_NE(ErasePMB(&erase), nullptr);
  AwaitTrue([] { return g_eraseEntered.load(); });

  MakeFile(m_dir + "/p.ini");
  m_block.program = m_dir + "/p.ini";
  m_block.kind = kStartSection;
  m_block.section = "Tasks";
  Start(&m_block);
  EXPECT_EQ(m_host.Results(), std::vector<int32_t>{-1});
  // The erase is still held at this point, so an erase does not count as a busy run, and the
  // refused start has left no run behind.
  EXPECT_FALSE(IsRunBusy());

  g_eraseRelease = true;
  JoinWorkerThreads();
  EXPECT_EQ(Erasing().steps, (std::vector<std::string>{"clear", "reboot"}));
  EXPECT_TRUE(eraseHost.Results().empty());
  EXPECT_EQ(testhost::BodyRuns(), 0);

  // With the erase over, the same start runs.
  Start(&m_block);
  JoinWorkerThreads();
  EXPECT_EQ(testhost::BodyRuns(), 1);
  // Still the one -1 of the refused start: the second start ran the body and added no result.
  EXPECT_EQ(m_host.Results(), std::vector<int32_t>{-1});
}

}  // namespace
}  // namespace qln::worker
