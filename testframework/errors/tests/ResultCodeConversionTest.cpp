/*
 * Checks the conversions from device codes to 32-bit results and the way back from a result to its
 * text. A result carries the module in bits 16 to 23 and the number in the low 16 bits, with
 * category and error flag above them. Return, sense and diagnostics codes each go through their
 * own conversion, and 0 means that no row matched. The walk over the texts keeps its position
 * between calls, so each test that uses it passes 1 as the third argument first and then 0 until
 * the result is 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "errors/CQlnWinErrors.h"
#include "errors/ResultCodeConversion.h"

using namespace qln::errors;

namespace {

struct Conversion {
    int code;
    QlnResult expected;
};

TEST(errors_ResultCodeConversion, ReturnCodes)
{
    // Worked row: -117 gives 0x80330012, which is module 0x33 = 51 and number 0x12 = 18. Different
    // codes may share a result, as 8 and -112 do. The last four codes have no result and give 0.
    const Conversion cases[] = {
        {-117, 0x80330012}, {-100, 0x8433000A}, {-120, 0x80330022}, {34, 0x8033001F}, {1167, 0x8033001E},
        {8, 0x8433000D},    {-112, 0x8433000D}, {0x2C00, 0x80330001}, {0x2C02, 0x80330061}, {2, 0x84330002},
        {0xE009, 0},        {0, 0},             {31, 0},            {-99999, 0},
    };
    for (const Conversion& c : cases) EXPECT_EQ(TableErrorReturnCode2QlnResult(c.code), c.expected) << c.code;
}

TEST(errors_ResultCodeConversion, SenseCodes)
{
    const Conversion cases[] = {
        {0x3A00, 0x806403E9},  // 1001, user correctable
        {0x0000, 0x846403E8},  // a row of its own: 1000
        {0xB00A, MakeQlnResult(100, 3071, 0)},
        {0x2900, MakeQlnResult(100, 2000, 0)},
        {0x2C00, MakeQlnResult(100, 2001, 0)},  // the sense row comes before the return-code row
        {-117, 0x80330012},    // no sense row: the return-code conversion decides
        {0x1234, 0},
    };
    for (const Conversion& c : cases) EXPECT_EQ(TableAscAscq2QlnResult(c.code), c.expected) << std::hex << c.code;

    // The binding hands in its own return-code conversion (the library's entry when bound).
    EXPECT_EQ(TableAscAscq2QlnResult(0x1234, [](int) -> QlnResult { return 0x12345678; }), 0x12345678u);
    // With a null fallback a code without a sense row ends as 0 instead of going on to the
    // return-code conversion.
    EXPECT_EQ(TableAscAscq2QlnResult(0x1234, nullptr), 0u);
}

TEST(errors_ResultCodeConversion, DiagnosticsCodes)
{
    // The number is not simply the code: 35 becomes 40035 (0x9C63) and 2 becomes 139 (0x8B), while
    // 5014 has no row and keeps its own number. 65536 + 1000 must give 0; cut to 16 bits it would
    // pass for 1000.
    const Conversion cases[] = {
        {35, 0x82649C63},                       // 40035, support correctable
        {2, 0x8464008B},                        // 139 (+137), development correctable
        {5014, 0x80641396},                     // no diagnostics row, but a number of the table
        {1000, 0x846403E8},
        {324, MakeQlnResult(100, 50706, 1)},
        {-1, 0}, {0, 0}, {1, 0}, {70000, 0}, {65536 + 1000, 0},
    };
    for (const Conversion& c : cases) {
        EXPECT_EQ(TableDiagnosticsErrorCode2QlnResult(c.code), c.expected) << c.code;
    }
    // Category of 50706 comes from the table; check it did not silently change.
    EXPECT_EQ(CategoryOf(TableDiagnosticsErrorCode2QlnResult(324)),
              FindErrorEntry(ScannerErrorTable(), 50706)->category);
}

// Guards the tables themselves: a row whose number has no error entry, or a code listed twice with
// different numbers, fails here.
TEST(errors_ResultCodeConversion, EveryItemConverts)
{
    for (const QlnCodeItem& item : SenseCodeItems()) {
        // The null fallback keeps the return-code conversion from hiding a sense row that does not
        // convert.
        const QlnResult r = TableAscAscq2QlnResult(item.code, nullptr);
        EXPECT_EQ(ModuleOf(r), 100) << item.code;
        EXPECT_EQ(NumberOf(r), item.number) << item.code;
    }
    for (const QlnCodeItem& item : DiagnosticsItems()) {
        const QlnResult r = TableDiagnosticsErrorCode2QlnResult(item.code);
        EXPECT_EQ(ModuleOf(r), 100) << item.code;
        EXPECT_EQ(NumberOf(r), item.number) << item.code;
    }
}

TEST(errors_ResultCodeConversion, CodeTableRowWithoutErrorRowIsPassedOver)
{
    // Code 5 first meets number 999, which has no error row, so the scan goes on to the third row
    // and finds 7. Of the two error rows for 7 the first one wins.
    const QlnCodeItem codes[] = {{5, 999}, {6, 7}, {5, 7}};
    const QlnErrorEntry errors[] = {{7, 3, "", "warning"}, {7, 0, "", "shadowed"}};
    // Category 3 shifted left by 25 is 0x06000000, module 51 adds 0x00330000 and the number adds
    // 7. The top bit stays clear for this category, unlike the results of categories 0 to 2 above.
    EXPECT_EQ(ScanFwd_CodeToQlnResult(5, 51, codes, errors), 0x06330007u);
    EXPECT_EQ(ScanFwd_CodeToQlnResult(4, 51, codes, errors), 0u);
    EXPECT_EQ(ScanFwd_CodeToQlnResult(5, 51, codes, {}), 0u);
}

TEST(errors_ResultCodeConversion, MessageOfAResultCode)
{
    char buffer[512];
    // The last argument 1 appends the advice to the text; with 0 the same code gives just "Missing
    // scanner power."
    ASSERT_EQ(TableGetErrorMessageFromQlnResult(0x80641396, buffer, sizeof buffer, 1), 0u);
    EXPECT_STREQ(buffer, "Missing scanner power. Please inspect scanner power cable. If this doesn't help, please call "
                         "your service provider.");
    // The top bits take no part in the lookup: this code has the error bit clear, yet finds the
    // text that the walk lists under 0x80330001.
    ASSERT_EQ(TableGetErrorMessageFromQlnResult(0x00330001, buffer, sizeof buffer, 0), 0u);
    EXPECT_STREQ(buffer, "Incorrect scanner status. Please check the paper path and reload the media.");

    for (QlnResult unknown : {0u, 0x80370078u, 0x80640000u | 9u, 0x804D0001u}) {
        // Refilled for each code, so a write by any of the failing calls shows up.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(TableGetErrorMessageFromQlnResult(unknown, buffer, sizeof buffer, 0), kEFail) << unknown;
        EXPECT_EQ(buffer[0], '#');
    }
}

// Every library code that a conversion can give has words behind it.
TEST(errors_ResultCodeConversion, LibraryCodesAnswerWithTheirTexts)
{
    struct Case {
        QlnResult code;
        const char* text;
    };
    const Case cases[] = {
        {0x84330003u, "Internal error in the scanner library."},
        {0x84330021u, "Internal error in the scanner library."},
        {0x843303E8u, "Exception caught in the software scanner's processing."},
        {0x84330411u, "Exception caught in CPipral::SetMinimumPadding."},
        {0x8433042Bu, "Exception caught in CPipral::WriteBitModeToUse."},
        {0x84330444u, "Internal error in the software scanner."},
    };
    for (const Case& c : cases) {
        char buffer[512];
        std::memset(buffer, '#', sizeof buffer);
        // Must stop the test on failure: the buffer would then still be all '#' without a
        // terminator, and the string comparison would read past its end.
        ASSERT_EQ(TableGetErrorMessageFromQlnResult(c.code, buffer, sizeof buffer, 0), 0u) << std::hex << c.code;
        EXPECT_STREQ(buffer, c.text) << std::hex << c.code;
    }
    // The walk gives no library code without a text either.
    char buffer[1024];
    for (QlnResult c = TableGetErrorNextErrorMessage(buffer, sizeof buffer, 1, 0); c != 0;
         c = TableGetErrorNextErrorMessage(buffer, sizeof buffer, 0, 0)) {
        if (ModuleOf(c) == 51) {
            EXPECT_NE(std::string(buffer), "") << std::hex << c;
        }
    }
}

TEST(errors_ResultCodeConversion, TinyBuffers)
{
    const std::string full = "Missing scanner power.";
    // The length counts the terminator: length 1 leaves an empty string and length 10 leaves
    // "Missing s", nine characters. Bytes from the given length on must stay untouched.
    for (int length = 1; length <= 10; ++length) {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        ASSERT_EQ(TableGetErrorMessageFromQlnResult(0x80641396, buffer, length, 0), 0u);
        EXPECT_EQ(std::string(buffer), full.substr(0, static_cast<std::size_t>(length - 1)));
        for (int i = length; i < 16; ++i) EXPECT_EQ(buffer[i], '#') << length;
    }
    char untouched = '#';
    // Zero, negative length and null buffer are refused before anything is written, even for a
    // code that has a text.
    EXPECT_EQ(TableGetErrorMessageFromQlnResult(0x80641396, &untouched, 0, 0), kEFail);
    EXPECT_EQ(TableGetErrorMessageFromQlnResult(0x80641396, &untouched, -5, 0), kEFail);
    EXPECT_EQ(TableGetErrorMessageFromQlnResult(0x80641396, nullptr, 10, 0), kEFail);
    EXPECT_EQ(untouched, '#');
}

TEST(errors_ResultCodeConversion, WalkThroughAllRegisteredTexts)
{
    char buffer[1024];
    std::vector<QlnResult> codes;
    for (QlnResult c = TableGetErrorNextErrorMessage(buffer, sizeof buffer, 1, 0); c != 0;
         c = TableGetErrorNextErrorMessage(buffer, sizeof buffer, 0, 0)) {
        char expected[1024];
        ASSERT_EQ(TableGetErrorMessageFromQlnResult(c, expected, sizeof expected, 0), 0u);
        EXPECT_STREQ(buffer, expected);
        // Strictly rising keys prove both the order and that no code comes twice.
        if (!codes.empty()) {
            EXPECT_LT(ErrorKeyOf(codes.back()), ErrorKeyOf(c));
        }
        codes.push_back(c);
        // Bounds the loop in case the walk never returns 0.
        ASSERT_LT(codes.size(), 10000u);
    }
    EXPECT_EQ(codes.size(), 192u + 463u);  // 1041 of module 51 counts once
    EXPECT_EQ(codes.front(), 0x80330001u);
    EXPECT_EQ(ModuleOf(codes.back()), 100);

    // The end leaves a tiny buffer alone; a restart begins again with the first code.
    char tiny[2] = {'#', '#'};
    // A further call after the end returns 0 again; the walk does not wrap round by itself.
    EXPECT_EQ(TableGetErrorNextErrorMessage(tiny, 1, 0, 0), 0u);
    EXPECT_EQ(tiny[0], '#');
    EXPECT_EQ(TableGetErrorNextErrorMessage(tiny, 1, 1, 0), 0x80330001u);
    EXPECT_EQ(tiny[0], '\0');
    EXPECT_EQ(tiny[1], '#');
}

TEST(errors_ResultCodeConversion, ConcurrentFirstUseRegistersOnce)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, so the references stay valid, and each thread writes just
    // its own element. The initial 1 makes a thread that stored nothing count as a failure.
    std::vector<uint32_t> results(8, 1);
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&results, i] {
            char buffer[64];
            results[i] = TableGetErrorMessageFromQlnResult(0x82649C63, buffer, sizeof buffer, 0);
        });
    }
    // All threads must be joined before the results are read.
    for (std::thread& t : threads) t.join();
    for (uint32_t r : results) EXPECT_EQ(r, 0u);
}

}  // namespace
