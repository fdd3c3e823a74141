// The older software oscilloscope's scan loop, correction, camera motor and
// camera alignment tool runs, offscreen on the scripted stand-in scanner
// with the manual platform clock.
#include <QAbstractButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "OscRig.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/oscilloscope/OldOscilloscopeDialog.h"
#include "optotune/oscilloscope/OldOscilloscopeScanLoop.h"

namespace osctest {
namespace {

constexpr int kImage = 0;  // READ data type 0: the image data
// Read answers are keyed with the data type above bit 16 and the qualifier below it, so this is
// type 0x80 with qualifier 0; the key (255 << 16) | 2 further down is built the same way.
constexpr int kStatus = 0x80 << 16;
// Two RGB lines of the 12-inch scanner at 600 dpi.
constexpr size_t kBlockBytes = 2 * 13680 * 3;

// Runs the real scan loop inside the test's own thread: the start tick enters the loop, and
// m_onPass is the test's one way in while it runs. One loop object serves a whole test, so its
// picture and run counters add up over several dialogs; tests that make more than one dialog
// compare differences.
class OldLoopTest : public OscTest {
protected:
    void SetUp() override
    {
        OscTest::SetUp();
        SetType(2);
        SetBE32(0xC1, 28, 12 * 1200);  // 12 inches wide
        Page(0xC1, 66) = 80;           // the window descriptor
        // The answer for image reads once the scripted list in reads is used up, which lets the
        // loop go on for as many passes as a test wants.
        m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, 0x80)};
    }
    // Tests change inquiry pages first and make the dialog afterwards. The cached pages have to go
    // before AttachScanner, or a second dialog in the same test would see the type or camera count
    // of the case before it.
    std::unique_ptr<COld_Oscilloscope_Dialog> Make()
    {
        m_s.ClearInquiryPages();
        auto d = std::make_unique<COld_Oscilloscope_Dialog>(m_loop);
        d->AttachScanner(&m_s);
        // The result lives in the fixture, so it can still be read after the dialog is gone.
        d->m_piResult = &m_result;
        return d;
    }
    // Shows the dialog and gives it the first tick of its start timer; `pass`
    // runs after every pass (100 ms of the manual clock later) and ends the
    // loop by returning false.
    void Run(COld_Oscilloscope_Dialog& d, std::function<bool(int pass)> pass)
    {
        int n = 0;
        m_loop.m_onPass = [&, pass](COld_Oscilloscope_Dialog& dialog) {
            // The clock moves after the pass's picture has been read: the first picture falls at
            // the loop's start, the tenth 900 ms later.
            m_clock.clock().Advance(100);
            // The pass index starts at 0 and the pass that returns false has already been made, so
            // "return n < 3" gives four passes.
            if (!pass(n++))
                dialog.m_bStopRequested = true;
            // A backstop against a loop that never honours the stop request; it lies well above
            // the 1001 passes of the longest test.
            if (n > 5000)
                m_loop.m_bAbort = true;
        };
        Show(d);
        // Returns only after the loop has ended, so checks behind Run see the stopped state;
        // anything true only while scanning must be sampled inside pass.
        d.OnTimer(1);
    }
    // Shown and painted; the start tick is the test's to give (on a slow run
    // the timer's own could come while the window is waited for).
    static void Show(COld_Oscilloscope_Dialog& d)
    {
        d.show();
        // Has to come before the wait and processEvents, since both deliver timer events and a
        // tick there would enter the loop before the test is ready.
        d.m_pTimer1->stop();
        (void)QTest::qWaitForWindowExposed(&d, 1000);
        // The result of the wait is ignored, so the paint is forced here rather than left to the
        // window system.
        d.repaint();
        QCoreApplication::processEvents();
        ASSERT_TRUE(d.m_bPainted);
    }
    // Imitates a button's state change and then its command. Without uncheck the box is toggled;
    // with uncheck the pair acts like radio buttons: the old one is cleared and id ends up ticked,
    // even if it was ticked before or is the same button.
    static void Click(COld_Oscilloscope_Dialog& d, int id, int uncheck = 0)
    {
        if (uncheck)
            d.Check(uncheck, false);
        d.Check(id, !d.IsChecked(id) || uncheck != 0);
        d.OnCommand(id);
    }
    // Picks the SEND commands of one data type (a) and qualifier (b), in the order they were sent,
    // from those recorded since the list was last cleared.
    std::vector<qlntest::Command> Sends(int type, int qualifier) const
    {
        std::vector<qlntest::Command> out;
        for (const auto& c : m_scanner.Of("send"))
            if (c.a == type && c.b == qualifier)
                out.push_back(c);
        return out;
    }
    COldOscilloscopeScanLoop m_loop;
    QlnResult m_result = 0;
};

// ---- The loop ----

TEST_F(OldLoopTest, StartsUncorrectedInGreenAndScansFromTheFirstTick)
{
    auto d = Make();
    bool running = false;
    Run(*d, [&](int n) {
        // Sampled in the pass because the flag is false again once Run returns.
        running = d->m_bLoopRunning;
        return n < 3;
    });
    EXPECT_TRUE(running);
    // Passes 0 to 3, one picture each.
    EXPECT_EQ(m_loop.m_iPictures, 4);
    EXPECT_EQ(d->m_ContScan.m_eColor, QLN_COLOR_GREEN);
    EXPECT_FALSE(d->m_ContScan.m_bCorrected);
    EXPECT_TRUE(d->IsChecked(1062));
    EXPECT_FALSE(d->IsChecked(1064));
    EXPECT_TRUE(Logged("green 8"));
    EXPECT_TRUE(d->Control(1039)->isEnabled());
    EXPECT_EQ(d->Text(1117), "GREEN");
    EXPECT_FALSE(d->m_bLoopRunning);
    EXPECT_EQ(d->m_pWaitDialog != nullptr, true);  // the loop's end shows it until the next action
}

TEST_F(OldLoopTest, AStartTickDuringTheCorrectionStartsNoSecondOne)
{
    auto d = Make();
    // Stops at the first pass, so the scan that follows the correction ends after one picture.
    m_loop.m_onPass = [](COld_Oscilloscope_Dialog& dialog) { dialog.m_bStopRequested = true; };
    Show(*d);
    d->Check(1003, true);
    int ticks = 0;
    // Fires as soon as the correction lets events run while it waits. The tick count checked below
    // proves that it really arrived in that time.
    QTimer::singleShot(0, d.get(), [&] {
        ++ticks;
        d->OnTimer(1);
    });
    m_scanner.commands.clear();
    m_loop.OnExecuteCorrectionButton(*d);
    EXPECT_EQ(ticks, 1);
    // A tick that began a correction or a loop of its own would show as a second scan command.
    EXPECT_EQ(m_scanner.Of("scan").size(), 1u);
    EXPECT_TRUE(d->m_ContScan.m_bCorrected);
}

TEST_F(OldLoopTest, ReadErrorsByScannerType)
{
    struct Case {
        int type;
        int sense;
        bool staysOpen;
        bool removed;
    };
    // Sense 0x2C00 is passed over without a message on types 7 and 8 but closes the dialog on type
    // 4. Sense 0x3B0D closes it on type 2, while type 7 shows the error and scans on.
    const Case cases[] = {{7, 0x2C00, true, true}, {8, 0x2C00, true, true}, {4, 0x2C00, false, false},
                          {2, 0x3B0D, false, false}, {7, 0x3B0D, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.sense);
        SetType(c.type);
        // The first read succeeds and the second fails with result 2 and no data, so the error
        // always meets a loop that has already made one pass. Later reads get the good block from
        // SetUp.
        m_scanner.reads[kImage] = {{0, qlntest::Bytes(kBlockBytes, 0x80)}, {2, {}}};
        m_scanner.lastAsc = c.sense;
        const size_t askedBefore = m_prompt.Asked().size();
        // Deleted for each case, so that a file from an earlier dialog cannot be taken for one
        // written by this one.
        std::filesystem::remove(m_program + "/Kaldor6.ini");
        auto d = Make();
        int passes = 0;
        Run(*d, [&](int n) {
            passes = n + 1;
            return n < 4;
        });
        EXPECT_EQ(d->isVisible(), c.staysOpen);
        EXPECT_EQ(Logged("Removing error 0x2C00 Incorrect scanner status"), c.removed);
        if (c.staysOpen) {
            EXPECT_GE(passes, 5);  // it scanned on after the error
        } else {
            // Closed at once, without the checks of Exit: nothing written.
            EXPECT_EQ(d->result(), QDialog::Rejected);
            EXPECT_TRUE(d->m_bClosing);
            EXPECT_FALSE(std::filesystem::exists(m_program + "/Kaldor6.ini"));
            // The failed second read ends the loop before its pass hook is called.
            EXPECT_EQ(passes, 1);
        }
        // The prompt keeps its list over all cases, hence the difference: no message for a removed
        // error, exactly one for the others.
        EXPECT_EQ(m_prompt.Asked().size() - askedBefore, c.removed ? 0u : 1u);
        // Each case needs a fresh log, because Logged would otherwise still find the removal line
        // of the first two cases.
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log);
    }
}

TEST_F(OldLoopTest, ColourChangesStopOnlyForTheScanMode)
{
    struct Step {
        int colour;
        bool restarts;
    };
    // From green: blue and red scan on; gray (also again) and the colour
    // after it restart in the other scan mode.
    const Step steps[] = {{QLN_COLOR_BLUE, false}, {QLN_COLOR_RED, false}, {QLN_COLOR_GRAY, true},
                          {QLN_COLOR_GRAY, true}, {QLN_COLOR_GREEN, true}, {QLN_COLOR_RED, false}};
    auto d = Make();
    std::vector<int> runs;
    size_t step = 0;
    Run(*d, [&](int n) {
        // The first entry is made at pass 1, so runs[k] holds the run count seen at pass k + 1.
        if (n > 0)
            runs.push_back(m_loop.m_iRuns);
        if (step == sizeof steps / sizeof steps[0])
            return false;
        // Changes are made on even passes and observed on the odd ones after them: step i is
        // clicked at pass 2i and its effect stands in runs[2i].
        if (n % 2 == 0) {
            // Gray has its own button, 1098; the other colours sit at 1078 plus their number, so
            // green is 1079 and blue 1080. For gray after gray both arguments are 1098, and Click
            // leaves it ticked.
            const int id = steps[step].colour == QLN_COLOR_GRAY ? 1098 : 1078 + steps[step].colour;
            Click(*d, id, d->m_ContScan.m_eColor == QLN_COLOR_GRAY ? 1098 : 1078 + d->m_ContScan.m_eColor);
            ++step;
        }
        return true;
    });
    // Runs after each change's next pass.
    int expected = 1;
    // The expected run counts after the six steps are 1, 1, 2, 3, 4 and 4.
    for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
        expected += steps[i].restarts ? 1 : 0;
        SCOPED_TRACE(i);
        // Guards the index below: it amounts to 2i < runs.size(), so a loop that ended early fails
        // here instead of reading past the end.
        ASSERT_LT(2 * i + 1, runs.size() + 1);
        EXPECT_EQ(runs[2 * i], expected);
    }
    // A restart must go round in the same frame; a loop called again from inside itself would
    // raise this depth.
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
}

TEST_F(OldLoopTest, AThousandRestartsKeepOneLoopFrame)
{
    // Image reads bring no data in this test; it is about runs and loop depth, not pictures.
    m_scanner.lastRead[kImage] = {};
    auto d = Make();
    Run(*d, [&](int n) {
        // Pass 0 asks for green, which is already selected. From pass 1 on gray and green
        // alternate, and each change switches the scan mode: 999 restarts and the first run make
        // the 1000 expected below.
        if (n < 1000)
            d->OnColour(n % 2 ? QLN_COLOR_GRAY : QLN_COLOR_GREEN);
        return n < 1000;
    });
    EXPECT_GE(m_loop.m_iRuns, 1000);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    // Back at zero, so each entry into the loop was matched by its exit.
    EXPECT_EQ(m_loop.m_iDepth, 0);
}

TEST_F(OldLoopTest, PacedViewsDrawOncePerFrameAndShowTheNewestLineWhenTheLoopStops)
{
    // Passes 4 ms of the manual clock apart, each read a line of its own:
    // the views draw a new line every fourth pass, every pass is analysed,
    // and the stopped loop shows the newest line's drawing.
    for (const bool paced : {true, false}) {
        SCOPED_TRACE(paced);
        m_loop.m_bPaceViews = paced;
        auto d = Make();
        std::vector<qln::controls::CLPFControle*> views = {d->m_pOverview, d->m_pLeftDetail, d->m_pRightDetail};
        // Both rounds use the same loop, so the pictures of the first must be subtracted in the
        // second.
        int passes = 0, waited = 0, picturesBefore = m_loop.m_iPictures;
        std::vector<uint8_t> newest;
        // Set directly instead of through Run, whose 100 ms step would open a new frame on every
        // pass.
        m_loop.m_onPass = [&](COld_Oscilloscope_Dialog& dialog) {
            ++passes;
            const uint8_t* line = dialog.m_ContScan.GetColorBuffer(1);
            ASSERT_NE(line, nullptr);
            // Copied, because the next read overwrites the colour buffer; after the loop this
            // holds the line of the last pass.
            newest.assign(line, line + dialog.m_ContScan.m_iLineLength);
            bool waits = false;
            for (qln::controls::CLPFControle* v : views)
                waits = waits || v->DrawingWaitsForFrame();
            waited += waits ? 1 : 0;
            EXPECT_EQ(m_loop.m_iPictures - picturesBefore, passes);
            EXPECT_EQ(dialog.Text(1117), "GREEN");
            // Prepares the next read with a different grey level: 0x48 after pass 1, 0x50 after
            // pass 2, and 0x40 again after pass 16. Neighbouring passes never share a value, so a
            // view left with an older line is noticed.
            m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, static_cast<uint8_t>(0x40 + 8 * (passes % 16)))};
            m_clock.clock().Advance(4);
            if (passes >= 24)
                dialog.m_bStopRequested = true;
        };
        Show(*d);
        d->OnTimer(1);
        ASSERT_EQ(passes, 24);
        // Passes 1, 5, 9 ... open a frame (16 ms of the clock), the others wait.
        EXPECT_EQ(waited, paced ? 18 : 0);
        for (qln::controls::CLPFControle* v : views) {
            EXPECT_FALSE(v->DrawingWaitsForFrame());
            // The line read last (the view's copy of it) is what is drawn.
            ASSERT_EQ(static_cast<size_t>(v->Length()), newest.size());
            EXPECT_TRUE(std::equal(newest.begin(), newest.end(), v->Profile()));
            // What the view shows is captured before DrawVisibleRange draws it afresh. Equal
            // images mean the end of the loop had already drawn the newest line.
            const QImage shown = v->grab().toImage();
            v->DrawVisibleRange();
            EXPECT_EQ(shown, v->grab().toImage());
        }
    }
}

TEST_F(OldLoopTest, PictureRateAfterTenCountedPictures)
{
    for (int pixels : {1800, 0}) {
        SCOPED_TRACE(pixels);
        // The cameras' pixel counts give the picture its width.
        qlntest::Bytes counts;
        // Two bytes for each of eight cameras, high byte first: 1800 is 0x07 0x08. With 0 the
        // picture gets no usable width.
        for (int c = 0; c < 8; ++c)
            counts.insert(counts.end(), {static_cast<uint8_t>(pixels >> 8), static_cast<uint8_t>(pixels & 0xFF)});
        m_scanner.lastRead[(255 << 16) | 2] = {0, counts};
        auto d = Make();
        std::vector<std::string> texts;
        Run(*d, [&](int n) {
            // Taken after the pass, so texts[9] is the display once ten pictures have been read.
            texts.push_back(d->Text(1092));
            return n < 20;
        });
        if (pixels > 0) {
            ASSERT_GT(d->m_ContScan.m_Pic.m_iWidth3, 1000);
            // A picture every 100 ms of the manual clock: the first ten from
            // the loop's start (900 ms), then ten in a second.
            EXPECT_EQ(texts[8], "0.0 Pic/sec");
            // Ten pictures in 0.9 s; the next ten span 900 ms to 1900 ms, a full second, and give
            // 10.0.
            EXPECT_EQ(texts[9], "11.1 Pic/sec");
            EXPECT_EQ(texts[19], "10.0 Pic/sec");
        } else {
            // Pictures without a width above 1000 are not counted.
            EXPECT_LE(d->m_ContScan.m_Pic.m_iWidth3, 1000);
            EXPECT_EQ(texts[19], "0.0 Pic/sec");
        }
    }
}

TEST_F(OldLoopTest, StitchAreaAnalysisFollowsTheOapFile)
{
    // The case without the file has to come first, since the file stays in the program folder once
    // written.
    for (bool file : {false, true}) {
        SCOPED_TRACE(file);
        if (file)
            std::ofstream(m_program + "/Brisel.OAP") << "x";
        auto d = Make();
        Run(*d, [](int n) { return n < 1; });
        EXPECT_EQ(d->m_Stitch.analysis, file);
        // The SCA flag is not set with it.
        EXPECT_FALSE(d->m_Stitch.sca);
        EXPECT_EQ(d->m_pOverview->m_bMarkersOn, file);
    }
}

TEST_F(OldLoopTest, AColourClearsTheStitchAreaAndScaFlagsForGood)
{
    SetCameras(2);
    auto d = Make();
    d->show();
    d->repaint();
    QCoreApplication::processEvents();
    // The box is shown and enabled by hand, so the test does not depend on whether this scanner's
    // set-up offers it.
    d->Show(1146, true);
    d->Enable(1146, true);
    Click(*d, 1146);
    ASSERT_TRUE(d->m_Stitch.analysis);
    ASSERT_TRUE(d->m_Stitch.sca);
    Click(*d, 1080, 1079);  // blue
    EXPECT_FALSE(d->m_Stitch.analysis);
    EXPECT_FALSE(d->m_Stitch.sca);
    EXPECT_FALSE(d->IsChecked(1146));
    // Another box leaves them cleared.
    Click(*d, 1147);
    EXPECT_FALSE(d->m_Stitch.analysis);
    EXPECT_FALSE(d->m_Stitch.sca);
}

TEST_F(OldLoopTest, AResolutionChangeFreesTheBuffersAndRestartsAtTheNewResolution)
{
    Page(0xC1, 125) = 0x07;
    const int dpis[3] = {300, 600, 1200};
    for (int i = 0; i < 3; ++i) {
        // High byte first in pairs from byte 135: 300 is 0x01 0x2C at 135 and 136, 600 is 0x02
        // 0x58 at 137 and 138, 1200 is 0x04 0xB0 at 139 and 140.
        Page(0xC1, 135 + 2 * i) = static_cast<uint8_t>(dpis[i] >> 8);
        Page(0xC1, 136 + 2 * i) = static_cast<uint8_t>(dpis[i] & 0xFF);
    }
    auto d = Make();
    int lengthAtRestart = -1, runsBefore = 0;
    Run(*d, [&](int n) {
        if (n == 1) {
            runsBefore = m_loop.m_iRuns;
            Click(*d, 1002, 1004);
            // The click only marks the change; the loop carries it out after this pass and clears
            // the flag when it restarts.
            EXPECT_TRUE(d->m_bResolutionChange);
        }
        // The first pass of the new run, the earliest point at which the freed profile can be
        // seen.
        if (n == 2)
            lengthAtRestart = d->m_pRightReference->Length();
        return n < 3;
    });
    EXPECT_EQ(d->m_iSelectedDpi, 300);
    EXPECT_FALSE(d->m_bResolutionChange);
    EXPECT_EQ(m_loop.m_iRuns, runsBefore + 1);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    // The five views' profiles were freed; the scan was set up again.
    EXPECT_EQ(lengthAtRestart, 0);
    EXPECT_GE(m_scanner.Count("setwindow"), 2u);
}

TEST_F(OldLoopTest, ExitWhileScanningClosesAfterTheScanStopped)
{
    auto d = Make();
    size_t commandsAtExit = 0;
    Run(*d, [&](int n) {
        if (n == 1) {
            commandsAtExit = m_scanner.commands.size();
            // A real click on Exit from inside a pass. The loop is still on the stack, so the
            // dialog may only note the wish here and must stay visible until the loop has stopped.
            QTest::mouseClick(static_cast<QAbstractButton*>(d->Control(2)), Qt::LeftButton);
            EXPECT_TRUE(d->m_bExitPending);
            EXPECT_TRUE(d->isVisible());
        }
        // The test never asks for a stop itself; the loop ends through Exit alone, after its
        // second picture.
        return true;
    });
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(m_loop.m_iPictures, 2);
    // After Exit: the scan stopped, then the pixel mask on and the refeed.
    const std::vector<qlntest::Command> after(m_scanner.commands.begin() + static_cast<long>(commandsAtExit),
                                              m_scanner.commands.end());
    // Index of the first matching SEND after Exit, or the size of the list if there is none, so
    // "less than size" means it was sent.
    auto at = [&](int type, int qualifier) {
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i].op == "send" && after[i].a == type && after[i].b == qualifier)
                return i;
        return after.size();
    };
    ASSERT_LT(at(128, 1), after.size());
    ASSERT_LT(at(131, 4), after.size());
    // The required order of the SENDs is type 128 qualifier 1, type 131 qualifier 4, then type 128
    // qualifier 3.
    EXPECT_LT(at(128, 1), at(131, 4));
    EXPECT_LT(at(131, 4), at(128, 3));
}

// ---- The K-plate view ----

TEST_F(OldLoopTest, KPlateViewWithoutAValidMeasurement)
{
    Page(0xC1, 128) = 28;  // family group 2
    auto d = Make();
    Run(*d, [&](int n) {
        if (n == 0) {
            // Set beforehand, so that finding it false afterwards shows the view cleared it and
            // did not merely leave it alone.
            d->m_pWidthCentre->m_bWidthValid = true;
            Click(*d, 1108, 1103);
        }
        return n < 2;
    });
    EXPECT_TRUE(d->m_bKPlateMode);
    const CWidthCenter_Control& w = *d->m_pWidthCentre;
    EXPECT_FALSE(w.m_bWidthValid);
    EXPECT_FALSE(w.m_bCentreValid);
    EXPECT_EQ(w.m_dWidthWindow, 2.0);
    EXPECT_EQ(w.m_dWidthFull, 100.0);
    EXPECT_EQ(w.m_dWidthMark, 0.0);
    EXPECT_EQ(w.m_dCentreWindow, 20.0);
    EXPECT_EQ(w.m_dCentreFull, 100.0);
    EXPECT_EQ(w.m_dCentreMark, 0.0);
    EXPECT_EQ(m_result, 0x823703E5u);
}

TEST_F(OldLoopTest, KPlateViewControlIsDrawnAtTheViewsFramesWithTheNewestValues)
{
    // Passes 4 ms apart after the K-plate view's frame: the width-centre
    // control takes every pass's values, keeps its picture until the next
    // frame and is drawn with the last pass's values when the run ends.
    Page(0xC1, 128) = 28;  // family group 2
    auto d = Make();
    CWidthCenter_Control& w = *d->m_pWidthCentre;
    int passes = 0;
    bool stored = true, kept = true;
    QImage marked;
    m_loop.m_onPass = [&](COld_Oscilloscope_Dialog& dialog) {
        ++passes;
        if (passes == 1) {
            Click(dialog, 1108, 1103);
            // More than a 16 ms frame, so pass 2 opens a new frame and the passes after it, at 4
            // and 8 ms, fall inside that frame.
            m_clock.clock().Advance(100);
            return;
        }
        if (passes == 2) {
            // Drawn with other values at once: the picture the next passes keep.
            w.m_bWidthValid = true;
            // The values differ from those the view sets without a measurement (2.0 and 20.0), so
            // both the stored numbers and the picture tell who wrote last.
            w.SetValues(1.0, 100.0, 0.9, 1.9, 100.0, 1.5);
            // A deep copy; the control goes on painting into its own image.
            marked = w.CachedImage()->copy();
        } else {
            // Passes 3 and 4: the numbers are already the loop's own while the picture is still
            // the marked one.
            stored = stored && !w.m_bWidthValid && w.m_dWidthWindow == 2.0 && w.m_dCentreWindow == 20.0;
            kept = kept && *w.CachedImage() == marked;
        }
        m_clock.clock().Advance(4);
        if (passes >= 4)
            dialog.m_bStopRequested = true;
    };
    Show(*d);
    d->OnTimer(1);
    ASSERT_TRUE(d->m_bKPlateMode);
    ASSERT_EQ(passes, 4);
    EXPECT_TRUE(stored);
    EXPECT_TRUE(kept);
    ASSERT_NE(w.CachedImage(), nullptr);
    const QImage shown = w.CachedImage()->copy();
    // The picture did change when the run ended, and drawing it once more changes nothing, so it
    // was made from the last values.
    EXPECT_NE(shown, marked);
    (void)w.Redraw();
    EXPECT_EQ(shown, *w.CachedImage());
}

TEST_F(OldLoopTest, KPlateViewOfEightCamerasOfNoneAndWithoutAResultPointer)
{
    struct Case {
        int cameras;
        bool resultPointer;
    };
    for (const Case c : {Case{8, true}, Case{0, true}, Case{4, false}}) {
        SCOPED_TRACE(testing::Message() << c.cameras << " " << c.resultPointer);
        Page(0xC1, 128) = 28;  // family group 2
        SetCameras(c.cameras);
        // A marker value: without a result pointer it must still be 7 at the end.
        m_result = 7;
        auto d = Make();
        if (!c.resultPointer)
            d->m_piResult = nullptr;
        int pictures = 0;
        Run(*d, [&](int n) {
            if (n == 0) {
                Click(*d, 1108, 1103);
                // Selects the eighth camera in each case, also where the scanner reports four
                // cameras or none; the view has to bear an index beyond the camera count.
                Click(*d, CameraButtonId(7), CameraButtonId(0));
            }
            pictures = m_loop.m_iPictures;
            return n < 3;
        });
        EXPECT_TRUE(d->m_bKPlateMode);
        EXPECT_GE(pictures, 3);
        EXPECT_FALSE(d->m_pWidthCentre->m_bWidthValid);
        EXPECT_EQ(m_result, c.resultPointer ? 0x823703E5u : 7u);
        // The analysis writes through the dialog's own result pointer, so it must be null when the
        // dialog has none.
        EXPECT_EQ(d->m_3X.m_piResultCode, c.resultPointer ? reinterpret_cast<int*>(&m_result) : nullptr);
    }
}

// ---- The correction ----

TEST_F(OldLoopTest, CorrectedWhileScanningCorrectsWithItsTimeAndScansOnInBlue)
{
    auto d = Make();
    std::vector<std::string> texts;
    // Set on the main thread by the watch timer and read by the thread that polls the scanner,
    // hence atomic.
    std::atomic<bool> release{false};
    const std::thread::id main = std::this_thread::get_id();
    // The scanner adjusts until the wait box has shown 1 minute 25.
    m_scanner.onStatusRead = [&] {
        // Status reads on the main thread must not wait: the timer that sets release runs there,
        // and blocking it would hold the test until the limit below.
        if (std::this_thread::get_id() == main)
            return;
        // Gives up after 20000 waits of at least 1 ms, so a text that never appears fails the test
        // instead of hanging it.
        for (int i = 0; i < 20000 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    QTimer watch;
    bool exitRefused = false;
    // With an interval of 0 this runs whenever the correction lets events through, and so samples
    // the wait box while Run has not yet returned. A text is stored only when it differs from the
    // one before.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!d->m_pWaitDialog)
            return;
        const std::string t = d->m_pWaitDialog->Text();
        if (texts.empty() || texts.back() != t)
            texts.push_back(t);
        if (t == "Please wait...\n0.30" && !exitRefused) {
            // Exit is disabled while the scanner corrects.
            d->OnCancel();
            exitRefused = d->isVisible() && !d->m_bExitPending && !d->Control(2)->isEnabled();
        }
        if (t == "Please wait...\n1.25")
            release = true;
    });
    watch.start(0);
    bool clicked = false;
    int after = 0, runsAtClick = 0;
    Run(*d, [&](int) {
        if (!clicked) {
            clicked = true;
            runsAtClick = m_loop.m_iRuns;
            Click(*d, 1003, 1001);
            // The click itself corrects nothing: it leaves a pending correction and a stop
            // request, and the loop does the work once the current pass is over.
            EXPECT_TRUE(d->m_bCorrectionPending);
            EXPECT_TRUE(d->m_bStopRequested);
            return true;
        }
        return ++after < 3;
    });
    watch.stop();
    ASSERT_TRUE(release.load());
    const auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(at("Please wait...\n0.00"));
    EXPECT_TRUE(at("Please wait...\n0.01"));
    EXPECT_TRUE(at("Please wait...\n1.00"));
    EXPECT_TRUE(at("Please wait...\n1.25"));
    // Ten polls count as one second, so 1 minute 25 needs 850 of them.
    EXPECT_GE(m_loop.m_iCorrectionPolls, 850);
    EXPECT_TRUE(exitRefused);
    EXPECT_TRUE(d->m_ContScan.m_bCorrected);
    EXPECT_EQ(d->m_ContScan.m_eColor, QLN_COLOR_BLUE);
    EXPECT_TRUE(Logged("Blue 6\t"));
    EXPECT_TRUE(d->IsChecked(1064));
    EXPECT_FALSE(d->IsChecked(1062));
    // Correction and new scan together count as one further run, in the same loop frame.
    EXPECT_EQ(m_loop.m_iRuns, runsAtClick + 1);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_GE(after, 3);
    EXPECT_TRUE(d->Control(2)->isEnabled());
}

TEST_F(OldLoopTest, AnErrorOfTheCorrectionIsShownAndTheScanGoesOn)
{
    auto d = Make();
    int after = 0, runsAtClick = 0;
    bool clicked = false;
    size_t askedBefore = 0;
    Run(*d, [&](int) {
        if (!clicked) {
            clicked = true;
            runsAtClick = m_loop.m_iRuns;
            askedBefore = m_prompt.Asked().size();
            // The scanner refuses its correction with a sense code; the
            // set-up after it works.
            m_scanner.lastAsc = 0x3B0D;
            const std::thread::id main = std::this_thread::get_id();
            // Makes just the correction's SEND (type 0xFF) fail. The result is reset by the next
            // other command from the main thread, not by one from another thread, so the failure
            // is not wiped out before it has been noticed.
            m_scanner.onCommand = [this, main](const qlntest::Command& c) {
                if (c.op == "send" && c.a == 0xFF)
                    m_scanner.sendResult = 2;
                else if (std::this_thread::get_id() == main)
                    m_scanner.sendResult = 0;
            };
            Click(*d, 1003, 1001);
            return true;
        }
        return ++after < 2;
    });
    // The error shown once; the dialog scans on, corrected, in blue.
    const auto asked = m_prompt.Asked();
    ASSERT_EQ(asked.size(), askedBefore + 1);
    // Tests that the caption begins with "Error".
    EXPECT_EQ(asked.back().caption.rfind("Error", 0), 0u) << asked.back().caption;
    // The same sense code closes this scanner type's dialog when an image read fails; from a
    // correction it is only reported.
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(d->m_ContScan.m_bCorrected);
    EXPECT_EQ(d->m_ContScan.m_eColor, QLN_COLOR_BLUE);
    EXPECT_EQ(m_loop.m_iRuns, runsAtClick + 1);
    EXPECT_GE(after, 2);
}

TEST_F(OldLoopTest, ElapsedTextOfTheCorrection)
{
    struct Case {
        int polls;
        const char* text;
    };
    // Polls divided by ten are seconds, shown as minutes, a point and two digits of seconds: 590
    // is 59 s or 0.59, 6010 is 601 s or 10.01.
    for (const Case c : {Case{0, "0.00"}, Case{10, "0.01"}, Case{590, "0.59"}, Case{600, "1.00"}, Case{850, "1.25"},
                         Case{6010, "10.01"}})
        EXPECT_EQ(CorrectionElapsedText("Please wait...", c.polls), std::string("Please wait...\n") + c.text)
            << c.polls;
}

TEST_F(OldLoopTest, CorrectionColoursAndTheMtfBox)
{
    struct Case {
        bool corrected;
        int colour;
        int after;
        bool mtfEnabled;
    };
    FactoryMode();
    // Gray survives either way. Other colours become blue when corrected and green when
    // uncorrected, the MTF box being usable only after a correction.
    const Case cases[] = {{true, QLN_COLOR_GRAY, QLN_COLOR_GRAY, true},
                          {true, QLN_COLOR_RED, QLN_COLOR_BLUE, true},
                          {false, QLN_COLOR_BLUE, QLN_COLOR_GREEN, false},
                          {false, QLN_COLOR_GRAY, QLN_COLOR_GRAY, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        auto d = Make();
        m_loop.m_onPass = [](COld_Oscilloscope_Dialog& dialog) { dialog.m_bStopRequested = true; };
        d->show();
        d->repaint();
        QCoreApplication::processEvents();
        // Set directly rather than by a colour button, so that the correction alone decides the
        // colour found afterwards.
        d->m_ContScan.m_eColor = c.colour;
        d->Check(1003, c.corrected);
        d->Check(1001, !c.corrected);
        d->m_Flags.mtf = true;
        d->Check(1130, true);
        m_loop.OnExecuteCorrectionButton(*d);
        EXPECT_EQ(d->m_ContScan.m_eColor, c.after);
        EXPECT_EQ(d->m_ContScan.m_bCorrected, c.corrected);
        EXPECT_EQ(d->Control(1130)->isEnabled(), c.mtfEnabled);
        // Uncorrected switches MTF off; Corrected switches Quick Correct off.
        EXPECT_EQ(d->m_Flags.mtf, c.corrected);
        EXPECT_FALSE(d->IsChecked(1129));
        // Reads as: the focus test exists exactly when the scan is corrected.
        EXPECT_NE(d->m_pFocusTest == nullptr, c.corrected);
    }
}

TEST_F(OldLoopTest, CancelAtTheExtendedThicknessQuestionLeavesTheDialogIdle)
{
    auto d = Make();
    d->show();
    d->repaint();
    QCoreApplication::processEvents();
    qlntest::Bytes extended = Status(4, 48);
    // The bit that makes the dialog ask about the extended thickness.
    extended[6] = 0x08;
    // Two answers, because OK makes the dialog read the status again; the bit is still set, so it
    // asks a second time and meets Cancel.
    m_scanner.reads[kStatus] = {{0, extended}, {0, extended}};
    m_prompt.Push(qln::op::Answer::Ok);
    m_prompt.Push(qln::op::Answer::Cancel);
    d->Check(1001, false);
    d->Check(1003, true);
    m_loop.OnExecuteCorrectionButton(*d);
    const auto asked = m_prompt.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].caption, "CCD Adjustment Test");
    EXPECT_EQ(asked[0].text, "Extended Thickness is ON.\nLower Original Guide Plate.\nThen Press OK to continue.");
    EXPECT_EQ(m_loop.m_iRuns, 0);
    EXPECT_FALSE(d->m_bLoopRunning);
    // Exit and both motor buttons must be usable again, although no loop run came after the
    // question to restore them.
    for (int id : {2, 1106, 1107})
        EXPECT_TRUE(d->Control(id)->isEnabled()) << id;
    EXPECT_EQ(d->m_pWaitDialog, nullptr);
}

// ---- Motor and tool ----

TEST_F(OldLoopTest, MotorStepsOfTheSelectedCamera)
{
    struct Case {
        int camera;
        int id;
        bool sent;
        int32_t distance;
    };
    // Cameras 0 and 2 move by the same amount, 1106 backwards in sign and 1107 forwards; camera 1
    // stays where it is and nothing at all may be sent for it.
    const Case cases[] = {{0, 1106, true, -100000}, {0, 1107, true, 100000}, {1, 1106, false, 0},
                          {1, 1107, false, 0},      {2, 1107, true, 100000}};
    auto d = Make();
    ASSERT_TRUE(d->OnInitDialog());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.camera << " " << c.id);
        d->m_ContScan.m_iSelectedCamera = c.camera;
        m_scanner.commands.clear();
        m_loop.MotorStep(*d, c.id);
        const auto moves = Sends(248, 0);
        ASSERT_EQ(moves.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            const qlntest::Bytes& b = moves[0].data;
            ASSERT_EQ(b.size(), 5u);
            EXPECT_EQ(b[0], c.camera);
            // After the camera number comes the signed distance, high byte first: -100000 is FF FE
            // 79 60 and 100000 is 00 01 86 A0. The bytes are joined unsigned and converted at the
            // end, so the sign bit is not shifted into a signed value.
            const auto v = static_cast<int32_t>(static_cast<uint32_t>(b[1]) << 24 | static_cast<uint32_t>(b[2]) << 16 |
                                                static_cast<uint32_t>(b[3]) << 8 | b[4]);
            EXPECT_EQ(v, c.distance);
        }
    }
}

TEST_F(OldLoopTest, ToolButtonsRunTheToolWithoutStoppingTheLoop)
{
    struct Case {
        int id;
        int mode;
        bool historyReset;
        bool statesReset;
    };
    const Case cases[] = {{1160, 0, false, false}, {1161, 1, true, true}, {1166, 2, true, false},
                          {1164, 3, false, false}, {1168, 5, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto d = Make();
        int mode = -1, channels = 0, runs = 0;
        bool running = false, sameObjects = false, markers = false;
        // Stands in for the tool and notes what it would find on entry. The channel count is read
        // here, so a history reset must happen before the tool starts.
        m_loop.m_runTool = [&](COld_Oscilloscope_Dialog& dialog, CameraToolRunRecord& record) {
            mode = record.mode;
            channels = dialog.m_3X.m_Recorder.m_iChannels;
            running = dialog.m_bLoopRunning;
            sameObjects = record.analysis == &dialog.m_3X && record.scan == &dialog.m_ContScan;
            markers = dialog.m_pOverview->m_bMarkersOn;
            // Left behind as if by the tool; whether it survives shows if the error states are
            // cleared after the tool has returned, as expected for 1161 alone.
            dialog.m_3X.m_eError[2][0] = ERROR_3X_SWU_NOT_FOUND;
            return 0;
        };
        const int runsBefore = m_loop.m_iRuns;
        Run(*d, [&](int n) {
            if (n == 1) {
                // Any count other than -1 will do, -1 being what a reset history shows.
                d->m_3X.m_Recorder.m_iChannels = 4;
                d->m_ContScan.m_iSelectedCamera = 1;
                d->OnCommand(c.id);
                // Read right after the command, to show that the tool was run without a restart of
                // the loop.
                runs = m_loop.m_iRuns;
            }
            return n < 3;
        });
        EXPECT_EQ(mode, c.mode);
        EXPECT_TRUE(running);
        EXPECT_TRUE(sameObjects);
        EXPECT_TRUE(markers);
        EXPECT_EQ(channels, c.historyReset ? -1 : 4);
        EXPECT_EQ(d->m_3X.m_eError[2][0], c.statesReset ? ERROR_3X_NONE : ERROR_3X_SWU_NOT_FOUND);
        // The loop went on in the same run; the camera radios again.
        EXPECT_EQ(runs, runsBefore + 1);
        EXPECT_EQ(m_loop.m_iRuns, runsBefore + 1);
        EXPECT_TRUE(d->IsChecked(1085));
        // The function refers to variables of this round, so it must not outlive them in the
        // shared loop object.
        m_loop.m_runTool = nullptr;
    }
}

}  // namespace
}  // namespace osctest
