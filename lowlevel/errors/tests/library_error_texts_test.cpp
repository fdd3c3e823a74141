/*
 * Checks the path from a raw scanner, sense or diagnostics code to a 32-bit result code, and from
 * there to the text a client reads. A conversion picks a module (51 for the library, 100 for the
 * scanner), a number and a category, and the lookup then finds the text by that result. The
 * outcome also depends on process-wide state: the last system error, the string loader, the table
 * scanner query and the handle table. Tests set that state first and then ask for texts, and a
 * changed loader takes effect once the texts are reset. The later tests cover the walk over the
 * texts, the sort weights and the printed block.
 */
#include "errors/library_error_texts.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "core/handle_table.h"
#include "errors/ErrorTables.h"
#include "errors/TextConvert.h"

using namespace qln::lowlevel;
using namespace qln::errors;

namespace {

// Leaves the process-wide text state as a fresh library has it.
class LibErrorsTexts : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // Runs before and after a test body, so a loader or handle set by one test cannot change the
    // texts seen by the next, even when an assertion ends the body early.
    static void Clean()
    {
        SetLastSystemError(0);
        SetMessageStringLoader(nullptr);
        SetTableScannerQuery(nullptr);
        ScannerHandleTable().Clear();
        ResetErrorTexts();
    }
};

std::string TextOf(int scanner, QlnResult code, bool preferTranslated = true)
{
    std::u16string text;
    if (!QlnResultToText(scanner, code, text, preferTranslated)) return "<none>";
    return Utf16ToUtf8(text);
}

// One expected conversion: the raw code, the number and category it must get in module 51, and its
// English text. Numbers may repeat: -112 and 8 both lead to 0x0D, so a raw code cannot be
// recovered from its result.
struct ReturnCodeRow {
    int code;
    uint16_t number;
    int category;
    const char* text;
};

// The library's return codes, as clients see them converted.
const ReturnCodeRow kReturnCodes[] = {
    {11264, 0x01, 0, "Incorrect scanner status. Please check the paper path and reload the media."},
    {11266, 0x61, 0, "Incorrect scanner status. Please reboot the scanner."},
    {2, 0x02, 2, "Check Sense Info"},
    {-100, 0x0A, 2, "Parameter error in QLN_SCAN call"},
    {-110, 0x0B, 2, "QLN_SCAN could not find a SCSI interface board"},
    {-111, 0x0C, 0, "The driver for the scanner can not be found. Please reinstall the software to correct the issue."},
    {-112, 0x0D, 2, "A SCSI protocol error was detected"},
    {-113, 0x0E, 2, "An operating system error was detected"},
    {-114, 0x0F, 2, "The IO command has not yet completed"},
    {-115, 0x10, 2, "An internal QLN_xxx driver error occured"},
    {-116, 0x11, 2, "The driver specified was to old"},
    {-117, 0x12, 0,
     "No supported scanner was found. Please verify that your scanner is properly connected, and then retry the "
     "operation."},
    {-118, 0x13, 0, "The driver for the scanner can not be found. Please reinstall the software to correct the issue."},
    {-119, 0x14, 2, "It was not possible to close the library, because a scanner is not closed"},
    {-120, 0x22, 0, "Timeout on Ethernet connection to scanner. Reducing the scanner speed may solve the problem."},
    {-150, 0x15, 2, "The calling program tried to open an already open scanner"},
    {-151, 0x16, 2, "The calling program tried to do I/O on a closed scanner"},
    {-152, 0x17, 2, "The calling program tried to close an already closed scanner"},
    {-153, 0x18, 2, "The calling program tried to open an unknown handle"},
    {-1003, 0x19, 2, "The STI thread failed to return within 30 secs"},
    {-1004, 0x1A, 0, "Internal command error in driver. Please restart application or system."},
    {-1001, 0x1B, 0, "Windows has lost contact to the scanner. Please reboot your system."},
    {-1002, 0x1C, 0, "Windows has lost contact to the scanner. Please reboot your system."},
    {-1005, 0x1D, 0, "The connection to the scanner has been lost. Please restart the application."},
    {1167, 0x1E, 0,
     "Unable to find scanner. Please check cabling between scanner and PC and restart the application. Alternatively "
     "restart your system."},
    {34, 0x1F, 0,
     "The scanner is currently reserved by another application or user. Please wait for the reservation to expire."},
    {995, 0x20, 0, "The operation was aborted due to an internal Windows Error. Please restart the application."},
    {8, 0x0D, 2, "A SCSI protocol error was detected"},
};

TEST_F(LibErrorsTexts, EveryReturnCodeConvertsToItsModule51CodeAndText)
{
    for (const ReturnCodeRow& row : kReturnCodes) {
        SCOPED_TRACE(row.code);
        const QlnResult code = ErrorReturnCode2QlnResult(row.code);
        EXPECT_EQ(code, MakeQlnResult(51, row.number, row.category));
        // The top bit marks a failure, as in an HRESULT. It is set even for category 0: number 1
        // of module 51 gives 0x80330001.
        EXPECT_NE(code & 0x80000000u, 0u);
        EXPECT_EQ(TextOf(-1, code), row.text);
    }
    // 0 is the answer both for success and for a code without a conversion, so a caller cannot
    // tell these apart from the result alone.
    EXPECT_EQ(ErrorReturnCode2QlnResult(0), 0u);
    EXPECT_EQ(ErrorReturnCode2QlnResult(57353), 0u);  // its number has no row
    EXPECT_EQ(ErrorReturnCode2QlnResult(12345), 0u);
}

struct ConversionCase {
    const char* name;
    // The conversions share one signature, so a function pointer lets one table drive both of
    // them.
    QlnResult (*convert)(int);
    int input;
    QlnResult expected;
};

TEST_F(LibErrorsTexts, SenseAndDiagnosticsConversions)
{
    // A sense code does not always lead to module 100: 0x2C00, 0x2C02 and 2 are also return codes
    // and get the module 51 result. Diagnostics input may be a key (35 becomes 40035) or already a
    // number of the table (5014). The last row would turn into 5014 if the input were cut to 16
    // bits before the range check, so it must give 0.
    const ConversionCase cases[] = {
        {"no media", &AscAscq2QlnResult, 0x3A00, MakeQlnResult(100, 1001, 0)},
        {"paper path is a return code", &AscAscq2QlnResult, 0x2C00, MakeQlnResult(51, 1, 0)},
        {"reboot is a return code", &AscAscq2QlnResult, 0x2C02, MakeQlnResult(51, 0x61, 0)},
        {"check condition", &AscAscq2QlnResult, 2, MakeQlnResult(51, 2, 2)},
        {"unknown sense", &AscAscq2QlnResult, 0x1234, 0},
        {"sense 0", &AscAscq2QlnResult, 0, 0},
        {"powering up", &AscAscq2QlnResult, 0x2900, MakeQlnResult(100, 2000, 0)},
        {"diagnostics key", &DiagnosticsErrorCode2QlnResult, 35, MakeQlnResult(100, 40035, 1)},
        {"number of the table", &DiagnosticsErrorCode2QlnResult, 5014, MakeQlnResult(100, 5014, 0)},
        {"number 1001", &DiagnosticsErrorCode2QlnResult, 1001, MakeQlnResult(100, 1001, 0)},
        {"unknown diagnostics", &DiagnosticsErrorCode2QlnResult, 999, 0},
        {"beyond 16 bits", &DiagnosticsErrorCode2QlnResult, 5014 + 0x10000, 0},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.convert(c.input), c.expected);
    }
    // 40000 + 35 is 40035, or 0x9C63. That is above 0x7FFF, so the number field has to be handled
    // as unsigned, or sign extension would spill into the module bits.
    EXPECT_EQ(DiagnosticsErrorCode2QlnResult(35) & 0xFFFFu, 0x9C63u);
    // Runs map one to one: 150-164 -> 119-133, 294-301 -> 40300-40307.
    EXPECT_EQ(ErrorKeyOf(DiagnosticsErrorCode2QlnResult(151)), ErrorKeyOf(MakeQlnResult(100, 120, 0)));
    // 301 is 7 past the start of its run, and 40300 + 7 = 40307. The check above works the same
    // way: 151 is 1 past 150, which gives 120.
    EXPECT_EQ(ErrorKeyOf(DiagnosticsErrorCode2QlnResult(301)), ErrorKeyOf(MakeQlnResult(100, 40307, 0)));
}

TEST_F(LibErrorsTexts, ItemTablesComeBeforeTheLastSystemError)
{
    // The stored system error equals the code asked for, yet the table row for 1167 wins.
    SetLastSystemError(1167);
    EXPECT_EQ(ErrorReturnCode2QlnResult(1167), MakeQlnResult(51, 0x1E, 0));

    // 31 is 0x1F, the low word of the stored code, and has no table row, so the stored code itself
    // comes back. 32 does not match that low word and gives 0.
    SetLastSystemError(0x8007001Fu);
    EXPECT_EQ(ErrorReturnCode2QlnResult(31), 0x8007001Fu);
    EXPECT_EQ(ErrorReturnCode2QlnResult(32), 0u);
    EXPECT_EQ(TextOf(-1, 0x8007001Fu), "A device attached to the system is not functioning.");

    // Both the conversion and the text of such a code last only as long as the system error is
    // stored. Once it is cleared, the same result code has no text.
    SetLastSystemError(0);
    EXPECT_EQ(ErrorReturnCode2QlnResult(31), 0u);
    EXPECT_EQ(TextOf(-1, 0x8007001Fu), "<none>");
}

bool AlwaysTable(int) { return true; }
// Records the number the query was called with, since a plain function has no captures to keep it
// in. It shows that the lookup passes the local number and not the handle.
int g_askedFor = -1;
bool OnlyScanner3(int local)
{
    g_askedFor = local;
    return local == 3;
}

TEST_F(LibErrorsTexts, TableScannerGetsTheRebootTextForThePaperPathCode)
{
    const QlnResult paperPath = AscAscq2QlnResult(0x2C00);
    // Handle 105 stands for local scanner 3 and handle 106 for local scanner 4. The query accepts
    // only 3, so the same result code gets different texts for the two handles. Passing the local
    // number 3 directly works as well.
    ScannerHandleTable().AddEntry(105, 3);
    ScannerHandleTable().AddEntry(106, 4);
    SetTableScannerQuery(&OnlyScanner3);

    EXPECT_EQ(TextOf(105, paperPath), "Incorrect scanner status. Please reboot the scanner.");
    EXPECT_EQ(g_askedFor, 3);
    EXPECT_EQ(TextOf(3, paperPath), "Incorrect scanner status. Please reboot the scanner.");
    EXPECT_EQ(TextOf(106, paperPath), "Incorrect scanner status. Please check the paper path and reload the media.");
    EXPECT_EQ(TextOf(-1, paperPath), "Incorrect scanner status. Please check the paper path and reload the media.");
    // Other codes keep their text on a table scanner; an unknown handle gets none.
    EXPECT_EQ(TextOf(105, AscAscq2QlnResult(0x3A00)), "Please insert media in the scanner.");
    EXPECT_EQ(TextOf(150, paperPath), "<none>");
    EXPECT_EQ(TextOf(-5, paperPath), "<none>");

    SetTableScannerQuery(&AlwaysTable);
    // Category bits play no part: a copy with other category bits matches too.
    EXPECT_EQ(TextOf(105, paperPath & 0x01FFFFFFu), "Incorrect scanner status. Please reboot the scanner.");
}

TEST_F(LibErrorsTexts, TranslationsOnlyForUserCodesAndOnlyWhenPreferred)
{
    // Puts the requested id into the text, so an expected "Ü-1808" proves which resource string a
    // code is tied to. The umlaut also takes each text through the conversion from UTF-16 to
    // UTF-8.
    SetMessageStringLoader([](int id, std::u16string& text) {
        if (id == 1883) return false;  // the resource lacks it
        text = u"Ü-" + Utf8ToUtf16(std::to_string(id));
        return true;
    });
    // Drops texts loaded earlier, because a new loader alone does not replace them. The init call
    // then fills the table through the new loader.
    ResetErrorTexts();
    InitErrorTexts();

    EXPECT_EQ(TextOf(-1, ErrorReturnCode2QlnResult(0x2C00)), "Ü-1808");
    EXPECT_EQ(TextOf(-1, ErrorReturnCode2QlnResult(0x2C00), false),
              "Incorrect scanner status. Please check the paper path and reload the media.");
    EXPECT_EQ(TextOf(-1, ErrorReturnCode2QlnResult(-111)), "Ü-2011");
    EXPECT_EQ(TextOf(-1, MakeQlnResult(51, 1094, 0)), "Ü-3255");
    EXPECT_EQ(TextOf(-1, MakeQlnResult(51, 1088, 0)), "Ü-3250");
    EXPECT_EQ(TextOf(-1, AscAscq2QlnResult(0x3A00)), "Ü-1809");
    EXPECT_EQ(TextOf(-1, AscAscq2QlnResult(0x9103)), "Ü-1821");
    EXPECT_EQ(TextOf(-1, DiagnosticsErrorCode2QlnResult(147)), "Ü-3147");
    // Missing string: English stays.
    EXPECT_EQ(TextOf(-1, ErrorReturnCode2QlnResult(34)), kReturnCodes[25].text);
    // Diagnostics 219 is support correctable: English stays.
    EXPECT_EQ(TextOf(-1, DiagnosticsErrorCode2QlnResult(219)), "Fan error.");

    EXPECT_GT(internal::TranslatedTextCount(), 10u);

    // The next open after a close reads the resource again.
    SetMessageStringLoader(nullptr);
    // The loader is removed first, so the lookup below finds nothing to load. The count of 0 after
    // that lookup shows that no old translation was kept.
    ResetErrorTexts();
    EXPECT_EQ(TextOf(-1, ErrorReturnCode2QlnResult(0x2C00)),
              "Incorrect scanner status. Please check the paper path and reload the media.");
    EXPECT_EQ(internal::TranslatedTextCount(), 0u);
}

TEST_F(LibErrorsTexts, WalkVisitsEveryEnglishTextOnceInCodeOrder)
{
    // Built from the two tables directly, as a set, so a key found twice counts once. Comparing
    // the number of steps with its size later proves that the walk repeats nothing.
    std::set<uint32_t> expectedKeys;
    for (const QlnErrorEntry& e : LibraryErrorTable()) expectedKeys.insert(ErrorKeyOf(EntryCode(51, e)));
    for (const QlnErrorEntry& e : ScannerErrorTable()) expectedKeys.insert(ErrorKeyOf(EntryCode(100, e)));

    std::u16string text;
    std::set<uint32_t> seen;
    uint32_t previous = 0;
    std::size_t steps = 0;
    for (QlnResult code = GetNextErrorText(text, true, true); code != 0; code = GetNextErrorText(text, false, true)) {
        // Strictly greater, so a repeated key fails too. As a fatal assertion it also ends the
        // loop if the walk should start over instead of finishing.
        ASSERT_GT(ErrorKeyOf(code), previous);
        previous = ErrorKeyOf(code);
        seen.insert(ErrorKeyOf(code));
        ++steps;
    }
    EXPECT_EQ(seen, expectedKeys);
    EXPECT_EQ(steps, expectedKeys.size());
    // The walk stays at its end: another call without restart gives 0 again and does not wrap
    // round to the first text.
    EXPECT_EQ(GetNextErrorText(text, false, true), 0u);
    // Restart goes back to the first, module 51.
    EXPECT_EQ(ModuleOf(GetNextErrorText(text, true, true)), 51);
}

TEST_F(LibErrorsTexts, SortWeights)
{
    // Known library codes weigh 2000 and so rank above scanner codes, which lie between 100 and
    // 1000. A number without a row, or a module other than these two, weighs 0.
    EXPECT_EQ(GetErrorSortWeight(MakeQlnResult(51, 1, 0)), 2000);
    EXPECT_EQ(GetErrorSortWeight(MakeQlnResult(51, 1094, 0)), 2000);
    EXPECT_EQ(GetErrorSortWeight(MakeQlnResult(51, 999, 0)), 0);
    const int scannerWeight = GetErrorSortWeight(MakeQlnResult(100, 40035, 1));
    EXPECT_GE(scannerWeight, 100);
    EXPECT_LE(scannerWeight, 1000);
    EXPECT_EQ(GetErrorSortWeight(MakeQlnResult(100, 999, 0)), 0);
    EXPECT_EQ(GetErrorSortWeight(MakeQlnResult(55, 1, 0)), 0);
}

TEST_F(LibErrorsTexts, TextBlockNamesThePartsToCheck)
{
    std::ostringstream out;
    // The message is the one passed in, while the troubleshooting list comes from the code.
    // Follow-up lines are indented by 14 blanks, the width of "Module name : ", so they line up
    // under the message.
    WriteErrorTextBlock(DiagnosticsErrorCode2QlnResult(35), u"CBx, Camera A not found", out);
    EXPECT_EQ(out.str(),
              "Error       : 100-40035\n"
              "Module name : Scanner\n"
              "Category    : Support Correctable\n"
              "Message     : CBx, Camera A not found\n"
              "              Troubleshooting sequence:\n"
              "              1. Camera board (CBx).\n"
              "              2. Main controller board (SUx).\n"
              "              3. Related cabling.\n");
}

TEST_F(LibErrorsTexts, UnknownModulesAndZeroHaveNoText)
{
    EXPECT_EQ(TextOf(-1, 0), "<none>");
    EXPECT_EQ(TextOf(-1, MakeQlnResult(77, 1, 0)), "<none>");
    EXPECT_EQ(TextOf(-1, MakeQlnResult(55, 1, 0)), "<none>");  // the suite's own texts are not the library's
    // Module 51 is known here but has no number 999. The lookup must fail and not fall back to
    // some general text.
    EXPECT_EQ(TextOf(-1, MakeQlnResult(51, 999, 2)), "<none>");
}

}  // namespace
