// COld_Oscilloscope_Dialog: the "Software Oscilloscope" of scanners of the
// older camera generation (neither A2 nor with page 193 byte 124 bit 0).
// Built on template 581, it sets its controls up for the scanner's kind,
// selects colours, cameras and detail-view modes, shows the continuous
// scan's line in its five views, lays them out (with the K-plate view of
// family group 2), follows its check boxes and edits, prints, saves and
// loads profiles and closes. The correction, the scan loop, the camera motor
// and the camera alignment tool are the operations it is given
// (OldOscilloscopeOperations.h).
#pragma once
#include <QDialog>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/LineDriftMeter.h"
#include "cameraalignment/C3X.h"
#include "controls/LPFControle.h"
#include "errors/QlnResult.h"
#include "optotune/SCA.h"
#include "optotune/SWUMeasurement.h"
#include "optotune/controls/ElapsedWidthControls.h"
#include "optotune/controls/LPFControl.h"
#include "optotune/controls/SwuControl.h"
#include "optotune/oscilloscope/OldOscilloscopeOperations.h"
#include "optotune/oscilloscope/OldOscilloscopeRules.h"
#include "optotune/oscilloscope/SupportDialogs.h"
#include "scanner/ContScan.h"

class CCameraAdjustmentData;
class CFocusTest;
class CMTFPatternTest;
class CScanner;
class QAbstractButton;
class QScrollBar;
class QTimer;

namespace qln::optotune {

class COld_Oscilloscope_Dialog : public QDialog {
public:
    explicit COld_Oscilloscope_Dialog(IOldOscilloscopeOperations& operations);
    ~COld_Oscilloscope_Dialog() override;

    // The creator's set-up: the scanner for the dialog and its continuous
    // scan, the family code for the K-plate analysis; always true.
    bool AttachScanner(CScanner* scanner);
    // Runs the dialog: OnInitDialog, then the event loop.
    int DoModal();
    bool OnInitDialog();
    // A key before it is delivered (the accelerators F1-F4); true when taken.
    bool PreTranslateMessage(int key);
    // "E&xit", Escape and the close box.
    void OnCancel();
    void OnCommand(int id);
    void OnTimer(int id);

    // Layout.
    void StoreLayout();
    void FitDialog();
    void ArrangeKPlateViews(bool on);
    void OnReferenceImage();

    // Scan set-up, waiting and the views.
    bool SetUpScan();
    void ShowWaitWindow(const std::string& text);
    void CloseWaitWindow();
    void PumpMessages();
    const uint8_t* SelectedLine() const;
    void DrawProfiles();
    void UpdateDetailViews();
    void SetQuickCorrectOverlays();
    void ResetDetailSegments();
    void ResetColourState();
    void ChangeScanMode();
    void SetColourButtons();
    void OnColour(int colour);
    void SelectCamera(int camera);
    void ShowCameraButtons(int camera, int count);
    void OnDetailNormal();
    void OnDetailLightProfile();
    void OnDetailScanWidth();
    void OnDetailVerticalPositioning();
    void OnCheckBox(int id);
    void OnAverageCount();
    void OnMtfLevel(int id);
    void OnDpiMode(int id);
    // The K-plate view's caption and width/centre control.
    void ShowCentreOffsets(const double means[5]);
    // redraw false: the values are stored, the control is drawn later.
    void ShowWidthCentre(const WidthCentreValues& values, bool redraw = true);
    // "Show St/St": the marker buffer from the scanner's stored start/stop
    // values, the markers on and shown in the overview.
    void ShowStartStopMarks();
    // The stitch-area analysis' marks: per colour (marker 1 red, 2 green,
    // 3 blue) the four dark-area columns and the rounded means of the left
    // and right wire averages of the stitch-wire record; columns of 0 and
    // below are left out. The markers are switched on and shown.
    void MarkStitchAreas();

    // Actions.
    void CreateFocusTest();
    void CreateMtfTest();
    void ShowMtfLimits();
    void SaveOscilloscopeFile();
    std::vector<std::string> PrintLines() const;
    void OnPrint();
    void OnLoad();

    // Mouse and scroll bars.
    void OnLButtonDown(const QPoint& point);
    void OnRButtonDown(const QPoint& point);
    void OnMouseMove(const QPoint& point);
    void OnHScroll(QScrollBar* bar, int action);

    // The controls.
    QWidget* Control(int id) const;
    QAbstractButton* Button(int id) const;
    bool IsChecked(int id) const;
    void Check(int id, bool on);
    void Show(int id, bool on);
    void Enable(int id, bool on);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);
    int CameraCount() const { return m_Kind.cameraCount; }

    // Members in the order of the dialog.
    bool m_bClosing = false;
    bool m_bFocusCurve = false;
    QlnResult* m_piResult = nullptr;
    controls::CLPFControle* m_pRightReference = nullptr;  // 1099
    controls::CLPFControle* m_pLeftReference = nullptr;   // 1096
    controls::CLPFControle* m_pRightDetail = nullptr;     // 1090
    controls::CLPFControle* m_pLeftDetail = nullptr;      // 1081
    controls::CLPFControle* m_pOverview = nullptr;        // 1082
    CSWU_Control* m_pSwuControl = nullptr;                // 1142
    CLPFControl* m_pLpfControl = nullptr;                 // 1159
    CWidthCenter_Control* m_pWidthCentre = nullptr;       // 1162
    CSWUMeasurement m_SWU;
    bool m_bSaveRequested = false;
    bool m_bRestartRequested = false;
    CLineDriftMeter m_LineDrift;
    bool m_bDiffScan = false;
    bool m_bKPlateMode = false;
    bool m_bPainted = false;
    bool m_bFirstPicture = true;
    bool m_bViewsInitialised = false;
    bool m_bStopRequested = false;
    bool m_bLoopRunning = false;
    bool m_bExitPending = false;
    bool m_bCorrectionPending = false;
    bool m_bRGB = false;
    bool m_bFactoryMode = false;
    bool m_bDeveloperMode = false;
    OldLayoutMetrics m_Layout;
    bool m_bReferenceShown = true;
    bool m_bReferenceAllowed = false;
    std::unique_ptr<CWait_Dialog> m_pWaitDialog;
    std::unique_ptr<CFocusTest> m_pFocusTest;
    std::unique_ptr<CMTFPatternTest> m_pMTF;
    std::unique_ptr<CCameraAdjustmentData> m_pAdjustmentData;
    bool m_bMarkersCopy = false;
    SCA m_SCA;
    StitchAreaFlags m_Stitch;
    CContScan m_ContScan;
    CScanner* m_pScanner = nullptr;
    QTimer* m_pTimer1 = nullptr;
    QTimer* m_pTimer2 = nullptr;
    char m_szBuffer[264] = {};
    std::string m_strWork;
    std::string m_strOk;
    std::string m_strFailed;
    bool m_bAverage = false;
    int m_iAverageCount = 16;
    int m_iAveraged = 0;
    std::vector<uint8_t> m_AveragedLine;
    std::vector<int32_t> m_LineSum;
    bool m_bAccelerators = false;
    bool m_bFamilyGroup2 = false;
    bool m_bKPlateViewShown = false;
    C3X m_3X;
    bool m_bResizeRequested = false;
    int m_iNewWidth = 0;
    int m_iNewHeight = 0;
    int m_iSelectedDpi = 0;
    bool m_bResolutionChange = false;
    bool m_bShowStartStop = false;

    // Supporting state: the switches of the check boxes (Quick Correct, MTF,
    // sRGB, markers, LGO, RGB ...), the shown flags of the light profile and
    // width/centre controls, the K-plate line marks and the scanner facts
    // read once by OnInitDialog.
    OldScopeFlags m_Flags;
    bool m_bLpfShown = false;
    bool m_bWidthCentreShown = false;
    OscScannerKind m_Kind;
    bool m_bInitialised = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void accept() override {}
    void reject() override { OnCancel(); }

private:
    void BuildControls();
    void ConnectControls();
    void ApplyCheckedDetailMode();
    void ReportError(int code, const char* caller);

    IOldOscilloscopeOperations& m_Operations;
    std::map<int, QWidget*> m_controls;
};

}  // namespace qln::optotune
