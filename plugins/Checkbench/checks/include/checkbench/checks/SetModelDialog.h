// The dialog of "63. Set Model" (resource 10507) and the item. A switch runs
// on a thread of its own; the dialog's thread waits for its queued end in a
// local event loop, counting the elapsed time, with every button disabled,
// so the dialog cannot be closed while the scanner reboots.
#pragma once
#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "checkbench/checks/SetModel.h"
#include "plugins/BaseTestItem.h"

class QLabel;
class QPushButton;

namespace qln::checkbench {

class CSetModel_Dialog : public QDialog {
public:
    static constexpr int kDialogId = 10507;
    static constexpr int kOkId = 1;
    static constexpr int kExitId = 2;
    static constexpr int kElapsedId = 8030;
    static constexpr int kModelAId = 8042;
    static constexpr int kModelBId = 8043;
    static constexpr int kModelCId = 8044;
    static constexpr int kCurrentTypeId = 8045;

    explicit CSetModel_Dialog(SetModelState& state, QWidget* parent = nullptr);
    ~CSetModel_Dialog() override;

    int DoModal();
    void OnInitDialog();
    void UpdateModelButtons();
    void OnSwitchToModelA();
    void OnSwitchToModelB();
    void OnSwitchToModelC();
    // Disables the buttons, runs the switch on its thread and waits for it.
    void StartSwitch(const std::string& modelCode, char expectedVariant, int errorNumber);
    bool Switching() const { return m_bSwitching; }

protected:
    void done(int result) override;

private:
    void WaitForSwitch();
    void EnableButtons(bool enable);

    SetModelState& m_state;
    QPushButton* m_ok = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_modelA = nullptr;
    QPushButton* m_modelB = nullptr;
    QPushButton* m_modelC = nullptr;
    QLabel* m_currentType = nullptr;
    QLabel* m_elapsed = nullptr;
    bool m_bSwitching = false;
    std::thread m_thread;
};

class CSetModel_Test : public BaseTestItem3 {
public:
    std::string* GetName() override;
    QlnResult Run(int scannerHandle) override;
    QlnResult RunDirect(int scannerHandle) override { return Run(scannerHandle); }
};

std::unique_ptr<BaseTestItem> MakeSetModelItem();

}  // namespace qln::checkbench
