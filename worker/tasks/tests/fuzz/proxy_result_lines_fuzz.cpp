// Fuzz target of the proxy tasks' result writers: each result record kind
// filled with arbitrary counts, flags, numbers and short texts, as an
// outside plug-in may leave it, then its writer. A writer never reads past
// a record's arrays (the sanitizers tell) and writes only the keys of its
// kind.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cis/A2CalibrateFirstLine.h"
#include "ResultLinesFuzz.h"
#include "environment/Ini.h"
#include "tasks/ProxyResultLines.h"

using namespace qln::worker;
using namespace qln::worker::fuzzing;

// The first byte modulo nine picks the record kind, the bytes after it fill that record field by
// field, and its writer then puts lines into a new store, whose keys OnlyKeys holds against the
// kind's pattern. The order of the Take, Flag and Text calls is the input format: reordering them,
// or renumbering the cases, gives a saved input another meaning.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0)
    return 0;
  Bytes in(data, size);
  Store store;
  switch (in.Take<uint8_t>() % 9) {
    case 0: {
      CResults_CheckSensor r;
      // The count is any 32-bit number, negative and huge ones included, while every slot up to
      // kMaxSensors is filled; the writer has to bound the count by itself.
      r.m_iCount = in.Take<int32_t>();
      for (int i = 0; i < CResults_CheckSensor::kMaxSensors; ++i) {
        // The leading S keeps a name from being empty and gives the pattern below a fixed start;
        // [\s\S] then admits every character, line breaks too, which a dot would not.
        r.m_strName[i] = "S" + in.Text();
        r.m_bPassed[i] = in.Flag();
      }
      WriteCheckSensorLines(store, "S", &r);
      OnlyKeys(store, "S[\\s\\S]*", CResults_CheckSensor::kMaxSensors);
      break;
    }
    case 1: {
      CResults_CheckUSB3 r;
      r.m_iNewScannerHandle = in.Take<int32_t>();
      r.m_iExpected4MbTransfers = in.Take<int32_t>();
      r.m_iSucceeded4MbTransfers = in.Take<int32_t>();
      r.m_iExtraResult = in.Take<int32_t>();
      WriteCheckUsb3Lines(store, "S", &r);
      // Two keys are admitted though four numbers go in, so the handle and the expected count must
      // not show up as keys of their own.
      OnlyKeys(store, "Times4MbSucceded|Result_Extra", 2);
      break;
    }
    case 2: {
      UserConfirmParamRecord settings;
      // TextCount may say more than the answer array holds; the pattern ends at Item10, so a
      // writer that went by the count alone would show by an Item11.
      settings.TextCount = in.Take<int32_t>();
      CResults_CheckUserConfirm r;
      for (int32_t& answer : r.m_iAnswer)
        answer = in.Take<int32_t>();
      WriteUserConfirmLines(store, "S", &settings, &r);
      OnlyKeys(store, "Item([1-9]|10)", 10);
      break;
    }
    case 3: {
      FocusParamRecord settings;
      settings.LimitCamera = in.Take<double>();
      settings.LimitMtf = in.Take<double>();
      CResults_Focus r;
      r.m_iResult = in.Take<uint8_t>() % 2;
      for (auto& row : r.Focus_Homogenity)
        for (double& v : row)
          v = in.Take<double>();
      for (auto& row : r.MTF_Min)
        for (double& v : row)
          v = in.Take<double>();
      WriteFocusJigLines(store, "S", &settings, &r, in.Take<int32_t>());
      // Two tables times cameras A to H make 16 keys, and the two limits bring the number to 18.
      OnlyKeys(
          store,
          "(Focus_Homogenity|MTF_Min)\\[Camera [A-H]\\]\\[QLN_COLOR_GREEN\\]|_Limit_Focus_Homogenity|_Limit_MTF_Min",
          18);
      break;
    }
    case 4: {
      A2LightPathParamRecord settings;
      settings.Scanline_Tilt_Limit = in.Take<double>();
      settings.SWU_Deviation_Limit = in.Take<double>();
      CResults_A2LightPathAdjustment r;
      // Chance bytes would hardly ever form exactly -1e9, so a flag chooses it outright. No double
      // is taken for the field then, and the later fields read from earlier bytes of the input.
      r.m_dScanLineTilt = in.Flag() ? -1e9 : in.Take<double>();
      r.m_dScanLineDeviation = in.Take<double>();
      r.m_dMirrorCarriageTiltFront = in.Flag() ? -1e9 : in.Take<double>();
      r.m_dMirrorCarriageTiltRear = in.Take<double>();
      r.m_dSwuDeviation = in.Flag() ? -1e9 : in.Take<double>();
      r.m_dSwuCentering = in.Take<double>();
      WriteLightPathLines(store, "S", &settings, &r);
      OnlyKeys(store, "SWU_(Deviation|Centering)|Scanline_(Tilt|Deviation)|MirrorCarriage_Tilt_(Front|Rear)", 6);
      break;
    }
    case 5: {
      CameraAdjustmentParamRecord settings;
      settings.UseFloatingOap = in.Take<int32_t>();
      settings.CameraWidthDeviationLimit = in.Take<double>();
      // The results lie inside the settings record, so filling r fills settings, and the writer is
      // handed that one record only.
      CResultsCameraAdjustment& r = settings.Results;
      r.m_iCameraCount = in.Take<int32_t>();
      r.m_bCameraTestingRequested = in.Flag();
      r.m_dSpare[0] = in.Take<double>();
      r.m_dSpare[1] = in.Take<double>();
      for (int c = 0; c < CResultsCameraAdjustment::kCameras; ++c) {
        r.m_dWidthDeviation[c] = in.Take<double>();
        r.m_bWidthExceeded[c] = in.Flag();
        r.m_iOapStatus[c] = in.Take<int32_t>();
        r.m_dOvershoot[c] = in.Take<double>();
        r.m_iForwardResponse_msec[c] = in.Take<int32_t>();
        r.m_dEndValue[c] = in.Take<double>();
      }
      WriteCameraAdjustmentLines(store, "S", &settings);
      // Twelve names in the pattern carry no camera letter, CameraOapAlignmentRequest is one more,
      // and the rest repeat for cameras A to H.
      OnlyKeys(store,
               "LiftErrorCorrectionFactor|AllowLiftErrorCorrectionFactorEdit|UseSWULinesCalculation|GrayPivotFactor|"
               "UseFloatingOap|DisableAutoRequestOapPositioning|FloatingOap(KplateYAdjustment|XPositionLimit|"
               "YPositionLimit)|VerticalCameraAlignment(MaxTestPosition|KplateLeft|KplateRight)|Camera(Width|Center)Deviation_Camera_[A-H]|"
               "CameraOapAlignmentRequest|CameraOapAlignment_Camera_[A-H]|Alignment(OapStatus|EndState|StartValue|"
               "Overshoot|Undershoot|ForwardAfterRun|ReverseAfterRun|EndValue)_Camera_[A-H]|"
               "Alignment(Forward|Reverse)Response_Camera_[A-H]_msec",
               12 + 8 * 14 + 1);
      break;
    }
    case 6: {
      CResults_Check_QR_Code r;
      r.m_strText = in.Text();
      WriteQrCodeLines(store, "S", &r);
      OnlyKeys(store, "Read URL", 1);
      break;
    }
    case 7: {
      CResults_MeasureCalibrationSheet r;
      r.m_strText = in.Text();
      WriteMeasureCalibrationSheetLines(store, "S", &r);
      OnlyKeys(store, "modifiedBlacklLabValue", 1);
      break;
    }
    // Remainder 8 ends up here, as with a first byte of 8 or 17, so the modulus and the cases have
    // to change together.
    default: {
      CA2CalibrateFirstLine calibration;
      calibration.m_dCalculatedOffset = in.Take<double>();
      calibration.m_dOffsetLimit = in.Take<double>();
      calibration.m_dEdgeMin = in.Take<double>();
      calibration.m_dEdgeMax = in.Take<double>();
      WriteFirstLineLines(store, "S", &calibration);
      OnlyKeys(store, "FirstScanLine|FirstScanLine_Slant", 2);
      break;
    }
  }
  return 0;
}
