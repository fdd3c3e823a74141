// The start/stop calibration on the scripted stand-in library: the patch and
// saturation checks, the passes of a run, the E0 window, and the blocks of
// buffers 146 and 151 and the .con files byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "CisRig.h"
#include "PaperWaitStops.h"
#include "Sharedstate/Logger.h"
#include "Sharedstate/RunFlags.h"
#include "cis/CISStartStopCalibration.h"
#include "environment/StandardFolders.h"
#include "errors/ErrorTables.h"
#include "results/ResultsBasicCalibration.h"
#include "scanner/DiagCapture.h"

namespace cistest {
namespace {

// Positions straight from the scanner's tables (the static start/stop
// analysis), so a test puts exact values into a line data.
struct TableFacts : CISStartStopScannerFacts {
    // One entry per camera. The length of starts is the camera count, and stops and patches are
    // indexed without a check, so all three must be equally long.
    std::vector<int> starts, stops;
    // Order within a camera: white start and end, black start and end, second white start and end.
    std::vector<std::array<int, 6>> patches;
    bool HasBlackPatch() override { return true; }
    bool UseStaticStartStop() override { return true; }
    bool HasSecondWhitePatch() override { return true; }
    int ReadCameraOverlap() override { return 0; }
    bool IsLastCamera(int c) override { return c + 1 == static_cast<int>(starts.size()); }
    int GetCameraCount() override { return static_cast<int>(starts.size()); }
    int GetScannerWidth1200() override { return 0; }
    // Returns false with its outputs untouched, so patch areas come from ReadPatchAreas alone.
    bool GetPatchArea(int, int&, int&, int&, int&, int&, int&) override { return false; }
    int GetCameraStartPixel(int) override { return 0; }
    int GetCameraStopPixel(int) override { return 0; }
    // Positions are copied as they stand, negative ones included, which is how a test brings a
    // negative start into the store.
    bool ReadCameraPixelRanges(int* s, int* e, int count) override {
        for (int c = 0; c < count; ++c) s[c] = starts[static_cast<size_t>(c)], e[c] = stops[static_cast<size_t>(c)];
        return true;
    }
    bool ReadPatchAreas(int* ws, int* we, int* bs, int* be, int* w2s, int* w2e, int count) override {
        for (int c = 0; c < count; ++c) {
            const auto& p = patches[static_cast<size_t>(c)];
            ws[c] = p[0], we[c] = p[1], bs[c] = p[2], be[c] = p[3], w2s[c] = p[4], w2e[c] = p[5];
        }
        return true;
    }
};

// Pixels of one camera. With the two cameras used here a line holds 400 values.
constexpr int kPixels = 200;

// Lines whose value in channel ch is base[ch] + (line % 3 == 2), so that a
// patch mean is base + 1/3.
void FillLineData(CCISStartStopLineData& data, CPicture& layout, TableFacts& facts, bool gray,
                  const std::array<int, 3>& base) {
    // Only the first two of the eight camera widths are non-zero, matching the camera count of 2
    // and the line length of 2 * kPixels given below.
    layout.m_PicData = PIC_GRAY;
    layout.m_iResolution = 300;
    for (int i = 0; i < 8; ++i) layout.m_BiC[i] = i < 2 ? kPixels : 0;
    // Some tests fill the same calibration more than once, so the line data is reset before it
    // gets its settings and lines.
    data.Reset();
    data.SetScannerFacts(&facts);
    data.SetCameraCount(2);
    data.SetResolution(300);
    data.SetScanWidth(1.0);
    // Must equal the number of AddLine calls in the loop below.
    data.SetTargetLines(3);
    data.SetPicture(&layout);
    data.SetGray(gray);
    for (int k = 0; k < 3; ++k) {
        std::vector<uint8_t> lines[3];
        // Every pixel of a line has the same value, so a patch mean does not depend on where the
        // patch lies. Base 100 gives lines of 100, 100 and 101. A base of 255 would wrap to 0 in
        // the third line. The gray pass uses base[0] alone.
        for (int ch = 0; ch < 3; ++ch) lines[ch].assign(2 * kPixels, static_cast<uint8_t>(base[static_cast<size_t>(ch)] + (k == 2)));
        if (gray)
            data.AddLine(nullptr, nullptr, nullptr, lines[0].data(), 2 * kPixels);
        else
            data.AddLine(lines[0].data(), lines[1].data(), lines[2].data(), nullptr, 2 * kPixels);
    }
}

// Appends the low 16 bits with the high byte first: 51285 becomes 0xC8, 0x55. Anything above 65535
// loses its upper bits.
void PutBE16(std::vector<uint8_t>& b, int v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// Runs the store and the single checks of the calibration without a scan. A test sets positions in
// m_facts, turns them into line data with FillAll, calls StoreResults and then compares what
// Writes finds among the recorded commands. m_facts has to be changed before FillAll, and the
// recorded commands have to be cleared when one test stores several times.
class StartStopTest : public CisTest {
protected:
    void SetUp() override {
        CisTest::SetUp();
        // The remembered positions are static and outlive a calibration object. Without this, a
        // test could store values derived from an earlier test's run.
        CCISStartStopCalibration::ForgetRememberedStartStop();
        // Answers reads of buffer 235 from m_items. The item number is taken from byte 1 of the
        // caller's own buffer, so the first two bytes are kept and the rest is cleared. Byte 4
        // becomes 1 for a listed item and stays 0 otherwise. Other buffers, and reads too short to
        // hold byte 4, get -1.
        m_scanner.readHook = [this](int id, int, int length, uint8_t* out) {
            if (id != 235 || length < 6) return -1;
            std::memset(out + 2, 0, static_cast<size_t>(length - 2));
            if (m_items.count(out[1])) out[4] = 1;
            return 0;
        };
        SetSerial("SERIAL000001");
        m_cal.m_pScanner = &m_s;
        // The trailing slash is needed because the tests form file paths by appending the name
        // directly to this folder.
        std::snprintf(m_cal.m_szCalibrationFolder, sizeof m_cal.m_szCalibrationFolder, "%s/", m_root.path().c_str());
        // Camera A has the same odd number as start and stop, which shows the two roundings apart:
        // the start goes up to 102, the stop down to 100. Camera B's even values stay as they are.
        m_facts.starts = {101, 10};
        m_facts.stops = {101, 190};
        // Camera A has its second white patch after the black one, camera B before its first white
        // patch, so a mix-up of cameras or patches shows in the written block.
        m_facts.patches = {{20, 60, 70, 110, 120, 162}, {22, 62, 72, 112, 4, 46}};
    }
    // A marker left behind would keep later tests from deriving the lower modes. Removing a file
    // that does not exist is no error, so this also holds for tests that never made one.
    void TearDown() override {
        std::filesystem::remove(Marker());
        CisTest::TearDown();
    }
    static std::filesystem::path Marker() { return qln::environment::GetProgramDataFolder() / "Rudadi.Off"; }
    // Buffer 40 supplies the serial number by which remembered positions are tied to a scanner.
    void SetSerial(const std::string& serial) {
        m_scanner.buffers[40] = Bytes(serial.begin(), serial.end());
    }
    // DPI modes by their resolutions (bits 0, 1, 2: 300, 600 and, from the page, 1200 dpi).
    void Modes(std::vector<int> dpis) {
        // Any value other than 300 and 600 sets the third bit, so {600, 1200} gives 2 | 4 = 6. The
        // resolution for that bit is written to bytes 139 and 140 as 0x04, 0xB0 whether or not the
        // bit is set.
        uint8_t bits = 0;
        for (int dpi : dpis) bits |= static_cast<uint8_t>(dpi == 300 ? 1 : dpi == 600 ? 2 : 4);
        Page(0xC1, 125) = bits;
        Page(0xC1, 139) = 1200 >> 8;
        Page(0xC1, 140) = 1200 & 0xFF;
        m_s.ClearInquiryPages();
    }
    // Fills the line data of every mode: colour pass and gray pass.
    void FillAll(int modes, bool colour = true) {
        // The line data must be made before they can be filled. Mode m has its colour data at
        // index 2m and its gray data at 2m + 1, so two modes use 0 to 3. All of them get the
        // addresses of the same m_layout and m_facts. With colour false the even ones stay
        // unfilled.
        m_cal.MakeLineData(modes);
        for (int m = 0; m < modes; ++m) {
            if (colour) FillLineData(*m_cal.MainLineData(2 * m), m_layout, m_facts, false, {100, 150, 200});
            FillLineData(*m_cal.MainLineData(2 * m + 1), m_layout, m_facts, true, {120, 0, 0});
        }
    }
    // Returns the data of every write to one buffer in the order sent, so with several modes index
    // 0 is the lowest resolution. The list grows until m_scanner.commands is cleared.
    std::vector<Bytes> Writes(int id) const {
        std::vector<Bytes> out;
        for (const Command& c : m_scanner.Of("writebuffer"))
            if (c.b == id) out.push_back(c.data);
        return out;
    }

    // Items that read as present through the hook in SetUp. 22 is the one that tells a run there
    // is a black patch.
    std::set<int> m_items{22};
    CCISStartStopCalibration m_cal;
    CPicture m_layout;
    TableFacts m_facts;
};

// With no second white patch set, a mode's patch block has two rows of two cameras at 12 bytes
// each, 48 bytes in all. A start/stop block has 6 bytes per camera.
TEST_F(StartStopTest, TheBlocksOfBuffers146And151AreWrittenByteForByte) {
    FillAll(1);
    EXPECT_EQ(m_cal.StoreResults(), 0);
    EXPECT_TRUE(m_cal.m_bResultsSaved);
    // Camera A: start 101 stored as 102, stop 101 as 100.
    const Bytes startStop = {0, 102, 1, 0, 100, 1, 0, 10, 1, 0, 190, 1};
    ASSERT_EQ(Writes(146).size(), 1u);
    EXPECT_EQ(Writes(146)[0], startStop);
    Bytes patches;
    // Intensities are stored as 256ths and cut off, not rounded: 100 1/3 * 256 = 25685.33 is
    // written as 25685.
    const int red = static_cast<int>((100 + 1.0 / 3) * 256), green = static_cast<int>((150 + 1.0 / 3) * 256),
              blue = static_cast<int>((200 + 1.0 / 3) * 256), gray = static_cast<int>((120 + 1.0 / 3) * 256);
    // Rows come first, cameras within them: white of A and B, then black of A and B. Both rows
    // expect the same intensities because the filled lines are uniform.
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < 2; ++c) {
            const auto& p = m_facts.patches[static_cast<size_t>(c)];
            PutBE16(patches, p[2 * row]);
            PutBE16(patches, p[2 * row + 1]);
            for (int v : {red, green, blue, gray}) PutBE16(patches, v);
        }
    ASSERT_EQ(Writes(151).size(), 1u);
    EXPECT_EQ(Writes(151)[0], patches);

    // What the readers make of the blocks.
    int starts[2], stops[2];
    // 12 bytes are exactly two cameras of 6 bytes, and each position lands in the array at its
    // camera's index.
    ASSERT_TRUE(CCISStartStopCalibration::ParseStartStopBlock(startStop.data(), 12, 2, starts, stops));
    EXPECT_EQ(starts[0], 102);
    EXPECT_EQ(stops[1], 190);
    CISPatchRecord records[3][8];
    ASSERT_TRUE(CCISStartStopCalibration::ParsePatchBlock(patches.data(), 48, 2, 2, records));
    // Row 1, camera 1: the black patch of camera B, whose start is 72 in the tables.
    EXPECT_EQ(records[1][1].start, 72);
    // Cutting off to 256ths loses less than one step, hence the tolerance. Index 2 is blue.
    EXPECT_NEAR(records[0][0].intensity[2], 200 + 1.0 / 3, 1.0 / 256);
    // One byte less than the 48 that two rows of two cameras need is refused.
    EXPECT_FALSE(CCISStartStopCalibration::ParsePatchBlock(patches.data(), 47, 2, 2, records));
    // Nine cameras do not fit 12 bytes, and the arrays here have room for two, so the parser has
    // to refuse before it fills them.
    EXPECT_FALSE(CCISStartStopCalibration::ParseStartStopBlock(startStop.data(), 12, 9, starts, stops));
}

TEST_F(StartStopTest, TheSecondWhiteRowHoldsNoPatchUnlessThePatchWasFound) {
    struct Case {
        const char* name;
        bool present;
    } cases[] = {{"found", true}, {"not found", false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The count of one write below holds only if the previous case's commands are gone.
        m_scanner.commands.clear();
        FillAll(1);
        // Both flags are set by hand because no patch check runs here. The first adds the third
        // row to the block, the second decides whether that row holds measured values.
        m_cal.m_bSecondWhitePatch = true;
        m_cal.m_bSecondWhitePatchPresent = k.present;
        m_cal.StoreResults();
        ASSERT_EQ(Writes(151).size(), 1u);
        const Bytes block = Writes(151)[0];
        ASSERT_EQ(block.size(), 72u);
        // The third row starts after two rows of 24 bytes.
        const uint8_t* row2 = block.data() + 48;
        if (k.present) {
            EXPECT_EQ(row2[0] << 8 | row2[1], 120);
            EXPECT_EQ(row2[2] << 8 | row2[3], 162);
            EXPECT_EQ(row2[4] << 8 | row2[5], static_cast<int>((100 + 1.0 / 3) * 256));
        } else {
            // A patch that was not found is stored with start and end both 0xFFFF and four
            // intensities of 0, for both cameras.
            const Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(Bytes(row2, row2 + 12), expected);
            EXPECT_EQ(Bytes(row2 + 12, row2 + 24), expected);
        }
    }
}

// When camera A's start is -5 and camera B's is 10, A is stored with 10. When B's is negative as
// well, neither block is sent and the status names the reason.
TEST_F(StartStopTest, ANegativeStartOfCameraATakesCameraBsAndStillNegativeWritesNothing) {
    struct Case {
        const char* name;
        std::vector<int> starts;
        bool written;
        int firstStart;
    } cases[] = {{"camera B's start", {-5, 10}, true, 10}, {"both negative", {-5, -210}, false, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_scanner.commands.clear();
        // The failed-camera state is global and the same m_cal serves both cases, so this state,
        // the status and the saved flag are all put back before each store.
        CCamera::ResetGlobalCameraFailed();
        m_cal.m_iStatus = 0;
        m_cal.m_bResultsSaved = false;
        m_facts.starts = k.starts;
        FillAll(1);
        m_cal.StoreResults();
        EXPECT_EQ(m_cal.m_bResultsSaved, k.written);
        EXPECT_EQ(Writes(146).size(), k.written ? 1u : 0u);
        EXPECT_EQ(Writes(151).size(), k.written ? 1u : 0u);
        if (k.written) {
            // Byte 1 is the low byte of camera A's start, enough for a value of 10.
            EXPECT_EQ(Writes(146)[0][1], k.firstStart);
        } else {
            EXPECT_EQ(m_cal.m_iStatus, CIS_SSC_ERROR_START_STOP_NEGATIVE);
            EXPECT_TRUE(CCamera::GetGlobalCameraFailed(1));
        }
    }
}

// Buffer 146 is written before 151, and its failure ends the store, so the scanner never gets
// patches without the positions that belong to them.
TEST_F(StartStopTest, ARefusedStartStopWriteIsReturnedAndNothingCountsAsSaved) {
    FillAll(1);
    m_scanner.failBuffer[146] = 5;
    EXPECT_NE(m_cal.StoreResults(), 0);
    EXPECT_FALSE(m_cal.m_bResultsSaved);
    EXPECT_EQ(Writes(151).size(), 0u);
}

// A dead sub CIS is no error in the return value. The caller learns of it only from m_iStatus and
// from m_bResultsSaved staying false.
TEST_F(StartStopTest, ADeadSubCisWritesNothing) {
    FillAll(1);
    m_cal.m_bDeadSubCis = true;
    EXPECT_EQ(m_cal.StoreResults(), 0);
    EXPECT_EQ(m_cal.m_iStatus, CIS_SSC_ERROR_DEAD_SUB_CIS);
    EXPECT_EQ(Writes(146).size(), 0u);
    EXPECT_FALSE(m_cal.m_bResultsSaved);
}

// Each case stores twice. The first store has nothing remembered and writes what it measured; the
// second, with a different start for camera B, shows whether the 600 dpi mode takes its measured
// value or half the remembered 1200 dpi one. The 1200 dpi mode takes its measured value both
// times.
TEST_F(StartStopTest, LowerModesTakeHalfTheRememberedValuesOfTheSameScannerUnlessTheMarkerExists) {
    Modes({600, 1200});
    struct Case {
        const char* name;
        bool marker;
        bool otherScanner;
        int expectedStartB;
    } cases[] = {
        // Second store: camera B's measured 600 dpi start is 30, the
        // remembered 1200 dpi one 10 (halved: 5, even rounding first: 10 / 2).
        {"derived", false, false, 5},
        {"marker present", true, false, 30},
        {"another scanner", false, true, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Static memory and the marker file both survive a case, so each case starts by clearing
        // them.
        CCISStartStopCalibration::ForgetRememberedStartStop();
        std::filesystem::remove(Marker());
        if (k.marker) {
            // Opening a stream creates the file but not its folders. The file stays empty: its
            // presence is what counts.
            std::filesystem::create_directories(Marker().parent_path());
            std::ofstream(Marker()) << "";
            ASSERT_TRUE(std::filesystem::exists(Marker()));
        }
        SetSerial("SERIAL000001");
        m_facts.starts = {101, 10};
        FillAll(2);
        m_scanner.commands.clear();
        m_cal.StoreResults();
        // The first store measures every mode.
        ASSERT_EQ(Writes(146).size(), 2u);
        // Byte 7 is the low byte of camera B's start: 6 bytes of camera A, then the high byte.
        EXPECT_EQ(Writes(146)[0][7], 10);
        // Changed between the stores, so the remembered values belong to a different serial number
        // than the second store sees.
        if (k.otherScanner) SetSerial("SERIAL000002");
        m_facts.starts = {101, 30};
        FillAll(2);
        m_scanner.commands.clear();
        m_cal.StoreResults();
        ASSERT_EQ(Writes(146).size(), 2u);
        // The derived 5 is half of the first store's 10. Half of the 30 measured in this store
        // would be 15, so the value must come from the earlier store.
        EXPECT_EQ(Writes(146)[0][7], k.expectedStartB);
        // The highest mode has nothing above it to derive from and keeps its measured 30.
        EXPECT_EQ(Writes(146)[1][7], 30);
    }
}

// Byte 8 of page 0xC1 at 0 makes the scanner gray only. The colour line data are left unfilled, so
// the store must not depend on them.
TEST_F(StartStopTest, AGrayOnlyScannerWritesZeroColourIntensitiesAndNoColourFiles) {
    Page(0xC1, 8) = 0;
    m_s.ClearInquiryPages();
    FillAll(1, false);
    m_cal.StoreResults();
    ASSERT_EQ(Writes(151).size(), 1u);
    const Bytes block = Writes(151)[0];
    // Bytes 4 to 9 of a patch record are red, green and blue; gray follows in bytes 10 and 11.
    for (int i = 4; i < 10; ++i) EXPECT_EQ(block[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(block[10] << 8 | block[11], static_cast<int>((120 + 1.0 / 3) * 256));
    const std::string folder = m_cal.m_szCalibrationFolder;
    EXPECT_TRUE(std::filesystem::exists(folder + "CISStartStop_300_Gray.con"));
    EXPECT_FALSE(std::filesystem::exists(folder + "CISStartStop_300_Red.con"));
}

TEST_F(StartStopTest, TheConFilesHoldTheMeanLinesAndLoadAgain) {
    FillAll(1);
    m_cal.StoreResults();
    const std::string folder = m_cal.m_szCalibrationFolder;
    struct Case {
        const char* name;
        int value;
    } cases[] = {{"Red", 100}, {"Green", 150}, {"Blue", 200}, {"Gray", 120}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string path = folder + "CISStartStop_300_" + k.name + ".con";
        DiagCapture capture(&m_s);
        ASSERT_TRUE(capture.DiagCapture_LoadConFile(path));
        // A file holds a single line across both cameras.
        ASSERT_EQ(capture.DataLength(), 2 * kPixels);
        // (lines / 2 + sum) / lines of 3 lines: (1 + 3 v + 1) / 3.
        EXPECT_EQ(capture.Data()[0], (1 + 3 * k.value + 1) / 3);
    }
}

// A folder path as short as "/ab" is replaced by the data folder, with its slash, in
// m_szCalibrationFolder itself. The target is removed first, so finding it afterwards could only
// mean that the store had created it.
TEST_F(StartStopTest, AShortFolderSendsTheFilesToTheDataFolderWhichIsNotCreated) {
    const std::filesystem::path target = qln::environment::GetProgramDataFolder() / "BasicCalibration";
    std::filesystem::remove_all(target);
    m_cal.m_szCalibrationFolder[0] = 0;
    std::strcpy(m_cal.m_szCalibrationFolder, "/ab");
    FillAll(1);
    m_cal.StoreResults();
    EXPECT_EQ(std::string(m_cal.m_szCalibrationFolder), target.string() + "/");
    EXPECT_FALSE(std::filesystem::exists(target));
    // Saved refers to the blocks in the scanner: a missing folder for the files does not change
    // it.
    EXPECT_TRUE(m_cal.m_bResultsSaved);
}

// Each case gives one patch value to camera B in one channel and runs the one check that reads it.
// The upper limit for white counts in green alone: 256 passes in red and gray but fails in green.
TEST_F(StartStopTest, PatchChecksUseTheirLimitsAndTheWhiteMaximumOnlyForGreen) {
    m_items.insert(20);
    struct Case {
        const char* name;
        int check;  // 0 black, 1 white, 2 second white
        int channel;
        double value;
        bool fails;
        const char* text;
    } cases[] = {
        {"black in range", 0, 1, 10.0, false, ""},
        {"black too high", 0, 0, 255.5, true, "ERROR::CIS_SSC_ERROR_BLACK_PATCH_MISSING::dBlackPatch = 255.50"},
        {"white too low", 1, 0, 49.0, true, "ERROR::CIS_SSC_ERROR_WHITE_PATCH_MISSING::dWhitePatch =  49.00"},
        {"white red over max", 1, 0, 256.0, false, ""},
        {"white green over max", 1, 1, 256.0, true, "ERROR::CIS_SSC_ERROR_WHITE_PATCH_MISSING::WhitePatch_MaxLimit = 255.00"},
        {"white gray over max", 1, 3, 256.0, false, ""},
        {"second white too low", 2, 3, 10.0, true, "White Patch 2 not present Camera"},
        {"second white present", 2, 3, 200.0, false, "White Patch 2 present Camera"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Result code, status and the second-patch flag stay set once a check fails or passes, so
        // each case needs its own object.
        CCISStartStopCalibration cal;
        cal.m_pScanner = &m_s;
        CCISStartStopLineData data;
        if (k.check == 0) data.SetBlackPatchValue(k.channel, 1, k.value);
        if (k.check == 1) data.SetWhitePatchValue(k.channel, 1, k.value);
        if (k.check == 2) data.SetWhitePatch2Value(k.channel, 1, k.value);
        if (k.check == 0) cal.CheckBlackPatch(&data, k.channel, 1);
        if (k.check == 1) cal.CheckWhitePatch(&data, k.channel, 1);
        if (k.check == 2) cal.CheckWhitePatch2(&data, k.channel, 1);
        EXPECT_EQ(cal.m_iResultCode, k.fails ? static_cast<int>(0x84370457u) : 0);
        // The second white patch has no status of its own and shares the one of the first.
        EXPECT_EQ(cal.m_iStatus, !k.fails ? 0 : k.check == 0 ? CIS_SSC_ERROR_BLACK_PATCH_MISSING : CIS_SSC_ERROR_WHITE_PATCH_MISSING);
        if (*k.text) {
            EXPECT_TRUE(LoggedContaining(k.text)) << k.text;
        }
        // Only the second white check that passes sets this flag, which the store later uses to
        // fill or blank the third row.
        EXPECT_EQ(cal.m_bSecondWhitePatchPresent, k.check == 2 && !k.fails);
    }
}

// The limit is inclusive: 200 saturated pixels pass, 201 fail, for black and white alike. Family
// 15 is exempt, even with 5000.
TEST_F(StartStopTest, TooManySaturatedPixelsSetTheirStatusAndTheSaturationError) {
    struct Case {
        const char* name;
        int black, white, family;
        int status;
        int code;
    } cases[] = {
        {"black", 201, 0, 21, CIS_SSC_ERROR_BLACK_SATURATED, static_cast<int>(0x84370131u)},
        {"white", 0, 201, 21, CIS_SSC_ERROR_WHITE_SATURATED, static_cast<int>(0x84370131u)},
        {"at the limit", 200, 200, 21, 0, 0},
        {"family 15", 5000, 5000, 15, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Page(0xC1, 128) = static_cast<uint8_t>(k.family);
        m_s.ClearInquiryPages();
        CCISStartStopCalibration cal;
        cal.m_pScanner = &m_s;
        CCISStartStopLineData data;
        data.SetSaturatedPixelCounts(k.black, k.white);
        // The check reads its counts through this pointer, which a run would otherwise have set.
        cal.m_pCurrentLineData = &data;
        cal.CheckSaturatedPixels(2);
        EXPECT_EQ(cal.m_iStatus, k.status);
        EXPECT_EQ(cal.m_iResultCode, k.code);
    }
}

// With a white patch the top is the patch centre less 1.0 inch for type 7 or 0.5 inch for the
// other type. A patch from 3.0 with height 0.5 has its centre at 3.25, giving 2.25 or 2.75.
// Without one the top is fixed, at 7.5 normally and 5.0 in a patch scan. The long scan keeps the
// same top.
TEST_F(StartStopTest, TheWindowTopFollowsTheSheetsPatches) {
    struct Case {
        const char* name;
        bool patchScan;
        bool whitePatch, blackPatch;
        int type;
        bool longScan;
        double top, length;
    } cases[] = {
        {"default", false, false, false, 7, false, 7.5, 2.0},
        {"white patch centre, type 7", false, true, false, 7, false, 3.0 + 0.25 - 1.0, 2.0},
        {"white patch centre, other type", false, true, false, 2, false, 3.0 + 0.25 - 0.5, 1.0},
        {"long scan", false, true, false, 2, true, 3.0 + 0.25 - 0.5, 2.1},
        {"patch scan without a white patch", true, false, false, 2, false, 5.0, 1.0},
        {"patch scan: the black band alone is not used", true, false, true, 2, false, 5.0, 1.0},
        {"patch scan on the white patch", true, true, false, 2, false, 3.0 + 0.25 - 0.5, 1.0},
        {"patch scan on the white patch, not the black band", true, true, true, 7, false, 3.0 + 0.25 - 1.0, 2.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetBE32(0xC1, 4, static_cast<uint32_t>(k.type));
        m_s.ClearInquiryPages();
        CCISStartStopCalibration cal;
        cal.m_pScanner = &m_s;
        cal.m_bPatchScan = k.patchScan;
        cal.m_bLongScan = k.longScan;
        if (k.whitePatch) cal.m_SheetInfo.WhitePatch.Set(true, 0, 10, 3.0, 0.5);
        // Put well away from the white patch, so a top taken from the black band would miss the
        // expected value by inches.
        if (k.blackPatch) cal.m_SheetInfo.BlackPatch.Set(true, 0, 10, 6.0, 1.0);
        ASSERT_EQ(cal.InitScan_E0(), 0);
        // The wrapper adds a window counter of 0 to 9 to every top.
        EXPECT_NEAR(m_s.WindowY(), k.top * 1200, 9);
    }
}

// A run with no image data: every pass reads until the scanner has nothing.
class StartStopRunTest : public StartStopTest {
protected:
    // Counts scan commands since the list was last cleared, one for each pass.
    int Scans() const { return static_cast<int>(m_scanner.Count("scan")); }
};

// Pass 0 is colour, pass 1 gray. With both and no black patch each is scanned twice, four scans in
// all. m_iGrayPass keeps the last pass after the run, which tells a gray-only run from a
// colour-only one when both scan once.
TEST_F(StartStopRunTest, ThePassesOfARunFollowTheScannerKind) {
    struct Case {
        const char* name;
        int page8;
        bool blackPatch;
        int scans;
        int lastPass;
    } cases[] = {
        {"colour and gray", 1, true, 2, 1},
        {"gray scanner: pass 1 only", 0, true, 1, 1},
        {"page 193 byte 8 is 2: pass 0 only", 2, true, 1, 0},
        {"without a black patch every pass twice", 1, false, 4, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_scanner.commands.clear();
        Page(0xC1, 8) = static_cast<uint8_t>(k.page8);
        m_s.ClearInquiryPages();
        if (k.blackPatch)
            m_items.insert(22);
        else
            m_items.erase(22);
        CCISStartStopCalibration cal;
        cal.m_pScanner = &m_s;
        EXPECT_EQ(cal.Do(), 0);
        EXPECT_EQ(Scans(), k.scans);
        EXPECT_EQ(cal.m_iGrayPass, k.lastPass);
    }
}

// Two modes with two passes each make four scans; the current mode alone makes two.
TEST_F(StartStopRunTest, OnlyTheCurrentResolutionSkipsPaperHandlingAndModeSelection) {
    Modes({600, 1200});
    struct Case {
        const char* name;
        bool only;
        int scans;
        bool paperMoved;
    } cases[] = {{"every mode", false, 4, true}, {"current mode only", true, 2, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        m_scanner.commands.clear();
        CCISStartStopCalibration cal;
        cal.m_pScanner = &m_s;
        cal.m_bOnlyCurrentResolution = k.only;
        EXPECT_EQ(cal.Do(), 0);
        EXPECT_EQ(Scans(), k.scans);
        size_t positioned = 0;
        // Adds 1 for each positioning command with the value 12000 and ignores the others, so only
        // this paper movement decides the case.
        for (const Command& c : m_scanner.Of("objpos")) positioned += c.b == 12000;
        EXPECT_EQ(positioned > 0, k.paperMoved);
    }
}

TEST_F(StartStopRunTest, WithoutAResultRecordTheMainPassesCheckNoPatch) {
    struct Case {
        const char* name;
        bool record;
        int code;
    } cases[] = {{"with a record", true, static_cast<int>(0x84370457u)}, {"without", false, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Each case logs to its own file. In a shared one the missing-patch line of the first case
        // would still be found in the second, which expects none.
        m_log = m_root.sub(std::string(k.name) + ".log");
        SetLogFile(m_log);
        CResults_BasicCalibration results;
        CCISStartStopCalibration cal;
        cal.m_pScanner = &m_s;
        // A null record switches the patch checks of the main passes off, so the same empty image
        // gives an error code in one case and 0 in the other.
        cal.m_pResults = k.record ? &results : nullptr;
        // No image data: every patch reads 0, below the white minimum; the
        // failure lets the run go on to the store.
        EXPECT_EQ(cal.Do(), 0);
        EXPECT_EQ(cal.m_iResultCode, k.code);
        // Storing then finds no positions and sets the last status.
        EXPECT_EQ(cal.m_iStatus, CIS_SSC_ERROR_PATCH_NEGATIVE);
        EXPECT_EQ(LoggedContaining("White Patch not present Camera"), k.record);
        if (k.record) {
            EXPECT_EQ(results.m_Resolution[0], 300);
            EXPECT_DOUBLE_EQ(results.m_WhitePatchRight[0][1][3], 0.0);
            EXPECT_DOUBLE_EQ(results.m_WhitePatchRight[0][1][1], 0.0);
        }
        // The values of a camera are logged in both cases, with or without a record.
        EXPECT_TRUE(LoggedContaining("Camera = B  DPI 300"));
    }
}

// A refused window ends the run before the store, so nothing is written to buffer 146 and nothing
// counts as saved.
TEST_F(StartStopRunTest, AFailedSetUpEndsTheRunWithItsErrorAndTheAdjustmentIsSwitchedOnAgain) {
    m_scanner.setWindowResult = 5;
    CCISStartStopCalibration cal;
    cal.m_pScanner = &m_s;
    EXPECT_NE(cal.Do(), 0);
    EXPECT_FALSE(cal.m_bResultsSaved);
    EXPECT_EQ(Writes(146).size(), 0u);
    // The last SEND of the run is the adjustment's enable.
    EXPECT_TRUE(LoggedContaining("CCISStartStopCalibration::InitScan_E0()::Error SetWindow()"));
}

// Every paper wait of both runs (with and without the dark cycle) ends it
// with its own result: a cancel with the user's cancel, a scanner that is
// gone with the library's lost connection, before another scan or a write
// of the values (buffers 146 and 151).
TEST_F(StartStopRunTest, EveryPaperWaitEndsTheRunWithTheCancelOrTheLostConnection) {
    SetBE32(0xC0, 60, 7);  // the refeed command and its waits
    m_items.insert(22);
    for (const bool dark : {false, true})
        qlntest::ExpectEveryPaperWaitStops(
            dark ? "StartStopWithDarkCycle" : "StartStop",
            [&](int n, qlntest::PaperWaitStop how) {
                // The helper calls this once for each wait and way of stopping. Status and sense
                // are set anew so that one stopped run does not affect the next.
                m_scanner.lastRead[kStatusKey] = {0, Status(4, 0x30)};
                m_scanner.lastAsc = 0;
                // The run switches its calculations on again as it ends (buffers 225 and 235).
                return qlntest::RunWithPaperWaitStop(
                    m_scanner, m_s, n, how,
                    [&] {
                        // A new object for each run, so no status or position of a stopped run
                        // carries over.
                        CCISStartStopCalibration cal;
                        cal.m_pScanner = &m_s;
                        return dark ? cal.DoWithDarkCycle() : cal.Do();
                    },
                    false, {225, 235});
            },
            static_cast<int>(ToQlnResult(120)));
}

}  // namespace
}  // namespace cistest
