/*
 * Runs the wizard on the scanner handle given by the host and returns once the scanner is at rest.
 * Run opens an item window that calls RunWizard, which links scanner, data, scan and worker in one
 * RunObjects and shows the dialog. After a normal end or an exception alike, it waits for the
 * worker's thread before touching the scanner. The running flag lives in the dialog's step
 * control, so the dialog must outlast that wait.
 */
#include "lensguide/LensguideTest.h"

#include <QApplication>

#include <atomic>
#include <exception>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "controls/BasicTestControl.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/PluginStrings.h"
#include "lensguide/SmallControls.h"
#include "errors/ErrorTables.h"
#include "plugins/ItemWindow.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {
namespace {

using qln::lensguide::CWait_Dialog;

CCameraAdjustmentWizard_Dialog::ControlMaker& TestMaker()
{
    static CCameraAdjustmentWizard_Dialog::ControlMaker maker;
    return maker;
}

CCameraAdjustmentWizard_Dialog::ControlMaker CurrentMaker()
{
    // An empty maker counts as none set, which is how a test returns to the default.
    return TestMaker() ? TestMaker() : DefaultControleMaker();
}

// The worker's thread clears its running flag as its last action.
bool WorkerThreadRunning(CCameraAdjustmentStepMachine* control)
{
    if (!control)
        return false;
    // The flag is a plain integer shared with the worker's thread, so it is read through an atomic
    // reference.
    return std::atomic_ref<int32_t>(control->m_ScannerThreadParameter.running).load(std::memory_order_acquire) != 0;
}

// The objects of one run, made in the order of the run and taken down in the
// reverse order.
struct RunObjects {
    // Members exist before this body links them by address. The scanner is declared first and so
    // destroyed last, after the scan that was built on it.
    explicit RunObjects(int handle)
    {
        scanner.AttachHandle(handle);
        data.m_pScanner = &scanner;
        worker.m_ptrCACA = &data;
        worker.m_ptrContScan = &scan;
        data.m_pContScan = &scan;
    }
    CScanner scanner;
    CCameraAdjustmentStepMachine* slot = nullptr;
    CCameraAdjustment_Thread worker;
    CCameraAdjustmentData data;
    CContScan scan{&scanner};
};

// The run's result: 0, or the measuring worker's failed read (the scanner
// lost mid-run).
QlnResult RunWizard(int handle, const std::string& title)
{
    RunObjects run(handle);
    // Both windows are declared outside the try so that the cleanup below still has them after an
    // exception.
    std::unique_ptr<CWait_Dialog> wait;
    std::unique_ptr<CCameraAdjustmentWizard_Dialog> dialog;
    try {
        wait = std::make_unique<CWait_Dialog>();
        wait->show();
        const CCameraAdjustmentWizard_Dialog::ControlMaker maker = CurrentMaker();
        if (maker) {
            dialog = std::make_unique<CCameraAdjustmentWizard_Dialog>(&run.scan, &run.worker, &run.slot, maker);
            dialog->DoModal();
        } else {
            Log_Msg(title + ": the wizard's step control is not part of this build");
        }
    } catch (const std::exception& e) {
        Log_Msg(title + ": the wizard ended by an error: " + e.what());
        // The exception may have cut short the normal close, so the worker is told to stop here;
        // otherwise the wait below might not end.
        run.worker.m_bStop.store(true);
    } catch (...) {
        Log_Msg(title + ": the wizard ended by an error");
        run.worker.m_bStop.store(true);
    }
    // The worker's thread borrows the run's objects until it has ended.
    CCameraAdjustmentStepMachine* control = dialog ? dialog->Controle() : nullptr;
    while (WorkerThreadRunning(control)) {
        // Events are handled during the wait, so the windows keep responding.
        qln::controls::PumpMessages();
        Pace(100);
    }
    qln::controls::PumpMessages();
    run.scanner.StopScan();
    run.scanner.ClearBuffer58();
    if (wait)
        wait->CloseByOwner();
    wait.reset();
    run.scanner.RefeedPaper(true);
    dialog.reset();
    return static_cast<QlnResult>(run.worker.m_iReadResult.load());
}

}  // namespace

std::string LensguideTestTitle() { return LoadPluginString(IDS_TEST_NUMBER) + " " + LoadPluginString(IDS_WIZARD_TITLE); }

void SetControleMakerForTesting(CCameraAdjustmentWizard_Dialog::ControlMaker maker) { TestMaker() = std::move(maker); }

// Each call allocates a new string and no pointer to it is kept here, so freeing it falls to the
// caller.
std::string* CLensguide_Test::GetName() { return new std::string(LensguideTestTitle()); }

QlnResult CLensguide_Test::Run(int scannerHandle)
{
    const std::string title = LensguideTestTitle();
    try {
        Log_Msg(title, true);
        QlnResult result = 0;
        // The result is captured by reference and read right after the call; a false return means
        // no window and gives an error code of its own.
        if (!qln::plugins::ShowItemWindow(title, [&] { result = RunWizard(scannerHandle, title); }))
            return ToQlnResult(qln::plugins::kNoWindowError);
        if (result != 0)
            return result;
    } catch (...) {
        // No exception leaves Run for the host: it is logged, and the item then returns 0.
        Log_Msg(title + ": the run ended by an error");
    }
    return 0;
}

}  // namespace lensguide
