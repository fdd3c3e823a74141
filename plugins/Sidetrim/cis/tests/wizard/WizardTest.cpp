// The CIS focus wizard's steps, passes, result codes, screw jumps and
// settings, with a scripted technician on lines the test draws and the
// manual clock.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "WizardFixture.h"
#include "settings/TaskSettingsScannerSetup.h"

namespace {

using namespace wizardtest;

// InRange compares now with a percentage of max and leaves out both ends of the interval. With max
// 200 and 80 +- 1, 158 is exactly 79 % and 162 exactly 81 %, so both are out, while 159 (79.5 %)
// and 161 (80.5 %) are in. An unmeasured value of -1 and a maximum of 0 are out as well, so no
// share is ever taken of an empty maximum.
TEST(WizardRules, InRangeIsWithinTheIntervalAroundTheShareOfTheMaximum)
{
    struct Case {
        int now, max, percent, interval;
        bool in;
    } cases[] = {
        {160, 200, 80, 1, true},   {159, 200, 80, 1, true},  {161, 200, 80, 1, true},
        {158, 200, 80, 1, false},  {162, 200, 80, 1, false}, {79, 100, 80, 1, false},
        {81, 100, 80, 1, false},   {80, 100, 80, 0, false},  {-1, -1, 80, 1, false},
        {0, 0, 80, 1, false},      {-1, 200, 80, 1, false},  {50, 100, 50, 5, true},
        {200, 200, 80, 100, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wizard::InRange(c.now, c.max, c.percent, c.interval), c.in)
            << c.now << "/" << c.max << " " << c.percent << "+-" << c.interval;
}

// The deviation is taken relative to the current value, not to the first one. 111 against 100 is
// 11 % of 100 and fails at a limit of 10, although it would be only 9.9 % of 111. The limit itself
// still passes, in both directions: 110 and 90 are exactly 10 % away. A current value of 0 or -1
// never fails, and a limit of 0 accepts only equal values.
TEST(WizardRules, RecheckFailsBeyondTheLimitOfTheCurrentValue)
{
    struct Case {
        int first, current;
        double limit;
        bool fails;
    } cases[] = {
        {111, 100, 10, true}, {110, 100, 10, false}, {90, 100, 10, false}, {89, 100, 10, true},
        {500, -1, 10, false}, {500, 0, 10, false},   {100, 100, 0, false},  {101, 100, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Wizard::RecheckFails(c.first, c.current, c.limit), c.fails) << c.first << " vs " << c.current;
}

// Make() leaves the dialog initialised but not measuring: the timer is pending with kStartMs, and
// the measurement begins when it fires. The step texts are checked as composed from the settings,
// so a changed default for the percentage, the turn or an interval shows up here.
TEST_F(WizardTest, StartShowsScrewOneAtStepOneWithTheStepTexts)
{
    Make();
    EXPECT_EQ(wizard->windowTitle().toStdString(), "A2 CIS Focus Adjustment Wizard");
    EXPECT_EQ(wizard->Screw(), 1);
    EXPECT_EQ(wizard->Step(), 1);
    EXPECT_EQ(wizard->Text(Wizard::kStepText[0]).toStdString(), "Find maximum focus");
    EXPECT_EQ(wizard->Text(Wizard::kStepText[1]).toStdString(),
              "Turn screw counter-clockwise until 80% \u00B11% of maximum focus");
    EXPECT_EQ(wizard->Text(Wizard::kStepText[2]).toStdString(), "Turn screw clockwise 150\u00B0 \u00B15\u00B0");
    // Child widgets carry their control id as object name, so a number is enough to find them.
    auto* text = wizard->findChild<QLabel*>(QString::number(Wizard::kStepText[1]));
    EXPECT_EQ(text->font().pixelSize(), 20);
    EXPECT_EQ(wizard->ShownResource(Wizard::kScrewPicture), 10014);
    EXPECT_TRUE(wizard->TimerPending());
    EXPECT_EQ(wizard->TimerInterval(), Wizard::kStartMs);
    // Every picture is found among the plug-in's resources.
    for (int id = 10014; id <= 10024; ++id)
        EXPECT_FALSE(QPixmap(QStringLiteral(":/sidetrim/%1.png").arg(id)).isNull()) << id;
    // The click test relies on this size, because its halves and quarters are given in picture
    // pixels.
    EXPECT_EQ(QPixmap(":/sidetrim/10014.png").size(), QSize(600, 200));
}

// The rows build on each other: the wizard starts at step 1 and each later row advances it once,
// so their order must stay ascending. Finished steps show a tick, the current one its turning
// direction and later ones the circle. Both buttons are off at step 3 as long as no line has been
// measured.
TEST_F(WizardTest, EachStepSetsTheButtonsIconsAndTextMode)
{
    Make();
    struct Row {
        int step;
        bool nextStep, nextScrew;
        int icons[3];
        int textMode;
    };
    const Row rows[] = {
        {1, true, false, {Wizard::kIconClockwise, Wizard::kIconCircle, Wizard::kIconCircle}, 1},
        {2, true, false, {Wizard::kIconTick, Wizard::kIconCounterClockwise, Wizard::kIconCircle}, 2},
        {3, false, false, {Wizard::kIconTick, Wizard::kIconTick, Wizard::kIconClockwise}, 1},
    };
    for (const Row& r : rows) {
        if (r.step > 1)
            wizard->AdvanceStep();
        ASSERT_EQ(wizard->Step(), r.step);
        EXPECT_EQ(wizard->IsEnabled(Wizard::kNextStep), r.nextStep) << r.step;
        EXPECT_EQ(wizard->IsEnabled(Wizard::kNextScrew), r.nextScrew) << r.step;
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(wizard->ShownResource(Wizard::kStepIcon[i]), r.icons[i]) << r.step << " " << i;
        EXPECT_EQ(wizard->EdgeView().m_iTextMode, r.textMode) << r.step;
    }
}

// Step 2 of screw 1: the first in-range line at line 4, the next one `held`
// milliseconds later.
TEST_F(WizardTest, StepTwoAdvancesAfter1501MillisecondsInRangeNotAfter1500)
{
    // The limit is exclusive: 1500 ms in range is not enough, 1501 ms is.
    for (const uint64_t held : {uint64_t{1500}, uint64_t{1501}}) {
        SCOPED_TRACE(held);
        // Results and contrast belong to the fixture and outlive the wizard, so each round sets
        // them back before it makes a new one.
        results.Reset();
        contrast.fill(100);
        Make();
        technician = false;
        lineMs = 0;
        int stepAtEnd = 0;
        int countAt4 = 0;
        script = [&](int n) {
            if (n == 1)
                contrast[1] = 200;  // the maximum
            if (n == 3) {
                wizard->AdvanceStep();
                contrast[1] = 160;  // 80 %
            }
            if (n == 4) {
                countAt4 = wizard->InRangeCount();
                clock.clock().Advance(held);
            }
            if (n == 5) {
                stepAtEnd = wizard->Step();
                wizard->reject();
            }
            return true;
        };
        Run();
        EXPECT_EQ(countAt4, 1);
        EXPECT_EQ(stepAtEnd, held >= 1501 ? 3 : 2);
    }
}

// The same limits as in the InRange table, but through measured lines: the maximum of 200 comes
// from the screw's own step 1. 158 and 162 are exactly 79 % and 81 % and do not count, and 120 is
// far out at 60 %.
TEST_F(WizardTest, TheRangeIsBetween79And81PercentOfTheScrewsMaximum)
{
    struct Case {
        int hold;
        bool advances;
    } cases[] = {{160, true}, {159, true}, {161, true}, {158, false}, {162, false}, {120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hold);
        results.Reset();
        contrast.fill(100);
        Make();
        technician = false;
        int step = 0;
        script = [&](int n) {
            if (n == 1)
                contrast[1] = 200;
            if (n == 3) {
                wizard->AdvanceStep();
                contrast[1] = c.hold;
            }
            if (n == 40) {
                step = wizard->Step();
                wizard->reject();
            }
            return true;
        };
        Run();
        EXPECT_EQ(step, c.advances ? 3 : 2);
    }
}

// One line outside the range is enough to lose the time gathered so far; the wait then starts anew
// and does not resume.
TEST_F(WizardTest, LeavingTheRangeResetsTheCounter)
{
    Make();
    technician = false;
    std::vector<int> counts;
    int advancedAt = 0;
    script = [&](int n) {
        if (n == 1)
            contrast[1] = 200;
        if (n == 3) {
            wizard->AdvanceStep();
            contrast[1] = 160;
        }
        if (n > 3 && n < 14)
            counts.push_back(wizard->InRangeCount());
        // Lines 4-13 in range (1 s), line 14 out of range, then in range again.
        if (n >= 3)
            contrast[1] = n == 13 ? 140 : 160;
        if (n == 14)
            EXPECT_EQ(wizard->InRangeCount(), 0);
        // Keeps only the first line at which step 3 is seen, as later lines are at step 3 too.
        if (wizard->Step() == 3 && advancedAt == 0)
            advancedAt = n;
        if (n == 60)
            wizard->reject();
        return true;
    };
    Run();
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 10);
    // In range again from line 15: 1.501 s later is line 31 (100 ms a line).
    EXPECT_EQ(advancedAt, 31);
}

TEST_F(WizardTest, AnIntervalOf0IsNeverInRangeOnlyNextStepAdvances)
{
    settings.Step2_PercentInterval = 0;
    Make();
    technician = false;
    int stepAt50 = 0;
    script = [&](int n) {
        if (n == 1)
            contrast[1] = 200;
        if (n == 3) {
            wizard->AdvanceStep();
            contrast[1] = 160;
        }
        if (n == 50) {
            stepAt50 = wizard->Step();
            EXPECT_EQ(wizard->InRangeCount(), 0);
            // Advances from step 2 to step 3 in place of the automatic advance, which cannot come
            // here.
            wizard->AdvanceStep();
        }
        if (n == 52)
            wizard->reject();
        return true;
    };
    Run();
    EXPECT_EQ(stepAt50, 2);
    EXPECT_EQ(wizard->Step(), 3);
}

// Without a recheck the wizard must end after one pass: no timer left for a second one, one stop
// of the scan, and code 0.
TEST_F(WizardTest, FirstPassOverSixScrewsClosesWithOkWithoutRecheck)
{
    settings.DoRecheck = false;
    Make();
    QString captionAtSix;
    int screwsSeen = 0;
    script = [&](int) {
        // The caption is taken when screw 6 is first seen, because only the last screw turns "Next
        // Screw" into "Finish". Screw 5 is checked to still have the old one.
        if (wizard->Screw() == 6 && captionAtSix.isEmpty())
            captionAtSix = wizard->Text(Wizard::kNextScrew);
        if (wizard->Screw() == 5)
            EXPECT_EQ(wizard->Text(Wizard::kNextScrew).toStdString(), "Next Screw");
        screwsSeen = std::max(screwsSeen, wizard->Screw());
        return false;
    };
    Run();
    EXPECT_EQ(captionAtSix.toStdString(), "Finish");
    EXPECT_EQ(screwsSeen, 6);
    EXPECT_FALSE(wizard->TimerPending());
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(stops, 1);
    // Six screws with three colours each. The entry of a screw is 3 * (screw - 1) + colour, with
    // green at 1: screw 1 is at 1 and screw 6 at 16. A colour that is off is still recorded, as
    // -1, so that the positions hold.
    ASSERT_EQ(results.m_vecFocusValue.size(), 18u);
    // The six screws in order, green measured, red and blue off.
    for (int screw = 1; screw <= 6; ++screw) {
        EXPECT_EQ(results.m_vecFocusValue[static_cast<size_t>(3 * (screw - 1) + 1)], 190) << screw;
        EXPECT_EQ(results.m_vecUpperLimit[static_cast<size_t>(3 * (screw - 1) + 1)], 200) << screw;
        // A screw's first line still shows it as it was before the turn.
        EXPECT_EQ(results.m_vecLowerLimit[static_cast<size_t>(3 * (screw - 1) + 1)], 100) << screw;
        EXPECT_EQ(results.m_vecFocusValue[static_cast<size_t>(3 * (screw - 1))], -1) << screw;
    }
    // The approval after the recheck stays false and the list of failures stays empty, since only
    // a recheck fills them.
    for (int cis = 0; cis < 3; ++cis) {
        EXPECT_TRUE(results.m_bApproved[cis]) << cis;
        EXPECT_FALSE(results.m_bApprovedAfterRecheck[cis]) << cis;
    }
    EXPECT_TRUE(results.m_vecFailed.empty());
}

// Here the dialog's own event loop drives the passes, where the other tests call Run(). Each pass
// sets the scanner up again and appends 18 values, which makes 36; the 18 failure flags come from
// the recheck alone.
TEST_F(WizardTest, DoModalRunsBothPassesOnItsTimersAndEndsWithOk)
{
    Make(false);
    EXPECT_EQ(wizard->DoModal(), QDialog::Accepted);
    EXPECT_EQ(setUps, 2);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(results.m_vecFocusValue.size(), 36u);
    EXPECT_EQ(results.m_vecFailed.size(), 18u);
}

TEST_F(WizardTest, AllowScrewJumpTurnsTheRecheckOff)
{
    // The file's reader forces it off, and a host record that still has it
    // on gets no recheck pass either.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("sidetrim_jump_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        // The inner block closes the stream, so the file is completely written before it is read.
        std::ofstream out(dir / "Fidello.ini");
        out << "[Setup]\nErrorFlow=Stop\n[A2CISPositionAdjustment]\nAllowScrewJump=1\nDoRecheck=1\n";
    }
    std::unique_ptr<qln::worker::A2CISPositionParamRecord> read;
    ASSERT_EQ(ReadWizardSettings((dir / "Fidello.ini").string(), read), 0u);
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(read->AllowScrewJump);
    EXPECT_FALSE(read->DoRecheck);

    // Set directly in the record, past the reader, so that the wizard itself has to ignore
    // DoRecheck.
    settings.AllowScrewJump = true;
    settings.DoRecheck = true;
    Make();
    Run();
    EXPECT_FALSE(wizard->TimerPending());
    EXPECT_FALSE(wizard->RecheckPass());
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_EQ(results.m_vecFocusValue.size(), 18u);
}

// The first Run() ends with the timer pending for the recheck and the second Run() carries it out.
// Between the two the wizard is already in the recheck pass at screw 1, while the results still
// hold only the first pass.
TEST_F(WizardTest, RecheckPassHoldsEachScrewAndComparesWithTheFirstPass)
{
    Make();
    bool recheckChecked = false;
    int recheckLines = 0;
    uint64_t recheckStart = 0;
    script = [&](int) {
        if (wizard->RecheckPass()) {
            // The start time is taken at the first recheck line, so that the minimum duration at
            // the end covers the recheck alone.
            if (recheckLines++ == 0)
                recheckStart = clock.clock().NowMs();
            // Checked once, at the first line of the recheck. The technician turns nothing in this
            // pass, so both buttons are off and no step shows a direction.
            if (!recheckChecked) {
                recheckChecked = true;
                EXPECT_FALSE(wizard->IsEnabled(Wizard::kNextStep));
                EXPECT_FALSE(wizard->IsEnabled(Wizard::kNextScrew));
                for (int i = 0; i < 3; ++i)
                    EXPECT_EQ(wizard->ShownResource(Wizard::kStepIcon[i]), Wizard::kIconCircle);
            }
        }
        return false;
    };
    Run();
    EXPECT_TRUE(wizard->RecheckPass());
    ASSERT_TRUE(wizard->TimerPending());
    EXPECT_EQ(wizard->Screw(), 1);
    EXPECT_EQ(results.m_vecFocusValue.size(), 18u);
    EXPECT_EQ(stops, 1);
    Run();
    EXPECT_EQ(setUps, 2);
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
    EXPECT_EQ(result, 0);
    // The recheck appends its 18 values behind those of the first pass and does not replace them,
    // as it needs both sets to compare.
    ASSERT_EQ(results.m_vecFocusValue.size(), 36u);
    ASSERT_EQ(results.m_vecFailed.size(), 18u);
    // Each screw measures the same in both passes, so no deviation arises.
    for (bool failed : results.m_vecFailed)
        EXPECT_FALSE(failed);
    for (int cis = 0; cis < 3; ++cis) {
        EXPECT_TRUE(results.m_bApproved[cis]) << cis;
        EXPECT_TRUE(results.m_bApprovedAfterRecheck[cis]) << cis;
    }
    // Each screw held for more than 2 s (100 ms a line): 21 lines at step 2,
    // one to reach it and one to record it.
    EXPECT_EQ(recheckLines, 6 * 23);
    EXPECT_GE(clock.clock().NowMs() - recheckStart, 6u * 2000u);
}

// The first-pass value of screw 1's green replaced between the passes; the
// recheck measures 190 there.
TEST_F(WizardTest, RecheckOfScrewOneAgainstFirstPassValues)
{
    // The limit is 10 % of the recheck's 190, that is 19 either way, and 171 to 209 passes. A
    // failure sets code 867 only if the result is still 0: in the last case 805 stays, yet the
    // screw is marked as failed all the same.
    struct Case {
        int first;     // first-pass green of screw 1
        int preset;    // result code before the recheck (0 none)
        bool fails;
        QlnResult want;
    } cases[] = {
        {190, 0, false, 0},
        {209, 0, false, 0},                // 19 / 190 = 10 %: not beyond
        {210, 0, true, ToQlnResult(867)},  // 20 / 190 = 10.5 %
        {171, 0, false, 0},
        {170, 0, true, ToQlnResult(867)},
        {170, static_cast<int>(ToQlnResult(805)), true, ToQlnResult(805)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        // What an earlier case left in the fixture would change the next one, above all a result
        // code, because the recheck keeps a code it finds.
        results.Reset();
        result = 0;
        contrast.fill(100);
        lastScrew = 0;
        Make();
        // Runs after the first pass has recorded its values and before the recheck reads them, the
        // only point at which they can be replaced.
        betweenPasses = [&] {
            results.m_vecFocusValue[1] = c.first;
            result = c.preset;
        };
        RunBoth();
        ASSERT_EQ(results.m_vecFailed.size(), 18u);
        EXPECT_EQ(static_cast<bool>(results.m_vecFailed[1]), c.fails);
        EXPECT_FALSE(results.m_vecFailed[0]);
        EXPECT_FALSE(results.m_vecFailed[2]);
        // Neither the other colours of screw 1 nor the other screws may be affected by the
        // replaced value.
        for (size_t i = 3; i < 18; ++i)
            EXPECT_FALSE(results.m_vecFailed[i]) << i;
        EXPECT_EQ(static_cast<QlnResult>(result), c.want);
    }
}

TEST_F(WizardTest, TheFocusValuesOfTheTable100Against111And110)
{
    // The recheck measures 100 (the technician leaves each screw at 100).
    final.fill(100);
    for (const int first : {111, 110}) {
        SCOPED_TRACE(first);
        results.Reset();
        result = 0;
        contrast.fill(100);
        lastScrew = 0;
        Make();
        // Entry 7 is the green of screw 3. Against the measured 100, 111 is 11 % off and fails,
        // while 110 is exactly 10 % off and passes.
        betweenPasses = [&] { results.m_vecFocusValue[3 * 2 + 1] = first; };
        RunBoth();
        ASSERT_EQ(results.m_vecFailed.size(), 18u);
        EXPECT_EQ(static_cast<bool>(results.m_vecFailed[3 * 2 + 1]), first == 111);
        // The CIS views judged the halves 100 against 100: only the recheck decides.
        EXPECT_EQ(static_cast<QlnResult>(result), first == 111 ? ToQlnResult(867) : 0u);
    }
}

// Without the first pass's values there is nothing to compare. The recheck still measures and
// records its own 18 values, but leaves the list of failures empty and ends with OK. Code 1099
// reports this only if no earlier code is set; a preset 867 stays.
TEST_F(WizardTest, ARecheckWithoutFirstPassValuesSets1099OnlyWhenNoCodeIsSet)
{
    for (const int preset : {0, static_cast<int>(ToQlnResult(867))}) {
        SCOPED_TRACE(preset);
        results.Reset();
        result = 0;
        contrast.fill(100);
        lastScrew = 0;
        Make();
        betweenPasses = [&] {
            // All three lists are emptied together, since they are filled together and share their
            // positions.
            results.m_vecFocusValue.clear();
            results.m_vecLowerLimit.clear();
            results.m_vecUpperLimit.clear();
            result = preset;
        };
        RunBoth();
        EXPECT_EQ(static_cast<QlnResult>(result), preset ? static_cast<QlnResult>(preset) : ToQlnResult(1099));
        EXPECT_TRUE(results.m_vecFailed.empty());
        EXPECT_EQ(results.m_vecFocusValue.size(), 18u);
        EXPECT_EQ(wizard->result(), QDialog::Accepted);
    }
}

TEST_F(WizardTest, ACisThatFailsTheCisViewAfterTheFirstPassSets867)
{
    settings.DoRecheck = false;
    // CIS B's right end stays far below its left one.
    final[3] = 60;
    // 64 is 80 % of the peak of 80, so the scripted technician still gets through step 2 with the
    // lower contrast. Only the final value of 60 makes the CIS fail.
    hold[3] = 64;
    peak[3] = 80;
    Make();
    Run();
    EXPECT_EQ(static_cast<QlnResult>(result), ToQlnResult(867));
    EXPECT_TRUE(results.m_bApproved[0]);
    EXPECT_FALSE(results.m_bApproved[1]);
    EXPECT_TRUE(results.m_bApproved[2]);
    // A failed CIS is reported by the result code alone. The dialog itself counts as completed and
    // is accepted.
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
}

// A cancel overwrites a code that is already set, unlike the recheck, which keeps it: 867 becomes
// 120 here.
TEST_F(WizardTest, CancelDuringTheFirstPassReturnsUserCancelledAndRecordsNothingMore)
{
    for (const int preset : {0, static_cast<int>(ToQlnResult(867))}) {
        SCOPED_TRACE(preset);
        results.Reset();
        result = preset;
        contrast.fill(100);
        lastScrew = 0;
        Make();
        script = [&](int) {
            // At screw 3, step 2, only screws 1 and 2 are finished.
            if (wizard->Screw() == 3 && wizard->Step() == 2) {
                wizard->reject();
                return true;
            }
            return false;
        };
        Run();
        EXPECT_TRUE(wizard->CancelRequested());
        EXPECT_EQ(static_cast<QlnResult>(result), ToQlnResult(120));
        EXPECT_EQ(wizard->result(), QDialog::Rejected);
        EXPECT_FALSE(wizard->TimerPending());
        // Two finished screws with three values each. The screw in progress is not recorded, and
        // no CIS is judged, because that happens only after a complete pass.
        EXPECT_EQ(results.m_vecFocusValue.size(), 6u);
        EXPECT_TRUE(results.m_vecFailed.empty());
        EXPECT_FALSE(results.m_bApproved[0]);
        EXPECT_FALSE(m.m_bScanning);
    }
}

// No line is running yet that could notice a cancel request, so reject() has to stop the start
// timer and close the dialog itself. The Run() afterwards shows that nothing is left to start: the
// scanner is never set up.
TEST_F(WizardTest, CancelBeforeTheMeasurementClosesAtOnce)
{
    Make();
    wizard->reject();
    EXPECT_EQ(static_cast<QlnResult>(result), ToQlnResult(120));
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_FALSE(wizard->TimerPending());
    Run();
    EXPECT_EQ(setUps, 0);
}

// As before the first pass, only a timer is waiting here. It must be stopped, or the recheck would
// set the scanner up a second time after the dialog was closed. The values of the first pass stay
// recorded.
TEST_F(WizardTest, CancelBetweenThePassesClosesAtOnce)
{
    Make();
    Run();
    ASSERT_TRUE(wizard->TimerPending());
    wizard->reject();
    EXPECT_EQ(static_cast<QlnResult>(result), ToQlnResult(120));
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_FALSE(wizard->TimerPending());
    Run();
    EXPECT_EQ(setUps, 1);
    EXPECT_EQ(results.m_vecFocusValue.size(), 18u);
}

TEST_F(WizardTest, KeysOneToSixSelectScrewsOnlyWithScrewJumps)
{
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump);
        settings.AllowScrewJump = jump;
        Make();
        // The keys are sent to a button and not to the dialog, as happens when a button has the
        // focus; the selection has to work from there too.
        auto* focused = wizard->findChild<QPushButton*>(QString::number(Wizard::kNextStep));
        const int keys[] = {Qt::Key_4, Qt::Key_6, Qt::Key_1, Qt::Key_3, Qt::Key_2, Qt::Key_5, Qt::Key_7};
        // Key 7 belongs to no screw and leaves the 5 from the key before it.
        const int want[] = {4, 6, 1, 3, 2, 5, 5};
        for (size_t i = 0; i < std::size(keys); ++i) {
            QKeyEvent press(QEvent::KeyPress, keys[i], Qt::NoModifier, QString(QChar('0' + keys[i] - Qt::Key_0)));
            QApplication::sendEvent(focused, &press);
            EXPECT_EQ(wizard->Screw(), jump ? want[i] : 1) << i;
            EXPECT_EQ(wizard->Step(), 1);
        }
        // Screw 1 shows picture 10014 and each further screw the next number, so screw 5 shows
        // 10018.
        if (jump)
            EXPECT_EQ(wizard->ShownResource(Wizard::kScrewPicture), 10018);
    }
}

// The upper half of the picture (y below 100) is split at x = 300 into screws 4 and 3. The lower
// half has four quarters of 150 pixels with the screws 6, 5, 1 and 2 from left to right. The
// clicks lie on both sides of the borders: (299, 99) is still screw 4, (150, 100) already screw 5.
TEST_F(WizardTest, ClicksOnTheScrewPictureSelectByHalvesAndQuarters)
{
    struct Click {
        int x, y, screw;
    } clicks[] = {{100, 50, 4}, {299, 99, 4}, {300, 10, 3}, {599, 0, 3}, {10, 150, 6},
                  {149, 199, 6}, {150, 100, 5}, {299, 150, 5}, {300, 150, 1}, {450, 150, 2}, {599, 199, 2}};
    for (const bool jump : {false, true}) {
        SCOPED_TRACE(jump);
        settings.AllowScrewJump = jump;
        Make();
        auto* picture = wizard->findChild<QLabel*>(QString::number(Wizard::kScrewPicture));
        ASSERT_EQ(picture->size(), QSize(600, 200));
        for (const Click& c : clicks) {
            const QPointF at(c.x, c.y);
            // The selection follows the release of the button. The event names the left button as
            // the one released, with none held any more.
            QMouseEvent release(QEvent::MouseButtonRelease, at, picture->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            QApplication::sendEvent(picture, &release);
            EXPECT_EQ(wizard->Screw(), jump ? c.screw : 1) << c.x << "," << c.y;
        }
        // The right button selects nothing.
        const QPointF at(450, 150);
        // Starts from screw 1, because a click at (450, 150) would select screw 2. Otherwise an
        // accepted right click could go unnoticed.
        wizard->SelectScrew(1);
        QMouseEvent right(QEvent::MouseButtonRelease, at, picture->mapToGlobal(at), Qt::RightButton, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(picture, &right);
        EXPECT_EQ(wizard->Screw(), 1);
    }
}

// Selecting the screw that is already current starts it over: back to step 1 with the maximum
// forgotten in both views. Nothing is recorded, since a jump does not finish a screw.
TEST_F(WizardTest, AJumpToTheSelectedScrewOnlyResetsItsValues)
{
    settings.AllowScrewJump = true;
    Make();
    technician = false;
    script = [&](int n) {
        if (n == 1)
            contrast[1] = 200;
        if (n == 3)
            wizard->AdvanceStep();
        if (n == 4) {
            // Confirms that there was a maximum to lose; without it the -1 below would prove
            // nothing.
            EXPECT_EQ(wizard->EdgeView().m_State.nowMax[1], 200);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_1, Qt::NoModifier, "1");
            QApplication::sendEvent(wizard.get(), &press);
            EXPECT_EQ(wizard->Screw(), 1);
            EXPECT_EQ(wizard->Step(), 1);
            EXPECT_EQ(wizard->EdgeView().m_State.nowMax[1], -1);
            EXPECT_EQ(wizard->EdgeView().m_State.now[1], -1);
            EXPECT_EQ(wizard->CisView().m_State.contrastMax[1], -1);
            wizard->reject();
        }
        return true;
    };
    Run();
    EXPECT_TRUE(results.m_vecFocusValue.empty());
    EXPECT_EQ(wizard->Text(Wizard::kNextScrew).toStdString(), "Next Screw");
}

// Takes the host's settings away, so that the wizard has to read a file from a folder made for the
// test. The model folder below it is TST, matching the family code that Source() passes.
struct SettingsFolder : WizardTest {
    void SetUp() override
    {
        WizardTest::SetUp();
        // Cleared after the base SetUp, so that nothing done there can put a record back.
        m.m_pSettings = nullptr;
        folder = std::filesystem::temp_directory_path() / ("sidetrim_wizard_" + std::to_string(::getpid()));
        // A run that was broken off may have left files under the same process id.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "TST");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream out(folder / "TST" / name);
        out << text;
    }
    // Sets the source on the current wizard, so it has to be called again after each Make() and
    // before OnInitDialog() or DoModal().
    void Source(bool service)
    {
        wizard->SetSettingsSource([this, service] {
            WizardSettingsSource s;
            // The path is put together by plain appending, so the program folder must bring its
            // own trailing slash.
            s.programFolder = folder.string() + "/";
            s.familyCode = "TST";
            s.serviceProgram = service;
            return s;
        });
    }
    std::filesystem::path folder;
};

// The service program differs only in the file name. Without a program folder the path is empty,
// not a relative one that would depend on the working directory.
TEST(WizardSettings, ThePathIsTheModelFolderAndTheProgramsFile)
{
    EXPECT_EQ(WizardSettingsPath({"/opt/qln/", "TST", false}), "/opt/qln/TST/Fidello.ini");
    EXPECT_EQ(WizardSettingsPath({"/opt/qln/", "TST", true}), "/opt/qln/TST/FullCalib.ini");
    EXPECT_EQ(WizardSettingsPath({"", "TST", false}), "");
}

TEST_F(SettingsFolder, WithoutSettingsTheBoxIsShownAndTheRunFailsAtOnce)
{
    // Answers the message box in place of a user, for whom the test would otherwise wait, and
    // keeps what was asked.
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt usePrompt(prompt);
    // A file without the section reads as no file does.
    Write("Fidello.ini", "[Setup]\nErrorFlow=Stop\n[Other]\nKey=1\n");
    Make(false);
    Source(false);
    EXPECT_FALSE(wizard->OnInitDialog());
    const auto asked = prompt.Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "ERROR: No settings.");
    EXPECT_EQ(asked[0].icon, qln::op::Icon::Error);
    // The reader's code for a missing section.
    qln::worker::CTaskSettingsA2CISPositionAdjustment reader;
    const QlnResult missing = reader.ReadSettings(CIni(), nullptr);
    EXPECT_NE(missing, 0u);
    EXPECT_EQ(static_cast<QlnResult>(result), missing);
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_FALSE(wizard->TimerPending());
    EXPECT_EQ(m.m_pSettings, nullptr);
    // No file at all: the same.
    std::filesystem::remove(folder / "TST" / "Fidello.ini");
    result = 0;
    Make(false);
    Source(false);
    EXPECT_EQ(wizard->DoModal(), QDialog::Rejected);
    EXPECT_EQ(static_cast<QlnResult>(result), missing);
    // The prompt keeps counting over both wizards: one box from each.
    EXPECT_EQ(prompt.Asked().size(), 2u);
    EXPECT_EQ(setUps, 0);
}

// The two files hold different percentages, 70 and 60, so the value read tells which file it came
// from. Keys that the file leaves out get their defaults, such as the recheck duration of 2 s and
// the 5 degrees of step 3.
TEST_F(SettingsFolder, TheSettingsAreReadFromTheModelFoldersFileWhenTheHostGivesNone)
{
    Write("Fidello.ini", "[Setup]\nErrorFlow=Stop\n[A2CISPositionAdjustment]\nStep2_PercentOfPeak=70\nStep2_PercentInterval=2\nStep3_Turn=90\n");
    Write("FullCalib.ini", "[Setup]\nErrorFlow=Stop\n[A2CISPositionAdjustment]\nStep2_PercentOfPeak=60\n");
    Make(false);
    Source(false);
    ASSERT_TRUE(wizard->OnInitDialog());
    ASSERT_NE(m.m_pSettings, nullptr);
    EXPECT_EQ(m.m_pSettings->Step2_PercentOfPeak, 70);
    EXPECT_EQ(m.m_pSettings->RecheckDuration, 2.0);
    EXPECT_EQ(wizard->Text(Wizard::kStepText[1]).toStdString(),
              "Turn screw counter-clockwise until 70% \u00B12% of maximum focus");
    EXPECT_EQ(wizard->Text(Wizard::kStepText[2]).toStdString(), "Turn screw clockwise 90\u00B0 \u00B15\u00B0");
    // The service program reads its own file.
    m.m_pSettings = nullptr;
    Make(false);
    Source(true);
    ASSERT_TRUE(wizard->OnInitDialog());
    EXPECT_EQ(m.m_pSettings->Step2_PercentOfPeak, 60);
    // The host's settings come first.
    m.m_pSettings = &settings;
    Make(false);
    Source(false);
    ASSERT_TRUE(wizard->OnInitDialog());
    // The pointer itself is compared: the host's record is used as it is, although a source with a
    // readable file is set.
    EXPECT_EQ(m.m_pSettings, &settings);
}

// The code of the failed set-up is passed on unchanged. As no line ever arrives, the view still
// shows its wait text, and a scan that never started is not stopped either.
TEST_F(WizardTest, AFailedSetUpClosesWithItsCode)
{
    setUpResult = 40963;
    Make();
    Run();
    EXPECT_EQ(wizard->LinesMeasured(), 0);
    EXPECT_EQ(result, 40963);
    EXPECT_EQ(wizard->result(), QDialog::Rejected);
    EXPECT_TRUE(wizard->EdgeView().m_bPleaseWait);
    EXPECT_TRUE(results.m_vecFocusValue.empty());
    EXPECT_EQ(stops, 0);
}

TEST_F(WizardTest, ARecheckDurationOf0OrLessAdvancesAtTheNextLine)
{
    // -1e300 lies far outside the range of any integer type, so a duration converted to whole
    // milliseconds without a check would be undefined behaviour.
    for (const double duration : {0.0, -1.0, -1e300}) {
        SCOPED_TRACE(duration);
        results.Reset();
        result = 0;
        contrast.fill(100);
        lastScrew = 0;
        settings.RecheckDuration = duration;
        Make();
        int recheckLines = 0;
        script = [&](int) {
            if (wizard->RecheckPass())
                ++recheckLines;
            return false;
        };
        RunBoth();
        // One line to reach step 2, one to end it, one to record.
        EXPECT_EQ(recheckLines, 6 * 3);
        EXPECT_EQ(results.m_vecFailed.size(), 18u);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(WizardTest, TheRollingLinesAreTakenBetween1AndTheViewsCap)
{
    struct Case {
        int setting, lines;
    } cases[] = {{0, 1}, {-5, 1}, {1, 1}, {20, 20}, {1000, CisState::kMaxRollingLines}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        settings.NumberOfRollingLines = c.setting;
        Make();
        technician = false;
        bool found = false;
        script = [&](int n) {
            if (n == 3) {
                found = wizard->CisView().m_Last.found;
                wizard->reject();
            }
            return true;
        };
        Run();
        EXPECT_EQ(wizard->CisView().m_State.rollingLines, c.lines);
        EXPECT_TRUE(found);
    }
}

// The wizard still goes through all six screws and records the full 18 values a pass, so the
// positions in the results do not depend on the number of CIS. The third CIS, which is absent,
// stays unapproved without setting a failure.
TEST_F(WizardTest, AScannerOfTwoCisEndsWithoutReadingPastItsLines)
{
    cisCount = 2;
    settings.DoRecheck = true;
    Make();
    RunBoth();
    EXPECT_EQ(wizard->CisView().m_State.cisCount, 2);
    EXPECT_EQ(results.m_vecFocusValue.size(), 36u);
    EXPECT_EQ(results.m_vecFailed.size(), 18u);
    EXPECT_TRUE(results.m_bApproved[0]);
    EXPECT_TRUE(results.m_bApproved[1]);
    EXPECT_FALSE(results.m_bApproved[2]);
    EXPECT_EQ(wizard->result(), QDialog::Accepted);
}

}  // namespace
