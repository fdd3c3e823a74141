// The wizard's scanner selection page and its greying list.
#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include <dlfcn.h>

#include "binding/ScanFwd.h"
#include "lowlevel/settings/settings_ini.h"
#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"
#include "spanlar/Discovery.h"
#include "spanlar/ScannerDevice.h"
#include "spanlar/windows/AddScannerWizard.h"
#include "spanlar/windows/AdvancedScannerInstallationDlg.h"
#include "spanlar/windows/NetworkScannerSearch.h"

namespace qln::spanlar {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Shows the wait cursor for the length of a scope, early returns included. Qt stacks override
// cursors, so OnSetActive can hold one while Refresh adds its own. Copying is forbidden because a
// second destructor would pop a cursor it did not push.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

constexpr int kRecordRole = Qt::UserRole + 1;

std::string ApplicationName() {
    const QString name = QGuiApplication::applicationDisplayName();
    return name.isEmpty() ? std::string("Spanlar") : name.toStdString();
}

void Tell(const std::string& caption, const std::string& text, op::Icon icon) {
    op::Prompt p;
    p.caption = caption;
    p.text = text;
    p.icon = icon;
    op::Ask(p);
}

// The scanner library's entry of a network scanner at this address or with
// this name at the end of its display name; -1 when it has none.
int LibraryEntryOf(const std::string& label, const std::string& ip) {
    const std::string inParentheses = "(" + label + ")";
    int number = 0, isOpen = 0;
    // The flag is 1 on the first call, to start the enumeration, and 0 afterwards to continue it;
    // a nonzero result ends the loop.
    for (int first = 1; ScanFwd_GetNextScanner(&number, &isOpen, first) == 0; first = 0) {
        if (ScanFwd_GetHardwareType(number) != 4)
            continue;
        // The array is zeroed and one byte larger than the length passed on, so the text stays
        // terminated even if all 64 bytes are filled.
        char host[65] = {};
        ScanFwd_GetHostIp(number, host, 64);
        if (!ip.empty() && ip == host)
            return number;
        const std::string display = CAddScannerWizard::ScannerDisplayName(number, 64);
        // The size is compared first because the subtraction would wrap around on a shorter name.
        // With the label "Lab", "X100 (Lab)" matches and "X100 (Lab) 2" does not.
        if (display.size() >= inParentheses.size() &&
            display.compare(display.size() - inParentheses.size(), inParentheses.size(), inParentheses) == 0)
            return number;
    }
    return -1;
}

// The library's verdict on the scanner of that entry. A library without the
// entry has no rule to refuse a scanner by: the binding's false for a
// missing entry would remove a scanner that only did not answer.
bool LibrarySupportStatus(int entry) {
    // RTLD_NOLOAD yields a handle only if the library is already in the process, and nothing is
    // loaded just to ask. A library that is not loaded therefore counts as one without the entry.
    // The dlclose below gives back the reference taken here.
    void* library = ::dlopen(ScanFwd_GetLibraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    const bool hasEntry = library && ::dlsym(library, "scanSupportStatus");
    if (library)
        ::dlclose(library);
    return hasEntry ? ScanFwd_SupportStatus(entry) : true;
}

}  // namespace

// ---- the list ----

COwnerDrawListBox::COwnerDrawListBox(QWidget* parent) : QListWidget(parent) {
    setObjectName(QStringLiteral("list1133"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Sorting has to stay off: a row number is used directly as an index into m_lines.
    setSortingEnabled(false);
    setUniformItemSizes(true);
    setItemDelegate(new CScannerLineDelegate(this));
    setContextMenuPolicy(Qt::CustomContextMenu);
}

// Gives nullptr for a row without a record, including -1 when no row is current. Both sizes are
// checked because SetLines replaces m_lines before the widget has its new items. The pointer leads
// into m_lines, so it must not be kept across SetLines or InsertLine.
const ScannerListItem* COwnerDrawListBox::Record(int row) const {
    if (row < 0 || row >= static_cast<int>(m_lines.size()) || row >= count())
        return nullptr;
    return &m_lines[static_cast<std::size_t>(row)];
}

void COwnerDrawListBox::SetLines(const ScannerLines& lines, int itemHeight) {
    // The records are replaced before the items, so a signal or repaint during the rebuild finds
    // the new lines and not the old ones.
    m_lines = lines;
    clear();
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        auto* item = new QListWidgetItem(Q(m_lines[i].Text), this);
        // A height of at least 1 is kept because the delegate ignores a hint of 0.
        item->setSizeHint(QSize(0, std::max(itemHeight, 1)));
        item->setData(kRecordRole, static_cast<int>(i));
    }
    // From the sixth line on the scroll bar is always shown. This goes with Refresh, which makes a
    // line about 1/5.4 of the view's height.
    setVerticalScrollBarPolicy(m_lines.size() > 5 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
}

// Works on a copy and rebuilds the list through SetLines, so rows and records stay in step. The
// row is clamped: in a list of three, -1 inserts at the top and 9 appends. The rebuild clears the
// selection, which the caller has to set again.
void COwnerDrawListBox::InsertLine(int row, const ScannerListItem& line, int itemHeight) {
    ScannerLines lines = m_lines;
    lines.insert(lines.begin() + std::clamp(row, 0, static_cast<int>(lines.size())), line);
    SetLines(lines, itemHeight);
}

QSize CScannerLineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    if (const QVariant hint = index.data(Qt::SizeHintRole); hint.isValid() && hint.toSize().height() > 0)
        s.setHeight(hint.toSize().height());
    return s;
}

void CScannerLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ScannerListItem* line = m_list->Record(index.row());
    if (!line)
        return;
    DrawItem(painter, option, *line);
}

void CScannerLineDelegate::DrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                                    const ScannerListItem& line) const {
    painter->save();
    const QPalette& pal = option.palette;
    const bool selected = option.state & QStyle::State_Selected;
    QColor background = pal.color(QPalette::Base);
    QColor text = pal.color(QPalette::Text);
    // A greyed line never gets the highlight, even as the selected row, so the picture agrees with
    // OnSelectionChange, which keeps Next disabled for it.
    if (line.Selectable && selected) {
        background = pal.color(QPalette::Highlight);
        text = pal.color(QPalette::HighlightedText);
    } else if (!line.Selectable) {
        text = pal.color(QPalette::Disabled, QPalette::Text);
    }
    painter->fillRect(option.rect, background);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.rect = option.rect;
        focus.state = option.state;
        focus.backgroundColor = background;
        m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_list);
    }
    painter->setPen(text);
    const QRect r = option.rect.adjusted(4, 0, 0, 0);
    const QString shown = option.fontMetrics.elidedText(Q(line.Text), Qt::ElideRight, r.width());
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    painter->restore();
}

// ---- the page ----

CWizardPage3::CWizardPage3(CAddScannerWizard* sheet) : CWizardPageBase(sheet, kPageSelection, false, kWizBack | kWizNext) {
    setObjectName(QStringLiteral("dialog202"));
    setTitle(Q(AppString(35)));
    // Pages after this one go no way back.
    setCommitPage(true);
    // The commit button takes over the text of Next, so the user sees no difference from the other
    // pages.
    setButtonText(QWizard::CommitButton, sheet->buttonText(QWizard::NextButton));
    // The cast is unchecked: the base class has to give the page a QBoxLayout.
    auto* row = static_cast<QBoxLayout*>(layout());
    auto* c = new QVBoxLayout;
    row->insertLayout(1, c, 1);
    // Drops the spacer at the end of the base layout, if there is one, so the list column gets
    // that room. takeAt hands the item over to the caller, hence the delete.
    if (row->count() > 2 && row->itemAt(row->count() - 1)->spacerItem())
        delete row->takeAt(row->count() - 1);
    m_select = new QLabel(QStringLiteral("Select your scanner"), this);
    m_select->setObjectName(QStringLiteral("text1201"));
    m_select->setWordWrap(true);
    c->addWidget(m_select);
    c->addWidget(new QLabel(QStringLiteral("  Scanners"), this));
    m_list = new COwnerDrawListBox(this);
    c->addWidget(m_list, 1);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("text1200"));
    m_status->setWordWrap(true);
    c->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    m_refresh = new QPushButton(QStringLiteral("Refresh"), this);
    m_refresh->setObjectName(QStringLiteral("button1146"));
    m_advanced = new QPushButton(QStringLiteral("Advanced..."), this);
    m_advanced->setObjectName(QStringLiteral("button1182"));
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_advanced);
    buttons->addStretch(1);
    c->addLayout(buttons);

    m_selectionTimer.setSingleShot(true);
    m_selectionTimer.setInterval(kSelectionChangeMs);
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshWhileEmptyMs);
    connect(&m_selectionTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerSelectionChange); });
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { OnTimer(kTimerRefresh); });
    connect(m_refresh, &QPushButton::clicked, this, &CWizardPage3::Refresh);
    connect(m_advanced, &QPushButton::clicked, this, &CWizardPage3::OnAdvanced);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int) { OnSelectionChange(); });
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { OnDoubleClick(); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint&) { OnInformation(); });
}

CWizardPage3::~CWizardPage3() = default;

// Settings passed in through m_services take precedence; otherwise one object is created on first
// use and kept by the page. They have to be in place before the first activation, because m_search
// is built once with what this returns then.
lowlevel::CSettingsIni& CWizardPage3::Settings() {
    if (m_services.settings)
        return *m_services.settings;
    if (!m_ownSettings)
        m_ownSettings = std::make_unique<lowlevel::CSettingsIni>();
    return *m_ownSettings;
}

// In local mode with a local scanner present this page is skipped: the first name becomes the
// display name and the sleep page is asked to add itself. In every other case the page adds
// itself.
void CWizardPage3::AddToWizard() {
    CAddScannerWizard* s = Sheet();
    if (s->LocalMode()) {
        s->ListLocalScanners();
        if (!s->LocalScannerNames().empty()) {
            s->SetDisplayName(s->LocalScannerNames().front());
            s->Page(kPageSleep)->AddToWizard();
            return;
        }
    }
    AddSelf();
}

bool CWizardPage3::isComplete() const { return m_nextEnabled; }

// QWizard asks isComplete again when completeChanged is emitted, and that is how the button
// follows m_nextEnabled. Setting the flag without the signal would leave the button as it was.
void CWizardPage3::SetNextEnabled(bool enabled) {
    if (m_nextEnabled == enabled)
        return;
    m_nextEnabled = enabled;
    emit completeChanged();
}

bool CWizardPage3::TimerActive(int id) const {
    return id == kTimerRefresh ? m_refreshTimer.isActive() : id == kTimerSelectionChange && m_selectionTimer.isActive();
}

void CWizardPage3::OnSetActive() {
    WaitCursor wait;
    CWizardPageBase::OnSetActive();
    // A commit page shows its own Next.
    Sheet()->setButtonLayout({QWizard::Stretch, QWizard::BackButton, QWizard::CommitButton, QWizard::CancelButton});
    SetSidePicture(60, 60, 268);
    m_refresh->setEnabled(true);
    m_advanced->setEnabled(true);
    // The search object and the saved port are set up once and survive later activations. The port
    // is noted before the user can change it in the advanced dialog, so RestoreDetectionPort can
    // put it back.
    if (m_firstActivation) {
        m_firstActivation = false;
        m_search = std::make_unique<CNetworkScannerSearch>(&Settings());
        m_search->Clear();
        m_search->LoadDetectionPort();
        m_savedDetectionPort = m_search->DetectionPort();
    }
    Refresh();
    m_list->setFocus();
}

// Rebuilds the list from nothing. In local mode with a local scanner it shows just the local
// lines, locks Refresh and Advanced and enables Next at once. Otherwise it searches the network
// and lets the selection decide about Next.
void CWizardPage3::Refresh() {
    WaitCursor wait;
    // A list not laid out yet would give lines too low for their text.
    m_itemHeight = std::max(static_cast<int>(m_list->viewport()->height() / 5.4), m_list->fontMetrics().height() + 6);
    m_localScannerFound = false;
    ScannerLines lines;
    m_list->SetLines(lines, m_itemHeight);
    CAddScannerWizard* s = Sheet();
    s->ListLocalScanners();
    AddLocalLines(lines, s->LocalScannerNames());
    if (s->LocalMode() && !s->LocalScannerNames().empty()) {
        m_select->setText(Q(AppString(51)));
        m_status->setText(Q(AppString(50)));
        m_refresh->setEnabled(false);
        m_advanced->setEnabled(false);
        s->SetDisplayName(s->LocalScannerNames().front());
        // Set before the list is filled, because OnSelectionChange returns at once while this flag
        // is true. Without it a selection change could disable Next again, as local lines are not
        // marked selectable in AddLocalLines.
        m_localScannerFound = true;
        m_list->SetLines(lines, m_itemHeight);
        SetNextEnabled(true);
    } else if (m_search) {
        if (m_services.search)
            m_services.search(*m_search);
        else
            m_search->Search();
        AddDiscoveredLines(lines, m_search->Results());
        m_search->UpdateInstalledScanners(true);
        // Has to follow AddDiscoveredLines: it greys the discovered lines that are already
        // installed and adds lines just for installed scanners that were not found.
        AddInstalledLines(lines, Settings());
        m_list->SetLines(lines, m_itemHeight);
        if (!lines.empty())
            m_list->setCurrentRow(0);
        m_status->setText(Q(AppString(48)));
    }
    // An empty list starts the single-shot timer, whose timeout calls Refresh again, so the search
    // repeats for as long as nothing is found.
    if (m_list->count() == 0)
        m_refreshTimer.start();
    if (!m_localScannerFound) {
        // The selection is judged right away below and once more when this timer runs out.
        m_selectionTimer.start();
        OnSelectionChange();
    }
    m_list->setFocus();
}

void CWizardPage3::OnTimer(int id) {
    if (id == kTimerSelectionChange) {
        m_selectionTimer.stop();
        OnSelectionChange();
    } else if (id == kTimerRefresh) {
        m_refreshTimer.stop();
        Refresh();
    }
}

void CWizardPage3::OnSelectionChange() {
    if (m_localScannerFound)
        return;
    const ScannerListItem* line = m_list->Record(m_list->currentRow());
    // The current row is not necessarily selected, so both are required besides the record's own
    // flag. With no current row the record is null and Next is disabled.
    const bool selectable = line && line->Selectable && m_list->currentItem() && m_list->currentItem()->isSelected();
    SetNextEnabled(selectable);
    if (!selectable)
        m_list->setFocus();
}

// Goes through the button instead of calling validatePage, so a disabled or hidden Next also
// blocks the double click. The click is queued and runs after the list has finished with the mouse
// event, since it may open dialogs or change the page.
void CWizardPage3::OnDoubleClick() {
    QAbstractButton* next = Sheet()->button(QWizard::CommitButton);
    if (next && next->isEnabled() && next->isVisible())
        QMetaObject::invokeMethod(next, "click", Qt::QueuedConnection);
}

void CWizardPage3::OnInformation() {
    const ScannerListItem* line = m_list->Record(m_list->currentRow());
    // Lines from AddLocalLines and AddInstalledLines are given no port, so no information box
    // opens for them. A discovered line keeps its port and its information even when greyed.
    if (!line || line->Port.empty())
        return;
    Tell(line->Text, InformationText(*line), op::Icon::Information);
}

void CWizardPage3::OnAdvanced() {
    if (!m_search)
        return;
    CAdvancedScannerInstallationDlg dialog;
    dialog.Input().detectionPort = m_search->DetectionPort();
    // The manual ports are proposed as one above the detection port: with a detection port of 5000
    // both start at 5001.
    dialog.Input().ipPort = m_search->DetectionPort() + 1;
    dialog.Input().hostPort = m_search->DetectionPort() + 1;
    dialog.DoDataExchange(false);
    const bool ok = m_services.runAdvanced ? m_services.runAdvanced(dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok)
        return;
    if (dialog.Input().mode == AdvancedMode::Automatic) {
        // The new detection port is saved at once, before the wizard is finished. Going back or
        // cancelling undoes this through RestoreDetectionPort.
        m_search->SetDetectionPort(dialog.Input().detectionPort);
        m_search->SaveDetectionPort();
        Refresh();
        m_list->setFocus();
        return;
    }
    std::string host;
    int port = 0;
    uint32_t address = 0;
    dialog.GetResult(&host, &port, &address);
    // The manual line goes to the top and is then made current, because the rebuild inside
    // InsertLine drops the earlier selection.
    m_list->InsertLine(0, ManualLine(host, address, static_cast<unsigned>(port)), m_itemHeight);
    m_list->setCurrentRow(0);
    OnSelectionChange();
    m_list->setFocus();
}

// Before the first activation there is no search and no saved port, so nothing is written.
void CWizardPage3::RestoreDetectionPort() {
    if (!m_search)
        return;
    m_search->SetDetectionPort(m_savedDetectionPort);
    m_search->SaveDetectionPort();
}

// QWizard calls this when the user goes back. The timers are stopped so that no search starts
// while another page is shown.
void CWizardPage3::cleanupPage() {
    RestoreDetectionPort();
    m_refreshTimer.stop();
    m_selectionTimer.stop();
    CWizardPageBase::cleanupPage();
}

bool CWizardPage3::OnQueryCancel() {
    RestoreDetectionPort();
    m_refreshTimer.stop();
    m_selectionTimer.stop();
    return true;
}

void CWizardPage3::StoreRemoteScanner(const ScannerListItem& r) {
    lowlevel::CSettingsIni& ini = Settings();
    // Matching entries are removed before the new one is added, so installing a scanner again
    // replaces its entry and does not double it.
    ini.RemoveRemoteScannersMatching(r.IP, r.HostName, r.Serial);
    ini.AddRemoteScanner(r.IP, r.Port, r.HostName, r.Model, r.Serial, r.Name);
}

void CWizardPage3::ForgetRemoteScanner(const std::string& ip, const std::string& serial) {
    Settings().RemoveRemoteScannersMatching(ip, std::string(), serial);
}

// Stores the chosen scanner and then picks one of three ends: a scanner that opened leads to the
// sleep page, one that did not open but is not refused leads to the completion page, and a refused
// one is removed again and closes the wizard. Returning false keeps QWizard from moving on.
bool CWizardPage3::validatePage() {
    WaitCursor wait;
    // Stopped first because the prompts below run an event loop, in which a timeout would call
    // Refresh and rebuild the list under the selected record.
    m_refreshTimer.stop();
    CAddScannerWizard* s = Sheet();
    const int row = m_list->currentRow();
    const ScannerListItem* selected = m_list->Record(row);
    // rfind with position 0 tests for a prefix: only a text that begins with "* " brings up the
    // question. No is the default answer, and anything but Yes stays on the page.
    if (selected && selected->Text.rfind("* ", 0) == 0) {
        op::Prompt p;
        p.caption = ApplicationName();
        p.text = AppString(57726);
        p.buttons = op::Buttons::YesNo;
        p.defaultAnswer = op::Answer::No;
        p.icon = op::Icon::Warning;
        if (op::Ask(p) != op::Answer::Yes)
            return false;
    }
    // A local scanner needs no entry among the remote scanners, so the storing below is skipped.
    if (m_localScannerFound) {
        s->Page(kPageSleep)->AddToWizard();
        return true;
    }
    if (!selected)
        return false;
    // Kept apart: the list may be rebuilt while the library is searched.
    const ScannerListItem r = *selected;
    // Has to come before FindNetworkScanner, which looks among the stored scanners and could not
    // find one just chosen from the network.
    StoreRemoteScanner(r);
    const std::string label = LineLabel(r);
    s->SetDisplayName(label);
    const std::string caption = s->windowTitle().toStdString();
    // The library lists every stored network scanner, so its name or
    // address alone is found also when the scanner did not open: that one
    // is installed without a connection, not installed successfully.
    if (s->FindNetworkScanner(label, r.IP, r.Serial) && s->Device()) {
        CScannerDevice* device = s->Device();
        // The speed is tested only when this bit is set. A result of 0 brings up a message but
        // does not stop the installation.
        if ((device->GetNumericProperty(naDataTransferSupport) & 4) != 0) {
            const int speed = m_services.speedTest ? m_services.speedTest(*device) : device->TestConnectionSpeed();
            if (speed == 0)
                Tell(caption, FormatArgs(AppString(75), label), op::Icon::Information);
        }
        s->Page(kPageSleep)->AddToWizard();
        return true;
    }
    // May be -1 when the library has no such scanner; the support check is still asked with that
    // number.
    const int entry = LibraryEntryOf(label, r.IP);
    const bool supported = m_services.supportStatus ? m_services.supportStatus(entry) : LibrarySupportStatus(entry);
    if (supported) {
        std::string text = FormatArgs(AppString(2009), label);
        // The ping does not decide about the installation, it only adds a second line to the
        // message when the address answers.
        const bool answers = m_services.ping ? m_services.ping(r.IP, kPingTimeoutMs) : PingAddress(r.IP, kPingTimeoutMs);
        if (answers)
            text += "\n" + AppString(57710);
        s->SetInstalledWithoutConnection(true);
        s->Page(kPageCompletion)->AddToWizard();
        Tell(caption, text, op::Icon::Warning);
        return true;
    }
    // Takes back what StoreRemoteScanner wrote, so a refused scanner does not stay in the
    // settings.
    ForgetRemoteScanner(r.IP, r.Serial);
    s->setButtonLayout({QWizard::Stretch, QWizard::FinishButton});
    Tell(caption, FormatArgs(AppString(2018), label, ApplicationName()), op::Icon::Warning);
    s->SetScannersChanged(false);
    s->reject();
    // The wizard was already ended by reject, so false keeps QWizard from going on to a next page.
    return false;
}

}  // namespace qln::spanlar
