// "View Stitching File" (dialog 129): a stored stitching picture at an
// integer magnification around a movable centre, with both scroll bars, and
// the printout of the visible part.
#pragma once
#include <QDialog>
#include <QImage>
#include <QPoint>

#include <memory>
#include <string>

#include "pictures/Picture.h"
#include "viewer/StitchView.h"
#include "viewer/dialogs/ViewerDlg.h"

class QPushButton;
class QScrollBar;
class QAction;
class QPainter;

namespace qln::viewer {

// The gray picture as an image over the picture's own bytes (no copy); it
// lives as long as the picture's buffer.
QImage StitchPictureImage(const CPicture& picture);

class CView_Stitch_Dialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kButtonBand = 24;
    static constexpr int kScrollRange = 10000;

    explicit CView_Stitch_Dialog(QWidget* parent = nullptr);
    ~CView_Stitch_Dialog() override;

    // A path ending in a separator counts as no file.
    void SetFileName(const std::string& path);
    bool LoadFile();
    bool SelectAndLoadFile();
    void BuildPicture();
    void ClampCentre();
    void UpdateScrollBars();
    // The start: false when the first load failed or was cancelled.
    bool OnInitDialog();

    void OnZoom11();
    void OnPrint();
    void OnCommand(int command);
    void OnLeftButtonDown(int px, int py);
    void OnRightButtonDown();
    // code as QAbstractSlider::SliderAction; position the thumb's.
    void OnHScroll(int action, int position);
    void OnVScroll(int action, int position);
    void OnSize(int clientWidth, int clientHeight);
    // The visible part stretched onto the view (W by H).
    void PaintView(QPainter& dc) const;

    struct ScrollValues {
        int hPage = 0, hPos = 0, vPage = 0, vPos = 0;
    };
    const ScrollValues& ScrollBarValues() const { return m_scroll; }
    int Magnification() const { return m_zoom; }
    QPoint Centre() const { return m_centre; }
    void SetCentre(QPoint centre) { m_centre = centre; }
    int ViewWidth() const { return m_w; }
    int ViewHeight() const { return m_h; }
    bool FileGiven() const { return m_fileGiven; }
    const std::string& FilePath() const { return m_path; }
    const ViewerStitchFile& File() const { return m_file; }
    const CPicture& Picture() const { return m_picture; }
    // The lines the printout writes above the picture.
    std::string PrintText() const { return m_path; }
    void PrintPage(QPainter& page, int pageWidth, int pageHeight, int lineHeight) const;

    QWidget* client() const { return m_client; }
    QPushButton* exitButton() const { return m_exit; }  // 1000
    QPushButton* zoomButton() const { return m_zoom11; }  // 1015
    QPushButton* loadButton() const { return m_load; }  // 1010
    QPushButton* printButton() const { return m_print; }  // 1032
    QScrollBar* horizontalBar() const { return m_hBar; }
    QScrollBar* verticalBar() const { return m_vBar; }
    QAction* aboutAction() const { return m_about; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Changed();
    QImage VisibleImage() const;

    std::string m_path;
    bool m_fileGiven = false;
    ViewerStitchFile m_file;
    CPicture m_picture;
    QImage m_image;  // over m_picture's bytes
    int m_zoom = 1;
    QPoint m_centre;
    int m_w = 0;
    int m_h = 0;
    ScrollValues m_scroll;
    bool m_initialised = false;
    QWidget* m_client = nullptr;
    QPushButton* m_exit = nullptr;
    QPushButton* m_zoom11 = nullptr;
    QPushButton* m_load = nullptr;
    QPushButton* m_print = nullptr;
    QScrollBar* m_hBar = nullptr;
    QScrollBar* m_vBar = nullptr;
    QAction* m_about = nullptr;
};

void RunViewStitchDialog(QWidget* parent, const ViewerRequest& request);
// Registers it for "[Stitch Test]", the legacy kind 18 and the main
// dialog's "View &Stitching Area".
void RegisterViewStitchDialog(ViewerRegistry& registry);

}  // namespace qln::viewer
