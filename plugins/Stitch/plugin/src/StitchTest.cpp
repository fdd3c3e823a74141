/*
 * Runs the stitching item on a scanner handle and picks one of two dialogs for it. Run sends
 * family 5 straight to RunDirect; other scanners must first pass a unit-ready check, and then get
 * the area selection with their camera count. Both ways open their dialog through ShowWindow and
 * RunDialog, so a runner set for testing replaces either one.
 */
#include "stitch/plugin/StitchTest.h"

#include <cstdint>
#include <exception>
#include <new>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "colourstitchlens/AutoStitch.h"
#include "errors/ErrorTables.h"
#include "operator/OperatorPrompt.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"
#include "stitch/Stitch593Dialog.h"
#include "stitch/StitchAdjustJob.h"
#include "stitch/StitchAreaSelectDialog.h"
#include "stitch/StitchStrings.h"

namespace stitch {
namespace {

constexpr int kCheckCondition = 2;
constexpr int kNoPaper = 0x3A00;
constexpr int kNoPaperOpen = 0x3A80;
constexpr int kFamily593 = 5;

DialogRunner& Runner()
{
    // Built on first use and shared by the whole library; while it is empty, RunDialog falls back
    // to exec().
    static DialogRunner runner;
    return runner;
}

int RunDialog(QDialog& dialog) { return Runner() ? Runner()(dialog) : dialog.exec(); }

// The dialog's window on the GUI thread; false (logged) when none can be shown.
bool ShowWindow(const std::function<void()>& window)
{
    return qln::plugins::ShowItemWindow(kStitchTestTitle, [&] {
        try {
            // Exceptions stop here and are only logged, so none reaches the code that shows the
            // window.
            window();
        } catch (const std::exception& e) {
            Log_Msg(std::string(kStitchTestTitle) + ": the dialog ended by an error: " + e.what());
        } catch (...) {
            Log_Msg(std::string(kStitchTestTitle) + ": the dialog ended by an error");
        }
    });
}

}  // namespace

// An empty runner brings back the real exec().
void SetDialogRunnerForTesting(DialogRunner runner) { Runner() = std::move(runner); }

// The caller owns the new string and must delete it.
std::string* Stitch_Test::GetName() { return new std::string(kStitchTestTitle); }

QlnResult Stitch_Test::Run(int scannerHandle)
{
    const qln::plugins::CItemBoxes boxes;
    Log_Msg(kStitchTestTitle, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    // Decided before the unit-ready check, so a missing sheet or a scanner error does not keep
    // this family from its dialog.
    if (scanner.GetScannerFamily() == kFamily593)
        return RunDirect(scannerHandle);
    int code = ScanFwd_TestUnitReady(scannerHandle);
    // A check condition only says that sense data exists, so the sense code replaces it: 2 becomes
    // 0x3A00 without paper and passes below, while any other nonzero code is refused with 1.
    if (code == kCheckCondition)
        code = ScanFwd_GetLastAsc(scannerHandle);
    if (code != 0 && code != kNoPaper && code != kNoPaperOpen) {
        qln::op::ShowOk(kStitchTestTitle, strings::Text(strings::kNotPossibleOnError));
        return 1;
    }
    uint8_t c1[51] = {};
    int cameras = 0;
    // If the page cannot be read, the count stays 0 and the selection still opens.
    if (ScanFwd_InquiryPage(scannerHandle, c1, sizeof c1, 0xC1) == 0)
        cameras = c1[kCameraCountByte];
    if (!ShowWindow([&] {
            CStitch_Area_Select_Dialog dialog;
            dialog.SetCameraCount(cameras);
            dialog.SetHandle(scannerHandle);
            RunDialog(dialog);
        }))
        return ToQlnResult(qln::plugins::kNoWindowError);
    return 0;
}

QlnResult Stitch_Test::RunDirect(int scannerHandle)
{
    const qln::plugins::CItemBoxes boxes;
    Log_Msg(kStitchTestTitle, true);
    (void)ShowWindow([&] {
        // Taken down in this order: the dialog, the job, the engine.
        CAutoStitch engine;
        engine.AttachScanner(scannerHandle);
        CStitchAdjustJob job(&engine.m_Scanner, &engine);
        engine.m_bApplyCisAlignment = false;
        auto dialog = std::make_unique<C593_Stitch_Dialog>();
        dialog->SetScanner(&engine.m_Scanner);
        dialog->SetAutoStitch(&engine);
        dialog->SetJob(&job);
        RunDialog(*dialog);
        dialog.reset();
    });
    // Zero even when no window could be shown, unlike Run's own path.
    return 0;
}

std::unique_ptr<BaseTestItem> MakeStitchItem()
{
    // An item that cannot be made leaves a null entry, as the hosts expect.
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) Stitch_Test);
}

}  // namespace stitch
