// C593_Oscilloscope_Dialog: the "Software Oscilloscope" of the camera
// adjustment item's direct run. On template 5582 it shows the continuous
// scan's line in one light-profile view, with colour and resolution choice,
// the correction switch, quick correction, the MTF read-out with its black
// and white levels typed on the on-screen keyboard, line averaging, the line
// drift view, camera start/stop markers, the focus results per camera and
// the scanner's paper keys; it prints the view with a header. Scanning is
// the operations it is given (Oscilloscope593Operations.h); handlers that
// need the scanner idle set the stop request and a pending-action flag.
#pragma once
#include <QDialog>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "camera/LineDriftMeter.h"
#include "controls/LPFControle.h"
#include "optotune/controls/FocusResultsControl.h"
#include "optotune/controls/GhostKeysControl.h"
#include "optotune/controls/KeyboardControl.h"
#include "optotune/oscilloscope/DialogControls.h"
#include "optotune/oscilloscope/Oscilloscope593Operations.h"
#include "optotune/oscilloscope/Oscilloscope593Rules.h"
#include "optotune/oscilloscope/SupportDialogs.h"
#include "scanner/ContScan.h"
#include "statistics/Statistics.h"

class CFocusTest;
class CMTFPatternTest;
class CScanner;
class QAbstractButton;
class QScrollBar;
class QTimer;

namespace qln::optotune {

// Template 5582 "Software Oscilloscope" (353 x 179 dialog units).
const DialogTemplate& Oscilloscope593Template();

class C593_Oscilloscope_Dialog : public QDialog {
public:
    // The colours of the continuous scan.
    static constexpr int kRed = 0;
    static constexpr int kGreen = 1;
    static constexpr int kBlue = 2;
    static constexpr int kGray = 4;

    explicit C593_Oscilloscope_Dialog(IOscilloscope593Operations& operations, QWidget* parent = nullptr);
    ~C593_Oscilloscope_Dialog() override;

    bool SetScanner(CScanner* scanner);
    // OnInitDialog, then the event loop.
    int DoModal();
    bool OnInitDialog();
    // F1-F4: the handlers of Red, Green, Blue and Gray. True when the key
    // was taken.
    bool PreTranslateMessage(int key);
    void OnCommand(int id);
    void OnTimer(int id);
    // Does nothing before the first paint; then the operations' routine.
    void OnExecuteCorrectionButton();
    // "E&xit", Escape and the close box: while scanning it only asks the
    // loop to stop and close; otherwise it restores the scanner and ends.
    void OnCancel();
    // Ends the dialog (the base's Cancel), without the close routine.
    void EndDialog();

    // Colour, resolution and check boxes.
    void OnColour(int id);
    void OnDpiMode(int mode);
    void OnQuickCorrect();
    void OnMtf();
    void OnLightOff();
    void OnSrgb();
    void OnFocusCurve();
    void OnAverage();
    void ResetLineDriftAndMtf();
    int ApplyAverageCount();
    // MTF, keyboard, colour buttons and focus test.
    void CreateMtfTest();
    void ApplyMtfBlack();
    void ApplyMtfWhite();
    void ShowMtfLevels();
    void ShowKeyboard(bool show);
    void SyncColourButtons();
    void CreateFocusTest();
    void ShowWaitDialog(const std::string& text);
    void CloseWaitDialog();
    // View, mouse, scroll, printing.
    void OnLButtonDown(const QPoint& point);
    void OnRButtonDown(const QPoint& point);
    void OnMouseMove(const QPoint& point);
    void OnHScroll(int action);
    void OnZoomAll();
    void OnLoad();
    std::vector<std::string> PrintLines() const;
    void OnPrint();
    void UpdateView();
    // The save the loop runs after a picture when "&Save" asked for it: the
    // data file (with the MTF lines when MTF is on) at the chosen path and,
    // with "TEXT_WRITE" on, the MTF text table beside it.
    void SaveFiles();
    // Steps of a scan pass that the loop runs: the start/stop and patch
    // markers of "Show Start stop"; the paper keys' recorded presses and
    // releases sent to the scanner; the MTF test's camera ranges read from
    // the scanner on types 7 and 8 (when it has none); the MTF window title,
    // also put on the clipboard.
    void MarkCameraStartStop();
    void SendPaperKeyRequests();
    void ReadMtfCameraRanges();
    void ShowMtfTitle();
    // The evaluations of a pass: the MTF (curves, levels and title into the
    // view), the line drift of "Diff Scan" and the focus of every colour.
    // received: the read delivered data.
    void EvaluateMtf();
    void EvaluateLineDrift();
    void EvaluateFocus(bool received);

    // Red, Blue and sRGB are switched on by the suite settings.
    bool EnableRedBlue();
    // The scanner's facts read by OnInitDialog.
    bool IsSoftwareScanner() const;
    int ModelLetter() const;
    bool HasExtraColour() const;

    // The controls.
    QWidget* Control(int id) const;
    QAbstractButton* Button(int id) const;
    bool IsChecked(int id) const;
    void Check(int id, bool on);
    void Show(int id, bool on);
    bool IsShown(int id) const;
    void Enable(int id, bool on);
    std::string Text(int id) const;
    void SetText(int id, const std::string& text);

    // Members in the order of the dialog.
    CGhostKeysControl* m_pPaperKeys = nullptr;                 // 1157
    C593_FocusResults_Control* m_pFocusResults = nullptr;      // 1150
    C593_Keyboard_Control* m_pKeyboard = nullptr;              // 1148
    controls::CLPFControle* m_pView = nullptr;                 // 1082
    CLineDriftMeter m_LineDrift;
    CContScan m_ContScan;
    std::string m_strText;
    CScanner* m_pScanner = nullptr;
    std::unique_ptr<CWait_Dialog> m_pWaitDialog;
    std::unique_ptr<CFocusTest> m_pFocusTest;
    std::unique_ptr<CMTFPatternTest> m_pMTF;
    bool m_bAccelerators = false;
    QTimer* m_pStartTimer = nullptr;
    int m_iStartTimerId = 0;
    int m_iResolution = 0;
    int m_iDpiModeCount = 0;
    int m_iAverageCount = 16;
    std::vector<int32_t> m_LineSums;
    std::vector<uint8_t> m_AveragedLine;
    std::vector<std::unique_ptr<CMovingAverage>> m_PixelAverages;
    int m_iAverageCapacity = 0;
    int m_iAverageLines = 0;
    char m_szNumber[260] = {};

    // Flags.
    bool m_bFactoryMode = false;
    bool m_bPainted = false;
    bool m_bViewReady = false;
    bool m_bFirstPicture = true;
    bool m_bScanning = false;
    bool m_bStopRequested = false;
    bool m_bExitRequested = false;
    bool m_bCorrectionRequested = false;
    bool m_bRestartRequested = false;
    bool m_bLightOffChange = false;
    bool m_bResolutionChange = false;
    bool m_bSaveRequested = false;
    bool m_bQuickCorrection = false;
    bool m_bMtf = false;
    bool m_bShowStartStop = false;
    bool m_bDiffScan = false;
    bool m_bFocusCurve = false;
    bool m_bAveraging = false;
    bool m_bExiting = false;

    // State the continuous scan does not hold: the light-off display flag,
    // the markers-shown flag, the focus results control's show-curve flag
    // and the paper keys' switch. (The quick correction is the continuous
    // scan's flat-field background.)
    bool m_bLightOffDisplay = false;
    bool m_bMarkersShown = false;
    bool m_bFocusResultsCurve = false;
    bool m_bPaperKeysEnabled = false;
    // The window the per-pixel moving averages were made with.
    int m_iPixelAverageWindow = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override { OnCancel(); }
    void accept() override {}

private:
    void BuildControls();
    void ConnectControls();
    void SetColour(int colour, const char* logText);
    const uint8_t* ColourLine();

    // The curves handed to the view, padded to the shown line's length: the
    // MTF lines (red, green, blue, channel difference, pass band) and the
    // drift.
    std::vector<uint8_t> m_ViewCurves[6];
    IOscilloscope593Operations& m_Operations;
    CDialogControls m_Controls;
    bool m_bInitialised = false;
};

}  // namespace qln::optotune
