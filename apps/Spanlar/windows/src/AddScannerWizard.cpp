#include "spanlar/windows/AddScannerWizard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "binding/ScanFwd.h"
#include "frontend/scanner_messages.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/CoreLog.h"
#include "spanlar/ErrorReport.h"
#include "spanlar/OneTouch.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/ScannerReadThread.h"
#include "spanlar/TrayWindowPort.h"
#include "spanlar/windows/InstallUsbDriver.h"
#include "spanlar/windows/SystemTray.h"
#include "spanlar/windows/TrayDlg.h"

namespace qln::spanlar {

namespace {

QString Text(int id) { return QString::fromStdString(AppString(id)); }

bool IsInputEvent(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return true;
    default:
        return false;
    }
}

std::string DisplayNameOf(int number, int size) {
    std::string name(static_cast<std::size_t>(size) + 1, '\0');
    if (ScanFwd_GetScannerNameToDisplay(number, name.data(), static_cast<unsigned char>(std::min(size, 255))) != 0)
        return {};
    name.resize(std::strlen(name.c_str()));
    return name;
}

// The side pictures are the program's own: a band of the product colours
// with the picture's number, drawn at the size asked.
QPixmap SidePicture(int bitmapId, int width, int height) {
    QPixmap p(std::max(width, 1), std::max(height, 1));
    p.fill(Qt::transparent);
    QPainter painter(&p);
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
    g.setColorAt(1, QColor(bitmapId == 268 ? 0x6f : 0x9d, 0xc3, 0xe6));
    painter.fillRect(p.rect(), g);
    return p;
}

}  // namespace

// ---- pages ----

CWizardPageBase::CWizardPageBase(CAddScannerWizard* sheet, int id, bool exterior, unsigned buttons)
    : QWizardPage(nullptr), m_sheet(sheet), m_id(id), m_exterior(exterior), m_buttons(buttons) {
    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("picture1247"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_picture, 0, Qt::AlignTop);
    layout->addStretch(1);
}

bool CWizardPageBase::OnQueryCancel() { return true; }

void CWizardPageBase::initializePage() { OnSetActive(); }

void CWizardPageBase::OnSetActive() {
    FlushInput();
    QList<QWizard::WizardButton> layout{QWizard::Stretch};
    if (m_buttons & kWizBack)
        layout << QWizard::BackButton;
    if (m_buttons & kWizNext)
        layout << QWizard::NextButton;
    if (m_buttons & kWizFinish)
        layout << QWizard::FinishButton;
    layout << QWizard::CancelButton;
    m_sheet->setButtonLayout(layout);
    // The welcome page's height sets the scale every page's picture and
    // fonts use.
    if (m_id == kPageWelcome && height() > 0)
        m_sheet->SetScale(height() / 480.0);
    if (m_exterior)
        SetSidePicture(247, 480, 197);
    else
        SetSidePicture(186, 362, 199);
}

void CWizardPageBase::FlushInput() {
    // Posted-event removal does not reach the window system's input queue:
    // the sheet drops every mouse and key event while the queue is emptied.
    m_sheet->m_dropInput = true;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_sheet->m_dropInput = false;
}

void CWizardPageBase::SetSidePicture(int designWidth, int designHeight, int bitmapId) {
    const double scale = m_sheet->Scale();
    m_picture->setPixmap(SidePicture(bitmapId, static_cast<int>(designWidth * scale), static_cast<int>(designHeight * scale)));
}

QFont CWizardPageBase::TitleFont() const {
    // "Tahoma" where it is installed, else the system's font at that size.
    QFont f = QFontDatabase::hasFamily(QStringLiteral("Tahoma")) ? QFont(QStringLiteral("Tahoma")) : font();
    f.setPixelSize(std::max(1, static_cast<int>(36 * m_sheet->Scale())));
    return f;
}
QFont CWizardPageBase::CompletionFont() const {
    QFont f = TitleFont();
    f.setPixelSize(std::max(1, static_cast<int>(30 * m_sheet->Scale())));
    return f;
}

void CWizardPageBase::AddSelf() { m_sheet->AddPage(this); }

// ---- the sheet ----

std::string CAddScannerWizard::ScannerDisplayName(int scannerNumber, int size) { return DisplayNameOf(scannerNumber, size); }

CAddScannerWizard::CAddScannerWizard(int captionId, bool* doNotRun, QWidget* parent, int scannerNumber)
    : QWizard(parent), m_caption(Text(captionId)), m_doNotRun(doNotRun), m_scannerNumber(scannerNumber) {
    setWindowTitle(m_caption);
    setOption(QWizard::NoBackButtonOnStartPage, true);
    setOption(QWizard::HaveHelpButton, false);
    qApp->installEventFilter(this);
}

CAddScannerWizard::~CAddScannerWizard() {
    qApp->removeEventFilter(this);
    for (CWizardPageBase* p : m_pages)
        if (p && !HasPage(p->Id()))
            delete p;
    CloseScannerDevice();
    if (m_libraryOpened) {
        if (m_scannersChanged && *m_scannersChanged)
            CloseAllScanners();
        else
            ScanFwd_CloseLib();
    }
}

void CAddScannerWizard::CreatePages(bool* scannersChanged, bool localMode) {
    m_scannersChanged = scannersChanged;
    SetScannersChanged(false);
    if (m_scannerNumber != 0)
        OpenScannerDevice(m_scannerNumber);
    m_localMode = localMode;
    m_displayName = "-";
    m_pages = {new CWizardPage1(this), new CWizardPage2(this), new CWizardPage3(this), new CWizardPage4(this),
               new CWizardPage10(this)};
    AddPage(m_pages[kPageWelcome]);
    AddPage(m_pages[kPageConnection]);
    setWizardStyle(QWizard::ModernStyle);
    ScanFwd_OpenLib();
    m_libraryOpened = true;
}

CWizardPageBase* CAddScannerWizard::Page(int id) const {
    return id >= 0 && id < static_cast<int>(m_pages.size()) ? m_pages[static_cast<std::size_t>(id)] : nullptr;
}

bool CAddScannerWizard::HasPage(int id) const { return std::find(m_order.begin(), m_order.end(), id) != m_order.end(); }

void CAddScannerWizard::AddPage(CWizardPageBase* page) {
    if (!page || HasPage(page->Id()))
        return;
    m_order.insert(std::upper_bound(m_order.begin(), m_order.end(), page->Id()), page->Id());
    setPage(page->Id(), page);
}

void CAddScannerWizard::RemovePage(CWizardPageBase* page) {
    if (!page || !HasPage(page->Id()))
        return;
    m_order.erase(std::find(m_order.begin(), m_order.end(), page->Id()));
    removePage(page->Id());
    page->setParent(nullptr);
}

int CAddScannerWizard::nextId() const {
    auto it = std::find(m_order.begin(), m_order.end(), currentId());
    if (it == m_order.end())
        return -1;
    if (++it != m_order.end())
        return *it;
    // Later pages join in the Next of the page before them; until then the
    // sheet counts on the completion page, so that a person is offered Next
    // (QWizard shows it only when a page follows) and not Finish.
    return currentId() == kPageCompletion ? -1 : static_cast<int>(kPageCompletion);
}

bool CAddScannerWizard::SleepPageJoins() {
    if (m_sleepRule)
        return m_sleepRule(m_device.get());
    // The energy-saver record and the timer reading are the sleep page's own.
    auto* sleep = static_cast<CWizardPage4*>(Page(kPageSleep));
    return sleep && sleep->Decide().joins;
}

void CAddScannerWizard::OpenScannerDevice(int scannerNumber) {
    CloseScannerDevice();
    ScanFwd_ApplyDataProcessing(0);
    auto device = std::make_unique<CScannerDevice>(scannerNumber);
    if (device->Open() != 0) {
        device->Close();
        return;
    }
    device->ReadStatus(false);
    m_device = std::move(device);
}

void CAddScannerWizard::CloseScannerDevice() {
    if (!m_device)
        return;
    if (m_device->IsOpen())
        m_device->Close();
    m_device.reset();
}

void CAddScannerWizard::CloseAllScanners() {
    // The reader uses the handles this closes; the starting code resumes it.
    if (m_pauseReader)
        m_pauseReader();
    int number = 0, isOpen = 0;
    for (int first = 1; ScanFwd_GetNextScanner(&number, &isOpen, first) == 0; first = 0) {
        if (isOpen != 1)
            continue;
        for (int i = 0; i < kCloseScannerMax && ScanFwd_CloseScanner(number) == 0; ++i) {
        }
    }
    // Every open of the library in this program is undone; a library whose
    // entry is missing, or that answers 0 for ever, ends the loop too.
    for (int i = 0; i < kCloseLibMax; ++i) {
        if (ScanFwd_CloseLib() != 0)
            break;
        int h = 0, open = 0;
        if (ScanFwd_GetNextScanner(&h, &open, 1) != 0)
            break;
    }
}

void CAddScannerWizard::ListLocalScanners() {
    m_localNames.clear();
    CloseScannerDevice();
    CloseAllScanners();
    ScanFwd_OpenLib();
    std::vector<int> found;
    int number = 0, isOpen = 0;
    for (int first = 1; ScanFwd_GetNextScanner(&number, &isOpen, first) == 0; first = 0) {
        if (!ScanFwd_IsAutoConfigured(number))
            continue;
        ScanFwd_ApplyDataProcessing(0);
        ScanFwd_OpenScanner(number);
        m_localNames.push_back(DisplayNameOf(number, 64));
        found.push_back(number);
    }
    if (!found.empty())
        OpenScannerDevice(found.front());
}

bool CAddScannerWizard::FindNetworkScanner(const std::string& name, const std::string& ip, const std::string& serial) {
    CloseAllScanners();
    ScanFwd_OpenLib();
    const std::string inParentheses = "(" + name + ")";
    m_localNames.clear();
    CloseScannerDevice();
    m_report = "ScannerList:\n";
    int number = 0, isOpen = 0;
    for (int first = 1; ScanFwd_GetNextScanner(&number, &isOpen, first) == 0; first = 0) {
        std::string line;
        switch (ScanFwd_GetHardwareType(number)) {
        case 4: {
            ScanFwd_ApplyDataProcessing(0);
            OpenScannerDevice(number);
            const std::string readSerial = m_device ? m_device->GetTextProperty(saSerialNumber) : std::string();
            if (!readSerial.empty() && readSerial == serial)
                return true;
            const std::string display = DisplayNameOf(number, 64);
            if (display.size() >= inParentheses.size() &&
                display.compare(display.size() - inParentheses.size(), inParentheses.size(), inParentheses) == 0)
                return true;
            char host[65] = {};
            ScanFwd_GetHostIp(number, host, 64);
            if (host == ip)
                return true;
            line = "'" + display + "' - '" + host + "' , serial " + readSerial;
            CloseScannerDevice();
            break;
        }
        case 1: line = "USB scanner"; break;
        case 5: line = "USBcy scanner"; break;
        case 3: line = "Firewire scanner"; break;
        default: line = "bad scanner"; break;
        }
        m_report += std::to_string(number) + ": " + line + "\n";
    }
    m_report += "Scanner '" + name + "' not found (IP: " + ip + " Ser: " + serial + ")\n";
    ReportError(MakeResultCode(20), m_report, kBoxOk, false);
    return false;
}

void CAddScannerWizard::ReserveVedEruruOnExit() {
    if (!m_device)
        return;
    SetVedEruruScanner(m_device.get());
    // Reserved by anybody: the scanner names an owner.
    const bool reserved = !m_device->GetTextProperty(saVedEruruOwner).empty();
    if (IsVedEruruReservationSupported() == kShowReservation && !reserved && m_window)
        VedEruruReservationThread(*m_window);
    SetVedEruruScanner(nullptr);
}

void CAddScannerWizard::reject() {
    auto* page = qobject_cast<CWizardPageBase*>(currentPage());
    if (page && !page->OnQueryCancel())
        return;
    QWizard::reject();
}

bool CAddScannerWizard::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool ours = widget && (widget == this || isAncestorOf(widget));
    if (ours && m_dropInput && IsInputEvent(event->type()))
        return true;
    // Alt with the keypad 0 is the other platform's focus-cue sequence; it
    // must do nothing here either.
    if (ours && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_0 && (key->modifiers() & Qt::AltModifier))
            return true;
    }
    return QWizard::eventFilter(watched, event);
}

void CAddScannerWizard::showEvent(QShowEvent* event) {
    QWizard::showEvent(event);
    setWindowTitle(m_caption);
    raise();
}

// ---- the starting code ----

bool RunAddScannerWizardSheet(CTrayDlg& window, bool localMode, int scannerNumber, bool* doNotRun) {
    bool changed = false;
    {
        CAddScannerWizard wizard(37, doNotRun, &window, scannerNumber);
        wizard.SetTrayWindow(&window);
        wizard.SetReaderPause([&window] {
            if (CScannerReadThread* reader = window.Reader()) {
                reader->Pause();
                reader->SetEnabled(false);
            }
        });
        wizard.CreatePages(&changed, localMode);
        wizard.exec();
    }
    return changed;
}

void ResumeReaderAfterWizard(CTrayDlg& window) {
    if (CScannerReadThread* reader = window.Reader()) {
        reader->SetEnabled(true);
        reader->Resume();
    }
}

bool RunAddScannerWizard(CTrayDlg& window, bool localMode, int scannerNumber) {
    CSystemTray& tray = window.Tray();
    tray.OnMessage(frontend::kScannerBusyMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
    bool doNotRun = false;
    const bool changed = RunAddScannerWizardSheet(window, localMode, scannerNumber, &doNotRun);
    if (changed)
        window.RescanAll(false, false);
    ResumeReaderAfterWizard(window);
    tray.OnMessage(frontend::kScannerFreeMessage, CSystemTray::kOwnMarkerW, CSystemTray::kOwnMarkerL);
    return changed;
}

}  // namespace qln::spanlar
