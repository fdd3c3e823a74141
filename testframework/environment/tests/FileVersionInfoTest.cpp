#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "ElfBuilder.h"
#include "environment/ElfFile.h"
#include "environment/FileVersionInfo.h"
#include "lowlevel/settings/installed_product.h"
#include "platform/folders.h"
#include "qln_test_root.h"
#include "qln_version.h"

namespace {

std::vector<uint8_t> VersionDesc(const std::vector<std::string>& texts, const std::string& translation = "040904B0") {
    std::vector<uint8_t> desc;
    ElfPut(desc, 0xFEEF04BD, 4);
    for (int i = 1; i < 13; ++i)
        ElfPut(desc, static_cast<uint64_t>(i), 4);
    desc.insert(desc.end(), translation.begin(), translation.end());
    for (const auto& t : texts) {
        desc.insert(desc.end(), t.begin(), t.end());
        desc.push_back(0);
    }
    return desc;
}

std::vector<std::string> Texts(const std::string& fileVersion = "1.2.3.4", const std::string& productVersion = "2.0") {
    return {"Company", "Tool", fileVersion, "tool", "(C)", "tool", "Product", productVersion, "", "", "", ""};
}

std::string WriteElf(const plat::testing::TempRoot& root, const std::string& name, const std::vector<uint8_t>& desc) {
    const std::string path = root.sub(name);
    auto bytes = BuildElf({{".note.qln.version", CElfFile::kSectionNote, ElfNote("QLN", 1, desc)}});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
    return path;
}

struct PathCase {
    int value;
    int language;
    int codePage;
    const char* expected;  // null: fails
};

TEST(MakeVersionValuePath, Table) {
    const PathCase cases[] = {
        {1, 0, 1200, "\\StringFileInfo\\000004B0\\CompanyName"},
        {3, 1033, 1200, "\\StringFileInfo\\040904B0\\FileVersion"},
        {12, 1033, 1252, "\\StringFileInfo\\040904E4\\SpecialBuild"},
        {1, 1031, 1200, nullptr},
        {1, 1033, 65001, nullptr},
        {0, 1033, 1200, nullptr},
        {13, 1033, 1200, nullptr},
    };
    for (const auto& c : cases) {
        std::string out = "old";
        EXPECT_EQ(MakeVersionValuePath(out, c.value, c.language, c.codePage), c.expected ? 1 : 0) << c.value;
        EXPECT_EQ(out, c.expected ? c.expected : "") << c.value << " " << c.language << " " << c.codePage;
    }
}

TEST(CFileVersionInfo, ReadsTheBuildsNoteOfThisProgram) {
    CFileVersionInfo info;
    ASSERT_EQ(info.Read(plat::ProgramPath(), 1033, 1200), 1);
    EXPECT_EQ(info.FileVersion(), QLN_FILE_VERSION);
    EXPECT_EQ(info.ProductVersion(), QLN_PRODUCT_VERSION);
    EXPECT_EQ(info.CompanyName(), QLN_COMPANY_NAME);
    EXPECT_EQ(info.InternalName(), "testenv_tests");
    EXPECT_EQ(info.OriginalFilename(), "testenv_tests");
    EXPECT_EQ(info.FileDescription(), "testenv_tests");
    EXPECT_EQ(info.FixedInfo()[0], 0xBD);
}

#ifdef QLN_DELIVERABLE_FOR_TEST
// A shared library the product installs carries the build's version, the one
// its language catalogues are checked against.
TEST(CFileVersionInfo, DeliverableCarriesTheBuildsVersion) {
    CFileVersionInfo info;
    ASSERT_EQ(info.Read(QLN_DELIVERABLE_FOR_TEST, 1033, 1200), 1);
    EXPECT_EQ(info.FileVersion(), QLN_FILE_VERSION);
    EXPECT_EQ(info.InternalName(), "Faultlex");
    EXPECT_EQ(info.OriginalFilename(), "libFaultlex.so");
    EXPECT_EQ(info.FixedInfo()[36], 2);  // file type: library
}
#endif

// readelf, which knows nothing of our reader, lists the same note.
TEST(CFileVersionInfo, ReadelfShowsTheNote) {
    const std::string command = "readelf -n '" + plat::ProgramPath() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    ASSERT_EQ(::pclose(pipe), 0) << "readelf failed";
    EXPECT_NE(output.find(".note.qln.version"), std::string::npos) << output;
    EXPECT_NE(output.find("QLN"), std::string::npos);
    // readelf prints the description as hex bytes: the file version's text is among them.
    std::string hex;
    char two[4];
    for (char ch : std::string(QLN_FILE_VERSION)) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(ch));
        hex += (hex.empty() ? "" : " ") + std::string(two);
    }
    EXPECT_NE(output.find(hex), std::string::npos) << hex;
}

TEST(CFileVersionInfo, LongValueKeepsItsFirst255Characters) {
    plat::testing::TempRoot root;
    auto texts = Texts();
    texts[8] = std::string(300, 'c');
    CFileVersionInfo info;
    ASSERT_EQ(info.Read(WriteElf(root, "long", VersionDesc(texts)), 1033, 1200), 1);
    EXPECT_EQ(info.Comments(), std::string(255, 'c'));
    EXPECT_EQ(info.FileVersion(), "1.2.3.4");
}

TEST(CFileVersionInfo, OtherLanguageOrCodePage) {
    plat::testing::TempRoot root;
    const std::string path = WriteElf(root, "v", VersionDesc(Texts()));
    CFileVersionInfo info;
    ASSERT_EQ(info.Read(path, 1033, 1200), 1);
    // An unsupported language cannot build a path: the texts stay.
    ASSERT_EQ(info.Read(path, 1031, 1200), 1);
    EXPECT_EQ(info.FileVersion(), "1.2.3.4");
    // A supported one the note does not hold: nothing found, empty texts.
    ASSERT_EQ(info.Read(path, 1033, 1252), 1);
    EXPECT_EQ(info.FileVersion(), "");
}

TEST(CFileVersionInfo, DamagedOrMissingNoteReadsNothing) {
    plat::testing::TempRoot root;
    auto cut = VersionDesc(Texts());
    cut.pop_back();  // SpecialBuild without its end
    std::vector<uint8_t> shortDesc(30, 1);
    std::vector<uint8_t> notElf = {'h', 'e', 'l', 'l', 'o'};
    const std::string notElfPath = root.sub("plain");
    std::ofstream(notElfPath).write("hello", 5);
    const std::string otherOwner = root.sub("other");
    {
        auto bytes = BuildElf({{".note.x", CElfFile::kSectionNote, ElfNote("GNU", 1, VersionDesc(Texts()))}});
        std::ofstream(otherOwner, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    }
    for (const std::string& path : {WriteElf(root, "cut", cut), WriteElf(root, "short", shortDesc), notElfPath,
                                     otherOwner, root.sub("missing")}) {
        CFileVersionInfo info;
        EXPECT_EQ(info.Read(path, 1033, 1200), 0) << path;
        EXPECT_EQ(info.FileVersion(), "");
    }
}

struct ProgramInfoFixture : ::testing::Test {
    plat::testing::TempRoot root;
    std::string program = WriteElf(root, "tool", VersionDesc(Texts("1.2.3.4", "2.0")));
};

TEST_F(ProgramInfoFixture, KindZeroTakesTheVersionRecord) {
    qln::lowlevel::InstalledProductInfo product;
    product.version = "4.5";
    CProgramInfo info;
    info.Load(program, 0, "Version", "Build", &product);
    EXPECT_EQ(info.programName, "Tool");
    EXPECT_EQ(info.versionLine, "Version 2.0");
    EXPECT_EQ(info.buildLine, "1.2.3.4");
    EXPECT_FALSE(info.versionOverridden);
}

TEST_F(ProgramInfoFixture, KindOneAppliesTheProduct) {
    qln::lowlevel::InstalledProductInfo product;
    product.version = "4.5";
    product.installBuild = "77";
    product.name = "Spanlar";
    product.company = "Company";
    product.path = "/opt/x";
    product.oemType = -1;
    CProgramInfo info;
    info.Load(program, 1, "Version", "Build", &product);
    EXPECT_EQ(info.versionLine, "Version 4.5");
    EXPECT_EQ(info.version, "4.5");
    EXPECT_EQ(info.productVersion, "2.0");
    EXPECT_EQ(info.buildLine, "Build 77    ( 1.2.3.4 )");
    EXPECT_EQ(info.programName, "Spanlar");
    EXPECT_EQ(info.fileDescription, "Tool");
    EXPECT_EQ(info.brandIndex, 0);
    EXPECT_FALSE(info.brandIndexOverridden);
    EXPECT_TRUE(info.versionOverridden && info.buildOverridden && info.nameOverridden && info.companyOverridden &&
                info.installationPathOverridden);

    product.oemType = 2;
    CProgramInfo noFileBuild;
    noFileBuild.showFileBuild = false;
    noFileBuild.Load(program, 1, "Version", "Build", &product);
    EXPECT_EQ(noFileBuild.buildLine, "Build 77");
    EXPECT_EQ(noFileBuild.brandIndex, 2);
}

TEST(CElfFile, SectionTableOutsideTheFileIsRefused) {
    auto bytes = BuildElf({{".note.qln.version", CElfFile::kSectionNote, ElfNote("QLN", 1, VersionDesc(Texts()))}});
    CElfFile elf;
    ASSERT_TRUE(elf.OpenBytes(bytes));
    std::vector<uint8_t> desc;
    EXPECT_TRUE(elf.FindNote("QLN", 1, desc));
    // Section table offset past the end.
    auto far = bytes;
    far[0x28 + 5] = 0x7F;
    EXPECT_FALSE(elf.OpenBytes(far));
    // A note section whose size runs past the end of the file.
    auto big = bytes;
    const size_t noteHeader = bytes.size() - 3 * 64 + 64;  // second entry: the note section
    big[noteHeader + 0x20 + 4] = 0x10;
    ASSERT_TRUE(elf.OpenBytes(big));
    EXPECT_FALSE(elf.FindNote("QLN", 1, desc));
    // A note whose description size runs past its section.
    auto note = bytes;
    note[64 + 4] = 0xFF;
    note[64 + 5] = 0xFF;
    ASSERT_TRUE(elf.OpenBytes(note));
    EXPECT_FALSE(elf.FindNote("QLN", 1, desc));
}

}  // namespace

namespace {

int MarkerFunctionForSymbolTest() { return 42; }

TEST(CElfFile, SymbolTablesOfThisProgram) {
    (void)MarkerFunctionForSymbolTest();
    CElfFile elf;
    ASSERT_TRUE(elf.Open(plat::ProgramPath())) << elf.Error();
    EXPECT_TRUE(elf.Is64Bit());
    std::vector<CElfFile::Symbol> symbols;
    ASSERT_TRUE(elf.ReadSymbols(false, symbols));
    bool found = false;
    for (const auto& s : symbols)
        found = found || (s.name.find("MarkerFunctionForSymbolTest") != std::string::npos && s.value != 0);
    EXPECT_TRUE(found);
    ASSERT_TRUE(elf.ReadSymbols(true, symbols));
    EXPECT_FALSE(symbols.empty());
    ASSERT_NE(elf.FindSection(".note.qln.version"), nullptr);
    EXPECT_EQ(elf.FindSection(".note.qln.version")->type, CElfFile::kSectionNote);
}

}  // namespace
