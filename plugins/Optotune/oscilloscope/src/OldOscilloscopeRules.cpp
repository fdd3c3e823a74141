/*
 * Plain functions that decide what the oscilloscope dialog shows and does: its control table,
 * start-up plan, view geometry, colour and check box effects, K-plate values and marker bytes.
 * They open no window and send nothing to a scanner; they take values and hand back a result that
 * the caller has to carry out. MeasureOldLayout yields the margins that FitOldViews turns into
 * rectangles, and ArrangeOldKPlateViews rearranges a finished set of rectangles. Two functions
 * also write to their caller's data: ApplyOldCheckBox changes the flags it is given, and
 * MarkStartStop rewrites the marker vector.
 */
#include "optotune/oscilloscope/OldOscilloscopeRules.h"

#include <algorithm>
#include <cstdio>

namespace qln::optotune {

namespace {
using K = OscControlKind;
}

// The table is built at the first call and then shared, so callers get a reference that stays
// valid for the rest of the program run.
const DialogTemplate& OldOscilloscopeTemplate()
{
    // Each row gives id, kind, caption, then x, y, width and height. The ids are repeated as bare
    // numbers in PlanOldStartUp, ApplyOldCheckBox and the scan loop, so a renumbered control has
    // to change there too. Some rows share a place on purpose of later hiding: 1116 and 1142 both
    // cover 518, 7, 81, 278, and the start-up plan hides 1142.
    static const DialogTemplate t{
        "Software Oscilloscope",
        606,
        427,
        {
            {2, K::Button, "E&xit", 7, 307, 41, 14},
            {1136, K::Group, "Color", 7, 9, 84, 51},
            {1078, K::Radio, "&Red", 15, 18, 29, 10},
            {1079, K::Radio, "&Green", 15, 28, 33, 10},
            {1080, K::Radio, "B&lue", 15, 38, 30, 10},
            {1098, K::Radio, "Gra&y", 15, 48, 31, 10},
            {1081, K::Frame, "Pic Area Left Detailview", 95, 183, 207, 126},
            {1083, K::HScroll, "", 95, 310, 208, 10},
            {1122, K::Group, "Camera", 47, 116, 43, 55},
            {1084, K::Radio, "A", 50, 126, 21, 10},
            {1085, K::Radio, "B", 50, 138, 18, 10},
            {1086, K::Radio, "C", 50, 149, 21, 10},
            {1087, K::Radio, "D", 50, 160, 21, 10},
            {1100, K::Radio, "E", 69, 126, 18, 10},
            {1101, K::Radio, "F", 69, 138, 18, 10},
            {1144, K::Radio, "H", 69, 149, 18, 10},
            {1145, K::Radio, "G", 69, 160, 18, 10},
            {1082, K::Frame, "Pic Area Overview", 96, 8, 420, 125},
            {1089, K::HScroll, "", 96, 133, 420, 10},
            {1090, K::Frame, "Pic Area Right Detailview", 309, 183, 207, 126},
            {1091, K::HScroll, "", 309, 310, 208, 10},
            {1088, K::Static, "Dummy", 516, 289, 89, 29, true},
            {1092, K::Static, "Refresh Rate", 361, 0, 49, 8, true},
            {1093, K::Button, "&Zoom All", 7, 62, 84, 14},
            {1094, K::Button, "&Print", 49, 289, 42, 14},
            {1097, K::Button, "&Save", 7, 289, 41, 14},
            {1022, K::Group, "Light Profile", 7, 79, 84, 38},
            {1001, K::Radio, "&Uncorrected", 13, 89, 56, 12},
            {1003, K::Radio, "C&orrected", 13, 100, 46, 14},
            {1039, K::Button, "Execute", 0, 108, 12, 14, true},
            {1062, K::Check, "Check1", 69, 91, 10, 10, true, true},
            {1064, K::Check, "Check1", 69, 102, 10, 10, true, true},
            {1102, K::Group, "Detail View", 7, 169, 84, 58},
            {1103, K::Radio, "&Normal", 12, 179, 38, 10},
            {1108, K::Radio, "Lig&ht Profile", 12, 191, 49, 10},
            {1104, K::Radio, "Scan Width", 12, 203, 53, 10},
            {1105, K::Radio, "&Vertical Positioning", 12, 215, 73, 10},
            {1109, K::Group, "Camera Motor", 7, 231, 52, 55},
            {1106, K::Button, "Forward (1)", 11, 245, 44, 14},
            {1107, K::Button, "Reverse (2)", 12, 265, 44, 14},
            {1095, K::Button, "Load", 49, 307, 42, 14},
            {1113, K::CentredStatic, "LPF ", 286, 0, 50, 8},
            {1116, K::Static, "Focus Test", 518, 7, 81, 278},
            {1117, K::Static, "Adjust:  x", 418, 0, 33, 8, true},
            {1096, K::Frame, "Pic Area Left Detailview2", 95, 329, 207, 89},
            {1099, K::Frame, "Pic Area Right Detailview2", 309, 329, 207, 89},
            {1118, K::Button, "Reference &Image", 7, 327, 84, 14},
            {1119, K::Static,
             "Note: The reference image is scaled in the height and only the wave form is important.\nAbsolute "
             "values as well as the position of the stitching wire may vary from scanner to scanner.",
             7, 346, 85, 65},
            {1120, K::Check, "Use Pixel Mask", 12, 0, 68, 10},
            {1126, K::Check, "Log", 64, 205, 28, 10, true},
            {1128, K::Check, "Markers", 84, 0, 38, 10, true},
            {1129, K::Check, "&Quick Correct", 129, 0, 55, 10},
            {1130, K::Check, "MTF", 59, 15, 30, 10},
            {1131, K::Edit, "", 66, 26, 21, 12},
            {1132, K::Edit, "", 66, 41, 22, 12},
            {1133, K::Static, "Bl.", 55, 28, 9, 8},
            {1134, K::Static, "W", 55, 43, 8, 8},
            {1139, K::Check, "Focus curve", 457, 0, 55, 10},
            {1140, K::Check, "Average", 191, 0, 43, 10},
            {1138, K::Edit, "", 231, 0, 21, 12},
            {1110, K::Group, "A2 positions", 7, 213, 52, 73},
            {1111, K::Button, "Adjust Pat.", 11, 224, 44, 10},
            {1112, K::Button, "Parking Pos.", 11, 235, 44, 11},
            {1114, K::Button, "Focus 3.3", 11, 248, 44, 10},
            {1115, K::Button, "Calib. Pos.", 11, 260, 44, 10},
            {1121, K::Button, "Goto White", 11, 272, 44, 10},
            {1141, K::Check, "sRGB", 252, 0, 31, 10},
            {1142, K::Frame, "Focus Test", 518, 7, 81, 278},
            {1143, K::Button, "Fine tune SWU", 527, 294, 72, 14},
            {1146, K::Check, "SCA", 57, 178, 30, 10},
            {1023, K::Group, "DPI Mode", 7, 116, 38, 38},
            {1002, K::Radio, "DPI 0", 13, 127, 30, 10},
            {1004, K::Radio, "DPI 1", 13, 141, 29, 10},
            {1159, K::Frame, "LPF Control", 95, 149, 421, 27},
            {1160, K::Button, "Kestro", 68, 253, 25, 14},
            {1147, K::Check, "Diff Scan", 57, 227, 35, 9},
            {1162, K::Frame, "WidthControle", 543, 322, 46, 83},
            {1161, K::Button, "3X_W", 68, 271, 25, 14},
            {1163, K::Button, "Fix X", 67, 236, 25, 14},
            {1164, K::Button, "Test", 65, 75, 25, 14},
            {1165, K::Check, "RGB", 15, 158, 31, 10},
            {1166, K::Button, "OSA", 65, 103, 25, 14},
            {1148, K::Check, "LGO", 63, 191, 31, 10},
            {1167, K::Button, "Save Start Stop", 10, 200, 66, 14},
            {1149, K::Check, "Show St/St", 11, 216, 53, 10},
            {1168, K::Button, "STD", 65, 89, 25, 14},
        }};
    return t;
}

// ---- Set-up ----
int OldStartColour(const OscScannerKind& k)
{
    // In the numbering of OldColourName, 2 is blue and 4 falls to gray. Either condition alone is
    // enough to start in blue.
    if (k.colour || k.page193Byte85Bit0)
        return 2;
    return 4;
}

// Collects the start-up state without applying it. Entries are appended in step order and an id
// can occur twice: outside factory mode 1138 is hidden in step 10 and again in step 11, with the
// same value.
OscStartUpPlan PlanOldStartUp(const OscScannerKind& k, bool factoryMode)
{
    OscStartUpPlan p;
    auto hide = [&](int id) { p.visibility.emplace_back(id, false); };
    auto show = [&](int id) { p.visibility.emplace_back(id, true); };
    p.olderScanner = true;
    // 2. Family group 2: the K-plate view.
    p.cameraAdjustMode = k.familyGroup2;
    // In this view the radio 1108 is reused as "Camera Adjust" and its neighbours 1104 and 1105
    // go. Button 1167 stays in place but disabled, whereas the other branch hides it together with
    // the two K-plate controls.
    if (p.cameraAdjustMode) {
        show(1159);
        show(1162);
        p.texts[1108] = "Camera Adjust";
        hide(1104);
        hide(1105);
        p.enabling.emplace_back(1167, false);
        hide(1126);
        p.presetResult997 = true;
    } else {
        hide(1159);
        hide(1162);
        hide(1148);
        hide(1167);
        hide(1149);
    }
    // 5. "Diff Scan" in factory mode only.
    if (!factoryMode)
        hide(1147);
    // 6.
    p.dummyCameraFlags = k.dummyCamera && k.widthInches == 36;
    // 8. DPI modes: buttons for the first two, 600 dpi selected and written.
    if (k.dpiModeCount < 2) {
        // With fewer than two modes there is nothing to choose, so the group and both radios go
        // and no DPI mode is written.
        hide(1023);
        hide(1002);
        hide(1004);
    } else {
        // The selection is fixed at 600, and a radio is ticked only if its mode has that value.
        // Modes of 300 and 600 give the captions "&300" and "&600", with 1002 clear and 1004
        // ticked.
        p.currentDpi = 600;
        p.texts[1002] = "&" + std::to_string(k.dpiOfMode[0]);
        p.texts[1004] = "&" + std::to_string(k.dpiOfMode[1]);
        p.checks[1002] = k.dpiOfMode[0] == 600;
        p.checks[1004] = k.dpiOfMode[1] == 600;
        p.writeDpiMode = true;
    }
    // 9. The SWU display and the A2 controls.
    for (int id : {1142, 1143, 1110, 1111, 1112, 1114, 1115, 1121})
        hide(id);
    // 10. MTF limits, sRGB, the averaging count, Focus curve.
    if (factoryMode) {
        p.fillMtfEdits = true;
    } else {
        hide(1141);
        hide(1138);
        hide(1139);
        // Outside factory mode the MTF controls survive for one model only; there the limits are
        // filled in just as in factory mode.
        if (k.model == kModelWithMtf) {
            p.fillMtfEdits = true;
        } else {
            hide(1129);
            // These five ids are consecutive in the template: the MTF box, its two edits and their
            // two labels. A new control numbered inside this range would be hidden with them.
            for (int id = 1130; id <= 1134; ++id)
                hide(id);
        }
    }
    // 11.
    if (factoryMode) {
        p.showAverageCount = true;
    } else {
        hide(1138);
        hide(1140);
    }
    // 12. "Use Pixel Mask".
    if (k.page193Byte124Bit0) {
        hide(1120);
    } else {
        // Without the page bit the mask is to be switched off in both modes, but its box is
        // offered in factory mode only. With the bit set, the box is hidden and no switching is
        // planned.
        p.switchPixelMaskOff = true;
        p.pixelMaskBoxShown = factoryMode;
        if (!factoryMode)
            hide(1120);
    }
    // 13.
    show(1098);
    // 15.
    p.checks[1001] = true;
    p.checks[1003] = false;
    p.checks[1103] = true;
    p.checks[1104] = false;
    p.checks[1105] = false;
    // 17.
    p.loadReferenceProfiles = !k.familyGroup2;
    // 19.
    p.startColour = OldStartColour(k);
    p.hideColourButtons = ColourButtonsHidden(k);
    // PlanColourButtons receives nothing but the plan, so the start colour and the hide flag have
    // to be in it before this call.
    PlanColourButtons(p);
    return p;
}

// ---- Layout ----
OldMeasuredLayout MeasureOldLayout(const OldLayoutInputs& in)
{
    // The margins are distances between controls as they stand, so this has to run before the
    // views are moved. In the template's own units the gap is 309 - (95 + 207) = 7 and the line
    // height is 8, from the "LPF " text.
    OldMeasuredLayout out;
    OldLayoutMetrics& m = out.metrics;
    m.leftMargin = in.leftDetail.x;
    m.gap = in.rightDetail.x - in.leftDetail.Right();
    // The right margin reaches from the right detail view to the far edge of the Dummy control, so
    // it contains the whole focus column: 605 - 516 = 89 in template units.
    m.rightMargin = in.dummy.Right() - in.rightDetail.Right();
    m.focusTop = in.overview.y;
    m.bottomMargin = in.dummy.Bottom() - in.leftDetail.Bottom();
    m.scrollHeight = in.overviewScroll.h;
    m.lineHeight = in.lpfText.h;
    m.belowReference = in.dialogHeight - in.referenceButton.Bottom();
    m.focusWidth = in.focusText.w;
    out.dialogWidth = in.dialogWidth;
    // Without the focus column the dialog ends shortly after the views. The new margin is computed
    // first because the width uses it: in template units 518 - 516 = 2, then 518 + 2 + 2 = 522.
    if (!in.focusColumnShown) {
        out.narrowed = true;
        m.rightMargin = in.focusText.x - in.rightDetail.Right();
        out.dialogWidth = in.focusText.x + m.rightMargin + 2;
    }
    return out;
}

// Stacks the views in bands. The overview and the detail row are each D high including their
// scroll bar, the reference row is E high, and strips of L separate them. The heights add up to H:
// 3L + 2D without the reference row, 4L + 2D + E with it.
OldFitResult FitOldViews(const OldLayoutMetrics& m, int width, int height, bool referenceShown)
{
    OldFitResult f;
    const int L = m.lineHeight;
    const int S = m.scrollHeight;
    const int M = m.leftMargin;
    const int G = m.gap;
    const int R = m.rightMargin;
    const int W = width;
    const int H = height;
    int D = 0;
    int E = 0;
    if (referenceShown) {
        D = static_cast<int>((H - 4 * L) * 0.385);
        // E takes what is left instead of its own percentage, so rounding loses no pixel. For H =
        // 1000 and L = 20, D is 354 (from 354.2) and E is 920 - 708 = 212; without the reference
        // row D is 470.
        E = H - 4 * L - 2 * D;
    } else {
        D = static_cast<int>((H - 3 * L) * 0.5);
    }
    // In a window lower than its text strips both heights come out negative. H = 60 and L = 20
    // give D = -7 and E = -6, and both become 0.
    D = std::max(0, D);
    E = std::max(0, E);
    f.viewHeight = D;
    f.referenceHeight = E;
    f.overview = PixelRectFromEdges(M, L, W - R, L + D - S);
    f.overviewScroll = PixelRectFromEdges(M, L + D - S, W - R, L + D);
    // Both detail views get half of the width left after margins and gap. With W = 800, M = 100, R
    // = 90 and G = 10 the left one spans 100 to 400 and the right one 410 to 710. An odd remainder
    // goes to the right view, so the gap stays exactly G.
    const int leftRight = M + (W - M - R - G) / 2;
    const int rightLeft = M + G + (W - R - G - M) / 2;
    const int detailTop = D + 2 * L;
    const int detailBottom = 2 * L + 2 * D - S;
    f.leftDetail = PixelRectFromEdges(M, detailTop, leftRight, detailBottom);
    f.leftScroll = PixelRectFromEdges(M, detailBottom, leftRight, 2 * D + 2 * L);
    f.rightDetail = PixelRectFromEdges(rightLeft, detailTop, W - R, detailBottom);
    f.rightScroll = PixelRectFromEdges(rightLeft, detailBottom, W - R, 2 * D + 2 * L);
    const int referenceTop = 2 * D + 3 * L;
    f.leftReference = PixelRectFromEdges(M, referenceTop, leftRight, referenceTop + E);
    f.rightReference = PixelRectFromEdges(rightLeft, referenceTop, W - R, referenceTop + E);
    // The focus column lies inside the right margin, one gap after the views, and follows the
    // window's height through the bottom margin.
    const int focusLeft = W - R + G;
    f.focusColumn = PixelRectFromEdges(focusLeft, m.focusTop, focusLeft + m.focusWidth, H - m.bottomMargin);
    return f;
}

// Reads from c just the values it carries over, such as outer edges, bottoms, bar height and the
// overview's position and width. The mode can therefore be switched back and forth on the last
// result without the views drifting.
OldKPlateRects ArrangeOldKPlateViews(const OldKPlateRects& c, bool on)
{
    OldKPlateRects r = c;
    const int O = c.overview.y;
    const int S = c.overviewScroll.h;
    const int B = c.leftDetail.Bottom();
    const int V = c.overview.w;
    // The height is solved from the rows that must fit above B: two views, one bar and two
    // spacings, or three of each but the bar when on. With B = 650, O = 20 and S = 10 this gives
    // 300 when off and 580 / 3 = 193 when on.
    const int h = on ? (B - 3 * O - S) / 3 : (B - 2 * O - S) / 2;
    // When on, a tenth of the width and an extra spacing are given up to make a middle column. V =
    // 1000 and O = 20 give views 490 wide when off and 430 when on, which leaves 140 between them.
    const int w = on ? (V * 9 / 10 - 2 * O) / 2 : (V - O) / 2;
    // The detail views keep their bottoms; the overview and its bar take the top row.
    r.leftDetail = PixelRectFromEdges(c.leftDetail.x, c.leftDetail.Bottom() - h, c.leftDetail.x + w,
                                      c.leftDetail.Bottom());
    r.leftScroll = PixelRectFromEdges(c.leftScroll.x, c.leftScroll.y, c.leftScroll.x + w, c.leftScroll.Bottom());
    r.rightDetail = PixelRectFromEdges(c.rightDetail.Right() - w, c.rightDetail.Bottom() - h, c.rightDetail.Right(),
                                       c.rightDetail.Bottom());
    r.rightScroll = PixelRectFromEdges(c.rightScroll.Right() - w, c.rightScroll.y, c.rightScroll.Right(),
                                       c.rightScroll.Bottom());
    r.overview = PixelRectFromEdges(c.overview.x, O, c.overview.Right(), O + h);
    r.overviewScroll = PixelRectFromEdges(c.overviewScroll.x, O + h + 1, c.overviewScroll.Right(), O + h + 1 + S);
    // The reference views copy their left and right edges from the detail views in r, so they have
    // to come after those have been set.
    r.leftReference = PixelRectFromEdges(r.leftDetail.x, c.leftReference.y, r.leftDetail.Right(),
                                         c.leftReference.Bottom());
    r.rightReference = PixelRectFromEdges(r.rightDetail.x, c.rightReference.y, r.rightDetail.Right(),
                                          c.rightReference.Bottom());
    if (on) {
        // The LPF control takes the third row, between the overview's bar and the detail views.
        // With the numbers above the bar ends at 224, so the control runs from 245 to 457 - 21 =
        // 436.
        r.lpfControl = PixelRectFromEdges(r.overviewScroll.x, O + r.overviewScroll.Bottom() + 1,
                                          r.overviewScroll.Right(), r.leftDetail.y - O - 1);
        r.widthCentre = PixelRectFromEdges(r.leftDetail.Right(), r.leftDetail.y - O, r.rightDetail.x,
                                           r.leftScroll.Bottom());
    }
    return r;
}

// ---- Colour ----
OldColourChange PlanOldColourSelection(int previous, int colour)
{
    OldColourChange c;
    static const char* const kLog[] = {"red 2", "green 3", "Blue 4", "", "gray 5"};
    if (colour >= 0 && colour <= 4)
        c.log = kLog[colour];
    // Selecting gray asks for a new scan mode and a stop whatever was selected before. Leaving
    // gray does the same through the test below, while a change between two colours, such as 0 to
    // 1, needs neither.
    if (colour == 4) {
        c.scaEnabled = false;
        c.changeScanMode = true;
        c.stop = true;
        return c;
    }
    c.changeScanMode = previous == 4;
    c.stop = c.changeScanMode;
    return c;
}

// Every value other than 0, 1 and 2 is named "GRAY", including 3 and values out of range.
const char* OldColourName(int colour)
{
    switch (colour) {
    case 0: return "RED";
    case 1: return "GREEN";
    case 2: return "BLUE";
    default: return "GRAY";
    }
}

// ---- Check boxes ----
OldCheckEffect ApplyOldCheckBox(int id, const OldCheckState& s, OldScopeFlags& f)
{
    // Flags are changed here at once, while anything that touches a control or a test object is
    // only noted in e for the caller to do.
    OldCheckEffect e;
    switch (id) {
    case 1126:
        e.setLogging = s.checked;
        break;
    case 1128:
        f.markers = s.checked;
        f.markersCopy = s.checked;
        break;
    case 1129:
        // Quick correction is accepted only while the scan is uncorrected. An untick, and a tick
        // while corrected, both take the other branch, which drops MTF along with it.
        if (s.checked && !s.corrected) {
            f.quickCorrect = true;
            e.restartQuickAverage = true;
            e.enableMtf = true;
            e.createFocusTest = true;
        } else {
            f.quickCorrect = false;
            if (f.mtf) {
                e.uncheckMtf = true;
                f.mtf = false;
            }
        }
        break;
    case 1130:
        // Gray refuses MTF and has the box unticked again. In colour, MTF needs corrected lines,
        // from either the full or the quick correction.
        if (s.gray) {
            e.uncheck = true;
            f.mtf = false;
        } else if (s.checked && (s.corrected || s.quickCorrect)) {
            f.mtf = true;
            e.createMtfTest = true;
        } else {
            f.mtf = false;
        }
        break;
    case 1139:
        // Without a focus test the click is ignored and the flag keeps its value.
        if (s.focusTest)
            f.focusCurve = s.checked;
        break;
    case 1141:
        // The only box here that asks for both a stop and a restart, whichever way it is clicked.
        f.restart = true;
        f.stop = true;
        f.srgb = s.checked;
        break;
    case 1146:
        if (s.checked) {
            f.stitch.SetBoth();
            e.enableTextLabel = true;
        } else {
            f.stitch.ClearBoth();
        }
        break;
    case 1147:
        f.diffScan = s.checked;
        break;
    case 1148:
        f.liveGainOffset = s.checked;
        break;
    case 1149:
        f.showStartStop = s.checked;
        // Only unticking asks for the old marks to be cleared; after a tick they are needed. The
        // RGB box treats its overlays the same way.
        e.clearMarkers = !s.checked;
        break;
    case 1165:
        f.rgb = s.checked;
        e.removeOverlays = !s.checked;
        break;
    default:
        break;
    }
    return e;
}

// ---- K-plate view ----
std::string CentreOffsetCaption(const double means[5])
{
    // The means array must hold five values. A very large number can need over 300 digits, in
    // which case snprintf cuts the text at 263 characters and still ends it properly.
    char text[264];
    std::snprintf(text, sizeof text, "Camera Center offset:  %.2f  %.2f  %.2f  %.2f  %.2f", means[0], means[1], means[2],
                  means[3], means[4]);
    return text;
}

double KPlateCentreReference(int pixelsOfA, bool hasLayout, int cisStopOfSelected)
{
    // Dividing by 2.0 keeps half pixels: 7000 and 6501 give 6750.5.
    if (hasLayout)
        return (pixelsOfA + cisStopOfSelected) / 2.0;
    return pixelsOfA / 2.0;
}

WidthCentreValues WidthCentreFor(bool valid, double widthMean, double centreMean, double widthValue, int leftEdgeState,
                                 int rightEdgeState)
{
    WidthCentreValues v;
    // An invalid measurement returns the default values and ignores the other arguments, so
    // callers may pass zeros.
    if (!valid)
        return v;
    v.width = widthMean;
    v.centre = centreMean;
    v.widthGood = widthValue > 0.0;
    v.centreGood = leftEdgeState != 3 && rightEdgeState != 3;
    return v;
}

// ---- Show St/St ----
void MarkStartStop(const StartStopMarkInputs& in, std::vector<uint8_t>& markers)
{
    // The vector's size sets the picture length and stays as it is. The passes below depend on
    // their order, because later ones overwrite earlier values or choose their own value from what
    // they find.
    std::fill(markers.begin(), markers.end(), 0);
    const int size = static_cast<int>(markers.size());
    auto at = [&](int i) -> uint8_t* { return i >= 0 && i < size ? &markers[static_cast<size_t>(i)] : nullptr; };
    auto fill = [&](int from, int to, uint8_t value) {
        for (int i = std::max(0, from); i <= to && i < size; ++i)
            markers[static_cast<size_t>(i)] = value;
    };
    // The limit of 8 keeps before[c + 1] inside its nine entries.
    const int cameras = std::clamp(in.cameras, 0, 8);
    // before[c] is the number of pixels ahead of camera c. Three cameras of 5000 pixels give 0,
    // 5000, 10000 and 15000; a negative count adds nothing.
    int before[9] = {};
    for (int c = 0; c < cameras; ++c)
        before[c + 1] = before[c] + std::max(0, in.pixels[c]);
    // A range that was not read (start below 0) marks nothing.
    auto read = [](int start, int stop) { return start >= 0 && stop >= start; };
    if (read(in.set0Start, in.set0Stop))
        fill(in.set0Start, in.set0Stop, 3);
    if (in.option13 >= 0)
        if (uint8_t* p = at(in.option13 + in.option13Stop))
            *p = 6;
    // Set 1 is counted from the start of the last camera. With three cameras of 5000 pixels, 100
    // to 200 becomes 10100 to 10200.
    const int shift = cameras > 0 ? before[cameras - 1] : 0;
    if (read(in.set1Start, in.set1Stop))
        fill(in.set1Start + shift, in.set1Stop + shift, 3);
    // A free pixel becomes 2 and one already marked becomes 1. If set 0 covers 10 to 50 and camera
    // 0's range is 40 to 60, then 40 to 50 turn to 1 and 51 to 60 to 2.
    for (int c = 0; c < cameras; ++c)
        if (read(in.rangeStart[c], in.rangeStop[c]))
            for (int i = std::max(0, in.rangeStart[c] + before[c]); i <= in.rangeStop[c] + before[c] && i < size; ++i)
                markers[static_cast<size_t>(i)] = markers[static_cast<size_t>(i)] == 0 ? 2 : 1;
    // Here overlap gives 1 again but free pixels get 5. Continuing the example, 55 to 70 turns 55
    // to 60 into 1 and 61 to 70 into 5.
    for (int c = 0; c < cameras; ++c)
        if (read(in.cisStart[c], in.cisStop[c]))
            for (int i = std::max(0, in.cisStart[c] + before[c]); i <= in.cisStop[c] + before[c] && i < size; ++i)
                markers[static_cast<size_t>(i)] = markers[static_cast<size_t>(i)] != 0 ? 1 : 5;
    // Marks both sides of each joint between cameras, last of all so that nothing covers them.
    // With a resolution of 600 and a joint at 5000, pixels 4900 and 5100 become 4; the outer ends
    // of the picture get no mark.
    const int sixth = in.resolution / 6;
    for (int c = 0; c < cameras; ++c) {
        if (c > 0)
            if (uint8_t* p = at(before[c] + sixth))
                *p = 4;
        if (c < cameras - 1)
            if (uint8_t* p = at(before[c + 1] - sixth))
                *p = 4;
    }
}

}  // namespace qln::optotune
