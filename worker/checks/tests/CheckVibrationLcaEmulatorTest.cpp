// The chromatic aberration check and the vibration check end to end: the
// scanner library and the network scanner emulator on loopback, a
// three-camera CIS scanner (DPI modes 300, 600, 1200) whose optical model
// shows the check sheet with its ruler and vibration target, known colour
// offsets per camera and a known carriage wobble per speed, without noise.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>

#include "EmulatorStationTest.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CColorMatrix.h"
#include "calport/CScannerInterface.h"
#include "checks/TaskCheckChromaticAberration.h"
#include "checks/TaskCheckVibration.h"
#include "environment/Ini.h"
#include "errors/ErrorTables.h"

namespace {

namespace optics = qlnemu::optics;
using Offsets = std::array<std::array<double, 2>, 3>;

int Code(int number) { return static_cast<int>(ToQlnResult(number)); }

constexpr int kCameras = 3;
constexpr int kDpi = 300;

class CheckVibrationLcaEmulatorTest : public qlntest::OpticsStationTest {
protected:
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& more)
    {
        CCancel::Reset();
        OpenOpticsStation("QLNEMU-VIBLCA", "VBL12345", "viblca.log", "cis-modes",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.cameraCount = kCameras;
                              s.widthUnits = kCameras * 8 * 1200;
                              s.optics.sheet = optics::SheetKind::Check;
                              s.optics.noise = false;
                              // A calibrated scanner: the light profiles
                              // bring every colour's white to one level, so
                              // that one threshold (the green channel's)
                              // serves all three.
                              s.optics.factoryProfiles = true;
                              more(s);
                          },
                          true);
        const std::string path = m_root.sub("sheet.ini");
        std::ofstream(path) << m_model->Sheet()->DescriptionSection();
        m_sheet.ReadFromIni(path, "SheetCalibration");
        m_results.Load(m_root.sub("result.ini"));
        ASSERT_EQ(m_s.GetCameraCount(), kCameras);
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("viblca.log"));
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::cerr << text.substr(text.size() > 6000 ? text.size() - 6000 : 0);
        }
        qlntest::OpticsStationTest::TearDown();
        CCancel::Reset();
    }
    template <class Task>
    void Prepare(Task& task, const std::string& section)
    {
        task.m_strSection = section;
        task.m_SheetInfo = m_sheet;
        task.SetResultStore(true, &m_results);
        task.SetResultFolder(m_root.sub("out"));
        task.m_bCheckOriginal = false;
    }
    // Matrices of a calibrated scanner: not unity, so that a check that
    // leaves unity behind is seen.
    void CalibratedMatrices()
    {
        int handle = m_s.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        const double ntsc[9] = {1.1, -0.05, -0.05, -0.1, 1.2, -0.1, 0.0, -0.2, 1.2};
        const double srgb[9] = {0.9, 0.05, 0.05, 0.1, 0.85, 0.05, 0.02, 0.08, 0.9};
        ASSERT_EQ(matrix.Set(ColorMatrixNTSC, ntsc), 0);
        ASSERT_EQ(matrix.Set(ColorMatrixSRGB, srgb), 0);
    }
    std::array<uint8_t, 54> Matrices()
    {
        int handle = m_s.GetHandle();
        CScannerInterface link(handle);
        CColorMatrix matrix(link);
        std::array<uint8_t, 54> all{};
        for (int type = 0; type < 3; ++type) {
            uint8_t one[18] = {};
            EXPECT_EQ(matrix.Get(static_cast<ColorMatrixType>(type), one, false), 0);
            std::copy(one, one + 18, all.begin() + 18 * type);
        }
        return all;
    }
    std::string Key(const std::string& section, const std::string& key)
    {
        return m_results.GetString(section, key, "<none>");
    }

    CSheetInfo m_sheet;
    CIni m_results;
};

TEST_F(CheckVibrationLcaEmulatorTest, CameraBsRedOffsetFailsTheChromaticAberrationCheck)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        // Camera B's red image 0.8 pixel right of the sheet over its whole width.
        const double d = 0.8 / kDpi;
        s.optics.lateralOffsetInch = {Offsets{}, Offsets{{{d, d}, {0, 0}, {0, 0}}}, Offsets{}};
        // The CIS flag (page 193 byte 124): offsets counted in pixels (scale 1).
        s.processingFlags = 1;
    }));
    ASSERT_NO_FATAL_FAILURE(CalibratedMatrices());
    const auto before = Matrices();
    qln::worker::CTaskCheckChromaticAberration task(&m_s);
    Prepare(task, "CheckChromaticAberration");
    task.m_dLimitX = 0.5;
    task.m_dLimitY = 0.5;
    EXPECT_EQ(task.DoTask(), Code(qln::worker::kErrorChromaticX));
    const auto& r = task.m_Measurement.m_Results;
    for (int c = 0; c < kCameras; ++c) {
        EXPECT_GE(task.m_Measurement.m_StoredTicks[static_cast<size_t>(c)], 21) << c;
        for (int s = 0; s < 4; ++s) {
            const double v = r[static_cast<size_t>(c)][static_cast<size_t>(s)];
            if (c == 1 && s == CLateralChromaticAberration::X1)
                EXPECT_NEAR(v, 0.8, 0.1);
            else
                EXPECT_LT(v, 0.1) << "camera " << c << " series " << s;
        }
    }
    const std::string value = Key("CheckChromaticAberration", "95FractileHorizontalRedGreen_Camera_B_pixels");
    EXPECT_NEAR(std::stod(value), 0.8, 0.1) << value;
    EXPECT_EQ(Matrices(), before);
}

TEST_F(CheckVibrationLcaEmulatorTest, TheFastWobbleFailsTheVibrationCheckAtItsEntry)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        // A wobble of 0.1 row at speed 100 and of 0.6 row at speed 50, each
        // with a period of 24 lines.
        s.optics.carriageWobbleTable = {{100, 0, {0.1, 24}}, {50, 0, {0.6, 24}}};
    }));
    ASSERT_NO_FATAL_FAILURE(CalibratedMatrices());
    const auto before = Matrices();
    qln::worker::CTaskCheckVibration task(&m_s);
    Prepare(task, "CheckVibration");
    task.m_Entries = {{300, 0, 100, 8}, {300, 0, 50, 8}};
    task.m_LimitDPI = 300;
    task.m_LimitAmplitudeAverage = 0.5;
    task.m_MediaReloadFrequency = 0;
    EXPECT_EQ(task.DoTask(), Code(qln::worker::kErrorVibrationAmplitude));
    ASSERT_EQ(task.m_Results.size(), 2u);
    EXPECT_NEAR(task.m_Results[0], 2 * 0.1, 0.2 * 2 * 0.1);
    EXPECT_NEAR(task.m_Results[1], 2 * 0.6, 0.2 * 2 * 0.6);
    EXPECT_EQ(Key("CheckVibration", "Resolution_300_Speed50_Gray__pixel").substr(8), "\t( <0.5000 pixel ) failed");
    EXPECT_EQ(Matrices(), before);
}

}  // namespace
