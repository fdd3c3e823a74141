// The plug-in proxy task base, its loader, and the hand-over of a settings
// record to a proxy task.
#include "tasks/TaskLoadDLL.h"

#include <algorithm>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "run/FidelloWorker.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsDeviceTests.h"

namespace qln::worker {
namespace {

// Loads a test item from a DLL and runs it as if it were an ordinary task. PreTask puts the
// scanner in test mode and loads the module, DoTaskUnsafe hands the settings and results to the
// item and runs it, and PostTask releases it. Derived tasks set the DLL name and title before
// PreTask, and the settings record before the base DoTaskUnsafe. The open/close proxy and its two
// launchers follow the same path.
constexpr int kTestModeState = 6;
constexpr int kDllLoadFailed = 944;
constexpr int kEntryNotFound = 1069;
constexpr int kCaughtException = 800;
constexpr int kOpenCloseFailed = 1078;
constexpr std::size_t kCaptionSize = 260;
constexpr int32_t kTaskOpenCloseTest = 36;
constexpr int32_t kTaskOpenCloseATAC = 93;

int Entry(int number) { return static_cast<int>(ToQlnResult(number)); }

// The process-wide caption and log file pointers around an item's run: the
// caption buffer is the run's own and ends with it; the log file pointer is
// the run's log, which an item may have pointed into its own module.
class GlobalPointersOfTheRun {
 public:
  GlobalPointersOfTheRun() : m_logFile(CCaption::GetGlobalLogFilePointer()) {}
  // Runs on each way out of the scope, so the global caption pointer does not outlive the caption
  // buffer it may refer to.
  ~GlobalPointersOfTheRun() {
    CCaption::SetGlobalCaptionPointer(nullptr);
    CCaption::SetGlobalLogFilePointer(m_logFile);
  }
  GlobalPointersOfTheRun(const GlobalPointersOfTheRun&) = delete;
  GlobalPointersOfTheRun& operator=(const GlobalPointersOfTheRun&) = delete;

 private:
  const char* m_logFile;
};

}  // namespace

// ---------------------------------------------------------------------------
// The proxy task.

CTaskLoadDLL::CTaskLoadDLL(CScanner* scanner) : CTaskBase(scanner), m_pLoader(std::make_unique<CTestItemLoader>()) {
  // The item handles the sheet itself.
  m_bCheckOriginal = false;
}

CTaskLoadDLL::~CTaskLoadDLL() {
  // The module is unloaded first, then settings and results are freed. A derived destructor may
  // already have released the results, in which case the last reset does nothing.
  if (m_pLoader)
    m_pLoader->Unload();
  m_pLoader.reset();
  m_pSettings.reset();
  m_pResults.reset();
}

// Does nothing when the state byte already reads 6, so the flag is set only if a call here really
// made the switch.
void CTaskLoadDLL::EnterTestModeIfNeeded() {
  if (m_ptrScanner->GetScannerStateByte() == kTestModeState)
    return;
  m_ptrScanner->Diagnostics().EnterTestMode();
  m_bEnteredTestMode = true;
}

// The task's own error number wins; the fallback counts only when that number maps to result 0.
int CTaskLoadDLL::ErrorResult(int fallback) const {
  const int result = Entry(m_nErrorNumber);
  return result != 0 ? result : Entry(fallback);
}

int CTaskLoadDLL::PreTask() {
  // Cleared here only, so the second EnterTestModeIfNeeded call, in DoTaskUnsafe, can set the flag
  // but not lose it.
  m_bEnteredTestMode = false;
  EnterTestModeIfNeeded();
  return static_cast<int>(m_pLoader->Load(m_strDllName, m_strTitle));
}

int CTaskLoadDLL::DoTaskUnsafe() {
  const int handle = m_ptrScanner->GetHandle();
  // Declared outside the try block so that the pointers are also put right after the catch branch
  // returns.
  GlobalPointersOfTheRun pointers;
  try {
    if (!m_pLoader) {
      m_ptrLogger->WriteLine(0, LogNoTimeStamp, "No dll loaded in TaskLoadDLL");
      return ErrorResult(kDllLoadFailed);
    }
    BaseTestItem* item = m_pLoader->Item();
    if (item == nullptr) {
      m_ptrLogger->WriteLine(0, LogNoTimeStamp, "No test item in TaskLoadDLL");
      // Reports the missing entry itself, without consulting the task's own error number as
      // ErrorResult would.
      return Entry(kEntryNotFound);
    }
    // The flag keeps telling that this task entered test mode in PreTask:
    // after a reboot the task brings the scanner back there.
    EnterTestModeIfNeeded();
    // Items differ in which interfaces they offer. The two casts are independent: an item with
    // both gets both sets of calls, and one with neither runs without settings or results. The
    // item receives plain pointers, while the task keeps ownership.
    if (auto* item2 = dynamic_cast<BaseTestItem2*>(item)) {
      item2->SetAutoStart(true);
      item2->SetAutoClose(m_bAutoClose);
      item2->SetSettings(m_pSettings.get());
      item2->SetResults(m_pResults.get());
    }
    if (auto* item3 = dynamic_cast<BaseTestItem3*>(item)) {
      item3->SetHostObject(m_pSettings.get());
      item3->SetHostData(m_pResults.get());
      MakeResultFolder();
    }
    // Lives in the try block rather than the inner one, so it lasts through RunDirect and Run.
    char caption[kCaptionSize] = {};
    {
      // The name returned by the item is owned here and deleted at the end of this inner block; a
      // null name gives an empty caption text.
      const std::unique_ptr<std::string> name(item->GetName());
      CCaption::AddTestNumberToGlobalCaption(caption, static_cast<int>(sizeof caption), name ? name->c_str() : "");
    }
    if (m_ptrScanner->IsType7Or8()) {
      const QlnResult direct = item->RunDirect(handle);
      // Only the kNoRunDirect value falls through to Run. Any other result, failures included, is
      // final, so the item is not run twice.
      if (direct != kNoRunDirect)
        return static_cast<int>(direct);
    }
    return static_cast<int>(item->Run(handle));
  } catch (...) {
    m_ptrLogger->WriteLine(0, LogNoTimeStamp, "Error caught in TaskLoadDLL");
    // Exceptions from the item end here as a result number, 800 unless the task's own number maps
    // to something other than 0.
    return ErrorResult(kCaughtException);
  }
}

int CTaskLoadDLL::PostTask() { return static_cast<int>(m_pLoader ? m_pLoader->Release() : 0); }

// ---------------------------------------------------------------------------
// The open/close proxy.

CTaskOpenCloseTest::CTaskOpenCloseTest(CScanner* scanner) : CTaskLoadDLL(scanner) {
  m_strDllName = "Wearloop.dll";
  m_strTitle = "F30. Open/Close Test";
  m_nErrorNumber = kOpenCloseFailed;
  m_bAutoClose = true;
}

CTaskOpenCloseTest::~CTaskOpenCloseTest() = default;

int CTaskOpenCloseTest::PreTask() {
  // The variant is set after construction, so the title is chosen again here, before the base
  // PreTask passes it to the loader.
  m_strTitle = m_iVariant == 1 ? "F32. Open/Close ATAC Test" : "F30. Open/Close Test";
  return CTaskLoadDLL::PreTask();
}

int CTaskOpenCloseTest::DoTaskUnsafe() {
  auto record = std::make_unique<OpenCloseTestData>();
  record->Cycles = m_iCycles;
  record->UI = m_bUI;
  record->Beep = m_bBeep;
  record->ProgressKeeper = m_ptrProgressFile;
  record->ResultDb = m_ptrResultDb;
  record->ResultStore = m_ptrResultStore;
  // Leaves room for the terminator: a section name of exactly kTaskNameSize characters loses its
  // last one.
  const std::size_t n = std::min(m_strSection.size(), OpenCloseTestData::kTaskNameSize - 1);
  std::memcpy(record->TaskName, m_strSection.data(), n);
  record->TaskName[n] = '\0';
  SetSettingsRecord(OwnParamRecord(std::move(record)));
  return CTaskLoadDLL::DoTaskUnsafe();
}

// ---------------------------------------------------------------------------
// The settings record of a proxy task.

void CTaskLoadDLL::FillRecordHead(TaskSettingsData& head) const {
  head.OutputFolder = CTaskBase::WithSeparator(GetResultFolder());
  head.FlagA = m_bSaveScansOnError;
  head.SaveScans = m_bSaveScans;
  head.LoadPath = CTaskBase::WithSeparator(GetLoadScansFolder());
  // Follows the load path as stored, so the flag is true exactly when that path is not empty.
  head.FlagC = !head.LoadPath.empty();
  head.Sheet = m_SheetInfo;
}

void CTaskSettingsBase::CopyToTask(CTaskLoadDLL& task, OwnedParamRecord record) const {
  // The head is filled before the move, since the record is empty afterwards. A null record skips
  // the head but is still handed over.
  if (record)
    task.FillRecordHead(*record);
  task.SetSettingsRecord(std::move(record));
}

// ---------------------------------------------------------------------------
// The launchers of the open/close tests: both run the open/close proxy under
// the name "TaskLifeTest" and record number 36, in their variant.

namespace {

void LaunchOpenClose(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item, int32_t variant) {
  CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
  auto* values = dynamic_cast<CTaskSettingsOpenCloseTest*>(settings);
  // Covers both a missing item and settings of another type; past this point settings is not null
  // and can be dereferenced.
  if (values == nullptr)
    return;
  CTaskOpenCloseTest task(&run.m_scanner);
  if (!run.PrepareTask(task, *settings, name.empty() ? "TaskLifeTest" : name, -1))
    return;
  task.m_iCycles = values->Cycles;
  task.m_bUI = values->UI;
  task.m_bBeep = values->Beep;
  task.m_iVariant = variant;
  run.RunTask(task, kTaskOpenCloseTest);
}

// The second launcher is registered only if the first registration returns true.
[[maybe_unused]] const bool g_registered =
    RegisterTaskLauncher(kTaskOpenCloseTest, [](CFidelloWorker& run, const std::string& name,
                                                CTaskSettingsBase* item) { LaunchOpenClose(run, name, item, 0); }) &&
    RegisterTaskLauncher(kTaskOpenCloseATAC, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      LaunchOpenClose(run, name, item, 1);
    });

}  // namespace

}  // namespace qln::worker
