// "Noise Test" (dialog 346), the newer noise view: a noise file's planes in
// the plot control with colour and unit choice (the unit kept under
// [Miscellaneous] Unit of the suite's legacy ini), zoom and scrolling,
// "&Load" of another file, the header box (key I) and the printout.
#pragma once
#include <QDialog>

#include <string>

#include "viewer/NoiseTestData.h"
#include "viewer/dialogs/NoiseTestControl.h"
#include "viewer/dialogs/ViewerDlg.h"

class QLabel;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QAction;

namespace qln::viewer {

inline constexpr char kNoiseTestFilter[] =
    "Noise file (*.CON)|*.con|*_STI.CON)|*_sti.con|All Files (*.*)|*.*||";

class CNoiseTest_SM_Dialog : public QDialog {
    Q_OBJECT
public:
    explicit CNoiseTest_SM_Dialog(QWidget* parent = nullptr);
    ~CNoiseTest_SM_Dialog() override;

    // Remembers the path; the file is loaded when the dialog opens.
    void SetFile(const std::string& path) { m_path = path; }
    void LoadAndShow();
    void ApplySettings();
    void ShowAverage();
    void OnLoad();
    void OnPrint();
    void OnColour(int colour);
    void OnUnit(NoiseUnit unit);
    void OnCommand(int command);

    const std::string& FilePath() const { return m_path; }
    const NoiseTestData& Data() const { return m_data; }
    bool Painted() const { return m_painted; }
    CNoiseTestControl* plot() const { return m_plot; }
    QScrollBar* scrollBar() const { return m_bar; }              // 1025
    QRadioButton* colourRadio(int colour) const;                  // 1018-1020, 1029 (colour 4)
    QRadioButton* inchRadio() const { return m_inch; }            // 1022
    QRadioButton* cmRadio() const { return m_cm; }                // 1023
    QRadioButton* suRadio() const { return m_su; }                // 1024
    QLabel* limitLabel() const { return m_limitText; }            // 1011
    QLabel* averageLabel() const { return m_avgText; }            // 1030
    QLabel* cursorLabel() const { return m_cursor; }              // 1002
    QPushButton* zoomAllButton() const { return m_zoomAll; }      // 1016
    QPushButton* printButton() const { return m_print; }          // 1026
    QPushButton* rescanButton() const { return m_rescan; }        // 1027
    QPushButton* loadButton() const { return m_load; }            // 1028
    QPushButton* exitButton() const { return m_exit; }            // 2
    QAction* aboutAction() const { return m_about; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::string m_path;
    NoiseTestData m_data;
    bool m_painted = false;
    bool m_opened = false;
    CNoiseTestControl* m_plot = nullptr;
    QScrollBar* m_bar = nullptr;
    QRadioButton* m_colours[4] = {};
    QRadioButton* m_inch = nullptr;
    QRadioButton* m_cm = nullptr;
    QRadioButton* m_su = nullptr;
    QLabel* m_limitText = nullptr;
    QLabel* m_avgText = nullptr;
    QLabel* m_cursor = nullptr;
    QPushButton* m_zoomAll = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_rescan = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_exit = nullptr;
    QAction* m_about = nullptr;
};

void RunNoiseTestDialog(QWidget* parent, const ViewerRequest& request);
// "[Noise Test]" files (dispatch row 5, the main window kept at its size)
// and the light profile dialog's hand-on of them.
void RegisterNoiseTestDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
