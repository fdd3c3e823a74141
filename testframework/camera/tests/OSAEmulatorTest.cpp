// The optical stitch adjustment against the emulator's stitching and
// adjustment chart on a K-plate station: the CM pattern scanned and measured
// against the cameras' tilts in the truth, the paper moved to the adjustment
// area, the cameras aligned by their motors under the manual clock and the
// stitch values written for every mode.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "EmulatorStationTest.h"
#include "camera/OSA.h"
#include "cameraalignment/OscilloscopeStitchAndAlignment.h"
#include "emulator/kplate_preset.h"
#include "emulator/osa_sheet.h"
#include "environment/ConHeader.h"
#include "errors/ErrorTables.h"
#include "platform/notify.h"

namespace {
using namespace qlnemu::kplates;

struct Chart {
    const char* preset;
    std::vector<double> heightsMm;
    // Each camera sees every line of the chart falling by its tilt; the
    // automatic stitching then finds the left camera's line end that much
    // lower at each boundary, within its limit of 2 pixels here.
    std::vector<double> tiltsPx;
    std::vector<int> stuck;
    // The manual clock's time of one alignment pass.
    uint32_t passMs = 100;
};

class OsaChartEmulator : public qlntest::EmulatorStationTest, public ::testing::WithParamInterface<Chart> {
protected:
    void Open(const Chart& chart)
    {
        StartStation("QLNEMU-CM", "CMC000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(chart.preset, s));
            s.kplates.osaSheet = true;
            s.kplates.osaHeightsMm = chart.heightsMm;
            s.kplates.osaStitchErrors = std::vector<double>(chart.heightsMm.size() - 1, 0.0);
            s.kplates.cmChart = true;
            s.kplates.cmTiltPx = chart.tiltsPx;
            // Motors four times as fast as the station's own.
            s.optics.motorInchPerSecond = 4.0 / 2400.0;
            s.optics.motorStepInch = 4.0 / 2400.0 / 1000.0;
            s.optics.stuckMotors = chart.stuck;
        });
        HookLibrary("osachart.log");
        m_previousHandler = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        ASSERT_EQ(m_s.WriteDpiMode(600), 0);
        m_model = m_emulator->KPlateModel(0);
        ASSERT_NE(m_model, nullptr);
        // The K-plate ranges as the station's K-plate step leaves them.
        const int n = m_model->Config().cameras;
        const SideTruth left = m_model->Side(0, 600), right = m_model->Side(1, 600);
        const int off = (n - 1) * m_model->Camera(0, 600).pixels;
        ASSERT_EQ(m_s.WriteStartStop(false, left.areaStart, left.areaStop), 0);
        ASSERT_EQ(m_s.WriteStartStop(true, right.areaStart - off, right.areaStop - off), 0);
        COscilloscopeStitchAndAlignment::ResetProcessCounters();
        m_osa.m_pScanner = &m_s;
        m_osa.m_strOutputFolder = m_root.sub("out") + "/";
        m_osa.m_bSaveAlways = true;
        // One alignment pass takes 100 ms of the manual clock.
        m_osa.m_AlignmentPass = [this](COscilloscopeStitchAndAlignment& o, CContScan& scan) {
            o.DoTest(scan);
            m_clock.clock().Advance(m_passMs);
        };
    }
    void TearDown() override
    {
        if (HasFailure()) {
            std::ifstream in(m_root.sub("osachart.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 8000 ? text.size() - 8000 : 0);
        }
        if (m_previousHandler)
            plat::SetNotifyHandler(m_previousHandler);
        COscilloscopeStitchAndAlignment::ResetProcessCounters();
        qlntest::EmulatorStationTest::TearDown();
    }
    int StitchWrites() const
    {
        int n = 0;
        for (const auto& e : m_emulator->CommandLog())
            n += e.kind == qlnemu::LogKind::Command && e.opcode() == 0x3B && e.cdb[2] == 1;
        return n;
    }

    COSA m_osa;
    uint32_t m_passMs = 100;
    std::shared_ptr<const CKPlateModel> m_model;
    plat::NotifyHandler m_previousHandler = nullptr;
};

class OsaChartStuckMotor : public OsaChartEmulator {};
class OsaChartRun : public OsaChartEmulator {};

// The steps one by one: with a motor that does not move the alignment ends
// at the bound with 1005 and no motor running.
TEST_P(OsaChartStuckMotor, TheCMLineGivesEveryTiltAndTheBoundEndsTheAlignment)
{
    const Chart& chart = GetParam();
    m_passMs = chart.passMs;
    Open(chart);
    const int n = m_model->Config().cameras;
    ASSERT_EQ(m_osa.ScanCMPattern(), 0u);
    ASSERT_EQ(m_osa.DoCalculationCM(), 0u);
    for (int c = 0; c < n; ++c)
        EXPECT_NEAR(m_osa.m_dTilt[c], chart.tiltsPx[static_cast<size_t>(c)], 0.3) << c;
    ASSERT_EQ(m_osa.DoScanAdder(), 0u);
    const uint64_t start = m_clock.clock().NowMs();
    const QlnResult aligned = m_osa.RunOsaScan();
    const uint64_t took = m_clock.clock().NowMs() - start;
    EXPECT_EQ(aligned, ToQlnResult(1005));
    EXPECT_GE(took, 600000u);
    EXPECT_NE(m_osa.m_pStitchAndAlign->m_CameraState[1], OSA_CA_STATUS_DONE);
    for (const auto& m : m_emulator->GetStationState(0).cameraMotors)
        EXPECT_EQ(m.running, 0);
}

TEST_P(OsaChartRun, TheWholeTestAlignsStoresTheStitchValuesAndStitchesOnTheCMPattern)
{
    const Chart& chart = GetParam();
    m_passMs = chart.passMs;
    Open(chart);
    const int before = StitchWrites();
    ASSERT_EQ(m_osa.DoTest(), 0u);
    for (int c = 0; c < m_model->Config().cameras; ++c) {
        EXPECT_NEAR(m_osa.m_dTilt[c], chart.tiltsPx[static_cast<size_t>(c)], 0.3) << c;
        EXPECT_EQ(m_osa.m_pStitchAndAlign->m_CameraState[c], OSA_CA_STATUS_DONE) << c;
    }
    // The measured stitch values and then the diagonal ones, every mode.
    EXPECT_EQ(StitchWrites() - before, 6);
    for (const char* f : {"_OSA_CM.tif", "OSA_cm_PreOSA.tif", "OSA_cm_Stitch.tif", "OSA_cm.tif"}) {
        CPicture back;
        EXPECT_EQ(back.ReadTiff((m_osa.m_strOutputFolder + f).c_str()), 0u) << f;
        EXPECT_GT(back.m_iHeight, 0) << f;
    }
    std::ifstream con(m_osa.m_strOutputFolder + "OSA_Adder.con", std::ios::binary);
    std::string head(200, '\0');
    con.read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_NE(head.find("[Oscilloscope]"), std::string::npos);
    for (const auto& m : m_emulator->GetStationState(0).cameraMotors)
        EXPECT_EQ(m.running, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Presets, OsaChartRun,
    ::testing::Values(Chart{"kplate-28", {0.04, -0.03, 0.06, 0.02, -0.05}, {1.2, -1.5, 0.5, 1.8, 1.2}, {}},
                      Chart{"kplate-17", {0.04, -0.03, 0.06, 0.02}, {-1.0, 1.6, 0.0, -1.0}, {}}),
    [](const auto& info) { return info.index == 0 ? "Stepped28" : "Timed17"; });
INSTANTIATE_TEST_SUITE_P(Presets, OsaChartStuckMotor,
                         ::testing::Values(Chart{"kplate-17", {0.04, -0.03, 0.06, 0.02}, {0.5, 0.0, 0.0, 0.5}, {1},
                                                 1000}));

}  // namespace
