// The Timer page (dialog 140): the selected scanner's energy-saver sleep
// timer and its weekly wake-up and sleep times, and the scanner's clocks kept
// in step with the PC. The block rules are in TimerSettings.h.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QTimeEdit>

#include <array>
#include <optional>

#include "errors/QlnResult.h"
#include "spanlar/ScannerSettingsCommands.h"
#include "spanlar/windows/BasePropertyPage.h"
#include "spanlar/windows/TimerSettings.h"

namespace qln::spanlar {

class CScannerDevice;

// A time picker that can hold "no time": the check box beside it is
// unchecked and the time field disabled.
class CTimePicker : public QWidget {
    Q_OBJECT
public:
    CTimePicker(int id, QWidget* parent);
    int Id() const { return m_id; }
    // Minutes of the day, or nothing for "no time".
    timer::PickerTime Time() const;
    void SetTime(timer::PickerTime minutes);
    void SetFormat(const QString& format);
    QCheckBox* Check() const { return m_check; }
    QTimeEdit* Edit() const { return m_edit; }

signals:
    void timeChanged(int id);

protected:
    void changeEvent(QEvent* event) override;

private:
    void UpdateEditEnabled();
    const int m_id;
    QCheckBox* m_check;
    QTimeEdit* m_edit;
    bool m_loading = false;
};

class CTrayPage1 : public CBasePropertyPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 140;
    static constexpr int kFirstPicker = 1046;
    static constexpr int kLastPicker = 1059;
    // The texts the page's strings stand for.
    static constexpr int kStrSleepMode = 57691;
    static constexpr int kStrNotAvailable = 2001;
    static constexpr int kStrOnBeforeOff = 57692;
    static constexpr int kStrClockWriteFailed = 57693;
    static constexpr int kStrClockReadFailed = 57694;
    static constexpr int kStrTimerReadFailed = 57696;
    static constexpr int kStrInvalidTimers = 57697;
    static constexpr int kStrNoPowerControl = 57699;
    static constexpr int kStrUpdateFailed = 57700;
    static constexpr int kStrCompareFailed = 57701;
    static constexpr int kStrReadBackFailed = 57714;
    static constexpr int kStrWriteFailed = 57715;
    static constexpr int kStrMediaLoaded = 57731;
    static constexpr int kStrIntegerRange = 61715;
    static constexpr int kStrClockQuestion = 61716;
    static constexpr int kStrClockCaption = 61717;

    CTrayPage1();

    void SetScanner(CScannerDevice* scanner) override;
    // Brings the scanner's minute-of-week clock in step with the PC's (the
    // selected scanner when none is given); true when it is, or needs none.
    virtual bool SyncScannerClock(CScannerDevice* scanner = nullptr, bool report = false);
    void Refresh() override;
    bool HasTimerFeatures(CScannerDevice* scanner = nullptr) const;

    bool OnInitDialog() override;
    bool OnSetActive() override;
    bool OnApply() override;
    void OnCancel() override;
    // Loading (false) moves the members into the controls; saving (true) the
    // controls into the members, false when a value is refused.
    bool DoDataExchange(bool save);

    // The state the tests and the screenshots look at.
    const settings::WeeklyTimer& TimerBlock() const { return m_timerBlock; }
    int Minutes() const { return m_minutes; }
    bool SleepAutomatically() const { return m_sleepAutomatically; }
    bool LinkMondayToFriday() const { return m_linkMondayToFriday; }
    bool WeeklyTimerSupported() const { return m_weeklyTimerSupported; }
    bool SleepTimerSupported() const { return m_sleepTimerSupported; }
    bool ZeroMinutesAllowed() const { return m_zeroMinutesAllowed; }
    bool PageModified() const { return m_modified != 0; }
    int PendingMessage() const { return m_pendingMessage; }
    CTimePicker* Picker(int id) const;
    QCheckBox* SleepCheck() const { return m_sleepCheck; }
    QCheckBox* LinkCheck() const { return m_linkCheck; }
    QLineEdit* MinutesEdit() const { return m_minutesEdit; }
    QSpinBox* UpDown() const { return m_upDown; }
    QLabel* StateLabel() const { return m_stateLabel; }
    QString TimeFormat() const { return m_timeFormat; }
    // The locale's short time format without its seconds.
    static QString PickerFormat(const QString& localeFormat);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowTimers(bool check);
    bool ApplyTimers();
    timer::BuildResult BuildTimerBlock() const;
    bool WriteTimers(settings::WeeklyTimer& block, QlnResult* code, int* firstString, int* secondString);
    bool SleepFlag() const;
    void MarkModified();
    void MakeActive();
    void OnSleepClicked();
    void OnLinkClicked();
    void OnTimeChanged(int id);
    void OnMinutesChanged();
    void OnMinutesFocusLost();
    void ShowPendingMessage();
    void Report(int stringId, QlnResult code, const QString& suffix = {});
    void CheckDateClock();
    void SetPickersVisibility(bool showWeekly);

    // The controls of dialog 140.
    QSpinBox* m_upDown = nullptr;
    const int m_firstPickerId = kFirstPicker;
    const int m_lastPickerId = kLastPicker;
    settings::WeeklyTimer m_timerBlock{};
    int m_modified = 0;
    int m_pendingMessage = 0;
    QlnResult m_pendingCode = 0;
    bool m_linkMondayToFriday = false;
    bool m_savedLink = false;
    bool m_sleepAutomatically = false;
    bool m_savedSleepAutomatically = false;
    int m_savedMinutes = 15;
    bool m_weeklyTimerSupported = false;
    bool m_sleepTimerSupported = false;
    bool m_dateClockSupported = false;
    bool m_zeroMinutesAllowed = false;
    bool m_refreshWhenAwake = false;
    int m_minutes = 15;

    QCheckBox* m_sleepCheck = nullptr;
    QLabel* m_idleLabel = nullptr;
    QLineEdit* m_minutesEdit = nullptr;
    QLabel* m_stateLabel = nullptr;
    QCheckBox* m_linkCheck = nullptr;
    std::array<QLabel*, 9> m_weekLabels{};  // 1021..1029
    std::array<CTimePicker*, timer::kEntries> m_pickers{};
    QString m_timeFormat = QStringLiteral("HH:mm");
    bool m_inShowTimers = false;
};

}  // namespace qln::spanlar
