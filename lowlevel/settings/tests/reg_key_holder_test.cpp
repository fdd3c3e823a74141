/*
 * Checks the registry holder: a root, a base path and a view selector to which sub-key paths and
 * value names are added on each call. Tests write raw values with the registry helpers and read
 * them through the holder, or write through the holder and look at what was stored and in which
 * view. Output variables are filled with a marker beforehand, because a failed read must leave
 * them as they were. The Write tests also cover deletion and the readers with defaults, which
 * store the default when a value is missing or out of range. Init has to come before use; without
 * it reads fail and writes do nothing.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "lowlevel/settings/reg_key_holder.h"
#include "platform/winerror.h"
#include "settings_test_support.h"

using qln::lowlevel::CRegKeyHolder;
using namespace settings_test;

namespace {

constexpr char kBase[] = "Software\\Qln\\Test";

// The default selector 2 adds no view flag, which matches the tests that write their raw values
// with view 0.
std::unique_ptr<CRegKeyHolder> HolderAt(const std::string& base = kBase, int view = 2) {
    auto holder = std::make_unique<CRegKeyHolder>(view);
    holder->Init(kHklm, base);
    return holder;
}

}  // namespace

TEST(RegKeyHolder, InitAppendsOneBackslashAndRejectsAnEmptyPath) {
    CRegKeyHolder holder(0);
    // One path comes without a closing backslash and the next with one. Both end with exactly one,
    // so sub-key paths can be appended directly.
    holder.Init(kHklm, "Software\\Qln\\Spanlar");
    EXPECT_EQ(holder.basePath(), "Software\\Qln\\Spanlar\\");
    holder.Init(plat::registry::Root::CurrentUser, "Software\\Qln\\Spanlar\\");
    EXPECT_EQ(holder.basePath(), "Software\\Qln\\Spanlar\\");
    EXPECT_EQ(holder.root(), plat::registry::Root::CurrentUser);
    EXPECT_THROW(holder.Init(kHklm, ""), std::out_of_range);
}

TEST(RegKeyHolder, ViewSelectorChoosesTheAccessFlag) {
    EXPECT_EQ(CRegKeyHolder(0).view(), reg::kKeyWow64_32Key);
    EXPECT_EQ(CRegKeyHolder(1).view(), reg::kKeyWow64_64Key);
    // Selectors other than 0 and 1 are not an error; 2 and -1 both mean no flag.
    EXPECT_EQ(CRegKeyHolder(2).view(), 0u);
    EXPECT_EQ(CRegKeyHolder(-1).view(), 0u);
}

TEST(RegKeyHolder, ReadsBeforeInitFailWithoutTouchingTheOutput) {
    plat::testing::TempRoot root;
    CRegKeyHolder holder(0);
    // The markers 7 and "kept" differ from what a cleared output would hold, so a read that
    // empties its output before failing is noticed.
    uint32_t number = 7;
    std::string text = "kept";
    std::string name = "kept";
    EXPECT_FALSE(holder.ReadDword("", "OEM", number));
    EXPECT_FALSE(holder.ReadString("", "Name", text));
    EXPECT_EQ(holder.EnumSubKey("", 0, name), plat::kErrorNoMoreItems);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(name, "kept");
}

TEST(RegKeyHolder, MissingKeyOrValueLeavesTheOutput) {
    plat::testing::TempRoot root;
    // Creates the key with a different value. The empty sub-path then tests a missing value in an
    // existing key, and the other one tests a missing key.
    reg::SetString(kHklm, kBase, 0, "Other", "x");
    for (const char* sub : {"", "Missing\\"}) {
        auto holder = HolderAt();
        uint32_t number = 7;
        std::string text = "kept";
        EXPECT_FALSE(holder->ReadDword(sub, "Value", number)) << sub;
        EXPECT_FALSE(holder->ReadString(sub, "Value", text)) << sub;
        EXPECT_EQ(number, 7u);
        EXPECT_EQ(text, "kept");
    }
}

// One stored value, given as raw type and bytes, with the expected outcome. The expected text
// counts only when the read succeeds; otherwise the earlier text must survive.
struct StringCase {
    const char* label;
    uint32_t type;
    std::string bytes;
    bool expectedResult;
    std::string expectedText;
};

// GoogleTest finds this function through the argument's type and prints the label, not the raw
// bytes of the whole struct.
void PrintTo(const StringCase& c, std::ostream* os) {
    *os << c.label;
}

class RegKeyHolderString : public ::testing::TestWithParam<StringCase> {};

TEST_P(RegKeyHolderString, ReadsValueAsText) {
    plat::testing::TempRoot root;
    const StringCase& c = GetParam();
    // Gives the zero-size case a real byte to point at while the size stays 0.
    const char dummy = 0;
    ASSERT_EQ(reg::SetValue(kHklm, kBase, 0, "V", c.type, c.bytes.empty() ? &dummy : c.bytes.data(),
                            static_cast<uint32_t>(c.bytes.size())),
              plat::kErrorSuccess);
    auto holder = HolderAt();
    std::string text = "previous";
    EXPECT_EQ(holder->ReadString("", "V", text), c.expectedResult);
    EXPECT_EQ(text, c.expectedResult ? c.expectedText : std::string("previous"));
}

// The limit is 255 characters plus a terminator. 255 and a zero make 256 bytes and pass; 256 and a
// zero make 257 and fail; 256 without a zero also fail, as no room is left to end the text.
// Shorter text may lack the zero. Lengths are given wherever bytes follow a zero. A number is read
// as its bytes, so A and three zeros give "A". Four zero bytes fail, although an empty string
// value succeeds. The labels also become the test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegKeyHolderString,
    ::testing::Values(
        StringCase{"terminated", reg::kRegSz, std::string("Spanlar\0", 8), true, "Spanlar"},
        StringCase{"sizeZero", reg::kRegSz, "", true, ""},
        StringCase{"tenCharsUnterminated", reg::kRegSz, "0123456789", true, "0123456789"},
        StringCase{"threeHundredBytes", reg::kRegSz, std::string(299, 'a') + '\0', false, ""},
        StringCase{"longestWhole", reg::kRegSz, std::string(255, 'b') + '\0', true, std::string(255, 'b')},
        StringCase{"oneTooLong", reg::kRegSz, std::string(256, 'b') + '\0', false, ""},
        StringCase{"fullBufferUnterminated", reg::kRegSz, std::string(256, 'c'), false, ""},
        StringCase{"expandNotExpanded", reg::kRegExpandSz, std::string("%PATH%\\x\0", 10), true, "%PATH%\\x"},
        StringCase{"embeddedZero", reg::kRegSz, std::string("ab\0cd\0", 6), true, "ab"},
        StringCase{"dwordLowByteA", reg::kRegDword, std::string("A\0\0\0", 4), true, "A"},
        StringCase{"dwordZero", reg::kRegDword, std::string(4, '\0'), false, ""},
        StringCase{"binaryText", reg::kRegBinary, std::string("bin\0", 4), true, "bin"}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return std::string(info.param.label); });

TEST(RegKeyHolder, ReadDwordOnlyAcceptsDwordValues) {
    plat::testing::TempRoot root;
    // The largest number shows that all 32 bits come back. The text "5" is refused and not
    // converted, and leaves the 3 in place.
    reg::SetDword(kHklm, kBase, 0, "N", 0xFFFFFFFFu);
    reg::SetString(kHklm, kBase, 0, "S", "5");
    auto holder = HolderAt();
    uint32_t number = 3;
    EXPECT_FALSE(holder->ReadDword("", "S", number));
    EXPECT_EQ(number, 3u);
    EXPECT_TRUE(holder->ReadDword("", "N", number));
    EXPECT_EQ(number, 0xFFFFFFFFu);
}

TEST(RegKeyHolder, SubKeyPathIsAppendedToTheBase) {
    plat::testing::TempRoot root;
    reg::SetString(kHklm, std::string(kBase) + "\\Sub", 0, "Name", "below");
    auto holder = HolderAt();
    std::string text;
    // The sub-path carries its own closing backslash, and the key it names is the one written
    // above without it.
    EXPECT_TRUE(holder->ReadString("Sub\\", "Name", text));
    EXPECT_EQ(text, "below");
}

TEST(RegKeyHolder, EnumSubKeyListsInOrderThenNoMoreItems) {
    plat::testing::TempRoot root;
    // The holder is made before the key exists and is used again afterwards. The sub-keys created
    // later are found, so it does not cling to the first failure.
    auto holder = HolderAt();
    std::string name = "kept";
    EXPECT_EQ(holder->EnumSubKey("", 0, name), plat::kErrorNoMoreItems);  // key missing
    EXPECT_EQ(name, "kept");

    for (const char* sub : {"0000", "0001", "Image"})
        reg::CreateKey(kHklm, std::string(kBase) + "\\Class\\" + sub);
    std::vector<std::string> names;
    uint32_t index = 0;
    long status = plat::kErrorSuccess;
    // The usual way to walk the sub-keys: raise the index until the status is no longer success.
    // The status has to be kept, because it tells the normal end from an error.
    while ((status = holder->EnumSubKey("Class\\", index, name)) == plat::kErrorSuccess) {
        names.push_back(name);
        ++index;
    }
    EXPECT_EQ(status, plat::kErrorNoMoreItems);
    EXPECT_EQ(names, (std::vector<std::string>{"0000", "0001", "Image"}));
}

TEST(RegKeyHolder, EnumSubKeyReportsANameTooLongForItsBuffer) {
    plat::testing::TempRoot root;
    reg::CreateKey(kHklm, std::string(kBase) + "\\" + std::string(300, 'k'));
    auto holder = HolderAt();
    std::string name = "kept";
    // The code differs from the one for the end of the list, so a caller can tell an unreadable
    // name from having seen them all.
    EXPECT_EQ(holder->EnumSubKey("", 0, name), plat::kErrorMoreData);
    EXPECT_EQ(name, "kept");
}

TEST(RegKeyHolder, ViewSelectorPicksTheRegistryView) {
    plat::testing::TempRoot root;
    // The same key and value name exist in both views with different texts, so the text that comes
    // back tells which view was read.
    reg::SetString(kHklm, kBase, reg::kKeyWow64_32Key, "Where", "32-bit view");
    reg::SetString(kHklm, kBase, reg::kKeyWow64_64Key, "Where", "64-bit view");
    std::string text;
    auto view32 = HolderAt(kBase, 0);
    ASSERT_TRUE(view32->ReadString("", "Where", text));
    EXPECT_EQ(text, "32-bit view");
    auto view64 = HolderAt(kBase, 1);
    ASSERT_TRUE(view64->ReadString("", "Where", text));
    EXPECT_EQ(text, "64-bit view");
    // Without a flag the 64-bit view is read.
    auto noFlag = HolderAt(kBase, 2);
    ASSERT_TRUE(noFlag->ReadString("", "Where", text));
    EXPECT_EQ(text, "64-bit view");
}

TEST(RegKeyHolderWrite, ValuesRoundTripInEveryForm) {
    plat::testing::TempRoot root;
    auto holder = HolderAt(kBase, 0);
    // The top bit is set, so a number treated as signed on the way would be noticed.
    holder->SetDword("Sub\\", "N", 0x80000001u);
    holder->SetBool("Sub\\", "On", true);
    holder->SetBool("Sub\\", "Off", false);
    holder->SetDouble("Sub\\", "D", -2.5e-3);
    holder->SetStringValue("Sub\\", "S", "text");

    uint32_t number = 0;
    // Both start with the opposite of the expected value, so a read that reports success without
    // writing is caught.
    bool on = false, off = true;
    double d = 0;
    std::string s;
    EXPECT_TRUE(holder->ReadDword("Sub\\", "N", number));
    EXPECT_EQ(number, 0x80000001u);
    EXPECT_TRUE(holder->GetBool("Sub\\", "On", on));
    EXPECT_TRUE(holder->GetBool("Sub\\", "Off", off));
    EXPECT_TRUE(on);
    EXPECT_FALSE(off);
    EXPECT_TRUE(holder->GetDouble("Sub\\", "D", d));
    // Compared exactly, not within a tolerance: the double is stored as its 8 bytes and nothing is
    // rounded.
    EXPECT_EQ(d, -2.5e-3);
    // The string went to the default view: read it there.
    auto defaultView = HolderAt(kBase, 2);
    EXPECT_TRUE(defaultView->ReadString("Sub\\", "S", s));
    EXPECT_EQ(s, "text");

    // A bool reads any non-zero number as true; a double wants exactly 8 binary bytes.
    holder->SetDword("Sub\\", "Seven", 7);
    // The variable was false after the reads above, so the change to true comes from the stored 7.
    EXPECT_TRUE(holder->GetBool("Sub\\", "Seven", off));
    EXPECT_TRUE(off);
    d = 1.0;
    EXPECT_FALSE(holder->GetDouble("Sub\\", "N", d));
    EXPECT_EQ(d, 1.0);
    // Right type but 4 bytes where 8 are needed. It is written to the 32-bit view because this
    // holder reads there; in another view it would just be missing.
    reg::SetValue(kHklm, std::string(kBase) + "\\Sub", kView32, "Short", reg::kRegBinary, "1234", 4);
    EXPECT_FALSE(holder->GetDouble("Sub\\", "Short", d));
    // The other way round: the 8 bytes of a double do not pass for a bool.
    EXPECT_FALSE(holder->GetBool("Sub\\", "D", on));
    EXPECT_EQ(d, 1.0);
}

TEST(RegKeyHolderWrite, DwordOfThe32BitViewAndStringOfTheDefaultView) {
    plat::testing::TempRoot root;
    auto holder = HolderAt("Software\\Qln\\Spanlar", 0);
    holder->SetDword("", "N", 5);
    holder->SetStringValue("", "S", "x");
    uint32_t type = 0;
    // The 32-bit view is kept under WOW6432Node, so the number must be there and not under the
    // plain path. With null data and size pointers the query only asks whether the value exists.
    // The string is expected the other way round, because SetStringValue does not follow the
    // holder's view.
    EXPECT_EQ(reg::QueryValue(kHklm, "Software\\WOW6432Node\\Qln\\Spanlar", 0, "N", &type, nullptr, nullptr),
              plat::kErrorSuccess);
    EXPECT_EQ(reg::QueryValue(kHklm, "Software\\Qln\\Spanlar", 0, "N", &type, nullptr, nullptr),
              plat::kErrorFileNotFound);
    EXPECT_EQ(reg::QueryValue(kHklm, "Software\\Qln\\Spanlar", 0, "S", &type, nullptr, nullptr),
              plat::kErrorSuccess);
    EXPECT_EQ(reg::QueryValue(kHklm, "Software\\WOW6432Node\\Qln\\Spanlar", 0, "S", &type, nullptr, nullptr),
              plat::kErrorFileNotFound);
}

TEST(RegKeyHolderWrite, NullTextAndWritesBeforeInitChangeNothing) {
    plat::testing::TempRoot root;
    // This holder has no base path yet, so its writes have nowhere to go and its deletes report
    // false.
    CRegKeyHolder unset(2);
    unset.SetDword("", "N", 1);
    unset.SetStringValue("", "S", "x");
    EXPECT_FALSE(unset.DeleteValue("", "N"));
    EXPECT_FALSE(unset.DeleteSubKeyTree("Sub"));
    auto holder = HolderAt();
    holder->SetStringValue("", "S", nullptr);
    // No store file exists at the end, so neither the early writes nor the null text reached the
    // registry, not even as an empty key.
    EXPECT_FALSE(std::filesystem::exists(reg::StoreFile(kHklm)));
}

TEST(RegKeyHolderWrite, EnumValueListsNamesAndOnlyTextOfStrings) {
    plat::testing::TempRoot root;
    const std::string key = std::string(kBase) + "\\Sub";
    reg::SetString(kHklm, key, 0, "A", "alpha");
    // The byte 0x41 is the letter A, but a number gives no text here. ReadString would return "A"
    // for the same value.
    reg::SetDword(kHklm, key, 0, "B", 0x41);
    reg::SetString(kHklm, key, 0, "C", "ex", reg::kRegExpandSz);
    reg::SetValue(kHklm, key, 0, "Long", reg::kRegSz, std::string(300, 'x').c_str(), 300);
    auto holder = HolderAt();
    // The name is returned for each value that fits, the text just for plain strings, so B and C
    // keep the marker. Index 3 is too long and leaves both outputs alone. Index 4 then reports the
    // end, which shows that a caller can step past the long value.
    const struct {
        uint32_t index;
        long status;
        const char* name;
        const char* text;
    } cases[] = {
        {0, plat::kErrorSuccess, "A", "alpha"},   {1, plat::kErrorSuccess, "B", "unset"},
        {2, plat::kErrorSuccess, "C", "unset"},   {3, plat::kErrorMoreData, "unset", "unset"},
        {4, plat::kErrorNoMoreItems, "unset", "unset"},
    };
    for (const auto& c : cases) {
        std::string name = "unset", text = "unset";
        EXPECT_EQ(holder->EnumValue("Sub\\", name, c.index, text), c.status) << c.index;
        EXPECT_EQ(name, c.name) << c.index;
        EXPECT_EQ(text, c.text) << c.index;
    }
    std::string name, text;
    EXPECT_EQ(holder->EnumValue("Missing\\", name, 0, text), plat::kErrorNoMoreItems);
}

TEST(RegKeyHolderWrite, DeleteValueAndSubKeyTree) {
    plat::testing::TempRoot root;
    auto holder = HolderAt(kBase, 0);
    // Creates the nested key first, so the later delete of Info has a level below it to remove.
    holder->SetDword("Info\\Deep\\", "N", 1);
    holder->SetDword("Info\\", "M", 2);
    holder->SetDword("Kept\\", "K", 3);
    EXPECT_TRUE(holder->DeleteValue("Info\\", "M"));
    EXPECT_FALSE(holder->DeleteValue("Info\\", "M"));
    EXPECT_FALSE(holder->DeleteValue("Missing\\", "M"));
    EXPECT_TRUE(holder->DeleteSubKeyTree("Info\\"));
    // False because the tree is already gone, not because of the missing backslash.
    EXPECT_FALSE(holder->DeleteSubKeyTree("Info"));
    EXPECT_FALSE(holder->DeleteSubKeyTree(""));  // never the base key itself
    uint32_t value = 0;
    EXPECT_FALSE(holder->ReadDword("Info\\Deep\\", "N", value));
    // The neighbour of the deleted key must survive; it would be lost if the delete reached up to
    // the base key.
    EXPECT_TRUE(holder->ReadDword("Kept\\", "K", value));
    EXPECT_EQ(value, 3u);
}

TEST(RegKeyHolderWrite, ReadersWithDefaultsWriteTheDefaultWhenMissingOrOutOfRange) {
    plat::testing::TempRoot root;
    auto holder = HolderAt(kBase, 2);
    // Missing: the default is returned and stored.
    EXPECT_EQ(holder->ReadStringOr("", "S", "dflt"), "dflt");
    EXPECT_EQ(holder->ReadDwordOr("", "N", 42), 42u);
    EXPECT_TRUE(holder->ReadBoolOr("", "B", true));
    EXPECT_EQ(holder->ReadDoubleOr("", "D", 1.5, 0.0, 2.0), 1.5);
    // Reads the values back with the plain readers, which store nothing, so finding them proves
    // that the calls above wrote the defaults.
    std::string s;
    uint32_t n = 0;
    double d = 0;
    bool b = false;
    EXPECT_TRUE(holder->ReadString("", "S", s));
    EXPECT_EQ(s, "dflt");
    EXPECT_TRUE(holder->ReadDword("", "N", n));
    EXPECT_EQ(n, 42u);
    EXPECT_TRUE(holder->GetBool("", "B", b));
    EXPECT_TRUE(b);
    // Present: kept, whatever the default.
    EXPECT_EQ(holder->ReadStringOr("", "S", "other"), "dflt");
    EXPECT_EQ(holder->ReadDwordOr("", "N", 7), 42u);
    EXPECT_FALSE(holder->ReadBoolOr("", "Zero", false));
    // An explicit 0 is a present value. The next call must return false although its default is
    // true, so false is not mistaken for missing.
    holder->SetDword("", "Zero", 0);
    EXPECT_FALSE(holder->ReadBoolOr("", "Zero", true));
    // Outside the range: the default replaces it.
    EXPECT_EQ(holder->ReadDwordOr("", "N", 7, 0, 10), 7u);
    // The stored 42 lies outside 0 to 10, so 7 was returned. This read shows that 7 also replaced
    // 42 in the registry.
    EXPECT_TRUE(holder->ReadDword("", "N", n));
    EXPECT_EQ(n, 7u);
    // Both bounds belong to the range: the stored 7 passes for 7 to 7. It is kept even though the
    // default 9 would lie outside.
    EXPECT_EQ(holder->ReadDwordOr("", "N", 9, 7, 7), 7u);
    holder->SetDouble("", "D", 3.0);
    // 3.0 is above the upper bound 2.0, so the default is returned and, as the next read shows,
    // stored.
    EXPECT_EQ(holder->ReadDoubleOr("", "D", 0.5, 0.0, 2.0), 0.5);
    EXPECT_TRUE(holder->GetDouble("", "D", d));
    EXPECT_EQ(d, 0.5);
    // NaN compares false with any bound, so a check for too small or too large alone would let it
    // through. It must count as out of range.
    holder->SetDouble("", "Nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(holder->ReadDoubleOr("", "Nan", 1.0, -1e9, 1e9), 1.0);
    // A value of another type counts as missing.
    holder->SetDword("", "T", 5);
    EXPECT_EQ(holder->ReadDoubleOr("", "T", 0.25, 0.0, 1.0), 0.25);
}
