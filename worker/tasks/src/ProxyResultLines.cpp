// The result lines of the proxy tasks.
#include "tasks/ProxyResultLines.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "cis/A2CalibrateFirstLine.h"
#include "environment/Ini.h"

namespace qln::worker {
namespace {

// Turns the results of the proxy tasks into lines of a result store. Each public function takes
// the store, a section and the task's result data, returns without writing if a record it needs is
// null, and keeps no state between calls. Counts taken from the records are clamped before they
// index an array. Some verdicts are worked out here from value and limit, while the camera
// deviations use flags already stored in the results.
constexpr double kNotMeasured = -1e9;
// Bounds the per-camera loops, and with them the letters to A through H.
constexpr int kMaxCameras = 8;

// The attribute lets the compiler check the arguments against the format, which a variadic
// function would otherwise accept unchecked.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Text longer than 255 characters is cut and still terminated. A negative return means a
  // formatting error and gives an empty string.
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return n < 0 ? std::string() : std::string(text);
}

char Camera(int index) { return static_cast<char>('A' + index); }

// A negative count becomes 0, so the loops that use it write nothing.
int Cameras(int count) { return std::clamp(count, 0, kMaxCameras); }

const char* OkOrFailed(bool ok) { return ok ? "OK" : "Failed"; }

void WriteWithin(CResultBase& store, const std::string& section, const char* key, double value, double limit) {
  // Both limits belong to the allowed range, and the test uses the unrounded value. With a limit
  // of 0.5, a value of 0.50004 is printed as 0.5000 and still reads Failed.
  const bool ok = value >= -limit && value <= limit;
  store.SetValue(section, key, Format("%.4f\t(<>%.2f) %s", value, limit, OkOrFailed(ok)));
}

// The camera adjustment's forms of a deviation: "Not measured" above
// 10000, else the value against the range.
std::string Deviation(double value, double limit, bool failed) {
  const char* verdict = failed ? "failed" : "ok";
  // A value of exactly 10000 still counts as measured. The verdict comes from the caller's flag in
  // both forms, so "Not measured" can end in ok or failed.
  if (value > 10000.0)
    return Format("Not measured (%.2f..%.2f): %s", -limit, limit, verdict);
  return Format("%.2f (%c %.2f..%.2f): %s", value, failed ? '>' : '<', -limit, limit, verdict);
}

}  // namespace

void WriteCheckSensorLines(CResultBase& store, const std::string& section, const CResults_CheckSensor* results) {
  if (results == nullptr)
    return;
  // The names and pass flags are fixed arrays, so the count is held to their size. The sensor's
  // name is the key of its line.
  const int count = std::clamp(results->m_iCount, 0, CResults_CheckSensor::kMaxSensors);
  for (int i = 0; i < count; ++i)
    store.SetValue(section, results->m_strName[i], OkOrFailed(results->m_bPassed[i]));
}

void WriteCheckUsb3Lines(CResultBase& store, const std::string& section, const CResults_CheckUSB3* results) {
  if (results == nullptr)
    return;
  // Only an exact match passes; more transfers than expected fail just as fewer do.
  const bool allSucceeded = results->m_iSucceeded4MbTransfers == results->m_iExpected4MbTransfers;
  store.SetValue(section, "Times4MbSucceded",
                 Format("%d (==%d) %s", results->m_iSucceeded4MbTransfers, results->m_iExpected4MbTransfers,
                        allSucceeded ? "OK" : "FAILED"));
  // The cast gives %X the unsigned argument it requires. Any value other than 0 fails, negative
  // ones included.
  store.SetValue(section, "Result_Extra",
                 Format("0x%X (==0x00) %s", static_cast<unsigned>(results->m_iExtraResult),
                        results->m_iExtraResult == 0 ? "OK" : "FAILED"));
}

void WriteUserConfirmLines(CResultBase& store, const std::string& section, const UserConfirmParamRecord* settings,
                           const CResults_CheckUserConfirm* results) {
  if (settings == nullptr || results == nullptr)
    return;
  // The count is held to the smaller of the two array sizes, because the number of texts comes
  // from the settings while the answers are read from the results.
  const int count = std::clamp(
      settings->TextCount, 0, std::min<int>(UserConfirmParamRecord::kMaxTexts, CResults_CheckUserConfirm::kMaxAnswers));
  // Keys count from 1 and answers from 0, so Item1 reports answer 0. Any answer other than
  // kConfirmed reads Failed.
  for (int n = 1; n <= count; ++n)
    store.SetValue(section, Format("Item%d", n),
                   OkOrFailed(results->m_iAnswer[n - 1] == CResults_CheckUserConfirm::kConfirmed));
}

void WriteFocusJigLines(CResultBase& store, const std::string& section, const FocusParamRecord* settings,
                        const CResults_Focus* results, int cameraCount) {
  // A result code other than 0 suppresses the whole block, limits included, so figures of a failed
  // run are not stored.
  if (settings == nullptr || results == nullptr || results->m_iResult != 0)
    return;
  const int cameras = Cameras(cameraCount);
  // Only the green channel is reported. The values of all cameras come first and their common
  // limit follows in a line of its own; the MTF values below keep the same order.
  for (int c = 0; c < cameras; ++c)
    store.WriteDouble(section, Format("Focus_Homogenity[Camera %c][QLN_COLOR_GREEN]", Camera(c)),
                      results->Focus_Homogenity[c][CResults_Focus::kGreen]);
  store.WriteDouble(section, "_Limit_Focus_Homogenity", settings->LimitCamera);
  for (int c = 0; c < cameras; ++c)
    store.WriteDouble(section, Format("MTF_Min[Camera %c][QLN_COLOR_GREEN]", Camera(c)),
                      results->MTF_Min[c][CResults_Focus::kGreen]);
  store.WriteDouble(section, "_Limit_MTF_Min", settings->LimitMtf);
}

void WriteQrCodeLines(CResultBase& store, const std::string& section, const CResults_Check_QR_Code* results) {
  if (results == nullptr)
    return;
  store.WriteString(section, "Read URL", results->m_strText);
}

void WriteLightPathLines(CResultBase& store, const std::string& section, const A2LightPathParamRecord* settings,
                         const CResults_A2LightPathAdjustment* results) {
  if (settings == nullptr || results == nullptr)
    return;
  // The first figure of each pair decides for both. If the deviation is still at -1e9, the
  // centering line is left out too, whatever its value. The scan line and mirror carriage pairs
  // work the same way, so a partly finished adjustment reports only the pairs it reached.
  if (results->m_dSwuDeviation > kNotMeasured) {
    WriteWithin(store, section, "SWU_Deviation", results->m_dSwuDeviation, settings->SWU_Deviation_Limit);
    WriteWithin(store, section, "SWU_Centering", results->m_dSwuCentering, settings->SWU_Centering_Limit);
  }
  if (results->m_dScanLineTilt > kNotMeasured) {
    WriteWithin(store, section, "Scanline_Tilt", results->m_dScanLineTilt, settings->Scanline_Tilt_Limit);
    WriteWithin(store, section, "Scanline_Deviation", results->m_dScanLineDeviation,
                settings->Scanline_Deviation_Limit);
  }
  // The front tilt stands for the pair, and one limit serves both front and rear.
  if (results->m_dMirrorCarriageTiltFront > kNotMeasured) {
    WriteWithin(store, section, "MirrorCarriage_Tilt_Front", results->m_dMirrorCarriageTiltFront,
                settings->MirrorCarriage_Tilt_Limit);
    WriteWithin(store, section, "MirrorCarriage_Tilt_Rear", results->m_dMirrorCarriageTiltRear,
                settings->MirrorCarriage_Tilt_Limit);
  }
}

void WriteCameraAdjustmentLines(CResultBase& store, const std::string& section,
                                const CameraAdjustmentParamRecord* settings) {
  // The results are part of the settings record, so this one check covers both.
  if (settings == nullptr)
    return;
  const CameraAdjustmentParamRecord& s = *settings;
  store.SetValue(section, "LiftErrorCorrectionFactor", Format("%.05f", s.LiftErrorCorrectionFactor));
  store.SetValue(section, "AllowLiftErrorCorrectionFactorEdit",
                 Format("%d", s.AllowLiftErrorCorrectionFactorEdit ? 1 : 0));
  store.SetValue(section, "UseSWULinesCalculation", Format("%d", s.UseSWULinesCalculation));
  store.SetValue(section, "GrayPivotFactor", Format("%.02f", s.GrayPivotFactor));
  store.SetValue(section, "UseFloatingOap", Format("%d", s.UseFloatingOap));
  // These settings are written only when the floating OAP is switched on with a value above 0. The
  // switch itself is always written, so a reader can tell why they are absent.
  if (s.UseFloatingOap > 0) {
    store.SetValue(section, "DisableAutoRequestOapPositioning", Format("%d", s.DisableAutoRequestOapPositioning));
    store.SetValue(section, "FloatingOapKplateYAdjustment", Format("%.02f", s.FloatingOapKplateYAdjustment));
    store.SetValue(section, "FloatingOapXPositionLimit", Format("%.02f", s.FloatingOapXPositionLimit));
    store.SetValue(section, "FloatingOapYPositionLimit", Format("%.02f", s.FloatingOapYPositionLimit));
    store.SetValue(section, "VerticalCameraAlignmentMaxTestPosition",
                   Format("%.02f", s.VerticalCameraAlignmentMaxTestPosition));
  }
  // The K-plate positions are the two values of the results block, where the
  // OAP measurement leaves the mean end-line differences of the left and the
  // right end.
  store.SetValue(section, "VerticalCameraAlignmentKplateLeft", Format("%.02f", s.Results.m_dSpare[0]));
  store.SetValue(section, "VerticalCameraAlignmentKplateRight", Format("%.02f", s.Results.m_dSpare[1]));
  const CResultsCameraAdjustment& r = s.Results;
  // The count comes from the results block. The deviation loops stop at eight cameras at most,
  // while the alignment report called below applies its own bound to the same count.
  const int cameras = Cameras(r.m_iCameraCount);
  // The results hold an exceeded flag, which already has the sense of failed and is passed on
  // without negation.
  for (int c = 0; c < cameras; ++c)
    store.SetValue(section, Format("CameraWidthDeviation_Camera_%c", Camera(c)),
                   Deviation(r.m_dWidthDeviation[c], s.CameraWidthDeviationLimit, r.m_bWidthExceeded[c]));
  for (int c = 0; c < cameras; ++c)
    store.SetValue(section, Format("CameraCenterDeviation_Camera_%c", Camera(c)),
                   Deviation(r.m_dCenterDeviation[c], s.CameraCenterDeviationLimit, r.m_bCenterExceeded[c]));
  // The alignment lines go last into the same section, from the same record.
  WriteOapAlignmentReport(store, section, settings);
}

void WriteMeasureCalibrationSheetLines(CResultBase& store, const std::string& section,
                                       const CResults_MeasureCalibrationSheet* results) {
  if (results == nullptr)
    return;
  store.WriteString(section, "modifiedBlacklLabValue", results->m_strText);
}

void WriteFirstLineLines(CResultBase& store, const std::string& section, const CA2CalibrateFirstLine* calibration) {
  if (calibration == nullptr)
    return;
  const double offset = calibration->m_dCalculatedOffset;
  // The lower limit is asked for separately instead of being the negated upper one, so the allowed
  // range need not be symmetric.
  const double low = calibration->GetNegativeOffsetLimit();
  const double high = calibration->GetOffsetLimit();
  // Both limits are excluded, unlike in WriteWithin. With limits of -1 and 1, an offset of exactly
  // 1 reads Failed and 0.99 reads OK.
  store.SetValue(section, "FirstScanLine",
                 Format("%.4f\t(%.2f<x<%.2f) %s", offset, low, high, OkOrFailed(low < offset && offset < high)));
  store.SetValue(
      section, "FirstScanLine_Slant",
      Format("%.4fPix\t(%.2f<x<%.2f) %s", calibration->m_dEdgeMax - calibration->m_dEdgeMin, 0.0, 10000.0, "OK"));
}

}  // namespace qln::worker
