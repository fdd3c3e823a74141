#include <gtest/gtest.h>
TEST(ItemMath, Placeholder) {}
