// The "Advanced..." dialog of the wizard's selection page (dialog 204): a
// network scanner found by discovery on another detection port, or given by
// its address or its host name with its scanning port. It only collects and
// checks the input; the selection page acts on it.
#pragma once

#include <QDialog>
#include <array>

#include "spanlar/windows/WizardRules.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qln::spanlar {

class CAdvancedScannerInstallationDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAdvancedScannerInstallationDlg(QWidget* parent = nullptr);

    // The members the controls exchange with.
    AdvancedInput& Input() { return m_in; }
    // Puts the members into the controls (false) or reads them back (true);
    // a read checks the selected mode's port and tells the user when it is
    // not 1..65535 (false then).
    bool DoDataExchange(bool save);
    void ApplyMode();
    void SetMode(AdvancedMode mode);
    void OnDefault();
    void OnHostFocusIn();
    void OnHostFocusOut();
    // The address control's value, first octet in the highest byte.
    uint32_t AddressValue() const;
    void SetAddressValue(uint32_t address);
    void GetResult(std::string* host, int* port, uint32_t* address) const;
    void accept() override;

    QRadioButton* Radio(AdvancedMode mode) const { return m_radio[static_cast<std::size_t>(mode)]; }
    QLineEdit* DetectionPortEdit() const { return m_detection; }
    QLineEdit* IpPortEdit() const { return m_ipPort; }
    QLineEdit* HostPortEdit() const { return m_hostPort; }
    QLineEdit* HostEdit() const { return m_host; }
    QPushButton* DefaultButton() const { return m_default; }
    QPushButton* BrowseButton() const { return m_browse; }
    const std::array<QSpinBox*, 4>& Octets() const { return m_octets; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnRadio(AdvancedMode mode);
    AdvancedInput m_in;
    std::array<QRadioButton*, 3> m_radio{};
    QLabel* m_detectionLabel;
    QLineEdit* m_detection;
    QPushButton* m_default;
    QLabel* m_addressLabel;
    std::array<QSpinBox*, 4> m_octets{};
    QLabel* m_ipPortLabel;
    QLineEdit* m_ipPort;
    QLabel* m_nameLabel;
    QLineEdit* m_host;
    QPushButton* m_browse;
    QLabel* m_hostPortLabel;
    QLineEdit* m_hostPort;
};

}  // namespace qln::spanlar
