// The power cycling test and its launcher.
#include "tasks/TaskPowerCycling.h"

#include <memory>

#include "run/FidelloWorkerSharedResource.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsDeviceTests.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskPowerCycling::CTaskPowerCycling(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Wearloop.dll";
  m_strTitle = "F29. Power Cycling";
  m_nErrorNumber = 1071;
  m_bAutoClose = true;
}

CTaskPowerCycling::~CTaskPowerCycling() = default;

// Gathers the task's fields into the one record the library is given. The texts go through
// CopyCutText into the record's own fields.
void CTaskPowerCycling::FillRecord(PowerCyclingData& record) const {
  CopyCutText(record.CommandOn, m_strPowerSwitchCommandOn);
  CopyCutText(record.CommandOff, m_strPowerSwitchCommandOff);
  record.ComPort = m_iComPort;
  record.CyclesWanted = m_iCyclesWanted;
  record.RuntimeWanted = m_iRuntimeWanted;
  record.MinSecondsSleepAfterPowerOn = m_iMinSecondsSleepAfterPowerOn;
  record.MinSecondsSleepAfterPowerOff = m_iMinSecondsSleepAfterPowerOff;
  record.SleepBetweenCharacters = m_iSleepBetweenCharacters;
  record.MaxNrRetriesWhenError = m_iMaxNrRetriesWhenError;
  // These four are handed on as the task holds them, so the objects behind them must live as long
  // as the record is in use.
  record.ProgressKeeper = m_ptrProgressFile;
  record.ResultDb = m_ptrResultDb;
  record.ResultStore = m_ptrResultStore;
  record.Logger = m_ptrLogger;
  CopyCutText(record.TaskName, m_strSection);
}

int CTaskPowerCycling::DoTaskUnsafe() {
  // The record lives on the heap because its ownership passes on below; after the move this local
  // pointer is empty.
  auto record = std::make_unique<PowerCyclingData>();
  FillRecord(*record);
  // The record must be set before the base class runs the task, since the base call is given no
  // arguments.
  SetSettingsRecord(OwnParamRecord(std::move(record)));
  return CTaskLoadDLL::DoTaskUnsafe();
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskPowerCyclingNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      // The launcher is registered under kTaskPowerCyclingNumber, but the run is started with
      // kPowerCyclingRecordedNumber; keep the two apart when changing either.
      LaunchProxy<CTaskPowerCycling, CTaskSettingsPowerCycling>(
          run, name, item, "PowerCycling", kPowerCyclingRecordedNumber, false,
          [&run](CTaskPowerCycling& task, CTaskSettingsPowerCycling& settings) {
            // The switch commands and the character delay come from the shared set-up and the port
            // from the run, while cycles, runtime, waits and retries come from the item's
            // settings.
            const CSetup& setup = run.m_pShared->m_setup;
            task.m_strPowerSwitchCommandOn = setup.PowerSwitchCommandOn;
            task.m_strPowerSwitchCommandOff = setup.PowerSwitchCommandOff;
            task.m_iComPort = run.m_powerSwitchPort;
            task.m_iSleepBetweenCharacters = setup.PowerSwitchSleepBetweenCharacters;
            task.m_iCyclesWanted = settings.CyclesWanted;
            task.m_iRuntimeWanted = settings.RuntimeWanted;
            task.m_iMinSecondsSleepAfterPowerOn = settings.MinSecondsSleepAfterPowerOn;
            task.m_iMinSecondsSleepAfterPowerOff = settings.MinSecondsSleepAfterPowerOff;
            task.m_iMaxNrRetriesWhenError = settings.MaxNrRetriesWhenError;
          });
    });

}  // namespace

}  // namespace qln::worker
