// "Noise Test" offscreen: the unit kept in the legacy ini and its radios,
// the gray plane's radio and markers, no marks for short measurements, the
// printout of three plots or one "Gray", and the way a user reaches the
// view: a "[Noise Test]" file from the main dialog (which keeps its size)
// and "&Load" of a kind-19 file.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "NoiseTestFixtures.h"
#include "ViewerApp.h"
#include "ViewerDialogSeams.h"
#include "ViewerTestSupport.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "viewer/dialogs/NoiseTestDlg.h"
#include "viewer/dialogs/ViewerDlg.h"

using namespace qln::viewer;
using namespace noisetestfixture;
using viewertest::App;
namespace fs = std::filesystem;

namespace {

using viewertest::PickFile;

using viewertest::PdfDialog;

// 1000 samples of about 200 with a dip at 400 (its lowest sample at 401) and
// a peak at 700.
std::vector<uint8_t> Marked(int shift = 0) {
    std::vector<uint8_t> p(1000);
    // The ripple runs 198, 200, 202, 199, 201, so it averages 200 and stays inside a band of 5
    // percent either side (190 to 210). Just the samples set below leave it.
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(198 + (i * 7) % 5);
    // The shift moves dip and peak together. Nothing checks the indices, so it must stay between
    // -400 and 298 (701 + 298 = 999, the last sample).
    p[static_cast<size_t>(400 + shift)] = 160;
    p[static_cast<size_t>(401 + shift)] = 140;
    p[static_cast<size_t>(402 + shift)] = 170;
    p[static_cast<size_t>(700 + shift)] = 240;
    p[static_cast<size_t>(701 + shift)] = 235;
    return p;
}

class NoiseTestDialog : public ::testing::Test {
protected:
    void SetUp() override {
        (void)App();
        // The ini and the fixed path file are looked up in the program folder, so the tests write
        // both into the temporary root.
        SetProgramFolderForTesting(root.path());
        m_old = qln::op::SetOperatorPrompt(&prompt);
        SetFileDialogSeamForTesting(&pick);
        m_oldTexts = qln::controls::SetDrawRecorder(&texts);
    }
    // The seams have to let go of prompt, pick and texts here, because those members are destroyed
    // right after and the next test would otherwise start with dangling pointers.
    void TearDown() override {
        qln::controls::SetDrawRecorder(m_oldTexts);
        SetFileDialogSeamForTesting(nullptr);
        qln::op::SetOperatorPrompt(m_old);
        SetProgramFolderForTesting("");
    }
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        return Write(root.path() + "/" + name, bytes);
    }
    // Opening the stream truncates, so this replaces the whole ini with the one section. Call it
    // before Open for the dialog to start with that unit.
    void StoreUnit(const std::string& unit) {
        std::ofstream(root.path() + "/Kaldor6.ini") << "[Miscellaneous]\nUnit=" << unit << "\n";
    }
    // Each plane has its marks 10 samples further on: the lowest samples are 401, 411 and 421. The
    // place of a mark therefore tells which plane was plotted. An empty gray leaves the file with
    // three planes.
    std::string ColourFile(const std::vector<uint8_t>& gray = {}) {
        return File("colour.con", ConNoise(true, {Marked(), Marked(10), Marked(20)}, gray));
    }
    // The file is set before the dialog is shown, and show() is used instead of exec() so that the
    // test goes on. The events are processed so that the first paint fills LastPlot and the
    // recorder before a test reads them.
    std::unique_ptr<CNoiseTest_SM_Dialog> Open(const std::string& path) {
        auto d = std::make_unique<CNoiseTest_SM_Dialog>();
        d->SetFile(path);
        d->resize(d->sizeHint());
        d->show();
        QApplication::processEvents();
        QApplication::processEvents();
        return d;
    }
    // Formats the marks of the last painted plot with the unit the plot has now. A change of unit
    // therefore shows here without another paint, while a change of colour or file needs one.
    std::vector<std::string> Labels(const CNoiseTest_SM_Dialog& d) const {
        std::vector<std::string> out;
        for (const NoiseMark& m : d.plot()->LastPlot().marks)
            out.push_back(NoiseTestMarkLabel(m.index, d.Data().width, d.Data().GetCount(), d.plot()->m_iUnit));
        return out;
    }
    // Looks through everything recorded since SetUp or the last Clear, on the screen and on the
    // printer alike.
    bool Drawn(const std::string& text) const { return texts.Find(text) != nullptr; }

    plat::testing::TempRoot root;
    qln::op::ScriptedPrompt prompt;
    PickFile pick;
    qln::controls::CDrawRecorder texts;

private:
    // What was installed before SetUp; TearDown puts it back.
    qln::op::OperatorPrompt* m_old = nullptr;
    qln::controls::CDrawRecorder* m_oldTexts = nullptr;
};

}  // namespace

TEST_F(NoiseTestDialog, OpensWithItsTextsAndControls) {
    auto d = Open(ColourFile());
    EXPECT_EQ(d->windowTitle().toStdString(), "Noise Test");
    EXPECT_EQ(d->limitLabel()->text().toStdString(), "Limit:  5 %");
    EXPECT_EQ(d->cursorLabel()->text().toStdString(), "Cursor\nPosition:");
    // The settings come after the load and name the average without its value,
    // until a colour is chosen.
    EXPECT_EQ(d->averageLabel()->text().toStdString(), "Average:");
    // Blue is plane 2, so its average is averages[2]. The click is what adds the number to the
    // label.
    d->colourRadio(kNoiseTestBlue)->click();
    EXPECT_EQ(d->averageLabel()->text().toStdString(), "Average:  " + std::to_string(d->Data().averages[2]));
    d->colourRadio(kNoiseTestRed)->click();
    EXPECT_FALSE(d->rescanButton()->isEnabled());
    // isVisibleTo asks whether the control itself is hidden within the dialog, whatever the state
    // of the window on the screen.
    EXPECT_FALSE(d->suRadio()->isVisibleTo(d.get()));
    EXPECT_FALSE(d->colourRadio(kNoiseTestGray)->isVisibleTo(d.get()));
    EXPECT_TRUE(d->colourRadio(kNoiseTestRed)->isChecked());
    EXPECT_EQ(d->Data().selectedColour, kNoiseTestRed);
    // Neighbouring samples outside the band count as one mark: three dip samples and two peak
    // samples give two marks, not five.
    EXPECT_EQ(d->plot()->LastPlot().marks.size(), 2u);
    // "&Zoom All" leaves the view as it is.
    d->plot()->ZoomInAt(d->plot()->WindowRect().left + 10);
    d->zoomAllButton()->click();
    EXPECT_EQ(d->plot()->m_view.zoom, 2);
}

TEST_F(NoiseTestDialog, KeyIShowsTheHeaderAndTheSystemMenuTheAboutBox) {
    plat::testing::NotifyRecorder notes;
    auto d = Open(ColourFile());
    // The key brings up a message, which the recorder catches, so no box waits for an answer. The
    // scanner name in it comes from the header that ConNoise writes.
    QTest::keyClick(d.get(), Qt::Key_I);
    const auto shown = notes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("ScannerName=Bench 9"), std::string::npos) << shown[0].text;
    ASSERT_NE(d->aboutAction(), nullptr);
    EXPECT_EQ(d->aboutAction()->text().toStdString(), "&About Scopel...");
}

TEST_F(NoiseTestDialog, AFixedPathPutsTheScannerNumberIntoThePrintout) {
    // Written before Open, so that the dialog finds the fixed path and the chassis number from its
    // start.
    std::ofstream(root.path() + "/" + kFixedPathFileName)
        << "Use Fixed Path=TRUE\nFixed Path=" << root.path() << "/\nLast Chassis No=C-4711\n";
    auto d = Open(ColourFile());
    PdfDialog dialog(root.path() + "/fixed.pdf");
    // The seam holds a pointer to a local, so the old one is put back straight after the click,
    // before any check can end the test.
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    d->printButton()->click();
    qln::controls::SetPrintDialogSeam(oldDialog);
    EXPECT_EQ(d->plot()->m_strHeader[2], "Scanner Number:  C-4711");
    EXPECT_TRUE(Drawn("Scanner Number:  C-4711"));
    // rfind with position 0 is a test for the start of the string. With the scanner number in slot
    // 2, the limit stands in slot 4.
    EXPECT_EQ(d->plot()->m_strHeader[4].rfind("Limit:", 0), 0u);
}

// The label is 400/1000 of the width of 8.5 SU in the unit: 3.4 SU. One SU is 4.24 inches, so the
// width is 36.04 inches and the dip stands at 14.416, shown as 14.4. In centimetres that is 36.6,
// shown as 37 without a decimal.
struct UnitCase {
    const char* name;
    const char* stored;  // null: no ini
    NoiseUnit unit;
    bool inchChecked;
    const char* dipLabel;
};
class NoiseTestUnit : public NoiseTestDialog, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(NoiseTestUnit, TheStoredUnitPicksTheRadioAndTheLabels) {
    const UnitCase& c = GetParam();
    // The null case leaves the folder without an ini and expects centimetres.
    if (c.stored)
        StoreUnit(c.stored);
    auto d = Open(ColourFile());
    EXPECT_EQ(d->plot()->m_iUnit, c.unit);
    EXPECT_EQ(d->inchRadio()->isChecked(), c.inchChecked);
    // Just Inch checks the inch radio. With SU stored the cm radio is the checked one, though the
    // plot and its labels are in SU; the SU radio stays unchecked.
    EXPECT_EQ(d->cmRadio()->isChecked(), !c.inchChecked);
    EXPECT_FALSE(d->suRadio()->isChecked());
    // The dip's lowest sample is 401: its marker stands at 400 of 1000 (8.5 SU).
    ASSERT_FALSE(Labels(*d).empty());
    EXPECT_EQ(Labels(*d)[0], c.dipLabel);
    EXPECT_TRUE(Drawn(c.dipLabel)) << ::testing::PrintToString(texts.Texts());
}
// The last argument builds the suffix of the test name from the case, so a name has to be unique
// and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, NoiseTestUnit,
                         ::testing::Values(UnitCase{"SU", "SU", NoiseUnit::SU, false, "3.4"},
                                           UnitCase{"Inch", "Inch", NoiseUnit::Inch, true, "14.4"},
                                           UnitCase{"CM", "CM", NoiseUnit::Cm, false, "37"},
                                           UnitCase{"None", nullptr, NoiseUnit::Cm, false, "37"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoiseTestDialog, ARadioWritesTheUnitIntoTheLegacyIni) {
    StoreUnit("SU");
    auto d = Open(ColourFile());
    ASSERT_TRUE(d->Painted());
    std::string stored;
    d->inchRadio()->click();
    // "none" is the fallback for a missing key, so a click that stored nothing fails the
    // comparison below.
    ASSERT_TRUE(ReadTestIniValue("Miscellaneous", "Unit", "none", stored));
    EXPECT_EQ(stored, "Inch");
    EXPECT_EQ(d->plot()->m_iUnit, NoiseUnit::Inch);
    EXPECT_EQ(Labels(*d)[0], "14.4");
    d->cmRadio()->click();
    ASSERT_TRUE(ReadTestIniValue("Miscellaneous", "Unit", "none", stored));
    EXPECT_EQ(stored, "CM");
    EXPECT_EQ(Labels(*d)[0], "37");
}

TEST_F(NoiseTestDialog, AnIniThatCannotBeWrittenKeepsTheUnitWhileTheProgramRuns) {
    // A folder of that name makes opening the file for writing fail whatever rights the user has,
    // which a read-only file would not do for root.
    fs::create_directory(root.path() + "/Kaldor6.ini");  // a folder where the file should be
    auto d = Open(ColourFile());
    d->inchRadio()->click();
    EXPECT_EQ(d->plot()->m_iUnit, NoiseUnit::Inch);
    EXPECT_EQ(Labels(*d)[0], "14.4");
    // The failed write must not have replaced the folder with a file.
    EXPECT_TRUE(fs::is_directory(root.path() + "/Kaldor6.ini"));
}

TEST_F(NoiseTestDialog, AFourthPlaneShowsGrayWithGrayMarkers) {
    auto d = Open(ColourFile(Marked(30)));
    // The gray radio is hidden for three planes and appears because bytes follow the blue plane.
    QRadioButton* gray = d->colourRadio(kNoiseTestGray);
    ASSERT_TRUE(gray->isVisibleTo(d.get()));
    gray->click();
    EXPECT_EQ(d->Data().selectedColour, kNoiseTestGray);
    EXPECT_EQ(d->averageLabel()->text().toStdString(), "Average:  " + std::to_string(d->Data().averages[3]));
    const NoiseTestPlot& plot = d->plot()->LastPlot();
    ASSERT_EQ(plot.marks.size(), 2u);
    // Gray is shifted by 30, so its lowest sample is 431 and its marker stands one before it, as
    // 400 does for 401.
    EXPECT_EQ(plot.marks[0].index, 430);
    const QImage* image = d->plot()->MemoryImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixel(plot.marks[0].x, plot.marks[0].y0 + 10) & 0xFFFFFFu, 0x7F7F7Fu);
}

TEST_F(NoiseTestDialog, MonochromeShowsOnlyGreen) {
    auto d = Open(File("mono.con", ConNoise(false, {Marked()})));
    // ConNoise puts the single plane into index 1, which is green's place.
    EXPECT_TRUE(d->colourRadio(kNoiseTestGreen)->isChecked());
    EXPECT_FALSE(d->colourRadio(kNoiseTestRed)->isVisibleTo(d.get()));
    EXPECT_FALSE(d->colourRadio(kNoiseTestBlue)->isVisibleTo(d.get()));
    EXPECT_EQ(d->Data().selectedColour, kNoiseTestGreen);
}

TEST_F(NoiseTestDialog, AHundredSamplesShowNoMarksAndTheBandIgnoresTheLimit) {
    std::vector<uint8_t> p(100, 200);
    // Two neighbouring low samples, so there is one mark as soon as marks are made at all.
    p[50] = p[51] = 100;
    auto d = Open(File("short.con", ConNoise(false, {p})));
    EXPECT_FALSE(d->plot()->LastPlot().banded);
    EXPECT_TRUE(d->plot()->LastPlot().marks.empty());
    // The 101st sample is the first count that gets a band. The average is then (99 * 200 + 2 *
    // 100) / 101 = 198, and integer division gives a band from 188 to 207.
    p.push_back(200);
    auto e = Open(File("short101.con", ConNoise(false, {p})));
    const NoiseTestPlot& plot = e->plot()->LastPlot();
    ASSERT_TRUE(plot.banded);
    EXPECT_EQ(plot.marks.size(), 1u);
    const int avg = plot.band.average;
    EXPECT_EQ(plot.band.lower, avg * 95 / 100);
    EXPECT_EQ(plot.band.upper, avg * 105 / 100);
    // The lower band line in red across the picture.
    const QImage* image = e->plot()->MemoryImage();
    // Value 256 is the top edge and 0 the bottom. A lower limit of 188 lies (256 - 188) / 256,
    // about 27 percent, down the picture. A third of the way across is near sample 33, well away
    // from the dip in the middle.
    const int y = (256 - plot.band.lower) * image->height() / 256;
    EXPECT_EQ(image->pixel(image->width() / 3, y) & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(NoiseTestDialog, ClicksZoomAndTheBarScrolls) {
    auto d = Open(ColourFile());
    CNoiseTestControl* plot = d->plot();
    // A click at the right edge would centre on the last sample, but the centre is held at 750 so
    // that the 500 visible samples end with the data.
    plot->ZoomInAt(plot->WindowRect().right - 1);
    EXPECT_EQ(plot->m_view.zoom, 2);
    EXPECT_EQ(plot->m_view.centre, 750);
    QScrollBar* bar = d->scrollBar();
    EXPECT_EQ(bar->pageStep(), 500);
    // The bar's value is the centre less half a page: 750 - 250 = 500. Its maximum is one more, so
    // the bar can reach centre 751, which zooming in does not.
    EXPECT_EQ(bar->maximum(), 501);
    EXPECT_EQ(bar->value(), 500);
    // triggerAction moves the bar the way a user's click on it does, so the dialog's own handling
    // of the bar runs too.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(plot->m_view.centre, 250);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(plot->m_view.centre, 250);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), 500);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), 501);
    EXPECT_EQ(plot->m_view.centre, 751);
    // At zoom 1 all samples fit, so the centre goes back to the middle whatever the bar said.
    plot->ZoomOut();
    EXPECT_EQ(plot->m_view.zoom, 1);
    EXPECT_EQ(plot->m_view.centre, 500);
}

// The names are the plot titles in the order they must be drawn on the page.
struct PrintCase {
    const char* name;
    bool colour;
    std::vector<std::string> names;
};
class NoiseTestPrint : public NoiseTestDialog, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(NoiseTestPrint, ColourPrintsThreePlotsMonochromeOneGrayInTheMiddle) {
    const PrintCase& c = GetParam();
    auto d = Open(c.colour ? ColourFile() : File("mono.con", ConNoise(false, {Marked()})));
    const std::string pdf = root.path() + "/noise.pdf";
    PdfDialog dialog(pdf);
    qln::controls::CPrintJournal journal;
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    auto* oldJournal = qln::controls::SetPrintJournal(&journal);
    // Drops what opening the dialog drew on the screen, so that the heading found below is the
    // printed one.
    texts.Clear();
    d->printButton()->click();
    // Both seams point to locals and are put back before the first ASSERT, which would leave the
    // function and keep them dangling.
    qln::controls::SetPrintDialogSeam(oldDialog);
    qln::controls::SetPrintJournal(oldJournal);
    ASSERT_EQ(journal.documents.size(), 1u);
    EXPECT_EQ(journal.documents[0].name, "Printing Light Profile");
    EXPECT_TRUE(journal.documents[0].ended);
    std::vector<std::string> names;
    std::vector<int> ys;
    // The recorder also sees the screen, so a title counts just when it was drawn on the printer.
    // The list keeps the drawing order, which the comparison relies on.
    for (const auto& t : texts.texts)
        if (t.onPrinter && (t.text == "Red" || t.text == "Green" || t.text == "Blue" || t.text == "Gray")) {
            names.push_back(t.text);
            ys.push_back(t.y);
        }
    EXPECT_EQ(names, c.names);
    // The slots: f + 2 fh, f + h + 4 fh, f + 2h + 6 fh with four header lines.
    const auto* header = texts.Find("Noise Test");
    ASSERT_NE(header, nullptr);
    const int fh = header->fontHeight;
    const int f = header->y + 4 * fh;
    // The heading stands a twentieth of the page height from the top, so the height is worked out
    // back from it. With y = 100 and fh = 20: V = 2000, f = 180, h = (2000 - 240 - 180) / 3 = 526,
    // and the middle plot begins at 180 + 526 + 80 = 786.
    const int V = (header->y) * 20;
    const int h = (V - 12 * fh - f) / 3;
    const int middle = f + h + 4 * fh;
    // In colour the middle plot is the second title, green. Monochrome has a single title, which
    // must stand in that same middle slot and not in the first.
    EXPECT_NEAR(ys[c.colour ? 1 : 0], middle, 2);
    const std::string text = viewertest::PdfText(pdf);
    ASSERT_FALSE(text.empty()) << "pdftotext could not read " << pdf;
    EXPECT_NE(text.find("Noise Test"), std::string::npos) << text;
    EXPECT_NE(text.find("Scanner Name: Bench 9"), std::string::npos) << text;
    // Matched with one space, although the limit is written with two.
    EXPECT_NE(text.find("Limit: 5"), std::string::npos) << text;
    for (const std::string& n : c.names)
        EXPECT_NE(text.find(n), std::string::npos) << text;
    // Printing goes through all the planes, yet the colour chosen on the screen must be the same
    // afterwards.
    EXPECT_EQ(d->Data().selectedColour, c.colour ? kNoiseTestRed : kNoiseTestGreen);
}
INSTANTIATE_TEST_SUITE_P(Cases, NoiseTestPrint,
                         ::testing::Values(PrintCase{"Colour", true, {"Red", "Green", "Blue"}},
                                           PrintCase{"Monochrome", false, {"Gray"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NoiseTestDialog, LoadTakesAnotherFileAndSavesItsFolder) {
    std::ofstream(root.path() + "/" + kFixedPathFileName) << "Use Fixed Path=FALSE\n";
    auto d = Open(ColourFile());
    const std::string k19 = File("k19.con", BinaryNoise(600, 600, false));
    // The file dialog seam answers with this path; empty stands for Cancel.
    pick.chosen = k19;
    d->loadButton()->click();
    EXPECT_EQ(d->FilePath(), k19);
    EXPECT_EQ(d->Data().GetCount(), 600);
    EXPECT_FALSE(d->Data().colour);
    EXPECT_TRUE(d->colourRadio(kNoiseTestGreen)->isChecked());
    EXPECT_EQ(pick.requests.back().fileName, "*.con");
    EXPECT_EQ(pick.requests.back().defaultSuffix, "con");
    std::string folder;
    EXPECT_TRUE(FindWorkingFolder(folder));
    // Compares the folders themselves, since the stored text may differ from the root's, for
    // instance by a slash at the end.
    EXPECT_TRUE(fs::equivalent(folder, root.path())) << folder;
    // Cancelled: nothing changes.
    pick.chosen.clear();
    d->loadButton()->click();
    EXPECT_EQ(d->FilePath(), k19);
}

struct LookCase {
    const char* name;
    const char* unit;
};
class NoiseTestLooks : public NoiseTestDialog, public ::testing::WithParamInterface<LookCase> {};

TEST_P(NoiseTestLooks, AsReviewed) {
    StoreUnit(GetParam().unit);
    auto d = Open(ColourFile());
    // The unit's name becomes part of the picture's name, such as noise_test_dialog_su, so each
    // unit has a picture of its own.
    viewertest::ExpectLooksLike(*d, std::string("noise_test_dialog_") + GetParam().name);
}
INSTANTIATE_TEST_SUITE_P(Units, NoiseTestLooks,
                         ::testing::Values(LookCase{"su", "SU"}, LookCase{"inch", "Inch"}, LookCase{"cm", "CM"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ as a user reaches it

TEST_F(NoiseTestDialog, ANoiseTestFileOpensTheViewWithTheMainWindowAtItsSize) {
    const std::string path = ColourFile();
    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    CViewerDlg main(registry);
    main.SetFileToLoad(path);
    QRect before, during;
    // These start with values the checks below refuse, so a poll that never found the view fails
    // the test.
    bool placementSaved = true;
    std::string shownPath;
    int loadedFromKind19 = -1;
    const std::string k19 = File("k19.con", BinaryNoise(500, 500));
    pick.chosen = k19;
    QTimer poll;
    poll.setInterval(20);
    // main.exec() blocks until the end, so the test does its work from a timer, which keeps firing
    // inside the nested loop of the modal noise view.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (before.isNull() && main.isVisible())
            before = main.geometry();
        // The cast gives null for no modal window or a different one; the poll then tries again 20
        // ms later.
        auto* n = qobject_cast<CNoiseTest_SM_Dialog*>(QApplication::activeModalWidget());
        if (!n || !n->Painted())
            return;
        // Stopped before the clicks, which may process events and would otherwise enter this
        // handler again.
        poll.stop();
        during = main.geometry();
        placementSaved = main.SavedPlacement().has_value();
        shownPath = n->FilePath();
        n->loadButton()->click();
        loadedFromKind19 = n->Data().GetCount();
        n->exitButton()->click();
        // Deferred by one turn of the event loop, so that the noise view's modal loop unwinds
        // before the main dialog is ended.
        QTimer::singleShot(0, &main, [&main] { main.done(0); });
    });
    poll.start();
    QTimer::singleShot(10000, &main, [&main] { main.done(99); });  // a guard: never hangs
    main.exec();
    EXPECT_EQ(shownPath, path);
    EXPECT_FALSE(placementSaved);
    EXPECT_FALSE(before.isNull());
    EXPECT_EQ(during.size(), before.size());
    EXPECT_EQ(loadedFromKind19, 500);
}
