#include "checkbench/plugin/RunPattern.h"

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"

namespace qln::checkbench {

QlnResult RunCheckbenchItem(int scannerHandle, const CheckbenchRun& run, const DialogBody& dialog)
{
    Log_Msg(run.title, true);
    // The handle stays the host's: the wrapper only works on it, and its
    // destruction closes nothing.
    auto scanner = std::make_unique<CScanner>();
    scanner->AttachHandle(scannerHandle);
    CScanner* const attached = scanner.get();
    QlnResult dialogResult = 0;
    // The suite's window rule: the host's Qt application, else the GUI thread
    // the prompts use; without a display the item ends with its error.
    const bool shown = qln::plugins::ShowItemWindow(run.title, [&] { dialogResult = dialog(scanner); });
    if (!shown) {
        Log_Msg(run.title + ": " + TestSuiteErrorText(kNoDialogError));
        return ToQlnResult(kNoDialogError);
    }
    if (!run.replaceableWrapper && scanner.get() != attached) {
        // Only a dialog that reconnects the scanner may hand back another wrapper.
        Log_Msg(run.title + ": the dialog replaced the scanner wrapper");
    }
    if (run.refeedPaper && scanner != nullptr)
        scanner->RefeedPaper(true);
    switch (run.result) {
    case ItemResult::AlwaysZero: return 0;
    case ItemResult::FromHostCode:
        return run.hostResultCode != nullptr ? static_cast<QlnResult>(*run.hostResultCode) : 0;
    case ItemResult::FromDialog: break;
    }
    return dialogResult;
}

}  // namespace qln::checkbench
