// End to end: the wizard dialog with the complete control (its step handlers
// recorded, each showing Next) and the measuring worker on an emulated
// two-camera CCD station. The test clicks through the guided wizard by the
// page's buttons to the camera choice, chooses camera B on the scanner
// picture, goes on, opens and closes the light profile window from the
// section list and leaves with Exit.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ControlRig.h"
#include "EmulatorStationTest.h"
#include "emulator/camera_sheets.h"
#include "lensguide/WizardDialog.h"

namespace {
namespace optics = qlnemu::optics;
namespace fs = std::filesystem;
using namespace lensguide;

void Yield(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms / 10, 0))); }

// The complete control; the step handlers are recorded and let the user go on.
class CWalkControle : public CCameraAdjustmentControle {
public:
    using CCameraAdjustmentControle::CCameraAdjustmentControle;
    void RunStepHandler(StepHandler h) override
    {
        handlers.push_back(std::string(StepHandlerName(h)) + " " + std::to_string(m_Step));
        ShowNextButton(true);
    }
    std::vector<std::string> handlers;
};

class NavigationEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        controltest::App();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
#ifdef LENSGUIDE_PICTURE_DIR
        fs::copy(LENSGUIDE_PICTURE_DIR, m_root.sub("prog/Lensguide"),
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
#endif
        SetPaceForTesting(&Yield);
        OpenOpticsStation("QLNEMU-LGN", "LGN000000001", "navigation.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = 2;
                              s.optics.widthInch = 36;
                              s.optics.opticalDpi = 300;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = 1;
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        m_log = m_root.sub("navigation.log");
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
    std::vector<int> EnteredSteps() const
    {
        std::ifstream in(m_log);
        std::vector<int> steps;
        const std::string mark = "=========> Enter Step ";
        for (std::string line; std::getline(in, line);)
            if (const size_t at = line.find(mark); at != std::string::npos)
                steps.push_back(std::atoi(line.c_str() + at + mark.size()));
        return steps;
    }
    void Click(QPoint p)
    {
        QTest::mouseClick(m_dialog.get(), Qt::LeftButton, {}, p);
        QCoreApplication::processEvents();
    }

    std::string m_log;
    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_promptScope{m_prompt};
    std::unique_ptr<CContScan> m_cs;
    CCameraAdjustmentData m_data;
    std::unique_ptr<CCameraAdjustment_Thread> m_worker;
    CCameraAdjustmentStepMachine* m_slot = nullptr;
    CWalkControle* m_control = nullptr;
    std::unique_ptr<CCameraAdjustmentWizard_Dialog> m_dialog;
    uint32_t m_tick = 1000;
};

TEST_F(NavigationEmulator, ClickThroughToTheCameraChoiceChooseBAndLeaveWithExit)
{
    m_dialog = std::make_unique<CCameraAdjustmentWizard_Dialog>(
        m_cs.get(), m_worker.get(), &m_slot, [this](QWidget* parent) {
            auto c = std::make_unique<CWalkControle>(parent);
            c->m_NextClock = [this] { return m_tick; };
            m_control = c.get();
            return c;
        });
    m_dialog->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_control->handlers.empty(); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_worker->m_iLinesReceived.load() > 0; }, 20000));
    ASSERT_EQ(m_control->CameraCount(), 2);
    // InitControle placed the camera buttons A and B on the scanner picture.
    EXPECT_TRUE(m_control->m_btnCameraB.HitTest(kTwoCameraAreaB.left, kTwoCameraAreaB.top));

    // The guided wizard from its first page.
    m_control->m_iWizardMode = 0;
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_01;
    m_control->EnterStep(true);
    QCoreApplication::processEvents();
    std::vector<int> visited = {CAC_WIZARD_STEP_SCREEN_01};
    for (int i = 0; i < 40 && m_control->m_Step != CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE; ++i) {
        ASSERT_TRUE(m_control->m_btnNext.m_bVisible) << m_control->m_Step;
        m_tick += 600;
        Click(QPoint(727 + m_control->m_iNextButtonOffset, 578));
        ASSERT_NE(m_control->m_Step, visited.back()) << ::testing::PrintToString(visited);
        visited.push_back(m_control->m_Step);
    }
    ASSERT_EQ(m_control->m_Step, CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE);
    // A second Next click within the half second does nothing.
    const size_t handlersBefore = m_control->handlers.size();
    Click(QPoint(727, 578));
    EXPECT_EQ(m_control->m_Step, CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE);
    EXPECT_EQ(m_control->handlers.size(), handlersBefore);

    // The camera field: the camera choice, which returns to this page.
    Click(QPoint(100, 30));
    ASSERT_EQ(m_control->m_Step, CAC_WIZARD_STEP_SCREEN_03);
    visited.push_back(CAC_WIZARD_STEP_SCREEN_03);
    // Camera B on the scanner picture.
    Click(QPoint(400, 330));
    EXPECT_EQ(m_control->CurrentCamera(), 1);
    ASSERT_EQ(m_control->m_Step, CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE);
    visited.push_back(m_control->m_Step);
    // Then Next: camera B's focus is not measured, so its focus page.
    m_tick += 600;
    ASSERT_TRUE(m_control->m_btnNext.m_bVisible);
    Click(QPoint(727 + m_control->m_iNextButtonOffset, 578));
    ASSERT_NE(m_control->m_Step, CAC_WIZARD_STEP_SCREEN_03_WITH_VALIDATE);
    visited.push_back(m_control->m_Step);

    // The light profile window from the section list, and closed again.
    Click(QPoint(100, 200));
    EXPECT_NE(m_worker->LightProfileWindow(), nullptr);
    Click(QPoint(100, 200));
    EXPECT_EQ(m_worker->LightProfileWindow(), nullptr);

    // Exit (where Next would be): the settings are written and the dialog ends.
    m_control->m_Settings.ShowMeasuredData = true;
    m_control->ShowNextButton(false);
    m_control->m_btnExit.m_bVisible = 1;
    ASSERT_TRUE(m_control->m_btnExit.Show(727, 578, "Exit", m_control->PageDC()));
    Click(QPoint(727, 578));
    EXPECT_TRUE(m_control->m_bExitRequested);
    EXPECT_TRUE(m_dialog->Ended());
    EXPECT_FALSE(m_worker->m_bRunning.load());

    // Every step entered in order: the two runs of the start page, then the walk.
    std::vector<int> want = {CAC_WIZARD_STEP_QUICK_EMPTY, CAC_WIZARD_STEP_QUICK_EMPTY};
    want.insert(want.end(), visited.begin(), visited.end());
    EXPECT_EQ(EnteredSteps(), want);
    // A step with a handler ran it once per entry (the start page's first
    // run, at initialisation, skips its handler).
    std::map<int, int> entries, runs;
    for (int step : want)
        ++entries[step];
    for (const std::string& h : m_control->handlers)
        ++runs[std::atoi(h.c_str() + h.rfind(' ') + 1)];
    EXPECT_FALSE(runs.empty());
    for (const auto& [step, n] : runs)
        EXPECT_EQ(n, entries[step] - (step == CAC_WIZARD_STEP_QUICK_EMPTY ? 1 : 0)) << step;
    std::ifstream in(CWizardSettings::IniPath());
    std::stringstream ini;
    ini << in.rdbuf();
    EXPECT_NE(ini.str().find("ShowMeasuredData=TRUE"), std::string::npos) << ini.str();
}

}  // namespace
