// CCameraAdjustmentWizard_Dialog: the modal window of the camera adjustment
// wizard. It holds the step machine's control, sizes itself to the
// background picture, starts the wizard after its first paint, drives the
// blinking page elements, translates the short-cut keys, offers the extra
// menu items (Alt+Space or the menu key), hands mouse releases to the page
// and ends the measuring worker when it closes.
#pragma once
#include <QDialog>
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lensguide/StepMachine.h"

class CContScan;
class QMenu;
class QAction;

namespace lensguide {

class CCameraAdjustment_Thread;

// The accelerator table: key and modifiers to a command id.
struct AcceleratorEntry {
    int key;  // Qt::Key
    Qt::KeyboardModifiers modifiers;
    int command;
};
const std::vector<AcceleratorEntry>& AcceleratorTable();
// The command of a key press; 0 for none.
int AcceleratorCommand(int key, Qt::KeyboardModifiers modifiers);

// The extra menu items' ids.
enum : int {
    SC_WIZARD_SETTINGS = 0x20,
    SC_WIZARD_SHORT_CUT_KEYS = 0x30,
    SC_WIZARD_DEBUG_SETTINGS = 0x40,
    SC_WIZARD_TOGGLE_BACKGROUND = 0x50,
    SC_WIZARD_QUICK_CAW = 0x60,
    SC_WIZARD_PIXER = 0x70,
};

// The page's wide light profile rectangle (right-button zoom-out on step 65).
inline constexpr int kWideProfileX = 34, kWideProfileY = 348, kWideProfileWidth = 733, kWideProfileHeight = 192;
// The template's size (dialog 750 in pixels of its font) when there is no
// background picture.
inline constexpr int kTemplateWidth = 655, kTemplateHeight = 500;

// OnCancel waits at most this many 100 ms steps for the worker to stop.
inline constexpr int kWorkerStopWaits = 600;

// The short-cut help box's text: strings 6276, 6272, 6275, 6273, 6274, each
// followed by "\n".
std::string ShortCutHelpText();

class CCameraAdjustmentWizard_Dialog : public QDialog {
public:
    using ControlMaker = std::function<std::unique_ptr<CCameraAdjustmentStepMachine>(QWidget* parent)>;

    // The continuous scan, the worker and the test item's control slot as
    // the item hands them, and the maker of the step control.
    CCameraAdjustmentWizard_Dialog(CContScan* scan, CCameraAdjustment_Thread* worker,
                                   CCameraAdjustmentStepMachine** slot, const ControlMaker& makeControl,
                                   QWidget* parent = nullptr);
    ~CCameraAdjustmentWizard_Dialog() override;

    // Runs the dialog modally; always QDialog::Rejected (only OnCancel ends it).
    int DoModal();

    void OnInitDialog();
    void OnOK() {}
    void OnCancel();
    void OnCommand(int command);
    void OnSysCommand(int id);
    void ShowShortCutHelp();
    void CenterControlAt(QWidget* control, int x, int y);

    CCameraAdjustmentStepMachine* Controle() const { return m_Controle.get(); }
    QMenu* SystemMenu() const { return m_pSystemMenu; }
    // The ids of the menu's own items, in order (0 for a separator).
    std::vector<int> SystemMenuIds() const;
    bool Ended() const { return m_bEnded; }

    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

    // Members in the order of the dialog.
    CCameraAdjustmentStepMachine** m_ppControle = nullptr;
    bool m_bFirstPaint = true;
    int m_nStartTimer = 0;
    int m_nCycleTimer = 0;
    std::unique_ptr<CCameraAdjustmentStepMachine> m_Controle;
    bool m_bKeyHandled = false;
    QIcon m_hIcon;
    const std::vector<AcceleratorEntry>* m_hAccel = nullptr;
    QString m_strCaption;
    QString m_strMessage;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FirstPaint();
    void SizeToBackground();
    void BuildSystemMenu();
    void OpenSystemMenu();
    void Next();
    void Back();
    void ExitCheck();

    QMenu* m_pSystemMenu = nullptr;
    bool m_bInitialised = false;
    bool m_bCancelling = false;
    bool m_bEnded = false;
};

}  // namespace lensguide
