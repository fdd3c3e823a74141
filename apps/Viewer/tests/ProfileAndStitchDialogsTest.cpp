// The light profile dialog and the stitching file viewer, offscreen: the
// loading rules with their boxes and hand-ons, the range boxes, the cursor
// read-out, the magnification and its scroll bars, and printing to PDF.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QAction>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ViewerDialogSeams.h"
#include "ViewerTestSupport.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "environment/ConHeader.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "qln_notify_recorder.h"
#include "qln_test_root.h"
#include "viewer/dialogs/SmallDialogs.h"
#include "viewer/dialogs/LpfDlg.h"
#include "viewer/dialogs/ViewStitchDlg.h"

using namespace qln::viewer;
using viewertest::App;
namespace fs = std::filesystem;

namespace profilestitchtest {

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before a dialog opens it. Binary mode keeps bytes equal to line ends unchanged.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a recording with a text header: the tag, the data pointer line, the given lines, then the
// raw values directly behind the header. A test leaves a key out of the lines to see how the
// loader copes without it.
std::vector<uint8_t> WithHeader(const char* tag, const std::vector<std::string>& lines,
                                const std::vector<uint8_t>& values) {
    CConHeader h;
    h.AddLine(tag);
    h.AddDataPointerLine();
    for (const std::string& l : lines)
        h.AddLine(l);
    // Set after the last line is added, when the header has its final length. A line added later
    // would move the start of the values.
    EXPECT_TRUE(h.SetDataPointer());
    std::vector<uint8_t> b(h.Header().begin(), h.Header().end());
    b.insert(b.end(), values.begin(), values.end());
    return b;
}

// Builds a recording with a 48-byte binary header: the kind at offset 11, two ints in host byte
// order at 16 and 28, zeros elsewhere. The values behind it count up from 0 and wrap after 255.
// Their number is independent of the int at 28, so a header can promise more than the file holds.
std::vector<uint8_t> Binary(uint8_t kind, int at16, int at28, size_t values) {
    std::vector<uint8_t> b(48, 0);
    b[11] = kind;
    std::memcpy(&b[16], &at16, 4);
    std::memcpy(&b[28], &at28, 4);
    for (size_t i = 0; i < values; ++i)
        b.push_back(static_cast<uint8_t>(i));
    return b;
}

// The values run from 20 to 49 and repeat every 30, so index 5 holds 25. Even four times the
// largest, 196, fits in a byte, which matters to the test that compares values before and after
// the Tx box is checked.
std::vector<uint8_t> Values(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(20 + i % 30);
    return v;
}

using viewertest::PickFile;

using viewertest::PdfDialog;

using viewertest::PdfPages;

// Header lines of a colour profile with both date and time, so no missing-information box comes up
// for those two. The window title and the printed lines expected below are made from these values;
// changing one here means changing them there.
const std::vector<std::string> kColour = {"ScannerName=Lab 7", "Date=2026-12-31", "Time=10:11:12",
                                          "ColorScanner=TRUE", "Color=Green", "CameraUsed=B",
                                          "CameraCount=4", "Corrected=TRUE"};

// Gives each test its own folder, scripted operator prompt and viewer registry. Dialogs made by
// Lpf keep lambdas that read this fixture's members and hold a pointer to its registry, so they
// must not outlive it; the tests hold them in locals, which go before TearDown runs.
class ProfileAndStitch : public ::testing::Test {
protected:
    // The application object has to exist before the first widget is created. The prompt that was
    // installed before is kept, so that TearDown can put it back.
    void SetUp() override {
        (void)App();
        m_old = qln::op::SetOperatorPrompt(&prompt);
    }
    // Runs before the members are destroyed, so the global prompt pointer does not outlive the
    // scripted prompt it points to.
    void TearDown() override { qln::op::SetOperatorPrompt(m_old); }

    // Writes the bytes under the test's own folder and returns the full path. Using a name twice
    // in one test replaces the earlier file.
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = fs::path(root.path()) / name;
        WriteBytes(p, bytes);
        return p.string();
    }
    // Creates and shows a light profile dialog as the viewer would, with brand and settings
    // answered by the fixture. The sources and the path are set before show(), because loading
    // starts from showing the dialog. An empty path leaves the dialog without a file.
    std::unique_ptr<CLPF_Dialog> Lpf(const std::string& path, bool* loaded = nullptr) {
        auto d = std::make_unique<CLPF_Dialog>(&registry);
        d->SetBrandIndexSource([this] { return brand; });
        d->SetSettingsSource([this] { return settings; });
        if (!path.empty())
            d->SetFilePath(path);
        d->show();
        // The load runs from the event loop, not inside show(). The second pass lets work that was
        // queued during the first one run before the test looks at the dialog.
        QApplication::processEvents();
        QApplication::processEvents();
        if (loaded)
            *loaded = d->result() != QDialog::Rejected && d->isVisible();
        return d;
    }
    // The texts of the boxes asked so far, oldest first. It is a copy, so call it again after a
    // further action.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> t;
        for (const auto& p : prompt.Asked())
            t.push_back(p.text);
        return t;
    }

    plat::testing::TempRoot root;
    qln::op::ScriptedPrompt prompt;
    ViewerRegistry registry;
    // Read through the lambda when the dialog asks, not copied by Lpf. A test that needs another
    // brand sets it before calling Lpf.
    int brand = 0;
    std::optional<ScannerSettingsAnswer> settings = ScannerSettingsAnswer{};

private:
    // Not owned; held just to be restored.
    qln::op::OperatorPrompt* m_old = nullptr;
};

}  // namespace profilestitchtest
using namespace profilestitchtest;

// ------------------------------------------------------- light profile dialog

TEST_F(ProfileAndStitch, TextHeaderWithoutGenerationOrWidth) {
    struct Case {
        const char* colorScanner;
        int generation;
    };
    // With no generation line the colour flag decides: TRUE gives generation 4, FALSE gives 0. The
    // width factor is 8.5 in both cases, and neither absent key is reported as missing.
    for (const Case c : {Case{"ColorScanner=TRUE", 4}, Case{"ColorScanner=FALSE", 0}}) {
        LightProfileFile f;
        f.UseDialogRules(true);
        const std::vector<uint8_t> b =
            WithHeader("[Light Profile]",
                       {"Date=d", "Time=t", c.colorScanner, "Color=Red", "CameraUsed=A", "CameraCount=4",
                        "Corrected=FALSE"},
                       Values(100));
        const LightProfileLoad load = f.Load(b, {});
        ASSERT_EQ(load.outcome, LightProfileLoad::Outcome::Shown) << c.colorScanner;
        EXPECT_EQ(f.Description().generation, c.generation) << c.colorScanner;
        EXPECT_DOUBLE_EQ(f.Description().widthFactor, 8.5);
        EXPECT_TRUE(load.missing.empty());
    }
}

TEST_F(ProfileAndStitch, DateAndTimeHaveTheirBoxesAndTheSignedFlag) {
    struct Case {
        const char* line;
        bool signedProfile;
    };
    // Of these four lines the flag is set by TRUE alone. A lower-case false, an unknown word and
    // an absent key all leave the profile unsigned, without a box of their own.
    for (const Case c : {Case{"IsSigned_32_Profile=TRUE", true}, Case{"IsSigned_32_Profile=false", false},
                         Case{"IsSigned_32_Profile=maybe", false}, Case{"Other=1", false}}) {
        LightProfileFile f;
        f.UseDialogRules(true);
        const std::vector<uint8_t> b = WithHeader(
            "[Light Profile]",
            {"ColorScanner=TRUE", "Color=Red", "CameraUsed=A", "CameraCount=4", "Corrected=FALSE", c.line},
            Values(64));
        const LightProfileLoad load = f.Load(b, {});
        // The comparison is exact: the date's box comes before the time's, and no other key adds
        // one.
        EXPECT_EQ(load.missing, (std::vector<std::string>{"Missing Information:\nDate", "Missing Information:\nTime"}));
        EXPECT_EQ(f.Description().signedProfile, c.signedProfile) << c.line;
    }
}

TEST_F(ProfileAndStitch, BinaryLengthFromOffset28OrThePreviousFileCutToTheBytesRead) {
    // One object loads all the steps, because the length it remembers from one file is what the
    // next file falls back on. Reordering the steps changes the expected counts.
    LightProfileFile f;
    f.UseDialogRules(true);
    const ScannerSettingsSource ask = [] { return std::optional<ScannerSettingsAnswer>(ScannerSettingsAnswer{}); };
    struct Step {
        int at16, at28;
        size_t values;
        size_t count;
    };
    // The first file without 100 keeps the length 0; then 300 from offset
    // 28, kept by the next, cut to the 120 values a later file holds; a
    // length beyond the bytes of the file is cut too.
    const std::vector<Step> steps = {
        {7, 500, 400, 0}, {100, 300, 400, 300}, {0, 999, 400, 300}, {5, 0, 120, 120}, {100, 100000, 50, 50},
    };
    // The int at 28 counts only when the int at 16 is 100. Step one has 7 there, so its 500 is
    // ignored and the count is 0. Step three has 0, so its 999 is ignored and the 300 of step two
    // stays. Step four keeps 300 too, but 120 values are present, so 120 results.
    for (const Step& s : steps) {
        const LightProfileLoad load = f.Load(Binary(17, s.at16, s.at28, s.values), ask);
        ASSERT_EQ(load.outcome, LightProfileLoad::Outcome::Shown);
        EXPECT_EQ(f.ValueCount(), s.count) << s.at16 << " " << s.at28;
    }
}

TEST_F(ProfileAndStitch, TxBoxDisablesBothAndTheNextLoadReappliesTheSignedMode) {
    const std::string a = File("a.con", WithHeader("[Light Profile]", kColour, Values(800)));
    auto d = Lpf(a);
    ASSERT_TRUE(d->Shown());
    EXPECT_EQ(d->windowTitle(), "Lab 7: Camera B  Color=Green  Corrected");
    EXPECT_TRUE(d->signedBox()->isEnabled());
    EXPECT_FALSE(d->signedBox()->isChecked());
    // Read before the box is checked, since checking it rescales the plot's values in place of the
    // ones shown so far.
    const uint8_t before = d->plot()->Profile()[5];
    d->txBox()->setChecked(true);
    EXPECT_FALSE(d->signedBox()->isEnabled());
    EXPECT_FALSE(d->txBox()->isEnabled());
    EXPECT_EQ(d->plot()->m_iMode, 4);
    EXPECT_EQ(d->plot()->Profile()[5], static_cast<uint8_t>(before * 4));

    PickFile pick;
    pick.chosen = File("b.con", WithHeader("[Light Profile]", kColour, Values(600)));
    // From here the load button gets its path from pick instead of a real file dialog, which would
    // wait for a user. The seam is cleared straight after the click, so no pointer to a local
    // stays behind.
    SetFileDialogSeamForTesting(&pick);
    d->loadButton()->click();
    SetFileDialogSeamForTesting(nullptr);
    EXPECT_EQ(d->FilePath(), pick.chosen);
    // Loading applies the signed mode afresh and so enables that box again, while the Tx box keeps
    // its check mark and stays disabled.
    EXPECT_TRUE(d->signedBox()->isEnabled());
    EXPECT_FALSE(d->signedBox()->isChecked());
    EXPECT_TRUE(d->txBox()->isChecked());
    EXPECT_FALSE(d->txBox()->isEnabled());
    EXPECT_EQ(d->plot()->Length(), 600);

    // A signed profile checks "[-32:31]" and disables it.
    pick.chosen = File("s.con", WithHeader("[Light Profile]", [] {
                           // Works on a copy, so the extra line does not reach the other tests
                           // that use the shared list.
                           auto l = kColour;
                           l.push_back("IsSigned_32_Profile=TRUE");
                           return l;
                       }(), Values(600)));
    SetFileDialogSeamForTesting(&pick);
    d->loadButton()->click();
    SetFileDialogSeamForTesting(nullptr);
    EXPECT_TRUE(d->signedBox()->isChecked());
    EXPECT_FALSE(d->signedBox()->isEnabled());
    EXPECT_EQ(d->plot()->m_iMode, 3);
}

TEST_F(ProfileAndStitch, HandOnsNeverShowTheDialog) {
    std::vector<std::pair<HandOnDialog, std::string>> calls;
    QWidget* mainDialog = nullptr;
    // Each handler captures its own h by value, so the recorded entry tells which registration was
    // called. The calls and the main dialog are captured by reference and must live as long as the
    // registry may call the handlers.
    for (HandOnDialog h : {HandOnDialog::NoiseCheck, HandOnDialog::Oscilloscope, HandOnDialog::CameraAdjustmentCheck,
                           HandOnDialog::NoiseTest})
        registry.Register(h, [&calls, &mainDialog, h](QWidget*, const ViewerRequest& r) {
            calls.emplace_back(h, r.path);
            mainDialog = r.mainDialog;
        });
    struct Case {
        std::vector<uint8_t> bytes;
        HandOnDialog dialog;
    };
    // Kind 16 alone does not decide the dialog: with 13900 at offset 20 the file goes to the
    // camera adjustment check, while the test of too short files has kind 16 with 0 there and is
    // taken for a light profile.
    std::vector<uint8_t> mark = Binary(16, 0, 0, 10);
    const int k13900 = 13900;
    std::memcpy(&mark[20], &k13900, 4);
    // Text files are told apart by their tag and binary ones by their kind. Two tags, the
    // oscilloscope's and the MTF one, lead to the same dialog, and the camera adjustment check is
    // reached from both header forms.
    const std::vector<Case> cases = {
        {WithHeader("[Noise Test]", {}, Values(100)), HandOnDialog::NoiseTest},
        {WithHeader("[Oscilloscope]", {}, Values(100)), HandOnDialog::Oscilloscope},
        {WithHeader("[MTF]", {}, Values(100)), HandOnDialog::Oscilloscope},
        {mark, HandOnDialog::CameraAdjustmentCheck},
        {WithHeader("[G3 Light Profile]", {}, Values(100)), HandOnDialog::CameraAdjustmentCheck},
        {Binary(19, 0, 0, 10), HandOnDialog::NoiseCheck},
    };
    QWidget viewer;
    for (size_t i = 0; i < cases.size(); ++i) {
        calls.clear();
        const std::string path = File("h" + std::to_string(i) + ".con", cases[i].bytes);
        // Built by hand instead of with Lpf, because the viewer dialog has to be set before the
        // dialog is shown. The hand-on happens while loading and passes that pointer to the
        // handler.
        auto d = std::make_unique<CLPF_Dialog>(&registry);
        d->SetViewerDialog(&viewer);
        d->SetFilePath(path);
        d->show();
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_FALSE(d->isVisible()) << i;
        ASSERT_EQ(calls.size(), 1u) << i;
        EXPECT_EQ(calls[0].first, cases[i].dialog) << i;
        EXPECT_EQ(calls[0].second, path);
        EXPECT_EQ(mainDialog, &viewer);
    }
}

TEST_F(ProfileAndStitch, RawDumpShowsTheUnpackMessageUnpacksAndOffersTheOpenDialog) {
    const std::vector<uint8_t> member = WithHeader("[Light Profile]", kColour, Values(300));
    CConHeader h;
    // Builds a packed dump: a section line, one line with the member's name and size, then the
    // member's bytes. The section starts as 0 and gets the header's length once the member line is
    // in, so the member has to follow the header without a gap.
    h.AddRawtapSection(0);
    h.AddLine("member_LPF.con=" + std::to_string(member.size()));
    h.SetRawtapSection(static_cast<int>(h.GetHeaderLength()));
    std::vector<uint8_t> dump(h.Header().begin(), h.Header().end());
    dump.insert(dump.end(), member.begin(), member.end());
    const std::string path = File("dump.con", dump);
    PickFile pick;
    // This file does not exist yet. Unpacking has to write it beside the dump, under the name from
    // the header line, before the open dialog offers it.
    pick.chosen = (fs::path(root.path()) / "member_LPF.con").string();
    // Installed before the dialog is made, because the open dialog comes up while Lpf is still
    // processing events.
    SetFileDialogSeamForTesting(&pick);
    auto d = Lpf(path);
    SetFileDialogSeamForTesting(nullptr);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_EQ(Boxes()[0], "This is a Rawtap packed file,\nand it will now be unpacked.");
    EXPECT_TRUE(fs::exists(pick.chosen));
    ASSERT_EQ(pick.requests.size(), 1u);
    EXPECT_EQ(pick.requests[0].descriptionFilter,
              "Light Profile file (*.con);;*_LPF.CON) (*_lpf.con);;All Files (*)");
    EXPECT_EQ(d->plot()->Length(), 300);
}

TEST_F(ProfileAndStitch, CursorReadOutShowsTheIndexUnderTheMouse) {
    auto d = Lpf(File("c.con", WithHeader("[Light Profile]", kColour, Values(884))));
    ASSERT_TRUE(d->Shown());
    QApplication::processEvents();
    const QRect plot = d->plot()->geometry();
    // The mouse position is in the dialog's coordinates, so the plot's left edge is added. The
    // plot's own index lookup is given the same x, and the read-out must show the same index.
    const int x = plot.left() + 100;
    d->OnMouseMove(QPoint(x, plot.top() + 50));
    const int index = d->plot()->GetIndexAtPosition(x);
    ASSERT_GE(index, 0);
    EXPECT_EQ(d->cursorText()->text(), QString::number(index));
    // Three pixels left of the plot there is no index, so the text is cleared and does not keep
    // the last one.
    d->OnMouseMove(QPoint(plot.left() - 3, plot.top() + 50));
    EXPECT_TRUE(d->cursorText()->text().isEmpty());
}

TEST_F(ProfileAndStitch, BrandTwoDisablesLoadAndTooShortFilesLeaveTheDialogAsItWas) {
    // Set before Lpf, so the dialog sees it while it is set up. Brand 2 disables just the button;
    // SelectAndLoadFile is called directly below and still loads.
    brand = 2;
    auto d = Lpf(File("p.con", WithHeader("[Light Profile]", kColour, Values(500))));
    EXPECT_FALSE(d->loadButton()->isEnabled());
    const std::string title = d->windowTitle().toStdString();
    PickFile pick;
    pick.chosen = File("short.con", Binary(16, 100, 10, 20));  // no room for the trailer
    SetFileDialogSeamForTesting(&pick);
    EXPECT_FALSE(d->SelectAndLoadFile());
    SetFileDialogSeamForTesting(nullptr);
    EXPECT_EQ(Boxes().back(), "The file is too short for a light profile: " + pick.chosen);
    // A refused file must leave the earlier profile in place, both its 500 values and the window
    // title.
    EXPECT_EQ(d->plot()->Length(), 500);
    EXPECT_EQ(d->windowTitle().toStdString(), title);
    // A file of exactly 48 bytes is a binary profile of no values.
    pick.chosen = File("48.con", Binary(17, 100, 10, 0));
    SetFileDialogSeamForTesting(&pick);
    // The header promises 10 values and the file holds none, so the count is cut to 0. This still
    // counts as a successful load, unlike the short file of kind 16.
    EXPECT_TRUE(d->SelectAndLoadFile());
    SetFileDialogSeamForTesting(nullptr);
    EXPECT_EQ(d->File().ValueCount(), 0u);
}

TEST_F(ProfileAndStitch, PrintsOnePageWithTheProfilesLines) {
    auto d = Lpf(File("print.con", WithHeader("[Light Profile]", kColour, Values(500))));
    const std::string pdf = (fs::path(root.path()) / "lpf.pdf").string();
    PdfDialog dialog(pdf);
    qln::controls::CDrawRecorder texts;
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    auto* oldTexts = qln::controls::SetDrawRecorder(&texts);
    d->printButton()->click();
    // Both seams go back before the checks, so that a failing ASSERT cannot return with global
    // pointers to locals of this test.
    qln::controls::SetPrintDialogSeam(oldDialog);
    qln::controls::SetDrawRecorder(oldTexts);
    std::vector<std::string> printed;
    // The recorder also takes text that is not drawn on a printer; just the printer's texts are
    // compared with the page.
    for (const auto& t : texts.texts)
        if (t.onPrinter)
            printed.push_back(t.text);
    for (const char* line : {"Scanner Name:  Lab 7", "Date:          2026-12-31", "Time:          10:11:12",
                             "Camera:        Camera B", "Color:         Green", "Correction:    Corrected"})
        EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line;
    EXPECT_EQ(PdfPages(pdf), 1);
    // Read back by an outside reader: each printed line is text of the PDF.
    const std::string text = viewertest::PdfText(pdf);
    ASSERT_FALSE(text.empty()) << "pdftotext could not read " << pdf;
    for (const std::string& line : printed)
        EXPECT_NE(text.find(viewertest::Squeezed(line)), std::string::npos) << line << " in\n" << text;
}

// ---------------------------------------------------- stitching file viewer

namespace profilestitchtest {
// The number of data bytes is separate from width times height, so that a test can write a picture
// that is too short. Byte i is i * 13 modulo 256: index 1 holds 13, index 20 holds 260 - 256 = 4.
std::vector<uint8_t> StitchFile(int width, int height, size_t bytes) {
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(i * 13);
    return WithHeader("[Stitch Test]",
                      {"Height=" + std::to_string(height), "Width=" + std::to_string(width), "Resolution=600"}, data);
}
// The older 48-byte header: the kind at offset 11, the width at 28 and the height at 32. The data
// follows as given, since it may be run-length coded and then has no fixed relation to the
// picture's size.
std::vector<uint8_t> Legacy(uint8_t kind, int width, int height, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b(48, 0);
    b[11] = kind;
    const int r = 60000;
    std::memcpy(&b[24], &r, 4);
    std::memcpy(&b[28], &width, 4);
    std::memcpy(&b[32], &height, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
}  // namespace profilestitchtest

TEST_F(ProfileAndStitch, StitchShortDataShowsTheLengthBoxAndTheViewer) {
    CView_Stitch_Dialog d;
    // 100 x 50 needs 5000 bytes and the file has one less. The box reports it, yet the dialog
    // still opens with the picture.
    d.SetFileName(File("s.con", StitchFile(100, 50, 4999)));
    ASSERT_TRUE(d.OnInitDialog());
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0],
              "Error Picture Length\nm_iDataLength = 4999\nm_iMemoryDC_Width = 100\nm_iMemoryDC_Height = 50");
    EXPECT_EQ(d.Picture().m_iWidth, 100);
    EXPECT_EQ(d.Picture().m_Buffer[1], 13);
}

TEST_F(ProfileAndStitch, StitchPathEndingInASeparatorStartsWithTheOpenDialog) {
    CView_Stitch_Dialog d;
    d.SetFileName(root.path() + "/");
    EXPECT_FALSE(d.FileGiven());
    // Nothing is chosen, so the open dialog ends without a file and OnInitDialog must return
    // false.
    PickFile pick;
    SetFileDialogSeamForTesting(&pick);
    EXPECT_FALSE(d.OnInitDialog());
    SetFileDialogSeamForTesting(nullptr);
    ASSERT_EQ(pick.requests.size(), 1u);
    EXPECT_EQ(pick.requests[0].descriptionFilter, "Stitch file (*.con);;*_STI.CON) (*_sti.con);;All Files (*)");
}

TEST_F(ProfileAndStitch, StitchLegacyGrayAndRunLength) {
    CView_Stitch_Dialog gray;
    gray.SetFileName(File("g.con", Legacy(18, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8})));
    ASSERT_TRUE(gray.OnInitDialog());
    EXPECT_FALSE(gray.File().runLength);
    // Kind 18 is read byte for byte. At 4 pixels a row, index 5 is the second pixel of the second
    // row, the sixth data byte.
    EXPECT_EQ(gray.Picture().m_Buffer[5], 6);
    CView_Stitch_Dialog rle;
    rle.SetFileName(File("r.con", Legacy(17, 6, 3, {0, 0x81, 3, 0})));
    ASSERT_TRUE(rle.OnInitDialog());
    EXPECT_TRUE(rle.File().runLength);
    // The rows are 6 pixels wide, so offset 6 starts the second row. Kind 17 is expanded from four
    // bytes to a picture of 18 pixels.
    EXPECT_EQ(rle.Picture().m_Buffer[6 + 1], 0);
    EXPECT_EQ(rle.Picture().m_Buffer[6 + 4], 255);
}

TEST_F(ProfileAndStitch, StitchMagnificationCentreAndScrollBars) {
    CView_Stitch_Dialog d;
    d.SetFileName(File("big.con", StitchFile(2000, 1500, 2000 * 1500)));
    ASSERT_TRUE(d.OnInitDialog());
    const int W = d.ViewWidth(), H = d.ViewHeight();
    // The starting centre is half the width but one third of the height: 2000 / 2 and 1500 / 3.
    EXPECT_EQ(d.Centre(), QPoint(1000, 500));
    // Right clicks and Zoom 1:1 at magnification 1 change nothing.
    d.SetCentre(QPoint(900, 600));
    d.OnRightButtonDown();
    d.zoomButton()->click();
    EXPECT_EQ(d.Magnification(), 1);
    EXPECT_EQ(d.Centre(), QPoint(900, 600));

    // SetCentre does not refresh the scroll bars by itself, and at magnification 1 the loop below
    // makes no click that would.
    d.UpdateScrollBars();
    for (int z : {1, 2, 5}) {
        // Each click raises the magnification by one. The click is in the middle of the view, with
        // the button band added because y counts from the dialog's top.
        while (d.Magnification() < z)
            d.OnLeftButtonDown(W / 2, H / 2 + CView_Stitch_Dialog::kButtonBand);
        while (d.Magnification() > z)
            d.OnRightButtonDown();
        const QPoint c = d.Centre();
        const auto& s = d.ScrollBarValues();
        // The scroll bars count the whole picture as 10000. If 500 of the 2000 pixels are visible,
        // the page is 500 * 10000 / 2000 = 2500. The position is the view's left or top edge, the
        // centre less half the visible size. Integer division rounds down, so the order of the
        // operations matters.
        EXPECT_EQ(s.hPage, (W / z) * 10000 / 2000) << z;
        EXPECT_EQ(s.hPos, (c.x() - W / (2 * z)) * 10000 / 2000) << z;
        EXPECT_EQ(s.vPage, (H / z) * 10000 / 1500) << z;
        EXPECT_EQ(s.vPos, (c.y() - H / (2 * z)) * 10000 / 1500) << z;
        EXPECT_EQ(d.horizontalBar()->value(), s.hPos);
        EXPECT_EQ(d.verticalBar()->pageStep(), s.vPage);
    }
    // A click near the top left corner at 5 moves the centre only to the clamp.
    d.OnLeftButtonDown(0, CView_Stitch_Dialog::kButtonBand);
    d.SetCentre(QPoint(0, 0));
    d.ClampCentre();
    // The click above raised the magnification from 5 to 6, hence the 6. The centre stops half a
    // visible width and height from the edge, so the view does not leave the picture.
    EXPECT_EQ(d.Centre(), QPoint(W / (2 * 6), H / (2 * 6)));
    d.SetCentre(QPoint(5000, 5000));
    d.ClampCentre();
    EXPECT_EQ(d.Centre(), QPoint(2000 - W / 12, 1500 - H / 12));
    // Unlike at magnification 1, the button now resets the centre to its starting point as well.
    d.zoomButton()->click();
    EXPECT_EQ(d.Magnification(), 1);
    EXPECT_EQ(d.Centre(), QPoint(1000, 500));
}

TEST_F(ProfileAndStitch, StitchClickNearTheEdgeStopsAtTheClamp) {
    CView_Stitch_Dialog d;
    d.SetFileName(File("e.con", StitchFile(1000, 800, 1000 * 800)));
    ASSERT_TRUE(d.OnInitDialog());
    const int W = d.ViewWidth(), H = d.ViewHeight();
    // The centre starts at 500, 266, which is 800 / 3 rounded down, so the clicked point lies at
    // 500 - W / 2. For a view 800 wide that is 100, less than the limit of 200, and the centre
    // stops at 200; for one 600 wide it is 200, above the limit of 150, and stands.
    d.OnLeftButtonDown(0, CView_Stitch_Dialog::kButtonBand);  // top left at magnification 1
    EXPECT_EQ(d.Magnification(), 2);
    // (W/2) moved left but the view of W/2 wide must stay inside: x >= W/4.
    EXPECT_EQ(d.Centre(), QPoint(std::max(W / 4, 500 - W / 2), std::max(H / 4, 266 - H / 2)));
}

TEST_F(ProfileAndStitch, StitchPrintsOnePageWithThePath) {
    CView_Stitch_Dialog d;
    const std::string path = File("p_sti.con", StitchFile(200, 100, 200 * 100));
    d.SetFileName(path);
    ASSERT_TRUE(d.OnInitDialog());
    const std::string pdf = (fs::path(root.path()) / "sti.pdf").string();
    PdfDialog dialog(pdf);
    qln::controls::CDrawRecorder texts;
    qln::controls::CPrintJournal journal;
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    auto* oldTexts = qln::controls::SetDrawRecorder(&texts);
    auto* oldJournal = qln::controls::SetPrintJournal(&journal);
    d.printButton()->click();
    qln::controls::SetPrintDialogSeam(oldDialog);
    qln::controls::SetDrawRecorder(oldTexts);
    qln::controls::SetPrintJournal(oldJournal);
    ASSERT_EQ(journal.documents.size(), 1u);
    EXPECT_EQ(journal.documents[0].name, "Printing Stitching Picture");
    EXPECT_EQ(journal.documents[0].pages, 1);
    std::vector<std::string> printed;
    for (const auto& t : texts.texts)
        if (t.onPrinter)
            printed.push_back(t.text);
    // An exact comparison: the path is the one text drawn on the printer, and any further line
    // fails the test.
    EXPECT_EQ(printed, std::vector<std::string>{path});
    EXPECT_EQ(PdfPages(pdf), 1);
    const std::string text = viewertest::PdfText(pdf);
    ASSERT_FALSE(text.empty()) << "pdftotext could not read " << pdf;
    EXPECT_NE(text.find(viewertest::Squeezed(path)), std::string::npos) << text;
}

TEST_F(ProfileAndStitch, MainDialogButtonsReachBothDialogs) {
    RegisterLpfDialog(registry);
    RegisterViewStitchDialog(registry);
    ASSERT_NE(registry.Find(ResultFileKind::StitchTest), nullptr);
    ASSERT_NE(registry.Find(ResultFileKind::LegacyStitch), nullptr);

    // "View &Light Profile" with a pending name the viewer does not know:
    // the light profile dialog is given it (and tells it cannot open it).
    const std::string unknown = (fs::path(root.path()) / "unknown.xyz").string();
    {
        // The inner scope destroys this main dialog before the second one is made on the same
        // registry.
        CViewerDlg main(registry);
        main.SetFileToLoad(unknown);
        main.lightProfileButton()->click();
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Cannot open file " + unknown + "."});
    }

    // "View &Stitching Area" with a pending stitching file shows it.
    const std::string stitch = File("main_sti.con", StitchFile(60, 40, 60 * 40));
    CViewerDlg main(registry);
    main.SetFileToLoad(stitch);
    std::string shown;
    QTimer poll;
    poll.setInterval(10);
    // The stitching button runs the dialog in its own event loop and returns when it closes, so
    // the test has to act from a timer inside that loop. It waits until the dialog is visible and
    // has its picture, notes the path and then accepts it. If no such dialog turns up, shown stays
    // empty.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* v = qobject_cast<CView_Stitch_Dialog*>(top); v && v->isVisible() && v->Picture().m_Buffer) {
                shown = v->FilePath();
                v->accept();
            }
    });
    poll.start();
    main.stitchingButton()->click();
    poll.stop();
    EXPECT_EQ(shown, stitch);
}

TEST_F(ProfileAndStitch, ResizingKeepsTheTemplatesMarginsOnlyAfterTheFirstPaint) {
    auto d = Lpf(File("r.con", WithHeader("[Light Profile]", kColour, Values(500))));
    QApplication::processEvents();
    ASSERT_TRUE(d->Shown());
    // QRect::right() and bottom() name the last pixel inside, so these margins are one larger than
    // the gap. That does no harm, as the same formula is used after resizing, and it is why the
    // scroll bar starts at bottom() + 1.
    const int right = d->width() - d->plot()->geometry().right();
    const int bottom = d->height() - d->plot()->geometry().bottom();
    d->resize(d->width() + 100, d->height() + 60);
    QApplication::processEvents();
    EXPECT_EQ(d->width() - d->plot()->geometry().right(), right);
    EXPECT_EQ(d->height() - d->plot()->geometry().bottom(), bottom);
    EXPECT_EQ(d->scrollBar()->y(), d->plot()->geometry().bottom() + 1);
    EXPECT_EQ(d->plot()->GetWidth(), d->plot()->width());
    // Before its first paint a dialog only records the size.
    CLPF_Dialog fresh(&registry);
    const QRect plot = fresh.plot()->geometry();
    // This dialog is never shown, so it has not painted and its plot must stay where the template
    // put it.
    fresh.resize(1200, 700);
    EXPECT_EQ(fresh.plot()->geometry(), plot);
    EXPECT_NE(d->aboutAction(), nullptr);
    EXPECT_EQ(d->aboutAction()->text(), "&About Scopel...");
}

TEST_F(ProfileAndStitch, BothDialogsLookAsReviewed) {
    auto d = Lpf(File("look.con", WithHeader("[Light Profile]", kColour, Values(884))));
    ASSERT_TRUE(d->Shown());
    viewertest::ExpectLooksLike(*d, "lpf_dialog");

    // A gradient with a dark cross, shown at magnification 1.
    std::vector<uint8_t> data(700 * 560);
    // The cross lies at half the width and one third of the height, 560 / 3 = 186, which is where
    // the view is centred at first. The gradient runs from 60 to 239, so only the cross is black.
    for (int y = 0; y < 560; ++y)
        for (int x = 0; x < 700; ++x)
            data[static_cast<size_t>(y) * 700 + x] =
                (x == 350 || y == 186) ? 0 : static_cast<uint8_t>(60 + (x + y) % 180);
    CView_Stitch_Dialog s;
    s.SetFileName(File("look_sti.con", WithHeader("[Stitch Test]", {"Height=560", "Width=700", "Resolution=600"},
                                                  data)));
    ASSERT_TRUE(s.OnInitDialog());
    viewertest::ExpectLooksLike(s, "view_stitch_dialog");
}

TEST_F(ProfileAndStitch, KeyIShowsTheHeaderInBothDialogs) {
    // Has to exist before the commands run, because it collects the messages they show. They come
    // in call order: the light profile first, then the stitching file.
    plat::testing::NotifyRecorder notes;
    auto d = Lpf(File("i.con", WithHeader("[Light Profile]", kColour, Values(300))));
    d->OnCommand(kCommandHeaderInfo);
    CView_Stitch_Dialog s;
    s.SetFileName(File("i_sti.con", StitchFile(30, 20, 600)));
    ASSERT_TRUE(s.OnInitDialog());
    s.OnCommand(kCommandHeaderInfo);
    const auto shown = notes.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].text.find("ScannerName=Lab 7"), std::string::npos);
    EXPECT_NE(shown[1].text.find("Width=30"), std::string::npos);
}

TEST_F(ProfileAndStitch, ClicksInThePlotZoomAndZoomAllResets) {
    auto d = Lpf(File("z.con", WithHeader("[Light Profile]", kColour, Values(4000))));
    ASSERT_TRUE(d->Shown());
    const QPoint inside = d->plot()->geometry().center();
    int zoom = 0;
    // This click goes to the plot widget in the plot's coordinates, whereas the dialog's own
    // handlers below take dialog coordinates, hence the separate point from geometry().
    QTest::mouseClick(d->plot(), Qt::LeftButton, {}, d->plot()->rect().center());
    d->plot()->GetZoom(zoom);
    EXPECT_GT(zoom, 1);
    const int zoomed = zoom;
    d->OnRightButtonDown(inside);
    d->plot()->GetZoom(zoom);
    EXPECT_LT(zoom, zoomed);
    // Outside the plot nothing happens.
    d->OnLeftButtonDown(QPoint(2, 2));
    int after = 0;
    d->plot()->GetZoom(after);
    EXPECT_EQ(after, zoom);
    // Zooms in again, since the right click may have brought the zoom back to 1 and the reset
    // would then prove nothing.
    d->OnLeftButtonDown(inside);
    d->zoomAllButton()->click();
    d->plot()->GetZoom(zoom);
    EXPECT_EQ(zoom, 1);
    // Zoom all also centres the plot: half of the 4000 values.
    EXPECT_EQ(d->plot()->m_iCenter, 2000);
}
