// The open and save dialogs of a scanner's data files: the folder they start
// in comes from the scanner's generation and the legacy fixed-path settings,
// the name proposed from the description, and a real Qt dialog is set up as
// each request says (offscreen).
#include <gtest/gtest.h>

#include <QFileDialog>
#include <filesystem>
#include <fstream>
#include <string>

#include "ScannerRig.h"
#include "ScriptedFileDialogs.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"

namespace scannertest {
namespace {

namespace fs = std::filesystem;

enum class Dialog { Open, Save };

struct DialogCase {
    const char* name;
    Dialog dialog;
    bool fileInSearchFolder;  // else beside nothing
    bool fixedOn;
    bool useFixedPath;
    const char* givenFolder;  // below the test root; null: empty
    const char* subFolder;    // null: none
    bool makeUnique;          // save only
    bool offerAllFiles;       // open only
    const char* existing;     // a file already in the resulting folder; null: none
    const char* wantFolder;   // below the test root
    const char* wantName;     // the proposed file name
};

void WriteFile(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class ScannerDialogs : public ScannerTest, public ::testing::WithParamInterface<DialogCase> {
protected:
    void SetUp() override
    {
        ScannerTest::SetUp();
        fs::create_directories(m_root.sub("prog/"));
        SetProgramFolderForTesting(m_root.sub("prog/"));
        SetBE32(0xC0, 60, 7);
    }
    void TearDown() override
    {
        fs::current_path(m_previous);
        SetProgramFolderForTesting("");
        ScannerTest::TearDown();
    }

    void WriteFixedPathFile(bool on)
    {
        ASSERT_TRUE(SetTestSearchFolders({m_root.sub("drive/")}));
        WriteFile(m_root.sub("drive/Fct_Test/") + kFixedPathFileName,
                  std::string("Use Fixed Path=") + (on ? "ON" : "OFF") + "\r\nFixed Path=" + m_root.sub("base") +
                      "\r\nFixed Path 7Gen=" + m_root.sub("gen7") + "\r\nLast Chassis No=CH42\r\n");
    }

    int Run(const DialogCase& c, std::string& fileName)
    {
        const std::string folder = c.givenFolder ? m_root.sub(c.givenFolder) : "";
        if (c.dialog == Dialog::Open)
            return BrowseForOpenFile(nullptr, &m_s, "con", "Light Profile", fileName, folder, c.subFolder,
                                     c.useFixedPath, c.offerAllFiles);
        return BrowseForSaveFile(nullptr, m_s, "con", "Light Profile", fileName, folder, c.subFolder, c.makeUnique,
                                 c.useFixedPath);
    }

    operatortest::ScopedFileDialogs m_dialogs;
    fs::path m_previous = fs::current_path();
};

TEST_P(ScannerDialogs, StartInTheScannersDataFolder)
{
    const DialogCase& c = GetParam();
    if (c.fileInSearchFolder)
        WriteFixedPathFile(c.fixedOn);
    const std::string wantFolder = m_root.sub(c.wantFolder);
    fs::create_directories(wantFolder);
    if (c.existing)
        WriteFile(wantFolder + c.existing, "x");
    m_dialogs.chosen = m_root.sub("picked/x.con");

    std::string fileName = "stale.con";
    EXPECT_EQ(Run(c, fileName), kDialogOk);
    EXPECT_EQ(fileName, m_root.sub("picked/x.con"));
    ASSERT_EQ(m_dialogs.requests.size(), 1u);
    const FileDialogRequest& r = m_dialogs.requests[0];
    EXPECT_EQ(r.folder, wantFolder);
    EXPECT_EQ(r.fileName, c.wantName);
    EXPECT_EQ(r.descriptionFilter, "Light Profile (*.con)");
    EXPECT_EQ(r.defaultSuffix, "con");
    if (c.dialog == Dialog::Open) {
        EXPECT_EQ(r.kind, FileDialogRequest::Kind::Open);
        EXPECT_EQ(r.offerAllFiles, c.offerAllFiles);
        EXPECT_TRUE(r.fileMustExist);
        EXPECT_FALSE(r.confirmOverwrite);
        EXPECT_EQ(fs::current_path(), fs::path(wantFolder).parent_path());
    } else {
        EXPECT_EQ(r.kind, FileDialogRequest::Kind::Save);
        EXPECT_TRUE(r.offerAllFiles);
        EXPECT_FALSE(r.fileMustExist);
        EXPECT_TRUE(r.confirmOverwrite);
        EXPECT_EQ(fs::current_path(), m_previous);
    }

    // Cancelled: the proposed path.
    m_dialogs.answer = kDialogCancel;
    fileName = "stale.con";
    EXPECT_EQ(Run(c, fileName), kDialogCancel);
    EXPECT_EQ(fileName, wantFolder + c.wantName);
}

// clang-format off
const DialogCase kCases[] = {
    // name                     dialog        search on     use    given     sub        uniq   all    existing              folder              name
    {"OpenInFixedFolder",       Dialog::Open, true,  true,  true,  "given/", nullptr,   false, true,  nullptr,              "gen7/CH42/",       "Light Profile.con"},
    {"OpenFixedWithSubFolder",  Dialog::Open, true,  true,  true,  "given/", "Profiles",false, false, nullptr,              "gen7/CH42/Profiles/","Light Profile.con"},
    {"OpenFixedNotAskedFor",    Dialog::Open, true,  true,  false, "given/", "Profiles",false, true,  nullptr,              "given/Profiles/",  "Light Profile.con"},
    {"OpenFixedSwitchedOff",    Dialog::Open, true,  false, true,  "given/", nullptr,   false, false, nullptr,              "given/",           "Light Profile.con"},
    {"OpenNoFileEmptyFolder",   Dialog::Open, false, false, true,  nullptr,  nullptr,   false, true,  nullptr,              "prog/",            "Light Profile.con"},
    {"OpenNeverMadeUnique",     Dialog::Open, true,  true,  true,  "given/", nullptr,   false, true,  "Light Profile.con",  "gen7/CH42/",       "Light Profile.con"},
    {"SaveInFixedFolder",       Dialog::Save, true,  true,  true,  "given/", nullptr,   false, false, nullptr,              "gen7/CH42/",       "Light Profile.con"},
    {"SaveUniqueName",          Dialog::Save, true,  true,  true,  "given/", "Runs",    true,  false, "Light Profile.con",  "gen7/CH42/Runs/",  "Light Profile-1.con"},
    {"SaveNotUniqueKeepsName",  Dialog::Save, true,  true,  true,  "given/", nullptr,   false, false, "Light Profile.con",  "gen7/CH42/",       "Light Profile.con"},
    {"SaveFixedSwitchedOff",    Dialog::Save, true,  false, true,  "given/", nullptr,   true,  false, nullptr,              "given/",           "Light Profile.con"},
    {"SaveNoFileEmptyFolder",   Dialog::Save, false, false, false, nullptr,  "Runs",    true,  false, "Light Profile.con",  "prog/Runs/",       "Light Profile-1.con"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ScannerDialogs, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return info.param.name; });

// What the save dialog asks for is what a real Qt dialog shows.
TEST_F(ScannerTest, SaveDialogRequestSetsUpARealDialog)
{
    operatortest::OffscreenApp();
    operatortest::ScopedFileDialogs dialogs;
    dialogs.answer = kDialogCancel;
    std::string fileName;
    BrowseForSaveFile(nullptr, m_s, "con", "Stitch Test", fileName, m_root.path(), nullptr, false, false);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    QFileDialog dialog;
    ConfigureFileDialog(dialog, dialogs.requests[0]);
    EXPECT_EQ(dialog.nameFilters(), (QStringList{"Stitch Test (*.con)", "All Files (*)"}));
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog.defaultSuffix(), "con");
    EXPECT_EQ(dialog.directory().absolutePath().toStdString(), m_root.path());
}

}  // namespace
}  // namespace scannertest
