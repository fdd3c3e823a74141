// The picture's file forms: PictureInfo section and BMP files, with lying headers.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "PictureTestSupport.h"
#include "platform/notify.h"
#include "qln_test_root.h"

using namespace pictest;

namespace {

// CatchNote leaves the latest message here for MissingFileIsNotified to compare. Earlier messages
// are overwritten.
std::string g_lastNote;
void CatchNote(plat::NotifyKind, const std::string&, const std::string& text) { g_lastNote = text; }

void WriteText(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the caller opens the file. Binary mode keeps the line ends as given.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators take raw bytes without skipping white space. A file that can't be
    // opened gives an empty vector, so callers check the size or the content.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Stores v with its lowest byte first, as BMP fields are: 40 at offset 14 gives the bytes 40, 0,
// 0, 0. The caller must make sure that at + 3 is inside the vector.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP header for the given fields; the rows follow at 54 unless offBits says otherwise.
std::vector<uint8_t> BmpHeader(int32_t width, int32_t height, int bits, uint32_t clrUsed = 0,
                               uint32_t compression = 0, uint32_t offBits = 54)
{
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, offBits);
    // Size of the info header. With the 14 bytes of the file header before it, this makes the 54
    // bytes of b.
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<uint32_t>(width));
    // A negative height keeps its two's complement bits through the cast: -2 is stored as FE FF FF
    // FF, which marks a top-down file.
    Put32(b, 22, static_cast<uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bits);
    Put32(b, 30, compression);
    // Horizontal pixels per metre: 3937 * 0.0254 is 100 dots per inch.
    Put32(b, 38, 3937);
    Put32(b, 46, clrUsed);
    return b;
}

TEST(PictureInfo, ReadsTypesAndOlderCameraKeys)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("info.ini");
    // m_iA and m_iB are expected in m_BiC[0] and m_BiC[1]. The text also has both m_BiC[2]=9 and
    // m_iC=1, and the 9 must win. Nothing sets m_BiC[3], which therefore reads as -1.
    WriteText(file, "[PictureInfo]\nm_iA=30\nm_iB=60\nm_BiC[2]=9\nm_iC=1\nm_iWidth=30\nm_iWidth3=90\n"
                    "m_iHeight=7\nm_iResolution=600\nm_PicData=PIC_GRAY\n");
    CPicture pic;
    pic.ReadPictureInfo(file);
    EXPECT_EQ(pic.m_BiC[0], 30);
    EXPECT_EQ(pic.m_BiC[1], 60);
    EXPECT_EQ(pic.m_BiC[2], 9);
    EXPECT_EQ(pic.m_BiC[3], -1);
    EXPECT_EQ(pic.m_iWidth, 30);
    EXPECT_EQ(pic.m_iWidth3, 90);
    EXPECT_EQ(pic.m_iHeight, 7);
    EXPECT_EQ(pic.m_iResolution, 600);
    EXPECT_EQ(pic.m_PicData, PIC_GRAY);
    // Only the description is read. The sizes are set, but no pixel memory comes with them.
    EXPECT_EQ(pic.m_Buffer, nullptr);

    struct Case {
        const char* value;
        int32_t type;
    };
    // A name must match completely: the bare prefix PIC is as unknown as PIC_XYZ, and both give
    // PIC_UNDEFINED.
    const Case types[] = {{"PIC_BW", PIC_BW}, {"PIC_RGB", PIC_RGB}, {"PIC_UNDEFINED", PIC_UNDEFINED},
                          {"PIC_XYZ", PIC_UNDEFINED}, {"PIC", PIC_UNDEFINED}, {"", PIC_UNDEFINED}};
    for (const Case& c : types) {
        WriteText(file, std::string("[PictureInfo]\nm_PicData=") + c.value + "\nm_iWidth=abc\n");
        // The same picture is read into again, so the width of 30 from the first text must be
        // replaced by 0 and not survive the unreadable number.
        pic.ReadPictureInfo(file);
        EXPECT_EQ(pic.m_PicData, c.type) << c.value;
        EXPECT_EQ(pic.m_iWidth, 0) << "not a number reads as 0";
    }
    // A missing key is not the same as an unknown value: without the section the type falls back
    // to PIC_RGB, not to PIC_UNDEFINED.
    WriteText(file, "[Other]\n");
    pic.ReadPictureInfo(file);
    EXPECT_EQ(pic.m_PicData, PIC_RGB);  // the default value
}

TEST(PictureInfo, WritesTheSectionAndReadsItBack)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("info.txt");
    CPicture pic;
    Ramp(pic, PIC_RGB, 4, 3);
    // A value that does not follow from the 4 by 3 size, so finding 33 in the text and after
    // reading shows that the field itself is carried over. m_BiC[0] is the line length, 4 * 3 = 12
    // bytes.
    pic.m_BiC[2] = 33;
    FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    pic.WritePictureInfo(f);
    std::fclose(f);
    const std::vector<uint8_t> text = ReadAll(file);
    EXPECT_NE(std::string(text.begin(), text.end()).find("m_BiC[0]=12\nm_BiC[1]=0\nm_BiC[2]=33\n"), std::string::npos);
    EXPECT_NE(std::string(text.begin(), text.end()).find("m_PicData=PIC_RGB\n[PictureInfo End]\n"),
              std::string::npos);
    CPicture back;
    back.ReadPictureInfo(file);
    EXPECT_EQ(back.m_BiC[2], 33);
    EXPECT_EQ(back.m_iWidth, 4);
    EXPECT_EQ(back.m_iHeight, 3);
    EXPECT_EQ(back.m_PicData, PIC_RGB);

    // For this type the writer leaves out the m_PicData line altogether.
    pic.m_PicData = PIC_RGB48;
    f = std::fopen(file.c_str(), "w");
    pic.WritePictureInfo(f);
    std::fclose(f);
    const std::vector<uint8_t> t48 = ReadAll(file);
    EXPECT_EQ(std::string(t48.begin(), t48.end()).find("m_PicData"), std::string::npos);
    // There is nothing to compare here: the call with a null file just has to return.
    pic.WritePictureInfo(nullptr);
}

TEST(Bitmap, OnePixelWideRowsArePaddedAndResolutionRoundTrips)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("one.bmp");
    CPicture pic;
    Make(pic, PIC_RGB, 1, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(pic.WriteBitmapFile(file), 1);
    const std::vector<uint8_t> bytes = ReadAll(file);
    // A row of one pixel has 3 bytes and is padded to 4, the row alignment of BMP files: 54 + 2 *
    // 4 = 62 bytes.
    ASSERT_EQ(bytes.size(), 54u + 2 * 4);
    // 300 dots per inch are 300 / 0.0254 = 11811 pixels per metre. The value fits in the two low
    // bytes, so these are enough for the check.
    EXPECT_EQ(bytes[38] | bytes[39] << 8, 11811);
    // Bottom-up, B G R, one pad byte.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.end()), (std::vector<uint8_t>{6, 5, 4, 0, 3, 2, 1, 0}));
    CPicture back;
    ASSERT_TRUE(back.ReadBitmapFile(file));
    // 11811 * 0.0254 is 299.9994, so the reader has to round. Truncation would give 299.
    EXPECT_EQ(back.m_iResolution, 300);
    EXPECT_EQ(Bytes(back), Bytes(pic));
    // The line length in memory is 3, without the pad byte of the file.
    EXPECT_EQ(back.m_BiC[0], 3);
    EXPECT_EQ(back.m_PicData, PIC_RGB);
}

TEST(Bitmap, GrayPictureIsWrittenAsThreeEqualChannels)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("gray.bmp");
    CPicture pic;
    Make(pic, PIC_GRAY, 3, 1, {10, 20, 30});
    ASSERT_EQ(pic.WriteBitmapFile(file), 1);
    CPicture back;
    ASSERT_TRUE(back.ReadBitmapFile(file));
    // The type does not survive the file: a gray picture comes back with three bytes per pixel, 9
    // for this line instead of 3.
    EXPECT_EQ(Bytes(back), (std::vector<uint8_t>{10, 10, 10, 20, 20, 20, 30, 30, 30}));
    CPicture empty;
    // The writer reports failure with 0, both for a picture without pixels and for a path whose
    // folder does not exist.
    EXPECT_EQ(empty.WriteBitmapFile(root.sub("empty.bmp")), 0);
    EXPECT_EQ(pic.WriteBitmapFile(root.sub("no/such/folder.bmp")), 0);
}

TEST(Bitmap, TopDownAndEightBitFiles)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("td.bmp");
    // With the negative height the first row in the file is the top one, so the rows keep their
    // order and only B G R is turned round. The picture itself gets the positive height 2.
    std::vector<uint8_t> b = BmpHeader(1, -2, 24);
    b.insert(b.end(), {3, 2, 1, 0, 6, 5, 4, 0});
    WriteAll(file, b);
    CPicture pic;
    ASSERT_TRUE(pic.ReadBitmapFile(file));
    EXPECT_EQ(pic.m_iHeight, 2);
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    // A standard 8-bit file: colour table of 256 entries, biClrUsed 0, rows at bfOffBits.
    for (uint32_t clrUsed : {0u, 256u}) {
        std::vector<uint8_t> e = BmpHeader(2, 2, 8, clrUsed, 0, 54 + 1024);
        // The table of 256 * 4 = 1024 bytes is filled with 0xEE, a value that must not turn up in
        // the result: the index itself is taken as the gray level. Each row is 2 pixels and 2 pad
        // bytes, bottom row first, so 30 and 40 come out on top.
        e.resize(54 + 1024, 0xEE);
        e.insert(e.end(), {10, 20, 0, 0, 30, 40, 0, 0});
        WriteAll(file, e);
        ASSERT_TRUE(pic.ReadBitmapFile(file)) << clrUsed;
        EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{30, 30, 30, 40, 40, 40, 10, 10, 10, 20, 20, 20}));
    }
}

TEST(Bitmap, LyingHeadersAreRefused)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("bad.bmp");
    struct Case {
        const char* what;
        std::vector<uint8_t> header;
        size_t dataBytes;
    };
    // For most rows the 64 data bytes would be enough for a 2 by 2 picture, so the header field
    // alone must cause the refusal. "rows beyond the file" is one byte short: 2 rows of 6 bytes
    // padded to 8 need 16. 0x10000 * 0x10000 is 2^32, which would wrap to 0 in 32 bits and seem to
    // fit.
    const Case cases[] = {
        {"zero width", BmpHeader(0, 2, 24), 64},
        {"negative width", BmpHeader(-4, 2, 24), 64},
        {"zero height", BmpHeader(2, 0, 24), 64},
        {"16 bits", BmpHeader(2, 2, 16), 64},
        {"32 bits", BmpHeader(2, 2, 32), 64},
        {"compressed", BmpHeader(2, 2, 24, 0, 1), 64},
        {"rows beyond the file", BmpHeader(2, 2, 24), 15},
        {"offset beyond the file", BmpHeader(1, 1, 24, 0, 0, 5000), 8},
        {"offset inside the header", BmpHeader(1, 1, 24, 0, 0, 10), 8},
        {"width times height over 32 bits", BmpHeader(0x10000, 0x10000, 24), 64},
        {"huge top-down", BmpHeader(0x7FFF, -0x7FFF0000, 24), 64},
        {"truncated header", std::vector<uint8_t>(20, 'B'), 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = c.header;
        bytes.resize(bytes.size() + c.dataBytes, 0x55);
        WriteAll(file, bytes);
        CPicture pic;
        // The picture holds pixels before the call, so the checks below show that a failed read
        // also drops the old content and type instead of keeping them.
        Make(pic, PIC_GRAY, 2, 2, {1, 2, 3, 4});
        EXPECT_FALSE(pic.ReadBitmapFile(file)) << c.what;
        EXPECT_EQ(pic.m_Buffer, nullptr) << c.what;
        EXPECT_EQ(pic.m_PicData, PIC_UNDEFINED) << c.what;
    }
}

TEST(Bitmap, MissingFileIsNotified)
{
    plat::testing::TempRoot root;
    // The handler is global to the process. The old one is put back before the text is compared,
    // and the check in between is an EXPECT, so a failure there does not skip the restore.
    const plat::NotifyHandler old = plat::SetNotifyHandler(CatchNote);
    CPicture pic;
    const std::string path = root.sub("missing.bmp");
    EXPECT_FALSE(pic.ReadBitmapFile(path));
    plat::SetNotifyHandler(old);
    EXPECT_EQ(g_lastNote, "Couldn't open file:\n" + path);
}

TEST(Picture, LoadRawDataTakesTheWholeFile)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("raw.bin");
    WriteAll(file, {1, 2, 3, 4, 5});
    FILE* f = std::fopen(file.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    CPicture pic;
    // The length comes from the file alone, and the type stays undefined because raw bytes say
    // nothing about it. The caller still owns the file and closes it.
    EXPECT_TRUE(pic.LoadRawData(f));
    std::fclose(f);
    EXPECT_EQ(pic.m_iLength, 5);
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(pic.m_PicData, PIC_UNDEFINED);
}

}  // namespace
