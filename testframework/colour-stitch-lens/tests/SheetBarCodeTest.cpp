// The calibration sheet label: item reading and writing, every field's
// decoding rules, the name rules and the sheet kind table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colourstitchlens/SheetBarCode.h"
#include "platform/notify.h"

namespace {

// '1' dark, '0' light, 20 cells of one item.
void PaintItem(CSheetBarCode& code, int item, const char* pattern)
{
    int* cells = &code.m_iCell[item % 20][20 * (item / 20)];
    for (int i = 0; i < 20; ++i)
        cells[i] = pattern[i] == '1' ? code.m_iThreshold / 2 : code.m_iThreshold + 1;
}

std::vector<std::string> g_notes;
void RecordNote(plat::NotifyKind, const std::string&, const std::string& text)
{
    g_notes.push_back(text);
}

class NoteCatcher {
public:
    NoteCatcher() : m_previous(plat::SetNotifyHandler(&RecordNote)) { g_notes.clear(); }
    ~NoteCatcher() { plat::SetNotifyHandler(m_previous); }
    NoteCatcher(const NoteCatcher&) = delete;
    NoteCatcher& operator=(const NoteCatcher&) = delete;

private:
    plat::NotifyHandler m_previous;
};

struct ItemCase {
    const char* name;
    const char* cells;
    bool valid;
    int high;
    int low;
};

class ItemCases : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ItemCases, ReadBytesAndValidity)
{
    const ItemCase& c = GetParam();
    CSheetBarCode code;
    for (const int item : {2, 25}) {
        PaintItem(code, item, c.cells);
        uint8_t high = 0;
        uint8_t low = 0;
        EXPECT_EQ(code.GetItem(item, high, low), c.valid) << item;
        EXPECT_EQ(high, c.high) << item;
        EXPECT_EQ(low, c.low) << item;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cells, ItemCases,
    ::testing::Values(ItemCase{"AllDark", "11111111111111111111", true, 255, 255},
                      ItemCase{"CheckLightAnyData", "10110000000000010000", true, 0xB0, 0x01},
                      ItemCase{"CheckLightNoData", "00000000000000000000", true, 0, 0},
                      // Three dark data cells need check value 2.
                      ItemCase{"CheckMatches", "10000000010000010010", true, 0x80, 0x41},
                      ItemCase{"CheckTooHigh", "10000000010000010011", false, 0x80, 0x41},
                      ItemCase{"CheckTooLow", "10000000010000011001", false, 0x80, 0x41}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SheetBarCode, ItemNumberOutsideTheGridIsInvalid)
{
    CSheetBarCode code;
    uint8_t high = 9;
    uint8_t low = 9;
    EXPECT_FALSE(code.GetItem(-1, high, low));
    EXPECT_FALSE(code.GetItem(40, high, low));
    EXPECT_FALSE(code.SetItem(40, 1, 1));
}

TEST(SheetBarCode, ZeroIsWrittenWithLowByteOne)
{
    CSheetBarCode code;
    code.SetItemInt(5, 0);
    uint8_t high = 0;
    uint8_t low = 0;
    EXPECT_TRUE(code.GetItem(5, high, low));
    EXPECT_EQ(high, 0);
    EXPECT_EQ(low, 1);
    int value = 0;
    EXPECT_TRUE(code.GetItemInt(5, true, value));
    EXPECT_EQ(value, 1);
}

TEST(SheetBarCode, SignedIntegersAndFractions)
{
    struct {
        int value;
        bool isSigned;
        int read;
    } ints[] = {{-300, true, -300}, {-300, false, 128 * 256 + 300}, {32767, true, 32767}, {1, true, 1}};
    for (const auto& c : ints) {
        CSheetBarCode code;
        ASSERT_TRUE(code.SetItemInt(13, c.value));
        int value = 0;
        EXPECT_TRUE(code.GetItemInt(13, c.isSigned, value));
        EXPECT_EQ(value, c.read) << c.value;
    }
    struct {
        double value;
        double read;
    } doubles[] = {{95.5, 95.5}, {-1.25, -1.25}, {0.3, 0.296875}, {127.999, 127.99609375}};
    for (const auto& c : doubles) {
        CSheetBarCode code;
        ASSERT_TRUE(code.SetItemDouble(4, c.value));
        double value = 0;
        EXPECT_TRUE(code.GetItemDouble(4, value));
        EXPECT_DOUBLE_EQ(value, c.read) << c.value;
    }
    CSheetBarCode code;
    EXPECT_FALSE(code.SetItemInt(2, 32768));
    EXPECT_FALSE(code.SetItemDouble(3, 128.0));
    EXPECT_FALSE(code.SetItemDouble(3, -200.0));
}

TEST(SheetBarCode, ClearPaintsTheFrameDarkAndTheRestLight)
{
    CSheetBarCode code;
    code.m_iThreshold = 90;
    code.m_wFlags = 0x31;
    code.m_iCell[5][5] = 3;
    code.Clear();
    EXPECT_EQ(code.m_wFlags, 0);
    for (int row = 0; row < 20; ++row) {
        const bool frame = row == 0 || row == 1 || row == 18 || row == 19;
        for (int col = 0; col < 40; ++col)
            ASSERT_EQ(code.m_iCell[row][col], frame ? 45 : 91) << row << "," << col;
    }
}

struct Version1Case {
    int kind;
    const char* name;
};

class Version1Names : public ::testing::TestWithParam<Version1Case> {};

TEST_P(Version1Names, NameByTheKindInItem9)
{
    CSheetBarCode code;
    code.SetItemInt(2, 1);
    code.SetItemInt(9, GetParam().kind);
    code.DecodeSheetBarCode();
    EXPECT_TRUE(code.m_bIt8Ok);
    EXPECT_EQ(code.m_strIt8RefFile, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Version1Names,
                         ::testing::Values(Version1Case{13, "k31207xx.it8"}, Version1Case{18, "k31384xx.it8"},
                                           Version1Case{5, "k31466xx.it8"}));

struct NameCase {
    const char* label;  // eight characters of items 22 to 29
    bool valid;
    const char* name;
};

class NameItems : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameItems, GiveTheFileName)
{
    const NameCase& c = GetParam();
    CSheetBarCode code;
    code.SetItemInt(2, 8);
    code.SetItem(9, 0, 0x02);  // no name flag clear
    for (int i = 0; i < 8; ++i) {
        const int ch = static_cast<signed char>(c.label[i]);
        if (ch < 0)
            code.SetItem(22 + i, 128, static_cast<uint8_t>(-ch));
        else
            code.SetItem(22 + i, 0, static_cast<uint8_t>(ch));
    }
    code.m_strIt8RefFile = "left over";
    EXPECT_EQ(code.ReadVersion() && code.ReadFlags() && code.ReadIt8RefFile(), c.valid);
    EXPECT_EQ(code.m_bIt8Ok, c.valid);
    EXPECT_EQ(code.m_strIt8RefFile, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameItems,
    ::testing::Values(NameCase{"k312ab7 ", true, "k312ab7.it8"}, NameCase{"ab      ", true, "ab.it8"},
                      NameCase{"k312ab7.", true, "k312ab7.it8"}, NameCase{"a_b-9   ", true, "a_b-9.it8"},
                      // The name becomes part of a path: no folders, no
                      // control characters, nothing empty.
                      NameCase{"../etc/p", false, ""}, NameCase{"a/b     ", false, ""},
                      NameCase{"ab\x01" "cd   ", false, ""}, NameCase{"        ", false, ""},
                      NameCase{"ab     .", false, ""}, NameCase{"ab\xE9" "     ", false, ""}));

TEST(SheetBarCode, InvalidNameItemMakesTheNameInvalid)
{
    CSheetBarCode code;
    code.SetItemInt(2, 8);
    code.SetItem(9, 0, 0);
    for (int i = 0; i < 8; ++i)
        code.SetItem(22 + i, 0, 'a');
    PaintItem(code, 26, "00000000011000010011");
    code.DecodeSheetBarCode();
    EXPECT_FALSE(code.m_bIt8Ok);
    EXPECT_EQ(code.m_strIt8RefFile, "");
}

TEST(SheetBarCode, NoNameFlagIsClearedWhenItem22HoldsACharacter)
{
    for (const char first : {'k', ' '}) {
        CSheetBarCode code;
        code.SetItemInt(2, 8);
        code.SetItem(9, 0, 0x01);
        code.SetItem(22, 0, static_cast<uint8_t>(first));
        for (int i = 1; i < 8; ++i)
            code.SetItem(22 + i, 0, 'x');
        code.DecodeSheetBarCode();
        EXPECT_TRUE(code.m_bIt8Ok);
        if (first == 'k') {
            EXPECT_EQ(code.m_wFlags & 0x01, 0);
            EXPECT_EQ(code.m_strIt8RefFile, "kxxxxxxx.it8");
        } else {
            EXPECT_EQ(code.m_wFlags & 0x01, 1);
            EXPECT_EQ(code.m_strIt8RefFile, "");
        }
    }
}

TEST(SheetBarCode, SheetTypeByPartNumber)
{
    struct {
        const char* text;
        int kind;
    } cases[] = {{"chromatile", 1}, {"4317k262", 2}, {"4317K263", 3}, {"7308k266", 19},
                 {"9463m377", 14},   {"unknown", 0},  {"", 0},         {"4317K262 ", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(SheetTypeByPartNumber(c.text), c.kind) << c.text;
}

TEST(SheetBarCode, BatchNameRules)
{
    NoteCatcher notes;
    struct {
        const char* batch;
        bool ok;
        const char* written;
    } cases[] = {{"abcdefg", false, ""}, {"abc.def", true, "abc   "}, {"abcdef", true, "abcdef"},
                 {".hidden", false, ""}, {"a", true, "a     "}};
    for (const auto& c : cases) {
        g_notes.clear();
        CSheetBarCode code;
        code.m_iVersion = 7;
        code.m_wFlags = CSheetBarCode::kFlagBatch;
        code.m_strBatch = c.batch;
        EXPECT_EQ(code.WriteBatch(), c.ok) << c.batch;
        if (!c.ok) {
            ASSERT_EQ(g_notes.size(), 1u) << c.batch;
            EXPECT_EQ(g_notes[0], "Error: Batch name is too long\nDo not print labels");
            continue;
        }
        EXPECT_TRUE(g_notes.empty());
        code.SetItemInt(2, 7);
        code.ReadVersion();
        code.m_wFlags = CSheetBarCode::kFlagBatch;
        EXPECT_TRUE(code.ReadBatch());
        EXPECT_EQ(code.m_strBatch, c.written);
    }
}

TEST(SheetBarCode, LongIt8NameIsRefused)
{
    NoteCatcher notes;
    CSheetBarCode code;
    code.m_strIt8RefFile = "k31207xxy.it8";
    EXPECT_FALSE(code.WriteIt8RefFile());
    ASSERT_EQ(g_notes.size(), 1u);
    EXPECT_EQ(g_notes[0], "Error: IT8 name is too long\nDo not print labels");
    SheetLabelRecord label;
    label.strIt8RefFile = "k31207xxy.it8";
    EXPECT_FALSE(code.SetLabel(label));
}

struct RoundTrip {
    const char* name;
    SheetLabelRecord label;
    const char* batch;
    const char* it8;
};

class RoundTrips : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(RoundTrips, EveryFieldComesBack)
{
    const RoundTrip& c = GetParam();
    CSheetBarCode writer;
    ASSERT_TRUE(writer.SetLabel(c.label));
    CSheetBarCode reader;
    for (int r = 0; r < 20; ++r)
        for (int col = 0; col < 40; ++col)
            reader.m_iCell[r][col] = writer.m_iCell[r][col];
    EXPECT_TRUE(reader.DecodeSheetBarCode());
    EXPECT_EQ(reader.m_iVersion, c.label.iVersion);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(reader.m_dWhiteLab[i], c.label.dWhiteLab[i], 1.0 / 256);
        EXPECT_NEAR(reader.m_dBlackLab[i], c.label.dBlackLab[i], 1.0 / 256);
    }
    EXPECT_EQ(reader.m_wFlags, c.label.wFlags);
    const bool hasId = c.label.iVersion > 5 && (c.label.wFlags & 0x10);
    EXPECT_EQ(reader.m_iSheetIdSec, hasId ? c.label.iSheetIdSec : 0);
    EXPECT_EQ(reader.m_iSheetIdNo, hasId ? c.label.iSheetIdNo : 0);
    EXPECT_EQ(reader.m_strBatch, c.batch);
    EXPECT_EQ(reader.m_iSheetKind, c.label.iVersion > 7 ? c.label.iSheetKind : 0);
    EXPECT_EQ(reader.m_bKindOk, c.label.iVersion > 7);
    EXPECT_EQ(reader.m_strIt8RefFile, c.it8);
}

SheetLabelRecord Label(int version, uint16_t flags, const char* it8, const char* batch, int32_t sec, int32_t no,
                       int kind)
{
    SheetLabelRecord l;
    l.iVersion = version;
    const double white[3] = {95.25, -0.5, 2.75};
    const double black[3] = {5.5, 0.25, -1.0};
    for (int i = 0; i < 3; ++i) {
        l.dWhiteLab[i] = white[i];
        l.dBlackLab[i] = black[i];
    }
    l.wFlags = flags;
    l.strIt8RefFile = it8;
    l.strBatch = batch;
    l.iSheetIdSec = sec;
    l.iSheetIdNo = no;
    l.iSheetKind = kind;
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, RoundTrips,
    ::testing::Values(
        RoundTrip{"Version8SheetId", Label(8, 0x18, "k31207xx.it8", "", 0x5A3C1234, -77, 13), "", "k31207xx.it8"},
        RoundTrip{"Version8Batch", Label(8, 0x20, "r7", "b12345", 0, 0, 2), "b12345", "r7.it8"},
        RoundTrip{"Version8NoName", Label(8, 0x11, "", "", -5, 4000, 19), "", ""},
        RoundTrip{"Version7Batch", Label(7, 0x20, "sheet_1", "x.y", 0, 0, 0), "x     ", "sheet_1.it8"},
        RoundTrip{"Version5", Label(5, 0x08, "ab-c", "", 0, 0, 0), "", "ab-c.it8"},
        RoundTrip{"Version2", Label(2, 0, "k2", "", 0, 0, 0), "", "k2.it8"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SheetBarCode, DamagedCheckCellsKeepTheResetValues)
{
    CSheetBarCode writer;
    ASSERT_TRUE(writer.SetLabel(Label(8, 0x10, "k1", "", 1000, 7, 2)));
    // Damage white a*, the sheet ID number and the kind: check value 15
    // while fewer than 16 data cells are dark.
    for (const int item : {4, 12, 13})
        for (int cell = 16; cell < 20; ++cell)
            writer.m_iCell[item % 20][20 * (item / 20) + cell] = 50;
    EXPECT_FALSE(writer.DecodeSheetBarCode());
    EXPECT_FALSE(writer.m_bWhiteOk);
    EXPECT_TRUE(writer.m_bBlackOk);
    EXPECT_NEAR(writer.m_dWhiteLab[0], 95.25, 1e-9);
    EXPECT_EQ(writer.m_dWhiteLab[1], 0.0);
    EXPECT_EQ(writer.m_dWhiteLab[2], 0.0);
    EXPECT_FALSE(writer.m_bSheetIdOk);
    EXPECT_EQ(writer.m_iSheetIdSec, 0);
    EXPECT_EQ(writer.m_iSheetIdNo, 0);
    EXPECT_FALSE(writer.m_bKindOk);
    EXPECT_EQ(writer.m_iSheetKind, 0);
    EXPECT_TRUE(writer.m_bIt8Ok);
    EXPECT_EQ(writer.m_strIt8RefFile, "k1.it8");
}

TEST(SheetBarCode, BlankGridDecodesNothingValid)
{
    CSheetBarCode code;
    // Every item light: valid with value 0, so the version is 0.
    EXPECT_FALSE(code.DecodeSheetBarCode());
    EXPECT_FALSE(code.m_bVersionOk);
    EXPECT_EQ(code.m_iVersion, 0);
}

}  // namespace
