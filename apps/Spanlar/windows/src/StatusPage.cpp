/*
 * Shows the state of the selected scanner on the tray window's first page. UpdateStatus has
 * EvaluateStatus read the scanner's status record and reduce it to a level, then ShowStatus fills
 * the two text fields and RenderMessages writes the message list as HTML. The errors are collected
 * anew by each evaluation, while the maintenance rows come from CheckMaintenance and stay until
 * they are cleared. OnInitDialog has to create the controls before a status can be shown, and
 * SetScanner picks the view that suits the scanner. Free functions supply the clock, the reminder
 * rule and the document text.
 */
#include "spanlar/windows/StatusPage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>

#include <cstdio>
#include <ctime>

#include "binding/ScanFwd.h"
#include "lowlevel/settings/installed_product.h"
#include "lowlevel/settings/registry_layout.h"
#include "platform/clock.h"
#include "spanlar/AppMessages.h"
#include "spanlar/windows/TrayDlg.h"
#include "spanlar/windows/VedEruruStatus.h"

namespace qln::spanlar {

namespace {

// String numbers of the page.
constexpr int kStrModeLevel1 = 57690;  // none in the table: the field stays empty
constexpr int kStrNoScanner = 57702;
constexpr int kStrCannotGetStatus = 57703;
constexpr int kStrNoAnswer = 57704;
constexpr int kStrListUpdating = 57705;
constexpr int kStrBusyOrOff = 57709;
constexpr int kStrUnsupportedScanner = 57710;
constexpr int kStrSecondsLeft = 57712;
constexpr int kStrNotCalibrated = 57722;
constexpr int kStrNoScannersFound = 57735;
constexpr int kStrLampUnit = 57746;
constexpr int kStrAirFilters = 57747;
constexpr int kStrScannerMessages = 57750;
constexpr int kStrMaintenanceMessages = 57752;
constexpr int kStrNoMessages = 57762;
constexpr int kStrNoMaintenance = 57763;
constexpr int kStrMaxConnections = 2015;
constexpr int kStrNotSupportedBy = 2023;
constexpr int kStrCalibrateTip = 63;

// These codes belong to messages the page adds by itself. AppendError converts them, so they are
// listed with module and error number like those the scanner reports.
constexpr int kSenseMaxConnections = 0xE003;
constexpr int kSenseNotSupported = 0xE006;
constexpr int kSenseNotCalibrated = 0x9130;

constexpr char kHead[] =
    "<html><head><style type=\"text/css\"> body {font-size=\"10pt\"; font-family=sans-serif}</style></head>"
    "<body TOPMARGIN=0 LEFTMARGIN=10 oncontextmenu=\"return false\" >";
constexpr char kTail[] = "</body></html>";
// Opens a table only; whoever appends it also has to append the closing tag.
constexpr char kTableOpen[] = "<table style=\"font-size: 10pt\" cellpadding=\"1\">";

// The last full evaluation of any scanner (one value for the program).
uint64_t g_lastFullEvaluationMs = 0;
// Needed beside the time: with a small tick count, the start value 0 would look like a recent
// evaluation and the short path would be taken before any full one.
bool g_fullEvaluationSeen = false;

LocalTimeSource g_systemTime;
// Null means the system clock. The pointer is not owned, so a source that was set must outlive its
// use here.
LocalTimeSource* g_localTime = nullptr;

// The wait cursor for the life of a scope.
class WaitCursor {
public:
    // Override cursors form a stack in Qt, so each set needs its restore, also on an early return.
    // The cast gives null without a GUI application, and then both halves do nothing.
    WaitCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time and take away one set by somebody else.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Dialog units of dialog 107 to pixels.
QRect Dlu(int x, int y, int w, int h) {
    // Multiplies before dividing and drops the fraction. The Calibrate button at (7, 214) with
    // size 70 by 14 lands at (10, 347) with 105 by 22 pixels.
    auto px = [](int v) { return v * 3 / 2; };
    auto py = [](int v) { return v * 13 / 8; };
    return QRect(px(x), py(y), px(w), py(h));
}

}  // namespace

int64_t LocalTimeSource::NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int LocalTimeSource::LocalHour(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A time that cannot be converted counts as hour 0, which is before the reminder's earliest
    // hour, so no reminder comes from it.
    if (!localtime_r(&t, &local))
        return 0;
    return local.tm_hour;
}

// Returns the source set before, so that a caller can put it back afterwards.
LocalTimeSource* SetLocalTimeSource(LocalTimeSource* source) { return std::exchange(g_localTime, source); }

LocalTimeSource& GetLocalTimeSource() { return g_localTime ? *g_localTime : g_systemTime; }

// Each call also stores a new time, whether or not the reminder is due. The day is therefore
// measured from the previous call, and a second call right after a due one gives false.
bool IsMaintenanceReminderDue() {
    LocalTimeSource& clock = GetLocalTimeSource();
    int64_t now = clock.NowSeconds();
    const int32_t stored = lowlevel::ReadLWT();
    bool due = false;
    if (stored < 0) {
        // A negative stored time gives no reminder now and is replaced by 0, from which the next
        // call measures a very long gap.
        now = 0;
    } else {
        // The difference is taken in 32 unsigned bits. If the stored time lies 10 seconds ahead of
        // the clock, the result is 4294967286 and counts as more than a day.
        const uint32_t passed = static_cast<uint32_t>(now) - static_cast<uint32_t>(stored);
        // Exactly 86400 seconds are not enough. With 86401 the reminder is due at 9:00 local time
        // but not at 8:59.
        due = passed > 86400u && clock.LocalHour(now) >= 9;
    }
    lowlevel::WriteLWT(static_cast<int32_t>(static_cast<uint32_t>(now)));
    return due;
}

// Keeps the first message of each text and the order of the list. Only the texts are compared, so
// of two equal texts with different codes the first code is the one displayed.
void RemoveDuplicateMessages(SpanlarErrList& messages) {
    SpanlarErrList kept;
    for (auto& m : messages) {
        bool seen = false;
        for (const auto& k : kept)
            if (k->Text() == m->Text()) {
                seen = true;
                break;
            }
        if (!seen)
            kept.push_back(std::move(m));
    }
    // Moving the kept entries has left empty pointers in the old list, so it must be replaced as a
    // whole before anyone reads it.
    messages = std::move(kept);
}

// Without a scanner and without messages the page is one line of text. With a scanner but no
// messages it has two tables saying so. Otherwise only the sections with entries appear, so errors
// alone bring no maintenance heading.
std::string BuildStatusDocument(const SpanlarErrList& errors, const std::vector<std::string>& maintenance,
                                bool scannerSelected, bool rescanning) {
    std::string body;
    if (errors.empty() && maintenance.empty() && !scannerSelected) {
        body = AppString(rescanning ? kStrListUpdating : kStrNoScannersFound);
    } else {
        if (!errors.empty()) {
            body += AppString(kStrScannerMessages);
            body += kTableOpen;
            for (const auto& e : errors) {
                // The format's placeholders take only the two numbers; the
                // text follows as it is.
                char prefix[96];
                std::snprintf(prefix, sizeof prefix, "<tr bgcolor=\"#FFFFFF\"><td><b>&bull; </b>%d-%d : ",
                              ModulePartOf(e->Code()), ErrorNumberOf(e->Code()));
                body += prefix;
                body += e->Text();
                body += "</td></tr>";
            }
            body += "</table>";
        }
        if (errors.empty() && maintenance.empty()) {
            body += AppString(kStrScannerMessages);
            body += std::string(kTableOpen) + "<tr bgcolor=\"#FFFFFF\"><td><b>&bull; </b>" + AppString(kStrNoMessages) +
                    "</td></tr></table><br/>";
            body += AppString(kStrMaintenanceMessages);
            body += std::string(kTableOpen) + "<tr bgcolor=\"#FFFFFF\"><td><b>&bull; </b>" +
                    AppString(kStrNoMaintenance) + "</td></tr></table>";
        }
        if (!maintenance.empty()) {
            body += AppString(kStrMaintenanceMessages);
            body += kTableOpen;
            for (const std::string& m : maintenance) {
                // The first six characters of an entry are the row colour and the rest is the
                // text: "FFFF00" followed by the lamp text gives a yellow row. An entry of six
                // characters or fewer has no text.
                const std::string colour = m.substr(0, 6);
                const std::string text = m.size() > 6 ? m.substr(6) : std::string();
                body += "<tr bgcolor=\"#" + colour + "\"><td><b>&bull; </b>" + text + "</td></tr>";
            }
            body += "</table>";
        }
    }
    return std::string(kHead) + body + kTail;
}

// Made to be appended to the mode text: 45 seconds give " - 45" and the unit from the string
// table, and 0 gives "...".
std::string SecondsLeftText(uint32_t seconds) {
    if (seconds == 0)
        return "...";
    return " - " + std::to_string(seconds) + AppString(kStrSecondsLeft);
}

// Mode 9 gives level 3, for example, and a mode missing from the table gives kLevelUnavailable.
// The page's constructor holds the same pairs in m_levelByMode, so a change belongs in both.
int LevelOfMode(int mode) {
    static const std::map<int, int> levels = {{1, 7}, {2, 4}, {3, 4}, {4, 3}, {5, 7},
                                              {6, 7}, {7, 7}, {8, 7}, {9, 3}, {10, 4}};
    const auto it = levels.find(mode);
    return it == levels.end() ? kLevelUnavailable : it->second;
}

CTrayPage0::CTrayPage0() : CPropertyPage(QStringLiteral("Status")) {
    m_levelByMode = {{1, 7}, {2, 4}, {3, 4}, {4, 3}, {5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 3}, {10, 4}};
    m_view1.onCommand = [this](int id, int code, const std::string& text) { OnCommand(id, code, text); };
    m_view2.onCommand = [this](int id, int code, const std::string& text) { OnCommand(id, code, text); };
}

CTrayPage0::~CTrayPage0() {
    // The views are members: they leave the page's children before it goes.
    m_view1.setParent(nullptr);
    m_view2.setParent(nullptr);
}

bool CTrayPage0::OnInitDialog() {
    setMinimumSize(Dlu(0, 0, 240, 231).size());
    auto* modeLabel = new QLabel(QStringLiteral("Scanner mode:"), this);
    modeLabel->setObjectName(QStringLiteral("-1"));
    modeLabel->setGeometry(Dlu(7, 9, 62, 10));
    m_modeLabel = modeLabel;
    m_mode = new QLineEdit(this);
    m_mode->setObjectName(QString::number(kIdModeField));
    m_mode->setReadOnly(true);
    m_mode->setGeometry(Dlu(70, 7, 162, 12));
    m_originalLabel = new QLabel(QStringLiteral("Original:"), this);
    m_originalLabel->setObjectName(QString::number(kIdOriginalLabel));
    m_originalLabel->setGeometry(Dlu(7, 27, 62, 10));
    m_original = new QLineEdit(this);
    m_original->setObjectName(QString::number(kIdOriginalField));
    m_original->setReadOnly(true);
    m_original->setGeometry(Dlu(70, 25, 162, 12));
    // The two placeholders carry the numbers that CreateFromStatic gets further down, so they are
    // made and placed first.
    auto* place1 = new QWidget(this);
    place1->setObjectName(QString::number(kIdFirstView));
    place1->setGeometry(Dlu(7, 50, 225, 161));
    auto* place2 = new QWidget(this);
    place2->setObjectName(QString::number(kIdSecondView));
    // Both views end at 211, but this one starts at 32, inside the row of the "Original" field,
    // which reaches to 25 + 12 = 37. SetScanner hides that row while this view is in use.
    place2->setGeometry(Dlu(7, 32, 225, 179));
    m_calibrate = new QPushButton(QStringLiteral("&Calibrate"), this);
    m_calibrate->setObjectName(QString::number(kIdCalibrate));
    m_calibrate->setGeometry(Dlu(7, 214, 70, 14));
    m_vedEruru = new QPushButton(QStringLiteral("One"), this);
    m_vedEruru->setObjectName(QString::number(kIdVedEruru));
    m_vedEruru->setGeometry(Dlu(142, 214, 90, 14));
    connect(m_calibrate, &QPushButton::clicked, this, [this] { OnCalibrate(); });
    connect(m_vedEruru, &QPushButton::clicked, this, [this] { OnVedEruru(); });

    m_view1.CreateFromStatic(kIdFirstView, this);
    m_view2.CreateFromStatic(kIdSecondView, this);
    m_view2.hide();

    // Stays off until an evaluation finds the selected scanner awake and in a suitable mode.
    m_calibrate->setEnabled(false);
    m_calibrate->setCursor(Qt::PointingHandCursor);
    m_calibrate->setToolTip(QString::fromStdString(AppString(kStrCalibrateTip)));
    m_vedEruru->hide();
    m_vedEruru->setCursor(Qt::PointingHandCursor);
    m_vedEruru->setToolTip(QStringLiteral("One-touch"));
    if (OemType() == 2 || OemType() == 5) {
        m_calibrate->hide();
        m_vedEruru->hide();
    }
    // Comes last because the first update writes to the controls made above.
    OnSetActive();
    return false;
}

bool CTrayPage0::OnSetActive() {
    WaitCursor wait;
    if (HasWindow())
        UpdateStatus(m_selected);
    return CPropertyPage::OnSetActive();
}

bool CTrayPage0::OwnerSleeps() const {
    if (CTrayDlg* tray = TrayWindow())
        return tray->SleepMode();
    return m_sleepWithoutOwner;
}

// Stores the state where OwnerSleeps reads it. Without a tray window there is room for one state
// only, so a report about a scanner other than the selected one is dropped.
void CTrayPage0::SetOwnerSleepMode(int scannerNumber, bool asleep) {
    if (CTrayDlg* tray = TrayWindow()) {
        tray->SetSleepMode(scannerNumber, asleep);
        return;
    }
    if (m_selected && m_selected->ScannerNumber() == scannerNumber)
        m_sleepWithoutOwner = asleep;
}

bool CTrayPage0::OwnerRescanning() const {
    CTrayDlg* tray = TrayWindow();
    return tray && tray->RescanCountdown() > 0;
}

void CTrayPage0::SetScanner(CScannerDevice* scanner) {
    m_selected = scanner;
    // A scanner can be selected before OnInitDialog has run, hence the null checks on the controls
    // here.
    if (m_calibrate)
        m_calibrate->setEnabled(false);
    // No scanner counts as family -1, which falls through to the first view and keeps the
    // Calibrate button visible where the edition has one.
    const int family = scanner ? scanner->GetNumericProperty(naSoftwareScannerFamily) : -1;
    if (HasWindow()) {
        if (family == 11 || family == 18) {
            // The flag limits the switch to real changes, so selecting another scanner of the same
            // kind leaves the controls alone.
            if (!m_secondViewInUse) {
                m_originalLabel->hide();
                m_original->hide();
                m_view1.hide();
                m_view2.show();
                m_secondViewInUse = true;
            }
        } else if (m_secondViewInUse) {
            m_view2.hide();
            m_originalLabel->show();
            m_original->show();
            m_view1.show();
            m_secondViewInUse = false;
        }
    }
    m_errorRefresh = true;
    if (IsPageVisible()) {
        // Set before the update, so that RenderMessages skips one drawing when a scanner is
        // selected.
        m_selectRefreshPending = true;
        UpdateStatus(nullptr);
    }
    if (!scanner && HasWindow())
        ResetMessageView();
    const bool show = family != 39;
    if (m_calibrate && (OemType() == 2 || OemType() == 5)) {
        // The main window gives its OEM type after the page's controls were
        // made: the editions without the buttons lose them here.
        m_calibrate->hide();
        m_vedEruru->hide();
    } else if (m_calibrate) {
        m_calibrate->setVisible(show);
    }
    if (CTrayDlg* tray = TrayWindow())
        tray->SetServiceMenuItems(show);
}

// Evaluates any scanner the caller names, but shows the result only if it is the selected one on a
// visible page. The no-scanner level is shown in any case. Without a window it returns 0 and
// leaves the text as it was.
int CTrayPage0::UpdateStatus(CScannerDevice* scanner, std::string& text) {
    InitStatusTextTables();
    if (!HasWindow())
        return 0;
    ScannerStatusRecord status;
    const int level = EvaluateStatus(scanner, status, text);
    // Stands between evaluation and display on purpose: EvaluateStatus has already asked
    // OwnerSleeps by now, while RenderMessages asks it again below, after this report.
    if (scanner)
        SetOwnerSleepMode(scanner->ScannerNumber(), status.ScannerMode() == CScannerDevice::kModeSleep);
    const bool shown = scanner && m_selected && scanner->ScannerNumber() == m_selected->ScannerNumber();
    if ((IsPageVisible() && shown) || level == kLevelNoScanner)
        ShowStatus(level, status);
    if (IsPageVisible())
        UpdateVedEruruButton();
    return level;
}

void CTrayPage0::AppendError(const std::string& text, int sense) {
    m_errors.push_back(std::make_unique<CSpanlarErrObject>(text, ScanFwd_AscAscq2QlnResult(sense)));
}

void CTrayPage0::FetchErrors(CScannerDevice* scanner, std::string& text) {
    // New messages are appended behind those already collected. With one entry present, the first
    // new one is at index 1 and becomes the status text; without a new one the text stays.
    const std::size_t before = m_errors.size();
    scanner->GetErrorList(&m_errors);
    if (m_errors.size() > before)
        text = m_errors[before]->Text();
}

// Goes through UpdateStatus, so despite its name this overload also refreshes the page. A caller
// that does not want the text passes null.
int CTrayPage0::EvaluateStatus(CScannerDevice* scanner, std::string* text) {
    std::string scratch;
    return UpdateStatus(scanner, text ? *text : scratch);
}

// The checks run from the most basic to the finest, and an early return skips the rest. The text
// is overwritten on the way, so the last message found wins, while m_errors keeps all of them.
int CTrayPage0::EvaluateStatus(CScannerDevice* scanner, ScannerStatusRecord& status, std::string& text) {
    m_errors.clear();
    if (!scanner) {
        text = AppString(OwnerRescanning() ? kStrListUpdating : kStrNoScanner);
        return kLevelNoScanner;
    }
    // Adds a message but does not end the evaluation; the status is still read if the generation
    // allows it.
    if (scanner->GetNumericProperty(naFreeScannerConnections) < 1) {
        text = AppString(kStrMaxConnections);
        AppendError(text, kSenseMaxConnections);
    }
    if (scanner->GetNumericProperty(naGeneration) <= 5) {
        text = AppString(kStrCannotGetStatus);
        return kLevelUnavailable;
    }
    const int read = scanner->GetLastStatus(&status);
    if (read != 0) {
        text = AppString(kStrNoAnswer);
        m_calibrate->setEnabled(false);
        m_vedEruru->hide();
        // The results 8 and 23 form a level of their own for the caller; ShowStatus displays both
        // levels alike.
        return read == 8 || read == 23 ? kLevelNoAnswer : kLevelCommunication;
    }
    const int mode = status.ScannerMode();
    text = ScannerModeText(status);
    if (mode == 1 || mode == 11) {
        m_calibrate->setEnabled(false);
        m_vedEruru->hide();
        return kLevelError;
    }
    if (mode == 4 && status.OriginalState() == 36)
        return kLevelNormal;

    const bool asleep = OwnerSleeps();
    if (asleep) {
        m_calibrate->setEnabled(false);
        m_vedEruru->setEnabled(false);
    } else {
        // Only the selected scanner may switch the button on, as other scanners are evaluated
        // through this method too. Mode 3 does not switch it on.
        if (!m_calibrate->isEnabled() && m_selected && m_selected->ScannerNumber() == scanner->ScannerNumber())
            m_calibrate->setEnabled(mode != 3);
        m_vedEruru->setEnabled(m_selected != nullptr);
    }

    // Reads the messages ahead of the short path, which would otherwise leave them out. If none
    // arrive the flag is cleared, and a full evaluation below asks once more; if some arrive it
    // stays set and prevents a second reading.
    if (m_errorRefresh) {
        const std::size_t before = m_errors.size();
        FetchErrors(scanner, text);
        if (m_errors.size() == before)
            m_errorRefresh = false;
    }

    const uint64_t now = plat::TickCount64();
    const bool quickStatus = mode != 5 && (status.bytes[6] & 4) != 0;
    const bool sleepingRecently = scanner->GetNumericProperty(naEnergiSaverTimer) == 1 && g_fullEvaluationSeen &&
                                  now - g_lastFullEvaluationMs < kQuickPathMs && mode == CScannerDevice::kModeSleep;
    // The short path skips the busy wait and the second reading of messages. It does not renew the
    // time, so a sleeping scanner still gets a full evaluation once kQuickPathMs has passed.
    if (quickStatus || sleepingRecently) {
        if (mode == 3)
            text += SecondsLeftText(status.Field32(17));
    } else {
        g_lastFullEvaluationMs = now;
        g_fullEvaluationSeen = true;
        // Another thread of the core works with the scanner meanwhile.
        int checks = 0;
        while (scanner->IsBusy()) {
            // Gives up after kBusyChecks pauses: with a limit of 3, the fourth busy answer ends
            // it. The calling thread is blocked for the whole wait.
            if (++checks > kBusyChecks) {
                text = AppString(kStrNoAnswer);
                m_calibrate->setEnabled(false);
                m_vedEruru->hide();
                return kLevelNoAnswer;
            }
            plat::SleepMs(kBusyCheckMs);
        }
        if (!m_errorRefresh)
            FetchErrors(scanner, text);
        if (mode == 3)
            text += SecondsLeftText(status.Field32(17));
    }

    const int family = scanner->GetNumericProperty(naSoftwareScannerFamily) & 0xFF;
    // Family 56 passes and 57 gets the message. The value 255 is left out, which is also what -1
    // becomes under the mask. The level is still decided by the checks below.
    if (family >= 57 && family != 255) {
        std::string name = m_productName.empty() ? lowlevel::GetInstalledProductInfo().name : m_productName;
        std::string pattern = AppString(kStrNotSupportedBy);
        if (const auto at = pattern.find("%s"); at != std::string::npos)
            pattern.replace(at, 2, name);
        text = pattern;
        AppendError(text, kSenseNotSupported);
    }
    // Byte 30 is used only if byte 28 is at least 31. This level replaces the one of the mode, yet
    // ShowStatus still displays the mode text for it.
    if (mode != 8 && status.bytes[28] >= 31 && (status.bytes[30] & 1) == 0 && !OwnerSleeps()) {
        text = AppString(kStrNotCalibrated);
        AppendError(text, kSenseNotCalibrated);
        return kLevelNotCalibrated;
    }
    const auto it = m_levelByMode.find(mode);
    return it == m_levelByMode.end() ? kLevelUnavailable : it->second;
}

void CTrayPage0::SetFieldText(QLineEdit* field, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // An unchanged text is not set again, which spares a redraw at each update. The repaint draws
    // at once and does not wait for the event loop, which a busy scanner can hold up.
    if (field->text() != value) {
        field->setText(value);
        field->repaint();
    }
}

void CTrayPage0::ShowStatus(int level, const ScannerStatusRecord& status) {
    switch (level) {
    case kLevelNoScanner:
        SetFieldText(m_mode, AppString(kStrModeLevel1));
        SetFieldText(m_original, {});
        m_maintenance.clear();
        // Puts the reset mark in place of the remembered document, so RenderMessages after the
        // switch sees a difference and shows the view again.
        ResetMessageView();
        break;
    case kLevelUnavailable:
        SetFieldText(m_mode, AppString(kStrUnsupportedScanner));
        SetFieldText(m_original, {});
        m_maintenance.clear();
        break;
    case kLevelCommunication:
    case kLevelNoAnswer:
        SetFieldText(m_mode, AppString(kStrBusyOrOff));
        SetFieldText(m_original, {});
        m_maintenance.clear();
        ResetMessageView();
        break;
    default: {
        const int mode = status.ScannerMode();
        std::string modeText = ScannerModeText(status);
        if (mode == 3)
            modeText += SecondsLeftText(status.Field32(17));
        SetFieldText(m_mode, modeText);
        SetFieldText(m_original, mode == CScannerDevice::kModeSleep ? std::string() : OriginalStateText(status));
        // After a display of an awake scanner, the next evaluation reads the messages even if it
        // takes the short path.
        if (mode != CScannerDevice::kModeSleep)
            m_errorRefresh = true;
        break;
    }
    }
    RenderMessages();
    // Counts displays and not time: each one takes off 1, and the one that reaches 0 enables the
    // button.
    if (m_vedEruruCountdown > 0 && --m_vedEruruCountdown == 0)
        m_vedEruru->setEnabled(true);
}

void CTrayPage0::RenderMessages() {
    CXHTMLCtrl& view = ViewInUse();
    const uint64_t now = plat::TickCount64();
    if (m_selectRefreshPending && m_selected) {
        m_selectRefreshPending = false;
        // Backdates the last drawing. If the view has the focus, the next drawing then waits only
        // kFocusRenderMs less kSelectRefreshMs instead of the full interval.
        m_renderMs = now - kSelectRefreshMs;
        return;
    }
    QWidget* focus = QApplication::focusWidget();
    const bool focusInView = focus && (focus == &view || view.isAncestorOf(focus));
    // While the user holds the mouse or works in the view, a new document would disturb scrolling
    // or selecting, so drawing is limited to once per kFocusRenderMs.
    if (QWidget::mouseGrabber() || focusInView) {
        if (now - m_renderMs < kFocusRenderMs)
            return;
        m_renderMs = now;
    }
    RemoveDuplicateMessages(m_errors);
    std::string document = BuildStatusDocument(m_errors, m_maintenance, m_selected != nullptr, OwnerRescanning());
    // While the scanner sleeps the view is blank, also when its messages
    // have not changed since it fell asleep; the blank is what is
    // remembered, so the list comes back at the first display after it.
    if (OwnerSleeps())
        document.clear();
    // Setting the same document again would reload the view at each update for nothing.
    if (document == m_currentHtml)
        return;
    view.SetHtml(document, false);
    view.show();
    m_currentHtml = document;
}

// The mark kResetHtml stands for a hidden view. It must differ from the documents the page builds,
// or the next one would be taken as already shown.
void CTrayPage0::ResetMessageView() {
    if (m_currentHtml == kResetHtml)
        return;
    ViewInUse().hide();
    m_currentHtml = kResetHtml;
}

void CTrayPage0::ClearStatus() {
    if (!HasWindow())
        return;
    SetFieldText(m_mode, {});
    SetFieldText(m_original, {});
    ResetMessageView();
}

// Rebuilds the maintenance rows of the selected scanner and tells whether to remind the user.
// Other scanners can bring a reminder but do not touch the rows on display.
bool CTrayPage0::CheckMaintenance(CScannerDevice* scanner) {
    const bool selected = scanner && m_selected && scanner->ScannerNumber() == m_selected->ScannerNumber();
    if (selected)
        m_maintenance.clear();
    bool due = false;
    uint32_t word = 0;
    if (scanner && scanner->GetNumericProperty(naGeneration) >= 6 &&
        (scanner->GetNumericProperty(naConsumableLampSupport) != 0 ||
         scanner->GetNumericProperty(naConsumableFilterSupport) != 0)) {
        // A word that cannot be read counts as 0, so it brings neither rows nor a reminder.
        if (scanner->ReadMaintenanceWord(&word) != 0)
            word = 0;
        if (word != 0)
            due = IsMaintenanceReminderDue();
    }
    if (word & 4) {
        if (selected) {
            m_maintenance.push_back("FFFF00" + AppString(kStrLampUnit));
            if (scanner->GetNumericProperty(naConsumableFilterSupport) != 0)
                m_maintenance.push_back("FFFFFF" + AppString(kStrAirFilters));
        }
        // A second question can still succeed after a negative stored time: the first call
        // replaces it by 0, and if that is read back, this one finds more than a day passed and
        // depends on the hour alone.
        if (!due)
            due = IsMaintenanceReminderDue();
    }
    if (IsPageVisible() && selected)
        RenderMessages();
    return due;
}

void CTrayPage0::OnCommand(int id, int code, const std::string& text) {
    if (code != CXHTMLCtrl::kLinkCommand || id != kIdFirstView)
        return;
    if (text == "F" && m_selected) {
        uint32_t word = 0;
        // Clears the bit of value 8 and keeps the others, so 12 becomes 4. If the word could not
        // be read nothing is written, since the other bits would be lost.
        if (m_selected->ReadMaintenanceWord(&word) == 0)
            m_selected->WriteMaintenanceWord(word & ~uint32_t{8});
    }
}

void CTrayPage0::UpdateVedEruruButton() {
    if (OemType() == 2 || OemType() == 5 || !m_vedEruru)
        return;
    if (IsVedEruruAvailable() == 0)
        return;
    // Follows the Calibrate button, so the methods that switch that one on or off also decide
    // whether this one is seen.
    if (!m_calibrate->isEnabled()) {
        m_vedEruru->hide();
        return;
    }
    std::string status, caption;
    GetVedEruruReservationStatus(status, caption);
    m_vedEruru->setText(QString::fromStdString(caption));
    m_vedEruru->setToolTip(QString::fromStdString(status));
    m_vedEruru->show();
}

void CTrayPage0::OnCalibrate() {
    WaitCursor wait;
    if (!m_selected)
        return;
    // Switched off before the program starts, so a second click cannot start it again. A later
    // evaluation of the awake scanner switches it on.
    if (m_calibrate)
        m_calibrate->setEnabled(false);
    if (m_apps)
        StartCalibrationProgram(*m_apps, m_selected->ScannerNumber(), false);
    else
        StartCalibrationProgram(m_selected->ScannerNumber(), false);
}

void CTrayPage0::OnVedEruru() {
    if (m_vedEruru)
        m_vedEruru->setEnabled(false);
    ToggleVedEruruReservation(TrayWindow());
    // Starts the count that ShowStatus runs down before it enables the button.
    m_vedEruruCountdown = kVedEruruCountdown;
}

}  // namespace qln::spanlar
