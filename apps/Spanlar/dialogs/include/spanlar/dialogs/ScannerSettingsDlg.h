// Dialog 196, "Scanner: <name> - Settings": a scanner's host name, Ethernet
// port, scanning and detection ports and IP address. A view over
// CScannerSettingsModel, which reads, checks and applies; the controls keep
// the numbers of the dialog's resource as their object names.
#pragma once

#include <QDialog>

#include <memory>

#include "spanlar/NetworkSettings.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace qln::spanlar {

class CScannerDevice;
class ITrayWindow;

class CScannerSettingsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CScannerSettingsDlg(ITrayWindow* window, NetworkCommitHooks hooks = {}, QWidget* parent = nullptr);
    ~CScannerSettingsDlg() override;

    void SetScannerDevice(CScannerDevice* device);
    // The set-up; false when it ended the dialog (its result is then set).
    bool OnInitDialog();
    int exec() override;

    CScannerSettingsModel& Model() { return *m_model; }
    // The controls, for the status window's tests and this dialog's own.
    QLineEdit* HostNameEdit() const { return m_hostName; }
    QToolButton* HostNameInfo() const { return m_info; }
    QLabel* MessageLine() const { return m_message; }
    QSpinBox* ScanningPort() const { return m_scanning; }
    QSpinBox* DetectionPort() const { return m_detection; }
    QLabel* SecondPortLabel() const { return m_secondPort; }
    QRadioButton* DefaultPorts() const { return m_defaultPorts; }
    QRadioButton* OwnPorts() const { return m_ownPorts; }
    QRadioButton* Automatic() const { return m_automatic; }
    QRadioButton* Fixed() const { return m_fixed; }
    QLineEdit* AddressField(int i) const { return m_fields[i]; }
    QPushButton* OkButton() const;
    QPushButton* PasswordButton() const { return m_password; }
    QCheckBox* EthernetCheck() const { return m_ethernet; }
    QCheckBox* CloudCheck() const { return m_cloud; }

    void accept() override;
    void reject() override;
    // However the dialog ends, the password typed for it goes.
    void done(int result) override;

private:
    void OnHostNameEdited(const QString& text);
    void OnPortEdited();
    void OnPortsChoice();
    void OnAddressChoice();
    void OnPasswordButton();
    void ShowInfo();
    void ShowFields(const AddressFields& f);
    void ShowValues(const NetworkValues& v);
    void Warn(const std::string& text);

    std::unique_ptr<CScannerSettingsModel> m_model;
    QLabel* m_message;
    QCheckBox* m_ethernet;
    QCheckBox* m_cloud;
    QLabel* m_hostLabel;
    QLineEdit* m_hostName;
    QToolButton* m_info;
    QRadioButton* m_defaultPorts;
    QRadioButton* m_ownPorts;
    QSpinBox* m_scanning;
    QSpinBox* m_detection;
    QLabel* m_secondPort;
    QRadioButton* m_automatic;
    QRadioButton* m_fixed;
    QLineEdit* m_fields[4];
    QLabel* m_dnsLabel;
    QPushButton* m_password;
    QDialogButtonBox* m_buttons;
    QWidget* m_networkGroup;
    bool m_settingUp = false;
    int m_setupResult = 0;
};

}  // namespace qln::spanlar
