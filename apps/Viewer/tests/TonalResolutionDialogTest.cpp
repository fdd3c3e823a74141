// "Tonal Resolution": a file opened by the dispatch, its three views and
// text, the boxes, the two printed pages and Save.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

#include "TonalTestSupport.h"
#include "ViewerApp.h"
#include "ViewerDialogSeams.h"
#include "ViewerTestSupport.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "operator/FileDialogs.h"
#include "viewer/dialogs/TonalResolutionDlg.h"

using namespace qln::viewer;
namespace fs = std::filesystem;
using qln::controls::CDrawRecorder;
namespace optotune = qln::optotune;

namespace {

// Gives each test a directory of its own, named after the process and the test, so that tests
// running side by side do not share files.
class TonalDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes first because Qt needs its application object before a widget is made.
        viewertest::App();
        dir = fs::temp_directory_path() / ("tonaldlg-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run with the same process number may have left.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes an analysed chart to the test's directory and returns its path, so the dialogs load
    // their data from a real file. Analyse() runs after the data are set and before the file is
    // written.
    std::string Chart(const std::string& name = "tonal.F20")
    {
        CTonalResolution t;
        t.Data() = tonaltest::ScannedChart();
        t.Analyse();
        const std::string path = (dir / name).string();
        EXPECT_TRUE(t.WriteTonalResolutionFile(path));
        return path;
    }
    // The texts one drawing of the plot writes.
    static std::vector<std::string> Drawn(CTonalResolutionDialog& d)
    {
        CDrawRecorder recorder;
        // The recorder is a local, so the previous one must be put back before this function
        // returns; otherwise later drawing would go through a dangling pointer.
        auto* old = qln::controls::SetDrawRecorder(&recorder);
        d.Plot()->Redraw();
        qln::controls::SetDrawRecorder(old);
        return recorder.Texts();
    }
    // Compares whole lines, so a line that merely contains the text does not count.
    static bool HasLine(const optotune::CScrollTextControl& text, const std::string& line)
    {
        for (int i = 0; i < text.Lines().Stored(); ++i)
            if (text.Lines().Line(i) == line)
                return true;
        return false;
    }
    static bool Has(const std::vector<std::string>& texts, const std::string& t)
    {
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    }
    // Prints one page to a PDF and returns its text. The page number is part of the file name, so
    // pages 0 and 1 of one test exist side by side.
    std::string PrintPage(CTonalResolutionDialog& d, int page)
    {
        const std::string pdf = (dir / ("page" + std::to_string(page) + ".pdf")).string();
        {
            // The inner block ends the painter and then the printer, which completes the PDF
            // before PdfText reads it.
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            // Set before the painter opens the printer; at 72 dpi one device unit is one point.
            printer.setResolution(72);
            QPainter painter(&printer);
            qln::controls::BeginGdiState(painter);
            d.Plot()->PrintContent(&painter, page);
        }
        return viewertest::PdfText(pdf);
    }

    fs::path dir;
};

}  // namespace

TEST_F(TonalDialog, OpensWithBestFitAndTheBoxesOfThePlot)
{
    // The temporary path lives until the constructor returns, so the pointer is valid just for
    // that call.
    CTonalResolutionDialog d(nullptr, Chart().c_str());
    EXPECT_EQ(d.windowTitle(), "Tonal Resolution");
    EXPECT_TRUE(d.Result().DataPresent());
    for (int id : {10002, 10005, 10006, 14007, 14008})
        EXPECT_TRUE(d.Control(id)->isChecked()) << id;
    for (int id : {14011, 14012, 14009, 14010, 14014})
        EXPECT_FALSE(d.Control(id)->isChecked()) << id;
    EXPECT_FALSE(d.Control(10014)->isEnabled());
    // The dialog is not shown in this test, so isVisible() would be false for all its controls;
    // isHidden() tells which ones were hidden explicitly.
    EXPECT_TRUE(d.Control(14011)->isHidden());
    EXPECT_TRUE(d.TextControl()->isHidden());
    EXPECT_TRUE(d.TextScrollBar()->isHidden());
    const auto texts = Drawn(d);
    for (const char* t : {"R,G,B (Scan)", "L (Ref-file)", "Linearity Best Fit", "0", "100", "250"})
        EXPECT_TRUE(Has(texts, t)) << t;
    EXPECT_FALSE(Has(texts, "No data to display"));
    // The summary is the text control's.
    EXPECT_TRUE(HasLine(*d.TextControl(), "Dynamic range"));
    EXPECT_TRUE(HasLine(*d.TextControl(), "Largest deviation"));
}

TEST_F(TonalDialog, ViewsAndBoxesChangeThePlot)
{
    CTonalResolutionDialog d(nullptr, Chart().c_str());
    d.Control(14009)->click();
    EXPECT_EQ(d.Plot()->m_iView, CTonalResolution_Control::kDifference);
    auto texts = Drawn(d);
    for (const char* t : {"dE (R,G,B Scan)", "Linearity Difference", "-10", "10", "90"})
        EXPECT_TRUE(Has(texts, t)) << t;
    d.Control(14010)->click();
    EXPECT_EQ(d.Plot()->m_iView, CTonalResolution_Control::kDynamicRange);
    texts = Drawn(d);
    for (const char* t : {"Density", "Dynamic range", "5.0", "2.5", "2", "20"})
        EXPECT_TRUE(Has(texts, t)) << t;
    // These boxes toggle: 10005 starts checked, so one click turns green off, while 14012 starts
    // clear, so one click turns the marks on.
    d.Control(10005)->click();
    d.Control(14012)->click();
    EXPECT_FALSE(d.Plot()->m_bGreen);
    EXPECT_TRUE(d.Plot()->m_bMarkPoints);
    // The text takes the plot's place; the second click hides it again.
    d.Control(14014)->click();
    EXPECT_FALSE(d.TextControl()->isHidden());
    EXPECT_TRUE(d.Plot()->isHidden());
    d.Control(14014)->click();
    EXPECT_TRUE(d.TextControl()->isHidden());
}

TEST_F(TonalDialog, DefaultScannerShowsNoData)
{
    const std::string path = (dir / "d.F20").string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the dialog reads it. It has three header lines and no patches.
    std::ofstream(path) << "[Tonal Resolution]\nVersion=\t3\nScannerName=\tDefault\n";
    CTonalResolutionDialog d(nullptr, path.c_str());
    // Recorded here instead of through Drawn(), which returns just the texts, because the colour
    // is checked too. The found entry is used while the recorder is still in scope.
    CDrawRecorder recorder;
    auto* old = qln::controls::SetDrawRecorder(&recorder);
    d.Plot()->Redraw();
    qln::controls::SetDrawRecorder(old);
    const auto* t = recorder.Find("No data to display");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->colour, qln::controls::Rgb(255, 0, 0));
    EXPECT_TRUE(HasLine(*d.TextControl(), "No data to display."));
    EXPECT_EQ(d.Result().ResultText(), "No data to display.");
    // The difference view draws its scale without data as well.
    d.Control(14009)->click();
    EXPECT_TRUE(Has(Drawn(d), "Linearity Difference"));
}

TEST_F(TonalDialog, OnePixelPatchIsShownAsNotAvailable)
{
    CTonalResolution t;
    t.Data() = tonaltest::ScannedChart();
    // One pixel gives no usable spread, so the three colour columns of the "Dark color" line must
    // read n/a.
    t.Data().patches[20].n = 1;
    const std::string path = (dir / "one.F20").string();
    t.WriteTonalResolutionFile(path);
    CTonalResolutionDialog d(nullptr, path.c_str());
    EXPECT_NE(d.Result().ResultText().find("   Dark color:                   n/a      n/a      n/a"),
              std::string::npos);
    const std::string text = PrintPage(d, 0);
    // The summary pads its columns with spaces, while the text taken from the PDF has single ones,
    // hence the two spellings of the same line.
    EXPECT_NE(text.find("Dark color: n/a n/a n/a"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos);
}

TEST_F(TonalDialog, PrintsTheTextsAndThePatchTableOnPageZero)
{
    const std::string path = Chart();
    CTonalResolutionDialog d(nullptr, path.c_str());
    const std::string text = PrintPage(d, 0);
    ASSERT_FALSE(text.empty());
    for (const char* t : {"Scanner: Kelvor 4400", "Chassis No: C-17", "Serial No: SN 123", "IT8 Ref.File: R080505.txt",
                          "Patch L Red Green Blue", "Dynamic range IT8 dynamic range:", "Largest deviation"})
        EXPECT_NE(text.find(t), std::string::npos) << t << " in\n" << text;
    // The expected row comes from the values the dialog itself loaded, so rounding in the file
    // cannot make it differ. Patch 5 is printed as GS05, with L and the three channel means to two
    // decimals.
    const GrayPatch& g = d.Result().Data().patches[5];
    char line[128];
    std::snprintf(line, sizeof line, "GS05 %.2f %.2f %.2f %.2f", g.L, g.Mean(0), g.Mean(1), g.Mean(2));
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    // Page 1: the three views, no text of their own on the page.
    const std::string views = PrintPage(d, 1);
    // Printing goes through all three views, so this checks that the plot is back on the one it
    // showed before.
    EXPECT_EQ(d.Plot()->m_iView, CTonalResolution_Control::kBestFit);
    // The page of drawn views must give the larger file; both PDFs exist because PrintPage names
    // them by page.
    EXPECT_TRUE(fs::file_size(dir / "page1.pdf") > fs::file_size(dir / "page0.pdf"));
}

namespace {
using viewertest::PdfDialog;

// Answers the file dialog without showing one: it keeps the request for the test to inspect and
// returns the given path with OK.
class SaveAs : public IFileDialogSeam {
public:
    explicit SaveAs(std::string path) : m_path(std::move(path)) {}
    int Show(const FileDialogRequest& request, std::string& chosen) override
    {
        last = request;
        chosen = m_path;
        return kDialogOk;
    }
    FileDialogRequest last;

private:
    std::string m_path;
};
}  // namespace

TEST_F(TonalDialog, PrintMakesTwoDocuments)
{
    CTonalResolutionDialog d(nullptr, Chart().c_str());
    PdfDialog dialog((dir / "print.pdf").string());
    qln::controls::CPrintJournal journal;
    // Both seams point at locals, so they are set just around the click and restored before the
    // checks. The click runs the whole print job before it returns.
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    auto* oldJournal = qln::controls::SetPrintJournal(&journal);
    static_cast<QPushButton*>(d.Control(1094))->click();
    qln::controls::SetPrintDialogSeam(oldDialog);
    qln::controls::SetPrintJournal(oldJournal);
    // Both documents go to the same print.pdf, so the second replaces the first. The count must
    // hold before documents[0] is read.
    ASSERT_EQ(journal.documents.size(), 2u);
    EXPECT_EQ(journal.documents[0].name, "Printing Qln Test Document");
    // Page 1 first, page 0 last: the file holds the texts.
    EXPECT_NE(viewertest::PdfText((dir / "print.pdf").string()).find("Patch L Red Green Blue"), std::string::npos);
}

TEST_F(TonalDialog, SaveWritesTheRecordUnderTheChosenName)
{
    const std::string path = Chart();
    CTonalResolutionDialog d(nullptr, path.c_str());
    EXPECT_EQ(d.DefaultSaveName(), path);
    // Without a file there is no path to offer, so a fixed name is used.
    CTonalResolutionDialog empty(nullptr, nullptr);
    EXPECT_EQ(fs::path(empty.DefaultSaveName()).filename(), "TonalResolution.txt");
    const std::string target = (dir / "saved.F20").string();
    SaveAs seam(target);
    SetFileDialogSeamForTesting(&seam);
    d.OnSave();
    SetFileDialogSeamForTesting(nullptr);
    // The dialog is offered the bare file name, although DefaultSaveName() returns the full path.
    EXPECT_EQ(seam.last.fileName, "tonal.F20");
    // Reading into a fresh object proves the values come from the saved file. The slope is
    // compared exactly; the dialog's own slope was already read from a file.
    CTonalResolution again;
    ASSERT_TRUE(again.ReadTonalResolutionFile(target));
    EXPECT_EQ(again.Data().scannerName, "Kelvor 4400");
    EXPECT_EQ(again.Data().slope, d.Result().Data().slope);
}

TEST_F(TonalDialog, EnterEndsTheDialogAsOk)
{
    CTonalResolutionDialog d(nullptr, Chart().c_str());
    d.show();
    QApplication::processEvents();
    d.activateWindow();
    QApplication::setActiveWindow(&d);
    // The key goes to the dialog itself, and control 1 is hidden, so Enter has to accept without a
    // visible button.
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_TRUE(d.Control(1)->isHidden());
}

TEST_F(TonalDialog, RegisteredForTonalResolutionFiles)
{
    // The registry starts empty, so a non-null result can come just from RegisterBuiltViewers.
    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    EXPECT_NE(registry.Find(ResultFileKind::TonalResolution), nullptr);
}

TEST_F(TonalDialog, ViewsLookAsReviewed)
{
    CTonalResolutionDialog d(nullptr, Chart().c_str());
    d.Plot()->m_bMarkPoints = true;
    // The picture shows the path: one that does not change from run to run.
    d.Result().Data().SetFilePath("/data/tonal.F20");
    const char* names[] = {"tonal_best_fit", "tonal_difference", "tonal_dynamic_range"};
    for (int view = 0; view < 3; ++view) {
        // The view is set directly instead of by a click, so Redraw() must follow before the
        // cached image is compared. names is indexed by view, so its order has to match the view
        // numbers.
        d.Plot()->m_iView = view;
        d.Plot()->Redraw();
        qlntest::ExpectLooksLikeReference(*d.Plot()->CachedImage(), VIEWER_REFERENCE_DIR, names[view],
                                          "QLN_WRITE_VIEWER_REFERENCES");
    }
}
