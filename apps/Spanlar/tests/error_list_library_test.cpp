// The error-list report over a whole scanner library: the real one (by its
// absolute path), or one without scanGetErrorNextErrorMessage, whose
// messages come from the binding's built-in tables. Built once per library:
// the binding loads one library per process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <string>

#include "binding/ScanFwd.h"
#include "spanlar/AppMessages.h"
#include "spanlar/ErrorReport.h"
#include "spanlar_test_support.h"

namespace {

using namespace qln::spanlar;
using namespace spanlar_test;

TEST(ErrorListOfALibrary, ListsModule57AndTheLibrarysModulesWithTheirNames) {
    InstalledRoot root;
    ScanFwd_SetLibraryFolder(QLN_SPANLAR_LIBRARY_FOLDER);
    SetErrorReportTexts("Spanlar", "5.1.0", "5.1.0.7");
    const bool written = WriteSpanlarErrorList();
    // The binding unloads the library when the process ends; one more
    // reference keeps it mapped for the leak check at exit.
    static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
    EXPECT_NE(keepLoaded, nullptr);
    SetErrorReportTexts("", "", "");
    ASSERT_TRUE(written);
    const std::vector<std::string> lines = Lines(ReadAll(qln::frontend::GetProductDataFolder() / "errorlist.txt"));
    std::vector<std::string> names;
    int entries = 0, troubleshooting = 0;
    for (const std::string& l : lines) {
        if (l.rfind("               Troubleshooting sequence:", 0) == 0)
            ++troubleshooting;
        else if (l.size() > 10 && l[0] == ' ' && l[4] == '-' && l.rfind("               ", 0) != 0)
            ++entries;
        else if (l == "Scanner API (QlnLowLevel)" || l == "Spanlar (Spanlar)" || l == "Scanner")
            names.push_back(l);
    }
    // Each module under one name line, in module order.
    EXPECT_EQ(names, (std::vector<std::string>{"Scanner API (QlnLowLevel)", "Spanlar (Spanlar)", "Scanner"}));
    // The library's tables: some 700 messages, many of the scanner's with a
    // troubleshooting sequence.
    EXPECT_GT(entries, 500);
    EXPECT_GT(troubleshooting, 100);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "  57-23    (R) Internal Error in Spanlar. Please report."),
              lines.end());
#ifdef QLN_SPANLAR_REAL_LIBRARY
    EXPECT_EQ(ScanFwd_GetLibraryPath().rfind(QLN_SPANLAR_LIBRARY_FOLDER, 0), 0u) << ScanFwd_GetLibraryPath();
#endif
}

}  // namespace
