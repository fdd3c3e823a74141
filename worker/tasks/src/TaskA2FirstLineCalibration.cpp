// The A2 first-line calibration task and its launcher.
#include "tasks/TaskA2FirstLineCalibration.h"

#include "cis/A2CalibrateFirstLine.h"
#include "environment/Ini.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsA2Adjustment.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {
namespace {

// Calibrates the first scan line in the worker itself, on CTaskBase and without a proxy DLL.
// DoTaskUnsafe configures a calibration object, runs its two steps and stores to flash if asked.
// The object is kept as a member because SaveResultSpecial reads the figures from it afterwards.
constexpr double kNotGiven = -1e9;

}  // namespace

CTaskA2FirstLineCalibration::CTaskA2FirstLineCalibration(CScanner* scanner) : CTaskBase(scanner) {}

CTaskA2FirstLineCalibration::~CTaskA2FirstLineCalibration() = default;

int CTaskA2FirstLineCalibration::DoTaskUnsafe() {
  if (m_bSaveScans)
    MakeResultFolder();
  // Created at the first run and reused by later ones, so every input below is set again each time
  // except a line distance that was not given.
  if (!m_pCalibration)
    m_pCalibration = std::make_unique<CA2CalibrateFirstLine>();
  CA2CalibrateFirstLine& calibration = *m_pCalibration;
  calibration.m_pScanner = m_ptrScanner;
  // An offset still at -1e9 leaves the calibration's own line distance in force.
  if (m_dOffset_inch > kNotGiven)
    calibration.m_dLineDistance = m_dOffset_inch;
  // The whole result folder, however long: its pictures go there.
  calibration.m_strPicturePrefix = m_strResultFolder;
  calibration.m_bSavePicture = m_bSaveScans;
  // Saving on error is switched on only when the scans are not being saved anyway.
  calibration.m_bSaveOnError = m_bSaveScansOnError && !m_bSaveScans;
  // The steps run in this order and the first error ends the task, so flash is written only after
  // both have succeeded.
  if (const int result = calibration.Calibrate(); result != 0)
    return result;
  if (const int result = calibration.ScanLine(); result != 0)
    return result;
  return m_bStoreToFlash ? StoreToFlash(false) : 0;
}

void CTaskA2FirstLineCalibration::SaveResultSpecial() {
  // If the task never ran, there is no calibration object and nothing is written.
  if (m_ptrResultStore == nullptr || !m_pCalibration)
    return;
  WriteFirstLineLines(*m_ptrResultStore, m_strSection, m_pCalibration.get());
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2FirstLineCalibrationNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2FirstLineCalibration, CTaskSettingsA2FirstLineCalibration>(
          run, name, item, "A2FirstLineCalibration", kTaskA2FirstLineCalibrationNumber, false,
          [](CTaskA2FirstLineCalibration& task, CTaskSettingsA2FirstLineCalibration& settings) {
            // Without a parameter record the task keeps its own offset; the flash choice is taken
            // over in either case.
            if (const A2FirstLineParamRecord* record = settings.Parameters())
              task.m_dOffset_inch = record->Offset_inch;
            task.m_bStoreToFlash = settings.StoreToFlash;
          });
    });

}  // namespace

}  // namespace qln::worker
