// End to end: the control's services with the measuring worker on its own
// thread against an emulated CCD station showing the camera adjustment
// pattern. The answers and copied results follow the optical model's truth
// for a camera whose scan width or position the test sets, and the motor
// nudge moves the emulated camera motors.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "ControlRig.h"
#include "StepPagesRig.h"
#include "EmulatorStationTest.h"
#include "binding/ScanFwd.h"
#include "emulator/camera_sheets.h"
#include "emulator/optical_model.h"

namespace {
namespace optics = qlnemu::optics;
namespace fs = std::filesystem;
using namespace lensguide;
using controltest::CRigControle;

constexpr double kInset = 0.1;
constexpr int kCameras = 3;
constexpr double kWidthInch = 40;
constexpr int kPattern = 1;
constexpr int kCameraB = 1;

void Yield(int) { std::this_thread::yield(); }

class ControlEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        controltest::App();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetPaceForTesting(&Yield);
        OpenOpticsStation("QLNEMU-LGC", "LGC000000001", "control.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.optics.widthInch = kWidthInch;
                              s.optics.opticalDpi = 600;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = kPattern;
                              const double pitch = kWidthInch / kCameras;
                              for (int c = 0; c < kCameras; ++c) {
                                  s.optics.xOffsetInch.push_back(0.0);
                                  s.optics.fieldInch.push_back({kInset + (c == 0 ? kInset : 0.0),
                                                                pitch + kInset - (c == kCameras - 1 ? kInset : 0.0)});
                                  s.optics.blurInch.push_back({{{0.0008, 0.0008}, {0.0008, 0.0008}, {0.0008, 0.0008}}});
                              }
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        SetLevels();
        m_cs = std::make_unique<CContScan>(&m_s);
        m_cs->m_iResolutionOverride = m_dpi;
        m_data.m_pScanner = &m_s;
        m_data.m_pContScan = m_cs.get();
        m_worker = std::make_unique<CCameraAdjustment_Thread>();
        m_worker->m_ptrCACA = &m_data;
        m_worker->m_ptrContScan = m_cs.get();
        m_control = std::make_unique<CRigControle>();
        m_control->m_ptrContScan = m_cs.get();
        m_control->m_ptrCameraAdjustment_Thread = m_worker.get();
        m_control->SetCurrentCamera(kCameraB);
    }
    void TearDown() override
    {
        m_control.reset();  // stops the worker and joins its thread
        m_worker.reset();
        m_cs.reset();
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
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
    bool Running() { return std::atomic_ref<int32_t>(m_control->m_ScannerThreadParameter.running).load() != 0; }
    // Request 4 through the control's wait until camera B is measured twice
    // in a row (the first passes of a new scan may lack a side).
    bool MeasuredTwice()
    {
        int measured = 0;
        for (int i = 0; i < 30 && measured < 2 && Running(); ++i) {
            m_worker->SetRequest(4);
            m_control->WaitForThreadAnswer(false);
            measured = m_worker->m_iAnswer[kCameraB].load() == KESTRO_ANSWER_MEASURED ? measured + 1 : 0;
        }
        return measured == 2;
    }
    // Moves camera B between two passes and restarts the scan in the thread.
    void MoveCameraB(double mm)
    {
        m_worker->m_bPauseRequest.store(true);
        while (!m_worker->m_bPaused.load() && Running())
            std::this_thread::yield();
        ASSERT_TRUE(Running());
        m_emulator->SetCameraOffsets(0, {0.0, mm / 25.4, 0.0});
        m_worker->m_bRestartScan.store(true);
        m_worker->m_bSetUpScan.store(true);
        m_worker->m_bPaused.store(false);
    }
    double TruthDiff() const
    {
        const optics::CameraAdjustTruth t = optics::CameraAdjustTruthOf(*m_emulator->OpticalModel(0), kCameraB, m_dpi, kPattern);
        return t.patternPosition[0] - t.patternPosition[1];
    }

    std::unique_ptr<CContScan> m_cs;
    CCameraAdjustmentData m_data;
    std::unique_ptr<CCameraAdjustment_Thread> m_worker;
    std::unique_ptr<CRigControle> m_control;
};

TEST_F(ControlEmulator, RequestFourIsAnsweredAndTheResultsFollowTheScanWidthSet)
{
    ASSERT_TRUE(m_emulator->SetCameraScales(0, {0.0, -0.12, 0.0}));
    m_control->StartMeasuringThread(false);
    EXPECT_EQ(m_control->m_ScannerThreadParameter.handle, m_s.GetHandle());
    ASSERT_TRUE(MeasuredTwice());
    m_control->TakeCameraResults();
    const optics::CameraAdjustTruth t = optics::CameraAdjustTruthOf(*m_emulator->OpticalModel(0), kCameraB, m_dpi, kPattern);
    const CameraMeasurement& m = m_control->m_CameraMeasurement[kCameraB];
    EXPECT_NEAR(m.m_dSWU[0], t.patternPosition[0], 0.1);
    EXPECT_NEAR(m.m_dSWU[1], t.patternPosition[1], 0.1);
    EXPECT_GT(m.m_dVPU[0], 0.0);
    m_worker->m_bStop.store(true);
    while (!m_control->JoinMeasuringThread())
        std::this_thread::yield();
    EXPECT_FALSE(Running());
}

TEST_F(ControlEmulator, MovingTheCameraByOneAndAHalfUnitsIsASignalChange)
{
    // Where camera B's two readings are equal, and where they differ by 1.5.
    const double d0 = TruthDiff();
    m_emulator->SetCameraOffsets(0, {0.0, 0.5 / 25.4, 0.0});
    const double slope = (TruthDiff() - d0) / 0.5;  // units per mm
    ASSERT_GT(std::abs(slope), 0.5);
    const double centred = -d0 / slope;
    const double moved = centred + 1.5 / slope;
    m_emulator->SetCameraOffsets(0, {0.0, centred / 25.4, 0.0});
    ASSERT_NEAR(TruthDiff(), 0.0, 0.05);
    m_control->StartMeasuringThread(false);
    ASSERT_TRUE(MeasuredTwice());
    EXPECT_FALSE(m_control->WaitForSignalChange(kCameraB, 1.0)) << m_worker->m_dSwuDiff[kCameraB].load();
    MoveCameraB(moved);
    ASSERT_NEAR(TruthDiff(), 1.5, 0.05);
    ASSERT_TRUE(MeasuredTwice());
    EXPECT_TRUE(m_control->WaitForSignalChange(kCameraB, 1.0)) << m_worker->m_dSwuDiff[kCameraB].load();
    EXPECT_NEAR(m_worker->m_dSwuDiff[kCameraB].load(), 1.5, 0.3);
}

TEST_F(ControlEmulator, TheMotorNudgeMovesTheEmulatedCameraMotorsOnce)
{
    // The OBJECT POSITION function 3 commands the emulator saw, with their
    // signed 24-bit counts.
    auto sent = [&] {
        std::vector<int32_t> counts;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x31 && e.cdb[1] == 3)
                counts.push_back(static_cast<int32_t>((uint32_t(e.cdb[2]) << 16 | uint32_t(e.cdb[3]) << 8 | e.cdb[4]) << 8) >> 8);
        return counts;
    };
    m_emulator->ClearCommandLog();
    int nested = -1;
    SetPaceForTesting(&controltest::ScriptedPace);
    controltest::PaceCount() = 0;
    controltest::OnPace() = [&](int) {
        if (controltest::PaceCount() == 3) {
            const int before = controltest::PaceCount();
            m_control->MoveCameraMotorDown();
            nested = controltest::PaceCount() - before;
        }
    };
    m_control->MoveCameraMotorDown();
    controltest::OnPace() = nullptr;
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(controltest::PaceCount(), 20);
    EXPECT_EQ(sent(), (std::vector<int32_t>{2400}));
    for (int c = 0; c < kCameras; ++c)
        EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[static_cast<size_t>(c)].position, 2400) << c;
    // Up moves the motors back by the units sent.
    m_control->MoveCameraMotorUp();
    EXPECT_EQ(sent(), (std::vector<int32_t>{2400, -2400}));
    const qlnemu::StationState st = m_emulator->GetStationState(0);
    EXPECT_EQ(st.cameraMotors[kCameraB].position, 0);
    EXPECT_EQ(st.cameraMotors[kCameraB].moves.back(), -2400);
}

#ifdef LENSGUIDE_PICTURE_DIR
// The quick light profile page (step 65) with the pattern in the scanner,
// entered after the quick focus entry left the profile narrower: its wide
// box shows the worker's live profile across its whole width. (The page is
// ended by leaving the step.)
TEST_F(ControlEmulator, TheQuickLightProfilePageShowsTheProfileOfThePattern)
{
    fs::copy(LENSGUIDE_PICTURE_DIR, m_root.sub("prog/Lensguide"),
             fs::copy_options::overwrite_existing | fs::copy_options::recursive);
    m_control.reset();  // its end stops the worker: started afresh below
    m_worker->m_bStop.store(false);
    auto rig = std::make_unique<controltest::CScreenRig>();
    rig->realThread = true;
    rig->m_ptrContScan = m_cs.get();
    rig->m_ptrCameraAdjustment_Thread = m_worker.get();
    rig->SetCurrentCamera(kCameraB);
    rig->m_Settings.ShowBackground = true;
    rig->CreatePageBitmap();
    rig->m_iWizardMode = 1;
    rig->m_Step = CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE;
    // As the quick focus entry leaves the worker: focus mode on the
    // background, and its narrower profile.
    m_worker->m_iMode.store(WORKER_MODE_FOCUS);
    m_worker->m_bUseBackground.store(false);
    m_worker->LightProfileControl().SetSize(356, 192);
    (void)m_worker->LightProfileControl().DrawVisibleRange();
    rig->StartMeasuringThread(false);
    // The wizard's pages run once its thread scans (its start timer).
    for (int i = 0; i < 200000 && !m_worker->m_bRunning.load(); ++i)
        std::this_thread::yield();
    ASSERT_TRUE(m_worker->m_bRunning.load());
    SetPaceForTesting(&controltest::ScriptedPace);
    controltest::PaceCount() = 0;
    const std::thread::id page = std::this_thread::get_id();
    int pagePaces = 0;
    controltest::OnPace() = [&](int) {
        // A short sleep rather than a spin: both threads pace here.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        // The page's own waits (the worker paces on its thread too): the
        // page is left once it has seen a good part of the pattern.
        if (std::this_thread::get_id() == page && ++pagePaces > 20 && rig->ScanPictureLines() > 40)
            rig->m_Step = CAC_WIZARD_STEP_QUICK_EMPTY;
    };
    rig->EnterStep(true);
    controltest::OnPace() = nullptr;
    SetPaceForTesting(&Yield);
    const CPlaceRect& box = rig->m_Layout.profileWide;
    if (const char* folder = std::getenv("LENSGUIDE_SCREENSHOTS"))
        rig->m_PageImage.save(QString::fromUtf8(folder) + "/quick-light-profile.png");
    // What the page itself composes there, against what it shows: the
    // profile across the whole box, its right part too.
    const QImage shown = rig->m_PageImage.copy();
    rig->m_Step = CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE;
    rig->ShowStep();
    const QImage composed = rig->m_PageImage.copy();
    for (const auto& [left, right] : {std::pair{box.x + 10, box.x + 356 - 10}, {box.x + 356 + 10, box.x + box.cx - 10}}) {
        int changed = 0, all = 0;
        for (int y = box.y + 10; y < box.y + box.cy - 10; ++y)
            for (int x = left; x < right; ++x, ++all)
                changed += (shown.pixel(x, y) & 0xffffff) != (composed.pixel(x, y) & 0xffffff);
        EXPECT_GT(changed, all / 2) << left << ".." << right;
    }
    m_control = std::move(rig);
}
#endif

}  // namespace
