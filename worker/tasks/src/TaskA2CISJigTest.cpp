// The A2CISJigTest proxy task and its launcher.
#include "tasks/TaskA2CISJigTest.h"

#include "run/TaskRunner.h"
#include "settings/TaskSettingsSensorChecks.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

CTaskA2CISJigTest::CTaskA2CISJigTest(CScanner* scanner) : CTaskFocusJigProxy(scanner, "72. A2 CIS Jig Test") {}

CTaskA2CISJigTest::~CTaskA2CISJigTest() = default;

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskA2CISJigTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskA2CISJigTest, CTaskSettingsCheckFocus>(
          run, name, item, "A2CISJigTest", kTaskA2CISJigTestNumber, true,
          [](CTaskA2CISJigTest& task, CTaskSettingsCheckFocus& settings) {
            settings.CopyToTask(task, settings.CopyCisParameters());
          });
    });

}  // namespace

}  // namespace qln::worker
