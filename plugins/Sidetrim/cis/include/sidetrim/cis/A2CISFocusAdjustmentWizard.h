// "A2 CIS Focus Adjustment Wizard": leads a technician through the six focus
// screws of the three CIS modules, one after the other, in three steps each
// (find the maximum focus; turn back counter-clockwise until the focus holds
// a share of that maximum, which advances by itself; turn clockwise by an
// angle), checks after the sixth screw that every CIS passed and, when the
// settings ask, runs a recheck pass that holds each screw for a while and
// compares its focus with the first pass. The set-up runs on its own thread;
// the measurement loop runs on the dialog's thread between message dispatches.
#pragma once
#include <QDialog>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "calport/CalportRecords.h"
#include "errors/QlnResult.h"
#include "fidello/TaskParamRecords.h"
#include "sidetrim/cis/A2CISPositionAdjustmentDialog.h"
#include "sidetrim/cis/CisViews.h"

class QLabel;
class QPushButton;

namespace sidetrim {

class CA2CISMeasurement;

// Where the wizard finds its own settings when the host gives none: the
// model folder of the scanner's family below the program folder, and in it
// "FullCalib.ini" when the suite's service program runs, else "Fidello.ini".
struct WizardSettingsSource {
    std::string programFolder;  // with a closing "/"; empty when not known
    std::string familyCode;     // the model folder's name
    bool serviceProgram = false;
};
// The suite's service program (its file name).
inline constexpr const char* kServiceGuiProgram = "FidelloServiceGui";
// The file the settings are read from; empty without a program folder.
std::string WizardSettingsPath(const WizardSettingsSource& source);
// Reads section "A2CISPositionAdjustment" of the file (a file that is not
// there reads as an empty one) into `out`; 0, or the reader's result code
// (that of a missing section for no file), with `out` then empty.
QlnResult ReadWizardSettings(const std::string& path, std::unique_ptr<qln::worker::A2CISPositionParamRecord>& out);

class CA2CISFocusAdjustmentWizard : public QDialog {
public:
    static constexpr int kTemplate = 10006;
    static constexpr int kScrewPicture = 10046, kEdgeView = 10047, kCisView = 10048;
    static constexpr int kStepIcon[3] = {10049, 10050, 10051};
    static constexpr int kStepText[3] = {10053, 10054, 10055};
    static constexpr int kNextScrew = 10052, kNextStep = 10056;
    static constexpr int kIconCircle = 10020, kIconCross = 10021, kIconTick = 10022, kIconCounterClockwise = 10023,
                         kIconClockwise = 10024;
    static constexpr int kStartTimer = 1;
    static constexpr int kStartMs = 50, kRecheckStartMs = 500;
    // Step 2 advances after the focus stayed in range this long.
    static constexpr uint64_t kHoldMs = 1501;
    // Screw 6's edge offset and screws 5 and 6's CIS margin, in millimetres.
    static constexpr double kCisCMarginMm = 7.0;
    static constexpr int kStepFontHeight = 20;

    struct ScrewEntry {
        int bitmap;
        int edge;  // of the edge view
        int cis;   // of the CIS view
    };
    static constexpr std::array<ScrewEntry, 6> kScrews = {{
        {10014, 1, 0},
        {10015, 0, 0},
        {10016, 2, 1},
        {10017, 3, 1},
        {10018, 4, 2},
        {10019, 5, 2},
    }};

    explicit CA2CISFocusAdjustmentWizard(CA2CISMeasurement& measurement, QWidget* parent = nullptr);
    ~CA2CISFocusAdjustmentWizard() override;

    // The run: OK after the last screw (or the recheck pass), cancelled on a
    // cancel, no settings or a failed set-up (the result code tells which).
    int DoModal();
    // False when there are no settings: the box has been shown, the run's
    // result set and the dialog closed.
    bool OnInitDialog();
    void OnTimer(int timerId);
    void SelectScrew(int screw);
    // "Next Step".
    void AdvanceStep();
    // "Next Screw" ("Finish" at the last screw).
    void OnNextScrew();
    // Esc and the close box.
    void reject() override;
    // A left-button release at a point of the screw picture.
    void OnPictureClick(int x, int y);

    void SetSteps(CisDialogSteps steps) { m_Steps = std::move(steps); }
    // Where the own settings are looked for (the program's by default).
    void SetSettingsSource(std::function<WizardSettingsSource()> source) { m_fnSource = std::move(source); }
    // Called after every line the loop handled, with the line's number (a
    // test's technician turns the screw there).
    std::function<void(int)> m_fnAfterLine;

    int Screw() const { return m_iScrew; }
    int Step() const { return m_iStep; }
    bool CancelRequested() const { return m_bCancel; }
    bool RecheckPass() const { return m_bRecheck; }
    int InRangeCount() const { return m_iInRange; }
    bool TimerPending() const { return m_Timer.isActive(); }
    int TimerInterval() const { return m_Timer.interval(); }
    int LinesMeasured() const { return m_iLines; }
    const qln::worker::A2CISPositionParamRecord* Settings() const;
    CA2ScanViewControl& EdgeView() { return *m_pEdge; }
    CA2CISViewControl& CisView() { return *m_pCis; }
    QString Text(int id) const;
    bool IsEnabled(int id) const;
    // The resource shown by a step icon or the screw picture.
    int ShownResource(int id) const;
    // The step of the in-range rule, for the tests' tables: whether the
    // green now lies within the interval around the share of the maximum
    // (a value not yet measured never does).
    static bool InRange(int now, int nowMax, int percentOfPeak, int percentInterval);
    // The recheck of one colour: whether `current` moved from `first` by more
    // than the limit (a colour not measured never fails).
    static bool RecheckFails(int first, int current, double limitPercent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool LoadSettings();
    void ShowResource(QLabel* label, int resource);
    void SetIcons(int a, int b, int c);
    void MeasurementStep();
    void SetResultOnce(int errorNumber);
    void SetResult(QlnResult code);
    QlnResult Result() const;
    void Close(bool ok);

    CA2CISMeasurement& m_M;
    std::unique_ptr<qln::worker::A2CISPositionParamRecord> m_pOwnSettings;
    CA2ScanViewControl* m_pEdge = nullptr;
    CA2CISViewControl* m_pCis = nullptr;
    QLabel* m_pPicture = nullptr;
    std::array<QLabel*, 3> m_pIcon{};
    std::array<QLabel*, 3> m_pText{};
    QPushButton* m_pNextScrew = nullptr;
    QPushButton* m_pNextStep = nullptr;
    int m_iScrew = 1;
    int m_iStep = 0;
    bool m_bCancel = false;
    bool m_bRecheck = false;
    bool m_bRecheckArmed = false;
    int m_iInRange = 0;
    uint64_t m_uInRangeSince = 0;
    uint64_t m_uRecheckSince = 0;
    size_t m_uFirstPassEntries = 0;
    bool m_bEdgeInitialised = false;
    bool m_bCisInitialised = false;
    ScannerThreadParameter m_Thread;
    QTimer m_Timer;
    CisDialogSteps m_Steps;
    std::function<WizardSettingsSource()> m_fnSource;
    int m_iLines = 0;
    bool m_bInTimer = false;
    bool m_bClosed = false;
};

}  // namespace sidetrim
