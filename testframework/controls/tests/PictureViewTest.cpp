// The picture view and its overview on the offscreen platform, read from the
// cached image and the recorded texts; the view's arithmetic on its own.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QWidget>

#include <climits>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "controls/PictureViewControl.h"
#include "controls/PictureViewMath.h"
#include "pictures/Picture.h"
#include "qln_test_root.h"

using namespace qln::controls;
using controlstest::App;

namespace {

// Pixel (x, y) is R = x % 256, G = y % 256, B = (x + y) % 256.
void MakeRamp(CPicture& picture, int width, int height, int resolution = 600)
{
    // ASSERT_TRUE compiles only in a function returning void, so the picture is handed back
    // through the reference parameter.
    ASSERT_TRUE(picture.CreateFilled(resolution, width, height, PIC_RGB, 0, 0, 0));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Rows follow each other without padding, three bytes a pixel. The cast comes before
            // the multiplication, so the offset is formed in 64 bits.
            uint8_t* p = picture.m_Buffer + (static_cast<int64_t>(y) * width + x) * 3;
            p[0] = static_cast<uint8_t>(x % 256);
            p[1] = static_cast<uint8_t>(y % 256);
            p[2] = static_cast<uint8_t>((x + y) % 256);
        }
}

// The colour a ramp picture must hold at picture position (x, y). Ramp(1010, 500) is 242, 244,
// 230. The mask drops the alpha byte that qRgb sets to 255, so values compare directly with At.
QRgb Ramp(int x, int y)
{
    return qRgb(x % 256, y % 256, (x + y) % 256) & 0xFFFFFFU;
}

// Reads client pixel (x, y) from the control's cached image. Unlike Ramp, its coordinates are
// those of the drawing area, so a test has to convert between the two by centre and zoom.
QRgb At(const CBasicTestControl& c, int x, int y)
{
    return c.CachedImage()->pixel(x, y) & 0xFFFFFFU;
}

constexpr QRgb kGrey = 0x7F7F7F;

// A view whose drawing area is width x height (the widget is one larger).
void Open(CPictureView_Control& view, CPicture& picture, int width, int height)
{
    // The size and the picture are in place before InitControl, and the tests read the cached
    // image straight after it. A 200 x 100 drawing area needs a 201 x 101 widget.
    view.resize(width + 1, height + 1);
    view.SetPicture(&picture);
    view.InitControl();
}

// Press and release at the same point, so the release counts as a click and not as a drag.
void Click(CPictureView_Control& view, QPoint at)
{
    view.OnLButtonDown(1, at);
    view.OnLButtonUp(0, at);
}

}  // namespace

// Client pixel i shows position centre + (i - client / 2) / zoom. With centre 4, zoom 0.5 and 4
// client pixels, pixel 0 is at 4 - 2 / 0.5 = 0 and pixel 1 at 2. An index of -1 stands for no
// picture pixel, on either side of the picture.
TEST(PictureViewMath, ReducedAxisMapsClientPixelsToPictureIndices)
{
    struct Case {
        double centre;
        double zoom;
        int client;
        int picture;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {2.0, 1.0, 4, 10, {0, 1, 2, 3}},
        {1.0, 1.0, 4, 10, {-1, 0, 1, 2}},        // before the picture
        {9.0, 1.0, 4, 10, {7, 8, 9, -1}},        // beyond it
        {1.0, 2.0, 4, 10, {0, 0, 1, 1}},         // each picture pixel twice
        {4.0, 0.5, 4, 10, {0, 2, 4, 6}},         // every second one
        {0.25, 2.0, 4, 10, {-1, -1, 0, 0}},      // -0.75 and -0.25 are no pixel
    };
    for (const Case& c : cases) {
        std::vector<int> got;
        view::ReduceAxis(c.centre, c.zoom, c.client, c.picture, got);
        EXPECT_EQ(got, c.expected) << c.centre << " " << c.zoom;
    }
    // Positions are cut towards zero, except that those between -1 and 0 give -1; otherwise -0.5
    // would wrongly land on pixel 0. Hence -1.5 also gives -1, where floor would give -2. Huge
    // values are held at INT_MAX.
    EXPECT_EQ(view::PictureIndex(-0.5), -1);
    EXPECT_EQ(view::PictureIndex(-1.5), -1);
    EXPECT_EQ(view::PictureIndex(-2.5), -2);
    EXPECT_EQ(view::PictureIndex(1e300), INT_MAX);
}

// A picture smaller than the client area is centred; a larger one has its centre held half a
// client length from either end. With client 100, picture 1000 and zoom 1 the centre stays within
// 50 to 950, so 10 becomes 50 and 990 becomes 950. In the second case 100 pixels at zoom 2 exactly
// fill 200, and that already shows the bar.
TEST(PictureViewMath, FitHoldsTheViewOnThePicture)
{
    struct Case {
        double centre;
        int client;
        int picture;
        double zoom;
        double centreAfter;
        bool bar;
    };
    for (const Case c : {Case{10, 200, 100, 1.0, 50, false}, Case{10, 200, 100, 2.0, 50, true},
                         Case{10, 100, 1000, 1.0, 50, true}, Case{990, 100, 1000, 1.0, 950, true},
                         Case{500, 100, 1000, 1.0, 500, true}}) {
        const view::AxisFit fit = view::FitAxis(c.centre, c.client, c.picture, c.zoom);
        EXPECT_DOUBLE_EQ(fit.centre, c.centreAfter) << c.centre;
        EXPECT_EQ(fit.barShown, c.bar) << c.centre;
    }
}

// A page of 25 gives a line step of 2. Steps are held to the range, so a page down from 490 ends
// at 500. The two thumb requests take the track position and ignore the current one; SB_ENDSCROLL
// changes nothing.
TEST(PictureViewMath, ScrollRequests)
{
    using namespace view;
    struct Case {
        int request;
        int position;
        int expected;
    };
    // Range 0..500, page 25, track position 321.
    for (const Case c : {Case{SB_LINEDOWN, 100, 102}, Case{SB_LINEUP, 100, 98}, Case{SB_LINEUP, 1, 0},
                         Case{SB_PAGEDOWN, 100, 125}, Case{SB_PAGEUP, 100, 75}, Case{SB_PAGEUP, 0, 0},
                         Case{SB_PAGEDOWN, 490, 500}, Case{SB_PAGEDOWN, 500, 500}, Case{SB_THUMBTRACK, 5, 321},
                         Case{SB_THUMBPOSITION, 5, 321}, Case{SB_TOP, 50, 0}, Case{SB_BOTTOM, 50, 500},
                         Case{SB_ENDSCROLL, 50, 50}}) {
        EXPECT_EQ(ScrollTo(c.request, c.position, 0, 500, 25, 321), c.expected) << c.request;
    }
    // The bar's position is the first visible pixel, not the centre: 112.5 less half the page in
    // whole pixels, 12, gives 100 after cutting. The limit is 400 - 25 + 1 = 376.
    const BarSetting bar = ScrollBarFor(400, 25, 1.0, 112.5);
    EXPECT_EQ(bar.page, 25);
    EXPECT_EQ(bar.position, 100);
    EXPECT_EQ(bar.Limit(), 376);
}

TEST(PictureViewMath, ZoomStopsWherePositionsWouldLeaveTheIntRange)
{
    double zoom = 1.0;
    // A hundred halvings would reach 2^-100, so ChangeZoom must at some point hand back the old
    // zoom. Repeating the call at the limit has to leave it unchanged.
    for (int i = 0; i < 100; ++i)
        zoom = view::ChangeZoom(zoom, 0.5, 1000.0, 500.0, 200, 100);
    EXPECT_GT(zoom, 0.0);
    EXPECT_TRUE(view::ZoomInRange(zoom, 1000.0, 500.0, 200, 100));
    EXPECT_FALSE(view::ZoomInRange(zoom / 2, 1000.0, 500.0, 200, 100));
    // 200 / INT_MAX is about 9.3e-8. Twice 2^-24 is about 1.2e-7 and passes, twice 2^-25 is about
    // 6.0e-8 and does not, so the zoom may not fall below 2^-24.
    EXPECT_GT(zoom * 2, 200.0 / INT_MAX);
    double big = 1.0;
    // Unchecked doubling from 1.0 would overflow a double to infinity at 2^1024, well within these
    // 2000 rounds.
    for (int i = 0; i < 2000; ++i)
        big = view::ChangeZoom(big, 2.0, 1000.0, 500.0, 200, 100);
    EXPECT_TRUE(std::isfinite(big));
}

TEST(PictureView, ClicksDoubleTheZoomAndRightReleasesHalveIt)
{
    App();
    CPicture picture;
    MakeRamp(picture, 2000, 1000);
    CPictureView_Control view;
    Open(view, picture, 200, 100);
    EXPECT_DOUBLE_EQ(view.GetZoom(), 1.0);
    for (double expected : {2.0, 4.0, 8.0, 16.0}) {
        Click(view, QPoint(100, 50));
        EXPECT_DOUBLE_EQ(view.GetZoom(), expected);
    }
    // The halvings start from the 16.0 left by the clicks above and run on past 1.0, so the view
    // also shrinks the picture below its natural size.
    for (double expected : {8.0, 4.0, 2.0, 1.0, 0.5, 0.25}) {
        view.OnRButtonDown(2, QPoint(3, 3));
        view.OnRButtonUp(0, QPoint(3, 3));
        EXPECT_DOUBLE_EQ(view.GetZoom(), expected);
    }
}

// The clicked position is worked out at the old zoom, before the doubling. Client column 110 is 10
// right of the middle, so at zoom 1 the new centre is 1000 + 10 = 1010; taken at zoom 2 it would
// be 1005.
TEST(PictureView, ClickCentresTheClickedPosition)
{
    App();
    CPicture picture;
    MakeRamp(picture, 2000, 1000);
    CPictureView_Control view;
    Open(view, picture, 200, 100);
    double x = 0;
    double y = 0;
    view.GetCentre(x, y);
    EXPECT_DOUBLE_EQ(x, 1000.0);
    EXPECT_DOUBLE_EQ(y, 500.0);
    EXPECT_EQ(At(view, 100, 50), Ramp(1000, 500));
    Click(view, QPoint(100, 50));
    view.GetCentre(x, y);
    EXPECT_DOUBLE_EQ(x, 1000.0);
    EXPECT_DOUBLE_EQ(y, 500.0);
    EXPECT_DOUBLE_EQ(view.GetZoom(), 2.0);

    CPictureView_Control second;
    Open(second, picture, 200, 100);
    Click(second, QPoint(110, 50));
    second.GetCentre(x, y);
    EXPECT_DOUBLE_EQ(x, 1010.0);
    EXPECT_DOUBLE_EQ(y, 500.0);
    EXPECT_DOUBLE_EQ(second.GetZoom(), 2.0);
    // The centre pixel shows the new centre, each picture pixel twice.
    EXPECT_EQ(At(second, 100, 50), Ramp(1010, 500));
    // At zoom 2 column 101 is at 1010 + 1 / 2 = 1010.5, still pixel 1010; column 102 reaches 1011.
    EXPECT_EQ(At(second, 101, 50), Ramp(1010, 500));
    EXPECT_EQ(At(second, 102, 50), Ramp(1011, 500));
}

// One pixel on both axes together makes a drag, which keeps its rectangle and leaves the zoom
// alone. One pixel on a single axis is still a click and doubles the zoom.
TEST(PictureView, ReleaseTwoPixelsAwayIsADragOneIsAClick)
{
    App();
    CPicture picture;
    MakeRamp(picture, 2000, 1000);
    CPictureView_Control view;
    Open(view, picture, 200, 100);
    view.OnLButtonDown(1, QPoint(50, 50));
    view.OnMouseMove(1, QPoint(51, 51));
    view.OnLButtonUp(0, QPoint(51, 51));
    EXPECT_TRUE(view.m_bDragValid);
    EXPECT_EQ(view.m_rcDrag, (GdiRect{50, 50, 51, 51}));
    EXPECT_DOUBLE_EQ(view.GetZoom(), 1.0);

    // The same view still holds the finished drag, which must not keep the next press and release
    // from counting as a click.
    view.OnLButtonDown(1, QPoint(50, 50));
    view.OnLButtonUp(0, QPoint(51, 50));
    EXPECT_DOUBLE_EQ(view.GetZoom(), 2.0);
}

TEST(PictureView, NarrowPictureIsCentredInGreyAndItsBarHiddenUntilZoomedWider)
{
    App();
    CPicture picture;
    MakeRamp(picture, 100, 50);
    // Declared after the picture, so the dialog and its child view are destroyed first and the
    // view never outlives the picture it points to. The children made with new belong to the
    // dialog.
    QWidget dialog;
    dialog.resize(400, 300);
    auto* view = new CPictureView_Control(&dialog);
    view->setGeometry(10, 10, 201, 101);
    auto* horz = new QScrollBar(Qt::Horizontal, &dialog);
    auto* vert = new QScrollBar(Qt::Vertical, &dialog);
    // Handing over a bar also places it against the view: below it at 10 + 101 = 111, or to its
    // right at 10 + 201 = 211. The view's geometry is therefore set beforehand.
    view->SetHorzScrollBar(horz);
    view->SetVertScrollBar(vert);
    EXPECT_EQ(horz->geometry().top(), 111);
    EXPECT_EQ(horz->geometry().left(), 10);
    EXPECT_EQ(vert->geometry().left(), 211);
    ForwardScrollBar(horz, view, true);
    ForwardScrollBar(vert, view, false);
    view->SetPicture(&picture);
    view->InitControl();
    // Showing a dialog also shows the children that were not hidden explicitly, so a bar still
    // hidden after this was hidden by the view.
    dialog.show();
    EXPECT_FALSE(view->IsHorzBarShown());
    EXPECT_TRUE(horz->isHidden());
    // 200 x 100 pixels around a 100 x 50 picture: 50 columns and 25 rows of
    // grey on either side.
    EXPECT_EQ(At(*view, 50, 25), Ramp(0, 0));
    EXPECT_EQ(At(*view, 149, 74), Ramp(99, 49));
    // Each inner point lies one pixel outside an edge of the picture, which covers columns 50 to
    // 149 and rows 25 to 74. An error of one pixel in the centring would show here.
    for (const QPoint p : {QPoint(0, 0), QPoint(49, 25), QPoint(50, 24), QPoint(150, 74), QPoint(149, 75),
                           QPoint(199, 99)})
        EXPECT_EQ(At(*view, p.x(), p.y()), kGrey) << p.x() << "," << p.y();

    // At zoom 2 the 100 x 50 picture exactly fills 200 x 100. The grey is gone, the bar appears
    // although nothing is cut off, and client pixel (199, 99) is picture pixel (99, 49).
    Click(*view, QPoint(100, 50));
    EXPECT_DOUBLE_EQ(view->GetZoom(), 2.0);
    EXPECT_TRUE(view->IsHorzBarShown());
    EXPECT_FALSE(horz->isHidden());
    EXPECT_EQ(At(*view, 0, 0), Ramp(0, 0));
    EXPECT_EQ(At(*view, 199, 99), Ramp(99, 49));
}

TEST(PictureView, LineScrollingWithAPageOf25MovesBy2)
{
    App();
    CPicture picture;
    MakeRamp(picture, 400, 400);
    QWidget dialog;
    auto* view = new CPictureView_Control(&dialog);
    // A height of 26 leaves 25 drawn rows, which at zoom 1 is a page of 25.
    view->setGeometry(0, 0, 201, 26);
    auto* vert = new QScrollBar(Qt::Vertical, &dialog);
    view->SetVertScrollBar(vert);
    view->SetPicture(&picture);
    view->InitControl();
    ASSERT_EQ(vert->pageStep(), 25);
    const int before = vert->value();
    view->HandleVertScroll(view::SB_LINEDOWN, 0, vert);
    EXPECT_EQ(vert->value(), before + 2);
    double x = 0;
    double y = 0;
    view->GetCentre(x, y);
    // The new centre is rebuilt from the bar's position plus half the page in whole pixels. From
    // centre 200 the bar stands at 188; a line down makes it 190 and the centre 202. Row 0 then
    // shows 202 - 12.5 = 189.5, so picture row 189.
    EXPECT_DOUBLE_EQ(y, before + 2 + 12);
    // The drawing follows: client row 0 shows picture row y - 12.5 (the
    // bar's position is taken from the centre with half the height in whole
    // pixels, the drawing with the exact half).
    EXPECT_EQ(At(*view, 100, 0), Ramp(static_cast<int>(x), before + 1));

    // Through the bar's own action, as a click on its arrow sends it.
    vert->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(vert->value(), before + 4);
    vert->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(vert->value(), 0);
}

TEST(PictureView, ZoomHoldsAtItsLimitsAndStillDraws)
{
    App();
    CPicture picture;
    MakeRamp(picture, 300, 200);
    CPictureView_Control view;
    Open(view, picture, 200, 100);
    for (int i = 0; i < 80; ++i) {
        view.OnRButtonDown(2, QPoint(0, 0));
        view.OnRButtonUp(0, QPoint(0, 0));
    }
    const double smallest = view.GetZoom();
    EXPECT_GT(smallest, 0.0);
    // 150 and 100 are the picture's middle, where the view's centre is held while the picture is
    // smaller than the drawing area.
    EXPECT_TRUE(view::ZoomInRange(smallest, 150, 100, 200, 100));
    // The whole picture lies in one client pixel at most; the rest is grey.
    EXPECT_EQ(At(view, 0, 0), kGrey);
    EXPECT_EQ(At(view, 199, 99), kGrey);
    // The clicks start from the smallest zoom, so there must be enough of them to climb back and
    // still run into the upper limit near 2^1023.
    for (int i = 0; i < 1100; ++i)
        Click(view, QPoint(100, 50));
    EXPECT_TRUE(std::isfinite(view.GetZoom()));
    EXPECT_GT(view.GetZoom(), 1e300);
    // At this zoom the whole drawing area lies inside a single picture pixel, so the corner has
    // the colour of the middle.
    const QRgb centre = At(view, 100, 50);
    EXPECT_EQ(At(view, 0, 0), centre);
}

TEST(PictureView, ShownPixelReadsThePictureOrTheAlternate)
{
    App();
    CPicture picture;
    MakeRamp(picture, 300, 200);
    CPicture gray;
    ASSERT_TRUE(gray.CreateFilled(600, 300, 200, PIC_GRAY, 0, 77, 0));
    CPictureView_Control view;
    Open(view, picture, 200, 100);
    int r = 0;
    int g = 0;
    int b = 0;
    view.GetShownPixel(7, 9, r, g, b);
    EXPECT_EQ(qRgb(r, g, b) & 0xFFFFFFU, Ramp(7, 9));
    // Row 200 is the first one past a picture of 200 rows; -1 reports that there is no pixel.
    view.GetShownPixel(0, 200, r, g, b);
    EXPECT_EQ(r, -1);
    view.m_pAltPicture = &gray;
    view.m_bShowAlt = true;
    // The one grey channel is returned as red, green and blue alike.
    view.GetShownPixel(7, 9, r, g, b);
    EXPECT_EQ(r, 77);
    EXPECT_EQ(b, 77);
    // The cached image was drawn before the alternate was set through the fields, so it has to be
    // redrawn before it is read. 77 is 0x4D.
    view.Redraw();
    EXPECT_EQ(At(view, 100, 50), 0x4D4D4DU);
}

TEST(PictureView, OverviewShowsPositionColourAndTheVisibleRectangle)
{
    App();
    controlstest::Recording recording;
    CPicture picture;
    MakeRamp(picture, 2000, 1000);
    CPictureView_Control main;
    CPictureView_Control overview;
    overview.AttachAsOverview(&main);
    // A mouse position far outside the view makes the overview write the -||- placeholders in
    // place of numbers.
    main.m_ptMouse = QPoint(-5000, -5000);
    Open(main, picture, 200, 100);
    overview.resize(201, 301);
    overview.InitControl();
    EXPECT_NE(recording.texts.Find("X: -||-"), nullptr);
    EXPECT_NE(recording.texts.Find("Y: -||-"), nullptr);
    EXPECT_NE(recording.texts.Find("R: -||-"), nullptr);
    EXPECT_NE(recording.texts.Find("B: -||-"), nullptr);

    // Cleared so that the exact list below holds just the texts drawn by the mouse move. That move
    // goes to the main view, which passes it on to the attached overview.
    recording.texts.Clear();
    main.OnMouseMove(0, QPoint(110, 40));
    const auto texts = recording.texts.Texts();
    // Client (110, 40) is 10 right of and 10 above the middle: 1000 + 10 and 500 - 10. The ramp
    // there is 1010 % 256 = 242, 490 % 256 = 234 and 1500 % 256 = 220.
    const std::vector<std::string> expected{"X: 1010", "Y: 490", "R: 242", "G: 234", "B: 220"};
    EXPECT_EQ(texts, expected);
    // The overview's line height is a thirtieth of its 300 drawn rows; text and thumbnail
    // positions are multiples of it plus a fixed margin.
    const int f = 300 / 30;
    ASSERT_NE(recording.texts.Find("R: 242"), nullptr);
    EXPECT_EQ(recording.texts.Find("R: 242")->y, 10 + 12 * f);
    EXPECT_EQ(recording.texts.Find("Y: 490")->y, 10 + f);

    // Thumbnail of the whole picture in the box, the main view's visible
    // part outlined in red.
    const view::Thumbnail t = view::FitThumbnail(10, 2 * f + 20, 190, 12 * f, 200, 2000, 1000);
    ASSERT_GT(t.scale, 0.0);
    EXPECT_EQ(At(overview, t.left + 10, t.top + 10),
              Ramp(static_cast<int>(10 / t.scale), static_cast<int>(10 / t.scale)));
    const GdiRect shown = main.GetVisibleRect();
    // 200 x 100 client pixels at zoom 1 around the centre (1000, 500).
    EXPECT_EQ(shown, (GdiRect{900, 450, 1100, 550}));
    const int x0 = t.left + static_cast<int>(900 * t.scale);
    const int y0 = t.top + static_cast<int>(450 * t.scale);
    const int y1 = t.top + static_cast<int>(550 * t.scale);
    // A point on the left edge and one on the top edge are red, while the one two pixels inside is
    // not: the rectangle is an outline and leaves the thumbnail visible.
    EXPECT_EQ(At(overview, x0, (y0 + y1) / 2), 0xFF0000U);
    EXPECT_EQ(At(overview, x0 + 2, y0), 0xFF0000U);
    EXPECT_NE(At(overview, x0 + 2, y0 + 2), 0xFF0000U);
    // The grey of the box around the thumbnail.
    EXPECT_EQ(At(overview, 11, 2 * f + 21), 0x7F7F7FU);
}

TEST(PictureView, MatchGridMarksTheSmallestDifferenceInGreen)
{
    App();
    controlstest::Recording recording;
    CPicture picture;
    ASSERT_TRUE(picture.CreateFilled(600, 800, 400, PIC_RGB, 0, 0, 0));
    // The fixed seed gives the same noise on each run. Noise makes it very unlikely that another
    // block matches as well as the copied one.
    std::mt19937 random(7);
    for (int64_t i = 0; i < 800LL * 400 * 3; ++i)
        picture.m_Buffer[i] = static_cast<uint8_t>(random() & 0xFF);
    // Camera B starts at column 300: blocks at 200 are compared with blocks
    // around 400. The block at column 402, one row down, is a copy.
    picture.m_BiC[0] = 300 * 3;
    picture.m_BiC[1] = 300 * 3;
    const int row = 200;
    // Copies the 11 x 11 block around (200, 200) to the one around (402, 201). Source columns 195
    // to 205 and target columns 397 to 407 do not overlap, so the copying order does not matter.
    for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx)
            for (int ch = 0; ch < 3; ++ch)
                picture.m_Buffer[((row + 1 + dy) * 800 + 402 + dx) * 3 + ch] =
                    picture.m_Buffer[((row + dy) * 800 + 200 + dx) * 3 + ch];
    CPictureView_Control main;
    CPictureView_Control overview;
    overview.AttachAsOverview(&main);
    overview.m_bShowMatchGrid = true;
    Open(main, picture, 200, 100);
    overview.resize(201, 301);
    overview.InitControl();
    recording.texts.Clear();
    // The middle of the drawing area at zoom 1 is picture position (400, 200), the middle of the
    // search around the copy.
    main.OnMouseMove(0, QPoint(100, 50));
    const int f = 10;
    // Holds pointers into the recorded texts, so nothing may be drawn or cleared until the checks
    // below are done.
    std::vector<const CDrawnText*> green;
    int grid = 0;
    for (const auto& t : recording.texts.texts) {
        if (t.align == (TA_CENTER | TA_TOP))
            ++grid;
        if (t.colour == 0x00FF00)
            green.push_back(&t);
    }
    // One number for each of 11 x 11 offsets.
    EXPECT_EQ(grid, 121);
    ASSERT_EQ(green.size(), 1U);
    EXPECT_EQ(green[0]->text, "0");
    // Grid cells are 2 * f wide and f high. The copy is offset by 2 columns and 1 row, so its
    // number stands at x = 100 + 40 = 140 and y = 240 + 10 = 250.
    EXPECT_EQ(green[0]->x, 100 + 2 * 2 * f);
    EXPECT_EQ(green[0]->y, 300 - 6 * f + 1 * f);
    // Its square is white (the smallest value).
    EXPECT_EQ(At(overview, green[0]->x, green[0]->y - 11 * f), 0xFFFFFFU);
}

TEST(PictureView, PrintsTheTextArrayAboveThePicture)
{
    App();
    plat::testing::TempRoot root;
    controlstest::PdfPrintDialog dialog(root.sub("view.pdf"));
    controlstest::Recording recording(&dialog);
    CPicture picture;
    MakeRamp(picture, 300, 200);
    CPictureView_Control view;
    Open(view, picture, 200, 100);
    view.m_pTextArray = {"first", "second", "third"};
    // The number of printed lines follows the array's own size, so the larger count must neither
    // add lines nor read past the third entry.
    view.m_iPrintLineCount = 5;  // more than the array holds
    view.m_strPrintLines[0] = "not printed by the view";
    view.Print();
    ASSERT_EQ(recording.journal.documents.size(), 1U);
    EXPECT_TRUE(recording.journal.documents[0].ended);
    std::vector<std::string> printed;
    for (const auto& t : recording.texts.texts)
        if (t.onPrinter)
            printed.push_back(t.text);
    EXPECT_EQ(printed, (std::vector<std::string>{"first", "second", "third"}));
}

TEST(PictureView, DataNotYetReceivedAndNarrowerAlternatesShowGrey)
{
    App();
    CPicture picture;
    MakeRamp(picture, 300, 200);
    // 100 whole lines and half of the next arrived.
    picture.m_iReceived = (100 * 300 + 150) * 3;
    CPictureView_Control view;
    // With a drawing area as large as the picture at zoom 1, client and picture coordinates are
    // the same.
    Open(view, picture, 300, 200);
    EXPECT_EQ(At(view, 5, 99), Ramp(5, 99));
    // m_iReceived counts bytes, here (30000 + 150) * 3 = 90450. Pixel (149, 100) is the last one
    // fully received and (150, 100) the first one missing.
    EXPECT_EQ(At(view, 149, 100), Ramp(149, 100));
    EXPECT_EQ(At(view, 150, 100), kGrey);
    EXPECT_EQ(At(view, 5, 101), kGrey);
    EXPECT_EQ(At(view, 299, 199), kGrey);

    // An alternate narrower than the view's picture width: the rows the view
    // steps by run past its data, which is shown grey, never read.
    CPicture narrow;
    MakeRamp(narrow, 100, 200);
    view.m_pAltPicture = &narrow;
    view.m_bShowAlt = true;
    view.Redraw();
    EXPECT_EQ(At(view, 0, 0), Ramp(0, 0));
    // View row 1 starts 300 pixels on: the alternate's row 3.
    EXPECT_EQ(At(view, 5, 1), Ramp(5, 3));
    // Column 100 is past the alternate's width and stays grey, although its data runs on there
    // with the next row.
    EXPECT_EQ(At(view, 100, 0), kGrey);
    // View row 199 would start at pixel 199 * 300 = 59700, while the alternate has 100 * 200 =
    // 20000.
    EXPECT_EQ(At(view, 0, 199), kGrey);
}
