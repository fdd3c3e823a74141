#include "tasks/TaskCameraAlignment.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <sstream>
#include <vector>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

constexpr int kNoRuler = 201;
constexpr int kTooManyScans = 352;
constexpr int kAlignmentFailed = 946;
constexpr int kScanFailed = 987;
constexpr int kVerticalStitchFailed = 988;
constexpr int kDiagonalStitchFailed = 989;
constexpr int kValidateAlignment = 1007;
constexpr int kValidateStitching = 1008;

constexpr int kMaxAreas = 7;

}  // namespace

// The task's own automatic stitching.
class CTaskCameraAlignment::OwnStitcher final : public CameraAlignmentStitcher {
 public:
  explicit OwnStitcher(CAutoStitch& a) : m_a(a) {}
  bool Scan() override { return m_a.Scan(0); }
  bool FindPatternStart() override { return m_a.FindHorizontalLineRange(); }
  bool AnalysePicture() override { return m_a.AnalysePicture(); }
  bool StitchFromVerticalLines() override { return m_a.Stitching_FromVerticalLines(); }
  bool StitchWithDiagonalLines() override { return m_a.StitchWithDiagonalLines(); }
  void MeasureDiagonalLines() override { m_a.MeasureDiagonalLines(); }
  bool AlignmentWithinLimit(double limit, char* flags) override {
    return m_a.IsVerticalAlignmentWithinLimit(limit, flags);
  }
  bool StitchingWithinLimit(double limit, char* flags) override { return m_a.IsStitchWithinLimit(limit, flags); }
  int CorrectAlignment(double limit) override { return m_a.AlignCamerasWithMotors(limit); }
  int CorrectStitching(double) override { return m_a.ApplyStitchValuesToAllModes(); }
  int AreaCount() override { return std::clamp(m_a.m_Scanner.GetCameraCount() - 1, 0, kMaxAreas); }
  double Alignment(int area) override { return m_a.m_dVerticalAlignment[area]; }
  double Stitching(int area) override { return m_a.m_dStitch[area]; }
  const CPicture& Picture() override { return m_a.m_Pic; }

 private:
  CAutoStitch& m_a;
};

CTaskCameraAlignment::CTaskCameraAlignment(CScanner* scanner)
    : CTaskBase(scanner), m_pOwn(std::make_unique<OwnStitcher>(m_AutoStitch)), m_pStitcher(m_pOwn.get()) {}

CTaskCameraAlignment::~CTaskCameraAlignment() = default;

void CTaskCameraAlignment::UseStitcher(CameraAlignmentStitcher* stitcher) {
  m_pStitcher = stitcher != nullptr ? stitcher : m_pOwn.get();
}

int CTaskCameraAlignment::Error(int entry) const { return static_cast<int>(ToQlnResult(entry)); }

double CTaskCameraAlignment::LimitInPixels(double limitAt1200) const {
  const double r = m_pStitcher->Picture().m_iResolution;
  return limitAt1200 / (1200.0 / r);
}

int CTaskCameraAlignment::DoTaskUnsafe() {
  try {
    m_AutoStitch.m_SheetInfo = m_SheetInfo;
    m_AutoStitch.AttachScanner(m_ptrScanner->GetHandle());
    m_ptrScanner->WriteScanOption0(0);
    int result = 0;
    if (m_bCalibrate) {
      result = Calibrate();
    } else if (m_bValidate) {
      m_ptrScanner->CIS_SelectModeForDPI(600);
      m_AutoStitch.m_bApplyCisAlignment = false;
      result = Validate();
    } else {
      m_ptrLogger->WriteLine(0, LogNoTimeStamp, "CTaskCameraAlignment: neither calibration nor validation is set");
      return Error(kAlignmentFailed);
    }
    if (result != 0)
      return result;
    return m_bStoreToFlash ? StoreToFlash(true) : 0;
  } catch (...) {
    return Error(kAlignmentFailed);
  }
}

void CTaskCameraAlignment::LogValues() {
  CCameraAlignment::LogValues(*m_ptrLogger, m_bCalibrate, *m_pStitcher, AlignmentLimitInPixels(),
                              StitchingLimitInPixels());
}

int CTaskCameraAlignment::Calibrate() {
  CameraAlignmentStitcher& s = *m_pStitcher;
  for (m_iScans = 0; m_iScans < kMaxScans;) {
    const int scan = m_iScans++;
    if (!s.Scan())
      return Error(kScanFailed);
    if (m_bSaveScans)
      SavePictureAsTiff("CameraAlignment_" + std::to_string(scan) + ".tif", s.Picture());
    if (!s.FindPatternStart())
      return Error(kNoRuler);
    s.AnalysePicture();
    if (scan == 0) {
      if (!s.StitchFromVerticalLines())
        return Error(kVerticalStitchFailed);
    } else if (!s.StitchWithDiagonalLines()) {
      return Error(kDiagonalStitchFailed);
    }
    LogValues();
    const double alignmentLimit = AlignmentLimitInPixels();
    const double stitchingLimit = StitchingLimitInPixels();
    const bool aligned = s.AlignmentWithinLimit(alignmentLimit, nullptr);
    const bool stitched = s.StitchingWithinLimit(stitchingLimit, nullptr);
    if (aligned && stitched)
      return 0;
    int result = s.CorrectAlignment(alignmentLimit);
    if (result == 0)
      result = s.CorrectStitching(stitchingLimit);
    if (result != 0)
      return result;
  }
  m_ptrLogger->WriteLine(0, LogNoTimeStamp, "ERROR::Stitch and align. Too many scans");
  return Error(kTooManyScans);
}

int CTaskCameraAlignment::Validate() {
  CameraAlignmentStitcher& s = *m_pStitcher;
  if (!s.Scan())
    return Error(kScanFailed);
  if (m_bSaveScans)
    SavePictureAsTiff("CameraAlignment_Validate.tif", s.Picture());
  if (!s.FindPatternStart())
    return Error(kNoRuler);
  s.AnalysePicture();
  s.MeasureDiagonalLines();
  LogValues();
  m_HelpMask = 0;
  m_strErrorText.clear();
  m_iFailCount = 0;
  const int areas = std::clamp(s.AreaCount(), 0, kMaxAreas);
  char flags[kMaxAreas] = {};
  int result = 0;
  if (!s.AlignmentWithinLimit(AlignmentLimitInPixels(), flags)) {
    for (int a = 0; a < areas; ++a)
      if (flags[a] != 0) {
        SetHelpMaskStitchAreaFailed(a);
        ++m_iFailCount;
      }
    result = Error(kValidateAlignment);
  }
  std::fill(flags, flags + kMaxAreas, 0);
  if (!s.StitchingWithinLimit(StitchingLimitInPixels(), flags)) {
    for (int a = 0; a < areas; ++a)
      if (flags[a] != 0) {
        SetHelpMaskStitchAreaFailed(a);
        ++m_iFailCount;
      }
    if (result == 0)
      result = Error(kValidateStitching);
  }
  return result;
}

void CTaskCameraAlignment::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  CameraAlignmentStitcher& s = *m_pStitcher;
  const int areas = std::clamp(s.AreaCount(), 0, kMaxAreas);
  const auto lines = [&](const char* format, double limit, bool alignment) {
    for (int a = 0; a < areas; ++a) {
      char key[64];
      std::snprintf(key, sizeof key, format, 'A' + a, 'B' + a);
      const double v = alignment ? s.Alignment(a) : s.Stitching(a);
      char value[96];
      std::snprintf(value, sizeof value, "%6.2f\t(<%6.2f pixels) %s", v, limit,
                    -limit < v && v < limit ? "OK" : "Failed");
      m_ptrResultStore->SetValue(m_strSection, key, value);
    }
  };
  lines("Alignment_Camera_%c%c_pixel", AlignmentLimitInPixels(), true);
  lines("Stitching_Camera_%c%c_pixel", StitchingLimitInPixels(), false);
}

int CTaskCameraAlignment::PostTask() {
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans && m_pStitcher->Picture().HoldsPicture())
    SavePictureAsTiff("CameraAlignment_Fail.tif", m_pStitcher->Picture());
  return 0;
}

void CCameraAlignment::LogValues(CLogger& logger, bool calibrating, CameraAlignmentStitcher& stitcher,
                                 double alignmentLimit, double stitchingLimit) {
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(2);
  const int areas = std::clamp(stitcher.AreaCount(), 0, kMaxAreas);
  text << "CCameraAlignment::" << (calibrating ? "Calibrate" : "Validate") << "\n";
  text << "CCameraAlignment::LogValues. Alignment" << "\tDPI " << stitcher.Picture().m_iResolution;
  for (int a = 0; a < areas; ++a)
    text << "\t" << stitcher.Alignment(a);
  text << "\t(" << alignmentLimit << ")" << "\n";
  text << "CCameraAlignment::LogValues. Stitching";
  for (int a = 0; a < areas; ++a)
    text << "\t" << stitcher.Stitching(a);
  text << "\t(" << stitchingLimit << ")";
  logger.WriteLine(0, LogNoTimeStamp, text.str().c_str());
}

}  // namespace qln::worker
