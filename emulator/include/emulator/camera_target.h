// The camera adjustment target of a K-plate test station: a sheet laid
// under every camera's image area. Each camera sees, in each third of its
// field, a bright zone of 12.5 mm holding an X pattern (two thin dark
// lines); between its edges and its outer zones the scan-width mark (a row
// of thin dark lines 0.5 mm apart with one line left out, whose centre is
// the mark's centre) and the scan-width bar (3 mm); between the zones a
// faint pattern of 1 mm period. The end cameras carry, instead of the mark
// and the bar on their outer side, the end scale of 15 cells between 80
// and 100 mm outward of their middle zone's centre, with a known number of
// dark cells. The bars lie where the floating-OAP family's nominal scan
// widths put them (its middle and end cameras measure their nominal widths
// at 300 and 600 dpi, the last camera's right edge at the end of its end
// scale).
// Everything is seen through a blur per camera and colour (a
// point-spread width given at the camera's two ends, linear between) and a
// colour gain per camera and colour that varies linearly across the
// camera. No I/O and no noise; the layout is the truth.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qlnemu::kplates {

inline constexpr int kTargetCameras = 8;

struct CameraTargetConfig {
    CameraTargetConfig();
    bool enabled = false;
    // Levels before the gains.
    double zoneLevel = 220, barLevel = 170, paperLevel = 120, inkLevel = 20, unlitLevel = 2;
    double gapLight = 110, gapDark = 90, scalePaperLevel = 170;
    // Per camera: its left scan-width bar drawn this far further from the
    // camera's edge (mm), so the camera sees its scan width that much wider;
    // the bar alone (its mark stays), or the mark with it.
    std::array<double, kTargetCameras> barInsetMm{};
    std::array<double, kTargetCameras> markInsetMm{};
    // Per camera: the mark (with its bar) moves this much further out with
    // every image read of a scan (mm), as when the camera is turned while
    // the oscilloscope scans: the station adds block x drift to markInsetMm.
    std::array<double, kTargetCameras> markDriftMmPerBlock{};
    // Width of the X pattern's dark lines (mm); 0: the print of the
    // station's family (KPlateTargetLineMm). The line analysis counts a line
    // of 0.2 mm or more only; the standard families' zone search wants the
    // thin ones.
    double xLineMm = 0.0;
    // Gaussian point-spread width (sigma, mm) per camera and colour at the
    // camera's first and last pixel.
    std::array<std::array<std::array<double, 2>, 3>, kTargetCameras> blurMm{};
    // Colour gain per camera and colour at the camera's first and last pixel.
    std::array<std::array<std::array<double, 2>, 3>, kTargetCameras> gain{};
    // Dark cells of the left and the right end scale, the reference cell
    // included (1 to 8): the even cells from the reference inward.
    std::array<int, 2> scaleDarkCells{5, 3};
    // The K-plate lines of each end (0 left, 1 right) in the red, green and
    // blue planes moved by whole pixels.
    std::array<std::array<int, 3>, 2> kplatePlaneShift{};
};

// One camera's drawn target in millimetres from the camera's first pixel.
struct TargetBand {
    double first = 0, end = 0;
};
struct CameraTargetLayout {
    std::array<TargetBand, 3> zones{};
    // Centre of the scan-width mark on side 0 and side 2 (index 1 unused);
    // negative where the side carries the end scale instead.
    std::array<double, 3> swuMm{-1, -1, -1};
    std::array<TargetBand, 2> bars{};  // left, right (first = end = 0 where none)
    double litFirst = 0, litEnd = 0;   // the camera's lit image (mark sides)
    // The end scale of an end camera's outer side: its bright stretch
    // between the two dark edges and its cells.
    bool scale = false;
    int scaleSide = 0;
    TargetBand scaleStretch{};
    TargetBand scaleCells{};
};

// The X lines a station of the family prints: the floating-OAP family's
// target carries lines of 0.4 mm, which its line analysis counts (and the
// scan width measured after it needs); the older families' carry lines of
// 0.12 mm, thin enough for their zone search's window means.
double KPlateTargetLineMm(int familyCode);

CameraTargetLayout TargetLayoutOf(const CameraTargetConfig& config, int camera, int cameras, double cameraMm);

// Paints the target over `out` (RGB interleaved or grey) for `cameras`
// cameras of `pixels` pixels each at dpi; nothing unless enabled.
void PaintCameraTarget(const CameraTargetConfig& config, int cameras, int pixels, int dpi, bool colour,
                       std::span<std::uint8_t> out);

// The level one camera's colour line shows at each of its pixels (before
// rounding), as PaintCameraTarget draws it: for the truths of the tests.
void RenderTargetCamera(const CameraTargetConfig& config, int camera, int cameras, int pixels, int dpi, int colour,
                        std::span<double> out);

}  // namespace qlnemu::kplates
