// The CISElement proxy task and its launcher.
#include "tasks/TaskCISElement.h"

#include "run/TaskRunner.h"
#include "settings/TaskSettingsSensorChecks.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskCISElement::CTaskCISElement(CScanner* scanner) : CTaskFocusJigProxy(scanner, "69. CIS Element") {}

CTaskCISElement::~CTaskCISElement() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCISElementNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCISElement, CTaskSettingsCheckFocus>(
          run, name, item, "CISElement", 60, true, [](CTaskCISElement& task, CTaskSettingsCheckFocus& settings) {
            settings.CopyToTask(task, settings.CopyCisParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
