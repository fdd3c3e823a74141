// The save-scan task and its launcher.
#include "tasks/TaskSaveScan.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "Sharedstate/Logger.h"
#include "pictures/Picture.h"
#include "run/FidelloWorker.h"
#include "run/TaskRunner.h"
#include "scanner/Scan.h"
#include "settings/TaskSettingsScanChecks.h"

namespace qln::worker {
namespace {

constexpr int32_t kLeastSavedBytes = 100;
constexpr int kPaperReadySeconds = 90;

// "%d_%s.tif"; a name already used by an earlier entry of the same task gets
// "_2", "_3" ... before the extension, so that no scan replaces another.
std::string PictureName(int resolution, bool colour, std::map<std::string, int>& used) {
  // At 300 dpi in colour the base is "300_RGB". The longest int plus "_Mono" still fits in the 48
  // bytes.
  char base[48];
  std::snprintf(base, sizeof base, "%d_%s", resolution, colour ? "RGB" : "Mono");
  // operator[] starts a new name at 0, so the first use counts 1 and gets no suffix, and the
  // second gives "300_RGB_2.tif".
  const int count = ++used[base];
  return count == 1 ? std::string(base) + ".tif" : std::string(base) + "_" + std::to_string(count) + ".tif";
}

}  // namespace

CTaskSaveScan::CTaskSaveScan(CScanner* scanner) : CTaskBase(scanner) {}

CTaskSaveScan::~CTaskSaveScan() = default;

int CTaskSaveScan::DoTaskUnsafe() {
  MakeResultFolder();
  if (m_pScanList == nullptr)
    return 0;
  std::map<std::string, int> used;
  // Count is capped by the entries really present, so a larger Count can't index past the vector.
  // A zero or negative Count scans nothing and the task returns 0.
  const int32_t count = std::min<int32_t>(m_pScanList->Count, static_cast<int32_t>(m_pScanList->Entries.size()));
  for (int32_t i = 0; i < count; ++i) {
    const SaveScanEntry& entry = m_pScanList->Entries[static_cast<std::size_t>(i)];
    CPicture picture;
    CScan scan;
    scan.m_ptrScanner = m_ptrScanner;
    scan.m_ptrPic = &picture;
    // The worker has no window to show a scan error in; the task reports it.
    scan.m_bNoErrorDialog = true;
    const int result = scan.Scan(entry.XOffset_inch, entry.YOffset_inch, entry.Width_inch, entry.Length_inch,
                                 entry.Resolution, entry.Color ? 3 : 2, false, 255, 0, 100, 0, entry.Gamma, 0, 0, -1);
    // The picture is judged by its received bytes before the scan result is looked at, so a scan
    // that ended in an error still leaves its file. Exactly 100 bytes is not enough.
    if (picture.m_iReceived > kLeastSavedBytes) {
      const std::string name = PictureName(picture.m_iResolution, entry.Color, used);
      // A failed save is logged and leaves the task's result as it is.
      if (SavePictureAsTiff(name, picture) != 0)
        Log_Msg_Txt("CTaskSaveScan: the picture could not be saved", name);
    }
    // Runs before the result check, so the paper is also loaded again after a failed scan and
    // after the last entry.
    m_ptrScanner->LoadPaperAndWait();
    m_ptrScanner->Q8_PaperReady(kPaperReadySeconds, false);
    if (result != 0)
      return result;
  }
  return 0;
}

namespace {

// The initialiser does the registration during static initialisation. The variable itself is never
// read.
[[maybe_unused]] const bool g_registered =
    RegisterTaskLauncher(kTaskSaveScan, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
      // dynamic_cast passes a null pointer through as null, so the one test below covers both a
      // missing item and settings of another type.
      auto* values = dynamic_cast<CTaskSettingsSaveScan*>(settings);
      if (values == nullptr)
        return;
      CTaskSaveScan task(&run.m_scanner);
      if (!run.PrepareTask(task, *settings, name.empty() ? "SaveScan" : name, -1))
        return;
      // The task gets the address of the list inside the settings, so the settings item has to
      // outlive RunTask.
      task.m_pScanList = &values->ScanList;
      run.RunTask(task, kTaskSaveScan);
    });

}  // namespace

}  // namespace qln::worker
