// The page surface: one off-screen page image drawn through one painter and
// copied to the widget in one piece, the background picture, the names of
// every picture file of the wizard, the marker pictures, the screw symbol
// and the blinking title box.
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Sharedstate/Logger.h"
#include "environment/PathHelpers.h"
#include "controls/BasicTestControl.h"
#include "lensguide/AdjustmentControle.h"
#include "lensguide/CameraAdjustmentThread.h"
#include "lensguide/DibBuffer.h"
#include "lensguide/PictureFolder.h"
#include "lensguide/PluginStrings.h"
#include "lensguide/WizardSteps.h"
#include "scanner/CScanner.h"
#include "scanner/ContScan.h"

namespace lensguide {

namespace {

constexpr const char* kBackgroundMissing = "Couldn't open file:...\n";

// The default marker positions, in the order the drawing tables index them.
constexpr int kDefaultMarkerXY[CCameraAdjustmentControle::kDefaultMarkers][2] = {
    {190, 266}, {527, 397}, {328, 288}, {346, 354}, {500, 330}, {441, 387},
    {542, 410}, {598, 307}, {415, 313}, {476, 349}, {485, 271}};

// A packed point holds x in its low 32 bits and y in its high 32 bits. The step through int32_t
// keeps the sign, so a low half of 0xffffffff reads as -1 and not as 4294967295.
int PointX(int64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p & 0xffffffff)); }
int PointY(int64_t p) { return static_cast<int32_t>(p >> 32); }
// A zero in either coordinate counts as not set, so a marker placed exactly on x = 0 or y = 0 is
// not drawn by the methods that test this.
bool PointSet(int64_t p) { return PointX(p) != 0 && PointY(p) != 0; }

}  // namespace

// Returns a null QImage when the picture folder is unknown or the file is refused, so a caller has
// to test for that.
QImage LoadWizardIcon()
{
    std::string folder;
    if (!GetPictureBase(folder))
        return {};
    auto pixels = qln::lensguide::ReadBmp24(folder + "Lensguide/Icon770.bmp");
    if (!pixels)
        return {};
    // The rows are copied in reverse order: icon row 0 comes from pixel row height - 1. They go
    // one at a time because QImage pads each line to a multiple of 4 bytes: at a width of 5 a row
    // has 15 bytes but the line takes 16.
    QImage icon(pixels->width, pixels->height, QImage::Format_RGB888);
    for (int row = 0; row < pixels->height; ++row)
        std::memcpy(icon.scanLine(row), pixels->Pixel(0, pixels->height - 1 - row),
                    static_cast<std::size_t>(pixels->width) * 3);
    return icon;
}

// An unknown name gives an empty string. The lookup uses find, so asking for a name does not add
// an entry to the table.
std::string CCameraAdjustmentControle::PictureFile(const std::string& member) const
{
    auto it = m_PictureFiles.find(member);
    return it == m_PictureFiles.end() ? std::string() : it->second;
}

// Builds the table of picture names anew and then hands the files to the buttons and sprites. It
// runs through LoadNeutralScreen each time CreatePageBitmap makes the page, so also after a
// resize, and every run puts the marker positions back to their defaults.
void CCameraAdjustmentControle::LoadPictures()
{
    std::string folder;
    // Without a picture base the folder is empty and the paths become relative, starting with
    // "Lensguide/".
    if (!GetPictureBase(folder))
        folder.clear();
    m_szProgramFolder = folder;
    auto path = [&](const std::string& name) { return m_szProgramFolder + "Lensguide/" + name; };
    m_PictureFiles.clear();
    auto name = [&](const std::string& member, const std::string& file) { m_PictureFiles[member] = path(file); };

    name("background", "NeutralScreen.bmp");
    name("button", "Button.bmp");
    for (CButtonControle* b : {&m_btnNext, &m_btnBack, &m_btnExit, &m_btnRunAgain, &m_btnExpertMode, &m_btnHint,
                               &m_btnPatternInserted, &m_btnCameraA, &m_btnCameraB, &m_btnCameraC, &m_btnCameraD})
        b->SetFileName(PictureFile("button"));
    name("barPointer", "Red Arrow.bmp");
    name("sprite1", "Arrow_Red_Double_Bottom.bmp");
    name("sprite2", "Lever.bmp");

    // The scanner's classification, once per worker (as the worker itself
    // asks only while it is not known).
    if (m_ptrCameraAdjustment_Thread && !m_ptrCameraAdjustment_Thread->m_bAtacChecked.load())
        m_ptrCameraAdjustment_Thread->DetectAtacScanner();
    // Without a worker the plain picture set is used.
    const bool atac = m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_iPictureSet.load() == 1;
    static const char* const kPlain[6] = {"CameraBackPlateFixingScrews.bmp", "CameraPic_b.bmp", "CameraFromSide.bmp",
                                          "CameraPic_d.bmp", "CameraPic_e.bmp", "CameraFront_Pix_2.bmp"};
    // Letter F keeps its plain picture even in the ATAC set. For example, i = 2 is letter C, which
    // gives "3418K207__C.bmp" with ATAC and "CameraFromSide.bmp" without, while i = 5 gives
    // "CameraFront_Pix_2.bmp" in both cases.
    for (int i = 0; i < 7; ++i) {
        const char letter = static_cast<char>('A' + i);
        std::string file;
        if (atac && letter != 'F')
            file = std::string("3418K207__") + letter + ".bmp";
        else if (i < 6)
            file = kPlain[i];
        else
            file.clear();  // G exists only in the ATAC set
        // A letter without a picture loses its table entry and gets an empty file name.
        // GetCameraPicture relies on that empty name to return nullptr.
        if (file.empty()) {
            m_PictureFiles.erase(std::string("camera") + letter);
            m_CameraPicture[i].SetFileName("");
            continue;
        }
        name(std::string("camera") + letter, file);
        m_CameraPicture[i].SetFileName(path(file));
    }
    // In the plain set this name stays out of the table, so PictureFile("cameraKey") returns an
    // empty string there.
    if (atac)
        name("cameraKey", "3418K207__Key.bmp");

    name("mascot", "PembrockTheWizard.bmp");
    name("mascotDone", "PembrockTheWizard_Done.bmp");
    name("turnCW", "TurnArrow_CW.bmp");
    name("turnCCW", "TurnArrow_CCW.bmp");
    name("softFrame2", "SoftRectWithShadow_2.bmp");
    name("softFrame", "SoftRectWithShadow.bmp");
    name("textFrame", "DoTextFrame.bmp");

    // With no scanner attached these defaults select "AdjustmentPattern_C1.bmp".
    int cameras = 1, inches = 0;
    if (m_ptrContScan && m_ptrContScan->m_ptrScanner) {
        cameras = m_ptrContScan->m_ptrScanner->GetCameraCount();
        inches = m_ptrContScan->m_ptrScanner->GetScannerWidthInches();
    }
    char pattern[64];
    // The two special sheets are tested before the general name. 42 inches with 2 cameras takes
    // the W42 sheet, 36 inches with 1 camera takes the slim sheet, and 36 inches with 2 cameras
    // falls through to "AdjustmentPattern_C2.bmp".
    if (inches == 42 && cameras == 2)
        std::snprintf(pattern, sizeof pattern, "AdjustmentPattern_C2_W42.bmp");
    else if (inches == 36 && cameras == 1)
        std::snprintf(pattern, sizeof pattern, "AdjustmentPattern_36_C2_Slim.bmp");
    else
        std::snprintf(pattern, sizeof pattern, "AdjustmentPattern_C%d.bmp", cameras);
    name("pattern", pattern);

    static const std::pair<const char*, const char*> kFurther[] = {
        {"oneCamera", "One_Camera_OAP.bmp"}, {"focusPattern", "FocusPattern.bmp"},
        {"calibrationSheet", "CalibrationSheet.bmp"}, {"insertFocusSheet", "InsertFocusSheet.bmp"},
        {"digit1", "1.bmp"}, {"digit2", "2.bmp"}, {"digit3", "3.bmp"}, {"twoCameraScanner", "2CameraScanner.bmp"},
        {"leverHorizontal", "Lever_Horizontal.bmp"}, {"leverVertical", "Lever_Vertical.bmp"},
        {"numberField", "NumberField.bmp"}, {"focusOk", "Focus_OK.bmp"}, {"focusBad", "Focus_bad.bmp"},
        {"ellipse", "RedElipse_60_30.bmp"}, {"circle38", "RedCircle_38.bmp"}, {"smallCircle", "RedCirkel_30.bmp"},
        {"circle", "RedCirkel.bmp"}, {"largeCircle", "RedCirkel_130.bmp"}, {"scanWidthScrew", "ScanWidthScrew.bmp"},
        {"letterA", "A.bmp"}, {"letterB", "B.bmp"}, {"letterC", "C.bmp"}, {"letterD", "D.bmp"},
        {"brightCorner", "BrightCorner.bmp"}, {"dummyArrow", "DummyArrow.bmp"}};
    for (const auto& [member, file] : kFurther)
        name(member, file);

    // These assignments must follow the name table above, since PictureFile returns an empty
    // string for a name that has not been entered yet.
    m_LargeCircle.SetFileName(PictureFile("largeCircle"));
    m_SmallCircle.SetFileName(PictureFile("smallCircle"));
    m_Circle.SetFileName(PictureFile("circle"));
    m_Circle38.m_Bmp.SetFileName(PictureFile("circle38"));
    m_TurnArrowCCW.m_Bmp.SetFileName(PictureFile("turnCCW"));
    m_TurnArrowCW.m_Bmp.SetFileName(PictureFile("turnCW"));
    m_DoubleArrow.m_Bmp.SetFileName(PictureFile("sprite1"));
    m_BrightCorner.m_Bmp.SetFileName(PictureFile("brightCorner"));
    m_LeverHorizontal.m_Bmp.SetFileName(PictureFile("leverHorizontal"));
    m_LeverVertical.m_Bmp.SetFileName(PictureFile("leverVertical"));

    // Entries past the defaults stay 0, which PointSet reads as not set.
    m_MarkerPositions.fill(0);
    for (int i = 0; i < kDefaultMarkers; ++i)
        m_MarkerPositions[static_cast<std::size_t>(i)] = PackPoint(kDefaultMarkerXY[i][0], kDefaultMarkerXY[i][1]);
}

// Refreshes the picture names first, because the background path comes from that table.
// m_Background is replaced only after a good read, so a closed gate or a refused file leaves it as
// it was.
void CCameraAdjustmentControle::LoadNeutralScreen()
{
    LoadPictures();
    const std::string path = PictureFile("background");
    m_szBackgroundPath = path;
    // Read through the checked reader: a short, compressed or odd file is
    // refused like a missing one, and told to the operator once.
    if (!m_BackgroundGate.ShouldTry(path))
        return;
    auto pixels = qln::lensguide::ReadBmp24(path);
    // The gate is told about success as well as failure, since its answer for this path decides
    // whether the file is read on the next call.
    m_BackgroundGate.Loaded(path, pixels.has_value(), kBackgroundMissing);
    if (!pixels) {
        TheLog().WriteLine(0, ("Lensguide: background refused or missing: " + path).c_str());
        return;  // the page keeps its size and has no background pixels
    }
    m_Background = std::move(pixels);
}

// Makes the page in a fixed order: placement, background picture, page size, image, painter, first
// composition. Each step uses the result of the ones before it, and without a valid page size it
// stops before touching the current image or painter.
void CCameraAdjustmentControle::CreatePageBitmap()
{
    // OnSizeChanged compares against the stored placement. Taking it here means a later size event
    // with the same size does not throw the new page away.
    if (m_iPlacementWidth < 1)
        StorePlacement();
    LoadNeutralScreen();
    // The page takes its size from the background picture and not from the widget. Without a
    // picture the size set earlier stays in force.
    if (m_Background) {
        m_iPageWidth = m_Background->width;
        m_iPageHeight = m_Background->height;
    }
    if (m_iPageWidth < 1 || m_iPageHeight < 1)
        return;
    // The old painter must end before the image it draws on is replaced, because a QPainter may
    // not outlive its paint device.
    m_pPageDC.reset();
    m_PageImage = QImage(m_iPageWidth, m_iPageHeight, QImage::Format_RGB32);
    m_PageImage.fill(Qt::white);
    m_pPageDC = std::make_unique<QPainter>(&m_PageImage);
    m_pPageDC->setBackgroundMode(Qt::TransparentMode);
    // A placeholder that the first composition overwrites.
    m_pPageDC->setPen(Qt::black);
    // A one pixel outline reaches one pixel beyond the width passed to drawRect. With a page 800
    // wide, passing 799 puts the right edge on column 799, the last one in the image.
    m_pPageDC->drawRect(0, 0, m_iPageWidth - 1, m_iPageHeight - 1);
    m_pPageDC->drawLine(0, 0, m_iPageWidth - 1, m_iPageHeight - 1);
    m_pPageDC->drawLine(0, m_iPageHeight - 1, m_iPageWidth - 1, 0);
    RedrawPage();
}

// The painter goes before its image, for the same reason as in CreatePageBitmap. m_bPageReady is
// left alone, so the next paintEvent finds a ready page without a painter and builds it again.
void CCameraAdjustmentControle::DropPageBitmap()
{
    m_pPageDC.reset();
    m_PageImage = QImage();
}

// Copies the page to the top left corner at its own size, without scaling. Until the page is ready
// and has a painter, nothing is drawn.
void CCameraAdjustmentControle::PaintPage(QPainter* widgetDC)
{
    if (!widgetDC || !m_pPageDC || !m_bPageReady)
        return;
    widgetDC->drawImage(0, 0, m_PageImage, 0, 0, m_iPageWidth, m_iPageHeight);
}

void CCameraAdjustmentControle::paintEvent(QPaintEvent*)
{
    // The page was dropped by a size change: it is made again here, so the
    // wizard does not stay blank after a resize.
    if (m_bPageReady && !m_pPageDC)
        CreatePageBitmap();
    QPainter dc(this);
    PaintPage(&dc);
    // The lost scanner's text, over whatever page was left, on every paint.
    if (!ScannerLostText().empty()) {
        // The box width follows the widget between 200 and 500 pixels: a widget 800 wide gives
        // 500, one 500 wide gives 340, and one 300 wide would give 140 and is raised to 200.
        const QRect box(150, 230, std::max(200, std::min(500, width() - 160)), 140);
        dc.fillRect(box, Qt::white);
        dc.setPen(QPen(QColor(255, 0, 0), 3));
        dc.drawRoundedRect(box, 10, 10);
        QFont font = dc.font();
        font.setPixelSize(18);
        dc.setFont(font);
        dc.setPen(Qt::black);
        dc.drawText(box.adjusted(15, 10, -15, -10), Qt::AlignCenter | Qt::TextWordWrap,
                    QString::fromStdString(ScannerLostText()));
    }
}

// Drops the page and leaves the rebuilding to the next paintEvent, so several size changes in a
// row cost one rebuild. An unchanged size returns early and keeps the page.
void CCameraAdjustmentControle::OnSizeChanged(int cx, int cy)
{
    if (cx == m_iPlacementWidth && cy == m_iPlacementHeight)
        return;
    m_iPlacementWidth = cx;
    m_iPlacementHeight = cy;
    DropPageBitmap();
    Invalidate();
}

void CCameraAdjustmentControle::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnSizeChanged(event->size().width(), event->size().height());
}

// Right and bottom are worked out as left + width and top + height, because QRect::right() and
// bottom() lie one pixel less. The stored rectangle therefore excludes its right and bottom edges.
void CCameraAdjustmentControle::StorePlacement()
{
    const QRect r = geometry();
    m_rcPlacement = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    m_iPlacementWidth = r.width();
    m_iPlacementHeight = r.height();
}

// The stop test comes before the string is loaded. ShowTitleBoxText tests again, since it can also
// be called directly.
void CCameraAdjustmentControle::ShowTitleBox(int x, int y, int stringId)
{
    if (WorkerStopped())
        return;
    ShowTitleBoxText(x, y, LoadPluginString(stringId));
}

// Centres a title box on (x, y), keeps the page pixels under it, and starts the blinking for the
// current step.
void CCameraAdjustmentControle::ShowTitleBoxText(int x, int y, const std::string& text)
{
    if (WorkerStopped())
        return;
    const int w = m_PageText.MeasureTextWidth(y, x, x + 500, text, 0, 20, PageDC(), true, true, true);
    // The patch of an earlier title box is released before the new one takes its place, so at most
    // one patch is held.
    if (m_pBlinkBackground)
        m_pBlinkBackground->Free();
    m_pBlinkBackground = std::make_unique<CScreenPatch>();
    // The box is 4 pixels wider than the text and 28 high. For a text 100 wide at (400, 200) it
    // starts at (348, 186) and measures 104 by 28.
    const CPlaceRect rect{x - (w + 4) / 2, y - 14, w + 4, 28};
    // The capture comes before the banner receives the rectangle and the painter, so that the
    // patch holds the page without the banner on it.
    m_pBlinkBackground->CaptureAt(rect.x, rect.y, rect.cx, rect.cy, PageDC());
    // The limit of 259 counts bytes of the std::string, not characters.
    m_TitleBanner.SetText(text.substr(0, 259).c_str());
    m_TitleBanner.Place(rect, PageDC());
    m_bBlinking = true;
    m_BlinkStep = m_Step;
}

void CCameraAdjustmentControle::DrawMarkers()
{
    CColorBar* bars[6] = {&m_ColorBar, &m_LeftColorBar, &m_RightColorBar, &m_QuickGauge1, &m_QuickGauge2, &m_QuickGauge3};
    // Without a page painter no bar is drawn, but the repaint request and the message pump below
    // still run.
    if (QPainter* dc = PageDC()) {
        for (CColorBar* bar : bars)
            if (bar->m_bActive)
                bar->Draw(dc);
    }
    Invalidate();
    qln::controls::PumpMessages();
}

// Writes straight into the page's pixel memory at fixed page coordinates.
void CCameraAdjustmentControle::DrawCameraPictures(uint8_t* bits)
{
    const int W = m_iPageWidth, H = m_iPageHeight;
    m_BrightCorner.x0 = 510, m_BrightCorner.y0 = 412, m_BrightCorner.x1 = 786, m_BrightCorner.y1 = 551;
    m_BrightCorner.DrawArea(bits, W, H);
    // Places a sprite by its top left corner, whereas the marker methods below place theirs by the
    // centre. The picture has to be loaded first, because its size is needed to find the centre: a
    // width of 41 at left 395 gives 415.
    auto place = [&](CAlphaSprite& s, int left, int top) {
        if (!s.m_Bmp.EnsureLoaded())
            return;
        s.SetCentre(left + s.m_Bmp.m_iWidth / 2, top + s.m_Bmp.m_iHeight / 2);
        // Set after SetCentre so that the given corner counts, whatever rounding an odd picture
        // size brings.
        s.m_iLeft = left, s.m_iTop = top;
        s.Draw(bits, W, H);
    };
    // One sprite serves both horizontal levers: each call draws at once, so moving it afterwards
    // does not disturb the first.
    place(m_LeverHorizontal, 395, 419);
    place(m_LeverHorizontal, 539, 431);
    place(m_LeverVertical, 260, 472);
}

// Draws a diagonal cross whose arms reach 2 * c from the centre (x, y), outlined in black and
// hatched in red. The painter's state is saved and restored around it, so the pen, brush and
// render hint of the caller survive.
void CCameraAdjustmentControle::DrawScrewSymbol(QPainter* dc, int x, int y, int c, int rings)
{
    if (!dc)
        return;
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setBrush(Qt::NoBrush);
    dc->setPen(QPen(Qt::black, 0));
    // Each further ring moves the tips and the notches of the outline one pixel outwards, which
    // thickens the line from outside. Point 13 repeats point 1 to close the shape.
    for (int f = 0; f < rings; ++f) {
        const QPoint pts[13] = {{x - 2 * c - f, y - c}, {x - c, y - 2 * c - f}, {x, y - c - f},
                                {x + c, y - 2 * c - f}, {x + 2 * c + f, y - c}, {x + c + f, y},
                                {x + 2 * c + f, y + c}, {x + c, y + 2 * c + f}, {x, y + c + f},
                                {x - c, y + 2 * c + f}, {x - 2 * c - f, y + c}, {x - c - f, y},
                                {x - 2 * c - f, y - c}};
        dc->drawPolyline(pts, 13);
    }
    dc->setPen(QPen(Qt::red, 0));
    // Each pass hatches one bar of the cross with 2 * c - 1 diagonal strokes. With c = 4 the first
    // pass draws 7 strokes of alternately 12 and 11 pixels, the first starting at (x - 7, y - 4)
    // and the last at (x - 4, y - 7).
    for (int set = 0; set < 2; ++set) {
        const int dir = set == 0 ? 1 : -1;  // down-right, then up-right
        int sx = x - 2 * c + 1, sy = set == 0 ? y - c : y + c;
        int length = 3 * c;
        for (int k = 0; k < 2 * c - 1; ++k) {
            // A stroke of `length` pixels; the end pixel is left out as
            // LineTo leaves it.
            dc->drawLine(sx, sy, sx + length - 1, sy + dir * (length - 1));
            // Stepping in turn along x and along y moves each stroke to the directly neighbouring
            // diagonal, so no diagonal in between is skipped. The length changes along with it to
            // keep the ends inside the bar.
            if (k % 2 == 0) {
                ++sx;
                --length;
            } else {
                sy -= dir;
                ++length;
            }
        }
    }
    dc->restore();
}

// Defines a method that centres one shared sprite on a packed point and draws it into the page
// bits. An unset point or null bits leaves both the sprite and the page untouched.
#define QLN_MARKER(fn, item, drawExpr)                                   \
    void CCameraAdjustmentControle::fn(uint8_t* bits, int64_t point)    \
    {                                                                    \
        if (!PointSet(point) || !bits)                                   \
            return;                                                      \
        item.SetCentre(PointX(point), PointY(point));                    \
        drawExpr;                                                        \
    }
QLN_MARKER(DrawLargeCircleAt, m_LargeCircle, m_LargeCircle.Draw(bits, m_iPageWidth, m_iPageHeight))
QLN_MARKER(DrawSmallCircleAt, m_SmallCircle, m_SmallCircle.Draw(bits, m_iPageWidth, m_iPageHeight))
QLN_MARKER(DrawCircleAt, m_Circle, m_Circle.Draw(bits, m_iPageWidth, m_iPageHeight))
QLN_MARKER(DrawCircle38At, m_Circle38, m_Circle38.Draw(bits, m_iPageWidth, m_iPageHeight))
QLN_MARKER(DrawTurnArrowCCWAt, m_TurnArrowCCW, m_TurnArrowCCW.Draw(bits, m_iPageWidth, m_iPageHeight))
QLN_MARKER(DrawTurnArrowCWAt, m_TurnArrowCW, m_TurnArrowCW.Draw(bits, m_iPageWidth, m_iPageHeight))
QLN_MARKER(DrawDoubleArrowAt, m_DoubleArrow, m_DoubleArrow.Draw(bits, m_iPageWidth, m_iPageHeight))
#undef QLN_MARKER

void CCameraAdjustmentControle::DrawPointerAt(uint8_t* bits, int64_t end, int64_t start)
{
    // Both ends must be set, otherwise no line is drawn at all.
    if (!bits || !PointSet(end) || !PointSet(start))
        return;
    qln::lensguide::CRedLine line;
    // The parameters arrive with the end first and the start second, so swapping them at a call
    // reverses the line.
    line.SetStart(PointX(start), PointY(start));
    line.SetEnd(PointX(end), PointY(end));
    line.Draw(bits, m_iPageWidth, m_iPageHeight);
}

void CCameraAdjustmentControle::DrawFocusPanel(uint8_t* bits)
{
    DrawCameraPictures(bits);
    const int W = m_iPageWidth, H = m_iPageHeight;
    // The focus panel's rectangles R1-R4 are the layout's gauges 10-13.
    const CPlaceRect& r1 = m_Layout.gauge[10];
    const CPlaceRect& r2 = m_Layout.gauge[11];
    const CPlaceRect& r3 = m_Layout.gauge[12];
    const CPlaceRect& r4 = m_Layout.gauge[13];
    // The middle window of the gauges is twice as wide in this one step: from -1.0 to 1.0 instead
    // of from -0.5 to 0.5, on a scale from -7 to 7.
    const double window = m_Step == CAC_WIZARD_STEP_SCREEN_15_2 ? 1.0 : 0.5;
    for (const CPlaceRect* r : {&r1, &r2, &r3}) {
        qln::lensguide::CGaugeBar bar;
        bar.SetRange(-7.0, -window, window, 7.0);
        bar.SetRect(r->x, r->y, r->cx, r->cy, 0);
        bar.Draw(bits, W, H);
    }
    m_NumberField.m_Bmp.SetFileName(PictureFile("numberField"));
    m_NumberFieldLit.m_Bmp.SetFileName(PictureFile("numberField"));
    // Draws a frame 10 pixels outside a rectangle on every side. The corners are inclusive: x =
    // 100 with cx = 50 covers 100 to 149, so the frame runs from 90 to 159.
    auto frame = [&](CReliefArea& field, const CPlaceRect& r) {
        field.x0 = r.x - 10, field.y0 = r.y - 10, field.x1 = r.x + r.cx + 9, field.y1 = r.y + r.cy + 9;
        field.DrawFrame(bits, W, H);
    };
    frame(m_NumberField, r1);
    frame(m_NumberField, r4);
    qln::lensguide::CHighlightRect band;
    band.m_iPageWidth = W, band.m_iPageHeight = H, band.m_iIntensity = 100;
    // The band fills the gap between the second and third gauge. With r2 from 100 to 149 and r3
    // starting at 200 it spans 150 to 199, so r3 has to lie to the right of r2.
    band.x0 = r2.x + r2.cx, band.x1 = r3.x - 1, band.y0 = r2.y, band.y1 = r2.y + r2.cy;
    band.Draw(bits);
    // R5 and R6 are the layout's gauges 9 and 17; R7 and R8 the vertical
    // positioning's left turn label (gauge 16) and arrow text (gauge 15).
    for (int g : {9, 17, 16, 15})
        frame(m_NumberFieldLit, m_Layout.gauge[g]);
}

// Works out the rectangles without drawing. DrawPatternOverview calls it first and draws from the
// same fields, which keeps the visible boxes and the stored areas in agreement.
void CCameraAdjustmentControle::LayOutClickAreas()
{
    const bool quick = m_iWizardMode == 1;
    int height = 500;
    // The short frame leaves room for the lower frame. DrawPatternOverview tests the same two
    // steps before drawing that lower frame, so the two conditions must be changed together.
    if (quick && m_Step != CAC_WIZARD_STEP_QUICK_VERTICAL_POSITIONING && m_Step != CAC_WIZARD_STEP_QUICK_FROM_FOCUS_TO_VPU)
        height = 270;
    m_Layout.frame.bottom = m_Layout.frame.top + height;
    m_Layout.quickList.bottom = m_Layout.frame.top + height;
    // Cleared before the early return below, so that the debug view and the full wizard do not
    // keep areas from an earlier quick page.
    m_nCameraAreas = m_nQuickEntryAreas = 0;
    // The quick light profile's colour boxes and its background and quick
    // sheet boxes take clicks on that page only.
    const bool lightProfile = quick && m_Step == CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE;
    m_ColorSelector.shown = m_QuickCorrectBox.shown = m_QuickSheetBox.shown = lightProfile ? 1 : 0;
    if (m_bDebugView || !quick)
        return;
    // The camera columns, only for a camera count the page has room for.
    const int n = m_ptrContScan && m_ptrContScan->m_ptrScanner ? m_ptrContScan->m_ptrScanner->GetCameraCount() : 1;
    const CPlaceRect& area = m_Layout.profileWide;
    const int top = area.y + area.cy - 8, bottom = m_iPageHeight - 2;
    if (n >= 1 && n <= 4) {
        // Multiplying before dividing keeps the columns joined and makes the last one end at the
        // full width. A width of 100 for 3 cameras gives 0 to 33, 33 to 66 and 66 to 100.
        for (int i = 0; i < n; ++i)
            m_rcCameraArea[i] = {area.x + i * area.cx / n, top, area.x + (i + 1) * area.cx / n, bottom};
        m_nCameraAreas = n;
    }
    // The quick entries below each other in the quick panel.
    const int entries = std::min(m_nQuickEntries, 10);
    const int panel = m_Layout.quickList.bottom - m_Layout.quickList.top;
    constexpr int kSpacing = 4;
    if (entries > 0 && panel > 0) {
        // Each entry gives up 4 pixels for the space below it. A panel of 270 with 5 entries gives
        // a height of 50, with entries starting at 0, 54, 108, 162 and 216 from the top.
        const int h = (panel - entries * kSpacing) / entries;
        for (int i = 0; i < entries; ++i) {
            const int y0 = m_Layout.quickList.top + i * (h + kSpacing);
            m_rcQuickEntry[i] = {m_Layout.quickList.left, y0, m_Layout.quickList.right, y0 + h};
        }
        m_nQuickEntryAreas = entries;
    }
}

// Draws the frames, then the quick areas or the section highlight, and last the shaded lines. The
// debug view ends after the frames.
void CCameraAdjustmentControle::DrawPatternOverview(uint8_t* bits, bool markSection)
{
    if (!bits)
        return;
    const int W = m_iPageWidth, H = m_iPageHeight;
    const bool quick = m_iWizardMode == 1;
    // Must run before the frames are drawn, because it sets the bottom of m_Layout.frame and the
    // area counts used below.
    LayOutClickAreas();
    m_ShadowFrame.m_Bmp.SetFileName(PictureFile("softFrame"));
    if (quick && m_Step != CAC_WIZARD_STEP_QUICK_VERTICAL_POSITIONING && m_Step != CAC_WIZARD_STEP_QUICK_FROM_FOCUS_TO_VPU) {
        const CLtrbRect& alt = m_Layout.lowerFrame;
        m_ShadowFrame.x0 = alt.left, m_ShadowFrame.y0 = alt.top, m_ShadowFrame.x1 = alt.right, m_ShadowFrame.y1 = alt.bottom;
        m_ShadowFrame.DrawArea(bits, W, H);
    }
    m_ShadowFrame.x0 = m_Layout.frame.left, m_ShadowFrame.y0 = m_Layout.frame.top;
    m_ShadowFrame.x1 = m_Layout.frame.right, m_ShadowFrame.y1 = m_Layout.frame.bottom;
    m_ShadowFrame.DrawArea(bits, W, H);

    const bool lightProfile = quick && m_Step == CAC_WIZARD_STEP_QUICK_LIGHT_PROFILE;
    if (m_bDebugView)
        return;
    for (int i = 0; i < m_nCameraAreas; ++i) {
        const CLtrbRect& r = m_rcCameraArea[i];
        // The flag sets the current camera's column apart from the others; the quick entries below
        // do the same with m_iQuickEntry.
        CReliefArea column(i == CurrentCamera());
        column.m_Bmp.SetFileName(PictureFile("softFrame"));
        column.x0 = r.left, column.y0 = r.top, column.x1 = r.right, column.y1 = r.bottom;
        column.DrawArea(bits, W, H);
    }
    for (int i = 0; i < m_nQuickEntryAreas; ++i) {
        const CLtrbRect& r = m_rcQuickEntry[i];
        CReliefArea entry(i == m_iQuickEntry);
        entry.m_Bmp.SetFileName(PictureFile("softFrame"));
        entry.x0 = r.left, entry.y0 = r.top, entry.x1 = r.right, entry.y1 = r.bottom;
        entry.DrawArea(bits, W, H);
    }
    if (lightProfile) {
        // The colour boxes with the marker on the scan's colour, and the
        // background and quick sheet boxes, marked while on.
        CReliefArea frame, option;
        frame.m_Bmp.SetFileName(PictureFile("softFrame"));
        option.m_Bmp.SetFileName(PictureFile("softFrame"));
        qln::lensguide::CArrowMarker marker;
        // Without a scan object -1 is passed in place of a colour.
        m_ColorSelector.Draw(m_ptrContScan ? m_ptrContScan->m_eColor : -1, frame, option, marker, bits, W, H);
        auto toggle = [&](const CSelectorBox& b, bool on) {
            qln::lensguide::CToggleBox box;
            box.shown = 1;
            box.x = b.x, box.y = b.y, box.width = b.width, box.height = b.height;
            box.Draw(on, option, marker, bits, W, H);
        };
        // Without a worker the background box is drawn as off.
        toggle(m_QuickCorrectBox, m_ptrCameraAdjustment_Thread && m_ptrCameraAdjustment_Thread->m_bUseBackground.load());
        toggle(m_QuickSheetBox, m_Settings.UseQuickSheet);
    }
    if (!quick && markSection && m_Section != 0) {
        qln::lensguide::CHighlightRect row;
        row.m_iPageWidth = W, row.m_iPageHeight = H, row.m_iIntensity = 70;
        // Each section row is 60 pixels high and joins the next: section 1 covers 123 to 182,
        // section 2 covers 183 to 242. Section 0 gets no highlight.
        row.x0 = 14, row.x1 = 209, row.y0 = 63 + 60 * m_Section, row.y1 = 122 + 60 * m_Section;
        row.Draw(bits);
    }
    CReliefArea shade;
    // Two shaded lines, each one pixel high, lie at y = 45 and y = 46. They need separate calls
    // because their factors differ.
    shade.x0 = 227, shade.x1 = 785, shade.y0 = shade.y1 = 45;
    shade.Shade(bits, W, H, 0.6);
    shade.y0 = shade.y1 = 46;
    shade.Shade(bits, W, H, 0.75);
}

// Returns nullptr for a letter outside A to G and for one without a picture, such as G in the
// plain set, so callers must test the result. The control keeps ownership of the returned picture.
CBlend* CCameraAdjustmentControle::GetCameraPicture(char letter)
{
    if (letter < 'A' || letter > 'G')
        return nullptr;
    CBlend* item = &m_CameraPicture[letter - 'A'];
    return item->FileName().empty() ? nullptr : item;
}

}  // namespace lensguide
