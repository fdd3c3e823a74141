/*
 * Checks ScanTextFields, which reads a text by a scanf-like format into typed target fields and
 * returns how many it wrote. The type of each pointer in the field list must agree with its
 * conversion: int32_t for %d, char for %c and float for %f. Reading stops at the first mismatch,
 * and fields already written keep their values. The tests therefore compare both the count and the
 * targets.
 */
#include "settings/TextFields.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace qln::worker {
namespace {

struct IntCase {
  const char* text;
  const char* format;
  // Number of fields written, so the expected values from this position on are the untouched -7.
  int written;
  int32_t a, b, c, d;
};

class IntFieldsTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(IntFieldsTest, WritesOnlyTheFieldsTheTextGives) {
  const IntCase& p = GetParam();
  // The start value -7 occurs in no text, so a field that still holds it was not written.
  int32_t v[4] = {-7, -7, -7, -7};
  const TextField fields[] = {&v[0], &v[1], &v[2], &v[3]};
  EXPECT_EQ(ScanTextFields(p.text, p.format, fields), p.written);
  EXPECT_EQ(v[0], p.a);
  EXPECT_EQ(v[1], p.b);
  EXPECT_EQ(v[2], p.c);
  EXPECT_EQ(v[3], p.d);
}

// A number outside int32_t is not clamped or wrapped: 2147483648 ends the reading with count 0,
// though its neighbour 2147483647 is read. A sign without digits fails too. Text left after the
// last conversion is ignored, so "12abc" gives 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntFieldsTest,
    ::testing::Values(IntCase{"300,10,24", "%d,%d,%d,%d", 3, 300, 10, 24, -7},
                      IntCase{"300,10,24,1", "%d,%d,%d,%d", 4, 300, 10, 24, 1},
                      IntCase{" 300 ,10", "%d,%d", 1, 300, -7, -7, -7},   // a blank before the comma stops it
                      IntCase{"300, \t-10", "%d,%d", 2, 300, -10, -7, -7},  // %d skips white space
                      IntCase{"+5,12abc", "%d,%d,%d", 2, 5, 12, -7, -7},
                      IntCase{"80,85", "%d,%d,%d", 2, 80, 85, -7, -7},
                      IntCase{"", "%d,%d,%d", 0, -7, -7, -7, -7},
                      IntCase{"abc", "%d", 0, -7, -7, -7, -7},
                      IntCase{"-,3", "%d,%d", 0, -7, -7, -7, -7},
                      IntCase{"1,2,3,4,5,6", "%d,%d", 2, 1, 2, -7, -7},
                      IntCase{"2147483647,-2147483648", "%d,%d", 2, 2147483647, INT32_MIN, -7, -7},
                      IntCase{"2147483648,1", "%d,%d", 0, -7, -7, -7, -7},
                      IntCase{"1,99999999999999999999999", "%d,%d", 1, 1, -7, -7, -7},
                      IntCase{"1,2", "%d;%d", 1, 1, -7, -7, -7}));

// In "600, C" the %c takes the blank, then the format's comma meets "C" and the count stays at 2.
// In "600," no character is left for %c, so only the number counts.
TEST(TextFieldsTest, ReadsTheSaveScanFormat) {
  int32_t dpi = -1;
  char mode = '?';
  float v[5] = {-1, -1, -1, -1, -1};
  const TextField fields[] = {&dpi, &mode, &v[0], &v[1], &v[2], &v[3], &v[4]};
  EXPECT_EQ(ScanTextFields("400,C,0,0,8.5,11,1.0", "%d,%c,%f,%f,%f,%f,%f", fields), 7);
  EXPECT_EQ(dpi, 400);
  EXPECT_EQ(mode, 'C');
  EXPECT_FLOAT_EQ(v[2], 8.5f);
  EXPECT_FLOAT_EQ(v[3], 11.0f);
  EXPECT_FLOAT_EQ(v[4], 1.0f);
  // %c takes the next character as it is, a blank too.
  EXPECT_EQ(ScanTextFields("600, C", "%d,%c,%f", fields), 2);
  EXPECT_EQ(mode, ' ');
  EXPECT_EQ(ScanTextFields("600,", "%d,%c", fields), 1);
}

TEST(TextFieldsTest, ReadsTheBinFormatWithBlanksAroundTheSeparators) {
  float v[6] = {-1, -1, -1, -1, -1, -1};
  const TextField fields[] = {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]};
  // A blank in the format matches any run of white space, also none. Only the second and fourth
  // commas have one before them, so a blank ahead of the first comma stops the reading.
  const char* format = "%f,%f , %f,%f , %f,%f";
  EXPECT_EQ(ScanTextFields("1.5,2e1,3,4,-5,.5", format, fields), 6);
  EXPECT_FLOAT_EQ(v[0], 1.5f);
  EXPECT_FLOAT_EQ(v[1], 20.0f);
  EXPECT_FLOAT_EQ(v[4], -5.0f);
  EXPECT_FLOAT_EQ(v[5], 0.5f);
  EXPECT_EQ(ScanTextFields("1 , 2 ,  3,4  ,5,6", format, fields), 1);  // a blank before the first comma
  EXPECT_EQ(ScanTextFields("7,8   ,\t9,10,11,12", format, fields), 6);
  EXPECT_FLOAT_EQ(v[2], 9.0f);
  // Hexadecimal floats and "inf" are accepted: 0x1p3 is 1 times 2 to the power 3, so 8.
  EXPECT_EQ(ScanTextFields("0x1p3,inf", "%f,%f", fields), 2);
  EXPECT_FLOAT_EQ(v[0], 8.0f);
  EXPECT_TRUE(std::isinf(v[1]));
  EXPECT_EQ(ScanTextFields("1e60", "%f", fields), 1);  // beyond a float: infinity, as strtof gives
  EXPECT_TRUE(std::isinf(v[0]));
  // A lone point has no digit and is no number.
  EXPECT_EQ(ScanTextFields(".,1", "%f,%f", fields), 0);
}

TEST(TextFieldsTest, AFieldOfTheWrongTypeOrNoFieldEndsTheReading) {
  int32_t i = -1;
  float f = -1;
  const TextField fields[] = {&i, &f};
  // The second field is a float, so %d cannot write it and the count stays 1.
  EXPECT_EQ(ScanTextFields("1,2,3", "%d,%d,%d", fields), 1);
  // Both fields are filled; the third conversion has no target left.
  EXPECT_EQ(ScanTextFields("1,2", "%d,%f,%d", fields), 2);
  EXPECT_FLOAT_EQ(f, 2.0f);
  EXPECT_EQ(ScanTextFields("100%5", "%d%%%d", std::span<const TextField>(fields, 1)), 1);
}

// The same kind of overlong digit run fails for %d but succeeds for %f, which turns the overflow
// into infinity.
TEST(TextFieldsTest, AVeryLongTextIsReadWithinItsLength) {
  const std::string text = "600," + std::string(5000, '9');
  int32_t a = 0, b = -1;
  const TextField fields[] = {&a, &b};
  EXPECT_EQ(ScanTextFields(text, "%d,%d", fields), 1);
  EXPECT_EQ(b, -1);
  float f = -1;
  const TextField floats[] = {&f};
  EXPECT_EQ(ScanTextFields(std::string(5000, '1'), "%f", floats), 1);
  EXPECT_TRUE(std::isinf(f));
  // A view that ends inside a number reads only up to its end.
  const std::string longer = "12345";
  // The view covers "12", yet "345" follows directly in memory. A reader that relied on a
  // terminating null would return 12345.
  EXPECT_EQ(ScanTextFields(std::string_view(longer).substr(0, 2), "%d", fields), 1);
  EXPECT_EQ(a, 12);
}

}  // namespace
}  // namespace qln::worker
