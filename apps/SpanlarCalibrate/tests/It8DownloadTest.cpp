// The reading of a downloaded IT8 reference file and its atomic replacement
// of the destination.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "calibrate/It8Download.h"
#include "qln_test_root.h"

namespace {

using namespace qln::calibrate;
namespace fs = std::filesystem;

// Binary mode and raw stream iterators keep each byte, line ends included. A file that cannot be
// opened reads as empty.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(It8Download, AnswersBecomeTheFileByTheReadingRules) {
    // A line of exactly kIt8LineBuffer characters is the shortest that is cut, here to "xx"; one
    // character less is the longest that survives whole.
    const std::string longLine(kIt8LineBuffer, 'x');
    const std::string shortEnough(kIt8LineBuffer - 1, 'y');
    const struct {
        const char* name;
        std::string body;
        std::optional<std::string> text;
    } cases[] = {
        {"plain", "IT8.7/2\nBEGIN_DATA\n", "IT8.7/2\nBEGIN_DATA\n"},
        {"crlf and empty lines dropped", "\r\n\nIT8.7/2\r\n\r\nA 1\r\n", "IT8.7/2\nA 1\n"},
        {"no last line end", "IT8.7/2\nEND", "IT8.7/2\nEND\n"},
        {"a line filling the buffer keeps two characters", "IT8\n" + longLine + "\nB\n", "IT8\nxx\nB\n"},
        {"one shorter stays whole", "IT8\n" + shortEnough + "\n", "IT8\n" + shortEnough + "\n"},
        {"zero byte ends the line", std::string("IT8\nAB\0CD\n", 10), "IT8\nAB\n"},
        {"error page", "<html><body>404</body></html>\n", std::nullopt},
        {"first line lower case", "it8.7/2\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"only empty lines", "\n\r\n\n", std::nullopt},
        {"too large", "IT8\n" + std::string(kMaxIt8DownloadBytes, 'a'), std::nullopt},
    };
    // Refusal is nullopt and not an empty text. The zero byte case passes its length of 10, since
    // the string would otherwise end at the zero. The too large body exceeds the limit by the four
    // bytes of its first line.
    for (const auto& c : cases)
        EXPECT_EQ(It8ReferenceText(c.body), c.text) << c.name;
}

TEST(It8Download, OnlyAPassingAnswerReplacesTheDestination) {
    plat::testing::TempRoot root;
    const fs::path folder = root.sub("IT8");
    fs::create_directories(folder);
    const fs::path dest = folder / "R190101.IT8";
    std::ofstream(dest) << "old\n";
    // Refused by its first line, so the destination keeps its old content, which a write in place
    // would already have cut to nothing.
    EXPECT_FALSE(WriteIt8Reference("<html>\n", dest));
    EXPECT_EQ(ReadAll(dest), "old\n");
    EXPECT_TRUE(WriteIt8Reference("IT8.7/2\nA\n", dest));
    EXPECT_EQ(ReadAll(dest), "IT8.7/2\nA\n");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

}  // namespace
