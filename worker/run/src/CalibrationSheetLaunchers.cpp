/*
 * Reads the calibration sheet's bar code and spreads what it says over the run, and launches the
 * setting of the color matrices. The bar code launcher fills the sheet references, names and ids
 * in the shared resource and in the run. LaunchCalibrateBasic needs the white reference and the
 * sheet database needs the sheet id, so the bar code task has to come before them. A cancel or an
 * error in the shared resource ends the launcher before data of the sheet is stored.
 */
#include "run/CalibrationSheetLaunchers.h"

#include <algorithm>
#include <memory>

#include "Sharedstate/Logger.h"
#include "dialogs/DrawTaskBase.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"
#include "run/FidelloWorker.h"
#include "run/FidelloWorkerSharedResource.h"
#include "run/LauncherSettings.h"
#include "settings/SettingsKeys.h"
#include "settings/TaskSettingsAlignment.h"
#include "settings/TaskSettingsBarCode.h"
#include "settings/TaskSettingsColorMatrix.h"
#include "tasks/TaskReadBarCode.h"
#include "tasks/TaskSetColorMatrices.h"

namespace qln::worker {
namespace {

constexpr int32_t kTaskCalibrateAccuracyY = 6;
// A failed bar code picture is shown to the operator when it is this wide.
constexpr int kLeastDrawnWidth = 1000;

// Looks at the run's shared error, not at one task's result, since RunTask returns nothing.
bool Stopped(CFidelloWorkerSharedResource& shared) { return shared.IsCancelRequested() || shared.GetError() != 0; }

}  // namespace

void LaunchReadBarCode(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  CFidelloWorkerSharedResource& shared = *run.m_pShared;
  auto* item = LauncherSettings<CTaskSettingsReadBarCode>(run, given, kTaskReadBarCode);
  if (item == nullptr)
    return;
  CTaskReadBarCode task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "ReadBarCode" : name, -1))
    return;
  task.m_Settings = item->Parameters;
  run.RunTask(task, kTaskReadBarCode);

  if (Stopped(shared)) {
    const CPicture& picture = task.m_Picture;
    if (picture.m_iWidth > kLeastDrawnWidth && picture.HoldsPicture()) {
      auto drawing = std::make_unique<CDrawPicture>();
      drawing->SetPicture(picture);
      // release() gives the drawing away: from here on the shared resource holds it, and this
      // function no longer frees it.
      shared.SetDrawTask(drawing.release());
    }
    return;
  }

  std::string it8 = task.GetIt8Name();
  // May replace it8 by the name the operator gave, so the text is stored only after this call.
  run.RequestIt8Reference(it8);
  if (Stopped(shared))
    return;

  double white[3];
  double black[3];
  task.GetWhiteRgb(white);
  task.GetBlackRgb(black);
  // The bar code text is the sheet description's first text.
  CSheetInfo& sheet = shared.m_setup.SheetCalibration;
  sheet.SetReferenceRgb(false, white, black);
  sheet.SetText(0, it8);
  shared.m_it8RefName = it8;
  shared.m_sheetGuid = task.GetUniqueCodeText();
  std::copy(white, white + 3, shared.m_whiteRefRgb);
  std::copy(black, black + 3, shared.m_blackRefRgb);
  run.m_barCode = it8;
  // RunSheetDatabase puts m_sheetId into its command line, so it is set before the check below.
  run.m_sheetId = task.GetUniqueCodeText();

  const CSetup& setup = shared.m_setup;
  if (setup.UseDatabase) {
    const QlnResult checked = run.RunSheetDatabase("Check");
    if (checked != 0) {
      Log_Msg_Hex("ReadBarCode: the sheet database refused the sheet", static_cast<int>(checked));
      shared.SetError(checked);
      run.m_noRetry = true;
      return;
    }
  }

  // Cleared so that the height of a sheet read earlier does not stay in force when none is found
  // for this one.
  run.m_expectedHeight = 0.0;
  if (setup.StoreExpectedHeight && !run.m_sheetId.empty()) {
    CIni heights;
    heights.Load(run.m_expectedHeightsPath);
    // A missing entry gives 0.0, which is passed over without a log line; a negative or too large
    // value is logged.
    const double height = heights.GetDouble(run.m_sheetId, "ExpectedHeight", 0.0);
    // The station's group writes the file as well: a height no sheet has is
    // not taken, and the sheet is measured again.
    if (height > 0.0 && height <= kMaxWindowInches) {
      run.m_expectedHeight = height;
    } else if (height != 0.0) {
      Log_Msg_Txt("ReadBarCode: the kept expected height of the sheet is not taken", heights.GetString(run.m_sheetId, "ExpectedHeight", ""));
    }
  }
  // The numbers and the list run in parallel, so index i means the same task in both; the shorter
  // one ends the loop.
  for (std::size_t i = 0; i < shared.m_taskNumbers.size() && i < shared.m_taskList.Size(); ++i) {
    if (shared.m_taskNumbers[i] != kTaskCalibrateAccuracyY)
      continue;
    auto* accuracy = dynamic_cast<CTaskSettingsCalibrateAccuracyY*>(shared.m_taskList.At(i));
    if (accuracy == nullptr || !accuracy->ReadExpectedHeightFromSheetLayout)
      continue;
    // Replaces a height taken from the file above; without horizontal lines on the sheet it
    // becomes 0.0.
    run.m_expectedHeight = SheetLayoutHeight(sheet);
    accuracy->SelectPass(false);
  }
}

double SheetLayoutHeight(const CSheetInfo& sheet) {
  return sheet.HorizontalLines.m_bPresent ? sheet.HorizontalLines.m_dHeight : 0.0;
}

void LaunchSetColorMatrices(CFidelloWorker& run, const std::string& name, CTaskSettingsBase* given) {
  auto* item = LauncherSettings<CTaskSettingsSetColorMatrices>(run, given, kTaskSetColorMatrices);
  if (item == nullptr)
    return;
  CTaskSetColorMatrices task(&run.m_scanner);
  if (!run.PrepareTask(task, *item, name.empty() ? "SetColorMatrices" : name, -1))
    return;
  task.m_bUseCameraBoardID = item->UseCameraBoardID;
  task.m_MatrixLines = item->MatrixLines;
  task.m_bStoreToFlash = item->StoreToFlash;
  run.RunTask(task, kTaskSetColorMatrices);
}

}  // namespace qln::worker
