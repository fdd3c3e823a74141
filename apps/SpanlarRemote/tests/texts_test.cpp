// The program's texts: the language catalogue with its version check, the
// About box texts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "LanguageCatalogue/Catalogue.h"
#include "qln_test_root.h"
#include "remote/port_server.h"
#include "remote/program_language.h"
#include "remote/server_app.h"

namespace {

using namespace qln::remote;

// The body goes out verbatim, so the caller puts the header line in front of it. The stream
// truncates, so a second call with the same code replaces the catalogue of the first.
void WriteCatalogue(const std::filesystem::path& programFolder, const std::string& code, const std::string& body) {
    std::filesystem::create_directories(programFolder / "Language");
    std::ofstream(programFolder / "Language" / ("SpanlarRemoteRes." + code + ".lng")) << body;
}

// The first line of a catalogue: magic, tab, version. An empty version still leaves the magic and
// the tab.
std::string Header(const std::string& version) { return std::string(kLanguageCatalogueMagic) + "\t" + version + "\n"; }

// The language in use is state of the whole process, so it is reset after each test, also after
// one that a failed ASSERT ended early. The plain ProgramTexts tests below expect English and rely
// on this.
class ProgramLanguageTest : public ::testing::Test {
protected:
    void TearDown() override { ResetProgramLanguage(); }
    plat::testing::TempRoot root;
};

TEST_F(ProgramLanguageTest, CatalogueOfThisVersionReplacesTheTextsItHas) {
    const std::filesystem::path folder = root.sub("prog");
    WriteCatalogue(folder, "de", Header(kProgramFileVersion) + "105\tLäuft\n129\tÜber %s\n");
    const ProgramLanguage lang = LoadProgramLanguage(folder, "de-AT");  // falls back to the language alone
    EXPECT_TRUE(lang.inUse);
    EXPECT_TRUE(lang.mismatchMessage.empty());
    EXPECT_EQ(lang.cataloguePath, (folder / "Language" / "SpanlarRemoteRes.de.lng").string());
    EXPECT_EQ(ProgramText(105), "Läuft");
    EXPECT_EQ(ProgramText(106), "Not running");  // missing in the catalogue: English
    // The title is built from text 129: "Über %s" with the product name gives "Über Remote".
    EXPECT_EQ(MakeAboutTexts("Remote", "2.0").title, "Über Remote");
    ResetProgramLanguage();
    EXPECT_EQ(ProgramText(105), "Running");
}

TEST_F(ProgramLanguageTest, CatalogueOfAnotherVersionIsNamedAndNotUsed) {
    const std::filesystem::path folder = root.sub("prog");
    // A header with no version counts as another version too, not as a broken file.
    for (const std::string version : {"0.9.0.0", ""}) {
        SCOPED_TRACE(version);
        WriteCatalogue(folder, "fr", Header(version) + "105\tEn marche\n");
        const ProgramLanguage lang = LoadProgramLanguage(folder, "fr");
        EXPECT_FALSE(lang.inUse);
        EXPECT_EQ(lang.mismatchMessage, (folder / "Language" / "SpanlarRemoteRes.fr.lng").string() +
                                            " does not correspond to this version of SpanlarRemote.exe!");
        EXPECT_EQ(ProgramText(105), "Running");
    }
}

// Four ways to end up with English and no message: no language code, English itself, a file
// without the magic, and a language without a file.
TEST_F(ProgramLanguageTest, NoUsableCatalogueShowsNothing) {
    const std::filesystem::path folder = root.sub("prog");
    WriteCatalogue(folder, "it", "not a catalogue\n105\tIn funzione\n");
    // The version is a wrong one on purpose: if en-GB fell back to this file, a mismatch message
    // would appear and the test would fail.
    WriteCatalogue(folder, "en", Header("0.1") + "105\tGoing\n");
    for (const std::string code : {"", "en-GB", "it", "es"}) {
        SCOPED_TRACE(code);
        const ProgramLanguage lang = LoadProgramLanguage(folder, code);
        EXPECT_FALSE(lang.inUse);
        EXPECT_TRUE(lang.mismatchMessage.empty());
        EXPECT_EQ(ProgramText(105), "Running");
    }
}

TEST(ProgramTexts, FormatTakesOnlyPlainArgumentsFromCatalogueTexts) {
    EXPECT_EQ(FormatText("%s Version %s", {"A", "1.2"}), "A Version 1.2");
    EXPECT_EQ(FormatText("%s", {"%s %d"}), "%s %d");  // arguments are not read as formats
    // Only %s and %% are interpreted: %d and %n stay as text and take no argument, so "x" goes to
    // the first %s. The second %s has no argument left and gives nothing, which leaves the space
    // at the end.
    EXPECT_EQ(FormatText("%d %n 100%% %s %s", {"x"}), "%d %n 100% x ");
    EXPECT_EQ(FormatText("trailing %", {}), "trailing %");
}

// Inserts are %n or %n!format!, numbered from 1. In "%2!s% before %1!s!" the part after %2 is no
// complete format, so %2 alone becomes "b", "!s%" stays as text, and %1!s! becomes "a".
TEST(ProgramTexts, MessageFormatInsertsTakeTheirNumberedArguments) {
    const struct {
        const char* format;
        std::initializer_list<std::string_view> args;
        const char* expected;
    } cases[] = {
        {"Error starting (error code %1!d!)", {"10048"}, "Error starting (error code 10048)"},
        {"%1!s! *", {"host-a"}, "host-a *"},
        {"%1!s!", {"%2!s! 100%%"}, "%2!s! 100%%"},  // arguments are not read as formats
        {"%2!s% before %1!s!", {"a", "b"}, "b!s% before a"},
        {"%3!s!|%1", {"a"}, "|a"},                   // a missing argument gives nothing
        {"100%% %x %0 %", {"a"}, "100% %x %0 %"},   // not inserts
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatMessageText(c.format, c.args), c.expected) << c.format;
}

// The translators' template lists every text the program shows, under the
// program's version, with the English texts of the table.
TEST(ProgramTexts, TemplateHoldsEveryIdOfTheTable) {
    std::string why;
    auto cat = langcatalogue::Catalogue::Load(QLN_REMOTE_TEXT_TEMPLATE, kLanguageCatalogueMagic, &why);
    ASSERT_TRUE(cat) << why;
    EXPECT_EQ(cat->version(), kProgramFileVersion);
    EXPECT_EQ(cat->damagedLines(), 0u);
    // Equal sizes together with the lookup of each id below also rule out ids in the template that
    // the table does not have.
    EXPECT_EQ(cat->size(), ProgramTexts().size());
    for (const ProgramTextEntry& e : ProgramTexts()) {
        const std::string* text = cat->Find(e.id);
        // An ASSERT, as the pointer is dereferenced next; the first missing id ends the test.
        ASSERT_NE(text, nullptr) << "the template lacks " << e.id;
        EXPECT_EQ(*text, e.english) << e.id;
        EXPECT_EQ(ProgramText(e.id), e.english);
    }
}

// The listener's status texts come from the catalogue, 133 with its code.
TEST_F(ProgramLanguageTest, ListenerStatusTextsAreTranslated) {
    const std::filesystem::path folder = root.sub("prog");
    WriteCatalogue(folder, "de", Header(kProgramFileVersion) +
                                     "133\tFehler beim Start (Fehlercode %1!d!)\n110\tAngehalten\n");
    // A refused catalogue would leave the English texts in place, so the checks below would mean
    // nothing.
    ASSERT_TRUE(LoadProgramLanguage(folder, "de").inUse);
    EXPECT_EQ(StatusTextErrorStarting(98), "Fehler beim Start (Fehlercode 98)");
    EXPECT_EQ(ProgramText(110), "Angehalten");
    ResetProgramLanguage();
    EXPECT_EQ(StatusTextErrorStarting(98), "Error starting (error code 98)");
}

TEST(ProgramTexts, AboutNamesTheProductItsVersionAndTheFileVersion) {
    const AboutTexts named = MakeAboutTexts("Spanlar Remote", "5.1.2");
    EXPECT_EQ(named.title, "About Spanlar Remote");
    EXPECT_EQ(named.productLine, "Spanlar Remote Version 5.1.2");
    // Without a third argument the file version is the program's own.
    EXPECT_EQ(named.fileVersion, kProgramFileVersion);
    // An empty product name is replaced by "Shared Scanner", while an empty version is inserted as
    // it is and leaves the line ending in a space.
    const AboutTexts unnamed = MakeAboutTexts("", "", "3.0.0.7");
    EXPECT_EQ(unnamed.title, "About Shared Scanner");
    EXPECT_EQ(unnamed.productLine, "Shared Scanner Version ");
    EXPECT_EQ(unnamed.fileVersion, "3.0.0.7");
}

}  // namespace
