// End to end against the emulated scanner: a CIS scanner with three DPI
// modes scans the optical model's IT8 chart, whose channels see each other's
// colours (a known mix), in 48-bit colour at every mode. A verification
// before the calibration, the calibration, and a verification after it; the
// ATAC calibration answer read while the scanner runs the test.
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "IT8ReferenceFile.h"
#include "ScannerEmulatorRig.h"
#include "Sharedstate/Logger.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "colourstitchlens/ColourSpaces.h"
#include "colourstitchlens/FindIT8.h"
#include "emulator/it8_chart.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "measure/ColorCalibration.h"
#include "measure/KeyboardStatus.h"

namespace {

namespace optics = qlnemu::optics;
constexpr double kReferenceWhite = 230.0;
constexpr double kWhiteScale = 255.0;
// 10 % of each of the other two colours in every channel.
constexpr double kMix = 0.1;
const int kModes[3] = {300, 600, 1200};

class ColorCalibrationEmulatorTest : public scannertest::EmulatorFixture {
protected:
    void SetUp() override
    {
        OpenStation([&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset("cis-modes", s));
            s.optics.sheet = optics::SheetKind::IT8Chart;
            s.optics.noise = false;
            s.optics.factoryProfiles = true;
            s.inquiryBytes.push_back({0xC1, 124, {0x01}});  // the CIS flag
            auto placement = optics::IT8PlacementInWindow(0.3, 1.0, 8.4, 7.0, false, 4);
            for (size_t i = 0; i < 3; ++i)
                for (size_t k = 0; k < 3; ++k)
                    placement.crossTalk[i][k] = i == k ? 1.0 - 2 * kMix : kMix;
            s.optics.it8 = std::make_shared<optics::IT8ChartPlacement>(placement);
            s.atac.pollsUntilDone = 4;
            // A scanner with 16-bit gains whose calibration may adjust them.
            s.optics.gain16 = true;
            s.optics.zo = true;
        });
        m_s.m_bUse_CIS_LightOff = false;
        ASSERT_EQ(m_s.LoadPaper(false), 0);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
        m_out = m_root.sub("run/");
        std::filesystem::create_directories(m_out);
        WriteReference(m_out + "IT8/chart.it8");
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << LogText().substr(0, 6000);
        scannertest::EmulatorFixture::TearDown();
    }

    void WriteReference(const std::string& path)
    {
        it8reference::WriteReferenceFile(
            path, it8reference::ReferenceText(*m_model->Sheet()->IT8Layout(), kReferenceWhite,
                                              [](int, const double rgb[3], double lab[3]) {
                                                  it8reference::LabReadBackAs(rgb, lab, kWhiteScale);
                                              }));
    }

    // The matrix of a type in a DPI mode, as the scanner keeps it.
    std::array<double, 9> Matrix(int dpi, ColorMatrixType type)
    {
        EXPECT_EQ(m_s.WriteDpiMode(dpi), 0);
        int handle = m_s.GetHandle();
        CScannerInterface iface(handle);
        CColorMatrix matrix(iface);
        double m[9] = {};
        EXPECT_EQ(matrix.Get(type, m, false), 0);
        std::array<double, 9> out{};
        for (size_t i = 0; i < 9; ++i)
            out[i] = m[i];
        return out;
    }

    // The worst of the three modes' average colour errors; the 300 dpi one
    // (the mode scanned at its own resolution) into `at300`.
    double Verify(const char* what, double* at300)
    {
        CSW2_ColorCalibration cc;
        cc.SetScanner(&m_s);
        cc.m_bUseSubFolder = true;
        cc.m_bCalibrate = false;
        const int result = cc.Run(m_out.c_str(), "chart.it8");
        EXPECT_EQ(cc.m_vALE.size(), 3u) << what;
        EXPECT_EQ(result, 0) << what;
        EXPECT_TRUE(cc.m_bPassed) << what;
        if (!cc.m_vALE.empty())
            *at300 = cc.m_vALE[0];
        double worst = 0;
        for (double ale : cc.m_vALE) {
            std::cout << what << " ALE " << ale << "\n";
            worst = std::max(worst, ale);
        }
        return worst;
    }

    std::shared_ptr<const optics::COpticalModel> m_model;
    std::string m_out;
};

TEST_F(ColorCalibrationEmulatorTest, CalibrationWritesEveryModeAndVerificationImproves)
{
    double beforeAt300 = 0, afterAt300 = 0;
    const double before = Verify("before", &beforeAt300);

    CSW2_ColorCalibration cc;
    cc.SetScanner(&m_s);
    cc.m_bUseSubFolder = true;
    cc.m_bAdjustGainOffset = true;
    ASSERT_EQ(cc.Run(m_out.c_str(), "chart.it8"), 0);
    std::array<std::array<double, 9>, 3> calibrated{};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kModes[i]);
        calibrated[i] = Matrix(kModes[i], ColorMatrixNTSC);
        EXPECT_EQ(calibrated[i], Matrix(kModes[i], ColorMatrixSRGB));
        // The inverse of the mix (0.7 I + 0.1 J): 1.2857 on the diagonal,
        // -0.1429 beside it. The model is noise-free here; what is left are
        // the 1/256 steps of the stored matrix and, in the modes whose scans
        // are taken at 400 dpi (the highest resolution the calibration
        // scans at), the levels of a window without factory profiles of its
        // own: within 0.035.
        for (size_t k = 0; k < 9; ++k)
            EXPECT_NEAR(calibrated[i][k], k % 4 == 0 ? 0.9 / 0.7 : -0.1 / 0.7, 0.035) << k;
        for (const char* suffix : {"dpi_sRGB.txt", "dpi_Raw.txt"})
            EXPECT_TRUE(std::filesystem::exists(m_out + "ColorCalibration/" + std::to_string(kModes[i]) + suffix));
    }

    const double after = Verify("after", &afterAt300);
    EXPECT_LT(after, before);
    EXPECT_LT(afterAt300, beforeAt300);
    EXPECT_LE(after, CSW2_ColorCalibration::kMaxALE);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(kModes[i]);
        EXPECT_EQ(Matrix(kModes[i], ColorMatrixNTSC), calibrated[i]) << "the verification leaves the matrices";
        EXPECT_EQ(Matrix(kModes[i], ColorMatrixSRGB), calibrated[i]);
        EXPECT_TRUE(std::filesystem::exists(m_out + "ColorCalibration/" + std::to_string(kModes[i]) +
                                            "dpi_Verify_sRGB.txt"));
    }
}

TEST_F(ColorCalibrationEmulatorTest, AtacAnswerAfterTheChosenNumberOfPolls)
{
    KeyboardStatus k(&m_s);
    ASSERT_EQ(m_s.Diagnostics().EnterCalibrateATACTest(), 0);
    int polls = 0;
    bool done = false;
    while (!done && polls < 10) {
        ASSERT_EQ(k.Receive(), 0);
        ++polls;
        done = k.IsReceived();
    }
    EXPECT_EQ(polls, 4);
    EXPECT_EQ(k.GetRawByte(0), 120);
    EXPECT_EQ(k.GetRawByte(10), 130);
    EXPECT_EQ(k.GetByte(0), 100);
    EXPECT_EQ(k.GetByte(10), 110);
    EXPECT_TRUE(k.EvaluateLidSensor());
    EXPECT_EQ(m_s.Diagnostics().ExitTest(), 0);
}

}  // namespace

