// Files of every pixel kind, compression, byte order and format checked with
// libtiff's command-line tools (tiffinfo, tiffcp, tiffcmp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "TiffTestSupport.h"

using namespace tifftest;
namespace {

// Serves an ICC profile from bytes held in memory. Read hands out consecutive pieces from m_at on
// and Open goes back to the start, so one object can be read more than once.
class MemoryProfile : public CIccProfileReader {
public:
    explicit MemoryProfile(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    uint32_t GetSize() override { return static_cast<uint32_t>(m_bytes.size()); }
    size_t Read(void* buffer, size_t length) override
    {
        // m_at grows only by what was copied, so it stays at or below the size and the subtraction
        // can't wrap. With 333 bytes, a read of 200 gives 200, the next one 133 and a third 0.
        const size_t n = std::min(length, m_bytes.size() - m_at);
        std::memcpy(buffer, m_bytes.data() + m_at, n);
        m_at += n;
        return n;
    }
    int Open() override
    {
        m_at = 0;
        return 0;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
};

// tiffinfo's complaints, apart from the note that our private tag is unknown to it.
std::string Complaints(const std::string& output)
{
    // The output is checked line by line, and the lines that complain are joined, so an empty
    // result means there was nothing to report.
    std::string bad;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // A last line without a newline ends at the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        // The first letter is left out so that both "Error" and "error" match. A line naming
        // 32768, the private tag, is passed over.
        if ((line.find("rror") != std::string::npos || line.find("arning") != std::string::npos) &&
            line.find("32768") == std::string::npos)
            bad += line + "\n";
        start = end + 1;
    }
    return bad;
}

// Gives the argument for tiffcp's -c option. An empty string, as for compression 2, makes the test
// skip the comparison with a file that libtiff wrote.
std::string TiffcpOption(int kind, int compression)
{
    switch (compression) {
    case 0: return "none";
    // The ":2" asks for horizontal differencing (predictor 2) before LZW, here for the kinds with
    // three samples per pixel.
    case 1: return (kind == 2 || kind == 5) ? "lzw:2" : "lzw";
    case 3: return "g3:2d";
    case 4: return "g4";
    case 5: return "packbits";
    default: return "";
    }
}

// Kind and compression travel as a pair because only some pairs are valid; two independent ranges
// would also produce pairs the writer refuses.
struct Combo {
    int kind;
    int compression;
};

// The parameters are the combo, then BigTIFF or classic, then big or little endian.
class TIFToolsTest : public ::testing::TestWithParam<std::tuple<Combo, bool, bool>> {
protected:
    plat::testing::TempRoot root;
};

TEST_P(TIFToolsTest, LibtiffAcceptsTheFileAndDecodesTheSameImage)
{
    REQUIRE_TIFF_TOOLS();
    const auto [combo, big, bigEndian] = GetParam();
    const int kind = combo.kind, compression = combo.compression;
    // 1900 bilevel pixels need 238 bytes per line with 4 bits left over, so the padding at the
    // line end is exercised too.
    const int width = kind == 0 ? 1900 : 157, lines = 70;
    // The last argument differs for each combo, since compression stays below 10: kind 3 with
    // compression 5 gives 35.
    const auto img = MakeImage(kind, width, lines, static_cast<uint32_t>(kind * 10 + compression));
    uint8_t palette[256 * 4];
    for (int i = 0; i < 256 * 4; ++i)
        palette[i] = static_cast<uint8_t>(i * 13);
    const uint8_t* pal = kind == 3 ? palette : nullptr;
    // Only 200 of the 256 entries are announced, so a partly filled palette is covered.
    const int palCount = kind == 3 ? 200 : 0;
    std::vector<uint8_t> profile(333);
    for (size_t i = 0; i < profile.size(); ++i)
        profile[i] = static_cast<uint8_t>(i);
    MemoryProfile icc(profile);

    const std::string ours = root.sub("ours.tif"), plain = root.sub("plain.tif");
    // Odd sums carry a profile and even sums don't: kind 2 with compression 1 has one, kind 2 with
    // compression 0 has none.
    CIccProfileReader* withIcc = (kind + compression) % 2 ? &icc : nullptr;
    ASSERT_EQ(WriteImage(ours, kind, width, lines, img, compression, big, bigEndian, "a description of the scan", -1,
                         withIcc, pal, palCount),
              0u);
    // With -D tiffinfo also reads and decodes the image data, so damaged strips show up as well as
    // bad tags.
    const ToolResult info = RunTool("tiffinfo -D " + ours);
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(Complaints(info.output), "") << info.output;
    EXPECT_NE(info.output.find("a description of the scan"), std::string::npos);
    if (withIcc) {
        EXPECT_NE(info.output.find("333 bytes"), std::string::npos) << info.output;
    }

    const bool ccitt = compression >= 2 && compression <= 4;
    if (!ccitt) {
        // The same lines uncompressed decode to the same samples.
        ASSERT_EQ(WriteImage(plain, kind, width, lines, img, 0, big, bigEndian, nullptr, -1, nullptr, pal, palCount), 0u);
        const ToolResult cmp = RunTool("tiffcmp " + ours + " " + plain);
        EXPECT_EQ(cmp.status, 0) << cmp.output;
    } else {
        // libtiff's own decode of the CCITT data: 0 = white after tiffcp, ours has 1 = white.
        const ToolResult cp = RunTool("tiffcp -c none " + ours + " " + plain);
        ASSERT_EQ(cp.status, 0) << cp.output;
        const auto f = ReadAll(plain);
        const Parsed p = Parse(f);
        ASSERT_TRUE(p.ok);
        // The uncompressed strips are joined in order from their offsets (273) and byte counts
        // (279), which gives the whole image without a decoder.
        std::vector<uint8_t> decoded;
        const Entry* offsets = p.dirs.at(0).Find(273);
        for (size_t s = 0; s < offsets->values.size(); ++s)
            decoded.insert(decoded.end(), f.begin() + static_cast<long>(offsets->values[s]),
                           f.begin() + static_cast<long>(offsets->values[s] + p.dirs[0].Value(279, s)));
        ASSERT_EQ(decoded.size(), img.size());
        const size_t bpl = (width + 7) / 8;
        // Keeps the used bits of a line's last byte. For 1900 pixels the shift is 8 * 238 - 1900 =
        // 4, which gives 0xF0.
        const uint8_t lastMask = static_cast<uint8_t>(0xFF << (8 * bpl - static_cast<size_t>(width)));
        for (size_t i = 0; i < img.size(); ++i) {
            const uint8_t mask = (i % bpl == bpl - 1) ? lastMask : 0xFF;
            // The decoded byte is inverted to bring both sides to 1 = white, and the mask keeps
            // padding bits out of the comparison.
            ASSERT_EQ(static_cast<uint8_t>(~decoded[i] & mask), static_cast<uint8_t>(img[i] & mask)) << "byte " << i;
        }
    }
    const std::string option = TiffcpOption(kind, compression);
    if (!option.empty()) {
        // The same image written by libtiff with the same settings is equal.
        const std::string source = ccitt ? plain : ours;
        const std::string ref = root.sub("ref.tif");
        const ToolResult cp = RunTool("tiffcp -c " + option + (big ? " -8" : "") + (bigEndian ? " -B" : " -L") + " " +
                                  source + " " + ref);
        ASSERT_EQ(cp.status, 0) << cp.output;
        const ToolResult cmp = RunTool("tiffcmp " + ours + " " + ref);
        EXPECT_EQ(cmp.status, 0) << cmp.output;
    }
}

// Gives 6 + 9 + 4 = 19 pairs, or 76 tests with both formats and byte orders. CCITT goes with kind
// 0 only, and kinds 4 and 5 leave out PackBits, which the writer refuses for them.
std::vector<Combo> AllCombos()
{
    std::vector<Combo> c;
    for (int comp : {0, 1, 2, 3, 4, 5})
        c.push_back({0, comp});
    for (int kind : {1, 2, 3})
        for (int comp : {0, 1, 5})
            c.push_back({kind, comp});
    for (int kind : {4, 5})
        for (int comp : {0, 1})
            c.push_back({kind, comp});
    return c;
}

// Builds names such as kind0_comp4_big_MM. All parameters are in the name because gtest needs it
// to be unique, and it allows only letters, digits and underscores.
std::string Name(const ::testing::TestParamInfo<std::tuple<Combo, bool, bool>>& info)
{
    const auto [combo, big, be] = info.param;
    return "kind" + std::to_string(combo.kind) + "_comp" + std::to_string(combo.compression) +
           (big ? "_big" : "_classic") + (be ? "_MM" : "_II");
}

INSTANTIATE_TEST_SUITE_P(Matrix, TIFToolsTest,
                         ::testing::Combine(::testing::ValuesIn(AllCombos()), ::testing::Bool(), ::testing::Bool()),
                         Name);

TEST(TIFToolsMultiPage, LibtiffSeesEveryConfirmedPage)
{
    REQUIRE_TIFF_TOOLS();
    plat::testing::TempRoot root;
    const std::string path = root.sub("pages.tif");
    CTIFWriter w;
    w.SetOptions(1, false, "page", false, 0, true);
    w.SetFileName(path);
    w.SetKeepOpen(true);
    for (int page = 0; page < 3; ++page) {
        const auto img = MakeImage(2, 64, 20, static_cast<uint32_t>(page));
        // The line count is announced as 0 although 20 lines follow; the writer takes the real
        // number from the lines put.
        ASSERT_EQ(w.BeginImage(2, 64, 0, 300, nullptr, 0), 0u);
        // Private data has to come after BeginImage and before the first line.
        ASSERT_EQ(w.AppendPrivateData("private bytes", 13), 0u);
        for (int y = 0; y < 20; ++y) {
            std::memcpy(w.GetLineBuffer(), img.data() + 192 * y, 192);
            ASSERT_EQ(w.PutLine(), 0u);
        }
        ASSERT_EQ(w.EndImage(false), 0u);
        // Confirms the page just ended. Without this the page would be cut off when the file is
        // closed.
        w.AppendFlag() = true;
    }
    ASSERT_EQ(w.SetKeepOpen(false), 0u);
    const ToolResult info = RunTool("tiffinfo -D " + path);
    EXPECT_EQ(info.status, 0) << info.output;
    EXPECT_EQ(Complaints(info.output), "") << info.output;
    // Directories are counted from 0 here, so finding 2 but not 3 means exactly three pages.
    EXPECT_NE(info.output.find("TIFF directory 2"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("TIFF directory 3"), std::string::npos) << info.output;
}

}  // namespace
