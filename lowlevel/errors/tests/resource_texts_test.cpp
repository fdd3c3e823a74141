// The library's language catalogue: chosen by the user's language, checked
// against the library's version, and its texts in force only when it matches.
#include "errors/resource_texts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <fstream>
#include <string>
#include <vector>

#include "errors/TextConvert.h"
#include "errors/library_error_texts.h"
#include "errors/message_entries.h"
#include "qln_test_root.h"

namespace qln::lowlevel {
namespace {

// The code becomes part of a catalogue file name, so input that is not a plain language with an
// optional region gives an empty code. Encoding and modifier are cut off and the region is put in
// capitals: "en_US.UTF-8@euro" becomes "en-US". A path is refused as a whole, so "de_DE/.." does
// not become "de-DE".
TEST(LibResourceLocale, LanguageCodeOfTheLocale) {
    struct Case {
        const char* locale;
        const char* code;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "de-DE"}, {"fr", "fr"},       {"en_US.UTF-8@euro", "en-US"}, {"de_AT@euro", "de-AT"},
        {"pt-br", "pt-BR"},       {"C", ""},          {"POSIX", ""},                 {"C.UTF-8", ""},
        {"", ""},                 {"x", ""},          {"../../etc/x", ""},           {"de_DE/..", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LanguageCodeOfLocale(c.locale), c.code) << c.locale;
}

class LibResourceTexts : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // Removes the loader before the reset. A loader may refer to objects of the finished test
    // body, so it must not be asked for texts again.
    static void Clean() {
        SetMessageStringLoader(nullptr);
        ResetErrorTexts();
    }
    // Writes the smallest useful catalogue: a comment, the header with magic, version and language
    // separated by tabs, and string 1809, the text for missing media. The temporary stream is
    // closed at the end of its statement, so the file is complete on return.
    void Write(const std::string& name, const std::string& version, const std::string& language = "de-DE") {
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/" + name) << "# translated by hand\n"
                                           << "QLNLOWLEVELRES-CATALOGUE\t" << version << "\t" << language << "\n"
                                           << "1809\tBitte Papier einlegen.\n";
    }
    // Does what a start-up does, with the folder, language and own version chosen by the test.
    // Warnings are collected in the fixture instead of being shown.
    ResourceTextsOutcome Prepare(CResourceModule& module, const std::string& code,
                                 const std::string& ownVersion = kQlnLowLevelFileVersion) {
        ResourceTextsSetup s;
        s.languageFolder = folder;
        s.languageCode = code;
        s.ownVersion = ownVersion;
        s.warn = [this](const std::string& text) { warnings.push_back(text); };
        ResourceTextsOutcome out = PrepareResourceTexts(s, module);
        // Texts may have been looked up before the catalogue was ready, so they are dropped here
        // and the next lookup sees the new state.
        ResetErrorTexts();
        return out;
    }
    // Reads the text through the public entry, so a test sees what a client would get. The zeroed
    // buffer makes a failed lookup an empty string.
    static std::string NoMediaText() {
        char text[256] = {};
        scanGetErrorMessageImpl(0x3A00, text, sizeof text);
        return text;
    }

    plat::testing::TempRoot root;
    std::string folder = root.sub("app/Language");
    std::vector<std::string> warnings;
    // Filled while the fixture is constructed, which is before SetUp. It therefore relies on the
    // previous test having removed its loader in TearDown.
    const std::string english = NoMediaText();
};

TEST_F(LibResourceTexts, MatchingCatalogueGivesItsTextsAndLanguage) {
    Write("QlnLowLevelRes.de-DE.lng", kQlnLowLevelFileVersion);
    CResourceModule module;
    const ResourceTextsOutcome out = Prepare(module, "de-DE");
    EXPECT_TRUE(out.inUse);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(out.language, "de-DE");
    EXPECT_EQ(out.cataloguePath, folder + "/QlnLowLevelRes.de-DE.lng");
    EXPECT_EQ(NoMediaText(), "Bitte Papier einlegen.");
    // Without this, the check above would prove nothing if the built-in text happened to be the
    // same.
    EXPECT_NE(english, "Bitte Papier einlegen.");
}

TEST_F(LibResourceTexts, CatalogueOfTheLanguageAloneServesItsRegions) {
    Write("QlnLowLevelRes.de.lng", kQlnLowLevelFileVersion, "de");
    CResourceModule module;
    // No file exists for "de-AT", so the search goes on with "de". The outcome names the language
    // of the catalogue found, not the one requested.
    const ResourceTextsOutcome out = Prepare(module, "de-AT");
    EXPECT_TRUE(out.inUse);
    EXPECT_EQ(out.language, "de");
    EXPECT_EQ(NoMediaText(), "Bitte Papier einlegen.");
}

// What each kind of catalogue leads to: the warning only when there is nothing
// to compare, the translated texts only for the library's own version.
TEST_F(LibResourceTexts, VersionCheckDecidesBetweenTheCatalogueAndTheBuiltInTexts) {
    struct Case {
        const char* what;
        const char* fileVersion;  // null: no file
        const char* ownVersion;
        bool warned;
        bool inUse;
        const char* language;
    };
    // A catalogue without a version counts as a mismatch and stays silent, while a missing file or
    // an unknown own version warns. The language remains "de-DE" whenever a catalogue was found,
    // even if its texts are not used, so it says nothing about inUse.
    const Case cases[] = {
        {"other version", "0.9.0.0", kQlnLowLevelFileVersion, false, false, "de-DE"},
        {"no version", "", kQlnLowLevelFileVersion, false, false, "de-DE"},
        {"no catalogue", nullptr, kQlnLowLevelFileVersion, true, false, "en-US"},
        {"own version unknown", kQlnLowLevelFileVersion, "", true, false, "de-DE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one folder, and the row without a catalogue would otherwise find the file
        // of the row before.
        std::filesystem::remove_all(folder);
        warnings.clear();
        if (c.fileVersion)
            Write("QlnLowLevelRes.de-DE.lng", c.fileVersion);
        // A new module for each row, because the module remembers that its check was made. With a
        // shared one, only the first row would be checked.
        CResourceModule module;
        const ResourceTextsOutcome out = Prepare(module, "de-DE", c.ownVersion);
        EXPECT_EQ(out.warned, c.warned);
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
        // Guards the index, since the list is empty when no warning is expected.
        if (c.warned) {
            EXPECT_EQ(warnings[0], kResourceVersionWarning);
        }
        EXPECT_EQ(out.inUse, c.inUse);
        EXPECT_EQ(out.language, c.language);
        EXPECT_EQ(NoMediaText(), english);
        // The check is made once per process: a second start-up says nothing new.
        Prepare(module, "de-DE", c.ownVersion);
        EXPECT_EQ(warnings.size(), c.warned ? 1u : 0u);
    }
}

TEST_F(LibResourceTexts, EnglishNeedsNoCatalogue) {
    // No catalogue exists here, yet no warning appears: for English the check is skipped
    // altogether, which Checked() shows. The region is not kept, so "en-GB" also reports "en-US".
    for (const char* code : {"", "en", "en-GB"}) {
        CResourceModule module;
        const ResourceTextsOutcome out = Prepare(module, code);
        EXPECT_FALSE(module.Checked()) << code;
        EXPECT_TRUE(warnings.empty());
        EXPECT_EQ(out.language, "en-US");
    }
}

TEST_F(LibResourceTexts, DamagedCatalogueIsNotUsedAndWarnedAbout) {
    std::filesystem::create_directories(folder);
    // The header has a different magic word. The entry for 1809 below it is well formed, but it
    // must not be used once the header is refused.
    std::ofstream(folder + "/QlnLowLevelRes.de-DE.lng") << "FAULTLEX-CATALOGUE\t1.0.0.0\n1809\tx\n";
    CResourceModule module;
    const ResourceTextsOutcome out = Prepare(module, "de-DE");
    EXPECT_TRUE(out.warned);
    EXPECT_FALSE(out.inUse);
    EXPECT_EQ(NoMediaText(), english);
}

// The translators' template lists exactly the texts the library asks its
// catalogue for, in English: a catalogue made from it changes no text.
TEST_F(LibResourceTexts, TranslatorsTemplateMatchesTheLibrary) {
    std::string error;
    auto cat = langcatalogue::Catalogue::Load(QLN_RESOURCE_TEMPLATE, kResourceCatalogueMagic, &error);
    ASSERT_TRUE(cat) << error;
    EXPECT_EQ(cat->version(), kQlnLowLevelFileVersion);
    EXPECT_EQ(cat->damagedLines(), 0u);

    std::set<int> asked;
    // Notes each id the library asks for while serving it from the template. It refers to local
    // variables, so it is valid only until the test body ends, and TearDown then removes it.
    SetMessageStringLoader([&](int id, std::u16string& text) {
        asked.insert(id);
        const std::string* found = cat->Find(id);
        if (found)
            text = qln::errors::Utf8ToUtf16(*found);
        return found != nullptr;
    });
    ResetErrorTexts();
    InitErrorTexts();
    // Equal counts, together with every requested id being found, mean that the template holds no
    // entry the library does not ask for.
    EXPECT_EQ(cat->size(), asked.size());
    for (int id : asked)
        EXPECT_NE(cat->Find(id), nullptr) << "the template lacks " << id;

    // The first walk is stored completely before the second begins. There is only one walk
    // position, so two interleaved walks would disturb each other.
    std::vector<std::pair<QlnResult, std::u16string>> translated;
    std::u16string text;
    for (QlnResult c = GetNextErrorText(text, true, true); c != 0; c = GetNextErrorText(text, false, true))
        translated.emplace_back(c, text);
    size_t i = 0;
    for (QlnResult c = GetNextErrorText(text, true, false); c != 0; c = GetNextErrorText(text, false, false), ++i) {
        // Fatal, because the next lines index the stored list and a longer second walk would run
        // past its end.
        ASSERT_LT(i, translated.size());
        EXPECT_EQ(translated[i].first, c);
        EXPECT_TRUE(translated[i].second == text) << std::hex << c;
    }
    // Catches the opposite case, a second walk that ends early and leaves stored texts uncompared.
    EXPECT_EQ(i, translated.size());
}

}  // namespace
}  // namespace qln::lowlevel
