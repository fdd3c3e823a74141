// The OAP plate of a K-plate station: its camera motors take the SEND data
// type 248 commands, the plate is painted over the K-plate world's line of
// every read, and the CIS noise blocks fault reaches a K-plate scan.
#include <algorithm>

#include "emulated_scanner.h"
#include "platform/clock.h"

namespace qlnemu {

namespace {
constexpr std::uint8_t kNoiseLevel = 128;
}  // namespace

void CEmulatedScanner::OapMotorCommand(std::uint8_t camera, std::uint16_t qualifier, std::int32_t distance) {
    m_oapMotors.Command(camera, qualifier, distance, plat::TickCount64(), m_settings.kplates.oap);
}

double CEmulatedScanner::OapHeight(int camera) {
    std::lock_guard<std::mutex> lk(m_lock);
    return m_oapMotors.Height(camera, plat::TickCount64(), m_settings.kplates.oap);
}

void CEmulatedScanner::SetOapShift(int camera, double mm) {
    std::lock_guard<std::mutex> lk(m_lock);
    if (camera >= 0 && camera < oap::kMaxCameras) m_oapShiftMm[static_cast<std::size_t>(camera)] = mm;
}

void CEmulatedScanner::OverlayOapPlate(int dpi, bool colour, std::span<std::uint8_t> line) const {
    if (!m_settings.kplates.oap.plate || !m_kplates || dpi <= 0) return;
    oap::OapPlateSettings s = m_settings.kplates.oap;
    for (std::size_t c = 0; c < s.shiftMm.size(); ++c) s.shiftMm[c] += m_oapShiftMm[c];
    // Only the floating-OAP family's plate has the heavy lines.
    s.fineLines = m_settings.familyCode != 28;
    const kplates::CKPlateModel& m = *m_kplates;
    const int cameras = std::min(m.Config().cameras, oap::kMaxCameras);
    const std::uint64_t now = plat::TickCount64();
    std::array<double, oap::kMaxCameras> heights{};
    for (int c = 0; c < cameras; ++c) heights[static_cast<std::size_t>(c)] = m_oapMotors.Height(c, now, s);
    // The K-plates stay: from the left one's tail to the right one's start.
    const kplates::SideTruth left = m.Side(0, dpi), right = m.Side(1, dpi);
    const int tail = dpi / 20;
    const int keepLeft = left.lines[2].end + tail;
    const int keepRight = m.Config().rightKPlate ? right.lines[2].first - tail : m.LinePixels(dpi);
    s.xOffsetPixels += oap::PlateOffset(left.areaStop, right.areaStart, m.LinePixels(dpi));
    oap::RenderOapPlate(s, cameras, m.Camera(0, dpi).pixels, dpi, colour, heights, keepLeft, keepRight, line);
}

void CEmulatedScanner::KPlateNoiseBlock(std::uint64_t block, std::uint64_t offset, std::span<std::uint8_t> out) const {
    const std::uint32_t every = m_faults.cisNoiseBlockEvery;
    if (every == 0 || block % every != 0 || !m_opticsScan || m_opticsScan->lineBytes == 0) return;
    const kplates::CKPlateModel& m = *m_kplates;
    const int cameras = m.Config().cameras;
    const int camera = static_cast<int>((block / every - 1) % static_cast<std::uint64_t>(cameras));
    const int dpi = m_opticsScan->request.dpiX;
    const std::uint64_t perPixel = m_opticsScan->request.colour ? 3 : 1;
    const std::uint64_t pixels = static_cast<std::uint64_t>(m.Camera(0, dpi).pixels);
    const std::uint64_t first = static_cast<std::uint64_t>(camera) * pixels;
    const std::uint64_t region = std::min<std::uint64_t>(static_cast<std::uint64_t>(dpi), pixels);
    const std::uint64_t lineBytes = m_opticsScan->lineBytes;
    // Whole lines of this read only.
    const std::uint64_t start = (offset + lineBytes - 1) / lineBytes * lineBytes;
    for (std::uint64_t at = start; at + lineBytes <= offset + out.size(); at += lineBytes) {
        std::uint8_t* line = out.data() + (at - offset);
        std::fill(line + first * perPixel, line + (first + region) * perPixel, kNoiseLevel);
    }
}

}  // namespace qlnemu
