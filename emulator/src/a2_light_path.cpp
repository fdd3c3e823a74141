// The A2 light path sheet and its truth (a2_light_path.h).
#include "emulator/a2_light_path.h"

#include <algorithm>
#include <cmath>

namespace qlnemu::optics {

namespace {

// Works out where the two K-plate strips, their coloured lines, the start/stop marks and the
// scan-width pattern lie, and draws them at those same places, so that measured and true values
// share one set of formulas. Positions are kept as page or live columns; callers hand in functions
// that turn a column into inches on the sheet. MakeA2LightPathSheet ties it together: it counts
// the page's columns, builds the truth, collects its shapes and adds them to the model's present
// sheet.
constexpr double kPlate = 0.03;   // the K-plate's black
constexpr double kLine = 0.05;    // the dark lines
constexpr int kBowSegments = 24;  // the bowed lines' pieces
constexpr Rgb kSwuField{0.3, 0.3, 0.3};  // the scan-width pattern's field

// The way a strip's lines step outward: towards higher columns at the front strip, towards lower
// ones at the rear. Offsets, bows and shifts are multiplied by it, so that one positive value
// means outward on both sides.
double Direction(int side) { return side == kA2Front ? 1.0 : -1.0; }

}  // namespace

A2LightPathTruth::A2LightPathTruth(const A2LightPathSpec& spec, int pageColumns, int rearStart)
    : m_spec(spec), m_pageColumns(pageColumns), m_rearStart(rearStart)
{
    for (int side : {kA2Front, kA2Rear}) {
        double& first = m_spec.firstColumn[side];
        // A negative column asks for the default; 0 and above is taken as given. The result goes
        // into the object's own copy of the spec, so the later formulas need no such test.
        if (first >= 0) continue;
        if (m_spec.newScanner)
            first = m_spec.dpi / 2.0;
        else  // the older searches' fixed windows: front from column 100, rear up to column 300
            first = side == kA2Front ? 200.0 : 250.0;
    }
}

// A strip is one inch, so dpi columns wide. The front one ends with the page: with 7000 columns at
// 600 dpi it starts at 6400.
int A2LightPathTruth::StripStart(int side) const {
    if (side == kA2Front) return m_pageColumns - m_spec.dpi;
    return m_spec.newScanner ? m_rearStart : 0;
}

// The row is in inches from the leading edge. Blue has the plain offset, green one spacing more
// and red two: with an offset of 1, a tilt of 0.1 per inch and a spacing of 4, row 10 gives blue
// 2, green 6 and red 10.
double A2LightPathTruth::OffsetPx(int side, int colour, double row) const {
    const double blue = m_spec.blueOffsetPx[side] + m_spec.tiltPxPerInch[side] * row;
    return blue + (2 - std::clamp(colour, 0, 2)) * Spacing();
}

// A parabola that is 0 at both ends of the sheet, three quarters of the bow at a quarter of the
// length and the full bow in the middle. Rows off the sheet are clamped to its ends and so have no
// bow, as has a sheet of no length.
double A2LightPathTruth::BowPx(int side, double row) const {
    const double t = m_spec.lengthInch > 0 ? std::clamp(row / m_spec.lengthInch, 0.0, 1.0) : 0.0;
    return m_spec.blueBowPx[side] * 4 * t * (1 - t);
}

// Only blue bows; red and green stay on the first column at every row.
double A2LightPathTruth::FirstCentre(int side, int colour, double row) const {
    return m_spec.firstColumn[side] + (colour == 2 ? Direction(side) * BowPx(side, row) : 0.0);
}

// Built on the first line of the same colour, so a blue bow moves both lines alike and the
// distance between them remains the nominal one plus the offset.
double A2LightPathTruth::SecondCentre(int side, int colour, double row) const {
    return FirstCentre(side, colour, row) + Direction(side) * (NominalPx() + OffsetPx(side, colour, row));
}

// The middle between the two blue first lines, less the middle of the columns from the rear start
// to the page's end. With 7000 columns, 600 dpi, rear start 100 and both first columns 300, the
// lines lie at 6700 and 400, their middle 3550 equals the page's, and the result is 0. Equal bows
// cancel, as they point opposite ways.
double A2LightPathTruth::CentreOffsetPx(double row) const {
    const double r = m_rearStart;
    return ((StripStart(kA2Front) + FirstCentre(kA2Front, 2, row)) + (r + FirstCentre(kA2Rear, 2, row))) / 2 -
           ((m_pageColumns - r) / 2 + r);
}

// The inset counts inward from either end, but the plane offset has the same sign at both, so it
// moves a colour's two marks in the same direction.
double A2LightPathTruth::MarkCentre(int end, int colour) const {
    const double inset = m_spec.markInsetInch * m_spec.dpi;
    const double column = end == 0 ? inset : m_pageColumns - 1 - inset;
    return column + m_spec.markPlaneOffsetPx[std::clamp(colour, 0, 2)];
}

A2SwuTruth A2LightPathTruth::Swu(int brightFirst, int brightLast) const {
    A2SwuTruth t;
    const double perMm = m_spec.dpi / 25.4;
    const int inset = static_cast<int>(std::lround(m_spec.swuFieldInsetMm * perMm));
    t.brightFirst = brightFirst;
    t.brightLast = brightLast;
    // Whole-number division: for bright columns 100 to 7099 and no inset the field runs from 7199
    // / 4 = 1799 to 21597 / 4 = 5399. At 600 dpi that is 152.4 mm, hence plate kind 1 and an
    // offset of 1212 columns, which puts the plates at 587 and 6610.
    t.fieldLeft = (brightFirst + brightLast) / 4 + inset;
    t.fieldRight = (brightFirst + brightLast) * 3 / 4 - inset;
    t.fieldWidthMm = (t.fieldRight - t.fieldLeft + 1) / perMm;
    t.plateKind = t.fieldWidthMm > 400.0 ? 2 : 1;
    t.plateDistanceMm = t.plateKind == 2 ? 4.47 : 51.34;
    // Cut off, not rounded as the inset is: 1212.7 columns become 1212.
    const int offset = static_cast<int>(t.plateDistanceMm * perMm);
    // Inside a plate the record takes the column where it looks: on the
    // left that column, on the right the one before it.
    t.leftPlate = t.fieldLeft - offset;
    t.rightPlate = t.fieldRight + offset - 1;
    t.leftSwu = (t.leftPlate - t.brightFirst) / perMm / 0.7;
    t.rightSwu = (t.brightLast - t.rightPlate) / perMm / 0.7;
    return t;
}

// The spans come front strip first, not in order along the sheet, so a caller that sweeps across
// them has to sort them. Each pair itself is ordered, whichever way x runs.
std::vector<std::pair<double, double>> A2LightPathTruth::StripSpans(
    const std::function<double(double)>& x) const {
    std::vector<std::pair<double, double>> spans;
    for (int side : {kA2Front, kA2Rear}) {
        const double start = StripStart(side) + Direction(side) * m_spec.swuKPlateShiftPx[side];
        const double a = x(start), b = x(start + m_spec.dpi);
        spans.emplace_back(std::min(a, b), std::max(a, b));
    }
    return spans;
}

// Two column scales meet here: x takes columns of the live line, pageX those of the page, since
// the strips to be left free are placed by page columns. The results can be compared because both
// are inches on the sheet.
std::vector<SheetShape> A2LightPathTruth::SwuShapes(const std::function<double(double)>& x,
                                                    const std::function<double(double)>& pageX, int brightFirst,
                                                    int brightLast, Rgb paper) const {
    std::vector<SheetShape> out;
    if (!HasSwuPattern()) return out;
    const A2SwuTruth t = Swu(brightFirst, brightLast);
    const auto band = [&](double x0, double x1, Rgb refl, Rgb under, const char* what) {
        SheetShape s;
        s.x0 = std::min(x0, x1), s.x1 = std::max(x0, x1);
        s.y0 = m_spec.swuFromInch, s.y1 = m_spec.swuToInch;
        s.reflectance = refl;
        s.under = under;
        s.what = what;
        out.push_back(s);
    };
    // Ahead of the leading edge the pattern brings its own paper; rows on
    // the sheet have the sheet's under it.
    const Rgb under = m_spec.swuToInch <= 0 ? CSheet::Background() : paper;
    // The upper edge is one column past the last bright one, as a column covers the stretch up to
    // the next; an inch more is added on the sheet.
    band(-1.0, x(brightLast + 1.0) + 1.0, paper, under, "scan-width paper");
    // The field, leaving paper where the K-plate strips go through it.
    double from = x(t.fieldLeft);
    const double to = x(t.fieldRight + 1.0);
    std::vector<std::pair<double, double>> gaps = StripSpans(pageX);
    std::sort(gaps.begin(), gaps.end());
    for (const auto& [g0, g1] : gaps) {
        if (g1 <= from || g0 >= to) continue;
        if (g0 > from) band(from, g0, kSwuField, paper, "scan-width field");
        // `from` only moves forward, so overlapping gaps do no harm. A field from 2 to 9 with gaps
        // 1 to 3 and 8 to 10 gives a single piece from 3 to 8.
        from = std::max(from, g1);
    }
    if (from < to) band(from, to, kSwuField, paper, "scan-width field");
    const double half = m_spec.swuPlateWidthMm * m_spec.dpi / 25.4 / 2;
    for (const int plate : {t.leftPlate, t.rightPlate})
        band(x(plate + 0.5 - half), x(plate + 0.5 + half), {kPlate, kPlate, kPlate}, paper, "K-plate");
    return out;
}

std::vector<SheetShape> A2LightPathTruth::Shapes(const std::function<double(double)>& x, Rgb paper) const {
    std::vector<SheetShape> out;
    const double noShift[2] = {0.0, 0.0};
    StripShapes(x, paper, 0.0, m_spec.lengthInch, noShift, out);
    // The K-plate strips go on through the scan-width pattern's rows.
    if (HasSwuPattern()) StripShapes(x, paper, m_spec.swuFromInch, m_spec.swuToInch, m_spec.swuKPlateShiftPx, out);
    // The start/stop marks, each colour plane at its offset.
    if (HasMarks()) {
        const double L = m_spec.lengthInch;
        // The band is clipped to the sheet; if nothing is left, the loop below draws no marks.
        const double y0 = std::max(0.0, m_spec.marksFromInch), y1 = std::min(L, m_spec.marksToInch);
        for (int end = 0; end < 2 && y0 < y1; ++end)
            for (int c = 0; c < 3; ++c) {
                // Each plane gets its own line, dark in its channel and paper in the other two, so
                // that the three can lie at different columns.
                Rgb refl = paper;
                (c == 0 ? refl.r : c == 1 ? refl.g : refl.b) = kLine;
                SheetShape s;
                s.line = true;
                s.x0 = s.x1 = x(MarkCentre(end, c) + 0.5);
                s.y0 = y0, s.y1 = y1;
                s.width = m_spec.markWidthMm / 25.4;
                s.reflectance = refl;
                s.under = paper;
                s.what = "start/stop mark";
                out.push_back(s);
            }
    }
    return out;
}

void A2LightPathTruth::StripShapes(const std::function<double(double)>& x, Rgb paper, double fromInch,
                                   double toInch, const double shiftPx[2], std::vector<SheetShape>& out) const {
    const double perMm = m_spec.dpi / 25.4;
    // A strip column of the analysis (pixel i's centre at i) on the sheet;
    // a shifted strip lies that many pixels further out.
    const auto sheetX = [&](int side, double column) {
        // The half puts a whole column number at the middle of its pixel. Front strip at 6400,
        // column 300 and shift 10 give page column 6710.5; a rear strip at 100 gives 390.5.
        return x(StripStart(side) + Direction(side) * shiftPx[side] + column + 0.5);
    };
    // The rows of [y0, y1) the strips keep: all of them, or those outside
    // the band of the start/stop marks.
    const auto stripRows = [&](double y0, double y1) {
        std::vector<std::pair<double, double>> rows;
        if (!HasMarks()) {
            rows.emplace_back(y0, y1);
            return rows;
        }
        // With marks from 5 to 7 inches, rows 0 to 10 become 0 to 5 and 7 to 10, and rows 5.5 to
        // 6.5 vanish.
        if (y0 < std::min(y1, m_spec.marksFromInch)) rows.emplace_back(y0, std::min(y1, m_spec.marksFromInch));
        if (std::max(y0, m_spec.marksToInch) < y1) rows.emplace_back(std::max(y0, m_spec.marksToInch), y1);
        return rows;
    };
    const auto rect = [&](int side, double from, double to, const char* what) {
        for (const auto& [y0, y1] : stripRows(fromInch, toInch)) {
            SheetShape s;
            // Taking off the half that sheetX adds makes `from` and `to` pixel edges, so the plate
            // covers columns from `from` up to but not including `to`.
            s.x0 = sheetX(side, from - 0.5), s.x1 = sheetX(side, to - 0.5);
            if (s.x1 < s.x0) std::swap(s.x0, s.x1);
            s.y0 = y0, s.y1 = y1;
            s.reflectance = {kPlate, kPlate, kPlate};
            s.under = paper;
            s.what = what;
            out.push_back(s);
        }
    };
    // A line along the sheet through the centres `centre(row)`, dark in the
    // channels of `dark`, drawn in pieces when it bows.
    const double span = toInch - fromInch;
    const auto line = [&](int side, double widthMm, const bool dark[3], const std::function<double(double)>& centre,
                          int pieces, const char* what) {
        Rgb refl = paper;
        if (dark[0]) refl.r = kLine;
        if (dark[1]) refl.g = kLine;
        if (dark[2]) refl.b = kLine;
        for (int k = 0; k < pieces; ++k) {
            // The centre is evaluated anew at the ends of each piece that is left, so a line cut
            // by the mark band still resumes on its own curve.
            for (const auto& [y0, y1] : stripRows(fromInch + span * k / pieces, fromInch + span * (k + 1) / pieces)) {
                SheetShape s;
                s.line = true;
                s.x0 = sheetX(side, centre(y0)), s.x1 = sheetX(side, centre(y1));
                s.y0 = y0, s.y1 = y1;
                s.width = widthMm / 25.4;
                s.reflectance = refl;
                s.under = paper;
                s.what = what;
                out.push_back(s);
            }
        }
    };
    const double w1 = m_spec.newScanner ? m_spec.firstWidthMm : m_spec.olderWidthMm;
    const double w2 = m_spec.newScanner ? m_spec.secondWidthMm : m_spec.olderWidthMm;
    for (int side : {kA2Front, kA2Rear}) {
        const double first = m_spec.firstColumn[side];
        const double gap = m_spec.plateGapMm * perMm;
        // The black plate on the inner side; older scanners' plates lie
        // outside their searches' windows.
        if (side == kA2Front)
            rect(side, 0, m_spec.newScanner ? first - gap : 60, "K-plate");
        else
            rect(side, m_spec.newScanner ? first + gap : m_spec.dpi - 60, m_spec.dpi, "K-plate");
        const bool redGreen[3] = {true, true, false}, blue[3] = {false, false, true};
        // Red and green share one straight first line; blue is drawn apart because it alone bows.
        // With 24 chords over the sheet's length a bow of 5 pixels is missed by less than 0.01
        // pixel.
        line(side, w1, redGreen, [&](double) { return first; }, 1, "first line");
        line(side, w1, blue, [&](double row) { return FirstCentre(side, 2, row); }, kBowSegments, "first line");
        for (int c = 0; c < 3; ++c) {
            const bool only[3] = {c == 0, c == 1, c == 2};
            // Red and green drift linearly with the row, so one tilted piece is exact; blue adds
            // the bow and needs the pieces.
            line(side, w2, only, [&, c](double row) { return SecondCentre(side, c, row); }, c == 2 ? kBowSegments : 1,
                 "second line");
        }
    }
}

// The page column of the blue first line, with the same outward shift in the pattern's rows that
// Shapes gives the strips there.
double A2LightPathTruth::KPlateColumn(int side, double row) const {
    const bool pattern = HasSwuPattern() && row >= m_spec.swuFromInch && row < m_spec.swuToInch;
    const double shift = pattern ? Direction(side) * m_spec.swuKPlateShiftPx[side] : 0.0;
    return StripStart(side) + shift + FirstCentre(side, 2, row);
}

namespace {

// A camera's page range at a resolution as the station builds it: the
// truth's range of the DPI mode, taken to the resolution.
std::pair<int, int> PageRange(const COpticalModel& model, int camera, int dpi) {
    const int mode = model.Config().opticalDpi;
    return model.StartStopAt(camera, model.PageStartStop(camera, mode), mode, dpi);
}

}  // namespace

int PageColumnCount(const COpticalModel& model, int dpi) {
    int total = 0;
    for (int c = 0; c < model.Config().cameras; ++c) {
        const auto ss = PageRange(model, c, dpi);
        // The range includes its last pixel, which may not pass the camera's own end.
        // PageColumnSheetX must use the same limit, or its columns would no longer match this
        // count.
        const int hi = std::min(ss.second, model.PixelCount(c, dpi) - 1);
        total += std::max(hi - ss.first + 1, 0);
    }
    return total;
}

double PageColumnSheetX(const COpticalModel& model, int dpi, double column) {
    double before = 0;
    const int cameras = model.Config().cameras;
    for (int c = 0; c < cameras; ++c) {
        const auto ss = PageRange(model, c, dpi);
        const int hi = std::min(ss.second, model.PixelCount(c, dpi) - 1);
        const double span = std::max(hi - ss.first + 1, 0);
        // The last camera takes every column that is left, so a column at or past the page's end
        // is continued along that camera. MakeA2LightPathSheet relies on this for the paper past
        // the page.
        if (column < before + span || c == cameras - 1) {
            // SheetX counts from the start of the camera's light: a range from 100, light from 80
            // and the camera's 30th column onward give 100 + 30 - 80 = 50.
            const double u = ss.first + (column - before) - model.Layout(c, dpi).light.first;
            return model.SheetX(c, u, dpi);
        }
        before += span;
    }
    return 0;
}

std::pair<int, int> SwuBrightRange(const COpticalModel& model, int dpi) {
    const CameraLayout l = model.Layout(0, dpi);
    // An empty second white range falls back to the start of the light.
    const int first = l.secondWhite.second > l.secondWhite.first ? l.secondWhite.first : l.light.first;
    return {first, l.pixels - 1};
}

// Camera 0 alone, without page ranges or joins, so the same column number generally lies elsewhere
// than in PageColumnSheetX.
double LiveColumnSheetX(const COpticalModel& model, int dpi, double column) {
    return model.SheetX(0, column - model.Layout(0, dpi).light.first, dpi);
}

std::shared_ptr<const CSheet> MakeA2LightPathSheet(const COpticalModel& model, const A2LightPathSpec& spec,
                                                   int rearStart) {
    const auto base = model.Sheet();
    const A2LightPathTruth truth(spec, PageColumnCount(model, spec.dpi), rearStart);
    const int dpi = spec.dpi;
    auto shapes = truth.Shapes([&](double column) { return PageColumnSheetX(model, dpi, column); }, base->Paper());
    const auto [brightFirst, brightLast] = SwuBrightRange(model, dpi);
    const auto swu = truth.SwuShapes([&](double column) { return LiveColumnSheetX(model, dpi, column); },
                                     [&](double column) { return PageColumnSheetX(model, dpi, column); }, brightFirst,
                                     brightLast, base->Paper());
    shapes.insert(shapes.end(), swu.begin(), swu.end());
    // The sheet's paper goes on past the page's end, where the live line's
    // light still sees it (the cameras' overlap): the front K-plate strip
    // the live analysis cuts from the line's end lies on paper.
    SheetShape beyond;
    // The column count is one past the last column, so this is the page's right edge.
    beyond.x0 = PageColumnSheetX(model, dpi, truth.PageColumns());
    beyond.x1 = beyond.x0 + 1.0;
    beyond.y0 = 0.0, beyond.y1 = spec.lengthInch;
    beyond.reflectance = base->Paper();
    beyond.under = CSheet::Background();
    beyond.what = "paper past the page";
    shapes.push_back(beyond);
    return CSheet::WithShapes(*base, shapes);
}

}  // namespace qlnemu::optics
