/*
 * Supplies the fixed tables and rules of the oscilloscope dialog: texts, control templates,
 * start-up state, edit fields, layout, print header, line averaging and the stepwise SWU sequence.
 * ReadOscScannerKind copies the scanner's properties into a plain structure, and PlanStartUp turns
 * that into a plan of visibility, texts and checks without touching a control. Control ids tie the
 * templates, the plan and the camera button table together, so a changed id has to change in all
 * of them. State that outlives a call is the averaging counter, the sums and the step, the last
 * two held by the caller.
 */
#include "optotune/oscilloscope/OscilloscopeRules.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/run_program.h"
#include "scanner/CScanner.h"
#include "scanner/ConFileNames.h"

namespace qln::optotune {

// The table is built on first use and lives until the program ends, so the returned reference
// stays valid. An unknown id gives a shared empty string and no error.
const std::string& OscString(int id)
{
    static const std::map<int, std::string> kTable = {
        {616, "Red"},
        {617, "Green"},
        {618, "Blue"},
        {627, ".con"},
        {628, "Light profile (*.CON)|*.con|*_LPF.CON)|*_LPF.con|All Files (*.*)|*.*||"},
        {629, "*.con"},
        {631, "9. Camera Adjustment"},
        {633, "Please wait..."},
        {659, "Extended Thickness is ON.\nLower Original Guide Plate.\nThen Press OK to continue."},
        {673, "Scanner name:"},
        {674, "Date:"},
        {675, "Time:"},
        {677, "Scanner ID:"},
        {684, "Color:"},
        {686, "OK"},
        {687, "Failed"},
        {688, "Remove Ref. Image"},
        {689, "Reference &Image"},
    };
    static const std::string kEmpty;
    const auto it = kTable.find(id);
    return it == kTable.end() ? kEmpty : it->second;
}

// ---- Templates ----
namespace {
using K = OscControlKind;
}

// Several controls share the same place, such as the motor group 1109 and the positions group
// 1110; PlanStartUp hides one set or the other. A control's id is therefore its identity, not its
// position or text: "Check1" and "Focus Test" occur twice.
const DialogTemplate& OscilloscopeTemplate()
{
    static const DialogTemplate t{
        "Software Oscilloscope",
        606,
        427,
        {
            {2, K::Button, "E&xit", 7, 307, 41, 14},
            {1136, K::Group, "Color", 7, 9, 84, 51},
            {1078, K::Radio, "Red", 15, 18, 30, 10},
            {1079, K::Radio, "Green", 15, 28, 30, 10},
            {1080, K::Radio, "Blue", 15, 38, 30, 10},
            {1098, K::Radio, "Gray", 15, 48, 30, 10},
            {1081, K::Frame, "Pic Area Left Detailview", 95, 183, 207, 126},
            {1083, K::HScroll, "", 95, 310, 208, 10},
            {1122, K::Group, "Camera", 47, 129, 43, 55},
            {1084, K::Radio, "A", 50, 139, 18, 10},
            {1085, K::Radio, "B", 50, 150, 18, 10},
            {1086, K::Radio, "C", 50, 161, 18, 10},
            {1087, K::Radio, "D", 50, 172, 18, 10},
            {1100, K::Radio, "E", 69, 139, 18, 10},
            {1101, K::Radio, "F", 69, 150, 18, 10},
            {1145, K::Radio, "G", 69, 161, 18, 10},
            {1144, K::Radio, "H", 69, 172, 18, 10},
            {1082, K::Frame, "Pic Area Overview", 96, 8, 420, 85},
            {1089, K::HScroll, "", 96, 98, 420, 10},
            {1090, K::Frame, "Pic Area Right Detailview", 309, 183, 207, 126},
            {1091, K::HScroll, "", 309, 310, 208, 10},
            {1088, K::Static, "Dummy", 516, 289, 89, 29, true},
            {1092, K::Static, "Refresh Rate", 361, 0, 49, 8, true},
            {1093, K::Button, "&Zoom All", 7, 75, 84, 14},
            {1094, K::Button, "&Print", 49, 289, 42, 14},
            {1097, K::Button, "&Save", 7, 289, 41, 14},
            {1022, K::Group, "Light Profile", 7, 92, 84, 38},
            {1001, K::Radio, "&Uncorrected", 13, 102, 56, 12},
            {1003, K::Radio, "C&orrected", 13, 113, 46, 14},
            {1039, K::Button, "Execute", 0, 121, 12, 14, true},
            {1062, K::Check, "Check1", 69, 104, 10, 10, true, true},
            {1064, K::Check, "Check1", 69, 115, 10, 10, true, true},
            {1102, K::Group, "Detail View", 7, 182, 84, 69},
            {1103, K::Radio, "&Normal", 12, 191, 38, 10},
            {1108, K::Radio, "Lig&ht Profile", 12, 203, 75, 10},
            {1150, K::Radio, "&Single Camera Ajst.", 12, 215, 75, 10},
            {1104, K::Radio, "Scan Width", 546, 398, 53, 10},
            {1105, K::Radio, "Vertical Positioning", 526, 410, 73, 10},
            {1109, K::Group, "Camera Motor", 547, 365, 52, 55},
            {1106, K::Button, "Forward (1)", 555, 406, 44, 14},
            {1107, K::Button, "Reverse (2)", 548, 406, 44, 14},
            {1095, K::Button, "Load", 49, 307, 42, 14},
            {1113, K::CentredStatic, "LPF ", 286, 0, 50, 8},
            {1116, K::Static, "Focus Test", 518, 7, 81, 279},
            {1117, K::Static, "Adjust:  x", 418, 0, 33, 8, true},
            {1096, K::Frame, "Pic Area Left Detailview2", 95, 329, 207, 89},
            {1099, K::Frame, "Pic Area Right Detailview2", 311, 323, 207, 89},
            {1118, K::Button, "Reference &Image", 7, 327, 84, 14},
            {1119, K::Static,
             "Note: The reference image is scaled in the height and only the wave form is important.\nAbsolute "
             "values as well as the position of the stitching wire may vary from scanner to scanner.",
             7, 346, 85, 65},
            {1120, K::Check, "Use Pixel Mask", 12, 0, 68, 10},
            {1126, K::Check, "Log", 46, 62, 28, 10, true},
            {1128, K::Check, "Markers", 84, 0, 38, 10, true},
            {1129, K::Check, "&Quick Correct", 129, 0, 55, 10},
            {1130, K::Check, "&MTF", 59, 15, 30, 10},
            {1131, K::Edit, "", 66, 26, 21, 12},
            {1132, K::Edit, "", 66, 41, 22, 12},
            {1133, K::Static, "Bl.", 55, 28, 9, 8},
            {1134, K::Static, "W", 55, 43, 8, 8},
            {1139, K::Check, "Focus curve", 457, 0, 55, 10},
            {1140, K::Check, "Average", 191, 0, 43, 10},
            {1138, K::Edit, "", 231, 0, 21, 12},
            {1110, K::Group, "A2 positions", 532, 347, 52, 73},
            {1111, K::Button, "Adjust Pat.", 555, 410, 44, 10},
            {1112, K::Button, "Parking Pos.", 547, 409, 44, 11},
            {1114, K::Button, "Focus 3.3", 545, 410, 44, 10},
            {1115, K::Button, "Calib. Pos.", 538, 402, 44, 10},
            {1121, K::Button, "Goto White", 543, 410, 44, 10},
            {1141, K::Check, "sRGB", 252, 0, 31, 10},
            {1142, K::Frame, "Focus Test", 518, 7, 81, 123},
            {1143, K::Button, "Fine tune SWU", 527, 294, 72, 14},
            {1146, K::Check, "SCA", 8, 267, 30, 10},
            {1023, K::Group, "DPI Mode", 7, 129, 38, 38},
            {1002, K::Radio, "DPI 0", 13, 140, 30, 10},
            {1004, K::Radio, "DPI 1", 13, 154, 29, 10},
            {1159, K::Frame, "LPF Control", 100, 129, 408, 37},
            {1160, K::Button, "Kestro", 65, 276, 25, 14},
            {1147, K::Check, "Diff Scan", 49, 267, 35, 9},
            {1162, K::Frame, "WidthControle", 543, 322, 46, 83},
            {1161, K::Button, "3X_W", 36, 276, 25, 14},
            {1163, K::Button, "Fix X", 7, 276, 25, 14},
            {1164, K::Button, "Test", 65, 88, 25, 14},
            {1165, K::Check, "RGB", 15, 62, 31, 10},
            {1166, K::Button, "OSA", 65, 116, 25, 14},
            {1148, K::Check, "LGO", 60, 191, 28, 10},
            {1167, K::Button, "Save Start Stop", 10, 224, 66, 14},
            {1149, K::Check, "Show Start Stop", 11, 240, 67, 10},
            {1168, K::Button, "STD", 65, 102, 25, 14},
            {1171, K::Button, "Vertical camera alignment", 7, 254, 85, 14},
            {1135, K::Check, "History view", 94, 109, 53, 10, true},
            {1137, K::Check, "Scale to selected", 162, 109, 70, 10, true},
            {1183, K::Edit, "", 60, 319, 33, 12},
            {1124, K::Static, "Lift Error Correction Factor", 9, 317, 86, 8},
        }};
    return t;
}

// The note has the id -1, the usual Windows mark for a static text that is never addressed.
const DialogTemplate& SelectLightProfileTypeTemplate()
{
    static const DialogTemplate t{"Select Light Profile Type",
                                  186,
                                  62,
                                  {
                                      {1071, K::Button, "&Adjustment", 7, 7, 50, 14},
                                      {1072, K::Button, "&Focus", 67, 7, 50, 14},
                                      {1073, K::Button, "&Light Profile", 127, 7, 52, 14},
                                      {-1, K::Static, "Select a buttom to create a default name.", 7, 30, 172, 8},
                                  }};
    return t;
}

// Ids are unique only within a template: 1106 is Cancel here but the forward button in the main
// dialog, and 1034 occurs again in WarningTemplate.
const DialogTemplate& WaitTemplate()
{
    static const DialogTemplate t{"Camera Adjust",
                                  150,
                                  40,
                                  {
                                      {1034, K::CentredStatic, "Please wait.", 7, 10, 136, 8},
                                      {1106, K::Button, "Cancel", 50, 22, 50, 14, true},
                                  }};
    return t;
}

const DialogTemplate& WarningTemplate()
{
    static const DialogTemplate t{"Save Start Stop values",
                                  220,
                                  90,
                                  {
                                      {1, K::DefButton, "&Save Start Stop", 30, 68, 70, 14},
                                      {1172, K::Button, "&Cancel", 120, 68, 70, 14},
                                      {1034, K::CentredStatic, "", 7, 7, 206, 54},
                                  }};
    return t;
}

int MulDivRound(int value, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    // The product is formed in 64 bits, as two large ints would overflow before the division.
    const long long p = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Halves round away from zero on both sides, since a negative product is rounded as a positive
    // one and negated. 7 * 6 / 4 = 10.5 gives 11, and -7 gives -11.
    const long long r = p >= 0 ? (p + half) / denominator : -((-p + half) / denominator);
    return static_cast<int>(std::clamp<long long>(r, INT_MIN, INT_MAX));
}

// The edges are converted and the size is their difference, so controls that share an edge in
// dialog units also meet in pixels. With a character width of 6, x = 7 and w = 41 give edges 11
// and 72 and a width of 61; converting 41 alone would give 62.
PixelRect DialogUnitsToPixels(const DialogBaseUnits& u, int x, int y, int w, int h)
{
    const int left = MulDivRound(x, u.averageCharWidth, 4);
    const int top = MulDivRound(y, u.height, 8);
    const int right = MulDivRound(x + w, u.averageCharWidth, 4);
    const int bottom = MulDivRound(y + h, u.height, 8);
    return {left, top, right - left, bottom - top};
}

// ---- Start-up ----
OscScannerKind ReadOscScannerKind(CScanner& s)
{
    OscScannerKind k;
    k.type = s.GetScannerType();
    k.family = s.GetScannerFamily();
    k.generation = s.GetGeneration();
    k.cameraCount = s.GetCameraCount();
    k.dpiModeCount = s.GetDpiModeCount();
    // Modes 0 and 1 are asked for only when both exist. PlanStartUp applies the same limit before
    // it uses the two values.
    if (k.dpiModeCount >= 2) {
        k.dpiOfMode[0] = s.GetDpiOfMode(0);
        k.dpiOfMode[1] = s.GetDpiOfMode(1);
    }
    k.colour = s.IsColorScanner();
    k.familyGroup2 = s.IsFamilyGroup2();
    k.family11 = s.IsFamily11();
    k.dummyCamera = s.HasDummyCamera();
    k.widthInches = s.GetScannerWidthInches();
    k.model = s.InquiryPages().GetUInt8(PageC0, 65, 0);
    k.page193Byte85Bit0 = s.InquiryPages().GetFlag(PageC1, 85, 0, false);
    k.page193Byte124Bit0 = s.InquiryPages().GetFlag(PageC1, 124, 0, false);
    return k;
}

bool PlannedShown(const std::vector<std::pair<int, bool>>& visibility, int id, bool initial)
{
    bool shown = initial;
    // The list is a log of decisions in order, so the search goes on to the end and the last entry
    // for an id wins. An id without an entry keeps its initial state.
    for (const auto& [i, on] : visibility)
        if (i == id)
            shown = on;
    return shown;
}

bool OscStartUpPlan::IsShown(int id, bool initial) const { return PlannedShown(visibility, id, initial); }

// The results 0 to 2 index the first three colour buttons, and 4 stands for none of them. Without
// colour but with the page bit set, generation 6 starts with 2 and generation 5 with 1.
int StartColour(const OscScannerKind& k)
{
    if (k.colour)
        return 2;
    if (k.generation > 5 && k.page193Byte85Bit0)
        return 2;
    return k.page193Byte85Bit0 ? 1 : 4;
}

// One reason is enough to keep the buttons: colour, the page bit, or generation 8 and later.
bool ColourButtonsHidden(const OscScannerKind& k)
{
    return !k.colour && !k.page193Byte85Bit0 && k.generation < 8;
}

// Needs startColour and hideColourButtons to be set already. Hidden buttons get no check entries;
// otherwise all four are cleared first and then exactly one is set.
void PlanColourButtons(OscStartUpPlan& p)
{
    const int kButtons[] = {1078, 1079, 1080, 1098};
    for (int id : kButtons) {
        if (p.hideColourButtons)
            p.visibility.emplace_back(id, false);
        else
            p.checks[id] = false;
    }
    // The first three array places match colours 0 to 2, so their order matters. Another colour,
    // such as 4, checks 1098.
    if (!p.hideColourButtons)
        p.checks[p.startColour >= 0 && p.startColour <= 2 ? kButtons[p.startColour] : 1098] = true;
}

// Entries are added in an order that carries meaning, because PlannedShown lets the last one win.
// A later rule can thus overrule an earlier one, and hiding an id twice does no harm.
OscStartUpPlan PlanStartUp(const OscScannerKind& k, bool factoryMode, bool spareProgram)
{
    OscStartUpPlan p;
    auto hide = [&](int id) { p.visibility.emplace_back(id, false); };
    auto show = [&](int id) { p.visibility.emplace_back(id, true); };
    // Any type other than 7 and 8 counts as older, and this later keeps several controls visible
    // outside factory mode.
    p.olderScanner = k.type != 7 && k.type != 8;
    // Camera adjust mode.
    p.cameraAdjustMode = k.familyGroup2 || k.family11;
    if (p.cameraAdjustMode) {
        p.enabling.emplace_back(1135, true);
        p.texts[1108] = "Camera Adjust";
        hide(1104);
        hide(1105);
        p.enabling.emplace_back(1167, false);
        hide(1126);
        p.presetResult997 = !spareProgram;
    } else {
        hide(1148);
        hide(1167);
        hide(1149);
    }
    // Hidden for everyone first; the factory entry that follows overrules it.
    hide(1147);
    if (factoryMode)
        show(1147);
    p.dummyCameraFlags = k.dummyCamera && k.widthInches == 36;
    // DPI modes.
    if (k.dpiModeCount < 2) {
        hide(1023);
        hide(1002);
        hide(1004);
    } else {
        p.currentDpi = k.dpiOfMode[0];
        // In a button text the ampersand marks the next character as the access key, here the
        // first digit of the resolution.
        p.texts[1002] = "&" + std::to_string(k.dpiOfMode[0]);
        p.texts[1004] = "&" + std::to_string(k.dpiOfMode[1]);
        p.checks[1002] = k.dpiOfMode[0] == p.currentDpi;
        // The second condition keeps both radio buttons from being checked when the two modes have
        // the same resolution.
        p.checks[1004] = k.dpiOfMode[1] == p.currentDpi && k.dpiOfMode[0] != p.currentDpi;
        p.writeDpiMode = true;
    }
    // These are hidden whatever the scanner or mode, even where an earlier branch has already
    // dealt with the same id.
    for (int id : {1164, 1168, 1062, 1166, 1163, 1160, 1161, 1146, 1128, 1126, 1117, 1092, 1118})
        hide(id);
    if (!k.IsA2()) {
        hide(1142);
        hide(1143);
        for (int id : {1110, 1111, 1112, 1114, 1115, 1121, 1143})
            hide(id);
    } else {
        // The motor controls give way to the A2 position controls, which lie in the same corner of
        // the dialog.
        hide(1108);
        hide(1105);
        hide(1109);
        hide(1106);
        hide(1107);
    }
    // Outside factory mode a type 7 or 8 scanner loses the measuring controls. Model 36 is the
    // exception: it keeps 1129 and the MTF controls 1130 to 1134, so their edits need filling.
    if (!factoryMode && !p.olderScanner) {
        hide(1141);
        if (k.model != 36)
            hide(1129);
        hide(1138);
        hide(1139);
        if (k.model == 36) {
            p.fillMtfEdits = true;
        } else {
            for (int id = 1130; id <= 1134; ++id)
                hide(id);
        }
    } else {
        p.fillMtfEdits = true;
    }
    // 1138 is hidden again here because an older scanner skips the branch above.
    if (!factoryMode) {
        hide(1138);
        hide(1140);
    } else {
        p.showAverageCount = true;
    }
    // Without the page bit the pixel mask is switched off, and its box stays only in factory mode
    // or on older scanners. With the bit the box is hidden in every mode.
    if (!k.page193Byte124Bit0) {
        p.switchPixelMaskOff = true;
        if (!factoryMode && !p.olderScanner)
            hide(1120);
        else
            p.pixelMaskBoxShown = true;
    } else {
        hide(1120);
    }
    // Must come before PlanColourButtons, whose entry hiding 1098 would otherwise be overruled by
    // this one.
    show(1098);
    p.checks[1001] = true;
    p.checks[1003] = false;
    p.checks[1103] = true;
    p.checks[1104] = false;
    p.checks[1105] = false;
    p.loadReferenceProfiles = !p.cameraAdjustMode;
    // Both values have to be in the plan before PlanColourButtons reads them.
    p.startColour = StartColour(k);
    p.hideColourButtons = ColourButtonsHidden(k);
    PlanColourButtons(p);
    return p;
}

int CameraButtonId(int camera)
{
    // The place in the table is the camera number. The ids do not rise evenly, and the last two
    // run backwards, so arithmetic on the id would pick wrong cameras.
    static const int kIds[8] = {1084, 1085, 1086, 1087, 1100, 1101, 1145, 1144};
    return camera >= 0 && camera < 8 ? kIds[camera] : -1;
}

int CameraOfButton(int id)
{
    // Searching through CameraButtonId keeps the order in a single table. An id that belongs to no
    // camera gives -1.
    for (int c = 0; c < 8; ++c)
        if (CameraButtonId(c) == id)
            return c;
    return -1;
}

// Wraps after the last camera: with four cameras, 3 is followed by 0. Without cameras the answer
// is 0.
int NextCamera(int camera, int count)
{
    if (count < 1)
        return 0;
    return camera + 1 >= count ? 0 : camera + 1;
}

int PreviousCamera(int camera, int count)
{
    if (count < 1)
        return 0;
    // A camera number beyond the count is brought back to the last camera, so 9 with four cameras
    // gives 3. Camera 0 or a negative number wraps to the last one.
    return camera <= 0 ? count - 1 : std::min(camera - 1, count - 1);
}

// ---- Edits ----
int AtoiSaturated(const std::string& text)
{
    // Reads as atoi does: leading white space, one sign, then digits up to the first other
    // character. " 12abc" gives 12 and "abc" gives 0.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Capping at every digit keeps a long text from overflowing v. The cap lies one above
        // INT_MAX so that "-2147483648" still reads exactly; the final clamp brings a positive
        // value back to INT_MAX.
        if (v > static_cast<long long>(INT_MAX) + 1)
            v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        v = -v;
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

AverageEdit ApplyAverageText(const std::string& text, int current)
{
    // An emptied box keeps the current count and is left empty, so the user can clear it and type
    // a new number.
    if (text.empty())
        return {current, std::nullopt};
    const int n = AtoiSaturated(text);
    // The count is held within 1 to 256, and the box is rewritten only when the number was
    // changed: "300" becomes 256, and "abc" reads as 0 and becomes 1.
    if (n < 1)
        return {1, std::string("1")};
    if (n > 256)
        return {256, std::string("256")};
    return {n, std::nullopt};
}

std::optional<int> MtfLevelFromText(const std::string& text)
{
    // Only the first 100 characters are read. Empty text means no level, while text without a
    // number is a level of 0.
    const std::string t = text.substr(0, 100);
    if (t.empty())
        return std::nullopt;
    return AtoiSaturated(t);
}

// ---- Layout ----
PixelRect PixelRectFromEdges(int left, int top, int right, int bottom)
{
    // Edges in the wrong order, as in a window that is too small, give a size of 0 instead of a
    // negative one.
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

// Stacks a label strip of height u above each row of views. A row of height r holds a view of r -
// s with its scroll bar of height s beneath, so r must be settled before any rectangle.
OscFitResult FitViews(const OscLayoutMetrics& m, int width, int height, bool referenceShown)
{
    OscFitResult f;
    const int u = m.labelHeight;
    const int s = m.scrollHeight;
    int r = 0;
    if (referenceShown) {
        // Four strips are set aside here against three without the reference row.
        const int free = std::max(0, height - 4 * u);
        r = static_cast<int>(free * 0.385);
        // The reference row takes what the two truncated rows leave, so no pixel is lost. Height
        // 980 with u = 20 leaves 900, giving two rows of 346 and a reference row of 208.
        f.referenceRowHeight = free - 2 * r;
    } else {
        const int free = std::max(0, height - 3 * u);
        r = static_cast<int>(free * 0.5);
    }
    f.rowHeight = r;
    const int left = m.leftMargin;
    const int right = std::max(left, width - m.rightMargin);
    f.overview = PixelRectFromEdges(left, u, right, u + r - s);
    f.overviewScroll = PixelRectFromEdges(left, f.overview.Bottom(), right, f.overview.Bottom() + s);
    f.historyLineY = height / 3;
    const int middle = left + (right - left) / 2;
    // Half the gap is taken off on the left and the full gap added from there, so an odd gap keeps
    // its size: 5 puts the edges at middle - 2 and middle + 3. The limits keep both views inside a
    // narrow window.
    const int leftEnd = std::max(left, middle - m.gap / 2);
    const int rightStart = std::min(right, leftEnd + m.gap);
    const int detailTop = 2 * u + r;
    f.leftDetail = PixelRectFromEdges(left, detailTop, leftEnd, detailTop + r - s);
    f.leftScroll = PixelRectFromEdges(left, f.leftDetail.Bottom(), leftEnd, f.leftDetail.Bottom() + s);
    f.rightDetail = PixelRectFromEdges(rightStart, detailTop, right, detailTop + r - s);
    f.rightScroll = PixelRectFromEdges(rightStart, f.rightDetail.Bottom(), right, f.rightDetail.Bottom() + s);
    // Three label strips and two full rows lie above the reference views.
    const int refTop = 3 * u + 2 * r;
    f.leftReference = PixelRectFromEdges(left, refTop, leftEnd, refTop + f.referenceRowHeight);
    f.rightReference = PixelRectFromEdges(rightStart, refTop, right, refTop + f.referenceRowHeight);
    const int focusTop = f.overviewScroll.Bottom() + m.gap;
    f.focusText = PixelRectFromEdges(m.focusLeft, focusTop, width - m.focusRightMargin, focusTop + m.focusHeight);
    return f;
}

// Divides the given band into equal parts, without the label strips of FitViews. Two parts hold
// the overview and the detail views; the light profile mode adds a third for the LPF control.
OscDetailLayout LayoutDetailViews(const OscLayoutMetrics& m, int width, int top, int bottom, bool lightProfileMode)
{
    OscDetailLayout d;
    const int s = m.scrollHeight;
    const int left = m.leftMargin;
    const int right = std::max(left, width - m.rightMargin);
    const int extent = std::max(0, bottom - top);
    const int parts = lightProfileMode ? 3 : 2;
    const int part = extent / parts;
    d.overview = PixelRectFromEdges(left, top, right, top + part - s);
    d.overviewScroll = PixelRectFromEdges(left, d.overview.Bottom(), right, d.overview.Bottom() + s);
    const int detailTop = top + part;
    int detailRight = right;
    // The detail views give up a tenth of the width so that the width control fits beside them. An
    // area 1000 wide leaves them 900.
    if (lightProfileMode)
        detailRight = left + static_cast<int>((right - left) * 0.9);
    const int middle = left + (detailRight - left) / 2;
    const int leftEnd = std::max(left, middle - m.gap / 2);
    const int rightStart = std::min(detailRight, leftEnd + m.gap);
    d.leftDetail = PixelRectFromEdges(left, detailTop, leftEnd, detailTop + part - s);
    d.leftScroll = PixelRectFromEdges(left, d.leftDetail.Bottom(), leftEnd, d.leftDetail.Bottom() + s);
    d.rightDetail = PixelRectFromEdges(rightStart, detailTop, detailRight, detailTop + part - s);
    d.rightScroll = PixelRectFromEdges(rightStart, d.rightDetail.Bottom(), detailRight, d.rightDetail.Bottom() + s);
    if (lightProfileMode) {
        d.lpfControl = PixelRectFromEdges(left, top + 2 * part, right, top + 3 * part);
        // The left edge is limited to right, so a gap wider than the remaining strip gives an
        // empty control.
        d.widthControl = PixelRectFromEdges(std::min(right, detailRight + m.gap), detailTop, right, detailTop + part);
    }
    return d;
}

// ---- Printing ----
std::string PadTo15(const std::string& label)
{
    // Values line up in a column when the labels have 15 characters: "Scanner name:" has 13 and
    // gets two spaces. A longer label is not cut.
    std::string s = label;
    if (s.size() < 15)
        s.append(15 - s.size(), ' ');
    return s;
}

std::vector<std::string> PrintHeaderLines(const OscPrintInputs& in)
{
    std::vector<std::string> lines;
    lines.push_back(PadTo15(OscString(673)) + in.scannerName);
    // A scanner without an id gets no line for it, so the lines below move up by one.
    if (!in.scannerId.empty())
        lines.push_back(PadTo15(OscString(677)) + in.scannerId);
    lines.push_back(PadTo15(OscString(674)) + in.date);
    lines.push_back(PadTo15(OscString(675)) + in.time);
    // A colour other than 0 to 2 leaves the value blank, but the line is still printed.
    std::string colour;
    if (in.colour == 0)
        colour = OscString(616);
    else if (in.colour == 1)
        colour = OscString(617);
    else if (in.colour == 2)
        colour = OscString(618);
    lines.push_back(PadTo15(OscString(684)) + colour);
    if (in.mtfLines) {
        lines.push_back("MTF");
        lines.push_back(PadTo15("Limit:") + std::to_string(in.mtfLimit));
        lines.push_back(PadTo15("MaxDiffLimit:") + std::to_string(in.mtfMaxDiff));
        lines.push_back("m_iBlack:  " + std::to_string(in.mtfBlack));
        lines.push_back("m_iWhite:  " + std::to_string(in.mtfWhite));
    }
    if (lines.size() > 20)
        lines.resize(20);
    return lines;
}

// ---- Files ----
std::string ProposedSaveName(bool mtfDisplayWithTest, int lightProfileType, bool corrected)
{
    if (mtfDisplayWithTest)
        return "MTF.con";
    std::string name;
    // The name is filled in through the reference argument.
    MakeStandardConFileName(nullptr, name, lightProfileType, corrected, -1, 255);
    return name;
}

// ---- Averaging ----
int& AveragingCounter()
{
    // One counter serves all callers that pass none of their own. Two line streams averaged at the
    // same time need separate counters, or each would count the other's lines.
    static int counter = 0;
    return counter;
}

void ResetAveragingCounterForTesting() { AveragingCounter() = 0; }

bool AccumulateAverage(const uint8_t* line, int length, int count, std::vector<int32_t>& sums,
                       std::vector<uint8_t>& averaged, int* counterOfCaller)
{
    if (!line || length <= 0 || count < 1)
        return false;
    const size_t n = static_cast<size_t>(length);
    // sums alone decides whether both buffers are set up, so the two vectors must be kept and
    // passed as a pair. The new averaged buffer starts with the current line, which gives
    // something to show before the first average is complete.
    if (sums.size() < n + 100) {
        sums.assign(n + 100, 0);
        averaged.assign(n + 100, 0);
        std::copy(line, line + n, averaged.begin());
    }
    for (size_t i = 0; i < n; ++i)
        sums[i] += line[i];
    int& counter = counterOfCaller ? *counterOfCaller : AveragingCounter();
    ++counter;
    // The call that reaches count delivers the average and returns true; earlier calls only add.
    // The comparison is not for equality, so lowering count between calls still closes the
    // average.
    if (counter < count)
        return false;
    for (size_t i = 0; i < n; ++i)
        averaged[i] = static_cast<uint8_t>(std::clamp(sums[i] / count, 0, 255));
    std::fill(sums.begin(), sums.end(), 0);
    counter = 0;
    return true;
}

// ---- SWU assistance ----
void RunSwuAssistanceStep(int& step, ISwuAssistancePort& port)
{
    // Each call runs one stage and stores the next in step before it starts a scan or move, so the
    // following call resumes there. Each path closes the wait window opened here before it
    // continues or returns.
    port.ShowWait(OscString(633));
    // A failure is reported but does not stop the sequence; the step still advances.
    auto failed = [&](int code, const char* caption) {
        if (code != 0)
            port.ReportError(code, caption);
    };
    switch (step) {
    case 0:
        port.EnableSwuButtons(false);
        port.ResetRecord();
        // Set before the loop is stopped, so that even an immediate call back finds step 1.
        step = 1;
        if (port.LoopActive()) {
            port.StopLoopAndCallBack();
            break;
        }
        // The nested call opens its own wait window, so this one has to be closed first.
        port.CloseWait();
        RunSwuAssistanceStep(step, port);
        return;
    case 1: {
        port.Sleep(500);
        int code = port.Send137(3);
        port.Sleep(500);
        // Each command goes out only if the one before it succeeded, so the first error code is
        // the one reported.
        if (code == 0)
            code = port.PaperReady(90);
        if (code == 0)
            code = port.Send137(1);
        failed(code, "OnBnClickedButtonSwuAssistance()\nA2_SWU_STEP_MOVE_ADJ_PAT");
        step = 2;
        port.SetStatusMask(0xFD00);
        port.CloseWait();
        port.SetUpScanAndRun();
        return;
    }
    case 2:
        // Nothing is left to do after the scan of step 1, so the next stage follows within the
        // same call; step 4 does likewise.
        step = 3;
        port.CloseWait();
        RunSwuAssistanceStep(step, port);
        return;
    case 3: {
        port.Sleep(500);
        int code = port.PaperReady(90);
        if (code == 0)
            code = port.Send137(3);
        failed(code, "OnBnClickedButtonSwuAssistance()\nA2_SWU_STEP_MOVE_START");
        step = 4;
        port.SetStatusMask(0xE101);
        port.CloseWait();
        port.SetUpScanAndRun();
        return;
    }
    case 4:
        step = 5;
        port.CloseWait();
        RunSwuAssistanceStep(step, port);
        return;
    case 5:
        port.Sleep(500);
        (void)port.PaperReady(90);
        port.SetTargetPosition(14400);
        // No case handles 6, so a further call only opens and closes the wait window. The buttons
        // disabled in step 0 are enabled again before the move.
        step = 6;
        port.SetStatusMask(0xE101);
        port.EnableSwuButtons(true);
        port.CloseWait();
        port.MoveAndWait();
        return;
    // No case here leads to 8, so it runs only when the caller passes it. It sets step back to 0,
    // and the next call starts the sequence from the beginning.
    case 8:
        step = 0;
        port.SetStatusMask(0xFD00);
        port.CloseWait();
        port.SetUpScanAndRun();
        return;
    default:
        break;
    }
    port.CloseWait();
}

}  // namespace qln::optotune
