// The CM pattern of the stitching and adjustment chart on a K-plate station:
// a page scan's line L lies (window top + L / dpi) inches down the sheet;
// the paper shows kOsaPaper, the CM line kOsaInk, its edges by the share of
// the pixel row they cover. Each camera's line row follows its height (mm,
// plus its motor's travel) and falls by its tilt across the camera.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "emulated_scanner.h"
#include "emulator/osa_sheet.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {
constexpr double kCmLineInch = 0.02;
}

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
    for (int c = 0; c < cameras; ++c) {
        const double mm = static_cast<std::size_t>(c) < cfg.osaHeightsMm.size() ? cfg.osaHeightsMm[static_cast<std::size_t>(c)] : 0.0;
        heightInch[static_cast<std::size_t>(c)] = mm / 25.4 - MotorTravelInch(c, now);
    }
    const auto& tilts = m_settings.kplates.cmTiltPx;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(scan.lineBytes));
    std::uint64_t shownLine = ~std::uint64_t{0};
    for (std::size_t done = 0; done < out.size();) {
        const std::uint64_t lineNo = (offset + done) / scan.lineBytes;
        if (lineNo != shownLine) {
            shownLine = lineNo;
            int x0 = 0;
            for (int c = 0; c < cameras; ++c) {
                const int pixels = m_kplates->Camera(c, dpi).pixels;
                const double tilt = static_cast<std::size_t>(c) < tilts.size() ? tilts[static_cast<std::size_t>(c)] * dpiY / 600.0 : 0.0;
                // The line's top row for this camera at its first pixel.
                const double top0 = (m_settings.kplates.cmLineTopInch - windowTop - heightInch[static_cast<std::size_t>(c)]) * dpiY;
                const double thick = kCmLineInch * dpiY;
                std::uint8_t* row = line.data() + static_cast<std::size_t>(x0) * static_cast<std::size_t>(bpp);
                const std::size_t bytes = std::min(static_cast<std::size_t>(pixels) * static_cast<std::size_t>(bpp),
                                                   line.size() - std::min(line.size(), static_cast<std::size_t>(x0) * static_cast<std::size_t>(bpp)));
                const double lo = std::min(top0, top0 + tilt), hi = std::max(top0, top0 + tilt) + thick;
                if (lineNo + 1.0 <= lo || lineNo >= hi) {
                    // Paper only.
                    std::memset(row, static_cast<int>(kplates::kOsaPaper), bytes);
                } else {
                    for (int x = 0; x < pixels && static_cast<std::size_t>(x + 1) * static_cast<std::size_t>(bpp) <= bytes; ++x) {
                        const double top = top0 + (pixels > 1 ? tilt * x / (pixels - 1) : 0.0);
                        const double cover = std::clamp(std::min(top + thick, lineNo + 1.0) - std::max(top, static_cast<double>(lineNo)), 0.0, 1.0);
                        const double v = kplates::kOsaPaper - cover * (kplates::kOsaPaper - kplates::kOsaInk);
                        std::memset(row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bpp), static_cast<int>(std::lround(v)), static_cast<std::size_t>(bpp));
                    }
                }
                x0 += pixels;
            }
        }
        const std::uint64_t in = (offset + done) % scan.lineBytes;
        const std::size_t n = std::min<std::size_t>(out.size() - done, static_cast<std::size_t>(scan.lineBytes - in));
        std::copy_n(line.begin() + static_cast<std::ptrdiff_t>(in), n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
}

}  // namespace qlnemu
