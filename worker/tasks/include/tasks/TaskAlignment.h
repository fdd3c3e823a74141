// The stitching and alignment task: scans the strips around every camera
// border of the calibration sheet's ruler, horizontal line and slanted lines,
// measures per stitch area how far the two cameras overlap along the scan
// line (stitching, pixels) and how far they are shifted along the paper
// (alignment, lines) and either writes corrected stitch values and alignment
// corrections for every DPI mode into the scanner (calibration) or compares
// them with limits (check).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "colourstitchlens/StitchAreaScan.h"
#include "fidello/TaskParamRecords.h"
#include "task/TaskBase.h"

namespace qln::worker {

inline constexpr int kAlignmentSideLeft = 0;
inline constexpr int kAlignmentSideRight = 1;

// The measurements of one DPI mode; every list is indexed by stitch area, the
// inner pairs by side (0 the left camera's columns, 1 the right camera's).
struct AlignmentData {
  double m_dLimitStitching = 0.0;
  double m_dLimitAlignment = 0.0;
  double m_dLimitAlignmentAmplitude = 0.0;
  std::vector<std::array<double, 2>> m_HorizontalLineCenter;
  // Buffer 233's pairs (first, second) read in check mode.
  int8_t m_SemiLive[7][2] = {};
  std::vector<std::array<std::vector<double>, 2>> m_CmTicks;
  std::vector<double> m_vecStitching;
  std::vector<std::array<std::vector<double>, 2>> m_AlignmentLines;
  std::vector<std::vector<double>> m_Differences;
  std::vector<double> m_vecAlignment;
  std::vector<double> m_vecAlignmentAmplitude;

  // Empties the measurements for `areas` stitch areas; the limits stay.
  void Reset(int areas);
};

class CTaskAlignment : public CTaskBase {
 public:
  static constexpr int kRecords = 3;
  static constexpr int kModeCalibrate = 0;
  static constexpr int kModeCheck = 1;

  explicit CTaskAlignment(CScanner* scanner);
  ~CTaskAlignment() override;

  int PreTask() override;
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int RunForResolution();
  int Setup();
  int LoadScans();
  int SaveScan();
  int Analyze();
  int FindHorizontalLine(int area, int side);
  int FindCmTicks(int area, int side);
  int CalculateStitching(int area);
  int FindAlignmentLines(int area, int side);
  int CalculateAlignment(int area);
  int WriteStitchValues();
  int WriteAlignmentValues();
  int TestLimits();
  int SaveCorrectedScans();
  int SaveCorrectedScan(const std::string& name, int area);
  static std::string GetStitchAreaFileName(int area, bool corrected);
  void WriteResults();
  void WriteAreaValues(const std::string& key, const std::vector<double>& values, double limit, bool showLimit);
  void WriteDatabaseFields(int dpiIndex);

  // The corrected picture of one stitch area (see SaveCorrectedScan): the
  // left half moved up by max(-f, 0) rows, the right half by max(f, 0), e
  // overlapping columns removed or -e gray columns put in. False when the
  // size is not positive or the source is no gray picture.
  static bool BuildCorrectedPicture(const CPicture& source, int e, int f, CPicture& target);

  // The record of DPI mode index `index`, or null.
  AlignmentData* Record(int index) { return index >= 0 && index < kRecords ? &m_Data[index] : nullptr; }
  AlignmentData* Current() { return m_pData; }
  void SelectRecord(int index) { m_pData = &m_Data[index]; }
  // The stitch area count the analysis uses (normally camera count - 1,
  // from Setup).
  void SetAreaCount(int areas) { m_iAreaCount = areas; }
  int AreaCount() const { return m_iAreaCount; }

  // Settings, set by the launchers.
  int32_t m_iMode = kModeCheck;
  bool m_bSaveCorrectedScans = false;
  bool m_bStoreToFlash = false;
  bool m_bScanFromStartOfPaper = false;
  int32_t m_iScanSpeed = -1;
  // Check mode only: the task's own copy of the check options.
  std::unique_ptr<AlignmentParamRecord> m_pCheckOptions;

  // Set in Setup (or by a caller that runs the analysis alone).
  int32_t m_iScanResolution = 0;
  double m_dPatternStartOffset = 0.0;

  CStitchAreaScan m_StitchAreaScan;

 private:
  struct Pass {
    int dpi;
    int record;
  };
  struct StoredCalibration {
    int dpi = 0;
    int stitch[7] = {};
    uint8_t alignment[8] = {};
  };

  bool HasList() const { return m_pCheckOptions && !m_pCheckOptions->CheckDPIMode.empty(); }
  bool PicturesPresent() const;
  int ReadStoredCalibration();
  void RestoreStoredCalibration();
  int Error(int entry) const;
  void Line(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  AlignmentData m_Data[kRecords];
  AlignmentData* m_pData = &m_Data[0];
  int32_t m_iAreaCount = 0;
  std::vector<Pass> m_Passes;
  std::vector<StoredCalibration> m_Stored;
  bool m_bCleared = false;
  std::string m_strKeyPrefix;
};

}  // namespace qln::worker
