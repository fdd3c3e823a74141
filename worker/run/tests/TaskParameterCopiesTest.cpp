// The copies of the parameter records that the task launchers hand to their
// tasks, and the records as a plug-in built apart from the worker reads them:
// the probe plug-in of tests/plugin, built against the published records
// only, echoes fields of the head and the tail of the record it is handed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "WorkerTestSupport.h"
#include "environment/Ini.h"
#include "platform/module.h"
#include "plugins/TestItemPlugin.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "settings/TaskSettingsA2MechanicalTests.h"
#include "settings/TaskSettingsAlignment.h"
#include "settings/TaskSettingsCameraAdjustment.h"
#include "settings/TaskSettingsImageChecks.h"
#include "settings/TaskSettingsInteractive.h"
#include "settings/TaskSettingsMechanical.h"
#include "settings/TaskSettingsOperatorChecks.h"
#include "settings/TaskSettingsProduction.h"
#include "settings/TaskSettingsScaling.h"
#include "settings/TaskSettingsScanChecks.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "settings/TaskSettingsScannerSetup.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

using Echo = std::vector<std::string>;

// One section per settings class, every value unlike its default.
const std::string kProgram =
    "[CalibrateScaling]\r\nLimitDPI = 600\r\nCheckDPIMode = 300, 600\r\nCalibrateX = 1\r\nCalibrateY = 0\r\n"
    "Validate = 1\r\nResolution = 1200\r\nY1Y2_DegreesPerMeter = 0.5\r\nYAxisLimit_Pct = 0.6\r\n"
    "XLength_Max_Pct = 0.8\r\nXLength_Min_Pct = -0.9\r\nSingleCameraLimit_Max_Pct = 1.1\r\n"
    "SingleCameraLimit_Min_Pct = -1.3\r\nSingleCameraWorstDiff_Pct = 1.4\r\nExtended_Y1Y2_DegreesPerMeter = 2.5\r\n"
    "Extended_YAxisLimit_Pct = 2.6\r\nExtended_XLength_Max_Pct = 2.8\r\nExtended_XLength_Min_Pct = -2.9\r\n"
    "Extended_SingleCameraLimit_Max_Pct = 3.1\r\nExtended_SingleCameraLimit_Min_Pct = -3.3\r\n"
    "Extended_SingleCameraWorstDiff_Pct = 3.4\r\n"
    "[CameraAdjustment]\r\nLiftErrorCorrectionFactor = 1.5\r\nCameraMotorForwardResponseLimit_msec = 2.5\r\n"
    "LogVerticalAlignmentToCsvFile = 0\r\nDisableAutoRequestOapPositioning = 1\r\nUseFloatingOap = 1\r\n"
    "UseSimpleScanWidthCalculation = 0\r\n"
    "[CheckFocus]\r\nLimitCamera = 1.5\r\nLimitStitchArea = 2.5\r\nLimitMtf = 0.3\r\nNoMotorMovement = 1\r\n"
    "CheckDPIMode = 300 600\r\n"
    "[CheckVibration]\r\nLimitDPI = 400\r\nRGB = 1\r\nGray = 1\r\nResolutionCount = 1\r\nResolution0 = 300,1\r\n"
    "SpeedCount = 1\r\nSpeed0 = 10\r\nLimitAmplitudeAverage = 1\r\n"
    "[GridScalingTest]\r\nXAxisMax_Limit = 1\r\nXAxisMin_Limit = 2\r\nXAxisAVG_Limit = 3\r\nYAxisMax_Limit = 4\r\n"
    "YAxisMin_Limit = 5\r\nYAxisAVG_Limit = 6\r\nYAxisDeviation_Limit = 7\r\nYAxisY1Y2Deviation_Limit = 8\r\n"
    "LineCurvature_Limit = 9.5\r\nScanResolution = 600\r\nCalcResolutionCorrectionFactor = 0.5\r\n"
    "[MediaMovementTest]\r\nCheckDpiMode = 300;600\r\nDeviationMmLimit = 0.3\r\nDeviationPercentLimit = 1\r\n"
    "FocusCheckRangeMm = 5\r\nFocusCheckLimit = 4.5\r\nScanSpeed = 12\r\n"
    "[VisualImageQuality]\r\nX-Offset_Inch = 1.5\r\nY-Offset_Inch = 2\r\nWidth_Inch = 8\r\nHeight_Inch = 6.5\r\n"
    "Resolution = 300\r\nScanSpeed = 50\r\nGamma = 2.2\r\nWhitePoint = 250\r\nBlackPoint = 5\r\nCFC_Use = 0\r\n"
    "CFC_Depth_0_1_2 = 2\r\nLA_Use = 0\r\nCSC_Use = 0\r\nRGB_Scan = 1\r\nMaxRescanCount = 3\r\nDPIMode = 4\r\n"
    "[YcmScalingTest]\r\nCheckDpiMode = 600\r\nDeviationPixelLimit = 1.5\r\nDeviationPercentLimit = 0.2\r\n"
    "ScanlineDeviationDegreeLimit = 0.1\r\nTopbridgeDeviationDegreeLimit = 0.2\r\n"
    "CarriageDeviationDegreeLimit = 0.3\r\nBackgroundGapMmLimit = 2\r\nFocusCheckRangeMm = 6\r\n"
    "FocusCheckLimit = 4.5\r\nMediaWidth_inch = 24\r\nScanSpeed = 50\r\n"
    "[CheckVisually]\r\nBlackPoint = 150\r\nStartText = Look at the stripes\r\n"
    "[CheckSound]\r\nContScanning = 1\r\n"
    "[CheckUSB3]\r\nAutoRun = 1\r\nTimes4Mb = 0\r\nAlwaysUseError = 0\r\n"
    "[CheckUserConfirm]\r\nText1 = Lid closed\r\nText2 = Cable fixed\r\n"
    "[A2LightPathAdjustment]\r\nScanline_Tilt_Limit = 0.5\r\nScanline_Deviation_Limit = 1.25\r\n"
    "KPlateRangePixels = 20px\r\nMirrorCarriage_Tilt_Limit = -2\r\nSWU = 33.5\r\nSWU_Deviation_Limit = 0.75\r\n"
    "SWU_Centering_Limit = 4\r\n"
    "[A2FirstLineCalibration]\r\nOffset_inch = 0.25\r\n"
    "[CombinedA2VibrationTest]\r\nY-axis-Limit_Pix = 1.5\r\nY-axis-Limit_RolAvg_Pix = 2.5\r\n"
    "Y-axis-IgnorSpikesCount = 3\r\nX-axis-Limit_Pix = 4.5\r\nSlantLine-SegmentLimit_0 = 5\r\n"
    "SlantLine-SegmentLimit_1 = 6\r\nSlantLine-SegmentLimit_2 = 7\r\nSlantLine-SegmentLimit_3 = 8\r\n"
    "SlantLine-SegmentLimit_Rest = 9\r\nScanUntillError = 1\r\n"
    "[A2VibrationTest]\r\nLimit_Pix = -5\r\nLimit_RolAvg_Pix = 2.5\r\nIgnorSpikesCount = 4\r\n"
    "[A2StarTest]\r\nSegmentLimit_0 = 1\r\nSegmentLimit_1 = 2\r\nSegmentLimit_2 = 3\r\nSegmentLimit_3 = 4\r\n"
    "SegmentLimit_Rest = 5\r\n"
    "[CheckAlignment]\r\nLimitDPI = 300\r\nCheckDPIMode = 300, 600\r\nLimitAlignment = 1\r\nLimitStitching = 2.5\r\n"
    "LimitAlignmentAmplitude = 1\r\nScanFromStartOfPaper = 1\r\nScanSpeed = 2\r\n"
    "[CheckDeltaE]\r\nCheckDPIMode = 300,600\r\n"
    "[Check_QR_Code]\r\nURL = http://qr.local/a\r\n"
    "[A2CISPositionAdjustment]\r\nWizard = 0\r\nScanResolution = 1200\r\nStep3_Turn = 77\r\nRecheckDuration = 0.5\r\n"
    "[MeasureWavelength]\r\nSave_SSM_Files = 1\r\nBin_01 = 1,2 , 3,4 , 5,6\r\nCameraLightLevels_RGB = 80,85\r\n"
    "WriteDBReccord = 0\r\n"
    "[SetModel]\r\n";

// A record copy as the task owns it: freed with it, whatever its type.
struct Handed {
  // Built from a unique_ptr to the concrete record, it keeps that type's deleter, so the right
  // destructor runs although the pointer is void.
  std::shared_ptr<void> record;
  // Points into the object that record owns and is valid only as long as that object lives. It
  // gives typed access to the fields that the records have in common.
  TaskParamRecord* head = nullptr;
};

// Record has to derive from TaskParamRecord, or the pointer to the head would not convert.
template <class Record>
Handed Hand(std::unique_ptr<Record> copy) {
  // Taken before the move below, which leaves copy null.
  TaskParamRecord* head = copy.get();
  return {std::shared_ptr<void>(std::move(copy)), head};
}

// The leading colons pick Google Test's namespace; ProgramFile comes from the project's own
// testing namespace. The fixture's members are public because ExpectOwnCopy, a free function,
// calls Probed on it.
class ParameterRecordTest : public ::testing::Test, protected testing::ProgramFile {
 public:
  void SetUp() override {
    Load(kProgram);
    std::string why;
    // A fatal failure in SetUp makes Google Test skip the test body, so no test runs against a
    // plug-in that did not load. The reason is printed with the failure.
    ASSERT_EQ(probe.Load(QLN_RECORD_PROBE, &why), 0u) << why;
  }
  // What the probe item of the record's kind reads in the record.
  Echo Probed(const std::string& item, const void* record) {
    // Filled by the probe item through the last argument of RunByName, one "Name=value" line for
    // each field it reads.
    Echo echo;
    // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
    // After a failure the echo goes back as it is, and the caller's comparison fails as well. The
    // cast is there because the plug-in call takes a plain void pointer.
    EXPECT_EQ(probe.RunByName(item, kNoScannerHandle, 0, const_cast<void*>(record), &echo), 0u) << item;
    return echo;
  }

  CTestItemPlugin probe;
};

// ---- The copies of the task launchers ----

// The head as a proxy task leaves it, written into a record.
void FillHead(TaskParamRecord& head) {
  // Texts, flags, a number and the nested sheet description all get recognisable values, so that a
  // comparison of two Head results shows which of them a copy lost. The part number is left as the
  // record was created.
  head.OutputFolder = "/runs/out/";
  head.SecondText = "second";
  head.FlagA = true;
  head.SaveScans = true;
  head.FlagC = true;
  head.LoadPath = "/scans/";
  head.Sheet.BarCode.Set(true, 1.0, 2.0, 3.0, 4.0);
  head.Sheet.SetIt8RefFile("it8.ref");
  head.Sheet.AddText("sheet text");
  head.Value = 7;
}

// Turns the head into texts, so that two records compare with == and a failure prints both. The
// three flags are joined into one entry: "111" after FillHead, "000" after ChangeHead. Doubles go
// through std::to_string and so compare to six decimals.
Echo Head(const TaskParamRecord& r) {
  return {r.OutputFolder,
          r.SecondText,
          std::to_string(r.FlagA) + std::to_string(r.SaveScans) + std::to_string(r.FlagC),
          r.LoadPath,
          std::to_string(r.Sheet.BarCode.m_bPresent) + " " + std::to_string(r.Sheet.BarCode.m_dHeight),
          r.Sheet.GetIt8RefFile(),
          r.Sheet.GetText(0),
          r.Sheet.GetPartNumber(),
          std::to_string(r.Value)};
}

// Changes the copy in place, including the objects nested in its sheet. If the copy shared any of
// the values changed here with the settings' record, Head of that record would change too.
void ChangeHead(TaskParamRecord& r) {
  r.OutputFolder += "x";
  r.SecondText.clear();
  r.FlagA = r.SaveScans = r.FlagC = false;
  r.LoadPath = "";
  r.Sheet.BarCode.m_dHeight = 99.0;
  r.Sheet.SetIt8RefFile("other.ref");
  r.Sheet.AddText("more");
  r.Value = -3;
}

// Reads the settings, writes a head into the settings' own record (the
// settings class itself leaves it empty), takes the copy, and changes the
// copy: head, the probe's fields, lists and texts. The settings' record must
// read as before, and the copy must have started equal to it.
template <class Settings, class Record>
void ExpectOwnCopy(ParameterRecordTest& test, const std::string& item, Settings& settings,
                   std::unique_ptr<Record> (Settings::*copyOf)() const, const std::function<void(Record&)>& change) {
  // Names the probe item in each failure below; one test calls this function for eight settings
  // classes.
  SCOPED_TRACE(item);
  // Parameters() gives const access only, but the test has to write a head into this very record
  // to see whether the copy takes it over.
  auto& own = const_cast<Record&>(*settings.Parameters());
  FillHead(own);
  // Both readings are taken before the copy is made. They are the reference for the fresh copy
  // and, further down, for the settings' record after the copy was changed.
  const Echo head = Head(own);
  // The echo holds more than the name tail suggests: it begins with fields of the head, such as
  // OutputFolder=/runs/out/, and the fields of the record's own kind follow.
  const Echo tail = test.Probed(item, &own);

  std::unique_ptr<Record> copy = (settings.*copyOf)();
  // Fatal, because if both were one object the comparisons below would only compare it with
  // itself.
  ASSERT_NE(copy.get(), &own);
  EXPECT_EQ(Head(*copy), head);
  // A copy's sheet description keeps the part number it was made with.
  EXPECT_EQ(copy->Sheet.GetPartNumber(), "Part Number Unknown.");
  EXPECT_EQ(test.Probed(item, copy.get()), tail);

  // The common head is changed here, and the caller's function then changes fields that belong to
  // this kind of record.
  ChangeHead(*copy);
  change(*copy);
  EXPECT_NE(test.Probed(item, copy.get()), tail);
  // This and the next line are the point of the function: after all changes to the copy, the
  // settings' record still reads as it did before the copy was made.
  EXPECT_EQ(Head(own), head);
  EXPECT_EQ(test.Probed(item, &own), tail);
}

TEST_F(ParameterRecordTest, EveryCopyIsTheTasksOwn) {
  {
    CTaskSettingsCalibrateScaling s;
    ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
    // The template arguments have to be spelled out: Record cannot be deduced from a lambda that
    // is to become a std::function.
    ExpectOwnCopy<CTaskSettingsCalibrateScaling, ScalingParamRecord>(
        *this, "Scaling", s, &CTaskSettingsCalibrateScaling::CopyScalingParameters, [](ScalingParamRecord& r) {
          r.LimitDPI = 1;
          // The section lists 300 and 600, so index 1 exists. The copy's list ends as {300, 1200,
          // 2400}, by a changed element and by growth, while the settings' list must stay {300,
          // 600}.
          r.CheckDPIMode[1] = 1200;
          r.CheckDPIMode.push_back(2400);
        });
  }
  {
    CTaskSettingsCameraAdjustment s;
    ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
    ExpectOwnCopy<CTaskSettingsCameraAdjustment, CameraAdjustmentParamRecord>(
        *this, "CameraAdjustment", s, &CTaskSettingsCameraAdjustment::CopyCameraAdjustmentParameters,
        [](CameraAdjustmentParamRecord& r) {
          r.LiftErrorCorrectionFactor = 0.0;
          // Entry 7 is the one the probe echoes from these arrays. It starts as -1 here and as
          // true in m_bEndValuePassed, so both assignments change what is read.
          r.Results.m_iEndState[7] = 3;
          r.Results.m_bEndValuePassed[7] = false;
          r.Text = "filled by the item";
          r.UseSimpleScanWidthCalculation = 5;
        });
  }
  {
    CTaskSettingsCheckFocus s;
    ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
    ExpectOwnCopy<CTaskSettingsCheckFocus, FocusParamRecord>(
        *this, "Focus", s, &CTaskSettingsCheckFocus::CopyCisParameters, [](FocusParamRecord& r) {
          r.LimitMtf = 9.0;
          // Emptying the copy's list must leave 300 and 600 in the settings' record.
          r.CheckDPIMode.clear();
        });
  }
  {
    // This class is created with the name of its section, unlike the others in this test.
    CTaskSettingsCheckVibration s("CheckVibration");
    ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
    ExpectOwnCopy<CTaskSettingsCheckVibration, VibrationParamRecord>(
        *this, "Vibration", s, &CTaskSettingsCheckVibration::CopyVibrationParameters,
        [](VibrationParamRecord& r) { r.LimitDPI = 1; });
  }
  {
    CTaskSettingsGridScalingTest s;
    ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
    ExpectOwnCopy<CTaskSettingsGridScalingTest, GridScalingParamRecord>(
        *this, "GridScaling", s, &CTaskSettingsGridScalingTest::CopyGridScalingParameters,
        [](GridScalingParamRecord& r) {
          r.LineCurvature_Limit = 0.0;
          // Any address that is not null would do. It does not point to a task, so nothing may be
          // called through it; the probe reports an unset pointer as "none".
          r.CompanionTask = reinterpret_cast<CTaskBase*>(&r);
        });
  }
  {
    CTaskSettingsMediaMovementTest s;
    ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
    // The settings' text as the record's, so that the copy starts equal
    // (the text of its own is the next test's).
    ExpectOwnCopy<CTaskSettingsMediaMovementTest, MediaMovementParamRecord>(
        *this, "MediaMovement", s, &CTaskSettingsMediaMovementTest::CopyMediaMovementParameters,
        [](MediaMovementParamRecord& r) {
          // The copy gets a third mode after 300 and 600, which the section separates with a
          // semicolon.
          r.CheckDpiMode.push_back(1200);
          r.FocusCheckLimit = 0.0;
        });
  }
  {
    CTaskSettingsVisualImageQuality s;
    ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
    ExpectOwnCopy<CTaskSettingsVisualImageQuality, VisualImageQualityParamRecord>(
        *this, "VisualImageQuality", s, &CTaskSettingsVisualImageQuality::CopyVisualImageQualityParameters,
        [](VisualImageQualityParamRecord& r) {
          // The section sets CFC_Use to 0 and DPIMode to 4, so both assignments differ from what
          // was read.
          r.CFC_Use = true;
          r.DPIMode = 0;
        });
  }
  {
    CTaskSettingsYcmScalingTest s;
    ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
    ExpectOwnCopy<CTaskSettingsYcmScalingTest, YcmScalingParamRecord>(
        *this, "YcmScaling", s, &CTaskSettingsYcmScalingTest::CopyYcmScalingParameters,
        [](YcmScalingParamRecord& r) {
          // The section gives a single mode, 600, so index 0 is the only valid one.
          r.CheckDpiMode[0] = 300;
          r.FocusCheckLimit = 0.0;
        });
  }
}

// The launcher sets the settings object's text before each run; the copy
// carries that text, not the one of the settings' record.
TEST_F(ParameterRecordTest, TheMediaMovementCopyCarriesTheSettingsText) {
  CTaskSettingsMediaMovementTest s;
  ASSERT_EQ(s.ReadTaskSettings(ini), 0u);
  // The record gets a text of its own, so that a copy which took the text from there would be
  // noticed.
  const_cast<MediaMovementParamRecord*>(s.Parameters())->LauncherText = "left from an earlier run";
  s.LauncherText = "run 3";
  EXPECT_EQ(s.CopyMediaMovementParameters()->LauncherText, "run 3");
  // An empty text counts as well: the copy must not fall back on the text in the record.
  s.LauncherText.clear();
  EXPECT_EQ(s.CopyMediaMovementParameters()->LauncherText, "");
  // Taking copies writes nothing back into the settings' record.
  EXPECT_EQ(s.Parameters()->LauncherText, "left from an earlier run");
}

// Before the settings are read a copy is a record as created.
TEST_F(ParameterRecordTest, ACopyBeforeTheReadIsARecordAsCreated) {
  // No settings are read in this test. The settings object and its copy are temporaries that live
  // until the end of the full expression, so the field is still there when it is compared. The
  // expected defaults differ from record to record, among them an empty list, 150000, -1 and 3.0,
  // so a copy filled with zeros would not pass.
  EXPECT_EQ(CTaskSettingsCalibrateScaling().CopyScalingParameters()->CheckDPIMode, std::vector<int32_t>{});
  EXPECT_EQ(CTaskSettingsCameraAdjustment().CopyCameraAdjustmentParameters()->CameraMotorForwardResponseLimit_msec,
            150000);
  EXPECT_DOUBLE_EQ(CTaskSettingsCheckFocus().CopyCisParameters()->LimitCamera, -1.0);
  EXPECT_EQ(CTaskSettingsCheckVibration("CheckVibration").CopyVibrationParameters()->LimitDPI, -1);
  EXPECT_DOUBLE_EQ(CTaskSettingsGridScalingTest().CopyGridScalingParameters()->LineCurvature_Limit, 3.0);
  CTaskSettingsMediaMovementTest media;
  // The launcher's text does not depend on the read: a copy taken before it carries the text too.
  media.LauncherText = "first run";
  EXPECT_EQ(media.CopyMediaMovementParameters()->LauncherText, "first run");
  EXPECT_EQ(CTaskSettingsVisualImageQuality().CopyVisualImageQualityParameters()->DPIMode, -1);
  EXPECT_EQ(CTaskSettingsYcmScalingTest().CopyYcmScalingParameters()->ScanSpeed, 100);
}

// ---- The records as a plug-in built apart reads them ----

struct ProbeCase {
  // Name of the probe item that knows this record's layout. Several settings classes can share
  // one: A2LightPath serves two cases and A2FirstLine three.
  const char* item;
  // Makes the record only when called, because the table is built once while the ini object
  // belongs to the fixture of the running test.
  std::function<Handed(const CIni&)> copy;
  // The lines expected after the five of the head, in the order in which the item gives them.
  // Empty for SetModel, where the head is all that is echoed.
  Echo tail;
};

// Reads the settings from the program and hands out the task's copy; the
// settings object is gone before the plug-in reads the copy. Whether the
// read succeeded is the readers' tests' matter: the echo shows what the
// record holds.
template <class Settings, class Record>
std::function<Handed(const CIni&)> CopyOf(std::unique_ptr<Record> (Settings::*copyOf)() const) {
  // Captures the member pointer by value, so the function stays usable after CopyOf has returned.
  // Settings and Record are both deduced from that pointer, and a table entry therefore names just
  // the copy method.
  return [copyOf](const CIni& ini) {
    Settings settings;
    (void)settings.ReadTaskSettings(ini);
    // The text has to be set before the copy is taken, and it shows up as LauncherText=run 2. With
    // if constexpr the statement is not instantiated for the other classes, which therefore need
    // no LauncherText member.
    if constexpr (std::is_same_v<Settings, CTaskSettingsMediaMovementTest>) settings.LauncherText = "run 2";
    return Hand((settings.*copyOf)());
  };
}

// Settings appears in no parameter, so each table entry has to name it. The class needs a default
// constructor and a CloneParameters that returns a unique_ptr to its record.
template <class Settings>
std::function<Handed(const CIni&)> CloneOf() {
  return [](const CIni& ini) {
    Settings settings;
    (void)settings.ReadTaskSettings(ini);
    // Hand deduces the record type from the returned pointer, and the record is later deleted
    // through that same type.
    return Hand(settings.CloneParameters());
  };
}

// CopyOf creates its settings without arguments and cannot pass the section name, so the vibration
// settings get a function of their own.
std::function<Handed(const CIni&)> VibrationCopy() {
  return [](const CIni& ini) {
    CTaskSettingsCheckVibration settings("CheckVibration");
    (void)settings.ReadTaskSettings(ini);
    return Hand(settings.CopyVibrationParameters());
  };
}

const std::vector<ProbeCase>& ProbeCases() {
  // Built on the first call and kept. The expected texts show what reading does to a value: 2.5
  // for CameraMotorForwardResponseLimit_msec arrives as 2, "20px" for KPlateRangePixels as 20, and
  // the lists "300, 600", "300 600" and "300;600" all as 300,600. An Offset_inch of -1e+09 is what
  // the two classes that share the A2FirstLine item without a section of their own in the program
  // leave in the record.
  static const std::vector<ProbeCase> cases = {
      {"Scaling",
       CopyOf(&CTaskSettingsCalibrateScaling::CopyScalingParameters),
       {"LimitDPI=600", "CheckDPIMode=300,600"}},
      {"CameraAdjustment",
       CopyOf(&CTaskSettingsCameraAdjustment::CopyCameraAdjustmentParameters),
       {"LiftErrorCorrectionFactor=1.5", "CameraMotorForwardResponseLimit_msec=2", "LogVerticalAlignmentToCsvFile=0",
        "DisableAutoRequestOapPositioning=1", "Results.m_iEndState[7]=-1", "Results.m_bEndValuePassed[7]=1",
        "UseFloatingOap=1", "UseSimpleScanWidthCalculation=0"}},
      {"Focus",
       CopyOf(&CTaskSettingsCheckFocus::CopyCisParameters),
       {"LimitCamera=1.5", "LimitMtf=0.3", "NoMotorMovement=1", "CheckDPIMode=300,600"}},
      {"Vibration", VibrationCopy(), {"LimitDPI=400"}},
      {"GridScaling",
       CopyOf(&CTaskSettingsGridScalingTest::CopyGridScalingParameters),
       {"XAxisMax_Limit=1", "LineCurvature_Limit=9.5", "ScanResolution=600", "CalcResolutionCorrectionFactor=0.5",
        "CompanionTask=none"}},
      {"MediaMovement",
       CopyOf(&CTaskSettingsMediaMovementTest::CopyMediaMovementParameters),
       {"CheckDpiMode=300,600", "ScanSpeed=12", "FocusCheckLimit=4.5", "LauncherText=run 2"}},
      {"VisualImageQuality",
       CopyOf(&CTaskSettingsVisualImageQuality::CopyVisualImageQualityParameters),
       {"XOffset_Inch=1.5", "Resolution=300", "CFC_Use=0", "DPIMode=4"}},
      {"YcmScaling",
       CopyOf(&CTaskSettingsYcmScalingTest::CopyYcmScalingParameters),
       {"CheckDpiMode=600", "ScanSpeed=50", "MediaWidth_inch=24", "FocusCheckLimit=4.5"}},
      {"CheckVisually", CloneOf<CTaskSettingsCheckVisually>(), {"BlackPoint=150", "StartText=Look at the stripes"}},
      {"CheckSound", CloneOf<CTaskSettingsCheckSound>(), {"ContScanning=1"}},
      {"CheckUSB3", CloneOf<CTaskSettingsCheckUSB3>(), {"AutoRun=1", "Times4Mb=0", "AlwaysUseError=0"}},
      {"UserConfirm",
       CloneOf<CTaskSettingsCheckUserConfirm>(),
       {"TextCount=2", "Texts[0]=Lid closed", "Texts[1]=Cable fixed"}},
      {"A2LightPath",
       CloneOf<CTaskSettingsA2LightPathAdjustment>(),
       {"Scanline_Tilt_Limit=0.5", "KPlateRangePixels=20", "SWU=33.5", "SWU_Centering_Limit=4"}},
      {"A2LightPath",
       CloneOf<CTaskSettingsA2CameraAdjustmentCollection>(),
       {"Scanline_Tilt_Limit=0.5", "KPlateRangePixels=20", "SWU=33.5", "SWU_Centering_Limit=4"}},
      {"A2FirstLine", CloneOf<CTaskSettingsA2FirstLineCalibration>(), {"Offset_inch=0.25"}},
      {"A2FirstLine", CloneOf<CTaskSettingsScanLinePositioning>(), {"Offset_inch=-1e+09"}},
      {"A2FirstLine", CloneOf<CTaskSettingsMirrorCarriageAdjustment>(), {"Offset_inch=-1e+09"}},
      {"CombinedA2Vibration",
       CloneOf<CTaskSettingsCombinedA2VibrationTest>(),
       {"YAxisLimit_Pix=1.5", "YAxisIgnoreSpikesCount=3", "SlantLineSegmentLimit_Rest=9", "ScanUntillError=1"}},
      {"A2Vibration",
       CloneOf<CTaskSettingsA2VibrationTest>(),
       {"YAxisLimit_Pix=-5", "XAxisLimit_Pix=-1e+09", "IgnoreSpikesCount=4"}},
      {"A2Star", CloneOf<CTaskSettingsA2StarTest>(), {"SegmentLimit_0=1", "SegmentLimit_Rest=5"}},
      {"Alignment",
       CloneOf<CTaskSettingsCheckAlignment>(),
       {"LimitDPI=300", "CheckDPIMode=300,600", "LimitStitching=2.5", "ScanSpeed=2"}},
      {"DeltaE", CloneOf<CTaskSettingsCheckDeltaE>(), {"CheckDPIMode=300,600"}},
      {"QrCode", CloneOf<CTaskSettingsCheck_QR_Code>(), {"URL=http://qr.local/a"}},
      {"A2CISPosition",
       CloneOf<CTaskSettingsA2CISPositionAdjustment>(),
       {"ScanResolution=1200", "Wizard=0", "Step3_Turn=77", "RecheckDuration=0.5"}},
      {"Wavelength",
       CloneOf<CTaskSettingsMeasureWavelength>(),
       {"SaveSpectrometerFiles=1", "LightLevelBlue=91", "Bins.size()=1", "Bins[0].Name=BIN 1", "Bins[0].LowPeak1=5",
        "WriteDbRecord=0"}},
      {"SetModel", CloneOf<CTaskSettingsSetModel>(), {}},
  };
  return cases;
}

TEST_F(ParameterRecordTest, APluginBuiltApartReadsEveryRecordByItsLayout) {
  for (const ProbeCase& c : ProbeCases()) {
    SCOPED_TRACE(c.item);
    // The settings object is already destroyed when this returns, so the plug-in can only read
    // what the copy itself holds.
    Handed handed = c.copy(ini);
    // What the proxy task writes into the head before the run.
    handed.head->OutputFolder = "/runs/out/";
    // Written through the head pointer and read back below through the void pointer, which shows
    // that both lead to the same object.
    handed.head->SaveScans = true;
    handed.head->LoadPath = "/scans/";
    // The sheet's part number and Value are not set by this test, so they show what the copy came
    // with.
    Echo expected = {"OutputFolder=/runs/out/", "SaveScans=1", "LoadPath=/scans/", "Sheet=Part Number Unknown.",
                     "Value=0"};
    // The order matters, because the vectors are compared entry by entry. Focus, for example, has
    // to give 5 + 4 = 9 lines, and SetModel exactly the five of the head.
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    // The plug-in gets a bare address and applies its own view of the record to it. If the two
    // builds disagreed about the offset of a field that is echoed, the wrong bytes would be read
    // and the line would normally differ. Fields near the end of a record are the most telling,
    // since a change of size anywhere before them moves them.
    EXPECT_EQ(Probed(c.item, handed.record.get()), expected);
  }
}

}  // namespace
}  // namespace qln::worker
