// The camera alignment tool (dialog 203): a modal dialog that an oscilloscope
// dialog opens on its continuous scan and its K-plate analysis object to run
// one alignment or measurement task live, in one of twelve modes. After the
// first tick of its start timer it stays in a loop of scan passes and
// empties the event queue once per pass, so its buttons, resizing and Exit
// run between passes. It shows the results in the owner-drawn controls,
// drives the camera motors, feeds the run record's per-camera averages
// (KestroScan_UpdateResults), keeps the history of modes 1 and 9, writes
// VerticalCameraAlignment.csv and writes the optical alignment pattern.
#pragma once
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "optotune/CameraToolRunRecord.h"
#include "optotune/controls/ButtonControls.h"
#include "optotune/controls/ElapsedWidthControls.h"
#include "optotune/controls/KestroControl.h"

class CCisMoveLog;
class CScanner;
class QCheckBox;
class QPushButton;

namespace qln::worker {
struct CameraAdjustmentParamRecord;
}

namespace qln::optotune {

// The per-pass result update of the tool (the run record's updateResults):
// camera count, the vertical alignment log, the seven averages, mode 3's
// K-plate values, the history of modes 1 and 9 and mode 9's motor sweep.
void KestroScan_UpdateResults(CameraToolRunRecord& record);

// The control ids of dialog 203.
enum KestroId : int {
    IDC_KESTRO_OK = 1,
    IDC_KESTRO_EXIT = 2,
    IDC_MOTOR_FORWARD = 1106,
    IDC_MOTOR_BACKWARD = 1107,
    IDC_MOTOR_CONT_RUN = 1108,
    IDC_MOTOR_STOP = 1109,
    IDC_WRITE_OAP_FILE = 1110,
    IDC_KESTRO_CONTROL = 1161,
    IDC_GAIN_OFFSET_CONTROL = 1163,
    IDC_RECCORD_CONTROL = 1164,
    IDC_CENTER_X_CONTROL = 1166,
    IDC_CAMERA_SIDE_CONTROL = 1167,
    IDC_VERTICAL_ALIGNMENT_CONTROL = 1169,
    IDC_LIGHT_LEVEL_CONTROL = 1170,
    IDC_ELAPSED_CONTROL = 1173,
    IDC_RESULT_CONTROL = 1180,
    IDC_DO_CAMERA_TESTING = 1181,
    IDC_SHOW_OAP_POSITION = 1182,
};

class CKestro_Dialog : public QDialog {
public:
    static constexpr int kDialogUnitsWidth = 652;
    static constexpr int kDialogUnitsHeight = 450;
    static constexpr int kStartTimer = 1;
    static constexpr int kStartDelayMs = 100;

    explicit CKestro_Dialog(QWidget* parent = nullptr);
    ~CKestro_Dialog() override;

    // Runs once, when the dialog is first shown (exec), or when called.
    bool OnInitDialog();
    // Timer 1: the loops; the dialog ends from here.
    void OnTimer(int timerId);
    void OnSize(int type, int cx, int cy);
    // Exit, the hidden OK, Esc and the close box: the questions of an
    // unfinished vertical alignment, then the stop flag.
    void OnCancel();
    void OnMotorForward();    // 1106
    void OnMotorBackward();   // 1107
    void OnMotorContRun();    // 1108
    void OnMotorStop();       // 1109
    void OnWriteOapFile();    // 1110
    void OnShowOapPosition(); // 1182

    // Dialog units of this dialog's font in pixels (Windows' rule: a
    // horizontal unit is a quarter of the average character width, a
    // vertical one an eighth of the character height).
    int DluX(int units) const;
    int DluY(int units) const;
    // The widget of a control id (object name = the id), or null.
    QWidget* Control(int id) const;
    // The shown flag of an owner-drawn control (cleared by OnInitDialog for
    // the controls the mode does not use).
    bool IsShown(int id) const;

    // The process-wide loop counters: the redraw counter (0) and the
    // automatic-start countdown (10 when the plug-in is loaded, never reset
    // by a dialog); the reset is for tests.
    static int& RedrawCounter();
    static int& AutoStartCountdown();
    static void ResetProcessCounters();

    // Set by the opener before exec.
    CameraToolRunRecord* m_pRunRecord = nullptr;
    CKestroControl m_KestroControl;
    CGainOffsetControl m_GainOffsetControl;
    CCenterXCentererControl m_CenterXControl;
    CCameraSideControl m_CameraSideControl;
    CReccordControl m_ReccordControl;
    CVerticalAlignmentControl m_VerticalAlignmentControl;
    CLightLevelControl m_LightLevelControl;
    CElapsed_Control m_ElapsedControl;
    CResultControl m_ResultControl;
    // Mode 8: the CIS-move record, handed to the tool control (which owns
    // it from then on) by OnInitDialog.
    std::unique_ptr<CCisMoveLog> m_pCisMove;
    bool m_bCameraTestingRequested = false;
    bool m_bCloseWhenAligned = false;

    int m_iStartTimer = 0;
    bool m_bStop = false;
    bool m_bStarted = false;
    // The application quit while the loop ran.
    bool m_bQuit = false;
    // Scan passes of this dialog's loops.
    int m_iPasses = 0;
    // Called after every pass of the loops (the opener's status line, tests).
    std::function<void(CKestro_Dialog&)> m_onPass;

    QPushButton* m_pOk = nullptr;
    QPushButton* m_pExit = nullptr;
    QPushButton* m_pMotorForward = nullptr;
    QPushButton* m_pMotorBackward = nullptr;
    QPushButton* m_pMotorContRun = nullptr;
    QPushButton* m_pMotorStop = nullptr;
    QPushButton* m_pWriteOap = nullptr;
    QCheckBox* m_pDoCameraTesting = nullptr;
    QCheckBox* m_pShowOapPosition = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;
    void accept() override;
    // Enter runs the hidden OK (command 1), Esc the cancel: both OnCancel.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Owned {
        int id;
        controls::CBasicTestControl* control;
        bool shown;
    };
    Owned* Find(int id);
    void SetShown(int id, bool shown);
    void Place(QWidget* w, int x, int y, int cx, int cy);
    void CompactLayout();
    CScanner* Scanner() const;
    C3X* Analysis() const;
    qln::worker::CameraAdjustmentParamRecord* Settings() const;
    int CameraCount() const;
    int MotorCamera() const;
    bool AlignmentFinished() const;
    bool Stopped() const { return m_bStop || m_bQuit; }
    void Pump();
    void CommonPass();
    void SynchroniseCamera();
    void RedrawShown(controls::CBasicTestControl& control);
    void EndDialog();

    std::vector<Owned> m_owned;
    QTimer m_timer;
    bool m_bInitDone = false;
};

}  // namespace qln::optotune
