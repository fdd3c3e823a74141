/*
 * Shows a scanner's sleep time and weekly wake-up and sleep times on a property page and writes
 * the changed values back. SetScanner reads the sleep word and keeps the values for a cancel;
 * ShowTimers reads the weekly block into m_timerBlock and fills the pickers from it. OnApply
 * checks the minutes, builds a new block from the pickers, writes it, reads it back and then sets
 * the scanner's clock. m_modified guards unsaved input from being read over when the page is
 * activated, and m_inShowTimers keeps changes made by the program from counting as input.
 */
#include "spanlar/windows/TimerPage.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLocale>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "binding/ScanFwd.h"
#include "ethernet/network_helpers.h"
#include "operator/OperatorPrompt.h"
#include "platform/clock.h"
#include "spanlar/AppMessages.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {

namespace {

constexpr int kReadBackTries = 3;
constexpr uint32_t kBlockReadBackWaitMs = 50;
constexpr uint32_t kClockReadBackWaitMs = 500;
constexpr int kDateClockToleranceS = 60;
// DoDataExchange accepts 0 as the lowest input instead when m_zeroMinutesAllowed is set.
constexpr int kMinMinutes = 2;
constexpr int kMaxMinutes = 60;

QString Str(int id) { return QString::fromStdString(AppString(id)); }

// Expects 0 to 1439: 435 gives 7:15, while 1440 would give hour 24, which is no valid QTime.
QTime TimeOfMinute(int minute) { return QTime(minute / 60, minute % 60); }

// Scanner modes in which the weekly timer cannot be read.
bool WeeklyTimerUnreadable(int mode) {
    return mode == 1 || mode == 2 || mode == 5 || mode == 6 || mode == 7 || mode == 8;
}

}  // namespace

// --- CTimePicker ----------------------------------------------------------

CTimePicker::CTimePicker(int id, QWidget* parent)
    : QWidget(parent), m_id(id), m_check(new QCheckBox(this)), m_edit(new QTimeEdit(this)) {
    setObjectName(QStringLiteral("picker%1").arg(id));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(m_check);
    row->addWidget(m_edit, 1);
    // Every picker shows its time on the same Monday.
    m_edit->setDate(QDate(2001, 12, 24));
    connect(m_check, &QCheckBox::toggled, this, [this] {
        UpdateEditEnabled();
        if (!m_loading)
            emit timeChanged(m_id);
    });
    connect(m_edit, &QTimeEdit::timeChanged, this, [this] {
        if (!m_loading)
            emit timeChanged(m_id);
    });
    UpdateEditEnabled();
}

timer::PickerTime CTimePicker::Time() const {
    if (!m_check->isChecked())
        return std::nullopt;
    const QTime t = m_edit->time();
    return t.hour() * 60 + t.minute();
}

// An empty value clears the check box but leaves the last time in the edit, so it is back when the
// user checks the box again. m_loading holds timeChanged back, so a time set by the program does
// not mark the page modified.
void CTimePicker::SetTime(timer::PickerTime minutes) {
    m_loading = true;
    if (minutes)
        m_edit->setTime(TimeOfMinute(*minutes));
    m_check->setChecked(minutes.has_value());
    m_loading = false;
    UpdateEditEnabled();
}

void CTimePicker::SetFormat(const QString& format) { m_edit->setDisplayFormat(format); }

// UpdateEditEnabled disables the edit explicitly, and such a child stays disabled when its parent
// is enabled again. The state is therefore worked out anew at each change.
void CTimePicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        UpdateEditEnabled();
}

void CTimePicker::UpdateEditEnabled() { m_edit->setEnabled(isEnabled() && m_check->isChecked()); }

// --- CTrayPage1 -----------------------------------------------------------

CTrayPage1::CTrayPage1() : CBasePropertyPage(QStringLiteral("Timer"), kDialogId) {}

// Cuts the seconds out of a format: "h:mm:ss AP" becomes "h:mm AP". A format without ":ss" is not
// taken over and gives "HH:mm".
QString CTrayPage1::PickerFormat(const QString& localeFormat) {
    const QString fallback = QStringLiteral("HH:mm");
    if (localeFormat.isEmpty() || !localeFormat.contains(QStringLiteral(":ss")))
        return fallback;
    QString f = localeFormat;
    f.remove(QStringLiteral(":ss"));
    f = f.trimmed();
    return f.isEmpty() ? fallback : f;
}

// Gives null for an id outside the range. The offset from the first id is twice the day plus 0 for
// wake-up or 1 for sleep.
CTimePicker* CTrayPage1::Picker(int id) const {
    if (id < m_firstPickerId || id > m_lastPickerId)
        return nullptr;
    return m_pickers[static_cast<std::size_t>(id - m_firstPickerId)];
}

bool CTrayPage1::SleepFlag() const { return TrayWindow() && TrayWindow()->SleepMode(); }

// Up to generation 5 the answer is no, generation 6 needs just a readable status, and from 7 on
// the power-down property must be set too. No scanner at all gives false, which SyncScannerClock
// relies on before it uses its pointer.
bool CTrayPage1::HasTimerFeatures(CScannerDevice* scanner) const {
    CScannerDevice* s = scanner ? scanner : Scanner();
    if (s && s->GetNumericProperty(naGeneration) > 6 && s->GetNumericProperty(naAutoPowerDownSupport) == 0)
        return false;
    if (!s)
        return false;
    ScannerStatusRecord status;
    if (s->GetLastStatus(&status) != 0)
        return false;
    return s->GetNumericProperty(naGeneration) > 5;
}

bool CTrayPage1::OnInitDialog() {
    auto* page = new QVBoxLayout(this);

    auto* sleepBox = new QGridLayout;
    m_sleepCheck = new QCheckBox(QStringLiteral("Enter Sleep mode automatically"), this);
    m_sleepCheck->setObjectName(QStringLiteral("check1156"));
    m_idleLabel = new QLabel(QStringLiteral("Idle time before entering Sleep (minutes):"), this);
    m_idleLabel->setObjectName(QStringLiteral("label1155"));
    m_minutesEdit = new QLineEdit(this);
    m_minutesEdit->setObjectName(QStringLiteral("edit1138"));
    m_minutesEdit->setMaxLength(3);
    m_minutesEdit->setMaximumWidth(48);
    m_upDown = new QSpinBox(this);
    m_upDown->setObjectName(QStringLiteral("updown1153"));
    // Only the arrows: the number is the edit's.
    m_upDown->setFixedWidth(m_upDown->sizeHint().height());
    m_upDown->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
    sleepBox->addWidget(m_sleepCheck, 0, 0, 1, 3);
    sleepBox->addWidget(m_idleLabel, 1, 0);
    sleepBox->addWidget(m_minutesEdit, 1, 1);
    sleepBox->addWidget(m_upDown, 1, 2);
    page->addLayout(sleepBox);

    m_stateLabel = new QLabel(QStringLiteral("-"), this);
    m_stateLabel->setObjectName(QStringLiteral("label1234"));
    m_stateLabel->setAlignment(Qt::AlignCenter);
    page->addWidget(m_stateLabel);

    auto* week = new QGridLayout;
    static const char* const kDayTexts[] = {"&Monday:", "&Tuesday:",  "&Wednesday:", "T&hursday:",
                                            "&Friday:", "&Saturday:", "S&unday:"};
    m_weekLabels[0] = new QLabel(QStringLiteral("Wake-up"), this);
    m_weekLabels[1] = new QLabel(QStringLiteral("Sleep"), this);
    m_weekLabels[0]->setAlignment(Qt::AlignCenter);
    m_weekLabels[1]->setAlignment(Qt::AlignCenter);
    week->addWidget(m_weekLabels[0], 0, 1);
    week->addWidget(m_weekLabels[1], 0, 2);
    for (int d = 0; d < 7; ++d) {
        auto* label = new QLabel(QString::fromLatin1(kDayTexts[d]), this);
        m_weekLabels[static_cast<std::size_t>(2 + d)] = label;
        week->addWidget(label, d + 1, 0);
        for (int kind = 0; kind < 2; ++kind) {
            // Monday is day 0, so Thursday's sleep picker has offset 2 * 3 + 1 = 7. The index in
            // m_pickers and the entry in the weekly block follow the same count.
            auto* picker = new CTimePicker(kFirstPicker + 2 * d + kind, this);
            m_pickers[static_cast<std::size_t>(2 * d + kind)] = picker;
            week->addWidget(picker, d + 1, 1 + kind);
            connect(picker, &CTimePicker::timeChanged, this, [this](int id) { OnTimeChanged(id); });
        }
        label->setBuddy(m_pickers[static_cast<std::size_t>(2 * d)]->Check());
    }
    for (std::size_t i = 0; i < m_weekLabels.size(); ++i)
        m_weekLabels[i]->setObjectName(QStringLiteral("label%1").arg(1021 + static_cast<int>(i)));
    page->addLayout(week);
    m_linkCheck = new QCheckBox(QStringLiteral("Link Monday to Friday."), this);
    m_linkCheck->setObjectName(QStringLiteral("check1020"));
    page->addWidget(m_linkCheck);
    page->addStretch(1);

    // These two use clicked, which setChecked does not emit, so filling the page in ShowTimers
    // does not run the handlers.
    connect(m_sleepCheck, &QCheckBox::clicked, this, [this] { OnSleepClicked(); });
    connect(m_linkCheck, &QCheckBox::clicked, this, [this] { OnLinkClicked(); });
    connect(m_minutesEdit, &QLineEdit::textChanged, this, [this] { OnMinutesChanged(); });
    connect(m_upDown, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_inShowTimers)
            m_minutesEdit->setText(QString::number(v));
    });
    m_minutesEdit->installEventFilter(this);

    DoDataExchange(false);
    m_timeFormat = PickerFormat(QLocale::system().timeFormat(QLocale::ShortFormat));
    for (CTimePicker* p : m_pickers)
        p->SetFormat(m_timeFormat);
    // Setting the range can move the value and emit valueChanged, which would otherwise write into
    // the edit.
    m_inShowTimers = true;
    m_upDown->setRange(kMinMinutes, kMaxMinutes);
    m_upDown->setValue(m_minutes);
    m_inShowTimers = false;
    return true;
}

void CTrayPage1::SetScanner(CScannerDevice* scanner) {
    // The features are asked again for another scanner only. A call with the same one, as
    // ShowTimers makes it after a sleep, repeats just the part below. The base class comes first
    // because HasTimerFeatures reads Scanner().
    if (scanner != Scanner()) {
        CBasePropertyPage::SetScanner(scanner);
        m_weeklyTimerSupported = HasTimerFeatures();
        m_sleepTimerSupported = scanner && scanner->GetNumericProperty(naEnergiSaverTimer) != 0;
        m_dateClockSupported = scanner && scanner->GetNumericProperty(naDeviceInfoAvailable) == 1 &&
                               scanner->GetNumericProperty(naDeviceFeatureTime) != 0;
    }
    if (scanner) {
        m_zeroMinutesAllowed = scanner->HasShortSleepKeyboard();
        if (SleepFlag())
            m_refreshWhenAwake = true;
    } else {
        m_zeroMinutesAllowed = false;
    }
    // These scanners always sleep automatically.
    if (scanner && scanner->GetNumericProperty(naEnergyStarVersion) >= 30) {
        uint16_t word = 0xFFFF;
        if (scanner->ReadSleepTimer(&word) == 0 && (word & timer::kSleepAutomatically) == 0)
            scanner->WriteSleepTimer(static_cast<uint16_t>(word | timer::kSleepAutomatically));
    }
    m_linkMondayToFriday = m_savedLink = false;
    if (IsPageVisible())
        ShowTimers(true);

    // Stays at all bits set when nothing is read, so automatic sleep then counts as on.
    uint16_t value = 0xFFFF;
    if (scanner) {
        if (m_sleepTimerSupported) {
            // Here 15 minutes are written without reading what the scanner holds.
            if (lowlevel::net::IsFactoryStation() && m_zeroMinutesAllowed) {
                m_minutes = 15;
                value = 15;
                scanner->WriteSleepTimer(value);
            } else {
                const bool readOk = scanner->ReadSleepTimer(&value) == 0;
                uint32_t senseResult = 0;
                if (!readOk) {
                    int sense = 0;
                    scanner->GetLastSense(&sense, nullptr);
                    senseResult = ScanFwd_AscAscq2QlnResult(sense);
                }
                // Gets either the word or the reason of the failed read, and decides on the
                // minutes, the word to go on with and whether a word is written back.
                const timer::SleepWordResult r =
                    timer::SleepWordFromScanner(readOk, value, senseResult, m_zeroMinutesAllowed);
                // Nothing was read: the page keeps what it had.
                if (r.handOverEnds)
                    return;
                m_minutes = r.minutes;
                value = r.value;
                if (r.write)
                    scanner->WriteSleepTimer(*r.write);
            }
        }
        if (m_dateClockSupported) {
            settings::DateTime record{};
            // With 0 in byte 14 the scanner's clock is set from the PC without a question. A clock
            // that is merely wrong is left to CheckDateClock, which asks first.
            if (scanner->ReadDateTime(&record) == 0 && record[14] == 0) {
                timer::DateRecord pc = timer::PcDateRecord(timer::LocalTime(timer::Now()), 0);
                pc.setByte = record[14];
                settings::DateTime out = timer::MakeDateRecord(pc);
                scanner->WriteDateTime(&out);
            }
        }
    } else {
        m_minutes = 15;
    }
    m_savedMinutes = m_minutes;
    m_sleepAutomatically = m_savedSleepAutomatically = (value & timer::kSleepAutomatically) != 0;
    SetModified(false);
    m_modified = 0;
    if (HasWindow())
        DoDataExchange(false);
}

bool CTrayPage1::OnSetActive() {
    CBasePropertyPage::OnSetActive();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_stateLabel)
        m_stateLabel->setText(SleepFlag() ? Str(kStrSleepMode) : Str(kStrNotAvailable));
    // Unsaved input stays: reading the scanner again would replace it.
    if (!m_modified)
        ShowTimers(true);
    QApplication::restoreOverrideCursor();
    return true;
}

void CTrayPage1::Refresh() {
    if (HasWindow())
        OnSetActive();
}

// Asks before it sets the scanner's date and time, and does so from a difference of 61 seconds on;
// 60 is still accepted. A record that cannot be read or turned into a time ends the check without
// a question. The marker and the set byte of the scanner's record are carried over into the new
// one.
void CTrayPage1::CheckDateClock() {
    CScannerDevice* s = Scanner();
    if (!m_dateClockSupported || !s)
        return;
    settings::DateTime record{};
    if (s->ReadDateTime(&record) != 0)
        return;
    const timer::DateRecord fields = timer::ReadDateRecord(record);
    const std::optional<std::time_t> scannerTime = timer::DateRecordTime(fields);
    if (!scannerTime)
        return;
    const std::time_t now = timer::Now();
    if (std::llabs(static_cast<long long>(*scannerTime) - static_cast<long long>(now)) <= kDateClockToleranceS)
        return;
    op::Prompt p;
    p.caption = AppString(kStrClockCaption);
    p.text = AppString(kStrClockQuestion);
    p.buttons = op::Buttons::YesNo;
    p.defaultAnswer = op::Answer::No;
    p.icon = op::Icon::Warning;
    if (op::Ask(p) != op::Answer::Yes)
        return;
    timer::DateRecord pc = timer::PcDateRecord(timer::LocalTime(now), fields.marker);
    pc.setByte = fields.setByte;
    settings::DateTime out = timer::MakeDateRecord(pc);
    s->WriteDateTime(&out);
}

// With check set, the weekly block is read from the scanner first; otherwise the page is filled
// from m_timerBlock as it stands.
void CTrayPage1::ShowTimers(bool check) {
    if (!HasWindow())
        return;
    bool showWeekly = m_weeklyTimerSupported;
    if (m_refreshWhenAwake && !SleepFlag()) {
        // Cleared before the call, because SetScanner calls ShowTimers again while the page is
        // visible, and the two would go on calling each other.
        m_refreshWhenAwake = false;
        SetScanner(Scanner());
    }
    CheckDateClock();
    m_inShowTimers = true;
    m_upDown->setRange(m_zeroMinutesAllowed ? 0 : kMinMinutes, kMaxMinutes);
    m_inShowTimers = false;
    m_linkCheck->setEnabled(showWeekly);
    m_linkCheck->setChecked(m_linkMondayToFriday);
    m_sleepCheck->setChecked(m_sleepAutomatically);

    CScannerDevice* s = Scanner();
    if (showWeekly && check && s) {
        ScannerStatusRecord status;
        if (s->GetLastStatus(&status) != 0)
            return;
        m_pendingMessage = 0;
        m_pendingCode = 0;
        if (WeeklyTimerUnreadable(status.ScannerMode())) {
            showWeekly = false;
        } else {
            DoDataExchange(true);
            if (s->ReadWeeklyTimer(&m_timerBlock) != 0) {
                int sense = 0;
                bool hard = true;
                s->GetLastSense(&sense, &hard);
                // Sense codes from 0x3000 to 0x3FFF that are not hard errors get the message about
                // loaded media; the rest are reported as a failed read with their own code.
                if (!hard && sense >= 0x3000 && sense <= 0x3FFF) {
                    m_pendingMessage = kStrMediaLoaded;
                    m_pendingCode = MakeResultCode(1);
                } else {
                    m_pendingMessage = kStrTimerReadFailed;
                    m_pendingCode = ScanFwd_AscAscq2QlnResult(sense);
                }
                showWeekly = false;
            } else if (!timer::IsValidBlock(m_timerBlock, m_sleepTimerSupported)) {
                m_pendingMessage = kStrInvalidTimers;
                m_pendingCode = MakeResultCode(3);
                // Counts as a change, so that Apply writes a block built from the pickers even if
                // the user touches nothing.
                SetModified(true);
                m_modified = 1;
            } else if (!m_linkMondayToFriday && !m_savedLink && timer::IsMondayLinked(m_timerBlock)) {
                // The scanner's block already repeats Monday, so the box starts checked. The saved
                // value follows, since this is not the user's change and a cancel should keep it.
                m_linkMondayToFriday = m_savedLink = true;
                m_linkCheck->setChecked(true);
            }
        }
    }
    // Times of an earlier scanner must not stay on the page.
    if ((!showWeekly || m_pendingMessage != 0) && !s)
        m_timerBlock.fill(0);

    // Kept because the loop below moves the focus from picker to picker.
    QWidget* focus = QApplication::focusWidget();
    m_linkCheck->setVisible(showWeekly);
    for (QLabel* l : m_weekLabels)
        l->setVisible(showWeekly);
    for (int i = 0; i < timer::kEntries; ++i) {
        CTimePicker* p = m_pickers[static_cast<std::size_t>(i)];
        const int day = i / 2;
        // Entries 2 to 9 are Tuesday to Friday. Each takes Monday's time moved to its own day but
        // keeps its own kInUse mark: with Monday's wake-up at 420 (7:00), entry 4 on Wednesday
        // becomes 2 * 1440 + 420 = 3300, in days of 1440 minutes.
        if (m_linkMondayToFriday && i >= 2 && i <= 9) {
            p->setVisible(false);
            const uint32_t own = timer::Entry(m_timerBlock, i);
            const uint32_t monday = timer::Entry(m_timerBlock, i % 2);
            const uint32_t minute =
                (static_cast<uint32_t>(day * timer::kDayMinutes) + (monday & timer::kMinuteMask)) & timer::kMinuteMask;
            timer::SetEntry(m_timerBlock, i, (own & timer::kInUse) | minute);
        } else {
            p->setEnabled(showWeekly);
            p->setVisible(m_weeklyTimerSupported);
        }
        const uint32_t e = timer::Entry(m_timerBlock, i);
        // The time is set even if the entry is to appear switched off. The second call then clears
        // just the check box, and the edit keeps the time.
        p->SetTime(timer::MinuteOfDay(e, i));
        if (!timer::ShowsTime(m_timerBlock, i))
            p->SetTime(std::nullopt);
        if (p->isVisible())
            p->Check()->setFocus();
    }
    if (focus)
        focus->setFocus();

    const bool showSleep = m_sleepTimerSupported && !SleepFlag();
    m_upDown->setEnabled(showSleep);
    m_upDown->setVisible(showSleep);
    m_minutesEdit->setEnabled(m_sleepAutomatically);
    m_minutesEdit->setVisible(showSleep);
    m_idleLabel->setEnabled(m_sleepAutomatically);
    m_idleLabel->setVisible(showSleep);
    m_sleepCheck->setEnabled(showSleep);
    m_sleepCheck->setVisible(showSleep);
    bool sleepShown = showSleep;
    // These scanners cannot leave automatic sleep, so the box is checked and locked while the
    // minutes stay open for input.
    if (s && s->GetNumericProperty(naEnergyStarVersion) >= 30) {
        m_sleepCheck->setChecked(true);
        m_sleepCheck->setEnabled(false);
        const bool shown = !SleepFlag();
        m_sleepCheck->setVisible(shown);
        m_idleLabel->setVisible(shown);
        m_minutesEdit->setVisible(shown);
        m_idleLabel->setEnabled(true);
        m_minutesEdit->setEnabled(true);
        sleepShown = shown;
    }
    m_stateLabel->setVisible(!showWeekly && !sleepShown);
    // The new paint event is what brings the message up, after the page has been drawn.
    if (m_pendingMessage != 0)
        update();
}

void CTrayPage1::paintEvent(QPaintEvent* event) {
    CBasePropertyPage::paintEvent(event);
    // A message opened inside the paint event would hold up the painting, so it waits for the
    // event loop. Several paints can queue several calls, of which one finds the message.
    if (m_pendingMessage != 0)
        QTimer::singleShot(0, this, [this] { ShowPendingMessage(); });
}

void CTrayPage1::ShowPendingMessage() {
    if (m_pendingMessage == 0)
        return;
    // Emptied before the report, so that a repaint while the message is open finds nothing left to
    // show.
    const int id = std::exchange(m_pendingMessage, 0);
    Report(id, std::exchange(m_pendingCode, 0));
}

void CTrayPage1::Report(int stringId, QlnResult code, const QString& suffix) {
    ReportApplicationError(code, (Str(stringId) + suffix).toStdString(), kBoxOk | kBoxIconWarning, true);
}

// Saving takes the edit's text into m_minutes and returns false after telling the user about a
// value out of range; text that is no number counts as 0. Before OnInitDialog has made the edit
// there is nothing to exchange.
bool CTrayPage1::DoDataExchange(bool save) {
    if (!m_minutesEdit)
        return true;
    if (save) {
        const QString text = m_minutesEdit->text();
        bool ok = false;
        const int value = text.trimmed().toInt(&ok, 10);
        m_minutes = ok ? value : 0;
        int low = kMinMinutes;
        bool validate = true;
        if (m_zeroMinutesAllowed) {
            low = 0;
            if (text.isEmpty()) {
                m_inShowTimers = true;
                m_minutesEdit->setText(QStringLiteral("0"));
                m_inShowTimers = false;
            }
        } else if (QApplication::focusWidget() != m_minutesEdit) {
            if (m_minutes < kMinMinutes) {
                m_inShowTimers = true;
                m_minutesEdit->setText(QString::number(kMinMinutes));
                m_inShowTimers = false;
            }
        } else {
            // The user is still typing: a "1" may become "15", so the range is not checked until
            // the focus is elsewhere.
            validate = false;
        }
        if (validate && (m_minutes < low || m_minutes > kMaxMinutes)) {
            op::Prompt p;
            p.text = Str(kStrIntegerRange).arg(low).arg(kMaxMinutes).toStdString();
            p.icon = op::Icon::Warning;
            op::Ask(p);
            m_minutesEdit->setFocus();
            m_minutesEdit->selectAll();
            return false;
        }
        return true;
    }
    m_minutes = std::clamp(m_minutes, kMinMinutes, kMaxMinutes);
    // Without the mark, setting the text would run OnMinutesChanged and make the page modified.
    m_inShowTimers = true;
    m_minutesEdit->setText(QString::number(m_minutes));
    m_upDown->setValue(m_minutes);
    m_inShowTimers = false;
    return true;
}

// SetModified tells the base class, while m_modified is what OnApply, OnCancel and OnSetActive go
// by, so both are set together.
void CTrayPage1::MarkModified() {
    SetModified(true);
    m_modified = 1;
}

void CTrayPage1::MakeActive() {
    if (TrayWindow())
        TrayWindow()->SetActivePage(this);
}

void CTrayPage1::OnSleepClicked() {
    m_sleepAutomatically = m_sleepCheck->isChecked();
    m_minutesEdit->setEnabled(m_sleepAutomatically);
    m_idleLabel->setEnabled(m_sleepAutomatically);
    MarkModified();
}

void CTrayPage1::OnLinkClicked() {
    m_linkMondayToFriday = !m_linkMondayToFriday;
    m_linkCheck->setChecked(m_linkMondayToFriday);
    if (m_linkMondayToFriday) {
        // Running Monday's two pickers through OnTimeChanged copies their times to Tuesday to
        // Friday. After unlinking, those days keep the copied times as their own starting values.
        OnTimeChanged(kFirstPicker);
        OnTimeChanged(kFirstPicker + 1);
    }
    for (int id = kFirstPicker + 2; id <= kFirstPicker + 9; ++id) {
        CTimePicker* p = Picker(id);
        p->setVisible(!m_linkMondayToFriday);
        p->setEnabled(!m_linkMondayToFriday);
        if (p->isVisible())
            p->Check()->setFocus();
    }
    // The loop has moved the focus to the pickers it made visible.
    m_linkCheck->setFocus();
    MarkModified();
}

// Monday's two pickers do more than mark the page, since linked days follow them. The other days
// are read from their pickers when BuildTimerBlock runs.
void CTrayPage1::OnTimeChanged(int id) {
    MarkModified();
    const int kind = id - kFirstPicker;
    if (kind != 0 && kind != 1)
        return;
    const timer::PickerTime t = Picker(id)->Time();
    if (m_linkMondayToFriday) {
        // With Monday switched off there is no time to read, so the one in the block is used: the
        // linked days go off too but still show Monday's time. SetTime does not emit, so this does
        // not start further calls.
        const int minute = t ? *t : timer::MinuteOfDay(timer::Entry(m_timerBlock, kind), kind);
        for (int d = 1; d < 5; ++d) {
            CTimePicker* p = Picker(kFirstPicker + 2 * d + kind);
            p->SetTime(minute);
            if (!t)
                p->SetTime(std::nullopt);
            p->setEnabled(false);
        }
    }
    if (t) {
        // Monday is day 0, so the minute of the day, such as 435 for 7:15, is also that of the
        // week and needs no offset. Stored at once, it is still known after the picker is switched
        // off.
        const uint32_t e = timer::Entry(m_timerBlock, kind);
        timer::SetEntry(m_timerBlock, kind, (e & timer::kInUse) | static_cast<uint32_t>(*t));
    }
}

void CTrayPage1::OnMinutesChanged() {
    if (m_inShowTimers || !IsPageVisible())
        return;
    DoDataExchange(true);
    MarkModified();
}

// Brings the page back to the front if the minutes were refused, as the user may have left it for
// another one.
void CTrayPage1::OnMinutesFocusLost() {
    if (!DoDataExchange(true))
        MakeActive();
}

bool CTrayPage1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_minutesEdit && event->type() == QEvent::FocusOut)
        OnMinutesFocusLost();
    return CBasePropertyPage::eventFilter(watched, event);
}

bool CTrayPage1::OnApply() {
    if (!m_modified) {
        SetModified(false);
        return true;
    }
    if (!DoDataExchange(true))
        return false;
    // A failure leaves m_modified set, so the next apply writes again instead of returning early.
    const bool ok = ApplyTimers();
    if (ok) {
        m_modified = 0;
        SetModified(false);
    }
    m_savedLink = m_linkMondayToFriday;
    m_savedSleepAutomatically = m_sleepAutomatically;
    m_savedMinutes = m_minutes;
    return ok;
}

// Starts from m_timerBlock and leaves it as it is; ApplyTimers gets the new block or the index of
// an entry that does not fit.
timer::BuildResult CTrayPage1::BuildTimerBlock() const {
    std::array<timer::PickerTime, timer::kEntries> pickers{};
    for (int i = 0; i < timer::kEntries; ++i)
        pickers[static_cast<std::size_t>(i)] = m_pickers[static_cast<std::size_t>(i)]->Time();
    return timer::BuildBlock(m_timerBlock, pickers, m_linkMondayToFriday, m_sleepTimerSupported);
}

// Checks everything before the first write, so a sleep time in the wrong order changes nothing on
// the scanner. The clock comes last, and its failure fails the apply although the timers are
// written by then.
bool CTrayPage1::ApplyTimers() {
    if (!m_weeklyTimerSupported && !m_sleepTimerSupported) {
        MakeActive();
        Report(kStrNoPowerControl, MakeResultCode(8));
        return false;
    }
    timer::BuildResult built = BuildTimerBlock();
    if (built.invalidEntry >= 0) {
        MakeActive();
        op::Prompt p;
        p.text = AppString(kStrOnBeforeOff);
        p.icon = op::Icon::Warning;
        op::Ask(p);
        m_pickers[static_cast<std::size_t>(built.invalidEntry)]->Check()->setFocus();
        return false;
    }
    QlnResult code = 0;
    int first = 0;
    int second = 0;
    if (WriteTimers(built.block, &code, &first, &second))
        return SyncScannerClock(Scanner(), true);
    MakeActive();
    ReportApplicationError(code, AppString(first) + AppString(second), kBoxOk | kBoxIconWarning, true);
    return false;
}

bool CTrayPage1::WriteTimers(settings::WeeklyTimer& block, QlnResult* code, int* firstString, int* secondString) {
    CScannerDevice* s = Scanner();
    if (!s)
        return false;
    *firstString = kStrUpdateFailed;
    if (m_sleepTimerSupported) {
        // The low 15 bits hold the minutes, so 20 gives 0x0014, and kSleepAutomatically is added
        // when the box is checked.
        const uint16_t word = static_cast<uint16_t>((m_minutes & 0x7FFF) |
                                                    (m_sleepAutomatically ? timer::kSleepAutomatically : 0));
        // A sleep time the scanner did not take is a failed apply, not a
        // silent success.
        if (s->WriteSleepTimer(word) != 0) {
            *secondString = kStrWriteFailed;
            *code = MakeResultCode(5);
            return false;
        }
    }
    if (!m_weeklyTimerSupported)
        return true;
    if (s->WriteWeeklyTimer(&block) != 0) {
        *secondString = kStrWriteFailed;
        *code = MakeResultCode(5);
        return false;
    }
    // The write counts once the scanner returns the same block. A different block is followed by a
    // wait of 50 ms, a failed read is tried again at once, and the last try decides which message
    // the caller shows. m_timerBlock then holds what was read last.
    for (int attempt = 0; attempt < kReadBackTries; ++attempt) {
        if (s->ReadWeeklyTimer(&m_timerBlock) == 0) {
            if (m_timerBlock == block)
                return true;
            *secondString = kStrCompareFailed;
            *code = MakeResultCode(7);
            plat::SleepMs(kBlockReadBackWaitMs);
        } else {
            *secondString = kStrReadBackFailed;
            *code = MakeResultCode(6);
        }
    }
    return false;
}

bool CTrayPage1::SyncScannerClock(CScannerDevice* scanner, bool report) {
    CScannerDevice* s = scanner ? scanner : Scanner();
    // A scanner without these features has no clock to set, which is a success. This also catches
    // a null pointer before it is used.
    if (!HasTimerFeatures(s))
        return true;
    uint32_t minutes = 0;
    if (s->ReadClockMinutes(&minutes) != 0) {
        if (report)
            Report(kStrClockReadFailed, MakeResultCode(9));
        return false;
    }
    const uint32_t pc = timer::MinuteOfWeek(timer::LocalTime(timer::Now()));
    if (timer::ClockInStep(minutes, pc))
        return true;
    if (s->WriteClockMinutes(pc) != 0) {
        if (report)
            Report(kStrClockWriteFailed, MakeResultCode(10));
        return false;
    }
    uint32_t read = 0;
    // The first read follows the write directly; two more come 500 ms apart. A read that fails
    // ends the attempt, while a different minute is tried again.
    for (int attempt = 0; attempt < kReadBackTries; ++attempt) {
        if (attempt > 0)
            plat::SleepMs(kClockReadBackWaitMs);
        if (s->ReadClockMinutes(&read) != 0) {
            if (report)
                Report(kStrClockReadFailed, MakeResultCode(9));
            return false;
        }
        if (read == pc)
            return true;
    }
    // Signed, because 10 - 12 in unsigned numbers would be a huge value instead of -2. One minute
    // of difference is not reported: the scanner's clock can move on to the next minute during the
    // waits.
    const long long diff = static_cast<long long>(pc) - static_cast<long long>(read);
    if (report && std::llabs(diff) > 1)
        Report(kStrCompareFailed, MakeResultCode(7), QString::asprintf(" (%d <> %d)", static_cast<int>(pc),
                                                                        static_cast<int>(read)));
    return false;
}

void CTrayPage1::OnCancel() {
    SetModified(false);
    if (m_modified) {
        m_linkMondayToFriday = m_savedLink;
        m_sleepAutomatically = m_savedSleepAutomatically;
        m_minutes = m_savedMinutes;
        // Cleared before ShowTimers reads the scanner, since an invalid block there marks the page
        // modified again.
        m_modified = 0;
        // The edit shows the saved minutes again before the display takes
        // the controls' values.
        DoDataExchange(false);
        ShowTimers(true);
    }
    CBasePropertyPage::OnCancel();
}

}  // namespace qln::spanlar
