// Open, Save and Print of the stitch files over a recording picture holder,
// with scripted file and printer dialogs (the printer is a PDF file).
#include "stitch/StitchFileMenu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QPainter>
#include <QPrinter>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "controls/Printing.h"
#include "environment/ConHeader.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "platform/notify.h"
#include "stitch/StitchDialogs.h"

namespace {

using stitch::StitchPicture;

// Runs the save, open and print functions of the stitch menu with each outside contact replaced by
// a recorder. RecordingView stands in for the dialog, ScriptedFileDialogs and PdfPrinter answer
// the choosers, the print journal lists the documents, and g_notes collects the message texts. The
// fixture installs these before each test, together with a fresh program folder, and takes them
// out again afterwards. A test sets the scripted answer, calls one menu function and then compares
// the requests, the view's fields and the files on disk.
QApplication& App() {
    static int argc = 1;
    static char name[] = "stitch_file_menu_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One application for the whole program, whichever file makes it first.
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *app;
}

// Global because the notify handler is a lambda without captures. It outlives a single test, so
// SetUp empties it.
std::vector<std::string> g_notes;

// The manual stitching dialog as the file operations see it, recording what
// they did to it.
class RecordingView : public stitch::IStitchPictureView {
public:
    // There is no real window behind the view, so the menu functions have to work with a null
    // parent.
    QWidget* Window() override { return nullptr; }
    StitchPicture& Picture() override { return picture; }
    bool IsLoadedFile() const override { return loaded; }
    void SetLoadedFile(bool on) override { loaded = on; }
    void SetBinaryFile(bool on) override { binary = on; }
    int StitchArea() const override { return area; }
    void SetFilePath(const std::string& p) override { path = p; }
    std::string FilePath() const override { return path; }
    void HideAlignment() override { alignmentHidden = true; }
    void ZoomOneToOne() override { calls.push_back("zoom"); }
    // Whether the wait dialog is showing can only be seen during this call, so it is noted here
    // and compared later.
    void GenerateBitmap(stitch::CStitch_Wait_Dialog& wait) override {
        calls.push_back("generate");
        waitVisible = wait.isVisible();
    }
    void Repaint() override { calls.push_back("repaint"); }
    QPointF ViewCentre() const override { return centre; }
    double Zoom() const override { return zoom; }
    QSize ViewSize() const override { return viewSize; }

    StitchPicture picture;
    bool loaded = false;
    bool binary = false;
    bool alignmentHidden = false;
    bool waitVisible = false;
    // Area 1 is BC, which is why the tests expect STITCH_BC.CON and StitchArea=BC without setting
    // it.
    int area = 1;
    std::string path;
    std::vector<std::string> calls;
    QPointF centre{4, 2};
    double zoom = 1.0;
    QSize viewSize{8, 4};
};

class ScriptedFileDialogs : public IFileDialogSeam {
public:
    // The request is recorded before the answer is looked at, so cancelled dialogs count too. An
    // empty answer means cancel and leaves chosen untouched.
    int Show(const FileDialogRequest& request, std::string& chosen) override {
        requests.push_back(request);
        if (answer.empty())
            return kDialogCancel;
        chosen = answer;
        return kDialogOk;
    }
    std::vector<FileDialogRequest> requests;
    std::string answer;
};

class PdfPrinter : public qln::controls::IPrintDialogSeam {
public:
    // An empty file name plays the user's cancel. Otherwise the output is redirected to a PDF
    // file, so no real printer is needed.
    bool Choose(QPrinter& printer, QWidget*) override {
        if (file.empty())
            return false;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(file));
        return true;
    }
    std::string file;
};

class StitchFileMenu : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        g_notes.clear();
        m_previous = plat::SetNotifyHandler(
            [](plat::NotifyKind, const std::string&, const std::string& text) { g_notes.push_back(text); });
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process id keep parallel runs apart. The trailing slash matters:
        // the tests append file names directly to m_folder.
        m_folder = (std::filesystem::temp_directory_path() /
                    (std::string("stitch_menu_") + info->name() + "_" + std::to_string(::getpid())))
                       .string() +
                   "/";
        // Clears what an aborted run with the same process id may have left; an old STITCH_BC.CON
        // would change the unique name proposed.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        SetProgramFolderForTesting(m_folder);
        SetFileDialogSeamForTesting(&m_dialogs);
        m_previousPrinter = qln::controls::SetPrintDialogSeam(&m_printer);
        qln::controls::SetPrintJournal(&m_journal);
    }
    void TearDown() override {
        // The journal, the dialogs and the printer are members of this fixture, so the global
        // pointers to them must be cleared or restored before it is destroyed.
        qln::controls::SetPrintJournal(nullptr);
        qln::controls::SetPrintDialogSeam(m_previousPrinter);
        SetFileDialogSeamForTesting(nullptr);
        SetProgramFolderForTesting("");
        plat::SetNotifyHandler(m_previous);
        std::filesystem::remove_all(m_folder);
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string, so a missing file shows up in the
        // comparison that follows.
        return {std::istreambuf_iterator<char>(in), {}};
    }
    static StitchPicture Picture(int width, int height) {
        StitchPicture p;
        p.width = width;
        p.height = height;
        p.resolution = 600;
        // Values wrap at 256 (index 31 gives 279 - 256 = 23), but as 9 is odd they do not repeat
        // within 256 pixels, so a shifted or swapped byte is noticed.
        for (int i = 0; i < width * height; ++i)
            p.bytes.push_back(static_cast<uint8_t>(i * 9));
        return p;
    }
    // The fixed-path settings beside the program: in use, scanner folder CH1.
    std::string UseFixedPath() {
        // The settings file has to lie in the program folder set by SetUp. Its fixed path ends in
        // a slash, and the chassis number names the subfolder, so the folder proposed by a save is
        // data/CH1/. The tests rely on that folder existing, as they write into it.
        const std::string base = m_folder + "data/";
        std::filesystem::create_directories(base + "CH1");
        std::ofstream(m_folder + kFixedPathFileName, std::ios::binary)
            << "Use Fixed Path=ON\r\nFixed Path=" << base << "\r\nLast Chassis No=CH1\r\n";
        return base + "CH1/";
    }
    std::string m_folder;
    ScriptedFileDialogs m_dialogs;
    PdfPrinter m_printer;
    qln::controls::CPrintJournal m_journal;
    qln::controls::IPrintDialogSeam* m_previousPrinter = nullptr;
    plat::NotifyHandler m_previous = nullptr;
};

TEST_F(StitchFileMenu, SaveProposesTheAreasUniqueNameAndOpenRefusesASecondSave) {
    // Without the fixed path the area is ignored and only the suffix is proposed. With it, 0 gives
    // AB and 2 gives CD, while an area outside the known ones, such as 5, leaves the bare prefix
    // without a suffix.
    EXPECT_EQ(stitch::DefaultStitchFileName(false, 1), ".con");
    EXPECT_EQ(stitch::DefaultStitchFileName(true, 0), "STITCH_AB.CON");
    EXPECT_EQ(stitch::DefaultStitchFileName(true, 2), "STITCH_CD.CON");
    EXPECT_EQ(stitch::DefaultStitchFileName(true, 5), "STITCH_");

    const std::string data = UseFixedPath();
    RecordingView view;
    view.picture = Picture(4, 3);
    m_dialogs.answer = data + "STITCH_BC.CON";
    stitch::SaveStitchFile(view, "Scanner X", 12);
    ASSERT_EQ(m_dialogs.requests.size(), 1u);
    EXPECT_EQ(m_dialogs.requests[0].fileName, "STITCH_BC.CON");
    EXPECT_EQ(m_dialogs.requests[0].folder, data) << "the fixed data folder";
    EXPECT_EQ(m_dialogs.requests[0].defaultSuffix, "con");
    EXPECT_TRUE(m_dialogs.requests[0].confirmOverwrite);
    const std::string file = Read(data + "STITCH_BC.CON");
    // Found as one string, so the three lines must follow each other directly. The ID is the
    // chassis number from the settings file.
    EXPECT_NE(file.find("ScannerName=Scanner X\nScanner ID=CH1\nFirmware Revision=12\n"), std::string::npos);
    EXPECT_NE(file.find("StitchArea=BC\n"), std::string::npos);

    // STITCH_BC.CON now exists from the first save, so the next proposal carries -1 before the
    // suffix. The name chosen here differs from the proposal and does not influence it.
    m_dialogs.answer = data + "second.con";
    stitch::SaveStitchFile(view, "Scanner X", 12);
    EXPECT_EQ(m_dialogs.requests[1].fileName, "STITCH_BC-1.CON");

    // A second view with its own empty picture, so its bytes can only have come from the file.
    RecordingView opened;
    m_dialogs.answer = data + "STITCH_BC.CON";
    ASSERT_TRUE(stitch::OpenStitchFile(opened));
    EXPECT_EQ(m_dialogs.requests.back().kind, FileDialogRequest::Kind::Open);
    EXPECT_TRUE(m_dialogs.requests.back().fileMustExist);
    EXPECT_EQ(opened.picture.bytes, view.picture.bytes);
    EXPECT_TRUE(opened.loaded);
    EXPECT_FALSE(opened.binary);
    EXPECT_EQ(opened.path, data + "STITCH_BC.CON");
    // The order counts: the zoom is reset before the bitmap is generated, and the repaint comes
    // last so that it shows the new bitmap.
    EXPECT_EQ(opened.calls, (std::vector<std::string>{"zoom", "generate", "repaint"}));
    EXPECT_TRUE(opened.waitVisible);
    // The open set the loaded flag, so this save has to end with the note before it reaches the
    // file dialog; an unchanged request count proves it.
    const size_t asked = m_dialogs.requests.size();
    stitch::SaveStitchFile(opened, "Scanner X", 12);
    EXPECT_EQ(m_dialogs.requests.size(), asked) << "no dialog";
    EXPECT_EQ(g_notes, std::vector<std::string>{"It is not permited\nto save a loaded file\nunder a new name."});
}

TEST_F(StitchFileMenu, WithoutTheFixedPathTheProposalIsDotConAndNoScannerId) {
    RecordingView view;
    view.picture = Picture(2, 2);
    m_dialogs.answer = m_folder + "mine.con";
    stitch::SaveStitchFile(view, "Scanner X", 3);
    ASSERT_EQ(m_dialogs.requests.size(), 1u);
    EXPECT_EQ(m_dialogs.requests[0].fileName, ".con");
    const std::string file = Read(m_folder + "mine.con");
    // No settings file was written in this test, so the ID line is left out altogether, while the
    // area line does not depend on the fixed path.
    EXPECT_EQ(file.find("Scanner ID="), std::string::npos);
    EXPECT_NE(file.find("StitchArea=BC\n"), std::string::npos);
    // An empty answer cancels. The file is compared with the text read before, so even an emptied
    // or rewritten file would be noticed.
    m_dialogs.answer.clear();
    stitch::SaveStitchFile(view, "Scanner X", 3);
    EXPECT_EQ(Read(m_folder + "mine.con"), file) << "a cancel writes nothing";
}

TEST_F(StitchFileMenu, OpeningABinaryFileHidesTheAlignmentAndKeepsTheLoadedFlag) {
    // A binary file starts with 48 bytes: the kind at offset 11, then from offset 24 the
    // resolution times 100, the width and the height as 32-bit integers. Here 30000 gives 300 dpi
    // for one row of 4 pixels, and kind 3 marks run lengths.
    std::string b(48, '\0');
    b[11] = 3;
    const int32_t sizes[3] = {30000, 4, 1};
    std::memcpy(&b[24], sizes, sizeof sizes);
    // One row: two black pixels, two white ones (bit 7 set), and the zero that ends the row. The
    // zero is appended as a character of its own.
    b += std::string("\x02\x82", 2) + '\0';
    std::ofstream(m_folder + "old.sti", std::ios::binary) << b;
    RecordingView view;
    ASSERT_TRUE(stitch::OpenStitchFile(view, m_folder + "old.sti"));
    EXPECT_TRUE(m_dialogs.requests.empty()) << "a given file needs no dialog";
    EXPECT_TRUE(view.binary);
    EXPECT_TRUE(view.alignmentHidden);
    // Only a text-headed file sets the loaded flag; a binary one sets the binary flag instead.
    EXPECT_FALSE(view.loaded);
    EXPECT_TRUE(view.picture.runLength);
    EXPECT_EQ(view.picture.resolution, 300);
}

TEST_F(StitchFileMenu, ARefusedFileOrACancelLeavesTheViewAsItWas) {
    RecordingView view;
    view.picture = Picture(2, 2);
    // The data pointer of 9999 lies far behind the end of this short file, so it is refused with
    // one note and neither zoom, bitmap nor repaint is touched.
    std::ofstream(m_folder + "bad.con", std::ios::binary) << "[Stitch Test]\nDataPointer=      9999\n";
    m_dialogs.answer = m_folder + "bad.con";
    EXPECT_FALSE(stitch::OpenStitchFile(view));
    EXPECT_EQ(view.picture.bytes, Picture(2, 2).bytes);
    EXPECT_TRUE(view.calls.empty());
    ASSERT_EQ(g_notes.size(), 1u);
    // A cancel returns false just as a refusal does, and the picture stays.
    m_dialogs.answer.clear();
    EXPECT_FALSE(stitch::OpenStitchFile(view));
    EXPECT_EQ(view.picture.bytes, Picture(2, 2).bytes);
}

TEST_F(StitchFileMenu, PrintWritesOnePageWithTheViewsPartCentredAtFourFifthsOfThePage) {
    RecordingView view;
    view.picture = Picture(8, 4);
    view.path = "/data/STITCH_BC.CON";
    m_printer.file = m_folder + "print.pdf";
    stitch::PrintStitchPicture(view);
    ASSERT_EQ(m_journal.documents.size(), 1u);
    EXPECT_EQ(m_journal.documents[0].name, "Printing Stitching Picture");
    EXPECT_EQ(m_journal.documents[0].pages, 1);
    EXPECT_TRUE(m_journal.documents[0].ended);
    const std::string pdf = Read(m_printer.file);
    // With start position 0, rfind is a test for the beginning of the file.
    EXPECT_EQ(pdf.rfind("%PDF", 0), 0u);
    EXPECT_TRUE(g_notes.empty());

    // The raster: a black picture of 10 x 5 on a page of 100 x 80, the view
    // showing all of it at zoom 1.
    StitchPicture black;
    black.width = 10;
    black.height = 5;
    black.bytes.assign(50, 0);
    RecordingView v;
    // The centre is given in picture pixels: (5, 2.5) is the middle of 10 x 5, and a view of the
    // same size at zoom 1 shows the whole picture.
    v.centre = {5, 2.5};
    v.viewSize = {10, 5};
    QImage page(100, 80, QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        // The inner block ends the painter before the page's pixels are read.
        QPainter painter(&page);
        stitch::DrawStitchPrint(painter, page.size(), stitch::StitchPrintImage(black), v);
    }
    // 0.8 of 100 wide = 80, 40 high, centred: x 10..89, y 20..59.
    EXPECT_EQ(page.pixelColor(10, 20), QColor(Qt::black));
    EXPECT_EQ(page.pixelColor(89, 59), QColor(Qt::black));
    // One pixel beyond each of the four edges must be white. Together with the black corners this
    // fixes the size and the position exactly: the scale is 80 / 10 = 8, the height 5 * 8 = 40,
    // and the margins are 10 and 20.
    EXPECT_EQ(page.pixelColor(9, 40), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(90, 40), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(50, 19), QColor(Qt::white));
    EXPECT_EQ(page.pixelColor(50, 60), QColor(Qt::white));
}

// PdfPrinter's file name stays empty, so Choose returns false; no document may be started and no
// message shown.
TEST_F(StitchFileMenu, ACancelledPrinterDialogPrintsNothing) {
    RecordingView view;
    view.picture = Picture(2, 2);
    stitch::PrintStitchPicture(view);
    EXPECT_TRUE(m_journal.documents.empty());
    EXPECT_TRUE(g_notes.empty());
}

}  // namespace
