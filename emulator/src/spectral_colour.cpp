// The spectral colour model (spectral_colour.h).
#include "emulator/spectral_colour.h"

#include "emulator/it8_chart.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace qlnemu::optics::spectral {

namespace {

// CIE 1931 2-degree observer, 380 ... 780 nm every 10 nm.
constexpr Spectrum kX = {0.001368, 0.004243, 0.014310, 0.043510, 0.134380, 0.283900, 0.348280, 0.336200, 0.290800,
                         0.195360, 0.095640, 0.032010, 0.004900, 0.009300, 0.063270, 0.165500, 0.290400, 0.433450,
                         0.594500, 0.762100, 0.916300, 1.026300, 1.062200, 1.002600, 0.854450, 0.642400, 0.447900,
                         0.283500, 0.164900, 0.087400, 0.046770, 0.022700, 0.011359, 0.005790, 0.002899, 0.001440,
                         0.000690, 0.000332, 0.000166, 0.000083, 0.000042};
constexpr Spectrum kY = {0.000039, 0.000120, 0.000396, 0.001210, 0.004000, 0.011600, 0.023000, 0.038000, 0.060000,
                         0.090980, 0.139020, 0.208020, 0.323000, 0.503000, 0.710000, 0.862000, 0.954000, 0.994950,
                         0.995000, 0.952000, 0.870000, 0.757000, 0.631000, 0.503000, 0.381000, 0.265000, 0.175000,
                         0.107000, 0.061000, 0.032000, 0.017000, 0.008210, 0.004102, 0.002091, 0.001047, 0.000520,
                         0.000249, 0.000120, 0.000060, 0.000030, 0.000015};
constexpr Spectrum kZ = {0.006450, 0.020050, 0.067850, 0.207400, 0.645600, 1.385600, 1.747060, 1.772110, 1.669200,
                         1.287640, 0.812950, 0.465180, 0.272000, 0.158200, 0.078250, 0.042160, 0.020300, 0.008750,
                         0.003900, 0.002100, 0.001650, 0.001100, 0.000800, 0.000340, 0.000190, 0.000050, 0.000020,
                         0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,      0.0,
                         0.0,      0.0,      0.0,      0.0,      0.0};
// CIE D50, relative spectral power.
constexpr Spectrum kD50 = {24.49, 29.87, 49.31, 56.51,  60.03, 57.82, 74.82, 87.25, 90.61,  91.37, 95.11,
                           91.96, 95.72, 96.61, 97.13,  102.10, 100.75, 102.32, 100.00, 97.74, 98.92, 93.50,
                           97.69, 99.27, 99.04, 95.72,  98.86, 95.67, 98.19, 103.00, 99.13, 87.38, 91.60,
                           92.89, 76.85, 86.51, 92.58,  78.23, 57.69, 82.92, 78.27};

// Sums Y times illuminant over the bands. The 10 nm step is left out because it would appear in
// both the weights and this divisor and cancel.
double Normaliser() {
    double n = 0;
    for (int i = 0; i < kBands; ++i) n += kY[static_cast<std::size_t>(i)] * kD50[static_cast<std::size_t>(i)];
    return n;
}

// The weights that give XYZ (white Y 1) from a reflectance: row k, band i.
std::array<Spectrum, 3> XyzWeights() {
    // One divisor serves X, Y and Z alike. Dividing each by its own sum would turn the white into
    // X = Y = Z and lose the illuminant's colour.
    const double n = Normaliser();
    std::array<Spectrum, 3> w{};
    for (int i = 0; i < kBands; ++i) {
        const auto b = static_cast<std::size_t>(i);
        w[0][b] = kX[b] * kD50[b] / n;
        w[1][b] = kY[b] * kD50[b] / n;
        w[2][b] = kZ[b] * kD50[b] / n;
    }
    return w;
}

// Solves a x = y in place (Gaussian elimination, partial pivoting); false
// for a singular system.
bool Solve(std::vector<std::vector<double>>& a, std::vector<double>& y) {
    // The size comes from y, so a must have at least that many rows and columns. Both arguments
    // are overwritten: on success y holds x, and on failure both are left half reduced.
    const std::size_t n = y.size();
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t p = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        // The threshold is absolute, not relative to the size of the entries, so badly scaled
        // systems may be judged singular or pass when they are nearly so.
        if (std::fabs(a[p][c]) < 1e-14) return false;
        // Whole equations are swapped, right-hand side included, so the order of the unknowns is
        // unchanged and y[c] still ends up as unknown c.
        std::swap(a[p], a[c]);
        std::swap(y[p], y[c]);
        // Rows above the pivot are cleared as well as those below (Gauss-Jordan), which leaves a
        // diagonal system and needs no back substitution.
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            const double f = a[r][c] / a[c][c];
            if (f == 0) continue;
            // Starting at column c is enough: earlier columns of the pivot row are already zero.
            for (std::size_t k = c; k < n; ++k) a[r][k] -= f * a[c][k];
            y[r] -= f * y[c];
        }
    }
    for (std::size_t c = 0; c < n; ++c) y[c] /= a[c][c];
    return true;
}

// widthNm is the full width at half maximum. With a width of 30, sigma is about 12.74, and 15 nm
// off centre gives exp(-0.693) = 0.5.
double Gaussian(double nm, const Band& band) {
    const double sigma = band.widthNm / (2 * std::sqrt(2 * std::numbers::ln2));
    // A zero, negative or NaN width becomes a single line, which counts only if a band lies
    // exactly on the centre.
    if (!(sigma > 0)) return nm == band.centreNm ? 1.0 : 0.0;
    const double d = (nm - band.centreNm) / sigma;
    return std::exp(-0.5 * d * d);
}

// Black-body power per wavelength without its leading constant, so only ratios of two results at
// the same temperature mean anything.
double Planck(double nm, double kelvin) {
    const double l = nm * 1e-9;
    constexpr double c2 = 1.4388e-2;  // m K
    return 1.0 / (l * l * l * l * l * (std::exp(c2 / (l * kelvin)) - 1));
}

// The cube root gives way to a straight line near black, where its slope would grow without bound.
// Both branches give 6/29 at t = (6/29)^3, so the curve has no step there.
double LabF(double t) {
    constexpr double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3 * d * d) + 4.0 / 29.0;
}
double LabFInverse(double f) {
    // Switches at f = 6/29, the value LabF has at its own switch, so the two functions undo each
    // other on both branches.
    constexpr double d = 6.0 / 29.0;
    return f > d ? f * f * f : 3 * d * d * (f - 4.0 / 29.0);
}

}  // namespace

const Spectrum& ObserverX() { return kX; }
const Spectrum& ObserverY() { return kY; }
const Spectrum& ObserverZ() { return kZ; }
const Spectrum& IlluminantD50() { return kD50; }

// Scaled so that a perfect white reflector has Y = 100. The weights are rebuilt on every call.
Xyz XyzOf(const Spectrum& reflectance) {
    const auto w = XyzWeights();
    Xyz out;
    for (int i = 0; i < kBands; ++i) {
        const auto b = static_cast<std::size_t>(i);
        out.X += 100 * w[0][b] * reflectance[b];
        out.Y += 100 * w[1][b] * reflectance[b];
        out.Z += 100 * w[2][b] * reflectance[b];
    }
    return out;
}

Xyz WhiteD50() {
    // The white is taken from the same tables as every other colour, not from published figures,
    // so a reflectance of 1 throughout comes out as L 100, a 0, b 0 up to rounding.
    Spectrum one;
    one.fill(1.0);
    return XyzOf(one);
}

Xyz LabToXyz(const Lab& lab) {
    const Xyz w = WhiteD50();
    // Inverts XyzToLab step by step: L gives fy, then a and b give the offsets of fx and fz from
    // it.
    const double fy = (lab.L + 16) / 116;
    return {w.X * LabFInverse(fy + lab.a / 500), w.Y * LabFInverse(fy), w.Z * LabFInverse(fy - lab.b / 200)};
}

Lab XyzToLab(const Xyz& xyz) {
    const Xyz w = WhiteD50();
    const double fx = LabF(xyz.X / w.X), fy = LabF(xyz.Y / w.Y), fz = LabF(xyz.Z / w.Z);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double DeltaE2000(const Lab& p, const Lab& q) {
    constexpr double kPi = std::numbers::pi;
    auto deg = [](double r) { return r * 180 / std::numbers::pi; };
    auto rad = [](double d) { return d * std::numbers::pi / 180; };
    // c1 and c2 are the chromas before the a axis is stretched, and serve only to find g. C1 and
    // C2 below are the ones that are compared.
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
    const double cm = (c1 + c2) / 2, cm7 = std::pow(cm, 7);
    // Stretches a for near-greys and leaves strong colours alone: g is 0.5 at mean chroma 0, about
    // 0.146 at 25, and tends to 0 beyond.
    const double g = 0.5 * (1 - std::sqrt(cm7 / (cm7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double C1 = std::hypot(a1, p.b), C2 = std::hypot(a2, q.b);
    auto hue = [&](double a, double b) {
        // A grey has no hue. The fixed 0 matters below, where the mean hue is formed as a plain
        // sum.
        if (a == 0 && b == 0) return 0.0;
        double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(a1, p.b), h2 = hue(a2, q.b);
    const double dL = q.L - p.L, dC = C2 - C1;
    double dh = 0;
    // The hue difference goes the short way round: from 350 to 10 degrees it is -340, which
    // becomes 20. With a grey on either side it stays 0.
    if (C1 * C2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        else if (dh < -180) dh += 360;
    }
    // Turns the angle into a distance comparable with dL and dC. It vanishes if either colour is
    // grey, leaving the chroma term to carry the difference.
    const double dH = 2 * std::sqrt(C1 * C2) * std::sin(rad(dh / 2));
    const double Lm = (p.L + q.L) / 2, Cm = (C1 + C2) / 2;
    // If one colour is grey its hue is 0, so the sum is simply the other colour's hue; halving it
    // would be wrong there.
    double hm = h1 + h2;
    if (C1 * C2 != 0) {
        // The mean must lie on the short arc too: 350 and 10 give (360 - 360) / 2 = 0, not 180.
        if (std::fabs(h1 - h2) <= 180) hm = (h1 + h2) / 2;
        else hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                     0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
    // Peaks at hue 275 and fades within some tens of degrees, so the rotation term rt acts on
    // blues, and through rc only on those of high chroma.
    const double dTheta = 30 * std::exp(-((hm - 275) / 25) * ((hm - 275) / 25));
    const double Cm7 = std::pow(Cm, 7);
    const double rc = 2 * std::sqrt(Cm7 / (Cm7 + std::pow(25.0, 7)));
    const double l50 = (Lm - 50) * (Lm - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50), sc = 1 + 0.045 * Cm, sh = 1 + 0.015 * Cm * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    (void)kPi;
    // The last term couples chroma and hue differences and may be negative, so it cannot be
    // dropped or made absolute.
    return std::sqrt((dL / sl) * (dL / sl) + (dC / sc) * (dC / sc) + (dH / sh) * (dH / sh) +
                     rt * (dC / sc) * (dH / sh));
}

// Many spectra share one XYZ; this picks the smoothest, with the least sum of squared steps
// between neighbouring bands, and keeps it within 0 to 1. Each round solves without bounds, pins
// the bands that went outside, and solves again for the rest.
Spectrum ReflectanceOf(const Lab& lab) {
    const auto w = XyzWeights();
    const Xyz target = LabToXyz(lab);
    const double t[3] = {target.X / 100, target.Y / 100, target.Z / 100};
    // Bands held at a bound (-1 free, else the value held).
    std::array<double, kBands> held;
    held.fill(-1);
    Spectrum r{};
    // A pinned band is never released, so each round that continues pins at least one more and
    // kBands rounds suffice. The result therefore need not be the exact bounded optimum.
    for (int round = 0; round < kBands; ++round) {
        std::vector<int> freeBands;
        for (int i = 0; i < kBands; ++i)
            if (held[static_cast<std::size_t>(i)] < 0) freeBands.push_back(i);
        // The system has n free bands plus three multipliers, one for each of X, Y and Z. With all
        // bands free the smoothness part alone is singular, since a flat spectrum costs nothing;
        // the three constraints are what settle its level.
        const std::size_t n = freeBands.size();
        // KKT of: minimise sum (r[i+1] - r[i])^2 subject to w r = t, the
        // held bands moved to the right-hand side.
        std::vector<std::vector<double>> a(n + 3, std::vector<double>(n + 3, 0.0));
        std::vector<double> y(n + 3, 0.0);
        std::vector<int> index(kBands, -1);
        // Maps a band to its unknown, with -1 for a pinned band.
        for (std::size_t k = 0; k < n; ++k) index[static_cast<std::size_t>(freeBands[k])] = static_cast<int>(k);
        for (int i = 0; i + 1 < kBands; ++i) {
            // (r[i+1] - r[i])^2: its gradient 2 (r[i] - r[i+1]) at i and the opposite at i + 1.
            const int p = index[static_cast<std::size_t>(i)], q = index[static_cast<std::size_t>(i + 1)];
            // A free band reads -1 here, but hp and hq are used only in the branches where that
            // band is pinned.
            const double hp = held[static_cast<std::size_t>(i)], hq = held[static_cast<std::size_t>(i + 1)];
            if (p >= 0) {
                a[static_cast<std::size_t>(p)][static_cast<std::size_t>(p)] += 2;
                if (q >= 0) a[static_cast<std::size_t>(p)][static_cast<std::size_t>(q)] -= 2;
                else y[static_cast<std::size_t>(p)] += 2 * hq;
            }
            if (q >= 0) {
                a[static_cast<std::size_t>(q)][static_cast<std::size_t>(q)] += 2;
                if (p >= 0) a[static_cast<std::size_t>(q)][static_cast<std::size_t>(p)] -= 2;
                else y[static_cast<std::size_t>(q)] += 2 * hp;
            }
        }
        for (int k = 0; k < 3; ++k) {
            // What the free bands still have to supply: the target less the share of the pinned
            // ones.
            double rest = t[k];
            for (int i = 0; i < kBands; ++i) {
                const auto b = static_cast<std::size_t>(i);
                const int f = index[b];
                if (f >= 0) {
                    a[n + static_cast<std::size_t>(k)][static_cast<std::size_t>(f)] = w[static_cast<std::size_t>(k)][b];
                    // The weights go in both as constraint rows and as multiplier columns. The
                    // multipliers' sign and scale do not matter, as their values are never read.
                    a[static_cast<std::size_t>(f)][n + static_cast<std::size_t>(k)] = w[static_cast<std::size_t>(k)][b];
                } else {
                    rest -= w[static_cast<std::size_t>(k)][b] * held[b];
                }
            }
            y[n + static_cast<std::size_t>(k)] = rest;
        }
        // Fewer than three free bands cannot meet three constraints in general. On leaving here r
        // keeps the previous round's values with its pinned bands, so its XYZ may miss the target.
        if (n < 3 || !Solve(a, y)) break;
        bool beyond = false;
        for (std::size_t k = 0; k < n; ++k) {
            const auto b = static_cast<std::size_t>(freeBands[k]);
            r[b] = y[k];
            if (r[b] < 0 || r[b] > 1) {
                // A band solved as 1.2 is held at 1, and the next round takes its weight times 1
                // off the target and spreads the excess over the free bands.
                held[b] = r[b] < 0 ? 0.0 : 1.0;
                beyond = true;
            }
        }
        // The solver returns free bands only, so the pinned ones are put back before r can be
        // returned.
        for (int i = 0; i < kBands; ++i)
            if (held[static_cast<std::size_t>(i)] >= 0) r[static_cast<std::size_t>(i)] = held[static_cast<std::size_t>(i)];
        if (!beyond) break;
    }
    for (double& v : r) v = std::clamp(v, 0.0, 1.0);
    return r;
}

CSpectralColourModel::CSpectralColourModel(const SpectralSettings& settings) : m_settings(settings) {
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < kBands; ++i) {
            const double nm = Wavelength(i);
            // A silicon sensor: its response rising over the visible range.
            const double silicon = 0.25 + 0.75 * (nm - kFirstNm) / (Wavelength(kBands - 1) - kFirstNm);
            const auto c = static_cast<std::size_t>(k), b = static_cast<std::size_t>(i);
            // The colour separation sits in the sensor's filters under a broad lamp, and in the
            // light itself with LEDs. Response multiplies the two, so it needs no case of its own.
            if (settings.broadLamp) {
                // The reference at 560 nm only keeps the numbers near 1; any constant factor
                // cancels when Response divides by the white.
                m_light[c][b] = Planck(nm, settings.lampKelvin) / Planck(560, settings.lampKelvin);
                m_sensor[c][b] = silicon * Gaussian(nm, settings.filters[c]);
            } else {
                m_light[c][b] = Gaussian(nm, settings.leds[c]);
                m_sensor[c][b] = silicon;
            }
        }
    Spectrum one;
    one.fill(1.0);
    // Response divides by m_white, so it must be 1 while the raw white signal is measured. Left at
    // zero, every channel would come out as 0.
    m_white = {1, 1, 1};
    const auto white = Response(one);
    m_white = white;
}

std::array<double, 3> CSpectralColourModel::Response(const Spectrum& reflectance) const {
    std::array<double, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        double sum = 0;
        for (std::size_t b = 0; b < static_cast<std::size_t>(kBands); ++b) sum += m_light[c][b] * m_sensor[c][b] * reflectance[b];
        // A white reflector thus reads 1 in each channel that receives light. A channel without
        // any reads 0 instead of dividing by zero.
        out[c] = m_white[c] > 0 ? sum / m_white[c] : 0.0;
    }
    return out;
}

namespace {

// The 3 x 3 least-squares matrix m (out = m in) of the pairs (in, out).
bool FitMatrix(const std::vector<std::array<double, 3>>& in, const std::vector<std::array<double, 3>>& out,
               std::array<std::array<double, 3>, 3>& m) {
    // Normal equations: M = (sum out in^T) (sum in in^T)^-1.
    double rr[3][3] = {}, xr[3][3] = {};
    // There is no constant term, so zero input always maps to zero output.
    for (std::size_t n = 0; n < in.size() && n < out.size(); ++n)
        for (std::size_t i = 0; i < 3; ++i)
            for (std::size_t j = 0; j < 3; ++j) {
                rr[i][j] += in[n][i] * in[n][j];
                xr[i][j] += out[n][i] * in[n][j];
            }
    for (std::size_t row = 0; row < 3; ++row) {
        // Solve destroys its matrix, so each output row starts from a fresh copy of the same sums.
        std::vector<std::vector<double>> a(3, std::vector<double>(3));
        std::vector<double> y(3);
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) a[i][j] = rr[i][j];
            y[i] = xr[row][i];
        }
        // Fails when the inputs do not span three dimensions, as with greys alone. The matrix is
        // the same for each row, so this shows at the first one and m is still untouched.
        if (!Solve(a, y)) return false;
        for (std::size_t j = 0; j < 3; ++j) m[row][j] = y[j];
    }
    return true;
}

std::array<double, 3> Apply(const std::array<std::array<double, 3>, 3>& m, const std::array<double, 3>& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

}  // namespace

MatrixTruth BestMatrix(const CSpectralColourModel& model, const std::vector<Lab>& references) {
    std::vector<std::array<double, 3>> rgb;
    rgb.reserve(references.size());
    for (const Lab& lab : references) rgb.push_back(model.Response(ReflectanceOf(lab)));
    return BestMatrix(rgb, references);
}

MatrixTruth BestMatrix(const std::vector<std::array<double, 3>>& rgb, const std::vector<Lab>& references) {
    std::vector<std::array<double, 3>> xyz;
    for (const Lab& lab : references) {
        const Xyz x = LabToXyz(lab);
        // XYZ is brought to white Y = 1, the same range as the channel responses; it is multiplied
        // by 100 again before going back to Lab.
        xyz.push_back({x.X / 100, x.Y / 100, x.Z / 100});
    }
    MatrixTruth truth;
    // On unequal counts or a failed fit the matrix, mean and maximum keep their initial values.
    if (rgb.size() != references.size() || !FitMatrix(rgb, xyz, truth.matrix)) return truth;
    double sum = 0;
    for (std::size_t i = 0; i < references.size(); ++i) {
        const auto v = Apply(truth.matrix, rgb[i]);
        // The fit minimises squared XYZ error, while the rating is in DeltaE2000, so this is not
        // the matrix with the least possible colour difference.
        const double e = DeltaE2000(XyzToLab({100 * v[0], 100 * v[1], 100 * v[2]}), references[i]);
        sum += e;
        truth.maximum = std::max(truth.maximum, e);
    }
    truth.mean = references.empty() ? 0.0 : sum / static_cast<double>(references.size());
    return truth;
}

MatrixTruth GreyKeepingMatrix(const std::vector<std::array<double, 3>>& rgb, const std::vector<Lab>& references,
                              std::size_t rated) {
    // Fits straight to RGB targets in 0 to 1 instead of XYZ. All pairs shape the matrix, but only
    // the first rated ones count in the mean and maximum.
    std::vector<std::array<double, 3>> target;
    for (const Lab& lab : references) {
        const Rgb t = LabToRgb(lab, 255.0);
        target.push_back({t.r / 255, t.g / 255, t.b / 255});
    }
    MatrixTruth truth;
    if (rgb.size() != references.size() || !FitMatrix(rgb, target, truth.matrix)) return truth;
    for (auto& row : truth.matrix) {
        // With each row summing to 1, equal channels stay equal: 0.5, 0.5, 0.5 gives 0.5 in every
        // output. This is done after the fit, so colours may fit slightly worse. A row summing to
        // 0 is left as it is.
        const double sum = row[0] + row[1] + row[2];
        if (sum != 0)
            for (double& v : row) v /= sum;
    }
    rated = std::min(rated, references.size());
    double sum = 0;
    for (std::size_t i = 0; i < rated; ++i) {
        auto v = Apply(truth.matrix, rgb[i]);
        // Values beyond the RGB range are cut before rating, so the error includes the clipping.
        for (double& x : v) x = std::clamp(x, 0.0, 1.0);
        const double e = DeltaE2000(RgbToLab({255 * v[0], 255 * v[1], 255 * v[2]}, 255.0), references[i]);
        sum += e;
        truth.maximum = std::max(truth.maximum, e);
    }
    truth.mean = rated == 0 ? 0.0 : sum / static_cast<double>(rated);
    return truth;
}

// A null result means the spectral model is switched off, and ChartColourTruthOf tests for just
// that. Every kind of light other than FixedLamp is modelled as LEDs.
std::shared_ptr<const CSpectralColourModel> ColourModelOf(const OpticsConfig& config) {
    if (!config.spectralColour) return nullptr;
    SpectralSettings settings;
    settings.broadLamp = config.light == LightKind::FixedLamp;
    return std::make_shared<const CSpectralColourModel>(settings);
}

const std::vector<Spectrum>& ChartSpectra() {
    // Each colour costs a repeated solve of up to 44 unknowns, so the list is built once, on first
    // use, in the order of IT8ChartColours. The reference stays valid until the program ends.
    static const std::vector<Spectrum> spectra = [] {
        std::vector<Spectrum> out;
        for (const Lab& lab : IT8ChartColours()) out.push_back(ReflectanceOf(lab));
        return out;
    }();
    return spectra;
}

ChartColourTruth ChartColourTruthOf(const OpticsConfig& config) {
    ChartColourTruth truth;
    SheetOptions options;
    options.colourModel = ColourModelOf(config);
    truth.spectral = options.colourModel != nullptr;
    // The chart as the scanner's sheet prints it.
    const auto sheet = CSheet::MakeIT8Chart(config.cameras * config.cameraInch, options);
    const IT8ChartLayout& layout = *sheet->IT8Layout();
    for (int k = 0; k < kIT8PatchCount; ++k) {
        // Cross-talk is applied before fitting, so both matrices are fitted to what the scanner
        // would see and not to the bare patch reflectances.
        const Rgb r = SeenThroughCrossTalk(layout.placement, layout.reflectance[static_cast<std::size_t>(k)]);
        truth.lab.push_back(layout.lab[static_cast<std::size_t>(k)]);
        truth.rgb.push_back({r.r, r.g, r.b});
    }
    const auto colourPatches = static_cast<std::ptrdiff_t>(kIT8ColourPatches);
    // Relies on the colour patches coming first in the layout.
    truth.best = BestMatrix(std::vector<std::array<double, 3>>(truth.rgb.begin(), truth.rgb.begin() + colourPatches),
                            std::vector<Lab>(truth.lab.begin(), truth.lab.begin() + colourPatches));
    // Fitted over all patches, the ones after the colour patches included, yet rated on the colour
    // patches alone, so its errors cover the same patches as those of best.
    truth.greyKeeping = GreyKeepingMatrix(truth.rgb, truth.lab, kIT8ColourPatches);
    return truth;
}

}  // namespace qlnemu::optics::spectral
