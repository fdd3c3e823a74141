#include <gtest/gtest.h>
TEST(CalportAdjustPlaceholder, Builds) {}
