// Program files are written by the members of the station's group, not only
// by whoever runs the suite. A run of Start over a program whose task holds a
// value outside its range (a negative count, a huge size, a number that is
// none, a resolution of 0, a camera beyond the scanner's, a file name that
// leaves its folder) ends with the settings' refusal before anything reaches
// the scanner or the disc; the same program with the value in its range is
// read. The scanner is the scripted stand-in library (handle 100).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "WorkerHost.h"
#include "calport/CalportClock.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "qln_test_root.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/RunMessages.h"
#include "run/WorkerExports.h"
#include "run/WorkerThread.h"
#include "scanner/CScanner.h"

// A namespace of its own: the test programs are built as unity files.
namespace qln::worker::settings_range_test {
namespace {

namespace fs = std::filesystem;

// The folder is made on the first call and lives until the program ends, so all cases share it.
// Each case must therefore work in a subfolder of its own, as SetUp arranges.
plat::testing::TempRoot& Root() {
  static plat::testing::TempRoot root;
  return root;
}

// A message bus without a listener: Emit reports success for every message and leaves the string
// it could fill untouched, so a run is neither stopped by its messages nor given an answer through
// them.
class NoSignals : public plat::session::ISessionSignals {
 public:
  bool Emit(const std::string&, const std::string&, const std::string&, const std::string&, uint32_t,
            std::string&) override {
    return true;
  }
};

// One row of the table. The good and the bad keys go through the same Program text and the same
// section, so the one changed value is what separates a program that is read from one that is
// refused.
struct RangeCase {
  const char* name;
  const char* task;     // key of the task list
  const char* section;  // the task's section
  std::string good;     // the section's keys, every value in its range
  std::string bad;      // the same keys with one value out of its range
  // The complete result code, as ToQlnResult gives it, not the short number of the error table. It
  // is unsigned here, while the host collects signed results, hence the cast in the test.
  uint32_t error;
  const char* logged;   // the refusal's log line (a part of it); empty: none
};

// GoogleTest finds this through the argument's namespace and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.name; }

// Builds a whole program file around the section under test: the setup, a task list that switches
// on just this task, the scanner section and then the keys. ProductionLineNo = -1 keeps the setup
// from needing the environment variable of that name, which would otherwise decide whether the
// file can be read. The keys must bring their own line ends.
std::string Program(const RangeCase& c, const std::string& keys, const std::string& logs) {
  return "[Setup]\r\nStation = Calibration\r\nErrorFlow = Stop\r\nProductionLineNo = -1\r\nLogPath = " + logs +
         "/\r\n[Tasks]\r\n" + c.task + " = 1\r\n[InitializeScanner]\r\nNoNeedForWarmScanner = 1\r\n[" + c.section +
         "]\r\n" + keys;
}

// Every path below the folder, with its kind, size and time of change.
std::set<std::string> Tree(const fs::path& folder) {
  std::set<std::string> out;
  // With an error code the iterator does not throw: a folder that cannot be opened gives an empty
  // set, and a failing step ends the walk.
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    std::ostringstream line;
    // The entry itself is asked, not what it points to, so the link made in SetUp is listed as a
    // link. The walk does not enter linked folders either, and the files outside are listed once,
    // under their real path.
    const fs::file_status status = it->symlink_status();
    line << it->path().string() << ' ' << static_cast<int>(status.type());
    // Size and time are taken for regular files alone. The time is needed because a file rewritten
    // with the same number of bytes would otherwise look unchanged.
    if (status.type() == fs::file_type::regular)
      line << ' ' << fs::file_size(it->path()) << ' ' << fs::last_write_time(it->path()).time_since_epoch().count();
    out.insert(line.str());
  }
  return out;
}

// Gives each case its own folders, a scripted scanner, a manual clock and a silent message bus.
// Several of these are handed to the worker as plain pointers to members, so TearDown has to take
// them back before the fixture is destroyed.
class SettingsRangeRunTest : public ::testing::TestWithParam<RangeCase> {
 protected:
  void SetUp() override {
    Root();
    // The name of a parameterized test holds a slash, as in
    // IsRefusedBeforeTheScannerOrTheDisc/NegativeStops. Left in, it would nest the folder one
    // level deeper; with '_' each case gets one flat folder below the root.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name.begin(), name.end(), '/', '_');
    m_dir = Root().sub(name);
    fs::create_directories(m_dir + "/program");
    // Relative names such as that of TaskIniFilename are taken from this folder, so
    // ../outside/program.ini really reaches the file written below.
    SetProgramFolderForTesting(m_dir + "/program/");
    // What a name with ".." or an absolute one would reach, and a link out
    // of the run's folders.
    fs::create_directories(m_dir + "/outside");
    // The file has to exist: otherwise a refusal of the names leading here could come from a file
    // that is not found instead of from the name. The temporary stream closes it at the end of the
    // statement.
    std::ofstream(m_dir + "/outside/program.ini") << "[Setup]\r\n";
    // Through this link, linked/program.ini leaves the program folder although the name is
    // relative and has no dots. Checking the text of the name is not enough to catch it.
    fs::create_symlink(m_dir + "/outside", m_dir + "/program/linked");
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    CCancel::Reset();
    // The former clock is kept, because TearDown has to put it back before m_clock is destroyed;
    // the worker would otherwise hold a pointer to a dead object.
    m_previousClock = Calport_SetClock(&m_clock.clock());
    SetRunMessageBus(&m_signals);
    m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
    for (int page : {0xC0, 0xC1, 0xC3, 0xC4, 0xC6, 0xC7})
      m_scanner.pages[page] = qlntest::MakePage(page, 255);
    // This has to follow the loop, which assigns the whole page 0xC1 and would overwrite the
    // single entry.
    m_scanner.pages[0xC1][128] = 33;
    // The log lies beside the case's folder, not in it. Inside, the refusal's own log line would
    // change the tree that the test compares before and after the run.
    m_log = m_dir + ".log";
    SetLogFile(m_log);
    // The folder is named but not created here; the test later expects that it still does not
    // exist. Program writes the same path into LogPath, so both sources agree.
    m_block.logFolder = m_dir + "/logs";
    m_block.keepLogFolder = 1;
    // The run starts from a named section. It must be Tasks, the section in which Program puts the
    // task's switch and which the test loads by hand for the good keys.
    m_block.kind = kStartSection;
    m_block.section = "Tasks";
    m_block.program = m_dir + "/program/Program.ini";
    // Ties the start block to the host object, whose Results the test reads once the run has
    // ended.
    testhost::Connect(m_block, m_host);
  }
  // The order matters: the worker threads are joined first, because they may still use the bus,
  // the clock and the scanner that the following lines take away.
  void TearDown() override {
    JoinWorkerThreads();
    SetRunMessageBus(nullptr);
    SetLogFile("");
    SetProgramFolderForTesting("");
    CScanner().CloseScanner(false);
    Calport_SetClock(m_previousClock);
    CCancel::Reset();
    InstallFakeScanner(nullptr);
  }

  // Returns the log as it stands now. Lines still held back by the logger are flushed to the file
  // first, or a search for the refusal could miss it. A file that cannot be opened gives an empty
  // text.
  std::string LogText() {
    TheLog().Flush();
    std::ifstream in(m_log, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string m_dir;
  std::string m_log;
  plat::ScopedManualClock m_clock;
  // What Calport_SetClock returned in SetUp, to be put back in TearDown.
  plat::Clock* m_previousClock = nullptr;
  qlntest::ScriptedScanner m_scanner;
  NoSignals m_signals;
  testhost::Host m_host;
  // Start gets the address of this block, so it has to stay alive until JoinWorkerThreads has
  // returned.
  StartParams m_block;
};

// Each case runs in two halves. The good keys are loaded first and must be accepted, which shows
// that the section and its keys are complete; the refusal in the second half can then only come
// from the changed value.
TEST_P(SettingsRangeRunTest, IsRefusedBeforeTheScannerOrTheDisc) {
  const RangeCase& c = GetParam();
  // In its range, the task's settings are read.
  std::ofstream(m_block.program, std::ios::binary) << Program(c, c.good, m_block.logFolder);
  {
    // The block ends the life of this object before Start, so the run below has to read the
    // program file anew and cannot profit from settings loaded here.
    CFidelloWorkerSharedResource shared;
    // The setup is read before the task list, in the order a run needs. Loading goes as far as the
    // settings; no task is carried out in this half.
    shared.m_setup.SetProgramFile(m_block.program);
    ASSERT_EQ(shared.m_setup.Read(), 0u);
    ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u) << LogText();
  }

  // Overwrites the same file, so path, setup and task stay as they were and the section's keys
  // alone differ.
  std::ofstream(m_block.program, std::ios::binary) << Program(c, c.bad, m_block.logFolder);
  // The snapshot comes after the bad program is written, so that this write is not taken for one
  // made by the run.
  const std::set<std::string> before = Tree(m_dir);
  // Whatever loading the good keys may have sent to the scanner is forgotten here; the commands
  // counted below belong to the run alone.
  m_scanner.commands.clear();
  Start(&m_block);
  // The run works on a thread of its own. Its result, its commands and its files are final only
  // after this call.
  JoinWorkerThreads();

  // The whole list is compared: the host must get exactly one result, the refusal. A second
  // result, or a success before it, fails the test as well.
  EXPECT_EQ(m_host.Results(), std::vector<int32_t>{static_cast<int32_t>(c.error)});
  // Rows with an empty text name no log line, and for them the result code alone has to do. The
  // search would find an empty text in any log and prove nothing.
  if (*c.logged != '\0')
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
  // The operations are collected by name so that a failure prints which commands reached the
  // scanner, not merely how many.
  std::vector<std::string> ops;
  for (const qlntest::Command& command : m_scanner.commands)
    ops.push_back(command.op);
  EXPECT_TRUE(ops.empty()) << ::testing::PrintToString(ops);
  // Catches files that were added, removed or rewritten anywhere in the case's folder, including
  // the one outside the program folder.
  EXPECT_EQ(Tree(m_dir), before);
  // The comparison above would miss a log folder that loading the good keys had already created,
  // since it would be in both snapshots.
  EXPECT_FALSE(fs::exists(m_block.logFolder));
}

// Every key of the patch section but ScanDPI, which the rows append. The row that changes
// VerticalSize has to write out all keys, because the key would otherwise appear twice.
const std::string kPatch = "TopOffset = 0.5\r\nHorizontalSize = 5\r\nVerticalSize = 10\r\nLimit = 1\r\n";
const std::string kStopStart = "Limit = 1\r\nColorScan = 1\r\n";
const std::string kAtac = "Limit_Up = 40\r\nLimit_Down = -40\r\nFactoryLimits = 1\r\n";
// MaxCamera is left out and appended by its row: 8 is accepted, 9 is refused.
const std::string kDeltaE =
    "CheckDPIMode = 300\r\nGamma = 1.8\r\nSteps = 1\r\nIt8dpi = 300\r\nWhitePoint = 250\r\nBlackPoint = 5\r\n"
    "OffsetY = 0\r\nICCprofile = a.icm\r\nIT8path = IT8/ref.txt\r\n";
const std::string kMatrix = "UseCameraBoardID = 0\r\n";
// Writes all 27 matrix keys, nine for each of three resolutions, as identity matrices with one
// exception: CMC_600DPI_R1C1 gets the given text. The odd value sits in the middle matrix, so a
// check of the first matrix alone would not find it.
std::string Matrices(const std::string& first) {
  std::string keys;
  for (const char* dpi : {"300", "600", "1200"})
    for (int row = 1; row <= 3; ++row)
      for (int column = 1; column <= 3; ++column) {
        const std::string key = std::string("CMC_") + dpi + "DPI_R" + std::to_string(row) + "C" + std::to_string(column);
        // The exception is tested before the diagonal, because R1C1 lies on it and would otherwise
        // become 1. With "nan" the lines read CMC_300DPI_R1C1 = 1, CMC_300DPI_R1C2 = 0 and
        // CMC_600DPI_R1C1 = nan.
        keys += key + " = " + (key == "CMC_600DPI_R1C1" ? first : row == column ? "1" : "0") + "\r\n";
      }
  return keys;
}

// The result shared by many rows. Tasks that answer a bad setting with an error of their own, such
// as 911 for the patch or 890 for the matrices, name it in the row.
const uint32_t kRead = ToQlnResult(1084);
// Serves two tasks, the YCM scaling test and the thin media validation; each row appends the one
// key it changes.
const std::string kYcm =
    "CheckDpiMode = 300\r\nDeviationPixelLimit = 1\r\nDeviationPercentLimit = 0.1\r\n"
    "ScanlineDeviationDegreeLimit = 0\r\nTopbridgeDeviationDegreeLimit = 0\r\nCarriageDeviationDegreeLimit = 0\r\n"
    "BackgroundGapMmLimit = 0\r\nFocusCheckRangeMm = 5\r\nFocusCheckLimit = 4\r\n";
// CheckDpiMode is part of this text, so the row that changes the resolution writes its keys out
// instead of using it.
const std::string kMedia =
    "CheckDpiMode = 300\r\nDeviationMmLimit = 0.2\r\nDeviationPercentLimit = 0.1\r\nFocusCheckRangeMm = 5\r\n"
    "FocusCheckLimit = 4\r\n";
const std::string kConsistency = "Resolution = 600\r\nSkipLines = 0\r\n";

// Some bad values lie one step past the limit, such as 256 against 255 or 65536 against 65535;
// others, such as 1e300 and 2147483647, are far beyond it. Zero is no general error: Times4Mb = 0
// and an empty scan's Resolution = 0 are good values, while Run_Count = 0 is refused. The log text
// is searched as a part of the line, so one ending in "outside 0 .. " leaves the upper limit open.
// The function at the end turns each row's name into the test's name, so names must be unique and
// free of blanks and signs.
INSTANTIATE_TEST_SUITE_P(
    Values, SettingsRangeRunTest,
    ::testing::Values(
        RangeCase{"NegativeTransferCount", "TaskCheckUSB3", "CheckUSB3", "Times4Mb = 0\r\n", "Times4Mb = -4\r\n",
                  kRead, "The parameter 'Times4Mb' value '-4' is outside 0 .. "},
        RangeCase{"NegativeStops", "TaskStopStartInScan", "CheckStopStartInScan",
                  kStopStart + "DPI = 300\r\nNumberOfStops = 3\r\n", kStopStart + "DPI = 300\r\nNumberOfStops = -3\r\n",
                  kRead, "The parameter 'NumberOfStops' value '-3' is outside 0 .. "},
        RangeCase{"NoCalibrationRun", "TaskCalibrateATAC", "CalibrateATAC",
                  kAtac + "Run_Count = 1\r\nRun_Pause_Between_Sec = 0\r\n",
                  kAtac + "Run_Count = 0\r\nRun_Pause_Between_Sec = 0\r\n", kRead,
                  "The parameter 'Run_Count' value '0' is outside 1 .. "},
        RangeCase{"HugeScanLength", "TaskStopStartInScan", "CheckStopStartInScan",
                  kStopStart + "DPI = 300\r\nScanLength_inch = 12\r\n",
                  kStopStart + "DPI = 300\r\nScanLength_inch = 1e300\r\n", kRead,
                  "The parameter 'ScanLength_inch' value '1e300' is outside "},
        RangeCase{"HugePatchSize", "TaskCheckHorizontalPatch", "CheckHorizontalPatch", kPatch + "ScanDPI = 600\r\n",
                  "TopOffset = 0.5\r\nHorizontalSize = 5\r\nVerticalSize = 2147483647\r\nLimit = 1\r\nScanDPI = 600\r\n",
                  ToQlnResult(911), "The parameter 'VerticalSize' value '2147483647' is outside 1 .. "},
        RangeCase{"PatchResolutionZero", "TaskCheckHorizontalPatch", "CheckHorizontalPatch",
                  kPatch + "ScanDPI = 600\r\n", kPatch + "ScanDPI = 0\r\n", ToQlnResult(911),
                  "The parameter 'ScanDPI' value '0' is outside 1 .. 65535"},
        RangeCase{"GrayResolutionZero", "TaskCalibrateGray", "CalibrateGray",
                  "LightFactorCount = 1\r\nLightFactor0 = 1\r\nDPI = 400\r\n",
                  "LightFactorCount = 1\r\nLightFactor0 = 1\r\nDPI = 0\r\n", kRead,
                  "The parameter 'DPI' value '0' is outside 1 .. 65535"},
        RangeCase{"VibrationScanAtZeroDpi", "TaskCheckVibration", "CheckVibration",
                  "Test00 = 300,10,24\r\nLimitAmplitudeAverage = 1\r\n",
                  "Test00 = 0,10,24\r\nLimitAmplitudeAverage = 1\r\n", ToQlnResult(814),
                  "The parameter 'Test00' value '0,10,24' has no usable resolution"},
        RangeCase{"ConsistencyResolutionZero", "TaskCheckSensorConsistency", "CheckSensorConsistency",
                  "Resolution = 600\r\n", "Resolution = 0\r\n", kRead,
                  "The parameter 'Resolution' value '0' is outside 1 .. 65535"},
        RangeCase{"EmptyScanNegativeResolution", "TaskEmptyScan", "EmptyScan", "Resolution = 0\r\n",
                  "Resolution = -300\r\n", kRead, "The parameter 'Resolution' value '-300' is outside 0 .. 65535"},
        RangeCase{"SaveScanResolutionBeyondTheWindow", "TaskSaveScan", "SaveScan",
                  "Scan_00 = 600,C,0,0,8.5,11,1.0\r\n", "Scan_00 = 70000,C,0,0,8.5,11,1.0\r\n", ToQlnResult(1124),
                  ""},
        RangeCase{"FlareGainOfZero", "TaskCalibrationColor", "CalibrationColor", "FlareGainMultipier = 1.5\r\n",
                  "FlareGainMultipier = 0\r\n", kRead, "The parameter 'FlareGainMultipier' value '0' is outside "},
        RangeCase{"CameraBeyondTheScannersField", "TaskCheckDeltaE", "CheckDeltaE", kDeltaE + "MaxCamera = 8\r\n",
                  kDeltaE + "MaxCamera = 9\r\n", ToQlnResult(869),
                  "The parameter 'MaxCamera' value '9' is outside "},
        RangeCase{"MatrixValueThatIsNoNumber", "TaskSetColorMatrices", "SetColorMatrices", kMatrix + Matrices("1.2"),
                  kMatrix + Matrices("nan"), ToQlnResult(890),
                  "The parameter 'CMC_600DPI_R1C1' not found or value 'nan' is wrong"},
        RangeCase{"MatrixValueBeyondADouble", "TaskSetColorMatrices", "SetColorMatrices", kMatrix + Matrices("-10"),
                  kMatrix + Matrices("-1e999"), ToQlnResult(890),
                  "The parameter 'CMC_600DPI_R1C1' not found or value '-1e999' is wrong"},
        RangeCase{"IniNameWithDots", "TaskCallProgram_Model_A", "CallProgram_Model_A",
                  "TaskIniFilename = models/a.ini\r\nModelCode = A1\r\n",
                  "TaskIniFilename = ../outside/program.ini\r\nModelCode = A1\r\n", kRead,
                  "The parameter 'TaskIniFilename' value '../outside/program.ini' names no file below the folder"},
        RangeCase{"AbsoluteIniName", "TaskCallProgram_Model_A", "CallProgram_Model_A",
                  "TaskIniFilename = linked.ini\r\nModelCode = A1\r\n",
                  "TaskIniFilename = /etc/passwd\r\nModelCode = A1\r\n", kRead,
                  "The parameter 'TaskIniFilename' value '/etc/passwd' names no file below the folder"},
        RangeCase{"IniNameThroughALink", "TaskCallProgram_Model_A", "CallProgram_Model_A",
                  "TaskIniFilename = models/program.ini\r\nModelCode = A1\r\n",
                  "TaskIniFilename = linked/program.ini\r\nModelCode = A1\r\n", kRead,
                  "The parameter 'TaskIniFilename' value 'linked/program.ini' leads through a link"},
        RangeCase{"CarriageSpeedBeyondAByte", "TaskCheckCarriageMovement", "CheckCarriageMovement",
                  "ScanSpeed = 100\r\n", "ScanSpeed = 256\r\n", kRead,
                  "The parameter 'ScanSpeed' value '256' is outside -1 .. 255"},
        RangeCase{"CarriageLengthBeyondTheWindow", "TaskCheckCarriageMovement", "CheckCarriageMovement",
                  "ScanLength = 12\r\n", "ScanLength = 1e300\r\n", kRead,
                  "The parameter 'ScanLength' value '1e300' is outside -1 .. "},
        RangeCase{"CarriageSkipBeforeTheScan", "TaskCheckCarriageMovement", "CheckCarriageMovement",
                  "SkipLengthInStartOfScan = 0.5\r\n", "SkipLengthInStartOfScan = -0.5\r\n", kRead,
                  "The parameter 'SkipLengthInStartOfScan' value '-0.5' is outside 0 .. "},
        RangeCase{"CarriageResolutionBeyondTheWindow", "TaskCheckCarriageMovement", "CheckCarriageMovement",
                  "CheckDpiMode = 300,600\r\n", "CheckDpiMode = 300,70000\r\n", kRead,
                  "The parameter 'CheckDpiMode' value '300,70000' holds 70000, outside 1 .. 65535"},
        RangeCase{"FocusResolutionBeyondTheWindow", "TaskCheckFocus", "CheckFocus",
                  "LimitCamera = 1\r\nLimitStitchArea = 1\r\nLimitMtf = 1\r\nCheckDPIMode = 600\r\n",
                  "LimitCamera = 1\r\nLimitStitchArea = 1\r\nLimitMtf = 1\r\nCheckDPIMode = 99999\r\n", kRead,
                  "The parameter 'CheckDPIMode' value '99999' holds 99999, outside 1 .. 65535"},
        RangeCase{"YcmLengthBeyondTheWindow", "TaskYcmScalingTest", "YcmScalingTest", kYcm + "ScanLength = 10\r\n",
                  kYcm + "ScanLength = 3e6\r\n", kRead, "The parameter 'ScanLength' value '3e6' is outside -1 .. "},
        RangeCase{"ThinMediaNegativeGoodAreas", "TaskThinMediaScanValidation", "ThinMediaScanValidation",
                  kYcm + "MinNumberOfGoodAreas = 2\r\n", kYcm + "MinNumberOfGoodAreas = -2\r\n", kRead,
                  "The parameter 'MinNumberOfGoodAreas' value '-2' is outside 0 .. "},
        RangeCase{"MediaResolutionBeyondTheWindow", "TaskMediaMovementTest", "MediaMovementTest",
                  "CheckDpiMode = 300\r\nDeviationMmLimit = 0.2\r\nDeviationPercentLimit = 0.1\r\n"
                  "FocusCheckRangeMm = 5\r\nFocusCheckLimit = 4\r\n",
                  "CheckDpiMode = 65536\r\nDeviationMmLimit = 0.2\r\nDeviationPercentLimit = 0.1\r\n"
                  "FocusCheckRangeMm = 5\r\nFocusCheckLimit = 4\r\n",
                  kRead, "The parameter 'CheckDpiMode' value '65536' holds 65536, outside 1 .. 65535"},
        RangeCase{"MediaSkipBeforeTheScan", "TaskMediaMovementTest", "MediaMovementTest",
                  kMedia + "SkipLengthInStartOfScan_mm = 5\r\n", kMedia + "SkipLengthInStartOfScan_mm = -5\r\n", kRead,
                  "The parameter 'SkipLengthInStartOfScan_mm' value '-5' is outside 0 .. "},
        RangeCase{"MediaAreaBeyondTheWindow", "TaskMediaMovementTest", "MediaMovementTest",
                  kMedia + "AreaWidth_mm = 50\r\n", kMedia + "AreaWidth_mm = 1e300\r\n", kRead,
                  "The parameter 'AreaWidth_mm' value '1e300' is outside 0 .. "},
        RangeCase{"ConsistencyCyclesBeyondTheWindow", "TaskCheckSensorConsistency", "CheckSensorConsistency",
                  kConsistency + "KeepLines = 100\r\nKeepCycles = 10\r\n",
                  kConsistency + "KeepLines = 100\r\nKeepCycles = 2147483647\r\n", kRead,
                  "The parameter 'KeepCycles' value '2147483647' is outside -1 .. 10737"},
        RangeCase{"ConsistencyNegativeLineCount", "TaskCheckSensorConsistency", "CheckSensorConsistency",
                  kConsistency + "KeepLines = 100\r\nKeepCycles = 10\r\n",
                  kConsistency + "KeepLines = -5\r\nKeepCycles = 10\r\n", kRead,
                  "The parameter 'KeepLines' value '-5' is outside -1 .. "},
        RangeCase{"BlackTargetBeyondALevel", "TaskCalibrateBasic", "CalibrateBasic",
                  "AnalogCalibrationBlackTarget = 10\r\n", "AnalogCalibrationBlackTarget = 256\r\n", kRead,
                  "The parameter 'AnalogCalibrationBlackTarget' value '256' is outside -1 .. 255"},
        RangeCase{"BlackDoneLimitBeyondALevel", "TaskCalibrateBasic", "CalibrateBasic",
                  "AnalogCalibrationBlackDoneLimit = 5\r\n", "AnalogCalibrationBlackDoneLimit = 1000\r\n", kRead,
                  "The parameter 'AnalogCalibrationBlackDoneLimit' value '1000' is outside -1 .. 255"},
        RangeCase{"GainLimitBeyondAByte", "TaskCalibrateBasic", "CalibrateBasic", "AnalogGainLimitMax = 250\r\n",
                  "AnalogGainLimitMax = 70000\r\n", kRead,
                  "The parameter 'AnalogGainLimitMax' value '70000' is outside -1 .. 255"},
        RangeCase{"CisCarriageBehindItsStart", "TaskA2CISPositionAdjustment", "A2CISPositionAdjustment",
                  "MoveCarriageToPosition = 18.5\r\n", "MoveCarriageToPosition = -18.5\r\n", kRead,
                  "The parameter 'MoveCarriageToPosition' value '-18.5' is outside 0 .. "},
        RangeCase{"CisResolutionZero", "TaskA2CISPositionAdjustment", "A2CISPositionAdjustment",
                  "ScanResolution = 600\r\n", "ScanResolution = 0\r\n", kRead,
                  "The parameter 'ScanResolution' value '0' is outside 1 .. 65535"}),
    [](const ::testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qln::worker::settings_range_test
