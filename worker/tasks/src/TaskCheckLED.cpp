// The operator panel LED test and its launcher.
#include "tasks/TaskCheckLED.h"

#include <cstdint>

#include "binding/ScanFwd.h"
#include "calport/CDiagnostics.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsInteractive.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {
namespace {

constexpr int kTestModeState = 6;
constexpr int kLedTestFailed = 976;
constexpr int kRebootSeconds = 30;

}  // namespace

CTaskCheckLED::CTaskCheckLED(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Panelprobe.dll";
  m_strTitle = "47. Interactive LED Test";
  m_nErrorNumber = kLedTestFailed;
  m_bAutoClose = false;
}

CTaskCheckLED::~CTaskCheckLED() = default;

int CTaskCheckLED::PreTask() {
  if (m_bRequireButtonPress)
    return CTaskLoadDLL::PreTask();
  m_bEnteredTestMode = false;
  if (m_ptrScanner->GetScannerStateByte() != kTestModeState && m_ptrScanner->Diagnostics().EnterTestMode() == 0)
    m_bEnteredTestMode = true;
  return 0;
}

int CTaskCheckLED::DoTaskUnsafe() {
  if (m_bRequireButtonPress)
    return CTaskLoadDLL::DoTaskUnsafe();
  // The LED test, command 0x0010 without parameters.
  uint8_t command[4] = {0x00, 0x10, 0x00, 0x00};
  int result = 0;
  if (ScanFwd_SendDiagnostic(m_ptrScanner->GetHandle(), command, static_cast<int>(sizeof command)) < 0) {
    result = static_cast<int>(ToQlnResult(kLedTestFailed));
  } else {
    const qln::op::Answer answer = qln::op::Ask({"", kCheckLedQuestion, qln::op::Buttons::YesNo, qln::op::Answer::No});
    result = answer == qln::op::Answer::Yes ? 0 : static_cast<int>(ToQlnResult(kLedTestFailed));
  }
  // The LEDs go back to the scanner's state; a failure here changes nothing
  // of the operator's verdict.
  (void)m_ptrScanner->Diagnostics().ExitTest();
  return result;
}

int CTaskCheckLED::PostTask() {
  if (m_bRequireButtonPress)
    return CTaskLoadDLL::PostTask();
  if (m_bEnteredTestMode) {
    if (const int result = RebootScannerIfNeeded(kRebootSeconds); result != 0)
      return result;
  }
  return EnableDefaultTestCalculations();
}

void CTaskCheckLED::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  m_ptrResultStore->WriteBool(m_strSection, "LED test that requires operator to press (power) buttons",
                              m_bRequireButtonPress);
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCheckLEDNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCheckLED, CTaskSettingsCheckLED>(run, name, item, "CheckLED", kTaskCheckLEDNumber, false,
                                                        [](CTaskCheckLED& task, CTaskSettingsCheckLED& settings) {
                                                          task.m_bRequireButtonPress = settings.RequireButtonPress;
                                                        });
    });

}  // namespace

}  // namespace qln::worker
