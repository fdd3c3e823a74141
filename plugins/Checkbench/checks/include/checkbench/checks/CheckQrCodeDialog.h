// The dialog of "56. Check QR Code" (resource 10505) and the item. A hand
// reader types the label's text into the multi-line edit 8025; its Enter
// goes to the dialog's default button "E&xit QR code check".
#pragma once
#include <QDialog>
#include <QPlainTextEdit>

#include <memory>
#include <string>

#include "checkbench/checks/CheckQrCode.h"
#include "plugins/BaseTestItem.h"

class QLabel;
class QPushButton;

namespace qln::checkbench {

// A multi-line edit that leaves Enter (and Escape) to its dialog.
class CScannedCodeEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class CCheck_QR_Code_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 10505;
    static constexpr int kExitId = 1;
    static constexpr int kNoCodeId = 2;
    static constexpr int kUrlId = 8023;
    static constexpr int kSerialId = 8022;
    static constexpr int kScannedId = 8025;

    CCheck_QR_Code_Dialog(CCheckQrCodeJob& job, QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();
    void OnScannedTextChanged();
    void OnExit();
    void OnNoQrCode();

    // Escape and the close box end as Exit (the mismatch when nothing was
    // scanned).
    void reject() override;

private:
    CCheckQrCodeJob& m_job;
    QPushButton* m_exit = nullptr;
    QPushButton* m_noCode = nullptr;
    QLabel* m_url = nullptr;
    QLabel* m_serial = nullptr;
    CScannedCodeEdit* m_scanned = nullptr;
};

class CCheck_QR_Code : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<BaseTestItem> MakeCheckQrCodeItem();

}  // namespace qln::checkbench
