#include "emulator/camera_target.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qlnemu::kplates {

namespace {

constexpr int kSamples = 8;  // per pixel
constexpr double kZoneMm = 12.5;
constexpr double kMarkLineMm = 0.15;
constexpr double kMarkPitchMm = 0.5;
constexpr int kMarkLines = 13;  // the last one borders on the bar
constexpr int kMissingLine = 5;
constexpr double kGapPeriodMm = 1.0;
constexpr int kCells = 15;
// The mark sides are drawn this much further in than the mark's own layout
// puts them, so that a camera measures the floating-OAP family's nominal
// scan width between the first and last pixel its scan window shows and
// its bars.
constexpr double kNominalShiftMm = 0.61;
// The last camera's end scale reaches this much further out, so that its
// outer bright stretch starts behind the right scan-width search's start
// (three quarters of an inch before the camera's end) and the search finds
// the camera's right edge there.
constexpr double kLastScaleOuterMm = 0.5;
// The last camera's mark side lies this much further in than the other
// cameras' left mark sides: its window starts after its covered pixels while
// its right edge is found at its end scale, so its mark side carries the
// whole of the end cameras' nominal width. A whole number of pixels at
// 300 dpi, so that its mark lines fall on the pixels as the other cameras'.
constexpr double kLastMarkMm = 33 * 25.4 / 300;

struct Band {
    double first, end, level, second = -1, period = 0;  // second >= 0: periodic light/dark
};

// The painted bands of one camera in drawing order (later ones cover earlier ones).
std::vector<Band> Bands(const CameraTargetConfig& k, int camera, int cameras, double m, CameraTargetLayout& t)
{
    std::vector<Band> out;
    const double c = m / 2;
    const bool first = camera == 0, last = camera == cameras - 1;
    const bool known = camera >= 0 && camera < kTargetCameras;
    const double barInset = known ? k.barInsetMm[static_cast<size_t>(camera)] : 0.0;
    const double markInset = known ? k.markInsetMm[static_cast<size_t>(camera)] : 0.0;
    t = CameraTargetLayout{};
    // The mark side of the last camera lies further in, its outer zone with it.
    const double lastIn = last && !first ? kLastMarkMm : 0.0;
    t.zones[0] = first ? TargetBand{c - 74.3, c - 74.3 + kZoneMm} : TargetBand{16.0 + lastIn, 16.0 + lastIn + kZoneMm};
    t.zones[1] = {c - kZoneMm / 2, c + kZoneMm / 2};
    t.zones[2] = last ? TargetBand{c + 45.7, c + 45.7 + kZoneMm} : TargetBand{m - 16.25 - kZoneMm, m - 16.25};
    t.litFirst = 5.0 + kNominalShiftMm + lastIn;
    t.litEnd = m - 5.0 - kNominalShiftMm;
    const double gapEnd = last ? c + 75.7 : t.zones[2].end;
    out.push_back({0, m, k.unlitLevel});
    out.push_back({t.zones[0].first, gapEnd, k.gapLight, k.gapDark, kGapPeriodMm});
    for (const TargetBand& z : t.zones) {
        out.push_back({z.first, z.end, k.zoneLevel});
        const double w = k.xLineMm > 0 ? k.xLineMm : KPlateTargetLineMm(0);
        out.push_back({z.first + 3.0, z.first + 3.0 + w, k.inkLevel});
        out.push_back({z.end - 3.0 - w, z.end - 3.0, k.inkLevel});
    }
    // The mark sides.
    // The mark sides, from the lit edge inward: paper with the mark's lines,
    // the last of which borders on the bar, the bar and a dark gap to the
    // outer zone. A bar drawn further in takes its mark with it.
    if (!first) {
        const double o = markInset + kNominalShiftMm + lastIn, bar = 11.4 + o + barInset;
        out.push_back({t.litFirst, bar, k.paperLevel});
        for (int i = 0; i < kMarkLines; ++i)
            if (i != kMissingLine)
                out.push_back({5.25 + o + kMarkPitchMm * i, 5.25 + o + kMarkPitchMm * i + kMarkLineMm, k.inkLevel});
        t.bars[0] = {bar, bar + 3.0};
        out.push_back({t.bars[0].first, t.bars[0].end, k.barLevel});
        out.push_back({t.bars[0].end, t.zones[0].first, k.inkLevel});
        t.swuMm[0] = 5.25 + o + kMarkPitchMm * kMissingLine + kMarkLineMm / 2;
    }
    if (!last) {
        const double r = m - kNominalShiftMm;
        out.push_back({r - 11.4, t.litEnd, k.paperLevel});
        for (int i = 0; i < kMarkLines; ++i)
            if (i != kMissingLine)
                out.push_back({r - 5.25 - kMarkPitchMm * i - kMarkLineMm, r - 5.25 - kMarkPitchMm * i, k.inkLevel});
        t.bars[1] = {r - 14.4, r - 11.4};
        out.push_back({t.bars[1].first, t.bars[1].end, k.barLevel});
        out.push_back({t.zones[2].end, t.bars[1].first, k.inkLevel});
        t.swuMm[2] = r - 5.25 - kMarkPitchMm * kMissingLine - kMarkLineMm / 2;
    }
    // The end scales: a bright stretch between two dark edges, the cells
    // between 5.5 mm (outer end) and 4.9 mm (inner end) inside it, and a
    // bright neighbour 1 to 2 mm beside the outer zone.
    const auto scale = [&](int side, TargetBand stretch, int dark) {
        t.scale = true;
        t.scaleSide = side;
        t.scaleStretch = stretch;
        t.scaleCells = side == 0 ? TargetBand{stretch.first + 5.5, stretch.end - 4.9}
                                 : TargetBand{stretch.first + 4.9, stretch.end - 5.5};
        out.push_back({stretch.first - 1.0, stretch.first, k.inkLevel});
        out.push_back({stretch.first, stretch.end, k.scalePaperLevel});
        out.push_back({stretch.end, stretch.end + 1.0, k.inkLevel});
        const double g = (t.scaleCells.end - t.scaleCells.first) / kCells;
        dark = std::clamp(dark, 0, 8);
        for (int j = 0; j < 8; ++j) {
            const bool isDark = side == 0 ? j < dark : j >= 8 - dark;
            if (isDark)
                out.push_back({t.scaleCells.first + 2 * j * g, t.scaleCells.first + (2 * j + 1) * g, k.inkLevel});
        }
    };
    if (first) {
        scale(0, {c - 102.3, c - 79.3}, k.scaleDarkCells[0]);
        out.push_back({c - 78.3, c - 75.7, k.barLevel});
        out.push_back({c - 75.7, t.zones[0].first, k.inkLevel});
    }
    if (last) {
        scale(1, {c + 79.2, c + 100.7 + kLastScaleOuterMm}, k.scaleDarkCells[1]);
        out.push_back({t.zones[2].end, c + 60.2, k.inkLevel});
        out.push_back({c + 60.2, c + 62.7, k.barLevel});
        out.push_back({c + 62.7, c + 63.7, k.inkLevel});
        out.push_back({c + 75.7, c + 79.2 - 1.0, k.inkLevel});
    }
    return out;
}

double Lerp(const std::array<double, 2>& ends, double f) { return ends[0] + (ends[1] - ends[0]) * f; }

}  // namespace

CameraTargetConfig::CameraTargetConfig()
{
    for (auto& camera : blurMm)
        for (auto& colour : camera)
            colour = {0.03, 0.03};
    for (auto& camera : gain)
        for (auto& colour : camera)
            colour = {1.0, 1.0};
}

double KPlateTargetLineMm(int familyCode) { return familyCode == 28 ? 0.4 : 0.12; }

CameraTargetLayout TargetLayoutOf(const CameraTargetConfig& config, int camera, int cameras, double cameraMm)
{
    CameraTargetLayout t;
    Bands(config, camera, cameras, cameraMm, t);
    return t;
}

void RenderTargetCamera(const CameraTargetConfig& config, int camera, int cameras, int pixels, int dpi, int colour,
                        std::span<double> out)
{
    if (pixels <= 0 || dpi <= 0 || out.size() < static_cast<size_t>(pixels))
        return;
    const double ppmm = dpi / 25.4;
    const double m = pixels / ppmm;
    CameraTargetLayout layout;
    const std::vector<Band> bands = Bands(config, camera, cameras, m, layout);
    // Area sampling: kSamples samples a pixel, each band over the samples whose centre it covers.
    const int n = pixels * kSamples;
    std::vector<double> s(static_cast<size_t>(n), config.unlitLevel);
    const double perMm = ppmm * kSamples;
    for (const Band& b : bands) {
        const int from = std::clamp(static_cast<int>(std::ceil(b.first * perMm - 0.5)), 0, n);
        const int to = std::clamp(static_cast<int>(std::ceil(b.end * perMm - 0.5)), 0, n);
        for (int i = from; i < to; ++i) {
            double v = b.level;
            if (b.second >= 0 && b.period > 0) {
                const double x = (i + 0.5) / perMm - b.first;
                v = std::fmod(x, b.period) < b.period / 2 ? b.level : b.second;
            }
            s[static_cast<size_t>(i)] = v;
        }
    }
    std::vector<double> px(static_cast<size_t>(pixels));
    for (int p = 0; p < pixels; ++p) {
        double sum = 0;
        for (int k = 0; k < kSamples; ++k)
            sum += s[static_cast<size_t>(p * kSamples + k)];
        px[static_cast<size_t>(p)] = sum / kSamples;
    }
    const int cam = std::clamp(camera, 0, kTargetCameras - 1);
    const int col = std::clamp(colour, 0, 2);
    const auto& blur = config.blurMm[static_cast<size_t>(cam)][static_cast<size_t>(col)];
    const auto& gain = config.gain[static_cast<size_t>(cam)][static_cast<size_t>(col)];
    std::vector<double> weights;
    for (int p = 0; p < pixels; ++p) {
        const double f = pixels > 1 ? static_cast<double>(p) / (pixels - 1) : 0.0;
        const double sigma = std::max(Lerp(blur, f), 0.0) * ppmm;
        double v = px[static_cast<size_t>(p)];
        if (sigma > 0.05) {
            const int r = static_cast<int>(std::ceil(3 * sigma));
            double sum = 0, wsum = 0;
            for (int d = -r; d <= r; ++d) {
                const int q = std::clamp(p + d, 0, pixels - 1);
                const double w = std::exp(-0.5 * d * d / (sigma * sigma));
                sum += w * px[static_cast<size_t>(q)];
                wsum += w;
            }
            v = sum / wsum;
        }
        out[static_cast<size_t>(p)] = v * Lerp(gain, f);
    }
}

void PaintCameraTarget(const CameraTargetConfig& config, int cameras, int pixels, int dpi, bool colour,
                       std::span<std::uint8_t> out)
{
    if (!config.enabled || cameras <= 0 || pixels <= 0)
        return;
    const int k = colour ? 3 : 1;
    if (out.size() < static_cast<size_t>(cameras) * static_cast<size_t>(pixels) * static_cast<size_t>(k))
        return;
    std::array<std::vector<double>, 3> lines;
    for (auto& l : lines)
        l.resize(static_cast<size_t>(pixels));
    const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    for (int c = 0; c < cameras; ++c) {
        for (int ch = 0; ch < 3; ++ch)
            RenderTargetCamera(config, c, cameras, pixels, dpi, ch, lines[static_cast<size_t>(ch)]);
        const size_t base = static_cast<size_t>(c) * static_cast<size_t>(pixels);
        for (int p = 0; p < pixels; ++p) {
            const double r = lines[0][static_cast<size_t>(p)], g = lines[1][static_cast<size_t>(p)],
                         b = lines[2][static_cast<size_t>(p)];
            if (colour) {
                out[3 * (base + static_cast<size_t>(p))] = byte(r);
                out[3 * (base + static_cast<size_t>(p)) + 1] = byte(g);
                out[3 * (base + static_cast<size_t>(p)) + 2] = byte(b);
            } else {
                out[base + static_cast<size_t>(p)] = byte(0.299 * r + 0.587 * g + 0.114 * b);
            }
        }
    }
}

}  // namespace qlnemu::kplates
