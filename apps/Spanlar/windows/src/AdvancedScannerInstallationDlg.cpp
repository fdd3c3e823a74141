#include "spanlar/windows/AdvancedScannerInstallationDlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "operator/OperatorPrompt.h"
#include "spanlar/AppMessages.h"

namespace qln::spanlar {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

void Warn(QWidget* owner, const std::string& text) {
    op::Prompt p;
    p.caption = owner->windowTitle().toStdString();
    p.text = text;
    p.icon = op::Icon::Warning;
    op::Ask(p);
}

}  // namespace

CAdvancedScannerInstallationDlg::CAdvancedScannerInstallationDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dialog204"));
    setWindowTitle(QStringLiteral("Advanced Network Scanner Installation"));
    m_in.hostName = AppString(57774);

    auto* grid = new QGridLayout;
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    m_radio[0] = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("&Auto Installation"), this), "radio1200"));
    m_detectionLabel = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Detection network port:"), this), "text1201"));
    m_detection = static_cast<QLineEdit*>(named(new QLineEdit(this), "edit1202"));
    m_default = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Default"), this), "button1203"));
    m_radio[1] = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("Manual &IP"), this), "radio1204"));
    m_addressLabel = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Address:"), this), "text1205"));
    auto* address = new QWidget(this);
    address->setObjectName(QStringLiteral("address1206"));
    auto* addressRow = new QHBoxLayout(address);
    addressRow->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < m_octets.size(); ++i) {
        m_octets[i] = new QSpinBox(address);
        m_octets[i]->setRange(0, 255);
        m_octets[i]->setButtonSymbols(QAbstractSpinBox::NoButtons);
        addressRow->addWidget(m_octets[i]);
        if (i + 1 < m_octets.size())
            addressRow->addWidget(new QLabel(QStringLiteral("."), address));
    }
    m_ipPortLabel = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Scanning network port:"), this), "text1207"));
    m_ipPort = static_cast<QLineEdit*>(named(new QLineEdit(this), "edit1208"));
    m_radio[2] = static_cast<QRadioButton*>(named(new QRadioButton(QStringLiteral("Manual &Host"), this), "radio1209"));
    m_nameLabel = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Name:"), this), "text1210"));
    m_host = static_cast<QLineEdit*>(named(new QLineEdit(this), "edit1211"));
    m_browse = static_cast<QPushButton*>(named(new QPushButton(QStringLiteral("Browse..."), this), "button1212"));
    // A desktop here has no browser of the network's computers: host names
    // are typed.
    m_browse->hide();
    m_hostPortLabel = static_cast<QLabel*>(named(new QLabel(QStringLiteral("Scanning network port:"), this), "text1213"));
    m_hostPort = static_cast<QLineEdit*>(named(new QLineEdit(this), "edit1214"));
    for (QLineEdit* e : {m_detection, m_ipPort, m_hostPort})
        e->setMaxLength(10);

    grid->addWidget(m_radio[0], 0, 0, 1, 3);
    grid->addWidget(m_detectionLabel, 1, 0);
    grid->addWidget(m_detection, 1, 1);
    grid->addWidget(m_default, 1, 2);
    grid->addWidget(m_radio[1], 2, 0, 1, 3);
    grid->addWidget(m_addressLabel, 3, 0);
    grid->addWidget(address, 3, 1, 1, 2);
    grid->addWidget(m_ipPortLabel, 4, 0);
    grid->addWidget(m_ipPort, 4, 1);
    grid->addWidget(m_radio[2], 5, 0, 1, 3);
    grid->addWidget(m_nameLabel, 6, 0);
    grid->addWidget(m_host, 6, 1);
    grid->addWidget(m_browse, 6, 2);
    grid->addWidget(m_hostPortLabel, 7, 0);
    grid->addWidget(m_hostPort, 7, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CAdvancedScannerInstallationDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (int m = 0; m < 3; ++m)
        connect(m_radio[static_cast<std::size_t>(m)], &QRadioButton::clicked, this,
                [this, m] { OnRadio(static_cast<AdvancedMode>(m)); });
    connect(m_default, &QPushButton::clicked, this, &CAdvancedScannerInstallationDlg::OnDefault);
    m_host->installEventFilter(this);

    m_in.mode = AdvancedMode::Automatic;
    ApplyMode();
    DoDataExchange(false);
}

uint32_t CAdvancedScannerInstallationDlg::AddressValue() const {
    uint32_t a = 0;
    for (const QSpinBox* o : m_octets)
        a = (a << 8) | static_cast<uint32_t>(o->value() & 0xFF);
    return a;
}

void CAdvancedScannerInstallationDlg::SetAddressValue(uint32_t address) {
    for (std::size_t i = 0; i < m_octets.size(); ++i)
        m_octets[i]->setValue(static_cast<int>((address >> (8 * (3 - i))) & 0xFF));
}

bool CAdvancedScannerInstallationDlg::DoDataExchange(bool save) {
    QLineEdit* const edits[3] = {m_detection, m_ipPort, m_hostPort};
    int* const ports[3] = {&m_in.detectionPort, &m_in.ipPort, &m_in.hostPort};
    if (!save) {
        for (int i = 0; i < 3; ++i)
            edits[i]->setText(QString::number(*ports[i]));
        m_host->setText(Q(m_in.hostName));
        return true;
    }
    m_in.hostName = m_host->text().toStdString();
    const int selected = static_cast<int>(m_in.mode);
    for (int i = 0; i < 3; ++i) {
        const std::optional<int> value = ParsePortText(edits[i]->text().toStdString());
        if (i != selected) {
            // The port of a mode not chosen is not the user's answer: it
            // neither blocks OK nor needs to be a number.
            if (value)
                *ports[i] = *value;
            continue;
        }
        if (!value) {
            Warn(this, "Please enter an integer.");
            edits[i]->setFocus();
            return false;
        }
        if (*value < 1 || *value > 65535) {
            Warn(this, "Please enter an integer between 1 and 65535.");
            edits[i]->setFocus();
            edits[i]->selectAll();
            return false;
        }
        *ports[i] = *value;
    }
    return true;
}

void CAdvancedScannerInstallationDlg::ApplyMode() {
    const AdvancedMode m = m_in.mode;
    m_radio[0]->setChecked(m == AdvancedMode::Automatic);
    for (QWidget* w : {static_cast<QWidget*>(m_detectionLabel), static_cast<QWidget*>(m_detection),
                       static_cast<QWidget*>(m_default)})
        w->setEnabled(m == AdvancedMode::Automatic);
    m_radio[1]->setChecked(m == AdvancedMode::ManualIp);
    for (QWidget* w : {static_cast<QWidget*>(m_addressLabel), m_octets[0]->parentWidget(),
                       static_cast<QWidget*>(m_ipPortLabel), static_cast<QWidget*>(m_ipPort)})
        w->setEnabled(m == AdvancedMode::ManualIp);
    m_radio[2]->setChecked(m == AdvancedMode::ManualHost);
    for (QWidget* w : {static_cast<QWidget*>(m_nameLabel), static_cast<QWidget*>(m_host),
                       static_cast<QWidget*>(m_browse), static_cast<QWidget*>(m_hostPortLabel),
                       static_cast<QWidget*>(m_hostPort)})
        w->setEnabled(m == AdvancedMode::ManualHost);
}

void CAdvancedScannerInstallationDlg::SetMode(AdvancedMode mode) { OnRadio(mode); }

void CAdvancedScannerInstallationDlg::OnRadio(AdvancedMode mode) {
    // The texts as they stand are kept; a port that does not read as one
    // waits for OK to be told.
    m_in.hostName = m_host->text().toStdString();
    m_in.mode = mode;
    ApplyMode();
}

void CAdvancedScannerInstallationDlg::OnDefault() {
    m_in.detectionPort = kDefaultDetectionPortValue;
    m_detection->setText(QString::number(m_in.detectionPort));
}

void CAdvancedScannerInstallationDlg::OnHostFocusIn() {
    if (m_host->text().toStdString() == AppString(57774))
        m_host->clear();
    m_in.hostName = m_host->text().toStdString();
}

void CAdvancedScannerInstallationDlg::OnHostFocusOut() {
    if (m_host->text().isEmpty())
        m_host->setText(Q(AppString(57774)));
    m_in.hostName = m_host->text().toStdString();
}

bool CAdvancedScannerInstallationDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host) {
        if (event->type() == QEvent::FocusIn)
            OnHostFocusIn();
        else if (event->type() == QEvent::FocusOut)
            OnHostFocusOut();
    }
    return QDialog::eventFilter(watched, event);
}

void CAdvancedScannerInstallationDlg::accept() {
    m_in.hostName = m_host->text().toStdString();
    if (m_in.mode == AdvancedMode::ManualHost && m_in.hostName == AppString(57774)) {
        Warn(this, AppString(43));
        m_host->setFocus();
        return;
    }
    if (m_in.mode == AdvancedMode::ManualIp) {
        m_in.ipAddress = AddressValue();
        if (m_in.ipAddress == 0) {
            Warn(this, AppString(42));
            m_octets[0]->setFocus();
            return;
        }
    }
    if (!DoDataExchange(true))
        return;
    if (m_in.mode == AdvancedMode::ManualHost) {
        // A name with blanks is no host name a resolver answers; trimmed,
        // an empty one is the missing name again.
        const std::string trimmed = m_host->text().trimmed().toStdString();
        if (trimmed.empty() || trimmed.find_first_of(" \t") != std::string::npos) {
            Warn(this, AppString(43));
            m_host->setFocus();
            return;
        }
        m_in.hostName = trimmed;
    }
    QDialog::accept();
}

void CAdvancedScannerInstallationDlg::GetResult(std::string* host, int* port, uint32_t* address) const {
    const AdvancedResult r = GetAdvancedResult(m_in);
    if (host)
        *host = r.host;
    if (port)
        *port = r.port;
    if (address)
        *address = r.address;
}

}  // namespace qln::spanlar
