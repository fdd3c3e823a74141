// The manual stitching dialog against the network scanner emulator's
// stitching station: the scan of a stitch area, the line rows and the
// stitch column against the station's truth, a new stitch value, the
// alignment loop, the opening's errors and a save and reopen of every area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QAbstractSlider>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "EmulatorStationTest.h"
#include "emulator/stitching_sheet.h"
#include "environment/PathHelpers.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "stitch/StitchDialogs.h"
#include "stitch/StitchFile.h"
#include "stitch/StitchStrings.h"
#include "stitch/StitchTestDialog.h"

namespace stitch_dialog_station {
namespace {

// Runs the manual stitching dialog against an emulated scanner and checks what it sends, measures
// and draws with the emulator's command log, state and optical model. Open starts a station, Run
// shows the dialog and pumps events until its opening has ended, and the tests then read its
// getters or press its buttons. The opening already scans, so settings, faults and timers that
// answer modal dialogs must be in place before Run. The pace, the prompt, the file dialogs and the
// program folder are global hooks, replaced for a test and put back in TearDown.
QApplication& App() {
    // Static because QApplication refers to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "stitch_dialogs_emulator_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // One application for the whole program, whichever file makes it first.
    static QApplication* app = qApp ? static_cast<QApplication*>(qApp) : new QApplication(argc, argv);
    return *app;
}

// The dialog's sleeps pass on the manual clock at once.
void ClockPace(int milliseconds) { plat::SleepMs(static_cast<uint32_t>(milliseconds)); }

// The window's top: the sheet's line a third of the way down a 300-dpi window.
constexpr int kOffsetRow = 5640;
// Window positions and lengths are in 1/1200 inch, so one picture row or column at this resolution
// is 4 of those units.
constexpr int kDpi = 300;

// Stands in for the file dialogs: it notes the request, then gives the prepared path. An empty
// answer means that the person cancelled, and chosen is left as it was.
class ScriptedFileDialogs : public IFileDialogSeam {
public:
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

// Joins the emulated station to the dialog's global hooks. Tests set the station up with Open, and
// read the truth from the emulator rather than from the dialog.
class StitchDialogStation : public qlntest::OpticsStationTest {
protected:
    void SetUp() override {
        App();
        stitch::SetPaceForTesting(ClockPace);
        // The earlier prompt is kept so that TearDown can put it back; m_prompt goes away with the
        // fixture.
        m_previousPrompt = qln::op::SetOperatorPrompt(&m_prompt);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The test's name and the process number keep runs side by side out of each other's
        // folder. The closing slash is needed because file names are appended directly.
        m_folder = (std::filesystem::temp_directory_path() /
                    (std::string("stitch_dialog_") + info->name() + "_" + std::to_string(::getpid())))
                       .string() +
                   "/";
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        SetProgramFolderForTesting(m_folder);
    }
    void TearDown() override {
        // A test sets this hook to an object of its own, which is gone once the test body has
        // ended, so the pointer is cleared first.
        SetFileDialogSeamForTesting(nullptr);
        SetProgramFolderForTesting("");
        qln::op::SetOperatorPrompt(m_previousPrompt);
        stitch::SetPaceForTesting(nullptr);
        OpticsStationTest::TearDown();
        std::filesystem::remove_all(m_folder);
    }
    // The stitching station: four cameras, join AB 3 pixels lower on its
    // left, firmware number 53, and what `adjust` changes.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust = {}) {
        // The settings here come first and adjust runs last, so it can replace them. For inquiry
        // bytes it adds a later entry at the same place, which wins: a second "052" makes the
        // dialog see firmware 52 instead of 53.
        OpenOpticsStation("stitchhost", "ST4", "stitch.log", "cis-modes", [&](qlnemu::ScannerSettings& s) {
            s.optics.sheet = qlnemu::optics::SheetKind::Stitching;
            s.optics.stitchRanges[0] = {-12, 14};
            s.optics.stitchErrors = {2, 0, 0};
            s.optics.verticalOffsets = {3, 0, 0};
            s.optics.joinDpi = kDpi;
            s.inquiryBytes.push_back({0xC0, 29, {'0', '5', '3'}});
            if (adjust)
                adjust(s);
        }, false);
    }
    // Runs the dialog's opening for an area; false when it closed.
    bool Run(stitch::CStitch_Test_Dialog& d, int area, int offsetRow = kOffsetRow) {
        // Handle, scanner, area and row are given before show, because the opening that uses them
        // runs as soon as events are pumped.
        d.SetHandle(m_s.GetHandle());
        d.SetScanner(&m_s);
        d.SetStitchAreaNumber(area);
        d.SetImageOffsetRow(offsetRow);
        d.show();
        // The number of rounds is limited so that an opening which does not end cannot hang the
        // whole test program.
        for (int i = 0; i < 100000 && !d.Opened(); ++i)
            QApplication::processEvents();
        return d.isVisible();
    }
    // Picks the log entries of one opcode that are commands, leaving out the log's other kinds of
    // entry.
    std::vector<qlnemu::CommandLogEntry> Commands(uint8_t opcode) const {
        std::vector<qlnemu::CommandLogEntry> out;
        for (const auto& e : m_emulator->CommandLog())
            if (e.opcode() == opcode && e.kind == qlnemu::LogKind::Command)
                out.push_back(e);
        return out;
    }
    // The station's camera pixel counts of the dialog's last window: the
    // window scanned again as the dialog set it.
    std::vector<int> Counts() {
        // This is a real further scan: it adds a pass to the station's list and an OBJECT POSITION
        // to its log. Tests that count either must allow for it or not call this.
        std::vector<uint8_t> list = m_emulator->GetStationState(0).windowList;
        const int h = m_s.GetHandle();
        EXPECT_EQ(ScanFwd_SetWindow(h, list.data(), static_cast<int>(list.size())), 0);
        uint8_t window = 0;
        EXPECT_EQ(ScanFwd_Scan(h, &window, 1), 0);
        uint8_t data[8] = {};
        int received = 0;
        EXPECT_EQ(ScanFwd_Read(h, data, 8, 255, 2, &received), 0);
        ScanFwd_ObjectPosition(h, 1, 0);
        std::vector<int> out;
        // Two bytes per camera, high byte first: 01 2C is 300 pixels.
        for (int i = 0; i < 4; ++i)
            out.push_back(data[2 * i] << 8 | data[2 * i + 1]);
        return out;
    }
    // The truth's line row in the window for a camera: the first window row
    // whose sheet row is at or past the line's top.
    int TruthRow(int camera, int windowY) const {
        // The window's top in inches: 5640 / 1200 = 4.7. A camera with a larger offset finds the
        // line earlier: 3 / 300 inch more gives a row 3 smaller.
        const double top = windowY / 1200.0;
        return static_cast<int>(std::ceil((qlnemu::optics::kStitchLineTopInch - top - m_model->YOffset(camera)) * kDpi));
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& p : m_prompt.Asked())
            out.push_back(p.text);
        return out;
    }
    qln::op::ScriptedPrompt m_prompt;
    qln::op::OperatorPrompt* m_previousPrompt = nullptr;
    std::string m_folder;
};

// Clicks button `id` of the next modal dialog once it is shown (looked for
// every 10 ms while the event loops run).
void ClickInModal(const char* id, const std::function<void(QWidget*)>& before = {}) {
    // Call this before the step that opens the modal dialog, since that step does not return until
    // the dialog is closed. The timer fires inside the dialog's own event loop.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, id, before] {
        QWidget* modal = QApplication::activeModalWidget();
        // With no modal dialog, or one without this button, the timer simply tries again at the
        // next tick.
        auto* b = modal ? modal->findChild<QPushButton*>(id) : nullptr;
        if (!b)
            return;
        // Stopped before the click, because the click may run events and let the timer fire a
        // second time. deleteLater is used as this code still runs inside the timer's own signal.
        timer->stop();
        timer->deleteLater();
        if (before)
            before(modal);
        b->click();
    });
    timer->start();
}

// The view's part of the dialog (no text in it) against a reference picture
// in reference/; QLN_WRITE_STITCH_REFERENCES=1 writes it anew. A few pixels
// may differ by a little (scaling's rounding).
void ExpectViewLooksLike(stitch::CStitch_Test_Dialog& d, const std::string& name) {
    // Lets waiting layout and paint events finish, so that the grab shows the dialog's present
    // state.
    QApplication::processEvents();
    const QImage shot = d.grab(d.ViewRect()).toImage().convertToFormat(QImage::Format_RGB32);
    const std::string path = std::string(STITCH_REFERENCE_DIR) + "/" + name + ".png";
    // When writing, nothing is compared, so such a run says nothing about the look.
    if (std::getenv("QLN_WRITE_STITCH_REFERENCES")) {
        ASSERT_TRUE(shot.save(QString::fromStdString(path)));
        return;
    }
    const QImage reference = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path;
    // The loops index both images by the same x and y, so unequal sizes must end the check here.
    ASSERT_EQ(shot.size(), reference.size()) << name;
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = reference.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > 24 || std::abs(qGreen(a) - qGreen(b)) > 24 ||
                std::abs(qBlue(a) - qBlue(b)) > 24)
                ++differing;
        }
    // A pixel counts when a channel is off by more than 24, and one pixel in 500 may count: a view
    // of 600 x 400 allows 480.
    EXPECT_LE(differing, shot.width() * shot.height() / 500) << name;
}

// Reads four bytes, high byte first. The caller makes sure that at + 3 lies inside the list.
uint32_t Be32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

TEST_F(StitchDialogStation, TheScanOfABSetsTheWindowAndFindsTheLineRowsOfTheTruth) {
    Open();
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 0)) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(m_prompt.Asked().empty()) << ::testing::PrintToString(Texts());
    const qlnemu::StationState st = m_emulator->GetStationState(0);
    const std::vector<uint8_t>& list = st.windowList;
    // Ends the test on a wrong length, since the checks below index the list directly.
    ASSERT_EQ(list.size(), 94u);
    // The length in the header leaves out the header's own 8 bytes, so 94 gives 86.
    EXPECT_EQ(list[7], 94 - 8);
    EXPECT_EQ(list[10] << 8 | list[11], kDpi);
    EXPECT_EQ(list[12] << 8 | list[13], kDpi);
    EXPECT_EQ(static_cast<int>(Be32(list, 14)), d.WindowX());
    EXPECT_EQ(static_cast<int>(Be32(list, 18)), kOffsetRow);
    EXPECT_EQ(static_cast<int>(Be32(list, 22)), d.WindowWidth());
    EXPECT_EQ(static_cast<int>(Be32(list, 26)), d.WindowLength());
    EXPECT_EQ(list[33], 2);
    EXPECT_EQ(list[34], 8);
    EXPECT_EQ(list[55], 0x64);
    EXPECT_EQ(list[57], 0x08);
    // The window: 427 / 300 x 2000 long, 427 / 300 x 1800 and a quarter wide,
    // centred on the join AB at a quarter of the scanner's width.
    const int w = static_cast<int>(427.0 / kDpi * 1800);
    EXPECT_EQ(d.WindowLength(), static_cast<int>(427.0 / kDpi * 2000));
    EXPECT_EQ(d.WindowWidth(), w + w / 4);
    int ab = 0, bc = 0, cd = 0;
    m_s.GetStitchPositions(ab, bc, cd);
    // The window is centred by taking half its width from the join's position, all in 1/1200 inch.
    EXPECT_EQ(d.WindowX(), ab - d.WindowWidth() / 2);
    EXPECT_EQ(st.stitchScanModeEntries, 1u);
    EXPECT_EQ(st.stitchScanModeParameter, 0);

    // The rows: camera A's and B's truth, B 3 rows higher.
    EXPECT_NEAR(d.LeftLineRow(), TruthRow(0, kOffsetRow), 1);
    EXPECT_NEAR(d.RightLineRow(), TruthRow(1, kOffsetRow), 1);
    // Each row may be one off the truth, but the difference must be exact: an error common to both
    // cameras cancels out in it.
    EXPECT_EQ(d.LeftLineRow() - d.RightLineRow(), 3);
    // The stitch column of the station's counts.
    const std::vector<int> counts = Counts();
    // The window on AB is seen by cameras A and B alone, so a picture row is their two counts
    // together.
    EXPECT_EQ(d.PictureWidth(), counts[0] + counts[1]);
    EXPECT_EQ(d.StitchColumnNow(), stitch::StitchColumn(counts[0], counts[1], d.PictureWidth()));
    EXPECT_GT(counts[0], 0);
    EXPECT_GT(counts[1], 0);
    EXPECT_EQ(d.PictureHeight(), static_cast<int>(std::lround(d.WindowLength() / 1200.0 * kDpi)));
    EXPECT_EQ(d.Bitmap().format(), QImage::Format_Grayscale8);
    EXPECT_EQ(d.Bitmap().size(), QSize(d.PictureWidth(), d.PictureHeight()));
    EXPECT_TRUE(d.PaperLoaded());
    d.reject();
}

// The scan pumps the events: the person's presses meanwhile (exit, new
// value, rescan, alignment) reach disabled buttons. A rescan started inside
// the scan once ended the scanner's scan under it, and the first scan's next
// READ was refused ("Incorrect scanner status ...").
TEST_F(StitchDialogStation, PressesDuringTheScanStartNoSecondScanAndShowNoBox) {
    Open();
    stitch::CStitch_Test_Dialog d;
    int presses = 0;
    int enabled = 0;
    // The timer lives in the test's own thread, so it can fire during the scan just because the
    // scan pumps events.
    QTimer presser;
    presser.setInterval(5);
    QObject::connect(&presser, &QTimer::timeout, [&] {
        // Presses are limited to the time the wait dialog is visible and the opening has not
        // ended, which is when the scan runs.
        auto* wait = d.findChild<stitch::CStitch_Wait_Dialog*>();
        if (d.Opened() || !wait || !wait->isVisible())
            return;
        for (const char* id : {"1", "1001", "1003", "1005"}) {
            auto* b = d.findChild<QPushButton*>(id);
            ASSERT_NE(b, nullptr) << id;
            // The state is noted before the click. Qt ignores click() on a disabled button, so the
            // click alone would not show whether it was enabled.
            enabled += b->isEnabled() ? 1 : 0;
            b->click();
            ++presses;
        }
    });
    presser.start();
    // The log is emptied so that the SCAN counted below belongs to this opening.
    m_emulator->ClearCommandLog();
    ASSERT_TRUE(Run(d, 0)) << ::testing::PrintToString(Texts());
    presser.stop();
    // Without this the test would also pass if the timer had not pressed anything.
    EXPECT_GT(presses, 0);
    EXPECT_EQ(enabled, 0);
    EXPECT_TRUE(m_prompt.Asked().empty()) << ::testing::PrintToString(Texts());
    EXPECT_EQ(Commands(0x1B).size(), 1u) << "one SCAN";
    // The buttons are back once the scan has ended.
    for (const char* id : {"1", "1001", "1003", "1005"})
        EXPECT_TRUE(d.findChild<QPushButton*>(id)->isEnabled()) << id;
    d.reject();
}

TEST_F(StitchDialogStation, Areas3And4LieACameraWidthPerAreaPastCDWithinTheWidth) {
    Open();
    int ab = 0, bc = 0, cd = 0;
    m_s.GetStitchPositions(ab, bc, cd);
    const int width = static_cast<int>(m_s.InquiryPages().GetUInt32(PageC1, 28, 0));
    for (const int area : {3, 4}) {
        stitch::CStitch_Test_Dialog d;
        ASSERT_TRUE(Run(d, area)) << area;
        // Area 3 lies one quarter of the scanner's width past CD, area 4 two quarters. Where the
        // window would reach over the right edge, the minimum moves it back to end exactly there.
        EXPECT_EQ(d.WindowX(), std::min(cd + (area - 2) * width / 4 - d.WindowWidth() / 2, width - d.WindowWidth()))
            << area;
        EXPECT_EQ(d.StitchColumnNow(), 0) << "no cameras to find it between";
        d.reject();
    }
}

// One scanner model and how far its window's top moves up, in 1/1200 inch: 240 is 0.2 inch and 600
// is half an inch.
struct WindowYCase {
    const char* name;
    int cameras;
    bool colour;
    int generation;
    int reduction;
};

TEST_F(StitchDialogStation, WindowYIsReducedOnThreeCameraMonochromeAndGenerationSixScanners) {
    // The two reductions add up: 240 + 600 = 840. Three colour cameras get none, which shows that
    // the first one needs both three cameras and monochrome.
    const WindowYCase cases[] = {
        {"four colour cameras", 4, true, 7, 0},
        {"three colour cameras", 3, true, 7, 0},
        {"three monochrome cameras", 3, false, 7, 240},
        {"generation 6", 4, true, 6, 600},
        {"three monochrome cameras of generation 6", 3, false, 6, 840},
    };
    for (const WindowYCase& k : cases) {
        // Each case needs its own station, as the scanner's model is fixed when it starts. The
        // camera count goes into both the optics and the inquiry data so that the two agree.
        Open([&](qlnemu::ScannerSettings& s) {
            s.optics.cameras = k.cameras;
            s.cameraCount = static_cast<uint32_t>(k.cameras);
            s.generation = static_cast<uint32_t>(k.generation);
            s.inquiryBytes.push_back({0xC1, 8, {static_cast<uint8_t>(k.colour ? 1 : 0)}});
        });
        stitch::CStitch_Test_Dialog d;
        ASSERT_TRUE(Run(d, 0)) << k.name << ::testing::PrintToString(Texts());
        const std::vector<uint8_t> list = m_emulator->GetStationState(0).windowList;
        ASSERT_GE(list.size(), 30u);
        EXPECT_EQ(static_cast<int>(Be32(list, 18)), kOffsetRow - k.reduction) << k.name;
        // The dialog is closed while its scanner is still there; only then is the station stopped
        // for the next case.
        d.reject();
        StopStation();
    }
}

TEST_F(StitchDialogStation, AListLengthBelow58RefusesTheScanAndOneOf64IsUsedAsGiven) {
    Open([](qlnemu::ScannerSettings& s) { s.windowLength = 40; });
    {
        // The inner block destroys the dialog before the station it is connected to is stopped.
        stitch::CStitch_Test_Dialog d;
        EXPECT_FALSE(Run(d, 0));
        EXPECT_TRUE(m_emulator->GetStationState(0).windowList.empty()) << "no SET WINDOW sent";
        EXPECT_EQ(Texts(), std::vector<std::string>{"Set window"});
        EXPECT_TRUE(Commands(0x1B).empty()) << "no scan";
    }
    StopStation();
    // 64 is shorter than the usual 94 but still holds byte 57, the last one checked here. The
    // header's length is then 64 - 8 = 56.
    Open([](qlnemu::ScannerSettings& s) { s.windowLength = 64; });
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 0));
    const std::vector<uint8_t> list = m_emulator->GetStationState(0).windowList;
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[7], 56);
    EXPECT_EQ(list[57], 0x08);
    EXPECT_GT(d.LeftLineRow(), 0);
    d.reject();
}

TEST_F(StitchDialogStation, WithFirmware52TheWidthComesFromTheWindow) {
    Open([](qlnemu::ScannerSettings& s) { s.inquiryBytes.push_back({0xC0, 29, {'0', '5', '2'}}); });
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 1));
    EXPECT_EQ(d.FirmwareNumber(), 52);
    // A quarter of the window's size in 1/1200 inch, cut to whole pixels. That cut can make the
    // width one too large for the data.
    const int width = kDpi * d.WindowWidth() / 1200;
    const int height = kDpi * d.WindowLength() / 1200;
    // The bytes received decide. If what is left beyond width x height is not a whole number of
    // rows, the rows are one pixel shorter.
    const int expected = (d.FilledLength() - int64_t{width} * height) % width != 0 ? width - 1 : width;
    EXPECT_EQ(d.PictureWidth(), expected);
    // Two counts reads (the line width and the stitch column), not the third
    // a firmware from 53 on gets for the picture's width.
    int counts = 0;
    // These are the READs with the same type and qualifier that Counts sends, so Counts must not
    // be called in this test.
    for (const auto& e : Commands(0x28))
        counts += e.cdb[2] == 255 && e.cdb[5] == 2;
    EXPECT_EQ(counts, 2);
    d.reject();
}

TEST_F(StitchDialogStation, ANewStitchValueOnABWritesTheValuesAndTheNextScanShowsTheJoinMoved) {
    Open();
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 0));
    const std::vector<int> before = Counts();
    // Set up before OnNewStitchValue, which waits in the value dialog. The number is entered just
    // before that dialog's button is clicked.
    ClickInModal("1", [](QWidget* modal) {
        if (auto* edit = modal->findChild<QSpinBox*>("1002"))
            edit->setValue(4);
    });
    d.OnNewStitchValue();
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    // The first record is taken below, so there must be exactly one.
    ASSERT_EQ(records.size(), 1u);
    const std::vector<uint8_t>& record = records.begin()->second;
    ASSERT_GE(record.size(), 18u);
    EXPECT_EQ(record[0], 4);
    EXPECT_EQ(record[1], 0);
    EXPECT_EQ(record[2], 0);
    EXPECT_EQ(record[15], 12);
    EXPECT_EQ(record[16], 8);
    EXPECT_EQ(record[17], 8);
    // The value 4 takes 2 columns off camera A's end (and 2 off B's start:
    // B's further columns fill the window).
    EXPECT_EQ(m_emulator->GetStationState(0).stitchPasses.size(), 3u) << "the first scan, the counts', the new";
    const std::vector<int> after = Counts();
    EXPECT_EQ(before[0] - after[0], 2);
    // What A loses B gains, so the picture keeps its width and only the stitch column moves.
    EXPECT_EQ(before[0] + before[1], after[0] + after[1]);
    EXPECT_EQ(d.StitchColumnNow(), stitch::StitchColumn(after[0], after[1], d.PictureWidth()));
    d.reject();
}

TEST_F(StitchDialogStation, InExtendedThicknessModeNoPaperMovesAndOnlyTheFirstThreeBytesAreWritten) {
    Open([](qlnemu::ScannerSettings& s) { s.status.extendedThickness = true; });
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 0));
    ClickInModal("1", [](QWidget* modal) {
        if (auto* edit = modal->findChild<QSpinBox*>("1002"))
            edit->setValue(4);
    });
    d.OnNewStitchValue();
    // Holds for the whole log, the opening included. Counts would send this command itself, so the
    // test does not use it.
    EXPECT_TRUE(Commands(0x31).empty()) << "no OBJECT POSITION";
    const auto records = m_emulator->GetStationState(0).stitchRecords;
    ASSERT_EQ(records.size(), 1u);
    const std::vector<uint8_t>& record = records.begin()->second;
    EXPECT_EQ(record[0], 4);
    // These bytes stay 0 here, while the same change in the normal mode writes 12 and 8 to them.
    EXPECT_EQ(record[15], 0);
    EXPECT_EQ(record[16], 0);
    d.reject();
}

TEST_F(StitchDialogStation, TheAlignmentLoopRefusesAWornSheet) {
    Open([](qlnemu::ScannerSettings& s) { s.optics.sheet = qlnemu::optics::SheetKind::StitchingWorn; });
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 0));
    // A row of -1 means that no line was found. The dialog still opens with such a sheet; it is
    // the alignment loop that needs the lines.
    EXPECT_EQ(d.LeftLineRow(), -1);
    EXPECT_EQ(d.RightLineRow(), -1);
    d.findChild<QPushButton*>("1005")->click();
    EXPECT_FALSE(d.AlignmentRunning());
    EXPECT_EQ(Texts(), std::vector<std::string>{stitch::strings::Text(stitch::strings::kSheetWorn)});
    d.reject();
}

TEST_F(StitchDialogStation, TheAlignmentLoopRunsUntilStoppedTracesAndMovesTheBandByTheTruth) {
    Open();
    // Written before the dialog is made. With this setting the loop shows its rows in the window's
    // title, which the captions below rely on.
    std::ofstream(m_folder + "Kaldor6_FixPath.txt", std::ios::binary) << "Use Fixed Path=ON\r\n";
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 0));
    // The first scan's rows are kept as the base: the loop draws its band relative to them, not to
    // the newest scan.
    const int firstLeft = d.LeftLineRow();
    const int firstRight = d.RightLineRow();
    auto* exit = d.findChild<QPushButton*>("1");
    auto* alignment = d.findChild<QPushButton*>("1005");
    // The pass counter goes on from one dialog to the next in the same program, so the test
    // compares differences from this start.
    const int passesBefore = stitch::AlignmentPasses();
    std::vector<std::string> captions;
    std::vector<int> lefts, rights;
    std::vector<QRgb> bandAtFirstRow;
    // Called from inside the loop, after each pass, while the click that started it has not yet
    // returned. What it changes in the emulator takes effect with the next pass.
    d.onAlignmentPass = [&](int pass) {
        captions.push_back(d.windowTitle().toStdString());
        lefts.push_back(d.LeftLineRow());
        rights.push_back(d.RightLineRow());
        EXPECT_EQ(pass, passesBefore + static_cast<int>(captions.size()));
        EXPECT_TRUE(d.Busy());
        EXPECT_FALSE(exit->isEnabled());
        EXPECT_EQ(alignment->text().toStdString(), "Stop &Alignment");
        if (captions.size() == 1) {
            // From the next line on every camera sees the sheet 2 rows
            // further on, and join AB's left camera 3 more rows lower.
            const auto model = m_emulator->OpticalModel(0);
            // A larger offset means a smaller row. Camera A gets 2 rows more and the others 5, so
            // A's line ends up 3 rows further below B's: 3 + 3 = 6.
            std::vector<double> y;
            for (int c = 0; c < 4; ++c)
                y.push_back(model->YOffset(c) + (2.0 + (c > 0 ? 3.0 : 0.0)) / kDpi);
            ASSERT_TRUE(m_emulator->SetCameraVerticalOffsets(0, y));
            // The band is the line's rows, copied where the first scan had them.
            const QImage& b = d.Bitmap();
            EXPECT_EQ(b.format(), QImage::Format_RGB32);
            // Two rows below the line's first row is still inside the dark line.
            EXPECT_LT(qGray(b.pixel(5, firstLeft + 2)), 128);
            EXPECT_EQ(b.pixel(5, 2), qRgb(255, 255, 255)) << "white outside the band";
        }
        if (captions.size() == 2) {
            // The band moved by s rows: camera A's line where the first scan
            // had it, not where this scan has it.
            const QImage& b = d.Bitmap();
            EXPECT_LT(qGray(b.pixel(5, firstLeft + 2)), 128);
            EXPECT_GT(qGray(b.pixel(5, d.LeftLineRow() + 1)), 128);
            // The triangle above it, at camera A's count.
            bool red = false;
            // The whole picture is searched for pure red, so the test does not depend on the
            // triangle's exact place.
            for (int y = 0; y < b.height(); ++y)
                for (int x = 0; x < b.width(); ++x)
                    red = red || b.pixel(x, y) == qRgb(255, 0, 0);
            EXPECT_TRUE(red);
            exit->click();  // disabled: nothing
            d.reject();     // the Cancel key: only stops the loop
        }
    };
    // Returns only when the loop has ended, so the checks after it see the dialog at rest.
    alignment->click();
    EXPECT_FALSE(d.AlignmentRunning());
    EXPECT_FALSE(d.Busy());
    EXPECT_TRUE(d.isVisible()) << "the Cancel key during the loop only stopped it";
    ASSERT_EQ(captions.size(), 2u);
    EXPECT_EQ(captions[0], "Left " + std::to_string(lefts[0]) + " Right " + std::to_string(rights[0]) + "  (" +
                               std::to_string(passesBefore + 1) + ")");
    EXPECT_NEAR(lefts[0], firstLeft, 1);
    EXPECT_NEAR(rights[0], firstRight, 1);
    // The truth of each pass: the second saw join AB at 6 pixels.
    const auto passes = m_emulator->GetStationState(0).stitchPasses;
    // The opening's scan and the loop's two; entry 1 was made before the offsets changed, entry 2
    // after.
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_NEAR(passes[1].verticalOffsets[0], 3, 1e-9);
    EXPECT_NEAR(passes[2].verticalOffsets[0], 6, 1e-9);
    EXPECT_EQ(lefts[1] - rights[1], 6);
    EXPECT_EQ(lefts[0] - lefts[1], 2) << "camera A 2 rows further on";
    // B moved by the 2 rows common to all cameras and the 3 further ones.
    EXPECT_EQ(rights[0] - rights[1], 5);
    EXPECT_EQ(m_emulator->GetStationState(0).stitchScanModeEntries, 1u) << "the loop sends no 0x19";
    EXPECT_TRUE(exit->isEnabled());
    EXPECT_EQ(alignment->text().toStdString(), "&Alignment");
    // After the loop the picture of the last scan, gray.
    EXPECT_EQ(d.Bitmap().format(), QImage::Format_Grayscale8);
    exit->click();
    EXPECT_FALSE(d.isVisible()) << "the second press closes";
}

TEST_F(StitchDialogStation, ExitDuringTheLoopOnlyStopsItAndASecondPressCloses) {
    Open();
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 0));
    int passes = 0;
    d.onAlignmentPass = [&](int) {
        // The same call does two things: during the loop it asks for a stop, and without a loop,
        // as at the end of this test, it closes the dialog.
        if (++passes == 1)
            d.accept();  // "E&xit" as the default key gives it
    };
    d.findChild<QPushButton*>("1005")->click();
    EXPECT_EQ(passes, 1);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.windowTitle().toStdString(), "Stitching and Vertical Alignment") << "no trace without the fixed path";
    d.accept();
    EXPECT_FALSE(d.isVisible());
}

TEST_F(StitchDialogStation, ATestUnitReadyErrorShowsItsTextAndString702AndCloses) {
    Open();
    qlnemu::Faults f;
    // Opcode 0x00 is TEST UNIT READY, so the error comes before anything has been scanned.
    f.senseOpcode = 0x00;
    f.senseAsc = 0x44;
    f.senseAscq = 0x00;
    // Faults go to a running emulator, so they are set after Open, yet before Run, whose opening
    // is to meet them.
    m_emulator->SetFaults(0, f);
    m_prompt.Push(qln::op::Answer::Ok);
    stitch::CStitch_Test_Dialog d;
    EXPECT_FALSE(Run(d, 0));
    const std::vector<std::string> texts = Texts();
    // The first text is the scanner's error itself, the second the dialog's reason for closing.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Stitching is not possible\nwhen scanner returns error.");
    EXPECT_TRUE(m_emulator->GetStationState(0).windowList.empty());
}

TEST_F(StitchDialogStation, AHandleOfMinus1ShowsTheErrorAndString702AndCloses) {
    Open();
    stitch::CStitch_Test_Dialog d;
    // Run would set the station's real handle, so this test repeats its steps by hand with -1.
    d.SetHandle(-1);
    d.SetScanner(&m_s);
    d.show();
    for (int i = 0; i < 100000 && !d.Opened(); ++i)
        QApplication::processEvents();
    EXPECT_FALSE(d.isVisible());
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "Stitching is not possible\nwhen scanner returns error.");
    EXPECT_TRUE(m_emulator->GetStationState(0).windowList.empty());
    EXPECT_TRUE(Commands(0x31).empty()) << "no paper moved";
}

TEST_F(StitchDialogStation, NoPaperWaitsWithThePaperDialogWhoseCancelClosesTheDialog) {
    Open();
    m_emulator->SetSheetInserted(0, false);
    // Started before Run, because the paper dialog appears during the opening and holds it up
    // until it is answered.
    ClickInModal("1006");
    stitch::CStitch_Test_Dialog d;
    EXPECT_FALSE(Run(d, 0));
    EXPECT_TRUE(m_emulator->GetStationState(0).windowList.empty()) << "no scan without paper";
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(StitchDialogStation, WithoutPaperTheScanWaitsUntilTheSheetIsLaidIn) {
    Open();
    m_emulator->SetSheetInserted(0, false);
    auto* timer = new QTimer;
    timer->setInterval(10);
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        // The cast gives null when no dialog is active or when it is another kind, and such ticks
        // are not counted.
        auto* paper = dynamic_cast<stitch::CWait_For_Paper_Dialog*>(QApplication::activeModalWidget());
        if (!paper)
            return;
        // Two ticks without the sheet, then the operator lays it in.
        if (++ticks == 3)
            m_emulator->SetSheetInserted(0, true);
        // The sheet is laid in before this call, so the third check is the one that finds it and
        // lets the scan go on.
        paper->OnTimer();
        if (ticks >= 3) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
    stitch::CStitch_Test_Dialog d;
    ASSERT_TRUE(Run(d, 0)) << ::testing::PrintToString(Texts());
    // More than 3 would mean that the paper dialog stayed open after the sheet was in.
    EXPECT_EQ(ticks, 3);
    EXPECT_GT(d.LeftLineRow(), 0);
    EXPECT_TRUE(d.PaperLoaded());
    d.reject();
}

TEST_F(StitchDialogStation, TheStitchScanModeRefusedShowsItsTextAndCloses) {
    Open();
    qlnemu::Faults f;
    f.stitchScanModeSense = 0x2400;
    m_emulator->SetFaults(0, f);
    stitch::CStitch_Test_Dialog d;
    EXPECT_FALSE(Run(d, 0));
    const std::vector<std::string> texts = Texts();
    // The scanner's refusal comes first, then a text naming the command that was refused.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "0x19");
    EXPECT_FALSE(m_emulator->GetStationState(0).stitchScanMode);
}

TEST_F(StitchDialogStation, ShortReadsFillThePictureAndAnEarlyEndGivesFewerRows) {
    Open();
    qlnemu::Faults f;
    // A READ may return less than was asked for. The dialog must go on where the last one stopped,
    // or rows would be missing or shifted.
    f.shortImageReadBytes = 1000;
    m_emulator->SetFaults(0, f);
    stitch::CStitch_Test_Dialog full;
    ASSERT_TRUE(Run(full, 0));
    EXPECT_LE(full.FilledLength(), full.Allocated());
    // One byte per gray pixel, with no padding between the rows.
    EXPECT_EQ(full.FilledLength(), int64_t{full.PictureWidth()} * full.PictureHeight());
    const int rows = full.PictureHeight();
    full.reject();
    // A scan that fails part of the way: what came is the picture.
    f = {};
    f.imageReadSense = 0x3B09;
    f.imageReadSenseAfterBytes = 300000;
    m_emulator->SetFaults(0, f);
    stitch::CStitch_Test_Dialog early;
    // A failure partway through does not close the dialog; it keeps the bytes that came.
    ASSERT_TRUE(Run(early, 0));
    EXPECT_LT(early.PictureHeight(), rows);
    EXPECT_EQ(early.FilledLength(), 300000);
    EXPECT_EQ(early.Bitmap().height(), early.PictureHeight());
    early.reject();
}

TEST_F(StitchDialogStation, ScreensOfABAtZoom1AndZoom3AndDuringTheAlignmentLoop) {
    Open();
    stitch::CStitch_Test_Dialog d;
    // Sized before Run, since the view's size follows from the dialog's and must match the
    // reference pictures.
    d.resize(720, 560);
    ASSERT_TRUE(Run(d, 0));
    ASSERT_EQ(d.ViewRect().size(), QSize(d.ViewRect().width(), d.ViewRect().height()));
    d.OnZoomOneToOne();
    // The centre is the stitch column unless that lies less than half a view from an edge. At 1:1
    // one view pixel is one picture pixel, so half a view is the limit.
    EXPECT_EQ(d.CentreX(), std::clamp(d.StitchColumnNow(), d.ViewRect().width() / 2,
                                      d.PictureWidth() - d.ViewRect().width() / 2));
    ExpectViewLooksLike(d, "manual_ab_zoom1");
    // Zoom 3 around the stitch column: clicks at the view's centre.
    d.ZoomIn(d.ViewRect().width() / 2, d.ViewRect().height() / 2);
    d.ZoomIn(d.ViewRect().width() / 2, d.ViewRect().height() / 2);
    ASSERT_EQ(d.ZoomFactor(), 3);
    EXPECT_EQ(d.CentreX(), d.StitchColumnNow());
    ExpectViewLooksLike(d, "manual_ab_zoom3");
    d.OnZoomOneToOne();
    // The top of the picture: the band and the triangle above it.
    d.OnScroll(Qt::Vertical, QAbstractSlider::SliderMove, 0);
    // The picture is taken inside the loop, as the band is gone once it ends. The button then
    // reads "Stop", so the same click ends the loop.
    d.onAlignmentPass = [&](int) {
        ExpectViewLooksLike(d, "manual_alignment");
        d.findChild<QPushButton*>("1005")->click();
    };
    d.findChild<QPushButton*>("1005")->click();
    d.reject();
}

TEST_F(StitchDialogStation, TheViewStaysInsideAndItsScrollBarsShowTheVisiblePart) {
    Open();
    stitch::CStitch_Test_Dialog d;
    d.resize(720, 560);
    ASSERT_TRUE(Run(d, 0));
    const QRect view = d.ViewRect();
    auto* h = d.findChild<QScrollBar*>("hscroll");
    auto* v = d.findChild<QScrollBar*>("vscroll");
    const int width = d.PictureWidth(), height = d.PictureHeight();
    // The bars count in ten-thousandths of the picture. A view of 600 at zoom 2 shows 300 pixels;
    // in a picture 800 wide the page is 3750, and with the centre at 400 the value is 250 x 10000
    // / 800 = 3125.
    const auto expectBars = [&](const char* when) {
        const int visibleX = view.width() / d.ZoomFactor(), visibleY = view.height() / d.ZoomFactor();
        EXPECT_EQ(h->pageStep(), visibleX * 10000 / width) << when;
        EXPECT_EQ(h->value(), (d.CentreX() - visibleX / 2) * 10000 / width) << when;
        EXPECT_EQ(v->pageStep(), visibleY * 10000 / height) << when;
        EXPECT_EQ(v->value(), (d.CentreY() - visibleY / 2) * 10000 / height) << when;
        // Inside the picture, the upper limit winning.
        EXPECT_LE(d.CentreX(), width - visibleX / 2) << when;
        EXPECT_LE(d.CentreY(), height - visibleY / 2) << when;
        // The lower limit is checked only where both can hold. With a picture 400 wide and 600
        // visible, the upper limit is 100 and the lower 300, so the centre stays at 100 or less.
        if (visibleX / 2 <= width - visibleX / 2)
            EXPECT_GE(d.CentreX(), visibleX / 2) << when;
    };
    d.OnZoomOneToOne();
    expectBars("1:1");
    // A click in the corner asks for a centre outside the limits and so tests that it is held
    // inside.
    d.ZoomIn(0, 0);
    EXPECT_EQ(d.ZoomFactor(), 2);
    expectBars("zoomed in at the corner");
    const int x = d.CentreX();
    d.OnScroll(Qt::Horizontal, QAbstractSlider::SliderSingleStepSub);
    // A single step is a tenth of the visible part, which at zoom 2 is half the view. The centre
    // stops at half the visible part, a quarter of the view.
    EXPECT_EQ(d.CentreX(), std::max(x - view.width() / 2 / 10, view.width() / 4));
    d.OnScroll(Qt::Horizontal, QAbstractSlider::SliderPageStepAdd);
    expectBars("a page on");
    d.OnScroll(Qt::Vertical, QAbstractSlider::SliderMove, 0);
    EXPECT_EQ(d.CentreY(), view.height() / 4);
    expectBars("thumb at the top");
    d.ZoomOut();
    // The second step finds the factor already at 1 and must leave it there.
    d.ZoomOut();
    EXPECT_EQ(d.ZoomFactor(), 1) << "not below 1";
    expectBars("zoomed out");
    d.reject();
}

// A stand-in of the area selection: the constructor's handle, wrapper, area
// and offset row; every area of a four-camera station scanned, saved and
// opened again.
TEST_F(StitchDialogStation, EveryAreaIsSavedAsAStitchFileAndOpensWithTheSamePicture) {
    Open();
    ScriptedFileDialogs files;
    // One object serves both saving and opening; TearDown takes the hook away again.
    SetFileDialogSeamForTesting(&files);
    for (int area = 0; area < 3; ++area) {
        // Kept outside the inner block, so that the scan can be compared after its dialog has
        // gone.
        std::vector<uint8_t> scanned;
        int width = 0, height = 0;
        const std::string path = m_folder + "area" + std::to_string(area) + ".con";
        {
            stitch::CStitch_Test_Dialog d;
            ASSERT_TRUE(Run(d, area)) << area << ::testing::PrintToString(Texts());
            EXPECT_GT(d.LeftLineRow(), 0) << area;
            width = d.PictureWidth();
            height = d.PictureHeight();
            scanned = d.Picture().bytes;
            // The buffer may be larger than the picture, so it is cut to width x height before it
            // is compared with the file's bytes.
            scanned.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
            files.answer = path;
            d.findChild<QPushButton*>("1002")->click();
            d.reject();
        }
        ASSERT_TRUE(std::filesystem::exists(path)) << area;
        stitch::CStitch_Test_Dialog viewer;
        // Set before Run: in this mode the opening asks for a file and shows it instead of
        // scanning.
        viewer.SetViewFile(1);
        files.answer = path;
        ASSERT_TRUE(Run(viewer, area)) << area;
        EXPECT_EQ(viewer.PictureWidth(), width);
        EXPECT_EQ(viewer.PictureHeight(), height);
        EXPECT_EQ(viewer.Picture().bytes, scanned) << area;
        // A picture from a file has no scan to repeat or to correct, so the buttons for a new
        // value and a rescan are hidden.
        EXPECT_FALSE(viewer.findChild<QPushButton*>("1001")->isVisible());
        EXPECT_FALSE(viewer.findChild<QPushButton*>("1003")->isVisible());
        EXPECT_EQ(viewer.Bitmap().size(), QSize(width, height));
        viewer.reject();
    }
    EXPECT_TRUE(m_prompt.Asked().empty()) << ::testing::PrintToString(Texts());
}

}  // namespace
}  // namespace stitch_dialog_station
