/*
 * Fills the "Info" page of the tray dialog with identification, features, times, firmware and log
 * counters of the current scanner. Slow device reads run on a worker thread, which waits for full
 * or quick requests and posts each finished record back to the page's own thread. A generation
 * number lets the page discard records that belong to an earlier activation. A full update
 * rebuilds the grid, while a quick one normally just refreshes the values of rows remembered by
 * pointer. If no worker is running, the same reads are done directly in RequestUpdate.
 */
#include "spanlar/windows/InfoPage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLocale>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "lowlevel/settings/data_folders.h"
#include "lowlevel/settings/installed_product.h"
#include "operator/OperatorPrompt.h"
#include "platform/run_program.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/InfoGrid.h"
#include "spanlar/windows/SecondaryDialogs.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(int id) { return AppString(id); }

// One number into a table text with a single conversion (%d, %u, %4.1f and
// the like). The conversion is checked against the argument before it is
// handed to the C library, so a translated text cannot make it read anything
// else; a text without a fitting conversion is shown as it is.
template <typename T>
std::string FormatNumber(const std::string& format, T value) {
    const std::size_t at = format.find('%');
    if (at == std::string::npos)
        return format;
    std::size_t end = at + 1;
    // Skips width, precision and flags: for "%4.1f" this stops at the f.
    while (end < format.size() && (std::isdigit(static_cast<unsigned char>(format[end])) || format[end] == '.' ||
                                   format[end] == '-' || format[end] == ' '))
        ++end;
    // Stops when the text ends before a conversion letter, or when the part before the letter is
    // unusually long.
    if (end >= format.size() || end - at > 8)
        return format;
    const char conversion = format[end];
    const std::string spec = format.substr(at, end - at + 1);
    char buffer[64] = {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The argument type picks the one accepted letter: floating point needs f, signed d, unsigned
    // u. A caller must therefore pass the type its text expects, or the text appears unformatted.
    if constexpr (std::is_floating_point_v<T>) {
        if (conversion != 'f')
            return format;
        std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<double>(value));
    } else if constexpr (std::is_signed_v<T>) {
        if (conversion != 'd')
            return format;
        std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<int>(value));
    } else {
        if (conversion != 'u')
            return format;
        std::snprintf(buffer, sizeof buffer, spec.c_str(), static_cast<unsigned>(value));
    }
#pragma GCC diagnostic pop
    // Text around the conversion is kept, so "about %d left" with 5 becomes "about 5 left".
    return format.substr(0, at) + buffer + format.substr(end + 1);
}

// Text without the placeholder comes back unchanged. Repeated calls fill successive placeholders
// from left to right.
std::string ReplaceFirst(std::string text, const std::string& what, const std::string& with) {
    const std::size_t at = text.find(what);
    if (at != std::string::npos)
        text.replace(at, what.size(), with);
    return text;
}

// Ties the override cursor to a scope, so it is restored on every way out, exceptions included.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

bool FileReadable(const std::filesystem::path& path) {
    std::ifstream in(path);
    return in.good();
}

std::string ProductDisplayName() {
    const std::string& name = lowlevel::GetInstalledProductInfo().name;
    return name.empty() ? std::string("Spanlar") : name;
}

}  // namespace

namespace info {

// A field that would reach past the end of the block reads as 0.
uint32_t Field32(std::span<const uint8_t> block, std::size_t at) {
    if (at + 4 > block.size())
        return 0;
    return settings::HostField32(block, at);
}

// Splits off days, hours and minutes in turn and drops zero parts. 93784 seconds give 1 day, 2
// hours and 3 minutes; the last 4 seconds are left out, as seconds appear only when all larger
// parts are zero.
std::string FormatDuration(uint32_t seconds) {
    uint32_t rest = seconds, days = 0, hours = 0, minutes = 0;
    if (rest >= 86400) {
        days = rest / 86400;
        rest %= 86400;
    }
    if (rest >= 3600) {
        hours = rest / 3600;
        rest %= 3600;
    }
    if (rest >= 60) {
        minutes = rest / 60;
        rest %= 60;
    }
    std::string text;
    if (days)
        text += std::to_string(days) + " " + S(days > 1 ? 57739 : 57738) + " ";
    if (hours)
        text += std::to_string(hours) + " " + S(hours > 1 ? 57741 : 57740) + " ";
    if (minutes)
        text += std::to_string(minutes) + " " + S(minutes > 1 ? 57737 : 57736);
    // Covers durations below a minute, including 0, which shares text 57742 with 1.
    if (!days && !hours && !minutes)
        text = std::to_string(rest) + " " + S(rest > 1 ? 57743 : 57742);
    return text;
}

// Values count 1200 to the inch. Below family 28 the fraction is cut, so 3000 shows as 2; from 28
// on, 2.5 goes to the format of text 116.
std::string MonoSpeedText(int family, int value) {
    const double d = value / 1200.0;
    if (family < 28)
        return FormatNumber(S(88), static_cast<int>(d));
    return FormatNumber(S(116), d);
}

std::string ColorSpeedText(int family, int value) {
    // These families round to the nearest whole number: 1800 gives (1800 + 600) / 1200 = 2. The
    // 64-bit sum cannot overflow for a large value.
    if (family == 12 || family == 13 || family == 27)
        return FormatNumber(S(88), static_cast<int>((int64_t{value} + 600) / 1200));
    if (family < 28) {
        // Keeps quarter steps: 1500 gives q = 5 and shows 1.25 through text 95, while 2400 gives q
        // = 8 and shows a plain 2 through text 88.
        const int q = value / 300;  // quarter inches per second
        if (q % 4 != 0)
            return FormatNumber(S(95), q * 0.25);
        return FormatNumber(S(88), q / 4);
    }
    return FormatNumber(S(116), value / 1200.0);
}

std::string ReleaseText(const std::string& release, const std::string& revision, int family) {
    // Removes leading zeros, so "0012" becomes "12" and a text of zeros alone becomes empty.
    auto strip = [](const std::string& s) {
        const std::size_t first = s.find_first_not_of('0');
        return first == std::string::npos ? std::string() : s.substr(first);
    };
    std::string rev = strip(revision);
    // For these families only the part before the dot counts: "3.07" becomes "3". Without a dot,
    // find gives npos and the whole text stays.
    if (family == 18 || family == 24 || family == 25 || family == 26)
        rev = rev.substr(0, rev.find('.'));
    return ReplaceFirst(ReplaceFirst(S(1), "%s", strip(release)), "%s", rev);
}

// The shift divides by 1024 and rounds down, so 2047 shows as 1. The numbered placeholders may
// stand in either order in a translated text.
std::string StorageText(uint32_t totalMb, uint32_t freeMb) {
    std::string t = S(10);
    t = ReplaceFirst(t, "%1!d!", std::to_string(static_cast<int>(totalMb >> 10)));
    return ReplaceFirst(t, "%2!d!", std::to_string(static_cast<int>(freeMb >> 10)));
}

std::string TrimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    return text;
}

// Has three outcomes: text 2001 for a failed read or a year from 2500 on, nullopt for fields
// outside their ranges, and otherwise the formatted time. FetchDetails treats nullopt differently
// from text 2001.
std::optional<std::string> ScannerTimeText(const settings::DateTime& record, bool readOk) {
    const int year = settings::HostField16(record, 0);
    if (!readOk || year >= 2500)
        return S(2001);
    const int month = settings::HostField16(record, 2), day = settings::HostField16(record, 4);
    int hour = settings::HostField16(record, 6);
    const int minute = settings::HostField16(record, 8), second = settings::HostField16(record, 10);
    const int afternoon = settings::HostField16(record, 12);
    // The value 2 marks the second half of the day, so hour 3 becomes 15. Any nonzero value also
    // selects text 12 as the format instead of text 11.
    if (afternoon != 0 && afternoon == 2)
        hour += 12;
    // These checks must come before strftime, which is not defined for fields outside their normal
    // ranges.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    const std::string format = S(afternoon != 0 ? 12 : 11);
    char buffer[128] = {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // strftime returns 0 when the result does not fit, and the returned text is then empty.
    const std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
#pragma GCC diagnostic pop
    return std::string(buffer, n);
}

// 100 inches become 254 in metric units. The multiplication can exceed 32 bits, and converting
// such a double to unsigned is undefined, hence the upper limit.
std::string LengthText(uint32_t inches, bool metric) {
    const double v = static_cast<double>(inches) * (metric ? 2.54 : 1.0);
    return FormatNumber(S(metric ? 57723 : 57724), static_cast<unsigned>(std::min(v, 4294967295.0)));
}

// Counts completed hours only: 7199 seconds show as 1.
std::string LightOnText(uint32_t seconds) { return FormatNumber(S(57725), seconds / 3600u); }

// 43200 / 1200 gives 36".
std::string ScanWidthText(int width) { return std::to_string(width / 1200) + "\""; }

std::string UsbRateText(int measured, bool superSpeed, int maxDataRate) {
    std::string text = S(89);
    if (measured > 0) {
        // The measured rate is capped by the device's own maximum: with a maxDataRate of 41943040,
        // which is 40 after the division, a measurement of 60 shows as 40.
        const int rate = std::min(maxDataRate / 1048576, measured);
        text += "  " + FormatNumber(S(superSpeed ? 109 : 111), rate);
    }
    return text;
}

}  // namespace info

CTrayPage4::CTrayPage4() : CTrayPageBase(QStringLiteral("Info"), 177) {
    m_lengthFormat = S(57723);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CTrayPage4::~CTrayPage4() {
    // The worker runs on this object's members, so it has to be joined before they are destroyed.
    m_timer.stop();
    StopWorker();
}

void CTrayPage4::SetMetric(bool metric) {
    m_metric = metric;
    m_lengthFormat = S(metric ? 57723 : 57724);
}

void CTrayPage4::SetScanner(CScannerDevice* scanner) {
    // Must be compared before the base class takes over the new scanner; afterwards the two would
    // be equal. The flag turns the next quick update into a full one.
    m_scannerChanged = scanner != Scanner();
    CTrayPageBase::SetScanner(scanner);
    m_family = scanner ? scanner->GetNumericProperty(naSoftwareScannerFamily) : -1;
}

bool CTrayPage4::OnInitDialog() {
    CTrayPageBase::OnInitDialog();
    auto* layout = new QVBoxLayout(this);
    m_grid = new CMyMFCPropertyGridCtrl(this);
    layout->addWidget(m_grid);
    SetMetric(QLocale().measurementSystem() == QLocale::MetricSystem);
    return true;
}

bool CTrayPage4::Asleep() const { return TrayWindow() && TrayWindow()->SleepMode(); }

// Removing the rows deletes them, so every remembered row pointer is cleared here too; a quick
// update would otherwise write to a deleted row.
void CTrayPage4::ClearGrid() {
    if (m_grid)
        m_grid->RemoveAll();
    m_currentGroup = nullptr;
    m_rowUptime = m_rowAdjustment = m_rowCalibration = m_rowScannerTime = nullptr;
    m_rowScans = m_rowLength = m_rowMovement = m_rowLightOn = m_rowErrorLog = m_rowCloud = nullptr;
}

// Compares the displayed name, so the search depends on the current language, and the first match
// wins. Hidden rows are found too.
CGridProperty* CTrayPage4::FindRow(const QString& name) const {
    if (!m_grid)
        return nullptr;
    for (int g = 0; g < m_grid->topLevelItemCount(); ++g) {
        QTreeWidgetItem* group = m_grid->topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r)
            if (group->child(r)->text(0) == name)
                return dynamic_cast<CGridProperty*>(group->child(r));
    }
    return nullptr;
}

bool CTrayPage4::OnSetActive() {
    WaitCursor wait;
    ClearGrid();
    m_currentGroup = m_grid->AddGroup(Q(S(64)));
    // These rows need no scanner, so the page has content before the first device data arrives.
    AddApplicationRows(m_currentGroup);
    StartWorker();
    m_active = true;
    m_timer.start(static_cast<int>(m_refreshPeriod));
    return CTrayPageBase::OnSetActive();
}

bool CTrayPage4::OnKillActive() {
    m_active = false;
    SetModified(false);
    // The worker is not stopped here. The timer fires after a tenth of the usual period, and
    // OnTimer then sees the page inactive and ends both worker and timer.
    m_timer.start(static_cast<int>(m_refreshPeriod / 10));
    return CTrayPageBase::OnKillActive();
}

void CTrayPage4::OnTimer() {
    if (!m_active || !IsPageVisible()) {
        StopWorker();
        m_timer.stop();
        return;
    }
    const bool polling = !TrayWindow() || TrayWindow()->PollingEnabled();
    if (polling)
        RequestUpdate(true);
}

// std::thread reports a failed start by throwing; the false result makes the page do its reads
// without a worker.
bool CTrayPage4::LaunchWorkerThread() {
    try {
        m_worker = std::thread(&CTrayPage4::WorkerLoop, this);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void CTrayPage4::StartWorker() {
    // A fresh activation: whatever an older worker still hands over is dropped.
    m_data = InfoRecord{};
    m_data.generation = ++m_generation;
    if (!Scanner()) {
        RequestUpdate(false);
        return;
    }
    if (m_worker.joinable() && !m_workerEnded.load())
        return;
    // A thread that has ended still needs a join, because assigning to a joinable std::thread
    // terminates the program.
    if (m_worker.joinable())
        m_worker.join();
    {
        std::lock_guard lock(m_lock);
        // The stop request of an earlier StopWorker would otherwise end the new thread at once.
        m_fullAsked = m_quickAsked = m_stopAsked = false;
        m_workerScanner = Scanner();
    }
    // Reset before the launch, since the thread itself sets the flag when it ends and a later
    // reset could erase that.
    m_workerEnded = false;
    if (!LaunchWorkerThread())
        m_workerEnded = true;
    RequestUpdate(false);
}

// Blocks until the worker has finished its current reads. The flag is set under the lock so that a
// worker about to wait cannot miss it. A second call is harmless, as the thread is no longer
// joinable.
void CTrayPage4::StopWorker() {
    {
        std::lock_guard lock(m_lock);
        m_stopAsked = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

// Returns true when the request was handed to the worker, and false when the work was done here
// before returning.
bool CTrayPage4::RequestUpdate(bool quick) {
    if (!m_worker.joinable() || m_workerEnded.load()) {
        // No worker: the reads run here.
        if (Scanner()) {
            // Works on a copy, so an exception halfway leaves the last good data in place.
            InfoRecord record = m_data;
            try {
                if (!quick || m_scannerChanged)
                    FetchStorage(record, Scanner());
                FetchDetails(record, Scanner());
                m_data = record;
            } catch (...) {
                ReportApplicationError(MakeResultCode(kInfoWorkerExceptionMessage), kInfoWorkerException, 0, false);
            }
        }
        Populate(quick);
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_workerScanner = Scanner();
        // A quick request after a scanner change is raised to a full one, as storage and rows
        // belong to the old device. Being flags, repeated requests collapse into one fetch.
        if (quick && !m_scannerChanged)
            m_quickAsked = true;
        else
            m_fullAsked = true;
    }
    m_wake.notify_all();
    return true;
}

// Runs on the worker thread. The lock covers only picking up a request, never the device reads, so
// the page can post new requests meanwhile.
void CTrayPage4::WorkerLoop() {
    for (;;) {
        bool full = false;
        uint64_t generation = 0;
        CScannerDevice* scanner = nullptr;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_fullAsked || m_quickAsked || m_stopAsked; });
            // A full fetch goes first because it includes what a quick one reads. Stop is honoured
            // only when neither is pending, so waiting requests are still served.
            if (m_fullAsked) {
                m_fullAsked = false;
                full = true;
            } else if (m_quickAsked) {
                m_quickAsked = false;
            } else {
                break;
            }
            // Taken before the reads start, so a record begun under an earlier activation can be
            // recognised when it arrives.
            generation = m_generation.load();
            scanner = m_workerScanner;
        }
        InfoRecord record;
        record.generation = generation;
        record.scanner = scanner;
        try {
            if (full)
                FetchStorage(record, scanner);
            FetchDetails(record, scanner);
        } catch (...) {
            // An exception leaving a thread function would terminate the program. It is reported
            // instead, and the ended flag sends later requests down the direct path in
            // RequestUpdate.
            ReportApplicationError(MakeResultCode(kInfoWorkerExceptionMessage), kInfoWorkerException, 0, false);
            m_workerEnded = true;
            return;
        }
        QPointer<CTrayPage4> self(this);
        // The queued call moves the record to the page's thread, the only one that may touch the
        // grid. The guarded pointer turns the call into nothing if the page is gone by then.
        QMetaObject::invokeMethod(
            this, [self, record, full] { if (self) self->TakeRecord(record, !full); }, Qt::QueuedConnection);
    }
    m_workerEnded = true;
}

void CTrayPage4::TakeRecord(const InfoRecord& record, bool quick) {
    // Drops results from an earlier activation or from a scanner that is no longer selected.
    if (record.generation != m_generation.load() || (record.scanner && record.scanner != Scanner()))
        return;
    // The worker's storage text belongs to a full fetch; a quick one keeps the last.
    const std::string storage = m_data.storage;
    m_data = record;
    if (quick)
        m_data.storage = storage;
    else
        m_scannerChanged = false;
    Populate(quick);
}

void CTrayPage4::FetchStorage(InfoRecord& record, CScannerDevice* s) {
    // Cleared first, so a missing feature or a failed read leaves it empty, and PopulateFeatures
    // then omits the row.
    record.storage.clear();
    if (!s || s->GetNumericProperty(naDeviceFeatureStorage) == 0)
        return;
    uint32_t total = 0, free = 0;
    if (s->ReadStorage(&total, &free) == 0)
        record.storage = info::StorageText(total, free);
}

void CTrayPage4::FetchDetails(InfoRecord& record, CScannerDevice* s) {
    if (!s)
        return;
    char text[32] = {};
    const bool read = s->ReadLastCalibration(text, sizeof text);
    // The length is bounded by the buffer, in case the text fills it without a terminator.
    const std::string calibration(text, strnlen(text, sizeof text));
    // Two characters or fewer count as no calibration and show text 2001.
    record.lastCalibration = read && calibration.size() > 2 ? calibration : S(2001);
    record.scannerTime.clear();
    if (s->GetNumericProperty(naDeviceFeatureTime) != 0) {
        settings::DateTime dt{};
        const int result = s->ReadDateTime(&dt);
        const std::optional<std::string> t = info::ScannerTimeText(dt, result == 0);
        // An impossible clock value also discards the calibration text and ends the fetch before
        // the device information is read.
        if (!t) {
            record.lastCalibration.clear();
            record.scannerTime.clear();
            return;
        }
        record.scannerTime = *t;
    }
    if (s->ReadDeviceInfo(&record.deviceInfo) != 0)
        record.deviceInfo[0] = 0;
}

// The group takes ownership of the row. The returned pointer is good for later SetValue calls
// until ClearGrid.
CGridProperty* CTrayPage4::AddReadOnly(QTreeWidgetItem* group, int nameId, const std::string& value) {
    auto* row = new CPropertyGridReadOnlyProperty(Q(S(nameId)), Q(value));
    group->addChild(row);
    return row;
}

void CTrayPage4::AddApplicationRows(QTreeWidgetItem* group) {
    const std::string product = ProductDisplayName();
    // Text 70 holds two placeholders: the first takes the installed product's version, the second
    // the application's.
    std::string version = ReplaceFirst(S(70), "%s", lowlevel::GetInstalledProductInfo().version);
    version = ReplaceFirst(version, "%s", QCoreApplication::applicationVersion().toStdString());
    group->addChild(new CPropertyGridReadOnlyProperty(Q(product), Q(version)));
    if (OemType() != 2) {
        QString about = Q(ReplaceFirst(S(57718), "%s", product));
        // An ampersand marks a shortcut key in menu texts but would appear literally in a grid
        // cell.
        about.remove(QLatin1Char('&'));
        // One row carries two links: the name opens the about box and the value the release note.
        group->addChild(new CLinkProperty(about, this, kCmdAboutRow, Q(S(57733)), 1, true, kCmdReleaseNote));
    }
}

// With update set, no row is created and only its visibility changes, which is why the group may
// then be null.
void CTrayPage4::AddErrorLogRow(QTreeWidgetItem* group, bool update) {
    if (OemType() == 2 || OemType() == 5)
        return;
    // Checked on each call, so the row appears once the log can be read and disappears when it
    // cannot.
    const bool readable = FileReadable(lowlevel::GetErrorLogFilePath(OemType()));
    if (!update && !m_rowErrorLog && group) {
        m_rowErrorLog = new CLinkProperty(Q(S(132)), this, kCmdViewErrorLog, QString(), 1, false, 0);
        group->addChild(m_rowErrorLog);
    }
    if (m_rowErrorLog)
        m_rowErrorLog->setHidden(!readable);
}

void CTrayPage4::Populate(bool quick) {
    if (!HasWindow())
        return;
    CScannerDevice* s = Scanner();
    // A quick update rebuilds nothing while a scanner is present. Without one, the empty view is
    // built a single time and m_emptyViewBuilt stops later quick updates from repeating it.
    if (!quick || (!s && !m_emptyViewBuilt)) {
        ClearGrid();
        m_scannerChanged = false;
        if (!s) {
            QTreeWidgetItem* id = m_grid->AddGroup(Q(S(64)));
            AddApplicationRows(id);
            m_grid->AddGroup(Q(S(80)));
            m_grid->AddGroup(Q(S(96)));
            m_grid->AddGroup(Q(S(112)));
            AddErrorLogRow(m_grid->AddGroup(Q(S(128))), false);
        }
    }
    if (!s) {
        m_emptyViewBuilt = true;
        return;
    }
    m_emptyViewBuilt = false;
    // The rows still describe the previous scanner, so they are thrown away and the rest runs as a
    // full update, which creates new ones.
    if (quick && m_scannerChanged) {
        m_scannerChanged = false;
        ClearGrid();
        quick = false;
    }
    // Makes up for a fetch that brought no device information by reading it here, on the page's
    // thread.
    if (!m_data.DeviceInfoLoaded() && s->ReadDeviceInfo(&m_data.deviceInfo) != 0)
        m_data.deviceInfo[0] = 0;
    PopulateIdentification(quick);
    PopulateFeatures(quick);
    PopulateTime(quick);
    PopulateFirmware(quick);
    PopulateLog(quick);
}

void CTrayPage4::PopulateIdentification(bool quick) {
    CScannerDevice* s = Scanner();
    if (!quick) {
        QTreeWidgetItem* g = m_currentGroup = m_grid->AddGroup(Q(S(64)));
        AddReadOnly(g, 65, s->GetTextProperty(saSerialNumber));
        const auto& block = m_data.deviceInfo;
        // The first byte must exceed 120 before the id at offset 89 is used. At most five
        // characters are taken, ending at the first zero.
        if (block[0] > 120) {
            const auto begin = block.begin() + 89;
            std::string id(begin, std::find(begin, begin + 5, uint8_t{0}));
            if (OemType() == 1 && s->GetTextProperty(saCameraBoardTypeRevision) == "CBLA" &&
                (s->GetNumericProperty(naHwSUBoardIdentifier) & 0x1F) == 12)
                id += " - Model 2";
            AddReadOnly(g, 66, id);
        }
        if (s->GetNumericProperty(naDeviceInfoAvailable) == 1) {
            const std::string ip = info::TrimRight(s->GetTextProperty(saIpAddress));
            if (!ip.empty()) {
                AddReadOnly(g, 68, ip);
                AddReadOnly(g, 69, s->GetTextProperty(saMACAddress));
            }
            if (s->GetNumericProperty(naAdvancedScannerFeatures) & 0x40) {
                // Created hidden; the part below reveals it once the cloud is enabled and a server
                // is known.
                m_rowCloud = AddReadOnly(g, 76, "");
                m_rowCloud->setHidden(true);
            }
        }
        const std::string iccNew = s->GetTextProperty(saICCprofilePrefixNew);
        const std::string iccOld = s->GetTextProperty(saICCprofilePrefixOld);
        if (!iccNew.empty())
            AddReadOnly(g, 71, iccNew + ".icm");
        else if (!iccOld.empty())
            AddReadOnly(g, 71, iccOld + " sRGB normal.icm");
        AddApplicationRows(g);
    }
    // Runs on quick updates as well, so switching the cloud on or off shows without a rebuild.
    if (m_rowCloud) {
        bool on = false;
        if (s->IsCloudEnabled(&on) == 0 && on) {
            const std::string server = s->ReadCloudServer();
            // Without a server the pointer is dropped too, so the row is not tried again until the
            // next rebuild. A disabled cloud merely hides it and is asked again next time.
            if (server.empty()) {
                m_rowCloud->setHidden(true);
                m_rowCloud = nullptr;
            } else {
                m_rowCloud->SetValue(Q(server + s->ReadCloudPort()));
                m_rowCloud->setHidden(false);
            }
        } else {
            m_rowCloud->setHidden(true);
        }
    }
}

void CTrayPage4::PopulateFeatures(bool quick) {
    if (quick)
        return;
    CScannerDevice* s = Scanner();
    QTreeWidgetItem* g = m_currentGroup = m_grid->AddGroup(Q(S(80)));
    AddReadOnly(g, 81, info::ScanWidthText(s->GetNumericProperty(naScannerWidth)));
    // A property of 0 means there is nothing to show, and the row is left out; the colour speed
    // and resolution below follow the same rule.
    if (const int bw = s->GetNumericProperty(naSpeedBW))
        AddReadOnly(g, 83, info::MonoSpeedText(m_family, bw));
    if (const int colour = s->GetNumericProperty(naSpeedColor))
        AddReadOnly(g, 82, info::ColorSpeedText(m_family, colour));
    if (const int dpi = s->GetNumericProperty(naMaxDpi))
        AddReadOnly(g, 84, FormatNumber(S(91), dpi));
    if (m_family >= 28 && m_family <= 30) {
        const int type = s->GetNumericProperty(naConnectionType);
        int measured = 0;
        bool super = false;
        // Only connection types 1 and 5 are measured. For the others measured stays 0, and
        // UsbRateText returns its base text without a rate.
        if (type == 1 || type == 5) {
            measured = s->TestConnectionSpeed();
            super = measured > 0 && s->IsSuperSpeed();
        }
        AddReadOnly(g, 86, info::UsbRateText(measured, super, s->GetNumericProperty(naMaxDataRate)));
    }
    if (!m_data.storage.empty())
        AddReadOnly(g, 87, m_data.storage);
}

void CTrayPage4::PopulateTime(bool quick) {
    CScannerDevice* s = Scanner();
    // A full update creates the rows empty; the code after this block fills them, so both kinds of
    // update share one path for the values.
    if (!quick) {
        QTreeWidgetItem* g = m_currentGroup = m_grid->AddGroup(Q(S(96)));
        m_rowUptime = AddReadOnly(g, 97, "");
        if (m_family == 255)
            m_rowAdjustment = AddReadOnly(g, 98, "");
        m_rowCalibration = AddReadOnly(g, 99, "");
        if (s->GetNumericProperty(naDeviceFeatureTime) != 0)
            m_rowScannerTime = AddReadOnly(g, 100, "");
    }
    if (m_rowUptime || m_rowAdjustment) {
        ScannerStatusRecord status;
        // These texts remain when the status cannot be read.
        std::string uptime = S(57690), adjustment = S(57690);
        if (s && s->GetLastStatus(&status) == 0) {
            uptime = Asleep() ? S(57691) : info::FormatDuration(status.Field32(13));
            const uint32_t adjusted = status.Field32(9);
            // All bits set is a marker and not a duration, so it gets its own text.
            adjustment = adjusted == 0xFFFFFFFFu ? S(57713) : info::FormatDuration(adjusted);
        }
        if (m_rowUptime)
            m_rowUptime->SetValue(Q(uptime));
        if (m_rowAdjustment)
            m_rowAdjustment->SetValue(Q(adjustment));
    }
    if (m_rowCalibration)
        m_rowCalibration->SetValue(Q(m_data.lastCalibration));
    if (m_rowScannerTime)
        m_rowScannerTime->SetValue(Q(m_data.scannerTime));
}

void CTrayPage4::PopulateFirmware(bool quick) {
    if (quick)
        return;
    CScannerDevice* s = Scanner();
    QTreeWidgetItem* g = m_currentGroup = m_grid->AddGroup(Q(S(112)));
    AddReadOnly(g, 113,
                info::ReleaseText(s->GetTextProperty(saFirmwareRelease), s->GetTextProperty(saFirmwareRevision),
                                  m_family));
    AddReadOnly(g, 114,
                info::TrimRight(s->GetTextProperty(saFirmwareDateStamp)) + " " + s->GetTextProperty(saFirmwareTimeStamp));
    if (s->GetNumericProperty(naGeneration) != 0) {
        // The date is trimmed and followed by one space only when present. If date and time are
        // both empty, the row is omitted.
        std::string downloaded = info::TrimRight(s->GetTextProperty(saFirmwareDownloadDate));
        if (!downloaded.empty())
            downloaded += " ";
        downloaded += s->GetTextProperty(saFirmwareDownloadTime);
        if (!downloaded.empty())
            AddReadOnly(g, 115, downloaded);
    }
}

void CTrayPage4::PopulateLog(bool quick) {
    CScannerDevice* s = Scanner();
    if (quick) {
        AddErrorLogRow(nullptr, true);
    } else {
        QTreeWidgetItem* g = m_currentGroup = m_grid->AddGroup(Q(S(128)));
        m_rowScans = AddReadOnly(g, 129, "");
        m_rowLength = AddReadOnly(g, 130, "");
        const int type = s->GetNumericProperty(naType);
        m_rowMovement = AddReadOnly(g, type == 3 || type == 8 ? 136 : 131, "");
        // Types 7 and 8, and lie board type 1, get no light row, and its pointer stays null.
        // Otherwise lamp support decides between a row with a reset button and a plain one.
        if (type != 7 && type != 8 && s->GetNumericProperty(naLieBoardType) != 1) {
            if (s->GetNumericProperty(naConsumableLampSupport) != 0) {
                m_rowLightOn = new COneButtonProp(Q(S(133)), QString(), this, Q(S(134)), kCmdResetLamp);
                g->addChild(m_rowLightOn);
            } else {
                m_rowLightOn = AddReadOnly(g, 133, "");
            }
        }
        AddErrorLogRow(g, false);
    }
    // A sleeping scanner shows placeholders in place of counters, while the light row keeps its
    // last value. Awake but without device information, the values stay as they are.
    if (Asleep()) {
        if (m_rowScans)
            m_rowScans->SetValue(Q(S(57691)));
        if (m_rowLength)
            m_rowLength->SetValue(QStringLiteral("  -"));
        if (m_rowMovement)
            m_rowMovement->SetValue(QStringLiteral("  -"));
    } else if (m_data.DeviceInfoLoaded()) {
        const auto& b = m_data.deviceInfo;
        // The counters are 32-bit fields at offsets 1, 9, 13 and 21 of the block; a block too
        // short for one shows 0.
        if (m_rowScans)
            m_rowScans->SetValue(QString::number(info::Field32(b, 1)));
        if (m_rowLength)
            m_rowLength->SetValue(Q(info::LengthText(info::Field32(b, 9), m_metric)));
        if (m_rowMovement)
            m_rowMovement->SetValue(Q(info::LengthText(info::Field32(b, 13), m_metric)));
        if (m_rowLightOn)
            m_rowLightOn->SetValue(Q(info::LightOnText(info::Field32(b, 21))));
    }
}

// Receives the commands of link and button rows. For the release note and the about box, a
// callback in m_actions takes precedence over the tray window; with neither, nothing happens.
void CTrayPage4::OnLinkCommand(int command) {
    switch (command) {
    case kCmdViewErrorLog: OpenErrorLog(); return;
    case kCmdResetLamp: ResetLamp(); return;
    case kCmdReleaseNote:
        if (m_actions.releaseNote)
            m_actions.releaseNote();
        else if (TrayWindow())
            TrayWindow()->PostSysCommand(kSysReleaseNote, 0);
        return;
    case kCmdAboutRow:
        if (m_actions.about)
            m_actions.about();
        else if (TrayWindow())
            TrayWindow()->PostSysCommand(kSysAbout, 0);
        return;
    default: return;
    }
}

void CTrayPage4::OpenErrorLog() {
    // Either Ctrl key: the desktop does not tell the left one apart reliably.
    const bool control = m_actions.controlHeld
                             ? m_actions.controlHeld()
                             : (QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier) != 0;
    // With Ctrl held, the row opens the global table instead of the log, even if the log has
    // become unreadable.
    if (control) {
        if (m_actions.globalTable) {
            m_actions.globalTable();
        } else {
            CGlobalTableDlg table(window());
            table.exec();
        }
        return;
    }
    const std::filesystem::path path = lowlevel::GetErrorLogFilePath(OemType());
    // The file may have vanished since the row was last shown.
    if (!FileReadable(path))
        return;
    if (m_actions.openFile) {
        m_actions.openFile(path.string());
        return;
    }
    // Each way of opening is tried only if the one before it failed; the final message names the
    // path so the user can find the file.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string()))))
        return;
    if (plat::StartDetached({"/usr/bin/xdg-open", path.string()}).started)
        return;
    op::ShowOk(ProductDisplayName(), "The error log could not be opened:\n" + path.string());
}

void CTrayPage4::ResetLamp() {
    op::Prompt p;
    p.caption = ProductDisplayName();
    p.text = S(47);
    p.buttons = op::Buttons::YesNo;
    // No is the default, so confirming by habit does not reset the counter.
    p.defaultAnswer = op::Answer::No;
    p.icon = op::Icon::Information;
    if (op::Ask(p) != op::Answer::Yes)
        return;
    if (CScannerDevice* s = Scanner())
        s->ResetLampCounter();
    // A quick update reads the device information again, which brings the light row up to date.
    RequestUpdate(true);
}

}  // namespace qln::spanlar
