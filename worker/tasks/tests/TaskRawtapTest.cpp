// The dump writer and the raw-dump task against the emulated scanner: the
// dump folder's files, the packed data file, the error text, the reboot rule
// of the captures, and the task's result and refeed.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <regex>

#include "EmulatorTaskFixture.h"
#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "environment/StandardFolders.h"
#include "environment/SuiteTempFolder.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "scanner/ContScan.h"
#include "measure/ScannerDumpWriter.h"
#include "tasks/TaskRawtap.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using testing::Code;
using testing::ReadFile;
using testing::WriteFile;

// The entries of a folder, without the dump writer's marker.
std::vector<std::string> FileNames(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename() != CScannerDumpWriter::kMarkerName)
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The packed files of a data file, by name, in header order.
struct Packed {
  int dataPointer = -1;
  std::string header;
  std::vector<std::pair<std::string, std::string>> files;
};

Packed Unpack(const std::string& data) {
  Packed p;
  const std::size_t at = data.find("DataPointer=");
  if (data.rfind("[Rawtap]\n", 0) != 0 || at == std::string::npos)
    return p;
  p.dataPointer = std::atoi(data.substr(at + 12, 10).c_str());
  if (p.dataPointer <= 0 || static_cast<std::size_t>(p.dataPointer) > data.size())
    return p;
  p.header = data.substr(0, static_cast<std::size_t>(p.dataPointer));
  std::size_t line = p.header.find('\n', at) + 1;
  std::size_t offset = static_cast<std::size_t>(p.dataPointer);
  while (line < p.header.size()) {
    const std::size_t end = p.header.find('\n', line);
    const std::string text = p.header.substr(line, end - line);
    const std::size_t eq = text.rfind('=');
    const std::size_t size = static_cast<std::size_t>(std::atol(text.substr(eq + 1).c_str()));
    p.files.emplace_back(text.substr(0, eq), data.substr(offset, size));
    offset += size;
    line = end + 1;
  }
  return p;
}

class DumpWriterTest : public testing::EmulatorTaskTest {
 protected:
  void SetUp() override {
    EmulatorTaskTest::SetUp();
    m_emulator->SetPaper(0, 48, 0);
    m_program = m_root.sub("prog/");
    fs::create_directories(m_program);
    SetProgramFolderForTesting(m_program);
    m_dump = m_root.sub("temp/Rawtap/");
    fs::create_directories(m_dump);
    m_out = m_root.sub("Results/Unit/Rawtap");
    m_errorText = qlntest::LibraryTestRoot::root() + "/common/Quillon/Rawtap.txt";
  }
  void TearDown() override {
    if (HasFailure())
      std::cerr << ReadFile(m_errorText);
    SetProgramFolderForTesting("");
    EmulatorTaskTest::TearDown();
  }
  void Fill(CScannerDumpWriter& writer) {
    writer.SetPathOut(m_out.c_str());
    writer.SetDumpFolder(m_dump);
    writer.m_pScanner = &m_s;
  }
  uint32_t ColdReboots() const { return m_emulator->GetStationState(0).coldReboots; }
  static bool Marked(const std::string& folder) {
    return fs::is_regular_file(fs::symlink_status(folder + "/" + CScannerDumpWriter::kMarkerName));
  }
  // A folder an earlier dump left: its marker and a file.
  void MarkEarlierDump(const std::string& folder) { WriteFile(folder + "/" + CScannerDumpWriter::kMarkerName, ""); }

  std::string m_program;
  std::string m_dump;
  std::string m_out;
  std::string m_errorText;
};

// The files of a dump of every resolution mode, and the data file that packs
// them: its header gives each file's size, DataPointer the header's length,
// and the dump folder is empty afterwards.
TEST_F(DumpWriterTest, DumpsEveryModeAndPacksTheFolder) {
  WriteFile(m_program + "LastError.txt", "19/12-2026 - 10:00:00 - an earlier error\n");
  MarkEarlierDump(m_dump);
  WriteFile(m_dump + "stale.bin", "left by an earlier dump");
  std::map<std::string, std::string> before;
  {
    CScannerDumpWriter writer;
    Fill(writer);
    writer.DumpAllDpiModes();

    std::vector<std::string> expected;
    for (int mode = 0; mode < m_s.GetDpiModeCount(); ++mode) {
      const std::string dpi = std::to_string(m_s.GetDpiOfMode(mode));
      expected.push_back("Oscil_adjust_" + dpi + ".con");
      expected.push_back("Oscil_unadjust_" + dpi + ".con");
    }
    expected.insert(expected.end(), {"LastError.txt", "QuillonProgramInfo.txt", "Statistics.txt"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(m_dump), expected) << "the earlier file is gone, every capture is there";
    EXPECT_EQ(writer.m_iRebootState, CScannerDumpWriter::kNoReboot);
    EXPECT_EQ(ReadFile(m_dump + "LastError.txt"), "19/12-2026 - 10:00:00 - an earlier error\n");

    const std::string statistics = ReadFile(m_dump + "Statistics.txt");
    EXPECT_EQ(statistics.rfind("Scanner      : " + writer.m_strScannerName + "\nSerialNumber : ABC12345\n", 0), 0u)
        << statistics;
    EXPECT_NE(statistics.find(" : Time stamp of last calibration\n"), std::string::npos);

    CConHeader header;
    std::FILE* file = std::fopen((m_dump + "Oscil_unadjust_" + std::to_string(m_s.GetDpiOfMode(0)) + ".con").c_str(),
                                 "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(header.ReadFromFile(file));
    std::fclose(file);
    EXPECT_TRUE(header.IsOscilloscope());
    bool corrected = true;
    EXPECT_TRUE(header.GetCorrected(corrected));
    EXPECT_FALSE(corrected);

    EXPECT_TRUE(Marked(m_dump));
    for (const std::string& name : FileNames(m_dump))
      before[name] = ReadFile(m_dump + name);
    writer.AppendLine("Rawtap: Error Text END\n");
    std::string name;
    std::string folder;
    ASSERT_TRUE(writer.CreateDumpFiles(&name, &folder));
    EXPECT_EQ(folder, m_out);
    const std::string prefix = "Rawtap_" + writer.m_strScannerName + "_ABC12345_";
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_TRUE(std::regex_match(name.substr(prefix.size()),
                                 std::regex("[0-9]{1,2}-[0-9]{1,2}-[0-9]{4} [0-9]{2}-[0-9]{2}-[0-9]{2}\\.con")))
        << name;
    EXPECT_TRUE(FileNames(m_dump).empty()) << "packed files are deleted";

    const Packed packed = Unpack(ReadFile(m_out + "/" + name));
    EXPECT_EQ(packed.dataPointer, static_cast<int>(packed.header.size()));
    std::map<std::string, std::string> unpacked(packed.files.begin(), packed.files.end());
    EXPECT_EQ(unpacked, before);
  }
  EXPECT_FALSE(fs::exists(m_dump)) << "the writer removes the empty dump folder";

  // The error text: its title line, and the END line the dump task closes it with.
  const std::string text = ReadFile(m_errorText);
  EXPECT_EQ(text.rfind(" \n Rawtap: Error Text   ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 25), " Rawtap: Error Text END\n\n");
}

// The capture files' names follow the scanner: grey captures only on a grey
// scanner, no resolution in the name with one mode, 285 and 570 dpi named as
// 300 and 600.
struct CaptureCase {
  const char* name;
  uint8_t colourCapability;
  uint8_t dpiModes;
  std::vector<uint16_t> resolutions;
  std::vector<std::string> files;
};

class DumpCaptureNamesTest : public DumpWriterTest, public ::testing::WithParamInterface<CaptureCase> {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    s.colourCapability = GetParam().colourCapability;
    s.dpiModes = GetParam().dpiModes;
    s.dpiModeResolutions = GetParam().resolutions;
  }
};

TEST_P(DumpCaptureNamesTest, NamesTheCapturesOfEveryMode) {
  CScannerDumpWriter writer;
  Fill(writer);
  writer.DumpAllDpiModes();
  std::vector<std::string> captures;
  for (const std::string& name : FileNames(m_dump))
    if (name.rfind("Oscil_", 0) == 0)
      captures.push_back(name);
  EXPECT_EQ(captures, GetParam().files);
  EXPECT_EQ(writer.m_iRebootState, CScannerDumpWriter::kNoReboot);
}

// The dump program's picture-scan form: half an inch scanned 10 inches down
// for each capture.
TEST_P(DumpCaptureNamesTest, PictureScansGiveTheSameFiles) {
  ASSERT_EQ(m_s.LoadPaper(false), 0);
  CScannerDumpWriter writer;
  Fill(writer);
  writer.m_bPictureScanMode = true;
  writer.DumpAllDpiModes();
  std::vector<std::string> captures;
  for (const std::string& name : FileNames(m_dump))
    if (name.rfind("Oscil_", 0) == 0)
      captures.push_back(name);
  EXPECT_EQ(captures, GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(
    Scanners, DumpCaptureNamesTest,
    ::testing::Values(CaptureCase{"GreyOneMode", 0, 0x01, {400}, {"Oscil_adjust_Gray.con", "Oscil_unadjust_Gray.con"}},
                      CaptureCase{"ColourOddModes",
                                  1,
                                  0x03,
                                  {285, 570},
                                  {"Oscil_adjust_300.con", "Oscil_adjust_600.con", "Oscil_unadjust_300.con",
                                   "Oscil_unadjust_600.con"}}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.name); });

// Three files of 10, 0 and 5 bytes: a header of four lines whose DataPointer
// is its own length, then the 15 content bytes in header order.
TEST_F(DumpWriterTest, PacksTheFolderBehindItsHeader) {
  MarkEarlierDump(m_dump);
  WriteFile(m_dump + "a.txt", "0123456789");
  WriteFile(m_dump + "b.txt", "");
  WriteFile(m_dump + "c.txt", "abcde");
  fs::create_directories(m_dump + "sub");
  WriteFile(m_dump + ".hidden", "not packed");
  CScannerDumpWriter writer;
  Fill(writer);
  std::string name;
  ASSERT_TRUE(writer.CreateDumpFiles(&name, nullptr));
  const std::string data = ReadFile(m_out + "/" + name);
  const std::string header = CScannerDumpWriter::PackedHeader({{"a.txt", 10}, {"b.txt", 0}, {"c.txt", 5}});
  EXPECT_EQ(data, header + "0123456789abcde");
  EXPECT_EQ(FileNames(m_dump), (std::vector<std::string>{".hidden", "sub"}));
}

// A scanner whose name holds separators: the data file still lands in the
// folder it was given.
class DumpWriterOddNameTest : public DumpWriterTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override { s.displayName = "../../Up/Name"; }
};

TEST_F(DumpWriterOddNameTest, TheScannersNameNamesNoOtherFolder) {
  CScannerDumpWriter writer;
  Fill(writer);
  writer.WriteStatistics();
  ASSERT_NE(writer.m_strScannerName.find('/'), std::string::npos) << writer.m_strScannerName;
  std::string name;
  ASSERT_TRUE(writer.CreateDumpFiles(&name, nullptr));
  EXPECT_EQ(name.find('/'), std::string::npos) << name;
  EXPECT_EQ(FileNames(m_out), std::vector<std::string>{name});
}

// The tails of the system's error log and of the scanner library's error
// log come into the dump under their own names.
TEST_F(DumpWriterTest, TakesTheTailsOfTheErrorLogs) {
  const std::string errorLog = environment::GetErrorLogFilePath(-1).string();
  const std::string qlnErrors = environment::GetQlnErrorsLogFilePath().string();
  ASSERT_NE(errorLog, qlnErrors);
  const std::string head(1000, 'h');
  const std::string tail(CScannerDumpWriter::kErrorLogTailBytes, 't');
  WriteFile(errorLog, head + tail);
  WriteFile(qlnErrors, "library errors\n");
  {
    CScannerDumpWriter writer;
    Fill(writer);
    writer.WriteProgramInfo();
    EXPECT_EQ(ReadFile(m_dump + fs::path(errorLog).filename().string()), tail);
    EXPECT_EQ(ReadFile(m_dump + "QlnErrors.log"), "library errors\n");
    EXPECT_TRUE(fs::exists(m_dump + "QuillonProgramInfo.txt"));
    fs::remove_all(m_dump);
  }
  fs::remove(errorLog);
  fs::remove(qlnErrors);
}

// Without a folder for it the data file goes to "Rawtap/" of the suite's
// own temporary folder; when that is the dump folder too, the data file is
// not packed into itself.
TEST_F(DumpWriterTest, WithoutAFolderTheDataFileGoesToTheSuitesTemporaryFolder) {
  const std::string dump = environment::GetSuiteTempFolder() + "Rawtap/";
  ASSERT_NE(dump, "Rawtap/");
  fs::create_directories(dump);
  MarkEarlierDump(dump);
  WriteFile(dump + "a.txt", "abc");
  {
    CScannerDumpWriter writer;
    writer.SetPathOut("");
    writer.SetDumpFolder(dump);
    std::string name;
    std::string folder;
    ASSERT_TRUE(writer.CreateDumpFiles(&name, &folder));
    EXPECT_EQ(folder, dump);
    EXPECT_EQ(FileNames(dump), std::vector<std::string>{name});
    EXPECT_EQ(ReadFile(dump + name), CScannerDumpWriter::PackedHeader({{"a.txt", 3}}) + "abc");
  }
  fs::remove_all(dump);
}

TEST_F(DumpWriterTest, TheDestructorLeavesAFolderThatStillHoldsFiles) {
  {
    CScannerDumpWriter writer;
    Fill(writer);
    WriteFile(m_dump + "kept.txt", "x");
  }
  EXPECT_TRUE(fs::exists(m_dump + "kept.txt"));
  fs::remove(m_dump + "kept.txt");
  {
    CScannerDumpWriter writer;
    Fill(writer);
  }
  EXPECT_FALSE(fs::exists(m_dump));
}

// The writer's log goes beside the error text while it lives; then the
// process logs where it did before.
TEST_F(DumpWriterTest, LogsBesideTheErrorTextWhileItLives) {
  const std::string previous = GetLogFile();
  {
    CScannerDumpWriter writer;
    EXPECT_EQ(GetLogFile(), qlntest::LibraryTestRoot::root() + "/common/Quillon/Rawtap.log");
  }
  EXPECT_EQ(GetLogFile(), previous);
}

TEST_F(DumpWriterTest, ReportErrorWritesThreeLinesAndNothingForZero) {
  CScannerDumpWriter writer;
  writer.m_pScanner = &m_s;
  const std::size_t start = ReadFile(m_errorText).size();
  writer.ReportError(0, "nothing");
  EXPECT_EQ(ReadFile(m_errorText).size(), start);
  writer.ReportError(57349, "Execute Correction 3");
  // Without the error text library the third line repeats the first.
  EXPECT_EQ(ReadFile(m_errorText).substr(start),
            " ErrorNo = 0xE005 (57349)\n Execute Correction 3\n ErrorNo = 0xE005 (57349)\n");
}

// A scanner whose image reads bring nothing: the first capture fails after
// its empty reads with 57349 and a reboot; the same mode fails again and the
// dump stops there, but statistics, last-error file and program information
// are still written.
TEST_F(DumpWriterTest, ASecondFailureAfterTheOneRebootStopsTheCaptures) {
  qlnemu::Faults faults;
  faults.imageReadSense = 0x3B09;
  m_emulator->SetFaults(0, faults);
  CScannerDumpWriter writer;
  Fill(writer);
  const uint32_t reboots = ColdReboots();
  writer.DumpAllDpiModes();
  EXPECT_EQ(writer.m_iRebootState, CScannerDumpWriter::kFailedAfterReboot);
  EXPECT_EQ(ColdReboots(), reboots + 1);
  EXPECT_EQ(FileNames(m_dump), (std::vector<std::string>{"LastError.txt", "QuillonProgramInfo.txt", "Statistics.txt"}));
  const std::string text = ReadFile(m_errorText);
  EXPECT_NE(text.find(" ErrorNo = 0xE005 (57349)\n Execute Correction 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" *** Reboot scanner after failing MakeOscilloscope_Unadjusted\n"), std::string::npos);
  EXPECT_EQ(text.find("MakeOscilloscope_Adjusted"), std::string::npos);
}

// Four empty reads fail, the first failure asks for the reboot, one after it
// marks the failure after the reboot.
TEST_F(DumpWriterTest, FourEmptyReadsFailAndSetTheRebootState) {
  ASSERT_EQ(m_s.LoadPaper(false), 0);
  CScannerDumpWriter writer;
  Fill(writer);
  CContScan capture(&m_s);
  capture.m_iResolutionOverride = 300;
  ASSERT_EQ(capture.SetScanWindow(2), 0);
  EXPECT_TRUE(writer.ReadUntilData(capture)) << "a scanner that sends lines";
  qlnemu::Faults faults;
  faults.imageReadSense = 0x3B09;
  m_emulator->SetFaults(0, faults);
  for (int state : {CScannerDumpWriter::kRebootDue, CScannerDumpWriter::kFailedAfterReboot}) {
    const uint64_t before = m_clock.clock().NowMs();
    EXPECT_FALSE(writer.ReadUntilData(capture));
    EXPECT_EQ(writer.m_iRebootState, state);
    EXPECT_EQ(m_clock.clock().NowMs() - before, 300u) << "three waits of 100 ms between four reads";
  }
  m_s.StopScan();
}

// The calibration logs of each calibration folder come with the folder's
// name before theirs; the pictures of its sub-folders are listed. Links are
// never followed out of the calibration folder.
TEST_F(DumpWriterTest, CollectsTheCalibrationLogsAndListsThePictures) {
  const std::string calibration = qlntest::LibraryTestRoot::root() + "/common/Quillon/Spanlar/Calibration/";
  fs::create_directories(calibration + "S100/Pictures");
  WriteFile(calibration + "S100/Result-0.ini", "[Result]\n");
  WriteFile(calibration + "S100/Pictures/a.tif", "a");
  WriteFile(calibration + "S100/Pictures/b.tif", "b");
  WriteFile(m_root.sub("secret.log"), "not for the dump");
  fs::create_symlink(m_root.sub("secret.log"), calibration + "S100/FullCalib-0.log");
  {
    CScannerDumpWriter writer;
    Fill(writer);
    writer.CollectCalibrationLogs();
    EXPECT_EQ(FileNames(m_dump), (std::vector<std::string>{"CalibrationPictures.txt", "S100_Result-0.ini"}));
    EXPECT_EQ(ReadFile(m_dump + "S100_Result-0.ini"), "[Result]\n");
    EXPECT_EQ(ReadFile(m_dump + "CalibrationPictures.txt"),
              calibration + "S100/Pictures/a.tif\n" + calibration + "S100/Pictures/b.tif\n");
    fs::remove_all(m_dump);
  }
  fs::remove_all(calibration);
}

TEST_F(DumpWriterTest, WithACancelNothingIsWrittenAndNoFileIsMade) {
  CCancel::RequestCancel();
  {
    CScannerDumpWriter writer;
    Fill(writer);
    writer.DumpAllDpiModes();
    EXPECT_FALSE(writer.CreateDumpFiles(nullptr, nullptr));
    EXPECT_TRUE(FileNames(m_dump).empty());
  }
  CCancel::Reset();
  EXPECT_FALSE(fs::exists(m_out));
}

// The raw-dump task: the data file in the task's folder, the paper refed.
class TaskRawtapTest : public DumpWriterTest {
 protected:
  // From generation 7 on a refeed is the scanner's own command.
  void Configure(qlnemu::ScannerSettings& s) override { s.generation = 7; }
  std::unique_ptr<CTaskRawtap> Make() {
    auto task = MakeTask<CTaskRawtap>("Rawtap");
    m_s.m_TempFolder = m_root.sub("temp/");
    task->m_bCheckOriginal = false;
    return task;
  }
  uint32_t Refeeds() const { return m_emulator->GetStationState(0).refeeds; }
};

TEST_F(TaskRawtapTest, WritesTheDataFileIntoTheResultFolderAndRefeeds) {
  auto task = Make();
  task->m_strResultFolder = m_out;
  const uint32_t refeeds = Refeeds();
  EXPECT_EQ(task->DoTaskUnsafe(), 0);
  EXPECT_EQ(Refeeds(), refeeds + 1);
  EXPECT_EQ(task->m_strDumpFolder, m_root.sub("temp/Rawtap/"));
  const std::vector<std::string> files = FileNames(m_out);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].substr(files[0].size() - 4), ".con");
  const Packed packed = Unpack(ReadFile(m_out + "/" + files[0]));
  EXPECT_EQ(packed.dataPointer, static_cast<int>(packed.header.size()));
  EXPECT_FALSE(packed.files.empty());
  EXPECT_FALSE(fs::exists(m_root.sub("temp/Rawtap"))) << "the emptied dump folder is removed";
}

TEST_F(TaskRawtapTest, ADumpThatCannotBeWrittenGives926AndStillRefeeds) {
  // A file where the data file's folder should be.
  WriteFile(m_root.sub("Results"), "not a folder");
  auto task = Make();
  task->m_strResultFolder = m_out;
  const uint32_t refeeds = Refeeds();
  const std::string log = GetLogFile();
  EXPECT_EQ(task->DoTaskUnsafe(), Code(926));
  EXPECT_EQ(GetLogFile(), log) << "the process logs where it did before";
  EXPECT_EQ(Refeeds(), refeeds + 1);
  EXPECT_FALSE(FileNames(m_root.sub("temp/Rawtap")).empty()) << "what was not packed stays";
  EXPECT_TRUE(Marked(m_root.sub("temp/Rawtap"))) << "and the next dump empties it";
}

TEST_F(TaskRawtapTest, ADumpFolderThatIsALinkIsNotEmptied) {
  const std::string elsewhere = m_root.sub("elsewhere");
  fs::create_directories(elsewhere);
  WriteFile(elsewhere + "/precious.txt", "keep");
  fs::remove_all(m_root.sub("temp/Rawtap"));
  fs::create_directory_symlink(elsewhere, m_root.sub("temp/Rawtap"));
  auto task = Make();
  task->m_strResultFolder = m_out;
  const uint32_t refeeds = Refeeds();
  EXPECT_EQ(task->DoTaskUnsafe(), Code(926));
  EXPECT_EQ(Refeeds(), refeeds + 1);
  EXPECT_EQ(ReadFile(elsewhere + "/precious.txt"), "keep");
}

// Task number 26 in a run: the launcher prepares the task with the run's
// values and runs it; its data file lands in the task's folder.
TEST_F(TaskRawtapTest, TheLauncherOfTaskTwentySixRunsTheTask) {
  ASSERT_TRUE(HasTaskLauncher(kTaskRawtap));
  const std::string program = m_root.sub("Program.ini");
  WriteFile(program, "[Setup]\nApplicationName=RawtapTest\nProductionLineNo=-01\nLogPath=" + m_root.sub("Log/") +
                         "\nErrorFlow=Stop\n[Tasks]\nTaskRawtap=1\n[InitializeScanner]\nSheet=None\n[EmptyScan]\nSheet=None\n"
                         "NoNeedForWarmScanner=1\n");
  CFidelloWorkerSharedResource shared;
  shared.m_setup.SetProgramFile(program);
  ASSERT_EQ(shared.m_setup.Read(), 0u);
  ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u);
  ASSERT_EQ(shared.m_taskList.Size(), 2u);
  shared.m_currentItem = 1;
  CFidelloWorker run(&shared);
  run.m_logPath = m_root.sub("run.log");
  // The run's scanner takes the place of the fixture's on the emulator.
  m_s.ReleaseScanner(true);
  m_s.CloseScanner(false);
  const int id = NetworkScannerId(run.m_scanner);
  ASSERT_GE(id, 100);
  ASSERT_EQ(run.m_scanner.OpenScanner(id, false), 0);
  run.m_scanner.m_TempFolder = m_root.sub("temp/");
  run.m_unitLogFolder = m_root.sub("Unit");
  const uint32_t refeeds = Refeeds();
  EXPECT_EQ(DoTaskByNumber(run, kTaskRawtap), 0u);
  EXPECT_EQ(Refeeds(), refeeds + 1);
  std::vector<std::string> packed;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(m_root.sub("Unit"), ec))
    if (entry.path().extension() == ".con")
      packed.push_back(entry.path().parent_path().filename().string());
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_NE(packed[0].find("Rawtap"), std::string::npos) << "the task's folder carries its name";
  run.m_scanner.CloseScanner(false);
}

}  // namespace
}  // namespace qln::worker

namespace qln::worker {
namespace {

// The statistics text of a block, and the header of packed files.
TEST(DumpWriterFormatTest, StatisticsFollowTheBlocksLength) {
  uint8_t block[256] = {};
  block[0] = 39;
  block[4] = 7;      // scans
  block[23] = 0x1C;  // light on: 7 200 s
  block[24] = 0x20;
  block[38] = 5;  // flash writes
  block[40] = 9;  // calibrations
  std::memcpy(block + 41, "2026-12-19 10:00", 16);
  const std::string text = CScannerDumpWriter::FormatStatistics(block, 256);
  EXPECT_EQ(text.rfind("           7 : Number of scans (total)\n", 0), 0u) << text;
  EXPECT_NE(text.find("           2 : Total time of light on (in hours)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("           5 : Number of writes to flash parameter blocks\n"), std::string::npos);
  EXPECT_EQ(text.find("Number of calibrations"), std::string::npos) << "L = 39 stops before it";
  EXPECT_NE(text.find("2026-12-19 10:00 : Time stamp of last calibration\n"), std::string::npos);
  EXPECT_EQ(text.find("Length ="), std::string::npos);

  block[0] = 95;
  const std::string longer = CScannerDumpWriter::FormatStatistics(block, 256);
  const std::size_t at = longer.find("Length = 95\n");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(longer.substr(at), "Length = 95\n0 : index [89]\n0 : index [90]\n0 : index [91]\n0 : index [92]\n"
                               "0 : index [93]\n0 : index [94]\n");
  EXPECT_NE(longer.find("           9 : Number of calibrations\n"), std::string::npos);

  // A block shorter than its length field reads zeros beyond what came.
  block[0] = 255;
  const std::string full = CScannerDumpWriter::FormatStatistics(block, 3);
  EXPECT_NE(full.find("           0 : No of Selftest temperature adds\n"), std::string::npos);
  EXPECT_NE(full.find("           0 : iTemperature_Area(70_100)\n"), std::string::npos);
}

TEST(DumpWriterFormatTest, PackedHeaderGivesTheOffsetOfTheFirstContentByte) {
  const std::string header = CScannerDumpWriter::PackedHeader({{"a.txt", 10}, {"b.txt", 0}, {"c.txt", 5}});
  const std::string expected = "[Rawtap]\nDataPointer=        83\na.txt=        10\nb.txt=         0\nc.txt=         5\n";
  EXPECT_EQ(header, expected);
  EXPECT_EQ(header.size(), 83u);
}

}  // namespace
}  // namespace qln::worker

namespace qln::worker {
namespace {

std::tm FixedLocalTime() {
  std::tm at{};
  at.tm_mday = 5;
  at.tm_mon = 2;
  at.tm_year = 125;
  at.tm_hour = 7;
  at.tm_min = 4;
  at.tm_sec = 9;
  return at;
}

// The error text's title and the data file's time text come from the local
// time, here a fixed one.
TEST_F(DumpWriterTest, TheTitleAndTheFileNameCarryTheLocalTime) {
  CScannerDumpWriter::SetLocalTimeSourceForTesting(&FixedLocalTime);
  {
    CScannerDumpWriter writer;
    EXPECT_EQ(ReadFile(m_errorText), " \n Rawtap: Error Text   5/3-2025 07:04:09 \n");
    Fill(writer);
    MarkEarlierDump(m_dump);
    writer.WriteStatistics();
    std::string name;
    ASSERT_TRUE(writer.CreateDumpFiles(&name, nullptr));
    EXPECT_EQ(name, "Rawtap_" + writer.m_strScannerName + "_ABC12345_5-3-2025 07-04-09.con");
  }
  CScannerDumpWriter::SetLocalTimeSourceForTesting(nullptr);
}

// A refused scan window fails the capture with its own text in the error
// text, the unadjusted and the adjusted one each with theirs.
struct WindowErrorCase {
  const char* name;
  bool adjusted;
  const char* text;
};

class DumpWindowErrorTest : public DumpWriterTest, public ::testing::WithParamInterface<WindowErrorCase> {};

TEST_P(DumpWindowErrorTest, ARefusedWindowIsReportedAndFailsTheCapture) {
  CScannerDumpWriter writer;
  Fill(writer);
  MarkEarlierDump(m_dump);
  qlnemu::Faults faults;
  faults.senseOpcode = 0x24;  // SET WINDOW
  faults.senseAsc = 0x24;
  faults.senseAscq = 0x00;
  m_emulator->SetFaults(0, faults);
  const std::size_t start = ReadFile(m_errorText).size();
  const bool ok = GetParam().adjusted ? writer.MakeOscilloscope_Adjusted() : writer.MakeOscilloscope_Unadjusted();
  m_emulator->SetFaults(0, qlnemu::Faults{});
  EXPECT_FALSE(ok);
  const std::string text = ReadFile(m_errorText).substr(start);
  EXPECT_TRUE(std::regex_search(text, std::regex("^ ErrorNo = 0x[0-9A-F]+ \\([0-9]+\\)\n " +
                                                  std::string(GetParam().text) + "\n")))
      << text;
  EXPECT_EQ(writer.m_iRebootState, CScannerDumpWriter::kNoReboot) << "a window error asks for no reboot";
  EXPECT_TRUE(FileNames(m_dump).empty()) << "no capture is saved";
}

INSTANTIATE_TEST_SUITE_P(Captures, DumpWindowErrorTest,
                         ::testing::Values(WindowErrorCase{"Unadjusted", false, "Execute Correction 4"},
                                           WindowErrorCase{"Adjusted", true, "Execute Correction 5"}),
                         [](const ::testing::TestParamInfo<WindowErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// Lines before a capture counts as data: 100 for the Merrow and Zendra
// families, one for the others. The scanner hands out 10 raw lines a read,
// three whole lines of the capture: 34 reads make the 100 lines.
struct LinesCase {
  const char* name;
  uint8_t familyCode;
  int reads;
};

class DumpLinesBeforeDataTest : public DumpWriterTest, public ::testing::WithParamInterface<LinesCase> {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override { s.familyCode = GetParam().familyCode; }
};

TEST_P(DumpLinesBeforeDataTest, ReadsUntilTheFamilysLineCount) {
  ASSERT_EQ(m_s.LoadPaper(false), 0);
  qlnemu::Faults faults;
  faults.rawLinesPerRead = 10;
  m_emulator->SetFaults(0, faults);
  CScannerDumpWriter writer;
  Fill(writer);
  CContScan capture(&m_s);
  capture.m_iResolutionOverride = 300;
  ASSERT_EQ(capture.SetScanWindow(2), 0);
  m_emulator->ClearCommandLog();
  EXPECT_TRUE(writer.ReadUntilData(capture));
  int reads = 0;
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    if (e.kind == qlnemu::LogKind::Command && e.cdb[0] == 0x28 && e.cdb[2] == 0 && e.dataIn > 0)
      ++reads;
  EXPECT_EQ(reads, GetParam().reads);
  m_s.StopScan();
}

INSTANTIATE_TEST_SUITE_P(Families, DumpLinesBeforeDataTest,
                         ::testing::Values(LinesCase{"Other", 255, 1}, LinesCase{"Merrow", 28, 34},
                                           LinesCase{"MerrowLate", 52, 34}, LinesCase{"Zendra", 39, 34}),
                         [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

// Only the writer's own folder is emptied: one that is empty or carries its
// marker. A caller's folder with other files is used as it is: nothing in it
// is deleted, before the dump or after the packing, and it gets no marker.
struct FolderCase {
  const char* name;
  bool marked;
  bool keepsTheFile;
};

class DumpFolderOwnershipTest : public DumpWriterTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(DumpFolderOwnershipTest, OnlyTheWritersOwnFolderIsEmptied) {
  const std::string folder = m_root.sub("caller/");
  fs::create_directories(folder);
  if (GetParam().marked)
    MarkEarlierDump(folder);
  WriteFile(folder + "foreign.txt", "not the dump's");
  {
    CScannerDumpWriter writer;
    writer.SetPathOut(m_out.c_str());
    writer.SetDumpFolder(folder);
    writer.m_pScanner = &m_s;
    writer.PrepareOutputFolder();
    EXPECT_EQ(fs::exists(folder + "foreign.txt"), GetParam().keepsTheFile);
    EXPECT_EQ(Marked(folder), GetParam().marked);
    WriteFile(folder + "Statistics.txt", "dump");
    std::string name;
    ASSERT_TRUE(writer.CreateDumpFiles(&name, nullptr));
    std::vector<std::string> expected = {"Statistics.txt"};
    if (GetParam().keepsTheFile)
      expected = {"Statistics.txt", "foreign.txt"};
    std::vector<std::string> packedNames;
    for (const auto& [file, content] : Unpack(ReadFile(m_out + "/" + name)).files)
      packedNames.push_back(file);
    EXPECT_EQ(packedNames, expected);
    EXPECT_EQ(FileNames(folder), GetParam().keepsTheFile ? expected : std::vector<std::string>{})
        << "packed files are deleted only from the writer's own folder";
  }
  EXPECT_EQ(fs::exists(folder), GetParam().keepsTheFile) << "an emptied own folder goes with its marker";
}

INSTANTIATE_TEST_SUITE_P(Folders, DumpFolderOwnershipTest,
                         ::testing::Values(FolderCase{"Foreign", false, true}, FolderCase{"Marked", true, false}),
                         [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// A marker that is a link marks nothing.
TEST_F(DumpWriterTest, AMarkerThatIsALinkDoesNotMakeTheFolderTheWriters) {
  const std::string folder = m_root.sub("linked/");
  fs::create_directories(folder);
  WriteFile(m_root.sub("elsewhere.txt"), "");
  fs::create_symlink(m_root.sub("elsewhere.txt"), folder + CScannerDumpWriter::kMarkerName);
  WriteFile(folder + "foreign.txt", "keep");
  CScannerDumpWriter writer;
  writer.SetDumpFolder(folder);
  writer.PrepareOutputFolder();
  EXPECT_EQ(ReadFile(folder + "foreign.txt"), "keep");
}

// More files than the file list holds: the packing lists the folder itself.
TEST_F(DumpWriterTest, ThreeHundredFilesAreAllPacked) {
  MarkEarlierDump(m_dump);
  std::map<std::string, std::string> written;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "file%03d.txt", i);
    written[name] = std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26));
    WriteFile(m_dump + name, written[name]);
  }
  CScannerDumpWriter writer;
  Fill(writer);
  std::string name;
  ASSERT_TRUE(writer.CreateDumpFiles(&name, nullptr));
  const Packed packed = Unpack(ReadFile(m_out + "/" + name));
  EXPECT_EQ((std::map<std::string, std::string>(packed.files.begin(), packed.files.end())), written);
  EXPECT_TRUE(FileNames(m_dump).empty());
}

// The process's clock, which takes the read fault off the scanner at the
// n-th wait between empty reads.
class ClearFaultsAtWaitClock : public plat::Clock {
 public:
  ClearFaultsAtWaitClock(plat::ManualClock& base, qlnemu::CScannerEmulator& emulator, int wait)
      : m_base(base), m_emulator(emulator), m_left(wait) {}
  uint64_t NowMs() override { return m_base.NowMs(); }
  void SleepMs(uint32_t ms) override {
    if (ms == 100 && --m_left == 0)
      m_emulator.SetFaults(0, qlnemu::Faults{});
    m_base.SleepMs(ms);
  }
  bool IsManual() const override { return true; }

 private:
  plat::ManualClock& m_base;
  qlnemu::CScannerEmulator& m_emulator;
  int m_left;
};

// Three empty reads are allowed: data at the fourth read still count.
TEST_F(DumpWriterTest, ThreeEmptyReadsThenDataSucceed) {
  ASSERT_EQ(m_s.LoadPaper(false), 0);
  CScannerDumpWriter writer;
  Fill(writer);
  CContScan capture(&m_s);
  capture.m_iResolutionOverride = 300;
  ASSERT_EQ(capture.SetScanWindow(2), 0);
  qlnemu::Faults faults;
  faults.imageReadSense = 0x3B09;
  m_emulator->SetFaults(0, faults);
  ClearFaultsAtWaitClock clock(m_clock.clock(), *m_emulator, 3);
  plat::Clock* const previous = plat::SetClock(&clock);
  const bool ok = writer.ReadUntilData(capture);
  plat::SetClock(previous);
  EXPECT_TRUE(ok);
  EXPECT_EQ(writer.m_iRebootState, CScannerDumpWriter::kNoReboot);
  m_s.StopScan();
}

// The process's clock, which takes the read fault off the scanner at the
// capture's pause after its empty reads' waits (before the reboot): the fault
// hits the first capture only.
class FirstCaptureFaultClock : public plat::Clock {
 public:
  FirstCaptureFaultClock(plat::ManualClock& base, qlnemu::CScannerEmulator& emulator)
      : m_base(base), m_emulator(emulator) {}
  uint64_t NowMs() override { return m_base.NowMs(); }
  void SleepMs(uint32_t ms) override {
    if (ms == 100)
      m_emptyWaits = true;
    if (!m_cleared && m_emptyWaits && ms == 500) {
      m_emulator.SetFaults(0, qlnemu::Faults{});
      m_cleared = true;
    }
    m_base.SleepMs(ms);
  }
  bool IsManual() const override { return true; }

 private:
  plat::ManualClock& m_base;
  qlnemu::CScannerEmulator& m_emulator;
  bool m_cleared = false;
  bool m_emptyWaits = false;
};

class TaskRawtapRunTest : public TaskRawtapTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    s.dpiModes = 0x03;
    s.dpiModeResolutions = {300, 600};
  }
};

// Task 26 through the runner on a scanner whose first capture gets only
// empty reads: one cold reboot, then the dump goes on and packs the captures
// of both modes; the run logs where it did once the task is over.
TEST_F(TaskRawtapRunTest, AFirstCaptureWithoutDataRebootsOnceAndTheDumpGoesOn) {
  const std::string program = m_root.sub("Program.ini");
  WriteFile(program, "[Setup]\nApplicationName=RawtapTest\nProductionLineNo=-01\nLogPath=" + m_root.sub("Log/") +
                         "\nErrorFlow=Stop\n[Tasks]\nTaskRawtap=1\n[InitializeScanner]\nSheet=None\n[EmptyScan]\nSheet=None\n"
                         "NoNeedForWarmScanner=1\n");
  CFidelloWorkerSharedResource shared;
  shared.m_setup.SetProgramFile(program);
  ASSERT_EQ(shared.m_setup.Read(), 0u);
  ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u);
  ASSERT_EQ(shared.m_taskList.Size(), 2u);
  shared.m_currentItem = 1;
  CFidelloWorker run(&shared);
  run.m_logPath = m_root.sub("run.log");
  m_s.ReleaseScanner(true);
  m_s.CloseScanner(false);
  const int id = NetworkScannerId(run.m_scanner);
  ASSERT_GE(id, 100);
  ASSERT_EQ(run.m_scanner.OpenScanner(id, false), 0);
  // As the program's scanner initialisation leaves it: reserved, in test mode.
  ASSERT_EQ(run.m_scanner.ReserveScanner(true), 0);
  ASSERT_EQ(run.m_scanner.Diagnostics().EnterTestMode(), 0);
  ASSERT_EQ(run.m_scanner.GetDpiModeCount(), 2);
  run.m_scanner.m_TempFolder = m_root.sub("temp/");
  run.m_unitLogFolder = m_root.sub("Unit");

  // Every image READ of the first capture answered with no data and good
  // status (the whole length as residue).
  qlnemu::Faults faults;
  faults.emptyReadEvery = 1;
  m_emulator->SetFaults(0, faults);
  const uint32_t reboots = ColdReboots();
  FirstCaptureFaultClock clock(m_clock.clock(), *m_emulator);
  plat::Clock* const previous = plat::SetClock(&clock);
  const uint32_t result = DoTaskByNumber(run, kTaskRawtap);
  const std::string logAfter = GetLogFile();
  plat::SetClock(previous);
  run.m_scanner.CloseScanner(false);

  EXPECT_EQ(result, 0u) << std::hex << result;
  EXPECT_EQ(ColdReboots(), reboots + 1);
  EXPECT_EQ(logAfter, run.m_logPath) << "the run logs into its own file again after the task";
  std::vector<fs::path> data;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(m_root.sub("Unit"), ec))
    if (entry.path().extension() == ".con")
      data.push_back(entry.path());
  ASSERT_EQ(data.size(), 1u);
  std::vector<std::string> captures;
  for (const auto& [name, content] : Unpack(ReadFile(data[0].string())).files)
    if (name.rfind("Oscil_", 0) == 0)
      captures.push_back(name);
  std::sort(captures.begin(), captures.end());
  EXPECT_EQ(captures, (std::vector<std::string>{"Oscil_adjust_300.con", "Oscil_adjust_600.con",
                                                "Oscil_unadjust_300.con", "Oscil_unadjust_600.con"}))
      << ReadFile(m_errorText);
  const std::string text = ReadFile(m_errorText);
  EXPECT_NE(text.find(" ErrorNo = 0xE005 (57349)\n Execute Correction 3\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" *** Reboot scanner after failing MakeOscilloscope_Unadjusted\n"), std::string::npos);
}

}  // namespace
}  // namespace qln::worker
