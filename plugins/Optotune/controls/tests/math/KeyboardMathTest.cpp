// The on-screen keyboard's layouts, key hit test and case switch, and the
// panel map's table, fills, hit tests and arrows.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "optotune/controls/KeyboardMath.h"

namespace {

using namespace qln::optotune;

// Exercises two separate pieces of control arithmetic: the on-screen keyboard and the panel map.
// For the keyboard, a layout number and a control size give a list of keys plus the indices of the
// special keys, and the bare rectangles of that list go to the hit test. For the panel map, a
// table of areas is built in grid units, and pixel sizes per unit are applied only when shapes are
// filled or hit. The two hit tests settle overlaps in opposite ways: the last key wins, but the
// first area wins.
std::vector<KeyRect> Rects(const KeyLayout& l)
{
    std::vector<KeyRect> r;
    for (const auto& k : l.keys)
        r.push_back(k.rect);
    return r;
}

TEST(KeyLayouts, KeypadOf600By200HasKeysOf94AtAPitchOf100)
{
    const KeyLayout l = LayoutKeys(kKeypad, 600, 200);
    ASSERT_EQ(l.keys.size(), 11u);
    const char* texts[] = {"1", "2", "3", "4", "5", "<-", "6", "7", "8", "9", "0"};
    for (size_t i = 0; i < 11; ++i) {
        const KeyDef& k = l.keys[i];
        EXPECT_EQ(k.text, texts[i]);
        EXPECT_EQ(k.rect.right - k.rect.left, 94) << i;
        EXPECT_EQ(k.rect.bottom - k.rect.top, 94) << i;
        // The first row holds six keys and the second five, so index 6 starts again at column 0.
        // The delete key sits at the end of the first row, between \"5\" and \"6\" in the list.
        const int column = i < 6 ? static_cast<int>(i) : static_cast<int>(i) - 6;
        EXPECT_EQ(k.rect.left, column * 100) << i;
        EXPECT_EQ(k.rect.top, i < 6 ? 0 : 100) << i;
        EXPECT_EQ(k.group, i == 5 ? KeyGroup::Delete : KeyGroup::Digits) << i;
    }
    EXPECT_EQ(l.keys[5].rect, (KeyRect{500, 0, 594, 94}));
    EXPECT_EQ(l.deleteKey, 5);
    // An index of -1 says that the layout lacks this key, so callers must test it before indexing
    // keys.
    EXPECT_EQ(l.capsKey, -1);
    EXPECT_EQ(l.enterKey, -1);
    EXPECT_EQ(l.spaceKey, -1);
}

TEST(KeyLayouts, FullKeyboardOf1500By500)
{
    const KeyLayout l = LayoutKeys(kFullKeyboard, 1500, 500);
    ASSERT_EQ(l.keys.size(), 44u);
    EXPECT_EQ(l.capsKey, 22);
    EXPECT_EQ(l.keys[22].text, "Caps");
    EXPECT_EQ(l.deleteKey, 11);
    EXPECT_EQ(l.keys[11].text, "<--Delete");
    EXPECT_EQ(l.enterKey, 33);
    EXPECT_EQ(l.keys[33].text, "Enter");
    EXPECT_EQ(l.spaceKey, 43);
    EXPECT_EQ(l.keys[43].text, "Space");
    std::string order;
    std::multiset<KeyGroup> groups;
    for (size_t i = 0; i < l.keys.size(); ++i) {
        const KeyDef& k = l.keys[i];
        groups.insert(k.group);
        EXPECT_EQ(k.rect.bottom - k.rect.top, 94) << k.text;
        EXPECT_EQ(k.rect.top % 100, 0) << k.text;
        // Single-character texts pick out the 40 ordinary keys. Caps, delete, Enter and Space have
        // longer texts and widths of their own, so they are left out of the order, width and pitch
        // checks.
        if (k.text.size() == 1) {
            order += k.text;
            EXPECT_EQ(k.rect.right - k.rect.left, 94) << k.text;
            // The neighbour in the same row lies 100 pixels further right.
            if (i + 1 < l.keys.size() && l.keys[i + 1].text.size() == 1 && l.keys[i + 1].rect.top == k.rect.top)
                EXPECT_EQ(l.keys[i + 1].rect.left - k.rect.left, 100) << k.text;
        }
    }
    // The list runs row by row from left to right, and the fixed indices 11, 22, 33 and 43 rely on
    // that order.
    EXPECT_EQ(order, "1234567890+QWERTYUIOPASDFGHJKL*ZXCVBNM.-");
    // The groups add up to 10 + 26 + 3 + 1 = 40 ordinary keys. The signs are \"+\", \".\" and
    // \"-\", while \"*\" has a group to itself.
    EXPECT_EQ(groups.count(KeyGroup::Digits), 10u);
    EXPECT_EQ(groups.count(KeyGroup::Letters), 26u);
    EXPECT_EQ(groups.count(KeyGroup::Signs), 3u);
    EXPECT_EQ(groups.count(KeyGroup::Star), 1u);
    // The table's columns, a = 100: "1" at k = 1, "Q" at k = 2 half a key
    // in, "Z" at k = 3, Caps from 0, Space from 4a - 12 to 10a - 33.
    EXPECT_EQ(l.keys[0].rect, (KeyRect{97, 0, 191, 94}));
    EXPECT_EQ(l.keys[11].rect, (KeyRect{1197, 0, 1436, 94}));
    EXPECT_EQ(l.keys[12].rect, (KeyRect{145, 100, 239, 194}));
    EXPECT_EQ(l.keys[22].rect, (KeyRect{0, 200, 191, 294}));
    EXPECT_EQ(l.keys[34].rect, (KeyRect{242, 300, 336, 394}));
    EXPECT_EQ(l.keys[43].rect, (KeyRect{388, 400, 967, 494}));
}

TEST(KeyLayouts, OtherLayoutsHaveNoKeys)
{
    // Unknown numbers, negative ones included, give an empty layout with its indices at -1 rather
    // than falling back to a keyboard.
    for (int layout : {kPanelMap, 3, -1, INT_MAX}) {
        const KeyLayout l = LayoutKeys(layout, 600, 200);
        EXPECT_TRUE(l.keys.empty()) << layout;
        EXPECT_EQ(l.deleteKey, -1);
        EXPECT_EQ(l.capsKey, -1);
    }
    // A control of no size lays the keys out all the same.
    EXPECT_EQ(LayoutKeys(kKeypad, 0, 0).keys.size(), 11u);
}

TEST(KeyHit, LeftAndTopInclusiveRightAndBottomExclusiveLastWins)
{
    // The third rectangle overlaps both others on purpose. Point (6, 6) is inside keys 0 and 2,
    // and (22, 7) inside keys 1 and 2; both must give 2.
    const std::vector<KeyRect> keys{{0, 0, 10, 10}, {20, 0, 30, 10}, {5, 5, 25, 8}};
    struct Case {
        int x, y, hit;
    } cases[] = {
        {0, 0, 0}, {9, 9, 0}, {10, 2, -1}, {2, 10, -1}, {15, 2, -1},  // the gap
        {20, 0, 1}, {29, 9, 1}, {30, 9, -1}, {6, 6, 2}, {22, 7, 2},   // the later overlapping key wins
        {-1, 0, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HitKey(keys, c.x, c.y), c.hit) << c.x << "," << c.y;
    EXPECT_EQ(HitKey({}, 0, 0), -1);
    const auto pad = Rects(LayoutKeys(kKeypad, 600, 200));
    EXPECT_EQ(HitKey(pad, 93, 50), 0);
    // Key 0 covers x from 0 to 93. Columns 94 to 99 belong to the gap, so a press there types
    // nothing.
    EXPECT_EQ(HitKey(pad, 94, 50), -1);
    EXPECT_EQ(HitKey(pad, 97, 50), -1);
    EXPECT_EQ(HitKey(pad, 100, 50), 1);
    EXPECT_EQ(HitKey(pad, 50, 97), -1);
}

TEST(KeyCase, OnlySingleLettersSwitch)
{
    // Only a text of exactly one letter changes. \"Caps\" and \"Enter\" are made of letters too,
    // but must keep their spelling because they are captions. The empty text has no first
    // character to look at and comes back empty.
    const std::pair<std::string, std::string> cases[] = {
        {"a", "A"}, {"Q", "q"}, {"z", "Z"}, {"1", "1"}, {"*", "*"}, {"-", "-"},
        {"Caps", "Caps"}, {"Enter", "Enter"}, {"Space", "Space"}, {"<--Delete", "<--Delete"}, {"<-", "<-"}, {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SwitchKeyCase(in), out) << in;
}

// ---- Panel map -------------------------------------------------------------------

TEST(PanelTable, FourteenAreasWithTheirLabelsPointsAndHighlights)
{
    std::array<PanelArea, kPanelAreas> areas;
    BuildPanelAreas(areas);
    // The two null labels at indices 6 and 7 belong to the up and down arrow areas, which carry no
    // text.
    const char* labels[] = {"Alignment", "Stitching", "BC", "CD", "DE", "AB", nullptr,
                            nullptr, "EF", "GH", "Rescan", "FG", "Toggle Marker", "Toggle Zoom"};
    // Label points are in grid units, not pixels: at 20 pixels per unit, (6, 7.5) is pixel (120,
    // 150), the point used for the up area in the hit test further down.
    const double points[][2] = {{3, 1.5}, {9, 1.5}, {2, 5}, {6, 4.5}, {10, 5}, {1.5, 9}, {6, 7.5},
                                {6, 10.5}, {10.5, 9}, {2, 13}, {6, 13.5}, {10, 13}, {3, 16.5}, {9, 16.5}};
    const int shapes[] = {2, 2, 5, 5, 5, 3, 4, 4, 3, 5, 5, 5, 2, 2};
    const int outline[] = {4, 4, 5, 5, 5, 4, 6, 6, 4, 5, 5, 5, 4, 4};
    for (int i = 0; i < kPanelAreas; ++i) {
        const PanelArea& a = areas[static_cast<size_t>(i)];
        if (labels[i])
            EXPECT_STREQ(a.Label(), labels[i]) << i;
        else
            EXPECT_EQ(a.Label(), nullptr) << i;
        EXPECT_DOUBLE_EQ(a.m_dLabelX, points[i][0]) << i;
        EXPECT_DOUBLE_EQ(a.m_dLabelY, points[i][1]) << i;
        EXPECT_EQ(a.m_iShapeCount, shapes[i]) << i;
        EXPECT_EQ(a.m_iOutlineCount, outline[i]) << i;
        // Values start at -1001, and one step up from there gives -1000.
        EXPECT_EQ(a.m_iValue, -1001);
        EXPECT_TRUE(a.m_bEnabled);
        EXPECT_TRUE(a.m_bShowLabel);
        // A new table already has Stitching and AB highlighted, so a selected pair exists before
        // the first click.
        EXPECT_EQ(a.m_bHighlighted, i == kAreaStitching || i == kAreaAB) << i;
    }
    // Spot checks of the shapes and outlines.
    EXPECT_EQ(areas[kAreaBC].m_aShapes[2].m_iType, 1);
    EXPECT_DOUBLE_EQ(areas[kAreaBC].m_aShapes[2].m_dX, 3);
    EXPECT_DOUBLE_EQ(areas[kAreaBC].m_aShapes[2].m_dH, 3);
    EXPECT_EQ(areas[kAreaToggleZoom].m_aShapes[1].m_iType, 2);
    EXPECT_DOUBLE_EQ(areas[kAreaToggleZoom].m_aShapes[1].m_dY, 14.5);
    EXPECT_DOUBLE_EQ(areas[kAreaDown].m_adOutlineX[0], 5);
    EXPECT_DOUBLE_EQ(areas[kAreaDown].m_adOutlineY[0], 12);
    EXPECT_DOUBLE_EQ(areas[kAreaRescan].m_adOutlineY[0], 15.5);
}

TEST(PanelArea, LimitsOfShapesOutlineAndLabel)
{
    PanelArea a;
    for (int i = 0; i < kMaxShapes; ++i)
        EXPECT_EQ(a.AddShape(0, i, 0, 1, 1), i);
    // A full area refuses the shape and reports -1 instead of an index; the count stays at the
    // limit.
    EXPECT_EQ(a.AddShape(0, 99, 0, 1, 1), -1);
    EXPECT_EQ(a.m_iShapeCount, kMaxShapes);
    // Three points more than fit are offered. The surplus is dropped without a result to check,
    // and the last stored point shows that it overwrote nothing.
    for (int i = 0; i < kMaxOutlinePoints + 3; ++i)
        a.AddOutlinePoint(i, i);
    EXPECT_EQ(a.m_iOutlineCount, kMaxOutlinePoints);
    EXPECT_DOUBLE_EQ(a.m_adOutlineX[kMaxOutlinePoints - 1], kMaxOutlinePoints - 1);
    a.SetLabel("X");
    EXPECT_STREQ(a.Label(), "X");
    // An empty label is reported as null, just like a null one, so callers have a single case for
    // \"no text\".
    a.SetLabel("");
    EXPECT_EQ(a.Label(), nullptr);
    a.SetLabel("Y");
    a.SetLabel(nullptr);
    EXPECT_EQ(a.Label(), nullptr);
    a.SetValue(-1000);
    EXPECT_EQ(a.m_iValue, -1000);
}

TEST(PanelShapes, TriangleHitsOnEachSideOfTheDiagonal)
{
    // Box (10, 20) 40 x 20 at unit 1: E = (px - 10) / 2.
    struct Case {
        int type, x, y;
        bool hit;
    } cases[] = {
        {0, 10, 20, true}, {0, 50, 40, true}, {0, 9, 30, false}, {0, 51, 30, false}, {0, 30, 41, false},
        {1, 20, 35, true}, {1, 40, 30, false}, {1, 30, 30, false},   // on the diagonal: not below it
        {2, 40, 35, true}, {2, 20, 30, false}, {2, 30, 30, false},
        {3, 40, 25, true}, {3, 20, 30, false}, {3, 30, 30, false},
        {4, 20, 25, true}, {4, 40, 35, false}, {4, 30, 30, false},
        {5, 30, 30, false}, {-1, 30, 30, false},
    };
    // For (20, 35) E is 5 and the point lies 15 below the top, so it is under the falling diagonal
    // and type 1 is hit. At (30, 30) both are 10: a point on the diagonal belongs to no triangle
    // type. The plain box, type 0, includes all its edges, and unknown types are never hit.
    for (const auto& c : cases) {
        PanelShape s{c.type, 10, 20, 40, 20};
        EXPECT_EQ(ShapeHit(s, 1.0, 1.0, c.x, c.y), c.hit) << c.type << " " << c.x << "," << c.y;
    }
    // A box of no width is one column.
    PanelShape thin{4, 10, 20, 0, 20};
    // With a width of 0 the slope W / H is 0 and cannot be divided by, so this case needs its own
    // handling.
    EXPECT_TRUE(ShapeHit(thin, 1.0, 1.0, 10, 30));
    EXPECT_FALSE(ShapeHit(thin, 1.0, 1.0, 11, 30));
}

TEST(PanelShapes, FillRowsOfEachType)
{
    // X = 10, Y = 20, W = 40, H = 20 (units of 2 and 4).
    const PanelShape box{0, 5, 5, 20, 5};
    auto rows = [&](int type) {
        PanelShape s = box;
        s.m_iType = type;
        return ShapeFillRows(s, 2.0, 4.0);
    };
    for (int type = 0; type <= 4; ++type) {
        const auto r = rows(type);
        // A height of 20 gives 21 rows because the top and bottom rows are both filled.
        ASSERT_EQ(r.size(), 21u) << type;
        EXPECT_EQ(r.front().y, 20);
        EXPECT_EQ(r.back().y, 40);
    }
    // A row reads y, left, right. The left value lies one pixel before the shape, 9 for X = 10,
    // while the right one is X + W = 50.
    EXPECT_EQ(rows(0)[7], (FillRow{27, 9, 50}));
    // Row n = 5: (H - n) / H * W = 30.
    EXPECT_EQ(rows(1)[5], (FillRow{25, 9, 20}));
    // Type 2 is the mirror image of type 1: row 5 is still 10 wide but lies against the right
    // edge, from 10 + 30 - 1 = 39 to 50.
    EXPECT_EQ(rows(2)[5], (FillRow{25, 39, 50}));
    EXPECT_EQ(rows(3)[5], (FillRow{25, 19, 50}));
    EXPECT_EQ(rows(4)[5], (FillRow{25, 9, 40}));
    // The last row: the lower triangles full, the upper ones closed.
    EXPECT_EQ(rows(1)[20], (FillRow{40, 9, 50}));
    EXPECT_EQ(rows(4)[20], (FillRow{40, 9, 10}));
    EXPECT_TRUE(rows(7).empty());
    // No height: one row.
    PanelShape flat{1, 5, 5, 20, 0};
    const auto f = ShapeFillRows(flat, 2.0, 4.0);
    ASSERT_EQ(f.size(), 1u);
    // Without a height there is no share (H - n) / H to work out, so the single row has no width
    // and shows only the one-pixel left extension.
    EXPECT_EQ(f[0], (FillRow{20, 9, 10}));
}

TEST(PanelShapes, TheFirstAreaInIndexOrderWins)
{
    std::array<PanelArea, kPanelAreas> areas;
    BuildPanelAreas(areas);
    struct Case {
        int x, y, area;
    } cases[] = {
        {10, 10, kAreaAlignment}, {230, 10, kAreaStitching}, {10, 60, kAreaAlignment},
        // Just below Alignment's lower triangle: CD's middle box.
        {110, 68, kAreaCD}, {120, 150, kAreaUp}, {120, 210, kAreaDown}, {220, 190, kAreaEF},
        {10, 190, kAreaAB}, {120, 280, kAreaRescan}, {60, 350, kAreaToggleMarker}, {230, 350, kAreaToggleZoom},
        {-5, 10, -1}, {10, 400, -1},
    };
    // Pixels are turned into grid units by the 20.0 factors: (110, 68) is (5.5, 3.4), just under
    // the Alignment area.
    for (const auto& c : cases)
        EXPECT_EQ(PanelHit(areas.data(), kPanelAreas, 20.0, 20.0, c.x, c.y), c.area) << c.x << "," << c.y;
    EXPECT_EQ(PanelHit(areas.data(), 0, 20.0, 20.0, 10, 10), -1);
    EXPECT_EQ(PanelHit(nullptr, kPanelAreas, 20.0, 20.0, 10, 10), -1);
}

TEST(PanelPairs, SelectedPairInItsOrderAndHighlightColour)
{
    std::array<PanelArea, kPanelAreas> areas;
    // Clears the whole table before lighting the given areas, so neither the initial highlights
    // nor those of an earlier call leak into the next check.
    auto only = [&](std::initializer_list<int> lit) {
        for (auto& a : areas)
            a.m_bHighlighted = false;
        for (int i : lit)
            areas[static_cast<size_t>(i)].m_bHighlighted = true;
        return SelectedPair(areas);
    };
    // With no pair lit the answer is AB, never \"none\". Stitching and Alignment are not pairs, so
    // lighting just those two gives AB as well.
    EXPECT_EQ(only({}), kAreaAB);
    EXPECT_EQ(only({kAreaAB}), kAreaAB);
    // Several lit pairs are settled by a fixed precedence, not by index or by the order of
    // lighting: GH comes before BC, BC before AB, and FG before EF, DE and CD in turn.
    EXPECT_EQ(only({kAreaBC, kAreaAB}), kAreaBC);
    EXPECT_EQ(only({kAreaGH, kAreaBC}), kAreaGH);
    EXPECT_EQ(only({kAreaFG, kAreaEF}), kAreaFG);
    EXPECT_EQ(only({kAreaEF, kAreaDE, kAreaCD}), kAreaEF);
    EXPECT_EQ(only({kAreaDE, kAreaCD}), kAreaDE);
    EXPECT_EQ(only({kAreaCD, kAreaStitching}), kAreaCD);
    EXPECT_EQ(only({kAreaStitching, kAreaAlignment}), kAreaAB);

    EXPECT_EQ(HighlightColour(0x102030u), 0x103430u);
    // Only the green byte gains 0x14: 0xF0 + 0x14 = 0x104 keeps 0x04. A carry would otherwise
    // spill into the neighbouring byte and change another colour.
    EXPECT_EQ(HighlightColour(0x11F022u), 0x110422u);  // green wraps, red and blue stay
    EXPECT_EQ(HighlightColour(0u), 0x001400u);
    EXPECT_EQ(StepValue(-1001, 1), -1000);
    // Stepping stops at the ends of the 32-bit range, since signed overflow is undefined in C++.
    EXPECT_EQ(StepValue(INT32_MAX, 1), INT32_MAX);
    EXPECT_EQ(StepValue(INT32_MIN, -1), INT32_MIN);
}

TEST(PanelArrows, RowsWidenAwayFromTheTip)
{
    // The arguments are centre and size. The tip is at 150 - 40 / 2 = 130, and row 30 has a half
    // width of 15, giving 105 to 135.
    const auto up = UpArrowRows(120, 150, 40, 40);
    ASSERT_EQ(up.size(), 41u);
    EXPECT_EQ(up.front(), (FillRow{130, 120, 120}));
    EXPECT_EQ(up[30], (FillRow{160, 105, 135}));
    EXPECT_EQ(up.back(), (FillRow{170, 100, 140}));
    const auto down = DownArrowRows(120, 210, 40, 40);
    ASSERT_EQ(down.size(), 41u);
    // The down arrow is listed from its tip too, so its y values fall from 230 to 190.
    EXPECT_EQ(down.front(), (FillRow{230, 120, 120}));
    EXPECT_EQ(down.back(), (FillRow{190, 100, 140}));
    EXPECT_TRUE(UpArrowRows(0, 0, 0, 10).empty());
    EXPECT_TRUE(DownArrowRows(0, 0, -3, 10).empty());
}

}  // namespace
