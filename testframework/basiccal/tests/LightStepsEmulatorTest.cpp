// The light current, light level and carriage position steps of the basic
// calibration end to end against the network scanner emulator's optical
// presets, checked against the optical model's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"

namespace {

namespace optics = qlnemu::optics;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

constexpr uint8_t kWriteBuffer = 0x3B;
constexpr uint8_t kObjectPosition = 0x31;
constexpr uint8_t kSend = 0x2A;
// Page 196 bytes 58-59 of the presets: 2540 (1/100 mm); the type 7 and 8
// scanners' light current scans half of it further down.
constexpr double kStaggerOffset = 0.5;

std::vector<std::string> g_stepTexts;
void RecordStepText(const char* text) { g_stepTexts.emplace_back(text); }

class LightStepsEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        g_stepTexts.clear();
        StartStation("QLNEMU-LIGHTSTEPS", "LST000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            if (more)
                more(s);
        });
        HookLibrary("lightsteps.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_dpi = Model().Config().opticalDpi;
        m_cal = std::make_unique<CPCAidedBasicCalibration>(&m_s, 0);
        m_cal->m_ptrSettings = &m_settings;
        m_cal->SetStepTextCallback(&RecordStepText);
        m_emulator->ClearCommandLog();
    }

    void TearDown() override
    {
        if (const char* keep = ::getenv("QLN_LIGHT_STEPS_LOG"))
            std::ofstream(keep, std::ios::app) << LogText();
        m_cal.reset();
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        StopStation();
    }

    std::string LogText()
    {
        TheLog().Flush();
        std::ifstream in(m_root.sub("lightsteps.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    }
    bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }

    const optics::COpticalModel& Model() { return *m_emulator->OpticalModel(0); }
    optics::SensorState State() { return m_emulator->OpticalState(0); }
    std::pair<int, int> Range(int camera) { return Model().PageStartStop(camera, m_dpi); }
    double TruthMean(const optics::SensorState& state, int camera, int colour, int drive, double row)
    {
        optics::SensorState s = state;
        s.drives[static_cast<size_t>(camera)][static_cast<size_t>(colour)] = std::clamp(drive, 0, 255);
        return Model().MeanLevel(s, camera, colour, m_dpi, Range(camera), row);
    }
    int Drive(const optics::SensorState& state, int camera, int colour)
    {
        return state.drives[static_cast<size_t>(camera)][static_cast<size_t>(colour)];
    }

    // The writes to the light buffers: (buffer, selector).
    std::vector<std::pair<int, int>> LightWrites()
    {
        std::vector<std::pair<int, int>> out;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (e.opcode() == kWriteBuffer && (e.cdb[2] == 24 || e.cdb[2] == 25 || e.cdb[2] == 27 || e.cdb[2] == 28))
                out.emplace_back(e.cdb[2], e.cdb[5]);
        return out;
    }
    // The positions of the absolute paper moves (1/1200 inch).
    std::vector<int> AbsoluteMoves()
    {
        std::vector<int> out;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (e.opcode() == kObjectPosition && (e.cdb[1] & 0x07) == 2)
                out.push_back(e.cdb[2] << 16 | e.cdb[3] << 8 | e.cdb[4]);
        return out;
    }
    // The stored record's working values (16-bit big-endian, 8 bytes per camera).
    std::vector<int> StoredRecord()
    {
        uint8_t record[64] = {};
        EXPECT_EQ(m_s.GetLightCurrents(record), 0);
        std::vector<int> out;
        for (int c = 0; c < Model().Config().cameras; ++c)
            for (int k = 0; k < 3; ++k)
                out.push_back(record[8 * c + 2 * k] << 8 | record[8 * c + 2 * k + 1]);
        return out;
    }
    std::vector<int> WorkingDrives()
    {
        const optics::SensorState state = State();
        std::vector<int> out;
        for (int c = 0; c < Model().Config().cameras; ++c)
            for (int k = 0; k < 3; ++k)
                out.push_back(Drive(state, c, k));
        return out;
    }

    qln::worker::CalibrateBasicParameters m_settings;
    std::unique_ptr<CPCAidedBasicCalibration> m_cal;
    int m_dpi = 300;
};

// ---------------------------------------------------------------- light current

// Runs of the light current step with the settings' reduction factor,
// checked against the truth: the sheet copied, the colours of every camera
// equalised, the final blocks written.
class LightCurrentSteps : public LightStepsEmulator {
public:
    std::vector<int> Run(double factor)
    {
        m_settings.LightCurrentReductionFactor = factor;
        m_emulator->ClearCommandLog();
        g_stepTexts.clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(m_cal->DoLightCurrentCalibration(), 0);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(m_cal->m_iErrorNo, 0);
        EXPECT_EQ(g_stepTexts, std::vector<std::string>{"DoLightCurrentCalibration"});

        // Each loop moves the sheet to the middle of its white patch, half the
        // stagger further down on this type 7 scanner: the sheet was copied.
        const std::vector<int> moves = AbsoluteMoves();
        EXPECT_GE(moves.size(), 2u);
        for (int at : moves)
            EXPECT_EQ(at, static_cast<int>((kPatchMiddle + kStaggerOffset) * 1200));
        const optics::SensorState state = State();
        const double row = kPatchMiddle + kStaggerOffset;
        for (int c = 0; c < Model().Config().cameras; ++c) {
            // The truth's outputs of the three colours at the calibrated
            // currents agree within the fine tolerance of the loop and the
            // truth's longest single current step of the camera.
            double tolerance = 0.5;
            double sum = 0;
            double means[3];
            for (int k = 0; k < 3; ++k) {
                const int d = Drive(state, c, k);
                EXPECT_GT(d, 0) << "camera " << c << " colour " << k;
                means[k] = TruthMean(state, c, k, d, row);
                sum += means[k];
                tolerance = std::max(tolerance, TruthMean(state, c, k, d + 1, row) - means[k]);
            }
            for (int k = 0; k < 3; ++k)
                EXPECT_LE(std::fabs(means[k] - sum / 3), 2 * tolerance + 0.6)
                    << "factor " << factor << " camera " << c << " colour " << k;
        }
        // The final working block, stored record and panchromatic block, and
        // the stored record holds what the sensor works with.
        const std::vector<std::pair<int, int>> writes = LightWrites();
        EXPECT_GE(writes.size(), 3u);
        if (writes.size() >= 3) {
            const std::vector<std::pair<int, int>> last(writes.end() - 3, writes.end());
            EXPECT_EQ(last, (std::vector<std::pair<int, int>>{{28, 0}, {24, 1}, {25, 1}}));
        }
        const std::vector<int> drives = WorkingDrives();
        EXPECT_EQ(StoredRecord(), drives);
        std::printf("[ time     ] DoLightCurrentCalibration on cis-current, factor %.2f: %.1f s, highest current %d\n",
                    factor, seconds, *std::max_element(drives.begin(), drives.end()));
        return drives;
    }

    static constexpr double kPatchMiddle = 12.0;
};

TEST_F(LightCurrentSteps, OnCisCurrentEqualiseEveryCameraAndTheReductionFactorScalesTheCurrents)
{
    Open("cis-current");
    // The sheet's white patch: the light current measures at its middle.
    m_cal->m_SheetInfo.WhitePatch.Set(true, 0.5, 30.0, kPatchMiddle - 1.0, 2.0);
    const std::vector<int> full = Run(1.0);
    const std::vector<int> half = Run(0.5);
    ASSERT_EQ(full.size(), half.size());
    // Each run starts from zero currents; the maximized currents are cut by
    // the factor and the others equalised to them: half the currents, within
    // the loop's steps of 1 and the cut's rounding down.
    const int highestFull = *std::max_element(full.begin(), full.end());
    const int highestHalf = *std::max_element(half.begin(), half.end());
    EXPECT_LE(highestHalf, highestFull / 2 + 1);
    EXPECT_GE(highestHalf, highestFull / 2 - 2);
    for (size_t i = 0; i < full.size(); ++i)
        EXPECT_LE(half[i], full[i] / 2 + 2) << "channel " << i;
}

// ---------------------------------------------------------------- light level

TEST_F(LightStepsEmulator, LightLevelOnCisLevelBringsEveryChannelToOneTargetAsTheTruthHasIt)
{
    Open("cis-level");
    m_cal->m_dCISLightLevel_StdDevLimit = 0.2;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m_cal->DoLightLevelCalibration(), 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(m_cal->m_iErrorNo, 0);
    EXPECT_EQ(g_stepTexts, std::vector<std::string>{"DoLightLevelCalibration"});
    // A sheet without a white patch: measured at 10 inches.
    const std::vector<int> moves = AbsoluteMoves();
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.front(), 12000);
    EXPECT_TRUE(Logged("m_bCISLightLevel_StdDev_Use = 1"));
    EXPECT_TRUE(Logged("m_dCISLightLevel_StdDevLimit =   0.20"));
    EXPECT_TRUE(Logged("m_iCISLightLevel_StdDevLimit_Count = 100"));

    // The truth at the final levels: every channel within its single step
    // of one target no higher than 150.
    const optics::SensorState state = State();
    const double row = 10.0;
    double low = 1e9, high = -1e9, step = 0;
    for (int c = 0; c < Model().Config().cameras; ++c)
        for (int k = 0; k < 3; ++k) {
            const int level = Drive(state, c, k);
            const double at = TruthMean(state, c, k, level, row);
            low = std::min(low, at);
            high = std::max(high, at);
            step = std::max(step, 1.2 * Model().LevelPerDrive(state, c, k, m_dpi, level) + 0.5);
        }
    EXPECT_LE(high - low, 2 * step + 1.0);
    EXPECT_LE(high, 150.0 + step + 0.5);
    const std::vector<std::pair<int, int>> writes = LightWrites();
    ASSERT_GE(writes.size(), 3u);
    const std::vector<std::pair<int, int>> last(writes.end() - 3, writes.end());
    EXPECT_EQ(last, (std::vector<std::pair<int, int>>{{27, 0}, {24, 1}, {25, 1}}));
    std::printf("[ time     ] DoLightLevelCalibration on cis-level: %.1f s\n", seconds);
}

// The three saturation settings reach the light level calibration: one
// sub-CIS of camera C responds 2.5 times as strongly, so that its white clips
// at the calibrated level and stands still; the check finds it only when it
// is on, with a limit above 0 and a count below the clipped pixels.
struct SaturationCase {
    const char* name;
    bool use;
    double limit;
    int count;
    int errorNumber;  // 0: success
};

class LightLevelSaturationSettings : public LightStepsEmulator,
                                     public ::testing::WithParamInterface<SaturationCase> {};

TEST_P(LightLevelSaturationSettings, DecideTheCheckOfTheCalibratedScan)
{
    const SaturationCase& p = GetParam();
    Open("cis-level", [](qlnemu::ScannerSettings& s) { s.optics.brightSubCis = {{2, 4}}; });
    m_cal->m_bCISLightLevel_StdDev_Use = p.use;
    m_cal->m_dCISLightLevel_StdDevLimit = p.limit;
    m_cal->m_iCISLightLevel_StdDevLimit_Count = p.count;
    const int expected = p.errorNumber ? Code(p.errorNumber) : 0;
    EXPECT_EQ(m_cal->DoLightLevelCalibration(), expected) << p.name;
    EXPECT_EQ(m_cal->m_iErrorNo, expected);
    EXPECT_EQ(Logged("ERROR_LIGHT_LEVEL_CALIBRATION_SATURATION_LIMIT_EXCEEDED"), p.errorNumber != 0);
    EXPECT_EQ(Logged("CLightLevelCalibration::CheckForSaturatedCalibration DONE"), p.use);
    EXPECT_FALSE(m_cal->m_bAbort);
}

INSTANTIATE_TEST_SUITE_P(Settings, LightLevelSaturationSettings,
                         ::testing::Values(SaturationCase{"check on", true, 0.2, 100, 1051},
                                           SaturationCase{"check off", false, 0.2, 100, 0},
                                           SaturationCase{"count above the clipped pixels", true, 0.2, 1000000, 0},
                                           SaturationCase{"limit 0", true, 0.0, 100, 0}),
                         [](const ::testing::TestParamInfo<SaturationCase>& info) {
                             return "Case" + std::to_string(info.index);
                         });

TEST_F(LightStepsEmulator, LightLevelWhosePositioningIsRefusedWith3A85EndsBeforeAnyLevelIsWritten)
{
    Open("cis-level");
    qlnemu::Faults f = m_emulator->GetFaults(0);
    f.senseOpcode = kObjectPosition;
    f.senseAsc = 0x3A;
    f.senseAscq = 0x85;
    f.senseCount = 1;
    m_emulator->SetFaults(0, f);
    const std::vector<int> before = WorkingDrives();
    EXPECT_EQ(m_cal->DoLightLevelCalibration(), 0x3A85);
    EXPECT_EQ(m_cal->m_iErrorNo, 0);
    EXPECT_TRUE(LightWrites().empty());
    EXPECT_EQ(WorkingDrives(), before);
}

// The abort in the light level: a cancel while the levels are being found
// ends the step with the cancel's code, marks the calibration aborted and
// puts the scanner's levels back as they were.
TEST_F(LightStepsEmulator, AbortInsideTheLightLevelRestoresTheLevelsAndMarksTheAbort)
{
    Open("cis-level");
    const std::vector<int> before = WorkingDrives();
    const std::vector<int> storedBefore = StoredRecord();
    m_emulator->ClearCommandLog();
    std::atomic<bool> stop{false};
    std::atomic<bool> cancelled{false};
    // The cancel comes once the first levels of the loop went to the scanner.
    std::thread watcher([&] {
        while (!stop.load()) {
            const std::vector<std::pair<int, int>> writes = LightWrites();
            if (std::find(writes.begin(), writes.end(), std::pair<int, int>{27, 1}) != writes.end()) {
                CCancel::RequestCancel();
                cancelled = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const int result = m_cal->DoLightLevelCalibration();
    stop = true;
    watcher.join();
    ASSERT_TRUE(cancelled.load());
    EXPECT_EQ(result, Code(120));
    EXPECT_EQ(m_cal->m_iErrorNo, Code(120));
    EXPECT_TRUE(m_cal->m_bAbort);
    EXPECT_FALSE(m_cal->m_bCalibrationFailed);
    EXPECT_TRUE(Logged("Restore Actual Light Level Settings"));
    EXPECT_EQ(WorkingDrives(), before);
    EXPECT_EQ(StoredRecord(), storedBefore);
    // The last light write is the restore of the working block.
    const std::vector<std::pair<int, int>> writes = LightWrites();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), (std::pair<int, int>{27, 0}));
}

// ---------------------------------------------------------------- carriage position

struct CarriageCase {
    const char* name;
    uint32_t loadingMs;
    int seconds;
    bool limitLogged;
};

class CarriageOnStation : public LightStepsEmulator, public ::testing::WithParamInterface<CarriageCase> {};

TEST_P(CarriageOnStation, TheStepWaitsForTheCarriageOnThePlatformClock)
{
    const CarriageCase& p = GetParam();
    Open("cis-current", [&](qlnemu::ScannerSettings& s) { s.carriageCalibrationMs = p.loadingMs; });
    const uint64_t start = m_clock.clock().NowMs();
    m_cal->CalibrateA2CarriagePosition();
    const uint64_t elapsed = m_clock.clock().NowMs() - start;
    size_t sends = 0;
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        sends += e.opcode() == kSend && e.cdb[2] == 137 && e.cdb[5] == 7;
    EXPECT_EQ(sends, 1u);
    EXPECT_TRUE(Logged("ErrorNo = 0 ( 0x0 )"));
    EXPECT_TRUE(Logged("TimeElapsed = " + std::to_string(p.seconds) + "\r\n")) << p.name;
    EXPECT_EQ(Logged("still loading"), p.limitLogged);
    EXPECT_EQ(static_cast<int>(elapsed / 1000), p.seconds);
    EXPECT_EQ(m_cal->m_iErrorNo, 0);
    EXPECT_FALSE(m_cal->m_bCalibrationFailed);
}

INSTANTIATE_TEST_SUITE_P(
    Times, CarriageOnStation,
    ::testing::Values(CarriageCase{"done within the first wait", 5000, 13, false},
                      // Sent at 1 s, the paper wait sees the carriage done at
                      // 16 s, then two sleeps.
                      CarriageCase{"the preset 15 s", 15000, 18, false},
                      CarriageCase{"a carriage that stays loading", qlnemu::ScannerSettings::kCarriageStaysLoading,
                                   121, true}),
    [](const ::testing::TestParamInfo<CarriageCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(LightStepsEmulator, CarriageStepOnAFirstLineScannerSendsNothing)
{
    Open("cis-level", [](qlnemu::ScannerSettings& s) {
        s.optics.firstLine = true;
        s.inquiryBytes.push_back({0xC1, 151, {0x04}});
    });
    m_cal->CalibrateA2CarriagePosition();
    for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
        EXPECT_FALSE(e.opcode() == kSend && e.cdb[2] == 137);
    EXPECT_FALSE(Logged("TimeElapsed"));
}

}  // namespace
