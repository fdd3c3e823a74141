// The sensor defects of the sensor checks (optical_model.h): configured hot
// pixels and the drift of a camera's light over the lines of a scan.
#include <vector>

#include "emulator/optical_model.h"

namespace qlnemu::optics {

bool COpticalModel::HotPixel(int camera, int pixel, int dpi) const {
    if (!HasCamera(camera) || pixel < 0 || dpi <= 0) return false;
    const int sensor = SensorPixel(pixel, dpi);
    for (const auto& hot : m_config.hotPixels)
        if (hot.camera == camera && hot.pixel == sensor) return true;
    return false;
}

double COpticalModel::LampDrift(int camera, std::uint64_t line) const {
    const auto c = static_cast<std::size_t>(camera);
    if (camera < 0 || c >= m_config.lampDriftPer1000.size()) return 1.0;
    return 1.0 + m_config.lampDriftPer1000[c] * static_cast<double>(line) / 1000.0;
}

namespace {

// A counter-based hash of (seed, what, feed, i) to [0, 1).
double Draw(std::uint64_t seed, std::uint64_t what, std::uint64_t feed, std::uint64_t i) {
    std::uint64_t h = seed ^ (what * 0x9E3779B97F4A7C15ull) ^ (feed * 0xC2B2AE3D27D4EB4Full) ^ (i * 0x165667B19E3779F9ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 53);
}

}  // namespace

double COpticalModel::FeedShift(std::uint64_t feed) const {
    if (!(m_config.feedShiftInch > 0)) return 0.0;
    return m_config.feedShiftInch * (2 * Draw(m_config.seed, 1, feed, 0) - 1);
}

std::vector<COpticalModel::Dust> COpticalModel::LooseDust(std::uint64_t feed) const {
    std::vector<Dust> dust;
    for (int i = 0; i < m_config.looseDustPerFeed; ++i) {
        const auto k = static_cast<std::uint64_t>(i);
        dust.push_back({0.3 + Draw(m_config.seed, 2, feed, k) * (WidthInch() - 0.6),
                        0.008 + 0.008 * Draw(m_config.seed, 3, feed, k), 0.3 + 0.3 * Draw(m_config.seed, 4, feed, k)});
    }
    return dust;
}

}  // namespace qlnemu::optics
