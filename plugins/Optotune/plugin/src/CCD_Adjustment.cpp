#include "optotune/plugin/CCD_Adjustment.h"

#include <cstring>
#include <new>
#include <memory>

#include "Sharedstate/Logger.h"
#include "calport/CInquiryPages.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "plugins/ItemWindow.h"
#include "optotune/oscilloscope/A2OscilloscopeScanLoop.h"
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"
#include "optotune/oscilloscope/OldOscilloscopeScanLoop.h"
#include "optotune/oscilloscope/Oscilloscope593Dialog.h"
#include "optotune/oscilloscope/Oscilloscope593ScanLoop.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"
#include "optotune/oscilloscope/OscilloscopeScanLoop.h"
#include "platform/notify.h"
#include "scanner/CScanner.h"

namespace qln::optotune {
namespace {

const std::string& Title() { return OscString(kCameraAdjustmentTitleString); }

// The main dialog on its scan loop, shown modally; its own result code. The
// loop outlives the dialog, whose destruction writes the service report.
QlnResult RunMainDialog(OscilloscopeRun& run)
{
    COscilloscopeScanLoop loop;
    COscilloscope_Dialog dialog(run.scanner, loop);
    PrepareMainDialog(dialog, run.settings, run.scannerOpenedByItem);
    dialog.DoModal();
    return dialog.m_iResultCode;
}

// The A2 dialog on its scan loop, shown modally, with the host's light path
// settings and its result record (the SWU deviation and centring); the
// item's result variable is what it leaves there.
QlnResult RunA2Dialog(OscilloscopeRun& run)
{
    CA2OscilloscopeScanLoop loop;
    CA2_Oscilloscope_Dialog dialog(loop);
    static_assert(sizeof(QlnResult) == sizeof(int32_t));
    dialog.SetResultPointer(reinterpret_cast<int32_t*>(run.result));
    dialog.SetHostRecords(static_cast<const qln::worker::A2LightPathParamRecord*>(run.hostObject), run.hostData);
    dialog.SetScanner(run.scanner);
    dialog.DoModal();
    return run.result ? *run.result : 0;
}

// The older dialog on its scan loop, shown modally; it keeps its result in
// the run's variable (family group 2 presets 997 there).
QlnResult RunOldDialog(OscilloscopeRun& run)
{
    COldOscilloscopeScanLoop loop;
    COld_Oscilloscope_Dialog dialog(loop);
    (void)dialog.AttachScanner(run.scanner);
    dialog.m_piResult = run.result;
    dialog.DoModal();
    return run.result ? *run.result : 0;
}

// The direct run's 593 dialog on its scan loop, shown modally.
QlnResult Run593Dialog(OscilloscopeRun& run)
{
    C593OscilloscopeScanLoop loop;
    C593_Oscilloscope_Dialog dialog(loop);
    dialog.SetScanner(run.scanner);
    dialog.DoModal();
    return 0;
}

OscilloscopeDialogRunner& Runner()
{
    static OscilloscopeDialogRunner runner;
    return runner;
}

// Shows the run's dialog on the GUI thread (the items' window rule); false
// when there is no display to show it on.
bool ShowDialog(OscilloscopeRun& run, QlnResult& dialogResult)
{
    const bool shown = qln::plugins::ShowItemWindow(Title(), [&] {
        if (Runner()) {
            dialogResult = Runner()(run);
        } else if (run.kind == OscilloscopeKind::Main) {
            dialogResult = RunMainDialog(run);
        } else if (run.kind == OscilloscopeKind::A2) {
            dialogResult = RunA2Dialog(run);
        } else if (run.kind == OscilloscopeKind::Older) {
            dialogResult = RunOldDialog(run);
        } else {
            dialogResult = Run593Dialog(run);
        }
    });
    if (!shown)
        Log_Msg(Title() + ": " + TestSuiteErrorText(kNoDialogError));
    return shown;
}

bool OutsideLimit(double value, double limit)
{
    // -1e9 and below: not measured, or no limit given.
    if (value <= -1e9 || limit <= -1e9)
        return false;
    return value < -limit || value > limit;
}

}  // namespace

const char* OscilloscopeKindName(OscilloscopeKind kind)
{
    switch (kind) {
    case OscilloscopeKind::A2: return "A2";
    case OscilloscopeKind::Main: return "main";
    case OscilloscopeKind::Older: return "older";
    case OscilloscopeKind::Direct593: return "593";
    }
    return "";
}

OscilloscopeKind RunDialogKind(CScanner& scanner)
{
    if (scanner.IsType3Or8Or9())
        return OscilloscopeKind::A2;
    if (scanner.InquiryPages().GetFlag(PageC1, 124, 0, false))
        return OscilloscopeKind::Main;
    return OscilloscopeKind::Older;
}

OscilloscopeKind DirectDialogKind(CScanner& scanner)
{
    return scanner.IsType3Or8Or9() ? OscilloscopeKind::A2 : OscilloscopeKind::Direct593;
}

void SetOscilloscopeDialogRunner(OscilloscopeDialogRunner runner) { Runner() = std::move(runner); }

void PrepareMainDialog(COscilloscope_Dialog& dialog, qln::worker::CameraAdjustmentParamRecord* settings,
                       bool scannerOpenedByItem)
{
    dialog.SetCameraAdjustmentSettings(settings);
    if (scannerOpenedByItem && dialog.m_pOwnSettings)
        dialog.m_pOwnSettings->StandaloneRun = true;
}

A2SwuResults ReadA2SwuResults(const void* hostData)
{
    A2SwuResults r;
    if (hostData == nullptr)
        return r;
    double values[2];
    std::memcpy(values, hostData, sizeof values);
    r.deviation = values[0];
    r.centring = values[1];
    return r;
}

QlnResult CheckA2Limits(QlnResult result, const qln::worker::A2LightPathParamRecord* settings,
                        const void* hostData)
{
    if (settings == nullptr || hostData == nullptr)
        return result;
    const A2SwuResults r = ReadA2SwuResults(hostData);
    if (OutsideLimit(r.centring, settings->SWU_Centering_Limit))
        result = ToQlnResult(kSwuOutsideLimits);
    if (OutsideLimit(r.deviation, settings->SWU_Deviation_Limit))
        result = ToQlnResult(kSwuOutsideLimits);
    return result;
}

std::string* CCD_Adjustment::GetName() { return new std::string(Title()); }

QlnResult CCD_Adjustment::Run(int scannerHandle)
{
    const qln::plugins::CItemBoxes boxes;
    Log_Msg(Title(), true);
    CScanner scanner;
    QlnResult result = 0;
    const bool openedByItem = scannerHandle == kNoScannerHandle;
    if (!openedByItem) {
        scanner.AttachHandle(scannerHandle);
    } else {
        const int opened = scanner.OpenScanner(0, true);
        if (opened != 0 || !scanner.IsFamilyGroup2()) {
            scanner.CloseScanner(true);
            plat::Notify(plat::NotifyKind::Error, Title(), kNoScannerFoundText);
            return static_cast<QlnResult>(opened);
        }
    }
    OscilloscopeRun run;
    run.kind = RunDialogKind(scanner);
    run.scanner = &scanner;
    run.hostObject = m_pHostObject;
    run.hostData = m_pHostData;
    if (run.kind == OscilloscopeKind::Main)
        run.settings = static_cast<qln::worker::CameraAdjustmentParamRecord*>(m_pHostObject);
    run.result = &result;
    run.scannerOpenedByItem = openedByItem;
    QlnResult dialogResult = 0;
    const bool shown = ShowDialog(run, dialogResult);
    // A scanner the item opened is given back after every dialog, so that it
    // is not kept reserved for this process.
    if (openedByItem)
        scanner.CloseScanner(true);
    if (!shown)
        return ToQlnResult(kNoDialogError);
    switch (run.kind) {
    case OscilloscopeKind::A2:
        return CheckA2Limits(result, static_cast<const qln::worker::A2LightPathParamRecord*>(m_pHostObject),
                             m_pHostData);
    case OscilloscopeKind::Main: return dialogResult;
    default: return result;
    }
}

QlnResult CCD_Adjustment::RunDirect(int scannerHandle)
{
    const qln::plugins::CItemBoxes boxes;
    Log_Msg(Title(), true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    QlnResult result = 0;
    OscilloscopeRun run;
    run.kind = DirectDialogKind(scanner);
    run.scanner = &scanner;
    run.result = &result;
    QlnResult dialogResult = 0;
    if (ShowDialog(run, dialogResult))
        scanner.RefeedPaper(true);
    return 0;
}

std::unique_ptr<BaseTestItem> MakeCameraAdjustmentItem()
{
    // An item that cannot be made leaves a null entry, as the hosts expect.
    return std::unique_ptr<BaseTestItem>(new (std::nothrow) CCD_Adjustment);
}

}  // namespace qln::optotune
