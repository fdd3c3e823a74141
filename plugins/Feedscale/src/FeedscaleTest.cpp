/*
 * Lets the operator view and change the scanner's scaling corrections, as one test item in the
 * list handed to the host. Run and RunDirect follow the same course: read the corrections, show
 * them as percent in a modal dialog, and write them back only after OK. Run leaves reading and
 * writing to dialog 158 or moves the raw buffer bytes itself, while RunDirect goes through the
 * scanner's CScaling. A read or write that fails in these methods is reported but does not change
 * their result; a window that could not be shown does.
 */
#include "feedscale/FeedscaleTest.h"

#include <new>

#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "calport/CLinearity.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "feedscale/ScalingDialogs.h"
#include "feedscale/ScalingText.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"

namespace feedscale {

namespace {

constexpr int kCalibrationYBuffer = 0;
constexpr int kCheckCondition = 2;

// Every result but success is reported: a CHECK CONDITION as its sense code,
// or a refused write would pass as written.
void Report(CScanner& scanner, int result, int handle)
{
    if (result == 0) return;
    if (result == kCheckCondition) scanner.GetRealError(result);
    ReportErrorCode(static_cast<QlnResult>(result), handle);
}

QlnResult NoWindow()
{
    Log_Msg(std::string(kItemName) + ": " + TestSuiteErrorText(qln::plugins::kNoWindowError));
    return ToQlnResult(qln::plugins::kNoWindowError);
}

}  // namespace

// Each call allocates a new string that the item keeps no pointer to; without memory the answer is
// null.
std::string* Feedscale_Scaling::GetName() { return new (std::nothrow) std::string(kItemName); }

QlnResult Feedscale_Scaling::Run(int scannerHandle)
{
    Log_Msg(kItemName, true);
    // The handle stays the host's: the wrapper only works on it.
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    if (scanner.IsFamilyGroup2()) {
        const bool shown = qln::plugins::ShowItemWindow(kItemName, [&] {
            C593_Manual_XY_Scaling_Dialog dialog;
            dialog.SetScanner(&scanner);
            (void)dialog.DoModal();
        });
        return shown ? 0 : NoWindow();
    }
    uint8_t bytes[4] = {};
    // A failed read is reported and the dialog still opens, with this 0 as its value.
    double percent = 0;
    if (const int read = ScanFwd_ReadBuffer(scannerHandle, bytes, 1, kCalibrationYBuffer, 0, sizeof bytes); read != 0)
        Report(scanner, read, scannerHandle);
    else
        percent = ValueFromBytes(bytes) / 1000.0;
    const bool shown = qln::plugins::ShowItemWindow(kItemName, [&] {
        CFeedscale_Scaling_Dialog dialog;
        dialog.SetPercent(percent);
        if (dialog.DoModal() != QDialog::Accepted) return;
        // 0.25 % becomes 250 and is sent as 00 00 00 FA; -0.5 % becomes -500 and is sent as FF FF
        // FE 0C. Cancel has left the lambda before this, so the buffer stays as it was.
        BytesFromValue(TruncatedThousandths(dialog.Percent()), bytes);
        Report(scanner, ScanFwd_WriteBuffer(scannerHandle, bytes, 1, kCalibrationYBuffer, 0, sizeof bytes),
               scannerHandle);
    });
    return shown ? 0 : NoWindow();
}

QlnResult Feedscale_Scaling::RunDirect(int scannerHandle)
{
    Log_Msg(kItemName, true);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    CScaling& scaling = scanner.Scaling();
    // Both start at 0, the value shown when a read fails. The two reads are independent, so a
    // failure on one axis still lets the other be shown.
    int y = 0;
    int x = 0;
    // Calport hands a CHECK CONDITION on as its sense code: every result
    // but success is a failure to report.
    if (const int r = scaling.GetY_ThousandsOfAPercent(y, CScaling::Calibration); r != 0)
        ReportErrorCode(static_cast<QlnResult>(r), scannerHandle);
    if (const int r = scaling.GetX_ThousandsOfAPercent(x, CScaling::Calibration); r != 0)
        ReportErrorCode(static_cast<QlnResult>(r), scannerHandle);
    const bool shown = qln::plugins::ShowItemWindow(kItemName, [&] {
        C593_Feedscale_Scaling_Dialog dialog;
        dialog.SetPercent(y / 1000.0, x / 1000.0);
        if (dialog.DoModal() != QDialog::Accepted) return;
        // Y then X, each whatever the other did.
        if (const int r = scaling.SetY_ThousandsOfAPercent(TruncatedThousandths(dialog.PercentY()),
                                                           CScaling::Calibration);
            r != 0)
            ReportErrorCode(static_cast<QlnResult>(r), scannerHandle);
        if (const int r = scaling.SetX_ThousandsOfAPercent(TruncatedThousandths(dialog.PercentX()),
                                                           CScaling::Calibration);
            r != 0)
            ReportErrorCode(static_cast<QlnResult>(r), scannerHandle);
    });
    return shown ? 0 : NoWindow();
}

std::unique_ptr<CTestItemList> MakeFeedscaleItems()
{
    auto list = std::make_unique<CTestItemList>();
    // The list owns the item, and the plug-in's export releases the list to its caller.
    list->AddTail(std::unique_ptr<BaseTestItem>(new (std::nothrow) Feedscale_Scaling));
    return list;
}

}  // namespace feedscale
