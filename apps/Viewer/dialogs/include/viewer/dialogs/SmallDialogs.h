// The small dialogs every viewer of the Viewer shares: the about box, the
// selection list and the wait box; and the two things every viewer dialog
// installs at its start: the key table "IDR_ACCELERATOR_SCOPEL" and the
// window action "&About Scopel...".
#pragma once
#include <QDialog>
#include <QIcon>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QAction;
class QShortcut;

namespace qln::viewer {

// Commands of the key table.
inline constexpr int kCommandHeaderInfo = 32771;  // key I
inline constexpr int kCommandNext = 32773;        // key N
// The system command of "&About Scopel..."; 16 to 31 open the about box.
inline constexpr int kCommandAbout = 16;

// The program's window icon (icon 128): the installed icon "qln-viewer".
QIcon ViewerIcon();

struct AcceleratorEntry {
    QString key;  // a key sequence text ("I")
    int command;
};
// The table the viewers load.
std::vector<AcceleratorEntry> ScopelAcceleratorTable();
// Installs the table on the window as shortcuts that reach `onCommand`,
// before any key of the window's own (call it first in the constructor).
// False, and "Load Accel Failed" told to the user, when an entry cannot be
// made; the window then goes on without the keys.
bool LoadScopelAccelerators(QWidget* window, const std::function<void(int command)>& onCommand,
                            const std::vector<AcceleratorEntry>& table = ScopelAcceleratorTable());

// Adds "&About Scopel..." to the window's actions (its context menu) and
// returns it; it opens the about box.
QAction* AddAboutScopelAction(QWidget* window);
// What a system command does: 16 to 31 open the about box (true); any other
// takes the default handling (false).
bool HandleScopelSysCommand(QWidget* parent, int command);

// The three texts of the about box.
struct AboutTexts {
    std::string fileDescription;
    std::string productVersion;
    std::string fileVersion;
};
// The running program's version record (language 1033, code page 1200).
AboutTexts RunningProgramAboutTexts();

// The about box (dialog 140, "About Scopel").
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    CAboutDlg(const AboutTexts& texts, QWidget* parent);

    QLabel* descriptionLabel() const { return m_description; }  // 1032
    QLabel* productLabel() const { return m_product; }          // 1033
    QLabel* buildLabel() const { return m_build; }              // 1034

private:
    QLabel* m_description = nullptr;
    QLabel* m_product = nullptr;
    QLabel* m_build = nullptr;
};

// The selection list (dialog 150): one button per entry (at most 20), Cancel.
class CSelectionListDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kButtonCount = 20;
    CSelectionListDlg(const std::vector<std::string>& entries, QWidget* parent);
    // The chosen entry (0 to 19), -1 when none was chosen.
    int Result() const { return m_result; }
    QPushButton* button(int index) const { return m_buttons[static_cast<size_t>(index)]; }
    QPushButton* cancelButton() const { return m_cancel; }
    // The control ids of the twenty buttons, in order.
    static int ButtonId(int index);

private:
    std::vector<QPushButton*> m_buttons;
    QPushButton* m_cancel = nullptr;
    int m_result = -1;
};

// The wait box (dialog 130): modeless, one text its user fills, centred on
// the desktop when shown.
class CWait_Dialog : public QDialog {
    Q_OBJECT
public:
    explicit CWait_Dialog(const QString& caption, QWidget* parent = nullptr);
    void SetText(const QString& text);
    QLabel* textLabel() const { return m_text; }  // 1012

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_caption;
    QLabel* m_text = nullptr;
};

}  // namespace qln::viewer
