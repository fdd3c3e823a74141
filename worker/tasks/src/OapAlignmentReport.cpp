// The vertical camera alignment report.
#include "tasks/OapAlignmentReport.h"

#include <algorithm>

#include "environment/Ini.h"
#include "fidello/TaskParamRecords.h"
#include "platform/text_format.h"
#include "results/ResultsCameraAdjustment.h"

namespace qln::worker {
namespace {

// Writes the camera alignment results from the settings record into one section of the result
// store, quantity by quantity, with one line per camera. The small helpers turn a figure, its
// limit and its failed flag into text, and WriteOapAlignmentReport decides which figures count as
// measured. Motor figures appear only when camera testing was requested, while the alignment
// states, start values and end values appear in both modes. The pass flags are taken from the
// results as they stand; nothing here compares a value with its limit.
char CameraLetter(int index) { return static_cast<char>('A' + index); }

// The report's values are texts of at most 255 characters.
std::string Value(std::string text) {
  if (text.size() > 255)
    text.resize(255);
  return text;
}

// The value rules: a measured value against its limit, or the limit alone,
// with "ok" or "failed".
std::string MeasuredDouble(bool measured, double value, double limit, bool failed) {
  // The verdict and the sign both follow the failed flag, not a comparison made here. A value of
  // 0.5 with limit 1 and no failure gives "0.50 (< 1.00): ok". An unmeasured value still carries
  // its verdict, so a set flag gives "Not measured (1.00): failed".
  const char* verdict = failed ? "failed" : "ok";
  if (!measured)
    return Value(plat::Format("Not measured (%.2f): %s", limit, verdict));
  return Value(plat::Format("%.2f (%c %.2f): %s", value, failed ? '>' : '<', limit, verdict));
}

std::string MeasuredInt(bool measured, int value, int limit, bool failed) {
  const char* verdict = failed ? "failed" : "ok";
  if (!measured)
    return Value(plat::Format("Not measured (%d): %s", limit, verdict));
  return Value(plat::Format("%d (%c %d): %s", value, failed ? '>' : '<', limit, verdict));
}

// The limit is used on both sides of zero. A value of -3 with limit 2 and the failed flag set
// reads "-3.00 (> -2.00..2.00): failed", so '>' here means outside the range, not larger.
std::string MeasuredRange(bool measured, double value, double limit, bool failed) {
  const char* verdict = failed ? "failed" : "ok";
  if (!measured)
    return Value(plat::Format("Not measured (%.2f): %s", limit, verdict));
  return Value(plat::Format("%.2f (%c %.2f..%.2f): %s", value, failed ? '>' : '<', -limit, limit, verdict));
}

}  // namespace

void WriteOapAlignmentReport(CResultBase& store, const std::string& section,
                             const CameraAdjustmentParamRecord* settings) {
  // Without a settings record there are no results either, as they are part of it, and the section
  // stays untouched.
  if (settings == nullptr)
    return;
  const CameraAdjustmentParamRecord& s = *settings;
  const CResultsCameraAdjustment& r = s.Results;
  // The clamp keeps every index below inside the per-camera arrays. A count of zero or less leaves
  // only the request line.
  const int cameras = std::clamp(r.m_iCameraCount, 0, CResultsCameraAdjustment::kCameras);
  const bool testing = r.m_bCameraTestingRequested;
  store.SetValue(section, "CameraOapAlignmentRequest", testing ? "Do camera testing" : "Align only");
  // The done flag is tested first, so a failed flag has no effect on a camera whose alignment was
  // not done.
  for (int c = 0; c < cameras; ++c)
    store.SetValue(section, plat::Format("CameraOapAlignment_Camera_%c", CameraLetter(c)),
                   !r.m_bOapAlignmentDone[c] ? "Not done" : (r.m_bOapAlignmentFailed[c] ? "Failed" : "Done"));
  for (int c = 0; c < cameras; ++c) {
    // Only 1 and 2 have a text of their own; any other status reads "Not checked".
    const int status = r.m_iOapStatus[c];
    store.SetValue(section, plat::Format("AlignmentOapStatus_Camera_%c", CameraLetter(c)),
                   status == 1 ? "Not valid" : (status == 2 ? "Valid" : "Not checked"));
  }
  for (int c = 0; c < cameras; ++c)
    store.SetValue(section, plat::Format("AlignmentEndState_Camera_%c", CameraLetter(c)),
                   plat::Format("%d", r.m_iEndState[c]));
  // The start value has no limit and so no verdict. Anything below -1e8 stands for a missing
  // measurement, which leaves ordinary negative positions printable.
  for (int c = 0; c < cameras; ++c)
    store.SetValue(section, plat::Format("AlignmentStartValue_Camera_%c", CameraLetter(c)),
                   r.m_dStartValue[c] < -1e8 ? std::string("Not measured")
                                             : Value(plat::Format("%.2f", r.m_dStartValue[c])));
  if (testing) {
    // For overshoot and undershoot any negative value means not measured, and 0 is a valid figure.
    // The results hold passed flags while the helper wants a failed flag, hence the negation.
    for (int c = 0; c < cameras; ++c)
      store.SetValue(section, plat::Format("AlignmentOvershoot_Camera_%c", CameraLetter(c)),
                     MeasuredDouble(r.m_dOvershoot[c] >= 0.0, r.m_dOvershoot[c], s.CameraMotorMaxOvershootLimit,
                                    !r.m_bOvershootPassed[c]));
    for (int c = 0; c < cameras; ++c)
      store.SetValue(section, plat::Format("AlignmentUndershoot_Camera_%c", CameraLetter(c)),
                     MeasuredDouble(r.m_dUndershoot[c] >= 0.0, r.m_dUndershoot[c], s.CameraMotorMaxUndershootLimit,
                                    !r.m_bUndershootPassed[c]));
    // After-run figures may be negative, so the test for a missing one is the far lower -1e8. With
    // the overshoot test, a real value of -0.5 would be reported as not measured.
    for (int c = 0; c < cameras; ++c)
      store.SetValue(section, plat::Format("AlignmentForwardAfterRun_Camera_%c", CameraLetter(c)),
                     MeasuredDouble(r.m_dForwardAfterRun[c] >= -1e8, r.m_dForwardAfterRun[c],
                                    s.CameraMotorForwardAfterRunLimit, !r.m_bForwardAfterRunPassed[c]));
    for (int c = 0; c < cameras; ++c)
      store.SetValue(section, plat::Format("AlignmentReverseAfterRun_Camera_%c", CameraLetter(c)),
                     MeasuredDouble(r.m_dReverseAfterRun[c] >= -1e8, r.m_dReverseAfterRun[c],
                                    s.CameraMotorReverseAfterRunLimit, !r.m_bReverseAfterRunPassed[c]));
    // Response times are whole milliseconds; a negative one means not measured, and 0 is printed
    // as a measured time.
    for (int c = 0; c < cameras; ++c)
      store.SetValue(section, plat::Format("AlignmentForwardResponse_Camera_%c_msec", CameraLetter(c)),
                     MeasuredInt(r.m_iForwardResponse_msec[c] >= 0, r.m_iForwardResponse_msec[c],
                                 s.CameraMotorForwardResponseLimit_msec, !r.m_bForwardResponsePassed[c]));
    for (int c = 0; c < cameras; ++c)
      store.SetValue(section, plat::Format("AlignmentReverseResponse_Camera_%c_msec", CameraLetter(c)),
                     MeasuredInt(r.m_iReverseResponse_msec[c] >= 0, r.m_iReverseResponse_msec[c],
                                 s.CameraMotorReverseResponseLimit_msec, !r.m_bReverseResponsePassed[c]));
  }
  // The end value stands outside the testing block, so an alignment-only run reports it too. It
  // may lie on either side of zero and is therefore shown against the range from -limit to +limit.
  for (int c = 0; c < cameras; ++c)
    store.SetValue(section, plat::Format("AlignmentEndValue_Camera_%c", CameraLetter(c)),
                   MeasuredRange(r.m_dEndValue[c] >= -1e8, r.m_dEndValue[c], s.CameraOapAlignmentEndLimit,
                                 !r.m_bEndValuePassed[c]));
}

}  // namespace qln::worker
