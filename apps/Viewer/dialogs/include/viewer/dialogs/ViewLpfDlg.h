// "View Light Profile" (dialog 131): one stored light profile as a filled
// plot, scaled to the window with a zoomable range or one value per screen
// column, with its position text, scrolling, zoom by mouse and printing.
// Files of other kinds met while loading go on to their own dialog.
#pragma once
#include <QDialog>
#include <QImage>

#include <functional>
#include <optional>
#include <string>

#include "viewer/LightProfileFile.h"
#include "viewer/LightProfileView.h"
#include "viewer/dialogs/ViewerDlg.h"

class QPushButton;
class QScrollBar;
class QAction;
class QPainter;
class QPrinter;

namespace qln::viewer {

class CView_LPF_Dialog : public QDialog {
    Q_OBJECT
public:
    // The registry gives the dialogs a file is handed on to (null: none).
    explicit CView_LPF_Dialog(const ViewerRegistry* registry = nullptr, QWidget* parent = nullptr);
    ~CView_LPF_Dialog() override;

    void SetFileName(const std::string& path);
    bool LoadFile();
    bool SelectAndLoadFile();
    // Draws the plot picture (w by h) on the surface.
    void DrawProfile(QPainter& dc, int w, int h) const;
    void UpdateScrollBar();
    void UpdateTitle();
    // The start: false when the first load failed or was refused (the
    // dialog then ends with cancel once it is shown).
    bool OnInitDialog();

    // Commands of the buttons, keys and the system menu.
    void OnChangeView();
    void OnZoomAll();
    void OnLoad();
    void OnPrint();
    void OnCommand(int command);
    void OnSysCommand(int command);
    // Mouse and scroll bar, as the client area receives them.
    void OnLeftButtonDown(int x, int y);
    void OnRightButtonDown(int x, int y);
    void OnRightButtonDoubleClick(int x, int y);
    void OnHScroll(ScrollCode code, int thumbPosition);
    // The client area's new size.
    void OnSize(int width, int height);
    // Paints the client area as the window shows it.
    void PaintClient(QPainter& dc) const;

    // Seams: the brand index of the installation, the scanner settings
    // dialog, the settings file of that dialog.
    void SetBrandIndexSource(std::function<int()> source) { m_brandIndex = std::move(source); }
    void SetSettingsSource(ScannerSettingsSource source) { m_settingsSource = std::move(source); }
    void SetSettingsIniPath(std::string path) { m_settingsIni = std::move(path); }

    const LightProfileFile& File() const { return m_file; }
    const LightProfileView& View() const { return m_view; }
    const std::string& FilePath() const { return m_path; }
    const QImage& PlotPicture() const { return m_plot; }
    // The plot picture drawn anew (as a paint does).
    void RedrawPlot();
    // The scroll bar's values as last set.
    const ScrollBarState& ScrollBarValues() const { return m_scroll; }
    std::string PositionText() const { return m_view.PositionText(m_file.Description(), m_file.ValueCount()); }
    // The lines the printout writes above the plot, with their j.
    std::vector<std::pair<int, std::string>> PrintLines() const;

    QWidget* client() const { return m_client; }
    QPushButton* exitButton() const { return m_exit; }          // 1000
    QPushButton* changeViewButton() const { return m_change; }  // 1003
    QPushButton* zoomAllButton() const { return m_zoomAll; }    // 1015
    QPushButton* loadButton() const { return m_load; }          // 1010
    QPushButton* printButton() const { return m_print; }        // 1032
    QScrollBar* scrollBar() const { return m_scrollBar; }
    QAction* newLightProfileAction() const { return m_newProfile; }
    QAction* aboutAction() const { return m_about; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ResetAndShow();
    void RunHandOn(HandOnDialog dialog);
    void PrintPage(QPainter& page, int pageWidth, int pageHeight, int lineHeight) const;
    bool Values() const { return m_file.ValueCount() > 0; }

    const ViewerRegistry* m_registry;
    std::string m_path;
    bool m_fileGiven = false;
    LightProfileFile m_file;
    LightProfileView m_view;
    ScrollBarState m_scroll;
    QImage m_plot;
    bool m_initialised = false;
    std::function<int()> m_brandIndex;
    ScannerSettingsSource m_settingsSource;
    std::string m_settingsIni;
    QWidget* m_client = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_change = nullptr;
    QPushButton* m_zoomAll = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_print = nullptr;
    QScrollBar* m_scrollBar = nullptr;
    QAction* m_newProfile = nullptr;
    QAction* m_about = nullptr;
};

// The runner the registry keeps for the kinds this viewer shows.
void RunViewLpfDialog(const ViewerRegistry& registry, QWidget* parent, const ViewerRequest& request);
// Registers it for "[Light Profile]", "[G3 Light Profile]", the legacy kinds
// 16 and 19 and the 13900 mark (the raw dump outside brand 2 reaches the
// light-profile kind's runner without a file).
void RegisterViewLpfDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
