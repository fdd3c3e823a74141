// The shared reader: each kind of catalogue is known by its own header name.
#include "LanguageCatalogue/Catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(LanguageCatalogue, HeaderNameTellsTheKindOfCatalogue) {
    const std::string ours = "QLNLOWLEVELRES-CATALOGUE\t1.2.3.4\tfr-FR\n1808\tStatut incorrect.\n";
    const std::string theirs = "FAULTLEX-CATALOGUE\t1.2.3.4\tfr-FR\n1808\tStatut incorrect.\n";
    std::string error;
    auto cat = langcatalogue::Catalogue::Parse(ours, "QLNLOWLEVELRES-CATALOGUE", &error);
    ASSERT_TRUE(cat) << error;
    EXPECT_EQ(cat->version(), "1.2.3.4");
    EXPECT_EQ(cat->language(), "fr-FR");
    ASSERT_NE(cat->Find(1808), nullptr);
    EXPECT_EQ(*cat->Find(1808), "Statut incorrect.");

    EXPECT_FALSE(langcatalogue::Catalogue::Parse(theirs, "QLNLOWLEVELRES-CATALOGUE", &error));
    EXPECT_NE(error.find("no catalogue header"), std::string::npos);
    EXPECT_FALSE(langcatalogue::Catalogue::Parse(ours, "", &error)) << "an empty name matches nothing";
}

// A catalogue is a regular file: a FIFO in its place is refused at once (an
// ordinary open would wait for a writer for ever), a real file is read.
TEST(LanguageCatalogue, OnlyARegularFileIsLoaded) {
    char tmpl[] = "/tmp/qln_catalogue_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string folder = tmpl;
    const std::string fifo = folder + "/Faultlex.fr-FR.lng";
    const std::string file = folder + "/QlnLowLevelRes.fr-FR.lng";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(file) << "QLNLOWLEVELRES-CATALOGUE\t1.2.3.4\tfr-FR\n1808\tStatut incorrect.\n";
    std::string error;
    EXPECT_FALSE(langcatalogue::Catalogue::Load(fifo, "FAULTLEX-CATALOGUE", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    auto cat = langcatalogue::Catalogue::Load(file, "QLNLOWLEVELRES-CATALOGUE", &error);
    ASSERT_TRUE(cat) << error;
    EXPECT_NE(cat->Find(1808), nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

}  // namespace
