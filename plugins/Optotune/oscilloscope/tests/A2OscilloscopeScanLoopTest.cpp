// The A2 oscilloscope's scan loop, its moves, the SWU assistance and the
// scanner commands, offscreen on the scripted stand-in scanner with the
// manual platform clock.
#include <QAbstractButton>

#include <cstring>

#include "OscRig.h"
#include "camera/SidetrimCCD.h"
#include "fidello/TaskParamRecords.h"
#include "optotune/CameraToolRunRecord.h"
#include "optotune/oscilloscope/A2OscilloscopeDialog.h"
#include "optotune/oscilloscope/A2OscilloscopeScanLoop.h"
#include "optotune/SCA.h"
#include "optotune/oscilloscope/OscilloscopeScannerSteps.h"

namespace osctest {
namespace {

// The same number keys the scripted scanner's lastRead and reads tables and is what ImageReads
// counts, so a read of another data type neither gets a picture nor counts as one.
constexpr int kImage = 0;  // READ data type 0: the image data
// Two RGB lines of the 12-inch scanner at 600 dpi.
constexpr size_t kBlockBytes = 2 * 13680 * 3;

// Fixture for driving one scan loop by hand. A test sets the scanner's pages, builds a dialog with
// Make, installs its hook with OnPass and then starts the loop with Run or with a command given
// straight to m_loop. The hook must be in place first, because it is what advances the clock and
// ends the loop. Afterwards the test compares the commands the scripted scanner recorded, the log
// and the notices with what it expects.
class A2LoopTest : public OscTest {
protected:
    void SetUp() override
    {
        OscTest::SetUp();
        SetType(3);
        SetCameras(1);
        SetGeneration(9);
        SetBE32(0xC1, 28, 12 * 1200);  // 12 inches wide
        Page(0xC1, 66) = 80;           // the window descriptor
        // A uniform picture block of 2 * 13680 * 3 = 82080 bytes with status 0. It is the answer
        // once a test's own queue of reads is used up, so the loop can go on scanning.
        m_scanner.lastRead[kImage] = {0, qlntest::Bytes(kBlockBytes, 0x80)};
        // A static call: these flags belong to the process and not to m_loop, so without the reset
        // a test would depend on the ones run before it.
        CA2OscilloscopeScanLoop::ResetProcessFlagsForTesting();
    }
    std::unique_ptr<CA2_Oscilloscope_Dialog> Make()
    {
        // Tests change the type, colour or generation between two dialogs. Make has to come after
        // such a change, so that the new dialog works from the changed pages.
        m_s.ClearInquiryPages();
        auto d = std::make_unique<CA2_Oscilloscope_Dialog>(m_loop);
        d->SetScanner(&m_s);
        return d;
    }
    // Brings the dialog up painted but not scanning, for tests that give a command outside the
    // loop.
    static void ShowAndPaintA2(CA2_Oscilloscope_Dialog& d)
    {
        d.show();
        // The tests give the first tick themselves (Run), or none: a start
        // timer firing inside a loop they started (or while the window is
        // waited for on a slow run) would correct and scan anew.
        d.m_pStartTimer->stop();
        // The result of the wait is dropped on purpose: a window that does not become active
        // within a second does not fail the test.
        d.activateWindow();
        (void)QTest::qWaitForWindowActive(&d, 1000);
        d.repaint();
        QCoreApplication::processEvents();
    }
    // `pass` runs after every pass; false stops the loop (Exit when `exit`).
    void OnPass(std::function<bool(CA2_Oscilloscope_Dialog&, int)> pass, bool exit = false)
    {
        // The count restarts with each hook, so `pass` sees 0 on the first pass after OnPass.
        m_passes = 0;
        m_loop.m_onPass = [this, pass, exit](CA2_Oscilloscope_Dialog& dialog) {
            // The manual clock moves 100 ms before `pass` looks at the dialog. A key pressed at
            // pass 1 and released at pass 5 has thus been held for 400 ms.
            m_clock.clock().Advance(100);
            // `pass` gets the number before the increment. With `n < 4` the loop is stopped at n =
            // 4, when m_passes is already 5.
            if (!pass(dialog, m_passes++)) {
                if (exit)
                    dialog.OnCancel();
                else
                    dialog.m_bStopRequested = true;
            }
            // Ends a loop whose awaited condition never comes, so that the test fails on its
            // expectations instead of hanging.
            if (m_passes > 2000)
                dialog.m_bAbort = true;
        };
    }
    // Shows the dialog and gives it the first tick of its start timer.
    void Run(CA2_Oscilloscope_Dialog& d)
    {
        ShowAndPaintA2(d);
        // The tick runs the scan inside this call. Run returns when the loop has ended, so tests
        // can check the results right after it.
        d.OnTimer(1);
    }
    // The recorded moves in order, as mode and position. {1, 0} loads the sheet and {2, p} moves
    // it to p in 1/1200 inch: {2, 28800} is 24 inches. Positions can be negative.
    std::vector<std::pair<int, int>> Moves() const
    {
        std::vector<std::pair<int, int>> moves;
        for (const auto& c : m_scanner.Of("objpos"))
            moves.emplace_back(c.a, c.b);
        return moves;
    }
    size_t ImageReads() const
    {
        size_t n = 0;
        for (const auto& c : m_scanner.Of("read"))
            n += c.a == kImage ? 1 : 0;
        return n;
    }
    // Compares whole lines, so a text that is just part of a longer log line is not counted.
    size_t LogCount(const std::string& line) const
    {
        const auto lines = LogLines();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
    }

    // Declared in the fixture so that it outlives the dialogs built on it. Its picture and run
    // counters carry on from one dialog to the next, which is why tests compare them with a value
    // taken beforehand.
    CA2OscilloscopeScanLoop m_loop;
    int m_passes = 0;
};

// Lets the first image read succeed and the second fail, then checks the notice, the log and
// whether the dialog stays open for each type and sense code.
TEST_F(A2LoopTest, ReadErrorsByScannerType)
{
    struct Case {
        int type;
        int sense;
        bool shown;
        bool staysOpen;
    };
    // 0x2C00 is dropped on types 7 and 8; every other error is shown, and
    // only types 7 and 8 scan on after it.
    const Case cases[] = {{7, 0x2C00, false, true}, {8, 0x2C00, false, true}, {8, 0x3B0D, true, true},
                          {3, 0x3B0D, true, false}, {9, 0x2C00, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SCOPED_TRACE(c.sense);
        SetType(c.type);
        // Status 2 is SCSI's check condition and comes without data; lastAsc then supplies the
        // sense code. After these two entries the reads fall back to the good block from SetUp,
        // which lets types 7 and 8 scan on.
        m_scanner.reads[kImage] = {{0, qlntest::Bytes(kBlockBytes, 0x80)}, {2, {}}};
        m_scanner.lastAsc = c.sense;
        // Notices pile up over the cases, so the check further down uses the difference from this
        // count.
        const size_t before = m_notices.shown().size();
        auto d = Make();
        OnPass([](CA2_Oscilloscope_Dialog&, int n) { return n < 4; });
        Run(*d);
        EXPECT_EQ(d->isVisible(), c.staysOpen);
        EXPECT_EQ(Logged("Removing error 0x2C00 Incorrect scanner status"), !c.shown);
        const auto shown = m_notices.shown();
        ASSERT_EQ(shown.size() - before, c.shown ? 1u : 0u);
        // rfind with position 0 is a "starts with" test; the error number after the prefix is left
        // open.
        if (c.shown)
            EXPECT_EQ(shown.back().text.rfind("CA2_Oscilloscope_Dialog::DoScan. ErrorNo=", 0), 0u) << shown.back().text;
        if (c.staysOpen)
            EXPECT_GE(m_passes, 5);  // it scanned on after the error
        else
            EXPECT_EQ(d->result(), QDialog::Rejected);
        // The next case needs a new log. The first two cases log the removal of 0x2C00, and the
        // third expects no such line, so a log kept from them would make it fail.
        d.reset();
        SetLogFile("");
        std::filesystem::remove(m_log);
        SetLogFile(m_log);
    }
}

// Holds the forward key from pass 1 to 5 and the backward key from 7 to 9. The count of image
// reads must stand still during the first hold and grow again after it.
TEST_F(A2LoopTest, APaperKeyHeldReadsNothingAndItsReleaseIsSentOnce)
{
    auto d = Make();
    size_t readsAtPress = 0, readsAtRelease = 0;
    OnPass([&](CA2_Oscilloscope_Dialog& dialog, int n) {
        CGhostKeysControl& keys = *dialog.m_pPaperKeys;
        if (n == 1) {
            // Pressed and counted in the same hook call, so no pass can slip in between and add a
            // read.
            keys.PressForwardKey();
            readsAtPress = ImageReads();
        }
        if (n == 5) {
            readsAtRelease = ImageReads();
            keys.ReleaseForwardKey();
        }
        if (n == 7)
            keys.PressBackwardKey();
        if (n == 9)
            keys.ReleaseBackwardKey();
        return n < 12;
    });
    Run(*d);
    EXPECT_EQ(readsAtRelease, readsAtPress);
    EXPECT_GT(ImageReads(), readsAtRelease);
    // A key stays down over several passes, yet its command may go out just once: a count above 1
    // would mean the loop repeats it on each pass.
    for (const char* line : {"PaperForward(true);", "PaperForward(false);", "PaperBackward(true);", "PaperBackward(false);"})
        EXPECT_EQ(LogCount(line), 1u) << line;
    // The keys' requests were used up; the control drove nothing itself.
    EXPECT_FALSE(d->m_pPaperKeys->m_keyForward.m_bReleaseRequest);
    EXPECT_FALSE(d->m_pPaperKeys->m_bDriveScanner);
}

TEST_F(A2LoopTest, ScanLevelsByScannerColour)
{
    for (const auto& [colour, sent] : {std::pair{1, 230}, std::pair{0, 255}}) {
        SCOPED_TRACE(colour);
        Page(0xC1, 8) = static_cast<uint8_t>(colour);
        // The scanner records over all cases, so without this the levels of the first colour would
        // be found again in the second.
        m_scanner.commands.clear();
        auto d = Make();
        OnPass([](CA2_Oscilloscope_Dialog&, int) { return false; });
        Run(*d);
        std::vector<int> levels;
        // The 24 data bytes are six entries of 4 bytes, and the loop takes the first byte of each:
        // offsets 0, 4, 8 and so on up to 20.
        for (const auto& c : m_scanner.Of("send"))
            if (c.a == 250 && c.b == 2 && c.data.size() == 24)
                for (int i = 0; i < 6; ++i)
                    levels.push_back(c.data[static_cast<size_t>(4 * i)]);
        // Every set-up of the scan sends them.
        ASSERT_FALSE(levels.empty());
        // The levels of several set-ups stand one after another in the list, so they are compared
        // in groups of six.
        for (size_t i = 0; i < levels.size(); i += 6)
            EXPECT_EQ(std::vector<int>(levels.begin() + static_cast<long>(i), levels.begin() + static_cast<long>(i) + 6),
                      (std::vector<int>{sent, sent, sent, 0, 0, 0}));
    }
}

// The stop at 1200 needs both factory mode and an uncorrected scan. With either one missing,
// command 1114 goes straight to 6000.
TEST_F(A2LoopTest, Focus33)
{
    struct Case {
        bool factory;
        bool corrected;
        std::vector<std::pair<int, int>> moves;
        bool quickAndMtf;
    };
    const Case cases[] = {{false, false, {{2, 6000}}, false},
                          {true, true, {{2, 6000}}, false},
                          {true, false, {{2, 1200}, {2, 6000}}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.factory) + std::to_string(c.corrected));
        auto d = Make();
        OnPass([](CA2_Oscilloscope_Dialog&, int) { return false; });
        ShowAndPaintA2(*d);
        d->m_bFactoryMode = c.factory;
        d->m_ContScan.m_eColor = QLN_COLOR_GREEN;
        d->Check(1003, c.corrected);
        d->Check(1001, !c.corrected);
        m_scanner.commands.clear();
        const int picturesBefore = m_loop.m_iPictures;
        // Stays -1 if the move to 6000 never comes. Otherwise it holds the pictures taken up to
        // that move, which in the third case is the one taken at 1200.
        int picturesAt1200 = -1;
        m_scanner.onCommand = [&](const qlntest::Command& cmd) {
            if (cmd.op == "objpos" && cmd.b == 6000)
                picturesAt1200 = m_loop.m_iPictures - picturesBefore;
        };
        // Called on the loop directly, without Run: both stages are over when it returns, so the
        // moves can be compared at once.
        m_loop.OnCommand(*d, 1114);
        // The hook refers to locals of this iteration and must be gone before they are.
        m_scanner.onCommand = nullptr;
        EXPECT_EQ(Moves(), c.moves);
        EXPECT_EQ(d->m_iFocus33Stage, 0);
        EXPECT_EQ(d->IsChecked(1129), c.quickAndMtf);
        EXPECT_EQ(m_loop.m_bQuickCorrection, c.quickAndMtf);
        EXPECT_EQ(m_loop.m_bMtf, c.quickAndMtf);
        if (c.quickAndMtf)  // one picture summed at 1200
            EXPECT_EQ(picturesAt1200, 1);
    }
}

// A position command during a scan is carried out in steps: the click just sets flags, the running
// loop ends, then the sheet moves and a new run starts.
TEST_F(A2LoopTest, GotoEndWhileScanningEndsTheLoopMovesAndScansOn)
{
    auto d = Make();
    int runsAtClick = 0;
    size_t readsAtMove = 0;
    // Notes how many pictures had been read when the move went out. More reads at the end prove
    // that scanning went on after the move and not just before it.
    m_scanner.onCommand = [&](const qlntest::Command& cmd) {
        if (cmd.op == "objpos")
            readsAtMove = ImageReads();
    };
    OnPass([&](CA2_Oscilloscope_Dialog& dialog, int n) {
        if (n == 2) {
            runsAtClick = m_loop.m_iRuns;
            dialog.OnCommand(1112);
            EXPECT_TRUE(dialog.m_bMovePending);
            EXPECT_TRUE(dialog.m_bStopRequested);
        }
        return n < 6;
    });
    Run(*d);
    m_scanner.onCommand = nullptr;
    EXPECT_EQ(Moves(), (std::vector<std::pair<int, int>>{{2, 28800}}));
    EXPECT_GT(m_loop.m_iRuns, runsAtClick);
    EXPECT_GT(ImageReads(), readsAtMove);
    // Depth 1 means the new run was not started from within the old one, where repeated clicks
    // would nest ever deeper.
    EXPECT_EQ(m_loop.m_iMaxDepth, 1);
}

// With no loop running there is nothing to wait for, so the command itself moves the sheet and
// then scans. Command 1111 depends on the generation: 9 sends data type 137 and makes no move, 10
// moves to -1680.
TEST_F(A2LoopTest, ThePositionsOutsideTheLoopMoveAndScanOn)
{
    struct Case {
        int id;
        int generation;
        std::vector<std::pair<int, int>> moves;
        bool send137;
    };
    const Case cases[] = {{1121, 9, {{2, 2400}}, false},   {1112, 9, {{2, 28800}}, false},
                          {1178, 9, {{1, 0}}, false},      {1111, 9, {}, true},
                          {1111, 10, {{2, -1680}}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " " + std::to_string(c.generation));
        SetGeneration(c.generation);
        auto d = Make();
        OnPass([](CA2_Oscilloscope_Dialog&, int) { return false; });
        ShowAndPaintA2(*d);
        // Cleared after the dialog is up, so that what is recorded from here on comes from the
        // command alone.
        m_scanner.commands.clear();
        const int pictures = m_loop.m_iPictures;
        m_loop.OnCommand(*d, c.id);
        EXPECT_EQ(Moves(), c.moves);
        size_t sends = 0;
        for (const auto& cmd : m_scanner.Of("send"))
            sends += cmd.a == 137 && cmd.b == 1 ? 1 : 0;
        EXPECT_EQ(sends, c.send137 ? 1u : 0u);
        // Each scans on after its move.
        EXPECT_GT(m_loop.m_iPictures, pictures);
        EXPECT_TRUE(d->Control(2)->isEnabled());
        EXPECT_FALSE(d->m_bLoopActive);
    }
}

TEST_F(A2LoopTest, AMoveRefusedWith3A80LoadsTheSheetAndMovesOnceMore)
{
    auto d = Make();
    OnPass([](CA2_Oscilloscope_Dialog&, int) { return false; });
    ShowAndPaintA2(*d);
    // The refusal stays set for the whole sequence, so the second try fails as well and shows that
    // there is no third. 14976 is 0x3A80.
    m_scanner.objectPositionResult = 2;
    m_scanner.lastAsc = 14976;
    m_scanner.commands.clear();
    m_loop.OnCommand(*d, 1121);
    // The second refusal is not retried.
    EXPECT_EQ(Moves(), (std::vector<std::pair<int, int>>{{2, 2400}, {1, 0}, {2, 2400}}));
    EXPECT_TRUE(d->Control(2)->isEnabled());
}

TEST_F(A2LoopTest, AStartTickDuringTheCorrectionStartsNoSecondOne)
{
    auto d = Make();
    OnPass([](CA2_Oscilloscope_Dialog&, int) { return false; });
    ShowAndPaintA2(*d);
    d->Check(1003, true);
    int ticks = 0;
    // A zero timer fires as soon as events are processed, which here happens inside the
    // correction. That puts a start tick in the middle of it.
    QTimer::singleShot(0, d.get(), [&] {
        ++ticks;
        d->OnTimer(1);
    });
    m_scanner.commands.clear();
    m_loop.OnExecuteCorrectionButton(*d);
    // Proves that the tick really came during the correction; without it the single scan command
    // below would show nothing.
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(m_scanner.Of("scan").size(), 1u);
    EXPECT_TRUE(d->m_ContScan.m_bCorrected);
}

TEST_F(A2LoopTest, StartPositionWhileScanningLoadsTheSheetAtTheLoopsEnd)
{
    auto d = Make();
    OnPass([&](CA2_Oscilloscope_Dialog& dialog, int n) {
        if (n == 1) {
            dialog.OnCommand(1178);
            // The load has a flag of its own, apart from the one a move such as 1112 sets. No
            // command may have gone out yet at this point, as the loop is still running.
            EXPECT_TRUE(dialog.m_bStartPositionPending);
            EXPECT_FALSE(dialog.m_bMovePending);
            EXPECT_TRUE(Moves().empty());
        }
        return n < 4;
    });
    Run(*d);
    EXPECT_EQ(Moves(), (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_FALSE(d->m_bStartPositionPending);
}

// Clicks "Scan Width" at pass 1, cuts the measurements short, and gives command 1147 two passes
// after the live step 8 is reached. The states seen on the way are compared as a sequence.
TEST_F(A2LoopTest, SwuAssistanceRunsItsStepsAndTheHandlerInTheLiveStepEndsIt)
{
    auto d = Make();
    struct Seen {
        int step, mask;
        bool pixelMask;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    int liveAt = -1;
    OnPass([&](CA2_Oscilloscope_Dialog& dialog, int n) {
        CSWUMeasurement& swu = dialog.m_SWU;
        const Seen now{swu.m_iSwuStep, dialog.m_ContScan.m_iStatusMask, dialog.m_ContScan.m_bUsePixelMask};
        // Adds a state when it differs from the last one, so the list does not depend on how many
        // passes a step takes.
        if (seen.empty() || !(seen.back() == now))
            seen.push_back(now);
        // The measurements complete on the next picture.
        if (swu.m_iSwuStep == 2)
            swu.m_iSwuSamples = swu.m_iSwuTarget;
        // Setting the sample count to its target ends the second K-plate measurement on the next
        // picture, as above for step 2.
        if (swu.m_iSwuStep == 6)
            swu.m_iKPlate2Samples = swu.m_iKPlate2Target;
        if (n == 1) {
            dialog.Check(1103, false);
            dialog.Check(1104, true);
            dialog.OnCommand(1104);
        }
        if (swu.m_iSwuStep == 8 && liveAt < 0)
            liveAt = n;
        if (liveAt >= 0 && n == liveAt + 2)
            dialog.OnCommand(1147);
        return liveAt < 0 || n < liveAt + 6;
    });
    // "Scan Width" while scanning asks the loop to stop and step on.
    Run(*d);
    EXPECT_EQ(Moves(), (std::vector<std::pair<int, int>>{{2, -1680}, {2, 14400}}));
    // The mask gains its lowest bit from step 6 on and loses it when the assistance ends. The
    // pixel mask is on while measuring (2, 5, 6) and off in the live step.
    const std::vector<Seen> expected = {
        {0, 0, false},       {2, 0xFD00, true},  {5, 0xFD00, true},
        {6, 0xFD01, true},   {8, 0xFD01, false}, {0, 0xFD00, false}};
    ASSERT_FALSE(seen.empty());
    // The passes before "Scan Width" was applied may be missing.
    const auto first = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.step == 2; });
    ASSERT_NE(first, seen.end());
    EXPECT_EQ(std::vector<Seen>(first, seen.end()), std::vector<Seen>(expected.begin() + 1, expected.end()));
    for (int id : {1110, 1111, 1112, 1114, 1178})
        EXPECT_TRUE(d->Control(id)->isEnabled()) << id;
}

// The values are stored when both conditions hold: "Scan Width" is checked and the host has given
// its settings record. Each of the other cases takes one of them away.
TEST_F(A2LoopTest, TheLiveStepStoresTheSwuValuesOnlyWithScanWidthAndTheHostsRecord)
{
    struct Case {
        bool scanWidth;
        bool settings;
        bool stored;
    };
    for (const Case& c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(std::to_string(c.scanWidth) + std::to_string(c.settings));
        qln::worker::A2LightPathParamRecord settings;
        settings.SWU = 6.5;
        // -1e9 marks a result as not written; no calculation touches it, so the exact comparison
        // below is sound.
        double results[2] = {-1e9, -1e9};
        auto d = Make();
        // The dialog gets pointers to the test's own records. They are declared before it and so
        // outlive it; a null settings record stands for a host that gave none.
        d->SetHostRecords(c.settings ? &settings : nullptr, results);
        OnPass([&](CA2_Oscilloscope_Dialog& dialog, int n) {
            if (n == 1) {
                dialog.Check(1103, !c.scanWidth);
                dialog.Check(1104, c.scanWidth);
                // The measured record: a K-plate 1 width and the two SWU
                // means (left 3.1, right 2.9 in 0.7 mm).
                CSWUMeasurement& swu = dialog.m_SWU;
                swu.m_dSwuTarget = 6.5;
                swu.m_raKPlate1Width.Add(120.0);
                swu.m_raKPlate2Width.Add(121.0);
                swu.m_raSwuSum.Add(6.0);
                swu.m_raLeftSwu.Add(3.1);
                swu.m_raRightSwu.Add(2.9);
                // Puts the assistance straight into its live step with the means already filled
                // in, so the next passes store the results without any measuring.
                swu.m_iSwuStep = 8;
            }
            return n < 3;
        });
        Run(*d);
        if (c.stored) {
            EXPECT_NEAR(results[0], 0.5, 1e-9);  // 6.5 - (3.1 + 2.9)
            EXPECT_NEAR(results[1], 0.1, 1e-9);  // (3.1 - 2.9) / 2
        } else {
            EXPECT_EQ(results[0], -1e9);
            EXPECT_EQ(results[1], -1e9);
        }
        d->m_SWU.m_iSwuStep = 0;
    }
}

// The uniform picture contains no K-plates, so each analysed picture is a miss until the
// assistance gives up.
TEST_F(A2LoopTest, KPlatesNotFoundEndTheAssistance)
{
    SetGeneration(10);
    auto d = Make();
    int stepAtNotice = -1;
    OnPass([&](CA2_Oscilloscope_Dialog& dialog, int) {
        // Takes the step at the first pass that sees the notice. The 0 expected below means that
        // the assistance had ended by then.
        if (stepAtNotice < 0 && !m_notices.shown().empty())
            stepAtNotice = dialog.m_SWU.m_iSwuStep;
        return stepAtNotice < 0;
    });
    ShowAndPaintA2(*d);
    // A small K-plate 1 target: the assistance from its step 1 on.
    d->m_SWU.m_iKPlate1Target = 4;
    d->m_SWU.m_iSwuStep = 1;
    m_loop.StepSwuAssistance(*d);
    ASSERT_FALSE(m_notices.shown().empty()) << d->m_iKPlateMisses << " " << d->m_SWU.m_iSwuStep << " " << m_passes;
    EXPECT_EQ(m_notices.shown()[0].caption, "SWU ERROR");
    EXPECT_EQ(m_notices.shown()[0].text, "Can't find K-plates");
    EXPECT_EQ(stepAtNotice, 0);
    ASSERT_NE(d->m_pKPlates, nullptr);
    // More than half the K-plate 1 target missed, each counted.
    EXPECT_EQ(d->m_iKPlateMisses, 3);
    EXPECT_EQ(d->m_pKPlates->m_iPicturesWithoutKPlates, d->m_iKPlateMisses);
    // The boxes are back to the reverse of what choosing "Scan Width" sets, 1103 on and 1104 off.
    EXPECT_TRUE(d->IsChecked(1103));
    EXPECT_FALSE(d->IsChecked(1104));
    EXPECT_FALSE(d->m_ContScan.m_bUsePixelMask);
}

// The three switches exclude one another: 1151 covers both rows, 1152 the first and 1153 the
// second.
TEST_F(A2LoopTest, LightSwitchesSetTheScansFlagsAndRestart)
{
    struct Case {
        int id;
        bool row1, row2, both;
        std::vector<int> unchecked;
    };
    const Case cases[] = {{1151, true, true, true, {1152, 1153}},
                          {1152, true, false, false, {1151, 1153}},
                          {1153, false, true, false, {1151, 1152}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto d = Make();
        ShowAndPaintA2(*d);
        // The other two are checked beforehand, so that finding them unchecked later is the
        // command's doing.
        for (int other : c.unchecked)
            d->Check(other, true);
        d->Check(c.id, true);
        // Set before the command so that 1152 and 1153 can be seen to clear it, while 1151 leaves
        // it on.
        m_s.m_bCheckLightOffRows = true;
        m_loop.OnCommand(*d, c.id);
        EXPECT_EQ(d->m_ContScan.m_bLightOffRow1, c.row1);
        EXPECT_EQ(d->m_ContScan.m_bLightOffRow2, c.row2);
        EXPECT_EQ(d->m_ContScan.m_bBothLightsOff, c.both);
        EXPECT_EQ(m_s.m_bCheckLightOffRows, c.id == 1151);
        for (int other : c.unchecked)
            EXPECT_FALSE(d->IsChecked(other));
        // No loop is running here, so the two requests stay set and can be read; a running loop
        // would act on them.
        EXPECT_TRUE(d->m_bStopRequested);
        EXPECT_TRUE(d->m_bLightRestartRequested);
    }
}

TEST_F(A2LoopTest, TestOpensTheToolInMode11WithANewAnalysis)
{
    auto d = Make();
    ShowAndPaintA2(*d);
    int mode = -1;
    bool analysis = false, scan = false;
    // Stands in for running the tool. The record's fields are reduced to plain values inside the
    // call, so nothing refers to the record afterwards.
    m_loop.m_runTool = [&](CA2_Oscilloscope_Dialog& dialog, CameraToolRunRecord& record) {
        mode = record.mode;
        analysis = record.analysis != nullptr;
        scan = record.scan == &dialog.m_ContScan;
        return 0;
    };
    m_loop.OnCommand(*d, 1174);
    EXPECT_EQ(mode, 11);
    EXPECT_TRUE(analysis);
    EXPECT_TRUE(scan);
    EXPECT_TRUE(d->m_pOverview->m_bMarkersOn);
}

TEST_F(A2LoopTest, TheStitchWireTextsGoToTheLeftDetailViewWithTheScaDisplay)
{
    std::ofstream(m_program + "/Brisel.OAP") << "x";
    // Camera A's pixel count gives the record its range: the whole line.
    m_scanner.lastRead[(255 << 16) | 2] = {0, {13680 >> 8, 13680 & 0xFF}};
    for (bool sca : {false, true}) {
        SCOPED_TRACE(sca);
        auto d = Make();
        ShowAndPaintA2(*d);
        d->m_pLeftDetail->m_TextLabelLines = {"before"};
        if (sca) {
            d->Check(1146, true);
            m_loop.OnCommand(*d, 1146);
        }
        OnPass([](CA2_Oscilloscope_Dialog&, int n) { return n < 2; });
        Run(*d);
        // Checked in both cases: without the SCA display the old lines must stay although the OAP
        // mode is on.
        ASSERT_TRUE(d->m_bOapMode);
        if (!sca) {
            // Without the SCA display the view keeps its lines.
            EXPECT_EQ(d->m_pLeftDetail->m_TextLabelLines, std::vector<std::string>{"before"});
            continue;
        }
        // The record's composed lines, in its order.
        const qln::optotune::SCA& record = d->m_SCA;
        // Must hold before lines.front() is used, and keeps the comparison below from passing on
        // an empty record.
        ASSERT_GT(record.m_iTextLines, 0);
        const auto& lines = d->m_pLeftDetail->m_TextLabelLines;
        ASSERT_EQ(lines.size(), static_cast<size_t>(record.m_iTextLines));
        EXPECT_EQ(lines.front(), "Width(mm)");
        for (int i = 0; i < record.m_iTextLines; ++i)
            EXPECT_EQ(lines[static_cast<size_t>(i)], record.m_szText[i]);
    }
}

// Calls the hand-over directly at its two limits: no lines, which returns false and leaves the
// view alone, and a line with no room for a terminating zero.
TEST_F(A2LoopTest, AStitchWireRecordWithoutTextLinesLeavesTheViewsLines)
{
    auto d = Make();
    qln::optotune::SCA record;
    record.m_iTextLines = 0;
    d->m_pLeftDetail->m_TextLabelLines = {"kept"};
    EXPECT_FALSE(HandStitchWireTexts(record, *d->m_pLeftDetail));
    EXPECT_EQ(d->m_pLeftDetail->m_TextLabelLines, std::vector<std::string>{"kept"});
    // A line filling the record's width is taken up to its width.
    record.m_iTextLines = 1;
    // All kTextLength characters are filled, so the end of the text must come from the width and
    // not from a zero byte.
    std::memset(record.m_szText[0], 'x', qln::optotune::SCA::kTextLength);
    EXPECT_TRUE(HandStitchWireTexts(record, *d->m_pLeftDetail));
    EXPECT_EQ(d->m_pLeftDetail->m_TextLabelLines,
              std::vector<std::string>{std::string(qln::optotune::SCA::kTextLength, 'x')});
}

}  // namespace
}  // namespace osctest
