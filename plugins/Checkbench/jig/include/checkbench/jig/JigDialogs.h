// The jig test dialogs: one module after another on a CIS test jig. For each
// module the operator enters the serial number and presses Continue; the
// dialog walks through the white paper (the light levels once per opening,
// then a black and a white scan), the focus paper and the black paper
// positions, shows the result, writes the module's records and starts on the
// next module.
//
// One implementation serves the A2 CIS jig, the CIS focus test jig and the
// CIS element (the focus jig's element mode); the differences are a
// JigDialogVariant. Every scan step runs on a std::thread over a
// StepThreadBlock; the dialog never blocks: it starts the step, disables
// Continue, the serial edit and the Enter key, shows the elapsed time from a
// 100 ms timer and goes on with the state's remaining work when the thread's
// queued "finished" call arrives. Step threads never touch a widget.
#pragma once
#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "checkbench/jig/CisJigTest.h"
#include "checkbench/station/StationBookkeeping.h"

class QAbstractButton;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace qln::optotune {
class CGhostKeysControl;
}

namespace qln::checkbench {

class CFilterEdit;
class CJigProfileControl;
class CJigResultControl;
class CPatch_Control;
class CStationControls;

// The control ids of template 10501 (each control's objectName).
namespace jigid {
inline constexpr int kTemplate = 10501;
inline constexpr int kPrompt = 8000;
inline constexpr int kContinue = 8001;
inline constexpr int kProfile = 8002;
inline constexpr int kElapsed = 8003;
inline constexpr int kViewGroup = 8004;
inline constexpr int kViewBlack = 8005;
inline constexpr int kViewWhite = 8006;
inline constexpr int kViewFocusRaw = 8007;
inline constexpr int kViewFocusCorrected = 8008;
inline constexpr int kGhostKeys = 8009;
inline constexpr int kUseCalibrationSheet = 8010;
inline constexpr int kResult = 8011;
inline constexpr int kShowGraphics = 8012;
inline constexpr int kViewBlackWithoutLight = 8013;
inline constexpr int kSerial = 8015;
inline constexpr int kViewBlackWithLight = 8016;
inline constexpr int kStatusLine = 8020;
inline constexpr int kRedo = 8026;
inline constexpr int kReuseSerial = 8028;
inline constexpr int kPatch = 8029;
inline constexpr int kIconPlace = 8046;
inline constexpr int kIconView = 2999;
inline constexpr int kOk = 1;
inline constexpr int kExit = 2;
inline constexpr int kElementIcon = 10509;
inline constexpr int kJigIcon = 10510;
}  // namespace jigid

// Screen pixels per dialog unit (both directions).
inline constexpr int kJigDialogUnit = 2;
// "CIS Focus Test Jig: Missing Lab values in ini-file".
inline constexpr int kMissingLabValues = 1130;
// The scanner family of the CIS test jig.
inline constexpr int kCisTestJigFamily = 4;

// What differs between the dialogs.
struct JigDialogVariant {
    const char* settingsSection;
    // The caller location handed to CScanner::EnableCalculations.
    const char* callerFunction;
    const char* callerPath;
    int callerLine;
    std::unique_ptr<CCisJigTest> (*makeTest)();
    CJigProfileControl* (*makeProfile)(QWidget* parent);
    CJigResultControl* (*makeResult)(QWidget* parent);
};
extern const JigDialogVariant kA2CisJigDialogVariant;
extern const JigDialogVariant kCisFocusJigDialogVariant;
inline constexpr const char* kCisElementSection = "CISElement";

class CJigTestDialog : public QDialog {
public:
    ~CJigTestDialog() override;

    // OnInitDialog, then the modal loop.
    int DoModal();
    void OnInitDialog();
    void Reset();
    void OnButton_Continue();
    void PrepareDone();
    void ShowGraphics(bool show);
    void SyncViewButtons();
    void ShowStepError(QlnResult code, int64_t scannerHandle, const char* stepLabel);
    void OnButton_RedoBW();
    void OnButton_ReuseSerial();
    void OnUseCalibrationSheet(bool checked);
    void OnViewButton(int view);
    // Exit (2) and Escape: closes when no step runs, else asks the step to
    // stop and closes once it has ended.
    void OnExit();
    // The Enter key (the hidden OK): Continue unless a step runs.
    void OnOK();
    // One 100 ms tick of the elapsed-time timer.
    void OnElapsedTick();

    // Inputs before DoModal: the jig object's scanner and host records; the
    // element mode (the CIS element item only).
    CCisJigTest& Test() { return *m_pTest; }
    void SetScanner(CScanner* scanner);
    void SetHostRecords(HostParameters* parameters, CResults_Focus* results);
    void SetElementMode(bool element) { m_bElementMode = element; }
    bool ElementMode() const { return m_bElementMode; }

    // The state as tests and the item read it.
    bool StepRunning() const { return m_stepRunning; }
    bool LightLevelsCalibrated() const { return m_bLightLevelsCalibrated; }
    int PatchKind() const;
    const std::string& SettingsIniPath() const { return m_settingsIni; }
    const std::string& SettingsSection() const { return m_section; }
    CStationBookkeeping& Station() { return *m_station; }
    CJigProfileControl& Profile() { return *m_profile; }
    CJigResultControl& ResultView() { return *m_result; }
    // The id of the icon shown in the icon view (0 before OnInitDialog).
    int ShownIcon() const { return m_shownIcon; }
    // The icon's resource path.
    static QString IconResource(int id);

protected:
    CJigTestDialog(const JigDialogVariant& variant, QWidget* parent, StationSeams seams);
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildTemplate();
    void ReadSettings();
    void SetPrompt(const std::string& text);
    void SetPatchKind(int kind);
    void RedrawPatch();
    void RedrawProfile();
    void SetView(int view);
    void ResetStepBlock();
    // Starts the entry on a thread; `then` runs on the dialog's thread with
    // the step's result after the thread was joined.
    void RunStep(unsigned (*entry)(void*), std::function<void(QlnResult)> then);
    void OnStepFinished();
    // The always-last part of OnButton_Continue.
    void FinishPress();
    void StartWhiteScans();
    void AfterWhiteScans(QlnResult result);
    void AfterFocus(QlnResult result);
    void AfterDust(QlnResult result);
    bool LightLevelsDiffer(int cameras);
    void SaveModule();
    void ReapplyMissingLab();
    int Cameras();

    const JigDialogVariant& m_variant;
    std::unique_ptr<CCisJigTest> m_pTest;
    std::string m_section;
    std::string m_settingsIni;

    QLabel* m_prompt = nullptr;
    CJigProfileControl* m_profile = nullptr;
    CJigResultControl* m_result = nullptr;
    CPatch_Control* m_patch = nullptr;
    optotune::CGhostKeysControl* m_ghostKeys = nullptr;
    CFilterEdit* m_serial = nullptr;
    QPushButton* m_reuse = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_redo = nullptr;
    QLabel* m_iconPlace = nullptr;
    QLabel* m_iconView = nullptr;
    QCheckBox* m_showGraphics = nullptr;
    QCheckBox* m_useSheet = nullptr;
    QLabel* m_elapsed = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_exit = nullptr;
    QGroupBox* m_viewGroup = nullptr;
    QRadioButton* m_views[6] = {};

    std::unique_ptr<CStationControls> m_stationControls;
    std::unique_ptr<CStationBookkeeping> m_station;

    StepThreadBlock m_block;
    std::thread m_thread;
    std::function<void(QlnResult)> m_then;
    QTimer m_timer;
    int m_ticks = 0;
    bool m_stepRunning = false;

    bool m_bLightLevelsCalibrated = false;
    bool m_bReuseAlwaysAllowed = false;
    bool m_bExitRequested = false;
    bool m_bElementMode = false;
    // UseReadLabValues was on and a Lab value missing: the module ends in 1130.
    bool m_bLabMissing = false;
    // The host named no output folder: each module's log folder is it.
    bool m_bOutputFolderPerModule = false;
    int m_shownIcon = 0;
};

class CA2CISJigTest_Dialog final : public CJigTestDialog {
public:
    explicit CA2CISJigTest_Dialog(QWidget* parent = nullptr, StationSeams seams = {})
        : CJigTestDialog(kA2CisJigDialogVariant, parent, std::move(seams))
    {
    }
};

class CCisFocusTestJig_Dialog final : public CJigTestDialog {
public:
    explicit CCisFocusTestJig_Dialog(QWidget* parent = nullptr, StationSeams seams = {})
        : CJigTestDialog(kCisFocusJigDialogVariant, parent, std::move(seams))
    {
    }
};

}  // namespace qln::checkbench
