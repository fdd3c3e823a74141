/*
 * Works out what the A2 oscilloscope dialog shows and decides, and leaves the acting to its
 * callers. The start-up plan and the layout turn scanner data and window sizes into ids, flags and
 * rectangles. For the scan start and stop, a line is searched from both ends for dark marks, and
 * the columns found pass through A2StartStopStore to a writer. The SWU assistance is a step
 * machine: StepA2SwuAssistance acts through a port, and A2SwuLoopDecision tells from the loop's
 * counts when to go on. The only changeable state shared by callers is the table behind
 * FindStartStopTable.
 */
#include "optotune/oscilloscope/A2OscilloscopeRules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Sharedstate/Logger.h"
#include "environment/Ini.h"
#include "fidello/TaskParamRecords.h"
#include "settings/TaskSettingsA2Adjustment.h"

namespace qln::optotune {

namespace {
using K = OscControlKind;
}

// ---- Template 206 ----
const DialogTemplate& A2OscilloscopeTemplate()
{
    // Built once, on the first call, and shared by reference from then on. The ids are what ties
    // the parts together: the radio groups, the start-up plan and the command switch of the scan
    // loop all name controls by these numbers, so a changed id has to be changed there too. Ids
    // 1116 and 1142 cover the same rectangle.
    static const DialogTemplate t{
        "Software Oscilloscope",
        606,
        388,
        {
            {2, K::Button, "E&xit", 49, 284, 41, 14},
            {1136, K::Group, "Color", 7, 9, 84, 51},
            {1078, K::Radio, "&Red", 15, 18, 36, 10},
            {1079, K::Radio, "&Green", 15, 28, 36, 10},
            {1080, K::Radio, "B&lue", 15, 38, 36, 10},
            {1098, K::Radio, "Gra&y", 15, 48, 36, 10},
            {1081, K::Frame, "Pic Area Left Detailview", 95, 153, 207, 126},
            {1083, K::HScroll, "", 95, 280, 208, 10},
            {1122, K::Group, "Camera", 60, 201, 31, 55, true},
            {1084, K::Radio, "A", 72, 255, 18, 9},
            {1085, K::Radio, "B", 72, 264, 18, 9},
            {1086, K::Radio, "C", 72, 273, 18, 9},
            {1087, K::Radio, "D", 50, 255, 18, 9},
            {1100, K::Radio, "E", 50, 264, 18, 9},
            {1101, K::Radio, "F", 50, 275, 18, 9},
            {1144, K::Radio, "H", 62, 265, 18, 9},
            {1145, K::Radio, "G", 63, 273, 18, 9},
            {1082, K::Frame, "Pic Area Overview", 96, 13, 419, 125},
            {1089, K::HScroll, "", 96, 138, 420, 10},
            {1090, K::Frame, "Pic Area Right Detailview", 309, 153, 207, 126},
            {1091, K::HScroll, "", 309, 280, 208, 10},
            {1088, K::Static, "Dummy", 516, 289, 89, 29, true},
            {1092, K::Static, "Refresh Rate", 386, 0, 43, 8, true},
            {1093, K::Button, "&Zoom All", 7, 85, 38, 14},
            {1094, K::Button, "&Print", 7, 270, 42, 14},
            {1097, K::Button, "&Save", 7, 256, 42, 14},
            {1022, K::Group, "Light Profile", 7, 99, 84, 38},
            {1001, K::Radio, "&Uncorrected", 13, 109, 56, 12},
            {1003, K::Radio, "C&orrected", 13, 120, 52, 14},
            {1102, K::Group, "Detail View", 7, 137, 84, 46},
            {1103, K::Radio, "&Normal", 12, 147, 45, 10},
            {1104, K::Radio, "Scan Width", 12, 158, 50, 10},
            {1176, K::Radio, "Find Start Stop", 12, 170, 64, 10},
            {1109, K::Group, "Camera Motor", 7, 201, 52, 55},
            {1106, K::Button, "Forward (1)", 11, 215, 44, 14},
            {1107, K::Button, "Reverse (2)", 12, 235, 44, 14},
            {1095, K::Button, "Load", 7, 284, 42, 14},
            {1113, K::Static, "LPF ", 289, 0, 97, 8},
            {1116, K::Static, "Focus Test", 519, 7, 81, 278},
            {1117, K::Static, "Adjust:  x", 435, 0, 33, 8, true},
            {1096, K::Frame, "Pic Area Left Detailview2", 95, 299, 207, 89},
            {1099, K::Frame, "Pic Area Right Detailview2", 309, 299, 207, 89},
            {1118, K::Button, "Reference &Image", 7, 297, 84, 14},
            {1119, K::Static,
             "Note: The reference image is scaled in the height and only the wave form is important.\nAbsolute "
             "values as well as the position of the stitching wire may vary from scanner to scanner.",
             7, 316, 85, 65},
            {1120, K::Check, "Use Pixel Mask", 537, 0, 68, 10},
            {1126, K::Check, "Log", 61, 143, 28, 10, true},
            {1128, K::Check, "Markers", 99, 0, 35, 10, true},
            {1129, K::Check, "&Quick Correct", 137, 0, 53, 10},
            {1130, K::Check, "&MTF", 59, 15, 30, 10},
            {1131, K::Edit, "", 66, 26, 21, 12},
            {1132, K::Edit, "", 66, 41, 22, 12},
            {1133, K::Static, "Bl.", 55, 28, 9, 8},
            {1134, K::Static, "W", 55, 43, 8, 8},
            {1139, K::Check, "Focus curve", 468, 0, 55, 10},
            {1140, K::Check, "Average", 193, 0, 36, 10},
            {1138, K::Edit, "", 231, 0, 21, 12},
            {1110, K::Group, "A2 positions", 7, 183, 52, 73},
            {1111, K::Button, "Adjust Pat.", 11, 194, 44, 10},
            {1112, K::Button, "Goto End", 11, 205, 44, 10},
            {1114, K::Button, "Focus 3.3", 11, 218, 44, 10},
            {1178, K::Button, "Start Pos.", 11, 230, 44, 10},
            {1121, K::Button, "Goto White", 11, 242, 44, 10},
            {1141, K::Check, "sRGB", 252, 0, 31, 10},
            {1142, K::Frame, "Focus Test", 519, 7, 81, 278},
            {1143, K::Button, "Fine tune SWU", 547, 294, 52, 14, true},
            {1146, K::Check, "SCA", 61, 122, 30, 10},
            {1147, K::Button, "SWU", 522, 294, 21, 14},
            {1157, K::Frame, "Ghost Keys", 61, 195, 32, 57},
            {1174, K::Button, "Test", 457, 294, 50, 14},
            {1165, K::Check, "RGB", 15, 62, 31, 10},
            {1023, K::Group, "DPI Mode", 53, 61, 38, 40},
            {1002, K::Radio, "DPI 0", 59, 70, 30, 10},
            {1004, K::Radio, "DPI 1", 59, 80, 30, 10},
            {1005, K::Radio, "DPI 2", 59, 90, 30, 10},
            {1175, K::Button, "Find Start/Stop", 400, 294, 50, 14},
            {1153, K::Check, "Top", 9, 0, 22, 10},
            {1152, K::Check, "Bottom", 32, 0, 31, 10},
            {1151, K::Check, "Light Off", 64, 0, 34, 10},
            {1179, K::Check, "G/O", 14, 73, 30, 10},
            {1115, K::Static, "- mm", 53, 184, 36, 8},
        }};
    return t;
}

const std::vector<std::vector<int>>& A2RadioGroups()
{
    // The camera group is listed in camera order, not in id order: 1145 is camera 6 and 1144 is
    // camera 7, as in the loop's command switch.
    static const std::vector<std::vector<int>> kGroups = {
        {1078, 1079, 1080, 1098},
        {1084, 1085, 1086, 1087, 1100, 1101, 1145, 1144},
        {1001, 1003},
        {1103, 1104, 1176},
        {1002, 1004, 1005},
    };
    return kGroups;
}

// ---- Start-up ----
bool A2StartUpPlan::IsShown(int id, bool initial) const { return PlannedShown(visibility, id, initial); }

A2StartUpPlan PlanA2StartUp(const A2ScannerKind& k, bool factoryMode)
{
    // The plan only collects entries; nothing is shown or hidden here. An id can be entered more
    // than once, even with different values: with page196Byte11Bit0 set on a scanner without
    // colour buttons, 1098 gets a show and later a hide. The order of the entries therefore
    // carries meaning, and moving a block can change the result.
    A2StartUpPlan p;
    auto hide = [&](int id) { p.visibility.emplace_back(id, false); };
    auto show = [&](int id) { p.visibility.emplace_back(id, true); };
    // The SWU display and the controls of the scanner kind.
    if (k.IsA2()) {
        for (int id : {1109, 1106, 1107, 1143, 1121, 1175, 1174, 1147})
            hide(id);
    } else {
        // Without the SWU display, the whole group of A2 positions goes as well, since these
        // buttons serve sheet moves of the A2 kind.
        p.swuDisplayActive = false;
        for (int id : {1142, 1143, 1110, 1111, 1112, 1114, 1178, 1121})
            hide(id);
    }
    // Factory controls.
    if (factoryMode) {
        p.fillMtfEdits = true;
    } else {
        hide(1141);
        // Model '$' keeps quick correction and the MTF controls 1130 to 1134 outside factory mode
        // too. CreateFocusTest in the scan loop makes the same exception, and both have to agree.
        if (k.model != '$')
            hide(1129);
        hide(1138);
        hide(1139);
        if (k.model == '$') {
            p.fillMtfEdits = true;
        } else {
            for (int id = 1130; id <= 1134; ++id)
                hide(id);
        }
    }
    if (factoryMode) {
        p.showAverageCount = true;
    } else {
        hide(1138);
        hide(1140);
    }
    if (k.page196Byte11Bit0)
        show(1098);
    else
        hide(1098);
    // Reference profiles: none from generation 10 on.
    if (k.generation >= 10)
        hide(1118);
    else
        p.loadReferenceProfiles = true;
    // Colour.
    const bool colourButtons = k.colour || k.page193Byte85Bit0;
    // The numbers are colour indices as the scan loop's tables use them: 2 is blue and 4 is gray.
    // Without colour buttons gray is the start colour, and all four buttons are hidden below.
    p.startColour = colourButtons ? 2 : 4;
    if (colourButtons) {
        p.checks[1080] = true;
    } else {
        for (int id : {1078, 1079, 1080, 1098})
            hide(id);
    }
    // Cameras: A selected; buttons beyond the count hidden, A too for one.
    p.checks[CameraButtonId(0)] = true;
    for (int c = 1; c < 8; ++c)
        p.checks[CameraButtonId(c)] = false;
    if (k.cameraCount < 8) {
        // Hides the buttons from the camera count upwards: with 3 cameras, the indices 3 to 7 go
        // and A, B and C stay. A negative count is taken as 0, which hides all eight. A single
        // camera leaves nothing to choose, so its own button goes too.
        for (int c = std::max(k.cameraCount, 0); c < 8; ++c)
            hide(CameraButtonId(c));
        if (k.cameraCount == 1)
            hide(CameraButtonId(0));
    }
    hide(1122);
    hide(1119);
    if (!k.IsType7Or8() && k.cameraCount > 1 && k.stitchWireDistance)
        show(1146);
    else
        hide(1146);
    // DPI modes: the dialog starts in mode 1. A button without a mode of its
    // own is hidden as well.
    static const int kDpiButtons[3] = {1002, 1004, 1005};
    // With fewer than two modes there is no choice to offer, and writeDpiMode is not set here, so
    // the plan asks for no mode change.
    if (k.dpiModeCount < 2) {
        for (int id : kDpiButtons)
            hide(id);
    } else {
        p.writeDpiMode = true;
        p.newDpiMode = k.dpiOfMode[1];
        // With two modes, 1002 and 1004 get a text and 1005 is hidden. More than three modes are
        // cut to the three buttons there are.
        const int shown = std::min(k.dpiModeCount, 3);
        for (int i = 0; i < 3; ++i) {
            if (i >= shown) {
                hide(kDpiButtons[i]);
                continue;
            }
            int dpi = k.dpiOfMode[i];
            // Family 11 gets fixed labels for the first two modes. Only the text changes:
            // newDpiMode above still holds the value the scanner gave for mode 1.
            if (k.family11 && i == 0)
                dpi = 300;
            else if (k.family11 && i == 1)
                dpi = 600;
            p.texts[kDpiButtons[i]] = "&" + std::to_string(dpi);
            p.checks[kDpiButtons[i]] = i == 1;
        }
    }
    if (k.family == 18) {
        hide(1104);
        hide(1176);
        hide(1116);
    }
    p.hideFocusAndReadOut = (!factoryMode && !k.IsA2()) || k.family == 18;
    return p;
}

// ---- Layout ----
A2FitResult A2FitViews(const A2LayoutMetrics& m, int width, int height, bool referenceShown)
{
    // The height is shared out in rows, with one text line above each row and one left at the
    // bottom. Example with a line height of 16, a height of 640 and the references shown: 640 - 64
    // = 576, b is 221 after truncation and c is 576 - 442 = 134. The reference row starts at 2 *
    // 221 + 48 = 490 and ends at 624, one line above the bottom. Without references b is (640 -
    // 48) / 2 = 296, and the detail row ends at 624 as well.
    const int a = m.lineHeight;
    int b = 0;
    int c = 0;
    if (referenceShown) {
        b = static_cast<int>((height - 4 * a) * 0.385);
        c = height - 4 * a - 2 * b;
    } else {
        b = static_cast<int>((height - 3 * a) * 0.5);
    }
    // A window lower than its text lines gives negative heights; they become 0, so the rows
    // collapse instead of turning over.
    b = std::max(b, 0);
    c = std::max(c, 0);
    auto rect = [](int x, int y, int w, int h) { return PixelRect{x, y, std::max(w, 0), std::max(h, 0)}; };
    const int left = m.leftMargin;
    const int span = std::max(0, width - m.leftMargin - m.rightMargin);
    // Integer division can leave one pixel over, and the right side takes it. With a span of 811
    // and a gap of 10, half is 400 and rightW is 401, so both views and the gap fill the span
    // exactly.
    const int half = std::max(0, (span - m.gap) / 2);
    const int rightX = left + half + m.gap;
    const int rightW = std::max(0, span - half - m.gap);
    A2FitResult f;
    // A view and its scroll bar share the row height b, so the bar's height comes off the view.
    // The bar is then placed from the view's bottom, which keeps the two together even where the
    // view's height was raised to 0.
    f.overview = rect(left, a, span, b - m.scrollHeight);
    f.overviewScroll = rect(left, f.overview.Bottom(), span, m.scrollHeight);
    const int detailTop = b + 2 * a;
    f.leftDetail = rect(left, detailTop, half, b - m.scrollHeight);
    f.leftScroll = rect(left, f.leftDetail.Bottom(), half, m.scrollHeight);
    f.rightDetail = rect(rightX, detailTop, rightW, b - m.scrollHeight);
    f.rightScroll = rect(rightX, f.rightDetail.Bottom(), rightW, m.scrollHeight);
    const int referenceTop = 2 * b + 3 * a;
    f.leftReference = rect(left, referenceTop, half, c);
    f.rightReference = rect(rightX, referenceTop, rightW, c);
    // The focus column stands right of the span and does not follow the rows: it runs from
    // focusTop down to the bottom margin.
    f.focusColumn = rect(left + span + m.focusGap, m.focusTop, m.focusWidth, height - m.bottomMargin - m.focusTop);
    return f;
}

// ---- Settings ----
std::string ChooseA2SuiteIni(const A2SettingsSource& s, const std::function<bool(const std::string&)>& exists)
{
    // The parts are joined without a separator, so programFolder must end with one. The family's
    // own Fidello.ini comes first, if it exists. The two fallbacks are returned unchecked, and
    // LoadA2SwuSettings tests the chosen path before it loads it.
    const std::string model = s.programFolder + s.familyCode;
    const std::string suite = model + "/Fidello.ini";
    if (!s.familyCode.empty() && exists(suite))
        return suite;
    if (s.serviceProgram && !s.familyCode.empty())
        return model + "/FullCalib.ini";
    return s.programFolder + "Fidello.ini";
}

// Fills all four values in either case: from the file, or with fixed defaults when the reader
// returns an error. The nominal sum and the target come from the same number, so they start equal.
void ReadA2SwuSettings(const CIni& ini, A2SwuSettings& settings)
{
    qln::worker::CTaskSettingsA2LightPathAdjustment reader;
    const int result = static_cast<int>(reader.ReadTaskSettings(ini));
    if (result != 0) {
        Log_Msg_Hex("Read ini file returned error", result);
        settings.nominalSum = 6.6831;
        settings.target = 6.6831;
        settings.deviationLimit = 0.5;
        settings.centringLimit = 0.5;
        return;
    }
    Log_Msg("Ini file settings used");
    const auto& r = reader.Parameters();
    settings.nominalSum = r.SWU;
    settings.target = r.SWU;
    settings.deviationLimit = r.SWU_Deviation_Limit;
    settings.centringLimit = r.SWU_Centering_Limit;
}

// Takes the settings from the host if it has a positive SWU, otherwise from an ini file. A host
// with an SWU of 0 counts as having none, and its limits are then not used either.
void LoadA2SwuSettings(const A2SettingsSource& source, A2SwuSettings& settings)
{
    if (source.host != nullptr && source.host->SWU > 0) {
        Log_Msg("Using 'm_ptrSettings' from Fidello");
        settings.nominalSum = source.host->SWU;
        settings.target = source.host->SWU;
        // The host's limits go with its value.
        settings.deviationLimit = source.host->SWU_Deviation_Limit;
        settings.centringLimit = source.host->SWU_Centering_Limit;
        return;
    }
    Log_Msg("Using Fidello.ini");
    auto exists = [](const std::string& path) {
        // The overload with an error code does not throw: a path that can't be queried counts as
        // not there.
        std::error_code error;
        return std::filesystem::is_regular_file(path, error);
    };
    const std::string path = ChooseA2SuiteIni(source, exists);
    if (!exists(path)) {
        Log_Msg_Txt("ERROR: Can't find Fidello.ini", path);
        // A missing file leaves the settings as the caller passed them in; the defaults of
        // ReadA2SwuSettings are not applied on this path.
        return;
    }
    Log_Msg_Txt("Using Fidello.ini", path);
    CIni ini;
    ini.Load(path);
    ReadA2SwuSettings(ini, settings);
}

// ---- Scan start and stop ----
void NormaliseMarkLine(uint8_t* line, int length, int m)
{
    if (line == nullptr || length <= 0)
        return;
    // The first m pixels are overwritten with the white level, so nothing in them can be taken for
    // a mark. Clamping keeps the fill inside the line when m is negative or longer than the line.
    m = std::clamp(m, 0, length);
    std::fill(line, line + m, uint8_t{214});
    auto scale = [](int value, int peak) {
        return peak <= 0 ? uint8_t{0} : static_cast<uint8_t>(std::lround(value * 214.0 / peak));
    };
    // Each pixel is scaled against the brightest one met so far, once from the left and once from
    // the right. Example {200, 20, 100}: the first pass gives {214, 21, 107}, because the right
    // side is measured against 200. The second pass gives {214, 42, 214}. The uneven light is
    // gone, while the dark pixel between brighter ones stays below 107.
    int peak = 0;
    for (int i = m; i < length; ++i) {
        // The peak is raised before the pixel is scaled and is never below it, so no result
        // exceeds 214 and the byte can't overflow.
        peak = std::max<int>(peak, line[i]);
        line[i] = scale(line[i], peak);
    }
    peak = 0;
    for (int i = length - 1; i >= m; --i) {
        peak = std::max<int>(peak, line[i]);
        line[i] = scale(line[i], peak);
    }
}

void WriteLineIntoPicture(const uint8_t* line, int length, uint8_t* pixels, int width, int bytesPerPixel,
                          int channel)
{
    if (line == nullptr || pixels == nullptr || width <= 0 || (bytesPerPixel != 1 && bytesPerPixel != 3))
        return;
    if (bytesPerPixel == 3 && (channel < 0 || channel > 2))
        return;
    // The shorter of line and picture limits the copy, and pixels beyond it keep their old value.
    // At three bytes per pixel only the given channel is written, so three calls can build up one
    // colour row.
    const int n = std::min(length, width);
    for (int i = 0; i < n; ++i)
        pixels[static_cast<size_t>(i) * bytesPerPixel + (bytesPerPixel == 3 ? channel : 0)] = line[i];
}

// Looks for the first run of pixels darker than the threshold, going from one index to the other
// in either direction. The two indices limit where a run is first met; the run itself is followed
// beyond them, so a mark at the rim of the search is still measured whole. Returns false, with
// mark untouched, if there is none.
bool FindDarkMark(const uint8_t* line, int length, int from, int to, int threshold, DarkMark& mark)
{
    if (line == nullptr || length < 3)
        return false;
    const int step = to >= from ? 1 : -1;
    from = std::clamp(from, 0, length - 1);
    to = std::clamp(to, 0, length - 1);
    for (int i = from; step > 0 ? i <= to : i >= to; i += step) {
        if (line[i] >= threshold)
            continue;
        int first = i;
        int last = i;
        while (first > 0 && line[first - 1] < threshold)
            --first;
        while (last < length - 1 && line[last + 1] < threshold)
            ++last;
        // A run without a bright neighbour on both sides has no edge to
        // interpolate: go on past it.
        if (first == 0 || last == length - 1) {
            i = step > 0 ? last : first;
            continue;
        }
        // The edges are interpolated to where the brightness crosses the threshold. With 107 as
        // threshold, 214 at index 9, 0 from 10 to 12 and 214 at 13, left is 9.5, right is 12.5 and
        // the centre is 11. The outer pixels are at or above the threshold and the inner ones
        // below, so neither divisor can be 0.
        const double a = line[first - 1], b = line[first];
        const double c = line[last], d = line[last + 1];
        mark.left = (first - 1) + (a - threshold) / (a - b);
        mark.right = last + (threshold - c) / (d - c);
        mark.centre = (mark.left + mark.right) * 0.5;
        return true;
    }
    return false;
}

namespace {
// One end of the line: the red mark of the right width confirmed in green
// and blue near its centre.
bool FindEndMark(const uint8_t* const lines[3], int length, int from, int to, double ppmm, double& result,
                 std::vector<double>& markers)
{
    const int step = to >= from ? 1 : -1;
    // A mark must be between 0.15 and 0.45 mm wide. At 600 dpi there are 23.6 pixels per mm, so
    // widths from about 3.5 to 10.6 pixels pass.
    auto widthOk = [&](const DarkMark& m) {
        const double w = m.right - m.left;
        return w > 0.15 * ppmm && w < 0.45 * ppmm;
    };
    int at = from;
    while (step > 0 ? at <= to : at >= to) {
        DarkMark red;
        if (!FindDarkMark(lines[0], length, at, to, 107, red))
            return false;
        bool ok = widthOk(red);
        double centres[3] = {red.centre, -1.0, -1.0};
        for (int c = 1; ok && c < 3; ++c) {
            // Green and blue are searched only within 0.45 mm of the red centre, in the same
            // direction as red. The first dark run found there has to have the right width too; no
            // second one is tried.
            const int lo = static_cast<int>(std::floor(red.centre - 0.45 * ppmm));
            const int hi = static_cast<int>(std::ceil(red.centre + 0.45 * ppmm));
            DarkMark m;
            ok = FindDarkMark(lines[c], length, step > 0 ? lo : hi, step > 0 ? hi : lo, 107, m) && widthOk(m);
            centres[c] = m.centre;
        }
        if (ok) {
            markers.insert(markers.end(), centres, centres + 3);
            // The green centre stands for the mark, while all three centres go to the marker list.
            result = centres[1];
            return true;
        }
        // Goes on at the first pixel past the rejected red run. A run with its right edge at 12.5
        // continues at 13, and leftwards one with its left edge at 9.5 continues at 9, so each
        // round moves on and the loop ends.
        at = step > 0 ? static_cast<int>(std::floor(red.right)) + 1 : static_cast<int>(std::ceil(red.left)) - 1;
    }
    return false;
}
}  // namespace

StartStopResult FindScanStartStop(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int length,
                                  int resolution)
{
    StartStopResult r;
    if (red == nullptr || green == nullptr || blue == nullptr || length < 3 || resolution <= 0)
        return r;
    const uint8_t* const lines[3] = {red, green, blue};
    const double ppmm = resolution / 25.4;
    // Each end is searched over two inches at most, or over the whole line if that is shorter. The
    // product is taken in 64 bits, so a high resolution doesn't overflow.
    const int span = static_cast<int>(std::min<long long>(2LL * resolution, length - 1));
    // Both ends are searched from the outside inwards, and the right one even if the left has
    // failed. The centre and markers of a single end are therefore in the result although found
    // stays false.
    const bool left = FindEndMark(lines, length, 0, span, ppmm, r.leftCentre, r.markerPositions);
    const bool right =
        FindEndMark(lines, length, length - 1, length - 1 - span, ppmm, r.rightCentre, r.markerPositions);
    if (!left || !right || r.leftCentre <= 0 || r.rightCentre <= 0)
        return r;
    const long long centre = std::llround((r.leftCentre + r.rightCentre) * 0.5);
    // The scan range is 18 inches wide and centred between the marks, with stop as the last column
    // inside it. At 600 dpi and a centre of 7000, start is 1600 and stop is 12399, which makes
    // 10800 columns.
    r.start = static_cast<int>(centre - 9LL * resolution);
    r.stop = static_cast<int>(centre + 9LL * resolution - 1);
    r.found = true;
    return r;
}

A2StartStopStore::A2StartStopStore()
{
    // -1 marks an entry without a column; whether a mode has a result at all is told by its found
    // flag.
    for (int i = 0; i < 3; ++i) {
        std::fill(std::begin(starts[i]), std::end(starts[i]), -1);
        std::fill(std::begin(stops[i]), std::end(stops[i]), -1);
    }
}

void StoreStartStop(A2StartStopStore& store, int index, int modeCount, const std::function<int(int)>& dpiOfMode,
                    int g, int start, int stop)
{
    // Stores the columns for the mode they were measured in and derives those of the other modes
    // from them. Only the entry of camera 0 is written.
    if (index < 0 || index >= 3)
        return;
    store.starts[index][0] = start;
    store.stops[index][0] = stop;
    store.found[index] = true;
    // Without a resolution for the measured mode there is nothing to scale by, so only that mode
    // is stored.
    if (g <= 0)
        return;
    for (int i = 0; i < std::min(modeCount, 3); ++i) {
        if (i == index)
            continue;
        const int h = dpiOfMode(i);
        if (h == g)
            continue;
        // Columns scale with the resolution and are truncated. Measured at 600 dpi, 1600 and 12399
        // become 800 and 6199 for a mode of 300 dpi. The product is 64 bits wide to keep it from
        // overflowing.
        store.starts[i][0] = static_cast<int>(static_cast<long long>(start) * h / g);
        store.stops[i][0] = static_cast<int>(static_cast<long long>(stop) * h / g);
        store.found[i] = true;
    }
}

// Writes each mode that has a result, selecting its resolution first so that the columns go to the
// right mode. The flash commit comes once, after the last mode, and is left out if nothing was
// found. The result counts the modes handed to the writer, not the writer's return codes.
int WriteFoundStartStops(const A2StartStopStore& store, int modeCount, int cameraCount, IA2StartStopWriter& writer)
{
    const int cameras = std::clamp(cameraCount, 0, 8);
    int written = 0;
    for (int i = 0; i < std::min(modeCount, 3); ++i) {
        if (!store.found[i])
            continue;
        (void)writer.WriteDpiMode(writer.DpiOfMode(i));
        (void)writer.WriteCameraStartStop(store.starts[i], store.stops[i], cameras);
        ++written;
    }
    if (written > 0)
        (void)writer.CommitToFlash();
    return written;
}

CisStartStopTable& FindStartStopTable()
{
    // One table for the whole process, made on first use; it outlives the dialog and is only
    // emptied by the reset function below.
    static CisStartStopTable table;
    return table;
}

void ResetFindStartStopTableForTesting() { FindStartStopTable() = CisStartStopTable{}; }

// ---- Live gain/offset ----
int LiveGainOffsetStepLimit(int modeValue) { return modeValue >= 16 && modeValue <= 49 ? 2 * modeValue : 30; }

// The step count has to be above the limit and the result good; a bad result keeps the measurement
// going however many steps it takes. A mode value of 20 gives a limit of 40, so step 41 is the
// first that can finish. Values outside 16 to 49 use a limit of 30.
bool LiveGainOffsetFinished(int steps, int modeValue, bool goodResult)
{
    return steps > LiveGainOffsetStepLimit(modeValue) && goodResult;
}

int A2ScanLevel(bool colourScanner) { return colourScanner ? 193 : 214; }

// ---- SWU assistance ----
void StepA2SwuAssistance(int& step, IA2SwuAssistancePort& port)
{
    port.ShowWait(OscString(633));
    // Runs one step and sets the next one. The new step is stored before MoveAndWait, because the
    // move can start the scan loop within that call and the loop chooses its measurement by this
    // number. With the loop's decisions the usual path is 0, 1, 2, 5, 6, 8.
    switch (step) {
    case 0:
        port.EnableFineTune(false);
        port.SetPixelMask(false);
        port.EnableSwuButtons(false);
        port.ResetRecord();
        step = 1;
        // A running loop can't be interrupted from here: it is asked to stop, and its end calls
        // this function again with step 1 already set. If no loop runs, step 1 follows at once.
        if (port.LoopActive())
            port.StopLoopAndCallBack();
        else
            StepA2SwuAssistance(step, port);
        break;
    case 1:
        port.Sleep(500);
        step = 2;
        port.ClearMissCount();
        port.SetStatusMask(0xFD00);
        port.SetPixelMask(true);
        (void)port.ResetScanSystem();
        port.Sleep(1000);
        port.SetTargetPosition(-1680);
        port.MoveAndWait();
        break;
    case 2:
    // The measuring of these steps is done in the scan loop; called here, they only lead on to
    // step 5.
    case 4:
        step = 5;
        StepA2SwuAssistance(step, port);
        break;
    case 3:
        port.Sleep(500);
        (void)port.PaperReady(90);
        step = 4;
        port.SetStatusMask(0xFD01);
        port.SetPixelMask(false);
        (void)port.ResetScanSystem();
        port.Sleep(1000);
        port.SetTargetPosition(0);
        port.MoveAndWait();
        break;
    case 5:
        port.Sleep(500);
        (void)port.PaperReady(90);
        port.SetTargetPosition(14400);
        step = 6;
        port.SetStatusMask(0xFD01);
        port.EnableSwuButtons(true);
        port.MoveAndWait();
        break;
    case 8:
        // Step 8 ends the assistance: the step goes back to 0 before the scan starts, so the new
        // run takes no SWU measurement.
        step = 0;
        port.SetStatusMask(0xFD00);
        port.SetUpScanAndRun();
        break;
    default:
        break;
    }
    port.CloseWait();
}

// Tells from the counts of the current step whether the loop may go on to another step. In step 2
// missing K-plates are tested before the sample count. The half is taken as a fraction: with a
// target of 5, two misses are accepted and the third is too many.
A2SwuLoopAction A2SwuLoopDecision(int step, int swuSamples, int swuTarget, int misses, int kPlate1Target,
                                  int kPlate2Samples, int kPlate2Target)
{
    switch (step) {
    case 2:
        if (misses > kPlate1Target / 2.0)
            return A2SwuLoopAction::KPlatesMissing;
        return swuSamples >= swuTarget ? A2SwuLoopAction::ToStep5 : A2SwuLoopAction::None;
    case 4:
        return A2SwuLoopAction::ToStep5;
    case 6:
        return kPlate2Samples == kPlate2Target ? A2SwuLoopAction::ToStep8 : A2SwuLoopAction::None;
    default:
        return A2SwuLoopAction::None;
    }
}

// ---- Read-outs ----
std::string SheetPositionText(bool readOk, const uint8_t* status, int received)
{
    // The position is a signed big-endian number in bytes 2 to 5, so at least six bytes are
    // needed. It counts 1/1200 inch: 00 00 04 B0 is 1200 and gives "25 mm", and FF FF FB 50 is
    // -1200 and gives "-25 mm".
    if (!readOk || status == nullptr || received < 6)
        return "unavailable";
    const uint32_t raw = (uint32_t{status[2]} << 24) | (uint32_t{status[3]} << 16) | (uint32_t{status[4]} << 8) |
                         uint32_t{status[5]};
    const auto position = static_cast<int32_t>(raw);
    char text[64];
    std::snprintf(text, sizeof text, "%.0f mm", position * 25.4 / 1200.0);
    return text;
}

std::string A2MouseReadout::Text(int index, int value, bool focusCurve, int focusValue)
{
    // A negative index means that the pointer is on no pixel. It also ends the range of focus
    // values, so the next visit starts a new one.
    if (index < 0) {
        Leave();
        return {};
    }
    char text[96];
    if (!focusCurve) {
        std::snprintf(text, sizeof text, "%d (%d)", index, value);
        return text;
    }
    // The first focus value sets both ends of the range, and later ones can only widen it. After
    // the values 55, 40 and 60, a text for 55 reads like "120 (87, 40 < 55 < 60)".
    if (!m_bHaveRange) {
        m_iMin = m_iMax = focusValue;
        m_bHaveRange = true;
    }
    m_iMin = std::min(m_iMin, focusValue);
    m_iMax = std::max(m_iMax, focusValue);
    std::snprintf(text, sizeof text, "%d (%d, %d < %d < %d)", index, value, m_iMin, focusValue, m_iMax);
    return text;
}

// Clearing the flag is enough, as Text sets both limits anew before it uses them.
void A2MouseReadout::Leave() { m_bHaveRange = false; }

void StoreSwuResults(void* results, double deviation, double centring)
{
    if (results == nullptr)
        return;
    // The buffer receives two doubles, deviation first, and must have room for both. Copying bytes
    // makes no demand on its alignment. ReadSwuResults relies on the same order.
    const double values[2] = {deviation, centring};
    std::memcpy(results, values, sizeof values);
}

void ReadSwuResults(const void* results, double& deviation, double& centring)
{
    // Without a buffer both outputs keep the values the caller gave them.
    if (results == nullptr)
        return;
    double values[2];
    std::memcpy(values, results, sizeof values);
    deviation = values[0];
    centring = values[1];
}

}  // namespace qln::optotune
