// The camera-adjustment log and the oscilloscope and MTF data files of a
// continuous scan's block, read back with the data-file header reader.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "ScannerRig.h"
#include "environment/ConHeader.h"
#include "environment/PathHelpers.h"
#include "scanner/ContScan.h"

namespace scannertest {
namespace {

// A file that cannot be opened gives an empty result, since the iterator of a failed stream is
// already at its end. Callers notice this through their size checks.
Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The keys of a header in their order (the text before "=", or the line).
std::vector<std::string> Keys(const std::string& header)
{
    std::vector<std::string> keys;
    std::istringstream in(header);
    std::string line;
    // A line without "=" is kept whole, because find gives npos and substr then takes everything.
    // So "Width=18" gives "Width", while the section line "[MTF]" is its own key.
    while (std::getline(in, line))
        keys.push_back(line.substr(0, line.find('=')));
    return keys;
}

// The tests compare whole key vectors, so the order here counts as much as the names. The first
// two entries must stay in front: the MTF test skips them with begin() + 2, as its file has no ID
// line.
const std::vector<std::string> kSharedKeys = {
    "ScannerName", "Scanner ID", "Color", "CameraUsed", "Corrected", "ProgramName", "ProgramVersion",
    "ProgramBuild", "Firmware Revision", "FirmwareBuild", "Date", "Time", "Width", "ColorScanner",
    "CameraCount", "ScannerWidth(1/1200)", "Generation", "ScannerFamily", "CameraAPix", "CameraBPix",
    "CameraCPix", "CameraDPix", "CameraEPix", "CameraFPix", "CameraGPix", "CameraHPix", "SelectedCamera",
    "Magnification", "CenterLines",
};

// Gives the tests a scan object on the base fixture's scanner, a hand-made picture block in place
// of real scan data, and a program folder inside the temporary root, where the camera-adjustment
// log is written.
class ContScanFilesTest : public ScannerTest {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        m_scanner.displayName = "Test Scanner";
        Page(0xC1, 19) = 2;
        // This is the scanner width that the oscilloscope test later expects back from the header
        // as 43200.
        SetBE32(0xC1, 28, 43200);
        // The slash at the end is needed: the log test builds its expected path by appending
        // "Lensguide/_Lensguide.con" directly to this string.
        m_program = m_root.sub("program/");
        std::filesystem::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        ScannerTest::TearDown();
    }
    // An RGB block of two cameras of 3 pixels: bytes 1, 2, 3 ...
    void MakeRgbBlock(int lines)
    {
        CPicture& pic = m_cs.m_Pic;
        // The log test builds the block once per row on the same picture, so the earlier buffer is
        // released before a new one is allocated.
        pic.Free();
        pic.m_PicData = PIC_RGB;
        // The counts are in bytes, not pixels: 3 pixels of 3 colours make 9 for each of the first
        // two cameras, so a line is 18 bytes. The other six cameras get 0.
        for (int i = 0; i < 8; ++i)
            pic.m_BiC[i] = i < 2 ? 9 : 0;
        pic.CalcWidth();
        pic.Alloc(18 * lines);
        // Each byte holds its offset plus one, so a value tells where it came from: the first line
        // runs from 1 to 18 and a second line starts with 19.
        for (int i = 0; i < 18 * lines; ++i)
            pic.m_Buffer[i] = static_cast<uint8_t>(i + 1);
        pic.m_iReceived = 18 * lines;
    }
    // Returns the parsed header and puts what follows it into data, so the offsets used by the
    // tests count from the first byte after the header. When the file cannot be opened, data stays
    // as it was and the header is an empty one.
    CConHeader ReadHeader(const std::string& path, Bytes& data)
    {
        CConHeader h;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        // EXPECT is used because ASSERT needs a function that returns void; the explicit return
        // below does the stopping.
        EXPECT_NE(f, nullptr);
        if (!f)
            return h;
        EXPECT_TRUE(h.ReadFromFile(f));
        std::fclose(f);
        // The file is read a second time as a whole, so the split rests on the header's own data
        // pointer and not on where the reader left the file position.
        const Bytes all = ReadAll(path);
        data.assign(all.begin() + h.GetDataPointer(), all.end());
        return h;
    }

    std::string m_program;
    CContScan m_cs{&m_s};
};

TEST_F(ContScanFilesTest, OscilloscopeFileHeaderInKeyOrderAndTheLine)
{
    // Two lines are received so that the size check at the end can show that just the first one is
    // written.
    MakeRgbBlock(2);
    m_cs.m_bCorrected = true;
    m_cs.m_iSelectedCamera = 1;
    const std::string path = m_root.sub("osc.con");
    ASSERT_TRUE(m_cs.WriteConFile(path, true, "SN-42", 1, 16, 16, 3, 4, 5, "Extra=yes"));
    Bytes data;
    CConHeader h = ReadHeader(path, data);

    // The section line and DataPointer come first and the caller's own text comes last, after all
    // shared keys.
    std::vector<std::string> expected = {"[Oscilloscope]", "DataPointer"};
    expected.insert(expected.end(), kSharedKeys.begin(), kSharedKeys.end());
    expected.push_back("Extra");
    EXPECT_EQ(Keys(h.Header()), expected);
    EXPECT_TRUE(h.IsOscilloscope());
    int v = 0;
    EXPECT_TRUE(h.GetWidth(v));
    // Two cameras of 9 bytes each. The width counts bytes of the line, not its 6 pixels.
    EXPECT_EQ(v, 18);
    std::string text;
    EXPECT_TRUE(h.GetScannerId(text));
    EXPECT_EQ(text, "SN-42");
    EXPECT_TRUE(h.GetScannerName(text));
    EXPECT_EQ(text, "Test Scanner");
    EXPECT_TRUE(h.GetScannerWidth(v));
    EXPECT_EQ(v, 43200);
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(h.GetMagnification(a, b, c));
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 16, 16}));
    EXPECT_TRUE(h.GetCenterLines(a, b, c));
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{3, 4, 5}));
    EXPECT_TRUE(h.GetCameraBPix(v));
    // Camera B's entry is the byte count from m_BiC[1], so 9 and not 3 pixels.
    EXPECT_EQ(v, 9);
    EXPECT_TRUE(h.GetText("SelectedCamera=", text));
    EXPECT_EQ(text, "1");
    EXPECT_TRUE(h.GetText("Color=", text));
    EXPECT_EQ(text, "Red:Green:Blue");
    bool corrected = false;
    EXPECT_TRUE(h.GetCorrected(corrected));
    EXPECT_TRUE(corrected);
    // The first Width bytes of the block, nothing more.
    ASSERT_EQ(data.size(), 18u);
    EXPECT_EQ(data.front(), 1);
    EXPECT_EQ(data.back(), 18);
}

TEST_F(ContScanFilesTest, OscilloscopeFileWithoutIdOrDataOrRoomForTheLine)
{
    // Without picture data nothing is written.
    const std::string path = m_root.sub("none.con");
    // The block has not been made yet. The refusal has to come before the file is created, as the
    // next check wants no file at all, not an empty one.
    EXPECT_FALSE(m_cs.WriteConFile(path, false, "x", 1, 1, 1, 0, 0, 0, nullptr));
    EXPECT_FALSE(std::filesystem::exists(path));

    // Camera counts beyond the buffer: the line is padded, never read past
    // the block.
    MakeRgbBlock(1);
    // Changed after the buffer was allocated, so the counts now claim 9 + 900 bytes while the
    // block still holds 18.
    m_cs.m_Pic.m_BiC[1] = 900;
    ASSERT_TRUE(m_cs.WriteConFile(path, false, "x", 1, 1, 1, 0, 0, 0, nullptr));
    Bytes data;
    CConHeader h = ReadHeader(path, data);
    std::string text;
    // The ID "x" was passed, but the false flag before it keeps the line out of the header.
    EXPECT_FALSE(h.GetScannerId(text));
    // The data part keeps the length the camera counts ask for, 9 + 900. Offset 17 is the last
    // byte from the block, with value 18, and the zeros start at 18.
    ASSERT_EQ(data.size(), 909u);
    EXPECT_EQ(data[17], 18);
    EXPECT_EQ(data[18], 0);
}

TEST_F(ContScanFilesTest, MtfFileHoldsLineBuffersValuesAndBlocksInOrder)
{
    MakeRgbBlock(1);
    const std::string path = m_root.sub("mtf.con");
    // A line buffer has 6 bytes, one for each pixel of the 18-byte RGB line. The values 11 and 55
    // mark the first and the fifth buffer.
    const uint8_t l1[6] = {11, 11, 11, 11, 11, 11};
    const uint8_t l5[6] = {55, 55, 55, 55, 55, 55};
    uint8_t b56[56];
    std::memset(b56, 0x56, sizeof b56);
    const uint8_t b7[7] = {7, 7, 7, 7, 7, 7, 7};
    // Three of the five line buffers and the last block are null. A null line buffer still takes
    // its 6 bytes in the file, while the null last block adds none.
    ASSERT_TRUE(m_cs.WriteMtfFile(path, false, "", 2, 2, 2, 1, 1, 1, l1, nullptr, nullptr, nullptr, l5, 100, -2, 3,
                                  b56, b7, nullptr));
    Bytes data;
    CConHeader h = ReadHeader(path, data);
    std::vector<std::string> expected = {"[MTF]", "DataPointer", "ScannerName"};
    // Skips ScannerName, which is already in the list, and Scanner ID, which the false flag leaves
    // out.
    expected.insert(expected.end(), kSharedKeys.begin() + 2, kSharedKeys.end());
    EXPECT_EQ(Keys(h.Header()), expected);
    EXPECT_TRUE(h.IsMtf());
    int width = 0;
    EXPECT_TRUE(h.GetWidth(width));
    EXPECT_EQ(width, 18);
    // The parts add up to 123 bytes: the 18-byte line, five buffers of 6, three 32-bit values,
    // then 56 and 7. The offsets below follow from this order, and an ASSERT guards them.
    ASSERT_EQ(data.size(), 18u + 5 * 6 + 12 + 56 + 7);
    EXPECT_EQ(data[17], 18);
    EXPECT_EQ(data[18], 11);
    EXPECT_EQ(data[24], 0);  // a missing line buffer is zeros
    EXPECT_EQ(data[18 + 4 * 6], 55);
    int32_t values[3];
    // The values start at 18 + 30 = 48. Copying them out avoids reading integers through a byte
    // pointer, and takes them in the machine's own byte order.
    std::memcpy(values, &data[48], sizeof values);
    EXPECT_EQ(values[0], 100);
    EXPECT_EQ(values[1], -2);
    EXPECT_EQ(values[2], 3);
    EXPECT_EQ(data[60], 0x56);
    // 116 is 48 + 12 + 56, the first byte after the larger block.
    EXPECT_EQ(data[116], 7);
    EXPECT_EQ(data.back(), 7);
}

TEST_F(ContScanFilesTest, LogLineTwentyTimesWritesNineteenLinesAfterTheHeader)
{
    struct Row {
        bool quiet;
    };
    // Both rows use the same scan object, so the second one also shows that a finished log can be
    // started again.
    for (const Row r : {Row{false}, Row{true}}) {
        // A new prompt for each row starts with no recorded beeps, so the counts of the two rows
        // do not mix.
        qln::op::ScriptedPrompt prompt;
        qln::op::ScopedOperatorPrompt scoped(prompt);
        MakeRgbBlock(1);
        m_cs.m_bQuiet = r.quiet;
        for (int i = 0; i < 20; ++i) {
            m_cs.LogLine();
            // The log closes itself during the twentieth call: it is active after calls 0 to 18
            // and inactive after call 19.
            EXPECT_EQ(m_cs.m_bLoggingActive, i < 19) << i;
        }
        EXPECT_EQ(m_cs.m_LogFile, nullptr);
        EXPECT_FALSE(m_cs.m_bQuiet);  // quiet holds for one log
        // One bell at the start and two at the end, or none when quiet.
        const auto beeps = prompt.Beeps();
        ASSERT_EQ(beeps.size(), r.quiet ? 0u : 3u);
        for (const auto& bell : beeps) {
            EXPECT_EQ(bell.frequencyHz, 1000);
            EXPECT_EQ(bell.durationMs, 100);
        }
        std::string path;
        ASSERT_TRUE(CContScan::LogFilePath(path));
        EXPECT_EQ(path, m_program + "Lensguide/_Lensguide.con");
        Bytes data;
        CConHeader h = ReadHeader(path, data);
        EXPECT_TRUE(h.IsOscilloscope());
        int a = 0, b = 0, c = 0;
        EXPECT_TRUE(h.GetCenterLines(a, b, c));
        EXPECT_EQ(a, 3);
        // The header's line, then 19 logged lines.
        ASSERT_EQ(data.size(), 18u * 20);
        // Offset 18 is the first logged line, which starts again with the block's first byte. As
        // the size is the same 360 bytes in the second row, that log replaces the first one and is
        // not appended to it.
        EXPECT_EQ(data[18], 1);
    }
    EXPECT_TRUE(Logged("Start Logging"));
}

TEST_F(ContScanFilesTest, LogLineWithoutCameraPixelsWritesNothing)
{
    MakeRgbBlock(1);
    // The counts are cleared after the buffer was allocated, so picture data exist and it is the
    // missing camera bytes that keep lines from being logged.
    for (int i = 0; i < 8; ++i)
        m_cs.m_Pic.m_BiC[i] = 0;
    for (int i = 0; i < 5; ++i)
        m_cs.LogLine();
    EXPECT_EQ(m_cs.m_iLoggedLines, 0);
    // Calls that log no line do not use up the log, which stays open for later ones.
    EXPECT_TRUE(m_cs.m_bLoggingActive);
}

}  // namespace
}  // namespace scannertest
