// The cloud service's terms dialog: the terms file (missing, empty, too
// large, with a zero byte), the consent only with "I accept", the refusal
// selected at every opening, the layout's edges when the dialog is resized,
// the settings dialog's cloud check asking for the consent, and the
// dialog's screenshots with and without its file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qln_test_root.h"
#include "spanlar/dialogs/MurrelLicenseDlg.h"
#include "spanlar/dialogs/ScannerSettingsDlg.h"

namespace qln::spanlar {
namespace {

namespace fs = std::filesystem;

// Makes the process's one QApplication on the first call and hands the same object back
// afterwards. It is never deleted, so it outlives the fixtures that use it.
QApplication& App() {
    // QApplication keeps references to argc and argv for as long as it lives, so these must be
    // static and not locals of the first call.
    static int argc = 1;
    static char name[] = "spanlar_dialogs_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt allows a single application object per process, and SetUp() comes here before each test,
    // so later calls must find the existing one.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    return *static_cast<QApplication*>(QApplication::instance());
}

class TermsDialogTest : public ::testing::Test {
protected:
    // Widgets cannot be built without an application object, so it has to exist before a test body
    // makes its dialog.
    void SetUp() override { App(); }
    std::string Folder() const { return root.sub("data"); }
    // The folder comes into being here, so a test that never calls this runs without a terms file.
    // A second call replaces the earlier contents.
    void WriteTerms(const std::string& bytes) {
        fs::create_directories(Folder());
        // Binary mode keeps zero bytes and line ends as given. The temporary stream closes at the
        // end of the statement, so the file is complete before a dialog reads it.
        std::ofstream(Folder() + "/tovarine.txt", std::ios::binary) << bytes;
    }
    // Shows the dialog, chooses, presses OK: the dialog's result.
    int Choose(CMurrelLicenseDlg& dlg, bool acceptTerms) {
        // The show must come before the choice: opening selects the refusal again and would undo a
        // selection made earlier.
        dlg.show();
        QApplication::processEvents();
        (acceptTerms ? dlg.AcceptButton() : dlg.RefuseButton())->setChecked(true);
        // click() runs the button's handlers before it returns, so result() can be read right
        // after it without running the dialog's own event loop.
        dlg.OkButton()->click();
        return dlg.result();
    }
    // The picture is grabbed and checked in each run, but saved only when QLN_TEST_BINARY_DIR is
    // set.
    void Shot(QWidget& w, const char* name) {
        const QPixmap shot = w.grab();
        EXPECT_FALSE(shot.isNull());
        if (const char* bin = std::getenv("QLN_TEST_BINARY_DIR")) {
            const QString folder = QString::fromUtf8(bin) + "/screenshots";
            QDir().mkpath(folder);
            // The platform name keeps pictures of different Qt platforms apart, for example
            // spanlar-terms-with-file-offscreen.png.
            EXPECT_TRUE(shot.save(folder + "/" + name + "-" + QGuiApplication::platformName() + ".png"));
        }
    }
    plat::testing::TempRoot root;
};

TEST_F(TermsDialogTest, WithoutTheFileOkAlwaysAnswersCancel) {
    // WriteTerms() is not called, so the folder handed to the dialog does not even exist.
    CMurrelLicenseDlg dlg(nullptr, Folder());
    EXPECT_EQ(Choose(dlg, false), QDialog::Rejected);
    EXPECT_EQ(dlg.TermsView()->toPlainText().toStdString(), kTermsMissing);
    EXPECT_FALSE(dlg.AcceptButton()->isEnabled());
    EXPECT_TRUE(dlg.TermsView()->isReadOnly());
    // Even a selection made past the disabled button does not count.
    EXPECT_EQ(Choose(dlg, true), QDialog::Rejected);
}

TEST_F(TermsDialogTest, AcceptingGivesOkAndEveryOpeningStartsFromTheRefusal) {
    WriteTerms("Terms of the cloud.\nSecond line.\n");
    CMurrelLicenseDlg dlg(nullptr, Folder());
    EXPECT_EQ(Choose(dlg, true), QDialog::Accepted);
    EXPECT_EQ(dlg.TermsView()->toPlainText().toStdString(), "Terms of the cloud.\nSecond line.\n");
    EXPECT_TRUE(dlg.AcceptButton()->isEnabled());
    // The same object is opened again, so an acceptance remembered from the first round would show
    // here.
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.RefuseButton()->isChecked()) << "opened again after an acceptance";
    EXPECT_FALSE(dlg.AcceptButton()->isChecked());
    // OK is pressed without touching the radios: the preselected refusal alone must give Rejected.
    dlg.OkButton()->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    // Closing the window is a refusal too.
    dlg.show();
    QApplication::processEvents();
    dlg.AcceptButton()->setChecked(true);
    dlg.reject();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// One row of the table. The name becomes the end of the test's name, so it may hold only letters,
// digits and underscores, and must be unique.
struct FileCase {
    const char* name;
    // A std::string and not a char pointer, because a row may carry zero bytes.
    std::string bytes;
    bool loaded;
    std::string shown;
};
class TermsFiles : public TermsDialogTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(TermsFiles, WhatTheViewShows) {
    WriteTerms(GetParam().bytes);
    CMurrelLicenseDlg dlg(nullptr, Folder());
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.TermsLoaded(), GetParam().loaded);
    EXPECT_EQ(dlg.AcceptButton()->isEnabled(), GetParam().loaded);
    // The row's shown text counts only when the file loads; otherwise the view must hold
    // kTermsMissing, which is why the failing rows leave it empty.
    EXPECT_EQ(dlg.TermsView()->toPlainText().toStdString(), GetParam().loaded ? GetParam().shown : kTermsMissing);
}

// The length 7 is needed: without it the string would stop at the zero and the row would test
// plain "abc". A file that starts with a zero byte has no text before it and is treated like an
// empty one. Five MiB are 5 * 1048576 = 5242880 bytes, which is over the limit.
INSTANTIATE_TEST_SUITE_P(Table, TermsFiles,
                         ::testing::Values(FileCase{"Empty", "", false, ""},
                                           FileCase{"ZeroByteEndsTheText", std::string("abc\0def", 7), true, "abc"},
                                           FileCase{"OnlyAZeroByte", std::string(1, '\0'), false, ""},
                                           FileCase{"FiveMiB", std::string(5u * 1024u * 1024u, 'x'), false, ""}),
                         [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

// The limit itself, without laying out megabytes of text in a view.
TEST_F(TermsDialogTest, UpToFourMiBAreRead) {
    // One byte below the limit, the limit itself and one byte above: the first two load in full,
    // the third fails.
    for (const std::size_t size : {kTermsFileMax - 1, kTermsFileMax, kTermsFileMax + 1}) {
        SCOPED_TRACE(size);
        WriteTerms(std::string(size, 'x'));
        std::string text;
        EXPECT_EQ(LoadTermsText(Folder() + "/tovarine.txt", &text), size <= kTermsFileMax);
        // A file over the limit leaves the text empty, not cut off at the limit.
        EXPECT_EQ(text.size(), size <= kTermsFileMax ? size : 0u);
    }
}

TEST_F(TermsDialogTest, AFolderInPlaceOfTheFileCannotBeLoaded) {
    fs::create_directories(Folder() + "/tovarine.txt");
    // Starts non-empty, so the check below proves that a failed load clears what the caller had in
    // the string.
    std::string text = "x";
    EXPECT_FALSE(LoadTermsText(Folder() + "/tovarine.txt", &text));
    EXPECT_TRUE(text.empty());
}

TEST_F(TermsDialogTest, ResizingKeepsTheRadiosAndOkAtTheBottomAndTheViewFollows) {
    WriteTerms("Terms.\n");
    CMurrelLicenseDlg dlg(nullptr, Folder());
    dlg.resize(400, 320);
    dlg.show();
    QApplication::processEvents();
    EXPECT_EQ(dlg.minimumSize(), QSize(kTermsMinimumSize, kTermsMinimumSize));
    // QRect::bottom() is top + height - 1, so this is one more than the visible gap. That does not
    // matter, as only equal distances are compared: a bottom of 309 in a height of 320 gives 11,
    // and at a height of 480 the bottom must then be 469.
    auto fromBottom = [&](QWidget* w) { return dlg.height() - w->geometry().bottom(); };
    auto fromRight = [&](QWidget* w) { return dlg.width() - w->geometry().right(); };
    const int okBottom = fromBottom(dlg.OkButton()), refuseBottom = fromBottom(dlg.RefuseButton());
    const int acceptBottom = fromBottom(dlg.AcceptButton()), viewBottom = fromBottom(dlg.TermsView());
    const int okRight = fromRight(dlg.OkButton()), viewRight = fromRight(dlg.TermsView());
    const QRect view = dlg.TermsView()->geometry();
    // One size larger and one smaller than the 400 by 320 at which the distances were taken, so
    // growing and shrinking are both covered.
    for (const QSize size : {QSize(520, 480), QSize(300, 260)}) {
        SCOPED_TRACE(size.width());
        dlg.resize(size);
        QApplication::processEvents();
        EXPECT_EQ(fromBottom(dlg.OkButton()), okBottom);
        EXPECT_EQ(fromBottom(dlg.RefuseButton()), refuseBottom);
        EXPECT_EQ(fromBottom(dlg.AcceptButton()), acceptBottom);
        EXPECT_EQ(fromBottom(dlg.TermsView()), viewBottom) << "the view's bottom edge follows";
        EXPECT_EQ(fromRight(dlg.OkButton()), okRight);
        EXPECT_EQ(fromRight(dlg.TermsView()), viewRight) << "the view's right edge follows";
        EXPECT_EQ(dlg.TermsView()->geometry().topLeft(), view.topLeft()) << "its other edges stay";
    }
    // Qt bounds a resize by the widget's minimum size, so this request must not bring either side
    // below kTermsMinimumSize.
    dlg.resize(50, 50);
    QApplication::processEvents();
    EXPECT_GE(dlg.width(), kTermsMinimumSize);
    EXPECT_GE(dlg.height(), kTermsMinimumSize);
}

TEST_F(TermsDialogTest, TheCloudCheckOfTheSettingsDialogAsksForTheConsent) {
    CScannerSettingsDlg settings(nullptr);
    QCheckBox* cloud = settings.CloudCheck();
    int asked = 0;
    bool acceptTerms = false;
    // Must be called before the click: the click does not return while the modal dialog is open,
    // and the timer fires inside that dialog's event loop.
    auto answer = [&] {
        // The terms dialog runs modally: answer it once it is up.
        QTimer::singleShot(10, [&] {
            auto* terms = qobject_cast<CMurrelLicenseDlg*>(QApplication::activeModalWidget());
            // With no terms dialog up, nothing is counted, so asked tells how often the consent
            // was really requested.
            if (!terms)
                return;
            ++asked;
            if (acceptTerms && terms->AcceptButton()->isEnabled())
                terms->AcceptButton()->setChecked(true);
            terms->OkButton()->click();
        });
    };
    // click() does nothing on a disabled box, so the box is enabled whatever state the settings
    // dialog gave it.
    cloud->setEnabled(true);
    answer();
    cloud->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cloud->isChecked()) << "not accepted: the cloud stays off";
    // Switching it off asks nothing.
    cloud->setChecked(true);
    // setChecked() emits no clicked(), so the box could be switched on without a question. No
    // answer is armed for this click; a terms dialog opened by it would find nothing to close it.
    cloud->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cloud->isChecked());
}

TEST_F(TermsDialogTest, Screenshots) {
    // Made before WriteTerms() is called, so this dialog finds no file.
    CMurrelLicenseDlg without(nullptr, Folder());
    without.show();
    QApplication::processEvents();
    Shot(without, "spanlar-terms-without-file");
    // The terms file from the source tree is copied byte for byte into the test's folder, so the
    // second picture shows the real text.
    std::ifstream own(std::string(QLN_SPANLAR_DATA_SOURCE) + "/tovarine.txt", std::ios::binary);
    WriteTerms(std::string(std::istreambuf_iterator<char>(own), std::istreambuf_iterator<char>()));
    CMurrelLicenseDlg with(nullptr, Folder());
    with.show();
    QApplication::processEvents();
    // Also guards the file itself: it must have text before any zero byte and stay within
    // kTermsFileMax.
    EXPECT_TRUE(with.TermsLoaded());
    EXPECT_NE(with.TermsView()->toPlainText().indexOf("End User Terms Of Use"), -1);
    Shot(with, "spanlar-terms-with-file");
}

}  // namespace
}  // namespace qln::spanlar
