// The calibration object against the network scanner emulator: set up with
// the task's records, the scanner prepared, an area scan set up in colour and
// grey at the preset's resolution and one block read.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "basiccal/PCAidedBasicCalibration.h"
#include "binding/ScanFwd.h"
#include "emulator/optical_model.h"
#include "emulator/optics_preset.h"
#include "fidello/TaskParamRecords.h"
#include "results/ResultsBasicCalibration.h"

namespace {

// SCSI operation codes, used to pick SEND, SET WINDOW and SCAN out of the emulator's command log.
constexpr uint8_t kSendOpcode = 0x2A;
constexpr uint8_t kSetWindowOpcode = 0x24;
constexpr uint8_t kScanOpcode = 0x1B;

// Runs once per optics preset; the parameter is the preset's name.
class BasicCalEmulator : public qlntest::EmulatorStationTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        StartStation("QLNEMU-BASICCAL", "BCL000000001",
                     [](qlnemu::ScannerSettings& s) { ASSERT_TRUE(qlnemu::ApplyOpticsPreset(GetParam(), s)); });
        HookLibrary("basiccal.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_s.m_bUse_CIS_LightOff = false;
        // The test takes its expected pixel counts, width and resolution from this model, so they
        // follow the preset instead of being fixed numbers.
        m_model = m_emulator->OpticalModel(0);
        ASSERT_NE(m_model, nullptr);
    }
    void TearDown() override
    {
        // The log is printed before the base class tears the station down, while the emulator is
        // still there to ask.
        if (HasFailure()) {
            for (const auto& e : m_emulator->CommandLog())
                std::cerr << qlnemu::FormatLogEntry(e) << "\n";
        }
        EmulatorStationTest::TearDown();
    }
    // Counts from the last ClearCommandLog on, so the test clears the log before each step it
    // wants to examine.
    std::vector<qlnemu::CommandLogEntry> Commands(uint8_t opcode) const
    {
        std::vector<qlnemu::CommandLogEntry> out;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == opcode)
                out.push_back(e);
        return out;
    }

    std::shared_ptr<const qlnemu::optics::COpticalModel> m_model;
};

// One calibration object goes through preparation, a colour and a grey set-up in turn; the grey
// pass therefore runs on the buffers the colour pass allocated.
TEST_P(BasicCalEmulator, PreparedAreaScanInColourAndGrey)
{
    // The scanner's own matrices before the calibration.
    std::vector<uint8_t> matrices(54);
    // Gives 54 different values, from 1 to 160, so a shifted or shortened backup cannot compare
    // equal.
    for (size_t i = 0; i < matrices.size(); ++i)
        matrices[i] = static_cast<uint8_t>(3 * i + 1);
    ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), matrices.data(), 1, 4, 0, 54), 0);

    qln::worker::CalibrateBasicParameters settings;
    CResults_BasicCalibration results;
    CPCAidedBasicCalibration cal(&m_s, 0);
    cal.m_ptrSettings = &settings;
    cal.m_ptrResults = &results;

    // Drops the test's own buffer write, leaving only what the preparation sends.
    m_emulator->ClearCommandLog();
    ASSERT_EQ(cal.PrepareScannerForCalibration(), 0);
    EXPECT_EQ(std::vector<uint8_t>(cal.m_ColorMatrixBackup, cal.m_ColorMatrixBackup + 54), matrices);
    const auto sends = Commands(kSendOpcode);
    EXPECT_TRUE(std::any_of(sends.begin(), sends.end(), [](const qlnemu::CommandLogEntry& e) {
        return e.cdb[2] == 0xFD && e.cdb[4] == 0 && e.cdb[5] == 0x11;
    })) << "unity matrices loaded";
    const std::vector<uint8_t> identity = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    const auto written = m_emulator->BufferContents(0, 7);
    // Guards the copy of 18 bytes below against a shorter buffer.
    ASSERT_GE(written.size(), 18u);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.begin() + 18), identity);

    const int dpi = m_model->Config().opticalDpi;
    int pixels = 0;
    for (int c = 0; c < m_model->Config().cameras; ++c)
        pixels += m_model->PixelCount(c, dpi);
    // The same rule as in the object: the pixels of all cameras plus 8.
    const int L = pixels + 8;
    const int64_t v = m_s.InquiryPages().GetInt32(PageC1, 24, 0);
    // Uses the scanner's own resolution, not the dpi of the scan, and goes to 64 bits before
    // multiplying.
    const int64_t pictureLength = 2 * (v + 3 * int64_t{m_s.GetResolution()} * L);
    const int level = m_s.IsType3Or8Or9() ? 0 : (m_s.IsColorScanner() ? 25 : 20);

    // Colour comes first and grey second, yet the picture length expected is the same for both,
    // factor 3 included.
    for (int type : {3, 2}) {
        SCOPED_TRACE(type);
        m_emulator->ClearCommandLog();
        ASSERT_EQ(cal.SetUpScan(0.0, 1.0, m_model->WidthInch(), 0.5, type, dpi), 0);
        EXPECT_EQ(cal.m_iAreaBufferLength, L);
        EXPECT_EQ(cal.m_iLinePixels, pixels);
        ASSERT_NE(cal.m_pWhiteAreaBuffer_RGB, nullptr);
        // The last element of each buffer is there (the sanitizer build checks it).
        cal.m_pWhiteAreaBuffer_RGB[3 * L - 1] = 1;
        cal.m_pBlackAreaBuffer_GRAY[L - 1] = 1;
        cal.m_pdLevelProfile[3][L - 1] = 1.0;
        EXPECT_EQ(cal.m_Pic.m_iLength, pictureLength);

        const auto windows = Commands(kSetWindowOpcode);
        // Exactly one window also shows that the set-up was not repeated.
        ASSERT_EQ(windows.size(), 1u);
        // The emulator's note lists the window's level byte as speed.
        EXPECT_NE(windows[0].note.find("speed " + std::to_string(level)), std::string::npos) << windows[0].note;
        const auto scans = Commands(kScanOpcode);
        ASSERT_EQ(scans.size(), 1u);
        // 224 is 0xE0, the usual window identifier.
        EXPECT_NE(scans[0].note.find("window 224"), std::string::npos) << scans[0].note;

        int received = 0;
        // Reads at most 1 MiB and never more than the picture buffer holds.
        ASSERT_EQ(m_s.ReadImageData(cal.m_Pic.m_Buffer, std::min(cal.m_Pic.m_iLength, 1 << 20), received), 0);
        EXPECT_GT(received, 0);
    }
    // Setting up and reading a raw block add nothing to the line counters.
    EXPECT_EQ(cal.m_iCountLine_White_RGB, 0);
    EXPECT_EQ(cal.m_iCountLine_White_GRAY, 0);
}

INSTANTIATE_TEST_SUITE_P(Presets, BasicCalEmulator, ::testing::Values("cis-current", "ccd"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // cis-current becomes cis_current.
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
