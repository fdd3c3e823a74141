// The stitch wire record against the network scanner emulator's optical
// model on the "ccd" preset: a dark area on the glass at both ends of every
// camera's field and the stitch wire (the thin dark line on the glass) in
// the middle of every overlap, read from camera-mode lines of white paper;
// the model's geometry gives where each camera sees them. The sensor is the
// stitch wire family's: no black patch between the field and the white
// patch at the camera's end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "EmulatorStationTest.h"
#include "environment/PathHelpers.h"
#include "optotune/SCA.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace optotunetest {
namespace {

using qlnemu::optics::COpticalModel;

constexpr int kCameras = 4;
constexpr double kCameraInch = 8.0;
// The dark areas begin (end) this far inside the camera's own part of the
// field, clear of what its neighbour sees, and are this wide.
constexpr double kInsetInch = 0.25;
double LeftWidthInch(int c) { return 0.40 + 0.05 * c; }
double RightWidthInch(int c) { return 0.60 - 0.05 * c; }
constexpr double kWireInch = 0.006, kWireTransmission = 0.03, kDarkTransmission = 0.1;
constexpr double kBlurInch = 0.0027;  // 0.8 pixels at 300 dpi
// A CCD's temporal noise at 8 bits: about a level rms in the dark.
constexpr double kNoiseFactor = 0.5;

class ScaEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
        StartStation("QLNEMU-SCA", "SCA000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyOpticsPreset("ccd", s));
            // White paper from 19.5 inches on: the window starts on it.
            s.optics.sheet = qlnemu::optics::SheetKind::Ruler;
            // The stitch wire family's sensor: after the field only the
            // white patch and the dark tail, no black patch between them.
            s.optics.stitchWireSensor = true;
            // The lens of a CCD camera at 300 dpi spreads an edge on the
            // glass over two to three pixels.
            s.optics.noiseFactor.assign(kCameras, kNoiseFactor);
            s.optics.blurInch.assign(kCameras, {{{kBlurInch, kBlurInch}, {kBlurInch, kBlurInch}, {kBlurInch, kBlurInch}}});
            for (int c = 0; c < kCameras; ++c) {
                if (c > 0)
                    s.optics.glassDust.push_back({c * kCameraInch, kWireInch, kWireTransmission});
                const double left = c * kCameraInch + kInsetInch, right = (c + 1) * kCameraInch - kInsetInch;
                s.optics.glassDust.push_back({left + LeftWidthInch(c) / 2, LeftWidthInch(c), kDarkTransmission});
                s.optics.glassDust.push_back({right - RightWidthInch(c) / 2, RightWidthInch(c), kDarkTransmission});
            }
        });
        HookLibrary("sca.log");
        m_previousHandler = plat::SetNotifyHandler(
            [](plat::NotifyKind, const std::string&, const std::string& text) { s_notices.push_back(text); });
        s_notices.clear();
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
    }
    void TearDown() override
    {
        plat::SetNotifyHandler(m_previousHandler);
        SetProgramFolderForTesting("");
        qlntest::EmulatorStationTest::TearDown();
    }

    // The camera column (pixel centres at whole numbers) where camera c sees
    // sheet x: the sensor position whose footprint begins there, found on
    // the model's lens law.
    double ColumnOf(int c, double x, int dpi) const
    {
        const auto layout = m_model->Layout(c, dpi);
        double lo = 0, hi = layout.light.second - layout.light.first;
        for (int i = 0; i < 60; ++i) {
            const double mid = (lo + hi) / 2;
            (m_model->SheetX(c, mid, dpi) < x ? lo : hi) = mid;
        }
        return c * m_model->PixelCount(c, dpi) + layout.light.first + lo - 0.5;
    }
    double WidthMm(int c, double from, double to, int dpi) const
    {
        return (ColumnOf(c, to, dpi) - ColumnOf(c, from, dpi)) * 25.4 / dpi;
    }

    static std::vector<std::string> s_notices;
    std::string m_program = m_root.sub("prog");
    CScanner m_s;
    std::shared_ptr<const COpticalModel> m_model;
    plat::NotifyHandler m_previousHandler = nullptr;
};

std::vector<std::string> ScaEmulator::s_notices;

TEST_F(ScaEmulator, TenLinesGiveTheDarkAreasWidthsAndTheWiresOfEveryCamera)
{
    char section[64];
    std::snprintf(section, sizeof(section), "[0x%X]\r\nSCA_StitchWireDist=40\r\n",
                  m_s.InquiryPages().GetUInt8(PageC0, 65, 0));
    std::ofstream(m_program + "/Kaldor6.ini", std::ios::binary) << section;

    CContScan scan(&m_s);
    scan.m_dTopInches = 19.6;
    ASSERT_EQ(scan.SetScanWindow(static_cast<int>(ScanModeType::RGB)), 0);
    const int dpi = m_s.GetResolution();
    for (int c = 0; c < kCameras; ++c) {
        SCOPED_TRACE(c);
        qln::optotune::SCA sca;
        scan.m_iSelectedCamera = c;
        const double wire = c > 0 ? ColumnOf(c, c * kCameraInch, dpi) : -1.0;
        const double rightWire = c + 1 < kCameras ? ColumnOf(c, (c + 1) * kCameraInch, dpi) : -1.0;
        int found[3] = {}, foundRight[3] = {};
        for (int line = 0; line < 10; ++line) {
            ASSERT_EQ(scan.ReadNext(), 0);
            ASSERT_TRUE(sca.Measure(scan));
            // Camera-mode lines read the unlit lead-in at the front end's
            // black level, well below the 20 that the left search skips, so
            // the darkest column before the dark area is the wire's.
            for (int k = 0; k < 3 && c > 0; ++k) {
                EXPECT_NEAR(sca.m_iLeftWire[k], wire, 1.0) << line;
                found[k] += std::abs(sca.m_iLeftWire[k] - wire) <= 1.0 ? 1 : 0;
            }
            // From the camera's end past the dark tail to the white patch,
            // the darkest column inside it is the wire's.
            for (int k = 0; k < 3 && c + 1 < kCameras; ++k) {
                EXPECT_NEAR(sca.m_iRightWire[k], rightWire, 1.0) << line;
                foundRight[k] += std::abs(sca.m_iRightWire[k] - rightWire) <= 1.0 ? 1 : 0;
            }
        }
        EXPECT_EQ(sca.m_iStitchWire_Dist, 40);
        const double left = c * kCameraInch + kInsetInch, right = (c + 1) * kCameraInch - kInsetInch;
        // The width between the record's edges, each a pixel outside the
        // crossing of the threshold a sixth of the way up from the dark
        // level, which on the lens's soft edges lies about a pixel inside.
        const double tolerance = 0.05;
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            EXPECT_NEAR(sca.m_maWidth[k].GetMean(), WidthMm(c, left, left + LeftWidthInch(c), dpi), tolerance);
            EXPECT_NEAR(sca.m_maWidth[3 + k].GetMean(), WidthMm(c, right - RightWidthInch(c), right, dpi), tolerance);
            if (c == 0) {
                EXPECT_EQ(sca.m_iLeftWire[k], -1);
                EXPECT_EQ(sca.m_maWire[k].GetMean(), -1.0);
            } else {
                EXPECT_EQ(found[k], 10);
                EXPECT_NEAR(sca.m_maWire[k].GetMean(), wire, 1.0);
            }
            if (c == kCameras - 1) {
                EXPECT_EQ(sca.m_iRightWire[k], -1);
                EXPECT_EQ(sca.m_maWire[3 + k].GetMean(), -1.0);
            } else {
                EXPECT_EQ(foundRight[k], 10);
                EXPECT_NEAR(sca.m_maWire[3 + k].GetMean(), rightWire, 1.0);
            }
        }
    }
    EXPECT_TRUE(s_notices.empty());
    scan.StopScan();
}

}  // namespace
}  // namespace optotunetest
