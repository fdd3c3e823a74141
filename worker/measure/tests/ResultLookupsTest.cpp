// Error numbers and scanner diagnostics codes as result codes.
#include <gtest/gtest.h>

#include <cstdint>

#include "errors/ErrorTables.h"
#include "measure/ResultLookups.h"

namespace {

// A number of the table whose row has the category, or -1.
int NumberOfCategory(std::span<const QlnErrorEntry> table, int category)
{
    for (const QlnErrorEntry& e : table)
        if (e.category == category && e.number > 0)
            return e.number;
    return -1;
}

TEST(ResultLookupsTest, ErrorNumbers)
{
    const int warning = NumberOfCategory(TestSuiteErrorTable(), 3);
    ASSERT_GT(warning, 0) << "the table has a warning row";
    struct Case {
        int32_t number;
        uint32_t expected;
    };
    const Case cases[] = {
        {1010, 0x843703F2u},
        {warning, static_cast<uint32_t>(warning) | 0x37u << 16 | 3u << 25},
        {99999, 0},
        {static_cast<int32_t>(0x843703F2u), 0},  // its low half would find 1010
        {-1, 0},
        {0x103F2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(static_cast<uint32_t>(ErrorNumberToResult(c.number)), c.expected);
    }
}

TEST(ResultLookupsTest, ACodeOfTheSuiteIsPassedOnOnlyByTheConversion)
{
    // The conversion hands a module-55 code on; the lookup knows numbers only.
    EXPECT_EQ(ToQlnResult(static_cast<int>(0x843703F2u)), 0x843703F2u);
    EXPECT_EQ(ErrorNumberToResult(static_cast<int32_t>(0x843703F2u)), 0);
    EXPECT_EQ(ToQlnResult(1010), 0x843703F2u);
    EXPECT_EQ(ToQlnResult(0x103F2), 0u) << "a wider value does not alias its low half";
}

TEST(ResultLookupsTest, DiagnosticsCodes)
{
    const QlnErrorEntry* camera = qln::errors::FindErrorEntry(ScannerErrorTable(), 40035);
    ASSERT_NE(camera, nullptr);
    EXPECT_STREQ(camera->text, "CBx, Camera A not found");
    EXPECT_EQ(static_cast<uint32_t>(DiagnosticsCodeToResult(40035)), 0x82649C63u);
    EXPECT_EQ(DiagnosticsCodeToResult(0x10000 + 40035), 0);
    EXPECT_EQ(DiagnosticsCodeToResult(-1), 0);
    EXPECT_EQ(DiagnosticsCodeToResult(1), 0) << "no such diagnostics row";
    const int warning = NumberOfCategory(ScannerErrorTable(), 3);
    if (warning > 0)
        EXPECT_EQ(static_cast<uint32_t>(DiagnosticsCodeToResult(warning)),
                  static_cast<uint32_t>(warning) | 0x64u << 16 | 3u << 25);
}

}  // namespace
