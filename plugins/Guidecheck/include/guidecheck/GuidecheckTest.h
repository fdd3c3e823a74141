// "28. Original Guide Sensor Test" and "74. OTAC Adjustment Wizard": the live
// state of the original guide's sensors once a second, and the six-step
// adjustment of the thickness (OTAC) sensor.
#pragma once
#include <QColor>
#include <QDialog>
#include <QTimer>

#include <array>
#include <memory>
#include <string>

#include "guidecheck/GuideStatus.h"
#include "plugins/BaseTestItem.h"

class CScanner;
class QLabel;
class QPushButton;

namespace guidecheck {

inline constexpr char kSensorItemName[] = "28. Original Guide Sensor Test";
inline constexpr char kWizardItemName[] = "74. OTAC Adjustment Wizard";
inline constexpr char kSensorCaption[] = "Original Guide Sensor Test";
inline constexpr char kWizardCaption[] = "OTAC Adjustment Wizard";
inline constexpr char kExitText[] = "E&xit Original Guide Sensor Test";
inline constexpr char kSensorsNotSupported[] = "Scanner sensor types not supported by test.";
inline constexpr char kScannerNotSupported[] = "Scanner not supported by test.";
inline constexpr char kRollerWarning[] = "Warning: \nRollor sensor activated before Bottom sensor.";
// The error table rows of the two items.
inline constexpr int kSensorTestError = 970;
inline constexpr int kWizardError = 1186;
// Green and red of the thickness sensor's line.
inline const QColor kOnColour{0x00, 0xDF, 0x00};
inline const QColor kOffColour{0xFF, 0x00, 0x00};

// The instructions of the newer families, one a line.
std::string AdjustmentSteps();
// "E&xit '%s'" with the caption from its fifth character; null when the
// caption is too short to hold a title after its number.
bool ExitTextOf(const char* caption, std::string& text);

class CGuidecheck_Dialog : public QDialog {
public:
    static constexpr int kTimerId = 1;

    explicit CGuidecheck_Dialog(QWidget* parent = nullptr);
    ~CGuidecheck_Dialog() override;

    void SetScanner(CScanner* scanner) { m_pScanner = scanner; }
    // OnInitDialog, then the dialog until it is left; Rejected at once when
    // the start refused it.
    int DoModal();
    // False when the dialog is to close at once (the box or report was shown).
    bool OnInitDialog();
    void OnTimer(int timerId);

    bool IsOlderFamily() const { return m_bOlderFamily; }
    bool Warned() const { return m_warning.warned; }
    bool TimerRunning() const { return m_timer.isActive(); }
    QColor StateColour() const { return m_textColour; }
    QLabel* StateLabel() const { return m_pState; }
    QLabel* TextLabel() const { return m_pText; }
    QPushButton* ExitButton() const { return m_pExit; }

    void accept() override;
    void reject() override;

    // The timer's period (tests shorten it; a tick counts a second all the same).
    static void SetTickIntervalForTesting(int ms);
    // The module-wide last value and poll counter, as when the plug-in is
    // loaded.
    static void ResetModuleState();
    static int32_t LastValue();
    static int PollCount();

private:
    void NewerTick();
    void OlderTick();
    void SetStateColour(const QColor& colour);

    CScanner* m_pScanner = nullptr;
    QLabel* m_pText = nullptr;
    QLabel* m_pState = nullptr;
    QPushButton* m_pExit = nullptr;
    RollerWarning m_warning;
    bool m_bOlderFamily = false;
    bool m_bLeaveTestOnDestroy = false;
    QColor m_textColour{Qt::black};
    QTimer m_timer;
};

class CGuidecheck_Test : public BaseTestItem {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
};

struct WizardStep {
    const char* text;
    int picture;
    // 0 always, 1 the sensor on, 2 the sensor off.
    int nextWhen;
};
// The six steps: the text of 22013, the photograph and the Next condition.
inline constexpr std::array<WizardStep, 6> kWizardSteps{{
    {"--- Adjustment ---\n\nElevate the OTAC to maximum height.\n\nThen press 'Next' button.\n", 22009, 1},
    {"--- Adjustment ---\n\nPush profile slowly down until it stops.\n\nThen press 'Next' button.\n", 22008, 0},
    {"--- Adjustment ---\n\nAdjust sensor until LED just turns ON.\n\nThen press 'Next' button.\n", 22010, 1},
    {"--- Verify ---\n\nPress clicker ONCE and verify LED turns OFF.\n\nVerify that you cannot push clicker "
     "anymore.\n\nThen press 'Next' button.\n",
     22014, 2},
    {"--- Verify ---\n\nElevate OTAC to maximum height and verify LED turns ON.\n\nThen press 'Next' button.\n", 22013,
     1},
    {"--- Verify ---\n\nLower OTAC and verify LED turn off when OTAC is at lowest position.\n\nThen press 'Close' "
     "button to exit test.\n",
     22012, 2},
}};

// The photograph of a step, 400 × 400 (a null pixmap for an unknown id).
QPixmap WizardPicture(int id);

class OtacAdjustmentWizard : public QDialog {
public:
    static constexpr int kTimerId = 1;
    static constexpr int kPictureSize = 400;

    explicit OtacAdjustmentWizard(QWidget* parent = nullptr);
    ~OtacAdjustmentWizard() override;

    void SetScanner(CScanner* scanner) { m_pScanner = scanner; }
    int DoModal();
    bool OnInitDialog();
    void OnTimer(int timerId);
    void OnNext();
    void OnBack();

    int StepIndex() const { return m_iStep; }
    QPushButton* NextButton() const { return m_pNext; }
    QPushButton* BackButton() const { return m_pBack; }
    QPushButton* CancelButton() const { return m_pCancel; }
    QLabel* Picture() const { return m_pPicture; }
    QLabel* StepText() const { return m_pText; }

    void reject() override;
    static void SetTickIntervalForTesting(int ms);

private:
    void ShowStep();
    void ShowPicture(int id);
    void UpdateButtons();

    CScanner* m_pScanner = nullptr;
    QLabel* m_pPicture = nullptr;
    QLabel* m_pText = nullptr;
    QPushButton* m_pBack = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pCancel = nullptr;
    int m_iStep = 0;
    int m_iNextWhen = 0;
    QTimer m_timer;
};

class OtacAdjustmentWizardTestItem : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<CTestItemList> MakeGuidecheckItems();

}  // namespace guidecheck
