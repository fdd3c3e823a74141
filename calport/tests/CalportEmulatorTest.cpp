#include <gtest/gtest.h>
TEST(CalportEmulatorPlaceholder, Builds) {}
