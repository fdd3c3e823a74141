// The raw lines of a pipeline scanner seen through the optical model
// (raw_layout.h, RawOptics): every delivered sample gets its light from the
// sheet under its pixel, the LED at the scan's drives, the pixel's response
// and dark level, the front end of the line and the noise.
//
// What does not change during a scan (each position's parity, footprint,
// dark level and responses, each camera's light) is looked up once when the
// layout is made; a line looks up the sheet's shapes of each row it sees
// once, sorted into stretches of the page, so that a footprint only meets
// the shapes near it. The values are those of the per-sample law to the
// last bit: the same operations in the same order on the same numbers.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "emulator/raw_layout.h"

namespace qlnemu {

namespace {

// Page pixels of one stretch of a row's shapes.
constexpr std::int64_t kStretchPixels = 32;
// A row with more shapes than this gets its shapes sorted into stretches.
constexpr std::size_t kStretchedShapes = 8;

// The sheet's shapes a row of one line reaches: all of them, and (many
// shapes) per stretch of the page those whose box may reach a footprint in
// it, in the sheet's order.
struct RowShapes {
    double y = 0;
    std::vector<const optics::SheetShape*> all;
    std::vector<std::vector<const optics::SheetShape*>> stretches;
    bool stretched = false;
    // No shape, and the row lies within the sheet's length: a footprint
    // across the paper's width sees the paper alone. The sheet's mean is
    // then the paper exactly (its covered share is its area over itself, 1).
    bool plain = false;

    void Make(const optics::CSheet& sheet, double y0, double y1, int dpi, std::int64_t paperPixels) {
        y = y0;
        sheet.ShapesInRows(y0, y1, all);
        plain = all.empty() && y0 >= 0 && y1 <= sheet.LengthInch() && sheet.Present() &&
                sheet.Kind() != optics::SheetKind::Chart;
        stretched = all.size() > kStretchedShapes && paperPixels > 0;
        if (!stretched) return;
        const auto count = static_cast<std::size_t>((paperPixels + kStretchPixels - 1) / kStretchPixels);
        if (stretches.size() < count) stretches.resize(count);
        for (std::size_t i = 0; i < count; ++i) stretches[i].clear();
        const auto last = static_cast<std::int64_t>(count) - 1;
        for (const optics::SheetShape* s : all) {
            // The shape's box as the sheet's mean tests it, a pixel wider on
            // either side: a footprint that it reaches lies in these stretches.
            double l = s->x0, r = s->x1;
            if (s->line) {
                const double h = s->width / 2;
                l = std::min(s->x0, s->x1) - h;
                r = std::max(s->x0, s->x1) + h;
            }
            if (!(std::isfinite(l) && std::isfinite(r))) {
                for (std::size_t i = 0; i < count; ++i) stretches[i].push_back(s);
                continue;
            }
            const double from = std::floor(l * dpi) - 2, to = std::ceil(r * dpi) + 2;
            if (to < 0 || from > static_cast<double>(paperPixels)) continue;
            const std::int64_t a = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::max(from, 0.0)) / kStretchPixels, 0, last);
            const std::int64_t b = std::clamp<std::int64_t>(
                static_cast<std::int64_t>(std::min(to, static_cast<double>(paperPixels))) / kStretchPixels, 0, last);
            for (std::int64_t i = a; i <= b; ++i) stretches[static_cast<std::size_t>(i)].push_back(s);
        }
    }
    const std::vector<const optics::SheetShape*>& Near(std::int64_t x) const {
        return stretched ? stretches[static_cast<std::size_t>(x / kStretchPixels)] : all;
    }
};

// The rows of one line's cameras and colours, kept by the thread from line
// to line (their storage only).
struct LineRows {
    std::vector<RowShapes> rows;
    std::size_t used = 0;

    const RowShapes& For(const optics::CSheet& sheet, double y0, double y1, int dpi, std::int64_t paperPixels) {
        for (std::size_t i = 0; i < used; ++i)
            if (rows[i].y == y0) return rows[i];
        if (rows.size() <= used) rows.emplace_back();
        rows[used].Make(sheet, y0, y1, dpi, paperPixels);
        return rows[used++];
    }
};

}  // namespace

void CRawLineLayout::PrepareOptics() {
    m_opticsPositions.clear();
    m_opticsLight.clear();
    if (!m_optics.model) return;
    const optics::COpticalModel& om = *m_optics.model;
    const int dpi = m_mode->dpi;
    const int scanMode = m_setup.colour ? 1 : 0;
    const int C = static_cast<int>(m_selected.size());
    std::size_t total = 0;
    for (const auto& s : m_selected) total += s.size();
    m_opticsPositions.reserve(total);
    for (int c = 0; c < C; ++c) {
        const CameraGeometry& cam = m_mode->cameras[static_cast<std::size_t>(c)];
        const std::vector<std::int32_t>& stream = cam.stream[scanMode];
        const int modelPixels = std::max(om.PixelCount(c, dpi), 1);
        std::array<double, 3> light{};
        for (int k = 0; k < 3; ++k) {
            const int drive = m_setup.colour ? m_optics.drives[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)]
                                             : m_optics.panDrives[static_cast<std::size_t>(c)][static_cast<std::size_t>(k)];
            light[static_cast<std::size_t>(k)] = om.Light(c, k, drive);
        }
        m_opticsLight.push_back(light);
        for (const std::int32_t position : m_selected[static_cast<std::size_t>(c)]) {
            const std::int32_t pixel = stream[static_cast<std::size_t>(position)];
            const int mp = std::clamp(pixel, 0, modelPixels - 1);
            OpticsPosition p;
            p.odd = static_cast<std::uint8_t>((pixel >= 0 ? pixel : position) % 2);
            p.dark = om.DarkLevel(c, mp, dpi);
            if (pixel >= 0) {
                for (int k = 0; k < 3; ++k) p.response[k] = om.Response(c, k, mp, dpi);
                const PatchKind patch = cam.patch[static_cast<std::size_t>(pixel)];
                if (patch == PatchKind::White) {
                    p.kind = OpticsPosition::WhitePatch;
                } else if (patch == PatchKind::Black) {
                    p.kind = OpticsPosition::BlackPatch;
                } else {
                    const std::int64_t x = CPipelineModel::PaperX(*m_mode, c, pixel);
                    p.x = x;
                    p.x0 = static_cast<double>(x) / dpi;
                    p.x1 = p.x0 + 1.0 / dpi;
                    p.kind = x < 0 || x >= m_mode->paperPixels ? OpticsPosition::Beside : OpticsPosition::Page;
                    p.onPaper = p.x0 >= om.Sheet()->PaperLeft() && p.x1 <= om.Sheet()->PaperRight();
                }
            }
            m_opticsPositions.push_back(p);
        }
    }
}

void CRawLineLayout::RenderOptics(std::uint64_t line, std::span<std::uint8_t> out) const {
    const optics::COpticalModel& om = *m_optics.model;
    const optics::CSheet& sheet = *om.Sheet();
    const bool sixteen = m_setup.bytesPerSample == 2;
    const bool noise = om.Config().noise;
    const int dpi = m_mode->dpi;
    const bool colour = m_setup.colour;
    const int channels = colour ? 3 : 1;
    const double pitchY = 1.0 / m_setup.dpiY;
    const std::int64_t paperPixels = m_mode->paperPixels;
    const std::vector<std::uint8_t> frontEnd = m_frontEnd->BlockAt(line);
    const std::uint64_t lineKey = noise ? om.NoiseLineKey(m_optics.scan, line) : 0;
    const optics::Rgb background = optics::CSheet::Background();
    const optics::Rgb paper = sheet.Paper();
    thread_local LineRows rows;
    rows.used = 0;
    const int C = static_cast<int>(m_selected.size());
    std::uint8_t* p = out.data();
    std::uint64_t sampleIndex = 0;
    const OpticsPosition* position = m_opticsPositions.data();
    for (int c = 0; c < C; ++c) {
        // The sheet rows this camera's colours see on the line (before the
        // sheet: the background), and their shapes.
        double rowY[3];
        const RowShapes* shapes[3] = {nullptr, nullptr, nullptr};
        for (int k = 0; k < 3; ++k) {
            rowY[k] = static_cast<double>(PageRow(m_optics.stillPaper ? 0 : line, c, k)) / 1200.0 + m_optics.sheetRowInch;
            if ((colour || k == 1) && rowY[k] >= 0)
                shapes[k] = &rows.For(sheet, rowY[k], rowY[k] + pitchY, dpi, paperPixels);
        }
        const bool lampsOff = c % 2 == 0 ? m_optics.row1LampsOff : m_optics.row2LampsOff;
        // One row for every colour: one mean of the sheet serves them all.
        const bool oneRow = colour && rowY[0] == rowY[1] && rowY[1] == rowY[2];
        const std::array<double, 3>& light = m_opticsLight[static_cast<std::size_t>(c)];
        // Gain and offset per channel (0-2 colour, 3 grey) and parity.
        double gain[4][2], offset[4][2];
        for (int ch = 0; ch < 4; ++ch) {
            const int block = om.BlockOf(ch);
            const std::size_t at = block < 3 ? static_cast<std::size_t>((3 * c + block) * 8)
                                             : static_cast<std::size_t>((3 * C + c) * 8);
            for (int odd = 0; odd < 2; ++odd) {
                const std::size_t w = at + 4 * static_cast<std::size_t>(odd);
                const int o = w + 1 < frontEnd.size() ? (frontEnd[w] << 8) | frontEnd[w + 1] : 0;
                const int g = w + 3 < frontEnd.size() ? (frontEnd[w + 2] << 8) | frontEnd[w + 3] : 0;
                gain[ch][odd] = om.Gain(g);
                offset[ch][odd] = (o - optics::COpticalModel::kOffsetZero) * optics::COpticalModel::kOffsetStep;
            }
        }
        const std::size_t count = m_selected[static_cast<std::size_t>(c)].size();
        for (std::size_t n = 0; n < count; ++n, ++position) {
            const OpticsPosition& pos = *position;
            const int odd = pos.odd;
            double signal[3] = {0, 0, 0};
            if (pos.kind != OpticsPosition::Unlit && !lampsOff) {
                optics::Rgb refl;
                if (pos.kind == OpticsPosition::WhitePatch) {
                    refl = {kOpticsWhitePatch, kOpticsWhitePatch, kOpticsWhitePatch};
                } else if (pos.kind == OpticsPosition::BlackPatch) {
                    refl = {kOpticsBlackPatch, kOpticsBlackPatch, kOpticsBlackPatch};
                } else if (oneRow) {
                    refl = pos.kind == OpticsPosition::Beside || !shapes[0] ? background
                           : shapes[0]->plain && pos.onPaper
                               ? paper
                               : sheet.Mean(pos.x0, pos.x1, rowY[0], rowY[0] + pitchY, shapes[0]->Near(pos.x));
                } else {
                    for (int k = 0; k < 3; ++k) {
                        if (!colour && k != 1) continue;
                        const optics::Rgb m =
                            pos.kind == OpticsPosition::Beside || !shapes[k] ? background
                            : shapes[k]->plain && pos.onPaper
                                ? paper
                                : sheet.Mean(pos.x0, pos.x1, rowY[k], rowY[k] + pitchY, shapes[k]->Near(pos.x));
                        if (colour) {
                            (k == 0 ? refl.r : k == 1 ? refl.g : refl.b) = m[k];
                        } else {
                            refl = m;  // a grey scan reads the green row with every colour
                        }
                    }
                }
                for (int k = 0; k < 3; ++k) signal[k] = refl[k] * light[static_cast<std::size_t>(k)] * pos.response[k];
            }
            for (int k = 0; k < channels; ++k, ++sampleIndex) {
                const int ch = colour ? k : 3;
                const double s = colour ? signal[k] : 0.299 * signal[0] + 0.587 * signal[1] + 0.114 * signal[2];
                double level = gain[ch][odd] * (s + pos.dark) + offset[ch][odd];
                if (noise) level += om.NoiseOfLine(level, lineKey, sampleIndex, ch);
                // Rounded half away from zero and clipped to 0-255 (below
                // one half, and not a number, 0): for 0.5 <= level < 254.5
                // the sum level + 0.5 is exact or stays below the next
                // integer, so its integer part is the rounded level.
                const int v = !(level >= 0.5) ? 0 : level >= 254.5 ? 255 : static_cast<int>(level + 0.5);
                if (sixteen) {
                    const int w = v * 257;
                    *p++ = static_cast<std::uint8_t>(w & 0xFF);
                    *p++ = static_cast<std::uint8_t>(w >> 8);
                } else {
                    *p++ = static_cast<std::uint8_t>(v);
                }
            }
        }
    }
}

}  // namespace qlnemu
