// The FanSpeedTest proxy task and its launcher.
#include "tasks/TaskFanSpeedTest.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsDeviceTests.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {

// The settings a DLL-loading task needs are fixed here: which DLL, the title and the starting
// error number of -1.
CTaskFanSpeedTest::CTaskFanSpeedTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Panelprobe.dll";
  m_strTitle = "55. Fan Speed Test";
  m_nErrorNumber = -1;
  m_bAutoClose = true;
}

CTaskFanSpeedTest::~CTaskFanSpeedTest() = default;

namespace {

// The constant exists for its initializer, which registers the launcher during static
// initialization; nothing reads it afterwards. The empty last lambda means that this launcher
// copies no settings of its own into the task.
[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskFanSpeedTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskFanSpeedTest, CTaskSettingsFanSpeedTest>(run, name, item, "FanSpeedTest",
                                                                kTaskFanSpeedTestNumber, false,
                                                                [](CTaskFanSpeedTest&, CTaskSettingsFanSpeedTest&) {});
    });

}  // namespace

}  // namespace qln::worker
