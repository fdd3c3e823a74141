// The built-in tables: codes to English texts without a scanner library or catalogue.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "BuiltinTexts.h"
#include "faultlex_test_util.h"
#include "qln_test_root.h"

namespace faultlex {
namespace {

// The row count and the first and last keys are fixed here, so adding or removing a row means
// changing this test as well.
TEST(faultlex_Tables, SenseTableHoldsEveryKeyOnceInOrder) {
    auto rows = SenseRows();
    ASSERT_EQ(rows.size(), 108u);
    EXPECT_EQ(rows.front().key, 0x0000);
    EXPECT_EQ(rows.back().key, 0xE00B);
    // Comparing neighbours strictly proves both the ascending order and the absence of duplicates,
    // because equal keys would fail too.
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(rows[i - 1].key, rows[i].key) << "row " << i;
    // Every string number a row names lies in the library's ranges.
    for (const SenseRow& row : rows) {
        // Rows without a positive string number have no numbered text to check and are passed
        // over.
        if (row.number > 0) {
            EXPECT_TRUE(row.number >= 7697 && row.number <= 8198) << std::hex << row.key;
        }
    }
}

TEST(faultlex_Tables, EnglishStringsAreUsable) {
    for (const StringRow& row : EnglishStrings()) {
        EXPECT_TRUE((row.number >= 2001 && row.number <= 2002) || (row.number >= 7697 && row.number <= 8198))
            << row.number;
        std::string text = row.text;
        EXPECT_FALSE(text.empty()) << row.number;
        EXPECT_LT(text.size(), 256u) << row.number;
    }
    // An unknown number gives null, not an empty text, so callers can tell the two apart.
    EXPECT_EQ(EnglishText(1234), nullptr);
}

struct CodeCase {
    // Unsigned, so that codes with bit 31 set, such as 0x80642C00, can be listed without a cast;
    // the test casts when it calls ErrorText.
    uint32_t code;
    const char* text;
};

const char* const kCallProvider = "If the problem persists, please call your service provider.";

// Empty, but TEST_P needs a fixture class that carries the parameter type.
class faultlex_EnglishCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(faultlex_EnglishCodes, GiveTheTableText) {
    plat::testing::TempRoot root;
    // The Language folder is not created and no scanner is passed, so only the built-in tables can
    // answer.
    auto store = testing::MakeStore({root.sub("Language")});
    EXPECT_EQ(store->ErrorText(static_cast<int>(GetParam().code)), GetParam().text)
        << std::hex << GetParam().code;
}

// In 0xC6372900 the low 16 bits are 0x2900 and the nine module bits are 0x037, so the text is the
// one for plain 0x2900. In 0xFFFFFFFF all nine module bits are set, which is module 0x1FF and
// gives the service sentence. 0x9102 names a string that only a catalogue can supply.
INSTANTIATE_TEST_SUITE_P(
    All, faultlex_EnglishCodes,
    ::testing::Values(CodeCase{0x00000000, "SCSI_STATUS_GOOD"}, CodeCase{0x00000002, "SCSI_STATUS_CHECK_CONDITION"},
                      CodeCase{0x00000008, "SCSI busy"}, CodeCase{0x0000003A, "Sti was unable to lock scanner."},
                      CodeCase{0x00002900, "Scanner is warming up."}, CodeCase{0x00002C00, "Command sequence error."},
                      CodeCase{0x00003A00, "Scanner not ready\nPlease insert paper."},
                      CodeCase{0x00003A84, "Object position stopped due to paper jam."},
                      CodeCase{0x00003A86, "Basic calibration is in progress"},
                      CodeCase{0x00009101, "ERROR 30\nUnable to correct camera A."},
                      CodeCase{0x00009131, "Error calibrating camera A, red"}, CodeCase{0x0000D001, "Cover open"},
                      CodeCase{0x0000E00A, "Scanner cable error."}, CodeCase{0x0000E00B, "Missing scanner power."},
                      // Module, category and bit 31 play no part in the lookup.
                      CodeCase{0x80642C00, "Command sequence error."}, CodeCase{0xC6372900, "Scanner is warming up."},
                      // Unknown keys, keys without a string, strings without English text.
                      CodeCase{0x00001234, kCallProvider}, CodeCase{0x00000004, kCallProvider},
                      CodeCase{0x00009102, kCallProvider},
                      // Module field 0x1FF: the service-provider sentence whatever the low bits.
                      CodeCase{0x01FF2C00, kCallProvider}, CodeCase{0x01FF0000, kCallProvider},
                      CodeCase{0xFFFFFFFF, kCallProvider}));

}  // namespace
}  // namespace faultlex
