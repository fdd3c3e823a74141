// The scanner calibration data record: its log section written from a
// scripted scanner, read back from texts (also broken ones), and the stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "BasicCalRig.h"
#include "Sharedstate/Logger.h"
#include "basiccal/ScannerCalibrationData.h"
#include "calport/CGainOffset.h"

namespace basiccaltest {
namespace {

using Data = CScannerCalibrationData;

// The writer tests let the record read the scripted scanner and then examine the log, while the
// reader tests hand it a text file written by the test itself. Both start from a scanner of two
// cameras; tests that need another layout, type or family change it before they read.
class CalibrationDataTest : public BasicCalTest {
protected:
    void SetUp() override
    {
        BasicCalTest::SetUp();
        SetCameraPixels(2, 6);
        m_scanner.failBuffer[235] = 5;  // no patch items: the family decides
    }
    // The section's lines as the log holds them.
    std::vector<std::string> Section() const
    {
        const auto lines = LogLines();
        const auto begin = std::find(lines.begin(), lines.end(), "[LogScannerCalibration]");
        return begin == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(begin, lines.end());
    }
    static size_t CountStarting(const std::vector<std::string>& lines, const std::string& start)
    {
        // rfind with position 0 can match only at the start of the line, so this is a prefix test:
        // "Usemode_" does not count a line that merely contains that text further on.
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(start, 0) == 0;
        }));
    }
    std::string WriteText(const std::string& name, const std::string& text)
    {
        // Binary mode keeps the "\r\n" and control bytes of the texts as they are. The temporary
        // stream is closed at the end of its statement, so the file is complete before its path is
        // returned, and a second call with the same name replaces the content.
        const std::string path = m_root.sub(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

// ---------------------------------------------------------------- writer

TEST_F(CalibrationDataTest, OneModeWritesOneUsemodeLineAndOneBlock)
{
    SetType(7);
    m_s.AttachHandle(100);
    Data data;
    data.ReadAllProfilesFromScanner(m_s, nullptr);
    const auto lines = Section();
    // Must be fatal, because lines[1] and lines.back() below need a section that was found.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(CountStarting(lines, "Usemode_"), 1u);
    // Together with the count above, this shows that the single use mode line is the one for 600
    // DPI with index 0.
    EXPECT_EQ(CountStarting(lines, "Usemode_0=600 DPI"), 1u);
    EXPECT_EQ(CountStarting(lines, "//GainOffset"), 1u);
    // One gain/offset line per camera, so 2 follows from the camera count in SetUp. The start/stop
    // lines below are counted for camera A alone and come once per channel, hence 4.
    EXPECT_EQ(CountStarting(lines, "GO_Camera_"), 2u);
    EXPECT_EQ(CountStarting(lines, "Camera_A_DPI_Start_Stop_600_"), 4u);
    EXPECT_EQ(lines[1], "Version=1");
    // The section reaches to the end of the log, so this also shows that the call logs nothing
    // after its closing line.
    EXPECT_EQ(lines.back().rfind("LogScannerCalibration_Start_Index = ", 0), 0u) << lines.back();
}

TEST_F(CalibrationDataTest, MatrixLinesFollowColourAndGeneration)
{
    struct Case {
        bool colour;
        int generation;
        // Expected numbers of matrix rows: 3 when the matrix is written, 0 when it is left out.
        size_t ntsc, srgb;
    };
    // The generation decides about NTSC (written for 6, not for 7 or 9, colour or not), the colour
    // flag about sRGB. The pairs differ in one property where possible: the first two in colour,
    // the first and third in generation.
    for (const Case& c : {Case{true, 6, 3, 3}, Case{false, 6, 3, 0}, Case{true, 7, 0, 3}, Case{false, 9, 0, 0}}) {
        SCOPED_TRACE(c.generation);
        SetColour(c.colour);
        SetGeneration(c.generation);
        m_s.AttachHandle(100);
        // Each case needs a log of its own, such as m16.log for colour and generation 6. Section()
        // takes the first header it finds, so in a shared log the later cases would be checked
        // against the first case's lines.
        const std::string log = m_root.sub("m" + std::to_string(c.colour) + std::to_string(c.generation) + ".log");
        SetLogFile(log);
        m_log = log;
        Data data;
        data.ReadAllProfilesFromScanner(m_s, nullptr);
        const auto lines = Section();
        EXPECT_EQ(CountStarting(lines, "NTSC_600_Row_"), c.ntsc);
        EXPECT_EQ(CountStarting(lines, "sRGB_600_Row_"), c.srgb);
    }
}

TEST_F(CalibrationDataTest, PatchLinesHaveEightFieldsWithASecondWhitePatch)
{
    SetType(7);
    // Two cameras, three rows of 12 bytes: camera B's white 10..20 at 0x3280.
    Bytes patches(72, 0);
    // An entry starts at (row x 2 + camera) x 12, so camera B's first one is at 12. Bytes 0 and 1
    // hold the start, 2 and 3 the end, and 4 and 5 the red level in 256ths: 0x3280 is 50 + 128/256
    // = 50.50.
    patches[12 + 1] = 10;
    patches[12 + 3] = 20;
    patches[12 + 4] = 0x32;
    patches[12 + 5] = 0x80;
    // Row 2 begins at 48 and camera B's entry 12 bytes later; this is the start of the second
    // white patch, 7. Row 1, the black patch, stays zero.
    patches[48 + 12 + 1] = 7;
    m_scanner.buffers[151] = patches;
    for (int family : {9, 17}) {
        SCOPED_TRACE(family);
        Page(0xC1, 128) = static_cast<uint8_t>(family);
        m_s.AttachHandle(100);
        const std::string log = m_root.sub("p" + std::to_string(family) + ".log");
        SetLogFile(log);
        m_log = log;
        Data data;
        data.ReadAllProfilesFromScanner(m_s, nullptr);
        const auto lines = Section();
        // The channel name is padded to the width of "Green", which gives the two spaces after
        // "Red"; the numbers are padded as well, so a changed width makes this comparison fail.
        const std::string six = "Camera_B_DPI_600_Red  =(W) 50.50 (B)  0.00 (W_Start)    10 (W_End)    20 (B_Start)     0 "
                                "(B_End)     0";
        // Family 9 adds the second white patch to the line. For 17 the whole line is compared,
        // since a prefix count would also accept a line with the two extra fields.
        if (family == 9)
            EXPECT_EQ(CountStarting(lines, six + " (W_2_Start)     7 (W_2_End)     0"), 1u);
        else
            EXPECT_NE(std::find(lines.begin(), lines.end(), six), lines.end());
    }
}

// ---------------------------------------------------------------- reader

TEST_F(CalibrationDataTest, ReadsTheFirstSectionAmongOtherLogLines)
{
    // Besides the CRLF ends and control bytes, the section is interrupted by a foreign log line
    // that has an equals sign. The second section carries version 2 and camera count 4, so reading
    // past the first one would show in the checks of 1 and 2.
    const std::string text =
        "2026-12-29 10:00:00\tstarting\r\n"
        "\x1b[1m firmware trace \x01\x02\r\n"
        "[LogScannerCalibration]\r\n"
        "Version=1\r\n"
        "ScannerName=Wide One\r\n"
        "CameraCount=2\r\n"
        "UseModeCount=1\r\n"
        "Usemode_0=600 DPI\r\n"
        "2026-12-29 10:00:01\tsome other line = with an equals sign\r\n"
        "Camera_B_DPI_Start_Stop_600_Green=(Start)    12 (Stop)  5000\r\n"
        "Camera_A_DPI_600_Blue =(W)210.25 (B)  8.50 (W_Start)    10 (W_End)    20 (B_Start)    30 (B_End)    40\r\n"
        "GainOffset_LogType=1\r\n"
        "GO_Camera_B_600_DPI=      300     120     310     130\r\n"
        "Alignment_Camera_B_600_DPI=-3\r\n"
        "Stitch_Camera_AB_600_DPI=4\r\n"
        "GrayToneMatch_600DPI_Cam_AB_Patch_2=(R)1.5 , 2.5 (G)3 , 4 (B)5 , 6 (M)7 , 8\r\n"
        "sRGB_600_Row_2=  0.1000   1.2500  -0.3000\r\n"
        "LogScannerCalibration_Start_Index = 17\r\n"
        "[LogScannerCalibration]\r\n"
        "Version=2\r\n"
        "CameraCount=4\r\n";
    Data data;
    data.ReadLogTextFor(WriteText("two.log", text).c_str(), false);
    EXPECT_EQ(data.m_iVersion, 1);
    EXPECT_STREQ(data.m_szScannerName, "Wide One");
    EXPECT_EQ(data.m_iCameraCount, 2);
    ASSERT_EQ(data.m_iUseModeCount, 1);
    ASSERT_NE(data.m_pUseModes, nullptr);
    const ScannerCalibrationUseMode& m = data.m_pUseModes[0];
    EXPECT_EQ(m.m_iDpi, 600);
    // Indexed by camera, then channel: [1][1] is camera B, green. The text has no red line for
    // camera B, so [1][0] below keeps its default of -1.
    EXPECT_EQ(m.m_iStart[1][1], 12);
    EXPECT_EQ(m.m_iStop[1][1], 5000);
    EXPECT_EQ(m.m_iStart[1][0], -1);
    EXPECT_FLOAT_EQ(m.m_fWhite[0][2], 210.25f);
    EXPECT_FLOAT_EQ(m.m_fBlack[0][2], 8.5f);
    EXPECT_EQ(m.m_iBlackEnd[0][2], 40);
    ASSERT_NE(m.m_pGainOffset, nullptr);
    // The line's four numbers are two gain/offset pairs. 300 and 120 are spread over the even and
    // odd places of the blocks at 0 and 16, while 310 and 130 land in the block at 24. Within a
    // block of eight the gain sits at 0 and 4, the offset at 1 and 5.
    const int16_t* go = m.m_pGainOffset->Data()[1].values;
    EXPECT_EQ(go[0], 300);
    EXPECT_EQ(go[5], 120);
    EXPECT_EQ(go[16 + 4], 300);
    EXPECT_EQ(go[24 + 0], 310);
    EXPECT_EQ(go[24 + 5], 130);
    EXPECT_EQ(m.m_iAlignment[1], -3);
    // Camera A has no alignment line. Its default of -10000 lies far from a real value like -3, so
    // a missing line can be told from an alignment of 0.
    EXPECT_EQ(m.m_iAlignment[0], -10000);
    EXPECT_EQ(m.m_iStitch[0], 4);
    // The last index is twice the channel plus the side: 1 is red right (2.5), 7 is mono right
    // (8). The patch number in the key counts from 0, whereas the matrix row number below counts
    // from 1, so Row_2 fills index 1.
    EXPECT_FLOAT_EQ(m.m_fGrayToneMatch[0][2][1], 2.5f);
    EXPECT_FLOAT_EQ(m.m_fGrayToneMatch[0][2][7], 8.0f);
    EXPECT_FLOAT_EQ(m.m_fSrgb[1][2], -0.3f);
    EXPECT_FLOAT_EQ(m.m_fSrgb[0][0], 9.9999f);
    EXPECT_EQ(m.m_iLensCorrMaxDeviations, -1);
}

TEST_F(CalibrationDataTest, WithoutLogTypeOneTheGainOffsetStaysAtItsDefaults)
{
    // The GO_Camera line is well formed and matches mode 0; it is ignored just because no
    // GainOffset_LogType=1 line comes before it.
    const std::string text = "[LogScannerCalibration]\nCameraCount=2\nUseModeCount=2\nUsemode_0=300 DPI\n"
                             "Usemode_1=600 DPI\nGO_Camera_A_300_DPI=1 2 3 4\n";
    Data data;
    data.ReadLogTextFor(WriteText("go.log", text).c_str(), false);
    ASSERT_EQ(data.m_iUseModeCount, 2);
    for (int mode = 0; mode < 2; ++mode) {
        // The gain/offset object exists for both modes, sized by the camera count and zeroed, even
        // though no values were taken from the text.
        ASSERT_NE(data.m_pUseModes[mode].m_pGainOffset, nullptr);
        EXPECT_EQ(data.m_pUseModes[mode].m_pGainOffset->Count(), 2);
        for (int camera = 0; camera < 2; ++camera)
            for (int16_t v : data.m_pUseModes[mode].m_pGainOffset->Data()[camera].values)
                EXPECT_EQ(v, 0);
    }
}

TEST_F(CalibrationDataTest, LensCorrectionCountOnlyFromOneToAThousand)
{
    // The values lie just outside both ends of the range, far above it, beyond what an integer can
    // hold, and in no number at all. The Lens_Corr line that follows must then have no effect, as
    // there are no arrays to take its numbers.
    for (const char* count : {"-1", "0", "1001", "1000000000", "99999999999999999999", "x"}) {
        SCOPED_TRACE(count);
        const std::string text = std::string("[LogScannerCalibration]\nCameraCount=8\nUseModeCount=1\n"
                                             "Usemode_0=600\nLens Correction MaxDeviations=") +
                                 count + "\nLens_Corr_0_600= 1 2 3 4\n";
        Data data;
        data.ReadLogTextFor(WriteText("lens.log", text).c_str(), false);
        ASSERT_NE(data.m_pUseModes, nullptr);
        EXPECT_EQ(data.m_pUseModes[0].m_iLensCorrMaxDeviations, -1);
        EXPECT_EQ(data.m_pUseModes[0].m_pLensCorrStart, nullptr);
        EXPECT_EQ(data.m_pUseModes[0].m_pLensCorrValue, nullptr);
    }
    // The line for area 1 holds eight start/value pairs, one per camera, so the camera count has
    // to be 8 for the last pair, 15 and 16, to find its place.
    const std::string text = "[LogScannerCalibration]\nCameraCount=8\nUseModeCount=1\nUsemode_0=600\n"
                             "Lens Correction MaxDeviations=2\n"
                             "Lens_Corr_1_600=   1 2     3 4     5 6     7 8     9 10     11 12     13 14     15 16\n";
    Data data;
    data.ReadLogTextFor(WriteText("lens2.log", text).c_str(), false);
    const ScannerCalibrationUseMode& m = data.m_pUseModes[0];
    ASSERT_EQ(m.m_iLensCorrMaxDeviations, 2);
    // Camera after camera: camera H's area 1 is element 7 x 2 + 1.
    EXPECT_EQ(m.m_pLensCorrStart[15], 15);
    EXPECT_EQ(m.m_pLensCorrValue[15], 16);
    EXPECT_EQ(m.m_pLensCorrStart[1], 1);
    // No line for area 0 is in the text, so once the arrays exist its elements read as 0.
    EXPECT_EQ(m.m_pLensCorrStart[0], 0);
}

TEST_F(CalibrationDataTest, FieldsOfTheWrongKindLeaveTheDefaults)
{
    // Without a Usemode line the mode keeps a DPI of -1, and the keys carry that -1 where others
    // have 600. They do reach the mode, so it is their fields that are refused and not the keys.
    const std::string text = "[LogScannerCalibration]\nCameraCount=2\nUseModeCount=1\nDPI=abc\n"
                             "Camera_A_DPI_Start_Stop_-1_Red=(Begin)5 (Stop)6\n"
                             "Camera_B_DPI_-1_Red=(W)x (B)3\n"
                             "Alignment_Camera_A_-1_DPI=left\n"
                             "NTSC_-1_Row_1=1.0 two 3.0\n";
    Data data;
    data.ReadLogTextFor(WriteText("kind.log", text).c_str(), true);
    EXPECT_EQ(data.m_iDpi, 0);
    ASSERT_NE(data.m_pUseModes, nullptr);
    const ScannerCalibrationUseMode& m = data.m_pUseModes[0];
    EXPECT_EQ(m.m_iDpi, -1) << "no Usemode key";
    // "(Begin)" stands where "(Start)" is expected, so the valid number 5 after it is not taken
    // either.
    EXPECT_EQ(m.m_iStart[0][0], -1);
    EXPECT_FLOAT_EQ(m.m_fWhite[1][0], 0.0f);
    EXPECT_EQ(m.m_iAlignment[0], 0) << "an integer key without a number reads as 0";
    // A matrix row is filled up to the first field that is no number: 1.0 is kept, "two" leaves
    // the second element at its default of 9.9999.
    EXPECT_FLOAT_EQ(m.m_fNtsc[0][0], 1.0f);
    EXPECT_FLOAT_EQ(m.m_fNtsc[0][1], 9.9999f);
}

TEST_F(CalibrationDataTest, HugeUseModeCountsAndMissingFilesTakeNothing)
{
    Data data;
    // The count is refused before an array is allocated for it; taking it at its word would ask
    // for a billion mode records.
    data.ReadLogTextFor(WriteText("modes.log", "[LogScannerCalibration]\nUseModeCount=1000000000\n").c_str(), false);
    EXPECT_EQ(data.m_pUseModes, nullptr);
    Data missing;
    missing.ReadLogTextFor(m_root.sub("none.log").c_str(), false);
    EXPECT_EQ(missing.m_iVersion, -1);
    // A null path must be accepted like a missing file, and freeing a record that never held modes
    // must work repeatedly.
    missing.ReadLogTextFor(nullptr, false);
    missing.FreeProfiles();
    missing.FreeProfiles();
}

TEST_F(CalibrationDataTest, GetLogKey)
{
    // Section and key are found regardless of case and of the spaces round the key, and the DPI=1
    // of the other section must not be returned.
    const std::string path = WriteText("key.log", "x=1\n[Other]\nDPI=1\n[logscannercalibration]\n dpi = 600 DPI \n");
    // Five bytes leave room for four characters and the terminator, so "600 DPI" is cut to "600 "
    // and the call still succeeds.
    char buffer[5] = {};
    EXPECT_TRUE(Data::GetLogKey("DPI", buffer, sizeof buffer, path.c_str()));
    EXPECT_STREQ(buffer, "600 ");
    char big[100] = {};
    EXPECT_FALSE(Data::GetLogKey("Version", big, sizeof big, path.c_str()));
    // On failure the buffer does not stay empty but holds this marker, so callers have to look at
    // the return value.
    EXPECT_STREQ(big, "NOT_FOUND");
    EXPECT_FALSE(Data::GetLogKey("DPI", big, sizeof big, m_root.sub("none.log").c_str()));
}

// ---------------------------------------------------------------- stores

class CalibrationStoreTest : public CalibrationDataTest {
protected:
    // Reuses one file name, so each call replaces the previous text. The record is not emptied
    // here; a test that reads twice calls FreeProfiles in between.
    void Read(const std::string& text) { m_data.ReadLogTextFor(WriteText("store.log", text).c_str(), false); }
    Data m_data;
};

TEST_F(CalibrationStoreTest, FewerModesThanTheScannerStoresOnlyThose)
{
    Page(0xC1, 125) = 3;  // two DPI modes
    m_s.AttachHandle(100);
    Read("[LogScannerCalibration]\nCameraCount=2\nUseModeCount=1\nUsemode_0=300 DPI\nGainOffset_LogType=1\n"
         "GO_Camera_A_300_DPI=20 30 40 50\n");
    // Empties the recorded commands, so that the writes counted afterwards come from the store
    // alone.
    TakeCommands();
    EXPECT_EQ(m_data.StoreGainOffset(m_s), 0);
    const auto writes = m_scanner.Of("writebuffer");
    // One selection and one block for the record's only mode; the scanner's second mode is left
    // untouched. The selection carries the DPI as a big-endian number, 0x012C = 300.
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].b, 224);
    EXPECT_EQ(writes[0].data, (Bytes{0x01, 0x2C}));
    EXPECT_EQ(writes[1].b, 56);
    // 32 bytes for each of the two cameras. On the wire the offset comes before the gain, the
    // reverse of the order in the text line.
    EXPECT_EQ(writes[1].length, 64);
    // Camera A red entry: even offset 30, even gain 20, odd offset 30, odd gain 20.
    EXPECT_EQ(Bytes(writes[1].data.begin(), writes[1].data.begin() + 8), (Bytes{0, 30, 0, 20, 0, 30, 0, 20}));
}

TEST_F(CalibrationStoreTest, ATextWithoutGainOffsetLinesKeepsTheScannersValues)
{
    // The log of a scanner that writes its own gain/offset log holds no
    // "GO_Camera" lines: the defaults of the record are never sent.
    Page(0xC1, 125) = 3;
    m_s.AttachHandle(100);
    // The second text does have a GO_Camera line, but with two of its four numbers; an incomplete
    // line counts as not read.
    for (const char* text : {"[LogScannerCalibration]\nCameraCount=2\nUseModeCount=1\nUsemode_0=300 DPI\n",
                             "[LogScannerCalibration]\nCameraCount=2\nUseModeCount=1\nUsemode_0=300 DPI\n"
                             "GainOffset_LogType=1\nGO_Camera_A_300_DPI=20 30\n"}) {
        SCOPED_TRACE(text);
        m_data.FreeProfiles();
        Read(text);
        // The object is there with its defaults, so a null test could not tell that nothing was
        // read; the flag has to.
        ASSERT_NE(m_data.m_pUseModes[0].m_pGainOffset, nullptr);
        EXPECT_FALSE(m_data.m_pUseModes[0].m_bGainOffsetRead);
        TakeCommands();
        EXPECT_EQ(m_data.StoreGainOffset(m_s), 0);
        const auto writes = m_scanner.Of("writebuffer");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].b, 224);  // the mode is selected, nothing sent
    }
}

TEST_F(CalibrationStoreTest, FailingSelectionStopsTheStoresThatTestIt)
{
    Page(0xC1, 125) = 3;
    m_s.AttachHandle(100);
    // Only Usemode_1 is given, so mode 0 keeps DPI -1, and the start/stop key with -1 belongs to
    // it.
    Read("[LogScannerCalibration]\nCameraCount=2\nUseModeCount=2\nUsemode_1=600 DPI\n"
         "Camera_A_DPI_Start_Stop_-1_Red  =(Start)5 (Stop)6\n");
    ASSERT_EQ(m_data.m_pUseModes[0].m_iDpi, -1);
    // The selection of mode 0 sends -1 as 0xFF 0xFF and fails; any other DPI clears the failure
    // again. Mode 1 could therefore be selected, and a store that ends early does so because of
    // mode 0.
    m_scanner.onCommand = [this](const Command& c) {
        if (c.op == "writebuffer" && c.b == 224)
            m_scanner.failBuffer[224] = c.data == Bytes{0xFF, 0xFF} ? 0x2400 : 0;
    };
    m_scanner.lastAsc = 0x2400;
    TakeCommands();
    EXPECT_EQ(m_data.StoreGainOffset(m_s), 0x2400);
    // One write means the store stopped at the failed selection, with neither a block for mode 0
    // nor a selection of mode 1.
    EXPECT_TRUE(m_scanner.Of("writebuffer").size() == 1u);
    TakeCommands();
    EXPECT_EQ(m_data.StoreAlignment(m_s), 0x2400);
    EXPECT_EQ(m_data.StoreStitch(m_s), 0x2400);
    EXPECT_EQ(m_data.StoreColorMatrix(m_s), 0x2400);
    // Start/stop does not test the selection: both modes are written.
    TakeCommands();
    EXPECT_EQ(m_data.StoreStartStop(m_s), 0);
    std::vector<Bytes> startStops;
    for (const Command& c : m_scanner.Of("writebuffer"))
        if (c.b == 146)
            startStops.push_back(c.data);
    ASSERT_EQ(startStops.size(), 2u);
    // Start and stop take three bytes each, a big-endian number and a 1. Camera A gets 5 and 6
    // from the text; camera B has no line, so its -1 goes out as 0xFF 0xFF.
    EXPECT_EQ(startStops[0], (Bytes{0, 5, 1, 0, 6, 1, 0xFF, 0xFF, 1, 0xFF, 0xFF, 1}));
}

TEST_F(CalibrationStoreTest, RefusedWritesAreReturned)
{
    Read("[LogScannerCalibration]\nCameraCount=2\nUseModeCount=1\nUsemode_0=600 DPI\n"
         "Alignment_Camera_A_600_DPI=3\nAlignment_Camera_B_600_DPI=-2\nStitch_Camera_AB_600_DPI=1\n"
         "sRGB_600_Row_1=1 0 0\nsRGB_600_Row_2=0 1 0\nsRGB_600_Row_3=0 0 1\n");
    EXPECT_EQ(m_data.StoreAlignment(m_s), 0);
    const auto alignment = m_scanner.Of("writebuffer").back();
    EXPECT_EQ(alignment.b, 34);
    // One signed byte per camera, -2 becoming 0xFE, filled up with zeros to eight.
    EXPECT_EQ(alignment.data, (Bytes{3, 0xFE, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m_data.StoreStitch(m_s), 0);
    EXPECT_EQ(m_data.StoreColorMatrix(m_s), 0);
    // The buffers of alignment, stitch and colour matrix, in the order of the three checks below.
    for (int id : {34, 1, 7})
        m_scanner.failBuffer[id] = 0x1234;
    EXPECT_EQ(m_data.StoreAlignment(m_s), 0x1234);
    EXPECT_EQ(m_data.StoreStitch(m_s), 0x1234);
    EXPECT_EQ(m_data.StoreColorMatrix(m_s), 0x1234);
}

TEST_F(CalibrationStoreTest, GrayToneMatchBlockByteForByte)
{
    SetCameraPixels(3, 6);
    m_s.AttachHandle(100);
    ScannerCalibrationUseMode mode;
    for (int pair = 0; pair < 2; ++pair)
        for (int patch = 0; patch < 3; ++patch)
            for (int k = 0; k < 8; ++k)
                mode.m_fGrayToneMatch[pair][patch][k] = static_cast<float>(pair * 100 + patch * 10 + k) + 0.25f;
    // Each value names its own place, for example 127.25 is pair 1, patch 2, k 7, so a swapped
    // index shows up in the comparison.
    const Bytes block = Data::GrayToneMatchBlock(mode, 3);
    // 3 patches x 4 channels x 3 cameras x 2 values x 2 bytes = 144.
    ASSERT_EQ(block.size(), 144u);
    auto be = [&](size_t at) { return block[at] << 8 | block[at + 1]; };
    // Fixed point with 8 fraction bits: 0.25 becomes 64 and 101.25 becomes 25920. The 0.5 only
    // rounds.
    auto fixed = [](double v) { return static_cast<int>(v * 256 + 0.5); };
    // Patch 0, red: A (left of AB, left of AB), B (right of AB, left of BC), C (right of BC twice).
    EXPECT_EQ(be(0), fixed(0.25));
    EXPECT_EQ(be(2), fixed(0.25));
    EXPECT_EQ(be(4), fixed(1.25));
    EXPECT_EQ(be(6), fixed(100.25));
    EXPECT_EQ(be(8), fixed(101.25));
    EXPECT_EQ(be(10), fixed(101.25));
    // Patch 0, green follows red.
    EXPECT_EQ(be(12), fixed(2.25));
    // The last entry: patch 2, mono, camera C, the right value of pair BC.
    EXPECT_EQ(be(142), fixed(127.25));

    m_data.m_iUseModeCount = 1;
    m_data.m_iCameraCount = 3;
    m_data.m_pUseModes = new ScannerCalibrationUseMode[1];
    // Copies the array as one run of 8 x 3 x 8 = 192 floats; the rest of the mode keeps its
    // defaults.
    std::copy(&mode.m_fGrayToneMatch[0][0][0], &mode.m_fGrayToneMatch[0][0][0] + 8 * 3 * 8,
              &m_data.m_pUseModes[0].m_fGrayToneMatch[0][0][0]);
    TakeCommands();
    EXPECT_EQ(m_data.StoreGrayToneMatch(m_s), 0);
    const auto writes = m_scanner.Of("writebuffer");
    // A single write shows that this store sends the block without selecting the mode first.
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].b, 60);
    EXPECT_EQ(writes[0].data, block);
    m_scanner.failBuffer[60] = 0x55;
    EXPECT_EQ(m_data.StoreGrayToneMatch(m_s), 0x55);
}

TEST_F(CalibrationStoreTest, OneCameraStoresNoGrayToneMatch)
{
    SetCameraPixels(1, 6);
    m_s.AttachHandle(100);
    // Gray tone matching works on pairs of neighbouring cameras, and one camera has no neighbour:
    // the store succeeds without sending.
    Read("[LogScannerCalibration]\nCameraCount=1\nUseModeCount=1\nUsemode_0=600 DPI\n");
    TakeCommands();
    EXPECT_EQ(m_data.StoreGrayToneMatch(m_s), 0);
    EXPECT_TRUE(m_scanner.Of("writebuffer").empty());
}

TEST_F(CalibrationStoreTest, RecordWithoutModesDoesNothing)
{
    // m_data was never filled, so the stores have no mode to go through and return 0; the prefix
    // "x" names no file that would have to exist.
    TakeCommands();
    EXPECT_EQ(m_data.StoreGainOffset(m_s), 0);
    EXPECT_EQ(m_data.StorePatches(m_s), 0);
    EXPECT_EQ(m_data.StoreReferenceProfiles(m_s, "x"), 0);
    EXPECT_TRUE(m_scanner.Of("writebuffer").empty());
}

}  // namespace
}  // namespace basiccaltest
