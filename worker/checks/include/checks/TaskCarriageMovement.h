// The carriage movement check: how evenly the scanner moves the document. A
// strip per camera area of the check sheet's slanted lines is scanned (or
// loaded); each line is followed across its strip and fitted, and the fitted
// points' deviations are collected per picture row, smoothed over m rows and
// judged by their size (amplitude) and their slope along the scan. Rows with
// too few line points fail too (1160). Task 88, "CheckCarriageMovement".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "measure/MovementAreaScan.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskCheckCarriageMovement = 88;
// "TaskCarriageMovement: Picture is NULL."
inline constexpr int kErrorCarriagePictureNull = 1156;
// "TaskCarriageMovement: Picture is too short."
inline constexpr int kErrorCarriagePictureShort = 1157;
// "TaskCarriageMovement: Unable to allocate picture buffer."
inline constexpr int kErrorCarriageAllocation = 1158;
// "Check Carriage Movement failed. Limits exceeded due to mechanical parts."
inline constexpr int kErrorCarriageLimits = 1160;

inline constexpr int kCarriageMaxAreas = 8;

// MarkingOptions bits.
enum CarriageMarking : int32_t {
  kMarkFittedLines = 1,
  kMarkWindowsAndPoints = 2,
  kMarkOneArea = 4,
  kMarkAbsoluteAmplitude = 8,
  kMarkAbsoluteSlope = 16,
};

struct CarriageMovementRecord {
  // Position of the resolution in the list (0 without a list); -1 until used.
  int32_t listIndex = -1;
  double slopeLimit = 0.0;
  double amplitudeLimit = 0.0;
  int32_t slopeMarkerFactor = 500;
  int32_t amplitudeMarkerFactor = 10;
  std::array<double, kCarriageMaxAreas> slopeMax;
  std::array<int32_t, kCarriageMaxAreas> slopeExceedings;
  std::array<double, kCarriageMaxAreas> amplitudeMax;
  std::array<int32_t, kCarriageMaxAreas> amplitudeExceedings;
  std::array<int32_t, kCarriageMaxAreas> notEnoughLines;
  double amplitudeFloor = 0.0;
  int32_t meanFilterDepth = 5;
  double meanFilterDpiFactor = 1.0;
  int32_t slopePoints = 5;
  double slopePointsDpiFactor = 1.0;
  double skipStart = 0.0;
  double skipEnd = 0.0;
  int32_t markingOptions = 0;
  bool forceAll = false;

  // Not measured: 999.
  CarriageMovementRecord();
  // The settings part of another record (everything but the results and the list index).
  void CopySettings(const CarriageMovementRecord& from);
  void ClearArea(int area);
};

class CTaskCarriageMovement : public CTaskBase {
 public:
  // The combined marked picture is written up to this many pixels.
  static constexpr int64_t kMostCombinedPixels = 60000000;
  static constexpr int kShortestPicture = 11;

  explicit CTaskCarriageMovement(CScanner* scanner);
  ~CTaskCarriageMovement() override;

  int PreTask() override;
  int DoTaskUnsafe() override;
  int PostTask() override;
  void SaveResultSpecial() override;
  void OnTaskEnd() override;

  int RunResolution();
  int AnalyzeArea(int area);
  int LoadScans();
  int SaveScan();
  int SaveMarkedScans();
  std::string GetScanFileName(int area, bool marked) const;
  std::string GetCombinedFileName() const;

  // The record in use.
  CarriageMovementRecord& Record() { return *m_pRecord; }

  std::array<CarriageMovementRecord, 3> m_Records;
  CarriageMovementRecord* m_pRecord = &m_Records[0];
  CMovementAreaScan m_AreaScan;
  int m_iAreaCount = 0;
  int m_iResolution = 0;
  int32_t m_iScanSpeed = 100;
  double m_dScanYPosition = 0.0;
  double m_dScanLength = -1.0;
  std::vector<int32_t> m_CheckDpiMode;
  bool m_bDeferredFailure = false;
  // The accepted lines of the area analysed last: slope (rows per column) and intercept.
  std::vector<std::pair<double, double>> m_Fits;
  // The combined marked picture's bound (kMostCombinedPixels).
  int64_t m_iMostCombinedPixels = kMostCombinedPixels;

 protected:
  // The pictures LoadScans reads into; false when they cannot be made (1158).
  virtual bool MakeLoadPictures();
};

void LaunchCheckCarriageMovement(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
