// The selector without its window: the command line, the table, the packs'
// copy and the log.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/profile_ini.h"
#include "qlnlanguage/LanguageOptions.h"
#include "qlnlanguage/LanguageSelector.h"

namespace fs = std::filesystem;
using namespace qln::language;

namespace {

// A missing file gives an empty string and no error, so checks that a text is absent need another
// check that the file is there.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a fresh folder of its own and removes it afterwards, so tests can run in any
// order or side by side without seeing each other's packs, logs or ini files.
class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        // The pattern must end in six X's; mkdtemp replaces them in this buffer and creates the
        // folder, so the string then holds the real path.
        std::string pattern = (fs::temp_directory_path() / "qlnlanguage.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A program folder with packs of these names, each holding "<name>.txt"
    // and a sub-folder that is not part of the pack.
    fs::path Folder(const std::string& name, const std::vector<std::string>& packs) {
        const fs::path folder = root / name;
        for (const std::string& pack : packs) {
            // The text names its pack, for example "pack German", so a test can tell which pack a
            // copied file came from and whether an older file was replaced.
            WriteFile(folder / "LanguagePacks" / pack / (pack + ".txt"), "pack " + pack + "\n");
            WriteFile(folder / "LanguagePacks" / pack / "sub" / "deep.txt", "not copied\n");
        }
        // With an empty list of packs the loop makes nothing, so the folder is made here in any
        // case.
        fs::create_directories(folder);
        return folder;
    }
    fs::path root;
};

// Returns the options by value, so they outlive the parser object that filled them.
LanguageOptions Parse(const std::vector<std::string>& args) {
    CLanguageCommandLineInfo info;
    info.ParseArguments(args);
    return info.options;
}

}  // namespace

// One argument list with the options expected from it. The fields are filled by position in the
// table below, so their order must match it.
struct CommandLineCase {
    std::vector<std::string> args;
    int64_t owner;
    // Kept apart from owner, because an invalid number leaves owner at 0, the same value as when
    // the option is not given.
    bool ownerInvalid;
    std::string language;
    std::vector<std::string> paths;
    std::string log;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Options) {
    const CommandLineCase& c = GetParam();
    const LanguageOptions o = Parse(c.args);
    EXPECT_EQ(o.owner, c.owner);
    EXPECT_EQ(o.ownerInvalid, c.ownerInvalid);
    EXPECT_EQ(o.language, c.language);
    EXPECT_EQ(o.paths, c.paths);
    EXPECT_EQ(o.logPath, c.log);
}

// Options start with "/" or "-" and carry their value after a colon. The owner must be a whole
// signed 64-bit number: "12x" and an empty value are invalid, and so is the number of twenty
// nines, as the largest value has only 19 digits, while the smallest one, -9223372036854775808, is
// still taken.
INSTANTIATE_TEST_SUITE_P(
    Rule, CommandLine,
    ::testing::Values(
        CommandLineCase{{}, 0, false, "", {}, ""},
        CommandLineCase{{"/l:German", "/opt/a", "rel"}, 0, false, "German", {"/opt/a", "rel"}, ""},
        CommandLineCase{{"-l:pt-PT", "-log:/tmp/x.log", "-o:4711"}, 4711, false, "pt-PT", {}, "/tmp/x.log"},
        // "log:" is not read as "l:" with "og:" in front.
        CommandLineCase{{"/log:l.txt"}, 0, false, "", {}, "l.txt"},
        CommandLineCase{{"/o:12x"}, 0, true, "", {}, ""},
        CommandLineCase{{"/o:99999999999999999999"}, 0, true, "", {}, ""},
        CommandLineCase{{"/o:"}, 0, true, "", {}, ""},
        CommandLineCase{{"/o:-9223372036854775808"}, INT64_MIN, false, "", {}, ""},
        // Unknown "-" options are dropped, a "/" argument otherwise is a folder.
        CommandLineCase{{"-x", "-", "/usr/share/qln", "/"}, 0, false, "", {"/usr/share/qln", "/"}, ""},
        // The last of an option given twice counts.
        CommandLineCase{{"/l:de-DE", "/l:fr-FR"}, 0, false, "fr-FR", {}, ""}));

// A text to look up, and the code and name of the row it must give.
struct FindCase {
    std::string text;
    std::string code;
    std::string name;
};
class Find : public ::testing::TestWithParam<FindCase> {};

TEST_P(Find, Row) {
    const LanguageRow& row = FindLanguage(GetParam().text);
    EXPECT_EQ(row.code, GetParam().code);
    EXPECT_EQ(row.name, GetParam().name);
}

// A text matches a row by code or by name, whatever its case. "pt-PT" finds its own row, but
// "Portuguese" finds pt-BR, the first row of that name. A text that matches nothing gives en-US;
// that includes the empty text and "German " with its trailing blank, which is not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Table, Find,
    ::testing::Values(FindCase{"German", "de-DE", "German"}, FindCase{"gERMAN", "de-DE", "German"},
                      FindCase{"de-de", "de-DE", "German"}, FindCase{"pt-PT", "pt-PT", "Portuguese"},
                      FindCase{"Portuguese", "pt-BR", "Portuguese"}, FindCase{"Klingon", "en-US", "English"},
                      FindCase{"", "en-US", "English"}, FindCase{"Chinese Traditional", "zh-TW", "Chinese Traditional"},
                      FindCase{"tr-TR", "tr-TR", "Turkish"}, FindCase{"German ", "en-US", "English"}));

TEST_F(TempRoot, LanguageOnTheCommandLineCopiesEveryPathsPackAndRecordsTheCode) {
    const fs::path a = Folder("a", {"German", "French"});
    const fs::path b = Folder("b", {"German"});
    LanguageSelector s(Parse({"/l:German", a.string(), b.string()}));
    // The default folder is not used when the command line names paths, so it need not exist.
    s.Init(root / "unused");
    s.ApplyLanguage("German");
    // Every path gets the files of the German pack, but neither its sub-folder nor anything from
    // the French pack beside it.
    for (const fs::path& f : {a, b}) {
        EXPECT_EQ(ReadAll(f / "Language" / "German.txt"), "pack German\n");
        EXPECT_FALSE(fs::exists(f / "Language" / "sub"));
        EXPECT_FALSE(fs::exists(f / "Language" / "French.txt"));
    }
    // The ini goes to the first path alone, however many paths received the pack.
    EXPECT_EQ(s.IniPath(), a / "Language.ini");
    EXPECT_EQ(plat::ini::GetString("Main", "Code", "", (a / "Language.ini").string()), "de-DE");
    EXPECT_FALSE(fs::exists(b / "Language.ini"));
    // The ini records the code and not the name. An unreadable file would pass this check too, but
    // the code read from it above shows that it is there.
    EXPECT_EQ(ReadAll(a / "Language.ini").find("German"), std::string::npos);
}

// The text chosen, the code the ini must then hold, and the one pack whose file must arrive.
struct PackCase {
    std::string chosen;
    std::string code;
    std::string copiedPack;
};
// The parameter comes from WithParamInterface because TempRoot is already a test; TestWithParam
// would bring in a second Test base.
class PackChoice : public TempRoot, public ::testing::WithParamInterface<PackCase> {};

TEST_P(PackChoice, CopiesThePackOfTheRowsName) {
    // Packs named "de-DE" and "Elvish" are there as bait: a copy that took the folder of the
    // chosen text, and not of the row's name, would pick them.
    const fs::path a = Folder("a", {"German", "de-DE", "Portuguese", "English", "Elvish"});
    LanguageSelector s(Parse({a.string()}));
    s.Init(root);
    s.ApplyLanguage(GetParam().chosen);
    EXPECT_EQ(plat::ini::GetString("Main", "Code", "", s.IniPath().string()), GetParam().code);
    std::vector<std::string> copied;
    for (const auto& e : fs::directory_iterator(a / "Language"))
        copied.push_back(e.path().filename().string());
    // The order of a directory_iterator is unspecified, which does no harm here as exactly one
    // file is expected.
    EXPECT_EQ(copied, std::vector<std::string>{GetParam().copiedPack + ".txt"});
}

// "Elvish" has a pack but no row in the table, so it falls back to en-US and the English pack is
// copied. "de-DE" finds the German row and so copies the pack German, though a pack called de-DE
// exists.
INSTANTIATE_TEST_SUITE_P(Cases, PackChoice,
                         ::testing::Values(PackCase{"pt-PT", "pt-PT", "Portuguese"},
                                           PackCase{"Portuguese", "pt-BR", "Portuguese"},
                                           PackCase{"Elvish", "en-US", "English"},
                                           PackCase{"de-DE", "de-DE", "German"}));

// The copy merges into the Language folder: a file of the same name is replaced, and files the
// pack does not have stay.
TEST_F(TempRoot, CopyReplacesFilesAndKeepsOthers) {
    const fs::path a = Folder("a", {"German"});
    WriteFile(a / "Language" / "German.txt", "old\n");
    WriteFile(a / "Language" / "Other.lng", "kept\n");
    LanguageSelector s(Parse({a.string()}));
    s.Init(root);
    s.ApplyLanguage("German");
    EXPECT_EQ(ReadAll(a / "Language" / "German.txt"), "pack German\n");
    EXPECT_EQ(ReadAll(a / "Language" / "Other.lng"), "kept\n");
}

TEST_F(TempRoot, NoPathListsTheDefaultFoldersPacksSorted) {
    const fs::path def = Folder("share", {"Swedish", "German", "French"});
    WriteFile(def / "LanguagePacks" / "loose.txt", "a file is no pack\n");
    LanguageSelector s(Parse({}));
    s.Init(def);
    // Init puts the default folder into the options when no path was given, so the later steps
    // work on paths in both cases.
    EXPECT_EQ(s.Options().paths, std::vector<std::string>{def.string()});
    EXPECT_EQ(s.SetupLanguageList(), (std::vector<std::string>{"French", "German", "Swedish"}));
}

TEST_F(TempRoot, MissingOrUnreadablePacksFolderGivesAnEmptyList) {
    LanguageSelector missing(Parse({(root / "none").string()}));
    missing.Init(root);
    EXPECT_TRUE(missing.SetupLanguageList().empty());
    // A packs "folder" that is a file cannot be read as one.
    WriteFile(root / "file" / "LanguagePacks", "x");
    const fs::path log = root / "l.log";
    LanguageSelector notFolder(Parse({(root / "file").string(), "/log:" + log.string()}));
    notFolder.Init(root);
    // A packs folder that cannot be read gives an empty list and a line in the log, not an
    // exception to the caller.
    EXPECT_TRUE(notFolder.SetupLanguageList().empty());
    EXPECT_NE(ReadAll(log).find("EXCEPTION: "), std::string::npos);
}

TEST_F(TempRoot, LogLinesByteForByte) {
    const fs::path a = Folder("a", {"German"});
    const fs::path b = root / "b";  // no pack: its copy fails
    const fs::path log = root / "run.log";
    WriteFile(log, "an older, longer log that must not show through\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    {
        // The language is given in lower case to show both forms in the log: "german" where the
        // typed text is logged, and "de-DE" and "German" once the table's row has been found. The
        // block ends the selector's life, and with it the log, before the file is read.
        LanguageSelector s(Parse({"/o:12x", "/l:german", a.string(), b.string(), "/log:" + log.string()}));
        s.Init(root);
        (void)s.SetupLanguageList();
        s.ApplyLanguage("german");
    }
    const std::string A = a.string(), B = b.string();
    const std::string bFrom = B + "/LanguagePacks/German";
    const std::string expected =
        "--- CmdOptions ---\n"
        "owner: invalid\n"
        "language: german\n"
        "paths:\n"
        "- " + A + "\n"
        "- " + B + "\n"
        "log_path: " + log.string() + "\n"
        "\n"
        "SetupLanguageList, languagePacksPath: " + A + "/LanguagePacks\n"
        "* dir: German\n"
        "Copy, language: german\n"
        "\n"
        "CopyLanguagePack, path: " + A + ", code: de-DE, name: German\n"
        "Copy, from: " + A + "/LanguagePacks/German, to: " + A + "/Language\n"
        "\n"
        "CopyLanguagePack, path: " + B + ", code: de-DE, name: German\n"
        "Copy, from: " + bFrom + ", to: " + B + "/Language\n";
    const std::string got = ReadAll(log);
    // This must be an ASSERT: if the log were shorter than expected, the substr below would start
    // past its end and throw.
    ASSERT_EQ(got.substr(0, expected.size()), expected);
    // The failed path's reason, then the ini.
    const std::string rest = got.substr(expected.size());
    // Searching backwards from position 0 can match only at the very start, so this tests a
    // prefix. The wording of the reason comes from the system, so only the prefix and the path in
    // it are checked.
    EXPECT_EQ(rest.rfind("EXCEPTION: ", 0), 0u) << rest;
    EXPECT_NE(rest.find(bFrom), std::string::npos) << rest;
    // The reason takes up one line. What follows its line break must be exactly the ini step,
    // which shows that the failed second path did not stop it.
    EXPECT_EQ(rest.substr(rest.find('\n') + 1),
              "\nWriteLanguageIni, ini: " + A + "/Language.ini, code: de-DE, name: German\n");
}

TEST_F(TempRoot, OwnerNumberIsLogged) {
    const fs::path log = root / "o.log";
    { LanguageSelector s(Parse({"-o:77", "-log:" + log.string()})); }
    // Constructing the selector is enough to write the options block. Init has not run, so no
    // default folder appears under "paths:".
    EXPECT_EQ(ReadAll(log), "--- CmdOptions ---\nowner: 77\nlanguage: \npaths:\nlog_path: " + log.string() + "\n\n");
}

TEST_F(TempRoot, LogIsNotOpenedThroughALink) {
    const fs::path victim = root / "victim";
    WriteFile(victim, "keep\n");
    fs::create_symlink(victim, root / "link.log");
    {
        LanguageSelector s(Parse({"/log:" + (root / "link.log").string()}));
        EXPECT_FALSE(s.Log().IsOpen());
    }
    // The link's target must be neither emptied nor written to; a log opened through the link
    // would have cut it to nothing.
    EXPECT_EQ(ReadAll(victim), "keep\n");
}

// A failed copy does not end ApplyLanguage: the failure is logged, the file in the way keeps its
// text and the code is still recorded.
TEST_F(TempRoot, UnwritableLanguageFolderLogsTheFailureAndStillWritesTheIni) {
    const fs::path a = Folder("a", {"German"});
    // Not a folder: nothing can be copied into it, whoever runs the test.
    WriteFile(a / "Language", "in the way\n");
    const fs::path log = root / "f.log";
    {
        LanguageSelector s(Parse({a.string(), "/log:" + log.string()}));
        s.Init(root);
        s.ApplyLanguage("German");
    }
    EXPECT_NE(ReadAll(log).find("EXCEPTION: "), std::string::npos);
    EXPECT_EQ(ReadAll(a / "Language"), "in the way\n");
    EXPECT_EQ(plat::ini::GetString("Main", "Code", "", (a / "Language.ini").string()), "de-DE");
}

TEST_F(TempRoot, IniThatCannotBeWrittenIsLogged) {
    const fs::path a = Folder("a", {"German"});
    fs::create_directories(a / "Language.ini");  // a folder where the ini goes
    const fs::path log = root / "i.log";
    {
        LanguageSelector s(Parse({a.string(), "/log:" + log.string()}));
        s.Init(root);
        s.ApplyLanguage("German");
    }
    const std::string text = ReadAll(log);
    const auto at = text.find("WriteLanguageIni, ini: ");
    ASSERT_NE(at, std::string::npos);
    // The search starts at the ini step's own line, so an exception logged earlier by the copy
    // could not satisfy it.
    EXPECT_NE(text.find("EXCEPTION: ", at), std::string::npos) << text;
}

TEST_F(TempRoot, PackThatIsALinkLoopIsLoggedAndChangesNothing) {
    const fs::path a = root / "a";
    fs::create_directories(a / "LanguagePacks");
    // The link points to itself, so every attempt to resolve it fails; it can be neither listed as
    // a folder nor copied from.
    fs::create_symlink(a / "LanguagePacks" / "German", a / "LanguagePacks" / "German");
    const fs::path log = root / "loop.log";
    {
        LanguageSelector s(Parse({a.string(), "/log:" + log.string()}));
        s.Init(root);
        EXPECT_TRUE(s.SetupLanguageList().empty());
        s.ApplyLanguage("German");
    }
    EXPECT_NE(ReadAll(log).find("EXCEPTION: "), std::string::npos);
    EXPECT_FALSE(fs::exists(a / "Language" / "German"));
}

TEST_F(TempRoot, LinksInAPackAreNotFollowed) {
    const fs::path a = Folder("a", {"German"});
    WriteFile(root / "secret", "outside\n");
    fs::create_symlink(root / "secret", a / "LanguagePacks" / "German" / "secret.txt");
    LanguageSelector s(Parse({a.string()}));
    s.Init(root);
    s.ApplyLanguage("German");
    EXPECT_TRUE(fs::exists(a / "Language" / "German.txt"));
    // symlink_status looks at the entry itself. A plain exists would follow a link, and so would
    // miss one that had been copied but whose target was gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(a / "Language" / "secret.txt")));
}
