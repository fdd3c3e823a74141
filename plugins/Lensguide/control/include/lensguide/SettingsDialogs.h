// The two modal dialogs of the wizard's menu: "Settings" (dialog 759) and
// "Debug Settings" (dialog 760). Every control carries its id as object
// name. The owner sets the control pointer before running the dialog.
#pragma once
#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace lensguide {

class CCameraAdjustmentControle;

// Check boxes 18015, 18016 and 18017 (disabled) show the settings; OK takes
// them into memory, and 18012 (hidden, preset from the control) into
// m_bRedoFocusIfSwuChanged. The hidden 18018 is neither set nor read.
class CLensguide_Settings_Dialog : public QDialog {
public:
    explicit CLensguide_Settings_Dialog(QWidget* parent = nullptr);
    bool OnInitDialog();
    void OnOK();
    void OnCancel() { QDialog::reject(); }
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    QCheckBox* Box(int id) const;

    CCameraAdjustmentControle* m_pControle = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool m_bInitialised = false;
};

// The list holds the names of steps 0 to 73 with the current one selected;
// Exit (and Escape) takes the chosen step and the theoretical-lines flag
// over, Enter (the hidden default OK) closes without.
class CDebugSettings_Dialog : public QDialog {
public:
    explicit CDebugSettings_Dialog(QWidget* parent = nullptr);
    bool OnInitDialog();
    void OnOK() { QDialog::accept(); }
    void OnCancel();
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    QCheckBox* MarkLinesBox() const { return m_pMarkLines; }
    QComboBox* StepList() const { return m_pSteps; }

    CCameraAdjustmentControle* m_pControle = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QCheckBox* m_pMarkLines = nullptr;
    QComboBox* m_pSteps = nullptr;
    bool m_bInitialised = false;
};

}  // namespace lensguide
