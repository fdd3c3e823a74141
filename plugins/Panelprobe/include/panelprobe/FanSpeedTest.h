// "55. Fan Speed Test": the operator listens to the fan while the dialog
// steps it through its speeds, one every five seconds, round and round, and
// passes or fails it by ear. Scanners of the newer families take the speed as
// a percentage in a diagnostic command; the others take text commands that
// switch the fan off or set one of its levels.
#pragma once
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/BasicTestControl.h"
#include "plugins/BaseTestItem.h"
#include "scanner/CScanner.h"

class QPushButton;
class QLabel;

namespace panelprobe {

// "Fan Speed Test rejected by user."
inline constexpr int kFanSpeedRejected = 1072;
inline constexpr uint32_t kFanStepIntervalMs = 5000;
inline constexpr int kFanTimerId = 1;
inline constexpr int kFanTimerMs = 100;
// The text mode's speed that switches the fan off.
inline constexpr int kFanOff = -1;

// The speeds of a mode, in the order the test steps through them.
std::vector<int> FanSpeeds(bool percentage);
// The line the list shows for a speed ("Fan Speed 33%", "Fan Speed -1 - OFF").
std::string FanSpeedLine(int speed, bool percentage);
// The text commands of a text-mode speed, each with its terminating zero as
// the scanner counts it; for a level the 100 ms pause comes between the two.
std::vector<std::string> FanTextCommands(int speed);
// The box a failed fan command shows: module and number of the converted
// code, then its text.
std::string FanFailureText(uint32_t code, const std::string& text);

// The tick of the last speed step of any run since the plug-in was loaded
// (0 before the first): a new run waits for the rest of those 5 s.
uint32_t LastFanStepTick();

class CFanSpeedTest_Control : public qln::controls::CBasicTestControl {
public:
    explicit CFanSpeedTest_Control(QWidget* parent = nullptr) : CBasicTestControl(parent) {}
    bool DrawTest(QPainter* dc, int width, int height) override;

    std::vector<int> m_speeds;
    bool m_bPercentage = false;
    int m_iCurrent = -1;
    // The list's line height in the last drawing.
    int m_iListLineHeight = 0;
};

class CFanSpeedTest_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 1508;
    static constexpr int kControlId = 1005;

    explicit CFanSpeedTest_Dialog(int scannerHandle, QWidget* parent = nullptr);
    ~CFanSpeedTest_Dialog() override;

    // OnInitDialog, then the modal loop.
    int DoModal();
    void OnInitDialog();
    // A tick of a timer; other ids than kFanTimerId are ignored.
    void OnTimer(int timerId);
    // Buttons off, timer off, the fan left as it should stay; the result of
    // leaving the fan test (percentage mode) or 0.
    int Stop();
    void OnPassed();
    void OnFailed();

    int Result() const { return m_result; }
    bool TextMode() const { return m_bTextMode; }
    bool TimerRunning() const { return m_timerId != 0; }
    int Index() const { return m_index; }
    CFanSpeedTest_Control& Control() { return *m_control; }
    QPushButton* PassedButton() const { return m_passed; }
    QPushButton* FailedButton() const { return m_failed; }

protected:
    // Esc and the close box fail the test like "&Failed".
    void reject() override;

private:
    int SetSpeed(int speed);
    int SendText(const std::string& command);
    void Fail(int result);

    int m_result = 0;
    CScanner m_scanner;
    CFanSpeedTest_Control* m_control = nullptr;
    std::vector<int> m_speeds;
    int m_timerId = 0;
    uint32_t m_stepIntervalMs = kFanStepIntervalMs;
    int m_index = -1;
    bool m_bTextMode = true;
    bool m_bTestEntered = false;
    int m_handle = -1;
    bool m_ended = false;
    QTimer m_timer;
    QPushButton* m_passed = nullptr;
    QPushButton* m_failed = nullptr;
};

class CFanSpeed_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int) override { return -1; }
};

std::unique_ptr<BaseTestItem> MakeFanSpeedItem();

}  // namespace panelprobe
