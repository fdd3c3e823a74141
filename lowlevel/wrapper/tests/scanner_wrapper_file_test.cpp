/*
 * Sends flash commands through CScannerWrapperFile with a recording scanner behind it and checks
 * which side answered: an empty call log means the file on disc served the command, an entry means
 * it reached the scanner. The route depends on the flash-on-disc switch, buffer number and mode,
 * and for forwarding also on the station settings and the selected file, so these are set before
 * commands are sent. Taking the log empties it, so a check covers the calls since the last one.
 * Other tests cover file names, the base name and serial numbers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qln_test_root.h"
#include "scanner/scanner_results.h"
#include "wrapper/scanner_wrapper_file.h"
#include "wrapper/special_flash_access.h"
#include "wrapper_test_support.h"

namespace fs = std::filesystem;
using namespace qln::lowlevel;
using namespace qln::lowlevel::testing;

namespace {

// Reports success even with an empty base, so the wrapper has to judge the path itself.
class FixedFlashPaths : public ISpecialFlashAccess {
public:
    std::string base;
    int asked = 0;
    int GetFlashFilePaths(int, std::string& b, std::string& folder) override {
        ++asked;
        b = base;
        folder = base.empty() ? "" : fs::path(base).parent_path().string();
        return 0;
    }
};

// Member order matters: the wrapper holds a pointer to env and must be destroyed before it, and
// base is built from root. The scanner is handed to the wrapper, so tests must not delete it.
class WrapperFileTest : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    FakeEnvironment env;
    std::shared_ptr<CallLog> calls = std::make_shared<CallLog>();
    RecordingScanner* scanner = new RecordingScanner(calls);
    std::unique_ptr<CScannerWrapperFile> wrapper = std::make_unique<CScannerWrapperFile>(scanner, &env);
    std::string base = MakeFlashFileBase(root.sub("flash"), "SN42");

    void SetUp() override {
        fs::create_directories(fs::path(base).parent_path());
        ASSERT_TRUE(wrapper->SetFlashBase(base));
        env.R(1).confMgr = env.R(1).flashOnDisc = true;
    }
    // The flag tells whether the selection was accepted; the return value, dropped here, tells
    // whether the file already exists.
    void Select(int cycle, int flash, int position) {
        bool ok = false;
        wrapper->SetFlashFile(cycle, flash, position, ok);
        EXPECT_TRUE(ok);
    }
};

TEST_F(WrapperFileTest, FileNamesAndSelection) {
    bool ok = false;
    EXPECT_FALSE(wrapper->SetFlashFile(2, 1, 3, ok));
    EXPECT_TRUE(ok);
    int cycle, flash, position;
    std::string path;
    bool global;
    wrapper->GetFlashFileSelection(cycle, flash, position, path, global);
    // Bit 0 of the position sets the first letter and bit 1 the second: 3 gives DD, 1 gives DU, 2
    // gives UD.
    EXPECT_EQ(path, base + "_2_1_DD.txt");
    EXPECT_EQ(cycle, 2);
    EXPECT_FALSE(global);

    Select(0, 5, 1);
    wrapper->GetFlashFileSelection(cycle, flash, position, path, global);
    // For cycle 0 the name leaves out the flash number, although 5 is remembered.
    EXPECT_EQ(path, base + "_0_DU.txt");
    EXPECT_EQ(flash, 5);

    Select(-1, 9, 2);
    wrapper->GetFlashFileSelection(cycle, flash, position, path, global);
    EXPECT_EQ(path, base + "_global.txt");
    // Cycle -1 ignores the other two arguments: 5 and 1 remain from the previous selection, not 9
    // and 2.
    EXPECT_EQ(flash, 5);
    EXPECT_EQ(position, 1);
    EXPECT_TRUE(global);

    Select(3, 4, 2);
    // The global file is laid over the selection, so unsetting it brings back 3, 4, 2.
    wrapper->SetGlobalFlashFile();
    wrapper->GetFlashFileSelection(cycle, flash, position, path, global);
    EXPECT_EQ(path, base + "_global.txt");
    wrapper->UnsetGlobalFlashFile();
    wrapper->GetFlashFileSelection(cycle, flash, position, path, global);
    EXPECT_EQ(path, base + "_3_4_UD.txt");

    std::ofstream(path) << "x";
    EXPECT_TRUE(wrapper->SetFlashFile(3, 4, 2, ok));
    uint32_t length = 0;
    EXPECT_TRUE(wrapper->ReadFlashFile(nullptr, length));
    EXPECT_EQ(length, 1u);
}

TEST_F(WrapperFileTest, UnsetWithoutSetSelectsTheGlobalFile) {
    auto fresh = std::make_unique<CScannerWrapperFile>(new RecordingScanner(calls), &env);
    fresh->SetFlashBase(base);
    fresh->UnsetGlobalFlashFile();
    int cycle, flash, position;
    std::string path;
    bool global;
    fresh->GetFlashFileSelection(cycle, flash, position, path, global);
    EXPECT_EQ(path, base + "_global.txt");
}

TEST_F(WrapperFileTest, FlashCommandsServedFromTheFile) {
    wrapper->FlashOnDisc() = true;
    Select(1, 0, 0);
    // A write in pieces: 1 with type 2 opens it on 0xA0, the data goes to 0xA1 at rising offsets,
    // and 2 on 0xA0 completes it.
    uint8_t control[2] = {1, 2};
    ASSERT_EQ(wrapper->scanWriteBuffer(1, control, 1, 0xA0, 0, 2), 0);
    std::vector<uint8_t> piece(0x8000, 0x11);
    ASSERT_EQ(wrapper->scanWriteBuffer(1, piece.data(), 1, 0xA1, 0, 0x8000), 0);
    std::fill(piece.begin(), piece.end(), 0x22);
    ASSERT_EQ(wrapper->scanWriteBuffer(1, piece.data(), 1, 0xA1, 0x8000, 0x8000), 0);
    uint8_t finish[1] = {2};
    ASSERT_EQ(wrapper->scanWriteBuffer(1, finish, 1, 0xA0, 0, 1), 0);

    uint8_t size[4] = {};
    ASSERT_EQ(wrapper->scanReadBuffer(1, size, 1, 0xA0, 2, 4), 0);
    // Sizes come back highest byte first: two pieces of 0x8000 make 0x10000, hence 0, 1, 0, 0.
    // Type 3 was not written and reports 0 without an error.
    EXPECT_EQ(std::vector<uint8_t>(size, size + 4), (std::vector<uint8_t>{0, 1, 0, 0}));
    ASSERT_EQ(wrapper->scanReadBuffer(1, size, 1, 0xA0, 3, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(size, size + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    uint8_t state = 0;
    ASSERT_EQ(wrapper->scanReadBuffer(1, &state, 1, 0xA2, 0, 1), 0);
    EXPECT_EQ(state, 1);

    std::vector<uint8_t> back(16);
    // Buffer 0xB0 + 2 reads type 2. From 0x7FF8, eight bytes belong to the first piece, and index
    // 8 is offset 0x8000, where the second begins.
    ASSERT_EQ(wrapper->scanReadBuffer(1, back.data(), 1, 0xB2, 0x7FF8, 16), 0);
    EXPECT_EQ(back[7], 0x11);
    EXPECT_EQ(back[8], 0x22);
    // 0xFFF8 + 16 is 0x10008, past the end at 0x10000: the read is refused, not shortened.
    EXPECT_EQ(wrapper->scanReadBuffer(1, back.data(), 1, 0xB2, 0xFFF8, 16), kFlashReadBufferFailed);
    EXPECT_EQ(wrapper->scanReadBuffer(1, back.data(), 1, 0xB3, 0, 16), kFlashReadBufferFailed);

    // Erase the type through command 6, then through 0xB0 + t write again.
    uint8_t erase[4] = {6, 0, 2, 1};
    ASSERT_EQ(wrapper->scanWriteBuffer(1, erase, 1, 0xA0, 0, 4), 0);
    ASSERT_EQ(wrapper->scanReadBuffer(1, size, 1, 0xA0, 2, 4), 0);
    EXPECT_EQ(size[1], 0);
    uint8_t small[3] = {7, 8, 9};
    ASSERT_EQ(wrapper->scanWriteBuffer(1, small, 1, 0xB4, 0, 3), 0);
    ASSERT_EQ(wrapper->scanReadBuffer(1, size, 1, 0xA0, 4, 4), 0);
    EXPECT_EQ(size[3], 3);
    EXPECT_TRUE(calls->Take().empty()) << "the scanner received nothing";

    // Other buffers and modes still go to the scanner.
    wrapper->scanWriteBuffer(1, small, 0, 0xA1, 0, 3);
    wrapper->scanReadBuffer(1, small, 1, 0x10, 0, 3);
    // Command byte 9 on 0xA0 is not one the file handles, so it is passed on.
    uint8_t bad[1] = {9};
    wrapper->scanWriteBuffer(1, bad, 1, 0xA0, 0, 1);
    EXPECT_EQ(calls->Take(), (std::vector<std::string>{"scanWriteBuffer:1", "scanReadBuffer:1", "scanWriteBuffer:1"}));
}

TEST_F(WrapperFileTest, TimestampFromTheFile) {
    wrapper->FlashOnDisc() = true;
    Select(0, 0, 0);
    uint8_t buf[40] = {};
    int received = -1;
    EXPECT_EQ(wrapper->scanRead(1, buf, 32, 0xFD, 5, &received), kScanInternalError);
    std::string stamp(32, 'S');
    ASSERT_EQ(wrapper->scanSend(1, reinterpret_cast<uint8_t*>(stamp.data()), 32, 0xFD, 0x22), 0);
    // The filler exposes stray writes: asking for 32 leaves byte 32 alone, while asking for 40
    // leaves room for a zero after the stamp.
    std::memset(buf, 0xEE, sizeof(buf));
    ASSERT_EQ(wrapper->scanRead(1, buf, 32, 0xFD, 5, &received), 0);
    EXPECT_EQ(received, 32);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 32), stamp);
    EXPECT_EQ(buf[32], 0xEE) << "nothing written past the asked length";
    std::memset(buf, 0xEE, sizeof(buf));
    ASSERT_EQ(wrapper->scanRead(1, buf, 40, 0xFD, 5, &received), 0);
    EXPECT_EQ(buf[32], 0);
    EXPECT_TRUE(calls->Take().empty());
}

TEST_F(WrapperFileTest, FactoryStationForwardsTheBaseFile) {
    wrapper->FlashOnDisc() = true;
    // Forwarding needs this permission, a factory station and the cycle 0 file. The end of the
    // test takes away the file, then the station, and either keeps the write from the scanner.
    wrapper->AllowForwardOfFlashCommandsToFW() = true;
    env.factoryStation = true;
    Select(0, 0, 0);
    uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(wrapper->scanWriteBuffer(1, data, 1, 0xB2, 0, 4), 0);
    EXPECT_EQ(calls->Take(), std::vector<std::string>{"scanWriteBuffer:1"});
    // A file error wins over the scanner's success.
    EXPECT_EQ(wrapper->scanWriteBuffer(1, data, 1, 0xB2, 2, 4), kFlashWriteUnexpectedOffset);
    // Offset 2 neither starts over at 0 nor continues at 4, the stored size. The file refuses it,
    // yet the scanner still gets the command.
    EXPECT_EQ(calls->Take(), std::vector<std::string>{"scanWriteBuffer:1"});
    // For a forwarded read the scanner's data and result count.
    uint8_t back[4] = {};
    EXPECT_EQ(wrapper->scanReadBuffer(1, back, 1, 0xB2, 0, 4), 0);
    EXPECT_EQ(back[0], scanner->readBufferFill);
    calls->Take();
    Select(3, 1, 0);
    ASSERT_EQ(wrapper->scanWriteBuffer(1, data, 1, 0xB2, 0, 4), 0);
    EXPECT_TRUE(calls->Take().empty());
    Select(0, 0, 0);
    env.factoryStation = false;
    ASSERT_EQ(wrapper->scanWriteBuffer(1, data, 1, 0xB2, 0, 4), 0);
    EXPECT_TRUE(calls->Take().empty());
}

TEST_F(WrapperFileTest, FlagClearPassesEverything) {
    Select(0, 0, 0);
    uint8_t buf[40] = {};
    int received = 0;
    wrapper->scanRead(1, buf, 32, 0xFD, 5, &received);
    wrapper->scanSend(1, buf, 32, 0xFD, 0x22);
    wrapper->scanWriteBuffer(1, buf, 1, 0xA1, 0, 4);
    wrapper->scanReadBuffer(1, buf, 1, 0xA0, 2, 4);
    EXPECT_EQ(calls->Take(), (std::vector<std::string>{"scanRead:1", "scanSend:1", "scanWriteBuffer:1",
                                                       "scanReadBuffer:1"}));
    EXPECT_FALSE(fs::exists(base + "_0_UU.txt"));
}

TEST_F(WrapperFileTest, BaseNameFromTheSpecialFlashPart) {
    auto fresh = std::make_unique<CScannerWrapperFile>(new RecordingScanner(calls), &env);
    std::string got = "x";
    // Default: not available, the base stays empty and is asked for again.
    fresh->EnsureFlashFileBase(1);
    fresh->GetFlashFileBase(got);
    EXPECT_EQ(got, "");

    FixedFlashPaths paths;
    // The installed pointer refers to a local object, so it is reset to null before the test ends.
    SetSpecialFlashAccess(&paths);
    paths.base = root.sub("flash") + "/../x/flash_../x";  // not a serial-number folder
    fresh->EnsureFlashFileBase(1);
    fresh->GetFlashFileBase(got);
    EXPECT_EQ(got, "");
    paths.base = base;
    fresh->EnsureFlashFileBase(1);
    fresh->EnsureFlashFileBase(1);
    fresh->GetFlashFileBase(got);
    EXPECT_EQ(got, base);
    // One request for the rejected path and one for the good one; the repeated call found the base
    // set and did not ask.
    EXPECT_EQ(paths.asked, 2);
    SetSpecialFlashAccess(nullptr);
}

TEST(WrapperSerialNumbers, Validation) {
    for (const char* ok : {"SN42", "A-1_b", "0"})
        EXPECT_TRUE(IsValidSerialNumber(ok)) << ok;
    // A serial number becomes a folder name and part of a file name, so separators, dots and
    // blanks are refused. The last entry is a two-byte UTF-8 letter.
    for (const char* bad : {"", "..", "a/b", "a b", "a\\b", "x.y", "\xc3\xa9"})
        EXPECT_FALSE(IsValidSerialNumber(bad)) << bad;
    EXPECT_EQ(MakeFlashFileBase("/f", "SN1"), "/f/SN1/flash_SN1");
    EXPECT_EQ(MakeFlashFileBase("/f/", "../x"), "");
    EXPECT_TRUE(IsValidFlashFileBase("/f/SN1/flash_SN1"));
    // The folder must carry the same serial number as the file name; a bare file name has no
    // folder to match.
    EXPECT_FALSE(IsValidFlashFileBase("/f/SN2/flash_SN1"));
    EXPECT_FALSE(IsValidFlashFileBase("flash_SN1"));
}

}  // namespace
