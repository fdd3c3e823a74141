// The dead and hot pixel check and its launcher.
#include "checks/TaskCheckDeadHotPixels.h"

#include <cstdio>
#include <string>

#include "Sharedstate/Logger.h"
#include "calport/CAdjust.h"
#include "calport/CInquiryPages.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/LauncherSettings.h"
#include "run/ResultDbDataStructure.h"
#include "scanner/CScanner.h"
#include "settings/TaskSettingsSensorChecks.h"

namespace qln::worker {
namespace {

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

// Formats a count against the only accepted value, zero: 0 gives "0", a tab and "(=0) OK", while 3
// gives "3", a tab and "(=0) Failed".
std::string CountText(std::size_t count) {
  char text[48];
  std::snprintf(text, sizeof text, "%d\t(=0) %s", static_cast<int>(count), count > 0 ? "Failed" : "OK");
  return text;
}

}  // namespace

CTaskCheckDeadHotPixels::CTaskCheckDeadHotPixels(CScanner* scanner) : CTaskBase(scanner) {}

CTaskCheckDeadHotPixels::~CTaskCheckDeadHotPixels() = default;

// Saves the gain and offset values before the scans overwrite them, then switches off the
// calculations and the adjustment so that neither is on while the columns are judged. The two
// flags set on the way tell PostTask what it has to undo.
int CTaskCheckDeadHotPixels::PreTask() {
  Log("CTaskCheckDeadHotPixels::PreTask");
  CScanner& scanner = *m_ptrScanner;
  if (m_pSavedGainOffset == nullptr)
    m_pSavedGainOffset = std::make_unique<CGainOffset>(std::max(scanner.GetCameraCount(), 0));
  int result = scanner.ReadGainOffset(m_pSavedGainOffset.get());
  scanner.GetRealError(result);
  if (result != 0) {
    Log_Msg_Hex("Error::ReadGainOffset", result);
    return result;
  }
  // Set only after a successful read, so PostTask cannot send back values that were never read
  // from the scanner.
  m_bGainOffsetSaved = true;
  result = scanner.EnableAllCalculations(false);
  scanner.GetRealError(result);
  if (result != 0) {
    // PostTask does not run after a failed PreTask: nothing is left switched
    // off behind the task.
    Log_Msg_Hex("Error::EnableAllCalculations", result);
    scanner.EnableAllCalculations(true);
    return result;
  }
  m_bCalculationsOff = true;
  scanner.Adjust().Disable(AdjustNoWait);
  return 0;
}

// Sends one value as gain and as offset for all cameras and scans a strip into m_Picture.
// DoTaskUnsafe uses it at both ends of the range: 255 with the light on and 0 with the light off.
// The original values are not put back here; PostTask does that.
int CTaskCheckDeadHotPixels::MakeScan(int value, bool lightOff) {
  CScanner& scanner = *m_ptrScanner;
  CGainOffset values(std::max(scanner.GetCameraCount(), 0));
  values.Set_Gain(static_cast<int16_t>(value), static_cast<int16_t>(value));
  values.Set_Offset(static_cast<int16_t>(value), static_cast<int16_t>(value));
  int result = scanner.SendGainOffset(&values, -1);
  scanner.GetRealError(result);
  if (result != 0) {
    Log_Msg_Hex("Error::SendGainOffset", result);
    return result;
  }
  // Both rows need their flag, otherwise one of them would still light the dark scan.
  if (lightOff) {
    scanner.m_bUse_CIS_LightOff = true;
    scanner.m_bUse_CIS_LightOff_Row2 = true;
  }
  result = m_Scan.Scan(m_dLeft, m_dTop, m_dWidth, m_dLength, m_iResolution, m_iScanType, false, 255, 0, 50, 0, 1.0, 0,
                       0, -1);
  // The wrapper clears the flags with the window it sends; a scan that failed
  // before it must not leave the light off for the next one.
  scanner.m_bUse_CIS_LightOff = false;
  scanner.m_bUse_CIS_LightOff_Row2 = false;
  return result;
}

// Adds the bad columns of the current picture to the dead or the hot set. It judges a single row,
// and one channel beyond the limit is enough to mark the column. The limits themselves still pass:
// with a dead limit of 100, a value of 100 is healthy and 99 is dead.
int CTaskCheckDeadHotPixels::FindPixels(bool dead) {
  if (!m_Picture.IsRGB() || m_Picture.m_Buffer == nullptr || m_Picture.m_iWidth <= 0 || m_Picture.m_iHeight <= 0) {
    Log("ERROR: CTaskCheckDeadHotPixels: not a colour picture");
    return Code(kErrorNotColourImage);
  }
  std::set<int32_t>& found = dead ? m_DeadPixels : m_HotPixels;
  // The middle row lies furthest from the strip's edges. With three bytes per pixel, a picture
  // 5000 wide and 60 high starts that row at byte 30 * 5000 * 3 = 450000.
  const int y = m_Picture.m_iHeight / 2;
  const uint8_t* row = m_Picture.m_Buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(m_Picture.m_iWidth) * 3;
  for (int x = 0; x < m_Picture.m_iWidth; ++x)
    for (int k = 0; k < 3; ++k) {
      const int v = row[3 * x + k];
      if (dead ? v < m_iLimitDead : v > m_iLimitHot) {
        found.insert(x);
        m_ptrLogger->WriteLineFormat(1, "%s pixel at column %d (%s %d)", dead ? "Dead" : "Hot", x,
                                     k == 0 ? "Red" : k == 1 ? "Green" : "Blue", v);
        // The column is already recorded, so its other channels are not tested and it gets one log
        // line, naming the first bad channel in the order red, green, blue.
        break;
      }
    }
  return 0;
}

int CTaskCheckDeadHotPixels::DoTaskUnsafe() {
  Log("CTaskCheckDeadHotPixels::DoTaskUnsafe");
  CScanner& scanner = *m_ptrScanner;
  m_Scan.m_ptrScanner = &scanner;
  m_Scan.m_ptrPic = &m_Picture;
  // The scan's fill of black columns would copy a dark neighbour over the
  // pixel right of every black column: in the dark scan, where every healthy
  // column is black, it wipes out the hot pixels, and in the bright scan a
  // black dead pixel. The check needs the columns as the sensor gave them.
  m_Scan.m_bFillDarkColumns = false;
  m_dLeft = 0.0;
  // The inquiry value counts in 1/1200 units, so 10200 gives a width of 8.5.
  m_dWidth = scanner.InquiryPages().GetInt32(PageC1, 28, 0) / 1200.0;
  m_dLength = 0.1;
  // Centres the strip of length 0.1 on the white patch by stepping back half its length. A patch
  // at 0.20 with height 0.30 gives a top of 0.30, so the strip runs from 0.30 to 0.40 around the
  // centre at 0.35.
  m_dTop = m_SheetInfo.WhitePatch.m_dTop + m_SheetInfo.WhitePatch.m_dHeight / 2 - 0.05;
  m_iScanType = 3;
  m_iResolution = scanner.GetDpiOfMode(scanner.GetDpiModeCount() - 1);
  int result = scanner.WriteDpiMode(m_iResolution);
  scanner.GetRealError(result);
  if (result != 0)
    return result;
  m_DeadPixels.clear();
  m_HotPixels.clear();
  // With a load folder set, both pictures come from files under the names used for saving, and no
  // scan is made.
  const bool load = !GetLoadScansFolder().empty();

  result = load ? LoadPictureFromTiff("DeadScan.tif", m_Picture) : MakeScan(255, false);
  if (result != 0)
    return result;
  if (!load && m_bSaveScans)
    SavePictureAsTiff("DeadScan.tif", m_Picture);
  if (result = FindPixels(true); result != 0)
    return result;
  // The copy has to be written now, because the dark scan reuses m_Picture. Dead pixels do not end
  // the task, so one run reports both kinds.
  if (!m_DeadPixels.empty() && m_bSaveScansOnError && !m_bSaveScans)
    SavePictureAsTiff("FailedDead.tif", m_Picture);

  result = load ? LoadPictureFromTiff("HotScan.tif", m_Picture) : MakeScan(0, true);
  if (result != 0)
    return result;
  if (!load && m_bSaveScans)
    SavePictureAsTiff("HotScan.tif", m_Picture);
  if (result = FindPixels(false); result != 0)
    return result;
  if (!m_HotPixels.empty() && m_bSaveScansOnError && !m_bSaveScans)
    SavePictureAsTiff("FailedHot.tif", m_Picture);
  return m_DeadPixels.empty() && m_HotPixels.empty() ? 0 : Code(kErrorDeadHotPixels);
}

int CTaskCheckDeadHotPixels::PostTask() {
  Log("CTaskCheckDeadHotPixels::PostTask");
  CScanner& scanner = *m_ptrScanner;
  if (m_Result != 0 && m_bSaveScansOnError && !m_bSaveScans && m_Picture.m_Buffer != nullptr)
    SavePictureAsTiff("Failed.tif", m_Picture);
  // Puts back the values saved by PreTask before the calculations and the adjustment are switched
  // on again.
  if (m_bGainOffsetSaved)
    scanner.SendGainOffset(m_pSavedGainOffset.get(), -1);
  // Without the flag the calculations were never switched off by this task, or have been switched
  // on again already, so a second call does not enable them twice.
  if (!m_bCalculationsOff)
    return 0;
  int result = scanner.EnableAllCalculations(true);
  scanner.GetRealError(result);
  scanner.Adjust().Enable(AdjustNoWait);
  m_bCalculationsOff = false;
  return result;
}

void CTaskCheckDeadHotPixels::SaveResultSpecial() {
  CResultBase& store = *m_ptrResultStore;
  store.SetValue(m_strSection, "DeadPixels", CountText(m_DeadPixels.size()));
  store.SetValue(m_strSection, "HotPixels", CountText(m_HotPixels.size()));
  store.WriteInt(m_strSection, "LimitDead", m_iLimitDead);
  store.WriteInt(m_strSection, "LimitHot", m_iLimitHot);
}

// Stores only the counts, and only when the task's database object is of the expected record type;
// otherwise nothing is written.
void CTaskCheckDeadHotPixels::OnTaskEnd() {
  auto* record = dynamic_cast<CResultDbDataStructure*>(m_ptrResultDb);
  if (record == nullptr)
    return;
  record->SetIntField(17, static_cast<int>(m_DeadPixels.size()));
  record->SetIntField(18, static_cast<int>(m_HotPixels.size()));
}

void LaunchCheckDeadHotPixels(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsCheckDeadHotPixels>(run, given, kTaskCheckDeadHotPixels);
  if (item == nullptr)
    return;
  CTaskCheckDeadHotPixels task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "CheckDeadHotPixels" : name, -1))
    return;
  // The limits must be in place before RunTask, since FindPixels compares against them and
  // SaveResultSpecial prints them.
  task.m_iLimitDead = item->LimitDead;
  task.m_iLimitHot = item->LimitHot;
  run.RunTask(task, kTaskCheckDeadHotPixels);
}

}  // namespace qln::worker
