#include <gtest/gtest.h>
TEST(CalportValuesPlaceholder, Builds) {}
