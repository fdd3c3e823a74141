// The plug-in proxy tasks: a task of a calibration program that does no work
// of its own but runs one test item of a test plug-in, the item an operator
// could start from the host program. CTaskLoadDLL names the plug-in, the
// item's title and an error number; its PreTask loads the plug-in and picks
// the item, its DoTaskUnsafe hands the item the task's settings and result
// records and runs it, its PostTask deletes the item and unloads the plug-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fidello/TaskParamRecords.h"
#include "plugins/BaseTestItem.h"
#include "plugins/TestItemLoader.h"
#include "plugins/TestItemPlugin.h"
#include "results/ResultsBase.h"
#include "settings/TaskSettingsBase.h"
#include "task/TaskBase.h"

namespace qln::worker {

// The plug-in file of a plain file name (plugins/TestItemPlugin.h).
using ::PluginFilePath;

// The loader of one item (plugins/TestItemLoader.h).
using ::CTestItemLoader;

class CTaskLoadDLL : public CTaskBase {
 public:
  explicit CTaskLoadDLL(CScanner* scanner);
  ~CTaskLoadDLL() override;

  // Enters test mode unless the scanner is there (a failure shows up in the
  // item's own run), then loads the plug-in and picks the item.
  int PreTask() override;
  // The item's result is the task's.
  int DoTaskUnsafe() override;
  // Deletes the item and unloads the plug-in; 0.
  int PostTask() override;

  // The settings record handed to the item; the task owns it from now on.
  void SetSettingsRecord(OwnedParamRecord record) { m_pSettings = std::move(record); }
  TaskParamRecord* SettingsRecord() const { return m_pSettings.get(); }
  // Fills a record's common head from the task: result and input folders
  // (each ending in a separator when set), the setup's SaveScansOnError,
  // the task's SaveScans, whether the input folder is set and the sheet.
  void FillRecordHead(TaskSettingsData& head) const;
  CTestItemLoader* Loader() const { return m_pLoader.get(); }

  std::unique_ptr<CTestItemLoader> m_pLoader;
  // A plain file name such as "Checkbench.dll".
  std::string m_strDllName;
  // The item's full name as the item gives it ("47. Interactive LED Test").
  std::string m_strTitle;
  // Reported when the item cannot be run.
  int32_t m_nErrorNumber = -1;
  // Handed to a BaseTestItem2: close its dialog by itself after the test.
  bool m_bAutoClose = true;
  // The entry's StoreToFlash, for proxies whose launcher hands it on.
  bool m_bStoreToFlash = false;
  OwnedParamRecord m_pSettings{nullptr, nullptr};
  std::unique_ptr<CResults_Base> m_pResults;

 protected:
  // Into test mode when the scanner is not there; the entered-test-mode
  // flag then tells so.
  void EnterTestModeIfNeeded();
  // The result of a run that could not reach the item's own result: the
  // task's error number, or `fallback` when that number has no entry (a
  // task that could not run must not read as passed).
  int ErrorResult(int fallback) const;
};

// The proxy of the open/close tests of the outside plug-in Wearloop. It hands
// the item a record of its own, built at the run.
class CTaskOpenCloseTest : public CTaskLoadDLL {
 public:
  explicit CTaskOpenCloseTest(CScanner* scanner);
  ~CTaskOpenCloseTest() override;

  // The title of the variant, then the base PreTask.
  int PreTask() override;
  // Builds the task's OpenCloseTestData record, then the base run.
  int DoTaskUnsafe() override;
  void SaveResultSpecial() override {}

  int32_t m_iCycles = 10;
  bool m_bUI = true;
  bool m_bBeep = false;
  // 0 TaskOpenCloseTest, 1 TaskOpenCloseATAC.
  int32_t m_iVariant = 0;
};

}  // namespace qln::worker
