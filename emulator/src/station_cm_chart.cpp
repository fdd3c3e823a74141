// The stitching and adjustment chart on a K-plate station: a page scan's line
// L lies (window top + L / dpi) inches down the sheet, and camera pixel g of
// the camera-mode line (the cameras one after the other) g / dpi inches
// across it (the joins without stitch error). The sheet carries the CM
// pattern's dark line (its top at cmLineTopInch) and, below the CM pattern,
// the automatic stitching sheet: a dark line across the width (its top at
// kStitchLineTopInch) and at every camera boundary a 45-degree line falling
// to the right that crosses the boundary 0.3 inch below that line's top and
// reaches 0.12 inch to either side. Each camera sees the sheet through its
// height (mm, plus its motor's travel: a camera that sees the sheet later
// shows it higher up) and its tilt. The paper shows
// kOsaPaper, the ink kOsaInk, the edges by the share of the pixel row they
// cover.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "emulated_scanner.h"
#include "emulator/osa_sheet.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {
constexpr double kCmLineInch = 0.02;
// The automatic stitching sheet inside the window of its scan (19.5 to 22
// inches on a chart): the line 0.9 inch below the window's top (the
// station sends its whole camera-mode line whatever the window's width, so
// a narrower window's picture holds fewer of the window's lines).
constexpr double kStitchLineTopInch = 20.4;
constexpr double kStitchLineInch = 0.02;
constexpr double kDiagonalDropInch = 0.3;
constexpr double kDiagonalHalfInch = 0.12;
constexpr double kDiagonalInch = 0.014;

// The share of row [row, row + 1) that the band [top, top + thick) covers.
double Cover(double top, double thick, double row)
{
    return std::clamp(std::min(top + thick, row + 1.0) - std::max(top, row), 0.0, 1.0);
}
}  // namespace

void CEmulatedScanner::RenderCmChart(std::uint64_t offset, std::span<std::uint8_t> out) const {
    const OpticsScan& scan = *m_opticsScan;
    const int dpi = scan.request.dpiX;
    const double dpiY = scan.request.dpiY > 0 ? scan.request.dpiY : dpi;
    const int bpp = scan.request.colour ? 3 : 1;
    const kplates::KPlateConfig& cfg = m_kplates->Config();
    const double windowTop = m_window ? m_window->offsetY / 1200.0 : 0.0;
    const std::uint64_t now = plat::TickCount64();
    const int cameras = cfg.cameras;
    std::vector<double> heightInch(static_cast<std::size_t>(cameras), 0.0);
    std::vector<int> firstPixel(static_cast<std::size_t>(cameras) + 1, 0);
    for (int c = 0; c < cameras; ++c) {
        const double mm = static_cast<std::size_t>(c) < cfg.osaHeightsMm.size() ? cfg.osaHeightsMm[static_cast<std::size_t>(c)] : 0.0;
        heightInch[static_cast<std::size_t>(c)] = mm / 25.4 - MotorTravelInch(c, now);
        firstPixel[static_cast<std::size_t>(c) + 1] = firstPixel[static_cast<std::size_t>(c)] + m_kplates->Camera(c, dpi).pixels;
    }
    const auto& tilts = m_settings.kplates.cmTiltPx;
    const double diagonalHalf = kDiagonalHalfInch * dpi;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(scan.lineBytes));
    std::uint64_t shownLine = ~std::uint64_t{0};
    for (std::size_t done = 0; done < out.size();) {
        const std::uint64_t lineNo = (offset + done) / scan.lineBytes;
        if (lineNo != shownLine) {
            shownLine = lineNo;
            const double row = static_cast<double>(lineNo);
            for (int c = 0; c < cameras; ++c) {
                const int x0 = firstPixel[static_cast<std::size_t>(c)];
                const int pixels = firstPixel[static_cast<std::size_t>(c) + 1] - x0;
                const double tilt = static_cast<std::size_t>(c) < tilts.size() ? tilts[static_cast<std::size_t>(c)] * dpiY / 600.0 : 0.0;
                // Rows of this camera's features at its first pixel.
                const double shift = windowTop + heightInch[static_cast<std::size_t>(c)];
                const double cmTop = (m_settings.kplates.cmLineTopInch - shift) * dpiY;
                const double stitchTop = (kStitchLineTopInch - shift) * dpiY;
                const double diagonalTop = stitchTop + kDiagonalDropInch * dpiY;
                std::uint8_t* at = line.data() + static_cast<std::size_t>(x0) * static_cast<std::size_t>(bpp);
                const std::size_t bytes = static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bpp);
                if (at + bytes > line.data() + line.size())
                    break;
                const bool nearCm = row + 1.0 > std::min(cmTop, cmTop + tilt) && row < std::max(cmTop, cmTop + tilt) + kCmLineInch * dpiY;
                const double lowTilt = std::min(0.0, tilt), highTilt = std::max(0.0, tilt);
                const bool nearStitch = row + 1.0 > stitchTop + lowTilt && row < stitchTop + highTilt + kStitchLineInch * dpiY;
                const bool nearDiagonal = row + 1.0 > diagonalTop + lowTilt - diagonalHalf - 1 &&
                                          row < diagonalTop + highTilt + diagonalHalf + kDiagonalInch * dpiY + 1;
                if (!nearCm && !nearStitch && !nearDiagonal) {
                    std::memset(at, static_cast<int>(kplates::kOsaPaper), bytes);
                    continue;
                }
                for (int x = 0; x < pixels; ++x) {
                    // A tilted camera sees every line of the sheet falling by its tilt.
                    const double fall = pixels > 1 ? tilt * x / (pixels - 1) : 0.0;
                    double cover = 0.0;
                    if (nearCm)
                        cover = Cover(cmTop + fall, kCmLineInch * dpiY, row);
                    if (nearStitch)
                        cover = std::max(cover, Cover(stitchTop + fall, kStitchLineInch * dpiY, row));
                    if (nearDiagonal) {
                        // The boundaries this pixel lies within reach of: its
                        // camera's start and end.
                        const int g = x0 + x;
                        for (int b : {x0, x0 + pixels}) {
                            if (b <= 0 || b >= firstPixel.back())
                                continue;
                            const double dx = g + 0.5 - b;
                            if (std::fabs(dx) <= diagonalHalf)
                                cover = std::max(cover, Cover(diagonalTop + fall + dx * dpiY / dpi, kDiagonalInch * dpiY, row));
                        }
                    }
                    const double v = kplates::kOsaPaper - cover * (kplates::kOsaPaper - kplates::kOsaInk);
                    std::memset(at + static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp), static_cast<int>(std::lround(v)),
                                static_cast<std::size_t>(bpp));
                }
            }
        }
        const std::uint64_t in = (offset + done) % scan.lineBytes;
        const std::size_t n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(scan.lineBytes - in));
        std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(in), n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
}

}  // namespace qlnemu
