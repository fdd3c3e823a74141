/*
 * Displays a noise measurement as a plot that can be zoomed, scrolled, saved and printed. A child
 * widget passes painting, mouse and size events to the dialog, which holds the measurement and the
 * view. The view runs from m_start to m_end in percent of the whole width, with m_zoom as its
 * matching factor; clicks and scrolling change it and then ask for a repaint. DrawProfile renders
 * the chosen colour from this state, both for the screen and for each printed picture. A file
 * should be set before the first show, because the colour buttons are arranged then.
 */
#include "viewer/dialogs/NoiseCheckDlg.h"

#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Sharedstate/Logger.h"
#include "controls/Gdi.h"
#include "controls/Printing.h"
#include "environment/LegacySettings.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "viewer/HeaderInfo.h"
#include "viewer/dialogs/DialogParts.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

using namespace qln::controls;

namespace {

constexpr char kNoiseFilter[] = "Stitch file (*.CON)|*.con|*_STI.CON)|*_sti.con|All Files (*.*)|*.*||";
// The order matters: the position in this array is also the colour number held in m_colour.
constexpr const char* kColourNames[3] = {"Red", "Green", "Blue"};

// Gives the dialog a drawing surface below its menu bar, with coordinates that start at its own
// corner. It holds no state; the dialog is its parent and owns it, so a plain pointer is enough.
class NoiseClient : public QWidget {
public:
    explicit NoiseClient(CNCTest_Dialog* dialog) : QWidget(dialog), m_dialog(dialog) {
        setObjectName(QStringLiteral("client"));
        setMinimumSize(CNCTest_Dialog::kClientWidth, CNCTest_Dialog::kClientHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter dc(this);
        m_dialog->Paint(dc);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint p = e->position().toPoint();
        if (e->button() == Qt::LeftButton)
            m_dialog->OnLeftButtonDown(p.x(), p.y());
        else if (e->button() == Qt::RightButton)
            m_dialog->OnRightButtonDown(p.x(), p.y());
    }
    // Qt delivers a double click in place of the second press, so passing it on lets two quick
    // clicks zoom twice.
    void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPoint p = e->position().toPoint();
        m_dialog->OnMouseMove(p.x(), p.y());
    }
    void resizeEvent(QResizeEvent*) override { m_dialog->OnSize(width(), height()); }

private:
    CNCTest_Dialog* m_dialog;
};

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The format must take exactly one int; a literal percent sign has to be written as %%. Text
// beyond 63 characters is cut off.
QString Percent(const char* format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromUtf8(text);
}

}  // namespace

CNCTest_Dialog::CNCTest_Dialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("341"));
    setWindowTitle(QStringLiteral("Noise Check Test"));
    setWindowIcon(ViewerIcon());
    (void)LoadScopelAccelerators(this, [this](int command) { OnCommand(command); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_menu = new QMenuBar(this);
    m_menu->setObjectName(QStringLiteral("344"));
    const ViewerFileMenu file = AddViewerFileMenu(m_menu);
    m_open = file.open;
    m_save = file.save;
    m_print = file.print;
    m_exitMenu = file.exit;
    layout->setMenuBar(m_menu);

    m_client = new NoiseClient(this);
    layout->addWidget(m_client, 1);
    m_bar = new QScrollBar(Qt::Horizontal, this);
    layout->addWidget(m_bar);

    // The controls stand in the band above the plot.
    auto* band = new QHBoxLayout(m_client);
    band->setContentsMargins(20, 1, 20, 0);
    band->setSpacing(6);
    m_exit = new QPushButton(QStringLiteral("E&xit"), m_client);
    m_exit->setObjectName(QStringLiteral("1016"));
    m_exit->setDefault(true);
    band->addWidget(m_exit);
    static constexpr int kColourIds[3] = {1004, 1006, 1009};
    for (int c = 0; c < 3; ++c) {
        auto* b = new QPushButton(QString::fromUtf8(kColourNames[c]), m_client);
        b->setObjectName(QString::number(kColourIds[c]));
        b->setAutoDefault(false);
        // The colour number is captured by value, so each button keeps its own number after the
        // loop has moved on.
        connect(b, &QPushButton::clicked, this, [this, c] { SelectColour(c); });
        band->addWidget(b);
        m_colours.push_back(b);
    }
    m_zoomAll = new QPushButton(QStringLiteral("&Zoom All"), m_client);
    m_zoomAll->setObjectName(QStringLiteral("1013"));
    m_zoomAll->setAutoDefault(false);
    band->addWidget(m_zoomAll);
    m_limitText = new QLabel(QStringLiteral("Limit"), m_client);
    m_limitText->setObjectName(QStringLiteral("1011"));
    m_avgText = new QLabel(QStringLiteral("Avg"), m_client);
    m_avgText->setObjectName(QStringLiteral("1030"));
    m_cursor = new QLabel(QStringLiteral("0.00"), m_client);
    m_cursor->setObjectName(QStringLiteral("1002"));
    band->addWidget(m_limitText);
    band->addWidget(m_avgText);
    band->addStretch(1);
    band->addWidget(m_cursor);
    band->setAlignment(Qt::AlignTop);
    // A fixed height overrides the expanding policy vertically, so resizing the dialog changes
    // just the width of the plot.
    m_client->setFixedHeight(kClientHeight);

    connect(m_exit, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_zoomAll, &QPushButton::clicked, this, &CNCTest_Dialog::OnZoomAll);
    connect(m_open, &QAction::triggered, this, &CNCTest_Dialog::OnFileOpen);
    connect(m_save, &QAction::triggered, this, &CNCTest_Dialog::OnFileSave);
    connect(m_print, &QAction::triggered, this, &CNCTest_Dialog::OnFilePrint);
    // OnHScroll may limit the move, so the slider is put back to where the view really starts. Qt
    // takes over the slider position as the value after this signal, which would otherwise leave
    // the bar at the unlimited place.
    connect(m_bar, &QScrollBar::actionTriggered, this, [this](int action) {
        OnHScroll(action, m_bar->sliderPosition());
        m_bar->setSliderPosition(static_cast<int>(m_start * 100));
    });
    m_bar->setRange(0, kScrollRange);
    m_about = AddAboutScopelAction(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    UpdateScrollBar();
}

CNCTest_Dialog::~CNCTest_Dialog() = default;

// Reads into a local object first, so a failed load leaves the current measurement on display. The
// user gets a message here, and callers can ignore the result. Zoom, view and colour stay as they
// were when a new file replaces the old one.
bool CNCTest_Dialog::Load(const std::string& path, NoiseFileEntry entry) {
    NoiseData data;
    const NoiseLoadResult r = LoadNoiseFile(path, entry, data);
    if (r.status != NoiseLoadStatus::Loaded) {
        if (r.status == NoiseLoadStatus::NotNoise)
            qln::op::ShowOk(kViewerBoxCaption, kNotNoiseFileText);
        else
            qln::op::ShowOk(kViewerBoxCaption, r.error.empty() ? "Cannot open file " + path + "." : r.error + " " + path);
        return false;
    }
    // A file without samples still counts as loaded; it is logged, and Paint then draws just the
    // background.
    if (data.count <= 0)
        Log_Msg("CNCTest_Dialog: " + path + " holds no samples");
    Log_Msg("CNCTest_Dialog: " + path + " (" + std::to_string(data.count) + " samples)");
    m_data = std::move(data);
    m_path = path;
    UpdateScrollBar();
    Repaint();
    return true;
}

bool CNCTest_Dialog::SetFile(const std::string& path) {
    // The path is set even if loading fails, so the header command refers to the requested file.
    // OnFileOpen, by contrast, changes it only through a successful Load.
    m_path = path;
    return Load(path, NoiseFileEntry::SetFile);
}

void CNCTest_Dialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_shown)
        return;
    // Later shows return above, so the centring and the arrangement of the colour buttons happen
    // once and do not move a dialog the user has placed.
    m_shown = true;
    CentreOnScreen(*this);
    // Opening: a monochrome (or empty) measurement has no colour to choose.
    for (int c = 0; c < 3; ++c) {
        m_colours[static_cast<size_t>(c)]->setVisible(m_data.colour);
        m_colours[static_cast<size_t>(c)]->setEnabled(c != m_colour);
    }
}

void CNCTest_Dialog::OnFileOpen() {
    std::string folder;
    if (!ApplyWorkingFolder(&folder))
        folder = ".";
    std::string chosen;
    if (BrowseForOpenFile(ConFileRequest(this, FileDialogRequest::Kind::Open, kNoiseFilter, folder), chosen) != kDialogOk ||
        chosen.empty())
        return;
    const size_t slash = chosen.find_last_of('/');
    // Keeps the part after the last slash, so "a/b.con" gives "b.con"; a name without a slash is
    // taken whole.
    m_fileName = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    (void)Load(chosen, NoiseFileEntry::Open);
}

void CNCTest_Dialog::OnFileSave() {
    std::string chosen;
    if (BrowseForSaveFile(ConFileRequest(this, FileDialogRequest::Kind::Save, kNoiseFilter, "."), chosen) != kDialogOk ||
        chosen.empty())
        return;
    std::string error;
    if (!SaveNoiseFile(chosen, m_data, &error)) {
        qln::op::ShowOk(kViewerBoxCaption, error);
        return;
    }
    // Reached only after a successful save, so a failed one leaves the dialog tied to its former
    // file.
    m_path = chosen;
}

void CNCTest_Dialog::SelectColour(int colour) {
    m_colour = std::clamp(colour, 0, 2);
    for (int c = 0; c < 3; ++c)
        m_colours[static_cast<size_t>(c)]->setEnabled(c != m_colour);
    Repaint();
}

void CNCTest_Dialog::Repaint() { m_client->update(); }

// Brings the bar in line with the view. The bar counts in hundredths of a percent, so a view
// starting at 25 gives value 2500. The page shrinks with the zoom, to a quarter of the range at
// zoom 4, and the maximum is reduced by one page so that the slider's end matches the view's end.
void CNCTest_Dialog::UpdateScrollBar() {
    const QSignalBlocker block(m_bar);
    const int page = std::max(1, static_cast<int>(kScrollRange / std::max(m_zoom, 1)));
    m_bar->setPageStep(page);
    m_bar->setRange(0, std::max(0, kScrollRange - page));
    m_bar->setValue(static_cast<int>(m_start * 100));
}

void CNCTest_Dialog::OnZoomAll() {
    m_zoom = 1;
    m_start = 0;
    m_end = 100;
    UpdateScrollBar();
    Repaint();
}

// Moves a view that sticks out back inside 0 to 100 without changing its span: -10 to 40 becomes 0
// to 50, and 80 to 130 becomes 50 to 100. The span must not exceed 100, which both callers ensure.
void CNCTest_Dialog::SetView(double start, double end) {
    const double span = end - start;
    if (start < 0) {
        start = 0;
        end = span;
    }
    if (end > 100) {
        end = 100;
        start = 100 - span;
    }
    m_start = start;
    m_end = end;
    Repaint();
    UpdateScrollBar();
    m_cursor->setText(QStringLiteral("0.00"));
}

void CNCTest_Dialog::OnLeftButtonDown(int x, int y) {
    // The plot has 20 pixels of margin on each side and starts 40 below the top. Clicks outside
    // are ignored, and the width test prevents a division by zero further down.
    if (!(x > 20 && x < m_clientW - 20 && y > 40) || m_clientW <= 40)
        return;
    m_zoom *= 2;
    const double q = (m_end - m_start) / 4;
    // Takes the clicked place as the new centre, with a quarter of the old span on either side. In
    // a client 840 wide showing 0 to 100, x = 220 gives 200 * 100 / 800 = 25, so the view becomes
    // 0 to 50.
    const double c = (x - 20) * (m_end - m_start) / (m_clientW - 40) + m_start;
    SetView(c - q, c + q);
}

void CNCTest_Dialog::OnRightButtonDown(int x, int y) {
    if (!(x > 20 && x < m_clientW - 20 && y > 40) || m_clientW <= 40)
        return;
    m_zoom = std::max(1, m_zoom / 2);
    // Going a full old span to each side doubles the view, and the limit of 50 keeps it within
    // 100. From 0 to 50, a click at 25 asks for -25 to 75, which SetView shifts to 0 to 100.
    const double h = std::min(50.0, m_end - m_start);
    const double c = (x - 20) * (m_end - m_start) / (m_clientW - 40) + m_start;
    SetView(c - h, c + h);
}

void CNCTest_Dialog::OnMouseMove(int x, int y) {
    if (x > 20 && x < m_clientW - 20 && y > 40 && m_clientW > 40) {
        // Converts the pixel to a percentage of the whole and then to the unit of m_data.width. In
        // the middle of a view from 0 to 50, that is 25 percent, or 20.00 for a width of 80.
        const double at = ((m_end - m_start) * (x - 20) / (m_clientW - 40) + m_start) * m_data.width / 100;
        m_cursor->setText(QString::fromStdString(Format("%1.2f", at)));
    } else {
        m_cursor->setText(QStringLiteral("0.00"));
    }
}

// Steps are in hundredths of a percent, like the bar. With a view of 0 to 50, a single step is
// 500, or 5 percent, and a page is the full 50. A dragged slider gives the distance from the
// present start, so position 3000 moves the view to 30 to 80.
void CNCTest_Dialog::OnHScroll(int action, int position) {
    double step = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: step = -(m_end - m_start) * 100 / 10; break;
    case QAbstractSlider::SliderSingleStepAdd: step = (m_end - m_start) * 100 / 10; break;
    case QAbstractSlider::SliderPageStepSub: step = -(m_end - m_start) * 100; break;
    case QAbstractSlider::SliderPageStepAdd: step = (m_end - m_start) * 100; break;
    case QAbstractSlider::SliderMove: step = position - m_start * 100; break;
    default: return;
    }
    m_start += step / 100;
    m_end += step / 100;
    if (m_start < 0) {
        // The end moves by the overshoot before the start is set to zero, as the overshoot is lost
        // afterwards. A view of -5 to 45 becomes 0 to 50, with its span unchanged.
        m_end -= m_start;
        m_start = 0;
    }
    if (m_end > 100) {
        m_start -= m_end - 100;
        m_end = 100;
    }
    const QSignalBlocker block(m_bar);
    m_bar->setValue(static_cast<int>(m_start * 100));
    Repaint();
}

void CNCTest_Dialog::OnSize(int clientWidth, int clientHeight) {
    m_clientW = clientWidth;
    m_clientH = clientHeight;
    // These sizes leave out the margins: 20 pixels left and right, and the 40 above the plot. They
    // stop at zero, so a tiny window cannot give a negative picture size.
    m_plotW = std::max(0, clientWidth - 40);
    m_plotH = std::max(0, clientHeight - 40);
    UpdateScrollBar();
    Repaint();
}

// Renders the present colour and view at the screen plot's size, and hands the marks to the caller
// through out if it is wanted. It also updates m_average, so text showing the average must be set
// after this call.
QImage CNCTest_Dialog::DrawProfile(NoisePlot* out) {
    std::vector<uint32_t> pixels;
    const NoisePlot plot =
        DrawNoisePlot(m_data, m_colour, m_start, m_end, m_zoom, m_limit, m_plotW, m_plotH, pixels);
    // At least one pixel each way, because Qt cannot paint on a null image. The copying loops
    // still use the true sizes, so an empty plot stays a white dot.
    QImage image(std::max(m_plotW, 1), std::max(m_plotH, 1), QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < m_plotH; ++y) {
        auto* line = reinterpret_cast<uint32_t*>(image.scanLine(y));
        // The drawn pixels are packed in rows of m_plotW, so row y starts at y * m_plotW. The copy
        // goes through scanLine for each row and sets the top byte to make the pixel opaque.
        for (int x = 0; x < m_plotW; ++x)
            line[x] = 0xFF000000u | pixels[static_cast<size_t>(y) * static_cast<size_t>(m_plotW) + static_cast<size_t>(x)];
    }
    if (m_data.count > 0) {
        m_average = plot.band.average;
        DrawLimitMarks(image, plot);
    }
    if (out)
        *out = plot;
    return image;
}

void CNCTest_Dialog::DrawLimitMarks(QImage& image, const NoisePlot& plot) const {
    // The lines and triangles are in the picture already; the labels need a font.
    QPainter dc(&image);
    dc.setFont(font());
    dc.setBackgroundMode(Qt::TransparentMode);
    for (const NoiseMark& m : plot.marks)
        GdiTextOut(dc, m.x, m.y0 + 22, NoiseMarkLabel(m.index, m_data.width, m_data.count), Rgb(0, 0, 0),
                   TA_CENTER | TA_TOP);
}

void CNCTest_Dialog::Paint(QPainter& dc) {
    m_painted = true;
    dc.fillRect(m_client->rect(), m_client->palette().window());
    // Without samples the method stops after the background, and the limit and average labels keep
    // their earlier text.
    if (m_data.count <= 0)
        return;
    const QBrush grey = StockBrush(LTGRAY_BRUSH);
    GdiFillRect(dc, 0, 23, m_clientW, 41, grey);
    GdiFillRect(dc, m_clientW - 20, 40, m_clientW + 1, m_clientH + 1, grey);
    // Must come before the labels are set below, since it works out the average they show.
    const QImage plot = DrawProfile();
    dc.drawImage(QRect(20, 40, m_plotW, m_plotH), plot);
    m_limitText->setText(Percent("Limit = %d%%", m_limit));
    m_avgText->setText(Percent("Avg = %d%%", m_average));
}

void CNCTest_Dialog::OnCommand(int command) {
    if (command == kCommandHeaderInfo)
        ShowConHeaderInfo(m_path, kViewerHeaderInfoTags);
}

// Fits the screen plot to the page by one factor b, which also scales the text. With P = 4000 and
// W = 800, b is 4, so the picture is 3200 wide, 80 percent of the page, and starts at x = 400. Its
// height is reduced by a further 0.7: H = 500 gives about 1400.
void CNCTest_Dialog::PrintPage(QPainter& page, int P, int, int cw, int lh) {
    const int W = std::max(m_plotW, 1), H = std::max(m_plotH, 1);
    const double b = static_cast<double>(P) / W * 0.8;
    const int dw = static_cast<int>(W * b);
    const int dh = static_cast<int>(H * b * 0.7);
    const int x0 = P / 2 - dw / 2;
    const int left = static_cast<int>(10 * cw * b) + 10;
    page.save();
    page.setFont(MakeFont(std::max(static_cast<int>(lh * b), 1), "Courier New", 400));
    page.setBackgroundMode(Qt::TransparentMode);
    page.setRenderHint(QPainter::SmoothPixmapTransform);
    const COLORREF black = Rgb(0, 0, 0);
    GdiTextOut(page, left, static_cast<int>(lh * b) + 10, "Noise Check", black, TA_LEFT | TA_TOP);
    GdiTextOut(page, left, static_cast<int>(3 * lh * b) + 10, "Scanner Type   :", black, TA_LEFT | TA_TOP);
    GdiTextOut(page, static_cast<int>(30 * cw * b) + 10, static_cast<int>(3 * lh * b) + 10, m_data.scannerText, black,
               TA_LEFT | TA_TOP);
    // Accepts both kinds of slash, so the directory is left off the page whichever one the path
    // uses.
    const size_t cut = m_path.find_last_of("\\/");
    GdiTextOut(page, left, static_cast<int>(4 * lh * b) + 10, cut == std::string::npos ? m_path : m_path.substr(cut + 1),
               black, TA_LEFT | TA_TOP);
    char limit[64];
    std::snprintf(limit, sizeof limit, "Limit  :   %d%%", m_limit);
    GdiTextOut(page, static_cast<int>(50 * cw * b) + 10, static_cast<int>(4 * lh * b) + 10, limit, black,
               TA_LEFT | TA_TOP);

    // DrawProfile reads the colour from m_colour, so the loop changes the member for each picture.
    // The user's choice is put back at the end; a return added in between would lose it.
    const int kept = m_colour;
    // A colour measurement prints three pictures below each other, while a monochrome one prints a
    // single picture from index 1 without a colour name.
    std::vector<int> colours = m_data.colour ? std::vector<int>{0, 1, 2} : std::vector<int>{1};
    double top = static_cast<int>(7 * lh * b) + 10;
    for (int c : colours) {
        m_colour = c;
        NoisePlot plot;
        const QImage image = DrawProfile(&plot).convertToFormat(QImage::Format_RGB888);
        const int t = static_cast<int>(top);
        page.drawImage(QRect(x0, t, dw, dh), image);
        if (m_data.colour)
            GdiTextOut(page, left, t - static_cast<int>(lh * b) + 10, kColourNames[c], black, TA_LEFT | TA_TOP);
        for (const NoiseMark& m : plot.marks) {
            // Scales the mark from plot pixels to the page: with dw = 3200 and W = 800, a mark at
            // 400 lands 1600 right of x0. The wide type keeps the product from overflowing at high
            // printer resolutions.
            const int x = x0 + static_cast<int>(static_cast<long long>(m.x) * dw / W);
            // Turns the value into a distance from the top of the plot, with 255 at the top: value
            // 191 and H = 500 give 125. Dips and peaks then get different offsets, so that their
            // labels stand at different distances from the curve.
            const double v = (255 - m.value) * H / 256;
            const int y = m.dip ? static_cast<int>((v * 0.7 + 12) * b) + t
                                : static_cast<int>(static_cast<int>(v * 0.7) * b + t + 2 * lh * b);
            // A label that would start below its picture is skipped, which keeps it out of the
            // next colour's area.
            if (y >= t + dh)
                continue;
            const double width = (m.dip && m_data.generation < 5) ? kNoiseBinaryWidthSu : m_data.width;
            GdiTextOut(page, x, y, NoiseMarkLabel(m.index, width, m_data.count), black, TA_CENTER | TA_TOP);
        }
        // Leaves a tenth of the picture's height as a gap, where the next colour's name is
        // written.
        top += dh * 1.1;
    }
    m_colour = kept;
    page.restore();
}

void CNCTest_Dialog::PrintDocument() {
    // The character sizes come from the dialog's screen font, because PrintPage scales them to the
    // page by the same factor as the plot.
    const QFontMetrics metrics(font());
    const int cw = metrics.averageCharWidth();
    const int lh = metrics.height() + metrics.leading();
    QPrinter printer(QPrinter::HighResolution);
    if (!ChoosePrinter(printer, this))
        return;
    // Handles waiting events, such as repaints after the printer choice has closed, before the
    // drawing occupies the program.
    QApplication::processEvents();
    CPrintDocument document(printer, "Printing Noise Check");
    bool ok = document.Start();
    if (ok) {
        PrintPage(*document.Painter(), document.PageWidth(), document.PageHeight(), cw, lh);
        // Ending the document can fail as well as starting it, and either failure leads to the one
        // warning below. Cancelling the printer choice returned earlier without a message.
        ok = document.End();
    }
    if (!ok)
        WarnUser("Printer Section", "Unable to print the document");
}

void CNCTest_Dialog::OnFilePrint() { PrintDocument(); }

void RunNoiseCheckDialog(QWidget* parent, const ViewerRequest& request) {
    CNCTest_Dialog dialog(parent);
    dialog.SetOwner(request.mainDialog);
    (void)dialog.SetFile(request.path);
    dialog.exec();
}

void RegisterNoiseCheckDialog(ViewerRegistry& registry) {
    // The runner captures nothing, so unlike one that refers to the registry it depends on no
    // other object's lifetime.
    registry.Register(HandOnDialog::NoiseCheck,
                      [](QWidget* parent, const ViewerRequest& request) { RunNoiseCheckDialog(parent, request); });
}

}  // namespace qln::viewer
