/*
 * Shows a light profile as black columns, scaled to the window or with one value per pixel, with
 * zooming, scrolling and printing, and hands files of certain other kinds on to their viewers.
 * m_file holds the values and m_view decides which part of them is seen. Mouse, buttons and scroll
 * bar change m_view, and the plot is then drawn into the picture m_plot, which painting merely
 * copies. A change to either member therefore shows only after RedrawPlot and an update of the
 * client area, and the bar has to be brought into line as well. The file is loaded at the first
 * show, so a given name must be set before that.
 */
#include "viewer/dialogs/ViewLpfDlg.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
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
#include <cmath>
#include <vector>

#include "Sharedstate/Logger.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "environment/FileVersionInfo.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "viewer/HeaderInfo.h"
#include "viewer/Rawtap.h"
#include "viewer/dialogs/ScannerSettingsDlg.h"
#include "viewer/dialogs/DialogParts.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

using namespace qln::controls;

namespace {

constexpr int kCommandNewLightProfile = 32;
constexpr char kLpfFilter[] = "Light Profile file (*.CON)|*.con|*_LPF.CON)|*_lpf.con|All Files (*.*)|*.*||";
constexpr COLORREF kLightGrey = Rgb(192, 192, 192);
constexpr COLORREF kActiveBorder = Rgb(180, 180, 180);
constexpr COLORREF kScaledGrey = Rgb(100, 100, 100);

// The default behind m_brandIndex. OnInitDialog calls it through that pointer, and an index of 2
// turns the Load button off.
int InstalledBrandIndex() {
    CProgramInfo info;
    info.Load(1, "Version", "Build");
    return info.brandIndex;
}

// The client area: the plot, its band and the buttons above it; what it
// receives goes to the dialog.
class LpfClient : public QWidget {
public:
    // The dialog is the parent and deletes this widget, so the plain pointer stays valid as long
    // as the widget is in use.
    explicit LpfClient(CView_LPF_Dialog* dialog) : QWidget(dialog), m_dialog(dialog) {
        setObjectName(QStringLiteral("client"));
        setMinimumSize(200, 120);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter dc(this);
        m_dialog->PaintClient(dc);
    }
    void resizeEvent(QResizeEvent*) override { m_dialog->OnSize(width(), height()); }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint p = e->position().toPoint();
        if (e->button() == Qt::LeftButton)
            m_dialog->OnLeftButtonDown(p.x(), p.y());
        else if (e->button() == Qt::RightButton)
            m_dialog->OnRightButtonDown(p.x(), p.y());
    }
    // The second press of a double click: only the right button's counts again.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        const QPoint p = e->position().toPoint();
        if (e->button() == Qt::RightButton)
            m_dialog->OnRightButtonDoubleClick(p.x(), p.y());
    }

private:
    CView_LPF_Dialog* m_dialog;
};

// Vertical lines (x, from) towards (x, to), as GdiLine draws them one by
// one, gathered to be drawn in one call.
struct VerticalSpans {
    // Longer spans and single pixels are kept apart, because a span of one pixel is drawn as a
    // point and not as a line with equal ends.
    std::vector<QLine> lines;
    std::vector<QPoint> points;
    // The end is left out, but QLine includes both of its ends, so the line stops one pixel short
    // of it. From 0 to 10 gives rows 0 to 9, from 10 up to 7 gives rows 10 to 8, from 4 to 5 gives
    // the point 4, and equal ends give nothing.
    void Add(int x, int from, int to) {
        if (to - from >= 2)
            lines.emplace_back(x, from, x, to - 1);
        else if (to - from == 1)
            points.emplace_back(x, from);
        else if (to - from <= -2)
            lines.emplace_back(x, from, x, to + 1);
        else if (to - from == -1)
            points.emplace_back(x, from);
    }
    void Draw(QPainter& dc, const QPen& pen) const {
        dc.setPen(pen);
        if (!lines.empty())
            dc.drawLines(lines.data(), static_cast<int>(lines.size()));
        if (!points.empty())
            dc.drawPoints(points.data(), static_cast<int>(points.size()));
    }
};

// The pixels of a 32-bit picture drawn on without transform or clip (the
// plot picture): DrawProfile sets them itself there, since the raster
// engine hands every one-pixel span to its thread pool, which costs more
// than the span. Null for any other surface (a printer's page).
struct DirectPicture {
    // Points into the image the painter is drawing on and does not own it, so this struct may be
    // used only while that image exists unchanged in size.
    uchar* bits = nullptr;
    // Bytes from one row to the next. Rows are found with this and not with the width, since an
    // image may pad its rows.
    qsizetype stride = 0;
    int width = 0, height = 0;
    QRgb* Row(int y) const { return reinterpret_cast<QRgb*>(bits + y * stride); }
    // Fills rows y0 to y1, both included, and clips them to the picture. Row itself checks
    // nothing, so it relies on this. A span wholly above or below leaves y0 greater than y1 and
    // the loop does not run.
    void Column(int x, int y0, int y1, QRgb value) const {
        if (x < 0 || x >= width)
            return;
        y0 = std::max(y0, 0);
        y1 = std::min(y1, height - 1);
        for (int y = y0; y <= y1; ++y)
            Row(y)[x] = value;
    }
    // Spans that were added upwards have their larger row first, so the two ends are put in order
    // before Column takes them.
    void Spans(const VerticalSpans& spans, QRgb value) const {
        for (const QLine& l : spans.lines)
            Column(l.x1(), std::min(l.y1(), l.y2()), std::max(l.y1(), l.y2()), value);
        for (const QPoint& p : spans.points)
            Column(p.x(), p.y(), p.y(), value);
    }
    // A line from (0, y) to (w, y), its end not drawn, inverting.
    void InvertRow(int y, int w) const {
        if (y < 0 || y >= height)
            return;
        QRgb* row = Row(y);
        // Flips red, green and blue and leaves the alpha byte alone: 0xFF000000 becomes
        // 0xFFFFFFFF, and the grey 100 becomes 155. A row inverted twice is back to what it was.
        for (int x = 0; x < std::min(w, width); ++x)
            row[x] ^= 0x00FFFFFFu;
    }
};

// Decides whether DrawProfile may write pixels itself. An empty result is no error; the drawing
// then goes through the painter.
std::optional<DirectPicture> DirectPictureOf(QPainter& dc) {
    QPaintDevice* device = dc.device();
    // Pixels written directly know nothing of the painter's transform or clip, so with either in
    // force the result would differ from painted output.
    if (!device || device->devType() != QInternal::Image || !dc.transform().isIdentity() || dc.hasClipping())
        return std::nullopt;
    const QImage* image = static_cast<const QImage*>(device);
    const QImage::Format f = image->format();
    // Rows are read as QRgb, so only formats with 32 bits per pixel qualify. The colours used are
    // opaque, and these have the same bits in all three formats.
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        return std::nullopt;
    DirectPicture d;
    // The painter draws into this buffer too; constBits never detaches it.
    d.bits = const_cast<uchar*>(image->constBits());
    d.stride = image->bytesPerLine();
    d.width = image->width();
    d.height = image->height();
    return d;
}

// Cameras 0 to 5 become A to F, so 2 gives "C", and 255 stands for all of them. Any other number
// gives an empty text, which leaves the title with "Camera" and no letter.
std::string CameraLetter(int camera) {
    if (camera >= 0 && camera <= 5)
        return std::string(1, static_cast<char>('A' + camera));
    if (camera == 255)
        return "All";
    return {};
}

// Colours 0 to 2 by name; another colour by its number.
std::string ColourName(int colour) {
    static const char* names[] = {"Red", "Green", "Blue"};
    if (colour >= 0 && colour <= 2)
        return names[colour];
    return std::to_string(colour);
}

}  // namespace

// Only builds the window; nothing is loaded before the first show. The registry is kept as a
// pointer and must outlive the dialog. It may be null, in which case files of other kinds are
// logged and not handed on.
CView_LPF_Dialog::CView_LPF_Dialog(const ViewerRegistry* registry, QWidget* parent)
    : QDialog(parent), m_registry(registry), m_brandIndex(&InstalledBrandIndex) {
    setObjectName(QStringLiteral("131"));
    setWindowTitle(QStringLiteral("View Light Profile"));
    setWindowIcon(ViewerIcon());
    setSizeGripEnabled(true);
    (void)LoadScopelAccelerators(this, [this](int command) { OnCommand(command); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_client = new LpfClient(this);
    layout->addWidget(m_client, 1);
    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    layout->addWidget(m_scrollBar);

    // The buttons are placed by hand on the client area, not in the layout, and end above the grey
    // band painted at row 23. The gaps are 2 pixels: 2 + 60 + 2 gives 64, where the next button
    // starts, and so on up to 360.
    auto button = [this](const char* text, int id, int x, int width) {
        auto* b = new QPushButton(QString::fromUtf8(text), m_client);
        b->setObjectName(QString::number(id));
        b->setGeometry(x, 1, width, 21);
        b->setAutoDefault(false);
        return b;
    };
    m_exit = button("E&xit", 1000, 2, 60);
    m_change = button("&Change View", 1003, 64, 150);
    m_zoomAll = button("&Zoom All", 1015, 216, 80);
    m_load = button("&Load", 1010, 298, 60);
    m_print = button("&Print", 1032, 360, 60);
    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_change, &QPushButton::clicked, this, &CView_LPF_Dialog::OnChangeView);
    connect(m_zoomAll, &QPushButton::clicked, this, &CView_LPF_Dialog::OnZoomAll);
    connect(m_load, &QPushButton::clicked, this, &CView_LPF_Dialog::OnLoad);
    connect(m_print, &QPushButton::clicked, this, &CView_LPF_Dialog::OnPrint);
    // Qt sends this signal for what the user does to the bar, not for setValue, so the positions
    // set by the viewer do not come back as scrolling. At this moment the slider position is
    // already the new one, while the value has not yet followed, so it can still be replaced.
    connect(m_scrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub: OnHScroll(ScrollCode::LineLeft, 0); break;
        case QAbstractSlider::SliderSingleStepAdd: OnHScroll(ScrollCode::LineRight, 0); break;
        case QAbstractSlider::SliderPageStepSub: OnHScroll(ScrollCode::PageLeft, 0); break;
        case QAbstractSlider::SliderPageStepAdd: OnHScroll(ScrollCode::PageRight, 0); break;
        case QAbstractSlider::SliderMove: OnHScroll(ScrollCode::Thumb, m_scrollBar->sliderPosition()); break;
        default: return;
        }
        // The position is the viewer's, not the bar's own step.
        m_scrollBar->setSliderPosition(m_scroll.pos);
    });

    // The system menu's two entries are window actions (the context menu).
    m_newProfile = new QAction(QStringLiteral("New Light Profile..."), this);
    connect(m_newProfile, &QAction::triggered, this, [this] { OnSysCommand(kCommandNewLightProfile); });
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(m_newProfile);
    addAction(separator);
    m_about = AddAboutScopelAction(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    resize(900, 480);
}

CView_LPF_Dialog::~CView_LPF_Dialog() = default;

// Has to be called before the first show. Without it OnInitDialog opens the file chooser.
void CView_LPF_Dialog::SetFileName(const std::string& path) {
    m_path = path;
    m_fileGiven = true;
}

bool CView_LPF_Dialog::OnInitDialog() {
    m_initialised = true;
    if (m_brandIndex && m_brandIndex() == 2)
        m_load->setEnabled(false);
    m_view.centre = 0;
    m_view.mode = LightProfileView::Mode::Scaled;
    m_change->setText(QStringLiteral("&Change to 1:1 View"));
    // The sizes must be known before the load, because a successful load draws the plot and sets
    // up the bar at once.
    m_view.clientWidth = m_client->width();
    m_view.clientHeight = m_client->height();
    const bool shown = m_fileGiven ? LoadFile() : SelectAndLoadFile();
    if (shown)
        CentreOnScreen(*this);
    return shown;
}

void CView_LPF_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    StartOnFirstShow(*this, m_initialised, [this] { return OnInitDialog(); });
}

// A cancelled choice ends the chain before LoadFile. LoadFile calls back here after unpacking a
// file, so the two can take turns until the user cancels or picks something that gives another
// outcome.
bool CView_LPF_Dialog::SelectAndLoadFile() {
    return ChooseConFile(this, kLpfFilter, m_path) && LoadFile();
}

// Returns true only when a profile is now on show. Refusing, cancelling and handing on give false,
// which OnInitDialog passes on as the result of the start.
bool CView_LPF_Dialog::LoadFile() {
    const ScannerSettingsSource ask = AskScannerSettings(this, m_settingsIni, m_settingsSource);
    const LightProfileLoad load = m_file.LoadPath(m_path, ask);
    // These texts are shown whatever the outcome, and before any message about the outcome itself.
    for (const std::string& text : load.missing)
        qln::op::ShowOk(kViewerBoxCaption, text);
    switch (load.outcome) {
    case LightProfileLoad::Outcome::Shown:
        ResetAndShow();
        return true;
    case LightProfileLoad::Outcome::Refused:
        if (!load.error.empty())
            qln::op::ShowOk(kViewerBoxCaption, load.error);
        return false;
    case LightProfileLoad::Outcome::Cancelled: return false;
    case LightProfileLoad::Outcome::PickUnpacked:
        // The chooser opens again whether or not unpacking worked; a failure only puts a message
        // in front of it.
        if (!UnpackRawtapFile(m_path))
            qln::op::ShowOk(kViewerBoxCaption, "Cannot unpack " + m_path + ".");
        return SelectAndLoadFile();
    case LightProfileLoad::Outcome::HandOn:
        switch (load.handOn) {
        // Two kinds share the noise viewer, and any kind not listed goes to the camera adjustment
        // check.
        case ResultFileKind::NoiseTest:
        case ResultFileKind::LegacyNoise: RunHandOn(HandOnDialog::NoiseCheck); break;
        case ResultFileKind::Oscilloscope: RunHandOn(HandOnDialog::Oscilloscope); break;
        default: RunHandOn(HandOnDialog::CameraAdjustmentCheck); break;
        }
        return false;
    }
    return false;
}

// Runs the other viewer on the same path, with this dialog as its parent. If none is registered, a
// line in the log is the only trace and the user sees no message.
void CView_LPF_Dialog::RunHandOn(HandOnDialog dialog) {
    const ViewerRunner* runner = m_registry ? m_registry->Find(dialog) : nullptr;
    if (!runner) {
        Log_Msg("CView_LPF_Dialog: no viewer for " + m_path + " (dialog " + std::to_string(static_cast<int>(dialog)) + ")");
        return;
    }
    ViewerRequest request;
    request.path = m_path;
    (*runner)(this, request);
}

// The view is fitted to the new number of values first, since both the plot and the scroll bar are
// worked out from it.
void CView_LPF_Dialog::ResetAndShow() {
    m_view.Reset(m_file.ValueCount());
    RedrawPlot();
    UpdateScrollBar();
    m_client->update();
    UpdateTitle();
}

// Builds titles such as "X: Camera B  Color=Red  Corrected". The colour part appears only for
// colour scanners.
void CView_LPF_Dialog::UpdateTitle() {
    const LightProfileDescription& d = m_file.Description();
    std::string title = d.nameText + ": Camera " + CameraLetter(d.cameraUsed);
    if (d.colorScanner)
        title += "  Color=" + ColourName(d.color);
    title += d.corrected ? "  Corrected" : "  Uncorrected";
    setWindowTitle(QString::fromStdString(title));
}

void CView_LPF_Dialog::UpdateScrollBar() {
    m_scroll = m_view.ScrollBar(m_file.ValueCount());
    const QSignalBlocker block(m_scrollBar);
    // The viewer's maximum includes the page, while the bar's maximum is the last position it can
    // take. A range of 0 to 1000 with a page of 200 thus becomes 0 to 800. A page larger than the
    // whole range gives an empty range, not a reversed one.
    m_scrollBar->setRange(m_scroll.min, std::max(m_scroll.min, m_scroll.max - m_scroll.page));
    m_scrollBar->setPageStep(m_scroll.page);
    m_scrollBar->setSingleStep(1);
    m_scrollBar->setValue(m_scroll.pos);
}

void CView_LPF_Dialog::OnChangeView() {
    m_view.ToggleMode(m_file.ValueCount());
    const bool scaled = m_view.mode == LightProfileView::Mode::Scaled;
    // The button names the view it leads to, so its text is the opposite of the current mode. Zoom
    // All is shown only in the scaled view.
    m_change->setText(scaled ? QStringLiteral("&Change to 1:1 View") : QStringLiteral("&Change to Scaled View"));
    m_zoomAll->setVisible(scaled);
    UpdateScrollBar();
    RedrawPlot();
    m_client->update();
}

void CView_LPF_Dialog::OnZoomAll() {
    m_view.ZoomAll();
    UpdateScrollBar();
    RedrawPlot();
    m_client->update();
}

void CView_LPF_Dialog::OnLoad() {
    (void)SelectAndLoadFile();
    m_client->update();
}

void CView_LPF_Dialog::OnCommand(int command) {
    if (command == kCommandHeaderInfo)
        ShowConHeaderInfo(m_path, kViewerHeaderInfoTags);
}

void CView_LPF_Dialog::OnSysCommand(int command) {
    // The low four bits do not count, so 32 to 47 all mean this entry.
    if (command >= kCommandNewLightProfile && command <= kCommandNewLightProfile + 15) {
        const ViewerRunner* runner = m_registry ? m_registry->Find(HandOnDialog::LightProfileDialog) : nullptr;
        if (runner) {
            ViewerRequest request;
            request.path = m_path;
            (*runner)(this, request);
        } else {
            Log_Msg("CView_LPF_Dialog: no light profile dialog in this build");
        }
        // The dialog closes after the other one has returned, and also when no such dialog was
        // found.
        accept();
        return;
    }
    (void)HandleScopelSysCommand(this, command);
}

void CView_LPF_Dialog::OnLeftButtonDown(int x, int y) {
    // The view decides whether the click has a meaning at that place. If it reports no change,
    // nothing is drawn again.
    if (!m_view.LeftButtonDown(x, y))
        return;
    RedrawPlot();
    m_client->update();
    UpdateScrollBar();
}

void CView_LPF_Dialog::OnRightButtonDown(int x, int y) {
    if (!m_view.RightButtonDown(x, y))
        return;
    RedrawPlot();
    m_client->update();
    UpdateScrollBar();
}

void CView_LPF_Dialog::OnRightButtonDoubleClick(int x, int y) { OnRightButtonDown(x, y); }

// Moves the view first and then sets the bar to match it. Only the position changes here; range
// and page stay as UpdateScrollBar left them.
void CView_LPF_Dialog::OnHScroll(ScrollCode code, int thumbPosition) {
    if (!m_view.Scroll(code, thumbPosition, m_file.ValueCount()))
        return;
    m_scroll = m_view.ScrollBar(m_file.ValueCount());
    // In the 1:1 view the position is the first value shown, the same one DrawProfile starts from:
    // centre 500 with a plot 300 wide gives 350. In the scaled view the bar counts hundredths of
    // low, so 0.25 gives 25. The bar keeps values outside its range at its ends.
    if (m_view.mode == LightProfileView::Mode::OneToOne)
        m_scroll.pos = static_cast<int>(m_view.centre - m_view.PlotWidth() / 2);
    else
        m_scroll.pos = static_cast<int>(m_view.low * 100);
    {
        const QSignalBlocker block(m_scrollBar);
        m_scrollBar->setValue(m_scroll.pos);
    }
    RedrawPlot();
    m_client->update();
}

void CView_LPF_Dialog::OnSize(int width, int height) {
    m_view.clientWidth = width;
    m_view.clientHeight = height;
    // At least one pixel each way, since an image without size would be null. RedrawPlot checks
    // the real size again and leaves such a picture alone.
    const int w = std::max(m_view.PlotWidth(), 1), h = std::max(m_view.PlotHeight(), 1);
    m_plot = QImage(w, h, QImage::Format_RGB32);
    // A new QImage has undefined content, and RedrawPlot may return without drawing, so the
    // picture is made white here.
    m_plot.fill(Qt::white);
    RedrawPlot();
    UpdateScrollBar();
    m_client->update();
}

void CView_LPF_Dialog::RedrawPlot() {
    // The picture is null until the client area has had its first resize, and drawing may be asked
    // for before that.
    if (m_plot.isNull() || m_view.PlotWidth() < 1 || m_view.PlotHeight() < 1)
        return;
    QPainter dc(&m_plot);
    DrawProfile(dc, m_plot.width(), m_plot.height());
}

// Works out the columns and the grid rows first and then draws them in one of two ways, by writing
// pixels or through the painter. Both keep the same order: frame, black, grey, grid.
void CView_LPF_Dialog::DrawProfile(QPainter& dc, int w, int h) const {
    const std::vector<uint8_t>& profile = m_file.Profile();
    // The smaller of the two counts, so that an index below n is within the vector even if the
    // stated count is larger.
    const size_t n = std::min(m_file.ValueCount(), profile.size());
    // The columns' lines: each from its top towards its end, the end itself
    // not drawn.
    VerticalSpans blackSpans, greySpans;
    if (m_view.mode == LightProfileView::Mode::OneToOne) {
        // One value per pixel, with the centre value in the middle. The start may be negative:
        // centre 10 and w = 100 give -40, so columns 0 to 39 stay white and column 40 shows value
        // 0.
        const long long first = m_view.centre - w / 2;
        for (int x = 0; x < w; ++x) {
            const long long i = first + x;
            if (i < 0 || static_cast<size_t>(i) >= n)
                continue;
            blackSpans.Add(x, 0, ProfileHeight(profile[static_cast<size_t>(i)], h));
        }
    } else if (n > 0) {
        // One entry more than the plot has columns, because the loop below includes x = w. That
        // column lies just outside the picture and is dropped when drawn.
        std::vector<ColumnRange> columns(static_cast<size_t>(w) + 1);
        ScaledColumnRanges(profile, n, w, m_view.low, m_view.high, m_view.zoomFactor, columns);
        for (int x = 0; x <= w; ++x) {
            // Several values can fall into one column. Black reaches from the top to the row of
            // the largest, and grey goes on to the row of the smallest, so the grey shows their
            // spread. If both are equal, there is no grey.
            const int top = ProfileHeight(columns[static_cast<size_t>(x)].max, h);
            const int bottom = ProfileHeight(columns[static_cast<size_t>(x)].min, h);
            blackSpans.Add(x, 0, top);
            greySpans.Add(x, top, bottom);
        }
    }
    // The grid's rows, inverted over what lies beneath them.
    std::vector<int> gridRows;
    const LightProfileDescription& d = m_file.Description();
    if (d.generation == 5) {
        // Generation 5 has its grid at fixed values, placed with ProfileHeight like the profile
        // itself. The lines at 100 and 200 are two pixels thick.
        for (int v = 20; v <= 240; v += 20) {
            gridRows.push_back(ProfileHeight(v, h));
            if (v == 100 || v == 200)
                gridRows.push_back(ProfileHeight(v, h) + 1);
        }
    } else {
        // Here the grid divides the height, counted from the bottom. With h = 400 the plain step
        // is 20, so i = 5 gives rows 300 and 301. The colour step is about 30.8, and from i = 14
        // on the rows are negative, above the picture, where InvertRow skips them.
        const double s = d.colorScanner ? h * 1.5384615384615385 / 20 : h / 20.0;
        for (int i = 1; i <= 19; ++i) {
            const int y = static_cast<int>(h - i * s);
            gridRows.push_back(y);
            if (i % 5 == 0)
                gridRows.push_back(y + 1);
        }
    }

    // This branch and the painter's below must give the same picture, so a change to one belongs
    // in the other too.
    if (const std::optional<DirectPicture> pic = DirectPictureOf(dc)) {
        // The frame: outline black, inside white, columns 0 to w - 1 and rows 0 to h - 1.
        const QRgb blackValue = 0xFF000000u, whiteValue = 0xFFFFFFFFu;
        // The same grey as kScaledGrey, given as a pixel value; the two have to be changed
        // together.
        const QRgb greyValue = qRgb(100, 100, 100);
        for (int y = 0; y < std::min(h, pic->height); ++y) {
            QRgb* row = pic->Row(y);
            const bool edge = y == 0 || y == h - 1;
            for (int x = 0; x < std::min(w, pic->width); ++x)
                row[x] = edge || x == 0 || x == w - 1 ? blackValue : whiteValue;
        }
        pic->Spans(blackSpans, blackValue);
        pic->Spans(greySpans, greyValue);
        // The grid comes last because it inverts what is there: white on black columns, black on
        // the white ground. Drawn earlier, it would be covered by the columns.
        for (int y : gridRows)
            pic->InvertRow(y, w);
        return;
    }
    BeginGdiState(dc);
    dc.setPen(StockPen(BLACK_PEN));
    dc.setBrush(StockBrush(WHITE_BRUSH));
    GdiRectangle(dc, 0, 0, w, h);
    blackSpans.Draw(dc, MakePen(PS_SOLID, Rgb(0, 0, 0), 1));
    greySpans.Draw(dc, MakePen(PS_SOLID, kScaledGrey, 1));
    dc.setPen(StockPen(BLACK_PEN));
    SetRop2(dc, R2_NOT);
    for (int y : gridRows)
        GdiLine(dc, 0, y, w, y);
    // Back to normal drawing, or whatever the caller paints next with this painter would be
    // inverted.
    SetRop2(dc, R2_COPYPEN);
}

// Paints the surroundings and copies the finished plot to (20, 40). The strip of 20 pixels on the
// right matches the space on the left, so the tick at half the width marks the middle of the plot.
// The profile itself is not worked out here, which keeps repainting cheap.
void CView_LPF_Dialog::PaintClient(QPainter& dc) const {
    BeginGdiState(dc);
    const int W = m_view.clientWidth, H = m_view.clientHeight;
    dc.fillRect(0, 0, W, H, QColor(240, 240, 240));
    GdiFillRect(dc, 0, 23, W, 40, QBrush(ColorFromRef(kLightGrey)));
    GdiFillRect(dc, W - 20, 40, W, H, QBrush(ColorFromRef(kLightGrey)));
    dc.setPen(StockPen(BLACK_PEN));
    GdiLine(dc, W / 2, 40, W / 2, 30);
    dc.setBackgroundMode(Qt::OpaqueMode);
    dc.setBackground(QBrush(ColorFromRef(kActiveBorder)));
    GdiTextOut(dc, W / 2 + 2, 23, PositionText(), Rgb(0, 0, 0), TA_LEFT | TA_TOP);
    // Without values or before the first resize only the background and the band are seen.
    if (Values() && !m_plot.isNull())
        dc.drawImage(20, 40, m_plot);
}

// The number with each text tells how many line steps above the picture it stands, so 9 is the
// highest. A colour scanner has its colour at 5 and the correction at 4; otherwise the correction
// moves up to 5.
std::vector<std::pair<int, std::string>> CView_LPF_Dialog::PrintLines() const {
    const LightProfileDescription& d = m_file.Description();
    std::vector<std::pair<int, std::string>> lines;
    lines.emplace_back(9, m_path);
    lines.emplace_back(7, d.settingsAsked ? d.scannerName : d.nameText);
    // Only 0 to 3 get a letter in print and 255 gets "All"; for other numbers the line is left
    // out.
    if (d.cameraUsed >= 0 && d.cameraUsed <= 3)
        lines.emplace_back(6, "Camera " + std::string(1, static_cast<char>('A' + d.cameraUsed)));
    else if (d.cameraUsed == 255)
        lines.emplace_back(6, "Camera All");
    if (d.colorScanner)
        lines.emplace_back(5, ColourName(d.color));
    if (!d.settingsAsked)
        lines.emplace_back(d.colorScanner ? 4 : 5, d.corrected ? "Corrected" : "Uncorrected");
    return lines;
}

// Centres the plot on the page at 80 percent of its width. P = 5000 and a plot of 800 by 300 give
// a factor of 5, hence 4000 by 1500 with its left edge at 500; for Q = 7000 the top is at 2750. A
// line height of 16 becomes a step of 80, which puts the path at 2750 - 720 = 2030.
void CView_LPF_Dialog::PrintPage(QPainter& page, int P, int Q, int lineHeight) const {
    const int w = std::max(m_view.PlotWidth(), 1), h = std::max(m_view.PlotHeight(), 1);
    // This format has 24 bits per pixel, so DirectPictureOf turns it down and the plot is drawn
    // through the painter.
    QImage picture(w, h, QImage::Format_RGB888);
    picture.fill(Qt::white);
    {
        QPainter dib(&picture);
        DrawProfile(dib, w, h);
    }
    const double s = static_cast<double>(P) / w * 0.8;
    const int sw = static_cast<int>(w * s), sh = static_cast<int>(h * s);
    const int x0 = P / 2 - sw / 2, y0 = Q / 2 - sh / 2;
    page.save();
    page.setRenderHint(QPainter::SmoothPixmapTransform);
    page.drawImage(QRect(x0, y0, sw, sh), picture);
    // A page narrower than the plot (in device pixels) has a whole factor
    // of 0: the lines would all land on one another, so they are a line
    // height apart at least.
    const int step = std::max(static_cast<int>(std::floor(s)), 1) * lineHeight;
    page.setFont(MakeFont(std::max(step, 1), "Courier New", 400));
    page.setBackgroundMode(Qt::TransparentMode);
    for (const auto& [j, text] : PrintLines())
        GdiTextOut(page, x0, y0 - j * step, text, Rgb(0, 0, 0), TA_LEFT | TA_TOP);
    page.restore();
}

void CView_LPF_Dialog::OnPrint() {
    CWait_Dialog wait(QStringLiteral("Scopel"), this);
    wait.SetText(QStringLiteral("Printing..."));
    wait.show();
    // Lets the waiting box paint itself before the printing keeps this thread busy.
    QApplication::processEvents();
    const QFontMetrics metrics(font());
    // Measured from the dialog's font on the screen; PrintPage multiplies it by the whole part of
    // its scale factor to suit the page.
    const int lineHeight = metrics.height() + metrics.leading();
    QPrinter printer(QPrinter::HighResolution);
    // A cancelled choice of printer prints nothing and gives no message; the box is still closed
    // at the end.
    if (ChoosePrinter(printer, this)) {
        CPrintDocument document(printer, "Printing Light Profile");
        bool ok = document.Start();
        // Painter and page size are used, and End is called, only after a successful start. A
        // failure at either point leads to the same message.
        if (ok) {
            PrintPage(*document.Painter(), document.PageWidth(), document.PageHeight(), lineHeight);
            ok = document.End();
        }
        if (!ok) {
            qln::op::Prompt prompt;
            prompt.caption = "Printer Section";
            prompt.text = "Unable to print the document";
            prompt.icon = qln::op::Icon::Warning;
            (void)qln::op::Ask(prompt);
        }
    }
    wait.close();
}

void RunViewLpfDialog(const ViewerRegistry& registry, QWidget* parent, const ViewerRequest& request) {
    CView_LPF_Dialog dialog(&registry, parent);
    // With an empty path no name is set, and the dialog asks for a file when it is first shown.
    if (!request.path.empty())
        dialog.SetFileName(request.path);
    dialog.exec();
}

void RegisterViewLpfDialog(ViewerRegistry& registry) {
    // The runner holds a reference to the very registry it is registered in, because the dialog
    // looks up other viewers there. The registry must therefore stay in place as long as its
    // runners can be called.
    auto runner = [&registry](QWidget* parent, const ViewerRequest& request) {
        RunViewLpfDialog(registry, parent, request);
    };
    // Old noise and camera check files open here too. LoadFile finds out what the file holds and
    // can pass it on to the viewer concerned.
    for (ResultFileKind kind : {ResultFileKind::LightProfile, ResultFileKind::G3LightProfile,
                                ResultFileKind::LegacyLightProfile, ResultFileKind::LegacyNoise,
                                ResultFileKind::LegacyCameraCheck})
        registry.Register(kind, runner);
}

}  // namespace qln::viewer
