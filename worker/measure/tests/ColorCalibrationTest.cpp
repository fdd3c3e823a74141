// Colour calibration per resolution on the scripted stand-in library: the
// file names, the attempts and the early ends.
#include <filesystem>
#include <string>

#include "MeasureRig.h"
#include "platform/clock.h"
#include "measure/ColorCalibration.h"
#include "measure/ResultLookups.h"

namespace {

using measuretest::ScriptedScannerTest;

class ColorCalibrationTest : public ScriptedScannerTest {
protected:
    void SetUp() override
    {
        ScriptedScannerTest::SetUp();
        Page(0xC1, 8) = 1;  // a colour scanner
        m_s.ClearInquiryPages();
        m_out = m_root.sub("out/");
        std::filesystem::create_directories(m_out);
        m_cc.SetScanner(&m_s);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(m_out + "ColorCalibration/" + name); }

    std::string m_out;
    CSW2_ColorCalibration m_cc;
};

TEST_F(ColorCalibrationTest, ANonColourScannerIsLeftAlone)
{
    Page(0xC1, 8) = 0;
    m_s.ClearInquiryPages();
    m_s.IsColorScanner();  // the page read itself
    const size_t before = m_scanner.commands.size();
    EXPECT_EQ(m_cc.Run(m_out.c_str(), "chart.it8"), 0);
    EXPECT_EQ(m_scanner.commands.size(), before) << "nothing sent";
    EXPECT_FALSE(std::filesystem::exists(m_out + "ColorCalibration"));
}

TEST_F(ColorCalibrationTest, FileNames)
{
    std::snprintf(m_cc.m_szOutputFolder, sizeof m_cc.m_szOutputFolder, "%s", "/data/run/");
    struct Case {
        int resolution, rescan;
        bool calibrate;
        const char* suffix;
        const char* expected;
    };
    const Case cases[] = {
        {600, 0, true, ".tif", "/data/run/ColorCalibration/600dpi.tif"},
        {600, 2, true, "_Marked.tif", "/data/run/ColorCalibration/600dpi_rescan2_Marked.tif"},
        {600, 0, false, "_sRGB.txt", "/data/run/ColorCalibration/600dpi_Verify_sRGB.txt"},
        {0, 1, false, "_Error_sRGB.txt", "/data/run/ColorCalibration/0dpi_rescan1_Verify_Error_sRGB.txt"},
    };
    for (const Case& c : cases) {
        m_cc.m_iResolution = c.resolution;
        m_cc.m_iRescanCounter = c.rescan;
        m_cc.m_bCalibrate = c.calibrate;
        EXPECT_EQ(m_cc.MakeFileName(c.suffix), c.expected);
    }
}

TEST_F(ColorCalibrationTest, AChartNeverRecognisedEndsAfterSixAttemptsWith523)
{
    // Pictures that cannot be read: every attempt fails its recognition.
    m_cc.m_bUseSubFolder = true;
    m_cc.m_strLoadPath = m_root.sub("missing/");
    EXPECT_EQ(static_cast<uint32_t>(m_cc.Run(m_out.c_str(), "chart.it8")),
              static_cast<uint32_t>(ErrorNumberToResult(523)));
    // A scanner without the CIS flag: its current resolution, 0 for a new object.
    EXPECT_TRUE(Exists("0dpi_Error_sRGB.txt"));
    for (int k = 1; k <= 5; ++k)
        EXPECT_TRUE(Exists("0dpi_rescan" + std::to_string(k) + "_Error_sRGB.txt")) << k;
    EXPECT_FALSE(Exists("0dpi_rescan6_Error_sRGB.txt"));
    EXPECT_FALSE(Exists("0dpi.tif")) << "pictures only with save scans";
    EXPECT_EQ(m_cc.m_iRescanCounter, 5);
}

TEST_F(ColorCalibrationTest, AVerificationLeavesTheNtscMatrixAsItFoundIt)
{
    // Buffer 7: NTSC (type 0), sRGB (type 1) and the third matrix, 18 bytes each.
    qlntest::Bytes block(54);
    // Coefficients (signed, big-endian, 8 fraction bits) within the range the
    // matrices keep: 0.25 + k / 256 for NTSC, 0.75 - k / 256 for sRGB.
    for (size_t k = 0; k < 9; ++k) {
        block[2 * k + 1] = static_cast<uint8_t>(0x40 + k);
        block[18 + 2 * k + 1] = static_cast<uint8_t>(0xC0 - k);
        block[36 + 2 * k] = 1;
    }
    m_scanner.buffers[7] = block;
    m_scanner.scanResult = -3;  // the scan fails before any data
    m_cc.m_bCalibrate = false;
    EXPECT_NE(m_cc.Run(m_out.c_str(), "chart.it8"), 0);
    // The scan ran with the sRGB matrix as type 0 ...
    bool srgbAsNtsc = false;
    for (const qlntest::Command& c : m_scanner.Of("writebuffer"))
        srgbAsNtsc = srgbAsNtsc || (c.b == 7 && c.offset == 0 && c.data == qlntest::Bytes(block.begin() + 18,
                                                                                          block.begin() + 36));
    EXPECT_TRUE(srgbAsNtsc);
    // ... and the stored NTSC matrix is back.
    ASSERT_GE(m_scanner.buffers[7].size(), 54u);
    EXPECT_EQ(qlntest::Bytes(m_scanner.buffers[7].begin(), m_scanner.buffers[7].begin() + 54), block);
}

TEST_F(ColorCalibrationTest, AMatrixWriteTheScannerRefusesGivesItsCode)
{
    m_scanner.failBuffer[7] = 0x2600;
    const int got = m_cc.Run(m_out.c_str(), "chart.it8");
    EXPECT_NE(got, 0);
    EXPECT_FALSE(std::filesystem::exists(m_out + "ColorCalibration/0dpi_Error_sRGB.txt")) << "no attempt made";
}

TEST_F(ColorCalibrationTest, AFailedScanWithAThousandBytesCountsAsAScan)
{
    // The scan's picture data arrives, then the scanner reports a failure:
    // with 1000 bytes or more the attempt goes on to the recognition, with
    // fewer it ends with the scan's code. Later scans fail before any data.
    const struct {
        size_t bytes;
        bool recognitionTried;
    } cases[] = {{999, false}, {1000, true}, {5000, true}};
    plat::ScopedManualClock clock;  // the scan's settling waits pass at once
    Page(0xC3, 11) = 100;           // 100 dpi: a picture of 1.1 MB
    Page(0xC1, 66) = 0x48 + 8;      // window descriptor of 72 bytes
    Page(0xC1, 26) = 0x40;          // reads of 16 kB
    m_s.ClearInquiryPages();
    m_s.m_bPaperHandlingOff = true;
    for (const auto& c : cases) {
        std::filesystem::remove_all(m_out + "ColorCalibration");
        m_scanner.reads[0].clear();
        m_scanner.reads[0].push_back({0, qlntest::Bytes(c.bytes, 200)});
        m_scanner.reads[0].push_back({2, {}});
        m_scanner.lastRead[0] = {2, {}};
        CSW2_ColorCalibration cc;
        cc.SetScanner(&m_s);
        cc.m_bUseSubFolder = true;
        EXPECT_NE(cc.Run(m_out.c_str(), "chart.it8"), 0) << c.bytes;
        EXPECT_EQ(Exists("0dpi_Error_sRGB.txt"), c.recognitionTried) << c.bytes;
        EXPECT_FALSE(Exists("0dpi_rescan1_Error_sRGB.txt")) << c.bytes << ": the rescan's scan fails before data";
    }
}

TEST(PlainFileNameTest, NamesFromTheLabel)
{
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"IT8DATA.IT8", true}, {"R200905.txt", true}, {"", false},      {".", false},
        {"..", false},         {"../x.it8", false},   {"a/b", false},   {"a\\b", false},
        {"a\nb", false},       {"a\tb", false},       {"\x7f", false},  {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPlainFileName(c.name), c.plain) << (c.name ? c.name : "(null)");
}

}  // namespace
