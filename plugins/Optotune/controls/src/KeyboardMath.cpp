/*
 * Works out the geometry behind two on-screen keyboards, a clickable panel map and a pair of arrow
 * buttons, with no drawing of its own. LayoutKeys turns a window size into key rectangles, and
 * HitKey finds the index of the key under a point. BuildPanelAreas copies a static table in map
 * units into the caller's areas. ShapeFillRows for painting and ShapeHit for clicks both scale
 * through ScaleShape, so they work on the same pixel box and must agree on what each shape type
 * means.
 */
#include "optotune/controls/KeyboardMath.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qln::optotune {

namespace {

void Add(KeyLayout& layout, const std::string& text, int left, int top, int right, int bottom, KeyGroup group)
{
    layout.keys.push_back({text, {left, top, right, bottom}, group});
}

// Columns are a fifteenth of the width and rows a fifth of the height, both rounded down. With w =
// 900 and h = 300, a and b are 60: "1" spans x 57 to 111 and y 0 to 54, and "2" starts at 117,
// which leaves a gap of 6 pixels.
KeyLayout FullKeyboard(int w, int h)
{
    KeyLayout l;
    const int a = w / 15;
    const int b = h / 5;
    auto top = [b](int r) { return r * b; };
    auto bottom = [b](int r) { return (r + 1) * b - 6; };
    // Row 0: digits, "+", Delete.
    const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int i = 0; i < 10; ++i) {
        const int k = i + 1;
        Add(l, digits[i], k * a - 3, top(0), (k + 1) * a - 9, bottom(0), KeyGroup::Digits);
    }
    Add(l, "+", 11 * a - 3, top(0), 12 * a - 9, bottom(0), KeyGroup::Signs);
    // The size is read before the key is added, so it is the index the new key will get: ten
    // digits and "+" make deleteKey 11. Swapping the two lines would point one key too far.
    l.deleteKey = static_cast<int>(l.keys.size());
    Add(l, "<--Delete", 12 * a - 3, top(0), 15 * a - a / 2 - 14, bottom(0), KeyGroup::Delete);
    // Row 1: Q to P.
    const char* row1[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"};
    for (int i = 0; i < 10; ++i) {
        const int k = i + 2;
        // The half column taken off staggers this row against the digits. With a = 60, "Q" runs
        // from 85 to 139, between "1" at 57 and "2" at 117.
        Add(l, row1[i], k * a - a / 2 - 5, top(1), (k + 1) * a - a / 2 - 11, bottom(1), KeyGroup::Letters);
    }
    // Row 2: Caps, A to L, "*", Enter.
    l.capsKey = static_cast<int>(l.keys.size());
    Add(l, "Caps", 0, top(2), 2 * a - 9, bottom(2), KeyGroup::Caps);
    const char* row2[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L"};
    for (int i = 0; i < 9; ++i) {
        const int k = i + 2;
        Add(l, row2[i], k * a - 3, top(2), (k + 1) * a - 9, bottom(2), KeyGroup::Letters);
    }
    Add(l, "*", 11 * a - 3, top(2), 12 * a - 9, bottom(2), KeyGroup::Star);
    l.enterKey = static_cast<int>(l.keys.size());
    Add(l, "Enter", 12 * a - 3, top(2), 15 * a - a / 2 - 14, bottom(2), KeyGroup::Enter);
    // Row 3: Z to M, ".", "-".
    const char* row3[] = {"Z", "X", "C", "V", "B", "N", "M", ".", "-"};
    for (int i = 0; i < 9; ++i) {
        const int k = i + 3;
        Add(l, row3[i], k * a - a / 2 - 8, top(3), (k + 1) * a - a / 2 - 14, bottom(3),
            i < 7 ? KeyGroup::Letters : KeyGroup::Signs);
    }
    // Row 4: Space.
    l.spaceKey = static_cast<int>(l.keys.size());
    Add(l, "Space", 4 * a - 12, top(4), 10 * a - 33, bottom(4), KeyGroup::Space);
    return l;
}

// Two rows of six columns; the second row has five keys, so the place under "<-" stays empty. Only
// deleteKey is set here (index 5), while the Caps, Enter and Space indexes keep the defaults of
// KeyLayout.
KeyLayout Keypad(int w, int h)
{
    KeyLayout l;
    const int a = w / 6;
    const int b = h / 2;
    const char* row0[] = {"1", "2", "3", "4", "5"};
    for (int k = 0; k < 5; ++k)
        Add(l, row0[k], k * a, 0, (k + 1) * a - 6, b - 6, KeyGroup::Digits);
    l.deleteKey = static_cast<int>(l.keys.size());
    Add(l, "<-", 5 * a, 0, 6 * a - 6, b - 6, KeyGroup::Delete);
    const char* row1[] = {"6", "7", "8", "9", "0"};
    for (int k = 0; k < 5; ++k)
        Add(l, row1[k], k * a, b, (k + 1) * a - 6, 2 * b - 6, KeyGroup::Digits);
    return l;
}

// (H - n) / H of a fill row in doubles; a shape of no height counts as whole.
double RowFraction(int n, int h)
{
    return h > 0 ? static_cast<double>(h - n) / h : 1.0;
}

// Casting a double outside the int range is undefined in C++, so both ends are cut off first.
// Values inside it round toward zero: 2.9 gives 2 and -2.9 gives -2.
int Truncate(double v)
{
    // The negated test is deliberate in effect: NaN fails every comparison, so it lands here as
    // well and gives INT_MIN instead of reaching the cast.
    if (!(v > static_cast<double>(INT_MIN)))
        return INT_MIN;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

KeyLayout LayoutKeys(int layout, int w, int h)
{
    if (layout == kFullKeyboard)
        return FullKeyboard(w, h);
    if (layout == kKeypad)
        return Keypad(w, h);
    // An unknown layout number gives a layout without keys, for which HitKey returns -1.
    return {};
}

int HitKey(const std::vector<KeyRect>& keys, int x, int y)
{
    // The loop runs on after a match, so where rectangles overlap the key added last wins; -1
    // means that no key was hit.
    int hit = -1;
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i].Contains(x, y))
            hit = static_cast<int>(i);
    return hit;
}

std::string SwitchKeyCase(const std::string& text)
{
    // Only single ASCII letters change. Names such as "Caps" or "Enter", digits and signs come
    // back as they are, so the function can be applied to every key, and applying it twice
    // restores the text.
    if (text.size() != 1)
        return text;
    const char c = text[0];
    if (c >= 'a' && c <= 'z')
        return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if (c >= 'A' && c <= 'Z')
        return std::string(1, static_cast<char>(c - 'A' + 'a'));
    return text;
}

// ---- Panel map ----------------------------------------------------------------

void PanelArea::SetLabel(const char* text)
{
    // Null and "" both clear the label, so the unnamed areas of the table end up with no label
    // rather than an empty one.
    if (text == nullptr || *text == '\0')
        m_pszLabel.reset();
    else
        m_pszLabel = std::string(text);
}

void PanelArea::AddOutlinePoint(double x, double y)
{
    // Points beyond kMaxOutlinePoints are dropped silently; the check also keeps a negative count
    // from becoming a huge index through the cast.
    if (m_iOutlineCount < 0 || m_iOutlineCount >= kMaxOutlinePoints)
        return;
    m_adOutlineX[static_cast<size_t>(m_iOutlineCount)] = x;
    m_adOutlineY[static_cast<size_t>(m_iOutlineCount)] = y;
    ++m_iOutlineCount;
}

// Returns the index of the new shape, or -1 when the area is full. The count goes up after its old
// value is returned, so the first shape gets 0.
int PanelArea::AddShape(int type, double x, double y, double w, double h)
{
    if (m_iShapeCount < 0 || m_iShapeCount >= kMaxShapes)
        return -1;
    PanelShape& s = m_aShapes[static_cast<size_t>(m_iShapeCount)];
    s.m_iType = type;
    s.m_dX = x;
    s.m_dY = y;
    s.m_dW = w;
    s.m_dH = h;
    return m_iShapeCount++;
}

namespace {

struct ShapeRow {
    int type;
    double x, y, w, h;
};
// One area in map units: a label, which may be null, the label position, the shapes that fill the
// area and its outline.
struct AreaRow {
    const char* label;
    double px, py;
    std::vector<ShapeRow> shapes;
    std::vector<std::pair<double, double>> outline;
};

// Built once, on the first call. A row's position is its area index, so the order must match the
// kArea constants. The map is 12 units wide and 18 high. In "Alignment" a 6 by 2.5 rectangle (type
// 0) and the upper left triangle below it (type 4) together follow the sloped outline edge from
// (6, 2.5) to (0, 3.5).
const std::vector<AreaRow>& PanelTable()
{
    static const std::vector<AreaRow> table{
        {"Alignment", 3, 1.5, {{0, 0, 0, 6, 2.5}, {4, 0, 2.5, 6, 1}}, {{0, 0}, {6, 0}, {6, 2.5}, {0, 3.5}}},
        {"Stitching", 9, 1.5, {{0, 6, 0, 6, 2.5}, {3, 6, 2.5, 6, 1}}, {{12, 0}, {6, 0}, {6, 2.5}, {12, 3.5}}},
        {"BC", 2, 5,
         {{0, 0, 3.5, 3, 2.5}, {2, 0, 3, 3, 0.5}, {1, 3, 3, 2, 3}, {4, 3, 6, 2, 2}, {3, 0, 6, 3, 2}},
         {{0, 3.5}, {3, 3}, {5, 6}, {3, 8}, {0, 6}}},
        {"CD", 6, 4.5,
         {{0, 5, 3, 2, 3}, {2, 3, 2.5, 3, 0.5}, {1, 6, 2.5, 3, 0.5}, {4, 7, 3, 2, 3}, {3, 3, 3, 2, 3}},
         {{6, 2.5}, {9, 3}, {7, 6}, {5, 6}, {3, 3}}},
        {"DE", 10, 5,
         {{0, 9, 3.5, 3, 2.5}, {1, 9, 3, 3, 0.5}, {2, 7, 3, 2, 3}, {3, 7, 6, 2, 2}, {4, 9, 6, 3, 2}},
         {{12, 3.5}, {9, 3}, {7, 6}, {9, 8}, {12, 6}}},
        {"AB", 1.5, 9, {{1, 0, 6, 3, 2}, {0, 0, 8, 3, 2}, {4, 0, 10, 3, 2}}, {{0, 6}, {3, 8}, {3, 10}, {0, 12}}},
        {nullptr, 6, 7.5, {{2, 3, 6, 2, 2}, {0, 5, 6, 2, 3}, {0, 3, 8, 6, 1}, {1, 7, 6, 2, 2}},
         {{5, 6}, {7, 6}, {9, 8}, {9, 9}, {3, 9}, {3, 8}}},
        {nullptr, 6, 10.5, {{3, 3, 10, 2, 2}, {0, 3, 9, 6, 1}, {0, 5, 10, 2, 2}, {4, 7, 10, 2, 2}},
         {{5, 12}, {7, 12}, {9, 10}, {9, 9}, {3, 9}, {3, 10}}},
        {"EF", 10.5, 9, {{2, 9, 6, 3, 2}, {0, 9, 8, 3, 2}, {3, 9, 10, 3, 2}}, {{12, 6}, {9, 8}, {9, 10}, {12, 12}}},
        {"GH", 2, 13,
         {{0, 0, 12, 3, 2.5}, {3, 0, 14.5, 3, 0.5}, {4, 3, 12, 2, 3}, {1, 3, 10, 2, 2}, {2, 0, 10, 3, 2}},
         {{0, 14.5}, {3, 15}, {5, 12}, {3, 10}, {0, 12}}},
        {"Rescan", 6, 13.5,
         {{0, 5, 12, 2, 3}, {3, 3, 15, 3, 0.5}, {4, 6, 15, 3, 0.5}, {1, 7, 12, 2, 3}, {2, 3, 12, 2, 3}},
         {{6, 15.5}, {9, 15}, {7, 12}, {5, 12}, {3, 15}}},
        {"FG", 10, 13,
         {{0, 9, 12, 3, 2.5}, {4, 9, 14.5, 3, 0.5}, {3, 7, 12, 2, 3}, {2, 7, 10, 2, 2}, {1, 9, 10, 3, 2}},
         {{12, 14.5}, {9, 15}, {7, 12}, {9, 10}, {12, 12}}},
        {"Toggle Marker", 3, 16.5, {{0, 0, 15.5, 6, 2.5}, {1, 0, 14.5, 6, 1}}, {{0, 14.5}, {6, 15.5}, {6, 18}, {0, 18}}},
        {"Toggle Zoom", 9, 16.5, {{0, 6, 15.5, 6, 2.5}, {2, 6, 14.5, 6, 1}}, {{12, 14.5}, {6, 15.5}, {6, 18}, {12, 18}}},
    };
    return table;
}

}  // namespace

void BuildPanelAreas(std::array<PanelArea, kPanelAreas>& areas)
{
    const auto& table = PanelTable();
    for (size_t i = 0; i < areas.size() && i < table.size(); ++i) {
        PanelArea& a = areas[i];
        // Starting from a fresh area sets it back to its defaults, so building the map again
        // replaces the shapes instead of adding to them.
        a = PanelArea{};
        a.SetLabel(table[i].label);
        a.m_dLabelX = table[i].px;
        a.m_dLabelY = table[i].py;
        for (const ShapeRow& s : table[i].shapes)
            a.AddShape(s.type, s.x, s.y, s.w, s.h);
        for (const auto& [x, y] : table[i].outline)
            a.AddOutlinePoint(x, y);
    }
    // These two must follow the loop, which would otherwise reset the flags.
    areas[kAreaStitching].m_bHighlighted = true;
    areas[kAreaAB].m_bHighlighted = true;
}

// Position and size are truncated separately, so neighbours may not meet exactly: at 10.5 pixels
// per unit, a shape with x = 3 and w = 3 ends at 31 + 31 = 62, while one at x = 6 starts at 63.
ShapeBox ScaleShape(const PanelShape& shape, double unitX, double unitY)
{
    return {Truncate(shape.m_dX * unitX), Truncate(shape.m_dY * unitY), Truncate(shape.m_dW * unitX),
            Truncate(shape.m_dH * unitY)};
}

// Gives b.h + 1 rows from top to bottom, or none for an unknown type. Type 0 is the full box; 1 to
// 4 are the triangles at the lower left, lower right, upper right and upper left.
std::vector<FillRow> ShapeFillRows(const PanelShape& shape, double unitX, double unitY)
{
    std::vector<FillRow> rows;
    if (shape.m_iType < 0 || shape.m_iType > 4)
        return rows;
    const ShapeBox b = ScaleShape(shape, unitX, unitY);
    // Pixel boxes of the map stay far inside the int range; a box that does
    // not (a control of absurd size) fills nothing.
    if (b.h < 0 || b.w < 0 || b.h > 1000000 || b.w > 1000000 || std::abs(b.x) > 1000000 || std::abs(b.y) > 1000000)
        return rows;
    rows.reserve(static_cast<size_t>(b.h) + 1);
    for (int n = 0; n <= b.h; ++n) {
        // This width shrinks from b.w in the top row to 0 in the last. For type 1 with x = 10, w =
        // 8 and h = 4, row 1 has part = 0.75 * 8 = 6, so x2 is 12, and row 4 reaches 18.
        const int part = static_cast<int>(RowFraction(n, b.h) * b.w);
        FillRow r{b.y + n, 0, 0};
        switch (shape.m_iType) {
        case 0: r.x1 = b.x - 1; r.x2 = b.x + b.w; break;
        case 1: r.x1 = b.x - 1; r.x2 = b.x + b.w - part; break;
        case 2: r.x1 = b.x + part - 1; r.x2 = b.x + b.w; break;
        case 3: r.x1 = b.x + b.w - part - 1; r.x2 = b.x + b.w; break;
        default: r.x1 = b.x - 1; r.x2 = b.x + part; break;
        }
        rows.push_back(r);
    }
    return rows;
}

// The types must match those of ShapeFillRows. The box includes its right and bottom edges, and
// the sums are made in 64 bits so that a box cut off at INT_MAX cannot overflow.
bool ShapeHit(const PanelShape& shape, double unitX, double unitY, int px, int py)
{
    const ShapeBox b = ScaleShape(shape, unitX, unitY);
    const int64_t x = px, y = py;
    if (x < b.x || x > static_cast<int64_t>(b.x) + b.w || y < b.y || y > static_cast<int64_t>(b.y) + b.h)
        return false;
    // A box of no width is one column: its diagonal has no slope.
    const double e = b.w != 0 ? static_cast<double>(b.h) / b.w * static_cast<double>(x - b.x) : 0.0;
    // d is the depth below the top and e the height of the falling diagonal at x. With w = 8, h =
    // 4 and x 4 pixels in, e is 2: depth 3 hits type 1, depth 1 hits type 3, and depth 2 hits
    // neither, as the comparisons are strict.
    const double d = static_cast<double>(y - b.y);
    switch (shape.m_iType) {
    case 0: return true;
    case 1: return d > e;
    case 2: return d > b.h - e;
    case 3: return d < e;
    case 4: return d < b.h - e;
    default: return false;
    }
}

// The first area in index order wins, which settles clicks on an edge shared by two boxes. Both
// counts are clamped to the array sizes before use.
int PanelHit(const PanelArea* areas, int count, double unitX, double unitY, int px, int py)
{
    if (areas == nullptr)
        return -1;
    count = std::clamp(count, 0, kPanelAreas);
    for (int i = 0; i < count; ++i) {
        const PanelArea& a = areas[i];
        const int shapes = std::clamp(a.m_iShapeCount, 0, kMaxShapes);
        for (int s = 0; s < shapes; ++s)
            if (ShapeHit(a.m_aShapes[static_cast<size_t>(s)], unitX, unitY, px, py))
                return i;
    }
    return -1;
}

// With several pairs highlighted the first in this list wins, so GH goes before AB. AB is also the
// answer when nothing is highlighted.
int SelectedPair(const std::array<PanelArea, kPanelAreas>& areas)
{
    for (int i : {kAreaGH, kAreaFG, kAreaEF, kAreaDE, kAreaCD, kAreaBC})
        if (areas[static_cast<size_t>(i)].m_bHighlighted)
            return i;
    return kAreaAB;
}

// Adds 20 to bits 8 to 15 and leaves the other bytes alone: 0x969696 becomes 0x96AA96. The sum
// wraps within its byte, so 250 becomes 14.
uint32_t HighlightColour(uint32_t colour)
{
    const uint32_t green = (((colour >> 8) & 0xFFU) + 20U) & 0xFFU;
    return (colour & 0xFFFF00FFU) | (green << 8);
}

int32_t StepValue(int32_t value, int delta)
{
    // Adding in 64 bits lets the clamp see the true sum: INT32_MAX plus 1 stays INT32_MAX.
    const int64_t v = static_cast<int64_t>(value) + delta;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Gives n + 1 rows from the tip down, around y. For x = 50, y = 20, n = 10 and w = 20, row 15
// spans 49 to 51 and row 25 spans 39 to 61.
std::vector<FillRow> UpArrowRows(int x, int y, int n, int w)
{
    std::vector<FillRow> rows;
    if (n < 1 || n > 1000000)
        return rows;
    for (int g = y - n / 2; g <= y - n / 2 + n; ++g) {
        const int half = static_cast<int>(static_cast<double>(n / 2 + g - y + 1) * w / n) / 2;
        rows.push_back({g, x - half, x + half});
    }
    return rows;
}

std::vector<FillRow> DownArrowRows(int x, int y, int n, int w)
{
    std::vector<FillRow> rows;
    if (n < 1 || n > 1000000)
        return rows;
    // Using n - n / 2 makes the arrow cover the same rows as UpArrowRows for odd n too: y = 20 and
    // n = 5 give 18 to 23 in both. The rows come out from the bottom tip upward.
    const int bottom = y + n - n / 2;
    for (int i = 0; i <= n; ++i) {
        const int half = static_cast<int>(static_cast<double>(i + 1) * w / n) / 2;
        rows.push_back({bottom - i, x - half, x + half});
    }
    return rows;
}

}  // namespace qln::optotune
