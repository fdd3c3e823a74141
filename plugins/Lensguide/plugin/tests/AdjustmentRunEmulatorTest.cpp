// A whole adjustment on an emulated three-camera CCD station: the test plays
// the technician. It reads the shown step and the buttons from the step
// machine, chooses camera B, takes the optical adjustment pattern out and
// puts the focus sheet in when the page asks, and presses Next when it
// appears. Each press runs from the event loop, as a person's would.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "EmulatorStationTest.h"
#include "ItemRig.h"
#include "emulator/optical_model.h"

namespace {

using namespace itemtest;
namespace fs = std::filesystem;
namespace optics = qlnemu::optics;

void Yield(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms / 10, 0))); }

class AdjustmentRun : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        wizardtest::App();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetPaceForTesting(&Yield);
        OpenOpticsStation("QLNEMU-LGA", "LGA000000001", "run.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = 3;
                              s.optics.widthInch = 36;
                              s.optics.opticalDpi = 300;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.generation = 7;
                              s.optics.stitchWires = true;
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = 1;
                              s.optics.linePattern.barsInch = {{3.0, 140.0 / 600}};
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        InsertPattern(true);
    }
    void TearDown() override
    {
        SetControleMakerForTesting({});
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
    // The optical adjustment pattern lies on the glass as an
    // extended-thickness document.
    void InsertPattern(bool in)
    {
        qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
        status.extendedThickness = in;
        m_emulator->SetStationStatus(0, status);
        m_emulator->SetSheet(0, in ? optics::SheetKind::CameraAdjustPattern : optics::SheetKind::None);
    }
    void InsertFocusSheet(bool in)
    {
        m_emulator->SetSheet(0, in ? optics::SheetKind::LinePattern : optics::SheetKind::None);
        m_emulator->SetSheetInserted(0, in);
    }
};

TEST_F(AdjustmentRun, TheGuidedWizardTakesCameraBToTheLoweringPage)
{
    SetControleMakerForTesting({});
    std::vector<int> shown;
    std::string trace;
    bool started = false, removed = false, focusIn = false, pressing = false;
    int lastStep = -1;
    auto since = std::chrono::steady_clock::now();
    Poller poll([&] {
        CCameraAdjustmentWizard_Dialog* d = OpenWizard();
        auto* c = d ? d->Controle() : nullptr;
        if (!c || !c->m_ptrCameraAdjustment_Thread || c->m_ptrCameraAdjustment_Thread->m_iLinesReceived.load() == 0)
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (!started) {
            c->m_iWizardMode = 0;
            c->m_Step = CAC_WIZARD_STEP_SCREEN_01;
            c->EnterStep(true);
            started = true;
        }
        const int step = c->m_Step;
        if (step != lastStep) {
            shown.push_back(step);
            lastStep = step;
            if (std::getenv("LENSGUIDE_RUN_TRACE"))
                std::fprintf(stderr, "step %d\n", step);
            since = now;
        }
        // The run goes as far as the first page that lowers the camera: there
        // the camera adjustment pattern's analysis of this station finds
        // camera B's left scan width units (about 76) but not its right end,
        // so the page never shows Next. The technician leaves once the page
        // has measured a while.
        if (step == CAC_WIZARD_STEP_SCREEN_04_6 && now - since > std::chrono::seconds(2)) {
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        if (step == CAC_WIZARD_STEP_SCREEN_16 || step == CAC_WIZARD_STEP_FATAL_ERROR) {
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        if (now - since > std::chrono::seconds(20)) {
            auto* w = c->m_ptrCameraAdjustment_Thread;
            const int k = w->GetCamera();
            trace = "stalled on step " + std::to_string(step) + ": camera " + std::to_string(k) + " answer " +
                    std::to_string(w->m_iAnswer[k].load()) + " state " + std::to_string(w->m_iCameraState.load()) +
                    " SWU " + std::to_string(w->m_dValue1[k].load()) + " " + std::to_string(w->m_dValue2[k].load());
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        if (step == CAC_WIZARD_STEP_SCREEN_VALIDATE_03 && !removed) {
            InsertPattern(false);
            removed = true;
        }
        if (step == CAC_WIZARD_STEP_SCREEN_VALIDATE_04 && !focusIn) {
            InsertFocusSheet(true);
            focusIn = true;
        }
        // The presses run from the event loop, not inside this tick: a page
        // that measures runs within the press and pumps the loop, from which
        // this tick must go on reading the pages.
        if (pressing)
            return false;
        if (c->m_btnCameraB.m_bVisible) {
            pressing = true;
            QTimer::singleShot(0, [&, c] {
                c->OnSelectCamera(1);
                pressing = false;
            });
        } else if (c->m_btnNext.m_bVisible) {
            pressing = true;
            QTimer::singleShot(0, [&, d] {
                QTest::keyClick(d, Qt::Key_N);
                pressing = false;
            });
        }
        return false;
    });
    CLensguide_Test item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    EXPECT_EQ(trace, "") << ::testing::PrintToString(shown);
    ASSERT_FALSE(shown.empty());
    // The introduction, the camera choice, the pattern page and the analysis,
    // the camera status (camera B needs vertical adjustment), and the
    // vertical adjustment's pages up to the lowering of the camera.
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 11, 12, 13, 19, 20, 21, 29, 30}));
    EXPECT_GE(m_emulator->GetStationState(0).stops, 1u);
}

}  // namespace
