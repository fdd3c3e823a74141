// CA2_Oscilloscope_Dialog: the "Software Oscilloscope" of the A2 scanners.
// Built from template 206, it takes the nominal SWU value and its limits
// from the host's settings record or the suite ini, sets its controls up for
// the scanner's kind, lays its views out when resized, shows the reference
// views on request, reads the pixel out under the mouse, prints, and at Exit
// writes the scan windows the start/stop search found into the scanner. The
// scan loop and the scanner commands are the operations it is given.
#pragma once
#include <QDialog>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cameraalignment/C3X.h"
#include "controls/LPFControle.h"
#include "optotune/SCA.h"
#include "optotune/SWUMeasurement.h"
#include "optotune/controls/GhostKeysControl.h"
#include "optotune/controls/SwuControl.h"
#include "optotune/oscilloscope/A2OscilloscopeRules.h"
#include "optotune/oscilloscope/OscilloscopeDialog.h"
#include "optotune/oscilloscope/SupportDialogs.h"
#include "scanner/ContScan.h"

class CFocusTest;
class CMTFPatternTest;
class CScanner;
class CSidetrimCCD;
class QAbstractButton;
class QScrollBar;
class QTimer;

namespace qln::worker {
struct A2LightPathParamRecord;
}

namespace qln::optotune {

class CA2_Oscilloscope_Dialog;

// The SWU display's level: the pictures the K-plate analysis took minus
// those without both K-plate positions (0 before the analysis exists).
class CKPlateLevelSource : public ILevelSource {
public:
    explicit CKPlateLevelSource(const std::unique_ptr<CSidetrimCCD>& analysis) : m_analysis(analysis) {}
    int32_t FirstCount() const override;
    int32_t SecondCount() const override;

private:
    const std::unique_ptr<CSidetrimCCD>& m_analysis;
};

// The scan loop, the correction and the scanner commands of the A2 dialog.
class IA2OscilloscopeOperations {
public:
    virtual ~IA2OscilloscopeOperations() = default;
    // Timer 1, "&Uncorrected", "C&orrected": applies the correction and
    // enters the scan loop.
    virtual void OnExecuteCorrectionButton(CA2_Oscilloscope_Dialog& dialog) = 0;
    // The handlers of the colours, cameras, DPI modes, detail views, camera
    // motor, A2 positions, SWU, "Test", quick correction, MTF, focus curve,
    // average, sRGB, SCA, RGB, G/O and the light switches.
    virtual void OnCommand(CA2_Oscilloscope_Dialog& dialog, int id) = 0;
    // Timer 2 found a motor button (1106 or 1107) held down.
    virtual void MotorStep(CA2_Oscilloscope_Dialog& dialog, int id) = 0;
};

class CA2_Oscilloscope_Dialog : public QDialog {
public:
    CA2_Oscilloscope_Dialog(IA2OscilloscopeOperations& operations, QWidget* parent = nullptr);
    ~CA2_Oscilloscope_Dialog() override;

    // Hand-over from the item: the result variable, the host's two records
    // and the scanner (to the dialog and to the continuous scan).
    void SetResultPointer(int32_t* result) { m_piResult = result; }
    void SetHostRecords(const qln::worker::A2LightPathParamRecord* settings, void* results);
    void SetScanner(CScanner* scanner);

    int DoModal();
    // Template 206 under the parent (the controls exist from construction).
    bool Create(QWidget* parent);
    bool OnInitDialog();
    void LoadSettings();
    // Keys before they are delivered: F1-F4 select the colours; true when
    // taken.
    bool PreTranslateMessage(int key);
    void OnCommand(int id);
    void OnTimer(int id);
    void OnCancel();

    // Layout, views and printing.
    void StoreLayout();
    void FitDialog();
    void OnReferenceImage();
    void OnMouseMove(const QPoint& point);
    void OnLButtonDown(const QPoint& point);
    void OnRButtonDown(const QPoint& point);
    void OnHScroll(QScrollBar* bar, int action);
    void OnPrint();
    std::vector<std::string> PrintLines() const;
    void ShowWaitDialog(const std::string& text);
    void CloseWaitDialog();
    // The views get the line of the colour, the camera borders and the
    // sheet position read-out.
    void RedrawProfiles();
    // The search of the scan start and stop marks in the continuous scan's
    // line: the normalised lines go into the picture (the scan's own line
    // buffers stay as read), the marks found are marked, and the window
    // found is kept for every DPI mode until Exit writes it.
    void FindStartStop();
    // After the SWU assistance's measurement of a picture: step 2 moves on
    // to 5 when the SWU samples are complete and fails when the K-plate
    // misses exceed half the K-plate 1 target, step 4 moves on to 5, step 6
    // to 8 when the K-plate 2 samples are complete (the K-plate difference
    // computed, the pixel mask off). Moving on stops the loop.
    void ApplySwuLoopDecision();
    // The K-plates were not found: the assistance ends (step 0, "&Normal",
    // pixel mask off, the positions enabled), "Can't find K-plates" is shown
    // and the scan restarts.
    void OnKPlatesMissing();

    // The controls.
    QWidget* Control(int id) const;
    QAbstractButton* Button(int id) const;
    bool IsChecked(int id) const;
    void Check(int id, bool on);
    void Show(int id, bool on);
    void Enable(int id, bool on);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);
    const std::map<int, QWidget*>& Controls() const { return m_controls; }
    // Closes without the close steps of OnCancel (a read error the scan
    // cannot go on after); outer loops leave at their next check.
    void CloseAtOnce();

    // Members in the order of the dialog.
    bool m_bAbort = false;
    bool m_bFocusCurve = false;
    int32_t* m_piResult = nullptr;
    controls::CLPFControle* m_pRightReference = nullptr;  // 1099
    controls::CLPFControle* m_pLeftReference = nullptr;   // 1096
    controls::CLPFControle* m_pRightDetail = nullptr;     // 1090
    controls::CLPFControle* m_pLeftDetail = nullptr;      // 1081
    controls::CLPFControle* m_pOverview = nullptr;        // 1082
    CGhostKeysControl* m_pPaperKeys = nullptr;            // 1157
    CSWU_Control* m_pSwuControl = nullptr;                // 1142
    CSWUMeasurement m_SWU;
    std::unique_ptr<CSidetrimCCD> m_pKPlates;
    const qln::worker::A2LightPathParamRecord* m_ptrSettings = nullptr;
    void* m_ptrResults = nullptr;
    int m_iFocus33Stage = 0;
    bool m_bPendingFocus33 = false;
    int m_iTargetPosition = 0;
    bool m_bSaveRequested = false;
    int m_iNewDpiMode = 0;
    bool m_bPainted = false;
    bool m_bFirstPicture = true;
    bool m_bViewsInitialised = false;
    bool m_bStopRequested = false;
    bool m_bLoopActive = false;
    bool m_bRestartRequested = false;       // colour changes, "sRGB"
    bool m_bLightRestartRequested = false;  // light switches, K-plate search failed
    bool m_bViewModeRefresh = false;
    bool m_bExitPending = false;
    bool m_bCorrectionPending = false;
    bool m_bMovePending = false;
    bool m_bDpiChangePending = false;
    bool m_bStartPositionPending = false;
    bool m_bAdjustPatternPending = false;
    bool m_bRGB = false;
    bool m_bFindStartStop = false;
    A2StartStopStore m_StartStop;
    bool m_bFactoryMode = false;
    A2LayoutMetrics m_Layout;
    bool m_bReferenceShown = true;
    bool m_bReferenceAvailable = false;
    std::unique_ptr<CWait_Dialog> m_pWaitDialog;
    std::unique_ptr<CFocusTest> m_pFocusTest;
    std::unique_ptr<CMTFPatternTest> m_ptrRGB_MTF;
    bool m_bMarkers = false;
    SCA m_SCA;
    bool m_bOapMode = false;
    bool m_bSCA = false;
    CContScan m_ContScan{nullptr};
    CScanner* m_pScanner = nullptr;
    QTimer* m_pStartTimer = nullptr;
    QTimer* m_pMotorTimer = nullptr;
    char m_szText[264] = {};
    std::string m_strText;
    std::string m_strOk;
    std::string m_strFailed;
    bool m_bAverage = false;
    int m_iAverageCount = 16;
    std::vector<uint8_t> m_AveragedLine;
    std::vector<int32_t> m_LineSum;
    int m_iAveraged = 0;
    bool m_bAccelerators = false;
    bool m_bLiveGainOffset = false;
    std::unique_ptr<C3X> m_p3X;

    // The nominal SWU value and the limits the record works with.
    A2SwuSettings m_SwuSettings;
    // Scanner facts read once by OnInitDialog.
    A2ScannerKind m_Kind;
    A2MouseReadout m_MouseReadout;
    bool m_bSwuDisplayActive = false;
    int m_iKPlateMisses = 0;
    bool m_bPaperKeysActive = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { OnCancel(); }

private:
    void BuildControls();
    void ConnectControls();
    void ReadKind();
    void ReleasePaperKeys();
    void FillMtfEdits();
    const uint8_t* ColourLine() const;

    IA2OscilloscopeOperations& m_Operations;
    std::map<int, QWidget*> m_controls;
    std::unique_ptr<CSwuRecordValues> m_pSwuValues;
    std::unique_ptr<CKPlateLevelSource> m_pLevelSource;
    bool m_bInitialised = false;
};

}  // namespace qln::optotune
