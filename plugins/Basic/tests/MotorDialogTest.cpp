// Both motor dialogs on the scripted stand-in scanner (handle 100),
// offscreen: the blocks sent at opening per scanner kind, the step frequency
// box, the speed buttons, the once-a-second state poll and the closing.
#include <QLineEdit>

#include "BasicTestSupport.h"
#include "basic/MotorTest.h"
#include "environment/PathHelpers.h"
#include "qln_test_root.h"

#include <fstream>

namespace {

using namespace basic;
using namespace basictest;
using qlntest::Answer;
using qlntest::Bytes;

// A state answer has 5 bytes with the direction last: 0 forward, 1 reverse, 2 stopped.
Answer State(int direction) { return {0, {0x00, 0x14, 0x00, 0x01, static_cast<uint8_t>(direction)}}; }

// The frequency sits in bytes 6 and 7, high byte first: 0x04 and 0xB0 give 1200. at() throws on a
// block too short to hold it.
uint16_t FrequencyOf(const Bytes& b) { return static_cast<uint16_t>(b.at(6) << 8 | b.at(7)); }

class MotorDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)App();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        Boxes().clear();
        m_previousNotify = plat::SetNotifyHandler(&RecordBox);
        SetProgramFolderForTesting(m_root.path() + "/");
        // Whether the special box was already filled is remembered beyond a dialog's life, so it
        // is reset here to keep the tests independent of their order.
        C593_Motor_Test_Dialog::ResetSpecialBoxForTesting();
        // The default scanner is type 1, generation 5, without ramping and without the bit; tests
        // that need another kind set the pages again before opening a dialog.
        SetScannerPages(m_scanner, 1, 5, false, false);
    }
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        plat::SetNotifyHandler(m_previousNotify);
        InstallFakeScanner(nullptr);
    }
    // The motor blocks sent (exit commands left out).
    std::vector<Bytes> Blocks() const
    {
        // Byte 1 tells motor blocks (0x14) from other commands; the size check comes first so that
        // a shorter command is never read past its end.
        std::vector<Bytes> blocks;
        for (const Bytes& b : SentDiagnostics(m_scanner))
            if (b.size() >= 2 && b[1] == 0x14) blocks.push_back(b);
        return blocks;
    }

    qlntest::ScriptedScanner m_scanner;
    plat::testing::TempRoot m_root;
    plat::ScopedManualClock m_clock;
    plat::NotifyHandler m_previousNotify = nullptr;
};

TEST_F(MotorDialog, OpeningBlocksPerScannerKind)
{
    struct Case {
        const char* name;
        int type, generation;
        bool ramping, bit124;
        Bytes first;
    };
    // The bit opens the motor stopped (direction 2) only in the generation 9, type 1 case;
    // generation 8 or type 7 still starts in reverse. Byte 3 counts the bytes after the header, so
    // 4, 7 and 10 give blocks of 8, 11 and 14 bytes.
    const Case cases[] = {
        {"standard: reverse at maximum", 1, 5, false, false, {0x00, 0x14, 0x00, 0x04, 1, 0, 0xFF, 0xFF}},
        {"generation 9 with the bit: stopped", 1, 9, false, true, {0x00, 0x14, 0x00, 0x04, 2, 0, 0xFF, 0xFF}},
        {"generation 9, type 7: reverse", 7, 9, false, true, {0x00, 0x14, 0x00, 0x04, 1, 0, 0xFF, 0xFF}},
        {"generation 8 with the bit: reverse", 1, 8, false, true, {0x00, 0x14, 0x00, 0x04, 1, 0, 0xFF, 0xFF}},
        {"Start mode with ramping: 7 bytes", 3, 5, true, false, {0x00, 0x14, 0x00, 0x07, 0, 0, 0xFF, 0xFF, 0, 0, 1}},
        {"Start mode without ramping: 10 bytes", 8, 5, false, false,
         {0x00, 0x14, 0x00, 0x0A, 0, 0, 0xFF, 0xFF, 0, 0, 0, 3, 64, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_scanner.commands.clear();
        SetScannerPages(m_scanner, c.type, c.generation, c.ramping, c.bit124);
        // The one queued answer is the frequency report, with minimum 100 and maximum 2000. It has
        // to be there before OnInitDialog reads it.
        m_scanner.diagnostics = {Frequencies(100, 2000)};
        {
            CMotor_Test_Dialog d(kHandle);
            d.OnInitDialog();
            const auto blocks = Blocks();
            ASSERT_EQ(blocks.size(), 2u);
            EXPECT_EQ(blocks[0], c.first);
            EXPECT_EQ(blocks[1], c.first);
            EXPECT_EQ(d.Block().Frequency(), 2000);  // the box's maximum, sent with the next command
            EXPECT_EQ(d.Range().max, 2000);
            // Between the two: leave the test, then enter it again.
            const auto sent = SentDiagnostics(m_scanner);
            // Two motor blocks with one exit command between them make three. The opening blocks
            // still carry 0xFFFF, since the box's 2000 goes out only with a later command.
            ASSERT_EQ(sent.size(), 3u);
            EXPECT_EQ(sent[1], kExitTest);
            // isHidden reads the widget's own flag and so works on a dialog that is never shown,
            // where isVisible would be false for every child.
            EXPECT_EQ(d.findChild<QWidget*>("1048")->isHidden(), c.type != 3 && c.type != 8);
        }
        // The destruction leaves the test.
        EXPECT_EQ(SentDiagnostics(m_scanner).back(), kExitTest);
    }
}

TEST_F(MotorDialog, StandardBoxDropsSeparatorsAndTakesValuesAboveTheMaximum)
{
    m_scanner.diagnostics = {Frequencies(100, 2000)};
    CMotor_Test_Dialog d(kHandle);
    d.OnInitDialog();
    d.OnFirstPaint();
    EXPECT_EQ(d.Text(MotorDialogBase::kMinText), "(100 Hz)");
    EXPECT_EQ(d.Text(MotorDialogBase::kMaxText), "(2000 Hz)");
    struct Case {
        const char* typed;
        uint16_t sent;
    };
    // The order matters: 50, "speed" and 70000 are refused and leave the frequency alone, so they
    // show the 0xFFFE set by the 100 before them. 100 itself is the minimum and is sent as that
    // code.
    for (const Case& c : {Case{"1.200", 1200}, Case{"1,200", 1200}, Case{"2500", 2500}, Case{"100", 0xFFFE},
                          Case{"50", 0xFFFE}, Case{"speed", 0xFFFE}, Case{"70000", 0xFFFE}}) {
        SCOPED_TRACE(c.typed);
        d.TypeFrequency(c.typed);
        EXPECT_EQ(FrequencyOf(Blocks().back()), c.sent);
    }
    // Moves away from the limits first, so that the Maximum click has something to change.
    d.TypeFrequency("1500");
    EXPECT_EQ(d.Text(MotorDialogBase::kSpeedText), "Reduced speed (1500 Hz)        ");
    // The standard dialog sends the maximum as the plain number 2000, not as 0xFFFF, which is why
    // the text still says reduced speed.
    d.Click(MotorDialogBase::kMaximum);
    EXPECT_EQ(FrequencyOf(Blocks().back()), 2000);
    EXPECT_EQ(d.Text(MotorDialogBase::kSpeedText), "Reduced speed (2000 Hz)        ");
    d.Click(MotorDialogBase::kMinimum);
    EXPECT_EQ(FrequencyOf(Blocks().back()), 0xFFFE);
    EXPECT_EQ(d.Text(MotorDialogBase::kSpeedText), "Minimum speed (100 Hz)        ");
}

// Here a value above the maximum is refused: after 1500, typing 2500 leaves 1500 in place. The
// standard dialog would send 2500.
TEST_F(MotorDialog, Box593KeepsItsRangeAndMaximumIsTheCode)
{
    m_scanner.diagnostics = {Frequencies(100, 2000)};
    C593_Motor_Test_Dialog d;
    d.SetScannerHandle(kHandle);
    d.OnInitDialog();
    d.OnFirstPaint();
    d.TypeFrequency("1500");
    EXPECT_EQ(FrequencyOf(Blocks().back()), 1500);
    d.TypeFrequency("2500");
    EXPECT_EQ(FrequencyOf(Blocks().back()), 1500);
    d.Click(MotorDialogBase::kMaximum);
    EXPECT_EQ(FrequencyOf(Blocks().back()), 0xFFFF);
    EXPECT_EQ(d.Text(MotorDialogBase::kSpeedText), "Maximum speed (2000 Hz)        ");
    EXPECT_EQ(d.SpinRangeMaximum(), 2000);
    EXPECT_TRUE(d.findChild<QWidget*>("1049")->isHidden());
    // Closing stops the motor and never leaves the test.
    d.OnCancel();
    // Byte 4 is the direction, and 2 stops the motor.
    EXPECT_EQ(Blocks().back()[4], 2);
    for (const Bytes& b : SentDiagnostics(m_scanner)) EXPECT_NE(b, kExitTest);
}

TEST_F(MotorDialog, Ramping593SendsSevenBytesAndTheSpecialBoxIsWrittenOnce)
{
    // The temporary stream closes at the end of the statement, so an empty file exists before the
    // dialog opens; its presence is enough to switch the special frequency on.
    std::ofstream(m_root.path() + "/SpecialFrequency.on") << "";
    SetScannerPages(m_scanner, 1, 5, true, false);
    // Both runs use a fresh dialog in the same process, so the blank box of the second run comes
    // from the remembered flag and not from the dialog.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        m_scanner.diagnostics = {Frequencies(100, 2000)};
        C593_Motor_Test_Dialog d;
        d.SetScannerHandle(kHandle);
        d.OnInitDialog();
        EXPECT_TRUE(d.SpecialFrequency());
        EXPECT_EQ(Blocks().back(), (Bytes{0x00, 0x14, 0x00, 0x07, 1, 0, 0xFF, 0xFF, 0, 0, 1}));
        d.OnFirstPaint();
        EXPECT_EQ(d.Text(C593_Motor_Test_Dialog::kSpecialBox), run == 0 ? "2000" : "");
        d.TypeFrequency("1500");
        auto* special = d.findChild<QLineEdit*>("1048");
        // The special box sets the spin range's upper end: 5000 goes beyond the scanner's 2000,
        // while 7, below the minimum of 100, ends at 100.
        special->setText("5000");
        EXPECT_EQ(d.SpinRangeMaximum(), 5000);
        special->setText("7");
        EXPECT_EQ(d.SpinRangeMaximum(), 100);
    }
}

TEST_F(MotorDialog, AMotorThatStopsByItselfShowsStoppedAtTheNextPoll)
{
    // The first answer serves the opening and each timer call takes one more: reverse, a failed
    // read, then stopped.
    m_scanner.diagnostics = {Frequencies(100, 2000), State(1), {-5, {}}, State(2)};
    CMotor_Test_Dialog d(kHandle);
    d.OnInitDialog();
    d.OnFirstPaint();
    EXPECT_EQ(d.Text(MotorDialogBase::kDirectionText), "Reverse     ");
    d.OnTimer(MotorDialogBase::kTimerId);
    d.OnTimer(MotorDialogBase::kTimerId);  // a failed read changes nothing
    EXPECT_EQ(d.Text(MotorDialogBase::kDirectionText), "Reverse     ");
    EXPECT_TRUE(Boxes().empty());
    d.OnTimer(MotorDialogBase::kTimerId);
    EXPECT_EQ(d.Text(MotorDialogBase::kDirectionText), "Stopped     ");
    // The block takes over the polled direction along with the text, so both agree that the motor
    // has stopped.
    EXPECT_EQ(d.Block().Direction(), 2);
    for (const auto& c : m_scanner.Of("recvdiag")) EXPECT_TRUE(c.length == 11 || c.length == 5);
}

// After a failed report both limits are 0. The box's 0 equals the minimum and becomes 0xFFFE, and
// 300 is still accepted because this box takes values above the maximum.
TEST_F(MotorDialog, AFailedFrequencyReportLeavesZeroHz)
{
    m_scanner.diagnostics = {{-5, {}}};
    CMotor_Test_Dialog d(kHandle);
    d.OnInitDialog();
    d.OnFirstPaint();
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(d.Text(MotorDialogBase::kMaxText), "(0 Hz)");
    EXPECT_EQ(d.Block().Frequency(), 0xFFFE);  // the box's 0 is the minimum
    d.TypeFrequency("300");
    EXPECT_EQ(FrequencyOf(Blocks().back()), 300);
}

TEST_F(MotorDialog, ClosingStopsTheMotorInStartModeOnly)
{
    for (int type : {1, 3}) {
        SCOPED_TRACE(type);
        m_scanner.commands.clear();
        SetScannerPages(m_scanner, type, 5, false, false);
        m_scanner.diagnostics = {Frequencies(100, 2000)};
        CMotor_Test_Dialog d(kHandle);
        d.OnInitDialog();
        d.OnFirstPaint();
        // Counted before closing, so that the one extra stop block of type 3 stands out; type 1
        // adds none.
        const std::size_t before = Blocks().size();
        d.OnCancel();
        EXPECT_EQ(Blocks().size(), before + (type == 3 ? 1 : 0));
        if (type == 3) {
            EXPECT_EQ(Blocks().back()[4], 2);
            // Start mode's current, steps and decay buttons send at once.
            d.Click(CMotor_Test_Dialog::kCurrent0 + 1);
            // The opening block had 3, 64 and 1 in bytes 11 to 13. The three clicks replace them
            // with 1, 8 and 0, each in a block of its own, and the dialog object still answers
            // clicks after OnCancel.
            EXPECT_EQ(Blocks().back()[11], 1);
            d.Click(CMotor_Test_Dialog::kSteps1 + 3);
            EXPECT_EQ(Blocks().back()[12], 8);
            d.Click(CMotor_Test_Dialog::kFastDecay);
            EXPECT_EQ(Blocks().back()[13], 0);
        }
    }
}

TEST_F(MotorDialog, ASendFailureKeepsTheOldTexts)
{
    m_scanner.diagnostics = {Frequencies(100, 2000)};
    CMotor_Test_Dialog d(kHandle);
    d.OnInitDialog();
    d.OnFirstPaint();
    // Set only after the opening has succeeded, so that the Forward click is the first command to
    // fail.
    m_scanner.sendDiagnosticResult = -5;
    d.Click(MotorDialogBase::kForward);
    // The block already holds the requested direction although the send failed; only the text
    // keeps to what was last sent successfully.
    EXPECT_EQ(d.Block().Direction(), 0);
    EXPECT_EQ(d.Text(MotorDialogBase::kDirectionText), "Reverse     ");
    EXPECT_FALSE(Boxes().empty());
}

}  // namespace
