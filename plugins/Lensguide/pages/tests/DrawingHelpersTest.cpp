// The bitmap button, the saved page area, the banner, the arrow, the sprite
// and the option boxes on the pixels of a page picture (offscreen).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>

#include "PagesTestSupport.h"
#include "controls/Gdi.h"
#include "lensguide/DrawingHelpers.h"
#include "operator/OperatorPrompt.h"

using namespace qln::lensguide;
using namespace pagestest;
namespace controls = qln::controls;

namespace {
QImage Page(int w, int h, QColor fill)
{
    QImage page(w, h, QImage::Format_RGB888);
    page.fill(fill);
    return page;
}

// Counts matching rows in a single column. The arrow test uses it to measure how thick a triangle
// is at a given x.
int CountColour(const QImage& image, int column, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        n += image.pixelColor(column, y) == colour;
    return n;
}

// Prompts and beeps go to the scripted prompt, where a test can count them. The prompt is declared
// before the scope that is built on it, so it is constructed first and destroyed last.
class DrawingHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // Several tests expect an exact number of missing-picture reports, so each test starts
        // from a reset state.
        ResetPictureReports();
    }
    qln::op::ScriptedPrompt prompt;
    qln::op::ScopedOperatorPrompt scope{prompt};
    TempFolder folder;

    // Six columns of their own colour, 40 rows; stored row 1, column 1 is
    // transparent (red 255).
    std::string ButtonPicture()
    {
        Picture p(6, 40, kBlue);
        for (int y = 0; y < 40; ++y)
            for (int c = 0; c < 6; ++c)
                p.At(c, y) = {static_cast<uint8_t>(10 * c + 1), 100, static_cast<uint8_t>(50 + c)};
        // Picture rows count from the top while a BMP stores its bottom row first, so row 40 - 1 -
        // 1 = 38 becomes stored row 1.
        p.At(1, 40 - 1 - 1) = {255, 0, 0};
        return folder.WriteBmp("Button.bmp", p);
    }
    static constexpr Rgb kBlue{0, 0, 200};
    // Must stay in step with the formula in ButtonPicture. Column 4, for example, is (41, 100, 54)
    // in both.
    static QColor ColumnColour(int c) { return QColor(10 * c + 1, 100, 50 + c); }
};
}  // namespace

TEST_F(DrawingHelpers, ButtonHideBeforeShowDoesNothing)
{
    QImage page = Page(100, 100, Qt::gray);
    const QImage before = page;
    QPainter dc(&page);
    CButtonControle button;
    button.Hide(&dc);
    dc.end();
    EXPECT_EQ(page, before);
}

TEST_F(DrawingHelpers, ButtonStretchesItsMiddleColumnAndHideRestores)
{
    // The empty label is the edge case: its width is 0, so the two three-column halves meet with
    // no stretched part between them.
    for (const char* label : {"Next", ""}) {
        QImage page = Page(300, 120, QColor(0, 0, 200));
        const QImage before = page;
        QPainter dc(&page);
        controls::BeginGdiState(dc);
        CButtonControle button;
        button.SetFileName(ButtonPicture());
        ASSERT_TRUE(button.Show(100, 50, label, &dc));
        const int tw = button.m_iLabelWidth;
        if (std::string(label).empty())
            EXPECT_EQ(tw, 0);
        else
            EXPECT_GT(tw, 10);
        // Half of the six columns and half of the 40 rows lie before the centre. With a label 31
        // wide, left is 100 - 15 - 3 = 82 and the right edge 82 + 31 + 6 = 119.
        const int left = 100 - tw / 2 - 3, top = 50 - 20;
        EXPECT_EQ(button.m_iLeft, left);
        EXPECT_EQ(button.m_iRight, left + tw + 6);
        EXPECT_EQ(button.m_iBottom, top + 40);
        // The painter has to end here because a second one is opened on the same page further
        // down, and Qt allows one active painter per image.
        dc.end();
        // Row top + 2 is clear of the label.
        const int row = top + 2;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(page.pixelColor(left + c, row), ColumnColour(c)) << label << c;
        // The right half starts at x + tw / 2 (over the last copy when tw is odd).
        for (int k = 0; k < 2 * (tw / 2); ++k)
            ASSERT_EQ(page.pixelColor(100 - tw / 2 + k, row), ColumnColour(4)) << label << k;
        // For a width of 31 the stretched copies fill 85 to 114, and columns 3, 4 and 5 then stand
        // at 115, 116 and 117.
        for (int c = 3; c < 6; ++c)
            EXPECT_EQ(page.pixelColor(100 + tw / 2 + c - 3, row), ColumnColour(c)) << label << c;
        EXPECT_EQ(page.pixelColor(left - 1, row), QColor(0, 0, 200));
        // Stored row 1 lands on row top + 1; its column 1 is transparent.
        EXPECT_EQ(page.pixelColor(left + 1, top + 1), QColor(0, 0, 200));
        EXPECT_EQ(page.pixelColor(left + 2, top + 1), ColumnColour(2));

        QPainter again(&page);
        button.Hide(&again);
        again.end();
        // The whole page is compared, so Hide must also bring back the pixels under the label and
        // under the stretched part.
        EXPECT_EQ(page, before) << label;
    }
}

// A missing picture is no failure for the button: Show still returns true and writes the label.
// Two calls give one prompt, so repeated redrawing does not question the operator again.
TEST_F(DrawingHelpers, ButtonWithoutAPictureDrawsItsLabelAndIsReportedOnce)
{
    QImage page = Page(200, 100, Qt::white);
    // This painter is not ended by hand. It is declared after the page and therefore destroyed
    // before it.
    QPainter dc(&page);
    controls::CDrawRecorder recorder;
    controls::SetDrawRecorder(&recorder);
    CButtonControle button;
    button.SetFileName(folder.File("none.bmp"));
    EXPECT_TRUE(button.Show(100, 50, "Back", &dc));
    EXPECT_TRUE(button.Show(100, 50, "Back", &dc));
    // The recorder is a local handed over by address, so it is unregistered before it goes out of
    // scope.
    controls::SetDrawRecorder(nullptr);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Couldn't open file:..\n" + folder.File("none.bmp"));
    EXPECT_NE(recorder.Find("Back"), nullptr);
}

TEST_F(DrawingHelpers, ButtonHideWithoutPatchStaysOnThePage)
{
    QImage page = Page(50, 50, QColor(9, 9, 9));
    QPainter dc(&page);
    CButtonControle button;
    button.SetRect(40, 40, 80, 90);  // top, left, right, bottom: mostly off the page
    // Nothing was saved by a Show, so Hide has to fill the rectangle with a page colour. It takes
    // the pixel one left of and one above the corner (40, 40), which gets a colour of its own here
    // to prove it.
    page.setPixelColor(39, 39, QColor(1, 2, 3));
    button.Hide(&dc);
    dc.end();
    EXPECT_EQ(page.pixelColor(45, 45), QColor(1, 2, 3));
    EXPECT_EQ(page.pixelColor(39, 45), QColor(9, 9, 9));
}

TEST(ButtonControle, HitTestAndPulse)
{
    CButtonControle button;
    // The order is top, left, right, bottom, while HitTest takes x first. All four edges belong to
    // the button: (30, 40) and (20, 10) hit, one pixel further right or down misses.
    button.SetRect(10, 20, 30, 40);
    EXPECT_TRUE(button.HitTest(30, 40));
    EXPECT_TRUE(button.HitTest(20, 10));
    EXPECT_FALSE(button.HitTest(31, 40));
    EXPECT_FALSE(button.HitTest(30, 41));
    CToggleBox box;
    // Unlike the button, the toggle box leaves out its edges. It spans x 20 to 30 and y 10 to 40,
    // and points with x = 20, x = 30 or y = 40 miss.
    box.x = 20, box.y = 10, box.width = 10, box.height = 30;
    EXPECT_FALSE(box.HitTest(20, 15));
    EXPECT_FALSE(box.HitTest(30, 15));
    EXPECT_FALSE(box.HitTest(25, 40));
    EXPECT_TRUE(box.HitTest(25, 15));

    // The shade moves by 5 per call and turns round at 90: the tenth call gives 90, the eleventh
    // 85. Red and blue move together and green stays 0, so the colour remains a purple.
    std::vector<int> reds;
    for (int i = 0; i < 12; ++i) {
        button.Pulse();
        reds.push_back(button.m_iDarkRed);
        EXPECT_EQ(button.m_iDarkBlue, button.m_iDarkRed);
        EXPECT_EQ(button.m_iDarkGreen, 0);
    }
    EXPECT_EQ(reds, (std::vector<int>{45, 50, 55, 60, 65, 70, 75, 80, 85, 90, 85, 80}));
}

TEST_F(DrawingHelpers, ArrowTrianglesPointAndDiamondOnVerticalOnlyRestores)
{
    const QColor red(255, 0, 0);
    for (bool reversed : {false, true}) {
        QImage page = Page(100, 100, Qt::white);
        QPainter dc(&page);
        CArrow arrow;
        ASSERT_TRUE(arrow.Place(50, 50, 10, &dc));
        arrow.Draw(&dc, reversed, false);
        dc.end();
        // i = 4 gives one pixel, i = 19 seven: the tip is the narrow end.
        const int narrow = reversed ? 56 : 44, wide = reversed ? 41 : 59;
        EXPECT_EQ(CountColour(page, narrow, red), 1) << reversed;
        EXPECT_EQ(CountColour(page, wide, red), 7) << reversed;
    }
    QImage page = Page(100, 100, Qt::white);
    const QImage before = page;
    QPainter dc(&page);
    CArrow vertical;
    vertical.m_bHorizontal = 0;
    ASSERT_TRUE(vertical.Place(50, 50, 10, &dc));
    vertical.Draw(&dc, false, false);
    // With the last argument true, a vertical arrow only puts back the area taken by Place, so
    // whatever the call before it painted has to be gone as well.
    vertical.Draw(&dc, false, true);
    dc.end();
    EXPECT_EQ(page, before);
}

TEST_F(DrawingHelpers, ArrowCaptureIsClippedToThePage)
{
    QImage page = Page(40, 40, Qt::white);
    QPainter dc(&page);
    CArrow arrow;
    // The lower-case members are on/off switches; the upper-case ones checked at the end hold the
    // resulting channel values, 255 for 1 and 0 for 0.
    arrow.green = 1;
    arrow.red = 0;
    ASSERT_TRUE(arrow.Place(2, 38, 30, &dc));  // mostly outside
    arrow.Draw(&dc, false, false);
    arrow.Draw(&dc, true, false);
    dc.end();
    EXPECT_EQ(arrow.G, 255);
    EXPECT_EQ(arrow.R, 0);
}

// The background of the picture is its key colour and is not painted, so exactly one page pixel
// may change per rotation. Its position tells the four rotations apart.
TEST_F(DrawingHelpers, SpriteRotationsPlaceTheMarkedPixel)
{
    Picture p(7, 5, {20, 20, 20});
    p.At(5, 1) = {200, 0, 0};  // stored column 5, stored row 3
    CSprite sprite;
    sprite.SetFileName(folder.WriteBmp("sprite.bmp", p));
    const QPoint expected[4] = {{48, 51}, {50, 51}, {52, 47}, {52, 48}};
    for (int rotation = 0; rotation < 4; ++rotation) {
        QImage page = Page(100, 100, Qt::white);
        QPainter dc(&page);
        ASSERT_TRUE(sprite.Draw(50, 50, rotation, &dc));
        dc.end();
        int marked = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                if (page.pixelColor(x, y) != QColor(Qt::white)) {
                    ++marked;
                    EXPECT_EQ(QPoint(x, y), expected[rotation]) << rotation;
                }
        EXPECT_EQ(marked, 1) << rotation;
    }
    // The rectangle uses the unrotated size even after the last draw at rotation 3: 50 - 7 / 2 =
    // 47 and 50 - 5 / 2 = 48 in integer division, plus the height of 5.
    EXPECT_EQ(sprite.m_iLeft, 47);
    EXPECT_EQ(sprite.m_iBottom, 48 + 5);
}

// Unlike the button, a sprite without its picture makes Draw return false. Each attempt beeps, but
// the operator is asked only once.
TEST_F(DrawingHelpers, SpriteWithoutPictureBeepsAndFails)
{
    QImage page = Page(20, 20, Qt::white);
    QPainter dc(&page);
    CSprite sprite;
    sprite.SetFileName(folder.File("missing.bmp"));
    EXPECT_FALSE(sprite.Draw(5, 5, 2, &dc));
    EXPECT_FALSE(sprite.Draw(5, 5, 2, &dc));
    ASSERT_EQ(prompt.Beeps().size(), 2u);
    EXPECT_EQ(prompt.Beeps()[0].frequencyHz, 1000);
    EXPECT_EQ(prompt.Beeps()[0].durationMs, 100);
    ASSERT_EQ(prompt.Asked().size(), 1u);
    EXPECT_EQ(prompt.Asked()[0].text, "Couldn't open file:.\n" + folder.File("missing.bmp"));
}

TEST_F(DrawingHelpers, BannerKeeps259CharactersAndRunsThroughItsColours)
{
    CGradientBanner banner;
    // Text beyond 259 characters is cut off, not refused.
    banner.SetText(std::string(300, 'x').c_str());
    EXPECT_EQ(banner.Text().size(), 259u);
    banner.SetText("Title");

    QImage page = Page(300, 100, Qt::white);
    QPainter dc(&page);
    banner.Place({10, 20, 100, 40}, &dc);
    controls::CDrawRecorder recorder;
    controls::SetDrawRecorder(&recorder);
    banner.Draw(&dc);
    controls::SetDrawRecorder(nullptr);
    dc.end();
    // One Draw advances the phase from 0 to 3, and the colours checked below already use the new
    // value. A second Draw would shift them.
    EXPECT_EQ(banner.m_iPhase, 3);
    ASSERT_NE(recorder.Find("Title"), nullptr);
    EXPECT_EQ(recorder.Find("Title")->face, "Verdana");
    // Row 35 of the banner lies below the text: a = 3 + 100 + i.
    struct Column {
        int i;
        int v;
    };
    // Green is always 255 less red, and blue stays 0: the middle column is (134, 121, 0). Red is
    // back at 3 in the last column, so the colours do not simply rise from left to right.
    for (const Column c : {Column{0, 6}, Column{50, 134}, Column{99, 3}})
        EXPECT_EQ(page.pixelColor(10 + c.i, 20 + 35), QColor(c.v, 255 - c.v, 0)) << c.i;
    EXPECT_EQ(page.pixelColor(9, 55), QColor(Qt::white));

    QPainter hide(&page);
    banner.Hide(&hide);
    hide.end();
    EXPECT_EQ(page, Page(300, 100, Qt::white));
}

// With a width of 0 there is nothing to paint, and the phase must not advance either. A null
// painter is accepted in the same way.
TEST_F(DrawingHelpers, BannerOfNoSizeDrawsNothing)
{
    QImage page = Page(50, 50, Qt::white);
    QPainter dc(&page);
    CGradientBanner banner;
    banner.Place({5, 5, 0, 10}, &dc);
    banner.Draw(&dc);
    banner.Draw(nullptr);
    dc.end();
    EXPECT_EQ(banner.m_iPhase, 0);
    EXPECT_EQ(page, Page(50, 50, Qt::white));
}

TEST_F(DrawingHelpers, SelectorLayoutStacksOptionsAndMarksTheChosen)
{
    CSelectorBox selector;
    selector.Layout({100, 100, 300, 250}, 14, 60, 3);
    EXPECT_EQ(selector.margin, 5);
    // The last box ends at 285 + 60 = 345, one margin above the area's lower edge at 350. The
    // boxes are 55 apart but 60 high, so neighbours overlap by one margin. The width is 300 - 2 x
    // 5 = 290.
    const int ys[3] = {175, 230, 285};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(selector.options[i].box.x, 105);
        EXPECT_EQ(selector.options[i].box.y, ys[i]);
        EXPECT_EQ(selector.options[i].box.width, 290);
        EXPECT_EQ(selector.options[i].box.height, 60);
        EXPECT_TRUE(selector.options[i].box.shown);
        EXPECT_EQ(selector.options[i].text, "Default");
    }
    selector.SetOptionText(1, "Focus");
    // Index 12 lies far beyond the three options laid out; the call must leave the text of option
    // 1 alone.
    selector.SetOptionText(12, "ignored");
    EXPECT_EQ(selector.options[1].text, "Focus");

    // Frames of the key colour alone leave the page; the marker shows.
    const std::string plain = folder.WriteBmp("plain.bmp", Picture(4, 4, {127, 127, 127}));
    CReliefArea frame, option;
    frame.m_Bmp.SetFileName(plain);
    option.m_Bmp.SetFileName(plain);
    CArrowMarker marker;
    CDibBuffer page(500, 400, 200);
    selector.shown = 1;
    selector.Draw(1, frame, option, marker, page.Bits(), 500, 400);
    for (int i = 0; i < 3; ++i) {
        // The green rising band's corner of a marker at (x + h / 2 + 9, y + h / 2).
        const int mx = 105 + 30 + 9, my = ys[i] + 30;
        // Only the chosen option may show the green. For option 1, my is 230 + 30 = 260, so the
        // probe is column 144 - 9 = 135 and row 400 - 267 = 133.
        EXPECT_EQ(PageAt(page, mx - 9, 400 - (my + 7)) == (Rgb{0, 255, 0}), i == 1) << i;
    }
}

TEST_F(DrawingHelpers, PatchPartlyOffThePageRestoresItsPartInPlace)
{
    QImage page = Page(40, 40, Qt::white);
    page.setPixelColor(3, 3, QColor(7, 8, 9));
    page.setPixelColor(38, 38, QColor(1, 1, 1));
    const QImage before = page;
    QPainter dc(&page);
    CScreenPatch corner, farCorner, none;
    // This patch covers -5 to 14 in both directions, so page pixel (3, 3) is kept at (8, 8). The
    // second one covers 30 to 59, of which the page has only 30 to 39.
    ASSERT_TRUE(corner.CaptureAt(-5, -5, 20, 20, &dc));
    ASSERT_TRUE(farCorner.CaptureAt(30, 30, 30, 30, &dc));
    EXPECT_FALSE(none.Capture(nullptr));
    EXPECT_EQ(corner.Saved().pixelColor(8, 8), QColor(7, 8, 9));
    EXPECT_EQ(corner.Saved().pixelColor(0, 0), QColor(Qt::black));  // placeholder where there is no page
    dc.fillRect(0, 0, 40, 40, Qt::red);
    corner.Restore(&dc);
    farCorner.Restore(&dc);
    // A patch whose capture failed holds nothing, and restoring it must not disturb the page.
    none.Restore(&dc);
    dc.end();
    EXPECT_EQ(page.pixelColor(3, 3), QColor(7, 8, 9));
    EXPECT_EQ(page.pixelColor(38, 38), QColor(1, 1, 1));
    EXPECT_EQ(page.pixelColor(14, 14), QColor(Qt::white));
    // Column 14 is the last one of the first patch and column 29 the last before the second. Red
    // beside them shows that Restore neither shifts nor widens the saved part.
    EXPECT_EQ(page.pixelColor(15, 14), QColor(Qt::red));
    EXPECT_EQ(page.pixelColor(29, 30), QColor(Qt::red));
}
