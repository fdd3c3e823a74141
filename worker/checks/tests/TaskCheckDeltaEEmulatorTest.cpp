// The delta E check end to end against the network scanner emulator: a
// five-camera CIS scanner (DPI modes 300, 600 and 1200) with the optical
// model's IT8 sheet, camera C's colour response shifted by 10 in L*. The
// profile of the model's colour law (the factory-calibrated scan shows 230 x
// the reflectance) is written with lcms2 into the user's colour folder of the
// station's private root, the reference file from the model's truth.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "EmulatorTaskFixture.h"
#include "platform/folders.h"
#include "checks/TaskCheckDeltaE.h"
#include "emulator/camera_optics_options.h"
#include "settings/TaskSettingsImageChecks.h"
#include "emulator/it8_chart.h"
#include "emulator/light_profiles.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"

namespace qln::worker {
namespace {

namespace optics = qlnemu::optics;

constexpr char kTemplate[] = "QLN-EMU-CIS";
// The scanner's colour law as the model's truth gives it: per channel the
// level of reflectance 0 and of reflectance 1.
struct ChannelLaw {
  double dark[3];
  double white[3];
};

void WriteProfile(const std::string& path, const ChannelLaw& law) {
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
  // Reflectance = (a X + b)^g with g 1, X the level / 255.
  cmsToneCurve* curves[3];
  for (int k = 0; k < 3; ++k) {
    const double span = law.white[k] - law.dark[k];
    const double params[3] = {1.0, 255.0 / span, -law.dark[k] / span};
    curves[k] = cmsBuildParametricToneCurve(nullptr, 2, params);
  }
  cmsHPROFILE p = cmsCreateRGBProfile(&xyY[3], &primaries, curves);
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
  cmsCloseProfile(p);
  for (cmsToneCurve* c : curves)
    cmsFreeToneCurve(c);
}

class DeltaEEmulatorTest : public testing::EmulatorTaskTest {
 protected:
  void Configure(qlnemu::ScannerSettings& s) override {
    s.optics.cameras = 5;  // before the preset, which takes its width from it
    ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
    s.optics.sheet = optics::SheetKind::IT8Cameras;
    s.optics.factoryProfiles = true;
    // Camera C's colour response set off as a host starts the emulator.
    std::string error;
    ASSERT_TRUE(qlnemu::ApplyCameraOpticsOption("--optics-camera-shift", "C:10,0,0", s, error)) << error;
    s.inquiryBytes.push_back({0xC1, 124, {0x01}});  // the CIS flag
    std::vector<uint8_t> name(20, 0);
    std::memcpy(name.data(), kTemplate, std::strlen(kTemplate));
    s.inquiryBytes.push_back({0xC0, 3, {213}});
    s.inquiryBytes.push_back({0xC0, 198, name});
  }
  void SetUp() override {
    testing::EmulatorTaskTest::SetUp();
    if (HasFatalFailure())
      return;
    m_s.m_bUse_CIS_LightOff = false;
    ASSERT_EQ(m_s.LoadPaper(false), 0);
    auto model = m_emulator->OpticalModel(0);
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->Sheet()->IT8Charts().size(), 5u);
    const auto icc = std::filesystem::path(plat::UserAppDataFolder()) / "icc";
    std::filesystem::create_directories(icc);
    // The cameras' lights balanced as the station's light calibration leaves
    // them: every camera's every colour drive gives the same white level.
    optics::SensorState state = m_emulator->OpticalState(0);
    // The factory light profiles of the 600 dpi mode (taken in the state the
    // scanner starts with) correct the page of every scan the mode covers:
    // without a white reference from the host their 8-bit levels leave the
    // gain alone, their offsets take each pixel's dark level off.
    optics::PerPixel offsets, whites;
    optics::TruthLevels(*model, state, 600, offsets, whites);
    std::vector<uint8_t> drives(48, 0);
    for (int c = 0; c < 5; ++c)
      for (int k = 0; k < 3; ++k) {
        const double d = model->DriveForLevel(state, c, k, 600, 200.0);
        ASSERT_GT(d, 0) << c << " " << k;
        const int drive = std::clamp(static_cast<int>(std::lround(d)), 0, 255);
        drives[static_cast<size_t>(6 * c + 2 * k)] = static_cast<uint8_t>(drive >> 8);
        drives[static_cast<size_t>(6 * c + 2 * k + 1)] = static_cast<uint8_t>(drive);
      }
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), drives.data(), 1, 28, 0, 48), 0);
    state = m_emulator->OpticalState(0);
    // The law of camera A in the middle of its light pixels, at the mode's
    // resolution, in the state the scanner scans with, through the mode's
    // light profile correction.
    const int pixel = model->Layout(0, 600).light.first + 1000;
    ChannelLaw law{};
    for (int k = 0; k < 3; ++k) {
      const double o = offsets[0][static_cast<size_t>(k)][static_cast<size_t>(pixel)];
      auto corrected = [&](double level) { return std::clamp(level, 0.0, 255.0) - o; };
      law.dark[k] = corrected(model->LevelOnReflectance(state, 0, k, pixel, 600, {0, 0, 0}));
      law.white[k] = corrected(model->LevelOnReflectance(state, 0, k, pixel, 600, {1, 1, 1}));
    }
    WriteProfile((icc / (std::string(kTemplate) + ", DeviceRGB.icm")).string(), law);
    std::filesystem::create_directories(m_root.sub("prog/it8"));
    SetProgramFolderForTesting(m_root.sub("prog/"));
    // The reference file under the name of the task's setting and under the
    // name the sheet's label carries.
    std::ofstream f(m_root.sub("prog/it8/R114.txt"), std::ios::binary);
    f << "IT8.7/2\r\nNUMBER_OF_SETS 288\r\nBEGIN_DATA\r\n";
    const auto& chart = *model->Sheet()->IT8Charts().front();
    char line[160];
    for (int i = 0; i < kIt8Patches; ++i) {
      const optics::Rgb& r = chart.reflectance[static_cast<size_t>(i)];
      const optics::Lab lab = optics::RgbToLab({r.r * 255, r.g * 255, r.b * 255}, 255);
      std::snprintf(line, sizeof line, "%s 0 0 0 %.4f %.4f %.4f\r\n", It8PatchTag(i).c_str(), lab.L, lab.a, lab.b);
      f << line;
    }
    f << "END_DATA\r\n";
    f.close();
    std::filesystem::copy_file(m_root.sub("prog/it8/R114.txt"), m_root.sub("prog/it8/" + m_emulatorLabel),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::string m_emulatorLabel = optics::SheetLabel{}.it8Name;
  void TearDown() override {
    SetProgramFolderForTesting("");
    testing::EmulatorTaskTest::TearDown();
  }
};

// One run of two steps: accuracy and consistency from the first, the
// repeatability of the two scans within the model's noise.
TEST_F(DeltaEEmulatorTest, CameraCFailsWithItsPairsTheAdviceNamesItAndTheScansRepeat) {
  auto task = MakeTask<CTaskCheckDeltaE>("CheckDeltaE");
  task->m_DpiList = {600};
  task->m_iSteps = 2;
  task->m_dOffsetY = 1.5;
  task->m_dGamma = 1.0;
  task->m_iWhitePoint = 255;
  task->m_iBlackPoint = 0;
  task->m_strIt8Path = "./it8";
  task->m_strIt8Name = "R114.txt";
  task->SetResultFolder(m_root.sub("results"));
  ASSERT_EQ(task->PreTask(), 0) << testing::ReadFile(m_root.sub("task.log"));
  const int result = task->DoTaskUnsafe();
  EXPECT_EQ(task->RestoreCalculationLists(), 0);
  ASSERT_EQ(result, testing::Code(kErrDeltaELimits)) << testing::ReadFile(m_root.sub("task.log")).substr(0, 20000);
  const DeltaEResolutionRecord& r = task->m_Records[1];
  ASSERT_EQ(r.Accuracy.size(), 5u);
  ASSERT_EQ(r.Consistency.size(), 4u);
  ASSERT_EQ(r.Repeatability.size(), 5u);
  for (int c = 0; c < 5; ++c) {
    const std::string name(1, static_cast<char>('A' + c));
    const DeltaEStatistics& a = r.Accuracy[static_cast<size_t>(c)];
    const DeltaEStatistics& rep = r.Repeatability[static_cast<size_t>(c)];
    RecordProperty("camera" + name + "_average_dE2000", std::to_string(a.dColourAverage));
    RecordProperty("camera" + name + "_dispersion_radius_95", std::to_string(rep.dColour95));
    RecordProperty("camera" + name + "_dispersion_radius_max", std::to_string(rep.dColourMax));
    if (c == 2)
      EXPECT_GT(a.dColourAverage, task->m_Limits.AccuracyMean);
    else
      EXPECT_LT(a.dColourAverage, 1.0) << name;
    // Two scans of the same sheet differ by the model's temporal noise only.
    EXPECT_LE(rep.dColourAverage, task->m_Limits.RepeatMean) << name;
    EXPECT_LE(rep.dColour95, task->m_Limits.Repeat95) << name;
    EXPECT_LE(rep.dColourMax, task->m_Limits.RepeatMax) << name;
  }
  EXPECT_EQ(task->m_strHelpText, "Please change CIS C");
  CTaskCheckDeltaE expected(&m_s);
  expected.SetHelpMaskCameraSectionFailed(2, 1);
  expected.SetHelpMaskStitchAreaFailed(1);
  expected.SetHelpMaskStitchAreaFailed(2);
  EXPECT_EQ(task->GetHelpMask(), expected.GetHelpMask());

  task->WriteTaskResults();
  EXPECT_EQ(Result("CheckDeltaE", "600DPI_HelpText"), "Please change CIS C");
  EXPECT_EQ(Result("CheckDeltaE", "600DPI_Dispersion_radius_count"), "2");
  EXPECT_NE(Result("CheckDeltaE", "600DPI_CameraC_dE2000_Average_color").find("Failed"), std::string::npos);
  EXPECT_NE(Result("CheckDeltaE", "600DPI_CameraB_dE2000_Average_color").find("OK"), std::string::npos);
}

// Launcher 11 on a run of a program: the sheet's label read first, then the
// check with the IT8 name it decoded (the reference file is there under the
// label's name only as a copy); the advice becomes the run's message.
TEST_F(DeltaEEmulatorTest, LauncherReadsTheLabelThenChecksAndHandsTheAdviceToTheRun) {
  const std::string program = m_root.sub("DeltaE.ini");
  {
    std::ofstream f(program, std::ios::binary);
    f << "[Setup]\r\nApplicationName=DeltaERun\r\nProductionLineNo=-1\r\nErrorFlow=Stop\r\nLogPath="
      << m_root.sub("Log/") << "\r\n[Tasks]\r\nTaskCheckDeltaE=1\r\n[InitializeScanner]\r\nEstimatedTime=30\r\n"
      << "[CheckDeltaE]\r\nSheet=none\r\nCheckDPIMode=600\r\nSteps=1\r\nGamma=1.0\r\nIt8dpi=600\r\n"
      << "WhitePoint=255\r\nBlackPoint=0\r\nOffsetY=1.5\r\nIT8path=./it8\r\n"
      // The program names its profile (the settings refuse an empty one).
      << "ICCprofile=" << plat::UserAppDataFolder() << "/icc/" << kTemplate << ", DeviceRGB.icm\r\n"
      << m_emulator->OpticalModel(0)->Sheet()->DescriptionSection();
  }
  m_s.ReleaseScanner(true);
  m_s.CloseScanner(false);

  CFidelloWorkerSharedResource shared;
  InitializeSharedResource(&shared);
  shared.m_setup.SetProgramFile(program);
  ASSERT_EQ(shared.m_setup.Read(), 0u);
  ASSERT_EQ(shared.LoadTaskList("Tasks"), 0u);
  size_t item = 0;
  while (item < shared.m_taskNumbers.size() && shared.m_taskNumbers[item] != kTaskCheckDeltaE)
    ++item;
  ASSERT_LT(item, shared.m_taskNumbers.size());
  shared.m_currentItem = static_cast<int32_t>(item);

  CFidelloWorker run(&shared);
  run.m_serialNumber = kSerial;
  const int id = NetworkScannerId(run.m_scanner);
  shared.m_scannerIndex = id;
  ASSERT_EQ(run.m_scanner.OpenScanner(id, false), 0);
  ASSERT_EQ(run.m_scanner.ReserveScanner(true), 0);
  run.m_scanner.m_bUse_CIS_LightOff = false;
  // More cameras than the scanner has: refused before the label is scanned,
  // nothing written to the scanner.
  auto* settings = dynamic_cast<CTaskSettingsCheckDeltaE*>(shared.m_taskList.At(item));
  ASSERT_NE(settings, nullptr);
  const int32_t given = settings->MaxCamera;
  settings->MaxCamera = run.m_scanner.GetCameraCount() + 1;
  m_emulator->ClearCommandLog();
  LaunchCheckDeltaE(run, "", nullptr);
  EXPECT_EQ(shared.GetError(), ToQlnResult(kErrDeltaESeeLog));
  for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
    EXPECT_TRUE(e.opcode() != 0x24 && e.opcode() != 0x1B && e.opcode() != 0x2A && e.opcode() != 0x3B)
        << qlnemu::FormatLogEntry(e);
  settings->MaxCamera = given;
  shared.SetError(0);

  LaunchCheckDeltaE(run, "", nullptr);
  TheLog().Flush();
  const std::vector<QlnResult> errors = shared.GetErrors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.front(), ToQlnResult(kErrDeltaELimits)) << testing::ReadFile(m_root.sub("task.log")).substr(0, 20000);
  EXPECT_EQ(shared.m_messageText, "Please change CIS C");
  if (CScanner::IsScannerReserved())
    run.m_scanner.ReleaseScanner(true);
  run.m_scanner.CloseScanner(false);
}

}  // namespace
}  // namespace qln::worker
