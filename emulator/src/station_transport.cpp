// The transport of a test station's window with a length (scaling_sheet.h):
// the picture is stretched along the movement by the feed error and the
// scanner's Y scalings of correction types 1 (buffer 0 bytes 0-3) and 2
// (item 8 of buffer 235), thousandths of a percent, so that a Y calibration
// that measures right cancels the feed error; and the sheet turns while it
// moves.
#include <cmath>
#include <numbers>

#include "big_endian.h"
#include "emulated_scanner.h"
#include "emulator/scaling_sheet.h"

namespace qlnemu {

namespace {

constexpr std::uint8_t kYCalibrationBuffer = 0;
constexpr int kUserYItem = 8;
constexpr double kThousandths = 1000.0;
constexpr double kInchPerMetre = 1.0 / 0.0254;

}  // namespace

void CEmulatedScanner::OpticsTransport(OpticsScan& scan) const {
    double calibration = 0, user = 0;
    if (const auto it = m_buffers.find(kYCalibrationBuffer); it != m_buffers.end() && it->second.size() >= 4)
        calibration = static_cast<std::int32_t>(be::Be32(it->second.data())) / kThousandths;
    if (const auto it = m_items.find(kUserYItem); it != m_items.end() && it->second.size() >= 6)
        user = static_cast<std::int32_t>(be::Be32(it->second.data() + 2)) / kThousandths;
    const double factor = optics::ScalingFeedFactor(m_settings.optics.feedErrorPercent, calibration, user);
    scan.feedFactor = factor > 0.5 ? factor : 1.0;
    scan.turnPerInch = m_settings.optics.skewDegreesPerMetre * std::numbers::pi / 180.0 / kInchPerMetre;
}

void CEmulatedScanner::TurnSheet(const OpticsScan& scan, std::uint64_t i, optics::LineRequest& r) const {
    const auto& config = scan.model->Config();
    const double travel = static_cast<double>(i) / r.dpiY / scan.feedFactor;
    const double turn = std::tan(scan.turnPerInch * travel);
    const double middle = config.cameras * config.cameraInch / 2.0;
    if (r.cameraShiftInch.size() < static_cast<std::size_t>(config.cameras))
        r.cameraShiftInch.resize(static_cast<std::size_t>(config.cameras), 0.0);
    for (int c = 0; c < config.cameras; ++c) {
        const double x = (c + 0.5) * config.cameraInch;
        r.cameraShiftInch[static_cast<std::size_t>(c)] -= (x - middle) * turn;
    }
}

}  // namespace qlnemu
