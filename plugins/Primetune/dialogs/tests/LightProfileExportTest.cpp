// The export's CSV files and folder: columns per captured view, the filling
// of shorter records, the header lines, the CR LF line ends, the gain and
// offset lines at their buffer-56 indexes, and serial numbers that would
// leave the export folder.
#include <gtest/gtest.h>

#include <sstream>

#include "primetune/dialogs/LightProfileExport.h"

namespace {
using namespace primetune;

// Splits at CR LF and drops the line ends: "a\r\n\r\n" gives "a" and an empty line. A last line
// without CR LF is recorded as a failure and left out, and a lone LF stays inside its line, where
// the comparisons reveal it.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

LightProfileExportRecord Record(std::vector<uint8_t> bytes, int dpi, int colour, int profile)
{
    LightProfileExportRecord r;
    // Taken before the move, which leaves the parameter's contents unspecified.
    r.length = static_cast<int32_t>(bytes.size());
    r.bytes = std::move(bytes);
    r.dpi = dpi;
    r.colour = colour;
    r.profile = profile;
    return r;
}

TEST(LightProfileExport, ProfileColumnsWithHeadersAndFilledShortRecords)
{
    const std::vector<LightProfileExportRecord> records = {
        Record({10, 255, 0}, 300, 0, 1), Record({}, 300, 1, 0), Record({7}, -1, 4, 3)};
    const std::vector<std::string> lines = Lines(ProfilesCsv(records));
    // Four pairs of a name line and a value line, then as many rows as the longest record has
    // bytes, here three. The empty record keeps its column and is blank all the way down, and the
    // dpi of -1 is written as it is.
    const std::vector<std::string> expected = {
        "length, length, length, ", "3, 0, 1, ", "dpi, dpi, dpi, ", "300, 300, -1, ", "color, color, color, ",
        "0, 1, 4, ", "profile, profile, profile, ", "1, 0, 3, ", "10, , 7, ", "255, , , ", "0, , , ",
    };
    EXPECT_EQ(lines, expected);
    for (const std::string& line : lines)
        EXPECT_EQ(line.substr(line.size() - 2), ", ");
}

TEST(LightProfileExport, NoRecordsGiveOnlyTheHeaderLines)
{
    const std::vector<std::string> lines = Lines(ProfilesCsv({}));
    // The four name lines and four value lines remain, each empty, and no data row follows.
    EXPECT_EQ(lines, (std::vector<std::string>{"", "", "", "", "", "", "", ""}));
}

TEST(LightProfileExport, GainOffsetLinesFollowTheBufferLayout)
{
    GainOffsetExportRecord r;
    r.dpi = 600;
    for (int k = 0; k < 16; ++k) {
        // Each value gives away its index: 106 or -6 can only come from index 6, so a wrong
        // position is visible in the expected lines.
        r.tables[0][k] = static_cast<int16_t>(100 + k);  // gains
        r.tables[1][k] = static_cast<int16_t>(-k);       // offsets
    }
    r.tables[2][0] = 999;  // the second set is not written
    GainOffsetExportRecord second = r;
    second.dpi = 1200;
    const std::vector<std::string> lines = Lines(GainOffsetCsv({r, second}, 2));
    // Each mode gives one mode line, three colour lines for each of the two cameras and two gray
    // lines: 9 lines, 18 for both modes.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "dpi_mode, 600");
    EXPECT_EQ(lines[1], "m_Gain0_Red[0], 100, m_Offset0_Red[0], 0, m_Gain0_Red[0], 101, m_Offset0_Red[0], -1");
    // A colour's pair starts at 6 * camera + 2 * colour, so blue, the third colour, of camera 0 is
    // at 4 and 5.
    EXPECT_EQ(lines[3], "m_Gain0_Blue[0], 104, m_Offset0_Blue[0], -4, m_Gain0_Blue[0], 105, m_Offset0_Blue[0], -5");
    // Camera 1's red at 6 + 0.
    EXPECT_EQ(lines[4], "m_Gain0_Red[1], 106, m_Offset0_Red[1], -6, m_Gain0_Red[1], 107, m_Offset0_Red[1], -7");
    // Gray after all cameras: 6C + 2j.
    EXPECT_EQ(lines[7], "m_Gain0_Gray[0], 112, m_Offset0_Gray[0], -12, m_Gain0_Gray[0], 113, m_Offset0_Gray[0], -13");
    EXPECT_EQ(lines[8], "m_Gain0_Gray[1], 114, m_Offset0_Gray[1], -14, m_Gain0_Gray[1], 115, m_Offset0_Gray[1], -15");
    EXPECT_EQ(lines[9], "dpi_mode, 1200");
    // No camera: only the mode lines.
    EXPECT_EQ(Lines(GainOffsetCsv({r, second}, 0)), (std::vector<std::string>{"dpi_mode, 600", "dpi_mode, 1200"}));
}

TEST(LightProfileExport, FolderOfASerialNumber)
{
    std::string why;
    // A closing slash on the service folder is not doubled, and an empty serial number is accepted
    // and gives the LightProfiles folder itself.
    EXPECT_EQ(ExportFolderPath("/data/Service/", "CH123456", &why), "/data/Service/LightProfiles/CH123456");
    EXPECT_EQ(ExportFolderPath("/data/Service", "", &why), "/data/Service/LightProfiles/");
    // A serial number with a separator of either kind or a bare ".." gives an empty path, and the
    // explanation must quote it.
    for (const char* bad : {"../x", "a/b", "..", "x\\y"}) {
        why.clear();
        EXPECT_EQ(ExportFolderPath("/data/Service", bad, &why), "") << bad;
        EXPECT_NE(why.find(bad), std::string::npos);
    }
    // The arguments are dpi, profile, colour, while Record takes colour before profile; the
    // different numbers 2 and 4 would show a swap.
    EXPECT_EQ(ScreenshotPath("/f", 600, 2, 4), "/f/DigitalGainOffsetProfiles_dpi600_profile2_color4.png");
    EXPECT_NE(ExportDoneText("/f").find("can be found here:\n\n/f\n\nDo you want to open a windows explorer?\n"),
              std::string::npos);
}

}  // namespace
