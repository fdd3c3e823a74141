// The delta E check from its pictures to its verdict: the optical model's IT8
// sheet (one chart in front of each of five cameras) rendered at 200 dpi, the
// cameras' colour responses applied by the model, read by the task from its
// input folder as a scan would have saved it. The profile that matches the
// model's colour law is written with lcms2 into the user's colour folder of
// a private root, the reference file from the model's truth into the
// program's IT8 folder; the scanner is the scripted stand-in library.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ScriptedScanner.h"
#include "checks/TaskCheckDeltaE.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "environment/PathHelpers.h"
#include "errors/ErrorTables.h"
#include "pictures/Picture.h"
#include "scanner/CScanner.h"
#include "qln_test_root.h"

namespace qln::worker {
namespace {

namespace optics = qlnemu::optics;

constexpr int kCameras = 5;
constexpr double kCameraInch = 6.0;
constexpr int kDpi = 200;
constexpr char kTemplate[] = "QLN-TEST-CIS";

int Code(int entry) { return static_cast<int>(ToQlnResult(entry)); }

// The model's colour law as a profile: linear RGB (255 = the white point)
// with the model's primaries, white D50.
void WriteMatchingProfile(const std::string& path) {
  const cmsCIEXYZ white{0.964295676, 1.0, 0.825104603};
  cmsCIExyY xyY[4];
  for (int k = 0; k < 3; ++k) {
    const optics::Lab lab = optics::RgbToLab({k == 0 ? 255.0 : 0.0, k == 1 ? 255.0 : 0.0, k == 2 ? 255.0 : 0.0}, 255);
    const cmsCIELab l{lab.L, lab.a, lab.b};
    cmsCIEXYZ xyz;
    cmsLab2XYZ(&white, &xyz, &l);
    cmsXYZ2xyY(&xyY[k], &xyz);
  }
  cmsXYZ2xyY(&xyY[3], &white);
  const cmsCIExyYTRIPLE primaries{xyY[0], xyY[1], xyY[2]};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE p = cmsCreateRGBProfile(&xyY[3], &primaries, curves);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
  cmsCloseProfile(p);
  cmsFreeToneCurve(linear);
}

class DeltaEChartTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One rendering for every test: the sheet and the five cameras' pictures.
    optics::SheetOptions o;
    o.cameraInch = kCameraInch;
    o.it8OffsetInch = 1.5;
    s_sheet = optics::CSheet::Make(optics::SheetKind::IT8Cameras, kCameras * kCameraInch, o);
    ASSERT_TRUE(optics::RenderSheetWindow(*s_sheet, 0, o.it8OffsetInch, kCameras * kCameraInch, 9.0, kDpi, s_rgb,
                                          s_width, s_lines));
  }
  static void TearDownTestSuite() {
    s_sheet.reset();
    s_rgb.clear();
  }

  void SetUp() override {
    ASSERT_TRUE(InstallFakeScanner(&m_scanner));
    for (int page : {0xC0, 0xC1, 0xC3})
      m_scanner.pages[page] = qlntest::MakePage(page, 255);
    auto& c0 = m_scanner.pages[0xC0];
    c0[3] = 213;
    std::memset(&c0[198], 0, 20);
    std::memcpy(&c0[198], kTemplate, std::strlen(kTemplate));
    m_scanner.pages[0xC1][124] = 0;
    // Two DPI modes, 100 and 200 dpi: 200 is mode 1, whose record keeps its
    // statistics.
    auto& c1 = m_scanner.pages[0xC1];
    c1[125] = 3;
    c1[19] = kCameras;  // the scanner has the pictures' cameras
    c1[135] = 0, c1[136] = 100, c1[137] = 0, c1[138] = 200;
    auto& c3 = m_scanner.pages[0xC3];
    for (int b = 0; b < 4; ++b)
      c3[8 + static_cast<size_t>(b)] = static_cast<uint8_t>(100 >> (8 * (3 - b)));
    m_s.AttachHandle(100);
    m_s.ClearInquiryPages();

    // A folder of this test's own: ctest runs the program's tests side by side.
    m_dir = std::filesystem::path(m_root.path());
    for (const char* d : {"root/user/icc", "prog/it8", "scans", "results"})
      std::filesystem::create_directories(m_dir / d);
    setenv("QLN_ROOT", (m_dir / "root").c_str(), 1);
    SetProgramFolderForTesting((m_dir / "prog").string() + "/");
    WriteMatchingProfile((m_dir / "root/user/icc" / (std::string(kTemplate) + ", DeviceRGB.icm")).string());
    WriteReference((m_dir / "prog/it8/R114.txt").string());
  }
  void TearDown() override {
    SetProgramFolderForTesting("");
    unsetenv("QLN_ROOT");
    m_s.ClearInquiryPages();
    InstallFakeScanner(nullptr);
  }

  // The reference file of the truth: the printed patches' L*a*b*.
  void WriteReference(const std::string& path) {
    const auto& chart = *s_sheet->IT8Charts().front();
    std::ofstream f(path, std::ios::binary);
    f << "IT8.7/2\r\nNUMBER_OF_SETS 288\r\nBEGIN_DATA\r\n";
    char line[160];
    for (int i = 0; i < kIt8Patches; ++i) {
      const optics::Rgb& r = chart.reflectance[static_cast<size_t>(i)];
      const optics::Lab lab = optics::RgbToLab({r.r * 255, r.g * 255, r.b * 255}, 255);
      std::snprintf(line, sizeof line, "%s 0.0 0.0 0.0 %.4f %.4f %.4f\r\n", It8PatchTag(i).c_str(), lab.L, lab.a,
                    lab.b);
      f << line;
    }
    f << "END_DATA\r\n";
  }

  // The whole IT8 picture of step `step` as the scan would have saved it,
  // every camera seeing the sheet through its colour response.
  void SavePicture(int step, const std::vector<optics::Lab>& shifts) {
    optics::OpticsConfig config;
    config.cameras = kCameras;
    config.colourShift = shifts;
    std::vector<uint8_t> rgb = s_rgb;
    const int cameraPixels = s_width / kCameras;
    for (int y = 0; y < s_lines; ++y)
      for (int x = 0; x < s_width; ++x) {
        const int c = std::min(x / cameraPixels, kCameras - 1);
        if (!optics::HasColourShift(config, c))
          continue;
        uint8_t* p = &rgb[(static_cast<size_t>(y) * s_width + x) * 3];
        const optics::Rgb seen = optics::CameraColourResponse(config, c, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
        p[0] = static_cast<uint8_t>(std::lround(seen.r * 255));
        p[1] = static_cast<uint8_t>(std::lround(seen.g * 255));
        p[2] = static_cast<uint8_t>(std::lround(seen.b * 255));
      }
    CPicture pic;
    ASSERT_TRUE(pic.CreateFilled(kDpi, s_width, s_lines, PIC_RGB, 0, 0, 0));
    std::memcpy(pic.m_Buffer, rgb.data(), rgb.size());
    for (int c = 0; c < kCameras; ++c)
      pic.SetCameraPixels(c, cameraPixels);
    const std::string name = "ST_" + std::to_string(kDpi) + "_ALL_IT8_STP" + std::to_string(step) + ".tif";
    ASSERT_EQ(pic.WriteTiff((m_dir / "scans" / name).c_str()), 0);
  }

  void Prepare(CTaskCheckDeltaE& task, int steps) {
    task.m_DpiList = {kDpi};
    task.m_iCameraCount = kCameras;
    task.m_iSteps = steps;
    task.m_strIt8Path = "./it8";
    task.m_strIt8Name = "R114.txt";
    task.m_strSection = "CheckDeltaE";
    task.SetLoadScansPath((m_dir / "scans").string());
    task.SetResultFolder((m_dir / "results").string());
  }

  static std::shared_ptr<const optics::CSheet> s_sheet;
  static std::vector<uint8_t> s_rgb;
  static int s_width, s_lines;
  qlntest::ScriptedScanner m_scanner;
  CScanner m_s;
  plat::testing::TempRoot m_root;
  std::filesystem::path m_dir;
};

std::shared_ptr<const optics::CSheet> DeltaEChartTest::s_sheet;
std::vector<uint8_t> DeltaEChartTest::s_rgb;
int DeltaEChartTest::s_width = 0;
int DeltaEChartTest::s_lines = 0;

TEST_F(DeltaEChartTest, ACameraWhoseResponseIsOffFailsWithItsPairsAndTheAdviceNamesIt) {
  SavePicture(0, {{}, {}, {10, 0, 0}});
  CTaskCheckDeltaE task(&m_s);
  Prepare(task, 1);
  task.m_bSaveLabValues = task.m_bSaveRgbValues = true;
  task.m_strSerialNumber = "QLN114";
  ASSERT_EQ(task.PreTask(), 0);
  EXPECT_EQ(task.DoTaskUnsafe(), Code(kErrDeltaELimits));
  // The value files: the header once, then every camera's patches in order.
  for (const char* name : {"200LabValues.txt", "RGB200Values.txt"}) {
    std::ifstream f(m_dir / "results" / name, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) {
      ASSERT_FALSE(line.empty()) << name;
      ASSERT_EQ(line.back(), '\r') << name;
      line.pop_back();
      lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 4u + 5u * kIt8Patches) << name;
    EXPECT_EQ(lines[0], "QLN114");
    EXPECT_EQ(lines[1], "It8 R114.txt - Icc " + task.m_strIccProfile);
    EXPECT_EQ(lines[3], "");
    for (int c = 0; c < kCameras; ++c) {
      const std::string cam = "Cam" + std::string(1, static_cast<char>('A' + c)) + "_";
      EXPECT_EQ(lines[4 + c * kIt8Patches].rfind(cam + "A1  ", 0), 0u) << name << " " << c;
      EXPECT_EQ(lines[4 + c * kIt8Patches + 21].rfind(cam + "A22 ", 0), 0u) << name << " " << c;
      EXPECT_EQ(lines[4 + c * kIt8Patches + 264].rfind(cam + "GS0  ", 0), 0u) << name << " " << c;
      EXPECT_EQ(lines[3 + (c + 1) * kIt8Patches].rfind(cam + "GS23 ", 0), 0u) << name << " " << c;
    }
  }
  const DeltaEResolutionRecord& r = task.m_Records[1];
  ASSERT_EQ(r.Accuracy.size(), 5u);
  ASSERT_EQ(r.Consistency.size(), 4u);
  EXPECT_TRUE(r.Repeatability.empty());
  for (int c = 0; c < kCameras; ++c) {
    RecordProperty("camera" + std::string(1, static_cast<char>('A' + c)) + "_average",
                   std::to_string(r.Accuracy[static_cast<size_t>(c)].dColourAverage));
    if (c == 2)
      EXPECT_GT(r.Accuracy[2].dColourAverage, task.m_Limits.AccuracyMean);
    else
      EXPECT_LT(r.Accuracy[static_cast<size_t>(c)].dColourAverage, 1.0) << static_cast<char>('A' + c);
  }
  EXPECT_EQ(task.m_strHelpText, "Please change CIS C");
  CTaskCheckDeltaE expected(&m_s);
  expected.SetHelpMaskCameraSectionFailed(2, 1);
  expected.SetHelpMaskStitchAreaFailed(1);
  expected.SetHelpMaskStitchAreaFailed(2);
  EXPECT_EQ(task.GetHelpMask(), expected.GetHelpMask());
  // Statistics of the mode's record only.
  EXPECT_TRUE(task.m_Records[0].Accuracy.empty());
}

TEST_F(DeltaEChartTest, TwoStepsOfTheSameSheetRepeatWithinTheirLimits) {
  SavePicture(0, {});
  SavePicture(1, {});
  CTaskCheckDeltaE task(&m_s);
  Prepare(task, 2);
  ASSERT_EQ(task.PreTask(), 0);
  EXPECT_EQ(task.DoTaskUnsafe(), 0);
  const DeltaEResolutionRecord& r = task.m_Records[1];
  ASSERT_EQ(r.Repeatability.size(), 5u);
  for (const DeltaEStatistics& s : r.Repeatability)
    EXPECT_LE(s.dColourMax, task.m_Limits.RepeatMax);
  EXPECT_TRUE(task.m_strHelpText.empty());
  EXPECT_EQ(task.GetHelpMask(), 0u);
}

TEST_F(DeltaEChartTest, AChartThatIsNotFoundSavesItsPictureAndGives869) {
  // A blank sheet: no chart in any camera.
  CPicture blank;
  ASSERT_TRUE(blank.CreateFilled(kDpi, s_width, s_lines, PIC_RGB, 235, 235, 235));
  for (int c = 0; c < kCameras; ++c)
    blank.SetCameraPixels(c, s_width / kCameras);
  ASSERT_EQ(blank.WriteTiff((m_dir / "scans/ST_200_ALL_IT8_STP0.tif").c_str()), 0);
  CTaskCheckDeltaE task(&m_s);
  Prepare(task, 1);
  ASSERT_EQ(task.PreTask(), 0);
  EXPECT_EQ(task.DoTaskUnsafe(), Code(kErrDeltaESeeLog));
  EXPECT_TRUE(std::filesystem::exists(m_dir / "results/IT8_FAIL_CAMA.tif"));
}

TEST_F(DeltaEChartTest, AnIt8NameWithAPathOpensNothing) {
  SavePicture(0, {});
  for (const char* name : {"../it8/R114.txt", "/etc/passwd", "..", ".", "R1\n14", ""}) {
    CTaskCheckDeltaE task(&m_s);
    Prepare(task, 1);
    task.m_strIt8Name = name;
    ASSERT_EQ(task.PreTask(), 0);
    EXPECT_EQ(task.DoTaskUnsafe(), Code(kErrDeltaEIt8NotInstalled)) << name;
    EXPECT_TRUE(task.m_Records[1].Accuracy.empty()) << name;
  }
}

}  // namespace
}  // namespace qln::worker
