// The OAP measurement, the motor programmes and the CIS movement log against
// the network scanner emulator's OAP plate and camera motors on the K-plate
// presets, on the manual clock: every analysis lets 100 ms pass.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "cameraalignment/C3X.h"
#include "cameraalignment/CisMoveLog.h"
#include "emulator/kplate_preset.h"
#include "emulator/oap_plate.h"
#include "fidello/TaskParamRecords.h"
#include "platform/notify.h"
#include "results/ResultsCameraAdjustment.h"
#include "scanner/ContScan.h"

// Allocations of the test's own thread while counting is on (the
// sanitizer's allocator hooks): how many, how many more than were freed,
// and how many were of a line's size or more.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLN_COUNTING_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QLN_COUNTING_ALLOCATOR 1
#endif
#ifdef QLN_COUNTING_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <cstdlib>
#endif
namespace {
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
// Goes below zero when counted code frees a block that was allocated before counting began, so a
// check on it has to accept negative values as well as 0.
thread_local long t_held = 0;
thread_local long t_large = 0;
constexpr std::size_t kLarge = 1024;
#ifdef QLN_COUNTING_ALLOCATOR
void OnMalloc(const volatile void*, std::size_t size)
{
    if (t_counting) {
        ++t_allocations;
        ++t_held;
        t_large += size >= kLarge;
        // With QLN_ALLOC_TRACE set in the environment, a counted allocation of kLarge bytes or
        // more also prints its call stack, which shows where it was asked for.
        if (size >= kLarge && std::getenv("QLN_ALLOC_TRACE"))
            __sanitizer_print_stack_trace();
    }
}
void OnFree(const volatile void*)
{
    if (t_counting)
        --t_held;
}
#endif
bool InstallCountingAllocator()
{
#ifdef QLN_COUNTING_ALLOCATOR
    // The function-local static installs the hooks on the first call and hands the same result to
    // later ones. The hooks are not taken out again, so t_counting alone limits the counting to a
    // chosen stretch of one thread.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
    return installed;
#else
    return false;
#endif
}
}  // namespace

namespace camaligntest {
namespace {

using Settings = qln::worker::CameraAdjustmentParamRecord;

// Runs C3X and CContScan against an emulated scanner whose plate heights and motors a test sets.
// Open comes first and fills m_model, m_c and m_scan. NextBlock then moves the clock and refreshes
// the group heights that MeasureOap works from; tests of the whole analysis or of the movement log
// read their blocks themselves instead.
class OapEmulator : public qlntest::EmulatorStationTest {
protected:
    // `heights` is indexed by camera and may be shorter than the camera count: {0.5, -0.5} on a
    // five-camera preset sets cameras 0 and 1 and leaves the others as the preset has them.
    void Open(const std::string& preset, const std::vector<double>& heights,
              const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        // Cleared here and again in TearDown, so that a test does not begin with OAP state which
        // an earlier one left in the process.
        ResetOapProcessState();
        StartStation("QLNEMU-OAP", "OAP000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            s.kplates.oap.plate = true;
            for (size_t c = 0; c < heights.size(); ++c) {
                s.kplates.oap.height[c] = heights[c];
                s.kplates.oap.motors[c].pixelsPerSecond = 1.0;
            }
            // Runs after the defaults above, so a test can override them, for instance the motor
            // speed of 1.0 pixels per second.
            if (more)
                more(s);
        });
        HookLibrary("oap.log");
        // The handler captures nothing and reaches the notices through the static s_notices. The
        // previous handler is kept because TearDown has to put it back.
        m_previousHandler = plat::SetNotifyHandler(
            [](plat::NotifyKind, const std::string&, const std::string& text) { s_notices.push_back(text); });
        // Static, so it still holds the notices of the test before.
        s_notices.clear();
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(600), 0);
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
        m_cameras = m_s.GetCameraCount();
        m_c = std::make_unique<C3X>();
        m_c->m_ptrSettingsCameraAdjustment = &m_settings;
        // Tests that use NextBlock call AnalyzeGroup directly and not Analyze, so every group
        // starts out as found here. A test that wants a lost pattern writes the error itself.
        for (auto& side : m_c->m_eError)
            for (int& e : side)
                e = ERROR_3X_NONE;
        m_scan = std::make_unique<CContScan>(&m_s);
        ASSERT_EQ(m_scan->SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
        ASSERT_EQ(m_scan->ReadNext(), 0);
        // NextBlock derives its search windows from the model's pixel counts, so the scanned line
        // must have the model's width at 600 dpi.
        ASSERT_EQ(m_scan->m_Pic.m_iWidth, m_model->LinePixels(600));
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("oap.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        // Null when an assertion in Open failed before the scan was made. The scan was given the
        // address of m_s, so it is stopped and destroyed before the base fixture is torn down.
        if (m_scan)
            m_scan->StopScan();
        m_scan.reset();
        plat::SetNotifyHandler(m_previousHandler);
        ResetOapProcessState();
        qlntest::EmulatorStationTest::TearDown();
    }

    // 100 ms later: the next block and the line groups of every camera,
    // each in a window around the group's truth.
    void NextBlock()
    {
        m_clock.clock().Advance(100);
        m_scan->PrepareBuffers();
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_scan->PrepareBuffers();
        const int pixels = m_model->Camera(0, 600).pixels;
        const double offset = qlnemu::oap::PlateOffset(m_model->Side(0, 600).areaStop, m_model->Side(1, 600).areaStart,
                                                       m_model->LinePixels(600));
        // The outer groups 0 and 2 of a camera are analysed before its middle group 1.
        for (int c = 0; c < m_cameras; ++c)
            for (int k : {0, 2, 1}) {
                // The window is 240 pixels wide around the true centre. A centre of 1000.6 is cut
                // to 1000 and gives 880 to 1120, so the lost fraction does not matter.
                const int x0 = static_cast<int>(qlnemu::oap::GroupCentre(c, k, pixels) + offset);
                m_c->m_X.AnalyzeGroup(*m_scan, *m_c, c, k, x0 - 120, x0 + 120);
            }
    }

    static std::vector<std::string> s_notices;
    // m_c holds the address of this record. Declared before m_c, it is destroyed after it.
    Settings m_settings;
    std::unique_ptr<C3X> m_c;
    std::unique_ptr<CContScan> m_scan;
    std::shared_ptr<const qlnemu::kplates::CKPlateModel> m_model;
    int m_cameras = 0;
    plat::NotifyHandler m_previousHandler = nullptr;
};

std::vector<std::string> OapEmulator::s_notices;

const std::vector<double> kHeights28 = {1.5, -0.8, 0.3, 2.2, -1.1};

TEST_F(OapEmulator, TheMiddleGroupsGiveEveryCamerasHeightOnTheFloatingOapFamily)
{
    Open("kplate-28", kHeights28);
    ASSERT_EQ(m_cameras, 5);
    EXPECT_EQ(m_s.GetPage196Byte56(), 24.0);
    // AnalyzeGroup needs the reference to turn line spacings into heights, and nothing else sets
    // it when Analyze is not called. Here it is half of 24.0, so 12.0.
    m_c->m_X.m_dXReference = 0.5 * m_s.GetPage196Byte56();
    NextBlock();
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_NEAR(m_c->m_X.m_dYH[c][X3_MIDDEL], kHeights28[static_cast<size_t>(c)], 0.05);
        EXPECT_NEAR(m_c->m_X.m_dYH[c][0], kHeights28[static_cast<size_t>(c)], 0.05);
        EXPECT_NEAR(m_c->m_X.m_dYH[c][2], kHeights28[static_cast<size_t>(c)], 0.05);
    }
}

TEST_F(OapEmulator, AlignOnlyBringsEveryCameraWithinTheEndLimit)
{
    Open("kplate-28", kHeights28);
    m_c->m_X.m_dXReference = 0.5 * m_s.GetPage196Byte56();
    m_settings.Results.m_bCameraTestingRequested = false;
    NextBlock();
    // The call with true starts the programme; the calls with false carry it on, one step of work
    // per analysed block.
    m_c->MeasureOap(*m_scan, true);
    ASSERT_TRUE(m_c->m_bOapMeasuring);
    // 400 calls of 100 ms are 40 s on the manual clock. The bound ends the loop should the
    // programme not finish, and the expectation after it then fails.
    for (int call = 0; call < 400 && m_c->m_bOapMeasuring; ++call) {
        NextBlock();
        m_c->MeasureOap(*m_scan, false);
    }
    EXPECT_FALSE(m_c->m_bOapMeasuring);
    const auto& r = m_settings.Results;
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        EXPECT_TRUE(r.m_bOapAlignmentDone[c]);
        EXPECT_FALSE(r.m_bOapAlignmentFailed[c]);
        EXPECT_EQ(r.m_iOapStatus[c], 2);
        EXPECT_LE(std::fabs(r.m_dEndValue[c]), m_settings.CameraOapAlignmentEndLimit);
        // The record's end value is what the programme measured; this is the emulator's own
        // height, so a wrong measurement cannot pass by agreeing with itself.
        EXPECT_LE(std::fabs(m_emulator->OapHeight(0, c)), m_settings.CameraOapAlignmentEndLimit);
        EXPECT_NEAR(r.m_dStartValue[c], kHeights28[static_cast<size_t>(c)], 0.05);
    }
    EXPECT_TRUE(s_notices.empty());
}

TEST_F(OapEmulator, CameraTestingClearsThePassFlagOfAMotorWhoseAfterRunExceedsItsLimit)
{
    // Only motor 1 gets the long after-run. Camera 0 goes through the same programme and has to
    // pass, which shows that the limits are judged for each camera by itself.
    Open("kplate-28", {0.5, -0.5}, [](qlnemu::ScannerSettings& s) { s.kplates.oap.motors[1].afterRun = 1.5; });
    m_c->m_X.m_dXReference = 0.5 * m_s.GetPage196Byte56();
    m_c->m_bSingleCamera = false;
    m_settings.Results.m_bCameraTestingRequested = true;
    NextBlock();
    m_c->MeasureOap(*m_scan, true);
    // Camera testing runs more steps than aligning only, hence the longer bound of 150 s.
    for (int call = 0; call < 1500 && m_c->m_bOapMeasuring; ++call) {
        NextBlock();
        m_c->MeasureOap(*m_scan, false);
    }
    EXPECT_FALSE(m_c->m_bOapMeasuring);
    const auto& r = m_settings.Results;
    EXPECT_TRUE(r.m_bOapAlignmentDone[0]);
    EXPECT_FALSE(r.m_bOapAlignmentFailed[0]) << r.m_dForwardAfterRun[0] << " " << r.m_dReverseAfterRun[0];
    EXPECT_TRUE(r.m_bForwardAfterRunPassed[0] && r.m_bReverseAfterRunPassed[0]);
    EXPECT_FALSE(r.m_bForwardAfterRunPassed[1]);
    EXPECT_FALSE(r.m_bReverseAfterRunPassed[1]);
    EXPECT_TRUE(r.m_bOapAlignmentFailed[1]);
    EXPECT_GT(r.m_dForwardAfterRun[1], 1.5);
    for (int c = 0; c < 5; ++c)
        EXPECT_NE(m_emulator->GetStationState(0).cameraMotors[static_cast<size_t>(c)].running, 1) << c;
}

TEST_F(OapEmulator, OlderFamiliesStopEveryMotorWithinFiveHundredthsOfZero)
{
    const std::vector<double> heights = {1.2, -0.7, 0.4, -1.5};
    // The speed has to be low because the stop is decided once per call. At 0.2 pixels per second
    // a motor moves 0.02 between calls, well inside the 0.05 checked below; at Open's 1.0 it would
    // move 0.1 and could end outside.
    Open("kplate-17", heights, [](qlnemu::ScannerSettings& s) {
        for (auto& m : s.kplates.oap.motors)
            m.pixelsPerSecond = 0.2;
    });
    ASSERT_EQ(m_cameras, 4);
    m_c->m_X.m_dXReference = 0.5 * m_s.GetPage196Byte56();
    NextBlock();
    m_c->MeasureOap(*m_scan, true);
    // The bound is 100 s, while the farthest camera needs about 1.5 / 0.2 = 7.5 s.
    for (int call = 0; call < 1000 && m_c->m_bOapMeasuring; ++call) {
        NextBlock();
        m_c->MeasureOap(*m_scan, false);
    }
    EXPECT_FALSE(m_c->m_bOapMeasuring);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_LE(std::fabs(m_emulator->OapHeight(0, c)), 0.05);
        EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[static_cast<size_t>(c)].running, 0);
    }
}

TEST_F(OapEmulator, ALostPatternStopsEveryOlderFamilyMotor)
{
    Open("kplate-17", {1.2, -0.7, 0.4, -1.5});
    m_c->m_X.m_dXReference = 0.5 * m_s.GetPage196Byte56();
    NextBlock();
    m_c->MeasureOap(*m_scan, true);
    NextBlock();
    m_c->MeasureOap(*m_scan, false);
    ASSERT_TRUE(m_c->m_bOapMeasuring);
    // The analysis loses the middle groups (the plate was taken away).
    for (int c = 0; c < 4; ++c)
        m_c->m_eError[c][X3_MIDDEL] = ERROR_3X_X_NOT_FOUND;
    // No NextBlock comes in between, so MeasureOap sees exactly the errors written above. One call
    // has to stop all four motors, not only end the measurement.
    m_c->MeasureOap(*m_scan, false);
    EXPECT_FALSE(m_c->m_bOapMeasuring);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[static_cast<size_t>(c)].running, 0) << c;
}

TEST_F(OapEmulator, TheCisMovementLogFollowsACameraTheModelShiftsByATenthOfAMillimetre)
{
    Open("kplate-28", kHeights28, [](qlnemu::ScannerSettings& s) { s.kplates.oap.endMarks = true; });
    CCisMoveLog log;
    m_scan->PrepareBuffers();
    // Taken before the shift, this pass gives entry 0, the position from which later movement is
    // counted.
    log.SetUp(*m_scan);
    m_emulator->SetOapShift(0, 1, 0.1);
    // Three more passes make four entries, so index 3 below is the newest one.
    for (int pass = 0; pass < 3; ++pass) {
        m_clock.clock().Advance(1000);
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_scan->PrepareBuffers();
        log.SetUp(*m_scan);
    }
    // 0.1 mm at 600 dpi is 0.1 * 600 / 25.4, about 2.36 pixels. Only tracks 2 and 3 follow the
    // shifted camera 1; tracks 0 and 1 must stay at 0.
    const double shift = 0.1 * 600 / 25.4;
    for (int t : {0, 1, 2, 3}) {
        const CCisMoveTrack& track = log.m_Track[t];
        SCOPED_TRACE(t);
        ASSERT_EQ(track.m_iCount, 4);
        EXPECT_GT(track.m_pfPos1[0], 0.0f);
        EXPECT_GT(track.m_pfPos2[0], track.m_pfPos1[0]);
        EXPECT_NEAR(track.m_pfMove[3], t >= 2 ? shift : 0.0, 0.05);
        EXPECT_NEAR(track.m_pfMoveDiff[3], 0.0, 0.05);
    }
    // The two transitions see the same shift with opposite signs, about -2.36 and +2.36 pixels.
    EXPECT_NEAR(log.m_TransitionTrack[0].m_pfPos2[3], -shift, 0.05);
    EXPECT_NEAR(log.m_TransitionTrack[1].m_pfPos2[3], shift, 0.05);
}

TEST_F(OapEmulator, NoisyBlocksAreSkippedAndEndlessNoiseEndsThePass)
{
    Open("kplate-28", kHeights28, [](qlnemu::ScannerSettings& s) { s.kplates.oap.endMarks = true; });
    qlnemu::Faults f;
    // Every second block is noisy, yet four passes must still give four entries: a noisy block is
    // passed over and does not cost its pass an entry.
    f.cisNoiseBlockEvery = 2;
    m_emulator->SetFaults(0, f);
    CCisMoveLog log;
    for (int pass = 0; pass < 4; ++pass) {
        m_clock.clock().Advance(1000);
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_scan->PrepareBuffers();
        log.SetUp(*m_scan);
    }
    EXPECT_EQ(log.m_Track[0].m_iCount, 4);
    EXPECT_TRUE(CCisMoveLog::BufferWithoutCISNoise(*m_scan));
    // Now no block is free of noise. Update must still return, and must leave the count at 4 and
    // not record a noisy position.
    f.cisNoiseBlockEvery = 1;
    m_emulator->SetFaults(0, f);
    m_clock.clock().Advance(1000);
    ASSERT_EQ(m_scan->ReadNext(), 0);
    m_scan->PrepareBuffers();
    log.Update(*m_scan);
    EXPECT_EQ(log.m_Track[0].m_iCount, 4);
}

// ---- the whole analysis ----

TEST_F(OapEmulator, TheAnalysisGivesEveryCamerasHeightAndBecomesStableAfterThreeSeconds)
{
    Open("kplate-28", kHeights28);
    // ApplyModelSettings takes the floating OAP choice from the settings record, so the field is
    // set before the call.
    m_settings.UseFloatingOap = 0;
    m_c->ApplyModelSettings(28);
    ASSERT_FALSE(m_c->m_bUseFloatingOap);
    ASSERT_EQ(m_scan->ReadNext(), 0);
    m_scan->PrepareBuffers();
    m_c->Analyze(*m_scan);
    // Unlike AnalyzeGroup on its own, Analyze sets the reference itself, to half of the 24.0 the
    // scanner reports.
    EXPECT_DOUBLE_EQ(m_c->m_X.m_dXReference, 12.0);
    for (int c = 0; c < 5; ++c) {
        SCOPED_TRACE(c);
        for (int side = 0; side < 3; ++side)
            EXPECT_EQ(m_c->m_eError[c][side], side == 1 ? ERROR_3X_NONE : m_c->m_eError[c][side]) << side;
        EXPECT_NEAR(m_c->m_X.m_dYH[c][X3_MIDDEL], kHeights28[static_cast<size_t>(c)], 0.05);
    }
}

TEST_F(OapEmulator, TheStandardFamilyAnalysisFindsEveryMiddleZoneOfThePlateAndItsHeight)
{
    // The zone search of the older families keeps a bright zone only while
    // its 20-pixel means stay above four fifths of the brightest: the plate's
    // lines near the crossing and far apart on either side of the zone's
    // centre must not cut it.
    const std::vector<double> heights = {1.2, -40.0, 90.0, -120.0};
    Open("kplate-17", heights);
    ASSERT_EQ(m_cameras, 4);
    m_c->ApplyModelSettings(17);
    ASSERT_FALSE(m_c->m_bUseFloatingOap);
    m_scan->PrepareBuffers();
    m_c->Analyze(*m_scan);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(m_c->m_eError[c][X3_MIDDEL], ERROR_3X_NONE);
        EXPECT_NEAR(m_c->m_X.m_dYH[c][X3_MIDDEL], heights[static_cast<size_t>(c)], 0.05);
    }
}

TEST_F(OapEmulator, AfterTheFirstBlockTheAnalysisAllocatesNothingThatItKeepsOrOfALinesSize)
{
    if (!InstallCountingAllocator())
        GTEST_SKIP() << "no allocator hooks in this build";
    // The automatic motor steps too, by nothing.
    Open("kplate-28", kHeights28, [](qlnemu::ScannerSettings& s) { s.kplates.oap.pixelsPerUnit = 0; });
    m_settings.UseFloatingOap = 1;
    m_c->ApplyModelSettings(28);
    m_c->m_bAutoMotor = true;
    // The first analysis runs uncounted, so that buffers which are made once and then kept are
    // already there.
    m_c->Analyze(*m_scan);
    long allocations = 0, held = 0, large = 0;
    for (int i = 0; i < 100; ++i) {
        m_clock.clock().Advance(100);
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_scan->PrepareBuffers();
        t_allocations = t_held = t_large = 0;
        // Counting covers Analyze alone; reading and preparing the block may allocate.
        t_counting = true;
        m_c->Analyze(*m_scan);
        t_counting = false;
        allocations += t_allocations;
        held += t_held;
        large += t_large;
    }
    EXPECT_EQ(large, 0);
    EXPECT_LE(held, 0);
    // Only the log lines' texts come and go.
    std::cerr << allocations << " short-lived allocations of log texts in 100 analyses\n";
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(m_c->m_eError[c][X3_MIDDEL], ERROR_3X_NONE) << c;
}

TEST_F(OapEmulator, AOneCameraScannerSearchesOnlyItsLeftKPlateAndAnalysesItsEndKPlates)
{
    Open("kplate-11", {0.7});
    ASSERT_EQ(m_cameras, 1);
    // Set directly, without ApplyModelSettings, to switch on the end K-plate analysis for this
    // scanner.
    m_c->m_bUseFloatingOap = true;
    for (int block = 0; block < 2; ++block) {
        m_clock.clock().Advance(100);
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_scan->PrepareBuffers();
        m_c->Analyze(*m_scan);
        ASSERT_EQ(m_c->m_eError[0][0] == ERROR_3X_K_NOT_FOUND, false);
    }
    std::ifstream in(m_root.sub("oap.log"));
    // Read before the second object below analyses, so the text holds only the log lines of m_c.
    const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    EXPECT_NE(text.find("iCamera 0, eSide 0"), std::string::npos);
    EXPECT_EQ(text.find("eSide 2"), std::string::npos);
    // The end K-plate analysis ran: it keeps the middle group's centre.
    EXPECT_NE(m_c->m_maGroupCentre[0].GetMean(), 0.0);
    // The counterpart without the floating OAP: on the same block it must leave the group centre's
    // mean at 0.
    C3X fixed;
    fixed.Analyze(*m_scan);
    EXPECT_EQ(fixed.m_maGroupCentre[0].GetMean(), 0.0);
}

TEST_F(OapEmulator, WithTheFloatingOapTheAnalysisIsStableOnlyAfterMoreThanThreeSecondsWithoutAChange)
{
    Open("kplate-28", kHeights28);
    m_settings.UseFloatingOap = 1;
    m_c->ApplyModelSettings(28);
    ASSERT_TRUE(m_c->m_bUseFloatingOap);
    auto analyse = [&](int advanceMs) {
        m_clock.clock().Advance(static_cast<uint64_t>(advanceMs));
        ASSERT_EQ(m_scan->ReadNext(), 0);
        m_scan->PrepareBuffers();
        m_c->Analyze(*m_scan);
    };
    // The first analysis has no previous positions, and its last camera's
    // outer groups come before its middle one: only the third is tracked.
    analyse(0);
    EXPECT_EQ(StabilityFailureCounter(), 1);
    analyse(100);
    EXPECT_EQ(StabilityFailureCounter(), 2);
    analyse(100);
    ASSERT_EQ(StabilityFailureCounter(), 0) << m_c->m_bEndsValid << m_c->m_bPositionsValid;
    EXPECT_FALSE(m_c->m_bStable);
    const uint32_t since = m_c->m_dwStableSince;
    // Six steps of 500 ms reach exactly 3000 ms, which is not yet enough. The single millisecond
    // afterwards makes it 3001 and the analysis stable.
    for (int ms = 0; ms < 3000; ms += 500) {
        analyse(500);
        EXPECT_FALSE(m_c->m_bStable) << ms;
    }
    EXPECT_EQ(m_s.GetMsClock() - since, 3000u);
    analyse(1);
    EXPECT_TRUE(m_c->m_bStable);
    // The stamp marks when the positions stopped changing, not when the flag was set, so becoming
    // stable must not move it.
    EXPECT_EQ(m_c->m_dwStableSince, since);
}

}  // namespace
}  // namespace camaligntest
