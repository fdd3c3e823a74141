// The black and white areas read from the emulated scanner's calibration
// sheet by a running area scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "EmulatorStationTest.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"

namespace {

namespace optics = qlnemu::optics;

class AreaEmulator : public qlntest::EmulatorStationTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        StartStation("QLNEMU-BWAREA", "BWA000000001",
                     [](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset(GetParam(), s)); });
        HookLibrary("bwarea.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
    }
    std::shared_ptr<const optics::COpticalModel> m_model;
};

// The direct area reading in colour and grey on the sheet: H lines of the
// white area, the black edge found, H lines of the black area behind it.
TEST_P(AreaEmulator, DirectReadingSumsBothAreas)
{
    qln::worker::CalibrateBasicParameters settings;
    CResults_BasicCalibration results{};
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_ptrSettings = &settings;
    cal.m_ptrResults = &results;

    const int dpi = m_model->Config().opticalDpi;
    const double top = dpi > 300 ? 8.75 : 8.0;
    for (int type : {3, 2}) {
        SCOPED_TRACE(type);
        ASSERT_EQ(cal.SetUpScan(0.0, top, m_model->WidthInch(), 8.0, type, dpi), 0);
        ASSERT_EQ(cal.Read_BW_Area(), 0);
        const int h = cal.BWAreaLinesToSum();
        const bool rgb = type == 3;
        const int32_t whiteLines = rgb ? cal.m_iCountLine_White_RGB : cal.m_iCountLine_White_GRAY;
        const int32_t blackLines = rgb ? cal.m_iCountLine_Black_RGB : cal.m_iCountLine_Black_GRAY;
        EXPECT_GE(whiteLines, h);
        EXPECT_GE(blackLines, 1);
        EXPECT_LE(blackLines, h + 2 * h);
        // The middle of camera A: bright in the white sums, dark in the black
        // ones (the contact image sensor's gray, not yet calibrated, reads
        // its white at about 110).
        const int pixel = m_model->PixelCount(0, dpi) / 2;
        const int e = rgb ? 3 * pixel + 1 : pixel;
        const int32_t* white = rgb ? cal.m_pWhiteAreaBuffer_RGB : cal.m_pWhiteAreaBuffer_GRAY;
        const int32_t* black = rgb ? cal.m_pBlackAreaBuffer_RGB : cal.m_pBlackAreaBuffer_GRAY;
        ASSERT_GT(whiteLines, 0);
        ASSERT_GT(blackLines, 0);
        EXPECT_GT(white[e] / double(whiteLines), 100.0);
        EXPECT_LT(black[e] / double(blackLines), 60.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, AreaEmulator, ::testing::Values("ccd", "cis-current"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
