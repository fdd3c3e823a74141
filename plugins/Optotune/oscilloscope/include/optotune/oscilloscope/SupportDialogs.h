// The small dialogs the oscilloscope dialogs share: the light profile type
// question, the modeless wait box, the confirmation before start/stop
// values are saved, and the "Load" command that opens a data file in the
// result viewer.
#pragma once
#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "operator/ResultViewer.h"
#include "optotune/oscilloscope/OscilloscopeRules.h"

class CContScan;
class QAbstractButton;
class QScrollBar;
class QTimer;

namespace qln::optotune {

// Builds a template's controls on the dialog (ids as object names, texts,
// positions by the dialog-unit rule with the dialog's font, hidden and
// disabled as the template says) and sizes the dialog.
std::map<int, QWidget*> BuildTemplate(QDialog& dialog, const DialogTemplate& t);
// The control of an id (null for an id the template does not hold), its
// check state (a radio or check box; the change sends no signal) and its
// text (button, label, edit or group box title).
QWidget* FindControl(const std::map<int, QWidget*>& controls, int id);
QAbstractButton* ControlButton(const std::map<int, QWidget*>& controls, int id);
bool IsControlChecked(const std::map<int, QWidget*>& controls, int id);
void CheckButton(QWidget* control, bool on);
std::string ControlText(const QWidget* control);
void SetControlText(QWidget* control, const std::string& text);
// Shows or hides, enables or disables the control of an id it holds.
void ShowControl(const std::map<int, QWidget*>& controls, int id, bool on);
void EnableControl(const std::map<int, QWidget*>& controls, int id, bool on);
// Puts `control` in the place of the template's control `id` (its name,
// geometry and shown state) and deletes the placeholder; without one it is
// only added.
QWidget* ReplaceControl(std::map<int, QWidget*>& controls, int id, QWidget* control);
// A timer of the dialog (single shot or repeating) whose timeouts call
// onTimeout; it is not started.
QTimer* MakeDialogTimer(QDialog& dialog, bool singleShot, std::function<void()> onTimeout);
// Centres the window on the primary screen's work area.
void CentreOnDesktop(QWidget& window);
// Connects a template's controls to the dialog's handlers: a button click
// (after checking a radio and clearing the others of its group, as Windows'
// auto radio buttons do), every change of an edit and the scroll bars'
// actions; the ids in `unconnected` get no handler.
void ConnectTemplateControls(QDialog& dialog, const std::map<int, QWidget*>& controls,
                             const std::vector<std::vector<int>>& radioGroups, std::function<void(int)> onCommand,
                             std::function<void(QScrollBar*, int)> onScroll, const std::vector<int>& unconnected = {});
// The base units of the dialogs' font ("MS Sans Serif" 8 or its substitute).
DialogBaseUnits DialogFontUnits();
QFont DialogFont();

class CSelectLightProfileType_Dialog : public QDialog {
public:
    explicit CSelectLightProfileType_Dialog(QWidget* parent = nullptr);
    int DoModal();
    bool OnInitDialog();
    // Enter, Escape and the close box end here and do nothing.
    void OnOK() {}
    void OnCancel() {}
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }
    QWidget* Control(int id) const;

    int m_iType = 3;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Choose(int type);
    std::map<int, QWidget*> m_controls;
};

class CWait_Dialog : public QDialog {
public:
    CWait_Dialog();
    bool OnInitDialog();
    void OnOK();
    std::string Text() const;
    QWidget* Control(int id) const;

    bool m_bCancel = false;
    std::string m_strText;

private:
    std::map<int, QWidget*> m_controls;
};

// The owners' Show and Close of their one wait box.
void ShowWaitDialog(std::unique_ptr<CWait_Dialog>& owned, const std::string& text);
void CloseWaitDialog(std::unique_ptr<CWait_Dialog>& owned, QWidget* owner);
// The shown wait box's text replaced (nothing without a box).
void SetWaitDialogText(std::unique_ptr<CWait_Dialog>& owned, const std::string& text);

class CWarningDialog : public QDialog {
public:
    explicit CWarningDialog(QWidget* parent = nullptr);
    ~CWarningDialog() override;
    int DoModal();
    bool OnInitDialog();
    void OnTimer();
    QWidget* Control(int id) const;
    // The text of 1034 for the camera.
    static std::string TextFor(bool singleCamera, int camera);

    CContScan* m_pContScan = nullptr;
    bool m_bSingleCamera = false;
    int m_iCamera = 0;
    QTimer* m_pTimer = nullptr;
    bool m_bClosed = false;
    bool m_bSave = false;
    // Blocks of the continuous scan read while the question was open.
    int m_iReads = 0;

    void reject() override;

private:
    void Close();
    std::map<int, QWidget*> m_controls;
};

// The start folder of the oscilloscope dialogs' file choices (the suite's
// data-file dialogs' one).
using ::FileDialogStartFolder;

// "Load": asks for a data file and starts the result viewer on it
// (OpenFileInViewer). The format, filter, extension and name are the
// caller's strings.
void StartResultViewer(QWidget* parent, const std::string& format, const std::string& defaultExtension,
                       const std::string& filter, const std::string& name);

}  // namespace qln::optotune
