/*
 * Implements the plug-in's two test items and the exported function that lists them. Each Run
 * attaches a local scanner to the host's handle and opens a modal dialog through ShowItemWindow.
 * The calibration item returns 0 unless the window couldn't be shown, while the measure item
 * returns the code its dialog left in the host's result record.
 */
#include "primetune/plugin/PrimetuneItems.h"

#include <memory>

#include "Sharedstate/Logger.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "errors/ErrorTables.h"
#include "plugins/ItemWindow.h"
#include "primetune/dialogs/PCAidedBasicCalibrationDialogs.h"
#include "primetune/plugin/MeasureCalibrationSheetDialog.h"
#include "scanner/CScanner.h"

namespace primetune {
namespace {

using DialogKind = CalibrationDialogKind;

// Holds the one replacement for the calibration dialogs; while it is empty, the real dialogs are
// shown.
CalibrationDialogRunner& Runner()
{
    static CalibrationDialogRunner runner;
    return runner;
}

QlnResult RunBasicCalibration(int handle, DialogKind kind)
{
    Log_Msg(kViewLightProfilesTitle, true);
    CScanner scanner;
    scanner.AttachHandle(handle);
    // Normal can turn into Direct here, never the other way round.
    if (kind == DialogKind::Normal &&
        (scanner.InquiryPages().GetFlag(PageC1, 124, 0, false) || scanner.IsType3Or8Or9()))
        kind = DialogKind::Direct;
    // Keeps the scanner's address, so it is declared after the scanner and destroyed before it.
    auto calibration = std::make_unique<CPCAidedBasicCalibration>(&scanner, 1);
    if (!calibration->IsSupported()) return 0;
    // The callback captures locals by reference and must have finished before this function
    // returns.
    const bool shown = qln::plugins::ShowItemWindow(kViewLightProfilesTitle, [&] {
        if (Runner()) {
            Runner()(kind, calibration.get());
        } else if (kind == DialogKind::Direct) {
            C593_PCAidedBasicCalibration_Dialog dialog(nullptr, calibration.get());
            dialog.exec();
        } else {
            CPCAidedBasicCalibration_Dialog dialog(nullptr, calibration.get());
            dialog.exec();
        }
    });
    if (!shown) {
        Log_Msg(std::string(kViewLightProfilesTitle) + ": " + TestSuiteErrorText(kBadReferences));
        return ToQlnResult(kBadReferences);
    }
    return 0;
}

}  // namespace

// An empty runner brings the real dialogs back.
void SetCalibrationDialogRunner(CalibrationDialogRunner runner) { Runner() = std::move(runner); }

// The caller owns the returned string and has to delete it.
std::string* BasicCalibrationTest::GetName() { return new std::string(kViewLightProfilesTitle); }

QlnResult BasicCalibrationTest::Run(int scannerHandle) { return RunBasicCalibration(scannerHandle, DialogKind::Normal); }

// Skips the flag and type tests, but an unsupported scanner still gets no dialog.
QlnResult BasicCalibrationTest::RunDirect(int scannerHandle)
{
    return RunBasicCalibration(scannerHandle, DialogKind::Direct);
}

std::string* MeasureCalibrationSheetTest::GetName() { return new std::string(kMeasureCalibrationSheetTitle); }

QlnResult MeasureCalibrationSheetTest::Run(int scannerHandle)
{
    Log_Msg(kMeasureCalibrationSheetTitle, true);
    // The casts are unchecked: the host must have set records of exactly these types.
    auto* settings = static_cast<qln::worker::MeasureCalibrationSheetData*>(m_pHostObject);
    auto* result = static_cast<CResults_MeasureCalibrationSheet*>(m_pHostData);
    // Without the host's records there is nothing to measure into.
    if (settings == nullptr || result == nullptr) return ToQlnResult(kBadReferences);
    CScanner scanner;
    scanner.AttachHandle(scannerHandle);
    const bool shown = qln::plugins::ShowItemWindow(kMeasureCalibrationSheetTitle, [&] {
        // Built inside the callback, so the widget is created on the thread that shows it; its
        // destructor joins the worker while the scanner still exists.
        MeasureCalibrationSheetDialog dialog(&scanner, settings, result, nullptr);
        dialog.exec();
    });
    if (!shown) return ToQlnResult(kBadReferences);
    return static_cast<QlnResult>(result->m_iResult);
}

}  // namespace primetune

// C linkage keeps the name unmangled for lookup by dlsym. The caller owns the list, whose order is
// the order the host sees.
extern "C" __attribute__((visibility("default"))) CTestItemList* MakeInstanceOfDerrivedClass()
{
    auto* list = new CTestItemList;
    list->AddTail(std::make_unique<primetune::BasicCalibrationTest>());
    list->AddTail(std::make_unique<primetune::MeasureCalibrationSheetTest>());
    return list;
}
