// The step machine of the camera adjustment wizard: the widget that fills the
// wizard dialog (page coordinates are the dialog's client coordinates), holds
// the current step, the forced next step and the per-camera detours, decides
// which buttons a step shows, runs the step's DoStep and moves on with Next,
// Back, the quick-mode keys and the page tour.
//
// CCameraAdjustmentStepMachine is the abstract base of the wizard's control
// CCameraAdjustmentControle. What the machine calls of the page drawing, the
// settings, the input handlers and the step pages is declared here as pure
// virtual operations; the complete control implements them.
//
// DoStep calls never nest. A step change or a re-run asked for while a
// handler runs records the new step and a new run number (m_iStepRun) and
// returns to the running handler, whose loop goes on only while IsRunCurrent
// of its run holds; once that handler has returned, the new DoStep runs from
// the dialog's event loop (a zero timer).
#pragma once
#include <QPoint>
#include <QWidget>

#include <string>

#include "calport/CalportRecords.h"
#include "lensguide/DrawingHelpers.h"
#include "lensguide/WizardSteps.h"

class CContScan;
class QTimer;
namespace qln::lensguide {
class CBlend;
}

namespace lensguide {

class CCameraAdjustment_Thread;
using qln::lensguide::CButtonControle;

// One camera's measurement record (-1.0: not measured) and the wizard's rules
// on it. Every rule runs its tests in order and stops at the first failing
// one, whose text it logs; a value equal to a limit passes.
struct CameraMeasurement {
    char name[16] = {};
    double m_dSWU[2] = {-1.0, -1.0};
    double m_dVPU[2] = {-1.0, -1.0};
    double m_dFocus = -1.0;
    double m_dFocus_StitchArea = -1.0;
    double m_dFocus_NextStitchArea = -1.0;

    // Focus at least 0.65; unless lastCamera, the stitch area at least 0.75
    // when the next camera's stitch area is above 0.65.
    bool IsFocusOk(bool lastCamera) const;
    // The centring (right - left) within +-1.0.
    bool IsScanWidthBalanced() const;
    // Dumps the values; both VPU values 6.0-10.0, their difference within +-1.0.
    bool IsVerticalPositionOk() const;
    // Dumps the values; the wide limits of the camera status pages.
    bool IsCameraUsable() const;
    // The scan-width sum 5.75-6.25.
    bool IsScanWidthFine() const;
    // The name and six values, one line each.
    void LogValues() const;
};

// The wizard's user settings ("Lensguide.ini" in the suite's data folder);
// all off after construction. Load reads an existing file only; Save and
// the setters write at once (the file and its section made when needed).
struct CWizardSettings {
    bool ShowMeasuredData = false;
    bool DontSkipNotNeededSteps = false;
    bool ShowBackground = false;
    bool AllowColorChange = false;
    bool UseQuickSheet = false;
    bool DebugFilePresent = false;
    std::string m_szIniPath;

    static std::string IniPath();
    void Load();
    void Save();
    void SetShowMeasuredData(bool on);
    void SetDontSkipNotNeededSteps(bool on);
    void SetShowBackground(bool on);
    void SetAllowColorChange(bool on);
    void SetUseQuickSheet(bool on);
};

inline constexpr int kPageSide = 800;
inline constexpr int kNextButtonX = 727;
inline constexpr int kBackButtonX = 627;
inline constexpr double kNoSwuReading = -100001.0;

class CCameraAdjustmentStepMachine : public QWidget {
public:
    explicit CCameraAdjustmentStepMachine(QWidget* parent = nullptr);
    ~CCameraAdjustmentStepMachine() override;

    // Built here.
    void DoStep();
    void SetButtonsForStep();
    void UpdateSection();
    void EnableCameraButtons();
    void GoNext();
    void GoBack();
    void SelectNextQuickEntry();
    void SelectNextCamera();
    // Key E and the Expert Mode button: on step 1 only, quick mode and the
    // quick introduction.
    void OnExpertMode();
    // Only while the Run again button is shown: back to the validation.
    void OnRunAgain();
    // Ctrl+8 and "Quick CAW": quick mode, the quick light profile.
    void EnterQuickLightProfile();
    // Ctrl+0: the guided mode's experimental page.
    void EnterExperimentalMode();
    // The camera choice's pending step (OnSelectCamera): ignored once after a
    // camera change from the page, else taken into m_NextStep (all four
    // cleared) when not 0.
    void TakeCameraNextStep(int camera);
    // The position-reached triad (262, 330 and 392 Hz, 100 ms each) and the
    // single signal (1000 Hz, 100 ms).
    static void BeepPositionReached();
    static void BeepSignal();
    // The label of the hint button on the current step.
    std::string HintLabel() const;
    bool LoadWizardLimits();

    // The run that a handler was started with is still the current one and
    // the worker has not stopped.
    bool IsRunCurrent(int run) const;
    int CurrentRun() const { return m_iStepRun; }
    bool WorkerStopped() const;
    // The measuring worker's read failed (the scanner is gone): the library's
    // text of the failure goes to the log and onto the page at once, the
    // measuring stops, and the run ends with the failure. Once per run.
    void ReportScannerLost(int readResult);
    // The text shown after the loss (empty before), and the read's result.
    const std::string& ScannerLostText() const { return m_strScannerLost; }
    int ScannerLostResult() const { return m_iScannerLostResult; }
    int CameraCount() const;
    int CurrentCamera() const { return m_iCurrentCamera; }
    void SetCurrentCamera(int camera);
    StepConditions Conditions() const;
    // Invalidates the page unless m_bSkipInvalidate, which is then cleared.
    void Invalidate();
    // The deepest nesting of DoStep seen (1 unless something nested).
    int MaxDoStepDepth() const { return m_iMaxDoStepDepth; }
    // A step's DoStep (its row and handler) is under way.
    bool StepRunning() const { return m_iDoStepDepth > 0; }

    // What the complete control implements.
    // Step machine services and settings.
    virtual void EnterStep(bool run) = 0;
    virtual void StartMeasuringThread(bool showNext) = 0;
    virtual void StartLogging() = 0;
    virtual void LoadSettings() = 0;
    virtual void SaveSettings() = 0;
    virtual void SetShowBackground(bool show) = 0;
    virtual void ShowSettingsDialog() = 0;
    virtual void ShowDebugSettingsDialog() = 0;
    // Page composition and surface.
    virtual void RedrawPage() = 0;
    virtual void OnBlinkTimer() = 0;
    virtual void StorePlacement() = 0;
    virtual void CreatePageBitmap() = 0;
    // Navigation and input.
    virtual void InitControle() = 0;
    virtual void ShowStep() = 0;
    virtual void ShowNextButton(bool show) = 0;
    virtual void OnLButtonDown(QPoint point) = 0;
    virtual void OnHint() = 0;
    virtual void OnSelectCamera(int camera) = 0;
    virtual void OnNextCamera() = 0;
    virtual void OnQuickTab0() = 0;
    virtual void OnQuickTab1() = 0;
    virtual void OnQuickTab2() = 0;
    virtual void OnQuickTab3() = 0;
    virtual void OnSaveSettings() = 0;
    virtual void OnShowLightProfile() = 0;
    virtual void OnPrint() = 0;
    virtual void ToggleDebugView() = 0;
    // Evaluation rules: the camera motor nudge of the quick sheet.
    virtual void MoveCameraMotorUp() = 0;
    // The step pages: the handler of the DoStep column.
    virtual void RunStepHandler(StepHandler handler) = 0;
    // Page texts and picture overlays: the photograph item of a camera
    // picture letter "A" to "G", null for any other letter (the page
    // surface holds the pictures).
    virtual qln::lensguide::CBlend* GetCameraPicture(char letter) = 0;

    // Members in the order of the control.
    CameraMeasurement m_CameraMeasurement[8];
    bool m_bBlinking = false;
    bool m_bWaitForNext = false;
    bool m_bNextPressed = false;
    ScannerThreadParameter m_ScannerThreadParameter;
    int m_iWizardMode = 1;
    int m_iScrewHintKind = 0;
    int m_Step = CAC_WIZARD_STEP_QUICK_EMPTY;
    int m_NextStep = 0;
    int m_CameraNextStep[4] = {};
    int m_NextStepAfterLimits = 0;
    int m_ReturnStep[4] = {};
    int m_BlinkStep = 0;
    int m_StepBeforeScrewHint = 0;
    int m_Section = 0;
    bool m_bSkipInvalidate = false;
    CWizardSettings m_Settings;
    bool m_bStitchWiresScanned = false;
    CContScan* m_ptrContScan = nullptr;
    CButtonControle m_btnNext;
    CButtonControle m_btnBack;
    CButtonControle m_btnExit;
    CButtonControle m_btnRunAgain;
    CButtonControle m_btnExpertMode;
    CButtonControle m_btnHint;
    CButtonControle m_btnPatternInserted;
    CButtonControle m_btnCameraA;
    CButtonControle m_btnCameraB;
    CButtonControle m_btnCameraC;
    CButtonControle m_btnCameraD;
    int m_iNextButtonOffset = 0;
    int m_iBackButtonOffset = 0;
    double m_dFirstSwu = kNoSwuReading;
    double m_dLastSwu = kNoSwuReading;
    double m_dSwuChangeLimit = 1.0;
    bool m_bRedoFocusIfSwuChanged = true;
    bool m_bStitchScanFromStep44 = false;
    bool m_bRedoRoughVertical = false;
    CCameraAdjustment_Thread* m_ptrCameraAdjustment_Thread = nullptr;
    std::string m_strScannerLost;
    int m_iScannerLostResult = 0;
    int m_iPageWidth = kPageSide;
    int m_iPageHeight = kPageSide;
    int m_nQuickEntries = 5;
    // The quick entries' marks: an entry is marked once it gave a reading.
    int m_QuickEntryState[10] = {};
    int m_iQuickEntry = 0;
    bool m_bQuickMenu = true;
    bool m_bSkipQuickEmptyOnce = true;
    char m_szText[256] = {};

    // Of the input handlers and the page surface.
    bool m_bExitRequested = false;
    bool m_bChangeCamera = false;
    bool m_bPageReady = false;
    std::string m_szBackgroundPath;

    CButtonControle* Buttons(int index);
    static constexpr int kButtonCount = 11;

private:
    void RunRow(int step, int run);
    void PageTour(int run);
    // The Next column of `from` with the side effects of its row (34: the
    // camera's return step; 60: its log lines).
    int TakeNextColumn(int from);
    void PostPendingStep();
    void RunPendingStep();
    // Ends the run of the handler that runs (if one does) and keeps what the
    // machine has set for the page that follows, which that handler's last
    // pass must not change.
    void EndRunningHandler();

    int m_iCurrentCamera = 0;
    int m_iStepRun = 0;
    int m_iDoStepDepth = 0;
    int m_iMaxDoStepDepth = 0;
    bool m_bDoStepPending = false;
    bool m_bNextPressPending = false;
    QTimer* m_pPendingStep = nullptr;
    struct LeftState {
        int nextStep = 0;
        int returnStep[4] = {};
        int cameraNextStep[4] = {};
        bool nextShown = false;
    };
    bool m_bLeftKept = false;
    LeftState m_Left;
};

}  // namespace lensguide
