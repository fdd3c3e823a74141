// The gray matching and colour calibration tasks through the worker's runner
// against the network scanner emulator's optical model, a CIS colour scanner
// of three DPI modes. Gray: cameras whose page levels differ at their ends,
// the calibration sheet with its gray bars and the chart's reference file;
// the check fails with the borders' differences, the calibration writes each
// camera's gray tone match table, and the check passes afterwards. Colour:
// the IT8 chart whose channels see each other's colours; the calibration
// writes the matrices, the verification measures them and leaves them.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "IT8ReferenceFile.h"
#include "ProgramRunFixture.h"
#include "emulator/it8_chart.h"
#include "measure/ColorCalibration.h"
#include "emulator/optics_preset.h"
#include "environment/PathHelpers.h"

namespace qln::worker {
namespace {

using testing::RunOutcome;

// The page level factor at each camera's start end and end end: the borders
// AB, BC and CD differ by 11, 7 and -5 % of the level.
constexpr int kCameras = 4;
const std::vector<std::pair<double, double>> kEndGains = {{1.0, 1.06}, {0.95, 1.04}, {0.97, 1.0}, {1.05, 1.0}};
constexpr int kLevels = 7;
constexpr double kReferenceWhite = 230.0;

// The chart's reference file: the L*a*b* the calibration's conversion reads
// back as the chart's reflectances at kReferenceWhite.
std::string ChartReference(const qlnemu::optics::IT8ChartLayout& layout) {
  return it8reference::ReferenceText(layout, kReferenceWhite, [](int, const double rgb[3], double lab[3]) {
    it8reference::LabReadBackAs(rgb, lab, 255.0);
  });
}
constexpr double kLimit = 2.5;

std::string Levels(const char* count, const char* key, double value) {
  std::string text = std::string(count) + "=7\n";
  for (int n = 0; n < kLevels; ++n)
    text += std::string(key) + std::to_string(n) + "=" + std::to_string(value) + "\n";
  return text;
}

// The numbers of a "mod%d_lvl%d" line: per camera and colour In and Out.
std::vector<double> Numbers(const std::string& section, const std::string& key) {
  const std::size_t at = section.find("\r\n" + key + " ");
  std::vector<double> values;
  if (at == std::string::npos)
    return values;
  const std::size_t eq = section.find('=', at);
  const std::size_t end = section.find("\r\n", eq);
  std::string text = section.substr(eq + 1, end - eq - 1);
  for (char& c : text)
    if (c == ',')
      c = ' ';
  std::istringstream in(text);
  for (double v; in >> v;)
    values.push_back(v);
  return values;
}

// The value of a "key = value" line of a section; empty when none.
std::string Value(const std::string& section, const std::string& key) {
  const std::size_t at = section.find("\r\n" + key + " ");
  if (at == std::string::npos)
    return {};
  const std::size_t eq = section.find("= ", at);
  return section.substr(eq + 2, section.find("\r\n", eq) - eq - 2);
}

class GrayEndToEnd : public testing::ProgramRunTest {
 protected:
  GrayEndToEnd() : ProgramRunTest("GrayEndToEnd") {}
  void Configure(qlnemu::ScannerSettings& s) override {
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
    s.optics.sheet = qlnemu::optics::SheetKind::Calibration;
    s.optics.endGain = kEndGains;
  }
  void SetUp() override {
    ProgramRunTest::SetUp();
    if (HasFatalFailure())
      return;
    // A buffer-235 read names no item: the task takes its window distance of 1/6 inch.
    auto faults = m_emulator->GetFaults(0);
    faults.refuseItemReads = true;
    m_emulator->SetFaults(0, faults);
    m_bin = m_root.sub("bin") + "/";
    std::filesystem::create_directories(m_bin + "IT8");
    // The gray task reads the chart's gray scale ends ("GS0" and "GS23").
    const auto chart = qlnemu::optics::CSheet::MakeIT8Chart(32.0, {});
    testing::WriteFile(m_bin + "IT8/" + m_emulator->OpticalModel(0)->Sheet()->Label().it8Name,
                       ChartReference(*chart->IT8Layout()));
    SetProgramFolderForTesting(m_bin);
  }
  void TearDown() override {
    SetProgramFolderForTesting("");
    ProgramRunTest::TearDown();
  }
  std::string Sections(const std::string& own) const {
    return "[ReadBarCode]\nSheet=none\nAllowedSheets=4317K262\n" + own +
           m_emulator->OpticalModel(0)->Sheet()->DescriptionSection();
  }
  // 200 dpi: the band of a border is the DPI mode's resolution in pixels,
  // 6 inches of the 1200 dpi mode, which fits between the scanner's edges.
  static std::string Check() {
    return "[CheckGray7Bars]\nSheet=none\nDPI=200\nUseLiveGrayMatching=0\n" + Levels("LimitGrayCount", "LimitGray", kLimit);
  }
  // A run ends by closing the scanner it took over; the next one takes it
  // from the fixture's wrapper again.
  void TakeTheScannerBack() {
    const int id = NetworkScannerId(m_s);
    ASSERT_GE(id, 100);
    ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    ASSERT_EQ(m_s.ReserveScanner(true), 0);
  }
  std::string m_bin;
};

TEST_F(GrayEndToEnd, TheCheckFailsWithTheBordersDifferencesUntilTheCalibrationMatchesThem) {
  const RunOutcome before = RunProgram("TaskReadBarCode=1\nTaskCheckGray7Bars=1\n", Sections(Check()));
  EXPECT_EQ(before.errors, (std::vector<QlnResult>{ToQlnResult(843)})) << before.resultIni;
  const std::string failed = Section(before.resultIni, "CheckGray7Bars");

  ASSERT_NO_FATAL_FAILURE(TakeTheScannerBack());
  const RunOutcome after =
      RunProgram("TaskReadBarCode=1\nTaskCalibrateGray=1\nTaskCheckGray7Bars=1\n",
                 Sections("[CalibrateGray]\nSheet=none\nDPI=200\n" + Levels("LightFactorCount", "LightFactor", 1.0) +
                          Check()));
  EXPECT_EQ(after.errors, (std::vector<QlnResult>{0})) << after.resultIni;
  const std::string calibration = Section(after.resultIni, "CalibrateGray");
  const std::string passed = Section(after.resultIni, "CheckGray7Bars");
  EXPECT_EQ(Value(passed, "FailCount"), "0") << passed;

  for (const int mode : {0, 1, 2}) {
    const int dpi = mode == 0 ? 300 : mode == 1 ? 600 : 1200;
    for (int level = 1; level <= kLevels; ++level) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " level " + std::to_string(level));
      const std::vector<double> v = Numbers(calibration, "mod" + std::to_string(mode) + "_lvl" + std::to_string(level));
      ASSERT_EQ(v.size(), kCameras * 4u * 2u) << calibration;
      auto in = [&](int camera, int colour) { return v[static_cast<std::size_t>(8 * camera + 2 * colour)]; };
      auto out = [&](int camera, int colour) { return v[static_cast<std::size_t>(8 * camera + 2 * colour + 1)]; };
      // Camera j's gray Out over its In is camera j - 1's end factor over
      // its own start factor, within what the uncalibrated sensor's own
      // differences between cameras add (the colours carry their LEDs' too).
      for (int camera = 1; camera < kCameras; ++camera) {
        const double want = kEndGains[static_cast<std::size_t>(camera - 1)].second /
                            kEndGains[static_cast<std::size_t>(camera)].first;
        EXPECT_NEAR(out(camera, 3) / in(camera, 3), want, 0.03) << camera;
      }
      // The failed check's largest difference is border AB's, the colour
      // distance of its two sides; after the calibration all borders pass.
      double squares = 0;
      for (int colour = 0; colour < 3; ++colour)
        squares += std::pow((out(1, colour) - in(1, colour)) / 256.0, 2);
      const std::string key = "UseMode" + std::to_string(dpi) + "_MaxGray" + std::to_string(level - 1);
      const std::string reported = Value(failed, key);
      ASSERT_FALSE(reported.empty()) << failed;
      EXPECT_NEAR(std::stod(reported), std::sqrt(squares), 0.5) << reported;
      EXPECT_NE(reported.find("Failed"), std::string::npos) << reported;
      const std::string now = Value(passed, key);
      ASSERT_FALSE(now.empty()) << passed;
      EXPECT_LT(std::stod(now), std::stod(reported) / 5) << now;
      EXPECT_NE(now.find("\t(<=2.5) OK"), std::string::npos) << now;
    }
  }
}

// 10 % of each of the other two colours in every channel.
constexpr double kMix = 0.1;

class ColourEndToEnd : public testing::ProgramRunTest {
 protected:
  ColourEndToEnd() : ProgramRunTest("ColourEndToEnd") {}
  void Configure(qlnemu::ScannerSettings& s) override {
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
    s.optics.sheet = qlnemu::optics::SheetKind::IT8Chart;
    s.optics.noise = false;
    s.optics.factoryProfiles = true;
    s.inquiryBytes.push_back({0xC1, 124, {0x01}});  // the CIS flag
    auto placement = qlnemu::optics::IT8PlacementInWindow(0.3, 1.0, 8.4, 7.0, false, 4);
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t k = 0; k < 3; ++k)
        placement.crossTalk[i][k] = i == k ? 1.0 - 2 * kMix : kMix;
    s.optics.it8 = std::make_shared<qlnemu::optics::IT8ChartPlacement>(placement);
    s.optics.gain16 = true;
  }
  void SetUp() override {
    ProgramRunTest::SetUp();
    if (HasFatalFailure())
      return;
    m_bin = m_root.sub("bin") + "/";
    std::filesystem::create_directories(m_bin + "IT8");
    // Without a sheet that names one the chart's reference is "R000000.IT8".
    testing::WriteFile(m_bin + "IT8/R000000.IT8", ChartReference(*m_emulator->OpticalModel(0)->Sheet()->IT8Layout()));
    SetProgramFolderForTesting(m_bin);
  }
  void TearDown() override {
    SetProgramFolderForTesting("");
    ProgramRunTest::TearDown();
  }
  std::string m_bin;
};

TEST_F(ColourEndToEnd, TheCalibrationWritesTheMatricesAndTheVerificationMeasuresAndKeepsThem) {
  const RunOutcome outcome = RunProgram("TaskCalibrationColor=1\nTaskVerifyColor=1\n",
                                        "[CalibrationColor]\nSheet=none\nDPI=300\n[VerifyColor]\nSheet=none\nDPI=300\n");
  EXPECT_EQ(outcome.errors, (std::vector<QlnResult>{0})) << outcome.resultIni;
  const std::string calibration = Section(outcome.resultIni, "CalibrationColor");
  const std::string verification = Section(outcome.resultIni, "VerifyColor");
  for (const int dpi : {300, 600, 1200}) {
    SCOPED_TRACE(dpi);
    const std::string mode = "CSC_" + std::to_string(dpi) + "DPI_";
    for (int row = 1; row <= 3; ++row)
      for (int column = 1; column <= 3; ++column) {
        const std::string key = mode + "R" + std::to_string(row) + "C" + std::to_string(column);
        const std::string calibrated = Value(calibration, key);
        ASSERT_FALSE(calibrated.empty()) << calibration;
        // The inverse of the mix (0.7 I + 0.1 J): 1.2857 on the diagonal,
        // -0.1429 beside it, in the mode scanned at its own resolution. The
        // higher modes are scanned at 300 dpi too (the highest resolution
        // the settings let the calibration take), in a window without light
        // profiles of its own: the same signs, the diagonal above 1.
        const double value = std::stod(calibrated);
        if (dpi == 300)
          EXPECT_NEAR(value, row == column ? 0.9 / 0.7 : -0.1 / 0.7, 0.04) << key;
        else if (row == column)
          EXPECT_GT(value, 1.0) << key;
        else
          EXPECT_LT(value, 0.0) << key;
        EXPECT_EQ(Value(verification, key), calibrated) << key;
      }
    EXPECT_TRUE(Value(calibration, mode + "ALE").empty()) << calibration;
    const std::string ale = Value(verification, mode + "ALE");
    ASSERT_FALSE(ale.empty()) << verification;
    EXPECT_LT(std::stod(ale), CSW2_ColorCalibration::kMaxALE) << ale;
    EXPECT_NE(ale.find("\t(<20.0) OK"), std::string::npos) << ale;
  }
}

}  // namespace
}  // namespace qln::worker
