#include <gtest/gtest.h>
TEST(CalportStoredPlaceholder, Builds) {}
