// Whole calibrations against the network scanner emulator's CIS presets:
// the estimates and the binary search end where the optical model says the
// right gains and offsets lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "cis/CisBinGainOffsetCalibration.h"
#include "cis/CisGainOffsetCalibration.h"
#include "emulator/optics_preset.h"

namespace cistest {
namespace {

constexpr int kDpi = 300;

class CisEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, uint32_t noiseEvery = 0)
    {
        StartStation("QLNEMU-CIS", "CIS000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
        });
        HookLibrary("cis.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        if (noiseEvery) {
            qlnemu::Faults f = m_emulator->GetFaults(0);
            f.cisNoiseBlockEvery = noiseEvery;
            m_emulator->SetFaults(0, f);
        }
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        CCancel::Reset();
    }

    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("cis.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        qlntest::EmulatorStationTest::TearDown();
    }

    // The white patch of the model's sheet begins at 7 inches. The emulator
    // hands out blocks of over a hundred lines and the scan averages the whole
    // block that holds its 50th line, so the patch is described 1.5 inches
    // short of its real end: every line of such a block lies on it.
    static void SetSheet(CSheetInfo& sheet) { sheet.WhitePatch.Set(true, 0.0, 30.0, 7.0, 2.5); }

    // Gain/offset of the truth that put a block's dark mean at b and its white at w.
    qlnemu::optics::GainOffset Ideal(int camera, int channel, double b, double w)
    {
        return m_emulator->OpticalModel(0)->IdealGainOffset(m_emulator->OpticalState(0), camera, channel, kDpi, b, w);
    }
};

class CisEstimatePresets : public CisEmulator, public ::testing::WithParamInterface<const char*> {};

TEST_P(CisEstimatePresets, RunEndsInRangeAndNearTheTruth)
{
    Open(GetParam());
    CCisGainOffsetCalibration cal(&m_s);
    SetSheet(cal.m_SheetInfo);
    cal.m_bCurrentResolutionOnly = true;
    CGainOffset* result = nullptr;
    cal.m_ppResultGainOffset = &result;
    static int updates = 0;
    updates = 0;
    cal.SetUpdateCallback([](const char* text) { updates += std::string(text) == "UPDATE_SCR"; });

    ASSERT_EQ(cal.Run(), 0);
    ASSERT_FALSE(cal.m_bFailed);
    ASSERT_NE(result, nullptr);
    EXPECT_GT(updates, 3);
    std::cout << "[ steps    ] " << GetParam() << ": " << cal.m_iStep + 1 << " steps, light pass from step "
              << cal.m_iFirstLightStep << "\n";
    RecordProperty("steps", cal.m_iStep + 1);

    const int cameras = m_s.GetCameraCount();
    ASSERT_GT(cameras, 0);
    ASSERT_GT(cal.m_iFirstLightStep, 0);
    const cis::CameraLevels* dark = cal.m_pLevels[cal.m_iFirstLightStep - 1];
    const cis::CameraLevels* light = cal.m_pLevels[cal.m_iStep];
    const bool colour = m_s.IsColorScanner();
    const int firstChannel = colour ? 0 : 3;
    const int lastChannel = m_s.InquiryPages().GetUInt8(PageC1, 8, 0) == 2 ? 2 : 3;
    for (int c = 0; c < cameras; ++c) {
        double darkest = 255;
        double brightest = 0;
        for (int ch = firstChannel; ch <= lastChannel; ++ch) {
            darkest = std::min(darkest, dark[c].channel[ch].black);
            brightest = std::max(brightest, light[c].channel[ch].level);
        }
        EXPECT_NEAR(darkest, 15.0, 10.0) << "camera " << c;
        EXPECT_NEAR(brightest, 225.0, 10.0) << "camera " << c;

        // The final gain against the truth: between the gains that put the
        // brightest channel at 215 and at 235 (the light pass's range).
        for (const int block : {0, 3}) {
            if ((block == 0 && !colour) || (block == 3 && lastChannel < 3))
                continue;
            double low = 1e9;
            double high = 1e9;
            for (int ch = block == 0 ? 0 : 3; ch <= (block == 0 ? 2 : 3); ++ch) {
                low = std::min<double>(low, Ideal(c, ch, 15, 215).gain);
                high = std::min<double>(high, Ideal(c, ch, 15, 235).gain);
            }
            const int gain = result->Data()[c].values[block * cis::kBlockValues + cis::kOddGain];
            // each rescan of the test estimate takes 2 more off
            EXPECT_GE(gain, std::min(low, high) - 4) << "camera " << c << " block " << block;
            EXPECT_LE(gain, std::max(low, high) + 2) << "camera " << c << " block " << block;
            EXPECT_EQ(gain, result->Data()[c].values[block * cis::kBlockValues + cis::kEvenGain]);
        }
    }
    delete result;
}

INSTANTIATE_TEST_SUITE_P(Presets, CisEstimatePresets, ::testing::Values("cis-current", "cis-level", "cis-dark"),
                         [](const auto& info) {
                             std::string n = info.param;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST_F(CisEmulator, DivisorVariantsAllEndInRange)
{
    Open("cis-current");
    CCisGainOffsetCalibration cal(&m_s);
    SetSheet(cal.m_SheetInfo);
    cal.m_bCurrentResolutionOnly = true;
    EXPECT_EQ(cal.RunDivisorVariants(), 0);
    EXPECT_FALSE(cal.m_bFailed);
}

TEST_F(CisEmulator, BinSearchEndsWhereTheTruthSays)
{
    Open("cis-bin", 3);
    CCisBinGainOffsetCalibration cal(&m_s);
    SetSheet(cal.m_SheetInfo);
    int measurements = 0;
    ASSERT_EQ(cal.Run(), 0);
    measurements = cal.m_iLoop;
    EXPECT_EQ(measurements, 15);
    // The fault's blocks were seen and passed over.
    {
        std::ifstream in(m_root.sub("cis.log"));
        const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
        EXPECT_NE(text.find("Noise detected."), std::string::npos);
    }
    const int cameras = m_s.GetCameraCount();
    for (int c = 0; c < cameras; ++c)
        EXPECT_FALSE(CCamera::GetGlobalCameraFailed(c)) << c;

    // The white measurement of the final check.
    for (int c = 0; c < cameras; ++c)
        for (int ch = cal.FirstChannel(); ch <= cal.LastChannel(); ++ch) {
            const auto& stats = cal.m_CameraStats[static_cast<size_t>(c)];
            EXPECT_LE(stats.maximum[ch], 250) << c << "/" << ch;
            // One gain code moves the white by about 1 % of the level / G.
            EXPECT_NEAR(stats.mean[ch], 200.0, 4.0) << c << "/" << ch;
        }
    // The dark measurement at the final offsets and the gains of the offset
    // search (128): one offset code is a quarter of a level.
    CGainOffset table(m_s.GetCameraCount());
    table.Copy(cal.m_pGainOffset);
    table.Set_Gain(128, 128);
    ASSERT_EQ(m_s.SendGainOffset(&table, -1), 0);
    cal.m_iPhase = CCisBinGainOffsetCalibration::kOffsetPhase;
    cal.m_iStepOffset = 0;
    cal.m_bPositionPaper = true;
    ASSERT_EQ(cal.DoScan(), 0);
    ASSERT_EQ(cal.MeasureAverages(), 0);
    for (int c = 0; c < cameras; ++c)
        for (int ch = cal.FirstChannel(); ch <= cal.LastChannel(); ++ch) {
            const auto& stats = cal.m_CameraStats[static_cast<size_t>(c)];
            EXPECT_GE(stats.minimum[ch], 5) << c << "/" << ch;
            EXPECT_NEAR(stats.mean[ch], 15.0, 1.0) << c << "/" << ch;
        }
}

}  // namespace
}  // namespace cistest
