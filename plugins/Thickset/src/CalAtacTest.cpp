#include <new>

#include "Sharedstate/Logger.h"
#include "calport/CDiagnostics.h"
#include "environment/LegacySettings.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "measure/KeyboardStatus.h"
#include "operator/OperatorPrompt.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"
#include "thickset/CalibrateAtac.h"

namespace thickset {

namespace {

constexpr int kUserCancelled = 120;

}  // namespace

std::string* CCal_ATAC_Test::GetName() { return new (std::nothrow) std::string(kItemName); }

QlnResult CCal_ATAC_Test::Run(int scannerHandle)
{
    // "&Do Test" runs the item again from its lid check; a loop rather than
    // a new item each time, so any number of repeats costs no stack. Only
    // the first run's result is the item's.
    bool again = false;
    const QlnResult first = RunOnce(scannerHandle, again);
    if (first != 0)
        return first;
    while (again) {
        again = false;
        (void)RunOnce(scannerHandle, again);
    }
    return 0;
}

QlnResult CCal_ATAC_Test::RunOnce(int scannerHandle, bool& again)
{
    again = false;
    Log_Msg(kItemName, true);
    // The handle stays the host's: the wrapper only works on it.
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    while (scanner.GetPaperStatus() == kLidOpenStatus) {
        const qln::op::Answer answer =
            qln::op::Ask({kLidCaption, kLidText, qln::op::Buttons::OkCancel, qln::op::Answer::Cancel});
        if (answer != qln::op::Answer::Ok)
            return ToQlnResult(kUserCancelled);
    }
    const int entered = scanner.Diagnostics().EnterCalibrateATACTest();
    if (entered == kUnknownCommand) {
        qln::op::Ask({kLidCaption, kNoFirmwareText, qln::op::Buttons::Ok, qln::op::Answer::Ok});
        return 0;
    }
    if (entered != 0)
        ReportErrorCode(static_cast<QlnResult>(entered), scannerHandle);

    KeyboardStatus result(&scanner);
    result.SetReducedMode(IsFactoryTestIniPresent());
    const bool shown = qln::plugins::ShowItemWindow(kItemName, [&] {
        CCalibrate_ATAC_Dialog dialog;
        dialog.SetScanner(&scanner);
        dialog.SetResult(&result);
        dialog.DoModal();
        again = dialog.DoTestAgain();
    });
    scanner.Diagnostics().ExitTest();
    if (!shown) {
        Log_Msg(std::string(kItemName) + ": " + TestSuiteErrorText(qln::plugins::kNoWindowError));
        return ToQlnResult(qln::plugins::kNoWindowError);
    }
    return 0;
}

std::unique_ptr<CTestItemList> MakeThicksetItems()
{
    auto list = std::make_unique<CTestItemList>();
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CCal_ATAC_Test));
    return list;
}

}  // namespace thickset
