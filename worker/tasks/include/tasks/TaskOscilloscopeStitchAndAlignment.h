// The oscilloscope stitch and alignment task: the optical stitch adjustment
// (COSA) as a worker task. It gives the measurement the task's settings, its
// scanner, sheet and folders, runs it at 600 dpi, logs the cameras' values,
// stores the calibration in flash when asked, keeps the measurement's files
// after a failure and writes the camera distances, alignments, line
// positions and the stitch values of every resolution into its section.
#pragma once

#include <cstdint>
#include <functional>

#include "camera/OSA.h"
#include "errors/QlnResult.h"
#include "task/TaskBase.h"

class CLogger;

namespace qln::worker {

class CTaskOscilloscopeStitchAndAlignment : public CTaskBase {
 public:
  explicit CTaskOscilloscopeStitchAndAlignment(CScanner* scanner);
  ~CTaskOscilloscopeStitchAndAlignment() override;

  // Hands the measurement's own data (limit offset, log level, retries).
  int PreTask() override;
  int DoTaskUnsafe() override;
  int PostTask() override { return 0; }
  void SaveResultSpecial() override;
  void OnTaskEnd() override {}

  // The resolution the measurement ran at: that of its continuous scan, or
  // of its CM picture before the continuous scan ran; 0 before any scan.
  int MeasurementDpi() const;

  // Copied in by the runner; -1 (and, for the limit, anything not above 0)
  // means "not given": the measurement keeps its own value.
  double m_dWWWLimitOffset = 5.0;
  int32_t m_nOsaLogLevel = -1;
  int32_t m_nRetriesOnError = -1;
  double m_dVerticalAlignmentLimit = -1.0;
  int32_t m_nSkipCameraAlignment = -1;
  int32_t m_nSkipCameraAlignmentIfAlreadyOK = -1;
  bool m_bStoreToFlash = false;
  COSA m_Osa;
  // The sheet description the measurement reads: the task's sheet with the
  // chart's places, which are not valid unless an owner sets them (the
  // measurement then takes its own CM pattern top and adjustment area).
  CChartSheetInfo m_ChartSheetInfo;

  // The run of the measurement; empty: COSA::DoTest. Tests put a scripted
  // run in to see what the measurement was given.
  std::function<QlnResult(COSA&)> m_RunMeasurement;

 private:
  void GiveMeasurementItsSettings();
  QlnResult RunMeasurement();
  // The measurement's files into the result folder after a failure.
  void SaveErrorFiles();
};

// The one log entry of the camera values after a good run.
class OscilloscopeStitchAndAlignment {
 public:
  // `cameras` is the scanner's camera count, `dpi` the measurement's
  // resolution.
  static void LogValues(CLogger& logger, const COSA& osa, int cameras, int dpi);
  // The K-plate distance of a camera: camera A's is the mean of the K-plate
  // average (the ninth), every other camera's is its average's mean less
  // that of the camera before it.
  static double KPlateDistance(const COSA& osa, int camera);
};

}  // namespace qln::worker
