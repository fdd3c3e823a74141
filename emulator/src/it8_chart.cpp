#include "emulator/it8_chart.h"

#include "emulator/spectral_colour.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qlnemu::optics {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Unit(std::uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
}

std::array<Lab, kIT8PatchCount> MakeColours()
{
    std::array<Lab, kIT8PatchCount> lab{};
    for (int r = 0; r < 12; ++r)
        for (int c = 0; c < 22; ++c) {
            // Hue around the chart's columns, lightness down its rows, chroma
            // alternating, so that neighbours differ.
            const double hue = c * 2 * kPi / 22;
            const double chroma = 12.0 + 10.0 * ((r + c) % 4);
            lab[static_cast<std::size_t>(r * 22 + c)] = {30.0 + 5.0 * r, chroma * std::cos(hue),
                                                         chroma * std::sin(hue)};
        }
    for (int n = 0; n < 24; ++n)
        lab[static_cast<std::size_t>(264 + n)] = {95.0 - n * (90.0 / 23.0), 0.0, 0.0};
    return lab;
}

Rgb Reflectance(const Lab& lab)
{
    const Rgb v = LabToRgb(lab, 255.0);
    auto clamp = [](double x) { return std::clamp(x / 255.0, 0.01, 0.99); };
    return {clamp(v.r), clamp(v.g), clamp(v.b)};
}

}  // namespace

const std::array<Lab, kIT8PatchCount>& IT8ChartColours()
{
    static const std::array<Lab, kIT8PatchCount> colours = MakeColours();
    return colours;
}

IT8ChartPlacement IT8PlacementInWindow(double left, double top, double width, double height, bool turned,
                                       std::uint64_t seed)
{
    IT8ChartPlacement p;
    p.turned = turned;
    p.skewDegrees = (Unit(seed * 3 + 1) * 2 - 1) * 0.4;
    const double margin = 0.3;
    const double freeX = std::max(0.0, width - kIT8FrameWidth - 2 * margin);
    const double freeY = std::max(0.0, height - kIT8FrameHeight - 2 * margin);
    p.centreX = left + margin + kIT8FrameWidth / 2 + Unit(seed * 3 + 2) * freeX;
    p.centreY = top + margin + kIT8FrameHeight / 2 + Unit(seed * 3 + 3) * freeY;
    return p;
}

std::pair<double, double> IT8ChartLayout::ToSheet(double u, double v) const
{
    const double angle = (placement.skewDegrees + (placement.turned ? 180.0 : 0.0)) * kPi / 180.0;
    const double du = u - kIT8FrameWidth / 2, dv = v - kIT8FrameHeight / 2;
    return {placement.centreX + du * std::cos(angle) - dv * std::sin(angle),
            placement.centreY + du * std::sin(angle) + dv * std::cos(angle)};
}

std::array<std::pair<double, double>, 4> IT8ChartLayout::Corners() const
{
    const double W = kIT8FrameWidth, H = kIT8FrameHeight;
    if (placement.turned)
        return {ToSheet(W, H), ToSheet(W, 0), ToSheet(0, 0), ToSheet(0, H)};
    return {ToSheet(0, 0), ToSheet(0, H), ToSheet(W, H), ToSheet(W, 0)};
}

Rgb IT8ChartLayout::Expected(int index) const
{
    const Rgb r = SeenThroughCrossTalk(placement,
                                       reflectance[static_cast<std::size_t>(std::clamp(index, 0, kIT8PatchCount - 1))]);
    return {r.r * 255.0, r.g * 255.0, r.b * 255.0};
}

IT8PatchArea IT8PatchPlace(int index)
{
    const double cell = kIT8Cell;
    index = std::clamp(index, 0, kIT8PatchCount - 1);
    if (index < kIT8ColourPatches) {
        const int r = index / 22 + 1, c = index % 22 + 1;
        return {c * cell, r * cell, (c + 1) * cell, (r + 1) * cell};
    }
    // The gray scale keeps a strip of paper to the frame, so that the frame
    // shows as a dark line between light neighbours in a turned chart too.
    const double gap = kIT8FrameLine + 0.035;
    const int n = index - kIT8ColourPatches;
    return {std::max(n * cell, gap), 14 * cell, std::min((n + 1) * cell, kIT8FrameWidth - gap), kIT8FrameHeight - gap};
}

Rgb SeenThroughCrossTalk(const IT8ChartPlacement& placement, const Rgb& printed)
{
    const auto& m = placement.crossTalk;
    const double v[3] = {printed.r, printed.g, printed.b};
    double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = m[static_cast<std::size_t>(i)][0] * v[0] + m[static_cast<std::size_t>(i)][1] * v[1] +
                 m[static_cast<std::size_t>(i)][2] * v[2];
    return {out[0], out[1], out[2]};
}

std::shared_ptr<const CSheet> CSheet::MakeIT8Chart(double widthInch, const SheetOptions& options)
{
    std::shared_ptr<CSheet> sheet(new CSheet());
    sheet->m_kind = SheetKind::IT8Chart;
    sheet->m_width = widthInch;
    sheet->m_length = 18.0;
    sheet->m_label = options.label;
    sheet->m_paper = {0.92, 0.92, 0.92};
    sheet->m_areas = {{"Full", 0, widthInch, 0, sheet->m_length}};

    auto layout = std::make_shared<IT8ChartLayout>();
    layout->placement = options.it8 ? *options.it8
                                    : IT8PlacementInWindow(widthInch / 2 - 4.0, 1.0, 8.0, 7.0, options.seed % 2 == 0,
                                                           options.seed);
    layout->lab = IT8ChartColours();
    // Spectrally, a patch is what each channel's light and sensor make of
    // its reflectance spectrum; linearly, its L*a*b* on the NTSC set.
    for (int k = 0; k < kIT8PatchCount; ++k) {
        const auto i = static_cast<std::size_t>(k);
        if (options.colourModel) {
            const auto seen = options.colourModel->Response(spectral::ChartSpectra()[i]);
            layout->reflectance[i] = {seen[0], seen[1], seen[2]};
        } else {
            layout->reflectance[i] = Reflectance(layout->lab[i]);
        }
    }

    const Rgb paper = sheet->m_paper;
    // Every printed rectangle, given in the chart's own frame, becomes a band
    // along its middle line, so a skewed or turned chart is drawn exactly.
    // No two of them overlap: each lies on the paper.
    auto print = [&](double u0, double v0, double u1, double v1, Rgb reflectance, const char* what) {
        const double vm = (v0 + v1) / 2;
        const auto a = layout->ToSheet(u0, vm), b = layout->ToSheet(u1, vm);
        SheetShape s;
        s.line = true;
        s.x0 = a.first, s.y0 = a.second, s.x1 = b.first, s.y1 = b.second;
        s.width = v1 - v0;
        s.reflectance = reflectance;
        s.under = paper;
        s.what = what;
        sheet->m_shapes.push_back(s);
    };
    const double W = kIT8FrameWidth, H = kIT8FrameHeight, t = kIT8FrameLine, cell = kIT8Cell;
    const Rgb frame{0.03, 0.03, 0.03};
    // The frame: a thin line around the lattice; inside it, a hair of paper
    // away, black corner cells in columns 0 and 23 at rows 0 and 13 and a
    // black band of a tenth of an inch down the sides between them. Each
    // fiducial (cells (0, 0), (23, 0), (0, 13), (23, 13)) is a paper window
    // in its black cell, the quarter towards the chart's outer corner, whose
    // inner corner is the cell's centre: the grid point a search from the
    // frame corner finds as the bright pixel farthest from it.
    print(0, 0, W, t, frame, "frame");
    print(0, H - t, W, H, frame, "frame");
    print(0, t, t, H - t, frame, "frame");
    print(W - t, t, W, H - t, frame, "frame");
    if (const double m = layout->placement.surroundInch; m > 0) {
        const double g = layout->placement.surroundReflectance;
        const Rgb card{g, g, g};
        print(-m, -m, W + m, 0, card, "card");
        print(-m, H, W + m, H + m, card, "card");
        print(-m, 0, 0, H, card, "card");
        print(W, 0, W + m, H, card, "card");
    }
    const double in = t, s = in + 0.015, half = cell / 2, black = 14 * cell, band = 0.1;
    for (const bool right : {false, true}) {
        // In the column's own terms: u from the chart's outer side inwards.
        auto column = [&](double u0, double v0, double u1, double v1) {
            if (right)
                print(W - u1, v0, W - u0, v1, frame, "black corner");
            else
                print(u0, v0, u1, v1, frame, "black corner");
        };
        column(in, in, cell, s);                          // above the top window
        column(in, s, s, half);                           // beside it, outside
        column(half, s, cell, half);                      // beside it, inside
        column(in, half, cell, cell);                     // below it
        column(in, cell, band, 13 * cell);                // the band down the side
        column(in, 13 * cell, cell, 13 * cell + half);    // above the bottom window
        column(in, 13 * cell + half, s, black - s);       // beside it
        column(half, 13 * cell + half, cell, black - s);
        column(in, black - s, cell, black);               // below it
    }
    for (int k = 0; k < kIT8PatchCount; ++k) {
        const IT8PatchArea a = IT8PatchPlace(k);
        print(a.u0, a.v0, a.u1, a.v1, SeenThroughCrossTalk(layout->placement, layout->reflectance[static_cast<std::size_t>(k)]),
              k < kIT8ColourPatches ? "patch" : "gray patch");
    }

    // The sheet's label below the chart, clear of every chart scan area
    // (they end 8 inches down the sheet): the cells of the calibration
    // sheet's label, naming the chart's reference file.
    double lowest = 0;
    for (const auto& corner : layout->Corners())
        lowest = std::max(lowest, corner.second);
    const double labelWidth = kLabelCells * kLabelCellInch, labelHeight = kLabelRows * kLabelCellInch;
    sheet->m_labelX = std::clamp(layout->placement.centreX - labelWidth / 2, 0.3, std::max(0.3, widthInch - labelWidth - 0.3));
    sheet->m_labelY = std::max(8.5, lowest + 0.5);
    sheet->m_areas.push_back({"BarCode", sheet->m_labelX - 0.25, labelWidth + 0.5, sheet->m_labelY - 0.25, labelHeight + 0.5});
    std::string error;
    if (WriteLabelCells(options.label, sheet->m_cells, error)) {
        for (int r = 0; r < kLabelRows; ++r)
            for (int c = 0; c < kLabelCells; ++c)
                if (sheet->m_cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                    sheet->AddRect(sheet->m_labelX + c * kLabelCellInch, sheet->m_labelY + r * kLabelCellInch,
                                   kLabelCellInch, kLabelCellInch, frame, paper, "label cell");
    }

    std::stable_sort(sheet->m_shapes.begin(), sheet->m_shapes.end(), [](const SheetShape& a, const SheetShape& b) {
        return std::min(a.y0, a.y1) - a.width / 2 < std::min(b.y0, b.y1) - b.width / 2;
    });
    for (const auto& s : sheet->m_shapes)
        sheet->m_tallestShape = std::max(sheet->m_tallestShape, std::fabs(s.y1 - s.y0) + s.width);
    sheet->m_it8 = std::move(layout);
    return sheet;
}

std::shared_ptr<const CSheet> CSheet::MakeIT8Cameras(double widthInch, const SheetOptions& options)
{
    std::shared_ptr<CSheet> sheet(new CSheet());
    sheet->m_kind = SheetKind::IT8Cameras;
    sheet->m_width = widthInch;
    sheet->m_length = std::max(18.0, options.it8OffsetInch + 10.0);
    sheet->m_label = options.label;
    sheet->m_paper = {0.92, 0.92, 0.92};
    sheet->m_areas = {{"Full", 0, widthInch, 0, sheet->m_length}};
    const double pitch = options.cameraInch > 0 ? options.cameraInch : widthInch;
    const int cameras = std::max(1, static_cast<int>(std::lround(widthInch / pitch)));
    // Each chart as the single-chart sheet prints it, its long side along
    // the paper (a quarter turn), in the middle of its camera's pitch and of
    // the 9 inches after the offset; their label cells are left out.
    for (int c = 0; c < cameras; ++c) {
        SheetOptions one = options;
        auto placement = std::make_shared<IT8ChartPlacement>(options.it8 ? *options.it8 : IT8ChartPlacement{});
        placement->centreX = (c + 0.5) * pitch;
        placement->centreY = options.it8OffsetInch + 4.5;
        placement->skewDegrees = -90.0;
        placement->turned = false;
        one.it8 = placement;
        const auto chart = MakeIT8Chart(widthInch, one);
        for (const SheetShape& shape : chart->m_shapes)
            if (shape.what != "label cell")
                sheet->m_shapes.push_back(shape);
        sheet->m_it8Charts.push_back(chart->m_it8);
    }
    // The calibration sheet's label above the charts, for the bar-code task
    // that comes first; the charts start well after it.
    const double labelWidth = kLabelCells * kLabelCellInch, labelHeight = kLabelRows * kLabelCellInch;
    sheet->m_labelX = std::clamp(pitch / 2 - labelWidth / 2, 0.3, std::max(0.3, widthInch - labelWidth - 0.3));
    sheet->m_labelY = std::max(0.3, options.it8OffsetInch - labelHeight - 0.3);
    sheet->m_areas.push_back({"BarCode", sheet->m_labelX - 0.25, labelWidth + 0.5, sheet->m_labelY - 0.25,
                              labelHeight + 0.5});
    std::string error;
    if (WriteLabelCells(options.label, sheet->m_cells, error)) {
        const Rgb frame{0.03, 0.03, 0.03};
        for (int r = 0; r < kLabelRows; ++r)
            for (int c = 0; c < kLabelCells; ++c)
                if (sheet->m_cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)])
                    sheet->AddRect(sheet->m_labelX + c * kLabelCellInch, sheet->m_labelY + r * kLabelCellInch,
                                   kLabelCellInch, kLabelCellInch, frame, sheet->m_paper, "label cell");
    }
    sheet->SortShapes();
    return sheet;
}

bool RenderSheetWindow(const CSheet& sheet, double left, double top, double width, double height, int dpi,
                       std::vector<std::uint8_t>& rgb, int& pixelsWide, int& lines)
{
    pixelsWide = lines = 0;
    rgb.clear();
    if (dpi <= 0 || !(width > 0) || !(height > 0))
        return false;
    const double w = std::round(width * dpi), h = std::round(height * dpi);
    if (w < 1 || h < 1 || w * h * 3 > 2147483647.0)
        return false;
    pixelsWide = static_cast<int>(w);
    lines = static_cast<int>(h);
    rgb.resize(static_cast<std::size_t>(w * h * 3));
    std::vector<const SheetShape*> row, near;
    const std::vector<const SheetShape*> none;
    // The row's shapes by their left edge (with their place in the row, so a
    // pixel's shapes keep the row's order and its mean sums as before).
    struct Reach {
        double left, right;
        std::size_t index;
    };
    std::vector<Reach> reach;
    std::vector<std::size_t> hit;
    const double step = 1.0 / dpi;
    for (int y = 0; y < lines; ++y) {
        const double y0 = top + y * step, y1 = y0 + step;
        sheet.ShapesInRows(y0, y1, row);
        reach.clear();
        double widest = 0;
        // A row with a filled shape takes the exact mean everywhere, as it always has.
        const bool filled = std::any_of(row.begin(), row.end(), [](const SheetShape* s) { return !s->line; });
        for (std::size_t k = 0; k < row.size(); ++k) {
            const SheetShape* s = row[k];
            const double h = s->line ? s->width / 2 : 0;
            const double l = std::min(s->x0, s->x1) - h, r = std::max(s->x0, s->x1) + h;
            reach.push_back({l, r, k});
            widest = std::max(widest, r - l);
        }
        std::sort(reach.begin(), reach.end(), [](const Reach& a, const Reach& b) { return a.left < b.left; });
        for (int x = 0; x < pixelsWide; ++x) {
            const double x0 = left + x * step, x1 = x0 + step;
            // Only the shapes whose columns reach the pixel can change it.
            hit.clear();
            const auto from = std::lower_bound(reach.begin(), reach.end(), x0 - widest,
                                               [](const Reach& e, double v) { return e.left < v; });
            for (auto it = from; it != reach.end() && it->left < x1; ++it)
                if (it->right > x0) hit.push_back(it->index);
            std::sort(hit.begin(), hit.end());
            near.clear();
            for (const std::size_t k : hit) near.push_back(row[k]);
            // Most pixels lie wholly on the paper or wholly inside one
            // shape; only those on an edge need the exact mean.
            const SheetShape* inside = nullptr;
            bool touched = filled;
            for (const SheetShape* s : filled ? none : near) {
                if (!s->line) {
                    touched = true;
                    break;
                }
                const double h = s->width / 2;
                if (std::min(s->x0, s->x1) - h >= x1 || std::max(s->x0, s->x1) + h <= x0)
                    continue;
                touched = true;
                const double dx = s->x1 - s->x0, dy = s->y1 - s->y0, len = std::hypot(dx, dy);
                if (len <= 0)
                    continue;
                bool all = true;
                for (const auto& [px, py] : {std::pair{x0, y0}, std::pair{x1, y0}, std::pair{x0, y1}, std::pair{x1, y1}}) {
                    const double along = ((px - s->x0) * dx + (py - s->y0) * dy) / len;
                    const double across = ((px - s->x0) * -dy + (py - s->y0) * dx) / len;
                    all = all && along >= 0 && along <= len && std::fabs(across) <= h;
                }
                if (all) {
                    inside = s;
                    break;
                }
            }
            Rgb m;
            const bool onSheet = x0 >= 0 && x1 <= sheet.WidthInch() && y0 >= 0 && y1 <= sheet.LengthInch();
            if (onSheet && inside)
                m = inside->reflectance;
            else if (onSheet && !touched && !sheet.IT8Layout())
                m = sheet.Mean(x0, x1, y0, y1, near);
            else if (onSheet && !touched)
                m = sheet.Paper();
            else
                m = sheet.Mean(x0, x1, y0, y1, near);
            std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(pixelsWide) +
                                      static_cast<std::size_t>(x)) * 3];
            out[0] = static_cast<std::uint8_t>(std::lround(std::clamp(m.r * 255.0, 0.0, 255.0)));
            out[1] = static_cast<std::uint8_t>(std::lround(std::clamp(m.g * 255.0, 0.0, 255.0)));
            out[2] = static_cast<std::uint8_t>(std::lround(std::clamp(m.b * 255.0, 0.0, 255.0)));
        }
    }
    SpreadThroughLens(rgb, pixelsWide, lines);
    return true;
}

void SpreadThroughLens(std::vector<std::uint8_t>& rgb, int pixelsWide, int lines)
{
    if (pixelsWide < 1 || lines < 1 ||
        rgb.size() != static_cast<std::size_t>(pixelsWide) * static_cast<std::size_t>(lines) * 3)
        return;
    const std::size_t w = static_cast<std::size_t>(pixelsWide), h = static_cast<std::size_t>(lines);
    // 1 : 6 : 1 along one axis, the picture's edges repeating their pixel.
    auto pass = [&](std::size_t count, std::size_t length, std::size_t lineStep, std::size_t pixelStep) {
        std::vector<std::uint8_t> line(length * 3);
        for (std::size_t n = 0; n < count; ++n) {
            std::uint8_t* base = rgb.data() + n * lineStep;
            for (std::size_t i = 0; i < length; ++i)
                for (std::size_t k = 0; k < 3; ++k)
                    line[i * 3 + k] = base[i * pixelStep + k];
            for (std::size_t i = 0; i < length; ++i) {
                const std::size_t before = i > 0 ? i - 1 : i, after = i + 1 < length ? i + 1 : i;
                for (std::size_t k = 0; k < 3; ++k)
                    base[i * pixelStep + k] = static_cast<std::uint8_t>(
                        (line[before * 3 + k] + 6 * line[i * 3 + k] + line[after * 3 + k] + 4) / 8);
            }
        }
    };
    pass(h, w, w * 3, 3);  // along each line
    pass(w, h, 3, w * 3);  // across the lines
}

}  // namespace qlnemu::optics
