// The noise test dialogs and the item in the test's own process, offscreen,
// on the network scanner emulator's CIS station with modes (type 7, three
// DPI modes) and two dust columns; the scanner adjusted a short time ago, so
// each run only stitches. The legacy ini's unit, the colour and DPI buttons,
// the resizing rule, saving, loading into a stand-in viewer, printing to a
// PDF, the paper dialog's cancel and the matrices after every close.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "../../../../testframework/controls/tests/ControlTestSupport.h"
#include "EmulatorStationTest.h"
#include "environment/LegacySettings.h"
#include "environment/PathHelpers.h"
#include "noise/NoiseCheckDialog.h"
#include "noise/NoiseItem.h"
#include "noise/NoiseSettings.h"
#include "noise/NoiseTestControl.h"
#include "noise/NoiseWaitDialogs.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "platform/notify.h"

namespace noisedialogtest {

namespace fs = std::filesystem;
using noise::C593_NoiseCheck_SM_Dialog;
using noise::CNoiseCheck_SM_Dialog;
// With 8 inches to a camera this makes a 24-inch scanner, the width behind the cursor positions
// and picture widths expected below.
constexpr int kCameras = 3;
const double kDustX[2] = {5.0, 13.3};

// Qt allows one application object in a process, so an existing one is reused and the shared
// helper is asked when there is none.
QApplication& App()
{
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        return *app;
    return controlstest::App();
}

// The file dialogs answer with a path (or cancel) and keep what they were asked.
struct FileSeam : IFileDialogSeam {
    // The request is recorded before the answer is looked at, so a cancelled dialog is counted
    // too. On cancel the caller's path stays untouched.
    int Show(const FileDialogRequest& request, std::string& chosen) override
    {
        requests.push_back(request);
        if (answer.empty())
            return kDialogCancel;
        chosen = answer;
        return kDialogOk;
    }
    std::string answer;
    std::vector<FileDialogRequest> requests;
};

// The notify handler is a plain function without state of its own, so its record lives here. It
// outlasts a single test and has to be cleared before counting.
std::vector<std::pair<std::string, std::string>>& Notified()
{
    static std::vector<std::pair<std::string, std::string>> n;
    return n;
}
void RecordNotify(plat::NotifyKind, const std::string& caption, const std::string& text)
{
    Notified().emplace_back(caption, text);
}

// Base of the dialog tests. Open starts the emulated station and writes the ini, Make then builds
// a dialog that reads both, and ShowAndPaint brings it to the state in which its buttons and
// resizing take effect. A test that loops over stations calls StopStation before the next Open.
class NoiseDialogTest : public qlntest::OpticsStationTest {
protected:
    // The asserts in here end only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well. A null unit leaves the key out of the ini, which is a case of its
    // own.
    void Open(const std::function<void(qlnemu::ScannerSettings&)>& more = {}, const char* unit = nullptr)
    {
        (void)App();
        OpenOpticsStation("QLNEMU-NOISEDLG", "NSD12345", "noise.log", "cis-modes",
                          [&](qlnemu::ScannerSettings& s) {
                              s.optics.cameras = kCameras;
                              s.cameraCount = kCameras;
                              // 3 * 8 * 1200 = 28800 units, which is 24 inches at 1200 to the
                              // inch.
                              s.widthUnits = kCameras * 8 * 1200;
                              s.optics.sheet = qlnemu::optics::SheetKind::Calibration;
                              s.optics.glassDust = {{kDustX[0], 0.02, 0.3}, {kDustX[1], 0.02, 0.3}};
                              // Well below the 600 written to the ini further down, so the last
                              // adjustment still counts as recent.
                              s.status.timeSinceAdjust = 120;
                              // A recognisable pattern: 0 at even places and 40 + i at odd ones,
                              // so 0, 41, 0, 43 up to 93 at index 53. m_stored builds the same
                              // bytes for the comparison and has to change together with this
                              // loop.
                              std::vector<uint8_t> stored(54);
                              for (size_t i = 0; i < stored.size(); ++i)
                                  stored[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : 40 + i);
                              s.storedColourMatrices = stored;
                              // Runs last, so a test can override the values set above, such as
                              // the sheet or the DPI modes.
                              if (more)
                                  more(s);
                          },
                          false);
        // Gives every test the same starting resolution; the DPI button tests count on 300 being
        // the current one.
        ASSERT_EQ(m_s.WriteDpiMode(300), 0);
        m_program = m_root.sub("prog/");
        fs::create_directories(m_program);
        SetProgramFolderForTesting(m_program);
        std::ofstream ini(m_program + kTestIniName);
        // The section name is computed from the model byte the emulator reports, the same way as
        // the reader's, so the limit of 7 is found whatever the model. The file is written afresh
        // on every call, so a unit from an earlier pass does not survive.
        ini << "[" << noise::ModelSection(m_s.InquiryPages().GetUInt8(PageC0, 65, 0)) << "]\r\nNoiseTest=7\r\n"
            << "[Miscellaneous]\r\nCORVATH_ADJUST_TIME=600\r\n";
        if (unit)
            ini << "Unit=" << unit << "\r\n";
    }
    void TearDown() override
    {
        // The file seam is a local object of the test body and is gone by now, so the global
        // pointer to it must not stay set for the next test.
        SetFileDialogSeamForTesting(nullptr);
        SetProgramFolderForTesting("");
        qlntest::OpticsStationTest::TearDown();
    }
    // The dialog set up as DoModal sets it up, without its start timer.
    template <class D>
    std::unique_ptr<D> Make()
    {
        auto d = std::make_unique<D>();
        // The scanner has to be known before OnInitDialog, because the set-up already depends on
        // it, for example for the buttons to show.
        d->SetScanner(&m_s);
        d->OnInitDialog();
        // Without this a run would start by itself as soon as a test processes events; the tests
        // call RunNoiseTest when they want one.
        d->killTimer(d->m_iStartTimer);
        d->m_iStartTimer = 0;
        return d;
    }
    // Needed before clicks on the unit buttons or a resize can have an effect, since the dialog
    // ignores both until m_bPainted is set.
    static void ShowAndPaint(CNoiseCheck_SM_Dialog& d)
    {
        d.show();
        // Painting arrives through the event loop, so events are pumped until it happened. 200
        // rounds of 2 ms give up after roughly 0.4 seconds plus the time the events take.
        for (int i = 0; i < 200 && !d.m_bPainted; ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(d.m_bPainted);
    }
    std::string Unit()
    {
        std::string unit;
        (void)ReadTestIniValue("Miscellaneous", "Unit", "<none>", unit);
        return unit;
    }
    void ExpectNoBoxes()
    {
        // One failure per box, with caption and text, so the log shows what the operator would
        // have been asked.
        for (const auto& p : m_prompt.Asked())
            ADD_FAILURE() << "box: " << p.caption << ": " << p.text;
    }
    // Compares what the emulator has active now with the pattern the station was started with; a
    // dialog that changed the matrices and did not put them back fails here.
    bool MatricesAreTheStoredOnes() { return m_emulator->ActiveColourMatrices(0) == m_stored(); }
    std::vector<uint8_t> m_stored()
    {
        std::vector<uint8_t> stored(54);
        for (size_t i = 0; i < stored.size(); ++i)
            stored[i] = static_cast<uint8_t>(i % 2 == 0 ? 0 : 40 + i);
        return stored;
    }
    // Ends in a slash, because file names are appended to it directly.
    std::string m_program;
    qln::op::ScriptedPrompt m_prompt;
    // Declared after m_prompt on purpose: members are destroyed in reverse order, so the scope
    // ends while the prompt it refers to still exists.
    qln::op::ScopedOperatorPrompt m_scoped{m_prompt};
};

// The unit of "Kaldor6.ini" in both forms.
TEST_F(NoiseDialogTest, TheLegacyIniChoosesTheUnit)
{
    struct Case {
        bool form593;
        const char* value;  // null: no key
        int unit;
        int checked;  // 0: none
    };
    // The forms differ on "SU": the standard one plots in cm with the cm button checked, the 593
    // one in inches with no button checked. A missing key means cm in both, and an unknown word
    // such as "Feet" gives inches with no button in the standard form.
    const Case cases[] = {
        {false, "SU", noise::kUnitCm, 1023},   {false, nullptr, noise::kUnitCm, 1023},
        {false, "Inch", noise::kUnitInch, 1022}, {false, "Feet", noise::kUnitInch, 0},
        {true, "SU", noise::kUnitInch, 0},     {true, nullptr, noise::kUnitCm, 1023},
        {true, "Inch", noise::kUnitInch, 1022}, {true, "CM", noise::kUnitCm, 1023},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.form593 ? "593 " : "346 ") << (c.value ? c.value : "missing"));
        // The station is opened anew for each case, since the unit has to be in the ini before the
        // dialog is set up.
        ASSERT_NO_FATAL_FAILURE(Open({}, c.value));
        std::unique_ptr<CNoiseCheck_SM_Dialog> d;
        if (c.form593)
            d = Make<C593_NoiseCheck_SM_Dialog>();
        else
            d = Make<CNoiseCheck_SM_Dialog>();
        EXPECT_EQ(d->m_pPlot->m_iUnit, c.unit);
        EXPECT_EQ(d->Radio(1022)->isChecked(), c.checked == 1022);
        EXPECT_EQ(d->Radio(1023)->isChecked(), c.checked == 1023);
        if (!c.form593)
            EXPECT_TRUE(d->Radio(1024)->isHidden());
        // The cursor text: the standard form's caption, the 593 form's empty one.
        EXPECT_EQ(d->Label(1001)->text(), c.form593 ? QString() : QString("Cursor\nPosition:"));
        // Exit stays disabled until a run has finished, and none has been started here.
        EXPECT_FALSE(d->Button(2)->isEnabled());
        StopStation();
    }
}

TEST_F(NoiseDialogTest, TheChosenUnitIsWrittenBackOnlyAfterTheFirstPaint)
{
    ASSERT_NO_FATAL_FAILURE(Open({}, "SU"));
    auto d = Make<CNoiseCheck_SM_Dialog>();
    // The click reaches the button, but the dialog has not been painted yet, so the ini must keep
    // its old value.
    d->Radio(1022)->click();
    EXPECT_EQ(Unit(), "SU") << "before the first paint the buttons do nothing";
    ASSERT_NO_FATAL_FAILURE(ShowAndPaint(*d));
    d->Radio(1022)->click();
    EXPECT_EQ(Unit(), "Inch");
    EXPECT_EQ(d->m_pPlot->m_iUnit, noise::kUnitInch);
    d->Radio(1023)->click();
    EXPECT_EQ(Unit(), "CM");
    EXPECT_FALSE(d->Radio(1022)->isChecked());
    // The handler is called directly instead of through a button. The ini must get the word SU
    // back, not the name of the unit that is plotted.
    d->OnUnit(noise::kUnitSU);
    EXPECT_EQ(Unit(), "SU");
}

TEST_F(NoiseDialogTest, ResizingBeforeTheFirstPaintMovesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto d = Make<CNoiseCheck_SM_Dialog>();
    const QRect plot = d->m_pPlot->geometry(), bar = d->ScrollBar()->geometry();
    // Done while the dialog is still hidden. The new size becomes the starting size, and the
    // controls stay where the set-up put them.
    d->resize(d->width() + 200, d->height() + 100);
    ASSERT_NO_FATAL_FAILURE(ShowAndPaint(*d));
    // The size before the first paint is only kept as the initial one.
    EXPECT_EQ(d->m_pPlot->geometry(), plot);
    EXPECT_EQ(d->ScrollBar()->geometry(), bar);
    EXPECT_EQ(d->m_iInitWidth, d->width());
    EXPECT_EQ(d->m_iInitHeight, d->height());
    // Afterwards the plot keeps its margins to the window's edges.
    d->resize(d->width() + 50, d->height() + 30);
    QApplication::processEvents();
    const QRect now = d->m_pPlot->geometry();
    EXPECT_EQ(now.topLeft(), plot.topLeft());
    // x plus width is used because QRect::right() is, for historical reasons, one less than that.
    // The distance to the window's edge must equal the margin exactly.
    EXPECT_EQ(now.x() + now.width(), d->width() - d->m_iPlotRightMargin);
    EXPECT_EQ(now.y() + now.height(), d->height() - d->m_iPlotBottomMargin);
    // The scroll bar hangs directly below the plot: it moves with the plot's lower edge and keeps
    // its own height.
    EXPECT_EQ(d->ScrollBar()->geometry().top(), now.y() + now.height());
    EXPECT_EQ(d->ScrollBar()->geometry().height(), bar.height());
    // The plot keeps its width in a field of its own, which has to follow the widget's geometry.
    EXPECT_EQ(d->m_pPlot->m_iWidth, now.width());
    // Never smaller than ten pixels.
    d->resize(60, 60);
    QApplication::processEvents();
    // A 60 by 60 window leaves less than this once the margins are taken off, so the lower bound
    // applies in both directions.
    EXPECT_EQ(d->m_pPlot->geometry().width(), 10);
    EXPECT_EQ(d->m_pPlot->geometry().height(), 10);
}

// A black-and-white scanner: the green button is "&Gray", the only one.
TEST_F(NoiseDialogTest, ABlackAndWhiteScannerShowsOnlyGrayAndItsAverage)
{
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) {
        s.scannerType = 2;
        s.inquiryBytes.push_back({0xC1, 8, {0x00}});
    }));
    // Checks the station itself first; on a colour scanner the expectations about hidden buttons
    // below would mean nothing.
    ASSERT_FALSE(m_s.IsColorScanner());
    auto d = Make<CNoiseCheck_SM_Dialog>();
    ASSERT_NO_FATAL_FAILURE(ShowAndPaint(*d));
    d->RunNoiseTest();
    EXPECT_TRUE(d->Radio(1018)->isHidden());
    EXPECT_TRUE(d->Radio(1020)->isHidden());
    EXPECT_TRUE(d->Radio(1029)->isHidden());
    EXPECT_FALSE(d->Radio(1019)->isHidden());
    EXPECT_EQ(d->Radio(1019)->text(), "&Gray");
    EXPECT_TRUE(d->Radio(1019)->isChecked());
    // The single gray measurement is kept in the green profile, matching the green button that
    // carries the "&Gray" caption.
    ASSERT_TRUE(d->m_NoiseTest.m_green.bytes);
    // An empty or black profile would stay below this; the label check that follows would accept
    // even an average of 0.
    EXPECT_GT(d->m_NoiseTest.m_green.average, 100);
    EXPECT_EQ(d->Label(1011)->text(), QString("Average:  %1").arg(d->m_NoiseTest.m_green.average));
    EXPECT_TRUE(d->Button(2)->isEnabled());
    ExpectNoBoxes();
}

// Type 7 without the gray bit: a gray profile is measured; only the 593
// form offers it.
TEST_F(NoiseDialogTest, TypeSevenWithoutTheBitMeasuresGrayAndOnly593OffersIt)
{
    for (bool form593 : {false, true}) {
        SCOPED_TRACE(form593 ? "593" : "346");
        ASSERT_NO_FATAL_FAILURE(Open());
        // The precondition of the test: the lowest bit of this byte is the gray bit, and it must
        // be clear.
        ASSERT_EQ(m_s.InquiryPages().GetUInt8(PageC4, 11, 0) & 1, 0);
        std::unique_ptr<CNoiseCheck_SM_Dialog> d;
        if (form593)
            d = Make<C593_NoiseCheck_SM_Dialog>();
        else
            d = Make<CNoiseCheck_SM_Dialog>();
        ASSERT_NO_FATAL_FAILURE(ShowAndPaint(*d));
        d->RunNoiseTest();
        // Asserted for both forms, because the gray profile is measured even where no button
        // offers it.
        ASSERT_TRUE(d->m_NoiseTest.m_gray.bytes);
        EXPECT_EQ(d->Radio(1029)->isHidden(), !form593);
        EXPECT_EQ(d->Radio(1029)->text(), "Gra&y");
        if (form593) {
            d->Radio(1029)->click();
            const int width = d->m_Picture.m_iWidth;
            // One value per picture column. The length is checked first, so that the comparison
            // below stays inside the plot's data.
            ASSERT_EQ(d->m_pPlot->m_iLength, width);
            EXPECT_TRUE(std::equal(d->m_pPlot->m_pData.get(), d->m_pPlot->m_pData.get() + width,
                                   d->m_NoiseTest.m_gray.bytes.get()));
            EXPECT_EQ(d->Label(1011)->text(), QString("Average:  %1").arg(d->m_NoiseTest.m_gray.average));
        }
        ExpectNoBoxes();
        d.reset();
        StopStation();
    }
}

TEST_F(NoiseDialogTest, TheDpiModeButtonsFollowTheScannersModes)
{
    struct Case {
        uint8_t modes;
        std::vector<const char*> captions;  // of the visible buttons
    };
    // One bit per mode. With 0x01 there is nothing to choose between, so no button is shown, while
    // 0x03 shows two and 0x07 all three.
    const Case cases[] = {{0x01, {}}, {0x03, {"&300", "&600"}}, {0x07, {"&300", "&600", "&1200"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.modes));
        ASSERT_NO_FATAL_FAILURE(Open([&](qlnemu::ScannerSettings& s) { s.dpiModes = c.modes; }));
        auto d = Make<C593_NoiseCheck_SM_Dialog>();
        // Control 1024 goes with the DPI buttons in this form and is hidden when they are; in the
        // standard form the same number is a radio button that stays hidden.
        EXPECT_EQ(d->Control(1024)->isHidden(), c.captions.empty());
        for (int i = 0; i < 3; ++i) {
            QRadioButton* r = d->Radio(1030 + i);
            const bool shown = i < static_cast<int>(c.captions.size());
            EXPECT_EQ(r->isHidden(), !shown) << i;
            if (shown) {
                EXPECT_EQ(r->text().toStdString(), c.captions[i]);
                EXPECT_EQ(r->isChecked(), i == 0) << "300 dpi is the current resolution";
            }
        }
        StopStation();
    }
}

TEST_F(NoiseDialogTest, UseOneAndUseTwoSelectTheirModesForTheNextScan)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto d = Make<C593_NoiseCheck_SM_Dialog>();
    ASSERT_NO_FATAL_FAILURE(ShowAndPaint(*d));
    d->Radio(1031)->click();
    // The mode changes at the click itself; the picture keeps its old resolution until the next
    // scan.
    EXPECT_EQ(m_s.GetResolution(), 600);
    EXPECT_FALSE(d->Radio(1030)->isChecked());
    d->Radio(1032)->click();
    EXPECT_EQ(m_s.GetResolution(), 1200);
    d->Radio(1030)->click();
    EXPECT_EQ(m_s.GetResolution(), 300);
    d->Radio(1031)->click();
    // The scan picks up the 600 dpi chosen just before: 3 cameras * 8 inches * 600 = 14400
    // columns. The plot starts again unzoomed.
    d->OnRescan();
    EXPECT_EQ(d->m_Picture.m_iResolution, 600);
    EXPECT_EQ(d->m_Picture.m_iWidth, kCameras * 8 * 600);
    EXPECT_EQ(d->m_pPlot->m_iZoom, 1);
    EXPECT_TRUE(d->Button(1027)->isEnabled());
}

// Save through the file dialog, a path that cannot be written, "&Load" into
// the stand-in viewer and with none there, the print on a PDF printer.
TEST_F(NoiseDialogTest, SaveLoadAndPrintAfterARun)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    auto d = Make<CNoiseCheck_SM_Dialog>();
    ASSERT_NO_FATAL_FAILURE(ShowAndPaint(*d));
    d->RunNoiseTest();
    // Saving needs a finished run, so the button must have been enabled by the one above.
    ASSERT_TRUE(d->Button(1015)->isEnabled());
    FileSeam seam;
    SetFileDialogSeamForTesting(&seam);
    const std::string saved = m_root.sub("saved.con");
    seam.answer = saved;
    d->Button(1015)->click();
    ASSERT_EQ(seam.requests.size(), 1u);
    EXPECT_EQ(seam.requests[0].kind, FileDialogRequest::Kind::Save);
    EXPECT_EQ(seam.requests[0].fileName, "NOISE.CON");
    EXPECT_EQ(seam.requests[0].folder, m_program);
    std::ifstream in(saved, std::ios::binary);
    // Exactly the length of "[Noise Test]", the section line a saved file starts with.
    std::string head(12, '\0');
    in.read(head.data(), 12);
    EXPECT_EQ(head, "[Noise Test]");
    // A folder that is not there.
    seam.answer = m_root.sub("missing/folder/x.con");
    d->Button(1015)->click();
    EXPECT_FALSE(fs::exists(seam.answer));
    ASSERT_FALSE(m_prompt.Asked().empty());
    // A failed save is told through the operator prompt with the full path, while a missing viewer
    // below goes through the notify handler.
    EXPECT_EQ(m_prompt.Asked().back().text, "Noise file not saved: " + seam.answer);

    // "&Load": no viewer in the program folder.
    Notified().clear();
    const plat::NotifyHandler old = plat::SetNotifyHandler(&RecordNotify);
    seam.answer = saved;
    d->Button(1028)->click();
    ASSERT_EQ(seam.requests.back().kind, FileDialogRequest::Kind::Open);
    EXPECT_EQ(seam.requests.back().fileName, ".con");
    ASSERT_EQ(Notified().size(), 1u);
    EXPECT_EQ(Notified()[0].second, "File or path is not found ( Scopel6.exe )");
    // A stand-in that records its one argument.
    const std::string arg = m_root.sub("viewer.arg");
    {
        // The inner block closes the stream, so the script is complete on disk before it is
        // started.
        std::ofstream viewer(m_program + "Scopel6");
        // Writes the argument count and the first argument, so "1|path" proves that the path
        // arrived whole and as the only argument.
        viewer << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << arg << "'\n";
    }
    fs::permissions(m_program + "Scopel6", fs::perms::owner_all);
    d->Button(1028)->click();
    // Still the one message from before: this time the viewer was found.
    EXPECT_EQ(Notified().size(), 1u);
    plat::SetNotifyHandler(old);
    std::string recorded;
    // The viewer is a process of its own and may finish after the click returns, so its file is
    // polled for up to about 5 seconds.
    for (int i = 0; i < 500 && recorded.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream a(arg);
        std::getline(a, recorded);
    }
    EXPECT_EQ(recorded, "1|" + saved);

    // The print: one page on the PDF printer, the header of the run.
    const std::string pdf = m_root.sub("noise.pdf");
    controlstest::PdfPrintDialog printer(pdf);
    controlstest::Recording rec(&printer);
    d->Button(1026)->click();
    ASSERT_EQ(rec.journal.documents.size(), 1u);
    EXPECT_EQ(rec.journal.documents[0].pages, 1);
    EXPECT_TRUE(fs::file_size(pdf) > 0);
    EXPECT_EQ(d->m_pPlot->m_strHeader[0], "Noise Test");
    // rfind with position 0 tests for a prefix; the scanner's name after it is left open.
    EXPECT_EQ(d->m_pPlot->m_strHeader[1].rfind("Scanner Name:   ", 0), 0u);
    EXPECT_EQ(d->m_pPlot->m_strHeader[2], "Date:           " + d->m_strDate);
    EXPECT_EQ(d->m_pPlot->m_strHeader[3], "Limit:          7");
    // Without this the date line above would also match if both dates were empty.
    EXPECT_FALSE(d->m_strDate.empty());
    for (const char* title : {"Red", "Green", "Blue"})
        EXPECT_NE(rec.texts.Find(title), nullptr) << title;
}

// The mouse over the plot: the cursor's position in the unit, a left click
// zooms in at the point, a right click out; the 593 form shows no position.
TEST_F(NoiseDialogTest, TheMouseZoomsAndTellsTheCursorPosition)
{
    ASSERT_NO_FATAL_FAILURE(Open({}, "CM"));
    // Both forms share one station and one ini. The first pass leaves the unit at inches, which
    // does not disturb the second, since the 593 form shows no position.
    for (bool form593 : {false, true}) {
        SCOPED_TRACE(form593 ? "593" : "346");
        std::unique_ptr<CNoiseCheck_SM_Dialog> d;
        if (form593)
            d = Make<C593_NoiseCheck_SM_Dialog>();
        else
            d = Make<CNoiseCheck_SM_Dialog>();
        ASSERT_NO_FATAL_FAILURE(ShowAndPaint(*d));
        d->RunNoiseTest();
        QWidget* plot = d->m_pPlot;
        const QPoint middle(plot->width() / 2, plot->height() * 3 / 4);
        // Sends the event straight to the plot, so no real pointer is needed offscreen. A move
        // carries no pressed button.
        auto send = [&](QEvent::Type type, Qt::MouseButton button) {
            QMouseEvent e(type, QPointF(middle), plot->mapToGlobal(QPointF(middle)), button,
                          type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
            QApplication::sendEvent(plot, &e);
        };
        send(QEvent::MouseMove, Qt::NoButton);
        // The middle of a 24-inch scanner: 30 cm.
        EXPECT_EQ(d->Label(1001)->text(), form593 ? QString() : QString("Cursor\nPosition:  30"));
        send(QEvent::MouseButtonPress, Qt::LeftButton);
        EXPECT_EQ(d->m_pPlot->m_iZoom, 2);
        // Qt delivers the second press of a quick pair as a double click, so it has to zoom as
        // well: 2 becomes 4.
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        EXPECT_EQ(d->m_pPlot->m_iZoom, 4);
        send(QEvent::MouseButtonPress, Qt::RightButton);
        EXPECT_EQ(d->m_pPlot->m_iZoom, 2);
        d->Button(1016)->click();
        EXPECT_EQ(d->m_pPlot->m_iZoom, 1);
        if (!form593) {
            d->Radio(1022)->click();
            send(QEvent::MouseMove, Qt::NoButton);
            EXPECT_EQ(d->Label(1001)->text(), "Cursor\nPosition:    12.0");
        }
    }
}

// Polls for the shown noise dialog and acts on it until `step` says done.
class WhileShown {
public:
    // Run and RunDirect block in the dialog's own event loop, so the test acts from a timer that
    // fires inside it. A step returns false to be called again at the next tick, and true once it
    // has closed the dialog. The object has to live until the blocking call returns.
    explicit WhileShown(std::function<bool(CNoiseCheck_SM_Dialog&)> step)
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this, step = std::move(step)] {
            if (m_finished)
                return;
            // Another modal window, such as a wait dialog, makes the cast give null, and the poll
            // simply goes on.
            auto* d = dynamic_cast<CNoiseCheck_SM_Dialog*>(QApplication::activeModalWidget());
            if (d != nullptr && d->isVisible() && step(*d))
                m_finished = true;
        });
        m_poll.start(5);
    }
    bool Finished() const { return m_finished; }

private:
    QTimer m_poll;
    bool m_finished = false;
};

// The item: its name, two independent runs (only the unit survives), and
// RunDirect's 593 form; the matrices are the stored ones after each.
TEST_F(NoiseDialogTest, TheItemRunsIndependentDialogsAndKeepsOnlyTheUnit)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    noise::Noise_Test item;
    // GetName hands over a new string, so the test takes ownership.
    std::unique_ptr<std::string> name(item.GetName());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(*name, "20. Noise Test");
    int runs = 0;
    {
        WhileShown first([&](CNoiseCheck_SM_Dialog& d) {
            // Exit enabled and the plot painted mean that the first run is over and clicks take
            // effect.
            if (!d.Button(2)->isEnabled() || !d.m_bPainted)
                return false;
            EXPECT_EQ(d.objectName(), "346");
            // Colour, unit and zoom are all changed from their starting values, so the second
            // dialog can show which of them survive.
            d.Radio(1020)->click();
            d.Radio(1022)->click();
            d.m_pPlot->ZoomIn(QPoint(d.m_pPlot->m_rect.left + 100, d.m_pPlot->m_rect.top + 100));
            EXPECT_EQ(d.m_pPlot->m_iZoom, 2);
            ++runs;
            d.Button(2)->click();
            return true;
        });
        EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
        EXPECT_TRUE(first.Finished());
    }
    EXPECT_TRUE(MatricesAreTheStoredOnes());
    EXPECT_EQ(Unit(), "Inch");
    {
        WhileShown second([&](CNoiseCheck_SM_Dialog& d) {
            if (!d.Button(2)->isEnabled() || !d.m_bPainted)
                return false;
            EXPECT_EQ(d.objectName(), "5346");
            EXPECT_EQ(d.m_pPlot->m_iZoom, 1);
            // Back to red and to zoom 1, while the unit still reads inches because it went through
            // the ini.
            EXPECT_EQ(d.m_NoiseTest.m_iSelectedColour, noise::kColourRed);
            EXPECT_TRUE(d.Radio(1018)->isChecked());
            EXPECT_FALSE(d.Radio(1020)->isChecked());
            EXPECT_EQ(d.m_pPlot->m_iUnit, noise::kUnitInch);
            EXPECT_TRUE(d.Radio(1022)->isChecked());
            ++runs;
            d.reject();  // Esc
            return true;
        });
        const QlnResult r = item.RunDirect(m_s.GetHandle());
        EXPECT_EQ(r, 0u);
        // This code would tell the host that the item has no direct run of its own.
        EXPECT_NE(r, kNoRunDirect);
        EXPECT_TRUE(second.Finished());
    }
    // The checks inside the steps count only if the steps ran; this proves that both did.
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(MatricesAreTheStoredOnes());
    ExpectNoBoxes();
}

// Exit of the 593 form while the first run has not started: the dialog
// closes without a scan, and the matrices are the stored ones.
TEST_F(NoiseDialogTest, The593ExitClosesAtOnceEvenWhileDisabled)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    C593_NoiseCheck_SM_Dialog d;
    d.SetScanner(&m_s);
    // Queued before DoModal and fired once its event loop runs, when the dialog is up but Exit is
    // still disabled.
    QTimer::singleShot(0, &d, [&] {
        EXPECT_FALSE(d.Button(2)->isEnabled());
        d.reject();
    });
    (void)d.DoModal();
    // The width is -1 until a picture has been taken.
    EXPECT_EQ(d.m_Picture.m_iWidth, -1) << "no scan";
    EXPECT_TRUE(MatricesAreTheStoredOnes());
    // The standard form ignores Esc while Exit is disabled.
    CNoiseCheck_SM_Dialog s;
    s.SetScanner(&m_s);
    s.OnInitDialog();
    // With the timer gone no run begins, so Exit stays disabled and reject must leave the window
    // open.
    s.killTimer(s.m_iStartTimer);
    s.m_iStartTimer = 0;
    s.show();
    s.reject();
    EXPECT_TRUE(s.isVisible());
}

// No sheet: the paper dialog asks (no box for the set-up's "no paper"); its cancel closes the noise dialog and
// the matrices are restored all the same.
TEST_F(NoiseDialogTest, ThePaperDialogsCancelClosesTheDialogAndRestoresTheMatrices)
{
    // A sheet laid in by hand (the stitching sheet), taken out: loads find
    // no medium.
    ASSERT_NO_FATAL_FAILURE(Open([](qlnemu::ScannerSettings& s) { s.optics.sheet = qlnemu::optics::SheetKind::Stitching; }));
    m_emulator->SetSheetInserted(0, false);
    // Confirms that the scanner reports no paper; otherwise the paper dialog would not be needed.
    ASSERT_EQ(m_s.GetPaperStatus(), 0);
    CNoiseCheck_SM_Dialog d;
    d.SetScanner(&m_s);
    bool asked = false;
    QTimer poll;
    // The paper dialog opens inside DoModal, so a timer has to find it there and press its cancel
    // button, which is looked up by its number as object name.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* paper = dynamic_cast<noise::CWait_For_Paper_Dialog*>(QApplication::activeModalWidget())) {
            asked = true;
            if (auto* cancel = paper->findChild<QPushButton*>("1006"))
                cancel->click();
        }
    });
    poll.start(5);
    (void)d.DoModal();
    // Shows that the dialog closed by way of the paper question and not for some other reason.
    EXPECT_TRUE(asked);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.m_Picture.m_iWidth, -1) << "no scan";
    EXPECT_TRUE(MatricesAreTheStoredOnes());
    ExpectNoBoxes();
}

}  // namespace noisedialogtest
