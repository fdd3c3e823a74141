// The basic calibration task end to end: a calibration program of the bar
// code task and the basic calibration task run by the worker's runner
// against the network scanner emulator's optical model, and the same
// program without the bar code task.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatorStation.h"
#include "ScannerTestFiles.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CalportClock.h"
#include "cis/CISStartStopCalibration.h"
#include "emulator/optics_preset.h"
#include "emulator/scanner_emulator.h"
#include "environment/Ini.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "platform/clock.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "primetune/TaskCalibrateBasic.h"
#include "fidello/TaskParamRecords.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

// What the stand-in visual check item saw: a copy of its record's parts.
struct VisualCheckSeen {
  int calls = 0;
  int handle = -1;
  std::vector<double> white;
  std::vector<double> black;
  std::string barCodeSection;
  std::string calibrateSection;
  CScanner* barCodeScanner = nullptr;
  CScanner* calibrateScanner = nullptr;
  bool calibrateIsTheTask = false;
  double calibrateWhite = -1.0;
};
VisualCheckSeen g_seen;

}  // namespace
}  // namespace qln::worker

extern "C" __attribute__((visibility("default"))) int QlnVisualCheckSeen(const void* host, int handle) {
  using namespace qln::worker;
  const auto* record = static_cast<const CheckVisuallyParamRecord*>(host);
  ++g_seen.calls;
  g_seen.handle = handle;
  if (record == nullptr)
    return 1;
  g_seen.white = record->WhiteReference;
  g_seen.black = record->BlackReference;
  if (record->ReadBarCodeTask != nullptr) {
    g_seen.barCodeSection = record->ReadBarCodeTask->m_strSection;
    g_seen.barCodeScanner = record->ReadBarCodeTask->m_ptrScanner;
  }
  if (const auto* calibrate = dynamic_cast<const CTaskCalibrateBasic*>(record->CalibrateBasicTask)) {
    g_seen.calibrateIsTheTask = true;
    g_seen.calibrateSection = calibrate->m_strSection;
    g_seen.calibrateScanner = calibrate->m_ptrScanner;
    double white[3] = {};
    calibrate->m_SheetInfo.GetWhiteRefRgb(white);
    g_seen.calibrateWhite = white[0];
  }
  return 0;
}

namespace qln::worker {
namespace {

namespace fs = std::filesystem;

constexpr char kSerial[] = "CBR00042";
constexpr char kHostName[] = "QLNEMU-CALBASIC";

class CalibrateBasicRun : public ::testing::TestWithParam<const char*> {
 protected:
  void Start(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {}) {
    CCancel::Reset();
    CCamera::ResetGlobalCameraFailed();
    ASSERT_NO_FATAL_FAILURE(m_station.Start(m_root, preset, kHostName, kSerial, [&](qlnemu::ScannerSettings& s) {
      primetunetest::UseCalibrationSheet(s);
      if (more)
        more(s);
    }));
    m_bin = primetunetest::UseProgramFolder(m_root);
  }

  void TearDown() override {
    if (HasFailure() && std::getenv("QLN_SHOW_RUN_LOG") != nullptr) {
      for (const auto& entry : fs::recursive_directory_iterator(m_root.root()))
        if (entry.is_regular_file() && entry.path().extension() == ".log") {
          std::ifstream in(entry.path());
          std::cerr << "==== " << entry.path() << "\n" << in.rdbuf();
        }
    }
    SetProgramFolderForTesting("");
    m_station.Stop();
    CCancel::Reset();
    CCamera::ResetGlobalCameraFailed();
  }

  void WriteProgram(bool withBarCode) {
    m_program = m_root.sub("CalibrateBasic.ini");
    std::ofstream program(m_program, std::ios::binary | std::ios::trunc);
    program << "[Setup]\r\nApplicationName=CalibrateBasicRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
               "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
            << "[Tasks]\r\n"
            << (withBarCode ? "TaskReadBarCode=1\r\n" : "") << "TaskCalibrateBasic=1\r\n"
            << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
            << "[ReadBarCode]\r\nSheet=none\r\nEstimatedTime=10\r\nAllowedSheets=4317K262\r\n"
            << "[CalibrateBasic]\r\nSheet=none\r\nEstimatedTime=10\r\nStoreToFlash=1\r\n"
            << SheetDescription();
  }

  // The sheet's description as the program carries it: the emulator's own.
  std::string SheetDescription() const {
    std::istringstream in(m_emulator->OpticalModel(0)->Sheet()->DescriptionSection());
    std::string out;
    for (std::string line; std::getline(in, line);)
      out += line + "\r\n";
    return out;
  }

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

  // The result file the run left, read back.
  std::string ResultFile() const {
    for (const auto& entry : fs::recursive_directory_iterator(m_root.sub("logs")))
      if (entry.is_regular_file() && entry.path().extension() == ".ini")
        return entry.path().string();
    return {};
  }

  // The lens correction (ALE) step after the calibration, on the preset
  // whose scanner says it supports it (page 0xC1 byte 86 bit 0; its grey
  // windows add the three LEDs' light): the calibration sheet carries the
  // centimetre ruler below its black patch, and the factors the scanner keeps
  // (data type 131) are those of its lenses: per stored area the sheet inches
  // a column sees, normalised over every camera as on a type-7 scanner.
  static bool WithLensCorrection(const std::string& preset) { return preset == "cis-current"; }
  static void GiveLensCorrection(qlnemu::ScannerSettings& s) {
    s.inquiryBytes.push_back({0xC1, 86, {0x01}});
    s.optics.panchromaticSum = true;
  }

  void ExpectTheFactorsOfTheLenses() {
    CScanner scanner;
    ASSERT_EQ(scanner.OpenScanner(m_id, false), 0);
    const int cameras = scanner.GetCameraCount();
    ASSERT_GT(cameras, 1);
    constexpr int kAreas = 16;
    std::vector<int> factors(static_cast<size_t>(kAreas * cameras)), positions(factors.size());
    int count = kAreas;
    ASSERT_EQ(scanner.GetLensCorrectionAreaCount(count, factors, positions), 0);
    const int dpi = scanner.GetResolution();
    scanner.CloseScanner(false);
    ASSERT_EQ(count, kAreas * cameras);

    const auto model = m_emulator->OpticalModel(0);
    const int pixels = model->PixelCount(0, dpi);
    std::vector<double> truth;
    double mean = 0;
    for (int c = 0; c < cameras; ++c) {
      // Without the page 0xC1 byte 124 flag the starts are kept doubled, in
      // the camera's own columns.
      std::vector<double> starts;
      for (int k = 0; k < kAreas; ++k)
        starts.push_back(positions[static_cast<size_t>(c * kAreas + k)] / 2.0);
      EXPECT_EQ(starts.front(), 0.0) << c;
      const std::vector<double> t = model->LensFactorTruth(c, dpi, 0, starts, pixels);
      ASSERT_EQ(t.size(), static_cast<size_t>(kAreas));
      for (double f : t) {
        truth.push_back(f);
        mean += f / (kAreas * cameras);
      }
    }
    // Each area's factor comes from the marks around it, which at 300 dpi
    // straddle the area's ends: it follows the area's truth within 150; a
    // camera's mean, over its sixteen areas, within 15, which a neutral record
    // (all 100000) misses on these lenses.
    for (int c = 0; c < cameras; ++c) {
      double measured = 0, expected = 0;
      for (int k = 0; k < kAreas; ++k) {
        const size_t i = static_cast<size_t>(c * kAreas + k);
        EXPECT_NEAR(factors[i], truth[i] / mean * 100000, 150) << "camera " << c << " area " << k;
        measured += factors[i] / static_cast<double>(kAreas);
        expected += truth[i] / mean * 100000 / kAreas;
      }
      EXPECT_NEAR(measured, expected, 15) << "camera " << c;
    }
    const auto [low, high] = std::minmax_element(truth.begin(), truth.end());
    EXPECT_GT((*high - *low) / mean * 100000, 40) << "the lenses differ from a neutral record";
  }

  // A camera's light pixels that see the sheet, first and last: its light
  // area, the first camera's from where its page starts (the sheet's edge),
  // the last camera's up to where its page ends.
  std::pair<int, int> TruthLightOnTheSheet(int camera, int dpi) const {
    const auto model = m_emulator->OpticalModel(0);
    const auto light = model->Layout(camera, dpi).light;
    std::pair<int, int> out{light.first, light.second - 1};
    const auto* sheet = model->Sheet().get();
    if (sheet->PaperLeft() < 0) {
      // A sheet wider than the scanner: the outer cameras see paper as far
      // as their light reaches it.
      if (camera == 0)
        while (out.first < out.second && model->SheetX(camera, out.first - light.first + 0.5, dpi) < sheet->PaperLeft())
          ++out.first;
      if (camera + 1 == model->Config().cameras)
        while (out.second > out.first &&
               model->SheetX(camera, out.second - light.first + 0.5, dpi) >= sheet->PaperRight())
          --out.second;
      return out;
    }
    if (camera == 0) out.first = model->PageStartStop(camera, dpi).first;
    if (camera + 1 == model->Config().cameras) out.second = model->PageStartStop(camera, dpi).second;
    return out;
  }
  // What the analysis trims from every camera end: the light pixels beyond
  // the scan width, shared by both ends of every camera (what the equal
  // share leaves comes off a pixel a camera end).
  int TruthEvenTrim(int dpi) const {
    const auto model = m_emulator->OpticalModel(0);
    const int cameras = model->Config().cameras;
    long long width = 0;
    for (int c = 0; c < cameras; ++c) {
      const auto [first, end] = TruthLightOnTheSheet(c, dpi);
      width += end - first + 1;  // both ends are light pixels
    }
    const long long excess = width - static_cast<long long>(dpi * model->WidthInch());
    return static_cast<int>(excess / (2 * cameras));
  }

  qlntest::LibraryTestRoot m_root;
  primetunetest::EmulatorStation m_station;
  plat::ManualClock& m_clock = m_station.clock;
  std::unique_ptr<qlnemu::CScannerEmulator>& m_emulator = m_station.emulator;
  std::unique_ptr<CFidelloWorkerSharedResource> m_shared;
  int& m_id = m_station.id;
  std::string m_bin;
  std::string m_program;
};

// On cis-current the run also takes the lens correction step (one run per
// preset).
TEST_P(CalibrateBasicRun, AfterTheBarCodeTheCalibrationSucceedsStoresToFlashAndReportsEveryUseMode) {
  const bool lens = WithLensCorrection(GetParam());
  ASSERT_NO_FATAL_FAILURE(Start(GetParam(), lens ? GiveLensCorrection : nullptr));
  WriteProgram(true);
  {
    CScanner before;
    ASSERT_EQ(before.OpenScanner(m_id, false), 0);
    ASSERT_EQ(before.EdgeAdjust().Set(3, -2, 5, 1), 0);
    before.CloseScanner(false);
  }
  const std::vector<QlnResult> errors = Run();
  ASSERT_EQ(errors, std::vector<QlnResult>{0});

  CScanner scanner;
  ASSERT_EQ(scanner.OpenScanner(m_id, false), 0);
  int edge[4] = {};
  ASSERT_EQ(scanner.EdgeAdjust().Get(edge[0], edge[1], edge[2], edge[3]), 0);
  EXPECT_EQ(std::vector<int>(edge, edge + 4), (std::vector<int>{3, -2, 5, 1})) << "edge adjust restored";
  // Every calculation on: the list the scanner holds is the one that
  // enabling them all gives.
  constexpr int kCalculationBuffer = 225;
  uint8_t left[2] = {};
  ASSERT_EQ(ScanFwd_ReadBuffer(scanner.GetHandle(), left, 1, kCalculationBuffer, 0, sizeof left), 0);
  ASSERT_EQ(scanner.EnableAllCalculations(true), 0);
  uint8_t all[2] = {};
  ASSERT_EQ(ScanFwd_ReadBuffer(scanner.GetHandle(), all, 1, kCalculationBuffer, 0, sizeof all), 0);
  EXPECT_EQ(std::vector<int>(left, left + 2), std::vector<int>(all, all + 2)) << "calculations enabled";
  char label[32] = {};
  ASSERT_EQ(scanner.ReadFlashLabel(label), 0);
  // "d/M-yyyy_HH:mm:ss"
  const std::string flash(label, strnlen(label, sizeof label));
  EXPECT_NE(flash.find('_'), std::string::npos) << flash;
  EXPECT_NE(flash.find('/'), std::string::npos) << flash;
  const int cameras = scanner.GetCameraCount();
  int firsts[8] = {};
  int lasts[8] = {};
  ASSERT_LE(cameras, 8);
  ASSERT_EQ(scanner.ReadCameraPixelRanges(firsts, lasts, cameras), 0);
  // A contact sensor's patch areas at its camera ends (buffer 151: white,
  // black and, with a second white patch, that one).
  const auto model = m_emulator->OpticalModel(0);
  const bool cis = model->Config().light != qlnemu::optics::LightKind::FixedLamp;
  CISPatchRecord patches[3][CCISStartStopCalibration::kCameras];
  if (cis) {
    const int rows = model->Config().secondWhite ? 3 : 2;
    std::vector<uint8_t> block(static_cast<size_t>(CCISStartStopCalibration::kPatchRecordBytes * rows * cameras));
    ASSERT_EQ(ScanFwd_ReadBuffer(scanner.GetHandle(), block.data(), 1, 151, 0, static_cast<int>(block.size())), 0);
    ASSERT_TRUE(CCISStartStopCalibration::ParsePatchBlock(block.data(), static_cast<int>(block.size()), cameras,
                                                          rows, patches));
  }
  scanner.CloseScanner(false);

  const std::string path = ResultFile();
  ASSERT_FALSE(path.empty());
  CIni result;
  result.Load(path);
  const std::string section = "CalibrateBasic";
  EXPECT_EQ(result.GetString(section, "UseModeCount", ""), "1");
  const int dpi = result.GetInt(section, "UseMode0    ", -1);
  EXPECT_GT(dpi, 0);
  EXPECT_EQ(result.GetInt(section, "CameraCount ", -1), cameras);
  EXPECT_EQ(result.GetString(section, "CameraFailed ", "<none>"), "");
  for (int c = 0; c < cameras; ++c) {
    const std::string stem = "Resolution" + std::to_string(dpi) + "_Camera" + std::to_string(c);
    const int start = result.GetInt(section, stem + "_Start", -1);
    const int stop = result.GetInt(section, stem + "_Stop_", -1);
    EXPECT_GE(start, 0) << c;
    EXPECT_GT(stop, start) << c;
    // The report holds the ranges the scanner keeps after the calibration.
    EXPECT_EQ(start, firsts[c]) << c;
    EXPECT_EQ(stop, lasts[c]) << c;
    // Without a black patch the ranges are the truth's page ranges (each
    // camera from where the one before it stops seeing the sheet) up to the
    // camera's sideways offset, which a plain white cannot show; the last
    // camera's end, found on the smoothed edge, up to two pixels early.
    const auto model = m_emulator->OpticalModel(0);
    const std::pair<int, int> page = model->PageStartStop(c, dpi);
    const double offset = 1 + std::ceil(std::fabs(model->XOffset(c)) * dpi);
    if (!model->Config().blackPatch) {
      // Where the cameras are not mechanically adjusted, a camera after the
      // first starts, and a camera before the last stops, where the truth's
      // page range plus its own sideways offset puts it, within a pixel
      // (the first starts and the last stops at the sheet's edge, which
      // their page ranges already hold). The scanner keeps a stop rounded
      // down to an even pixel: within a pixel is then between the even
      // stops a pixel either side of it. Placing the cameras against each
      // other is the stitching's work.
      EXPECT_NEAR(start, page.first + (c == 0 ? 0.0 : model->XOffset(c) * dpi), 1.0) << c;
      if (c + 1 < cameras) {
        const double truth = page.second + model->XOffset(c) * dpi;
        auto evenDown = [](double x) { return static_cast<int>(std::floor(x)) & ~1; };
        EXPECT_GE(stop, evenDown(truth - 1.0)) << c << " truth " << truth;
        EXPECT_LE(stop, evenDown(truth + 1.0)) << c << " truth " << truth;
      }
      EXPECT_NEAR(start, page.first, offset) << c;
      EXPECT_NEAR(stop, page.second, offset + (c + 1 == cameras ? 2 : 0)) << c;
    } else if (cis) {
      // With a black patch the analysis takes every camera's light pixels
      // that see the sheet (the first camera's from the sheet's edge, the
      // last one's up to it) and trims the width they have beyond the scan
      // width evenly from every camera's both ends.
      const auto [first, end] = TruthLightOnTheSheet(c, dpi);
      const int shift = TruthEvenTrim(dpi);
      EXPECT_NEAR(start, first + shift, c == 0 ? offset : 1) << c;
      EXPECT_NEAR(stop, end - shift, c + 1 == cameras ? offset : 1) << c;
    } else {
      // A lamp scanner's black patch shows every camera's page range, its
      // sideways offset included.
      EXPECT_NEAR(start, page.first, 1.0) << c;
      EXPECT_NEAR(stop, page.second, 1.0) << c;
    }
  }
  EXPECT_NE(result.GetString(section, "LightProfileBadWarningCount", ""), "");
  EXPECT_EQ(result.GetString(section, "LightProfileLevelAfterAnalogCalibration", ""), "NOT TESTED");
  // The patch values of a contact sensor's patches at its camera ends are
  // the truth's levels on the areas the scanner keeps, after the
  // calibration, within the noise of their mean; without a black patch the
  // black is that of the camera's first 40 pixels.
  if (cis) {
    const qlnemu::optics::SensorState state = m_emulator->OpticalState(0);
    for (int c = 0; c < cameras; ++c) {
      const CISPatchRecord& white = patches[0][c];
      const CISPatchRecord& black = patches[1][c];
      for (int ch = 0; ch < 4; ++ch) {
        const std::string suffix =
            std::to_string(dpi) + "_Cam_" + std::string(1, static_cast<char>('A' + c)) + "_" + "RGBM"[ch] + "    ";
        const std::pair<int, int> dark = model->Config().blackPatch ? std::pair<int, int>{black.start, black.end}
                                                                    : std::pair<int, int>{0, 40};
        for (const auto& [key, range] : {std::pair{"WhitePatchValueRight_" + suffix, std::pair{white.start, white.end}},
                                         std::pair{"BlackPatchValueRight_" + suffix, dark}}) {
          const std::string value = result.GetString(section, key, "");
          ASSERT_FALSE(value.empty()) << key;
          const double truth = model->MeanLevel(state, c, ch, dpi, range, 9.0);
          EXPECT_NEAR(std::stod(value), truth, 1.0) << key << value;
        }
      }
    }
  }
  if (lens)
    ExpectTheFactorsOfTheLenses();
}

INSTANTIATE_TEST_SUITE_P(Presets, CalibrateBasicRun, ::testing::Values("cis-current", "cis-level", "ccd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (ch == '-')
                               ch = '_';
                           return name;
                         });

class CalibrateBasicRunWithoutBarCode : public CalibrateBasicRun {};

TEST_F(CalibrateBasicRunWithoutBarCode, TheCalibrationNeedsTheBarCodeAndRunsNothing) {
  ASSERT_NO_FATAL_FAILURE(Start("cis-current"));
  WriteProgram(false);
  const size_t before = m_emulator->CommandLog().size();
  const std::vector<QlnResult> errors = Run();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), ToQlnResult(1060));
  (void)before;
  CScanner scanner;
  ASSERT_EQ(scanner.OpenScanner(m_id, false), 0);
  char label[32] = {};
  ASSERT_EQ(scanner.ReadFlashLabel(label), 0);
  EXPECT_EQ(std::string(label, strnlen(label, sizeof label)).find('_'), std::string::npos)
      << "nothing stored to flash";
  scanner.CloseScanner(false);
}

// The visual check gets the bar code task and the basic calibration task,
// not run, on the run's scanner with the calibration sheet's description,
// and the sheet's references.
TEST_F(CalibrateBasicRunWithoutBarCode, TheVisualCheckGetsBothTasksAndTheReferences) {
  ASSERT_NO_FATAL_FAILURE(Start("ccd"));
  m_program = m_root.sub("CheckVisually.ini");
  {
    std::ofstream program(m_program, std::ios::binary | std::ios::trunc);
    program << "[Setup]\r\nApplicationName=CheckVisuallyRun\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
               "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n"
            << "[Tasks]\r\nTaskReadBarCode=1\r\nTaskCheckVisually=1\r\n"
            << "[InitializeScanner]\r\nEstimatedTime=30\r\n"
            << "[ReadBarCode]\r\nSheet=none\r\nEstimatedTime=10\r\nAllowedSheets=4317K262\r\n"
            << "[CheckVisually]\r\nSheet=none\r\nEstimatedTime=10\r\n"
            << SheetDescription();
  }
  // The two tasks' settings come from the suite ini beside the host program.
  std::ofstream(m_bin + "Fidello.ini", std::ios::binary)
      << "[Setup]\r\nErrorFlow=Stop\r\n[ReadBarCode]\r\nSheet=none\r\nEstimatedTime=10\r\n[CalibrateBasic]\r\nSheet=none\r\nEstimatedTime=10\r\n";
  g_seen = {};
  const std::vector<QlnResult> errors = Run();
  EXPECT_EQ(errors, std::vector<QlnResult>{0});
  ASSERT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.barCodeSection, "ReadBarCode");
  EXPECT_EQ(g_seen.calibrateSection, "CalibrateBasic");
  EXPECT_TRUE(g_seen.calibrateIsTheTask);
  ASSERT_NE(g_seen.barCodeScanner, nullptr);
  EXPECT_EQ(g_seen.calibrateScanner, g_seen.barCodeScanner) << "both on the run's scanner";
  EXPECT_EQ(g_seen.handle, m_id);
  ASSERT_EQ(g_seen.white.size(), 3u);
  ASSERT_EQ(g_seen.black.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(g_seen.white[static_cast<size_t>(i)], m_shared->m_whiteRefRgb[i]) << i;
    EXPECT_DOUBLE_EQ(g_seen.black[static_cast<size_t>(i)], m_shared->m_blackRefRgb[i]) << i;
  }
  EXPECT_DOUBLE_EQ(g_seen.calibrateWhite, m_shared->m_whiteRefRgb[0]) << "the sheet's description";
  CIni result;
  result.Load(ResultFile());
  EXPECT_EQ(result.GetString("CalibrateBasic", "QlnResult    ", "<none>"), "<none>") << "not run";
}

// The cancel comes from the host while the calibration runs: a watcher asks
// for it as soon as the calibration writes the scanner's light currents.
TEST_F(CalibrateBasicRunWithoutBarCode, ACancelDuringTheCalibrationEndsItAsCancelledWithoutReport) {
  ASSERT_NO_FATAL_FAILURE(Start("cis-current"));
  WriteProgram(true);
  constexpr uint8_t kWriteBuffer = 0x3B;
  constexpr uint8_t kLightCurrentBuffer = 24;
  std::atomic<bool> done{false};
  std::atomic<bool> requested{false};
  m_emulator->ClearCommandLog();
  std::thread watcher([&] {
    while (!done) {
      for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog()) {
        if (e.opcode() == kWriteBuffer && e.cdb[2] == kLightCurrentBuffer) {
          CCancel::RequestCancel();
          requested = true;
          return;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  const std::vector<QlnResult> errors = Run();
  done = true;
  watcher.join();
  ASSERT_TRUE(requested) << "the calibration never wrote its light currents";
  (void)errors;
  EXPECT_TRUE(CCancel::m_bIsCancelled) << "the task ended as cancelled";
  const std::string path = ResultFile();
  CIni result;
  result.Load(path);
  EXPECT_EQ(result.GetString("ReadBarCode", "QlnResult    ", "<none>"), "0");
  EXPECT_EQ(result.GetString("CalibrateBasic", "UseModeCount", "<none>"), "<none>") << "no report";
  // "User cancelled." (120 of the test suite).
  EXPECT_EQ(result.GetString("CalibrateBasic", "QlnResult    ", "<none>"), "0x80370078");
  CScanner scanner;
  ASSERT_EQ(scanner.OpenScanner(m_id, false), 0);
  char label[32] = {};
  ASSERT_EQ(scanner.ReadFlashLabel(label), 0);
  EXPECT_EQ(std::string(label, strnlen(label, sizeof label)).find('_'), std::string::npos)
      << "nothing stored to flash";
  scanner.CloseScanner(false);
}

}  // namespace
}  // namespace qln::worker
