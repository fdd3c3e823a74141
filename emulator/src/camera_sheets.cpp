// The line pattern and the camera adjustment pattern sheets, the stripe
// bands they are printed as, a camera's field and its light-level drift
// (camera_sheets.h).
//
// A stripe band is seen through a Gaussian point-spread function exactly:
// the blurred stripe [a, b) is Phi((x - a) / s) - Phi((x - b) / s), whose
// mean over a footprint [x0, x1) follows from the integral of Phi,
// F(u) = u Phi(u / s) + s phi(u / s).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "emulator/camera_sheets.h"

namespace qlnemu::optics {

namespace {

Rgb Scaled(const Rgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }

// The integral of the blurred step from minus infinity to u.
double StepIntegral(double u, double sigma) {
    if (!(sigma > 0)) return std::max(u, 0.0);
    const double z = u / sigma;
    const double cdf = 0.5 * std::erfc(-z / std::numbers::sqrt2);
    const double pdf = std::exp(-0.5 * z * z) / std::sqrt(2 * std::numbers::pi);
    return u * cdf + sigma * pdf;
}

double StepAt(double u, double sigma) {
    if (!(sigma > 0)) return u >= 0 ? 1.0 : 0.0;
    return 0.5 * std::erfc(-u / sigma / std::numbers::sqrt2);
}

// The share of the footprint [x0, x1) a blurred stripe [a, b) covers.
double StripeShare(double a, double b, double x0, double x1, double sigma) {
    const double w = x1 - x0;
    if (!(w > 1e-12)) return StepAt(x0 - a, sigma) - StepAt(x0 - b, sigma);
    return (StepIntegral(x1 - a, sigma) - StepIntegral(x0 - a, sigma) - StepIntegral(x1 - b, sigma) +
            StepIntegral(x0 - b, sigma)) /
           w;
}

// The (n / 2 + 1)-th largest of the values.
double UpperMiddle(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end(), std::greater<>());
    return v[v.size() / 2];
}

// The widths e, f, c, b, d of the camera adjustment patterns 0 to 10.
constexpr double kPatternWidths[kCameraAdjustPatterns][5] = {
    {1.1, 4.9, 1.1, 3.5, 11.8},   {1.1, 4.9, 1.1, 3.5, 6.42},  {1.1, 30.3, 1.1, 3.5, 11.8},
    {2.8, 4.9, 2.8, 3.5, 15.2},   {1.1, 4.9, 1.1, 3.5, 11.8},  {3.6, 4.9, 3.6, 3.5, 14.8},
    {2.0, 4.9, 1.5, 3.5, 14.9},   {2.0, 4.9, 2.04, 4.9, 11.8}, {3.69, 4.9, 3.69, 4.9, 8.5},
    {5.14, 6.3, 1.1, 3.5, 11.8},  {3.54, 4.9, 3.68, 4.9, 8.5},
};

// The camera adjustment pattern's dark ground and gaps: dark, but not black.
// With paper white at 205 (reflectance 0.87) it reads about 30 in every
// colour, above the 20 that the colour ratio check takes for a colour plane
// without light, and below the 41 from which the analysis takes a base level
// off the line.
constexpr double kGroundReflectance = 0.17;
// The vertical positioning steps of a band (CameraAdjustSheetOptions::verticalSteps).
constexpr int kVerticalSteps = 15;

}  // namespace

// ---------------------------------------------------------------- stripes

const StripeBand* CSheet::StripeBandAt(double y0, double y1) const {
    for (const StripeBand& band : m_stripeBands)
        if (y0 >= band.top && y1 <= band.top + band.height) return &band;
    return nullptr;
}

double COpticalModel::BlurredShare(double a, double b, double x0, double x1, double sigma) {
    if (x1 < x0) std::swap(x0, x1);
    return std::clamp(StripeShare(a, b, x0, x1, sigma), 0.0, 1.0);
}

double COpticalModel::StripeMean(const StripeBand& band, int colour, double x0, double x1, double sigma) {
    const double ground = band.ground[colour], ink = band.ink[colour];
    if (x1 < x0) std::swap(x0, x1);
    const double reach = 6 * std::max(sigma, 0.0);
    // The stripes are sorted and apart: their ends rise with their starts.
    auto it = std::lower_bound(band.stripes.begin(), band.stripes.end(), x0 - reach,
                               [](const std::pair<double, double>& s, double x) { return s.second < x; });
    double share = 0;
    for (; it != band.stripes.end() && it->first < x1 + reach; ++it)
        share += StripeShare(it->first, it->second, x0, x1, sigma);
    return ground + (ink - ground) * std::clamp(share, 0.0, 1.0);
}

std::shared_ptr<const std::vector<float>> COpticalModel::StripeReflectances(const StripeBand& band, int dpi,
                                                                          double feedShift) const {
    std::lock_guard<std::mutex> lk(m_stripeMutex);
    for (const StripeMemo& m : m_stripeMemo)
        if (m.band == &band && m.dpi == dpi && m.feedShift == feedShift) return m.refl;
    const CameraLayout layout = Layout(0, dpi);
    const int count = layout.light.second - layout.light.first;
    auto refl = std::make_shared<std::vector<float>>(static_cast<std::size_t>(m_config.cameras * count * 3), 0.0f);
    const auto tables = TablesFor(dpi);
    for (int c = 0; c < m_config.cameras; ++c) {
        const auto& edge = tables->xEdge[static_cast<std::size_t>(c)];
        for (int u = 0; u < count; ++u) {
            const double x0 = edge[static_cast<std::size_t>(u)], x1 = edge[static_cast<std::size_t>(u) + 1];
            const double at = static_cast<double>(u) / std::max(count, 1);
            for (int k = 0; k < 3; ++k)
                (*refl)[(static_cast<std::size_t>(c) * static_cast<std::size_t>(count) + static_cast<std::size_t>(u)) * 3 +
                        static_cast<std::size_t>(k)] =
                    static_cast<float>(StripeMean(band, k, std::min(x0, x1) - feedShift, std::max(x0, x1) - feedShift,
                                                  BlurInch(c, k, at)));
        }
    }
    // A few resolutions, loads and bands (the vertical steps) at most: the
    // oldest goes first.
    if (m_stripeMemo.size() >= 16) m_stripeMemo.erase(m_stripeMemo.begin());
    m_stripeMemo.push_back({&band, dpi, feedShift, refl});
    return refl;
}

// ---------------------------------------------------------------- line pattern

void CSheet::MakeLinePattern(CSheet& sheet, const SheetOptions& options) {
    const double W = sheet.m_width;
    sheet.m_length = 12.0;
    // Laid well before the first line: the odd cameras, which see the rows a
    // stagger earlier, see it too.
    sheet.m_lead = 2.0;
    sheet.m_paper = Scaled(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scaled(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    sheet.m_areas = {{"LinePattern", 0, W, 0, sheet.m_length}, {"Full", 0, W, 0, sheet.m_length}};
    StripeBand band;
    band.top = 0;
    for (const auto& [top, height] : options.linePattern.barsInch) {
        sheet.AddRect(0, top, W, height, black, sheet.m_paper, "focus sheet bar");
        band.top = std::max(band.top, top + height + 0.25);
    }
    if (!options.linePattern.barsInch.empty()) {
        sheet.m_length = band.top + 12.0;
        sheet.SortShapes();
    }
    band.height = sheet.m_length - band.top;
    band.ground = sheet.m_paper;
    band.ink = black;
    const double pitch = options.linePattern.pitchInch;
    const double duty = std::clamp(options.linePattern.duty, 0.0, 1.0);
    // Bright from x = 0 for the rest of a pitch, then the dark line.
    if (pitch > 1e-4 && duty > 0)
        for (long long k = 0; k * pitch < W; ++k) {
            const double x = static_cast<double>(k) * pitch;
            const double first = x + (1 - duty) * pitch, end = std::min(x + pitch, W);
            if (first < end) band.stripes.emplace_back(first, end);
        }
    sheet.m_stripeBands.push_back(std::move(band));
}

LinePatternTruth LinePatternTruthOf(const COpticalModel& model, const SensorState& state, int camera, int colour,
                                    int dpi, int first, int end, int periods) {
    LinePatternTruth t;
    const auto sheet = model.Sheet();
    if (!sheet || sheet->Kind() != SheetKind::LinePattern || sheet->StripeBands().empty() || dpi <= 0 || colour < 0 ||
        colour > 2 || periods <= 0 || camera < 0 || camera >= model.Config().cameras)
        return t;
    const StripeBand& band = sheet->StripeBands().front();
    const double pitch = band.stripes.size() > 1 ? band.stripes[1].first - band.stripes[0].first : 0.0;
    if (!(pitch > 0)) return t;
    const CameraLayout layout = model.Layout(camera, dpi);
    const int lightCount = std::max(layout.light.second - layout.light.first, 1);
    first = std::max(first, layout.light.first);
    end = std::min(end, layout.light.second);
    // Per pixel its level and the period its footprint's middle lies in.
    long long period = -1;
    int periodFirst = first;
    double hi = -1e9, lo = 1e9;
    bool whole = false;  // the running period began inside the range
    auto close = [&](int at) {
        if (period >= 0 && whole) {
            t.periodMax.push_back(hi);
            t.periodMin.push_back(lo);
            t.periodPixels.emplace_back(periodFirst, at);
        }
    };
    for (int p = first; p < end; ++p) {
        const double u = p - layout.light.first;
        if (!model.InField(camera, u + 0.5, dpi)) {
            close(p);
            period = -1;
            whole = false;
            continue;
        }
        const double x0 = model.SheetX(camera, u, dpi), x1 = model.SheetX(camera, u + 1, dpi);
        const double refl = COpticalModel::StripeMean(band, colour, x0, x1, model.BlurInch(camera, colour, u / lightCount));
        const double level = model.LevelOnReflectance(state, camera, colour, p, dpi, {refl, refl, refl});
        const auto k = static_cast<long long>(std::floor((x0 + x1) / 2 / pitch));
        if (k != period) {
            close(p);
            whole = period >= 0;
            period = k;
            periodFirst = p;
            hi = -1e9, lo = 1e9;
        }
        hi = std::max(hi, level);
        lo = std::min(lo, level);
    }
    // The last period is cut by the range's end.
    const auto n = static_cast<int>(t.periodMax.size());
    if (n < periods) return t;
    auto stretch = [&](int from, int count) {
        LinePatternStretch s;
        const std::vector<double> maxima(t.periodMax.begin() + from, t.periodMax.begin() + from + count);
        std::vector<double> minima(t.periodMin.begin() + from, t.periodMin.begin() + from + count);
        // The darkest half's upper end: the (n / 2 + 1)-th largest of the minima.
        s.modulation = UpperMiddle(maxima) - UpperMiddle(minima);
        s.first = t.periodPixels[static_cast<std::size_t>(from)].first;
        s.end = t.periodPixels[static_cast<std::size_t>(from + count - 1)].second;
        return s;
    };
    t.modulation = stretch(0, n).modulation;
    t.first = stretch(0, periods);
    t.last = stretch(n - periods, periods);
    t.weakest = t.strongest = t.first;
    for (int from = 1; from + periods <= n; ++from) {
        const LinePatternStretch s = stretch(from, periods);
        if (s.modulation < t.weakest.modulation) t.weakest = s;
        if (s.modulation > t.strongest.modulation) t.strongest = s;
    }
    return t;
}

// ---------------------------------------------------------------- drift and field

double COpticalModel::LightDrift(int camera, std::uint64_t line) const {
    const auto c = static_cast<std::size_t>(camera);
    if (camera < 0 || c >= m_config.lightDriftPerBlock.size()) return 0.0;
    const auto lines = static_cast<std::uint64_t>(std::max(m_config.lightDriftBlockLines, 1));
    return m_config.lightDriftPerBlock[c] * static_cast<double>(line / lines);
}

bool COpticalModel::InField(int camera, double u, int dpi) const {
    const auto c = static_cast<std::size_t>(camera);
    if (camera < 0 || c >= m_config.fieldInch.size() || dpi <= 0) return true;
    const auto& [first, end] = m_config.fieldInch[c];
    return u >= first * dpi && u < end * dpi;
}

// ---------------------------------------------------------------- camera adjustment pattern

CameraAdjustTable CameraAdjustTableOf(int index, bool endSide) {
    const double* w = kPatternWidths[index >= 0 && index < kCameraAdjustPatterns ? index : 0];
    const double e = w[0], f = w[1], c = w[2], b = w[3], d = w[4];
    CameraAdjustTable t;
    if (endSide) {
        t.whiteWidth = {e, 0.7, 0.7, 0.7, 2.8, 0.7, 0.7, 0.7, 2.8, 0.7, 0.7, 0.7, 2.8, 0.7, 0.7, 0.7, f, 0.7, 0.7, 0.7, 100};
        t.blackWidth.assign(16, 1.4);
        t.blackWidth.insert(t.blackWidth.end(), 4, 0.7);
        t.reference = 16;
    } else {
        t.whiteWidth = {c,   0.7, 0.7, 0.7, 2.8, 0.7, 0.7, 0.7, 2.8, 0.7, 0.7, 0.7, 2.8, 0.7,
                        0.7, 0.7, b,   0.7, 0.7, 0.7, d,   0.7, 0.7, 0.7, 2.8, 0.7, 0.7, 0.7};
        t.blackWidth.assign(16, 1.4);
        t.blackWidth.insert(t.blackWidth.end(), 8, 0.7);
        t.blackWidth.insert(t.blackWidth.end(), 4, 1.4);
        t.reference = 20;
    }
    double at = 0;
    for (std::size_t i = 0; i < t.whiteWidth.size(); ++i) {
        t.start.push_back(at);
        t.end.push_back(at + t.whiteWidth[i]);
        at = t.end.back() + (i < t.blackWidth.size() ? t.blackWidth[i] : 0.0);
    }
    t.patternDistance = t.start[endSide ? 18 : 22];
    return t;
}

namespace {

// The camera adjustment sheet's cameras and each one's nominal field on the
// sheet (inch): where its field lies with no offset and no distortion.
struct NominalField {
    double left = 0, right = 0;
};
NominalField NominalFieldOf(const CameraAdjustSheetOptions& o, double cameraInch, int camera) {
    const auto c = static_cast<std::size_t>(camera);
    const double lightStart = camera * cameraInch - o.overlapInch / 2;
    const std::pair<double, double> field =
        c < o.fieldInch.size() ? o.fieldInch[c] : std::pair<double, double>{0.0, cameraInch + o.overlapInch};
    return {lightStart + field.first, lightStart + field.second};
}

}  // namespace

void CSheet::MakeCameraAdjustPattern(CSheet& sheet, const SheetOptions& options) {
    const CameraAdjustSheetOptions& o = options.cameraAdjust;
    const double W = sheet.m_width;
    const double pitch = options.cameraInch > 0 ? options.cameraInch : 8.0;
    const int cameras = o.cameras > 0 ? o.cameras : std::max(1, static_cast<int>(std::lround(W / pitch)));
    sheet.m_length = o.topInch + o.bandInch + 1.0;
    // A scan from the first line sees the middle of the even cameras' band.
    sheet.m_lead = o.topInch + o.bandInch / 2;
    const Rgb white = Scaled(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb ground{kGroundReflectance, kGroundReflectance, kGroundReflectance};
    sheet.m_paper = ground;
    // The even cameras' band, and the odd cameras' one stagger earlier; with
    // the vertical positioning steps each band is printed as kVerticalSteps
    // steps, step k with its outermost k gaps bridged.
    const int steps = o.verticalSteps ? kVerticalSteps : 1;
    for (int parity = 0; parity < 2; ++parity) {
        const double bandTop = o.topInch - (parity ? o.staggerInch : 0.0);
        for (int step = 0; step < steps; ++step) {
            StripeBand band;
            band.top = bandTop + o.bandInch * step / steps;
            band.height = o.bandInch / steps;
            band.ground = ground;
            band.ink = white;
            for (int c = parity; c < cameras; c += 2) {
                const NominalField f = NominalFieldOf(o, pitch, c);
                for (int side = 0; side < 2; ++side) {
                    const bool endSide = (side == 0 && c == 0) || (side == 1 && c == cameras - 1);
                    const CameraAdjustTable t = CameraAdjustTableOf(o.pattern, endSide);
                    // White lines [first, i] printed as one stripe when the
                    // gaps between them are bridged.
                    int first = 0;
                    for (int i = 0; i <= t.reference; ++i) {
                        if (i < t.reference && i < step) continue;
                        const auto a = static_cast<std::size_t>(first), b = static_cast<std::size_t>(i);
                        band.stripes.push_back(side == 0 ? std::pair{f.left + t.start[a] / 25.4, f.left + t.end[b] / 25.4}
                                                         : std::pair{f.right - t.end[b] / 25.4, f.right - t.start[a] / 25.4});
                        first = i + 1;
                    }
                    // The centre's border: the line after the reference line
                    // runs on to the pattern distance, where the dark centre
                    // begins, so that the inner edge lies where the tables
                    // put it (pattern position 3).
                    const double border = t.start[static_cast<std::size_t>(t.reference) + 1];
                    band.stripes.push_back(side == 0 ? std::pair{f.left + border / 25.4, f.left + t.patternDistance / 25.4}
                                                     : std::pair{f.right - t.patternDistance / 25.4, f.right - border / 25.4});
                }
            }
            std::sort(band.stripes.begin(), band.stripes.end());
            sheet.m_stripeBands.push_back(std::move(band));
        }
        sheet.m_areas.push_back({parity ? "OddCameras" : "EvenCameras", 0, W, bandTop, o.bandInch});
    }
    sheet.m_areas.push_back({"Full", 0, W, 0, sheet.m_length});
}

CameraAdjustTruth CameraAdjustTruthOf(const COpticalModel& model, int camera, int dpi, int pattern) {
    CameraAdjustTruth t;
    const OpticsConfig& k = model.Config();
    if (dpi <= 0 || camera < 0 || camera >= k.cameras) return t;
    const CameraLayout layout = model.Layout(camera, dpi);
    for (int p = layout.light.first; p < layout.light.second; ++p)
        if (model.InField(camera, p - layout.light.first + 0.5, dpi)) {
            if (t.visibleFirst < 0) t.visibleFirst = p;
            t.visibleLast = p;
        }
    if (t.visibleFirst < 0) return t;
    t.offsetMm = model.XOffset(camera) * 25.4;
    CameraAdjustSheetOptions o;
    o.overlapInch = k.overlapInch;
    o.fieldInch = k.fieldInch;
    const NominalField f = NominalFieldOf(o, k.cameraInch, camera);
    // The line position (pixels of the camera's line, pixel i covering
    // [i, i + 1)) at which the camera sees sheet x: SheetX inverted.
    const int lightCount = layout.light.second - layout.light.first;
    auto column = [&](double x) {
        double lo = -lightCount, hi = 2.0 * lightCount;
        for (int i = 0; i < 80; ++i) {
            const double mid = (lo + hi) / 2;
            (model.SheetX(camera, mid, dpi) < x ? lo : hi) = mid;
        }
        return layout.light.first + (lo + hi) / 2;
    };
    const double thinPx = dpi * kCameraAdjustThinMm / 25.4;
    const double ppmm = dpi / 25.4;
    const double visibleStart = t.visibleFirst, visibleEnd = t.visibleLast + 1.0;
    std::array<double, 2> inner{};
    for (int side = 0; side < 2; ++side) {
        const auto s = static_cast<std::size_t>(side);
        const bool endSide = (side == 0 && camera == 0) || (side == 1 && camera == k.cameras - 1);
        const CameraAdjustTable table = CameraAdjustTableOf(pattern, endSide);
        const auto ref = static_cast<std::size_t>(table.reference);
        t.endSide[s] = endSide;
        t.patternDistance[s] = table.patternDistance;
        const double referenceWidth = table.whiteWidth[ref];
        if (side == 0) {
            t.swu[s] = (column(f.left + table.start[ref] / 25.4) - visibleStart) / thinPx;
            inner[s] = column(f.left + table.patternDistance / 25.4);
            t.innerMm[s] = (inner[s] - visibleStart) / ppmm;
        } else {
            t.swu[s] = (visibleEnd - column(f.right - table.start[ref] / 25.4)) / thinPx;
            inner[s] = column(f.right - table.patternDistance / 25.4);
            t.innerMm[s] = (visibleEnd - inner[s]) / ppmm;
        }
        t.position[s] = t.swu[s] - referenceWidth / kCameraAdjustThinMm;
        t.patternPosition[s] = (t.innerMm[s] - table.patternDistance) / kCameraAdjustThinMm + 3.0;
    }
    t.sizeRatio = (t.innerMm[0] + t.innerMm[1]) / (t.patternDistance[0] + t.patternDistance[1]);
    const double patternCentre = (inner[0] + inner[1]) / 2 + (t.patternDistance[1] - t.patternDistance[0]) * ppmm / 2;
    t.centreOffset = 2 * (patternCentre - (visibleStart + visibleEnd) / 2) / thinPx;
    return t;
}

// ---------------------------------------------------------------- scan-width screw and centering

double ScanWidthScrewScalePercent(double turns) { return -turns * kScanWidthScrewPercentPerTurn; }

double CenteringOffsetInch(double units) { return -units / 2 * kCameraAdjustThinMm / 25.4; }

OpticsConfig WithScanWidthSetting(const COpticalModel& model, int camera, ScanWidthSetting setting) {
    OpticsConfig config = model.Config();
    const auto n = static_cast<std::size_t>(config.cameras);
    // Every placement as the model has it now, so that the seed's choices
    // stay what they were.
    const auto keep = [&](std::vector<double>& v, double (COpticalModel::*now)(int) const) {
        v.assign(n, 0.0);
        for (int c = 0; c < config.cameras; ++c) v[static_cast<std::size_t>(c)] = (model.*now)(c);
    };
    keep(config.xOffsetInch, &COpticalModel::XOffset);
    keep(config.yOffsetInch, &COpticalModel::YOffset);
    keep(config.tilt, &COpticalModel::Tilt);
    keep(config.distortionInch, &COpticalModel::Distortion);
    config.xScaleErrorPercent.resize(n, 0.0);
    if (camera >= 0 && camera < config.cameras) {
        const auto c = static_cast<std::size_t>(camera);
        config.xScaleErrorPercent[c] = ScanWidthScrewScalePercent(setting.screwTurns);
        config.xOffsetInch[c] = CenteringOffsetInch(setting.centering);
    }
    return config;
}

std::array<double, 2> ScanWidthTruthOf(const COpticalModel& model, int camera, int dpi, int pattern,
                                       ScanWidthSetting setting) {
    const COpticalModel set(WithScanWidthSetting(model, camera, setting), model.Sheet());
    return CameraAdjustTruthOf(set, camera, dpi, pattern).patternPosition;
}

ScanWidthSetting ScanWidthSettingFor(const COpticalModel& model, int camera, int dpi, int pattern, double sum,
                                     double difference) {
    // Nearly linear in both: Newton's steps on the two readings' sum and
    // difference, the derivatives taken over a turn and a unit.
    ScanWidthSetting s;
    for (int i = 0; i < 4; ++i) {
        const auto at = [&](ScanWidthSetting x) {
            const std::array<double, 2> lr = ScanWidthTruthOf(model, camera, dpi, pattern, x);
            return std::pair{lr[0] + lr[1], lr[0] - lr[1]};
        };
        const auto [s0, d0] = at(s);
        const auto [s1, d1] = at({s.screwTurns + 1, s.centering});
        const auto [s2, d2] = at({s.screwTurns, s.centering + 1});
        const double a = s1 - s0, b = s2 - s0, c = d1 - d0, d = d2 - d0;
        const double det = a * d - b * c;
        if (std::abs(det) < 1e-12) break;
        const double es = sum - s0, ed = difference - d0;
        s.screwTurns += (d * es - b * ed) / det;
        s.centering += (a * ed - c * es) / det;
    }
    return s;
}

}  // namespace qlnemu::optics
