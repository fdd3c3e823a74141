// The Viewer's software oscilloscope, offscreen: playback on a manual timer,
// colours, the camera adjustment view, the detail modes read from the views'
// ranges, dump-folder browsing, MTF extras, refusals and the printout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include "OscilloscopeTestSupport.h"
#include "ViewerApp.h"
#include "ViewerDialogSeams.h"
#include "ViewerTestSupport.h"
#include "binding/ScanFwd.h"
#include "controls/Printing.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/ElapsedWidthControls.h"
#include "qln_test_root.h"
#include "viewer/dialogs/OscilloscopeDlg.h"

using namespace qln::viewer;
using osctest::Build;
using osctest::Recording;
using Mode = COscilloscope_Dialog::DetailMode;
namespace fs = std::filesystem;

namespace osctest {

// Keeps the periods asked for and never fires. The tests call OnTimer themselves, so playback
// moves line by line without waiting and starts shows each start with its pause.
class ManualTimer : public IOscTimer {
public:
    void Start(int periodMs) override { starts.push_back(periodMs); }
    void Stop() override { ++stops; }
    std::vector<int> starts;
    int stops = 0;
};

using viewertest::PdfDialog;

// Answers the print dialog as a user who cancels, so OnPrint ends without a printer or a window.
class CancelDialog : public qln::controls::IPrintDialogSeam {
public:
    bool Choose(QPrinter&, QWidget*) override { return false; }
};

// Builds dialogs in steps: Make sets the seams, the path or dump folder follows, and Show comes
// last. Tests that need something set in between call the steps themselves; the others use Open.
// The timer, registry and folder are members, so they outlive the dialogs, which are locals of the
// tests.
class OscDialog : public ::testing::Test {
protected:
    void SetUp() override {
        (void)viewertest::App();
        m_old = qln::op::SetOperatorPrompt(&prompt);
        // The fixed scanner's base answers go through the scanner library;
        // it stays mapped for the leak check at the end.
        if (!ScanFwd_GetLibraryPath().empty()) {
            // A static local, so the library is opened once for the whole program although SetUp
            // runs for each test. The handle is never closed, which is what keeps the library
            // mapped.
            static void* const keepLoaded = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW);
            (void)keepLoaded;
        }
    }
    void TearDown() override { qln::op::SetOperatorPrompt(m_old); }

    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = fs::path(root.path()) / name;
        WriteBytes(p, bytes);
        return p.string();
    }
    std::unique_ptr<COscilloscope_Dialog> Make() {
        auto d = std::make_unique<COscilloscope_Dialog>(&registry);
        d->SetTimer(&timer);
        // The lambda reads the member whenever the dialog asks, so a test sets factory before it
        // opens the dialog.
        d->SetFactoryIniSource([this] { return factory; });
        // Keeps the width measurement's CSV file inside the temporary folder.
        d->SetCsvFolder(root.path());
        return d;
    }
    std::unique_ptr<COscilloscope_Dialog> Open(const std::string& path) {
        auto d = Make();
        d->SetFilePath(path);
        Show(*d);
        return d;
    }
    // Exposure alone does not mean that the dialog has finished its first showing, so up to three
    // repaints with their events are run until Shown() says so. The limit keeps a dialog that
    // never gets there from hanging the test.
    static void Show(COscilloscope_Dialog& d) {
        d.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
        for (int i = 0; i < 3 && !d.Shown(); ++i) {
            d.repaint();
            QApplication::processEvents();
        }
        EXPECT_TRUE(d.Shown());
    }
    // The texts of the boxes asked so far, in order; an empty list means that the user was told
    // nothing.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> t;
        for (const auto& p : prompt.Asked())
            t.push_back(p.text);
        return t;
    }

    plat::testing::TempRoot root;
    qln::op::ScriptedPrompt prompt;
    ViewerRegistry registry;
    ManualTimer timer;
    bool factory = false;

private:
    qln::op::OperatorPrompt* m_old = nullptr;
};

// The samples a view shows: its centre less and plus half its visible length.
std::pair<int, int> RangeOf(const qln::controls::CLPFControle& v) {
    // A length of 4000 at zoom 4 shows 1000 samples, so half is 500. The max keeps a zoom of 0
    // from dividing by zero.
    const int half = v.Length() / std::max(v.m_iZoom, 1) / 2;
    return {v.m_iCenter - half, v.m_iCenter + half};
}
// Both ends count as shown.
bool Holds(const qln::controls::CLPFControle& v, int sample) {
    const auto [first, last] = RangeOf(v);
    return first <= sample && sample <= last;
}

}  // namespace osctest

using namespace osctest;

TEST_F(OscDialog, ARecordingOfOneLineHasNoPlayback) {
    factory = true;
    auto d = Open(File("one.con", Build(Recording{}, ColourLines(400, 1))));
    ASSERT_TRUE(d->HasRecording());
    EXPECT_EQ(d->LineCount(), 1);
    // With a single line there is nothing to play, so the timer is never started and its id stays
    // 0.
    EXPECT_TRUE(timer.starts.empty());
    EXPECT_EQ(d->TimerId(), 0);
    EXPECT_FALSE(d->pauseEdit()->isVisible());
    EXPECT_FALSE(d->pauseSpin()->isVisible());
    EXPECT_FALSE(d->pauseLabel()->isVisible());
    ASSERT_TRUE(d->focusBox()->isVisible());
    // The box can be clicked, but a single line must not lead to the focus objects being made.
    d->focusBox()->click();
    EXPECT_FALSE(d->FocusObjectsMade());
    EXPECT_EQ(d->windowTitle(), "Software Oscilloscope");
}

TEST_F(OscDialog, ThreeLinesPlayOneAfterAnotherAndWrap) {
    auto d = Open(File("three.con", Build(Recording{}, ColourLines(400, 3))));
    EXPECT_EQ(d->LineCount(), 3);
    // Started exactly once on opening, with the shortest pause allowed.
    EXPECT_EQ(timer.starts, std::vector<int>{100});
    EXPECT_EQ(d->TimerId(), 1);
    EXPECT_TRUE(d->pauseEdit()->isVisible());
    EXPECT_EQ(d->pauseSpin()->minimum(), 100);
    EXPECT_EQ(d->pauseSpin()->maximum(), 10000);
    // Corrected colour scanner: blue is shown first (line l holds l*10 + 3).
    EXPECT_EQ(d->ShownColour(), 2);
    // The first entry is the line shown on opening, before a tick. Three ticks then go to 1 and 2
    // and back to 0, with blue values 3, 13, 23 and 3.
    std::vector<int> lines{d->CurrentLine()}, values{d->overview()->Profile()[0]};
    for (int i = 0; i < 3; ++i) {
        d->OnTimer(1);
        lines.push_back(d->CurrentLine());
        values.push_back(d->overview()->Profile()[0]);
    }
    EXPECT_EQ(lines, (std::vector<int>{0, 1, 2, 0}));
    EXPECT_EQ(values, (std::vector<int>{3, 13, 23, 3}));
    // The detail view follows the same line as the overview.
    EXPECT_EQ(d->leftView()->Profile()[5], 3);
    EXPECT_EQ(d->overview()->Length(), 400);
    // Another colour shows the same line of its own array.
    d->OnTimer(1);
    d->colourButton(1)->click();
    EXPECT_EQ(d->overview()->Profile()[0], 7 + 20);
}

// The position is text as typed into the edit field, and pause is what the dialog uses after the
// next tick.
struct PauseCase {
    const char* position;
    int pause;
    bool restarted;
};
class OscPause : public OscDialog, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(OscPause, TheSpinPositionRestartsTheTimerOnlyInRange) {
    auto d = Open(File("three.con", Build(Recording{}, ColourLines(400, 3))));
    d->pauseEdit()->setText(QString::fromUtf8(GetParam().position));
    // The field is read on a tick, not while typing, so the new period takes effect here.
    d->OnTimer(1);
    EXPECT_EQ(d->Pause(), GetParam().pause);
    // A restart adds a second start with the new period. A refused position leaves the one start
    // with 100.
    EXPECT_EQ(timer.starts, GetParam().restarted ? (std::vector<int>{100, GetParam().pause}) : std::vector<int>{100});
}

// 50 and 20000 lie outside 100 to 10000 and are ignored, not moved to the nearest limit. 10000
// itself is accepted.
INSTANTIATE_TEST_SUITE_P(Positions, OscPause,
                         ::testing::Values(PauseCase{"50", 100, false}, PauseCase{"20000", 100, false},
                                           PauseCase{"250", 250, true}, PauseCase{"10000", 10000, true}));

TEST_F(OscDialog, GrayShowsOneGrayButton) {
    Recording r;
    r.color = "Gray";
    // A gray pixel is one byte, so these are 100 pixels per camera and 400 in all, matching the
    // data below.
    r.cameraBytes = {100, 100, 100, 100};
    auto d = Open(File("gray.con", Build(r, std::vector<uint8_t>(400, 80))));
    EXPECT_FALSE(d->colourButton(0)->isVisible());
    EXPECT_FALSE(d->colourButton(2)->isVisible());
    // Gray takes the place of the green button, index 1, with its text changed; the outer two
    // disappear.
    EXPECT_TRUE(d->colourButton(1)->isVisible());
    EXPECT_EQ(d->colourButton(1)->text(), "Gray");
    EXPECT_TRUE(d->colourButton(1)->isChecked());
    EXPECT_EQ(d->ShownColour(), 1);
}

TEST_F(OscDialog, ColourButtonsOfAColourRecording) {
    Recording r;
    // An uncorrected recording starts with green, where a corrected one starts with blue.
    r.corrected = false;
    auto d = Open(File("c.con", Build(r, ColourLines(400, 1))));
    EXPECT_TRUE(d->colourButton(0)->isVisible());
    EXPECT_EQ(d->colourButton(1)->text(), "Green");
    EXPECT_TRUE(d->colourButton(1)->isChecked());
    EXPECT_FALSE(d->colourButton(2)->isChecked());
    // Cameras beyond the count and below 10 pixels are hidden.
    EXPECT_TRUE(d->cameraButton(3)->isVisible());
    EXPECT_FALSE(d->cameraButton(4)->isVisible());
}

struct AdjustCase {
    int generation;
    int cameras;
    bool available;
};
class OscAdjust : public OscDialog, public ::testing::WithParamInterface<AdjustCase> {};

TEST_P(OscAdjust, OfferedFromGenerationNineWithFiveCameras) {
    Recording r;
    r.generation = GetParam().generation;
    r.cameraCount = GetParam().cameras;
    // Three bytes per pixel. The byte counts have to agree with the pixels generated below.
    r.cameraBytes.assign(static_cast<size_t>(GetParam().cameras), 6000);  // 2000 pixels each
    const int pixels = 2000 * GetParam().cameras;
    auto d = Open(File("adj.con", Build(r, ColourLines(pixels, 1))));
    EXPECT_EQ(d->CameraAdjustmentAvailable(), GetParam().available);
    auto* button = d->modeButton(Mode::CameraBorder);
    // Without the adjustment the same button keeps its light profile meaning and the segment edges
    // stay on offer. The rest of the test needs the width control, so these cases end here.
    if (!GetParam().available) {
        EXPECT_EQ(button->text(), "Lig&ht Profile");
        EXPECT_FALSE(d->widthControl()->isVisible());
        EXPECT_TRUE(d->modeButton(Mode::SegmentEdges)->isVisible());
        return;
    }
    EXPECT_EQ(button->text(), "Camera Adjustment");
    EXPECT_FALSE(d->modeButton(Mode::SegmentEdges)->isVisible());
    EXPECT_FALSE(d->modeButton(Mode::MarkedEdges)->isVisible());
    // 43248 / 5088 = 8.5 SU: trunc(pixels / 36.04 / 100) * 100.
    EXPECT_EQ(d->FixedScanner().m_resolution, static_cast<int>(pixels / (8.5 * 4.24) / 100) * 100);
    EXPECT_EQ(d->FixedScanner().m_cameraCount, GetParam().cameras);
    // The width measurement keeps its rows in the folder given.
    EXPECT_TRUE(fs::exists(fs::path(root.path()) / "CameraWidth.csv"));
    // The camera adjustment arrangement places the width control between the detail views.
    d->OnDetailMode(Mode::CameraBorder);
    EXPECT_TRUE(d->CameraAdjustmentOn());
    EXPECT_TRUE(d->widthControl()->isVisible());
    const QRect w = d->widthControl()->geometry();
    // right() of a QRect is the last column inside it, so the comparisons allow the controls to
    // touch but hardly to overlap.
    EXPECT_GE(w.left(), d->leftView()->geometry().right());
    EXPECT_LE(w.right(), d->rightView()->geometry().left());
    EXPECT_LT(d->overview()->geometry().bottom(), d->leftView()->geometry().top());
    // Leaving the mode must hide the width control again and not just clear the flag.
    d->OnDetailMode(Mode::Normal);
    EXPECT_FALSE(d->CameraAdjustmentOn());
    EXPECT_FALSE(d->widthControl()->isVisible());
}

// The first two cases each miss one condition by one, the third just meets both and the last lies
// above both.
INSTANTIATE_TEST_SUITE_P(Scanners, OscAdjust,
                         ::testing::Values(AdjustCase{8, 5, false}, AdjustCase{9, 4, false}, AdjustCase{9, 5, true},
                                           AdjustCase{10, 6, true}));

TEST_F(OscDialog, AMissingCameraPixelCountIsTold) {
    Recording r;
    // Two cameras are announced but one pixel count is given, so the second camera, B, is named in
    // the message. The 300 bytes are camera A's 100 pixels, and the recording still opens.
    r.cameraCount = 2;
    r.cameraBytes = {300};
    auto d = Open(File("b.con", Build(r, ColourLines(100, 1))));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Missing Information:\nGet Camera B Pix"});
    EXPECT_TRUE(d->HasRecording());
}

// Four cameras of 1000 pixels; the first and last 20 of each are 0 (not marked).
struct ModeCase {
    Mode mode;
    int camera;
    int leftSample;   // a sample the left view then shows
    int rightSample;  // and the right view
};
// Each case picks a camera and then a mode. It checks that each detail view covers its expected
// sample, not the exact range, so a change of zoom alone need not break it.
class OscModes : public OscDialog, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(OscModes, PlaceTheDetailViews) {
    Recording r;
    r.cameraBytes = {3000, 3000, 3000, 3000};
    std::vector<uint8_t> data = ColourLines(4000, 1);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 20; ++i)
            for (int k = 0; k < 3; ++k) {
                // Clears the three colour bytes of pixel i from the left, and below of pixel i
                // from the right. For camera 1 and i = 0 these begin at bytes 3000 and 5997,
                // pixels 1000 and 1999.
                data[static_cast<size_t>(3 * (c * 1000 + i) + k)] = 0;
                data[static_cast<size_t>(3 * (c * 1000 + 999 - i) + k)] = 0;
            }
    auto d = Open(File("modes.con", Build(r, data)));
    d->OnCamera(GetParam().camera);
    d->OnDetailMode(GetParam().mode);
    EXPECT_TRUE(d->modeButton(GetParam().mode)->isChecked());
    EXPECT_TRUE(Holds(*d->leftView(), GetParam().leftSample))
        << RangeOf(*d->leftView()).first << ".." << RangeOf(*d->leftView()).second;
    EXPECT_TRUE(Holds(*d->rightView(), GetParam().rightSample))
        << RangeOf(*d->rightView()).first << ".." << RangeOf(*d->rightView()).second;
}

// Normal expects the outermost pixels of the camera, dark ones included. The edge modes expect the
// first and last pixel inside the gaps: 1020 and 1979 for camera 1. The border mode expects the
// pixels on both sides of the joint: 1979 of camera 1 and 2020 of camera 2.
INSTANTIATE_TEST_SUITE_P(
    Modes, OscModes,
    ::testing::Values(ModeCase{Mode::Normal, 1, 1000, 1999}, ModeCase{Mode::Normal, 3, 3000, 3999},
                      // The border of camera n and n + 1; the last camera shows its border with the one before.
                      ModeCase{Mode::CameraBorder, 1, 1979, 2020}, ModeCase{Mode::CameraBorder, 3, 2979, 3020},
                      ModeCase{Mode::SegmentEdges, 1, 1020, 1979}, ModeCase{Mode::SegmentEdges, 2, 2020, 2979},
                      ModeCase{Mode::MarkedEdges, 1, 1020, 1979}, ModeCase{Mode::MarkedEdges, 0, 20, 979}));

TEST_F(OscDialog, SixCamerasShowLineOneAtTheWholeLinesOffset) {
    Recording r;
    r.cameraCount = 6;
    r.cameraBytes = {150, 150, 150, 150, 150, 150};
    auto d = Open(File("six.con", Build(r, ColourLines(300, 3))));
    ASSERT_EQ(d->LineCount(), 3);
    d->OnTimer(1);
    ASSERT_EQ(d->overview()->Length(), 300);
    // Blue of line 1 everywhere, green following line 1's pattern.
    for (int i : {0, 150, 299})
        EXPECT_EQ(d->overview()->Profile()[i], 13);
    d->colourButton(1)->click();
    EXPECT_EQ(d->overview()->Profile()[0], 7 + 20);
}

TEST_F(OscDialog, ATruncatedRecordingIsRefusedAndTheDialogStaysUsable) {
    Recording r;
    std::vector<uint8_t> b = Build(r, ColourLines(400, 1));
    // 400 colour pixels are 1200 bytes, so the rest of the file is the header. Cutting 5 bytes
    // more leaves a header that is itself incomplete.
    const size_t header = b.size() - 1200;
    b.resize(header - 5);
    auto d = Open(File("cut.con", b));
    EXPECT_FALSE(d->HasRecording());
    EXPECT_EQ(d->overview()->Length(), 0);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0], "The recording is too short or has no camera pixels: " + d->FilePath());
    // With no recording loaded, a tick, a colour, a mode and a print must all pass without
    // touching samples that are not there.
    d->OnTimer(1);
    d->colourButton(0)->click();
    d->OnDetailMode(Mode::SegmentEdges);
    CancelDialog cancel;
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&cancel);
    d->OnPrint();
    qln::controls::SetPrintDialogSeam(oldDialog);
    EXPECT_TRUE(d->isVisible());
}

// The parameter is the number of cameras.
class OscMtf : public OscDialog, public ::testing::WithParamInterface<int> {};

TEST_P(OscMtf, CurvesAndTransitionsReachTheOverview) {
    auto d = Open(File("mtf.con", MtfFile(GetParam(), true)));
    ASSERT_TRUE(d->HasRecording());
    const OscilloscopeRecording& rec = d->Recording();
    auto* o = d->overview();
    // The overview points into the recording's own arrays and holds no copy. The curves must
    // therefore stay in place for as long as the overview can paint them.
    EXPECT_EQ(o->m_pCurveRed, rec.mtfCurves[0].data());
    EXPECT_EQ(o->m_pCurveGreen, rec.mtfCurves[1].data());
    EXPECT_EQ(o->m_pCurveBlue, rec.mtfCurves[2].data());
    EXPECT_EQ(o->m_pBandValues, rec.mtfCurves[3].data());
    EXPECT_EQ(o->m_pBandPass, rec.mtfCurves[4].data());
    // Sample 3 of curve 4 is 4 * 40 + 3 = 163, which tells the curves apart by value as well as by
    // address.
    EXPECT_EQ(o->m_pBandPass[3], 4 * 40 + 3);
    EXPECT_EQ(o->m_iSegmentCount, GetParam());
    // One transition between each pair of neighbouring cameras: 3 for four cameras and 7 for
    // eight.
    const int transitions = GetParam() > 4 ? 7 : 3;
    for (int t = 0; t < 7; ++t) {
        // Slots without a transition hold -1 and never pass. The used ones run 90.5, 91.5 and so
        // on, and those with an odd index pass.
        EXPECT_DOUBLE_EQ(o->m_dSegmentPercent[t], t < transitions ? 90.5 + t : -1.0) << t;
        EXPECT_EQ(o->m_bSegmentPass[t], t < transitions && t % 2 == 1) << t;
    }
    EXPECT_EQ(d->LineCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cameras, OscMtf, ::testing::Values(4, 8));

// ------------------------------------------------------------ dump folder

TEST_F(OscDialog, FolderModeListsAndChangesTheRecordings) {
    const fs::path dir = fs::path(root.path()) / "dump";
    fs::create_directory(dir);
    WriteBytes(dir / "Oscil_A_300.con", Build(Recording{}, ColourLines(400, 1)));
    Recording gray;
    gray.color = "Gray";
    gray.cameraBytes = {100, 100, 100, 100};
    WriteBytes(dir / "Oscil_gray_unadjusted_600.con", Build(gray, std::vector<uint8_t>(400, 60)));
    // A file that is no recording by its name; the list below must hold two entries, not three.
    WriteBytes(dir / "notes.txt", {'n'});
    auto d = Make();
    std::vector<std::string> offered;
    // Takes the place of the selection window. It keeps the texts offered and answers with the
    // index of the second entry.
    d->SetChoiceSource([&offered](const std::vector<std::string>& texts) {
        offered = texts;
        return 1;
    });
    // The folder is given with a slash at its end here and without one in the tests below; both
    // forms must work.
    d->SetDumpFolder(dir.string() + "/");
    Show(*d);
    ASSERT_EQ(d->FileList().size(), 2u);
    EXPECT_EQ(d->FileList()[0].Describe(), "300dpi Color Adjusted");
    EXPECT_EQ(d->FileList()[1].Describe(), "600dpi Gray Unadjusted");
    // The first file of the list is opened without asking.
    EXPECT_EQ(d->descriptionText()->text(), "300dpi Color Adjusted");
    EXPECT_FALSE(d->loadButton()->isEnabled());
    EXPECT_TRUE(d->changeButton()->isVisible());
    EXPECT_TRUE(d->HasRecording());
    d->changeButton()->click();
    EXPECT_EQ(offered, (std::vector<std::string>{"300dpi Color Adjusted", "600dpi Gray Unadjusted"}));
    EXPECT_EQ(d->FilePath(), (dir / "Oscil_gray_unadjusted_600.con").string());
    EXPECT_EQ(d->descriptionText()->text(), "600dpi Gray Unadjusted");
    EXPECT_EQ(d->colourButton(1)->text(), "Gray");
}

TEST_F(OscDialog, AnEmptyFolderShowsNothing) {
    const fs::path dir = fs::path(root.path()) / "empty";
    fs::create_directory(dir);
    auto d = Make();
    bool asked = false;
    d->SetChoiceSource([&asked](const std::vector<std::string>& texts) {
        asked = true;
        EXPECT_TRUE(texts.empty());
        // -1 stands for no choice, which must leave the dialog as it was.
        return -1;
    });
    d->SetDumpFolder(dir.string());
    Show(*d);
    EXPECT_TRUE(d->FileList().empty());
    EXPECT_FALSE(d->HasRecording());
    EXPECT_TRUE(d->descriptionText()->text().isEmpty());
    d->changeButton()->click();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(d->HasRecording());
    // An empty folder is no error, so no box comes up.
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(OscDialog, FolderFilesThatAreNoRecordingsOrVanishLeaveTheDialogUsable) {
    const fs::path dir = fs::path(root.path()) / "odd";
    fs::create_directory(dir);
    WriteBytes(dir / "Oscil_A_300.con", {'j', 'u', 'n', 'k'});
    WriteBytes(dir / "Oscil_B_600.con", Build(Recording{}, ColourLines(400, 1)));
    auto d = Make();
    // Captured by reference, so the test can change the answer between two clicks.
    int choice = 1;
    d->SetChoiceSource([&choice](const std::vector<std::string>&) { return choice; });
    d->SetDumpFolder(dir.string());
    Show(*d);
    // The junk file is listed as well. Being first, it is also the one tried on opening, which is
    // why there is no recording yet.
    ASSERT_EQ(d->FileList().size(), 2u);
    EXPECT_FALSE(d->HasRecording());
    d->changeButton()->click();
    EXPECT_TRUE(d->HasRecording());
    // The first file vanishes between listing and opening: the shown one stays.
    fs::remove(dir / "Oscil_A_300.con");
    choice = 0;
    d->changeButton()->click();
    EXPECT_TRUE(d->HasRecording());
    EXPECT_EQ(d->overview()->Length(), 400);
    // Neither the junk nor the vanished file is reported in a box.
    EXPECT_TRUE(Boxes().empty());
}

// ------------------------------------------------------------ printing

TEST_F(OscDialog, PrintsThreePlotsAndTheLines) {
    Recording r;
    r.extra = "Scanner ID=SN 4711";
    auto d = Open(File("print.con", Build(r, ColourLines(400, 1))));
    // Fills the lines without printing, so their exact spacing can be checked here; the text taken
    // from the PDF is matched with single spaces.
    d->FillPrintLines();
    const auto& lines = d->overview()->m_strPrintLines;
    EXPECT_EQ(lines[0], "Scanner Name:  Test Scanner");
    EXPECT_EQ(lines[1], "Scanner ID:    SN 4711");
    EXPECT_EQ(lines[2], "Date   :       2026-12-31");
    EXPECT_EQ(lines[3], "Time:          12:00:00");
    // The colour shown at the moment, which is blue for a corrected recording that was just
    // opened.
    EXPECT_EQ(lines[4], "Color:         Blue");
    EXPECT_TRUE(lines[5].empty());

    const std::string pdf = (fs::path(root.path()) / "osc.pdf").string();
    PdfDialog dialog(pdf);
    qln::controls::CPrintJournal journal;
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    auto* oldJournal = qln::controls::SetPrintJournal(&journal);
    d->OnPrint();
    // The seams point to locals, so they are put back before an ASSERT can leave the test.
    qln::controls::SetPrintDialogSeam(oldDialog);
    qln::controls::SetPrintJournal(oldJournal);
    ASSERT_EQ(journal.documents.size(), 1u);
    EXPECT_TRUE(journal.documents[0].ended);
    // The overview leads the printout and reaches the two detail views through these pointers,
    // which gives the three plots.
    EXPECT_EQ(d->overview()->m_pPrintPartner2, d->leftView());
    EXPECT_EQ(d->overview()->m_pPrintPartner3, d->rightView());
    const std::string text = viewertest::PdfText(pdf);
    ASSERT_FALSE(text.empty());
    for (const char* s : {"Scanner Name: Test Scanner", "Date :", "Time:", "Color: Blue"})
        EXPECT_NE(text.find(s), std::string::npos) << s << " in\n" << text;
}

// ------------------------------------------------------------ registry

TEST_F(OscDialog, RegisteredForRecordingsTheDumpFolderAndTheHandOn) {
    // A registry of its own, because the fixture's has no viewers registered.
    ViewerRegistry built;
    RegisterBuiltViewers(built);
    EXPECT_NE(built.Find(ResultFileKind::Oscilloscope), nullptr);
    EXPECT_NE(built.Find(HandOnDialog::Oscilloscope), nullptr);
}

TEST_F(OscDialog, TheCursorReadOutNeedsTheFactoryIni) {
    // Has to be set before Open; the read-out is tied to the factory ini.
    factory = true;
    auto d = Open(File("cursor.con", Build(Recording{}, ColourLines(400, 1))));
    const QRect o = d->overview()->geometry();
    d->OnMouseMove(o.center());
    const QString text = d->cursorText()->text();
    EXPECT_TRUE(text.contains(" (")) << text.toStdString();
    // Four pixels outside the overview's corner, where the text must be cleared and not keep the
    // last position.
    d->OnMouseMove(QPoint(o.left() - 4, o.top() - 4));
    EXPECT_TRUE(d->cursorText()->text().isEmpty());
}

// ------------------------------------------------------------ pictures

TEST_F(OscDialog, LooksAsReviewedInBothArrangements) {
    Recording r;
    r.generation = 9;
    r.cameraCount = 5;
    r.cameraBytes.assign(5, 1200);  // 400 pixels each
    std::vector<uint8_t> data;
    for (int i = 0; i < 2000; ++i) {
        const int camera = i / 400, x = i % 400;
        const bool gap = x < 12 || x >= 388;
        // Stripes of 25 pixels alternate between 120 and 200, and each camera is 6 darker than the
        // one before. Pixel 30 of camera 2 gives 200 - 12 = 188, and its three colours are 188,
        // 168 and 148.
        const uint8_t v = gap ? 0 : static_cast<uint8_t>(120 + 80 * ((x / 25) % 2) - camera * 6);
        // In the gaps v is 0, and without the max 0 - 20 would wrap to 236 and turn a dark gap
        // bright.
        for (int k = 0; k < 3; ++k)
            data.push_back(static_cast<uint8_t>(std::max(0, v - 20 * k)));
    }
    auto d = Make();
    d->SetFilePath(File("look.con", Build(r, data)));
    // Sized before it is shown, so the picture has the same size on each run; Open would show the
    // dialog first.
    d->resize(d->sizeHint());
    Show(*d);
    ASSERT_TRUE(d->CameraAdjustmentAvailable());
    d->OnDetailMode(Mode::Normal);
    viewertest::ExpectLooksLike(*d, "oscilloscope_normal");
    // Camera 2 has a neighbour on either side, so the border mode has a real joint to show.
    d->OnCamera(2);
    d->OnDetailMode(Mode::CameraBorder);
    ASSERT_TRUE(d->widthControl()->isVisible());
    viewertest::ExpectLooksLike(*d, "oscilloscope_camera_adjustment");
}
