// The stitch file's writer and reader over files in a folder of the test's own.
#include "stitch/StitchFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "environment/ConHeader.h"

namespace {

using stitch::StitchPicture;
using stitch::StitchReadStatus;

// Takes stitch files through writing, reading and expansion into pixels, and checks what happens
// to damaged ones. The helpers build the input: Header and Picture feed the writer, while
// TextHeader and Binary make raw files of the two formats for the reader. An accepted file fills a
// StitchPicture, which GenerateStitchPixels then turns into one gray byte per pixel. A refused
// file must leave the caller's picture unchanged and give an error text, so many tests fill the
// picture beforehand. Each test works in a temporary folder that is emptied before it and removed
// after it.
class StitchFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = std::filesystem::temp_directory_path() /
                   (std::string("stitch_file_") + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }
    std::string Path(const char* name) const { return (m_folder / name).string(); }
    static void Write(const std::string& path, const std::string& bytes) {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the caller reads it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path m_folder;
};

// A fixed time makes the header text predictable. tm_year counts from 1900 and tm_mon from 0, so
// 126, 11 and 31 give 2026-12-31; the one-digit hour, minute and second show the padding,
// 07:05:09.
stitch::StitchFileHeader Header(int area, bool fixedPath) {
    stitch::StitchFileHeader h;
    h.scannerName = "Test Scanner 44";
    h.useFixedPath = fixedPath;
    h.scannerId = "SN1234";
    h.firmwareBuild = 7;
    h.revisionText = "Host 1.2.3";
    h.at.tm_year = 126;
    h.at.tm_mon = 11;
    h.at.tm_mday = 31;
    h.at.tm_hour = 7;
    h.at.tm_min = 5;
    h.at.tm_sec = 9;
    h.area = area;
    return h;
}

// Each pixel differs from its neighbours: 5 x 3 pixels run from 0 to 98 in steps of 7, so a row
// written with the wrong length or order is seen.
StitchPicture Picture(int width, int height) {
    StitchPicture p;
    p.width = width;
    p.height = height;
    p.resolution = 600;
    for (int i = 0; i < width * height; ++i)
        p.bytes.push_back(static_cast<uint8_t>(i * 7));
    return p;
}

// A text header of the keys given, its DataPointer filled in.
std::string TextHeader(const std::vector<std::string>& lines) {
    CConHeader h;
    h.AddStitchTestSection();
    for (const auto& line : lines)
        h.AddLine(line);
    // Comes last because the pointer is the header's length, which is final only after all lines
    // are added. Picture bytes can then be appended directly to the returned text.
    h.SetDataPointer();
    return h.Header();
}

// Builds the 48-byte header with zeros wherever no field is set. The resolution is stored times
// 100, so a caller passes 30000 for 300 dpi; sizes are signed, which lets the tests pass negative
// ones.
std::string Binary(uint8_t kind, int32_t resolution100, int32_t width, int32_t height, const std::string& data) {
    std::string b(48, '\0');
    b[11] = static_cast<char>(kind);
    auto put = [&](size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); };  // little-endian host
    put(24, resolution100);
    put(28, width);
    put(32, height);
    return b + data;
}

TEST_F(StitchFileTest, WrittenFileHoldsTheHeaderInOrderAndThePictureAtItsDataPointer) {
    const StitchPicture picture = Picture(5, 3);
    const std::string path = Path("a.con");
    std::string error;
    ASSERT_TRUE(stitch::WriteStitchFile(path, Header(stitch::kAreaBC, true), picture, &error)) << error;
    const std::string file = Read(path);
    CConHeader h;
    h.SetText(file);
    // The pointer is taken from the file itself, as its value depends on the length of the header
    // around it.
    const int dataPointer = h.GetDataPointer();
    const std::string header = file.substr(0, static_cast<size_t>(dataPointer));
    // The number is right-aligned in ten columns, so a three-digit pointer has seven spaces before
    // it. The fixed width keeps the header's length the same whatever the number is.
    EXPECT_EQ(header,
              "[Stitch Test]\nDataPointer=" + std::string(10 - std::to_string(dataPointer).size(), ' ') +
                  std::to_string(dataPointer) +
                  "\nScannerName=Test Scanner 44\nScanner ID=SN1234\nFirmware Revision=7\nHost 1.2.3\n"
                  "Date=2026-12-31\nTime=07:05:09\nStitchArea=BC\nHeight=3\nWidth=5\nResolution=600\n");
    // The bytes from the pointer to the end of the file must be the picture and nothing else, with
    // no padding or trailer.
    EXPECT_EQ(file.substr(static_cast<size_t>(dataPointer)),
              std::string(picture.bytes.begin(), picture.bytes.end()));

    StitchPicture back;
    ASSERT_EQ(stitch::ReadStitchFile(path, back, &error), StitchReadStatus::Loaded) << error;
    EXPECT_EQ(back.bytes, picture.bytes);
    EXPECT_EQ(back.width, 5);
    EXPECT_EQ(back.height, 3);
    EXPECT_EQ(back.resolution, 600);
    EXPECT_FALSE(back.binary);
    EXPECT_FALSE(back.runLength);
    EXPECT_TRUE(back.messages.empty());
}

TEST_F(StitchFileTest, HeaderKeysFollowTheFixedPathAndTheArea) {
    struct Case {
        int area;
        bool fixedPath;
        const char* areaLine;
        bool hasId;
    } cases[] = {{0, false, "StitchArea=AB\n", false},
                 {1, true, "StitchArea=BC\n", true},
                 {2, false, "StitchArea=CD\n", false},
                 {3, true, "StitchArea=UNKNOWN\n", true},
                 {-1, false, "StitchArea=UNKNOWN\n", false}};
    // Areas 0 to 2 have names; 3 and -1, just outside on either side, become UNKNOWN. The ID line
    // follows the fixed path alone, as areas 1 and 3 have it and the others do not.
    for (const Case& c : cases) {
        stitch::StitchFileHeader h = Header(c.area, c.fixedPath);
        // With an empty revision text its line is dropped altogether, so Date follows directly on
        // the firmware line instead of after a blank one.
        h.revisionText.clear();
        const std::string text = stitch::BuildStitchHeader(h, 4, 2, 300);
        EXPECT_NE(text.find(c.areaLine), std::string::npos) << c.area;
        EXPECT_EQ(text.find("Scanner ID=") != std::string::npos, c.hasId) << c.area;
        EXPECT_NE(text.find("Firmware Revision=7\nDate="), std::string::npos) << "no revision line without a file";
    }
}

TEST_F(StitchFileTest, RevisionTextComesFromTheProgramsTextFileCutAt99Bytes) {
    // An extension is replaced and a missing one is added. Only a dot in the last part of the path
    // counts: the one in the folder q.d is left alone. An empty path stays empty.
    EXPECT_EQ(stitch::RevisionTextFilePath("/opt/q/bin/Kaldor6.exe"), "/opt/q/bin/Kaldor6.txt");
    EXPECT_EQ(stitch::RevisionTextFilePath("/opt/q/bin/kaldor6"), "/opt/q/bin/kaldor6.txt");
    EXPECT_EQ(stitch::RevisionTextFilePath("/opt/q.d/bin/kaldor6"), "/opt/q.d/bin/kaldor6.txt");
    EXPECT_EQ(stitch::RevisionTextFilePath(""), "");
    // 150 bytes are more than the limit, so exactly the first 99 come back. A missing file gives
    // an empty text rather than an error.
    Write(Path("rev.txt"), std::string(150, 'r'));
    EXPECT_EQ(stitch::ReadRevisionText(Path("rev.txt")), std::string(99, 'r'));
    EXPECT_EQ(stitch::ReadRevisionText(Path("missing.txt")), "");
}

TEST_F(StitchFileTest, TextHeadedFilesOpenWithTheirMessages) {
    const std::string six(6, '\x40');
    // For refused files the sizes, messages and bytes in the table are placeholders; the loop
    // leaves before comparing them.
    struct Case {
        const char* name;
        std::string file;
        StitchReadStatus status;
        int width, height, resolution;
        std::vector<std::string> messages;
        std::string bytes;
    } cases[] = {
        {"complete", TextHeader({"Height=2", "Width=3", "Resolution=300"}) + six, StitchReadStatus::Loaded, 3, 2,
         300, {}, six},
        {"no resolution keeps the previous one", TextHeader({"Height=2", "Width=3"}) + six,
         StitchReadStatus::Loaded, 3, 2, 150, {"Missing Information:\nPhysical Resolution"}, six},
        {"no height keeps the previous one", TextHeader({"Width=3", "Resolution=300"}) + six.substr(0, 3),
         StitchReadStatus::Loaded, 3, 1, 300,
         {"Missing Information:\nHeight"},
         std::string(3, '\x40')},
        {"two bytes too few", TextHeader({"Height=2", "Width=3", "Resolution=300"}) + six.substr(0, 4),
         StitchReadStatus::Loaded, 3, 2, 300,
         {"Error Picture Length\nm_iReadPicData = 4\nm_iMemoryDC_Width = 3\nm_iMemoryDC_Height = 2"},
         "\x40\x40\x40\x40\x7f\x7f"},
        {"two bytes too many", TextHeader({"Height=2", "Width=3", "Resolution=300"}) + six + "zz",
         StitchReadStatus::Loaded, 3, 2, 300,
         {"Error Picture Length\nm_iReadPicData = 8\nm_iMemoryDC_Width = 3\nm_iMemoryDC_Height = 2"}, six},
        {"empty", "", StitchReadStatus::Refused, 0, 0, 0, {}, ""},
        {"no DataPointer line", "[Stitch Test]\nHeight=2\nWidth=3\n" + six, StitchReadStatus::Refused, 0, 0, 0, {},
         ""},
        {"DataPointer past the end", "[Stitch Test]\nDataPointer=      9999\nHeight=1\nWidth=1\n",
         StitchReadStatus::Refused, 0, 0, 0, {}, ""},
        {"DataPointer inside its own line", "[Stitch Test]\nDataPointer=         3\nHeight=1\nWidth=1\nxxxxxxxx",
         StitchReadStatus::Refused, 0, 0, 0, {}, ""},
        {"negative width", TextHeader({"Height=2", "Width=-3", "Resolution=300"}) + six, StitchReadStatus::Refused,
         0, 0, 0, {}, ""},
        {"huge sizes", TextHeader({"Height=2000000000", "Width=2000000000", "Resolution=300"}) + six,
         StitchReadStatus::Refused, 0, 0, 0, {}, ""},
        {"zero height", TextHeader({"Height=0", "Width=3", "Resolution=300"}) + six, StitchReadStatus::Refused, 0,
         0, 0, {}, ""},
    };
    for (const Case& c : cases) {
        StitchPicture picture;
        // This earlier picture of 3 x 1 at 150 dpi supplies what a header leaves out: the case
        // without a height loads as one row of three bytes, and the case without a resolution
        // keeps 150.
        picture.width = 3;
        picture.height = 1;
        picture.resolution = 150;
        picture.bytes = {1, 2, 3};
        const StitchPicture before = picture;
        const std::string path = Path("t.con");
        Write(path, c.file);
        std::string error;
        ASSERT_EQ(stitch::ReadStitchFile(path, picture, &error), c.status) << c.name;
        // Refused are sizes that are zero, negative or too large (2000000000 squared is far beyond
        // 32 bits), and data pointers that are missing, behind the end or inside the header's
        // first lines.
        if (c.status != StitchReadStatus::Loaded) {
            EXPECT_FALSE(error.empty()) << c.name;
            EXPECT_EQ(picture.bytes, before.bytes) << c.name << ": the view's picture is kept";
            EXPECT_EQ(picture.width, before.width) << c.name;
            EXPECT_EQ(picture.resolution, before.resolution) << c.name;
            continue;
        }
        EXPECT_EQ(picture.width, c.width) << c.name;
        EXPECT_EQ(picture.height, c.height) << c.name;
        EXPECT_EQ(picture.resolution, c.resolution) << c.name;
        EXPECT_EQ(picture.messages, c.messages) << c.name;
        // A wrong data length is reported but does not stop the load. The picture always has width
        // times height bytes: with 4 of 6 given, the last two are filled with 0x7f, and with 8
        // given, the last two are cut off.
        EXPECT_EQ(std::string(picture.bytes.begin(), picture.bytes.end()), c.bytes) << c.name;
        EXPECT_FALSE(picture.binary) << c.name;
    }
}

TEST_F(StitchFileTest, BinaryFilesOpenGrayOrAsRunLengthRows) {
    StitchPicture gray;
    // 52 is the 48-byte header plus four pixels. The file is a temporary that ends with this
    // statement, so the picture must hold its own copy of the bytes for the checks below.
    ASSERT_EQ(stitch::ParseStitchFile(reinterpret_cast<const uint8_t*>(Binary(18, 40000, 2, 2, "\x10\x20\x30\x40").data()),
                                      52, gray),
              StitchReadStatus::Loaded);
    EXPECT_TRUE(gray.binary);
    EXPECT_FALSE(gray.runLength);
    EXPECT_EQ(gray.resolution, 400);
    // Kind 18 holds plain gray bytes, which come out unchanged; 40000 was divided by 100 for the
    // resolution.
    EXPECT_EQ(stitch::GenerateStitchPixels(gray), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));

    // Rows of 8: a run of five with bit 7 clear is black, with bit 7 set white;
    // a run past the row's end is clipped there; rows after the last are left out.
    const std::string runs = std::string("\x05\x83", 2) + '\0' + std::string("\x85\x05\x7f", 3) + '\0' +
                             std::string("\x02", 1) + '\0' + std::string("\x01", 1) + '\0';
    const std::string file = Binary(3, 30000, 8, 3, runs);
    StitchPicture rle;
    ASSERT_EQ(stitch::ParseStitchFile(reinterpret_cast<const uint8_t*>(file.data()), file.size(), rle),
              StitchReadStatus::Loaded);
    EXPECT_TRUE(rle.binary);
    EXPECT_TRUE(rle.runLength);
    // Row one is 5 black and 3 white. Row two is 5 white, then a black run of 5 clipped to the 3
    // pixels left, and the run of 127 falls wholly outside. Row three has 2 black pixels, and the
    // 6 its runs do not cover are white. The fourth row in the data exceeds the height of 3.
    std::vector<uint8_t> expected;
    for (int i = 0; i < 5; ++i) expected.push_back(0);
    for (int i = 0; i < 3; ++i) expected.push_back(255);
    for (int i = 0; i < 5; ++i) expected.push_back(255);
    for (int i = 0; i < 3; ++i) expected.push_back(0);
    for (int i = 0; i < 2; ++i) expected.push_back(0);
    for (int i = 0; i < 6; ++i) expected.push_back(255);
    EXPECT_EQ(stitch::GenerateStitchPixels(rle), expected);
}

TEST_F(StitchFileTest, BadBinaryFilesAreRefusedAndRunsThatNeverEndARowStayInIt) {
    struct Case {
        const char* name;
        // The first file is one byte short of the 48-byte header. In the last, the product of the
        // two sizes does not fit in 32 bits, so it has to be refused before memory is asked for.
        std::string file;
    } refused[] = {{"shorter than its header", std::string(47, '\x01')},
                   {"negative width", Binary(18, 100, -4, 2, "abcdefgh")},
                   {"zero height", Binary(18, 100, 4, 0, "abcdefgh")},
                   {"huge", Binary(3, 100, 0x7fffffff, 0x7fffffff, "a")}};
    for (const Case& c : refused) {
        StitchPicture p;
        // A marker that none of these files contains as its width, so finding it afterwards shows
        // that the picture was not written to.
        p.width = 9;
        std::string error;
        EXPECT_EQ(stitch::ParseStitchFile(reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size(), p, &error),
                  StitchReadStatus::Refused)
            << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_EQ(p.width, 9) << c.name;
    }
    // No zero ever ends the first row. Its first run of 127 fills the 4 pixels in black, the other
    // 999 bytes still belong to that row and add nothing, and the second row, left without data,
    // is white.
    const std::string endless = Binary(3, 100, 4, 2, std::string(1000, '\x7f'));
    StitchPicture p;
    ASSERT_EQ(stitch::ParseStitchFile(reinterpret_cast<const uint8_t*>(endless.data()), endless.size(), p),
              StitchReadStatus::Loaded);
    EXPECT_EQ(stitch::GenerateStitchPixels(p), (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 255}));
}

TEST_F(StitchFileTest, FilesThatCannotBeHadChangeNothing) {
    StitchPicture p = Picture(2, 2);
    std::string error;
    // A file that cannot be opened has a status of its own, apart from one that was read and
    // refused.
    EXPECT_EQ(stitch::ReadStitchFile(Path("none.con"), p, &error), StitchReadStatus::NotOpened);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(p.bytes, Picture(2, 2).bytes);
    // A failed write leaves the old file as it was.
    const std::string path = Path("keep.con");
    Write(path, "old");
    StitchPicture wrong = Picture(2, 2);
    // Three bytes for 2 x 2 pixels do not match the sizes, so the write fails, and the old content
    // must still be there.
    wrong.bytes.pop_back();
    EXPECT_FALSE(stitch::WriteStitchFile(path, Header(0, false), wrong, &error));
    EXPECT_EQ(Read(path), "old");
    // The writer does not create missing folders; it reports failure.
    EXPECT_FALSE(stitch::WriteStitchFile(Path("no/such/folder/x.con"), Header(0, false), Picture(2, 2), &error));
}

TEST_F(StitchFileTest, GenerationReportsRowsAndCanStop) {
    const StitchPicture p = Picture(3, 4);
    std::vector<int> rows;
    // The callback gets each row's number and returns whether to go on. It returns true for row 0
    // and false for row 1, so rows 2 and 3 are never reported.
    const auto pixels = stitch::GenerateStitchPixels(p, [&](int row) {
        rows.push_back(row);
        return row < 1;
    });
    EXPECT_EQ(rows, (std::vector<int>{0, 1}));
    // The result keeps its full 3 * 4 = 12 pixels after a stop. Row 1 (from index 3) was finished
    // before its callback ended the work, and row 2 (from index 6) shows the gray for missing
    // picture parts.
    ASSERT_EQ(pixels.size(), 12u);
    EXPECT_EQ(pixels[3], p.bytes[3]);
    EXPECT_EQ(pixels[6], stitch::kMissingPictureGray);
}

}  // namespace
