// "31. LMx Communication test" on the emulated station, offscreen: the
// dialog's ticks read the board's report (the station's fields are the
// truth), set up the conditions once, show the result text and one symbol
// per condition; the fan faults are held for 4000 ms of the platform clock;
// firmware without the test gets its message and no dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "EmulatorStationTest.h"
#include "controls/SymbolControl.h"
#include "errors/ErrorTextClient.h"
#include "lumalink/LmxStatus.h"
#include "lumalink/LumalinkTest.h"
#include "operator/OperatorPrompt.h"

namespace {

using lumalink::CLumalink_Dialog;
using lumalink::LmxStatus;

// QApplication keeps references to argc and argv, so they are static. The platform variable is set
// before the construction that reads it, and the 0 leaves a value from the environment in place.
// The object is created once and not deleted.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "lumalink_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

const QColor kGreen(0, 255, 0), kRed(255, 0, 0);

// Compares exact pixel values, so one unblended pixel is enough. A missing image counts as not
// having the colour.
bool HasColour(const QImage* image, const QColor& colour)
{
    if (image == nullptr) return false;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            if (image->pixelColor(x, y) == colour) return true;
    return false;
}

// The defaults describe a board G with only bit 10 set, its safety switch closed: no fault in any
// row. The tests fill the fields by position, so their order matters.
struct Board {
    uint32_t generation = 9;
    uint8_t family = 17;
    uint8_t letter = 'G';
    uint16_t status = 0x0400;
    bool available = true;
};

class LumalinkOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)App();
        // The application object comes first, since Qt needs it before any widget is made.
        ShowErrorTextBoxes(false);
        // The tests tick the dialog themselves.
        CLumalink_Dialog::SetTickIntervalForTesting(3600000);
    }
    void TearDown() override
    {
        // The dialog points to the status and the status to the scanner, so they go in that order,
        // before the base class tears down.
        m_dialog.reset();
        m_status.reset();
        CLumalink_Dialog::SetTickIntervalForTesting(1000);
        EmulatorStationTest::TearDown();
    }
    // Starts a station with the given board and opens the scanner on it. ASSERT macros leave only
    // the function they stand in, hence the ASSERT_NO_FATAL_FAILURE around these calls here and in
    // the tests.
    void Open(const Board& b, bool unsupported = false)
    {
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-LMX", "LMX000000001", [&](qlnemu::ScannerSettings& s) {
            s.status.warmUpSeconds = 0;
            s.generation = b.generation;
            s.familyCode = b.family;
            s.displayName = "Emulated LMx Scanner";
            s.lmx.letter = b.letter;
            s.lmx.status = b.status;
            s.lmx.available = b.available;
            s.lmx.variant = 'A';
            s.lmx.revision = 12;
            s.lmx.unsupported = unsupported;
        }));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("lumalink.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    // A dialog on the opened scanner after the test was started.
    void ShowDialog()
    {
        // Follows the steps of CLumalink_Test::Run without the modal loop: OnInitDialog is called
        // directly, and control returns to the test, which then ticks by hand. The timer it starts
        // has a period of an hour, so it does not interfere.
        m_status = std::make_unique<LmxStatus>(&m_s);
        ASSERT_EQ(m_status->StartTest(), 0);
        m_dialog = std::make_unique<CLumalink_Dialog>();
        m_dialog->SetStatus(m_status.get());
        m_dialog->show();
        m_dialog->OnInitDialog();
    }
    // Runs one update to its end before returning, so the widgets can be checked right after it.
    void Tick() { m_dialog->OnTimer(CLumalink_Dialog::kTimerId); }
    // 1 is good, 2 a fault, and 0 a symbol that has not been updated.
    int State(int condition) { return m_dialog->Symbol(condition)->m_iState; }
    // isVisibleTo tells whether the symbol itself was hidden, whatever the state of the dialog's
    // window.
    bool Shown(int condition) { return m_dialog->Symbol(condition)->isVisibleTo(m_dialog.get()); }

    std::unique_ptr<LmxStatus> m_status;
    std::unique_ptr<CLumalink_Dialog> m_dialog;
};

TEST_F(LumalinkOnEmulator, BoardGWithTheSafetySwitchClosedShowsSixTicksAndTheSwitchListedWithOne)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    ASSERT_NO_FATAL_FAILURE(ShowDialog());
    EXPECT_EQ(m_dialog->findChild<QLabel*>("1001")->text(), "Test Running : 0.00");
    Tick();
    EXPECT_EQ(m_dialog->findChild<QLabel*>("1001")->text(), "Test Running : 0.01");
    // Reads the same buffer the tick has just filled, so both texts must agree.
    EXPECT_EQ(m_dialog->ResultText().toStdString(), m_status->ResultText());
    EXPECT_NE(m_dialog->ResultText().indexOf("Safety Switch\t\t1 "), -1);
    EXPECT_NE(m_dialog->ResultText().indexOf("LMGA12"), -1);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Shown(i));
        EXPECT_EQ(State(i), 1);
        EXPECT_TRUE(HasColour(m_dialog->Symbol(i)->CachedImage(), kGreen));
        EXPECT_EQ(m_dialog->Label(i)->text().toStdString(), m_status->m_conditions[static_cast<size_t>(i)].text);
    }
    // Each symbol ends 10 pixels left of its label and is centred on it.
    const QRect label = m_dialog->Label(0)->geometry(), symbol = m_dialog->Symbol(0)->geometry();
    // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1: 309 +
    // 1 equals 320 - 10.
    EXPECT_EQ(symbol.right() + 1, label.left() - 10);
    EXPECT_EQ(symbol.top(), label.center().y() - symbol.height() / 2);
}

TEST_F(LumalinkOnEmulator, AnotherBoardWithTheLampDetachedShowsACrossAndHidesTheRowsWithoutACondition)
{
    // 0x1000 is bit 12, which is row 0 on a board other than G.
    ASSERT_NO_FATAL_FAILURE(Open({8, 17, 'H', 0x1000, true}));
    ASSERT_NO_FATAL_FAILURE(ShowDialog());
    Tick();
    EXPECT_EQ(State(0), 2);
    EXPECT_TRUE(HasColour(m_dialog->Symbol(0)->CachedImage(), kRed));
    EXPECT_EQ(m_dialog->Label(0)->text(), "Lamp Unit attached");
    for (int i : {4, 5}) {
        EXPECT_FALSE(Shown(i));
        EXPECT_FALSE(m_dialog->Label(i)->isVisibleTo(m_dialog.get()));
    }
    // Generation 8 is still below the limit for the newer fan names.
    EXPECT_EQ(m_dialog->Label(2)->text(), "FAN4");
    EXPECT_NE(m_dialog->ResultText().indexOf("LMHA12"), -1);
}

TEST_F(LumalinkOnEmulator, AGeneration9BoardOtherThanGNamesItsFans2And1)
{
    // 0x4000 is bit 14: row 2 in the table and bit 6 of the high byte in the text, both of which
    // must name FAN 2.
    ASSERT_NO_FATAL_FAILURE(Open({9, 17, 'H', 0x4000, true}));
    ASSERT_NO_FATAL_FAILURE(ShowDialog());
    Tick();
    EXPECT_EQ(m_dialog->Label(2)->text(), "FAN 2");
    EXPECT_EQ(m_dialog->Label(3)->text(), "FAN 1");
    EXPECT_EQ(State(2), 2) << "FAN 2 fault";
    EXPECT_NE(m_dialog->ResultText().indexOf("FAN 2 fault\t\t\t1 \nFAN 1 fault\t\t\t0"), -1);
}

TEST_F(LumalinkOnEmulator, AGeneration7ScannerReadsNineBytesAndShowsVariantAndRevision)
{
    ASSERT_NO_FATAL_FAILURE(Open({7, 17, 'G', 0x0000, true}));
    ASSERT_NO_FATAL_FAILURE(ShowDialog());
    // Clears what opening and starting sent, so the log holds this tick's commands only.
    m_emulator->ClearCommandLog();
    Tick();
    // The library may read the report's head first; the report itself is 9 bytes.
    uint32_t longest = 0;
    // 0x1C is RECEIVE DIAGNOSTIC RESULTS. The longest read is taken because a shorter one may
    // precede it.
    for (const auto& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x1C) longest = std::max(longest, e.dataIn);
    EXPECT_EQ(longest, 9u);
    // Without a board letter the variant prints as a number, so 'A' shows as 65.
    EXPECT_EQ(m_dialog->ResultText().left(40), QString("Result:\nLMx board variant\t65\nLMx board revision\t12").left(40));
    EXPECT_EQ(m_dialog->Label(0)->text(), "Lamp Unit attached") << "not the board G table";
}

TEST_F(LumalinkOnEmulator, NoValidReportKeepsNoResultAndTheLabelsResourceTexts)
{
    // Letter and status are those of a good board; only the availability byte is missing, and that
    // alone must stop the update.
    ASSERT_NO_FATAL_FAILURE(Open({9, 17, 'G', 0x0400, false}));
    ASSERT_NO_FATAL_FAILURE(ShowDialog());
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(m_dialog->ResultText(), "Result:\nNo result yet.");
    const char* texts[] = {"Lamp Attached", "Light Level", "Fan 2", "Fan 1", "-", "-"};
    // SetUpConditions has not run, so neither "Default text" nor a table name may appear.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m_dialog->Label(i)->text(), texts[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(State(i), 0);
}

TEST_F(LumalinkOnEmulator, Family11HidesTheSecondFanAndNamesTheFirstFan)
{
    ASSERT_NO_FATAL_FAILURE(Open({9, 11, 'H', 0x0000, true}));
    ASSERT_NO_FATAL_FAILURE(ShowDialog());
    EXPECT_FALSE(Shown(3));
    EXPECT_FALSE(m_dialog->findChild<QLabel*>("1005")->isVisibleTo(m_dialog.get()));
    // "Fan" is set by OnInitDialog, before any report; the first tick below replaces it by the
    // table's "FAN".
    EXPECT_EQ(m_dialog->findChild<QLabel*>("1006")->text(), "Fan");
    Tick();
    // Row 3 has a bit in the table, so it is the cleared flag that keeps it from being judged.
    EXPECT_EQ(State(3), 0) << "switched off: never updated";
    EXPECT_EQ(m_dialog->Label(2)->text(), "FAN");
    EXPECT_NE(m_dialog->ResultText().indexOf("FAN fault"), -1);
}

TEST_F(LumalinkOnEmulator, AFan3FaultInOneReportShowsACrossFor4000MsOfThePlatformClock)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    ASSERT_NO_FATAL_FAILURE(ShowDialog());
    Tick();
    ASSERT_EQ(State(5), 1);
    // 0x8000 is bit 15, the FAN3 row at index 5; bit 10 stays set to keep the switch row good.
    m_emulator->SetLmxStatus(0, 0x0400 | 0x8000);
    Tick();
    EXPECT_EQ(State(5), 2) << "FAN3 fault reported";
    m_emulator->SetLmxStatus(0, 0x0400);
    // The fault was last seen in the tick before, so the hold runs from there: 3999 ms is still
    // inside, and 1 ms more makes 4000. The tick in between must not restart it.
    m_clock.clock().Advance(3999);
    Tick();
    EXPECT_EQ(State(5), 2) << "held";
    m_clock.clock().Advance(1);
    Tick();
    EXPECT_EQ(State(5), 1) << "4000 ms after the report";
    // Finding green first shows that there is an image, without which the check for red would pass
    // as well.
    EXPECT_TRUE(HasColour(m_dialog->Symbol(5)->CachedImage(), kGreen));
    EXPECT_FALSE(HasColour(m_dialog->Symbol(5)->CachedImage(), kRed));
}

// A prompt that records its questions and answers OK.
class Recorder : public qln::op::OperatorPrompt {
public:
    std::vector<qln::op::Prompt> asked;
    qln::op::Answer Ask(const qln::op::Prompt& prompt) override
    {
        asked.push_back(prompt);
        return qln::op::Answer::Ok;
    }
};

TEST_F(LumalinkOnEmulator, FirmwareWithoutTheTestGetsItsMessageAndNeitherDialogNorExit)
{
    ASSERT_NO_FATAL_FAILURE(Open({}, true));
    Recorder prompt;
    // Declared after the recorder, so it is destroyed before the object it refers to.
    qln::op::ScopedOperatorPrompt use(prompt);
    m_emulator->ClearCommandLog();
    bool dialogShown = false;
    QTimer watch;
    // A modal dialog would run an event loop inside Run, and that loop would fire this timer; it
    // is how a dialog would be noticed while Run has control.
    QObject::connect(&watch, &QTimer::timeout, [&] { dialogShown = dialogShown || QApplication::activeModalWidget(); });
    watch.start(5);
    lumalink::CLumalink_Test item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, "The firmware does not support this test.\nTry a newer firmware.");
    EXPECT_FALSE(dialogShown);
    // 0x1D is SEND DIAGNOSTIC, used for the start command, so a command to leave the test would
    // raise the count.
    size_t diagnostics = 0;
    for (const auto& e : m_emulator->CommandLog())
        if (e.kind == qlnemu::LogKind::Command && e.opcode() == 0x1D) ++diagnostics;
    EXPECT_EQ(diagnostics, 1u) << "only the refused start, no exit command";
}

TEST_F(LumalinkOnEmulator, TheItemShowsTheDialogUntilExitAndLeavesTheTestModeAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    // Here the dialog's own timer drives the updates, as Run does not return until the dialog is
    // closed.
    CLumalink_Dialog::SetTickIntervalForTesting(10);
    QString seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || d->objectName() != "880") return;
        const QString text = d->findChild<QLabel*>("1002")->text();
        // The text without a result starts with "Result:\nNo", so this waits for the first
        // available report.
        if (!text.startsWith("Result:\nBoard")) return;
        EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0x21u) << "in the test while the dialog runs";
        seen = text;
        // The click ends in reject(), which ends the modal loop and lets Run go on to ExitTest.
        d->findChild<QPushButton*>("2")->click();
    });
    watch.start(5);
    lumalink::CLumalink_Test item;
    EXPECT_EQ(item.Run(m_s.GetHandle()), 0u);
    EXPECT_NE(seen.indexOf("LMGA12"), -1);
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTest, 0u) << "left after the dialog";
}

TEST_F(LumalinkOnEmulator, WithoutAHandleTheStartErrorIsReportedAndTheDialogWaitsForAResult)
{
    ASSERT_NO_FATAL_FAILURE(Open({}));
    CLumalink_Dialog::SetTickIntervalForTesting(10);
    QString seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || d->objectName() != "880") return;
        // Three ticks have then passed, each with a read attempt. Looking every 2 ms against a
        // tick of 10 ms gives several chances to see this text.
        if (d->findChild<QLabel*>("1001")->text() != "Test Running : 0.03") return;
        seen = d->findChild<QLabel*>("1002")->text();
        d->reject();
    });
    watch.start(2);
    lumalink::CLumalink_Test item;
    // No start command can reach a scanner through handle -1. The report stays zeroed, so byte 4
    // never says that a result is available, and Run still returns 0.
    EXPECT_EQ(item.Run(-1), 0u);
    EXPECT_EQ(seen, "Result:\nNo result yet.");
    // The emulated scanner must not have entered the test at all.
    EXPECT_EQ(m_emulator->GetStationState(0).diagnosticTestEntries, 0u);
}

}  // namespace
