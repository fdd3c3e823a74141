// "Camera Adjustment Tool" offscreen on the emulated K-plate station, run
// through the item as a host runs it: each loop turn lets 100 ms of the
// manual clock pass, the technician acts after a turn (or inside the next
// turn's pump, for a click posted to the queue), and the motor waits go
// through the test's pacing, which records what the station had seen then.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

#include "EmulatorStationTest.h"
#include "Sharedstate/RunFlags.h"
#include "calport/CGainOffset.h"
#include "cameraalignment/C3X.h"
#include "emulator/kplate_preset.h"
#include "errors/ErrorTextClient.h"
#include "fidello/TaskParamRecords.h"
#include "kestro/KestroTest.h"
#include "operator/OperatorPrompt.h"
#include "platform/notify.h"
#include "scanner/ContScan.h"

namespace {

using kestro::CKestro_Dialog;
namespace fs = std::filesystem;

// The application object is made on the first call and kept for the life of the process; nothing
// deletes it, and later calls return the same one. Qt allows a single QApplication per process, so
// the fixture's SetUp goes through here for each test instead of making its own.
QApplication& App()
{
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so all three
    // have static storage; as plain locals they would dangle after the first call.
    static int argc = 1;
    static char name[] = "kestro_tests";
    static char* argv[] = {name, nullptr};
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The platform variable has to be in the environment before this constructor reads it. The 0
    // passed to setenv leaves a value the caller has already exported in place, so the tests can
    // be watched on a real display.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Sends() compares this with the opcode of each logged command.
constexpr uint8_t kSend = 0x2A;

// A SEND of the command log: data type, qualifier, bytes sent and status.
struct SendSeen {
    int dataType;
    int qualifier;
    uint32_t length;
    uint8_t status;
    // Compares all four fields, so one EXPECT_EQ on a record checks the length and the status
    // along with the type and the qualifier.
    bool operator==(const SendSeen&) const = default;
};
// GoogleTest prints records through this when a comparison fails. The status is cast to int
// because a uint8_t would be streamed as a character.
std::ostream& operator<<(std::ostream& os, const SendSeen& s)
{
    return os << "{" << s.dataType << "/" << s.qualifier << " len " << s.length << " st " << int(s.status) << "}";
}

// A test calls Open() first, then RunItem(), which blocks until the dialog has closed; whatever
// needs the live dialog is therefore done in the hooks, and the emulator's state is read
// afterwards. Time moves by the manual clock: 100 ms per loop turn, plus the length of each motor
// wait. Tests that loop over cases call StopStation() at the end of each pass so that Open() can
// start afresh.
class KestroOnEmulator : public qlntest::EmulatorStationTest {
protected:
    void SetUp() override
    {
        (void)App();
        // The call hands back the previous setting, which TearDown puts back.
        m_boxes = ShowErrorTextBoxes(true);
        m_use = std::make_unique<qln::op::ScopedOperatorPrompt>(m_prompt);
        // The empty handler swallows notifications during the test; the handler it displaces is
        // kept for TearDown.
        m_previousNotify = plat::SetNotifyHandler([](plat::NotifyKind, const std::string&, const std::string&) {});
        // Stands in for the real wait and returns at once. The motor sends are counted first, so
        // the entry shows what had gone out before the wait; the clock then jumps by the full
        // wait, and m_duringWait runs last, while the code that asked for the wait is still inside
        // it.
        kestro::SetPacingForTesting([this](uint32_t ms) {
            m_paced.push_back({ms, Sends(kestro::kMotorDataType).size()});
            m_clock.clock().Advance(ms);
            if (m_duringWait)
                m_duringWait();
        });
    }
    void TearDown() override
    {
        // On failure the last 12000 characters of the library's log go to stderr. This comes
        // before the base class's TearDown, while the station's folder is still in use.
        if (HasFailure() && m_emulator) {
            std::ifstream in(m_root.sub("kestro.log"));
            const std::string text(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
            std::cerr << text.substr(text.size() > 12000 ? text.size() - 12000 : 0);
        }
        // The pacing and dialog hooks capture this fixture, and they are held outside it. Left
        // installed, they would be called on a destroyed object by the next run.
        kestro::SetPacingForTesting({});
        kestro::SetDialogHooksForTesting({}, {});
        plat::SetNotifyHandler(m_previousNotify);
        m_use.reset();
        ShowErrorTextBoxes(m_boxes);
        // One test points the global caption at its own text; clearing it here keeps that title
        // out of later tests.
        CCaption::SetGlobalCaptionPointer(nullptr);
        EmulatorStationTest::TearDown();
    }
    // Starts a station from a named preset and opens its scanner. `more` runs after the preset and
    // so can override it. The ASSERTs leave just this function, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE: otherwise a test would go on without a station.
    void Open(const std::string& preset, const std::function<void(qlnemu::ScannerSettings&)>& more = {})
    {
        ASSERT_NO_FATAL_FAILURE(StartStation("QLNEMU-KESTRO", "KES000000191", [&](qlnemu::ScannerSettings& s) {
            ASSERT_TRUE(qlnemu::ApplyKPlatePreset(preset, s));
            if (more)
                more(s);
        }));
        ASSERT_NO_FATAL_FAILURE(HookLibrary("kestro.log"));
        const int id = NetworkScannerId(m_s);
        ASSERT_GE(id, 100);
        ASSERT_EQ(m_s.OpenScanner(id, false), 0);
        // Drops the commands sent while opening, so that Sends() counts from the item's run
        // onwards.
        m_emulator->ClearCommandLog();
    }
    // Runs the item on the open scanner; `turn` acts after every loop turn
    // (the 100 ms of the turn already passed) and may close the dialog.
    QlnResult RunItem(const std::function<void(CKestro_Dialog&)>& turn,
                      const std::function<void(CKestro_Dialog&)>& beforeShow = {}, int handle = -2)
    {
        // The first hook gets the dialog before its loop starts, the second after every turn. The
        // lambdas hold copies of `turn` and `beforeShow`, but what those captured by reference
        // belongs to the test and must outlive Run().
        kestro::SetDialogHooksForTesting(
            [this, beforeShow](CKestro_Dialog& d) {
                // The dialog is gone by the time Run() returns, so its result has to be caught
                // from the signal.
                QObject::connect(&d, &QDialog::finished, [this](int r) { m_result = r; });
                if (beforeShow)
                    beforeShow(d);
            },
            [this, turn](CKestro_Dialog& d) {
                // Time moves before the test acts, so `turn` sees the clock as it stands at the
                // end of the turn.
                m_clock.clock().Advance(100);
                if (turn)
                    turn(d);
                // No run ends without the test's say; a safety net only.
                if (d.m_iTurns >= 400)
                    d.OnCancel();
            });
        kestro::CKestro_Test item;
        // -2 is the marker for "use the open scanner". -1 can't serve for that, because one test
        // passes it on as a real argument.
        return item.Run(handle == -2 ? m_s.GetHandle() : handle);
    }
    // Picks the SENDs of one data type out of the command log, in the order sent and with refused
    // ones included; a test that wants just the accepted ones filters on status 0. Without an
    // emulator the list is empty.
    std::vector<SendSeen> Sends(int dataType) const
    {
        std::vector<SendSeen> out;
        if (!m_emulator)
            return out;
        for (const auto& e : m_emulator->CommandLog()) {
            if (e.kind != qlnemu::LogKind::Command || e.opcode() != kSend || e.cdb[2] != dataType)
                continue;
            // The qualifier is a big-endian pair in bytes 4 and 5 of the command: 0x00 and 0x03
            // give 0 << 8 | 3 = 3.
            out.push_back({e.cdb[2], e.cdb[4] << 8 | e.cdb[5], e.dataOut, e.status});
        }
        return out;
    }
    std::string Log() const
    {
        std::ifstream in(m_root.sub("kestro.log"));
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{});
    }
    // Gives null for an id that is not a push button, and the tests click the result unchecked, so
    // pass button ids alone.
    static QPushButton* Button(CKestro_Dialog& d, int id) { return qobject_cast<QPushButton*>(d.Control(id)); }

    // One motor wait: its length, and how many motor SENDs the station had logged when it began.
    struct Paced {
        uint32_t ms;
        size_t motorSendsBefore;
    };
    qln::op::ScriptedPrompt m_prompt;
    std::unique_ptr<qln::op::ScopedOperatorPrompt> m_use;
    plat::NotifyHandler m_previousNotify = nullptr;
    bool m_boxes = false;
    std::vector<Paced> m_paced;
    // Runs inside each motor wait if set. Tests let it capture their locals by reference, so they
    // clear it before those go out of scope.
    std::function<void()> m_duringWait;
    // -1 is neither Rejected (0) nor Accepted (1), so a dialog that never finished can't pass for
    // a cancelled one.
    int m_result = -1;
};

TEST_F(KestroOnEmulator, OkAndCancelCloseAfterTheTurnTheyWerePressedInWithTheScanStoppedAndThePaperRefed)
{
    // Both buttons are held to the same outcome: even OK ends the dialog with Rejected.
    for (const int id : {kestro::IDC_KESTRO_OK, kestro::IDC_KESTRO_CANCEL}) {
        SCOPED_TRACE(id);
        // A generation-7 station takes the refeed as its own command.
        ASSERT_NO_FATAL_FAILURE(Open("kplate-28", [](qlnemu::ScannerSettings& s) { s.generation = 7; }));
        m_result = -1;
        bool visibleWhenPressed = false;
        // Starts at a value the station won't report here, so the later check for 0 also proves
        // that the posted click ran.
        uint32_t stopsWhenPressed = 99;
        const QlnResult r = RunItem([&](CKestro_Dialog& d) {
            if (d.m_iTurns != 3)
                return;
            // Pressed while the next turn pumps: that turn still ends.
            QTimer::singleShot(0, Button(d, id), [&, b = Button(d, id), dlg = &d] {
                // The click is posted in turn 3's hook and delivered when the loop next pumps
                // events. The two reads straight after it show that the handler itself neither
                // hides the dialog nor stops the scan; both happen once the loop gets to its end.
                b->click();
                visibleWhenPressed = dlg->isVisible();
                stopsWhenPressed = m_emulator->GetStationState(0).stops;
            });
        });
        EXPECT_EQ(r, 0u);
        EXPECT_TRUE(visibleWhenPressed);
        EXPECT_EQ(stopsWhenPressed, 0u);
        EXPECT_EQ(m_result, QDialog::Rejected);
        const auto st = m_emulator->GetStationState(0);
        EXPECT_GE(st.stops, 1u);
        // Exactly one refeed: the closing path must not repeat it.
        EXPECT_EQ(st.refeeds, 1u);
        EXPECT_FALSE(st.windowList.empty());
        StopStation();
    }
}

TEST_F(KestroOnEmulator, EscapeAndTheCloseBoxOnlyAskTheLoopToStop)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape);
        ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
        m_result = -1;
        int turnsAtClose = -1, lastTurn = -1;
        const QlnResult r = RunItem([&](CKestro_Dialog& d) {
            // Recorded before the early return, so it holds the last turn that ran at all. Finding
            // 2 at the end shows that no further turn followed the request.
            lastTurn = d.m_iTurns;
            if (d.m_iTurns != 2)
                return;
            if (escape) {
                // sendEvent delivers the key before it returns, so the checks below already see
                // its effect.
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&d, &key);
            } else {
                EXPECT_FALSE(d.close());  // the dialog stays until the loop ends it
            }
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(d.m_bStopRequested);
            turnsAtClose = d.m_iTurns;
        });
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(turnsAtClose, 2);
        EXPECT_EQ(lastTurn, 2);
        EXPECT_EQ(m_result, QDialog::Rejected);
        StopStation();
    }
}

TEST_F(KestroOnEmulator, TheHostsCancelEndsTheLoopThroughItsOwnExit)
{
    ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
    // The cancel flag is global. It is cleared before the run so that an old request can't end it
    // early, and again afterwards so that this one doesn't reach the next test.
    CCancel::Reset();
    int lastTurn = -1;
    const QlnResult r = RunItem([&](CKestro_Dialog& d) {
        lastTurn = d.m_iTurns;
        if (d.m_iTurns == 3)
            CCancel::RequestCancel();
    });
    CCancel::Reset();
    EXPECT_EQ(r, 0u);
    // Above 3 means the loop went round at least once more after the request; below 400 means it
    // ended by itself and not through RunItem's safety net.
    EXPECT_GT(lastTurn, 3);
    EXPECT_LT(lastTurn, 400);
    EXPECT_EQ(m_result, QDialog::Rejected);
    EXPECT_GE(m_emulator->GetStationState(0).stops, 1u);
}

TEST_F(KestroOnEmulator, AStopBeforeTheFirstTickStillSetsTheScanUpOnceAndRunsNoTurn)
{
    struct Case {
        bool newCameraHandling;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.newCameraHandling);
        ASSERT_NO_FATAL_FAILURE(Open("kplate-28", [&](qlnemu::ScannerSettings& s) {
            s.kplates.newCameraHandling = c.newCameraHandling;
        }));
        // Stays -1 unless the turn hook is called, which is how the test sees that no turn ran.
        int turns = -1;
        const QlnResult r = RunItem([&](CKestro_Dialog& d) { turns = d.m_iTurns; },
                                    [](CKestro_Dialog& d) { d.OnCancel(); });
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(turns, -1);
        EXPECT_EQ(m_result, QDialog::Rejected);
        // The calculation list only with the flag, entry 2 cleared; the
        // 600 dpi mode; the window; then the stop.
        const std::vector<uint8_t> list = m_emulator->BufferContents(0, 225);
        if (c.newCameraHandling) {
            ASSERT_FALSE(list.empty());
            // The whole text has to match, the caller's name and the number 127 included, so a
            // change to what the dialog reports there must be made here too.
            EXPECT_NE(Log().find("CScanner::EnableCalculations called from CKestro_Dialog::InitScan (Kestro_Dialog "
                                 "line 127)"),
                      std::string::npos);
        } else {
            EXPECT_TRUE(list.empty());
        }
        // Big-endian 0x0258, that is 2 * 256 + 88 = 600.
        EXPECT_EQ(m_emulator->BufferContents(0, 224), (std::vector<uint8_t>{0x02, 0x58}));
        const auto st = m_emulator->GetStationState(0);
        EXPECT_FALSE(st.windowList.empty());
        EXPECT_GE(st.stops, 1u);
        EXPECT_TRUE(m_prompt.Asked().empty());
        StopStation();
    }
}

TEST_F(KestroOnEmulator, TheMotorButtonsRunCameraAForTenSecondsOfThePacingClock)
{
    struct Case {
        int id;
        int qualifier;
        int running;
    };
    // Forward is qualifier 1 and leaves the motor running at 1; backward is qualifier 2 and gives
    // -1. Qualifier 3, checked below, is the stop for both.
    for (const Case c : {Case{kestro::IDC_MOTOR_FORWARD, 1, 1}, Case{kestro::IDC_MOTOR_BACKWARD, 2, -1}}) {
        SCOPED_TRACE(c.id);
        ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
        m_paced.clear();
        int runningDuringWait = 0;
        uint64_t clockBefore = 0, clockAfter = 0;
        int turnsBefore = -1, turnsAfter = -1;
        CKestro_Dialog* dialog = nullptr;
        // Called from within the wait, between the run command and the stop. The turn count is
        // read here to show that the loop stood still meanwhile.
        m_duringWait = [&] {
            runningDuringWait = m_emulator->GetStationState(0).cameraMotors[0].running;
            turnsAfter = dialog ? dialog->m_iTurns : -1;
        };
        (void)RunItem([&](CKestro_Dialog& d) {
            dialog = &d;
            if (d.m_iTurns == 2) {
                turnsBefore = d.m_iTurns;
                // The click is handled before click() returns, wait included, so the two clock
                // readings differ by exactly the 10000 ms the pacing hook adds.
                clockBefore = plat::TickCount64();
                Button(d, c.id)->click();
                clockAfter = plat::TickCount64();
            }
            if (d.m_iTurns == 4)
                d.OnCancel();
        });
        m_duringWait = {};
        ASSERT_EQ(m_paced.size(), 1u);
        EXPECT_EQ(m_paced[0].ms, 10000u);
        // The run went out before the wait, the stop after it.
        EXPECT_EQ(m_paced[0].motorSendsBefore, 1u);
        EXPECT_EQ(clockAfter - clockBefore, 10000u);
        EXPECT_EQ(runningDuringWait, c.running);
        // No turn ran during the wait.
        EXPECT_EQ(turnsAfter, turnsBefore);
        const std::vector<SendSeen> sends = Sends(kestro::kMotorDataType);
        // Fatal, because the lines below index the list; the exact count is checked after the
        // refused stop has been looked at.
        ASSERT_GE(sends.size(), 2u);
        EXPECT_EQ(sends[0], (SendSeen{248, c.qualifier, 2, 0}));
        EXPECT_EQ(sends[1].qualifier, 3);
        EXPECT_EQ(sends[1].length, 1u);
        // The station takes a stop only as the 2-byte motor record: the
        // short stop is refused and sent again in that form.
        EXPECT_EQ(sends[1].status, 2);
        ASSERT_EQ(sends.size(), 3u);
        EXPECT_EQ(sends[2], (SendSeen{248, 3, 2, 0}));
        const auto motor = m_emulator->GetStationState(0).cameraMotors[0];
        EXPECT_EQ(motor.running, 0);
        EXPECT_EQ(motor.runCommands, 1u);
        // Two stop commands were sent but the station counts one, as the refused one-byte form had
        // no effect on the motor.
        EXPECT_EQ(motor.stops, 1u);
        for (int k = 1; k < 8; ++k)
            EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[static_cast<size_t>(k)].runCommands, 0u);
        StopStation();
    }
}

TEST_F(KestroOnEmulator, APressDuringAMotorWaitIsTakenOnceAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
    CKestro_Dialog* dialog = nullptr;
    m_duringWait = [&] {
        // The entry is pushed before this runs, so a size of 1 means the first wait. Without the
        // check, the second wait would queue presses of its own and the run would grow by further
        // waits.
        if (m_paced.size() == 1) {
            // Two presses while the thread waits.
            Button(*dialog, kestro::IDC_MOTOR_BACKWARD)->click();
            Button(*dialog, kestro::IDC_MOTOR_BACKWARD)->click();
        }
    };
    (void)RunItem([&](CKestro_Dialog& d) {
        dialog = &d;
        if (d.m_iTurns == 1)
            Button(d, kestro::IDC_MOTOR_FORWARD)->click();
        if (d.m_iTurns == 3)
            d.OnCancel();
    });
    m_duringWait = {};
    // One wait for the forward press and one for the two backward presses, which collapse into a
    // single run.
    ASSERT_EQ(m_paced.size(), 2u);
    std::vector<int> qualifiers;
    // Refused short stops are left out. Unfiltered, the list would read 1, 3, 3, 2, 3, 3; the
    // accepted commands are run, stop, run, stop.
    for (const SendSeen& s : Sends(kestro::kMotorDataType))
        if (s.status == 0)
            qualifiers.push_back(s.qualifier);
    EXPECT_EQ(qualifiers, (std::vector<int>{1, 3, 2, 3}));
    EXPECT_EQ(m_emulator->GetStationState(0).cameraMotors[0].running, 0);
}

TEST_F(KestroOnEmulator, MotorContRunStepsTheMeasurementOnlyOnceItRunsAndStopsEachCameraAtZero)
{
    // Heights on both sides of zero, so the motors have to run in both directions, and of
    // different sizes, so the cameras arrive at different times.
    const std::vector<double> heights = {0.9, -0.7, 0.5, -0.4};
    ASSERT_NO_FATAL_FAILURE(Open("kplate-17", [&](qlnemu::ScannerSettings& s) {
        s.kplates.oap.plate = true;
        for (size_t c = 0; c < heights.size(); ++c)
            s.kplates.oap.height[c] = heights[c];
        // At 0.3 pixels per second a turn of 100 ms moves a camera by 0.03. The farthest one, at
        // 0.9, needs about 3 s, or some 30 turns, well inside the limit of 200.
        for (auto& m : s.kplates.oap.motors)
            m.pixelsPerSecond = 0.3;
    }));
    ASSERT_EQ(m_s.GetCameraCount(), 4);
    size_t sendsAfterFirstPress = 99;
    bool started = false;
    int stoppedAt = -1;
    (void)RunItem([&](CKestro_Dialog& d) {
        C3X* a = d.m_KestroControl.m_pState->analysis;
        if (d.m_iTurns == 3) {
            // The button steps the measurement with the start flag clear:
            // nothing runs yet, so nothing moves.
            Button(d, kestro::IDC_MOTOR_CONT_RUN)->click();
            sendsAfterFirstPress = Sends(kestro::kMotorDataType).size();
        }
        if (d.m_iTurns == 5) {
            // Started as the shared measurement starts it.
            a->MeasureOap(*d.m_KestroControl.m_pState->scan, true);
            started = a->m_bOapMeasuring;
        }
        if (d.m_iTurns > 5) {
            // Each press advances the measurement by one step, so it has to be pressed on every
            // turn until the measuring flag drops.
            Button(d, kestro::IDC_MOTOR_CONT_RUN)->click();
            if (!a->m_bOapMeasuring && stoppedAt < 0) {
                stoppedAt = d.m_iTurns;
                d.OnCancel();
            }
        }
        // Ends a run that does not converge; stoppedAt is then still -1 and the check below fails.
        if (d.m_iTurns > 200)
            d.OnCancel();
    });
    EXPECT_EQ(sendsAfterFirstPress, 0u);
    EXPECT_TRUE(started);
    EXPECT_GT(stoppedAt, 5);
    const auto st = m_emulator->GetStationState(0);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        // One run command per camera: a camera already moving is not started again by later steps.
        EXPECT_EQ(st.cameraMotors[static_cast<size_t>(c)].runCommands, 1u);
        EXPECT_EQ(st.cameraMotors[static_cast<size_t>(c)].running, 0);
        // Within 0.05 of zero, plus what one turn of the motor adds.
        EXPECT_LE(std::fabs(m_emulator->OapHeight(0, c)), 0.05 + 0.3 * 0.1 + 0.02);
    }
}

TEST_F(KestroOnEmulator, OnlyTheCameraAdjustmentControlFollowsTheSizeAndOnlyOnceScanning)
{
    ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
    QRect controlAtStart, controlBeforeTick, controlAfter, editorAtStart, editorAfter, buttonAtStart, buttonAfter;
    int cx = 0, cy = 0;
    (void)RunItem(
        [&](CKestro_Dialog& d) {
            if (d.m_iTurns == 1) {
                // Read after the first tick but before the resize, to show that the earlier resize
                // in the second lambda was not caught up on when scanning began.
                controlBeforeTick = d.Control(kestro::IDC_KESTRO_CONTROL)->geometry();
                cx = d.width() + 120;
                cy = d.height() + 90;
                d.resize(cx, cy);
                controlAfter = d.Control(kestro::IDC_KESTRO_CONTROL)->geometry();
                editorAfter = d.Control(kestro::IDC_GAIN_OFFSET_CONTROL)->geometry();
                buttonAfter = d.Control(kestro::IDC_MOTOR_FORWARD)->geometry();
                d.OnCancel();
            }
        },
        [&](CKestro_Dialog& d) {
            controlAtStart = d.Control(kestro::IDC_KESTRO_CONTROL)->geometry();
            editorAtStart = d.Control(kestro::IDC_GAIN_OFFSET_CONTROL)->geometry();
            buttonAtStart = d.Control(kestro::IDC_MOTOR_FORWARD)->geometry();
            // Maximized before the first tick: the control stays.
            d.resize(d.width() + 300, d.height() + 200);
            EXPECT_EQ(d.Control(kestro::IDC_KESTRO_CONTROL)->geometry(), controlAtStart);
        });
    EXPECT_EQ(controlBeforeTick, controlAtStart);
    const int left = controlAtStart.left();
    EXPECT_EQ(controlAfter.left(), left);
    EXPECT_EQ(controlAfter.top(), controlAtStart.top());
    // QRect::right() is left + width - 1, hence the + 1. The control keeps its left margin on the
    // right and at the bottom as well: with a left of 10 and a width of 920, its right edge lies
    // at 910.
    EXPECT_EQ(controlAfter.right() + 1, cx - left);
    EXPECT_EQ(controlAfter.bottom() + 1, cy - left);
    EXPECT_EQ(editorAfter, editorAtStart);
    EXPECT_EQ(buttonAfter, buttonAtStart);
}

TEST_F(KestroOnEmulator, AGainChangedInTheEditorIsWrittenToBuffer56AtOnce)
{
    ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
    const int cameras = m_s.GetCameraCount();
    int shown = -1;
    std::vector<uint8_t> before;
    (void)RunItem([&](CKestro_Dialog& d) {
        if (d.m_iTurns != 2)
            return;
        auto& editor = d.m_GainOffsetControl;
        (void)editor.Redraw();
        // Taken after the redraw and before the click, so a difference later on comes from the
        // click.
        before = m_emulator->BufferContents(0, 56);
        // The tens digit of the gain one up.
        const auto& plus = editor.m_rcPlus[1];
        ASSERT_FALSE(plus.Empty());
        // A press in the middle of the plus field, as the mouse would give it; the field's
        // rectangle must be non-empty, which the line above makes sure of.
        editor.OnLButtonDown(0, QPoint((plus.left + plus.right) / 2, (plus.top + plus.bottom) / 2));
        // The digits are stored hundreds first: 1, 2, 7 read as 127.
        shown = editor.m_Digits[0] * 100 + editor.m_Digits[1] * 10 + editor.m_Digits[2];
        d.OnCancel();
    });
    ASSERT_GE(shown, 0);
    EXPECT_NE(m_emulator->BufferContents(0, 56), before);
    // Read back through the scanner library rather than from the editor, so the check covers what
    // the station really holds.
    CGainOffset read(cameras);
    ASSERT_EQ(m_s.ReadGainOffset(&read), 0);
    // Camera A, green: both pixel phases.
    EXPECT_EQ(read.Data()[0].values[8], shown);
    EXPECT_EQ(read.Data()[0].values[12], shown);
}

TEST_F(KestroOnEmulator, TheOapFamiliesRunWithTheToolsOwnAlignmentRecordAndWriteNoCsv)
{
    struct Case {
        uint8_t family;
        bool floatingOap;
    };
    // Family 28 lies in the range 28 to 30 for which the item switches the floating OAP on in its
    // record; family 5 lies outside it and keeps the record's default.
    for (const Case c : {Case{28, true}, Case{5, false}}) {
        SCOPED_TRACE(int(c.family));
        ASSERT_NO_FATAL_FAILURE(Open("kplate-28", [&](qlnemu::ScannerSettings& s) {
            s.familyCode = c.family;
            s.kplates.oap.plate = true;
        }));
        const fs::path cwd = fs::current_path();
        // `floating` starts as the opposite of what is expected, so the check can't pass unless a
        // turn has set it.
        bool hadRecord = false, noCsv = false, floating = !c.floatingOap;
        int modes = 0;
        (void)RunItem([&](CKestro_Dialog& d) {
            auto* state = d.m_KestroControl.m_pState;
            // Looked at during the turn because the record and the analysis are locals of the
            // item's run and are gone when RunItem returns.
            hadRecord = state->analysis->m_ptrSettingsCameraAdjustment != nullptr;
            noCsv = !state->analysis->m_ptrSettingsCameraAdjustment->LogVerticalAlignmentToCsvFile;
            // Summed over the turns, so a mode above 0 in any one of them shows at the end.
            modes += state->mode;
            floating = state->analysis->m_bUseFloatingOap;
            if (d.m_iTurns == 2 || d.m_iTurns == 4)
                Button(d, kestro::IDC_MOTOR_CONT_RUN)->click();
            if (d.m_iTurns == 8)
                d.OnCancel();
        });
        EXPECT_TRUE(hadRecord);
        EXPECT_TRUE(noCsv);
        EXPECT_EQ(modes, 0);
        EXPECT_EQ(floating, c.floatingOap);
        // A relative file name would land in the working directory, so that is checked as well as
        // the station's own folder.
        EXPECT_FALSE(fs::exists(cwd / "VerticalCameraAlignment.csv"));
        for (const auto& e : fs::recursive_directory_iterator(m_root.root()))
            EXPECT_NE(e.path().filename(), "VerticalCameraAlignment.csv");
        StopStation();
    }
}

TEST_F(KestroOnEmulator, AHandleOfMinusOneShowsTheSetUpErrorOnceAndOkStillCloses)
{
    ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
    const QlnResult r = RunItem(
        [&](CKestro_Dialog& d) {
            if (d.m_iTurns == 5)
                Button(d, kestro::IDC_KESTRO_OK)->click();
        },
        {}, -1);
    EXPECT_EQ(r, 0u);
    EXPECT_EQ(m_result, QDialog::Rejected);
    // Five turns ran with the bad handle, yet there is one prompt: the failure is not reported
    // again on each turn.
    ASSERT_EQ(m_prompt.Asked().size(), 1u);
}

TEST_F(KestroOnEmulator, ShortBlocksAreAnalysedInsideTheScansBuffers)
{
    ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
    // The current faults are read and written back with one field changed, which leaves the others
    // as they were.
    qlnemu::Faults faults = m_emulator->GetFaults(0);
    faults.shortImageReadBytes = 777;
    m_emulator->SetFaults(0, faults);
    int turns = 0;
    const QlnResult r = RunItem([&](CKestro_Dialog& d) {
        turns = d.m_iTurns;
        if (d.m_iTurns == 10)
            d.OnCancel();
    });
    EXPECT_EQ(r, 0u);
    // The loop reached the turn the test chose, so the short blocks did not end it early.
    EXPECT_EQ(turns, 10);
    EXPECT_EQ(m_result, QDialog::Rejected);
}

TEST_F(KestroOnEmulator, TheGlobalCaptionReplacesTheTemplatesCaption)
{
    ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
    // Static because the global pointer is cleared in TearDown, after this function's locals are
    // gone.
    static char caption[] = "Station 7 - service";
    QString title;
    (void)RunItem(
        [&](CKestro_Dialog& d) {
            title = d.windowTitle();
            d.OnCancel();
        },
        [](CKestro_Dialog& d) {
            // Set after the dialog has been built with its template caption, so the new title can
            // only come from the running dialog picking up the global one.
            EXPECT_EQ(d.windowTitle(), kestro::kTemplateCaption);
            CCaption::SetGlobalCaptionPointer(caption);
        });
    EXPECT_EQ(title, caption);
}

TEST(KestroItem, TheItemIsNamedWithoutANumberAndHasNoDirectRun)
{
    const auto list = kestro::MakeKestroItems();
    ASSERT_EQ(list->GetCount(), 1u);
    // GetName() returns a string made with new that the caller must delete, so it is taken into a
    // unique_ptr.
    std::unique_ptr<std::string> name(list->GetAt(0)->GetName());
    EXPECT_EQ(*name, "Camera Adjustment Tool");
    EXPECT_EQ(list->GetAt(0)->RunDirect(3), kNoRunDirect);
}

// The dialog offscreen after 20 turns against reference/; 
// QLN_WRITE_KESTRO_REFERENCES=1 writes the picture anew (after a change of
// the dialog's look, to be looked at and committed). Font hinting may change
// a few pixels.
TEST_F(KestroOnEmulator, TheDialogAfterTwentyTurnsLooksLikeItsReference)
{
    ASSERT_NO_FATAL_FAILURE(Open("kplate-28"));
    QImage shot;
    (void)RunItem([&](CKestro_Dialog& d) {
        if (d.m_iTurns == 20) {
            // Lets pending layout and paint events through before the picture is taken.
            QApplication::processEvents();
            // Both pictures are converted to the same format, so that the pixel values compare
            // like with like.
            shot = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
            d.OnCancel();
        }
    });
    ASSERT_FALSE(shot.isNull());
    const std::string path = std::string(KESTRO_REFERENCE_DIR) + "/dialog_20_turns.png";
    // Being set is enough, whatever the value. The test then writes the picture and returns
    // without comparing anything.
    if (std::getenv("QLN_WRITE_KESTRO_REFERENCES")) {
        ASSERT_TRUE(shot.save(QString::fromStdString(path)));
        return;
    }
    const QImage reference = QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << path;
    // Fatal, because the loop below uses the picture's coordinates to read the reference.
    ASSERT_EQ(shot.size(), reference.size());
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = reference.pixel(x, y);
            // A pixel counts once when one of its channels is off by more than 40; a difference of
            // exactly 40 still passes.
            if (std::abs(qRed(a) - qRed(b)) > 40 || std::abs(qGreen(a) - qGreen(b)) > 40 ||
                std::abs(qBlue(a) - qBlue(b)) > 40)
                ++differing;
        }
    // Half a percent of the pixels may differ: for 800 by 600, that is 480000 / 200 = 2400.
    EXPECT_LE(differing, shot.width() * shot.height() / 200);
}

}  // namespace
