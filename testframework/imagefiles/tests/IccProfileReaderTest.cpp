// The ICC profile source and its use by the writer.
#include <gtest/gtest.h>

#include <filesystem>

#include "TiffTestSupport.h"
#include "imagefiles/TIFReader.h"
#include "platform/folders.h"

using namespace tifftest;
using namespace qln::imagefiles;
namespace fs = std::filesystem;

namespace {

std::u16string Wide(const std::string& s) { return qln::errors::Utf8ToUtf16(s); }

// Since 31 is odd, the byte values repeat only after 256 positions, so a copy that drops, repeats
// or shifts bytes by less than that no longer compares equal.
std::vector<uint8_t> Profile(size_t n)
{
    std::vector<uint8_t> p(n);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(i * 31 + 5);
    return p;
}

TEST(FileIccProfileReader, BareNameIsFoundInTheUsersColourFolder)
{
    plat::testing::TempRoot root;
    const std::string folder = plat::UserAppDataFolder() + "/icc";
    ASSERT_TRUE(plat::CreateFolderChain(folder));
    const auto bytes = Profile(700);
    WriteAll(folder + "/qln-test-scanner.icc", bytes);
    CFileIccProfileReader icc(u"qln-test-scanner.icc");
    EXPECT_EQ(icc.Path(), Wide(folder + "/qln-test-scanner.icc"));
    ASSERT_EQ(icc.Open(), 0);
    EXPECT_EQ(icc.GetSize(), 700u);
    // The buffer is larger than the profile on purpose: Read has to stop at the end of the data
    // and report 700, not the 1000 asked for. The untouched tail is cut off before the comparison.
    std::vector<uint8_t> got(1000);
    EXPECT_EQ(icc.Read(got.data(), got.size()), 700u);
    got.resize(700);
    EXPECT_EQ(got, bytes);
    EXPECT_EQ(icc.Close(), 0);
}

TEST(FileIccProfileReader, UnknownBareNameLooksInTheSystemFolderAndFailsToOpen)
{
    plat::testing::TempRoot root;
    CFileIccProfileReader icc(u"qln-no-such-profile.icc");
    // The path is settled by the constructor, before any Open. GetSize must then give 0 after the
    // failed Open.
    EXPECT_EQ(icc.Path(), u"/usr/share/color/icc/qln-no-such-profile.icc");
    EXPECT_NE(icc.Open(), 0);
    EXPECT_EQ(icc.GetSize(), 0u);
}

// Neither path needs to exist, because only the resolved name is compared. A single separator is
// enough to skip the folder search, even in a relative name such as sub/p.icc.
TEST(FileIccProfileReader, NameWithAFolderIsUsedUnchanged)
{
    plat::testing::TempRoot root;
    CFileIccProfileReader icc(Wide(root.sub("p.icc")));
    EXPECT_EQ(icc.Path(), Wide(root.sub("p.icc")));
    CFileIccProfileReader relative(u"sub/p.icc");
    EXPECT_EQ(relative.Path(), u"sub/p.icc");
}

// Announces more bytes than it delivers.
class ShortProfile : public CIccProfileReader {
public:
    ShortProfile(uint32_t stated, size_t real) : m_stated(stated), m_left(real) {}
    uint32_t GetSize() override { return m_stated; }
    size_t Read(void* buffer, size_t length) override
    {
        // Read hands out what is left and then returns 0 for good. With 1000 stated and 300 real,
        // a first call for 1000 bytes gives 300 and the next gives 0.
        const size_t n = std::min(length, m_left);
        std::memset(buffer, 0x42, n);
        m_left -= n;
        return n;
    }
    int Close() override
    {
        ++m_closed;
        return 0;
    }
    // Counts the calls, so a test can tell a single Close from none or from two.
    int m_closed = 0;

private:
    uint32_t m_stated;
    size_t m_left;
};

class TIFWriterIcc : public ::testing::Test {
protected:
    plat::testing::TempRoot root;
    // True only if a refused write left nothing at all behind, neither the picture nor a helper
    // file.
    bool NoFiles() const { return fs::is_empty(root.path()); }
};

TEST_F(TIFWriterIcc, ProfileShorterThanItsSizeIsRefused)
{
    // The cases are no data, a part of it, and one byte less than the 1000 stated. Each refusal
    // must leave the folder empty, so the passes can share one name.
    for (size_t real : {size_t{0}, size_t{300}, size_t{999}}) {
        ShortProfile icc(1000, real);
        EXPECT_EQ(WriteImage(root.sub("s.tif"), 1, 10, 2, MakeImage(1, 10, 2), 0, false, false, nullptr, -1, &icc),
                  kInvalidTiffArguments)
            << real;
        EXPECT_EQ(icc.m_closed, 1);
        EXPECT_TRUE(NoFiles()) << real;
    }
}

TEST_F(TIFWriterIcc, ProfileThatCannotBeOpenedIsRefused)
{
    CFileIccProfileReader icc(Wide(root.sub("missing.icc")));
    EXPECT_EQ(WriteImage(root.sub("m.tif"), 2, 10, 2, MakeImage(2, 10, 2), 0, false, false, nullptr, -1, &icc),
              kInvalidTiffArguments);
    EXPECT_TRUE(NoFiles());
}

TEST_F(TIFWriterIcc, ProfileFromAFileIsEmbeddedAndReadBack)
{
    const auto bytes = Profile(4321);
    WriteAll(root.sub("in.icc"), bytes);
    CFileIccProfileReader icc(Wide(root.sub("in.icc")));
    ASSERT_EQ(WriteImage(root.sub("e.tif"), 5, 10, 2, MakeImage(5, 10, 2), 1, false, false, nullptr, -1, &icc), 0u);
    const Directory d = Parse(ReadAll(root.sub("e.tif"))).dirs.at(0);
    ASSERT_NE(d.Find(34675), nullptr);
    EXPECT_EQ(d.Find(34675)->count, 4321u);
    EXPECT_EQ(d.Find(34675)->type, 7u);
    // 4321 bytes do not fit in the entry's four-byte value field, so the field holds a file
    // offset, which TIFF wants even. Type 7 is UNDEFINED, the type for raw bytes.
    EXPECT_EQ(d.Find(34675)->valueField % 2, 0u);

    // The least a receiver can do: it offers a line buffer of the right size and drops the rest.
    // No line is read here, since the profile is written out by Open itself.
    struct Sink : CImageReceiver {
        std::vector<uint8_t> line;
        QlnResult BeginImage(int kind, int width, int, int, const uint8_t*, int) override
        {
            line.resize(PixelKindBytesPerLine(kind, width));
            return 0;
        }
        uint8_t* GetLineBuffer() override { return line.data(); }
        QlnResult PutLine() override { return 0; }
        QlnResult EndImage(bool) override { return 0; }
    } sink;
    CTIFReader reader;
    reader.m_receiver = &sink;
    reader.SetFileName(root.sub("e.tif"));
    int32_t lines = 0;
    const std::u16string out = Wide(root.sub("out.icc"));
    ASSERT_EQ(reader.Open(&lines, out.c_str()), 0u);
    reader.Close(false);
    EXPECT_EQ(ReadAll(root.sub("out.icc")), bytes);
}

}  // namespace
