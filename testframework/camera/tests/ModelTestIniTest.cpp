// A model's values in the legacy and the factory test ini, for a scanner on
// the scripted stand-in library.
#include "camera/ModelTestIni.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ScriptedScanner.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "scanner/CScanner.h"

namespace {
namespace fs = std::filesystem;
using qln::camera::ModelSectionName;
using qln::camera::ReadFactoryTestIniValueForModel;
using qln::camera::ReadTestIniValueForModel;

constexpr char kSections[] =
    "[0x24]\r\nBoth=from code\r\nCodeOnly=from code\r\n"
    "[Scanner X]\r\nALIAS=Real X\r\n"
    "[Real X]\r\nBoth=from name\r\nNameOnly=from name\r\n"
    "[Unknown Scanner]\r\nNameOnly=from no name\r\n"
    "[0x0]\r\nZero=from code 0\r\n";

class ModelTestIniTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program.string());
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        m_scanner.pages[0xFF] = qlntest::MakePage(0xFF, 96);
        m_scanner.pages[0xC0] = qlntest::MakePage(0xC0, 255);
        // Byte 65 of page 0xC0 is the model code; 0x24 leads to section [0x24].
        m_scanner.pages[0xC0][65] = 0x24;
        m_scanner.displayName = "Scanner X";
        m_s.AttachHandle(100);
    }
    void TearDown() override
    {
        CScanner().CloseScanner(false);
        InstallFakeScanner(nullptr);
        SetProgramFolderForTesting("");
    }
    // Binary mode keeps the \r\n of the texts as written on every platform. The temporary stream
    // closes at the end of the statement, so the file is complete before a reader opens it.
    void Write(const char* name, const std::string& text) { std::ofstream(m_program / name, std::ios::binary) << text; }

    plat::testing::TempRoot m_root;
    plat::testing::NotifyRecorder m_notices;
    // Built from m_root, which therefore has to stay declared above it.
    fs::path m_program = fs::path(m_root.path()) / "prog";
    qlntest::ScriptedScanner m_scanner;
    CScanner m_s;
};

using ModelReader = bool (*)(CScanner*, const std::string&, const std::string&, std::string&);

struct ModelCase {
    const char* what;
    uint8_t code;
    const char* name;
    const char* key;
    bool found;
    const char* value;
};

TEST_F(ModelTestIniTest, TheCodesSectionFirstThenTheNamesFollowingItsAlias)
{
    // With code 0x25 there is no [0x25], so "Both" comes through Scanner X and Real X as "from
    // name". [Unknown Scanner] does hold NameOnly, yet the default is expected. Code 0 is looked
    // up like any other code.
    const ModelCase cases[] = {
        {"code section wins", 0x24, "Scanner X", "Both", true, "from code"},
        {"code section only", 0x24, "Scanner X", "CodeOnly", true, "from code"},
        {"name section through ALIAS", 0x24, "Scanner X", "NameOnly", true, "from name"},
        {"neither section", 0x24, "Scanner X", "Nowhere", false, "def"},
        {"another code, the name's section", 0x25, "Scanner X", "Both", true, "from name"},
        {"code 0", 0x00, "Other", "Zero", true, "from code 0"},
        {"a name the wrapper does not know", 0x25, "Unknown Scanner", "NameOnly", false, "def"},
        {"an empty name", 0x25, "", "NameOnly", false, "def"},
    };
    const struct {
        const char* file;
        ModelReader read;
    } readers[] = {{kTestIniName, &ReadTestIniValueForModel}, {kFactoryTestIniName, &ReadFactoryTestIniValueForModel}};
    for (const auto& reader : readers) {
        // Only the file of the reader under test may exist, or the second reader could pass on the
        // first one's file.
        fs::remove_all(m_program);
        fs::create_directories(m_program);
        Write(reader.file, kSections);
        for (const ModelCase& c : cases) {
            m_scanner.pages[0xC0][65] = c.code;
            m_scanner.displayName = c.name;
            // Drops the pages read for the previous case, so that the new code and name are seen.
            m_s.ClearInquiryPages();
            // A value that is neither "def" nor in the ini, which proves that a miss overwrites
            // the output too.
            std::string out = "stale";
            EXPECT_EQ(reader.read(&m_s, c.key, "def", out), c.found) << reader.file << ": " << c.what;
            EXPECT_EQ(out, c.value) << reader.file << ": " << c.what;
        }
    }
}

TEST_F(ModelTestIniTest, EachReaderReadsItsOwnFile)
{
    Write(kTestIniName, "[0x24]\r\nKey=legacy\r\n");
    std::string out;
    EXPECT_TRUE(ReadTestIniValueForModel(&m_s, "Key", "def", out));
    EXPECT_EQ(out, "legacy");
    EXPECT_FALSE(ReadFactoryTestIniValueForModel(&m_s, "Key", "def", out));
    EXPECT_EQ(out, "def");
}

TEST_F(ModelTestIniTest, ANullScannerReadsNothing)
{
    Write(kTestIniName, kSections);
    Write(kFactoryTestIniName, kSections);
    std::string out = "stale";
    EXPECT_FALSE(ReadTestIniValueForModel(nullptr, "Both", "def", out));
    EXPECT_EQ(out, "def");
    out = "stale";
    EXPECT_FALSE(ReadFactoryTestIniValueForModel(nullptr, "Both", "def", out));
    EXPECT_EQ(out, "def");
}

TEST(ModelSectionNameTest, HexWithoutLeadingZeros)
{
    // Upper case digits without padding: 0x0A gives "0xA", and 0 still keeps one digit.
    EXPECT_EQ(ModelSectionName(0x24), "0x24");
    EXPECT_EQ(ModelSectionName(0x0A), "0xA");
    EXPECT_EQ(ModelSectionName(0), "0x0");
    EXPECT_EQ(ModelSectionName(0xFF), "0xFF");
}

}  // namespace
