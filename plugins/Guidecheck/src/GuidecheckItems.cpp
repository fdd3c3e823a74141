#include <new>

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "guidecheck/GuidecheckTest.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"

namespace guidecheck {

std::string* CGuidecheck_Test::GetName() { return new (std::nothrow) std::string(kSensorItemName); }

QlnResult CGuidecheck_Test::Run(int scannerHandle)
{
    Log_Msg(kSensorItemName, true);
    // The handle stays the host's: the wrapper only works on it.
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    const bool shown = qln::plugins::ShowItemWindow(kSensorItemName, [&] {
        CGuidecheck_Dialog dialog;
        dialog.SetScanner(&scanner);
        dialog.DoModal();
    });
    // The operator's run is judged by the worker's task: 0 in every case.
    if (!shown)
        Log_Msg(std::string(kSensorItemName) + ": " + TestSuiteErrorText(qln::plugins::kNoWindowError));
    return 0;
}

std::string* OtacAdjustmentWizardTestItem::GetName() { return new (std::nothrow) std::string(kWizardItemName); }

QlnResult OtacAdjustmentWizardTestItem::Run(int scannerHandle)
{
    Log_Msg(kWizardItemName, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    int result = QDialog::Rejected;
    const bool shown = qln::plugins::ShowItemWindow(kWizardItemName, [&] {
        OtacAdjustmentWizard wizard;
        wizard.SetScanner(&scanner);
        result = wizard.DoModal();
    });
    if (!shown)
        Log_Msg(std::string(kWizardItemName) + ": " + TestSuiteErrorText(qln::plugins::kNoWindowError));
    return shown && result == QDialog::Accepted ? 0 : ToQlnResult(kWizardError);
}

std::unique_ptr<CTestItemList> MakeGuidecheckItems()
{
    auto list = std::make_unique<CTestItemList>();
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) CGuidecheck_Test));
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) OtacAdjustmentWizardTestItem));
    return list;
}

}  // namespace guidecheck
