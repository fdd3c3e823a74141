// The light path analysis's files: result files, the centre data file, the
// scan speed, the temporary files and the light path folder, all below a
// test root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ScannerTestFiles.h"
#include "Sharedstate/Logger.h"
#include "camera/SidetrimCCD.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "fidello/TaskParamRecords.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace {
namespace fs = std::filesystem;

// Tests the file handling of CSidetrimCCD with real files below a temporary root that is new for
// each test. The fixture points the data folder, the program folder and the log at that root, and
// its helpers write input as raw bytes and read output back the same way. The round trips write
// with one object and read with a fresh one, so values left in the writer cannot hide a field the
// reader missed. The refusal tests run tables of bad input through the shared m_s and set its
// flags again before each call, so a cleared flag must come from that call.
class NamedScanner : public CScanner {
public:
    std::string name = "A2 Scanner";
    std::string GetScannerName() override { return name; }
    int GetGeneration() override { return 10; }
};

// Binary mode keeps line ends as they are on disk, which the check for '\r' relies on. A file that
// cannot be opened gives an empty string, so two missing files compare as equal.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the file is complete before the
// next line runs. Existing content is replaced.
void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class SidetrimFilesTest : public ::testing::Test {
protected:
    // The folders are created before anything is pointed at them.
    void SetUp() override
    {
        fs::create_directories(m_data);
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string());
        SetLogFile(m_log);
        Prepare(m_s);
    }
    // Both settings are made through free functions and would outlast the fixture. They are reset
    // here while the temporary root still exists, because members are destroyed only after
    // TearDown.
    void TearDown() override
    {
        SetLogFile("");
        SetProgramFolderForTesting("");
    }
    // The folder is stored with its trailing slash. SetUp does this for m_s only, so each further
    // object made in a test needs its own call.
    void Prepare(CSidetrimCCD& s) { s.m_sDataFolder = m_data.string() + "/"; }
    std::string Path(const char* name) const { return (fs::path(m_root.path()) / name).string(); }
    // Counts lines, not occurrences: a line that holds the text twice adds one. The log is read
    // again on every call, so a caller can compare counts before and after a step.
    size_t LogCount(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& l : qlntest::ReadLogLines(m_log))
            n += l.find(text) != std::string::npos;
        return n;
    }
    // Strips of `lines` lines, `width` wide, with distinct pixels, and
    // offsets and edges of each line.
    static void Fill(CSidetrimCCD& s, int width, int lines)
    {
        for (CPicture* p : {&s.m_FrontStrip, &s.m_RearStrip}) {
            // A failed ASSERT leaves Fill only; the calling test carries on.
            ASSERT_TRUE(p->CreateFilled(400, width, lines, PIC_RGB, 0, 0, 0));
            p->m_iHeight = lines;
            // Only the first line gets the pattern. Byte 1 is 7 in front and 10 in the rear, so
            // swapped strips show up, and as 7 is odd the values repeat only after 256 bytes.
            for (int i = 0; i < width * 3; ++i)
                p->m_Buffer[i] = static_cast<uint8_t>((i * 7 + (p == &s.m_RearStrip ? 3 : 0)) % 256);
        }
        for (int set = 0; set < 2; ++set)
            for (int c = 0; c < 3; ++c) {
                s.m_OffsetSet[set].m_dOffset[c].assign(static_cast<size_t>(lines), 0.0);
                // The flags start at 0, so a 1 found after reading a file back was set by the
                // reader.
                s.m_OffsetSet[set].m_Valid[c].assign(static_cast<size_t>(lines), 0);
                for (int y = 0; y < lines; ++y)
                    s.m_OffsetSet[set].m_dOffset[c][static_cast<size_t>(y)] = set * 10 + c + y * 0.25;
            }
        for (int c = 0; c < 3; ++c) {
            s.m_A2_Data__Left[c].Alloc(lines);
            s.m_A2_Data__Right[c].Alloc(lines);
            for (int y = 0; y < lines; ++y) {
                const auto i = static_cast<size_t>(y);
                s.m_A2_Data__Left[c].m_dFirstLeft[i] = 100 + c + y;
                s.m_A2_Data__Left[c].m_dFirstRight[i] = 105.5 + c + y;
                s.m_A2_Data__Right[c].m_dFirstLeft[i] = 200.25 + c;
                s.m_A2_Data__Right[c].m_dFirstRight[i] = 205 + c;
            }
        }
    }

    // Must stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed last, after m_s, whose destructor deletes files in the data folder.
    plat::testing::TempRoot m_root;
    fs::path m_data = fs::path(m_root.path()) / "data";
    fs::path m_program = fs::path(m_root.path()) / "prog";
    std::string m_log = (fs::path(m_root.path()) / "files.log").string();
    CSidetrimCCD m_s;
};

const char* const kHeaders[] = {"Serial 12345", "Operator X"};

TEST_F(SidetrimFilesTest, ScanLinePositioningFileHas400RowsAndReadsBack)
{
    // One width below and one above the 400 rows of the file: 40 needs padding, 600 needs cutting.
    // Both passes use the same path, so the second write must replace the first.
    for (int width : {40, 600}) {
        CSidetrimCCD s;
        Prepare(s);
        Fill(s, width, 2);
        const std::string path = Path("scanline.txt");
        s.WriteScanLinePositioningFile(path.c_str(), 2, kHeaders);
        const std::string text = ReadAll(path);
        EXPECT_EQ(text.find('\r'), std::string::npos);
        // rfind with position 0 can match only at the start, which makes this a prefix test.
        EXPECT_EQ(text.rfind("[Scan-Line Positioning]\nSerial 12345\nOperator X\nBEGIN_DATA\n", 0), 0u);
        EXPECT_NE(text.find("Red:  \t0.00\t10.00\nGreen:\t1.00\t11.00\nBlue: \t2.00\t12.00\n"), std::string::npos);
        EXPECT_NE(text.find("399\t\t"), std::string::npos);
        // The leading newline ties the match to the start of a row, so a 400 elsewhere in the text
        // does not count.
        EXPECT_EQ(text.find("\n400\t\t"), std::string::npos);
        EXPECT_EQ(text.substr(text.size() - 9), "END_DATA\n");

        CSidetrimCCD r;
        Prepare(r);
        ASSERT_TRUE(r.ReadScanLinePositioningFile(path.c_str()));
        EXPECT_EQ(r.m_bLoaded, 1);
        EXPECT_EQ(r.m_FrontStrip.m_iWidth, 400);
        EXPECT_EQ(r.m_OffsetSet[0].m_dOffset[2][0], 2.0);
        EXPECT_EQ(r.m_OffsetSet[1].m_dOffset[0][0], 10.0);
        for (int x = 0; x < 400; ++x)
            for (int c = 0; c < 3; ++c) {
                // With width 40 the rows 40 to 399 must read back as zero; with width 600 the
                // columns from 400 on are lost. The test of x keeps the expected value from
                // running into the source's later lines.
                const int front = x < width ? s.m_FrontStrip.m_Buffer[x * 3 + c] : 0;
                const int rear = x < width ? s.m_RearStrip.m_Buffer[x * 3 + c] : 0;
                ASSERT_EQ(r.m_FrontStrip.m_Buffer[x * 3 + c], front) << width << " " << x;
                ASSERT_EQ(r.m_RearStrip.m_Buffer[x * 3 + c], rear) << width << " " << x;
            }
    }
}

TEST_F(SidetrimFilesTest, CarriageFileVersionsAndRoundTrip)
{
    Fill(m_s, 400, 3);
    const std::string first = Path("carriage1.txt"), second = Path("carriage2.txt");
    m_s.WriteCarriageAdjustmentFile(first.c_str(), 2, kHeaders);
    CSidetrimCCD r;
    Prepare(r);
    ASSERT_TRUE(r.ReadCarriageAdjustmentFile(first.c_str()));
    // The height comes back in m_Pic, although Fill set it on the two strips.
    EXPECT_EQ(r.m_Pic.m_iHeight, 3);
    EXPECT_EQ(r.m_OffsetSet[1].m_dOffset[2][2], 12.5);
    EXPECT_EQ(r.m_OffsetSet[0].m_Valid[1][1], 1);
    EXPECT_EQ(r.m_A2_Data__Left[1].m_dFirstRight[2], 108.5);
    EXPECT_EQ(r.m_A2_Data__Right[2].m_dFirstLeft[0], 202.25);
    r.WriteCarriageAdjustmentFile(second.c_str(), 2, kHeaders);
    // The flags differ between the objects, 0 in m_s and 1 in r, so equal bytes also show that
    // they do not affect what is written.
    EXPECT_EQ(ReadAll(first), ReadAll(second));

    // Version 1: offsets and flags, the edges stay.
    const std::string v1 = Path("v1.txt");
    WriteAll(v1, "[Mirror Carriage Adjustment]\nBEGIN_DATA\nm_Pic.m_iHeight 2\n"
                 "1\t1.5\t2.5\t\t3.5\t4.5\t\t5.5\t6.5\t\n");
    CSidetrimCCD one;
    Prepare(one);
    ASSERT_TRUE(one.ReadCarriageAdjustmentFile(v1.c_str()));
    EXPECT_EQ(one.m_OffsetSet[0].m_dOffset[0][1], 1.5);
    EXPECT_EQ(one.m_OffsetSet[1].m_dOffset[2][1], 6.5);
    EXPECT_EQ(one.m_OffsetSet[1].m_Valid[2][1], 1);
    EXPECT_EQ(one.m_OffsetSet[1].m_Valid[2][0], 0);
    // -1.0 is what Alloc puts into an edge that has not been measured.
    EXPECT_EQ(one.m_A2_Data__Left[0].m_dFirstRight[1], -1.0);
}

TEST_F(SidetrimFilesTest, ReadersRefuseAndSkipBadInput)
{
    struct Case {
        const char* name;
        std::string text;
        bool result;
    } cases[] = {
        {"empty", "", false},
        {"missing", "", false},
        {"huge", std::string(17 << 20, 'x'), false},
        {"bad lines", "BEGIN_DATA\nm_Pic.m_iHeight 2\n2\t1\t1\t1\t1\t1\t1\n-1\t1\t1\t1\t1\t1\t1\n1\t1\t1\n"
                      "1\tx\t1\t1\t1\t1\t1\n",
         true},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        if (std::string(c.name) != "missing")
            WriteAll(path, c.text);
        for (bool carriage : {false, true}) {
            // Set to 1 before each call, so that a refusal has to clear it.
            m_s.m_bLoaded = 1;
            const bool got = carriage ? m_s.ReadCarriageAdjustmentFile(path.c_str())
                                      : m_s.ReadScanLinePositioningFile(path.c_str());
            EXPECT_EQ(got, c.result) << c.name << " " << carriage;
            EXPECT_EQ(m_s.m_bLoaded, c.result ? 1 : 0);
        }
    }
    // None of the bad lines set an offset.
    for (int set = 0; set < 2; ++set)
        for (size_t y = 0; y < m_s.m_OffsetSet[set].m_Valid[0].size(); ++y)
            EXPECT_EQ(m_s.m_OffsetSet[set].m_Valid[0][y], 0);
    // A height beyond 25 inches and pixels outside 0-399 are skipped.
    const std::string path = Path("tall.txt");
    // 25 inches at 400 dpi are 10000 lines, so 10001 is the first height refused. Row 400 is one
    // past the last pixel, and row 0 proves that reading goes on after a skipped row.
    WriteAll(path, "BEGIN_DATA\nm_Pic.m_iHeight 10001\n400\t\t9\t9\t9\t\t9\t9\t9\n0\t\t7\t8\t9\t\t1\t2\t3\n");
    CSidetrimCCD r;
    Prepare(r);
    ASSERT_TRUE(r.ReadCarriageAdjustmentFile(path.c_str()));
    EXPECT_EQ(r.m_Pic.m_iHeight, -1);
    EXPECT_TRUE(r.m_OffsetSet[0].m_Valid[0].empty());
    ASSERT_TRUE(r.ReadScanLinePositioningFile(path.c_str()));
    EXPECT_EQ(r.m_FrontStrip.m_Buffer[0], 7);
    EXPECT_EQ(r.m_RearStrip.m_Buffer[2], 3);
}

// ---------------------------------------------------------------- centre data file

// A one-line picture with cameras A and B of `pixels` pixels each.
void MakeLine(CPicture& p, int pixels, uint8_t value)
{
    ASSERT_TRUE(p.CreateFilled(400, 2 * pixels, 1, PIC_RGB, value, value, value));
    // The counts are bytes, not pixels: 2 pixels per camera give 6 + 6 = 12 bytes, the record size
    // the file sizes below are based on.
    p.m_BiC[0] = p.m_BiC[1] = pixels * 3;
    p.m_BiC[2] = p.m_BiC[3] = 0;
    p.m_BiC[4] = 0;
    p.m_bNoCameraPixelInfo = false;
}

TEST_F(SidetrimFilesTest, RecordingStopsAfterTheLimit)
{
    CPicture line;
    MakeLine(line, 2, 9);
    // Only the request is set, so RecordLine has to open the file itself.
    m_s.m_bRecordRequested = 1;
    for (int i = 0; i < 1005; ++i)
        m_s.RecordLine(line);
    EXPECT_EQ(m_s.m_bRecordRequested, 0);
    EXPECT_EQ(m_s.m_bRecordOpen, 0);
    // A header of four 32-bit counts, 16 bytes, and 1000 records of 12 bytes make 12016; the last
    // five of the 1005 calls add nothing.
    EXPECT_EQ(fs::file_size(m_s.GetCentreDataPath()), 16u + 1000u * 12u);
}

TEST_F(SidetrimFilesTest, ReplayKeepsTheLastRecordUntilTheWrap)
{
    CPicture line;
    MakeLine(line, 2, 0);
    m_s.StartRecording(line);
    for (int i = 1; i <= 5; ++i) {
        // Fills the whole 12-byte record with its own number, so any byte of a replayed line tells
        // which record it came from.
        std::memset(line.m_Buffer, i, 12);
        m_s.RecordLine(line);
    }
    // Closed first, so that the playback finds all five records on disk.
    m_s.CloseRecordFile();
    CPicture replay;
    EXPECT_EQ(m_s.OpenPlaybackFile(replay), 5);
    EXPECT_EQ(replay.m_iWidth, 4);
    EXPECT_EQ(replay.m_iHeight, 1);
    std::vector<int> seen;
    // Calls 0 to 4 deliver records 1 to 5, calls 5 to 999 repeat record 5, and call 1000 starts
    // again at record 1.
    for (int i = 0; i < 1001; ++i) {
        m_s.PlaybackLine(replay);
        // Byte 11 is the last of the record, so a line that was filled only in part would show
        // here.
        seen.push_back(replay.m_Buffer[11]);
    }
    EXPECT_EQ(seen[0], 1);
    EXPECT_EQ(seen[4], 5);
    EXPECT_EQ(seen[5], 5);
    EXPECT_EQ(seen[999], 5);
    EXPECT_EQ(seen[1000], 1) << "wrapped to the first record";
    m_s.ClosePlaybackFile();
    // The file was not opened for writing: its bytes are unchanged.
    EXPECT_EQ(fs::file_size(m_s.GetCentreDataPath()), 16u + 5u * 12u);
}

TEST_F(SidetrimFilesTest, BadCentreHeadersRefuseTheReplay)
{
    struct Case {
        const char* name;
        // The header's four byte counts, judged by their sum. -3 and 3 cancel to 0, and 4 is no
        // multiple of 3. The "2^31" case adds up to 2147483649, a multiple of 3 that exceeds a
        // signed 32-bit integer. 9 + 6 = 15 is longer than the 12 bytes that follow the header.
        int32_t counts[4];
    } cases[] = {
        {"negative", {-3, 3, 0, 0}},
        {"zero", {0, 0, 0, 0}},
        {"not whole pixels", {4, 0, 0, 0}},
        {"2^31", {0x40000000 - 1, 0x40000000 - 1, 3, 0}},
        // 12 bytes of records in the file.
        {"a record longer than the file", {9, 6, 0, 0}},
    };
    // Read once and then raised by one per case, so each refusal must log exactly one line.
    size_t logged = LogCount("OpenPlaybackFile");
    for (const Case& c : cases) {
        std::ofstream out(m_s.GetCentreDataPath(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(c.counts), sizeof c.counts);
        out.write("abcdefghijkl", 12);
        // Closed by hand, because the stream would otherwise live until the end of the pass and
        // the playback could miss buffered bytes.
        out.close();
        CPicture p;
        MakeLine(p, 2, 77);
        m_s.m_bReplayRequested = 1;
        EXPECT_EQ(m_s.OpenPlaybackFile(p), 0) << c.name;
        EXPECT_EQ(m_s.m_bReplayRequested, 0);
        EXPECT_EQ(m_s.m_bReplayOpen, 0);
        EXPECT_EQ(p.m_Buffer[0], 77) << "the picture stays";
        EXPECT_EQ(LogCount("OpenPlaybackFile"), ++logged) << c.name;
    }
}

// ---------------------------------------------------------------- settings and files

TEST_F(SidetrimFilesTest, ScanSpeedIsClampedAndWritten)
{
    NamedScanner scanner;
    m_s.m_pScanner = &scanner;
    struct Case {
        int in;
        int stored;
    } cases[] = {{150, 100}, {-5, 0}, {42, 42}};
    for (const Case& c : cases) {
        m_s.SetScanSpeed(c.in);
        EXPECT_EQ(m_s.m_iScanSpeed, c.stored);
        std::string value;
        // The scanner's name is the section. The default "none" matches no number, so a key that
        // was not written fails the comparison.
        ReadTestIniValue("A2 Scanner", "ScanSpeed", "none", value);
        EXPECT_EQ(value, std::to_string(c.stored));
    }
    // Without a name there is no section to write to: the speed is still stored in the object, but
    // the file keeps its bytes. 7 differs from the last written value, 42, so a write would show.
    scanner.name = "";
    const std::string before = ReadAll((m_program / "Kaldor6.ini").string());
    m_s.SetScanSpeed(7);
    EXPECT_EQ(m_s.m_iScanSpeed, 7);
    EXPECT_EQ(ReadAll((m_program / "Kaldor6.ini").string()), before);
}

TEST_F(SidetrimFilesTest, LoadAndSaveNames)
{
    EXPECT_TRUE(m_s.SetLoadFile("first.tif"));
    // Both flags are cleared so that the call with an empty name has to set them again, while the
    // earlier name stays.
    m_s.m_bLoadFile = m_s.m_bLoadRequested = 0;
    EXPECT_TRUE(m_s.SetLoadFile(""));
    EXPECT_STREQ(m_s.m_szFileName.data(), "first.tif");
    EXPECT_EQ(m_s.m_bLoadFile, 1);
    EXPECT_EQ(m_s.m_bLoadRequested, 1);
    // Unlike loading, an empty name makes no save request, and the number 4 passed along is not
    // stored.
    m_s.SetSaveFile("", 4, 5);
    EXPECT_EQ(m_s.m_bSaveRequested, 0);
    EXPECT_EQ(m_s.m_iStoredValue, -1);
    m_s.SetSaveFile("save.tif", 4, 5);
    EXPECT_STREQ(m_s.m_szFileName.data(), "save.tif");
    EXPECT_EQ(m_s.m_iStoredValue, 4);
    EXPECT_EQ(m_s.m_llStoredNumber, 5);
    EXPECT_EQ(m_s.m_bSaveRequested, 1);
}

TEST_F(SidetrimFilesTest, LightPathFilesAreCopiedOnlyAfterAFailure)
{
    const std::string front = Path("run_A2LightPath_Front.tif"), rear = Path("run_A2LightPath_Rear.tif");
    WriteAll(front, "front");
    WriteAll(rear, "rear");
    qln::worker::A2LightPathParamRecord settings;
    struct Case {
        bool codeSet;
        int32_t code;
        bool saveOnError;
        bool copied;
    } cases[] = {{false, 0, true, false}, {true, 0, true, false}, {true, 5, false, false}, {true, 5, true, true}};
    int n = 0;
    for (const Case& c : cases) {
        // A new folder per case, out0 to out3, so that no case sees another's copies. It is not
        // created here, so the copying has to create it.
        const fs::path out = fs::path(m_root.path()) / ("out" + std::to_string(n++));
        settings.OutputFolder = out.string();
        settings.FlagA = c.saveOnError;
        // Lives for one pass only, so the pointer to it is set anew in each pass before the call.
        int32_t code = c.code;
        m_s.m_ptrResultCode = c.codeSet ? &code : nullptr;
        m_s.m_ptrLightPathSettings = &settings;
        m_s.m_sLightPathNameFront = front;
        m_s.m_sLightPathNameRear = rear;
        m_s.CopyLightPathFilesOnError();
        EXPECT_EQ(fs::exists(out / "run_A2LightPath_Front.tif"), c.copied);
        EXPECT_EQ(fs::exists(out / "run_A2LightPath_Rear.tif"), c.copied);
    }
}

// On exit after a failure the pictures of the light path folder go to the
// host's result folder too; a link planted in the folder is not followed.
TEST_F(SidetrimFilesTest, TheLightPathFoldersPicturesAreFiledWithTheResult)
{
    m_s.m_sLightPathFolder = Path("lightpath") + "/";
    fs::create_directories(m_s.m_sLightPathFolder);
    const std::string folder = m_s.GetLightPathFolder();
    for (const char* name : {"_A2LightPath_Front.tif", "_A2LightPath_Raw_Rear.tif"})
        WriteAll(folder + name, name);
    // The name follows the same pattern as the real pictures, so a selection by name alone would
    // list the link too.
    fs::create_symlink(Path("run_A2LightPath_Front.tif"), folder + "_A2LightPath_Rear.tif");
    // Comparing whole vectors fixes the order as well as the content.
    EXPECT_EQ(m_s.LightPathPictures(),
              (std::vector<std::string>{folder + "_A2LightPath_Front.tif", folder + "_A2LightPath_Raw_Rear.tif"}));
    qln::worker::A2LightPathParamRecord settings;
    settings.OutputFolder = (fs::path(m_root.path()) / "results").string();
    settings.FlagA = true;
    int32_t code = CSidetrimCCD::kNotWithinLimits;
    m_s.m_ptrResultCode = &code;
    m_s.m_ptrLightPathSettings = &settings;
    // The two single file names are not set in this test, so the copies can only come from the
    // folder's list.
    m_s.CopyLightPathFilesOnError();
    const fs::path out = settings.OutputFolder;
    EXPECT_TRUE(fs::exists(out / "_A2LightPath_Front.tif"));
    EXPECT_TRUE(fs::exists(out / "_A2LightPath_Raw_Rear.tif"));
    EXPECT_FALSE(fs::exists(out / "_A2LightPath_Rear.tif"));
}

TEST_F(SidetrimFilesTest, DestructorRemovesTheTemporaryFiles)
{
    const char* names[] = {"_SidetrimCCD_Front_unadjusted.tif", "_SidetrimCCD.tif", "_SidetrimCCD_Rear_Marked.tif",
                           "_SidetrimCCD_Front_Straeming_RAW.tif"};
    for (const char* name : names)
        WriteAll((m_data / name).string(), "x");
    // Lies in the same folder and also starts with an underscore, but holds the recorded centre
    // data and must survive.
    WriteAll((m_data / "_A2_CCD_Center.data").string(), "keep");
    {
        // The inner block ends this object's life before the checks. It has only its data folder
        // set, so the clean-up needs no scanner and no earlier scan.
        CSidetrimCCD s;
        Prepare(s);
    }
    for (const char* name : names)
        EXPECT_FALSE(fs::exists(m_data / name)) << name;
    EXPECT_TRUE(fs::exists(m_data / "_A2_CCD_Center.data"));
}

TEST_F(SidetrimFilesTest, LightPathFolderIsPrivateAndNoLink)
{
    const std::string folder = m_s.GetLightPathFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.find("_A2_AdustLightPath/"), std::string::npos);
    EXPECT_EQ(m_s.GetLightPathFolder(), folder);
    // Replaced by a link: a new object refuses it.
    fs::remove_all(folder);
    const fs::path elsewhere = fs::path(m_root.path()) / "elsewhere";
    fs::create_directories(elsewhere);
    std::string link = folder;
    // The returned folder ends in a slash, and a link cannot be created under a name with one.
    link.pop_back();
    fs::create_directory_symlink(elsewhere, link);
    // m_s has already returned this folder, so a fresh object has to judge the link. The empty
    // string is its refusal.
    CSidetrimCCD other;
    Prepare(other);
    EXPECT_EQ(other.GetLightPathFolder(), "");
}

}  // namespace
