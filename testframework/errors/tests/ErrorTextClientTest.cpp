/*
 * Checks the client that composes, shows and logs error texts, using a program folder that the
 * fixture creates for each test. A test places the error text library, a language catalogue or an
 * ini file in that folder, calls the client and looks at the returned text, the files written, the
 * operator prompt and the notices. Text can come from the catalogue, the error text library or the
 * built-in table, and several tests fix which of them wins. Scanner, prompt, notice handler and
 * program folder are process-wide settings, so SetUp installs them and TearDown takes them back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <cstring>

#include "FakeScanner.h"
#include "ScriptedScanner.h"
#include "Sharedstate/Logger.h"
#include "binding/ScanFwd.h"
#include "environment/PathHelpers.h"
#include "errors/CQlnWinErrors.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "operator/OperatorPrompt.h"
#include "platform/folders.h"
#include "planted_module.h"
#include "platform/notify.h"
#include "qln_test_root.h"

namespace fs = std::filesystem;
using namespace qln::errors;

namespace {

// Global because the notice handler is a plain function that cannot reach the fixture. It outlives
// a single test, so SetUp empties it.
std::vector<std::string> g_notified;
void RecordNotify(plat::NotifyKind, const std::string&, const std::string& text) { g_notified.push_back(text); }

// A missing file reads as an empty string, so searches in the result then fail without a separate
// existence check.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Parent folders are created first, since opening a stream for writing does not create them.
void WriteAll(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A program folder of its own, with or without the error text library and a
// language catalogue beside it.
struct ErrorTextClientTest : ::testing::Test {
    // The order of these members matters: program is initialised from root, so root must be
    // declared first. The slash at the end of program lets the tests append file names directly.
    plat::testing::TempRoot root;
    std::string program = root.sub("prog/");
    qlntest::ScriptedScanner scanner;
    qln::op::ScriptedPrompt prompt;
    std::unique_ptr<qln::op::ScopedOperatorPrompt> scopedPrompt;
    plat::NotifyHandler previousNotify = nullptr;

    // The program folder must exist and be set before a test calls the client, because the
    // library, the catalogue and the report files are looked for there.
    void SetUp() override
    {
        fs::create_directories(program);
        SetProgramFolderForTesting(program);
        ASSERT_TRUE(InstallFakeScanner(&scanner));
        scopedPrompt = std::make_unique<qln::op::ScopedOperatorPrompt>(prompt);
        g_notified.clear();
        previousNotify = plat::SetNotifyHandler(&RecordNotify);
        SetLogFile(root.sub("test.log"));
    }
    // The scanner and the prompt are members of the fixture, so both must be withdrawn here,
    // before the fixture is destroyed. Otherwise the process-wide settings would keep pointing to
    // objects that are gone.
    void TearDown() override
    {
        plat::SetNotifyHandler(previousNotify);
        scopedPrompt.reset();
        InstallFakeScanner(nullptr);
        SetProgramFolderForTesting("");
    }
    // A symbolic link is enough for loading. Tests that change the file's permissions make a copy
    // instead.
    void PlaceLibrary() { fs::create_symlink(QLN_FAULTLEX_LIBRARY, program + kFaultlexLibraryName); }
    // Adds the heading line that a catalogue starts with. The caller supplies the rows, each a
    // string id, a tab, the text and a line break.
    void PlaceCatalogue(const std::string& lines)
    {
        WriteAll(program + "Language/Faultlex.de-DE.lng", "FAULTLEX-CATALOGUE\t1.0.0.0\tde-DE\n" + lines);
    }
};

// Without library and catalogue the built-in sources have to answer. A number with no row gives
// the code in hex and as a signed decimal: 0x8437270f is 2218206991 unsigned, less 4294967296 is
// -2076760305. Its translated form shows 55-9999, because 0x270f is 9999, and then the notice
// about the absent library.
TEST_F(ErrorTextClientTest, ComposedTextsWithoutLibraryOrCatalogue)
{
    const QlnResult libraryCode = MakeQlnResult(kModuleScannerApi, 1001, kDevelopmentCorrectable);
    const struct {
        QlnResult code;
        bool translated;
        std::string expected;
    } cases[] = {
        {0x80370078u, false, "55-120\nUser cancelled."},
        {libraryCode, true, "51-1001\n" + std::string(kServiceProviderText)},
        {0x8437270Fu, false, "Unknown error code : 0x8437270f (-2076760305)"},
        {0x8437270Fu, true, "55-9999\nCould not find 'Faultlex.DLL'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposeErrorMessage(c.code, c.translated), c.expected) << std::hex << c.code << " " << c.translated;
}

// String id 8174 replaces the general service sentence, and 7853 replaces the text of number 120.
// The scanner code with number 0x1234 = 4660 gets the service sentence below its own number.
TEST_F(ErrorTextClientTest, CatalogueTranslatesTheServiceSentenceAndTheTable)
{
    PlaceCatalogue("8174\tBitte den Kundendienst rufen.\n7853\tBenutzerabbruch.\n");
    EXPECT_EQ(ComposeErrorMessage(MakeQlnResult(kModuleScanner, 0x1234, kSupportCorrectable), true),
              "100-4660\nBitte den Kundendienst rufen.");
    EXPECT_EQ(ComposeErrorMessage(0x80370078u, true), "55-120\nBenutzerabbruch.");
    // Untranslated requests keep the English table text.
    EXPECT_EQ(ComposeErrorMessage(0x80370078u, false), "55-120\nUser cancelled.");
}

// Gives each string id a text made from the error number it belongs to, so two ids that were mixed
// up would show the wrong number.
TEST_F(ErrorTextClientTest, EveryTranslationIdReplacesItsNumbersText)
{
    std::string lines;
    for (const TranslationId& pair : TestSuiteTranslationIds())
        lines += std::to_string(pair.stringId) + "\tT" + std::to_string(pair.number) + "\n";
    PlaceCatalogue(lines);
    CQlnWinErrors store;
    store.LoadTestSuiteErrors();
    // The store must hold as many translations as there are pairs, which also means no two pairs
    // overwrite each other, and must take none from the program's own texts.
    EXPECT_EQ(store.ProgramTextCount(), 0u);
    EXPECT_EQ(store.TranslationCount(), TestSuiteTranslationIds().size());
    for (const TranslationId& pair : TestSuiteTranslationIds()) {
        const QlnResult code = ToQlnResult(pair.number);
        ASSERT_NE(code, 0u) << pair.number;
        EXPECT_EQ(ComposeErrorMessage(code, true), "55-" + std::to_string(pair.number) + "\nT" + std::to_string(pair.number));
    }
}

TEST_F(ErrorTextClientTest, TranslationIdsAreTheFixedList)
{
    const auto ids = TestSuiteTranslationIds();
    ASSERT_EQ(ids.size(), 132u);
    EXPECT_EQ(ids.front().number, 101);
    EXPECT_EQ(ids.front().stringId, 7835);
    EXPECT_EQ(ids.back().number, 1277);
    EXPECT_EQ(ids.back().stringId, 8197);
    // Strictly ascending numbers rule out a number that is listed twice.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1].number, ids[i].number);
}

// The exact wording belongs to the library, so the test only asks that some text follows the
// number line and that it is not the notice about a missing library.
TEST_F(ErrorTextClientTest, TranslatedCodeWithoutCatalogueTextAsksTheLibrary)
{
    PlaceLibrary();
    const std::string text = ComposeErrorMessage(0x80370078u, true);
    ASSERT_EQ(text.rfind("55-120\n", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("55-120\n").size());
    EXPECT_EQ(text.find("Could not find"), std::string::npos);
}

// A test-suite code without a translation reads as in the table, in both
// forms, with or without the error text library: the library alone knows the
// code only as an unknown sense code.
TEST_F(ErrorTextClientTest, UntranslatedSuiteCodeGivesTheTableText)
{
    const QlnResult unknownTask = ToQlnResult(804);
    ASSERT_NE(unknownTask, 0u);
    const std::string expected = "55-804\nFidelloWorker: Unknown task.";
    EXPECT_EQ(ComposeErrorMessage(unknownTask, false), expected);
    EXPECT_EQ(ComposeErrorMessage(unknownTask, true), expected) << "no library, no catalogue";
    PlaceLibrary();
    EXPECT_EQ(ComposeErrorMessage(unknownTask, true), expected) << "library, no catalogue";
    // This catalogue has no row for 804, so the table text must still stand even though a
    // catalogue is now present.
    PlaceCatalogue("7853\tBenutzerabbruch.\n");
    EXPECT_EQ(ComposeErrorMessage(unknownTask, true), expected) << "a catalogue without its text";
    // The catalogue was added after earlier calls in this test, so the client has to notice one
    // that appears while the program runs.
    EXPECT_EQ(ComposeErrorMessage(0x80370078u, true), "55-120\nBenutzerabbruch.");
}

// The English catalogue the package installs gives every translated number
// its table text, so an installed system reads as the tables do.
TEST_F(ErrorTextClientTest, InstalledEnglishCatalogueGivesTheTableTexts)
{
    fs::create_directories(program + "Language");
    fs::copy_file(QLN_FAULTLEX_ENGLISH_CATALOGUE, program + "Language/Faultlex.en-US.lng");
    PlaceLibrary();
    for (const TranslationId& pair : TestSuiteTranslationIds()) {
        const QlnResult code = ToQlnResult(pair.number);
        const QlnErrorEntry* entry = FindErrorEntry(TestSuiteErrorTable(), pair.number);
        ASSERT_NE(entry, nullptr) << pair.number;
        EXPECT_EQ(ComposeErrorMessage(code, true), "55-" + std::to_string(pair.number) + "\n" + entry->text)
            << pair.number;
    }
    // The streamed front() is evaluated only when the check fails, that is when the list has an
    // element, so it is never called on an empty list.
    EXPECT_TRUE(g_notified.empty()) << g_notified.front();
}

// A libFaultlex.so that others may write is not loaded: the client says so
// once and carries on as without the library.
TEST_F(ErrorTextClientTest, ErrorTextLibraryWritableByOthersIsPassedOver)
{
    // A copy, not a link: the permission change below would otherwise reach the library file that
    // the other tests use.
    fs::copy_file(QLN_FAULTLEX_LIBRARY, program + kFaultlexLibraryName);
    fs::permissions(program + kFaultlexLibraryName, fs::perms(0666));
    EXPECT_EQ(ComposeErrorMessage(0x8437270Fu, true), "55-9999\nCould not find 'Faultlex.DLL'");
    // The second call must give the same answer without a second notice.
    EXPECT_EQ(ComposeErrorMessage(0x8437270Fu, true), "55-9999\nCould not find 'Faultlex.DLL'");
    ASSERT_EQ(g_notified.size(), 1u);
    EXPECT_EQ(g_notified[0], "error text library passed over: " + program + kFaultlexLibraryName +
                                 ": is writable by others");
}

// An error text library planted where another user could have put it is
// passed over with its reason and none of its code runs: the client answers
// with its own text for a missing library. The genuine one in the user's
// folder answers.
TEST_F(ErrorTextClientTest, PlantedErrorTextLibraryNeverRuns)
{
    plat::testing::CPlantedModule planted(root.sub("mark"));
    const auto places =
        plat::testing::CPlantedModule::PlantWhereOthersWrite(QLN_PLANTED_MODULE, root.sub("planted"), kFaultlexLibraryName);
    // Each place is tried as the program folder with a fresh notice list, so exactly one notice
    // with the reason for that place is expected.
    for (const plat::testing::PlantedPlace& place : places) {
        SCOPED_TRACE(place.what);
        SetProgramFolderForTesting(place.folder + "/");
        g_notified.clear();
        EXPECT_EQ(ComposeErrorMessage(0x8437270Fu, true), "55-9999\nCould not find 'Faultlex.DLL'");
        ASSERT_EQ(g_notified.size(), 1u);
        EXPECT_EQ(g_notified[0],
                  "error text library passed over: " + place.folder + "/" + kFaultlexLibraryName + ": " + place.reason);
    }
    EXPECT_FALSE(planted.Ran());
    // After the refusals the genuine library must still load in the same process, so an earlier
    // refusal may not block a later attempt from another folder.
    SetProgramFolderForTesting(program);
    PlaceLibrary();
    char buffer[kTaskTextBufferLength] = {};
    GetTranslatedText(1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Please reload sheet and click OK when done!");
}

TEST_F(ErrorTextClientTest, ReportOfZeroDoesNothing)
{
    // With this ini file present a real error would be written to Scanner.txt, so its absence
    // below is due to the code 0.
    WriteAll(program + "Fct_Kaldor6.ini", "[x]\n");
    ReportErrorCode(0, 100);
    EXPECT_TRUE(prompt.Asked().empty());
    EXPECT_FALSE(fs::exists(program + "LastError.txt"));
    EXPECT_FALSE(fs::exists(program + "Scanner.txt"));
}

// Code 2 stands for a check condition and says nothing about the cause. The client has to fetch
// the scanner's last sense value, here 0x3A00, and report the code converted from it in place of
// the 2.
TEST_F(ErrorTextClientTest, ReportOfCheckConditionWritesTheConvertedCode)
{
    PlaceLibrary();
    WriteAll(program + "Fct_Kaldor6.ini", "[x]\n");
    scanner.lastAsc = 0x3A00;
    const QlnResult converted = ScanFwd_AscAscq2QlnResult(0x3A00);
    ASSERT_NE(converted, 0u);
    ReportErrorCode(2, 100);
    char hex[16];
    // The width of 4 is only a minimum, so a code of eight hex digits is printed in full. The
    // format has to match the Error line in Scanner.txt.
    std::snprintf(hex, sizeof hex, "0x%4x", converted);
    const std::string block = ReadAll(program + "Scanner.txt");
    EXPECT_NE(block.find("Date:         "), std::string::npos) << block;
    EXPECT_NE(block.find("\nTime:         "), std::string::npos) << block;
    EXPECT_NE(block.find(std::string("\nError:        ") + hex + "\n"), std::string::npos) << block;
    EXPECT_NE(block.find("\nText:         '"), std::string::npos) << block;
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_FALSE(prompt.Asked()[0].text.empty());
    // The operator and LastError.txt must be given the same text.
    EXPECT_NE(ReadAll(program + "LastError.txt").find(prompt.Asked()[0].text), std::string::npos);
}

// Scanner.txt is written only when the ini file lies in the program folder. The operator is asked
// either way.
TEST_F(ErrorTextClientTest, ReportWithoutFactoryIniLeavesScannerTxtAlone)
{
    PlaceLibrary();
    ReportErrorCode(0x80370078u, 100);
    EXPECT_FALSE(fs::exists(program + "Scanner.txt"));
    EXPECT_EQ(prompt.Asked().size(), 1u);
}

TEST_F(ErrorTextClientTest, MissingLibraryIsToldAndTextsStayEmpty)
{
    char buffer[kTaskTextBufferLength];
    // Filled with 'x' so that an untouched buffer cannot pass for an empty text: the functions
    // have to write the terminating null themselves.
    std::memset(buffer, 'x', sizeof buffer);
    GetErrorCodeText(0x80370078u, 100, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    std::memset(buffer, 'x', sizeof buffer);
    GetTranslatedText(1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
    ReportErrorCode(0x80370078u, 100);
    // The three calls together must give exactly these notices in this order. The operator is
    // still asked once, although the library could not supply a text.
    const std::vector<std::string> expected = {"Could not find Faultlex.dll", "Error in load of Faultlex.dll",
                                               "Could not find Faultlex.dll"};
    EXPECT_EQ(g_notified, expected);
    EXPECT_EQ(prompt.Asked().size(), 1u);
}

TEST_F(ErrorTextClientTest, TranslatedTextOneComesFromTheLibrary)
{
    PlaceLibrary();
    char buffer[kTaskTextBufferLength] = {};
    GetTranslatedText(1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "Please reload sheet and click OK when done!");
    EXPECT_TRUE(g_notified.empty());
}

// The switch file in the program folder decides between two results. Without it the call returns
// false and hands back the program folder. With it the call returns true, and the folder lies
// below the local application data folder and has been created.
TEST_F(ErrorTextClientTest, LocalLogFollowsTheSwitchFile)
{
    std::string folder;
    EXPECT_FALSE(IsLocalLogOn(folder, "Logs"));
    EXPECT_EQ(folder, program);
    WriteAll(program + kLocalLogSwitchName, "");
    EXPECT_TRUE(IsLocalLogOn(folder, "Logs"));
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::is_directory(folder));
    // The folder ends with a slash, so parent_path() only removes that slash and filename() then
    // gives the last real component.
    EXPECT_EQ(fs::path(folder).parent_path().filename(), "Logs");
    EXPECT_EQ(folder.rfind(plat::LocalAppDataFolder(), 0), 0u) << folder;
}

}  // namespace
