// What the wizard's tests share: the offscreen application, the tests'
// control (it implements what the complete control implements, records
// every call, and runs a measuring loop on the pages a test names), a
// scanner whose camera count the test sets, the objects the test item hands
// the dialog, the pacing function without sleeping, the operator scripted and
// the log read back.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Sharedstate/Logger.h"
#include "camera/CameraAdjustmentData.h"
#include "controls/BasicTestControl.h"
#include "environment/PathHelpers.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/StepMachine.h"
#include "lensguide/WizardDialog.h"
#include "operator/OperatorPrompt.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace wizardtest {

namespace fs = std::filesystem;
using namespace lensguide;

// QApplication keeps references to argc and argv for its whole life, so both are static. The
// platform is set before the application is built, and the last argument 0 keeps a QT_QPA_PLATFORM
// that is already in the environment. The object is not deleted, so later calls return the same
// one.
inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "lensguide_wizard_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Given to SetPaceForTesting in SetUp: Pace(100) then returns at once, and loops that pace
// themselves run at full speed.
inline void NoSleep(int) {}

// A scanner wrapper whose camera count the test chooses (no scanner behind).
class CCountedScanner : public CScanner {
public:
    int GetCameraCount() override { return m_cameras; }
    int m_cameras = 2;
};

// The tests' control.
class CTestControle : public CCameraAdjustmentStepMachine {
public:
    explicit CTestControle(QWidget* parent) : CCameraAdjustmentStepMachine(parent) {}
    // The thread's lambda uses this object's parameter struct, and destroying a joinable
    // std::thread ends the process, so the thread is joined before the members go.
    ~CTestControle() override { JoinThread(); }

    // One entry per call, in order. Count compares whole strings, so a test spells arguments
    // exactly as recorded, such as "ShowNextButton(true)".
    std::vector<std::string> calls;
    std::vector<int> shownSteps;  // m_Step at every ShowStep
    std::set<StepHandler> measuring;  // handlers that loop until their run ends
    bool measureEveryHandler = false;
    int pressesLeft = 0;          // Next presses a measuring loop makes
    // The value -1000 means that the dialog leaves m_Step as it is.
    int debugStep = -1000;        // the step the debug settings dialog sets
    bool startThread = false;     // StartMeasuringThread starts the worker
    // When set, a click at any point goes on to OnSaveSettings while the exit button is visible.
    bool clickRequestsExit = false;
    // Runs inside ShowStep, after the step is recorded; within EnterStep(true) that is before
    // DoStep.
    std::function<void()> onShowStep;
    std::thread thread;

    void JoinThread()
    {
        // The stop flag has to be set before the join, which waits until the scan loop returns.
        // After the join the thread is no longer joinable, so a second call does nothing.
        if (thread.joinable()) {
            if (m_ptrCameraAdjustment_Thread)
                m_ptrCameraAdjustment_Thread->m_bStop.store(true);
            thread.join();
        }
    }
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls)
            n += c == call;
        return n;
    }
    int HandlerCount(StepHandler h) const { return Count(std::string("Handler ") + StepHandlerName(h)); }

    // The page is updated and shown before DoStep, so a handler that loops there does so with its
    // page already recorded in shownSteps. With run false the page is shown and nothing is
    // executed.
    void EnterStep(bool run) override
    {
        calls.push_back(run ? "EnterStep(true)" : "EnterStep(false)");
        UpdateSection();
        SetButtonsForStep();
        ShowStep();
        if (run) {
            Invalidate();
            DoStep();
        }
    }
    void StartMeasuringThread(bool showNext) override
    {
        calls.push_back("StartMeasuringThread");
        if (showNext)
            m_btnNext.m_bVisible = m_btnNext.m_bEnabled = 1;
        // Assigning to a std::thread that is still joinable would end the process. A worker that
        // has returned but was not joined also counts as joinable, so a restart needs JoinThread
        // first.
        if (startThread && m_ptrCameraAdjustment_Thread && !thread.joinable()) {
            // The parameter is filled before the thread exists, because the thread entry takes the
            // worker from it.
            m_ScannerThreadParameter.object = m_ptrCameraAdjustment_Thread;
            m_ScannerThreadParameter.running = 1;
            thread = std::thread(
                [this] { CCameraAdjustment_Thread::CameraAdjustmentThreadProc(&m_ScannerThreadParameter); });
        }
    }
    void StartLogging() override
    {
        calls.push_back("StartLogging");
        if (m_ptrCameraAdjustment_Thread)
            m_ptrCameraAdjustment_Thread->m_bLogging.store(true);
    }
    void LoadSettings() override { calls.push_back("LoadSettings"); }
    void SaveSettings() override { calls.push_back("SaveSettings"); }
    void SetShowBackground(bool show) override
    {
        calls.push_back(show ? "SetShowBackground(true)" : "SetShowBackground(false)");
        m_Settings.ShowBackground = show;
    }
    void ShowSettingsDialog() override { calls.push_back("ShowSettingsDialog"); }
    void ShowDebugSettingsDialog() override
    {
        calls.push_back("ShowDebugSettingsDialog");
        if (debugStep != -1000)
            m_Step = debugStep;
    }
    void RedrawPage() override { calls.push_back("RedrawPage"); }
    void OnBlinkTimer() override { calls.push_back("OnBlinkTimer"); }
    void StorePlacement() override { calls.push_back("StorePlacement"); }
    void CreatePageBitmap() override { calls.push_back("CreatePageBitmap"); }
    void InitControle() override
    {
        calls.push_back("InitControle");
        LoadWizardLimits();
        Pace(100);
        DoStep();
    }
    void ShowStep() override
    {
        calls.push_back("ShowStep");
        shownSteps.push_back(m_Step);
        if (onShowStep)
            onShowStep();
    }
    void ShowNextButton(bool show) override
    {
        calls.push_back(show ? "ShowNextButton(true)" : "ShowNextButton(false)");
        m_btnNext.m_bVisible = m_btnNext.m_bEnabled = show ? 1 : 0;
        Invalidate();
        qln::controls::PumpMessages();
    }
    void OnLButtonDown(QPoint point) override
    {
        calls.push_back("OnLButtonDown(" + std::to_string(point.x()) + "," + std::to_string(point.y()) + ")");
        if (clickRequestsExit && m_btnExit.m_bVisible)
            OnSaveSettings();
    }
    // The hint button applies the step machine's hint table.
    void OnHint() override
    {
        calls.push_back("OnHint");
        // Saved before the switch, since two of the cases overwrite m_Step. It is stored for every
        // kind of hint, not just for the screw hint.
        m_StepBeforeScrewHint = m_Step;
        const HintAction a = HintActionFor(m_Step, CameraCount());
        switch (a.kind) {
        // Here m_Step is left to GoNext and only the target is set; the EnterStepAt case writes
        // m_Step itself and runs the page at once.
        case HintAction::GoNextTo:
            m_NextStep = a.target;
            GoNext();
            break;
        case HintAction::EnterStepAt:
            m_Step = a.target;
            EnterStep(true);
            break;
        case HintAction::ScrewHint:
            m_iScrewHintKind = a.screwKind;
            m_Step = a.target;
            EnterStep(true);
            break;
        case HintAction::RedoRoughVertical:
            m_NextStep = a.target;
            m_bRedoRoughVertical = true;
            ShowNextButton(true);
            GoNext();
            break;
        }
    }
    // The camera is made current before its next step is taken, and GoNext comes last so that both
    // are in place when it runs.
    void OnSelectCamera(int camera) override
    {
        calls.push_back("OnSelectCamera(" + std::to_string(camera) + ")");
        SetCurrentCamera(camera);
        ShowNextButton(true);
        TakeCameraNextStep(camera);
        GoNext();
    }
    void OnNextCamera() override { calls.push_back("OnNextCamera"); }
    void OnQuickTab0() override { calls.push_back("OnQuickTab0"); }
    void OnQuickTab1() override { calls.push_back("OnQuickTab1"); }
    void OnQuickTab2() override { calls.push_back("OnQuickTab2"); }
    void OnQuickTab3() override { calls.push_back("OnQuickTab3"); }
    // The call is recorded in either case, but an exit is requested only while the exit button is
    // visible.
    void OnSaveSettings() override
    {
        calls.push_back("OnSaveSettings");
        if (m_btnExit.m_bVisible)
            m_bExitRequested = true;
    }
    void OnShowLightProfile() override { calls.push_back("OnShowLightProfile"); }
    void OnPrint() override { calls.push_back("OnPrint"); }
    void ToggleDebugView() override { calls.push_back("ToggleDebugView"); }
    void MoveCameraMotorUp() override { calls.push_back("MoveCameraMotorUp"); }
    // The photographs a test hands the overlays, by letter A-G.
    std::map<char, qln::lensguide::CBlend*> pictures;
    qln::lensguide::CBlend* GetCameraPicture(char letter) override
    {
        // Looked up with find, so asking for a missing letter gives null and adds no entry. The
        // map does not own the pictures.
        const auto at = pictures.find(letter);
        return at == pictures.end() ? nullptr : at->second;
    }
    // A handler that is not named in measuring is recorded and returns at once. A measuring one
    // stays in its loop until its run is no longer the current one, so the caller is held here
    // meanwhile.
    void RunStepHandler(StepHandler handler) override
    {
        calls.push_back(std::string("Handler ") + StepHandlerName(handler));
        if (!measureEveryHandler && !measuring.count(handler))
            return;
        // A measuring page: Next shown, the worker asked again and again
        // until the run ends.
        const int run = CurrentRun();
        m_btnNext.m_bVisible = m_btnNext.m_bEnabled = 1;
        for (int pass = 0; IsRunCurrent(run); ++pass) {
            // Without sleeping, a run that does not end would spin for good; the limit turns that
            // into a test failure. This return skips onRunEnded.
            if (pass > 100000) {
                ADD_FAILURE() << "the measuring loop never ended";
                return;
            }
            if (pressesLeft > 0 && m_btnNext.m_bVisible) {
                // Counted down before the key is sent, because keyClick delivers the event before
                // it returns and may enter another measuring handler. With pressesLeft at 2, a
                // nested loop finds 1. The continue then checks the run before anything else is
                // done.
                --pressesLeft;
                QTest::keyClick(parentWidget(), Qt::Key_N);
                continue;
            }
            qln::controls::PumpMessages();
            Pace(100);
        }
        if (onRunEnded)
            onRunEnded();
    }
    // The measuring loop's last pass, after its run has ended.
    std::function<void()> onRunEnded;
};

class WizardTest : public ::testing::Test {
protected:
    // Runs before each test, on a freshly built fixture. The adjustment data and the worker are
    // linked to the same scan, whose scanner reports two cameras until the test changes m_cameras.
    void SetUp() override
    {
        App();
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string() + "/");
        SetLogFile(m_log.string());
        SetPaceForTesting(&NoSleep);
        m_scanner.m_cameras = 2;
        m_data.m_pScanner = &m_scanner;
        m_data.m_pContScan = &m_scan;
        m_worker.m_ptrCACA = &m_data;
        m_worker.m_ptrContScan = &m_scan;
    }
    void TearDown() override
    {
        // The dialog goes first, while the log, the pacing and the program folder it works with
        // are still the test's. The resets after it undo process-wide settings that would
        // otherwise carry over into the next test.
        m_dialog.reset();
        SetLogFile("");
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
    }

    // The dialog as the test item makes it, with the tests' control.
    void MakeDialog()
    {
        m_dialog = std::make_unique<CCameraAdjustmentWizard_Dialog>(
            &m_scan, &m_worker, &m_slot, [this](QWidget* parent) {
                // The plain pointer is taken before ownership passes to the dialog. Until the
                // dialog calls this factory m_control is null, and it must not be used once the
                // dialog is destroyed.
                auto control = std::make_unique<CTestControle>(parent);
                m_control = control.get();
                return control;
            });
    }
    // Shown, painted, and the start timer fired.
    void OpenDialog()
    {
        MakeDialog();
        m_dialog->show();
        // Events are processed while waiting, up to 5000 ms. A timeout is a fatal failure, but the
        // assertion leaves only this function, not the calling test.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->Count("EnterStep(true)") > 0; }, 5000));
    }
    // Control and conditions without a dialog window.
    void Settle() { QCoreApplication::processEvents(); }

    // The file is read afresh at each call; a log that does not exist yet gives an empty string.
    std::string LogText() const
    {
        std::ifstream in(m_log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);) {
            // Strips line ends, so "a\r\n" gives "a". Blank lines within the log stay as empty
            // entries.
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }
    std::string Kaldor6() const
    {
        // Binary mode keeps the bytes as they were written, line ends included; a missing file
        // reads as empty.
        std::ifstream in(m_program / "Kaldor6.ini", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteProgramFile(const std::string& name, const std::string& text)
    {
        // The name may contain subfolders, which are created here. The temporary stream closes at
        // the end of its statement, so the text is written out on return; an existing file is
        // replaced.
        fs::create_directories((m_program / name).parent_path());
        std::ofstream(m_program / name, std::ios::binary) << text;
    }

    // Members are built in the order they are declared and destroyed in reverse. The application
    // therefore comes first, ahead of the worker and its light profile control, the temporary root
    // ahead of the paths made from it, and the dialog last, so that it goes before all it points
    // to.
    bool m_appReady = (App(), true);
    plat::testing::TempRoot m_root;
    fs::path m_program = fs::path(m_root.path()) / "prog";
    fs::path m_log = fs::path(m_root.path()) / "wizard.log";
    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_promptScope{m_prompt};
    CCountedScanner m_scanner;
    // Takes the scanner's address, so m_scanner has to stay declared above it.
    CContScan m_scan{&m_scanner};
    CCameraAdjustmentData m_data;
    CCameraAdjustment_Thread m_worker;
    CCameraAdjustmentStepMachine* m_slot = nullptr;
    CTestControle* m_control = nullptr;
    std::unique_ptr<CCameraAdjustmentWizard_Dialog> m_dialog;
};

}  // namespace wizardtest
