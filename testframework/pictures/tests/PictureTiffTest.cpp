// TIFF storage of pictures: store, load, stream, deferred save, bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "PictureTestSupport.h"
#include "TiffTestSupport.h"
#include "environment/PathHelpers.h"
#include "imagefiles/ImageFileResults.h"
#include "imagefiles/TIFWriter.h"
#include "pictures/PictureTiff.h"

#if defined(__SANITIZE_ADDRESS__)
// Both branches set the same macro: the first asks for a predefined name, the second for a feature
// test, which stands in a nested #if because a preprocessor without __has_feature could not parse
// it on the #elif line.
#define QLN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QLN_TEST_ASAN 1
#endif
#endif
#include <atomic>
#ifdef QLN_TEST_ASAN
// Part of the sanitizer runtime's interface (not every compiler ships its header).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

using namespace pictest;

namespace {

// The largest single allocation made while it is watching, seen through the
// address sanitizer's allocation hook; -1 in builds without it, where only
// the picture's own buffer length tells.
class LargestAllocation {
public:
    // The hooks are registered once per process, through the static local, because each
    // registration stays in force; later objects only reset the maximum and switch watching on
    // again. If the runtime refuses them (result 0), watching stays off and Bytes gives -1.
    LargestAllocation()
    {
#ifdef QLN_TEST_ASAN
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnMalloc, &OnFree) != 0;
        // Reset before watching starts, so a size seen by an earlier object cannot count for this
        // one.
        s_largest = 0;
        s_watching = installed;
#endif
    }
    // The hooks remain installed after this, so the flag is what makes them idle. The state is
    // static: two objects alive at once would share one maximum, and the first to go would stop
    // the other.
    ~LargestAllocation() { s_watching = false; }
    // Without the hook the -1 passes an upper bound check such as EXPECT_LE, so callers need a
    // second check that works in such builds.
    int64_t Bytes() const { return s_watching ? static_cast<int64_t>(s_largest.load()) : -1; }

private:
    // Runs inside the allocator, possibly on several threads at once, so it must not allocate and
    // touches only atomics.
    static void OnMalloc(const volatile void*, size_t size)
    {
        if (!s_watching)
            return;
        size_t seen = s_largest.load();
        // A failed exchange reloads seen with the current maximum, so the loop ends either when
        // this size is stored or when another thread has stored one at least as large.
        while (size > seen && !s_largest.compare_exchange_weak(seen, size)) {
        }
    }
    static void OnFree(const volatile void*) {}
    static inline std::atomic<bool> s_watching{false};
    static inline std::atomic<size_t> s_largest{0};
};

// Nine-bit LZW codes, most significant bit first, padded to whole bytes.
std::vector<uint8_t> Lzw9(std::initializer_list<uint16_t> codes, size_t size)
{
    // The caller chooses size so that nine bits per code fit, since the loop does not check it.
    // {256, 65, 257} is 27 bits, 100000000 001000001 100000001, and gives 0x80 0x10 0x60 0x20
    // followed by zeros up to size.
    std::vector<uint8_t> out(size, 0);
    size_t bit = 0;
    for (uint16_t code : codes)
        for (int i = 8; i >= 0; --i, ++bit)
            if (code >> i & 1)
                out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | 0x80 >> (bit % 8));
    return out;
}

// Written as numbers here, so a changed code in the picture library fails the tests that compare
// with them.
constexpr QlnResult kSaveEmptyImage = 0x843704e6u;
// Expected in both directions: when saving a picture of undefined type and when loading a pixel
// kind that pictures do not take.
constexpr QlnResult kUnknownImageType = 0x843704e7u;

TEST(PictureTiff, GrayStoresItsReceivedLinesAndLoadsBack)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("gray.tif");
    CPicture pic;
    Ramp(pic, PIC_GRAY, 2000, 100);
    // Three cameras that together cover the line: 700 + 650 + 650 = 2000. The five zeros must be
    // stored and come back too.
    const int32_t counts[8] = {700, 650, 650, 0, 0, 0, 0, 0};
    std::memcpy(pic.m_BiC, counts, sizeof counts);
    ASSERT_EQ(pic.m_iReceived, 2000 * 100);
    ASSERT_EQ(pic.WriteTiff(file.c_str()), 0u);
    const tifftest::Parsed parsed = tifftest::Parse(tifftest::ReadAll(file));
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.dirs[0].Value(257), 100u);  // ImageLength although BeginImage got 0
    const tifftest::Entry* desc = parsed.dirs[0].Find(270);
    ASSERT_NE(desc, nullptr);
    // rfind with position 0 matches only at the start, so this asks for a prefix: the eight counts
    // in order, zeros included, with further text allowed after them.
    EXPECT_EQ(desc->ascii.rfind("QLN\nm_iA=700\nm_iB=650\nm_iC=650\nm_iD=0\nm_iE=0\nm_iF=0\nm_iG=0\nm_iH=0", 0), 0u)
        << desc->ascii;

    CPicture back;
    ASSERT_EQ(back.ReadTiff(file.c_str()), 0u);
    EXPECT_EQ(back.m_PicData, PIC_GRAY);
    EXPECT_EQ(back.m_iWidth, 2000);
    EXPECT_EQ(back.m_iHeight, 100);
    EXPECT_EQ(back.m_iResolution, 300);
    EXPECT_EQ(Bytes(back), Bytes(pic));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(back.m_BiC[i], counts[i]) << i;
}

TEST(PictureTiff, Rgb48StoresSixteenBitSamples)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("rgb48.tif");
    CPicture pic;
    Ramp(pic, PIC_RGB, 6, 4);
    pic.ConvertGrayToRGB();  // no-op for RGB; build the 48-bit buffer by hand
    // Takes its size and resolution from the 8-bit picture; only the type and the buffer are
    // replaced. A line is 6 pixels of 6 bytes, so four lines take 144 bytes.
    CPicture p48;
    p48.CopyDescription(pic);
    p48.m_PicData = PIC_RGB48;
    p48.Alloc(6 * 6 * 4);
    for (int i = 0; i < 6 * 6 * 4 / 2; ++i) {
        // The 72 samples run past 16 bits and wrap: i = 58 gives 64438, i = 59 gives 65549 - 65536
        // = 13. High and low bytes therefore both vary, and a swap or a cut to 8 bits would show
        // in the comparison.
        const uint16_t v = static_cast<uint16_t>(i * 1111);
        std::memcpy(p48.m_Buffer + 2 * i, &v, 2);
    }
    // The samples were copied straight into the buffer, so the received count is set by hand;
    // Bytes compares only that many.
    p48.m_iReceived = p48.m_iLength;
    ASSERT_EQ(p48.WriteTiff(file.c_str()), 0u);
    const tifftest::Parsed parsed = tifftest::Parse(tifftest::ReadAll(file));
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.dirs[0].Value(258, 0), 16u);
    EXPECT_EQ(parsed.dirs[0].Value(258, 2), 16u);
    CPicture back;
    ASSERT_EQ(back.ReadTiff(file.c_str()), 0u);
    EXPECT_EQ(back.m_PicData, PIC_RGB48);
    EXPECT_EQ(Bytes(back), Bytes(p48));
}

TEST(PictureTiff, EmptyAndUndefinedPicturesAreRefused)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("x.tif");
    CPicture pic;
    EXPECT_EQ(pic.WriteTiff(file.c_str()), kSaveEmptyImage);
    Ramp(pic, PIC_GRAY, 4, 4);
    pic.m_iWidth = 0;
    EXPECT_EQ(pic.WriteTiff(file.c_str()), kSaveEmptyImage);
    // The width is still 0 here, so the free function must refuse the same picture as the method
    // does; the next call has no picture at all.
    EXPECT_EQ(WritePictureTiff(nullptr, &pic, file.c_str()), kSaveEmptyImage);
    EXPECT_EQ(WritePictureTiff(nullptr, nullptr, file.c_str()), kSaveEmptyImage);
    pic.m_iWidth = 4;
    pic.m_PicData = PIC_UNDEFINED;
    EXPECT_EQ(pic.WriteTiff(file.c_str()), kUnknownImageType);
    // Checked after all five refusals: each has to come before the file is created, or an empty
    // file would be left behind.
    EXPECT_FALSE(std::filesystem::exists(file));
    // With type and width restored the same picture saves, which shows that the refusals left its
    // pixels alone. The null first argument is accepted as well.
    pic.m_PicData = PIC_GRAY;
    EXPECT_EQ(WritePictureTiff(nullptr, &pic, file.c_str()), 0u);
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(PictureTiff, FileWithoutCameraDescriptionKeepsTheCounts)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("plain.tif");
    const std::vector<uint8_t> img = tifftest::MakeImage(kPixelGray8, 8, 3);
    ASSERT_EQ(tifftest::WriteImage(file, kPixelGray8, 8, 3, img, kTifCompressLZW, false, false, "from elsewhere"), 0u);
    CPicture pic;
    // Set before the load and expected unchanged after it: a description without camera counts
    // must neither clear them nor replace them with the width.
    pic.m_BiC[0] = 123;
    pic.m_BiC[5] = 9;
    ASSERT_EQ(pic.ReadTiff(file.c_str()), 0u);
    EXPECT_EQ(pic.m_BiC[0], 123);
    EXPECT_EQ(pic.m_BiC[5], 9);
    EXPECT_EQ(Bytes(pic), img);
}

TEST(PictureTiff, BilevelTravelsAsPackedRows)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("bw.tif");
    // Twelve pixels at one bit each need two bytes per row, the last four bits being padding, so
    // five rows make 10 bytes.
    const std::vector<uint8_t> img = tifftest::MakeImage(kPixelBilevel, 12, 5);
    ASSERT_EQ(tifftest::WriteImage(file, kPixelBilevel, 12, 5, img, kTifCompressNone), 0u);
    CPicture pic;
    ASSERT_EQ(pic.ReadTiff(file.c_str()), 0u);
    EXPECT_EQ(pic.m_PicData, PIC_BW);
    EXPECT_EQ(pic.m_iReceived, 2 * 5);
    EXPECT_EQ(Bytes(pic), img);
    // The second file comes from the picture's own writer, so packing and bit polarity have to
    // survive both directions.
    const std::string again = root.sub("bw2.tif");
    ASSERT_EQ(pic.WriteTiff(again.c_str()), 0u);
    CPicture back;
    ASSERT_EQ(back.ReadTiff(again.c_str()), 0u);
    EXPECT_EQ(Bytes(back), img);
}

TEST(PictureTiff, PaletteAndGray16AreRefused)
{
    plat::testing::TempRoot root;
    for (int kind : {kPixelPalette8, kPixelGray16}) {
        const std::string file = root.sub("k" + std::to_string(kind) + ".tif");
        const std::vector<uint8_t> img = tifftest::MakeImage(kind, 4, 2);
        std::vector<uint8_t> palette(256 * 4, 7);
        ASSERT_EQ(tifftest::WriteImage(file, kind, 4, 2, img, kTifCompressNone, false, false, nullptr, -1, nullptr,
                                       kind == kPixelPalette8 ? palette.data() : nullptr,
                                       kind == kPixelPalette8 ? 256 : 0),
                  0u);
        CPicture pic;
        EXPECT_EQ(pic.ReadTiff(file.c_str()), kUnknownImageType) << kind;
        // The refusal comes before a buffer is made, so the caller is left with an empty picture.
        EXPECT_EQ(pic.m_Buffer, nullptr);
    }
    // The rest drives the receiver without a file, in the order a reader uses it: BeginImage, then
    // GetLineBuffer and PutLine for each line.
    CPicture pic;
    CMyReceiver receiver(&pic);
    EXPECT_EQ(receiver.BeginImage(3, 4, 2, 300, nullptr, 0), kUnknownImageType);
    EXPECT_EQ(receiver.BeginImage(4, 4, 2, 300, nullptr, 0), kUnknownImageType);
    EXPECT_EQ(receiver.GetLineBuffer(), nullptr);
    // A width of 2147483647 pixels has to come back as an error code from BeginImage, not as a
    // size that has overflowed.
    EXPECT_EQ(receiver.BeginImage(2, 0x7FFFFFFF, 2, 300, nullptr, 0), qln::imagefiles::kTifOutOfMemory);
    // The same receiver accepts an image after three refusals. With height 2, two PutLine calls
    // use up the lines, and the buffer offered afterwards is null.
    ASSERT_EQ(receiver.BeginImage(1, 4, 2, 300, nullptr, 0), 0u);
    EXPECT_EQ(receiver.GetLineBuffer(), pic.m_Buffer);
    receiver.PutLine();
    receiver.PutLine();
    EXPECT_EQ(receiver.GetLineBuffer(), nullptr);  // past the last line
}

TEST(PictureTiff, DamagedStripReportsTheFirstFailedLine)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("t.tif");
    const std::vector<uint8_t> img = tifftest::MakeImage(kPixelGray8, 300, 200);
    ASSERT_EQ(tifftest::WriteImage(file, kPixelGray8, 300, 200, img, kTifCompressLZW), 0u);
    std::vector<uint8_t> bytes = tifftest::ReadAll(file);
    const tifftest::Parsed parsed = tifftest::Parse(bytes);
    ASSERT_TRUE(parsed.ok);
    // The last strip's data become codes the decoder refuses; the directory
    // stays intact, so the file opens and only those lines fail.
    const tifftest::Entry* offsets = parsed.dirs[0].Find(273);
    const tifftest::Entry* counts = parsed.dirs[0].Find(279);
    ASSERT_NE(offsets, nullptr);
    ASSERT_NE(counts, nullptr);
    // At least two strips are needed: the last one gets damaged, and the first line must lie in
    // one that is still whole.
    ASSERT_GE(offsets->values.size(), 2u);
    const uint64_t start = offsets->values.back();
    for (uint64_t i = 0; i < counts->values.back(); ++i)
        bytes[static_cast<size_t>(start + i)] = 0xFF;
    tifftest::WriteAll(file, bytes);
    CPicture back;
    EXPECT_NE(back.ReadTiff(file.c_str()), 0u);
    ASSERT_NE(back.m_Buffer, nullptr);
    // Only the first line, 300 bytes, is compared. It decodes before the damage is reached and
    // must stay in the picture although the load reports an error.
    EXPECT_EQ(std::vector<uint8_t>(back.m_Buffer, back.m_Buffer + 300), std::vector<uint8_t>(img.begin(), img.begin() + 300));
}

// Files of 138 bytes that claim pictures of 2 GB: an uncompressed strip that
// cannot hold its lines is refused before anything is made; compressed data
// give the lines they hold, the picture grows only with them, and the first
// line that fails ends the load.
TEST(PictureTiff, TinyFilesClaimingHugePicturesCostOnlyTheirData)
{
    plat::testing::TempRoot root;
    constexpr uint32_t kLines = 2000000000;
    // At width 1 a T.6 row is complete after a single 1 bit, so 28 bytes of 0xFF give 28 * 8 = 224
    // rows before the data run out. In the LZW case 256 clears the table, 65 is one pixel and 257
    // ends the data: one line. The uncompressed case claims 2 000 000 000 bytes and has 28.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        QlnResult result;
        bool refused;   // by the reader before the picture is touched
        int32_t lines;  // lines the picture holds afterwards
    } cases[] = {
        {"uncompressed 40 000 x 50 000", tifftest::TinyTiff(40000, 50000, 8, 1, std::vector<uint8_t>(28, 0x80), 50000),
         qln::imagefiles::kTifFormatError, true, 0},
        {"T.6 1 x 2e9, no valid code", tifftest::TinyTiff(1, kLines, 1, 4, std::vector<uint8_t>(28, 0), kLines),
         qln::imagefiles::kTifFormatError, false, 0},
        {"T.6 1 x 2e9, one bit per row", tifftest::TinyTiff(1, kLines, 1, 4, std::vector<uint8_t>(28, 0xFF), kLines),
         qln::imagefiles::kCantReadTif, false, 28 * 8},
        {"LZW 1 x 2e9, one byte", tifftest::TinyTiff(1, kLines, 8, 5, Lzw9({256, 65, 257}, 28), kLines),
         qln::imagefiles::kCantReadTif, false, 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(c.file.size(), 138u) << c.what;
        const std::string path = root.sub("tiny.tif");
        tifftest::WriteAll(path, c.file);
        // A new picture for each case, so a null buffer and PIC_UNDEFINED below mean that the load
        // never touched it.
        CPicture pic;
        // Created after the file is written, so that only allocations from the load onwards are
        // measured.
        LargestAllocation largest;
        EXPECT_EQ(pic.ReadTiff(path.c_str()), c.result) << c.what;
        // The bound is 16 MiB, far below the claimed 2 GB. It passes trivially where Bytes gives
        // -1; the buffer length on the next line is checked in every build.
        EXPECT_LE(largest.Bytes(), int64_t{16} << 20) << c.what;
        EXPECT_LE(pic.m_iLength, CMyReceiver::kFirstBufferBytes) << c.what;
        if (c.refused) {
            EXPECT_EQ(pic.m_Buffer, nullptr) << c.what;
            EXPECT_EQ(pic.m_PicData, PIC_UNDEFINED) << c.what;
            continue;
        }
        // The height becomes the number of lines delivered, not the one the file claims, so height
        // and received bytes agree even after a failed load.
        EXPECT_EQ(pic.m_iHeight, c.lines) << c.what;
        EXPECT_EQ(pic.m_iReceived, c.lines) << c.what;  // one byte per line
        EXPECT_LE(pic.m_iReceived, pic.m_iLength) << c.what;
    }
}

// A line that fails ends the picture: the lines after it are not taken from
// a stream that is out of step, and the picture is the lines before it.
TEST(PictureTiff, LoadStopsAtTheFirstFailedLine)
{
    plat::testing::TempRoot root;
    const std::string path = root.sub("packbits.tif");
    // Width 4: line 0 literal, line 1 a literal run longer than the line, then
    // two more lines that would decode.
    const std::vector<uint8_t> data = {3, 'a', 'b', 'c', 'd', 0x7F, 3, 'e', 'f', 'g', 'h', 3, 'i', 'j', 'k', 'l'};
    tifftest::WriteAll(path, tifftest::TinyTiff(4, 4, 8, 32773, data, 4));
    CPicture pic;
    EXPECT_EQ(pic.ReadTiff(path.c_str()), qln::imagefiles::kTifFormatError);
    EXPECT_EQ(pic.m_iHeight, 1);
    EXPECT_EQ(Bytes(pic), (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
}

// A picture larger than the receiver's first buffer loads whole as its
// buffer grows.
TEST(PictureTiff, LargePictureLoadsWholeAsTheBufferGrows)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("large.tif");
    CPicture pic;
    Ramp(pic, PIC_RGB, 1500, 1000);
    // 1500 * 3 * 1000 is 4 500 000 bytes. If the first buffer ever became that large, nothing
    // would grow and the test would prove nothing, so it stops here instead.
    ASSERT_GT(pic.m_iReceived, CMyReceiver::kFirstBufferBytes);
    ASSERT_EQ(pic.WriteTiff(file.c_str()), 0u);
    CPicture back;
    ASSERT_EQ(back.ReadTiff(file.c_str()), 0u);
    EXPECT_EQ(back.m_iHeight, 1000);
    // The buffer ends at exactly the picture's size, with no slack left over from growing.
    EXPECT_EQ(back.m_iLength, 1500 * 3 * 1000);
    EXPECT_EQ(back.m_iReceived, back.m_iLength);
    EXPECT_TRUE(back.HoldsPicture());
    EXPECT_EQ(Bytes(back), Bytes(pic));
}

TEST(PictureTiff, StreamAppendsThePicturesIntoOneImage)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("stream.tif");
    CPicture parts[3];
    std::vector<uint8_t> all;
    for (int i = 0; i < 3; ++i) {
        Ramp(parts[i], PIC_RGB, 10, 3 + i);
        // The ramps start with equal lines, so the first byte is set to the part's index; a part
        // stored twice or out of order then shows in the comparison.
        parts[i].m_Buffer[0] = static_cast<uint8_t>(i);
        const std::vector<uint8_t> b = Bytes(parts[i]);
        all.insert(all.end(), b.begin(), b.end());
    }
    CPictureTiffStream stream;
    stream.SetFileName(file.c_str());
    for (const CPicture& p : parts)
        ASSERT_EQ(stream.WritePicture(p), 0u);
    ASSERT_EQ(stream.Close(), 0u);
    CPicture back;
    ASSERT_EQ(back.ReadTiff(file.c_str()), 0u);
    // The heights add up to 12 lines of 30 bytes, 360 bytes in all, in the order of the
    // WritePicture calls.
    EXPECT_EQ(back.m_iHeight, 3 + 4 + 5);
    EXPECT_EQ(Bytes(back), all);
}

TEST(PictureTiff, StreamKeepsItsFirstFailure)
{
    plat::testing::TempRoot root;
    CPictureTiffStream stream;
    stream.SetFileName(root.sub("no/such/folder/s.tif").c_str());
    CPicture pic;
    Ramp(pic, PIC_GRAY, 8, 2);
    const QlnResult first = stream.WritePicture(pic);
    QlnResult closed = stream.Close();
    // The missing folder may be noticed by the first write or only by Close, and both are accepted
    // here. Close must report the failure in either case.
    EXPECT_NE(first == 0 ? closed : first, 0u);
    EXPECT_NE(closed, 0u);

    // The second picture is 9 pixels wide where the image began with 8. Its refusal must still be
    // returned by Close, although the first picture was written without error.
    CPictureTiffStream mixed;
    const std::string file = root.sub("mixed.tif");
    mixed.SetFileName(file.c_str());
    ASSERT_EQ(mixed.WritePicture(pic), 0u);
    CPicture wider;
    Ramp(wider, PIC_GRAY, 9, 2);
    EXPECT_NE(mixed.WritePicture(wider), 0u);
    EXPECT_NE(mixed.Close(), 0u);
}

TEST(PictureTiff, PendingSaveStoresAndFrees)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("pending.tif");
    CPicture pic;
    Ramp(pic, PIC_GRAY, 5, 5);
    PendingTiffSave save;
    save.m_state = 1;
    save.m_fileName = file.c_str();
    // The save holds a pointer, so the picture has to live until Finish, which writes the file,
    // frees the pixels and sets the state back to 0.
    save.m_picture = &pic;
    EXPECT_EQ(save.Finish(), 0u);
    EXPECT_EQ(save.m_state, 0);
    EXPECT_EQ(pic.m_Buffer, nullptr);
    EXPECT_TRUE(std::filesystem::exists(file));
    // With nothing pending, Finish has no work and reports success, so a caller may call it
    // without looking at the state.
    PendingTiffSave none;
    EXPECT_EQ(none.Finish(), 0u);
}

TEST(PictureTiff, WritesIntoAFolder)
{
    plat::testing::TempRoot root;
    CPicture pic;
    Ramp(pic, PIC_GRAY, 5, 5);
    ASSERT_EQ(pic.WriteTiffInFolder(root.path().c_str(), "in.tif"), 0u);
    EXPECT_TRUE(std::filesystem::exists(root.sub("in.tif")));
}

TEST(PictureTiff, WritesIntoTheProgramFolderTheSuiteGives)
{
    plat::testing::TempRoot root;
    SetProgramFolderForTesting(root.path());
    CPicture pic;
    Ramp(pic, PIC_GRAY, 5, 5);
    const QlnResult r = pic.WriteTiffInProgramFolder("program.tif");
    // The folder is a setting shared by the whole process. It is reset before the ASSERT, which
    // returns from the test on failure and would leave this folder set for the tests that follow.
    SetProgramFolderForTesting("");
    ASSERT_EQ(r, 0u);
    CPicture back;
    ASSERT_EQ(back.ReadTiff(root.sub("program.tif").c_str()), 0u);
    EXPECT_EQ(Bytes(back), Bytes(pic));
}

TEST(PictureTiff, TiffinfoReadsTheDescription)
{
    REQUIRE_TIFF_TOOLS();
    plat::testing::TempRoot root;
    const std::string file = root.sub("info.tif");
    CPicture pic;
    Ramp(pic, PIC_RGB, 16, 8);
    pic.m_BiC[1] = 12;
    ASSERT_EQ(pic.WriteTiff(file.c_str()), 0u);
    const tifftest::ToolResult r = tifftest::RunTool("tiffinfo " + file);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("QLN"), std::string::npos) << r.output;
    // Camera A was given the whole line by CreateFilled, counted in samples: 16 pixels * 3 = 48.
    // The 12 set for B is written as it stands, though the sum then exceeds the line.
    EXPECT_NE(r.output.find("m_iA=48"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("m_iB=12"), std::string::npos) << r.output;
}

}  // namespace

namespace {
// Stands in for the writer's row buffer allocation and always fails, without using up any real
// memory.
std::unique_ptr<uint8_t[]> RefuseRowBuffer(size_t) { return nullptr; }
}  // namespace

// The writer's out-of-memory code for a refused row buffer reaches the
// picture's caller unchanged, and an earlier file of that name stays whole.
TEST(PictureTiff, RefusedRowBufferIsPassedOnAndKeepsTheEarlierFile)
{
    plat::testing::TempRoot root;
    const std::string file = root.sub("noise.tif");
    CPicture pic;
    Ramp(pic, PIC_RGB, 40, 6);
    ASSERT_EQ(pic.WriteTiff(file.c_str()), 0u);
    const std::vector<uint8_t> before = tifftest::ReadAll(file);
    // The allocator is a setting of the class, not of one writer, so it also applies to writers
    // created inside WriteTiff.
    const CTIFWriter::RowBufferAllocator previous = CTIFWriter::SetRowBufferAllocator(&RefuseRowBuffer);
    const QlnResult r = pic.WriteTiff(file.c_str());
    const QlnResult inFolder = pic.WriteTiffInFolder(root.path().c_str(), "other.tif");
    // Restored before the checks, so that no outcome leaves the failing allocator in place for
    // later tests.
    CTIFWriter::SetRowBufferAllocator(previous);
    EXPECT_EQ(r, qln::imagefiles::kTifOutOfMemory);
    EXPECT_EQ(inFolder, qln::imagefiles::kTifOutOfMemory);
    // The same bytes as before, so the failed save did not truncate the existing file; the next
    // check shows that a failed save under a new name leaves none.
    EXPECT_EQ(tifftest::ReadAll(file), before);
    EXPECT_FALSE(std::filesystem::exists(root.sub("other.tif")));
}
