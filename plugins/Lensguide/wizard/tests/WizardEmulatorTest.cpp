// End to end: the wizard dialog with the measuring worker on an emulated CCD
// station showing the camera adjustment pattern, and the tests' control.
// Open, go through the introduction with Next, leave; the log holds the
// steps in order, the control saw the calls the step machine makes on these
// steps, and the worker has stopped once the dialog is closed.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "EmulatorStationTest.h"
#include "WizardRig.h"
#include "emulator/camera_sheets.h"

namespace {
namespace optics = qlnemu::optics;
namespace fs = std::filesystem;
using namespace lensguide;
using wizardtest::CTestControle;

constexpr int kCameras = 3;
constexpr double kWidthInch = 36;

// A tenth of each pause: the wizard's bounded waits (counted in pauses) still
// give a worker busy in a scanner call several seconds on a loaded machine.
void Yield(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms / 10, 0))); }

class WizardEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        wizardtest::App();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetPaceForTesting(&Yield);
        OpenOpticsStation("QLNEMU-LGD", "LGD000000001", "wizard.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.optics.widthInch = kWidthInch;
                              s.optics.opticalDpi = 300;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = 1;
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        m_log = m_root.sub("wizard.log");
        m_cs = std::make_unique<CContScan>(&m_s);
        m_data.m_pScanner = &m_s;
        m_data.m_pContScan = m_cs.get();
        m_worker = std::make_unique<CCameraAdjustment_Thread>();
        m_worker->m_ptrCACA = &m_data;
        m_worker->m_ptrContScan = m_cs.get();
    }
    void TearDown() override
    {
        m_dialog.reset();
        m_worker.reset();
        m_cs.reset();
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
    std::vector<std::string> StepLines() const
    {
        std::ifstream in(m_log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("> ");
            if (line.find("(DoStep())") != std::string::npos && at != std::string::npos) {
                std::string l = line.substr(at - 9);
                while (!l.empty() && (l.back() == '\r' || l.back() == '\n'))
                    l.pop_back();
                lines.push_back(l);
            }
        }
        return lines;
    }

    std::string m_log;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_promptScope{m_prompt};
    std::unique_ptr<CContScan> m_cs;
    CCameraAdjustmentData m_data;
    std::unique_ptr<CCameraAdjustment_Thread> m_worker;
    CCameraAdjustmentStepMachine* m_slot = nullptr;
    CTestControle* m_control = nullptr;
    std::unique_ptr<CCameraAdjustmentWizard_Dialog> m_dialog;
};

TEST_F(WizardEmulator, OpenGoThroughTheIntroductionAndLeave)
{
    m_dialog = std::make_unique<CCameraAdjustmentWizard_Dialog>(m_cs.get(), m_worker.get(), &m_slot,
                                                                 [this](QWidget* parent) {
                                                                     auto c = std::make_unique<CTestControle>(parent);
                                                                     c->startThread = true;
                                                                     m_control = c.get();
                                                                     return c;
                                                                 });
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->Count("EnterStep(true)") == 1; }, 10000));
    // The worker scans the pattern.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_worker->m_iLinesReceived.load() > 0; }, 20000));
    EXPECT_TRUE(m_worker->m_bRunning.load());
    EXPECT_EQ(m_control->CameraCount(), kCameras);
    // The debug settings choose the first page of the guided wizard, and
    // Enter runs it.
    m_control->debugStep = CAC_WIZARD_STEP_SCREEN_01;
    m_dialog->OnSysCommand(SC_WIZARD_DEBUG_SETTINGS);
    QTest::keyClick(m_dialog.get(), Qt::Key_Return);
    ASSERT_TRUE(m_control->m_btnNext.m_bVisible);
    const int expected[] = {2, 3, 4, 5, 6, 11};
    for (int step : expected) {
        const size_t before = m_control->calls.size();
        QTest::keyClick(m_dialog.get(), Qt::Key_N);
        QCoreApplication::processEvents();
        ASSERT_EQ(m_control->m_Step, step);
        // Next hides its button, the page of the new step is shown, and its
        // DoStep runs the row's handler.
        std::vector<std::string> made(m_control->calls.begin() + static_cast<std::ptrdiff_t>(before),
                                      m_control->calls.end());
        std::vector<std::string> want = {"ShowNextButton(false)", "ShowStep"};
        if (step == 3)
            want.push_back("Handler HintArrows");
        if (step == 11)
            want.push_back("Handler DoScreenValidate00");
        EXPECT_EQ(made, want) << step;
    }
    EXPECT_EQ(m_control->HandlerCount(StepHandler::HintArrows), 1);
    EXPECT_EQ(m_control->HandlerCount(StepHandler::DoScreenValidate00), 1);
    EXPECT_EQ(m_control->HandlerCount(StepHandler::DoQuickEmpty), 1);
    // The calls for the introduction: every page shown, no other handler.
    int handlers = 0;
    for (const std::string& call : m_control->calls)
        handlers += call.rfind("Handler", 0) == 0;
    EXPECT_EQ(handlers, 3);
    EXPECT_GE(m_control->Count("ShowNextButton(false)"), 6);
    // Leave with X (no Exit button on this page: the settings are only saved
    // by the cancel).
    QTest::keyClick(m_dialog.get(), Qt::Key_X);
    EXPECT_TRUE(m_dialog->Ended());
    EXPECT_FALSE(m_worker->m_bRunning.load());
    EXPECT_EQ(m_control->Count("OnSaveSettings"), 0);
    EXPECT_EQ(m_control->Count("SaveSettings"), 1);
    m_control->JoinThread();
    EXPECT_EQ(m_control->m_ScannerThreadParameter.running, 0);

    std::vector<std::string> want;
    auto both = [&](int step) {
        want.push_back("=========> Enter Step " + std::to_string(step) + " (DoStep()) '" + GetStepName(step) + "'");
        want.push_back("---------> End Step " + std::to_string(step) + " (DoStep()) '" + GetStepName(step) + "'");
    };
    both(74);  // the first run, at initialisation
    both(74);  // after the start timer
    for (int step : {1, 2, 3, 4, 5, 6, 11})
        both(step);
    EXPECT_EQ(StepLines(), want);
}

}  // namespace
