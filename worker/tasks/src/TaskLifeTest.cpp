// The paper wear test and its launcher.
#include "tasks/TaskLifeTest.h"

#include <memory>

#include "run/TaskRunner.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "tasks/ProxyLaunch.h"

namespace qln::worker {
namespace {

// Runs the paper wear plug-in with a settings record built from the task's integer members. The
// launcher copies the stored settings into those members, DoTaskUnsafe turns them into a record
// through FillRecord, and the base class then hands that record to the item and runs it. For
// runtime, DPI, width and scan mode, -1 means not given.
constexpr int32_t kNotGiven = -1;
constexpr int32_t kDefaultRuntime = 220;
constexpr int32_t kLowestDpi = 50;
constexpr int32_t kDefaultDpi = 200;

}  // namespace

CTaskLifeTest::CTaskLifeTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Wearloop.dll";
  m_strTitle = "F31. Paper Wear Test";
  m_nErrorNumber = 1079;
  m_bAutoClose = true;
}

CTaskLifeTest::~CTaskLifeTest() = default;

void CTaskLifeTest::FillRecord(LifeTestData& record) const {
  const bool scanGiven = m_iDPI != kNotGiven && m_iWidth != kNotGiven && m_iScanMode != kNotGiven;
  // Judged on the raw members, not the defaults below: a runtime is required, plus either full
  // speed or all three scan values. Runtime 10 with full speed on is complete even if DPI is -1.
  record.IncompleteSettings = !(m_iRuntime != kNotGiven && (scanGiven || m_iUseFullSpeed != 0));
  // Zero counts as given above but still becomes 220 here.
  record.Runtime = m_iRuntime <= 0 ? kDefaultRuntime : m_iRuntime;
  record.UseFullSpeed = m_iUseFullSpeed != 0 ? 1 : 0;
  // A DPI of 49 becomes 200, while 50 is kept.
  record.DPI = m_iDPI < kLowestDpi ? kDefaultDpi : m_iDPI;
  record.Width = m_iWidth < 0 ? 0 : m_iWidth;
  record.ScanMode = m_iScanMode <= 0 ? 1 : m_iScanMode;
  record.Reset = m_iReset != 0;
  record.Version = m_iVersion;
  record.ProgressKeeper = m_ptrProgressFile;
  record.ResultDb = m_ptrResultDb;
  record.ResultStore = m_ptrResultStore;
  CopyCutText(record.TaskName, m_strSection);
}

int CTaskLifeTest::DoTaskUnsafe() {
  auto record = std::make_unique<LifeTestData>();
  FillRecord(*record);
  // The record must be in place before the base call, which passes the settings pointer to the
  // item.
  SetSettingsRecord(OwnParamRecord(std::move(record)));
  return CTaskLoadDLL::DoTaskUnsafe();
}

namespace {

[[maybe_unused]] const bool g_registered = RegisterTaskLauncher(
    kTaskLifeTestNumber, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchProxy<CTaskLifeTest, CTaskSettingsLifeTest>(run, name, item, "TaskLifeTest", kTaskLifeTestNumber, false,
                                                        [](CTaskLifeTest& task, CTaskSettingsLifeTest& settings) {
                                                          task.m_iUseFullSpeed = settings.UseFullSpeed ? 1 : 0;
                                                          task.m_iRuntime = settings.Runtime;
                                                          task.m_iDPI = settings.DPI;
                                                          task.m_iWidth = settings.Width;
                                                          task.m_iScanMode = settings.Scanmode;
                                                          task.m_iReset = settings.Reset;
                                                          task.m_iVersion = settings.Version;
                                                        });
    });

}  // namespace

}  // namespace qln::worker
