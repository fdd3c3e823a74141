// The 593 stitching (template 205, "Performing Camera Alignment and
// stitching"): it scans the stitch sheet with the auto-stitch engine, shows
// every stitch area in the picture control, shows and edits the seven stitch
// values and the alignment values on the 593 keypad and offers automatic
// alignment and stitching: by the camera motors on family group 2 (shown in
// the motor run view), by the stitch adjust job on a worker elsewhere. On
// exit the technician decides whether the results go into the flash.
//
// The adjustments, the job and the sheet scan run on std::threads, one at a
// time; the dialog polls their running flag every 200 ms (stitch::Pace) and
// pumps its event loop. The keypad's callback reaches the dialog through the
// dialog's own pointer held by the callback: one 593 dialog is open at a time.
#pragma once
#include <QDialog>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <string>

class CAutoStitch;
class CScanner;
class QCheckBox;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace stitch {

class C593_Stitch_Keyboard_Control;
class CCameraMotorRun_Control;
class CSMStitchControle;
class CStitchAdjustJob;
class CWait_Dialog_Stitch;
class CWait_For_Paper_Dialog;

// A camera motor's run time for the summed vertical alignment: 4000 ms a unit.
int CameraMotorRunTimeMs(double sum);
// The stitch-value log line: "(A) " and the alignment of every area, then,
// with a first diagonal value within +-100, ": (S) " and every diagonal value.
std::string StitchValuesLogLine(const double* alignment, const double* diagonal, int areas);
// The alignment set from buffer 34's camera positions: a[0] = b0,
// a[i] = b(i) - b(i - 1) for i = 1..6; a[7] is left as it is.
void AlignmentFromBuffer34(const uint8_t positions[8], std::array<int, 8>& alignment);

class C593_Stitch_Dialog : public QDialog {
public:
    static constexpr int kTemplate = 205;
    static constexpr int kStartupTimer = 1;
    static constexpr int kStartupMs = 100;
    static constexpr const char* kCaption = "Performing Camera Alignment and stitching";
    static constexpr const char* kExitQuestion = "Save results in scanner ?";
    static constexpr const char* kExitCaption = "Vert.Align and stitching";

    explicit C593_Stitch_Dialog(QWidget* parent = nullptr);
    ~C593_Stitch_Dialog() override;

    // Before the dialog runs (not owned): the engine's wrapper, the engine
    // and the job.
    void SetScanner(CScanner* scanner) { m_scanner = scanner; }
    void SetAutoStitch(CAutoStitch* engine);
    void SetJob(CStitchAdjustJob* job) { m_job = job; }

    // The start (OnInitDialog): once, when the dialog is first shown.
    void InitDialog();
    void OnTimer(int timer);
    // The keypad's texts ("SBID %d").
    void OnKeyboard(const std::string& text);
    void OnCommand(int id);

    // The operations.
    void AdjustAtStart();
    void ReadValues();
    void WriteValues();
    void ScanAndShow();
    bool ScanSheet();
    void LogStitchValues();
    void Refresh();
    void AutoAlignment();
    void AutoStitching();
    void SaveAll();
    void PrintArea();
    void SelectDpiMode(int mode);
    void EnableControls(bool on);

    // What the dialog holds (tests read it).
    C593_Stitch_Keyboard_Control& Keyboard() { return *m_keyboard; }
    CSMStitchControle& Picture() { return *m_picture; }
    CCameraMotorRun_Control& MotorView() { return *m_motorView; }
    QTimer& StartupTimer() { return m_timer; }
    bool StartupDone() const { return m_startupDone; }
    bool Refused() const { return m_refused; }
    bool WorkerRunning() const;
    bool ControlsEnabled() const { return m_controlsEnabled; }
    int ScanCount() const { return m_scans; }
    bool Busy() const { return m_busy; }
    // The dialog the keypad's callback reaches, or none.
    static C593_Stitch_Dialog* Current();

    // Seams of the tests: the paper wait dialog's run instead of its modal
    // loop, and a look at each step of the camera motors' run.
    std::function<int(CWait_For_Paper_Dialog&)> runPaperDialog;
    std::function<void(int elapsedMs)> onMotorStep;

    void reject() override;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    int CameraCount() const;
    // Runs `job` on a worker over the job's thread parameter; with the wait
    // dialog when `withWaitDialog`, else plain 200 ms polls.
    int RunWorker(const std::function<int()>& job, bool withWaitDialog);
    void ShowWaitDialog();
    void CloseWaitDialog();
    void WaitWithWaitDialog();
    void Message(const std::string& text);
    void AlignWithMotors();
    void StitchFromLines();
    void RunJob(bool stitching);
    void StopAllMotors();
    void StartAction();
    void ShowValues();

    CScanner* m_scanner = nullptr;
    CAutoStitch* m_engine = nullptr;
    CStitchAdjustJob* m_job = nullptr;
    C593_Stitch_Keyboard_Control* m_keyboard = nullptr;
    CSMStitchControle* m_picture = nullptr;
    CCameraMotorRun_Control* m_motorView = nullptr;
    QScrollBar* m_horizontal = nullptr;
    QScrollBar* m_vertical = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_align = nullptr;
    QPushButton* m_stitch = nullptr;
    QPushButton* m_saveAll = nullptr;
    QPushButton* m_print = nullptr;
    QCheckBox* m_lock = nullptr;
    std::array<QRadioButton*, 3> m_modes{};
    QTimer m_timer;
    std::unique_ptr<CWait_Dialog_Stitch> m_wait;
    bool m_customWaitText = false;
    std::string m_waitText;
    bool m_initialised = false;
    bool m_startupDone = false;
    bool m_controlsEnabled = true;
    bool m_busy = false;
    bool m_workerRunning = false;
    bool m_closing = false;
    bool m_refused = false;  // a scanner of more cameras than the stitching handles
    int m_scans = 0;
    // Camera motors started and not yet stopped (bit per camera).
    unsigned m_runningMotors = 0;
};

}  // namespace stitch
