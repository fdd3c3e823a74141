#include "emulator/optical_model.h"

#include "emulator/spectral_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "emulator/test_chart.h"

namespace qlnemu::optics {

namespace {

// ---------------------------------------------------------------- colour
constexpr double kNtscXyzToRgb[3][3] = {
    {1.895159834, -0.594363107, -0.282547602},
    {-0.966505065, 1.978242175, -0.056048069},
    {0.076677951, -0.152345035, 1.306991641},
};
constexpr double kNtscWhite[3] = {0.964295676, 1.0, 0.825104603};
constexpr double kEpsilon = 0.008856;

double LabF(double t) { return t > kEpsilon ? std::cbrt(t) : 7.7867 * t + 16.0 / 116.0; }
double LabFInverse(double f) {
    return f > std::pow(kEpsilon, 1.0 / 3.0) ? std::pow(f, 3.0) : (f - 16.0 / 116.0) / 7.7867;
}

// ---------------------------------------------------------------- random
std::uint64_t Mix(std::uint64_t z) { return COpticalModel::NoiseMix(z); }
std::uint64_t Key(std::uint64_t seed, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return Mix(Mix(Mix(Mix(seed ^ 0x5DEECE66Dull) ^ a) ^ (b * 0x2545F4914F6CDD1Dull)) ^ c);
}
double Uniform(std::uint64_t h) { return (static_cast<double>(h >> 11) + 0.5) * (1.0 / 9007199254740992.0); }
double NormalOf(std::uint64_t h) {
    const std::uint64_t h2 = Mix(h);
    const double u1 = Uniform(h);
    const double u2 = Uniform(h2);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}
// The standard normal quantile (Acklam's rational approximation, relative
// error below 1.2e-9).
double NormalQuantile(double p) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                                   1.383577518672690e+02, -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00, 2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    const double low = 0.02425;
    if (p < low) {
        const double q = std::sqrt(-2 * std::log(p));
        return (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
               ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    }
    if (p > 1 - low) return -NormalQuantile(1 - p);
    const double q = p - 0.5, r = q * q;
    return (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
           (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
}

// The noise's deviates: 16 bits of a pixel's hash pick one of 65 536 equally
// likely normal quantiles, so one hash serves the pixel's four channels.
const std::array<float, 65536>& NormalTable() {
    static const std::array<float, 65536> table = [] {
        std::array<float, 65536> t{};
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<float>(NormalQuantile((static_cast<double>(i) + 0.5) / 65536.0));
        return t;
    }();
    return table;
}
inline double DeviateOf(const float* table, std::uint64_t pixelHash, int channel) {
    return table[(pixelHash >> (16 * channel)) & 0xFFFF];
}
// Keys of the model's own parameters, apart from the noise (scan numbers count from 0 up).
constexpr std::uint64_t kParameterScan = 0xFFFF'FFFF'0000'0000ull;

// ---------------------------------------------------------------- geometry helpers
double Overlap1(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

struct Pt {
    double x, y;
};
// Area of the convex polygon `poly` inside the rectangle [x0, x1) x [y0, y1).
double ClippedArea(std::vector<Pt> poly, double x0, double x1, double y0, double y1) {
    auto clip = [&](auto inside, auto cut) {
        std::vector<Pt> out;
        for (std::size_t i = 0; i < poly.size(); ++i) {
            const Pt a = poly[i];
            const Pt b = poly[(i + 1) % poly.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia) out.push_back(a);
            if (ia != ib) out.push_back(cut(a, b));
        }
        poly.swap(out);
    };
    auto cutX = [](double x) {
        return [x](Pt a, Pt b) { return Pt{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)}; };
    };
    auto cutY = [](double y) {
        return [y](Pt a, Pt b) { return Pt{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y}; };
    };
    clip([&](Pt p) { return p.x >= x0; }, cutX(x0));
    if (poly.empty()) return 0;
    clip([&](Pt p) { return p.x <= x1; }, cutX(x1));
    if (poly.empty()) return 0;
    clip([&](Pt p) { return p.y >= y0; }, cutY(y0));
    if (poly.empty()) return 0;
    clip([&](Pt p) { return p.y <= y1; }, cutY(y1));
    double a = 0;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const Pt p = poly[i], q = poly[(i + 1) % poly.size()];
        a += p.x * q.y - q.x * p.y;
    }
    return std::fabs(a) * 0.5;
}

void LineBox(const SheetShape& s, double& l, double& t, double& r, double& b) {
    if (!s.line) {
        l = s.x0, t = s.y0, r = s.x1, b = s.y1;
        return;
    }
    const double h = s.width / 2;
    l = std::min(s.x0, s.x1) - h, r = std::max(s.x0, s.x1) + h;
    t = std::min(s.y0, s.y1) - h, b = std::max(s.y0, s.y1) + h;
}

std::vector<Pt> LineQuad(const SheetShape& s) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0;
    const double len = std::hypot(dx, dy);
    const double nx = len > 0 ? -dy / len * s.width / 2 : 0, ny = len > 0 ? dx / len * s.width / 2 : s.width / 2;
    return {{s.x0 + nx, s.y0 + ny}, {s.x1 + nx, s.y1 + ny}, {s.x1 - nx, s.y1 - ny}, {s.x0 - nx, s.y0 - ny}};
}

// Area of a line shape inside [x0, x1) x [y0, y1): the whole footprint when
// its four corners lie inside the band, none when they all lie beyond one of
// the band's sides, else the clipped polygon.
double LineCoverage(const SheetShape& s, double x0, double x1, double y0, double y1) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = std::hypot(dx, dy);
    if (len > 0) {
        const double h = s.width / 2;
        int inside = 0, before = 0, after = 0, left = 0, right = 0;
        for (const Pt p : {Pt{x0, y0}, Pt{x1, y0}, Pt{x0, y1}, Pt{x1, y1}}) {
            const double along = ((p.x - s.x0) * dx + (p.y - s.y0) * dy) / len;
            const double across = ((p.x - s.x0) * -dy + (p.y - s.y0) * dx) / len;
            before += along < 0, after += along > len, left += across < -h, right += across > h;
            inside += along >= 0 && along <= len && std::fabs(across) <= h;
        }
        if (inside == 4) return (x1 - x0) * (y1 - y0);
        if (before == 4 || after == 4 || left == 4 || right == 4) return 0;
    }
    return ClippedArea(LineQuad(s), x0, x1, y0, y1);
}

Rgb Scale(const Rgb& c, double f) { return {c.r * f, c.g * f, c.b * f}; }
Rgb Add(const Rgb& a, const Rgb& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb Sub(const Rgb& a, const Rgb& b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }

// Reflectance of the scanner's own targets.
constexpr double kWhitePatch = 0.88;
constexpr double kBlackPatch = 0.035;
// The share of the light a glass particle blocks that it scatters back to
// the camera: above black paper, below white.
constexpr double kGlassDustScatter = 0.3;
constexpr double kEndWhite = 0.62;  // darker than the paper

// LED and front-end constants.
constexpr double kImax = 280.0;
constexpr double kGainBase = 0.35;       // G(0)
constexpr double kGainPerCode = 0.01;    // per 8-bit gain step
constexpr double kReciprocalGain = 55.8;  // G = kReciprocalGain / (kReciprocalCode - code)
constexpr double kReciprocalCode = 293.0;
constexpr double kFixedLamp = 0.8;       // a CCD's lamp: this share of Imax

}  // namespace

// ---------------------------------------------------------------- colour
Rgb LabToRgb(const Lab& lab, double scale) {
    double fy = (lab.L + 16.0) / 116.0;
    const double Y = LabFInverse(fy) * kNtscWhite[1];
    fy = LabF(Y / kNtscWhite[1]);
    const double fx = fy + lab.a / 500.0, fz = fy - lab.b / 200.0;
    const double xyz[3] = {LabFInverse(fx) * kNtscWhite[0], Y, LabFInverse(fz) * kNtscWhite[2]};
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = (kNtscXyzToRgb[i][0] * xyz[0] + kNtscXyzToRgb[i][1] * xyz[1] + kNtscXyzToRgb[i][2] * xyz[2]) *
                 255.0 / scale * 255.0;
    return {out[0], out[1], out[2]};
}

Lab RgbToLab(const Rgb& rgb, double scale) {
    // The inverse of the XYZ-to-RGB matrix, by its adjugate.
    const auto& m = kNtscXyzToRgb;
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    const double inv[3][3] = {
        {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det},
        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det},
        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det},
    };
    // LabToRgb's scaling undone: RGB 255 at scale 255 is the white.
    const double v[3] = {rgb.r * scale / (255.0 * 255.0), rgb.g * scale / (255.0 * 255.0),
                         rgb.b * scale / (255.0 * 255.0)};
    double xyz[3];
    for (int i = 0; i < 3; ++i) xyz[i] = inv[i][0] * v[0] + inv[i][1] * v[1] + inv[i][2] * v[2];
    const double fx = LabF(xyz[0] / kNtscWhite[0]), fy = LabF(xyz[1] / kNtscWhite[1]), fz = LabF(xyz[2] / kNtscWhite[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

bool HasColourShift(const OpticsConfig& config, int camera) {
    if (camera < 0 || static_cast<std::size_t>(camera) >= config.colourShift.size()) return false;
    const Lab& d = config.colourShift[static_cast<std::size_t>(camera)];
    return d.L != 0 || d.a != 0 || d.b != 0;
}

Rgb CameraColourResponse(const OpticsConfig& config, int camera, const Rgb& reflectance) {
    if (!HasColourShift(config, camera)) return reflectance;
    const Lab& d = config.colourShift[static_cast<std::size_t>(camera)];
    Lab lab = RgbToLab({reflectance.r * 255.0, reflectance.g * 255.0, reflectance.b * 255.0}, 255.0);
    lab.L += d.L;
    lab.a += d.a;
    lab.b += d.b;
    const Rgb v = LabToRgb(lab, 255.0);
    return {std::clamp(v.r / 255.0, 0.0, 1.0), std::clamp(v.g / 255.0, 0.0, 1.0), std::clamp(v.b / 255.0, 0.0, 1.0)};
}

// ---------------------------------------------------------------- label
namespace {

void SetItem(LabelCells& cells, int item, int high, int low) {
    if (high == 0 && low == 0) low = 1;
    const int row = item % kLabelRows;
    const int first = kLabelRows * (item / kLabelRows);
    const unsigned word = (static_cast<unsigned>(high & 0xFF) << 8) | static_cast<unsigned>(low & 0xFF);
    int ones = 0;
    for (int i = 0; i < 16; ++i) {
        const bool dark = (word >> (15 - i)) & 1u;
        cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(first + i)] = dark;
        ones += dark ? 1 : 0;
    }
    const int check = ones - 1;
    for (int i = 0; i < 4; ++i)
        cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(first + 16 + i)] = (check >> (3 - i)) & 1;
}

void SetItemInt(LabelCells& cells, int item, int value) {
    const int magnitude = std::abs(value);
    SetItem(cells, item, magnitude / 256 + (value < 0 ? 128 : 0), magnitude % 256);
}

void SetItemDouble(LabelCells& cells, int item, double value) {
    const double magnitude = std::fabs(value);
    const int whole = static_cast<int>(magnitude);
    const int fraction = static_cast<int>((magnitude - whole) * 256.0);
    SetItem(cells, item, whole + (value < 0 ? 128 : 0), fraction);
}

std::string BeforePoint(const std::string& s) {
    const auto p = s.find('.');
    return (p == std::string::npos || p == 0) ? s : s.substr(0, p);
}

}  // namespace

bool WriteLabelCells(const SheetLabel& label, LabelCells& cells, std::string& error) {
    for (auto& row : cells) row.fill(false);
    for (int r : {0, 1, 18, 19}) cells[static_cast<std::size_t>(r)].fill(true);
    SetItemInt(cells, 2, label.version);
    SetItemDouble(cells, 3, label.white.L);
    SetItemDouble(cells, 4, label.white.a);
    SetItemDouble(cells, 5, label.white.b);
    SetItemDouble(cells, 6, label.black.L);
    SetItemDouble(cells, 7, label.black.a);
    SetItemDouble(cells, 8, label.black.b);
    SetItem(cells, 9, label.flags / 256, label.flags % 256);
    if (label.version >= 7 && (label.flags & 0x20)) {
        std::string batch = BeforePoint(label.batch);
        if (batch.size() > 6) {
            error = "batch name is too long";
            return false;
        }
        batch.resize(6, ' ');
        for (int i = 0; i < 3; ++i)
            SetItem(cells, 10 + i, static_cast<unsigned char>(batch[static_cast<std::size_t>(2 * i)]),
                    static_cast<unsigned char>(batch[static_cast<std::size_t>(2 * i + 1)]));
    }
    if (label.version > 5 && (label.flags & 0x10)) {
        const std::uint32_t s = label.sheetIdSeconds;
        SetItem(cells, 10, static_cast<int>((s >> 24) & 0xFF), static_cast<int>((s >> 16) & 0xFF));
        SetItem(cells, 11, static_cast<int>((s >> 8) & 0xFF), static_cast<int>(s & 0xFF));
        SetItemInt(cells, 12, label.sheetIdNumber);
    }
    if (label.version > 7) SetItemInt(cells, 13, label.kind);
    if (!(label.flags & 0x01)) {
        std::string name = BeforePoint(label.it8Name);
        if (name.size() > 8) {
            error = "IT8 name is too long";
            return false;
        }
        name.resize(8, ' ');
        for (int i = 0; i < 8; ++i) {
            const auto c = static_cast<signed char>(name[static_cast<std::size_t>(i)]);
            SetItem(cells, 22 + i, c < 0 ? 128 : 0, std::abs(static_cast<int>(c)));
        }
    }
    return true;
}

std::vector<SheetArea> LabelSizeMarks() {
    std::vector<SheetArea> marks;
    for (const double left : {-0.5, kLabelCells + 0.1})
        for (int r = 0; r < kLabelRows; ++r) marks.push_back({"size marker", left, 0.4, static_cast<double>(r), 0.75});
    return marks;
}

// ---------------------------------------------------------------- sheet
std::optional<SheetKind> SheetKindByName(const std::string& name) {
    if (name == "calibration") return SheetKind::Calibration;
    if (name == "chart") return SheetKind::Chart;
    if (name == "it8") return SheetKind::IT8Chart;
    if (name == "first-line") return SheetKind::FirstLine;
    if (name == "stitching") return SheetKind::Stitching;
    if (name == "stitching-worn") return SheetKind::StitchingWorn;
    if (name == "stitching-no-diagonals") return SheetKind::StitchingNoDiagonals;
    if (name == "ruler") return SheetKind::Ruler;
    if (name == "check") return SheetKind::Check;
    if (name == "it8-cameras") return SheetKind::IT8Cameras;
    // The scaling sheet.
    if (name == "scaling") return SheetKind::Scaling;
    // The three-band scaling sheet.
    if (name == "scaling2017") return SheetKind::Scaling2017;
    if (name == "scalingleft") return SheetKind::Scaling2017Left;
    if (name == "scalingright") return SheetKind::Scaling2017Right;
    // The line pattern and the camera adjustment pattern.
    if (name == "line-pattern") return SheetKind::LinePattern;
    if (name == "camera-adjust") return SheetKind::CameraAdjustPattern;
    if (name == "a2-light-path") return SheetKind::A2LightPath;
    if (name == "front-sheet") return SheetKind::FrontSheet;
    if (name == "check-turned") return SheetKind::CheckTurned;
    if (name == "stop-start") return SheetKind::StopStart;
    if (name == "star") return SheetKind::StarTest;
    if (name == "golden-thread") return SheetKind::GoldenThread;
    if (name == "guide-plate") return SheetKind::GuidePlate;
    if (name == "jig-white") return SheetKind::JigWhite;
    if (name == "jig-black") return SheetKind::JigBlack;
    if (name == "cis-match") return SheetKind::CisMatch;
    // The jig's focus paper: dark lines across the width, the line pattern.
    if (name == "jig-focus") return SheetKind::LinePattern;
    if (name == "none") return SheetKind::None;
    return std::nullopt;
}

const char* SheetKindName(SheetKind kind) {
    switch (kind) {
        case SheetKind::Calibration: return "calibration";
        case SheetKind::Chart: return "chart";
        case SheetKind::IT8Chart: return "it8";
        case SheetKind::FirstLine: return "first-line";
        case SheetKind::Stitching: return "stitching";
        case SheetKind::StitchingWorn: return "stitching-worn";
        case SheetKind::StitchingNoDiagonals: return "stitching-no-diagonals";
        case SheetKind::Ruler: return "ruler";
        case SheetKind::Check: return "check";
        case SheetKind::IT8Cameras: return "it8-cameras";
        // The scaling sheet.
        case SheetKind::Scaling: return "scaling";
        // The three-band scaling sheet.
        case SheetKind::Scaling2017: return "scaling2017";
        case SheetKind::Scaling2017Left: return "scalingleft";
        case SheetKind::Scaling2017Right: return "scalingright";
        case SheetKind::LinePattern: return "line-pattern";
        case SheetKind::CameraAdjustPattern: return "camera-adjust";
        case SheetKind::A2LightPath: return "a2-light-path";
        case SheetKind::FrontSheet: return "front-sheet";
        case SheetKind::CheckTurned: return "check-turned";
        case SheetKind::StopStart: return "stop-start";
        case SheetKind::StarTest: return "star";
        case SheetKind::GoldenThread: return "golden-thread";
        case SheetKind::GuidePlate: return "guide-plate";
        case SheetKind::JigWhite: return "jig-white";
        case SheetKind::JigBlack: return "jig-black";
        case SheetKind::CisMatch: return "cis-match";
        case SheetKind::None: break;
    }
    return "none";
}

void CSheet::AddRect(double l, double t, double w, double h, Rgb refl, Rgb under, const char* what) {
    SheetShape s;
    s.x0 = l, s.y0 = t, s.x1 = l + w, s.y1 = t + h;
    s.reflectance = refl, s.under = under, s.what = what;
    m_shapes.push_back(s);
}

std::shared_ptr<const CSheet> CSheet::Make(SheetKind kind, double widthInch, const SheetOptions& options) {
    std::shared_ptr<CSheet> sheet(new CSheet());
    sheet->m_kind = kind;
    sheet->m_width = widthInch;
    sheet->m_label = options.label;
    if (kind == SheetKind::None) return sheet;
    if (kind == SheetKind::IT8Chart) return MakeIT8Chart(widthInch, options);
    if (kind == SheetKind::IT8Cameras) return MakeIT8Cameras(widthInch, options);
    if (kind == SheetKind::Chart) {
        sheet->m_length = 1200.0;  // 100 feet, the longest window
        sheet->m_paper = {1, 1, 1};
        sheet->m_areas.push_back({"Full", 0, widthInch, 0, sheet->m_length});
        return sheet;
    }
    if (kind == SheetKind::FirstLine) {
        MakeFirstLine(*sheet, options);
        return sheet;
    }
    if (kind == SheetKind::A2LightPath) {
        // The paper; its K-plates follow the scanner's page (a2_light_path.h).
        sheet->m_length = options.a2LightPathLengthInch;
        sheet->m_paper = Scale(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
        sheet->m_areas.push_back({"Full", 0, widthInch, 0, sheet->m_length});
        return sheet;
    }
    if (kind == SheetKind::GuidePlate || kind == SheetKind::JigWhite || kind == SheetKind::JigBlack) {
        // As long as the longest window: the plate does not end under the cameras.
        sheet->m_length = 1200.0;
        sheet->m_paper = kind == SheetKind::JigBlack ? Rgb{kJigBlackReflectance, kJigBlackReflectance,
                                                           kJigBlackReflectance}
                                                     : Scale(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
        sheet->m_areas.push_back({"Full", 0, widthInch, 0, sheet->m_length});
        return sheet;
    }
    if (kind == SheetKind::FrontSheet) {
        // The paper; its lines follow the scanner's camera A (station_service_checks.cpp).
        sheet->m_length = 24.0;
        sheet->m_paper = Scale(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
        sheet->m_areas.push_back({"Full", 0, widthInch, 0, sheet->m_length});
        return sheet;
    }
    if (IsStitchingSheet(kind)) {
        MakeStitching(*sheet, options, kind != SheetKind::StitchingWorn, kind != SheetKind::StitchingNoDiagonals);
        return sheet;
    }
    if (kind == SheetKind::Ruler) {
        MakeRuler(*sheet, options);
        return sheet;
    }
    if (kind == SheetKind::CisMatch) {
        MakeCisMatch(*sheet);
        return sheet;
    }
    if (kind == SheetKind::GoldenThread) {
        MakeGoldenThread(*sheet, options);
        return sheet;
    }
    // The check sheet of the check tasks.
    if (kind == SheetKind::Check) {
        MakeCheck(*sheet, options);
        return sheet;
    }
    // The check sheet turned, for the length between its lines.
    if (kind == SheetKind::CheckTurned) {
        MakeCheckTurned(*sheet, options);
        return sheet;
    }
    // The scaling sheet of the scaling measurement.
    if (kind == SheetKind::Scaling) {
        MakeScaling(*sheet, options);
        return sheet;
    }
    // The three-band scaling sheet of the scaling 2017 task.
    if (kind == SheetKind::Scaling2017 || kind == SheetKind::Scaling2017Left || kind == SheetKind::Scaling2017Right) {
        MakeScaling2017(*sheet, options);
        return sheet;
    }
    // The line pattern and the camera adjustment pattern (camera_sheets.cpp).
    if (kind == SheetKind::LinePattern) {
        MakeLinePattern(*sheet, options);
        return sheet;
    }
    if (kind == SheetKind::CameraAdjustPattern) {
        MakeCameraAdjustPattern(*sheet, options);
        return sheet;
    }
    // The stop-start sheet (slanted_lines.cpp).
    if (kind == SheetKind::StopStart) {
        MakeStopStart(*sheet, options);
        return sheet;
    }
    if (kind == SheetKind::StarTest) {
        MakeStarTest(*sheet, options);
        return sheet;
    }
    const double W = widthInch;
    // A sheet wider than the scanner has paper beyond both sides; the bar
    // line, the black patch and the gray bars are printed across all of it.
    const double overhang =
        std::isfinite(options.calibrationOverhangInch) ? std::clamp(options.calibrationOverhangInch, 0.0, 10.0) : 0.0;
    sheet->m_overhang = overhang;
    const double printLeft = -overhang, printWidth = W + 2 * overhang;
    // Long enough for the widest ruler window below the black patch.
    sheet->m_length = kCalibrationSheetPaperInch;
    sheet->m_paper = Scale(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scale(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    const Rgb paper = sheet->m_paper;
    sheet->m_areas = {
        {"BarCode", W - 3.7, 2.9, 1.5, 1.7},
        {"WhitePatch", 0, W, 7.0, 4.0},
        {"BlackPatch", 0, W, 11.0, 5.0},
        {"Full", 0, W, 0, kCalibrationSheetLengthInch},
        {"GrayBars", 0, W, kGrayBarsTopInch,
         kGrayBarCount * kGrayBarInch + (kGrayBarCount - 1) * kGrayBarGapInch},
    };
    sheet->AddRect(printLeft, 4.0, printWidth, 0.15, black, paper, "bar line");
    for (int bar = 0; bar < kGrayBarCount; ++bar)
        sheet->AddRect(printLeft, kGrayBarsTopInch + bar * (kGrayBarInch + kGrayBarGapInch), printWidth, kGrayBarInch,
                       Scale(LabToRgb({kGrayBarLightness[bar], 0, 0}, 255.0), 1.0 / 255.0), paper, "gray bar");
    sheet->AddRect(printLeft, 11.0, printWidth, 5.0, black, paper, "black patch");
    std::string error;
    WriteLabelCells(options.label, sheet->m_cells, error);
    sheet->m_labelX = W - 3.45;
    sheet->m_labelY = 1.75;
    for (int r = 0; r < kLabelRows; ++r)
        for (int c = 0; c < kLabelCells; ++c)
            if (sheet->m_cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                sheet->AddRect(sheet->m_labelX + c * kLabelCellInch, sheet->m_labelY + r * kLabelCellInch,
                               kLabelCellInch, kLabelCellInch, black, paper, "label cell");
    if (options.label.sizeMarkers)
        for (const SheetArea& m : LabelSizeMarks())
            sheet->AddRect(sheet->m_labelX + m.left * kLabelCellInch, sheet->m_labelY + m.top * kLabelCellInch,
                           m.width * kLabelCellInch, m.height * kLabelCellInch, black, paper, "size marker");
    if (options.grayTestAreas)
        AddGrayTestAreas(*sheet, printLeft, printWidth);
    else
        AddCalibrationRuler(*sheet);
    if (options.defects) {
        // Specks on the label's paper: each inside a white cell, clear of its
        // edges, so that it lies on paper alone.
        for (int i = 0, placed = 0; placed < 6 && i < 400; ++i) {
            const std::uint64_t h = Key(options.seed, kParameterScan + 9, static_cast<std::uint64_t>(i), 0);
            const int r = static_cast<int>(Uniform(h) * kLabelRows) % kLabelRows;
            const int c = static_cast<int>(Uniform(Mix(h)) * kLabelCells) % kLabelCells;
            if (sheet->m_cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                continue;
            const double d = 0.008 + Uniform(Mix(h + 1)) * 0.012;
            const double room = kLabelCellInch - d - 0.02;
            const double x = sheet->m_labelX + c * kLabelCellInch + 0.01 + Uniform(Mix(h + 2)) * room;
            const double y = sheet->m_labelY + r * kLabelCellInch + 0.01 + Uniform(Mix(h + 3)) * room;
            sheet->AddRect(x, y, d, d, Scale(paper, 0.35), paper, "speck");
            ++placed;
        }
        // Specks on the white patch, short scratches on the black one, away from
        // the windows' edges so that each lies on one reflectance.
        for (int i = 0; i < 12; ++i) {
            const std::uint64_t h = Key(options.seed, kParameterScan + 7, static_cast<std::uint64_t>(i), 0);
            const double x = 0.5 + Uniform(h) * (W - 1.0);
            const double y = 7.3 + Uniform(Mix(h)) * 3.4;
            const double d = 0.008 + Uniform(Mix(h + 1)) * 0.012;
            sheet->AddRect(x, y, d, d, Scale(paper, 0.35), paper, "speck");
        }
        for (int i = 0; i < 6; ++i) {
            const std::uint64_t h = Key(options.seed, kParameterScan + 8, static_cast<std::uint64_t>(i), 0);
            SheetShape s;
            s.line = true;
            s.x0 = 0.5 + Uniform(h) * (W - 1.0);
            s.y0 = 11.5 + Uniform(Mix(h)) * 4.0;
            const double angle = Uniform(Mix(h + 1)) * 3.14159265358979;
            const double length = 0.1 + Uniform(Mix(h + 2)) * 0.2;
            s.x1 = s.x0 + length * std::cos(angle);
            s.y1 = s.y0 + length * std::sin(angle);
            s.width = 0.004;
            s.reflectance = Scale(paper, 0.5);
            s.under = black;
            s.what = "scratch";
            sheet->m_shapes.push_back(s);
        }
    }
    sheet->SortShapes();
    return sheet;
}

void CSheet::SortShapes() {
    std::stable_sort(m_shapes.begin(), m_shapes.end(), [](const SheetShape& a, const SheetShape& b) {
        double l, t, r, bt, l2, t2, r2, b2;
        LineBox(a, l, t, r, bt);
        LineBox(b, l2, t2, r2, b2);
        return t < t2;
    });
    m_tallestShape = 0;
    for (const auto& s : m_shapes) {
        double l, t, r, b;
        LineBox(s, l, t, r, b);
        m_tallestShape = std::max(m_tallestShape, b - t);
    }
}

std::shared_ptr<const CSheet> CSheet::WithShapes(const CSheet& base, const std::vector<SheetShape>& shapes,
                                                 const std::vector<SheetArea>& areas) {
    std::shared_ptr<CSheet> sheet(new CSheet(base));
    sheet->m_shapes.insert(sheet->m_shapes.end(), shapes.begin(), shapes.end());
    // The whole sheet stays the last area, as the description lists it.
    auto full = std::find_if(sheet->m_areas.begin(), sheet->m_areas.end(), [](const SheetArea& a) { return a.name == "Full"; });
    sheet->m_areas.insert(full, areas.begin(), areas.end());
    sheet->SortShapes();
    return sheet;
}

void CSheet::MakeFirstLine(CSheet& sheet, const SheetOptions& options) {
    const double W = sheet.m_width;
    sheet.m_length = 12.0;
    sheet.m_lead = kFirstLineLeadInch;
    sheet.m_paper = Scale(LabToRgb(options.label.white, 255.0), 1.0 / 255.0);
    const Rgb black = Scale(LabToRgb(options.label.black, 255.0), 1.0 / 255.0);
    const double top = kFirstLineLeadInch - kFirstLineDistanceInch;
    sheet.m_areas = {{"FirstLine", 0, W, top, kFirstLineWidthInch}, {"Full", 0, W, 0, sheet.m_length}};
    sheet.AddRect(0, top, W, kFirstLineWidthInch, black, sheet.m_paper, "first line");
    sheet.m_tallestShape = kFirstLineWidthInch;
}

const SheetArea* CSheet::Area(const std::string& name) const {
    for (const auto& a : m_areas)
        if (a.name == name) return &a;
    return nullptr;
}

std::vector<SheetShape> CSheet::Defects() const {
    std::vector<SheetShape> out;
    for (const auto& s : m_shapes)
        if (s.what == "speck" || s.what == "scratch") out.push_back(s);
    return out;
}

void CSheet::ShapesInRows(double y0, double y1, std::vector<const SheetShape*>& out) const {
    out.clear();
    // Shapes are sorted by top: those that can reach y0 start at most the tallest shape above it.
    auto it = std::lower_bound(m_shapes.begin(), m_shapes.end(), y0 - m_tallestShape,
                               [](const SheetShape& s, double y) {
                                   double l, t, r, b;
                                   LineBox(s, l, t, r, b);
                                   return t < y;
                               });
    for (; it != m_shapes.end(); ++it) {
        double l, t, r, b;
        LineBox(*it, l, t, r, b);
        if (t >= y1) break;
        if (b > y0) out.push_back(&*it);
    }
}

Rgb CSheet::Mean(double x0, double x1, double y0, double y1) const {
    std::vector<const SheetShape*> candidates;
    ShapesInRows(y0, y1, candidates);
    return Mean(x0, x1, y0, y1, candidates);
}

Rgb CSheet::Mean(double x0, double x1, double y0, double y1, const std::vector<const SheetShape*>& candidates) const {
    if (x1 <= x0) x1 = x0 + 1e-9;
    if (y1 <= y0) y1 = y0 + 1e-9;
    const double area = (x1 - x0) * (y1 - y0);
    const Rgb bg = Background();
    if (m_kind == SheetKind::None) return bg;
    // The guide plate and the jig's papers cover the glass ahead of the
    // paper's start too.
    if (m_kind == SheetKind::GuidePlate || m_kind == SheetKind::JigWhite || m_kind == SheetKind::JigBlack)
        return m_paper;
    const double on = Overlap1(x0, x1, PaperLeft(), PaperRight()) * Overlap1(y0, y1, 0, m_length) / area;
    if (m_kind == SheetKind::Chart) {
        if (on <= 0) return bg;
        // The chart is drawn on a grid of 1/1200 inch: the mean of its cells under the footprint.
        const auto units = static_cast<std::uint32_t>(std::lround(m_width * 1200));
        Rgb sum{};
        double weight = 0;
        const double gx0 = std::floor(x0 * 1200), gy0 = std::floor(y0 * 1200);
        for (double gy = gy0; gy < y1 * 1200 && gy < gy0 + 8; gy += 1)
            for (double gx = gx0; gx < x1 * 1200 && gx < gx0 + 16; gx += 1) {
                const double w = Overlap1(gx / 1200, (gx + 1) / 1200, x0, x1) * Overlap1(gy / 1200, (gy + 1) / 1200, y0, y1);
                if (w <= 0) continue;
                Rgb c = bg;
                if (gx >= 0 && gy >= 0 && gx < m_width * 1200 && gy < m_length * 1200) {
                    const Rgb16 v = ChartColour(static_cast<std::uint64_t>(gx), static_cast<std::uint64_t>(gy), units);
                    c = {v.r / 65535.0, v.g / 65535.0, v.b / 65535.0};
                }
                sum = Add(sum, Scale(c, w));
                weight += w;
            }
        return weight > 0 ? Scale(sum, 1.0 / weight) : bg;
    }
    Rgb mean = Add(Scale(m_paper, on), Scale(bg, 1.0 - on));
    for (const SheetShape* s : candidates) {
        double l, t, r, b;
        LineBox(*s, l, t, r, b);
        if (r <= x0 || l >= x1 || b <= y0 || t >= y1) continue;
        const double covered = s->line ? LineCoverage(*s, x0, x1, y0, y1)
                                       : Overlap1(x0, x1, l, r) * Overlap1(y0, y1, t, b);
        mean = Add(mean, Scale(Sub(s->reflectance, s->under), covered / area));
    }
    return mean;
}

namespace {

// A shape's area inside [x0, x1) x [y0, y1) seen through a blur of sigma
// across x. A rectangle, and a line that runs more along y than along x,
// take the blurred share of their x extent at the footprint's middle row
// (exact for an upright one); other lines the blurred mean of their
// coverage over shifted footprints (seven-point Gauss-Hermite).
double BlurredCoverage(const SheetShape& s, double x0, double x1, double y0, double y1, double sigma) {
    const double w = x1 - x0;
    if (!s.line)
        return COpticalModel::BlurredShare(s.x0, s.x1, x0, x1, sigma) * w * Overlap1(y0, y1, s.y0, s.y1);
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, len = std::hypot(dx, dy);
    if (len > 0 && std::fabs(dy) > std::fabs(dx)) {
        const double ym = (y0 + y1) / 2;
        const double cx = s.x0 + dx * (ym - s.y0) / dy;
        const double half = s.width / 2 * len / std::fabs(dy);
        const double h = Overlap1(y0, y1, std::min(s.y0, s.y1), std::max(s.y0, s.y1));
        return COpticalModel::BlurredShare(cx - half, cx + half, x0, x1, sigma) * w * h;
    }
    static constexpr double kNode[7] = {0.0, 1.1544053947, -1.1544053947, 2.3667594107, -2.3667594107, 3.7504397177,
                                        -3.7504397177};
    static constexpr double kWeight[7] = {0.4571428571, 0.2401231786, 0.2401231786, 0.0307571240, 0.0307571240,
                                          0.0005482689, 0.0005482689};
    double sum = 0;
    for (int j = 0; j < 7; ++j) sum += kWeight[j] * LineCoverage(s, x0 + sigma * kNode[j], x1 + sigma * kNode[j], y0, y1);
    return sum;
}

}  // namespace

Rgb CSheet::Mean(double x0, double x1, double y0, double y1, const std::vector<const SheetShape*>& candidates,
                 double sigma) const {
    if (!(sigma > 0) || m_kind == SheetKind::Chart || m_kind == SheetKind::None || m_kind == SheetKind::GuidePlate ||
        m_kind == SheetKind::JigWhite || m_kind == SheetKind::JigBlack)
        return Mean(x0, x1, y0, y1, candidates);
    if (x1 <= x0) x1 = x0 + 1e-9;
    if (y1 <= y0) y1 = y0 + 1e-9;
    const double area = (x1 - x0) * (y1 - y0);
    const Rgb bg = Background();
    const double on = Overlap1(x0, x1, 0, m_width) * Overlap1(y0, y1, 0, m_length) / area;
    Rgb mean = Add(Scale(m_paper, on), Scale(bg, 1.0 - on));
    // Beyond six sigmas a blurred shape reaches no footprint.
    const double reach = 6 * sigma;
    for (const SheetShape* s : candidates) {
        double l, t, r, b;
        LineBox(*s, l, t, r, b);
        if (r + reach <= x0 || l - reach >= x1 || b <= y0 || t >= y1) continue;
        const double covered = BlurredCoverage(*s, x0, x1, y0, y1, sigma);
        mean = Add(mean, Scale(Sub(s->reflectance, s->under), covered / area));
    }
    return mean;
}

std::string CSheet::DescriptionSection() const {
    std::ostringstream out;
    out << "[SheetCalibration]\n";
    out << "SheetName=" << (m_kind == SheetKind::Calibration ? "Emulated calibration sheet" : "Emulated chart") << "\n";
    out << "PartNumber=" << (m_kind == SheetKind::Calibration ? "4317K262" : "Emulated") << "\n";
    char line[160];
    for (const auto& a : m_areas) {
        std::snprintf(line, sizeof line, "%s=inch %.4f %.4f %.4f %.4f\n", a.name.c_str(), a.left, a.width, a.top,
                      a.height);
        out << line;
    }
    return out.str();
}

// ---------------------------------------------------------------- model
COpticalModel::COpticalModel(const OpticsConfig& config, std::shared_ptr<const CSheet> sheet)
    : m_config(config), m_sheet(std::move(sheet)), m_normalTable(NormalTable().data()) {
    if (config.cameras < 1 || config.cameras > kMaxCameras)
        throw std::invalid_argument("an optical model has 1 to 8 cameras");
    if (config.opticalDpi < 50 || config.opticalDpi > 2400 || config.cameraInch <= 0 || config.overlapInch < 0)
        throw std::invalid_argument("an optical model needs a resolution of 50 to 2400 dpi and a camera width");
    for (const auto& [camera, index] : config.deadSubCis)
        if (camera < 0 || camera >= config.cameras || index < 0 || index >= kSubCisPerCamera)
            throw std::invalid_argument("a dead sub-CIS beyond the cameras");
    for (const auto& [camera, index] : config.brightSubCis)
        if (camera < 0 || camera >= config.cameras || index < 0 || index >= kSubCisPerCamera)
            throw std::invalid_argument("a bright sub-CIS beyond the cameras");
    if (config.endGain.size() > static_cast<std::size_t>(config.cameras))
        throw std::invalid_argument("an end gain beyond the cameras");
    for (const auto& [start, end] : config.endGain)
        if (!(start > 0 && end > 0 && std::isfinite(start) && std::isfinite(end)))
            throw std::invalid_argument("an end gain that is not a positive factor");
    for (const auto& [camera, colour] : config.strongLeds)
        if (camera < 0 || camera >= config.cameras || colour < 0 || colour > 2)
            throw std::invalid_argument("a strong LED beyond the cameras");
    if (!(config.ledScale > 0) || !(config.driveScale > 0) || config.defaultDrive < 0 || config.defaultDrive > 255 ||
        config.defaultPanDrive < 0 || config.defaultPanDrive > 255)
        throw std::invalid_argument("an LED law needs a positive scale and a default drive of 0 to 255");
    if (!(config.readNoise >= 0) || !(config.shotNoise >= 0))
        throw std::invalid_argument("a noise law needs deviations of 0 or more");
    if (!(config.xScale > 0.5 && config.xScale < 2.0))
        throw std::invalid_argument("an overall horizontal scale between 0.5 and 2");
    if (!(config.xOffsetSpreadInch >= 0) || !std::isfinite(config.xOffsetSpreadInch))
        throw std::invalid_argument("a sideways offset spread needs a size of 0 or more");
    if (config.xScaleErrorPercent.size() > static_cast<std::size_t>(config.cameras))
        throw std::invalid_argument("an X scale error beyond the cameras");
    // A magnifying camera needs more of its pixels for its pitch: no more than its light pixels hold.
    for (const double e : config.xScaleErrorPercent)
        if (!(std::isfinite(e) && e > -50.0 && (1.0 + e / 100.0) * config.cameraInch <= config.cameraInch + config.overlapInch))
            throw std::invalid_argument("an X scale error beyond what the camera's overlap holds (or below -50 percent)");
    if (!m_sheet) m_sheet = CSheet::Make(SheetKind::None, WidthInch());
    m_optical = Layout(0, config.opticalDpi);
    for (std::size_t i = 0; i < m_sigma.size(); ++i)
        m_sigma[i] = std::sqrt(config.readNoise * config.readNoise + config.shotNoise * static_cast<double>(i));
    const auto C = static_cast<std::size_t>(config.cameras);
    auto pick = [&](const std::vector<double>& given, std::size_t c, double spread, int which) {
        if (c < given.size()) return given[c];
        if (!given.empty()) return 0.0;
        return spread * (2 * Uniform(Key(config.seed, kParameterScan + 1, c, static_cast<std::uint64_t>(which))) - 1);
    };
    for (std::size_t c = 0; c < C; ++c) {
        m_xOffset.push_back(pick(config.xOffsetInch, c, config.xOffsetSpreadInch, 0));
        m_yOffset.push_back(pick(config.yOffsetInch, c, 0.01, 1));
        m_tilt.push_back(pick(config.tilt, c, 0.0005, 2));
        m_distortion.push_back(pick(config.distortionInch, c, 0.003, 3));
        static constexpr double kColour[3] = {1.0, 1.05, 0.92};
        for (int k = 0; k < 3; ++k)
            m_imax[c][static_cast<std::size_t>(k)] =
                kImax * config.ledScale * kColour[k] *
                (1 + 0.03 * NormalOf(Key(config.seed, kParameterScan + 2, c, static_cast<std::uint64_t>(k))));
    }
    const auto N = static_cast<std::size_t>(m_optical.pixels);
    m_response.resize(C * N * 3);
    m_dark.resize(C * N);
    m_deadPixel.assign(C * N, 0);
    for (std::size_t c = 0; c < C; ++c)
        for (std::size_t p = 0; p < N; ++p) {
            const double v = (static_cast<double>(p) + 0.5) / static_cast<double>(N);
            const double profile = 1.0 - 0.05 * (2 * v - 1) * (2 * v - 1);
            const std::uint64_t h = Key(config.seed, kParameterScan + 3, c, p);
            for (std::size_t k = 0; k < 3; ++k) {
                const double r = profile * (1 + 0.015 * std::clamp(NormalOf(Mix(h + k)), -3.0, 3.0));
                m_response[(c * N + p) * 3 + k] = static_cast<float>(r);
            }
            m_dark[c * N + p] = static_cast<float>(std::max(0.5, 4.0 + 0.6 * NormalOf(Mix(h + 7))));
            if (config.deadPixels && Uniform(Mix(h + 9)) < 1.0 / 1500) m_deadPixel[c * N + p] = 1;
        }
    for (const auto& [camera, colour] : config.strongLeds)
        m_imax[static_cast<std::size_t>(camera)][static_cast<std::size_t>(colour)] *= kStrongLedFactor;
    for (const auto& [camera, index] : config.brightSubCis) {
        const std::size_t from = N * static_cast<std::size_t>(index) / kSubCisPerCamera;
        const std::size_t to = N * static_cast<std::size_t>(index + 1) / kSubCisPerCamera;
        for (std::size_t p = from; p < to; ++p)
            for (std::size_t k = 0; k < 3; ++k)
                m_response[(static_cast<std::size_t>(camera) * N + p) * 3 + k] *= static_cast<float>(kBrightSubCisFactor);
    }
    for (const auto& [camera, index] : config.deadSubCis) {
        const std::size_t from = N * static_cast<std::size_t>(index) / kSubCisPerCamera;
        const std::size_t to = N * static_cast<std::size_t>(index + 1) / kSubCisPerCamera;
        for (std::size_t p = from; p < to; ++p)
            for (std::size_t k = 0; k < 3; ++k) m_response[(static_cast<std::size_t>(camera) * N + p) * 3 + k] = 0;
    }
    for (const int camera : config.darkCameras)
        if (camera >= 0 && static_cast<std::size_t>(camera) < C)
            for (std::size_t p = 0; p < N; ++p)
                for (std::size_t k = 0; k < 3; ++k) m_response[(static_cast<std::size_t>(camera) * N + p) * 3 + k] = 0;
    for (std::size_t c = 0; c < C; ++c)
        for (std::size_t p = 0; p < N; ++p)
            if (m_deadPixel[c * N + p])
                for (std::size_t k = 0; k < 3; ++k) m_response[(c * N + p) * 3 + k] = 0;
    // The configured defects of the sensor checks.
    for (const auto& [camera, pixel] : config.deadPixelAt)
        if (camera >= 0 && static_cast<std::size_t>(camera) < C && pixel >= 0 && static_cast<std::size_t>(pixel) < N)
        {
            m_deadPixel[static_cast<std::size_t>(camera) * N + static_cast<std::size_t>(pixel)] = 1;
            for (std::size_t k = 0; k < 3; ++k)
                m_response[(static_cast<std::size_t>(camera) * N + static_cast<std::size_t>(pixel)) * 3 + k] = 0;
        }
    for (const auto& hot : config.hotPixels)
        if (hot.camera >= 0 && static_cast<std::size_t>(hot.camera) < C && hot.pixel >= 0 &&
            static_cast<std::size_t>(hot.pixel) < N)
            m_dark[static_cast<std::size_t>(hot.camera) * N + static_cast<std::size_t>(hot.pixel)] =
                static_cast<float>(hot.dark);
    for (const auto& d : config.glassDust) m_dust.push_back({d.x, d.width, d.transmission, kGlassDustScatter});
    if (config.stitchWires)
        for (int j = 1; j < config.cameras; ++j)
            m_dust.push_back({j * config.cameraInch, kStitchWireInch, kStitchWireTransmission, 0.0});
    if (config.dust)
        for (int i = 0; i < 2 * config.cameras; ++i) {
            const std::uint64_t h = Key(config.seed, kParameterScan + 4, static_cast<std::uint64_t>(i), 0);
            m_dust.push_back({0.3 + Uniform(h) * (WidthInch() - 0.6), 0.004 + 0.008 * Uniform(Mix(h)),
                              0.55 + 0.3 * Uniform(Mix(h + 1)), kGlassDustScatter});
        }
}

CameraLayout COpticalModel::Layout(int camera, int dpi) const {
    (void)camera;  // every camera has the same sensor
    CameraLayout l;
    if (dpi <= 0) return l;
    int at = 0;
    auto take = [&](int n) {
        std::pair<int, int> r{at, at + n};
        at += n;
        return r;
    };
    auto none = [&]() { return std::pair<int, int>{at, at}; };
    l.leadIn = take(std::max(8, dpi / 6));
    l.secondWhite = m_config.secondWhite ? take(dpi / 6 + 8) : none();
    l.light = take(static_cast<int>(std::lround((m_config.cameraInch + m_config.overlapInch) * dpi)));
    if (m_config.blackPatch) {
        l.blackPatch = m_config.endBlackPatch ? take(dpi / 8 + 8) : none();
        l.whitePatch = take(dpi / 6 + 8);
        l.tail = take(std::max(24, dpi / 12));
        l.endWhite = none();
    } else {
        l.blackPatch = none();
        l.whitePatch = none();
        l.tail = none();
        l.endWhite = take(std::max(56, dpi / 6 + 8));
    }
    l.pixels = at;
    return l;
}

Region COpticalModel::RegionOf(const CameraLayout& l, int p) const {
    auto in = [p](std::pair<int, int> r) { return p >= r.first && p < r.second; };
    if (in(l.leadIn)) return Region::LeadIn;
    if (in(l.secondWhite)) return Region::SecondWhite;
    if (in(l.light)) return Region::Light;
    if (in(l.blackPatch)) return Region::BlackPatch;
    if (in(l.whitePatch)) return Region::WhitePatch;
    if (in(l.endWhite)) return Region::EndWhite;
    return Region::Tail;
}

std::shared_ptr<const COpticalModel::Tables> COpticalModel::TablesFor(int dpi) const {
    std::lock_guard<std::mutex> lk(m_tablesMutex);
    for (const auto& [d, t] : m_tables)
        if (d == dpi) return t;
    auto t = std::make_shared<Tables>();
    t->layout = Layout(0, dpi);
    for (int p = 0; p < t->layout.pixels; ++p) {
        t->region.push_back(static_cast<std::uint8_t>(RegionOf(t->layout, p)));
        t->sensor.push_back(SensorPixelUncached(p, dpi));
    }
    const int lightPixels = t->layout.light.second - t->layout.light.first;
    t->xEdge.resize(static_cast<std::size_t>(m_config.cameras));
    for (int c = 0; c < m_config.cameras; ++c)
        for (int u = 0; u <= lightPixels; ++u) t->xEdge[static_cast<std::size_t>(c)].push_back(SheetX(c, u, dpi));
    // A few resolutions at a time; the oldest goes.
    if (m_tables.size() >= 8) m_tables.erase(m_tables.begin());
    m_tables.emplace_back(dpi, t);
    return t;
}

int COpticalModel::SensorPixel(int pixel, int dpi) const {
    const auto t = TablesFor(dpi);
    return pixel >= 0 && static_cast<std::size_t>(pixel) < t->sensor.size() ? t->sensor[static_cast<std::size_t>(pixel)]
                                                                            : m_optical.pixels - 1;
}

int COpticalModel::SensorPixelUncached(int pixel, int dpi) const {
    // Region by region, so that each region of a resolution maps onto the same region of the sensor.
    const CameraLayout l = Layout(0, dpi);
    const Region r = RegionOf(l, pixel);
    auto map = [&](std::pair<int, int> at, std::pair<int, int> opt) {
        const int n = at.second - at.first;
        if (n <= 0 || opt.second <= opt.first) return opt.first;
        const double u = (pixel - at.first + 0.5) * (opt.second - opt.first) / n;
        return std::clamp(opt.first + static_cast<int>(u), opt.first, opt.second - 1);
    };
    switch (r) {
        case Region::LeadIn: return map(l.leadIn, m_optical.leadIn);
        case Region::SecondWhite: return map(l.secondWhite, m_optical.secondWhite);
        case Region::Light: return map(l.light, m_optical.light);
        case Region::BlackPatch: return map(l.blackPatch, m_optical.blackPatch);
        case Region::WhitePatch: return map(l.whitePatch, m_optical.whitePatch);
        case Region::EndWhite: return map(l.endWhite, m_optical.endWhite);
        case Region::Tail: break;
    }
    return pixel >= l.pixels ? m_optical.pixels - 1 : map(l.tail, m_optical.tail);
}

double COpticalModel::SheetX(int camera, double u, int dpi) const {
    const double span = m_config.cameraInch + m_config.overlapInch;
    const double v = std::clamp(u / dpi / span, 0.0, 1.0);
    const double d = 2 * v - 1;
    const double k = XScale(camera);
    if (k == 1.0)
        return m_config.xScale * (camera * m_config.cameraInch - m_config.overlapInch / 2 + XOffset(camera) + u / dpi +
                                  Distortion(camera) * d * d * d);
    // The lens shows the sheet around the camera's middle k times as wide.
    return m_config.xScale * (camera * m_config.cameraInch - m_config.overlapInch / 2 + XOffset(camera) + span / 2 +
                              (u / dpi - span / 2) / k + Distortion(camera) * d * d * d);
}

std::vector<double> COpticalModel::LensFactorTruth(int camera, int dpi, int rangeFirst,
                                                   const std::vector<double>& starts, double end) const {
    std::vector<double> out;
    if (!HasCamera(camera) || dpi <= 0) return out;
    const double lightFirst = Layout(camera, dpi).light.first;
    auto x = [&](double column) { return SheetX(camera, rangeFirst + column - lightFirst, dpi); };
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const double a = starts[k], b = k + 1 < starts.size() ? starts[k + 1] : end;
        out.push_back(b > a ? 100000.0 * dpi * (x(b) - x(a)) / (b - a) : 100000.0);
    }
    return out;
}

double LensSourceColumn(const std::vector<PageColumnCorrection::Area>& areas, double q) {
    // Output and source column where the stretch in hand starts, and its factor.
    double out = 0, source = 0, factor = 1.0;
    for (const auto& area : areas) {
        if (!std::isfinite(area.start) || area.start < source) continue;
        const double f = area.factor > 0 && std::isfinite(area.factor) ? area.factor / 100000.0 : 1.0;
        const double reach = out + (area.start - source) * factor;
        if (q < reach) break;
        out = reach, source = area.start, factor = f;
    }
    return source + (q - out) / factor;
}

namespace {

// LensSourceColumn's stretches laid out once for a line: where each one that
// counts starts in output and source columns and its factor (the first the
// neutral one from 0). The reaches do not fall, so that the columns of a line,
// which rise, find their stretch by moving a cursor forward; the arithmetic is
// LensSourceColumn's, step for step.
struct LensStretches {
    std::vector<double> out{0.0}, source{0.0}, factor{1.0};
    std::size_t cursor = 0;
    explicit LensStretches(const std::vector<PageColumnCorrection::Area>& areas) {
        for (const auto& area : areas) {
            if (!std::isfinite(area.start) || area.start < source.back()) continue;
            const double f = area.factor > 0 && std::isfinite(area.factor) ? area.factor / 100000.0 : 1.0;
            out.push_back(out.back() + (area.start - source.back()) * factor.back());
            source.push_back(area.start);
            factor.push_back(f);
        }
    }
    double SourceColumn(double q) {
        if (q < out[cursor]) cursor = 0;
        while (cursor + 1 < out.size() && !(q < out[cursor + 1])) ++cursor;
        return source[cursor] + (q - out[cursor]) / factor[cursor];
    }
};

}  // namespace

double COpticalModel::SheetY(int camera, double u, int dpi, double row, bool cameraMode) const {
    return row + YOffset(camera) - (cameraMode ? Stagger(camera) : 0.0) + Tilt(camera) * u / dpi;
}

double COpticalModel::SheetRow(const LineRequest& request) const {
    return request.row + m_sheet->LeadInch() + (request.cameraMode ? 0.0 : FirstLineShift(request.lineOffsetUnits));
}

double COpticalModel::FirstLinePageRow(double pageX, int dpi) const {
    // The camera and pixel page mode shows at x (each camera's buffer-146 range in turn).
    const auto at = static_cast<long long>(std::floor(std::max(pageX, 0.0) * dpi + 1e-9));
    int camera = m_config.cameras - 1, pixel = 0;
    long long before = 0;
    for (int c = 0; c < m_config.cameras; ++c) {
        const auto ss = PageStartStop(c, dpi);
        const long long span = std::max(ss.second - ss.first + 1, 0);
        pixel = ss.first + static_cast<int>(std::min(at - before, std::max(span - 1, 0LL)));
        camera = c;
        if (at < before + span) break;
        before += span;
    }
    const double u = pixel - Layout(camera, dpi).light.first + 0.5;
    const double top = kFirstLineLeadInch - kFirstLineDistanceInch;
    // The row whose sheet y (row, lead, shift and the camera's own y) is the line's top.
    return top - m_sheet->LeadInch() - FirstLineShift(0) - SheetY(camera, u, dpi, 0.0, false);
}

int COpticalModel::OverlapPixels(int dpi) const { return static_cast<int>(std::lround(m_config.overlapInch * dpi)); }

int COpticalModel::SideOverlapPixels(int dpi) const {
    return static_cast<int>(std::lround(m_config.overlapInch / 2 * dpi));
}

std::pair<int, int> COpticalModel::PageStartStop(int camera, int dpi) const {
    const CameraLayout l = Layout(camera, dpi);
    const double k = XScale(camera);
    // The pixel that sees the camera's pitch start (camera x cameraInch on
    // the sheet), and as many pixels as cover the pitch.
    const double from = k == 1.0 ? m_config.overlapInch / 2 - XOffset(camera)
                                 : (m_config.cameraInch + m_config.overlapInch) / 2 +
                                       k * (m_config.overlapInch / 2 - XOffset(camera) -
                                            (m_config.cameraInch + m_config.overlapInch) / 2);
    const int start = l.light.first + static_cast<int>(std::lround(from * dpi));
    const int count = static_cast<int>(std::lround(m_config.cameraInch * dpi * k));
    return {std::max(start, 0), std::max(start, 0) + count - 1};
}

std::pair<int, int> COpticalModel::StartStopAt(int camera, std::pair<int, int> range, int modeDpi, int dpi) const {
    if (modeDpi <= 0 || dpi <= 0 || modeDpi == dpi) return range;
    const int from = Layout(camera, modeDpi).light.first;
    const int to = Layout(camera, dpi).light.first;
    const double scale = static_cast<double>(dpi) / modeDpi;
    const int start = to + static_cast<int>(std::lround((range.first - from) * scale));
    const int count = static_cast<int>(std::lround((range.second - range.first + 1) * scale));
    return {start, start + count - 1};
}

double COpticalModel::Response(int camera, int colour, int pixel, int dpi) const {
    if (!HasCamera(camera) || colour < 0 || colour > 2) return 0;
    const auto N = static_cast<std::size_t>(m_optical.pixels);
    const auto s = static_cast<std::size_t>(SensorPixel(pixel, dpi));
    return m_response[(static_cast<std::size_t>(camera) * N + s) * 3 + static_cast<std::size_t>(colour)];
}

double COpticalModel::DarkLevel(int camera, int pixel, int dpi) const {
    if (!HasCamera(camera)) return 0;
    const auto N = static_cast<std::size_t>(m_optical.pixels);
    return m_dark[static_cast<std::size_t>(camera) * N + static_cast<std::size_t>(SensorPixel(pixel, dpi))];
}

bool COpticalModel::DeadPixel(int camera, int pixel, int dpi) const {
    if (!HasCamera(camera)) return false;
    const auto N = static_cast<std::size_t>(m_optical.pixels);
    return m_deadPixel[static_cast<std::size_t>(camera) * N + static_cast<std::size_t>(SensorPixel(pixel, dpi))] != 0;
}

bool COpticalModel::CameraDark(int camera) const {
    return std::find(m_config.darkCameras.begin(), m_config.darkCameras.end(), camera) != m_config.darkCameras.end();
}

bool COpticalModel::SubCisDead(int camera, int index) const {
    for (const auto& d : m_config.deadSubCis)
        if (d.first == camera && d.second == index) return true;
    return false;
}

std::pair<int, int> COpticalModel::SubCisPixels(int camera, int index, int dpi) const {
    (void)camera;
    const int N = m_optical.pixels;
    const int from = N * index / kSubCisPerCamera, to = N * (index + 1) / kSubCisPerCamera;
    const int n = PixelCount(0, dpi);
    int first = -1, end = -1;
    for (int p = 0; p < n; ++p) {
        const int s = SensorPixel(p, dpi);
        if (s >= from && s < to) {
            if (first < 0) first = p;
            end = p + 1;
        }
    }
    return first < 0 ? std::pair<int, int>{0, 0} : std::pair<int, int>{first, end};
}

double COpticalModel::Light(int camera, int colour, int drive) const {
    if (!HasCamera(camera) || colour < 0 || colour > 2) return 0;
    const double imax = m_imax[static_cast<std::size_t>(camera)][static_cast<std::size_t>(colour)];
    if (m_config.light == LightKind::FixedLamp) return imax * kFixedLamp;
    const double d = std::clamp(drive, 0, 255);
    return imax * (1 - std::exp(-d / m_config.driveScale));
}

double COpticalModel::DriveForLight(int camera, int colour, double light) const {
    if (!HasCamera(camera) || colour < 0 || colour > 2) return -1;
    const double imax = m_imax[static_cast<std::size_t>(camera)][static_cast<std::size_t>(colour)];
    if (m_config.light == LightKind::FixedLamp) return -1;
    const double share = light / imax;
    if (share <= 0) return 0;
    const double d = -m_config.driveScale * std::log(1 - share);
    return (share >= 1 || d > 255) ? -1 : d;
}

double COpticalModel::Gain(int code) const {
    const double steps = m_config.gain16 ? code / 256.0 : code;
    if (m_config.gainLaw == GainLaw::Reciprocal)
        return kReciprocalGain / (kReciprocalCode - std::min(steps, 255.0));
    return kGainBase + kGainPerCode * steps;
}

double COpticalModel::GainCode(double g) const {
    double steps = (g - kGainBase) / kGainPerCode;
    if (m_config.gainLaw == GainLaw::Reciprocal)
        steps = g > 0 ? kReciprocalCode - kReciprocalGain / g : 0.0;
    return m_config.gain16 ? steps * 256.0 : steps;
}

double COpticalModel::NoiseSigma(double level) const {
    return m_sigma[static_cast<std::size_t>(std::clamp(level, 0.0, 511.0))];
}

double COpticalModel::Normal(std::uint64_t scan, std::uint64_t line, std::uint64_t pixel, int channel) const {
    return DeviateOf(NormalTable().data(), Key(m_config.seed, scan, line, pixel), channel);
}

std::uint64_t COpticalModel::NoiseLineKey(std::uint64_t scan, std::uint64_t line) const {
    // Key() without its last step.
    return Mix(Mix(Mix(m_config.seed ^ 0x5DEECE66Dull) ^ scan) ^ (line * 0x2545F4914F6CDD1Dull));
}

void COpticalModel::PutEntry(std::vector<std::uint8_t>& block, int cameras, int camera, int channel, int evenOffset,
                             int evenGain, int oddOffset, int oddGain) {
    const std::size_t at = channel < 3 ? static_cast<std::size_t>((3 * camera + channel) * 8)
                                       : static_cast<std::size_t>((3 * cameras + camera) * 8);
    if (block.size() < static_cast<std::size_t>(32 * cameras)) block.resize(static_cast<std::size_t>(32 * cameras), 0);
    const int v[4] = {evenOffset, evenGain, oddOffset, oddGain};
    for (int i = 0; i < 4; ++i) {
        block[at + static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>((v[i] >> 8) & 0xFF);
        block[at + static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(v[i] & 0xFF);
    }
}

SensorState COpticalModel::DefaultState() const {
    SensorState s;
    const int C = m_config.cameras;
    s.frontEnd.assign(static_cast<std::size_t>(32 * C), 0);
    // The gain that code 70 gives under the linear law, in either law.
    const int gain = static_cast<int>(std::lround(GainCode(kGainBase + kGainPerCode * 70)));
    for (int c = 0; c < C; ++c) {
        for (int k = 0; k < 4; ++k) PutEntry(s.frontEnd, C, c, k, 170, gain, 170, gain);
        const int d = m_config.defaultDrive;
        s.drives[static_cast<std::size_t>(c)] = {d, d, d};
        const int pan = m_config.defaultPanDrive;
        s.panDrives[static_cast<std::size_t>(c)] = {pan, pan, pan};
    }
    return s;
}

int COpticalModel::BlockOf(int channel) const {
    if (channel >= 3) return 3;
    return m_config.sharedFrontEnd ? 0 : channel;
}

void COpticalModel::EntryOf(const SensorState& state, int camera, int block, bool even, int& offset, int& gain) const {
    const int C = m_config.cameras;
    const std::size_t at = block < 3 ? static_cast<std::size_t>((3 * camera + block) * 8)
                                     : static_cast<std::size_t>((3 * C + camera) * 8);
    auto word = [&](std::size_t i) {
        return at + i + 1 < state.frontEnd.size() ? (state.frontEnd[at + i] << 8) | state.frontEnd[at + i + 1] : 0;
    };
    offset = even ? word(0) : word(4);
    gain = even ? word(2) : word(6);
}

double COpticalModel::Transmission(double x0, double x1) const { return TransmissionOf(m_dust, x0, x1); }

double COpticalModel::TransmissionOf(const std::vector<Dust>& dust, double x0, double x1) {
    double t = 1.0;
    for (const auto& d : dust) {
        const double f = Overlap1(x0, x1, d.x - d.width / 2, d.x + d.width / 2) / std::max(x1 - x0, 1e-9);
        if (f > 0) t *= 1 - f * (1 - d.transmission);
    }
    return t;
}

double COpticalModel::TransmissionOf(const std::vector<Dust>& dust, double x0, double x1, double sigma) {
    if (!(sigma > 0)) return TransmissionOf(dust, x0, x1);
    double t = 1.0;
    for (const auto& d : dust) {
        // Beyond six sigmas the blurred particle reaches no footprint.
        if (d.x + d.width / 2 + 6 * sigma <= x0 || d.x - d.width / 2 - 6 * sigma >= x1) continue;
        const double f = BlurredShare(d.x - d.width / 2, d.x + d.width / 2, x0, x1, sigma);
        if (f > 0) t *= 1 - f * (1 - d.transmission);
    }
    return t;
}

double COpticalModel::DustedOf(const std::vector<Dust>& dust, double refl, double x0, double x1, double sigma) {
    double scattered = 0;
    for (const auto& d : dust) {
        if (!(d.scatter > 0)) continue;
        if (sigma > 0 && (d.x + d.width / 2 + 6 * sigma <= x0 || d.x - d.width / 2 - 6 * sigma >= x1)) continue;
        const double f = sigma > 0 ? BlurredShare(d.x - d.width / 2, d.x + d.width / 2, x0, x1, sigma)
                                   : Overlap1(x0, x1, d.x - d.width / 2, d.x + d.width / 2) / std::max(x1 - x0, 1e-9);
        if (f > 0) scattered += f * (1 - d.transmission) * d.scatter;
    }
    // The paper's own light outshines what the particles scatter: there the
    // shadow alone is seen (continuous where the two meet).
    return refl * TransmissionOf(dust, x0, x1, sigma) + std::max(0.0, scattered - refl);
}

Rgb COpticalModel::BlurredDust(const Rgb& refl, int camera, double x0, double x1, double at) const {
    const double s0 = BlurInch(camera, 0, at), s1 = BlurInch(camera, 1, at), s2 = BlurInch(camera, 2, at);
    return {DustedOf(m_dust, refl.r, x0, x1, s0), DustedOf(m_dust, refl.g, x0, x1, s1),
            DustedOf(m_dust, refl.b, x0, x1, s2)};
}

double COpticalModel::SignalOf(const SensorState& state, int camera, int channel, int pixel, const CameraLayout& layout,
                               const LineRequest& request, const std::vector<const SheetShape*>* rowShapes,
                               const Rgb* uniform) const {
    const bool lampsOff = (camera % 2 == 0) ? state.row1LampsOff : state.row2LampsOff;
    if (lampsOff) return 0;
    const Region region = RegionOf(layout, pixel);
    Rgb refl{};
    switch (region) {
        case Region::LeadIn:
        case Region::Tail: return 0;
        case Region::SecondWhite:
        case Region::WhitePatch: refl = {kWhitePatch, kWhitePatch, kWhitePatch}; break;
        case Region::BlackPatch: refl = {kBlackPatch, kBlackPatch, kBlackPatch}; break;
        case Region::EndWhite: refl = {kEndWhite, kEndWhite, kEndWhite}; break;
        case Region::Light: {
            const double u0 = pixel - layout.light.first;
            const double x0 = SheetX(camera, u0, request.dpiX), x1 = SheetX(camera, u0 + 1, request.dpiX);
            const double y0 = SheetY(camera, u0 + 0.5, request.dpiX, CameraRow(request, camera), request.cameraMode);
            const double y1 = y0 + 1.0 / std::max(request.dpiY, 1);
            const double shift = FeedShift(request.feed) + request.sideShiftInch;
            if (!uniform && HasColourOffsets(camera)) {
                // Each colour sees the sheet where its image lies.
                const double at = u0 / std::max(layout.light.second - layout.light.first, 1);
                double r3[3];
                for (int k = 0; k < 3; ++k) {
                    const double dx = LateralOffsetInch(camera, k, at), dy = PlaneOffsetInch(camera, k, at);
                    r3[k] = m_sheet->Mean(std::min(x0, x1) - shift - dx, std::max(x0, x1) - shift - dx, y0 - dy,
                                          y1 - dy)[k];
                }
                refl = {r3[0], r3[1], r3[2]};
            } else
            refl = uniform     ? *uniform
                   : rowShapes ? m_sheet->Mean(std::min(x0, x1) - shift, std::max(x0, x1) - shift, y0, y1, *rowShapes)
                               : m_sheet->Mean(std::min(x0, x1) - shift, std::max(x0, x1) - shift, y0, y1);
            if (!m_dust.empty()) {
                // The glass lies in the sheet's plane: its dust is seen through the camera's blur.
                const double at = u0 / std::max(layout.light.second - layout.light.first, 1);
                refl = BlurredDust(refl, camera, std::min(x0, x1), std::max(x0, x1), at);
            }
            if (m_config.looseDustPerFeed > 0)
                refl = Scale(refl, TransmissionOf(LooseDust(request.feed), std::min(x0, x1), std::max(x0, x1)));
            break;
        }
    }
    const auto& drives = channel == 3 ? state.panDrives[static_cast<std::size_t>(camera)]
                                      : state.drives[static_cast<std::size_t>(camera)];
    auto colourSignal = [&](int k) {
        return Light(camera, k, drives[static_cast<std::size_t>(k)]) * LampDrift(camera, request.line) *
               Response(camera, k, pixel, request.dpiX) * refl[k];
    };
    if (channel < 3) return colourSignal(channel);
    if (m_config.panchromaticSum) return colourSignal(0) + colourSignal(1) + colourSignal(2);
    return 0.299 * colourSignal(0) + 0.587 * colourSignal(1) + 0.114 * colourSignal(2);
}

double COpticalModel::Level(const SensorState& state, int camera, int channel, int pixel,
                            const LineRequest& request) const {
    if (!HasCamera(camera) || channel < 0 || channel > 3) return 0;
    const CameraLayout layout = Layout(camera, request.dpiX);
    const double s = SignalOf(state, camera, channel, pixel, layout, request, nullptr);
    int offset = 0, gain = 0;
    EntryOf(state, camera, BlockOf(channel), pixel % 2 == 0, offset, gain);
    return Gain(gain) * (s + DarkLevel(camera, pixel, request.dpiX)) + (offset - kOffsetZero) * kOffsetStep;
}

double COpticalModel::LevelOnReflectance(const SensorState& state, int camera, int channel, int pixel, int dpi,
                                         const Rgb& reflectance) const {
    if (!HasCamera(camera) || channel < 0 || channel > 3) return 0;
    const CameraLayout layout = Layout(camera, dpi);
    LineRequest r;
    r.dpiX = r.dpiY = dpi;
    r.cameraMode = true;
    r.colour = channel < 3;
    const double s = SignalOf(state, camera, channel, pixel, layout, r, nullptr, &reflectance);
    int offset = 0, gain = 0;
    EntryOf(state, camera, BlockOf(channel), pixel % 2 == 0, offset, gain);
    return Gain(gain) * (s + DarkLevel(camera, pixel, dpi)) + (offset - kOffsetZero) * kOffsetStep;
}

std::uint64_t COpticalModel::LinePixels(const LineRequest& request) const {
    if (request.dpiX <= 0) return 0;
    if (request.cameraMode) return static_cast<std::uint64_t>(PixelCount(0, request.dpiX)) * static_cast<std::uint64_t>(m_config.cameras);
    return static_cast<std::uint64_t>(std::ceil(std::max(request.windowWidth, 0.0) * request.dpiX - 1e-9));
}

std::uint64_t COpticalModel::LineBytes(const LineRequest& request) const {
    return LinePixels(request) * (request.colour ? 3u : 1u) * (request.sixteenBit ? 2u : 1u);
}

void COpticalModel::RenderLine(const LineRequest& request, const SensorState& state, std::span<std::uint8_t> out) const {
    const std::uint64_t total = LinePixels(request);
    const std::size_t channels = request.colour ? 3 : 1;
    const std::size_t sampleBytes = request.sixteenBit ? 2 : 1;
    if (out.size() < LineBytes(request) || total == 0) return;
    const CameraLayout layout = Layout(0, request.dpiX);
    // Per camera: the lamps, the light of each colour at its drives, the front
    // end of each channel and parity, and the sheet's shapes its rows reach.
    struct CameraSetup {
        bool ready = false;
        bool dark = false;
        double light[3] = {0, 0, 0};
        double gain[4][2] = {}, offset[4][2] = {};  // [channel][odd]
        std::vector<const SheetShape*> shapes;
        // The shapes' x extents: the wide ones, and the narrow ones by their
        // left edge with the widest's width; a footprint's shapes of the last look.
        std::vector<std::pair<double, double>> wideXs, narrowXs;
        std::vector<const SheetShape*> wide, narrow, near;
        double narrowWidth = 0;
        double row = 0;  // the sheet row the camera's line starts from
        // The camera's factor on the noise deviation; whether its rows meet the focus grating.
        double noise = 1.0;
        bool grating = false;
        // The levels its light pixels have drifted by in this line; whether it has a field.
        double drift = 0;
        bool field = false;
        // Its colours' images lie apart (the lateral chromatic aberration),
        // by at most this much either way.
        bool colourOffsets = false;
        double offsetReach = 0;
    };
    std::array<CameraSetup, kMaxCameras> setups{};
    const auto tables = TablesFor(request.dpiX);
    const auto N = static_cast<std::size_t>(m_optical.pixels);
    const double lineHeight = 1.0 / std::max(request.dpiY, 1);
    auto setup = [&](int camera) -> const CameraSetup& {
        CameraSetup& cs = setups[static_cast<std::size_t>(camera)];
        if (cs.ready) return cs;
        cs.ready = true;
        cs.dark = (camera % 2 == 0) ? state.row1LampsOff : state.row2LampsOff;
        const auto& drives = request.colour ? state.drives[static_cast<std::size_t>(camera)]
                                            : state.panDrives[static_cast<std::size_t>(camera)];
        for (int k = 0; k < 3; ++k) cs.light[k] = Light(camera, k, drives[static_cast<std::size_t>(k)]);
        if (!m_config.lampDriftPer1000.empty())
            for (double& light : cs.light) light *= LampDrift(camera, request.line);
        for (int ch = 0; ch < 4; ++ch)
            for (int odd = 0; odd < 2; ++odd) {
                int offset = 0, gain = 0;
                EntryOf(state, camera, BlockOf(ch), odd == 0, offset, gain);
                cs.gain[ch][odd] = Gain(gain);
                cs.offset[ch][odd] = (offset - kOffsetZero) * kOffsetStep;
            }
        cs.row = CameraRow(request, camera);
        const double ya = SheetY(camera, 0, request.dpiX, cs.row, request.cameraMode);
        const double yb = SheetY(camera, layout.pixels, request.dpiX, CameraRow(request, camera), request.cameraMode);
        cs.colourOffsets = HasColourOffsets(camera);
        cs.offsetReach = cs.colourOffsets ? LargestColourOffsetInch(camera) : 0.0;
        m_sheet->ShapesInRows(std::min(ya, yb) - cs.offsetReach, std::max(ya, yb) + lineHeight + cs.offsetReach,
                              cs.shapes);
        cs.noise = NoiseFactor(camera);
        cs.drift = LightDrift(camera, request.line);
        cs.field = static_cast<std::size_t>(camera) < m_config.fieldInch.size();
        if (const FocusGrating* g = m_sheet->Grating())
            cs.grating = std::max(ya, yb) + lineHeight > g->top && std::min(ya, yb) < g->top + g->height;
        for (const StripeBand& band : m_sheet->StripeBands())
            cs.grating = cs.grating || (std::max(ya, yb) + lineHeight > band.top && std::min(ya, yb) < band.top + band.height);
        for (const SlantedBand& band : m_sheet->SlantedBands())
            cs.grating = cs.grating || (std::max(ya, yb) + lineHeight > band.top && std::min(ya, yb) < band.top + band.height);
        std::vector<std::pair<double, const SheetShape*>> narrow;
        for (const SheetShape* shape : cs.shapes) {
            double l, t, r, b;
            LineBox(*shape, l, t, r, b);
            if (r - l > 0.5) {
                cs.wide.push_back(shape);
                cs.wideXs.emplace_back(l, r);
            } else {
                narrow.emplace_back(l, shape);
                cs.narrowWidth = std::max(cs.narrowWidth, r - l);
            }
        }
        std::sort(narrow.begin(), narrow.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [l, shape] : narrow) {
            double l2, t, r, b;
            LineBox(*shape, l2, t, r, b);
            cs.narrow.push_back(shape);
            cs.narrowXs.emplace_back(l, r);
        }
        return cs;
    };
    std::uint8_t* o = out.data();
    auto put = [&](int value) {
        if (sampleBytes == 2) {
            const int v16 = value * 257;
            *o++ = static_cast<std::uint8_t>(v16 & 0xFF);
            *o++ = static_cast<std::uint8_t>(v16 >> 8);
        } else {
            *o++ = static_cast<std::uint8_t>(value);
        }
    };
    const bool noise = m_config.noise;
    const PixelCorrection* correction = request.cameraMode ? nullptr : request.correction.get();
    const GrayToneMatch* toneMatch = request.cameraMode ? nullptr : request.toneMatch.get();
    const bool pageGain = !request.cameraMode && !m_config.endGain.empty();
    const int lightCount = layout.light.second - layout.light.first;
    const float* normal = NormalTable().data();
    const bool plainSheet = m_sheet->Kind() != SheetKind::Chart;
    const Rgb paper = m_sheet->Present() ? m_sheet->Paper() : CSheet::Background();
    // The paper's extent across the scanner (no paper: nothing is inside).
    const double paperL = m_sheet->Present() ? m_sheet->PaperLeft() : 1;
    const double paperR = m_sheet->Present() ? m_sheet->PaperRight() : -1;
    const double sheetL = m_sheet->LengthInch();
    // This load's sideways shift and this line's sideways wobble, and the
    // load's loose dust.
    const double feedShift = FeedShift(request.feed) + request.sideShiftInch;
    const std::vector<Dust> looseDust = m_config.looseDustPerFeed > 0 ? LooseDust(request.feed) : std::vector<Dust>{};
    // The noise key of a line, mixed once; each sample adds its pixel and channel.
    const std::uint64_t lineKey = Mix(Mix(Mix(m_config.seed ^ 0x5DEECE66Dull) ^ request.scan) ^
                                      (request.line * 0x2545F4914F6CDD1Dull));
    // xs: the footprint's sheet x edges when the line's column correction chose them.
    // The cameras whose colour response is set off see every colour shifted.
    std::vector<char> shifted(static_cast<std::size_t>(std::max(m_config.cameras, 0)));
    for (int c = 0; c < m_config.cameras; ++c) shifted[static_cast<std::size_t>(c)] = HasColourShift(m_config, c);
    struct ShiftMemo {
        bool valid = false;
        Rgb in{}, out{};
    };
    std::vector<ShiftMemo> shiftMemo(shifted.size());
    auto sample = [&](int camera, int pixel, std::size_t i, const std::pair<double, double>* xs = nullptr) {
        if (camera < 0) {
            for (std::size_t ch = 0; ch < channels; ++ch) put(0);
            return;
        }
        const CameraSetup& cs = setup(camera);
        const auto region = static_cast<Region>(tables->region[static_cast<std::size_t>(pixel)]);
        const std::size_t s = static_cast<std::size_t>(camera) * N + static_cast<std::size_t>(tables->sensor[static_cast<std::size_t>(pixel)]);
        Rgb refl{};
        bool lit = !cs.dark;
        // A camera with a field gets light there only (its targets included).
        if (lit && cs.field && !(region == Region::Light && InField(camera, pixel - layout.light.first + 0.5, request.dpiX)))
            lit = false;
        switch (region) {
            case Region::LeadIn:
            case Region::Tail: lit = false; break;
            case Region::SecondWhite:
            case Region::WhitePatch: refl = {kWhitePatch, kWhitePatch, kWhitePatch}; break;
            case Region::BlackPatch: refl = {kBlackPatch, kBlackPatch, kBlackPatch}; break;
            case Region::EndWhite: refl = {kEndWhite, kEndWhite, kEndWhite}; break;
            case Region::Light:
                if (lit) {
                    const int u0 = pixel - layout.light.first;
                    const auto& edge = tables->xEdge[static_cast<std::size_t>(camera)];
                    const double x0 = xs ? xs->first : edge[static_cast<std::size_t>(u0)];
                    const double x1 = xs ? xs->second : edge[static_cast<std::size_t>(u0 + 1)];
                    const double y0 = SheetY(camera, u0 + 0.5, request.dpiX, cs.row, request.cameraMode);
                    // The sheet of this load lies shifted sideways; glass and
                    // loose dust stay where the scanner sees them.
                    const double gl = std::min(x0, x1), gr = std::max(x0, x1);
                    const double xl = gl - feedShift, xr = gr - feedShift;
                    // Most footprints lie inside the sheet away from every shape: the paper.
                    const bool inside = xl >= paperL && xr <= paperR && y0 >= 0 && y0 + lineHeight <= sheetL;
                    const FocusGrating* grating = cs.grating ? m_sheet->Grating() : nullptr;
                    const StripeBand* band = cs.grating && inside ? m_sheet->StripeBandAt(y0, y0 + lineHeight) : nullptr;
                    const SlantedBand* slanted = cs.grating && inside ? m_sheet->SlantedBandAt(y0, y0 + lineHeight) : nullptr;
                    if (slanted) {
                        // The 45-degree lines (sharp).
                        refl = slanted->Mean(xl, xr, y0, y0 + lineHeight);
                    } else if (band && !xs && request.cameraMode) {
                        // Printed stripes, through the camera's blur: the same in every line.
                        const auto memo = StripeReflectances(*band, request.dpiX, feedShift);
                        const std::size_t at = (static_cast<std::size_t>(camera) * static_cast<std::size_t>(lightCount) +
                                                static_cast<std::size_t>(u0)) * 3;
                        refl = {(*memo)[at], (*memo)[at + 1], (*memo)[at + 2]};
                    } else if (band) {
                        const double at = static_cast<double>(u0) / std::max(layout.light.second - layout.light.first, 1);
                        refl = {StripeMean(*band, 0, xl, xr, BlurInch(camera, 0, at)),
                                StripeMean(*band, 1, xl, xr, BlurInch(camera, 1, at)),
                                StripeMean(*band, 2, xl, xr, BlurInch(camera, 2, at))};
                    } else if (grating && inside && y0 + lineHeight > grating->top && y0 < grating->top + grating->height) {
                        // The focus grating, through the camera's blur at this place.
                        const double at = static_cast<double>(u0) / std::max(layout.light.second - layout.light.first, 1);
                        refl = {GratingMean(*grating, 0, xl, xr, BlurInch(camera, 0, at)),
                                GratingMean(*grating, 1, xl, xr, BlurInch(camera, 1, at)),
                                GratingMean(*grating, 2, xl, xr, BlurInch(camera, 2, at))};
                    } else if (plainSheet && cs.shapes.empty() && inside) {
                        refl = paper;
                    } else {
                        // The printed shapes through the camera's blur (none: sharp).
                        const double at = static_cast<double>(u0) / std::max(layout.light.second - layout.light.first, 1);
                        const double blur[3] = {BlurInch(camera, 0, at), BlurInch(camera, 1, at), BlurInch(camera, 2, at)};
                        const double reach = 6 * std::max({blur[0], blur[1], blur[2]}) + cs.offsetReach;
                        const std::vector<const SheetShape*>* shapes = &cs.shapes;
                        if (plainSheet && inside) {
                            // Only the shapes the footprint's columns reach can change it.
                            CameraSetup& near = setups[static_cast<std::size_t>(camera)];
                            near.near.clear();
                            // Through plain pointers: the vector's operator[] may be
                            // linked from an unoptimised copy of another file.
                            const std::pair<double, double>* wideXs = near.wideXs.data();
                            const std::size_t wideCount = near.wideXs.size();
                            for (std::size_t k = 0; k < wideCount; ++k)
                                if (wideXs[k].second > xl - reach && wideXs[k].first < xr + reach)
                                    near.near.push_back(near.wide.data()[k]);
                            const auto from = std::lower_bound(near.narrowXs.begin(), near.narrowXs.end(),
                                                               xl - reach - near.narrowWidth,
                                                               [](const auto& e, double x) { return e.first < x; });
                            for (auto it = from; it != near.narrowXs.end() && it->first < xr + reach; ++it)
                                if (it->second > xl - reach)
                                    near.near.push_back(near.narrow[static_cast<std::size_t>(it - near.narrowXs.begin())]);
                            shapes = &near.near;
                        }
                        if (plainSheet && inside && shapes->empty()) {
                            refl = paper;
                        } else if (cs.colourOffsets) {
                            // Each colour sees the sheet where its image lies.
                            double r3[3];
                            for (int k = 0; k < 3; ++k) {
                                const double dx = LateralOffsetInch(camera, k, at), dy = PlaneOffsetInch(camera, k, at);
                                r3[k] = m_sheet->Mean(xl - dx, xr - dx, y0 - dy, y0 - dy + lineHeight, *shapes, blur[k])[k];
                            }
                            refl = {r3[0], r3[1], r3[2]};
                        } else if (blur[0] == blur[1] && blur[1] == blur[2])
                            refl = m_sheet->Mean(xl, xr, y0, y0 + lineHeight, *shapes, blur[0]);
                        else
                            refl = {m_sheet->Mean(xl, xr, y0, y0 + lineHeight, *shapes, blur[0]).r,
                                    m_sheet->Mean(xl, xr, y0, y0 + lineHeight, *shapes, blur[1]).g,
                                    m_sheet->Mean(xl, xr, y0, y0 + lineHeight, *shapes, blur[2]).b};
                    }
                    if (!m_dust.empty()) {
                        // The glass lies in the sheet's plane: its dust is seen through the camera's blur.
                        const double at = static_cast<double>(u0) / std::max(layout.light.second - layout.light.first, 1);
                        refl = BlurredDust(refl, camera, gl, gr, at);
                    }
                    if (!looseDust.empty()) refl = Scale(refl, TransmissionOf(looseDust, gl, gr));
                    if (shifted[static_cast<std::size_t>(camera)]) {
                        // A patch or the paper gives one reflectance many times over: its shifted colour once.
                        auto& memo = shiftMemo[static_cast<std::size_t>(camera)];
                        if (!memo.valid || memo.in.r != refl.r || memo.in.g != refl.g || memo.in.b != refl.b) {
                            memo.in = refl;
                            memo.out = CameraColourResponse(m_config, camera, refl);
                            memo.valid = true;
                        }
                        refl = memo.out;
                    }
                }
                break;
        }
        const float* resp = &m_response[s * 3];
        const double dark = m_dark[s];
        const int odd = pixel % 2;
        const std::uint64_t pixelHash = noise ? Mix(lineKey ^ static_cast<std::uint64_t>(i)) : 0;
        double signal[3] = {0, 0, 0};
        if (lit)
            for (int k = 0; k < 3; ++k) signal[k] = cs.light[k] * resp[k] * refl[k];
        for (std::size_t ch = 0; ch < channels; ++ch) {
            const int channel = request.colour ? static_cast<int>(ch) : 3;
            const double sig = channel < 3                ? signal[channel]
                               : m_config.panchromaticSum ? signal[0] + signal[1] + signal[2]
                                                          : 0.299 * signal[0] + 0.587 * signal[1] + 0.114 * signal[2];
            double level = cs.gain[channel][odd] * (sig + dark) + cs.offset[channel][odd];
            if (region == Region::Light) level += cs.drift;
            if (noise)
                level += cs.noise * m_sigma[static_cast<std::size_t>(std::clamp(level, 0.0, 511.0))] * DeviateOf(normal, pixelHash, channel);
            if (correction) level = correction->Apply(camera, channel, pixel, level);
            if (pageGain && region == Region::Light) level *= PageEndGain(camera, pixel - layout.light.first, lightCount);
            if (toneMatch) level = toneMatch->Apply(camera, channel, level);
            // Rounded half up, clipped to 0-255.
            put(level <= 0 ? 0 : level >= 254.5 ? 255 : static_cast<int>(level + 0.5));
        }
    };
    if (request.cameraMode) {
        std::size_t i = 0;
        for (int c = 0; c < m_config.cameras; ++c) {
            const CameraSetup& cs = setup(c);
            // A lens correction on the sensor line (a firmware that corrects
            // its lenses): output column q shows the sensor position the
            // correction's areas take it from, counted from the camera's
            // first pixel; the camera keeps its column count.
            // A masking firmware's lead-in.
            auto rawSample = [&](int camera, int pixel, std::size_t at, const std::pair<double, double>* xs = nullptr) {
                if (m_config.maskedLeadIn &&
                    tables->region[static_cast<std::size_t>(pixel)] == static_cast<std::uint8_t>(Region::LeadIn)) {
                    for (std::size_t ch = 0; ch < channels; ++ch) put(kMaskedLevel);
                    return;
                }
                sample(camera, pixel, at, xs);
            };
            if (request.columns && !request.columns->lens[static_cast<std::size_t>(c)].empty()) {
                const auto& areas = request.columns->lens[static_cast<std::size_t>(c)];
                const double lightFirst = layout.light.first;
                for (int q = 0; q < layout.pixels; ++q) {
                    const double s0 = LensSourceColumn(areas, q), s1 = LensSourceColumn(areas, q + 1.0);
                    const double sm = LensSourceColumn(areas, q + 0.5);
                    const int pixel = std::clamp(static_cast<int>(std::floor(sm)), 0, layout.pixels - 1);
                    const std::pair<double, double> xs{SheetX(c, s0 - lightFirst, request.dpiX),
                                                       SheetX(c, s1 - lightFirst, request.dpiX)};
                    rawSample(c, pixel, i++, &xs);
                }
                continue;
            }
            // The run of light pixels that see plain paper (no shape in the
            // camera's rows, the footprints inside the sheet, no dust): the same
            // law with the reflectance known, in one tight loop (8-bit colour).
            int plainFirst = layout.light.first, plainEnd = layout.light.first;
            const double ya = SheetY(c, 0, request.dpiX, CameraRow(request, c), true);
            const double yb = SheetY(c, layout.light.second - layout.light.first, request.dpiX, CameraRow(request, c), true);
            if (plainSheet && m_sheet->Present() && !cs.dark && cs.shapes.empty() && !cs.grating && m_dust.empty() &&
                !cs.field &&
                looseDust.empty() && request.colour &&
                !shifted[static_cast<std::size_t>(c)] &&
                sampleBytes == 1 && std::min(ya, yb) >= 0 && std::max(ya, yb) + lineHeight <= sheetL) {
                const auto& edge = tables->xEdge[static_cast<std::size_t>(c)];
                const auto lo = std::lower_bound(edge.begin(), edge.end(), paperL + feedShift) - edge.begin();
                auto hi = std::upper_bound(edge.begin(), edge.end(), paperR + feedShift) - edge.begin() - 1;
                if (hi > lo) {
                    plainFirst = layout.light.first + static_cast<int>(lo);
                    plainEnd = layout.light.first + static_cast<int>(hi);
                }
            }
            for (int p = 0; p < plainFirst; ++p) rawSample(c, p, i++);
            if (plainEnd > plainFirst) {
                // The front-end law regrouped: G x light x paper per colour and
                // parity times the response, plus G x dark plus the offset term.
                double a[3][2], g[3][2], off[3][2];
                for (int k = 0; k < 3; ++k)
                    for (int odd = 0; odd < 2; ++odd) {
                        g[k][odd] = cs.gain[k][odd];
                        off[k][odd] = cs.offset[k][odd] + cs.drift;
                        a[k][odd] = g[k][odd] * cs.light[k] * paper[k];
                    }
                const std::size_t base = static_cast<std::size_t>(c) * N;
                for (int p = plainFirst; p < plainEnd; ++p, ++i) {
                    const std::size_t sp = base + static_cast<std::size_t>(tables->sensor[static_cast<std::size_t>(p)]);
                    const float* resp = &m_response[sp * 3];
                    const double dark = m_dark[sp];
                    const int odd = p & 1;
                    const std::uint64_t pixelHash = noise ? Mix(lineKey ^ static_cast<std::uint64_t>(i)) : 0;
                    for (int k = 0; k < 3; ++k) {
                        double level = a[k][odd] * resp[k] + (g[k][odd] * dark + off[k][odd]);
                        if (noise) {
                            const int at = static_cast<int>(level);
                            level += cs.noise * m_sigma[static_cast<std::size_t>(at < 0 ? 0 : at > 511 ? 511 : at)] *
                                     DeviateOf(normal, pixelHash, k);
                        }
                        *o++ = static_cast<std::uint8_t>(level <= 0 ? 0 : level >= 254.5 ? 255 : static_cast<int>(level + 0.5));
                    }
                }
            }
            for (int p = std::max(plainEnd, plainFirst); p < layout.pixels; ++p) rawSample(c, p, i++);
        }
    } else {
        // Page mode: a camera's pixels between its start and stop (clipped
        // to the sensor), and the page column the window starts at.
        auto pageRange = [&](int c) {
            const auto ss = static_cast<std::size_t>(c) < request.startStop.size()
                                ? request.startStop[static_cast<std::size_t>(c)]
                                : PageStartStop(c, request.dpiX);
            return std::pair<int, int>{std::max(ss.first, 0), std::min(ss.second, layout.pixels - 1)};
        };
        const double windowFirst = std::max(0.0, std::floor(request.windowX * request.dpiX + 1e-9));
        if (request.columns) {
            // Page mode through the scanner's column correction: each output
            // column shows the page column its width scaling takes it from, and
            // that camera column the sensor position its lens correction gives.
            std::vector<std::pair<int, int>> pageRanges;
            for (int c = 0; c < m_config.cameras; ++c) pageRanges.push_back(pageRange(c));
            std::shared_ptr<const std::vector<ColumnPlace>> places;
            {
                std::lock_guard<std::mutex> lock(m_columnMutex);
                for (const ColumnMemo& memo : m_columnMemo)
                    if (memo.columns == request.columns && memo.dpi == request.dpiX && memo.first == windowFirst &&
                        memo.total == total && memo.ranges == pageRanges)
                        places = memo.places;
            }
            if (!places) {
                places = PlaceColumns(*request.columns, pageRanges, layout, request.dpiX, windowFirst, total);
                std::lock_guard<std::mutex> lock(m_columnMutex);
                // A few scans' worth (a station scans one window at a time).
                if (m_columnMemo.size() >= 4) m_columnMemo.erase(m_columnMemo.begin());
                m_columnMemo.push_back({request.columns, request.dpiX, windowFirst, total, pageRanges, places});
            }
            const ColumnPlace* place = places->data();
            for (std::size_t i = 0; i < total; ++i, ++place) {
                if (place->camera < 0) {
                    sample(-1, 0, i);
                    continue;
                }
                const std::pair<double, double> xs{place->x0, place->x1};
                sample(place->camera, place->pixel, i, &xs);
            }
        } else {
            // Page mode: the cameras' pixels between their start and stop side by
            // side; the line starts at the window's first and has no data past
            // the page's end.
            auto skip = static_cast<std::size_t>(windowFirst);
            std::size_t i = 0;
            for (int c = 0; c < m_config.cameras && i < total; ++c) {
                const auto [lo, hi] = pageRange(c);
                if (hi < lo) continue;
                const auto count = static_cast<std::size_t>(hi - lo + 1);
                if (skip >= count) {
                    skip -= count;
                    continue;
                }
                for (int p = lo + static_cast<int>(skip); p <= hi && i < total; ++p, ++i) sample(c, p, i);
                skip = 0;
            }
            for (; i < total; ++i) sample(-1, 0, i);
        }
    }
}

std::shared_ptr<const std::vector<COpticalModel::ColumnPlace>> COpticalModel::PlaceColumns(
    const PageColumnCorrection& cc, const std::vector<std::pair<int, int>>& pageRanges, const CameraLayout& layout,
    int dpiX, double windowFirst, std::uint64_t total) const {
    // Each output column shows the page column its width scaling takes it
    // from, and that camera column the sensor position its lens correction gives.
    auto out = std::make_shared<std::vector<ColumnPlace>>(static_cast<std::size_t>(total));
    ColumnPlace* place = out->data();
    const double scale = cc.scale > 0 && std::isfinite(cc.scale) ? cc.scale : 1.0;
    struct Range {
        int lo = 0, count = 0;
        double offset = 0;
    };
    std::array<Range, kMaxCameras> ranges{};
    double pageColumns = 0;
    for (int c = 0; c < m_config.cameras; ++c) {
        const auto [lo, hi] = pageRanges[static_cast<std::size_t>(c)];
        Range& r = ranges[static_cast<std::size_t>(c)];
        r.lo = lo, r.count = std::max(hi - lo + 1, 0), r.offset = pageColumns;
        pageColumns += r.count;
    }
    const double first = windowFirst;
    const double lightFirst = layout.light.first;
    int camera = 0;
    // A column's right edge is the next one's left edge in the same
    // camera (the same page column, the same source column): kept.
    int edgeCamera = -1;
    double edgeColumn = 0, edgeX = 0;
    std::vector<LensStretches> stretches;
    for (int c = 0; c < m_config.cameras; ++c) stretches.emplace_back(cc.lens[static_cast<std::size_t>(c)]);
    for (std::size_t i = 0; i < total; ++i, ++place) {
        const double t0 = (first + static_cast<double>(i)) / scale, t1 = (first + static_cast<double>(i) + 1) / scale;
        const double mid = (t0 + t1) / 2;
        if (mid >= pageColumns) continue;  // past the page: camera -1
        while (camera + 1 < m_config.cameras && mid >= ranges[static_cast<std::size_t>(camera + 1)].offset) ++camera;
        while (camera > 0 && mid < ranges[static_cast<std::size_t>(camera)].offset) --camera;
        const Range& r = ranges[static_cast<std::size_t>(camera)];
        LensStretches& lens = stretches[static_cast<std::size_t>(camera)];
        const bool kept = edgeCamera == camera && edgeColumn == t0;
        const double x0 = kept ? edgeX : SheetX(camera, r.lo + lens.SourceColumn(t0 - r.offset) - lightFirst, dpiX);
        const double sm = lens.SourceColumn(mid - r.offset);
        const double s1 = lens.SourceColumn(t1 - r.offset);
        place->camera = camera;
        place->pixel = std::clamp(r.lo + static_cast<int>(std::floor(sm)), 0, layout.pixels - 1);
        place->x0 = x0;
        place->x1 = SheetX(camera, r.lo + s1 - lightFirst, dpiX);
        edgeCamera = camera, edgeColumn = t1, edgeX = place->x1;
    }
    return out;
}

double COpticalModel::PageEndGain(int camera, double u, int lightPixels) const {
    if (camera < 0 || static_cast<std::size_t>(camera) >= m_config.endGain.size() || lightPixels <= 1) return 1.0;
    const auto [start, end] = m_config.endGain[static_cast<std::size_t>(camera)];
    const double t = std::clamp(u / (lightPixels - 1), 0.0, 1.0);
    return start + (end - start) * t;
}

double GrayToneMatch::MapThrough(const Pairs& p, double level) {
    for (std::size_t k = 1; k < p.size(); ++k)
        if (!(p[k].first > p[k - 1].first)) return level;
    const double x = level * 256.0;
    std::size_t k = 1;
    while (k + 1 < p.size() && x > p[k].first) ++k;
    const auto [x0, y0] = p[k - 1];
    const auto [x1, y1] = p[k];
    return (y0 + (x - x0) * (y1 - y0) / (x1 - x0)) / 256.0;
}

double GrayToneMatch::Apply(int camera, int channel, double level) const {
    if (channel < 0 || channel > 3) return level;
    for (int c = std::min(camera, kMaxCameras - 1); c >= 1; --c)
        if (present[static_cast<std::size_t>(c)])
            level = MapThrough(pairs[static_cast<std::size_t>(c)][static_cast<std::size_t>(channel)], level);
    return level;
}

std::shared_ptr<const GrayToneMatch> GrayToneMatch::FromItem(const std::vector<std::uint8_t>& record, int cameras) {
    constexpr std::size_t kCameraBytes = 144;
    if (record.size() < 2 + kCameraBytes || record[1] != 31) return nullptr;
    auto match = std::make_shared<GrayToneMatch>();
    bool any = false;
    for (int c = 0; c < std::min(cameras, kMaxCameras); ++c) {
        const std::size_t base = 2 + kCameraBytes * static_cast<std::size_t>(c);
        if (base + kCameraBytes > record.size()) break;
        auto& camera = match->pairs[static_cast<std::size_t>(c)];
        for (std::size_t level = 0; level < 9; ++level)
            for (std::size_t colour = 0; colour < 4; ++colour) {
                const std::uint8_t* e = record.data() + base + 16 * level + 4 * colour;
                camera[colour][level] = {static_cast<double>(e[0] << 8 | e[1]), static_cast<double>(e[2] << 8 | e[3])};
            }
        match->present[static_cast<std::size_t>(c)] = true;
        any = true;
    }
    return any ? match : nullptr;
}

// ---------------------------------------------------------------- truth
double COpticalModel::MeanLevel(const SensorState& state, int camera, int channel, int dpi, std::pair<int, int> range,
                                double row, bool lampsOff) const {
    if (!HasCamera(camera) || channel < 0 || channel > 3) return 0;
    SensorState s = state;
    if (lampsOff) s.row1LampsOff = s.row2LampsOff = true;
    LineRequest r;
    r.dpiX = r.dpiY = dpi;
    r.row = row;
    double sum = 0;
    int n = 0;
    for (int p = range.first; p < range.second; ++p, ++n) sum += Level(s, camera, channel, p, r);
    return n ? sum / n : 0;
}

double COpticalModel::BrightestTenthSignal(const SensorState& state, int camera, int channel, int dpi,
                                           double* dark) const {
    const CameraLayout layout = Layout(camera, dpi);
    const SheetArea* white = m_sheet->Area("WhitePatch");
    LineRequest r;
    r.dpiX = r.dpiY = dpi;
    r.row = white ? white->top + white->height / 2 : 9.0;
    SensorState lit = state;
    lit.row1LampsOff = lit.row2LampsOff = false;
    // The shapes the camera's line can meet, found once: its y is linear along the camera.
    const double row = CameraRow(r, camera);
    const double ya = SheetY(camera, -layout.pixels, dpi, row, r.cameraMode);
    const double yb = SheetY(camera, layout.pixels + 1, dpi, row, r.cameraMode);
    std::vector<const SheetShape*> shapes;
    m_sheet->ShapesInRows(std::min(ya, yb), std::max(ya, yb) + 1.0 / std::max(dpi, 1), shapes);
    std::vector<double> values;
    for (int p = 300 * dpi / 300; p < layout.pixels - 400 * dpi / 300; ++p)
        values.push_back(SignalOf(lit, camera, channel, p, layout, r, &shapes) + DarkLevel(camera, p, dpi));
    if (values.empty())
        for (int p = layout.light.first; p < layout.light.second; ++p)
            values.push_back(SignalOf(lit, camera, channel, p, layout, r, &shapes) + DarkLevel(camera, p, dpi));
    std::sort(values.begin(), values.end(), std::greater<>());
    const std::size_t tenth = std::max<std::size_t>(1, values.size() / 10);
    const double top = std::accumulate(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(tenth), 0.0) /
                       static_cast<double>(tenth);
    if (dark) {
        double sum = 0;
        int n = 0;
        for (int p = 0; p < layout.pixels - 100; ++p, ++n) sum += DarkLevel(camera, p, dpi);
        *dark = n ? sum / n : 0;
    }
    return top;
}

GainOffset COpticalModel::IdealGainOffset(const SensorState& state, int camera, int channel, int dpi, double b,
                                          double w) const {
    if (!HasCamera(camera) || channel < 0 || channel > 3) return {};
    double dark = 0;
    const double white = BrightestTenthSignal(state, camera, channel, dpi, &dark);
    const double g = (w - b) / std::max(white - dark, 1e-6);
    GainOffset out;
    out.gain = static_cast<int>(std::lround(std::max(0.0, GainCode(g))));
    const double actual = Gain(out.gain);
    out.offset = static_cast<int>(std::lround(kOffsetZero + (b - actual * dark) / kOffsetStep));
    return out;
}

double COpticalModel::DriveForLevel(const SensorState& state, int camera, int colour, int dpi, double level) const {
    if (!HasCamera(camera) || colour < 0 || colour > 2) return -1;
    auto levelAt = [&](double drive) {
        SensorState s = state;
        s.drives[static_cast<std::size_t>(camera)][static_cast<std::size_t>(colour)] = static_cast<int>(std::lround(drive));
        double dark = 0;
        const double white = BrightestTenthSignal(s, camera, colour, dpi, &dark);
        int offset = 0, gain = 0;
        EntryOf(s, camera, BlockOf(colour), false, offset, gain);
        return Gain(gain) * white + (offset - kOffsetZero) * kOffsetStep;
    };
    int lo = 0, hi = 255;
    if (levelAt(hi) < level) return -1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (levelAt(mid) < level ? lo : hi) = mid;
    }
    const double a = levelAt(lo), c = levelAt(hi);
    return c > a ? lo + (level - a) / (c - a) : hi;
}

double COpticalModel::LevelPerDrive(const SensorState& state, int camera, int colour, int dpi, int drive) const {
    if (!HasCamera(camera) || colour < 0 || colour > 2) return 0;
    SensorState s = state;
    int offset = 0, gain = 0;
    EntryOf(s, camera, BlockOf(colour), false, offset, gain);
    auto at = [&](int d) {
        s.drives[static_cast<std::size_t>(camera)][static_cast<std::size_t>(colour)] = d;
        return Gain(gain) * BrightestTenthSignal(s, camera, colour, dpi, nullptr);
    };
    return at(std::min(drive + 1, 255)) - at(drive);
}

std::string COpticalModel::Describe(const SensorState& state, int dpi) const {
    std::ostringstream o;
    char buf[256];
    o << "sheet " << SheetKindName(m_sheet->Kind()) << ", " << m_sheet->WidthInch() << " x " << m_sheet->LengthInch()
      << " inch\n";
    if (m_sheet->PaperLeft() < 0)
        o << "sheet paper from x " << m_sheet->PaperLeft() << " to " << m_sheet->PaperRight() << " inch\n";
    if (m_sheet->LeadInch() != 0) o << "sheet leading edge " << m_sheet->LeadInch() << " inch before the first line\n";
    if (m_config.firstLineErrorInch != 0) {
        std::snprintf(buf, sizeof buf, "first-line error %.4f inch (page mode shows the sheet that much further on)\n",
                      m_config.firstLineErrorInch);
        o << buf;
    }
    if (m_sheet->Present()) {
        const Rgb p = m_sheet->Paper();
        std::snprintf(buf, sizeof buf, "paper reflectance %.4f %.4f %.4f\n", p.r, p.g, p.b);
        o << buf;
    }
    for (const auto& a : m_sheet->Areas()) {
        std::snprintf(buf, sizeof buf, "area %s left %.4f width %.4f top %.4f height %.4f\n", a.name.c_str(), a.left,
                      a.width, a.top, a.height);
        o << buf;
    }
    if (m_sheet->Kind() == SheetKind::Calibration) {
        const SheetLabel& l = m_sheet->Label();
        std::snprintf(buf, sizeof buf,
                      "label version %d white %.3f %.3f %.3f black %.3f %.3f %.3f flags 0x%04X sheet id %u/%d kind %d "
                      "IT8 %s at x %.3f y %.3f\n",
                      l.version, l.white.L, l.white.a, l.white.b, l.black.L, l.black.a, l.black.b, l.flags,
                      l.sheetIdSeconds, l.sheetIdNumber, l.kind, l.it8Name.c_str(), m_sheet->LabelLeft(),
                      m_sheet->LabelTop());
        o << buf;
    }
    for (const auto& d : m_sheet->Defects()) {
        std::snprintf(buf, sizeof buf, "defect %s x %.4f y %.4f to x %.4f y %.4f\n", d.what.c_str(), d.x0, d.y0, d.x1,
                      d.y1);
        o << buf;
    }
    std::snprintf(buf, sizeof buf, "resolution %d: overlap %d pixels, stagger %.4f inch\n", dpi, OverlapPixels(dpi),
                  m_config.staggerInch);
    o << buf;
    for (int c = 0; c < m_config.cameras; ++c) {
        const CameraLayout l = Layout(c, dpi);
        const auto ps = PageStartStop(c, dpi);
        std::snprintf(buf, sizeof buf,
                      "camera %c: %d pixels, lead-in %d-%d, second white %d-%d, light %d-%d, black %d-%d, white %d-%d, "
                      "tail %d-%d, end white %d-%d, page %d-%d\n",
                      'A' + c, l.pixels, l.leadIn.first, l.leadIn.second, l.secondWhite.first, l.secondWhite.second,
                      l.light.first, l.light.second, l.blackPatch.first, l.blackPatch.second, l.whitePatch.first,
                      l.whitePatch.second, l.tail.first, l.tail.second, l.endWhite.first, l.endWhite.second, ps.first,
                      ps.second);
        o << buf;
        std::snprintf(buf, sizeof buf, "camera %c: x offset %.4f, y offset %.4f, tilt %.6f, distortion %.4f inch\n",
                      'A' + c, XOffset(c), YOffset(c), Tilt(c), Distortion(c));
        o << buf;
        if (XScale(c) != 1.0) {
            std::snprintf(buf, sizeof buf, "camera %c: X scale error %+.4f %%\n", 'A' + c, (XScale(c) - 1.0) * 100.0);
            o << buf;
        }
        for (int k = 0; k < 4; ++k) {
            const GainOffset go = IdealGainOffset(state, c, k, dpi, 15, 225);
            std::snprintf(buf, sizeof buf, "camera %c channel %d: block %d, ideal gain %d offset %d", 'A' + c, k,
                          BlockOf(k), go.gain, go.offset);
            o << buf;
            if (k < 3) {
                std::snprintf(buf, sizeof buf, ", light %.2f at drive %d, level per drive %.3f", Light(c, k, state.drives[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)]),
                              state.drives[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)],
                              LevelPerDrive(state, c, k, dpi, state.drives[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)]));
                o << buf;
            }
            o << "\n";
        }
        for (int i = 0; i < kSubCisPerCamera; ++i)
            if (SubCisDead(c, i)) {
                const auto px = SubCisPixels(c, i, dpi);
                std::snprintf(buf, sizeof buf, "camera %c: dead sub-CIS %d, pixels %d-%d\n", 'A' + c, i, px.first, px.second);
                o << buf;
            }
        for (int p = 0; p < l.pixels; ++p)
            if (DeadPixel(c, p, dpi)) {
                std::snprintf(buf, sizeof buf, "camera %c: dead pixel %d\n", 'A' + c, p);
                o << buf;
            }
    }
    for (const auto& d : m_dust) {
        std::snprintf(buf, sizeof buf, "dust x %.4f width %.4f transmission %.3f\n", d.x, d.width, d.transmission);
        o << buf;
    }
    o << "laws: light = Imax (1 - exp(-d / 100)); level = G(gain) (signal + dark) + (offset - 128) x 0.25, "
      << (m_config.gainLaw == GainLaw::Reciprocal ? "G(gain) = 134 / (283 - gain" : "G(gain) = 0.35 + 0.01 x (gain")
      << (m_config.gain16 ? " / 256)" : ")");
    std::snprintf(buf, sizeof buf, "; noise sigma^2 = %.4g + %.4g x level\n", m_config.readNoise * m_config.readNoise,
                  m_config.shotNoise);
    o << buf;
    // The colour calibration's truth on the IT8 charts as this scanner sees them.
    const spectral::ChartColourTruth colour = spectral::ChartColourTruthOf(m_config);
    if (colour.spectral) {
        const auto model = spectral::ColourModelOf(m_config);
        if (model->Settings().broadLamp) {
            std::snprintf(buf, sizeof buf, "IT8 colour: spectral, a %.0f K lamp behind filters\n", model->Settings().lampKelvin);
        } else {
            const auto& l = model->Settings().leds;
            std::snprintf(buf, sizeof buf, "IT8 colour: spectral, LEDs %.0f/%.0f, %.0f/%.0f, %.0f/%.0f nm (centre/width)\n",
                          l[0].centreNm, l[0].widthNm, l[1].centreNm, l[1].widthNm, l[2].centreNm, l[2].widthNm);
        }
    } else {
        std::snprintf(buf, sizeof buf, "IT8 colour: the linear mix\n");
    }
    o << buf;
    std::snprintf(buf, sizeof buf,
                  "IT8 dE2000 truth: the grey-keeping calibration %.2f / %.2f, the best 3x3 matrix %.2f / %.2f "
                  "(mean / largest)\n",
                  colour.greyKeeping.mean, colour.greyKeeping.maximum, colour.best.mean, colour.best.maximum);
    o << buf;
    const auto& m = colour.greyKeeping.matrix;
    std::snprintf(buf, sizeof buf, "IT8 colour matrix truth: %.4f %.4f %.4f / %.4f %.4f %.4f / %.4f %.4f %.4f\n", m[0][0],
                  m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
    o << buf;
    return o.str();
}

}  // namespace qlnemu::optics
