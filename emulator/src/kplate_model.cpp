/*
 * Models a row of cameras that looks at K-plates at its ends, and yields both the true positions
 * and levels and the pixels of a scan line. Camera and Side work out the geometry, and RenderLine
 * paints the line from those same values, so picture and truth agree. ApplyFrontEnd then reworks
 * such a line in place with a table of offsets and gains. It needs the dpi, colour and block the
 * line was rendered with, because it subtracts the black level painted for that block.
 */
#include "emulator/kplate_model.h"
#include "emulator/osa_sheet.h"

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

// end is one past the last dark pixel, while start and stop are edge positions between pixel
// centres. A run of 4 from pixel 76 gives end 80, start 75.5, stop 79.5 and centre 77.5.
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
    // At least one camera must exist, since RenderLine and ApplyFrontEnd take the pixel layout of
    // all cameras from camera 0.
    if (config.cameras < 1 || config.cameras > kMaxCameras)
        throw std::invalid_argument("a K-plate station has 1 to 8 cameras");
}

// Positions count from the camera's own first pixel; add camera * pixels for the place in the
// whole line.
CameraTruth CKPlateModel::Camera(int camera, int dpi) const
{
    CameraTruth t;
    t.pixels = Px(m_config.cameraInch, dpi);
    // Whole-number division: at 300 dpi the black area starts at pixel 10 and is 30 wide. Side
    // repeats both expressions, so a change here must be made there too.
    t.blackStart = dpi / 30;
    t.blackWidth = dpi / 10;
    // Camera 2, for example, gets 8, 10 and 12; entry 3 holds the grey made from the three.
    for (int k = 0; k < 3; ++k)
        t.black[static_cast<size_t>(k)] = 6.0 + camera + 2.0 * k;
    t.black[3] = GreyOf(t.black[0], t.black[1], t.black[2]);
    // Windows clear of the stitch margins (a sixth of an inch) and of the K-plates.
    const int margin = dpi / 6 + 10;
    t.windowStart = t.blackStart + t.blackWidth + margin;
    t.windowStop = t.pixels - margin;
    if (camera == 0) {
        const SideTruth left = Side(0, dpi);
        // At 300 dpi the plain margin gives 100, but the left K-plate's third line starts at 104,
        // so the window starts at 104 + 11 = 115. A station with one camera passes through both
        // branches.
        t.windowStart = std::max(t.windowStart, left.areaStop + Px(0.035, dpi));
    }
    if (camera == m_config.cameras - 1) {
        const SideTruth right = Side(1, dpi);
        // Side counts along the whole line, so the pixels of the cameras before this one are taken
        // off.
        t.windowStop = std::min(t.windowStop, right.areaStart - (m_config.cameras - 1) * t.pixels - Px(0.035, dpi));
    }
    return t;
}

// Positions are whole-line pixels. On either side lines[0] lies nearest the end of the line and
// lines[2] is the innermost, which RenderLine relies on for the white area. Camera calls this
// method for the outer cameras, so the black area is worked out here from dpi; asking Camera for
// it would recurse without end.
SideTruth CKPlateModel::Side(int side, int dpi) const
{
    SideTruth s;
    // At least one pixel, so that the lines do not vanish at a very low dpi.
    const int width = std::max(PxMm(kLineWidthMm, dpi), 1);
    for (int k = 0; k < 3; ++k)
        s.white[static_cast<size_t>(k)] = m_config.white[static_cast<size_t>(k)];
    s.white[3] = GreyOf(s.white[0], s.white[1], s.white[2]);
    const int blackStart = dpi / 30, blackWidth = dpi / 10;
    const int blackStop = blackStart + blackWidth - 1;
    if (side == 0) {
        // At 300 dpi the black area ends at pixel 39, so the lines start at 40 + 36 = 76, then 86
        // and 104. Each distance is rounded on its own before it is added.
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

// One camera's width is rounded before it is multiplied, so the line divides exactly into cameras:
// three of 1000.4 pixels make 3000, not 3001.
int CKPlateModel::LinePixels(int dpi) const { return m_config.cameras * Px(m_config.cameraInch, dpi); }

int CKPlateModel::Distance(int dpi) const { return Px(0.2, dpi); }

double CKPlateModel::BlackLevel(int camera, int channel, std::uint64_t block) const
{
    // The black levels do not depend on the resolution, so any dpi would do here.
    const CameraTruth t = Camera(camera, 300);
    const double settled = t.black[static_cast<size_t>(std::clamp(channel, 0, 3))];
    // A negative settleBlocks counts as 0, settled from the first block. It has to be raised to 0
    // before the cast, which would turn it into a huge count.
    if (block >= static_cast<std::uint64_t>(std::max(m_config.settleBlocks, 0)))
        return settled;
    return m_config.highUntilSettled ? 60.0 : settled + 30.0;
}

void CKPlateModel::RenderLine(int dpi, bool colour, std::uint64_t block, std::span<std::uint8_t> out,
                              std::span<const double> osaShiftMm) const
{
    const int w = LinePixels(dpi);
    const int k = colour ? 3 : 1;
    // A span too short for the whole line is left untouched.
    if (out.size() < static_cast<size_t>(w) * static_cast<size_t>(k))
        return;
    // Fills from up to but not including to, clipped to the line, so configured ranges may reach
    // past its ends. A grey line takes the fourth level.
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
    // Later layers cover earlier ones: image level, bright area, camera target, black areas,
    // K-plates and last the sheet. Changing the order changes what stays visible.
    const double g = m_config.imageLevel;
    put(0, w, {g, g, g, g});
    if (m_config.brightLevel > 0) {
        const double b = m_config.brightLevel;
        put(m_config.brightFrom, m_config.brightTo, {b, b, b, b});
    }
    const CameraTruth first = Camera(0, dpi);
    if (std::any_of(m_config.target.markDriftMmPerBlock.begin(), m_config.target.markDriftMmPerBlock.end(),
                    [](double d) { return d != 0.0; })) {
        // The drift is worked out from the block number on a copy, so a block looks the same in
        // whatever order blocks are rendered. A drift of 0.01 mm adds 0.5 mm to the inset at block
        // 50.
        CameraTargetConfig moved = m_config.target;
        for (size_t c = 0; c < moved.markInsetMm.size(); ++c)
            moved.markInsetMm[c] += moved.markDriftMmPerBlock[c] * static_cast<double>(block);
        PaintCameraTarget(moved, m_config.cameras, first.pixels, dpi, colour, out);
    } else {
        PaintCameraTarget(m_config.target, m_config.cameras, first.pixels, dpi, colour, out);
    }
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
        // The left white begins where camera 0's black area ends, and the right white runs to the
        // end of the line. Both reach one tail past the innermost line: at 300 dpi the left one
        // covers pixels 40 to 122.
        const int from = side == 0 ? first.blackStart + first.blackWidth : s.lines[2].first - tail;
        const int to = side == 0 ? s.lines[2].end + tail : w;
        put(from, to, s.white);
        for (const LineTruth& l : s.lines) {
            put(l.first, l.end, {d, d, d, d});
            // A colour plane whose lines the target moves: its own white where
            // the grey lines lie, its dark where it sees them.
            const auto& shift = m_config.target.kplatePlaneShift[static_cast<size_t>(side)];
            if (!colour)
                continue;
            // The old place is whitened before the shifted run is drawn, because the two can
            // overlap. A line on 76 to 79 moved by 2 becomes dark on 78 to 81; in the reverse
            // order 78 and 79 would end up white.
            for (int ch = 0; ch < 3; ++ch) {
                const int by = shift[static_cast<size_t>(ch)];
                if (by == 0)
                    continue;
                for (int p = std::max(l.first, 0); p < std::min(l.end, w); ++p)
                    out[static_cast<size_t>(3 * p + ch)] =
                        static_cast<std::uint8_t>(std::lround(std::clamp(s.white[static_cast<size_t>(ch)], 0.0, 255.0)));
            }
            for (int ch = 0; ch < 3; ++ch) {
                const int by = shift[static_cast<size_t>(ch)];
                if (by == 0)
                    continue;
                for (int p = std::max(l.first + by, 0); p < std::min(l.end + by, w); ++p)
                    out[static_cast<size_t>(3 * p + ch)] = static_cast<std::uint8_t>(std::lround(std::clamp(d, 0.0, 255.0)));
            }
        }
    }
    // The stitch-and-alignment sheet over the image area and the K-plates' second lines.
    if (m_config.osaSheet)
        RenderOsaSheet(*this, dpi, colour, osaShiftMm, out);
}

// Each camera has 32 bytes: three 8-byte colour entries and one grey entry. An entry holds even
// offset, even gain, odd offset and odd gain, two bytes each with the high byte first; only the
// low bytes are set here.
std::vector<std::uint8_t> DefaultFrontEndTable(int cameras)
{
    std::vector<std::uint8_t> t(static_cast<size_t>(32 * std::max(cameras, 0)), 0);
    for (size_t e = 0; e + 8 <= t.size(); e += 8)
        for (size_t h = 0; h < 2; ++h) {
            t[e + 4 * h + 1] = kFrontEndDefaultOffset;
            t[e + 4 * h + 3] = kFrontEndDefaultGain;
        }
    return t;
}

// An index of a byte, not of a pixel: below 1200 dpi, colour byte 84 is the first channel of pixel
// 28, the pixel that the grey line uses.
int SequenceByte(int dpi, bool colour)
{
    if (dpi >= 1200)
        return colour ? 169 : 57;
    return colour ? 84 : 28;
}

bool IsEvenPixel(const FrontEndSetup& setup, int camera, int x, int dpi)
{
    if (dpi != setup.topDpi)
        return x % 2 == 0;
    const int phase = camera >= 0 && camera < kMaxCameras ? setup.phase[static_cast<size_t>(camera)] : 0;
    // At topDpi the pixels alternate in pairs: with phase 1, x = 1 and 2 are even, 3 and 4 odd.
    // Adding 4 keeps the remainder from going negative when x is less than the phase.
    return ((x - phase) % 4 + 4) % 4 < 2;
}

void CKPlateModel::ApplyFrontEnd(int dpi, bool colour, std::uint64_t block, std::span<const std::uint8_t> table,
                                 int sequence, const FrontEndSetup& setup, std::span<std::uint8_t> line) const
{
    const int n = m_config.cameras;
    const int w = LinePixels(dpi);
    const int k = colour ? 3 : 1;
    if (table.size() < static_cast<size_t>(32 * n) || line.size() < static_cast<size_t>(w) * static_cast<size_t>(k))
        return;
    const int pixels = Camera(0, dpi).pixels;
    // Reads a signed 16-bit value, high byte first: FF FE is -2.
    const auto value = [&](size_t at) {
        return static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(table[at] << 8 | table[at + 1])));
    };
    for (int c = 0; c < n; ++c)
        for (int ch = 0; ch < k; ++ch) {
            const int channel = colour ? ch : 3;
            // The colour entries of all cameras come first, then the grey ones. With 2 cameras,
            // channel 1 of camera 1 starts at byte 32 and the grey entry of camera 1 at byte 56.
            const size_t entry = colour ? static_cast<size_t>(24 * c + 8 * ch) : static_cast<size_t>(24 * n + 8 * c);
            const int offsets[2] = {value(entry), value(entry + 4)};  // even, odd
            const int gains[2] = {value(entry + 2), value(entry + 6)};
            const double black = BlackLevel(c, channel, block);
            // black is what the line really holds and is subtracted below; shown is the level the
            // result is built on, which a clampedBlack of 0 or more replaces.
            const double shown = setup.clampedBlack >= 0 ? setup.clampedBlack : black;
            const int zero = colour ? kFrontEndDefaultOffset : setup.greyOffsetZero;
            double blacks[2], factors[2];
            for (int h = 0; h < 2; ++h) {
                blacks[h] = std::max<double>(setup.blackFloor, shown + offsets[h] - zero);
                const int gain = colour ? gains[h] : 128 + (gains[h] - setup.greyGainCentre) * setup.greyGainUnits;
                // A gain of 32 leaves the light as it is and 128 makes it 1.5 times as strong,
                // before the lamp factor. In grey, the centre value stands for 128. The lower
                // bound of 0 keeps a strongly negative gain from inverting the picture.
                factors[h] = std::max(0.0, setup.lamp * (160.0 + gain) / 192.0);
            }
            for (int x = 0; x < pixels; ++x) {
                const size_t at = static_cast<size_t>(c * pixels + x) * static_cast<size_t>(k) + static_cast<size_t>(ch);
                const int h = IsEvenPixel(setup, c, x, dpi) ? 0 : 1;
                const double light = line[at] - black;
                // With black 8, an offset 2 above zero and factor 1.5, a pixel of 108 becomes 10 +
                // 100 * 1.5 = 160.
                line[at] = static_cast<std::uint8_t>(std::lround(std::clamp(blacks[h] + light * factors[h], 0.0, 255.0)));
            }
        }
    // Written after the gains, so that they do not alter it. A negative sequence leaves the pixel
    // as it is, and only the low 8 bits are kept: 256 is stored as 0.
    const int at = SequenceByte(dpi, colour);
    if (sequence >= 0 && static_cast<size_t>(at) < line.size())
        line[static_cast<size_t>(at)] = static_cast<std::uint8_t>(sequence);
}

// The camera windows are printed in each camera's own pixels, but the K-plate positions in
// whole-line pixels. The right K-plate is listed even when rightKPlate is off.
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
