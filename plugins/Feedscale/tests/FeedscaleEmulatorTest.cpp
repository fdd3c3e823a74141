// "12. Adjust Y-Axis Scaling" and its three dialogs on the emulated station,
// offscreen: the edit-with-spin rules (comma, range, spin steps, the first
// positions), the validation of OK, the manual dialog's own reads and
// writes, the keyboard's Enter, and the item's choice of dialog by family
// with the station's buffers as the truth.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <vector>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "binding/ScanFwd.h"
#include "calport/CLinearity.h"
#include "errors/ErrorTextClient.h"
#include "feedscale/FeedscaleTest.h"
#include "feedscale/ScalingDialogs.h"
#include "feedscale/ScalingText.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/KeyboardControl.h"

namespace {

using namespace feedscale;

// Gives the one QApplication of the process, built on the first call and never deleted. argc and
// argv are static because Qt keeps referring to them for as long as the application lives. The
// platform is set before the constructor reads it, and the 0 leaves a platform already named in
// the environment in force.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "feedscale_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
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
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& p : asked) texts.push_back(p.text);
        return texts;
    }
};

constexpr uint8_t kWriteBuffer = 0x3B;

// Runs the dialogs against an emulated scanner. SetUp only provides the application; a test calls
// Open itself, as the family decides which dialog Run shows. Store and Stored go past the dialogs,
// so what a dialog shows or writes is checked against the buffers themselves.
class FeedscaleOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override { (void)App(); }
    // The family and type are put into the settings before the station is used. A failed ASSERT
    // leaves only this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE, or the test would
    // go on without an open scanner.
    void Open(int family = 11, uint32_t type = 0)
    {
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-FEED", "FEED00000012", [&](qlnemu::ScannerSettings& s) {
            s.status.warmUpSeconds = 0;
            s.familyCode = static_cast<uint8_t>(family);
            s.scannerType = type;
        }));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("feedscale.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
    }
    void Store(uint8_t buffer, int32_t value)
    {
        uint8_t bytes[4];
        BytesFromValue(value, bytes);
        ASSERT_EQ(ScanFwd_WriteBuffer(m_s.GetHandle(), bytes, 1, buffer, 0, 4), 0);
    }
    int32_t Stored(uint8_t buffer)
    {
        uint8_t bytes[4] = {};
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), bytes, 1, buffer, 0, 4), 0);
        return ValueFromBytes(bytes);
    }
    // Counts whatever the log holds, whoever sent it, so a test clears the log or takes a count
    // before the step it checks.
    size_t Writes()
    {
        size_t n = 0;
        for (const auto& e : m_emulator->CommandLog())
            if (e.kind == qlnemu::LogKind::Command && e.opcode() == kWriteBuffer) ++n;
        return n;
    }
    // Runs `item` (Run or RunDirect) while `act` handles the modal dialog
    // once it is up; the object name of the dialog that came.
    std::string RunWith(const std::function<QlnResult()>& item, const std::function<void(CScalingDialogBase&)>& act)
    {
        std::string seen;
        // item() blocks in the dialog's own event loop, so the dialog is reached from a timer that
        // fires inside that loop. act has to close the dialog, or item() would not return.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* d = dynamic_cast<CScalingDialogBase*>(QApplication::activeModalWidget());
            if (d == nullptr || !seen.empty()) return;
            // Set before act runs: the name is what stops a later tick from calling act a second
            // time.
            seen = d->objectName().toStdString();
            (void)d->grab();  // painted once
            act(*d);
        });
        watch.start(5);
        // 0 is expected after Cancel and after a refused read or write as well; those failures
        // show in the prompt, not in the result.
        EXPECT_EQ(item(), 0u);
        return seen;
    }

    Recorder m_prompt;
    // Declared after m_prompt, so it is destroyed first and does not outlive the prompt it was
    // given.
    qln::op::ScopedOperatorPrompt m_use{m_prompt};
};

// ---- Dialog 155 ----

struct Dialog155 : ::testing::Test {
    void SetUp() override
    {
        (void)App();
        // The percent goes in before OnInitDialog, so that the edits and the spin start from it.
        // Nothing is painted here, as the first test needs the state before the first paint; tests
        // that need a change looked at call Paint().
        dialog.SetPercent(0.25);
        dialog.OnInitDialog();
        dialog.show();
    }
    void Paint() { (void)dialog.grab(); }
    // Edit 1000 holds the percent the user sees, edit 1003 the same value in thousandths.
    QLineEdit* Visible() { return dialog.Edit(1000); }
    QLineEdit* Hidden() { return dialog.Edit(1003); }
    // Members are built in the order declared and before SetUp runs, so this line makes sure the
    // application exists before dialog, a widget, is constructed.
    QApplication& app = App();
    Recorder prompt;
    qln::op::ScopedOperatorPrompt use{prompt};
    CFeedscale_Scaling_Dialog dialog;
};

// The spin counts thousandths: 0.25 % is 250, and its limits of 1900 either way are 1.9 %.
TEST_F(Dialog155, StartsWithThePercentSelectedAndTheSpinAtItsThousandths)
{
    EXPECT_EQ(dialog.windowTitle(), "Adjust Y-Axis Scaling");
    EXPECT_EQ(Visible()->text(), "0.250");
    EXPECT_EQ(Visible()->selectedText(), "0.250");
    EXPECT_EQ(dialog.Spin(1002)->value(), 250);
    EXPECT_EQ(dialog.Spin(1002)->minimum(), -1900);
    EXPECT_EQ(dialog.Spin(1002)->maximum(), 1900);
    EXPECT_EQ(Hidden()->text(), "250");
    EXPECT_FALSE(Hidden()->isVisibleTo(&dialog));
    // Before the first paint a change is not looked at.
    Visible()->setText("0.5");
    EXPECT_EQ(dialog.Spin(1002)->value(), 250);
}

// Two readings of one text: the live one turns the comma into a point and gets 0.5, while the one
// made on OK refuses the text as typed, although 0.5 is in range.
TEST_F(Dialog155, ACommaParsesAsAPointWhileTheEditKeepsItAndOkRefusesIt)
{
    Paint();
    Visible()->setText("0,5");
    EXPECT_EQ(dialog.Percent(), 0.5);
    EXPECT_EQ(Visible()->text(), "0,5");
    EXPECT_EQ(Hidden()->text(), "500");
    EXPECT_EQ(dialog.Spin(1002)->value(), 500);
    // Button 1 is OK and button 2 is Cancel in all three dialogs.
    dialog.Button(1)->click();
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"Please enter a number between -1.9 and 1.9."});
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
    // 0 is also the result before any button is pressed, so it is isVisible that proves the dialog
    // was not closed.
    EXPECT_EQ(dialog.result(), 0);
}

TEST_F(Dialog155, OnePointNineFiveSetsTheHiddenEditTo1950AndOkKeepsTheDialogOpen)
{
    Paint();
    Visible()->setText("1.95");
    // The hidden edit takes 1.95 × 1000 as it is, while the spin box cuts 1950 to its maximum. OK
    // has to judge the typed text, as the spin's 1900 would pass.
    EXPECT_EQ(Hidden()->text(), "1950");
    EXPECT_EQ(dialog.Spin(1002)->value(), 1900) << "the spin stays in its range";
    dialog.Button(1)->click();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, "Please enter a number between -1.9 and 1.9.");
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(Dialog155, SpinArrowsStepAThousandthOfAPercentShownWithThreeDecimals)
{
    Paint();
    dialog.Spin(1002)->stepBy(1);
    EXPECT_EQ(Visible()->text(), "0.251");
    EXPECT_EQ(Visible()->selectedText(), "0.251");
    EXPECT_EQ(dialog.Percent(), 0.251);
    dialog.Spin(1002)->stepBy(-3);
    EXPECT_EQ(Visible()->text(), "0.248");
    // A typed value the product of which is a hair under its thousandths
    // still steps from there.
    Visible()->setText("1.005");
    // 1.005 × 1000 comes out just under 1005. Plain truncation would put the spin at 1004, and the
    // step up would show 1.005 again.
    EXPECT_EQ(dialog.Spin(1002)->value(), 1005);
    dialog.Spin(1002)->stepBy(1);
    EXPECT_EQ(Visible()->text(), "1.006");
    EXPECT_FALSE(dialog.IgnoreNextChange());
}

TEST_F(Dialog155, BadTextsKeepTheSpinInRangeAndOkRefusesThem)
{
    Paint();
    // As thousandths, "nan" and the empty text are 0, and the others saturate at the ends of int
    // before the spin cuts them to its range. The 250 nines are also longer than the copy that
    // PercentCopy keeps.
    for (const std::string& text : {std::string("nan"), std::string("1e400"), std::string(250, '9'), std::string(),
                                    std::string("-1e400")}) {
        SCOPED_TRACE(text.substr(0, 10));
        prompt.asked.clear();
        Visible()->setText(QString::fromStdString(text));
        EXPECT_GE(dialog.Spin(1002)->value(), -1900);
        EXPECT_LE(dialog.Spin(1002)->value(), 1900);
        dialog.Button(1)->click();
        EXPECT_EQ(prompt.asked.size(), 1u);
        EXPECT_TRUE(dialog.isVisible());
    }
    // The refusals must leave the dialog usable: a good text is still accepted after them.
    Visible()->setText("-1.234");
    dialog.Button(1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Percent(), -1.234);
    EXPECT_EQ(dialog.Thousandths(), -1234);
}

// ---- Dialog 157 ----

struct Dialog157 : ::testing::Test {
    void SetUp() override
    {
        (void)App();
        // Y comes first, then X. 0.0009 tells truncation from rounding, as its 0.9 thousandths
        // would round to 1.
        dialog.SetPercent(0.0009, -0.5);
        dialog.OnInitDialog();
        dialog.show();
        (void)dialog.grab();
    }
    // Clicks the keyboard's key with this text.
    void Key(const std::string& text)
    {
        auto* kb = dialog.Keyboard();
        for (int i = 0; i < kb->KeyCount(); ++i)
            if (kb->Key(i)->m_strText == text) {
                const auto& r = kb->Key(i)->m_rcKey;
                // The key acts on the release of the mouse button, so one OnLButtonUp at the
                // middle of its rectangle is enough. A text that no key has fails the test below
                // instead of being passed over.
                kb->OnLButtonUp(0, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
                return;
            }
        ADD_FAILURE() << "no key " << text;
    }
    // As in Dialog155, this has to stay ahead of dialog.
    QApplication& app = App();
    Recorder prompt;
    qln::op::ScopedOperatorPrompt use{prompt};
    C593_Feedscale_Scaling_Dialog dialog;
};

TEST_F(Dialog157, TheFirstPositionsTruncateAndTheKeyboardTakesTheDialogsFace)
{
    EXPECT_EQ(dialog.windowTitle(), "Y-Axis scaling");
    EXPECT_EQ(dialog.Spin(1002)->value(), 0) << "0.0009 % truncates to 0";
    EXPECT_EQ(dialog.Spin(1005)->value(), -500);
    EXPECT_EQ(dialog.Spin(1005)->minimum(), -1000);
    auto* kb = dialog.Keyboard();
    EXPECT_EQ(kb->m_pTargetEdit.data(), dialog.Edit(1000));
    EXPECT_TRUE(kb->m_bShowDigits && kb->m_bShowSigns && kb->m_bShowDelete && kb->m_bShowEnter);
    EXPECT_FALSE(kb->m_bShowLetters || kb->m_bShowSpace || kb->m_bShowCaps);
    EXPECT_EQ(kb->m_crBackground, qln::controls::RefFromColor(dialog.palette().color(dialog.backgroundRole())));
    EXPECT_EQ(C593_Feedscale_Scaling_Dialog::OpenDialog(), &dialog);
}

TEST_F(Dialog157, TheKeyboardsEnterClosesLikeOkWithValidation)
{
    dialog.Edit(1000)->clear();
    for (const char* k : {"1", ".", "9", "5"}) Key(k);
    EXPECT_EQ(dialog.Edit(1000)->text(), "1.95");
    EXPECT_EQ(dialog.Edit(1003)->text(), "1950");
    Key("Enter");
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"Please enter a number between -1.9 and 1.9."});
    EXPECT_TRUE(dialog.isVisible());
    // The delete key is found by its index and pressed by its own text. Two presses turn 1.95 into
    // "1.", and the 2 makes it 1.2, which is in range.
    const int del = dialog.Keyboard()->m_iDeleteKey;
    ASSERT_GE(del, 0);
    Key(dialog.Keyboard()->Key(del)->m_strText);
    Key(dialog.Keyboard()->Key(del)->m_strText);
    Key("2");
    EXPECT_EQ(dialog.Edit(1000)->text(), "1.2");
    Key("Enter");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.PercentY(), 1.2);
    EXPECT_EQ(dialog.PercentX(), -0.5);
    // Closed: a late key reaches nothing.
    EXPECT_EQ(C593_Feedscale_Scaling_Dialog::OpenDialog(), nullptr);
    C593_Feedscale_Scaling_Dialog::OnKey("ENTER");
    EXPECT_EQ(prompt.asked.size(), 1u);
}

// -1.2 lies within the Y range of 1.9, so the message shows that the X edit is checked against its
// own limits.
TEST_F(Dialog157, TheXRangeIsOnePercent)
{
    dialog.Edit(1001)->setText("-1.2");
    dialog.Button(1)->click();
    EXPECT_EQ(prompt.Texts(), std::vector<std::string>{"Please enter a number between -1 and 1."});
    EXPECT_TRUE(dialog.isVisible());
}

// ---- Dialog 158 on the station ----

TEST_F(FeedscaleOnEmulator, TheManualDialogRewritesACommaAtOnceAndRefusesAUserYOverOnePercent)
{
    ASSERT_NO_FATAL_FAILURE(Open(39));
    Store(0, 1500);
    CCaption::SetGlobalCaptionPointer(const_cast<char*>("Station caption"));
    C593_Manual_XY_Scaling_Dialog dialog;
    dialog.SetScanner(&m_s);
    // The caption and the scanner have to be set before this call, which takes the caption and
    // fills the edits from the stored values: 1500 shows as 1.500.
    dialog.OnInitDialog();
    EXPECT_EQ(CCaption::GetGlobalCaptionPointer(), nullptr) << "taken and cleared";
    EXPECT_EQ(dialog.windowTitle(), "Station caption");
    dialog.show();
    (void)dialog.grab();
    EXPECT_EQ(dialog.Edit(1004)->text(), "1.500");
    // 1022 is among the controls not shown, yet it is still filled: below, 0.25 puts 250 into it.
    for (int id : {1016, 1018, 1020, 1026, 1012, 1009, 1024, 1028, 1022, 1023, 1008, 1011})
        EXPECT_FALSE(dialog.Control(id)->isVisibleTo(&dialog)) << id;
    dialog.Edit(1019)->setText("0,25");
    // Here the edit's own text is rewritten, unlike dialog 155, where the comma stays and OK
    // refuses it.
    EXPECT_EQ(dialog.Edit(1019)->text(), "0.25");
    EXPECT_EQ(dialog.Edit(1022)->text(), "250");
    dialog.Edit(1019)->setText("1.2");
    // Taken after Store, so that only what OK writes can change it.
    const size_t writes = Writes();
    dialog.Button(1)->click();
    // 1.2 draws kOutOfRangeText, while "0.5x" further down draws the range sentence: two separate
    // refusals, and both must come before the first write.
    EXPECT_EQ(m_prompt.Texts(), std::vector<std::string>{kOutOfRangeText});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Edit(1019)->isEnabled());
    EXPECT_TRUE(dialog.Button(1)->isEnabled());
    EXPECT_EQ(Writes(), writes) << "nothing written";
    // A text the exchange refuses writes nothing although its leading
    // number is in range.
    dialog.Edit(1019)->setText("0.5x");
    m_prompt.asked.clear();
    dialog.Button(1)->click();
    EXPECT_EQ(m_prompt.Texts(), std::vector<std::string>{"Please enter a number between -1 and 1."});
    EXPECT_TRUE(dialog.Edit(1019)->isEnabled());
    EXPECT_EQ(Writes(), writes);
    dialog.Edit(1019)->setText("-0.75");
    dialog.Edit(1004)->setText("1.9");
    dialog.Button(1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(0), 1900) << "calibration Y 1.9 accepted";
    int user = 0;
    // The user value is read through the library, apart from buffer 0, which holds the calibration
    // Y: -0.75 % is -750.
    ASSERT_EQ(m_s.Scaling().GetY_ThousandsOfAPercent(user, CScaling::User), 0);
    EXPECT_EQ(user, -750);
}

TEST_F(FeedscaleOnEmulator, TheManualDialogsFirstPositionsAreTheStoredThousandths)
{
    ASSERT_NO_FATAL_FAILURE(Open(39));
    // Both values have to be on the scanner before OnInitDialog, which sets the first positions
    // from them.
    ASSERT_EQ(m_s.Scaling().SetY_ThousandsOfAPercent(-2, CScaling::User), 0);
    // 1019 / 1000 × 1000 is a hair under 1019: the rounding keeps it.
    Store(0, 1019);
    C593_Manual_XY_Scaling_Dialog dialog;
    dialog.SetScanner(&m_s);
    dialog.OnInitDialog();
    dialog.show();
    EXPECT_EQ(dialog.Spin(1021)->value(), -2);
    EXPECT_EQ(dialog.Edit(1019)->text(), "-0.002");
    EXPECT_EQ(dialog.Spin(1007)->value(), 1019);
    EXPECT_EQ(dialog.Edit(1004)->text(), "1.019");
}

TEST(FeedscaleManualDialog, WithoutAScannerEveryValueIsZeroAndNothingIsWritten)
{
    (void)App();
    Recorder prompt;
    qln::op::ScopedOperatorPrompt use(prompt);
    C593_Manual_XY_Scaling_Dialog dialog;
    dialog.OnInitDialog();
    dialog.show();
    (void)dialog.grab();
    for (int id : {1019, 1018, 1004, 1009}) EXPECT_EQ(dialog.Edit(id)->text(), "0.000") << id;
    // Zeros are in range, so OK accepts them without a question, and there is no scanner to write
    // to.
    dialog.Button(1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(prompt.asked.empty());
}

// ---- Pictures ----

// The dialog's picture, without the caret (it blinks), against its approved
// image; QLN_APPROVE_IMAGES=1 writes it.
void ExpectApproved(QDialog& dialog, const std::string& name)
{
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
    // Both pictures are brought to one format, as images of different formats do not compare
    // equal.
    const QImage shown = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString path = QString::fromStdString(std::string(FEEDSCALE_APPROVED_DIR) + "/" + name + ".png");
    // An approving run goes on to load and compare the file it has just written, so the saved
    // image is shown to read back the same. Without that variable a missing image fails the isNull
    // check.
    if (const char* approve = std::getenv("QLN_APPROVE_IMAGES"); approve && std::string(approve) == "1")
        ASSERT_TRUE(shown.save(path));
    QImage approved(path);
    ASSERT_FALSE(approved.isNull()) << path.toStdString();
    EXPECT_EQ(shown, approved.convertToFormat(QImage::Format_RGB32)) << name;
}

TEST_F(Dialog155, LooksAsApproved) { ASSERT_NO_FATAL_FAILURE(ExpectApproved(dialog, "dialog_155")); }

TEST_F(Dialog157, LooksAsApprovedWithItsKeyboard)
{
    (void)dialog.grab();  // the keyboard took the dialog's face
    ASSERT_NO_FATAL_FAILURE(ExpectApproved(dialog, "dialog_157"));
}

TEST(FeedscaleManualDialog, LooksAsApproved)
{
    (void)App();
    C593_Manual_XY_Scaling_Dialog dialog;
    dialog.OnInitDialog();
    dialog.show();
    ASSERT_NO_FATAL_FAILURE(ExpectApproved(dialog, "dialog_158"));
}

// ---- The item ----

TEST_F(FeedscaleOnEmulator, RunTakesTheManualDialogOnFamilyGroupTwoAndDialog155Elsewhere)
{
    struct Case {
        int family;
        const char* dialog;
    } cases[] = {{39, "158"}, {5, "158"}, {28, "158"}, {11, "155"}};
    // Each case starts its own station, as the family is part of the station's settings, and
    // closes the scanner at the end. The log is cleared after Open so that Writes() counts the
    // item's commands alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        ASSERT_NO_FATAL_FAILURE(Open(c.family));
        m_emulator->ClearCommandLog();
        Feedscale_Scaling item;
        const std::string seen = RunWith([&] { return item.Run(m_s.GetHandle()); },
                                         [](CScalingDialogBase& d) { d.Button(2)->click(); });
        EXPECT_EQ(seen, c.dialog);
        EXPECT_EQ(Writes(), 0u) << "Cancel writes nothing";
        m_s.CloseScanner(true);
    }
}

TEST_F(FeedscaleOnEmulator, RunWritesTheTypedPercentBigEndianIntoBufferZero)
{
    ASSERT_NO_FATAL_FAILURE(Open(11));
    Store(0, 250);
    Feedscale_Scaling item;
    std::string shown;
    const std::string seen = RunWith([&] { return item.Run(m_s.GetHandle()); }, [&](CScalingDialogBase& d) {
        shown = d.Edit(1000)->text().toStdString();
        d.Edit(1000)->setText("-1.234");
        d.Button(1)->click();
    });
    EXPECT_EQ(seen, "155");
    EXPECT_EQ(shown, "0.250");
    // The raw bytes are compared, not Stored(), so that the byte order itself is tested: -1234 is
    // 0xFFFFFB2E.
    uint8_t bytes[4] = {};
    ASSERT_EQ(ScanFwd_ReadBuffer(m_s.GetHandle(), bytes, 1, 0, 0, 4), 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFB, 0x2E}));
    EXPECT_TRUE(m_prompt.asked.empty());
}

TEST_F(FeedscaleOnEmulator, ARefusedReadOpensAtZeroAndARefusedWriteIsReported)
{
    ASSERT_NO_FATAL_FAILURE(Open(11));
    Store(0, 250);
    qlnemu::Faults faults;
    faults.senseOpcode = 0x3C;  // READ BUFFER
    faults.senseAsc = 0x24;
    faults.senseBufferId = 0;
    m_emulator->SetFaults(0, faults);
    Feedscale_Scaling item;
    std::string shown;
    (void)RunWith([&] { return item.Run(m_s.GetHandle()); }, [&](CScalingDialogBase& d) {
        shown = d.Edit(1000)->text().toStdString();
        d.Button(2)->click();
    });
    EXPECT_EQ(shown, "0.000");
    EXPECT_FALSE(m_prompt.asked.empty()) << "the read's failure reported";
    // The refusal is moved from the read to the write, so this time the dialog can read its value
    // and OK's write fails.
    faults.senseOpcode = kWriteBuffer;
    m_emulator->SetFaults(0, faults);
    m_prompt.asked.clear();
    (void)RunWith([&] { return item.Run(m_s.GetHandle()); }, [&](CScalingDialogBase& d) {
        d.Edit(1000)->setText("0.375");
        d.Button(1)->click();
    });
    EXPECT_FALSE(m_prompt.asked.empty()) << "a CHECK CONDITION on the write is reported";
    // The faults are lifted before the check; a write that got through would have left 375.
    m_emulator->SetFaults(0, {});
    EXPECT_EQ(Stored(0), 250) << "the refused write changed nothing";
}

// On family 11 Run shows dialog 155, while RunDirect shows 157 with both axes. Y is in buffer 0
// and X in buffer 3, both in thousandths: 100 shows as 0.100, and -0.125 is stored as -125.
TEST_F(FeedscaleOnEmulator, RunDirectEditsTheCalibrationYAndXValues)
{
    ASSERT_NO_FATAL_FAILURE(Open(11, 7));
    Store(0, 100);
    Store(3, -200);
    Feedscale_Scaling item;
    std::string y, x;
    const std::string seen = RunWith([&] { return item.RunDirect(m_s.GetHandle()); }, [&](CScalingDialogBase& d) {
        y = d.Edit(1000)->text().toStdString();
        x = d.Edit(1001)->text().toStdString();
        d.Edit(1000)->setText("0.5");
        d.Edit(1001)->setText("-0.125");
        d.Button(1)->click();
    });
    EXPECT_EQ(seen, "157");
    EXPECT_EQ(y, "0.100");
    EXPECT_EQ(x, "-0.200");
    EXPECT_EQ(Stored(0), 500);
    EXPECT_EQ(Stored(3), -125);
    // Drops the writes of the accepted run above, which Writes() would count.
    m_emulator->ClearCommandLog();
    (void)RunWith([&] { return item.RunDirect(m_s.GetHandle()); },
                  [](CScalingDialogBase& d) { d.Button(2)->click(); });
    EXPECT_EQ(Writes(), 0u) << "Cancel writes nothing";
}

}  // namespace
