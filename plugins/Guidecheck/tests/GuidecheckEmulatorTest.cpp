// "28. Original Guide Sensor Test" and "74. OTAC Adjustment Wizard" on the
// emulated station, offscreen: the station's guide fields are the truth, the
// tests tick the dialogs themselves (the platform clock is the manual one).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <functional>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "errors/ErrorTables.h"
#include "errors/ErrorTextClient.h"
#include "guidecheck/GuideStatus.h"
#include "guidecheck/GuidecheckTest.h"
#include "operator/OperatorPrompt.h"
#include "qln_reference_image.h"

namespace {

using guidecheck::CGuidecheck_Dialog;
using guidecheck::OtacAdjustmentWizard;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "guidecheck_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

struct Station {
    uint8_t family = 28;
    bool page200 = true;
    // Page 200 bytes 25-28: the sensor mask (big-endian); its low byte is
    // byte 28, whose bit 2 the wizard looks at.
    uint32_t mask = 0x04;
    bool thickness = false;
    bool guideUnsupported = false;
};

class GuidecheckOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)App();
        ShowErrorTextBoxes(false);
        CGuidecheck_Dialog::SetTickIntervalForTesting(3600000);
        OtacAdjustmentWizard::SetTickIntervalForTesting(3600000);
        CGuidecheck_Dialog::ResetModuleState();
        m_use = std::make_unique<qln::op::ScopedOperatorPrompt>(m_prompt);
    }
    void TearDown() override
    {
        m_dialog.reset();
        m_wizard.reset();
        m_use.reset();
        CGuidecheck_Dialog::SetTickIntervalForTesting(1000);
        OtacAdjustmentWizard::SetTickIntervalForTesting(1000);
        CCaption::SetGlobalCaptionPointer(nullptr);
        EmulatorStationTest::TearDown();
    }
    void Open(const Station& st)
    {
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-GUIDE", "GDE000000001", [&](qlnemu::ScannerSettings& s) {
            s.status.warmUpSeconds = 0;
            s.familyCode = st.family;
            s.displayName = "Emulated Guide Scanner";
            s.page200 = st.page200;
            s.inquiryBytes.push_back({0xC8, 25,
                                      {static_cast<uint8_t>(st.mask >> 24), static_cast<uint8_t>(st.mask >> 16),
                                       static_cast<uint8_t>(st.mask >> 8), static_cast<uint8_t>(st.mask)}});
            s.guide.thickness = st.thickness;
            s.guide.unsupported = st.guideUnsupported;
        }));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("guidecheck.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    bool ShowSensorDialog()
    {
        m_dialog = std::make_unique<CGuidecheck_Dialog>();
        m_dialog->SetScanner(&m_s);
        m_dialog->show();
        return m_dialog->OnInitDialog();
    }
    bool ShowWizard()
    {
        m_wizard = std::make_unique<OtacAdjustmentWizard>();
        m_wizard->SetScanner(&m_s);
        m_wizard->show();
        return m_wizard->OnInitDialog();
    }
    void Tick() { m_dialog->OnTimer(CGuidecheck_Dialog::kTimerId); }
    void WizardTick() { m_wizard->OnTimer(OtacAdjustmentWizard::kTimerId); }
    QString State() const { return m_dialog->StateLabel()->text(); }
    QString Text() const { return m_dialog->TextLabel()->text(); }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& p : m_prompt.Asked()) texts.push_back(p.text);
        return texts;
    }

    qln::op::ScriptedPrompt m_prompt;
    std::unique_ptr<qln::op::ScopedOperatorPrompt> m_use;
    std::unique_ptr<CGuidecheck_Dialog> m_dialog;
    std::unique_ptr<OtacAdjustmentWizard> m_wizard;
};

TEST_F(GuidecheckOnEmulator, Family27UsesTheScannersGuideTestAnd28TheThicknessSensor)
{
    struct Case {
        uint8_t family;
        bool older;
    };
    for (const Case c : {Case{27, true}, Case{28, false}}) {
        SCOPED_TRACE(c.family);
        ASSERT_NO_FATAL_FAILURE(Open({.family = c.family}));
        ASSERT_TRUE(ShowSensorDialog());
        EXPECT_EQ(m_dialog->IsOlderFamily(), c.older);
        EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, c.older ? 0x15u : 0u);
        Tick();
        if (c.older) {
            EXPECT_EQ(State(), "iCount = 0\nLower 0\nUpper 0\nRoller 0");
            EXPECT_EQ(Text(), "");
        } else {
            EXPECT_EQ(State(), "Thickness Sensor: Off");
            EXPECT_EQ(Text().toStdString(), guidecheck::AdjustmentSteps());
            EXPECT_EQ(m_dialog->StateLabel()->font().pixelSize(), 48);
        }
        m_dialog.reset();
        CGuidecheck_Dialog::ResetModuleState();
        StopStation();
    }
}

TEST_F(GuidecheckOnEmulator, TheNewerLineChangesOnlyWithBytes27_31Or50AndBit2AloneDecidesOnOrOff)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    ASSERT_TRUE(ShowSensorDialog());
    Tick();
    ASSERT_EQ(State(), "Thickness Sensor: Off");
    EXPECT_EQ(m_dialog->StateColour(), guidecheck::kOffColour);
    struct Step {
        std::function<void()> change;
        bool redrawn;
        const char* text;
    };
    const Step steps[] = {
        {[] {}, false, "Thickness Sensor: Off"},
        {[&] { m_emulator->SetThicknessSensor(0, true); }, true, "Thickness Sensor: On"},
        {[&] { m_emulator->SetGuideStatusBytes(0, 7, 0); }, true, "Thickness Sensor: On"},
        {[&] { m_emulator->SetGuideStatusBytes(0, 7, 9); }, true, "Thickness Sensor: On"},
        {[&] { m_emulator->SetSheetInserted(0, true); }, true, "Thickness Sensor: On"},
        {[&] { m_emulator->SetThicknessSensor(0, false); }, true, "Thickness Sensor: Off"},
        {[] {}, false, "Thickness Sensor: Off"},
    };
    int i = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        const int32_t before = CGuidecheck_Dialog::LastValue();
        m_dialog->StateLabel()->setText("marker");
        s.change();
        Tick();
        EXPECT_EQ(CGuidecheck_Dialog::LastValue() != before, s.redrawn);
        EXPECT_EQ(State(), s.redrawn ? QString(s.text) : QString("marker"));
        if (s.redrawn)
            EXPECT_EQ(m_dialog->StateColour(),
                      QString(s.text).endsWith("On") ? guidecheck::kOnColour : guidecheck::kOffColour);
    }
    EXPECT_EQ(m_dialog->StateLabel()->palette().color(QPalette::WindowText), guidecheck::kOffColour);
}

TEST_F(GuidecheckOnEmulator, TheRollerBeforeTheBottomSensorWarnsOnceAndTheWarningStaysUntilBothAreInactive)
{
    ASSERT_NO_FATAL_FAILURE(Open({.family = 20}));
    ASSERT_TRUE(ShowSensorDialog());
    struct Poll {
        bool lower, upper, roller;
        bool warningShown;
        size_t beeps;
    };
    const Poll polls[] = {
        {false, false, false, false, 0}, {false, false, true, true, 1}, {false, true, true, true, 1},
        {true, true, true, true, 1},     {true, false, false, true, 1}, {false, false, false, false, 1},
        {false, false, true, true, 2},
    };
    int n = 0;
    for (const Poll& p : polls) {
        SCOPED_TRACE(n);
        m_emulator->SetGuideSensors(0, p.lower, p.upper, p.roller);
        Tick();
        EXPECT_EQ(Text(), p.warningShown ? QString(guidecheck::kRollerWarning) : QString());
        EXPECT_EQ(m_prompt.Beeps().size(), p.beeps);
        EXPECT_EQ(State(), QString("iCount = %1\nLower %2\nUpper %3\nRoller %4")
                               .arg(n)
                               .arg(int(p.lower))
                               .arg(int(p.upper))
                               .arg(int(p.roller)));
        ++n;
    }
    ASSERT_FALSE(m_prompt.Beeps().empty());
    EXPECT_EQ(m_prompt.Beeps()[0].frequencyHz, 1000);
    EXPECT_EQ(m_prompt.Beeps()[0].durationMs, 100);
}

TEST_F(GuidecheckOnEmulator, BothSensorsInOnePollGiveNoWarning)
{
    ASSERT_NO_FATAL_FAILURE(Open({.family = 20}));
    ASSERT_TRUE(ShowSensorDialog());
    Tick();
    m_emulator->SetGuideSensors(0, true, false, true);
    Tick();
    Tick();
    EXPECT_EQ(Text(), "");
    EXPECT_TRUE(m_prompt.Beeps().empty());
    EXPECT_TRUE(m_dialog->Warned());
}

TEST_F(GuidecheckOnEmulator, ThePollCountAndTheLastValueCarryOverToASecondRun)
{
    ASSERT_NO_FATAL_FAILURE(Open({.family = 20}));
    ASSERT_TRUE(ShowSensorDialog());
    Tick();
    Tick();
    m_dialog.reset();
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0u) << "left when the dialog is destroyed";
    ASSERT_TRUE(ShowSensorDialog());
    Tick();
    EXPECT_TRUE(State().startsWith("iCount = 2\n"));
    m_dialog.reset();
    StopStation();

    ASSERT_NO_FATAL_FAILURE(Open({}));
    ASSERT_TRUE(ShowSensorDialog());
    Tick();
    EXPECT_EQ(State(), "Thickness Sensor: Off");
    m_dialog.reset();
    ASSERT_TRUE(ShowSensorDialog());
    Tick();
    EXPECT_EQ(State(), "") << "no state line until the value changes";
    m_emulator->SetThicknessSensor(0, true);
    Tick();
    EXPECT_EQ(State(), "Thickness Sensor: On");
}

TEST_F(GuidecheckOnEmulator, AnUnsupportedSensorSetClosesWithItsMessageAndTheItemReturns0)
{
    for (const uint32_t mask : {0x0u, 0x84u, 0x104u, 0x204u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mask);
        ASSERT_NO_FATAL_FAILURE(Open({.mask = mask}));
        EXPECT_FALSE(ShowSensorDialog());
        EXPECT_FALSE(m_dialog->TimerRunning());
        EXPECT_EQ(Texts().back(), "Scanner sensor types not supported by test.");
        m_dialog.reset();
        guidecheck::CGuidecheck_Test item;
        const size_t before = Texts().size();
        EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
        ASSERT_EQ(Texts().size(), before + 1);
        EXPECT_EQ(Texts().back(), "Scanner sensor types not supported by test.");
        StopStation();
    }
    ASSERT_NO_FATAL_FAILURE(Open({.page200 = false}));
    EXPECT_FALSE(ShowSensorDialog()) << "page 200 unreadable: the mask reads all ones";
}

TEST_F(GuidecheckOnEmulator, ARefusedGuideTestReportsItsErrorAndTheDialogClosesAndLeavesTheTest)
{
    ASSERT_NO_FATAL_FAILURE(Open({.family = 20, .guideUnsupported = true}));
    // The report is a box for the operator.
    ShowErrorTextBoxes(true);
    EXPECT_FALSE(ShowSensorDialog());
    ShowErrorTextBoxes(false);
    ASSERT_EQ(Texts().size(), 1u) << "one box";
    EXPECT_EQ(m_prompt.Asked()[0].caption, "Error");
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTestEntries, 0u);
    m_emulator->ClearCommandLog();
    m_dialog.reset();
    size_t exits = 0;
    for (const auto& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x1D) ++exits;
    EXPECT_EQ(exits, 1u) << "an older family leaves the test when the dialog is destroyed";
}

TEST_F(GuidecheckOnEmulator, AFailedStatusReadIsReportedAndClosesTheNewerDialog)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    CScanner detached;
    ASSERT_TRUE(ShowSensorDialog());
    detached.AttachHandle(-1);
    m_dialog->SetScanner(&detached);
    ShowErrorTextBoxes(true);
    Tick();
    ShowErrorTextBoxes(false);
    ASSERT_EQ(Texts().size(), 1u) << "one box";
    EXPECT_EQ(m_prompt.Asked()[0].caption, "Error");
    EXPECT_FALSE(m_dialog->TimerRunning());
    EXPECT_EQ(m_dialog->result(), QDialog::Rejected);
    m_dialog->SetScanner(&m_s);
}

TEST_F(GuidecheckOnEmulator, TheCaptionNamesTheWindowAndTheExitButtonFromItsFifthCharacter)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    struct Case {
        const char* caption;
        const char* exit;
    };
    for (const Case c : {Case{"28. Guide Sensors", "E&xit 'Guide Sensors'"},
                         Case{"28. ", "E&xit Original Guide Sensor Test"},
                         Case{"28.", "E&xit Original Guide Sensor Test"}}) {
        SCOPED_TRACE(c.caption);
        CCaption::SetGlobalCaptionPointer(c.caption);
        ASSERT_TRUE(ShowSensorDialog());
        EXPECT_EQ(m_dialog->windowTitle(), c.caption);
        EXPECT_EQ(m_dialog->ExitButton()->text(), c.exit);
    }
}

TEST_F(GuidecheckOnEmulator, TheItemRunsTheDialogUntilExitAndOlderFamiliesLeaveTheTestAfterIt)
{
    for (const uint8_t family : {uint8_t{20}, uint8_t{28}}) {
        SCOPED_TRACE(family);
        ASSERT_NO_FATAL_FAILURE(Open({.family = family}));
        CGuidecheck_Dialog::SetTickIntervalForTesting(10);
        QString seen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (d == nullptr || d->objectName() != "840") return;
            const QString text = d->findChild<QLabel*>("22010")->text();
            if (text.isEmpty()) return;
            if (family < 28) EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0x15u);
            seen = text;
            d->findChild<QPushButton*>("2")->click();
        });
        watch.start(5);
        guidecheck::CGuidecheck_Test item;
        EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
        EXPECT_FALSE(seen.isEmpty());
        EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0u);
        StopStation();
        CGuidecheck_Dialog::ResetModuleState();
    }
}

// The wizard.

TEST_F(GuidecheckOnEmulator, Step2EnablesNextAtOnceAndStep1OnlyWhileTheSensorIsOn)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    ASSERT_TRUE(ShowWizard());
    EXPECT_EQ(m_wizard->StepIndex(), 0);
    EXPECT_FALSE(m_wizard->NextButton()->isEnabled());
    EXPECT_FALSE(m_wizard->BackButton()->isEnabled());
    EXPECT_EQ(m_wizard->NextButton()->text(), "Next");
    EXPECT_EQ(m_wizard->StepText()->text().toStdString(), guidecheck::kWizardSteps[0].text);
    m_emulator->SetThicknessSensor(0, true);
    WizardTick();
    EXPECT_TRUE(m_wizard->NextButton()->isEnabled());
    m_emulator->SetThicknessSensor(0, false);
    WizardTick();
    EXPECT_FALSE(m_wizard->NextButton()->isEnabled());
    m_emulator->SetThicknessSensor(0, true);
    WizardTick();
    m_wizard->NextButton()->click();
    m_emulator->SetThicknessSensor(0, false);
    EXPECT_EQ(m_wizard->StepIndex(), 1);
    WizardTick();
    EXPECT_TRUE(m_wizard->NextButton()->isEnabled()) << "step 2: always";
    EXPECT_TRUE(m_wizard->BackButton()->isEnabled());
}

TEST_F(GuidecheckOnEmulator, EachStepShowsItsTextAndPhotographAndEnablesNextByItsCondition)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    ASSERT_TRUE(ShowWizard());
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const auto& step = guidecheck::kWizardSteps[static_cast<size_t>(i)];
        EXPECT_EQ(m_wizard->StepIndex(), i);
        EXPECT_EQ(m_wizard->StepText()->text().toStdString(), step.text);
        const QPixmap shown = m_wizard->Picture()->pixmap();
        ASSERT_FALSE(shown.isNull());
        EXPECT_EQ(shown.size(), QSize(400, 400));
        EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_RGB888),
                  guidecheck::WizardPicture(step.picture).toImage().convertToFormat(QImage::Format_RGB888));
        for (const bool on : {false, true}) {
            m_emulator->SetThicknessSensor(0, on);
            WizardTick();
            const bool expected = step.nextWhen == 0 || (step.nextWhen == 1) == on;
            EXPECT_EQ(m_wizard->NextButton()->isEnabled(), expected) << on;
        }
        m_emulator->SetThicknessSensor(0, step.nextWhen == 1);
        WizardTick();
        EXPECT_EQ(m_wizard->NextButton()->text(), i == 5 ? "Close" : "Next");
        if (i < 5) m_wizard->NextButton()->click();
    }
    m_wizard->BackButton()->click();
    EXPECT_EQ(m_wizard->StepIndex(), 4);
    EXPECT_EQ(m_wizard->NextButton()->text(), "Next");
    m_emulator->SetThicknessSensor(0, true);
    WizardTick();
    m_wizard->NextButton()->click();
    EXPECT_EQ(m_wizard->StepIndex(), 5);
    m_emulator->SetThicknessSensor(0, false);
    WizardTick();
    m_wizard->NextButton()->click();
    EXPECT_EQ(m_wizard->result(), QDialog::Accepted);
}

TEST_F(GuidecheckOnEmulator, TheSixPhotographsAre400By400)
{
    for (const auto& step : guidecheck::kWizardSteps) {
        const QPixmap p = guidecheck::WizardPicture(step.picture);
        EXPECT_EQ(p.size(), QSize(400, 400)) << step.picture;
    }
    EXPECT_TRUE(guidecheck::WizardPicture(1).isNull());
}

// A scripted technician on the item's own wizard: the sensor as each step
// wants it, then Next (or Cancel on a given step).
class Technician {
public:
    Technician(qlnemu::CScannerEmulator& emulator, int cancelOnStep, bool direct = false)
        : m_emulator(emulator), m_cancelOn(cancelOnStep)
    {
        (void)direct;
        QObject::connect(&m_watch, &QTimer::timeout, [this] { Act(); });
        m_watch.start(5);
    }
    int nextPresses = 0;
    int stepsSeen = 0;

private:
    void Act()
    {
        auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (w == nullptr || w->objectName() != "22003") return;
        auto* next = w->findChild<QPushButton*>("22015");
        auto* text = w->findChild<QLabel*>("22013");
        int index = -1;
        for (int i = 0; i < 6; ++i)
            if (text->text().toStdString() == guidecheck::kWizardSteps[static_cast<size_t>(i)].text) index = i;
        if (index < 0) return;
        stepsSeen = std::max(stepsSeen, index + 1);
        if (index == m_cancelOn) {
            w->findChild<QPushButton*>("1")->click();
            return;
        }
        m_emulator.SetThicknessSensor(0, guidecheck::kWizardSteps[static_cast<size_t>(index)].nextWhen == 1);
        if (!next->isEnabled()) return;  // the next tick reads the sensor again
        ++nextPresses;
        next->click();
    }
    qlnemu::CScannerEmulator& m_emulator;
    int m_cancelOn;
    QTimer m_watch;
};

TEST_F(GuidecheckOnEmulator, TheItemEndsWith0AfterSixNextsAndRunDirectBehavesAsRun)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    OtacAdjustmentWizard::SetTickIntervalForTesting(10);
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct);
        Technician technician(*m_emulator, -1);
        guidecheck::OtacAdjustmentWizardTestItem item;
        EXPECT_EQ(direct ? item.RunDirect(m_s.GetHandle()) : item.Run(m_s.GetHandle()), 0u);
        EXPECT_EQ(technician.nextPresses, 6);
    }
}

TEST_F(GuidecheckOnEmulator, CancelOnAnyStepFailsWithEntry1186)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    OtacAdjustmentWizard::SetTickIntervalForTesting(10);
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        Technician technician(*m_emulator, step);
        guidecheck::OtacAdjustmentWizardTestItem item;
        EXPECT_EQ(item.Run(m_s.GetHandle()), ToQlnResult(1186));
        EXPECT_EQ(technician.stepsSeen, step + 1);
    }
}

TEST_F(GuidecheckOnEmulator, AScannerOutsideTheNewerGroupOrWithoutTheSensorIsNotSupported)
{
    const Station cases[] = {
        {.family = 27}, {.family = 5}, {.mask = 0x00}, {.mask = 0xFFFFFFFBu}, {.page200 = false},
    };
    for (const Station& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.family) << " " << std::hex << c.mask << " " << c.page200);
        ASSERT_NO_FATAL_FAILURE(Open(c));
        ASSERT_FALSE(guidecheck::WizardSupported(m_s));
        guidecheck::OtacAdjustmentWizardTestItem item;
        const size_t before = Texts().size();
        EXPECT_EQ(item.Run(m_s.GetHandle()), ToQlnResult(1186));
        EXPECT_EQ(item.RunDirect(m_s.GetHandle()), ToQlnResult(1186));
        ASSERT_EQ(Texts().size(), before + 2);
        EXPECT_EQ(Texts().back(), "Scanner not supported by test.");
        StopStation();
    }
    for (const uint8_t family : {uint8_t{28}, uint8_t{30}, uint8_t{39}, uint8_t{42}, uint8_t{49}, uint8_t{52}}) {
        SCOPED_TRACE(int(family));
        ASSERT_NO_FATAL_FAILURE(Open({.family = family}));
        EXPECT_TRUE(ShowWizard());
        m_wizard.reset();
        StopStation();
    }
}

TEST_F(GuidecheckOnEmulator, AFailedStatusReadCountsAsOff)
{
    ASSERT_NO_FATAL_FAILURE(Open({.thickness = true}));
    EXPECT_TRUE(guidecheck::ReadThicknessSensor(m_s));
    CScanner detached;
    detached.AttachHandle(-1);
    EXPECT_FALSE(guidecheck::ReadThicknessSensor(detached));
    ASSERT_TRUE(ShowWizard());
    WizardTick();
    EXPECT_TRUE(m_wizard->NextButton()->isEnabled());
    m_wizard->SetScanner(&detached);
    WizardTick();
    EXPECT_FALSE(m_wizard->NextButton()->isEnabled()) << "step 1 waits for on";
    m_wizard->SetScanner(&m_s);
}

TEST_F(GuidecheckOnEmulator, AHandleOfMinus1GetsTheBoxesAndTheItemsResults)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    guidecheck::OtacAdjustmentWizardTestItem wizard;
    EXPECT_EQ(wizard.Run(-1), ToQlnResult(1186));
    EXPECT_EQ(Texts().back(), "Scanner not supported by test.");
    guidecheck::CGuidecheck_Test sensors;
    EXPECT_EQ(sensors.Run(-1), 0u);
}

// The screens offscreen against the pictures in reference/;
// QLN_WRITE_GUIDECHECK_REFERENCES=1 writes them anew (after a change of a
// dialog's look, to be looked at and committed). Font hinting may change a
// few pixels.
void ExpectLooksLike(QWidget& dialog, const std::string& name)
{
    QApplication::processEvents();
    qlntest::ExpectLooksLikeReference(dialog.grab().toImage(), GUIDECHECK_REFERENCE_DIR, name,
                                      "QLN_WRITE_GUIDECHECK_REFERENCES");
}

TEST_F(GuidecheckOnEmulator, TheScreensLookLikeTheirReferences)
{
    ASSERT_NO_FATAL_FAILURE(Open({.thickness = true}));
    ASSERT_TRUE(ShowSensorDialog());
    Tick();
    ASSERT_EQ(State(), "Thickness Sensor: On");
    ExpectLooksLike(*m_dialog, "sensor_newer");
    m_dialog.reset();
    ASSERT_TRUE(ShowWizard());
    WizardTick();
    ExpectLooksLike(*m_wizard, "wizard_step1");
    for (int i = 0; i < 5; ++i) {
        m_emulator->SetThicknessSensor(0, guidecheck::kWizardSteps[static_cast<size_t>(i)].nextWhen == 1);
        WizardTick();
        m_wizard->NextButton()->click();
    }
    m_emulator->SetThicknessSensor(0, false);
    WizardTick();
    ASSERT_EQ(m_wizard->StepIndex(), 5);
    ExpectLooksLike(*m_wizard, "wizard_step6");
    m_wizard.reset();
    StopStation();

    ASSERT_NO_FATAL_FAILURE(Open({.family = 20}));
    ASSERT_TRUE(ShowSensorDialog());
    m_emulator->SetGuideSensors(0, false, true, true);
    Tick();
    ASSERT_EQ(Text(), guidecheck::kRollerWarning);
    ExpectLooksLike(*m_dialog, "sensor_older");
}

}  // namespace
