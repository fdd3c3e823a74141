// The focus sheet's page (step 45) against an emulated CCD station with the
// focus adjustment sheet: the line pattern with a dark bar ahead of it. The
// page detects the sheet, ends the worker's thread, scans the sheet's start,
// finds the bar, moves the sheet by it (OBJECT POSITION function 2), writes
// the two pictures into the data folder, starts the thread again and shows
// Next at the first focus reading.
#include <gtest/gtest.h>

#include <QTest>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>

#include "ControlRig.h"
#include "EmulatorStationTest.h"
#include "StepPagesRig.h"
#include "binding/ScanFwd.h"
#include "emulator/optical_model.h"

namespace {
namespace optics = qlnemu::optics;
namespace fs = std::filesystem;
using namespace lensguide;
using controltest::CPagesControle;

constexpr int kCameras = 3;
constexpr double kWidthInch = 36;
// The bar on the sheet (inch from its leading edge, which lies 2 inches
// before the scan's first line): lines 1130 to 1270 of the sheet scan at
// 600 dpi, on the search's 10-line steps, so its centre lies 2.0 inches in.
constexpr double kBarHeight = 140.0 / 600, kBarTop = 2.0 + 1130.0 / 600;

std::atomic<CPagesControle*> g_control{nullptr};

// A tenth of each pause; the page is left once it has shown Next.
void Pace(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms / 10, 0)));
    CPagesControle* c = g_control.load();
    if (c && c->m_btnNext.m_bVisible && c->m_ptrCameraAdjustment_Thread)
        c->m_Step = CAC_WIZARD_STEP_SCREEN_08;
}

class StepPagesEmulator : public qlntest::OpticsStationTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        controltest::App();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetPaceForTesting(&Pace);
        OpenOpticsStation("QLNEMU-LGS", "LGS000000001", "pages.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.optics.widthInch = kWidthInch;
                              s.optics.opticalDpi = 600;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.optics.sheet = optics::SheetKind::LinePattern;
                              if (GetParam())
                                  s.optics.linePattern.barsInch = {{kBarTop, kBarHeight}};
                          },
                          true);
        ASSERT_FALSE(HasFatalFailure());
        m_cs = std::make_unique<CContScan>(&m_s);
        m_data.m_pScanner = &m_s;
        m_data.m_pContScan = m_cs.get();
        m_worker = std::make_unique<CCameraAdjustment_Thread>();
        m_worker->m_ptrCACA = &m_data;
        m_worker->m_ptrContScan = m_cs.get();
        m_control = std::make_unique<CPagesControle>();
        m_control->m_ptrContScan = m_cs.get();
        m_control->m_ptrCameraAdjustment_Thread = m_worker.get();
        m_control->realThread = true;
    }
    void TearDown() override
    {
        g_control.store(nullptr);
        m_control.reset();  // stops the worker and joins its thread
        m_worker.reset();
        m_cs.reset();
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }

    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_promptScope{m_prompt};
    std::unique_ptr<CContScan> m_cs;
    CCameraAdjustmentData m_data;
    std::unique_ptr<CCameraAdjustment_Thread> m_worker;
    std::unique_ptr<CPagesControle> m_control;
};

TEST_P(StepPagesEmulator, TheFocusSheetIsPositionedByItsBarAndFocusIsMeasuredAfter)
{
    const int32_t before = m_emulator->GetStationState(0).position;
    const double lead = m_model->Sheet()->LeadInch();
    g_control.store(m_control.get());
    m_control->m_btnNext.m_bVisible = 0;
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_07;
    m_control->DoStep();
    const CCameraAdjustmentControle::CBarSearch& bar = m_control->m_LastBarSearch;
    const int dpi = m_s.GetResolution();
    ASSERT_EQ(dpi, 600);
    const int target = m_control->m_iLastSheetTarget;
    if (GetParam()) {
        // Where the bar lies in the sheet scan by the model (the scan starts
        // at the paper's position).
        const double barLine = (kBarTop - lead - before / 1200.0) * dpi;
        EXPECT_NEAR(bar.firstBarStart, barLine, 1);
        EXPECT_NEAR(bar.firstBarEnd, barLine + kBarHeight * dpi, 1);
        // The bar's centre 2.0 inches in, at 600 dpi: (2.0 + 1 + 45 mm) x
        // 1200, truncated.
        EXPECT_EQ((bar.firstBarStart + bar.firstBarEnd) / 2, 1200);
        EXPECT_EQ(target, static_cast<int>((2.0 + 1 + 1.7716535433070866) * 1200));
    } else {
        // No bar: the decision's fixed distance.
        EXPECT_EQ(bar.firstBarStart, 0);
        EXPECT_EQ(target, 6600);
    }
    EXPECT_EQ(m_emulator->GetStationState(0).position, target);
    bool moved = false;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        moved |= e.kind == qlnemu::LogKind::Command && e.opcode() == 0x31 && e.cdb[1] == 2 &&
                 ((e.cdb[2] << 16) | (e.cdb[3] << 8) | e.cdb[4]) == target;
    EXPECT_TRUE(moved);
    EXPECT_TRUE(fs::is_regular_file(CCameraAdjustment_Thread::DataFilePath("FocusSheetPart.tif")));
    EXPECT_TRUE(fs::is_regular_file(CCameraAdjustment_Thread::DataFilePath("Lensguide/_FocusSheetPart.tif")));
    // The thread started again, and the first focus reading showed Next.
    EXPECT_EQ(m_control->Count("StartMeasuringThread"), 1);
    EXPECT_TRUE(m_control->m_btnNext.m_bVisible);
}

INSTANTIATE_TEST_SUITE_P(Sheet, StepPagesEmulator, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "WithBar" : "WithoutBars"; });

// ------------------------------------------- the validation on the pattern

// Steps 11 and 12 on the camera adjustment pattern with the worker's
// thread: the pattern is seen, Next leads to the analysis, which decides by
// itself; a camera no light reaches is reported on the camera status page.
class ValidationEmulator : public qlntest::OpticsStationTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        controltest::App();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetPaceForTesting(&Yield);
        const double pitch = kWidthInch / kCameras;
        OpenOpticsStation("QLNEMU-LGV", "LGV000000001", "validation.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.optics.widthInch = kWidthInch;
                              s.optics.opticalDpi = 300;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = 1;
                              if (GetParam() >= 0)
                                  s.optics.darkCameras = {GetParam()};
                              for (int c = 0; c < kCameras; ++c) {
                                  s.optics.xOffsetInch.push_back(0.0);
                                  s.optics.fieldInch.push_back(
                                      {0.1 + (c == 0 ? 0.1 : 0.0), pitch + 0.1 - (c == kCameras - 1 ? 0.1 : 0.0)});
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
        m_control = std::make_unique<CPagesControle>();
        m_control->m_ptrContScan = m_cs.get();
        m_control->m_ptrCameraAdjustment_Thread = m_worker.get();
        m_control->realThread = true;
        s_control.store(m_control.get());
    }
    void TearDown() override
    {
        s_control.store(nullptr);
        m_control.reset();
        m_worker.reset();
        m_cs.reset();
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
    // The front ends as calibrated while every camera had its light.
    void SetLevels()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        optics::OpticsConfig lit = m_model->Config();
        lit.darkCameras.clear();
        const optics::COpticalModel paper(lit, optics::CSheet::Make(optics::SheetKind::LinePattern, m_model->WidthInch()));
        std::vector<uint8_t> block = state.frontEnd;
        for (int c = 0; c < m_cameras; ++c)
            for (int ch = 0; ch < 4; ++ch) {
                const optics::GainOffset g = paper.IdealGainOffset(state, c, ch, m_dpi, -12, 205);
                optics::COpticalModel::PutEntry(block, m_cameras, c, ch, g.offset, g.gain, g.offset, g.gain);
            }
        ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), block.data(), 1, 56, 0, static_cast<int>(block.size())), 0);
    }
    // A tenth of each pause; the stitch-wire page that follows the analysis
    // waits for the guide plate's removal, which this test leaves out: it
    // ends with the worker.
    static void Yield(int ms)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms / 10, 0)));
        if (CPagesControle* c = s_control.load(); c && c->m_Step == CAC_WIZARD_STEP_SCREEN_VALIDATE_03)
            c->m_ptrCameraAdjustment_Thread->m_bStop.store(true);
    }
    static inline std::atomic<CPagesControle*> s_control{nullptr};

    qln::op::ScriptedPrompt m_prompt;
    qln::op::ScopedOperatorPrompt m_promptScope{m_prompt};
    std::unique_ptr<CContScan> m_cs;
    CCameraAdjustmentData m_data;
    std::unique_ptr<CCameraAdjustment_Thread> m_worker;
    std::unique_ptr<CPagesControle> m_control;
};

TEST_P(ValidationEmulator, ThePatternIsSeenAndTheAnalysisSendsEveryCameraOn)
{
    const int dark = GetParam();
    // The optical adjustment pattern lies on the scanner: an
    // extended-thickness document.
    qlnemu::StationStatus status = m_emulator->GetStationStatus(0);
    status.extendedThickness = true;
    m_emulator->SetStationStatus(0, status);
    m_control->StartMeasuringThread(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_worker->m_iLinesReceived.load() > 0; }, 20000));
    m_control->m_btnNext.m_bVisible = 0;
    m_control->m_Step = CAC_WIZARD_STEP_SCREEN_VALIDATE_00;
    m_control->DoStep();
    // The pattern lies on the scanner: Next.
    ASSERT_TRUE(m_control->m_btnNext.m_bVisible);
    m_control->GoNext();
    // The analysis went on by itself; its next page ran from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->m_Step != CAC_WIZARD_STEP_SCREEN_VALIDATE_01; }, 30000));
    const int decided = m_control->m_Step;
    if (dark >= 0) {
        EXPECT_EQ(decided, CAC_WIZARD_STEP_SCREEN_VALIDATE_02);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_control->Count("Handler ShowCameraStatus") == 1; }, 10000));
        EXPECT_TRUE(m_control->HasText(std::string("Camera ") + static_cast<char>('A' + dark) + " has no signal."));
        EXPECT_EQ(m_control->m_CameraNextStep[dark], CAC_WIZARD_STEP_FATAL_ERROR);
        EXPECT_TRUE(m_control->m_btnExit.m_bVisible);
    } else {
        // Every camera sends: none is reported without a signal.
        for (int c = 0; c < kCameras; ++c)
            EXPECT_TRUE(m_worker->m_bCameraSignal[c].load()) << c;
        EXPECT_TRUE(decided == CAC_WIZARD_STEP_SCREEN_VALIDATE_02 || decided == CAC_WIZARD_STEP_SCREEN_VALIDATE_03)
            << decided;
    }
    m_worker->m_bStop.store(true);
    QCoreApplication::processEvents();
}

INSTANTIATE_TEST_SUITE_P(Cameras, ValidationEmulator, ::testing::Values(-1, 1),
                         [](const auto& info) { return info.param < 0 ? std::string("AllLit") : std::string("CameraBDark"); });

}  // namespace
