/*
 * Runs the item on the host's scanner handle: start the board's test, show the dialog until it is
 * closed, then leave the test. Scanner wrapper, status and dialog live on the stack of one Run,
 * nested so that each outlives what points to it.
 */
#include <new>

#include "Sharedstate/Logger.h"
#include "calport/CDiagnostics.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "lumalink/LmxStatus.h"
#include "lumalink/LumalinkTest.h"
#include "operator/OperatorPrompt.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"

namespace lumalink {

// Each call allocates a new string and keeps no pointer to it; a failed allocation gives null.
std::string* CLumalink_Test::GetName() { return new (std::nothrow) std::string(kItemName); }

QlnResult CLumalink_Test::Run(int scannerHandle)
{
    Log_Msg(kItemName, true);
    // The handle stays the host's: the wrapper only works on it.
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    LmxStatus status(&scanner);
    const int started = status.StartTest();
    // A refused command has started nothing, so this way out skips ExitTest.
    if (started == kUnknownCommand) {
        qln::op::Ask({"LMx communication test", kNoFirmwareText, qln::op::Buttons::Ok, qln::op::Answer::Ok});
        return 0;
    }
    // Other start errors are reported but do not end the run; the dialog still opens and waits for
    // a result.
    if (started != 0)
        ReportErrorCode(static_cast<QlnResult>(started), scannerHandle);
    const bool shown = qln::plugins::ShowItemWindow(kItemName, [&] {
        CLumalink_Dialog dialog;
        dialog.SetStatus(&status);
        dialog.DoModal();
    });
    // Runs whether or not the window could be shown, because the test was started before it.
    scanner.Diagnostics().ExitTest();
    if (!shown) {
        Log_Msg(std::string(kItemName) + ": " + TestSuiteErrorText(qln::plugins::kNoWindowError));
        return ToQlnResult(qln::plugins::kNoWindowError);
    }
    return 0;
}

std::unique_ptr<CTestItemList> MakeLumalinkItems()
{
    auto list = std::make_unique<CTestItemList>();
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CLumalink_Test));
    return list;
}

}  // namespace lumalink
