/*
 * Pins the content of the built-in error tables and the look-ups that run over them. One group of
 * tests fixes row counts, sample rows, order and uniqueness, so an accidental edit of a table
 * shows up. Another checks ToQlnResult, which turns a bare test-suite number into a full code by
 * way of the test suite's table. The last group follows the conversion tables from their codes to
 * the rows they name in the library and scanner tables. The tables are only read, so the tests do
 * not depend on their order.
 */
#include <cstdint>
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>

#include "errors/ErrorDescription.h"
#include "errors/ErrorTables.h"

using namespace qln::errors;

namespace {

// Carries the table's name, so that a wrong count says which table it belongs to.
struct TableCount {
    const char* name;
    std::size_t actual;
    std::size_t expected;
};

// These are rows, not distinct numbers: the 193 library rows include one number that stands twice.
TEST(errors_ErrorTables, RowCounts)
{
    const TableCount counts[] = {
        {"test suite", TestSuiteErrorTable().size(), 563},
        {"scanner", ScannerErrorTable().size(), 463},
        {"library", LibraryErrorTable().size(), 193},
        {"return codes", ReturnCodeItems().size(), 29},
        {"sense codes", SenseCodeItems().size(), 127},
        {"diagnostics", DiagnosticsItems().size(), 315},
    };
    for (const TableCount& c : counts) EXPECT_EQ(c.actual, c.expected) << c.name;
}

// A row as it is expected in the table of its module. A null troubleshooting means that field is
// not compared, whereas "" demands an empty sequence.
struct SampleRow {
    int module;
    int number;
    int category;
    const char* troubleshooting;
    const char* text;
};

// Each row as its module's table has it (troubleshooting only where given).
void ExpectRows(std::span<const SampleRow> rows)
{
    for (const SampleRow& row : rows) {
        // A module other than 55 or 100 is looked up in the library table, so a sample with a
        // mistyped module fails there.
        const auto table = row.module == 55 ? TestSuiteErrorTable()
                           : row.module == 100 ? ScannerErrorTable()
                                               : LibraryErrorTable();
        const QlnErrorEntry* entry = FindErrorEntry(table, row.number);
        // A fatal failure leaves this helper only: the remaining rows are skipped, but the calling
        // test goes on.
        ASSERT_NE(entry, nullptr) << row.module << "-" << row.number;
        EXPECT_EQ(entry->category, row.category) << row.module << "-" << row.number;
        if (row.troubleshooting) {
            EXPECT_STREQ(entry->troubleshooting, row.troubleshooting) << row.number;
        }
        EXPECT_STREQ(entry->text, row.text) << row.module << "-" << row.number;
    }
}

// Texts are compared character by character, including line breaks and spelling. The scanner row
// -25501 is the one shown as 100-40035, because the table holds a signed number: 40035 - 65536 =
// -25501.
TEST(errors_ErrorTables, SampleRows)
{
    const SampleRow rows[] = {
        {55, 101, 0, "", "No scanner found.\nCheck that the scanner is properly connected and turned on."},
        {55, 105, 3, "", "Proper maintenance results require that you let your scanner warm up for at least 1 hour.\n"},
        {55, 121, 2, "", "I'm dead. ARGHHHH......"},
        {55, 203, 1, "", "No movement in camera position has been detected during vertical camera alignment.\n\nPlease check camera %c."},
        {55, 861, 1, "", "Scanner has no serial number."},
        {55, 938, 2, "", "Unable to create storage path. Make sure current user has sufficient permissions."},
        {55, 961, 1, "", "Backup of calibration data failed."},
        {55, 962, 1, "", "Restore of calibration data failed."},
        {55, 1023, 1, "", "Scanner is in selftest mode."},
        {55, 1026, 1, "", "Restore of calibration data failed. No calibration files present in backup.\nDid you choose the right directory for restore?"},
        {55, 1027, 1, "", "Restore of calibration data failed. No parameter block files present in backup.\nDid you choose the right directory for restore?"},
        {55, 1035, 2, "", "Restore of user settings failed."},
        {55, 1187, 2, "", "Scaling: Invalid correction type."},
        {55, 1248, 2, "", "Removing backup of calibration failed."},
        {55, 1277, 2, "", "Basic calibration setup ( CTaskCalibrateBasic::setup() ) failed"},
        {55, 710, 2, "", "Icc-profile unknown format"},
        {100, -25501, 1, "CBx;SUx;Cable", "CBx, Camera A not found"},
        {100, 32144, 0, "User;Mech;CBx;SUx", "Stitching between Camera A and B failed. Please clean the white background and the glass plate. Then run your maintenance software."},
        {100, 1000, 2, nullptr, "No sense information"},
        {100, 1001, 0, nullptr, "Please insert media in the scanner."},
        {100, 2000, 0, nullptr, "The scanner is powering up. Please wait until the scanner is ready and retry the operation."},
        {100, 3055, 1, "", "Flash error: Vpp low"},
        {100, 3062, 0, "User;Mech;LMx", "Fan error"},
        {100, 4001, 0, "User", "No supported scanner could be found. Check that the scanner is turned on and connected."},
        {100, 5014, 0, "User", "Missing scanner power. Please inspect scanner power cable. If this doesn't help, please call your service provider."},
        {51, 1, 0, "", "Incorrect scanner status. Please check the paper path and reload the media."},
        {51, 17, 2, "", "The driver specified was to old"},
        {51, 35, 1, "", "Please redo camera adjustment. Please call your service provider."},
        {51, 47, 2, "", "Open for write failed in CFlashDisc::WriteSFPart."},
        {51, 70, 2, "", "Read failed in CFlashDisc::scanReadBuffer."},
        {51, 97, 0, "", "Incorrect scanner status. Please reboot the scanner."},
        {51, 1094, 0, "", "Folder for calibration data is not writeable. Check your permissions."},
    };
    ExpectRows(rows);
}

// A look-up of a library number answers success, so a row without a text
// would show the user an empty message.
TEST(errors_ErrorTables, EveryLibraryRowHasItsText)
{
    for (const QlnErrorEntry& e : LibraryErrorTable()) {
        // The null check comes first and is fatal, since building a std::string from a null
        // pointer is undefined.
        ASSERT_NE(e.text, nullptr) << e.number;
        EXPECT_NE(std::string(e.text), "") << "51-" << e.number;
    }
}

TEST(errors_ErrorTables, LibraryRowsOfThePipeline)
{
    // The troubleshooting column is left out of the comparison here. Number 1041 stands twice in
    // the table, so whichever record the look-up returns must carry this text.
    const SampleRow rows[] = {
        {51, 1003, 2, nullptr, "Exceeeded data capacity in CModeData::SetLightCycleModeData."},
        {51, 1004, 2, nullptr, "Exception caught in CPipral::Init."},
        {51, 1041, 2, nullptr, "Exception caught in CPipral::SetMinimumPadding."},
        {51, 1067, 2, nullptr, "Exception caught in CPipral::WriteBitModeToUse."},
        {51, 1068, 2, nullptr, "Error caught software scanner."},
        {51, 1082, 2, nullptr, "Physical end pixel larger than real pixel count in CModeData::CheckValuesToBeWithinRealPixels."},
        {51, 1083, 2, nullptr, "Switching live alignment V2 failed in CPipral::SetUseLiveAlignmentV2."},
    };
    ExpectRows(rows);
}

// The test suite's table is not sorted: 1278 at index 552 is followed by 701, and the last ten
// rows end with 710. A binary search by number would miss such rows, so look-ups must not assume
// ascending order.
TEST(errors_ErrorTables, OrderOfFirstAndLastRows)
{
    EXPECT_EQ(TestSuiteErrorTable().front().number, 101);
    EXPECT_EQ(TestSuiteErrorTable()[551].number, 1277);
    EXPECT_EQ(TestSuiteErrorTable()[552].number, 1278);
    EXPECT_EQ(TestSuiteErrorTable()[553].number, 701);
    EXPECT_EQ(TestSuiteErrorTable().back().number, 710);
    EXPECT_EQ(ScannerErrorTable().front().number, -25501);
    EXPECT_EQ(ScannerErrorTable().back().number, 5014);
    EXPECT_EQ(LibraryErrorTable().front().number, 1);
    EXPECT_EQ(LibraryErrorTable().back().number, 1094);
}

// Look-ups go by number, so a second row with the same number could be hidden behind the first.
// Only 1041 in module 51 may stand twice.
TEST(errors_ErrorTables, NumbersAreUniqueExceptTheLibrarysDoubled1041)
{
    for (const auto& [name, table] : {std::pair{"55", TestSuiteErrorTable()}, std::pair{"100", ScannerErrorTable()},
                                      std::pair{"51", LibraryErrorTable()}}) {
        std::multiset<int> seen;
        // A multiset keeps duplicates, which lets count() tell how often a number occurs. A
        // doubled number is visited twice by the loop below, which merely repeats its check.
        for (const QlnErrorEntry& e : table) seen.insert(e.number);
        for (int n : seen) {
            const std::size_t expected = (std::string(name) == "51" && n == 1041) ? 2 : 1;
            EXPECT_EQ(seen.count(n), expected) << name << "-" << n;
        }
    }
}

TEST(errors_ErrorTables, TextsCarryRealLineBreaksAndNoStrayBackslashes)
{
    std::size_t withLineBreak = 0;
    for (const auto& table : {TestSuiteErrorTable(), ScannerErrorTable(), LibraryErrorTable()}) {
        for (const QlnErrorEntry& e : table) {
            ASSERT_NE(e.text, nullptr);
            ASSERT_NE(e.troubleshooting, nullptr);
            // A backslash in a text would mean that an escape such as \n was stored as two
            // characters instead of a line break.
            EXPECT_EQ(std::string(e.text).find('\\'), std::string::npos) << e.number;
            // The categories run from 0 to 3, shown as U, S, R and W in the error list.
            EXPECT_LE(e.category, 3) << e.number;
            if (std::string(e.text).find('\n') != std::string::npos) ++withLineBreak;
        }
    }
    // Guards the opposite mistake, in which the line breaks were lost from the texts altogether.
    EXPECT_GT(withLineBreak, 10u);
}

// Counts the tokens of a sequence independently and compares them with the steps produced.
// "User;Electro;MDx;SUx" has four tokens, one of them unknown, and must give three steps. A
// misspelt token would yield no step and fail the check.
TEST(errors_ErrorTables, EveryTroubleshootingTokenIsAPartOrOneOfTheTwoUnknownOnes)
{
    for (const QlnErrorEntry& e : ScannerErrorTable()) {
        std::string_view seq = e.troubleshooting;
        std::size_t tokens = 0, unknown = 0;
        while (!seq.empty()) {
            const auto end = seq.find(';');
            const std::string_view token = seq.substr(0, end);
            // When no semicolon is left, the token was the last one and the rest becomes empty,
            // which ends the loop. An empty token between two semicolons is still counted, so it
            // would fail the comparison because it gives no step.
            seq = end == std::string_view::npos ? std::string_view{} : seq.substr(end + 1);
            ++tokens;
            if (token == "Electro" || token == "Motor") ++unknown;
        }
        EXPECT_EQ(TroubleshootingSteps(e.troubleshooting).size(), tokens - unknown) << e.number;
    }
}

// An input and the code it must give, where 0 stands for no conversion. The number is signed, so a
// full code with its top bit set arrives here as a negative value.
struct NumberCode {
    int number;
    QlnResult code;
};

// A known number is joined with module 55 and the category of its row: 851 has category 2, so
// 0x80000000 + (2 << 25) + (55 << 16) + 0x353 = 0x84370353. A warning such as 105 has category 3
// and a clear top bit, which gives 0x06370069. The input is not cut to 16 bits, so 120 + 65536
// finds nothing. A value whose module bits already say 55 is returned unchanged, and that must be
// decided before negative values are refused.
TEST(errors_ErrorTables, ToQlnResult)
{
    const NumberCode cases[] = {
        {849, 0x80370351}, {851, 0x84370353}, {105, 0x06370069}, {120, 0x80370078}, {803, 0x84370323},
        {847, 0x8437034F}, {850, 0x80370352}, {852, 0x84370354}, {860, 0x8437035C}, {922, 0x8437039A},
        {1030, 0x84370406}, {1252, 0x843704E4}, {1253, 0x843704E5}, {861, 0x82370000 | 861},
        {701, 0x80370000 | 701},  // stands after 1277
        {9999, 0}, {0, 0}, {-1, 0}, {120 + 65536, 0}, {120 - 65536, 0},
        // codes of the test suite itself pass through, whatever they hold
        {static_cast<int>(0x80370078u), 0x80370078u}, {0x06370069, 0x06370069u},
        {static_cast<int>(0x84370448u), 0x84370448u}, {0x00370000, 0x00370000u},
        {static_cast<int>(0xFE37FFFFu), 0xFE37FFFFu},
        // the numbers the calibrations use
        {107, 0x8237006B}, {980, 0x843703D4}, {1096, 0x84370448}, {1097, 0x84370449},
        {1098, 0x8437044A}, {1150, 0x8437047E},
        // nothing to convert
        {2, 0}, {static_cast<int>(0x84330005u), 0}, {0x06330007, 0}, {static_cast<int>(0x80640001u), 0},
        // negative values never equal an unsigned 16-bit number: -8186 is not 57350
        {-8186, 0}, {-8185, 0}, {-120, 0}, {-32768, 0}, {INT32_MIN, 0}, {static_cast<int>(0xFFFF0078u), 0},
        {57350, 0x8437E006}, {57352, 0x8437E008},
    };
    for (const NumberCode& c : cases) EXPECT_EQ(ToQlnResult(c.number), c.code) << c.number;
}

// The first record in table order decides the category and with it the code, even if a number
// should occur again further down.
TEST(errors_ErrorTables, ToQlnResultTakesTheFirstRecordOfANumber)
{
    for (const int number : {1100, 1101}) {
        const QlnErrorEntry* first = nullptr;
        for (const QlnErrorEntry& e : TestSuiteErrorTable()) {
            // The cast compares the stored number as an unsigned 16-bit value, which is how it
            // appears in a code.
            if (static_cast<uint16_t>(e.number) == number) {
                first = &e;
                break;
            }
        }
        ASSERT_NE(first, nullptr) << number;
        EXPECT_EQ(ToQlnResult(number), qln::errors::EntryCode(qln::errors::kModuleTestSoftware, *first)) << number;
    }
}

// Converting twice must be harmless: 120 becomes 0x80370078, and that value comes back as it is.
// Callers may therefore pass a number or a finished code.
TEST(errors_ErrorTables, ToQlnResultOfItsOwnResultIsTheSame)
{
    for (const QlnErrorEntry& e : TestSuiteErrorTable()) {
        // The cast keeps the argument in the range 0 to 65535, since a negative number would be
        // answered with 0.
        const QlnResult code = ToQlnResult(static_cast<uint16_t>(e.number));
        ASSERT_NE(code, 0u) << e.number;
        EXPECT_EQ(ToQlnResult(static_cast<int>(code)), code) << e.number;
    }
}

// Number 701 is found although it stands after larger numbers, and a number without a row gives a
// null pointer rather than an empty text.
TEST(errors_ErrorTables, TestSuiteErrorText)
{
    EXPECT_STREQ(TestSuiteErrorText(120), "User cancelled.");
    EXPECT_STREQ(TestSuiteErrorText(803), "FidelloWorker: Unable to get temp path.");
    EXPECT_STREQ(TestSuiteErrorText(922), "TaskBase: Unable to load scan. Please check that path and filename(s) are correct.");
    EXPECT_STREQ(TestSuiteErrorText(701), "No supported scanner was found. Please verify that your scanner is properly connected, and then retry the operation.");
    EXPECT_EQ(TestSuiteErrorText(9999), nullptr);
}

// A conversion row maps a device code to a row number. Return codes lead into the library table,
// sense codes and diagnostics into the scanner table. If a number had no row there, the converted
// code would have no text to show.
TEST(errors_ErrorTables, EveryConversionRowNamesARowOfItsErrorTable)
{
    for (const QlnCodeItem& item : ReturnCodeItems()) {
        // This return code is the one exception: its number must have no row in the library table.
        if (item.code == 0xE009) {
            EXPECT_EQ(FindErrorEntry(LibraryErrorTable(), item.number), nullptr);
            continue;
        }
        EXPECT_NE(FindErrorEntry(LibraryErrorTable(), item.number), nullptr) << item.code;
    }
    for (const auto& items : {SenseCodeItems(), DiagnosticsItems()}) {
        for (const QlnCodeItem& item : items)
            EXPECT_NE(FindErrorEntry(ScannerErrorTable(), item.number), nullptr) << item.code << "->" << item.number;
    }
}

TEST(errors_ErrorTables, ReturnCodeRowsCarryTheirTexts)
{
    // Every return-code row except the one without a number names a row with a text.
    for (const QlnCodeItem& item : ReturnCodeItems()) {
        const QlnErrorEntry* e = FindErrorEntry(LibraryErrorTable(), item.number);
        // The row without an entry is passed over here, because its absence is checked by the test
        // before.
        if (e) {
            EXPECT_STRNE(e->text, "") << item.code;
        }
    }
}

}  // namespace
