// The A2 first-line calibration end to end against the emulator's cis-level
// station that keeps a first-line offset, the first-line sheet in it: the
// calibration finds the truth's first-line error and the tilt of the line,
// and after the offset is written a new scan shows no error.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include "EmulatorStationTest.h"
#include "cis/A2CalibrateFirstLine.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"

namespace cistest {
namespace {

class A2FirstLineOnTheStation : public qlntest::EmulatorStationTest,
                                public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        StartStation("QLNEMU-A2", "A2L000000001", [](qlnemu::ScannerSettings& s) {
            s.optics.sheet = qlnemu::optics::SheetKind::FirstLine;
            s.optics.firstLine = true;
            s.optics.firstLineErrorUnits = GetParam();
            s.optics.cameras = 2;  // 16 inches: two cameras show the tilt and the step between them
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-level", s));
        });
        HookLibrary("a2.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        m_cal.m_pScanner = &m_s;
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("a2.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 20000 ? text.size() - 20000 : 0);
        }
        qlntest::EmulatorStationTest::TearDown();
    }
    // The truth's line top in rows of the picture (its first row 1.2 inch
    // before the first line) at the columns the calibration samples, with
    // their straight line.
    void Truth(int dpi, int width, double& meanRow, double& slope) const
    {
        std::vector<double> x(100), y(100);
        double sum = 0;
        for (size_t k = 0; k < 100; ++k) {
            const double column = static_cast<double>(k) * width / 100;
            x[k] = column;
            y[k] = (m_model->FirstLinePageRow((std::floor(column) + 0.5) / dpi, dpi) + 1.2) * dpi;
            sum += y[k];
        }
        meanRow = sum / 100;
        double mx = 0, sxx = 0, sxy = 0;
        for (double v : x)
            mx += v / 100;
        for (size_t k = 0; k < 100; ++k) {
            sxx += (x[k] - mx) * (x[k] - mx);
            sxy += (x[k] - mx) * (y[k] - meanRow);
        }
        slope = sxy / sxx;
    }
    int32_t Buffer15()
    {
        uint8_t b[4] = {};
        EXPECT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), b, 1, 15, 0, 4), 0);
        return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    }

    std::shared_ptr<const qlnemu::optics::COpticalModel> m_model;
    CA2CalibrateFirstLine m_cal;
};

TEST_P(A2FirstLineOnTheStation, FindsTheErrorAndTheTiltAndTheWrittenOffsetMendsIt)
{
    const double error = GetParam() / 1200.0;
    ASSERT_EQ(m_cal.Calibrate(), 0);
    const int dpi = m_cal.m_Pic.m_iResolution;
    const int width = m_cal.m_Pic.m_iWidth;
    ASSERT_EQ(dpi, m_model->Config().opticalDpi);
    ASSERT_TRUE(m_cal.m_Pic.IsRGB());
    ASSERT_EQ(width, static_cast<int>(m_model->WidthInch() * dpi));
    ASSERT_EQ(m_cal.m_iLines, 3 * dpi);
    double meanRow = 0, slope = 0;
    Truth(dpi, width, meanRow, slope);
    // The truth's line lies its distance before the first line, earlier in
    // the picture by the error (a late first line sees the sheet further on).
    EXPECT_NEAR(1.2 - meanRow / dpi - qlnemu::optics::kFirstLineDistanceInch, error, 0.02);
    // The error within one line, and the truth's tilt within half a pixel over the width.
    EXPECT_NEAR(m_cal.m_dCalculatedOffset, error, 1.0 / dpi);
    EXPECT_NEAR(m_cal.m_dSlope * width, slope * width, 0.5);

    const double found = m_cal.m_dCalculatedOffset;
    ASSERT_EQ(m_cal.ScanLine(), 0);
    const int32_t written = static_cast<int32_t>(-found * 1200);
    EXPECT_EQ(Buffer15(), written);
    // A new scan: the first line where it should be.
    ASSERT_EQ(m_cal.ScanFirstLine(), 0);
    ASSERT_EQ(m_cal.Evaluate(), 0);
    EXPECT_NEAR(m_cal.m_dCalculatedOffset, 0.0, 1.0 / dpi);
}

// Late and early first lines.
INSTANTIATE_TEST_SUITE_P(Errors, A2FirstLineOnTheStation, ::testing::Values(90, -60),
                         [](const auto& info) {
                             return info.param < 0 ? "Early" + std::to_string(-info.param)
                                                   : "Late" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace cistest
