// "Camera Adjustment Tool": a modal dialog that scans continuously on the
// host's scanner at 600 dpi, runs the three-camera K-plate analysis on every
// block and shows the live result in the camera adjustment control beside the
// gain and offset editor. Two buttons run camera A's motor for ten seconds
// either way, a third steps the OAP and camera-motor measurement. The loop
// lives in the start timer's handler and pumps the thread's events once a
// turn, so every button, click and resize is handled between two turns.
#pragma once
#include <QDialog>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

#include "optotune/controls/ButtonControls.h"
#include "optotune/controls/KestroControl.h"
#include "plugins/BaseTestItem.h"

class QPushButton;

namespace kestro {

inline constexpr char kItemName[] = "Camera Adjustment Tool";
inline constexpr int kItemNameString = 5000;
inline constexpr char kTemplateCaption[] = "My Kestro";
inline constexpr char kSetUpText[] = "Cont Scan SetUpScan()";

// The controls of dialog 5001.
enum KestroControlId : int {
    IDC_KESTRO_OK = 1,
    IDC_KESTRO_CANCEL = 2,
    IDC_KESTRO_CONTROL = 5000,
    IDC_MOTOR_FORWARD = 5001,
    IDC_MOTOR_BACKWARD = 5002,
    IDC_MOTOR_CONT_RUN = 5003,
    IDC_GAIN_OFFSET_CONTROL = 5004,
};

// The camera motor commands (SEND data type 248) and their run time.
inline constexpr int kMotorDataType = 248;
inline constexpr int kMotorForwardQualifier = 1;
inline constexpr int kMotorBackwardQualifier = 2;
inline constexpr int kMotorStopQualifier = 3;
inline constexpr uint32_t kMotorRunMs = 10000;

// The caller text the calculation list is enabled with.
std::string InitScanCallerText();

// The wait of the two motor runs; it blocks the dialog's thread on purpose
// (no block is read and nothing is redrawn meanwhile). The platform's sleep
// unless a test sets its own; an empty function puts the sleep back.
using Pacing = std::function<void(uint32_t ms)>;
void SetPacingForTesting(Pacing pacing);
void Pace(uint32_t ms);

class CKestro_Dialog;
// Called once the dialog is built, before it is shown, and after every turn
// of the scan loop (tests act as the technician there); empty: none.
using DialogHook = std::function<void(CKestro_Dialog&)>;
void SetDialogHooksForTesting(DialogHook beforeShow, DialogHook afterTurn);

class CKestro_Dialog : public QDialog {
public:
    static constexpr int kTemplateId = 5001;
    static constexpr int kDialogUnitsWidth = 652;
    static constexpr int kDialogUnitsHeight = 450;
    static constexpr int kStartTimer = 1;
    static constexpr int kStartDelayMs = 100;
    static constexpr int kScanDpi = 600;
    static constexpr int kScanWindowMode = 3;

    explicit CKestro_Dialog(QWidget* parent = nullptr);
    ~CKestro_Dialog() override;

    // exec(); IDCANCEL (Rejected) when the loop ended it.
    int DoModal();
    // Runs once, when the dialog is first shown.
    bool OnInitDialog();
    // The start timer: the scan set-up, the loop and the end.
    void OnTimer(intptr_t timerId);
    // OK, Cancel, Esc and the close box: only the stop request.
    void OnCancel();
    void OnSize(int type, int cx, int cy);
    void OnMotorForward();   // 5001
    void OnMotorBackward();  // 5002
    void OnMotorContRun();   // 5003

    // Dialog units of the dialog's font in pixels (a horizontal unit is a
    // quarter of the average character width, a vertical one an eighth of
    // the character height).
    int DluX(int units) const;
    int DluY(int units) const;
    // The widget of a control id (its object name), or null.
    QWidget* Control(int id) const;

    qln::optotune::CKestroControl m_KestroControl;
    qln::optotune::CGainOffsetControl m_GainOffsetControl;
    intptr_t m_nStartTimer = 0;
    bool m_bStopRequested = false;
    bool m_bScanning = false;
    // Turns of the scan loop so far.
    int m_iTurns = 0;
    // The set-up's result (0 until it ran, or when the window was set).
    int m_iSetUpResult = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;
    void accept() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    qln::optotune::KestroScanState* State() const { return m_KestroControl.m_pState; }
    CContScan* Scan() const;
    void InitScan();
    void RunMotor(int qualifier, uint8_t speed);
    void MotorCommand(int id);
    void Place(QWidget* w, int x, int y, int cx, int cy);

    QTimer m_timer;
    bool m_bInitDone = false;
    // A motor command is running (its wait blocks the thread); a press of a
    // motor button meanwhile is kept once and taken after it.
    bool m_bMotorBusy = false;
    int m_iPendingMotor = 0;
};

class CKestro_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
};

// The plug-in's item list: the one item.
std::unique_ptr<CTestItemList> MakeKestroItems();

}  // namespace kestro
