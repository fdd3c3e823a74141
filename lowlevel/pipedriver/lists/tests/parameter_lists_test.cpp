// The parameter-list walkers: lengths per id, lists that run short, unknown
// ids, text entries and the paths they may carry.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "lowlevel/pipedriver/parameter_lists.h"

using namespace qln::lowlevel::pipedriver;

namespace {

using Bytes = std::vector<uint8_t>;

// Records every entry; reads of id 15 answer 100.
struct Recorder final : IListHandler {
    std::vector<std::pair<int, Bytes>> writes;
    std::vector<std::pair<int, std::string>> texts;
    int reads = 0;
    int Read(int id, std::span<uint8_t> data) override {
        ++reads;
        // Big-endian 100, so a swapped byte order would show in the list.
        if (id == 15 && data.size() == 2) {
            data[0] = 0;
            data[1] = 100;
        }
        return 0;
    }
    int Write(int id, std::span<const uint8_t> data) override {
        writes.emplace_back(id, Bytes(data.begin(), data.end()));
        // The entry is recorded before it is refused, so a refused write of id 10 still counts as
        // one.
        return id == 10 ? kInvalidParmError : 0;  // read only
    }
    int ReadText(int, std::string& text) override {
        text = "/data/x.tif";
        return 0;
    }
    int WriteText(int id, const std::string& text) override {
        texts.emplace_back(id, text);
        return 0;
    }
};

TEST(ParameterLists, LengthsPerId) {
    // Three cameras make the scaled lengths visible: id 5 gives 8 x 3 = 24, id 31 gives 144 x 3 =
    // 432. Ids 0, 9 and 37 take the one-byte default, and 38 lies just past the highest id.
    const int n = 3;
    const std::map<int, int> expected = {{1, 8}, {3, 8}, {2, 4}, {34, 4}, {5, 24}, {6, 12}, {23, 12}, {13, 2}, {18, 2},
                                         {31, 432}, {26, 0}, {33, 0}, {0, 1}, {9, 1}, {37, 1}, {38, 0}};
    for (const auto& [id, length] : expected)
        EXPECT_EQ(GetSecretListParameterLength(id, n), length) << id;
}

TEST(ParameterLists, ReadFillsInPlace) {
    Recorder r;
    // Id 15 with two data bytes; the id must come back unchanged and only the data filled.
    Bytes list = {0x00, 0x0F, 0x00, 0x00};
    EXPECT_EQ(FillInSecretList(list, r, {}), 0);
    EXPECT_EQ(list, (Bytes{0x00, 0x0F, 0x00, 0x64}));
}

TEST(ParameterLists, BadListsAreRefusedAndChangeNothing) {
    ListRules rules;
    rules.cameras = 2;
    struct Case {
        const char* what;
        Bytes list;
        int result;
        size_t writes;
    };
    // The write count shows how far the walk got. In the second case id 0 takes the byte 0x01 and
    // is written, then id 31 needs 288 bytes for 2 cameras and finds one, so the first write
    // stands. Id 7 needs 4 bytes and finds 3. The text case announces 9 bytes with 2 left.
    const Case cases[] = {
        {"entry running past the list", {0x00, 0x07, 0x00, 0x00, 0x01}, kParmListLengthError, 0},
        {"second entry running past the list", {0x00, 0x00, 0x01, 0x00, 0x1F, 0x00}, kParmListLengthError, 1},
        {"id above 37", {0x00, 0x26, 0x01}, kInvalidParmError, 0},
        {"id 0xFFFF", {0xFF, 0xFF}, kInvalidParmError, 0},
        {"read-only id", {0x00, 0x0A, 0, 0, 0, 0}, kInvalidParmError, 1},
        {"text longer than the list", {0x00, 0x12, 0x00, 0x09, 'a', 'b'}, kParmListLengthError, 0},
        {"text without its zero", {0x00, 0x12, 0x00, 0x02, 'a', 'b'}, kInvalidParmError, 0},
        {"list of one byte", {0x00}, kParmListLengthError, 0},
    };
    for (const Case& c : cases) {
        Recorder r;
        EXPECT_EQ(ApplySecretList(c.list, r, rules), c.result) << c.what;
        EXPECT_EQ(r.writes.size(), c.writes) << c.what;
        // Both bad texts must be stopped before WriteText() is called.
        EXPECT_TRUE(r.texts.empty()) << c.what;
    }
}

TEST(ParameterLists, PathsOnlyWhereThePolicyAllows) {
    ListRules rules;
    // rfind with position 0 matches only at the start, so this is a prefix test.
    rules.pathAllowed = [](const std::string& p) { return p.rfind("/product/", 0) == 0; };
    // Builds one text entry whose L counts the zero: "/product/a.tif" has 14 characters, so L is
    // 15. The high byte of L is fixed at 0, which limits the text to 254 characters.
    const auto list = [](uint8_t id, const std::string& text) {
        Bytes b = {0x00, id, 0x00, static_cast<uint8_t>(text.size() + 1)};
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        return b;
    };
    for (const uint8_t id : {18, 25, 35}) {
        Recorder r;
        EXPECT_EQ(ApplySecretList(list(id, "/product/a.tif"), r, rules), 0);
        ASSERT_EQ(r.texts.size(), 1u);
        EXPECT_EQ(r.texts[0].second, "/product/a.tif");
        Recorder refused;
        EXPECT_EQ(ApplySecretList(list(id, "/etc/passwd"), refused, rules), kInvalidParmError);
        EXPECT_TRUE(refused.texts.empty());
        Recorder noPolicy;
        // Even a path the policy above would take is refused when no policy is set.
        EXPECT_EQ(ApplySecretList(list(id, "/product/a.tif"), noPolicy, {}), kInvalidParmError);
    }
    // L = 0: the empty path, always taken (it clears the setting).
    Recorder r;
    // The first entry is 4 bytes long with L = 0, so the walk must go on at offset 4 with id 15
    // and its two data bytes.
    EXPECT_EQ(ApplySecretList(Bytes{0x00, 0x12, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00}, r, {}), 0);
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0].second, "");
    EXPECT_EQ(r.writes.size(), 1u);  // the entry after the text
}

TEST(ParameterLists, BitModes) {
    Recorder r;
    EXPECT_EQ(ApplyBitModeList(Bytes{0x00, 0x00, 0x30}, r, {}), 0);
    ASSERT_EQ(r.writes.size(), 1u);
    EXPECT_EQ(r.writes[0].second, Bytes{0x30});
    // Id 2 is the first one past the two known bit modes.
    EXPECT_EQ(ApplyBitModeList(Bytes{0x00, 0x02, 0x08}, r, {}), kInvalidParmError);
    // A known id without its data byte is a length error, not an unknown id.
    EXPECT_EQ(ApplyBitModeList(Bytes{0x00, 0x01}, r, {}), kParmListLengthError);
    // One byte cannot hold an id, and for this list that is no error.
    EXPECT_EQ(ApplyBitModeList(Bytes{0x00}, r, {}), 0);
}

}  // namespace
