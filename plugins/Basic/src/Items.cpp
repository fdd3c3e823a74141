#include "basic/Items.h"

#include <functional>
#include <new>

#include "Sharedstate/Logger.h"
#include "basic/LampTest.h"
#include "basic/MotorTest.h"
#include "basic/Strings.h"
#include "errors/ErrorTables.h"
#include "plugins/ItemWindow.h"

namespace basic {

namespace {

// The four run steps: the title to the log with its time stamp, the dialog
// made, run modally and destroyed on the GUI thread, and 0. Only a process
// with nowhere to show the dialog ends with the suite's window error, so
// that a run nobody saw never reads as done.
QlnResult RunDialog(int titleId, const std::function<void()>& dialog)
{
    const std::string& title = BasicString(titleId);
    Log_Msg(title, true);
    if (!qln::plugins::ShowItemWindow(title, dialog)) return ToQlnResult(qln::plugins::kNoWindowError);
    return 0;
}

}  // namespace

std::string* LampTest::GetName() { return new std::string(BasicString(kLampTestTitle)); }

QlnResult LampTest::Run(int scannerHandle)
{
    return RunDialog(kLampTestTitle, [scannerHandle] {
        CLampTest_Dialog dialog(scannerHandle);
        dialog.DoModal();
    });
}

QlnResult LampTest::RunDirect(int scannerHandle)
{
    return RunDialog(kLampTestTitle, [scannerHandle] {
        C593_LampTest_Dialog dialog;
        dialog.SetScannerHandle(scannerHandle);
        dialog.DoModal();
    });
}

std::string* MotorTest::GetName() { return new std::string(BasicString(kMotorTestTitle)); }

QlnResult MotorTest::Run(int scannerHandle)
{
    return RunDialog(kMotorTestTitle, [scannerHandle] {
        CMotor_Test_Dialog dialog(scannerHandle);
        dialog.DoModal();
    });
}

QlnResult MotorTest::RunDirect(int scannerHandle)
{
    return RunDialog(kMotorTestTitle, [scannerHandle] {
        C593_Motor_Test_Dialog dialog;
        dialog.SetScannerHandle(scannerHandle);
        dialog.DoModal();
    });
}

CTestItemList* MakeBasicItems()
{
    auto* list = new CTestItemList;
    list->AddTail(std::unique_ptr<BaseTestItem>(new LampTest));
    list->AddTail(std::unique_ptr<BaseTestItem>(new MotorTest));
    return list;
}

}  // namespace basic
