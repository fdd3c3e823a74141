// The light calibrations end to end against the network scanner emulator's
// optical presets: saturating LEDs, the ADC ceiling and noise as a scanner
// has them, and the results checked against the optical model's truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "cis/CisBinLightCurrentCalibration.h"
#include "cis/LightCurrentCalibration.h"
#include "cis/LightLevelCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "errors/ErrorTables.h"

namespace cislighttest {
namespace {

namespace optics = qlnemu::optics;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

constexpr uint8_t kWriteBuffer = 0x3B;
// Page 196 bytes 58-59 of the presets: 2540 (1/100 mm), half of it added.
constexpr double kPositionOffset = 0.5;

class LightEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        StartStation("QLNEMU-CIS", "CIS000000001", [&](qlnemu::ScannerSettings& s) {
            s.displayName = "Emulated CIS Scanner";
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            // A second DPI mode, so that the calibration's mode can be
            // selected as the basic calibration does before each step.
            s.dpiModes = 0x03;
            s.dpiModeResolutions = {s.dpiModeResolutions.at(0), 1200};
            if (more)
                more(s);
        });
        HookLibrary("cis.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_dpi = Model().Config().opticalDpi;
        ASSERT_EQ(m_s.WriteDpiMode(m_dpi), 0);
        ASSERT_EQ(m_s.GetResolution(), m_dpi);
    }

    void TearDown() override
    {
        // QLN_CIS_LOG names a file that receives the run's log.
        if (const char* keep = ::getenv("QLN_CIS_LOG"))
            std::ofstream(keep, std::ios::app) << LogText();
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        StopStation();
    }

    std::string LogText()
    {
        TheLog().Flush();
        // Read through the stream's buffer: the checks read the log some hundred
        // times, and a character iterator costs seconds each time under the
        // sanitizers.
        std::ifstream in(m_root.sub("cis.log"));
        std::ostringstream text;
        text << in.rdbuf();
        return std::move(text).str();
    }
    size_t Count(const std::string& line)
    {
        const std::string text = LogText();
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++n;
        return n;
    }
    bool Logged(const std::string& line) { return Count(line) > 0; }

    const optics::COpticalModel& Model() { return *m_emulator->OpticalModel(0); }
    optics::SensorState State() { return m_emulator->OpticalState(0); }
    std::pair<int, int> Range(int camera) { return Model().PageStartStop(camera, m_dpi); }

    // The WRITE BUFFER commands to the light buffers: (buffer, selector).
    std::vector<std::pair<int, int>> LightWrites()
    {
        std::vector<std::pair<int, int>> out;
        for (const qlnemu::CommandLogEntry& e : m_emulator->CommandLog())
            if (e.opcode() == kWriteBuffer && (e.cdb[2] == 24 || e.cdb[2] == 25 || e.cdb[2] == 27 || e.cdb[2] == 28))
                out.emplace_back(e.cdb[2], e.cdb[5]);
        return out;
    }

    void NoiseBlocks(uint32_t every)
    {
        qlnemu::Faults f = m_emulator->GetFaults(0);
        f.cisNoiseBlockEvery = every;
        m_emulator->SetFaults(0, f);
    }

    // The truth's mean output of a channel at the state with one drive changed.
    double TruthMean(optics::SensorState state, int camera, int colour, int drive, double row)
    {
        state.drives[static_cast<size_t>(camera)][static_cast<size_t>(colour)] = std::clamp(drive, 0, 255);
        return Model().MeanLevel(state, camera, colour, m_dpi, Range(camera), row);
    }

    // The basic calibration moves the sheet to its white patch before the
    // light level calibration.
    void ToWhitePatch()
    {
        ASSERT_EQ(m_s.PositionPaper(9 * 1200), 0);
        ASSERT_EQ(m_s.Q8_PaperReady(90, false), 0);
    }

    int m_dpi = 300;
};

// ---------------------------------------------------------------- light currents

struct PresetCase {
    const char* name;
    const char* preset;
    // (camera, colour) of LEDs three times as strong: they reach the ceiling
    // while the others saturate.
    std::vector<std::pair<int, int>> strongLeds;
};

class LightCurrentOnPreset : public LightEmulator, public ::testing::WithParamInterface<PresetCase> {};

TEST_P(LightCurrentOnPreset, EqualisesEveryCameraWithinTheTruthsFineStep)
{
    const PresetCase& param = GetParam();
    Open(param.preset, [&](qlnemu::ScannerSettings& s) { s.optics.strongLeds = param.strongLeds; });
    // Every fifth block shows CIS noise: the ring takes only clean ones.
    NoiseBlocks(5);
    CLightCurrentCalibration cal(&m_s, 0.9);
    ASSERT_EQ(cal.FindLevels(), 0);
    EXPECT_GT(Count("Noise detected"), 0u);

    const optics::SensorState state = State();
    const double row = 10.0 + kPositionOffset;
    size_t saturatedChannels = 0;
    size_t ceilingChannels = 0;
    for (int c = 0; c < cal.m_iCameraCount; ++c) {
        const double* a = cal.m_dAverage[c];
        const double mean = (a[0] + a[1] + a[2]) / 3;
        // Within 0.5 of the mean unless the truth's single current step of a
        // channel of the camera (a strong LED's) is longer.
        double tolerance = 0.5;
        for (int k = 0; k < 3; ++k) {
            const int d = cal.m_iLightCurrent[c][k];
            tolerance = std::max(tolerance, TruthMean(state, c, k, d + 1, row) - TruthMean(state, c, k, d, row));
        }
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(std::string(param.name) + " camera " + std::to_string(c) + " colour " + std::to_string(k));
            EXPECT_LE(std::fabs(a[k] - mean), tolerance);
            const int d = cal.m_iLightCurrent[c][k];
            EXPECT_EQ(state.drives[static_cast<size_t>(c)][static_cast<size_t>(k)], d);
            // The truth's current for the measured output lies within one
            // fine step of the calibrated one.
            EXPECT_GE(a[k], TruthMean(state, c, k, d - 1, row) - 0.3);
            EXPECT_LE(a[k], TruthMean(state, c, k, d + 1, row) + 0.3);
            // The channel left maximizing by one rule or the other, as the
            // truth has it: an LED whose brightest output stays below the
            // ceiling saturates; one whose output at the gain of the loop
            // passes it well before the LED's end reaches the ceiling.
            char saturated[100];
            char ceiling[100];
            std::snprintf(saturated, sizeof saturated, "Camera %d, channel %d, has saturated", c, k);
            std::snprintf(ceiling, sizeof ceiling, "Camera %d, channel %d, has hit the ceiling", c, k);
            EXPECT_EQ(Count(saturated) + Count(ceiling), 1u);
            saturatedChannels += Count(saturated);
            ceilingChannels += Count(ceiling);
            const bool strong = std::find(param.strongLeds.begin(), param.strongLeds.end(), std::pair<int, int>{c, k}) !=
                                param.strongLeds.end();
            if (TruthMean(state, c, k, 255, row) < 230) {
                EXPECT_FALSE(strong);
                EXPECT_EQ(Count(saturated), 1u);
            }
            if (strong) {
                EXPECT_EQ(Count(ceiling), 1u);
            }
        }
    }
    // The variant with strong LEDs shows both ends of the maximizing.
    if (!param.strongLeds.empty()) {
        EXPECT_EQ(ceilingChannels, param.strongLeds.size());
        EXPECT_GT(saturatedChannels, 0u);
    }
    // The full write twice: zero currents at the start, the final ones at the end.
    const std::vector<std::pair<int, int>> writes = LightWrites();
    const std::vector<std::pair<int, int>> full{{28, 0}, {24, 1}, {25, 1}};
    size_t fulls = 0;
    for (size_t i = 0; i + 2 < writes.size(); ++i)
        fulls += std::vector<std::pair<int, int>>(writes.begin() + static_cast<long>(i),
                                                  writes.begin() + static_cast<long>(i) + 3) == full;
    EXPECT_EQ(fulls, 2u);
    EXPECT_EQ(writes.front(), (std::pair<int, int>{28, 0}));
    EXPECT_EQ(writes.back(), (std::pair<int, int>{25, 1}));
    const size_t black = Count("CLightCurrentCalibration::AnalyzeBlackLevels Camera 0, Color 0");
    const size_t white = Count("Maximizing channels") + Count("Equalizing coarse channels") +
                         Count("Equalizing fine channels");
    std::printf("[ steps    ] %s: black loop %zu, white loop %zu (maximizing %zu, coarse %zu, fine %zu)\n", param.name,
                black, white, Count("Maximizing channels"), Count("Equalizing coarse channels"),
                Count("Equalizing fine channels"));
}

INSTANTIATE_TEST_SUITE_P(Presets, LightCurrentOnPreset,
                         ::testing::Values(PresetCase{"ciscurrent", "cis-current", {}},
                                           PresetCase{"cisdark", "cis-dark", {}},
                                           PresetCase{"ciscurrentStrongLeds", "cis-current", {{1, 1}, {2, 0}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The run that ends before its final write puts the stored record and the
// panchromatic block back as they were.
struct EndCase {
    const char* name;
    bool cancel;
    int result;
};

class LightCurrentEnd : public LightEmulator, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LightCurrentEnd, LeavesTheStoredLightValuesAsTheyWere)
{
    Open("cis-current");
    uint8_t record[64];
    uint8_t pan[48];
    ASSERT_EQ(m_s.GetLightCurrents(record), 0);
    ASSERT_EQ(m_s.ReadBuffer25(pan), 0);
    CLightCurrentCalibration cal(&m_s, 0.9);
    if (GetParam().cancel) {
        CCancel::RequestCancel();
    } else {
        qlnemu::Faults f = m_emulator->GetFaults(0);
        f.imageReadSense = 0x4400;
        m_emulator->SetFaults(0, f);
    }
    const int result = cal.FindLevels();
    CCancel::Reset();
    m_emulator->SetFaults(0, qlnemu::Faults{});
    EXPECT_EQ(result, GetParam().result == 120 ? Code(120) : GetParam().result);
    uint8_t after[64];
    uint8_t panAfter[48];
    ASSERT_EQ(m_s.GetLightCurrents(after), 0);
    ASSERT_EQ(m_s.ReadBuffer25(panAfter), 0);
    EXPECT_EQ(std::vector<uint8_t>(after, after + 64), std::vector<uint8_t>(record, record + 64));
    EXPECT_EQ(std::vector<uint8_t>(panAfter, panAfter + 48), std::vector<uint8_t>(pan, pan + 48));
    EXPECT_TRUE(Logged("Restore Actual Light Current Settings"));
    // The working drives are the stored ones again.
    for (int c = 0; c < cal.m_iCameraCount; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(State().drives[static_cast<size_t>(c)][static_cast<size_t>(k)],
                      record[8 * c + 2 * k] << 8 | record[8 * c + 2 * k + 1]);
    if (GetParam().cancel) {
        // A cancel asked for before the run is seen at its first paper wait,
        // before any scan.
        EXPECT_TRUE(Logged("CScanner::PaperWaitStop: cancelled at a paper wait"));
        EXPECT_FALSE(Logged("CCancel::IsCancelRequested() PCABC 3"));
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, LightCurrentEnd,
                         ::testing::Values(EndCase{"cancelled", true, 120}, EndCase{"readFails", false, 0x4400}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- light levels

TEST_F(LightEmulator, LightLevelCalibrationBringsEveryChannelToTheTarget)
{
    Open("cis-level");
    ToWhitePatch();
    NoiseBlocks(7);
    CLightLevelCalibration cal(&m_s);
    ASSERT_EQ(cal.Run(), 0);
    const optics::SensorState state = State();
    const double target = cal.m_dTarget[0];
    EXPECT_LE(target, 150.0);
    for (int c = 0; c < cal.m_iCameraCount; ++c)
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("camera " + std::to_string(c) + " colour " + std::to_string(k));
            const int level = cal.m_iLightLevel[c][k];
            EXPECT_EQ(state.drives[static_cast<size_t>(c)][static_cast<size_t>(k)], level);
            // At the target within the truth's single step: a channel that
            // once reached it only rises, by single steps, while below it.
            const double at = cal.m_dAverage[c][k];
            const double step = 1.2 * Model().LevelPerDrive(state, c, k, m_dpi, level) + 0.5;
            EXPECT_LE(at, target + step);
            if (cal.m_iFineSteps[c][k] > 0 && level < 200) {
                EXPECT_GE(at, target - step);
            }
        }
    const std::vector<std::pair<int, int>> writes = LightWrites();
    ASSERT_GE(writes.size(), 3u);
    const std::vector<std::pair<int, int>> last(writes.end() - 3, writes.end());
    const std::vector<std::pair<int, int>> final{{27, 0}, {24, 1}, {25, 1}};
    EXPECT_EQ(last, final);
    std::printf("[ steps    ] cis-level: %zu passes\n", Count("Cam\tA\tB\tC\tD\tE\tF\tG\tH      A"));
}

TEST_F(LightEmulator, WhiteThatClipsAfterCalibrationFailsTheSaturationCheck)
{
    // One sub-CIS of camera C responds 2.5 times as strongly: with the
    // camera's mean at the target its white clips at 255 and stands still.
    Open("cis-level", [](qlnemu::ScannerSettings& s) { s.optics.brightSubCis = {{2, 4}}; });
    ToWhitePatch();
    NoiseBlocks(7);
    CLightLevelCalibration cal(&m_s);
    EXPECT_EQ(cal.Run(), Code(1051));
    EXPECT_TRUE(Logged("ERROR_LIGHT_LEVEL_CALIBRATION_SATURATION_LIMIT_EXCEEDED"));
    EXPECT_EQ(Count("ERROR_LIGHT_LEVEL_CALIBRATION_SATURATION_LIMIT_EXCEEDED"), 1u);
    EXPECT_TRUE(Logged("iCamera"));
    // The truth: the bright sub-CIS's white at the final levels lies beyond
    // the ceiling, the rest of the camera below it.
    const optics::SensorState state = State();
    const std::pair<int, int> sub = Model().SubCisPixels(2, 4, m_dpi);
    const std::pair<int, int> range = Range(2);
    const double row = 9.0 + kPositionOffset;
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(Model().MeanLevel(state, 2, k, m_dpi, {sub.first + 10, sub.second - 10}, row), 255.0) << k;
        EXPECT_LT(Model().MeanLevel(state, 2, k, m_dpi, {range.first, sub.first - 10}, row), 250.0) << k;
    }
    // The final levels went in before the check; only camera C failed.
    const std::vector<std::pair<int, int>> writes = LightWrites();
    ASSERT_GE(writes.size(), 3u);
    const std::vector<std::pair<int, int>> last(writes.end() - 3, writes.end());
    const std::vector<std::pair<int, int>> final{{27, 0}, {24, 1}, {25, 1}};
    EXPECT_EQ(last, final);
    for (int c = 0; c < cal.m_iCameraCount; ++c)
        EXPECT_EQ(CCamera::GetGlobalCameraFailed(c), c == 2) << c;
}

TEST_F(LightEmulator, WhiteWithoutNoiseAfterCalibrationFailsTheSaturationCheck)
{
    // Without noise every pixel stands still, as a clipped white does.
    Open("cis-level", [](qlnemu::ScannerSettings& s) { s.optics.noise = false; });
    ToWhitePatch();
    CLightLevelCalibration cal(&m_s);
    EXPECT_EQ(cal.Run(), Code(1051));
    EXPECT_TRUE(Logged("ERROR_LIGHT_LEVEL_CALIBRATION_SATURATION_LIMIT_EXCEEDED"));
    // The final levels went in before the check.
    const std::vector<std::pair<int, int>> writes = LightWrites();
    ASSERT_GE(writes.size(), 3u);
    const std::vector<std::pair<int, int>> last(writes.end() - 3, writes.end());
    const std::vector<std::pair<int, int>> final{{27, 0}, {24, 1}, {25, 1}};
    EXPECT_EQ(last, final);
    for (int c = 0; c < cal.m_iCameraCount; ++c)
        EXPECT_TRUE(CCamera::GetGlobalCameraFailed(c));
}

// ---------------------------------------------------------------- bin search

TEST_F(LightEmulator, BinLightCurrentCalibrationSearchesTheTarget)
{
    Open("cis-bin");
    NoiseBlocks(4);
    CCisBinLightCurrentCalibration cal(&m_s);
    ASSERT_EQ(cal.Run(), 0);
    EXPECT_EQ(cal.m_iLoopCount, 10);
    const optics::SensorState state = State();
    const double row = 10.0;
    int lowest = 255;
    int highest = 0;
    for (int c = 0; c < cal.m_iCameraCount; ++c) {
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE("camera " + std::to_string(c) + " colour " + std::to_string(k));
            const int current = cal.m_iLightCurrent[c][k];
            EXPECT_EQ(state.drives[static_cast<size_t>(c)][static_cast<size_t>(k)], current);
            lowest = std::min(lowest, current);
            highest = std::max(highest, current);
            // The bin family's LEDs reach the target at gain 0 with a
            // current well inside 0-255.
            EXPECT_GT(TruthMean(state, c, k, 255, row), 240.0);
            EXPECT_GE(current, 40);
            EXPECT_LE(current, 220);
            EXPECT_NEAR(cal.m_dAverage[c][k], 220.0, 0.05 * 220.0);
            // The measured average is the truth's at that current.
            EXPECT_NEAR(cal.m_dAverage[c][k], TruthMean(state, c, k, current, row), 1.0);
        }
        EXPECT_FALSE(CCamera::GetGlobalCameraFailed(c)) << c;
    }
    std::printf("[ steps    ] cis-bin: %d passes, currents %d to %d, highest truth output %.1f\n", cal.m_iLoopCount,
                lowest, highest, TruthMean(state, 0, 0, 255, row));
}

}  // namespace
}  // namespace cislighttest
