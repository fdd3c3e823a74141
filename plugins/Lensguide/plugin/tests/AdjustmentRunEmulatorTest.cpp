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
#include "binding/ScanFwd.h"
#include "emulator/optical_model.h"

namespace {

using namespace itemtest;
namespace fs = std::filesystem;
namespace optics = qlnemu::optics;

constexpr double kInset = 0.1;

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
                              s.optics.widthInch = 40;
                              s.optics.opticalDpi = 600;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.generation = 7;
                              s.optics.stitchWires = true;
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = 1;
                              s.optics.linePattern.barsInch = {{3.0, 140.0 / 600}};
                              // Every camera sees its share of the glass and a
                              // little of its neighbours', sharply.
                              const double pitch = s.optics.widthInch / s.optics.cameras;
                              s.optics.xOffsetInch.clear();
                              s.optics.fieldInch.clear();
                              s.optics.blurInch.clear();
                              for (int c = 0; c < s.optics.cameras; ++c) {
                                  s.optics.xOffsetInch.push_back(0.0);
                                  s.optics.fieldInch.push_back({kInset + (c == 0 ? kInset : 0.0),
                                                                pitch + kInset - (c == s.optics.cameras - 1 ? kInset : 0.0)});
                                  s.optics.blurInch.push_back({{{0.0008, 0.0008}, {0.0008, 0.0008}, {0.0008, 0.0008}}});
                              }
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        SetLevels();
        InsertPattern(true);
    }
    void TearDown() override
    {
        SetControleMakerForTesting({});
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
    // The front end's gains and offsets that bring paper white to 205.
    void SetLevels()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        const optics::COpticalModel paper(m_model->Config(),
                                          optics::CSheet::Make(optics::SheetKind::LinePattern, m_model->WidthInch()));
        std::vector<uint8_t> block = state.frontEnd;
        for (int c = 0; c < m_cameras; ++c)
            for (int ch = 0; ch < 4; ++ch) {
                const optics::GainOffset g = paper.IdealGainOffset(state, c, ch, m_dpi, -12, 205);
                optics::COpticalModel::PutEntry(block, m_cameras, c, ch, g.offset, g.gain, g.offset, g.gain);
            }
        ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), block.data(), 1, 56, 0, static_cast<int>(block.size())), 0);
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

TEST_F(AdjustmentRun, TheGuidedWizardTakesCameraBToTheVerticalPositioning)
{
    SetControleMakerForTesting({});
    std::vector<int> shown;
    std::string trace;
    bool started = false, removed = false, focusIn = false;
    int pressedOn = -1;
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
        // The run goes as far as the vertical positioning page: there the
        // station's camera B reads 14.6 units on both sides against the wide
        // window of 4 to 12, and the emulator has no control yet that turns
        // its vertical positioning wheel, so the page never shows Next. The
        // technician leaves once the page has measured a while.
        if (step == CAC_WIZARD_STEP_SCREEN_05_3 && now - since > std::chrono::seconds(2)) {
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
                    " SWU " + std::to_string(w->m_dValue1[k].load()) + " " + std::to_string(w->m_dValue2[k].load()) +
                    " next " + std::to_string(c->m_btnNext.m_bVisible) + " running " +
                    std::to_string(w->m_bRunning.load()) + " lines " + std::to_string(w->m_iLinesReceived.load()) +
                    " request " + std::to_string(w->m_iRequest.load()) + " res " + std::to_string(m_s.GetResolution()) +
                    " ref " + std::to_string(w->m_iReferenceLevel[k].load()) + " min " + std::to_string(w->m_iMinLevel[k].load()) + " VPU " + std::to_string(w->m_dVpuLeft[k].load()) +
                    " " + std::to_string(w->m_dVpuRight[k].load()) + " in " + std::to_string(w->m_dVpuMin.load()) + ".." +
                    std::to_string(w->m_dVpuMax.load()) + " limit " + std::to_string(w->m_bVpuLimitOk[k].load()) +
                    " balance " + std::to_string(w->m_bVpuBalanceOk[k].load()) + " swu balance " +
                    std::to_string(w->m_bSwuBalanceOk[k].load());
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
        // that measures runs within the press that entered it and pumps the
        // loop, from which this tick goes on reading the pages. One press per
        // page shown.
        if (pressedOn == step)
            return false;
        if (c->m_btnCameraB.m_bVisible) {
            pressedOn = step;
            QTimer::singleShot(0, [c] { c->OnSelectCamera(1); });
        } else if (c->m_btnNext.m_bVisible) {
            pressedOn = step;
            QTimer::singleShot(0, [d] { QTest::keyClick(d, Qt::Key_N); });
        }
        return false;
    });
    CLensguide_Test item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    EXPECT_EQ(trace, "") << ::testing::PrintToString(shown);
    ASSERT_FALSE(shown.empty());
    // The introduction, the pattern page and the analysis, the camera status
    // (camera B chosen; it needs vertical adjustment), the vertical
    // adjustment's pages, the lowering of the camera (30, 31), the rough
    // vertical positioning (32), the rough centering (39) and the vertical
    // positioning (41).
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 5, 6, 11, 12, 13, 19, 20, 21, 29, 30, 31, 32, 39, 41}));
    EXPECT_GE(m_emulator->GetStationState(0).stops, 1u);
}

}  // namespace
