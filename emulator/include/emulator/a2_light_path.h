// The A2 light path sheet of the light path measurement of A2 scanners
// (SheetKind::A2LightPath, "a2-light-path"): a K-plate at each end of the
// scan line, each a black plate on the inner side and white paper with two
// dark lines on the outer side. The front K-plate lies at the right-hand end
// of the page, the rear one near the left-hand end: on scanners of
// generation 10 and above it starts at the page column after camera A's CIS
// stop + 10, on older ones at column 0.
//
// The first line is dark in every colour; the second line lies further out
// (front: to the right, rear: to the left) and is drawn once per colour, dark
// in that colour only, as the three colour planes of the sensor see it: its
// centre lies nominal + offset(colour) pixels from the first line's centre,
// the nominal distance one millimetre (generation 10 and above) or 3 pixels
// (older scanners, whose line search reaches 5.2 mm), the offsets of red,
// green and blue spaced by 12 pixels (generation 10 and above) or 14
// (older). The offsets change linearly along the sheet (the scan-line tilt),
// and the blue plane's lines bow sideways in a parabola over the sheet's
// length. Everything is laid out in page pixels of one resolution
// (`A2LightPathSpec::dpi`): the colour planes are whole pixels of it.
//
// The truth (`A2LightPathTruth`) gives, for any sheet row, each strip's
// offsets and blue first-line centre in the page columns the light path
// analysis measures (pixel i's centre at i), and the centre offset between
// the strips.
#pragma once
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "emulator/optical_model.h"

namespace qlnemu::optics {

inline constexpr int kA2Front = 0;
inline constexpr int kA2Rear = 1;

struct A2LightPathSpec {
    // Generation 10 and above (the new K-plate line search) or older.
    bool newScanner = true;
    // The page resolution the planes are laid out for.
    int dpi = 400;
    // The sheet's length; a window with a length ends with the end of the
    // medium where the sheet ends.
    double lengthInch = 24.0;
    // Per strip (front, rear): the blue plane's offset at the leading edge,
    // pixels, and its change per inch of travel (green and red keep their
    // spacing from it).
    double blueOffsetPx[2] = {4.0, 6.0};
    double tiltPxPerInch[2] = {2.0, -1.5};
    // Per strip: how far the blue plane's lines lie further out at the
    // sheet's middle than at its ends, pixels.
    double blueBowPx[2] = {1.5, 2.0};
    // Per strip: the first line's centre, columns from the strip's start
    // (a negative value: half the resolution).
    double firstColumn[2] = {-1.0, -1.0};
    // The line widths (mm): the first line, the second line; the black
    // plate's distance from the first line's centre.
    double firstWidthMm = 0.3, secondWidthMm = 0.4, plateGapMm = 1.5;
    // Older scanners' lines are narrower: their planes lie only 3 pixels
    // + offset from the first line.
    double olderWidthMm = 0.12;
    // The scan start and stop marks the A2 oscilloscope searches: in the
    // sheet rows [marksFromInch, marksToInch) the K-plate strips give way to
    // paper with a dark mark of markWidthMm near each end of the line, drawn
    // once per colour plane (dark in that colour only) at the plane's offset
    // from the mark's column (red, green, blue). None while marksToInch is
    // not above marksFromInch.
    double marksFromInch = 0.0, marksToInch = 0.0;
    double markWidthMm = 0.3;
    double markPlaneOffsetPx[3] = {-2.0, 0.0, 2.0};
    // The marks' (green) centres lie this far inside the page's first and
    // last column.
    double markInsetInch = 0.25;
    // The scan-width pattern the SWU record measures on camera A's live
    // (camera-mode) line, in the sheet rows [swuFromInch, swuToInch) ahead
    // of the leading edge, where the adjust pattern position looks (-1680
    // units are 1.4 inch before it). None while swuToInch is not above
    // swuFromInch. Across the scanner: white paper; camera A's gray field,
    // its edges swuFieldInsetMm inside the quarter points of the line's
    // bright range, where the record looks for them; a black K-plate of
    // swuPlateWidthMm centred on each column where the record looks for a
    // plate, the plate distance (51.34 mm, 4.47 mm for a field over
    // 400 mm) outside the field's edges. Both plates lie on the lit part
    // of the line of a camera of about 20 inches.
    double swuFromInch = 0.0, swuToInch = 0.0;
    double swuFieldInsetMm = 4.0, swuPlateWidthMm = 2.0;
    // The K-plate strips go on through the pattern's rows (the A2
    // oscilloscope's K-plate analysis reads them there for its first K-plate
    // width), each side this many pixels further out than on the sheet
    // (front: to the right, rear: to the left): the K-plate difference.
    double swuKPlateShiftPx[2] = {0.0, 0.0};
};

// The truth of the scan-width pattern in the columns of camera A's live line
// at the light path's resolution (pixel i's centre at i), as the SWU record
// measures it: the bright range (from the first column brighter than the
// lead-in to the sensor's last), the field's edges, the K-plate columns, the
// SWU values (0.7 mm units) and, against a target sum, the deviation and
// the centring.
struct A2SwuTruth {
    int brightFirst = 0, brightLast = 0;
    int fieldLeft = 0, fieldRight = 0;
    double fieldWidthMm = 0;
    int plateKind = 1;
    double plateDistanceMm = 0;
    int leftPlate = 0, rightPlate = 0;
    double leftSwu = 0, rightSwu = 0;
    double Deviation(double target) const { return target - (leftSwu + rightSwu); }
    double Centring() const { return (leftSwu - rightSwu) / 2; }
};

class A2LightPathTruth {
public:
    // The sheet of a spec for a scanner whose page is `pageColumns` wide at
    // the spec's resolution and whose rear strip starts at `rearStart`.
    A2LightPathTruth(const A2LightPathSpec& spec, int pageColumns, int rearStart);

    const A2LightPathSpec& Spec() const { return m_spec; }
    int PageColumns() const { return m_pageColumns; }
    // The first page column of each strip (front: the page's last inch).
    int StripStart(int side) const;
    int Spacing() const { return m_spec.newScanner ? 12 : 14; }
    double NominalPx() const { return m_spec.newScanner ? m_spec.dpi / 25.4 : 3.0; }
    // Offset of a colour (0 red, 1 green, 2 blue) at a sheet row, pixels.
    double OffsetPx(int side, int colour, double row) const;
    // The blue plane's sideways bow at a sheet row (0 at both ends).
    double BowPx(int side, double row) const;
    // First line's centre of a colour in strip columns at a sheet row.
    double FirstCentre(int side, int colour, double row) const;
    double SecondCentre(int side, int colour, double row) const;
    // ((front start + front blue first centre) + (rear start + rear blue
    // first centre)) / 2 - ((W - r) / 2 + r) at a row: the analysis's centre
    // offset (r: the rear start of generation 10 and above).
    double CentreOffsetPx(double row) const;
    // The start/stop marks: whether the sheet has them, and a mark's centre
    // in page columns in a colour plane (end 0: the page's start, 1: its
    // end).
    bool HasMarks() const { return m_spec.marksToInch > m_spec.marksFromInch; }
    double MarkCentre(int end, int colour) const;
    // The blue plane's first-line centre of a strip at a sheet row in page
    // columns (the K-plate column the A2 oscilloscope takes; shifted in the
    // scan-width pattern's rows).
    double KPlateColumn(int side, double row) const;
    // The scan-width pattern: whether the sheet has it, and its truth.
    bool HasSwuPattern() const { return m_spec.swuToInch > m_spec.swuFromInch; }
    A2SwuTruth Swu(int brightFirst, int brightLast) const;
    // Its printed shapes, given the live line's column -> sheet x map (edge
    // coordinates), the page's (where the K-plate strips go through the
    // field, it leaves paper) and the bright range.
    std::vector<SheetShape> SwuShapes(const std::function<double(double)>& x,
                                      const std::function<double(double)>& pageX, int brightFirst, int brightLast,
                                      Rgb paper) const;
    // The sheet x spans of the K-plate strips in the pattern's rows, given
    // the page column -> sheet x map.
    std::vector<std::pair<double, double>> StripSpans(const std::function<double(double)>& x) const;

    // The printed shapes in sheet inches, given the page column -> sheet x
    // map of the scanner (edge coordinates: column i covers [i, i + 1)).
    std::vector<SheetShape> Shapes(const std::function<double(double)>& x, Rgb paper) const;

private:
    // The strips' plates and lines in the sheet rows [fromInch, toInch),
    // each side shifted outward by its pixels.
    void StripShapes(const std::function<double(double)>& x, Rgb paper, double fromInch, double toInch,
                     const double shiftPx[2], std::vector<SheetShape>& out) const;

    A2LightPathSpec m_spec;
    int m_pageColumns = 0;
    int m_rearStart = 0;
};

// The paper of the light path sheet, ready for the model; the shapes are
// added by MakeA2LightPathSheet once the model's page geometry is known.
std::shared_ptr<const CSheet> MakeA2LightPathSheet(const COpticalModel& model, const A2LightPathSpec& spec,
                                                   int rearStart);
// The page column -> sheet x map of a model's page mode at a resolution
// (the cameras' buffer-146 ranges of the truth at the DPI mode, taken to the
// resolution, side by side).
double PageColumnSheetX(const COpticalModel& model, int dpi, double column);
// The page's width in columns at a resolution.
int PageColumnCount(const COpticalModel& model, int dpi);
// Camera A's live line at a resolution: its bright range (first, last) as
// the scan-width truth takes it, and its column -> sheet x map.
std::pair<int, int> SwuBrightRange(const COpticalModel& model, int dpi);
double LiveColumnSheetX(const COpticalModel& model, int dpi, double column);

}  // namespace qlnemu::optics
