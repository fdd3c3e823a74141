// "Noise Check Test" (dialog 341): one colour's noise samples as a profile
// with the average line, the band of the limit and a triangle under every
// run outside it; zoom and scrolling in percent of the samples, the cursor
// position, "&Open", "&Save" and the printout of one or three plots.
#pragma once
#include <QDialog>
#include <QImage>

#include <string>
#include <vector>

#include "viewer/NoiseFile.h"
#include "viewer/dialogs/ViewerDlg.h"

class QLabel;
class QPushButton;
class QScrollBar;
class QAction;
class QMenuBar;
class QPainter;

namespace qln::viewer {

class CNCTest_Dialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kClientWidth = 840;
    static constexpr int kClientHeight = 440;
    static constexpr int kScrollRange = 10000;

    explicit CNCTest_Dialog(QWidget* parent = nullptr);
    ~CNCTest_Dialog() override;

    // Remembers the path and loads it (binary unless its first 48 bytes hold
    // "[Noise Test]"); false when nothing could be loaded.
    bool SetFile(const std::string& path);
    void SetOwner(QWidget* owner) { m_owner = owner; }
    void OnFileOpen();
    void OnFileSave();
    void OnFilePrint();
    void PrintDocument();
    void PrintPage(QPainter& page, int pageWidth, int pageHeight, int charWidth, int lineHeight);
    // One plot of the selected colour into an image of the plot size, with
    // its labels; the plot's marks and band in `plot`.
    QImage DrawProfile(NoisePlot* plot = nullptr);
    void DrawLimitMarks(QImage& image, const NoisePlot& plot) const;
    void SelectColour(int colour);
    void OnZoomAll();
    void OnCommand(int command);
    // Client coordinates.
    void OnLeftButtonDown(int x, int y);
    void OnRightButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnHScroll(int action, int position);
    void OnSize(int clientWidth, int clientHeight);
    void Paint(QPainter& dc);
    void UpdateScrollBar();

    const NoiseData& Data() const { return m_data; }
    const std::string& FilePath() const { return m_path; }
    double ViewStart() const { return m_start; }
    double ViewEnd() const { return m_end; }
    int Zoom() const { return m_zoom; }
    int SelectedColour() const { return m_colour; }
    int Average() const { return m_average; }
    int Limit() const { return m_limit; }
    int PlotWidth() const { return m_plotW; }
    int PlotHeight() const { return m_plotH; }
    QWidget* client() const { return m_client; }
    QLabel* cursorLabel() const { return m_cursor; }   // 1002
    QLabel* limitLabel() const { return m_limitText; }  // 1011
    QLabel* averageLabel() const { return m_avgText; }  // 1030
    QPushButton* colourButton(int colour) const { return m_colours[static_cast<size_t>(colour)]; }
    QPushButton* zoomAllButton() const { return m_zoomAll; }  // 1013
    QPushButton* exitButton() const { return m_exit; }        // 1016
    QScrollBar* horizontalBar() const { return m_bar; }
    QAction* openAction() const { return m_open; }
    QAction* saveAction() const { return m_save; }
    QAction* printAction() const { return m_print; }
    QAction* aboutAction() const { return m_about; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool Load(const std::string& path, NoiseFileEntry entry);
    void Repaint();
    void SetView(double start, double end);

    QWidget* m_owner = nullptr;
    std::string m_fileName;
    std::string m_path;
    NoiseData m_data;
    int m_limit = kNoiseDefaultLimit;
    int m_average = 200;
    int m_colour = 1;
    double m_start = 0.0;
    double m_end = 100.0;
    int m_zoom = 1;
    int m_clientW = kClientWidth;
    int m_clientH = kClientHeight;
    int m_plotW = kClientWidth - 40;
    int m_plotH = kClientHeight - 40;
    bool m_painted = false;
    bool m_shown = false;
    QWidget* m_client = nullptr;
    QLabel* m_cursor = nullptr;
    QLabel* m_limitText = nullptr;
    QLabel* m_avgText = nullptr;
    std::vector<QPushButton*> m_colours;
    QPushButton* m_zoomAll = nullptr;
    QPushButton* m_exit = nullptr;
    QScrollBar* m_bar = nullptr;
    QMenuBar* m_menu = nullptr;
    QAction* m_open = nullptr;
    QAction* m_save = nullptr;
    QAction* m_print = nullptr;
    QAction* m_exitMenu = nullptr;
    QAction* m_about = nullptr;
};

void RunNoiseCheckDialog(QWidget* parent, const ViewerRequest& request);
// The hand-on of the light-profile viewers and the oscilloscope ("[Noise
// Test]", kind 19); the files themselves reach those viewers first.
void RegisterNoiseCheckDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
