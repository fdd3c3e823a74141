/*
 * Paints one scan line of a lined sheet as several cameras side by side see it. RenderOsaSheet
 * works camera by camera: heights in millimetres become pixel offsets, OsaLinesOf places grid
 * lines and their height-dependent wires in camera coordinates, AddBands gathers fractional
 * darkness for three colours, and Paint blends paper towards ink. OsaSheetOffset ties the cameras
 * to one common sheet, so the line pattern runs on across a join. The moving K-plate lines of the
 * end cameras are redrawn last, into the same buffer.
 */
#include "emulator/osa_sheet.h"

#include <algorithm>
#include <cmath>

namespace qlnemu::kplates {

namespace {

int Px(double inch, int dpi) { return static_cast<int>(std::lround(inch * dpi)); }
// The result stays fractional so that line centres keep their sub-pixel place: 2.54 mm at 600 dpi
// is 60.0.
double MmPx(double mm, int dpi) { return mm * dpi / 25.4; }

// Indexed by colour: colour 0 gets its wire one step farther from the grid line, colour 2 one step
// nearer, so these two lie two steps apart.
constexpr double kColourDelta[3] = {kOsaColourStepMm, 0.0, -kOsaColourStepMm};
// Where the first grid line lies on the sheet, in half-centimetre intervals.
constexpr double kGridPhase = 0.37;
constexpr double kKPlateLineMm = 0.3;
constexpr double kKPlatePitchMm = 0.86;
constexpr double kKPlateTailInch = 0.05;

// Half a centimetre in pixels, about 118.11 at 600 dpi. It is not rounded, since multiples of a
// rounded value would drift along the line.
double HalfPitch(int dpi) { return dpi / 2.54 / 2; }

// Coverage of a pixel's two-pixel footprint [p - 1, p + 1] by the dark band
// [a, b], as a fraction.
double Coverage(int p, double a, double b)
{
    // Neighbouring footprints overlap by one pixel, so a band's coverages add up to its width: the
    // band 10.5 to 12.5 gives pixels 10 to 13 the values 0.25, 0.75, 0.75 and 0.25, together 2.
    const double lo = std::max(a, p - 1.0), hi = std::min(b, p + 1.0);
    return hi > lo ? (hi - lo) / 2 : 0.0;
}

// Adds the footprints of dark bands centred at `centres` to cover[x - first].
void AddBands(const std::vector<double>& centres, double width, int first, std::vector<double>& cover)
{
    const int n = static_cast<int>(cover.size());
    for (double c : centres) {
        const double a = c - width / 2, b = c + width / 2;
        // The extra pixel at both ends takes in footprints that reach the band from outside.
        // Overlapping bands simply add up, so a sum can exceed 1 until Paint caps it.
        for (int p = static_cast<int>(std::floor(a)) - 1; p <= static_cast<int>(std::ceil(b)) + 1; ++p)
            if (p - first >= 0 && p - first < n)
                cover[static_cast<size_t>(p - first)] += Coverage(p, a, b);
    }
}

void PutPixel(std::span<std::uint8_t> out, bool colour, int p, const double (&rgb)[3])
{
    // The clamp has to come first: the cast to a byte would wrap a level of 256 round to 0.
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    if (colour) {
        const size_t at = static_cast<size_t>(p) * 3;
        if (at + 2 < out.size())
            for (int k = 0; k < 3; ++k)
                out[at + static_cast<size_t>(k)] = byte(rgb[k]);
    } else if (static_cast<size_t>(p) < out.size()) {
        out[static_cast<size_t>(p)] = byte(GreyOf(rgb[0], rgb[1], rgb[2]));
    }
}

// Line positions [from, to) painted from per-colour coverage over paper
// `paper` with ink `ink`.
void Paint(std::span<std::uint8_t> out, bool colour, int from, int to, const std::array<std::vector<double>, 3>& cover,
           const double (&paper)[3], double ink)
{
    // A negative start is cut to 0, yet the coverage stays indexed from `from`, so its vectors
    // must hold to - from entries.
    for (int p = std::max(from, 0); p < to; ++p) {
        const size_t at = static_cast<size_t>(p - from);
        if (cover[0][at] == 0 && cover[1][at] == 0 && cover[2][at] == 0) {
            PutPixel(out, colour, p, paper);
            continue;
        }
        double rgb[3];
        for (int k = 0; k < 3; ++k) {
            // With paper 200 and ink 40, a coverage of 0.5 paints 120; the cap keeps crossing
            // bands from going beyond the ink level.
            const double c = std::min(cover[static_cast<size_t>(k)][static_cast<size_t>(p - from)], 1.0);
            rgb[k] = paper[k] - (paper[k] - ink) * c;
        }
        PutPixel(out, colour, p, rgb);
    }
}

// The moving line of a K-plate: the white between its neighbours again,
// then the line per colour at its centre.
void RedrawKPlateLine(std::span<std::uint8_t> out, bool colour, const SideTruth& s, int from, int to,
                      const double (&centres)[3], double width, double ink)
{
    // An empty or reversed range must stop here, because a negative to - from would become a huge
    // vector size below.
    if (to <= from)
        return;
    std::array<std::vector<double>, 3> cover;
    for (int k = 0; k < 3; ++k) {
        cover[static_cast<size_t>(k)].assign(static_cast<size_t>(to - from), 0.0);
        AddBands({centres[k]}, width, from, cover[static_cast<size_t>(k)]);
    }
    const double white[3] = {s.white[0], s.white[1], s.white[2]};
    Paint(out, colour, from, to, cover, white, ink);
}

}  // namespace

double OsaWireMm(bool uInterval, int colour, double heightMm)
{
    // The result is the distance of a wire from its grid line. The two interval kinds differ by
    // 2.05 mm at equal height, while a change of height moves both by the same amount.
    const double h = kOsaNominalHeightMm + heightMm + kColourDelta[std::clamp(colour, 0, 2)];
    return uInterval ? h + 0.45 : h - 1.6;
}

double OsaHeightMm(const KPlateConfig& config, int camera, double shiftMm)
{
    const auto c = static_cast<size_t>(std::max(camera, 0));
    // A camera without a configured height counts as 0, and the shift applies to it all the same.
    return (c < config.osaHeightsMm.size() ? config.osaHeightsMm[c] : 0.0) + shiftMm;
}

double OsaCameraDistance(const KPlateConfig& config, int camera, int dpi, double shiftMm)
{
    return MmPx(OsaHeightMm(config, camera, shiftMm), dpi);
}

double OsaStitchError(const KPlateConfig& config, int join, int dpi)
{
    const auto j = static_cast<size_t>(std::max(join, 0));
    const double e = j < config.osaStitchErrors.size() ? config.osaStitchErrors[j] : 0.0;
    // Errors are held in pixels of osaJoinDpi: 2 pixels at 600 become 1 at 300. Without such a
    // resolution they are taken as they stand.
    return config.osaJoinDpi > 0 ? e * dpi / config.osaJoinDpi : e;
}

double OsaSheetOffset(const CKPlateModel& model, int camera, int dpi)
{
    double off = 0;
    for (int j = 0; j < camera && j + 1 < model.Config().cameras; ++j) {
        const CameraTruth a = model.Camera(j, dpi), b = model.Camera(j + 1, dpi);
        // windowStop is inclusive, hence the + 1. If the first camera stops at 5099, the second
        // starts at 100 and the error is 0, the step is 5000: pixel 100 of the second camera falls
        // on sheet position 5100, right after the first camera's last one.
        off += (a.windowStop + 1 - b.windowStart) - OsaStitchError(model.Config(), j, dpi);
    }
    return off;
}

OsaLines OsaLinesOf(const CKPlateModel& model, int camera, int dpi, double from, double to, double heightMm)
{
    OsaLines out;
    const double half = HalfPitch(dpi), off = OsaSheetOffset(model, camera, dpi);
    const double g0 = kGridPhase * half;
    // Lines are numbered along the sheet, so the camera's offset is added before dividing. The
    // spare interval at both ends catches a wire that lies in the range while its grid line does
    // not.
    const auto k0 = static_cast<long>(std::floor((from + off - g0) / half)) - 1;
    const auto k1 = static_cast<long>(std::ceil((to + off - g0) / half)) + 1;
    for (long k = k0; k <= k1; ++k) {
        const double grid = g0 + static_cast<double>(k) * half - off;
        // The remainder of a negative k can be -1, so 2 is added before the second remainder: -3
        // gives 1 and counts as odd. As k belongs to the sheet, a line keeps its kind in whichever
        // camera it is seen.
        const bool u = (k % 2 + 2) % 2 == 0;
        if (grid >= from && grid <= to) {
            out.grid.push_back(grid);
            out.gridStartsU.push_back(u);
        }
        for (int c = 0; c < 3; ++c) {
            auto& list = out.centres[static_cast<size_t>(c)];
            if (grid >= from && grid <= to)
                list.push_back(grid);
            const double wire = grid + MmPx(OsaWireMm(u, c, heightMm), dpi);
            if (wire >= from && wire <= to)
                list.push_back(wire);
        }
    }
    // Grid lines and wires were appended in turn and can interleave, so the merged list is not yet
    // in order.
    for (auto& list : out.centres)
        std::sort(list.begin(), list.end());
    return out;
}

void RenderOsaSheet(const CKPlateModel& model, int dpi, bool colour, std::span<const double> shiftMm,
                    std::span<std::uint8_t> out)
{
    const KPlateConfig& cfg = model.Config();
    const int n = cfg.cameras;
    const int w = model.LinePixels(dpi);
    // A buffer too small for the whole line is left untouched.
    if (dpi <= 0 || out.size() < static_cast<size_t>(w) * (colour ? 3u : 1u))
        return;
    const double width = MmPx(kOsaLineWidthMm, dpi);
    const int zone = static_cast<int>(std::ceil(MmPx(kOsaPatternMm, dpi)));
    const SideTruth left = model.Side(0, dpi), right = model.Side(1, dpi);
    const int tail = Px(kKPlateTailInch, dpi);
    const double paper[3] = {kOsaPaper, kOsaPaper, kOsaPaper};
    const auto shift = [&](int c) {
        return static_cast<size_t>(c) < shiftMm.size() ? shiftMm[static_cast<size_t>(c)] : 0.0;
    };
    for (int c = 0; c < n; ++c) {
        const CameraTruth t = model.Camera(c, dpi);
        // Cameras lie end to end in the buffer. The limits below are positions within the camera,
        // whereas the K-plate lines count from the start of the whole line, hence the - base for
        // the last camera.
        const int base = c * t.pixels;
        // The image area of the camera, clear of the K-plates.
        int first = t.blackStart + t.blackWidth;
        int last = t.pixels;  // exclusive
        if (c == 0)
            first = std::max(first, left.lines[2].end + tail);
        int rightEnd = t.pixels;
        if (c == n - 1) {
            if (cfg.rightKPlate)
                last = std::min(last, right.lines[2].first - tail - base);
            rightEnd = t.windowStop - dpi / 5;
        }
        if (first >= last)
            continue;
        // Camera A's left end begins at its image window, after the K-plate.
        const int leftEnd = (c == 0 ? t.windowStart : t.blackStart + t.blackWidth) + zone;
        const double h = OsaHeightMm(cfg, c, shift(c));
        // This span runs on to the end of the line, not of the camera; the limit `last` is what
        // stops the painting at the camera's end.
        const std::span<std::uint8_t> cam = out.subspan(static_cast<size_t>(base) * (colour ? 3u : 1u));
        // Only the ends carry the pattern; paper between them. Across the
        // whole camera: one range that ends where the camera's does.
        const int leftTo = cfg.osaWholeCamera ? last : std::min(last, leftEnd + 4);
        // Keeping rightFrom at or above leftTo stops the two ranges from overlapping. With
        // osaWholeCamera both equal last, so the fill is skipped and the second range is empty.
        const int rightFrom = cfg.osaWholeCamera ? last : std::max(leftTo, rightEnd - zone - 4);
        if (leftTo < rightFrom) {
            const size_t bpp = colour ? 3u : 1u;
            const auto level = static_cast<std::uint8_t>(std::lround(kOsaPaper));
            std::fill(cam.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(leftTo) * bpp),
                      cam.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(rightFrom) * bpp), level);
        }
        for (const auto& [from, to] : {std::pair{first, leftTo}, std::pair{rightFrom, last}}) {
            if (from >= to)
                continue;
            // The search is 4 pixels wider than the painted range because a line centred just
            // outside can still darken pixels within.
            const OsaLines lines = OsaLinesOf(model, c, dpi, from - 4.0, to + 4.0, h);
            std::array<std::vector<double>, 3> cover;
            for (int k = 0; k < 3; ++k) {
                cover[static_cast<size_t>(k)].assign(static_cast<size_t>(to - from), 0.0);
                std::vector<double> near;
                for (double x : lines.centres[static_cast<size_t>(k)])
                    if (cfg.osaWholeCamera || x < leftEnd || x > rightEnd - zone)
                        near.push_back(x);
                AddBands(near, width, from, cover[static_cast<size_t>(k)]);
            }
            Paint(cam, colour, from, to, cover, paper, kOsaInk);
        }
    }

    // The K-plates' second lines: the end cameras' heights.
    const double k = MmPx(kKPlatePitchMm, dpi), lineWidth = MmPx(kKPlateLineMm, dpi);
    const double hA = MmPx(OsaHeightMm(cfg, 0, shift(0)), dpi);
    {
        const double g = left.lines[0].centre + k + std::fabs(hA);
        // The line moves inward by the height's magnitude whatever its sign; the sign shows in the
        // colours. A height of +3 pixels gives the centres g, g, g - 1, and one of -3 gives g - 1,
        // g, g.
        const double centres[3] = {hA >= 0 ? g : g - 1, g, hA >= 0 ? g - 1 : g};
        RedrawKPlateLine(out, colour, left, left.lines[0].end + 1, left.lines[2].first - 1, centres, lineWidth,
                         cfg.lineLevel);
    }
    if (cfg.rightKPlate) {
        const double hL = MmPx(OsaHeightMm(cfg, n - 1, shift(n - 1)), dpi);
        // The mirror image of the left side: lines[0] lies to the right of lines[2] here, so
        // inward means to the left and the one-pixel colour step changes sign.
        const double g = right.lines[0].centre - k - std::fabs(hL);
        const double centres[3] = {hL >= 0 ? g : g + 1, g, hL >= 0 ? g + 1 : g};
        RedrawKPlateLine(out, colour, right, right.lines[2].end + 1, right.lines[0].first - 1, centres, lineWidth,
                         cfg.lineLevel);
    }
}

}  // namespace qlnemu::kplates
