// The oscilloscope stitch and alignment task through its launcher and the
// worker's runner against the emulator's stitching and adjustment chart on a
// K-plate station of family 28 (five cameras, 600 dpi, three resolution
// modes): the cameras' tilts measured on the CM pattern, the cameras measured
// on the adjustment area (the task's "SkipCameraAlignment": no motor moves;
// the motor runs are the optical stitch adjustment's own end-to-end tests),
// the stitch values stored in every mode, the flash store, and the task's
// result lines, log entry and files.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ProgramRunFixture.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "emulator/kplate_preset.h"
#include "pictures/Picture.h"
#include "platform/notify.h"

namespace qln::worker {
namespace {

namespace fs = std::filesystem;
using testing::RunOutcome;

constexpr int kDpi = 600;
const std::vector<double> kHeightsMm{0.02, -0.01, 0.03, 0.01, -0.02};
const std::vector<double> kTiltsPx{1.2, -1.5, 0.5, 1.0, 1.2};

double HeightPx(int camera) { return kHeightsMm[static_cast<std::size_t>(camera)] * kDpi / 25.4; }

class OscilloscopeStitchAndAlignmentRunTest : public testing::ProgramRunTest {
 protected:
  OscilloscopeStitchAndAlignmentRunTest() : ProgramRunTest("OsaRun") {}
  void Configure(qlnemu::ScannerSettings& s) override {
    ASSERT_TRUE(qlnemu::ApplyKPlatePreset("kplate-28", s));
    s.kplates.osaSheet = true;
    s.kplates.osaHeightsMm = kHeightsMm;
    s.kplates.osaStitchErrors = std::vector<double>(kHeightsMm.size() - 1, 0.0);
    s.kplates.cmChart = true;
    s.kplates.cmTiltPx = kTiltsPx;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramRunTest::SetUp());
    m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
    // The K-plate ranges as the station's K-plate step leaves them.
    auto model = m_emulator->KPlateModel(0);
    ASSERT_NE(model, nullptr);
    m_cameras = model->Config().cameras;
    const auto left = model->Side(0, kDpi), right = model->Side(1, kDpi);
    const int off = (m_cameras - 1) * model->Camera(0, kDpi).pixels;
    ASSERT_EQ(m_s.WriteDpiMode(kDpi), 0);
    ASSERT_EQ(m_s.WriteStartStop(false, left.areaStart, left.areaStop), 0);
    ASSERT_EQ(m_s.WriteStartStop(true, right.areaStart - off, right.areaStop - off), 0);
    // The operator has put the chart in.
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    COscilloscopeStitchAndAlignment::ResetProcessCounters();
  }
  void TearDown() override {
    if (m_previousHandler)
      plat::SetNotifyHandler(m_previousHandler);
    COscilloscopeStitchAndAlignment::ResetProcessCounters();
    ProgramRunTest::TearDown();
  }
  // The value of a result line of a section; "<none>" without one.
  static std::string Value(const std::string& section, const std::string& key) {
    std::size_t at = section.find("\r\n" + key + " ");
    if (at == std::string::npos)
      return "<none>";
    at = section.find("= ", at) + 2;
    return section.substr(at, section.find("\r\n", at) - at);
  }
  static double Number(const std::string& section, const std::string& key) {
    const std::string v = Value(section, key);
    EXPECT_NE(v, "<none>") << key;
    return std::strtod(v.c_str(), nullptr);
  }
  // The file below the run's log folder named `name`; empty when none.
  std::string FileBelowLog(const std::string& name) const {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(m_root.sub("Log"), ec))
      if (e.path().filename() == name)
        return e.path().string();
    return {};
  }
  std::string RunLog() const {
    TheLog().Flush();
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(m_root.sub("Log"), ec))
      if (e.path().extension() == ".log")
        return testing::ReadFile(e.path().string());
    return {};
  }
  int StitchWrites() const {
    int n = 0;
    for (const auto& e : m_emulator->CommandLog())
      n += e.kind == qlnemu::LogKind::Command && e.opcode() == kWriteBuffer && e.cdb[2] == 1 && e.status == 0;
    return n;
  }

  int m_cameras = 0;
  plat::NotifyHandler m_previousHandler = nullptr;
};

TEST_F(OscilloscopeStitchAndAlignmentRunTest, TheLauncherRunsTheMeasurementAndWritesItsLinesAndFiles) {
  const int before = StitchWrites();
  const RunOutcome outcome =
      RunProgram("TaskOscilloscopeStitchAndAlignment=1\n",
                 "[OscilloscopeStitchAndAlignment]\nSheet=none\nSaveScans=1\nStoreToFlash=1\nWWWLimitOffset=5\n"
                 "LogLevel=2\nNumberOfRetriesOnError=2\nSkipCameraAlignment=1\n");
  ASSERT_EQ(outcome.errors, (std::vector<QlnResult>{0})) << outcome.resultIni;
  // The measured stitch values and then the diagonal ones, every mode.
  EXPECT_EQ(StitchWrites() - before, 6);

  const std::string section = Section(outcome.resultIni, "OscilloscopeStitchAndAlignment");
  ASSERT_FALSE(section.empty()) << outcome.resultIni;
  EXPECT_EQ(Value(section, "DPI"), "600") << section;
  // Camera A's K-plate distance is its height, every other camera's the
  // difference to the camera before it; nothing moved, so the cameras'
  // displacements before and after are their heights.
  for (int c = 0; c < m_cameras; ++c) {
    const std::string letter(1, static_cast<char>('A' + c));
    EXPECT_NEAR(Number(section, "Camera_Line_Tilt_" + letter + "_(pixels/camera)"),
                kTiltsPx[static_cast<std::size_t>(c)], 0.3)
        << letter;
    EXPECT_NEAR(Number(section, "Camera_K-plate_dist_Camera_" + letter + "_(pixels)"),
                c == 0 ? HeightPx(0) : HeightPx(c) - HeightPx(c - 1), 0.1)
        << letter;
    EXPECT_NEAR(Number(section, "Camera_Alignment_Pre_" + letter + "_(pixels)"), HeightPx(c), 0.1) << letter;
    EXPECT_NEAR(Number(section, "Camera_Alignment_Post_" + letter + "_(pixels)"), HeightPx(c), 0.1) << letter;
    const double left = Number(section, "Camera_Line_Center_left_" + letter + "_(pixels)");
    const double right = Number(section, "Camera_Line_Center_right_" + letter + "_(pixels)");
    EXPECT_GT(left, 0) << letter;
    EXPECT_GT(right, 0) << letter;
  }
  for (int j = 0; j + 1 < m_cameras; ++j) {
    const std::string pair{static_cast<char>('A' + j), static_cast<char>('B' + j)};
    EXPECT_NE(Value(section, "Stitching_Cameras_" + pair + "_(pixels)"), "<none>") << pair;
    for (int dpi : {300, 600, 1200})
      EXPECT_NE(Value(section, "StitchValues_" + std::to_string(dpi) + "DPI_Cameras_" + pair + "_pixels"), "<none>")
          << pair << " " << dpi;
  }
  EXPECT_EQ(Value(section, "Camera_Line_Tilt_F_(pixels/camera)"), "<none>");
  EXPECT_LT(Number(section, "HorizontalLineAlignmentVariation_mm"), 1.0);
  EXPECT_EQ(Value(section, "HorizontalLineAlignmentVariationLimit_mm"), "5.00");

  // The pictures and the continuous scan's data file in the task's result
  // folder, readable.
  const std::string cm = FileBelowLog("_OSA_CM.tif");
  ASSERT_FALSE(cm.empty());
  const std::string folder = fs::path(cm).parent_path().string() + "/";
  EXPECT_NE(folder.find("OscilloscopeStitchAndAlignment"), std::string::npos) << folder;
  for (const char* f : {"_OSA_CM.tif", "OSA_cm_PreOSA.tif", "OSA_cm_Stitch.tif", "OSA_cm.tif"}) {
    CPicture back;
    EXPECT_EQ(back.ReadTiff((folder + f).c_str()), 0u) << f;
    EXPECT_GT(back.m_iHeight, 0) << f;
  }
  EXPECT_NE(testing::ReadFile(folder + "OSA_Adder.con").substr(0, 200).find("[Oscilloscope]"), std::string::npos);
  for (const auto& m : m_emulator->GetStationState(0).cameraMotors)
    EXPECT_EQ(m.running, 0);

  // The camera values' log entry, and the flash store after the good run.
  const std::string log = RunLog();
  EXPECT_NE(log.find("OscilloscopeStitchAndAlignment::LogValues. CameraDisplacement Stop\tDPI 600\t"),
            std::string::npos);
  EXPECT_NE(log.find("CTaskBase::StoreToFlash"), std::string::npos);
  // The log level reached the stitch-and-align object: its detailed lines.
  EXPECT_NE(log.find("DetectKPlates m_dKPlateDiff[0] "), std::string::npos);
}

}  // namespace
}  // namespace qln::worker
