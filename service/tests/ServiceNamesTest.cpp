// Titles of plug-in items, names of entries, the single-service tasks of a
// model ini and the length protocol of the texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ServiceTestFolders.h"
#include "errors/ErrorTables.h"
#include "service/TestEntries.h"
#include "service/WorkerBinding.h"

namespace {

using namespace servicetest;

// One row of the table below: a title and the three values that must be read back from the entry
// after ParseName.
struct TitleCase {
    const char* title;
    // 0 stands for a title without a leading letter, not the character '0'.
    char letter;
    int number;
    const char* name;
};

// The place of the first "." decides how a title is split. In "F35. Measure Calibration Sheet" it
// is at position 3, so 'F' is the letter, 35 the number and the rest after the blank the name. In
// "12345. Long Number" it is at position 5, so the part before it is only read as a number.
TEST(ServiceParseName, TitlesGiveLetterNumberAndName)
{
    const TitleCase cases[] = {
        {"F35. Measure Calibration Sheet", 'F', 35, "Measure Calibration Sheet"},
        {"12. Text", 0, 12, "Text"},
        {"A2. Text", 'A', 2, "Text"},
        // No "." at all: the whole title, number 0.
        {"Measure Calibration Sheet", 0, 0, "Measure Calibration Sheet"},
        {"", 0, 0, ""},
        // The first "." at position 5 or later: no letter, atoi of what stands before it.
        {"12345. Long Number", 0, 12345, "Long Number"},
        {"Lamps. Check", 0, 0, "Check"},
        // Nothing but dots and blanks after the first ".": the whole title.
        {"F35. ..", 0, 0, "F35. .."},
        // Digits beyond the number's range stay inside it.
        {"99999999999999999999. Big", 0, 2147483647, "Big"},
    };
    for (const TitleCase& c : cases) {
        CTestEntryDllStyle entry("/p/libX.so", 0, c.title);
        entry.ParseName();
        EXPECT_EQ(entry.Letter(), c.letter) << c.title;
        EXPECT_EQ(entry.Number(), c.number) << c.title;
        EXPECT_EQ(entry.GetName(), c.name) << c.title;
    }
}

TEST(ServiceTestEntries, DescriptionAndKinds)
{
    // The description joins path, index, full title and parsed name with tabs, so the name shows
    // up twice, with and without its prefix.
    CTestEntryDllStyle dll("/p/libX.so", 2, "F35. Measure Calibration Sheet");
    dll.ParseName();
    EXPECT_EQ(dll.GetDescription(), "/p/libX.so\t2\tF35. Measure Calibration Sheet\tMeasure Calibration Sheet");
    EXPECT_FALSE(dll.IsAsync());
    // This kind gets its name and number directly, so ParseName is not called; its letter is 'S'
    // all the same.
    CTestEntryFidelloStyle worker("Worker Test", 12, nullptr, "/p/Cvr36/Fidello.ini", "SectionA");
    EXPECT_EQ(worker.Letter(), 'S');
    EXPECT_EQ(worker.Number(), 12);
    EXPECT_TRUE(worker.IsAsync());
    EXPECT_EQ(worker.GetDescription(), "");
}

TEST(ServiceFindTestByName, IgnoresCaseAndNeedsEqualLength)
{
    TestEntryList list;
    for (const char* title : {"F35. Measure Calibration Sheet", "12. Check Lamps"}) {
        auto entry = std::make_shared<CTestEntryDllStyle>("/p/libX.so", 0, title);
        entry->ParseName();
        list.push_back(entry);
    }
    // Same name as the entry at position 1 but of the other kind, so the search must stop at the
    // first match and return 1, not 2.
    list.push_back(std::make_shared<CTestEntryFidelloStyle>("Check Lamps", 3, nullptr, "", "S"));
    const struct {
        const char* text;
        int position;
    } cases[] = {
        {"Measure Calibration Sheet", 0},
        {"MEASURE calibration SHEET", 0},
        {"check lamps", 1},  // the first of two equal names
        {"Measure Calibration", -1},
        {"Measure Calibration Sheet ", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindTestByName(list, c.text), c.position) << c.text;
    EXPECT_TRUE(HasTest(list, "Check Lamps"));
    EXPECT_FALSE(HasTest(list, "Check"));
}

// Tasks are numbered from Task1, and a gap ends the list: an ini that starts with Task2 gives no
// entries.
TEST(ServiceSingleServiceTasks, ReadUntilTheFirstEmptyTaskKey)
{
    plat::testing::TempRoot root;
    const struct {
        const char* ini;
        std::vector<std::string> names;
    } cases[] = {
        {"[Task_SingleServiceTasks]\nTask1=SectionA\nTask1_Name=Worker Test\nTask1_TaskNumber=12\n"
         "Task2=SectionB\nTask2_Name=Second\n",
         {"Worker Test", "Second"}},
        // Task1 empty with Task2 set: nothing.
        {"[Task_SingleServiceTasks]\nTask1=\nTask2=SectionB\nTask2_Name=Second\n", {}},
        {"[Task_SingleServiceTasks]\nTask2=SectionB\n", {}},
        {"[Other]\nTask1=SectionA\n", {}},
    };
    for (const auto& c : cases) {
        // Each round overwrites the same file, so no key of the previous case is left in it.
        const std::string path = root.sub("Fidello.ini");
        WriteText(path, c.ini);
        const TestEntryList entries = ReadSingleServiceTasksFromIni(nullptr, path);
        // This must be an ASSERT: with differing sizes the loop below could index past the end of
        // the expected names.
        ASSERT_EQ(entries.size(), c.names.size()) << c.ini;
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i]->GetName(), c.names[i]);
    }
    // The second task has no name and a number that is not numeric. It still has to be listed,
    // with number 0.
    WriteText(root.sub("Fidello.ini"), "[Task_SingleServiceTasks]\nTask1=SectionA\nTask1_Name=T\nTask1_TaskNumber=12\n"
                                        "Task2=SectionB\nTask2_TaskNumber=x\n");
    const TestEntryList entries = ReadSingleServiceTasksFromIni(nullptr, root.sub("Fidello.ini"));
    ASSERT_EQ(entries.size(), 2u);
    // The list holds pointers to the base type, while section and ini path are read through the
    // derived one. The raw pointer stays valid only as long as the list keeps the entry.
    const auto* first = dynamic_cast<CTestEntryFidelloStyle*>(entries[0].get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Number(), 12);
    EXPECT_EQ(first->Letter(), 'S');
    EXPECT_EQ(first->Section(), "SectionA");
    EXPECT_EQ(first->ModelIniPath(), root.sub("Fidello.ini"));
    EXPECT_EQ(entries[1]->Number(), 0);
    // An empty path and a missing file both give an empty list, not an error.
    EXPECT_TRUE(ReadSingleServiceTasksFromIni(nullptr, "").empty());
    EXPECT_TRUE(ReadSingleServiceTasksFromIni(nullptr, root.sub("missing.ini")).empty());
}

TEST(ServiceModelIni, FolderAndSuiteIniOfTheFamily)
{
    EXPECT_EQ(ModelIniPath("/p/", kFamily, 'A'), std::string("/p/") + kModelFolder + "/Fidello.ini");
    // Within family 10 the folder stays the same and the letter picks the ini. A family without a
    // model folder, such as 255, gives an empty path.
    EXPECT_EQ(ModelIniPath("/p/", 10, 'B'), "/p/Cvr236/Fidello_Tavrin.ini");
    EXPECT_EQ(ModelIniPath("/p/", 10, 'A'), "/p/Cvr236/Fidello_Olmet.ini");
    EXPECT_EQ(ModelIniPath("/p/", 255, 'A'), "");
}

TEST(ServiceLengthProtocol, SizeFirstThenTheTextWithItsZero)
{
    const std::string text = "<Scanners>\n</Scanners>";
    char buffer[40];
    // The '#' fill makes every write visible: a call that only reports the size must leave the
    // first byte as it is.
    std::memset(buffer, '#', sizeof buffer);
    // The text has 10 + 1 + 11 = 22 characters, and its closing zero makes 23. A buffer of 22 is
    // therefore still too small and gets nothing, not even a shortened text.
    EXPECT_EQ(CopyOutText(text, buffer, 0), 23);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(CopyOutText(text, buffer, 22), 23);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(CopyOutText(text, buffer, -5), 23);
    EXPECT_EQ(CopyOutText(text, nullptr, 100), 23);
    EXPECT_EQ(CopyOutText(text, buffer, 23), 23);
    EXPECT_EQ(std::string(buffer), text);
    // A bigger buffer is zeroed over its whole size.
    std::memset(buffer, '#', sizeof buffer);
    // The result is the size needed, 3, not the 10 bytes cleared. Byte 10 lies just past the given
    // size and must keep its '#'.
    EXPECT_EQ(CopyOutText("ab", buffer, 10), 3);
    EXPECT_EQ(std::string(buffer, 10), std::string("ab\0\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(buffer[10], '#');
    // An empty text still needs one byte for its zero.
    EXPECT_EQ(CopyOutText("", buffer, 1), 1);
    EXPECT_EQ(buffer[0], '\0');
}

TEST(ServiceErrorMessage, WithoutTheWorkerTheTablesGiveTheText)
{
    plat::testing::TempRoot root;
    // No worker library is put into this folder, so the message has to come from the tables.
    CWorkerBinding binding(root.sub("no-worker") + "/");
    // 944 is 0x3B0, which goes into the low half below 0x8437 and gives the 0x843703B0 expected in
    // the text.
    const QlnResult code = ToQlnResult(944);
    const int needed = binding.GetErrorMessage(code, nullptr, 0);
    // The size includes the closing zero, so that zero becomes the last character of the string,
    // where back() finds it.
    std::string text(static_cast<size_t>(needed), '#');
    EXPECT_EQ(binding.GetErrorMessage(code, text.data(), needed), needed);
    EXPECT_FALSE(binding.IsBound());
    EXPECT_NE(text.find("DLL load failed."), std::string::npos) << text;
    EXPECT_NE(text.find("0x843703B0"), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\0');
    EXPECT_EQ(ToQlnResult(804), 0x84370324u);
    EXPECT_EQ(ToQlnResult(1069), 0x8437042Du);
    EXPECT_EQ(ToQlnResult(800), 0x84370320u);
    EXPECT_EQ(ToQlnResult(802), 0x84370322u);
}

}  // namespace
