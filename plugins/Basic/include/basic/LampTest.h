// "5. Lamp Test": the standard dialog, which builds the lamp command itself,
// polls the extended lamp report every 100 ms and shows the LED profile's
// OK/Failed picture, and the 593 family's dialog, whose worker thread runs
// the lamp test through the calibration interface's calls.
#pragma once
#include <QDialog>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "basic/Reports.h"
#include "basic/StatusPictureIndicator.h"
#include "calport/CalportRecords.h"
#include "scanner/CScanner.h"

class QLabel;
class QPushButton;

namespace basic {

// One fault, one box: a read that keeps failing every cycle would stack a
// box per cycle and stall the loop behind them. The next success re-arms it.
class FaultReport {
public:
    // Reports a negative result unless it is the same fault still lasting;
    // true when it reported.
    bool Failed(int result, int handle);
    void Succeeded() { m_armed = true; }

private:
    bool m_armed = true;
};

class CLampTest_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 160;
    static constexpr int kExit = 1024, kToggle = 1005, kLamp = 1025, kLight = 1026, kType = 1051, kProfile = 1052;
    static constexpr int kTimerId = 1;
    static constexpr int kPollMs = 100;

    explicit CLampTest_Dialog(int scannerHandle, QWidget* parent = nullptr);
    // Leaves the lamp test when a lamp command was sent.
    ~CLampTest_Dialog() override;

    int DoModal();
    void OnInitDialog();
    // The first tick of timer 1 runs the polling loop until Exit.
    void OnTimer(int timerId);
    // One cycle of the loop: read the report and show it.
    void ReadAndShowReport();
    void OnToggle();
    void OnExit() { m_exit = true; }
    // 0 sends nothing (and leaves the test when one was entered), 1 on, 2 off.
    void SetLamp(int state);

    int LampState() const { return m_lampState; }
    const StatusPictureIndicator& Indicator() const { return m_indicator; }
    QString Text(int id) const;
    bool TimerRunning() const { return m_timer.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Esc and the close box end the polling loop too.
    void done(int result) override;

private:
    CScanner m_scanner;
    int m_handle;
    int m_lampState = 0;
    StatusPictureIndicator m_indicator;
    bool m_exit = false;
    bool m_looping = false;
    QTimer m_timer;
    FaultReport m_readFault;
};

// What the 593 dialog and its lamp thread share: the dialog writes only the
// request, the thread the lamp fields.
struct LampTestState {
    CScanner scanner;
    std::atomic<bool> lowThreshold{false};
    std::atomic<bool> lampRequestedOn{true};
    std::atomic<bool> lampOn{true};
    std::atomic<int> lightReading{0};
    std::atomic<int> request{0};  // 0 none, 1 toggle the lamp, 2 stop
};
inline constexpr int kLampRequestNone = 0, kLampRequestToggle = 1, kLampRequestStop = 2;

// The lamp thread's body: enters the lamp test with the lamp on, reads the
// result every 100 ms, toggles on request 1 (then waits 1000 ms and reads
// again) and ends on request 2. It never leaves the test mode.
void LampThreadBody(ScannerThreadParameter* parameter);

class C593_LampTest_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 166;
    static constexpr int kExit = 2, kToggle = 1005, kLamp = 1025, kLight = 1026;
    static constexpr int kTimerId = 1;
    static constexpr int kTickMs = 100;

    explicit C593_LampTest_Dialog(QWidget* parent = nullptr);
    ~C593_LampTest_Dialog() override;

    void SetScannerHandle(int handle) { m_handle = handle; }
    int DoModal();
    void OnInitDialog();
    void OnTimer(int timerId);
    void OnToggle();
    // Exit and Esc: asks the thread to stop; the dialog closes on the first
    // tick after it has ended.
    void OnCancel();

    bool ThreadStarted() const { return m_threadStarted; }
    bool Closed() const { return m_closed; }
    bool ThreadRunning() const;
    LampTestState& State() { return m_state; }
    QString Text(int id) const;

protected:
    void reject() override { OnCancel(); }

private:
    void UpdateDisplay();

    int m_handle = kNoHandle;
    LampTestState m_state;
    ScannerThreadParameter m_parameter;
    bool m_threadStarted = false;
    bool m_closed = false;
    std::thread m_thread;
    QTimer m_timer;
    static constexpr int kNoHandle = -1;
};

}  // namespace basic
