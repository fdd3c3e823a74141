// The file dialogs: what each dialog is given, and a real Qt dialog set up
// from it, on the offscreen platform.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <filesystem>

#include "ScriptedFileDialogs.h"
#include "operator/FileDialogs.h"
#include "qln_test_root.h"

namespace {

// Dialog calls can change the process's current directory, so it is noted at construction. The
// destructor body runs before the members are destroyed, which means the directory is left before
// root goes away.
struct DialogFixture : ::testing::Test {
    plat::testing::TempRoot root;
    operatortest::ScopedFileDialogs dialogs;
    std::filesystem::path previous = std::filesystem::current_path();
    ~DialogFixture() override { std::filesystem::current_path(previous); }
};

TEST_F(DialogFixture, OpenDialogGetsFilterFolderAndFlags) {
    std::filesystem::create_directories(root.sub("data/Profiles"));
    dialogs.chosen = root.sub("data/Profiles/x.con");
    std::string fileName;
    // The subfolder "Profiles" is joined to the data folder, and the description and extension
    // together give both the filter text and the proposed name "Light Profile.con".
    EXPECT_EQ(BrowseForOpenFile(nullptr, "con", "Light Profile", fileName, root.sub("data"), "Profiles", true),
              kDialogOk);
    EXPECT_EQ(fileName, root.sub("data/Profiles/x.con"));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const auto& r = dialogs.requests[0];
    EXPECT_EQ(r.kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(r.descriptionFilter, "Light Profile (*.con)");
    EXPECT_TRUE(r.offerAllFiles);
    EXPECT_EQ(r.defaultSuffix, "con");
    EXPECT_EQ(r.folder, root.sub("data/Profiles/"));
    EXPECT_EQ(r.fileName, "Light Profile.con");
    EXPECT_TRUE(r.fileMustExist);
    // An accepted choice also moves the process into the chosen file's folder.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(root.sub("data/Profiles")));

    dialogs.answer = kDialogCancel;
    // On cancel the scripted dialog writes no path, yet fileName does not keep the earlier x.con:
    // it holds the proposed name in the data folder. The null subfolder adds nothing to the path.
    EXPECT_EQ(BrowseForOpenFile(nullptr, "con", "Light Profile", fileName, root.sub("data"), nullptr, false),
              kDialogCancel);
    EXPECT_EQ(fileName, root.sub("data/Light Profile.con"));
    EXPECT_FALSE(dialogs.requests[1].offerAllFiles);
}

TEST_F(DialogFixture, FolderDialog) {
    dialogs.chosen = "/data/run";
    std::string folder;
    // The return value is 0 for both outcomes, so a caller has to look at the string: a chosen
    // folder gets a trailing slash, a cancelled dialog leaves it empty.
    EXPECT_EQ(BrowseForFolder(folder), 0);
    EXPECT_EQ(folder, "/data/run/");
    EXPECT_EQ(dialogs.requests[0].kind, FileDialogRequest::Kind::Folder);
    dialogs.answer = kDialogCancel;
    EXPECT_EQ(BrowseForFolder(folder), 0);
    EXPECT_EQ(folder, "");
}

TEST(ConfigureFileDialog, RealDialogsAreSetUpAsAsked) {
    // Has to come first, because Qt widgets such as QFileDialog need an existing QApplication.
    operatortest::OffscreenApp();
    plat::testing::TempRoot root;
    FileDialogRequest open;
    open.descriptionFilter = "Light Profile (*.con)";
    open.offerAllFiles = true;
    open.defaultSuffix = "con";
    open.folder = root.path();
    open.fileName = "a.con";
    open.fileMustExist = true;
    QFileDialog openDialog;
    ConfigureFileDialog(openDialog, open);
    EXPECT_EQ(openDialog.nameFilters(), (QStringList{"Light Profile (*.con)", "All Files (*)"}));
    EXPECT_EQ(openDialog.fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(openDialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(openDialog.defaultSuffix(), "con");
    EXPECT_EQ(openDialog.directory().absolutePath().toStdString(), root.path());

    // Copied from the open request, so fileMustExist is still true here; the kind alone must
    // switch the dialog to saving.
    FileDialogRequest save = open;
    save.kind = FileDialogRequest::Kind::Save;
    save.confirmOverwrite = true;
    QFileDialog saveDialog;
    ConfigureFileDialog(saveDialog, save);
    EXPECT_EQ(saveDialog.acceptMode(), QFileDialog::AcceptSave);
    // Qt's option is negative: leaving it unset means that the dialog asks before overwriting.
    EXPECT_FALSE(saveDialog.testOption(QFileDialog::DontConfirmOverwrite));

    FileDialogRequest folder;
    folder.kind = FileDialogRequest::Kind::Folder;
    QFileDialog folderDialog;
    ConfigureFileDialog(folderDialog, folder);
    EXPECT_EQ(folderDialog.fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folderDialog.testOption(QFileDialog::ShowDirsOnly));
}

}  // namespace

TEST(FileDialogFilters, OlderFilterFormBecomesQtFilters) {
    struct Case {
        const char* mfc;
        const char* qt;
    };
    // The old form alternates label and pattern, split by "|". A pattern in brackets at the end of
    // a label is replaced by the real one, so "(*.CON)" turns into "(*.con)". A label without an
    // opening bracket, such as "*_LPF.CON)", is kept whole and gets its pattern appended.
    // Semicolons between patterns become spaces, "*.*" becomes "*", and a label without a pattern
    // is dropped.
    const Case cases[] = {
        {"Light Profile file (*.CON)|*.con|*_LPF.CON)|*_lpf.con|All Files (*.*)|*.*||",
         "Light Profile file (*.con);;*_LPF.CON) (*_lpf.con);;All Files (*)"},
        {"Data (*.dat)|*.dat||", "Data (*.dat)"},
        {"Pictures|*.tif;*.bmp|", "Pictures (*.tif *.bmp)"},
        {"No pattern|", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QtFilterFromMfcFilter(c.mfc), c.qt) << c.mfc;
}
