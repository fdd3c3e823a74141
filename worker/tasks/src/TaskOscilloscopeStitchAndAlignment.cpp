/*
 * Measures the stitching and alignment of the scanner's cameras at 600 dpi, logs the values and
 * writes them to the result store. PreTask and GiveMeasurementItsSettings move the task's settings
 * into m_Osa, which the measurement then fills and from which both the log and the result writer
 * read. DoTaskUnsafe runs these steps in order and turns an exception into an error code after
 * stopping the camera motors. SaveResultSpecial has meaningful values to write once the
 * measurement has run. It also switches the scanner through its dpi modes, so it changes the
 * scanner's state.
 */
#include "tasks/TaskOscilloscopeStitchAndAlignment.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>

#include "Sharedstate/Logger.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "scanner/CScanner.h"

namespace qln::worker {
namespace {

// "Stitch and Alignment (OSA) Failed."
constexpr int kOsaFailed = 1003;
constexpr int kMeasurementDpi = 600;
// The scanner's stitch value record: one value per camera boundary.
constexpr int kStitchValues = 7;
// The K-plate average of the stitch-and-align object (its ninth).
constexpr int kKPlateAverage = 8;

// Camera 0 becomes 'A' and camera 6 becomes 'G'; the result keys name a boundary by two such
// letters, as in "AB".
char Letter(int camera) { return static_cast<char>('A' + camera); }

// The width of six pads short numbers with blanks: 1.5 becomes "  1.50".
std::string Fixed(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%6.2f", value);
  return text;
}

}  // namespace

CTaskOscilloscopeStitchAndAlignment::CTaskOscilloscopeStitchAndAlignment(CScanner* scanner) : CTaskBase(scanner) {}

CTaskOscilloscopeStitchAndAlignment::~CTaskOscilloscopeStitchAndAlignment() = default;

int CTaskOscilloscopeStitchAndAlignment::PreTask() {
  COscilloscopeStitchAndAlignment& osa = *m_Osa.m_pStitchAndAlign;
  osa.m_dWWW_Margin = m_dWWWLimitOffset;
  osa.m_iLogLevel = m_nOsaLogLevel;
  osa.m_iRetryLimit = m_nRetriesOnError;
  return 0;
}

void CTaskOscilloscopeStitchAndAlignment::GiveMeasurementItsSettings() {
  // The sheet of the task with the chart's places the owner may have set.
  static_cast<CSheetInfo&>(m_ChartSheetInfo) = m_SheetInfo;
  // m_Osa gets plain pointers to the task's own sheet copy and to the scanner, so both must stay
  // in place while it measures.
  m_Osa.m_pSheetInfo = &m_ChartSheetInfo;
  m_Osa.m_pScanner = m_ptrScanner;
  m_ptrScanner->CIS_SelectModeForDPI(kMeasurementDpi);

  m_Osa.m_bSaveAlways = m_bSaveScans;
  // With both save settings on, m_bSaveAlways alone is set.
  m_Osa.m_bSaveOnError = m_bSaveScansOnError && !m_bSaveScans;

  // A limit of zero or less means not set and leaves the value m_Osa already has.
  if (m_dVerticalAlignmentLimit > 0)
    m_Osa.m_dVerticalAlignmentLimit = m_dVerticalAlignmentLimit;
  COscilloscopeStitchAndAlignment& osa = *m_Osa.m_pStitchAndAlign;
  // The setting has three states: negative keeps the measurement's own choice, 0 clears the flag
  // and a positive number sets it. The next setting works the same way.
  if (m_nSkipCameraAlignment >= 0)
    osa.m_bMeasureOnly = m_nSkipCameraAlignment > 0;
  if (m_nSkipCameraAlignmentIfAlreadyOK >= 0)
    osa.m_bFinalStepOnly = m_nSkipCameraAlignmentIfAlreadyOK > 0;

  m_Osa.m_strOutputFolder = m_strResultFolder;
  if (m_bSaveScans)
    MakeResultFolder();
}

QlnResult CTaskOscilloscopeStitchAndAlignment::RunMeasurement() {
  // A function set in m_RunMeasurement replaces DoTest but gets the same m_Osa, so the logging and
  // result code need not know which one ran.
  return m_RunMeasurement ? m_RunMeasurement(m_Osa) : m_Osa.DoTest();
}

void CTaskOscilloscopeStitchAndAlignment::SaveErrorFiles() {
  MakeResultFolder();
  m_Osa.SaveErrorFiles(m_strResultFolder);
}

// Returns 0 on success, the measurement's or StoreToFlash's own code when one of them fails, and
// the code of kOsaFailed after an exception.
int CTaskOscilloscopeStitchAndAlignment::DoTaskUnsafe() {
  try {
    GiveMeasurementItsSettings();
    const QlnResult result = RunMeasurement();
    if (result != 0) {
      if (m_bSaveScansOnError && !m_bSaveScans)
        SaveErrorFiles();
      return static_cast<int>(result);
    }
    const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, COSA::kMaxCameras);
    OscilloscopeStitchAndAlignment::LogValues(*m_ptrLogger, m_Osa, cameras, MeasurementDpi());
    if (m_bStoreToFlash) {
      // The values are already logged here, so a failed store makes the task fail without losing
      // them from the log.
      if (const int stored = StoreToFlash(true); stored != 0)
        return stored;
    }
    return 0;
  } catch (...) {
    Log_Msg("CTaskOscilloscopeStitchAndAlignment::catch (...)");
    // An exception may have left the motors running, so they are stopped before the slower file
    // work starts.
    if (m_ptrScanner != nullptr)
      m_ptrScanner->StopAllCameraMotors();
    // Saving can throw as well; without this inner try the exception would leave the handler and
    // the caller would not get the error code.
    try {
      SaveErrorFiles();
    } catch (...) {
      if (m_ptrScanner != nullptr)
        m_ptrScanner->StopAllCameraMotors();
    }
    return static_cast<int>(ToQlnResult(kOsaFailed));
  }
}

// The resolution of the continuous scan comes first; when it is not positive, that of m_CMPic is
// used, with a negative value reported as 0.
int CTaskOscilloscopeStitchAndAlignment::MeasurementDpi() const {
  const int continuous = m_Osa.m_ContScan.m_Pic.m_iResolution;
  return continuous > 0 ? continuous : std::max(m_Osa.m_CMPic.m_iResolution, 0);
}

void CTaskOscilloscopeStitchAndAlignment::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr || !m_Osa.m_pStitchAndAlign || m_ptrScanner == nullptr)
    return;
  CResultBase& store = *m_ptrResultStore;
  const COscilloscopeStitchAndAlignment& osa = *m_Osa.m_pStitchAndAlign;
  const int cameras = std::clamp(m_ptrScanner->GetCameraCount(), 0, COSA::kMaxCameras);
  // There is one boundary fewer than there are cameras: 5 cameras give 4 pairs. With no camera the
  // -1 is raised to 0.
  const int pairs = std::clamp(cameras - 1, 0, kStitchValues);
  // The format must hold exactly one %c for the camera letter. For camera 1,
  // "Camera_Line_Tilt_%c_(pixels/camera)" gives the key "Camera_Line_Tilt_B_(pixels/camera)".
  const auto perCamera = [&](const char* format, const auto& value) {
    for (int c = 0; c < cameras; ++c) {
      char key[96];
      std::snprintf(key, sizeof key, format, Letter(c));
      store.SetValue(m_strSection, key, Fixed(value(c)));
    }
  };

  store.WriteInt(m_strSection, "DPI", MeasurementDpi());
  perCamera("Camera_K-plate_dist_Camera_%c_(pixels)",
            [&](int c) { return OscilloscopeStitchAndAlignment::KPlateDistance(m_Osa, c); });
  for (int j = 0; j < pairs; ++j) {
    char key[96];
    std::snprintf(key, sizeof key, "Stitching_Cameras_%c%c_(pixels)", Letter(j), Letter(j + 1));
    store.SetValue(m_strSection, key, Fixed(osa.m_dStitchDiff[j]));
  }
  perCamera("Camera_Alignment_Pre_%c_(pixels)", [&](int c) { return m_Osa.m_dStartValues[c]; });
  perCamera("Camera_Alignment_Post_%c_(pixels)", [&](int c) { return m_Osa.m_dEndValues[c]; });
  perCamera("Camera_Line_Center_left_%c_(pixels)", [&](int c) { return m_Osa.m_dStart[c]; });
  perCamera("Camera_Line_Center_right_%c_(pixels)", [&](int c) { return m_Osa.m_dEnd[c]; });
  perCamera("Camera_Line_Tilt_%c_(pixels/camera)", [&](int c) { return m_Osa.m_dTilt[c]; });

  // The stitch values the scanner holds in each of its modes; it stays in
  // the last one.
  CScanner& scanner = *m_ptrScanner;
  const int modes = scanner.GetDpiModeCount();
  for (int m = 0; m < modes; ++m) {
    const int dpi = scanner.GetDpiOfMode(m);
    // The mode has to be selected first, because GetStitchValues is given no dpi of its own.
    scanner.CIS_SelectModeForDPI(dpi);
    int values[kStitchValues] = {};
    if (const int read = scanner.GetStitchValues(values); read != 0) {
      // A value that was not read is not reported as the scanner's.
      Log_Msg_Hex("CTaskOscilloscopeStitchAndAlignment: stitch values not read in mode " + std::to_string(dpi), read);
      continue;
    }
    for (int j = 0; j < pairs; ++j) {
      char key[96];
      std::snprintf(key, sizeof key, "StitchValues_%dDPI_Cameras_%c%c_pixels", dpi, Letter(j), Letter(j + 1));
      char value[16];
      std::snprintf(value, sizeof value, "%4d", values[j]);
      store.SetValue(m_strSection, key, value);
    }
  }

  char text[32];
  std::snprintf(text, sizeof text, "%.2f", m_Osa.m_dHorizontalLineAlignmentVariation);
  store.SetValue(m_strSection, "HorizontalLineAlignmentVariation_mm", text);
  std::snprintf(text, sizeof text, "%.2f", m_Osa.m_dHorizontalLineAlignmentVariationLimit);
  store.SetValue(m_strSection, "HorizontalLineAlignmentVariationLimit_mm", text);
}

// Camera A gives the K-plate mean itself, the others the difference from the camera before. Means
// of 10.0 for camera 0 and 12.5 for camera 1 give 2.5 for camera 1. An index past the last
// possible camera gives 0.0.
double OscilloscopeStitchAndAlignment::KPlateDistance(const COSA& osa, int camera) {
  const COscilloscopeStitchAndAlignment& o = *osa.m_pStitchAndAlign;
  if (camera <= 0)
    return o.m_CameraAverage[kKPlateAverage].GetMean();
  if (camera >= COSA::kMaxCameras)
    return 0.0;
  return o.m_CameraAverage[camera].GetMean() - o.m_CameraAverage[camera - 1].GetMean();
}

// The rows are built into one text and written by a single WriteLine. Without a measuring object
// the rows keep their heads, with 0.0 for camera A and no alignment or stitching values.
void OscilloscopeStitchAndAlignment::LogValues(CLogger& logger, const COSA& osa, int cameras, int dpi) {
  cameras = std::clamp(cameras, 0, COSA::kMaxCameras);
  std::ostringstream text;
  text.setf(std::ios::fixed);
  text.precision(2);
  const char* const head = "OscilloscopeStitchAndAlignment::LogValues. ";
  const bool data = static_cast<bool>(osa.m_pStitchAndAlign);
  text << head << "Camera A K-plate dist" << "\tDPI " << dpi << "\t" << (data ? KPlateDistance(osa, 0) : 0.0) << "\n";
  text << head << "Alignment" << "\tDPI " << dpi;
  if (data)
    for (int c = 1; c < cameras; ++c)
      text << "\t" << KPlateDistance(osa, c);
  text << "\n";
  text << head << "Stitching" << "\tDPI " << dpi;
  // With 4 cameras j runs from 0 to 2; the second limit keeps j within the seven stitch values.
  if (data)
    for (int j = 0; j + 1 < cameras && j < kStitchValues; ++j)
      text << "\t" << osa.m_pStitchAndAlign->m_dStitchDiff[j];
  text << "\n";
  // The displacement rows begin at camera 1, so camera A has no entry in them.
  text << head << "CameraDisplacement Start" << "\tDPI " << dpi;
  for (int c = 1; c < cameras; ++c)
    text << "\t" << osa.m_dStartValues[c];
  text << "\n";
  text << head << "CameraDisplacement Stop" << "\tDPI " << dpi;
  for (int c = 1; c < cameras; ++c)
    text << "\t" << osa.m_dEndValues[c];
  logger.WriteLine(0, LogNoTimeStamp, text.str().c_str());
}

}  // namespace qln::worker
