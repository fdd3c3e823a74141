/*
 * Feeds words to ParseSheetKind and checks the kind number that comes back for each.
 */
#include "settings/SheetKind.h"

#include <gtest/gtest.h>

#include <string>

namespace qln::worker {
namespace {

struct SheetCase {
  std::string word;
  SheetKind kind;
};

class SheetKindTest : public ::testing::TestWithParam<SheetCase> {};

TEST_P(SheetKindTest, WordGivesItsKind) {
  EXPECT_EQ(ParseSheetKind(GetParam().word), GetParam().kind) << GetParam().word;
}

// Case does not matter, since 'CALIBRATION' gives 1 like 'Calibration'. Otherwise the whole word
// must match: blanks are not trimmed, and a known beginning as in 'calibrationrotatedx' is not
// enough. 'None' is a word of its own with kind 0.
INSTANTIATE_TEST_SUITE_P(Words, SheetKindTest,
                         ::testing::Values(SheetCase{"Calibration", 1}, SheetCase{"CALIBRATION", 1},
                                           SheetCase{"GrayPatch", 3}, SheetCase{"None", 0},
                                           SheetCase{"StallTest", 19}, SheetCase{"ScalingRight", 15},
                                           SheetCase{"", kNoSheetWord}, SheetCase{" scaling", kNoSheetWord},
                                           SheetCase{"scaling ", kNoSheetWord},
                                           SheetCase{"calibrationrotatedx", kNoSheetWord}));

}  // namespace
}  // namespace qln::worker
