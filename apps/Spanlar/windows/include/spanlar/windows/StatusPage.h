// The Status page: the selected scanner's mode, its original and an HTML
// list of its messages and maintenance messages, with the Calibrate and
// One-Touch buttons. The page is also the status evaluator of the whole
// program: the poll cycle asks it for every scanner's level (1-8) and text
// (UpdateStatus) and whether a maintenance reminder is due (CheckMaintenance).
#pragma once

#include <QLineEdit>
#include <QPushButton>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/PropertyPage.h"
#include "spanlar/windows/StatusEvaluation.h"
#include "spanlar/windows/XHTMLCtrl.h"

class QLabel;

namespace qln::spanlar {

class CQlnAppInfo;

// Control ids of dialog 107 (the widgets' object names).
inline constexpr int kIdModeField = 1030;
inline constexpr int kIdOriginalLabel = 1242;
inline constexpr int kIdOriginalField = 1031;
inline constexpr int kIdFirstView = 1129;
inline constexpr int kIdSecondView = 1130;
inline constexpr int kIdCalibrate = 1203;
inline constexpr int kIdVedEruru = 1204;

// Timings of the page.
inline constexpr int kBusyChecks = 600;
inline constexpr uint32_t kBusyCheckMs = 100;
inline constexpr uint32_t kQuickPathMs = 300000;
inline constexpr uint32_t kFocusRenderMs = 10000;
inline constexpr uint32_t kSelectRefreshMs = 9500;
inline constexpr int kVedEruruCountdown = 4;
inline constexpr char kResetHtml[] = "<html><body><p></p></body></html>";

// Local time of the reminder rule: one seam that tests set.
class LocalTimeSource {
public:
    virtual ~LocalTimeSource() = default;
    // Seconds since 1970.
    virtual int64_t NowSeconds();
    // The local hour (0-23) of those seconds.
    virtual int LocalHour(int64_t seconds);
};
// null: the system's. Returns the previous one.
LocalTimeSource* SetLocalTimeSource(LocalTimeSource* source);
LocalTimeSource& GetLocalTimeSource();

// The daily maintenance reminder: due when the stored LWT is more than a day
// old (unsigned 32-bit difference) and it is 9 o'clock or later; the value
// is written back at every call (0 when none was stored).
bool IsMaintenanceReminderDue();

// Starts the calibration program for the scanner ("-wizard:%d" or
// "-spanlarcalibrate:%d"), or brings the running one forward (it keeps its
// own scanner). The process id; 0 when it could not be started; -1 when it
// is not installed.
int StartCalibrationProgram(int scannerNumber, bool wizard);
int StartCalibrationProgram(CQlnAppInfo& apps, int scannerNumber, bool wizard);

// The module part (bits 16-24) and the error number (bits 0-15) of a code.
inline int ModulePartOf(QlnResult code) { return static_cast<int>((code >> 16) & 0x1FF); }
inline int ErrorNumberOf(QlnResult code) { return static_cast<int>(code & 0xFFFF); }
// Of several messages with equal text only the first stays.
void RemoveDuplicateMessages(SpanlarErrList& messages);
// The message document as the view gets it. `maintenance` entries are six
// hexadecimal digits of a colour and the text.
std::string BuildStatusDocument(const SpanlarErrList& errors, const std::vector<std::string>& maintenance,
                                bool scannerSelected, bool rescanning);
// " - <n> seconds left..." or "..." for 0.
std::string SecondsLeftText(uint32_t seconds);
// The level of a scanner mode (2 for a mode the table does not list).
int LevelOfMode(int mode);

class CTrayPage0 : public CPropertyPage, public IStatusEvaluation {
    Q_OBJECT
public:
    CTrayPage0();
    ~CTrayPage0() override;

    bool OnInitDialog() override;
    bool OnSetActive() override;

    // Evaluates the scanner and, when the page shows it, displays the
    // result; the level (0 while the page has no window).
    virtual int UpdateStatus(CScannerDevice* scanner, std::string& text);
    int UpdateStatus(CScannerDevice* scanner) {
        std::string scratch;
        return UpdateStatus(scanner, scratch);
    }
    virtual void SetScanner(CScannerDevice* scanner);
    CScannerDevice* Scanner() const { return m_selected; }
    // Collects the scanner's maintenance messages; true when a reminder is due.
    virtual bool CheckMaintenance(CScannerDevice* scanner);
    virtual void ClearStatus();
    virtual void OnCalibrate();
    virtual void OnVedEruru();
    // A command of an HTML view (code 11: a clicked "app:" link).
    virtual void OnCommand(int id, int code, const std::string& text);

    // The poll cycle's calls: the evaluation with its display, the
    // reminder of the selected scanner, the activation refresh.
    int EvaluateStatus(CScannerDevice* scanner, std::string* text) override;
    bool CheckMaintenanceReminder(CScannerDevice* scanner) override { return CheckMaintenance(scanner); }
    void RefreshOnActivation() override { OnSetActive(); }

    int EvaluateStatus(CScannerDevice* scanner, ScannerStatusRecord& status, std::string& text);
    void ShowStatus(int level, const ScannerStatusRecord& status);
    void RenderMessages();
    void ResetMessageView();
    void UpdateVedEruruButton();

    // Read access for the main window and tests.
    const SpanlarErrList& ErrorMessages() const { return m_errors; }
    const std::vector<std::string>& MaintenanceMessages() const { return m_maintenance; }
    const std::string& CurrentHtml() const { return m_currentHtml; }
    bool SecondViewInUse() const { return m_secondViewInUse; }
    bool ErrorRefreshWanted() const { return m_errorRefresh; }
    int VedEruruCountdown() const { return m_vedEruruCountdown; }
    CXHTMLCtrl& FirstView() { return m_view1; }
    CXHTMLCtrl& SecondView() { return m_view2; }
    CXHTMLCtrl& ViewInUse() { return m_secondViewInUse ? m_view2 : m_view1; }
    QPushButton* CalibrateButton() const { return m_calibrate; }
    QPushButton* VedEruruButton() const { return m_vedEruru; }
    QLineEdit* ModeField() const { return m_mode; }
    QLineEdit* OriginalField() const { return m_original; }
    // The owner's sleep flag (without an owner, the page's own).
    bool OwnerSleeps() const;
    void SetOwnerSleepMode(int scannerNumber, bool asleep);
    // The companion records StartCalibrationProgram uses (null: a
    // process-wide set found afresh).
    void SetAppInfo(CQlnAppInfo* apps) { m_apps = apps; }
    // The product display name of "not supported by %s".
    void SetProductName(std::string name) { m_productName = std::move(name); }

private:
    bool OwnerRescanning() const;
    void SetFieldText(QLineEdit* field, const std::string& text);
    void AppendError(const std::string& text, int sense);
    void FetchErrors(CScannerDevice* scanner, std::string& text);

    // Members in the order of the page's record.
    bool m_selectRefreshPending = false;
    CScannerDevice* m_selected = nullptr;
    std::map<int, int> m_levelByMode;
    std::vector<std::string> m_maintenance;
    SpanlarErrList m_errors;
    bool m_errorRefresh = true;
    CXHTMLCtrl m_view1;
    std::string m_currentHtml;
    int m_vedEruruCountdown = 0;
    QPushButton* m_calibrate = nullptr;
    QPushButton* m_vedEruru = nullptr;
    bool m_secondViewInUse = false;
    CXHTMLCtrl m_view2;

    // Linux forms.
    QLineEdit* m_mode = nullptr;
    QLineEdit* m_original = nullptr;
    QLabel* m_modeLabel = nullptr;
    QLabel* m_originalLabel = nullptr;
    uint64_t m_renderMs = 0;
    bool m_sleepWithoutOwner = false;
    CQlnAppInfo* m_apps = nullptr;
    std::string m_productName;
};

}  // namespace qln::spanlar
