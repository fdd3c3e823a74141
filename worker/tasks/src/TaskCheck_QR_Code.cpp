// The Check_QR_Code proxy task and its launcher.
#include "tasks/TaskCheck_QR_Code.h"

#include <memory>

#include "environment/Ini.h"
#include "results/ResultsCheckItems.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsInteractive.h"
#include "tasks/ProxyLaunch.h"
#include "tasks/ProxyResultLines.h"

namespace qln::worker {

CTaskCheck_QR_Code::CTaskCheck_QR_Code(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Checkbench.dll";
  m_strTitle = "56. Check QR Code";
  m_nErrorNumber = 0;
  m_bAutoClose = true;
  m_pResults = std::make_unique<CResults_Check_QR_Code>();
}

CTaskCheck_QR_Code::~CTaskCheck_QR_Code() = default;

void CTaskCheck_QR_Code::SaveResultSpecial() {
  if (m_ptrResultStore == nullptr)
    return;
  WriteQrCodeLines(*m_ptrResultStore, m_strSection, dynamic_cast<const CResults_Check_QR_Code*>(m_pResults.get()));
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCheck_QR_CodeNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCheck_QR_Code, CTaskSettingsCheck_QR_Code>(
          run, name, item, "Check_QR_Code", kTaskCheck_QR_CodeNumber, true,
          [](CTaskCheck_QR_Code& task, CTaskSettingsCheck_QR_Code& settings) {
            settings.CopyToTask(task, settings.CloneParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
