/*
 * Plots how a scanner rendered a row of grey patches, in three views and as a text result, and
 * loads, saves and prints that result. The dialog works on one record, m_result, and the plot
 * control holds a pointer to it, so a redraw is enough after a load, while the text has to be set
 * again. The boxes and radio buttons write into the plot's own flags and view number, and DrawTest
 * then picks one of three drawing methods from them. The printed views are made by the same
 * drawing code with m_iView changed for a moment. Buttons are found by their number as object
 * name, so the numbers in the constructor and in the handlers must agree.
 */
#include "viewer/dialogs/TonalResolutionDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "controls/Gdi.h"
#include "operator/FileDialogs.h"
#include "operator/OperatorPrompt.h"
#include "optotune/controls/DrawItem.h"
#include "viewer/HeaderInfo.h"
#include "viewer/dialogs/SmallDialogs.h"

namespace qln::viewer {

using controls::GdiTextOut;
using controls::COLORREF;
using controls::Rgb;

namespace {

constexpr COLORREF kBlack = Rgb(0, 0, 0);
constexpr COLORREF kGrey = Rgb(190, 190, 190);
// Indexed by channel, 0 to 2, in the same order as the on[] arrays below. The full colours draw
// the measured curves and the light ones the fitted lines behind them.
constexpr COLORREF kFull[3] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255)};
constexpr COLORREF kLight[3] = {Rgb(255, 127, 127), Rgb(127, 255, 127), Rgb(127, 127, 255)};
// Points of values far off the plot (the fresh -1000, not a number) are
// held where every drawing surface takes them.
constexpr double kMaxCoordinate = 1.0e6;

// Turns a computed coordinate into a whole pixel by cutting off the fraction, so 142.8 becomes
// 142. The limits come first because converting a double that does not fit an int is undefined in
// C++.
int Pixel(double v)
{
    // Written as a negated comparison on purpose: a comparison with not-a-number is false, so such
    // a value lands here and becomes -1000000 instead of reaching the cast.
    if (!(v > -kMaxCoordinate))
        return static_cast<int>(-kMaxCoordinate);
    if (v > kMaxCoordinate)
        return static_cast<int>(kMaxCoordinate);
    return static_cast<int>(v);
}

// The arguments go straight to snprintf, so they must match the format, and a std::string has to
// be passed as c_str(). A result longer than 159 characters is cut off there.
template <typename... Args>
std::string Format(const char* format, Args... args)
{
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

void Pen(QPainter& dc, COLORREF colour)
{
    dc.setPen(controls::MakePen(controls::PS_SOLID, colour, 1));
}

// The lines of a text, without their line feeds.
std::vector<std::string> Lines(const std::string& text)
{
    // Empty lines inside the text are kept, but a line feed at the very end adds none: "a\n\nb\n"
    // gives "a", "" and "b". An empty text gives no lines.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

}  // namespace

// ------------------------------------------------------------------ control

CTonalResolution_Control::CTonalResolution_Control(QWidget* parent) : CSymbolTestControl(parent) {}

CTonalResolution_Control::~CTonalResolution_Control() = default;

// Writes the axis names, the title and the file path around the plot. It also leaves its font
// selected, and the three callers measure their line height from that font, so they must call this
// before they measure or write their scales.
void CTonalResolution_Control::DrawLabels(QPainter& dc, int W, int H, const char* yLabel, const char* title)
{
    // The plot takes up the area inside a margin of one tenth. The same whole-number divisions
    // stand in DrawTest and in the three views, and must stay alike, or curves and scales no
    // longer meet the frame. With W = 605 the margin is 60 and the right edge 545.
    const int left = W / 10;
    const int right = W - W / 10;
    const int top = H / 10;
    const int bottom = H - H / 10;
    SelectNewFont(&dc, 15, "Courier New", 400);
    const int lh = QFontMetrics(dc.font()).height();
    GdiTextOut(dc, left - 5, top - 2 * lh, yLabel, kBlack, controls::TA_CENTER);
    GdiTextOut(dc, right + 5, bottom + lh, "L (Ref-file)", kBlack, controls::TA_CENTER);
    GdiTextOut(dc, W / 2, top - lh - 2, title, kBlack, controls::TA_CENTER);
    // The conditional yields a temporary string, which the const reference keeps alive to the end
    // of the method.
    const std::string& path = m_pTonal ? m_pTonal->Data().filePath : std::string();
    if (m_pTonal && m_pTonal->DataPresent() && !path.empty() && path != TonalResolutionData::kDefaultText)
        GdiTextOut(dc, lh, H - lh * 3 / 2, path, kBlack, controls::TA_LEFT);
}

// Maps 0 to 100 across the width and 0 to 255 up the height. With W = 600 and H = 420 the plot
// runs from x 60 to 540 and from y 378 up to 42, so L = 50 falls on x 300 and the value 127.5 on y
// 210.
void CTonalResolution_Control::DrawBestFit(QPainter& dc, int W, int H, bool data)
{
    const int left = W / 10;
    const int right = W - W / 10;
    const int bottom = H - H / 10;
    const double pw = right - left;
    const double ph = bottom - H / 10;
    DrawLabels(dc, W, H, "R,G,B (Scan)", "Linearity Best Fit");
    GdiTextOut(dc, left, bottom + 2, "0", kBlack, controls::TA_CENTER);
    GdiTextOut(dc, right, bottom + 2, "100", kBlack, controls::TA_CENTER);
    const int lh = QFontMetrics(dc.font()).height();
    const auto yOf = [&](double v) { return Pixel(bottom - v * ph / 255.0); };
    const auto xOf = [&](double L) { return Pixel(left + L * pw / 100.0); };
    dc.save();
    Pen(dc, kGrey);
    // Starts at 50 because the line for 0 would lie on the lower edge of the frame. The labels
    // below do start at 0.
    for (int v = 50; v <= 250; v += 50)
        optotune::Line(dc, left, yOf(v), right, yOf(v));
    dc.restore();
    for (int v = 0; v <= 250; v += 50)
        GdiTextOut(dc, left - 5, yOf(v) - lh / 2, Format("%d", v), kBlack, controls::TA_RIGHT);
    // The axes stand even without data. This return also guards the pointer: data is true only
    // when m_pTonal is set, and the next line dereferences it.
    if (!data)
        return;
    const TonalResolutionData& d = m_pTonal->Data();
    const bool on[3] = {m_bRed, m_bGreen, m_bBlue};
    dc.save();
    for (int c = 0; c < 3; ++c) {
        if (!on[c])
            continue;
        const auto cc = static_cast<size_t>(c);
        // The fit is a straight line, so its values at 0 and 100 are enough: slope 2.5 and offset
        // 3 give a line from 3 to 253. It is drawn before the curve so that the curve lies on top.
        // A channel without a finite fit still gets its curve.
        if (m_bBestFit && std::isfinite(d.slope[cc]) && std::isfinite(d.offset[cc])) {
            Pen(dc, kLight[c]);
            optotune::Line(dc, xOf(0), yOf(d.offset[cc]), xOf(100), yOf(100 * d.slope[cc] + d.offset[cc]));
        }
        Pen(dc, kFull[c]);
        optotune::CPolyline line(dc);
        for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
            const GrayPatch& g = d.patches[static_cast<size_t>(i)];
            // This flag changes the curve in this view only. The fitted line stays as it is, and
            // the difference view takes Lightness whatever the flag says.
            const double v = m_bSimpleRGB ? g.Mean(c) : g.Lightness(c);
            const int x = xOf(g.L);
            const int y = yOf(v);
            if (i == 0)
                line.MoveTo(x, y);
            else
                line.LineTo(x, y);
            if (m_bMarkPoints) {
                optotune::Line(dc, x - 3, y, x + 4, y);
                optotune::Line(dc, x, y - 3, x, y + 4);
                // The cross is drawn with separate lines, so the polyline is set back to the patch
                // for its next segment to start there.
                line.MoveTo(x, y);
            }
        }
    }
    dc.restore();
}

// Shows how far the patches lie from the fitted line. Zero is at half the height, and 20 units
// span the plot, so +10 and -10 fall on the frame: with H = 420 the middle is 210 and ten units
// are 168 pixels, giving y 42 and 378.
void CTonalResolution_Control::DrawDifference(QPainter& dc, int W, int H, bool data)
{
    const int left = W / 10;
    const int right = W - W / 10;
    const int bottom = H - H / 10;
    const double pw = right - left;
    const double ph = bottom - H / 10;
    const int middle = H / 2;
    DrawLabels(dc, W, H, "dE (R,G,B Scan)", "Linearity Difference");
    const int lh = QFontMetrics(dc.font()).height();
    const auto xOf = [&](double L) { return Pixel(left + L * pw / 100.0); };
    for (int L = 0; L <= 100; L += 10)
        GdiTextOut(dc, xOf(L), middle + 2, Format("%d", L), kBlack, controls::TA_CENTER);
    for (int v = 0; v <= 10; v += 2) {
        const int dy = Pixel(v * ph / 20.0);
        dc.save();
        Pen(dc, kGrey);
        optotune::Line(dc, left, middle - dy, right, middle - dy);
        optotune::Line(dc, left, middle + dy, right, middle + dy);
        dc.restore();
        GdiTextOut(dc, left - 5, middle - dy - lh / 2, Format("%d", v), kBlack, controls::TA_RIGHT);
        GdiTextOut(dc, left - 5, middle + dy - lh / 2, Format("-%d", v), kBlack, controls::TA_RIGHT);
    }
    // Drawn without data too: the fresh record's lines.
    (void)data;
    // Only a missing record ends the method here. The data flag is not asked, so channels are left
    // out by the test for a finite fit in the loop instead.
    if (!m_pTonal)
        return;
    const TonalResolutionData& d = m_pTonal->Data();
    const bool on[3] = {m_bRed, m_bGreen, m_bBlue};
    dc.save();
    for (int c = 0; c < 3; ++c) {
        const auto cc = static_cast<size_t>(c);
        if (!on[c] || !std::isfinite(d.slope[cc]) || !std::isfinite(d.offset[cc]))
            continue;
        Pen(dc, kFull[c]);
        optotune::CPolyline line(dc);
        for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
            const GrayPatch& g = d.patches[static_cast<size_t>(i)];
            // Fit minus measured value, so a patch darker than the fit appears above the middle.
            // For L = 50, slope 2.5, offset 3 and a lightness of 124 the difference is 128 - 124 =
            // 4; at a plot height of 336 that is 67.2 pixels, hence y 142 for a middle of 210.
            const double diff = g.L * d.slope[cc] + d.offset[cc] - g.Lightness(c);
            const int x = xOf(g.L);
            const int y = Pixel(middle - diff * ph / 20.0);
            if (i == 0)
                line.MoveTo(x, y);
            else
                line.LineTo(x, y);
        }
    }
    dc.restore();
}

// Draws one density curve in red, whichever colour boxes are ticked. The scale runs from 0 at the
// bottom to 5 at the top, so with H = 420 a density of 2.5 falls on y 378 - 168 = 210.
void CTonalResolution_Control::DrawDynamicRange(QPainter& dc, int W, int H, bool data)
{
    const int left = W / 10;
    const int right = W - W / 10;
    const int bottom = H - H / 10;
    const double pw = right - left;
    const double ph = bottom - H / 10;
    DrawLabels(dc, W, H, "Density", "Dynamic range");
    const int lh = QFontMetrics(dc.font()).height();
    const auto xOf = [&](double L) { return Pixel(left + L * pw / 100.0); };
    const auto yOf = [&](double density) { return Pixel(bottom - density * ph / 5.0); };
    for (int L = 0; L <= 100; L += 20)
        GdiTextOut(dc, xOf(L), bottom + 2, Format("%d", L), kBlack, controls::TA_CENTER);
    for (int i = 0; i <= 10; ++i) {
        const double density = i * 0.5;
        dc.save();
        Pen(dc, kGrey);
        optotune::Line(dc, left, yOf(density), right, yOf(density));
        dc.restore();
        GdiTextOut(dc, left - 5, yOf(density) - lh / 2, Format("%3.1f", density), kBlack, controls::TA_RIGHT);
    }
    if (!data)
        return;
    const TonalResolutionData& d = m_pTonal->Data();
    dc.save();
    Pen(dc, kFull[0]);
    optotune::CPolyline line(dc);
    for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
        const GrayPatch& g = d.patches[static_cast<size_t>(i)];
        if (i == 0)
            line.MoveTo(xOf(g.L), yOf(g.density));
        else
            line.LineTo(xOf(g.L), yOf(g.density));
    }
    dc.setBrush(QBrush(controls::ColorFromRef(kFull[0])));
    // Marks the two ends of the dynamic range with triangles whose tips touch the lower edge. An
    // index outside the patches is skipped, since it would read past the array.
    for (const int index : {d.indexMinDynamicRange, d.indexMaxDynamicRange}) {
        if (index < 0 || index >= TonalResolutionData::kPatches)
            continue;
        const int x = xOf(d.patches[static_cast<size_t>(index)].L);
        const QPoint triangle[3] = {QPoint(x, bottom), QPoint(x - lh / 2, bottom - lh), QPoint(x + lh / 2, bottom - lh)};
        dc.drawPolygon(triangle, 3);
        // The number written is the index of the patch, not its L value, although it stands in the
        // same row as the L scale. The red colour tells the two apart.
        GdiTextOut(dc, x, bottom + 2, Format("%d", index), kFull[0], controls::TA_CENTER);
    }
    dc.restore();
}

// Draws the frame, then the view chosen by m_iView, and returns false only when there is no
// painter. The same method serves the screen and the pictures made in PrintViews, so it must
// depend on nothing but the size it is given and the control's state.
bool CTonalResolution_Control::DrawTest(QPainter* dc, int W, int H)
{
    if (!dc)
        return false;
    QPainter& p = *dc;
    p.setBackgroundMode(Qt::TransparentMode);
    p.save();
    Pen(p, kBlack);
    p.setBrush(Qt::NoBrush);
    optotune::Rectangle(p, W / 10, H / 10, W - W / 10, H - H / 10);
    p.restore();
    const bool data = m_pTonal && m_pTonal->DataPresent();
    // The notice comes in addition to the axes, not instead of them. Its larger font, 21 for a
    // height of 420, does not last, because DrawLabels selects its own right after.
    if (!data) {
        SelectNewFont(dc, H / 20, "Courier New", 400);
        const int lh = QFontMetrics(p.font()).height();
        GdiTextOut(p, W / 2, H / 4 - lh, "No data to display", Rgb(255, 0, 0), controls::TA_CENTER);
    }
    switch (m_iView) {
    case kDifference:
        DrawDifference(p, W, H, data);
        break;
    case kDynamicRange:
        DrawDynamicRange(p, W, H, data);
        break;
    // A view number that is none of the others is drawn as the best fit, so the plot is never left
    // without axes.
    default:
        DrawBestFit(p, W, H, data);
        break;
    }
    return true;
}

// Prints the scanner's details, the patch table and the result text down a single page. Sizes
// follow the page: with a height of 7200 the font is 100 high and the first line starts at 360.
// Nothing here starts another page, so longer text runs on downwards.
void CTonalResolution_Control::PrintTexts(QPainter& dc)
{
    const int horz = dc.device()->width();
    const int vert = dc.device()->height();
    SelectNewFont(&dc, vert / 72, "Courier New", 400);
    dc.setBackgroundMode(Qt::TransparentMode);
    // The font height is the line step. Should it be 0 or less, the metrics take over, as
    // otherwise the lines would be printed on top of one another.
    const int lh = GetFontHeight() > 0 ? GetFontHeight() : QFontMetrics(dc.font()).height();
    const int x = horz / 10;
    int y = vert / 20;
    const auto line = [&](const std::string& text) {
        GdiTextOut(dc, x, y, text, m_crText, controls::TA_LEFT);
        y += lh;
    };
    // Stands in when no record is attached, so that headings and table are printed with a new
    // record's values. It is static so that the reference below stays valid and it is built once.
    static const TonalResolutionData fresh;
    const TonalResolutionData& d = m_pTonal ? m_pTonal->Data() : fresh;
    line(Format("Scanner:          %s", d.scannerName.c_str()));
    line(Format("Chassis No:       %s", d.chassisNo.c_str()));
    line(Format("Serial No:        %s", d.serialNo.c_str()));
    line(Format("Time:             %s", d.time.c_str()));
    line(Format("Date:             %s", d.date.c_str()));
    line(Format("Firmware:         %s", d.firmwareBuild.c_str()));
    line(Format("IT8 Ref.File:     %s", d.refFile.c_str()));
    y += 2 * lh;
    line("Patch      L      Red     Green     Blue");
    y += lh;
    for (int i = 0; i < TonalResolutionData::kPatches; ++i) {
        const GrayPatch& g = d.patches[static_cast<size_t>(i)];
        // Two digits are printed one at a time, so patch 7 becomes GS07 and patch 23 becomes GS23.
        // The table gives the means, whichever values the plot shows.
        line(Format("GS%d%d    %6.2f    %6.2f    %6.2f    %6.2f", i / 10, i % 10, g.L, g.Mean(0), g.Mean(1),
                    g.Mean(2)));
    }
    y += lh;
    const std::string text = m_pTonal ? m_pTonal->ResultText() : std::string("No data to display.");
    for (const std::string& l : Lines(text))
        line(l);
}

// Prints the three views one below the other, with the shapes they have on the screen. The height
// comes from the page and the width from the control: a page of 5000 by 7000 with a line height of
// 100 gives 1933 per view, and a control of 600 by 420 then gives a width of 2761.
void CTonalResolution_Control::PrintViews(QPainter& dc)
{
    const int horz = dc.device()->width();
    const int vert = dc.device()->height();
    const int W = GetWidth();
    const int H = GetHeight();
    SelectNewFont(&dc, vert / 72, "Courier New", 400);
    const int lh = QFontMetrics(dc.font()).height();
    // A control without a size would make the division below fail and the pictures empty, so
    // nothing is printed.
    if (W <= 0 || H <= 0)
        return;
    const int h = (vert - 2 * lh - horz / 5) / 3;
    const int w = static_cast<int>(static_cast<long long>(h) * W / H);
    if (h <= 0 || w <= 0)
        return;
    // The drawing code takes the view from m_iView, so the loop has to change the member itself.
    // Both values are put back at the end; a return added in between would leave the screen on the
    // last printed view.
    const int saved = m_iView;
    const bool printing = m_bPrinting;
    m_bPrinting = true;
    int y = vert / 20;
    // Walks through the view numbers in order. A view added after kDynamicRange is not printed
    // until this limit and the division by three above are changed.
    for (int view = kBestFit; view <= kDynamicRange; ++view) {
        m_iView = view;
        QImage picture(W, H, QImage::Format_RGB888);
        picture.fill(Qt::white);
        {
            // The inner block ends the painter before the picture is used, so that drawing on it
            // is finished when it is copied to the page.
            QPainter painter(&picture);
            controls::BeginGdiState(painter);
            DrawControl(&painter, W, H);
        }
        const bool smooth = dc.testRenderHint(QPainter::SmoothPixmapTransform);
        dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
        dc.drawImage(QRect(horz / 10, y, w, h), picture);
        dc.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        y += h + lh;
    }
    m_bPrinting = printing;
    m_iView = saved;
}

// Page 0 holds the texts and any other page the plots, which fits the count of 2 set in OnPrint.
// Pen, brush and font are released here for both, also when PrintViews returns early.
void CTonalResolution_Control::PrintContent(QPainter* dc, int page)
{
    if (!dc || !dc->device())
        return;
    if (page == 0)
        PrintTexts(*dc);
    else
        PrintViews(*dc);
    DeletePen(dc);
    DeleteBrush(dc);
    DeleteFont(dc);
}

// ------------------------------------------------------------------ dialog

CTonalResolutionDialog::CTonalResolutionDialog(QWidget* parent, const char* path)
    : QDialog(parent), m_szPath(path ? path : "")
{
    // Builds the widgets and connects them. The signals are already live when OnInitDialog sets
    // the start values, which is why it has to silence the buttons.
    setWindowTitle("Tonal Resolution");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    m_pPlot = new CTonalResolution_Control(this);
    m_pPlot->setObjectName("14000");
    m_pPlot->setMinimumSize(600, 420);
    left->addWidget(m_pPlot, 1);
    auto* textRow = new QHBoxLayout;
    m_pText = new optotune::CScrollTextControl(this);
    m_pText->setObjectName("14015");
    m_pText->setMinimumSize(600, 420);
    m_pTextBar = new QScrollBar(Qt::Vertical, this);
    m_pTextBar->setObjectName("14016");
    textRow->addWidget(m_pText, 1);
    textRow->addWidget(m_pTextBar);
    left->addLayout(textRow, 1);
    layout->addLayout(left, 1);

    auto* side = new QVBoxLayout;
    const auto box = [&](const char* text, int id) {
        auto* b = new QCheckBox(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        side->addWidget(b);
        connect(b, &QCheckBox::toggled, this, &CTonalResolutionDialog::OnBoxChanged);
        return b;
    };
    // The radio buttons have the dialog as their common parent, and Qt makes such buttons exclude
    // one another, so no button group is needed.
    const auto radio = [&](const char* text, int id) {
        auto* b = new QRadioButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        side->addWidget(b);
        connect(b, &QRadioButton::toggled, this, &CTonalResolutionDialog::OnViewChanged);
        return b;
    };
    const auto button = [&](const char* text, int id) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::number(id));
        b->setAutoDefault(false);
        side->addWidget(b);
        return b;
    };
    radio("Best Fit", 14008);
    radio("Difference", 14009);
    radio("Dynamic Range", 14010);
    box("View &Red", 10002);
    box("View &Green", 10005);
    box("View &Blue", 10006);
    box("View &Best Fit", 14007);
    // Hidden but still created, because OnInitDialog and OnBoxChanged look up 14011 and use the
    // result without a check.
    box("&Use simpel RGB", 14011)->hide();
    box("Mark points", 14012);
    // Made without the helper above, since that would connect it to OnBoxChanged. This box swaps
    // plot and text and sets no flag of the plot.
    auto* text = new QCheckBox("View text result", this);
    text->setObjectName("14014");
    side->addWidget(text);
    connect(text, &QCheckBox::toggled, this, &CTonalResolutionDialog::OnViewText);
    side->addStretch(1);
    auto* elapsed = new QLabel("Elapsed: 0.00", this);
    elapsed->setObjectName("10012");
    side->addWidget(elapsed);
    button("&Do &Test", 14001);  // no command is attached
    connect(button("&Load", 1117), &QPushButton::clicked, this, &CTonalResolutionDialog::OnLoad);
    m_pSave = button("&Save", 10014);
    connect(m_pSave, &QPushButton::clicked, this, &CTonalResolutionDialog::OnSave);
    connect(button("&Print", 1094), &QPushButton::clicked, this, &CTonalResolutionDialog::OnPrint);
    connect(button("E&xit", 2), &QPushButton::clicked, this, &QDialog::reject);
    // The default command: the dialog's Enter ends it as OK.
    QPushButton* ok = button("OK", 1);
    ok->hide();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    // The buttons have autoDefault turned off, so Enter does not press the one with the focus.
    // These shortcuts click the hidden OK button instead, which works as long as it is enabled.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)})
        connect(new QShortcut(key, this), &QShortcut::activated, ok, &QPushButton::click);
    layout->addLayout(side);
    // Has to come last: it finds the buttons by name and uses the plot, the text and the Save
    // button.
    OnInitDialog();
}

CTonalResolutionDialog::~CTonalResolutionDialog() = default;

// Finds a button by its number. The type narrows the search, so the label 10012 and the scroll bar
// 14016 are not found this way. An unknown number gives null, which the callers do not test for.
QAbstractButton* CTonalResolutionDialog::Control(int id) const
{
    return findChild<QAbstractButton*>(QString::number(id));
}

void CTonalResolutionDialog::OnInitDialog()
{
    (void)LoadScopelAccelerators(this, [this](int command) {
        if (command == 32771 && !m_loadedPath.empty())
            ShowConHeaderInfo(m_loadedPath, kViewerHeaderInfoTags);
    });
    if (!m_szPath.empty()) {
        m_result.ReadTonalResolutionFile(m_szPath);
        m_loadedPath = m_szPath;
    }
    m_pPlot->m_pTonal = &m_result;
    m_pPlot->InitControl();
    m_pText->InitControl();
    m_pText->AttachScrollBar(m_pTextBar);
    optotune::ForwardScrollBar(m_pTextBar, m_pText);
    m_pText->SetText(m_result.ResultText().c_str());
    m_pText->hide();
    m_pTextBar->hide();
    // Blocks the signals of the dialog itself only, not those of its children. The buttons below
    // therefore each need a blocker of their own.
    const QSignalBlocker block(this);
    // The plot's flags are the source here and the boxes follow them. Without the blocker a
    // changed box would run OnBoxChanged, which copies all boxes, some not yet set, back into the
    // flags.
    for (auto [id, on] : {std::pair{10002, m_pPlot->m_bRed}, std::pair{10005, m_pPlot->m_bGreen},
                          std::pair{10006, m_pPlot->m_bBlue}, std::pair{14007, m_pPlot->m_bBestFit},
                          std::pair{14011, m_pPlot->m_bSimpleRGB}, std::pair{14012, m_pPlot->m_bMarkPoints}}) {
        QAbstractButton* b = Control(id);
        const QSignalBlocker quiet(b);
        b->setChecked(on);
    }
    {
        QAbstractButton* best = Control(14008);
        const QSignalBlocker quiet(best);
        best->setChecked(true);
    }
    m_pSave->setEnabled(false);
    m_pPlot->Redraw();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// One handler serves the six boxes and reads them all again, so it need not know which one
// changed.
void CTonalResolutionDialog::OnBoxChanged()
{
    m_pPlot->m_bRed = Control(10002)->isChecked();
    m_pPlot->m_bGreen = Control(10005)->isChecked();
    m_pPlot->m_bBlue = Control(10006)->isChecked();
    m_pPlot->m_bBestFit = Control(14007)->isChecked();
    m_pPlot->m_bSimpleRGB = Control(14011)->isChecked();
    m_pPlot->m_bMarkPoints = Control(14012)->isChecked();
    m_pPlot->Redraw();
}

void CTonalResolutionDialog::OnViewChanged()
{
    const int view = Control(14009)->isChecked()   ? CTonalResolution_Control::kDifference
                     : Control(14010)->isChecked() ? CTonalResolution_Control::kDynamicRange
                                                   : CTonalResolution_Control::kBestFit;
    // Switching views makes two buttons send toggled, the one going off and the one going on. The
    // call that finds the view unchanged ends here, which saves a second redraw.
    if (view == m_pPlot->m_iView)
        return;
    m_pPlot->m_iView = view;
    m_pPlot->Redraw();
}

void CTonalResolutionDialog::OnViewText()
{
    const bool text = Control(14014)->isChecked();
    m_pText->setVisible(text);
    m_pTextBar->setVisible(text);
    m_pPlot->setVisible(!text);
    // A hidden widget gets no room in the layout, so the text control is set up and its bar placed
    // only after it has been made visible.
    if (text) {
        m_pText->InitControl();
        m_pText->PlaceScrollBar();
        m_pText->Redraw();
    }
}

void CTonalResolutionDialog::OnLoad()
{
    m_pSave->setEnabled(false);
    // Goes in as the proposed name and is read back as the chosen one. On cancel the method
    // returns before the record or the loaded path is touched.
    std::string name = "Tonal Resolution.F20";
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    if (BrowseForOpenFile(this, "F20", "Tonal Resolution", name, folder, nullptr, true) != kDialogOk)
        return;
    m_result.ReadTonalResolutionFile(name);
    m_loadedPath = name;
    m_pPlot->Redraw();
    m_pText->SetText(m_result.ResultText().c_str());
}

std::string CTonalResolutionDialog::DefaultSaveName() const
{
    if (!m_loadedPath.empty())
        return m_loadedPath;
    std::error_code ec;
    // With the error code, current_path returns an empty path on failure instead of throwing. The
    // proposal is then the bare file name.
    return (std::filesystem::current_path(ec) / "TonalResolution.txt").string();
}

void CTonalResolutionDialog::OnSave()
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.parent = this;
    request.descriptionFilter = "Tonal Resolution (*.F20)";
    request.offerAllFiles = true;
    request.defaultSuffix = "F20";
    // The proposal is split for the dialog: "/data/run1.F20" gives the folder "/data" and the name
    // "run1.F20".
    const std::filesystem::path proposed(DefaultSaveName());
    request.folder = proposed.parent_path().string();
    request.fileName = proposed.filename().string();
    request.confirmOverwrite = true;
    std::string chosen;
    if (BrowseForSaveFile(request, chosen) != kDialogOk || chosen.empty())
        return;
    // A failed write is only reported. The record stays in memory, so saving can be tried again
    // under another name.
    if (!m_result.WriteTonalResolutionFile(chosen)) {
        qln::op::Prompt prompt;
        prompt.caption = "Tonal Resolution";
        prompt.text = "Cannot save file " + chosen + ".";
        prompt.icon = qln::op::Icon::Warning;
        (void)qln::op::Ask(prompt);
    }
}

void CTonalResolutionDialog::OnPrint()
{
    // Must match PrintContent, which prints the texts as page 0 and the three plots together as
    // page 1.
    m_pPlot->m_iPrintCount = 2;
    m_pPlot->Print();
}

void RegisterTonalResolutionDialog(ViewerRegistry& registry)
{
    // The dialog lives on the stack and exec() returns once it is closed, so the runner blocks
    // until then. The path is copied in the constructor.
    registry.Register(ResultFileKind::TonalResolution, [](QWidget* parent, const ViewerRequest& request) {
        CTonalResolutionDialog dialog(parent, request.path.c_str());
        dialog.exec();
    });
}

}  // namespace qln::viewer
