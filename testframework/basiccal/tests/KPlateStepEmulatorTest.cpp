// The calibration's K-plate step against the emulator's K-plate stations:
// the full detection at the highest calibrated resolution, the reuse of its
// result at the others, the black level block and the faults of the step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "cameraalignment/C3X.h"
#include "emulator/kplate_preset.h"
#include "fidello/TaskParamRecords.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

namespace fs = std::filesystem;
using qlnemu::kplates::CKPlateModel;

// Reads two bytes with the high one first: 0x02 0x00 gives 512. There is no bounds check, so
// callers assert the size beforehand.
int BE16At(const std::vector<uint8_t>& b, size_t at) { return b[at] << 8 | b[at + 1]; }

// Runs the K-plate step against an emulated station and compares what it writes to the scanner,
// keeps for later modes and logs with the station's own K-plate model. Open and TearDown both
// clear the global state the step leaves behind, so the tests do not depend on their order.
class KPlateStepEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, int dpi, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        StartStation("QLNEMU-KPS", "KPS000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            s.kplates.settleBlocks = 3;
            s.blackLevelValues = true;
            // Runs last, so a test can override the preset and the two settings above.
            if (more)
                more(s);
        });
        HookLibrary("kplatestep.log");
        // The notify handler is exchanged for one that does nothing, so a message raised by a
        // fault does not get in the way of the test. The old one is kept and put back in TearDown.
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
        // The calibration sheet is in the scanner.
        m_emulator->SetSheetInserted(0, true);
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
        // Failed cameras, the cancel request, the cut cache and the kept K-plate result live
        // outside the calibration object, so a value left by an earlier test would change this
        // one.
        CCamera::ResetGlobalCameraFailed();
        CCancel::Reset();
        ResetCutCache();
        ResetKeptKPlateResult();
        // The model's black levels lie between 6 and 14.
        m_settings.AnalogCalibrationBlackTarget = 10;
        // Target 10 with a limit of 4 accepts 6 to 14, just the range of the model's levels. The
        // limits are set for every mode, in colour and in grey.
        for (auto& mode : m_settings.AnalogCalibrationBlackDoneLimit)
            mode[0] = mode[1] = 4;
        m_folder = m_root.sub("out") + "/";
        fs::create_directories(m_folder);
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("kplatestep.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            // Prints the last 20000 characters at most: of 25000 the first 5000 are skipped, and a
            // shorter log is printed whole.
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        plat::SetNotifyHandler(m_previousHandler);
        CCamera::ResetGlobalCameraFailed();
        CCancel::Reset();
        ResetCutCache();
        ResetKeptKPlateResult();
        qlntest::EmulatorStationTest::TearDown();
    }

    // Each call gives a new object, as a new run of the step would have. It points at the
    // fixture's settings, so a test can still change m_settings up to the call of the step.
    std::unique_ptr<CPCAidedBasicCalibration> Calibration()
    {
        auto cal = std::make_unique<CPCAidedBasicCalibration>(&m_s, 0);
        cal->m_ptrSettings = &m_settings;
        EXPECT_TRUE(cal->SetOutputFolder(m_folder));
        return cal;
    }

    // Reads back what the step stored in the scanner, so the checks do not rely on the step's own
    // variables.
    std::vector<uint8_t> Item(int item) const { return m_emulator->ItemContents(0, item); }

    // The left and right K-plate ranges as written (line positions).
    void WrittenRanges(int dpi, int& leftStart, int& leftStop, int& rightStart, int& rightStop)
    {
        // Both items hold a start at byte 2 and a length at byte 4. The stop is inclusive: start
        // 100 with length 50 ends at 149.
        const auto l2 = Item(2), r4 = Item(4);
        ASSERT_EQ(l2.size(), 6u);
        ASSERT_EQ(r4.size(), 6u);
        const int n = m_model->Config().cameras;
        int off = 0;
        // The right range counts from the first pixel of the last camera, so the widths of the
        // cameras before it are added to get a position on the whole line.
        for (int c = 0; c + 1 < n; ++c)
            off += m_model->Camera(c, dpi).pixels;
        leftStart = BE16At(l2, 2);
        leftStop = leftStart + BE16At(l2, 4) - 1;
        rightStart = BE16At(r4, 2) + off;
        rightStop = rightStart + BE16At(r4, 4) - 1;
    }

    std::shared_ptr<const CKPlateModel> m_model;
    qln::worker::CalibrateBasicParameters m_settings;
    std::string m_folder;
    plat::NotifyHandler m_previousHandler = nullptr;
};

uint32_t BE32At(const std::vector<uint8_t>& b, size_t at)
{
    // The bytes are widened to unsigned before the shift; as plain int, a first byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
           static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

TEST_F(KPlateStepEmulator, TheBlackLevelBlockHoldsTheModelsSettledLevelsInItsLayout)
{
    Open("kplate-28", 1200);
    const auto read = [&](int length) {
        // One word more than the length needs, filled with a pattern, so bytes the read does not
        // deliver would show as 0x55 and not pass for zeros.
        std::vector<short> words(static_cast<size_t>(length + 1) / 2 + 1, 0x5555);
        EXPECT_EQ(m_s.ReadBlackLevelValues(words.data(), length), 0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
        return std::vector<uint8_t>(bytes, bytes + length);
    };
    struct Case {
        int dpi;
        bool colour;
        int mode;
    } cases[] = {{1200, true, 2}, {600, false, 1}, {300, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dpi);
        ASSERT_EQ(m_s.WriteDpiMode(c.dpi), 0);
        CContScan scan(&m_s);
        scan.m_eColor = c.colour ? QLN_COLOR_GREEN : QLN_COLOR_GRAY;
        // The window is set before the read, because the block is expected to report the colour
        // mode of the current scan.
        ASSERT_EQ(scan.SetScanWindow(c.colour ? 3 : 2), 0);
        const auto b = read(512);
        const int colours = c.colour ? 3 : 1;
        EXPECT_EQ(BE16At(b, 0), 512);
        EXPECT_EQ(b[2], 5);
        EXPECT_EQ(b[3], colours);
        EXPECT_EQ(b[12], c.mode);
        EXPECT_EQ(b[13], c.colour ? 1 : 0);
        EXPECT_EQ(b[22], 16);
        EXPECT_EQ(b[23], 0);
        double sum = 0;
        for (int camera = 0; camera < 5; ++camera)
            for (int k = 0; k < colours; ++k) {
                const double level = m_model->BlackLevel(camera, c.colour ? k : 3, 1000);
                sum += level;
                // Values lie camera by camera with the colours inside, 4 bytes each in steps of
                // 1/256. Camera 2, colour 1 is at 24 + 4 x 7 = 52 in a colour scan; in a grey scan
                // camera 2 is at 24 + 4 x 2 = 32.
                EXPECT_NEAR(BE32At(b, 24 + 4 * static_cast<size_t>(camera * colours + k)) / 256.0, level, 1.0 / 256)
                    << camera << " " << k;
            }
        EXPECT_NEAR(BE32At(b, 14) / 256.0, sum / (5 * colours), 1.0 / 256) << "the target is their mean";
        // Nothing behind the values.
        EXPECT_EQ(BE32At(b, 24 + 4 * static_cast<size_t>(5 * colours)), 0u);
        // Ends this scan before the next case changes the resolution.
        scan.StopScan();
    }
    // A shorter read gets what fits of the same block.
    const auto head = read(32);
    // The length word still gives the size of the full block, not the 32 bytes asked for. The
    // three colours below are those of the last case, which scanned in colour.
    EXPECT_EQ(BE16At(head, 0), 512);
    EXPECT_EQ(head[3], 3);
}

TEST_F(KPlateStepEmulator, WithoutTheBlockTheStepPassesTheCheckUnlogged)
{
    Open("kplate-28", 1200, [](qlnemu::ScannerSettings& s) { s.blackLevelValues = false; });
    auto cal = Calibration();
    EXPECT_EQ(cal->Detect_K_Plate(), 0);
    EXPECT_EQ(cal->m_iErrorNo, 0);
    // The log is flushed first, or the file could lack lines and the checks for missing texts
    // would prove nothing.
    TheLog().Flush();
    std::ifstream in(m_root.sub("kplatestep.log"));
    const std::string log(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    EXPECT_EQ(log.find("BlackLevel cams"), std::string::npos);
    EXPECT_EQ(log.find("BlackLevelLowLimit"), std::string::npos);
    // A reference above 0 marks a kept result; after a failure or a cancel the tests expect 0 or
    // less.
    EXPECT_GT(GetKeptKPlateResult().reference, 0.0);
}

TEST_F(KPlateStepEmulator, TheFullDetectionAtTheTopModeIsKeptAndScaledAtTheOthers)
{
    Open("kplate-28", 1200);
    auto cal = Calibration();
    ASSERT_EQ(cal->IsFullKPlateDetection(), true);
    EXPECT_EQ(cal->Detect_K_Plate(), 0);
    EXPECT_EQ(cal->m_iErrorNo, 0);
    EXPECT_FALSE(cal->m_bCalibrationFailed);

    // The truth at 1200 dpi: ranges written and kept.
    const auto left = m_model->Side(0, 1200), right = m_model->Side(1, 1200);
    // Start and stop of the left and right ranges; the lower modes fill the same four again
    // further down.
    int ls = 0, le = 0, rs = 0, re = 0;
    WrittenRanges(1200, ls, le, rs, re);
    EXPECT_EQ(ls, left.areaStart);
    EXPECT_EQ(le, left.areaStop);
    EXPECT_EQ(rs, right.areaStart);
    EXPECT_EQ(re, right.areaStop);
    const KeptKPlateResult kept = GetKeptKPlateResult();
    EXPECT_EQ(kept.resolution, 1200);
    EXPECT_EQ(kept.scannerHandle, m_s.GetHandle());
    EXPECT_NEAR(kept.reference, left.lines[0].centre, 0.25);
    EXPECT_EQ(kept.startCameraA, left.areaStart);
    EXPECT_EQ(kept.stopCameraA, left.areaStop);
    EXPECT_EQ(kept.startEndCamera, right.areaStart);
    EXPECT_EQ(kept.stopEndCamera, right.areaStop);
    // White levels of both sides and the black levels of every camera.
    EXPECT_EQ(Item(1).size(), 10u);
    EXPECT_EQ(Item(3).size(), 10u);
    const auto black = Item(5);
    const int n = m_model->Config().cameras;
    // Two bytes in front, then four 16-bit levels for each camera, so camera 2, channel 3 lies at
    // 2 + 16 + 6 = 24.
    ASSERT_EQ(black.size(), static_cast<size_t>(2 + 8 * n));
    for (int c = 0; c < n; ++c)
        for (int ch = 0; ch < 4; ++ch)
            EXPECT_NEAR(BE16At(black, 2 + 8 * static_cast<size_t>(c) + 2 * static_cast<size_t>(ch)) / 256.0,
                        m_model->BlackLevel(c, ch, 1000), 1.0);
    // The black level block was checked, in colour and in grey.
    TheLog().Flush();
    std::ifstream in(m_root.sub("kplatestep.log"));
    const std::string log(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    EXPECT_NE(log.find("BlackLevel cams 5, colors 3, adjust nr"), std::string::npos);
    EXPECT_NE(log.find("BlackLevel cams 5, colors 1, adjust nr"), std::string::npos);
    EXPECT_NE(log.find("dpi mode 2, color mode 1"), std::string::npos);
    EXPECT_NE(log.find("BlackLevelLowLimit 6.00, BlackLevelHighLimit 14.00"), std::string::npos);
    EXPECT_EQ(log.find("FAILED"), std::string::npos);
    // Nothing failed: no data file.
    EXPECT_FALSE(fs::exists(m_folder + "/BASIC_CAL_K_PLATE_1200_RGB.con"));

    // The lower modes reuse the kept result: positions divided by the
    // integer ratio, nothing analysed again.
    for (const int dpi : {600, 300}) {
        SCOPED_TRACE(dpi);
        ASSERT_EQ(m_s.WriteDpiMode(dpi), 0);
        // A new object that has analysed nothing itself: what it writes must come from the kept
        // result, which outlives the first object.
        auto lower = Calibration();
        ASSERT_FALSE(lower->IsFullKPlateDetection());
        EXPECT_EQ(lower->Detect_K_Plate(), 0);
        EXPECT_EQ(lower->m_iErrorNo, 0);
        EXPECT_FALSE(lower->m_bCalibrationFailed);
        // 2 at 600 dpi and 4 at 300 dpi. The divisions below are integer divisions, so a kept
        // start of 1203 would become 601 and 300.
        const int f = 1200 / dpi;
        WrittenRanges(dpi, ls, le, rs, re);
        EXPECT_EQ(ls, kept.startCameraA / f);
        EXPECT_EQ(le, kept.stopCameraA / f);
        EXPECT_EQ(rs, kept.startEndCamera / f);
        EXPECT_EQ(re, kept.stopEndCamera / f);
        // The right K-plate's inner edge scales to within a pixel of that
        // resolution's truth (the left start keeps its fixed margin of 5
        // pixels behind the black area, scaled with it).
        EXPECT_NEAR(rs, m_model->Side(1, dpi).areaStart, 1);
        EXPECT_NEAR(ls, m_model->Side(0, dpi).areaStart, 5);
        // The kept result is the full detection's.
        EXPECT_EQ(GetKeptKPlateResult().resolution, 1200);
    }
}

TEST_F(KPlateStepEmulator, OnAFamilyThatCorrectsItsWindowsTheReuseScalesTheLineCentre)
{
    // Family 5 corrects camera A's window from the first line's centre, at
    // the full detection and at every reuse.
    Open("kplate-17", 1200, [](qlnemu::ScannerSettings& s) { s.familyCode = 5; });
    ASSERT_TRUE(m_s.IsFamilyGroup2());
    ASSERT_FALSE(m_s.IsMerrowOrZendra());
    const int n = m_model->Config().cameras;
    // Room for eight cameras; n entries are filled, so the preset must not have more.
    int starts[8] = {}, stops[8] = {};
    {
        auto cal = Calibration();
        EXPECT_EQ(cal->Detect_K_Plate(), 0);
        ASSERT_EQ(cal->m_iErrorNo, 0);
    }
    const KeptKPlateResult kept = GetKeptKPlateResult();
    ASSERT_GT(kept.reference, 0.0);
    ASSERT_EQ(m_s.ReadCameraPixelRanges(starts, stops, n), 0);
    // The corrected window starts at the rounded line centre plus the model's distance for this
    // resolution.
    EXPECT_EQ(starts[0], RoundToInt(kept.reference) + m_model->Distance(1200));

    ASSERT_EQ(m_s.WriteDpiMode(600), 0);
    int before[8] = {}, beforeStops[8] = {};
    // The 600 dpi windows are read before the reuse, as the shift can be worked out just from
    // their old start.
    ASSERT_EQ(m_s.ReadCameraPixelRanges(before, beforeStops, n), 0);
    auto lower = Calibration();
    EXPECT_EQ(lower->Detect_K_Plate(), 0);
    ASSERT_EQ(m_s.ReadCameraPixelRanges(starts, stops, n), 0);
    // The kept centre is halved for 600 dpi: a centre of 300 at 1200 dpi counts as 150, and the
    // shift is 150 plus the distance minus the old start. The last camera's stop must move by the
    // same amount.
    const int shift = RoundToInt(kept.reference / 2.0) + m_model->Distance(600) - before[0];
    ASSERT_GT(shift, 0);
    EXPECT_EQ(starts[0], before[0] + shift);
    EXPECT_EQ(stops[n - 1], beforeStops[n - 1] + shift);
    // The reuse corrects the windows before it checks the K-plate ranges
    // against them: this station's 600 dpi windows, never corrected before,
    // move so far that the last one reaches into the right K-plate.
    EXPECT_EQ(static_cast<uint32_t>(lower->m_iErrorNo), 0x82370405u);
    EXPECT_TRUE(lower->m_bCalibrationFailed);
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(n - 1));
}

TEST_F(KPlateStepEmulator, WithTheTopModeSkippedTheFullDetectionRunsAtTheNextLower)
{
    Open("kplate-28", 600);
    // With this setting the 1200 dpi mode is left out, so 600 dpi becomes the highest one
    // calibrated. Without it, 600 dpi would look for a kept result and not run the full detection.
    m_settings.SkipDpiMode = 4;
    auto cal = Calibration();
    ASSERT_TRUE(cal->IsFullKPlateDetection());
    EXPECT_EQ(cal->Detect_K_Plate(), 0);
    EXPECT_EQ(cal->m_iErrorNo, 0);
    const KeptKPlateResult kept = GetKeptKPlateResult();
    EXPECT_EQ(kept.resolution, 600);
    EXPECT_EQ(kept.startEndCamera, m_model->Side(1, 600).areaStart);
}

TEST_F(KPlateStepEmulator, ACancelInTheReadsEndsWithUserCancelledAndTheDataFile)
{
    constexpr uint8_t kSetWindowCommand = 0x24;
    Open("kplate-28", 1200);
    auto cal = Calibration();
    cal->m_bSaveErrorFiles = true;
    // The cancel comes once the K-plate window is set (a cancel before it
    // ends the step at its paper waits): the reads see it.
    m_emulator->ClearCommandLog();
    // Both flags are shared between the test and the watcher thread, so they are atomic.
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    // Polls the command log every millisecond, requests the cancel at the first set-window command
    // and ends. If that command never comes, the stop flag ends the loop.
    std::thread watcher([&] {
        while (!stop.load()) {
            for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
                if (e.kind == qlnemu::LogKind::Command && e.opcode() == kSetWindowCommand) {
                    CCancel::RequestCancel();
                    cancelled = true;
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int result = cal->Detect_K_Plate();
    // Set before the join, which would otherwise wait for ever if no window command was seen. The
    // thread must be joined before its object goes out of scope.
    stop = true;
    watcher.join();
    // Shows that the cancel really was requested, so the checks below cannot pass or fail for
    // another reason.
    ASSERT_TRUE(cancelled.load());
    // The step returns 0 although it was cancelled; the outcome is in m_iErrorNo and m_bAbort, so
    // a caller has to look there.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(static_cast<uint32_t>(cal->m_iErrorNo), 0x80370078u);
    EXPECT_TRUE(cal->m_bAbort);
    EXPECT_GE(CCancel::GetLatencyTime(), 0.0) << "the cancel was acknowledged";
    EXPECT_TRUE(fs::exists(m_folder + "/BASIC_CAL_K_PLATE_1200_RGB.con"));
    EXPECT_TRUE(fs::exists(m_folder + "/BASIC_CAL_K_PLATE_1200_Mono.con"));
    EXPECT_TRUE(fs::exists(m_folder + "K-Plate.con"));
    // Nothing is kept after a cancel.
    EXPECT_LE(GetKeptKPlateResult().reference, 0.0);
}

TEST_F(KPlateStepEmulator, KPlatesThatAreNotFoundGiveTheirErrorsAndNothingIsKept)
{
    struct Case {
        const char* what;
        double white;
        bool right;
        uint32_t error;
    } cases[] = {
        {"TooDim", 20.0, true, 0x823703D5},
        {"NoRightKPlate", 0.0, false, 0x823703D6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a station with its own K-plates, so it is opened here and stopped at the
        // end of the loop body.
        Open("kplate-17", 600, [&](qlnemu::ScannerSettings& s) {
            s.kplates.kplateWhite = c.white;
            s.kplates.rightKPlate = c.right;
        });
        // Makes 600 dpi the highest calibrated mode, so the step runs the full detection here and
        // has no need of a kept result.
        m_settings.SkipDpiMode = 4;
        auto cal = Calibration();
        EXPECT_EQ(cal->Detect_K_Plate(), 0);
        EXPECT_EQ(static_cast<uint32_t>(cal->m_iErrorNo), c.error);
        EXPECT_TRUE(cal->m_bCalibrationFailed);
        EXPECT_LE(GetKeptKPlateResult().reference, 0.0);
        // The data file of a failed detection; without lines the scan is
        // not switched to grey.
        EXPECT_TRUE(fs::exists(m_folder + "/BASIC_CAL_K_PLATE_600_RGB.con"));
        EXPECT_FALSE(fs::exists(m_folder + "/BASIC_CAL_K_PLATE_600_Mono.con"));
        StopStation();
    }
}

TEST_F(KPlateStepEmulator, ABlackLevelOutsideTheLimitsFailsTheStepWith1257)
{
    Open("kplate-28", 1200);
    // Target 8 with a limit of 2 accepts 6 to 10, narrower than the model's levels of 6 to 14, so
    // some cameras must fall outside.
    m_settings.AnalogCalibrationBlackTarget = 8;
    for (auto& mode : m_settings.AnalogCalibrationBlackDoneLimit)
        mode[0] = mode[1] = 2;
    auto cal = Calibration();
    EXPECT_EQ(cal->Detect_K_Plate(), 0);
    // The 1257 of the test's name is the low word of this code, 0x04E9.
    EXPECT_EQ(static_cast<uint32_t>(cal->m_iErrorNo), 0x823704E9u);
    EXPECT_TRUE(cal->m_bCalibrationFailed);
    // Camera E's levels (10, 12, 14) lie above 10.
    EXPECT_TRUE(CCamera::GetGlobalCameraFailed(4));
    // Just the cameras outside the limits are marked; camera A, which lies within them, stays
    // clear.
    EXPECT_FALSE(CCamera::GetGlobalCameraFailed(0));
    EXPECT_LE(GetKeptKPlateResult().reference, 0.0);
}

}  // namespace
