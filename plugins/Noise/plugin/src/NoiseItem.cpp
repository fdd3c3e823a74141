/*
 * Runs the noise test as one entry of the host's test list and builds that list. Both run calls
 * end in one routine, which differs between them only in the dialog form it creates. That routine
 * attaches the host's handle to a local scanner wrapper, and the modal dialog works on the wrapper
 * through a pointer.
 */
#include "noise/NoiseItem.h"

#include <new>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "noise/NoiseCheckDialog.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"

namespace noise {

// The caller owns the string; it is null when memory runs out.
std::string* Noise_Test::GetName() { return new (std::nothrow) std::string(kItemName); }

QlnResult Noise_Test::Run(int scannerHandle) { return RunDialog(scannerHandle, false); }

QlnResult Noise_Test::RunDirect(int scannerHandle) { return RunDialog(scannerHandle, true); }

QlnResult Noise_Test::RunDialog(int scannerHandle, bool form593)
{
    Log_Msg(kItemName, true);
    // The handle stays the host's: the wrapper only works on it.
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    const bool shown = qln::plugins::ShowItemWindow(kItemName, [&] {
        std::unique_ptr<CNoiseCheck_SM_Dialog> dialog(form593 ? new (std::nothrow) C593_NoiseCheck_SM_Dialog
                                                              : new (std::nothrow) CNoiseCheck_SM_Dialog);
        if (!dialog)
            return;
        dialog->SetScanner(&scanner);
        (void)dialog->DoModal();
    });
    // Nowhere to show the dialog: the test never ran, which is no pass.
    if (!shown) {
        Log_Msg(std::string(kItemName) + ": " + TestSuiteErrorText(qln::plugins::kNoWindowError));
        return ToQlnResult(qln::plugins::kNoWindowError);
    }
    // Zero says that there was a window to run in, not that the noise was within the limit: the
    // dialog's own result is dropped.
    return 0;
}

std::unique_ptr<CTestItemList> MakeNoiseItems()
{
    auto list = std::make_unique<CTestItemList>();
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) Noise_Test));
    return list;
}

}  // namespace noise
