// The manual stitching dialog (template 190): one stitch area of the scanner
// as a gray picture of the stitch test sheet around the point where two
// cameras meet, with zoom and scrolling, the rows of the sheet's horizontal
// line on both sides, a new stitch value written into the scanner, a live
// alignment loop and the stitch files of StitchFileMenu.h.
//
// All scanner work runs on the dialog's thread and pumps the event loop
// between its steps; only the stitch scan mode's diagnostic (0x19) is sent
// from a thread of its own while the dialog polls it every 200 ms.
#pragma once
#include <QDialog>
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stitch/StitchFile.h"
#include "stitch/StitchFileMenu.h"

class CScanner;
class QAction;
class QPushButton;
class QScrollBar;
class QLabel;

namespace stitch {

class CStitch_Wait_Dialog;

// The one pacing function of the plug-in: every sleep of the stitching
// dialogs goes through it. Tests replace it (null: sleep).
void Pace(int milliseconds);
using PaceFunction = void (*)(int milliseconds);
void SetPaceForTesting(PaceFunction pace);

// Passes of every alignment loop since the plug-in was loaded.
int AlignmentPasses();

// The bytes a scan of the stitch area may fill: (25 + rows of the window)
// x columns of the window x 3, 0 for a window that gives none.
int64_t StitchPictureAllocation(int windowWidth, int windowLength, int resolution);
// The stitch column of a picture `width` wide between cameras with `w1` and
// `w2` pixels.
inline int StitchColumn(int w1, int w2, int width) { return w1 + (width - w1 - w2) / 2; }
// The row where the sheet's horizontal line starts at the left edge (the
// first 100 columns' gray levels give the threshold) or the right edge (the
// last 100; the run of resolution / 8 pixels ends 20 pixels before the edge);
// -1 when no row has the run dark or the picture is empty.
int FindLineRow(const uint8_t* pixels, int width, int height, int resolution, bool right);
// Fills a gray image of width x height from the picture bytes, one row copy
// at a time; `row` (may be empty) is told each row drawn and may return false
// to stop. Missing bytes stay white.
QImage MakeGrayBitmap(const uint8_t* bytes, int64_t length, int width, int height,
                      const std::function<bool(int row)>& row = {});
// The same into `image`, whose pixels are used again when it has that size
// and the gray format (a rescan); false, `image` null, for no size.
bool FillGrayBitmap(QImage& image, const uint8_t* bytes, int64_t length, int width, int height,
                    const std::function<bool(int row)>& row = {});

class CStitch_Test_Dialog : public QDialog, public IStitchPictureView {
public:
    static constexpr int kTemplate = 190;
    static constexpr int kReadChunk = 300000;
    // The SET WINDOW list length the fields need to fit (the last at byte 57).
    static constexpr int kSmallestWindowList = 58;

    explicit CStitch_Test_Dialog(QWidget* parent = nullptr);
    ~CStitch_Test_Dialog() override;

    // Handed in before the dialog runs.
    void SetHandle(int handle) { m_handle = handle; }
    void SetScanner(CScanner* scanner) { m_scanner = scanner; }
    void SetStitchAreaNumber(int area) { m_area = area; }
    void SetViewFile(int viewFile) { m_viewFile = viewFile; }
    void SetImageOffsetRow(int row) { m_imageOffsetRow = row; }
    int Handle() const { return m_handle; }
    CScanner* Scanner() const { return m_scanner; }
    int ViewFile() const { return m_viewFile; }
    int ImageOffsetRow() const { return m_imageOffsetRow; }
    // The pair of stitch limits in use: always the Normal ones.
    int ScannerModeIndex() const { return m_scannerMode; }

    // What the dialog holds (the tests read it).
    int WindowX() const { return m_windowX; }
    int WindowY() const { return m_windowY; }
    int WindowWidth() const { return m_windowWidth; }
    int WindowLength() const { return m_windowLength; }
    int PictureWidth() const { return m_picture.width; }
    int PictureHeight() const { return m_picture.height; }
    int64_t FilledLength() const { return m_filled; }
    int64_t Allocated() const { return m_allocated; }
    int Resolution() const { return m_resolution; }
    int FirmwareNumber() const { return m_firmware; }
    int LeftLineRow() const { return m_leftRow; }
    int RightLineRow() const { return m_rightRow; }
    int StitchColumnNow() const { return m_stitchColumn; }
    int ZoomFactor() const { return m_zoom; }
    int CentreX() const { return m_centreX; }
    int CentreY() const { return m_centreY; }
    bool AlignmentRunning() const { return m_running; }
    bool Busy() const { return m_busy; }
    bool PaperLoaded() const { return m_paperLoaded; }
    // The opening (scan or file) has run.
    bool Opened() const { return m_opened; }
    const QImage& Bitmap() const { return m_bitmap; }
    QRect ViewRect() const { return m_view; }
    // Called after every pass of the alignment loop (tests stop the loop or
    // change the station there).
    std::function<void(int pass)> onAlignmentPass;

    // The commands as the buttons and the menu give them.
    void OnZoomOneToOne();
    void OnNewStitchValue();
    void OnRescan();
    void OnAlignment();
    void OnSave();
    void OnOpen();
    void OnPrint();
    void ZoomIn(int x, int y);
    void ZoomOut();
    void OnScroll(Qt::Orientation orientation, int action, int thumb = 0);

    // IStitchPictureView.
    QWidget* Window() override { return this; }
    StitchPicture& Picture() override { return m_picture; }
    bool IsLoadedFile() const override { return m_loadedFile; }
    void SetLoadedFile(bool loaded) override { m_loadedFile = loaded; }
    void SetBinaryFile(bool binary) override { m_binaryFile = binary; }
    int StitchArea() const override { return m_area; }
    void SetFilePath(const std::string& path) override;
    std::string FilePath() const override { return m_fileName; }
    void HideAlignment() override;
    void ZoomOneToOne() override { OnZoomOneToOne(); }
    void GenerateBitmap(CStitch_Wait_Dialog& progress) override;
    void Repaint() override { update(); }
    QPointF ViewCentre() const override { return QPointF(m_centreX, m_centreY); }
    double Zoom() const override { return m_zoom; }
    QSize ViewSize() const override { return m_view.size(); }

    void done(int result) override;
    void reject() override;
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool InitDialog();
    bool ScanStitchArea();
    bool ScanStitchAreaOnce();
    bool LoadPaper();
    bool StartScan();
    bool MovePaperToOffset();
    bool SendScanCommand();
    bool ReadPicture();
    void FindLineRows();
    int FindStitchColumn(const char* caller);
    bool ReadCameraCounts(std::array<int, 4>& counts, const char* caller);
    bool SendStitchScanMode();
    void AlignmentLoop();
    void DrawAlignmentBand(int firstLeftRow);
    void KeepInside();
    void UpdateScrollBars();
    void CloseLater(int result = QDialog::Rejected);
    void StopAlignment() { m_running = false; }
    void Message(const std::string& text);

    // Handed in.
    int m_handle = -1;
    CScanner* m_scanner = nullptr;
    int m_area = 0;
    int m_viewFile = 0;
    int m_imageOffsetRow = 960;
    int m_scannerMode = 0;
    // The scan window, 1/1200 inch.
    int m_windowX = 0, m_windowY = 0, m_windowWidth = 0, m_windowLength = 0;
    // The picture: bytes (StitchPicture::bytes, allocated to m_allocated
    // while a scan reads), its filled length, sizes, resolution.
    StitchPicture m_picture;
    int64_t m_allocated = 0;
    int64_t m_filled = 0;
    int m_resolution = 0;
    int m_firmware = 0;
    int m_cameras = 0;
    std::array<int, 6> m_limits{-100, -100, -100, -100, -100, -100};
    bool m_runLength = false;
    bool m_binaryFile = false;
    bool m_loadedFile = false;
    bool m_paperLoaded = false;
    bool m_running = false;
    bool m_busy = false;
    bool m_scanning = false;  // ScanStitchArea is on its way
    bool m_closing = false;
    bool m_pictureFromFile = false;
    int m_leftRow = -1, m_rightRow = -1;
    int m_stitchColumn = 0;
    int m_centreX = 0, m_centreY = 0;
    int m_zoom = 1;
    QRect m_view;
    QImage m_bitmap;
    std::string m_fileName = " ";
    bool m_initialised = false;
    bool m_opened = false;

    QPushButton* m_exit = nullptr;
    QPushButton* m_zoomButton = nullptr;
    QPushButton* m_newValue = nullptr;
    QPushButton* m_rescan = nullptr;
    QPushButton* m_alignment = nullptr;
    QPushButton* m_save = nullptr;
    QLabel* m_viewPlace = nullptr;
    QScrollBar* m_hscroll = nullptr;
    QScrollBar* m_vscroll = nullptr;
    CStitch_Wait_Dialog* m_wait = nullptr;
};

}  // namespace stitch
