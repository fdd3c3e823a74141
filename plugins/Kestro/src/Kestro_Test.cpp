#include <new>

#include "Sharedstate/Logger.h"
#include "cameraalignment/C3X.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "kestro/KestroTest.h"
#include "optotune/kestro/KestroDialog.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace kestro {

std::string* CKestro_Test::GetName() { return new (std::nothrow) std::string(kItemName); }

QlnResult CKestro_Test::Run(int scannerHandle)
{
    Log_Msg(kItemName, true);
    // The handle stays the host's: the wrapper only works on it.
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    const bool shown = qln::plugins::ShowItemWindow(kItemName, [&] {
        CKestro_Dialog dialog;
        qln::optotune::KestroScanState state;
        // The analysis's alignment record: the tool's own defaults, without
        // the alignment CSV and without a result folder, so that the steps
        // of the K-plate families and of the OAP path that keep their values
        // there have one; nothing of it is written to a file.
        qln::worker::CameraAdjustmentParamRecord alignment;
        alignment.LogVerticalAlignmentToCsvFile = false;
        alignment.LogToCsvFile = false;
        alignment.OutputFolder.clear();
        alignment.Text.clear();
        const int family = scanner.GetScannerFamily();
        // The floating-OAP families take that step from the record: on, as
        // the analysis has it without one.
        if (family >= 28 && family <= 30)
            alignment.UseFloatingOap = 1;
        C3X analysis;
        analysis.m_ptrSettingsCameraAdjustment = &alignment;
        analysis.ApplyModelSettings(family);
        CContScan scan(&scanner);
        state.analysis = &analysis;
        state.scan = &scan;
        state.updateResults = qln::optotune::KestroScan_UpdateResults;
        dialog.m_KestroControl.m_pState = &state;
        (void)dialog.DoModal();
        // Leaving the scope destroys the continuous scan, the analysis, the
        // scan state and then the dialog with its editor and its control.
    });
    // The tool's run has no verdict: 0 whenever it ran. A tool that could
    // not be shown did not run, and says so to the host.
    if (!shown) {
        Log_Msg(std::string(kItemName) + ": " + TestSuiteErrorText(qln::plugins::kNoWindowError));
        return ToQlnResult(qln::plugins::kNoWindowError);
    }
    return 0;
}

std::unique_ptr<CTestItemList> MakeKestroItems()
{
    auto list = std::make_unique<CTestItemList>();
    // An item that cannot be made leaves a null entry, as the hosts expect.
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CKestro_Test));
    return list;
}

}  // namespace kestro
