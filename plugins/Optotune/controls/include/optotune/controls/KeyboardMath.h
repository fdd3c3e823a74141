// The on-screen keyboard's arithmetic, without widgets: the key layouts of
// the full keyboard and the numeric keypad, the key hit test and the case
// switch, and the panel map's areas (labels, points, shapes and outlines),
// their fill rows, the panel hit test and the arrow rows.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qln::optotune {

// ---- Keys -------------------------------------------------------------------

// The group switch a key belongs to.
enum class KeyGroup : int { Digits, Letters, Signs, Delete, Space, Star, Enter, Caps };

// left, top inclusive; right, bottom exclusive (as PtInRect takes them).
struct KeyRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const KeyRect&) const = default;
};

struct KeyDef {
    std::string text;
    KeyRect rect;
    KeyGroup group = KeyGroup::Digits;
};

struct KeyLayout {
    std::vector<KeyDef> keys;
    // Indexes of the special keys in keys, -1 when the layout has none.
    int capsKey = -1;
    int deleteKey = -1;
    int enterKey = -1;
    int spaceKey = -1;
};

inline constexpr int kFullKeyboard = 0;
inline constexpr int kKeypad = 1;
inline constexpr int kPanelMap = 2;

// Layout 0 (44 keys) or 1 (11 keys) for a control of w x h; any other
// layout has no keys.
KeyLayout LayoutKeys(int layout, int w, int h);
// The last key in index order whose rectangle holds the point, -1 for none.
int HitKey(const std::vector<KeyRect>& keys, int x, int y);
// A one-character letter in the other case; every other text as it is.
std::string SwitchKeyCase(const std::string& text);
// Characters of the target's text a key reads and writes back.
inline constexpr int kMaxEditChars = 999;

// ---- Panel map --------------------------------------------------------------

inline constexpr int kPanelAreas = 14;
inline constexpr int kMaxOutlinePoints = 10;
inline constexpr int kMaxShapes = 10;
inline constexpr int kPanelUnitsX = 12;
inline constexpr int kPanelUnitsY = 18;
// Areas by number.
enum PanelAreaIndex : int {
    kAreaAlignment = 0,
    kAreaStitching = 1,
    kAreaBC = 2,
    kAreaCD = 3,
    kAreaDE = 4,
    kAreaAB = 5,
    kAreaUp = 6,
    kAreaDown = 7,
    kAreaEF = 8,
    kAreaGH = 9,
    kAreaRescan = 10,
    kAreaFG = 11,
    kAreaToggleMarker = 12,
    kAreaToggleZoom = 13,
};
// The seven camera-pair areas in camera order AB .. GH.
inline constexpr std::array<int, 7> kPairAreas{kAreaAB, kAreaBC, kAreaCD, kAreaDE, kAreaEF, kAreaFG, kAreaGH};

// Part of an area's box that the shape fills: 0 the whole box, 1 the
// lower-left triangle, 2 the lower-right, 3 the upper-right, 4 the
// upper-left.
struct PanelShape {
    int32_t m_iType = 0;
    double m_dX = -1.0;
    double m_dY = -1.0;
    double m_dW = -1.0;
    double m_dH = -1.0;
};

class PanelArea {
public:
    // A copy of text; null or empty: no label.
    void SetLabel(const char* text);
    const char* Label() const { return m_pszLabel ? m_pszLabel->c_str() : nullptr; }
    void SetValue(int value) { m_iValue = value; }
    // Ignored once the outline holds kMaxOutlinePoints points.
    void AddOutlinePoint(double x, double y);
    // The shape's index, -1 once kMaxShapes shapes are held.
    int AddShape(int type, double x, double y, double w, double h);

    std::optional<std::string> m_pszLabel;
    // Shown when -1000 or more.
    int32_t m_iValue = -1001;
    int32_t m_iOutlineCount = 0;
    double m_dLabelX = 0.0;
    double m_dLabelY = 0.0;
    std::array<double, kMaxOutlinePoints> m_adOutlineX{};
    std::array<double, kMaxOutlinePoints> m_adOutlineY{};
    int32_t m_iShapeCount = 0;
    std::array<PanelShape, kMaxShapes> m_aShapes{};
    bool m_bHighlighted = false;
    bool m_bEnabled = true;
    bool m_bShowLabel = true;
};

// The 14 areas of the map ("Stitching" and "AB" highlighted).
void BuildPanelAreas(std::array<PanelArea, kPanelAreas>& areas);

// A shape's box in pixels: X = int(x * ux), W = int(w * ux), Y, H likewise.
struct ShapeBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
ShapeBox ScaleShape(const PanelShape& shape, double unitX, double unitY);
// One horizontal line of a fill: row y from x1 up to (not including) x2.
struct FillRow {
    int y = 0;
    int x1 = 0;
    int x2 = 0;
    bool operator==(const FillRow&) const = default;
};
// The rows Y..Y + H of a shape; a shape type outside 0..4 fills nothing.
std::vector<FillRow> ShapeFillRows(const PanelShape& shape, double unitX, double unitY);
// The point inside the shape's box (bounds inclusive) and, for a triangle,
// on its side of the diagonal.
bool ShapeHit(const PanelShape& shape, double unitX, double unitY, int px, int py);
// The first area in index order (of count) with a shape that holds the
// point, -1 for none.
int PanelHit(const PanelArea* areas, int count, double unitX, double unitY, int px, int py);
// The highlighted pair GetSelectedPair names: GH, FG, EF, DE, CD, BC, else AB.
int SelectedPair(const std::array<PanelArea, kPanelAreas>& areas);
// Green raised by 20 modulo 256, red and blue kept (0x00BBGGRR).
uint32_t HighlightColour(uint32_t colour);
// A value stepped by delta, kept inside the 32-bit range.
int32_t StepValue(int32_t value, int delta);

// The rows of the up arrow (tip on top) at (x, y) with n = int(2 * uy) rows
// and W = int(2 * ux), and of the down arrow (tip below); none when n < 1.
std::vector<FillRow> UpArrowRows(int x, int y, int n, int w);
std::vector<FillRow> DownArrowRows(int x, int y, int n, int w);

}  // namespace qln::optotune
