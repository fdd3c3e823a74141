// The scaling task on the three-band scaling sheet: each scan of 22.5 inches
// keeps three two-inch bands (a horizontal line, the centimetre ruler and a
// second horizontal line the reference length after the first). The lines
// give the vertical scale of both sides and the skew, the ruler the
// horizontal scale over the whole width and per camera. A calibration step
// writes the scanner's X and Y calibration values, a validation step checks
// the corrected scale against its limits per resolution and partition.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pictures/Picture.h"
#include "task/TaskBase.h"

namespace qln::worker {

class CFidelloWorker;
class CTaskSettingsBase;

inline constexpr int32_t kTaskScaling2017 = 92;

// The results of one step: nDpi x nPart entries (entry nPart * dpi + part)
// and nCam cameras per entry. 1000000.0 marks a value never measured.
struct CScaling2017Measurements {
  static constexpr double kUnmeasured = 1000000.0;
  struct CameraRange {
    int32_t firstWithData = -1;
    int32_t firstUsed = -1;
    int32_t lastWithData = -1;
    int32_t lastUsed = -1;
  };

  CScaling2017Measurements(int nDpi, int nPart, int nCam);

  int Entry(int dpi, int part) const { return m_nPart * dpi + part; }
  int CameraEntry(int dpi, int part, int camera) const { return Entry(dpi, part) * m_nCam + camera; }

  std::vector<double> m_VerticalLeft;
  std::vector<double> m_VerticalRight;
  std::vector<double> m_SkewDegreesPerMeter;
  std::vector<double> m_HorizontalFull;
  std::vector<CameraRange> m_CameraRanges;
  std::vector<bool> m_CameraMask;
  std::vector<double> m_HorizontalCamera;
  int32_t m_nDpi = 0;
  int32_t m_nPart = 0;
  int32_t m_nCam = 0;
};

// The blocks of the running scan. The scanner's own source reads them with
// CScan::ReadBlock; tests, benchmarks and fuzz targets feed them from memory.
class IScaling2017BlockSource {
 public:
  virtual ~IScaling2017BlockSource() = default;
  // Fills the receive picture's buffer (m_iReceived bytes); a result code.
  virtual int ReadBlock(CPicture& received) = 0;
  // The pixel count of every camera (up to `maximum`); a result code.
  virtual int GetCameraPixels(int* counts, int maximum) = 0;
};

class CTaskScaling2017 : public CTaskBase {
 public:
  // Sheet kinds of the sheet-change callback.
  static constexpr int kSheetLeft = 0;
  static constexpr int kSheetRight = 1;
  static constexpr int kSheetWhole = 2;
  static constexpr double kScanLengthInches = 22.5;
  // Band limits in inches of the scan: top line, ruler, bottom line.
  static constexpr double kBands[3][2] = {{1.5, 3.5}, {11.5, 13.5}, {20.0, 22.0}};
  // The scan positions of the top and the bottom band lie this far apart.
  static constexpr double kBandGapInches = 14.5;
  static constexpr double kYCorrectionLimit = 1.9;
  static constexpr double kXFactorMin = 0.09;
  static constexpr double kXFactorMax = 1.1;

  using SheetCallback = bool (*)(void* run, int kind);

  explicit CTaskScaling2017(CScanner* scanner);
  ~CTaskScaling2017() override;

  int PreTask() override { return 0; }
  int PostTask() override;
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}
  void OnTaskEnd() override {}

  int CalibrationStep();
  int ValidationStep();
  int ReloadSheet();
  int SetMaxSpeed(double inchPerSecond);
  int PrepareTables();
  int ScanAndMeasure(bool x, bool y, bool reverse);
  int ScanPartition(int dpi);
  // One block of the running scan: the band lines it holds are appended to
  // the band picture; skipRead uses what the receive picture holds already.
  int ReceiveScanData(IScaling2017BlockSource& source, CPicture& received, bool skipRead);
  int AnalyzePicture(bool x, bool y);
  int MeasureVertical(uint8_t threshold);
  bool FindLineCentre(uint8_t threshold, int firstRow, int endRow, int firstColumn, int lastColumn, int column,
                      double& centre) const;
  int MeasureRuler(uint8_t threshold);
  int CalculateHorizontal(const std::vector<double>& ticks);
  int ApplyScalingX();
  int ApplyScalingY();
  int EvaluateLimits(bool x, bool y);
  int EvaluateValues(const std::string& name, const std::vector<double>& values, double limit, bool checked,
                     int cameraKind);
  int EvaluateCameraValues(double limit, bool checked);
  bool WriteValue(const std::string& key, double value, double limit, bool checked);
  std::string MakeScanFileName() const;
  std::string MakeResultKey(const std::string& name, int camera = -1) const;
  void LogCameraRange(const CScaling2017Measurements::CameraRange& range);
  void LogCameraPixels();
  void LogVertical(const char* which, double left, double right);
  void LogTicks(const std::vector<double>& ticks);
  void LogCameraTicks(int camera, const std::vector<double>& ticks, size_t first, size_t last);
  void SetSheetCallback(void* run, SheetCallback callback) {
    m_pSheetRun = run;
    m_SheetCallback = callback;
  }

  // Fixed, four decimals, sign and point always shown ("+0.0123").
  static std::string FormatSigned(double value, int decimals);
  // The line B(k) of the scan at which a band edge lies.
  static int BandLine(int dpi, double inches) { return static_cast<int>(dpi * inches + 0.5); }
  static bool IsBandLine(int dpi, int64_t line);

  // Settings.
  bool m_bCalibrateFullX = false;
  bool m_bCalibrateY = false;
  bool m_bValidateCameraX = false;
  bool m_bValidateFullX = false;
  bool m_bValidateY = false;
  bool m_bValidateSkew = false;
  double m_dSheetWidthInInches = 0.0;
  double m_dIgnoredEdgeInInches = 0.5;
  double m_dReferenceLengthInInches = 0.0;
  int32_t m_iPartitions = 0;
  int32_t m_iCalibrationDpi = 0;
  std::vector<int32_t> m_ValidationDpis;
  double m_dCalibrationMaxInchPerSecond = 0.0;
  double m_dValidationMaxInchPerSecond = 0.0;
  double m_dRewindMaxInchPerSecond = 0.0;
  double m_dLimitHorizontalFullPercentage = 1000000.0;
  double m_dLimitHorizontalCameraPercentage = 1000000.0;
  double m_dLimitVerticalPercentage = 1000000.0;
  double m_dLimitSkewDegreesPerMeter = 1000000.0;

  // Work state.
  bool m_bValidationStep = false;
  std::vector<int32_t> m_Dpis;
  std::vector<std::pair<double, double>> m_Ranges;
  int m_iDpiIndex = 0;
  int m_iPartition = 0;
  int m_iCamera = 0;
  CPicture m_Band;
  int64_t m_iLineCounter = 0;
  bool m_bEndOfScan = false;
  std::unique_ptr<CScaling2017Measurements> m_pTables;
  double m_dScalingPercentageX = 0.0;
  double m_dScalingPercentageY = 0.0;
  void* m_pSheetRun = nullptr;
  SheetCallback m_SheetCallback = nullptr;
  // The pause of ReceiveScanData while the scanner has no data yet.
  std::function<void(int ms)> m_Sleep;

 private:
  int Code(int number) const;
  int Real(int result);
  std::string Section() const { return m_strSection; }
  void SetValue(const std::string& key, const std::string& value);
  double MaxSpeed(double given) const { return given < 1e-6 ? m_dMaxInchPerSecond : given; }
  int AllocateBand(int width, int lines, int dpi);
};

// The launcher of task 92 (recorded as 34).
void LaunchScaling2017(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given);

}  // namespace qln::worker
