// The 593 oscilloscope's correction routine, scan set-up and loop,
// offscreen on the scripted stand-in scanner with the manual platform clock:
// the start and the close, the correction with its wait text and colours,
// read errors by scanner type, restarts and resolution changes in one frame,
// "Diff Scan"'s extra reads and the quick correction and save of a pass.
#include <QAbstractButton>
#include <QTimer>

#include <atomic>
#include <thread>

#include "OscRig.h"
#include "camera/FocusTest.h"
#include "optotune/oscilloscope/Oscilloscope593Dialog.h"
#include "optotune/oscilloscope/Oscilloscope593ScanLoop.h"

namespace osctest {
namespace {

constexpr int kImage = 0;  // READ data type 0: the image data
constexpr int kStatus = 0x80 << 16;
// Two RGB lines of the 12-inch scanner at 600 dpi.
constexpr size_t kBlockBytes = 2 * 13680 * 3;

class Loop593Test : public OscTest {
protected:
    void SetUp() override
    {
        OscTest::SetUp();
        Page(0xC0, 65) = 'x';
        SetBE32(0xC1, 28, 12 * 1200);  // 12 inches wide
        Page(0xC1, 66) = 80;           // the window descriptor
        // Every picture holds data, without CIS noise, and four cameras of
        // 3420 pixels.
        m_scanner.lastRead[kImage] = {0, Ramp()};
        qlntest::Bytes counts;
        for (int c = 0; c < 4; ++c)
            counts.insert(counts.end(), {static_cast<uint8_t>(10260 >> 8), static_cast<uint8_t>(10260 & 0xFF)});
        m_scanner.lastRead[(255 << 16) | 2] = {0, counts};
    }
    // A block whose values change along the line (no CIS noise).
    static qlntest::Bytes Ramp()
    {
        qlntest::Bytes b(kBlockBytes);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(20 + (i * 7) % 200);
        return b;
    }
    std::unique_ptr<C593_Oscilloscope_Dialog> Make()
    {
        auto d = std::make_unique<C593_Oscilloscope_Dialog>(m_loop);
        EXPECT_TRUE(d->SetScanner(&m_s));
        EXPECT_TRUE(d->OnInitDialog());
        return d;
    }
    // Paints the dialog and fires the start timer; `pass` runs after every
    // pass and stops the loop by returning false.
    void Run(C593_Oscilloscope_Dialog& d, std::function<bool(int pass)> pass)
    {
        int n = 0;
        m_loop.m_onPass = [&, pass](C593_Oscilloscope_Dialog& dialog) {
            m_clock.clock().Advance(100);
            if (!pass(n++))
                dialog.m_bStopRequested = true;
            if (n > 5000)
                dialog.m_bExiting = true;
        };
        d.show();
        d.repaint();
        QCoreApplication::processEvents();
        d.OnTimer(1);
    }
    bool LoggedEnding(const std::string& start, const std::string& end) const
    {
        for (const std::string& l : LogLines())
            if (l.rfind(start, 0) == 0 && l.size() >= end.size() && l.compare(l.size() - end.size(), end.size(), end) == 0)
                return true;
        return false;
    }
    C593OscilloscopeScanLoop m_loop;
};

TEST_F(Loop593Test, TheStartScansUncorrectedUntilExitThenRestoresTheScanner)
{
    auto d = Make();
    bool exited = false;
    Run(*d, [&](int n) {
        if (n == 3) {
            exited = true;
            d->OnCancel();
            EXPECT_TRUE(d->m_bExitRequested);
            EXPECT_TRUE(d->isVisible());
        }
        return true;
    });
    ASSERT_TRUE(exited);
    EXPECT_EQ(m_loop.m_iPasses, 4);
    EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(d->m_bExiting);
    EXPECT_FALSE(d->m_bScanning);
    EXPECT_FALSE(d->m_ContScan.m_bCorrected);
    EXPECT_TRUE(Logged("green 8"));
    // Type 7: the calculation list with the correction off, from line 2001.
    EXPECT_TRUE(LoggedEnding("CScanner::EnableCalculations called from C593_Oscilloscope_Dialog::OnExecuteCorrectionButton (",
                             "line 2001)"));
    // The view shows the scanned line, centred at the first picture.
    EXPECT_EQ(d->m_pView->Length(), d->m_ContScan.m_iLineLength);
    EXPECT_GT(d->m_ContScan.m_iLineLength, 0);
    EXPECT_EQ(d->m_pView->m_iCenter, d->m_ContScan.m_iLineLength / 2);
    EXPECT_EQ(d->m_pWaitDialog, nullptr);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_TRUE(m_prompt.Asked().empty());
}

TEST_F(Loop593Test, TheCorrectionRunsOnItsThreadWithTheWaitTextAndSetsTheColour)
{
    struct Case {
        bool factory;
        int software;  // page 193 byte 124 bit 0
        int colour;
        int after;
        const char* log;
    };
    const Case cases[] = {{false, 1, C593_Oscilloscope_Dialog::kRed, C593_Oscilloscope_Dialog::kGreen, "Green 6"},
                          {true, 1, C593_Oscilloscope_Dialog::kRed, C593_Oscilloscope_Dialog::kBlue, "Blue 6\t"},
                          {false, 0, C593_Oscilloscope_Dialog::kGreen, C593_Oscilloscope_Dialog::kBlue, "Blue 6\t"},
                          {false, 1, C593_Oscilloscope_Dialog::kGray, C593_Oscilloscope_Dialog::kGray, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour * 10 + c.factory);
        std::filesystem::remove(m_program + "/Fct_Kaldor6.ini");
        if (c.factory)
            FactoryMode();
        Page(0xC1, 124) = static_cast<uint8_t>(c.software);
        m_s.ClearInquiryPages();
        auto d = Make();
        std::vector<std::string> texts;
        std::atomic<bool> second{false};
        const std::thread::id main = std::this_thread::get_id();
        // A status read of the scanner's adjustment waits until the wait box
        // has counted a second, the correction's first command until the box
        // has shown "0.00" (each at most 20 s): the thread's wait reads no
        // status here, and on a busy machine the thread ended before the
        // loop's first poll, so the box's "0.00" was never seen.
        std::atomic<bool> zero{false};
        m_scanner.onStatusRead = [&] {
            if (std::this_thread::get_id() == main)
                return;
            for (int i = 0; i < 20000 && !second.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        m_scanner.onCommand = [&](const qlntest::Command&) {
            if (std::this_thread::get_id() == main)
                return;
            for (int i = 0; i < 20000 && !zero.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        QTimer watch;
        bool exitEnabled = false;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!d->m_pWaitDialog)
                return;
            const std::string t = d->m_pWaitDialog->Text();
            if (texts.empty() || texts.back() != t)
                texts.push_back(t);
            zero = zero || t == "Please wait...\n0.00";
            // While the correction runs "E&xit" is disabled.
            if (t.rfind("Please wait...\n", 0) == 0) {
                exitEnabled = exitEnabled || d->Control(2)->isEnabled();
                // A count after the first second: the scanner may finish.
                second = second || t != "Please wait...\n0.00";
            }
        });
        watch.start(0);
        bool clicked = false;
        int after = 0;
        Run(*d, [&](int) {
            if (!clicked) {
                clicked = true;
                d->m_ContScan.m_eColor = c.colour;
                d->Check(1001, false);
                d->Check(1003, true);
                d->OnCommand(1003);
                EXPECT_TRUE(d->m_bCorrectionRequested);
                return true;
            }
            return ++after < 2;
        });
        watch.stop();
        m_scanner.onStatusRead = nullptr;
        m_scanner.onCommand = nullptr;
        // The wait box counts from "0.00" (the count itself is the shared
        // correction thread's, tested with the main dialog's loop).
        EXPECT_NE(std::find(texts.begin(), texts.end(), "Please wait...\n0.00"), texts.end());
        EXPECT_FALSE(exitEnabled);
        EXPECT_TRUE(d->m_ContScan.m_bCorrected);
        EXPECT_EQ(d->m_ContScan.m_eColor, c.after);
        if (*c.log)
            EXPECT_TRUE(Logged(c.log));
        EXPECT_TRUE(LoggedEnding(
            "CScanner::EnableCalculations called from C593_Oscilloscope_Dialog::OnExecuteCorrectionButton (",
            "line 1900)"));
        EXPECT_NE(d->m_pFocusTest == nullptr, c.factory);
        EXPECT_EQ(d->IsChecked(1129), false);
        // The correction ran in the loop's frame and the scan went on.
        EXPECT_EQ(m_loop.m_iMaxDepth, 1);
        EXPECT_GE(after, 2);
        EXPECT_TRUE(d->Control(2)->isEnabled());
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log);
    }
}

TEST_F(Loop593Test, AStartTickDuringTheCorrectionStartsNoSecondOne)
{
    auto d = Make();
    m_loop.m_onPass = [](C593_Oscilloscope_Dialog& dialog) { dialog.m_bStopRequested = true; };
    d->show();
    d->m_pStartTimer->stop();
    d->repaint();
    QCoreApplication::processEvents();
    d->Check(1003, true);
    int ticks = 0;
    QTimer::singleShot(0, d.get(), [&] {
        ++ticks;
        d->OnTimer(1);
    });
    m_scanner.commands.clear();
    m_loop.OnExecuteCorrectionButton(*d);
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(m_scanner.Of("scan").size(), 1u);
    EXPECT_TRUE(d->m_ContScan.m_bCorrected);
}

TEST_F(Loop593Test, ExtendedThicknessCancelLeavesTheDialogIdle)
{
    auto d = Make();
    d->show();
    d->repaint();
    QCoreApplication::processEvents();
    qlntest::Bytes extended = Status(4, 48);
    extended[6] = 0x08;
    m_scanner.reads[kStatus] = {{0, extended}, {0, extended}};
    m_prompt.Push(qln::op::Answer::Ok);
    m_prompt.Push(qln::op::Answer::Cancel);
    d->Check(1001, false);
    d->Check(1003, true);
    m_loop.OnExecuteCorrectionButton(*d);
    const auto asked = m_prompt.Asked();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].caption, "CCD Adjustment Test");
    EXPECT_EQ(asked[1].text, "Extended Thickness is ON.\nLower Original Guide Plate.\nThen Press OK to continue.");
    EXPECT_EQ(m_loop.m_iRuns, 0);
    EXPECT_TRUE(d->Control(2)->isEnabled());
    EXPECT_EQ(d->m_pWaitDialog, nullptr);
    EXPECT_TRUE(d->isVisible());
}

TEST_F(Loop593Test, TheSetUpSetsTheLevelsByColourAndTheLightOffOfTypes7And8)
{
    struct Case {
        int type;
        int colour;  // page 193 byte 8
        uint8_t level;  // the first level byte (193 or 214 of 214)
        bool lightOff;
    };
    const Case cases[] = {{7, 1, 230, true}, {7, 0, 255, true}, {4, 1, 230, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.colour);
        SetType(c.type);
        Page(0xC1, 8) = static_cast<uint8_t>(c.colour);
        m_s.ClearInquiryPages();
        auto d = Make();
        d->Check(1151, true);
        m_scanner.commands.clear();
        EXPECT_TRUE(m_loop.SetUpScan(*d));
        EXPECT_EQ(d->m_ContScan.m_bLightOffRow1, c.lightOff);
        bool levels = false;
        for (const auto& cmd : m_scanner.Of("send"))
            if (cmd.a == 250 && cmd.data.size() == 24) {
                levels = true;
                EXPECT_EQ(cmd.data[0], c.level);
                EXPECT_EQ(cmd.data[12], 0);  // the second levels 0
            }
        EXPECT_TRUE(levels);
        EXPECT_EQ(d->m_ContScan.m_ptrScanner, &m_s);
        (void)d->m_ContScan.StopScan();
    }
}

TEST_F(Loop593Test, ReadErrorsByScannerType)
{
    struct Case {
        int type;
        int sense;
        bool staysOpen;
        bool removed;
    };
    const Case cases[] = {{7, 0x2C00, true, true}, {8, 0x2C00, true, true}, {3, 0x2C00, false, false},
                          {7, 0x3B0D, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 0x10000 + c.sense);
        SetType(c.type);
        m_s.ClearInquiryPages();
        m_scanner.reads[kImage] = {{0, Ramp()}, {2, {}}};
        const size_t askedBefore = m_prompt.Asked().size();
        auto d = Make();
        // (The set-up's reads of pages the scanner lacks leave their own.)
        m_scanner.lastAsc = c.sense;
        int passes = 0;
        Run(*d, [&](int n) {
            passes = n + 1;
            return n < 4;
        });
        EXPECT_EQ(d->isVisible(), c.staysOpen);
        EXPECT_EQ(Logged("Removing error 0x2C00 Incorrect scanner status"), c.removed);
        if (c.staysOpen)
            EXPECT_GE(passes, 5);  // it scanned on after the error
        else {
            EXPECT_EQ(d->result(), QDialog::Rejected);
            EXPECT_EQ(passes, 1);
            EXPECT_FALSE(d->m_bExiting);  // ended without the close routine
        }
        EXPECT_EQ(m_prompt.Asked().size() - askedBefore, c.removed ? 0u : 1u);
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log);
    }
}

TEST_F(Loop593Test, RestartsOfColourChangesRunInOneFrame)
{
    auto d = Make();
    Run(*d, [&](int n) {
        if (n < 500) {
            const int id = n % 2 ? 1098 : 1079;
            d->Check(id, true);
            d->OnColour(id);
        }
        return n < 500;
    });
    EXPECT_GE(m_loop.m_iRuns, 500);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_EQ(m_loop.m_iDepth, 0);
    EXPECT_FALSE(d->m_bScanning);
    // A stop with nothing pending leaves the dialog idle, without a wait box.
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->m_pWaitDialog, nullptr);
}

TEST_F(Loop593Test, AResolutionChangeStaysSetAndEveryLaterStopSelectsTheModeAgain)
{
    SetTwoDpiModes();
    m_s.ClearInquiryPages();
    FactoryMode();
    auto d = Make();
    const int other = d->m_iResolution == 300 ? 600 : 300;
    CFocusTest* focus = nullptr;
    bool stoppedAgain = false;
    d->CreateFocusTest();
    Run(*d, [&](int n) {
        if (n == 0) {
            d->OnDpiMode(other == 300 ? 0 : 1);
            EXPECT_TRUE(d->m_bStopRequested);
        } else if (n == 1) {
            focus = d->m_pFocusTest.get();
            // A plain stop: the flag is still set, so it is changed again.
            d->m_bStopRequested = true;
            stoppedAgain = true;
        } else if (n == 3) {
            // Only a close ends the loop now.
            d->OnCancel();
        }
        return true;
    });
    ASSERT_TRUE(stoppedAgain);
    EXPECT_TRUE(d->m_bResolutionChange);
    EXPECT_EQ(m_loop.m_iRuns, 3);
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
    EXPECT_EQ(d->m_ContScan.m_Pic.m_iResolution, other);
    // The centre of the first picture, rescaled once (the stand-in's block
    // keeps its length).
    EXPECT_EQ(d->m_pView->m_iCenter, d->m_ContScan.m_iLineLength / 2 * other / 600);
    // The focus test was made again at the second stop.
    ASSERT_NE(d->m_pFocusTest, nullptr);
    EXPECT_NE(d->m_pFocusTest.get(), focus);
    EXPECT_EQ(d->m_pFocusResults->m_pFocusTest, d->m_pFocusTest.get());
}

TEST_F(Loop593Test, DiffScanReadsUpToAHundredMorePicturesWhileTheBufferHasCisNoise)
{
    FactoryMode();
    struct Case {
        int noisy;
        int extra;
    };
    // A flat block is CIS noise; the ramp is not.
    const Case cases[] = {{0, 0}, {5, 5}, {150, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noisy);
        m_scanner.reads[kImage] = {{0, Ramp()}};
        for (int i = 0; i < c.noisy; ++i)
            m_scanner.reads[kImage].push_back({0, qlntest::Bytes(kBlockBytes, 0x80)});
        C593OscilloscopeScanLoop loop;
        auto d = std::make_unique<C593_Oscilloscope_Dialog>(loop);
        d->SetScanner(&m_s);
        d->OnInitDialog();
        d->m_bDiffScan = true;
        int reads = 0;
        loop.m_onPass = [&](C593_Oscilloscope_Dialog& dialog) {
            if (loop.m_iPasses == 2)
                reads = loop.m_iReads;
            dialog.m_bStopRequested = loop.m_iPasses >= 2;
        };
        d->show();
        d->repaint();
        QCoreApplication::processEvents();
        d->OnTimer(1);
        EXPECT_EQ(loop.m_iExtraReads, c.extra);
        EXPECT_EQ(reads, 2 + c.extra);
        EXPECT_GT(d->m_LineDrift.m_iLength, 0);
    }
}

TEST_F(Loop593Test, QuickCorrectionSumsTheFirstLinesThenCorrectsAndASaveRunsInThePass)
{
    FactoryMode();
    auto d = Make();
    m_files.chosen = m_dir + "/saved.con";
    int saves = 0;
    Run(*d, [&](int n) {
        if (n == 0) {
            d->Check(1129, true);
            d->OnQuickCorrect();
            EXPECT_TRUE(d->m_bQuickCorrection);
        }
        if (n == 30)
            d->OnCommand(1107);
        if (n == 31)
            saves = static_cast<int>(m_files.requests.size());
        return n < 31;
    });
    // Twenty lines summed, then every line corrected by the background.
    EXPECT_EQ(d->m_ContScan.m_iBackgroundCount, d->m_ContScan.m_iBackgroundLines);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(d->m_bSaveRequested);
    EXPECT_TRUE(std::filesystem::exists(m_files.chosen));
}

}  // namespace
}  // namespace osctest
