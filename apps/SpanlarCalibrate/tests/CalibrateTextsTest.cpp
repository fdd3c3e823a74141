// The program's texts: the table, the translators' template and the
// catalogue with its version check.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "LanguageCatalogue/Catalogue.h"
#include "calibrate/CalibrateTexts.h"
#include "qln_test_root.h"

namespace {

using namespace qln::calibrate;

// LoadProgramLanguage gets only the program folder and a language code, so the path built here has
// to be the one it looks for: code "de" gives Language/SpanlarCalibrateRes.de.lng. The stream is a
// temporary, so the file is flushed and closed before the function returns.
void WriteCatalogue(const std::filesystem::path& programFolder, const std::string& code, const std::string& body) {
    std::filesystem::create_directories(programFolder / "Language");
    std::ofstream(programFolder / "Language" / ("SpanlarCalibrateRes." + code + ".lng")) << body;
}

// The first line of a catalogue: the magic, a tab and the version. Tests change only the version,
// so a refusal comes from that alone.
std::string Header(const std::string& version) { return std::string(kLanguageCatalogueMagic) + "\t" + version + "\n"; }

TEST(CalibrateTexts, TemplateHoldsEveryIdOfTheTable) {
    std::string why;
    auto cat = langcatalogue::Catalogue::Load(QLN_CALIBRATE_TEXT_TEMPLATE, kLanguageCatalogueMagic, &why);
    ASSERT_TRUE(cat) << why;
    EXPECT_EQ(cat->version(), kProgramFileVersion);
    EXPECT_EQ(cat->damagedLines(), 0u);
    // Equal sizes, together with a successful Find for each id below, also show that the template
    // has no ids beyond the table's, provided the table's ids are distinct.
    EXPECT_EQ(cat->size(), ProgramTexts().size());
    for (const ProgramTextEntry& e : ProgramTexts()) {
        EXPECT_GE(e.id, 10800);
        EXPECT_LE(e.id, 10849);
        const std::string* text = cat->Find(e.id);
        ASSERT_NE(text, nullptr) << "the template lacks " << e.id;
        EXPECT_EQ(*text, e.english) << e.id;
    }
}

TEST(CalibrateTexts, TheDialogsTextsAreTheProgramsOwn) {
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {10800, "Online retrieval of the IT8 reference file was unsuccessful."},
        {10801, "Invalid file selected."},
        {10802, "Unable to copy file to destination folder."},
        {10803, "Generic IT8 reference file does not exist."},
        {10847, "Erase Parameter Blocks..."},
        {10849, "No valid it8 reference file found."},
        {10850, ""},
    };
    // 10850 lies one past the range checked above; an id without a text gives an empty string and
    // no failure.
    for (const auto& c : cases)
        EXPECT_EQ(CalibrateText(c.id), c.text) << c.id;
}

class CalibrateLanguageTest : public ::testing::Test {
protected:
    // The loaded language is state of the whole process, as CalibrateText takes nothing but an id.
    // Without the reset, a failed test could leave its German texts to the tests after it.
    void TearDown() override { ResetProgramLanguage(); }
    plat::testing::TempRoot root;
};

TEST_F(CalibrateLanguageTest, CatalogueOfThisVersionReplacesTheTextsItHas) {
    const std::filesystem::path folder = root.sub("prog");
    WriteCatalogue(folder, "de", Header(kProgramFileVersion) + "10847\tParameterblöcke löschen...\n");
    // The region is no obstacle: "de-DE" is served by the file written for "de". That file holds
    // only 10847, so 10801 still comes from the English table.
    const ProgramLanguage lang = LoadProgramLanguage(folder, "de-DE");
    EXPECT_TRUE(lang.inUse);
    EXPECT_EQ(CalibrateText(10847), "Parameterblöcke löschen...");
    EXPECT_EQ(CalibrateText(10801), "Invalid file selected.");
    ResetProgramLanguage();
    EXPECT_EQ(CalibrateText(10847), "Erase Parameter Blocks...");
}

TEST_F(CalibrateLanguageTest, CatalogueOfAnotherVersionIsNamedAndNotUsed) {
    const std::filesystem::path folder = root.sub("prog");
    WriteCatalogue(folder, "fr", Header("0.9.0.0") + "10847\tEffacer...\n");
    const ProgramLanguage lang = LoadProgramLanguage(folder, "fr");
    EXPECT_FALSE(lang.inUse);
    EXPECT_EQ(lang.mismatchMessage, (folder / "Language" / "SpanlarCalibrateRes.fr.lng").string() +
                                        " does not correspond to this version of SpanlarCalibrate.exe!");
    EXPECT_EQ(CalibrateText(10847), "Erase Parameter Blocks...");
}

}  // namespace
