// Reading language catalogues.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "Catalogue.h"
#include "faultlex_test_util.h"
#include "qln_test_root.h"

namespace faultlex {
namespace {

using testing::WriteFile;

TEST(faultlex_Catalogue, ReadsHeaderTextsAndEscapes) {
    // Mixes a byte order mark, both kinds of line end, a blank line, comments before and after the
    // header and a last line without an end; none of these may count as damage.
    std::string content =
        "\xEF\xBB\xBF# Deutsch\r\n"
        "\r\n"
        "FAULTLEX-CATALOGUE\t1.0.0.0\tde-DE\r\n"
        "  # comment after the header\n"
        "7729\tBefehlsfolge falsch.\r\n"
        "7732\tScanner nicht bereit\\nBitte Papier einlegen.\n"
        "7700\tTab\\there, backslash \\\\n stays, cr\\r.\n"
        "8174\t\n"
        "2001\tF\xC3\xBC" "hren";  // last line without a line end
    std::string error;
    auto cat = Catalogue::Parse(content, &error);
    ASSERT_TRUE(cat) << error;
    EXPECT_EQ(cat->version(), "1.0.0.0");
    EXPECT_EQ(cat->language(), "de-DE");
    // The empty text of 8174 is not damage either, although Find treats it as missing.
    EXPECT_EQ(cat->damagedLines(), 0u);
    ASSERT_NE(cat->Find(7729), nullptr);
    EXPECT_EQ(*cat->Find(7729), "Befehlsfolge falsch.");
    EXPECT_EQ(*cat->Find(7732), "Scanner nicht bereit\nBitte Papier einlegen.");
    // The file holds two backslashes followed by an n here. The pair becomes one backslash and the
    // n stays a letter; reading the second backslash together with the n would give a line break.
    EXPECT_EQ(*cat->Find(7700), "Tab\there, backslash \\n stays, cr\r.");
    EXPECT_EQ(*cat->Find(2001), "F\xC3\xBChren");
    EXPECT_EQ(cat->Find(8174), nullptr) << "an empty text counts as missing";
    EXPECT_EQ(cat->Find(7745), nullptr);
}

TEST(faultlex_Catalogue, EscapedTextsComeBackUnchanged) {
    // Real control characters stand beside a literal backslash and n, so neither may turn into the
    // other on the way through the file format.
    const std::string text = "a\\b\nc\td\re \\n";
    auto cat = Catalogue::Parse(testing::CatalogueText("1", {{7000, text}}), nullptr);
    ASSERT_TRUE(cat);
    ASSERT_NE(cat->Find(7000), nullptr);
    EXPECT_EQ(*cat->Find(7000), text);
}

TEST(faultlex_Catalogue, DamagedLinesAreSkippedAndCounted) {
    // Each entry breaks the format in one way: no tab, a number that is missing, negative, above
    // 65535 or not all digits, an unknown or unfinished escape, a bare tab in the text, invalid
    // UTF-8, a control character, or a number already taken.
    const char* bad[] = {
        "7729 no tab",        "abc\ttext",          "-1\ttext",        "65536\ttext",    "77x9\ttext",
        "\ttext",             "7731\tbad \\q escape", "7733\ttrailing \\", "7734\ta\ttab",  "7735\tbad \xC3 utf",
        "7736\tcontrol \x01", "7729\tduplicate",
    };
    std::string content = "FAULTLEX-CATALOGUE\t2.0\n7729\tgood\n";
    for (const char* line : bad)
        content += std::string(line) + "\n";
    // A good line after the bad ones shows that reading goes on to the end.
    content += "7730\talso good\n";
    auto cat = Catalogue::Parse(content, nullptr);
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->damagedLines(), std::size(bad));
    EXPECT_EQ(cat->firstDamagedLine(), 3u);
    EXPECT_EQ(cat->size(), 2u);
    EXPECT_EQ(*cat->Find(7729), "good") << "the first of two lines with one number stays";
    EXPECT_EQ(*cat->Find(7730), "also good");
}

TEST(faultlex_Catalogue, RefusesContentWithoutHeader) {
    // Built with an explicit length below, because a plain C string would end at the inner zero
    // and leave a valid catalogue.
    static const char kWithNul[] = "FAULTLEX-CATALOGUE\t1.0\n7729\tx\0y\n";
    // Unlike a damaged text line, these refuse the whole content: the header must come before any
    // text, be spelt exactly, have a tab before the version and be valid UTF-8, and a zero byte is
    // not accepted.
    const std::string cases[] = {
        "",
        "# only comments\n\n",
        "7729\tBefehlsfolge falsch.\nFAULTLEX-CATALOGUE\t1.0.0.0\n",
        "FAULTLEX-CATALOG\t1.0.0.0\n7729\tx\n",
        "FAULTLEX-CATALOGUE 1.0.0.0\n",
        std::string(kWithNul, sizeof kWithNul - 1),
        "FAULTLEX-CATALOGUE\t1.0\xFF\n",
    };
    for (const std::string& content : cases) {
        std::string error;
        EXPECT_FALSE(Catalogue::Parse(content, &error)) << content;
        EXPECT_FALSE(error.empty());
    }
}

TEST(faultlex_Catalogue, LoadRefusesWhatIsNoReadableCatalogue) {
    plat::testing::TempRoot root;
    std::string error;
    EXPECT_FALSE(Catalogue::Load(root.sub("missing.lng"), &error));
    EXPECT_NE(error.find(root.sub("missing.lng")), std::string::npos) << error;

    EXPECT_FALSE(Catalogue::Load(root.path(), &error)) << "a folder";

    const std::string big = root.sub("big.lng");
    WriteFile(big, testing::CatalogueText("1", {{7729, "x"}}));
    // Grows the file to one byte over the limit. The added part reads as zero bytes, which would
    // be refused as well, so the error text is checked to make sure the size was the reason.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxCatalogueBytes) + 1), 0);
    EXPECT_FALSE(Catalogue::Load(big, &error));
    EXPECT_NE(error.find("too large"), std::string::npos) << error;

    const std::string good = root.sub("good.lng");
    WriteFile(good, testing::CatalogueText("1", {{7729, "x"}}));
    auto cat = Catalogue::Load(good, &error);
    ASSERT_TRUE(cat) << error;
    EXPECT_EQ(*cat->Find(7729), "x");
}

}  // namespace
}  // namespace faultlex
