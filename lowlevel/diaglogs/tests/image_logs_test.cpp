// The image-buffer log and the raw-data log: switched by the pipeline ini,
// written into its folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>

#include "data/im_par.h"
#include "diag_test_support.h"
#include "diaglogs/image_buffer_log.h"
#include "diaglogs/raw_data_log.h"
#include "pipral_test_support.h"

namespace qln::lowlevel::diag {
namespace {

namespace fs = std::filesystem;
using pipral::testing::IniFile;
using testing::CLogPipral;
using testing::FilesIn;
using testing::ReadBack;

// The logs are written next to the pipeline ini; the trailing slash lets callers append a file
// name directly.
std::string Folder() { return fs::path(GetPipralIniPath()).parent_path().string() + "/"; }

// FilesIn leaves out Pipral.ini, so the ini itself survives. A file that cannot be removed is
// passed over without an exception.
void ClearFolder() {
    std::error_code ec;
    for (const std::string& f : FilesIn(Folder())) fs::remove(Folder() + f, ec);
}

// One byte per pixel, so the line length in bytes equals the width: Gray8(4) has lines of 4 bytes.
pipral::CImPar Gray8(int pixels) {
    pipral::CImPar p;
    p.factor8Bit = 1;
    p.colorsPerPixel = 1;
    p.actualPixelsPerLine = pixels;
    p.width = pixels;
    p.bytesPerLine = pixels;
    p.dpi_x = 200;
    p.dpi_y = 200;
    return p;
}

// Bytes 1, 2, 3 and so on, wrapping to 0 after 255. In the short blocks used here each value
// differs, so a line read back shows which part of the data it came from.
std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), uint8_t{1});
    return v;
}

// ImageBufferLog() is one object for the process and keeps its decision, its block number and the
// last address. Without the Reset a test would inherit the on/off state of the one before it.
class DiagImageBufferLog : public ::testing::Test {
protected:
    void SetUp() override {
        ImageBufferLog().Reset();
        ClearFolder();
    }
    void TearDown() override {
        ImageBufferLog().Reset();
        ClearFolder();
    }
};

TEST_F(DiagImageBufferLog, OffWritesNothing) {
    for (const char* ini : {"[EXTRAS]\nLOG_IMAGE_BUFFERS=0\n", "[EXTRAS]\nLOG_IMAGE_BUFFERS=2\n"}) {
        IniFile file(ini);
        // Makes the log read the ini of this round; otherwise the second round would merely repeat
        // the decision of the first. The value 2 counts as off, as 0 does.
        ImageBufferLog().Reset();
        CLogPipral log;
        const auto data = Ramp(16);
        LogImageBuffer(log, {1, 1, 0}, Gray8(4), data.data(), data.size());
        EXPECT_TRUE(log.lines.empty());
        EXPECT_TRUE(FilesIn(Folder()).empty());
    }
}

// The first block, logged with the key at 0, fixes the decision. The later ini with the key at 1
// changes nothing, because there is no Reset in between.
TEST_F(DiagImageBufferLog, TheDecisionHoldsForTheProcess) {
    {
        IniFile off("[EXTRAS]\nLOG_IMAGE_BUFFERS=0\n");
        CLogPipral log;
        const auto data = Ramp(4);
        LogImageBuffer(log, {1, 1, 0}, Gray8(4), data.data(), data.size());
    }
    IniFile on("[EXTRAS]\nLOG_IMAGE_BUFFERS=1\n");
    CLogPipral log;
    const auto data = Ramp(4);
    LogImageBuffer(log, {1, 1, 0}, Gray8(4), data.data(), data.size());
    EXPECT_TRUE(log.lines.empty());
    EXPECT_TRUE(FilesIn(Folder()).empty());
}

TEST_F(DiagImageBufferLog, BlocksOfAScanAreNumberedAndAddressJumpsMarked) {
    IniFile ini("[EXTRAS]\nLOG_IMAGE_BUFFERS=1\n");
    CLogPipral log;
    const auto data = Ramp(64);
    const pipral::CImPar out = Gray8(4);
    // File names and log lines carry the buffer address in decimal, so the expected texts have to
    // be built from where the vector happens to lie.
    const auto base = reinterpret_cast<uintptr_t>(data.data());
    const std::string a = std::to_string(base);
    LogImageBuffer(log, {5, 1, 0}, out, data.data(), 12);       // three lines
    LogImageBuffer(log, {5, 1, 0}, out, data.data() + 12, 10);  // consecutive; 2 lines and a part
    LogImageBuffer(log, {5, 1, 0}, out, data.data() + 40, 8);   // jump
    // The new scan starts its block number at 0 again, and the cycle goes into the name before it:
    // imagebuffer_6_1_0. The address 48 follows the block at 40 with 8 bytes, so this is no jump.
    LogImageBuffer(log, {6, 2, 1}, out, data.data() + 48, 4);   // next scan, second cycle
    LogImageBuffer(log, {6, 2, 1}, out, data.data() + 52, 0);   // empty: nothing

    const std::string f0 = Folder() + "imagebuffer_5_0_" + a + ".tif";
    const std::string f1 = Folder() + "imagebuffer_5_1_" + std::to_string(base + 12) + ".tif";
    const std::string f2 = Folder() + "imagebuffer_5_2_" + std::to_string(base + 40) + ".tif";
    const std::string f3 = Folder() + "imagebuffer_6_1_0_" + std::to_string(base + 48) + ".tif";
    ASSERT_EQ(log.lines.size(), 4u);
    // The first block of the process does not follow a previous one.
    EXPECT_EQ(log.lines[0], "ReadImage wrote 12 bytes to buffer: " + a + ".." + std::to_string(base + 11) +
                                "   ADDRESS JUMP!!! : " + f0);
    // The first block ended at base + 11 and this one starts at base + 12, hence no mark. Its 10
    // bytes end at base + 21.
    EXPECT_EQ(log.lines[1], "ReadImage wrote 10 bytes to buffer: " + std::to_string(base + 12) + ".." +
                                std::to_string(base + 21) + "  : " + f1);
    EXPECT_NE(log.lines[2].find(" ADDRESS JUMP!!! "), std::string::npos);
    // Follows the previous block, whatever the scan.
    EXPECT_EQ(log.lines[3].find(" ADDRESS JUMP!!! "), std::string::npos);
    // Four files for five calls: the block of size 0 leaves neither a file nor a log line.
    EXPECT_EQ(FilesIn(Folder()).size(), 4u);

    const auto p0 = ReadBack(f0);
    EXPECT_EQ(p0.kind, kPixelGray8);
    EXPECT_EQ(p0.width, 4);
    ASSERT_EQ(p0.lines.size(), 3u);
    EXPECT_EQ(p0.lines[2], std::vector<uint8_t>(data.begin() + 8, data.begin() + 12));
    // Of the 10 bytes, two lines of 4 are written and the last 2 bytes are left out of the
    // picture.
    EXPECT_EQ(ReadBack(f1).lines.size(), 2u);
    EXPECT_EQ(ReadBack(f3).lines.size(), 1u);
}

TEST_F(DiagImageBufferLog, ATakenNameIsNotReplaced) {
    IniFile ini("[EXTRAS]\nLOG_IMAGE_BUFFERS=1\n");
    const auto data = Ramp(8);
    const std::string taken =
        Folder() + "imagebuffer_3_0_" + std::to_string(reinterpret_cast<uintptr_t>(data.data())) + ".tif";
    // The temporary stream closes at the end of the statement, so the file and its text are on
    // disk before the log looks for a name.
    std::ofstream(taken) << "someone else's";
    CLogPipral log;
    LogImageBuffer(log, {3, 1, 0}, Gray8(4), data.data(), data.size());
    std::ifstream in(taken);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
    // The new name puts _1 before the extension: the last 4 characters, ".tif", are cut off and
    // "_1.tif" is added.
    const std::string next = taken.substr(0, taken.size() - 4) + "_1.tif";
    EXPECT_EQ(ImageBufferLog().LastFile(), next);
    EXPECT_EQ(ReadBack(next).lines.size(), 2u);
}

TEST_F(DiagImageBufferLog, OddOutputParametersWriteNoLines) {
    IniFile ini("[EXTRAS]\nLOG_IMAGE_BUFFERS=1\n");
    const auto data = Ramp(32);
    pipral::CImPar zero = Gray8(4);
    zero.bytesPerLine = 0;  // no division by zero
    pipral::CImPar wide = Gray8(4);
    wide.bytesPerLine = 16;  // longer than the picture's line: only the picture's part is copied
    pipral::CImPar odd = Gray8(4);
    odd.factor8Bit = 3;  // no such pixel kind: no picture
    CLogPipral log;
    // The order matters for the check below: the block without a picture comes last, and
    // LastFile() must still name the picture of the wide one. All three blocks get their log line.
    LogImageBuffer(log, {1, 1, 0}, zero, data.data(), 8);
    LogImageBuffer(log, {1, 1, 0}, wide, data.data() + 8, 16);
    LogImageBuffer(log, {1, 1, 0}, odd, data.data() + 24, 8);
    EXPECT_EQ(log.lines.size(), 3u);
    const auto p = ReadBack(ImageBufferLog().LastFile());
    // The 16 bytes make one line of bytesPerLine 16, of which the 4 bytes of the picture's width
    // are kept: data 8 to 11.
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_EQ(p.lines[0], std::vector<uint8_t>(data.begin() + 8, data.begin() + 12));
}

// The size limit holds for the process, so TearDown sets it back to 0; the 12 bytes of
// StopsAtItsSizeLimit would otherwise cut later tests short. With 0 set, the tests here write up
// to 24 bytes unhindered.
class DiagRawDataLog : public ::testing::Test {
protected:
    void SetUp() override { ClearFolder(); }
    void TearDown() override {
        SetRawDataLogLimit(0);
        ClearFolder();
    }
};

// What libtiff's tiffinfo says of a file; empty when the tool is not there.
std::string TiffInfo(const std::string& path) {
    if (!fs::exists("/usr/bin/tiffinfo")) return {};
    std::string out;
    // Error output is joined to the normal output, so that the caller's search for "Error" also
    // sees what the tool complains about.
    if (FILE* p = ::popen(("/usr/bin/tiffinfo '" + path + "' 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

// Binary mode keeps the bytes unchanged. A missing file reads as empty, so compare with known
// content rather than test for emptiness.
std::vector<uint8_t> Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// With both keys at 0 the open leaves the log closed, and the write and close that follow must
// accept that and create no file.
TEST_F(DiagRawDataLog, OffWithoutEitherKey) {
    IniFile ini("[EXTRAS]\nLOG_RAW_DATA=0\n[PROCESSOR]\nWRITER_START=0\n");
    RawDataLog log;
    const pipral::CImPar in = Gray8(4);
    OpenRawDataLog(7, log, in);
    const auto data = Ramp(16);
    WriteRawDataLog(log, data.data(), data.size(), in);
    CloseRawDataLog(log);
    EXPECT_TRUE(FilesIn(Folder()).empty());
}

TEST_F(DiagRawDataLog, ByteFileAndPictureOfTheNumberGiven) {
    IniFile ini("[EXTRAS]\nLOG_RAW_DATA=1\n");
    const pipral::CImPar in = Gray8(4);
    // The byte file keeps all 10 bytes, while the picture takes whole lines only: 2 lines of 4,
    // with the last 2 bytes missing.
    const auto data = Ramp(10);  // 2.5 lines
    {
        // The inner scope ends the log's life before the files are read; its destructor has to
        // finish the picture, as CloseRawDataLog is not called here.
        RawDataLog log;
        OpenRawDataLog(7, log, in);
        WriteRawDataLog(log, data.data(), data.size(), in);
        WriteRawDataLog(log, data.data(), 0, in);
    }  // closed on the way out
    EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"7_RAW.bin", "7_RAW.tif"}));
    EXPECT_EQ(Contents(Folder() + "7_RAW.bin"), data);
    const auto p = ReadBack(Folder() + "7_RAW.tif");
    EXPECT_EQ(p.kind, kPixelGray8);
    ASSERT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(p.lines[1], std::vector<uint8_t>(data.begin() + 4, data.begin() + 8));
    const std::string info = TiffInfo(Folder() + "7_RAW.tif");
    // The tool is optional: without it this check is skipped and the test rests on ReadBack alone.
    if (!info.empty()) {
        EXPECT_NE(info.find("Image Width: 4 Image Length: 2"), std::string::npos) << info;
        EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    }
}

// WRITER_START writes a picture but no byte file. With the number -1 the search starts at 0:
// 0_RAW.tif is taken, and 1_RAW.bin does not count since no byte file is wanted, so the picture
// becomes 1_RAW.tif.
TEST_F(DiagRawDataLog, WriterStartAloneTakesTheFirstFreePictureName) {
    IniFile ini("[PROCESSOR]\nWRITER_START=1\n");
    std::ofstream(Folder() + "0_RAW.tif") << "x";
    std::ofstream(Folder() + "1_RAW.bin") << "y";
    pipral::CImPar in = Gray8(2);
    in.factor8Bit = 2;
    in.colorsPerPixel = 3;
    // 2 pixels of 3 colors at 2 bytes each make 12 bytes a line, so the 24 bytes of data are two
    // lines of kPixelRgb48.
    in.bytesPerLine = 12;
    const auto data = Ramp(24);
    RawDataLog log;
    OpenRawDataLog(-1, log, in);
    WriteRawDataLog(log, data.data(), data.size(), in);
    CloseRawDataLog(log);
    EXPECT_EQ(FilesIn(Folder()), (std::vector<std::string>{"0_RAW.tif", "1_RAW.bin", "1_RAW.tif"}));
    const auto p = ReadBack(Folder() + "1_RAW.tif");
    EXPECT_EQ(p.kind, kPixelRgb48);
    EXPECT_EQ(p.lines.size(), 2u);
    EXPECT_EQ(Contents(Folder() + "1_RAW.bin"), std::vector<uint8_t>{'y'});
}

TEST_F(DiagRawDataLog, FilesOfEarlierScansAreNotReplaced) {
    IniFile ini("[EXTRAS]\nLOG_RAW_DATA=1\n");
    std::ofstream(Folder() + "7_RAW.bin") << "earlier";
    const pipral::CImPar in = Gray8(4);
    const auto data = Ramp(8);
    RawDataLog log;
    OpenRawDataLog(7, log, in);
    WriteRawDataLog(log, data.data(), data.size(), in);
    CloseRawDataLog(log);
    EXPECT_EQ(Contents(Folder() + "7_RAW.bin"), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(Contents(Folder() + "8_RAW.bin"), data);
    EXPECT_EQ(ReadBack(Folder() + "8_RAW.tif").lines.size(), 2u);
}

// The limit of 12 is checked before a block is written, and a block is never cut: 8 bytes fit, 8 +
// 8 = 16 do not. The last block would fit by itself (8 + 4 = 12) but is refused, so the file has
// no gap in the middle.
TEST_F(DiagRawDataLog, StopsAtItsSizeLimit) {
    IniFile ini("[EXTRAS]\nLOG_RAW_DATA=1\n");
    SetRawDataLogLimit(12);
    const pipral::CImPar in = Gray8(4);
    const auto data = Ramp(8);
    RawDataLog log;
    OpenRawDataLog(1, log, in);
    WriteRawDataLog(log, data.data(), 8, in);
    WriteRawDataLog(log, data.data(), 8, in);  // would pass the limit
    WriteRawDataLog(log, data.data(), 4, in);  // the log has stopped
    CloseRawDataLog(log);
    EXPECT_EQ(Contents(Folder() + "1_RAW.bin"), data);
    EXPECT_EQ(ReadBack(Folder() + "1_RAW.tif").lines.size(), 2u);
}

}  // namespace
}  // namespace qln::lowlevel::diag
