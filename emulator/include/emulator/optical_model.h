// The optical model of an emulated CIS/CCD scanner: a sheet that lies in the
// scanner, the scanner's own targets at the ends of every camera, and a
// sensor model (LEDs driven by their drives, per-pixel response and dark
// level, dead pixels and sub-CIS, glass dust, two staggered rows, camera
// offsets, tilt and lens distortion, analogue front ends, noise). No I/O and
// no state beyond its parameters: a line is a pure function of the model,
// the sensor state the scanner holds and the line's request, deterministic
// from a seed. The truth part answers what every calibration should find,
// with each law's inverse beside it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qlnemu::optics {

struct Lab {
    double L = 0, a = 0, b = 0;
};
struct Rgb {
    double r = 0, g = 0, b = 0;
    double operator[](int k) const { return k == 0 ? r : k == 1 ? g : b; }
};

// L*a*b* to RGB with the NTSC set and no transfer curve (a digital 255 at
// scale 255 is the white point); the emulator's own, not the suite's, so that
// the suite's conversion is checked against it.
Rgb LabToRgb(const Lab& lab, double scale);
// Its inverse: RGB on the 0..scale range (scale is the white point) to
// L*a*b*.
Lab RgbToLab(const Rgb& rgb, double scale);
// Grey as the scanner's grey mode sees a colour.
inline double GreyOf(const Rgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

// ---------------------------------------------------------------- the label
inline constexpr int kLabelRows = 20;
inline constexpr int kLabelCells = 40;
inline constexpr double kLabelCellInch = 0.06;

// The fields a sheet label carries.
struct SheetLabel {
    int version = 8;
    Lab white{94.5, 0.25, 2.5};
    Lab black{17.0, 0.5, 1.0};
    std::uint16_t flags = 0x10;  // 0x01 no IT8 name, 0x10 sheet ID, 0x20 batch name
    std::uint32_t sheetIdSeconds = 0x2F4A1C3Bu;
    int sheetIdNumber = 417;
    std::string batch;
    int kind = 2;
    std::string it8Name = "k31466xx.it8";
    // Size markers beside the grid (LabelSizeMarks).
    bool sizeMarkers = false;
};

// Dark cells of the label's 20 rows x 40 cells.
using LabelCells = std::array<std::array<bool, kLabelCells>, kLabelRows>;

// Writes the label's items into cells by the printed label's item rule: a
// 16-bit item of high byte h and low byte l (1 when both are 0) as 16 data
// cells, most significant bit first, and a check value of (dark data cells -
// 1) in four cells; frame rows 0, 1, 18 and 19 dark. False, with the reason,
// when a name does not fit the label (cells as far as written).
bool WriteLabelCells(const SheetLabel& label, LabelCells& cells, std::string& error);

struct SheetArea;
// The size markers of a label that has them, in cells from the grid's top
// left corner: beside each side of the grid one dark mark per cell row, from
// a tenth to half a cell outside the grid (a quarter cell outside lies in
// its middle), from the row's top for three quarters of a cell, so that a
// light gap of a quarter cell (at least 3 pixels at 300 dpi) comes before
// the next. Left marks first, row by row, then the right ones.
std::vector<SheetArea> LabelSizeMarks();

// ---------------------------------------------------------------- the sheet
enum class SheetKind {
    None,
    Calibration,
    Chart,
    IT8Chart,  // it8_chart.h
    FirstLine,
    Stitching,  // stitching_sheet.h
    Ruler,      // stitching_sheet.h
    // The check sheet of the check tasks (check_sheet.cpp).
    Check,
    IT8Cameras,  // it8_chart.h: one IT8 chart in front of every camera
    // The scaling sheet of the ALE and Y axis scaling measurement (scaling_sheet.h).
    Scaling,
    // The three-band scaling sheet of the scaling 2017 task, centred, at the
    // left and at the right edge (scaling2017_sheet.h).
    Scaling2017,
    Scaling2017Left,
    Scaling2017Right,
    // The line pattern of the MTF and focus measurements, and the camera
    // adjustment pattern (camera_sheets.h).
    LinePattern,
    CameraAdjustPattern,
    // The A2 light path sheet (a2_light_path.h).
    A2LightPath,
    // The front sheet of the first pixel check: paper whose dark lines
    // every 10 mm the station places (station_service_checks.cpp).
    FrontSheet,
    // The check sheet fed turned by 90 degrees: its HorizontalLines run along
    // the movement (horizontal_lines_sheet.h).
    CheckTurned,
    // The stop-start sheet of the stop-start check (slanted_lines.h).
    StopStart,
    // The golden thread sheet of the calibration sheet measurement
    // (golden_thread_sheet.h).
    GoldenThread,
    // The scanner's guide plate closed over the glass: plain white over the
    // whole width and any length; it is not paper in the paper path.
    GuidePlate,
    // The CIS test jig's papers laid over the whole glass, any length: plain
    // paper white, and black paper of reflectance kJigBlackReflectance.
    JigWhite,
    JigBlack,
    // The stitching sheet worn past use: the same sheet without its
    // horizontal line (stitching_sheet.h); nothing shows a line row on it.
    StitchingWorn,
    // The stitching sheet without its diagonals and slanted lines: a sheet
    // nothing can stitch automatically (stitching_sheet.h).
    StitchingNoDiagonals,
    // The CIS match test's ramp sheet fed across (cis_match_sheet.h).
    CisMatch,
    // The star test sheet of the vibration test (slanted_lines.h): a wide
    // vertical line in the middle, 45-degree thin lines right of it and
    // horizontal lines a millimetre apart left of it.
    StarTest,
};
inline constexpr double kJigBlackReflectance = 0.03;
inline bool IsStitchingSheet(SheetKind kind)
{
    return kind == SheetKind::Stitching || kind == SheetKind::StitchingWorn || kind == SheetKind::StitchingNoDiagonals;
}
struct IT8ChartPlacement;
struct IT8ChartLayout;
struct GoldenThreadSheet;
// "calibration", "chart", "it8", "first-line", "stitching", "stitching-worn", "ruler", "it8-cameras", "star", "none"; nullopt for
// another text.
std::optional<SheetKind> SheetKindByName(const std::string& name);
const char* SheetKindName(SheetKind kind);

// The check sheet's focus grating: across the whole width, from `top` for
// `height` inches, bright and dark stripes of half a period each (the first
// bright from x = 0), whose reflectances are `bright` and `dark`.
struct FocusGrating {
    double top = 0, height = 0, period = 0.02;
    Rgb bright, dark;
};

// A band of rows across which printed stripes run straight down (the line
// pattern and the camera adjustment pattern, camera_sheets.h): in rows
// [top, top + height) the ground with stripes of ink at [first, end) inch,
// sorted and apart. Seen through each camera's blur (OpticsConfig::blurInch)
// like the focus grating, exactly (no harmonics left out).
// A band of rows with parallel dark 45-degree lines across [left, right)
// (slanted_lines.h): the points with (x + y - phase) mod pitch below width
// are ink, so that a line rises one row per column to the right and is
// `width` inch wide along a row and along a column.
struct SlantedBand {
    double top = 0, height = 0, left = 0, right = 0;
    double pitch = 0.2, width = 0.02, phase = 0;
    Rgb ground, ink;
    // Columns [first, second) of plain ground and of solid ink inside the
    // band (a clear margin, a vertical line): they replace the lines there;
    // the ranges of each list lie apart, a solid one inside a clear one.
    std::vector<std::pair<double, double>> clear, solid;
    // Horizontal lines of solid ink across the columns [left, right): the
    // rows where (y - band top) mod pitch is below height. They lie outside
    // the 45-degree lines' columns.
    struct Rungs {
        double left = 0, right = 0, pitch = 0, height = 0;
    };
    std::vector<Rungs> rungs;
    // A footprint sees this much further to either side (inch; 0: sharp):
    // the soft edges a lens gives printed lines, so that a line's edge ramps
    // over a few pixels (the rungs' edges along the paper too).
    double soften = 0;
    // The mean over the footprint [x0, x1) x [y0, y1), exactly.
    Rgb Mean(double x0, double x1, double y0, double y1) const;
};

struct StripeBand {
    double top = 0, height = 0;
    Rgb ground, ink;
    std::vector<std::pair<double, double>> stripes;
};
// Long enough for the SlantedLines area's 5.5 inches: the carriage check
// follows a line over a 2-inch strip from its start, so only a scan a few
// inches longer than the strip has every row crossed by enough lines.
inline constexpr double kCheckSheetLengthInch = 24.5;
// The check sheet's three gray bars in its GrayBars area (12 to 14 inch):
// each kCheckGrayBarInch high, darkest first, paper between and around them.
inline constexpr int kCheckGrayBarCount = 3;
inline constexpr double kCheckGrayBarsTopInch = 12.25;
inline constexpr double kCheckGrayBarInch = 0.35;
inline constexpr double kCheckGrayBarGapInch = 0.2;
inline constexpr double kCheckGrayBarLightness[kCheckGrayBarCount] = {35, 55, 72};
// The check sheet's Ruler area (kCheckRulerAreaTopInch, kCheckRulerAreaInch
// high; check_ruler.cpp): a line across the width with its top at
// kCheckRulerLineTopInch, and above
// it a tick every millimetre from x = kCheckRulerFirstTickInch on, each
// kCheckRulerTickWidthInch wide, from kCheckRulerTickTopInch down to
// kCheckRulerTickBottomInch (clear of the line). Below the ruler, between it
// and the slanted lines, the vibration target: 45-degree segments falling to
// the right, each kCheckVibrationSegmentInch across and as far down from
// kCheckVibrationTopInch, one after the other across the width, their
// edges fading over kCheckVibrationFadeInch.
// The area starts more than the inch that the chromatic aberration's chart
// takes above it below the HorizontalLines area's second line (16.25 to
// 16.5), and after the inch of bare paper the skew check scans beyond that
// area (horizontal_lines_sheet.h).
inline constexpr double kCheckRulerAreaTopInch = 17.55;
inline constexpr double kCheckRulerAreaInch = 0.32;
inline constexpr double kCheckRulerLineTopInch = 17.85;
inline constexpr double kCheckRulerLineInch = 0.01;
inline constexpr double kCheckRulerFirstTickInch = 0.05;
inline constexpr double kCheckRulerTickWidthInch = 0.007;
inline constexpr double kCheckRulerTickTopInch = 17.55;
inline constexpr double kCheckRulerTickBottomInch = 17.79;
inline constexpr double kCheckVibrationTopInch = 17.95;
inline constexpr double kCheckVibrationSegmentInch = 0.35;
inline constexpr double kCheckVibrationLineInch = 0.006;
inline constexpr double kCheckVibrationFadeInch = 0.004;
// The SlantedLines area, below the vibration target (it ends at 18.3).
inline constexpr double kCheckSlantedTopInch = 18.5;
inline constexpr double kCheckSlantedInch = 5.5;

// A named area of the sheet description, inches.
struct SheetArea {
    std::string name;
    double left = 0, width = 0, top = 0, height = 0;
};

// A printed shape: a rectangle, or a line from (x0, y0) to (x1, y1) of a
// width, of a linear reflectance per channel. Shapes lie on a region of one
// reflectance (`under`), so a footprint's mean is exact however it cuts them.
struct SheetShape {
    bool line = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // rectangle: left, top, right, bottom
    double width = 0;                       // line only
    Rgb reflectance;
    Rgb under;
    std::string what;  // "speck", "scratch", "label cell", ...
};

// The first-line sheet: white paper with one dark line across the width. It
// lies with its leading edge kFirstLineLeadInch before the scanner's first
// line (the background is dark before it), the line's top edge
// kFirstLineDistanceInch before the first line, so that a scanner whose page
// starts where it should shows the line that far above its first row.
inline constexpr double kFirstLineLeadInch = 1.0;
inline constexpr double kFirstLineDistanceInch = 0.8675;
inline constexpr double kFirstLineWidthInch = 0.03;

inline constexpr double kCalibrationSheetLengthInch = 18.5;
// The calibration sheet's gray bars ("GrayBars"): seven neutral bars across
// the width, the darkest at the top, each kGrayBarInch high with a strip of
// paper of kGrayBarGapInch below all but the last, so that a bar finder that
// takes bars as dark bands between bright rows finds each of them. They lie
// below everything the sheet had (its "Full" area, kCalibrationSheetLengthInch,
// and the widest ruler window end there), with paper above and below them for
// a window's margin: the sheet is kCalibrationSheetPaperInch long.
inline constexpr int kGrayBarCount = 7;
inline constexpr double kGrayBarsTopInch = 20.0;
inline constexpr double kGrayBarInch = 0.25;
inline constexpr double kGrayBarGapInch = 0.03;
inline constexpr double kCalibrationSheetPaperInch = 22.5;
inline constexpr double kGrayBarLightness[kGrayBarCount] = {25, 35, 45, 55, 65, 75, 85};

// The line pattern sheet (camera_sheets.h): dark lines of a pitch (inch)
// and a duty (the dark share of a pitch) across the whole width.
struct LinePatternOptions {
    double pitchInch = 0.02;
    double duty = 0.5;
    // The focus adjustment sheet: dark bars across the width ahead of the
    // pattern, each its top and height on the sheet (inch); the pattern
    // then starts 0.25 inch after the last bar.
    std::vector<std::pair<double, double>> barsInch;
};
// The camera adjustment pattern sheet (camera_sheets.h): per camera the
// pattern of a camera adjustment pattern index, printed from the camera's
// nominal field edges inwards, the even cameras' patterns in one band of
// rows and the odd cameras' one stagger earlier.
struct CameraAdjustSheetOptions {
    int pattern = 1;            // 0 to 10: the widths e, f, c, b, d
    int cameras = 0;            // 0: the sheet's width over the camera pitch
    double overlapInch = 0.2;   // the model's: where each camera's light starts
    double staggerInch = 1.0;   // the odd cameras see this much earlier rows
    // The even cameras' band starts here and is this high (below the
    // stagger); the sheet lies so that the scanner's first line sees its
    // middle.
    double topInch = 1.5;
    double bandInch = 0.9;
    // The vertical positioning steps (0: off, every gap printed the whole
    // band high). On: the band is printed as 15 steps of equal height; in
    // step k (0 at the band's top) the outermost k gaps of every side
    // (gaps 0 to k - 1, between white lines i and i + 1) are bridged with
    // white, so a camera that sees the band lower resolves fewer gaps. A
    // camera seeing the band's middle (no y offset) resolves 8 of the 15.
    bool verticalSteps = false;
    // Per camera its field: [first, end) inch from its light area's first
    // pixel (OpticsConfig::fieldInch); empty or missing: the whole light.
    std::vector<std::pair<double, double>> fieldInch;
};

namespace spectral {
class CSpectralColourModel;
}

struct SheetOptions {
    SheetLabel label;
    // How the scanner's channels see the IT8 charts' patches: through this
    // spectral colour model (spectral_colour.h: each patch a reflectance
    // spectrum under the scanner's LEDs or lamp); null: the linear mix, each
    // patch printed as its L*a*b* on the NTSC set, which a 3 x 3 matrix
    // undoes exactly.
    std::shared_ptr<const spectral::CSpectralColourModel> colourModel;
    bool defects = false;
    std::uint64_t seed = 1;
    // Where an IT8 chart lies; null: placed by the seed (it8_chart.h).
    std::shared_ptr<const IT8ChartPlacement> it8;
    // The camera pitch of the scanner the sheet is made for (inch): where
    // the stitching sheet puts its diagonals.
    double cameraInch = 8.0;
    // Where the ruler sheet's scan window starts (inch; stitching_sheet.h).
    double rulerTopInch = 19.5;
    // The IT8 sheet of the colour checks (it8_chart.h): its charts lie
    // within the 9 inches after this offset, one per camera pitch.
    double it8OffsetInch = 1.5;
    // The three-band scaling sheet (scaling2017_sheet.h): the printed part's
    // width (0: the scanner's) and the distance of its two lines.
    double scaling2017SheetInch = 0;
    double scaling2017ReferenceInch = 18.5;
    LinePatternOptions linePattern;
    CameraAdjustSheetOptions cameraAdjust;
    // The A2 light path sheet's length (a2_light_path.h).
    double a2LightPathLengthInch = 24.0;
    // The calibration sheet's paper beyond each side of the scanner's width
    // (inch): a sheet wider than the scan width, on which every camera's
    // light sees paper up to its ends; its areas and what is printed across
    // it keep the scanner's coordinates. 0: the sheet is the scanner's width.
    double calibrationOverhangInch = 0;
    // The calibration sheet of the gray test (gray_test_sheet.cpp): three
    // gray areas below the black patch, the ruler moved below the gray bars.
    bool grayTestAreas = false;
    // The golden thread sheet's code and squares (golden_thread_sheet.h).
    std::shared_ptr<const GoldenThreadSheet> goldenThread;
};

class CSheet {
public:
    // A sheet of a kind for a scanner of widthInch.
    static std::shared_ptr<const CSheet> Make(SheetKind kind, double widthInch, const SheetOptions& options = {});

    SheetKind Kind() const { return m_kind; }
    bool Present() const { return m_kind != SheetKind::None; }
    double WidthInch() const { return m_width; }
    double LengthInch() const { return m_length; }
    // Where the paper lies across the scanner (inch from its left edge): the
    // sheet's width unless its paper reaches beyond it
    // (SheetOptions::calibrationOverhangInch).
    double PaperLeft() const { return -m_overhang; }
    double PaperRight() const { return m_width + m_overhang; }
    // How far the sheet's leading edge lies before the scanner's first line
    // (0: at it); the sheet row a scanner row sees is the row plus this.
    double LeadInch() const { return m_lead; }
    Rgb Paper() const { return m_paper; }
    // What the sensor sees where no sheet is (beside, before or after it).
    static Rgb Background() { return {0.06, 0.06, 0.06}; }
    const std::vector<SheetArea>& Areas() const { return m_areas; }
    const SheetArea* Area(const std::string& name) const;
    const std::vector<SheetShape>& Shapes() const { return m_shapes; }
    // The specks and scratches (a subset of the shapes).
    std::vector<SheetShape> Defects() const;
    const SheetLabel& Label() const { return m_label; }
    const LabelCells& Cells() const { return m_cells; }
    double LabelLeft() const { return m_labelX; }
    double LabelTop() const { return m_labelY; }

    // Mean linear reflectance over the axis-parallel footprint [x0, x1) x
    // [y0, y1) in inches (x from the scanner's left edge, y from the sheet's
    // leading edge); parts of it off the sheet see the background.
    Rgb Mean(double x0, double x1, double y0, double y1) const;
    // Shapes whose y extent meets [y0, y1): a row's candidates for Mean.
    void ShapesInRows(double y0, double y1, std::vector<const SheetShape*>& out) const;
    Rgb Mean(double x0, double x1, double y0, double y1, const std::vector<const SheetShape*>& candidates) const;
    // The same seen through a lens blur of sigma inches across the line (x):
    // each shape's share of the footprint is its blurred share; the paper's
    // own edges stay sharp. Sigma 0: the plain mean.
    Rgb Mean(double x0, double x1, double y0, double y1, const std::vector<const SheetShape*>& candidates,
             double sigma) const;

    // The check sheet's focus grating; null on other sheets.
    const FocusGrating* Grating() const { return m_grating ? &*m_grating : nullptr; }
    // The stripe bands (camera_sheets.h), and the one that holds the rows
    // [y0, y1) whole (null: none).
    const std::vector<StripeBand>& StripeBands() const { return m_stripeBands; }
    const StripeBand* StripeBandAt(double y0, double y1) const;
    // The bands of 45-degree lines (slanted_lines.h), and the one that meets
    // the rows [y0, y1) (null: none).
    const std::vector<SlantedBand>& SlantedBands() const { return m_slantedBands; }
    const SlantedBand* SlantedBandAt(double y0, double y1) const;

    // An IT8.7/2 chart on white paper (it8_chart.h); its layout is the truth.
    static std::shared_ptr<const CSheet> MakeIT8Chart(double widthInch, const SheetOptions& options);
    const IT8ChartLayout* IT8Layout() const { return m_it8.get(); }
    // The IT8 sheet of the colour checks: one chart in front of every camera
    // (its long side along the paper) and the calibration sheet's label above
    // them; the charts' layouts, camera by camera, are the truth.
    static std::shared_ptr<const CSheet> MakeIT8Cameras(double widthInch, const SheetOptions& options);
    const std::vector<std::shared_ptr<const IT8ChartLayout>>& IT8Charts() const { return m_it8Charts; }

    // A copy of a sheet with more printed shapes (each on the paper of the
    // sheet) and more named areas: a ruler or a mark added to any sheet.
    static std::shared_ptr<const CSheet> WithShapes(const CSheet& base, const std::vector<SheetShape>& shapes,
                                                    const std::vector<SheetArea>& areas = {});

    // The sheet description section "SheetCalibration" (unit "inch") with the
    // sheet's areas, name and part number, as an ini text.
    std::string DescriptionSection() const;

private:
    CSheet() = default;
    void AddRect(double l, double t, double w, double h, Rgb refl, Rgb under, const char* what);
    static void MakeFirstLine(CSheet& sheet, const SheetOptions& options);
    static void MakeStitching(CSheet& sheet, const SheetOptions& options, bool withLine = true,
                              bool withDiagonals = true);  // stitching_sheet.cpp
    static void MakeRuler(CSheet& sheet, const SheetOptions& options);      // stitching_sheet.cpp
    // The check sheet (check_sheet.cpp).
    static void MakeCheck(CSheet& sheet, const SheetOptions& options);
    // The check sheet turned by 90 degrees (horizontal_lines_sheet.cpp).
    static void MakeCheckTurned(CSheet& sheet, const SheetOptions& options);
    // The two lines of the check sheet's HorizontalLines area.
    static void AddHorizontalLines(CSheet& sheet, Rgb black, Rgb paper);
    static void MakeGoldenThread(CSheet& sheet, const SheetOptions& options);  // golden_thread_sheet.cpp
    static void MakeCisMatch(CSheet& sheet);                                   // cis_match_sheet.cpp
    // The scaling sheet (scaling_sheet.cpp).
    static void MakeScaling(CSheet& sheet, const SheetOptions& options);
    // The three-band scaling sheet (scaling2017_sheet.cpp).
    static void MakeScaling2017(CSheet& sheet, const SheetOptions& options);
    // The line pattern and the camera adjustment pattern (camera_sheets.cpp).
    static void MakeLinePattern(CSheet& sheet, const SheetOptions& options);
    static void MakeCameraAdjustPattern(CSheet& sheet, const SheetOptions& options);
    std::optional<FocusGrating> m_grating;
    std::vector<StripeBand> m_stripeBands;
    std::vector<SlantedBand> m_slantedBands;
    // The stop-start sheet (slanted_lines.cpp).
    static void MakeStopStart(CSheet& sheet, const SheetOptions& options);
    static void MakeStarTest(CSheet& sheet, const SheetOptions& options);
    // The calibration sheet's ruler and its area (stitching_sheet.cpp).
    static void AddCalibrationRuler(CSheet& sheet);
    // The check sheet's millimetre ruler and the vibration target below it
    // (check_ruler.cpp).
    static void AddCheckRuler(CSheet& sheet, const Rgb& paper, const Rgb& black);
    // The gray test's three gray areas and the ruler below the gray bars
    // (gray_test_sheet.cpp).
    static void AddGrayTestAreas(CSheet& sheet, double printLeft, double printWidth);
    // Sorts the shapes by their top and notes the tallest.
    void SortShapes();
    SheetKind m_kind = SheetKind::None;
    double m_width = 0, m_length = 0, m_lead = 0;
    double m_overhang = 0;  // paper beyond each side of m_width
    Rgb m_paper{};
    std::vector<SheetArea> m_areas;
    std::vector<SheetShape> m_shapes;  // sorted by top
    double m_tallestShape = 0;
    SheetLabel m_label;
    LabelCells m_cells{};
    double m_labelX = 0, m_labelY = 0;
    std::shared_ptr<const IT8ChartLayout> m_it8;
    std::vector<std::shared_ptr<const IT8ChartLayout>> m_it8Charts;
};

// ---------------------------------------------------------------- the scanner
inline constexpr int kMaxCameras = 8;
inline constexpr int kSubCisPerCamera = 12;
inline constexpr int kChannels = 4;  // red, green, blue, grey (the front end's blocks)

enum class LightKind { Currents, Levels, FixedLamp };

// How the front end's gain code sets its amplification G.
// Linear: G = 0.35 + 0.01 x code. Reciprocal: G = 55.8 / (293 - code), the
// law of a programmable amplifier whose feedback the code shortens: 0.2 at
// code 15, 0.6 at 200 and 1.47 at 255, so that the codes above 200 still more
// than double the gain of code 200.
enum class GainLaw { Linear, Reciprocal };

inline constexpr double kBrightSubCisFactor = 2.5;
// The stitch wires' width (inch) and transmission.
inline constexpr double kStitchWireInch = 0.006;
inline constexpr double kStitchWireTransmission = 0.03;
// What a masked pixel of a raw camera line reads (OpticsConfig::maskedLeadIn):
// 1, not 0, so that a scan's fill of its all-black columns keeps it.
inline constexpr int kMaskedLevel = 1;
inline constexpr double kStrongLedFactor = 3.0;

// The parameters of one scanner's optics.
struct OpticsConfig {
    int cameras = 4;
    double cameraInch = 8.0;   // pitch of the cameras on the sheet
    double overlapInch = 0.2;  // what two neighbours both see
    int opticalDpi = 300;
    double staggerInch = 1.0;  // odd cameras trail the even ones by this
    bool blackPatch = true;     // black patch, white patch, dark tail at the end
    // With blackPatch: the black patch lies between the light and the white
    // patch. Off: the sensor of the stitch wire families, whose end after
    // the light holds the white patch and the dark tail only (no black
    // patch); the stitch wire record's right search runs from the camera's
    // end past the tail to the first bright value and takes the darkest
    // column inside it for the wire.
    bool endBlackPatch = true;
    bool secondWhite = false;   // a second white patch at the start
    bool sharedFrontEnd = true; // red block for R, G and B, mono block for grey
    LightKind light = LightKind::Currents;
    bool gain16 = false;        // gains count 1/256 steps
    GainLaw gainLaw = GainLaw::Linear;
    bool noise = true;
    // Temporal noise, level units: sigma^2 = readNoise^2 + shotNoise x level.
    double readNoise = 1.5;
    double shotNoise = 0.02;
    bool deadPixels = false;
    bool dust = false;
    std::vector<std::pair<int, int>> deadSubCis;  // (camera, index 0-11)
    // Cameras that no light reaches: every pixel of theirs has no response
    // (the camera signal check of the wizard); the truth is CameraDark.
    std::vector<int> darkCameras;
    // Sub-CIS whose pixels respond kBrightSubCisFactor times as strongly.
    std::vector<std::pair<int, int>> brightSubCis;  // (camera, index 0-11)
    // LED law Imax x ledScale x (1 - e^(-d / driveScale)) for every colour,
    // and kStrongLedFactor more for the strong ones; the working and the grey
    // drives a scanner starts with.
    double ledScale = 1.0;
    double driveScale = 100.0;
    int defaultDrive = 160;
    int defaultPanDrive = 150;
    // Grey windows of a contact sensor lit by all three LEDs at once: the
    // sensor adds the three colours' signals at the grey drives (a
    // calibrated scanner's grey drives are about three quarters of one
    // colour's light in all). Off: the luminance mix 0.299 / 0.587 / 0.114
    // of the three signals, which the presets' grey calibrations were
    // measured with.
    bool panchromaticSum = false;
    // A firmware that masks the unlit lead-in of its sensors in raw camera
    // lines: those pixels read kMaskedLevel there (what the ruler
    // measurement takes for the masked columns at a camera's start). The
    // patches and white at the sensor's end stay as they are: masking them
    // too would put about 4 % of a ruler picture below 3, which fails the
    // measurement's black saturation limit (above 1 %). Off: the raw lines
    // show the lead-in as the sensor gives it (about 0, which a scan that
    // fills its all-black columns from their left replaces).
    bool maskedLeadIn = false;
    // Stitch wires: a thin dark wire on the glass in the middle of every
    // overlap of two cameras, kStitchWireInch wide (multi-camera models
    // without the software pipeline; every line shows them).
    bool stitchWires = false;
    // The overall horizontal scale of a contact sensor array: every pixel
    // sees the sheet at this many times its nominal place (measured from the
    // scanner's left edge), so the whole scan shows xScale x its nominal
    // width of the sheet: what the lens measurement's X factor finds.
    double xScale = 1.0;
    std::vector<std::pair<int, int>> strongLeds;  // (camera, colour 0-2)
    std::uint64_t seed = 1;
    // The first-line error of a scanner that keeps a first-line offset:
    // page mode shows the sheet this much further on (inch) than it should,
    // less the offset written into the scanner (LineRequest::lineOffsetUnits).
    double firstLineErrorInch = 0;
    // Per camera; empty: the seed chooses small ones.
    std::vector<double> xOffsetInch, yOffsetInch, tilt, distortionInch;
    // How far the seed's sideways offsets reach either way (inch): a
    // camera mounted as it came, or, smaller, one the mechanical camera
    // adjustment has set.
    double xOffsetSpreadInch = 0.01;
    // Per camera the error of its lens magnification, percent: the camera
    // shows the sheet around its middle 1 + e / 100 times as wide (its
    // pixels each see that much less of it), so that a centimetre covers
    // that many more of its pixels; empty, or a camera beyond it: 0. The
    // truth's page start and stop take the camera's pixels that cover its
    // pitch, so that the page stays seamless and its width scale is the
    // cameras' own. A camera's pitch magnified may not exceed its light
    // pixels (the pitch plus the overlap), and no error lies below -50 %.
    std::vector<double> xScaleErrorPercent;
    // Per join (AB, BC, ...): the sheet width page mode shows twice there
    // (negative: leaves out) with no stitch value written; empty: none.
    std::vector<double> stitchErrorInch;
    // Focus and noise per camera (check_sheet.cpp): the Gaussian
    // point-spread width (sigma, inch) of each colour at the camera's first
    // and last light pixel, linear between, with which the camera sees the
    // focus grating (empty, or a camera beyond it: sharp); and a factor on
    // the temporal noise deviation of each camera (empty, or beyond: 1).
    std::vector<std::array<std::array<double, 2>, 3>> blurInch;
    // Per camera: a stretch seen more blurred than the ends give (a CIS rod
    // lens out of place), in every colour: its point-spread width (inch,
    // taken where it is wider than the ends'), its centre and its width as
    // fractions of the camera's light pixels (empty, or a camera beyond it,
    // or a width of 0: none).
    struct BlurDip {
        double blurInch = 0.0, at = 0.5, width = 0.0;
    };
    std::vector<BlurDip> blurDipInch;
    std::vector<double> noiseFactor;
    // The sensor checks' defects (sensor_defects.cpp): pixels that give no
    // signal, (camera, sensor pixel at the optical resolution); hot pixels
    // whose dark level (level units at unit gain) is raised to `dark`; dust
    // on the glass at scanner x (inch) of a width and transmission, beside
    // the seeded `dust` (over white a dip; over paper darker than the light
    // it scatters back, with the lamps on, a peak: COpticalModel::DustedOf);
    // per camera the fraction by which its light changes
    // over every 1000 lines of a scan (empty, or beyond: none).
    struct HotPixelAt {
        int camera = 0, pixel = 0;
        double dark = 0;
    };
    struct GlassDust {
        double x = 0, width = 0, transmission = 1;
    };
    std::vector<std::pair<int, int>> deadPixelAt;
    std::vector<HotPixelAt> hotPixels;
    std::vector<GlassDust> glassDust;
    std::vector<double> lampDriftPer1000;
    // Each load of the sheet lies shifted sideways by up to this (inch,
    // seeded per load, either way) and brings this many streaks of loose
    // dust that lie across the sheet's rows for that load only.
    double feedShiftInch = 0;
    int looseDustPerFeed = 0;
    // Per camera, its colour response: the L*, a*, b* shift of every colour
    // the camera sees of the sheet (a camera whose response is set off, for
    // the colour checks); empty or zero: the camera sees the print as it is.
    std::vector<Lab> colourShift;
    // The IT8 charts are seen through the spectral colour model
    // (SheetOptions::colourModel, made by spectral::ColourModelOf): the
    // narrow LEDs of a CIS (a lamp behind filters where the light is a
    // fixed lamp) leave a colour error no 3 x 3 matrix removes. Off: the
    // linear mix.
    bool spectralColour = false;
    // Gray response of the page: per camera the factor its page-mode levels
    // (after the light-profile correction) carry at the camera's start end
    // and at its end end, linear between over the camera's light pixels;
    // empty or missing cameras: 1 at both ends. The light profiles do not
    // see it (camera mode shows the sensor as it is): what the gray tone
    // match tables make agree at the camera borders.
    std::vector<std::pair<double, double>> endGain;
    // The light-level drift of the MTF and drift measurements
    // (camera_sheets.cpp): per camera the levels by which every light pixel
    // rises in each block of lightDriftBlockLines lines of a scan (empty, or
    // beyond: none).
    std::vector<double> lightDriftPerBlock;
    int lightDriftBlockLines = 2;
    // Per camera its field: the stretch [first, end) of its light area,
    // inch from the light area's first pixel, that gets light; its other
    // light pixels see nothing (the camera adjustment pattern's field
    // edges). Empty, or beyond: the whole light area.
    std::vector<std::pair<double, double>> fieldInch;
    // The lateral chromatic aberration (check_ruler.cpp): per camera and
    // colour how far that colour's image lies to the right of where the
    // sheet is (across, inch) and below it (along, inch), each given at the
    // camera's first and last light pixel, linear between. Empty, or a
    // camera beyond it: none.
    std::vector<std::array<std::array<double, 2>, 3>> lateralOffsetInch;
    std::vector<std::array<std::array<double, 2>, 3>> planeOffsetInch;
};

// The gray tone match tables a scanner applies to its page-mode levels while
// the stored values are switched on: per camera and colour (0-2 red, green,
// blue; 3 grey) nine (In, Out) pairs in 1/256 levels, the level mapped
// linearly between the two pairs whose In values hold it (the end segments
// extended). Camera j's table takes its levels to camera j - 1's as that one
// read them unmatched, so the page applies camera j's table, then camera
// j - 1's and so on down to camera 1: every camera then shows camera 0's
// response. A camera whose In values do not rise keeps its levels.
struct GrayToneMatch {
    using Pairs = std::array<std::pair<double, double>, 9>;
    std::array<std::array<Pairs, 4>, kMaxCameras> pairs{};
    std::array<bool, kMaxCameras> present{};
    static double MapThrough(const Pairs& p, double level);
    double Apply(int camera, int channel, double level) const;
    // From a buffer-235 item-31 record (header 00 1F, then 144 bytes per
    // camera: the entry of a level and colour at 16 x level + 4 x colour,
    // In and Out 16 bits big-endian); null when it holds no camera.
    static std::shared_ptr<const GrayToneMatch> FromItem(const std::vector<std::uint8_t>& record, int cameras);
};

// A reflectance (0..1, linear) as camera `camera` of `config` sees it: its
// L*a*b* shifted by the camera's colour response, within 0..1.
Rgb CameraColourResponse(const OpticsConfig& config, int camera, const Rgb& reflectance);

// The gray test's calibration sheet (SheetOptions::grayTestAreas): below the
// black patch (11 to 16 inches) three neutral gray areas, each an inch high
// with a quarter inch of paper before it, their reflectances the share of the
// paper's below (all under 70 % of the white, the test's threshold); the
// ruler that lies below the black patch otherwise moves below the gray bars,
// out of the test's strips (9 to 20 inches), and the sheet grows with it.
inline constexpr int kGrayTestAreaCount = 3;
inline constexpr double kGrayTestAreaTopInch[kGrayTestAreaCount] = {16.25, 17.5, 18.75};
inline constexpr double kGrayTestAreaInch = 1.0;
inline constexpr double kGrayTestAreaShare[kGrayTestAreaCount] = {0.40, 0.50, 0.60};
inline constexpr double kGrayTestRulerTopInch = 22.25;
inline constexpr double kGrayTestSheetInch = 24.0;
// The truth of a camera end: the gray a camera shows of gray area `area`
// (0-2) near its end `end` (0 its first light pixel, 1 its last), `insetInch`
// of its light in from that end, against the white a camera without an end
// response shows: the area's share of the paper times the camera's gray
// response there (OpticsConfig::endGain, linear over the camera's light of
// cameraInch + overlapInch).
double GrayTestCameraEndGray(const OpticsConfig& config, int camera, int end, int area, double insetInch = 0);
// Whether the camera's colour response is set off at all.
bool HasColourShift(const OpticsConfig& config, int camera);

// What a line's sensors are driven with; the scanner holds it and changes it
// as buffers are written.
struct SensorState {
    // Buffer 56: per camera and colour block k (0-2) an entry at (3c + k) x 8,
    // the grey block at (3C + c) x 8; each even offset, even gain, odd
    // offset, odd gain, 16 bits big-endian.
    std::vector<std::uint8_t> frontEnd;
    std::array<std::array<int, 3>, kMaxCameras> drives{};     // working drives R, G, B
    std::array<std::array<int, 3>, kMaxCameras> panDrives{};  // grey windows
    bool row1LampsOff = false;  // even cameras
    bool row2LampsOff = false;  // odd cameras
};

// A scanner's per-pixel correction of its page-mode lines by its stored
// light profiles (light_profiles.h): per camera and channel (0-2 colour, 3
// grey) an offset and a scale for each of the camera's pixels; a level l
// becomes (min(max(l, 0), 255) - offset) x scale. A pixel beyond a table, or
// a table that is empty, keeps its level.
struct PixelCorrection {
    std::array<std::array<std::vector<float>, 4>, 8> offset, scale;
    double Apply(int camera, int channel, int pixel, double level) const {
        if (camera < 0 || camera >= 8 || channel < 0 || channel > 3 || pixel < 0) return level;
        const auto& o = offset[static_cast<std::size_t>(camera)][static_cast<std::size_t>(channel)];
        const auto& s = scale[static_cast<std::size_t>(camera)][static_cast<std::size_t>(channel)];
        const auto j = static_cast<std::size_t>(pixel);
        if (j >= o.size() || j >= s.size()) return level;
        const double clipped = level < 0 ? 0 : level > 255 ? 255 : level;
        return (clipped - o[j]) * s[j];
    }
};

// What a scanner's image processing does to the columns of its page-mode
// lines: per camera a lens correction in areas of the camera's own columns
// (from `start`, columns of the camera's page range at the line's
// resolution), where every source column becomes factor / 100000 output
// columns; and a width scaling of the whole page that shows `scale` output
// columns for every column it had. The cameras keep their column counts.
// On camera-mode lines (a firmware that corrects its sensor lines) the areas
// count from the camera's first sensor pixel and the scale is not used.
struct PageColumnCorrection {
    struct Area {
        double start = 0;
        double factor = 100000;
    };
    std::array<std::vector<Area>, kMaxCameras> lens;
    double scale = 1.0;
};

// The source column (fractional, from the camera's range start) that output
// column q of a camera shows under a lens correction: the inverse of the
// areas' piecewise-linear stretch; q itself without areas. Areas out of order
// or of a factor that is not positive count as neutral.
double LensSourceColumn(const std::vector<PageColumnCorrection::Area>& areas, double q);

// One line to be shown.
struct LineRequest {
    bool cameraMode = true;  // else page mode
    bool colour = true;
    bool sixteenBit = false;
    int dpiX = 300;
    int dpiY = 300;
    double row = 0;  // paper row of the window's line (inch from the sheet's leading edge)
    std::uint64_t scan = 0, line = 0;  // keys of the noise
    // The load of the sheet this line sees (its seeded sideways shift and
    // loose dust, OpticsConfig::feedShiftInch and looseDustPerFeed).
    std::uint64_t feed = 0;
    // How far the sheet lies sideways in this line beyond its load's shift
    // (the transport's sideways wobble), inch; the glass and its dust stay.
    double sideShiftInch = 0;
    // Page mode: the window, inches, and each camera's buffer-146 start and
    // stop (pixels at dpiX); empty: the truth's.
    double windowX = 0, windowWidth = 0;
    std::vector<std::pair<int, int>> startStop;
    // Page mode: the first-line offset written into the scanner, 1/1200 inch.
    std::int32_t lineOffsetUnits = 0;
    // Page mode: the correction by the stored light profiles; null: none.
    std::shared_ptr<const PixelCorrection> correction;
    // Per camera: how much further on the camera sees the sheet than its
    // place gives (a camera motor's travel, a page's alignment delay), inch.
    std::vector<double> cameraShiftInch;
    // Page mode: the lens correction and width scaling applied; camera
    // mode: the lens correction of each camera's sensor line (the scale is
    // not used there); null: none.
    std::shared_ptr<const PageColumnCorrection> columns;
    // Page mode: the gray tone match tables switched on; null: none.
    std::shared_ptr<const GrayToneMatch> toneMatch;
};

// Pixel ranges [first, end) of one camera at a resolution, in sensor order.
struct CameraLayout {
    int pixels = 0;
    std::pair<int, int> leadIn, secondWhite, light, blackPatch, whitePatch, tail, endWhite;
};

enum class Region { LeadIn, SecondWhite, Light, BlackPatch, WhitePatch, Tail, EndWhite };

// A gain and an offset code of the front end.
struct GainOffset {
    int gain = 0, offset = 0;
};

class COpticalModel {
public:
    // Throws std::invalid_argument for a configuration it cannot model
    // (more than eight cameras, no camera, a resolution of 0).
    COpticalModel(const OpticsConfig& config, std::shared_ptr<const CSheet> sheet);

    const OpticsConfig& Config() const { return m_config; }
    std::shared_ptr<const CSheet> Sheet() const { return m_sheet; }
    void SetSheet(std::shared_ptr<const CSheet> sheet) { m_sheet = std::move(sheet); }
    double WidthInch() const { return m_config.cameras * m_config.cameraInch; }

    // The state a scanner starts with: working drives and a front end that
    // give usable (not calibrated) levels.
    SensorState DefaultState() const;
    static void PutEntry(std::vector<std::uint8_t>& block, int cameras, int camera, int channel, int evenOffset,
                         int evenGain, int oddOffset, int oddGain);

    // ------------------------------------------------ geometry
    CameraLayout Layout(int camera, int dpi) const;
    int PixelCount(int camera, int dpi) const { return Layout(camera, dpi).pixels; }
    // The sensor pixel a camera's pixel at a resolution reads (every camera alike).
    int SensorPixel(int pixel, int dpi) const;
    Region RegionOf(const CameraLayout& layout, int pixel) const;
    // Sheet x (inch) a sensor position sees (u in pixels at dpi from the
    // light area's first pixel, fractions allowed), lens distortion included.
    double SheetX(int camera, double u, int dpi) const;
    // The lens correction factors that make a camera's page-mode columns
    // even on the sheet: for each area [starts[k], starts[k + 1]) of the
    // camera's range columns at dpi (the last up to `end`; the range starts
    // at the camera's pixel rangeFirst), 100000 x dpi x the sheet inches the
    // area sees per column. What the suite's ruler measurement finds before
    // it normalises the factors.
    std::vector<double> LensFactorTruth(int camera, int dpi, int rangeFirst, const std::vector<double>& starts,
                                        double end) const;
    // Sheet y a pixel of a camera sees when the window's line is at `row`.
    double SheetY(int camera, double u, int dpi, double row, bool cameraMode) const;
    // The sheet row a request's line starts from: its row, the sheet's lead
    // and, in page mode, the first-line shift.
    double SheetRow(const LineRequest& request) const;
    // The same row for one camera: with the request's shift of that camera.
    double CameraRow(const LineRequest& request, int camera) const {
        const auto c = static_cast<std::size_t>(camera);
        return SheetRow(request) + (camera >= 0 && c < request.cameraShiftInch.size() ? request.cameraShiftInch[c] : 0.0);
    }
    // How much further on page mode shows the sheet with a first-line offset
    // written (1/1200 inch): the first-line error plus the offset.
    double FirstLineShift(std::int32_t lineOffsetUnits) const {
        return m_config.firstLineErrorInch + lineOffsetUnits / 1200.0;
    }
    // The page row (inch from the scanner's first line, no offset written) at
    // which a page-mode column (x inch from the page's left edge, truth's
    // start/stop) sees the first-line sheet's line top: what the first-line
    // calibration finds there.
    double FirstLinePageRow(double pageX, int dpi) const;
    double Stagger(int camera) const { return (camera % 2) ? m_config.staggerInch : 0.0; }
    // Per camera; 0 for a camera the scanner lacks.
    double XOffset(int camera) const { return PerCamera(m_xOffset, camera); }
    double YOffset(int camera) const { return PerCamera(m_yOffset, camera); }
    double Tilt(int camera) const { return PerCamera(m_tilt, camera); }
    double Distortion(int camera) const { return PerCamera(m_distortion, camera); }
    // The lens magnification of a camera (OpticsConfig::xScaleErrorPercent): 1 + e / 100.
    double XScale(int camera) const { return 1.0 + PerCamera(m_config.xScaleErrorPercent, camera) / 100.0; }
    // The truth's stitch error of a join (0 AB, 1 BC, ...), inch.
    double StitchError(int join) const { return PerCamera(m_config.stitchErrorInch, join); }
    int OverlapPixels(int dpi) const;
    // Buffer 232's camera overlap: what each camera gives up at a side it
    // shares with a neighbour, half of what the two both see, so that the
    // neighbours' pages meet in the middle of their common stretch.
    int SideOverlapPixels(int dpi) const;
    // The buffer-146 start and stop that make page mode the page: each camera
    // from where the one before it stops seeing.
    std::pair<int, int> PageStartStop(int camera, int dpi) const;
    // A buffer-146 start and stop of a camera, in pixels of the DPI mode it
    // was written for (modeDpi), as the camera's pixels at dpi: the same
    // place on the sheet and the same width. The firmware builds a page of a
    // lower or higher resolution from the mode's range.
    std::pair<int, int> StartStopAt(int camera, std::pair<int, int> range, int modeDpi, int dpi) const;

    // ------------------------------------------------ sensor
    // Response factor of a pixel's colour (0 dead), its dark level (level
    // units at unit gain); 0 for a camera or colour the scanner lacks.
    double Response(int camera, int colour, int pixel, int dpi) const;
    double DarkLevel(int camera, int pixel, int dpi) const;
    bool DeadPixel(int camera, int pixel, int dpi) const;
    // The pixels [first, end) of a dead sub-CIS at dpi; the sub-CIS of a camera are 12 equal parts of its sensor.
    std::pair<int, int> SubCisPixels(int camera, int index, int dpi) const;
    bool SubCisDead(int camera, int index) const;
    // No light reaches the camera (OpticsConfig::darkCameras).
    bool CameraDark(int camera) const;
    // Glass dust: scanner x (inch), width, transmission, and the reflectance
    // with which the light it blocks is scattered back to the camera (a
    // wire scatters none).
    struct Dust {
        double x, width, transmission;
        double scatter = 0;
    };
    const std::vector<Dust>& DustParticles() const { return m_dust; }
    // The transmission of the dust over the footprint [x0, x1) seen through
    // a lens blur of sigma inches: each particle's share of the footprint is
    // its blurred share (sigma 0: the plain overlap).
    static double TransmissionOf(const std::vector<Dust>& dust, double x0, double x1, double sigma);
    // The share of the footprint [x0, x1) that a blurred stripe [a, b) covers.
    static double BlurredShare(double a, double b, double x0, double x1, double sigma);
    // A paper of reflectance `refl` behind the dust over [x0, x1) seen
    // through a blur of sigma: the dust's shadow, and where the paper is
    // darker than the light the particles scatter back (dark paper with the
    // lamps on) that light instead of the shadow, so a particle over white
    // is a dip and over black a peak.
    static double DustedOf(const std::vector<Dust>& dust, double refl, double x0, double x1, double sigma);

    // LED law: light of a camera's colour at a drive (level units at unit
    // gain on reflectance 1); fixed lamps ignore the drive.
    double Light(int camera, int colour, int drive) const;
    // Its inverse: the drive (fractional, clamped 0-255) giving light l; -1 when l is beyond the LED.
    double DriveForLight(int camera, int colour, double light) const;
    // Front-end law: G(gain) > 0 rising (OpticsConfig::gainLaw); level = G x (signal + dark) + (offset - o0) x s.
    double Gain(int code) const;
    double GainCode(double g) const;  // inverse, fractional
    static constexpr int kOffsetZero = 128;
    static constexpr double kOffsetStep = 0.25;

    // The noise-free level (before rounding and clipping) of a pixel.
    double Level(const SensorState& state, int camera, int channel, int pixel, const LineRequest& request) const;
    // The same where the pixel's light part sees a uniform reflectance
    // instead of the sheet (its covered parts as they are).
    double LevelOnReflectance(const SensorState& state, int camera, int channel, int pixel, int dpi,
                              const Rgb& reflectance) const;
    // Temporal noise deviation at a noise-free level.
    double NoiseSigma(double level) const;
    // The factor of OpticsConfig::endGain at a camera's light pixel u (of
    // lightPixels); 1 where the configuration sets none.
    double PageEndGain(int camera, double u, int lightPixels) const;

    // ------------------------------------------------ lines
    std::uint64_t LinePixels(const LineRequest& request) const;
    std::uint64_t LineBytes(const LineRequest& request) const;
    // Renders a line; out.size() must be at least LineBytes(request).
    void RenderLine(const LineRequest& request, const SensorState& state, std::span<std::uint8_t> out) const;
    // The counter-based normal deviate of (seed, scan, line, pixel, channel).
    double Normal(std::uint64_t scan, std::uint64_t line, std::uint64_t pixel, int channel) const;
    // The same deviate in two steps, for a line's many samples: the key of
    // (seed, scan, line) once, then each sample's pixel and channel.
    std::uint64_t NoiseLineKey(std::uint64_t scan, std::uint64_t line) const;
    double NormalOfLine(std::uint64_t lineKey, std::uint64_t pixel, int channel) const {
        return m_normalTable[(NoiseMix(lineKey ^ pixel) >> (16 * channel)) & 0xFFFF];
    }
    // The deviation at a level times that deviate: a sample's noise (NoiseSigma x NormalOfLine).
    double NoiseOfLine(double level, std::uint64_t lineKey, std::uint64_t pixel, int channel) const {
        return m_sigma[static_cast<std::size_t>(std::clamp(level, 0.0, 511.0))] * NormalOfLine(lineKey, pixel, channel);
    }
    // The mixing step of the noise keys (a 64-bit finaliser).
    static std::uint64_t NoiseMix(std::uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // ------------------------------------------------ truth and inverse laws
    // The front-end block (0-3) a channel (0-2 colour, 3 grey) of a camera uses.
    int BlockOf(int channel) const;
    // Gain and offset codes of a camera's block that put its dark mean
    // (lamps off, pixels 0 .. count - 100) at b and its white (brightest
    // tenth of pixels 300 .. count - 400, the sheet's white patch at the
    // state's drives) at w; channel 0-2 colour, 3 grey.
    GainOffset IdealGainOffset(const SensorState& state, int camera, int channel, int dpi, double b, double w) const;
    // The drive of a camera's colour that gives white level L (brightest tenth as above) at the state's front end.
    double DriveForLevel(const SensorState& state, int camera, int colour, int dpi, double level) const;
    // The white level's change per drive unit there.
    double LevelPerDrive(const SensorState& state, int camera, int colour, int dpi, int drive) const;
    // Mean noise-free level of a camera's pixel range at a paper row.
    double MeanLevel(const SensorState& state, int camera, int channel, int dpi, std::pair<int, int> range,
                     double row, bool lampsOff = false) const;
    // Focus and noise (check_sheet.cpp). The point-spread width of a
    // camera's colour at a place along its light pixels (0 first, 1 last).
    double BlurInch(int camera, int colour, double at) const;
    double NoiseFactor(int camera) const;
    // Sensor defects (sensor_defects.cpp): whether a camera's pixel at a
    // resolution is one of the configured hot pixels; the factor on a
    // camera's light in line `line` of a scan.
    bool HotPixel(int camera, int pixel, int dpi) const;
    double LampDrift(int camera, std::uint64_t line) const;
    // The levels a camera's light pixels have risen by in line `line` of a
    // scan (OpticsConfig::lightDriftPerBlock), and whether its light pixel u
    // lies in its field (camera_sheets.cpp).
    double LightDrift(int camera, std::uint64_t line) const;
    bool InField(int camera, double u, int dpi) const;
    // The lateral chromatic aberration (check_ruler.cpp): how far a colour's
    // image of a camera lies right of (across) and below (along) the sheet
    // at a place along its light pixels (0 first, 1 last), inch; whether the
    // camera has such offsets at all, and the largest of their sizes.
    double LateralOffsetInch(int camera, int colour, double at) const;
    double PlaneOffsetInch(int camera, int colour, double at) const;
    bool HasColourOffsets(int camera) const;
    double LargestColourOffsetInch(int camera) const;
    // A load's sideways shift of the sheet (inch, sheet x = scanner x - shift)
    // and its loose dust (scanner x, width, transmission).
    double FeedShift(std::uint64_t feed) const;
    std::vector<Dust> LooseDust(std::uint64_t feed) const;
    // The mean reflectance of the focus grating over the footprint [x0, x1)
    // of one colour seen with point-spread width sigma.
    static double GratingMean(const FocusGrating& grating, int colour, double x0, double x1, double sigma);
    // The mean reflectance of a stripe band over the footprint [x0, x1) of
    // one colour seen with point-spread width sigma (camera_sheets.cpp).
    static double StripeMean(const StripeBand& band, int colour, double x0, double x1, double sigma);
    // What a camera's colour shows of the grating (or of the line pattern's
    // stripes) at a place along it at a resolution: the largest minus the
    // smallest noise-free reflectance of its pixel footprints over one
    // period, as a fraction of the printed bright minus dark. The truth of
    // the focus check's local differences. `worstPhase`, when given, gets
    // the least a row of pixels a pixel apart is sure to show of one period
    // wherever it falls (its lowest highest pixel less its highest lowest
    // one, the same fraction): every period's peak less valley lies between.
    double GratingContrast(int camera, int colour, double at, int dpi, double* worstPhase = nullptr) const;

    // A readable account of the model (sheet, cameras, laws) for --optics-truth.
    std::string Describe(const SensorState& state, int dpi) const;

private:
    static double PerCamera(const std::vector<double>& v, int camera) {
        return camera >= 0 && static_cast<std::size_t>(camera) < v.size() ? v[static_cast<std::size_t>(camera)] : 0.0;
    }
    bool HasCamera(int camera) const { return camera >= 0 && camera < m_config.cameras; }
    // What every camera's pixel j at a resolution is: its region and the
    // sensor pixel it reads (built once per resolution).
    struct Tables {
        CameraLayout layout;
        std::vector<std::uint8_t> region;
        std::vector<int> sensor;
        // Per camera the sheet x of the light area's pixel edges (light pixels + 1).
        std::vector<std::vector<double>> xEdge;
    };
    std::shared_ptr<const Tables> TablesFor(int dpi) const;
    int SensorPixelUncached(int pixel, int dpi) const;
    double BrightestTenthSignal(const SensorState& state, int camera, int channel, int dpi, double* dark) const;
    double SignalOf(const SensorState& state, int camera, int channel, int pixel, const CameraLayout& layout,
                    const LineRequest& request, const std::vector<const SheetShape*>* rowShapes,
                    const Rgb* uniform = nullptr) const;
    double Transmission(double x0, double x1) const;
    static double TransmissionOf(const std::vector<Dust>& dust, double x0, double x1);
    // A reflectance behind the glass dust, seen through camera's blur at
    // `at` (0-1 along its field) per colour.
    Rgb BlurredDust(const Rgb& refl, int camera, double x0, double x1, double at) const;
    // Parameter readers of the front end.
    void EntryOf(const SensorState& state, int camera, int block, bool even, int& offset, int& gain) const;

    OpticsConfig m_config;
    std::shared_ptr<const CSheet> m_sheet;
    CameraLayout m_optical{};  // layout at the optical resolution (the same for every camera)
    std::vector<double> m_xOffset, m_yOffset, m_tilt, m_distortion;
    std::vector<float> m_response;  // [camera][sensor][colour]
    std::vector<float> m_dark;      // [camera][sensor]
    std::vector<std::uint8_t> m_deadPixel;
    std::array<std::array<double, 3>, kMaxCameras> m_imax{};
    std::vector<Dust> m_dust;
    std::array<double, 512> m_sigma{};  // noise deviation by level (floor, 0 .. 511)
    const float* m_normalTable = nullptr;  // the normal quantiles of 16-bit keys
    mutable std::mutex m_tablesMutex;
    mutable std::vector<std::pair<int, std::shared_ptr<const Tables>>> m_tables;
    // A stripe band's reflectance at every camera's light pixel and colour
    // ([camera][light pixel][colour]) at a resolution and a load's shift,
    // made once (camera_sheets.cpp): the band's rows are alike, so every
    // camera-mode line within them sees the same.
    struct StripeMemo {
        const StripeBand* band = nullptr;
        int dpi = 0;
        double feedShift = 0;
        std::shared_ptr<const std::vector<float>> refl;
    };
    std::shared_ptr<const std::vector<float>> StripeReflectances(const StripeBand& band, int dpi, double feedShift) const;
    mutable std::mutex m_stripeMutex;
    mutable std::vector<StripeMemo> m_stripeMemo;
    // A page-mode line through a column correction: each output column's
    // camera, sensor pixel and sheet edges, the same in every line of a
    // scan (the scan's correction, resolution, window and page ranges); a
    // camera of -1 is a column past the page. Worked out for a scan's first
    // line, its lines reuse them (the memo holds the correction, so its
    // address names it while kept).
    struct ColumnPlace {
        int camera = -1;
        int pixel = 0;
        double x0 = 0, x1 = 0;
    };
    struct ColumnMemo {
        std::shared_ptr<const PageColumnCorrection> columns;
        int dpi = 0;
        double first = 0;
        std::uint64_t total = 0;
        std::vector<std::pair<int, int>> ranges;
        std::shared_ptr<const std::vector<ColumnPlace>> places;
    };
    std::shared_ptr<const std::vector<ColumnPlace>> PlaceColumns(const PageColumnCorrection& cc,
                                                                 const std::vector<std::pair<int, int>>& pageRanges,
                                                                 const CameraLayout& layout, int dpiX,
                                                                 double windowFirst, std::uint64_t total) const;
    mutable std::mutex m_columnMutex;
    mutable std::vector<ColumnMemo> m_columnMemo;
};

}  // namespace qlnemu::optics
