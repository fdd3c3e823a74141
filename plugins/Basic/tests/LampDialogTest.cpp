// Both lamp dialogs on the scripted stand-in scanner (handle 100),
// offscreen: the reports' texts and picture in the standard dialog, its lamp
// commands and the test left before each new one and at its end, one box per
// read fault, the pictures from the program folder; the 593 dialog's thread
// stepped wait by wait.
#include <QPushButton>

#include <filesystem>
#include <thread>

#include "BasicTestSupport.h"
#include "basic/LampTest.h"
#include "environment/PathHelpers.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"

namespace {

using namespace basic;
using namespace basictest;
using qlntest::Answer;
using qlntest::Bytes;

// Builds one scripted answer: result 0 and 11 bytes. Byte 3 of the header counts the 7 that follow
// it, and these are the arguments in order at offsets 4 to 10. Report(1, 200, 1, 1, 'C', 12, 1)
// thus ends in 1, 200, 1, 1, 'C', 12, 1.
Answer Report(int valid, int reading, int on, int type, char letter = 'A', int number = 0, int profile = 0)
{
    return {0, {0x00, 0x13, 0x00, 0x07, static_cast<uint8_t>(valid), static_cast<uint8_t>(reading),
                static_cast<uint8_t>(on), static_cast<uint8_t>(type), static_cast<uint8_t>(letter),
                static_cast<uint8_t>(number), static_cast<uint8_t>(profile)}};
}

// The two commands differ in byte 4 alone, and the tests compare whole blocks, so a changed header
// byte fails them too.
const Bytes kLampOn{0x00, 0x13, 0x00, 0x03, 1, 0, 0};
const Bytes kLampOff{0x00, 0x13, 0x00, 0x03, 0, 0, 0};

class LampDialog : public ::testing::Test {
protected:
    // The assertion ends SetUp early if the scanner cannot be installed; googletest then skips the
    // test body but still runs TearDown.
    void SetUp() override
    {
        (void)App();
        ASSERT_TRUE(InstallFakeScanner(&m_scanner));
        // The record of boxes is shared by the tests, so a leftover entry would spoil the exact
        // counts expected below.
        Boxes().clear();
        m_previousNotify = plat::SetNotifyHandler(&RecordBox);
        SetProgramFolderForTesting(m_root.path() + "/");
    }
    // Dialogs are locals of the test bodies and are gone by now, so the commands their destructors
    // send still reach m_scanner. The scanner is uninstalled here because m_scanner dies with the
    // fixture.
    void TearDown() override
    {
        SetProgramFolderForTesting("");
        plat::SetNotifyHandler(m_previousNotify);
        InstallFakeScanner(nullptr);
    }
    // Writes two pictures and leaves out Running.bmp, so that one slot stays empty. The files have
    // to exist before the dialog's OnInitDialog.
    void WritePictures()
    {
        std::filesystem::create_directories(m_root.path() + "/Lensguide");
        for (const char* name : {"OK.bmp", "Failed.bmp"}) {
            CPicture p;
            // Of the 48 pixels only the four at x 3 to 4 and y 2 to 3 get a colour other than
            // white, which is where the drawn count of 4 comes from.
            ASSERT_TRUE(p.CreateFilled(100, 8, 6, PIC_RGB, 255, 255, 255));
            // A 2 x 2 mark on white; white is the transparent colour.
            for (int y = 2; y < 4; ++y)
                for (int x = 3; x < 5; ++x) p.SetPixel(x, y, 0, 160, 0);
            ASSERT_NE(p.WriteBitmapFile(m_root.path() + "/Lensguide/" + name), 0);
        }
    }

    qlntest::ScriptedScanner m_scanner;
    plat::testing::TempRoot m_root;
    plat::NotifyHandler m_previousNotify = nullptr;
};

// All steps run on one dialog, so each starts from the texts and picture the step before it left;
// reordering them changes what "keeps the picture" proves.
TEST_F(LampDialog, ReportsFillTheTextsAndThePicture)
{
    WritePictures();
    CLampTest_Dialog d(kHandle);
    d.OnInitDialog();
    // The button names the next action: opening has already sent the lamp-on command, so it offers
    // OFF.
    EXPECT_EQ(d.Text(CLampTest_Dialog::kToggle), "&Set lamp OFF");
    EXPECT_EQ(d.Text(CLampTest_Dialog::kType), "");
    EXPECT_EQ(d.Text(CLampTest_Dialog::kProfile), "");
    EXPECT_TRUE(d.TimerRunning());
    EXPECT_FALSE(d.Indicator().SlotEmpty(1));
    EXPECT_FALSE(d.Indicator().SlotEmpty(2));
    EXPECT_TRUE(d.Indicator().SlotEmpty(3));  // no Running.bmp in this folder

    struct Step {
        const char* name;
        Answer report;
        const char* lamp;
        const char* light;
        const char* type;
        const char* profile;
        int picture;
    };
    // The light text follows the reading (76 is on, 75 is off) and the lamp text follows the on
    // byte. Only the type 1 reports carry a profile, which picks picture 1 or 2; types 4 and 255
    // leave picture 1 standing, and an invalid report clears the picture to 0.
    const Step steps[] = {
        {"LCAE valid", Report(1, 200, 1, 1, 'C', 12, 1), "Lamp is ON   ", "Light is ON  (200)",
         "Lamp Type: LED ( LCAE C 12 )", "Profile valid: Valid", 1},
        {"LED keeps the picture", Report(1, 76, 1, 4), "Lamp is ON   ", "Light is ON  (76)", "Lamp Type: LED", "", 1},
        {"75 is off", Report(1, 75, 0, 255), "Lamp is OFF", "Light is OFF  (75)", "", "", 1},
        {"LCAE invalid", Report(1, 200, 1, 1, 'D', 5, 0), "Lamp is ON   ", "Light is ON  (200)",
         "Lamp Type: LED ( LCAE D 5 )", "Profile valid: Invalid", 2},
        {"not valid", Report(0, 200, 1, 1), "Test result is not valid.\nLamp is possibly set to OFF.", "", "", "", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // One answer is queued per read, which keeps the queue and the steps aligned.
        m_scanner.diagnostics.push_back(s.report);
        d.ReadAndShowReport();
        EXPECT_EQ(d.Text(CLampTest_Dialog::kLamp).toStdString(), s.lamp);
        EXPECT_EQ(d.Text(CLampTest_Dialog::kLight).toStdString(), s.light);
        EXPECT_EQ(d.Text(CLampTest_Dialog::kType).toStdString(), s.type);
        EXPECT_EQ(d.Text(CLampTest_Dialog::kProfile).toStdString(), s.profile);
        EXPECT_EQ(d.Indicator().State(), s.picture);
        // State 0 draws nothing; otherwise the 2 x 2 mark is counted and the transparent white is
        // not.
        EXPECT_EQ(d.Indicator().DrawnPixelCount(), s.picture == 0 ? 0 : 4);
    }
    // Every read asks for the 11 bytes.
    for (const auto& c : m_scanner.Of("recvdiag")) EXPECT_EQ(c.length, 11);
}

// The indicator's state still follows the report when its slot has no picture: state 1, yet 0
// pixels drawn.
TEST_F(LampDialog, MissingPicturesDrawNothing)
{
    CLampTest_Dialog d(kHandle);
    d.OnInitDialog();
    m_scanner.diagnostics.push_back(Report(1, 200, 1, 1, 'C', 1, 1));
    d.ReadAndShowReport();
    EXPECT_EQ(d.Indicator().State(), 1);
    EXPECT_TRUE(d.Indicator().SlotEmpty(1));
    EXPECT_EQ(d.Indicator().DrawnPixelCount(), 0);
    EXPECT_TRUE(Boxes().empty());  // a missing picture is no fault to tell anyone about
    d.show();
    d.repaint();  // paints without a picture
}

// The inner block destroys the dialog before the last check, so that the exit command sent by its
// destruction is part of the expected list.
TEST_F(LampDialog, TogglesLeaveTheTestBeforeEachLampCommandAndTheEndLeavesIt)
{
    {
        CLampTest_Dialog d(kHandle);
        d.OnInitDialog();
        EXPECT_EQ(SentDiagnostics(m_scanner), (std::vector<Bytes>{kLampOn}));
        d.OnToggle();
        EXPECT_EQ(d.Text(CLampTest_Dialog::kToggle), "&Set lamp ON");
        // A toggle locks the button until a report has been shown, which holds back a second
        // toggle in the meantime.
        EXPECT_FALSE(d.findChild<QPushButton*>("1005")->isEnabled());
        m_scanner.diagnostics.push_back(Report(1, 0, 0, 255));
        d.ReadAndShowReport();
        EXPECT_TRUE(d.findChild<QPushButton*>("1005")->isEnabled());
        d.OnToggle();
        // The state is 1 straight after the toggle, with no report read in between.
        EXPECT_EQ(d.LampState(), 1);
    }
    // Opening sends on, the first toggle exit and off, the second exit and on, and the destruction
    // the final exit: six commands.
    EXPECT_EQ(SentDiagnostics(m_scanner),
              (std::vector<Bytes>{kLampOn, kExitTest, kLampOff, kExitTest, kLampOn, kExitTest}));
}

TEST_F(LampDialog, AReadFaultIsReportedOncePerFault)
{
    CLampTest_Dialog d(kHandle);
    d.OnInitDialog();
    // Three faults in a row give one box. The good fourth read arms the report again, so the fifth
    // read brings the second box.
    m_scanner.diagnostics = {{-5, {}}, {-5, {}}, {-5, {}}, Report(1, 90, 1, 255), {-5, {}}};
    d.ReadAndShowReport();
    d.ReadAndShowReport();
    d.ReadAndShowReport();
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(d.Text(CLampTest_Dialog::kLamp), "Lamp on/off");  // the display stays as it was
    d.ReadAndShowReport();
    EXPECT_EQ(d.Text(CLampTest_Dialog::kLamp), "Lamp is ON   ");
    d.ReadAndShowReport();
    EXPECT_EQ(Boxes().size(), 2u);
}

// OnTimer itself runs the polling loop and returns only when the dialog ends: one call covers both
// cycles.
TEST_F(LampDialog, ExitEndsThePollingLoop)
{
    plat::ScopedManualClock clock;
    CLampTest_Dialog d(kHandle);
    d.OnInitDialog();
    m_scanner.diagnostics = {Report(1, 90, 1, 255), Report(1, 90, 1, 255)};
    // Exit is pressed during the second cycle's messages.
    int cycles = 0;
    // The hook runs inside the read. A queued click waits until the dialog processes its messages,
    // so Exit arrives after the second read and not in the middle of it.
    m_scanner.onCommand = [&](const qlntest::Command& c) {
        if (c.op == "recvdiag" && ++cycles == 2)
            QMetaObject::invokeMethod(d.findChild<QPushButton*>("1024"), "click", Qt::QueuedConnection);
    };
    d.show();
    d.OnTimer(CLampTest_Dialog::kTimerId);
    // The hook refers to cycles, which is destroyed before d, and the dialog's destruction still
    // sends a command; the hook must be gone by then.
    m_scanner.onCommand = nullptr;
    EXPECT_EQ(cycles, 2);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(d.TimerRunning());
}

// --- The 593 dialog.

class Lamp593 : public LampDialog {
protected:
    // The step clock replaces the normal one before a dialog exists, so the thread's waits stop
    // where the test can release them one at a time.
    void SetUp() override
    {
        LampDialog::SetUp();
        m_previousClock = plat::SetClock(&m_clock);
    }
    void TearDown() override
    {
        plat::SetClock(m_previousClock);
        LampDialog::TearDown();
    }
    // Polls in real time, up to 10000 sleeps of 1 ms, because m_clock moves only when released. A
    // thread that never ends gives false instead of hanging the test.
    static bool WaitUntilEnded(C593_LampTest_Dialog& d)
    {
        for (int i = 0; i < 10000 && d.ThreadRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return !d.ThreadRunning();
    }
    StepClock m_clock;
    plat::Clock* m_previousClock = nullptr;
};

// The 593 answer has 7 bytes, with the reading at offset 5 and the on flag at 6; byte 4 stays 0.
Answer Result7(int reading, int on) { return {0, {0x00, 0x13, 0x00, 0x03, 0, static_cast<uint8_t>(reading), static_cast<uint8_t>(on)}}; }

TEST_F(Lamp593, LowThresholdShowsFiftyAsOnAndExitDuringAToggleWaitsForIt)
{
    // Held by pointer so that the dialog can be destroyed before the last check.
    auto d = std::make_unique<C593_LampTest_Dialog>();
    d->SetScannerHandle(kHandle);
    d->OnInitDialog();
    // Two of the three answers are used, as the read count at the end shows.
    m_scanner.diagnostics = {Result7(50, 1), Result7(0, 0), Result7(0, 0)};
    d->OnTimer(C593_LampTest_Dialog::kTimerId);  // starts the thread
    // Once the thread is parked in this wait its first read is done, so the next timer call has a
    // result to show.
    ASSERT_TRUE(m_clock.WaitForSleep(100));
    d->OnTimer(C593_LampTest_Dialog::kTimerId);
    EXPECT_EQ(d->Text(C593_LampTest_Dialog::kLight), "Light is ON  (50)");
    EXPECT_EQ(d->Text(C593_LampTest_Dialog::kLamp), "Lamp is ON   ");
    EXPECT_EQ(d->Text(C593_LampTest_Dialog::kToggle), "&Set lamp OFF");

    d->OnToggle();
    m_clock.Release();
    ASSERT_TRUE(m_clock.WaitForSleep(1000));  // the toggle's wait
    // Cancelling while the thread waits only disables the button. The dialog stays open through
    // the next timer call and closes on the first one after the thread has ended.
    d->OnCancel();
    EXPECT_FALSE(d->findChild<QPushButton*>("2")->isEnabled());
    d->OnTimer(C593_LampTest_Dialog::kTimerId);
    EXPECT_TRUE(d->ThreadRunning());
    EXPECT_FALSE(d->Closed());
    m_clock.Release();  // then the read after the toggle, and the thread ends
    ASSERT_TRUE(WaitUntilEnded(*d));
    d->OnTimer(C593_LampTest_Dialog::kTimerId);
    EXPECT_TRUE(d->Closed());
    EXPECT_EQ(SentDiagnostics(m_scanner), (std::vector<Bytes>{kLampOn, kLampOff}));  // no exit command
    EXPECT_EQ(m_scanner.Count("recvdiag"), 2u);
    d.reset();
    // Destroying this dialog adds no command, unlike the standard one, which leaves the test at
    // that point.
    EXPECT_EQ(SentDiagnostics(m_scanner).size(), 2u);
}

}  // namespace
