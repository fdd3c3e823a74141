// The error-list report over a stand-in scanner library that holds a few
// messages: compared line by line with the expected report.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "binding/ScanFwd.h"
#include "errors/ErrorDescription.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace qln::errors;
using namespace spanlar_test;

// Checks the error-list report as a whole and its writer alone. The fixture points the binding at
// a folder with a small scanner library and sets the application's name and versions;
// WriteSpanlarErrorList then merges the messages of both into errorlist.txt, which the tests read
// back. Name and versions outlive a test, so the destructor blanks them again. The last test uses
// no fixture: it fills a CQlnWinErrors of its own and writes it to a string stream.
class ErrorList : public ::testing::Test {
protected:
    ErrorList() {
        ScanFwd_SetLibraryFolder(QLN_SPANLAR_MESSAGES_SCANLIB_FOLDER);
        SetErrorReportTexts("Spanlar", "5.1.0", "5.1.0.7");
    }
    ~ErrorList() override { SetErrorReportTexts("", "", ""); }
    InstalledRoot root;
};

// The application's lines as the report writes them: tabs and line ends as blanks.
std::vector<std::string> ApplicationLines() {
    std::vector<std::string> lines{"Spanlar (Spanlar)"};
    // Built from the live message table, so a message added there needs no change in the expected
    // report.
    for (const AppMessage& m : AppMessageTable()) {
        std::string text = AppString(m.resourceId);
        // Such a message carries its text in the table itself, which then replaces the looked-up
        // string.
        if (m.resourceId == kNoResource)
            text = m.text;
        for (char& c : text)
            if (c == '\n')
                c = ' ';
        // Indexed by category, so the order must stay 0 user, 1 support, 2 R&D, 3 warning; a
        // category above 3 would read past the array.
        static const char* const kTags[] = {"(U)", "(S)", "(R)", "(W)"};
        char head[32];
        // Module right-aligned to three places, number left-aligned to five: 57 and 1 give "  57-1
        // ", so the tags line up with those of " 100-20087 ".
        std::snprintf(head, sizeof head, " %3d-%-5d ", 57, m.number);
        lines.push_back(head + std::string(kTags[m.category]) + " " + text);
    }
    return lines;
}

TEST_F(ErrorList, TheReportOfTheApplicationAndTheLibraryLineByLine) {
    ASSERT_TRUE(WriteSpanlarErrorList());
    const fs::path path = qln::frontend::GetProductDataFolder() / "errorlist.txt";
    EXPECT_EQ(path, ErrorListPath());
    const std::vector<std::string> lines = Lines(ReadAll(path));

    // The heading shortens the fixture's "5.1.0" to "5.1" but keeps the full build version.
    std::vector<std::string> expected = {
        "Error List",
        "Spanlar 5.1, 5.1.0.7.",
        "<time>",
        "",
        "Legend",
        "(U) = User Correctable",
        "(S) = Support Correctable",
        "(R) = R&D Correctable",
        "(W) = Warnings",
        "",
        "Scanner API (QlnLowLevel)",
        "  51-1     (U) Library first",
        "Image Format Library (ifl)",
        "  52-2     (U) Image line one line two end ",
        "Copy Engine (Qln_CE)",
        "  53-4     (U) " + std::string(1023, 'x'),
        "Ambrel Container (Qb)",
        "  56-16    (W) A warning",
    };
    // Modules are listed by number, so 57 belongs between the library's 56 and 100.
    for (const std::string& l : ApplicationLines())
        expected.push_back(l);
    for (const char* l : {
             "Scanner",
             " 100-20087 (U) Unable to adjust the insertion slot",
             "               Troubleshooting sequence:",
             "               1. User interaction.",
             "               2. ATAC controller board (MDx).",
             "               3. Main controller board (SUx).",
             " 100-40035 (S) CBx, Camera A not found",
             "               Troubleshooting sequence:",
             "               1. Camera board (CBx).",
             "               2. Main controller board (SUx).",
             "               3. Related cabling.",
         })
        expected.push_back(l);

    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(lines.size(), expected.size()) << ReadAll(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The third line holds the time of writing, so just its length can be compared.
        if (i == 2) {
            EXPECT_EQ(lines[i].size(), 24u) << lines[i];  // "Www Mmm dd hh:mm:ss yyyy"
            continue;
        }
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    }
}

TEST_F(ErrorList, AReportThatCannotBeWrittenIsNotWrittenAndLogged) {
    const fs::path folder = qln::frontend::GetProductDataFolder();
    ASSERT_FALSE(folder.empty());
    // A folder in the report's place, and a data "folder" that is a file:
    // neither can take the report (whoever runs the test).
    fs::create_directories(folder / "errorlist.txt" / "inside");
    // A path below a regular file cannot be created, whatever the user's permissions.
    const fs::path file = folder / "plain";
    std::ofstream(file) << "a file";
    std::vector<std::string> log;
    // The sink refers to the local log, so the previous one must be back before this test returns;
    // the checks in between are EXPECTs, which do not leave early.
    const CoreLogSink previous = SetCoreLogSink([&](const std::string& l) { log.push_back(l); });
    EXPECT_FALSE(WriteSpanlarErrorList());
    EXPECT_FALSE(WriteErrorListFile(file / "errorlist.txt"));
    EXPECT_FALSE(WriteErrorListFile({}));
    SetCoreLogSink(previous);
    EXPECT_TRUE(fs::is_directory(folder / "errorlist.txt"));
    EXPECT_EQ(ReadAll(file), "a file");
    // One line per failed call, in call order, so log[2] belongs to the empty path.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[0].find("Cannot write the error list"), std::string::npos);
    EXPECT_NE(log[2].find("no data folder"), std::string::npos);
}

// The writer itself: a long text is cut to 1023 characters, a module
// missing from the name table cannot be stored, an unknown troubleshooting
// token takes no number.
TEST(ErrorListWriter, CutsLongTextsAndSkipsUnknownParts) {
    CQlnWinErrors store;
    // 0x33 is module 51 and the low half is number 7, hence "51-7" below.
    EXPECT_TRUE(store.AddErrorText(0x80330007u, std::u16string(1100, u'y')));
    // 0x4A is module 74, which has no name.
    EXPECT_FALSE(store.AddErrorText(0x804A0001u, u"unknown module"));
    std::ostringstream out;
    // With false the output starts at the module name, without heading or legend.
    WriteErrorList(store, out, false);
    EXPECT_EQ(out.str(), "Scanner API (QlnLowLevel)\n  51-7     (U) " + std::string(1023, 'y') + "\n");
    const std::vector<std::string> steps = TroubleshootingSteps("CBx;Bogus;Cable");
    EXPECT_EQ(steps, (std::vector<std::string>{"Camera board (CBx).", "Related cabling."}));
}

}  // namespace
