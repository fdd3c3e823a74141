/*
 * Draws either a clickable keyboard or a map of panel areas, chosen by m_iLayout, and turns mouse
 * releases into text in a target line edit, changes of panel state, or notifications to the owner.
 * The first draw of a layout builds its keys or areas, and clicks are tested against what that
 * draw left behind, so drawing has to come first. The panel map also stores its unit size on every
 * draw, and the hit test uses it to match the picture on screen. Clicks change the stored state
 * and ask for a redraw; they do not paint themselves.
 */
#include "optotune/controls/KeyboardControl.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "optotune/controls/ControlPrint.h"

namespace qln::optotune {

namespace {

constexpr COLORREF kDisabledText = 0x7F7F7F;
constexpr COLORREF kArrowDisabled = 0x646464;

// A scaled panel coordinate, kept in the drawing range.
int Scaled(double v, double unit)
{
    // The product is cut towards zero: 2.5 units of 7.9 pixels give 19.75 and return 19.
    const double p = v * unit;
    // Written as a negated comparison so that NaN, which fails every comparison, is caught here
    // too. Converting NaN or an oversized double to int would be undefined.
    if (!(p > -1e7))
        return -10000000;
    if (p > 1e7)
        return 10000000;
    return static_cast<int>(p);
}

// Sixteen characters are enough for any 32-bit value: the longest, -2147483648, takes 11 plus the
// terminator.
std::string Number(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

}  // namespace

// Uses the pen and font the caller has selected and changes neither. The text is centred across
// the key and starts half a font height below its top. The outline returns to its first corner to
// close the box.
void KeyboardKey::Draw(QPainter* dc, int fontHeight) const
{
    if (!dc)
        return;
    const controls::GdiRect& r = m_rcKey;
    controls::GdiTextOut(*dc, (r.left + r.right) / 2 + 1, r.top + fontHeight / 2 + 1, m_strText, kBlack,
                         controls::TA_CENTER | controls::TA_TOP);
    CPolyline outline(*dc);
    outline.MoveTo(r.left, r.top);
    outline.LineTo(r.right, r.top);
    outline.LineTo(r.right, r.bottom);
    outline.LineTo(r.left, r.bottom);
    outline.LineTo(r.left, r.top);
}

// Takes panel units rather than pixels. Each axis has its own factor, so the shape stretches with
// the control.
void DrawScaledLine(double x1, double y1, double x2, double y2, QPainter* dc, double unitX, double unitY)
{
    if (!dc)
        return;
    Line(*dc, Scaled(x1, unitX), Scaled(y1, unitY), Scaled(x2, unitX), Scaled(y2, unitY));
}

C593_Keyboard_Control::C593_Keyboard_Control(QWidget* parent) : CSymbolTestControl(parent) {}

C593_Keyboard_Control::~C593_Keyboard_Control()
{
    for (auto& key : m_apKeys)
        key.reset();
}

// An empty callback is ignored and the one installed before stays active, so this cannot be used
// to switch notifications off. The result is true either way.
bool C593_Keyboard_Control::SetNotify(NotifyCallback callback)
{
    if (callback)
        m_pfnNotify = std::move(callback);
    return true;
}

// Disabled areas are drawn with grey labels and ignore clicks, but keep their values and
// highlight.
void C593_Keyboard_Control::SetPanelEnabled(bool enabled)
{
    for (PanelArea& area : m_aAreas)
        area.m_bEnabled = enabled;
    Redraw();
}

int C593_Keyboard_Control::GetSelectedPair() const
{
    return SelectedPair(m_aAreas);
}

// The array must have room for kPairAreas.size() values, which are written in the order of that
// table and not by area index.
void C593_Keyboard_Control::GetPairValues(int32_t* values) const
{
    if (!values)
        return;
    for (size_t i = 0; i < kPairAreas.size(); ++i)
        values[i] = m_aAreas[static_cast<size_t>(kPairAreas[i])].m_iValue;
}

// The key stays owned by the control. An index outside the built keys gives nullptr, which
// includes every index before the first keyboard draw.
const KeyboardKey* C593_Keyboard_Control::Key(int index) const
{
    if (index < 0 || index >= std::min<int>(m_iKeyCount, kMaxKeys))
        return nullptr;
    return m_apKeys[static_cast<size_t>(index)].get();
}

// Asked once per key while it is laid out, and the answer is stored in the key. Changing one of
// these flags later does not alter keys that already exist.
bool C593_Keyboard_Control::GroupShown(KeyGroup group) const
{
    switch (group) {
    case KeyGroup::Digits: return m_bShowDigits;
    case KeyGroup::Letters: return m_bShowLetters;
    case KeyGroup::Signs: return m_bShowSigns;
    case KeyGroup::Delete: return m_bShowDelete;
    case KeyGroup::Space: return m_bShowSpace;
    case KeyGroup::Star: return m_bShowStar;
    case KeyGroup::Enter: return m_bShowEnter;
    case KeyGroup::Caps: return m_bShowCaps;
    }
    return false;
}

void C593_Keyboard_Control::LayOutKeys(int w, int h)
{
    // The digits are switched on whatever the flag was before, as GroupShown reads it for the keys
    // created below.
    m_bShowDigits = true;
    const KeyLayout layout = LayoutKeys(m_iLayout, w, h);
    // Respects the owner's limit as well as the size of the key array; a negative limit creates no
    // keys.
    const int limit = std::clamp<int>(m_iMaxKeys, 0, kMaxKeys);
    int count = 0;
    for (const KeyDef& def : layout.keys) {
        if (count >= limit)
            break;
        auto key = std::make_unique<KeyboardKey>();
        key->m_strText = def.text;
        key->m_rcKey = {def.rect.left, def.rect.top, def.rect.right, def.rect.bottom};
        key->m_bVisible = GroupShown(def.group);
        m_apKeys[static_cast<size_t>(count)] = std::move(key);
        ++count;
    }
    m_iKeyCount = count;
    // A special key cut off by the limit must not be recognised: with 10 keys created, a caps
    // index of 38 becomes -1, which no hit can equal.
    auto special = [count](int index) { return index < count ? index : -1; };
    m_iCapsKey = special(layout.capsKey);
    m_iDeleteKey = special(layout.deleteKey);
    m_iEnterKey = special(layout.enterKey);
    m_iSpaceKey = special(layout.spaceKey);
}

bool C593_Keyboard_Control::DrawTest(QPainter* dc, int w, int h)
{
    if (!dc)
        return true;
    if (m_iLayout == kPanelMap)
        return DrawPanelMap(dc, w, h);
    // The layout is calculated from the size of the first draw and then kept, since the count is
    // no longer 0.
    if (m_iKeyCount == 0)
        LayOutKeys(w, h);
    // Pen and brush both take the background colour, so the filling rectangle has no visible
    // border. The black pen selected afterwards is for the key outlines.
    SelectNewPen(dc, controls::PS_SOLID, m_crBackground, 1);
    SelectNewBrush(dc, m_crBackground);
    SetTextColor(kBlack);
    dc->setBackground(QBrush(controls::ColorFromRef(m_crBackground)));
    dc->setBackgroundMode(Qt::OpaqueMode);
    controls::GdiRectangle(*dc, 0, 0, w, h);
    SelectNewPen(dc, controls::PS_SOLID, kBlack, 1);
    SelectNewFont(dc, 20, "Microsoft Sans Serif", 400);
    // Keys exist only for layouts 0 and 1; a change of layout after the
    // first draw keeps them, but another layout draws none.
    if (m_iLayout == kFullKeyboard || m_iLayout == kKeypad) {
        const int count = std::min<int>(m_iKeyCount, kMaxKeys);
        for (int i = 0; i < count; ++i) {
            const KeyboardKey* key = m_apKeys[static_cast<size_t>(i)].get();
            if (key && key->m_bVisible)
                key->Draw(dc, m_iFontHeight);
        }
    }
    return true;
}

bool C593_Keyboard_Control::DrawPanelMap(QPainter* dc, int w, int h)
{
    if (!dc)
        return true;
    // The areas are built once, because they also hold values and highlights that a rebuild on
    // every paint would lose.
    if (!m_bPanelBuilt) {
        BuildPanelAreas(m_aAreas);
        m_iAreaCount = kPanelAreas;
        m_bPanelBuilt = true;
    }
    // Dividing w - 1 puts the last panel unit on the last pixel column, so the right and bottom
    // borders stay visible. PanelClick uses the same two factors.
    m_dUnitX = (w - 1) / static_cast<double>(kPanelUnitsX);
    m_dUnitY = (h - 1) / static_cast<double>(kPanelUnitsY);
    SelectNewFont(dc, 20, "Microsoft Sans Serif", 400);
    SetTextAlign(controls::TA_CENTER | controls::TA_TOP);
    dc->setBackgroundMode(Qt::TransparentMode);
    const int fh = m_iFontHeight;
    const int areas = std::clamp<int>(m_iAreaCount, 0, kPanelAreas);
    for (int i = 0; i < areas; ++i) {
        const PanelArea& area = m_aAreas[static_cast<size_t>(i)];
        const COLORREF fill = area.m_bHighlighted ? HighlightColour(m_crBackground) : m_crBackground;
        SelectNewPen(dc, controls::PS_SOLID, fill, 1);
        const int shapes = std::clamp<int>(area.m_iShapeCount, 0, kMaxShapes);
        // Shapes are filled with horizontal lines, which is why the fill colour was selected as a
        // pen and not as a brush.
        for (int s = 0; s < shapes; ++s)
            for (const FillRow& r : ShapeFillRows(area.m_aShapes[static_cast<size_t>(s)], m_dUnitX, m_dUnitY))
                Line(*dc, r.x1, r.y, r.x2, r.y);

        if (area.m_bShowLabel) {
            SetTextColor(area.m_bEnabled ? kBlack : kDisabledText);
            const int x = Scaled(area.m_dLabelX, m_dUnitX);
            const int y = Scaled(area.m_dLabelY, m_dUnitY);
            const char* label = area.Label();
            // Values below -1000 mean that there is no number to show, and the label alone is
            // centred on the point. From -1000 up, the label stands above the point and the number
            // below it.
            if (area.m_iValue >= -1000) {
                if (label)
                    TextOut(dc, x, y - fh, label);
                TextOut(dc, x, y, Number(area.m_iValue));
            } else if (label) {
                TextOut(dc, x, y - fh / 2, label);
            }
            SetTextColor(kWhite);
        }

        SelectNewPen(dc, controls::PS_SOLID, kBlack, 3);
        const int points = std::clamp<int>(area.m_iOutlineCount, 0, kMaxOutlinePoints);
        // The remainder joins the last point to the first: four points give 0-1, 1-2, 2-3 and 3-0.
        // A single point draws nothing.
        for (int p = 0; p < points && points > 1; ++p) {
            const int q = (p + 1) % points;
            DrawScaledLine(area.m_adOutlineX[static_cast<size_t>(p)], area.m_adOutlineY[static_cast<size_t>(p)],
                           area.m_adOutlineX[static_cast<size_t>(q)], area.m_adOutlineY[static_cast<size_t>(q)], dc,
                           m_dUnitX, m_dUnitY);
        }
    }
    SetTextAlign(controls::TA_LEFT | controls::TA_TOP);

    // The arrows on the up and down areas.
    if (areas > kAreaDown) {
        // The arrows are drawn after all areas, so no fill or outline covers them. Their size is 2
        // panel units on each axis and scales with the control.
        const int n = Scaled(2.0, m_dUnitY);
        const int aw = Scaled(2.0, m_dUnitX);
        for (int i : {kAreaUp, kAreaDown}) {
            const PanelArea& area = m_aAreas[static_cast<size_t>(i)];
            SelectNewPen(dc, controls::PS_SOLID, area.m_bEnabled ? kRed : kArrowDisabled, 1);
            const int x = Scaled(area.m_dLabelX, m_dUnitX);
            const int y = Scaled(area.m_dLabelY, m_dUnitY);
            const std::vector<FillRow> rows = i == kAreaUp ? UpArrowRows(x, y, n, aw) : DownArrowRows(x, y, n, aw);
            for (const FillRow& r : rows)
                Line(*dc, r.x1, r.y, r.x2, r.y);
        }
    }
    return true;
}

void C593_Keyboard_Control::OnLButtonUp(unsigned /*flags*/, QPoint point)
{
    if (m_iLayout == kFullKeyboard || m_iLayout == kKeypad)
        KeyClick(point);
    else if (m_iLayout == kPanelMap)
        PanelClick(point);
}

void C593_Keyboard_Control::KeyClick(QPoint point)
{
    const int count = std::min<int>(m_iKeyCount, kMaxKeys);
    std::vector<KeyRect> rects;
    rects.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        const KeyboardKey* key = m_apKeys[static_cast<size_t>(i)].get();
        // An absent key gets an empty rectangle instead of being skipped, so a position in rects
        // remains the index into m_apKeys.
        const controls::GdiRect r = key ? key->m_rcKey : controls::GdiRect{0, 0, 0, 0};
        rects.push_back({r.left, r.top, r.right, r.bottom});
    }
    const int hit = HitKey(rects, point.x(), point.y());
    if (hit < 0)
        return;
    if (hit == m_iCapsKey) {
        m_bUpperCase = !m_bUpperCase;
        // The label is also the text a key types, so changing the labels switches the drawn and
        // the typed case together.
        for (int i = 0; i < count; ++i)
            if (KeyboardKey* key = m_apKeys[static_cast<size_t>(i)].get())
                key->m_strText = SwitchKeyCase(key->m_strText);
        Redraw();
    } else if (hit == m_iDeleteKey) {
        EditTarget(QString(), true);
    } else if (hit == m_iEnterKey) {
        Notify("ENTER");
    } else if (hit == m_iSpaceKey) {
        EditTarget(QStringLiteral(" "), false);
    } else if (const KeyboardKey* key = m_apKeys[static_cast<size_t>(hit)].get()) {
        EditTarget(QString::fromStdString(key->m_strText), false);
    }
}

void C593_Keyboard_Control::EditTarget(const QString& append, bool del)
{
    QLineEdit* edit = m_pTargetEdit.data();
    if (!edit)
        return;
    // Cutting to the limit first makes a delete remove the last character that is kept; the second
    // cut below covers the appended text. Editing happens at the end of the text, wherever the
    // caret was.
    QString text = edit->text().left(kMaxEditChars);
    if (del) {
        if (!text.isEmpty())
            text.chop(1);
    } else {
        text += append;
    }
    text = text.left(kMaxEditChars);
    edit->setText(text);
    // The caret to the end, which also scrolls it into view.
    edit->setCursorPosition(static_cast<int>(text.size()));
}

void C593_Keyboard_Control::PanelClick(QPoint point)
{
    if (!m_bPanelBuilt)
        return;
    const int hit = PanelHit(m_aAreas.data(), m_iAreaCount, m_dUnitX, m_dUnitY, point.x(), point.y());
    if (hit < 0)
        return;
    PanelArea& area = m_aAreas[static_cast<size_t>(hit)];
    // An area without a visible label does not react, and neither it nor a disabled area sends a
    // notification.
    if (!area.m_bEnabled || !area.m_bShowLabel)
        return;
    switch (hit) {
    case kAreaAlignment:
    case kAreaStitching:
        // Both flags are flipped whichever of the two was clicked, so if one of them was
        // highlighted, the highlight moves to the other.
        m_aAreas[kAreaAlignment].m_bHighlighted = !m_aAreas[kAreaAlignment].m_bHighlighted;
        m_aAreas[kAreaStitching].m_bHighlighted = !m_aAreas[kAreaStitching].m_bHighlighted;
        Redraw();
        break;
    case kAreaUp:
    case kAreaDown: {
        PanelArea& pair = m_aAreas[static_cast<size_t>(GetSelectedPair())];
        // Up and down act on the pair area currently selected, not on the clicked one, and
        // StepValue decides the new value.
        pair.m_iValue = StepValue(pair.m_iValue, hit == kAreaUp ? 1 : -1);
        Redraw();
        break;
    }
    // These areas change nothing here; the click is only passed on to the owner below.
    case kAreaRescan:
    case kAreaToggleMarker:
    case kAreaToggleZoom:
        break;
    default:
        // The pair areas work like radio buttons: all are cleared before the clicked area is
        // highlighted, and that choice is what the up and down areas then change.
        for (int i : kPairAreas)
            m_aAreas[static_cast<size_t>(i)].m_bHighlighted = false;
        area.m_bHighlighted = true;
        Redraw();
        break;
    }
    char text[24];
    // Sent after the state has changed, so an owner calling GetPairValues from the callback reads
    // the new value. Area 7 is reported as "SBID 7".
    std::snprintf(text, sizeof text, "SBID %d", hit);
    Notify(text);
}

void C593_Keyboard_Control::Notify(const std::string& text)
{
    // A copy: the owner may install another callback from inside it.
    const NotifyCallback callback = m_pfnNotify;
    if (callback)
        callback(text);
}

// The copy index is ignored, so every printed copy shows the same picture.
void C593_Keyboard_Control::PrintContent(QPainter* dc, int /*copyIndex*/)
{
    PrintControlPicture(this, dc, true);
}

}  // namespace qln::optotune
