// The camera adjustment check dialog and the noise check dialog, offscreen:
// loading with its boxes, the magnification, "&Open", "&Save" and printing;
// the noise plot's zoom, marks, save and printout; both reached through the
// main dialog as a user reaches them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QAbstractSlider>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "ViewerApp.h"
#include "ViewerDialogSeams.h"
#include "ViewerTestSupport.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "environment/ConHeader.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "viewer/dialogs/CheckCameraDlg.h"
#include "viewer/dialogs/NoiseCheckDlg.h"
#include "viewer/dialogs/ScannerSettingsDlg.h"
#include "viewer/dialogs/ViewerDlg.h"

using namespace qln::viewer;
using viewertest::App;
namespace fs = std::filesystem;

namespace checknoisetest {

// Gives the raw bytes, so saved files can be compared byte for byte. A path that cannot be opened
// gives an empty vector, not an error; a comparison with the expected bytes then fails.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using viewertest::PickFile;

using viewertest::PdfDialog;

// A check picture 3200 columns wide: the width row, then 255 rows with a
// black bar whose place moves with the row.
std::vector<uint8_t> CheckRows(int width = 3200) {
    // Each byte is a run: the high bit set for white, clear for black, the low seven bits for the
    // length, and a zero byte ends the row. A run can therefore hold at most 127 columns, which is
    // why long stretches are cut into pieces of 100 or 120.
    std::vector<uint8_t> rows;
    // The first row carries the width as the sum of its runs: 3200 gives 32 runs of 100, and a
    // width such as 250 would give 100, 100 and 50.
    for (int left = width; left > 0; left -= 100)
        rows.push_back(static_cast<uint8_t>(0x80 | std::min(left, 100)));
    rows.push_back(0);
    for (int r = 0; r < 255; ++r) {
        int x = 0;
        // The bar moves 12 columns per row and wraps before the right edge, so bar plus its 100
        // black columns stays inside the picture. The width has to be above 200 for the modulo to
        // work. At width 800, row 49 has 588 and row 50 is back at 0.
        const int bar = (r * 12) % (width - 200);
        for (; x + 120 <= bar; x += 120)
            rows.push_back(0x80 | 120);
        // The rest of the white run, left out when it would have length zero. Row 25 at width 3200
        // has its bar at 300: two runs of 120, then one of 60. Row 30 at 360 needs three full runs
        // and no rest.
        if (bar > x)
            rows.push_back(static_cast<uint8_t>(0x80 | (bar - x)));
        rows.push_back(100);  // 100 black
        rows.push_back(0);
    }
    return rows;
}

// Puts the 48-byte binary header before the rows. Kind 17 at byte 11 is not enough to mark a
// camera check; the value 13900 at byte 20 has to be there too.
std::vector<uint8_t> LegacyCheck(const std::vector<uint8_t>& rows) {
    std::vector<uint8_t> b(48, 0);
    b[11] = 17;
    const int32_t mark = 13900;
    // The copy uses the byte order of the machine, while the header is read as little-endian, so
    // the two agree on a little-endian host.
    std::memcpy(&b[20], &mark, 4);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

// A profile with a known shape: a ripple from 196 to 204, which is at most 2 percent away from
// 200, two neighbouring dips of 150 and 160 and one peak of 240. With n = 1000 they lie at 200,
// 201 and 600. The fixed places need n to be at least 2.
std::vector<uint8_t> DipsAndPeaks(size_t n) {
    std::vector<uint8_t> p(n, 200);
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(196 + (i * 7) % 9);
    p[n / 5] = 150;
    p[n / 5 + 1] = 160;
    p[n * 3 / 5] = 240;
    return p;
}

// Builds the same measurement on every call, so a test can save one and compare with another.
// Monochrome fills plane 1 only and leaves planes 0 and 2 empty.
NoiseData Measurement(bool colour, size_t n) {
    NoiseData d;
    d.count = static_cast<int>(n);
    d.colour = colour;
    d.width = kNoiseBinaryWidthSu;
    d.scannerText = "Bench 7";
    for (int c = 0; c < 3; ++c)
        if (colour || c == 1) {
            d.planes[static_cast<size_t>(c)] = DipsAndPeaks(n);
            // One deeper dip per plane, moved by 10 samples each, so that planes in the wrong
            // order do not look alike: with n = 1000 at 500, 510 and 520. For colour, n has to be
            // above 40, or the dip of plane 2 falls behind the end.
            d.planes[static_cast<size_t>(c)][n / 2 + static_cast<size_t>(c) * 10] = 120;
        }
    return d;
}

// The text-header form of Measurement(): the header, then the bare samples plane by plane, three
// planes for colour and plane 1 alone for monochrome.
std::string ConNoise(bool colour, size_t n) {
    CConHeader h;
    h.AddNoiseTestSection();
    h.AddDataPointerLine();
    h.AddColorScanner(colour);
    h.AddWidth(static_cast<int>(n));
    h.AddScannerWidth(50880);
    h.AddGeneration(5);
    h.AddScannerName("Bench 7");
    // Called after the last Add call, because another line would push the samples further back. It
    // is an EXPECT, since an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(h.SetDataPointer());
    std::string s = h.Header();
    const NoiseData d = Measurement(colour, n);
    for (int c = colour ? 0 : 1; c <= (colour ? 2 : 1); ++c)
        s.append(d.planes[static_cast<size_t>(c)].begin(), d.planes[static_cast<size_t>(c)].end());
    return s;
}

// Shared by both dialogs' tests: a scripted prompt collects the boxes and a scripted file picker
// answers Open and Save, so no test waits for a real window.
class CheckAndNoise : public ::testing::Test {
protected:
    // The application object has to exist before the first widget is made, hence App() comes
    // first. The former prompt is kept for TearDown().
    void SetUp() override {
        (void)App();
        m_old = qln::op::SetOperatorPrompt(&prompt);
        SetFileDialogSeamForTesting(&pick);
    }
    // Both seams point at members of this fixture, so they have to be taken back before it is
    // destroyed; otherwise the next test would reach dead objects.
    void TearDown() override {
        SetFileDialogSeamForTesting(nullptr);
        qln::op::SetOperatorPrompt(m_old);
    }
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string p = root.path() + "/" + name;
        // The stream is a temporary and closes at the end of the statement, so the bytes are in
        // the file before its path is handed out.
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    std::string File(const std::string& name, const std::string& text) {
        return File(name, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The texts of the prompts in the order they were asked; back() is the latest one. The list
    // grows over the whole test, so a test with several loads looks at the end of it.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> t;
        for (const auto& p : prompt.Asked())
            t.push_back(p.text);
        return t;
    }
    // Loads a file by showing the dialog. A dialog that cannot go on closes itself, so `ok`
    // reports whether it is still visible once the events have run; the object is returned in
    // either case.
    std::unique_ptr<CKelvor_x200_Check_Camera_Adjustment_Test_Dialog> Check(const std::string& path, bool* ok = nullptr) {
        auto d = std::make_unique<CKelvor_x200_Check_Camera_Adjustment_Test_Dialog>();
        d->SetFileName(path);
        // Sized before it is shown, so that the first layout and painting already use the
        // preferred size.
        d->resize(d->sizeHint());
        d->show();
        QApplication::processEvents();
        QApplication::processEvents();
        if (ok)
            *ok = d->isVisible();
        return d;
    }
    // Unlike Check(), the file is loaded before the dialog is shown. An empty path skips the load
    // and gives a dialog without data. The result of SetFile() is dropped, so a test that depends
    // on the load looks at Data().
    std::unique_ptr<CNCTest_Dialog> Noise(const std::string& path) {
        auto d = std::make_unique<CNCTest_Dialog>();
        if (!path.empty())
            (void)d->SetFile(path);
        d->resize(d->sizeHint());
        d->show();
        QApplication::processEvents();
        return d;
    }

    plat::testing::TempRoot root;
    qln::op::ScriptedPrompt prompt;
    PickFile pick;

private:
    qln::op::OperatorPrompt* m_old = nullptr;
};

}  // namespace checknoisetest
using namespace checknoisetest;

// ------------------------------------------------------------ check dialog

TEST_F(CheckAndNoise, CheckShowsTheWholePictureAndClicksMagnify) {
    auto d = Check(File("c.con", LegacyCheck(CheckRows())));
    ASSERT_TRUE(d->isVisible());
    EXPECT_EQ(d->File().width, 3200);
    EXPECT_EQ(d->scaleLabel()->text().toStdString(), "Showing All");
    d->View().SetViewWidth(400);
    // The first click leaves the show-all state for the scale at which the picture just fits: 3200
    // columns in a view of 400 give 8. A click at 200, the middle of the view, keeps the centre at
    // 1600.
    d->OnLeftButtonDown(200);
    EXPECT_EQ(d->View().Scale(), 8);
    EXPECT_EQ(d->View().Centre(), 1600);
    // The page step is the number of picture columns in view, scale times view width: 8 * 400 =
    // 3200, and 5 * 400 = 2000 after the further clicks.
    EXPECT_EQ(d->horizontalBar()->pageStep(), 3200);
    // Three clicks take the scale from 8 to 5, one step for each.
    d->OnLeftButtonDown(200);
    d->OnLeftButtonDown(200);
    d->OnLeftButtonDown(200);
    EXPECT_EQ(d->scaleLabel()->text().toStdString(), "Scaling : 5");
    EXPECT_EQ(d->horizontalBar()->pageStep(), 2000);
    d->zoomAllButton()->click();
    EXPECT_EQ(d->View().Scale(), kCheckScaleAll);
    EXPECT_EQ(d->View().Centre(), 1600);
}

TEST_F(CheckAndNoise, CheckCancelledOpenClosesTheDialog) {
    auto d = Check(File("c.con", LegacyCheck(CheckRows(800))));
    // An empty choice stands for a cancelled file dialog.
    pick.chosen.clear();
    d->openAction()->trigger();
    EXPECT_EQ(pick.requests.size(), 1u);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
}

TEST_F(CheckAndNoise, CheckSaveUnderANewNameAndOntoItself) {
    const std::vector<uint8_t> bytes = LegacyCheck(CheckRows(800));
    const std::string path = File("c.con", bytes);
    auto d = Check(path);
    // A copy of the picture's 800 * 256 bytes, taken before the save, to show that saving leaves
    // the displayed picture alone.
    const std::vector<uint8_t> picture(d->Picture().m_Buffer, d->Picture().m_Buffer + 800 * 256);
    pick.chosen = root.path() + "/copy.con";
    d->saveAction()->trigger();
    // After the save the dialog works on the new file, so the next save with the same choice has
    // the same path as source and target.
    EXPECT_EQ(d->FilePath(), pick.chosen);
    EXPECT_EQ(ReadAll(pick.chosen), bytes);
    EXPECT_EQ(std::vector<uint8_t>(d->Picture().m_Buffer, d->Picture().m_Buffer + 800 * 256), picture);
    // Onto its own path: the file stays as it was (emptied first, it was lost).
    d->saveAction()->trigger();
    EXPECT_EQ(ReadAll(pick.chosen), bytes);
    // A folder that does not exist: a box, the current path stays.
    pick.chosen = root.path() + "/none/x.con";
    d->saveAction()->trigger();
    EXPECT_EQ(d->FilePath(), root.path() + "/copy.con");
    ASSERT_FALSE(Boxes().empty());
    EXPECT_NE(Boxes().back().find("Cannot save file " + pick.chosen), std::string::npos);
}

TEST_F(CheckAndNoise, CheckBadFilesGetTheirBoxes) {
    CConHeader h;
    h.AddG3LightProfileSection();
    h.AddDataPointerLine();
    ASSERT_TRUE(h.SetDataPointer());
    std::string g3 = h.Header();
    // The length is given because the data holds zero bytes; without it the string would end after
    // the first byte.
    g3 += std::string("\x32\x00\x05\x00", 4);
    bool ok = false;
    auto d = Check(File("g3.con", g3), &ok);
    EXPECT_TRUE(ok);
    // No AddLength() was called, so the box is expected, but the file is still shown: the missing
    // line is a warning here and not the end of the dialog.
    EXPECT_EQ(Boxes(), std::vector<std::string>{"No Length in new G3 Header"});
    // A first row of width 0: no picture can be made, the dialog ends.
    auto e = Check(File("w0.con", LegacyCheck({0, 5, 0})), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Boxes().back(), "Not enough memory for bitmap.");
    // A first row without its zero byte: the width of all of it, no rows.
    auto f = Check(File("nz.con", LegacyCheck({100, 100, 60})), &ok);
    EXPECT_TRUE(ok);
    // The width is the sum of the runs up to the end of the data: 100 + 100 + 60 = 260.
    EXPECT_EQ(f->File().width, 260);
}

TEST_F(CheckAndNoise, CheckPrintsOneDocument) {
    auto d = Check(File("c.con", LegacyCheck(CheckRows(1600))));
    const std::string pdf = root.path() + "/check.pdf";
    PdfDialog dialog(pdf);
    qln::controls::CPrintJournal journal;
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    auto* oldJournal = qln::controls::SetPrintJournal(&journal);
    d->printAction()->trigger();
    // Both seams go back before the first ASSERT. A failing ASSERT leaves the function at once,
    // and the seams would still point at the local dialog and journal.
    qln::controls::SetPrintDialogSeam(oldDialog);
    qln::controls::SetPrintJournal(oldJournal);
    ASSERT_EQ(journal.documents.size(), 1u);
    EXPECT_EQ(journal.documents[0].name, "REZ Light Profile");
    EXPECT_TRUE(journal.documents[0].ended);
    EXPECT_GT(fs::file_size(pdf), 0u);
}

TEST_F(CheckAndNoise, CheckLooksAsReviewed) {
    auto d = Check(File("c.con", LegacyCheck(CheckRows(1600))));
    // One click first, so that the comparison covers the magnified picture and not the show-all
    // state.
    d->OnLeftButtonDown(320);
    viewertest::ExpectLooksLike(*d, "check_camera_dialog");
}

// ------------------------------------------------------------ noise dialog

TEST_F(CheckAndNoise, NoiseWithNothingLoadedPaintsOnlyTheBackground) {
    auto d = Noise("");
    QImage shot = d->client()->grab().toImage();
    const QColor bg = d->client()->palette().window().color();
    // A point in the middle and 30 pixels above the bottom, where only the background may show as
    // long as there is no data. The labels likewise stay at their bare words, without values.
    EXPECT_EQ(shot.pixelColor(d->client()->width() / 2, d->client()->height() - 30), bg);
    EXPECT_EQ(d->limitLabel()->text().toStdString(), "Limit");
    EXPECT_EQ(d->averageLabel()->text().toStdString(), "Avg");
    EXPECT_FALSE(d->colourButton(0)->isVisible());
}

// One click on the noise plot and the view it should give; start and end are percentages of the
// whole range.
struct ZoomCase {
    const char* name;
    bool in;
    double fraction;  // of the plot's width
    double start, end;
};
class NoiseZoom : public checknoisetest::CheckAndNoise, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(NoiseZoom, ViewStaysInsideTheWholeRange) {
    const ZoomCase& c = GetParam();
    auto d = Noise(File("n.con", ConNoise(false, 1000)));
    const int w = d->client()->width();
    // Maps the fraction to one pixel inside the plot, which has a margin of 20 on both sides: 0.0
    // gives 21 and 1.0 gives w - 21.
    const int x = 21 + static_cast<int>(c.fraction * (w - 42));
    if (c.in)
        d->OnLeftButtonDown(x, 100);
    else
        d->OnRightButtonDown(x, 100);
    // Zoom 2 shows 50 of the 100 percent. Clicks at the two edges must give 0-50 and 50-100, not a
    // view that reaches past the data; zooming out at zoom 1 must change nothing.
    EXPECT_NEAR(d->ViewStart(), c.start, 1e-9);
    EXPECT_NEAR(d->ViewEnd(), c.end, 1e-9);
    EXPECT_EQ(d->Zoom(), c.in ? 2 : 1);
    // A click alone does not fill in the cursor position; that takes a mouse move.
    EXPECT_EQ(d->cursorLabel()->text().toStdString(), "0.00");
}
// The case name becomes the end of the test's name, so it has to be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(Cases, NoiseZoom,
                         ::testing::Values(ZoomCase{"InAtTheLeft", true, 0.0, 0, 50},
                                           ZoomCase{"InAtTheRight", true, 1.0, 50, 100},
                                           ZoomCase{"OutAtZoomOne", false, 0.3, 0, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckAndNoise, NoiseMonochromeBinarySavedAndLoadedShowsTheSameProfile) {
    const std::string path = root.path() + "/m.con";
    ASSERT_TRUE(SaveNoiseFile(path, Measurement(false, 2000)));
    auto d = Noise(path);
    ASSERT_EQ(d->Data().count, 2000);
    NoisePlot plot;
    const QImage before = d->DrawProfile(&plot);
    // Makes sure the profile crosses the limit somewhere; two drawings without marks could be
    // equal and prove little.
    EXPECT_FALSE(plot.marks.empty());
    pick.chosen = root.path() + "/m2.con";
    d->saveAction()->trigger();
    EXPECT_EQ(d->FilePath(), pick.chosen);
    auto e = Noise(pick.chosen);
    EXPECT_EQ(e->DrawProfile(), before);
    // The bytes are compared as well as the drawing, since a changed header field need not show in
    // the plot.
    EXPECT_EQ(ReadAll(pick.chosen), ReadAll(path));
}

TEST_F(CheckAndNoise, NoiseColourConSavedAgainKeepsItsHeader) {
    const std::string text = ConNoise(true, 500);
    auto d = Noise("");
    // The same picker answers Open and Save, so the choice is set again before each action.
    pick.chosen = File("c.con", text);
    d->openAction()->trigger();
    ASSERT_EQ(d->Data().count, 500);
    EXPECT_TRUE(d->Data().colour);
    pick.chosen = root.path() + "/c2.con";
    d->saveAction()->trigger();
    const std::vector<uint8_t> saved = ReadAll(pick.chosen);
    // The whole file has to come back, the header text and the 3 * 500 samples behind it.
    EXPECT_EQ(std::string(saved.begin(), saved.end()), text);
}

TEST_F(CheckAndNoise, NoiseOpenRefusesOtherFilesAndKeepsWhatItShowed) {
    auto d = Noise(File("n.con", ConNoise(false, 300)));
    // Kind 16 is a light profile, so this file is refused by its kind although it is long enough
    // to be read.
    std::vector<uint8_t> other(300, 0);
    other[11] = 16;
    pick.chosen = File("o.con", other);
    d->openAction()->trigger();
    EXPECT_EQ(Boxes().back(), "This file is not a Noise Test file.\nExiting.");
    EXPECT_EQ(d->Data().count, 300);
    // Kind 19 is the right kind, but 91 bytes are too few; this reaches the length check behind
    // the kind check.
    std::vector<uint8_t> b91(91, 0);
    b91[11] = 19;
    pick.chosen = File("short.con", b91);
    d->openAction()->trigger();
    EXPECT_NE(Boxes().back().find("too short"), std::string::npos);
    EXPECT_EQ(d->Data().count, 300);
}

TEST_F(CheckAndNoise, NoisePaintsTheTextsAndTheCursorPosition) {
    auto d = Noise(File("n.con", ConNoise(false, 1000)));
    (void)d->client()->grab();
    EXPECT_EQ(d->limitLabel()->text().toStdString(), "Limit = 5%");
    EXPECT_EQ(d->averageLabel()->text().toStdString(), "Avg = " + std::to_string(d->Average()) + "%");
    const int w = d->client()->width();
    d->OnMouseMove(20 + (w - 40) / 2, 100);
    EXPECT_EQ(d->cursorLabel()->text().toStdString(), "5.00");  // the middle of 10 SU
    // Left of the plot, inside the margin of 20 pixels: the position is held at 0 and does not
    // become negative.
    d->OnMouseMove(5, 100);
    EXPECT_EQ(d->cursorLabel()->text().toStdString(), "0.00");
}

struct PrintCase {
    const char* name;
    bool colour;
    std::vector<std::string> colourNames;
};
class NoisePrint : public checknoisetest::CheckAndNoise, public ::testing::WithParamInterface<PrintCase> {};

TEST_P(NoisePrint, ColourPrintsThreePlotsMonochromeOne) {
    const PrintCase& c = GetParam();
    auto d = Noise(File("n.con", ConNoise(c.colour, 1000)));
    const std::string pdf = root.path() + "/noise.pdf";
    PdfDialog dialog(pdf);
    qln::controls::CDrawRecorder texts;
    qln::controls::CPrintJournal journal;
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    auto* oldTexts = qln::controls::SetDrawRecorder(&texts);
    auto* oldJournal = qln::controls::SetPrintJournal(&journal);
    d->printAction()->trigger();
    qln::controls::SetPrintDialogSeam(oldDialog);
    qln::controls::SetDrawRecorder(oldTexts);
    qln::controls::SetPrintJournal(oldJournal);
    ASSERT_EQ(journal.documents.size(), 1u);
    EXPECT_EQ(journal.documents[0].name, "Printing Noise Check");
    std::vector<std::string> names;
    // Only texts drawn on the printer count, because the dialog may paint its own texts on the
    // screen during the same time. The order of the names is checked too.
    for (const auto& t : texts.texts)
        if (t.onPrinter && (t.text == "Red" || t.text == "Green" || t.text == "Blue"))
            names.push_back(t.text);
    EXPECT_EQ(names, c.colourNames);
    // Printing goes through the colours, and afterwards the dialog has to be back on plane 1.
    EXPECT_EQ(d->SelectedColour(), 1);
    // Reads the finished document as well, so that texts which were drawn but did not get into the
    // PDF are noticed.
    const std::string text = viewertest::PdfText(pdf);
    ASSERT_FALSE(text.empty()) << "pdftotext could not read " << pdf;
    EXPECT_NE(text.find("Noise Check"), std::string::npos) << text;
    EXPECT_NE(text.find("Limit : 5%"), std::string::npos) << text;
    for (const std::string& n : c.colourNames)
        EXPECT_NE(text.find(n), std::string::npos) << text;
}
INSTANTIATE_TEST_SUITE_P(Cases, NoisePrint,
                         ::testing::Values(PrintCase{"Colour", true, {"Red", "Green", "Blue"}},
                                           PrintCase{"Monochrome", false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckAndNoise, NoiseLooksAsReviewed) {
    auto d = Noise(File("n.con", ConNoise(true, 1200)));
    viewertest::ExpectLooksLike(*d, "noise_check_dialog");
}

// ------------------------------------------------------ as a user reaches them

namespace {
// Runs the main dialog on a pending file, answering every modal window that
// comes up with `answer` until it returns true; the object names of the
// windows seen, in order.
std::vector<std::string> RunAsUser(const std::string& path, const std::function<bool(QWidget*)>& answer,
                                   bool pressLightProfile) {
    // exec() blocks until the main dialog ends, so everything the user does has to be set up on
    // timers before it; they keep firing in the nested event loops of the modal windows.
    ViewerRegistry registry;
    RegisterBuiltViewers(registry);
    CViewerDlg main(registry);
    main.SetFileToLoad(path);
    std::vector<std::string> seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w == &main)
            return;
        // A window is polled many times while it is open but noted once. The name is taken before
        // `answer`, which may close the window. Two windows in a row with the same name count as
        // one.
        if (seen.empty() || seen.back() != w->objectName().toStdString())
            seen.push_back(w->objectName().toStdString());
        if (answer(w))
            poll.stop();
    });
    poll.start();
    QTimer::singleShot(10000, &main, [&main] { main.done(99); });  // a guard: never hangs
    // Pressed with a delay, so that the main dialog is running by then.
    if (pressLightProfile)
        QTimer::singleShot(300, &main, [&main] { main.lightProfileButton()->click(); });
    main.exec();
    return seen;
}
}  // namespace

TEST_F(CheckAndNoise, ThirdGenerationProfileLandsInTheCheckDialog) {
    // A profile without trailer: the settings dialog says what it is; the
    // bytes after the header are check rows.
    std::vector<uint8_t> k17 = LegacyCheck(CheckRows(800));
    // With the mark gone, kind 17 alone is not recognised as a result file. The way to the check
    // dialog is then the light profile button and the settings dialog, which is why the button is
    // pressed.
    std::memset(&k17[20], 0, 4);
    const std::string path = File("k17.con", k17);
    std::string checked;
    const auto seen = RunAsUser(
        path,
        [&](QWidget* w) {
            if (auto* s = qobject_cast<CScanner_Settings_Dialog*>(w)) {
                s->thirdGenerationBox()->setChecked(true);
                s->okButton()->click();
                // False keeps the polling alive: the check dialog is still to come after the
                // settings dialog.
                return false;
            }
            if (auto* c = qobject_cast<CKelvor_x200_Check_Camera_Adjustment_Test_Dialog*>(w)) {
                checked = c->FilePath();
                c->exitButton()->click();
                return true;
            }
            // Other windows on the way are closed so that they do not hold up the run.
            w->close();
            return false;
        },
        true);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "406") << ::testing::PrintToString(seen);
    EXPECT_EQ(checked, path);
}

TEST_F(CheckAndNoise, KindNineteenLandsInTheNoiseCheckDialog) {
    const std::string path = root.path() + "/k19.con";
    ASSERT_TRUE(SaveNoiseFile(path, Measurement(false, 400)));
    // Stays at -1 if the noise dialog never comes up, which no real sample count can be.
    int count = -1;
    const auto seen = RunAsUser(
        path,
        [&](QWidget* w) {
            if (auto* n = qobject_cast<CNCTest_Dialog*>(w)) {
                count = n->Data().count;
                n->exitButton()->click();
                return true;
            }
            w->close();
            return false;
        },
        false);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "341");
    EXPECT_EQ(count, 400);
}

TEST_F(CheckAndNoise, NoiseScrollsInPercentAndStaysInsideTheRange) {
    auto d = Noise(File("n.con", ConNoise(false, 1000)));
    d->OnLeftButtonDown(21, 100);  // 0-50 at zoom 2
    ASSERT_NEAR(d->ViewEnd(), 50, 1e-9);
    // The scroll bar counts in hundredths of a percent: a view of 50 percent is a page of 5000,
    // and a start of 45 percent is the value 4500.
    EXPECT_EQ(d->horizontalBar()->pageStep(), 5000);
    d->OnHScroll(QAbstractSlider::SliderPageStepAdd, 0);
    EXPECT_NEAR(d->ViewStart(), 50, 1e-9);
    EXPECT_NEAR(d->ViewEnd(), 100, 1e-9);
    // Already at the right end, so a further page must leave the view at 50-100.
    d->OnHScroll(QAbstractSlider::SliderPageStepAdd, 0);
    EXPECT_NEAR(d->ViewEnd(), 100, 1e-9);
    // A single step moves by 5 percent, a tenth of the 50 in view: 50-100 becomes 45-95.
    d->OnHScroll(QAbstractSlider::SliderSingleStepSub, 0);
    EXPECT_NEAR(d->ViewStart(), 45, 1e-9);
    EXPECT_NEAR(d->ViewEnd(), 95, 1e-9);
    EXPECT_EQ(d->horizontalBar()->value(), 4500);
    d->OnHScroll(QAbstractSlider::SliderMove, 1000);
    EXPECT_NEAR(d->ViewStart(), 10, 1e-9);
    d->zoomAllButton()->click();
    EXPECT_EQ(d->Zoom(), 1);
    EXPECT_NEAR(d->ViewStart(), 0, 1e-9);
    EXPECT_NEAR(d->ViewEnd(), 100, 1e-9);
}

TEST_F(CheckAndNoise, KeyIShowsTheHeaderOrTellsItIsAnOldFile) {
    // Collects the information boxes from here on, so that the key does not leave the test waiting
    // on a window.
    plat::testing::NotifyRecorder notes;
    auto n = Noise(File("n.con", ConNoise(false, 300)));
    QTest::keyClick(n.get(), Qt::Key_I);
    auto c = Check(File("c.con", LegacyCheck(CheckRows(800))));
    QTest::keyClick(c.get(), Qt::Key_I);
    const auto shown = notes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].text.find("ScannerName=Bench 7"), std::string::npos) << shown[0].text;
    EXPECT_EQ(shown[1].text, "Old Con-file.\nNo Header Information available");
}
