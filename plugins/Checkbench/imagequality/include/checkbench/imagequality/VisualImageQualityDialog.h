// The dialog of "62. Visual image Quality" (resource 10506) and the item.
// The first scan starts 100 ms after the dialog opens; the operator then
// judges the picture the viewer shows with OK or Failed, or scans again as
// often as the host allows.
#pragma once
#include <QDialog>

#include <memory>
#include <string>

#include "checkbench/imagequality/VisualImageQuality.h"
#include "plugins/BaseTestItem.h"

class QLabel;
class QPushButton;

namespace qln::checkbench {

class CVisualImageQuality_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 10506;
    static constexpr int kOkId = 1;
    static constexpr int kFailedId = 2;
    static constexpr int kInstructionId = 8030;
    static constexpr int kOpenFolderId = 8040;
    static constexpr int kRescanId = 8049;
    static constexpr int kFirstScanDelayMs = 100;

    explicit CVisualImageQuality_Dialog(CVisualImageQuality& test, QWidget* parent = nullptr);

    int DoModal();
    void OnInitDialog();
    void OnRescan();
    void OnOK();
    void OnFailed();
    void OnOpenPictureFolder();
    void EnableButtons(bool enable);

protected:
    void reject() override;

private:
    CVisualImageQuality& m_test;
    QPushButton* m_ok = nullptr;
    QPushButton* m_failed = nullptr;
    QPushButton* m_rescan = nullptr;
    QPushButton* m_openFolder = nullptr;
    QLabel* m_instruction = nullptr;
    bool m_bScanning = false;
};

class CVisualImageQuality_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    // RunDirect stays the base's: hosts call Run.
};

std::unique_ptr<BaseTestItem> MakeVisualImageQualityItem();

}  // namespace qln::checkbench
