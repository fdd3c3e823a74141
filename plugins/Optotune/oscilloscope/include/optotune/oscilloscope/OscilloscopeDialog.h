// COscilloscope_Dialog: the "Software Oscilloscope" of the camera
// adjustment item. Built on a scanner, it sets its controls, keys and timers
// up for the scanner's kind, selects colours and cameras, shows the
// continuous scan's line in its overview, detail and reference views, lays
// them out when resized, prints, averages and saves lines and holds the SWU
// assistance's step machine. Scanning, the correction and the scanner
// commands are the operations it is given (OscilloscopeOperations.h).
#pragma once
#include <QDialog>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cameraalignment/C3X.h"
#include "camera/LineDriftMeter.h"
#include "controls/LPFControle.h"
#include "optotune/SCA.h"
#include "optotune/SWUMeasurement.h"
#include "optotune/controls/ElapsedWidthControls.h"
#include "optotune/controls/LPFControl.h"
#include "optotune/controls/SwuControl.h"
#include "optotune/oscilloscope/OscilloscopeOperations.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"
#include "optotune/oscilloscope/SupportDialogs.h"
#include "scanner/ContScan.h"

class CFocusTest;
class CMTFPatternTest;
class CScanner;
class QAbstractButton;
class QScrollBar;
class QTimer;

namespace qln::worker {
struct CameraAdjustmentParamRecord;
}

namespace qln::optotune {

// The SWU control's view of the dialog's SWU record.
class CSwuRecordValues : public ISwuValues {
public:
    explicit CSwuRecordValues(const CSWUMeasurement& record) : m_record(record) {}
    bool HoldsData() const override { return m_record.m_bValid; }
    double OptimalScanWidth() const override { return m_record.m_dSwuTarget; }
    double GetDeviation() const override { return m_record.GetDeviation(); }
    double GetCentre() const override { return m_record.GetCentre(); }
    int Mode() const override { return m_record.m_iSwuStep; }
    double StoredDeviation() const override { return m_record.m_dSwuDeviationResult; }
    double StoredCentre() const override { return m_record.m_dCentreOffset; }

private:
    const CSWUMeasurement& m_record;
};

class COscilloscope_Dialog : public QDialog, private ISwuAssistancePort {
public:
    COscilloscope_Dialog(CScanner* scanner, IOscilloscopeOperations& operations, QWidget* parent = nullptr);
    ~COscilloscope_Dialog() override;

    // Runs the dialog: OnInitDialog, then the event loop.
    int DoModal();
    bool OnInitDialog();
    // Key presses of the dialog and its controls before they are delivered:
    // true when the key was taken.
    bool PreTranslateMessage(int key);
    void OnOK();
    // Closes the dialog with IDCANCEL (the close checks' last step).
    void CloseDialog();
    void OnCommand(int id);
    void OnTimer(int id);

    // Colour and camera selection, average count.
    void OnColour(int colour);
    void OnCameraButton(int camera);
    void OnNextCamera();
    void OnPreviousCamera();
    void OnAverageCountChanged();
    void OnAverage();

    // Views, layout and printing.
    void StoreLayout();
    void FitDialog();
    void OnDetailNormal();
    void OnDetailLightProfile(bool singleCamera);
    void OnDetailScanWidth();
    void OnDetailVerticalPositioning();
    void SetDetailCameraRanges();
    void OnLButtonDown(const QPoint& point);
    void OnRButtonDown(const QPoint& point);
    void OnMouseMove(const QPoint& point);
    void OnHScroll(QScrollBar* bar, int action);
    void OnZoomAll();
    void OnReferenceImage();
    void OnPrint();
    std::vector<std::string> PrintLines() const;

    // Saving, averaging, view updates and the SWU assistance.
    void ShowWaitDialog(const std::string& text);
    void CloseWaitDialog();
    void SaveLightProfile();
    void SelectCamera(int camera, int count);
    void RestoreDisplayMode();
    void OnMtfBlackChanged();
    void OnMtfWhiteChanged();
    void FillMtfEdits();
    void UpdateColourButtons();
    void ApplyLgoRule();
    void UpdateLine();
    void RefreshViews();
    void HandOverStitchWire();
    void LayoutDetailViews(bool lightProfileMode);
    void OnSwuAssistance();

    // The controls.
    QWidget* Control(int id) const;
    QAbstractButton* Button(int id) const;
    bool IsChecked(int id) const;
    void Check(int id, bool on);
    void Show(int id, bool on);
    void Enable(int id, bool on);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);

    // The camera adjustment settings: the host's record, or one of the
    // dialog's own with its log prefix (OscilloscopeDialogSettings.cpp).
    void SetCameraAdjustmentSettings(qln::worker::CameraAdjustmentParamRecord* settings);

    // Members in the order of the dialog.
    std::unique_ptr<qln::worker::CameraAdjustmentParamRecord> m_pOwnSettings;
    // CameraAdjust.csv while the settings ask for it; closed with the dialog.
    std::unique_ptr<CsvLogFile> m_pCameraAdjustLog;
    std::vector<int32_t> m_LineSum;
    std::vector<uint8_t> m_AveragedLine;
    std::unique_ptr<CFocusTest> m_pFocusTest;
    std::unique_ptr<CMTFPatternTest> m_pMTF;
    std::unique_ptr<CWait_Dialog> m_pWaitDialog;
    CScanner* m_pScanner;
    bool m_bAccelerators = false;
    C3X m_3X;
    CContScan m_ContScan;
    SCA m_SCA;
    controls::CLPFControle* m_pRightReference = nullptr;  // 1099
    controls::CLPFControle* m_pLeftReference = nullptr;   // 1096
    controls::CLPFControle* m_pRightDetail = nullptr;     // 1090
    controls::CLPFControle* m_pLeftDetail = nullptr;      // 1081
    controls::CLPFControle* m_pOverview = nullptr;        // 1082
    CSWU_Control* m_pSwuControl = nullptr;                // 1142
    CLPFControl* m_pLpfControl = nullptr;                 // 1159
    CWidthCenter_Control* m_pWidthCentre = nullptr;       // 1162
    QWidget* m_pLiftErrorEdit = nullptr;                  // 1183
    CSWUMeasurement m_SWU;
    CLineDriftMeter m_LineDrift;
    QlnResult m_iResultCode = 0;
    std::string m_strText;
    char m_szBuffer[260] = {};
    int m_iPendingWidth = 0;
    int m_iPendingHeight = 0;
    int m_iAverageCount = 16;
    int m_iDpiMode = 0;
    OscLayoutMetrics m_Layout;
    int m_iTargetPosition = 0;
    QTimer* m_pStartTimer = nullptr;
    QTimer* m_pMotorTimer = nullptr;

    bool m_bFocusCurve = false;
    bool m_bSaveRequested = false;
    bool m_bRestartRequested = false;
    bool m_bStitchWireMode = false;
    bool m_bSCA = false;
    bool m_bCameraKeyHandled = false;
    bool m_bCameraAnalysisOn = false;
    bool m_bPendingAdjustPattern = false;
    bool m_bPendingParkingPosition = false;
    bool m_bSwuMode = false;
    bool m_bSwuShown = false;
    bool m_bCameraAdjustMode = false;
    bool m_bSparePartProgram = false;
    bool m_bDpiChangePending = false;
    bool m_bShowStartStop = false;
    bool m_bCameraAdjustmentChecked = false;
    bool m_bAverage = false;
    bool m_bPainted = false;
    bool m_bDiffScan = false;
    bool m_bCameraAdjustView = false;
    bool m_bTimingStarted = false;
    bool m_bReferenceShown = true;
    bool m_bReferenceAvailable = false;
    bool m_bCalibrateCarriagePending = false;
    bool m_bRGB = false;
    bool m_bFactoryMode = false;
    bool m_bResetViewLengths = true;
    bool m_bViewsInitialised = false;
    bool m_bStopRequested = false;
    bool m_bLoopActive = false;
    bool m_bExitPending = false;
    bool m_bCorrectionPending = false;
    bool m_bMovePending = false;
    bool m_bAbort = false;
    bool m_bVerticalAlignmentStarted = false;
    bool m_bCameraDetailScaling = false;

    double m_dWidthResult[8];
    bool m_bWidthExceeded[8];
    double m_dCentreResult[8];
    bool m_bCentreExceeded[8];
    bool m_bThirdExceeded[8] = {};
    double m_dThirdResult[8] = {};
    int m_iFocusPixelDistance = 2;
    bool m_bOlderScanner = false;

    // Supporting state: the display-mode restore switch, the MTF display,
    // the per-camera start/stop markers, the stitch wire values handed to
    // the views, the pixel-mask display and the scan status mask of the SWU
    // assistance.
    bool m_bRestoreDisplayMode = true;
    bool m_bMtfDisplay = false;
    double m_dStartValue[8] = {};
    double m_dStopValue[8] = {};
    int m_iWireSearchLeft = -1;
    int m_iWireSearchRight = -1;
    double m_dWidthMean = 0.0;
    double m_dWireMean = 0.0;
    bool m_bPixelMaskDisplay = false;
    int m_iScanStatusMask = 0xFD00;
    double m_dCentring[2] = {14.8, 14.8};
    bool m_bLpfActive = false;
    bool m_bWidthCentreActive = false;
    bool m_bSwuControlActive = false;
    // The extent of the overview and detail rows the detail layout shares
    // (set by the first layout and by FitDialog).
    int m_iRowsTop = -1;
    int m_iRowsBottom = -1;

    // Scanner facts read once by OnInitDialog.
    OscScannerKind m_Kind;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override { OnOK(); }
    void reject() override;

private:
    // ISwuAssistancePort.
    void ShowWait(const std::string& text) override { ShowWaitDialog(text); }
    void CloseWait() override { CloseWaitDialog(); }
    void Sleep(int ms) override;
    int Send137(int qualifier) override;
    int PaperReady(int seconds) override;
    void ReportError(int code, const std::string& caption) override;
    void EnableSwuButtons(bool on) override;
    void ResetRecord() override { m_SWU.Reset(); }
    bool LoopActive() override { return m_bLoopActive; }
    void StopLoopAndCallBack() override { m_bStopRequested = true; }
    void SetStatusMask(int mask) override { m_iScanStatusMask = mask; }
    void SetUpScanAndRun() override;
    void SetTargetPosition(int position) override { m_iTargetPosition = position; }
    void MoveAndWait() override;

    void BuildControls();
    void ConnectControls();
    const uint8_t* CurrentLine() const;
    void ApplyCurrentDetailMode();
    int CameraCount() const;

    IOscilloscopeOperations& m_Operations;
    std::map<int, QWidget*> m_controls;
    std::unique_ptr<CSwuRecordValues> m_pSwuValues;
    bool m_bInitialised = false;
    bool m_bInHandler = false;
};

}  // namespace qln::optotune
