// The shared reader: each kind of catalogue is known by its own header name.
#include "LanguageCatalogue/Catalogue.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
