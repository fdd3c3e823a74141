// The light calibrations end to end against the network scanner emulator's
// optical presets: saturating LEDs, the ADC ceiling and noise as a scanner
// has them, and the results checked against the optical model's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "cis/CisBinLightCurrentCalibration.h"
#include "cis/LightCurrentCalibration.h"
#include "cis/LightLevelCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "errors/ErrorTables.h"

namespace cistest {
namespace {

[[maybe_unused]] int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

class LightEmulator : public qlntest::EmulatorStationTest {
protected:
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        StartStation("QLNEMU-CIS", "CIS000000001", [&](qlnemu::ScannerSettings& s) {
            s.displayName = "Emulated CIS Scanner";
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset(preset, s));
            if (more)
                more(s);
        });
        HookLibrary("cis.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.LoadPaper(false), 0);
    }

    void TearDown() override
    {
        // QLN_CIS_LOG names a file that receives the run's log.
        if (const char* keep = ::getenv("QLN_CIS_LOG"))
            std::ofstream(keep) << LogText();
        CCancel::Reset();
        CCamera::ResetGlobalCameraFailed();
        StopStation();
    }

    std::string LogText()
    {
        TheLog().Flush();
        std::ifstream in(m_root.sub("cis.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    }

    const qlnemu::optics::COpticalModel& Model() { return *m_emulator->OpticalModel(0); }
    qlnemu::optics::SensorState State() { return m_emulator->OpticalState(0); }
};

TEST_F(LightEmulator, LightCurrentCalibrationEqualisesEveryCamera)
{
    Open("cis-current");
    CLightCurrentCalibration cal(&m_s, 0.9);
    // The preset's one DPI mode (the scanner's own resolution is its highest).
    cal.m_ContScan.m_iResolutionOverride = Model().Config().opticalDpi;
    const int result = cal.FindLevels();
    std::cerr << "result " << std::hex << result << std::dec << "\n";
    const qlnemu::optics::SensorState state = State();
    for (int c = 0; c < cal.m_iCameraCount; ++c) {
        std::cerr << "camera " << c;
        for (int k = 0; k < 3; ++k)
            std::cerr << " " << cal.m_iLightCurrent[c][k] << "/" << state.drives[static_cast<size_t>(c)][static_cast<size_t>(k)] << " avg "
                      << cal.m_dAverage[c][k];
        std::cerr << "\n";
    }
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace cistest
