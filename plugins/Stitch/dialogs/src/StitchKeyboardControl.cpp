/*
 * Draws the keypad of the stitching dialog on a grid of 12 by 18 units and turns mouse clicks into
 * key numbers for the owner's callback. The keys are built on first use, and nearly all entry
 * points call Build for that reason. Two sets of numbers, stitch and alignment values, share the
 * same value keys; the highlighted one of the two set keys decides which set is shown. The shown
 * numbers live in the keys themselves and go back to their set through SaveShownValues, which
 * therefore has to run before the other set is shown. Hit testing depends on the unit sizes that
 * the last DrawTest stored.
 */
#include "stitch/StitchKeyboardControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "optotune/controls/DrawItem.h"
#include "stitch/CameraMotorRunControl.h"

namespace stitch {

namespace oc = qln::optotune;
using qln::controls::COLORREF;

namespace {

constexpr COLORREF kBlack = 0x000000;
constexpr COLORREF kInactiveText = 0x7F7F7F;
constexpr COLORREF kInactiveArrow = 0x646464;
// A COLORREF holds blue, green and red from the high byte to the low one, so 0x0000FF is pure red.
constexpr COLORREF kRed = 0x0000FF;

// A grid coordinate in pixels, kept in the drawing range.
int Scaled(double v, double unit) {
    const double p = v * unit;
    // Written as a negated comparison so that NaN ends here too; converting NaN or a value beyond
    // the int range would be undefined.
    if (!(p > -1e7))
        return -10000000;
    return p > 1e7 ? 10000000 : static_cast<int>(p);
}

// The strokes between the AB key and the value keys: two pieces of a line
// broken at the join, slanted like the sheet's diagonal while the stitch
// values are shown, level like its horizontal line for the alignment.
struct Stroke {
    // The start point in grid units. DrawTest ends a stroke half a unit further right, and half a
    // unit lower as well when it is slanted.
    double x, y;
};
constexpr Stroke kSlanted[4] = {{3.75, 7.5}, {4.25, 7.625}, {3.75, 9.5}, {4.25, 10.125}};
constexpr Stroke kLevel[4] = {{3.75, 8.0}, {4.25, 7.75}, {3.75, 9.5}, {4.25, 9.625}};

}  // namespace

C593_Stitch_Keyboard_Control::C593_Stitch_Keyboard_Control(QWidget* parent)
    : oc::CSymbolTestControl(parent), m_crFace(oc::GetSysColor(this, oc::COLOR_BTNFACE)) {}

// An empty callback is ignored, so a callback once set stays until another replaces it.
void C593_Stitch_Keyboard_Control::SetCallback(Callback callback) {
    if (callback)
        m_callback = std::move(callback);
}

void C593_Stitch_Keyboard_Control::Build() {
    if (m_bBuilt)
        return;
    // The oscilloscope keypad's areas with this keypad's labels; every
    // labelled key shows its label alone until values are shown.
    oc::BuildPanelAreas(m_keys);
    m_keys[kAlignmentValues].SetLabel("Alignment Values");
    m_keys[kStitchValues].SetLabel("Stitch Values");
    // DrawTest takes a value below -1000 as no value and then writes the label alone.
    for (oc::PanelArea& key : m_keys)
        key.SetValue(-1001);
    m_iKeyCount = kKeys;
    m_bBuilt = true;
}

// An index out of range gives key 0, so the reference is valid for any n.
oc::PanelArea& C593_Stitch_Keyboard_Control::KeyRecord(int n) {
    Build();
    return m_keys[static_cast<size_t>(n >= 0 && n < kKeys ? n : 0)];
}

bool C593_Stitch_Keyboard_Control::StitchSetShown() const { return m_bBuilt ? m_keys[kStitchValues].m_bHighlighted : true; }

void C593_Stitch_Keyboard_Control::ShowValues() {
    Build();
    const bool stitch = StitchSetShown();
    // The two sets are offset by one: value key 0 shows m_aiStitchSet[0] or m_aiAlignmentSet[1].
    // SaveShownValues uses the same offset, and the two must stay in step.
    for (size_t i = 0; i < kValueKeys.size(); ++i)
        m_keys[static_cast<size_t>(kValueKeys[i])].SetValue(stitch ? m_aiStitchSet[i] : m_aiAlignmentSet[i + 1]);
    Redraw();
}

// Writes to the set whose key is highlighted at this moment, so it must be called before the
// highlight changes.
void C593_Stitch_Keyboard_Control::SaveShownValues() {
    Build();
    const bool stitch = StitchSetShown();
    for (size_t i = 0; i < kValueKeys.size(); ++i) {
        const int value = m_keys[static_cast<size_t>(kValueKeys[i])].m_iValue;
        (stitch ? m_aiStitchSet[i] : m_aiAlignmentSet[i + 1]) = value;
    }
    Redraw();
}

// These three keys are drawn in grey while inactive, and OnLButtonUp drops clicks on them.
void C593_Stitch_Keyboard_Control::SetEnabled(bool active) {
    Build();
    for (int key : {kValueUp, kValueDown, kRescan})
        m_keys[static_cast<size_t>(key)].m_bEnabled = active;
    Redraw();
}

void C593_Stitch_Keyboard_Control::SetCameraCount(int cameras) {
    Build();
    // Pair i (AB = 0) compares cameras i and i + 1.
    for (size_t i = 1; i < kValueKeys.size(); ++i)
        m_keys[static_cast<size_t>(kValueKeys[i])].m_bShowLabel = static_cast<int>(i) + 2 <= cameras;
    Redraw();
}

int C593_Stitch_Keyboard_Control::SelectedArea() const {
    if (!m_bBuilt)
        return 0;  // AB is selected as the keys are built
    for (int area = 6; area >= 0; --area)
        if (m_keys[static_cast<size_t>(kValueKeys[static_cast<size_t>(area)])].m_bHighlighted)
            return area;
    return -1;
}

QPoint C593_Stitch_Keyboard_Control::LabelPoint(int n) {
    const oc::PanelArea& key = KeyRecord(n);
    return {Scaled(key.m_dLabelX, m_dUnitX), Scaled(key.m_dLabelY, m_dUnitY)};
}

bool C593_Stitch_Keyboard_Control::DrawTest(QPainter* dc, int w, int h) {
    if (!dc)
        return true;
    Build();
    m_crFace = oc::GetSysColor(this, oc::COLOR_BTNFACE);
    // Dividing by one pixel less than the size puts the last grid line on the last pixel: a width
    // of 241 gives 20 pixels per unit, and unit 12 falls on 240.
    m_dUnitX = (w - 1) / 12.0;
    m_dUnitY = (h - 1) / 18.0;
    SelectNewPen(dc, qln::controls::PS_SOLID, m_crFace, 1);
    SelectNewBrush(dc, m_crFace);
    qln::controls::GdiRectangle(*dc, 0, 0, w, h);
    SelectFaceOrApplicationFont(*this, dc, 20, "Microsoft Sans Serif", 400);
    SetTextAlign(qln::controls::TA_CENTER | qln::controls::TA_TOP);
    dc->setBackgroundMode(Qt::TransparentMode);
    const int fh = m_iFontHeight;
    for (const oc::PanelArea& key : m_keys) {
        const COLORREF fill = key.m_bHighlighted ? oc::HighlightColour(m_crFace) : m_crFace;
        SelectNewPen(dc, qln::controls::PS_SOLID, fill, 1);
        // The count is held within the key's fixed array before it is used as a loop limit; the
        // outline count below is treated likewise.
        const int shapes = std::clamp<int>(key.m_iShapeCount, 0, oc::kMaxShapes);
        for (int s = 0; s < shapes; ++s)
            for (const oc::FillRow& r : oc::ShapeFillRows(key.m_aShapes[static_cast<size_t>(s)], m_dUnitX, m_dUnitY))
                oc::Line(*dc, r.x1, r.y, r.x2, r.y);
        if (key.m_bShowLabel) {
            SetTextColor(key.m_bEnabled ? kBlack : kInactiveText);
            const int x = Scaled(key.m_dLabelX, m_dUnitX);
            const int y = Scaled(key.m_dLabelY, m_dUnitY);
            const char* label = key.Label();
            // A lone label is centred on the label point; with a value, the label stands above the
            // point and the number below it.
            if (key.m_iValue < -1000) {
                if (label)
                    TextOut(dc, x, y - fh / 2, label);
            } else {
                if (label)
                    TextOut(dc, x, y - fh, label);
                char value[16];
                std::snprintf(value, sizeof value, "%d", key.m_iValue);
                TextOut(dc, x, y, value);
            }
        }
        SelectNewPen(dc, qln::controls::PS_SOLID, kBlack, 3);
        const int points = std::clamp<int>(key.m_iOutlineCount, 0, oc::kMaxOutlinePoints);
        // The modulo joins the last point to the first and so closes the outline. A single point
        // draws nothing.
        for (int p = 0; p < points && points > 1; ++p) {
            const size_t a = static_cast<size_t>(p), b = static_cast<size_t>((p + 1) % points);
            oc::Line(*dc, Scaled(key.m_adOutlineX[a], m_dUnitX), Scaled(key.m_adOutlineY[a], m_dUnitY),
                     Scaled(key.m_adOutlineX[b], m_dUnitX), Scaled(key.m_adOutlineY[b], m_dUnitY));
        }
    }
    // The value keys' triangles, two units wide and high.
    const int n = Scaled(2.0, m_dUnitY), aw = Scaled(2.0, m_dUnitX);
    for (int k : {kValueUp, kValueDown}) {
        const oc::PanelArea& key = m_keys[static_cast<size_t>(k)];
        SelectNewPen(dc, qln::controls::PS_SOLID, key.m_bEnabled ? kRed : kInactiveArrow, 1);
        const QPoint at = LabelPoint(k);
        const auto rows = k == kValueUp ? oc::UpArrowRows(at.x(), at.y(), n, aw) : oc::DownArrowRows(at.x(), at.y(), n, aw);
        for (const oc::FillRow& r : rows)
            oc::Line(*dc, r.x1, r.y, r.x2, r.y);
    }
    SelectNewPen(dc, qln::controls::PS_SOLID, kBlack, 1);
    const bool slanted = m_keys[kStitchValues].m_bHighlighted;
    for (const Stroke& s : slanted ? kSlanted : kLevel)
        oc::Line(*dc, Scaled(s.x, m_dUnitX), Scaled(s.y, m_dUnitY), Scaled(s.x + 0.5, m_dUnitX),
                 Scaled(s.y + (slanted ? 0.5 : 0.0), m_dUnitY));
    // The key labels needed centred text; left and top alignment is put back for whatever is drawn
    // next.
    SetTextAlign(qln::controls::TA_LEFT | qln::controls::TA_TOP);
    return true;
}

int C593_Stitch_Keyboard_Control::KeyAt(QPoint point) {
    Build();
    return oc::PanelHit(m_keys.data(), kKeys, m_dUnitX, m_dUnitY, point.x(), point.y());
}

void C593_Stitch_Keyboard_Control::OnLButtonUp(unsigned /*flags*/, QPoint point) {
    const int hit = KeyAt(point);
    if (hit < 0)
        return;
    oc::PanelArea& key = m_keys[static_cast<size_t>(hit)];
    // A key whose label is hidden counts as absent, even if it is enabled.
    if (!key.m_bEnabled || !key.m_bShowLabel)
        return;
    switch (hit) {
    case kAlignmentValues:
    case kStitchValues:
        // The order matters: the shown numbers are saved under the old highlight, then both keys
        // flip, then the other set is loaded into the keys.
        SaveShownValues();
        m_keys[kAlignmentValues].m_bHighlighted = !m_keys[kAlignmentValues].m_bHighlighted;
        m_keys[kStitchValues].m_bHighlighted = !m_keys[kStitchValues].m_bHighlighted;
        ShowValues();
        break;
    case kValueUp:
    case kValueDown: {
        oc::PanelArea& pair = m_keys[static_cast<size_t>(oc::SelectedPair(m_keys))];
        // The step changes just the number in the key; it reaches its set with the next
        // SaveShownValues.
        pair.m_iValue = oc::StepValue(pair.m_iValue, hit == kValueUp ? 1 : -1);
        Redraw();
        break;
    }
    case kRescan:
    case kToggleMarker:
    case kToggleZoom:
        break;
    default:
        // The value keys act like radio buttons: all are cleared before the clicked one is
        // highlighted, and SelectedArea reports it from then on.
        for (int k : kValueKeys)
            m_keys[static_cast<size_t>(k)].m_bHighlighted = false;
        key.m_bHighlighted = true;
        Redraw();
        break;
    }
    Report(hit);
}

void C593_Stitch_Keyboard_Control::Report(int key) {
    char text[24];
    std::snprintf(text, sizeof text, "SBID %d", key);
    // A copy: the owner may set another callback from inside it.
    const Callback callback = m_callback;
    if (callback)
        callback(text);
}

}  // namespace stitch
