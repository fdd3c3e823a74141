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
// Camera B's vertical position at the start (inch; the band's top step).
constexpr double kCameraBTooHigh = -0.42;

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
                              // The pattern's gaps step down the band: the
                              // camera's vertical position decides how many
                              // it resolves (8 of 15 at the band's middle).
                              s.optics.cameraAdjust.verticalSteps = true;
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
        // Camera B sits too high: it sees the band's top step, every gap.
        TurnWheel(kCameraBTooHigh);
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
    // Camera B's vertical positioning wheel, the other cameras where they belong.
    void TurnWheel(double cameraBInch)
    {
        m_wheelB = cameraBInch;
        ASSERT_TRUE(m_emulator->SetCameraVerticalOffsets(0, {0.0, cameraBInch, 0.0}));
    }
    double m_wheelB = 0;
    void InsertFocusSheet(bool in)
    {
        m_emulator->SetSheet(0, in ? optics::SheetKind::LinePattern : optics::SheetKind::None);
        m_emulator->SetSheetInserted(0, in);
    }
};

// Not run by default: the run is not yet the same every time. After step 42
// it goes back to 12 in most runs (step 13 finds every camera's red and blue
// colour-ratio flags set, so every camera needs vertical adjustment again)
// and on to 43, 45 and 49 in others, and now and then it stalls on step 32
// with Next never shown. Run it with --gtest_also_run_disabled_tests.
TEST_F(AdjustmentRun, DISABLED_TheGuidedWizardTakesCameraBToTheVerticalPositioning)
{
    SetControleMakerForTesting({});
    std::vector<int> shown;
    std::string trace;
    bool started = false, removed = false, focusIn = false, patternBack = false;
    int pressedOn = -1;
    int lastStep = -1;
    auto since = std::chrono::steady_clock::now();
    auto lastTurn = since;
    const auto begin = since;
    double leftAt41 = -1, rightAt41 = -1;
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
                std::fprintf(stderr, "step %d at %lld ms\n", step,
                             static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now - begin).count()));
            since = now;
        }
        // The vertical positioning pages: the technician turns camera B's
        // wheel a little toward the gauge's middle after every new reading
        // (the gaps resolved fall as the camera goes down), and presses Next
        // once it shows with the reading near the middle.
        const bool vertical = step == CAC_WIZARD_STEP_SCREEN_05_3 || step == CAC_WIZARD_STEP_SCREEN_15 ||
                              step == CAC_WIZARD_STEP_SCREEN_15_2;
        bool centred = true;
        if (vertical) {
            auto* w = c->m_ptrCameraAdjustment_Thread;
            const double l = w->m_dVpuLeft[1].load(), r = w->m_dVpuRight[1].load();
            const double target = (w->m_dVpuMin.load() + w->m_dVpuMax.load()) / 2;
            const double error = (l + r) / 2 - target;
            centred = l >= 0 && r >= 0 && std::abs(error) <= 0.6;
            if (l >= 0 && r >= 0 && !centred && now - lastTurn > std::chrono::milliseconds(150)) {
                // One gap a step of 0.06 inch; a hand turns a third of that at most.
                TurnWheel(m_wheelB + std::clamp(error * 0.06, -0.02, 0.02));
                lastTurn = now;
            }
        }
        // After the vertical positioning the wizard checks the camera again
        // (step 12) and finds its rough vertical decision still bad: the
        // colour-ratio flags of every camera are set on this station, so the
        // run would go round the vertical adjustment again. The technician
        // leaves there.
        if (step == CAC_WIZARD_STEP_SCREEN_VALIDATE_01 &&
            std::find(shown.begin(), shown.end(), CAC_WIZARD_STEP_SCREEN_05_4) != shown.end()) {
            QTest::keyClick(d, Qt::Key_X);
            return true;
        }
        // The other way goes on to the scan-width pages. The technician puts
        // the pattern back on step 49 and leaves once the page shows Next
        // for it: step 51's scan width reads nothing on this station yet.
        if (step == CAC_WIZARD_STEP_SCREEN_10 && patternBack &&
            (c->m_btnNext.m_bVisible || now - since > std::chrono::seconds(3))) {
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
        // The stitch-wire search asks for the pattern's removal, the focus
        // sheet's pages for the sheet.
        if ((step == CAC_WIZARD_STEP_SCREEN_VALIDATE_03 || step == CAC_WIZARD_STEP_SCREEN_06_1) && !removed) {
            InsertPattern(false);
            removed = true;
        }
        if ((step == CAC_WIZARD_STEP_SCREEN_VALIDATE_04 || step == CAC_WIZARD_STEP_SCREEN_07) && !focusIn) {
            InsertFocusSheet(true);
            focusIn = true;
        }
        // The scan-width pages want the optical adjustment pattern back.
        if (step == CAC_WIZARD_STEP_SCREEN_10 && !patternBack) {
            InsertFocusSheet(false);
            InsertPattern(true);
            patternBack = true;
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
        } else if (c->m_btnNext.m_bVisible && centred) {
            pressedOn = step;
            if (step == CAC_WIZARD_STEP_SCREEN_05_3) {
                auto* w = c->m_ptrCameraAdjustment_Thread;
                leftAt41 = w->m_dVpuLeft[1].load();
                rightAt41 = w->m_dVpuRight[1].load();
            }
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
    // vertical positioning (32), the rough centering (39), the vertical
    // positioning (41) with the wheel turned until Next, and its end page
    // (42).
    const std::vector<int> toVertical{1, 2, 3, 4, 5, 6, 11, 12, 13, 19, 20, 21, 29, 30, 31, 32, 39, 41, 42};
    ASSERT_GT(shown.size(), toVertical.size()) << ::testing::PrintToString(shown);
    EXPECT_TRUE(std::equal(toVertical.begin(), toVertical.end(), shown.begin())) << ::testing::PrintToString(shown);
    // From 42 the wizard goes to the return step the rough centering left
    // (the camera check again, 12, where the run ends) or, without one, on
    // to the stitch wires (43), the focus sheet (45) and the scan width
    // (49, 51).
    const std::vector<int> after(shown.begin() + static_cast<std::ptrdiff_t>(toVertical.size()), shown.end());
    if (after.front() == CAC_WIZARD_STEP_SCREEN_VALIDATE_01)
        EXPECT_EQ(after, std::vector<int>{12});
    else
        EXPECT_EQ(after, (std::vector<int>{43, 45, 49}));
    // Camera B read 14.6 units on both sides before the wheel turned; Next
    // was pressed with both near the wide window's middle (4 to 12).
    EXPECT_NEAR(leftAt41, 8.0, 0.6);
    EXPECT_NEAR(rightAt41, 8.0, 0.6);
    EXPECT_GT(m_wheelB, kCameraBTooHigh + 0.2) << "the wheel turned the camera down";
    EXPECT_GE(m_emulator->GetStationState(0).stops, 1u);
}

}  // namespace
