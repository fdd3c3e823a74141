// The older software oscilloscope against the network scanner emulator's
// K-plate stations: the camera handling bit and the model character as the
// scanner library reads them, and the dialog set up on the family-17 and
// family-28 presets, showing the station's line.
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "OscEmulatorRig.h"
#include "emulator/kplate_preset.h"
#include "environment/PathHelpers.h"
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using namespace qln::optotune;

struct Operations : IOldOscilloscopeOperations {
    void OnExecuteCorrectionButton(COld_Oscilloscope_Dialog&) override {}
    void DoScan(COld_Oscilloscope_Dialog&) override {}
    void MotorStep(COld_Oscilloscope_Dialog&, int) override {}
    void RunCameraTool(COld_Oscilloscope_Dialog&, int) override {}
};

class OldOscilloscopeEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        m_program.Enter(m_programFolder);
    }
    void TearDown() override
    {
        m_program.Leave();
        qlntest::EmulatorStationTest::TearDown();
    }
    void Open(const std::string& preset, bool newCameras, char model)
    {
        StopStation();
        StartStation("QLNEMU-OLD", "OLD000000001", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            s.kplates.newCameraHandling = newCameras;
            s.modelCharacter = model;
        });
        HookLibrary("old.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    std::string m_programFolder = m_root.sub("prog");
    osctest::OscEmulatorProgram m_program;
};

TEST_F(OldOscilloscopeEmulator, CameraHandlingBitAndModelCharacter)
{
    struct Case {
        const char* preset;
        bool newCameras;
        char model;
        int family;
    };
    for (const Case c : {Case{"kplate-17", false, '$', 17}, Case{"kplate-28", true, 0, 28}}) {
        SCOPED_TRACE(c.preset);
        Open(c.preset, c.newCameras, c.model);
        EXPECT_EQ(m_s.GetScannerFamily(), c.family);
        EXPECT_EQ(m_s.InquiryPages().GetFlag(PageC1, 124, 0, true), c.newCameras);
        EXPECT_EQ(m_s.IsPipralScanner(), c.newCameras);
        EXPECT_EQ(m_s.InquiryPages().GetUInt8(PageC0, 65, 0xFF), static_cast<uint8_t>(c.model));
        const OscScannerKind k = ReadOscScannerKind(m_s);
        EXPECT_EQ(k.page193Byte124Bit0, c.newCameras);
        EXPECT_EQ(k.model, c.model);
    }
}

TEST_F(OldOscilloscopeEmulator, Family17ShowsTheStationsLine)
{
    Open("kplate-17", false, '$');
    Operations ops;
    COld_Oscilloscope_Dialog d(ops);
    ASSERT_TRUE(d.AttachScanner(&m_s));
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    ASSERT_TRUE(d.m_bViewsInitialised);
    EXPECT_FALSE(d.m_bFamilyGroup2);
    EXPECT_EQ(d.Text(1108), "Lig&ht Profile");
    // The model character shows Quick Correct and the MTF limits.
    EXPECT_FALSE(d.Control(1129)->isHidden());
    EXPECT_EQ(d.Text(1131), "25");
    // Four cameras, the pixel mask switched off and its box hidden.
    EXPECT_FALSE(d.Control(1087)->isHidden());
    EXPECT_TRUE(d.Control(1100)->isHidden());
    EXPECT_TRUE(d.Control(1120)->isHidden());
    // Green, as the uncorrected start selects it, and a few pictures.
    d.m_ContScan.m_eColor = 1;
    ASSERT_TRUE(d.SetUpScan());
    for (int picture = 0; picture < 3; ++picture) {
        ASSERT_EQ(d.m_ContScan.ReadNext(), 0);
        d.DrawProfiles();
    }
    const int length = d.m_ContScan.m_iLineLength;
    ASSERT_GT(length, 1000);
    ASSERT_EQ(d.m_pOverview->Length(), length);
    EXPECT_EQ(std::memcmp(d.m_pOverview->Profile(), d.m_ContScan.GetColorBuffer(1), static_cast<size_t>(length)), 0);
    d.SelectCamera(2);
    d.Check(1103, true);
    d.OnDetailNormal();
    EXPECT_EQ(d.m_pLeftDetail->m_iZoom, 16);
    d.m_ContScan.StopScan();
}

TEST_F(OldOscilloscopeEmulator, Family28HasTheKPlateView)
{
    Open("kplate-28", false, 0);
    Operations ops;
    COld_Oscilloscope_Dialog d(ops);
    QlnResult result = 0;
    ASSERT_TRUE(d.AttachScanner(&m_s));
    d.m_piResult = &result;
    d.show();
    d.repaint();
    QCoreApplication::processEvents();
    EXPECT_TRUE(d.m_bFamilyGroup2);
    EXPECT_EQ(d.Text(1108), "Camera Adjust");
    EXPECT_EQ(result, 0x823703E5u);
    EXPECT_FALSE(d.Control(1100)->isHidden());  // camera E
    ASSERT_TRUE(d.SetUpScan());
    ASSERT_EQ(d.m_ContScan.ReadNext(), 0);
    d.DrawProfiles();
    // "Camera Adjust": the K-plate layout with the light profile and
    // width/centre controls.
    QTest::mouseClick(static_cast<QAbstractButton*>(d.Control(1108)), Qt::LeftButton);
    EXPECT_TRUE(d.m_bKPlateMode);
    EXPECT_TRUE(d.m_bKPlateViewShown);
    EXPECT_FALSE(d.Control(1159)->isHidden());
    EXPECT_FALSE(d.Control(1162)->isHidden());
    EXPECT_TRUE(d.Control(1167)->isEnabled());
    QTest::mouseClick(static_cast<QAbstractButton*>(d.Control(1103)), Qt::LeftButton);
    EXPECT_FALSE(d.m_bKPlateMode);
    EXPECT_TRUE(d.Control(1159)->isHidden());
    d.m_ContScan.StopScan();
}

}  // namespace
