// The 3-D panel and the tab strips, read from the owner's picture.
#include <string>

#include "ItemTestSupport.h"
#include "optotune/controls/DrawTabs.h"

using namespace qln::optotune;
using namespace optotunetest;
using qln::controls::CDrawnText;

namespace {

struct TabsFixture : ItemFixture {};

struct PanelCase {
    int corner;
    struct Point {
        int dx, dy;
        COLORREF colour;
    };
    std::vector<Point> points;
};

TEST_F(TabsFixture, PanelBevelAtTheCutCorners)
{
    const int x = 10, y = 20, w = 100, h = 60;
    const PanelCase cases[] = {
        {0,
         {{0, 0, kHighlight}, {0, h / 2, kHighlight}, {w / 2, 0, kHighlight}, {w - 1, h / 2, kDarkShadow},
          {w / 2, h - 1, kDarkShadow}, {1, h / 2, kLight}, {w / 2, 1, kLight}, {w - 2, h / 2, kShadow},
          {w / 2, h - 2, kShadow}, {w / 2, h / 2, kFace}}},
        {3,
         {{1, 2, kHighlight}, {2, 2, kLight}, {0, 0, kFace}, {0, h / 2, kHighlight}, {w - 1, h / 2, kDarkShadow},
          {1, h / 2, kLight}, {w - 2, h / 2, kShadow}}},
        {10,
         {{5, 5, kHighlight}, {0, 0, kFace}, {w - 1 - 5, h - 1 - 5, kDarkShadow}, {w / 2, 0, kHighlight},
          {w / 2, h - 1, kDarkShadow}, {w / 2, 1, kLight}, {w / 2, h - 2, kShadow}, {0, h / 2, kHighlight},
          {1, h / 2, kLight}}},
    };
    for (const PanelCase& c : cases) {
        CDrawCutCornerRect panel(&control);
        panel.SetPosition(x, y, w, h);
        panel.m_iCorner = c.corner;
        Draw([&](QPainter* dc) { panel.Draw(dc); });
        for (const auto& p : c.points)
            EXPECT_EQ(At(x + p.dx, y + p.dy), p.colour) << "corner " << c.corner << " at " << p.dx << "," << p.dy;
    }
}

TEST_F(TabsFixture, NegativeSizeIsTheOwnersAndIsStored)
{
    CDrawCutCornerRect panel(&control);
    panel.SetPosition(0, 0, -1, -1);
    Draw([&](QPainter* dc) { panel.Draw(dc); });
    EXPECT_EQ(panel.m_iCx, control.m_iWidth);
    EXPECT_EQ(panel.m_iCy, control.m_iHeight);
    CDrawTabs_Top tabs(&control, 2, 0, 10);
    tabs.SetPosition(0, 0, -5, 40);
    Draw([&](QPainter* dc) { tabs.Draw(dc); });
    EXPECT_EQ(tabs.m_iCx, control.m_iWidth);
}

TEST_F(TabsFixture, OneTabIsTheWholeBody)
{
    CDrawTabs_Top tabs(&control, 1, 0, 10);
    tabs.SetPosition(0, 0, 300, 100);
    const struct {
        int x, y;
        bool hit;
    } cases[] = {{5, 5, false}, {6, 5, true}, {294, 5, true}, {295, 5, false}, {100, 10, false}, {100, 9, true}};
    for (const auto& c : cases) {
        tabs.m_iSelected = 7;
        EXPECT_EQ(tabs.SelectTabAt(0, QPoint(c.x, c.y)), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(tabs.m_iSelected, c.hit ? 0 : 7);
    }
}

TEST_F(TabsFixture, SelectedTopTabOpensTowardsThePanel)
{
    // w 310, c 10: tabs of 90 at a pitch of 100; tab 1 spans x + 110 .. x + 200.
    const int x = 20, y = 30, c = 10;
    CDrawTabs_Top tabs(&control, 3, 1, c);
    tabs.SetPosition(x, y, 310, 80);
    tabs.m_pLabels[0] = "one";
    tabs.m_pLabels[1] = "two";
    tabs.m_pLabels[2] = "three";
    Draw([&](QPainter* dc) { tabs.Draw(dc); });
    EXPECT_EQ(At(x + 50, y + c), kHighlight);      // base under tab 0
    EXPECT_EQ(At(x + 50, y + c + 1), kLight);
    EXPECT_EQ(At(x + 150, y + c), kWhite);         // none under the selected tab
    EXPECT_EQ(At(x + 150, y + c + 1), kWhite);
    EXPECT_EQ(At(x + 250, y + c), kHighlight);     // base under tab 2
    EXPECT_EQ(At(x + 2, y + c - 2), kHighlight);   // joint 0 rises
    EXPECT_EQ(At(x + 102, y + c - 2), kHighlight); // joint 1 rises
    EXPECT_EQ(At(x + 102, y + 2), kWhite);
    EXPECT_EQ(At(x + 202, y + 2), kHighlight);     // joint 2 falls
    EXPECT_EQ(At(x + 202, y + c - 2), kWhite);
    EXPECT_EQ(At(x + 205, y + c), kWhite);         // no base under the joints beside the selection
    const CDrawnText* two = recording.texts.Find("two");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->colour, kWindowText);
    EXPECT_EQ(two->x, x + 155);
    EXPECT_EQ(two->y, y + c / 2 - 6);
    EXPECT_EQ(recording.texts.Find("one")->colour, kGrayText);
    EXPECT_EQ(recording.texts.Find("three")->colour, kGrayText);
    EXPECT_EQ(tabs.m_pLabelRects[1], (qln::controls::GdiRect{x + 110, y - 1, x + 200, y + 11}));
    // Boundaries and the space beyond the last tab take no click.
    EXPECT_FALSE(tabs.SelectTabAt(0, QPoint(x + 105, y + 5)));
    EXPECT_FALSE(tabs.SelectTabAt(0, QPoint(x + 305, y + 5)));
    EXPECT_TRUE(tabs.SelectTabAt(0, QPoint(x + 250, y + 5)));
    EXPECT_EQ(tabs.m_iSelected, 2);
}

TEST_F(TabsFixture, BottomTabsOpenInTheGivenColour)
{
    const int x = 20, y = 30, w = 310, h = 60, c = 10;
    constexpr COLORREF kOpening = Rgb(255, 0, 255);
    CDrawTabs_Bottom tabs(&control, 3, 1, c);
    tabs.SetPosition(x, y, w, h);
    Draw([&](QPainter* dc) { tabs.Draw(dc, kOpening); });
    EXPECT_EQ(At(x + 50, y + h - c - 1), kDarkShadow);
    EXPECT_EQ(At(x + 50, y + h - c - 2), kShadow);
    EXPECT_EQ(At(x + 150, y + h - c - 1), kOpening);
    EXPECT_EQ(At(x + 150, y + h - c - 2), kOpening);
    EXPECT_EQ(At(x + 250, y + h - c - 1), kDarkShadow);
    // Joints up to the selected tab fall to the right, those after it rise.
    EXPECT_EQ(At(x + 106, y + h - 5), kDarkShadow);
    EXPECT_EQ(At(x + 106, y + h - 6), kShadow);
    EXPECT_EQ(At(x + 205, y + h - 6), kDarkShadow);
    EXPECT_EQ(At(x + 205, y + h - 7), kShadow);
    EXPECT_NE(At(x + 206, y + h - 5), kDarkShadow);
    // The band lies strictly between y + h - c and y + h.
    EXPECT_TRUE(tabs.SelectTabAt(0, QPoint(x + 250, y + h - 5)));
    EXPECT_EQ(tabs.m_iSelected, 2);
    EXPECT_FALSE(tabs.SelectTabAt(0, QPoint(x + 150, y + h - c)));
    EXPECT_FALSE(tabs.SelectTabAt(0, QPoint(x + 150, y + h)));
    EXPECT_FALSE(tabs.SelectTabAt(0, QPoint(x + 105, y + h - 5)));
}

TEST_F(TabsFixture, BottomLabelRectanglesFitTheirLabels)
{
    const int x = 20, y = 30, w = 310, h = 60, c = 10;
    CDrawTabs_Bottom tabs(&control, 3, 0, c);
    tabs.SetPosition(x, y, w, h);
    tabs.m_pLabels[0] = "A";
    tabs.m_pLabels[2] = "a longer label";
    Draw([&](QPainter* dc) { tabs.Draw(dc, kFace); });
    const qln::controls::GdiRect& a = tabs.m_pLabelRects[0];
    const qln::controls::GdiRect& longer = tabs.m_pLabelRects[2];
    EXPECT_LT(a.Width(), longer.Width());
    EXPECT_LE(longer.Width(), 90);
    // Centred on the body: (a.left + a.right) / 2 near the body's middle x + 55.
    EXPECT_LE(std::abs((a.left + a.right) / 2 - (x + 55)), 1);
    EXPECT_EQ(a.top, y + h - 6 - 2 - 5);
    // A count raised after construction draws its extra tab without a label.
    tabs.m_iCount = 5;
    Draw([&](QPainter* dc) { tabs.Draw(dc, kFace); });
    EXPECT_EQ(Texts().size(), 5U);
}

TEST_F(TabsFixture, CameraTabsNameTheirCameras)
{
    const struct {
        int count;
        std::vector<std::string> labels;
    } cases[] = {
        {5, {"Camera A", "Camera B", "Camera C", "Camera D", "Camera E"}},
        {6, {"Cam A", "Cam B", "Cam C", "Cam D", "Cam E", "Cam F"}},
        {8, {"Cam A", "Cam B", "Cam C", "Cam D", "Cam E", "Cam F", "Cam G", "Cam H"}},
    };
    for (const auto& c : cases) {
        for (bool onTop : {true, false}) {
            CDrawCameraTabs tabs(&control, c.count, 0, 8);
            tabs.m_bCameraLetters = true;
            tabs.m_bTabsOnTop = onTop;
            tabs.SetPosition(0, 0, 600, 100);
            Draw([&](QPainter* dc) { tabs.Draw(dc); });
            EXPECT_EQ(Texts(), c.labels) << c.count;
        }
    }
}

TEST_F(TabsFixture, CameraTabsStartAtTheOrigin)
{
    CDrawCameraTabs tabs(&control, 4, 2, 8);
    EXPECT_EQ(tabs.m_iLeft, 0);
    EXPECT_EQ(tabs.m_iTop, 0);
    EXPECT_EQ(tabs.m_iCx, -1);
    EXPECT_EQ(tabs.m_iCy, -1);
    tabs.m_Labels[0] = std::string(120, 'x');
    Draw([&](QPainter* dc) { tabs.Draw(dc); });
    EXPECT_EQ(tabs.m_iCx, control.m_iWidth);
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts()[0], std::string(99, 'x'));
    // The panel under the tabs in face.
    EXPECT_EQ(At(control.m_iWidth / 2, control.m_iHeight / 2), kFace);
}

TEST_F(TabsFixture, StripsWithoutRoomForTabsDrawNothingAndTakeNoClick)
{
    for (int count : {0, -3}) {
        CDrawTabs_Top top(&control, count, 0, 10);
        CDrawTabs_Bottom bottom(&control, count, 0, 10);
        EXPECT_EQ(top.m_pLabels, nullptr);
        EXPECT_EQ(bottom.m_pLabelRects, nullptr);
        top.SetPosition(0, 0, 300, 50);
        bottom.SetPosition(0, 0, 300, 50);
        Draw([&](QPainter* dc) {
            top.Draw(dc);
            bottom.Draw(dc, kBlack);
        });
        EXPECT_TRUE(Texts().empty());
        EXPECT_FALSE(top.SelectTabAt(0, QPoint(100, 5)));
        EXPECT_FALSE(bottom.SelectTabAt(0, QPoint(100, 45)));
    }
    // More tabs than pixels.
    CDrawTabs_Top narrow(&control, 50, 0, 2);
    narrow.SetPosition(10, 10, 40, 30);
    CDrawCameraTabs cameras(&control, 8, 0, 10);
    cameras.SetPosition(10, 100, 60, 30);
    Draw([&](QPainter* dc) {
        narrow.Draw(dc);
        cameras.Draw(dc);
    });
    EXPECT_TRUE(Texts().empty());
    EXPECT_FALSE(narrow.SelectTabAt(0, QPoint(20, 10)));
    EXPECT_FALSE(cameras.SelectTabAt(0, QPoint(20, 101)));
    EXPECT_EQ(At(25, 11), kWhite);
}

}  // namespace
