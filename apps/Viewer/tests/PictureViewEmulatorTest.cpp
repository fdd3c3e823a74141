// End to end: the report header filled from a scanner opened through the
// real scanner library on the emulated station (its truth: the names and
// firmware texts the station was given), and the picture view dialog on a
// picture of the emulator's chart with a marked copy.
#include <gtest/gtest.h>

#include <QCheckBox>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "ViewerTestSupport.h"
#include "emulator/test_chart.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"
#include "viewer/ReportHeader.h"
#include "viewer/dialogs/PictureViewDlg.h"

using qln::viewer::ReportHeader;

namespace {

constexpr const char* kSerial = "VWR000000213";
constexpr const char* kHost = "QLNEMU-HDR";
constexpr const char* kName = "Viewer Emu 213";
// The library names a network scanner by its name and its host.
const std::string kDisplayName = std::string(kName) + " (" + kHost + ")";
constexpr const char* kRevision = "EMU 7.31";
constexpr const char* kBuild = "B4711";

class ReportHeaderEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        StartStation(kHost, kSerial, [](qlnemu::ScannerSettings& s) {
            s.displayName = kName;
            s.firmwareRevision = kRevision;
            s.firmwareBuild = kBuild;
        });
        HookLibrary("scanner.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        m_program = m_root.sub("prog/");
        std::filesystem::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        EmulatorStationTest::TearDown();
    }

    std::string m_program;
};

}  // namespace

TEST_F(ReportHeaderEmulator, FilledFromTheStationAsItWasGiven)
{
    ReportHeader h;
    h.FillFromScanner(m_s, IsFactoryTestIniPresent());
    EXPECT_EQ(h.m_scanner, kDisplayName);
    EXPECT_EQ(h.m_serialNo, kSerial);
    EXPECT_EQ(h.m_firmwareRevision, kRevision);
    EXPECT_EQ(h.m_firmwareBuild, kBuild);
    // No factory test ini beside the program: no chassis line.
    EXPECT_FALSE(h.m_chassisNo.has_value());
    h.SetKeyWidth(-1);
    const std::string text = h.Text();
    EXPECT_EQ(text.rfind("Scanner = " + kDisplayName + "\nSerial No = " + kSerial + "\nDate = ", 0), 0u) << text;
    EXPECT_NE(text.find(std::string("Firmware Revision = ") + kRevision + "\nFirmware Build = " + kBuild + "\n"),
              std::string::npos);
}

TEST_F(ReportHeaderEmulator, ChassisNumberOfTheFactoryStation)
{
    std::ofstream(m_program + kFactoryTestIniName) << "[Test]\r\n";
    std::ofstream(m_program + kFixedPathFileName) << "Use Fixed Path=OFF\r\nLast Chassis No=CH000213\r\n";
    ASSERT_TRUE(IsFactoryTestIniPresent());
    ReportHeader h;
    h.FillFromScanner(m_s, IsFactoryTestIniPresent());
    EXPECT_EQ(h.m_chassisNo, "CH000213");
    EXPECT_EQ(h.m_serialNo, kSerial);
    // Written and read back as the star test file does.
    h.SetKeyWidth(-1);
    ReportHeader read;
    size_t start = 0;
    const std::string text = h.Text();
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        EXPECT_TRUE(read.ParseLine(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    read.SetKeyWidth(-1);
    EXPECT_EQ(read.Text(), text);
}

// The chart at 40 dpi (6 x 4.5 inches), the marked copy with the tracks a
// star test draws: a green column and a blue row.
TEST(PictureViewChart, DialogOnTheChartWithItsMarkedCopyLooksAsReviewed)
{
    (void)viewertest::App();
    qlnemu::ImageGeometry g;
    g.dpiX = g.dpiY = 40;
    g.width = 6 * 1200;
    g.length = 4 * 1200 + 600;
    g.colour = true;
    const int width = static_cast<int>(g.PixelsPerLine());
    const int height = static_cast<int>(g.Lines());
    CPicture picture;
    ASSERT_TRUE(picture.CreateFilled(40, width, height, PIC_RGB, 255, 255, 255));
    for (int y = 0; y < height; ++y)
        qlnemu::RenderChartLine(g, g.width, static_cast<uint64_t>(y),
                                std::span<uint8_t>(picture.m_Buffer + static_cast<ptrdiff_t>(y) * width * 3,
                                                   static_cast<size_t>(width) * 3));
    CPicture marked;
    ASSERT_TRUE(marked.Copy(picture));
    for (int y = 20; y < height - 20; ++y)
        marked.SetPixel(width * 5 / 12, y, 0, 255, 0);
    for (int x = 0; x < width; ++x)
        marked.SetPixel(x, height / 2, 0, 0, 255);
    qln::viewer::CPictureView_Dialog dialog(&picture, &marked, width / 2, height / 2, 1);
    dialog.InitDialog();
    EXPECT_TRUE(dialog.ShowMarkedBox().isChecked());
    viewertest::ExpectLooksLike(dialog, "picture_view_dialog_chart");
}
