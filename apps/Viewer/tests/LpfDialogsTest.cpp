// The light-profile viewer and the scanner settings dialog, offscreen: the
// loading with its boxes and hand-ons, the plot read from the back buffer,
// the position text, the brand rule and printing.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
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
#include "viewer/dialogs/SmallDialogs.h"
#include "platform/profile_ini.h"
#include "qln_test_root.h"
#include "viewer/dialogs/ScannerSettingsDlg.h"
#include "viewer/dialogs/ViewLpfDlg.h"

using namespace qln::viewer;
using viewertest::App;
namespace fs = std::filesystem;

namespace lpfdlgtest {

// The stream is a temporary, so it is flushed and closed at the end of the statement and a dialog
// can read the file at once. Opening truncates, so writing a name again replaces the earlier
// content.
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Builds a text-header profile: the tag, the data pointer line, the key lines, then the raw value
// bytes straight behind the header. The tag decides how the viewer treats the file, so the hand-on
// tests reuse this with other tags.
std::vector<uint8_t> TextProfile(const std::vector<std::string>& lines, const std::vector<uint8_t>& values,
                                 const char* tag = "[Light Profile]") {
    CConHeader h;
    h.AddLine(tag);
    h.AddDataPointerLine();
    for (const std::string& l : lines)
        h.AddLine(l);
    // Called after the last AddLine, because each added line moves the place where the values
    // begin. EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(h.SetDataPointer());
    std::vector<uint8_t> b(h.Header().begin(), h.Header().end());
    b.insert(b.end(), values.begin(), values.end());
    return b;
}

// Builds a profile with a 48-byte binary header that is zero except for bytes 0 to 11. Tests that
// need more header fields patch the returned bytes before writing the file.
std::vector<uint8_t> BinaryProfile(uint8_t kind, size_t values) {
    std::vector<uint8_t> b(48, 0);
    b[0] = b[1] = b[2] = b[3] = 0x80;
    // Seven bytes take the six letters and their terminating zero, filling bytes 4 to 10, so the
    // kind at byte 11 comes right behind them.
    std::memcpy(&b[4], "QUILLO", 7);
    b[11] = kind;
    // The values count up from 0 and wrap at 256, so value 256 is 0 again.
    for (size_t i = 0; i < values; ++i)
        b.push_back(static_cast<uint8_t>(i));
    return b;
}

// A rising line from 0 at the first index to 255 at the last. With 600 values, index 300 gives 300
// * 255 / 599 = 127, rounded down. A length of 1 would divide by zero; the tests use 10 and more.
std::vector<uint8_t> Ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 255 / (n - 1));
    return v;
}

// Holds what a viewer needs from outside: a temporary folder, a scripted operator prompt, the
// registry of runners, and the brand and settings answers. Dialogs made by Open keep a pointer to
// the registry and callbacks into the fixture, so they must end before the test object does.
class LpfViewer : public ::testing::Test {
protected:
    // The application object comes first, because Qt widgets cannot be built without one.
    void SetUp() override {
        (void)App();
        // From here on boxes go to the scripted prompt, which records them instead of waiting for
        // a user. The previous prompt is kept for TearDown.
        m_old = qln::op::SetOperatorPrompt(&prompt);
    }
    // Runs before the fixture's members are destroyed, so the installed pointer does not outlive
    // the scripted prompt.
    void TearDown() override { qln::op::SetOperatorPrompt(m_old); }

    // Writes the bytes into the temporary folder and returns the full path, which is also what the
    // viewer hands to runners and puts in its boxes. Using a name twice in one test overwrites the
    // file.
    std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path p = fs::path(root.path()) / name;
        WriteBytes(p, bytes);
        return p.string();
    }
    // A viewer on the file, its client 640 by 340 (a plot of 600 by 300).
    std::unique_ptr<CView_LPF_Dialog> Open(const std::string& path, bool* shown = nullptr) {
        // The callbacks read the fixture when they are called, not when they are set. A test
        // therefore sets brand or settings before Open to have them seen during loading.
        auto d = std::make_unique<CView_LPF_Dialog>(&registry);
        d->SetBrandIndexSource([this] { return brand; });
        d->SetSettingsSource([this] { return settings; });
        d->SetFileName(path);
        // Called directly instead of through exec, so no event loop runs and the result tells
        // whether the viewer would stay open. False covers a hand-on, a cancel and a refused file
        // alike.
        const bool ok = d->OnInitDialog();
        if (shown)
            *shown = ok;
        d->OnSize(640, 340);
        return d;
    }
    // The texts of the boxes asked since SetUp, in order. Nothing resets the prompt in between, so
    // a test that opens several files sees the sum.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> t;
        for (const auto& p : prompt.Asked())
            t.push_back(p.text);
        return t;
    }

    plat::testing::TempRoot root;
    qln::op::ScriptedPrompt prompt;
    ViewerRegistry registry;
    int brand = 0;
    // Empty stands for a cancelled settings dialog, a filled value for its OK.
    std::optional<ScannerSettingsAnswer> settings;

private:
    qln::op::OperatorPrompt* m_old = nullptr;
};

// Carries the keys whose absence raises a box, so a profile built from it loads without one.
// Generation stays last, because several tests replace it through back().
const std::vector<std::string> kMono = {"ColorScanner=FALSE", "Color=Green", "CameraUsed=All", "CameraCount=4",
                                        "ScannerWidth(1/1200)=43248", "Corrected=TRUE", "Generation=4"};

// The limit of 40 lies well below the grey of 100 used between maximum and minimum, so grey never
// counts as black.
bool IsBlack(QRgb p) { return qRed(p) < 40 && qGreen(p) < 40 && qBlue(p) < 40; }

// The rows the grid of a monochrome profile of another generation than 5
// inverts, as the rule gives them.
std::set<int> GridRows(int h) {
    std::set<int> rows;
    // At a height of 300 the spacing is 15: i = 1 gives row 285 and i = 19 gives row 15. Each
    // fifth line is two rows thick, so i = 5 gives rows 225 and 226.
    const double s = h / 20.0;
    for (int i = 1; i <= 19; ++i) {
        const int y = static_cast<int>(h - i * s);
        rows.insert(y);
        if (i % 5 == 0)
            rows.insert(y + 1);
    }
    return rows;
}

}  // namespace lpfdlgtest
using namespace lpfdlgtest;

// ----------------------------------------------------------- settings dialog

TEST_F(LpfViewer, SettingsDialogDefaultsCountsAndMemory) {
    // The ini file lies in the temporary folder and does not exist yet, so the first dialog has to
    // show its built-in defaults.
    const std::string ini = (fs::path(root.path()) / "Viewer.ini").string();
    {
        CScanner_Settings_Dialog d(nullptr, ini);
        EXPECT_EQ(d.headerEdit()->text(), "Default");
        EXPECT_EQ(d.cameraSpin()->value(), 4);
        EXPECT_TRUE(d.monochromeButton()->isChecked());
        EXPECT_FALSE(d.colorGroup()->isEnabled());
        EXPECT_TRUE(d.colourButton(1)->isChecked());
        EXPECT_TRUE(d.allCamerasButton()->isChecked());
        EXPECT_EQ(d.cameraSpin()->minimum(), 1);
        EXPECT_EQ(d.cameraSpin()->maximum(), 4);

        // Camera button 3 is chosen before the count drops to 1. That hides the chosen button, and
        // the choice has to fall back to button 0 rather than stay on a hidden one.
        d.cameraButton(3)->setChecked(true);
        d.cameraSpin()->setValue(1);
        EXPECT_TRUE(d.cameraButton(0)->isChecked());
        EXPECT_FALSE(d.cameraButton(0)->isHidden());
        EXPECT_FALSE(d.allCamerasButton()->isHidden());
        for (int i = 1; i < 4; ++i)
            EXPECT_TRUE(d.cameraButton(i)->isHidden()) << i;

        // Raising the count shows buttons again but does not bring the old choice back: the choice
        // stays on button 0, which is the cameraUsed of 0 in the answer below.
        d.cameraSpin()->setValue(3);
        EXPECT_FALSE(d.cameraButton(2)->isHidden());
        EXPECT_TRUE(d.cameraButton(3)->isHidden());
        d.headerEdit()->setText("Bench scanner");
        d.colorButton()->setChecked(true);
        EXPECT_TRUE(d.colorGroup()->isEnabled());
        d.colourButton(2)->setChecked(true);
        d.thirdGenerationBox()->setChecked(true);
        d.okButton()->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        const ScannerSettingsAnswer a = d.Answer();
        EXPECT_EQ(a.scannerName, "Bench scanner");
        EXPECT_TRUE(a.colorScanner);
        EXPECT_EQ(a.color, 2);
        EXPECT_EQ(a.cameraCount, 3);
        EXPECT_EQ(a.cameraUsed, 0);
        EXPECT_TRUE(a.thirdGenerationOrOlder);
        EXPECT_FALSE(a.corrected);
    }
    EXPECT_EQ(plat::ini::GetString("Viewer", "ScannerName", "", ini), "Bench scanner");
    // A second dialog on the same ini, built after the first is destroyed, so what it shows can
    // only come from the file. The count of 3 also has to hide camera button 3 again without the
    // spin box being touched.
    CScanner_Settings_Dialog again(nullptr, ini);
    EXPECT_EQ(again.headerEdit()->text(), "Bench scanner");
    EXPECT_EQ(again.cameraSpin()->value(), 3);
    EXPECT_TRUE(again.colorButton()->isChecked());
    EXPECT_TRUE(again.cameraButton(3)->isHidden());
}

// ------------------------------------------------------------------- loading

TEST_F(LpfViewer, WithoutColorScannerShowsTheBoxAndDrawsBlackAndWhite) {
    // Starts as false so that a true afterwards was really set by Open; tests that expect a
    // refusal start with true for the same reason.
    bool shown = false;
    auto d = Open(File("bw.con", TextProfile({"Color=Red", "CameraUsed=A", "CameraCount=1", "Corrected=FALSE"},
                                             Ramp(600))),
                  &shown);
    ASSERT_TRUE(shown);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Missing Information:\nIs Color or B/W Scanner"});
    EXPECT_FALSE(d->File().Description().colorScanner);
    // The profile gives no scanner name, so the title begins with the bare colon. For a black and
    // white scanner the colour is left out although the file has a Color key.
    EXPECT_EQ(d->windowTitle(), ": Camera A  Uncorrected");
}

// The comparison fixes the number and order of the boxes as well as their texts. Generation is
// absent too, but it gets no box.
TEST_F(LpfViewer, EveryMissingKeyHasItsBox) {
    auto d = Open(File("none.con", TextProfile({}, Ramp(100))));
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Missing Information:\nIs Color or B/W Scanner",
                                                 "Missing Information:\nColor", "Missing Information:\nCamera Used",
                                                 "Missing Information:\nCamera Count",
                                                 "Missing Information:\nIs Corrected/Uncorrected"}));
    // Camera count 0 counts as one camera in the position text.
    d->OnChangeView();
    EXPECT_FALSE(d->PositionText().empty());
}

// Kind 17 needs the scanner settings from the user. The first Open finds the answer empty and
// ends; the second finds one and loads all 200 values.
TEST_F(LpfViewer, KindSeventeenAsksAndCancelEndsTheViewer) {
    bool shown = true;
    auto d = Open(File("k17.con", BinaryProfile(17, 200)), &shown);
    EXPECT_FALSE(shown);
    settings = ScannerSettingsAnswer{};
    settings->scannerName = "Bench";
    auto e = Open(File("k17b.con", BinaryProfile(17, 200)), &shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(e->File().ValueCount(), 200u);
}

// Files that belong to another dialog are passed to the runner registered for it, with their path,
// and the viewer itself does not open. The cases cover both ways to recognise them: the tag of a
// text header and the fields of a binary one.
TEST_F(LpfViewer, HandOnsGoToTheirRunnersAndTheViewerCloses) {
    std::vector<std::pair<HandOnDialog, std::string>> runs;
    // The kind is captured by value, because the loop variable is gone by the time a runner is
    // called.
    for (HandOnDialog k : {HandOnDialog::NoiseCheck, HandOnDialog::Oscilloscope, HandOnDialog::CameraAdjustmentCheck})
        registry.Register(k, [&runs, k](QWidget*, const ViewerRequest& r) { runs.emplace_back(k, r.path); });
    struct Case {
        std::vector<uint8_t> bytes;
        HandOnDialog to;
    };
    // Kind 16 alone opens in the viewer, as the printing test shows. The number 13900 in bytes 20
    // and 21, low byte first (0x4C, 0x36), is what sends this one on.
    std::vector<uint8_t> marked = BinaryProfile(16, 100);
    marked[20] = 13900 & 0xff;
    marked[21] = 13900 >> 8;
    const std::vector<Case> cases = {
        {TextProfile({}, Ramp(60), "[G3 Light Profile]"), HandOnDialog::CameraAdjustmentCheck},
        {TextProfile({}, Ramp(60), "[Noise Test]"), HandOnDialog::NoiseCheck},
        {TextProfile({}, Ramp(60), "[Oscilloscope]"), HandOnDialog::Oscilloscope},
        {BinaryProfile(19, 60), HandOnDialog::NoiseCheck},
        {marked, HandOnDialog::CameraAdjustmentCheck},
    };
    int i = 0;
    for (const Case& c : cases) {
        // Cleared for each case, so the size of 1 below means exactly one runner for this file.
        runs.clear();
        const std::string path = File("h" + std::to_string(i++) + ".con", c.bytes);
        bool shown = true;
        auto d = Open(path, &shown);
        EXPECT_FALSE(shown);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].first, c.to);
        EXPECT_EQ(runs[0].second, path);
    }
    // Without a runner in the build the viewer still ends.
    ViewerRegistry empty;
    CView_LPF_Dialog d(&empty);
    d.SetFileName(File("g3.con", TextProfile({}, Ramp(60), "[G3 Light Profile]")));
    EXPECT_FALSE(d.OnInitDialog());
}

// Here the dialog runs through exec, so closing during initialisation has to work inside the modal
// loop and not just as a return value.
TEST_F(LpfViewer, G3FileGivenAtTheStartClosesTheViewerAfterTheCheckDialog) {
    int ran = 0;
    registry.Register(HandOnDialog::CameraAdjustmentCheck, [&](QWidget*, const ViewerRequest&) { ++ran; });
    CView_LPF_Dialog d(&registry);
    d.SetFileName(File("g3.con", TextProfile({}, Ramp(60), "[G3 Light Profile]")));
    QTimer::singleShot(5000, &d, [&d] { d.done(99); });  // a guard: the test never hangs
    d.exec();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(d.isVisible());
    // Rejected also shows that the guard did not end the dialog, as that would leave 99.
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(LpfViewer, TooShortFilesAreRefusedWithTheirBox) {
    // Ten values are added and twenty bytes cut, so the file ends ten bytes inside its own header
    // and the data pointer lies beyond the end.
    std::vector<uint8_t> beyond = TextProfile(kMono, Ramp(10));
    beyond.resize(beyond.size() - 20);
    // 60 bytes in all: the header is complete, but the 12 bytes after it are fewer than the 44 of
    // the trailer that the printing test puts behind its values.
    std::vector<uint8_t> k16 = BinaryProfile(16, 12);
    for (const auto& bytes : {std::vector<uint8_t>(40, 'x'), k16, beyond}) {
        // The prompt keeps the boxes of the earlier rounds, so the count is compared with its
        // state before this file.
        const size_t before = prompt.Asked().size();
        const std::string path = File("short.con", bytes);
        bool shown = true;
        auto d = Open(path, &shown);
        EXPECT_FALSE(shown);
        ASSERT_EQ(prompt.Asked().size(), before + 1);
        EXPECT_EQ(prompt.Asked().back().text, "The file is too short for a light profile: " + path);
    }
}

TEST_F(LpfViewer, BrandTwoDisablesLoad) {
    for (int b : {0, 2}) {
        brand = b;
        auto d = Open(File("p.con", TextProfile(kMono, Ramp(600))));
        EXPECT_EQ(d->loadButton()->isEnabled(), b != 2);
    }
}

// The runner gets the path of the loaded file, and the viewer closes as Accepted, unlike the
// hand-on at the start, which ends as Rejected.
TEST_F(LpfViewer, NewLightProfileRunsTheDialogOnThisPathAndCloses) {
    std::string handed;
    registry.Register(HandOnDialog::LightProfileDialog, [&](QWidget*, const ViewerRequest& r) { handed = r.path; });
    const std::string path = File("p.con", TextProfile(kMono, Ramp(600)));
    auto d = Open(path);
    d->newLightProfileAction()->trigger();
    EXPECT_EQ(handed, path);
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

// ------------------------------------------------------------------- drawing

TEST_F(LpfViewer, OneToOneRampGivesOneBlackColumnPerValue) {
    // 600 values on a plot of 600 columns: with the centre at 300, column x shows value x, so the
    // expected height needs no further mapping.
    const std::vector<uint8_t> ramp = Ramp(600);
    auto d = Open(File("ramp.con", TextProfile(kMono, ramp)));
    d->OnChangeView();
    ASSERT_EQ(d->View().mode, LightProfileView::Mode::OneToOne);
    EXPECT_EQ(d->View().centre, 300);
    const QImage& plot = d->PlotPicture();
    ASSERT_EQ(plot.width(), 600);
    ASSERT_EQ(plot.height(), 300);
    const std::set<int> grid = GridRows(300);
    for (int x = 1; x < 599; ++x) {  // columns 0 and 599 are the outline
        // The height counts rows from the top and shrinks as the value grows: the column is black
        // above it and white from it on.
        const int top = ProfileHeight(ramp[static_cast<size_t>(x)], 300);
        for (int y = 1; y < 299; ++y) {
            // Grid rows are inverted, so their colour would be the opposite of the rule checked
            // here.
            if (grid.count(y))
                continue;
            EXPECT_EQ(IsBlack(plot.pixel(x, y)), y < top) << x << "," << y;
        }
    }
}

TEST_F(LpfViewer, ScaledColumnsReachTheMinAndMaxOfTheirIndices) {
    // Neighbouring values jump by 37 within 20 to 219 (20, 57, 94, ...), so a column covering
    // several indices has clearly different extremes and a grey part to check.
    std::vector<uint8_t> values(6000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint8_t>((i * 37) % 200 + 20);
    auto d = Open(File("wave.con", TextProfile(kMono, values)));
    // A zoomed range in the lower half and one in the upper half.
    for (int clickX : {60, 600}) {
        // The same dialog serves both clicks, so the zoom of the first has to be undone before the
        // second.
        d->OnZoomAll();
        d->OnLeftButtonDown(clickX, 100);
        const LightProfileView& v = d->View();
        const size_t n = values.size();
        // Values per column: one click gives a zoom factor of 2, so 6000 / 600 / 2 = 5.
        const double u = static_cast<double>(n) / 600 / v.zoomFactor;
        const double g = std::max(0.0, v.low / 100 * n);
        const QImage& plot = d->PlotPicture();
        for (int x = 1; x < 599; x += 7) {
            long long a, b;
            // In the lower half the columns are counted from the left end of the range: with g = 0
            // and u = 5, column 1 covers indices 5 to 10, both included.
            if (g < n / 2.0) {
                a = static_cast<long long>(g + x * u);
                b = static_cast<long long>(g + x * u + u);
            } else {
                // In the upper half they are counted back from the right end. With the range
                // reaching the last value, e is 6000 - 599 * 5 = 3005 for column 1, which covers
                // indices 3000 to 3005.
                const double e = std::min(v.high / 100 * n, n - 1.0) + 1 - (600 - x) * u;
                a = static_cast<long long>(e - u);
                b = static_cast<long long>(e);
            }
            // Both indices are kept inside the vector, because they become iterators below; the +
            // 1 there makes b itself part of the searched range.
            a = std::clamp(a, 0LL, static_cast<long long>(n) - 1);
            b = std::clamp(b, 0LL, static_cast<long long>(n) - 1);
            const uint8_t mx = *std::max_element(values.begin() + a, values.begin() + b + 1);
            const uint8_t mn = *std::min_element(values.begin() + a, values.begin() + b + 1);
            const int top = ProfileHeight(mx, 300), bottom = ProfileHeight(mn, 300);
            const std::set<int> grid = GridRows(300);
            // Black down to the maximum, grey on to the minimum, white below.
            for (int y = 1; y < 299; ++y) {
                if (grid.count(y))
                    continue;
                const QRgb p = plot.pixel(x, y);
                if (y < top)
                    EXPECT_TRUE(IsBlack(p)) << clickX << " " << x << "," << y;
                else if (y < bottom)
                    EXPECT_EQ(qRed(p), 100) << clickX << " " << x << "," << y;
                else
                    EXPECT_EQ(qRed(p), 255) << clickX << " " << x << "," << y;
            }
        }
    }
}

TEST_F(LpfViewer, GenerationFiveGridInvertsItsRows) {
    std::vector<std::string> keys = kMono;
    keys.back() = "Generation=5";
    // An empty profile draws a white plot: the grid rows alone turn black.
    auto d = Open(File("g5.con", TextProfile(keys, {})));
    // Drawn into an image of its own, filled white, so that a black pixel can only come from the
    // grid.
    QImage plot(600, 300, QImage::Format_RGB32);
    plot.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read.
        QPainter dc(&plot);
        d->DrawProfile(dc, 600, 300);
    }
    std::set<int> expected;
    // This grid follows the value scale instead of equal parts of the height: a line at each 20
    // from 20 to 240, two rows thick at 100 and 200.
    for (int v = 20; v <= 240; v += 20) {
        expected.insert(ProfileHeight(v, 300));
        if (v == 100 || v == 200)
            expected.insert(ProfileHeight(v, 300) + 1);
    }
    for (int y = 1; y < 299; ++y)
        EXPECT_EQ(IsBlack(plot.pixel(300, y)), expected.count(y) == 1) << y;
}

// ------------------------------------------------------------ position text

TEST_F(LpfViewer, PositionText) {
    std::vector<std::string> g6 = kMono;
    g6.back() = "Generation=6";
    auto d = Open(File("g6.con", TextProfile(g6, Ramp(600))));
    EXPECT_EQ(d->PositionText(), "left  0.0");

    auto e = Open(File("cam.con", TextProfile({"ColorScanner=FALSE", "Color=Green", "CameraUsed=C", "CameraCount=4",
                                               "Corrected=TRUE", "Generation=4"},
                                              Ramp(600))));
    e->OnChangeView();  // one to one, the centre in the middle
    // d = 850, one camera of four, camera 2: 300 / 600 * 850 / 4 = 106, + 850 * 2 / 4 = 425.
    EXPECT_EQ(e->PositionText(), "5.31");
    e->OnChangeView();  // scaled, the whole range: 850 * 2 / 4 + 850 / 8 = 425 + 106
    EXPECT_EQ(e->PositionText(), "5.31");
}

// ------------------------------------------------------------------ printing

namespace lpfdlgtest {
using viewertest::PdfDialog;
}  // namespace lpfdlgtest

TEST_F(LpfViewer, PrintsOnePageWithThePlotAndItsLines) {
    std::vector<uint8_t> b = BinaryProfile(16, 600);
    // The trailer goes behind the 600 values and carries the scanner name, which the title shows
    // before its colon. The copy of seven bytes includes the terminating zero.
    std::vector<uint8_t> trailer(44, 0);
    std::memcpy(trailer.data(), "Lamp A", 7);
    trailer[17] = 1;
    trailer[20] = 1;
    trailer[21] = 0;
    trailer[22] = 2;
    trailer[23] = 4;
    b.insert(b.end(), trailer.begin(), trailer.end());
    const std::string path = File("print.con", b);
    auto d = Open(path);
    EXPECT_EQ(d->windowTitle(), "Lamp A: Camera C  Color=Green  Uncorrected");

    const std::string pdf = (fs::path(root.path()) / "out.pdf").string();
    PdfDialog dialog(pdf);
    qln::controls::CDrawRecorder texts;
    qln::controls::CPrintJournal journal;
    // Each setter returns what was installed before. All three are put back right after the click
    // and before the first ASSERT, since an early return would otherwise leave pointers to
    // destroyed locals installed.
    auto* oldDialog = qln::controls::SetPrintDialogSeam(&dialog);
    auto* oldTexts = qln::controls::SetDrawRecorder(&texts);
    auto* oldJournal = qln::controls::SetPrintJournal(&journal);
    d->printButton()->click();
    qln::controls::SetPrintDialogSeam(oldDialog);
    qln::controls::SetDrawRecorder(oldTexts);
    qln::controls::SetPrintJournal(oldJournal);

    ASSERT_EQ(journal.documents.size(), 1u);
    EXPECT_EQ(journal.documents[0].name, "Printing Light Profile");
    EXPECT_EQ(journal.documents[0].pages, 1);
    EXPECT_TRUE(journal.documents[0].ended);
    std::vector<std::string> printed;
    std::vector<int> ys;
    // The recorder can hold screen text as well, so only the entries drawn on the printer count.
    for (const auto& t : texts.texts)
        if (t.onPrinter) {
            printed.push_back(t.text);
            ys.push_back(t.y);
        }
    EXPECT_EQ(printed, (std::vector<std::string>{path, "Lamp A", "Camera C", "Green", "Uncorrected"}));
    // Each line below the one before it, all above the plot.
    for (size_t i = 1; i < ys.size(); ++i)
        EXPECT_GT(ys[i], ys[i - 1]);
    // An ASSERT, because file_size throws when the file does not exist.
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_GT(fs::file_size(pdf), 1000u);
    // The printed lines are text of the PDF an outside reader finds.
    const std::string text = viewertest::PdfText(pdf);
    ASSERT_FALSE(text.empty()) << "pdftotext could not read " << pdf;
    for (const std::string& line : printed)
        EXPECT_NE(text.find(viewertest::Squeezed(line)), std::string::npos) << line << " in\n" << text;
    EXPECT_TRUE(Boxes().empty());
}

// The plot picture (set pixel by pixel) and the printed picture (drawn with
// the painter) are one picture.
TEST_F(LpfViewer, PlotPictureAndPrintedPictureAgree) {
    std::vector<uint8_t> values(3000);
    // 13 shares no factor with 256, so each run of 256 values contains every byte value once and
    // the pictures are compared over all heights.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint8_t>((i * 13) % 256);
    for (const char* generation : {"Generation=5", "Generation=4"}) {
        std::vector<std::string> keys = kMono;
        keys.back() = generation;
        auto d = Open(File("agree.con", TextProfile(keys, values)));
        // The steps build on one another: the whole range scaled, then zoomed by a click, then
        // switched to one to one from the zoomed state.
        for (int step = 0; step < 3; ++step) {
            if (step == 1)
                d->OnLeftButtonDown(500, 100);
            if (step == 2)
                d->OnChangeView();
            // Neither image is filled, and a new QImage has undefined content, so the two can only
            // agree reliably if DrawProfile writes each pixel. The formats differ so that both
            // ways of drawing are used.
            QImage direct(600, 300, QImage::Format_RGB32), painted(600, 300, QImage::Format_RGB888);
            {
                QPainter a(&direct), b(&painted);
                d->DrawProfile(a, 600, 300);
                d->DrawProfile(b, 600, 300);
            }
            EXPECT_EQ(direct, painted.convertToFormat(QImage::Format_RGB32)) << generation << " " << step;
        }
    }
}

TEST_F(LpfViewer, LooksAsReviewed) {
    std::vector<uint8_t> values(1500);
    // A triangle wave with a period of 300: it rises from 60 to 209 at index 149, peaks at 210 at
    // index 150 and falls to 61 at index 299.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<uint8_t>(60 + (i % 300 < 150 ? i % 150 : 150 - i % 150));
    std::vector<std::string> keys = kMono;
    keys.back() = "Generation=5";
    CView_LPF_Dialog d(&registry);
    d.SetBrandIndexSource([] { return 0; });
    d.SetFileName(File("look.con", TextProfile(keys, values)));
    ASSERT_TRUE(d.OnInitDialog());
    d.setMinimumSize(640, 380);
    qln::controls::CDrawRecorder texts;
    // Recording has to be on while the dialog is painted for the picture comparison; the recorded
    // texts then tell where the position text was placed.
    auto* old = qln::controls::SetDrawRecorder(&texts);
    viewertest::ExpectLooksLike(d, "view_light_profile");
    qln::controls::SetDrawRecorder(old);
    const qln::controls::CDrawnText* position = texts.Find(d.PositionText());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->x, d.client()->width() / 2 + 2);
    EXPECT_EQ(position->y, 23);
    EXPECT_EQ(d.PositionText(), "4.25");
}

namespace lpfdlgtest {
// Answers the open dialog with one file and records what it was given.
using viewertest::PickFile;
}  // namespace lpfdlgtest

// A raw dump is unpacked beside itself and the user picks one of its files.
TEST_F(LpfViewer, RawDumpIsUnpackedAndAMemberPicked) {
    const std::vector<uint8_t> member = TextProfile(kMono, Ramp(600));
    CConHeader h;
    // The section starts with 0 and gets the header length only after the member's line is in,
    // because that line makes the header longer. The member's bytes follow directly behind the
    // header, as many as its line says.
    h.AddRawtapSection(0);
    h.AddLine("member_LPF.con=" + std::to_string(member.size()));
    h.SetRawtapSection(static_cast<int>(h.GetHeaderLength()));
    std::vector<uint8_t> dump(h.Header().begin(), h.Header().end());
    dump.insert(dump.end(), member.begin(), member.end());
    const std::string path = File("dump.con", dump);
    PickFile pick;
    // The file does not exist at this point; Open creates it by unpacking the dump into the same
    // folder, and the pick then names it.
    pick.chosen = (fs::path(root.path()) / "member_LPF.con").string();
    SetFileDialogSeamForTesting(&pick);
    bool shown = false;
    auto d = Open(path, &shown);
    // Removed before the first ASSERT, because the seam points to a local object.
    SetFileDialogSeamForTesting(nullptr);
    EXPECT_TRUE(shown);
    ASSERT_EQ(pick.requests.size(), 1u);
    EXPECT_EQ(pick.requests[0].descriptionFilter,
              "Light Profile file (*.con);;*_LPF.CON) (*_lpf.con);;All Files (*)");
    EXPECT_EQ(pick.requests[0].fileName, "*.con");
    EXPECT_EQ(pick.requests[0].defaultSuffix, "con");
    EXPECT_TRUE(pick.requests[0].fileMustExist);
    EXPECT_EQ(d->FilePath(), pick.chosen);
    // 600 is the value count of the member, so the viewer shows the unpacked file and not the
    // dump.
    EXPECT_EQ(d->File().ValueCount(), 600u);

    // Cancelling the pick ends the viewer.
    pick.chosen.clear();
    SetFileDialogSeamForTesting(&pick);
    auto e = Open(path, &shown);
    SetFileDialogSeamForTesting(nullptr);
    EXPECT_FALSE(shown);
}

// Key I shows the header of the file shown.
TEST_F(LpfViewer, KeyIShowsTheHeader) {
    plat::testing::NotifyRecorder notes;
    auto d = Open(File("p.con", TextProfile(kMono, Ramp(600))));
    // The command is sent directly, so this covers what the key leads to and not the key press
    // itself.
    d->OnCommand(kCommandHeaderInfo);
    const auto shown = notes.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("[Light Profile]"), std::string::npos);
    EXPECT_NE(shown[0].text.find("CameraCount=4"), std::string::npos);
}

// The window's own events reach the arithmetic: clicks on the client area,
// the scroll bar's steps, the view button.
TEST_F(LpfViewer, MouseAndScrollBarOfTheWindow) {
    auto d = Open(File("ev.con", TextProfile(kMono, Ramp(6000))));
    // Open only reports a size to the dialog; here the client widget itself is resized too, so
    // that the clicks fall inside it.
    d->client()->resize(640, 340);
    d->OnSize(640, 340);
    // The plot starts 20 pixels in, so x = 320 is its middle and the range becomes 25 to 75
    // percent. The scroll bar counts hundredths of a percent: page 5000, value 2500.
    QTest::mouseClick(d->client(), Qt::LeftButton, {}, QPoint(320, 100));
    EXPECT_EQ(d->View().zoomFactor, 2);
    EXPECT_DOUBLE_EQ(d->View().high - d->View().low, 50.0);
    EXPECT_EQ(d->scrollBar()->pageStep(), 5000);
    EXPECT_EQ(d->scrollBar()->value(), 2500);
    // One step moves the lower end from 25 to 30 percent, which is 500 units of the bar.
    d->scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_DOUBLE_EQ(d->View().low, 30.0);
    EXPECT_EQ(d->scrollBar()->value(), 3000);
    // A right double click halves twice (its press and its double click).
    d->OnZoomAll();
    QTest::mouseClick(d->client(), Qt::LeftButton, {}, QPoint(320, 100));
    QTest::mouseClick(d->client(), Qt::LeftButton, {}, QPoint(320, 100));
    ASSERT_EQ(d->View().zoomFactor, 4);
    // A double click as the window system gives it: press, release, double click, release.
    auto doubleClick = [&](Qt::MouseButton button) {
        const QPoint at(320, 100);
        QTest::mouseClick(d->client(), button, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(at), d->client()->mapToGlobal(QPointF(at)), button,
                        button, Qt::NoModifier);
        QApplication::sendEvent(d->client(), &dbl);
        QTest::mouseRelease(d->client(), button, {}, at);
    };
    // The press takes the factor from 4 to 2 and the double click event from 2 to 1.
    doubleClick(Qt::RightButton);
    EXPECT_EQ(d->View().zoomFactor, 1);
    // A left double click adds nothing to its press.
    doubleClick(Qt::LeftButton);
    EXPECT_EQ(d->View().zoomFactor, 2);

    d->changeViewButton()->click();
    EXPECT_EQ(d->View().mode, LightProfileView::Mode::OneToOne);
    EXPECT_EQ(d->changeViewButton()->text(), "&Change to Scaled View");
    EXPECT_TRUE(d->zoomAllButton()->isHidden());
    // In the one-to-one view the bar counts values: the left edge is the centre of 3000 less half
    // the plot width.
    EXPECT_EQ(d->scrollBar()->value(), 3000 - 300);
    // A page is one plot width: the centre goes from 3000 to 3600 and the left edge from 2700 to
    // 3300.
    d->scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(d->View().centre, 3600);
    EXPECT_EQ(d->scrollBar()->value(), 3300);
    QTest::mouseClick(d->client(), Qt::LeftButton, {}, QPoint(320, 100));
    EXPECT_EQ(d->View().zoomFactor, 2);  // a left click in the one-to-one view changes nothing
}

TEST_F(LpfViewer, PrintingThatCannotStartIsTold) {
    auto d = Open(File("p.con", TextProfile(kMono, Ramp(600))));
    // The folder is never created, so the PDF cannot be opened for writing and printing fails at
    // its start.
    PdfDialog dialog((fs::path(root.path()) / "no such folder" / "out.pdf").string());
    auto* old = qln::controls::SetPrintDialogSeam(&dialog);
    d->printButton()->click();
    qln::controls::SetPrintDialogSeam(old);
    // The profile has all its keys and raises no box while loading, so the single box is the one
    // from printing.
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].caption, "Printer Section");
    EXPECT_EQ(prompt.Asked()[0].text, "Unable to print the document");
    EXPECT_EQ(prompt.Asked()[0].icon, qln::op::Icon::Warning);
}
