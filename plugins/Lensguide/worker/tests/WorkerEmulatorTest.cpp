// The worker on its own thread against an emulated CCD station that shows the
// camera adjustment pattern: a caller posts request 4 again and again while
// the test moves camera B between passes (inside the pause handshake, then a
// restart of the scan inside the thread); the
// answers follow the optical model's truth, and the embedded light profile
// control shows the line on the GUI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "EmulatorStationTest.h"
#include "WorkerRig.h"
#include "binding/ScanFwd.h"
#include "calport/CalportRecords.h"
#include "camera/CameraAdjustmentData.h"
#include "emulator/camera_sheets.h"
#include "environment/PathHelpers.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "scanner/ContScan.h"

namespace {
namespace optics = qlnemu::optics;
namespace fs = std::filesystem;
using namespace lensguide;

constexpr double kInset = 0.1;
constexpr int kDpi = 600;
constexpr int kCameras = 3;
constexpr double kWidthInch = 40;
constexpr int kPattern = 1;

void NoSleep(int) { std::this_thread::yield(); }

class WorkerEmulator : public qlntest::OpticsStationTest {
protected:
    void SetUp() override
    {
        workertest::App();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetPaceForTesting(&NoSleep);
        OpenOpticsStation("QLNEMU-LGW", "LGW000000001", "worker.log", "ccd",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.optics.widthInch = kWidthInch;
                              s.optics.opticalDpi = kDpi;
                              ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
                              s.scannerType = 1;
                              s.optics.sheet = optics::SheetKind::CameraAdjustPattern;
                              s.optics.cameraAdjust.pattern = kPattern;
                              const double pitch = kWidthInch / kCameras;
                              if (m_darkCamera >= 0)
                                  s.optics.darkCameras = {m_darkCamera};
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
        m_param.object = m_worker.get();
        m_param.running = 1;
    }
    void TearDown() override
    {
        if (m_worker)
            m_worker->m_bStop.store(true);
        if (m_thread.joinable())
            m_thread.join();
        m_worker.reset();
        m_cs.reset();
        SetPaceForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
    void SetLevels()
    {
        const optics::SensorState state = m_emulator->OpticalState(0);
        // The front ends as calibrated while every camera still had its
        // light: a camera that has lost it keeps the codes it had.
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
    // Posts request 4 and waits for camera B's answer (the worker answers
    // every camera at once).
    int Measure()
    {
        m_worker->SetRequest(4);
        for (;;) {
            const int answer = m_worker->m_iAnswer[1].load(std::memory_order_acquire);
            // The worker answers before it clears the request: a request
            // posted before it has cleared this one would be cleared with it.
            if (answer != 0) {
                while (m_worker->m_iRequest.load(std::memory_order_acquire) != 0 && ParamRunning())
                    std::this_thread::yield();
                return answer;
            }
            if (std::atomic_ref<int32_t>(m_param.running).load() == 0)
                return 0;
            QCoreApplication::processEvents();
            std::this_thread::yield();
        }
    }
    bool ParamRunning() { return std::atomic_ref<int32_t>(m_param.running).load() != 0; }

    int m_darkCamera = -1;  // a camera no light reaches
    std::unique_ptr<CContScan> m_cs;
    CCameraAdjustmentData m_data;
    std::unique_ptr<CCameraAdjustment_Thread> m_worker;
    ScannerThreadParameter m_param;
    std::thread m_thread;
};

TEST_F(WorkerEmulator, TheAnswersFollowTheCameraMovedBetweenPasses)
{
    m_worker->m_bUpdateLightProfile.store(true);
    m_thread = std::thread([this] { CCameraAdjustment_Thread::CameraAdjustmentThreadProc(&m_param); });
    for (double mm : {0.0, 0.3, 0.6}) {
        SCOPED_TRACE(mm);
        // Between two passes: the worker holds still while the camera moves.
        m_worker->m_bPauseRequest.store(true);
        while (!m_worker->m_bPaused.load() && ParamRunning())
            std::this_thread::yield();
        ASSERT_TRUE(ParamRunning());
        m_emulator->SetCameraOffsets(0, {0.0, mm / 25.4, 0.0});
        // The emulated camera moves with the next scan: the worker stops its
        // scan and sets it up again without leaving the thread.
        m_worker->m_bRestartScan.store(true);
        m_worker->m_bSetUpScan.store(true);
        m_worker->m_bPaused.store(false);
        // The first lines of the new scan may still miss a side (answer 8,
        // the substitute values); a handful of passes later the camera is
        // measured.
        int answer = 0;
        for (int i = 0; i < 20 && answer != KESTRO_ANSWER_MEASURED; ++i)
            answer = Measure();
        ASSERT_EQ(answer, KESTRO_ANSWER_MEASURED);
        answer = Measure();  // and stays so
        ASSERT_EQ(answer, KESTRO_ANSWER_MEASURED);
        // The readings are the pattern positions; a camera moved sideways
        // keeps their sum near 6 and moves them apart.
        const optics::CameraAdjustTruth t = optics::CameraAdjustTruthOf(*m_emulator->OpticalModel(0), 1, m_dpi, kPattern);
        EXPECT_NEAR(m_worker->m_dValue1[1].load(), t.patternPosition[0], 0.1);
        EXPECT_NEAR(m_worker->m_dValue2[1].load(), t.patternPosition[1], 0.1);
        EXPECT_NEAR(m_worker->m_dSwuDiff[1].load(), t.patternPosition[0] - t.patternPosition[1], 0.15);
        EXPECT_NEAR(t.patternPosition[0] + t.patternPosition[1], 6.0, 0.05);
        EXPECT_TRUE(m_worker->m_bSwuLimitOk[1].load());
        EXPECT_EQ(m_worker->m_bSwuBalanceOk[1].load(), mm == 0.0) << t.patternPosition[0] - t.patternPosition[1];
    }
    m_worker->m_bStop.store(true);
    m_thread.join();
    EXPECT_FALSE(ParamRunning());
    // The embedded control got the line on this (the GUI) thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_worker->LightProfileControl().Length(), m_cs->m_Pic.m_iWidth);
}

// While the thread scans in mode 2 the rough vertical decision asked from
// this thread is taken between two passes, on the end intensities of the
// last analysed line: a camera that sees the pattern's ends needs no rough
// adjustment, and the thread goes on scanning after each decision.
TEST_F(WorkerEmulator, TheRoughVerticalDecisionBetweenPassesReadsTheLastPass)
{
    m_thread = std::thread([this] { CCameraAdjustment_Thread::CameraAdjustmentThreadProc(&m_param); });
    int answer = 0;
    for (int i = 0; i < 20 && answer != KESTRO_ANSWER_MEASURED; ++i)
        answer = Measure();
    ASSERT_EQ(answer, KESTRO_ANSWER_MEASURED);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(m_worker->RoughVerticalDecisionBetweenPasses(1));
        EXPECT_FALSE(m_worker->m_bPaused.load());
        const int lines = m_worker->m_iLinesReceived.load();
        while (m_worker->m_iLinesReceived.load() == lines && ParamRunning())
            std::this_thread::yield();
    }
    m_worker->m_bStop.store(true);
    m_thread.join();
    // A thread that does not scan decides on what is there.
    EXPECT_FALSE(m_worker->PauseBetweenPasses());
}

// Camera B's scan-width screw is turned between passes: first 8 turns at
// once, then from 2 turns on in steps of 2 (a reading left over from the
// scan before a turn shows up as the previous step's value). Each turn
// lowers the magnification, so the inner edges move away from the visible
// edges and both readings grow; every reading follows the truth of the
// screw's setting, and the limit judgement is the one the truth's sum calls
// for (within 1 of 6 with the worker's own limits).
TEST_F(WorkerEmulator, TheScanWidthFollowsTheScrewTurnedBetweenPasses)
{
    m_worker->m_bUpdateLightProfile.store(true);
    m_thread = std::thread([this] { CCameraAdjustment_Thread::CameraAdjustmentThreadProc(&m_param); });
    double firstSum = 0, lastSum = 0, previousTruth = 0;
    bool first = true;
    const std::shared_ptr<const optics::COpticalModel> setUp = m_emulator->OpticalModel(0);
    for (double turns : {0.0, -8.0, -2.0, -4.0, -6.0, -8.0}) {
        SCOPED_TRACE(turns);
        m_worker->m_bPauseRequest.store(true);
        while (!m_worker->m_bPaused.load() && ParamRunning())
            std::this_thread::yield();
        ASSERT_TRUE(ParamRunning());
        ASSERT_TRUE(m_emulator->SetScanWidthScrew(0, 1, turns));
        m_worker->m_bRestartScan.store(true);
        m_worker->m_bSetUpScan.store(true);
        m_worker->m_bPaused.store(false);
        int answer = 0;
        for (int i = 0; i < 20 && answer != KESTRO_ANSWER_MEASURED; ++i)
            answer = Measure();
        ASSERT_EQ(answer, KESTRO_ANSWER_MEASURED);
        // The pass the pause held finishes on a line of the scan before the
        // screw turned and only then sets the scan up again: the answer after
        // it measures the new scan.
        ASSERT_EQ(Measure(), KESTRO_ANSWER_MEASURED);
        const std::array<double, 2> t = optics::ScanWidthTruthOf(*setUp, 1, m_dpi, kPattern, {turns, 0.0});
        const double L = m_worker->m_dValue1[1].load(), R = m_worker->m_dValue2[1].load();
        EXPECT_NEAR(L, t[0], 0.1);
        EXPECT_NEAR(R, t[1], 0.1);
        const double truthSum = t[0] + t[1];
        if (!first)
            EXPECT_NE(truthSum, previousTruth);  // the screw really turned
        previousTruth = truthSum;
        EXPECT_EQ(m_worker->m_bSwuLimitOk[1].load(), 5.0 < truthSum && truthSum < 7.0) << truthSum;
        EXPECT_EQ(m_worker->m_bSwuBalanceOk[1].load(), std::abs(t[0] - t[1]) < 0.5) << t[0] - t[1];
        // Cameras A and C were not touched: they read 3 a side.
        EXPECT_NEAR(m_worker->m_dValue1[0].load(), 3.0, 0.1);
        EXPECT_NEAR(m_worker->m_dValue2[2].load(), 3.0, 0.1);
        (first ? firstSum : lastSum) = L + R;
        first = false;
    }
    // Eight turns back from the set-up place: the scan width narrower by
    // what the truth says.
    const std::array<double, 2> eight = optics::ScanWidthTruthOf(*setUp, 1, m_dpi, kPattern, {-8.0, 0.0});
    EXPECT_NEAR(firstSum, 6.0, 0.15);
    EXPECT_NEAR(lastSum - firstSum, eight[0] + eight[1] - 6.0, 0.2);
    EXPECT_LT(lastSum, 5.0);
    m_worker->m_bStop.store(true);
    m_thread.join();
    EXPECT_FALSE(ParamRunning());
    QCoreApplication::processEvents();
    EXPECT_EQ(m_worker->LightProfileControl().Length(), m_cs->m_Pic.m_iWidth);
}

}  // namespace

namespace {

class DarkCameraEmulator : public WorkerEmulator {
protected:
    void SetUp() override
    {
        m_darkCamera = 1;
        WorkerEmulator::SetUp();
    }
};

TEST_F(DarkCameraEmulator, TheSignalCheckFindsTheCameraWithoutLight)
{
    ASSERT_TRUE(m_emulator->OpticalModel(0)->CameraDark(1));
    // The thread does not run: the caller scans a line and executes the
    // request itself.
    m_cs->m_eColor = QLN_COLOR_GREEN;
    ASSERT_EQ(m_cs->SetScanWindow(3), 0) << m_cs->m_szError;
    ASSERT_EQ(m_cs->ReadNext(), 0);
    m_cs->PrepareBuffers();
    m_worker->SetRequest(16);
    m_worker->ExecuteRequest();
    for (int c = 0; c < kCameras; ++c) {
        EXPECT_EQ(m_worker->m_iAnswer[c].load(), KESTRO_ANSWER_SIGNAL_CHECKED) << c;
        EXPECT_EQ(m_worker->m_bCameraSignal[c].load(), c != 1) << c;
    }
    EXPECT_TRUE(m_worker->m_bSignalChecked.load());
}

// The technician at the scan-width page: camera B starts misadjusted (a
// scan width of 5.2 units, its centering 0.8 off) and its scan-width screw
// is turned a turn at a time while the worker scans on, until the limit
// judgement (the pages' 6 +- 0.25) turns true; then the centering is moved
// in steps of 0.2 until the balance judgement does. Every answer follows the
// truth of the screw's and centering's setting, and the camera ends within
// the pages' limits.
TEST_F(WorkerEmulator, CameraBsScrewIsTurnedUntilItsScanWidthIsWithinThePagesLimits)
{
    const std::shared_ptr<const optics::COpticalModel> setUp = m_emulator->OpticalModel(0);
    optics::ScanWidthSetting at = optics::ScanWidthSettingFor(*setUp, 1, m_dpi, kPattern, 5.2, 0.8);
    ASSERT_TRUE(m_emulator->SetScanWidthScrew(0, 1, at.screwTurns));
    ASSERT_TRUE(m_emulator->SetCentering(0, 1, at.centering));
    m_worker->m_dVariation_SWU_Abs.store(0.25);
    m_thread = std::thread([this] { CCameraAdjustment_Thread::CameraAdjustmentThreadProc(&m_param); });
    // A turn reaches the running scan at its next line: a few passes later
    // the readings are those of the new setting.
    auto settle = [&] {
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(Measure(), KESTRO_ANSWER_MEASURED);
    };
    auto follows = [&](const std::string& what) {
        SCOPED_TRACE(what);
        const std::array<double, 2> t = optics::ScanWidthTruthOf(*setUp, 1, m_dpi, kPattern, at);
        EXPECT_NEAR(m_worker->m_dValue1[1].load(), t[0], 0.1);
        EXPECT_NEAR(m_worker->m_dValue2[1].load(), t[1], 0.1);
        EXPECT_NEAR(m_worker->m_dSwuDiff[1].load(), t[0] - t[1], 0.15);
        return t;
    };
    settle();
    std::array<double, 2> t = follows("misadjusted");
    EXPECT_NEAR(t[0] + t[1], 5.2, 1e-6);
    EXPECT_FALSE(m_worker->m_bSwuLimitOk[1].load());
    EXPECT_FALSE(m_worker->m_bSwuBalanceOk[1].load());
    int turns = 0;
    while (!m_worker->m_bSwuLimitOk[1].load() && turns < 12) {
        at.screwTurns += 1;
        ++turns;
        ASSERT_TRUE(m_emulator->SetScanWidthScrew(0, 1, at.screwTurns));
        settle();
        t = follows("turn " + std::to_string(turns));
        const double sum = t[0] + t[1];
        // Clearly inside or outside the limits, the judgement is the truth's.
        if (std::abs(sum - 6) < 0.15)
            EXPECT_TRUE(m_worker->m_bSwuLimitOk[1].load()) << sum;
        if (std::abs(sum - 6) > 0.35)
            EXPECT_FALSE(m_worker->m_bSwuLimitOk[1].load()) << sum;
    }
    ASSERT_TRUE(m_worker->m_bSwuLimitOk[1].load()) << turns << " turns";
    EXPECT_GE(turns, 2);
    EXPECT_NEAR(t[0] + t[1], 6.0, 0.35);
    const double L = m_worker->m_dValue1[1].load(), R = m_worker->m_dValue2[1].load();
    EXPECT_GT(L + R, 5.75);
    EXPECT_LT(L + R, 6.25);
    int moves = 0;
    while (!m_worker->m_bSwuBalanceOk[1].load() && moves < 10) {
        at.centering -= 0.2;
        ++moves;
        ASSERT_TRUE(m_emulator->SetCentering(0, 1, at.centering));
        settle();
        t = follows("centering " + std::to_string(moves));
    }
    EXPECT_TRUE(m_worker->m_bSwuBalanceOk[1].load());
    EXPECT_LT(std::abs(t[0] - t[1]), 0.6);
    // The centering leaves the scan width where the screw put it.
    EXPECT_TRUE(m_worker->m_bSwuLimitOk[1].load());
    m_worker->m_bStop.store(true);
    m_thread.join();
}

}  // namespace
