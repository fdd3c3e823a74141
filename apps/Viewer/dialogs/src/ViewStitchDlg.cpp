/*
 * Shows a stitch file as a grey picture in a fixed-size dialog with zoom, scroll bars and
 * printing. LoadFile reads the file into m_file, BuildPicture turns that into m_picture and
 * m_image, and painting and printing both cut the same part out of m_image through VisibleImage.
 * The view is kept as a centre in picture pixels (m_centre) and a whole-number zoom. Mouse and
 * scroll handlers alter these and then call Changed, which clamps the centre, sets the bars and
 * repaints, in that order.
 */
#include "viewer/dialogs/ViewStitchDlg.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "viewer/HeaderInfo.h"
#include "viewer/dialogs/DialogParts.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

using namespace qln::controls;

namespace {

constexpr char kStitchFilter[] = "Stitch file (*.CON)|*.con|*_STI.CON)|*_sti.con|All Files (*.*)|*.*||";
constexpr int kViewWidth = 640;
constexpr int kViewHeight = 480;

// The view: the button band and the picture below it; what it receives goes
// to the dialog.
class StitchClient : public QWidget {
public:
    explicit StitchClient(CView_Stitch_Dialog* dialog) : QWidget(dialog), m_dialog(dialog) {
        setObjectName(QStringLiteral("client"));
        setFixedSize(kViewWidth, kViewHeight + CView_Stitch_Dialog::kButtonBand);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter dc(this);
        // The whole widget is cleared first, since PaintView draws nothing when there is no
        // picture and never touches the button band.
        dc.fillRect(rect(), palette().window());
        m_dialog->PaintView(dc);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint p = e->position().toPoint();
        if (e->button() == Qt::LeftButton)
            m_dialog->OnLeftButtonDown(p.x(), p.y());
        else if (e->button() == Qt::RightButton)
            m_dialog->OnRightButtonDown();
    }
    // A double click is one more button down.
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void resizeEvent(QResizeEvent*) override { m_dialog->OnSize(width(), height()); }

private:
    CView_Stitch_Dialog* m_dialog;
};

}  // namespace

// Wraps the picture's buffer without copying it, so the result is valid only while that buffer
// lives and stays unchanged. The bytes per line equal the width: rows are taken as packed, one
// byte per pixel. A picture without a buffer, of another pixel type or with an empty side gives a
// null image.
QImage StitchPictureImage(const CPicture& picture) {
    if (!picture.m_Buffer || picture.m_PicData != PIC_GRAY || picture.m_iWidth <= 0 || picture.m_iHeight <= 0)
        return {};
    return QImage(picture.m_Buffer, picture.m_iWidth, picture.m_iHeight, picture.m_iWidth, QImage::Format_Grayscale8);
}

CView_Stitch_Dialog::CView_Stitch_Dialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("129"));
    setWindowTitle(QStringLiteral("View Stitching File"));
    setWindowIcon(ViewerIcon());
    (void)LoadScopelAccelerators(this, [this](int command) { OnCommand(command); });

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_client = new StitchClient(this);
    m_hBar = new QScrollBar(Qt::Horizontal, this);
    m_vBar = new QScrollBar(Qt::Vertical, this);
    layout->addWidget(m_client, 0, 0);
    layout->addWidget(m_vBar, 0, 1);
    layout->addWidget(m_hBar, 1, 0);
    // The view size is set here as well as in OnSize, so that clamping and scroll bar sums have
    // real values before the client gets its first resize event.
    m_w = kViewWidth;
    m_h = kViewHeight;

    // The buttons are placed by hand in the band above the picture, with a gap of 2 pixels: Exit
    // covers x 2 to 62, so Zoom 1:1 starts at 64, and its width of 80 puts Load at 146. They are
    // children of m_client, which must exist by now.
    auto button = [this](const char* text, int id, int x, int width) {
        auto* b = new QPushButton(QString::fromUtf8(text), m_client);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, 1, width, 21);
        // Without this, Enter in a QDialog could press one of these buttons.
        b->setAutoDefault(false);
        return b;
    };
    m_exit = button("E&xit", 1000, 2, 60);
    m_zoom11 = button("Zoom 1:1", 1015, 64, 80);
    m_load = button("&Load", 1010, 146, 60);
    m_print = button("&Print", 1032, 208, 60);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_zoom11, &QPushButton::clicked, this, &CView_Stitch_Dialog::OnZoom11);
    connect(m_load, &QPushButton::clicked, this, [this] { (void)SelectAndLoadFile(); });
    connect(m_print, &QPushButton::clicked, this, &CView_Stitch_Dialog::OnPrint);
    for (QScrollBar* bar : {m_hBar, m_vBar}) {
        bar->setRange(0, kScrollRange);
        // actionTriggered arrives after the bar has moved its slider position but before its value
        // follows. The position set at the end of the handler is therefore the one the bar takes
        // over, even for an action that the scroll handlers ignore.
        connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
            if (bar == m_hBar)
                OnHScroll(action, bar->sliderPosition());
            else
                OnVScroll(action, bar->sliderPosition());
            // The position is the viewer's, not the bar's own step.
            bar->setSliderPosition(bar == m_hBar ? m_scroll.hPos : m_scroll.vPos);
        });
    }
    m_about = AddAboutScopelAction(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CView_Stitch_Dialog::~CView_Stitch_Dialog() = default;

// A path that is empty or ends in a slash or backslash names no file. It still goes into m_path,
// where the file chooser receives it, but m_fileGiven stays false and OnInitDialog asks the user
// for a file.
void CView_Stitch_Dialog::SetFileName(const std::string& path) {
    m_path = path;
    m_fileGiven = !path.empty() && path.back() != '/' && path.back() != '\\';
}

// Returns false when no file was chosen or the load failed; centring and the last scroll bar
// update are then skipped.
bool CView_Stitch_Dialog::OnInitDialog() {
    m_initialised = true;
    m_zoom = 1;
    const bool shown = m_fileGiven ? LoadFile() : SelectAndLoadFile();
    if (!shown)
        return false;
    CentreOnScreen(*this);
    UpdateScrollBars();
    return true;
}

void CView_Stitch_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    StartOnFirstShow(*this, m_initialised, [this] { return OnInitDialog(); });
}

// A cancelled choice stops at the && and leaves the loaded picture as it is.
bool CView_Stitch_Dialog::SelectAndLoadFile() {
    return ChooseConFile(this, kStitchFilter, m_path) && LoadFile();
}

// Loads m_path and rebuilds the view. Reading goes into a local object that replaces m_file only
// on success, so a failed load leaves the picture already shown in place. Events are processed
// after each change of the wait text because the work that follows blocks the event loop.
bool CView_Stitch_Dialog::LoadFile() {
    CWait_Dialog wait(QStringLiteral("View Stitching Picture"), this);
    wait.SetText(QStringLiteral("Please wait while loading"));
    wait.show();
    QApplication::processEvents();
    ViewerStitchFile file;
    std::string error;
    const StitchLoadStatus status = LoadViewerStitchFile(m_path, file, &error);
    // These messages are shown whatever the status is, so a load that succeeds can still bring up
    // boxes. The error text is added only for a file that could not be opened.
    for (const std::string& text : file.messages)
        qln::op::ShowOk(kViewerBoxCaption, text);
    if (status == StitchLoadStatus::NotOpened)
        qln::op::ShowOk(kViewerBoxCaption, error);
    if (status != StitchLoadStatus::Loaded) {
        wait.close();
        return false;
    }
    m_file = std::move(file);
    wait.SetText(QStringLiteral("Please wait while generating Picture."));
    QApplication::processEvents();
    // The zoom must be reset before BuildPicture, whose clamping divides by it.
    m_zoom = 1;
    BuildPicture();
    UpdateScrollBars();
    m_client->update();
    wait.close();
    return true;
}

void CView_Stitch_Dialog::BuildPicture() {
    // m_image may point into m_picture's buffer, so it is dropped before that buffer is rebuilt or
    // freed.
    m_image = QImage();
    // A failed build is not reported to LoadFile: the picture is freed, m_image stays null and the
    // view is simply empty.
    if (!BuildStitchPicture(m_file, m_picture))
        m_picture.Free();
    m_image = StitchPictureImage(m_picture);
    // The first view is centred across the picture but only a third of the way down it.
    m_centre = QPoint(m_file.width / 2, m_file.height / 3);
    ClampCentre();
}

// Keeps the visible part inside the picture by holding the centre half a view away from each edge.
// With a view 640 wide at zoom 2, a is 160, so in a picture 1280 wide x stays between 160 and
// 1120. The right and bottom tests come last and win when the picture is smaller than the view: at
// width 400 and zoom 1, x becomes 320 and then 80.
void CView_Stitch_Dialog::ClampCentre() {
    const int a = m_w / (2 * m_zoom);
    const int b = m_h / (2 * m_zoom);
    int x = m_centre.x(), y = m_centre.y();
    if (x < a)
        x = a;
    if (y < b)
        y = b;
    if (x + a > m_file.width)
        x = m_file.width - a;
    if (y + b > m_file.height)
        y = m_file.height - b;
    m_centre = QPoint(x, y);
}

// Expresses the view in ten-thousandths of the picture size. For a picture 1280 wide, a view of
// 640, zoom 2 and centre 640, hPage is 320 * 10000 / 1280 = 2500 and hPos is (640 - 160) * 10000 /
// 1280 = 3750. The products are formed in long long so that they do not overflow, and a size of 0
// counts as 1 to avoid dividing by zero.
void CView_Stitch_Dialog::UpdateScrollBars() {
    const int z = m_zoom;
    const long long width = std::max(1, m_file.width);
    const long long height = std::max(1, m_file.height);
    m_scroll.hPage = static_cast<int>((m_w / z) * 10000LL / width);
    m_scroll.hPos = static_cast<int>((m_centre.x() - m_w / (2 * z)) * 10000LL / width);
    m_scroll.vPage = static_cast<int>((m_h / z) * 10000LL / height);
    m_scroll.vPos = static_cast<int>((m_centre.y() - m_h / (2 * z)) * 10000LL / height);
    // The bars are only being brought in line with the view here, so their signals are held back.
    const QSignalBlocker bh(m_hBar), bv(m_vBar);
    m_hBar->setPageStep(std::max(0, m_scroll.hPage));
    // The range shrinks by the page, because the position marks the left or top edge of the view,
    // not its centre.
    m_hBar->setRange(0, std::max(0, kScrollRange - m_scroll.hPage));
    m_hBar->setValue(m_scroll.hPos);
    m_vBar->setPageStep(std::max(0, m_scroll.vPage));
    m_vBar->setRange(0, std::max(0, kScrollRange - m_scroll.vPage));
    m_vBar->setValue(m_scroll.vPos);
}

void CView_Stitch_Dialog::Changed() {
    ClampCentre();
    UpdateScrollBars();
    m_client->update();
}

// Returns to the starting centre as well as to zoom 1. At zoom 1 it does nothing, so a view that
// was scrolled there keeps its place.
void CView_Stitch_Dialog::OnZoom11() {
    if (m_zoom == 1)
        return;
    m_zoom = 1;
    m_centre = QPoint(m_file.width / 2, m_file.height / 3);
    Changed();
}

void CView_Stitch_Dialog::OnLeftButtonDown(int px, int py) {
    // The client point is below the button band: the view's own y is py - 24.
    const int z = m_zoom;
    // Moves the clicked point to the centre, then zooms in one step. The distance is in screen
    // pixels and is divided by the old zoom, so this must come before the increment. At zoom 1, a
    // click at x 480 in a view 640 wide moves the centre right by 160.
    m_centre.rx() -= (m_w / 2 - px) / z;
    m_centre.ry() -= (m_h / 2 - (py - kButtonBand)) / z;
    ++m_zoom;
    Changed();
}

void CView_Stitch_Dialog::OnRightButtonDown() {
    // Zoom 1 is the lower limit; the zoom is a divisor throughout and must not reach 0.
    if (m_zoom == 1)
        return;
    --m_zoom;
    Changed();
}

namespace {
// The centre after one scroll action along one axis; false for the codes
// left to the default handling.
bool ScrollAxis(int action, int position, int view, int size, int zoom, int& centre) {
    const int c = view / zoom;
    // A line step is a tenth of the visible width or height, at least 1 so that a high zoom still
    // scrolls. A view of 640 at zoom 2 shows 320 pixels and steps by 32.
    const int line = std::max(1, c / 10);
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: centre -= line; return true;
    case QAbstractSlider::SliderSingleStepAdd: centre += line; return true;
    case QAbstractSlider::SliderPageStepSub: centre -= c; return true;
    case QAbstractSlider::SliderPageStepAdd: centre += c; return true;
    case QAbstractSlider::SliderMove:
        // Reverses the sum in UpdateScrollBars: the position gives the view's edge, and half a
        // view is added to reach the centre. Position 3750 in a size of 1280 gives 480 + 160 =
        // 640. The result may lie out of range, as Changed clamps it.
        centre = static_cast<int>(static_cast<long long>(size) * position / 10000) + view / (2 * zoom);
        return true;
    default: return false;
    }
}
}  // namespace

void CView_Stitch_Dialog::OnHScroll(int action, int position) {
    int x = m_centre.x();
    if (!ScrollAxis(action, position, m_w, m_file.width, m_zoom, x))
        return;
    m_centre.setX(x);
    Changed();
}

void CView_Stitch_Dialog::OnVScroll(int action, int position) {
    int y = m_centre.y();
    if (!ScrollAxis(action, position, m_h, m_file.height, m_zoom, y))
        return;
    m_centre.setY(y);
    Changed();
}

void CView_Stitch_Dialog::OnSize(int clientWidth, int clientHeight) {
    m_w = clientWidth;
    m_h = std::max(0, clientHeight - kButtonBand);
}

// Copies the visible part at picture resolution; enlarging it is left to the caller. At zoom 4, a
// 640 by 480 view takes 160 by 120 pixels. QImage::copy fills whatever lies outside the picture
// with zero pixels.
QImage CView_Stitch_Dialog::VisibleImage() const {
    if (m_image.isNull())
        return {};
    const int z = m_zoom;
    return m_image.copy(m_centre.x() - m_w / (2 * z), m_centre.y() - m_h / (2 * z), m_w / z, m_h / z);
}

void CView_Stitch_Dialog::PaintView(QPainter& dc) const {
    const QImage part = VisibleImage();
    if (part.isNull())
        return;
    dc.drawImage(QRect(0, kButtonBand, m_w, m_h), part);
}

void CView_Stitch_Dialog::OnCommand(int command) {
    if (command == kCommandHeaderInfo)
        ShowConHeaderInfo(m_path, kViewerHeaderInfoTags);
}

// Prints the visible part, not the whole picture, at 80 percent of the page width P and centred,
// with the height following the view's proportions. With P 5000, Q 7000, a file width of 1000 and
// a 640 by 480 view, s is 4, dw 4000, dh 3000, and the top left corner is at 500, 2000.
void CView_Stitch_Dialog::PrintPage(QPainter& page, int P, int Q, int lineHeight) const {
    const QImage part = VisibleImage();
    const int width = std::max(1, m_file.width);
    const double s = static_cast<double>(P) / width * 0.8;
    const int dw = static_cast<int>(width * s);
    const int dh = m_w > 0 ? static_cast<int>(static_cast<long long>(dw) * m_h / m_w) : 0;
    const int x0 = P / 2 - dw / 2, y0 = Q / 2 - dh / 2;
    page.save();
    page.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!part.isNull())
        page.drawImage(QRect(x0, y0, dw, dh), part.convertToFormat(QImage::Format_RGB888));
    // A page narrower than the picture has a whole factor of 0: the text
    // then stands one line above the picture.
    const int step = std::max(static_cast<int>(std::floor(s)), 1) * lineHeight;
    page.setFont(MakeFont(std::max(step / 2, 1), "Courier New", 400));
    page.setBackgroundMode(Qt::TransparentMode);
    GdiTextOut(page, x0, y0 - 2 * step, m_path, Rgb(0, 0, 0), TA_LEFT | TA_TOP);
    page.restore();
}

void CView_Stitch_Dialog::OnPrint() {
    // The line height comes from the dialog's own screen font; PrintPage scales it up for the
    // page.
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.height() + metrics.leading();
    QPrinter printer(QPrinter::HighResolution);
    // Cancelling the printer choice ends quietly, without the warning below.
    if (!ChoosePrinter(printer, this))
        return;
    QApplication::processEvents();
    CPrintDocument document(printer, "Printing Stitching Picture");
    bool ok = document.Start();
    if (ok) {
        CWait_Dialog wait(QStringLiteral("Printer Section"), this);
        wait.SetText(QStringLiteral("Printing.\nPlease wait."));
        wait.show();
        PrintPage(*document.Painter(), document.PageWidth(), document.PageHeight(), lineHeight);
        wait.close();
        // End is called only after a successful Start, and a failure of either leads to the same
        // warning.
        ok = document.End();
    }
    if (!ok)
        WarnUser("Printer Section", "Unable to print the document");
}

void RunViewStitchDialog(QWidget* parent, const ViewerRequest& request) {
    CView_Stitch_Dialog dialog(parent);
    dialog.SetFileName(request.path);
    dialog.exec();
}

// The same runner serves both stitch file kinds and the main dialog's button. A request whose path
// is empty makes the dialog open with a file choice.
void RegisterViewStitchDialog(ViewerRegistry& registry) {
    auto runner = [](QWidget* parent, const ViewerRequest& request) { RunViewStitchDialog(parent, request); };
    registry.Register(ResultFileKind::StitchTest, runner);
    registry.Register(ResultFileKind::LegacyStitch, runner);
    registry.Register(MainButton::StitchingArea, runner);
}

}  // namespace qln::viewer
