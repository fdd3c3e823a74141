// The empty-scan task and its launcher.
#include "tasks/TaskEmptyScan.h"

#include <string>

#include "Sharedstate/Logger.h"
#include "run/FidelloWorker.h"
#include "run/TaskRunner.h"
#include "settings/TaskSettingsScannerExercise.h"
#include "tasks/ScanEmpty.h"

namespace qln::worker {
namespace {

std::string Caller(const char* name, int line) { return std::string(name) + " (TaskEmptyScan line " + std::to_string(line) + ")"; }

}  // namespace

CTaskEmptyScan::CTaskEmptyScan(CScanner* scanner)
    : CTaskBase(scanner), m_RunEmptyScan([](CScanEmpty& scan) { return scan.Run(); }) {}

CTaskEmptyScan::~CTaskEmptyScan() = default;

int CTaskEmptyScan::PreTask() {
  AddList list;
  int result = m_ptrScanner->GetEnabledCalculations(&list);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  m_bSavedCalculations[0] = list.entry[AddList::eLGO];
  m_bSavedCalculations[1] = list.entry[AddList::eSSTC];
  m_bSavedCalculations[2] = list.entry[AddList::eRS];
  m_bSavedCalculations[3] = list.entry[AddList::eCORR];
  result = m_ptrScanner->ReadScanOption0(&m_bSavedScanOption0);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  result = m_ptrScanner->ReadScanOption9(&m_bSavedScanOption9);
  m_ptrScanner->GetRealError(result);
  return result;
}

int CTaskEmptyScan::Scan() {
  AddList list;
  m_ptrScanner->InitCalculations(&list);
  list.entry[AddList::eSSTC] = m_bAddedSWPixels;
  list.entry[AddList::eBPI] = false;
  list.entry[AddList::eLGO] = m_bLGO;
  list.entry[AddList::eRS] = m_bRandomStitching;
  list.entry[AddList::eCORR] = m_bCorrelation;
  int result = m_ptrScanner->EnableCalculations(&list, Caller("CTaskEmptyScan::Scan", __LINE__));
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  result = m_ptrScanner->WriteScanOption0(m_bLGM ? 1 : 0);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  result = m_ptrScanner->WriteScanOption9(m_bCFC ? 1 : 0);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;

  CScanEmpty scan;
  scan.m_pScanner = m_ptrScanner;
  scan.m_dXOffset = 0.0;
  scan.m_dYOffset = m_dOffsetY;
  scan.m_dWidth = 0.0;
  scan.m_dLength = m_dLength;
  scan.m_iResolution = m_iResolution;
  scan.m_SpeedByte = m_ScanSpeed;
  scan.m_ScanParameter = m_ScanCommand;
  scan.m_bColor = m_ptrScanner->IsColorScanner();
  scan.m_bMovePaperFirst = true;
  result = m_RunEmptyScan(scan);
  scan.FreeBuffer();
  return result;
}

int CTaskEmptyScan::PostTask() {
  AddList list;
  m_ptrScanner->InitCalculations(&list);
  list.entry[AddList::eLGO] = m_bSavedCalculations[0];
  list.entry[AddList::eSSTC] = m_bSavedCalculations[1];
  list.entry[AddList::eRS] = m_bSavedCalculations[2];
  list.entry[AddList::eCORR] = m_bSavedCalculations[3];
  list.entry[AddList::eBPI] = false;
  int result = m_ptrScanner->EnableCalculations(&list, Caller("CTaskEmptyScan::PostTask", __LINE__));
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  result = m_ptrScanner->WriteScanOption0(m_bSavedScanOption0 ? 1 : 0);
  m_ptrScanner->GetRealError(result);
  if (result != 0)
    return result;
  result = m_ptrScanner->WriteScanOption9(m_bSavedScanOption9 ? 1 : 0);
  m_ptrScanner->GetRealError(result);
  return result;
}

namespace {

[[maybe_unused]] const bool g_registered =
    RegisterTaskLauncher(kTaskEmptyScan, [](CFidelloWorker& run, const std::string& name, CTaskSettingsBase* item) {
      CTaskSettingsBase* settings = item != nullptr ? item : run.CurrentItem();
      auto* values = dynamic_cast<CTaskSettingsEmptyScan*>(settings);
      if (values == nullptr)
        return;
      CTaskEmptyScan task(&run.m_scanner);
      if (!run.PrepareTask(task, *settings, name.empty() ? "EmptyScan" : name, -1))
        return;
      task.m_dOffsetY = values->OffsetY;
      task.m_dLength = values->Length;
      task.m_iResolution = values->Resolution;
      task.m_ScanCommand = values->ScanCommand;
      task.m_ScanSpeed = values->ScanSpeed;
      task.m_bLGO = values->EnableLGO;
      task.m_bAddedSWPixels = values->EnableAddedSWPixels;
      task.m_bRandomStitching = values->EnableRandomStitching;
      task.m_bCorrelation = values->EnableCorrelation;
      task.m_bLGM = values->EnableLGM;
      task.m_bCFC = values->EnableCFC;
      run.RunTask(task, kTaskEmptyScan);
    });

}  // namespace

}  // namespace qln::worker
