// The dialogs of "81. Check Linearity", "65. Check Sound" and "56. Check QR
// Code" against the network scanner emulator, offscreen: what each shows,
// what the operator's buttons and keys give, and what the scanner saw (its
// command log and buffers are the truth).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "EmulatorStationTest.h"
#include "calport/CScannerInterface.h"
#include "checkbench/checks/CheckLinearityDialog.h"
#include "checkbench/checks/CheckQrCodeDialog.h"
#include "checkbench/checks/CheckSoundDialog.h"
#include "checkbench/checks/LinearityView.h"
#include "controls/Gdi.h"
#include "errors/ErrorTables.h"
#include "fidello/TaskParamRecords.h"
#include "operator/OperatorPrompt.h"
#include "results/ResultsCheckItems.h"
#include "task/StationChecks.h"

namespace checkitemstest {
namespace {

using namespace qln::checkbench;
namespace fs = std::filesystem;

// Qt allows one application object in a process, so it is made on the first call and handed out
// again after that. The offscreen platform must be in the environment before the constructor runs;
// a platform that is already set is kept.
QApplication& App()
{
    // QApplication refers to argc and argv for its whole life, so neither they nor the name may be
    // ordinary locals.
    static int argc = 1;
    static char name[] = "checkbench_check_items_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The emulator is started with this serial, and the QR code tests compare against it. It has
// exactly twelve characters, the length of the serial area written further down.
constexpr char kSerial[] = "QRC000000012";

// 144 bytes a camera, big-endian pairs: index i, colour c.
std::vector<std::uint8_t> LinearityBytes(int cameras, const std::function<std::pair<int, int>(int, int, int)>& value)
{
    // The layout is camera, then index 0 to 8, then colour 0 to 3, with two values of two bytes
    // each: 9 * 4 * 4 = 144 bytes a camera.
    std::vector<std::uint8_t> bytes;
    for (int cam = 0; cam < cameras; ++cam)
        for (int i = 0; i < 9; ++i)
            for (int c = 0; c < 4; ++c) {
                const auto [first, second] = value(cam, i, c);
                // High byte first: 8000 is 0x1F40 and is stored as 1F 40. Bits above the sixteenth
                // are dropped.
                bytes.push_back(static_cast<std::uint8_t>(first >> 8));
                bytes.push_back(static_cast<std::uint8_t>(first));
                bytes.push_back(static_cast<std::uint8_t>(second >> 8));
                bytes.push_back(static_cast<std::uint8_t>(second));
            }
    return bytes;
}

// Starts an emulated scanner for a test, opens it through the real station code and replaces the
// operator by a scripted prompt that records each message. Tests may call Open again after
// StopStation; the prompt lives in the fixture and keeps its messages over such restarts.
class CheckItems : public qlntest::EmulatorStationTest {
protected:
    // `adjust` edits the emulator's settings for the station being started. An ASSERT in here
    // leaves only this method, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
    // well.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& adjust = {})
    {
        (void)App();
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-CHECKS", kSerial, adjust));
        HookLibrary("checkitems.log");
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        qln::op::SetOperatorPrompt(&m_prompt);
    }
    void TearDown() override
    {
        // The prompt is registered by pointer to a member, so it is taken out before the fixture
        // is destroyed.
        qln::op::SetOperatorPrompt(nullptr);
        std::error_code ec;
        // A test may have created the switch file, and it would turn the tests after it into
        // factory stations. The error_code overload keeps a failing removal from throwing.
        fs::remove(qln::task::GetFactoryStationFolder(false) / qln::task::kFactoryStationSwitchName, ec);
        EmulatorStationTest::TearDown();
    }
    // Reads the whole log anew at each call, so the result includes what was written up to now. A
    // log that cannot be opened gives an empty text.
    std::string LogText() const
    {
        std::ifstream in(m_root.sub("checkitems.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Runs `step` once the dialog's modal loop runs (never after the dialog
    // went, when it ended without one).
    static void Soon(QObject& dialog, const std::function<void()>& step) { QTimer::singleShot(0, &dialog, step); }

    qln::op::ScriptedPrompt m_prompt;
};

// ---- 81. Check Linearity ---------------------------------------------------

TEST_F(CheckItems, LinearityShowsOnlyTheScannersCamerasAndNotFoundInRedForATableWithoutCorrection)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.cameraCount = 3; }));
    CCheckLinearityDialog dialog(m_s);
    EXPECT_EQ(dialog.objectName(), "10517");
    // Queued before DoModal, which blocks: the zero timer fires as soon as the modal loop runs and
    // closes the dialog again.
    Soon(dialog, [&] { dialog.accept(); });
    EXPECT_EQ(dialog.DoModal(), 0);
    // The dialog is already closed here, so isVisible would be false for all eight buttons.
    // isVisibleTo asks whether a button would show if the dialog did: ids 8053 to 8055 for three
    // cameras, and not 8056 to 8060.
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(dialog.findChild<QRadioButton*>(QString::number(8053 + c))->isVisibleTo(&dialog), c < 3) << c;
    EXPECT_EQ(dialog.Table().size(), 3u);
    EXPECT_EQ(dialog.Status().text(), "Linearity data NOT found");
    EXPECT_EQ(dialog.Status().palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(dialog.Status().font().family(), "Arial");
    EXPECT_EQ(dialog.Status().font().pointSize(), 18);
    // Red, camera A: the first entry is plotted even at 0, 0.
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("8049")->isChecked());
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("8053")->isChecked());
    // Of the nine indices of a table only 1 to 8 are shown, hence eight entries.
    const auto& entries = dialog.Control().Entries();
    ASSERT_EQ(entries.size(), 8u);
    const int h = dialog.Control().GetHeight();
    // All eight entries are 0 here. The first still gives a point, in the lower left corner at y =
    // h - 1; the other seven give none.
    EXPECT_EQ(BuildLinearityPoints(entries, dialog.Control().GetWidth(), h), (std::vector<LinearityPoint>{{0, h - 1}}));
    EXPECT_NE(LogText().find("Linearity data NOT found"), std::string::npos);
}

TEST_F(CheckItems, LinearityFoundInGreenAndEverySelectionShowsItsCamerasColour)
{
    // Each value tells its camera, index and colour apart, so a wrong selection cannot pass by
    // chance: camera B, index 3, colour 2 holds 24102 and 21012.
    const auto table = LinearityBytes(2, [](int cam, int i, int c) {
        return std::pair<int, int>{i * 8000 + cam * 100 + c, i * 7000 + cam * 10 + c};
    });
    ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
        s.cameraCount = 2;
        s.linearityTable = table;
    }));
    CCheckLinearityDialog dialog(m_s);
    Soon(dialog, [&] {
        // Chooses the second camera and then the third colour; 8053 and 8049 are the first of each
        // group. The dialog closes afterwards, but its control keeps the last selection for the
        // checks.
        dialog.findChild<QRadioButton*>("8054")->click();
        dialog.findChild<QRadioButton*>("8051")->click();
        dialog.accept();
    });
    EXPECT_EQ(dialog.DoModal(), 0);
    EXPECT_EQ(dialog.Status().text(), "Linearity data found");
    EXPECT_EQ(dialog.Status().palette().color(QPalette::WindowText), QColor(0, 192, 0));
    // Camera B, Blue: indices 1 to 8.
    const auto& entries = dialog.Control().Entries();
    ASSERT_EQ(entries.size(), 8u);
    for (int i = 1; i <= 8; ++i) {
        // Entry i - 1 holds index i. The largest value, 8 * 8000 + 102 = 64102, does not fit into
        // a signed 16-bit number, so the entries are read through FirstValue and SecondValue,
        // which give them back unsigned.
        EXPECT_EQ(FirstValue(entries[static_cast<std::size_t>(i - 1)]), static_cast<unsigned>(i * 8000 + 102)) << i;
        EXPECT_EQ(SecondValue(entries[static_cast<std::size_t>(i - 1)]), static_cast<unsigned>(i * 7000 + 12)) << i;
    }
}

TEST_F(CheckItems, TheStationsOwnTableHoldsUntilAClientWritesOne)
{
    const auto table = LinearityBytes(1, [](int, int i, int c) { return std::pair<int, int>{i, c + 1}; });
    ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
        s.cameraCount = 2;  // the station's table holds camera A only
        s.linearityTable = table;
    }));
    int handle = m_s.GetHandle();
    CScannerInterface scanner(handle);
    CLinearity linearity(scanner);
    CLinearity::Table read(2);
    ASSERT_EQ(linearity.Get(read), 0);
    // A table is addressed by camera, index and colour. Index 5 and colour 2 give 5 and 2 + 1 = 3,
    // as the generator above laid them out.
    EXPECT_EQ(read[0][5][2].first, 5);
    EXPECT_EQ(read[0][5][2].second, 3);
    // The station holds 144 bytes, enough for the first camera; the second one reads as zeros.
    EXPECT_EQ(read[1][5][2].first, 0);
    EXPECT_FALSE(CLinearity::IsDefault(read));
    // A new table is all zeros, and writing it counts as a real write: the next read must return
    // the zeros and not the station's own values again.
    CLinearity::Table none(2);
    ASSERT_EQ(linearity.Set(none), 0);
    ASSERT_EQ(linearity.Get(read), 0);
    EXPECT_TRUE(CLinearity::IsDefault(read));
}

TEST_F(CheckItems, LinearityValuesAreDrawnOnAFactoryStationOnly)
{
    // Index 1 holds 100 and 1, index 8 holds 800 and 65535, so the first and the last drawn row
    // can both be found by a text of their own.
    const auto table = LinearityBytes(1, [](int, int i, int) { return std::pair<int, int>{i * 100, i == 8 ? 65535 : i}; });
    // The ordinary station has to come first: the switch file created in the second pass stays
    // until TearDown.
    for (const bool factory : {false, true}) {
        SCOPED_TRACE(factory);
        ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
            s.cameraCount = 1;
            s.linearityTable = table;
        }));
        if (factory) ASSERT_TRUE(qln::task::EnsureFactoryStationSwitch());
        qln::controls::CDrawRecorder recorder;
        // The recorder is a local registered by pointer. It is set before the dialog draws and
        // taken out again before it goes out of scope.
        qln::controls::SetDrawRecorder(&recorder);
        CCheckLinearityDialog dialog(m_s);
        EXPECT_EQ(dialog.Control().FactoryStation(), factory);
        Soon(dialog, [&] { dialog.accept(); });
        EXPECT_EQ(dialog.DoModal(), 0);
        qln::controls::SetDrawRecorder(nullptr);
        if (!factory) {
            EXPECT_TRUE(recorder.texts.empty());
            continue;
        }
        // Numbers are padded to five characters, so 100 is searched for with two leading blanks.
        const qln::controls::CDrawnText* first = recorder.Find("  100");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->x, 5);
        EXPECT_EQ(first->y, 5);
        const qln::controls::CDrawnText* last = recorder.Find("65535");
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->x, 65);
        // Rows are 14 apart and start at 5. Index 8 is the eighth row, so y = 5 + 7 * 14 = 103,
        // and the second value of a pair stands at x = 65.
        EXPECT_EQ(last->y, 5 + 7 * 14);
        StopStation();
    }
}

TEST_F(CheckItems, LinearityReadFailureShowsTheErrorAndEndsWithTheReadsCode)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    qlnemu::Faults faults;
    faults.refuseItemReads = true;
    // Set after Open, so that opening the scanner is not hit by the refusal.
    m_emulator->SetFaults(0, faults);
    CCheckLinearityDialog dialog(m_s);
    bool shown = false;
    Soon(dialog, [&] { shown = dialog.isVisible(); dialog.accept(); });
    const QlnResult result = dialog.DoModal();
    // DoModal ended without a modal loop, so the queued step may still be waiting. It runs here,
    // while the variables it refers to exist, and finds the dialog hidden.
    QApplication::processEvents();
    EXPECT_NE(result, 0);
    EXPECT_FALSE(shown);
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
    EXPECT_EQ(m_prompt.Asked()[0].text, "ERROR: Unable to read linearity data from scanner");
    EXPECT_EQ(m_prompt.Asked()[0].caption, "81. Check Linearity");
    EXPECT_TRUE(dialog.Table().empty());
    // A failed read must not be reported as a table without correction: the operator sees the
    // error, and the log does not claim that the data is missing.
    EXPECT_EQ(LogText().find("Linearity data NOT found"), std::string::npos);
}

// The view of a table with a correction (its last entry at 65535, 65535:
// the curve runs to the area's corner, the mark stays inside) and of one
// without, against approved pictures (no texts: exact).
TEST_F(CheckItems, LinearityViewsMatchTheApprovedPictures)
{
    const std::pair<const char*, std::vector<std::uint8_t>> tables[] = {
        {"linearity_found", LinearityBytes(1, [](int, int i, int c) {
             // For the first colour the second value swings 1500 to either side of the diagonal:
             // index 1 gives 8000 and 9500, index 2 gives 16000 and 14500. The other colours lie
             // on the diagonal itself, so the picture also shows that the first colour is
             // selected.
             return i == 8 ? std::pair<int, int>{65535, 65535}
                           : std::pair<int, int>{i * 8000, i * 8000 + (c == 0 ? (i % 2 ? 1500 : -1500) : 0)};
         })},
        {"linearity_not_found", {}},
    };
    for (const auto& [name, table] : tables) {
        SCOPED_TRACE(name);
        // The table is copied under a new name, because C++17 does not let a lambda capture a
        // structured binding.
        ASSERT_NO_FATAL_FAILURE(Open([&, t = table](qlnemu::ScannerSettings& s) {
            s.cameraCount = 1;
            s.linearityTable = t;
        }));
        CCheckLinearityDialog dialog(m_s);
        Soon(dialog, [&] { dialog.accept(); });
        EXPECT_EQ(dialog.DoModal(), 0);
        // The picture the control drew while the dialog was open; it remains available after
        // closing.
        const QImage* picture = dialog.Control().CachedImage();
        ASSERT_NE(picture, nullptr);
        const QImage shown = picture->convertToFormat(QImage::Format_RGB32);
        const QString path = QString::fromStdString(std::string(CHECKS_APPROVED_DIR) + "/" + name + ".png");
        if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
            ASSERT_TRUE(shown.save(path));
        QImage approved(path);
        ASSERT_FALSE(approved.isNull()) << path.toStdString();
        // Every pixel has to be equal here, with no allowance as for pictures that contain text.
        EXPECT_EQ(shown, approved.convertToFormat(QImage::Format_RGB32));
        StopStation();
    }
}

TEST(LinearityView, PointsScaleToTheAreaAndLaterZeroEntriesGiveNone)
{
    struct Case {
        const char* name;
        std::vector<CLinearity::Entry> entries;
        int w, h;
        std::vector<LinearityPoint> points;
    };
    const auto e = [](int first, int second) {
        // The entries are signed 16-bit numbers. Going through uint16_t keeps the bit pattern, so
        // 65535 is stored as -1 and is read back as 65535 for the drawing.
        return CLinearity::Entry{static_cast<int16_t>(static_cast<uint16_t>(first)), static_cast<int16_t>(static_cast<uint16_t>(second))};
    };
    // x grows with the first value, and y is h - 1 less the scaled second one. In 400 x 300, 32768
    // is half the range: x = 200 and y = 299 - 150 = 149. 65535 rounds up to the full size and
    // gives 400 and -1, just outside the area. In 333 x 333, 100 comes to 0.51 of a pixel and
    // rounds to 1. A zero in either value drops an entry unless it is the first.
    const Case cases[] = {
        {"first always plotted", {e(0, 0)}, 400, 300, {{0, 299}}},
        {"later zero first or second dropped", {e(0, 0), e(0, 5), e(5, 0), e(32768, 32768)}, 400, 300, {{0, 299}, {200, 149}}},
        {"65535 maps to w", {e(65535, 65535)}, 400, 300, {{400, -1}}},
        {"nearest integer", {e(100, 100)}, 333, 333, {{1, 331}}},
        {"no area", {e(1000, 1000)}, 0, 0, {{0, -1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildLinearityPoints(c.entries, c.w, c.h), c.points) << c.name;
    // 16 * 400 / 256 is exactly 25, and 240 * 300 / 256 is 281.25, which rounds down to 281.
    EXPECT_EQ(ScaledPosition(16, 256, 400), 25);
    EXPECT_EQ(ScaledPosition(240, 256, 300), 281);
}

TEST(LinearityView, OutOfRangeSelectionsAndShortTablesGiveNoEntries)
{
    // Two cameras and four colours, so valid selections end at camera 1 and colour 3. That last
    // pair still gives eight entries; one step further, or a negative camera, gives none.
    CLinearity::Table table(2);
    EXPECT_TRUE(LinearityEntries(table, 2, 0).empty());
    EXPECT_TRUE(LinearityEntries(table, -1, 0).empty());
    EXPECT_TRUE(LinearityEntries(table, 0, 4).empty());
    EXPECT_EQ(LinearityEntries(table, 1, 3).size(), 8u);
    EXPECT_TRUE(LinearityEntries(CLinearity::Table{}, 0, 0).empty());
}

TEST_F(CheckItems, LinearityCameraCountsOutsideTheTableReadNothing)
{
    // The values just outside the dialog's eight cameras, one on either side.
    for (const unsigned cameras : {0u, 9u}) {
        SCOPED_TRACE(cameras);
        ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) { s.cameraCount = cameras; }));
        // Empties the log so that the check below sees only the commands the dialog itself causes,
        // not those of opening the scanner.
        m_emulator->ClearCommandLog();
        CCheckLinearityDialog dialog(m_s);
        Soon(dialog, [&] { dialog.accept(); });
        ASSERT_EQ(m_s.GetCameraCount(), static_cast<int>(cameras));
        // The count is refused before the scanner is asked: the loop below finds no 0x3C command
        // with 0xEB in its third byte.
        EXPECT_EQ(dialog.DoModal(), kCalportParameterError);
        for (const auto& entry : m_emulator->CommandLog())
            EXPECT_FALSE(entry.opcode() == 0x3C && entry.cdb[2] == 0xEB) << qlnemu::FormatLogEntry(entry);
        // The prompt is not reset between the passes, so its list grows by one message a pass: 1
        // after the count of 0, then 2 after the count of 9.
        ASSERT_EQ(m_prompt.Asked().size(), cameras == 0 ? 1u : 2u);
        StopStation();
    }
}

// ---- 65. Check Sound -------------------------------------------------------

class CheckSoundTest : public CheckItems {
protected:
    // Gives the emulator two modes. Their resolutions decide the captions of the two scan buttons
    // and the size of the windows the scanner is asked for.
    void OpenSound(std::vector<std::uint16_t> modes = {50, 100})
    {
        ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) {
            s.dpiModes = 0x03;
            s.dpiModeResolutions = modes;
        }));
    }
    // Finds a button by its numeric id, which is its object name; 1 is OK, 2 is Failed, 8037 and
    // 8038 start the two modes.
    QPushButton* Button(QDialog& d, int id) { return d.findChild<QPushButton*>(QString::number(id)); }
    // The windows the scanner took (pixels per line x lines), in order.
    std::vector<std::string> Windows() const
    {
        std::vector<std::string> w;
        // The note of such a command begins with the window size; everything from " speed" on is
        // cut off, so tests compare sizes alone.
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x24 && e.note.rfind("window ", 0) == 0)
                w.push_back(e.note.substr(0, e.note.find(" speed")));
        return w;
    }
    // The paper waits logged so far (each logs one line as it ends).
    std::size_t PaperWaits() const
    {
        // The log only grows during a test, so this is a running total. Tests take it before and
        // after and use the difference.
        const std::string text = LogText();
        std::size_t n = 0;
        for (std::size_t at = text.find("CScanner::Q8_PaperReady"); at != std::string::npos;
             at = text.find("CScanner::Q8_PaperReady", at + 1))
            ++n;
        return n;
    }
};

TEST_F(CheckSoundTest, ModeButtonsNameTheResolutions)
{
    ASSERT_NO_FATAL_FAILURE(OpenSound({100, 200}));
    CCheckSound job(&m_s, nullptr, nullptr);
    // Initialised but not shown: the captions are set during initialisation, so no modal loop is
    // needed to read them. The ampersands belong to the text and mark the shortcut letters.
    CCheckSoundDialog dialog(job);
    dialog.OnInitDialog();
    EXPECT_EQ(Button(dialog, 8037)->text(), "Scan 100 DPI");
    EXPECT_EQ(Button(dialog, 8038)->text(), "Scan 200 DPI");
    EXPECT_EQ(Button(dialog, 2)->text(), "&Failed");
    EXPECT_EQ(dialog.findChild<QCheckBox*>("8012")->text(), "&Continuous scanning");
    EXPECT_EQ(dialog.findChild<QLabel*>("8030")->text(), "Elapsed: 0:00");
    EXPECT_EQ(dialog.windowTitle(), "Check sound");
}

TEST_F(CheckSoundTest, OkWaitsForBothModesInEitherOrder)
{
    ASSERT_NO_FATAL_FAILURE(OpenSound());
    const char* const windows[] = {"window 900x1200", "window 1800x2400"};  // 18 x 24 inches at 50 and 100 dpi
    // Runs the pair once as mode 1 then 0 and once as 0 then 1. The log is cleared and the job
    // made anew each time, so neither pass sees the other's scans or finished modes.
    for (const int first : {1, 0}) {
        SCOPED_TRACE(first);
        const int second = 1 - first;
        m_emulator->ClearCommandLog();
        CCheckSound job(&m_s, nullptr, nullptr);
        CCheckSoundDialog dialog(job);
        Soon(dialog, [&] {
            EXPECT_FALSE(Button(dialog, 1)->isEnabled());
            EXPECT_FALSE(dialog.findChild<QCheckBox*>("8012")->isChecked());
            // Called directly, and the scan is over when it returns, so the state can be checked
            // on the next line.
            dialog.OnScanMode(first);
            EXPECT_TRUE(job.m_bModeDone[first]);
            EXPECT_FALSE(Button(dialog, 1)->isEnabled());
            dialog.OnScanMode(second);
            EXPECT_TRUE(Button(dialog, 1)->isEnabled());
            QTest::mouseClick(Button(dialog, 1), Qt::LeftButton);
        });
        EXPECT_EQ(dialog.objectName(), "10513");
        dialog.DoModal();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(job.m_result, 0);
        EXPECT_EQ(dialog.Scans(), 2);
        // One buffer serves both modes, whichever size comes first.
        EXPECT_EQ(job.PictureAllocations(), 1);
        // The order of the windows proves the order of the scans: with mode 1 first, 1800x2400
        // comes before 900x1200.
        EXPECT_EQ(Windows(), (std::vector<std::string>{windows[first], windows[second]}));
    }
}

TEST_F(CheckSoundTest, ContinuousScanningRepeatsTheModeUntilTheBoxIsClearedOnOnePictureBuffer)
{
    ASSERT_NO_FATAL_FAILURE(OpenSound());
    qln::worker::CheckSoundParamRecord settings;
    // The host's setting ticks the box at opening; without settings it starts cleared, as the test
    // above checks.
    settings.ContScanning = true;
    CCheckSound job(&m_s, &settings, nullptr);
    CCheckSoundDialog dialog(job);
    m_emulator->ClearCommandLog();
    QTimer watch;
    // Acts as the operator during the running scans. The test for a ticked box makes it click once
    // only, since a second click would tick the box again and the repeating would go on.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = dialog.findChild<QCheckBox*>("8012");
        if (dialog.Scans() >= 3 && box->isChecked()) QTest::mouseClick(box, Qt::LeftButton);
    });
    Soon(dialog, [&] {
        EXPECT_TRUE(dialog.findChild<QCheckBox*>("8012")->isChecked());
        watch.start(20);
        // Does not return before the repeating has ended, so the box has to be cleared from the
        // timer, which fires while the scans handle events.
        QTest::mouseClick(Button(dialog, 8037), Qt::LeftButton);
        watch.stop();
        // Three scans of one mode do not replace the other mode, so OK stays disabled and the
        // dialog can only be ended as failed.
        EXPECT_FALSE(Button(dialog, 1)->isEnabled());
        dialog.reject();
    });
    dialog.DoModal();
    EXPECT_EQ(dialog.Scans(), 3);
    EXPECT_TRUE(job.m_bModeDone[0]);
    EXPECT_FALSE(job.m_bModeDone[1]);
    // The job's one picture served all three: no scan allocated its own.
    EXPECT_EQ(job.PictureAllocations(), 1);
    EXPECT_EQ(LogText().find("Picture buffer allocated"), std::string::npos);
    EXPECT_EQ(job.m_result, ToQlnResult(1128));
    // Three scans of mode 0 reached the scanner.
    int scans = 0;
    // Counts the scan commands in the emulator's own log, so the number does not rest on the
    // dialog's counter alone.
    for (const auto& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x1B) ++scans;
    EXPECT_EQ(scans, 3);
    EXPECT_EQ(Windows(), std::vector<std::string>(3, "window 900x1200"));
}

TEST_F(CheckSoundTest, FailedEscapeAndTheCloseBoxFailTheScanner)
{
    ASSERT_NO_FATAL_FAILURE(OpenSound());
    const std::pair<const char*, std::function<void(QDialog&)>> endings[] = {
        {"Failed", [this](QDialog& d) { QTest::mouseClick(Button(d, 2), Qt::LeftButton); }},
        {"Escape", [](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](QDialog& d) { d.close(); }},
    };
    // Taken before the loop, because waits from opening the scanner may already be in the log.
    const std::size_t waitsBefore = PaperWaits();
    for (const auto& [name, end] : endings) {
        CCheckSound job(&m_s, nullptr, nullptr);
        CCheckSoundDialog dialog(job);
        // `end` is captured by copy under the same name, since a structured binding cannot be
        // captured as it is.
        Soon(dialog, [&, end = end] { end(dialog); });
        dialog.DoModal();
        EXPECT_EQ(job.m_result, ToQlnResult(1128)) << name;
        // The low 16 bits 0x0468 are 1128, the number given to ToQlnResult above.
        EXPECT_EQ(static_cast<uint32_t>(job.m_result), 0x84370468u) << name;
        EXPECT_FALSE(dialog.isVisible()) << name;
    }
    // Each ending waited for the paper first.
    EXPECT_EQ(PaperWaits() - waitsBefore, 3u);
}

TEST_F(CheckSoundTest, AScannerThatDeliversNoDataLeavesOkDisabled)
{
    ASSERT_NO_FATAL_FAILURE(OpenSound());
    qlnemu::Faults faults;
    // Makes the scan command itself fail. It is set after opening, so the dialog starts on a
    // working scanner.
    faults.senseOpcode = 0x1B;
    faults.senseAsc = 0x44;
    m_emulator->SetFaults(0, faults);
    CCheckSound job(&m_s, nullptr, nullptr);
    CCheckSoundDialog dialog(job);
    Soon(dialog, [&] {
        dialog.OnScanMode(0);
        dialog.OnScanMode(1);
        EXPECT_FALSE(Button(dialog, 1)->isEnabled());
        EXPECT_TRUE(Button(dialog, 2)->isEnabled());
        // Called past the disabled button: the handler has to refuse by itself while a mode is
        // missing, and the dialog stays open. Failed is then the way out.
        dialog.OnOK();
        EXPECT_TRUE(dialog.isVisible());
        QTest::mouseClick(Button(dialog, 2), Qt::LeftButton);
    });
    dialog.DoModal();
    EXPECT_FALSE(job.m_bModeDone[0]);
    EXPECT_FALSE(job.m_bModeDone[1]);
    EXPECT_EQ(job.m_result, ToQlnResult(1128));
}

// ---- 56. Check QR Code -----------------------------------------------------

class CheckQrTest : public CheckItems {
protected:
    // The text field that receives what the code reader types.
    QPlainTextEdit* Edit(QDialog& d) { return d.findChild<QPlainTextEdit*>("8025"); }
};

TEST_F(CheckQrTest, TheSuffixDecidesAndTheLastChangeCounts)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        const char* text;
        QlnResult result;
    };
    const QlnResult mismatch = ToQlnResult(1090);
    // The text has to end with the serial, case included, and anything may stand before it. A
    // missing first character, a trailing blank, lower case and an empty text are all mismatches.
    const Case cases[] = {
        {"QRC000000012", 0},
        {"https://example.invalid/sn=QRC000000012", 0},
        {"xQRC000000012", 0},
        {"RC000000012", mismatch},
        {"QRC000000012 ", mismatch},
        {"qrc000000012", mismatch},
        {"", mismatch},
    };
    for (const Case& c : cases) {
        CResults_Check_QR_Code results;
        CCheckQrCodeJob job(&m_s, nullptr, &results);
        // The text goes to the job directly, without a dialog. The job takes the serial from the
        // scanner and stores both text and result in the record, for a mismatch too.
        job.OnScannedTextChanged(c.text);
        EXPECT_EQ(job.Result(), c.result) << c.text;
        EXPECT_EQ(results.m_iResult, static_cast<int32_t>(c.result)) << c.text;
        EXPECT_EQ(results.m_strText, c.text);
        EXPECT_EQ(results.m_iValue, 0);
    }
    EXPECT_NE(LogText().find("ERROR::Serial number is not equal to SN in QR Code"), std::string::npos);
    EXPECT_NE(LogText().find("txtQR_Code"), std::string::npos);
    EXPECT_NE(LogText().find("txtSerial"), std::string::npos);
}

TEST_F(CheckQrTest, TheReadersTextEndedByEnterPressesExitWithTheWholeTextsResult)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    qln::worker::QrCodeParamRecord settings;
    settings.URL = "https://example.invalid/qr";
    CResults_Check_QR_Code results;
    CCheckQrCodeJob job(&m_s, &settings, &results);
    CCheck_QR_Code_Dialog dialog(job);
    std::vector<QlnResult> seen;
    Soon(dialog, [&] {
        EXPECT_EQ(dialog.findChild<QLabel*>("8022")->text(), kSerial);
        EXPECT_EQ(dialog.findChild<QLabel*>("8023")->text(), "https://example.invalid/qr");
        // The reader sends its code as keystrokes, so the field must have the focus from the start
        // or they would go elsewhere.
        EXPECT_EQ(dialog.focusWidget(), Edit(dialog));
        for (const char ch : std::string("SN:QRC000000012")) {
            // Every key changes the text, and the result is computed anew each time. Of the 15
            // characters of "SN:" and the serial, the first 14 leave a mismatch and the last one
            // gives 0.
            QTest::keyClick(Edit(dialog), ch);
            seen.push_back(job.Result());
        }
        // Return presses Exit instead of adding a line break, so the recorded text ends with the
        // serial.
        QTest::keyClick(Edit(dialog), Qt::Key_Return);
    });
    EXPECT_EQ(dialog.objectName(), "10505");
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    ASSERT_EQ(seen.size(), 15u);
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i], ToQlnResult(1090)) << i;
    EXPECT_EQ(seen.back(), 0);
    EXPECT_EQ(job.Result(), 0);
    EXPECT_EQ(results.m_strText, "SN:QRC000000012");
}

TEST_F(CheckQrTest, EndingsOfTheDialog)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    struct Case {
        const char* name;
        const char* text;  // typed first; null: nothing
        std::function<void(QDialog&)> end;
        QlnResult result;
        const char* recordText;
    };
    const QlnResult mismatch = ToQlnResult(1090);
    const auto exit = [](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("1"), Qt::LeftButton); };
    const auto noCode = [](QDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("2"), Qt::LeftButton); };
    // Sent to the text field, which has the focus in use: the key has to close the dialog from
    // there too.
    const auto escape = [](QDialog& d) { QTest::keyClick(d.findChild<QPlainTextEdit*>("8025"), Qt::Key_Escape); };
    const auto close = [](QDialog& d) { d.close(); };
    // Exit keeps the last result, which is 0 when nothing was scanned. The "2" button sets 0 and
    // empties the recorded text even after a mismatch. Escape and the close box count an empty
    // field as a mismatch but keep the outcome of a text that was entered.
    const Case cases[] = {
        {"exit without a scan", nullptr, exit, 0, ""},
        {"exit after a mismatch", "NOPE", exit, mismatch, "NOPE"},
        {"no code after a mismatch", "NOPE", noCode, 0, ""},
        {"escape without a scan", nullptr, escape, mismatch, ""},
        {"escape after a match", "QRC000000012", escape, 0, "QRC000000012"},
        {"close box without a scan", nullptr, close, mismatch, ""},
        {"close box after a mismatch", "NOPE", close, mismatch, "NOPE"},
    };
    for (const Case& c : cases) {
        CResults_Check_QR_Code results;
        CCheckQrCodeJob job(&m_s, nullptr, &results);
        CCheck_QR_Code_Dialog dialog(job);
        Soon(dialog, [&] {
            // Sets the text in one go, so the job sees a single change. A null text leaves the
            // field untouched, which is not the same as an empty scan.
            if (c.text != nullptr) Edit(dialog)->setPlainText(c.text);
            c.end(dialog);
        });
        dialog.DoModal();
        EXPECT_FALSE(dialog.isVisible()) << c.name;
        EXPECT_EQ(job.Result(), c.result) << c.name;
        EXPECT_EQ(results.m_iResult, static_cast<int32_t>(c.result)) << c.name;
        EXPECT_EQ(results.m_strText, c.recordText) << c.name;
    }
}

TEST_F(CheckQrTest, SerialsWithoutTwelveCharactersAndFailedReads)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Takes exactly twelve bytes, checked by the compiler through the array type, and writes them
    // from offset 0 of buffer 40, where the job reads the serial. The bytes are copied first to
    // give the call a writable buffer.
    const auto writeSerial = [this](const char (&bytes)[12]) {
        char area[12];
        std::memcpy(area, bytes, sizeof area);
        return ScanFwd_WriteBuffer(m_s.GetHandle(), area, 1, 40, 0, 12);
    };
    // A zero byte inside: the serial ends there.
    ASSERT_EQ(writeSerial({'Q', 'R', 'C', '0', '0', 0, '0', '0', '0', '0', '1', '2'}), 0);
    {
        CCheckQrCodeJob job(&m_s, nullptr, nullptr);
        std::string serial;
        EXPECT_EQ(job.ReadSerial(serial), 0);
        EXPECT_EQ(serial, "QRC00");
        // The shortened serial is a full serial for the comparison: a text ending in QRC00
        // matches, while the twelve-character one no longer does.
        job.OnScannedTextChanged("xyzQRC00");
        EXPECT_EQ(job.Result(), 0);
        job.OnScannedTextChanged("QRC000000012");
        EXPECT_EQ(job.Result(), ToQlnResult(1090));
    }
    // No serial at all (twelve zero bytes): nothing matches it.
    const char none[12] = {};
    EXPECT_EQ(SerialFromBytes(none), "");
    ASSERT_EQ(writeSerial({0, 'Q', 'R', 'C', '0', '0', '0', '0', '0', '0', '1', '2'}), 0);
    {
        // A new job for the newly written bytes. The zero comes first this time, so the serial is
        // empty although eleven characters follow it, and the read still counts as successful.
        CCheckQrCodeJob job(&m_s, nullptr, nullptr);
        std::string serial;
        EXPECT_EQ(job.ReadSerial(serial), 0);
        EXPECT_EQ(serial, "");
        // Any text formally ends with an empty string, so an empty serial needs its own rule: it
        // matches nothing, not even an empty text.
        job.OnScannedTextChanged("anything");
        EXPECT_EQ(job.Result(), ToQlnResult(1090));
        job.OnScannedTextChanged("");
        EXPECT_EQ(job.Result(), ToQlnResult(1090));
    }
    // A refused read of buffer 40: its code, and the log line.
    qlnemu::Faults faults;
    faults.senseOpcode = 0x3C;
    // Limits the refusal to buffer 40, the one that holds the serial.
    faults.senseBufferId = 40;
    faults.senseAsc = 0x24;
    m_emulator->SetFaults(0, faults);
    CResults_Check_QR_Code results;
    CCheckQrCodeJob job(&m_s, nullptr, &results);
    job.OnScannedTextChanged("QRC00");
    EXPECT_NE(job.Result(), 0);
    // The read's own code must come through. Reporting a mismatch would blame the code on the
    // label for a scanner that did not answer.
    EXPECT_NE(job.Result(), ToQlnResult(1090));
    EXPECT_EQ(results.m_iResult, static_cast<int32_t>(job.Result()));
    EXPECT_NE(LogText().find("Cant read Serial number"), std::string::npos);
}

TEST_F(CheckQrTest, LongTextsCountWithTheirFirst1023Characters)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    CResults_Check_QR_Code results;
    CCheckQrCodeJob job(&m_s, nullptr, &results);
    // 1011 characters and the 12 of the serial make 1023, so the serial ends exactly at the cut.
    // The 977 characters added behind it bring the text to 2000 and are dropped before the
    // comparison.
    std::string text(1011, 'x');
    text += kSerial;  // ends at 1023
    job.OnScannedTextChanged(text + std::string(977, 'y'));  // 2000 characters
    EXPECT_EQ(results.m_strText.size(), 1023u);
    EXPECT_EQ(job.Result(), 0);
    // Here the serial starts after character 2000, so the cut removes it and 1023 times z remain:
    // a mismatch, although the full text does end with the serial.
    job.OnScannedTextChanged(std::string(2000, 'z') + kSerial);
    EXPECT_EQ(job.Result(), ToQlnResult(1090));
    EXPECT_EQ(QrTextTaken(std::string(5, 'a')), "aaaaa");
    EXPECT_FALSE(QrTextEndsWithSerial("", "abc"));
    // The serial is the first argument. "abcd" is longer than the text "bcd" and so cannot be its
    // end; with the arguments exchanged the answer would be true.
    EXPECT_FALSE(QrTextEndsWithSerial("abcd", "bcd"));
}

}  // namespace
}  // namespace checkitemstest
