// The temperature checks and their launchers.
#include "checks/TaskTemperatureChecks.h"

#include <cstdio>
#include <exception>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsDeviceTests.h"
#include "settings/TaskSettingsScannerSetup.h"

namespace qln::worker {
namespace {

constexpr int kTemperatureType = 0x87;
constexpr int kTemperatureQualifier = 4;

constexpr const char* kAreaNames[kTemperatureAreaCount] = {
    "(00_14)", "(15_19)", "(20_24)", "(25_29)", "(30_34)", "(35_39)", "(40_44)",
    "(45_49)", "(50_54)", "(55_59)", "(60_64)", "(65_69)", "(70_100)"};
// Each entry is the highest degree of the area at the same index in kAreaNames, and an area starts
// one degree above the entry before it. The two tables and the counters in iTemperature_Area must
// keep the same order.
constexpr int kAreaUpperBound[kTemperatureAreaCount] = {14, 19, 24, 29, 34, 39, 44, 49, 54, 59, 64, 69, 100};

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

}  // namespace

// Takes the first area whose upper bound reaches the threshold: 22 passes over 14 and 19 and stops
// at 24, index 2. A negative value gives area 0, and one above 100 the last area.
int TemperatureAreaOf(int threshold) {
  for (int i = 0; i < kTemperatureAreaCount; ++i)
    if (kAreaUpperBound[i] >= threshold)
      return i;
  return kTemperatureAreaCount - 1;
}

// Reads a single byte from the scanner and takes it directly as degrees. The result is both kept
// in m_iResult and returned.
int CCheckActualSensorTemperature::DoTest() {
  m_iResult = 0;
  uint8_t value = 0;
  int received = 0;
  m_iResult = ScanFwd_Read(m_ptrScanner->GetHandle(), &value, 1, kTemperatureType, kTemperatureQualifier, &received);
  if (m_iResult == 0 && received != 1) {
    // A read that succeeds without its byte says nothing of the temperature:
    // the scanner sent what it should not.
    m_iResult = Code(kErrorUnexpectedData);
  } else if (received == 1) {
    m_iActualTemperature = value;
    // Both limits belong to the allowed range.
    if (m_iActualTemperature < m_iMinimum || m_iActualTemperature > m_iMaximum)
      m_iResult = Code(kErrorTemperatureRange);
  }
  // Logged whatever the outcome. If no byte came, the temperature shown is the one the member held
  // before the call.
  Log_Msg("CCheckActualSensorTemperature::DoTest()");
  Log_Msg_Int("qlnResult", m_iResult);
  Log_Msg_Int("Received", received);
  Log_Msg_Int("ActualTemperature", m_iActualTemperature);
  Log_Msg_Int("LimitTemperature_Min", m_iMinimum);
  Log_Msg_Int("LimitTemperature_Max", m_iMaximum);
  return m_iResult;
}

CTaskCheckActualSensorTemperature::CTaskCheckActualSensorTemperature(CScanner* scanner) : CTaskBase(scanner) {
  m_bCheckOriginal = false;
}

CTaskCheckActualSensorTemperature::~CTaskCheckActualSensorTemperature() = default;

int CTaskCheckActualSensorTemperature::PreTask() { return 0; }

int CTaskCheckActualSensorTemperature::PostTask() { return 0; }

int CTaskCheckActualSensorTemperature::DoTaskUnsafe() {
  Log("CTaskCheckActualSensorTemperature::DoTaskUnsafe");
  try {
    m_Check.m_ptrScanner = m_ptrScanner;
    return m_Check.DoTest();
  } catch (const std::exception& e) {
    Log_Msg(std::string("CTaskCheckActualSensorTemperature: exception: ") + e.what());
  } catch (...) {
    Log_Msg("CTaskCheckActualSensorTemperature: exception");
  }
  // Reached only after one of the handlers above, since a normal run returns from inside the try
  // block.
  return Code(kErrorCaughtException);
}

void CTaskCheckActualSensorTemperature::SaveResultSpecial() {
  const CCheckActualSensorTemperature& c = m_Check;
  // The range is judged again from the stored temperature, with both ends allowed as in DoTest.
  // For 35 degrees and limits of 10 and 60, the line ends in "(From 10 degrees to 60 degrees) OK".
  const bool inside = c.m_iActualTemperature >= c.m_iMinimum && c.m_iActualTemperature <= c.m_iMaximum;
  char text[96];
  std::snprintf(text, sizeof text, "%d\t(From %d degrees to %d degrees) %s", c.m_iActualTemperature, c.m_iMinimum,
                c.m_iMaximum, inside ? "OK" : "Failed");
  m_ptrResultStore->SetValue(m_strSection, "ActualTemperature_degrees", text);
}

CTaskTempSensor::CTaskTempSensor(CScanner* scanner) : CTaskBase(scanner) { m_bCheckOriginal = false; }

CTaskTempSensor::~CTaskTempSensor() = default;

int CTaskTempSensor::PreTask() { return 0; }

int CTaskTempSensor::PostTask() { return 0; }

// Two checks on the scanner's usage counters: every required area must have been reached, and
// then, if a threshold is set, temperatures on both sides of it must have occurred.
int CTaskTempSensor::DoTaskUnsafe() {
  Log("CTaskTempSensor::DoTaskUnsafe");
  UsageStatistics record;
  if (WriteUsageCounters(record, false, false) != 0)
    return Code(kErrorStatistics);
  CResultBase* store = m_ptrResultStore;
  int result = 0;
  for (int i = 0; i < kTemperatureAreaCount; ++i) {
    const int16_t count = record.iTemperature_Area[i];
    // An area counts as reached from a count of 1; zero and negative counts do not.
    m_Reached[static_cast<std::size_t>(i)] = count > 0;
    if (store != nullptr)
      store->WriteInt(m_strSection, std::string("Temperature_Area_") + kAreaNames[i], count);
    // A missing area does not end the loop, so the counts of the remaining areas are still written
    // and their m_Reached entries set.
    if (m_Required[static_cast<std::size_t>(i)] && !m_Reached[static_cast<std::size_t>(i)])
      result = Code(kErrorTemperatureAreas);
  }
  // A threshold outside 0 to 100 switches the second check off, and the result of the required
  // areas stands alone.
  if (m_iThreshold < 0 || m_iThreshold > 100) {
    if (store != nullptr)
      store->SetValue(m_strSection, "Temperature threshold check", "was not required");
    return result;
  }
  if (store != nullptr)
    store->WriteInt(m_strSection, "Temperature Threshold", m_iThreshold);
  if (result != 0)
    return result;
  // The threshold's own area counts for neither side. With 22, which is area 2, one of the areas 0
  // and 1 and one of the areas 3 to 12 must have been reached.
  const int area = TemperatureAreaOf(m_iThreshold);
  bool below = false, above = false;
  for (int i = 0; i < kTemperatureAreaCount; ++i) {
    if (!m_Reached[static_cast<std::size_t>(i)])
      continue;
    below = below || i < area;
    above = above || i > area;
  }
  return below && above ? 0 : Code(kErrorTemperatureAreas);
}

// The result lines are written while the task runs.
void CTaskTempSensor::SaveResultSpecial() {}

void LaunchCheckActualSensorTemperature(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckActualSensorTemperature>(run, given,
                                                                          kTaskCheckActualSensorTemperature);
  if (item == nullptr)
    return;
  CTaskCheckActualSensorTemperature task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckActualSensorTemperature" : name, -1))
    return;
  // The limits go straight into m_Check, where both DoTest and SaveResultSpecial read them.
  task.m_Check.m_iMinimum = item->LimitTemperature_Min;
  task.m_Check.m_iMaximum = item->LimitTemperature_Max;
  run.RunTask(task, kTaskCheckActualSensorTemperature);
}

void LaunchTempSensor(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsTempSensor>(run, given, kTaskTempSensor);
  if (item == nullptr)
    return;
  CTaskTempSensor task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "TempSensor" : name, -1))
    return;
  // The array is sized by the settings' band count but read up to kTemperatureAreaCount, so the
  // band count must not be the smaller of the two.
  bool areas[CTaskSettingsTempSensor::kBandCount] = {};
  item->GetRequiredAreas(areas);
  for (int i = 0; i < kTemperatureAreaCount; ++i)
    task.m_Required[static_cast<std::size_t>(i)] = areas[i];
  task.m_iThreshold = item->TempThreshold;
  run.RunTask(task, kTaskTempSensor);
}

}  // namespace qln::worker
