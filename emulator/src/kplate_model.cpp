#include "emulator/kplate_model.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace qlnemu::kplates {

namespace {

int Px(double inch, int dpi) { return static_cast<int>(std::lround(inch * dpi)); }
int PxMm(double mm, int dpi) { return Px(mm / 25.4, dpi); }

constexpr double kLineWidthMm = 0.3;     // wider than the 0.225 mm the step asks for
constexpr double kFirstPitchMm = 0.86;   // first to second line
constexpr double kSecondPitchMm = 1.5;   // second to third line
constexpr double kLeadInch = 0.12;       // white before the first line
constexpr double kTailInch = 0.05;       // white after the third line

LineTruth Line(int first, int width)
{
    LineTruth t;
    t.first = first;
    t.end = first + width;
    // Sharp edges: the midway threshold is crossed half a pixel outside the run.
    t.start = first - 0.5;
    t.stop = first + width - 0.5;
    t.centre = (t.start + t.stop) / 2;
    return t;
}

}  // namespace

CKPlateModel::CKPlateModel(const KPlateConfig& config) : m_config(config)
{
    if (config.cameras < 1 || config.cameras > kMaxCameras)
        throw std::invalid_argument("a K-plate station has 1 to 8 cameras");
}

CameraTruth CKPlateModel::Camera(int camera, int dpi) const
{
    CameraTruth t;
    t.pixels = Px(m_config.cameraInch, dpi);
    t.blackStart = dpi / 30;
    t.blackWidth = dpi / 10;
    for (int k = 0; k < 3; ++k)
        t.black[static_cast<size_t>(k)] = 6.0 + camera + 2.0 * k;
    t.black[3] = GreyOf(t.black[0], t.black[1], t.black[2]);
    // Windows clear of the stitch margins (a sixth of an inch) and of the K-plates.
    const int margin = dpi / 6 + 10;
    t.windowStart = t.blackStart + t.blackWidth + margin;
    t.windowStop = t.pixels - margin;
    if (camera == 0) {
        const SideTruth left = Side(0, dpi);
        t.windowStart = std::max(t.windowStart, left.areaStop + Px(0.035, dpi));
    }
    if (camera == m_config.cameras - 1) {
        const SideTruth right = Side(1, dpi);
        t.windowStop = std::min(t.windowStop, right.areaStart - (m_config.cameras - 1) * t.pixels - Px(0.035, dpi));
    }
    return t;
}

SideTruth CKPlateModel::Side(int side, int dpi) const
{
    SideTruth s;
    const int width = std::max(PxMm(kLineWidthMm, dpi), 1);
    for (int k = 0; k < 3; ++k)
        s.white[static_cast<size_t>(k)] = m_config.white[static_cast<size_t>(k)];
    s.white[3] = GreyOf(s.white[0], s.white[1], s.white[2]);
    const int blackStart = dpi / 30, blackWidth = dpi / 10;
    const int blackStop = blackStart + blackWidth - 1;
    if (side == 0) {
        const int l1 = blackStop + 1 + Px(kLeadInch, dpi);
        const int l2 = l1 + PxMm(kFirstPitchMm, dpi);
        const int l3 = l2 + PxMm(kSecondPitchMm, dpi);
        s.lines = {Line(l1, width), Line(l2, width),
                   Line(l3, width)};
        s.areaStart = blackStop + 5;
        s.areaStop = l3;  // the third line's first pixel
    } else {
        const int w = LinePixels(dpi);
        // Highest index of each line, walking left from the end.
        const int r1 = w - 1 - Px(kLeadInch, dpi);
        const int r2 = r1 - PxMm(kFirstPitchMm, dpi);
        const int r3 = r2 - PxMm(kSecondPitchMm, dpi);
        s.lines = {Line(r1 - width + 1, width), Line(r2 - width + 1, width),
                   Line(r3 - width + 1, width)};
        s.areaStart = r3;  // the third line's last pixel
        s.areaStop = w - 1;
    }
    return s;
}

int CKPlateModel::LinePixels(int dpi) const { return m_config.cameras * Px(m_config.cameraInch, dpi); }

int CKPlateModel::Distance(int dpi) const { return Px(0.2, dpi); }

double CKPlateModel::BlackLevel(int camera, int channel, std::uint64_t block) const
{
    const CameraTruth t = Camera(camera, 300);
    const double settled = t.black[static_cast<size_t>(std::clamp(channel, 0, 3))];
    if (block >= static_cast<std::uint64_t>(std::max(m_config.settleBlocks, 0)))
        return settled;
    return m_config.highUntilSettled ? 60.0 : settled + 30.0;
}

void CKPlateModel::RenderLine(int dpi, bool colour, std::uint64_t block, std::span<std::uint8_t> out) const
{
    const int w = LinePixels(dpi);
    const int k = colour ? 3 : 1;
    if (out.size() < static_cast<size_t>(w) * static_cast<size_t>(k))
        return;
    const auto put = [&](int from, int to, const std::array<double, 4>& level) {
        from = std::max(from, 0);
        to = std::min(to, w);
        for (int p = from; p < to; ++p) {
            if (colour)
                for (int c = 0; c < 3; ++c)
                    out[static_cast<size_t>(3 * p + c)] =
                        static_cast<std::uint8_t>(std::lround(std::clamp(level[static_cast<size_t>(c)], 0.0, 255.0)));
            else
                out[static_cast<size_t>(p)] = static_cast<std::uint8_t>(std::lround(std::clamp(level[3], 0.0, 255.0)));
        }
    };
    const double g = m_config.imageLevel;
    put(0, w, {g, g, g, g});
    const CameraTruth first = Camera(0, dpi);
    for (int c = 0; c < m_config.cameras; ++c) {
        const int base = c * first.pixels;
        std::array<double, 4> black{};
        for (int ch = 0; ch < 4; ++ch)
            black[static_cast<size_t>(ch)] = BlackLevel(c, ch, block);
        put(base + first.blackStart, base + first.blackStart + first.blackWidth, black);
        // The pixels before the black area see the camera's housing: black too.
        put(base, base + first.blackStart, black);
    }
    const double d = m_config.lineLevel;
    for (int side = 0; side < (m_config.rightKPlate ? 2 : 1); ++side) {
        const SideTruth s = Side(side, dpi);
        const int tail = Px(kTailInch, dpi);
        const int from = side == 0 ? first.blackStart + first.blackWidth : s.lines[2].first - tail;
        const int to = side == 0 ? s.lines[2].end + tail : w;
        put(from, to, s.white);
        for (const LineTruth& l : s.lines)
            put(l.first, l.end, {d, d, d, d});
    }
}

std::string CKPlateModel::Describe(int dpi) const
{
    std::ostringstream o;
    o << "K-plate station at " << dpi << " dpi: " << m_config.cameras << " cameras of " << Camera(0, dpi).pixels
      << " pixels\n";
    for (int c = 0; c < m_config.cameras; ++c) {
        const CameraTruth t = Camera(c, dpi);
        o << "  camera " << static_cast<char>('A' + c) << ": black area " << t.blackStart << " + " << t.blackWidth
          << ", black " << t.black[0] << "/" << t.black[1] << "/" << t.black[2] << ", window " << t.windowStart << ".."
          << t.windowStop << "\n";
    }
    for (int side = 0; side < 2; ++side) {
        const SideTruth s = Side(side, dpi);
        o << "  K-plate " << (side == 0 ? "left" : "right") << ": area " << s.areaStart << ".." << s.areaStop
          << ", line centres";
        for (const LineTruth& l : s.lines)
            o << " " << l.centre;
        o << "\n";
    }
    o << "  distance value " << Distance(dpi) << "\n";
    return o.str();
}

}  // namespace qlnemu::kplates
