// The CISFocusJigTest proxy task and its launcher.
#include "tasks/TaskCISFocusJigTest.h"

#include "run/TaskRunner.h"
#include "settings/TaskSettingsSensorChecks.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskCISFocusJigTest::CTaskCISFocusJigTest(CScanner* scanner) : CTaskFocusJigProxy(scanner, "51. CIS Focus Jig Test") {}

CTaskCISFocusJigTest::~CTaskCISFocusJigTest() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskCISFocusJigTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskCISFocusJigTest, CTaskSettingsCheckFocus>(
          run, name, item, "CISFocusJigTest", kTaskCISFocusJigTestNumber, true,
          [](CTaskCISFocusJigTest& task, CTaskSettingsCheckFocus& settings) {
            settings.CopyToTask(task, settings.CopyCisParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
