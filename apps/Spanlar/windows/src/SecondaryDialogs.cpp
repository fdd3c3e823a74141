/*
 * Builds the small windows that the tray program opens beside its main pages, and two helpers that
 * run the password windows and hand back what was typed. The constructors lay out the controls by
 * hand and name many of them by number; helpers in the anonymous namespace add the buttons and
 * password fields. The buttons lead to accept() or reject(), and a window with work to do on OK
 * overrides accept(), does it there and then calls QDialog::accept() to close. Two windows also
 * run a timer, one to take the focus once, the other to refill its table.
 */
#include "spanlar/windows/SecondaryDialogs.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

#include "binding/ScanFwd.h"
#include "lowlevel/settings/settings_ini.h"
#include "operator/OperatorPrompt.h"
#include "platform/profile_ini.h"
#include "spanlar/AppMessages.h"
#include "spanlar/windows/SystemTray.h"
#include "spanlar/windows/TrayCommandText.h"

namespace qln::spanlar {

namespace {

QString AppText(int id) { return QString::fromStdString(AppString(id)); }

// The dialog is the button's parent and deletes it; the row only places it. The number ends up in
// the object name, so 2 gives "button2", a name that findChild can look up.
QPushButton* AddButton(QDialog* dlg, QHBoxLayout* row, const QString& text, int id) {
    auto* b = new QPushButton(text, dlg);
    b->setObjectName(QStringLiteral("button%1").arg(id));
    row->addWidget(b);
    return b;
}

// OK and Cancel at the bottom right.
std::pair<QPushButton*, QPushButton*> AddOkCancel(QDialog* dlg, QVBoxLayout* outer) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = AddButton(dlg, row, QStringLiteral("OK"), 1);
    QPushButton* cancel = AddButton(dlg, row, QStringLiteral("Cancel"), 2);
    ok->setDefault(true);
    // Both slots are virtual, so a click on OK runs the accept() of the derived window where it
    // has one, and that override decides whether the window closes.
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    outer->addLayout(row);
    return {ok, cancel};
}

// The length limit sits in the field itself; the accept() methods take the text as it stands.
QLineEdit* PasswordEdit(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QStringLiteral("edit%1").arg(id));
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(kPasswordMaxLength);
    return e;
}

}  // namespace

// No settings path, no SurveyUrl key and an empty value all end as an empty text here, and all
// three give kDefaultSurveyUrl.
std::string SurveyUrl() {
    const std::string file = lowlevel::CSettingsIni::FilePath();
    const std::string url = file.empty() ? std::string() : plat::ini::GetString("General", "SurveyUrl", "", file, 1024);
    return url.empty() ? kDefaultSurveyUrl : url;
}

// ---- About ----

CAboutDlg::CAboutDlg(QWidget* parent, const std::string& productName, const std::string& version,
                     const std::string& fileVersion)
    : QDialog(parent) {
    setObjectName("dialog100");
    QString caption = AppText(57718).replace(QStringLiteral("%s"), QString::fromStdString(productName));
    // A window title does not interpret the mnemonic mark of a menu text and would show it. The
    // removal comes after the name is put in, so it covers an ampersand in the product name too.
    caption.remove(QLatin1Char('&'));
    setWindowTitle(caption);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setObjectName("icon135");
    icon->setPixmap(TrayIconById(kIconWindow135).pixmap(32, 32));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    m_version = new QLabel(this);
    QString v = AppText(57721);
    // Replacing by search text would put the product name into both placeholders. Each call
    // therefore replaces just the first "%s" still present: the first one takes the name, the next
    // one the version. The string must hold both, in that order.
    v.replace(v.indexOf(QStringLiteral("%s")), 2, QString::fromStdString(productName));
    v.replace(v.indexOf(QStringLiteral("%s")), 2, QString::fromStdString(version));
    m_version->setText(v);
    m_version->setObjectName("static1061");
    m_build = new QLabel(QString::fromStdString(fileVersion), this);
    m_build->setObjectName("static1062");
    auto* patents = new QLabel(QStringLiteral("This product is covered by patents of its maker, issued and "
                                              "pending, in several countries."),
                               this);
    patents->setWordWrap(true);
    lines->addWidget(m_version);
    lines->addWidget(m_build);
    lines->addWidget(patents);
    top->addLayout(lines, 1);
    outer->addLayout(top);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = AddButton(this, row, QStringLiteral("OK"), 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    outer->addLayout(row);
}

// ---- survey ----

CDlgSurvey::CDlgSurvey(QWidget* parent, std::function<void(const std::string&)> openPage)
    : QDialog(parent), m_open(std::move(openPage)) {
    setObjectName("dialog257");
    setWindowTitle(QStringLiteral("Quillon Customer Satisfaction Survey"));
    auto* outer = new QVBoxLayout(this);
    const char* texts[3] = {"Open survey", "Ask me later", "Never ask me again"};
    for (int i = 0; i < 3; ++i) {
        m_radio[i] = new QRadioButton(QString::fromUtf8(texts[i]), this);
        m_radio[i]->setObjectName(QStringLiteral("radio%1").arg(1223 + i));
        outer->addWidget(m_radio[i]);
        // The signal also comes from the button that is switched off, and the test on the new
        // state ignores that one. Choices count from 1, so the button at index 1, "Ask me later",
        // sets m_choice to 2.
        connect(m_radio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                m_choice = i + 1;
        });
    }
    // This has to follow the connections: checking the first button fires toggled, which sets
    // m_choice to 1.
    m_radio[0]->setChecked(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* ok = AddButton(this, row, QStringLiteral("OK"), 1);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    outer->addLayout(row);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerSurveyFocus); });
    // The timer would repeat every 250 ms; OnTimer stops it at the first tick, when the event loop
    // is already running.
    m_timer->start(250);
}

// Numbers outside 1 to 3 are ignored and leave the earlier choice. Checking the button updates
// m_choice through its toggled signal, so the two cannot drift apart here.
void CDlgSurvey::SetChoice(int choice) {
    if (choice >= 1 && choice <= 3)
        m_radio[choice - 1]->setChecked(true);
}

void CDlgSurvey::OnTimer(int id) {
    if (id != kTimerSurveyFocus)
        return;
    // Stopping first makes this a single event; otherwise the window would pull the focus back
    // four times a second.
    m_timer->stop();
    activateWindow();
    setFocus();
}

// Stores the answer before closing. "Ask me later" has a value of its own, while the other two
// choices share one, so the settings do not tell an opened survey from a refused one.
void CDlgSurvey::accept() {
    lowlevel::CSettingsIni ini;
    if (m_choice == 2) {
        ini.SetSurveyDate(4);
    } else {
        ini.SetSurveyDate(-1);
        if (m_choice == 1) {
            const std::string url = SurveyUrl();
            // A caller can pass its own function for opening the page; an empty one means the
            // desktop's default browser.
            if (m_open)
                m_open(url);
            else
                QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
        }
    }
    QDialog::accept();
}

// ---- export progress ----

ESP_Dialog::ESP_Dialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog270");
    setWindowTitle(QStringLiteral("Export Service Package"));
    auto* outer = new QVBoxLayout(this);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("progress1228");
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    outer->addWidget(m_progress);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // "Exit" is part of the window but has nothing to do.
    AddButton(this, row, QStringLiteral("Exit"), 1248);
    QPushButton* cancel = AddButton(this, row, QStringLiteral("Cancel"), 2);
    connect(cancel, &QPushButton::clicked, this, &ESP_Dialog::reject);
    outer->addLayout(row);
    resize(320, 90);
}

// Moves the bar by 5 for each call without knowing the total amount of work, so the position shows
// activity and not a share done.
void ESP_Dialog::StepIt() {
    // The bar wraps to its start when it passes its end.
    int v = m_progress->value() + 5;
    // The end itself is still shown: 95 goes to 100, which is not past the maximum. The next step
    // gives 105 and wraps to 0 + (105 - 100) = 5.
    if (v > m_progress->maximum())
        v = m_progress->minimum() + (v - m_progress->maximum());
    m_progress->setValue(v);
}

// ---- sharing confirmation ----

CConfirmShareDlg::CConfirmShareDlg(QWidget* parent, std::string currentShared, std::string newShared)
    : QDialog(parent), m_current(std::move(currentShared)), m_new(std::move(newShared)) {
    setObjectName("dialog186");
    setWindowTitle(QStringLiteral("Confirm Scanner Sharing"));
    auto* outer = new QVBoxLayout(this);
    QString t = AppText(57769);
    // The placeholders are numbered, so the text may name the two parties in either order and
    // still get the right one in each place.
    t.replace(QStringLiteral("%1!s!"), QString::fromStdString(m_current));
    t.replace(QStringLiteral("%2!s!"), QString::fromStdString(m_new));
    m_text = new QLabel(t, this);
    m_text->setObjectName("static1137");
    m_text->setWordWrap(true);
    outer->addWidget(m_text);
    AddOkCancel(this, outer);
}

// Reads the label, so the result is the text with both names already filled in.
QString CConfirmShareDlg::Text() const { return m_text->text(); }

// ---- network scanner removal ----

CRemoveNetworkScannerDlg::CRemoveNetworkScannerDlg(QWidget* parent)
    : QDialog(parent), m_ini(std::make_unique<lowlevel::CSettingsIni>()) {
    setObjectName("dialog187");
    setWindowTitle(QStringLiteral("Remove Network Scanner"));
    auto* outer = new QVBoxLayout(this);
    m_list = new QListWidget(this);
    m_list->setObjectName("list1133");
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    outer->addWidget(m_list, 1);
    // OnSelectionChanged switches this button, so it must exist before the call further down.
    m_ok = AddOkCancel(this, outer).first;
    // The loaded list numbers its scanners from 1 while the rows of the widget count from 0; row 0
    // is scanner 1. Both keep the same order, and accept() relies on that.
    const int count = m_ini->LoadRemoteScannerList();
    for (int i = 1; i <= count; ++i)
        m_list->addItem(QString::fromStdString(m_ini->GetRemoteScannerDisplayName(i)));
    if (count == 1)
        m_list->item(0)->setSelected(true);
    // The signal is connected only after the list is filled, so the first state is set by hand:
    // with no scanner OK is off, with a single one it is selected and OK is on.
    OnSelectionChanged();
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CRemoveNetworkScannerDlg::OnSelectionChanged);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { OnDoubleClick(); });
}

// Defined here, where CSettingsIni is a complete type, because the unique_ptr member has to delete
// it.
CRemoveNetworkScannerDlg::~CRemoveNetworkScannerDlg() = default;

// Remembers the row when the selection grows from none to one. Selecting a second row sets the
// number to -1, and going back from two rows to one leaves it at -1; it is set again after the
// selection has been empty.
void CRemoveNetworkScannerDlg::OnSelectionChanged() {
    const int count = static_cast<int>(m_list->selectedItems().size());
    if (count == 1 && m_lastCount == 0)
        m_remembered = m_list->row(m_list->selectedItems().front());
    else if (count != 1)
        m_remembered = -1;
    m_lastCount = count;
    m_ok->setEnabled(count > 0);
}

// With one remembered row selected, a double click counts as OK. With several rows selected it
// does nothing, so it cannot remove a group.
void CRemoveNetworkScannerDlg::OnDoubleClick() {
    const int count = static_cast<int>(m_list->selectedItems().size());
    if (count == 0 && m_remembered >= 0 && m_remembered < m_list->count())
        m_list->item(m_remembered)->setSelected(true);
    else if (count == 1 && m_remembered >= 0)
        accept();
}

void CRemoveNetworkScannerDlg::accept() {
    // Last to first: a removal renumbers the positions behind it.
    std::vector<int> rows;
    // Walking the rows by number gives an ascending list, which the reversed loop below depends
    // on.
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->isSelected())
            rows.push_back(i);
    // With rows 1 and 3 selected, position 4 goes first and then position 2. The other way round,
    // removing 2 would move the scanner at 4 to 3, and the second call would hit its neighbour.
    // The calls go to the same object that loaded the list.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        m_ini->RemoveRemoteScannerAt(*it + 1);
    QDialog::accept();
}

// ---- global table ----

CGlobalTableDlg::CGlobalTableDlg(QWidget* parent, std::function<bool(char*, int)> dump, std::function<bool(int)> usb3)
    : QDialog(parent), m_dump(std::move(dump)), m_usb3(std::move(usb3)) {
    setObjectName("dialog206");
    setWindowTitle(QStringLiteral("Global Table"));
    // Callers may pass their own sources for the table and the USB 3 test; empty ones are replaced
    // by the live functions. This must happen before Fill(), which calls both without checking.
    if (!m_dump)
        m_dump = [](char* b, int n) { return ScanFwd_DumpGlobalTable(b, n); };
    if (!m_usb3)
        m_usb3 = [](int h) { return ScanFwd_IsScannerUsb3Connected(h); };
    auto* outer = new QVBoxLayout(this);
    m_table = new QTableWidget(0, 6, this);
    m_table->setObjectName("list1198");
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    const char* names[6] = {"Handle", "PID", "Last", "Real", "Speed", "Name"};
    const int widths[6] = {50, 50, 60, 40, 50, 300};
    for (int i = 0; i < 6; ++i) {
        auto* h = new QTableWidgetItem(QString::fromUtf8(names[i]));
        m_table->setHorizontalHeaderItem(i, h);
        m_table->setColumnWidth(i, widths[i]);
    }
    outer->addWidget(m_table, 1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* cancel = AddButton(this, row, QStringLiteral("Cancel"), 2);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    outer->addLayout(row);
    resize(600, 300);
    // The first fill is done directly, so the window does not open empty and wait 200 ms for the
    // first tick.
    Fill();
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(kTimerGlobalTable); });
    m_timer->start(200);
}

void CGlobalTableDlg::OnTimer(int id) {
    if (id == kTimerGlobalTable)
        Fill();
}

// Rebuilds the whole table each time. The rows are dropped before the dump is asked for, so a
// failed dump leaves an empty table and not old values.
void CGlobalTableDlg::Fill() {
    m_table->setRowCount(0);
    std::vector<char> buffer(kGlobalTableBytes, '\0');
    if (!m_dump(buffer.data(), kGlobalTableBytes))
        return;
    // Each row must have at least six fields, as the loop reads them without a check of its own.
    const std::vector<GlobalTableRow> rows = SplitGlobalTable(buffer.data(), buffer.size());
    m_table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        for (int c = 0; c < 6; ++c) {
            QString text = QString::fromStdString(rows[r][c]);
            if (c == 0) {
                // A first field that is not a positive number is shown as it is and is not passed
                // to the USB 3 test. For handle 3 on a USB 3 connection the cell reads "3+".
                bool ok = false;
                const int handle = text.toInt(&ok);
                if (ok && handle > 0 && m_usb3(handle))
                    text = QStringLiteral("%1+").arg(text);
            }
            auto* item = new QTableWidgetItem(text);
            // Handles are centred, the second column is set to the right and the others to the
            // left.
            item->setTextAlignment(c == 0 ? Qt::AlignCenter : c == 1 ? (Qt::AlignRight | Qt::AlignVCenter)
                                                                     : (Qt::AlignLeft | Qt::AlignVCenter));
            m_table->setItem(r, c, item);
        }
    }
}

// ---- passwords ----

CScannerPasswordEnterDlg::CScannerPasswordEnterDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog193");
    setWindowTitle(QStringLiteral("Scanner Settings"));
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(new QLabel(QStringLiteral("Scanner password:"), this));
    m_edit = PasswordEdit(this, 1138);
    outer->addWidget(m_edit);
    AddOkCancel(this, outer);
}

// The text is taken over only on OK; after a cancel m_password keeps its earlier value.
void CScannerPasswordEnterDlg::accept() {
    m_password = m_edit->text().toStdString();
    QDialog::accept();
}

CScannerPasswordChangeDlg::CScannerPasswordChangeDlg(QWidget* parent, bool setPassword)
    : QDialog(parent), m_setMode(setPassword) {
    setObjectName("dialog194");
    setWindowTitle(QStringLiteral("Change Scanner Password"));
    auto* outer = new QVBoxLayout(this);
    m_oldLabel = new QLabel(QStringLiteral("Old password:"), this);
    m_oldLabel->setObjectName("static1162");
    m_oldEdit = PasswordEdit(this, 1161);
    m_newEdit = PasswordEdit(this, 1139);
    m_confirmEdit = PasswordEdit(this, 1140);
    outer->addWidget(m_oldLabel);
    outer->addWidget(m_oldEdit);
    outer->addWidget(new QLabel(QStringLiteral("New password:"), this));
    outer->addWidget(m_newEdit);
    outer->addWidget(new QLabel(QStringLiteral("Confirm new password:"), this));
    outer->addWidget(m_confirmEdit);
    AddOkCancel(this, outer);
    // When a first password is set there is no old one to ask for, so label and field stay visible
    // but cannot be used.
    m_oldLabel->setEnabled(!m_setMode);
    m_oldEdit->setEnabled(!m_setMode);
}

void CScannerPasswordChangeDlg::accept() {
    // Compares the two entries exactly, including upper and lower case. Two empty fields are equal
    // and pass.
    if (m_newEdit->text() != m_confirmEdit->text()) {
        op::Prompt p;
        p.caption = windowTitle().toStdString();
        p.text = AppString(27);
        p.icon = op::Icon::Warning;
        op::Ask(p);
        m_newEdit->clear();
        m_confirmEdit->clear();
        m_newEdit->setFocus();
        // Leaving without QDialog::accept() keeps the window open for another try. The old
        // password stays in its field, and the stored results are not touched.
        return;
    }
    m_old = m_oldEdit->text().toStdString();
    m_new = m_newEdit->text().toStdString();
    m_confirm = m_confirmEdit->text().toStdString();
    QDialog::accept();
}

// Runs the window until it is closed. The caller's string is written only on OK, so after false it
// still holds what it held before.
bool AskScannerPassword(QWidget* parent, std::string& password) {
    CScannerPasswordEnterDlg dlg(parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    password = dlg.Password();
    return true;
}

// As with AskScannerPassword, both strings change only on OK. With setPassword the old field is
// disabled, so a user cannot type anything into it.
bool AskScannerPasswordChange(QWidget* parent, bool setPassword, std::string& oldPassword, std::string& newPassword) {
    CScannerPasswordChangeDlg dlg(parent, setPassword);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    oldPassword = dlg.OldPassword();
    newPassword = dlg.NewPassword();
    return true;
}

// ---- clock question ----

CSyncScannerTimeDlg::CSyncScannerTimeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog192");
    setWindowTitle(QStringLiteral("Scanner clock discrepancy"));
    auto* outer = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("The scanner's clock differs from the computer's clock.\n"
                                           "Do you want to set the scanner's clock to the computer's time?"),
                            this);
    text->setWordWrap(true);
    outer->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    QPushButton* yes = AddButton(this, row, QStringLiteral("&Yes"), 1);
    QPushButton* no = AddButton(this, row, QStringLiteral("&No"), 2);
    yes->setDefault(true);
    connect(yes, &QPushButton::clicked, this, &QDialog::accept);
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    outer->addLayout(row);
}

// Any way of closing other than Yes, such as No or the Escape key, gives false.
bool CSyncScannerTimeDlg::AskSynchronise(QWidget* parent) {
    CSyncScannerTimeDlg dlg(parent);
    return dlg.exec() == QDialog::Accepted;
}

}  // namespace qln::spanlar
