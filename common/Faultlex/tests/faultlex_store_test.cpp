// Where texts come from: scanner library, catalogue, English; and where the
// catalogue and the scanner library are looked for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <string>

#include "BuiltinTexts.h"
#include "Catalogue.h"
#include "faultlex_test_util.h"
#include "planted_module.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "qln_test_root.h"

namespace faultlex {
namespace {

using testing::CatalogueText;
using testing::MakeStore;
using testing::NotifyRecorder;
using testing::ScriptedScanner;
using testing::WriteFile;

// English wording of text 8174, which is also what ErrorText gives for a code that neither the
// scanner library nor the table can explain.
const std::string kCallProvider = "If the problem persists, please call your service provider.";

TEST(faultlex_Store, TranslatesFromTheCatalogueAndFallsBackToEnglish) {
    plat::testing::TempRoot root;
    const std::string lang = root.sub("bin/Language");
    // Text 7745 is absent here, so asking for it has to reach the English table. Text 7748
    // contains a real line feed: CatalogueText escapes it to keep the entry on one line, and the
    // store must hand it back as a line feed.
    WriteFile(lang + "/Faultlex.de-DE.lng",
              CatalogueText(kFileVersion, {{7729, "Befehlsfolge falsch."},
                                           {7748, "FEHLER 30\nKamera B nicht korrigierbar."},
                                           {8174, "Bitte wenden Sie sich an Ihren Servicepartner."}}));
    NotifyRecorder notes;
    auto store = MakeStore({lang});
    EXPECT_EQ(store->TranslatedText(7729), "Befehlsfolge falsch.");
    EXPECT_EQ(store->TranslatedText(7745), "Scanner is warming up.") << "not translated: English";
    // A number in neither the catalogue nor the English table gives an empty string; falling back
    // to the service-provider sentence is done by ErrorText, as 0x1234 below shows.
    EXPECT_EQ(store->TranslatedText(9999), "");
    EXPECT_EQ(store->ErrorText(0x2C00), "Befehlsfolge falsch.");
    // The sense key 0x9102 leads to string 7748, which has no English text. Without this catalogue
    // the same code gives the service-provider sentence, as the table tests check.
    EXPECT_EQ(store->ErrorText(0x9102), "FEHLER 30\nKamera B nicht korrigierbar.")
        << "a key's string may come from the catalogue alone";
    EXPECT_EQ(store->ErrorText(0x1234), "Bitte wenden Sie sich an Ihren Servicepartner.");
    EXPECT_EQ(store->ErrorText(0x01FF0000), "Bitte wenden Sie sich an Ihren Servicepartner.");
    EXPECT_EQ(store->ErrorText(0x3A86), "Basic calibration is in progress") << "the fixed text is never translated";
    EXPECT_EQ(store->cataloguePath(), lang + "/Faultlex.de-DE.lng");
    // The catalogue carries kFileVersion, which MakeStore also passes as the reference version by
    // default, so no version warning may appear.
    EXPECT_TRUE(notes.shown().empty());
}

TEST(faultlex_Store, VersionMismatchWarnsOnceAndTextsAreUsed) {
    plat::testing::TempRoot root;
    const std::string lang = root.sub("Language");
    const std::string file = lang + "/Faultlex.fr-FR.lng";
    // The bytes C3 A9 are "é" in UTF-8. The escape \xA9 ends at the "q" because that is no hex
    // digit; a letter from a to f there would be swallowed into the escape, and the literal would
    // have to be split.
    WriteFile(file, CatalogueText("0.9.0.1", {{7729, "Erreur de s\xC3\xA9quence."}}, "fr-FR"));
    NotifyRecorder notes;
    auto store = MakeStore({lang}, nullptr, "1.0.0.0");
    // Three rounds of two lookups, one answered by the catalogue and one by the English table,
    // must together produce a single warning.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(store->ErrorText(0x2C00), "Erreur de s\xC3\xA9quence.");
        EXPECT_EQ(store->TranslatedText(8174), kCallProvider);
    }
    auto shown = notes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, plat::NotifyKind::Warning);
    // The reference version comes first and the catalogue's own second, separated by two spaces.
    EXPECT_EQ(shown[0].text,
              file + " does not correspond to this version of faultlex.dll!\n\n1.0.0.0  0.9.0.1");
}

TEST(faultlex_Store, VersionWarningUsesTheTranslatedTail) {
    plat::testing::TempRoot root;
    const std::string lang = root.sub("Language");
    WriteFile(lang + "/Faultlex.de-DE.lng", CatalogueText("2.0", {{7833, "passt nicht zu dieser Version!"}}));
    NotifyRecorder notes;
    auto store = MakeStore({lang}, nullptr, "1.0");
    // The result is dropped: the lookup is there so that the store has consulted its catalogue
    // before the notices are counted.
    store->TranslatedText(7700);
    ASSERT_EQ(notes.shown().size(), 1u);
    // The leading space is part of the check. Text 7833 starts with "p", so the store itself must
    // put the space between the file name and the translated tail.
    EXPECT_NE(notes.shown()[0].text.find(" passt nicht zu dieser Version!\n\n1.0  2.0"), std::string::npos);
}

TEST(faultlex_Store, NoWarningWhenAVersionIsEmpty) {
    // Each pair is the catalogue's version, then the reference version. A comparison needs both to
    // be filled in, so either one being empty silences the warning just as equality does. The
    // first element has to name its type, since the bare braces after it give the loop nothing to
    // deduce from.
    for (auto [theirs, ours] : {std::pair<std::string, std::string>{"", "1.0"}, {"1.0", ""}, {"1.0", "1.0"}}) {
        plat::testing::TempRoot root;
        WriteFile(root.sub("Language/Faultlex.de-DE.lng"), CatalogueText(theirs, {{7729, "x"}}));
        NotifyRecorder notes;
        auto store = MakeStore({root.sub("Language")}, nullptr, ours);
        EXPECT_EQ(store->TranslatedText(7729), "x");
        EXPECT_TRUE(notes.shown().empty()) << theirs << "/" << ours;
    }
}

TEST(faultlex_Store, MissingOrDamagedCatalogueGivesEnglish) {
    // The literal is split after \x7f because the "E" would otherwise be read as another hex digit
    // of the escape.
    static const char kBinary[] = "\x7f" "ELF\x02\x01\x01\0\0\0";
    struct Case {
        const char* name;
        // An absent file and an empty one are different cases: the first silently means English,
        // the second is a catalogue that fails to load and earns a warning.
        std::optional<std::string> content;  // none: no catalogue file at all
        size_t warnings;
    };
    // The "no header" row holds a well-formed text line, yet it is refused as a whole because the
    // header must come first. The binary row passes its length explicitly, since building the
    // string from the pointer alone would stop at the first zero byte; the minus one drops the
    // literal's terminator.
    const Case cases[] = {
        {"no catalogue", std::nullopt, 0},
        {"no header", "7729\tBefehlsfolge falsch.\n", 1},
        {"binary", std::string(kBinary, sizeof kBinary - 1), 1},
        {"empty", "", 1},
    };
    for (const Case& c : cases) {
        plat::testing::TempRoot root;
        const std::string lang = root.sub("Language");
        if (c.content)
            WriteFile(lang + "/Faultlex.de-DE.lng", *c.content);
        NotifyRecorder notes;
        auto store = MakeStore({lang});
        EXPECT_EQ(store->ErrorText(0x2C00), "Command sequence error.") << c.name;
        EXPECT_EQ(store->TranslatedText(8174), kCallProvider) << c.name;
        EXPECT_EQ(store->catalogue(), nullptr) << c.name;
        auto shown = notes.shown();
        ASSERT_EQ(shown.size(), c.warnings) << c.name;
        // With no notice expected, shown[0] does not exist. The program path in the expected text
        // is the host path that MakeStore sets.
        if (c.warnings) {
            EXPECT_NE(shown[0].text.find("/opt/qln/bin/Worker: Unable to load resource-only DLL " + lang),
                      std::string::npos)
                << shown[0].text;
        }
    }
}

TEST(faultlex_Store, DamagedLinesAreReportedOnceAndTheRestIsUsed) {
    plat::testing::TempRoot root;
    const std::string lang = root.sub("Language");
    WriteFile(lang + "/Faultlex.de-DE.lng",
              std::string(kCatalogueMagic) + "\t" + kFileVersion + "\n7729\tgut\nkaputt\n7745\twarm\\x\n");
    NotifyRecorder notes;
    auto store = MakeStore({lang});
    EXPECT_EQ(store->ErrorText(0x2C00), "gut");
    // The damaged line was the one for 7745, so its English text stands in while 7729 above still
    // comes from the catalogue.
    EXPECT_EQ(store->ErrorText(0x2900), "Scanner is warming up.");
    // One more lookup, of a number found nowhere, to show that the damage report is not repeated.
    store->TranslatedText(1);
    auto shown = notes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("2 damaged line(s) skipped, the first is line 3"), std::string::npos)
        << shown[0].text;
}

TEST(faultlex_Store, ChoosesTheInstalledLanguage) {
    struct Case {
        const char* name;
        const char* iniCode;  // null: no Language.ini
        std::vector<std::string> files;
        const char* expected;  // file name chosen, null: English
    };
    // A code that has its file decides. Failing that, a single catalogue is taken whatever its
    // language, but two or more are ambiguous and give English. The code "../x" must not lead out
    // of the folder, and with two files present there is no single one to fall back to. In the
    // last row the wrong prefix, the wrong extension and the empty language part all disqualify a
    // file.
    const Case cases[] = {
        {"code names one of several", "fr-FR", {"Faultlex.de-DE.lng", "Faultlex.fr-FR.lng"}, "Faultlex.fr-FR.lng"},
        {"single catalogue without ini", nullptr, {"Faultlex.de-DE.lng"}, "Faultlex.de-DE.lng"},
        {"code without its file, single other", "it-IT", {"Faultlex.de-DE.lng"}, "Faultlex.de-DE.lng"},
        {"several without ini", nullptr, {"Faultlex.de-DE.lng", "Faultlex.fr-FR.lng"}, nullptr},
        {"code reaching outside", "../x", {"Faultlex.de-DE.lng", "Faultlex.fr-FR.lng"}, nullptr},
        {"other files only", nullptr, {"Other.de-DE.lng", "Faultlex.de-DE.txt", "Faultlex..lng"}, nullptr},
    };
    for (const Case& c : cases) {
        plat::testing::TempRoot root;
        const std::string lang = root.sub("Language");
        std::filesystem::create_directories(lang);
        // Language.ini lies beside the Language folder, not inside it.
        if (c.iniCode)
            WriteFile(root.sub("Language.ini"), std::string("[Main]\nCode=") + c.iniCode + "\n");
        // Each catalogue holds its own file name as text 7729, so the text that comes back tells
        // which file the store loaded.
        for (const std::string& f : c.files)
            WriteFile(lang + "/" + f, CatalogueText(kFileVersion, {{7729, f}}));
        const std::string found = FindCatalogueFile(lang);
        if (c.expected) {
            EXPECT_EQ(found, lang + "/" + c.expected) << c.name;
            EXPECT_EQ(MakeStore({lang})->TranslatedText(7729), c.expected) << c.name;
        } else {
            EXPECT_EQ(found, "") << c.name;
            EXPECT_EQ(MakeStore({lang})->TranslatedText(7729), "Command sequence error.") << c.name;
        }
    }
}

TEST(faultlex_Store, FirstFolderWithACatalogueWins) {
    plat::testing::TempRoot root;
    WriteFile(root.sub("app/Language/Faultlex.nl-NL.lng"), CatalogueText(kFileVersion, {{7729, "app"}}));
    WriteFile(root.sub("later/Language/Faultlex.nl-NL.lng"), CatalogueText(kFileVersion, {{7729, "later"}}));
    // The first folder was not created and is simply skipped. Of the two that hold a catalogue of
    // the same name, the earlier in the list answers and the later one is not merged in.
    auto store = MakeStore({root.sub("host/Language"), root.sub("app/Language"), root.sub("later/Language")});
    EXPECT_EQ(store->TranslatedText(7729), "app");
}

TEST(faultlex_Store, LanguageFoldersOfAHost) {
    struct Case {
        std::string host;
        std::string app;
        std::vector<std::string> expected;
    };
    // Normally the result is "Language" below the host's folder, then below the application's,
    // with a repeated folder listed once as in the second row. Rows four and five show that the
    // special host name matches in either case and with or without its extension. Row six adds a
    // second path with one folder name exchanged. Paths that are relative or empty contribute
    // nothing, so row seven yields an empty list.
    const Case cases[] = {
        {"/opt/qln/bin/FidelloWorker", "", {"/opt/qln/bin/Language"}},
        {"/opt/qln/bin/Viewer", "/opt/qln/bin", {"/opt/qln/bin/Language"}},
        {"/opt/qln/bin/Viewer", "/opt/spanlar", {"/opt/qln/bin/Language", "/opt/spanlar/Language"}},
        {"/opt/adobe/Photoshp.exe", "", {"/opt/adobe/Plug-Ins/Ravelund/Language"}},
        {"/opt/adobe/PHOTOSHP", "", {"/opt/adobe/Plug-Ins/Ravelund/Language"}},
        {"/opt/Ostrel/bin/Viewer", "", {"/opt/Ostrel/bin/Language", "/opt/Spanlar/bin/Language"}},
        {"Viewer", "relative", {}},
        {"", "/opt/spanlar", {"/opt/spanlar/Language"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageFoldersFor(c.host, c.app), c.expected) << c.host << " | " << c.app;
}

TEST(faultlex_Store, DefaultSettingsUseTheRegisteredScanningApplication) {
    plat::testing::TempRoot root;
    using namespace plat::registry;
    // Must stay ahead of the first SetString, as it checks the answer while no application is
    // registered.
    EXPECT_EQ(ScanningAppFolder(), "");
    // The registered value is the path of the program file, stored under the key's unnamed value;
    // ScanningAppFolder returns only its folder.
    ASSERT_EQ(SetString(Root::LocalMachine, kScanningAppKey, kKeyWow64_32Key, "", "/opt/spanlar/Spanlar.exe"), 0);
    EXPECT_EQ(ScanningAppFolder(), "/opt/spanlar");
    TextStoreSettings s = DefaultSettings();
    // The registered application's folders, then the package's.
    auto at = [](const std::vector<std::string>& list, const std::string& item) {
        // For a missing item std::find returns end(), which makes the index equal to the list's
        // size. The checks for an index below size() therefore mean that the item is in the list.
        return std::find(list.begin(), list.end(), item) - list.begin();
    };
    const std::vector<std::string>& languages = s.languageFolders;
    ASSERT_LT(at(languages, "/opt/spanlar/Language"), static_cast<std::ptrdiff_t>(languages.size()));
    // InstalledLanguageFolder may be empty, and then there is no package folder whose place at the
    // end could be checked.
    if (!InstalledLanguageFolder().empty()) {
        EXPECT_EQ(languages.back(), InstalledLanguageFolder());
    }
    const std::vector<std::string>& libraries = s.scannerLibraryFolders;
    // Libraries are looked for in the program's own folder before the registered application's.
    EXPECT_EQ(libraries.front(), plat::ProgramFolder());
    ASSERT_LT(at(libraries, "/opt/spanlar"), static_cast<std::ptrdiff_t>(libraries.size()));
    EXPECT_LT(at(libraries, plat::ProgramFolder()), at(libraries, "/opt/spanlar"));

    ASSERT_EQ(SetString(Root::LocalMachine, kScanningAppKey, kKeyWow64_32Key, "", "Spanlar.exe"), 0);
    EXPECT_EQ(ScanningAppFolder(), "") << "a relative path is no folder";
}

// --- the scanner library's own texts ---

TEST(faultlex_Store, ScannerTextComesFirstWithTheResultLine) {
    plat::testing::TempRoot root;
    // The scripted answers are keyed by the low 16 bits alone, so a code such as 0x80642C00 finds
    // its answer only if the store strips the upper half before asking.
    auto scanner = std::make_shared<ScriptedScanner>();
    scanner->answers[0x2C00] = "Incorrect scanner status.";
    // The line is 22 characters long: 2 line feeds, 11 for "qlnResult: " and 9 for "100-11264".
    // That leaves 232 letters for the longest text that still gets the line and 233 for the
    // shortest that does not. The codes 11265 and 11266 have as many digits, so the same length
    // serves all three.
    const std::string tail = "\n\nqlnResult: 100-11264";
    scanner->answers[0x2C01] = std::string(254 - tail.size(), 'a');  // with the tail: 254, below 255
    scanner->answers[0x2C02] = std::string(255 - tail.size(), 'b');  // with the tail: 255, too long
    auto store = MakeStore({root.sub("Language")}, scanner);

    // The low 16 bits, 0x2C00, print as 11264, and the module field above them, 0x064, prints as
    // 100. The cast is needed because the literal does not fit a signed int.
    EXPECT_EQ(store->ErrorText(static_cast<int>(0x80642C00)), "Incorrect scanner status.\n\nqlnResult: 100-11264");
    // Module 0 is printed as well, not left out.
    EXPECT_EQ(store->ErrorText(0x2C00), "Incorrect scanner status.\n\nqlnResult: 0-11264");
    EXPECT_EQ(store->ErrorText(static_cast<int>(0x80642C01)), scanner->answers[0x2C01] + "\n\nqlnResult: 100-11265");
    EXPECT_EQ(store->ErrorText(static_cast<int>(0x80642C02)), scanner->answers[0x2C02]) << "no room for the line";
    EXPECT_EQ(store->ErrorText(0x2900), "Scanner is warming up.") << "no scanner text: the table";

    // The earlier lookups were recorded too; without clearing them the check for an empty list
    // would fail.
    scanner->asked.clear();
    EXPECT_EQ(store->ErrorText(0x01FF2C00), kCallProvider);
    EXPECT_TRUE(scanner->asked.empty()) << "module 0x1FF never asks the scanner library";
}

TEST(faultlex_Store, ScannerLibraryFoundByPathAnswers) {
    plat::testing::TempRoot root;
    auto binding = std::make_shared<ScannerLibraryBinding>(
        std::vector<std::string>{root.sub("nothing-here"), FAULTLEX_FAKE_WITH_ENTRY_DIR});
    ASSERT_TRUE(binding->Available());
    auto store = MakeStore({root.sub("Language")}, binding);
    EXPECT_EQ(store->ErrorText(static_cast<int>(0x80642C00)), "Incorrect scanner status.\n\nqlnResult: 100-11264");
    // The line for this code, "0-14848" included, takes 20 characters, so the whole would be 270.
    // The text is then returned alone and uncut.
    EXPECT_EQ(store->ErrorText(0x3A00), std::string(250, 'L')) << "250 + the line would pass 255";
    EXPECT_EQ(store->ErrorText(0x4000), std::string(255, 'X')) << "the library's text is cut to its buffer";
    // An answer that is present but empty must not hide the table, or the user would see a blank
    // message.
    EXPECT_EQ(store->ErrorText(0x1234), kCallProvider) << "an empty answer counts as none";
    EXPECT_EQ(store->ErrorText(0x2900), "Scanner is warming up.") << "a failed answer counts as none";
}

TEST(faultlex_Store, MissingScannerLibraryOrEntryGivesTheTable) {
    plat::testing::TempRoot root;
    std::filesystem::create_directories(root.sub("empty"));
    // Five ways to end up without a usable library: no folders, an empty folder, a folder that
    // does not exist, a library lacking the entry, and a relative path to one that would otherwise
    // do.
    const std::vector<std::vector<std::string>> folderLists = {
        {},
        {root.sub("empty")},
        {root.sub("does/not/exist")},
        {FAULTLEX_FAKE_WITHOUT_ENTRY_DIR},
        // Only absolute folders count, whatever the working folder holds.
        {std::filesystem::relative(FAULTLEX_FAKE_WITH_ENTRY_DIR).string()},
    };
    for (const auto& folders : folderLists) {
        auto binding = std::make_shared<ScannerLibraryBinding>(folders);
        // The first list is empty, so the failure message must not index it.
        EXPECT_FALSE(binding->Available()) << (folders.empty() ? "" : folders[0]);
        // Asking an unavailable binding is allowed and gives no answer, which lets a store hold
        // one and fall through to its table.
        EXPECT_EQ(binding->ErrorMessage(0x2C00), std::nullopt);
        auto store = MakeStore({root.sub("Language")}, binding);
        EXPECT_EQ(store->ErrorText(0x2C00), "Command sequence error.");
        EXPECT_EQ(store->ErrorText(0), "SCSI_STATUS_GOOD");
    }
}

TEST(faultlex_Store, QuestionsFromManyThreadsAtOnce) {
    plat::testing::TempRoot root;
    // Version 0.1 differs from the reference version, so the threads, which start together on a
    // fresh store, all compete to raise the one warning.
    WriteFile(root.sub("Language/Faultlex.de-DE.lng"), CatalogueText("0.1", {{7729, "Befehlsfolge falsch."}}));
    NotifyRecorder notes;
    auto store = MakeStore({root.sub("Language")},
                           std::make_shared<ScannerLibraryBinding>(std::vector<std::string>{FAULTLEX_FAKE_WITH_ENTRY_DIR}));
    std::vector<std::thread> threads;
    // The threads only count mismatches, 200 rounds of three lookups in each of the eight, and the
    // main thread judges the total after joining them.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Three sources are mixed in every round: 0x2C01 has no text anywhere and ends in
                // the service sentence, 0x2C00 is answered by the scanner library, and 7729 by the
                // catalogue. Calling rfind with position 0 tests for a prefix, since the result
                // line follows the text.
                if (store->ErrorText(0x2C01) != kCallProvider || store->ErrorText(0x2C00).rfind("Incorrect", 0) != 0 ||
                    store->TranslatedText(7729) != "Befehlsfolge falsch.")
                    ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(notes.shown().size(), 1u) << "the version warning, once";
}

TEST(faultlex_Store, PlantedScannerLibraryIsPassedOverWithItsReason) {
    plat::testing::TempRoot root;
    // A library without the message entry, writable by anyone, ahead of the
    // one with it: taken, it would leave the library without answers.
    const std::string planted = root.sub("planted");
    std::filesystem::create_directories(planted);
    const std::string plantedFile = planted + "/" + kScannerLibraryFile;
    std::filesystem::copy_file(std::string(FAULTLEX_FAKE_WITHOUT_ENTRY_DIR) + "/" + kScannerLibraryFile, plantedFile);
    // Set after the copy, because copy_file gives the new file the permissions of its source.
    // Write access for others is the reason expected in the notice.
    std::filesystem::permissions(plantedFile, std::filesystem::perms(0666));
    NotifyRecorder notes;
    // The order matters: both unusable folders come before the good one, so the search has to get
    // past each of them to become available.
    auto binding = std::make_shared<ScannerLibraryBinding>(
        std::vector<std::string>{root.sub("missing"), planted, FAULTLEX_FAKE_WITH_ENTRY_DIR});
    EXPECT_TRUE(binding->Available());
    // Each folder passed over has its own notice, so the texts are joined and searched without
    // depending on their order.
    std::string all;
    for (const auto& shown : notes.shown())
        all += shown.text + "\n";
    EXPECT_NE(all.find(plantedFile + ": is writable by others"), std::string::npos) << all;
    EXPECT_NE(all.find(root.sub("missing") + ": the folder does not exist"), std::string::npos) << all;
}

// A scanner library planted where another user could have put it is passed
// over with its reason and none of its code runs: the texts come from the
// table, as without a library. The genuine one in the user's folder answers.
TEST(faultlex_Store, PlantedScannerLibraryNeverRunsAndTheTableAnswers) {
    plat::testing::TempRoot root;
    plat::testing::CPlantedModule planted(root.sub("mark"));
    const auto places =
        plat::testing::CPlantedModule::PlantWhereOthersWrite(QLN_PLANTED_MODULE, root.sub("planted"), kScannerLibraryFile);
    for (const plat::testing::PlantedPlace& place : places) {
        SCOPED_TRACE(place.what);
        // A recorder for each place, so that the count of one notice below starts from zero every
        // time.
        NotifyRecorder notes;
        auto binding = std::make_shared<ScannerLibraryBinding>(std::vector<std::string>{place.folder});
        EXPECT_FALSE(binding->Available());
        EXPECT_EQ(MakeStore({root.sub("Language")}, binding)->ErrorText(0x2C00), "Command sequence error.");
        ASSERT_EQ(notes.shown().size(), 1u);
        EXPECT_EQ(notes.shown()[0].text,
                  "scanner library passed over: " + place.folder + "/" + kScannerLibraryFile + ": " + place.reason);
    }
    // Asked after the loop, so it covers every place tried above.
    EXPECT_FALSE(planted.Ran());
    // The counter-check: a library put into a folder under the same temporary root is accepted, so
    // the refusals above come from the places themselves and not from where the test runs.
    const std::string genuine = root.sub("genuine");
    plat::testing::CPlantedModule::Plant(std::string(FAULTLEX_FAKE_WITH_ENTRY_DIR) + "/" + kScannerLibraryFile,
                                         genuine + "/" + kScannerLibraryFile);
    auto binding = std::make_shared<ScannerLibraryBinding>(std::vector<std::string>{genuine});
    EXPECT_TRUE(binding->Available());
    EXPECT_EQ(MakeStore({root.sub("Language")}, binding)->ErrorText(static_cast<int>(0x80642C00)),
              "Incorrect scanner status.\n\nqlnResult: 100-11264");
}

TEST(faultlex_Store, LanguageFolderThatIsAFifoIsPassedOverWithoutWaiting) {
    plat::testing::TempRoot root;
    const std::string fifo = root.sub("fifo/Language");
    // Only the parent is created, since mkfifo fails when the name already exists.
    std::filesystem::create_directories(root.sub("fifo"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and here there is none. A
    // plain open of either name would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(root.sub("fifo/Language.ini").c_str(), 0644), 0);
    WriteFile(root.sub("real/Language/Faultlex.nl-NL.lng"), CatalogueText(kFileVersion, {{7729, "echt"}}));
    NotifyRecorder notes;
    auto store = MakeStore({fifo, root.sub("real/Language")});
    EXPECT_EQ(store->TranslatedText(7729), "echt");
    // Just the folder is reported: the FIFO in place of Language.ini adds no notice, and neither
    // does the good folder after it.
    ASSERT_EQ(notes.shown().size(), 1u);
    EXPECT_EQ(notes.shown()[0].text, fifo + ": the language folder is not a folder; passed over");
}

TEST(faultlex_Store, PackagesLanguageFolderIsSearchedLast) {
    const std::vector<std::string> folders = SearchedLanguageFolders("/opt/qln/bin/Viewer", "/opt/spanlar");
    std::vector<std::string> expected = {"/opt/qln/bin/Language", "/opt/spanlar/Language"};
    // The package's folder can be empty, so the expected list is built the same way at run time
    // instead of being fixed.
    if (!InstalledLanguageFolder().empty()) {
        expected.push_back(InstalledLanguageFolder());
    }
    EXPECT_EQ(folders, expected);
}

// The installed English catalogue holds every built-in English text unchanged,
// so installing it changes no text, and it carries this build's version.
TEST(faultlex_Store, EnglishCatalogueAgreesWithTheBuiltInTexts) {
    std::string why;
    auto catalogue = Catalogue::Load(FAULTLEX_ENGLISH_CATALOGUE, &why);
    // Must be an ASSERT: the lines below dereference the result, and the streamed reason tells why
    // the file was refused.
    ASSERT_TRUE(catalogue) << why;
    EXPECT_EQ(catalogue->version(), kFileVersion);
    EXPECT_EQ(catalogue->damagedLines(), 0u);
    // Checked in one direction only: a built-in text that is missing or altered in the catalogue
    // fails, while extra catalogue entries would pass unnoticed.
    for (const StringRow& row : EnglishStrings()) {
        const std::string* text = catalogue->Find(row.number);
        ASSERT_NE(text, nullptr) << row.number;
        EXPECT_EQ(*text, row.text) << row.number;
    }
}

}  // namespace
}  // namespace faultlex
