// The camera alignment task: scans the stitching sheet with the automatic
// stitching, measures the alignment (vertical shift) and stitching
// (horizontal overlap) of adjacent cameras in pixels and corrects both until
// they lie within their limits (calibration, at most eleven scans), or scans
// once and reports them (validation).
#pragma once

#include <memory>
#include <string>

#include "colourstitchlens/AutoStitch.h"
#include "task/TaskBase.h"

namespace qln::worker {

// The steps of the automatic stitching the task drives; the task runs them
// on its own CAutoStitch unless a caller puts another in (tests do, for values
// the sheet cannot give).
class CameraAlignmentStitcher {
 public:
  virtual ~CameraAlignmentStitcher() = default;
  virtual bool Scan() = 0;
  virtual bool FindPatternStart() = 0;
  virtual bool AnalysePicture() = 0;
  virtual bool StitchFromVerticalLines() = 0;
  virtual bool StitchWithDiagonalLines() = 0;
  virtual void MeasureDiagonalLines() = 0;
  virtual bool AlignmentWithinLimit(double limit, char* flags) = 0;
  virtual bool StitchingWithinLimit(double limit, char* flags) = 0;
  virtual int CorrectAlignment(double limit) = 0;
  virtual int CorrectStitching(double limit) = 0;
  virtual int AreaCount() = 0;
  virtual double Alignment(int area) = 0;
  virtual double Stitching(int area) = 0;
  virtual const CPicture& Picture() = 0;
};

class CTaskCameraAlignment : public CTaskBase {
 public:
  static constexpr int kMaxScans = 11;

  explicit CTaskCameraAlignment(CScanner* scanner);
  ~CTaskCameraAlignment() override;

  int PreTask() override { return 0; }
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override {}

  int Calibrate();
  int Validate();

  // A limit (pixels at 1200 dpi) in pixels at the picture's resolution.
  double LimitInPixels(double limitAt1200) const;
  double AlignmentLimitInPixels() const { return LimitInPixels(m_dLimitAlignment); }
  double StitchingLimitInPixels() const { return LimitInPixels(m_dLimitStitching); }

  // Replaces the automatic stitching the steps run on (not owned); null
  // goes back to the task's own.
  void UseStitcher(CameraAlignmentStitcher* stitcher);

  bool m_bCalibrate = false;
  bool m_bValidate = false;
  double m_dLimitStitching = 0.0;
  double m_dLimitAlignment = 0.0;
  bool m_bStoreToFlash = false;
  CAutoStitch m_AutoStitch;
  // The number of scans the last calibration made.
  int m_iScans = 0;
  // Areas counted by the last validation (an area failing both counts twice).
  int m_iFailCount = 0;

 private:
  class OwnStitcher;
  void LogValues();
  int Error(int entry) const;

  std::unique_ptr<CameraAlignmentStitcher> m_pOwn;
  CameraAlignmentStitcher* m_pStitcher;
};

// The log entry of the measured values (one entry, level 0).
class CCameraAlignment {
 public:
  static void LogValues(CLogger& logger, bool calibrating, CameraAlignmentStitcher& stitcher, double alignmentLimit,
                        double stitchingLimit);
};

}  // namespace qln::worker
