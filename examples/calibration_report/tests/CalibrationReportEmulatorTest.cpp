// The report end to end against the network scanner emulator's optical
// model: the page measured before a calibration misses its goals; the basic
// calibration (bar code and PC-aided basic calibration, stored to flash) run
// by the worker's runner; the page measured after it meets them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "calreport/CalibrationReport.h"
#include "emulator/optical_model.h"
#include "environment/PathHelpers.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"

namespace qln::calreport {
namespace {

namespace fs = std::filesystem;

constexpr char kPreset[] = "ccd";
constexpr std::uint64_t kSeed = 5;

class CalibrationReportRun : public qlntest::EmulatorStationTest {
 protected:
  void SetUp() override {
    CCancel::Reset();
    const std::string preset = m_preset;
    ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-CALREPORT", "CRP00042", [preset](qlnemu::ScannerSettings& s) {
      ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
      s.optics.seed = kSeed;
      s.status.warmUpSeconds = 0;
      s.status.warmRebootStates = {{10, 0, 2000}};
      s.status.coldRebootStates = {{7, 0, 4000}};
      s.optics.sheet = qlnemu::optics::SheetKind::Calibration;
    }));
    m_emulator->SetSheetInserted(0, true);
    ASSERT_NO_FATAL_FAILURE(HookLibrary("report.log"));
    m_id = NetworkScannerId(m_s);
    ASSERT_GE(m_id, 100);
    m_s.CloseScanner(false);
    fs::create_directories(m_root.sub("bin"));
    SetProgramFolderForTesting(m_root.sub("bin") + "/");
  }
  void TearDown() override {
    // The run's log and result file of a failing test, when asked for.
    if (HasFailure() && std::getenv("QLN_SHOW_RUN_LOG") != nullptr && fs::exists(m_root.sub("logs")))
      for (const auto& entry : fs::recursive_directory_iterator(m_root.sub("logs")))
        if (entry.is_regular_file() && (entry.path().extension() == ".log" || entry.path().extension() == ".ini")) {
          std::ifstream in(entry.path());
          std::cerr << "==== " << entry.path() << "\n" << in.rdbuf();
        }
    SetProgramFolderForTesting("");
    qlntest::EmulatorStationTest::TearDown();
    CCancel::Reset();
  }

  // The emulator's sheet switch, as an operator inserts a sheet.
  LoadSheet Loader() {
    return [this](const std::string& kind, std::string& error) {
      const auto sheet = qlnemu::optics::SheetKindByName(kind);
      if (!sheet) {
        error = "no sheet \"" + kind + "\"";
        return false;
      }
      loaded.push_back(kind);
      m_emulator->SetSheet(0, *sheet);
      m_emulator->SetSheetInserted(0, true);
      return true;
    };
  }

  Measurement Measure(const std::string& label, Picture& picture, bool it8) {
    MeasureOptions options;
    options.it8 = it8;
    options.scannerId = m_id;
    options.preset = m_preset;
    options.seed = kSeed;
    options.label = label;
    std::string error;
    if (it8)
      EXPECT_TRUE(It8ChartsOf(m_preset, kSeed, options.it8Charts, error)) << error;
    Measurement m;
    EXPECT_EQ(MeasureScanner(options, Loader(), m, picture, error), 0) << error;
    return m;
  }

  // The calibration program: the bar code, then the basic calibration
  // stored to flash. The white patch is described 1.5 inches short of its
  // end: the CIS line scans average the whole block of lines that holds
  // their 50th line, which must lie on it.
  std::vector<QlnResult> Calibrate() {
    const std::string program = m_root.sub("CalibrateBasic.ini");
    {
      std::ofstream out(program, std::ios::binary | std::ios::trunc);
      out << "[Setup]\r\nApplicationName=CalibrationReport\r\nStation=Calibration\r\nProductionLineNo=-1\r\n"
             "ErrorFlow=Stop\r\nSaveScansOnError=0\r\n[Tasks]\r\nTaskReadBarCode=1\r\nTaskCalibrateBasic=1\r\n"
             "[InitializeScanner]\r\nEstimatedTime=30\r\n"
             "[ReadBarCode]\r\nSheet=none\r\nEstimatedTime=10\r\nAllowedSheets=4317K262\r\n"
             "[CalibrateBasic]\r\nSheet=none\r\nEstimatedTime=10\r\nStoreToFlash=1\r\n";
      std::istringstream in(m_emulator->OpticalModel(0)->Sheet()->DescriptionSection());
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("WhitePatch=inch ", 0) == 0) {
          std::istringstream values(line.substr(16));
          double left = 0, width = 0, top = 0, height = 0;
          values >> left >> width >> top >> height;
          char text[160];
          std::snprintf(text, sizeof text, "WhitePatch=inch %.4f %.4f %.4f %.4f", left, width, top, height - 1.5);
          line = text;
        }
        out << line << "\r\n";
      }
    }
    auto shared = std::make_unique<qln::worker::CFidelloWorkerSharedResource>();
    qln::worker::InitializeSharedResource(shared.get());
    shared->m_scannerIndex = m_id;
    shared->m_releaseScanner = true;
    shared->m_broadcast = false;
    shared->m_setup.SetProgramFile(program);
    EXPECT_EQ(shared->m_setup.Read(), 0u);
    shared->m_setup.SetLogPath(m_root.sub("logs"));
    EXPECT_EQ(shared->LoadTaskList("Tasks"), 0u);
    return qln::worker::RunnerThreadMain(*shared);
  }

  std::string m_preset = kPreset;
  int m_id = 0;
  std::vector<std::string> loaded;
};

// The same run on the current-driven CIS scanner: its sensors start
// uncalibrated and the basic calibration also places the page ranges.
class CisCalibrationReportRun : public CalibrationReportRun {
 protected:
  CisCalibrationReportRun() { m_preset = "cis-current"; }
};

// The uncalibrated page misses the level and flatness goals in every
// camera; after the basic calibration every goal but the joins' is met: the
// levels, the flatness, the page ranges, and the IT8 accuracy of every
// camera; the joins the picture shows are the cameras' geometry.
// (The CCD preset: the cheapest calibration of the presets; the CIS scanner's
// run follows.)
TEST_F(CalibrationReportRun, BeforeTheCalibrationGoalsAreMissedAfterItTheyAreMet) {
  Truth truth;
  std::string error;
  Picture beforePicture, afterPicture;
  const Measurement before = Measure("before", beforePicture, false);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(TruthOf(kPreset, kSeed, before.rangeDpi, truth, error)) << error;
  // The calibration sheet for the levels, the check sheet's ruler for the joins.
  EXPECT_EQ(loaded, (std::vector<std::string>{"calibration", "check"}));
  const GoalCheck missed = CheckGoals(before, truth, Goals{});
  for (int c = 0; c < truth.cameras; ++c) {
    bool levels = false;
    for (const auto& miss : missed.misses)
      levels = levels || (miss.camera == c && miss.colour >= 0);
    EXPECT_TRUE(levels) << "camera " << c << "\n" << FormatTable(&before, nullptr, truth, Goals{});
  }

  m_emulator->SetSheet(0, qlnemu::optics::SheetKind::Calibration);
  ASSERT_EQ(Calibrate(), std::vector<QlnResult>{0});

  const Measurement after = Measure("after", afterPicture, true);
  ASSERT_FALSE(HasFailure());
  const std::string table = FormatTable(&before, &after, truth, Goals{});
  RecordProperty("table", table);
  if (std::getenv("QLN_SHOW_REPORT") != nullptr)
    std::cout << table;
  const Goals goals;
  ASSERT_TRUE(after.it8Measured) << after.note;
  // The basic calibration places no join (the stitching does): the joins
  // are the cameras' geometry, which the picture of the ruler shows (on
  // this preset's seed BC shows about a pixel and a half twice); every
  // other goal is met.
  const GoalCheck met = CheckGoals(after, truth, goals);
  for (const auto& miss : met.misses)
    EXPECT_EQ(miss.what.rfind("join ", 0), 0u) << miss.what << "\n" << table;
  ASSERT_EQ(after.joins.size(), static_cast<std::size_t>(truth.cameras - 1)) << after.note;
  for (int j = 0; j + 1 < truth.cameras; ++j) {
    EXPECT_NEAR(after.joins[static_cast<std::size_t>(j)], JoinTruthPixels(after, truth, j), 0.3) << j << "\n" << table;
    EXPECT_NEAR(before.joins[static_cast<std::size_t>(j)], JoinTruthPixels(before, truth, j), 0.3) << j << "\n" << table;
  }
  // The blacks as well, which the goals leave to the levels' table.
  for (int c = 0; c < truth.cameras; ++c)
    for (int k = 0; k < kColours; ++k) {
      const ChannelLevels* l = after.Level(c, k);
      ASSERT_NE(l, nullptr);
      EXPECT_NEAR(l->black, truth.blackTarget[static_cast<std::size_t>(k)], goals.whiteLevels) << c << " " << k;
    }

  // The two pictures of the same sheet side by side.
  const std::string png = m_root.sub("before-after.png");
  ASSERT_TRUE(WriteSideBySide(beforePicture, afterPicture, png, error)) << error;
  Picture back;
  ASSERT_TRUE(ReadPng(png, back, error)) << error;
  EXPECT_GT(back.width, beforePicture.width + afterPicture.width);
}

// After the basic calibration of the CIS scanner its levels, flatness and
// IT8 accuracy meet the goals in every camera, and the page ranges it wrote
// lie on the truth within what the start/stop rules themselves allow: a
// start is rounded up and a stop down to an even pixel (a join may leave up
// to two pixels out), and the last camera ends where its smoothed line falls
// to 70 % of the way from the light to the end white, a few pixels before
// the sheet's edge.
TEST_F(CisCalibrationReportRun, TheCalibrationMeetsTheLevelsAndPlacesThePagesOnTheTruth) {
  Truth truth;
  std::string error;
  Picture beforePicture, afterPicture;
  const Measurement before = Measure("before", beforePicture, false);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(TruthOf(m_preset, kSeed, before.rangeDpi, truth, error)) << error;
  EXPECT_FALSE(CheckGoals(before, truth, Goals{}).Met());

  m_emulator->SetSheet(0, qlnemu::optics::SheetKind::Calibration);
  ASSERT_EQ(Calibrate(), std::vector<QlnResult>{0});
  const Measurement after = Measure("after", afterPicture, true);
  ASSERT_FALSE(HasFailure());
  const std::string table = FormatTable(&before, &after, truth, Goals{});
  ASSERT_TRUE(after.it8Measured) << after.note;
  ASSERT_EQ(after.ranges.size(), truth.ranges.size()) << table;
  // Every miss is a position's: no level, flatness or IT8 goal is missed.
  for (const auto& miss : CheckGoals(after, truth, Goals{}).misses) {
    EXPECT_GE(miss.camera, 0) << miss.what << "\n" << table;
    EXPECT_LT(miss.colour, 0) << miss.what << "\n" << table;
  }
  const int last = truth.cameras - 1;
  for (int c = 0; c < truth.cameras; ++c) {
    SCOPED_TRACE("camera " + CameraName(c));
    const auto& r = after.ranges[static_cast<std::size_t>(c)];
    const auto& t = truth.ranges[static_cast<std::size_t>(c)];
    EXPECT_NEAR(r.start, t.first, 1) << table;
    EXPECT_NEAR(r.stop, t.second, c == last ? 4 : 1) << table;
    if (c < last)
      EXPECT_NEAR(StitchErrorPixels(after, truth, c), 0.0, 2.0) << table;
  }
}

// A sheet the operator cannot insert stops the measurement at that step,
// with the reason, and gives no measurement.
TEST_F(CalibrationReportRun, AWithheldSheetStopsTheMeasurementAndSaysWhy) {
  MeasureOptions options;
  options.scannerId = m_id;
  options.preset = kPreset;
  options.seed = kSeed;
  std::string error;
  Measurement m;
  m.label = "untouched";
  Picture picture;
  const LoadSheet refuse = [](const std::string&, std::string& why) {
    why = "no sheet";
    return false;
  };
  EXPECT_NE(MeasureScanner(options, refuse, m, picture, error), 0);
  EXPECT_EQ(error, "inserting the calibration sheet stopped: no sheet");
  EXPECT_EQ(m.label, "untouched");
  EXPECT_EQ(picture.width, 0);
}

}  // namespace
}  // namespace qln::calreport
