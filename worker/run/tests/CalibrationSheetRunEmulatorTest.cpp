// A calibration program of the bar code task and the colour matrices task,
// run by the worker's runner against the network scanner emulator's optical
// model (calibration sheet with a version 8 label): what the run keeps of the
// sheet, the sheet database's check by a Folioput script beside the program,
// and the matrices of every DPI mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "calport/CalportClock.h"
#include "colourstitchlens/ColourSpaces.h"
#include "dialogs/DrawTaskBase.h"
#include "pictures/Picture.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/CalibrationSheetLaunchers.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsAlignment.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "BCR00042";
constexpr char kHostName[] = "QLNEMU-BARCODE";
constexpr int kNetworkHardware = 4;

const char* const kMatrixLines[] = {"CAM_C24M_300=1.25,0,0,0,1,0,0,0,0.75", "CAM_C24M_600=1,0.125,0,0,1,0,0,0,1",
                                    "CAM_C24M_1200=1,0,0,0,1.5,0,-0.25,0,1"};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CalibrationSheetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    CCancel::Reset();
    qlnemu::EmulatorSettings settings;
    settings.address = "127.0.0.1";
    settings.discovery = false;
    settings.reservationHoldMs = UINT32_MAX;
    auto& s = settings.scanners[0];
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
    s.hostName = kHostName;
    s.serial = kSerial;
    s.status.warmUpSeconds = 0;
    s.status.warmRebootStates = {{10, 0, 2000}};
    s.status.coldRebootStates = {{7, 0, 4000}};
    s.optics.sheet = qlnemu::optics::SheetKind::Calibration;
    qlnemu::optics::SheetLabel& label = s.optics.label;
    label.version = 8;
    label.white = {95.25, 0.5, 2.0};
    label.black = {18.5, 0.25, 1.5};
    label.flags = 0x10;
    label.sheetIdSeconds = 3000000000u;
    label.sheetIdNumber = 42;
    label.kind = 2;
    label.it8Name = "k31466xx.it8";
    m_label = label;
    m_emulator = std::make_unique<qlnemu::CScannerEmulator>(settings);
    ASSERT_EQ(m_emulator->Start(), 0);
    qlntest::WriteRemoteScannerFiles(m_root.root(), kHostName, m_emulator->CommandPort(0), kSerial);
    m_previousClock = plat::SetClock(&m_clock);
    m_previousCalportClock = Calport_SetClock(&m_clock);
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    ASSERT_NE(keepLoaded, nullptr);
    {
      CScanner probe;
      ASSERT_EQ(probe.RegisterAllScanners(), 0);
      for (const auto& r : probe.RegisteredScanners())
        if (r.hardwareType == kNetworkHardware)
          m_id = r.id;
    }
    ASSERT_GE(m_id, 100);

    m_bin = m_root.sub("bin") + "/";
    fs::create_directories(m_bin);
    SetProgramFolderForTesting(m_bin);
    m_marker = m_root.sub("folioput.txt");
    m_program = m_root.sub("BarCode.ini");
    std::ofstream program(m_program, std::ios::binary);
    program << "[Setup]\r\nApplicationName=BarCodeRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
               "ErrorFlow=Stop\r\nSubFolderCharacters=3\r\nUseDatabase=1\r\n"
            << "[Tasks]\r\nTaskReadBarCode=1\r\nTaskSetColorMatrices=1\r\n"
            << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
            << "[ReadBarCode]\r\nSheet=none\r\nEstimatedTime=10\r\nAllowedSheets=4317K262\r\n"
            << "[SetColorMatrices]\r\nSheet=none\r\nEstimatedTime=10\r\nUseCameraBoardID=1\r\n";
    for (const char* line : kMatrixLines)
      program << line << "\r\n";
    program << m_emulator->OpticalModel(0)->Sheet()->DescriptionSection();
  }

  void TearDown() override {
    SetProgramFolderForTesting("");
    if (m_emulator) {
      Calport_SetClock(m_previousCalportClock);
      plat::SetClock(m_previousClock);
      m_emulator->Stop();
    }
    CCancel::Reset();
  }

  // A Folioput that notes its arguments and ends with `exitCode`.
  void PlaceFolioput(int exitCode) {
    const std::string script = m_bin + "Folioput";
    std::ofstream(script, std::ios::binary) << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"$2\" \"$3\" >> " << m_marker
                                            << "\nexit " << exitCode << "\n";
    ::chmod(script.c_str(), 0755);
  }

  // The run as the worker thread starts it, the runner on this thread.
  std::vector<QlnResult> Run() {
    m_shared = std::make_unique<CFidelloWorkerSharedResource>();
    CFidelloWorkerSharedResource& shared = *m_shared;
    InitializeSharedResource(&shared);
    shared.m_scannerIndex = m_id;
    shared.m_releaseScanner = true;
    shared.m_broadcast = false;
    shared.m_setup.SetProgramFile(m_program);
    EXPECT_EQ(shared.m_setup.Read(), 0u);
    shared.m_setup.SetLogPath(m_root.sub("logs"));
    EXPECT_EQ(shared.LoadTaskList("Tasks"), 0u);
    return RunnerThreadMain(shared);
  }

  std::vector<double> HeldMatrix(CScanner& scanner, int dpi) {
    EXPECT_EQ(scanner.WriteDpiMode(dpi), 0);
    int handle = scanner.GetHandle();
    CScannerInterface link(handle);
    CColorMatrix matrix(link);
    double values[9] = {};
    EXPECT_EQ(matrix.Get(ColorMatrixSRGB, values, false), 0);
    return std::vector<double>(values, values + 9);
  }

  qlntest::LibraryTestRoot m_root;
  // The run's waits pass on it at once.
  plat::ManualClock m_clock;
  plat::Clock* m_previousClock = nullptr;
  plat::Clock* m_previousCalportClock = nullptr;
  std::unique_ptr<qlnemu::CScannerEmulator> m_emulator;
  std::unique_ptr<CFidelloWorkerSharedResource> m_shared;
  qlnemu::optics::SheetLabel m_label;
  int m_id = 0;
  std::string m_bin;
  std::string m_marker;
  std::string m_program;
};

TEST_F(CalibrationSheetRun, KeepsTheSheetChecksItAndWritesTheMatricesOfEveryMode) {
  PlaceFolioput(0);
  const std::vector<QlnResult> errors = Run();
  ASSERT_EQ(errors, std::vector<QlnResult>{0});
  CFidelloWorkerSharedResource& shared = *m_shared;

  EXPECT_EQ(shared.m_it8RefName, "k31466xx.it8");
  EXPECT_EQ(shared.m_sheetGuid, "3000000000-42");
  // The references are the label's Lab values (as the label holds them, in
  // 1/256) through the suite's conversion; version 8 takes the black offsets
  // (none here).
  const double white[3] = {95.25, 0.5, 2.0};
  const double black[3] = {18.5, 0.25, 1.5};
  double whiteRgb[3], blackRgb[3];
  LabToRgb(white, whiteRgb, 255.0, 0, false);
  LabToRgb(black, blackRgb, 255.0, 0, false);
  double described[3];
  shared.m_setup.SheetCalibration.GetWhiteRefRgb(described);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(shared.m_whiteRefRgb[i], whiteRgb[i], 1e-9) << i;
    EXPECT_NEAR(shared.m_blackRefRgb[i], blackRgb[i], 1e-9) << i;
    EXPECT_DOUBLE_EQ(described[i], shared.m_whiteRefRgb[i]) << i;
  }
  shared.m_setup.SheetCalibration.GetBlackRefRgb(described);
  EXPECT_DOUBLE_EQ(described[2], shared.m_blackRefRgb[2]);
  EXPECT_EQ(shared.m_setup.SheetCalibration.GetText(0), "k31466xx.it8");

  // The sheet database was asked about the sheet once.
  EXPECT_EQ(ReadText(m_marker), m_program + "|Check|3000000000-42\n");

  CScanner scanner;
  ASSERT_EQ(scanner.OpenScanner(m_id, false), 0);
  const int modes[] = {300, 600, 1200};
  for (int m = 0; m < 3; ++m) {
    std::string text = std::string(kMatrixLines[m]).substr(std::string(kMatrixLines[m]).find('=') + 1);
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream numbers(text);
    const std::vector<double> held = HeldMatrix(scanner, modes[m]);
    for (int i = 0; i < 9; ++i) {
      double want = 0;
      numbers >> want;
      EXPECT_NEAR(held[static_cast<std::size_t>(i)], want, 0.5 / 256) << modes[m] << " " << i;
    }
  }
  scanner.CloseScanner(false);
}

TEST_F(CalibrationSheetRun, ASheetTheDatabaseRefusesStopsTheRun) {
  PlaceFolioput(3);
  const std::vector<QlnResult> errors = Run();
  // The refused check is the run's error; the runner then counts the failed
  // sheet, whose answer (3 again) is appended.
  EXPECT_EQ(errors, (std::vector<QlnResult>{3, 3}));
  EXPECT_EQ(ReadText(m_marker), m_program + "|Check|3000000000-42\n" + m_program + "|IncFail|3000000000-42\n");
  EXPECT_EQ(m_shared->m_sheetGuid, "3000000000-42");
  // The matrices task did not run.
  CScanner scanner;
  ASSERT_EQ(scanner.OpenScanner(m_id, false), 0);
  const std::vector<double> held = HeldMatrix(scanner, 600);
  EXPECT_EQ(held, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  scanner.CloseScanner(false);
}

// A bar code that is not found: the run fails with the frame's error, its
// picture (the last camera's width, 1600 pixels) becomes the run's drawing,
// and nothing of the sheet reaches the run.
TEST_F(CalibrationSheetRun, AFailedPictureWiderThan1000PixelsIsTheRunsDrawing) {
  PlaceFolioput(0);
  m_emulator->SetSheet(0, qlnemu::optics::SheetKind::Chart);
  std::string program = ReadText(m_program);
  program = program.substr(0, program.find("[SheetCalibration]"));
  program += "[SheetCalibration]\r\nBarCode=inch -1 2.9 1.5 1.7\r\n";
  std::ofstream(m_program, std::ios::binary | std::ios::trunc) << program;
  const std::vector<QlnResult> errors = Run();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), ToQlnResult(859));
  const auto* drawing = dynamic_cast<const CDrawPicture*>(m_shared->GetDrawTask());
  ASSERT_NE(drawing, nullptr);
  ASSERT_NE(drawing->Picture(), nullptr);
  EXPECT_EQ(drawing->Picture()->m_iWidth, 1600);
  EXPECT_EQ(m_shared->m_it8RefName, "");
  EXPECT_EQ(m_shared->m_whiteRefRgb[0], -1.0);
  EXPECT_FALSE(fs::exists(m_marker)) << "no sheet to check or count";
}

// The launcher alone on a run of the program: the expected height of the
// sheet from the run's heights file, or, for an accuracy item that takes it
// from the sheet layout, the sheet description's height (its HorizontalLines
// area's, the distance the accuracy task expects, not the whole sheet's) and
// that item's calibration pass.
struct HeightCase {
  const char* name;
  bool layoutItem;
  const char* kept;  // the heights file's value for the sheet
  double expected;
};

void PrintTo(const HeightCase& c, std::ostream* os) { *os << c.name; }

class ExpectedHeightTest : public CalibrationSheetRun, public ::testing::WithParamInterface<HeightCase> {};

TEST_P(ExpectedHeightTest, TheSheetsExpectedHeight) {
  const HeightCase& c = GetParam();
  PlaceFolioput(0);
  std::string program = ReadText(m_program);
  program.replace(program.find("UseDatabase=1"), 13, "UseDatabase=1\r\nStoreExpectedHeight=1");
  if (c.layoutItem) {
    program.replace(program.find("TaskSetColorMatrices=1"), 22, "TaskSetColorMatrices=1\r\nTaskCalibrateAccuracyY=1");
    program += "[CalibrateAccuracyY]\r\nReadExpectedHeightFromSheetLayout=1\r\nSheetMeasure=scaling\r\n"
               "SheetCalibrate=calibration\r\n";
    // The sheet's two horizontal lines, 1.5 inches between their outer
    // edges: the layout's height (the sheet is longer).
    const std::size_t header = program.find("[SheetCalibration]");
    ASSERT_NE(header, std::string::npos);
    program.insert(program.find('\n', header) + 1, "HorizontalLines=inch 0 16 15 1.5\n");
  }
  std::ofstream(m_program, std::ios::binary | std::ios::trunc) << program;

  CFidelloWorkerSharedResource shared;
  InitializeSharedResource(&shared);
  shared.m_scannerIndex = m_id;
  shared.m_setup.SetProgramFile(m_program);
  ASSERT_EQ(shared.m_setup.Read(), 0u);
  ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u);
  std::size_t barCode = 0;
  while (barCode < shared.m_taskNumbers.size() && shared.m_taskNumbers[barCode] != 2)
    ++barCode;
  ASSERT_LT(barCode, shared.m_taskNumbers.size());
  shared.m_currentItem = static_cast<int32_t>(barCode);

  CFidelloWorker run(&shared);
  ASSERT_EQ(run.m_scanner.OpenScanner(m_id, false), 0);
  run.m_expectedHeightsPath = m_root.sub("Fidello_Length.ini");
  std::ofstream(run.m_expectedHeightsPath) << "[3000000000-42]\nExpectedHeight=" << c.kept
                                            << "\n[other]\nExpectedHeight=3\n";
  run.m_expectedHeight = 99.0;
  LaunchReadBarCode(run, "", nullptr);
  ASSERT_EQ(shared.GetError(), 0u);
  EXPECT_EQ(run.m_sheetId, "3000000000-42");
  EXPECT_EQ(run.m_barCode, "k31466xx.it8");
  EXPECT_DOUBLE_EQ(run.m_expectedHeight, c.expected);
  if (c.layoutItem) {
    const auto* accuracy =
        dynamic_cast<const CTaskSettingsCalibrateAccuracyY*>(shared.m_taskList.At(shared.m_taskList.Size() - 1));
    ASSERT_NE(accuracy, nullptr);
    EXPECT_EQ(accuracy->Sheet, kSheetCalibration) << "the item's calibration pass";
  }
  run.m_scanner.CloseScanner(false);
}

INSTANTIATE_TEST_SUITE_P(Heights, ExpectedHeightTest,
                         ::testing::Values(HeightCase{"FromTheHeightsFile", false, "17.25", 17.25},
                                           HeightCase{"FromTheSheetLayout", true, "17.25", 1.5},
                                           // The file is the station group's: a height no
                                           // sheet has is not taken.
                                           HeightCase{"NegativeKeptHeight", false, "-17.25", 0.0},
                                           HeightCase{"HugeKeptHeight", false, "1e300", 0.0}),
                         [](const ::testing::TestParamInfo<HeightCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qln::worker
