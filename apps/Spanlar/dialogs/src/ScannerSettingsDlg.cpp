/*
 * Connects the scanner settings dialog's controls to its model. SetScannerDevice comes first, then
 * exec runs OnInitDialog, which checks the password, reads the settings and fills the controls
 * before anything is shown. While the user edits, the handlers keep the ports, addresses and host
 * name consistent, and the model's Edited values hold what is not on view. accept copies the
 * controls into Edited and lets the model decide, while reject cancels the model; both close
 * through done, which drops the password.
 */
#include "spanlar/dialogs/ScannerSettingsDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "operator/OperatorPrompt.h"
#include "spanlar/dialogs/MurrelLicenseDlg.h"
#include "spanlar/ScannerDevice.h"

namespace qln::spanlar {

namespace {

QString Dotted(uint32_t a) { return QString::fromStdString(DottedAddress(a)); }

// False means the text is no address, so callers use the value only on true and otherwise keep the
// one they had.
bool FieldValue(const QLineEdit* edit, uint32_t* value) {
    return ParseDottedAddress(edit->text().trimmed().toStdString(), value);
}

}  // namespace

CScannerSettingsDlg::CScannerSettingsDlg(ITrayWindow* window, NetworkCommitHooks hooks, QWidget* parent)
    : QDialog(parent), m_model(std::make_unique<CScannerSettingsModel>(window, std::move(hooks))) {
    setObjectName("196");
    auto* top = new QVBoxLayout(this);

    m_message = new QLabel(this);
    m_message->setObjectName("1176");
    m_message->setStyleSheet("color: rgb(255,0,0);");
    m_message->setWordWrap(true);
    top->addWidget(m_message);

    m_ethernet = new QCheckBox("Enable Ethernet port", this);
    m_ethernet->setObjectName("1156");
    m_cloud = new QCheckBox("Enable tovarine", this);
    m_cloud->setObjectName("1157");
    top->addWidget(m_ethernet);
    top->addWidget(m_cloud);

    auto* hostRow = new QHBoxLayout;
    m_hostLabel = new QLabel("Host name:", this);
    m_hostName = new QLineEdit(this);
    m_hostName->setObjectName("1138");
    m_info = new QToolButton(this);
    m_info->setObjectName("1195");
    m_info->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    m_info->setCursor(Qt::PointingHandCursor);
    m_info->setAutoRaise(true);
    hostRow->addWidget(m_hostLabel);
    hostRow->addWidget(m_hostName, 1);
    hostRow->addWidget(m_info);
    top->addLayout(hostRow);

    // Ports and addresses share one container, so that OnInitDialog can hide them together for a
    // device without network support.
    m_networkGroup = new QWidget(this);
    auto* network = new QVBoxLayout(m_networkGroup);
    network->setContentsMargins(0, 0, 0, 0);
    auto* ports = new QGroupBox("Network Ports", m_networkGroup);
    auto* portsLayout = new QFormLayout(ports);
    m_defaultPorts = new QRadioButton("Default ports", ports);
    m_defaultPorts->setObjectName("1164");
    m_ownPorts = new QRadioButton("Use the following ports", ports);
    m_ownPorts->setObjectName("1165");
    portsLayout->addRow(m_defaultPorts);
    portsLayout->addRow(m_ownPorts);
    // The spin box carries its own arrows (1166, 1167 of the resource).
    m_scanning = new QSpinBox(ports);
    m_scanning->setObjectName("1141");
    // The lower bound of 1 rules out port 0, and the upper one lets the handlers cast the value to
    // uint16_t without loss.
    m_scanning->setRange(1, 65535);
    m_secondPort = new QLabel(ports);
    m_secondPort->setObjectName("1203");
    auto* scanRow = new QHBoxLayout;
    scanRow->addWidget(m_scanning);
    scanRow->addWidget(m_secondPort);
    portsLayout->addRow("Scanning:", scanRow);
    m_detection = new QSpinBox(ports);
    m_detection->setObjectName("1202");
    m_detection->setRange(1, 65535);
    portsLayout->addRow("Detection:", m_detection);
    network->addWidget(ports);

    auto* ip = new QGroupBox("IP address", m_networkGroup);
    auto* ipLayout = new QFormLayout(ip);
    m_automatic = new QRadioButton("Obtain automatically", ip);
    m_automatic->setObjectName("1170");
    m_fixed = new QRadioButton("Use the following ", ip);
    m_fixed->setObjectName("1171");
    ipLayout->addRow(m_automatic);
    ipLayout->addRow(m_fixed);
    // The order is fixed for the whole class: index 0 is the address, 1 the mask, 2 the gateway
    // and 3 the name server.
    const char* names[4] = {"1206", "1175", "1180", "1183"};
    const char* labels[4] = {"IP address:", "Subnet mask:", "Gateway:", "DNS:"};
    auto* validator = new QRegularExpressionValidator(QRegularExpression("[0-9.]{0,15}"), this);
    for (int i = 0; i < 4; ++i) {
        m_fields[i] = new QLineEdit(ip);
        m_fields[i]->setObjectName(names[i]);
        m_fields[i]->setValidator(validator);
        // This label is kept in a member because SetScannerDevice hides it together with its
        // field.
        if (i == 3) {
            m_dnsLabel = new QLabel(labels[i], ip);
            ipLayout->addRow(m_dnsLabel, m_fields[i]);
        } else {
            ipLayout->addRow(labels[i], m_fields[i]);
        }
    }
    network->addWidget(ip);
    top->addWidget(m_networkGroup);

    auto* bottom = new QHBoxLayout;
    m_password = new QPushButton("Set/Change Password...", this);
    m_password->setObjectName("1146");
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    bottom->addWidget(m_password);
    bottom->addStretch(1);
    bottom->addWidget(m_buttons);
    top->addLayout(bottom);

    connect(m_buttons, &QDialogButtonBox::accepted, this, &CScannerSettingsDlg::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CScannerSettingsDlg::reject);
    // textEdited fires for typing only, not for setText. The handler can therefore rewrite the
    // text without calling itself, but set-up has to call it by hand.
    connect(m_hostName, &QLineEdit::textEdited, this, &CScannerSettingsDlg::OnHostNameEdited);
    connect(m_info, &QToolButton::clicked, this, &CScannerSettingsDlg::ShowInfo);
    connect(m_scanning, &QSpinBox::valueChanged, this, &CScannerSettingsDlg::OnPortEdited);
    connect(m_detection, &QSpinBox::valueChanged, this, &CScannerSettingsDlg::OnPortEdited);
    // Connecting one button of each pair is enough: radio buttons with the same parent exclude
    // each other, so choosing the other one toggles this one too.
    connect(m_defaultPorts, &QRadioButton::toggled, this, &CScannerSettingsDlg::OnPortsChoice);
    connect(m_automatic, &QRadioButton::toggled, this, &CScannerSettingsDlg::OnAddressChoice);
    connect(m_password, &QPushButton::clicked, this, &CScannerSettingsDlg::OnPasswordButton);
    connect(m_ethernet, &QCheckBox::toggled, this, [this](bool) { m_cloud->setEnabled(m_model->NameServerOffered()); });
    // The cloud service goes on only after its terms were accepted.
    connect(m_cloud, &QCheckBox::clicked, this, [this](bool on) {
        if (on && !AskCloudTerms(this))
            m_cloud->setChecked(false);
    });
}

CScannerSettingsDlg::~CScannerSettingsDlg() = default;

QPushButton* CScannerSettingsDlg::OkButton() const { return m_buttons->button(QDialogButtonBox::Ok); }

void CScannerSettingsDlg::SetScannerDevice(CScannerDevice* device) {
    m_model->SetScannerDevice(device);
    // The name server is never offered: its field and the cloud check stay hidden.
    m_cloud->setVisible(false);
    m_fields[3]->setVisible(false);
    m_dnsLabel->setVisible(false);
}

// The window title serves as the caption, which is why OnInitDialog sets the title before its
// first possible warning.
void CScannerSettingsDlg::Warn(const std::string& text) {
    op::Prompt p;
    p.caption = windowTitle().toStdString();
    p.text = text;
    p.icon = op::Icon::Warning;
    op::Ask(p);
}

bool CScannerSettingsDlg::OnInitDialog() {
    CScannerDevice* device = m_model->Device();
    setWindowTitle(QString("Scanner: %1 - Settings")
                       .arg(QString::fromStdString(device ? device->GetDisplayName() : std::string("????"))));
    std::string message;
    // Any result but 0 ends the set-up before a setting is read; exec then returns that number
    // without showing the dialog.
    if (const int result = m_model->CheckPassword(&message); result != 0) {
        Warn(message);
        m_setupResult = result;
        setResult(result);
        return false;
    }
    // While this is set, the handlers triggered below must not take the controls' contents for
    // user input and store them in the model.
    m_settingUp = true;
    m_message->setVisible(false);
    m_password->setVisible(m_model->PasswordChangeOffered());
    if (m_model->HostNameSupported()) {
        m_hostName->setMaxLength(static_cast<int>(kHostNameLimit));
    } else {
        m_hostName->setVisible(false);
        m_hostLabel->setVisible(false);
    }
    const bool readOk = m_model->ReadSettings();
    if (m_model->NetworkSupported()) {
        // After a failed read the controls do not show the scanner's real state, so OK is disabled
        // to keep them from being applied.
        if (!readOk) {
            m_message->setText(kTextReadFailed);
            m_message->setVisible(true);
            OkButton()->setEnabled(false);
        }
        const NetworkValues& v = m_model->Read();
        m_ethernet->setChecked(v.ethernetEnabled);
        m_ethernet->setEnabled(m_model->EthernetCheckEnabled());
        // The numbers go in before the radio buttons are set, because OnPortsChoice passes the
        // boxes' contents to the model.
        ShowValues(v);
        if (m_model->DefaultPortsRead())
            m_defaultPorts->setChecked(true);
        else
            m_ownPorts->setChecked(true);
        // Called by hand because checking "Use the following ports" in a fresh dialog does not
        // toggle the default button, so no signal would arrive. With default ports it may run a
        // second time.
        OnPortsChoice();
        if (v.automaticAddress)
            m_automatic->setChecked(true);
        else
            m_fixed->setChecked(true);
        // The same holds here: a fixed address toggles nothing on m_automatic, and the fields
        // would keep their enabled state only by chance.
        OnAddressChoice();
    } else {
        m_networkGroup->setVisible(false);
        m_ethernet->setVisible(false);
        if (!readOk) {
            m_message->setText(kTextReadFailed);
            m_message->setVisible(true);
            OkButton()->setEnabled(false);
        }
    }
    m_hostName->setText(QString::fromStdString(m_model->Read().hostName));
    OnHostNameEdited(m_hostName->text());
    // OnPortEdited returns early until this mark is set, so the mark has to come before the call
    // that fills in the second port's label.
    m_model->MarkPortsInitialised();
    OnPortEdited();
    m_settingUp = false;
    return true;
}

// Setting up before QDialog::exec lets a refused password end the call without the window
// appearing.
int CScannerSettingsDlg::exec() {
    if (!OnInitDialog())
        return m_setupResult;
    return QDialog::exec();
}

void CScannerSettingsDlg::ShowValues(const NetworkValues& v) {
    const QSignalBlocker a(m_scanning);
    const QSignalBlocker b(m_detection);
    m_scanning->setValue(v.scanningPort);
    m_detection->setValue(v.detectionPort);
    m_fields[0]->setText(Dotted(v.address));
    m_fields[1]->setText(Dotted(v.mask));
    m_fields[2]->setText(Dotted(v.gateway));
    m_fields[3]->setText(Dotted(v.nameServer));
}

// Shows the addresses of the automatic mode. If none are filled in, all four fields are emptied,
// so that no fixed address is mistaken for an obtained one.
void CScannerSettingsDlg::ShowFields(const AddressFields& f) {
    if (!f.filled) {
        for (QLineEdit* e : m_fields)
            e->clear();
        return;
    }
    m_fields[0]->setText(Dotted(f.address));
    m_fields[1]->setText(f.maskShown ? Dotted(f.mask) : QString());
    m_fields[2]->setText(Dotted(f.gateway));
    m_fields[3]->setText(m_model->NameServerOffered() ? Dotted(f.nameServer) : QString());
}

void CScannerSettingsDlg::OnHostNameEdited(const QString& text) {
    const std::string collapsed = CollapseSpacedHyphens(text.toStdString());
    if (collapsed != text.toStdString()) {
        // Read before setText, which moves the cursor to the end. It is then put back two places,
        // but not below 0: from 5 it goes to 3, from 1 to 0.
        const int cursor = m_hostName->cursorPosition();
        m_hostName->setText(QString::fromStdString(collapsed));
        m_hostName->setCursorPosition(std::max(0, cursor - 2));
    }
    // isVisibleTo asks whether the field would show once the dialog does. isVisible would be false
    // throughout the set-up and would hide the button.
    m_info->setVisible(m_hostName->isVisibleTo(this) && HostNameNeedsInfo(collapsed));
}

void CScannerSettingsDlg::ShowInfo() {
    op::Prompt p;
    p.caption = windowTitle().toStdString();
    p.text = kTextHostNameInfo;
    p.icon = op::Icon::Information;
    op::Ask(p);
}

// Runs for a change in either box. The detection port is the one that gives way: if the model's
// rule settles on another number, that number replaces the typed one.
void CScannerSettingsDlg::OnPortEdited() {
    if (!m_model->PortsInitialised())
        return;
    const auto scanning = static_cast<uint16_t>(m_scanning->value());
    const auto detection = static_cast<uint16_t>(m_detection->value());
    const uint16_t settled = SettledDetectionPort(scanning, detection);
    if (settled != detection) {
        // Without the blocker, setValue would emit valueChanged and enter this handler again.
        const QSignalBlocker block(m_detection);
        m_detection->setValue(settled);
    }
    m_secondPort->setText(QString::fromStdString(DetectionPortLabel(scanning)));
}

void CScannerSettingsDlg::OnPortsChoice() {
    const bool defaults = m_defaultPorts->isChecked();
    // During set-up, own ports are left as they were read, and only the default choice is passed
    // on. Later, both directions go to the model with the numbers now in the boxes.
    if (!m_settingUp || defaults)
        m_model->SelectDefaultPorts(defaults, static_cast<uint16_t>(m_scanning->value()),
                                    static_cast<uint16_t>(m_detection->value()));
    {
        // Both boxes change as a pair. Without the blockers, OnPortEdited would run after the
        // first setValue and compare the new scanning port with the old detection port.
        const QSignalBlocker a(m_scanning);
        const QSignalBlocker b(m_detection);
        m_scanning->setValue(m_model->Edited().scanningPort);
        m_detection->setValue(m_model->Edited().detectionPort);
    }
    m_scanning->setEnabled(!defaults);
    m_detection->setEnabled(!defaults);
    m_secondPort->setText(QString::fromStdString(DetectionPortLabel(static_cast<uint16_t>(m_scanning->value()))));
}

void CScannerSettingsDlg::OnAddressChoice() {
    const bool automatic = m_automatic->isChecked();
    NetworkValues& e = m_model->Edited();
    if (automatic) {
        // The typed addresses are kept for a return to "Use the following ".
        if (!m_settingUp) {
            uint32_t v = 0;
            if (FieldValue(m_fields[0], &v)) e.address = v;
            if (FieldValue(m_fields[1], &v)) e.mask = v;
            if (FieldValue(m_fields[2], &v)) e.gateway = v;
        }
        ShowFields(m_model->CurrentAutomaticAddress());
    } else {
        // Coming back to the fixed choice, the fields are refilled from Edited, which holds the
        // addresses saved above when the user left it.
        m_fields[0]->setText(Dotted(e.address));
        m_fields[1]->setText(Dotted(e.mask));
        m_fields[2]->setText(Dotted(e.gateway));
        m_fields[3]->setText(Dotted(e.nameServer));
    }
    for (QLineEdit* f : m_fields)
        f->setEnabled(!automatic);
}

void CScannerSettingsDlg::OnPasswordButton() { m_model->ChangePassword(windowTitle().toStdString()); }

void CScannerSettingsDlg::accept() {
    NetworkValues& e = m_model->Edited();
    e.hostName = m_hostName->text().toStdString();
    e.ethernetEnabled = m_ethernet->isChecked();
    e.automaticAddress = m_automatic->isChecked();
    const bool taken = m_fixed->isChecked();
    // With the automatic choice the fields show obtained addresses, so they are not copied and
    // Edited keeps its fixed ones.
    if (taken) {
        uint32_t v = 0;
        if (FieldValue(m_fields[0], &v)) e.address = v;
        if (FieldValue(m_fields[1], &v)) e.mask = v;
        if (FieldValue(m_fields[2], &v)) e.gateway = v;
        if (m_model->NameServerOffered() && FieldValue(m_fields[3], &v)) e.nameServer = v;
    }
    e.scanningPort = static_cast<uint16_t>(m_scanning->value());
    e.detectionPort = static_cast<uint16_t>(m_detection->value());
    std::string message;
    const int result = m_model->Ok(taken, &message);
    // Zero means the model did not take the values: its message is shown and the dialog stays
    // open. Any other number closes it and becomes its result, which is why done is called instead
    // of QDialog::accept.
    if (result == 0) {
        Warn(message);
        OkButton()->setEnabled(false);
        m_hostName->setFocus();
        return;
    }
    done(result);
}

void CScannerSettingsDlg::reject() {
    // The model is told first, while it still has the password; QDialog::reject then calls done,
    // which drops it.
    m_model->Cancel();
    QDialog::reject();
}

void CScannerSettingsDlg::done(int result) {
    m_model->ForgetPassword();
    QDialog::done(result);
}

}  // namespace qln::spanlar
