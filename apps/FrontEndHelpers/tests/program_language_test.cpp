// A program's language catalogue: which file is looked at and what comes of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "LanguageCatalogue/Catalogue.h"
#include "frontend/program_language.h"

namespace {

namespace fs = std::filesystem;
using qln::frontend::CatalogueOutcome;
using qln::frontend::FindProgramCatalogue;

class ProgramCatalogueTest : public ::testing::Test {
protected:
    ProgramCatalogueTest() {
        // mkdtemp writes the chosen name over the X's, so it needs a writable array, not a string
        // literal.
        char tmpl[] = "/tmp/qlnlang.XXXXXX";
        folder = ::mkdtemp(tmpl);
        fs::create_directories(folder / "Language");
    }
    ~ProgramCatalogueTest() override { fs::remove_all(folder); }
    void Write(const std::string& file, const std::string& content) {
        std::ofstream(folder / "Language" / file) << content;
    }
    fs::path folder;
};

TEST_F(ProgramCatalogueTest, OnlyACatalogueOfTheOwnVersionIsTaken) {
    // The header holds mark, version and language, separated by tabs; each later line holds a
    // number and its text. Only the German file passes: the French one differs in the last part of
    // the version, the Italian one has a shortened mark and no version, and the Dutch one is well
    // formed but carries another mark.
    Write("AppRes.de.lng", "APPRES-CATALOGUE\t1.2.3.4\tde\n1\tEins\n");
    Write("AppRes.fr-FR.lng", "APPRES-CATALOGUE\t1.2.3.5\tfr\n1\tUn\n");
    Write("AppRes.it.lng", "APPRES-CATALOG");
    Write("AppRes.nl.lng", "OTHER-CATALOGUE\t1.2.3.4\tnl\n1\tEen\n");
    struct Case {
        const char* code;
        CatalogueOutcome outcome;
        const char* file;
    } cases[] = {
        {"de-DE", CatalogueOutcome::InUse, "AppRes.de.lng"},  // the language alone after the full code
        {"de", CatalogueOutcome::InUse, "AppRes.de.lng"},
        {"fr-FR", CatalogueOutcome::OtherVersion, "AppRes.fr-FR.lng"},
        {"it", CatalogueOutcome::NotACatalogue, "AppRes.it.lng"},
        {"nl", CatalogueOutcome::NotACatalogue, "AppRes.nl.lng"},
        {"es", CatalogueOutcome::None, ""},
        {"en-US", CatalogueOutcome::None, ""},
        {"", CatalogueOutcome::None, ""},
    };
    for (const Case& c : cases) {
        const auto found = FindProgramCatalogue(folder, "AppRes", "APPRES-CATALOGUE", c.code, "1.2.3.4");
        EXPECT_EQ(found.outcome, c.outcome) << c.code;
        // A refused file is still named in the path while its catalogue stays null; when no file
        // is found, the path is empty too.
        EXPECT_EQ(found.path.filename().string(), c.file) << c.code;
        EXPECT_EQ(found.catalogue != nullptr, c.outcome == CatalogueOutcome::InUse) << c.code;
    }
    const auto de = FindProgramCatalogue(folder, "AppRes", "APPRES-CATALOGUE", "de", "1.2.3.4");
    ASSERT_NE(de.catalogue->Find(1), nullptr);
    EXPECT_EQ(*de.catalogue->Find(1), "Eins");
    // The version comes from the file's own header, not from the one asked for, even though the
    // file is refused.
    EXPECT_EQ(FindProgramCatalogue(folder, "AppRes", "APPRES-CATALOGUE", "fr-FR", "1.2.3.4").version, "1.2.3.5");
}

TEST_F(ProgramCatalogueTest, TheProgramFolderCountsOnlyWithItsLanguageFolder) {
    EXPECT_EQ(qln::frontend::ProgramLanguageBase(folder), folder);
    // The Language folder has no Language folder inside it, so some other path must come back.
    EXPECT_NE(qln::frontend::ProgramLanguageBase(folder / "Language"), folder / "Language");
}

}  // namespace
