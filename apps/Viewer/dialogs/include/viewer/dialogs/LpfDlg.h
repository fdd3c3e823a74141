// "View Light Profile" (dialog 144): one stored light profile in the light
// profile plot control, with zoom, scrolling, the cursor read-out, the two
// range views and printing. Files of other kinds it is given go on to the
// dialog made for them, and it closes again.
#pragma once
#include <QDialog>

#include <functional>
#include <string>

#include "controls/LPFControle.h"
#include "viewer/LightProfileFile.h"
#include "viewer/dialogs/ViewerDlg.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollBar;
class QAction;

namespace qln::viewer {

class CLPF_Dialog : public QDialog {
    Q_OBJECT
public:
    explicit CLPF_Dialog(const ViewerRegistry* registry = nullptr, QWidget* parent = nullptr);
    ~CLPF_Dialog() override;

    void SetFilePath(const std::string& path);
    void SetViewerDialog(QWidget* dialog) { m_viewerDialog = dialog; }
    bool LoadFile();
    bool SelectAndLoadFile();
    void UpdateTitle();
    void ApplySignedMode();
    // The start: false when nothing was loaded (the dialog then ends).
    bool OnInitDialog();

    void OnLoad();
    void OnZoomAll();
    void OnPrint();
    void OnRangeBox();
    void OnCommand(int command);
    // Mouse over, and buttons down, at a point of the dialog's client area.
    void OnMouseMove(const QPoint& point);
    void OnLeftButtonDown(const QPoint& point);
    void OnRightButtonDown(const QPoint& point);
    // The printout's text lines, as the plot's print lines are filled.
    void FillPrintLines();

    // Seams: the installation's brand index, the settings dialog.
    void SetBrandIndexSource(std::function<int()> source) { m_brandIndex = std::move(source); }
    void SetSettingsSource(ScannerSettingsSource source) { m_settingsSource = std::move(source); }
    void SetSettingsIniPath(std::string path) { m_settingsIni = std::move(path); }

    const LightProfileFile& File() const { return m_file; }
    const std::string& FilePath() const { return m_path; }
    bool Shown() const { return m_shown; }
    bool SettingsAsked() const { return m_file.Description().settingsAsked; }
    // The template's size.
    QSize sizeHint() const override;

    controls::CLPFControle* plot() const { return m_plot; }  // 1116
    QScrollBar* scrollBar() const { return m_scrollBar; }     // 1115
    QLabel* cursorText() const { return m_cursor; }           // 1121
    QCheckBox* signedBox() const { return m_signed; }         // 1122
    QCheckBox* txBox() const { return m_tx; }                 // 1123
    QPushButton* exitButton() const { return m_exit; }        // 2
    QPushButton* loadButton() const { return m_load; }        // 1117
    QPushButton* zoomAllButton() const { return m_zoomAll; }  // 1118
    QPushButton* printButton() const { return m_print; }      // 1094
    QAction* aboutAction() const { return m_about; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Scaling { Stored, Signed, Tx };
    void RunHandOn(HandOnDialog dialog);
    void GiveProfileToPlot();
    void SetScaling(Scaling scaling);

    const ViewerRegistry* m_registry;
    std::string m_path;
    bool m_fileGiven = false;
    QWidget* m_viewerDialog = nullptr;
    LightProfileFile m_file;
    bool m_shown = false;
    bool m_started = false;
    bool m_holdRangeBoxes = false;
    Scaling m_scaling = Scaling::Stored;
    // The layout kept from the template.
    int m_plotRightMargin = 0, m_plotBottomMargin = 0, m_barRightMargin = 0, m_barHeight = 0;
    int m_clientWidth = 0, m_clientHeight = 0;
    std::function<int()> m_brandIndex;
    ScannerSettingsSource m_settingsSource;
    std::string m_settingsIni;
    controls::CLPFControle* m_plot = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    QLabel* m_cursor = nullptr;
    QCheckBox* m_signed = nullptr;
    QCheckBox* m_tx = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_zoomAll = nullptr;
    QPushButton* m_print = nullptr;
    QAction* m_about = nullptr;
};

void RunLpfDialog(const ViewerRegistry& registry, QWidget* parent, const ViewerRequest& request);
// Registers it for the main dialog's "View &Light Profile" and as the
// light profile dialog the stored viewer opens.
void RegisterLpfDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
