// The parameter records that the worker's settings build and that plug-in
// test items receive as their host object. A plug-in is built apart from the
// worker and reads a record by this layout only: the order and the widths of
// the fields are binding and checked at compile time (here for the head, where
// each reader is defined for the rest). Every record is the common head
// followed directly by its task's fields; no record has virtual members, which
// would move the fields. The settings class only creates the head; the
// plug-in proxy task fills it before the run. A plug-in compiles this header
// with the framework's sheet description and result records beside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "results/ResultsCameraAdjustment.h"
#include "task/SheetInfo.h"

class CTaskBase;
class CLogger;
class CProgressFile;
class CResultBase;
class CResultDbDataStructure;

namespace qln::worker {

struct TaskParamRecord {
  std::string OutputFolder;
  std::string SecondText;
  bool FlagA = false;
  bool SaveScans = false;
  bool FlagC = false;
  std::string LoadPath;
  CSheetInfo Sheet;
  int32_t Value = 0;

  // Copies the head of another record: texts, flags, sheet description and
  // the last value; the fields behind the head are the caller's.
  void CopyHeadFrom(const TaskParamRecord& other);
};

// The record a settings class keeps the values of one task section in, under
// the name the proxy tasks use for it.
using TaskSettingsData = TaskParamRecord;

namespace record_layout {

constexpr size_t AlignUp(size_t offset, size_t alignment) { return (offset + alignment - 1) / alignment * alignment; }

constexpr size_t kOutputFolder = 0;
constexpr size_t kSecondText = kOutputFolder + sizeof(std::string);
constexpr size_t kFlagA = kSecondText + sizeof(std::string);
constexpr size_t kSaveScans = kFlagA + 1;
constexpr size_t kFlagC = kSaveScans + 1;
constexpr size_t kLoadPath = AlignUp(kFlagC + 1, alignof(std::string));
constexpr size_t kSheet = AlignUp(kLoadPath + sizeof(std::string), alignof(CSheetInfo));
constexpr size_t kValue = AlignUp(kSheet + sizeof(CSheetInfo), alignof(int32_t));

}  // namespace record_layout

// CSheetInfo keeps private members, so the record is not standard-layout;
// GCC and Clang still lay it out in declaration order without gaps beyond
// alignment, which is what the plug-ins rely on and what is checked here.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(bool) == 1, "flags of the record are one byte");
static_assert(offsetof(TaskParamRecord, OutputFolder) == record_layout::kOutputFolder);
static_assert(offsetof(TaskParamRecord, SecondText) == record_layout::kSecondText);
static_assert(offsetof(TaskParamRecord, FlagA) == record_layout::kFlagA);
static_assert(offsetof(TaskParamRecord, SaveScans) == record_layout::kSaveScans);
static_assert(offsetof(TaskParamRecord, FlagC) == record_layout::kFlagC);
static_assert(offsetof(TaskParamRecord, LoadPath) == record_layout::kLoadPath);
static_assert(offsetof(TaskParamRecord, Sheet) == record_layout::kSheet);
static_assert(offsetof(TaskParamRecord, Value) == record_layout::kValue);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// ---- Scaling and the checks that scan the scaling or calibration sheet ----

// The record of the scaling task and of the checks that scan the scaling or
// the calibration sheet (horizontal patches, skew, signal to noise without
// movement).
struct ScalingParamRecord : TaskParamRecord {
  // The resolution in dpi the limits refer to; -1 when not given.
  int32_t LimitDPI = -1;
  // The resolutions in dpi to process, from "CheckDPIMode".
  std::vector<int32_t> CheckDPIMode;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(ScalingParamRecord, LimitDPI) == record_layout::kValue + sizeof(int32_t));
static_assert(offsetof(ScalingParamRecord, CheckDPIMode) ==
              record_layout::AlignUp(record_layout::kValue + 2 * sizeof(int32_t), alignof(std::vector<int32_t>)));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// ---- Alignment and colour accuracy ----

// The record the alignment task receives: the common head, then these
// fields. Order and widths are binding; the offsets are checked where the
// reader is defined. The initial values are those of a record no reader has
// filled yet.
struct AlignmentParamRecord : TaskParamRecord {
  // The resolution in dpi the limits refer to; -1 when not given.
  int32_t LimitDPI = -1;
  // The resolutions in dpi at which the check runs ("CheckDPIMode").
  std::vector<int32_t> CheckDPIMode;
  double LimitAlignment = -1.0;
  double LimitStitching = -1.0;
  double LimitAlignmentAmplitude = -1.0;
  bool ScanFromStartOfPaper = false;
  int32_t ScanSpeed = -1;
};

// The record of the colour accuracy check: the common head, then the
// resolutions (dpi) of the check scans. Read by layout behind the head.
struct DeltaEParamRecord : TaskParamRecord {
  std::vector<int32_t> CheckDPIMode;
};

// ---- Sensor checks ----

// The record of the focus check and of the CIS jig and element tests: the
// common head, then these fields. Order and widths are binding; the offsets
// are checked where the reader is defined.
struct FocusParamRecord : TaskParamRecord {
  double LimitCamera = -1.0;
  double LimitStitchArea = -1.0;
  // Not read from the program: stays -1.
  double FurtherLimit = -1.0;
  double LimitMtf = -1.0;
  bool OnlyUseGreen = false;
  bool NoMotorMovement = false;
  // The resolutions in dpi of the check ("CheckDPIMode").
  std::vector<int32_t> CheckDPIMode;
};

// ---- Scanner setup ----

// The record the CIS adjustment plug-in item reads as its host object: the
// common head, then these fields. Order and widths are binding (the item reads
// them by layout); the offsets are checked where the record is defined. The
// initial values are those of a record that no reader has filled yet.
struct A2CISPositionParamRecord : TaskParamRecord {
  int32_t ScanResolution = -1;
  double MoveCarriageToPosition = -1.0;
  bool AllowScrewJump = false;
  // False: item "71. A2 CIS Position Adjustment"; true: item
  // "73. A2 CIS Focus Adjustment Wizard".
  bool Wizard = true;
  int32_t Step2_PercentOfPeak = -1;
  int32_t Step2_PercentInterval = -1;
  int32_t Step3_Turn = -1;
  int32_t Step3_TurnInterval = -1;
  int32_t NumberOfRollingLines = 1;
  double FocusLimitPercent = 0.0;
  double FilteredFocusLimitPercent = 0.0;
  int32_t FocusFilterDepth = 1;
  int32_t IgnoreSpikeWidth = 1;
  double FocusRecheckLimitPercent = 2.0;
  bool DoRecheck = true;
  double RecheckDuration = 2.0;
};

// ---- Mechanical tests ----

// The record of the Y scaling test and the thin and thick media scan
// validations. Fields without a key keep their initial values; the plug-in
// item reads them by layout.
struct YcmScalingParamRecord : TaskParamRecord {
  // Each resolution repeated once per side of the side pattern.
  std::vector<int32_t> CheckDpiMode;
  int32_t UnkeyedInt = 1;
  double UnkeyedDouble = 0.0;
  int32_t ScanSpeed = 100;
  double ScanYPosition = 0.0;
  double ScanLength = -1.0;
  double StartOfPattern = 0.0;
  double SkipLengthInStartOfScan = 0.0;
  double SkipLengthInEndOfScan = 0.0;
  bool SaveMarkedScans = false;
  bool LogToCsvFiles = false;
  uint32_t MarkingOptions = 0;
  bool ForceDoAllDpiModes = false;
  bool DisableAutoTestStart = false;
  bool EraseYScaleCalibrationBeforeStart = true;
  bool AllowManualCorrection = false;
  double DeviationPixelLimit = 1.0;
  double DeviationPercentLimit = 0.1;
  double DeviationPercentLimitFactor = 1.0;
  double ScanlineDeviationDegreeLimit = 0.0;
  double TopbridgeDeviationDegreeLimit = 0.0;
  double CarriageDeviationDegreeLimit = 0.0;
  double BackgroundGapMmLimit = 0.0;
  bool DisableSaveYScaleCalibration = false;
  uint32_t ThinThickSideCenterBitPattern = 0;
  // The set bits among the four lowest of the side pattern, at least 1.
  int32_t SideCount = 1;
  int32_t MinNumberOfGoodAreas = 2;
  int32_t MaxNumberOfGoodAreas = 3;
  uint32_t MediaWidth_inch = 18;
  uint32_t LoadedTimeout_sec = 3;
  bool RequestCheckOfFeatherMode = true;
  double FocusCheckRangeMm = 5.0;
  double FocusCheckLimit = 4.0;
};

struct MediaMovementParamRecord : TaskParamRecord {
  std::vector<int32_t> CheckDpiMode;
  int32_t UnkeyedInt = 1;
  double UnkeyedDouble = 0.0;
  int32_t ScanSpeed = 100;
  double ScanYPosition = 0.0;
  double ScanLength_inch = 18.0;
  double SkipLengthInStartOfScan_mm = 5.0;
  double SkipLengthInEndOfScan_mm = 0.0;
  bool SaveMarkedScans = false;
  bool LogToCsvFiles = false;
  uint32_t MarkingOptions = 0;
  bool ForceDoAllDpiModes = false;
  bool DisableAutoTestStart = false;
  bool EraseYScaleCalibrationBeforeStart = false;
  bool AllowManualCorrection = false;
  double DeviationMmLimit = 0.2;
  double DeviationPercentLimit = 0.1;
  double DeviationPercentLimitFactor = 1.0;
  bool DisableSaveYScaleCalibration = true;
  bool ColorScan = true;
  int32_t UnkeyedInt2 = 2;
  int32_t UnkeyedInt6 = 6;
  double AreaWidth_mm = 50.0;
  double DistanceFromStitch_mm = 1.0;
  double AveragingWidth_mm = 10.0;
  double FocusCheckRangeMm = 5.0;
  double FocusCheckLimit = 4.0;
  // The launcher's text of the run the record is handed to.
  std::string LauncherText;
};

// ---- Light source and vibration ----

// A measurement gets the bin's name when low < peak <= high holds for all
// three peaks (peaks in the order the item measures them).
struct WavelengthBin {
  float LowPeak1 = 0.0f;
  float LowPeak2 = 0.0f;
  float LowPeak3 = 0.0f;
  float HighPeak1 = 0.0f;
  float HighPeak2 = 0.0f;
  float HighPeak3 = 0.0f;
  std::string Name;
};

struct WavelengthParamRecord : TaskParamRecord {
  bool SaveSpectrometerFiles = false;
  int32_t LightLevelRed = 0;
  int32_t LightLevelGreen = 0;
  int32_t LightLevelBlue = 0;
  std::vector<WavelengthBin> Bins;
  bool WriteDbRecord = true;
};

struct VibrationParamRecord : TaskParamRecord {
  // The resolution at which the amplitude limit applies; -1 when not given.
  int32_t LimitDPI = -1;
};

// ---- Interactive checks ----

struct QrCodeParamRecord : TaskParamRecord {
  std::string URL;
};

// ---- Scan checks ----

// Fields without a key keep their initial values; the plug-in item reads the
// record by layout.
struct VisualImageQualityParamRecord : TaskParamRecord {
  int32_t ExtraValue1 = -1;
  int32_t ExtraValue2 = -1;
  bool ExtraFlag = false;
  double XOffset_Inch = -1.0;
  double YOffset_Inch = -1.0;
  double Width_Inch = -1.0;
  double Height_Inch = -1.0;
  int32_t Resolution = -1;
  double Gamma = -1.0;
  int32_t WhitePoint = -1;
  int32_t BlackPoint = -1;
  bool CFC_Use = true;
  // 0, 1 or 2.
  int32_t CFC_Depth = -1;
  bool LA_Use = true;
  bool CSC_Use = true;
  bool RGB_Scan = false;
  int32_t MaxRescanCount = -1;
  int32_t ScanSpeed = -1;
  int32_t DPIMode = -1;
};

// ---- Camera adjustment ----

// The plug-in item reads the record by layout behind the head; the values
// after creation are also the defaults of the keys. The integer switches hold
// -1 while the program does not set them; the item decides what that means.
struct CameraAdjustmentParamRecord : TaskParamRecord {
  double LiftErrorCorrectionFactor = -1.0;
  bool AllowLiftErrorCorrectionFactorEdit = false;
  double CameraWidthDeviationLimit = -1.0;
  double CameraCenterDeviationLimit = -1.0;
  double CameraTiltLimit = -1.0;
  int32_t UseSWULinesCalculation = -1;
  double GrayPivotFactor = -1.0;
  double VerticalCameraAlignmentMaxTestPosition = 10.0;
  double CameraMotorMaxOvershootLimit = 15.0;
  double CameraMotorMaxUndershootLimit = 15.0;
  double CameraMotorForwardAfterRunLimit = 1.0;
  double CameraMotorReverseAfterRunLimit = 1.0;
  int32_t CameraMotorForwardResponseLimit_msec = 150000;
  int32_t CameraMotorReverseResponseLimit_msec = 150000;
  double CameraOapAlignmentEndLimit = 1.0;
  bool LogToCsvFile = false;
  bool LogVerticalAlignmentToCsvFile = true;
  bool IgnoreWarnings = false;
  // Not read from the program: set by the standalone run, which opens the
  // camera alignment tool for a vertical camera alignment (the tool asks
  // before it leaves an unfinished one). Takes the padding byte before the
  // next field, so no offset moves.
  bool StandaloneRun = false;
  int32_t DisableAutoRequestOapPositioning = -1;
  // Filled by the item during the run.
  CResultsCameraAdjustment Results;
  // Not read from the program.
  std::string Text;
  int32_t UseFloatingOap = -1;
  double FloatingOapKplateYAdjustment = 0.0;
  double FloatingOapXPositionLimit = 30.0;
  double FloatingOapYPositionLimit = 30.0;
  bool CalcSlopeFocus = false;
  double CalcSlopeFocusFirstPixelFactor = 0.1;
  double CalcSlopeFocusLastPixelFactor = 0.9;
  int32_t UseSimpleScanWidthCalculation = -1;
};

// The standalone-run flag sits in the padding after IgnoreWarnings: the
// switch after it keeps the offset it had without the flag.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CameraAdjustmentParamRecord, StandaloneRun) ==
              offsetof(CameraAdjustmentParamRecord, IgnoreWarnings) + 1);
static_assert(offsetof(CameraAdjustmentParamRecord, DisableAutoRequestOapPositioning) ==
              record_layout::AlignUp(offsetof(CameraAdjustmentParamRecord, IgnoreWarnings) + 1, alignof(int32_t)));
#pragma GCC diagnostic pop

// ---- Operator checks ----

struct CheckVisuallyParamRecord : TaskParamRecord {
  // First position of the dialog's black point slider.
  int32_t BlackPoint = 180;
  // Shown by the dialog when it opens.
  std::string StartText;
  // Not read from the program: the launcher fills them in the task's copy
  // (the sheet's reference colours, and two tasks the item's dialog may run,
  // which the launcher owns).
  std::vector<double> WhiteReference;
  std::vector<double> BlackReference;
  CTaskBase* ReadBarCodeTask = nullptr;
  CTaskBase* CalibrateBasicTask = nullptr;
};

struct CheckSoundParamRecord : TaskParamRecord {
  // First state of the continuous-scanning box; while set the check repeats its scan.
  bool ContScanning = false;
};

struct CheckUSB3ParamRecord : TaskParamRecord {
  // The check starts when its dialog opens and closes it when done.
  bool AutoRun = false;
  // 4 MiB blocks to transfer; 0 transfers nothing.
  int32_t Times4Mb = 10;
  // A transfer error is kept without asking the operator.
  bool AlwaysUseError = true;
};

struct UserConfirmParamRecord : TaskParamRecord {
  static constexpr int kMaxTexts = 10;
  // The texts from "Text1" up to the first empty one.
  int32_t TextCount = 0;
  std::array<std::string, kMaxTexts> Texts;
};

// ---- A2 adjustments ----

// -1e9 stands for a limit the program does not give.
struct A2LightPathParamRecord : TaskParamRecord {
  double Scanline_Tilt_Limit = -1e9;
  double Scanline_Deviation_Limit = -1e9;
  uint32_t KPlateRangePixels = 0;
  double MirrorCarriage_Tilt_Limit = -1e9;
  // A limit of its own beside the two that follow.
  double SWU = -1e9;
  double SWU_Deviation_Limit = -1e9;
  double SWU_Centering_Limit = -1e9;
};

struct A2FirstLineParamRecord : TaskParamRecord {
  // The first scan line's offset in inches; -1e9 where no key gives it.
  double Offset_inch = -1e9;
};

// ---- A2 mechanical tests ----

struct GridScalingParamRecord : TaskParamRecord {
  double XAxisMax_Limit = 0.1;
  double XAxisMin_Limit = 0.1;
  double XAxisAVG_Limit = 0.1;
  double YAxisMax_Limit = 0.1;
  double YAxisMin_Limit = 0.1;
  double YAxisAVG_Limit = 0.1;
  double YAxisDeviation_Limit = 0.1;
  double YAxisY1Y2Deviation_Limit = 0.1;
  double LineCurvature_Limit = 3.0;
  // -1: not given; the item decides.
  int32_t ScanResolution = -1;
  int32_t ScanSpeed = -1;
  double CalcResolutionCorrectionFactor = -1.0;
  // Set by the launcher in the task's copy: the A2 camera adjustment
  // collection task the item may run. Not owned by the record.
  CTaskBase* CompanionTask = nullptr;
};

// Shared by the Y-axis vibration test and the X-axis displacement test; each
// fills its own fields and leaves the other's as created.
struct A2VibrationParamRecord : TaskParamRecord {
  double YAxisLimit_Pix = -1e9;
  double YAxisRollingAverageLimit_Pix = -1e9;
  // No key of the vibration test gives it; -1e9 like its neighbours.
  double XAxisLimit_Pix = -1e9;
  int32_t IgnoreSpikesCount = -1;
};

// The first four fields have the order and widths of A2VibrationParamRecord.
struct CombinedA2VibrationParamRecord : TaskParamRecord {
  double YAxisLimit_Pix = -1e9;
  double YAxisRollingAverageLimit_Pix = -1e9;
  // -1e9 like its neighbours until its key is read.
  double XAxisLimit_Pix = -1e9;
  int32_t YAxisIgnoreSpikesCount = -1;
  double SlantLineSegmentLimit_0 = -1e9;
  double SlantLineSegmentLimit_1 = -1e9;
  double SlantLineSegmentLimit_2 = -1e9;
  double SlantLineSegmentLimit_3 = -1e9;
  double SlantLineSegmentLimit_Rest = -1e9;
  bool ScanUntillError = false;
};

struct A2StarParamRecord : TaskParamRecord {
  double SegmentLimit_0 = -1e9;
  double SegmentLimit_1 = -1e9;
  double SegmentLimit_2 = -1e9;
  double SegmentLimit_3 = -1e9;
  double SegmentLimit_Rest = -1e9;
};

// ---- Basic calibration ----

// The values of the basic calibration as the task and the calibration-sheet
// plug-in item hold them: the record travels to the item as a whole and is
// read there by layout, so the order and the widths of the fields are binding
// (checked where the reader is defined). The shared calibration code reads
// it through this header, without the worker. The initial values are those
// of a record no reader has filled yet.
struct CalibrateBasicParameters {
  static constexpr int kScanModes = 3;
  // Slot order within a scan mode.
  static constexpr int kGray = 0;
  static constexpr int kColor = 1;

  // Read only by the calibration-sheet measurement.
  bool SkipBasicCalib = false;
  bool StoreToFlash = true;
  bool Median_Use = false;
  int32_t Median_Limit = 0;
  int32_t Median_Width = 0;
  bool CISLightLevel_StdDev_Use = false;
  double CISLightLevel_StdDevLimit = 0.2;
  int32_t CISLightLevel_StdDevLimit_Count = 100;
  bool NeedWhitePatchLeft = false;
  // Low, then high level.
  double LimitWhitePatchLeft[2] = {50.0, 255.0};
  double LimitWhitePatchRight[2] = {50.0, 255.0};
  double LimitBlackPatchRight[2] = {0.0, 255.0};
  // Taken from the A2 first-line calibration's section.
  double Offset_inch = 0.0;
  // Not read from the program file; travels with the record. The switch
  // that skips the live gain/offset calibration: only its owner sets it.
  bool UnusedFlag = false;
  int32_t SkipDpiMode = 0;
  int32_t MaxLiveGainOffsetCalibrationLoops = -1;
  int32_t AnalogCalibrationWidthPixels = -1;
  int32_t AnalogCalibrationBlackTarget = -1;
  // [scan mode][kGray or kColor].
  int32_t AnalogCalibrationBlackDoneLimit[kScanModes][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
  int32_t AnalogCalibrationBlackMaxAllowed = -1;
  int32_t AnalogCalibrationWhiteTarget = -1;
  int32_t AnalogCalibrationWhiteDoneLimit = -1;
  int32_t AnalogCalibrationWhiteMinAllowed = -1;
  bool CheckLightProfileLevelAfterAnalogCalibrationIsComplete = false;
  int32_t CheckLightProfileLevelNumberOfParts = 50;
  int32_t MinAllowedLightProfileLevelAfterAnalogCalibration = -1;
  int32_t MinAllowedLightProfileLevelAfterAnalogCalibrationAtEdges = -1;
  int32_t MaxAllowedLightProfileLevelAfterAnalogCalibration = -1;
  int32_t IgnoreSaturatedPixels = -1;
  int32_t BlackLevelStableWarningCount = -1;
  int32_t LightProfileMethod = -1;
  bool DoLightProfileCalibrationOnly = false;
  bool DoAnalogCalibrationOnly = false;
  bool DontLensCorrection = false;
  bool DisableLightProfileScansFiltering = false;
  bool AddSimulatedBadPixels = false;
  std::string LoadPath;
  bool SaveLightProfileScans = false;
  int32_t LimitLightProfileBadWarningCount = 10000;
  double LimitLightProfileScanMissingValue_color_percent = 1.0;
  double LimitLightProfileScanMissingValue_gray_percent = 1.0;
  double LimitLightProfileColorStribesRemoved_percent = 1.0;
  double LimitLightProfileLevelStribesRemoved_color_percent = 1.0;
  double LimitLightProfileLevelStribesRemoved_gray_percent = 1.0;
  double LimitLightProfileCalcedFromNeighbor_color_percent = 1.0;
  double LimitLightProfileCalcedFromNeighbor_gray_percent = 1.0;
  double LimitLightProfileCalcedFromNeighborMaxWidth_inch = 0.1;
  double LimitLightProfileSetToUnfiltered_color_percent = 1.0;
  double LimitLightProfileSetToUnfiltered_gray_percent = 1.0;
  double LightCurrentReductionFactor = 1.0;
  int32_t LimitGainMax_color = 255;
  int32_t LimitGainMax_gray = 255;
  double BlackProfileStraightLineCalculation_inch = 1.0;
  uint16_t AnalogGainLimitMin = 0;
  uint16_t AnalogGainLimitMax = 255;
  double ReducedIntensityCheck_Limit = 6.0;
  bool UseReducedIntensityCheck = false;
  bool UseReducedIntensityCheck_SaveDontFail = true;
  double KPlateBlackMaxVal = 50.0;
  int32_t FixAndIgnoreWrongKPlatePosition = -1;
  // Not read from the program file; travel with the record.
  int64_t Reserved[10] = {};
};

// ---- Open/close tests ----

// The record the open/close proxy builds for the items of Wearloop: the head
// left empty, then these fields. The three pointers are the run's, borrowed
// for the item's run only; any of them may be null.
struct OpenCloseTestData : TaskParamRecord {
  static constexpr std::size_t kTaskNameSize = 128;
  int32_t Cycles = -1;
  bool UI = false;
  bool Beep = false;
  CProgressFile* ProgressKeeper = nullptr;
  CResultDbDataStructure* ResultDb = nullptr;
  CResultBase* ResultStore = nullptr;
  // The task's name (its section), zero-terminated, cut to 127 characters.
  char TaskName[kTaskNameSize] = {};
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(OpenCloseTestData, Cycles) == record_layout::kValue + sizeof(int32_t));
static_assert(offsetof(OpenCloseTestData, UI) == offsetof(OpenCloseTestData, Cycles) + 4);
static_assert(offsetof(OpenCloseTestData, Beep) == offsetof(OpenCloseTestData, UI) + 1);
static_assert(offsetof(OpenCloseTestData, ProgressKeeper) ==
              record_layout::AlignUp(offsetof(OpenCloseTestData, Beep) + 1, alignof(void*)));
static_assert(offsetof(OpenCloseTestData, ResultDb) == offsetof(OpenCloseTestData, ProgressKeeper) + 8);
static_assert(offsetof(OpenCloseTestData, ResultStore) == offsetof(OpenCloseTestData, ResultDb) + 8);
static_assert(offsetof(OpenCloseTestData, TaskName) == offsetof(OpenCloseTestData, ResultStore) + 8);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif


// ---- Paper wear and power cycling tests, calibration sheet measurement ----

namespace record_layout {
// Where the fields of the records below begin: behind the common head,
// pointer-aligned, so that the offsets counted from there keep the pointers
// of the records aligned.
constexpr size_t kFieldsStart = AlignUp(kValue + sizeof(int32_t), alignof(void*));
}  // namespace record_layout

// The record the paper wear proxy builds for Wearloop's item: the head left
// empty, then these fields. The pointers are the run's, borrowed for the
// item's run only; any of them may be null.
struct LifeTestData : TaskParamRecord {
  static constexpr std::size_t kTaskNameSize = 128;
  // Minutes; 220 in place of a value of 0 or less.
  alignas(8) int32_t Runtime = 0;
  // 0 or 1.
  int32_t UseFullSpeed = 0;
  // 200 in place of a value below 50.
  int32_t DPI = 0;
  // 0 in place of a negative value.
  int32_t Width = 0;
  // 1 in place of a value of 0 or less.
  int32_t ScanMode = 0;
  bool IncompleteSettings = false;
  bool Reset = false;
  // 0 FW, 1 SW, 2 SW_MOVEONLY.
  int32_t Version = 0;
  CProgressFile* ProgressKeeper = nullptr;
  CResultDbDataStructure* ResultDb = nullptr;
  CResultBase* ResultStore = nullptr;
  // The task's name (its section), zero-terminated, cut to 127 characters.
  char TaskName[kTaskNameSize] = {};
};

// The record the power cycling proxy builds for Wearloop's item: the head
// left empty, the setup's power switch, the task's values and the run's
// pointers (borrowed for the item's run only).
struct PowerCyclingData : TaskParamRecord {
  static constexpr std::size_t kCommandSize = 32;
  static constexpr std::size_t kTaskNameSize = 128;
  // Zero-terminated, cut to 31 characters.
  alignas(8) char CommandOn[kCommandSize] = {};
  char CommandOff[kCommandSize] = {};
  // n of the power switch's "COMn"; the item's serial layer maps it.
  int32_t ComPort = -1;
  int32_t CyclesWanted = -1;
  int32_t RuntimeWanted = -1;
  int32_t MinSecondsSleepAfterPowerOn = 0;
  int32_t MinSecondsSleepAfterPowerOff = 2;
  // Milliseconds after every character sent to the switch.
  int32_t SleepBetweenCharacters = 0;
  int32_t MaxNrRetriesWhenError = 5;
  CProgressFile* ProgressKeeper = nullptr;
  CResultDbDataStructure* ResultDb = nullptr;
  CResultBase* ResultStore = nullptr;
  CLogger* Logger = nullptr;
  char TaskName[kTaskNameSize] = {};
};

// The record Primetune's calibration sheet measurement receives: the head
// filled from the task, then the task's basic calibration values.
struct MeasureCalibrationSheetData : TaskParamRecord {
  alignas(8) CalibrateBasicParameters Basic;
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(LifeTestData, Runtime) == record_layout::kFieldsStart + 0);
static_assert(offsetof(LifeTestData, UseFullSpeed) == record_layout::kFieldsStart + 4);
static_assert(offsetof(LifeTestData, DPI) == record_layout::kFieldsStart + 8);
static_assert(offsetof(LifeTestData, Width) == record_layout::kFieldsStart + 12);
static_assert(offsetof(LifeTestData, ScanMode) == record_layout::kFieldsStart + 16);
static_assert(offsetof(LifeTestData, IncompleteSettings) == record_layout::kFieldsStart + 20);
static_assert(offsetof(LifeTestData, Reset) == record_layout::kFieldsStart + 21);
static_assert(offsetof(LifeTestData, Version) == record_layout::kFieldsStart + 24);
static_assert(offsetof(LifeTestData, ProgressKeeper) == record_layout::kFieldsStart + 32);
static_assert(offsetof(LifeTestData, ResultDb) == record_layout::kFieldsStart + 40);
static_assert(offsetof(LifeTestData, ResultStore) == record_layout::kFieldsStart + 48);
static_assert(offsetof(LifeTestData, TaskName) == record_layout::kFieldsStart + 184 - LifeTestData::kTaskNameSize);
static_assert(sizeof(LifeTestData) == record_layout::kFieldsStart + 184);
static_assert(offsetof(PowerCyclingData, CommandOn) == record_layout::kFieldsStart + 0);
static_assert(offsetof(PowerCyclingData, CommandOff) == record_layout::kFieldsStart + 32);
static_assert(offsetof(PowerCyclingData, ComPort) == record_layout::kFieldsStart + 64);
static_assert(offsetof(PowerCyclingData, MaxNrRetriesWhenError) == record_layout::kFieldsStart + 64 + 6 * 4);
static_assert(offsetof(PowerCyclingData, ProgressKeeper) == record_layout::kFieldsStart + 96);
static_assert(offsetof(PowerCyclingData, ResultDb) == record_layout::kFieldsStart + 104);
static_assert(offsetof(PowerCyclingData, ResultStore) == record_layout::kFieldsStart + 112);
static_assert(offsetof(PowerCyclingData, Logger) == record_layout::kFieldsStart + 120);
static_assert(offsetof(PowerCyclingData, TaskName) == record_layout::kFieldsStart + 128);
static_assert(sizeof(PowerCyclingData) == record_layout::kFieldsStart + 256);
static_assert(offsetof(MeasureCalibrationSheetData, Basic) == record_layout::kFieldsStart);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

}  // namespace qln::worker
