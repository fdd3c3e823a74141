// The wait window, the drawing surface and the light-path indicator
// (offscreen).
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "PagesTestSupport.h"
#include "lensguide/SmallControls.h"

using namespace qln::lensguide;

namespace {
QImage Page(int w, int h, QColor fill = Qt::white)
{
    QImage page(w, h, QImage::Format_RGB888);
    // A new QImage holds uninitialised pixels, so this fill is what gives the pixel checks a known
    // ground.
    page.fill(fill);
    return page;
}
const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kWhite(255, 255, 255);

// W 200, H 40: the band is rows 15 to 24.
struct Indicator {
    QImage page = Page(300, 100, QColor(50, 60, 70));
    CLightPathControle control;
    // The painter on the page lives only as long as this constructor. What the tests read later
    // comes from the control's own surface, which Render has filled by then.
    explicit Indicator(int left, int right)
    {
        QPainter dc(&page);
        // Pixel (0, 0) of the page carries the fill 50, 60, 70, and the control keeps it as its
        // background colour for the area outside the band.
        control.TakeBackgroundColour(0, 0, &dc);
        EXPECT_TRUE(control.SetPosition(10, 10, 200, 40, &dc));
        control.SetScale(7500);
        control.SetLeft(left, 1);
        control.SetRight(right, 2);
        control.Render();
    }
    // Coordinates count from the control's corner, not the page's: (0, 0) here lies at (10, 10) on
    // the page.
    QColor At(int x, int y) const { return control.Surface().pixelColor(x, y); }
};
}  // namespace

TEST(WaitDialog, EscapeAndCloseDoNothingTheOwnerCloses)
{
    // Qt needs the application object before the first widget is built.
    pagestest::App();
    CWait_Dialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Wait");
    EXPECT_EQ(dialog.Text()->text(), "Plese wait while test is ending...");
    EXPECT_FALSE(dialog.isModal());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    dialog.close();
    EXPECT_TRUE(dialog.isVisible());
    dialog.CloseByOwner();
    EXPECT_FALSE(dialog.isVisible());
}

TEST(DrawingSurface, CrossedUntilDrawnAndPaintedOnlyWhileVisible)
{
    pagestest::App();
    QImage page = Page(100, 100);
    QPainter dc(&page);
    CCAWControle surface;
    EXPECT_FALSE(surface.SetPosition(10, 20, 30, 20, nullptr));
    ASSERT_TRUE(surface.SetPosition(10, 20, 30, 20, &dc));
    // The right and bottom edges are position plus size: 10 + 30 and 20 + 20.
    EXPECT_EQ(surface.m_rcPaint.right, 40);
    EXPECT_EQ(surface.m_rcPaint.bottom, 40);
    auto crossed = [&] {  // black pixels of column 5 inside the outline
        int n = 0;
        for (int y = 1; y < 19; ++y)
            n += surface.Surface().pixelColor(5, y) == QColor(Qt::black);
        return n;
    };
    // On a surface of 30 by 20, column 5 meets each diagonal of the cross once, near rows 3 and
    // 16.
    EXPECT_EQ(crossed(), 2);
    surface.Paint(&dc);
    EXPECT_EQ(page.pixelColor(10, 20), kWhite);  // not visible: nothing copied
    surface.m_bVisible = true;
    surface.Paint(&dc);
    EXPECT_EQ(page.pixelColor(10, 20), QColor(Qt::black));
    surface.Render();
    EXPECT_EQ(crossed(), 0);
    // Render takes the cross away but leaves the black outline, read here on the left edge.
    EXPECT_EQ(surface.Surface().pixelColor(0, 10), QColor(Qt::black));

    // A width of 0 is refused, and the calls after it must still get through without a usable
    // surface.
    CCAWControle empty;
    EXPECT_FALSE(empty.SetPosition(0, 0, 0, 10, &dc));
    empty.m_bVisible = true;
    empty.Render();
    empty.Paint(&dc);
    dc.end();
}

TEST(LightPath, UnmarkedSidesGiveThreeHorizontalLines)
{
    pagestest::App();
    Indicator i(375, 7125);  // 5 % and 95 % of the scale
    EXPECT_EQ(i.control.m_crBackground, qln::controls::Rgb(50, 60, 70));
    // The columns lie left, centre and right, so a line that sloped would miss its row in at least
    // one of them.
    for (int x : {40, 100, 170}) {
        EXPECT_EQ(i.At(x, 15), kRed) << x;
        EXPECT_EQ(i.At(x, 20), kGreen) << x;
        EXPECT_EQ(i.At(x, 25), kBlue) << x;
        EXPECT_EQ(i.At(x, 17), kWhite) << x;  // the band, unshaded
        EXPECT_EQ(i.At(x, 22), kWhite) << x;
    }
    EXPECT_EQ(i.At(5, 18), kWhite);
    EXPECT_EQ(i.At(5, 5), QColor(50, 60, 70));
}

TEST(LightPath, HalfScaleOnTheLeftMovesItsEndToTheUpperEdge)
{
    pagestest::App();
    Indicator i(3750, 7499);
    // The scale spans columns 20 to 180. 3750 of 7500 is half of these 160 columns, so the left
    // end lies at 100. The line through (100, 15) and (180, 20) falls 5 rows in 80 columns, which
    // puts it at row 10 in column 20: yA is 10 and yB 20.
    const CLightPathGeometry g = LightPathGeometry(200, 40, 3750, 1, 7499, 2, 7500);
    EXPECT_EQ(g.leftX, 20 + 80);
    EXPECT_EQ(g.leftY, 15);
    EXPECT_EQ(g.rightX, 180);
    EXPECT_EQ(g.rightY, 20);
    EXPECT_EQ(g.yA, 10);
    EXPECT_EQ(g.yB, 20);
    EXPECT_EQ(i.At(100, 15), kGreen);
    EXPECT_EQ(i.At(100, 10), kRed);
    // Left half red fading to white, right half plain.
    EXPECT_EQ(i.At(10, 22), QColor(255, 75, 75));
    // Green and blue rise by 2 a column, from 55 at column 0 to 75 at column 10; at that rate they
    // reach 255, plain white, at column 100.
    EXPECT_EQ(i.At(0, 22), QColor(255, 55, 55));
    EXPECT_EQ(i.At(190, 18), kWhite);
}

TEST(LightPath, BothEndsAtOneColumnGiveLinesThroughTheMeanHeight)
{
    // Left at 60 % on the upper edge, right at 60 % on the lower edge.
    const CLightPathGeometry g = LightPathGeometry(200, 40, 4500, 1, 4500, 2, 7500);
    // Both ends fall on column 20 + 0.6 * 160 = 116, where a line through them has no slope to
    // compute. The mean of rows 15 and 25 is used for both heights.
    ASSERT_EQ(g.leftX, g.rightX);
    EXPECT_EQ(g.yA, 20);
    EXPECT_EQ(g.yB, 20);
    EXPECT_TRUE(g.leftMarked && g.rightMarked);
}
