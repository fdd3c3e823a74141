/*
 * Checks how error codes become text, both as a description block for one code and as a list of
 * known errors grouped by module. The block tests pass a code and a UTF-16 message to the writer
 * and compare what it puts into a string stream. The list tests fill a CQlnWinErrors store, write
 * it out and examine the lines. Smaller tests pin the look-ups behind both outputs: module names,
 * category names and troubleshooting steps. The last test writes the full report to a real file in
 * a temporary folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "errors/ErrorDescription.h"
#include "errors/ResultCodeConversion.h"
#include "qln_test_root.h"

using namespace qln::errors;

namespace {

// The writer's return value is checked here, so a case only has to compare text. The check is not
// fatal: whatever was written is still returned and compared.
std::string Describe(QlnResult code, std::u16string_view message)
{
    std::ostringstream out;
    EXPECT_TRUE(WriteErrorDescription(code, message, out));
    return out.str();
}

struct DescriptionCase {
    QlnResult code;
    std::u16string_view message;
    const char* expected;
};

// A code packs its parts into 32 bits: the number in bits 0 to 15, the module in bits 16 to 24 and
// the category in bits 25 and 26. For example, 0x84370353 holds number 0x353 = 851, module 0x37 =
// 55 and category 2, which reads as 55-851, R&D Correctable.
TEST(errors_WriteErrorDescription, Blocks)
{
    // Windows codes such as 7-2 get no Category line, while unknown modules such as 77 and 50 do.
    // The troubleshooting lines are indented by 14 spaces, the width of "Message     : ", so they
    // stand under the message text. A line break inside the message itself is passed through
    // without that indent.
    const DescriptionCase cases[] = {
        {0x84370353, u"X",
         "Error       : 55-851\n"
         "Module name : Test Software (QlnTest)\n"
         "Category    : R&D Correctable\n"
         "Message     : X\n"},
        {0x80070002, u"The system cannot find the file specified.",
         "Error       : 7-2\n"
         "Module name : Windows Operating System\n"
         "Message     : The system cannot find the file specified.\n"},
        {0x824D0001, u"",
         "Error       : 77-1\n"
         "Module name : Unknown module\n"
         "Category    : Support Correctable\n"
         "Message     : \n"},
        {0x06320005, u"w",
         "Error       : 50-5\n"
         "Module name : Unknown module\n"
         "Category    : Warnings\n"
         "Message     : w\n"},
        {0, u"",
         "Error       : 0-0\n"
         "Module name : Windows Operating System\n"
         "Message     : \n"},
        {0x82649C63, u"CBx, Camera A not found",
         "Error       : 100-40035\n"
         "Module name : Scanner\n"
         "Category    : Support Correctable\n"
         "Message     : CBx, Camera A not found\n"
         "              Troubleshooting sequence:\n"
         "              1. Camera board (CBx).\n"
         "              2. Main controller board (SUx).\n"
         "              3. Related cabling.\n"},
        // The sequence is the table's, whatever category bits the code carries.
        {0x00649C63, u"m",
         "Error       : 100-40035\n"
         "Module name : Scanner\n"
         "Category    : User Correctable\n"
         "Message     : m\n"
         "              Troubleshooting sequence:\n"
         "              1. Camera board (CBx).\n"
         "              2. Main controller board (SUx).\n"
         "              3. Related cabling.\n"},
        {0x82640000 | 3055, u"Flash error: Vpp low",  // empty sequence
         "Error       : 100-3055\n"
         "Module name : Scanner\n"
         "Category    : Support Correctable\n"
         "Message     : Flash error: Vpp low\n"},
        {0x80640000 | 9, u"no such row",
         "Error       : 100-9\n"
         "Module name : Scanner\n"
         "Category    : User Correctable\n"
         "Message     : no such row\n"},
        {0x84330010, u"Zeile 1\nZeile \u00FC",
         "Error       : 51-16\n"
         "Module name : Scanner API (QlnLowLevel)\n"
         "Category    : R&D Correctable\n"
         "Message     : Zeile 1\nZeile \xC3\xBC\n"},
    };
    // A mismatch prints the code in hex, as the cases above are written, and the remaining cases
    // still run.
    for (const DescriptionCase& c : cases) EXPECT_EQ(Describe(c.code, c.message), c.expected) << std::hex << c.code;
}

// The overload with a further text must give byte for byte what the short form gives.
TEST(errors_WriteErrorDescription, SecondFormIgnoresItsExtraText)
{
    std::ostringstream a, b;
    WriteErrorDescription(0x80370078, u"User cancelled.", a);
    EXPECT_TRUE(WriteErrorDescription(0x80370078, u"User cancelled.", u"ignored", b));
    EXPECT_EQ(a.str(), b.str());
}

TEST(errors_WriteErrorDescription, MultiTokenSequenceWithUnknownParts)
{
    // "Electro" names no part and takes no step number.
    std::ostringstream out;
    const QlnErrorEntry* e = nullptr;
    // The row is searched by its sequence and not by a number, so the test holds as long as some
    // scanner row carries exactly these four tokens.
    for (const QlnErrorEntry& row : ScannerErrorTable()) {
        if (std::string_view(row.troubleshooting) == "User;Electro;MDx;SUx") {
            e = &row;
            break;
        }
    }
    // Stops the test when no such row exists, because the pointer is dereferenced next.
    ASSERT_NE(e, nullptr);
    WriteErrorDescription(EntryCode(100, *e), u"m", out);
    // Numbers are given to recognised parts, not to tokens. The second of the four tokens drops
    // out, so MDx, the third token, becomes step 2.
    EXPECT_NE(out.str().find("              Troubleshooting sequence:\n"
                             "              1. User interaction.\n"
                             "              2. ATAC controller board (MDx).\n"
                             "              3. Main controller board (SUx).\n"),
              std::string::npos);
}

// A semicolon-separated sequence and the steps it must yield, in token order.
struct StepsCase {
    const char* sequence;
    std::vector<std::string> steps;
};

// A token names a part when it begins with the part's abbreviation, whatever the case of its
// letters. "CISxyz" begins with both "CIS" and "CISx" and must give the module, so the longer
// abbreviation has to win. "SU" is shorter than "SUx" and gives no step.
TEST(errors_Troubleshooting, Steps)
{
    const StepsCase cases[] = {
        {"SUx;Electro;Cable", {"Main controller board (SUx).", "Related cabling."}},
        {"CBx;SUx;Cable", {"Camera board (CBx).", "Main controller board (SUx).", "Related cabling."}},
        {"cisx;CIS;ms;Motor", {"CIS Module (CISx).", "CIS Unit (CIS).", "Motor system (MS)."}},
        {"CISxyz;Firmwares", {"CIS Module (CISx).", "Firmware."}},  // a token's beginning counts
        {"Cab;;SU;", {}},                                           // shorter than the abbreviation
        {"QlnLowLevel", {"QlnLowLevel driver"}},
        {"", {}},
    };
    for (const StepsCase& c : cases) EXPECT_EQ(TroubleshootingSteps(c.sequence), c.steps) << c.sequence;
    // Pins the size of the parts table, so adding or removing a part means changing this number.
    EXPECT_EQ(TroubleshootingParts().size(), 20u);
}

// Numbers 0 and 49 count as Windows, while 50 and the gaps at 74 and 77 are unknown modules. The
// value 511 is the largest that fits the nine module bits.
TEST(errors_ModuleNames, Table)
{
    const std::pair<int, const char*> names[] = {
        {100, "Scanner"}, {51, "Scanner API (QlnLowLevel)"}, {52, "Image Format Library (ifl)"},
        {53, "Copy Engine (Qln_CE)"}, {54, "Closed Loop Calibration (clc)"}, {55, "Test Software (QlnTest)"},
        {56, "Ambrel Container (Qb)"}, {57, "Spanlar (Spanlar)"}, {58, "Scanner Validation (SV)"},
        {59, "COM Scanner API"}, {60, "Ditrel Client"}, {61, "Task Engine"}, {62, "Filters"},
        {63, "Filter manager"}, {64, "Highlevel Business logic"}, {65, "Imbrio container"},
        {66, "Ostrel container"}, {67, "Imbrio setup panel"}, {68, "Twain output"}, {69, "Cdf Reader/Writer"},
        {70, "Cavrel"}, {71, "ImageLibrary"}, {72, "FilterLibrary"}, {73, "ImageComponent"}, {75, "Printer"},
        {76, "MemoryLibrary"}, {0, "Windows Operating System"}, {49, "Windows Operating System"},
        {50, "Unknown module"}, {74, "Unknown module"}, {77, "Unknown module"}, {511, "Unknown module"},
    };
    for (const auto& [module, name] : names) EXPECT_STREQ(GetModuleName(module), name) << module;
    // This form takes a whole code and has to strip the category and the top bit first: the high
    // word 0x8437 leaves 0x37 = 55.
    EXPECT_STREQ(GetModuleNameOfCode(0x84370353), "Test Software (QlnTest)");
    EXPECT_STREQ(GetModuleNameOfCode(0x80070002), "Windows Operating System");
    EXPECT_STREQ(GetCategoryText(2), "R&D Correctable");
    EXPECT_STREQ(GetCategoryTag(3), "(W)");
}

// The columns have fixed widths: the module is right-aligned in four places and the number
// left-aligned in five, followed by a space and the category tag. That makes "  55-120   (U)" line
// up with " 100-40035 (S)".
TEST(errors_ErrorList, LineOfOneEntry)
{
    CQlnWinErrors store;
    store.AddErrorEntry(55, QlnErrorEntry{120, 0, "", "User cancelled."});
    std::ostringstream out;
    EXPECT_TRUE(WriteErrorList(store, out, false));
    EXPECT_EQ(out.str(), "Test Software (QlnTest)\n  55-120   (U) User cancelled.\n");
}

// The tables are registered in the order 55, 100, 51, yet the headings must come out as 51, 55,
// 100. The grouping therefore follows the module number, not the order of registration.
TEST(errors_ErrorList, EveryKnownErrorGroupedByModule)
{
    CQlnWinErrors store;
    RegisterErrorTable(store, TestSuiteErrorTable(), 55);
    RegisterErrorTable(store, ScannerErrorTable(), 100);
    RegisterErrorTable(store, LibraryErrorTable(), 51);
    // The translation is attached by full code. 0x80370078 is 55-120, so that entry must show this
    // text in place of the one from the table.
    store.SetTranslatedText(0x80370078, u"Abgebrochen.");
    std::ostringstream out;
    ASSERT_TRUE(WriteErrorList(store, out, true));

    std::istringstream lines(out.str());
    std::vector<std::string> headings;
    std::size_t entries = 0, steps = 0;
    std::string line;
    // Lines are told apart by shape: module-number with a tag is an entry, 15 leading spaces mark
    // a troubleshooting line, and the rest count as headings. A raw line break left in a text
    // would put its remainder among the headings.
    const std::regex entry(R"( +(\d+)-(\d+) +\((U|S|R|W)\) .*)");
    while (std::getline(lines, line)) {
        if (std::regex_match(line, entry)) {
            ++entries;
        } else if (line.rfind("               ", 0) == 0) {
            ++steps;
        } else {
            headings.push_back(line);
        }
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"Scanner API (QlnLowLevel)", "Test Software (QlnTest)", "Scanner"}));
    // The library table has 193 rows, but the store keeps a single entry for the doubled number,
    // which leaves 192.
    EXPECT_EQ(entries, 192u + 563u + 463u);  // 1041 stands twice in module 51
    // The count includes the "Troubleshooting sequence:" lines as well as the numbered steps.
    EXPECT_GT(steps, 463u);

    const std::string text = out.str();
    EXPECT_NE(text.find("\n  55-120   (U) Abgebrochen.\n"), std::string::npos);
    // The table text has a line break after "found.", which the list turns into a space to keep
    // the entry on one line.
    EXPECT_NE(text.find("\n  55-101   (U) No scanner found. Check that the scanner is properly connected and turned on.\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n 100-40035 (S) CBx, Camera A not found\n"
                        "               Troubleshooting sequence:\n"
                        "               1. Camera board (CBx).\n"
                        "               2. Main controller board (SUx).\n"
                        "               3. Related cabling.\n"),
              std::string::npos);
    // An entry with an empty sequence is followed directly by the next entry, with no
    // troubleshooting title between them.
    EXPECT_NE(text.find("\n 100-3055  (S) Flash error: Vpp low\n 100-3056 "), std::string::npos);
    EXPECT_NE(text.find("\n  51-1     (U) Incorrect scanner status."), std::string::npos);
}

// The date comes from the clock, so only its shape is matched. The legend follows the category
// values 0 to 3 in order.
TEST(errors_ErrorList, HeaderAndLegend)
{
    std::ostringstream out;
    ASSERT_TRUE(WriteErrorListHeader(out, u"Spanlar", u"3.2.1", u"Build 7"));
    const std::regex header(
        "Error List\n"
        "Spanlar 3\\.2\\.1, Build 7\\.\n"
        "(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\\d "
        "\\d\\d:\\d\\d:\\d\\d \\d{4}\n\n"
        "Legend\n"
        "\\(U\\) = User Correctable\n"
        "\\(S\\) = Support Correctable\n"
        "\\(R\\) = R&D Correctable\n"
        "\\(W\\) = Warnings\n"
        "\n");
    EXPECT_TRUE(std::regex_match(out.str(), header)) << out.str();
}

// The report must replace an existing file completely, and a failed report must leave nothing
// behind.
TEST(errors_ErrorList, ReportFileIsReplacedWhole)
{
    plat::testing::TempRoot root;
    const std::filesystem::path path = root.sub("ErrorList.txt");
    { std::ofstream(path) << "an old and much longer report that must disappear completely\n"; }
    CQlnWinErrors store;
    store.AddErrorEntry(55, QlnErrorEntry{120, 0, "", "User cancelled."});
    ASSERT_TRUE(WriteErrorListReport(path, store, u"Spanlar", u"1.0", u"1", false));

    std::ifstream in(path);
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searching backwards from position 0 can match only at the start, so this tests how the
    // report begins.
    EXPECT_EQ(report.rfind("Error List\nSpanlar 1.0, 1.\n", 0), 0u);
    EXPECT_NE(report.find("(W) = Warnings\n\nTest Software (QlnTest)\n  55-120   (U) User cancelled.\n"), std::string::npos);
    EXPECT_EQ(report.find("old"), std::string::npos);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(root.path())) ++files;
    EXPECT_EQ(files, 1u);  // no temporary file left behind

    // A missing parent folder makes the report fail. The folder must not be created along the way.
    EXPECT_FALSE(WriteErrorListReport(root.sub("missing/ErrorList.txt"), store, u"a", u"b", u"c", false));
    EXPECT_FALSE(std::filesystem::exists(root.sub("missing")));
}

}  // namespace
