/*
 * Shows one .con file as a grey picture that can be zoomed and scrolled sideways, and can save a
 * copy of it or print it. LoadFile turns the file at m_path into m_file (the run data), m_picture
 * (the pixels) and m_image (a view onto those pixels). Clicks, scroll actions and resizes go to
 * m_view, which holds the scale and position; the scroll bar, scale label and painting then read
 * their state back from it. The path has to be set before the dialog is shown, because loading
 * starts with the first show.
 */
#include "viewer/dialogs/CheckCameraDlg.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "Sharedstate/Logger.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "platform/atomic_file.h"
#include "viewer/HeaderInfo.h"
#include "viewer/dialogs/DialogParts.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

using namespace qln::controls;
using Dialog = CKelvor_x200_Check_Camera_Adjustment_Test_Dialog;

namespace {

// Description and pattern pairs split by bars and closed by a double bar, the MFC form;
// ConFileRequest converts it for Qt.
constexpr char kRezFilter[] = "REZ file (*.CON)|*.con|All Files (*.*)|*.*||";

// The pane the picture is drawn on. It keeps no state of its own: painting, button presses and
// size changes are passed to the dialog, which is also its Qt parent and so deletes it.
class CheckClient : public QWidget {
public:
    explicit CheckClient(Dialog* dialog) : QWidget(dialog), m_dialog(dialog) {
        setObjectName(QStringLiteral("client"));
        setMinimumSize(Dialog::kViewWidth, Dialog::kViewHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter dc(this);
        dc.fillRect(rect(), palette().window());
        m_dialog->PaintView(dc);
    }
    void mousePressEvent(QMouseEvent* e) override {
        // Pane coordinates, with the same origin PaintView draws from, so px can be matched to a
        // picture column without an offset.
        const int px = e->position().toPoint().x();
        if (e->button() == Qt::LeftButton)
            m_dialog->OnLeftButtonDown(px);
        else if (e->button() == Qt::RightButton)
            m_dialog->OnRightButtonDown(px);
    }
    // A double click is one more button down.
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void resizeEvent(QResizeEvent*) override { m_dialog->OnSize(width(), height()); }

private:
    Dialog* m_dialog;
};

// Wraps the picture's pixels without copying them, so the result is valid only while picture keeps
// its buffer. Returns a null image when there is no buffer, the data is not PIC_GRAY or a side is
// not positive; PaintView then draws nothing.
QImage GrayImage(const CPicture& picture) {
    if (!picture.m_Buffer || picture.m_PicData != PIC_GRAY || picture.m_iWidth <= 0 || picture.m_iHeight <= 0)
        return {};
    // The fourth argument is the bytes per line. It equals the width because rows are packed;
    // without it QImage would expect rows padded to four bytes and would skew widths such as 1001.
    return QImage(picture.m_Buffer, picture.m_iWidth, picture.m_iHeight, picture.m_iWidth, QImage::Format_Grayscale8);
}

}  // namespace

// Builds the widgets and connections only. No file is read here, since the path is set after
// construction.
Dialog::CKelvor_x200_Check_Camera_Adjustment_Test_Dialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("406"));
    setWindowTitle(QStringLiteral("Check Camera Adjustments Test"));
    setWindowIcon(ViewerIcon());
    (void)LoadScopelAccelerators(this, [this](int command) { OnCommand(command); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Menu 141.
    m_menu = new QMenuBar(this);
    m_menu->setObjectName(QStringLiteral("141"));
    const ViewerFileMenu file = AddViewerFileMenu(m_menu);
    m_open = file.open;
    m_save = file.save;
    m_print = file.print;
    m_exitMenu = file.exit;
    layout->setMenuBar(m_menu);

    auto* band = new QHBoxLayout;
    m_exit = new QPushButton(QStringLiteral("E&xit"), this);
    m_exit->setObjectName(QStringLiteral("1"));
    m_zoomAll = new QPushButton(QStringLiteral("Zoom &All"), this);
    m_zoomAll->setObjectName(QStringLiteral("1013"));
    m_scaleText = new QLabel(QStringLiteral("Show All"), this);
    m_scaleText->setObjectName(QStringLiteral("1040"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // one of them, perhaps closing the dialog.
    for (QPushButton* b : {m_exit, m_zoomAll})
        b->setAutoDefault(false);
    band->addWidget(m_exit);
    band->addWidget(m_zoomAll);
    band->addWidget(m_scaleText, 1);
    layout->addLayout(band);
    m_client = new CheckClient(this);
    layout->addWidget(m_client, 1);
    m_bar = new QScrollBar(Qt::Horizontal, this);
    layout->addWidget(m_bar);
    // Holds until the pane's first resize event brings the real width through OnSize.
    m_view.SetViewWidth(kViewWidth);

    // The button accepts and the menu entry rejects, but RunCheckCameraDialog ignores the result
    // of exec(), so both simply close the dialog.
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_zoomAll, &QPushButton::clicked, this, &Dialog::OnZoomAll);
    connect(m_open, &QAction::triggered, this, &Dialog::OnFileOpen);
    connect(m_save, &QAction::triggered, this, &Dialog::OnFileSave);
    connect(m_print, &QAction::triggered, this, [this] {
        OnPrint();
        setFocus();
    });
    connect(m_exitMenu, &QAction::triggered, this, &QDialog::reject);
    // Qt emits actionTriggered after moving the slider position but before copying it to the
    // value. Writing the view's position back inside the slot therefore decides where the bar ends
    // up, including for actions OnHScroll ignores.
    connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) {
        OnHScroll(action, m_bar->sliderPosition());
        m_bar->setSliderPosition(m_view.ScrollPosition());
    });
    m_about = AddAboutScopelAction(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

Dialog::~CKelvor_x200_Check_Camera_Adjustment_Test_Dialog() = default;

// Runs once, from the event loop, after the first show. Returning false makes StartOnFirstShow
// reject the dialog.
bool Dialog::OnInitDialog() {
    m_initialised = true;
    CentreOnScreen(*this);
    m_view.SetScale(kCheckScaleAll);
    if (!LoadFile())
        return false;
    UpdateScrollBar();
    m_client->update();
    ClampCentre();
    UpdateScrollBar();
    return true;
}

void Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    StartOnFirstShow(*this, m_initialised, [this] { return OnInitDialog(); });
}

// Loads m_path into a local CheckFile first, so a file that cannot be opened or has no length
// leaves the picture on show untouched and still returns true. False means the picture could not
// be built; both callers end the dialog on it.
bool Dialog::LoadFile() {
    CheckFile file;
    const CheckLoadStatus status = LoadCheckFile(m_path, file);
    if (status == CheckLoadStatus::NotOpened) {
        Log_Msg("CKelvor_x200_Check_Camera_Adjustment_Test_Dialog: cannot open " + m_path);
        return true;  // nothing is loaded; the dialog shows what it had
    }
    if (status == CheckLoadStatus::NoLength) {
        qln::op::ShowOk(kViewerBoxCaption, kNoG3LengthText);
        return true;
    }
    // The dialog ends when the picture cannot be had, so the old one goes.
    m_image = QImage();
    // m_image must already be empty here: it points into the buffer of m_picture, which is handed
    // over to be rebuilt.
    if (!BuildCheckPicture(file, m_picture)) {
        m_picture.Free();
        qln::op::ShowOk(kViewerBoxCaption, kNoBitmapMemoryText);
        return false;
    }
    Log_Msg("CKelvor_x200_Check_Camera_Adjustment_Test_Dialog: " + m_path + " (width " + std::to_string(file.width) + ")");
    // Comes after the log line, which still reads file.width; file must not be used once it has
    // been moved from.
    m_file = std::move(file);
    m_image = GrayImage(m_picture);
    // The pane has not changed size, so its width is read first and handed back to Reset along
    // with the new picture width.
    const int viewWidth = m_view.ViewWidth();
    m_view.Reset(m_file.width, viewWidth);
    return true;
}

void Dialog::ClampCentre() { m_view.ClampCentre(); }

// Copies the view's page and position to the bar. With a width of 1000 and a page of 250 the range
// is 0 to 750; a page wider than the picture gives 0 to 0 rather than a negative maximum.
void Dialog::UpdateScrollBar() {
    // Silences the bar while its range and value are changed one after the other and do not yet
    // agree.
    const QSignalBlocker block(m_bar);
    const int page = std::max(0, m_view.ScrollPage());
    m_bar->setPageStep(page);
    m_bar->setRange(0, std::max(0, m_file.width - page));
    // Set after the range, because Qt clamps a value to the range in force and would cut a new
    // position down to the old maximum.
    m_bar->setValue(m_view.ScrollPosition());
}

// Shared ending of clicks and scrolling. The centre is clamped first so that the bar, the label
// and the repaint all read the corrected position.
void Dialog::Changed() {
    ClampCentre();
    UpdateScrollBar();
    m_scaleText->setText(QString::fromStdString(m_view.ScaleText()));
    m_client->update();
}

void Dialog::OnZoomAll() {
    m_view.ZoomAll();
    UpdateScrollBar();
    m_scaleText->setText(QString::fromStdString(m_view.ScaleText()));
    m_client->update();
}

void Dialog::OnLeftButtonDown(int px) {
    m_view.LeftClick(px);
    Changed();
}

void Dialog::OnRightButtonDown(int px) {
    m_view.RightClick(px);
    Changed();
}

// Only a slider drag uses the position; steps and pages are passed on as signed amounts for m_view
// to interpret. Other actions, such as a jump to either end, leave the view alone.
void Dialog::OnHScroll(int action, int position) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: m_view.ScrollBy(-1); break;
    case QAbstractSlider::SliderSingleStepAdd: m_view.ScrollBy(1); break;
    case QAbstractSlider::SliderPageStepSub: m_view.ScrollBy(-2); break;
    case QAbstractSlider::SliderPageStepAdd: m_view.ScrollBy(2); break;
    case QAbstractSlider::SliderMove: m_view.ScrollTo(position); break;
    default: return;
    }
    Changed();
}

void Dialog::OnSize(int width, int) { m_view.SetViewWidth(width); }

// Stretches the picture to the pane. At kCheckScaleAll the whole image is used, otherwise just the
// visible columns: 100 columns on an 800 pixel pane come out 8 pixels wide each.
void Dialog::PaintView(QPainter& dc) const {
    m_scaleText->setText(QString::fromStdString(m_view.ScaleText()));
    if (m_image.isNull())
        return;
    const QRect target(0, 0, m_view.ViewWidth(), m_client->height());
    if (m_view.Scale() == kCheckScaleAll) {
        dc.drawImage(target, m_image);
        return;
    }
    dc.drawImage(target, m_image, QRect(m_view.FirstColumn(), 0, m_view.Columns(), kCheckPictureHeight));
}

void Dialog::OnCommand(int command) {
    if (command == kCommandHeaderInfo)
        ShowConHeaderInfo(m_path, kViewerHeaderInfoTags);
}

// Cancelling the file box closes the whole dialog, as does a picture that cannot be built.
void Dialog::OnFileOpen() {
    std::string chosen;
    if (BrowseForOpenFile(ConFileRequest(this, FileDialogRequest::Kind::Open, kRezFilter, ".", ""), chosen) != kDialogOk || chosen.empty()) {
        reject();
        return;
    }
    m_path = chosen;
    if (!LoadFile()) {
        reject();
        return;
    }
    UpdateScrollBar();
    m_scaleText->setText(QString::fromStdString(m_view.ScaleText()));
    m_client->update();
}

void Dialog::OnFileSave() {
    std::string chosen;
    if (BrowseForSaveFile(ConFileRequest(this, FileDialogRequest::Kind::Save, kRezFilter, ".", ""), chosen) != kDialogOk || chosen.empty())
        return;
    // The file shown is copied whole beside the target and renamed over it,
    // so a save onto the file's own path leaves it as it was.
    std::ifstream in(m_path, std::ios::binary);
    if (!in) {
        qln::op::ShowOk(kViewerBoxCaption, "Cannot open file " + m_path + ".");
        return;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const bool readFailed = in.bad();
    in.close();
    plat::AtomicFile out(chosen);
    if (readFailed || !out.IsOpen() || !out.Write(bytes) || !out.Commit()) {
        // Falls back to EIO when the output reports no error number, so the message does not end
        // in the text for error 0.
        const int err = out.Error() ? out.Error() : EIO;
        qln::op::ShowOk(kViewerBoxCaption, "Cannot save file " + chosen + ": " + std::strerror(err));
        return;
    }
    // From here on a further save and the header info read the new file. Nothing is reloaded,
    // since the bytes are the same.
    m_path = chosen;
}

// Draws the run data straight from m_file onto a page of P by Q units, without going through
// m_image.
void Dialog::PrintPage(QPainter& page, int P, int Q) const {
    page.save();
    page.setFont(MakeFont(std::max(Q / 72, 1), "Courier New", 400));
    page.setPen(QPen(Qt::black, 1));
    const int width = m_file.width;
    // Whole-number shrink factor that keeps the drawing narrower than the page: width 5000 on P
    // 2400 gives 2 + 1 = 3, and 5000 / 3 = 1666.
    const int t = P > 0 ? width / P + 1 : 1;
    const int u = Q > 0 ? kCheckPictureHeight / Q + 1 : 1;
    // Number of page lines drawn per picture row, half the width-to-height ratio: a picture five
    // times as wide as high gives 5 / 2 = 2. Below a ratio of two it is 0 and no rows are drawn.
    const int k = (width / kCheckPictureHeight) / 2;
    if (k > 0) {
        const std::vector<uint8_t>& data = m_file.data;
        int row = 0, x = 0;
        // Walks the runs. A zero byte ends the row; otherwise the low seven bits are a length,
        // drawn when the high bit is clear and skipped when it is set. The bytes 05 83 02 00 (hex)
        // draw columns 0 to 4, skip three, draw 8 and 9, then start the next row.
        for (size_t i = m_file.rowsStart; i < data.size() && row < kCheckPictureHeight; ++i) {
            const uint8_t b = data[i];
            if (b == 0) {
                ++row;
                x = 0;
                continue;
            }
            // Cuts a run at the right edge, so x never passes width: at x 990 of 1000 a run of 20
            // becomes 10, and later runs in that row become 0.
            const int run = std::min<int>(b & 0x7F, width - x);
            if ((b & 0x80) == 0 && run > 0)
                for (int j = 0; j < k; ++j)
                    GdiLine(page, x / t, row * k / u + j, (x + run) / t, row * k / u + j);
            x += run;
        }
    }
    page.restore();
}

void Dialog::OnPrint() {
    QPrinter printer(QPrinter::HighResolution);
    if (!ChoosePrinter(printer, this))
        return;
    // Lets waiting events, such as repaints after the printer box closes, run before printing
    // holds up this thread.
    QApplication::processEvents();
    CPrintDocument document(printer, "REZ Light Profile");
    bool ok = document.Start();
    // End is called only after a successful Start; a failure of either leads to the one warning
    // below.
    if (ok) {
        PrintPage(*document.Painter(), document.PageWidth(), document.PageHeight());
        ok = document.End();
    }
    if (!ok)
        WarnUser("Printer Section", "Unable to print the document");
}

void RunCheckCameraDialog(QWidget* parent, const ViewerRequest& request) {
    CKelvor_x200_Check_Camera_Adjustment_Test_Dialog dialog(parent);
    // Must come before exec(), whose first show queues the load of this path.
    dialog.SetFileName(request.path);
    dialog.exec();
}

void RegisterCheckCameraDialog(ViewerRegistry& registry) {
    auto runner = [](QWidget* parent, const ViewerRequest& request) { RunCheckCameraDialog(parent, request); };
    registry.Register(HandOnDialog::CameraAdjustmentCheck, runner);
}

}  // namespace qln::viewer
